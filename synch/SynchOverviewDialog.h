#pragma once

#include "rest/RestDocumentStatus.h"
#include "synch/SynchSession.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>

#include <optional>

class QFileSystemWatcher;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SynchThread;

// Lists the saved synchs with their folders, direction and validity, lets the
// user change their options or delete them, opens the synch log and starts
// and stops the synch thread.
class SynchOverviewDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SynchOverviewDialog(QWidget *parent = nullptr);
    ~SynchOverviewDialog() override;

    // 0 at once, showing nothing, when the construction met a multi-factor
    // demand.
    int exec() override;

    void buildSynchList();
    void watchSynchThread();
    static void clearLayout(QLayout *layout);

    bool isConstructed() const { return constructed; }

public slots:
    void defaultDescriptionChanged();
    void defaultStatusChanged(int index);
    void includeListValueChanged(int state);
    void deleteButtonClicked();
    void viewLogClicked();
    void startClicked();
    void stopClicked();
    void showThreadFinished();
    // Shows the "lastDone" times the settings file holds now, also after
    // runs of another process.
    void refreshLastDone();

private:
    struct LastDoneLabel
    {
        QString localPath;
        std::optional<int> folderID;
        QPointer<QLabel> label;
        QDateTime lastDone;
        QPointer<QLabel> state;
    };
    void watchSettingsFile();
    // Checks every row again and shows its state; after a run has ended.
    void refreshStates();

    void build();
    void addSynchEntry(const SynchEntry &entry, SynchRemote &remote, int row);
    void addFolderIcons(const SynchEntry &entry, int row);
    QLabel *addRemoteAndState(const SynchEntry &entry, const SynchRemote::Located &located,
                              SynchRemote &remote, int row);
    QWidget *uploadOptions(const SynchEntry &entry, const SynchRemote::Located &located,
                           SynchRemote &remote);
    QList<RestDocumentStatus> readDocumentStatuses(SynchRemote &remote, int projectId);
    QWidget *downloadOptions(const SynchEntry &entry);
    void addLastDoneRow(const SynchEntry &entry, QLabel *state, int row);
    void fitToList();
    void showConnectionFailure();
    void setRowsEnabledForRun(bool running);
    bool threadRunning() const;

    bool constructed = true;
    QVBoxLayout *mainLayout = nullptr;
    QScrollArea *scrollArea = nullptr;
    QGroupBox *listBox = nullptr;
    QGridLayout *grid = nullptr;
    QGroupBox *bottomBox = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QLabel *loadingLabel = nullptr;
    QPointer<SynchThread> synchThread;
    QList<QPushButton *> deleteButtons;
    QMap<int, QList<RestDocumentStatus>> statusCache;
    QFileSystemWatcher *settingsWatcher = nullptr;
    QHash<QString, LastDoneLabel> lastDoneLabels; // by synch id
    // The modification time of the settings file as last read.
    QDateTime settingsWritten;
};
