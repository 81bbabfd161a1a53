#include "TimeZonePin.h"

#include <QByteArray>

#include <ctime>

bool pinTimeZoneAndLocale()
{
    qputenv("TZ", "Europe/Amsterdam");
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    tzset();
    return true;
}

bool pinFixedTimeZone()
{
    // POSIX form: the offset is the one west of UTC.
    qputenv("TZ", "<+0530>-05:30");
    tzset();
    return true;
}
