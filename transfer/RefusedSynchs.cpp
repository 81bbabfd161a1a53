/*
 * Builds the texts and choices around synch refusals: a Yes/Cancel question before a transfer, the
 * list of refused local folders, a filter that drops the transferred files lying in them, and a
 * warning once the transfer is done. In both the question and the warning, each refusal becomes
 * one line: its local path in quotes, then its reason.
 */
#include "transfer/RefusedSynchs.h"

#include "base/Prompts.h"
#include "synch/SynchValidation.h"

#include <QStringList>

namespace {

QString lines(const QList<TransferSynchs::Refusal> &refused)
{
    // For example, a refusal of /data/a with reason R gives the line "/data/a": R; lines are
    // joined by newlines, with none after the last.
    QStringList lines;
    for (const TransferSynchs::Refusal &refusal : refused)
        lines << QLatin1Char('"') + refusal.localPath + QStringLiteral("\": ") + refusal.reason;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

bool RefusedSynchs::startWithoutSynch(const QList<TransferSynchs::Refusal> &refused)
{
    if (refused.isEmpty())
        return true;
    // Cancel is the default button, and any answer other than Yes returns false, so nothing starts
    // unless the user picks Start without synch.
    const int answer = Prompts::ask(
            Prompts::Icon::Question, QStringLiteral("Save this transfer as synch"),
            QStringLiteral("This transfer can't be saved as synch for:\n") + lines(refused) +
                    QStringLiteral("\n\nStart it without saving it as synch, or cancel and "
                                   "nothing is transferred."),
            Prompts::Yes | Prompts::Cancel, Prompts::Cancel,
            Prompts::ButtonTexts{{Prompts::Yes, QStringLiteral("Start without synch")}});
    return answer == Prompts::Yes;
}

QStringList RefusedSynchs::folders(const QList<TransferSynchs::Refusal> &refused)
{
    QStringList paths;
    for (const TransferSynchs::Refusal &refusal : refused)
        paths << refusal.localPath;
    return paths;
}

bool RefusedSynchs::isLeftOut(const QString &path, const QStringList &leftOut)
{
    // Returns true at the first folder that contains path; an empty leftOut keeps every path.
    for (const QString &folder : leftOut) {
        if (isInside(path, folder))
            return true;
    }
    return false;
}

QList<TransferSynchs::TransferredFile>
RefusedSynchs::filesKept(const QList<TransferSynchs::TransferredFile> &files,
                         const QStringList &leftOut, bool canonical)
{
    QList<TransferSynchs::TransferredFile> kept;
    for (const TransferSynchs::TransferredFile &entry : files) {
        // canonicalFilePath is empty for a file that no longer exists, so such a file is matched
        // by its absolute path instead.
        const QString path = canonical ? entry.file.canonicalFilePath() : QString();
        if (!isLeftOut(path.isEmpty() ? entry.file.absoluteFilePath() : path, leftOut))
            kept << entry;
    }
    return kept;
}

void RefusedSynchs::report(const QList<TransferSynchs::Refusal> &refused)
{
    if (refused.isEmpty())
        return;
    Prompts::warning(QStringLiteral("The transfer was done, but not saved as synch for:\n") +
                             lines(refused),
                     QStringLiteral("Warning"));
}
