// The shared file and text helpers: the name sanitiser, icons, sizes, mail
// priorities, contact names and working-copy paths.
#include "TestMain.h"

#include "base/FileHelpers.h"
#include "base/FileNames.h"
#include "base/Globals.h"
#include "base/IconPaths.h"
#include "base/Icons.h"
#include "base/MailPriority.h"
#include "base/SizeText.h"
#include "browse/WorkingCopy.h"
#include "rest/LogText.h"
#include "rest/RestContact.h"
#include "rest/RestDocument.h"
#include "rest/RestFolder.h"

#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestLogging.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <easylogging++.h>

// Lets Prompts::Icon be used as a QTest column type in boxes_data and fetched with QFETCH.
Q_DECLARE_METATYPE(Prompts::Icon)

class TestFileHelpers : public QObject
{
    Q_OBJECT

private slots:
    void sanitizeFileName_data();
    void sanitizeFileName();
    void fileIcon_data();
    void fileIcon();
    void folderIcon_data();
    void folderIcon();
    void humanReadableSize_data();
    void humanReadableSize();
    void priorityText_data();
    void priorityText();
    void contactNames();
    void workingCopyNamesStayInsideTheirFolder_data();
    void workingCopyNamesStayInsideTheirFolder();
    void workingCopyStateAndRemoval();
    void workingCopyQuestionsMakeNothing_data();
    void workingCopyQuestionsMakeNothing();
    void workingCopyDiffersOnTheWholeListedSize_data();
    void workingCopyDiffersOnTheWholeListedSize();
    void unusableNameHasNoCopy_data();
    void unusableNameHasNoCopy();
    void checkFileWritableLeavesContent();
    void boxes_data();
    void boxes();
    void removeFileIfExists();
    void logTextEscapesControls_data();
    void logTextEscapesControls();
    void applicationLogKeepsLinesWhole();

private:
    // One temporary folder shared by every test function; each test points the documents folder at
    // its own subfolder ("docs", "wc", "listed", "unusable") so files left by one test do not
    // affect another.
    QTemporaryDir m_temp;
};

void TestFileHelpers::sanitizeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Report 2024.pdf"
                           << "Report 2024.pdf";
    QTest::newRow("hidden") << ".hidden"
                            << "_hidden";
    QTest::newRow("two dots") << "..x"
                              << "_.x";
    QTest::newRow("dot dot") << ".."
                             << "_.";
    QTest::newRow("colon star") << "a:b*c"
                                << "a b c";
    QTest::newRow("brackets") << "[draft] plan"
                              << " draft  plan";
    // Twelve refused characters before the z give twelve spaces.
    QTest::newRow("all refused") << "\\/:*?\"<>|][\tz"
                                 << "            z";
    QTest::newRow("trailing spaces") << "name   "
                                     << "name";
    QTest::newRow("trailing refused") << "name?"
                                      << "name";
    QTest::newRow("spaces only") << "   "
                                 << "";
    QTest::newRow("drive") << "C:\\name"
                           << "C  name";
    // Slashes become spaces and only the first dot becomes "_", so "../../etc/passwd" gives "_. ..
    // etc passwd", a single name with no separators.
    QTest::newRow("path") << "../../etc/passwd"
                          << "_. .. etc passwd";
    QTest::newRow("leading space kept") << " a."
                                        << " a.";
    QTest::newRow("empty") << ""
                           << "";
    // The explicit length of 12 keeps the embedded NUL, which would otherwise end the string at
    // "nul".
    QTest::newRow("nul") << QString::fromUtf8("nul\0tail.txt", 12) << "nul tail.txt";
    QTest::newRow("line breaks") << "a\nb\r.txt"
                                 << "a b .txt";
    // \x01, \x1f and \x7f each become one space.
    QTest::newRow("other controls") << QString::fromUtf8("\x01x\x1f\x7f.txt") << " x  .txt";
    QTest::newRow("trailing control") << "name\n"
                                      << "name";
}

