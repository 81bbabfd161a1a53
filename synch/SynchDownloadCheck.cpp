/*
 * Decides for one document whether its local file already matches the service, from the document's
 * state entry (stored name, revision, hash, status, description) and what stands at its local
 * name. isUpToDate first refuses links and pipes, then handles a document with no entry. A missing
 * file goes to findMissing, which follows a rename, restores an unfinished backup or settles the
 * loss. A file whose content differs from the stored hash is backed up. Each backup, rename or
 * restore is preceded by mayWrite, and blocked tells the caller to skip the document.
 */
#include "synch/SynchDownloadCheck.h"

#include "synch/SynchBackups.h"
#include "synch/SynchFileHashes.h"
#include "synch/SynchLog.h"
#include "synch/SynchRuns.h"
#include "synch/SynchStateEntries.h"
#include "synch/SynchStateKeys.h"

#include <easylogging++.h>

namespace {

using SynchLog::error;
using SynchLog::info;
using SynchLog::quoted;
using SynchStateKeys::keyDescription;
using SynchStateKeys::keyHash;
using SynchStateKeys::keyName;
using SynchStateKeys::keyRevision;
using SynchStateKeys::keyStatus;

QString revisionMismatch(int stored, int latest)
{
    return QStringLiteral("Local synch File Revision id (%1) does not match latest Tobrin Revision "
                          "id (%2)")
            .arg(stored)
            .arg(latest);
}

QString lostFileText(const QString &local)
{
    return QStringLiteral("Synch logic error, local file with Tobrin Document name should exist "
                          "but it does not: ") +
            local;
}

} // namespace

bool SynchDownloadCheck::isUpToDate(const RestDocument &document, const QString &local,
                                    bool *changed, bool *blocked)
{
    *changed = false;
    *blocked = false;
    // Entries are keyed by the document id as text: id 42 uses the group "42".
    const QString group = QString::number(document.id);
    if (refuseSpecial(local, document, blocked))
        return false;
    if (!m_entries.hasEntry(group))
        return isFirstDownloadUpToDate(document, local, blocked);

    const QString storedName = m_entries.stored(group, keyName);
    const int storedRevision = m_entries.stored(group, keyRevision).toInt();
    const QString storedHash = m_entries.stored(group, keyHash);
    if (!isPresent(local)) {
        const std::optional<bool> settled =
                findMissing(document, local, storedName, storedRevision, storedHash, blocked);
        if (settled)
            return *settled;
    }
    // findMissing answers none after a rename or a restore, so local is looked at again. It may
    // still be missing when the move failed, and the document is then downloaded.
    if (!isPresent(local)) {
        LOG(ERROR) << "!!! Local file with document name should exist at this point but it does "
                      "not!!! "
                   << local.toStdString();
        info(lostFileText(local));
        return false;
    }
    // The hash is compared before the revision, so a file edited locally is backed up even when
    // the revision did not change, and is never overwritten unsaved.
    if (!m_hashes.sameContent(storedHash, local))
        return isEditedFileUpToDate(local, blocked);
    // Same content and same revision: no download. changed reports only differences in the entry,
    // e.g. stored status 3 against 4 now sets changed while true is returned.
    if (storedRevision == document.revisionId) {
        *changed = m_entries.stored(group, keyStatus).toInt() != document.statusId ||
                m_entries.stored(group, keyDescription) != document.description;
        return true;
    }
    // The file matches its stored hash, so it is replaced without a backup.
    info(revisionMismatch(storedRevision, document.revisionId));
    return false;
}

bool SynchDownloadCheck::isPresent(const QString &name) const
{
    return m_dir.kindOf(name) != RegularFile::Kind::Missing;
}

