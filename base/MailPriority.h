#pragma once

#include <QString>

namespace Utils {

// Mail priority 10..50 as "Lowest".."Highest"; empty for any other value.
QString priorityText(int priority);

} // namespace Utils
