/*
 * Runs an upload in two stages inside one dialog. First a loading animation shows while
 * UploadProcessorThread prepares the entries and metadata; its finished signal either closes the
 * dialog or builds the list page from its results. The list page wires UploadModel, a sort proxy
 * and the delegates to the entries, and the OK button's text selects what a click does: Start
 * launches UploadThread, Cancel stops it, Close accepts. The prepared flag is cleared by every
 * cancel or failure and is read by exec, the metadata verification request and the end of
 * preparation to decide whether to go on.
 */
#include "UploadDialog.h"

#include "base/CheckBoxDelegate.h"
#include "base/Prompts.h"
#include "base/TransferProxyModels.h"
#include "rest/FailureText.h"
#include "rest/MetaDataModel.h"
#include "rest/Rest.h"
#include "rest/RestObject.h"
#include "rest/SessionOwner.h"
#include "transfer/EntryStatuses.h"
#include "transfer/HeaderLinkDialog.h"
#include "transfer/MetaDataStyledItemDelegate.h"
#include "transfer/TransferItems.h"
#include "transfer/UploadColumns.h"
#include "transfer/UploadDelegate.h"
#include "transfer/UploadHeaderState.h"
#include "transfer/UploadModel.h"
#include "transfer/UploadProcessorThread.h"
#include "transfer/UploadThread.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <easylogging++.h>

namespace {

constexpr int fixedColumns = UploadColumns::FirstMetaData;
// Persistent editors are opened for every row on building the list page only when it has fewer
// rows than this; other rows get theirs on a double-click.
constexpr int editorRowLimit = 20;
const QString metadataFileName = QStringLiteral("metadata.xlsx");

bool isDrawing(const QFileInfo &info)
{
    // For example "PLAN.DWG" counts and "plan.dwg.bak" does not, since the suffix is the text
    // after the last dot.
    return info.exists() && info.isFile() &&
            info.suffix().compare(QLatin1String("dwg"), Qt::CaseInsensitive) == 0;
}

} // namespace

UploadDialog::UploadDialog(const UploadDropRequest &request, QWidget *parent)
    : QDialog(parent), destination(request.destination), uploadItems(request.items),
      allUploadItems(request.items), droppedFolders(request.droppedFolders),
      folderCount(request.folderCount), fileCount(request.fileCount),
      initialFileCount(request.fileCount), destinationText(request.destinationText),
      documentStatuses(request.statuses), remote(request.remote), rest(remote->session())
{
    // Registration must happen before the threads' queued signals carry these types.
    Utils::registerTransferTypes();
    metaDataModel = std::make_unique<MetaDataModel>();
    uploadProcessorThread = new UploadProcessorThread(destination.get(), remote, uploadItems,
                                                      documentStatuses, this);
    connect(uploadProcessorThread, &QThread::finished, this,
            &UploadDialog::uploadProcessorThreadFinished);
    connect(uploadProcessorThread, &UploadProcessorThread::metadataVerificationRequested, this,
            &UploadDialog::handleMetadataVerificationRequest);
    // A closing session cancels the work running on it; the dialog keeps
    // nothing of it.
    connect(&SessionOwner::instance(), &SessionOwner::sessionClosing, this,
            [this](const SessionHandle &closing) {
                // Other sessions closing don't concern this dialog.
                if (closing != this->rest)
                    return;
                // Cancelling first lets the work end through its own finished signals before the
                // handle is dropped.
                if (!uploadProcessorThread->isFinished() ||
                    (uploadThread && uploadThread->isRunning()))
                    cancelBtnClicked();
                this->rest.reset();
            });

    loadingLabel = new QLabel(this);
    auto *movie = new QMovie(QStringLiteral(":/images/icons/loading_big.gif"), QByteArray(),
                             loadingLabel);
    loadingLabel->setMovie(movie);
    movie->start();
    mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(loadingLabel, 0, Qt::AlignHCenter);
    // The thread starts only after its finished connection is made, so a fast end cannot be
    // missed.
    uploadProcessorThread->start();
}

