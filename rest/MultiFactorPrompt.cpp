#include "MultiFactorPrompt.h"

#include <QMutex>
#include <QMutexLocker>

namespace MultiFactorPrompt {

namespace {

QMutex &handlerMutex()
{
    static QMutex mutex;
    return mutex;
}

Handler &installed()
{
    static Handler handler;
    return handler;
}

} // namespace

void install(Handler handler)
{
    QMutexLocker locker(&handlerMutex());
    installed() = std::move(handler);
}

bool ask(const QString &heading, const QString &message, QString *token)
{
    Handler handler;
    {
        // A copy, so the prompt runs without the lock.
        QMutexLocker locker(&handlerMutex());
        handler = installed();
    }
    return handler && handler(heading, message, token);
}

} // namespace MultiFactorPrompt
