/*
 * Tests the state file's entries on real files in a temporary folder, which init makes fresh
 * before each test function and data row and cleanup clears after it. SynchPropertyFile writes
 * entries and saves them to ".property". The saved file is then read back by a new
 * SynchPropertyFile, by QSettings as an INI reader, or by SynchIni's section and value readers.
 * SynchStateEntries is driven directly on INI text to check group order, the change flag, and how
 * one run's own groups are put back over another writer's text.
 */
#include "synch/SynchIni.h"
#include "synch/SynchPropertyFile.h"
#include "synch/SynchStateEntries.h"

#include "StateTestData.h"
#include "SynchFolders.h"
#include "TestFiles.h"
#include "TestMain.h"

#include <QFileInfo>
#include <QSettings>

using StateTestData::backupsIn;
using StateTestData::document;
using StateTestData::hashA;
using StateTestData::readIn;
using StateTestData::synchLogText;

// The entries of a folder's state file and their INI text: read as the file
// has them, written as the settings class writes an INI file, on real files
// in a temporary folder.
class TestSynchStateEntries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entriesSurviveSaveAndReload();
    void everyLegalNameRoundTrips_data();
    void everyLegalNameRoundTrips();
    void stateTextAsTheSettingsClassHasIt_data();
    void stateTextAsTheSettingsClassHasIt();
    void keysReadAsTheyAreEscaped_data();
    void keysReadAsTheyAreEscaped();
    void savesKeepTheFileItsSize();
    void grownFileIsWrittenBackCompact_data();
    void grownFileIsWrittenBackCompact();

    void groupsWrittenBackInTheirOrder_data();
    void groupsWrittenBackInTheirOrder();
    void ownChangesStayOverAnotherWriters();

private:
    // The temporary folder every test writes into; its path() with a name gives a file inside it.
    SynchFolders f;
};

void TestSynchStateEntries::init()
{
    // A folder that can't be made fails the test before any file is written.
    QVERIFY(f.make());
}

void TestSynchStateEntries::cleanup()
{
    f.clear();
}

// The name holds a non-ASCII letter, a semicolon, equals signs and brackets, all of which INI text
// must escape or quote; the entry must come back through both readers.
void TestSynchStateEntries::entriesSurviveSaveAndReload()
{
    const QString name = QString::fromUtf8("Ünïcode name; with = signs [1].txt");
    QVERIFY(writeFile(f.path(name), "content"));
    {
        SynchPropertyFile state(f.path());
        // As the raw checks below show, this entry has id 7, revision 8, status 3 and the given
        // description.
        state.writeUploadEntry(document(7, name, 8, 3, QString::fromUtf8("Beschreibung €")), name);
        QVERIFY(state.save());
    }
    QVERIFY(QFileInfo::exists(f.path(".property")));
    SynchPropertyFile state(f.path());
    int id = 0;
    // The entry counts as up to date against a service list holding id 7 at revision 8, and the
    // matched id comes back through the pointer.
    QVERIFY(state.isTobrinDocumentUpToDate(name, {document(7, name, 8)}, &id));
    QCOMPARE(id, 7);
    // An independent INI reader: the group is asked for by its plain name, so the writer's
    // escaping must be the one QSettings undoes.
    QSettings raw(f.path(".property"), QSettings::IniFormat);
    raw.beginGroup(name);
    // The stored hash is the one fileHash computes from the file's current bytes.
    QCOMPARE(raw.value("hash").toString(), SynchPropertyFile::fileHash(f.path(name)));
    QCOMPARE(raw.value("description").toString(), QString::fromUtf8("Beschreibung €"));
    QCOMPARE(raw.value("status").toString(), QString("3"));
}

