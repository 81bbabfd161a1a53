/*
 * Tests the main window against a fake service. Before each test, init makes new config and temp
 * folders and a new fake, and writes the fake's address into the settings. Each test hands a new
 * session to the SessionOwner singleton, builds a MainWindow, and drives it through menu actions
 * looked up by text, slots invoked by name, and modal dialogs that a ModalHandler answers from
 * inside their own event loops. ScriptedPrompts collects message boxes for the test to read.
 * Checks read the fake's request log through targets(), the settings file and who holds the
 * session.
 */
#include "FakeService.h"
#include "ScriptedPrompts.h"
#include "SessionClosingPrompt.h"
#include "ShellTestSupport.h"
#include "Waits.h"
#include "app/MainWindow.h"
#include "base/Globals.h"
#include "browse/KerrelTreeModel.h"
#include "browse/KerrelTreeView.h"
#include "browse/LocalTreeModel.h"
#include "browse/LocalTreeView.h"
#include "browse/RemoteTreeItem.h"
#include "rest/Rest.h"
#include "rest/RestException.h"
#include "rest/SessionOwner.h"
#include "synch/SynchRecords.h"
#include "synch/SynchRuns.h"
#include "synch/SynchSession.h"
#include "synch/SynchThread.h"
#include "transfer/DownloadThread.h"

#include "TestMain.h"
#include "TransferEntries.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

// Takes the URLs that QDesktopServices routes to it; the slot must stay named "open", because
// setUrlHandler finds it by that string.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to open, in the order it came.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void titleAndMenus();
    void keepAliveTimerRuns();
    void keepAliveAsksForTheUsersContact();
    void keepAliveKeepsItsSessionThroughAPrompt();
    void keepAliveFailureEndsTheProgram_data();
    void keepAliveFailureEndsTheProgram();
    void logoutSignsInAgainOnANewSession();
    void logoutCancelledClosesTheWindow();
    void closingTheSessionStopsTheSynch_data();
    void closingTheSessionStopsTheSynch();
    void closeSavesHeaderStatesThenPaths();
    void treesShowBothSides();
    void rememberedLocalFolderIsOpened();
    void rememberedLocalFolderIsScrolledIntoView();
    void remoteTreeShowsDateUploadedAtFirstSize();
    void remoteTreeColumnWidths();
    void noProjectsShowsTheMessageThenSignsInAgain();
    void lostSessionSignsInAgainOnce();
    void lostSessionReportedDuringLogoutIsDropped();
    void lostSessionWaitsForAnOpenDialog_data();
    void lostSessionWaitsForAnOpenDialog();
    void renewWhileAWorkerHoldsTheSession_data();
    void renewWhileAWorkerHoldsTheSession();
    void storedHeaderStateIsRestored();
    void clearTempFolderKeepsLinkTargets();
    void onlineHelpOpensTheHelpPage();
    void aboutShowsTheAboutDialog();

private:
    // A new session on the fake service, handed to the owner as the
    // sign-in does; the window takes it from there.
    void signIn();
    // Runs the event loop until a timer well past the window's wait for open
    // dialogs has fired: a check it put off has run by then.
    void letPutOffChecksRun();
    // Finds a window action by its exact text, ampersand included; findChildren searches
    // recursively, so menu entries are found too. Returns null on no match, and the callers
    // trigger the result directly, so renaming an entry makes its test crash rather than fail.
    QAction *action(MainWindow &window, const QString &text);
    // Each recorded request as "METHOD target", in the fake's order, so a test can compare a whole
    // sequence with one QCOMPARE.
    QList<QByteArray> targets();

    // Scoped pointers so that init can make new ones for each test and cleanup can drop them in a
    // chosen order.
    QScopedPointer<FakeService> m_fake;
    QScopedPointer<QTemporaryDir> m_config;
    QScopedPointer<QTemporaryDir> m_temp;
};

void TestMainWindow::initTestCase()
{
    // Stops the whole run at once when the environment variable is missing, instead of failing
    // test by test.
    QVERIFY(qEnvironmentVariableIsSet("OVT_TEST_SOURCE_DIR"));
}

void TestMainWindow::init()
{
    // New folders for every test, so one test's settings file, synch log and temp documents never
    // reach the next.
    m_config.reset(new QTemporaryDir);
    m_temp.reset(new QTemporaryDir);
    QVERIFY(m_config->isValid() && m_temp->isValid());
    // Globals must point at the new folders before any window is built, since the window reads and
    // writes its settings there.
    Globals::setConfigFolder(m_config->path());
    Globals::setTempDocsFolder(m_temp->path());
    m_fake.reset(new FakeService);
    // The fake has to be running before its baseUrl is written into the settings below.
    QVERIFY(m_fake->start());
    // Sign-in, the About dialog and the update check talk to the fake service.
    useFakeService(m_config->path(), m_fake->baseUrl());
}

