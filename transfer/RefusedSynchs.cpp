#include "transfer/RefusedSynchs.h"

#include "base/Prompts.h"

#include <QStringList>

void RefusedSynchs::report(const QList<TransferSynchs::Refusal> &refused)
{
    if (refused.isEmpty())
        return;
    QStringList lines;
    for (const TransferSynchs::Refusal &refusal : refused)
        lines << QLatin1Char('"') + refusal.localPath + QStringLiteral("\": ") + refusal.reason;
    Prompts::warning(QStringLiteral("The transfer was done, but not saved as synch for:\n") +
                             lines.join(QLatin1Char('\n')),
                     QStringLiteral("Warning"));
}