UploadDialog::~UploadDialog()
{
    // The threads are children; their destructors cancel and wait. Both have
    // normally ended by now.
    delete uploadThread;
    uploadThread = nullptr;
    delete uploadProcessorThread;
    uploadProcessorThread = nullptr;
    // The view, its model and delegates read the list and the metadata model,
    // which are members and go before the base class deletes its children.
    delete tableView;
    tableView = nullptr;
    delete proxyModel;
    delete uploadModel;
    delete metaDataDelegate;
    delete uploadDelegate;
    delete checkBoxDelegate;
}

int UploadDialog::exec()
{
    // When preparation already ended by cancel or failure the dialog is not shown and the caller
    // sees Rejected.
    return prepared ? QDialog::exec() : QDialog::Rejected;
}

QString UploadDialog::summaryText() const
{
    // For example 3 folders and 12 files give "3 folders, 12 files upload to " followed by the
    // destination text.
    return QString::number(folderCount) + QStringLiteral(" folders, ") +
            QString::number(fileCount) + QStringLiteral(" files upload to ") + destinationText;
}

int UploadDialog::metaDataColumns() const
{
    // A negative count from the metadata model is read as no metadata columns.
    return qMax(0, metaDataModel->getColumnCount());
}

void UploadDialog::handleMetadataVerificationRequest(QList<QString> headers, MetaDataModel *model,
                                                     QList<int> *headerIndexToFieldIndex)
{
    if (!prepared) {
        // After a cancel nobody will answer a dialog, so the processor is told at once that
        // verification is skipped instead of waiting.
        uploadProcessorThread->metadataVerificationSkipped();
        return;
    }
    auto *dialog = new HeaderLinkDialog(headers, model, headerIndexToFieldIndex, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumSize(836, 408);
    connect(dialog, &QDialog::accepted, uploadProcessorThread,
            &UploadProcessorThread::metadataVerified);
    connect(dialog, &QDialog::rejected, uploadProcessorThread,
            &UploadProcessorThread::metadataVerificationSkipped);
    // Kept so a cancel can reject it while it is open.
    headerDialog = dialog;
    // Window-modal, without a nested event loop: every way of closing it answers.
    dialog->open();
}

void UploadDialog::reject()
{
    // Escape and the window's close go through the same staged cancel as the button.
    cancelBtnClicked();
}

void UploadDialog::closeEvent(QCloseEvent *event)
{
    // Only once the list page exists is there a header whose layout can be kept.
    if (tableView)
        UploadHeaderState::save(*tableView);
    QDialog::closeEvent(event);
}

void UploadDialog::cancelBtnClicked()
{
    // Three stages: while preparing, while uploading, and otherwise, when nothing runs and the
    // dialog may close at once.
    if (uploadProcessorThread && !uploadProcessorThread->isFinished()) {
        prepared = false;
        if (headerDialog)
            headerDialog->reject();
        // The dialog closes when the processor's finished() arrives.
        uploadProcessorThread->cancel();
        return;
    }
    if (uploadThread && uploadThread->isRunning()) {
        prepared = false;
        // The dialog stays; uploadThreadFinished follows.
        uploadThread->cancel();
        return;
    }
    prepared = false;
    QDialog::reject();
}

void UploadDialog::uploadProcessorThreadFinished()
{
    try {
        // A failure is told by the processor still running unprompted; prepared true with
        // isCancelled false is the only way on to the list page.
        if (!prepared || uploadProcessorThread->isCancelled()) {
            // A failure says why before the dialog goes; a cancel closes it quietly.
            const QString reason = prepared ? uploadProcessorThread->failureText() : QString();
            prepared = false;
            if (!reason.isEmpty())
                Prompts::warning(QStringLiteral("The upload could not be prepared. ") + reason);
            QDialog::reject();
            return;
        }
        buildListPage();
    } catch (...) {
        // Exceptions are caught here because none may leave a slot called from the event loop.
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Upload list could not be shown: " << text.log;
        prepared = false;
        QDialog::reject();
    }
}

void UploadDialog::buildListPage()
{
    *metaDataModel = uploadProcessorThread->getMetaDataModel();
    uploadItems = uploadProcessorThread->getUploadItems();
    allUploadItems = uploadItems;

    setWindowIcon(QIcon(QStringLiteral(":/images/icons/favicon.png")));
    setWindowTitle(QStringLiteral("Upload files"));
    // The widgets are deleted later by clearLayout, so the pointer is dropped now to keep it from
    // being used.
    clearLayout(mainLayout);
    loadingLabel = nullptr;

    QFrame *optionsFrame = buildOptions();
    completedLabel = new QLabel(QStringLiteral("Transfer completed"), this);
    completedLabel->setObjectName(QStringLiteral("completedLabel"));
    uploadProgressBar = new QProgressBar(this);
    uploadProgressBar->setRange(0, 100);
    uploadProgressBar->setValue(0);
    encryptionProgressBar = new QProgressBar(this);
    encryptionProgressBar->setRange(0, 100);
    encryptionProgressBar->setValue(0);

    // The model and proxy must exist before buildTable sets them on the view.
    makeUploader();
    buildTable();
    okButton = new QPushButton(startText, this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    connect(okButton, &QPushButton::clicked, this, &UploadDialog::okBtnClicked);

    buildProgress();
    QFrame *defaultsFrame = buildDefaults();
    QFrame *encryptionFrame = buildEncryption();
    auto *buttonFrame = new QFrame(this);
    auto *buttonLayout = new QHBoxLayout(buttonFrame);
    buttonLayout->addStretch();
    buttonLayout->addWidget(okButton);

    mainLayout->addWidget(optionsFrame);
    mainLayout->addWidget(tableView);
    mainLayout->addWidget(defaultsFrame);
    mainLayout->addWidget(encryptionFrame);
    mainLayout->addWidget(progressFrame);
    mainLayout->addWidget(completedLabel);
    completedLabel->hide();
    mainLayout->addWidget(buttonFrame);

    // Sorting is switched on only after the model is filled and the view set up.
    proxyModel->sortEnabled = true;
    if (proxyModel->rowCount() < editorRowLimit) {
        for (int row = 0; row < proxyModel->rowCount(); ++row)
            openRowEditors(row);
    }
    // Restoring after the widths set in buildTable lets a kept header layout override them.
    UploadHeaderState::restore(*tableView);
}

// The summary and the options above the list.
QFrame *UploadDialog::buildOptions()
{
    auto *optionsFrame = new QFrame(this);
    optionsFrame->setFrameShape(QFrame::Box);
    optionsFrame->setStyleSheet(QStringLiteral("color:grey"));
    auto *optionsLayout = new QHBoxLayout(optionsFrame);
    summaryLabel = new QLabel(summaryText(), optionsFrame);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    summaryLabel->setStyleSheet(QStringLiteral("color:black"));
    optionsLayout->addWidget(summaryLabel, 0, Qt::AlignLeft);
    optionsLayout->addStretch();

    const auto makeCheckBox = [this](const QString &text, const QString &name, bool checked) {
        auto *box = new QCheckBox(text, this);
        box->setObjectName(name);
        // Black as the summary, inside the grey frame.
        box->setStyleSheet(QStringLiteral("color:black"));
        box->setChecked(checked);
        return box;
    };
    bool drawings = false;
    // One entry whose folder type is "drawings", in any case, is enough to offer the DWG filter.
    for (const UploadItem &item : qAsConst(uploadItems))
        drawings = drawings ||
                item.folderType.compare(QLatin1String("drawings"), Qt::CaseInsensitive) == 0;
    if (drawings) {
        dwgOnlyCheckBox =
                makeCheckBox(QStringLiteral("DWG only"), QStringLiteral("dwgOnly"), false);
        optionsLayout->addWidget(dwgOnlyCheckBox);
        connect(dwgOnlyCheckBox, &QCheckBox::stateChanged, this,
                &UploadDialog::dwgOnlyChkBoxStateChanged);
    }
    synchCheckBox = makeCheckBox(QStringLiteral("Save this transfer as synch"),
                                 QStringLiteral("synch"), false);
    // Saving as a synch is offered only when whole folders were dropped.
    synchCheckBox->setVisible(!droppedFolders.isEmpty());
    optionsLayout->addWidget(synchCheckBox);
    documentsCheckBox = makeCheckBox(QStringLiteral("Include documents"),
                                     QStringLiteral("includeDocuments"), true);
    optionsLayout->addWidget(documentsCheckBox);
    defaultsCheckBox = makeCheckBox(QStringLiteral("Use default description and status"),
                                    QStringLiteral("defaults"), false);
    encryptionCheckBox = makeCheckBox(QStringLiteral("Encrypt files on upload"),
                                      QStringLiteral("encrypt"), false);
    showEncryptionKeyCheckBox =
            makeCheckBox(QStringLiteral("Show encryption key"), QStringLiteral("showKey"), false);
    connect(synchCheckBox, &QCheckBox::stateChanged, this, &UploadDialog::synchChkBoxStateChanged);
    connect(documentsCheckBox, &QCheckBox::stateChanged, this,
            &UploadDialog::docsChkBoxStateChanged);
    connect(defaultsCheckBox, &QCheckBox::stateChanged, this,
            &UploadDialog::defaultsChkBoxStateChanged);
    connect(encryptionCheckBox, &QCheckBox::stateChanged, this,
            &UploadDialog::encryptionCheckBoxStateChanged);
    connect(showEncryptionKeyCheckBox, &QCheckBox::stateChanged, this,
            &UploadDialog::showEncryptionKeyChkBoxStateChanged);
    return optionsFrame;
}

// The list's model and the worker that uploads it on Start.
void UploadDialog::makeUploader()
{
    uploadModel = new UploadModel(&uploadItems, documentStatuses, metaDataModel.get(), this);
    proxyModel = new UploadProxyModel(this);
    proxyModel->setSourceModel(uploadModel);
    proxyModel->setColumnKinds(sortKinds(UploadColumns::table));
    uploadThread = new UploadThread(destination.get(), uploadModel, &uploadItems, rest,
                                    documentStatuses, metaDataModel.get(), this);
    // The processor's document index is handed on so the worker need not build it again.
    uploadThread->setDocumentIndex(uploadProcessorThread->getDocumentIndex());
    connect(uploadThread, &QThread::finished, this, &UploadDialog::uploadThreadFinished);
    connect(uploadThread, &UploadThread::uploadItemFinished, this,
            &UploadDialog::increaseUploadProgressBar);
    connect(uploadThread, &UploadThread::progress, this, &UploadDialog::onUploadProgress);
    connect(uploadThread, &UploadThread::encryptionStarted, this,
            &UploadDialog::onEncryptionStarted);
    connect(uploadThread, &UploadThread::encryptionProgress, this,
            &UploadDialog::onEncryptionProgress);
    connect(uploadThread, &UploadThread::encryptionEnded, this,
            [] { qDebug("Encryption ended."); });
}

void UploadDialog::buildTable()
{
    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("uploadTable"));
    tableView->setModel(proxyModel);
    tableView->setSortingEnabled(true);
    // Ascending on Select sorts checked rows first, per the column's CheckedFirst kind.
    tableView->sortByColumn(UploadColumns::Select, Qt::AscendingOrder);
    uploadDelegate = new UploadDelegate(documentStatuses, this);
    tableView->setItemDelegateForColumn(UploadColumns::Description, uploadDelegate);
    tableView->setItemDelegateForColumn(UploadColumns::Status, uploadDelegate);
    checkBoxDelegate = new CheckBoxDelegate(this, false);
    tableView->setItemDelegateForColumn(UploadColumns::Select, checkBoxDelegate);
    const int columns = metaDataColumns();
    if (columns > 0) {
        metaDataDelegate = new MetaDataStyledItemDelegate(metaDataModel.get(), this);
        // Metadata column k sits at view column fixedColumns + k, after the fixed columns.
        for (int c = fixedColumns; c < fixedColumns + columns; ++c)
            tableView->setItemDelegateForColumn(c, metaDataDelegate);
    }
    connect(tableView, &QTableView::doubleClicked, this, &UploadDialog::onDoubleClick);
    tableView->setAlternatingRowColors(true);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setShowGrid(false);
    tableView->verticalHeader()->hide();
    tableView->resizeColumnsToContents();
    // The style's minimum would widen the narrow check-box column.
    tableView->horizontalHeader()->setMinimumSectionSize(
            UploadColumns::table[UploadColumns::Select].width);
    for (int c = 0; c < UploadColumns::Count; ++c)
        tableView->setColumnWidth(c, UploadColumns::table[c].width);
    tableView->verticalHeader()->setDefaultSectionSize(24);
}

void UploadDialog::buildProgress()
{
    progressFrame = new QFrame(this);
    auto *progressLayout = new QGridLayout(progressFrame);
    encryptingLabel = new QLabel(QStringLiteral("Encrypting item"), progressFrame);
    uploadingLabel = new QLabel(QStringLiteral("Uploading item"), progressFrame);
    totalLabel = new QLabel(QStringLiteral("Total"), progressFrame);
    totalProgressBar = new QProgressBar(progressFrame);
    totalProgressBar->setObjectName(QStringLiteral("totalProgress"));
    // Each folder and each file counts one step, since increaseUploadProgressBar adds one per
    // finished entry.
    totalProgressBar->setRange(0, folderCount + fileCount);
    totalProgressBar->setValue(0);
    progressLayout->addWidget(encryptingLabel, 0, 0);
    progressLayout->addWidget(encryptionProgressBar, 0, 1);
    progressLayout->addWidget(uploadingLabel, 1, 0);
    progressLayout->addWidget(uploadProgressBar, 1, 1);
    progressLayout->addWidget(totalLabel, 2, 0);
    progressLayout->addWidget(totalProgressBar, 2, 1);
    encryptingLabel->hide();
    encryptionProgressBar->hide();
    encryptionProgressBar->setEnabled(false);
    progressFrame->hide();
    uploadProgressBar->setEnabled(false);
}

// The default description and status, for entries left without.
QFrame *UploadDialog::buildDefaults()
{
    auto *defaultsFrame = new QFrame(this);
    auto *defaultsLayout = new QHBoxLayout(defaultsFrame);
    defaultDescriptionEdit = new QLineEdit(defaultsFrame);
    defaultDescriptionEdit->setObjectName(QStringLiteral("defaultDescription"));
    defaultDescriptionEdit->setEnabled(false);
    connect(defaultDescriptionEdit, &QLineEdit::editingFinished, this,
            &UploadDialog::defaultDescriptionChanged);
    defaultStatusComboBox = new QComboBox(defaultsFrame);
    defaultStatusComboBox->setObjectName(QStringLiteral("defaultStatus"));
    for (const RestDocumentStatus &status : qAsConst(documentStatuses))
        defaultStatusComboBox->addItem(status.name);
    defaultStatusComboBox->setEnabled(false);
    connect(defaultStatusComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UploadDialog::comboBoxIndexChanged);
    defaultsLayout->addWidget(defaultsCheckBox);
    defaultsLayout->addWidget(defaultDescriptionEdit);
    defaultsLayout->addWidget(defaultStatusComboBox);
    return defaultsFrame;
}

QFrame *UploadDialog::buildEncryption()
{
    auto *encryptionFrame = new QFrame(this);
    auto *encryptionLayout = new QHBoxLayout(encryptionFrame);
    encryptionKeyEdit = new QLineEdit(encryptionFrame);
    encryptionKeyEdit->setObjectName(QStringLiteral("encryptionKey"));
    encryptionKeyEdit->setEnabled(false);
    encryptionKeyEdit->setEchoMode(QLineEdit::Password);
    encryptionLayout->addWidget(encryptionCheckBox);
    encryptionLayout->addWidget(encryptionKeyEdit);
    encryptionLayout->addWidget(showEncryptionKeyCheckBox);
    return encryptionFrame;
}

void UploadDialog::clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout()) {
            clearLayout(inner);
            // A nested layout is its own layout item, so it is freed through deleteLater and the
            // item is not deleted again.
            inner->deleteLater();
        } else if (QWidget *widget = item->widget()) {
            widget->deleteLater();
        }
        if (!item->layout())
            delete item;
    }
}

