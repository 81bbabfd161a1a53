#pragma once

#include "base/FolderHandle.h"
#include "rest/RestDocument.h"

#include <QString>

#include <optional>

class SynchBackups;
class SynchFileHashes;
class SynchStateEntries;

// The download side of a folder's state: whether a document must come down,
// from its entry and the local file at its name; a file in the way is kept
// in the backups first.
class SynchDownloadCheck
{
public:
    SynchDownloadCheck(const FolderHandle &folder, const SynchStateEntries &entries,
                       const SynchFileHashes &hashes, SynchBackups &backups)
        : m_dir(folder), m_entries(entries), m_hashes(hashes), m_backups(backups)
    { }

    // True when the document, stored here as local, need not come down;
    // changed is set when only its description or status changed. blocked
    // is set when a local file stands in the way and could not be backed
    // up, or the folder is no longer where the walk found it: the document
    // must then be skipped.
    bool isUpToDate(const RestDocument &document, const QString &local, bool *changed,
                    bool *blocked);

private:
    // Where nothing stands at local: the file is looked for under its
    // stored name and in the backup. The check's answer when that settles
    // it; none when a file is at local now to be compared.
    std::optional<bool> findMissing(const RestDocument &document, const QString &local,
                                    const QString &storedName, int storedRevision,
                                    const QString &storedHash, bool *blocked);
    // A link or a pipe at name: an error line, blocked set, true.
    bool refuseSpecial(const QString &name, const RestDocument &document, bool *blocked);
    // Whether something stands at name here.
    bool isPresent(const QString &name) const;
    // For a document without an entry: a file of its name is backed up
    // first (blocked set when it can't be). Always false.
    bool isFirstDownloadUpToDate(const RestDocument &document, const QString &local, bool *blocked);
    // For a file edited since its download: it is backed up (blocked set
    // when it can't be). Always false.
    bool isEditedFileUpToDate(const QString &local, bool *blocked);
    // Asked before a file is backed up, renamed or restored here: a folder
    // moved away since the walk found it gets nothing more (blocked set;
    // the walk tells the move once). Only then: an unchanged document costs
    // no look at where the folder stands.
    bool mayWrite(bool *blocked) const;

    FolderHandle m_dir;
    const SynchStateEntries &m_entries;
    const SynchFileHashes &m_hashes;
    SynchBackups &m_backups;
};
