/*
 * Holds the small checks that the upload and download walks share, plus SynchWalk's entry points
 * and its helpers. Each check returns true when the walk may go on; otherwise it writes one error
 * line naming the folder or file and what is skipped, then returns false. upload and download both
 * start from the root handle the walk was built with. Holding keeps m_held as a stack of the local
 * folders being walked, resting and waking their descriptors as the walk goes down and back up. A
 * folder reads errors() before and after its own work to decide whether it changed nothing.
 */
#include "synch/SynchWalk.h"

#include "base/SystemReason.h"
#include "synch/SynchLog.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchWalkSteps.h"

#include <algorithm>

namespace SynchWalkSteps {

// True only for a name that joined to a folder stays one entry in it: not empty, not "." or "..",
// and free of '/'.
bool isUsableName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QLatin1Char('/'));
}

// True for the synch log and for the state and journal files the synch keeps in each folder.
bool isStateName(const QString &name)
{
    return name == QLatin1String("synch_log.txt") || name == SynchPropertyFile::stateName ||
            name == SynchPropertyFile::journalName;
}

// An open handle passes. Otherwise its kind picks the line: Folder or Unknown means something is
// there but could not be opened, and a special kind gets a refusal against the Folder it should
// be. Any other kind is reported as missing.
bool localFolderUsable(const FolderHandle &dir)
{
    if (dir.isOpen())
        return true;
    const RegularFile::Kind kind = dir.kind();
    if (kind == RegularFile::Kind::Folder || kind == RegularFile::Kind::Unknown) {
        error(QStringLiteral("Local Folder ") + quoted(dir.path()) +
              QStringLiteral(" is not readable"));
        return false;
    }
    if (RegularFile::isSpecial(kind)) {
        error(RegularFile::refusal(QStringLiteral("Local Folder ") + quoted(dir.path()), kind,
                                   RegularFile::Kind::Folder, QStringLiteral("it is skipped")));
        return false;
    }
    error(QStringLiteral("Local Folder ") + quoted(dir.path()) + QStringLiteral(" does not exist"));
    return false;
}

// The journal's full path is the one tested, because the state is written at folder + "/" +
// journalName.
bool stateFits(const QString &folder)
{
    if (SynchPropertyFile::pathFits(folder + QLatin1Char('/') + SynchPropertyFile::journalName))
        return true;
    error(QStringLiteral("Local Folder ") + quoted(folder) +
          QStringLiteral(" has a path too long for its synch state file, the folder and its "
                         "content are skipped"));
    return false;
}

bool stateUsable(const SynchPropertyFile &state)
{
    if (state.usable())
        return true;
    const QString subject = QStringLiteral("The synch state file ") + quoted(state.refusedPath());
    const QString skipped = QStringLiteral("Local Folder ") + quoted(state.folder()) +
            QStringLiteral(" and its content are skipped");
    // With no reason text, the refusal is worded from the kind found where a regular file was
    // expected; otherwise the state's own reason is quoted.
    if (state.refusedReason().isEmpty())
        error(RegularFile::refusal(subject, state.refusedKind(), RegularFile::Kind::Regular,
                                   skipped));
    else
        error(subject + QLatin1Char(' ') + state.refusedReason() + QStringLiteral("; ") + skipped);
    return false;
}

// Only a special kind (link, pipe, socket) under the backup folder name refuses; a missing entry
// or a real folder passes.
bool backupFolderUsable(const FolderHandle &dir)
{
    const RegularFile::Kind kind = dir.kindOf(SynchPropertyFile::backupFolderName);
    if (!RegularFile::isSpecial(kind))
        return true;
    error(RegularFile::refusal(QStringLiteral("The backup folder ") +
                                       quoted(dir.pathOf(SynchPropertyFile::backupFolderName)),
                               kind, RegularFile::Kind::Folder,
                               QStringLiteral("Local Folder ") + quoted(dir.path()) +
                                       QStringLiteral(" and its content are skipped")));
    return false;
}

bool canRecord(SynchPropertyFile &state)
{
    if (state.canRecord())
        return true;
    error(SystemReason::appended(QStringLiteral("The synch state file ") +
                                         quoted(state.journalPath()) +
                                         QStringLiteral(" can't be written, the files of Local "
                                                        "Folder ") +
                                         quoted(state.folder()) + QStringLiteral(" are skipped"),
                                 state.writeFailure()));
    return false;
}

bool saveState(SynchPropertyFile &state)
{
    // Returns false only when the folder moved, so the walk stops there. A plain write failure is
    // logged but still returns true, and the walk goes on.
    if (state.save())
        return true;
    if (state.folderMoved()) {
        tellMoved(state.handle());
        return false;
    }
    error(SystemReason::appended(QStringLiteral("The synch state file ") + quoted(state.path()) +
                                         QStringLiteral(" could not be written"),
                                 state.writeFailure()));
    return true;
}

bool removeLeftovers(SynchPropertyFile &state, const QVector<FolderHandle::Entry> &entries)
{
    // A failed removal is treated as the folder having moved: the state is marked unsaved so
    // nothing more is written there.
    if (state.removeLeftovers(entries))
        return true;
    tellMoved(state.handle());
    state.leaveUnsaved();
    return false;
}

void stateNotWritten(const SynchPropertyFile &state)
{
    error(SystemReason::appended(QStringLiteral("The synch state file ") +
                                         quoted(state.journalPath()) +
                                         QStringLiteral(" could not be written"),
                                 state.writeFailure()));
}

