/*
 * Chooses between running saved synchs and opening the main window once the application object
 * exists, and gives the program start the window side's three entry points. A synch run gets the
 * sign-in dialog only when a QApplication runs on a platform that draws. A window run first
 * refuses unknown words, then sets the folder options and signs in before the main window shows.
 */
#include "Startup.h"

#include "MainWindow.h"
#include "MessageBoxPrompts.h"
#include "SignIn.h"
#include "StartCommand.h"
#include "StartOptions.h"
#include "base/Globals.h"
#include "rest/SessionOwner.h"

#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QMetaType>
#include <QVector>

namespace {

// Windows can be shown to someone: a GUI application on a platform that draws.
bool windowsCanShow()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) &&
            !drawsNowhere(QGuiApplication::platformName());
}

// argc goes by reference because QApplication keeps it and strips its own options from the
// arguments.
QCoreApplication *makeWindowApplication(int &argc, char **argv)
{
    return new QApplication(argc, argv);
}

} // namespace

int runWindowApplication(int argc, char **argv)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)

    Rest *session = Utils::login();

    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QList<QString>>("QList<QString>");

    // With no session, any windows the sign-in left open are closed and the run ends as a normal
    // exit.
    if (!session) {
        QApplication::closeAllWindows();
        return 0;
    }

    SessionOwner::instance().adopt(session);
    MainWindow window;
    window.show();
    return QApplication::exec();
}

int runStartCommand(int argc, char **argv)
{
    // With only the program name there are no words to check, so the window starts at once.
    if (argc < 2)
        return runWindowApplication(argc, argv);

    const StartCommand command = StartCommand::parse(argumentsOf(argc, argv));
    if (command.isSynchRun()) {
        // The sign-in dialog only where someone can see it; a scheduler's run
        // without a display ends with an error line instead of waiting.
        if (windowsCanShow())
            SessionOwner::instance().setSignIn([] { return Utils::login(); });
        return runSynchCommand(command, argv[0]);
    }

    if (refuseWindowStart(argc, argv, -1))
        return 1;
    const StartOptions options = parseStartOptions(argc, argv);
    if (options.hasConfigPath())
        Globals::setConfigFolder(options.configPath);
    if (options.hasTempDocsPath())
        Globals::setTempDocsFolder(options.tempDocsPath);
    return runWindowApplication(argc, argv);
}

const WindowSide &windowSide()
{
    static const WindowSide side{&makeWindowApplication, &MessageBoxPrompts::installAll,
                                 &runStartCommand};
    return side;
}
