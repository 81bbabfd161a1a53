#include "LogLines.h"

#include <easylogging++.h>

#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace {

QMutex &mutex()
{
    static QMutex m;
    return m;
}

QStringList &lines()
{
    static QStringList l;
    return l;
}

class Collector : public el::LogDispatchCallback
{
protected:
    void handle(const el::LogDispatchData *data) override
    {
        QMutexLocker locker(&mutex());
        lines() << QString::fromStdString(data->logMessage()->message());
    }
};

} // namespace

namespace LogLines {

void install()
{
    el::Helpers::installLogDispatchCallback<Collector>("LogLines");
}

bool seen(const QString &line)
{
    QMutexLocker locker(&mutex());
    return lines().contains(line);
}

QStringList take()
{
    QMutexLocker locker(&mutex());
    return std::exchange(lines(), QStringList());
}

} // namespace LogLines
