#include "FakeService.h"
#include "ProgramHome.h"
#include "ShellTestSupport.h"
#include "Waits.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "base/Globals.h"
#include "synch/SynchRuns.h"

#include "TestFiles.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>

// Runs the program itself with its home and data folders inside a temporary
// folder, so QStandardPaths resolves there; the dispatch is also driven in this
// process, with the folders moved by the options.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void synchRunsEndWithoutWindow_data();
    void synchRunsEndWithoutWindow();
    void synchRunStartsTheGuiOnlyWhereAWindowCanShow_data();
    void synchRunStartsTheGuiOnlyWhereAWindowCanShow();
    void synchRunRefusesAnOption_data();
    void synchRunRefusesAnOption();
    void windowRunWithoutDisplaySaysHowToRun_data();
    void windowRunWithoutDisplaySaysHowToRun();
    void onlyTheWindowProgramLoadsQtGui_data();
    void onlyTheWindowProgramLoadsQtGui();
    void windowProgramMissingIsTold();
    void logFilesAreKeptAndPrivate();
    void logFilesRollOverAtTheirSize_data();
    void logFilesRollOverAtTheirSize();
    void twoRunsWriteTheLogsAtOnce();
    void windowRunRefusesAWordItDoesNotTake_data();
    void windowRunRefusesAWordItDoesNotTake();
    void configPathMovesOnlyTheSettings_data();
    void configPathMovesOnlyTheSettings();
    void windowRunWithOptionsKeepsThePrompt();
    void windowRunGivenAnOptionWithoutValueOpensNothing();
    void windowRunSignsInAndSavesIntoTheGivenFolder();
    void synchRunHoldsThePromptBack();

private:
    QProcessEnvironment environment() const { return m_dir->environment(); }
    QProcessEnvironment environmentWithoutDisplay() const
    {
        return m_dir->environmentWithoutDisplay();
    }
    QString defaultConfigFolder() const { return m_dir->filePath("data/Tobrin/TobrinTransfer"); }
    int runToEnd(const QStringList &arguments, const QProcessEnvironment &env,
                 QByteArray *errorOutput = nullptr)
    {
        return m_dir->runToEnd(arguments, env, errorOutput);
    }
    int runToEnd(const QStringList &arguments) { return runToEnd(arguments, environment()); }
    static int dispatch(const QStringList &arguments);

    QScopedPointer<ProgramHome> m_dir;
    QStringList m_usedFolders;
};

void TestStartup::init()
{
    m_dir.reset(new ProgramHome(QStringLiteral(OVT_PROGRAM)));
    QVERIFY(m_dir->create());
}

void TestStartup::cleanup()
{
    // The dispatch tests move the folders into this test's folder; left
    // there, a later in-process run would make it again once it is gone.
    Globals::setConfigFolder(Globals::defaultConfigFolder());
    Globals::setTempDocsFolder(Globals::defaultTempDocsFolder());
    m_usedFolders << m_dir->path();
    m_dir.reset();
}

// Nothing a test did is left in the system's temporary folder.
void TestStartup::cleanupTestCase()
{
    for (const QString &folder : m_usedFolders)
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
}