void TestMainWindow::cleanup()
{
    // The next test starts from a clean owner; this one's session logs off
    // while its service still runs.
    SessionOwner::instance().close();
    // The fake goes only after the owner has closed its session, so the logoff request still has a
    // server to reach.
    m_fake.reset();
    m_config.reset();
    m_temp.reset();
}

void TestMainWindow::signIn()
{
    // The same account that signInWith types into the sign-in dialog, so a later sign-in through
    // the dialog reaches the same fake user.
    SessionOwner::instance().adopt(new Rest(m_fake->baseUrl(), "ovt-user", "ovt-pass", QString(),
                                            QString(), QString(), QString()));
}

void TestMainWindow::letPutOffChecksRun()
{
    bool fired = false;
    // The timer is parented to the test object; QTRY keeps running the event loop until it fires,
    // with hangMs as the outer limit.
    QTimer::singleShot(1000, this, [&fired] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, hangMs);
}

QAction *TestMainWindow::action(MainWindow &window, const QString &text)
{
    for (QAction *candidate : window.findChildren<QAction *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QList<QByteArray> TestMainWindow::targets()
{
    QList<QByteArray> result;
    for (const FakeRequest &request : m_fake->requests())
        result << request.method + " " + request.target;
    return result;
}

void TestMainWindow::titleAndMenus()
{
    signIn();
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvani Vantu Transfer"));
    QVERIFY(!window.windowIcon().isNull());

    QStringList menus;
    QStringList actions;
    // Each top-level entry of the menu bar is assumed to carry a menu; its entries are gathered in
    // menu order into one flat list.
    for (QAction *menuAction : window.menuBar()->actions()) {
        menus << menuAction->text();
        for (QAction *entry : menuAction->menu()->actions())
            actions << entry->text();
    }
    // text() keeps the ampersand mnemonic markers, so they are part of the expected strings.
    QCOMPARE(menus, (QStringList{"&Orvani Vantu Transfer", "&Synchs", "&Help"}));
    QCOMPARE(actions,
             (QStringList{"&Clear Temp Folder", "&Logout", "&Exit", "&Start Synch",
                          "&Synchs Overview", "&Online Help", "&About"}));
    // The window hands its session to the synchronisation.
    QCOMPARE(holdSynchSession().get(), window.session().hold().get());
}

// The window keeps its session alive every 15 minutes from the start.
void TestMainWindow::keepAliveTimerRuns()
{
    signIn();
    MainWindow window;
    QList<QTimer *> keepAlive;
    // The keep-alive timer is recognised only by its interval, 15 * 60 * 1000 = 900000 ms; exactly
    // one of the window's timers may have it.
    for (QTimer *timer : window.findChildren<QTimer *>()) {
        if (timer->interval() == 15 * 60 * 1000)
            keepAlive << timer;
    }
    QCOMPARE(keepAlive.size(), 1);
    QTimer *timer = keepAlive.first();
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    // A transfer stops it while it runs and starts it again when it ends.
    emit window.session().hold()->disableRestTimer();
    QVERIFY(!timer->isActive());
    emit window.session().hold()->enableRestTimer();
    QVERIFY(timer->isActive());
    emit window.session().hold()->disableRestTimer();
    // Reset starts the timer again even right after a disable.
    emit window.session().hold()->resetRestTimer();
    QVERIFY(timer->isActive());
}

void TestMainWindow::keepAliveAsksForTheUsersContact()
{
    signIn();
    MainWindow window;
    window.show();
    // Requests made while the window was built are dropped, so only the keep-alive's own request
    // is left to compare.
    m_fake->clearRequests();

    ScriptedPrompts prompts;
    const QList<ScriptedPrompts::Box> &seen = prompts.boxes;
    // Rejects any dialog that opens, so an unexpected one cannot hang the test.
    ModalHandler handler(rejectDialog);
    // Invoked by name because timerRestLogon is a slot and not public API; a direct invocation
    // runs it synchronously before the checks.
    QVERIFY(QMetaObject::invokeMethod(&window, "timerRestLogon"));

    QCOMPARE(targets(), QList<QByteArray>{"GET /api/rest/Contact"});
    QVERIFY(seen.isEmpty());
    QVERIFY(window.isVisible());
}

// The keep-alive's request may open a token prompt in which the session closes
// (a new sign-in): the request keeps the session until it is back, and the
// session goes, and logs off, after that.
void TestMainWindow::keepAliveKeepsItsSessionThroughAPrompt()
{
    signIn();
    MainWindow window;
    window.show();
    QVERIFY(window.session());
    // The fake now asks for a token on the contact request, which is what opens the prompt during
    // the keep-alive.
    m_fake->control("mfa", QJsonObject{{"path", "api/rest/Contact"}, {"token", "123456"}});
    m_fake->clearRequests();
    ScriptedPrompts prompts;
    // Given the raw session pointer, so the prompt can watch that exact object.
    SessionClosingPrompt prompt(window.session().hold().get());
    QVERIFY(QMetaObject::invokeMethod(&window, "timerRestLogon"));

    // The session was still alive while the prompt ran and gone once the keep-alive returned.
    QVERIFY(prompt.heldInPrompt);
    QVERIFY(prompt.watched.isNull());
    QVERIFY(!window.session());
    // The logoff comes after the contact request, which shows the session ended only once its
    // request was back.
    QCOMPARE(targets(), (QList<QByteArray>{"GET /api/rest/Contact", "GET /api/Logoff"}));
    QVERIFY(prompts.boxes.isEmpty());
    QVERIFY(window.isVisible());
}

void TestMainWindow::keepAliveFailureEndsTheProgram_data()
{
    QTest::addColumn<bool>("serviceDown");
    QTest::addColumn<QString>("text");

    // A 401 refusal and a stopped service must give different texts.
    QTest::newRow("refused") << false
                             << "Unable to login to the server, check your login details and "
                                "try again.";
    QTest::newRow("no connection") << true << "Unable to connect to server.";
}

void TestMainWindow::keepAliveFailureEndsTheProgram()
{
    QFETCH(bool, serviceDown);
    QFETCH(QString, text);

    signIn();
    MainWindow window;
    window.show();
    // Waits for the window to be shown fully, so its hidden state below can only come from the
    // failure.
    QVERIFY(QTest::qWaitForWindowExposed(&window, hangMs));
    // Stopping the fake makes the connection fail; the other row keeps it running and scripts a
    // refusal instead.
    if (serviceDown)
        m_fake->stop();
    else
        m_fake->scriptAnswer("api/rest/Contact", 401, R"({"Result":"ERROR"})");

    ScriptedPrompts prompts;
    const QList<ScriptedPrompts::Box> &seen = prompts.boxes;
    ModalHandler handler(rejectDialog);
    QVERIFY(QMetaObject::invokeMethod(&window, "timerRestLogon"));

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().title, QStringLiteral("Error"));
    QCOMPARE(seen.first().text, text);
    QCOMPARE(seen.first().icon, Prompts::Icon::Warning);
    // A hidden window is the end of the program; the single warning box came before that.
    QVERIFY(!window.isVisible());
    // Closing still stored the header states.
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    QVERIFY(settings.contains("logindialog/localViewHeader"));
}

void TestMainWindow::logoutSignsInAgainOnANewSession()
{
    signIn();
    MainWindow window;
    window.show();
    // QPointer turns null when the old session is deleted, which is the check that logout really
    // ended it.
    QPointer<Rest> old = window.session().hold().get();
    m_fake->clearRequests();

    // The new sign-in dialog is filled in and confirmed, so the logout goes on to sign in again.
    ModalHandler handler(signInWith);
    action(window, "&Logout")->trigger();

    QVERIFY(old.isNull());
    QVERIFY(window.session());
    QVERIFY(window.isVisible());
    QCOMPARE(holdSynchSession().get(), window.session().hold().get());
    const QList<QByteArray> seen = targets();
    // The logon is searched only after the logoff's position: the old session must be gone before
    // the new one is made.
    const int logoff = seen.indexOf("GET /api/Logoff");
    QVERIFY2(logoff >= 0, seen.join('\n'));
    QVERIFY2(seen.indexOf("POST /api/Logon", logoff) > logoff, seen.join('\n'));

    // The keep-alive now runs on the new session, and its signals reach the window.
    m_fake->clearRequests();
    QVERIFY(QMetaObject::invokeMethod(&window, "timerRestLogon"));
    QCOMPARE(targets(), QList<QByteArray>{"GET /api/rest/Contact"});
    // The keep-alive on the new session sends a cookie header, so it runs on a signed-in session.
    QCOMPARE(m_fake->requests().first().header("Cookie").isEmpty(), false);

    // Both trees work on the new session.
    QCOMPARE(window.findChild<LocalTreeModel *>()->session(), window.session());
    auto *remote = window.findChild<KerrelTreeView *>();
    // The remote view's model is a proxy; the session is read from its source model.
    auto *model = qobject_cast<KerrelTreeModel *>(
            qobject_cast<QAbstractProxyModel *>(remote->model())->sourceModel());
    QCOMPARE(model->session(), window.session());
    QCOMPARE(model->rowCount(), 1);
}

void TestMainWindow::logoutCancelledClosesTheWindow()
{
    signIn();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, hangMs));
    QPointer<Rest> old = window.session().hold().get();
    m_fake->clearRequests();

    // Cancelling the sign-in dialog after logout leaves no session, which closes the window.
    ModalHandler handler(rejectDialog);
    action(window, "&Logout")->trigger();

    QVERIFY(old.isNull());
    QVERIFY(!window.session());
    QVERIFY(!window.isVisible());
    // No holder keeps the deleted session.
    QVERIFY(!holdSynchSession());
    QVERIFY(targets().contains("GET /api/Logoff"));
}

