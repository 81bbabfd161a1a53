#pragma once

#include "base/ModelItemStatus.h"
#include "rest/RestOperation.h"
#include "rest/SessionHandle.h"
#include "transfer/DownloadItem.h"
#include "transfer/QuestionGate.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>

class DownloadLogPosts;
class QAbstractItemModel;
class Rest;
class RestMail;
class ZaltCrypt;

// Runs one download list on its own thread: project and folder entries become
// local folders (mail folders are exported as pages), documents and revisions
// are downloaded after a rights check, ".zlt" containers are decrypted with
// the user's key. Only entries that are QUEUED when the run starts are
// handled.
//
// How a dialog drives it (all calls on the GUI thread):
//   - construct it with the list model, the working list and the session;
//   - queue the selected entries, then call startDownload() (not start()):
//     it takes the worker's own copy of the list and starts the thread;
//   - statuses arrive as itemStatusChanged() and are also written into the
//     model (its progress column) on the GUI thread; the worker never touches the model;
//   - answer documentAlreadyExists() with setOverwriteAnswer() and the two
//     key questions with onKeyProvided() (a null key for Cancel, Escape or
//     the close box);
//   - cancel() never blocks: it answers a pending question, aborts the
//     running request and decryption, and the thread ends soon after; react
//     to finished(), never wait() on the GUI thread. The cancel reaches only
//     this run's requests (its own RestOperation), never another worker's.
//     The log requests of the documents written still go out: once the
//     downloads are over, logRequestsLeft() tells how many, until the run
//     ends. abandon() cuts them short too.
class DownloadThread : public QThread
{
    Q_OBJECT

public:
    // model may be null (then statuses only travel as signals).
    DownloadThread(QAbstractItemModel *model, QList<DownloadItem> *list,
                   const SessionHandle &handle, QObject *parent = nullptr);
    ~DownloadThread() override;

    // Copies the working list as it is now and starts the run.
    void startDownload();
    // The run is saved as a synch: the files it records (documents, not
    // containers, outside the folders of leftOut) are hashed as they are
    // written. Without this call nothing is hashed. Before startDownload().
    void hashRecordedFiles(const QStringList &leftOut);

    // The statuses of every entry as the worker holds them; read after
    // finished().
    QVector<ModelItemStatus> itemStatuses() const;
    // The local path each entry ended at: the folder, the downloaded file or,
    // for a decrypted container, the decrypted file; empty for entries that
    // failed or were not handled. Read after finished().
    QVector<QString> itemFiles() const;
    // The hex SHA-1 of the bytes each downloaded file got, taken as they were
    // written; empty where the file isn't what was written (a decrypted
    // container), where the run isn't recorded (hashRecordedFiles()) or for
    // entries without one. Read after finished().
    QVector<QString> itemHashes() const;

