#include "synch/SynchUploadIntents.h"

#include "base/SystemReason.h"

#include "synch/SynchDocumentIndex.h"
#include "synch/SynchLog.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchRemote.h"
#include "synch/SynchWalkSteps.h"

#include <optional>

namespace {

using SynchLog::quoted;

// The listed revision among the document's revisions; an empty one when it
// isn't there.
RestDocument revisionListed(const QList<RestDocument> &revisions, int revisionId)
{
    for (const RestDocument &revision : revisions) {
        if (revision.revisionId == revisionId)
            return revision;
    }
    return RestDocument();
}

// Whether the service holds the upload the intent speaks for; listed is the
// document the folder's listing shows for the file now.
bool serviceHolds(SynchRemote &remote, const UploadIntent &intent, const RestDocument &listed,
                  int folderId)
{
    // No document, or no revision since the send began: nothing to ask.
    if (listed.id <= 0 || listed.revisionId == intent.revisionId)
        return false;
    const std::optional<QList<RestDocument>> revisions = remote.revisions(folderId, listed.id);
    return revisions && intent.isTakenBy(listed, revisionListed(*revisions, listed.revisionId));
}

} // namespace

bool recordUploadIntent(SynchPropertyFile &state, const SynchDocumentIndex &documents,
                        const QString &name, const QString &hash, qint64 size, int documentId)
{
    // Nothing readable is sent: the upload fails on its own.
    if (hash.isEmpty())
        return true;
    UploadIntent intent;
    intent.fileName = name;
    intent.documentId = documentId;
    intent.revisionId = documentId != 0 ? documents.byId(documentId).revisionId : 0;
    intent.size = size;
    intent.hash = hash;
    intent.time = UploadIntent::now();
    if (state.writeUploadIntent(intent))
        return true;
    writeSynchLog(SystemReason::appended(
                          QStringLiteral("The synch state file ") + quoted(state.journalPath()) +
                                  QStringLiteral(" could not be written, Local File ") +
                                  quoted(state.folder() + QLatin1Char('/') + name) +
                                  QStringLiteral(" is not sent"),
                          state.writeFailure()),
                  true);
    return false;
}

void settleUploadIntent(SynchRemote &remote, SynchPropertyFile &state,
                        const SynchDocumentIndex &documents, int folderId, const QString &name)
{
    const std::optional<UploadIntent> intent = state.uploadIntent(name);
    if (!intent)
        return;
    const QString path = state.folder() + QLatin1Char('/') + name;
    const RestDocument listed =
            intent->documentId != 0 ? documents.byId(intent->documentId) : documents.byName(name);
    if (serviceHolds(remote, *intent, listed, folderId)) {
        // Not recorded in a folder moved away while the service was asked:
        // the walk tells it once, and a later run there settles it.
        if (!SynchWalkSteps::mayWriteIn(state.handle()))
            return;
        if (!state.writeUploadEntry(listed, name, intent->hash))
            writeSynchLog(SystemReason::appended(QStringLiteral("The synch state file ") +
                                                         quoted(state.journalPath()) +
                                                         QStringLiteral(" could not be written"),
                                                 state.writeFailure()),
                          true);
        writeSynchLog(QStringLiteral("Local File ") + quoted(path) +
                              QStringLiteral(" was sent before the last run ended, Orvani Vantu "
                                             "Document (") +
                              QString::number(listed.id) +
                              QStringLiteral(") has it as its latest Revision; it is not sent "
                                             "again"),
                      false);
        return;
    }
    state.dropUploadIntent(name);
    writeSynchLog(QStringLiteral("Local File ") + quoted(path) +
                          QStringLiteral(" was being sent when the last run ended, the service "
                                         "has no Revision that matches it; it is sent again if it "
                                         "is still due"),
                  false);
}