void UploadDialog::openRowEditors(int row)
{
    if (!proxyModel || row < 0 || row >= proxyModel->rowCount())
        return;
    // The proxy row may be sorted differently from the list, so the entry is found through its
    // source row.
    const int source = proxyModel->mapToSource(proxyModel->index(row, UploadColumns::Select)).row();
    // Folders and rows outside the list get no editors.
    if (source < 0 || source >= uploadItems.size() || !uploadItems.at(source).isFile())
        return;
    tableView->openPersistentEditor(proxyModel->index(row, UploadColumns::Description));
    tableView->openPersistentEditor(proxyModel->index(row, UploadColumns::Status));
    for (int c = fixedColumns; c < fixedColumns + metaDataColumns(); ++c)
        tableView->openPersistentEditor(proxyModel->index(row, c));
}

void UploadDialog::closeRowEditors(int row)
{
    tableView->closePersistentEditor(proxyModel->index(row, UploadColumns::Description));
    tableView->closePersistentEditor(proxyModel->index(row, UploadColumns::Status));
    for (int c = fixedColumns; c < fixedColumns + metaDataColumns(); ++c)
        tableView->closePersistentEditor(proxyModel->index(row, c));
}

void UploadDialog::onDoubleClick(const QModelIndex &index)
{
    openRowEditors(index.row());
}

