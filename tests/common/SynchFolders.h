#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A synch test that calls the synch code in this process: a temporary
// folder to synch, and a temporary configuration folder that the code
// uses (Globals::setConfigFolder). Each test starts from one line:
//
//     SynchFolders f;
//     ... init():    QVERIFY(f.make());
//     ... cleanup(): f.clear();
class SynchFolders
{
public:
    // Fresh folders, the configuration folder the code's own; false when
    // one could not be made.
    bool make();
    // Removes both.
    void clear();
    // The synched folder, or a path inside it.
    QString path() const { return m_dir->path(); }
    QString path(const QString &name) const { return m_dir->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_config;
};