void TestFileHelpers::sanitizeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(Utils::sanitizeFileName(name), expected);
}

void TestFileHelpers::fileIcon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::newRow("upper pdf") << "Plan.PDF"
                               << "doc_pdf.png";
    // Only the last suffix decides the icon: "gz" maps to the archive icon, while "a.docx.zlt"
    // falls back to other. Case does not matter, as "PDF" and "JPEG" show.
    QTest::newRow("tar.gz") << "data.tar.gz"
                            << "doc_zip.png";
    QTest::newRow("no dot") << "Makefile"
                            << "doc_other.png";
    // A trailing dot leaves an empty suffix, which gets the fallback icon.
    QTest::newRow("trailing dot") << "name."
                                  << "doc_other.png";
    QTest::newRow("code") << "main.cpp"
                          << "doc_code.png";
    QTest::newRow("text") << "notes.txt"
                          << "doc_txt.png";
    QTest::newRow("picture") << "p.JPEG"
                             << "doc_picture.png";
    QTest::newRow("word") << "a.docx"
                          << "doc_word.png";
    QTest::newRow("excel") << "a.xlsx"
                           << "doc_excel.png";
    QTest::newRow("powerpoint") << "a.pptx"
                                << "doc_powerpoint.png";
    QTest::newRow("office") << "a.vsd"
                            << "doc_office.png";
    QTest::newRow("dwg") << "a.dwg"
                         << "doc_dwg.png";
    QTest::newRow("php") << "a.php"
                         << "doc_php.png";
    QTest::newRow("unknown") << "a.xyz"
                             << "doc_other.png";
    QTest::newRow("container") << "a.docx.zlt"
                               << "doc_other.png";
}

void TestFileHelpers::fileIcon()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    const QString path = ":/images/icons/" + icon;
    QCOMPARE(Utils::fileIconPath(name), path);
    // The mapped resource must really exist, so a mapping to an image missing from the resources
    // fails here rather than showing a blank icon.
    QVERIFY(QFile::exists(path));
    QVERIFY(!Utils::fileIcon(name).isNull());
}

void TestFileHelpers::folderIcon_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("icon");
    QTest::newRow("documents") << "documents"
                               << "folder.png";
    QTest::newRow("drawings") << "drawings"
                              << "folder.png";
    // Folder types match case-sensitively: "Documents" gets the same classic fallback as an empty
    // type.
    QTest::newRow("capital") << "Documents"
                             << "folderClassic.gif";
    QTest::newRow("mail") << "mail"
                          << "mail.png";
    QTest::newRow("binder") << "binder"
                            << "binder.png";
    QTest::newRow("queries") << "queries"
                             << "folderQueries.gif";
    QTest::newRow("repository") << "repository"
                                << "folderRepository.gif";
    QTest::newRow("tables") << "tables"
                            << "table_admin.png";
    QTest::newRow("url") << "url"
                         << "link.png";
    QTest::newRow("workflows") << "workflows"
                               << "workflow.png";
    QTest::newRow("empty") << ""
                           << "folderClassic.gif";
}

void TestFileHelpers::folderIcon()
{
    QFETCH(QString, type);
    QFETCH(QString, icon);
    const QString path = ":/images/icons/" + icon;
    QCOMPARE(Utils::folderIconPath(type), path);
    QVERIFY(QFile::exists(path));
    QVERIFY(!Utils::folderIcon(type).isNull());
}

void TestFileHelpers::humanReadableSize_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "0 bytes";
    // Below 1024 the count is shown whole in bytes. KB has no decimals, MB one, GB two and TB
    // three, as the rows show.
    QTest::newRow("1023") << 1023.0 << "1023 bytes";
    QTest::newRow("1024") << 1024.0 << "1 KB";
    QTest::newRow("1536") << 1536.0 << "1.5 KB";
    // 1048575 bytes is 1023.999 KB, which rounds to "1024 KB" but stays in KB because the unit is
    // chosen before rounding.
    QTest::newRow("never up a unit") << 1048575.0 << "1024 KB";
    QTest::newRow("1 MiB") << 1048576.0 << "1.0 MB";
    QTest::newRow("half up") << 1024.0 * 1024 * 1.25 << "1.3 MB";
    QTest::newRow("2.5 GiB") << 2.5 * 1073741824.0 << "2.50 GB";
    QTest::newRow("1.5 TiB") << 1.5 * 1099511627776.0 << "1.500 TB";
}

