#include "JSONParser.h"

namespace {

// A body that is empty, not JSON, or not an object at the top reads as {}.
QJsonObject openBody(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object();
}

QString stringOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

// Token lifetimes: only a positive whole JSON number counts.
int positiveInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const int number = value.toInt(0);
    return number > 0 ? number : 0;
}

} // namespace

QString JSONParser::getStringValue(const QString &body, const QString &key)
{
    return stringOf(openBody(body), key);
}

QString JSONParser::parseResult(const QString &body)
{
    return getStringValue(body, QStringLiteral("Result"));
}

QString JSONParser::parseMessage(const QString &body)
{
    const QJsonObject object = openBody(body);
    if (object.contains(QLatin1String("Message")))
        return stringOf(object, QStringLiteral("Message"));
    if (object.contains(QLatin1String("Details"))) {
        const QJsonArray details = object.value(QLatin1String("Details")).toArray();
        if (details.isEmpty())
            return QString();
        return stringOf(details.first().toObject(), QStringLiteral("Message"));
    }
    return QString();
}

QString JSONParser::parseErrorMessage(const QString &body)
{
    if (getStringValue(body, QStringLiteral("Result"))
                .compare(QLatin1String("ERROR"), Qt::CaseInsensitive) != 0)
        return QString();
    const QJsonArray details = getDetailsArray(body);
    if (!details.isEmpty()) {
        const QJsonObject first = details.first().toObject();
        if (first.contains(QLatin1String("Message")))
            return stringOf(first, QStringLiteral("Message"));
    }
    return getStringValue(body, QStringLiteral("Message"));
}

QJsonArray JSONParser::getDetailsArray(const QString &body)
{
    return openBody(body).value(QLatin1String("Details")).toArray();
}

QJsonArray JSONParser::getItemsArray(const QJsonDocument &document)
{
    return document.object().value(QLatin1String("Items")).toArray();
}

std::optional<AccessTokenInfo> JSONParser::parseAccessTokenInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    AccessTokenInfo info;
    info.accessToken = stringOf(object, QStringLiteral("access_token"));
    if (info.accessToken.isEmpty())
        return std::nullopt;
    info.idToken = stringOf(object, QStringLiteral("id_token"));
    info.refreshToken = stringOf(object, QStringLiteral("refresh_token"));
    info.expiresIn = positiveInt(object, QStringLiteral("expires_in"));
    info.refreshExpiresIn = positiveInt(object, QStringLiteral("refresh_expires_in"));
    return info;
}

std::optional<AuthenticationInfo> JSONParser::parseAuthenticationInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    const QJsonValue methodValue = object.value(QLatin1String("authmethod"));
    if (!methodValue.isString())
        return std::nullopt;
    const QString methodText = methodValue.toString();
    AuthenticationInfo info;
    if (methodText == QLatin1String("OrvaniKeycloak"))
        info.method = AuthenticationMethod::OrvaniKeycloak;
    else if (methodText == QLatin1String("OIDC"))
        info.method = AuthenticationMethod::OIDC;
    else if (methodText == QLatin1String("OpenID"))
        info.method = AuthenticationMethod::OpenID;
    else
        return std::nullopt;
    info.authUrl = stringOf(object, QStringLiteral("authurl"));
    if (info.authUrl.isEmpty())
        return std::nullopt;
    info.discoveryUrl = stringOf(object, QStringLiteral("discoveryUrl"));
    return info;
}

std::optional<DiscoveryInfo> JSONParser::parseDiscoveryInfo(const QString &body)
{
    const QJsonObject object = openBody(body);
    DiscoveryInfo info;
    info.authorizationEndpoint = stringOf(object, QStringLiteral("authorization_endpoint"));
    if (info.authorizationEndpoint.isEmpty())
        return std::nullopt;
    info.tokenEndpoint = stringOf(object, QStringLiteral("token_endpoint"));
    if (info.tokenEndpoint.isEmpty())
        return std::nullopt;
    return info;
}
