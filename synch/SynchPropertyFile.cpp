#include "synch/SynchPropertyFile.h"

#include "base/Utils.h"
#include "synch/HiddenFile.h"
#include "synch/SynchLog.h"
#include "synch/SynchRuns.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <easylogging++.h>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {

const QString keyDocument = QStringLiteral("document");
const QString keyRevision = QStringLiteral("revision");
const QString keyDescription = QStringLiteral("description");
const QString keyStatus = QStringLiteral("status");
const QString keyHash = QStringLiteral("hash");
const QString keyName = QStringLiteral("name");
const QChar quote = QLatin1Char('"');

QString quoted(const QString &text)
{
    return quote + text + quote;
}

int intValue(const QSettings &settings, const QString &key)
{
    return settings.value(key).toString().toInt();
}

// The raw SHA-1 digest, empty when the file can't be read.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1)
        return QByteArray();
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), size_t(n));
    }
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char *>(digest.data()), &size);
    digest.resize(int(size));
    return digest;
}

// How older versions stored a digest: its bytes up to the first zero byte
// read as UTF-8.
QString legacyText(const QByteArray &digest)
{
    const int end = digest.indexOf('\0');
    return QString::fromUtf8(end < 0 ? digest : digest.left(end));
}

// A plain file name: no separator, not "." or "..".
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

const QString SynchPropertyFile::backupFolderName = QStringLiteral("Tobrin_Synchronisation_Backup");

SynchPropertyFile::SynchPropertyFile(const QString &folder)
    : m_folder(folder), m_settings(std::make_unique<QSettings>(
                                folder + QStringLiteral("/.property"), QSettings::IniFormat))
{
    const QStringList groups = m_settings->childGroups();
    m_groups = QSet<QString>(groups.begin(), groups.end());
}

SynchPropertyFile::~SynchPropertyFile() = default;

QString SynchPropertyFile::path() const
{
    return m_folder + QStringLiteral("/.property");
}

bool SynchPropertyFile::save()
{
    m_settings->sync();
    setFileHidden(path());
    return m_settings->status() == QSettings::NoError;
}

bool SynchPropertyFile::hasEntry(const QString &group) const
{
    return m_groups.contains(group);
}

void SynchPropertyFile::markEntry(const QString &group)
{
    m_groups.insert(group);
}

QString SynchPropertyFile::fileHash(const QString &path)
{
    const QByteArray digest = fileDigest(path);
    return digest.isEmpty() ? QString() : QString::fromLatin1(digest.toHex());
}

bool SynchPropertyFile::sameContent(const QString &stored, const QString &path) const
{
    // An unreadable file or an empty record never counts as unchanged.
    if (stored.isEmpty())
        return false;
    const QByteArray digest = fileDigest(path);
    if (digest.isEmpty())
        return false;
    if (stored == QString::fromLatin1(digest.toHex()))
        return true;
    const QString legacy = legacyText(digest);
    return !legacy.isEmpty() && stored == legacy;
}

QString SynchPropertyFile::localName(const QString &remoteName)
{
    return Utils::sanitizeFileName(remoteName.trimmed());
}

QString SynchPropertyFile::localName(const RestDocument &document)
{
    return localName(document.name);
}

RestDocument SynchPropertyFile::findDocumentById(int id, const QList<RestDocument> &documents)
{
    for (const RestDocument &document : documents) {
        if (document.id == id)
            return document;
    }
    return RestDocument();
}

RestDocument SynchPropertyFile::findDocumentByName(const QString &name,
                                                   const QList<RestDocument> &documents)
{
    for (const RestDocument &document : documents) {
        if (document.name == name)
            return document;
    }
    return RestDocument();
}

void SynchPropertyFile::writeUploadEntry(int documentId, int revisionId, const QString &fileName,
                                         const QString &description, int statusId)
{
    m_settings->beginGroup(fileName);
    m_settings->setValue(keyDocument, QString::number(documentId));
    m_settings->setValue(keyRevision, QString::number(revisionId));
    m_settings->setValue(keyDescription, description);
    m_settings->setValue(keyStatus, QString::number(statusId));
    m_settings->setValue(keyHash, fileHash(m_folder + QLatin1Char('/') + fileName));
    m_settings->endGroup();
    markEntry(fileName);
}

