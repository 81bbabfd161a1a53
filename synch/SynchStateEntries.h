#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <initializer_list>

// The entries of a folder's state file and their INI text: one group of
// keys for each file or document, read from the file's text and written
// back as the settings class writes an INI file. Each group's lines stay as
// the file has them until a value is asked for, so a large folder's state
// stays small in memory.
class SynchStateEntries
{
public:
    using Values = QList<QPair<QString, QString>>;

    // Takes the groups of the text read from the state file, in its order;
    // what was held before goes.
    void read(const QByteArray &text);
    // The state file's text: each group once, in order, new ones at the
    // end, one blank line between two, none without lines.
    QByteArray text() const;

    // Sets the values of one group, its other keys kept; the same values in
    // the same place are no change.
    void write(const QString &group, const Values &values);
    // Removes key from group; nothing when it isn't there.
    void removeKey(const QString &group, const QString &key);
    // Whether anything was written since the text was read.
    bool changed() const { return !m_written.isEmpty(); }
    // The groups written since, as they stand now.
    QHash<QString, QByteArray> changes() const;
    // Puts back groups taken by changes(), over what was read since.
    void restore(const QHash<QString, QByteArray> &changes);
    // The text is on the disk, or is never to be written: nothing counts as
    // changed since.
    void forgetChanges() { m_written.clear(); }

    // Whether group holds any key.
    bool hasEntry(const QString &group) const;
    // A stored value; null when there is none.
    QString stored(const QString &group, const QString &key) const;
    // The values of keys in group, as stored() gives each, read in one pass.
    QStringList values(const QString &group, std::initializer_list<QString> keys) const;
    // The id of a download entry stored under this local name; 0 for none.
    int downloadEntryNamed(const QString &localName) const;

private:
    void setSection(const QString &group, const QByteArray &lines);

    QHash<QString, QByteArray> m_sections;
    QStringList m_order;
    QByteArray m_general;
    QSet<QString> m_written;
};
