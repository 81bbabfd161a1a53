#include "synch/SynchPropertyFile.h"

#include "synch/SynchLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// The backups a download synch makes of local files in its way.

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

bool SynchPropertyFile::backupFile(QFile &file, const QString &localName)
{
    const QString oldPath = QFileInfo(file.fileName()).canonicalFilePath();
    const QString originalName = file.fileName();
    // Only files are backed up: a folder in the way stays where it is.
    if (QFileInfo(file.fileName()).isDir()) {
        writeSynchLog(QStringLiteral("Local Folder ") + quoted(file.fileName()) +
                              QStringLiteral(" stands where a file is expected, it is left "
                                             "untouched and the document is skipped"),
                      true);
        return false;
    }
    const RegularFile::Kind kind = RegularFile::kindOf(file.fileName());
    if (kind != RegularFile::Kind::Regular) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(file.fileName()) +
                              QStringLiteral(" is ") + RegularFile::describe(kind) +
                              QStringLiteral(", not a regular file; it is left untouched and the "
                                             "document is skipped"),
                      true);
        return false;
    }
    // Only a real folder inside the synched one takes backups: a link there
    // would carry the user's files elsewhere.
    const QString backupFolder = m_folder + QLatin1Char('/') + backupFolderName;
    const RegularFile::Kind folderKind = RegularFile::kindOf(backupFolder);
    if (folderKind == RegularFile::Kind::Missing)
        QDir().mkdir(backupFolder);
    else if (RegularFile::isSpecial(folderKind)) {
        writeSynchLog(QStringLiteral("The backup folder ") + quoted(backupFolder) +
                              QStringLiteral(" is ") + RegularFile::describe(folderKind) +
                              QStringLiteral(", not a folder; Local File ") +
                              quoted(file.fileName()) +
                              QStringLiteral(" is left untouched and the document is skipped"),
                      true);
        return false;
    }

    // The minute's stamp as first choice; seconds and a counter when a backup
    // of that name is already there.
    const QDateTime now = QDateTime::currentDateTime();
    // A name near the limit is shortened so the stamp still fits.
    const auto backupPath = [&](const QString &prefix) {
        const QString name = fittedName(backupFolder, prefix, localName);
        return name.isEmpty() ? QString() : backupFolder + QLatin1Char('/') + prefix + name;
    };
    QString target = backupPath(now.toString("yyyy-MM-dd_hh-mm_"));
    for (int n = 1;
         !target.isEmpty() && (QFileInfo::exists(target) || QFileInfo(target).isSymLink()); ++n) {
        const QString stamp = now.toString("yyyy-MM-dd_hh-mm-ss_");
        target = backupPath(stamp + (n > 1 ? QString::number(n) + QLatin1Char('_') : QString()));
    }
    if (target.isEmpty() ||
        !RegularFile::moveInto(file.fileName(), backupFolder, QFileInfo(target).fileName())) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(oldPath) +
                              QStringLiteral(" could not be backed up to ") + quoted(target) +
                              QStringLiteral(", it is left untouched and the document is skipped"),
                      true);
        return false;
    }
    writeSynchLog(QStringLiteral("Local File ") + quoted(oldPath) +
                          QStringLiteral(" is backed up to location ") +
                          quoted(QFileInfo(target).canonicalFilePath()) +
                          QStringLiteral(" to prevent data loss"),
                  false);
    m_backups.insert(originalName, target);
    return true;
}

void SynchPropertyFile::restoreBackup(const QString &path)
{
    const auto it = m_backups.find(path);
    if (it == m_backups.end())
        return;
    const QString backup = it.value();
    m_backups.erase(it);
    // Never over something that took the name meanwhile.
    const QFileInfo target(path);
    if (!target.exists() && !target.isSymLink() && QFile::rename(backup, path)) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(backup) +
                              QStringLiteral(" is moved back to ") + quoted(path) +
                              QStringLiteral(", its download failed"),
                      false);
        return;
    }
    writeSynchLog(QStringLiteral("Local File ") + quoted(backup) +
                          QStringLiteral(" could not be moved back to ") + quoted(path) +
                          QStringLiteral(" after its download failed, it stays in the backup"),
                  true);
}