// Logout and closing the window end a running synch with the session; its
// log says it was stopped, never that a request failed.
void TestMainWindow::closingTheSessionStopsTheSynch_data()
{
    QTest::addColumn<bool>("logout");
    QTest::newRow("logout") << true;
    QTest::newRow("closing the window") << false;
}

void TestMainWindow::closingTheSessionStopsTheSynch()
{
    QFETCH(bool, logout);
    // The local folder of the synch; the downloads would land in it.
    QVERIFY(QDir(m_temp->path()).mkpath("down"));
    const auto document = [](int id, const QString &name) {
        return QJsonObject{{"ID", id}, {"FolderID", 1001}, {"Name", name}, {"content", name}};
    };
    // Listed with the size of the held answer below.
    QJsonObject first = document(5001, "a.txt");
    // The first document is 100000 bytes, the size the held answer below sends before it stops at
    // its gate.
    first["content"] = QString(100000, QLatin1Char('a'));
    // One project (101) with one folder (1001) that holds both documents; the synch below is tied
    // to folder 1001.
    m_fake->control("store",
                    QJsonObject{{"projects",
                                 QJsonArray{QJsonObject{{"ID", 101}, {"Name", "Harbour Bridge"}}}},
                                {"folders",
                                 QJsonArray{QJsonObject{{"ID", 1001},
                                                        {"Name", "Down"},
                                                        {"ParentID", 0},
                                                        {"ProjectID", 101},
                                                        {"Path", "/Down"}}}},
                                {"documents", QJsonArray{first, document(5002, "b.txt")}}});
    addSlaveSynch(m_temp->path() + "/down", 1001, false);
    // The first download holds halfway until the gate opens.
    m_fake->control(
            "script",
            QJsonObject{{"path", "api/download/Document"},
                        {"count", 1},
                        {"answer",
                         QJsonObject{{"held", QJsonObject{{"size", 100000}, {"gate", "end"}}}}}});
    // Counts the requests parked at the gate "end"; exactly one means the synch is in the middle
    // of its first download.
    const auto waiting = [this] { return m_fake->waitingAt("end"); };

    signIn();
    auto *window = new MainWindow;
    window->show();
    action(*window, "&Start Synch")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 1, hangMs);
    if (logout) {
        // Logout here signs in again through the dialog, so the window keeps a session while the
        // synch must still stop.
        ModalHandler handler(signInWith);
        action(*window, "&Logout")->trigger();
        QVERIFY(window->session());
    } else {
        QVERIFY(window->close());
    }
    // The synch thread has already finished while the download is still held, so ending the
    // session did not wait for that download.
    QVERIFY(currentSynchThread()->isFinished());
    // Releases the held request so the fake's connection can end before the window is deleted.
    m_fake->control("release", QJsonObject{{"gate", "end"}});
    delete window;

    QFile file(Globals::configFolder() + "/synch_log.txt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The synch log must say the run was stopped, and none of the connection or cancel errors a
    // failed request would write.
    QVERIFY2(log.contains("ERROR | Synch (1) was stopped before its end"), qPrintable(log));
    for (const char *wrong : {"Unable to connect", "Connection error", "Canceled"})
        QVERIFY2(!log.contains(wrong), qPrintable(log));
    // The half-received file is not left in the local folder.
    QVERIFY(!QFileInfo::exists(m_temp->path() + "/down/a.txt"));
}

