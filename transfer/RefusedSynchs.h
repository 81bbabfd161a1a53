#pragma once

#include "synch/TransferSynchs.h"

#include <QList>

// The folders of a transfer that can't be saved as synchs: asked about when
// the transfer starts, and named in one box at the end should a folder be
// refused only then.
namespace RefusedSynchs {

// Before the transfer: whether it starts without being saved as a synch
// (true) or doesn't start (false). Nothing is asked, and true returned,
// when no folder is refused.
bool startWithoutSynch(const QList<TransferSynchs::Refusal> &refused);

void report(const QList<TransferSynchs::Refusal> &refused);

} // namespace RefusedSynchs
