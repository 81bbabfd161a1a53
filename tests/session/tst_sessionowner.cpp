#include "FakeService.h"
#include "TestMain.h"

#include "base/Globals.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/MultiFactorPrompt.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/SessionOwner.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

// The owner of the signed-in session: how long a session lives when it is
// closed inside one of its own requests, and how it tells of a session the
// service dropped.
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
    void lossIsToldOnce_data();
    void lossIsToldOnce();
    void stateWhileRenewing();
    void lentSessionGoesWithItsLastShare();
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
    SessionOwner::instance().setSignIn({});
    SessionOwner::instance().close();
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
        SessionOwner::instance().close();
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

// Steps: a status is a request of the session now answered with it; "deliver"
// lets the reports arrive; "renew" signs in anew, "renewing" does so with a
// sign-in that lets the reports arrive while it runs, "failed renew" with
// one that gives no session.
void TestSessionOwner::lossIsToldOnce_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("told");
    QTest::addColumn<int>("state");

    const int active = int(SessionOwner::State::Active);
    const int lost = int(SessionOwner::State::Lost);
    QTest::newRow("one 401") << QStringList{"401", "deliver"} << 1 << lost;
    QTest::newRow("other refusal") << QStringList{"403", "deliver"} << 0 << active;
    QTest::newRow("two 401s at once") << QStringList{"401", "401", "deliver"} << 1 << lost;
    QTest::newRow("second 401 while lost")
            << QStringList{"401", "deliver", "401", "deliver"} << 1 << lost;
    QTest::newRow("second 401 while renewing")
            << QStringList{"401", "deliver", "401", "renewing"} << 1 << active;
    QTest::newRow("late 401 of a renewed session")
            << QStringList{"401", "renew", "deliver"} << 0 << active;
    QTest::newRow("loss of the new session")
            << QStringList{"401", "deliver", "renew", "401", "deliver"} << 2 << lost;
    QTest::newRow("renewal that fails")
            << QStringList{"401", "deliver", "failed renew", "deliver"} << 1 << lost;
}

void TestSessionOwner::lossIsToldOnce()
{
    QFETCH(QStringList, steps);
    QFETCH(int, told);
    QFETCH(int, state);

    SessionOwner &owner = SessionOwner::instance();
    owner.adopt(signIn());
    QSignalSpy spy(&owner, &SessionOwner::sessionLost);
    for (const QString &step : qAsConst(steps)) {
        if (step == QLatin1String("deliver")) {
            QCoreApplication::processEvents();
        } else if (step.contains(QLatin1String("renew"))) {
            owner.setSignIn([this, step]() -> Rest * {
                if (step == QLatin1String("renewing"))
                    QCoreApplication::processEvents();
                return step == QLatin1String("failed renew") ? nullptr : signIn();
            });
            QCOMPARE(owner.renew(), step != QLatin1String("failed renew"));
        } else {
            fake.scriptAnswer(QStringLiteral("api/rest/Project"), step.toInt(), "{}");
            QVERIFY_EXCEPTION_THROWN(owner.hold()->getProjects(), RestException);
        }
    }
    QCOMPARE(spy.count(), told);
    QCOMPARE(int(owner.state()), state);
}

void TestSessionOwner::stateWhileRenewing()
{
    SessionOwner &owner = SessionOwner::instance();
    owner.adopt(signIn());
    SessionOwner::State during = SessionOwner::State::Active;
    bool heldDuring = true;
    owner.setSignIn([&]() -> Rest * {
        during = owner.state();
        heldDuring = bool(owner.hold());
        return signIn();
    });
    QVERIFY(owner.renew());
    QVERIFY(during == SessionOwner::State::Renewing);
    // The old session is closed before the new sign-in.
    QVERIFY(!heldDuring);
    QVERIFY(owner.state() == SessionOwner::State::Active);
}

// A session lent with its own life: once the lender let go, closing it ends it.
void TestSessionOwner::lentSessionGoesWithItsLastShare()
{
    std::shared_ptr<Rest> lent(signIn());
    QPointer<Rest> watched(lent.get());
    SessionOwner::instance().adopt(lent);
    lent.reset();
    QVERIFY(!watched.isNull());
    SessionOwner::instance().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watched.isNull());
}

OVT_TEST_MAIN(TestSessionOwner)
#include "tst_sessionowner.moc"