void TestStartup::synchRunsEndWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<int>("exitCode");

    // No synch is saved: "all" runs nothing and succeeds; an id that names no
    // synch is a failure a scheduler must see.
    QTest::newRow("all") << QStringList{"all"}
                         << QStringList{"Running all saved synchs, re-download on."} << 0;
    QTest::newRow("all noredownload")
            << QStringList{"all", "noredownload"}
            << QStringList{"Running all saved synchs, re-download off."} << 0;
    QTest::newRow("id 3 5") << QStringList{"id", "3", "5"}
                            << QStringList{"Running saved synch 3, re-download on.",
                                           "Running saved synch 5, re-download on."}
                            << 1;
    QTest::newRow("id noredownload 3")
            << QStringList{"id", "noredownload", "3"}
            << QStringList{"Running saved synch 3, re-download off."} << 1;
    // The logging library's switches are taken anywhere after the word.
    QTest::newRow("all noredownload -v")
            << QStringList{"all", "noredownload", "-v"}
            << QStringList{"Running all saved synchs, re-download off."} << 0;
    QTest::newRow("id -v 3") << QStringList{"id", "-v", "3"}
                             << QStringList{"Running saved synch 3, re-download on."} << 1;
    // A negative number is an id (one that names no synch), not an option.
    QTest::newRow("id -5") << QStringList{"id", "-5"}
                           << QStringList{"Running saved synch -5, re-download on."} << 1;
    // A word that is no number is named as typed, never run as synch 0, and
    // fails the run.
    QTest::newRow("id abc") << QStringList{"id", "abc"}
                            << QStringList{"ERROR [default] \"abc\" is not a synch number, no "
                                           "synch was run for it"}
                            << 1;
    // Blanks, a plus sign or a line break around the digits make no number.
    const QString notANumber =
            "ERROR [default] \"%1\" is not a synch number, no synch was run for it";
    QTest::newRow("id \" 1\"") << QStringList{"id", " 1"} << QStringList{notANumber.arg(" 1")} << 1;
    QTest::newRow("id +1") << QStringList{"id", "+1"} << QStringList{notANumber.arg("+1")} << 1;
    QTest::newRow("id, a line break after the number")
            << QStringList{"id", "1\n"} << QStringList{notANumber.arg("1\\n")} << 1;
    QTest::newRow("id abc 7") << QStringList{"id", "abc", "7"}
                              << QStringList{"ERROR [default] \"abc\" is not a synch number, no "
                                             "synch was run for it",
                                             "Running saved synch 7, re-download on."}
                              << 1;
}

void TestStartup::synchRunsEndWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expectedLines);
    QFETCH(int, exitCode);

    // Synch runs need no display.
    QCOMPARE(runToEnd(arguments, environmentWithoutDisplay()), exitCode);

    const QString log = QString::fromUtf8(readFile(defaultConfigFolder() + "/stdout.txt"));
    int from = 0;
    for (const QString &line : expectedLines) {
        const int at = log.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(line + " missing or out of order in:\n" + log));
        from = at + line.size();
    }
    if (expectedLines.isEmpty())
        QVERIFY2(!log.contains("Running"), qPrintable(log));
    QVERIFY2(!log.contains("synch 0") && !log.contains("the id 0"), qPrintable(log));
    // Nothing signed in, so no settings were written.
    QVERIFY(!QFile::exists(defaultConfigFolder() + "/TobrinTransfer.conf"));
}

void TestStartup::synchRunStartsTheGuiOnlyWhereAWindowCanShow_data()
{
    QTest::addColumn<QString>("platform"); // "-": none set
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("gui");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");

    QTest::newRow("no display") << "-" << QStringList{"all"} << QByteArray() << false << 0
                                << "Running all saved synchs";
    QTest::newRow("offscreen") << "offscreen" << QStringList{"id", "9"} << QByteArray() << false
                               << 1 << "Running saved synch 9,";
    QTest::newRow("minimal, with options")
            << "minimal:enable_fonts" << QStringList{"all"} << QByteArray() << false << 0
            << "Running all saved synchs";
    // Qt's own options are taken out of the arguments only by its GUI.
    QTest::newRow("a Qt option") << "-" << QStringList{"id", "-platform", "offscreen", "9"}
                                 << QByteArray() << true << 1 << "Running saved synch 9,";
    // A display may show the sign-in: one that can't be reached fails as before.
    QTest::newRow("display") << "-" << QStringList{"all"} << QByteArray(":9731") << true << 1 << "";
}

void TestStartup::synchRunStartsTheGuiOnlyWhereAWindowCanShow()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, display);
    QFETCH(bool, gui);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QProcessEnvironment env = environmentWithoutDisplay();
    if (platform != "-")
        env.insert("QT_QPA_PLATFORM", platform);
    if (!display.isEmpty())
        env.insert("DISPLAY", QString::fromLatin1(display));
    // Qt tells on standard error, which the run turns into its error log,
    // where it looks for a platform plug-in.
    env.insert("QT_DEBUG_PLUGINS", "1");

    QCOMPARE(runToEnd(arguments, env), exitCode);

    const QString errors = readFile(defaultConfigFolder() + "/stderr.txt");
    QCOMPARE(errors.contains("/platforms"), gui);
    const QString log = readFile(defaultConfigFolder() + "/stdout.txt");
    QVERIFY2(log.contains(line), qPrintable(log));
    QVERIFY2(!log.contains("Running saved synch 0"), qPrintable(log));
}

