#pragma once

#include "StoreWorld.h"
#include "SynchFixture.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QStringList>

// Shared by the themes' files (tst_synchrun_*.cpp): the remote folders of
// init()'s world.
const int downFolder = 1001;
const int subFolder = 1002;
const int upFolder = 1003;

using StoreWorld::doc;
using StoreWorld::folder;

inline QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// The program's command line runs saved synchs against the fake service, with
// its home and data folders in a temporary folder and no display.
class TestSynchRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstRunOfAll();
    void eachFolderFetchedOncePerRun_data();
    void eachFolderFetchedOncePerRun();
    void selectedIds_data();
    void selectedIds();
    void errorsOfOneSynchAreItsOwn();
    void logLinesOnce();
    void changesBetweenRuns_data();
    void changesBetweenRuns();
    void killedDuringDownloadLosesNothing();
    void killedMidLargeFolderLosesNothing();
    void pathsTooLongAreReportedOnce();
    void nothingSentThatCannotBeRecorded();
    void linkedSubfolder_data();
    void linkedSubfolder();
    void backslashNamesSynchOnce();
    void refusedCredentialsEndWithoutDialog();
    void refusedCertificateIsNamed();
    void contentListOnlyAfterChanges();
    void storedTokensSignIn_data();
    void storedTokensSignIn();
    void documentAndFolderOfOneName_data();
    void documentAndFolderOfOneName();
    void renamedDocumentLeavesAFolderAlone();
    void firstOfTwoNamesakeDocuments();
    void overlappingRunsSendOnce_data();
    void overlappingRunsSendOnce();
    void fileRewrittenDuringItsUploadIsSentAgain();
    void unreadableSettingsFile_data();
    void unreadableSettingsFile();
    void failedTransferNamesItsDocument_data();
    void failedTransferNamesItsDocument();
    void downloadLargerThanListed_data();
    void downloadLargerThanListed();
    void unreadableListingFailsTheRun();
    void failedLookupFailsTheRun_data();
    void failedLookupFailsTheRun();
    void localFolderMustBeAbsoluteAndNotRoot_data();
    void localFolderMustBeAbsoluteAndNotRoot();
    void secondSynchOfAFolderIsRefused_data();
    void failedSignInNamesItsCause_data();
    void failedSignInNamesItsCause();
    void failedSignInReachesTheTerminal_data();
    void failedSignInReachesTheTerminal();
    void failedWritesNameTheirReason_data();
    void failedWritesNameTheirReason();
    void uploadRecordThatCannotBeWritten();
    void secondSynchOfAFolderIsRefused();

private:
    // The program with no file of the run growing past bytes: a write beyond
    // fails as on a full disk ("File too large").
    int runWithFileSizeLimit(const QStringList &arguments, qint64 bytes);
    // Spoils the stored sign-in, or what it reaches, as fault says (a row of
    // failedSignInNamesItsCause_data). Returns what can't be reached as the
    // lines name it (the server's address, the proxy's host and port), or an
    // empty text.
    QString spoilSignIn(const QString &fault);
    // A run without a display, as the scheduler starts it, whose proxy
    // settings alone decide: the environment's NO_PROXY is dropped.
    int runWithStoredProxy(const QStringList &arguments, QByteArray *terminal = nullptr);

    // The service for the whole run; each test its own local folder and
    // program home.
    SynchFixture f{QStringLiteral(OVT_PROGRAM)};
};
