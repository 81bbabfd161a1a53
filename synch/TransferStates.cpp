#include "synch/TransferStates.h"

#include "base/SystemReason.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchValidation.h"

#include <QDir>
#include <QVector>

#include <easylogging++.h>

namespace TransferStates {

namespace {

using TransferSynchs::TransferredFile;

struct FolderFiles
{
    QString folder;
    QList<TransferredFile> files;
};

QString folderOf(const QFileInfo &file, Side side)
{
    return side == Side::Download ? file.absolutePath() : file.absoluteDir().canonicalPath();
}

// The files by the folder that holds them, the folders in the order first met.
QVector<FolderFiles> byFolder(const QList<TransferredFile> &files, Side side)
{
    QVector<FolderFiles> folders;
    QHash<QString, int> at;
    for (const TransferredFile &entry : files) {
        const QString folder = folderOf(entry.file, side);
        const auto found = at.constFind(folder);
        if (found != at.constEnd()) {
            folders[found.value()].files << entry;
            continue;
        }
        at.insert(folder, folders.size());
        folders.append(FolderFiles{folder, {entry}});
    }
    return folders;
}

// The hash the transfer took of what it moved, not the file read again: an
// edit made since is a change for the next run, never the synched state.
void write(SynchPropertyFile &state, const TransferredFile &entry, Side side)
{
    if (side == Side::Download)
        state.writeDownloadEntry(entry.documentId, entry.revisionId, entry.file.fileName(),
                                 entry.description, entry.statusId, entry.hash);
    else
        state.writeUploadEntry(entry.documentId, entry.revisionId, entry.file.fileName(),
                               entry.description, entry.statusId, entry.hash);
}

// One folder's files into its state, saved once; the system's reason when
// that failed, else empty.
QString recordFolder(const FolderFiles &folder, Side side)
{
    SynchPropertyFile state(folder.folder);
    state.journalEntries(false);
    for (const TransferredFile &entry : folder.files)
        write(state, entry, side);
    if (state.save())
        return QString();
    const QString reason = state.writeFailure();
    // Not tried (nor waited for) once more on the way out.
    state.leaveUnsaved();
    LOG(ERROR) << SystemReason::appended(
            QStringLiteral("Could not save the synch state of ") + folder.folder, reason);
    return reason.isEmpty() ? QStringLiteral("the system gave no reason") : reason;
}

} // namespace

QList<Failure> record(const QList<TransferredFile> &files, Side side, const QStringList &owned)
{
    QList<Failure> failures;
    for (const FolderFiles &folder : byFolder(files, side)) {
        if (insideSynchedFolder(folder.folder, owned)) {
            LOG(WARNING) << "The synch state of " << folder.folder
                         << " is left as it is: a synch saved before owns the folder";
            continue;
        }
        const QString reason = recordFolder(folder, side);
        if (!reason.isEmpty())
            failures << Failure{folder.folder, reason};
    }
    return failures;
}

} // namespace TransferStates
