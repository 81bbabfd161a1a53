#include "synch/SynchPropertyFile.h"

#include "base/FileNames.h"
#include "base/SystemReason.h"
#include "crypto/FileDigest.h"
#include "synch/FolderDigests.h"
#include "synch/HiddenFile.h"
#include "synch/SynchDocumentIndex.h"
#include "synch/SynchIni.h"
#include "synch/SynchJournalLine.h"
#include "synch/SynchLog.h"
#include "synch/SynchRuns.h"
#include "synch/SynchStateKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <easylogging++.h>

#include <cerrno>
#include <climits>
#include <memory>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace {

using SynchLog::quoted;
using SynchStateKeys::keyDescription;
using SynchStateKeys::keyDocument;
using SynchStateKeys::keyHash;
using SynchStateKeys::keyName;
using SynchStateKeys::keyRevision;
using SynchStateKeys::keyStatus;

// How older versions stored a digest: its bytes up to the first zero byte
// read as UTF-8.
QString legacyText(const QByteArray &digest)
{
    const int end = digest.indexOf('\0');
    return QString::fromUtf8(end < 0 ? digest : digest.left(end));
}

#ifdef Q_OS_WIN
constexpr int pathLimit = 259;
constexpr int nameLimit = 255;
#else
// Bytes, without the closing zero.
constexpr int pathLimit = PATH_MAX - 1;
constexpr int nameLimit = NAME_MAX;
#endif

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

SynchPropertyFile::SynchPropertyFile(const QString &folder)
    : SynchPropertyFile(FolderHandle::open(folder))
{ }

SynchPropertyFile::SynchPropertyFile(const FolderHandle &folder)
    : m_folder(folder.path()), m_dir(folder)
{
#ifndef Q_OS_WIN
    const FolderHandle::Info own = m_dir.ownInfo();
    m_folderOwner = own.kind == RegularFile::Kind::Folder ? own.owner : uint(::geteuid());
#endif
    // Looked at before anything opens them: a pipe would block the open.
    const QList<QPair<QString, qint64>> files{
            {stateName, stateFileLimit}, {journalName, journalLimit}, {lockName, -1}};
    for (const auto &file : files) {
        const FolderHandle::Info info = m_dir.info(file.first);
        const int failure = errno;
        // One that can't even be looked at (its folder lost its search right)
        // is named by the system's reason.
        if (info.kind == RegularFile::Kind::Unknown) {
            refuse(m_dir.pathOf(file.first), info.kind,
                   SystemReason::appended(QStringLiteral("can't be read"),
                                          SystemReason::text(failure)));
            return;
        }
        if (!isOwnFile(m_dir.pathOf(file.first), info, file.second))
            return;
    }
    if (readFile())
        replayJournal();
}

SynchPropertyFile::~SynchPropertyFile()
{
    // As the settings object did: what was written is saved on the way out.
    if (!m_written.isEmpty())
        save();
}

const QString SynchPropertyFile::stateName = QStringLiteral(".property");
const QString SynchPropertyFile::lockName = QStringLiteral(".property.lock");
const QString SynchPropertyFile::journalName = QStringLiteral(".property.journal");

QString SynchPropertyFile::path() const
{
    return m_dir.pathOf(stateName);
}

QString SynchPropertyFile::journalPath() const
{
    return m_dir.pathOf(journalName);
}

