#include "synch/SynchPropertyFile.h"

#include "base/FileNames.h"
#include "crypto/FileDigest.h"
#include "synch/FolderDigests.h"
#include "synch/HiddenFile.h"
#include "synch/SynchDocumentIndex.h"
#include "synch/SynchIni.h"
#include "synch/SynchLog.h"
#include "synch/SynchRuns.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <easylogging++.h>

#include <algorithm>
#include <climits>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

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

#ifdef Q_OS_WIN
constexpr int pathLimit = 259;
constexpr int nameLimit = 255;
#else
// Bytes, without the closing zero.
constexpr int pathLimit = PATH_MAX - 1;
constexpr int nameLimit = NAME_MAX;
#endif

// One field of a journal line as writeGroup writes it: UTF-8 text,
// percent-encoded, in exactly the form the encoding gives.
bool decodeJournalField(const QByteArray &field, QString *text)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(field);
    if (bytes.toPercentEncoding() != field)
        return false;
    *text = QString::fromUtf8(bytes);
    return text->toUtf8() == bytes;
}

// A file hash as fileHash gives it: 40 small hex digits.
bool isHexDigest(const QString &text)
{
    return text.size() == 40 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                       (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

int bytes(const QString &text)
{
    return QFile::encodeName(text).size();
}

// Data and size of an appended line on the disk, not only in the cache.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return file.flush();
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

} // namespace

const QString SynchPropertyFile::backupFolderName = QStringLiteral("Tobrin_Synchronisation_Backup");

SynchPropertyFile::SynchPropertyFile(const QString &folder) : m_folder(folder)
{
    // Looked at before anything opens them: a pipe would block the open.
    for (const QString &file : {path(), journalPath(), path() + QStringLiteral(".lock")}) {
        if (!acceptable(file, RegularFile::kindOf(file)))
            return;
    }
    if (readFile())
        replayJournal();
}

bool SynchPropertyFile::acceptable(const QString &file, RegularFile::Kind kind)
{
    if (!RegularFile::isSpecial(kind))
        return true;
    if (m_refusedPath.isEmpty()) {
        m_refusedPath = file;
        m_refusedKind = kind;
    }
    return false;
}

SynchPropertyFile::~SynchPropertyFile()
{
    // As the settings object did: what was written is saved on the way out.
    if (!m_written.isEmpty())
        save();
}

const QString SynchPropertyFile::journalName = QStringLiteral(".property.journal");

QString SynchPropertyFile::path() const
{
    return m_folder + QStringLiteral("/.property");
}

QString SynchPropertyFile::journalPath() const
{
    return m_folder + QLatin1Char('/') + journalName;
}

bool SynchPropertyFile::readFile()
{
    m_sections.clear();
    m_order.clear();
    m_general.clear();
    QFile file;
    const QFileInfo info(path());
    m_loadedSize = info.exists() ? info.size() : -1;
    m_loadedTime = info.exists() ? info.lastModified() : QDateTime();
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    if (!RegularFile::openForReading(file, path(), &kind))
        return acceptable(path(), kind);
    SynchIni::forEachSection(file.readAll(), [this](const QString &name, const QByteArray &lines) {
        if (name.isNull()) {
            m_general += lines;
            return;
        }
        // A section that comes twice adds its keys to the first.
        auto it = m_sections.find(name);
        if (it == m_sections.end()) {
            m_sections.insert(name, lines);
            m_order.append(name);
        } else {
            it.value() += '\n' + lines;
        }
    });
    return true;
}

void SynchPropertyFile::setSection(const QString &group, const QByteArray &lines)
{
    auto it = m_sections.find(group);
    if (it == m_sections.end()) {
        m_sections.insert(group, lines);
        m_order.append(group);
    } else {
        it.value() = lines;
    }
}

QString SynchPropertyFile::stored(const QString &group, const QString &key) const
{
    return SynchIni::value(m_sections.value(group), key);
}

bool SynchPropertyFile::save()
{
    if (!usable())
        return false;
    if (!m_written.isEmpty()) {
        // One writer at a time, the same lock the settings classes take. A
        // pipe in its place would block the lock's read of it.
        const QString lockPath = path() + QStringLiteral(".lock");
        if (!acceptable(lockPath, RegularFile::kindOf(lockPath)))
            return false;
        QLockFile lock(lockPath);
        if (!lock.lock())
            return false;
        // Entries another writer saved since the file was read stay.
        const QFileInfo info(path());
        if (info.exists() != (m_loadedSize >= 0) ||
            (info.exists() && (info.size() != m_loadedSize || info.lastModified() != m_loadedTime))) {
            QHash<QString, QByteArray> own;
            for (const QString &group : qAsConst(m_written))
                own.insert(group, m_sections.value(group));
            if (!readFile())
                return false;
            for (auto it = own.cbegin(); it != own.cend(); ++it)
                setSection(it.key(), it.value());
        }
        const auto body = [](QByteArray lines) {
            while (!lines.isEmpty() && (lines.endsWith('\n') || lines.endsWith('\r')))
                lines.chop(1);
            return lines.isEmpty() ? lines : lines + '\n';
        };
        QByteArray text;
        if (!body(m_general).isEmpty())
            text += "[General]\n" + body(m_general);
        for (const QString &group : qAsConst(m_order)) {
            if (!text.isEmpty())
                text += '\n';
            text += SynchIni::sectionHeader(group) + body(m_sections.value(group));
        }
        // Written beside and renamed over: a link planted at the name is
        // replaced, never written through.
        if (!RegularFile::replace(path(), text))
            return false;
        const QFileInfo written(path());
        m_loadedSize = written.size();
        m_loadedTime = written.lastModified();
        m_written.clear();
        setFileHidden(path());
    }
    // Everything the journal holds is in the state file now.
    if (m_journal) {
        m_journal->close();
        m_journal.reset();
    }
    if (QFileInfo::exists(journalPath()) && !QFile::remove(journalPath()))
        LOG(WARNING) << "Could not remove " << journalPath().toStdString();
    return true;
}

bool SynchPropertyFile::writeGroup(const QString &group,
                                   const QList<QPair<QString, QString>> &values, bool journal)
{
    bool recorded = true;
    if (journal) {
        // One line a group: its name and key=value pairs, percent-encoded.
        QByteArray line = group.toUtf8().toPercentEncoding();
        for (const auto &value : values)
            line += ' ' + value.first.toUtf8().toPercentEncoding() + '=' +
                    value.second.toUtf8().toPercentEncoding();
        line += '\n';
        recorded = canRecord() && m_journal->write(line) == line.size() &&
                syncToDisk(*m_journal);
    }
    QStringList keys;
    QByteArray lines;
    for (const auto &value : values) {
        keys.append(value.first);
        lines += SynchIni::line(value.first, value.second);
    }
    setSection(group, SynchIni::withoutKeys(m_sections.value(group), keys) + lines);
    m_written.insert(group);
    return recorded;
}

bool SynchPropertyFile::canRecord()
{
    if (!usable())
        return false;
    if (!m_journal) {
        m_journal = std::make_unique<QFile>();
        RegularFile::Kind kind = RegularFile::Kind::Missing;
        if (RegularFile::openForAppend(*m_journal, journalPath(), &kind))
            setFileHidden(journalPath());
        else
            acceptable(journalPath(), kind);
    }
    return m_journal->isOpen();
}

void SynchPropertyFile::replayJournal()
{
    QFile file;
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    if (!RegularFile::openForReading(file, journalPath(), &kind)) {
        acceptable(journalPath(), kind);
        return;
    }
    // A damaged journal (a crash, a full disk, another program) must not put
    // junk into the state file for good: only lines of the form writeGroup
    // writes are folded in.
    int skipped = 0;
    QByteArray buffer(int(journalLineLimit) + 1, Qt::Uninitialized);
    const auto readLine = [&] {
        const qint64 n = file.readLine(buffer.data(), buffer.size());
        return n > 0 ? QByteArray::fromRawData(buffer.constData(), int(n)) : QByteArray();
    };
    for (QByteArray line = readLine(); !line.isEmpty(); line = readLine()) {
        if (line.endsWith('\n')) {
            if (!replayJournalLine(line.chopped(1)))
                ++skipped;
            continue;
        }
        // No line end: the last line cut short by a crash, or a line longer
        // than any entry, whose rest is passed over.
        ++skipped;
        while (!line.isEmpty() && !line.endsWith('\n'))
            line = readLine();
    }
    file.close();
    if (skipped > 0)
        LOG(WARNING) << "Skipped " << skipped << " damaged line(s) of the synch journal "
                     << journalPath().toStdString();
    // Folded in now; when the state file can't be written the journal stays.
    save();
}

bool SynchPropertyFile::replayJournalLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    QString group;
    if (!decodeJournalField(fields.first(), &group) || group.contains(QChar(0)))
        return false;
    QList<QPair<QString, QString>> values;
    QStringList keys;
    for (int i = 1; i < fields.size(); ++i) {
        const int equals = fields[i].indexOf('=');
        QString key;
        QString value;
        if (equals <= 0 || !decodeJournalField(fields[i].left(equals), &key) ||
            !decodeJournalField(fields[i].mid(equals + 1), &value))
            return false;
        keys.append(key);
        values.append({key, value});
    }
    // The two kinds of entry, each with its keys in the order they are
    // written: an upload's group is a file name, a download's a document id.
    const auto isNumber = [](const QString &text) {
        bool ok = false;
        const int number = text.toInt(&ok);
        return ok && QString::number(number) == text;
    };
    const auto value = [&](const QString &key) { return values.at(keys.indexOf(key)).second; };
    const QString hash = keys.contains(keyHash) ? value(keyHash) : QString();
    const bool hashOk = hash.isEmpty() || isHexDigest(hash);
    if (keys == QStringList{keyDocument, keyRevision, keyDescription, keyStatus, keyHash}) {
        // A file name of the folder: a backslash is a name's own character here.
        const bool fileName = !group.isEmpty() && group != QLatin1String(".") &&
                group != QLatin1String("..") && !group.contains(QLatin1Char('/'));
        if (!fileName || !isNumber(value(keyDocument)) || !isNumber(value(keyRevision)) ||
            !isNumber(value(keyStatus)) || !hashOk)
            return false;
    } else if (keys == QStringList{keyName, keyRevision, keyDescription, keyStatus, keyHash}) {
        if (!isNumber(group) || !isNumber(value(keyRevision)) || !isNumber(value(keyStatus)) ||
            !hashOk)
            return false;
    } else {
        return false;
    }
    writeGroup(group, values, false);
    return true;
}

