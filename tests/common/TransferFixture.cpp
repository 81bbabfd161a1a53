/*
 * Builds the world that transfer tests run in. start() makes temporary local and configuration
 * folders and starts the fake service. session() and tokenSession() build the Rest session that
 * rest owns. makeProgramHome() moves the configuration folder into a program home. localTree() and
 * remoteTree() turn the disk and the fake's "world" record into path-to-bytes maps, so the two
 * sides can be compared.
 */
#include "TransferFixture.h"

#include "base/CredentialObfuscator.h"
#include "base/Globals.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <QSettings>

#include <exception>

TransferFixture::TransferFixture() = default;

TransferFixture::~TransferFixture()
{
    // The session logs off while the service still runs.
    rest.reset();
}

bool TransferFixture::start()
{
    // Each start() makes both folders anew; the replaced QTemporaryDir objects delete an earlier
    // call's folders with their contents.
    local = std::make_unique<QTemporaryDir>();
    config = std::make_unique<QTemporaryDir>();
    // The path helpers dereference local, so they need start() to have run first.
    if (!local->isValid() || !config->isValid() || !fake.start())
        return false;
    configFolder = config->path();
    // This points the program's settings at the temporary folder for the whole process;
    // makeProgramHome() moves it again.
    Globals::setConfigFolder(configFolder);
    // Per the header, remoteTree() and remoteWorld() then count only what comes after this reset.
    fake.reset();
    return true;
}

Rest *TransferFixture::session()
{
    // The session is made once and reused until endSession() or tokenSession() drops it. A logon
    // that throws leaves rest empty, so the next call tries again.
    if (!rest) {
        try {
            rest = std::make_unique<Rest>(fake.baseUrl(), QStringLiteral("ovt-user"),
                                          QStringLiteral("ovt-pass"), QString(), QString(),
                                          QString(), QString());
        } catch (const std::exception &) {
            return nullptr;
        }
    }
    return rest.get();
}

std::shared_ptr<Rest> TransferFixture::held()
{
    // This goes through session(), so taking a hold also opens the session when none is open.
    return SessionOwner::instance().hold(session());
}

Rest *TransferFixture::tokenSession(const QString &accessToken)
{
    // The earlier session is dropped first, so it is gone even when the new logon throws and null
    // is returned.
    rest.reset();
    // The token is registered with the fake before the session is built on it.
    fake.issueTokens(accessToken);
    try {
        rest = std::make_unique<Rest>(
                fake.baseUrl(), accessToken, fake.baseUrl() + QStringLiteral("oidc/token"),
                QStringLiteral("cid"), QString(), 0, QString(), QString(), QString(), QString());
    } catch (const std::exception &) {
        return nullptr;
    }
    return rest.get();
}

void TransferFixture::endSession()
{
    rest.reset();
}

QString TransferFixture::localPath(const QString &relative) const
{
    // An empty relative path names the root itself.
    return relative.isEmpty() ? local->path() : local->filePath(relative);
}

QString TransferFixture::configPath(const QString &relative) const
{
    return relative.isEmpty() ? configFolder : QDir(configFolder).filePath(relative);
}

QString TransferFixture::lastDone(int n) const
{
    // This is the same INI file that storeSignIn() writes, so after makeProgramHome() it holds the
    // child program's settings.
    QSettings settings(configPath(QStringLiteral("TobrinTransfer.conf")), QSettings::IniFormat);
    // For n = 2 the key is synch2/lastDone; a missing key gives an empty string.
    return settings.value(QStringLiteral("synch%1/lastDone").arg(n)).toString();
}

bool TransferFixture::clearLocal()
{
    // The folder is made again after removal, so localPath() still names an existing folder for
    // later writes.
    return QDir(localPath()).removeRecursively() && QDir().mkpath(localPath());
}

