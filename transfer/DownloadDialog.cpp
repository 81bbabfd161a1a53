/*
 * Runs the download window. It lists the chosen items in a sortable table through DownloadModel
 * and DownloadProxyModel, offers options that reshape the list, and drives a DownloadThread that
 * does the transfer. items is the live list, and the model and the worker both hold a pointer to
 * it. originalItems and originalFileCount let the documents and revisions options rebuild the list
 * from scratch. A RevisionFetch walks the documents through a ListWalk and replaces the list once
 * it finishes. During a run, the worker's overwrite and key questions are asked with non-blocking
 * dialogs whose answers go back to the thread. When the thread finishes, Start becomes Close, and
 * the window saves synchs, fetches document lists and reports renamed files.
 */
#include "transfer/DownloadDialog.h"

#include "base/CheckBoxDelegate.h"
#include "base/FileNames.h"
#include "base/Prompts.h"
#include "base/TransferProxyModels.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "synch/TransferSynchs.h"
#include "transfer/ConfirmOverwriteDialog.h"
#include "transfer/DecryptionKeyDialog.h"
#include "transfer/DownloadColumns.h"
#include "transfer/DownloadHeaderState.h"
#include "transfer/DownloadModel.h"
#include "transfer/DownloadThread.h"
#include "transfer/ListWalk.h"
#include "transfer/RefusedSynchs.h"
#include "transfer/TransferCallFailures.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

#include <easylogging++.h>

// These lists are shared by every window and hold the worker's renames as pairs matched by index.
// They are cleared when a run starts and after they are reported.
QStringList DownloadDialog::changedOriginalNames;
QStringList DownloadDialog::changedNewNames;

namespace {

// Qt::Checked as an int, for comparing with the state that stateChanged passes.
constexpr int checked = Qt::Checked;

void showBox(const QString &text, const QString &title = QStringLiteral("Error"))
{
    Prompts::warning(text, title);
}

// Renumbers the list's index references after `count` entries were
// inserted behind `at` (count > 0) or the entry at `at` was removed
// (count == -1).
void shiftIndices(QList<DownloadItem> &list, int at, int count)
{
    for (DownloadItem &entry : list) {
        for (int &child : entry.children) {
            // For example, at = 3 and count = 2 turns 5 into 7 and leaves 3 alone. With count -1,
            // 5 becomes 4. A reference equal to at is never changed, so a remover must drop it
            // first.
            if (child > at)
                child += count;
        }
        if (entry.parentIndex > at)
            entry.parentIndex += count;
    }
}

QString revisionName(const QString &name, const QString &revision)
{
    // The last dot splits off the extension: "a.tar.gz" with revision "2" gives "     a.tar (rev
    // 2).gz". A name with no dot gets the revision appended, as in "     notes(rev 2)". The
    // leading spaces indent the row under its document.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("     ") + name + QStringLiteral("(rev ") + revision +
                QLatin1Char(')');
    return QStringLiteral("     ") + name.left(dot) + QStringLiteral(" (rev ") + revision +
            QLatin1Char(')') + name.mid(dot);
}

// The row of an older revision, added below its document's row.
DownloadItem revisionRow(const DownloadItem &document, const RestDocument &revision,
                         const QString &statusName)
{
    // The row keeps the document's place (path, local dir, parent, project, selection) and takes
    // the revision's own folder, revision id, size, description and status name.
    return DownloadItem::of(document.type, document.id,
                            revisionName(document.name, revision.revisionName))
            .withPath(document.path)
            .withDescription(revision.description)
            .withStatusName(statusName)
            .withStatus(ModelItemStatus(Utils::MODELSTATUS::NONE, QString()))
            .withLocalDir(document.localDir)
            .withFolderId(revision.folderId)
            .withRevisionId(revision.revisionId)
            .withProjectId(document.projectId)
            .withSelected(document.selected)
            .withLastRevisionId(-1)
            .withParentIndex(document.parentIndex)
            .withSize(revision.size);
}

} // namespace

// What a fetch of revisions builds, on the list the window had when it
// started. Its walk reads the rest, so it goes last.
struct DownloadDialog::RevisionFetch
{
    explicit RevisionFetch(DownloadDialog &window);
    // The walk: at each document it asks the window whether to go on (the
    // progress window's Cancel, the session) and shows the document.
    void run();

