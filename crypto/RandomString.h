#pragma once

#include <QString>

// count characters drawn uniformly from alphabet with the system's secure
// generator; empty when count is 0 or less or the alphabet is empty.
QString randomString(int count, const QString &alphabet);
