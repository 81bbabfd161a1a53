#include "Startup.h"

#include "Globals.h"
#include "MainWindow.h"
#include "SignIn.h"
#include "StartCommand.h"
#include "StartOptions.h"
#include "synch/SynchRuns.h"
#include "synch/SynchSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QTextCodec>
#include <QVector>

#include <easylogging++.h>

#include <cstdio>
#include <fcntl.h>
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
    preparePrivateLogFile(Globals::stdoutLogPath());
    preparePrivateLogFile(Globals::stderrLogPath());
}

// A synchronisation run without a window may be started by a scheduler on a
// machine without a display; Qt still needs a platform to start on.
void useOffscreenPlatformForSynchRuns(int argc, char **argv)
{
    if (argc < 2 || qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ||
        qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    if (StartCommand::parse(arguments).isSynchRun())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

void setUpLogging(int argc, char **argv)
{
    preparePrivateLogFolder();

    el::Configurations conf;
    conf.setToDefault();
    conf.set(el::Level::Global, el::ConfigurationType::Filename,
             Globals::stdoutLogPath().toUtf8().toStdString());
    conf.set(el::Level::Error, el::ConfigurationType::Filename,
             Globals::stderrLogPath().toUtf8().toStdString());
    el::Loggers::reconfigureLogger("default", conf);

    START_EASYLOGGINGPP(argc, argv);

    // Mode "w" empties both files at every start.
    FILE *out = std::freopen(Globals::stdoutLogPath().toUtf8().constData(), "w", stdout);
    FILE *err = std::freopen(Globals::stderrLogPath().toUtf8().constData(), "w", stderr);
    Q_UNUSED(out)
    Q_UNUSED(err)
}

int runWindowApplication(int argc, char **argv)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)

    Rest *session = Utils::login();

    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QList<QString>>("QList<QString>");

    if (!session) {
        QApplication::closeAllWindows();
        return 0;
    }

    MainWindow window(session, nullptr);
    window.show();
    return QApplication::exec();
}

int runStartCommand(int argc, char **argv)
{
    if (argc < 2)
        return runWindowApplication(argc, argv);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);

    const StartCommand command = StartCommand::parse(arguments);
    if (command.isSynchRun()) {
        // Only runs without a window hold the multi-factor prompt back.
        startedWithArguments = true;
        if (!command.redownload)
            setRedownload(false);
        // The sign-in dialog only where someone can see it; a scheduler's run
        // without a display ends with an error line instead of waiting.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            setInteractiveSignIn([] { return Utils::login(); });
        bool ok = true;
        if (command.mode == StartCommand::AllSynchs) {
            ok = runAllSynchs();
        } else {
            for (int id : command.ids)
                ok = runSynchById(id) && ok;
        }
        // A scheduler must see failures: 0 when every requested synch ran
        // without error, 1 otherwise.
        return ok ? 0 : 1;
    }

    const StartOptions options = parseStartOptions(argc, argv);
    if (options.hasConfigPath())
        Globals::setConfigFolder(options.configPath);
    if (options.hasTempDocsPath())
        Globals::setTempDocsFolder(options.tempDocsPath);
    return runWindowApplication(argc, argv);
}

int runProgram(int argc, char **argv)
{
    setUpLogging(argc, argv);

    useOffscreenPlatformForSynchRuns(argc, argv);
    QApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    return runStartCommand(argc, argv);
}
