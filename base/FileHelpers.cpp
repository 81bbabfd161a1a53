#include "FileHelpers.h"

#include <QFile>

QFile *existingFile(const QString &path)
{
    if (!QFile::exists(path))
        return nullptr;
    return new QFile(path);
}

bool removeFileIfExists(const QString &path)
{
    if (!QFile::exists(path))
        return true;
    return QFile::remove(path);
}
