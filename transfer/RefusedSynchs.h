#pragma once

#include "synch/TransferSynchs.h"

#include <QList>

// The folders of a finished transfer that were not saved as synchs, named in
// one box at the end; none when all were saved.
namespace RefusedSynchs {

void report(const QList<TransferSynchs::Refusal> &refused);

} // namespace RefusedSynchs
