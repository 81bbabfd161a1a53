/*
 * The test object shared by every tst_restclient source. It holds one fake service, a temporary
 * folder for downloaded files and a temporary config folder. It also has helpers that write
 * transfer limits into the settings file and that build a client already holding a token the fake
 * accepts. QtTest runs the private slots in the order declared, and each *_data slot supplies rows
 * to the slot named after it. The settings helpers only affect clients built after they are
 * called, so a test sets its limits first and creates its client second.
 */
#pragma once

#include "FakeService.h"

#include "base/Globals.h"
#include "rest/RestClient.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The rest client's tests, one executable: main and the set-up are in
// tst_restclient.cpp, the tests of each theme in tst_restclient_THEME.cpp.
// The slots stand in the order they run.
class TestRestClient : public QObject
{
    Q_OBJECT

private:
    // One fake serves every slot, and init resets it before each one.
    FakeService fake;
    QTemporaryDir dir;
    QTemporaryDir configDir; // the settings file every client reads

    // The stall limit every client made from now on reads; 0: the default.
    void setStallSeconds(int seconds)
    {
        // The QSettings object writes its changes back when it goes out of scope at the end of
        // this call, so a client built afterwards sees the new value. A zero or negative value
        // removes the key.
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        if (seconds > 0)
            settings.setValue(QStringLiteral("logindialog/transferStallSeconds"), seconds);
        else
            settings.remove(QStringLiteral("logindialog/transferStallSeconds"));
    }

    // The same for the wait for an answer once the request is sent.
    void setAnswerWaitSeconds(int seconds)
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        if (seconds > 0)
            settings.setValue(QStringLiteral("logindialog/answerWaitSeconds"), seconds);
        else
            settings.remove(QStringLiteral("logindialog/answerWaitSeconds"));
    }

    // Builds the client against the fake's base URL, optionally through a proxy given as separate
    // host and port. Before handing the client the token, it has the fake issue tok-1, so requests
    // carry the bearer line. The caller owns the returned client.
    std::unique_ptr<RestClient> client(const QString &proxyServer = QString(),
                                       const QString &proxyPort = QString(),
                                       const QString &proxyUser = QString(),
                                       const QString &proxyPassword = QString())
    {
        auto c = std::make_unique<RestClient>(fake.baseUrl(), proxyServer, proxyPort, proxyUser,
                                              proxyPassword);
        fake.issueTokens(QStringLiteral("tok-1"));
        c->setAccessToken(QStringLiteral("tok-1"));
        return c;
    }

private slots:
    void initTestCase();
    void init();
    void endpoints_data();
    void endpoints();
    void optionsDoNotLeak();
    void getFolderDocumentsOtherType();
    void statusRule_data();
    void statusRule();
    void cookiesTravel();
    void characterAcrossPieces();
    void multiFactorAnswered();
    void multiFactorWrongTokenThenRight();
    void multiFactorRawListing();
    void multiFactorRefused_data();
    void multiFactorRefused();
    void multiFactorTokenRequestCancelled();
    void multiFactorWithoutPrompt();
    void undecidableDemand_data();
    void undecidableDemand();
    void cancelDownload();
    void downloadKeepsFileOnFailure();
    void refusedDownload_data();
    void refusedDownload();
    void faultyBodies_data();
    void faultyBodies();
    void slowTransferGoesOn();
    void answerBound_data();
    void answerBound();
    void answerBoundAtDefault_data();
    void answerBoundAtDefault();
    void downloadSizeBound_data();
    void downloadSizeBound();
    void downloadReserve_data();
    void downloadReserve();
    void twoLengths_data();
    void twoLengths();
    void longHeaderLine_data();
    void longHeaderLine();
    void answerWait_data();
    void answerWait();
    void limitSettings_data();
    void limitSettings();
    void downloadWriteFails_data();
    void downloadWriteFails();
    void downloadIsPrivateOnItsWay_data();
    void downloadIsPrivateOnItsWay();
    void downloadIntoMissingFolder();
    void upload();
    void digestsOfTheBytesMoved();
    void uploadUnreadable();
    void baseUrl_data();
    void baseUrl();
    void serverBaseUrl_data();
    void serverBaseUrl();
    void schemeOnTheWire_data();
    void schemeOnTheWire();
    void proxy();
    void unreachedProxyIsNamed_data();
    void unreachedProxyIsNamed();
    void tls_data();
    void tls();
    void proxyCredentials_data();
    void proxyCredentials();
    void tokenPromptOnTheApplicationsThread();
};