    // Where a container's content goes: the path without ".zlt"; for a
    // revision, the revision mark "(rev n)" moves before the extension.
    // Only the file name is rearranged, never the folder part.
    static QString decryptedFileName(const QString &filePath, bool isRevision);

public slots:
    void cancel();
    // cancel(), and the log requests not yet answered are dropped: for a
    // run that must end now (its window goes).
    void abandon();
    // The answer to documentAlreadyExists(); applyToAll answers every later
    // overwrite question of this run the same way.
    void setOverwriteAnswer(bool overwrite, bool applyToAll);
    // The answer to a key question; a null or empty key means Cancel. With
    // useForEachFile the key is kept for the following containers.
    void onKeyProvided(const QString &key, bool useForEachFile);

signals:
    void itemStatusChanged(int index, const ModelItemStatus &status);
    // After each entry that was queued, handled or cancelled.
    void uploadItemFinished();
    void documentAlreadyExists(const QString &filePath);
    // Key questions for the container of entry `index`, named fileName.
    void encryptedFileDetected(int index, const QString &fileName);
    void wrongDecryptionKeyDetected(int index, const QString &fileName);
    // A local name had to differ from the remote name.
    void fileNameChanged(const QString &originalName, const QString &newName);
    void decryptionStarted();
    void decryptionProgress(int progress);
    void decryptionEnded();
    // Bytes so far and total of the running download; at most every 100 ms
    // or per whole percent.
    void progress(double amount, double total);
    // The downloads are over; count log requests of documents written are
    // still to go. Again after each of them, down to 0.
    void logRequestsLeft(int count);

protected:
    void run() override;
    // Writes a mail folder as HTML pages into folderPath: the overview
    // "mails.html" and, in name + "-src", a page and a body page per mail,
    // the style sheet and each mail's attachments in a folder of its own
    // (the mail id). True when every mail and the overview were written.
    virtual bool exportMailFolder(int folderId, const QString &folderPath, const QString &name);
    bool exportMail(const QString &src, const QString &pagePath, const RestMail &mail);
    // False only when a needed body page can't be written.
    bool writeMailBody(const QString &path, const RestMail &mail);
    // Downloads the attachments; returns their links. Throws as the
    // session does.
    QString downloadAttachments(const RestMail &mail, const QString &src);
    bool writeMailOverview(const QString &folderPath, const QList<RestMail> &mails,
                           const QString &name);

private:
    void handleEntry(int index);
    void downloadFolder(int index);
    void downloadDocument(int index);
    // Null when the user may download from folderId; otherwise why not.
    QString downloadRefusal(int folderId);
    // The local path for the item; null (status set) when it has no usable name.
    QString documentTarget(int index, const DownloadItem &item);
    // False (status set) when an existing file is kept or the run was cancelled.
    bool confirmTarget(int index, const QString &filePath, bool *overwritten);
    // Downloads and decrypts; false (status set) on failure. *hash: the
    // file's as written, when *localFile is that file.
    bool fetchDocument(int index, const DownloadItem &item, const QString &filePath,
                       bool overwritten, ModelItemStatus *pending, QString *localFile,
                       QString *hash);
    // Throws as the session does; sha1, when given, gets the written bytes'
    // digest.
    void transferDocument(const DownloadItem &item, const QString &filePath, QByteArray *sha1);
    // Whether the saved synch records the file of item at filePath as written.
    bool recordsWritten(const DownloadItem &item, const QString &filePath) const;
    // Reports the download to the server, alongside the next download;
    // failures are only logged.
    void logDownloaded(const DownloadItem &item);
    // Returns the pending status after decrypting the container at filePath;
    // *localFile becomes the decrypted file when that worked.
    // replacedFile: the download replaced a file the user had (with consent),
    // so a container that isn't decrypted stays instead of being removed.
    ModelItemStatus decryptContainer(int index, const QString &filePath, bool isRevision,
                                     bool replacedFile, const ModelItemStatus &pending,
                                     QString *localFile);
    bool askOverwrite(const QString &filePath);
    // Null when the user gave no key.
    QString askKey(int index, const QString &fileName, bool wrongKey);
    void forgetKeyUnlessKept();
    void setItemStatus(int index, const ModelItemStatus &status);
    void setItemStatusWithChildren(int index, const ModelItemStatus &status);
    void onTransferProgress(double amount, double total);
    ZaltCrypt *decryptor();

    QAbstractItemModel *model;
    QList<DownloadItem> *items;
    // A hold of the session, let go when the run ends: a closed session
    // lives until then.
    std::shared_ptr<Rest> session;

    // The worker's own state, set up by startDownload().
    QList<DownloadItem> entries;
    QVector<ModelItemStatus> statuses;
    QVector<QString> files;
    QVector<QString> hashes;
    bool prepared = false;
    // Set by hashRecordedFiles().
    bool hashRecorded = false;
    QStringList hashLeftOut;

    std::atomic<bool> cancelled{false};
    std::atomic<bool> downloading{false};
    QMutex runMutex; // guards `crypt` creation and the progress clock
    // This run's own cancel switch and progress for its requests.
    RestOperation operation;
    // The same for its download log requests, sent on a thread of their own
    // while the run lasts; only abandon() cancels them.
    RestOperation logOperation;
    std::unique_ptr<DownloadLogPosts> logPosts;
    std::unique_ptr<ZaltCrypt> crypt;

    QuestionGate overwriteGate;
    QuestionGate keyGate;
    bool overwriteToAll = false;
    bool overwriteAnswer = false;
    QString decryptionKey; // never logged
    bool useKeyForAll = false;

    QElapsedTimer progressClock;
    int lastPercent = -1;
};

// Newest first: true when b's date is earlier than a's.
bool mailNewerThan(const RestMail &a, const RestMail &b);
