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
    QVERIFY(root.mkpath("a/b/c"));
    QVERIFY(root.mkpath(".hidden"));
    QVERIFY(root.mkpath("with space"));
    writeFile(temp.filePath("a/b/c/doc.pdf"));
    writeFile(temp.filePath("a/top.txt"));
    writeFile(temp.filePath("with space/x"));
    writeFile(temp.filePath("loose.txt"));

    Utils::clearTempFolder();

    QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"loose.txt"});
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
    QVERIFY(QFile::link(outside.filePath("keep"), temp.filePath("linkdir")));
    QVERIFY(root.mkpath("sub"));
    QVERIFY(QFile::link(outside.path(), temp.filePath("sub/inner")));
    QVERIFY(QFile::link(outside.filePath("precious2.txt"), temp.filePath("sub/file")));

    Utils::clearTempFolder();

    QVERIFY(!QFileInfo(temp.filePath("linkdir")).isSymLink());
    QVERIFY(!QFileInfo::exists(temp.filePath("sub")));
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
