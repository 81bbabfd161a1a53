#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "AboutDialog.h"
#include "SignIn.h"
#include "base/Globals.h"
#include "base/Prompts.h"
#include "base/TempFolder.h"
#include "browse/KerrelTreeModel.h"
#include "browse/KerrelTreeProxyModel.h"
#include "browse/KerrelTreeView.h"
#include "browse/LocalTreeModel.h"
#include "browse/LocalTreeModelProxy.h"
#include "browse/LocalTreeView.h"
#include "browse/RemoteTreeColumns.h"
#include "browse/RemoteTreeHeaderState.h"
#include "rest/FailureText.h"
#include "rest/Rest.h"
#include "rest/SessionOwner.h"
#include "synch/SynchOverviewDialog.h"
#include "synch/SynchRuns.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIcon>
#include <QMenuBar>
#include <QPersistentModelIndex>
#include <QSettings>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <easylogging++.h>

#include <memory>

namespace {

constexpr int keepAliveInterval = 900000;
// How often a lost session waits again for a dialog that still works on it.
constexpr int lostSessionRetryMs = 250;

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    SessionOwner &owner = SessionOwner::instance();
    // Logout and a lost session sign in again through the owner.
    owner.setSignIn([] { return Utils::login(); });
    rest = owner.hold();
    if (rest)
        connectSession();

    startTimers();
    localView = new LocalTreeView();
    remoteView = new KerrelTreeView();
    ui->setupUi(this);
    buildTrees();
    layOutTrees();

    setWindowTitle(QStringLiteral("Orvani Vantu Transfer"));
    setWindowIcon(QIcon(QStringLiteral(":/images/icons/favicon.png")));

    createMenus();
    remoteView->cacheModels();
    restoreHeaderStates();

    connect(&owner, &SessionOwner::sessionClosing, this, &MainWindow::sessionClosing);
    connect(&owner, &SessionOwner::sessionStarted, this, &MainWindow::sessionStarted);
    // Queued: the box waits until the slot that met the loss is done.
    connect(&owner, &SessionOwner::sessionLost, this, &MainWindow::renewLostSession,
            Qt::QueuedConnection);
}

void MainWindow::startTimers()
{
    restTimer = new QTimer(this); // a child, so the window's own can be looked at
    restTimer->setInterval(keepAliveInterval);
    connect(restTimer, &QTimer::timeout, this, &MainWindow::timerRestLogon);
    restTimer->start();

    // Fires once the event loop runs, to report a remote tree without projects.
    projectsTimer = new QTimer(this);
    projectsTimer->setInterval(0);
    connect(projectsTimer, &QTimer::timeout, this, &MainWindow::timerProjects);
    projectsTimer->start();
}

void MainWindow::buildTrees()
{
    {
        auto settings = Globals::openSettings();
        settings->beginGroup(Globals::loginGroup);
        localPath = QDir::toNativeSeparators(
                settings->value(Globals::keyLocalPath, Globals::documentsFolder()).toString());
        settings->endGroup();
    }
    remotePath.clear();

    localModel = new LocalTreeModel(rest, &localPath, &remotePath, this);
    localModel->setRootPath(QString());
    localProxy = new LocalTreeModelProxy(localModel);
    localProxy->setSourceModel(localModel);

    remoteProxy = new KerrelTreeProxyModel(this);
    buildRemoteModel();

    restoreLocalPath();
}

void MainWindow::layOutTrees()
{
    localView->sortByColumn(0, Qt::AscendingOrder);
    localView->setColumnWidth(0, 250);
    localView->setColumnWidth(1, 80);

    remoteView->setModel(remoteProxy);
    remoteView->setSortingEnabled(true);
    for (const RemoteTreeColumns::Spec &column : RemoteTreeColumns::specs) {
        if (column.width > 0)
            remoteView->setColumnWidth(column.column, column.width);
    }
    remoteView->sortByColumn(0, Qt::AscendingOrder);

    ui->splitter->addWidget(localView);
    ui->splitter->addWidget(remoteView);
    // The remote tree gets two thirds, so that its columns up to "Date
    // Uploaded" show at the window's first size; the splitter keeps the ratio.
    // Pixels, not a ratio: sizes below a tree's minimum would be evened out.
    const int splitWidth = qMax(ui->splitter->width(), ui->splitter->minimumWidth());
    ui->splitter->setSizes({splitWidth / 3, splitWidth - splitWidth / 3});
}

SessionHandle MainWindow::session() const
{
    return rest;
}

void MainWindow::buildRemoteModel()
{
    remoteModel = new KerrelTreeModel(rest, &remotePath, &localPath, this);
    connect(remoteModel, &KerrelTreeModel::reSort, remoteView, &KerrelTreeView::reSort);
    remoteProxy->setSourceModel(remoteModel);
}