void TestStartup::synchRunRefusesAnOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("display");

    const QString optionLine = "The option \"%1\" is not taken by \"all\" or \"id\", no "
                               "synch was run";
    const QString wordLine = "The word \"%1\" is not taken by \"all\", no synch was run";
    const QString noNumber = "\"id\" was given no synch number, no synch was run";
    QTest::newRow("all -config_path") << QStringList{"all", "-config_path", "elsewhere"}
                                      << optionLine.arg("-config_path") << false;
    QTest::newRow("id 3 -temp_docs_path, offscreen")
            << QStringList{"id", "3", "-temp_docs_path", "elsewhere"}
            << optionLine.arg("-temp_docs_path") << true;
    QTest::newRow("a word no program takes") << QStringList{"id", "noredownload", "--fast", "3"}
                                             << optionLine.arg("--fast") << false;
    // A mistyped "noredownload" would run every synch with re-download on.
    QTest::newRow("all noredownlaod")
            << QStringList{"all", "noredownlaod"} << wordLine.arg("noredownlaod") << false;
    QTest::newRow("all extra, offscreen")
            << QStringList{"all", "extra"} << wordLine.arg("extra") << true;
    QTest::newRow("all noredownload extra")
            << QStringList{"all", "noredownload", "extra"} << wordLine.arg("extra") << false;
    QTest::newRow("all, a number") << QStringList{"all", "3"} << wordLine.arg("3") << false;
    QTest::newRow("all noredownload twice") << QStringList{"all", "noredownload", "noredownload"}
                                            << wordLine.arg("noredownload") << false;
    QTest::newRow("all, an empty word") << QStringList{"all", ""} << wordLine.arg("") << false;
    // The terminal is told one line, whatever the word holds.
    QTest::newRow("a word with a line break")
            << QStringList{"all", "x\ny"} << wordLine.arg("x\\ny") << false;
    // Nor a C1 control (the 8-bit CSI) or a bidirectional override.
    QTest::newRow("a word with a C1 control and an override")
            << QStringList{"all",
                           QString::fromUtf8("x\xc2\x9b"
                                             "31my\xe2\x80\xae")}
            << wordLine.arg("x\\u009b31my\\u202e") << false;
    QTest::newRow("a long option, cut")
            << QStringList{"all", "-" + QString(300, 'o')}
            << QString(optionLine).replace("\"%1\"", "\"-" + QString(199, 'o') + "\"...") << false;
    // "id" with nothing to run would look like success to a scheduler.
    QTest::newRow("id alone") << QStringList{"id"} << noNumber << false;
    QTest::newRow("id noredownload alone") << QStringList{"id", "noredownload"} << noNumber << true;
    QTest::newRow("id, only a logging switch") << QStringList{"id", "-v"} << noNumber << false;
}

// A word given to "all" or "id" that they don't take would be ignored, the
// synchs of another folder run, or none: the run says so on the terminal,
// once, and runs nothing.
void TestStartup::synchRunRefusesAnOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QFETCH(bool, display);

    // The words reach the program as UTF-8.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QByteArray terminal;
    QCOMPARE(runToEnd(arguments, display ? environment() : environmentWithoutDisplay(), &terminal),
             1);
    QCOMPARE(QString::fromLocal8Bit(terminal), "OrvaniVantuTransfer: " + line + "\n");
    const QString log = QString::fromUtf8(readFile(defaultConfigFolder() + "/stdout.txt"));
    QVERIFY2(log.contains("ERROR [default] " + line + "\n"), qPrintable(log));
    QVERIFY2(!log.contains("Running"), qPrintable(log));
    QVERIFY2(QString::fromUtf8(readFile(defaultConfigFolder() + "/synch_log.txt"))
                     .contains("ERROR | " + line + "\r\n"),
             qPrintable(log));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("elsewhere")));
}