void SynchPropertyFile::writeUploadEntry(const RestDocument &document, const QString &fileName)
{
    writeUploadEntry(document.id, document.revisionId, fileName, document.description,
                     document.statusId);
}

void SynchPropertyFile::writeUploadEntry(const RestDocument &document, const QString &fileName,
                                         const QString &hash)
{
    writeUploadEntry(document, fileName);
    m_settings->beginGroup(fileName);
    m_settings->setValue(keyHash, hash);
    m_settings->endGroup();
}

void SynchPropertyFile::writeDownloadEntry(int documentId, int revisionId,
                                           const QString &localFileName, const QString &description,
                                           int statusId)
{
    const QString group = QString::number(documentId);
    m_settings->beginGroup(group);
    m_settings->setValue(keyName, localFileName);
    m_settings->setValue(keyRevision, QString::number(revisionId));
    m_settings->setValue(keyDescription, description);
    m_settings->setValue(keyStatus, QString::number(statusId));
    m_settings->setValue(keyHash, fileHash(m_folder + QLatin1Char('/') + localFileName));
    m_settings->endGroup();
    markEntry(group);
}

void SynchPropertyFile::writeDownloadEntry(const RestDocument &document,
                                           const QString &localFileName)
{
    writeDownloadEntry(document.id, document.revisionId, localFileName, document.description,
                       document.statusId);
}

bool SynchPropertyFile::isTobrinDocumentUpToDate(const QString &fileName,
                                                 const QList<RestDocument> &documents,
                                                 int *documentId)
{
    if (fileName == QLatin1String(".property"))
        return true;

    const auto byName = [&] {
        const RestDocument named = findDocumentByName(fileName, documents);
        if (named.id > 0)
            *documentId = named.id;
    };

    if (!hasEntry(fileName)) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(fileName) +
                              QStringLiteral(" has not been previously synched"),
                      false);
        LOG(ERROR) << "!!! property file does not contain a synch entry for local file "
                   << fileName.toStdString();
        byName();
        return false;
    }

    m_settings->beginGroup(fileName);
    const int storedId = intValue(*m_settings, keyDocument);
    const int storedRevision = intValue(*m_settings, keyRevision);
    const QString storedHash = m_settings->value(keyHash).toString();
    m_settings->endGroup();

    const RestDocument document = findDocumentById(storedId, documents);
    if (storedId != document.id) {
        writeSynchLog(QStringLiteral("Previously synched Tobrin Document (") +
                              QString::number(storedId) + QStringLiteral(") was not found"),
                      false);
        LOG(ERROR) << "!!! synched tobrin document not found";
        byName();
        return false;
    }
    if (document.name != fileName) {
        LOG(ERROR) << "!!! synched tobrin document has a different name";
        writeSynchLog(QStringLiteral("Previously synched Tobrin Document name ") +
                              quoted(document.name) +
                              QStringLiteral(" different than local File Name ") + fileName,
                      false);
        byName();
        return false;
    }
    if (storedRevision != document.revisionId) {
        LOG(ERROR) << "!!! synched revisions dont match";
        writeSynchLog(QStringLiteral("Local synch File Revision id (") +
                              QString::number(storedRevision) +
                              QStringLiteral(") does not match latest Tobrin Revision id (") +
                              QString::number(document.revisionId) + QLatin1Char(')'),
                      false);
        *documentId = document.id;
        return false;
    }
    const QString filePath = m_folder + QLatin1Char('/') + fileName;
    if (sameContent(storedHash, filePath)) {
        *documentId = storedId;
        return true;
    }
    LOG(ERROR) << "!!! hashes dont match, local file has changed since last synch";
    writeSynchLog(QStringLiteral("Local File has been edited: ") + filePath, false);
    *documentId = document.id;
    return false;
}

