/*
 * Windows gets the hidden attribute through SetFileAttributesW, and other builds leave the file
 * unchanged.
 */
#include "synch/HiddenFile.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void setFileHidden(const QString &path)
{
#ifdef Q_OS_WIN
    SetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_ATTRIBUTE_HIDDEN);
#else
    Q_UNUSED(path)
#endif
}