void TestStartup::windowRunWithoutDisplaySaysHowToRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("logsWritten");

    QTest::newRow("no argument") << QStringList{} << QString() << false;
    QTest::newRow("options") << QStringList{"-config_path", "elsewhere"} << QString() << false;
    // Found out only when Qt fails to connect, after the output went to the logs.
    QTest::newRow("display that can't be reached") << QStringList{} << ":9731" << true;
}

void TestStartup::windowRunWithoutDisplaySaysHowToRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(bool, logsWritten);
    QProcessEnvironment env = environmentWithoutDisplay();
    if (!display.isEmpty())
        env.insert("DISPLAY", display);

    QByteArray terminal;
    QCOMPARE(runToEnd(arguments, env, &terminal), 1);
    QVERIFY2(terminal.contains("no display"), terminal.constData());
    QVERIFY2(terminal.contains(" all [noredownload]"), terminal.constData());
    QVERIFY2(terminal.contains(" id [noredownload] ID..."), terminal.constData());
    QCOMPARE(QFile::exists(defaultConfigFolder() + "/stdout.txt"), logsWritten);
}

void TestStartup::onlyTheWindowProgramLoadsQtGui_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("gui");

    const QString started = QStringLiteral(OVT_PROGRAM);
    QTest::newRow("the program started") << started << false;
    QTest::newRow("the window program") << started + "-window" << true;
}

// What a synch run from a scheduler loads: a core reference to Qt's GUI (the
// desktop's file opener, say) would bring its libraries back unseen.
void TestStartup::onlyTheWindowProgramLoadsQtGui()
{
    QFETCH(QString, program);
    QFETCH(bool, gui);
    QProcess ldd;
    ldd.start("ldd", {program});
    QVERIFY(ldd.waitForFinished(hangMs));
    QCOMPARE(ldd.exitCode(), 0);
    const QByteArray libraries = ldd.readAllStandardOutput();
    QVERIFY2(libraries.contains("libQt5Core"), libraries.constData());
    for (const char *library : {"libQt5Widgets", "libQt5Gui", "libGL"})
        QVERIFY2(libraries.contains(library) == gui, library);
}

// A copy of the program without the window program beside it says so.
void TestStartup::windowProgramMissingIsTold()
{
    const QString lone = m_dir->filePath("lone/OrvaniVantuTransfer");
    QVERIFY(QDir().mkpath(QFileInfo(lone).path()));
    QVERIFY(QFile::copy(QStringLiteral(OVT_PROGRAM), lone));
    ProgramHome home(lone);
    QVERIFY(home.create());

    QByteArray terminal;
    QCOMPARE(home.runToEnd({}, home.environment(), &terminal), 1);
    QVERIFY2(terminal.contains("the window program"), terminal.constData());
    QVERIFY2(terminal.contains("OrvaniVantuTransfer-window\" can't be started: No such file"),
             terminal.constData());
    // Runs without a window need nothing beside it.
    QCOMPARE(home.runToEnd({"all"}, home.environment()), 0);
}

