// Folders saved as synchs by a download, and folders a saved synch already has.
#include "DownloadDialogTestSupport.h"
#include "ScriptedPrompts.h"
#include "TestDownloadDialog.h"
#include "TestFiles.h"

#include "rest/Rest.h"
#include "synch/SynchRecords.h"
#include "synch/TransferSynchs.h"
#include "transfer/DecryptionKeyDialog.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadThread.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>

#include <memory>

void TestDownloadDialog::savedAsSynchRecordsDecryptedFile()
{
    const QByteArray bytes = container("secret\n");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(9201, bytes));
    QVERIFY(f.setRemoteFile(9202, "readme"));
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Re:ports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf.zlt", f.localPath("Re ports"), 0));
    add(items, documentItem(9202, "README", f.localPath("Re ports"), 0));
    items[1].statusName = "Approved";
    items[1].description = "Plan";
    RestFolder folder;
    folder.id = 9111;
    folder.name = "Re:ports";
    auto dialog = std::make_unique<DownloadDialog>(
            items, 1, 2, f.session(), f.localPath(),
            QMap<int, QMap<int, QString>>{{9101, {{1, "Draft"}, {2, "Approved"}}}},
            QList<RestFolder>{folder});
    dialog->show();
    box(dialog.get(), "synchChkBox")->setChecked(true);
    box(dialog.get(), "listChkBox")->setChecked(true);
    const int before = getSynchs().size();
    QVERIFY(runToEnd(*dialog, [&] {
        if (DecryptionKeyDialog *question = dialog->keyQuestion()) {
            question->findChild<QLineEdit *>("keyInput")->setText(keyText);
            question->findChild<QDialogButtonBox *>("buttonBox")
                    ->button(QDialogButtonBox::Ok)
                    ->click();
        }
    }));
    QCOMPARE(readFile(f.localPath("Re ports/plan.pdf")), QByteArray("secret\n"));
    QVERIFY(!QFileInfo::exists(f.localPath("Re ports/plan.pdf.zlt")));

    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), before + 1);
    QCOMPARE(synchs.last().localPath, f.localPath() + "/Re ports");
    QCOMPARE(synchs.last().folderID, std::optional<int>(9111));
    QVERIFY(synchs.last().isDownload());
    QVERIFY(synchs.last().detailsList);

    QSettings state(f.localPath("Re ports/.property"), QSettings::IniFormat);
    QCOMPARE(state.value("9201/name").toString(), QString("plan.pdf"));
    QCOMPARE(state.value("9201/status").toString(), QString("2"));
    QCOMPARE(state.value("9201/description").toString(), QString("Plan"));
    QCOMPARE(state.value("9201/hash").toString(),
             QString(QCryptographicHash::hash("secret\n", QCryptographicHash::Sha1).toHex()));
    QCOMPARE(state.value("9202/name").toString(), QString("README"));
    QCOMPARE(state.value("9202/status").toString(), QString("1"));
    QVERIFY(QFileInfo::exists(f.localPath("Re ports/9111.xls")));
}

// The folder is downloaded again into the folder a saved synch has: Start
// says so before anything is fetched. Started without the synch, the
// download is done and that synch's state file stays as it was; cancelled,
// nothing is fetched.
void TestDownloadDialog::synchOfASynchedFolderIsRefused_data()
{
    QTest::addColumn<bool>("startWithout");
    QTest::newRow("started without the synch") << true;
    QTest::newRow("cancelled") << false;
}

void TestDownloadDialog::synchOfASynchedFolderIsRefused()
{
    QFETCH(bool, startWithout);
    QVERIFY(f.setRemoteFile(9201, "plan"));
    QVERIFY(QDir().mkpath(f.localPath("Reports")));
    const QByteArray state = "[9201]\nname=plan.pdf\nrevision=4\n";
    QVERIFY(writeFile(f.localPath("Reports/.property"), state));
    addSlaveSynch(f.localPath("Reports"), 9111, false);
    const QList<SynchEntry> saved = getSynchs();
    // Later tests save synchs of the same folder.
    const auto forget = qScopeGuard([&] { deleteSynch(saved.last().id); });
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    RestFolder folder;
    folder.id = 9111;
    folder.name = "Reports";
    auto dialog = dialogFor(items, {folder});
    box(dialog.get(), "synchChkBox")->setChecked(true);
    prompts->answer(startWithout ? Prompts::Yes : Prompts::Cancel);
    if (startWithout) {
        QVERIFY(runToEnd(*dialog));
        QCOMPARE(readFile(f.localPath("Reports/plan.pdf")), QByteArray("plan"));
    } else {
        button(dialog.get(), "okBtn")->click();
        QCoreApplication::processEvents();
        QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Start"));
        QVERIFY(!dialog->downloadThread()->isRunning());
        for (const FakeRequest &request : f.service().requests())
            QVERIFY2(!request.target.startsWith("/api/download"), request.target.constData());
    }
    QCOMPARE(box(dialog.get(), "synchChkBox")->isChecked(), !startWithout);
    QCOMPARE(readFile(f.localPath("Reports/.property")), state);
    QCOMPARE(getSynchs().size(), saved.size());
    // Asked once, and nothing more said at the end.
    QCOMPARE(prompts->texts(),
             QStringList("This transfer can't be saved as synch for:\n\"" + f.localPath("Reports") +
                         "\": This entry synchs a local subfolder of an already existing synch. "
                         "This is not allowed. Check synch " +
                         saved.last().id +
                         ".\n\nStart it without saving it as synch, or cancel and nothing is "
                         "transferred."));
    const ScriptedPrompts::Box &question = prompts->boxes.at(0);
    QCOMPARE(question.icon, Prompts::Icon::Question);
    QCOMPARE(question.title, QString("Save this transfer as synch"));
    QCOMPARE(question.buttons, int(Prompts::Yes | Prompts::Cancel));
    QCOMPARE(question.defaultButton, int(Prompts::Cancel));
    QCOMPARE(question.buttonTexts.value(Prompts::Yes), QString("Start without synch"));
}