void UploadDialog::setEntryStatus(int index, const ModelItemStatus &status)
{
    // index is a source row; the status is written into the source model's Progress column.
    uploadModel->setData(uploadModel->index(index, UploadColumns::Progress),
                         QVariant::fromValue(status), Qt::EditRole);
}

bool UploadDialog::validateMetadata()
{
    bool result = true;
    // Marks entries already refused, so each shows the reason of only its first failing column.
    QVector<bool> refused(uploadItems.size(), false);
    for (int c = 0; c < metaDataColumns(); ++c) {
        for (int j = 0; j < uploadItems.size(); ++j) {
            const UploadItem &item = uploadItems.at(j);
            if (!item.selected || !item.isFile() || refused.at(j))
                continue;
            QString reason;
            // The check also gets whether the entry replaces a document or a reservation, so the
            // same value may pass for one entry and fail for another.
            if (!metaDataModel->validate(c, item.getMetaData(c), item.replacesDocument,
                                         item.replacesReservation, &reason)) {
                refused[j] = true;
                setEntryStatus(j, ModelItemStatus(Utils::MODELSTATUS::FAILED, reason));
                result = false;
            }
        }
    }
    return result;
}

void UploadDialog::okBtnClicked()
{
    // The button's text is the dialog's stage: Start, then Cancel while uploading, then Close.
    const QString text = okButton->text();
    if (text == closeText) {
        accept();
        return;
    }
    if (text == cancelText) {
        cancelBtnClicked();
        return;
    }
    if (text != startText)
        return;
    // An empty key would mean no encryption: never send in clear what the
    // user asked to encrypt.
    if (encryptionCheckBox->isChecked() && encryptionKeyEdit->text().isEmpty()) {
        Prompts::warning(QStringLiteral("Enter an encryption key, or uncheck \"Encrypt files "
                                        "on upload\"."),
                         QStringLiteral("Warning"));
        return;
    }
    uploadThread->setEncryptionKey(encryptionCheckBox->isChecked() ? encryptionKeyEdit->text()
                                                                   : QString());
    // Earlier results are cleared first, so statuses left over from a failed validation do not
    // linger.
    for (int i = 0; i < uploadItems.size(); ++i)
        setEntryStatus(i, ModelItemStatus(Utils::MODELSTATUS::UNSELECTED, QString()));
    // Either check may refuse; the dialog then stays on Start with the statuses showing why.
    if (!validateMetadata() || !synchAllowsStart())
        return;
    // From here on the selection and the row editors are frozen for the worker.
    checkBoxDelegate->setReadOnly(true);
    for (int row = 0; row < proxyModel->rowCount(); ++row)
        closeRowEditors(row);
    progressFrame->show();
    uploadProgressBar->setEnabled(true);
    if (uploadThread->isEncrypting()) {
        encryptingLabel->show();
        encryptionProgressBar->show();
        encryptionProgressBar->setEnabled(true);
    }
    for (int i = 0; i < uploadItems.size(); ++i) {
        setEntryStatus(
                i,
                uploadItems.at(i).selected
                        ? ModelItemStatus(Utils::MODELSTATUS::QUEUED, QStringLiteral("Queued"))
                        : ModelItemStatus(Utils::MODELSTATUS::UNSELECTED, QString()));
    }
    okButton->setText(cancelText);
    documentsCheckBox->setEnabled(false);
    synchCheckBox->setEnabled(false);
    // The worker reads the selection it starts with; don't let it change.
    if (dwgOnlyCheckBox)
        dwgOnlyCheckBox->setEnabled(false);
    if (synchCheckBox->isChecked())
        uploadThread->hashRecordedFiles(synchLeftOut);
    uploadThread->startUpload();
    // The progress rows take their room.
    adjustSize();
}