namespace {

// The file-system model lists folders in the background, so the rows above
// the remembered folder come in after it was selected, and the window's size
// only after it is shown: the folder is scrolled into view now, once the
// event loop runs, and as each folder on its way is listed, up to its own.
void keepInView(QTreeView *view, QFileSystemModel *model, const QPersistentModelIndex &target,
                const QString &path)
{
    const auto scroll = [view, target] {
        if (target.isValid())
            view->scrollTo(target, QAbstractItemView::PositionAtCenter);
    };
    scroll();
    QTimer::singleShot(0, view, scroll);
    const QString holder = QFileInfo(path).absolutePath();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(model, &QFileSystemModel::directoryLoaded, view,
                                   [view, scroll, holder, connection](const QString &loaded) {
                                       scroll();
                                       if (QFileInfo(loaded) != QFileInfo(holder))
                                           return;
                                       // Sorting of the new rows comes after.
                                       QTimer::singleShot(0, view, scroll);
                                       QObject::disconnect(*connection);
                                   });
}

} // namespace

void MainWindow::restoreLocalPath()
{
    // Each prefix of the remembered folder is opened and selected in turn, so
    // the folder itself ends up open and selected. On systems whose paths
    // start at "/", the empty first part stands for that root.
    const QStringList parts = localPath.split(QDir::separator());
    QList<QModelIndex> indexes;
    for (int i = 0; i < parts.size(); ++i) {
        QString prefix = parts.mid(0, i + 1).join(QLatin1Char('/'));
        if (prefix.isEmpty())
            prefix = QStringLiteral("/");
        indexes << localProxy->mapFromSource(localModel->index(prefix, 0));
    }
    localView->setModel(localProxy);
    QModelIndex selected;
    for (const QModelIndex &index : qAsConst(indexes)) {
        if (!index.isValid())
            continue;
        localView->expand(index);
        localView->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selected = index;
    }
    if (selected.isValid())
        keepInView(localView, localModel, selected,
                   localModel->filePath(localProxy->mapToSource(selected)));
}

MainWindow::~MainWindow()
{
    {
        auto settings = Globals::openSettings();
        settings->beginGroup(Globals::loginGroup);
        settings->setValue(Globals::keyLocalPath, localPath);
        settings->setValue(Globals::keyKerrelPath, remotePath);
        settings->endGroup();
        Globals::makeSettingsPrivate(*settings);
    }

    // The timers go with the window, their parent. The session stays with its
    // owner: it is not logged off at exit.
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    {
        auto settings = Globals::openSettings();
        settings->beginGroup(Globals::loginGroup);
        settings->setValue(Globals::keyLocalViewHeader, localView->header()->saveState());
        settings->setValue(Globals::keyRemoteViewHeader, RemoteTreeHeaderState::saved(*remoteView));
        settings->endGroup();
        Globals::makeSettingsPrivate(*settings);
    }
    // A synch run on this session ends before the window goes, and so do the
    // documents still downloading to open.
    stopSynchThread();
    if (remoteModel)
        remoteModel->stopOpens();
    QMainWindow::closeEvent(event);
}

void MainWindow::createMenus()
{
    const auto addEntry = [this](QMenu *menu, const QString &text, void (MainWindow::*slot)()) {
        auto *entry = new QAction(text, this);
        connect(entry, &QAction::triggered, this, slot);
        menu->addAction(entry);
        return entry;
    };

    fileMenu = menuBar()->addMenu(tr("&Orvani Vantu Transfer"));
    clearAction =
            addEntry(fileMenu, QStringLiteral("&Clear Temp Folder"), &MainWindow::clearTriggered);
    logoutAction = addEntry(fileMenu, QStringLiteral("&Logout"), &MainWindow::logoutTriggered);
    exitAction = addEntry(fileMenu, QStringLiteral("&Exit"), &MainWindow::exitTriggered);

    synchsMenu = menuBar()->addMenu(tr("&Synchs"));
    startSynchAction =
            addEntry(synchsMenu, QStringLiteral("&Start Synch"), &MainWindow::synchsTriggered);
    synchsOverviewAction = addEntry(synchsMenu, QStringLiteral("&Synchs Overview"),
                                    &MainWindow::synchsOverviewTriggered);

    helpMenu = menuBar()->addMenu(tr("&Help"));
    onlineHelpAction =
            addEntry(helpMenu, QStringLiteral("&Online Help"), &MainWindow::helpTriggered);
    aboutAction = addEntry(helpMenu, QStringLiteral("&About"), &MainWindow::aboutTriggered);
}

void MainWindow::restoreHeaderStates()
{
    auto settings = Globals::openSettings();
    settings->beginGroup(Globals::loginGroup);
    const QByteArray localState = settings->value(Globals::keyLocalViewHeader).toByteArray();
    if (!localState.isEmpty()) {
        localView->header()->restoreState(localState);
        localView->setSortingEnabled(true);
    }
    RemoteTreeHeaderState::restore(*remoteView,
                                   settings->value(Globals::keyRemoteViewHeader).toByteArray());
    settings->endGroup();
}

