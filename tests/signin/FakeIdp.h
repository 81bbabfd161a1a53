#pragma once

#include "PythonHelper.h"

#include <QJsonObject>
#include <QString>

// Runs tests/fake/fake_idp.py, a small OpenID Connect identity provider, on
// 127.0.0.1 with a port the system picks. Stopped by the destructor.
class FakeIdp
{
public:
    FakeIdp() = default;
    FakeIdp(const FakeIdp &) = delete;
    FakeIdp &operator=(const FakeIdp &) = delete;

    bool start();
    QString baseUrl() const; // "http://127.0.0.1:<port>/"
    QString discoveryUrl() const;

    // Resets the provider: mode "ok", "wrong_state", "wrong_nonce", "error",
    // "wrong_state_error" (an error redirect with another state) or
    // "exchange_fail", and fields that replace those of the discovery document.
    void setMode(const QString &mode, const QJsonObject &discovery = QJsonObject());
    // {"authorize": [...], "token": [...], "problems": [...]}
    QJsonObject log();

private:
    QJsonObject call(const QByteArray &method, const QByteArray &path, const QByteArray &body);

    PythonHelper helper;
    quint16 port = 0;
};
