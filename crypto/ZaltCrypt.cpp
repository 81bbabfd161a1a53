#include "ZaltCrypt.h"

#include "QAESEncryption.h"
#include "RandomString.h"
#include "WrongDecryptionKeyException.h"
#include "ZaltConstants.h"
#include "ZaltCryptException.h"
#include "base/FileHelpers.h"
#include "base/RegularFile.h"

#include <easylogging++.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 chunkSize = 8000000;
constexpr int blockSize = 16;
constexpr int ivLength = 16;
constexpr int tagLength = int(sizeof(encryptedFileTag)) - 1;
constexpr int markerLength = int(sizeof(encryptedFileMarker)) - 1;
constexpr int headerLength = ivLength + tagLength;
constexpr char endByte = '1';

int percentOf(qint64 done, qint64 total)
{
    if (total <= 0 || done >= total)
        return 100;
    return int(done * 100 / total);
}

QByteArray keyBytes(const QString &key)
{
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
}

ZaltCryptException damaged(const QFile &container)
{
    return ZaltCryptException(QStringLiteral("The encrypted file %1 is damaged or incomplete.")
                                      .arg(QFileInfo(container.fileName()).fileName()));
}

// Appends up to wanted bytes after offset, reading until the buffer is full or
// the file ends.
qint64 readFully(QFile *file, QByteArray &buffer, int offset, qint64 wanted)
{
    buffer.resize(int(offset + wanted));
    qint64 got = 0;
    while (got < wanted) {
        const qint64 n = file->read(buffer.data() + offset + got, wanted - got);
        if (n < 0) {
            throw ZaltCryptException(QStringLiteral("Unable to read file %1: %2")
                                             .arg(file->fileName(), file->errorString()));
        }
        if (n == 0)
            break;
        got += n;
    }
    buffer.resize(int(offset + got));
    return got;
}

void writeAll(QFile &file, const char *data, qint64 size)
{
    // Written in slices: the kernel copies a moderate write into the page
    // cache far faster than one of several megabytes.
    constexpr qint64 slice = 1 << 20;
    qint64 written = 0;
    while (written < size) {
        const qint64 n = file.write(data + written, qMin(slice, size - written));
        if (n <= 0)
            break;
        written += n;
    }
    LOG(DEBUG) << "bytes written: " << written;
    if (written != size) {
        throw ZaltCryptException(QStringLiteral("Unable to write file %1: %2")
                                         .arg(file.fileName(), file.errorString()));
    }
}

void closeChecked(QFile &file)
{
    const bool flushed = file.flush();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError) {
        throw ZaltCryptException(QStringLiteral("Unable to write file %1: %2")
                                         .arg(file.fileName(), file.errorString()));
    }
}

// Removes a file that an operation left incomplete when it fails.
class RemoveOnFailure
{
public:
    explicit RemoveOnFailure(const QString &path) : path(path) { }
    ~RemoveOnFailure()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    void keep() { path.clear(); }

private:
    QString path;
};

// Opens a new file beside path, private until replaceWith gives it its
// final mode, under a short name, so a destination name at the length limit
// still works.
bool openBeside(QFile &file, const QString &path)
{
    return !QFileInfo(path).isDir() && RegularFile::createBeside(file, path);
}

