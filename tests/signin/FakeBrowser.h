#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

// Stands in for the user's web browser: registered as Qt's URL handler for
// "http" and "https", it records every opened address and, for an
// authorization request, performs it with a plain HTTP client and follows the
// redirect to the program's local redirect server.
class FakeBrowser : public QObject
{
    Q_OBJECT

public:
    FakeBrowser();
    ~FakeBrowser() override;

    QList<QUrl> opened;
    QUrl redirectedTo;  // the redirect the browser followed
    int pageStatus = 0; // status of the local result page
    QByteArray pageBody;
    bool follow = true;

public slots:
    void openUrl(const QUrl &url);

private:
    void get(const QUrl &url, bool authorization);

    QNetworkAccessManager manager;
};
