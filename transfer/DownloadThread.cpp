/*
 * Downloads the dialog's list entries on a QThread. startDownload() takes a snapshot of the list
 * and its statuses, then starts run(). run() goes through the entries in order and handles only
 * those that were QUEUED, creating a local folder for a project or folder and fetching every other
 * entry as a document. Each status is recorded and then sent through itemStatusChanged to the
 * model's thread. Questions for the user (overwrite, decryption key) go out as signals while the
 * worker blocks on a gate, which setOverwriteAnswer()/onKeyProvided() answer and cancel() opens.
 * runMutex guards crypt and the progress throttling state shared with other threads.
 */
#include "DownloadThread.h"

#include "base/FileHelpers.h"
#include "base/FileNames.h"
#include "base/TempFolder.h"
#include "crypto/WrongDecryptionKeyException.h"
#include "crypto/ZaltConstants.h"
#include "crypto/ZaltCrypt.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "synch/SynchPropertyFile.h"
#include "transfer/DownloadColumns.h"
#include "transfer/DownloadLogPosts.h"
#include "transfer/EntryStatuses.h"
#include "transfer/RefusedSynchs.h"
#include "transfer/TransferCallFailures.h"
#include "transfer/TransferItems.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QScopeGuard>

#include <easylogging++.h>

