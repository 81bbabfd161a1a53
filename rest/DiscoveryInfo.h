#pragma once

#include <QString>

// The parts of an OpenID Connect discovery document the sign-in uses.
struct DiscoveryInfo
{
    QString authorizationEndpoint;
    QString tokenEndpoint;
};
