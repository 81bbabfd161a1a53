/*
 * Each logged message is kept with its level in one process-wide list behind one mutex. A logger
 * dispatch callback fills the list. seen() searches it without emptying it, while take() and
 * takeWithLevel() swap it for an empty list, so each take starts a fresh batch. Nothing is kept
 * until install() has registered the callback.
 */
#include "LogLines.h"

#include <easylogging++.h>

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <utility>

namespace {

struct Line
{
    el::Level level;
    QString text;
};

// The mutex and the list are function-local statics, so each is built on its first call rather
// than in static-initialisation order.
QMutex &mutex()
{
    static QMutex m;
    return m;
}

QVector<Line> &lines()
{
    static QVector<Line> l;
    return l;
}

class Collector : public el::LogDispatchCallback
{
protected:
    // This runs on whichever thread logged, so it appends only under the lock.
    void handle(const el::LogDispatchData *data) override
    {
        const el::LogMessage *message = data->logMessage();
        QMutexLocker locker(&mutex());
        lines().append({message->level(), QString::fromStdString(message->message())});
    }
};

QVector<Line> takeAll()
{
    QMutexLocker locker(&mutex());
    // std::exchange moves the list out and leaves an empty one in a single step under the lock, so
    // a line logged meanwhile is neither lost nor returned twice.
    return std::exchange(lines(), QVector<Line>());
}

} // namespace

namespace LogLines {

void install()
{
    el::Helpers::installLogDispatchCallback<Collector>("LogLines");
}

bool seen(const QString &line)
{
    QMutexLocker locker(&mutex());
    for (const Line &kept : qAsConst(lines())) {
        if (kept.text == line)
            return true;
    }
    return false;
}

QStringList take()
{
    QStringList texts;
    for (const Line &line : takeAll())
        texts << line.text;
    return texts;
}

QStringList takeWithLevel()
{
    QStringList texts;
    for (const Line &line : takeAll())
        texts << QString::fromLatin1(el::LevelHelper::convertToString(line.level)) +
                        QStringLiteral(" | ") + line.text;
    return texts;
}

} // namespace LogLines
