/*
 * Stands in for the user's web browser in tests: while an instance lives, it is Qt's handler for
 * http and https addresses, so QDesktopServices::openUrl calls come to openUrl instead of a real
 * browser. Every address is added to opened. When follow is set and the path ends in "/authorize",
 * get fetches it without following redirects, stores a 302's Location in redirectedTo, and fetches
 * that address, whose status and body become pageStatus and pageBody. Results appear only after
 * the event loop delivers each reply's finished signal.
 */
#include "FakeBrowser.h"

#include <QDesktopServices>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

FakeBrowser::FakeBrowser()
{
    manager.setProxy(QNetworkProxy::NoProxy);
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

FakeBrowser::~FakeBrowser()
{
    // Removed here so Qt's handler table does not keep pointing at the destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void FakeBrowser::openUrl(const QUrl &url)
{
    opened << url;
    if (follow && url.path().endsWith(QLatin1String("/authorize")))
        get(url, true);
}

void FakeBrowser::get(const QUrl &url, bool authorization)
{
    QNetworkRequest request(url);
    // Manual policy hands the 302 to the lambda, so its Location can be recorded before anything
    // follows it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, authorization] {
        // Deferred deletion, because the reply is still read below.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (authorization) {
            // Any other status from the authorization request is dropped and pageStatus stays
            // unchanged, so a caller waiting on it times out.
            if (status == 302) {
                redirectedTo = QUrl::fromEncoded(reply->rawHeader("Location"));
                get(redirectedTo, false);
            }
            return;
        }
        pageStatus = status;
        pageBody = reply->readAll();
    });
}
