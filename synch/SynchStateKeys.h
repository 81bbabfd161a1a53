#pragma once

#include <QString>

// The keys of an entry in a folder's state file, for every file that reads or
// writes one.
namespace SynchStateKeys {

inline const QString keyDocument = QStringLiteral("document");
inline const QString keyRevision = QStringLiteral("revision");
inline const QString keyDescription = QStringLiteral("description");
inline const QString keyStatus = QStringLiteral("status");
inline const QString keyHash = QStringLiteral("hash");
inline const QString keyName = QStringLiteral("name");

} // namespace SynchStateKeys