void TestFileHelpers::humanReadableSize()
{
    QFETCH(double, bytes);
    QFETCH(QString, expected);
    const QLocale saved;
    // The C locale fixes the decimal point as "." whatever the machine's locale is. The default is
    // restored before QCOMPARE, because a failing compare returns at once and would otherwise
    // leave the locale changed for later tests.
    QLocale::setDefault(QLocale::c());
    const QString text = ::humanReadableSize(bytes);
    QLocale::setDefault(saved);
    QCOMPARE(text, expected);
}

void TestFileHelpers::priorityText_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("expected");
    QTest::newRow("10") << 10 << "Lowest";
    QTest::newRow("20") << 20 << "Low";
    QTest::newRow("30") << 30 << "Normal";
    QTest::newRow("40") << 40 << "High";
    QTest::newRow("50") << 50 << "Highest";
    // Only the five exact steps from 10 to 50 have a name; any other value, including 0, gives
    // empty text.
    QTest::newRow("25") << 25 << "";
    QTest::newRow("0") << 0 << "";
}

void TestFileHelpers::priorityText()
{
    QFETCH(int, priority);
    QFETCH(QString, expected);
    QCOMPARE(Utils::priorityText(priority), expected);
}

void TestFileHelpers::contactNames()
{
    auto contact = [](const QString &first, const QString &last) {
        RestContact c;
        c.firstName = first;
        c.lastName = last;
        return c;
    };
    // Both parts are trimmed and shown as "Last, First"; a part that is blank after trimming drops
    // out together with its comma.
    QCOMPARE(Utils::contactName(contact(" Ann ", " Lee ")), QString("Lee, Ann"));
    QCOMPARE(Utils::contactName(contact("Ann", "  ")), QString("Ann"));
    QCOMPARE(Utils::contactName(contact("", "Lee")), QString("Lee"));
    QCOMPARE(Utils::contactName(contact("", "")), QString());
    // contactNames joins with "; " and keeps a place for each contact, even one with no name,
    // giving "A; ; B".
    QCOMPARE(Utils::contactNames({contact("A", ""), contact("", ""), contact("", "B")}),
             QString("A; ; B"));
    QCOMPARE(Utils::contactNames({}), QString());
}

void TestFileHelpers::workingCopyNamesStayInsideTheirFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("local");
    QTest::newRow("plain") << "plan.pdf"
                           << "plan.pdf";
    QTest::newRow("parent") << ".."
                            << "_.";
    QTest::newRow("climb") << "../../x.txt"
                           << "_. .. x.txt";
    QTest::newRow("absolute") << "/etc/passwd"
                              << " etc passwd";
    QTest::newRow("backslash") << "..\\x"
                               << "_. x";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces") << "   "
                            << "";
}

void TestFileHelpers::workingCopyNamesStayInsideTheirFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, local);
    QVERIFY(m_temp.isValid());
    // The documents folder is global, so it must be set before any WorkingCopy is made; the copy's
    // path is this root, then the two ids, then the sanitised name.
    Globals::setTempDocsFolder(m_temp.path() + "/docs");
    const WorkingCopy copy(12, 34, name, 0);
    // makeFolder makes the id levels even for a name that sanitises to nothing, but then returns
    // false; the isDir check below holds in both cases.
    QCOMPARE(copy.makeFolder(), !local.isEmpty());
    const QString path = copy.path();
    const QString folder = m_temp.path() + "/docs/12/34";
    QVERIFY(QFileInfo(folder).isDir());
    if (local.isEmpty()) {
        QVERIFY(path.isNull());
    } else {
        QCOMPARE(path, folder + "/" + local);
        // The parent of the path must be exactly the id folder, so a name like "../../x.txt"
        // cannot place the copy anywhere else.
        QCOMPARE(QFileInfo(path).absolutePath(), folder);
    }
}