    // This is a copy of originalItems that grows with revision rows as the walk goes. The window's
    // list stays untouched until revisionsFetched() installs this copy.
    QList<DownloadItem> list;
    // The file count for the header, starting from originalFileCount and raised by one for each
    // revision row.
    int files = 0;
    QMap<int, QMap<int, QString>> names;
    std::unique_ptr<QProgressDialog> progress;
    // Being declared last, walking is destroyed first, before the progress window its callbacks
    // read.
    ListWalk walking;
};

DownloadDialog::DownloadDialog(QList<DownloadItem> items, int folderCount, int fileCount,
                               std::shared_ptr<TransferRemote> remote, QString localPath,
                               QMap<int, QMap<int, QString>> statusNames, QList<RestFolder> folders,
                               QWidget *parent)
    : QDialog(parent), items(items), originalItems(items), folders(std::move(folders)),
      remote(std::move(remote)), folderCount(folderCount), fileCount(fileCount),
      originalFileCount(fileCount), statusNames(std::move(statusNames)),
      session(this->remote->session()), localPath(std::move(localPath))
{
    // The order matters: buildTable() sets the proxy that makeWorker() creates, and the layout
    // below needs every part.
    QFrame *headerFrame = buildHeader();
    makeWorker(session);
    buildTable();
    QLayout *buttonLayout = buildButtons();
    buildProgress();

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(headerFrame);
    mainLayout->addWidget(table);
    mainLayout->addWidget(progressFrame);
    mainLayout->addLayout(buttonLayout);
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/favicon.png")));
    setWindowTitle(QStringLiteral("Download files"));
    proxy->sortEnabled = true;

    decryptionLabel->hide();
    decryptionBar->hide();
    decryptionBar->setEnabled(false);
    progressFrame->hide();
    downloadBar->setEnabled(false);

    // Both options start hidden in buildHeader() and are shown only when folders were chosen.
    if (!this->folders.isEmpty()) {
        synchChkBox->show();
        listChkBox->show();
    }
    // This comes after buildTable() has set the default widths, so a saved header state wins over
    // them.
    DownloadHeaderState::restore(*table);
}

// The header row with the options.
QFrame *DownloadDialog::buildHeader()
{
    auto *headerFrame = new QFrame(this);
    headerFrame->setFrameShape(QFrame::Box);
    headerFrame->setStyleSheet(QStringLiteral("color:grey"));
    auto *headerLayout = new QHBoxLayout(headerFrame);
    headerLabel = new QLabel(headerText(), headerFrame);
    headerLabel->setObjectName(QStringLiteral("headerLabel"));
    headerLabel->setStyleSheet(QStringLiteral("color:black"));
    headerLabel->setTextFormat(Qt::PlainText);
    // A long target path wraps rather than squeezing the options.
    headerLabel->setWordWrap(true);
    headerLayout->addWidget(headerLabel, 0, Qt::AlignLeft);
    headerLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *optionsFrame = new QFrame(headerFrame);
    auto *optionsLayout = new QHBoxLayout(optionsFrame);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    const auto makeBox = [&](const QString &text, const char *name) {
        auto *box = new QCheckBox(text, optionsFrame);
        box->setObjectName(QLatin1String(name));
        // Black as the header text, inside the grey frame.
        box->setStyleSheet(QStringLiteral("color:black"));
        optionsLayout->addWidget(box);
        return box;
    };
    synchChkBox = makeBox(QStringLiteral("Save this transfer as synch"), "synchChkBox");
    synchChkBox->hide();
    listChkBox = makeBox(QStringLiteral("Include list of documents"), "listChkBox");
    listChkBox->hide();
    docsChkBox = makeBox(QStringLiteral("Include documents"), "docsChkBox");
    docsChkBox->setChecked(true);
    revsChkBox = makeBox(QStringLiteral("Include revisions"), "revsChkBox");
    connect(synchChkBox, &QCheckBox::stateChanged, this, &DownloadDialog::synchChkBoxStateChanged);
    connect(listChkBox, &QCheckBox::stateChanged, this, &DownloadDialog::listChkBoxStateChanged);
    connect(docsChkBox, &QCheckBox::stateChanged, this, &DownloadDialog::docsChkBoxStateChanged);
    connect(revsChkBox, &QCheckBox::stateChanged, this, &DownloadDialog::revsChkBoxStateChanged);
    optionsFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    headerLayout->addWidget(optionsFrame, 0, Qt::AlignRight);
    return headerFrame;
}

