/*
 * Builds a dialog that lists the saved synchs, three grid rows each, with each synch's validity
 * checked against the server. Each row's editors are wired to the saved settings through a synch
 * id stored as a widget property. The dialog follows the synch thread to enable Start, Stop and
 * the delete buttons, and rebuilds the list when a run ends or a synch is deleted. A watcher on
 * the settings file and its folder updates the last-run times in place, and checks the states
 * again when a run has ended since the last read. When the server can't be reached, a message
 * replaces the list, or the whole dialog during construction.
 */
#include "synch/SynchOverviewDialog.h"

#include "base/ClickableLabel.h"
#include "base/OpenFile.h"
#include "rest/FailureText.h"
#include "rest/MultiFactorAuthenticationException.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "synch/SynchLog.h"
#include "synch/SynchRecords.h"
#include "synch/SynchRuns.h"
#include "synch/SynchSession.h"
#include "synch/SynchThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <easylogging++.h>

namespace {

// Each row's editors carry their synch's id under this name, so one slot serves every row through
// sender().
const char *const idProperty = "id";
const QString lastDoneFormat = QStringLiteral("yyyy/MM/dd hh:mm");
// A status box's project id, kept as text, used to find that project's statuses in statusCache.
const char *const projectProperty = "project";

QLabel *pictureLabel(const QString &resource)
{
    auto *label = new QLabel;
    label->setPixmap(QPixmap(resource));
    return label;
}

// Paths and service names are shown as they are, never as markup.
QLabel *textLabel(const QString &text)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Escaped and wrapped, so a message that looks like markup is shown as text, with its spaces and
// line breaks kept.
QString plainToolTip(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
            QStringLiteral("</p>");
}

void showState(QLabel *state, bool valid, const QString &message)
{
    state->setPixmap(QPixmap(valid ? QStringLiteral(":/images/icons/green.png")
                                   : QStringLiteral(":/images/icons/warning.gif")));
    state->setToolTip(valid ? QString() : plainToolTip(message));
}

// The stamps are to the second: a run that ends within the second of the
// stamp shown writes the same text again. Only a file read before that second
// was over can be followed by such a run.
bool mayBeStampedAgain(const QDateTime &stamp, const QDateTime &readFileWritten)
{
    // For example, a stamp of 10:15:30 and a file read at 10:15:30.4: the read came before
    // 10:15:31, so a run ending at 10:15:30.9 may have written the same stamp, and the result is
    // true. A read at 10:15:31.2 gives false, and so does an invalid stamp.
    return stamp.isValid() && readFileWritten < stamp.addSecs(1);
}

} // namespace

