#pragma once

#include <QString>

// Answer of the token endpoint.
struct AccessTokenInfo
{
    QString accessToken;
    QString idToken;
    QString refreshToken;
    int expiresIn = 0;
    int refreshExpiresIn = 0;
};
