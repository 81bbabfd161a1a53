/*
 * Keeps one folder's open upload intents in a map keyed by file name, so a name holds at most one
 * and a later open replaces it; journalText writes them in file-name order, and forgetGone drops
 * those whose file is missing.
 */
#include "synch/UploadIntents.h"

std::optional<UploadIntent> UploadIntents::find(const QString &fileName) const
{
    const auto it = m_open.constFind(fileName);
    if (it == m_open.cend())
        return std::nullopt;
    return it.value();
}

void UploadIntents::forgetGone(const FolderHandle &folder)
{
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (folder.kindOf(it.key()) != RegularFile::Kind::Missing)
            ++it;
        else
            it = m_open.erase(it);
    }
}

QByteArray UploadIntents::journalText() const
{
    QByteArray text;
    for (const UploadIntent &intent : m_open)
        text += SynchJournalLine::encode(intent.fileName, intent.values());
    return text;
}
