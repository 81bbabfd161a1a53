#pragma once

#include "base/FolderHandle.h"

#include <QByteArray>
#include <QString>

class FolderDigests;

// The hashes of a synched folder's files against those its state file
// stores: the hex form of SHA-1 written now, or the text form older
// versions stored.
class SynchFileHashes
{
public:
    explicit SynchFileHashes(const FolderHandle &folder) : m_dir(folder) { }

    // Hex SHA-1 of the file's content; empty when it can't be read.
    static QString fileHash(const QString &path);
    QString fileHashOf(const QString &name) const;
    // A digest as a record stores it: hex; empty for none.
    static QString hexOf(const QByteArray &digest);
    // Stored hash against the file name of the folder. With ahead, a digest
    // taken ahead may stand in for reading the file. An unreadable file or
    // an empty record never counts as unchanged.
    bool sameContent(const QString &stored, const QString &name, bool ahead = false) const;
    // A stored hash against a digest: either form, never an empty one.
    static bool isStoredDigest(const QString &stored, const QByteArray &digest);

    // Digests of the folder's files taken ahead; null for none. Not owned.
    void useDigests(FolderDigests *digests) { m_digests = digests; }

private:
    FolderHandle m_dir;
    FolderDigests *m_digests = nullptr;
};
