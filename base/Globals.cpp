/*
 * Holds the program's constants and works out its folder locations once, in one shared record that
 * every folder getter reads. Only the configuration and temporary-documents folders can be
 * redirected later; the other paths stay as first computed. Settings go through openSettings(),
 * which makes the configuration folder and narrows an existing file before QSettings opens it.
 * After writing, makeSettingsPrivate() syncs the file and narrows it again. The last two functions
 * each open their own QSettings to read one key, falling back to a built-in value.
 */
#include "Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <easylogging++.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool startedWithArguments = false;

namespace Globals {

const QString version = QStringLiteral("1.9.19");
const QString settingsFileName = QStringLiteral("TobrinTransfer.conf");

const QString loginGroup = QStringLiteral("logindialog");
const QString updateGroup = QStringLiteral("update");

const QString keyServer = QStringLiteral("server");
const QString keyLogin = QStringLiteral("login");
const QString keyPassword = QStringLiteral("passwd");
const QString keyProxyServer = QStringLiteral("proxyServer");
const QString keyProxyPort = QStringLiteral("proxyPort");
const QString keyProxyUsername = QStringLiteral("proxyUsername");
const QString keyProxyPassword = QStringLiteral("proxyPassword");
const QString keyClientId = QStringLiteral("clientId");
const QString keyScope = QStringLiteral("scope");
const QString keyTokenUrl = QStringLiteral("tokenURL");
const QString keyToken = QStringLiteral("token");
const QString keyRefreshToken = QStringLiteral("refreshToken");
const QString keyTokenExpire = QStringLiteral("tokenExpire");
const QString keyRefreshExpire = QStringLiteral("refreshExpire");
const QString keyLocalPath = QStringLiteral("localPath");
const QString keyKerrelPath = QStringLiteral("kerrelPath");
const QString keyLocalViewHeader = QStringLiteral("localViewHeader");
const QString keyRemoteViewHeader = QStringLiteral("remoteViewHeader");
const QString keyUploadDialogHeader = QStringLiteral("uploadDialogHeader");
const QString keyDownloadDialogHeader = QStringLiteral("downloadDialogHeader");
const QString keyObfuscationKey = QStringLiteral("obfuscationKey");
const QString keyCaFile = QStringLiteral("caFile");
const QString keyStallSeconds = QStringLiteral("transferStallSeconds");
const QString keyAnswerWaitSeconds = QStringLiteral("answerWaitSeconds");

const QString keyUpdateVersion = QStringLiteral("version");
const QString keyUpdateLastCheck = QStringLiteral("lastcheck");
const QString keyVersionUrl = QStringLiteral("versionUrl");

const QString defaultClientId = QStringLiteral("OrvaniVantu-VezevovoRuzu");
const QString defaultScope = QStringLiteral("openid profile email");
const QString defaultServer = QStringLiteral("orvanivantu.example");
const QString helpPageUrl = QStringLiteral("https://help.orvanivantu.example/");
const QString downloadPageUrl =
        QStringLiteral("https://www.orvanivantu.example/software/vezevovoruzu/");
const QString defaultVersionUrl = QStringLiteral(
        "https://static.orvanivantu.example/software/vezevovoruzu/Zalt/versions.json");

const QString configPathOption = QStringLiteral("-config_path");
const QString tempDocsPathOption = QStringLiteral("-temp_docs_path");

const QString decryptionKeyPromptAll =
        QStringLiteral("Some files are encrypted. Please enter the decryption key to continue.");
const QString decryptionKeyPromptFile =
        QStringLiteral("%1 is encrypted. Please enter the decryption key to continue.");

const quint64 defaultObfuscationKey = Q_UINT64_C(0x3a7c52e19b04d6f8);

namespace {

// One location record: the default fields keep the computed paths, while config and tempDocs start
// equal to them and may be replaced by the setters.
struct Folders
{
    QString defaultConfig;
    QString config;
    QString documents;
    QString defaultTempDocs;
    QString tempDocs;
    QString encrypted;
    QString genericData;
    QString metadataLog;
};

// All paths derive from three standard locations. The encrypted folder and the metadata log hang
// off the default folders, so a later setConfigFolder() or setTempDocsFolder() does not move them.
Folders computeFolders()
{
    Folders f;
    f.defaultConfig = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
            "/Tobrin/TobrinTransfer");
    f.config = f.defaultConfig;
    f.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    f.defaultTempDocs = f.documents + "/TobrinTransfer Temp Files";
    f.tempDocs = f.defaultTempDocs;
    f.encrypted = f.defaultTempDocs + "/encrypted";
    f.genericData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    f.metadataLog = f.defaultConfig + "/metadata_log.txt";
    return f;
}

// A function-local static, so the record is built on first use, whichever comes first: a static
// initialiser or a call. Every getter and setter shares this one instance.
Folders &folders()
{
    static Folders f = computeFolders();
    return f;
}

// Take the locations during static initialisation, before any application
// object names itself.
[[maybe_unused]] const bool foldersReady = (folders(), true);

// Owner read, write and enter only, the same as mode 0700; files get 0600 below.
constexpr QFileDevice::Permissions ownerOnlyFolder =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Compares as QDir, so two spellings of one folder, such as with and without a trailing slash,
// still match.
bool isDefaultConfigFolder(const QString &path)
{
    return QDir(path) == QDir(folders().defaultConfig);
}

} // namespace

