#include "app/Globals.h"
#include "browse/TempFolder.h"

#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TestTempFolder : public QObject
{
    Q_OBJECT

private slots:
    void removesSubfoldersKeepsFiles();
    void neverFollowsLinksOutOfTheFolder();
    void missingFolderIsHarmless();

private:
    static void writeFile(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
};

void TestTempFolder::removesSubfoldersKeepsFiles()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    Globals::setTempDocsFolder(temp.path());
    QDir root(temp.path());
    // Working copies live under project-id folders; the folder may also hold
    // the user's own things when it was pointed elsewhere.
    QVERIFY(root.mkpath("101/201/c"));
    QVERIFY(root.mkpath("7"));
    QVERIFY(root.mkpath(".hidden"));
    QVERIFY(root.mkpath("with space"));
    QVERIFY(root.mkpath("12a"));
    writeFile(temp.filePath("101/201/c/doc.pdf"));
    writeFile(temp.filePath("101/top.txt"));
    writeFile(temp.filePath("with space/x"));
    writeFile(temp.filePath("loose.txt"));
    writeFile(temp.filePath("42"));

    Utils::clearTempFolder();

    QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             (QStringList{".hidden", "12a", "42", "loose.txt", "with space"}));
    QVERIFY(QFile::exists(temp.filePath("with space/x")));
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
    // subfolder, and a link to an outside file inside a subfolder.
    QVERIFY(QFile::link(outside.filePath("keep"), temp.filePath("55")));
    QVERIFY(root.mkpath("101"));
    QVERIFY(QFile::link(outside.path(), temp.filePath("101/inner")));
    QVERIFY(QFile::link(outside.filePath("precious2.txt"), temp.filePath("101/file")));

    Utils::clearTempFolder();

    QVERIFY(!QFileInfo(temp.filePath("55")).isSymLink());
    QVERIFY(!QFileInfo::exists(temp.filePath("101")));
    QVERIFY(QFile::exists(outside.filePath("keep/deep/precious.txt")));
    QVERIFY(QFile::exists(outside.filePath("precious2.txt")));
}

void TestTempFolder::missingFolderIsHarmless()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    Globals::setTempDocsFolder(temp.filePath("not-there"));
    Utils::clearTempFolder();
    QVERIFY(!QFileInfo::exists(temp.filePath("not-there")));
}

OVT_TEST_MAIN(TestTempFolder)
#include "tst_tempfolder.moc"
