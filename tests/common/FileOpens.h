#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

// Opens of one name in one folder, seen by the kernel from the moment this
// watches: a test learns that a program reached the step that opens it (a
// lock tried while another holds it) without guessing how long that takes.
class FileOpens
{
public:
    FileOpens(const QString &folder, const QByteArray &name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(name)
    {
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~FileOpens()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    bool watching() const { return m_watch >= 0; }
    // The opens of the name seen so far.
    int count()
    {
        alignas(inotify_event) char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return m_opens;
            for (char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if ((event->mask & IN_OPEN) && event->len > 0 && QByteArray(event->name) == m_name)
                    ++m_opens;
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    QByteArray m_name;
    int m_opens = 0;
};