void UploadDialog::uploadThreadFinished()
{
    try {
        encryptingLabel->hide();
        encryptionProgressBar->hide();
        encryptionProgressBar->setEnabled(false);
        progressFrame->hide();
        uploadProgressBar->setEnabled(false);
        // A cancel is the user's own doing: neither completed nor failed.
        if (uploadThread->isCancelled())
            completedLabel->setText(QStringLiteral("Transfer canceled"));
        completedLabel->show();
        okButton->setText(closeText);
        adjustSize();
        // The synch is saved after a cancel too, with what the upload reached.
        if (synchCheckBox->isChecked())
            saveAsSynchs();
        const int failures = failedEntries();
        if (failures > 0) {
            Prompts::ask(Prompts::Icon::NoIcon, QStringLiteral("Warning"),
                         QString::number(failures) + QStringLiteral(" items failed to upload."),
                         Prompts::Ok, Prompts::Ok);
        }
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "End of the upload: " << text.log;
        Prompts::warning(text.user);
    }
}

int UploadDialog::failedEntries() const
{
    int failures = 0;
    for (const UploadItem &item : qAsConst(uploadItems)) {
        // A bool adds 0 or 1; entries failed by a cancel are not counted.
        failures += item.status.status == Utils::MODELSTATUS::FAILED &&
                !EntryStatuses::isCanceled(item.status);
    }
    return failures;
}

