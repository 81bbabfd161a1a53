/*
 * Keeps the operation installed per thread and the cancel state behind it. A Scope swaps the
 * thread's pointer in and then back out, so a nested scope restores the outer operation when it
 * ends.
 */
#include "RestOperation.h"

namespace {
// thread_local: each thread sees only what its own scopes installed, and null outside any scope.
thread_local RestOperation *installed = nullptr;
}

RestOperation::RestOperation(QObject *parent) : QObject(parent) { }

void RestOperation::setCancelled(bool value)
{
    cancelled = value;
}

bool RestOperation::isCancelled() const
{
    if (cancelled)
        return true;
    // Loads the pointer once, so the null check and the read use the same flag even if cancelWith
    // runs meanwhile.
    const std::atomic<bool> *flag = cancelFlag;
    return flag && *flag;
}

void RestOperation::cancelWith(const std::atomic<bool> *flag)
{
    cancelFlag = flag;
}

void RestOperation::setAsksTokenOnAppThread(bool value)
{
    asksToken = value;
}

bool RestOperation::asksTokenOnAppThread() const
{
    return asksToken;
}

RestOperation *RestOperation::current()
{
    return installed;
}

RestOperation::Scope::Scope(RestOperation *operation) : previous(installed)
{
    installed = operation;
}

RestOperation::Scope::~Scope()
{
    installed = previous;
}
