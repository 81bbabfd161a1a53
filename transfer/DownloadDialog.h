#pragma once

#include "rest/RestFolder.h"
#include "rest/SessionHandle.h"
#include "synch/TransferSynchs.h"
#include "transfer/DownloadItem.h"
#include "transfer/TransferRemote.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class CheckBoxDelegate;
class ConfirmOverwriteDialog;
class DecryptionKeyDialog;
class DownloadModel;
class DownloadProxyModel;
class DownloadThread;
class QCheckBox;
class QFrame;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QTableView;
class Rest;

// The window of one download: the list with its options, the run on a
// DownloadThread with its progress and questions, and at the end the synchs
// and document lists of the dropped folders and the report of changed names.
//
// Questions are shown window-modal with open(), never with a nested exec():
// a cancel (button, Escape, close box) then only has to cancel the worker,
// which answers its own pending question and ends; the dialog reacts to the
// worker's finished() and never waits for it.
class DownloadDialog : public QDialog
{
    Q_OBJECT

public:
    // remote: the transfer's, made by the drop; the dialog runs on its session.
    DownloadDialog(QList<DownloadItem> items, int folderCount, int fileCount,
                   std::shared_ptr<TransferRemote> remote, QString localPath,
                   QMap<int, QMap<int, QString>> statusNames, QList<RestFolder> folders,
                   QWidget *parent = nullptr);
    ~DownloadDialog() override;

    QString headerText() const;

    // The record of names that had to change, for the report at the end.
    static void addChangedFileName(const QString &originalName, const QString &newName);

    // What the window holds now (for its owner and tests).
    const QList<DownloadItem> &itemList() const { return items; }
    int currentFileCount() const { return fileCount; }
    DownloadThread *downloadThread() const { return thread; }
    // The question now open, or null.
    ConfirmOverwriteDialog *overwriteQuestion() const;
    DecryptionKeyDialog *keyQuestion() const;

    // Lists each document's older revisions below it, off the GUI thread
    // behind a progress window; the list is installed once they are in.
    void fetchRevisions();
    void removeDocuments();

public slots:
    void onDownloadProgress(double amount, double total);
    void reject() override;

private slots:
    void showDecryptionKeyDialog(int index, bool wrongKeyProvided);
    void handleEncryptedFile(int index);
    void handleWrongKey(int index);
    void cancelBtnClicked();
    void okBtnClicked();
    void downloadThreadFinished();
    void increaseProgressBar();
    void documentAlreadyExists(const QString &filePath);
    void revsChkBoxStateChanged(int state);
    void docsChkBoxStateChanged(int state);
    void synchChkBoxStateChanged(int state);
    void listChkBoxStateChanged(int state);
    void onDecryptionStarted();
    void onDecryptionProgress(int progress);
    void onDecryptionEnded();
    void showLogRequestsLeft(int count);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The window's parts, built in this order.
    QFrame *buildHeader();
    void makeWorker(const SessionHandle &session);
    void buildTable();
    QLayout *buildButtons();
    void buildProgress();

    void startOrClose();
    void installItems(const QList<DownloadItem> &list, int files);
    void revisionsFetched(std::exception_ptr failure);
    bool synchAllowsStart();
    void saveAsSynchs();
    QList<TransferSynchs::TransferredFile> downloadedFiles() const;
    void downloadDocumentLists();
    void reportChangedNames();
    static QString withSlash(const QString &path);

    QList<DownloadItem> items;
    QList<DownloadItem> originalItems;
    QList<RestFolder> folders;
    // The local folders whose synchs the user chose to start without.
    QStringList synchLeftOut;
    // The transfer's service: what the drop fetched, and the folders the
    // check at Start located, which the end's check asks no more.
    std::shared_ptr<TransferRemote> remote;
    int folderCount;
    int fileCount;
    int originalFileCount;
    QMap<int, QMap<int, QString>> statusNames;
    // Let go when SessionOwner closes it; the worker holds its own.
    SessionHandle session;
    QString localPath;

    DownloadModel *model = nullptr;
    DownloadProxyModel *proxy = nullptr;
    DownloadThread *thread = nullptr;
    bool started = false;

    QLabel *headerLabel = nullptr;
    QCheckBox *synchChkBox = nullptr;
    QCheckBox *listChkBox = nullptr;
    QCheckBox *docsChkBox = nullptr;
    QCheckBox *revsChkBox = nullptr;
    QTableView *table = nullptr;
    CheckBoxDelegate *delegate = nullptr;
    QPushButton *cancelBtn = nullptr;
    QPushButton *okBtn = nullptr;
    QFrame *progressFrame = nullptr;
    QProgressBar *downloadBar = nullptr;
    QLabel *decryptionLabel = nullptr;
    QProgressBar *decryptionBar = nullptr;
    QProgressBar *totalBar = nullptr;
    QLabel *logLabel = nullptr;
    QPointer<ConfirmOverwriteDialog> overwriteDialog;
    QPointer<DecryptionKeyDialog> keyDialog;
    // The revisions being fetched; a change of the list stops them.
    struct RevisionFetch;
    std::unique_ptr<RevisionFetch> revisionFetch;

    static QStringList changedOriginalNames;
    static QStringList changedNewNames;
};