bool SynchDownloadCheck::isFirstDownloadUpToDate(const RestDocument &document, const QString &local,
                                                 bool *blocked)
{
    info(QStringLiteral("Orvani Vantu Document ") + quoted(document.name) + QStringLiteral(" (") +
         QString::number(document.id) + QStringLiteral(") has not been previously synched"));
    // Every path answers false, so the document comes down. With no file at local there is nothing
    // to back up, and a file that could not be backed up sets blocked so it is not overwritten.
    if (!isPresent(local) || !mayWrite(blocked))
        return false;
    if (!m_backups.backupFile(local)) {
        *blocked = true;
        return false;
    }
    LOG(INFO) << "!!! Local file with name same as tobrin document name detected, back-up "
                 "to make name available for synch";
    return false;
}

bool SynchDownloadCheck::isEditedFileUpToDate(const QString &local, bool *blocked)
{
    if (!mayWrite(blocked))
        return false;
    info(QStringLiteral("Old synch file was edited locally and will be backed up to prevent data "
                        "loss"));
    if (!m_backups.backupFile(local))
        *blocked = true;
    return false;
}

bool SynchDownloadCheck::mayWrite(bool *blocked) const
{
    // Where no folder could be opened, the writes fail on their own.
    if (!m_dir.isOpen() || m_dir.inPlace())
        return true;
    *blocked = true;
    return false;
}

bool SynchDownloadCheck::refuseSpecial(const QString &name, const RestDocument &document,
                                       bool *blocked)
{
    // A link or a pipe where the file was is no content of the document: it
    // is never read, written through or moved, and the document waits.
    const RegularFile::Kind kind = m_dir.kindOf(name);
    // Regular files, folders and missing names pass, and the caller goes on.
    if (!RegularFile::isSpecial(kind))
        return false;
    error(RegularFile::refusal(QStringLiteral("Local File ") + quoted(m_dir.pathOf(name)), kind,
                               RegularFile::Kind::Regular,
                               QStringLiteral("Orvani Vantu Document ") + quoted(document.name) +
                                       QStringLiteral(" (") + QString::number(document.id) +
                                       QStringLiteral(") is skipped")));
    *blocked = true;
    return true;
}

std::optional<bool> SynchDownloadCheck::findMissing(const RestDocument &document,
                                                    const QString &local, const QString &storedName,
                                                    int storedRevision, const QString &storedHash,
                                                    bool *blocked)
{
    // A stored name that isn't a plain file name is not followed, nor is one
    // that a folder holds now: a folder is never renamed.
    const RegularFile::Kind oldKind = SynchBackups::isPlainName(storedName)
            ? m_dir.kindOf(storedName)
            : RegularFile::Kind::Missing;
    // Computed even for a name that isn't plain, only for the lines logged below.
    const QString oldShown = m_dir.pathOf(storedName);
    // Checked before the backup is looked at: in a folder moved away, findMissing settles as false
    // with blocked set.
    if (!mayWrite(blocked))
        return false;
    if (oldKind == RegularFile::Kind::Missing || oldKind == RegularFile::Kind::Folder) {
        // true means a file is back at local, and none sends the caller on to compare it with the
        // entry.
        if (m_backups.restoreUnfinished(local, storedName, storedHash))
            return std::nullopt;
        // When redownloadEnabled() holds, a lost file comes down again whatever its revision.
        if (redownloadEnabled()) {
            info(QStringLiteral("Old synch file ") + quoted(oldShown) +
                 QStringLiteral(" was not found"));
            return false;
        }
        // A lost file with an unchanged revision is left missing: true means no download.
        if (storedRevision == document.revisionId) {
            info(QStringLiteral("Old synch file ") + quoted(oldShown) +
                 QStringLiteral(" was not found, but no revision change and No Redownload is "
                                "active, skipping file"));
            return true;
        }
        info(revisionMismatch(storedRevision, document.revisionId));
        return false;
    }
    // A link or a pipe under the stored name is never moved to the new name.
    if (refuseSpecial(storedName, document, blocked))
        return false;
    // The document was renamed on the service since the last synch.
    if (m_dir.moveInto(storedName, m_dir, local))
        info(QStringLiteral("Old synch file ") + quoted(oldShown) + QStringLiteral(" renamed to ") +
             quoted(m_dir.pathOf(local)));
    // None even when the move fails. isUpToDate then finds nothing at local, logs the loss and
    // answers false.
    return std::nullopt;
}