SynchOverviewDialog::SynchOverviewDialog(QWidget *parent) : QDialog(parent)
{
    // Made before build(), so showConnectionFailure can hide it at whatever point build() failed.
    scrollArea = new QScrollArea(this);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    try {
        build();
    } catch (const MultiFactorAuthenticationException &) {
        // The dialog stays empty; exec() and isConstructed() report it.
        constructed = false;
    } catch (const std::exception &) {
        LOG(ERROR) << "Synchs overview: "
                   << describeFailure(std::current_exception()).log.toStdString();
        // Any other failure, a missing session or a failed logon included, replaces the whole
        // content with a message.
        showConnectionFailure();
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

SynchOverviewDialog::~SynchOverviewDialog() = default;

void SynchOverviewDialog::build()
{
    std::shared_ptr<Rest> session = holdSynchSession();
    // A missing session goes the same way as a failed logon: the constructor shows the connection
    // failure.
    if (!session)
        throw std::runtime_error("no session");
    // Logged on before any widget exists: a failure here leaves grid, bottomBox and the layout
    // null, which showConnectionFailure and buildSynchList allow for.
    SynchRemote(std::move(session)).logon();

    grid = new QGridLayout;
    listBox = new QGroupBox;
    listBox->setLayout(grid);

    bottomBox = new QGroupBox;
    auto *bottom = new QHBoxLayout(bottomBox);
    bottom->addWidget(pictureLabel(QStringLiteral(":/images/icons/sync.png")));
    bottom->addWidget(new QLabel(QStringLiteral("Synch: ")));
    auto *viewLog = new ClickableLabel(QStringLiteral("<font color=\"blue\">View log...</font>"),
                                       bottomBox);
    connect(viewLog, &ClickableLabel::clicked, this, &SynchOverviewDialog::viewLogClicked);
    bottom->addWidget(viewLog);
    bottom->addStretch(1);
    loadingLabel = new QLabel(this);
    auto *movie =
            new QMovie(QStringLiteral(":/images/icons/loading.gif"), QByteArray(), loadingLabel);
    loadingLabel->setMovie(movie);
    movie->start();
    loadingLabel->hide();
    bottom->addWidget(loadingLabel);
    stopButton = new QPushButton(QStringLiteral("Stop"));
    stopButton->setEnabled(false);
    connect(stopButton, &QPushButton::clicked, this, &SynchOverviewDialog::stopClicked);
    bottom->addWidget(stopButton);
    startButton = new QPushButton(QStringLiteral("Start"));
    connect(startButton, &QPushButton::clicked, this, &SynchOverviewDialog::startClicked);
    bottom->addWidget(startButton);

    mainLayout = new QVBoxLayout(this);
    scrollArea->setWidget(listBox);
    scrollArea->setWidgetResizable(true);
    mainLayout->addWidget(scrollArea);
    mainLayout->addWidget(bottomBox);

    // A run that was started before the dialog opened is picked up here, so its buttons and
    // spinner are right from the start.
    synchThread = currentSynchThread();
    watchSynchThread();
    buildSynchList();
    watchSettingsFile();
    fitToList();
}

void SynchOverviewDialog::fitToList()
{
    // Opens large enough to show the rows whole beside the scroll bars,
    // which are always shown, within the screen; a long list scrolls.
    mainLayout->activate();
    // Twice the frame width, for the frame on both sides. For example, a list hint of 600x300, a
    // frame width of 1 and scroll bars 15 wide and high give 617x317, before the bottom box and
    // the margins are added.
    const int frame = 2 * scrollArea->frameWidth();
    const QSize list = listBox->sizeHint() + QSize(frame, frame) +
            QSize(scrollArea->verticalScrollBar()->sizeHint().width(),
                  scrollArea->horizontalScrollBar()->sizeHint().height());
    const QMargins margins = mainLayout->contentsMargins();
    QSize wanted(qMax(list.width(), bottomBox->sizeHint().width()),
                 list.height() + mainLayout->spacing() + bottomBox->sizeHint().height());
    wanted += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableSize());
    // Bounded to the screen first, then grown to the minimum hint, so on a small screen the
    // minimum wins.
    resize(wanted.expandedTo(minimumSizeHint()));
}

void SynchOverviewDialog::watchSettingsFile()
{
    settingsWatcher = new QFileSystemWatcher(this);
    // The folder too: a file replaced by a rename is no longer the one watched.
    const QString file = synchRecordsFile();
    settingsWatcher->addPath(QFileInfo(file).absolutePath());
    // The file itself is watched only if it exists; refreshLastDone adds it once it appears.
    if (QFileInfo::exists(file))
        settingsWatcher->addPath(file);
    connect(settingsWatcher, &QFileSystemWatcher::fileChanged, this,
            &SynchOverviewDialog::refreshLastDone);
    connect(settingsWatcher, &QFileSystemWatcher::directoryChanged, this,
            &SynchOverviewDialog::refreshLastDone);
}

void SynchOverviewDialog::refreshLastDone()
{
    const QString file = synchRecordsFile();
    // A file that was removed or replaced drops out of the watcher, so each change adds it back
    // when it exists.
    if (settingsWatcher && !settingsWatcher->files().contains(file) && QFileInfo::exists(file))
        settingsWatcher->addPath(file);
    // No rows, after an empty list or a failed build: there is nothing to update, and
    // settingsWritten keeps its value.
    if (lastDoneLabels.isEmpty())
        return;
    // Taken before the read: a write after it is heard again.
    const QDateTime written = QFileInfo(file).lastModified();
    // A rewrite that leaves every stamp the same is still seen here, through the changed
    // modification time.
    const bool rewritten = written != settingsWritten;
    const QDateTime readBefore = settingsWritten;
    settingsWritten = written;
    // Only the times and states; a list that changed otherwise is rebuilt by
    // its own triggers.
    bool ranSince = false;
    for (const SynchEntry &entry : getSynchs()) {
        const auto it = lastDoneLabels.find(entry.id);
        // A row that was built for another folder pair under the same id, or whose label went with
        // the grid, is left to the rebuild.
        if (it == lastDoneLabels.end() || !it->label || it->localPath != entry.localPath ||
            it->folderID != entry.folderID)
            continue;
        it->label->setText(entry.lastDone.toString(lastDoneFormat));
        // A changed stamp means a run ended. An unchanged stamp still counts when the file was
        // rewritten and a run may have written the same stamp within that second.
        ranSince = ranSince || it->lastDone != entry.lastDone ||
                (rewritten && mayBeStampedAgain(entry.lastDone, readBefore));
        it->lastDone = entry.lastDone;
    }
    if (ranSince)
        refreshStates();
}

void SynchOverviewDialog::refreshStates()
{
    try {
        // One connection serves all rows; a failure ends the loop, and the rows not yet checked
        // keep their states.
        SynchRemote remote;
        for (const SynchEntry &entry : getSynchs()) {
            const auto it = lastDoneLabels.constFind(entry.id);
            if (it == lastDoneLabels.constEnd() || !it->state || it->localPath != entry.localPath ||
                it->folderID != entry.folderID)
                continue;
            QString message;
            const bool valid = validateSynch(entry, message, remote);
            showState(it->state, valid, message);
        }
    } catch (const std::exception &) {
        // The states stay as last checked; the next run's end checks again.
        LOG(ERROR) << "Synchs overview: "
                   << describeFailure(std::current_exception()).log.toStdString();
    }
}

void SynchOverviewDialog::showConnectionFailure()
{
    // build() may have failed before it created mainLayout.
    if (!layout())
        mainLayout = new QVBoxLayout(this);
    clearLayout(mainLayout);
    // Hidden here as well, because before build() puts it into the layout, clearing the layout
    // does not reach it.
    scrollArea->hide();
    if (bottomBox)
        bottomBox->hide();
    mainLayout->addWidget(new QLabel(QStringLiteral("Could not connect to server.")));
}

int SynchOverviewDialog::exec()
{
    if (!constructed)
        return 0;
    return QDialog::exec();
}

bool SynchOverviewDialog::threadRunning() const
{
    return synchThread && synchThread->isRunning();
}

void SynchOverviewDialog::watchSynchThread()
{
    if (!threadRunning())
        return;
    // UniqueConnection: startClicked calls this again, and for one thread object
    // showThreadFinished must be connected only once.
    connect(synchThread.data(), &QThread::finished, this, &SynchOverviewDialog::showThreadFinished,
            Qt::UniqueConnection);
    startButton->setEnabled(false);
    stopButton->setEnabled(true);
    loadingLabel->show();
    setRowsEnabledForRun(true);
}

void SynchOverviewDialog::setRowsEnabledForRun(bool running)
{
    // A delete would renumber the synchs under the running walk.
    for (QPushButton *button : qAsConst(deleteButtons))
        button->setEnabled(!running);
}

void SynchOverviewDialog::clearLayout(QLayout *layout)
{
    if (!layout)
        return;
    // takeAt(0) until the layout is empty, since each take shifts the remaining items down.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deferred: the widget may be the button whose click is being delivered.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // A nested layout's widgets are taken out the same way; deleting its item then deletes
            // that layout too.
            clearLayout(inner);
        }
        delete item;
    }
}

