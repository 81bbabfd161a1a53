/*
 * Tests that Utils::clearTempFolder deletes only program-made working copies (a numbered project
 * folder holding numbered folders of files) and spares everything else. Most cases name the folder
 * through Globals::setTempDocsFolder and call the overload with no arguments. One case passes the
 * folder and an encrypted subfolder explicitly, and checks that a live Utils::TransferActivity
 * keeps that subfolder. Other cases check that symbolic links are never followed out of the folder
 * and that a missing folder is left missing.
 */
#include "base/Globals.h"
#include "base/TempFolder.h"

#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TestTempFolder : public QObject
{
    Q_OBJECT

private slots:
    void removesOnlyWhatTheProgramMade();
    void encryptedCopiesStayWhileATransferRuns();
    void neverFollowsLinksOutOfTheFolder();
    void missingFolderIsHarmless();

private:
    // QVERIFY inside this void helper returns only from the helper, so a failed open is recorded
    // but the calling test keeps running.
    static void writeFile(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
    // Hidden and System are included so entries such as ".hidden" appear; QDir sorts by name by
    // default, which the list comparisons rely on.
    static QStringList entries(const QString &path)
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                    QDir::System);
    }
};

void TestTempFolder::removesOnlyWhatTheProgramMade()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The argument-free clearTempFolder calls below work on this globally set folder.
    Globals::setTempDocsFolder(temp.path());
    QDir root(temp.path());
    // Working copies: project id / folder id / name.
    QVERIFY(root.mkpath("12/34"));
    // An empty numbered folder, expected to be removed along with "12".
    QVERIFY(root.mkpath("7"));
    writeFile(temp.filePath("12/34/doc.pdf"));
    // The user's own things, when the folder option points at such a folder.
    QVERIFY(root.mkpath("a/b/c"));
    QVERIFY(root.mkpath(".hidden"));
    QVERIFY(root.mkpath("with space"));
    QVERIFY(root.mkpath("12a"));
    writeFile(temp.filePath("a/b/c/doc.pdf"));
    writeFile(temp.filePath("with space/x"));
    writeFile(temp.filePath("loose.txt"));
    // A numeric name on a plain file, not a folder, so it must survive.
    writeFile(temp.filePath("99"));
    // Numbered folders of the user's own: files or deeper folders where a
    // working copy never is.
    QVERIFY(root.mkpath("2024"));
    writeFile(temp.filePath("2024/notes.txt"));
    QVERIFY(root.mkpath("2023/05/scans"));
    // Shaped like working copies but for the name of the folder in it.
    QVERIFY(root.mkpath("2022/invoices"));
    writeFile(temp.filePath("2022/invoices/a.pdf"));

    // Afterwards only "12" and "7" should be gone from the root.
    Utils::clearTempFolder();

    QCOMPARE(entries(temp.path()),
             QStringList({".hidden", "12a", "2022", "2023", "2024", "99", "a", "loose.txt",
                          "with space"}));
    QVERIFY(QFile::exists(temp.filePath("2024/notes.txt")));
    QVERIFY(QFile::exists(temp.filePath("2022/invoices/a.pdf")));
    QVERIFY(QFile::exists(temp.filePath("a/b/c/doc.pdf")));
}

void TestTempFolder::encryptedCopiesStayWhileATransferRuns()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QDir root(temp.path());
    QVERIFY(root.mkpath("encrypted"));
    QVERIFY(root.mkpath("other"));
    writeFile(temp.filePath("encrypted/a.zlt"));
    {
        // While this object is in scope, the encrypted folder passed as the second argument must
        // be left alone.
        Utils::TransferActivity running;
        Utils::clearTempFolder(temp.path(), temp.filePath("encrypted"));
        QVERIFY(QFile::exists(temp.filePath("encrypted/a.zlt")));
    }
    // With no transfer running, the encrypted folder goes, while "other" stays because its name is
    // not numeric.
    Utils::clearTempFolder(temp.path(), temp.filePath("encrypted"));
    QCOMPARE(entries(temp.path()), QStringList({"other"}));
}

void TestTempFolder::neverFollowsLinksOutOfTheFolder()
{
    QTemporaryDir temp, outside;
    QVERIFY(temp.isValid() && outside.isValid());
    Globals::setTempDocsFolder(temp.path());
    QDir root(temp.path());
    QVERIFY(QDir(outside.path()).mkpath("keep/deep"));
    writeFile(outside.filePath("keep/deep/precious.txt"));
    writeFile(outside.filePath("precious2.txt"));

    // A link to an outside folder directly in the temp folder, one inside a
    // project folder, and a link to an outside file inside it.
    QVERIFY(QFile::link(outside.filePath("keep"), temp.filePath("11")));
    QVERIFY(root.mkpath("12"));
    QVERIFY(QFile::link(outside.path(), temp.filePath("12/inner")));
    QVERIFY(QFile::link(outside.filePath("precious2.txt"), temp.filePath("12/file")));

    // The links may be deleted themselves, but nothing they point to may be touched.
    Utils::clearTempFolder();

    QVERIFY(!QFileInfo(temp.filePath("11")).isSymLink());
    QVERIFY(!QFileInfo::exists(temp.filePath("12")));
    QVERIFY(QFile::exists(outside.filePath("keep/deep/precious.txt")));
    QVERIFY(QFile::exists(outside.filePath("precious2.txt")));
}

void TestTempFolder::missingFolderIsHarmless()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The folder is deliberately absent, and clearing must not create it.
    Globals::setTempDocsFolder(temp.filePath("not-there"));
    Utils::clearTempFolder();
    QVERIFY(!QFileInfo::exists(temp.filePath("not-there")));
}

OVT_TEST_MAIN(TestTempFolder)
#include "tst_tempfolder.moc"
