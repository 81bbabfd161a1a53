#pragma once

#include "synch/TransferSynchs.h"

#include <QList>
#include <QString>
#include <QStringList>

// The state files a finished transfer leaves: each folder's files go into
// its state in memory and are saved once, so the work grows with the files,
// not with their square, and a held lock is waited for once per folder.
namespace TransferStates {

enum class Side { Download, Upload };

// A folder whose state could not be saved, and the system's reason.
struct Failure
{
    QString folder;
    QString reason;
};

// Records files, each in the state of the folder that holds it (a
// download's folder as the transfer named it, an upload's canonical), but
// never in a folder that lies in one of owned: a synch saved before owns
// its state. Touches no widget: any thread may call.
QList<Failure> record(const QList<TransferSynchs::TransferredFile> &files, Side side,
                      const QStringList &owned);

} // namespace TransferStates
