#pragma once

#include "rest/RestDocumentStatus.h"
#include "rest/SessionHandle.h"
#include "synch/TransferSynchs.h"
#include "transfer/TransferRemote.h"
#include "transfer/UploadDropRequest.h"
#include "transfer/UploadItem.h"

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class CheckBoxDelegate;
class HeaderLinkDialog;
class MetaDataModel;
class MetaDataStyledItemDelegate;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QVBoxLayout;
class Rest;
class RestObject;
class UploadDelegate;
class UploadModel;
class UploadProcessorThread;
class UploadProxyModel;
class UploadThread;

// The modal dialog every interactive upload runs in: a loading animation
// while the processor completes the list, then the list with its options
// (include documents, DWG only, defaults, encryption, save as synch), then
// the upload with progress bars and the count of failed entries. Never
// blocks the GUI thread on a worker: cancels are reported back through the
// workers' finished().
class UploadDialog : public QDialog
{
    Q_OBJECT

public:
    // Runs on the request's remote: its session, and what the drop listed.
    explicit UploadDialog(const UploadDropRequest &request, QWidget *parent = nullptr);
    ~UploadDialog() override;

    // Rejected at once when the preparation could not begin.
    int exec() override;

    QString summaryText() const;
    // The working list as it stands (what the table shows).
    const UploadList &items() const { return uploadItems; }
    bool isPrepared() const { return prepared; }
    QTableView *table() const { return tableView; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void handleMetadataVerificationRequest(QList<QString> headers, MetaDataModel *model,
                                           QList<int> *headerIndexToFieldIndex);
    void onDoubleClick(const QModelIndex &index);
    void cancelBtnClicked();
    void okBtnClicked();
    void uploadProcessorThreadFinished();
    void uploadThreadFinished();
    void increaseUploadProgressBar();
    void synchChkBoxStateChanged(int state);
    void docsChkBoxStateChanged(int state);
    void dwgOnlyChkBoxStateChanged(int state);
    void defaultsChkBoxStateChanged(int state);
    void encryptionCheckBoxStateChanged(int state);
    void comboBoxIndexChanged(int index);
    void defaultDescriptionChanged();
    void showEncryptionKeyChkBoxStateChanged(int state);
    void onEncryptionStarted();
    void onEncryptionProgress(int progress);
    void onUploadProgress(double current, double total);

private:
    void buildListPage();
    // The list page's parts, built in this order.
    QFrame *buildOptions();
    void makeUploader();
    void buildTable();
    void buildProgress();
    QFrame *buildDefaults();
    QFrame *buildEncryption();
    void openRowEditors(int row);
    void closeRowEditors(int row);
    void showAllItems();
    void showFoldersOnly();
    bool validateMetadata();
    void setEntryStatus(int index, const ModelItemStatus &status);
    bool synchAllowsStart();
    QList<TransferSynchs::UploadedFolder> plannedSynchFolders() const;
    void keepLocated(const SynchRemote &checks,
                     const QList<TransferSynchs::UploadedFolder> &planned);
    void saveAsSynchs();
    // The entries that failed; a cancelled one is no failure.
    int failedEntries() const;
    QList<TransferSynchs::TransferredFile> uploadedFiles() const;
    void updateSynchExclusion();
    static void clearLayout(QLayout *layout);
    int metaDataColumns() const;

    const QString startText = QStringLiteral("Start");
    const QString cancelText = QStringLiteral("Cancel");
    const QString closeText = QStringLiteral("Close");

    QFrame *progressFrame = nullptr;
    QLabel *encryptingLabel = nullptr;
    QProgressBar *encryptionProgressBar = nullptr;
    QLabel *uploadingLabel = nullptr;
    QProgressBar *uploadProgressBar = nullptr;
    QLabel *totalLabel = nullptr;
    QProgressBar *totalProgressBar = nullptr;
    std::unique_ptr<MetaDataModel> metaDataModel;
    bool prepared = true;
    std::shared_ptr<RestObject> destination;
    UploadList uploadItems;
    UploadList allUploadItems;
    QList<QFileInfo> droppedFolders;
    // The dropped folders whose synchs the user chose to start without.
    QStringList synchLeftOut;
    int folderCount;
    int fileCount;
    int initialFileCount;
    QString destinationText;
    QList<RestDocumentStatus> documentStatuses;
    // The transfer's service, shared with the preparation: what the drop
    // fetched, and the folders the synch check at Start located.
    const std::shared_ptr<TransferRemote> remote;
    // The remote's session; let go when SessionOwner closes it, the workers
    // hold their own.
    SessionHandle rest;
    UploadModel *uploadModel = nullptr;
    UploadProxyModel *proxyModel = nullptr;
    QTableView *tableView = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QLabel *summaryLabel = nullptr;
    QPushButton *okButton = nullptr;
    UploadThread *uploadThread = nullptr;
    QLabel *completedLabel = nullptr;
    QCheckBox *documentsCheckBox = nullptr;
    QCheckBox *synchCheckBox = nullptr;
    QCheckBox *defaultsCheckBox = nullptr;
    QCheckBox *dwgOnlyCheckBox = nullptr;
    QCheckBox *encryptionCheckBox = nullptr;
    QCheckBox *showEncryptionKeyCheckBox = nullptr;
    QComboBox *defaultStatusComboBox = nullptr;
    QLineEdit *defaultDescriptionEdit = nullptr;
    QLineEdit *encryptionKeyEdit = nullptr;
    UploadProcessorThread *uploadProcessorThread = nullptr;
    QPointer<HeaderLinkDialog> headerDialog;
    QLabel *loadingLabel = nullptr;
    QString defaultDescription;
    // The delegates have the dialog as parent.
    UploadDelegate *uploadDelegate = nullptr;
    CheckBoxDelegate *checkBoxDelegate = nullptr;
    MetaDataStyledItemDelegate *metaDataDelegate = nullptr;
};