bool TransferFixture::makeProgramHome(const QString &program, const QStringList &folders)
{
    home = std::make_unique<ProgramHome>(program);
    // Where the program's own folder lookup lands with XDG_DATA_HOME in
    // the home.
    const QString programConfig = home->filePath(QStringLiteral("data/Tobrin/TobrinTransfer"));
    if (!home->create(folders) || !QDir().mkpath(programConfig))
        return false;
    // The configuration moves only on success; on failure configFolder still names the previous
    // folder.
    configFolder = programConfig;
    Globals::setConfigFolder(configFolder);
    return true;
}

bool TransferFixture::storeSignIn()
{
    const QString file = configPath(QStringLiteral("TobrinTransfer.conf"));
    QSettings settings(file, QSettings::IniFormat);
    CredentialObfuscator obfuscator(Globals::obfuscationKey(file));
    settings.setValue(QStringLiteral("logindialog/server"), fake.baseUrl());
    settings.setValue(QStringLiteral("logindialog/login"), QStringLiteral("ovt-user"));
    settings.setValue(QStringLiteral("logindialog/passwd"),
                      obfuscator.obfuscate(QStringLiteral("ovt-pass")));
    // sync() writes now, so status() reports a write failure here.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool TransferFixture::writeLocal(const QString &relative, const QByteArray &bytes)
{
    const QString path = localPath(relative);
    // Parent folders are made first, so a nested path like A/b/c.txt works in an empty folder.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile replaces the target only on commit(), so a failed write leaves no partial file.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QMap<QString, QByteArray> TransferFixture::localTree(const QString &relative) const
{
    QMap<QString, QByteArray> tree;
    const QDir root(localPath(relative));
    QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = root.relativeFilePath(path);
        // A folder A holding a.txt gives the keys A/ and A/a.txt.
        if (it.fileInfo().isDir()) {
            tree.insert(name + QLatin1Char('/'), QByteArray());
        } else {
            QFile file(path);
            // An unreadable file is still listed, with empty bytes.
            tree.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
    }
    return tree;
}

QJsonObject TransferFixture::remoteWorld()
{
    return fake.control(QStringLiteral("world"));
}

QMap<QString, QByteArray> TransferFixture::remoteTree(int folderId)
{
    const QJsonObject world = remoteWorld();
    // Path of each created folder below folderId; "" for folderId itself.
    QMap<int, QString> paths{{folderId, QString()}};
    const QJsonArray folders = world.value(QStringLiteral("folders")).toArray();
    // Parents are created before their children, but don't rely on it.
    for (bool grew = true; grew;) {
        grew = false;
        for (const QJsonValue &value : folders) {
            const QJsonObject folder = value.toObject();
            const int id = folder.value(QStringLiteral("ID")).toInt();
            const int parent = folder.value(QStringLiteral("ParentID")).toInt();
            if (paths.contains(id) || !paths.contains(parent))
                continue;
            // A folder with ParentID folderId and Name A gets A/, and its child B gets A/B/.
            paths.insert(id,
                         paths.value(parent) + folder.value(QStringLiteral("Name")).toString() +
                                 QLatin1Char('/'));
            grew = true;
        }
    }
    QMap<QString, QByteArray> tree;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        // The empty path of folderId itself is no tree entry.
        if (it.key() != folderId)
            tree.insert(it.value(), QByteArray());
    }
    for (const QJsonValue &value : world.value(QStringLiteral("documents")).toArray()) {
        const QJsonObject document = value.toObject();
        const int folder = document.value(QStringLiteral("FolderID")).toInt();
        // Documents outside folderId's subtree are ignored.
        if (!paths.contains(folder))
            continue;
        // The world record holds each document's bytes as base64; they are decoded here.
        tree.insert(paths.value(folder) + document.value(QStringLiteral("FileName")).toString(),
                    QByteArray::fromBase64(
                            document.value(QStringLiteral("base64")).toString().toLatin1()));
    }
    return tree;
}

bool TransferFixture::setRemoteFile(int id, const QByteArray &bytes)
{
    // An answer without ok set to true counts as refused.
    return fake
            .control(QStringLiteral("file"),
                     QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("base64"), QString::fromLatin1(bytes.toBase64())}})
            .value(QStringLiteral("ok"))
            .toBool();
}