// The model, its proxy and the worker, which runs on Start.
void DownloadDialog::makeWorker(const SessionHandle &session)
{
    // The model and the thread both point at this->items, so they see the same rows.
    // installItems() changes that list through the model.
    model = new DownloadModel(&this->items);
    proxy = new DownloadProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setColumnKinds(sortKinds(DownloadColumns::table));
    proxy->setDynamicSortFilter(true);
    thread = new DownloadThread(model, &this->items, session);
    // A closing session cancels the run on it; the dialog keeps nothing of it.
    connect(&SessionOwner::instance(), &SessionOwner::sessionClosing, this,
            [this](const SessionHandle &closing) {
                if (closing != this->session)
                    return;
                if (thread->isRunning())
                    cancelBtnClicked();
                this->session.reset();
            });

    connect(thread, &QThread::finished, this, &DownloadDialog::downloadThreadFinished);
    connect(thread, &DownloadThread::uploadItemFinished, this,
            &DownloadDialog::increaseProgressBar);
    connect(thread, &DownloadThread::documentAlreadyExists, this,
            &DownloadDialog::documentAlreadyExists);
    // The string argument is not used; the index alone picks the item that the key question names.
    connect(thread, &DownloadThread::encryptedFileDetected, this,
            [this](int index, const QString &) { handleEncryptedFile(index); });
    connect(thread, &DownloadThread::wrongDecryptionKeyDetected, this,
            [this](int index, const QString &) { handleWrongKey(index); });
    connect(thread, &DownloadThread::fileNameChanged, this, &DownloadDialog::addChangedFileName);
    connect(thread, &DownloadThread::decryptionStarted, this, &DownloadDialog::onDecryptionStarted);
    connect(thread, &DownloadThread::decryptionProgress, this,
            &DownloadDialog::onDecryptionProgress);
    connect(thread, &DownloadThread::decryptionEnded, this, &DownloadDialog::onDecryptionEnded);
    connect(thread, &DownloadThread::progress, this, &DownloadDialog::onDownloadProgress);
    connect(thread, &DownloadThread::logRequestsLeft, this, &DownloadDialog::showLogRequestsLeft);
}

void DownloadDialog::buildTable()
{
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("downloadTable"));
    table->setModel(proxy);
    delegate = new CheckBoxDelegate(table);
    table->setItemDelegateForColumn(DownloadColumns::Select, delegate);
    table->setAlternatingRowColors(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    // The style's minimum would widen the narrow check-box column.
    table->horizontalHeader()->setMinimumSectionSize(
            DownloadColumns::table[DownloadColumns::Select].width);
    // Widths come from the column table, which is in view order.
    for (int column = 0; column < DownloadColumns::Count; ++column)
        table->setColumnWidth(column, DownloadColumns::table[column].width);
    table->setShowGrid(false);
    table->setSortingEnabled(true);
}

QLayout *DownloadDialog::buildButtons()
{
    auto *buttonLayout = new QHBoxLayout();
    buttonLayout->addStretch();
    cancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setAutoDefault(true);
    okBtn = new QPushButton(QStringLiteral("Start"), this);
    okBtn->setObjectName(QStringLiteral("okBtn"));
    okBtn->setDefault(true);
    okBtn->setAutoDefault(true);
    connect(cancelBtn, &QPushButton::clicked, this, &DownloadDialog::cancelBtnClicked);
    connect(okBtn, &QPushButton::clicked, this, &DownloadDialog::okBtnClicked);
    buttonLayout->addWidget(cancelBtn);
    buttonLayout->addWidget(okBtn);
    return buttonLayout;
}

