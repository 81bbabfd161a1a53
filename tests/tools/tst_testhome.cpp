#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

// Set in the children this test starts: they run one function of it.
constexpr char childVariable[] = "OVT_TESTHOME_CHILD";

QProcess *startChild(const QString &function, const QProcessEnvironment &env)
{
    auto *child = new QProcess;
    QProcessEnvironment childEnv = env;
    childEnv.insert(QLatin1String(childVariable), QStringLiteral("1"));
    child->setProcessEnvironment(childEnv);
    // $$ is the process the program then runs as: exec keeps it.
    child->start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral(
                          "OVT_TEST_HOME_OWNER=$$; export OVT_TEST_HOME_OWNER; exec \"$0\" \"$1\""),
                  QCoreApplication::applicationFilePath(), function});
    return child;
}

// The variables pointing at root, as a hand-made environment would.
QProcessEnvironment handMadeHome(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OVT_TEST_HOME_ROOT"), root);
    const char *const folders[][2] = {{"HOME", "home"},
                                      {"XDG_DATA_HOME", "data"},
                                      {"XDG_CONFIG_HOME", "config"},
                                      {"XDG_CACHE_HOME", "cache"},
                                      {"XDG_STATE_HOME", "state"},
                                      {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto &folder : folders) {
        QDir(root).mkpath(QLatin1String(folder[1]));
        env.insert(QLatin1String(folder[0]), root + QLatin1Char('/') + QLatin1String(folder[1]));
    }
    env.insert(QStringLiteral("OVT_TEST_HOME_TOKEN"),
               QStringLiteral("0123456789abcdef0123456789abcdef"));
    return env;
}

bool isChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

} // namespace

class TestHomeTest : public QObject
{
    Q_OBJECT

private slots:
    void childPrintsItsRoot();
    void childWaits();
    void childMovesTheTemporaryFolder();
    void handMadeVariablesTakeNoFolder();
    void ownFolderGoesWhateverTheEnd_data();
    void ownFolderGoesWhateverTheEnd();
    void foldersOfKilledTestsAreRemovedAtTheNextStart();
};

void TestHomeTest::childPrintsItsRoot()
{
    if (!isChild())
        QSKIP("run by the other functions");
    std::printf("ROOT %s\n", qPrintable(TestHome::root()));
}

void TestHomeTest::childWaits()
{
    if (!isChild())
        QSKIP("run by the other functions");
    std::printf("ROOT %s\n", qPrintable(TestHome::root()));
    std::fflush(stdout);
    QTest::qWait(120000);
}

void TestHomeTest::childMovesTheTemporaryFolder()
{
    if (!isChild())
        QSKIP("run by the other functions");
    // As a test does for its own files.
    qputenv("TMPDIR", QFile::encodeName(TestHome::root() + QStringLiteral("/home")));
    QCOMPARE(QDir::tempPath(), TestHome::root() + QStringLiteral("/home"));
}

void TestHomeTest::ownFolderGoesWhateverTheEnd_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("a function that passes") << "childPrintsItsRoot";
    QTest::newRow("TMPDIR moved by the test") << "childMovesTheTemporaryFolder";
    QTest::newRow("-functions, which exits at once") << "-functions";
}

// A test's own home is gone when it ends, however it ends but by a signal.
void TestHomeTest::ownFolderGoesWhateverTheEnd()
{
    QFETCH(QString, argument);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    std::unique_ptr<QProcess> child(startChild(argument, env));
    QVERIFY(child->waitForFinished(60000));
    QCOMPARE(child->exitCode(), 0);
    const QStringList left = QDir(temp.path())
                                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                QDir::Hidden | QDir::System);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

// A folder named like the test's own, with the variables set by hand, is the
// user's: the test makes its own home and leaves it as it was.
void TestHomeTest::handMadeVariablesTakeNoFolder()
{
    QTemporaryDir user(QDir::tempPath() + QStringLiteral("/ovt-test-home-XXXXXX"));
    QVERIFY(user.isValid());
    QFile notes(user.filePath(QStringLiteral("home/notes.txt")));
    const QProcessEnvironment env = handMadeHome(user.path());
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("the user's");
    notes.close();

    std::unique_ptr<QProcess> child(startChild(QStringLiteral("childPrintsItsRoot"), env));
    QVERIFY(child->waitForFinished(60000));
    QCOMPARE(child->exitCode(), 0);
    const QByteArray out = child->readAllStandardOutput();
    QVERIFY2(out.contains("ROOT /"), out.constData());
    QVERIFY2(!out.contains("ROOT " + QFile::encodeName(user.path())), out.constData());
    QVERIFY(QFile::exists(notes.fileName()));
}

// A test ended by a signal leaves its folder; the next test that starts
// removes it, and leaves those of running tests alone. The children make
// their folders in a temporary folder of this test's own: a test starting
// beside it would otherwise remove the killed one's folder first.
void TestHomeTest::foldersOfKilledTestsAreRemovedAtTheNextStart()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    std::unique_ptr<QProcess> killed(startChild(QStringLiteral("childWaits"), env));
    QByteArray line;
    while (!line.startsWith("ROOT ") && (killed->canReadLine() || killed->waitForReadyRead(60000)))
        line = killed->canReadLine() ? killed->readLine().trimmed() : QByteArray();
    QVERIFY2(line.startsWith("ROOT /"), line.constData());
    const QString root = QFile::decodeName(line.mid(5));
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(QFileInfo(root).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    ::kill(pid_t(killed->processId()), SIGKILL);
    QVERIFY(killed->waitForFinished(30000));
    QVERIFY(QFileInfo(root).isDir());

    std::unique_ptr<QProcess> next(startChild(QStringLiteral("childPrintsItsRoot"), env));
    QVERIFY(next->waitForFinished(60000));
    QCOMPARE(next->exitCode(), 0);
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(QFileInfo(TestHome::root()).isDir());
}

OVT_TEST_MAIN(TestHomeTest)
#include "tst_testhome.moc"
