/*
 * Computes SHA-1 digests of a folder's files and compares them with hashes stored in state
 * records. A stored hash matches either as lower-case hex or in the legacy form that
 * legacyDigestText gives. sameContent may take a digest from the FolderDigests set by useDigests
 * before it reads the file itself.
 */
#include "synch/SynchFileHashes.h"

#include "crypto/FileDigest.h"
#include "synch/FolderDigests.h"

namespace {

// How older versions stored a digest: its bytes up to the first zero byte
// read as UTF-8.
QString legacyDigestText(const QByteArray &digest)
{
    const int end = digest.indexOf('\0');
    return QString::fromUtf8(end < 0 ? digest : digest.left(end));
}

} // namespace

QString SynchFileHashes::fileHash(const QString &path)
{
    return FileDigest::sha1Hex(path);
}

QString SynchFileHashes::fileHashOf(const QString &name) const
{
    return hexOf(FileDigest::sha1At(m_dir, name));
}

QString SynchFileHashes::hexOf(const QByteArray &digest)
{
    return digest.isEmpty() ? QString() : QString::fromLatin1(digest.toHex());
}

bool SynchFileHashes::sameContent(const QString &stored, const QString &name, bool ahead) const
{
    if (stored.isEmpty())
        return false;
    // With ahead and digests set, the digest taken ahead is tried first; if it comes back empty,
    // the file is read below.
    QByteArray digest = m_digests && ahead ? m_digests->take(name) : QByteArray();
    if (digest.isEmpty())
        digest = FileDigest::sha1At(m_dir, name);
    return isStoredDigest(stored, digest);
}

bool SynchFileHashes::isStoredDigest(const QString &stored, const QByteArray &digest)
{
    if (stored.isEmpty() || digest.isEmpty())
        return false;
    if (stored == QString::fromLatin1(digest.toHex()))
        return true;
    // The legacy form must not be empty to match, so a digest whose first byte is zero matches
    // only in hex.
    const QString legacy = legacyDigestText(digest);
    return !legacy.isEmpty() && stored == legacy;
}
