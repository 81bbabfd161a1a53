// Folders saved as synchs by a download, and folders a saved synch already has.
#include "DownloadDialogTestSupport.h"
#include "FileOpens.h"
#include "ScriptedPrompts.h"
#include "StoreWorld.h"
#include "TestDownloadDialog.h"
#include "TestFiles.h"
#include "Waits.h"

#include "base/Globals.h"
#include "rest/Rest.h"
#include "rest/RestFolderAccess.h"
#include "synch/SynchRecords.h"
#include "synch/TransferSynchs.h"
#include "transfer/DecryptionKeyDialog.h"
#include "transfer/DownloadDialog.h"
#include "transfer/DownloadThread.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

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
            items, 1, 2, std::make_shared<TransferRemote>(f.session()), f.localPath(),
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

// The state records the bytes the download wrote, not the file read again:
// an edit made after the file came down and before the recording is a change
// for the next run, never the synched state.
void TestDownloadDialog::savedAsSynchRecordsTheWrittenBytes()
{
    QVERIFY(f.setRemoteFile(9201, "written\n"));
    QList<DownloadItem> items;
    add(items, folderItem(9111, "Reports", f.localPath()));
    add(items, documentItem(9201, "plan.txt", f.localPath("Reports"), 0));
    RestFolder folder;
    folder.id = 9111;
    folder.name = "Reports";
    auto dialog = dialogFor(items, {folder});
    box(dialog.get(), "synchChkBox")->setChecked(true);
    const QString target = f.localPath("Reports/plan.txt");
    // On the worker, right after the file took its place.
    connect(
            dialog->downloadThread(), &DownloadThread::itemStatusChanged, dialog.get(),
            [&](int index, const ModelItemStatus &status) {
                if (index == 1 && status.status == Utils::MODELSTATUS::SUCCESS)
                    writeFile(target, "edited\n");
            },
            Qt::DirectConnection);
    const int before = getSynchs().size();
    const auto forget = qScopeGuard([&] {
        while (getSynchs().size() > before)
            deleteSynch(getSynchs().last().id);
    });
    QVERIFY(runToEnd(*dialog));
    QCOMPARE(readFile(target), QByteArray("edited\n"));
    QCOMPARE(getSynchs().size(), before + 1);
    QSettings state(f.localPath("Reports/.property"), QSettings::IniFormat);
    QCOMPARE(state.value("9201/name").toString(), QString("plan.txt"));
    QCOMPARE(state.value("9201/hash").toString(),
             QString(QCryptographicHash::hash("written\n", QCryptographicHash::Sha1).toHex()));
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
            {QFileInfo(f.localPath("Reports/plan.pdf")), 9201, 5, "", 1, {}},
            {QFileInfo(f.localPath("Reports/sub/deep.txt")), 9203, 5, "", 1, {}},
            {QFileInfo(f.localPath("Archive/old.txt")), 9202, 5, "", 1, {}}};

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