void TestStartup::logFilesAreKeptAndPrivate()
{
    const QString folder = defaultConfigFolder();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
    for (const char *name : {"stdout.txt", "stderr.txt"}) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("LINE FROM AN EARLIER RUN\n");
        file.close();
        QVERIFY(QFile::setPermissions(file.fileName(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }

    QCOMPARE(runToEnd({"all"}), 0);

    const QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner |
            QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    const QFileDevice::Permissions ownerOnlyFolder =
            ownerOnlyFile | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    QCOMPARE(QFileInfo(folder).permissions(), ownerOnlyFolder);
    for (const char *name : {"stdout.txt", "stderr.txt"}) {
        const QString path = folder + "/" + name;
        QVERIFY(QFile::exists(path));
        // Another run may still be writing to the file: nothing is emptied.
        QVERIFY2(QString::fromUtf8(readFile(path)).startsWith("LINE FROM AN EARLIER RUN\n"), name);
        QCOMPARE(QFileInfo(path).permissions(), ownerOnlyFile);
    }
    // The logger writes through standard output, which now lands in stdout.txt.
    QVERIFY(QString::fromUtf8(readFile(folder + "/stdout.txt"))
                    .contains("Running all saved synchs"));

    // A second start adds its lines after those of the first.
    QCOMPARE(runToEnd({"id", "9"}), 1);
    const QString second = QString::fromUtf8(readFile(folder + "/stdout.txt"));
    QVERIFY(second.startsWith("LINE FROM AN EARLIER RUN\n"));
    const int first = second.indexOf("Running all saved synchs");
    QVERIFY(first > 0);
    QVERIFY(second.indexOf("Running saved synch 9") > first);
    QVERIFY(!second.contains(QChar(0)));
}

void TestStartup::logFilesRollOverAtTheirSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("rolled");

    QTest::newRow("below the limit") << qint64(10 * 1024 * 1024 - 1) << false;
    QTest::newRow("at the limit") << qint64(10 * 1024 * 1024) << true;
}

void TestStartup::logFilesRollOverAtTheirSize()
{
    QFETCH(qint64, size);
    QFETCH(bool, rolled);

    const QString folder = defaultConfigFolder();
    QVERIFY(QDir().mkpath(folder));
    QByteArray full = "FULL LOG\n";
    while (full.size() < size)
        full += QByteArray(99, 'x') + '\n';
    full.truncate(int(size));
    for (const char *name : {"stdout.txt", "stderr.txt"}) {
        QFile log(folder + "/" + name);
        QVERIFY(log.open(QIODevice::WriteOnly));
        QCOMPARE(log.write(full), size);
        log.close();
        QFile older(log.fileName() + ".1");
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("OLDER PART\n");
    }

    QCOMPARE(runToEnd({"id", "9"}), 1);

    for (const char *name : {"stdout.txt", "stderr.txt"}) {
        const QString path = folder + "/" + name;
        QFile older(path + ".1");
        QVERIFY(older.open(QIODevice::ReadOnly));
        const QByteArray olderBytes = older.readAll();
        QFile current(path);
        QVERIFY(current.open(QIODevice::ReadOnly));
        const QByteArray bytes = current.readAll();
        if (rolled) {
            // The full file became the older part, whole; the run wrote a new one.
            QVERIFY2(olderBytes == full, name);
            QVERIFY2(!bytes.contains("FULL LOG"), name);
            QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
        } else {
            QCOMPARE(olderBytes, QByteArray("OLDER PART\n"));
            QVERIFY2(bytes.startsWith(full), name);
        }
    }
    // The run's error line went to the current files.
    QVERIFY(QString::fromUtf8(readFile(folder + "/stdout.txt")).contains("Running saved synch 9"));
    QVERIFY(QString::fromUtf8(readFile(folder + "/stderr.txt")).contains("ERROR"));
}

void TestStartup::twoRunsWriteTheLogsAtOnce()
{
    const QString folder = defaultConfigFolder();
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"stdout.txt", "stderr.txt"}) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("LINE FROM AN EARLIER RUN\n");
    }
    const QString gates = m_dir->filePath("gates");
    QVERIFY(QDir().mkpath(gates));
    QProcessEnvironment env = environment();
    // Qt's messages as they stand, on standard error even without a terminal.
    env.remove("QT_MESSAGE_PATTERN");
    env.insert("QT_FORCE_STDERR_LOGGING", "1");
    constexpr int half = 500;

    // The first run writes half its lines; the second starts while it still
    // runs, then both write at once.
    QProcess first;
    QProcess second;
    for (QProcess *run : {&first, &second}) {
        run->setProcessEnvironment(env);
        run->setWorkingDirectory(m_dir->path());
        run->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    first.start(QStringLiteral(OVT_LOG_WRITER), {"A", QString::number(half), gates});
    QVERIFY(first.waitForStarted(hangMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gates + "/A.half"), hangMs);
    second.start(QStringLiteral(OVT_LOG_WRITER), {"B", QString::number(half), gates});
    QVERIFY(second.waitForStarted(hangMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gates + "/B.half"), hangMs);
    QFile go(gates + "/go");
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    for (QProcess *run : {&first, &second}) {
        QVERIFY(run->waitForFinished(hangMs));
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run->exitCode(), 0);
    }

    // Every line whole and where it belongs, none lost, none doubled.
    const QRegularExpression logged(QStringLiteral(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (INFO|ERROR) \[default\] ([AB]) (info|error) (\d+)$)"));
    const QRegularExpression qtMessage(QStringLiteral(R"(^([AB]) (qt) (\d+)$)"));
    for (const char *name : {"stdout.txt", "stderr.txt"}) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains('\0'), name);
        QVERIFY2(bytes.startsWith("LINE FROM AN EARLIER RUN\n"), name);
        QVERIFY2(bytes.endsWith('\n'), name);
        QHash<QString, int> seen;
        const QList<QByteArray> lines = bytes.mid(25).split('\n');
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const QString line = QString::fromUtf8(lines[i]);
            QRegularExpressionMatch match = logged.match(line);
            QString key;
            if (match.hasMatch())
                key = match.captured(2) + ' ' + match.captured(3) + ' ' + match.captured(4);
            else if ((match = qtMessage.match(line)).hasMatch())
                key = line;
            QVERIFY2(!key.isEmpty(), qPrintable(QString(name) + ": torn or foreign line: " + line));
            ++seen[key];
        }
        // stdout.txt: information (the logger's file) and errors (standard
        // output) once; stderr.txt: errors and Qt's messages once.
        const bool out = QByteArray(name) == "stdout.txt";
        for (const QString tag : {"A", "B"}) {
            for (int i = 0; i < 2 * half; ++i) {
                const QString n = QString::number(i);
                QCOMPARE(seen.value(tag + " info " + n), out ? 1 : 0);
                QCOMPARE(seen.value(tag + " error " + n), 1);
                QCOMPARE(seen.value(tag + " qt " + n), out ? 0 : 1);
            }
        }
        QCOMPARE(seen.size(), 8 * half);
    }
}