void SynchOverviewDialog::buildSynchList()
{
    // There is no grid when build() failed before making it.
    if (!grid)
        return;
    clearLayout(grid);
    deleteButtons.clear();
    lastDoneLabels.clear();
    try {
        SynchRemote remote;
        remote.logon();
        // Taken before the settings are read, so a write during the read still differs in
        // refreshLastDone.
        settingsWritten = QFileInfo(synchRecordsFile()).lastModified();
        const QList<SynchEntry> list = getSynchs();
        listBox->setVisible(true);
        if (list.isEmpty()) {
            grid->addWidget(new QLabel(QStringLiteral("No saved synchs have been found.")), 0, 0);
            return;
        }
        int row = 0;
        for (const SynchEntry &entry : list) {
            addSynchEntry(entry, remote, row);
            // Rows 0 to 2 hold the first synch, rows 3 to 5 the second, and so on.
            row += 3;
        }
        // Delete buttons made while a run is going start out disabled.
        setRowsEnabledForRun(threadRunning());
    } catch (const std::exception &) {
        // Reached from a delete or the end of a run as well: shown in the list.
        LOG(ERROR) << "Synchs overview: "
                   << describeFailure(std::current_exception()).log.toStdString();
        // The partly built rows go too, so nothing from the failed build stays in the list, the
        // buttons or the labels.
        clearLayout(grid);
        deleteButtons.clear();
        lastDoneLabels.clear();
        grid->addWidget(new QLabel(QStringLiteral("Could not connect to server.")), 0, 0);
    }
}

