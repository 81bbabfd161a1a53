/*
 * Small file helpers on a path: a QFile only for an existing file, a removal that counts absence
 * as success, and a removal that only reports to the debug output.
 */
#include "FileHelpers.h"

#include <QFile>
#include <QtDebug>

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

namespace Utils {

void removeFile(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        qDebug().noquote() << "file does not exist: " + path;
        return;
    }
    qDebug().noquote() << "deleting file " + path;
    file.close();
    if (!file.remove())
        qDebug().noquote() << "unable to remove file " + file.errorString();
}

} // namespace Utils
