/*
 * The program runs as a child process inside this temporary folder, with an environment that
 * points its home and XDG folders at subfolders. create() must succeed before a run, because
 * environment() only names those folders. start() and runToEnd() each wait at most hangMs.
 * runToEnd() gives each way a run can fail its own code: -1000 when the program did not start,
 * -1001 when it hung, -1002 when it crashed.
 */
#include "ProgramHome.h"
#include "Waits.h"

#include <QDir>
#include <QFile>

bool ProgramHome::create(const QStringList &more)
{
    if (!isValid())
        return false;
    // With more = {"logs"}, for example, six subfolders are made; mkpath also succeeds on folders
    // that already exist.
    for (const QString &sub : QStringList{"home", "data", "config", "cache", "runtime"} + more) {
        if (!QDir(path()).mkpath(sub))
            return false;
    }
    // The runtime folder is made owner-only, as XDG requires of a runtime directory.
    return QFile::setPermissions(filePath("runtime"),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner);
}

QProcessEnvironment ProgramHome::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", filePath("home"));
    env.insert("XDG_DATA_HOME", filePath("data"));
    env.insert("XDG_CONFIG_HOME", filePath("config"));
    env.insert("XDG_CACHE_HOME", filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", filePath("runtime"));
    // The offscreen platform lets GUI code run with no display attached.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

QProcessEnvironment ProgramHome::environmentWithoutDisplay() const
{
    QProcessEnvironment env = environment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

bool ProgramHome::start(QProcess &process, const QStringList &arguments,
                        const QProcessEnvironment &env) const
{
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(path());
    process.start(m_program, arguments);
    return process.waitForStarted(hangMs);
}

int ProgramHome::runToEnd(const QStringList &arguments, const QProcessEnvironment &env,
                          QByteArray *errorOutput) const
{
    QProcess process;
    if (!start(process, arguments, env))
        return -1000;
    // After the kill, waitForFinished() uses its default 30 s so that the process is reaped before
    // returning.
    if (!process.waitForFinished(hangMs)) {
        process.kill();
        process.waitForFinished();
        return -1001;
    }
    if (errorOutput)
        *errorOutput = process.readAllStandardError();
    // A crash returns -1002 even after standard error was read, since the exit code means nothing
    // then.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1002;
    return process.exitCode();
}
