#pragma once

#include "base/FolderHandle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// Digests of one folder's files, taken on a few pool threads while the walk
// waits for the folder's listings. A digest is handed out once, and only
// while its file still has the size and modification time it had when it was
// read; for anything else the caller hashes the file in place, so a file
// edited, removed or unreadable since is decided as without this.
class FolderDigests
{
public:
    // Starts reading the first names (a few thousand) of the open folder.
    FolderDigests(const FolderHandle &folder, const QStringList &names);
    // Stops the work and waits for it: at most one file per thread.
    ~FolderDigests();
    FolderDigests(const FolderDigests &) = delete;
    FolderDigests &operator=(const FolderDigests &) = delete;

    // Waits until the threads have read or passed every file.
    void finish();

    // The raw digest of name taken ahead; empty when there is none to trust.
    // Waits when a thread is reading that very file; a file no thread has
    // begun is left to the caller.
    QByteArray take(const QString &name);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
