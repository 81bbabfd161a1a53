#pragma once

#include <QString>

class SynchDocumentIndex;
class SynchPropertyFile;
class SynchRemote;

// The upload walk's two steps around a send that a kill may cut.

// Before the file name of the state's folder is sent: what is sent (its hash
// and size, taken from the open file that goes up) is recorded, synced. False, with an error
// line, when that can't be recorded: the file is then not sent, as the
// service could take it without a trace here.
bool recordUploadIntent(SynchPropertyFile &state, const SynchDocumentIndex &documents,
                        const QString &name, const QString &hash, qint64 size, int documentId);

// An intent an earlier run left for the file: when the service's latest
// revision is that upload, the file's upload entry is written as the killed
// run would have; otherwise the intent is dropped and the file takes the
// usual way, which sends it again.
void settleUploadIntent(SynchRemote &remote, SynchPropertyFile &state,
                        const SynchDocumentIndex &documents, int folderId, const QString &name);