QString configFolder()
{
    return folders().config;
}

QString defaultConfigFolder()
{
    return folders().defaultConfig;
}

void setConfigFolder(const QString &path)
{
    folders().config = path;
}

QString documentsFolder()
{
    return folders().documents;
}

QString tempDocsFolder()
{
    return folders().tempDocs;
}

QString defaultTempDocsFolder()
{
    return folders().defaultTempDocs;
}

void setTempDocsFolder(const QString &path)
{
    folders().tempDocs = path;
}

QString encryptedFolder()
{
    return folders().encrypted;
}

QString genericDataFolder()
{
    return folders().genericData;
}

QString metadataLogPath()
{
    return folders().metadataLog;
}

// Always under the default configuration folder, whatever setConfigFolder() chose.
QString stdoutLogPath()
{
    return folders().defaultConfig + "/stdout.txt";
}

QString stderrLogPath()
{
    return folders().defaultConfig + "/stderr.txt";
}

// Follows configFolder(), so it moves with setConfigFolder().
QString settingsFilePath()
{
    return configFolder() + "/" + settingsFileName;
}

bool makeConfigFolder()
{
    const QString path = configFolder();
    const bool existed = QFileInfo(path).isDir();
    // mkpath also makes missing parents; on failure nothing is narrowed.
    if (!existed && !QDir().mkpath(path))
        return false;
    // A folder given on the command line may be shared, so only a folder we
    // made, or our own default one, is narrowed.
    if (!existed || isDefaultConfigFolder(path))
        QFile::setPermissions(path, ownerOnlyFolder);
    // True once the folder exists, even if the permission change did not take.
    return true;
}

bool makePrivateFile(const QString &path)
{
    // Without O_TRUNC an existing file keeps its contents; a new one is created empty with mode
    // 0600, which the umask can only narrow further. O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // A file already private is left untouched: a mode change, even to the
    // same mode, is a change a watcher of the file hears (the synchs overview
    // would hear its own reads).
    struct stat info;
    // Masking with 07777 includes the setuid, setgid and sticky bits, so only a file of exactly
    // 0600 counts as private and is spared the fchmod.
    const bool isPrivate = ::fstat(fd, &info) == 0 && (info.st_mode & 07777) == (S_IRUSR | S_IWUSR);
    // If fstat fails, the file is not taken as private and the fchmod is still tried; the result
    // is false only when that fchmod fails.
    const bool narrowed = isPrivate || ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return narrowed;
}

std::unique_ptr<QSettings> openSettings()
{
    makeConfigFolder();
    // The settings are saved through a new file renamed into place, which
    // takes the old file's permissions: an existing file is narrowed before
    // anything is written to it. (A missing one is not made here: a run that
    // writes nothing leaves no file.)
    const QString path = settingsFilePath();
    if (QFileInfo::exists(path))
        makePrivateFile(path);
    // The caller owns the returned settings; nothing is read or written until it uses them.
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void makeSettingsPrivate(QSettings &settings)
{
    // Created or narrowed before the secrets reach it.
    makePrivateFile(settings.fileName());
    // Writes the pending values into the file made private just above.
    settings.sync();
    const QFileInfo file(settings.fileName());
    // The save may put a new file in place of the old one, so the file is narrowed again after the
    // sync.
    if (file.exists())
        QFile::setPermissions(file.filePath(), ownerOnlyFile);
    // The folder is narrowed only when it is the default one, the same rule makeConfigFolder()
    // keeps for folders given on the command line.
    if (isDefaultConfigFolder(file.path()))
        QFile::setPermissions(file.path(), ownerOnlyFolder);
}

// Reads the given file, not necessarily the current settings file. An empty or all-whitespace
// value gives the built-in key.
quint64 obfuscationKey(const QString &settingsFile)
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.beginGroup(loginGroup);
    const QString text = settings.value(keyObfuscationKey).toString().trimmed();
    settings.endGroup();
    if (text.isEmpty())
        return defaultObfuscationKey;
    bool ok = false;
    // Base 0 lets the prefix decide: "0x1F" reads as 31, "017" as octal 15, and "31" as decimal
    // 31. Trailing text or a minus sign sets ok to false.
    const quint64 key = text.toULongLong(&ok, 0);
    if (!ok) {
        // The value itself is a secret and stays out of the log.
        LOG(WARNING)
                << "The obfuscation key in the settings is not a number; using the built-in key.";
        return defaultObfuscationKey;
    }
    return key;
}

QString versionFileUrl()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(updateGroup);
    const QString url = settings.value(keyVersionUrl).toString().trimmed();
    settings.endGroup();
    // A blank or whitespace-only setting gives the built-in address.
    return url.isEmpty() ? defaultVersionUrl : url;
}

} // namespace Globals
