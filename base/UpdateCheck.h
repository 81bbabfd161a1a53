#pragma once

#include <QString>

namespace Utils {

// Whether dotted version a is newer than b, part by part as numbers; a part
// that b lacks counts as 0.
bool isNewerVersion(QString a, QString b);

// Whether the version file body names a newer version than this program.
bool versionCheck(QString body);

// Whether the update notice may be shown now (at most weekly, per version).
bool isUpdateCheckDue();

} // namespace Utils