void TestMainWindow::closeSavesHeaderStatesThenPaths()
{
    const QString local = QDir::toNativeSeparators(m_temp->path() + "/work");
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        settings.setValue("logindialog/localPath", local);
    }
    signIn();
    auto *window = new MainWindow;
    window->show();
    // Closing writes the header states at once, but the paths are written only when the window is
    // deleted.
    QVERIFY(window->close());
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        QVERIFY(!settings.value("logindialog/localViewHeader").toByteArray().isEmpty());
        QVERIFY(!settings.value("logindialog/remoteViewHeader").toByteArray().isEmpty());
        QVERIFY(!settings.contains("logindialog/kerrelPath"));
    }
    delete window;
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(settings.value("logindialog/localPath").toString(), local);
    QVERIFY(settings.contains("logindialog/kerrelPath"));
    // The remote path is written even when empty, so the key is there with an empty value.
    QCOMPARE(settings.value("logindialog/kerrelPath").toString(), QString());
    // The file holds secrets of the sign-in too: it stays private.
    QCOMPARE(QFileInfo(Globals::settingsFilePath()).permissions() & 0x0077,
             QFileDevice::Permissions());
}

void TestMainWindow::treesShowBothSides()
{
    signIn();
    MainWindow window;
    auto *remote = window.findChild<KerrelTreeView *>();
    auto *local = window.findChild<LocalTreeView *>();
    QVERIFY(remote && local);
    // The fake's world lists one premium project among others.
    auto *proxy = qobject_cast<QAbstractProxyModel *>(remote->model());
    QVERIFY(proxy);
    auto *model = qobject_cast<KerrelTreeModel *>(proxy->sourceModel());
    QVERIFY(model);
    // Of the fake's projects, exactly one row appears: Harbour Bridge.
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Harbour Bridge"));
    QCOMPARE(model->errorText(), QString());
    // The type column of the local tree never shows.
    QCOMPARE(local->model()->columnCount(), 3);
    QCOMPARE(local->model()->headerData(2, Qt::Horizontal).toString(),
             QStringLiteral("Date Modified"));

    // Expanding the project through the view lists its folders once.
    m_fake->clearRequests();
    remote->expand(proxy->index(0, 0));
    // The folder list of project 101 is fetched once, when the view expands the row, and not
    // again.
    QCOMPARE(targets(), QList<QByteArray>{"GET /api/rest/Folder?p=101&nritems=true"});
    QVERIFY(model->rowCount(model->index(0, 0)) > 0);
}

