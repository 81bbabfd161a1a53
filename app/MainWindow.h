#pragma once

#include "rest/SessionHandle.h"

#include <QMainWindow>
#include <QString>

class QAction;
class QMenu;
class QTimer;
class KerrelTreeModel;
class KerrelTreeProxyModel;
class KerrelTreeView;
class LocalTreeModel;
class LocalTreeModelProxy;
class LocalTreeView;

namespace Ui {
class MainWindow;
}

// The program's main window: the local tree on the left, the remote tree on
// the right, the menus, and the keep-alive timer of the session. The session
// belongs to SessionOwner; the window follows it: it lets go of a closing
// one and rewires itself and a new remote tree to the next one, and tells
// the user of a lost one before it asks the owner for a new sign-in.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Works on the session SessionOwner has: the sign-in hands it over first.
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    SessionHandle session() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void timerRestLogon();
    void timerProjects();
    void synchsTriggered();
    void synchsOverviewTriggered();
    void clearTriggered();
    void aboutTriggered();
    void helpTriggered();
    void logoutTriggered();
    void exitTriggered();
    void resetRestTimer();
    void disableRestTimer();
    void enableRestTimer();
    void renewLostSession();

private:
    void relogin();
    void connectSession();
    void sessionClosing(const SessionHandle &session);
    void sessionStarted(const SessionHandle &session);
    // The constructor's steps: the keep-alive and first-look timers, the
    // trees' models, their views in the splitter.
    void startTimers();
    void buildTrees();
    void layOutTrees();
    void createMenus();
    void restoreHeaderStates();
    QString remoteTreeError() const;

    Ui::MainWindow *ui;
    void buildRemoteModel();
    void restoreLocalPath();

    LocalTreeView *localView = nullptr;
    LocalTreeModel *localModel = nullptr;
    LocalTreeModelProxy *localProxy = nullptr;
    KerrelTreeView *remoteView = nullptr;
    KerrelTreeModel *remoteModel = nullptr;
    KerrelTreeProxyModel *remoteProxy = nullptr;
    SessionHandle rest;
    QTimer *restTimer;
    QTimer *projectsTimer;
    QMenu *fileMenu = nullptr;
    QMenu *synchsMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QAction *startSynchAction = nullptr;
    QAction *synchsOverviewAction = nullptr;
    QAction *clearAction = nullptr;
    QAction *logoutAction = nullptr;
    QAction *onlineHelpAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *exitAction = nullptr;
    QString localPath;
    QString remotePath;
};
