/*
 * Turns a secret into a stored form and back. The data is compressed when that helps, prefixed
 * with a checksum or SHA-1 hash and one random byte, then each byte is XORed with the key byte at
 * its position mod 8 and with the stored byte before it. The stored form is a version byte, a
 * flags byte and that chained buffer, Base64-encoded for text. Reading undoes the chain, drops the
 * random byte, checks the integrity bytes and uncompresses as the flags say.
 */
#include "CredentialObfuscator.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QRandomGenerator>
#include <QtDebug>

namespace {

constexpr char formatVersion = 3;
constexpr int checksumSize = 2;
constexpr int hashSize = 20;

} // namespace

CredentialObfuscator::CredentialObfuscator(quint64 key)
    : key(key), compression(Compression::Auto), integrity(Integrity::Checksum)
{
    splitKey();
}

CredentialObfuscator::~CredentialObfuscator()
{
    // The key bytes are zeroed before the array is released.
    keyBytes.fill('\0');
    keyBytes.clear();
}

void CredentialObfuscator::splitKey()
{
    keyBytes.resize(8);
    // Least significant byte first: key 0x0102 gives byte 0 = 0x02, byte 1 = 0x01, and the rest 0.
    for (int i = 0; i < 8; ++i)
        keyBytes[i] = char((key >> (8 * i)) & 0xff);
}

QString CredentialObfuscator::obfuscate(const QString &text)
{
    return QString::fromLatin1(obfuscateBytes(text.toUtf8()).toBase64());
}

QByteArray CredentialObfuscator::obfuscateBytes(const QByteArray &data)
{
    if (keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        return QByteArray();
    }

    char flags = 0;
    QByteArray payload = data;
    if (compression != Compression::Never) {
        const QByteArray compressed = qCompress(data, 9);
        // Auto keeps the compressed form only when it is smaller, and the Compressed flag tells
        // the reader which form it got.
        if (compression == Compression::Always || compressed.size() < data.size()) {
            payload = compressed;
            flags |= Compressed;
        }
    }

    QByteArray integrityBytes;
    if (integrity == Integrity::Checksum) {
        QDataStream stream(&integrityBytes, QIODevice::WriteOnly);
        // The 16-bit checksum goes in as two big-endian bytes, matching checksumSize.
        stream << qChecksum(payload.constData(), uint(payload.size()));
        flags |= HasChecksum;
    } else if (integrity == Integrity::Hash) {
        integrityBytes = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
        flags |= HasHash;
    }

    // As the first byte of the chain, the random byte changes every later stored byte, so the same
    // secret is stored differently each time.
    const char randomByte = char(QRandomGenerator::global()->generate() & 0xff);
    QByteArray buffer = randomByte + integrityBytes + payload;

    // Chain each byte to the one stored before it.
    char last = 0;
    for (int i = 0; i < buffer.size(); ++i) {
        buffer[i] = char(buffer.at(i) ^ keyBytes.at(i % 8) ^ last);
        last = buffer.at(i);
    }

    QByteArray result;
    result.reserve(buffer.size() + 2);
    result.append(formatVersion);
    result.append(flags);
    result.append(buffer);
    return result;
}

QString CredentialObfuscator::reveal(const QString &stored)
{
    return QString::fromUtf8(revealBytes(QByteArray::fromBase64(stored.toLatin1())));
}

QByteArray CredentialObfuscator::revealBytes(const QByteArray &stored)
{
    if (keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        return QByteArray();
    }
    // A stored value needs three bytes at least: version, flags and the random byte.
    if (stored.size() < 3)
        return QByteArray();
    if (stored.at(0) != formatVersion) {
        qWarning() << "Invalid version or not a cyphertext.";
        return QByteArray();
    }

    const char flags = stored.at(1);
    QByteArray buffer = stored.mid(2);
    char last = 0;
    for (int i = 0; i < buffer.size(); ++i) {
        const char current = buffer.at(i);
        buffer[i] = char(current ^ keyBytes.at(i % 8) ^ last);
        last = current;
    }
    buffer = buffer.mid(1); // the random byte

    if (flags & HasChecksum) {
        if (buffer.size() < checksumSize)
            return QByteArray();
        quint16 expected = 0;
        QDataStream stream(buffer.left(checksumSize));
        stream >> expected;
        buffer = buffer.mid(checksumSize);
        if (qChecksum(buffer.constData(), uint(buffer.size())) != expected)
            return QByteArray();
    } else if (flags & HasHash) {
        if (buffer.size() < hashSize)
            return QByteArray();
        const QByteArray expected = buffer.left(hashSize);
        buffer = buffer.mid(hashSize);
        if (QCryptographicHash::hash(buffer, QCryptographicHash::Sha1) != expected)
            return QByteArray();
    }

    if (flags & Compressed)
        buffer = qUncompress(buffer);
    return buffer;
}