void TestMainWindow::rememberedLocalFolderIsOpened()
{
    QVERIFY(QDir(m_temp->path()).mkpath("work/inner"));
    const QString folder = QDir::toNativeSeparators(m_temp->path() + "/work/inner");
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        settings.setValue("logindialog/localPath", folder);
    }
    signIn();
    MainWindow window;
    auto *view = window.findChild<LocalTreeView *>();
    auto *proxy = qobject_cast<QAbstractProxyModel *>(view->model());
    auto *model = qobject_cast<LocalTreeModel *>(proxy->sourceModel());
    QVERIFY(view && proxy && model);

    // "/" is the root node on this system: it and every folder on the way are
    // open, and the remembered folder is the one selected.
    const QModelIndex root = proxy->mapFromSource(model->index(QStringLiteral("/")));
    QVERIFY(root.isValid());
    QVERIFY(view->isExpanded(root));
    QVERIFY(view->isExpanded(proxy->mapFromSource(model->index(m_temp->path() + "/work"))));
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    // filePath gives forward slashes, so the native form written into the settings is turned back
    // before comparing.
    QCOMPARE(model->filePath(proxy->mapToSource(selected.first())),
             QDir::fromNativeSeparators(folder));
}

void TestMainWindow::rememberedLocalFolderIsScrolledIntoView()
{
    // Far more folders before it than the window has rows.
    for (int i = 0; i < 80; ++i)
        QVERIFY(QDir(m_temp->path())
                        .mkpath(QStringLiteral("work/a%1").arg(i, 2, 10, QLatin1Char('0'))));
    // The a00 to a79 names are zero-padded to two digits, so all eighty sort before "zz" and push
    // it below the first screen.
    QVERIFY(QDir(m_temp->path()).mkpath("work/zz"));
    const QString folder = QDir::toNativeSeparators(m_temp->path() + "/work/zz");
    {
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        settings.setValue("logindialog/localPath", folder);
    }
    signIn();
    MainWindow window;
    window.show();
    auto *view = window.findChild<LocalTreeView *>();
    QVERIFY(view);
    const auto shown = [view] {
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        return selected.size() == 1 &&
                view->viewport()->rect().contains(view->visualRect(selected.first()));
    };
    // Polled, because the view may scroll to the selection only after showing, from the event
    // loop.
    QTRY_VERIFY_WITH_TIMEOUT(shown(), hangMs);
}

void TestMainWindow::remoteTreeShowsDateUploadedAtFirstSize()
{
    signIn();
    MainWindow window;
    window.show();
    auto *remote = window.findChild<KerrelTreeView *>();
    QVERIFY(remote);
    // The window's first size, which the column check below depends on.
    QCOMPARE(window.size(), QSize(1012, 684));
    QTRY_VERIFY_WITH_TIMEOUT(remote->isVisible(), hangMs);
    QCOMPARE(remote->model()->headerData(4, Qt::Horizontal).toString(),
             QStringLiteral("Date Uploaded"));
    // The column starts inside the tree, with room for a date and time.
    const int start = remote->header()->sectionViewportPosition(4);
    QVERIFY2(start >= 0 && start + 110 <= remote->viewport()->width(),
             qPrintable(QStringLiteral("column at %1 of %2")
                                .arg(start)
                                .arg(remote->viewport()->width())));
}

// Name, description, size and local state get their widths; the date
// column is the last and takes the rest.
void TestMainWindow::remoteTreeColumnWidths()
{
    signIn();
    MainWindow window;
    auto *remote = window.findChild<KerrelTreeView *>();
    QVERIFY(remote);
    QList<int> widths;
    // Only the first four columns are measured, because the last one takes whatever width is left.
    for (int column = 0; column < 4; ++column)
        widths << remote->columnWidth(column);
    QCOMPARE(widths, QList<int>({250, 150, 60, 40}));
}

void TestMainWindow::noProjectsShowsTheMessageThenSignsInAgain()
{
    // The project list answers OK but with no items.
    m_fake->scriptAnswer("api/rest/Project", 200, R"({"Result":"OK","Items":[]})");
    signIn();
    MainWindow window;
    window.show();
    ScriptedPrompts prompts;
    const QList<ScriptedPrompts::Box> &seen = prompts.boxes;
    ModalHandler handler(rejectDialog);
    // The projects timer reports once the event loop runs; the new sign-in
    // is cancelled, which ends the program.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), hangMs);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().title, QStringLiteral("Error"));
    QCOMPARE(seen.first().text,
             QStringLiteral("There are no accessible projects to display, "
                            "contact your administrator."));
}