bool SynchPropertyFile::readFile()
{
    m_sections.clear();
    m_order.clear();
    m_general.clear();
    m_loadedSize = -1;
    m_loadedTime = 0;
    QFile file;
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info info;
    // A state file that can't be read is never taken for an empty one: every
    // file would be sent or fetched again.
    if (!m_dir.openForReading(file, stateName, &kind, &info))
        return refuseUnreadable(path(), kind);
    if (!isOwnFile(path(), info, stateFileLimit))
        return false;
    m_loadedSize = info.size;
    m_loadedTime = info.modifiedNs;
    // Read as large as it was looked at; bounded also when it grew since.
    QByteArray text = file.read(info.size + 1);
    while (file.error() == QFileDevice::NoError && !file.atEnd() && text.size() <= stateFileLimit)
        text += file.read(qMin<qint64>(1 << 20, stateFileLimit + 1 - text.size()));
    if (file.error() != QFileDevice::NoError)
        return refuse(path(), kind,
                      SystemReason::appended(QStringLiteral("can't be read"), file.errorString()));
    if (text.size() > stateFileLimit) {
        info.size = text.size();
        return isOwnFile(path(), info, stateFileLimit);
    }
    SynchIni::forEachSection(text, [this](const QString &name, const QByteArray &lines) {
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
    if (!usable()) {
        m_writeFailure = refusalText();
        return false;
    }
    if (!m_written.isEmpty()) {
        // One writer at a time.
        const int lock = lockState();
        if (lock < 0)
            return false;
        struct Unlock
        {
            SynchPropertyFile *state;
            int fd;
            ~Unlock() { state->unlockState(fd); }
        } unlock{this, lock};
        // Entries another writer saved since the file was read stay.
        const FolderHandle::Info info = m_dir.info(stateName);
        const bool exists = info.kind != RegularFile::Kind::Missing;
        if (exists != (m_loadedSize >= 0) ||
            (exists && (info.size != m_loadedSize || info.modifiedNs != m_loadedTime))) {
            QHash<QString, QByteArray> own;
            for (const QString &group : qAsConst(m_written))
                own.insert(group, m_sections.value(group));
            if (!readFile()) {
                m_writeFailure = refusalText();
                return false;
            }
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
        // Never one the next run would refuse to read.
        if (text.size() > stateFileLimit) {
            errno = EFBIG;
            return writeFailed();
        }
        // Written beside and renamed over: a link planted at the name is
        // replaced, never written through.
        if (!m_dir.replace(stateName, text))
            return writeFailed();
        const FolderHandle::Info written = m_dir.info(stateName);
        m_loadedSize = written.size;
        m_loadedTime = written.modifiedNs;
        m_written.clear();
        setFileHidden(path());
    }
    // Everything the journal holds is in the state file now.
    if (m_journal) {
        m_journal->close();
        m_journal.reset();
    }
    // Uploads not settled yet stay in it.
    m_intents.forgetGone(m_dir);
    if (!m_intents.isEmpty())
        return keepOpenIntents();
    if (m_dir.kindOf(journalName) != RegularFile::Kind::Missing && !m_dir.remove(journalName))
        LOG(WARNING) << "Could not remove " << journalPath().toStdString();
    return true;
}

bool SynchPropertyFile::keepOpenIntents()
{
    // Written beside and renamed over, as the state file is.
    if (!m_dir.replace(journalName, m_intents.journalText()))
        return writeFailed();
    setFileHidden(journalPath());
    return true;
}

bool SynchPropertyFile::writeGroup(const QString &group,
                                   const QList<QPair<QString, QString>> &values, bool journal)
{
    const bool recorded = !journal || appendToJournal(SynchJournalLine::encode(group, values));
    // An upload entry settles the file's upload.
    if (!values.isEmpty() && values.first().first == keyDocument)
        m_intents.close(group);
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

bool SynchPropertyFile::appendToJournal(const QByteArray &line)
{
    if (!canRecord())
        return false;
    // Never one the next run would refuse to read.
    if (m_journal->size() + line.size() > journalLimit) {
        errno = EFBIG;
        return writeFailed();
    }
    return (m_journal->write(line) == line.size() && syncToDisk(*m_journal)) || writeFailed();
}

bool SynchPropertyFile::writeFailed()
{
    m_writeFailure = SystemReason::text(errno);
    return false;
}

bool SynchPropertyFile::writeUploadIntent(const UploadIntent &intent)
{
    m_intents.open(intent);
    return appendToJournal(SynchJournalLine::encode(intent.fileName, intent.values()));
}

bool SynchPropertyFile::canRecord()
{
    if (!usable())
        return false;
    if (!m_journal && !openJournal())
        m_writeFailure = usable() ? m_writeFailure : refusalText();
    return m_journal->isOpen();
}

void SynchPropertyFile::replayJournal()
{
    QFile file;
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info info;
    if (!m_dir.openForReading(file, journalName, &kind, &info)) {
        refuseUnreadable(journalPath(), kind);
        return;
    }
    if (!isOwnFile(journalPath(), info, journalLimit))
        return;
    // A damaged journal (a crash, a full disk, another program) must not put
    // junk into the state file for good: only lines of the form writeGroup
    // writes are folded in.
    int skipped = 0;
    qint64 total = 0;
    QByteArray buffer(int(journalLineLimit) + 1, Qt::Uninitialized);
    // Bounded also when it grows while it is read.
    const auto readLine = [&] {
        const qint64 n = total > journalLimit ? 0 : file.readLine(buffer.data(), buffer.size());
        total += qMax<qint64>(n, 0);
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
    // What was read up to a failure is not folded in alone.
    if (file.error() != QFileDevice::NoError) {
        refuse(journalPath(), kind,
               SystemReason::appended(QStringLiteral("can't be read"), file.errorString()));
        return;
    }
    if (total > journalLimit) {
        info.size = total;
        isOwnFile(journalPath(), info, journalLimit);
        return;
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
    QString group;
    SynchJournalLine::Values values;
    if (!SynchJournalLine::decode(line, &group, &values))
        return false;
    QStringList keys;
    for (const auto &value : values)
        keys.append(value.first);
    if (keys == UploadIntent::keys) {
        const std::optional<UploadIntent> intent = UploadIntent::fromValues(group, values);
        if (intent)
            m_intents.open(*intent);
        return intent.has_value();
    }
    // The two kinds of entry, each with its keys in the order they are
    // written: an upload's group is a file name, a download's a document id.
    const auto isNumber = SynchJournalLine::isNumber;
    const auto value = [&](const QString &key) { return values.at(keys.indexOf(key)).second; };
    const QString hash = keys.contains(keyHash) ? value(keyHash) : QString();
    const bool hashOk = hash.isEmpty() || SynchJournalLine::isHexDigest(hash);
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
    } else if (!isContentListRecord(group, keys, hash)) {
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

QString SynchPropertyFile::fileHashOf(const QString &name) const
{
    const QByteArray digest = FileDigest::sha1At(m_dir, name);
    return digest.isEmpty() ? QString() : QString::fromLatin1(digest.toHex());
}

bool SynchPropertyFile::sameContent(const QString &stored, const QString &name, bool ahead) const
{
    // An unreadable file or an empty record never counts as unchanged.
    if (stored.isEmpty())
        return false;
    QByteArray digest = m_digests && ahead ? m_digests->take(name) : QByteArray();
    if (digest.isEmpty())
        digest = FileDigest::sha1At(m_dir, name);
    return isStoredDigest(stored, digest);
}

bool SynchPropertyFile::isStoredDigest(const QString &stored, const QByteArray &digest)
{
    if (stored.isEmpty() || digest.isEmpty())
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

bool SynchPropertyFile::writeUploadEntry(int documentId, int revisionId, const QString &fileName,
                                         const QString &description, int statusId)
{
    return writeGroup(fileName,
                      {{keyDocument, QString::number(documentId)},
                       {keyRevision, QString::number(revisionId)},
                       {keyDescription, description},
                       {keyStatus, QString::number(statusId)},
                       {keyHash, fileHashOf(fileName)}},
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
                       {keyHash, fileHashOf(localFileName)}},
                      true);
}

bool SynchPropertyFile::writeDownloadEntry(const RestDocument &document,
                                           const QString &localFileName)
{
    return writeDownloadEntry(document.id, document.revisionId, localFileName, document.description,
                              document.statusId);
}

bool SynchPropertyFile::writeDownloadEntry(const RestDocument &document,
                                           const QString &localFileName, const QString &hash)
{
    return writeGroup(QString::number(document.id),
                      {{keyName, localFileName},
                       {keyRevision, QString::number(document.revisionId)},
                       {keyDescription, document.description},
                       {keyStatus, QString::number(document.statusId)},
                       {keyHash, hash}},
                      true);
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
    if (fileName == stateName)
        return true;
    if (!hasEntry(fileName)) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(fileName) +
                              QStringLiteral(" has not been previously synched"),
                      false);
        LOG(ERROR) << "!!! property file does not contain a synch entry for local file "
                   << fileName.toStdString();
        takeNamed(fileName, documents, documentId);
        return false;
    }

    // Looked up for every file of a run: the three read in one pass.
    const QStringList entry =
            SynchIni::values(m_sections.value(fileName), {keyDocument, keyRevision, keyHash});
    const int storedId = entry.at(0).toInt();
    const int storedRevision = entry.at(1).toInt();
    const QString storedHash = entry.at(2);
    if (storedId == 0)
        return isUnnamedUploadUpToDate(fileName, documents, storedHash, documentId);
    if (!isRecordedRevision(fileName, storedId, storedRevision, documents, documentId))
        return false;
    const QString filePath = m_folder + QLatin1Char('/') + fileName;
    if (sameContent(storedHash, fileName, true)) {
        *documentId = storedId;
        return true;
    }
    LOG(ERROR) << "!!! hashes dont match, local file has changed since last synch";
    writeSynchLog(QStringLiteral("Local File has been edited: ") + filePath, false);
    *documentId = storedId;
    return false;
}

void SynchPropertyFile::takeNamed(const QString &fileName, const SynchDocumentIndex &documents,
                                  int *documentId)
{
    const RestDocument named = documents.byName(fileName);
    if (named.id > 0)
        *documentId = named.id;
}

bool SynchPropertyFile::isRecordedRevision(const QString &fileName, int storedId,
                                           int storedRevision, const SynchDocumentIndex &documents,
                                           int *documentId)
{
    const RestDocument document = documents.byId(storedId);
    if (storedId != document.id) {
        writeSynchLog(QStringLiteral("Previously synched Tobrin Document (") +
                              QString::number(storedId) + QStringLiteral(") was not found"),
                      false);
        LOG(ERROR) << "!!! synched tobrin document not found";
        takeNamed(fileName, documents, documentId);
        return false;
    }
    if (document.name != fileName) {
        LOG(ERROR) << "!!! synched tobrin document has a different name";
        writeSynchLog(QStringLiteral("Previously synched Tobrin Document name ") +
                              quoted(document.name) +
                              QStringLiteral(" different than local File Name ") + fileName,
                      false);
        takeNamed(fileName, documents, documentId);
        return false;
    }
    if (storedRevision == document.revisionId)
        return true;
    LOG(ERROR) << "!!! synched revisions dont match";
    writeSynchLog(QStringLiteral("Local synch File Revision id (") +
                          QString::number(storedRevision) +
                          QStringLiteral(") does not match latest Tobrin Revision id (") +
                          QString::number(document.revisionId) + QLatin1Char(')'),
                  false);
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
    if (!sameContent(storedHash, fileName, true)) {
        writeSynchLog(QStringLiteral("Local File has been edited: ") + filePath, false);
        return false;
    }
    writeUploadEntry(named, fileName, storedHash);
    return true;
}