void TestStartup::windowRunRefusesAWordItDoesNotTake_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");

    const QString option = "The option \"%1\" is not known";
    const QString noFolder = "The option \"%1\" was given no folder";
    QTest::newRow("a mistyped option")
            << QStringList{"-config_pth", "elsewhere"} << option.arg("-config_pth");
    QTest::newRow("--help") << QStringList{"--help"} << option.arg("--help");
    QTest::newRow("a word") << QStringList{"ALL"} << "The word \"ALL\" is not known";
    QTest::newRow("after a folder option")
            << QStringList{"-config_path", "elsewhere", "--fast"} << option.arg("--fast");
    QTest::newRow("-config_path without a value")
            << QStringList{"-config_path"} << noFolder.arg("-config_path");
    QTest::newRow("-temp_docs_path without a value")
            << QStringList{"-config_path", "elsewhere", "-temp_docs_path"}
            << noFolder.arg("-temp_docs_path");
    QTest::newRow("a C1 control and an override")
            << QStringList{QString::fromUtf8("-\xc2\x9b"
                                             "2J\xe2\x81\xa6")}
            << option.arg("-\\u009b2J\\u2066");
    QTest::newRow("a long word, cut") << QStringList{QString(5000, 'w')}
                                      << "The word \"" + QString(200, 'w') + "\"... is not known";
}

// Every word of the window's command line is taken or refused: a refused one
// is told on the terminal in one line, and no window opens.
void TestStartup::windowRunRefusesAWordItDoesNotTake()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QByteArray terminal;
    QCOMPARE(runToEnd(arguments, environment(), &terminal), 1);
    const QString told = QString::fromLocal8Bit(terminal);
    const QString start = "OrvaniVantuTransfer: " + refusal + ", no window was opened. ";
    QVERIFY2(told.startsWith(start), qPrintable(told));
    QVERIFY2(told.contains("-config_path FOLDER") && told.contains("all [noredownload]"),
             qPrintable(told));
    QCOMPARE(told.count('\n'), 1);
    QVERIFY(told.endsWith('\n'));
    const QString log = QString::fromUtf8(readFile(defaultConfigFolder() + "/stdout.txt"));
    QVERIFY2(log.contains("ERROR [default] " + told.mid(21)), qPrintable(log));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("elsewhere")));
}

void TestStartup::configPathMovesOnlyTheSettings_data()
{
    QTest::addColumn<QStringList>("before");

    QTest::newRow("alone") << QStringList{};
    // Qt's own options and the logging switches are taken beside it.
    QTest::newRow("Qt's options") << QStringList{"-platform", "offscreen", "-style", "Fusion",
                                                 "-reverse"};
    QTest::newRow("logging switches") << QStringList{"-v", "--v=2"};
}

