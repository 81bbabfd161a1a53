#include "FakeService.h"
#include "TestMain.h"

#include "base/Globals.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/MultiFactorPrompt.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"

#include <QPointer>
#include <QTemporaryDir>

// The owner of the signed-in session: how long a session lives when it is
// closed inside one of its own requests.
class TestSessionOwner : public QObject
{
    Q_OBJECT

private:
    Rest *signIn()
    {
        return new Rest(fake.baseUrl(), QStringLiteral("ovt-user"), QStringLiteral("ovt-pass"),
                        QString(), QString(), QString(), QString());
    }
    int logoffs()
    {
        int count = 0;
        for (const FakeRequest &request : fake.requests())
            count += request.target.startsWith("/api/Logoff");
        return count;
    }

    QTemporaryDir configDir;
    FakeService fake;

private slots:
    void initTestCase();
    void cleanup();

    void closedInItsOwnPrompt();
};

void TestSessionOwner::initTestCase()
{
    QVERIFY(configDir.isValid());
    Globals::setConfigFolder(configDir.path());
    QVERIFY(fake.start());
}

void TestSessionOwner::cleanup()
{
    MultiFactorPrompt::install({});
    SessionOwner::instance().end();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fake.reset();
}

void TestSessionOwner::closedInItsOwnPrompt()
{
    Rest *session = signIn();
    SessionOwner::instance().adopt(session);
    QPointer<Rest> watched(session);
    fake.demandToken(QStringLiteral("api/rest/Project"), QStringLiteral("777"),
                     QStringLiteral("Check your phone"));
    bool aliveInPrompt = false;
    MultiFactorPrompt::install([&](const QString &, const QString &, QString *) {
        SessionOwner::instance().end();
        aliveInPrompt = !watched.isNull();
        return false;
    });
    fake.clearRequests();

    // No hold of the caller's: the request engine's own keeps the session
    // until the request is back, and lets go of it from the event loop.
    QVERIFY_EXCEPTION_THROWN(session->getProjects(), MultiFactorAuthenticationException);
    QVERIFY(aliveInPrompt);
    QVERIFY(!watched.isNull());
    QCOMPARE(logoffs(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watched.isNull());
    QCOMPARE(logoffs(), 1);
}

OVT_TEST_MAIN(TestSessionOwner)
#include "tst_sessionowner.moc"