// Each row pairs a name with another that a careless escaping would give the same key. "x\y.txt"
// read as a key path is group "x", key "y.txt". If a backslash became "%5C" while "%" stayed raw,
// "50%\x" and "50%5Cx" would meet. Likewise, "%" written as "%25" would make "100%.txt" meet
// "100%25.txt".
void TestSynchStateEntries::everyLegalNameRoundTrips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("otherName"); // synched beside it, must stay apart

    QTest::newRow("backslash inside") << "x\\y.txt"
                                      << "x";
    QTest::newRow("leading backslash") << "\\lead.txt"
                                       << "lead.txt";
    QTest::newRow("trailing backslash") << "trail\\"
                                        << "trail";
    QTest::newRow("two backslashes") << "a\\\\b"
                                     << "a\\b";
    QTest::newRow("percent and backslash") << "50%\\x"
                                           << "50%5Cx";
    QTest::newRow("percent only") << "100%.txt"
                                  << "100%25.txt";
}

// Both entries are saved together, so a collision would leave one id in place of the other.
void TestSynchStateEntries::everyLegalNameRoundTrips()
{
    QFETCH(QString, name);
    QFETCH(QString, otherName);

    QVERIFY(writeFile(f.path(name), "content"));
    QVERIFY(writeFile(f.path(otherName), "other"));
    {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(document(7, name, 8), name);
        state.writeUploadEntry(document(9, otherName, 10), otherName);
        QVERIFY(state.save());
    }
    SynchPropertyFile state(f.path());
    int id = 0;
    QVERIFY(state.isTobrinDocumentUpToDate(name, {document(7, name, 8), document(9, otherName, 10)},
                                           &id));
    QCOMPARE(id, 7);
    QVERIFY(state.isTobrinDocumentUpToDate(
            otherName, {document(7, name, 8), document(9, otherName, 10)}, &id));
    QCOMPARE(id, 9);
    // A name without a backslash keeps its plain key.
    if (!name.contains('\\')) {
        QSettings raw(f.path(".property"), QSettings::IniFormat);
        // QSettings takes "/" as its group separator, so this reads the key "document" of the
        // group named exactly name.
        QCOMPARE(raw.value(name + "/document").toString(), QString("7"));
    }
}

// Groups and values that QSettings escapes or quotes: blanks at the ends, commas, semicolons,
// quotes, control characters, a NUL, non-Latin-1 letters, at signs and "General" in both cases.
void TestSynchStateEntries::stateTextAsTheSettingsClassHasIt_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << "a.txt"
                           << "Sent by synch";
    QTest::newRow("empty") << "5001"
                           << "";
    QTest::newRow("blanks around") << "  Notes.txt "
                                   << "  two blanks ";
    QTest::newRow("list and comment marks") << "a, b; c=d.txt"
                                            << "x, y; z=w";
    QTest::newRow("quotes and backslashes") << "x\\y \"q\".txt"
                                            << "C:\\dir\\ \"hi\"";
    QTest::newRow("control characters") << "tab\there"
                                        << "line 1\nline 2\tx\x01\x7f";
    // The literal is split so "\0" is not read together with the "1" after it as one octal escape;
    // the length 4 keeps the NUL that fromUtf8 would otherwise end the string at.
    QTest::newRow("zero character before a digit") << "z"
                                                   << QString::fromUtf8("a\0"
                                                                        "1b",
                                                                        4);
    // The trailing "0" is a separate literal so the compiler does not take it into the preceding
    // hex escape.
    QTest::newRow("latin-1 and beyond") << QString::fromUtf8("Ünïcode €.txt")
                                        << QString::fromUtf8("Beschreibung € é \xef\xbf\xbd"
                                                             "0");
    // Here too the "a", a hex digit, is split off so it stays its own character.
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x93\x84.pdf")
                                    << QString::fromUtf8("\xF0\x9F\x93\x84"
                                                         "a");
    QTest::newRow("at signs") << "@home"
                              << "@home";
    QTest::newRow("two at signs") << "@@x"
                                  << "@@x";
    QTest::newRow("general") << "General"
                             << "g";
    QTest::newRow("general, small") << "general"
                                    << "g";
    QTest::newRow("brackets and percent") << "[1] 50%.txt"
                                          << "100%";
}

