// What a folder handle is on every platform: handles built from others.
// The system calls are in FolderHandlePosix.cpp or FolderHandleWindows.cpp,
// the one CMake builds for the platform.
#include "base/FolderHandle.h"

FolderHandle FolderHandle::unopened(const QString &path, RegularFile::Kind kind)
{
    FolderHandle handle;
    handle.m_path = path;
    handle.m_kind = kind;
    return handle;
}

FolderHandle FolderHandle::shownAs(const QString &path) const
{
    FolderHandle handle = *this;
    handle.m_path = path;
    return handle;
}

FolderHandle FolderHandle::below(const QStringList &names) const
{
    FolderHandle handle = *this;
    for (const QString &name : names) {
        if (!handle.isOpen())
            break;
        FolderHandle next = handle.sub(name);
        // A folder on the way is needed again only to be opened from.
        if (handle.m_open != m_open)
            handle.rest();
        handle = std::move(next);
    }
    return handle;
}

bool FolderHandle::isOpen() const
{
    return m_open != nullptr;
}
