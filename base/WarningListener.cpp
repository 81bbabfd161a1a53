/*
 * Per thread, the newest live listener is the current one; each remembers the one before it and
 * restores it on destruction, so listeners must end in reverse order of creation.
 */
#include "base/WarningListener.h"

#include <easylogging++.h>

#include <utility>

namespace {

thread_local WarningListener *currentWarningListener = nullptr;

} // namespace

WarningListener::WarningListener(Hear hear)
    : m_hear(std::move(hear)), m_outer(currentWarningListener)
{
    currentWarningListener = this;
}

WarningListener::~WarningListener()
{
    currentWarningListener = m_outer;
}

void WarningListener::warn(const QString &text)
{
    LOG(WARNING) << text.toStdString();
    // Outer listeners don't hear it.
    if (currentWarningListener)
        currentWarningListener->m_hear(text);
}