void TestSynchStateEntries::stateTextAsTheSettingsClassHasIt()
{
    QFETCH(QString, group);
    QFETCH(QString, value);

    // Written by the settings class, read by the state file's reader.
    {
        QSettings settings(f.path("qt.ini"), QSettings::IniFormat);
        settings.beginGroup(group);
        settings.setValue("description", value);
        settings.setValue("status", "1");
        settings.endGroup();
    }
    const QByteArray written = readFile(f.path("qt.ini"));
    QStringList names;
    QString found;
    // The callback runs once for each section with its unescaped name; keys before any header come
    // with a null name and are skipped.
    SynchIni::forEachSection(written, [&](const QString &name, const QByteArray &lines) {
        if (name.isNull())
            return;
        names << name;
        found = SynchIni::value(lines, "description");
    });
    // The settings class writes a group "general" as "[%General]".
    QCOMPARE(names, QStringList{group == "general" ? QString("General") : group});
    QCOMPARE(found, value);
    // QCOMPARE treats a null and an empty QString as equal, so the "empty" row must also show that
    // the key was found.
    QVERIFY(!found.isNull());

    // Written by the state file's writer: the same text, but for a group
    // named "general" in other letters, which the settings class writes as
    // "General" and so loses.
    const QByteArray own = SynchIni::sectionHeader(group) + SynchIni::line("description", value) +
            SynchIni::line("status", "1");
    // For "general" the only difference is the case of the escaped header; the other bytes are the
    // same.
    if (group == "general")
        QCOMPARE(own, QByteArray(written).replace("%General", "%general"));
    else
        QCOMPARE(own, written);
    QVERIFY(writeFile(f.path("own.ini"), own));
    // Read back by QSettings, the group keeps its own letters, including the "general" that
    // QSettings's writer turns into "General".
    QSettings settings(f.path("own.ini"), QSettings::IniFormat);
    QCOMPARE(settings.childGroups(), QStringList{group});
    QCOMPARE(settings.value(group + "/description").toString(), value);
}

// The rows cover matching after unescaping: the last of two equal keys wins, blanks before "=" are
// dropped, case matters, "%61" and "%20" decode, "\" stands for "/", and "%U20AC" and "%FC" are
// the wide and Latin-1 forms.
void TestSynchStateEntries::keysReadAsTheyAreEscaped_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("value"); // null: not found

    QTest::newRow("plain") << "hash" << QByteArray("status=1\nhash=ab\n") << "ab";
    QTest::newRow("last of two") << "hash" << QByteArray("hash=ab\nhash=cd\n") << "cd";
    QTest::newRow("blanks before the sign") << "hash" << QByteArray("hash \t=ab\n") << "ab";
    QTest::newRow("longer key") << "hash" << QByteArray("hashes=ab\n") << QString();
    QTest::newRow("shorter key") << "hash" << QByteArray("has=ab\n") << QString();
    QTest::newRow("other letters") << "hash" << QByteArray("Hash=ab\n") << QString();
    QTest::newRow("escaped letter") << "hash" << QByteArray("h%61sh=ab\n") << "ab";
    QTest::newRow("escaped blank") << "my key" << QByteArray("my%20key=ab\n") << "ab";
    // Keys are compared after unescaping the file's side, so asking for the raw escaped text finds
    // nothing.
    QTest::newRow("escaped blank, raw") << "my%20key" << QByteArray("my%20key=ab\n") << QString();
    QTest::newRow("slash") << "a/b" << QByteArray("a\\b=ab\n") << "ab";
    QTest::newRow("wide character") << QString::fromUtf8("€") << QByteArray("%U20AC=ab\n") << "ab";
    QTest::newRow("latin-1 character") << QString::fromUtf8("ü") << QByteArray("%FC=ab\n") << "ab";
    // A percent sign with no escape after it is kept as it stands.
    QTest::newRow("percent at the end") << "100%" << QByteArray("100%=ab\n") << "ab";
}