void UploadDialog::increaseUploadProgressBar()
{
    // A finished entry resets both per-entry bars for the next one.
    encryptionProgressBar->setRange(0, 100);
    encryptionProgressBar->setValue(0);
    uploadProgressBar->setRange(0, 100);
    uploadProgressBar->setValue(0);
    totalProgressBar->setValue(totalProgressBar->value() + 1);
}

void UploadDialog::onUploadProgress(double current, double total)
{
    // For example 512 of 2048 bytes sets 25; a total of 0 would divide by zero and is skipped.
    if (total > 0)
        uploadProgressBar->setValue(int(current / total * 100));
}

void UploadDialog::onEncryptionStarted()
{
    encryptionProgressBar->setRange(0, 100);
    encryptionProgressBar->setValue(0);
}

void UploadDialog::onEncryptionProgress(int progress)
{
    encryptionProgressBar->setValue(progress);
}

void UploadDialog::encryptionCheckBoxStateChanged(int state)
{
    encryptionKeyEdit->setEnabled(state == Qt::Checked);
    updateSynchExclusion();
}

void UploadDialog::showEncryptionKeyChkBoxStateChanged(int state)
{
    encryptionKeyEdit->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::Password);
}

void UploadDialog::defaultsChkBoxStateChanged(int state)
{
    defaultDescriptionEdit->setEnabled(state == Qt::Checked);
    defaultStatusComboBox->setEnabled(state == Qt::Checked);
}

