// What a folder handle is on every platform: names made beside a file, and
// handles built from others. The system calls are in FolderHandlePosix.cpp
// or FolderHandleWindows.cpp, the one CMake builds for the platform.
#include "base/FolderHandle.h"

#include <QRandomGenerator>

namespace {

// Always of one length, so a leftover is told by its exact form.
constexpr int suffixLength = 13; // a 64-bit number in base 36
const QLatin1String besideMark(".new-");

} // namespace

QByteArray FolderHandle::besideSuffix()
{
    return QByteArray(besideMark.data(), besideMark.size()) +
            QByteArray::number(QRandomGenerator::global()->generate64(), 36)
                    .rightJustified(suffixLength, '0');
}

bool FolderHandle::isMadeBeside(const QString &candidate, const QString &name)
{
    const int start = name.size() + besideMark.size();
    if (candidate.size() != start + suffixLength || !candidate.startsWith(name) ||
        candidate.midRef(name.size(), besideMark.size()) != besideMark)
        return false;
    for (const QChar c : candidate.midRef(start)) {
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            !(c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            return false;
    }
    return true;
}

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
