#pragma once

#include <QString>

// Size in units of 1024 in the default locale: "1.5 KB", "2.50 GB".
QString humanReadableSize(double bytes);