namespace {

// The failure text used whenever no decryption key is given.
const QString userCanceledKey = QStringLiteral("User canceled key input");
const QString successful = QStringLiteral("Successful");
// A progress signal goes out only after this many milliseconds, unless the percentage changed.
constexpr qint64 progressInterval = 100; // ms

ModelItemStatus failed(const QString &message)
{
    return ModelItemStatus(Utils::MODELSTATUS::FAILED, message);
}

// dir + "/" + name when that is a plain entry of dir; null otherwise.
QString childPath(const QString &dir, const QString &name)
{
    // Rejects names that would leave dir or name a subfolder. Example: "x.pdf" with "C:/out/"
    // gives "C:/out/x.pdf", while ".." or "a/b" gives a null string.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

bool isContainer(const QString &filePath)
{
    // The extension is checked first, so other files are never opened.
    if (!filePath.endsWith(QLatin1String(encryptedFileExtension)))
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // With a tag of n bytes, the read takes 16 + n bytes, and the tag must fill exactly the last n
    // of them.
    const int tagEnd = 16 + int(qstrlen(encryptedFileTag));
    const QByteArray head = file.read(tagEnd);
    LOG(DEBUG) << "first bytes of " << filePath << " = " << head.toHex().constData();
    // The tag stands behind the 16-byte vector; a shorter file has no room for it.
    return head.size() == tagEnd && head.endsWith(encryptedFileTag);
}

} // namespace

DownloadThread::DownloadThread(QAbstractItemModel *model, QList<DownloadItem> *list,
                               const SessionHandle &handle, QObject *parent)
    : QThread(parent), model(model), items(list), session(handle.hold())
{
    Utils::registerTransferTypes();
    if (model) {
        // Statuses reach the model on its own (GUI) thread.
        connect(this, &DownloadThread::itemStatusChanged, model,
                [model](int index, const ModelItemStatus &status) {
                    // Because model is the connection's context object, this lambda runs on the
                    // model's thread even though the signal is emitted on the worker.
                    EntryStatuses::show(model, DownloadColumns::Progress, index, status);
                });
    }
    // Emitted on the worker while it transfers.
    connect(&operation, &RestOperation::downloadProgress, this, &DownloadThread::onTransferProgress,
            Qt::DirectConnection);
}

// abandon() also cancels the log posts, so wait() isn't held up by queued posts.
DownloadThread::~DownloadThread()
{
    // The dialog deletes the thread only after finished(); be safe anyway.
    abandon();
    wait();
}

void DownloadThread::startDownload()
{
    // Works only once: prepared blocks a second start and also blocks any later
    // hashRecordedFiles().
    if (isRunning() || prepared)
        return;
    // The run works on this copy, so the dialog's list is not read from the worker. files and
    // hashes stay empty strings for every entry that doesn't succeed.
    entries = items ? *items : QList<DownloadItem>();
    statuses.clear();
    statuses.reserve(entries.size());
    for (const DownloadItem &item : qAsConst(entries))
        statuses << item.status;
    files = QVector<QString>(entries.size());
    hashes = QVector<QString>(entries.size());
    prepared = true;
    start();
}

void DownloadThread::hashRecordedFiles(const QStringList &leftOut)
{
    // Takes effect only before startDownload().
    if (isRunning() || prepared)
        return;
    hashRecorded = true;
    hashLeftOut = leftOut;
}

QVector<ModelItemStatus> DownloadThread::itemStatuses() const
{
    return statuses;
}

QVector<QString> DownloadThread::itemFiles() const
{
    return files;
}

QVector<QString> DownloadThread::itemHashes() const
{
    return hashes;
}

// Both gates are opened, so a worker waiting for an answer wakes and takes "no". crypt is touched
// under runMutex because the worker creates it and resets it.
void DownloadThread::cancel()
{
    cancelled = true;
    overwriteGate.cancel();
    keyGate.cancel();
    operation.setCancelled(true);
    QMutexLocker locker(&runMutex);
    if (crypt)
        crypt->cancel();
}

void DownloadThread::abandon()
{
    cancel();
    // Only here are the log posts cancelled as well; a plain cancel() still lets every written
    // document be logged.
    logOperation.setCancelled(true);
}

void DownloadThread::setOverwriteAnswer(bool overwrite, bool applyToAll)
{
    overwriteGate.answer(QVariantList{overwrite, applyToAll});
}

void DownloadThread::onKeyProvided(const QString &key, bool useForEachFile)
{
    keyGate.answer(QVariantList{key, useForEachFile});
}

void DownloadThread::run()
{
    if (!prepared) {
        LOG(ERROR) << "Download thread started without startDownload(); nothing downloaded";
        return;
    }
    const Utils::TransferActivity activity;
    const RestOperation::Scope scope(&operation);
    // The log requests still queued go before the session is let go; the
    // dialog is told they are what the run waits for.
    const auto release = qScopeGuard([this] {
        if (logPosts)
            logPosts->announce();
        logPosts.reset();
        session.reset();
    });
    try {
        logPosts = std::make_unique<DownloadLogPosts>(
                session, &logOperation, [this](int count) { emit logRequestsLeft(count); });
        for (int index = 0; index < entries.size(); ++index) {
            // Read before the status may change. After a cancel, every remaining entry is marked
            // canceled, even one that wasn't queued, but uploadItemFinished is emitted only for
            // queued entries.
            const bool wasQueued = statuses.at(index).status == Utils::MODELSTATUS::QUEUED;
            if (cancelled)
                setItemStatus(index, EntryStatuses::canceled());
            else if (wasQueued)
                handleEntry(index);
            if (wasQueued)
                emit uploadItemFinished();
        }
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Download run ended early: " << text.log;
    }
    // Reset under the mutex so a concurrent cancel() doesn't use a crypt that is being destroyed.
    QMutexLocker locker(&runMutex);
    crypt.reset();
}

void DownloadThread::handleEntry(int index)
{
    try {
        const QString type = entries.at(index).type;
        // Projects and folders both become local folders; every other type is fetched as a
        // document. An exception from either becomes a failed status carrying its user text.
        if (type == QLatin1String("Project") || type == QLatin1String("Folder"))
            downloadFolder(index);
        else
            downloadDocument(index);
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Download of entry " << index << " failed: " << text.log;
        setItemStatus(index, failed(text.user));
    }
}

void DownloadThread::setItemStatus(int index, const ModelItemStatus &status)
{
    statuses[index] = status;
    emit itemStatusChanged(index, status);
}

void DownloadThread::setItemStatusWithChildren(int index, const ModelItemStatus &status)
{
    // The same status is given to the entry and to every entry below it, each through
    // setItemStatus().
    EntryStatuses::setWithChildren(
            entries, index, status,
            [this](int entry, const ModelItemStatus &given) { setItemStatus(entry, given); });
}

void DownloadThread::downloadFolder(int index)
{
    const DownloadItem &item = entries.at(index);
    const QString localName = Utils::sanitizeFileName(item.name);
    if (localName != item.name)
        emit fileNameChanged(item.name, localName);
    const QString folderPath = childPath(item.localDir, localName);
    // Read before mkpath, so the message can tell an existing folder from a new one.
    const bool existed = !folderPath.isNull() && QFileInfo(folderPath).isDir();
    // The length check comes first. It and a failed creation mark the folder and all its children
    // failed, while a failed mail export marks only the folder.
    if (!folderPath.isNull() && !SynchPropertyFile::pathFits(folderPath)) {
        setItemStatusWithChildren(index,
                                  failed(QStringLiteral("Could not create folder, the local path "
                                                        "is too long")));
        return;
    }
    // mkpath is also true for a folder that already exists; isDir confirms that a directory stands
    // at the path.
    if (folderPath.isNull() || !QDir().mkpath(folderPath) || !QFileInfo(folderPath).isDir()) {
        setItemStatusWithChildren(
                index, failed(QStringLiteral("Could not create folder, permissions problem?")));
        return;
    }
    if (item.folderType == QLatin1String("mail") &&
        !exportMailFolder(item.id, folderPath, localName)) {
        setItemStatus(
                index,
                failed(QStringLiteral("Error while downloading emails, mail folder incomplete")));
        return;
    }
    files[index] = folderPath;
    setItemStatus(index,
                  ModelItemStatus(Utils::MODELSTATUS::SUCCESS,
                                  existed ? QStringLiteral("Folder already existed") : successful));
}

void DownloadThread::downloadDocument(int index)
{
    const DownloadItem item = entries.at(index);

    // An empty string means the download is allowed.
    const QString refusal = downloadRefusal(item.folderId);
    if (!refusal.isEmpty()) {
        LOG(ERROR) << "downloadDocument(Revision) not approved, errormessage: " << refusal;
        setItemStatus(index, failed(refusal));
        return;
    }

    const QString filePath = documentTarget(index, item);
    if (filePath.isNull())
        return;

    bool overwritten = false;
    // overwritten records that the target file already existed and the user agreed to replace it.
    if (!confirmTarget(index, filePath, &overwritten))
        return;

    QString localFile = filePath;
    // Starts as success; decryption may replace it with a failure or a cancel.
    ModelItemStatus pending(Utils::MODELSTATUS::SUCCESS,
                            overwritten ? QStringLiteral("Overwritten") : successful);
    QString hash;
    if (!fetchDocument(index, item, filePath, overwritten, &pending, &localFile, &hash))
        return;

    // The file and hash are recorded only on success. logDownloaded() runs whenever the bytes
    // arrived, even when decryption left the entry failed.
    if (pending.status == Utils::MODELSTATUS::SUCCESS) {
        files[index] = localFile;
        hashes[index] = hash;
    }
    setItemStatus(index, pending);
    logDownloaded(item);
}

// The folder's rights come from the session's cache: no request.
QString DownloadThread::downloadRefusal(int folderId)
{
    return session->getFolderAccess(folderId).canDownload
            ? QString()
            : QStringLiteral("You don't have permission to download this file");
}

QString DownloadThread::documentTarget(int index, const DownloadItem &item)
{
    // The name is trimmed before sanitizing, and a rename is reported against the trimmed name. A
    // null path marks the entry failed, and the caller stops.
    const QString trimmed = item.name.trimmed();
    const QString fileName = Utils::sanitizeFileName(trimmed);
    if (fileName != trimmed)
        emit fileNameChanged(trimmed, fileName);
    const QString filePath = childPath(item.localDir, fileName);
    if (filePath.isNull()) {
        LOG(ERROR) << "No usable local name for " << item.name;
        setItemStatus(index,
                      failed(QStringLiteral("The document could not be created or "
                                            "overwritten, permission problem?")));
    }
    return filePath;
}

bool DownloadThread::confirmTarget(int index, const QString &filePath, bool *overwritten)
{
    // The cancel check runs even when no file exists, so a cancel that arrived meanwhile stops the
    // entry before any transfer.
    if (QFileInfo::exists(filePath)) {
        if (!askOverwrite(filePath)) {
            setItemStatus(
                    index,
                    cancelled ? EntryStatuses::canceled()
                              : failed(QStringLiteral("File existed already, skipped by user")));
            return false;
        }
        *overwritten = true;
    }
    if (cancelled) {
        setItemStatus(index, EntryStatuses::canceled());
        return false;
    }
    return true;
}

bool DownloadThread::fetchDocument(int index, const DownloadItem &item, const QString &filePath,
                                   bool overwritten, ModelItemStatus *pending, QString *localFile,
                                   QString *hash)
{
    // A revision entry, or a document with a revision id, makes decryptedFileName move the
    // revision mark.
    const bool isRevision = item.type == QLatin1String("Revision") || item.revisionId != 0;
    TransferCallFailures::Subject subject;
    subject.what = filePath;
    // A hash costs a pass over every byte: taken only where it is recorded.
    const bool hashed = recordsWritten(item, filePath);
    // Exceptions thrown inside are classified into outcome.kind; an Encryption failure also drops
    // a key that was not kept for all files.
    const auto outcome = TransferCallFailures::download.run(subject, [&] {
        QByteArray sha1;
        transferDocument(item, filePath, hashed ? &sha1 : nullptr);
        if (isContainer(filePath))
            *pending =
                    decryptContainer(index, filePath, isRevision, overwritten, *pending, localFile);
        // A decrypted file is not what was written: its hash is read later.
        if (*localFile == filePath && !sha1.isEmpty())
            *hash = QString::fromLatin1(sha1.toHex());
    });
    if (outcome.ok())
        return true;
    if (outcome.kind == TransferCallFailures::Failure::Encryption)
        forgetKeyUnlessKept();
    setItemStatus(index, EntryStatuses::ofFailedCall(outcome));
    return false;
}

bool DownloadThread::recordsWritten(const DownloadItem &item, const QString &filePath) const
{
    // A container's bytes are not the decrypted file's: that is read when recorded.
    return hashRecorded && item.type == QLatin1String("Document") && !isContainer(filePath) &&
            !RefusedSynchs::isLeftOut(filePath, hashLeftOut);
}

void DownloadThread::transferDocument(const DownloadItem &item, const QString &filePath,
                                      QByteArray *sha1)
{
    {
        // Reset under the mutex that onTransferProgress() reads them under, so the first report of
        // each document gets through.
        QMutexLocker locker(&runMutex);
        progressClock.invalidate();
        lastPercent = -1;
    }
    // Progress counts while this guard lives.
    struct Downloading
    {
        std::atomic<bool> &flag;
        explicit Downloading(std::atomic<bool> &f) : flag(f) { flag = true; }
        ~Downloading() { flag = false; }
    } downloadingNow(downloading);
    // The session writes beside the target and replaces it only when
    // the whole document arrived, so a failure keeps what was there.
    if (item.type == QLatin1String("Revision")) {
        session->downloadRevision(item.id, filePath, item.size, sha1);
        LOG(INFO) << "Rest downloadRevision() successful, filename: " << item.name;
    } else if (item.revisionId != 0) {
        session->downloadDocumentRevision(item.folderId, item.id, item.revisionId, filePath,
                                          item.size, sha1);
        LOG(INFO) << "Rest downloadDocumentRevision() successful, filename: " << item.name;
    } else {
        session->downloadDocument(item.folderId, item.id, filePath, false, item.size, sha1);
        LOG(INFO) << "Rest downloadDocument() successful, filename: " << item.name;
    }
}

void DownloadThread::logDownloaded(const DownloadItem &item)
{
    // The type goes out upper-cased; for example, "Document" becomes "DOCUMENT".
    logPosts->post(item.projectId, item.id, item.type.toUpper());
}

ModelItemStatus DownloadThread::decryptContainer(int index, const QString &filePath,
                                                 bool isRevision, bool replacedFile,
                                                 const ModelItemStatus &pending, QString *localFile)
{
    const QString target = decryptedFileName(filePath, isRevision);
    // A null target means no usable name was left; see decryptedFileName().
    if (target.isNull())
        return failed(QStringLiteral("The document could not be created or overwritten, "
                                     "permission problem?"));
    // When the existing target is kept, the function returns here, so the container stays.
    if (QFileInfo::exists(target) && !askOverwrite(QFileInfo(target).canonicalFilePath())) {
        // Refused: the container stays as downloaded.
        return cancelled ? EntryStatuses::canceled() : pending;
    }

    ModelItemStatus status = pending;
    const QString fileName = QFileInfo(filePath).fileName();
    // A key kept from an earlier file is used without asking.
    QString key = decryptionKey.isNull() ? askKey(index, fileName, false) : decryptionKey;
    if (key.isEmpty()) {
        status = failed(userCanceledKey);
        // With "use for each file" set, giving no key cancels the whole run.
        if (useKeyForAll)
            cancelled = true;
    } else {
        // The container reader replaces an existing target only with a whole
        // decrypted file.
        for (;;) {
            // The loop asks again after each wrong key and ends on success, on an empty answer or
            // on a null result.
            std::unique_ptr<QFileInfo> result;
            try {
                result.reset(decryptor()->decrypt(filePath, key, target));
            } catch (const WrongDecryptionKeyException &) {
                key = askKey(index, fileName, true);
                if (!key.isEmpty())
                    continue;
                status = failed(userCanceledKey);
                if (useKeyForAll)
                    cancelled = true;
                break;
            }
            // A null result means a cancel if the run was cancelled, and otherwise a failure.
            if (!result)
                status = cancelled ? EntryStatuses::canceled() : failed(userCanceledKey);
            else
                *localFile = target;
            break;
        }
    }
    forgetKeyUnlessKept();
    // Removing an undecrypted container that replaced the user's own file
    // would leave neither.
    if (status.status == Utils::MODELSTATUS::SUCCESS || !replacedFile)
        removeFileIfExists(filePath);
    return status;
}

bool DownloadThread::askOverwrite(const QString &filePath)
{
    // After "apply to all", the stored answer is returned without asking.
    if (!overwriteToAll) {
        // Armed before the emit, so an answer can't come before the wait.
        overwriteGate.arm();
        emit documentAlreadyExists(filePath);
        QVariant answer;
        if (!overwriteGate.wait(&answer))
            return false; // cancelled: "No"
        const QVariantList values = answer.toList();
        overwriteAnswer = values.value(0).toBool();
        overwriteToAll = values.value(1).toBool();
    }
    return overwriteAnswer;
}

QString DownloadThread::askKey(int index, const QString &fileName, bool wrongKey)
{
    // wrongKey chooses which signal is emitted; both go through the same gate.
    keyGate.arm();
    if (wrongKey)
        emit wrongDecryptionKeyDetected(index, fileName);
    else
        emit encryptedFileDetected(index, fileName);
    QVariant answer;
    if (!keyGate.wait(&answer)) {
        decryptionKey.clear();
        return QString();
    }
    const QVariantList values = answer.toList();
    decryptionKey = values.value(0).toString();
    useKeyForAll = values.value(1).toBool();
    // An empty answer becomes a null string, so decryptContainer's isNull() check asks again for
    // the next file.
    if (decryptionKey.isEmpty())
        decryptionKey = QString();
    return decryptionKey;
}

void DownloadThread::forgetKeyUnlessKept()
{
    // Clears the key unless the user chose to use it for each file.
    if (!useKeyForAll)
        decryptionKey = QString();
}

ZaltCrypt *DownloadThread::decryptor()
{
    QMutexLocker locker(&runMutex);
    // Created lazily under the mutex. When a cancel came first, the new crypt starts out
    // cancelled.
    if (!crypt) {
        // Made on the worker; its signals reach ours directly and ours are
        // queued to the dialog.
        crypt = std::make_unique<ZaltCrypt>();
        connect(crypt.get(), &ZaltCrypt::decryptionStarted, this,
                &DownloadThread::decryptionStarted, Qt::DirectConnection);
        connect(crypt.get(), &ZaltCrypt::decryptionProgress, this,
                &DownloadThread::decryptionProgress, Qt::DirectConnection);
        connect(crypt.get(), &ZaltCrypt::decryptionEnded, this, &DownloadThread::decryptionEnded,
                Qt::DirectConnection);
        if (cancelled)
            crypt->cancel();
    }
    return crypt.get();
}

void DownloadThread::onTransferProgress(double amount, double total)
{
    // The session reports every transfer it runs; only ours count.
    if (!downloading || total <= 0)
        return;
    // Example: amount 512 of total 2048 gives 25.
    const int percent = int(amount * 100.0 / total);
    QMutexLocker locker(&runMutex);
    // Example: 41 followed by 41 within 50 ms is dropped, while 42 is emitted at once.
    const bool due = !progressClock.isValid() || progressClock.elapsed() >= progressInterval ||
            percent != lastPercent;
    if (!due)
        return;
    progressClock.start();
    lastPercent = percent;
    // Unlocked before emitting, so the signal is not sent while runMutex is held.
    locker.unlock();
    emit progress(amount, total);
}

QString DownloadThread::decryptedFileName(const QString &filePath, bool isRevision)
{
    const QFileInfo info(filePath);
    QString name = info.fileName();
    const QString extension = QLatin1String(encryptedFileExtension);
    // Removes the last occurrence of the encrypted extension.
    const int at = name.lastIndexOf(extension);
    if (at >= 0)
        name.remove(at, extension.size());
    if (isRevision) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const int mark = name.lastIndexOf(QLatin1String(" (rev"));
        const int close = name.lastIndexOf(QLatin1Char(')'));
        // Moves the revision mark in front of the extension. Example: "plan.pdf (rev2)" has dot=4,
        // mark=8 and close=14, which gives "plan (rev2).pdf".
        if (dot >= 0 && dot < mark && mark < close)
            name = name.left(dot) + name.mid(mark, close - mark + 1) + name.mid(dot, mark - dot) +
                    name.mid(close + 1);
    }
    // dir keeps the trailing separator of filePath.
    const QString dir = filePath.left(filePath.size() - info.fileName().size());
    // An empty name, "." or ".." gives a null string, which the caller turns into a failure.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return dir + name;
}
