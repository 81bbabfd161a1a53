// A synch saved after the upload, its destination's subfolders, and dropped
// folders that would overlap a saved synch.
#include "TestFiles.h"
#include "TestUploadDialog.h"
#include "TransferEntries.h"
#include "UploadDialogTestSupport.h"
#include "Waits.h"

#include "base/Globals.h"
#include "base/Prompts.h"
#include "rest/Rest.h"
#include "rest/RestProject.h"
#include "synch/SynchRecords.h"
#include "synch/SynchRemote.h"
#include "synch/TransferSynchs.h"
#include "transfer/UploadThread.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The state records the bytes that went up, hashed as they were sent: an
// edit made after the upload is a change for the next run.
void TestUploadDialog::synchSavedAfterUpload()
{
    QVERIFY(QDir().mkpath(path("plans")));
    QVERIFY(writeFile(path("plans/p.txt"), "sent\n"));
    // First the processor's listing, then the synch's, where the service
    // spells the new folder differently.
    f.service().scriptAnswer("api/rest/Folder", 200, R"({"Result":"OK","Items":[]})", 1,
                             "p=300&parent=310&nritems=true");
    f.service().scriptAnswer("api/rest/Folder", 200,
                             R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":90001,
                          "Name":"PLANS","ParentID":310,"ProjectID":300}]})",
                             1, "p=0&parent=310&nritems=true");
    UploadList items{
            TransferEntries::dropped(path("plans"), RestDocumentStatus()).withChildren({1}),
            TransferEntries::dropped(path("plans/p.txt"), statuses.first(), 0)};
    auto dialog = openDialog(items, 1, 1, {QFileInfo(path("plans"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "synch")->setChecked(true);
    // On the worker, right after the file went up.
    auto *worker = dialog->findChild<UploadThread *>();
    QVERIFY(worker);
    connect(
            worker, &UploadThread::itemStatusChanged, worker,
            [&](int index, const ModelItemStatus &status) {
                if (index == 1 && status.status == Utils::MODELSTATUS::SUCCESS)
                    writeFile(path("plans/p.txt"), "edited\n");
            },
            Qt::DirectConnection);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QVERIFY2(prompts.boxes.isEmpty(), qPrintable(prompts.boxes.join("; ")));
    // The synch finds the folder whatever the case.
    const int folderId = dialog->items().at(0).remoteFolderId;
    QCOMPARE(folderId, 90001);
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), 1);
    QCOMPARE(synchs.first().folderID, std::optional<int>(folderId));
    // The synch lists the destination's subfolders without the project.
    int listings = 0;
    for (const FakeRequest &request : f.service().requests())
        listings += request.target == "/api/rest/Folder?p=0&parent=310&nritems=true";
    QCOMPARE(listings, 1);
    // The state file of the folder names the uploaded file.
    QVERIFY(QFile::exists(path("plans/.property")));
    QSettings state(path("plans/.property"), QSettings::IniFormat);
    QCOMPARE(state.value("p.txt/hash").toString(),
             QString(QCryptographicHash::hash("sent\n", QCryptographicHash::Sha1).toHex()));
}

// The folders the dropped ones became: a folder's subfolders are asked
// without the project, a project's by the project and parent 0.
void TestUploadDialog::synchListsTheDestinationsSubfolders_data()
{
    QTest::addColumn<bool>("project");
    QTest::addColumn<QString>("query");
    QTest::newRow("folder") << false << "p=0&parent=310&nritems=true";
    QTest::newRow("project") << true << "p=300&parent=0&nritems=true";
}

void TestUploadDialog::synchListsTheDestinationsSubfolders()
{
    QFETCH(bool, project);
    QFETCH(QString, query);
    script("api/rest/Folder", query,
           R"([{"ObjectType":"FOLDER","ID":90001,"Name":"PLANS","ParentID":310,"ProjectID":300}])");
    RestProject root;
    root.objectType = QStringLiteral("Project");
    root.id = 300;
    f.service().clearRequests();

    const std::optional<QList<RestFolder>> folders = TransferSynchs::uploadDestinationFolders(
            project ? static_cast<const RestObject &>(root) : destination, f.held());

    QVERIFY(folders);
    QCOMPARE(folders->size(), 1);
    QCOMPARE(folders->first().id, 90001);
    QCOMPARE(f.service().requests().size(), 1);
    QCOMPARE(f.service().requests().first().target, "/api/rest/Folder?" + query.toLatin1());
    QVERIFY(prompts.boxes.isEmpty());
}