void TestFileHelpers::workingCopyStateAndRemoval()
{
    QVERIFY(m_temp.isValid());
    Globals::setTempDocsFolder(m_temp.path() + "/wc");
    // The copy of a document listed with the given size.
    const auto listedAs = [](qint64 size) { return WorkingCopy(1, 2, "a:b.txt", size); };
    QVERIFY(!listedAs(5).exists());
    QVERIFY(!QFileInfo::exists(m_temp.path() + "/wc"));
    // Without a copy on disk, differs answers false, and neither query creates the root.
    QVERIFY(!listedAs(5).differs());
    // Asking made nothing.
    QVERIFY(!QFileInfo::exists(m_temp.path() + "/wc"));

    const WorkingCopy copy = listedAs(5);
    QVERIFY(copy.makeFolder());
    const QString path = copy.path();
    QCOMPARE(path, m_temp.path() + "/wc/1/2/a b.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    QVERIFY(listedAs(5).exists());
    QVERIFY(!listedAs(5).differs());
    // The file holds 5 bytes, so a listed size of 6 differs.
    QVERIFY(listedAs(6).differs());
    // Sizes compare as 64-bit: 2^32 + 5 is not 5.
    QVERIFY(listedAs((qint64(1) << 32) + 5).differs());

    // Removal goes by path only, so the listed size passed here plays no part.
    listedAs(0).remove();
    QVERIFY(!QFileInfo::exists(path));
    listedAs(0).remove(); // nothing there: harmless
}

void TestFileHelpers::workingCopyQuestionsMakeNothing_data()
{
    QTest::addColumn<QString>("question");
    QTest::newRow("path") << "path";
    QTest::newRow("exists") << "exists";
    QTest::newRow("differs") << "differs";
    QTest::newRow("remove") << "remove";
}

void TestFileHelpers::workingCopyQuestionsMakeNothing()
{
    QFETCH(QString, question);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // A file where the temporary documents folder should be: making a level
    // would show a box.
    QFile blocker(temp.filePath("blocker"));
    // The blocker is a plain file, so any attempt to create "blocker/docs" would fail and show a
    // box; each query must succeed without trying to create anything.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The first root simply does not exist; the second can never be created.
    const QStringList roots{temp.filePath("docs"), temp.filePath("blocker/docs")};
    for (const QString &root : roots) {
        Globals::setTempDocsFolder(root);
        ScriptedPrompts prompts;
        const WorkingCopy copy(7, 8, "a:b.txt", 5);
        if (question == "path") {
            QCOMPARE(copy.path(), root + "/7/8/a b.txt");
            QCOMPARE(copy.folder(), root + "/7/8");
        } else if (question == "exists") {
            QVERIFY(!copy.exists());
        } else if (question == "differs") {
            QVERIFY(!copy.differs());
        } else {
            copy.remove();
        }
        QVERIFY2(!QFileInfo::exists(root), qPrintable(root));
        QCOMPARE(prompts.texts(), QStringList());
    }
    // Afterwards the temporary folder holds only the blocker, so no query left a level behind on
    // either root.
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"blocker"});
}

void TestFileHelpers::workingCopyDiffersOnTheWholeListedSize_data()
{
    QTest::addColumn<double>("listed");
    QTest::addColumn<bool>("differs");
    // The copy holds 5 bytes; the listed size counts without its fraction.
    QTest::newRow("just under") << 4.99 << true;
    QTest::newRow("at") << 5.0 << false;
    // 5.99 counts as 5, the same as the 5 bytes on disk, so it does not differ; 4.99 counts as 4
    // and does differ.
    QTest::newRow("fraction over") << 5.99 << false;
    QTest::newRow("just over") << 6.0 << true;
}

