#pragma once

namespace Utils {

// Registers ModelItemStatus, Utils::MODELSTATUS and the transfer records with
// Qt's meta-type system (also for queued signals). Safe to call repeatedly.
void registerTransferTypes();

} // namespace Utils
