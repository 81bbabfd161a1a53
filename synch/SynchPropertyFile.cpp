#include "synch/SynchPropertyFile.h"

#include "base/FileNames.h"
#include "base/SystemReason.h"
#include "synch/HiddenFile.h"
#include "synch/SynchContentListRecord.h"
#include "synch/SynchDocumentIndex.h"
#include "synch/SynchDownloadCheck.h"
#include "synch/SynchJournalLine.h"
#include "synch/SynchStateKeys.h"
#include "synch/SynchUploadCheck.h"

#include <QFile>

#include <easylogging++.h>

#include <cerrno>

namespace {

using SynchStateKeys::keyDescription;
using SynchStateKeys::keyDocument;
using SynchStateKeys::keyHash;
using SynchStateKeys::keyName;
using SynchStateKeys::keyRevision;
using SynchStateKeys::keyStatus;

SynchStateEntries::Values uploadValues(const RestDocument &document, const QString &hash)
{
    return {{keyDocument, QString::number(document.id)},
            {keyRevision, QString::number(document.revisionId)},
            {keyDescription, document.description},
            {keyStatus, QString::number(document.statusId)},
            {keyHash, hash}};
}

SynchStateEntries::Values downloadValues(const RestDocument &document, const QString &localFileName,
                                         const QString &hash)
{
    return {{keyName, localFileName},
            {keyRevision, QString::number(document.revisionId)},
            {keyDescription, document.description},
            {keyStatus, QString::number(document.statusId)},
            {keyHash, hash}};
}

RestDocument described(int documentId, int revisionId, const QString &description, int statusId)
{
    RestDocument document;
    document.id = documentId;
    document.revisionId = revisionId;
    document.description = description;
    document.statusId = statusId;
    return document;
}

} // namespace

const QString SynchPropertyFile::stateName = QStringLiteral(".property");

SynchPropertyFile::SynchPropertyFile(const QString &folder)
    : SynchPropertyFile(FolderHandle::open(folder))
{ }

SynchPropertyFile::SynchPropertyFile(const FolderHandle &folder)
    : m_folder(folder.path()), m_dir(folder), m_access(m_dir), m_journal(m_dir, m_access),
      m_lock(m_dir, m_access), m_hashes(m_dir), m_backups(m_dir, m_access.folderOwner())
{
    // Looked at before anything opens them: a pipe would block the open.
    const QList<QPair<QString, qint64>> files{
            {stateName, stateFileLimit}, {journalName, journalLimit}, {lockName, -1}};
    for (const auto &file : files) {
        const FolderHandle::Info info = m_dir.info(file.first);
        const int failure = errno;
        // One that can't even be looked at (its folder lost its search right)
        // is named by the system's reason.
        if (info.kind == RegularFile::Kind::Unknown) {
            m_access.refuse(m_dir.pathOf(file.first), info.kind,
                            SystemReason::appended(QStringLiteral("can't be read"),
                                                   SystemReason::text(failure)));
            return;
        }
        if (!m_access.isOwnFile(m_dir.pathOf(file.first), info, file.second))
            return;
    }
    // A journal an unsaved run left is folded in now; when the state file
    // can't be written the journal stays.
    if (readFile() && m_journal.replay([this](const auto &line) { fold(line); }))
        save();
}

SynchPropertyFile::~SynchPropertyFile()
{
    // As the settings object did: what was written is saved on the way out.
    if (m_entries.changed())
        save();
}

QString SynchPropertyFile::path() const
{
    return m_dir.pathOf(stateName);
}

bool SynchPropertyFile::readFile()
{
    m_entries.read(QByteArray());
    m_loadedSize = -1;
    m_loadedTime = 0;
    QFile file;
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    FolderHandle::Info info;
    // A state file that can't be read is never taken for an empty one: every
    // file would be sent or fetched again.
    if (!m_dir.openForReading(file, stateName, &kind, &info))
        return m_access.refuseUnreadable(path(), kind);
    if (!m_access.isOwnFile(path(), info, stateFileLimit))
        return false;
    m_loadedSize = info.size;
    m_loadedTime = info.modifiedNs;
    // Read as large as it was looked at; bounded also when it grew since.
    QByteArray text = file.read(info.size + 1);
    while (file.error() == QFileDevice::NoError && !file.atEnd() && text.size() <= stateFileLimit)
        text += file.read(qMin<qint64>(1 << 20, stateFileLimit + 1 - text.size()));
    if (!m_access.isReadWhole(path(), file, kind, info, text.size(), stateFileLimit))
        return false;
    m_entries.read(text);
    return true;
}

bool SynchPropertyFile::save()
{
    if (!usable())
        return m_access.refusedWrite();
    if (m_entries.changed()) {
        // One writer at a time.
        const int lock = m_lock.take();
        if (lock < 0) {
            // Nothing is written into a folder moved away, nor on the way out.
            if (folderMoved())
                m_entries.forgetChanges();
            return false;
        }
        const bool written = writeFile();
        m_lock.release(lock);
        if (!written)
            return false;
    }
    return settleJournal();
}

bool SynchPropertyFile::writeFile()
{
    if (!takeOtherWritersEntries() || !replaceFile())
        return false;
    m_entries.forgetChanges();
    setFileHidden(path());
    return true;
}

bool SynchPropertyFile::takeOtherWritersEntries()
{
    // Entries another writer saved since the file was read stay, under the
    // ones this run wrote.
    const FolderHandle::Info info = m_dir.info(stateName);
    const bool exists = info.kind != RegularFile::Kind::Missing;
    if (exists == (m_loadedSize >= 0) &&
        (!exists || (info.size == m_loadedSize && info.modifiedNs == m_loadedTime)))
        return true;
    const QHash<QString, QByteArray> own = m_entries.changes();
    if (!readFile())
        return m_access.refusedWrite();
    m_entries.restore(own);
    return true;
}