void DownloadDialog::buildProgress()
{
    progressFrame = new QFrame(this);
    auto *grid = new QGridLayout(progressFrame);
    const auto makeBar = [this](const char *name) {
        auto *bar = new QProgressBar(progressFrame);
        bar->setObjectName(QLatin1String(name));
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    };
    downloadBar = makeBar("downloadBar");
    decryptionBar = makeBar("decryptionBar");
    totalBar = makeBar("totalBar");
    decryptionLabel = new QLabel(QStringLiteral("Decrypting item"), progressFrame);
    grid->addWidget(new QLabel(QStringLiteral("Downloading item"), progressFrame), 0, 0);
    grid->addWidget(downloadBar, 0, 1);
    grid->addWidget(decryptionLabel, 1, 0);
    grid->addWidget(decryptionBar, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Total"), progressFrame), 2, 0);
    grid->addWidget(totalBar, 2, 1);
    logLabel = new QLabel(progressFrame);
    logLabel->setObjectName(QStringLiteral("logLabel"));
    logLabel->hide();
    grid->addWidget(logLabel, 3, 0, 1, 2);
}

DownloadDialog::~DownloadDialog()
{
    // Disconnecting first means no signal from the ending worker reaches a window that is being
    // destroyed.
    disconnect(thread, nullptr, this, nullptr);
    // Normally over by now (Close is only offered after finished()); a
    // dialog torn down mid-run stops its worker first.
    if (thread->isRunning()) {
        thread->abandon();
        thread->wait();
    }
    delete thread;
    // The view lets go of the proxy before the proxy is deleted, and the proxy goes before the
    // model it reads.
    table->setModel(nullptr);
    delete proxy;
    delete model;
}

QString DownloadDialog::headerText() const
{
    // For example: "3 folders, 12 files download to /data/out".
    return QString::number(folderCount) + QStringLiteral(" folders, ") +
            QString::number(fileCount) + QStringLiteral(" files download to ") + localPath;
}

ConfirmOverwriteDialog *DownloadDialog::overwriteQuestion() const
{
    // This is null unless the question is on screen.
    return overwriteDialog && overwriteDialog->isVisible() ? overwriteDialog.data() : nullptr;
}

DecryptionKeyDialog *DownloadDialog::keyQuestion() const
{
    return keyDialog && keyDialog->isVisible() ? keyDialog.data() : nullptr;
}

void DownloadDialog::addChangedFileName(const QString &originalName, const QString &newName)
{
    changedOriginalNames << originalName;
    changedNewNames << newName;
}

void DownloadDialog::showDecryptionKeyDialog(int index, bool wrongKeyProvided)
{
    try {
        // One key dialog per window, made on first need and reused. Its answers go straight to the
        // worker's onKeyProvided().
        if (!keyDialog) {
            keyDialog = new DecryptionKeyDialog(this);
            connect(keyDialog, &DecryptionKeyDialog::keyProvided, thread,
                    &DownloadThread::onKeyProvided);
        }
        // An index outside items gives a null item, and the dialog then asks about "some files" in
        // general.
        DownloadItem *item = index >= 0 && index < items.size() ? &items[index] : nullptr;
        keyDialog->openForKey(item, wrongKeyProvided);
    } catch (...) {
        LOG(ERROR) << describeFailure(std::current_exception()).log;
        // If asking fails in any way, the worker still gets an answer (no key) in place of the one
        // it waits for.
        thread->onKeyProvided(QString(), false);
    }
}

void DownloadDialog::handleEncryptedFile(int index)
{
    showDecryptionKeyDialog(index, false);
}

void DownloadDialog::handleWrongKey(int index)
{
    showDecryptionKeyDialog(index, true);
}

void DownloadDialog::documentAlreadyExists(const QString &filePath)
{
    try {
        // Each file gets a fresh question, deleted when it closes. finished() gives the worker Yes
        // only for Accepted, and the "Apply to all" box is read before the deletion.
        auto *question = new ConfirmOverwriteDialog(this, filePath);
        question->setAttribute(Qt::WA_DeleteOnClose);
        connect(question, &QDialog::finished, thread, [this, question](int result) {
            thread->setOverwriteAnswer(result == QDialog::Accepted,
                                       question->isApplyToAllChecked());
        });
        // Kept so that Cancel and the end of the run can reject a question that is still open.
        overwriteDialog = question;
        question->open();
    } catch (...) {
        LOG(ERROR) << describeFailure(std::current_exception()).log;
        // As with the key question, a failure to ask answers No, without "Apply to all".
        thread->setOverwriteAnswer(false, false);
    }
}

void DownloadDialog::cancelBtnClicked()
{
    if (thread->isRunning()) {
        // The worker answers its pending question itself ("No", no key) and
        // ends; downloadThreadFinished() follows from the event loop.
        thread->cancel();
        if (overwriteDialog)
            overwriteDialog->reject();
        if (keyDialog && keyDialog->isVisible())
            keyDialog->reject();
        return;
    }
    if (started && !okBtn->isEnabled())
        return; // started, finished() not yet handled
    // Before Start, or once Close is offered, Cancel simply closes the window.
    QDialog::reject();
}

void DownloadDialog::reject()
{
    // Escape and the close box come here too, so they follow Cancel's rules and cannot close the
    // window mid-run.
    cancelBtnClicked();
}

void DownloadDialog::okBtnClicked()
{
    try {
        startOrClose();
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "Download start: " << text.log;
        showBox(text.user);
    }
}

void DownloadDialog::startOrClose()
{
    // The button's text holds the state: Start before a run, Busy during one, Close after it.
    const QString text = okBtn->text();
    if (text == QLatin1String("Close")) {
        accept();
        return;
    }
    // If the synch check refuses, nothing has changed yet, so Start can be pressed again.
    if (text != QLatin1String("Start") || !synchAllowsStart())
        return;

    started = true;
    changedOriginalNames.clear();
    changedNewNames.clear();
    delegate->setReadOnly(true);
    progressFrame->show();
    downloadBar->setEnabled(true);
    int queued = 0;
    // Each selected row is marked Queued and counted. With 4 of 6 rows selected, the total bar
    // runs from 0 to 4 and steps once per finished item.
    for (int row = 0; row < items.size(); ++row) {
        if (!items.at(row).selected)
            continue;
        model->setData(model->index(row, DownloadColumns::Progress),
                       QVariant::fromValue(ModelItemStatus(Utils::MODELSTATUS::QUEUED,
                                                           QStringLiteral("Queued"))),
                       Qt::EditRole);
        ++queued;
    }
    downloadBar->setMaximum(100);
    totalBar->setMaximum(queued);
    okBtn->setText(QStringLiteral("Busy"));
    okBtn->setEnabled(false);
    docsChkBox->setEnabled(false);
    revsChkBox->setEnabled(false);
    synchChkBox->setEnabled(false);
    if (synchChkBox->isChecked())
        thread->hashRecordedFiles(synchLeftOut);
    thread->startDownload();
}

void DownloadDialog::downloadThreadFinished()
{
    try {
        decryptionLabel->hide();
        decryptionBar->hide();
        decryptionBar->setEnabled(false);
        progressFrame->hide();
        downloadBar->setEnabled(false);
        okBtn->setText(QStringLiteral("Close"));
        okBtn->setEnabled(true);
        cancelBtn->setEnabled(false);
        // Any question still open is rejected here. The key dialog answers with no key, and its
        // answered flag stops a second answer.
        if (keyDialog && keyDialog->isVisible())
            keyDialog->reject();
        if (overwriteDialog)
            overwriteDialog->reject();

        // The trailing slash lets the list paths below be built by plain concatenation.
        localPath = withSlash(localPath);
        if (synchChkBox->isChecked())
            saveAsSynchs();
        if (listChkBox->isChecked())
            downloadDocumentLists();
        reportChangedNames();
    } catch (...) {
        const FailureText text = describeFailure(std::current_exception());
        LOG(ERROR) << "End of the download: " << text.log;
        showBox(text.user);
    }
}

void DownloadDialog::downloadDocumentLists()
{
    // Each folder's list goes to the local path, then the sanitized folder name, then "/<id>.xls".
    // The session is held afresh for each folder, and a closed session ends the loop. Failures are
    // settled by the documentLists table.
    TransferCallFailures::documentLists.run({}, [&] {
        for (const RestFolder &folder : qAsConst(folders)) {
            const std::shared_ptr<Rest> held = session.hold();
            if (!held)
                break;
            held->downloadDocumentList(folder.id,
                                       localPath + Utils::sanitizeFileName(folder.name) +
                                               QLatin1Char('/') + QString::number(folder.id) +
                                               QStringLiteral(".xls"));
        }
    });
}

void DownloadDialog::reportChangedNames()
{
    if (changedOriginalNames.isEmpty())
        return;
    QString text = QStringLiteral(
            "The following names were changed because they contain one or more of the windows "
            "illegal name special characters: [, \\, /, :, *, ?, \", <, >, |, ]. Names starting "
            "with a '.' are also not allowed.\n\n");
    // Both lists grow together in addChangedFileName(), so the indices match.
    for (int i = 0; i < changedOriginalNames.size(); ++i)
        text += changedOriginalNames.at(i) + QStringLiteral(" -> ") + changedNewNames.at(i) +
                QLatin1Char('\n');
    // Clearing them here means a later run's report lists only its own renames.
    changedOriginalNames.clear();
    changedNewNames.clear();
    Prompts::plain(text, QStringLiteral("Warning"));
}

void DownloadDialog::increaseProgressBar()
{
    totalBar->setValue(totalBar->value() + 1);
}

void DownloadDialog::onDownloadProgress(double amount, double total)
{
    // 250 of 1000 bytes gives 25. A total of zero leaves the bar where it is.
    if (total > 0)
        downloadBar->setValue(int(amount / total * 100));
}

// The documents are down; the run still waits for their log requests,
// which no cancel stops: it says so, and Cancel is no longer offered.
void DownloadDialog::showLogRequestsLeft(int count)
{
    cancelBtn->setEnabled(false);
    logLabel->setText(
            QStringLiteral("Downloads done; %1 log request(s) left to send to the service")
                    .arg(count));
    logLabel->show();
}

void DownloadDialog::onDecryptionStarted()
{
    LOG(DEBUG) << "decryption started.";
    decryptionLabel->show();
    decryptionBar->show();
    decryptionBar->setEnabled(true);
    // The bar is reset for each decryption, because one run can decrypt several files.
    decryptionBar->setRange(0, 100);
    decryptionBar->setValue(0);
}

void DownloadDialog::onDecryptionProgress(int progress)
{
    LOG(DEBUG) << "decryption progress " << progress;
    decryptionBar->setValue(progress);
}

void DownloadDialog::onDecryptionEnded()
{
    LOG(DEBUG) << "decryption ended.";
}

void DownloadDialog::closeEvent(QCloseEvent *event)
{
    // The column layout is saved on every close, before the dialog handles the event.
    DownloadHeaderState::save(*table);
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------- list options

QString DownloadDialog::withSlash(const QString &path)
{
    // "/out" becomes "/out/", and "/out/" stays as it is.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

void DownloadDialog::installItems(const QList<DownloadItem> &list, int files)
{
    // The whole list is swapped through the model, and the header then shows the new file count.
    model->replaceItems(list);
    fileCount = files;
    headerLabel->setText(headerText());
}

void DownloadDialog::revsChkBoxStateChanged(int state)
{
    // A fetch still running is dropped first. With revisions off, the list goes back to the
    // original.
    revisionFetch.reset();
    if (state == checked)
        fetchRevisions();
    else
        installItems(originalItems, originalFileCount);
}

void DownloadDialog::docsChkBoxStateChanged(int state)
{
    revisionFetch.reset();
    if (state != checked) {
        // Without documents there are no revisions to show, so that option is locked and the list
        // is rebuilt without document rows.
        revsChkBox->setEnabled(false);
        removeDocuments();
        return;
    }
    revsChkBox->setEnabled(true);
    if (revsChkBox->isChecked())
        fetchRevisions();
    else
        installItems(originalItems, originalFileCount);
}

void DownloadDialog::synchChkBoxStateChanged(int state)
{
    if (state == checked) {
        if (!docsChkBox->isChecked())
            docsChkBox->setChecked(true);
        docsChkBox->setEnabled(false);
        if (revsChkBox->isChecked())
            revsChkBox->setChecked(false);
        revsChkBox->setEnabled(false);
    } else {
        docsChkBox->setEnabled(true);
        revsChkBox->setEnabled(true);
    }
}

void DownloadDialog::listChkBoxStateChanged(int)
{
    // Only read when the transfer ends.
}

namespace {

// The rows of a document's older revisions, inserted below its row at i;
// their count.
int addRevisions(QList<DownloadItem> &list, int i, const QList<RestDocument> &revisions,
                 const QMap<int, QMap<int, QString>> &statusNames)
{
    // A document with one revision or none has no older rows to add.
    if (revisions.size() <= 1)
        return 0;
    const DownloadItem document = list.at(i);
    QList<DownloadItem> added;
    for (const RestDocument &revision : revisions) {
        // The current revision is the document's own row; every other revision becomes a row below
        // it.
        if (revision.revisionNr == revision.lastRevision)
            continue;
        added << revisionRow(document, revision,
                             statusNames.value(document.projectId).value(revision.statusId));
    }
    const int n = added.size();
    if (n == 0)
        return 0;
    // Shifting happens before inserting, so old references past i move by n while i itself stays.
    // For example, with i = 2 and n = 3, a reference to 5 becomes 8 and the new rows sit at 3, 4
    // and 5.
    shiftIndices(list, i, n);
    for (int k = 0; k < n; ++k)
        list.insert(i + 1 + k, added.at(k));
    // The parent's children list gains the new rows right after i, keeping the revisions next to
    // their document.
    if (document.parentIndex != -1) {
        QList<int> &siblings = list[document.parentIndex].children;
        const int at = siblings.indexOf(i) + 1; // 0 when i is not listed
        for (int k = 0; k < n; ++k)
            siblings.insert(at + k, i + 1 + k);
    }
    return n;
}

void setUpRevisionProgress(QProgressDialog &progress, int entries)
{
    progress.setWindowTitle(QStringLiteral("Fetching revisions"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setRange(0, entries);
    progress.setMinimumDuration(0);
    progress.setFixedWidth(640);
    progress.show();
}

} // namespace

DownloadDialog::RevisionFetch::RevisionFetch(DownloadDialog &window)
    : list(window.originalItems), files(window.originalFileCount), names(window.statusNames),
      progress(std::make_unique<QProgressDialog>(&window)),
      walking(
              window.session, [this](const QString &label) { progress->setLabelText(label); },
              [this] { return progress->wasCanceled(); })
{
    setUpRevisionProgress(*progress, list.size());
}

void DownloadDialog::RevisionFetch::run()
{
    for (int i = 0; i < list.size(); ++i) {
        const DownloadItem document = list.at(i);
        // Only document rows that are not themselves a revision (revisionId 0) are asked for
        // revisions.
        if (document.type != QLatin1String("Document") || document.revisionId != 0)
            continue;
        // stopBefore() shows the label in the progress window and reports whether the walk should
        // end before this document.
        if (walking.stopBefore(QStringLiteral("Fetching revisions for document: ") + document.name))
            break;
        const int n = addRevisions(
                list, i, walking.service()->getRevisions(document.folderId, document.id), names);
        files += n;
        if (n > 0)
            walking.onCaller([this, i] { progress->setValue(i + 1); });
    }
}

void DownloadDialog::fetchRevisions()
{
    revisionFetch = std::make_unique<RevisionFetch>(*this);
    RevisionFetch &fetch = *revisionFetch;
    // The fetch stays in the window while the walk runs, and revisionsFetched() receives its end
    // on return.
    fetch.walking.start([&fetch] { fetch.run(); },
                        [this](std::exception_ptr failure) { revisionsFetched(failure); });
}

void DownloadDialog::revisionsFetched(std::exception_ptr failure)
{
    // Taken out of the member, the fetch and its progress window go when this method returns,
    // whichever branch is taken.
    const std::unique_ptr<RevisionFetch> fetch = std::move(revisionFetch);
    // A session closed under its request ends the walk as between two
    // documents; any other failure drops the list.
    if (failure && session) {
        fetch->progress->close();
        TransferCallFailures::revisionFetch.settle({}, failure);
        return;
    }
    if (fetch->progress->wasCanceled()) {
        // Unticking revisions runs revsChkBoxStateChanged(), which puts the original list back.
        revsChkBox->setChecked(false);
        return;
    }
    fetch->progress->close();
    // A walk that ended because the session closed still installs the revisions it found up to
    // that point.
    installItems(fetch->list, fetch->files);
}

void DownloadDialog::removeDocuments()
{
    QList<DownloadItem> list = originalItems;
    int files = originalFileCount;
    // i only moves past rows that are kept. After a removal, the next row has shifted into i.
    for (int i = 0; i < list.size();) {
        if (list.at(i).type != QLatin1String("Document")) {
            ++i;
            continue;
        }
        const int parent = list.at(i).parentIndex;
        // The document leaves its parent's children before the shift, so no reference to the
        // removed row is left behind to be renumbered.
        if (parent != -1)
            list[parent].children.removeOne(i);
        list.removeAt(i);
        shiftIndices(list, i, -1);
        --files;
    }
    installItems(list, files);
}