void TestUploadDialog::synchOnAnUnreadableListingSaysWhy()
{
    QVERIFY(QDir().mkpath(path("plans")));
    f.service().scriptAnswer("api/rest/Folder", 200, R"({"Result":"OK","Items":[]})", 1,
                             "p=300&parent=310&nritems=true");
    f.service().scriptBytes("api/rest/Folder", 200, R"({"Result":"OK","Items":"none"})", 1,
                            "p=0&parent=310&nritems=true");
    UploadList items{TransferEntries::dropped(path("plans"), RestDocumentStatus())};
    auto dialog = openDialog(items, 1, 0, {QFileInfo(path("plans"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "synch")->setChecked(true);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QCOMPARE(prompts.boxes,
             QStringList("Error: An error occured while saving transfer as synch. Error message: "
                         "The server's answer could not be read: its \"Items\" is not a "
                         "list"));
    QVERIFY(getSynchs().isEmpty());
}

// The state of the folder can't be saved when the upload ends (another
// program holds its lock past the stall limit): the box names the folder
// and why, and no synch is saved that would send everything again.
void TestUploadDialog::unrecordedStateLeavesNoSynch()
{
    QVERIFY(QDir().mkpath(path("locked")));
    QVERIFY(writeFile(path("locked/p.txt"), "plan"));
    f.service().scriptAnswer("api/rest/Folder", 200, R"({"Result":"OK","Items":[]})", 1,
                             "p=300&parent=310&nritems=true");
    f.service().scriptAnswer("api/rest/Folder", 200,
                             R"({"Result":"OK","Items":[{"ObjectType":"FOLDER","ID":90001,
                          "Name":"locked","ParentID":310,"ProjectID":300}]})",
                             1, "p=0&parent=310&nritems=true");
    const QString stallKey = Globals::loginGroup + '/' + Globals::keyStallSeconds;
    QSettings(Globals::settingsFilePath(), QSettings::IniFormat).setValue(stallKey, 1);
    const int lockFd = ::open(QFile::encodeName(path("locked/.property.lock")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const auto undo = qScopeGuard([&] {
        if (lockFd >= 0)
            ::close(lockFd);
        QSettings(Globals::settingsFilePath(), QSettings::IniFormat).remove(stallKey);
    });
    QVERIFY(lockFd >= 0);
    QCOMPARE(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
    UploadList items{
            TransferEntries::dropped(path("locked"), RestDocumentStatus()).withChildren({1}),
            TransferEntries::dropped(path("locked/p.txt"), statuses.first(), 0)};
    auto dialog = openDialog(items, 1, 1, {QFileInfo(path("locked"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "synch")->setChecked(true);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.boxes.size(), 1, hangMs);

    const QString folder = QFileInfo(path("locked")).canonicalFilePath();
    QCOMPARE(prompts.boxes.first(),
             "Warning: The transfer was done, but not saved as synch for:\n\"" + folder +
                     "\": the synch state of \"" + folder +
                     "\" could not be recorded: its lock \"" + folder +
                     "/.property.lock\" was held by another program for 1 seconds");
    QVERIFY(getSynchs().isEmpty());
    QVERIFY(!QFile::exists(path("locked/.property")));
}

// A dropped folder the upload will make is checked as the destination's
// subfolder of its name: a saved synch of another subfolder is no overlap,
// one of that name is.
void TestUploadDialog::newFolderBesideASynchedOne_data()
{
    QTest::addColumn<QString>("synched"); // the saved synch's remote folder, in the destination
    QTest::addColumn<bool>("refused");
    QTest::newRow("another subfolder") << "Other" << false;
    QTest::newRow("the subfolder of its name") << "kept" << true;
}

void TestUploadDialog::newFolderBesideASynchedOne()
{
    QFETCH(QString, synched);
    QFETCH(bool, refused);
    QVERIFY(QDir().mkpath(path("kept")));
    QVERIFY(QDir().mkpath(path("elsewhere")));
    addMasterSynch(QFileInfo(path("elsewhere")).canonicalFilePath(), 311, "1", QString());
    script("api/rest/Project", "r=300", R"([{"ObjectType":"Project","ID":300,"Name":"Tower"}])");
    script("api/rest/Folder", "r=310",
           R"([{"ObjectType":"FOLDER","ID":310,"Name":"Plans","Path":"Plans","ParentID":0,
                "ProjectID":300}])");
    script("api/rest/Folder", "r=311",
           QStringLiteral(R"([{"ObjectType":"FOLDER","ID":311,"Name":"%1","Path":"Plans/%1",
                              "ParentID":310,"ProjectID":300}])")
                   .arg(synched));

    SynchRemote remote(f.held());
    const QList<TransferSynchs::Refusal> refusals = TransferSynchs::uploadSynchRefusals(
            {TransferSynchs::UploadedFolder{QFileInfo(path("kept")), std::nullopt}}, destination,
            remote);

    QCOMPARE(refusals.size(), refused ? 1 : 0);
    if (refused)
        QCOMPARE(refusals.first().reason,
                 QString("This entry synchs a Orvani Vantu subfolder of an already existing "
                         "synch. This is not allowed. Check synch 1."));
}