void TestMainWindow::lostSessionSignsInAgainOnce()
{
    signIn();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, hangMs));
    auto *view = window.findChild<KerrelTreeView *>();
    auto *proxy = qobject_cast<QAbstractProxyModel *>(view->model());
    auto *model = qobject_cast<KerrelTreeModel *>(proxy->sourceModel());
    // Expanding the project lists its folders; row 0 under it is the Documents folder.
    view->expand(proxy->index(0, 0));
    const QModelIndex documents = model->index(0, 0, model->index(0, 0));
    QCOMPARE(documents.data().toString(), QStringLiteral("Documents"));
    QPointer<Rest> old = window.session().hold().get();

    // The service forgets the session; the folder's two requests meet that.
    m_fake->control("revoke");
    m_fake->clearRequests();
    ScriptedPrompts prompts;
    const QList<ScriptedPrompts::Box> &seen = prompts.boxes;
    ModalHandler handler(signInWith);
    view->expand(proxy->mapFromSource(documents));
    // Both requests go out synchronously during the expand, before any report is delivered.
    QCOMPARE(targets().count(), 2);

    // One message, one new sign-in, on the window's own relogin.
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), hangMs);
    QVERIFY(window.session());
    QVERIFY(window.isVisible());
    // Lets any further queued report arrive before counting, so a second message or sign-in would
    // show here.
    QCoreApplication::processEvents();
    QCOMPARE(handler.handled, 1);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().title, QStringLiteral("Error"));
    QCOMPARE(seen.first().text,
             QStringLiteral("The server has ended your session. Please sign in again."));
    // Two failed requests gave just one logon.
    QCOMPARE(targets().count("POST /api/Logon"), 1);

    // The new tree works on the new session.
    proxy = qobject_cast<QAbstractProxyModel *>(view->model());
    model = qobject_cast<KerrelTreeModel *>(proxy->sourceModel());
    QCOMPARE(model->session(), window.session());
    QCOMPARE(holdSynchSession().get(), window.session().hold().get());
    view->expand(proxy->index(0, 0));
    QVERIFY(model->rowCount(model->index(0, 0)) > 0);
    // Using the new session raised no further box.
    QCOMPARE(seen.size(), 1);
}

void TestMainWindow::lostSessionReportedDuringLogoutIsDropped()
{
    signIn();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, hangMs));
    m_fake->control("revoke");
    // A request of the old session meets the loss; its report is still queued
    // when the user logs out.
    QVERIFY_EXCEPTION_THROWN(window.session().hold()->getProjects(), RestException);

    ScriptedPrompts prompts;
    ModalHandler handler(signInWith);
    action(window, "&Logout")->trigger();
    QVERIFY(window.session());
    // Delivers the queued report after the logout has signed in anew; it must open nothing.
    QCoreApplication::processEvents();

    // Only the logout's own sign-in dialog was handled.
    QCOMPARE(handler.handled, 1);
    QVERIFY(prompts.boxes.isEmpty());
    QVERIFY(window.isVisible());
}

// A session lost while a dialog still works on it (a transfer) is told only
// once the dialog has closed, and only if it is still lost then: a new
// sign-in or a closed window meanwhile leave nothing to tell.
void TestMainWindow::lostSessionWaitsForAnOpenDialog_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("signIns");

    // Columns: what happens while the dialog is open, how many boxes and how many sign-ins are
    // expected after it closes.
    QTest::newRow("still lost") << QString() << 1 << 1;
    QTest::newRow("signed in anew") << "logout" << 0 << 1;
    QTest::newRow("window closed") << "close" << 0 << 0;
}