bool notSpecial(const FolderHandle &dir, const QString &name, const QString &skipped)
{
    const RegularFile::Kind kind = dir.kindOf(name);
    if (!RegularFile::isSpecial(kind))
        return true;
    error(RegularFile::refusal(QStringLiteral("Local File ") + quoted(dir.pathOf(name)), kind,
                               RegularFile::Kind::Regular, skipped));
    return false;
}

// failure is a system error code, and 0 means the folder was listed whole.
bool listedWhole(const FolderHandle &dir, int failure)
{
    if (failure == 0)
        return true;
    error(SystemReason::appended(QStringLiteral("Local Folder ") + quoted(dir.path()) +
                                         QStringLiteral(" could not be listed, it is skipped "
                                                        "with all it holds"),
                                 failure));
    return false;
}

bool mayWriteIn(const FolderHandle &dir)
{
    return dir.inPlace();
}

bool stillInPlace(SynchPropertyFile &state)
{
    // Leaves the state unsaved when the folder moved, so a later save does not write into the
    // replacement.
    if (stillInPlace(state.handle()))
        return true;
    state.leaveUnsaved();
    return false;
}

bool stillInPlace(const FolderHandle &dir)
{
    // Nothing is written where no folder could be opened in the first place.
    if (!dir.isOpen() || mayWriteIn(dir))
        return true;
    tellMoved(dir);
    return false;
}

void tellMoved(const FolderHandle &dir)
{
    error(QStringLiteral("Local Folder ") + quoted(dir.path()) +
          QStringLiteral(" is no longer where the synch found it (moved or replaced while it "
                         "ran), nothing more is written there and its subfolders are skipped"));
}

QString outsideText(const QString &path)
{
    return QStringLiteral("Local Folder ") + quoted(path) +
            QStringLiteral(" lies outside the synched folder, it is skipped");
}

// Takes the record by value and returns that copy with its path cleared; the caller's record is
// untouched.
RestFolder withoutPath(RestFolder folder)
{
    folder.setPath(QString());
    return folder;
}

// Logged as info, not as an error line, so it does not count in errors().
void skipUnlisted(const QString &localFolder, int folderId)
{
    info(QStringLiteral("Local Folder ") + quoted(localFolder) +
         QStringLiteral(" is skipped with all it holds, Orvani Vantu Folder (") +
         QString::number(folderId) + QStringLiteral(") could not be listed"));
}

} // namespace SynchWalkSteps

using namespace SynchWalkSteps;

SynchWalk::SynchWalk(SynchRemote &remote, const FolderHandle &root, const QString &rootCanonical,
                     const SynchLogScope &log)
    : m_remote(remote), m_root(root), m_rootCanonical(rootCanonical), m_log(log)
{ }

void SynchWalk::upload(const RemoteFolder &folder, const QString &defaultStatus,
                       const QString &defaultDescription)
{
    uploadFolder(m_root, folder, {defaultStatus, defaultDescription});
}

void SynchWalk::download(const RemoteFolder &folder, bool detailsList)
{
    downloadFolder(m_root, folder, detailsList);
}

// Example with openLevels 16: pushing the 20th folder gives above = 4. If rested was 3, only index
// 3 is made to rest. Folders already resting are not touched again.
SynchWalk::Holding::Holding(HeldFolders &held, const FolderHandle &dir) : m_held(held)
{
    m_held.folders.append(dir);
    const int above = m_held.folders.size() - openLevels;
    for (; m_held.rested < above; ++m_held.rested)
        m_held.folders[m_held.rested].rest();
}

// Example: 20 held with rested 4. Popping leaves 19, so rested becomes min(4, 3) = 3. If the new
// deepest folder cannot wake the one above it, rested drops to 0, and the next Holding rests them
// all again.
SynchWalk::Holding::~Holding()
{
    const FolderHandle left = m_held.folders.takeLast();
    // The folders now within reach may be woken, and rest again once out of
    // it; one that stays resting may open those above it again when used,
    // so all are made to rest again on the next step down.
    m_held.rested = std::max(0, std::min(m_held.rested, m_held.folders.size() - openLevels));
    if (!m_held.folders.isEmpty() && !m_held.folders.last().wakeAbove(left))
        m_held.rested = 0;
}

int SynchWalk::errors() const
{
    return m_log.errors();
}

bool SynchWalk::liesInside(const QString &canonical) const
{
    // The trailing '/' keeps "/a/b2" from counting as inside "/a/b". A root of "/" already ends
    // with one, so it is not doubled.
    const QString root = m_rootCanonical.endsWith(QLatin1Char('/'))
            ? m_rootCanonical
            : m_rootCanonical + QLatin1Char('/');
    return canonical == m_rootCanonical || canonical.startsWith(root);
}

void SynchWalk::reportIfUnchanged(bool changed, int errorsBefore) const
{
    // Only when nothing changed and no error line was added since errorsBefore.
    if (!changed && errors() == errorsBefore)
        info(QStringLiteral("No changes detected, nothing synched"));
}

bool SynchWalk::leadsRoundInACircle(const QString &name, int id, int parentId) const
{
    // m_path holds the remote ids from the synch's own folder down to the current one, so an id
    // already there means this listing leads back up the walk's path.
    if (!m_path.contains(id))
        return false;
    error(QStringLiteral("Orvani Vantu Folder ") + quoted(name) + QStringLiteral(" (") +
          QString::number(id) +
          QStringLiteral(") is listed as a subfolder of Orvani Vantu Folder (") +
          QString::number(parentId) +
          QStringLiteral("), but the walk came through it already; it is not walked again"));
    return true;
}