namespace {

// Renames into place of ".property" in one folder, seen by the kernel:
// each is one save of its state file.
class StateSaves
{
public:
    explicit StateSaves(const QString &folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            // Both halves of each rename: like events in a row would be
            // merged into one.
            watch = ::inotify_add_watch(fd, QFile::encodeName(folder).constData(),
                                        IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~StateSaves()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool watching() const { return watch >= 0; }
    int count()
    {
        alignas(inotify_event) char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return saves;
            for (char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                    QByteArray(event->name) == ".property")
                    ++saves;
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int fd = -1;
    int watch = -1;
    int saves = 0;
};

// The saved synchs a test adds, gone at its end.
struct SynchsAdded
{
    int before = getSynchs().size();
    ~SynchsAdded()
    {
        while (getSynchs().size() > before)
            deleteSynch(getSynchs().last().id);
    }
};

// Saved synchs of local folders "Saved/S1" ... and remote ones 9301
// ("/Saved/S1") on, beside remote folders 9121 ("/F1") on for the drops
// (other tests leave synchs of 9111 on).
bool storeSavedSynchs(TransferFixture &f, int count)
{
    QJsonArray folders;
    for (int i = 1; i <= 3; ++i)
        folders << StoreWorld::folder(9120 + i, "F" + QString::number(i), 0,
                                      "/F" + QString::number(i));
    folders << StoreWorld::folder(9300, "Saved", 0, "/Saved");
    for (int i = 1; i <= count; ++i) {
        const QString name = "S" + QString::number(i);
        folders << StoreWorld::folder(9300 + i, name, 9300, "/Saved/" + name);
    }
    QJsonArray documents;
    for (int i = 1; i <= 3; ++i)
        documents << StoreWorld::doc(9200 + i, 9120 + i, "doc" + QString::number(9200 + i) + ".txt",
                                     "content " + QString::number(9200 + i));
    if (!f.service().store(StoreWorld::world(folders, documents)))
        return false;
    for (int i = 1; i <= count; ++i) {
        const QString local = f.localPath("Saved/S" + QString::number(i));
        if (!QDir().mkpath(local))
            return false;
        addSlaveSynch(local, 9300 + i, false);
    }
    return true;
}

QString textOf(const QStringList &texts)
{
    return texts.join(QStringLiteral("\n----\n"));
}

} // namespace

std::unique_ptr<DownloadDialog> TestDownloadDialog::synchedDownload(int folders, int files,
                                                                    QString root)
{
    if (root.isEmpty())
        root = f.localPath();
    QList<DownloadItem> items;
    QList<RestFolder> dropped;
    int document = 9201;
    RestFolderAccess access;
    access.canDownload = true;
    for (int i = 0; i < folders; ++i) {
        const QString name = "F" + QString::number(i + 1);
        const int parent = items.size();
        add(items, folderItem(9121 + i, name, root));
        for (int n = 0; n < (i == 0 ? files : 1); ++n, ++document) {
            if (!f.setRemoteFile(document, "content " + QByteArray::number(document)))
                return nullptr;
            add(items,
                documentItem(document, "doc" + QString::number(document) + ".txt",
                             root + '/' + name, parent, 9121 + i));
        }
        RestFolder folder;
        folder.id = 9121 + i;
        folder.name = name;
        folder.setAccess(access);
        f.session()->cacheFolderAccess(folder);
        dropped << folder;
    }
    auto dialog = std::make_unique<DownloadDialog>(items, folders, folders * files,
                                                   std::make_shared<TransferRemote>(f.session()),
                                                   root, QMap<int, QMap<int, QString>>(), dropped);
    dialog->show();
    box(dialog.get(), "synchChkBox")->setChecked(true);
    return dialog;
}

// Many files into one folder: its state file is written once, with all of
// them, and the synch is saved.
void TestDownloadDialog::synchStateIsSavedOncePerFolder()
{
    const SynchsAdded added;
    auto dialog = synchedDownload(1, 30);
    QVERIFY(dialog);
    QVERIFY(QDir().mkpath(f.localPath("F1")));
    StateSaves saves(f.localPath("F1"));
    QVERIFY(saves.watching());
    QVERIFY(runToEnd(*dialog));

    QCOMPARE(saves.count(), 1);
    QSettings state(f.localPath("F1/.property"), QSettings::IniFormat);
    QCOMPARE(state.childGroups().size(), 30);
    QCOMPARE(state.value("9230/name").toString(), QString("doc9230.txt"));
    QVERIFY(!QFileInfo::exists(f.localPath("F1/.property.journal")));
    QCOMPARE(getSynchs().size(), added.before + 1);
    QCOMPARE(getSynchs().last().localPath, f.localPath("F1"));
    QVERIFY(prompts->texts().isEmpty());
}

// The state of a folder can't be saved when the transfer ends: the box
// names the folder and the system's reason, and no synch is saved for it.
void TestDownloadDialog::unrecordedStateLeavesNoSynch_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // part of the box's text
    QTest::newRow("lock held past the stall limit") << "lock"
                                                    << "was held by another program for 1 seconds";
    QTest::newRow("full file system") << "full" << QString();
    // The synch keeps the folder as the user named it.
    QTest::newRow("lock held, the folder reached through a link")
            << "lock, link"
            << "was held by another program for 1 seconds";
    // Moved out while the recording waits for the lock, another folder made
    // at its name: neither gets the state.
    QTest::newRow("lock held, the folder moved meanwhile")
            << "lock, moved"
            << "the folder was moved or replaced, nothing is written there";
}

void TestDownloadDialog::unrecordedStateLeavesNoSynch()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const SynchsAdded added;
    QString root = f.localPath();
    if (fault.endsWith("link")) {
        root = f.localPath("link");
        QVERIFY(QFile::link(f.localPath(), root));
    }
    auto dialog = synchedDownload(1, 2, root);
    QVERIFY(dialog);
    const QString folder = root + "/F1";
    QVERIFY(QDir().mkpath(folder));
    const QString stallKey = Globals::loginGroup + '/' + Globals::keyStallSeconds;
    const bool moves = fault.endsWith("moved");
    QSettings settings(Globals::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(stallKey, moves ? hangMs / 1000 : 1);
    settings.sync();
    int lockFd = -1;
    bool mounted = false;
    const auto undo = qScopeGuard([&] {
        if (lockFd >= 0)
            ::close(lockFd);
        if (mounted)
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        QSettings(Globals::settingsFilePath(), QSettings::IniFormat).remove(stallKey);
    });
    if (fault.startsWith("lock")) {
        lockFd = ::open(QFile::encodeName(folder + "/.property.lock").constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lockFd >= 0);
        QCOMPARE(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
    } else {
        // Room for the two downloads, a page each, and nothing more.
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("a file system can't be mounted here");
        mounted = true;
        struct statvfs room
        {
        };
        QCOMPARE(::statvfs(QFile::encodeName(folder).constData(), &room), 0);
        const qint64 free = qint64(room.f_bavail) * qint64(room.f_frsize);
        QVERIFY(free > 2 * 4096);
        QVERIFY(writeFile(folder + "/filler", QByteArray(int(free - 2 * 4096), 'f')));
    }
    // The recording's first try of the lock is the moment to move the folder.
    FileOpens tries(folder, ".property.lock");
    QVERIFY(tries.watching());
    const QString away = f.localPath("away");
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] {
        if (tries.count() == 0)
            return;
        mover.stop();
        QVERIFY(QDir().rename(folder, away));
        QVERIFY(QDir().mkpath(folder));
        ::close(lockFd);
        lockFd = -1;
    });
    if (moves)
        mover.start(10);
    QVERIFY(runToEnd(*dialog));
    const QString wrote = moves ? away : folder;
    QCOMPARE(readFile(wrote + "/doc9202.txt"), QByteArray("content 9202"));