bool SynchPropertyFile::hasEntry(const QString &group) const
{
    const auto it = m_sections.constFind(group);
    return it != m_sections.cend() && SynchIni::hasKeys(it.value());
}

QString SynchPropertyFile::fileHash(const QString &path)
{
    return FileDigest::sha1Hex(path);
}

bool SynchPropertyFile::sameContent(const QString &stored, const QString &path,
                                    const QString &name) const
{
    // An unreadable file or an empty record never counts as unchanged.
    if (stored.isEmpty())
        return false;
    QByteArray digest = m_digests && !name.isEmpty() ? m_digests->take(name) : QByteArray();
    if (digest.isEmpty())
        digest = FileDigest::sha1(path);
    if (digest.isEmpty())
        return false;
    if (stored == QString::fromLatin1(digest.toHex()))
        return true;
    const QString legacy = legacyText(digest);
    return !legacy.isEmpty() && stored == legacy;
}

bool SynchPropertyFile::pathFits(const QString &path)
{
    if (bytes(path) > pathLimit)
        return false;
    return bytes(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)) <= nameLimit;
}

QString SynchPropertyFile::fittedName(const QString &folder, const QString &prefix,
                                      const QString &name)
{
    const int budget = qMin(nameLimit, pathLimit - bytes(folder) - 1) - bytes(prefix);
    if (bytes(name) <= budget)
        return name;
    // A short extension stays, so the backup still opens with its program.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    if (bytes(extension) >= budget)
        extension.clear();
    QString base = name.left(name.size() - extension.size());
    int size = 0;
    int end = 0;
    while (end < base.size()) {
        // Whole characters only: a surrogate pair is taken or left together.
        const int length = base.at(end).isHighSurrogate() && end + 1 < base.size() ? 2 : 1;
        const int more = bytes(base.mid(end, length));
        if (size + more > budget - bytes(extension))
            break;
        size += more;
        end += length;
    }
    if (end == 0)
        return QString();
    return base.left(end) + extension;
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

bool SynchPropertyFile::writeUploadEntry(int documentId, int revisionId, const QString &fileName,
                                         const QString &description, int statusId)
{
    return writeGroup(fileName,
                      {{keyDocument, QString::number(documentId)},
                       {keyRevision, QString::number(revisionId)},
                       {keyDescription, description},
                       {keyStatus, QString::number(statusId)},
                       {keyHash, fileHash(m_folder + QLatin1Char('/') + fileName)}},
                      true);
}

bool SynchPropertyFile::writeUploadEntry(const RestDocument &document, const QString &fileName)
{
    return writeUploadEntry(document.id, document.revisionId, fileName, document.description,
                            document.statusId);
}

bool SynchPropertyFile::writeUploadEntry(const RestDocument &document, const QString &fileName,
                                         const QString &hash)
{
    return writeGroup(fileName,
                      {{keyDocument, QString::number(document.id)},
                       {keyRevision, QString::number(document.revisionId)},
                       {keyDescription, document.description},
                       {keyStatus, QString::number(document.statusId)},
                       {keyHash, hash}},
                      true);
}

bool SynchPropertyFile::writeDownloadEntry(int documentId, int revisionId,
                                           const QString &localFileName, const QString &description,
                                           int statusId)
{
    return writeGroup(QString::number(documentId),
                      {{keyName, localFileName},
                       {keyRevision, QString::number(revisionId)},
                       {keyDescription, description},
                       {keyStatus, QString::number(statusId)},
                       {keyHash, fileHash(m_folder + QLatin1Char('/') + localFileName)}},
                      true);
}

bool SynchPropertyFile::writeDownloadEntry(const RestDocument &document,
                                           const QString &localFileName)
{
    return writeDownloadEntry(document.id, document.revisionId, localFileName,
                              document.description, document.statusId);
}

bool SynchPropertyFile::isTobrinDocumentUpToDate(const QString &fileName,
                                                 const QList<RestDocument> &documents,
                                                 int *documentId)
{
    return isTobrinDocumentUpToDate(fileName, SynchDocumentIndex(documents), documentId);
}

bool SynchPropertyFile::isTobrinDocumentUpToDate(const QString &fileName,
                                                 const SynchDocumentIndex &documents,
                                                 int *documentId)
{
    if (fileName == QLatin1String(".property"))
        return true;

    const auto byName = [&] {
        const RestDocument named = documents.byName(fileName);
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

    const int storedId = stored(fileName, keyDocument).toInt();
    const int storedRevision = stored(fileName, keyRevision).toInt();
    const QString storedHash = stored(fileName, keyHash);
    if (storedId == 0)
        return isUnnamedUploadUpToDate(fileName, documents, storedHash, documentId);

    const RestDocument document = documents.byId(storedId);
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
    if (sameContent(storedHash, filePath, fileName)) {
        *documentId = storedId;
        return true;
    }
    LOG(ERROR) << "!!! hashes dont match, local file has changed since last synch";
    writeSynchLog(QStringLiteral("Local File has been edited: ") + filePath, false);
    *documentId = document.id;
    return false;
}

// The file was sent, but the service's answer named no document: the listed
// document of its name is the one sent, while the file is as it was sent.
// It is recorded from then on (a failed write only repeats this next time).
bool SynchPropertyFile::isUnnamedUploadUpToDate(const QString &fileName,
                                                const SynchDocumentIndex &documents,
                                                const QString &storedHash, int *documentId)
{
    const RestDocument named = documents.byName(fileName);
    if (named.id <= 0) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(fileName) +
                              QStringLiteral(" was sent before, but no Tobrin Document of its "
                                             "name is listed"),
                      false);
        return false;
    }
    *documentId = named.id;
    const QString filePath = m_folder + QLatin1Char('/') + fileName;
    if (!sameContent(storedHash, filePath, fileName)) {
        writeSynchLog(QStringLiteral("Local File has been edited: ") + filePath, false);
        return false;
    }
    writeUploadEntry(named, fileName, storedHash);
    return true;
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

    // A link or a pipe where the file was is no content of the document: it
    // is never read, written through or moved, and the document waits.
    const auto notAFile = [&](const QString &path) {
        const RegularFile::Kind kind = RegularFile::kindOf(path);
        if (!RegularFile::isSpecial(kind))
            return false;
        writeSynchLog(QStringLiteral("Local File ") + quoted(path) + QStringLiteral(" is ") +
                              RegularFile::describe(kind) +
                              QStringLiteral(", not a regular file; Orvani Vantu Document ") +
                              quoted(document.name) + QStringLiteral(" (") + group +
                              QStringLiteral(") is skipped"),
                      true);
        *blocked = true;
        return true;
    };
    if (notAFile(target))
        return false;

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

    const QString storedName = stored(group, keyName);
    const int storedRevision = stored(group, keyRevision).toInt();
    const int storedStatus = stored(group, keyStatus).toInt();
    const QString storedDescription = stored(group, keyDescription);
    const QString storedHash = stored(group, keyHash);

    if (!QFileInfo::exists(target)) {
        // A stored name that isn't a plain file name is not followed, nor is
        // one that a folder holds now: a folder is never renamed.
        const QString old = isPlainName(storedName) &&
                        !QFileInfo(m_folder + QLatin1Char('/') + storedName).isDir()
                ? m_folder + QLatin1Char('/') + storedName
                : QString();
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
        if (notAFile(old))
            return false;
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

int SynchPropertyFile::downloadEntryNamed(const QString &localName) const
{
    for (auto it = m_sections.cbegin(); it != m_sections.cend(); ++it) {
        bool isId = false;
        const int id = it.key().toInt(&isId);
        if (isId && id > 0 && SynchIni::value(it.value(), keyName) == localName)
            return id;
    }
    return 0;
}