bool SynchPropertyFile::isLocalFileUpToDate(const RestDocument &document, bool *changed,
                                            bool *blocked)
{
    *changed = false;
    bool dummy = false;
    if (!blocked)
        blocked = &dummy;
    *blocked = false;

    const QString group = QString::number(document.id);
    const QString local = localName(document);
    const QString target = m_folder + QLatin1Char('/') + local;
    const QString revisionMismatch = QStringLiteral("Local synch File Revision id (%1) does not "
                                                    "match latest Tobrin Revision id (%2)");

    if (!hasEntry(group)) {
        writeSynchLog(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
                              QStringLiteral(" (") + group +
                              QStringLiteral(") has not been previously synched"),
                      false);
        if (QFileInfo::exists(target)) {
            QFile file(target);
            if (!backupFile(file, local)) {
                *blocked = true;
                return false;
            }
            LOG(INFO) << "!!! Local file with name same as tobrin document name detected, back-up "
                         "to make name available for synch";
        }
        return false;
    }

    m_settings->beginGroup(group);
    const QString storedName = m_settings->value(keyName).toString();
    const int storedRevision = intValue(*m_settings, keyRevision);
    const int storedStatus = intValue(*m_settings, keyStatus);
    const QString storedDescription = m_settings->value(keyDescription).toString();
    const QString storedHash = m_settings->value(keyHash).toString();
    m_settings->endGroup();

    if (!QFileInfo::exists(target)) {
        // A stored name that isn't a plain file name is not followed.
        const QString old =
                isPlainName(storedName) ? m_folder + QLatin1Char('/') + storedName : QString();
        const QString oldShown = m_folder + QLatin1Char('/') + storedName;
        if (old.isEmpty() || !QFileInfo::exists(old)) {
            if (redownloadEnabled()) {
                writeSynchLog(QStringLiteral("Old synch file ") + quoted(oldShown) +
                                      QStringLiteral(" was not found"),
                              false);
                return false;
            }
            if (storedRevision == document.revisionId) {
                writeSynchLog(QStringLiteral("Old synch file ") + quoted(oldShown) +
                                      QStringLiteral(" was not found, but no revision change and "
                                                     "No Redownload is active, skipping file"),
                              false);
                return true;
            }
            writeSynchLog(revisionMismatch.arg(storedRevision).arg(document.revisionId), false);
            return false;
        }
        // The document was renamed on the service since the last synch.
        if (QFile::rename(old, target))
            writeSynchLog(QStringLiteral("Old synch file ") + quoted(old) +
                                  QStringLiteral(" renamed to ") + quoted(target),
                          false);
    }

    if (!QFileInfo::exists(target)) {
        LOG(ERROR) << "!!! Local file with document name should exist at this point but it does "
                      "not!!! "
                   << local.toStdString();
        writeSynchLog(QStringLiteral("Synch logic error, local file with Tobrin Document name "
                                     "should exist but it does not: ") +
                              local,
                      false);
        return false;
    }

    if (sameContent(storedHash, target)) {
        if (storedRevision == document.revisionId) {
            *changed =
                    storedStatus != document.statusId || storedDescription != document.description;
            return true;
        }
        writeSynchLog(revisionMismatch.arg(storedRevision).arg(document.revisionId), false);
        return false;
    }
    writeSynchLog(QStringLiteral("Old synch file was edited locally and will be backed up to "
                                 "prevent data loss"),
                  false);
    QFile file(target);
    if (!backupFile(file, local)) {
        *blocked = true;
        return false;
    }
    return false;
}

bool SynchPropertyFile::backupFile(QFile &file, const QString &localName)
{
    const QString oldPath = QFileInfo(file.fileName()).canonicalFilePath();
    const QString backupFolder = m_folder + QLatin1Char('/') + backupFolderName;
    QDir().mkpath(backupFolder);

    // The minute's stamp as first choice; seconds and a counter when a backup
    // of that name is already there.
    const QDateTime now = QDateTime::currentDateTime();
    QString target =
            backupFolder + QLatin1Char('/') + now.toString("yyyy-MM-dd_hh-mm_") + localName;
    for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        const QString stamp = now.toString("yyyy-MM-dd_hh-mm-ss_");
        target = backupFolder + QLatin1Char('/') + stamp +
                (n > 1 ? QString::number(n) + QLatin1Char('_') : QString()) + localName;
    }
    if (!file.rename(target)) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(oldPath) +
                              QStringLiteral(" could not be backed up to ") + quoted(target) +
                              QStringLiteral(", it is left untouched and the document is skipped"),
                      true);
        return false;
    }
    writeSynchLog(QStringLiteral("Local File ") + quoted(oldPath) +
                          QStringLiteral(" is backed up to location ") +
                          quoted(QFileInfo(target).canonicalFilePath()) +
                          QStringLiteral(" to prevent data loss"),
                  false);
    return true;
}