// One synch takes three grid rows: folders and state, options, last run.
void SynchOverviewDialog::addSynchEntry(const SynchEntry &entry, SynchRemote &remote, int row)
{
    grid->setRowMinimumHeight(row, 25);
    addFolderIcons(entry, row);
    // A synch without a folder id is looked up as folder 0.
    const SynchRemote::Located located = remote.located(entry.folderID.value_or(0));
    QLabel *state = addRemoteAndState(entry, located, remote, row);
    ++row;
    grid->setRowMinimumHeight(row, 25);
    if (entry.isUpload())
        grid->addWidget(uploadOptions(entry, located, remote), row, 1, 1, 7);
    else
        grid->addWidget(downloadOptions(entry), row, 1, 1, 7);
    // row already points at the options row, so row + 1 is the third row.
    addLastDoneRow(entry, state, row + 1);
}

void SynchOverviewDialog::addFolderIcons(const SynchEntry &entry, int row)
{
    grid->addWidget(pictureLabel(QStringLiteral(":/images/icons/folderDocuments.gif")), row, 0);
    grid->addWidget(textLabel(entry.localPath), row, 1);
    grid->addWidget(pictureLabel(entry.isUpload()
                                         ? QStringLiteral(":/images/icons/right_trsfrtool.png")
                                         : QStringLiteral(":/images/icons/left_trsfrtool.png")),
                    row, 2);
    grid->addWidget(pictureLabel(QStringLiteral(":/images/icons/folderDocuments.gif")), row, 3);
}

QLabel *SynchOverviewDialog::addRemoteAndState(const SynchEntry &entry,
                                               const SynchRemote::Located &located,
                                               SynchRemote &remote, int row)
{
    grid->addWidget(textLabel(located.project.name + QLatin1Char('/') + located.folder.getPath()),
                    row, 4);
    QString message;
    const bool valid = validateSynch(entry, message, remote);
    auto *state = new QLabel;
    showState(state, valid, message);
    grid->addWidget(state, row, 5);
    auto *remove = new QPushButton(QIcon(QStringLiteral(":/images/icons/bin.png")), QString());
    // The id, not the grid position, leads the click back to its synch.
    remove->setProperty(idProperty, entry.id);
    connect(remove, &QPushButton::clicked, this, &SynchOverviewDialog::deleteButtonClicked);
    grid->addWidget(remove, row, 6);
    deleteButtons << remove;
    return state;
}

QWidget *SynchOverviewDialog::uploadOptions(const SynchEntry &entry,
                                            const SynchRemote::Located &located,
                                            SynchRemote &remote)
{
    auto *frame = new QFrame;
    auto *options = new QHBoxLayout(frame);
    options->addWidget(new QLabel(QStringLiteral("Default description and status: ")));
    auto *description = new QLineEdit(entry.defaultDescription);
    description->setProperty(idProperty, entry.id);
    connect(description, &QLineEdit::editingFinished, this,
            &SynchOverviewDialog::defaultDescriptionChanged);
    options->addWidget(description);
    const int projectId = located.folder.getProjectId();
    const QList<RestDocumentStatus> statuses = readDocumentStatuses(remote, projectId);
    auto *combo = new QComboBox;
    combo->setProperty(idProperty, entry.id);
    // Kept as text and read back with toInt in defaultStatusChanged.
    combo->setProperty(projectProperty, QString::number(projectId));
    for (const RestDocumentStatus &status : statuses)
        combo->addItem(status.name);
    // When no status id matches the saved one, the box stays on the first item, which became
    // current when it was added.
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses.at(i).id == entry.defaultStatus.toInt()) {
            combo->setCurrentIndex(i);
            break;
        }
    }
    // Connected after the first selection, so filling and selecting the box don't write the
    // setting back.
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SynchOverviewDialog::defaultStatusChanged);
    options->addWidget(combo);
    options->addStretch(1);
    return frame;
}

