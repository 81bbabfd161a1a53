#include "transfer/RefusedSynchs.h"

#include "base/Prompts.h"
#include "synch/SynchSession.h"

#include <easylogging++.h>

bool RefusedSynchs::allows(const QString &localPath, const QString &folderID)
{
    const QString refusal = synchOverlapRefusal(localPath, folderID, m_session);
    if (refusal.isEmpty())
        return true;
    LOG(ERROR) << "Synch of " << localPath << " not saved: " << refusal;
    m_lines << QLatin1Char('"') + localPath + QStringLiteral("\": ") + refusal;
    return false;
}

void RefusedSynchs::report() const
{
    if (m_lines.isEmpty())
        return;
    Prompts::warning(QStringLiteral("The transfer was done, but not saved as synch for:\n") +
                             m_lines.join(QLatin1Char('\n')),
                     QStringLiteral("Warning"));
}
