/*
 * Decides for each local file whether it must go up. isUpToDate reads the file's entry (document,
 * revision, hash) and checks the listed document by id, name and revision, then the file's content
 * against the stored hash. An entry with document 0 is handed to isUnnamedUploadUpToDate, which
 * matches by name instead. On each path that returns false, documentId is set to the document to
 * revise when one is known; otherwise it keeps the caller's value.
 */
#include "synch/SynchUploadCheck.h"

#include "synch/SynchDocumentIndex.h"
#include "synch/SynchFileHashes.h"
#include "synch/SynchLog.h"
#include "synch/SynchRuns.h"
#include "synch/SynchStateEntries.h"
#include "synch/SynchStateKeys.h"

#include <easylogging++.h>

using SynchLog::quoted;

bool SynchUploadCheck::isUpToDate(const QString &fileName, const SynchDocumentIndex &documents,
                                  int *documentId, RestDocument *record) const
{
    // No entry: a listed document of the same name, if any, becomes the one to revise, so the file
    // goes up as its new revision.
    if (!m_entries.hasEntry(fileName)) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(fileName) +
                              QStringLiteral(" has not been previously synched"),
                      false);
        LOG(ERROR) << "!!! property file does not contain a synch entry for local file "
                   << fileName.toStdString();
        takeNamed(fileName, documents, documentId);
        return false;
    }

    // Looked up for every file of a run: the three read in one pass.
    const QStringList entry = m_entries.values(
            fileName,
            {SynchStateKeys::keyDocument, SynchStateKeys::keyRevision, SynchStateKeys::keyHash});
    // Read by position, in the order the keys were asked; a missing or non-numeric value converts
    // to 0.
    const int storedId = entry.at(0).toInt();
    const int storedRevision = entry.at(1).toInt();
    const QString storedHash = entry.at(2);
    // An id of 0 is what an upload whose answer named no document leaves in the entry.
    if (storedId == 0)
        return isUnnamedUploadUpToDate(fileName, documents, storedHash, documentId, record);
    if (!isRecordedRevision(fileName, storedId, storedRevision, documents, documentId))
        return false;
    const QString filePath = m_folder + QLatin1Char('/') + fileName;
    if (m_hashes.sameContent(storedHash, fileName, true)) {
        *documentId = storedId;
        return true;
    }
    LOG(ERROR) << "!!! hashes dont match, local file has changed since last synch";
    writeSynchLog(QStringLiteral("Local File has been edited: ") + filePath, false);
    *documentId = storedId;
    return false;
}

void SynchUploadCheck::takeNamed(const QString &fileName, const SynchDocumentIndex &documents,
                                 int *documentId)
{
    const RestDocument named = documents.byName(fileName);
    // An id of 0 or below means no document of that name is listed, and documentId is left as the
    // caller set it.
    if (named.id > 0)
        *documentId = named.id;
}

bool SynchUploadCheck::isRecordedRevision(const QString &fileName, int storedId, int storedRevision,
                                          const SynchDocumentIndex &documents, int *documentId)
{
    const RestDocument document = documents.byId(storedId);
    // A document not in the index comes back with a different id (for stored 42, say 0), so a
    // mismatch means the recorded one is gone.
    if (storedId != document.id) {
        writeSynchLog(QStringLiteral("Previously synched Tobrin Document (") +
                              QString::number(storedId) + QStringLiteral(") was not found"),
                      false);
        LOG(ERROR) << "!!! synched tobrin document not found";
        takeNamed(fileName, documents, documentId);
        return false;
    }
    // A renamed document is not revised: the one listed under the local name, if any, is taken
    // instead.
    if (document.name != fileName) {
        LOG(ERROR) << "!!! synched tobrin document has a different name";
        writeSynchLog(QStringLiteral("Previously synched Tobrin Document name ") +
                              quoted(document.name) +
                              QStringLiteral(" different than local File Name ") + fileName,
                      false);
        takeNamed(fileName, documents, documentId);
        return false;
    }
    // For example, stored revision 7 while the service lists 9: the file goes up as a revision of
    // that document.
    if (storedRevision == document.revisionId)
        return true;
    LOG(ERROR) << "!!! synched revisions dont match";
    writeSynchLog(QStringLiteral("Local synch File Revision id (") +
                          QString::number(storedRevision) +
                          QStringLiteral(") does not match latest Tobrin Revision id (") +
                          QString::number(document.revisionId) + QLatin1Char(')'),
                  false);
    *documentId = document.id;
    return false;
}

// The file was sent, but the service's answer named no document: the listed
// document of its name is the one sent, while the file is as it was sent.
// The caller records it from then on (a failed write only repeats this next
// time).
bool SynchUploadCheck::isUnnamedUploadUpToDate(const QString &fileName,
                                               const SynchDocumentIndex &documents,
                                               const QString &storedHash, int *documentId,
                                               RestDocument *record) const
{
    const RestDocument named = documents.byName(fileName);
    // No document of that name: documentId keeps the caller's value, so the file goes up as a new
    // one.
    if (named.id <= 0) {
        writeSynchLog(QStringLiteral("Local File ") + quoted(fileName) +
                              QStringLiteral(" was sent before, but no Tobrin Document of its "
                                             "name is listed"),
                      false);
        return false;
    }
    *documentId = named.id;
    const QString filePath = m_folder + QLatin1Char('/') + fileName;
    if (!m_hashes.sameContent(storedHash, fileName, true)) {
        writeSynchLog(QStringLiteral("Local File has been edited: ") + filePath, false);
        return false;
    }
    *record = named;
    return true;
}
