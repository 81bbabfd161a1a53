#include "synch/UploadIntents.h"

#include <QFileInfo>

std::optional<UploadIntent> UploadIntents::find(const QString &fileName) const
{
    const auto it = m_open.constFind(fileName);
    if (it == m_open.cend())
        return std::nullopt;
    return it.value();
}

void UploadIntents::forgetGone(const QString &folder)
{
    for (auto it = m_open.begin(); it != m_open.end();) {
        const QFileInfo file(folder + QLatin1Char('/') + it.key());
        if (file.exists() || file.isSymLink())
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