void TestFileHelpers::workingCopyDiffersOnTheWholeListedSize()
{
    QFETCH(double, listed);
    QFETCH(bool, differs);
    QVERIFY(m_temp.isValid());
    Globals::setTempDocsFolder(m_temp.path() + "/listed");
    RestFolder folder;
    folder.id = 2;
    folder.setProjectId(1);
    RestDocument document;
    document.name = "a:b.txt";
    document.size = listed;
    // Built from a folder and a document, the path uses the project id, then the folder id:
    // project 1 and folder 2 give ".../1/2".
    const WorkingCopy copy = WorkingCopy::of(folder, document);
    QCOMPARE(copy.folderId(), 2);
    QCOMPARE(copy.name(), QString("a:b.txt"));
    QVERIFY(copy.makeFolder());
    QCOMPARE(copy.path(), m_temp.path() + "/listed/1/2/a b.txt");
    // No file is there yet, so exists and differs are both false.
    QVERIFY(!copy.exists() && !copy.differs());
    QVERIFY(writeFile(copy.path(), "12345"));
    QVERIFY(copy.exists());
    QCOMPARE(copy.differs(), differs);
    copy.remove();
    QVERIFY(!copy.exists());
}

void TestFileHelpers::unusableNameHasNoCopy_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces only") << "   ";
}