bool SynchPropertyFile::replaceFile()
{
    const QByteArray text = m_entries.text();
    // Never one the next run would refuse to read.
    if (text.size() > stateFileLimit) {
        errno = EFBIG;
        return m_access.writeFailed();
    }
    // Written beside and renamed over: a link planted at the name is
    // replaced, never written through.
    if (!m_dir.replace(stateName, text, SynchStateAccess::temporaryMark()))
        return m_access.writeFailed();
    const FolderHandle::Info written = m_dir.info(stateName);
    m_loadedSize = written.size;
    m_loadedTime = written.modifiedNs;
    return true;
}

bool SynchPropertyFile::settleJournal()
{
    // Everything the journal holds is in the state file now; uploads not
    // settled yet stay in it.
    m_journal.close();
    m_intents.forgetGone(m_dir);
    if (!m_intents.isEmpty())
        return m_journal.keepOnly(m_intents.journalText());
    m_journal.remove();
    return true;
}

bool SynchPropertyFile::writeGroup(const QString &group, const SynchStateEntries::Values &values,
                                   bool journal)
{
    const bool recorded = !journal || m_journal.append(SynchJournalLine::encode(group, values));
    // An upload entry settles the file's upload.
    if (!values.isEmpty() && values.first().first == keyDocument)
        m_intents.close(group);
    m_entries.write(group, values);
    SynchContentListRecord::written(m_entries, group);
    return recorded;
}

void SynchPropertyFile::fold(const SynchStateJournal::Line &line)
{
    if (line.intent)
        m_intents.open(*line.intent);
    else
        writeGroup(line.group, line.values, false);
}

bool SynchPropertyFile::writeUploadIntent(const UploadIntent &intent)
{
    m_intents.open(intent);
    return m_journal.append(SynchJournalLine::encode(intent.fileName, intent.values()));
}

bool SynchPropertyFile::canRecord()
{
    return m_journal.canAppend();
}

bool SynchPropertyFile::hasUploadEntry(const QString &fileName) const
{
    return !m_entries.stored(fileName, keyDocument).isEmpty();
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
                                         const QString &description, int statusId,
                                         const QString &hash)
{
    return writeUploadEntry(described(documentId, revisionId, description, statusId), fileName,
                            hash.isEmpty() ? fileHashOf(fileName) : hash);
}

bool SynchPropertyFile::writeUploadEntry(const RestDocument &document, const QString &fileName)
{
    return writeUploadEntry(document, fileName, fileHashOf(fileName));
}

bool SynchPropertyFile::writeUploadEntry(const RestDocument &document, const QString &fileName,
                                         const QString &hash)
{
    return writeGroup(fileName, uploadValues(document, hash), m_journalEntries);
}

bool SynchPropertyFile::writeDownloadEntry(int documentId, int revisionId,
                                           const QString &localFileName, const QString &description,
                                           int statusId, const QString &hash)
{
    return writeDownloadEntry(described(documentId, revisionId, description, statusId),
                              localFileName, hash.isEmpty() ? fileHashOf(localFileName) : hash);
}

bool SynchPropertyFile::writeDownloadEntry(const RestDocument &document,
                                           const QString &localFileName)
{
    return writeDownloadEntry(document, localFileName, fileHashOf(localFileName));
}

bool SynchPropertyFile::writeDownloadEntry(const RestDocument &document,
                                           const QString &localFileName, const QString &hash)
{
    return writeGroup(QString::number(document.id), downloadValues(document, localFileName, hash),
                      m_journalEntries);
}

bool SynchPropertyFile::writeContentListEntry(const QString &listName, const QString &hash)
{
    return writeGroup(SynchContentListRecord::group(listName), SynchContentListRecord::values(hash),
                      true);
}

bool SynchPropertyFile::isOwnContentList(const QString &listName) const
{
    return m_hashes.sameContent(SynchContentListRecord::storedHash(m_entries, listName), listName);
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
    RestDocument record;
    const bool upToDate = SynchUploadCheck(m_folder, m_entries, m_hashes)
                                  .isUpToDate(fileName, documents, documentId, &record);
    // The file was sent, but the service's answer named no document: it is
    // recorded from then on, while the folder is where the walk found it.
    if (upToDate && record.id > 0 && m_dir.inPlace())
        writeUploadEntry(record, fileName, m_entries.stored(fileName, keyHash));
    return upToDate;
}

bool SynchPropertyFile::isLocalFileUpToDate(const RestDocument &document, bool *changed,
                                            bool *blocked)
{
    bool dummy = false;
    return SynchDownloadCheck(m_dir, m_entries, m_hashes, m_backups)
            .isUpToDate(document, localName(document), changed, blocked ? blocked : &dummy);
}

bool SynchPropertyFile::removeLeftovers(const QVector<FolderHandle::Entry> &entries)
{
    // Only regular files of the exact names this program gives its
    // temporary files: a user's ".property.new-mine" stays.
    QStringList found;
    for (const FolderHandle::Entry &entry : entries) {
        if (entry.kind == RegularFile::Kind::Regular &&
            SynchStateAccess::isLeftoverName(entry.name))
            found.append(entry.name);
    }
    if (found.isEmpty())
        return true;
    // Under the state file's lock: a state file another writer is saving
    // right now is not taken for a leftover.
    const int lock = m_lock.take();
    if (lock < 0)
        return !folderMoved();
    for (const QString &name : qAsConst(found)) {
        if (m_dir.remove(name))
            LOG(INFO) << "Removed " << m_dir.pathOf(name).toStdString()
                      << ", left by a synch that was stopped";
    }
    m_lock.release(lock);
    return true;
}
