#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One saved synch: a local folder paired with a remote folder and a direction.
struct SynchEntry
{
    SynchEntry() = default;
    SynchEntry(QString id, QString localPath, std::optional<int> folderID, QDateTime lastDone,
               QString direction, QString defaultStatus, QString defaultDescription,
               bool detailsList);

    QString id; // the number of the synch's settings group, in decimal
    QString localPath;
    // The remote folder's id; none where the record's text is no number.
    std::optional<int> folderID;
    // The record's text of it as it stands (a hand-edited one too), for the
    // lines that name what the record holds.
    QString folderText;
    QString direction; // "master" uploads, "slave" downloads
    QString defaultStatus;
    QString defaultDescription;
    bool detailsList = false;
    QDateTime lastDone;

    bool isUpload() const;
    bool isDownload() const;
    // The remote folder as the lines name it: its id, or else the record's
    // text.
    QString folderIdText() const;
};

// Synchs live in the settings file as groups "synch1", "synch2", ... without
// gaps; every call opens its own settings object, so any thread may call.
void addMasterSynch(const QString &localPath, int folderID, const QString &defaultStatus,
                    const QString &defaultDescription);
void addSlaveSynch(const QString &localPath, int folderID, bool detailsList);
// Removes the group and moves the groups after it down by one.
void deleteSynch(const QString &id);
void loadSynchs();
// The settings file that holds the synchs.
QString synchRecordsFile();
// Whether the settings file can be read as an INI file. A missing one can:
// it holds no synchs. Otherwise problem says what is wrong with it.
bool synchRecordsReadable(QString *problem);
// Reloads, then a copy of the list.
QList<SynchEntry> getSynchs();
// A copy of the list as last loaded.
QList<SynchEntry> loadedSynchs();

void setSynchDefaultDescription(const QString &id, const QString &description);
void setSynchDefaultStatus(const QString &id, int statusId);
void setSynchDetailsList(const QString &id, bool value);
// Stamps "lastDone" = now into the group that still holds this synch (same
// local folder and remote folder); a synch deleted or renumbered meanwhile
// must not stamp a stranger. Returns false when no group holds it.
bool setSynchLastDone(const SynchEntry &entry);
