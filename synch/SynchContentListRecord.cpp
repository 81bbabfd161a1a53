/*
 * Keeps the record of a folder's content list as a group "contentList/<name>" holding only the
 * hash key, and still reads the form a settings writer leaves: the key "<name>/hash" in the group
 * "contentList". isRecord accepts only the group form, with exactly that one key and a hex digest.
 * storedHash tries the group form first and falls back to the key form, and written drops the key
 * form once a group was written.
 */
#include "synch/SynchContentListRecord.h"

#include "synch/SynchJournalLine.h"
#include "synch/SynchStateKeys.h"

using SynchStateKeys::keyHash;

const QString SynchContentListRecord::settingsGroup = QStringLiteral("contentList");

QString SynchContentListRecord::group(const QString &listName)
{
    // A "/" is in no file name and no document id: the record can't be
    // taken for an upload or a download entry. Settings readers see a group
    // "contentList" holding a subgroup.
    return settingsGroup + QLatin1Char('/') + listName;
}

bool SynchContentListRecord::isRecord(const QString &group, const QStringList &keys,
                                      const QString &hash)
{
    // group(QString()) gives "contentList/", the prefix of every record's group:
    // "contentList/12.xls" leaves listName "12.xls".
    const QString prefix = SynchContentListRecord::group(QString());
    const QString listName = group.mid(prefix.size());
    return group.startsWith(prefix) && !listName.isEmpty() &&
            !listName.contains(QLatin1Char('/')) && keys == QStringList{keyHash} &&
            SynchJournalLine::isHexDigest(hash);
}

SynchStateEntries::Values SynchContentListRecord::values(const QString &hash)
{
    return {{keyHash, hash}};
}

QString SynchContentListRecord::settingsKey(const QString &listName)
{
    return listName + QLatin1Char('/') + keyHash;
}

void SynchContentListRecord::written(SynchStateEntries &entries, const QString &group)
{
    const QString prefix = SynchContentListRecord::group(QString());
    // Any other group removes nothing. For "contentList/12.xls" the key "12.xls/hash" of the group
    // "contentList" goes.
    if (group.startsWith(prefix))
        entries.removeKey(settingsGroup, settingsKey(group.mid(prefix.size())));
}

QString SynchContentListRecord::storedHash(const SynchStateEntries &entries,
                                           const QString &listName)
{
    const QString hash = entries.stored(group(listName), keyHash);
    return hash.isNull() ? entries.stored(settingsGroup, settingsKey(listName)) : hash;
}
