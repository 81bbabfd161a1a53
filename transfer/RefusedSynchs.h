#pragma once

#include "synch/TransferSynchs.h"

#include <QList>
#include <QStringList>

// The folders of a transfer that can't be saved as synchs: asked about when
// the transfer starts, and named in one box at the end should a folder be
// refused only then.
namespace RefusedSynchs {

// Before the transfer: whether it starts without being saved as a synch
// (true) or doesn't start (false). Nothing is asked, and true returned,
// when no folder is refused.
bool startWithoutSynch(const QList<TransferSynchs::Refusal> &refused);
// The local folders of refused: started without their synchs, the transfer
// saves the synchs of the others only.
QStringList folders(const QList<TransferSynchs::Refusal> &refused);
// Whether path is one of leftOut or lies inside one (paths as the refusals
// name them).
bool isLeftOut(const QString &path, const QStringList &leftOut);
// The files that lie in none of leftOut; canonical: their paths taken as an
// upload's refusals name folders (links resolved).
QList<TransferSynchs::TransferredFile>
filesKept(const QList<TransferSynchs::TransferredFile> &files, const QStringList &leftOut,
          bool canonical);

void report(const QList<TransferSynchs::Refusal> &refused);

// The window's button while the transfer is being saved as synchs.
inline const QString recordingText = QStringLiteral("Saving as synch...");

} // namespace RefusedSynchs
