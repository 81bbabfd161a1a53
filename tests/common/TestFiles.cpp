/*
 * Whole files are read and written through QFile. A read failure yields the caller's fallback
 * bytes, and a write failure yields false.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QByteArray readFile(const QString &path, const QByteArray &missing)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : missing;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate empties the file first, so a failed or short write leaves it empty or partly
    // written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(bytes) == bytes.size();
}

bool writeFileAndFolders(const QString &path, const QByteArray &bytes)
{
    // mkpath also succeeds when the folders already exist.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, bytes);
}