// A folder a synch was saved for after Start is refused at the end, and the
// transfer leaves that synch's state files (its folder's and below) as they
// were; the other folder is saved with the state of its file.
void TestDownloadDialog::refusedSynchKeepsItsStateFiles()
{
    QVERIFY(QDir().mkpath(f.localPath("Reports/sub")));
    QVERIFY(QDir().mkpath(f.localPath("Archive")));
    const QByteArray state = "[9201]\nname=plan.pdf\nrevision=4\n";
    QVERIFY(writeFile(f.localPath("Reports/.property"), state));
    for (const char *name : {"Reports/plan.pdf", "Reports/sub/deep.txt", "Archive/old.txt"})
        QVERIFY(writeFile(f.localPath(name), name));
    addSlaveSynch(f.localPath("Reports"), 9111, false);
    const int before = getSynchs().size();
    const auto forget = qScopeGuard([&] {
        while (getSynchs().size() >= before)
            deleteSynch(getSynchs().last().id);
    });
    RestFolder reports;
    reports.id = 9111;
    reports.name = "Reports";
    RestFolder archive;
    archive.id = 9112;
    archive.name = "Archive";
    const QList<TransferSynchs::TransferredFile> files{
            {QFileInfo(f.localPath("Reports/plan.pdf")), 9201, 5, "", 1},
            {QFileInfo(f.localPath("Reports/sub/deep.txt")), 9203, 5, "", 1},
            {QFileInfo(f.localPath("Archive/old.txt")), 9202, 5, "", 1}};

    const QList<TransferSynchs::Refusal> refused = TransferSynchs::saveDownloadSynchs(
            {reports, archive}, f.localPath() + "/", false, files, f.held());

    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().localPath, f.localPath("Reports"));
    QCOMPARE(readFile(f.localPath("Reports/.property")), state);
    QVERIFY(!QFileInfo::exists(f.localPath("Reports/sub/.property")));
    QCOMPARE(getSynchs().size(), before + 1);
    QCOMPARE(getSynchs().last().localPath, f.localPath("Archive"));
    QSettings archiveState(f.localPath("Archive/.property"), QSettings::IniFormat);
    QCOMPARE(archiveState.value("9202/name").toString(), QString("old.txt"));
}

// Of two folders, the one a saved synch has is named at Start; started
// without its synch, the other folder is still saved as a synch, with the
// state of its file, and the named one's state file stays as it was.
void TestDownloadDialog::startWithoutSynchKeepsTheOthers()
{
    QVERIFY(f.setRemoteFile(9201, "plan"));
    QVERIFY(f.setRemoteFile(9202, "old"));
    QVERIFY(QDir().mkpath(f.localPath("Reports")));
    const QByteArray state = "[9201]\nname=plan.pdf\nrevision=4\n";
    QVERIFY(writeFile(f.localPath("Reports/.property"), state));
    addSlaveSynch(f.localPath("Reports"), 9111, false);
    const int before = getSynchs().size();
    const auto forget = qScopeGuard([&] {
        while (getSynchs().size() >= before)
            deleteSynch(getSynchs().last().id);
    });
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.pdf", f.localPath("Reports"), 0));
    add(items, folderItem(9112, "Archive", f.localPath()));
    add(items, documentItem(9202, "old.txt", f.localPath("Archive"), 2, 9112));
    RestFolder reports;
    reports.id = 9111;
    reports.name = "Reports";
    RestFolder archive;
    archive.id = 9112;
    archive.name = "Archive";
    auto dialog = dialogFor(items, {reports, archive});
    box(dialog.get(), "synchChkBox")->setChecked(true);
    prompts->answer(Prompts::Yes);
    QVERIFY(runToEnd(*dialog));
    QCOMPARE(readFile(f.localPath("Reports/plan.pdf")), QByteArray("plan"));
    QCOMPARE(readFile(f.localPath("Archive/old.txt")), QByteArray("old"));

    QVERIFY(box(dialog.get(), "synchChkBox")->isChecked());
    QCOMPARE(readFile(f.localPath("Reports/.property")), state);
    const QList<SynchEntry> synchs = getSynchs();
    QCOMPARE(synchs.size(), before + 1);
    QCOMPARE(synchs.last().localPath, f.localPath("Archive"));
    QCOMPARE(synchs.last().folderID, std::optional<int>(9112));
    QSettings archiveState(f.localPath("Archive/.property"), QSettings::IniFormat);
    QCOMPARE(archiveState.value("9202/name").toString(), QString("old.txt"));
    // Asked once, naming the one folder; nothing more said at the end.
    QCOMPARE(prompts->texts().size(), 1);
    QVERIFY2(prompts->texts().at(0).contains("\"" + f.localPath("Reports") + "\": "),
             qPrintable(prompts->texts().at(0)));
    QVERIFY2(!prompts->texts().at(0).contains("Archive"), qPrintable(prompts->texts().at(0)));
}
