#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QTime>

// Local date-times already made. Making a new one looks up the time zone (a
// stat of the zone file every time), and a spreadsheet's dates repeat.
class LocalTimes
{
public:
    QDateTime get(const QDate &date, const QTime &time)
    {
        const QPair<qint64, int> key(date.toJulianDay(), time.msecsSinceStartOfDay());
        const auto found = made.constFind(key);
        if (found != made.cend())
            return found.value();
        const QDateTime value(date, time);
        if (made.size() < maxKept)
            made.insert(key, value);
        return value;
    }

private:
    static constexpr int maxKept = 4096;
    QHash<QPair<qint64, int>, QDateTime> made;
};
