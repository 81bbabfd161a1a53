#pragma once

#include "synch/SynchStateEntries.h"

#include <QString>
#include <QStringList>

// The record a download synch keeps of the content list it wrote in a
// folder: the list's name and the hash of its bytes, in a group no file
// name and no document id can have. A settings writer (an older build, any
// tool that follows the file's format) keeps it as the key "<name>/hash" of
// the group "contentList"; that form is read too, and a new record takes
// its place in the form written now.
class SynchContentListRecord
{
public:
    // The group of a list's record.
    static QString group(const QString &listName);
    // Whether group and keys are those of a record, with a hash a record has.
    static bool isRecord(const QString &group, const QStringList &keys, const QString &hash);
    // The group's values of a list's record.
    static SynchStateEntries::Values values(const QString &hash);
    // After group was written: a record there replaces one a settings
    // writer left.
    static void written(SynchStateEntries &entries, const QString &group);
    // The hash recorded for a list, in either form; null when there is none.
    static QString storedHash(const SynchStateEntries &entries, const QString &listName);

private:
    // The key a settings writer keeps a list's record under, in settingsGroup.
    static QString settingsKey(const QString &listName);
    static const QString settingsGroup;
};