void TestSynchStateEntries::keysReadAsTheyAreEscaped()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, lines);
    QFETCH(QString, value);

    const QString found = SynchIni::value(lines, key);
    // This check is needed because QCOMPARE alone would let an empty string pass for a missing
    // key.
    QCOMPARE(found.isNull(), value.isNull());
    QCOMPARE(found, value);
    // Read with other keys in the same pass, each in its place.
    const QStringList both = SynchIni::values(lines, {"status", key});
    QCOMPARE(both.size(), 2);
    // No row has a status line, so both sides are null there.
    QCOMPARE(both.at(0), SynchIni::value(lines, "status"));
    QCOMPARE(both.at(1).isNull(), value.isNull());
    QCOMPARE(both.at(1), value);
}

// Saves that each rewrite one entry leave the others as they were: the file
// keeps its size, and a save that changes nothing leaves it byte for byte.
void TestSynchStateEntries::savesKeepTheFileItsSize()
{
    for (const QString name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(writeFile(f.path(name), name.toUtf8()));
    {
        SynchPropertyFile state(f.path());
        state.writeUploadEntry(document(7, "a.txt", 8), "a.txt");
        state.writeUploadEntry(document(9, "b.txt", 10), "b.txt");
        state.writeDownloadEntry(document(11, "c.txt", 12), "c.txt");
        QVERIFY(state.save());
    }
    const QByteArray first = readIn(f, ".property");
    for (int run = 1; run <= 8; ++run) {
        SynchPropertyFile state(f.path());
        // run % 2 makes the revision 9, 8, 9, ... and ends at 8 on run 8, the first save's value;
        // both are one digit, so the size can't change.
        state.writeUploadEntry(document(7, "a.txt", 8 + run % 2), "a.txt");
        QVERIFY(state.save());
        const QByteArray text = readIn(f, ".property");
        // Neither a run of blank lines nor a blank line right after a header may creep in.
        QVERIFY2(!text.contains("\n\n\n") && !text.contains("]\n\n"), text.constData());
        QCOMPARE(text.size(), first.size());
    }
    // The last save wrote the first one's entries again.
    QCOMPARE(readIn(f, ".property"), first);
    const QFileInfo before(f.path(".property"));
    {
        SynchPropertyFile state(f.path());
        // A save with nothing written must not touch the file; the next two checks compare its
        // bytes and modification time.
        QVERIFY(state.save());
    }
    QCOMPARE(readIn(f, ".property"), first);
    QCOMPARE(QFileInfo(f.path(".property")).lastModified(), before.lastModified());
    // Nor does one that records an entry as it stands: the file is not
    // replaced.
    const quint64 node = FolderHandle::open(f.path()).info(".property").node;
    {
        SynchPropertyFile state(f.path());
        // Both writes succeed and record values the file already holds.
        QVERIFY(state.writeUploadEntry(document(7, "a.txt", 8), "a.txt"));
        QVERIFY(state.writeDownloadEntry(document(11, "c.txt", 12), "c.txt"));
        QVERIFY(state.save());
    }
    QCOMPARE(readIn(f, ".property"), first);
    // An unchanged inode shows the file was not replaced by a newly written one.
    QCOMPARE(FolderHandle::open(f.path()).info(".property").node, node);
    // No journal is left beside the file either.
    QVERIFY(!QFileInfo::exists(f.path(".property.journal")));
}

// A file an earlier build grew with blank lines (after each header, between
// sections, in a section, at the end) is read as it is and written back
// compact, its sections in their order.
void TestSynchStateEntries::grownFileIsWrittenBackCompact_data()
{
    QTest::addColumn<QByteArray>("grown");

    // The compact form: one blank line between sections and none anywhere else.
    const QByteArray compact = "[9]\nname=b.txt\nrevision=10\n\n[x.txt]\ndocument=3\n";
    QTest::newRow("compact") << compact;
    QTest::newRow("blank lines after each header")
            << QByteArray("[9]\n\n\n\nname=b.txt\nrevision=10\n\n[x.txt]\n\n\n\n\ndocument=3\n");
    QTest::newRow("blank lines between and after sections")
            << QByteArray("\n\n[9]\nname=b.txt\nrevision=10\n\n\n\n\n[x.txt]\ndocument=3\n\n\n\n");
    QTest::newRow("blank lines and blanks inside a section")
            << QByteArray("[9]\nname=b.txt\n\n  \n\t\nrevision=10\n[x.txt]\ndocument=3");
    QTest::newRow("line ends of another system")
            << QByteArray("[9]\r\n\r\nname=b.txt\r\nrevision=10\r\n\r\n[x.txt]\r\ndocument=3\r\n");
    QTest::newRow("an empty section between")
            << QByteArray("[9]\nname=b.txt\nrevision=10\n\n[empty]\n\n\n[x.txt]\ndocument=3\n");
}

void TestSynchStateEntries::grownFileIsWrittenBackCompact()
{
    QFETCH(QByteArray, grown);

    QVERIFY(writeFile(f.path("a.txt"), "a"));
    // The grown text is planted as the folder's state file before any SynchPropertyFile reads it.
    QVERIFY(writeFile(f.path(".property"), grown));
    {
        SynchPropertyFile state(f.path());
        int id = 0;
        QVERIFY(!state.isTobrinDocumentUpToDate("x.txt", {document(3, "y.txt", 4)}, &id));
        // The section [9] is found by its name=b.txt key despite the blank lines around it.
        QCOMPARE(state.downloadEntryNamed("b.txt"), 9);
        state.writeUploadEntry(document(7, "a.txt", 8), "a.txt");
        QVERIFY(state.save());
    }
    // The old sections keep their order with one blank line between them; the new [a.txt] goes
    // last, with status 1 and an empty description.
    QCOMPARE(readIn(f, ".property"),
             "[9]\nname=b.txt\nrevision=10\n\n[x.txt]\ndocument=3\n\n[a.txt]\ndocument=7\n"
             "revision=8\ndescription=\nstatus=1\nhash=" +
                     hashA + "\n");
}

// The groups of a state file's text as the entries keep them and write them
// back: in their order, each once, new ones at the end, empty ones left out.
void TestSynchStateEntries::groupsWrittenBackInTheirOrder_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("edits"); // "write group key value" or "remove group key"
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("changed");

    // Text read and not edited is written back the same, and nothing counts as a change.
    QTest::newRow("as read") << QByteArray("[a]\nk=1\n\n[b]\nk=2\n") << QStringList()
                             << QByteArray("[a]\nk=1\n\n[b]\nk=2\n") << false;
    // Merging a repeated group is not a change, though the text differs from what was read.
    QTest::newRow("a group twice: its keys join the first")
            << QByteArray("[a]\nk=1\n\n[b]\nk=2\n\n[a]\nj=3\n") << QStringList()
            << QByteArray("[a]\nk=1\nj=3\n\n[b]\nk=2\n") << false;
    // Keys before any header go into [General], ahead of that group's own keys.
    QTest::newRow("keys before any group and in [General]")
            << QByteArray("x=1\n[General]\ny=2\n[a]\nk=1\n") << QStringList()
            << QByteArray("[General]\nx=1\ny=2\n\n[a]\nk=1\n") << false;
    QTest::newRow("a new group goes last, a rewritten one stays in place")
            << QByteArray("[a]\nk=1\n\n[b]\nk=2\n") << QStringList{"write c k 4", "write b k 3"}
            << QByteArray("[a]\nk=1\n\n[b]\nk=3\n\n[c]\nk=4\n") << true;
    // A rewritten key leaves its old line and goes to the end of its group, after "j".
    QTest::newRow("a written key replaces its line, the others stay")
            << QByteArray("[a]\nk=1\nj=2\n") << QStringList{"write a k 5"}
            << QByteArray("[a]\nj=2\nk=5\n") << true;
    QTest::newRow("a key written with the value it has")
            << QByteArray("[a]\nk=1\n\n[b]\nk=2\n") << QStringList{"write b k 2"}
            << QByteArray("[a]\nk=1\n\n[b]\nk=2\n") << false;
    // The value is unchanged, so no change is counted, yet the blank lines are still dropped from
    // the text.
    QTest::newRow("a key written with its value, blank lines around it")
            << QByteArray("[a]\n\nk=1\n\n\n") << QStringList{"write a k 1"}
            << QByteArray("[a]\nk=1\n") << false;
    QTest::newRow("a key written with its value into a new group")
            << QByteArray("[a]\nk=1\n") << QStringList{"write c k 1"}
            << QByteArray("[a]\nk=1\n\n[c]\nk=1\n") << true;
    // A group left without keys is not written at all.
    QTest::newRow("a key removed, its group emptied and left out")
            << QByteArray("[a]\nk=1\n\n[b]\nj=2\n") << QStringList{"remove a k"}
            << QByteArray("[b]\nj=2\n") << true;
    QTest::newRow("a key that isn't there removed")
            << QByteArray("[a]\nk=1\n") << QStringList{"remove a j", "remove c k"}
            << QByteArray("[a]\nk=1\n") << false;
}

