/*
 * Formats a byte count with a unit in steps of 1024, using the default locale's digits and unit
 * texts looked up in the QFileSystemModel translation context.
 */
#include "base/SizeText.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace {

// One decimal, half away from zero.
double roundToTenth(double value)
{
    return std::round(value * 10.0) / 10.0;
}

QString unitText(const char *unit, const QString &number)
{
    return QCoreApplication::translate("QFileSystemModel", unit).arg(number);
}

} // namespace

QString humanReadableSize(double bytes)
{
    const QLocale locale;
    constexpr double kb = 1024.0;
    constexpr double mb = kb * 1024.0;
    constexpr double gb = mb * 1024.0;
    constexpr double tb = gb * 1024.0;
    // Each unit divides, rounds to a tenth, then prints at its own precision: 1610612736 bytes is
    // 1.5 in gigabytes and prints 'f' with 2 decimals as "1.50 GB", while 1536 bytes prints 'g' as
    // "1.5 KB".
    if (bytes >= tb)
        return unitText("%1 TB", locale.toString(roundToTenth(bytes / tb), 'f', 3));
    if (bytes >= gb)
        return unitText("%1 GB", locale.toString(roundToTenth(bytes / gb), 'f', 2));
    if (bytes >= mb)
        return unitText("%1 MB", locale.toString(roundToTenth(bytes / mb), 'f', 1));
    if (bytes >= kb)
        return unitText("%1 KB", locale.toString(roundToTenth(bytes / kb), 'g', 6));
    return unitText("%1 bytes", locale.toString(bytes, 'g', 6));
}
