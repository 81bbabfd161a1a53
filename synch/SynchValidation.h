#pragma once

#include "synch/SynchRemote.h"

#include <QString>
#include <QStringList>

#include <memory>

class Rest;
struct SynchEntry;

// Whether a saved synch may still run; message says why not, or
// "Synch entry is still valid". The remote folders are looked up through
// remote, the run's. localFolder gets the folder that was checked, links and
// ".." resolved: the one to walk.
bool validateSynch(const SynchEntry &entry, QString &message, SynchRemote &remote,
                   QString *localFolder = nullptr);

// Why a new synch of localPath and folderID may not be saved beside the
// saved ones, by the rules a run checks but either way round: its folders
// lie in another synch's, or another's lie in its own. Empty when it may.
// The remote folders are looked up through session (the synch session when
// null).
QString synchOverlapRefusal(const QString &localPath, int folderID,
                            const std::shared_ptr<Rest> &session = nullptr);
// The same through remote, whose lookups one check shares: each saved
// synch's folder is asked once. A lookup the service failed is a refusal
// that names its failure.
QString synchOverlapRefusal(const QString &localPath, int folderID, SynchRemote &remote);
// The refusal of an overlap check the service's failure left unmade.
QString uncheckedOverlap(const QString &failure);
// The same for a remote folder that may not be there yet: remotePath as a
// synch names it (project name + "/" + folder path; empty: not known).
QString synchOverlapRefusalAt(const QString &localPath, const QString &remotePath,
                              SynchRemote &remote);
// Whether path is folder or lies inside it, by whole path components of
// the cleaned paths (links not followed).
bool isInside(const QString &path, const QString &folder);
// The local folders the saved synchs own, as they resolve.
QStringList synchedLocalFolders();
// Whether path lies in one of synchedFolders (or is one).
bool insideSynchedFolder(const QString &path, const QStringList &synchedFolders);