void TestMainWindow::lostSessionWaitsForAnOpenDialog()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, boxes);
    QFETCH(int, signIns);

    signIn();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, hangMs));
    QPointer<Rest> old = window.session().hold().get();
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    // The dialog must be the active modal widget before the loss, so the window sees an open
    // dialog when it checks.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeModalWidget(), &dialog, hangMs);
    ScriptedPrompts prompts;
    int signedIn = 0;
    // The test's own dialog is left alone; every other modal counts as a sign-in and is filled in.
    ModalHandler handler([&](QWidget *modal) {
        if (modal == &dialog)
            return;
        ++signedIn;
        signInWith(modal);
    });

    m_fake->control("revoke");
    QVERIFY_EXCEPTION_THROWN(window.session().hold()->getProjects(), RestException);
    // Polled, because the owner marks the loss from the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(SessionOwner::instance().state(), SessionOwner::State::Lost, hangMs);
    // Even after the window's wait for open dialogs, nothing is told and the old session is still
    // alive.
    letPutOffChecksRun();
    QVERIFY(prompts.boxes.isEmpty());
    QCOMPARE(signedIn, 0);
    QVERIFY(!old.isNull());

    // Logout opens a sign-in dialog that the handler fills in, which is the single sign-in
    // expected in that row.
    if (meanwhile == "logout")
        action(window, "&Logout")->trigger();
    else if (meanwhile == "close")
        QVERIFY(window.close());
    // Closing the dialog is what lets the put-off check run; the wait after it gives that check
    // time.
    dialog.close();
    letPutOffChecksRun();

    QCOMPARE(prompts.boxes.size(), boxes);
    if (boxes > 0)
        QCOMPARE(prompts.boxes.first().text,
                 QStringLiteral("The server has ended your session. Please sign in again."));
    QCOMPARE(signedIn, signIns);
    QCOMPARE(window.isVisible(), meanwhile != "close");
    if (signIns > 0) {
        // The old session goes once the new sign-in has taken its place.
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), hangMs);
        QVERIFY(window.session());
        QCOMPARE(SessionOwner::instance().state(), SessionOwner::State::Active);
    }
}

// A new sign-in while a transfer on the old session stalls: the transfer is
// cancelled, the old session logs off only once its worker let go, and the
// window's trees work on the new session.
void TestMainWindow::renewWhileAWorkerHoldsTheSession_data()
{
    QTest::addColumn<bool>("openTask");
    QTest::newRow("download thread") << false;
    QTest::newRow("document open task") << true;
}

void TestMainWindow::renewWhileAWorkerHoldsTheSession()
{
    QFETCH(bool, openTask);
    signIn();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, hangMs));
    QPointer<Rest> old = window.session().hold().get();
    auto *view = window.findChild<KerrelTreeView *>();
    auto *proxy = qobject_cast<QAbstractProxyModel *>(view->model());
    auto *model = qobject_cast<KerrelTreeModel *>(proxy->sourceModel());
    ScriptedPrompts prompts;
    // The download sends a little, then nothing until the client hangs up.
    m_fake->scriptFault("api/download/Document", "stall", 100000, 1000);

    QList<DownloadItem> items;
    std::unique_ptr<DownloadThread> thread;
    // Written on the worker, read once it has finished.
    ModelItemStatus ended;
    QList<QByteArray> seenWhileHeld;
    const QString openPath = m_temp->filePath("opened.txt");
    if (openTask) {
        // The project and its Documents folder are expanded directly on the model, so their rows
        // exist for the search below.
        model->expandSlot(model->index(0, 0));
        const QModelIndex documents = model->index(0, 0, model->index(0, 0));
        model->expandSlot(documents);
        const RemoteTreeItem *document = nullptr;
        // Takes the first row of Documents that is a document and not a folder.
        for (int row = 0; row < model->rowCount(documents) && !document; ++row) {
            if (model->getItem(model->index(row, 0, documents))->isDocument())
                document = model->getItem(model->index(row, 0, documents));
        }
        QVERIFY(document);
        // Asks the model to open that document to openPath; the false flag is passed through
        // unchanged.
        model->setPendingOpen(model->getItem(documents)->object()->id, document->object()->id,
                              openPath, false);
        m_fake->clearRequests();
        // Requests are cleared first; expanding Documents again is what the test counts on to
        // start the open, and downloading() waits for its request.
        model->expandSlot(documents);
    } else {
        RestFolderAccess access;
        access.canDownload = true;
        RestFolder folder;
        folder.id = 20;
        folder.setAccess(access);
        // Folder 20 is put in the old session's cache with download allowed, matching the queued
        // item's folder id below.
        old->cacheFolderAccess(folder);
        m_fake->clearRequests();
        // Document 501 in folder 20, project 7, last revision 3, to be saved as a.txt in the temp
        // folder.
        items << TransferEntries::queued("Document", 501, "a.txt", m_temp->path() + "/")
                         .withPath("P/F")
                         .withFolderId(20)
                         .withProjectId(7)
                         .withLastRevisionId(3);
        // The worker gets the raw old session pointer.
        thread = std::make_unique<DownloadThread>(nullptr, &items, old.data());
        // Emitted on the worker while it still holds the session.
        connect(
                thread.get(), &DownloadThread::itemStatusChanged, thread.get(),
                [&](int, const ModelItemStatus &status) {
                    ended = status;
                    seenWhileHeld = targets();
                },
                Qt::DirectConnection);
        thread->startDownload();
    }
    const auto downloading = [this] {
        for (const QByteArray &target : targets()) {
            if (target.startsWith("GET /api/download/Document"))
                return true;
        }
        return false;
    };
    // The transfer has to be in flight, with its session held, before the renewal starts.
    QTRY_VERIFY_WITH_TIMEOUT(downloading(), hangMs);

    ModalHandler handler(signInWith);
    // The renewal opens the sign-in dialog that the handler fills in, and gives true once a new
    // session is adopted.
    QVERIFY(SessionOwner::instance().renew());
    QVERIFY(window.session());
    // The owner and the window hold the same new session.
    QCOMPARE(SessionOwner::instance().hold().get(), window.session().hold().get());

    // The old session goes once the worker let go, and logs off then.
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), hangMs);
    QTRY_VERIFY_WITH_TIMEOUT(targets().contains("GET /api/Logoff"), hangMs);
    if (openTask) {
        // The open task runs on the global thread pool; waiting for it and then delivering its
        // queued results shows where its result went.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // Its result went nowhere: no copy, no box.
        QVERIFY(!QFileInfo::exists(openPath));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), hangMs);
        // The worker ended its item as failed and cancelled, and no file was written.
        QCOMPARE(ended.status, int(Utils::FAILED));
        QCOMPARE(ended.message, QStringLiteral("Canceled by user"));
        // No logoff was sent while the worker still held the session.
        QVERIFY2(!seenWhileHeld.contains("GET /api/Logoff"), seenWhileHeld.join('\n'));
        QVERIFY(!QFileInfo::exists(m_temp->filePath("a.txt")));
    }
    QVERIFY(prompts.boxes.isEmpty());

    // Both trees work on the new session.
    QCOMPARE(window.findChild<LocalTreeModel *>()->session(), window.session());
    // Read again from the view, because the tree may hold a new model for the new session.
    model = qobject_cast<KerrelTreeModel *>(
            qobject_cast<QAbstractProxyModel *>(view->model())->sourceModel());
    QCOMPARE(model->session(), window.session());
    QCOMPARE(model->rowCount(), 1);
    m_fake->clearRequests();
    model->expandSlot(model->index(0, 0));
    QVERIFY(model->rowCount(model->index(0, 0)) > 0);
}

