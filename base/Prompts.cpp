/*
 * Sends every box to one installed handler. A mutex guards the handler pointer, so install() and
 * ask() may run on different threads. The three one-button helpers all go through ask().
 */
#include "Prompts.h"

#include <QMutex>
#include <QMutexLocker>

#include <easylogging++.h>

namespace Prompts {

namespace {

QMutex handlerMutex;
Handler *installed = nullptr;

} // namespace

void install(Handler *handler)
{
    QMutexLocker locker(&handlerMutex);
    installed = handler;
}

int ask(Icon icon, const QString &title, const QString &text, int buttons, int defaultButton)
{
    return ask(icon, title, text, buttons, defaultButton, ButtonTexts());
}

int ask(Icon icon, const QString &title, const QString &text, int buttons, int defaultButton,
        const ButtonTexts &buttonTexts)
{
    // The pointer is copied under the lock and the handler is called outside it, so a modal box
    // does not hold the mutex while it waits.
    Handler *handler = nullptr;
    {
        QMutexLocker locker(&handlerMutex);
        handler = installed;
    }
    if (!handler) {
        LOG(WARNING) << "No one to ask: " << title << ": " << text;
        // The one-button helpers pass NoButton, so here they get 0.
        return defaultButton;
    }
    // An empty map takes the plain ask(), so a handler that ignores button texts sees no
    // difference.
    if (buttonTexts.isEmpty())
        return handler->ask(icon, title, text, buttons, defaultButton);
    return handler->askWithButtonTexts(icon, title, text, buttons, defaultButton, buttonTexts);
}

void warning(const QString &text, const QString &title)
{
    ask(Icon::Warning, title, text, Ok, NoButton);
}

void plain(const QString &text, const QString &title)
{
    ask(Icon::NoIcon, title, text, Ok, NoButton);
}

void information(const QString &text, const QString &title)
{
    ask(Icon::Information, title, text, Ok, NoButton);
}

} // namespace Prompts