    QCOMPARE(getSynchs().size(), added.before);
    QVERIFY(!QFileInfo::exists(folder + "/.property"));
    QVERIFY(!QFileInfo::exists(away + "/.property"));
    QCOMPARE(prompts->texts().size(), 1);
    const QString text = prompts->texts().first();
    const QString named = "The transfer was done, but not saved as synch for:\n\"" + folder +
            "\": the synch state of \"" + folder + "\" could not be recorded: ";
    QVERIFY2(text.startsWith(named), qPrintable(text));
    QVERIFY2(text.size() > named.size() && text.contains(reason), qPrintable(text));
}

// The checks at Start and at the end each ask for a saved synch's folder
// once, however many folders the download holds.
void TestDownloadDialog::overlapCheckAsksEachSavedSynchOnce_data()
{
    QTest::addColumn<int>("folders");
    QTest::newRow("one folder") << 1;
    QTest::newRow("three folders") << 3;
}

void TestDownloadDialog::overlapCheckAsksEachSavedSynchOnce()
{
    QFETCH(int, folders);
    const SynchsAdded added;
    QVERIFY(storeSavedSynchs(f, 3));
    auto dialog = synchedDownload(folders, 1);
    QVERIFY(dialog);
    f.service().clearRequests();
    QVERIFY(runToEnd(*dialog));

    QCOMPARE(getSynchs().size(), added.before + 3 + folders);
    QVERIFY2(prompts->texts().isEmpty(), qPrintable(textOf(prompts->texts())));
    QMap<QByteArray, int> asked;
    for (const FakeRequest &request : f.service().requests())
        ++asked[request.target];
    for (int id = 9301; id <= 9303; ++id)
        QCOMPARE(asked.value("/api/rest/Folder?r=" + QByteArray::number(id)), 2);
}

// A saved synch's folder the service fails to answer for leaves the check
// unmade: at Start the question names it, at the end the box does, and the
// folder is not saved as a synch either way. A folder the service doesn't
// know is no failure: that synch is gone.
void TestDownloadDialog::failedLookupIsNoPass_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("saved");
    QTest::newRow("at Start, 500") << "start" << 500 << false;
    QTest::newRow("at the end, 500") << "end" << 500 << false;
    QTest::newRow("at the end, 503") << "end" << 503 << false;
    QTest::newRow("at the end, 499") << "end" << 499 << true;
    QTest::newRow("at the end, unreadable") << "end" << 200 << false;
}

void TestDownloadDialog::failedLookupIsNoPass()
{
    QFETCH(QString, when);
    QFETCH(int, status);
    QFETCH(bool, saved);
    const SynchsAdded added;
    QVERIFY(storeSavedSynchs(f, 1));
    auto dialog = synchedDownload(1, 1);
    QVERIFY(dialog);
    const auto fail = [&] {
        if (status == 200)
            f.service().scriptText("api/rest/Folder", 200, "<html>Down for maintenance</html>", 1);
        else
            f.service().scriptAnswer("api/rest/Folder", status,
                                     R"({"Result":"ERROR","Message":"Server trouble"})", 1,
                                     "r=9301");
    };
    if (when == "start") {
        fail();
        prompts->answer(Prompts::Yes);
    }
    QVERIFY(runToEnd(*dialog, {}, when == "end" ? std::function<void()>(fail) : nullptr));
    QCOMPARE(readFile(f.localPath("F1/doc9201.txt")), QByteArray("content 9201"));

    QCOMPARE(getSynchs().size(), added.before + 1 + (saved ? 1 : 0));
    if (saved) {
        QVERIFY2(prompts->texts().isEmpty(), qPrintable(textOf(prompts->texts())));
        return;
    }
    QCOMPARE(prompts->texts().size(), 1);
    const QString text = prompts->texts().first();
    QVERIFY2(text.contains("\"" + f.localPath("F1") + "\": Could not check this entry against "),
             qPrintable(text));
    QVERIFY2(text.contains("could not be looked up: "), qPrintable(text));
}
