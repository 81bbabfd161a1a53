#pragma once

#include "rest/RestDocument.h"

#include <QString>

class SynchDocumentIndex;
class SynchFileHashes;
class SynchStateEntries;

// The upload side of a folder's state: whether a local file must go up,
// from its entry, the folder's listed documents and the file's content.
class SynchUploadCheck
{
public:
    // folder: the folder's path as lines show it.
    SynchUploadCheck(const QString &folder, const SynchStateEntries &entries,
                     const SynchFileHashes &hashes)
        : m_folder(folder), m_entries(entries), m_hashes(hashes)
    { }

    // True when the local file need not go up. Otherwise documentId names
    // the document to revise, or stays 0 for a new one. record is set to the
    // listed document when an entry whose upload's answer named no document
    // is found to be that one: the caller records it from then on.
    bool isUpToDate(const QString &fileName, const SynchDocumentIndex &documents, int *documentId,
                    RestDocument *record) const;

private:
    // documentId names the listed document of fileName's name, when there
    // is one.
    static void takeNamed(const QString &fileName, const SynchDocumentIndex &documents,
                          int *documentId);
    // Whether the listed document of the entry is the one recorded, at the
    // recorded revision; a line says why not and documentId names the
    // document to revise.
    static bool isRecordedRevision(const QString &fileName, int storedId, int storedRevision,
                                   const SynchDocumentIndex &documents, int *documentId);
    // For an entry whose upload's answer named no document.
    bool isUnnamedUploadUpToDate(const QString &fileName, const SynchDocumentIndex &documents,
                                 const QString &storedHash, int *documentId,
                                 RestDocument *record) const;

    QString m_folder;
    const SynchStateEntries &m_entries;
    const SynchFileHashes &m_hashes;
};
