/*
 * Declares the upload dialog's test class for QtTest, whose init gives each slot a fresh session,
 * an emptied fake service, cleared prompt records and no settings file. The private helpers script
 * folder listings, write files to drop, open a shown dialog from a drop request on the fixed
 * destination, find named children and store a header state. The fixture, destination and
 * recording prompts are members shared by every slot; initTestCase fills the destination and
 * installs the prompts once, for all slots.
 */
#pragma once

#include "TransferFixture.h"
#include "UploadDialogTestSupport.h"

#include "rest/Rest.h"
#include "rest/RestFolder.h"
#include "transfer/UploadDialog.h"
#include "transfer/UploadItem.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// The upload dialog's tests, one executable: main, the set-up, the list page
// and the whole upload are in tst_uploaddialog.cpp, the tests of each other
// theme in tst_uploaddialog_THEME.cpp. The slots stand in the order they run.
class TestUploadDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before each test function.
    void init();
    void editorsOnlyForShortLists_data();
    void editorsOnlyForShortLists();
    void escapeWhilePreparing();
    void failedPreparationSaysWhy_data();
    void failedPreparationSaysWhy();
    void headerQuestion_data();
    void headerQuestion();
    void uploadRunsAndCountsFailures();
    void escapeWhileRunning();
    void cancelMidUploadReadsAsCanceled_data();
    void cancelMidUploadReadsAsCanceled();
    void stalledUploadSaysWhy();
    void synchExcludesEncryptionAndDwgOnly();
    void optionStates_data();
    void optionStates();
    void storedValuesShownWhole();
    void encryptionWithoutKeyRefused();
    void synchSavedAfterUpload();
    void synchOnAnUnreadableListingSaysWhy();
    void unrecordedStateLeavesNoSynch();
    void newFolderBesideASynchedOne_data();
    void newFolderBesideASynchedOne();
    void synchOverlapAskedAtStart_data();
    void synchOverlapAskedAtStart();
    void refusedSynchKeepsItsStateFiles();
    void startWithoutSynchKeepsTheOthers_data();
    void startWithoutSynchKeepsTheOthers();
    void synchListsTheDestinationsSubfolders_data();
    void synchListsTheDestinationsSubfolders();
    void synchLocatesTheDroppedFolderOnce();
    void includeDocumentsSwitch();
    void dwgOnlySelection();
    void defaultsRewritePreviousDefaults();
    void headerStateRoundTrip();
    void malformedHeaderState_data();
    void malformedHeaderState();

private:
    // Wraps items, which must be JSON text, as the Items of an OK result answering GET requests on
    // path with exactly that query.
    void script(const QString &path, const QString &query, const QString &items);
    // Writes count small files named with two-digit numbers into the fixture's local folder, one
    // dropped entry each with the first status; any file that cannot be opened makes the whole
    // list empty.
    UploadList filesEntries(int count);
    // The returned dialog is already shown, and its destination text is always Tower/Plans.
    std::unique_ptr<UploadDialog> openDialog(const UploadList &items, int folders, int files,
                                             const QList<QFileInfo> &dropped = {});
    QString path(const QString &name) const { return f.localPath(name); }
    // Null when no child of type T has that object name.
    template<typename T>
    T *child(UploadDialog &dialog, const QString &name)
    {
        return dialog.findChild<T *>(name);
    }
    void writeHeaderState(const QByteArray &value);

    // Its local folder holds the dropped files.
    TransferFixture f;
    // Folder 310 of project 300 with add and add-subfolder rights, set once in initTestCase.
    RestFolder destination;
    // The Prompts handler for the whole run; init clears what it recorded.
    RecordingPrompts prompts;
};
