#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One line of a synch state file's journal: a group name and its key=value
// pairs, each field UTF-8, percent-encoded, separated by single blanks.
class SynchJournalLine
{
public:
    using Values = QList<QPair<QString, QString>>;

    // The line, its line end included.
    static QByteArray encode(const QString &group, const Values &values);
    // A line without its line end; false when encode did not write it.
    static bool decode(const QByteArray &line, QString *group, Values *values);

    // A file hash as the state file stores it: 40 small hex digits.
    static bool isHexDigest(const QString &text);
    // A whole number in exactly the form QString::number gives it.
    static bool isNumber(const QString &text);
};
