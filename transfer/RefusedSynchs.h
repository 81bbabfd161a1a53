#pragma once

#include <QString>
#include <QStringList>

class Rest;

// Saves a finished transfer's folders as synchs, except those that would
// overlap a saved synch: both would be refused at every later run. The
// refused ones are named in one box at the end.
class RefusedSynchs
{
public:
    // Remote folders are looked up through session.
    explicit RefusedSynchs(Rest *session) : m_session(session) { }

    // Whether a synch of localPath and folderID may be saved; when not, it
    // is noted for the box.
    bool allows(const QString &localPath, const QString &folderID);
    // One box naming each refused folder; none when all were saved.
    void report() const;

private:
    Rest *m_session;
    QStringList m_lines;
};
