#pragma once

#include <QString>

// The server's sign-in method, as named by "authmethod".
enum class AuthenticationMethod { OrvaniKeycloak = 0, OIDC = 1, OpenID = 2 };

// Answer of "api/v2/connect/authmethod".
struct AuthenticationInfo
{
    QString authUrl;
    QString discoveryUrl;
    AuthenticationMethod method = AuthenticationMethod::OrvaniKeycloak;
};
