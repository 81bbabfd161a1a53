#include "ProgramStart.h"

#include "StartCommand.h"
#include "StartOptions.h"
#include "TerminalText.h"
#include "base/Globals.h"
#include "rest/LogText.h"
#include "synch/SynchLog.h"
#include "synch/SynchRecords.h"
#include "synch/SynchRuns.h"
#include "synch/SynchSession.h"
#include "synch/SynchSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <easylogging++.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log files can hold user and server names: keep them to the user.
void preparePrivateLogFile(const QString &path)
{
    const int fd = ::open(path.toUtf8().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

void preparePrivateLogFolder()
{
    const QString folder = Globals::defaultConfigFolder();
    QDir().mkpath(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A log file that reached this size is moved aside at the next start.
constexpr off_t logRollOverSize = 10 * 1024 * 1024;

// The window and command-line runs share the log files. Every writer appends,
// and the roll-over at start happens under this lock, so two starts never
// move a file twice (the second would replace the first one's older part).
class LogStartLock
{
public:
    LogStartLock()
        : fd(::open((Globals::defaultConfigFolder() + QStringLiteral("/logs.lock"))
                            .toUtf8()
                            .constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd >= 0)
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~LogStartLock()
    {
        if (fd >= 0)
            ::close(fd); // releases the lock
    }
    LogStartLock(const LogStartLock &) = delete;
    LogStartLock &operator=(const LogStartLock &) = delete;

private:
    int fd;
};

// Renames a full log to "<name>.1", replacing the older part. A process still
// writing to it goes on appending there, so nothing is lost or truncated.
void rollOverLogFile(const QString &path)
{
    const QByteArray name = path.toUtf8();
    struct stat status;
    if (::stat(name.constData(), &status) == 0 && status.st_size >= logRollOverSize)
        ::rename(name.constData(), (name + ".1").constData());
}

// Qt has somewhere to show windows: a platform chosen for it, or the display of
// a desktop session.
bool displayConfigured(const QStringList &arguments)
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
            !qEnvironmentVariableIsEmpty("DISPLAY") ||
            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
            arguments.contains(QLatin1String("-platform")) ||
            arguments.contains(QLatin1String("--platform"));
}

constexpr int noDisplayStatus = 1;

// A synchronisation run where no window can show (no display, or a platform
// that draws nowhere) starts without Qt's GUI: its platform plug-in and the
// font configuration it reads would only cost the run time. Qt's own options
// ("-platform", "-style", ...) are taken out by the GUI application only, so
// a run given any keeps it.
bool runsWithoutGui(const QStringList &arguments, bool synchRun, bool display)
{
    if (!synchRun)
        return false;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            return false;
    }
    if (!display)
        return true;
    const QString platform =
            qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    return drawsNowhere(platform);
}

// Straight to the descriptor, past the standard streams (which the logs take).
void writeAll(int fd, const QByteArray &text)
{
    for (qint64 done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

// Once the program runs, its output goes to the log files; this goes to the
// terminal that started it.
void tellNoDisplay(int fd, const char *program, const QByteArray &reason)
{
    const QByteArray name = QFileInfo(QString::fromLocal8Bit(program)).fileName().toLocal8Bit();
    const QByteArray text = name + ": " + reason +
            "\nRun it where a display is available, or run the saved synchronisations "
            "without a window:\n  " +
            name + " all [noredownload]\n  " + name + " id [noredownload] ID...\n";
    writeAll(fd, text);
}

// The terminal that started a synchronisation run, kept for the failures a
// scheduler's user must see there; -1 when there is none.
int synchRunTerminal = -1;

// One line whatever it names: a word typed, or a server's reason, with a
// control character in it could break the line or drive the terminal.
void tellTerminal(int fd, const char *program, const QString &message)
{
    if (fd < 0)
        return;
    const QByteArray text = QFileInfo(QString::fromLocal8Bit(program)).fileName().toLocal8Bit() +
            ": " + TerminalText::escaped(message).toLocal8Bit() + "\n";
    writeAll(fd, text);
}

// A failure met by every synch of a run (the sign-in) is told once.
void tellTerminalOnce(const char *program, const QString &message)
{
    static QString told;
    if (message == told)
        return;
    told = message;
    tellTerminal(synchRunTerminal, program, message);
}

// Qt ends the process with abort() when its platform can't start, e.g. on a
// display that can't be reached. While the application object is made, such a
// failure is told to the terminal and ends the process with a status instead.
int terminalForFailure = -1;
const char *programForFailure = nullptr;
QtMessageHandler qtMessageHandler = nullptr;

void platformFailure(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    qtMessageHandler(type, context, message); // the log files keep Qt's own words
    if (type != QtFatalMsg)
        return;
    if (terminalForFailure >= 0) {
        tellNoDisplay(terminalForFailure, programForFailure,
                      "no display can be used, so the program can't start (Qt's reason is in " +
                              Globals::stderrLogPath().toLocal8Bit() + ").");
    }
    el::Loggers::flushAll();
    std::fflush(nullptr);
    std::_Exit(noDisplayStatus);
}

constexpr char windowProgramName[] = "OrvaniVantuTransfer-window";

// The program with windows lies beside this one. It is found through the
// running file itself, never through PATH or the working folder.
QByteArray windowProgramPath()
{
    char self[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0)
        return QByteArray();
    // A path that filled the buffer may be cut: no program is looked for there.
    if (n == ssize_t(sizeof self)) {
        errno = ENAMETOOLONG;
        return QByteArray();
    }
    const QByteArray path(self, int(n));
    return path.left(path.lastIndexOf('/') + 1) + windowProgramName;
}

// Everything that may show a window runs in the program that links Qt's
// widgets; this one starts only what a run without a window needs. The
// process stays the same (its id, arguments, environment and terminal).
int startWindowProgram(char **argv)
{
    const QByteArray path = windowProgramPath();
    if (!path.isEmpty())
        ::execv(path.constData(), argv);
    const int error = errno;
    tellTerminal(STDERR_FILENO, argv[0],
                 QStringLiteral("the window program \"") + QString::fromLocal8Bit(path) +
                         QStringLiteral("\" can't be started: ") +
                         QString::fromLocal8Bit(std::strerror(error)));
    return noDisplayStatus;
}

} // namespace

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    return arguments;
}

bool drawsNowhere(const QString &platform)
{
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void setUpLogging(int argc, char **argv)
{
    preparePrivateLogFolder();
    const LogStartLock lock;
    rollOverLogFile(Globals::stdoutLogPath());
    rollOverLogFile(Globals::stderrLogPath());
    preparePrivateLogFile(Globals::stdoutLogPath());
    preparePrivateLogFile(Globals::stderrLogPath());

    el::Configurations conf;
    conf.setToDefault();
    conf.set(el::Level::Global, el::ConfigurationType::Filename,
             Globals::stdoutLogPath().toUtf8().toStdString());
    conf.set(el::Level::Error, el::ConfigurationType::Filename,
             Globals::stderrLogPath().toUtf8().toStdString());
    // Standard output is reopened onto "stdout.txt" below: a line the logger
    // writes there as well as to its file would be in it twice. Only ERROR
    // lines, whose file is "stderr.txt", reach "stdout.txt" that way.
    conf.set(el::Level::Global, el::ConfigurationType::ToStandardOutput, "false");
    conf.set(el::Level::Error, el::ConfigurationType::ToStandardOutput, "true");
    // Each line reaches the file in one write, so lines of other writers
    // (standard output, another process) fall between lines, never inside one.
    el::Loggers::addFlag(el::LoggingFlag::ImmediateFlush);
    el::Loggers::reconfigureLogger("default", conf);
    LogText::installEscapingLogBuilder();

    START_EASYLOGGINGPP(argc, argv);

    // The logger appends to the same files; the streams must append too, or
    // each would write at its own offset over the other's lines. Nothing is
    // emptied: another run may be writing to these files right now.
    FILE *out = std::freopen(Globals::stdoutLogPath().toUtf8().constData(), "a", stdout);
    FILE *err = std::freopen(Globals::stderrLogPath().toUtf8().constData(), "a", stderr);
    // Whole lines per write, also for a line written in pieces. The C
    // library picks a small buffer when given none.
    static char outBuffer[64 * 1024];
    static char errBuffer[64 * 1024];
    if (out)
        std::setvbuf(stdout, outBuffer, _IOLBF, sizeof outBuffer);
    if (err)
        std::setvbuf(stderr, errBuffer, _IOLBF, sizeof errBuffer);
}

namespace {

// A start that runs no synch at all: told in both logs and on the terminal.
int refuseStart(const char *program, const QString &text)
{
    LOG(ERROR) << text.toStdString();
    appendSynchLogLine(text, true);
    tellTerminal(synchRunTerminal, program, text);
    return 1;
}

// Why a command that "all" or "id" doesn't take runs nothing. An option
// meant for the window ("-config_path") or a word mistyped would be ignored
// (the synchs of another folder run, or re-download left on), and "id"
// without a number would run nothing: the scheduler would never learn it.
QString refusalText(const StartCommand &command)
{
    const QString noRun = QStringLiteral(", no synch was run");
    if (!command.refusedOption.isEmpty())
        return QStringLiteral("The option ") + TerminalText::quotedWord(command.refusedOption) +
                QStringLiteral(" is not taken by \"all\" or \"id\"") + noRun;
    if (!command.extraWords.isEmpty())
        return QStringLiteral("The word ") + TerminalText::quotedWord(command.extraWords.first()) +
                QStringLiteral(" is not taken by \"all\"") + noRun;
    return QStringLiteral("\"id\" was given no synch number") + noRun;
}

// An id word that is no number names no synch: told as it was typed, never
// run as some other number.
bool runSynchWord(const QString &word)
{
    int id = 0;
    if (StartCommand::synchNumber(word, &id))
        return runSynchById(id);
    const QString text = TerminalText::quotedWord(word) +
            QStringLiteral(" is not a synch number, no synch was run for it");
    LOG(ERROR) << text.toStdString();
    appendSynchLogLine(text, true);
    return false;
}

} // namespace

bool refuseWindowStart(int argc, char **argv, int terminal)
{
    const StartOptions options = parseStartOptions(argc, argv);
    if (!options.isRefused())
        return false;
    const QString text = options.refusalText();
    LOG(ERROR) << text.toStdString();
    tellTerminal(terminal, argv[0], text);
    return true;
}

int runSynchCommand(const StartCommand &command, const char *program)
{
    if (command.isRefused())
        return refuseStart(program, refusalText(command));
    // Ctrl-C or a scheduler's stop ends the runs cleanly, with a log line
    // and status 1, instead of leaving a step half done.
    catchSynchSignals();
    // Only runs without a window hold the multi-factor prompt back.
    startedWithArguments = true;
    if (!command.redownload)
        setRedownload(false);
    // A run that can't sign in says why where it was started, as well as in
    // the logs.
    setSignInFailureReport([program](const QString &text) { tellTerminalOnce(program, text); });
    // A settings file that can't be read would look like one without synchs.
    QString problem;
    if (!synchRecordsReadable(&problem)) {
        return refuseStart(program,
                           QStringLiteral("The settings file \"") +
                                   QDir::toNativeSeparators(Globals::settingsFilePath()) +
                                   QStringLiteral("\" ") + problem +
                                   QStringLiteral(", no synch was run"));
    }
    bool ok = true;
    if (command.mode == StartCommand::AllSynchs) {
        ok = runAllSynchs();
    } else {
        for (const QString &word : command.ids)
            ok = runSynchWord(word) && ok;
    }
    // A scheduler must see failures: 0 when every requested synch ran
    // without error, 1 otherwise.
    return ok ? 0 : 1;
}

namespace {

// A deep synched folder, many transfers and the log files each hold a
// descriptor: the soft limit (often 1,024) is raised to what the system
// allows this process.
void raiseDescriptorLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int runProgram(int argc, char **argv, const WindowSide *window)
{
    raiseDescriptorLimit();
    const QStringList arguments = argumentsOf(argc, argv);
    const StartCommand command = StartCommand::parse(arguments);
    const bool synchRun = command.isSynchRun();
    const bool display = displayConfigured(arguments);
    if (!synchRun && !display) {
        tellNoDisplay(STDERR_FILENO, argv[0], "no display is available, so the window can't open.");
        return noDisplayStatus;
    }
    const bool windowless = runsWithoutGui(arguments, synchRun, display);
    if (!windowless && !window)
        return startWindowProgram(argv);

    terminalForFailure = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    programForFailure = argv[0];
    setUpLogging(argc, argv);

    // A synchronisation run may be started by a scheduler on a machine
    // without a display; Qt still needs a platform to start on.
    if (synchRun && !display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qtMessageHandler = qInstallMessageHandler(platformFailure);
    const std::unique_ptr<QCoreApplication> app(windowless ? new QCoreApplication(argc, argv)
                                                           : window->makeApplication(argc, argv));
    qInstallMessageHandler(qtMessageHandler);
    // A synchronisation run keeps the terminal for its own failures; a
    // window's words are checked once Qt took its own out of them.
    bool refusedWindow = false;
    if (synchRun)
        synchRunTerminal = terminalForFailure;
    else
        refusedWindow = refuseWindowStart(argc, argv, terminalForFailure);
    if (!synchRun && terminalForFailure >= 0)
        ::close(terminalForFailure);
    terminalForFailure = -1;
    if (refusedWindow)
        return 1;

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // Without a GUI no box can show: one asked for is logged and answered
    // with its default.
    if (windowless)
        return runSynchCommand(command, argv[0]);
    window->installPrompts();
    return window->runStartCommand(argc, argv);
}
