#include "synch/SynchLock.h"
#include "synch/SynchSession.h"

#include "TestMain.h"

#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>

// The unattended sign-in's reading of a stored end of validity, on a
// settings file in a temporary folder.
class TestSynchSession : public QObject
{
    Q_OBJECT

private slots:
    void secondsUntilStoredTime_data();
    void secondsUntilStoredTime();
    void oneLockForEverySpelling_data();
    void oneLockForEverySpelling();
};

void TestSynchSession::secondsUntilStoredTime_data()
{
    QTest::addColumn<QString>("stored"); // "none", "empty" or "seconds"
    QTest::addColumn<int>("seconds");    // from now, when stored as a time
    QTest::addColumn<int>("expected");

    QTest::newRow("nothing stored") << "none" << 0 << 0;
    QTest::newRow("empty text") << "empty" << 0 << 0;
    QTest::newRow("a minute ago") << "seconds" << -60 << -1;
    QTest::newRow("now") << "seconds" << 0 << -1;
    // 30 seconds or less left counts as expired.
    QTest::newRow("29 seconds left") << "seconds" << 29 << -1;
    QTest::newRow("30 seconds left") << "seconds" << 30 << -1;
    QTest::newRow("31 seconds left") << "seconds" << 31 << 31;
    QTest::newRow("an hour left") << "seconds" << 3600 << 3600;
}

void TestSynchSession::secondsUntilStoredTime()
{
    QFETCH(QString, stored);
    QFETCH(int, seconds);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QSettings settings(dir.filePath("TobrinTransfer.conf"), QSettings::IniFormat);
    settings.beginGroup("logindialog");
    // The time is given: the seconds left don't depend on when the call comes.
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 26, 53, 589));
    if (stored == "empty")
        settings.setValue("tokenExpire", QString());
    else if (stored == "seconds")
        settings.setValue("tokenExpire", now.addSecs(seconds));
    settings.sync();
    QCOMPARE(secondsUntil(settings, "tokenExpire", now), expected);
}

void TestSynchSession::oneLockForEverySpelling_data()
{
    QTest::addColumn<QString>("second"); // the second run's spelling of "<root>/a/b"
    QTest::addColumn<bool>("busy");

    QTest::newRow("the same") << "a/b" << true;
    QTest::newRow("a trailing slash") << "a/b/" << true;
    QTest::newRow("a double slash") << "a//b" << true;
    QTest::newRow("a dot") << "a/./b" << true;
    QTest::newRow("a way up and back") << "a/c/../b" << true;
    QTest::newRow("another folder") << "a/c" << false;
}

// Two runs of one synch take one lock, however its folder is spelled.
void TestSynchSession::oneLockForEverySpelling()
{
    QFETCH(QString, second);
    QFETCH(bool, busy);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SynchLock first(dir.path(), dir.path() + "/a/b");
    QCOMPARE(first.tryLock(), SynchLock::State::Held);
    SynchLock other(dir.path(), dir.path() + "/" + second);
    QCOMPARE(other.tryLock(), busy ? SynchLock::State::Busy : SynchLock::State::Held);
}

OVT_TEST_MAIN(TestSynchSession)
#include "tst_synchsession.moc"