void MainWindow::connectSession()
{
    const std::shared_ptr<Rest> session = rest.hold();
    if (!session)
        return;
    connect(session.get(), &Rest::enableRestTimer, this, &MainWindow::enableRestTimer);
    connect(session.get(), &Rest::disableRestTimer, this, &MainWindow::disableRestTimer);
    connect(session.get(), &Rest::resetRestTimer, this, &MainWindow::resetRestTimer);
}

void MainWindow::renewLostSession()
{
    // Signed in anew meanwhile (Logout), or closed, e.g. by a failed
    // keep-alive: nothing to sign in for.
    if (SessionOwner::instance().state() != SessionOwner::State::Lost || !isVisible())
        return;
    // A dialog still working on the session (a transfer) ends first.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(lostSessionRetryMs, this, &MainWindow::renewLostSession);
        return;
    }
    LOG(WARNING) << "The service ended the session; signing in again.";
    Prompts::warning(QStringLiteral("The server has ended your session. Please sign in again."));
    relogin();
}

QString MainWindow::remoteTreeError() const
{
    return remoteModel ? remoteModel->errorText() : QString();
}

void MainWindow::timerRestLogon()
{
    // A prompt of the request (a multi-factor token) may see the session closed:
    // the request holds it until it is back.
    const std::shared_ptr<Rest> session = rest.hold();
    if (!session)
        return;
    try {
        session->getContact(-1);
        LOG(INFO) << "Connection kept alive.";
    } catch (...) {
        const FailureText failure = describeFailure(std::current_exception());
        if (failure.kind == FailureText::Kind::MultiFactor) {
            // The token prompt was declined; the session stays, and the next
            // request asks again.
            LOG(WARNING) << "Keep-alive request needs a multi-factor token; none was given.";
            return;
        }
        // Any other failure ends the session: a slot lets nothing through.
        LOG(ERROR) << "Keep-alive request failed: " << failure.log;
        restTimer->stop();
        if (failure.kind == FailureText::Kind::Service ||
            failure.kind == FailureText::Kind::SessionLost)
            Prompts::warning(Utils::loginRefusedText());
        else if (failure.kind == FailureText::Kind::Connection)
            Prompts::warning(Utils::connectionFailedText());
        else
            Prompts::warning(failure.user);
        QApplication::closeAllWindows();
    }
}

void MainWindow::timerProjects()
{
    projectsTimer->stop();
    const QString errorText = remoteTreeError();
    if (errorText.isEmpty())
        return;
    Prompts::warning(errorText);
    relogin();
}

void MainWindow::synchsTriggered()
{
    startSynchThread();
}

void MainWindow::synchsOverviewTriggered()
{
    auto *dialog = new SynchOverviewDialog(this);
    dialog->exec();
    delete dialog;
}

void MainWindow::clearTriggered()
{
    Utils::clearTempFolder();
}

void MainWindow::aboutTriggered()
{
    AboutDialog dialog(rest, nullptr);
    dialog.exec();
}

void MainWindow::helpTriggered()
{
    if (!QDesktopServices::openUrl(QUrl(Globals::helpPageUrl)))
        Prompts::warning(
                QStringLiteral("Unable to open the link in your internet browser, to view the "
                               "online help go to ") +
                Globals::helpPageUrl);
}

void MainWindow::logoutTriggered()
{
    relogin();
}

void MainWindow::exitTriggered()
{
    QApplication::closeAllWindows();
}

void MainWindow::resetRestTimer()
{
    restTimer->stop();
    restTimer->start();
}

void MainWindow::disableRestTimer()
{
    restTimer->stop();
}

void MainWindow::enableRestTimer()
{
    restTimer->start();
}

void MainWindow::sessionClosing(const SessionHandle &session)
{
    if (session != rest)
        return;
    // The trees and the synch let go of it themselves.
    restTimer->stop();
    projectsTimer->stop();
    if (const std::shared_ptr<Rest> closing = rest.hold())
        disconnect(closing.get(), nullptr, this, nullptr);
    rest.reset();
}

void MainWindow::sessionStarted(const SessionHandle &session)
{
    rest = session;
    connectSession();
    KerrelTreeModel *oldModel = remoteModel;
    buildRemoteModel();
    // The old tree may still be in use further up the stack (a box shown from
    // one of its slots); it goes once control is back in the event loop.
    oldModel->deleteLater();
    remoteView->reset();
    remoteView->cacheModels();
    remoteView->sortByColumn(0, Qt::AscendingOrder);

    restTimer->start();
    projectsTimer->start();
}

void MainWindow::relogin()
{
    restTimer->stop();
    projectsTimer->stop();
    // Closes the session (every holder lets go, its log-off goes out once the
    // last worker has), signs in and hands the new one round: sessionStarted().
    if (!SessionOwner::instance().renew())
        QApplication::closeAllWindows();
}