void TestSynchStateEntries::groupsWrittenBackInTheirOrder()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, edits);
    QFETCH(QByteArray, written);
    QFETCH(bool, changed);

    SynchStateEntries entries;
    entries.read(text);
    for (const QString &edit : edits) {
        // Edits are split on single blanks, so the row values hold none.
        const QStringList words = edit.split(' ');
        if (words.at(0) == "write")
            entries.write(words.at(1), {{words.at(2), words.at(3)}});
        else
            entries.removeKey(words.at(1), words.at(2));
    }
    QCOMPARE(entries.text(), written);
    // Only a write or a removal that found its key counts as a change.
    QCOMPARE(entries.changed(), changed);
}

// What a run wrote stays over what another writer saved since: read again,
// the run's groups are put back, the other writer's kept.
void TestSynchStateEntries::ownChangesStayOverAnotherWriters()
{
    SynchStateEntries entries;
    entries.read("[a]\nk=1\n\n[b]\nk=2\n");
    QVERIFY(!entries.changed());
    entries.write("b", {{"k", "mine"}});
    entries.write("c", {{"k", "new"}});
    QVERIFY(entries.changed());
    // changes() is keyed by group: "b" was rewritten and "c" is new, which gives two.
    const QHash<QString, QByteArray> own = entries.changes();
    QCOMPARE(own.keys().size(), 2);

    // Reading again replaces the entries with another writer's text, in which "a" and "b" changed
    // and "d" is new.
    entries.read("[a]\nk=theirs\n\n[b]\nk=theirs\n\n[d]\nk=theirs\n");
    // Own groups go back over the fresh text: "b" in its place, and "c", which the text lacks,
    // after "d".
    entries.restore(own);
    QVERIFY(entries.changed());
    QCOMPARE(entries.text(),
             QByteArray("[a]\nk=theirs\n\n[b]\nk=mine\n\n[d]\nk=theirs\n\n[c]\nk=new\n"));
    QCOMPARE(entries.stored("a", "k"), QString("theirs"));
    QCOMPARE(entries.stored("b", "k"), QString("mine"));
    // A key the group doesn't have reads as null.
    QVERIFY(entries.stored("b", "j").isNull());
    // After forgetChanges the change flag is cleared, even though the restored groups stay in the
    // text.
    entries.forgetChanges();
    QVERIFY(!entries.changed());
}

OVT_TEST_MAIN(TestSynchStateEntries)
#include "tst_synchstateentries.moc"