// Moves the whole output over its destination in one step, so whatever was
// there stays until the new file is complete. No forced sync: it would cost
// the speed of the plain write.
void replaceWith(QFile &output, const QString &path)
{
    // A file the user kept to themselves stays theirs; the private file
    // takes its final mode only now.
    RegularFile::keepModeOf(output.handle(), path);
    closeChecked(output);
    if (std::rename(QFile::encodeName(output.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        throw ZaltCryptException(QStringLiteral("Unable to write file %1: %2")
                                         .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

// Free space must exceed what the operation may write; a folder that can't be
// measured (-1) is left to the open that follows.
bool enoughSpace(qint64 available, qint64 needed)
{
    return available < 0 || available > needed;
}

} // namespace

// The chunks of one container after its header: each is decrypted with the
// running vector, which then moves on to the chunk's last ciphertext block.
class ZaltCrypt::ChunkDecryption
{
public:
    ChunkDecryption(QFile &source, const QString &key, QByteArray vector)
        : source(source), aesKey(keyBytes(key)), running(std::move(vector))
    {
        chunk.reserve(int(chunkSize));
    }

    bool atEnd() const { return source.atEnd(); }

    // Reads and decrypts the next chunk; the bytes read.
    qint64 next()
    {
        const qint64 read = readFully(&source, chunk, 0, chunkSize);
        if (chunk.size() % blockSize != 0 || chunk.isEmpty())
            throw damaged(source);
        const QByteArray nextVector = chunk.right(blockSize);
        plainText = aes.decode(std::move(chunk), aesKey, running);
        if (plainText.isEmpty())
            throw damaged(source);
        running = nextVector;
        return read;
    }

    const QByteArray &plain() const { return plainText; }

    // Writes the plain text from offset on; the last chunk loses its zero
    // padding and the end byte before it, which must be there in a whole
    // container. Its buffer then takes the next chunk.
    void writeTo(QFile &target, int offset)
    {
        qint64 end = plainText.size();
        if (source.atEnd()) {
            while (end > offset && plainText.at(int(end - 1)) == '\0')
                --end;
            if (end <= offset || plainText.at(int(end - 1)) != endByte)
                throw damaged(source);
            --end;
        }
        if (end > offset)
            writeAll(target, plainText.constData() + offset, end - offset);
        chunk = std::move(plainText);
    }

    // The buffers are let go before the target is put in place.
    void release()
    {
        chunk = QByteArray();
        plainText = QByteArray();
    }

private:
    QFile &source;
    QAESEncryption aes{QAESEncryption::KEY_256, QAESEncryption::MODE_CBC};
    const QByteArray aesKey;
    QByteArray running;
    QByteArray chunk;
    QByteArray plainText;
};

ZaltCrypt::ZaltCrypt(QObject *parent) : QObject(parent), freeSpace(volumeFreeSpace) { }

ZaltCrypt::ZaltCrypt(const QString &encryptedFilesDir, QObject *parent)
    : QObject(parent), encryptedFilesDir(encryptedFilesDir), freeSpace(volumeFreeSpace)
{ }

void ZaltCrypt::setFreeSpaceReader(FreeSpaceReader reader)
{
    freeSpace = reader ? std::move(reader) : FreeSpaceReader(volumeFreeSpace);
}

void ZaltCrypt::cancel()
{
    cancelled.store(true);
}

void ZaltCrypt::reportEncryption(qint64 done, qint64 total)
{
    const int percent = percentOf(done, total);
    LOG(INFO) << "Progress " << percent << "%  " << done << "/" << total;
    emit encryptionProgress(percent);
}

void ZaltCrypt::reportDecryption(qint64 done, qint64 total)
{
    const int percent = percentOf(done, total);
    LOG(INFO) << "Progress " << percent << "%  " << done << "/" << total;
    emit decryptionProgress(percent);
}

QFileInfo *ZaltCrypt::encrypt(const QString &path, const QString &key)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return getEncryptedData(&source, randomString(ivLength, QLatin1String(randomStringAlphabet)),
                            key);
}

QFileInfo *ZaltCrypt::getEncryptedData(QFile *source, const QString &iv, const QString &key)
{
    return writeContainer(source, iv.toUtf8(), key, Placing::Named);
}

QFileInfo *ZaltCrypt::encryptPrivately(const QString &path, const QString &key)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return writeContainer(&source,
                          randomString(ivLength, QLatin1String(randomStringAlphabet)).toUtf8(), key,
                          Placing::Private);
}

QFileInfo *ZaltCrypt::writeContainer(QFile *source, const QByteArray &vector, const QString &key,
                                     Placing placing)
{
    const QString outputPath = checkedContainerPath(source, vector);

    // Written beside an older container, which stays until this one is whole.
    QFile output;
    if (!openBeside(output, outputPath)) {
        LOG(INFO) << "ERROR - Unable to open file " << outputPath;
        return nullptr;
    }
    RemoveOnFailure incomplete(output.fileName());
    LOG(INFO) << "Preparing encryption of " << source->fileName() << " as "
              << (placing == Placing::Named ? outputPath : output.fileName());

    writeAll(output, vector.constData(), vector.size());
    writeAll(output, encryptedFileTag, tagLength);
    emit encryptionStarted();
    if (!encryptContent(source, output, vector, key)) {
        // A partial container is of no use and must not replace an older one.
        output.close();
        emit encryptionEnded();
        return nullptr;
    }
    QString made = outputPath;
    if (placing == Placing::Named) {
        replaceWith(output, outputPath);
    } else {
        // Stays under its short name, its owner's only.
        closeChecked(output);
        made = output.fileName();
    }
    incomplete.keep();
    reportEncryption(source->size(), source->size());
    emit encryptionEnded();
    return new QFileInfo(made);
}

QString ZaltCrypt::checkedContainerPath(QFile *source, const QByteArray &vector)
{
    if (encryptedFilesDir.isEmpty())
        throw ZaltCryptException(QStringLiteral("No folder is set for encrypted files."));
    if (vector.size() != ivLength)
        throw ZaltCryptException(QStringLiteral("The initialisation vector must be 16 bytes."));

    const QString outputPath = encryptedFilesDir + QDir::separator() +
            QFileInfo(source->fileName()).fileName() + QLatin1String(encryptedFileExtension);
    QDir().mkpath(encryptedFilesDir);

    if (!enoughSpace(freeSpace(encryptedFilesDir), source->size())) {
        source->close();
        throw ZaltCryptException(QStringLiteral("Not enough disk space to store encrypted file."));
    }
    return outputPath;
}

bool ZaltCrypt::encryptContent(QFile *source, QFile &output, const QByteArray &vector,
                               const QString &key)
{
    const qint64 total = source->size();
    QAESEncryption aes(QAESEncryption::KEY_256, QAESEncryption::MODE_CBC);
    const QByteArray aesKey = keyBytes(key);
    QByteArray piece;
    piece.reserve(int(chunkSize + blockSize));
    QByteArray running = vector;

    // Encrypts piece in place, writes it and keeps its last block as the next
    // piece's vector, so the pieces form one CBC stream.
    const auto writePiece = [&] {
        QByteArray cipher = aes.encode(std::move(piece), aesKey, running);
        if (cipher.size() < blockSize)
            throw ZaltCryptException(
                    QStringLiteral("Unable to encrypt %1.").arg(source->fileName()));
        writeAll(output, cipher.constData(), cipher.size());
        running = cipher.right(blockSize);
        piece = std::move(cipher);
    };

    piece.append(encryptedFileMarker, markerLength);
    qint64 done = readFully(source, piece, markerLength, chunkSize - markerLength);
    if (source->atEnd())
        piece.append(endByte);
    writePiece();
    reportEncryption(done, total);

    while (!source->atEnd()) {
        if (cancelled.load())
            return false;
        done += readFully(source, piece, 0, chunkSize);
        if (source->atEnd())
            piece.append(endByte);
        writePiece();
        reportEncryption(done, total);
    }
    return true;
}

QFileInfo *ZaltCrypt::decrypt(const QString &path, const QString &key, const QString &targetPath)
{
    QFile container(path);
    if (!container.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return decryptFile(&container, key, targetPath);
}

bool ZaltCrypt::readHeader(QFile &source, qint64 total, QByteArray &vector, qint64 &done)
{
    // Without a length field the size is the only check of a whole container:
    // the header and at least one whole block.
    const qint64 cipherLength = total - headerLength;
    if (cipherLength < blockSize || cipherLength % blockSize != 0)
        throw damaged(source);

    // The vector is taken as its raw bytes, whatever they are.
    done = readFully(&source, vector, 0, ivLength);
    reportDecryption(done, total);
    if (cancelled.load())
        return false;
    QByteArray tag;
    done += readFully(&source, tag, 0, tagLength);
    reportDecryption(done, total);
    if (done != headerLength)
        throw damaged(source);
    return true;
}

// Checked before anything at the target is touched, so a wrong key destroys
// nothing.
void ZaltCrypt::checkKeyAndRoom(QFile &source, const QByteArray &firstPlain,
                                const QString &targetPath, qint64 total)
{
    if (!firstPlain.startsWith(QByteArray::fromRawData(encryptedFileMarker, markerLength))) {
        source.close();
        throw WrongDecryptionKeyException();
    }
    if (!enoughSpace(freeSpace(QFileInfo(targetPath).absolutePath()), total)) {
        source.close();
        throw ZaltCryptException(QStringLiteral("Not enough disk space to store decrypted file"));
    }
}

bool ZaltCrypt::decryptRest(ChunkDecryption &chunks, QFile &target, qint64 done, qint64 total)
{
    while (!chunks.atEnd()) {
        if (cancelled.load())
            return false;
        done += chunks.next();
        chunks.writeTo(target, 0);
        reportDecryption(done, total);
    }
    return true;
}

QFileInfo *ZaltCrypt::decryptFile(QFile *source, const QString &key, const QString &targetPath)
{
    LOG(INFO) << "Preparing decryption of " << QFileInfo(source->fileName()).fileName() << " as "
              << targetPath;
    emit decryptionStarted();
    if (cancelled.load())
        return nullptr;
    const qint64 total = source->size();
    QByteArray vector;
    qint64 done = 0;
    if (!readHeader(*source, total, vector, done))
        return nullptr;
    if (cancelled.load()) {
        emit decryptionEnded();
        return nullptr;
    }
    ChunkDecryption chunks(*source, key, std::move(vector));
    done += chunks.next();
    checkKeyAndRoom(*source, chunks.plain(), targetPath, total);

    // Written beside an existing target, which is replaced only once the
    // whole container has been read and its end byte found: a damaged
    // container must not cost the user the file already there.
    QFile target;
    if (!openBeside(target, targetPath)) {
        LOG(INFO) << "ERROR - Unable to open file " << targetPath;
        return nullptr;
    }
    RemoveOnFailure incomplete(target.fileName());
    chunks.writeTo(target, markerLength);
    reportDecryption(done, total);
    const bool whole = decryptRest(chunks, target, done, total);
    chunks.release();
    if (!whole) {
        // Not whole, so an existing target stays as it was.
        target.close();
        emit decryptionEnded();
        return nullptr;
    }
    replaceWith(target, targetPath);
    incomplete.keep();
    reportDecryption(total, total);
    emit decryptionEnded();
    return new QFileInfo(targetPath);
}
