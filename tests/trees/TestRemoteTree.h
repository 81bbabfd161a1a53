/*
 * Declares one test class whose slots are spread over several source files, together with the
 * helpers and fixture state those files share. Each test runs between init, which starts a fresh
 * fixture, and cleanup. Inside a test, build creates the model, its sort proxy and the view over
 * the fake service, and find and expandPlans then move through the rows. The model receives the
 * addresses of localPath and remotePath, so those members must outlive it.
 */
#pragma once

#include "TransferFixture.h"

#include "browse/KerrelTreeModel.h"
#include "browse/KerrelTreeProxyModel.h"
#include "browse/KerrelTreeView.h"

#include <QByteArray>
#include <QModelIndex>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

#include <memory>

// The remote tree's tests, one executable: main, the set-up and the tree's
// listings are in tst_remotetree.cpp, the tests of each other theme in
// tst_remotetree_THEME.cpp. The slots stand in the order they run.
class TestRemoteTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void projectList_data();
    void projectList();
    void failedProjectListLeavesAnEmptyTree();
    void projectFoldersSkipSeparators();
    void folderListsSubfoldersThenDocuments();
    void uploadDateInLocalTime_data();
    void uploadDateInLocalTime();
    void failedSubfolderRequestStillListsDocuments();
    void failedExpansionClosesTheNode_data();
    void failedExpansionClosesTheNode();
    void unreadableFolderListClosesTheNode();
    void doubleExpansionGivesOneSetOfRows();
    void remotePaths();
    void dragPayload();
    void viewExpansionFetchesOnce();
    void openDownloadsThenOpensAndTurnsOrangeOnChange();
    void openOfTheLongestNames_data();
    void openOfTheLongestNames();
    void twoQuickOpensGetTheirOwnContent();
    void failedOpenIsReportedAndLeavesNoCopy();
    void openOnAnEndedSessionShowsNoBox();
    void stoppedOpensReportNothing();
    void oddNameStaysInsideItsFolder();
    void noDownloadAccess();
    void openWithoutApplicationSaysWhereTheFileIs();
    void menusPerWorkingCopyState_data();
    void menusPerWorkingCopyState();
    void openAndLockOnChangedCopy_data();
    void openAndLockOnChangedCopy();
    void discardLocalChanges_data();
    void discardLocalChanges();
    void answerLargerThanListed_data();
    void answerLargerThanListed();
    void removeLocalFile_data();
    void removeLocalFile();
    void revisionUploadBuildsOneItem();
    void revisionUploadWithoutStatuses();
    void revisionUploadOnUnreadableStatuses();
    void revisionUploadNamesTheDocument_data();
    void revisionUploadNamesTheDocument();
    void vanishedCopyIsLeftAlone_data();
    void vanishedCopyIsLeftAlone();
    void openStopsWhereTheCopysFolderCannotBeMade();
    void modelTester();
    void sortOrder_data();
    void sortOrder();
    void sortReadsChangedStates();
    void reexpansionSortsTheNewValues();
    void indexOfAnotherModelGivesNoValue();
    void headerStateKeptByKey_data();
    void headerStateKeptByKey();

private:
    QModelIndex expandSortWorld();
    QStringList proxyNames(const QModelIndex &sourceParent);
    // A null answer stands for the default project list, with one premium project named Tower.
    // Passing an answer lets a test check the listing itself.
    void build(const QByteArray &projectAnswer = QByteArray());
    // Looks only at column 0 of the direct children of parent in the source model, and returns an
    // invalid index when no name matches.
    QModelIndex find(const QString &name, const QModelIndex &parent = QModelIndex());
    QModelIndex expandPlans();
    // Gives the working copy's path in project 801, or an empty string when its folder cannot be
    // made.
    QString copyPath(int folderId, const QString &name);
    void writeCopy(int folderId, const QString &name, const QByteArray &bytes);
    // Counts the recorded requests whose target starts with the given text. A prefix therefore
    // also counts targets that carry more query parameters.
    int countRequests(const QByteArray &target);

    // Its local folder holds the working copies.
    std::unique_ptr<TransferFixture> f;
    // These are declared in the order build creates them. cleanup resets them in reverse, view
    // first, so nothing is left pointing at a deleted model.
    QScopedPointer<KerrelTreeModel> model;
    QScopedPointer<KerrelTreeProxyModel> proxy;
    QScopedPointer<KerrelTreeView> view;
    QString localPath;
    QString remotePath;
};
