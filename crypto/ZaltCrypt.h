#pragma once

#include "FreeSpace.h"

#include <QObject>
#include <QString>

#include <atomic>

class QFile;
class QFileInfo;

// Writes files into ".zlt" containers and reads them back: a 16-character IV,
// the tag, then AES-256-CBC of the marker, the content and an end byte, under
// the SHA-256 of the key text. Works in chunks of 8,000,000 bytes.
class ZaltCrypt : public QObject
{
    Q_OBJECT

public:
    // Enough for decrypting; encrypt() needs the constructor below.
    explicit ZaltCrypt(QObject *parent = nullptr);
    // encryptedFilesDir is the folder that receives the containers encrypt() writes.
    explicit ZaltCrypt(const QString &encryptedFilesDir, QObject *parent = nullptr);

    // Returns the new container (owned by the caller), or null when the source
    // can't be opened, the container can't be created or the run is cancelled.
    // Throws ZaltCryptException. An older container at the output path is
    // replaced only by a whole new one.
    QFileInfo *encrypt(const QString &path, const QString &key);
    QFileInfo *getEncryptedData(QFile *source, const QString &iv, const QString &key);
    // The same, but the container is a new file of the caller's in that
    // folder under a short name of its own (however long the source's name
    // is), readable by its owner only; the caller removes it.
    QFileInfo *encryptPrivately(const QString &path, const QString &key);

    // Returns the decrypted file (owned by the caller), or null when the
    // container or target can't be opened or the run is cancelled. Throws
    // ZaltCryptException and WrongDecryptionKeyException. An existing target
    // is replaced only when the whole container decrypted, else left as it was.
    QFileInfo *decrypt(const QString &path, const QString &key, const QString &targetPath);
    QFileInfo *decryptFile(QFile *source, const QString &key, const QString &targetPath);

    // Safe from any thread; the object stays cancelled.
    void cancel();

    // Where the disk checks read the free space; the volume's own figure by
    // default. Set before a file is processed.
    void setFreeSpaceReader(FreeSpaceReader reader);

signals:
    void encryptionStarted();
    void encryptionProgress(int percent);
    void encryptionEnded();
    void decryptionStarted();
    void decryptionProgress(int percent);
    void decryptionEnded();

private:
    class ChunkDecryption;

    void reportEncryption(qint64 done, qint64 total);
    // The encryption's steps: the container's path once the folder, the
    // vector and the room are checked; the content, false when cancelled.
    QString checkedContainerPath(QFile *source, const QByteArray &vector);
    // Named: over the container's path when whole; Private: under the short
    // name it was filled in.
    enum class Placing { Named, Private };
    QFileInfo *writeContainer(QFile *source, const QByteArray &vector, const QString &key,
                              Placing placing);
    bool encryptContent(QFile *source, QFile &output, const QByteArray &vector, const QString &key);
    void reportDecryption(qint64 done, qint64 total);
    // The decryption's steps; false: cancelled.
    bool readHeader(QFile &source, qint64 total, QByteArray &vector, qint64 &done);
    void checkKeyAndRoom(QFile &source, const QByteArray &firstPlain, const QString &targetPath,
                         qint64 total);
    bool decryptRest(ChunkDecryption &chunks, QFile &target, qint64 done, qint64 total);

    QString encryptedFilesDir;
    FreeSpaceReader freeSpace;
    std::atomic<bool> cancelled{false};
};
