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
