#pragma once

#include "base/FolderHandle.h"
#include "rest/RestFolder.h"
#include "synch/SynchLog.h"

#include <QString>

class SynchPropertyFile;

// Checks and log lines the upload and the download walk share.
namespace SynchWalkSteps {

using SynchLog::error;
using SynchLog::info;
using SynchLog::quoted;

// One name of a folder: not empty, not "." or "..", no separator.
bool isUsableName(const QString &name);
// Files of the walk's own that an upload passes over.
bool isStateName(const QString &name);

// Whether a folder could be opened; an error line says why not.
bool localFolderUsable(const FolderHandle &dir);
// A folder whose state file the system can't name records nothing: nothing
// in it is transferred and the walk doesn't go deeper.
bool stateFits(const QString &folder);
// A link or a pipe in place of a state file: nothing of the folder is read,
// written or transferred, and the walk doesn't go deeper.
bool stateUsable(const SynchPropertyFile &state);
// The same for a backup folder that is a link, a pipe or a socket.
bool backupFolderUsable(const FolderHandle &dir);
// Nothing is transferred that can't be recorded: it would be sent again on
// every run.
bool canRecord(SynchPropertyFile &state);
// Saves the state, an error line when that failed. false when the folder
// was found moved once the save had its lock (told here): its subfolders
// are skipped.
bool saveState(SynchPropertyFile &state);
// The leftovers among the folder's entries removed (SynchPropertyFile::
// removeLeftovers); false, told here, when the folder was found moved once
// their removal had its lock: nothing more is written there.
bool removeLeftovers(SynchPropertyFile &state, const QVector<FolderHandle::Entry> &entries);
void stateNotWritten(const SynchPropertyFile &state);
// Whether name is no link, pipe or socket; otherwise an error line names it
// and what uses it is skipped.
bool notSpecial(const FolderHandle &dir, const QString &name, const QString &skipped);
// Whether the local folder's listing was whole; an error line with the
// system's reason otherwise (the folder and everything below it are then
// skipped: a folder listed in part would look emptier than it is).
bool listedWhole(const FolderHandle &dir, int failure);
// Whether the walk may still write into dir: it stands where the walk found
// it (FolderHandle::inPlace). Asked right before each write; silent, the
// folder's walk tells a move once (stillInPlace).
bool mayWriteIn(const FolderHandle &dir);
// Whether the folder the state file is in is still where the walk found it.
// Otherwise an error line, and nothing more is written there, the state file
// neither.
bool stillInPlace(SynchPropertyFile &state);
// The record of a remote folder as the walk holds it while it walks the
// folders below: without its path, which the walk never reads and which
// grows with the depth.
RestFolder withoutPath(RestFolder folder);
// The same for a folder whose state is saved: its subfolders are skipped.
bool stillInPlace(const FolderHandle &dir);
// The error line of a folder no longer where the walk found it.
void tellMoved(const FolderHandle &dir);
// The line of a local folder that is a link leading out of the synch's.
QString outsideText(const QString &path);
// A remote folder that could not be listed (its error line is written): its
// local folder and everything below it stay as they are.
void skipUnlisted(const QString &localFolder, int folderId);

} // namespace SynchWalkSteps