void TestFileHelpers::unusableNameHasNoCopy()
{
    QFETCH(QString, name);
    QVERIFY(m_temp.isValid());
    Globals::setTempDocsFolder(m_temp.path() + "/unusable");
    const WorkingCopy copy(1, 2, name, 5);
    QVERIFY(copy.path().isNull());
    QVERIFY(!copy.exists());
    QVERIFY(!copy.differs());
    // The levels are made; the copy still has no place.
    QVERIFY(!copy.makeFolder());
    // The id levels are created even though the copy itself has no place.
    QVERIFY(QFileInfo(m_temp.path() + "/unusable/1/2").isDir());
    QVERIFY(!copy.differs());
    copy.remove(); // nothing to remove: harmless
    // Neither makeFolder nor remove may leave anything under the id folder.
    QCOMPARE(QDir(m_temp.path() + "/unusable/1/2")
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestFileHelpers::checkFileWritableLeavesContent()
{
    QVERIFY(m_temp.isValid());
    const QString path = m_temp.filePath("open.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // The check must open the file without truncating it; the content read back afterwards must
    // still be "keep me".
    QVERIFY(Utils::checkFileWritable(path, "open.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void TestFileHelpers::boxes_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Prompts::Icon>("icon");
    QTest::newRow("folder can't be made")
            << "path"
            << "Unable to make directory: %1/blocker/docs." << Prompts::Icon::Warning;
    QTest::newRow("project level can't be made")
            << "project"
            << "Unable to make directory: %1/docs/5." << Prompts::Icon::Warning;
    // A file that does not exist gets the "still open" message, and the message uses the display
    // name passed in, not the path.
    QTest::newRow("missing file") << "writable"
                                  << "The file 'plan.pdf' is still open in another application. "
                                     "Please close all applications using this file and try "
                                     "again."
                                  << Prompts::Icon::NoIcon;
}

void TestFileHelpers::boxes()
{
    QFETCH(QString, call);
    QFETCH(QString, text);
    QFETCH(Prompts::Icon, icon);
    QVERIFY(m_temp.isValid());
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QFile blocker(temp.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScriptedPrompts prompts;
    if (call == "path") {
        // A file where the temporary documents folder should be.
        Globals::setTempDocsFolder(temp.filePath("blocker/docs"));
        QVERIFY(!WorkingCopy(5, 6, "a.txt", 0).makeFolder());
    } else if (call == "project") {
        Globals::setTempDocsFolder(temp.filePath("docs"));
        QVERIFY(QDir(temp.path()).mkpath("docs"));
        // "docs/5" is a file, so the root exists but the project level cannot be created.
        QFile level(temp.filePath("docs/5"));
        QVERIFY(level.open(QIODevice::WriteOnly));
        level.close();
        QVERIFY(!WorkingCopy(5, 6, "a.txt", 0).makeFolder());
        // A query on that broken level still answers false, so a copy is never taken to differ
        // when it cannot exist.
        QVERIFY(!WorkingCopy(5, 6, "a.txt", 1).differs());
    } else {
        QVERIFY(!Utils::checkFileWritable(temp.filePath("missing.pdf"), "plan.pdf"));
    }
    QVERIFY(!prompts.boxes.isEmpty());
    QCOMPARE(prompts.texts().first(), text.arg(temp.path()));
    QCOMPARE(prompts.boxes.first().icon, icon);
    // Each box offers only an OK button.
    QCOMPARE(prompts.boxes.first().buttons, int(Prompts::Ok));
    // Only the level that failed is named; later levels are not tried.
    QVERIFY(!QFileInfo::exists(temp.filePath("docs/5/6")));
}

void TestFileHelpers::removeFileIfExists()
{
    QVERIFY(m_temp.isValid());
    const QString path = m_temp.filePath("gone.txt");
    // A path that does not exist also counts as success, so callers can remove a file without
    // checking first.
    QVERIFY(::removeFileIfExists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(::removeFileIfExists(path));
    QVERIFY(!QFileInfo::exists(path));
}

void TestFileHelpers::logTextEscapesControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << "Plan \u00e9t\u00e9.pdf"
                           << "Plan \u00e9t\u00e9.pdf";
    // Escaping the line break keeps a quoted name from starting a new, forged log line.
    QTest::newRow("line break") << "a\nERROR | forged"
                                << "a\\nERROR | forged";
    QTest::newRow("carriage return, tab") << "a\r\tb"
                                          << "a\\r\\tb";
    // The explicit length of 8 keeps the NUL, which is written as "\x00": two lowercase hex
    // digits, like every other control character.
    QTest::newRow("nul") << QString::fromUtf8("nul\0tail", 8) << "nul\\x00tail";
    QTest::newRow("other controls") << "\x01\x1f\x7f"
                                    << "\\x01\\x1f\\x7f";
    // Backslashes already in the text are left as they are.
    QTest::newRow("backslash stays") << "C:\\dir\\n.txt"
                                     << "C:\\dir\\n.txt";
}

void TestFileHelpers::logTextEscapesControls()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QCOMPARE(LogText::escaped(text), logged);
    // The byte variant must give the same text as the UTF-8 of the string variant.
    QCOMPARE(LogText::escapedUtf8(text.toUtf8()), logged.toUtf8());
}

// Whatever a quoted name holds, the application log gets one whole line.
void TestFileHelpers::applicationLogKeepsLinesWhole()
{
    QVERIFY(m_temp.isValid());
    const QString path = m_temp.filePath("app.log");
    // The escaping builder must be installed before the file logger exists so that the record
    // below passes through it. flushAll puts the bytes on disk before the file is read. Test
    // logging is restored before any check, because a failing check returns early.
    LogText::installEscapingLogBuilder();
    logToFile(path);
    LOG(INFO) << "saved " << QStringLiteral("a\nforged line\r\x01.txt") << " done";
    el::Loggers::flushAll();
    initTestLogging();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    // Exactly one newline means the control characters in the name were all escaped and only the
    // record's own ending remains.
    QCOMPARE(log.count('\n'), 1);
    // endsWith is used because the line begins with whatever prefix the log format adds.
    QVERIFY2(log.endsWith("saved a\\nforged line\\r\\x01.txt done\n"), log.constData());
}

OVT_TEST_MAIN(TestFileHelpers)
#include "tst_filehelpers.moc"