void UploadDialog::comboBoxIndexChanged(int index)
{
    uploadThread->setDefaultStatus(index);
}

void UploadDialog::defaultDescriptionChanged()
{
    // The worker gets the previous default along with the new one, so the member is updated only
    // after this call.
    uploadThread->setDefaultDescription(defaultDescription, defaultDescriptionEdit->text());
    defaultDescription = defaultDescriptionEdit->text();
}

void UploadDialog::docsChkBoxStateChanged(int state)
{
    if (state == Qt::Checked)
        showAllItems();
    else
        showFoldersOnly();
    // Unchecking it resets the default status to the first entry and disables the combo, since
    // only folders stay listed.
    defaultStatusComboBox->setCurrentIndex(0);
    defaultStatusComboBox->setEnabled(state == Qt::Checked);
}

void UploadDialog::showAllItems()
{
    uploadModel->replaceItems(allUploadItems);
    fileCount = initialFileCount;
    summaryLabel->setText(summaryText());
    // Every row gets editors here, whatever their count.
    for (int row = 0; row < proxyModel->rowCount(); ++row)
        openRowEditors(row);
}

void UploadDialog::showFoldersOnly()
{
    UploadList list = allUploadItems;
    int files = initialFileCount;
    // i advances only past non-files; after a removal the next entry has moved into position i.
    for (int i = 0; i < list.size();) {
        if (!list.at(i).isFile()) {
            ++i;
            continue;
        }
        const int parent = list.at(i).parentIndex;
        // For example with A(children 1,2,3), f1, f2, B: removing f1 leaves A's children 1,2 and B
        // at 2; removing f2 then leaves A with child 1, namely B.
        if (parent >= 0 && parent < list.size())
            list[parent].children.removeOne(i);
        list.removeAt(i);
        for (UploadItem &item : list) {
            for (int &child : item.children) {
                if (child > i)
                    --child;
            }
            if (item.parentIndex > i)
                --item.parentIndex;
        }
        // Each removed file lowers the count that the summary shows.
        --files;
    }
    fileCount = files;
    summaryLabel->setText(summaryText());
    uploadModel->replaceItems(list);
}

void UploadDialog::dwgOnlyChkBoxStateChanged(int state)
{
    // The flag changes uploadItems directly, so the view is only told to repaint.
    for (UploadItem &item : uploadItems) {
        // A file that has gone is no folder either: it is deselected.
        if (item.isDir())
            continue;
        if (state == Qt::Checked)
            item.selected = isDrawing(item.getFileInfo());
        else if (item.fileName() != metadataFileName)
            item.selected = true;
        // A "metadata.xlsx" keeps the selection the preparation gave it.
    }
    tableView->viewport()->update();
    updateSynchExclusion();
}
