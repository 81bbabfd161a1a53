#pragma once

#include "AccessTokenInfo.h"
#include "AuthenticationInfo.h"
#include "DiscoveryInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

// Turns service answers into model objects and model objects into request
// bodies. Stateless; the readers never throw and give an empty result when
// the body does not hold what they look for.
class JSONParser
{
public:
    // Answer envelope
    static QString parseResult(const QString &body);
    static QString parseMessage(const QString &body);
    static QString parseErrorMessage(const QString &body);
    static QString getStringValue(const QString &body, const QString &key);
    static QJsonArray getDetailsArray(const QString &body);
    static QJsonArray getItemsArray(const QJsonDocument &document);

    // Sign-in records
    static std::optional<AccessTokenInfo> parseAccessTokenInfo(const QString &body);
    static std::optional<AuthenticationInfo> parseAuthenticationInfo(const QString &body);
    static std::optional<DiscoveryInfo> parseDiscoveryInfo(const QString &body);
};