void TestStartup::configPathMovesOnlyTheSettings()
{
    QFETCH(QStringList, before);
    const QString config = m_dir->filePath("elsewhere/config");
    QProcess process;
    QVERIFY(m_dir->start(process, before + QStringList{"-config_path", config}, environment()));
    // Sign-in makes the configuration folder in use and then waits for the user.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(config).isDir(), hangMs);
    process.kill();
    process.waitForFinished(hangMs);

    QVERIFY(QFile::exists(defaultConfigFolder() + "/stdout.txt"));
    QVERIFY(QFile::exists(defaultConfigFolder() + "/stderr.txt"));
    QVERIFY(!QFile::exists(config + "/stdout.txt"));
    QVERIFY(!QFile::exists(config + "/stderr.txt"));
}

int TestStartup::dispatch(const QStringList &arguments)
{
    QList<QByteArray> bytes{"OrvaniVantuTransfer"};
    for (const QString &argument : arguments)
        bytes << argument.toUtf8();
    QVector<char *> argv;
    for (QByteArray &word : bytes)
        argv << word.data();
    argv << nullptr;
    return runStartCommand(bytes.size(), argv.data());
}

void TestStartup::windowRunWithOptionsKeepsThePrompt()
{
    const QString config = m_dir->filePath("options/config");
    const QString tempBefore = Globals::tempDocsFolder();
    startedWithArguments = false;

    ModalHandler handler(rejectDialog);
    QCOMPARE(dispatch({"-config_path", config}), 0);

    QCOMPARE(handler.handled, 1);
    QCOMPARE(Globals::configFolder(), config);
    QCOMPARE(Globals::tempDocsFolder(), tempBefore);
    // Only runs without a window hold the multi-factor prompt back.
    QVERIFY(!startedWithArguments);
}

// Without its folder the option would leave the default one in use unseen.
void TestStartup::windowRunGivenAnOptionWithoutValueOpensNothing()
{
    const QString config = m_dir->filePath("options/config");
    const QString configBefore = Globals::configFolder();
    ModalHandler handler(rejectDialog);
    QCOMPARE(dispatch({"-config_path", config, "-temp_docs_path"}), 1);
    QCOMPARE(handler.handled, 0);
    QCOMPARE(Globals::configFolder(), configBefore);
}

void TestStartup::windowRunSignsInAndSavesIntoTheGivenFolder()
{
    FakeService fake;
    QVERIFY(fake.start());
    const QString config = m_dir->filePath("window/config");
    const QString temp = m_dir->filePath("window/temp");
    QVERIFY(QDir().mkpath(config));
    useFakeService(config, fake.baseUrl());

    ModalHandler signIn(signInWith);
    // Once the main window shows, close it as the user would.
    QTimer closer;
    bool sawWindow = false;
    connect(&closer, &QTimer::timeout, [&sawWindow] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<MainWindow *>(widget) && widget->isVisible() &&
                !QApplication::activeModalWidget()) {
                sawWindow = true;
                widget->close();
            }
        }
    });
    closer.start(50);

    QCOMPARE(dispatch({"-config_path", config, "-temp_docs_path", temp}), 0);

    QVERIFY(sawWindow);
    QCOMPARE(Globals::configFolder(), config);
    QCOMPARE(Globals::tempDocsFolder(), temp);
    QSettings settings(config + "/TobrinTransfer.conf", QSettings::IniFormat);
    QVERIFY(settings.contains("logindialog/localViewHeader"));
    QVERIFY(settings.contains("logindialog/localPath"));
}

void TestStartup::synchRunHoldsThePromptBack()
{
    startedWithArguments = false;
    QVERIFY(redownloadEnabled());
    ModalHandler handler(rejectDialog);
    // No synch 4 is saved: a failure for the caller.
    QCOMPARE(dispatch({"id", "noredownload", "4"}), 1);
    QVERIFY(startedWithArguments);
    QVERIFY(!redownloadEnabled());
    QCOMPARE(handler.handled, 0);
    setRedownload(true);
}

OVT_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
