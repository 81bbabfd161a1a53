#pragma once

#include "ScriptedPrompts.h"
#include "TransferFixture.h"

#include "rest/Rest.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The download window's tests, one executable: main, the set-up and the
// window's texts, columns and runs are in tst_downloaddialog.cpp, the tests of
// each other theme in tst_downloaddialog_THEME.cpp. The slots stand in the
// order they run.
class TestDownloadDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textsAndButtons_data();
    void textsAndButtons();
    void columnWidths_data();
    void columnWidths();
    void qtHeaderStateKeepsOrderAndSort();
    void wholeRunThenClose();
    void logRequestsOutlastTheDownloads();
    void startWithNothingChecked();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void keyQuestion_data();
    void keyQuestion();
    void decryptionBarStaysUntilTheEnd_data();
    void decryptionBarStaysUntilTheEnd();
    void cancelWhileQuestionPending_data();
    void cancelWhileQuestionPending();
    void keyQuestionStartsUnticked_data();
    void keyQuestionStartsUnticked();
    void keyDialogOnItsOwn();
    void keyFieldHasFocusWhenActive();
    void keyMessageIsShownWhole_data();
    void keyMessageIsShownWhole();
    void revisionsAndDocuments();
    void synchOptionKeepsDocumentsWithoutRevisions();
    void documentListLandsInTheFolder();
    void cancelsStayWithTheirOwnWork();
    void failedDocumentListShowsABox();
    void changedNamesAreReported();
    void savedAsSynchRecordsDecryptedFile();
    void savedAsSynchRecordsTheWrittenBytes();
    void synchOfASynchedFolderIsRefused_data();
    void synchOfASynchedFolderIsRefused();
    void refusedSynchKeepsItsStateFiles();
    void startWithoutSynchKeepsTheOthers();
    void synchStateIsSavedOncePerFolder();
    void unrecordedStateLeavesNoSynch_data();
    void unrecordedStateLeavesNoSynch();
    void overlapCheckAsksEachSavedSynchOnce_data();
    void overlapCheckAsksEachSavedSynchOnce();
    void failedLookupIsNoPass_data();
    void failedLookupIsNoPass();
    void failedRevisionFetchKeepsList();
    void windowGoesOnWhileRevisionsAreFetched();
    void cancelledRevisionFetchShowsTheDropsList();
    void closedSessionStopsTheRevisionFetch_data();
    void closedSessionStopsTheRevisionFetch();
    void fullDiskNamesItsReason();
    void longestNamesComeDown_data();
    void longestNamesComeDown();

    void dropRefused_data();
    void dropRefused();
    void dropOfProjectBuildsDepthFirstList();
    void dropStopsWhenTheSessionGoesMidway_data();
    void dropStopsWhenTheSessionGoesMidway();
    void dropKeepsItsSessionThroughAPrompt();
    void closedSessionLeavesTheTree();
    void dropOfFolderAndDocumentOnAFile();
    void dropLargerThanFreeSpaceIsRefused();
    void dropAtTheFreeSpace_data();
    void dropAtTheFreeSpace();
    void dropGoesOnAfterAFailedFetch_data();
    void dropGoesOnAfterAFailedFetch();
    void dropWhileAListIsBuiltIsRefused();
    void eachFolderAskedOnceFromDropToLastFile_data();
    void eachFolderAskedOnceFromDropToLastFile();

private:
    QByteArray container(const QByteArray &content);
    std::unique_ptr<DownloadDialog> dialogFor(const QList<DownloadItem> &items,
                                              const QList<RestFolder> &folders = {});
    // Presses Start and lets the run go to its end; questions are answered
    // by `onQuestion` as they open. `afterStart` runs once Start was pressed.
    bool runToEnd(DownloadDialog &dialog, const std::function<void()> &onQuestion = {},
                  const std::function<void()> &afterStart = {});
    // A download of `folders` (ids from 9121, names "F1", ...) with one
    // document each, or `files` in the first, saved as synch.
    // The local folder is root (f.localPath() when empty).
    std::unique_ptr<DownloadDialog> synchedDownload(int folders, int files,
                                                    QString root = QString());

    // Its local folder takes the downloads.
    TransferFixture f;
    std::unique_ptr<ScriptedPrompts> prompts;
    // Working copies and containers, apart from the downloads.
    QTemporaryDir scratch;
};
