#include "TestHome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace Globals {
// The program's own default configuration folder, where the test links the
// program's core. Weak: a test without the core checks the standard location
// that folder is made from instead.
QString defaultConfigFolder() __attribute__((weak));
} // namespace Globals

namespace {

// The temporary folder, and the process that made it: only that one uses and
// removes it (a test's own child processes inherit the variables).
constexpr char rootVariable[] = "OVT_TEST_HOME_ROOT";
constexpr char ownerVariable[] = "OVT_TEST_HOME_OWNER";
constexpr char rootPrefix[] = "ovt-test-home-";

QString testRoot;

// Where the program keeps its settings and logs unless told otherwise.
QString programConfigFolder()
{
    if (&Globals::defaultConfigFolder)
        return Globals::defaultConfigFolder();
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
            QStringLiteral("/Tobrin/TobrinTransfer");
}

bool inside(const QString &path, const QString &root)
{
    return !path.isEmpty() &&
            QDir::cleanPath(path).startsWith(QDir::cleanPath(root) + QLatin1Char('/'));
}

void fail(const QString &text)
{
    std::fprintf(stderr, "FAIL!  : %s\n", text.toLocal8Bit().constData());
}

// A folder restartInOwnHome() made: a temporary folder of its name, directly
// in the temporary folder. Only such a folder is ever removed, whatever the
// variables say.
bool isOwnTemporaryFolder(const QString &root)
{
    const QFileInfo info(root);
    return info.isDir() && !info.isSymLink() && info.fileName().startsWith(rootPrefix) &&
            info.absolutePath() == QFileInfo(QDir::tempPath()).absoluteFilePath();
}

bool ownsInheritedRoot()
{
    return qEnvironmentVariableIsSet(rootVariable) &&
            qEnvironmentVariable(ownerVariable) == QString::number(::getpid()) &&
            isOwnTemporaryFolder(qEnvironmentVariable(rootVariable));
}

// The folders the standard locations resolve to, inside root; the runtime
// folder private as the system makes it.
bool makeFolders(const QString &root)
{
    const QDir dir(root);
    const struct
    {
        const char *variable;
        const char *folder;
    } folders[] = {{"HOME", "home"},
                   {"XDG_DATA_HOME", "data"},
                   {"XDG_CONFIG_HOME", "config"},
                   {"XDG_CACHE_HOME", "cache"},
                   {"XDG_STATE_HOME", "state"},
                   {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto &folder : folders) {
        if (!dir.mkpath(QLatin1String(folder.folder)))
            return false;
        qputenv(folder.variable, QFile::encodeName(dir.filePath(QLatin1String(folder.folder))));
    }
    return QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner);
}

// Makes the folder and starts this program again in it; returns only when
// that failed.
void restartInOwnHome(char **argv)
{
    QTemporaryDir dir(QDir::tempPath() + QLatin1Char('/') + QLatin1String(rootPrefix) +
                      QStringLiteral("XXXXXX"));
    if (!dir.isValid()) {
        fail(QStringLiteral("no temporary folder for the test's home: ") + dir.errorString());
        return;
    }
    if (!makeFolders(dir.path())) {
        fail(QStringLiteral("the test's home folders can't be made in ") + dir.path());
        return;
    }
    qputenv(rootVariable, QFile::encodeName(dir.path()));
    qputenv(ownerVariable, QByteArray::number(qint64(::getpid())));
    std::fflush(nullptr);
    // The new image removes the folder when it ends.
    dir.setAutoRemove(false);
    ::execv("/proc/self/exe", argv);
    const int error = errno;
    dir.setAutoRemove(true);
    fail(QStringLiteral("the test can't start again in its own home: ") +
         QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

TestHome::TestHome(int, char **argv)
{
    if (!ownsInheritedRoot()) {
        restartInOwnHome(argv);
        return;
    }
    testRoot = qEnvironmentVariable(rootVariable);
    const QString escaped = escapedFolders(testRoot);
    if (!escaped.isEmpty()) {
        // Nothing is removed: the folders are not what this process made.
        fail(escaped);
        return;
    }
    m_owner = true;
    m_ready = true;
}

TestHome::~TestHome()
{
    if (m_owner && isOwnTemporaryFolder(testRoot))
        QDir(testRoot).removeRecursively();
}

QString TestHome::root()
{
    return testRoot;
}

QString TestHome::escapedFolders(const QString &root)
{
    const QString folders[][2] = {
            {QStringLiteral("default configuration folder"), programConfigFolder()},
            {QStringLiteral("home folder"), QDir::homePath()},
            {QStringLiteral("documents folder"),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}};
    for (const auto &folder : folders) {
        if (!inside(folder[1], root))
            return QStringLiteral("the test's ") + folder[0] + QStringLiteral(" \"") + folder[1] +
                    QStringLiteral("\" is not inside its temporary folder \"") + root +
                    QStringLiteral("\"; it would touch the real one");
    }
    return QString();
}
