#pragma once

#include <cerrno>

// While it lives, the errno of a call that failed survives the cleanup after
// it (a close, an unlink, a look at what stands there), so the caller can
// still name the reason.
class KeptErrno
{
public:
    KeptErrno() : m_error(errno) { }
    ~KeptErrno() { errno = m_error; }
    KeptErrno(const KeptErrno &) = delete;
    KeptErrno &operator=(const KeptErrno &) = delete;

private:
    int m_error;
};