void TestMainWindow::storedHeaderStateIsRestored()
{
    QByteArray state;
    {
        // The first window lives only inside this block; closing it writes the local header state
        // that the second window reads.
        signIn();
        MainWindow window;
        window.show();
        window.close();
        QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
        state = settings.value("logindialog/localViewHeader").toByteArray();
    }
    QVERIFY(!state.isEmpty());
    signIn();
    MainWindow window;
    const QList<QTreeView *> views = window.findChildren<QTreeView *>();
    // Exactly two tree views; the first one found is the local view.
    QCOMPARE(views.size(), 2);
    // A stored local header turns the local view's sorting on.
    QVERIFY(views.first()->isSortingEnabled());
}

void TestMainWindow::clearTempFolderKeepsLinkTargets()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QFile precious(outside.filePath("precious.txt"));
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.close();
    QVERIFY(QDir(m_temp->path()).mkpath("12/34"));
    // One link sits two levels deep and one at the top of the temp folder; both point outside it.
    QVERIFY(QFile::link(outside.path(), m_temp->filePath("12/34/link")));
    QVERIFY(QFile::link(outside.path(), m_temp->filePath("56")));

    signIn();
    MainWindow window;
    ScriptedPrompts prompts;
    const QList<ScriptedPrompts::Box> &seen = prompts.boxes;
    ModalHandler handler(rejectDialog);
    action(window, "&Clear Temp Folder")->trigger();

    QVERIFY(seen.isEmpty());
    // The nested folder is gone with its link, and the top-level link is removed rather than
    // followed.
    QVERIFY(!QFileInfo::exists(m_temp->filePath("12")));
    QVERIFY(!QFileInfo(m_temp->filePath("56")).isSymLink());
    // The file behind both links is still there, so clearing never deleted through a link.
    QVERIFY(QFile::exists(outside.filePath("precious.txt")));
}

void TestMainWindow::onlineHelpOpensTheHelpPage()
{
    UrlCatcher catcher;
    // The https handler sends the link to the catcher's open slot; it is removed at once, so the
    // second trigger goes to the platform.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    signIn();
    MainWindow window;
    action(window, "&Online Help")->trigger();
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(Globals::helpPageUrl)});

    // The offscreen platform opens no browser: that gives the warning box.
    ScriptedPrompts prompts;
    const QList<ScriptedPrompts::Box> &seen = prompts.boxes;
    ModalHandler handler(rejectDialog);
    action(window, "&Online Help")->trigger();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().title, QStringLiteral("Error"));
    QCOMPARE(seen.first().text,
             "Unable to open the link in your internet browser, to view the online help go to " +
                     Globals::helpPageUrl);
    // The failed open does not touch the session.
    QVERIFY(window.session());
}

void TestMainWindow::aboutShowsTheAboutDialog()
{
    signIn();
    MainWindow window;
    QString title;
    // Reads the dialog's title and then rejects it; the modal is assumed to be a QDialog.
    ModalHandler handler([&title](QWidget *dialog) {
        title = dialog->windowTitle();
        qobject_cast<QDialog *>(dialog)->reject();
    });
    action(window, "&About")->trigger();
    QCOMPARE(title, QStringLiteral("Orvani Vantu Transfer About"));
}

OVT_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
