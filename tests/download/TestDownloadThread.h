/*
 * Gives the download worker's tests their shared pieces: two folder ids whose rights the session
 * knows, builders of queued entries as a dialog lists them, and the status texts the worker
 * reports. folderEntry and documentEntry start from TransferEntries::queued and fill every field a
 * test does not vary. A test builds its list with them and add, runs the worker over the fixture's
 * local folder, and compares statuses with ok and failed. Working copies go to scratch, so they
 * stay apart from the downloads.
 */
#pragma once

#include "TransferEntries.h"
#include "TransferFixture.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Shared by the themes' files (tst_downloadthread_*.cpp): the folders the
// session knows the rights of, entries as a dialog lists them, and statuses
// as the worker reports them.
constexpr int allowedFolder = 20;
constexpr int refusedFolder = 21;

// A folder entry is typed "documents", and its path is its own name. A parentIndex of -1 leaves it
// at the top of the list; otherwise it is the index of its parent entry.
inline DownloadItem folderEntry(const QString &type, int id, const QString &name,
                                const QString &localDir, int parentIndex = -1)
{
    return TransferEntries::queued(type, id, name, localDir)
            .withFolderType("documents")
            .withPath(name)
            .withParentIndex(parentIndex);
}

// Fixes the project (7), the last revision (3) and the path ("P/F") of a document entry. A
// revisionId of 0, the default, leaves the entry without a revision. By default the document lies
// in allowedFolder.
inline DownloadItem documentEntry(int id, const QString &name, const QString &localDir,
                                  int parentIndex = -1, int revisionId = 0,
                                  const QString &type = "Document", int folderId = allowedFolder)
{
    return TransferEntries::queued(type, id, name, localDir)
            .withPath("P/F")
            .withFolderId(folderId)
            .withRevisionId(revisionId)
            .withProjectId(7)
            .withLastRevisionId(3)
            .withParentIndex(parentIndex);
}

using TransferEntries::add;

// Status texts are a code, a space and the message. ok() gives "1 Successful" and failed("x")
// gives "3 x", as the worker's statuses read.
inline QString ok(const QString &message = "Successful")
{
    return "1 " + message;
}

inline QString failed(const QString &message)
{
    return "3 " + message;
}

class TestDownloadThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decryptedFileName_data();
    void decryptedFileName();
    void threeFormsWithLogRequests();
    void hashesOnlyRecordedFiles_data();
    void hashesOnlyRecordedFiles();
    void rightsRefusedWithoutRequest();
    void overwriteAnswers_data();
    void overwriteAnswers();
    void overwrittenFileKeepsItsMode_data();
    void overwrittenFileKeepsItsMode();
    void failedDownloadKeepsOldFile();
    void answerLargerThanListed_data();
    void answerLargerThanListed();
    void localWriteFailureNamesTheFile();
    void cancelMidDownloadKeepsOldFile();
    void stallLogsItsReason();
    void cancelWhileLogRequestHeld();
    void logRequestsLeftAfterTheDownloads();
    void abandonedRunSaysWhatWasNotSent_data();
    void abandonedRunSaysWhatWasNotSent();
    void failedLogRequests_data();
    void failedLogRequests();
    void cancelWhileQuestionPending_data();
    void cancelWhileQuestionPending();
    void containers_data();
    void containers();
    void decryptedTargetRefusedKeepsContainer();
    void damagedContainerKeepsOldTarget();
    void undecryptedContainerOverOwnFileStays();
    void damagedOpensslContainers_data();
    void damagedOpensslContainers();
    void folderThatCannotBeMade();
    void pathsPastTheLimitSayso();
    void startWithoutPreparationDoesNothing();
    void keysStayOutOfTheLog();
    void progressIsThrottled();

private:
    QByteArray ourContainer(const QByteArray &content);
    QByteArray opensslContainer(const QByteArray &content);
    // Download and log requests as "METHOD target [body]".
    QStringList transferRequests();

    // Its local folder takes the downloads.
    TransferFixture f;
    // Working copies, apart from the downloads.
    QTemporaryDir scratch;
};
