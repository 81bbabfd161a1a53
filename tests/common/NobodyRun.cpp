/*
 * These helpers prepare runs of the program as user 65534 through setpriv. possible() checks that
 * such a run can happen, giveTo() hands a tree of files to that user, and wrap() rewrites a
 * QProcess's program, arguments and environment. wrap() makes the private copy of the program and
 * the libraries on its first call and reuses it while the object lives.
 */
#include "NobodyRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

bool NobodyRun::possible()
{
    // Only an effective uid of 0 can switch to another user.
    return ::geteuid() == 0 && !QStandardPaths::findExecutable("setpriv").isEmpty();
}

bool NobodyRun::giveTo(const QString &root)
{
    // lchown changes the root first and then each entry below it. It stops at the first failure,
    // which can leave the tree partly handed over.
    if (::lchown(QFile::encodeName(root).constData(), user, user) != 0)
        return false;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), user, user) != 0)
            return false;
    }
    return true;
}

bool NobodyRun::wrap(QString *program, QStringList *arguments, QProcessEnvironment *env)
{
    const QFileInfo built(m_program);
    if (!m_copy) {
        auto copy = std::make_unique<QTemporaryDir>();
        // QTemporaryDir makes an owner-only folder, so group and others get read and enter rights
        // here to let nobody reach the program inside.
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        if (!copy->isValid() || !QFile::setPermissions(copy->path(), open) ||
            !QFile::copy(built.filePath(), copy->filePath(built.fileName())))
            return false;
        QDirIterator libraries(built.path(), {"*.so", "*.so.*"}, QDir::Files,
                               QDirIterator::Subdirectories);
        while (libraries.hasNext()) {
            const QString library = libraries.next();
            const QString target = copy->filePath(QFileInfo(library).fileName());
            // The libraries land flat in one folder, so only the first of each file name is copied
            // and later ones with that name are skipped.
            if (!QFileInfo::exists(target) && !QFile::copy(library, target))
                return false;
        }
        m_copy = std::move(copy);
    }
    // Ahead of the copy's run path, which names the build folder.
    env->insert("LD_LIBRARY_PATH", m_copy->path());
    *arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                             m_copy->filePath(built.fileName())} +
            *arguments;
    *program = QStandardPaths::findExecutable("setpriv");
    return true;
}
