#include "TestHome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Globals {
// The program's own default configuration folder, where the test links the
// program's core. Weak: a test without the core checks the standard location
// that folder is made from instead.
QString defaultConfigFolder() __attribute__((weak));
} // namespace Globals

namespace {

// The temporary folder, the process that made it and the token it wrote in
// it: only that process uses and removes it (a test's own child processes
// inherit the variables). A folder that lacks the token was made by someone
// else, whatever the variables say.
constexpr char rootVariable[] = "OVT_TEST_HOME_ROOT";
constexpr char ownerVariable[] = "OVT_TEST_HOME_OWNER";
constexpr char tokenVariable[] = "OVT_TEST_HOME_TOKEN";
constexpr char rootPrefix[] = "ovt-test-home-";
constexpr char markName[] = ".ovt-test-home";

QString testRoot;
QByteArray testToken;
// The temporary folder the root was made in, as it was at the start: a test
// may point TMPDIR elsewhere for its own files.
QString testTemp;
bool testRootOwned = false;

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
bool isOwnTemporaryFolder(const QString &root,
                          const QString &temp = QFileInfo(QDir::tempPath()).absoluteFilePath())
{
    const QFileInfo info(root);
    return info.isDir() && !info.isSymLink() && info.fileName().startsWith(rootPrefix) &&
            info.absolutePath() == temp;
}

struct Mark
{
    QByteArray token;
    qint64 owner = 0;
};

// The mark restartInOwnHome() left in a folder: its token and the process
// that made it. Empty where there is none, or it is not a plain file of ours.
Mark readMark(const QString &root)
{
    struct stat status;
    const QByteArray path = QFile::encodeName(root + QLatin1Char('/') + QLatin1String(markName));
    if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || status.st_size > 256)
        return {};
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = file.readAll().split('\n');
    bool number = false;
    Mark mark;
    if (words.size() >= 2 && words[0].size() == 32) {
        mark.owner = words[1].toLongLong(&number);
        mark.token = number ? words[0] : QByteArray();
    }
    return mark.token.isEmpty() ? Mark() : mark;
}

bool writeMark(const QString &root, const QByteArray &token)
{
    QFile file(root + QLatin1Char('/') + QLatin1String(markName));
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
            file.write(token + '\n' + QByteArray::number(qint64(::getpid())) + '\n') > 0 &&
            file.flush();
}

QByteArray newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

bool ownsInheritedRoot()
{
    const QString root = qEnvironmentVariable(rootVariable);
    if (root.isEmpty() || qEnvironmentVariable(ownerVariable) != QString::number(::getpid()) ||
        !isOwnTemporaryFolder(root))
        return false;
    const Mark mark = readMark(root);
    return !mark.token.isEmpty() && mark.token == qgetenv(tokenVariable) &&
            mark.owner == ::getpid();
}

// Folders of tests ended by a signal: marked by this user's earlier test
// processes that are gone. A process still running keeps its own.
void removeLeftovers()
{
    const QDir temp(QDir::tempPath());
    const QStringList names = temp.entryList({QLatin1String(rootPrefix) + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString root = temp.filePath(name);
        const Mark mark = readMark(root);
        if (mark.token.isEmpty() || !isOwnTemporaryFolder(root) || mark.owner <= 0)
            continue;
        if (::kill(pid_t(mark.owner), 0) != 0 && errno == ESRCH)
            QDir(root).removeRecursively();
    }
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
    const QByteArray token = newToken();
    if (!writeMark(dir.path(), token) || !makeFolders(dir.path())) {
        fail(QStringLiteral("the test's home folders can't be made in ") + dir.path());
        return;
    }
    qputenv(rootVariable, QFile::encodeName(dir.path()));
    qputenv(ownerVariable, QByteArray::number(qint64(::getpid())));
    qputenv(tokenVariable, token);
    std::fflush(nullptr);
    // The new image removes the folder when it ends.
    dir.setAutoRemove(false);
    ::execv("/proc/self/exe", argv);
    const int error = errno;
    dir.setAutoRemove(true);
    fail(QStringLiteral("the test can't start again in its own home: ") +
         QString::fromLocal8Bit(std::strerror(error)));
}

// Removes this process's own root once: at the end of main, or at exit()
// for a run that never returns there (QTest's -functions exits at once).
void removeOwnRoot()
{
    if (!testRootOwned)
        return;
    testRootOwned = false;
    if (isOwnTemporaryFolder(testRoot, testTemp) && readMark(testRoot).token == testToken)
        QDir(testRoot).removeRecursively();
}

} // namespace

TestHome::TestHome(int, char **argv)
{
    if (!ownsInheritedRoot()) {
        removeLeftovers();
        restartInOwnHome(argv);
        return;
    }
    testRoot = qEnvironmentVariable(rootVariable);
    testToken = qgetenv(tokenVariable);
    const QString escaped = escapedFolders(testRoot);
    if (!escaped.isEmpty()) {
        // Nothing is removed: the folders are not what this process made.
        fail(escaped);
        return;
    }
    m_owner = true;
    m_ready = true;
    testTemp = QFileInfo(QDir::tempPath()).absoluteFilePath();
    testRootOwned = true;
    std::atexit(removeOwnRoot);
}

TestHome::~TestHome()
{
    if (m_owner)
        removeOwnRoot();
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