// A refused status request leaves this row's list empty; the other rows stay.
QList<RestDocumentStatus> SynchOverviewDialog::readDocumentStatuses(SynchRemote &remote,
                                                                    int projectId)
{
    QList<RestDocumentStatus> statuses;
    try {
        statuses = remote.documentStatuses(projectId);
    } catch (const RestException &) {
        LOG(ERROR) << "Synchs overview: the document statuses of project " << projectId
                   << " could not be read: "
                   << describeFailure(std::current_exception()).log.toStdString();
    }
    // Cached even when empty, so a change in such a row finds no status and writes nothing. Rows
    // of one project overwrite each other's entry.
    statusCache.insert(projectId, statuses);
    return statuses;
}

QWidget *SynchOverviewDialog::downloadOptions(const SynchEntry &entry)
{
    auto *includeList = new QCheckBox(QStringLiteral("Include list of files"));
    includeList->setChecked(entry.detailsList);
    includeList->setStyleSheet(QStringLiteral("color:black"));
    includeList->setProperty(idProperty, entry.id);
    connect(includeList, &QCheckBox::stateChanged, this,
            &SynchOverviewDialog::includeListValueChanged);
    return includeList;
}

void SynchOverviewDialog::addLastDoneRow(const SynchEntry &entry, QLabel *state, int row)
{
    auto *doneFrame = new QFrame;
    auto *done = new QHBoxLayout(doneFrame);
    done->addWidget(new QLabel(QStringLiteral("Synch last performed on: ")));
    QLabel *lastDone = textLabel(entry.lastDone.toString(lastDoneFormat));
    lastDoneLabels.insert(entry.id,
                          {entry.localPath, entry.folderID, lastDone, entry.lastDone, state});
    done->addWidget(lastDone);
    done->addStretch(1);
    grid->addWidget(doneFrame, row, 1, 1, 7);
}

void SynchOverviewDialog::defaultDescriptionChanged()
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (edit)
        setSynchDefaultDescription(edit->property(idProperty).toString(), edit->text());
}

void SynchOverviewDialog::defaultStatusChanged(int index)
{
    auto *combo = qobject_cast<QComboBox *>(sender());
    if (!combo)
        return;
    const int project = combo->property(projectProperty).toString().toInt();
    // operator[] gives an empty list for a project the cache does not hold.
    const QList<RestDocumentStatus> &statuses = statusCache[project];
    const QString name = combo->itemText(index);
    // A status is found by its shown name; when two statuses share a name, the first one's id is
    // saved.
    for (const RestDocumentStatus &status : statuses) {
        if (status.name == name) {
            setSynchDefaultStatus(combo->property(idProperty).toString(), status.id);
            return;
        }
    }
}

void SynchOverviewDialog::includeListValueChanged(int)
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    // The checked state is read from the box itself, not from the signal's argument.
    if (box)
        setSynchDetailsList(box->property(idProperty).toString(), box->isChecked());
}

void SynchOverviewDialog::deleteButtonClicked()
{
    // No delete while a run walks the synchs; the delete buttons are disabled then as well.
    if (threadRunning() || !sender())
        return;
    deleteSynch(sender()->property(idProperty).toString());
    // The clicked button goes with the grid, but it is deleted only after its click returns.
    buildSynchList();
}

// The desktop's application for the log; a box says where it is when there
// is none.
void SynchOverviewDialog::viewLogClicked()
{
    const QString path = synchLogPath();
    Utils::openFileOrTell(path, QFileInfo(path).fileName());
}

void SynchOverviewDialog::startClicked()
{
    // When the pointer is null or the thread is not running, watchSynchThread leaves the buttons
    // as they are.
    synchThread = startSynchThread();
    watchSynchThread();
    // A run that ended before the connection was made.
    if (synchThread && synchThread->isFinished())
        showThreadFinished();
}

void SynchOverviewDialog::stopClicked()
{
    if (synchThread)
        synchThread->stop();
    // The label stays until showThreadFinished puts back "Stop" once the thread has ended.
    stopButton->setText(QStringLiteral("Stopping"));
}

void SynchOverviewDialog::showThreadFinished()
{
    // Called by the finished signal and from startClicked; only an ended thread resets the
    // buttons.
    if (!synchThread || !synchThread->isFinished())
        return;
    startButton->setEnabled(true);
    stopButton->setEnabled(false);
    stopButton->setText(QStringLiteral("Stop"));
    loadingLabel->hide();
    // Rebuilt so the rows show the last-run times and states the run left.
    buildSynchList();
}