// A dropped folder whose synch would overlap a saved one is named when Start
// is pressed, before anything is sent: by its local folder (the same folder
// again) or by the remote folder the upload fills (inside the saved synch's,
// or the saved synch's own, found whatever its letter case).
// Started without the synch, the upload runs and that synch's state file
// stays as it was; cancelled, nothing is sent.
void TestUploadDialog::synchOverlapAskedAtStart_data()
{
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<bool>("startWithout");
    QTest::newRow("same local folder, started without the synch") << "local" << true;
    QTest::newRow("same local folder, cancelled") << "local" << false;
    QTest::newRow("inside the synch's remote folder, started without the synch")
            << "remote" << true;
    QTest::newRow("the synch's remote folder, there already, started without the synch")
            << "existing remote" << true;
}

void TestUploadDialog::synchOverlapAskedAtStart()
{
    QFETCH(QString, overlap);
    QFETCH(bool, startWithout);
    QVERIFY(QDir().mkpath(path("kept")));
    QVERIFY(QDir().mkpath(path("elsewhere")));
    QVERIFY(writeFile(path("kept/k.txt"), "k"));
    const QByteArray state = "[k.txt]\ndocument=7\nrevision=8\n";
    QVERIFY(writeFile(path("kept/.property"), state));
    const QString kept = QFileInfo(path("kept")).canonicalFilePath();
    const QString elsewhere = QFileInfo(path("elsewhere")).canonicalFilePath();
    const QString access = R"("Access":{"ADD":true,"ADD_SUBFOLDER":true})";
    script("api/rest/Project", "r=300", R"([{"ObjectType":"Project","ID":300,"Name":"Tower"}])");
    if (overlap == "local") {
        addMasterSynch(kept, 7001, "1", QString());
    } else if (overlap == "remote") {
        // The destination is the saved synch's remote folder.
        addMasterSynch(elsewhere, 310, "1", QString());
        script("api/rest/Folder", "r=310",
               R"([{"ObjectType":"FOLDER","ID":310,"Name":"Plans","Path":"Plans",
                    "ParentID":0,"ProjectID":300,)" +
                       access + "}]");
    } else {
        // The folder the upload fills is there, spelt otherwise, and synched.
        addMasterSynch(elsewhere, 333, "1", QString());
        const QString kept333 = R"({"ObjectType":"FOLDER","ID":333,"Name":"KEPT",
                "Path":"Plans/KEPT","Type":"documents","ParentID":310,"ProjectID":300,)" +
                access + "}";
        script("api/rest/Folder", "r=333", "[" + kept333 + "]");
        script("api/rest/Folder", "p=300&parent=310&nritems=true", "[" + kept333 + "]");
        script("api/rest/Document", "f=333", "[]");
    }
    if (overlap != "existing remote")
        script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    UploadList items{TransferEntries::dropped(path("kept"), RestDocumentStatus()).withChildren({1}),
                     TransferEntries::dropped(path("kept/k.txt"), statuses.first(), 0)};
    auto dialog = openDialog(items, 1, 1, {QFileInfo(path("kept"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *synch = child<QCheckBox>(*dialog, "synch");
    synch->setChecked(true);
    prompts.answers << (startWithout ? Prompts::Yes : Prompts::Cancel);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    if (startWithout) {
        QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
        QVERIFY2(dialog->items().at(1).status.status == int(Utils::MODELSTATUS::SUCCESS),
                 qPrintable(dialog->items().at(1).status.message));
    } else {
        QCOMPARE(ok->text(), QStringLiteral("Start"));
        for (const FakeRequest &request : f.service().requests())
            QVERIFY2(request.method != "POST", request.target.constData());
    }
    QCOMPARE(synch->isChecked(), !startWithout);
    QCOMPARE(readFile(path("kept/.property")), state);
    QCOMPARE(getSynchs().size(), 1);
    // Asked once, and nothing more said at the end.
    const QString reason = overlap == "local"
            ? QStringLiteral("This entry synchs a local subfolder of an already existing synch. "
                             "This is not allowed. Check synch 1.")
            : QStringLiteral("This entry synchs a Orvani Vantu subfolder of an already existing "
                             "synch. This is not allowed. Check synch 1.");
    QCOMPARE(prompts.boxes,
             QStringList("Save this transfer as synch: This transfer can't be saved as synch "
                         "for:\n\"" +
                         kept + "\": " + reason +
                         "\n\nStart it without saving it as synch, or cancel and nothing is "
                         "transferred."));
    QCOMPARE(prompts.icons, QList<Prompts::Icon>{Prompts::Icon::Question});
}

// Of two dropped folders, the one that would overlap a saved synch (by its
// local folder, or by the remote folder it fills) is named at Start; started
// without its synch, the other folder is still saved as a synch, with the
// state of its file, and the named one's state file stays as it was.
void TestUploadDialog::startWithoutSynchKeepsTheOthers_data()
{
    QTest::addColumn<QString>("overlap");
    QTest::newRow("its local folder") << "local";
    QTest::newRow("its remote folder") << "existing remote";
}

void TestUploadDialog::startWithoutSynchKeepsTheOthers()
{
    QFETCH(QString, overlap);
    for (const char *name : {"kept/k.txt", "fresh/n.txt"})
        QVERIFY(writeFileAndFolders(path(name), name));
    QVERIFY(QDir().mkpath(path("elsewhere")));
    const QByteArray state = "[k.txt]\ndocument=7\nrevision=8\n";
    QVERIFY(writeFile(path("kept/.property"), state));
    const QString kept = QFileInfo(path("kept")).canonicalFilePath();
    const QString fresh = QFileInfo(path("fresh")).canonicalFilePath();
    const QString access = R"("Access":{"ADD":true,"ADD_SUBFOLDER":true})";
    // The folder the upload fills, there already and synched elsewhere.
    const QString kept333 = R"({"ObjectType":"FOLDER","ID":333,"Name":"kept","Path":"Plans/kept",
            "Type":"documents","ParentID":310,"ProjectID":300,)" +
            access + "}";
    const QString fresh90002 =
            R"({"ObjectType":"FOLDER","ID":90002,"Name":"fresh","ParentID":310,"ProjectID":300})";
    script("api/rest/Project", "r=300", R"([{"ObjectType":"Project","ID":300,"Name":"Tower"}])");
    if (overlap == "local") {
        addMasterSynch(kept, 7001, "1", QString());
        script("api/rest/Folder", "p=300&parent=310&nritems=true", "[]");
    } else {
        addMasterSynch(QFileInfo(path("elsewhere")).canonicalFilePath(), 333, "1", QString());
        script("api/rest/Folder", "r=333", "[" + kept333 + "]");
        script("api/rest/Folder", "p=300&parent=310&nritems=true", "[" + kept333 + "]");
        script("api/rest/Document", "f=333", "[]");
    }
    // The folders the upload filled, as the synchs' listing finds them.
    script("api/rest/Folder", "p=0&parent=310&nritems=true",
           "[" + kept333 + "," + fresh90002 + "]");
    UploadList items{
            TransferEntries::dropped(path("kept"), RestDocumentStatus()).withChildren({1}),
            TransferEntries::dropped(path("kept/k.txt"), statuses.first(), 0),
            TransferEntries::dropped(path("fresh"), RestDocumentStatus()).withChildren({3}),
            TransferEntries::dropped(path("fresh/n.txt"), statuses.first(), 2)};
    auto dialog = openDialog(items, 2, 2, {QFileInfo(path("kept")), QFileInfo(path("fresh"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    auto *synch = child<QCheckBox>(*dialog, "synch");
    synch->setChecked(true);
    prompts.answers << Prompts::Yes;
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    for (int row : {1, 3})
        QVERIFY2(dialog->items().at(row).status.status == int(Utils::MODELSTATUS::SUCCESS),
                 qPrintable(dialog->items().at(row).status.message));

    QVERIFY(synch->isChecked());
    QCOMPARE(readFile(path("kept/.property")), state);
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), 2);
    QCOMPARE(synchs.last().localPath, fresh);
    QCOMPARE(synchs.last().folderID, std::optional<int>(90002));
    QSettings freshState(path("fresh/.property"), QSettings::IniFormat);
    QVERIFY(freshState.childGroups().contains(QStringLiteral("n.txt")));
    // Asked once, naming the one folder; nothing more said at the end.
    QCOMPARE(prompts.boxes.size(), 1);
    QVERIFY2(prompts.boxes.first().contains("\"" + kept + "\": "),
             qPrintable(prompts.boxes.first()));
    QVERIFY2(!prompts.boxes.first().contains(fresh), qPrintable(prompts.boxes.first()));
}

// A folder a synch was saved for after Start is refused at the end, and the
// transfer leaves that synch's state files (its folder's and below) as they
// were; the other folder is saved with the state of its file.
void TestUploadDialog::refusedSynchKeepsItsStateFiles()
{
    QVERIFY(QDir().mkpath(path("owned/sub")));
    QVERIFY(QDir().mkpath(path("fresh")));
    const QByteArray state = "[o.txt]\ndocument=7\nrevision=8\n";
    QVERIFY(writeFile(path("owned/.property"), state));
    for (const char *name : {"owned/o.txt", "owned/sub/s.txt", "fresh/n.txt"})
        QVERIFY(writeFile(path(name), name));
    const QString owned = QFileInfo(path("owned")).canonicalFilePath();
    const QString fresh = QFileInfo(path("fresh")).canonicalFilePath();
    addMasterSynch(owned, 7001, "1", QString());
    const QList<TransferSynchs::TransferredFile> files{
            {QFileInfo(path("owned/o.txt")), 501, 601, "", 1, {}},
            {QFileInfo(path("owned/sub/s.txt")), 502, 602, "", 1, {}},
            {QFileInfo(path("fresh/n.txt")), 503, 603, "", 1, {}}};

    const QList<TransferSynchs::Refusal> refused = TransferSynchs::saveUploadSynchs(
            {{QFileInfo(path("owned")), std::nullopt}, {QFileInfo(path("fresh")), std::nullopt}},
            files, "1", QString(), f.held());

    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().localPath, owned);
    QCOMPARE(readFile(path("owned/.property")), state);
    QVERIFY(!QFileInfo::exists(path("owned/sub/.property")));
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), 2);
    QCOMPARE(synchs.last().localPath, fresh);
    QSettings freshState(path("fresh/.property"), QSettings::IniFormat);
    QVERIFY(freshState.childGroups().contains(QStringLiteral("n.txt")));
}

// A dropped folder the service has already: the check at Start locates it
// and the destination, the end's check takes them from it.
void TestUploadDialog::synchLocatesTheDroppedFolderOnce()
{
    QVERIFY(QDir().mkpath(path("kept")));
    QVERIFY(writeFile(path("kept/k.txt"), "k"));
    const QString access = R"("Access":{"ADD":true,"ADD_SUBFOLDER":true})";
    const QString kept = R"({"ObjectType":"FOLDER","ID":333,"Name":"KEPT","Path":"Plans/KEPT",
            "Type":"documents","ParentID":310,"ProjectID":300,)" +
            access + "}";
    script("api/rest/Project", "r=300", R"([{"ObjectType":"Project","ID":300,"Name":"Tower"}])");
    script("api/rest/Folder", "r=310",
           R"([{"ObjectType":"FOLDER","ID":310,"Name":"Plans","Path":"Plans","ParentID":0,
                "ProjectID":300,)" +
                   access + "}]");
    script("api/rest/Folder", "r=333", "[" + kept + "]");
    script("api/rest/Folder", "p=300&parent=310&nritems=true", "[" + kept + "]");
    script("api/rest/Folder", "p=0&parent=310&nritems=true", "[" + kept + "]");
    script("api/rest/Document", "f=333", "[]");
    UploadList items{TransferEntries::dropped(path("kept"), RestDocumentStatus()).withChildren({1}),
                     TransferEntries::dropped(path("kept/k.txt"), statuses.first(), 0)};
    auto dialog = openDialog(items, 1, 1, {QFileInfo(path("kept"))});
    QTRY_VERIFY_WITH_TIMEOUT(dialog->table(), hangMs);
    child<QCheckBox>(*dialog, "synch")->setChecked(true);
    auto *ok = child<QPushButton>(*dialog, "okButton");
    ok->click();
    QTRY_COMPARE_WITH_TIMEOUT(ok->text(), QStringLiteral("Close"), hangMs);
    QVERIFY2(prompts.boxes.isEmpty(), qPrintable(prompts.boxes.join("; ")));
    QCOMPARE(getSynchs().size(), 1);
    QCOMPARE(getSynchs().first().folderID, std::optional<int>(333));
    QMap<QByteArray, int> asked;
    for (const FakeRequest &request : f.service().requests())
        ++asked[request.target];
    QCOMPARE(asked.value("/api/rest/Folder?r=333"), 1);
    QCOMPARE(asked.value("/api/rest/Folder?r=310"), 1);
    QCOMPARE(asked.value("/api/rest/Project?r=300"), 1);
}
