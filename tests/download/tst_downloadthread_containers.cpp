// The container questions, with containers of ours and of the openssl tool,
// whole and damaged, and keys that stay out of the logs.
#include "TestDownloadThread.h"

#include "Harness.h"
#include "TestFiles.h"
#include "TestLogging.h"
#include "Waits.h"
#include "crypto/ZaltConstants.h"
#include "crypto/ZaltCrypt.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <easylogging++.h>

#include <memory>

namespace {

// Collects the text of every Qt message sent while keysStayOutOfTheLog runs.
QStringList qtMessages;

// Keeps only the message text. The type and context are ignored.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    qtMessages << message;
}

// The key both container makers encrypt with, and the answer the tests give as the right key.
const QString keyText = QStringLiteral("correct horse");

// Runs the openssl command line tool, an implementation independent of ours.
bool runOpenssl(const QStringList &arguments)
{
    // Without openssl on the PATH this returns false. The callers then return an empty array and
    // the tests skip.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, arguments);
    // Succeeds only if the tool finishes within hangMs, exits normally and exits with code 0.
    return process.waitForFinished(hangMs) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0;
}

} // namespace

// Writes content to plain.bin in the scratch folder and encrypts it with ZaltCrypt into
// scratch/encrypted. Returns the container's bytes, or an empty array if any step fails.
QByteArray TestDownloadThread::ourContainer(const QByteArray &content)
{
    const QString source = scratch.filePath("plain.bin");
    if (!writeFile(source, content))
        return QByteArray();
    ZaltCrypt crypt(scratch.filePath("encrypted"));
    // The output folder is created before encrypt writes into it.
    QDir().mkpath(scratch.filePath("encrypted"));
    // encrypt returns a heap QFileInfo or null. The unique_ptr takes ownership, and null leads to
    // the empty result below.
    std::unique_ptr<QFileInfo> container(crypt.encrypt(source, keyText));
    return container ? readFile(container->absoluteFilePath()) : QByteArray();
}

QByteArray TestDownloadThread::opensslContainer(const QByteArray &content)
{
    // The plaintext is encryptedFileMarker, then the content, then '1', padded with zeros to whole
    // 16-byte blocks, because -nopad makes openssl add no padding of its own.
    QByteArray plain = QByteArray(encryptedFileMarker) + content + '1';
    // For example, a 40-byte plain gives 40 % 16 = 8, so 8 zeros are added to reach 48. A 32-byte
    // plain gives (16 - 0) % 16 = 0, so nothing is added.
    plain.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
    // A fixed 16-byte vector. It is passed to openssl in hex and placed raw at the front of the
    // container.
    const QByteArray iv("0123456789abcdef");
    // SHA-256 of the key text in hex, which is 64 characters. -K reads them as the 32-byte AES-256
    // key.
    const QByteArray key =
            QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha256).toHex();
    if (!writeFile(scratch.filePath("plain.bin"), plain) ||
        !runOpenssl({"enc", "-aes-256-cbc", "-nopad", "-K", key, "-iv", iv.toHex(), "-in",
                     scratch.filePath("plain.bin"), "-out", scratch.filePath("cipher.bin")}))
        return QByteArray();
    // The layout is the 16-byte vector, then encryptedFileTag, then the ciphertext. This is the 16
    // + 7 byte header that damagedOpensslContainers cuts and flips around.
    return iv + encryptedFileTag + readFile(scratch.filePath("cipher.bin"));
}

void TestDownloadThread::decryptedFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("revision");
    QTest::addColumn<QString>("expected");
    // A document only loses its final ".zlt".
    QTest::newRow("document") << "/d/report.docx.zlt" << false << "/d/report.docx";
    // For a revision, " (rev N)" moves in front of the last dot of what remains. "report.docx (rev
    // 3)" becomes "report (rev 3).docx".
    QTest::newRow("revision") << "/d/report.docx (rev 3).zlt" << true << "/d/report (rev 3).docx";
    // With no dot in the name, the mark has nowhere to move and stays at the end.
    QTest::newRow("revision without dot") << "/d/README(rev 1).zlt" << true << "/d/README(rev 1)";
    QTest::newRow("revision without mark") << "/d/plan.pdf.zlt" << true << "/d/plan.pdf";
    // Dots and marks in folder names are left alone. Only the file name is rewritten.
    QTest::newRow("dotted folder")
            << "/d/v1.2 (rev 9)/README (rev 1).zlt" << true << "/d/v1.2 (rev 9)/README (rev 1)";
    // Only the file name's ending is stripped, not a ".zlt" in a folder name or in the middle of
    // the name.
    QTest::newRow("dotted folder, document") << "/d/a.zlt/x.zlt" << false << "/d/a.zlt/x";
    QTest::newRow("zlt inside the name") << "/d/a.zlt.b.zlt" << false << "/d/a.zlt.b";
}

void TestDownloadThread::decryptedFileName()
{
    QFETCH(QString, path);
    QFETCH(bool, revision);
    QFETCH(QString, expected);
    QCOMPARE(DownloadThread::decryptedFileName(path, revision), expected);
}

void TestDownloadThread::containers_data()
{
    QTest::addColumn<QString>("maker");     // "ours", "openssl", "tagless" or a misplaced tag
    QTest::addColumn<QStringList>("names"); // the listed names of the containers
    QTest::addColumn<QStringList>("keys");  // answers in order; "-" is Cancel
    QTest::addColumn<bool>("forAll");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("files"); // what the folder holds afterwards

    // The status an entry gets when its key question is answered with Cancel.
    const QString canceled = failed("User canceled key input");
    // Both makers are run, so a container from the openssl tool must decrypt with our code as well
    // as our own does.
    for (const QString maker : {"ours", "openssl"}) {
        QTest::addRow("%s: right key", qPrintable(maker))
                << maker << QStringList{"a.txt.zlt"} << QStringList{keyText} << false
                << QStringList{"key a.txt.zlt"} << QStringList{ok()} << QStringList{"a.txt"};
        // A wrong key gets a "wrong key" question for the same container, and the right key then
        // succeeds.
        QTest::addRow("%s: wrong then right", qPrintable(maker))
                << maker << QStringList{"a.txt.zlt"} << QStringList{"nope", keyText} << false
                << QStringList{"key a.txt.zlt", "wrong key a.txt.zlt"} << QStringList{ok()}
                << QStringList{"a.txt"};
    }
    // Cancelling after a wrong key fails the entry and leaves neither the container nor a
    // decrypted file.
    QTest::newRow("wrong then cancel")
            << "ours" << QStringList{"a.txt.zlt"} << QStringList{"nope", "-"} << false
            << QStringList{"key a.txt.zlt", "wrong key a.txt.zlt"} << QStringList{canceled}
            << QStringList{};
    // A cancel without use for all applies to that entry only. The next container is still asked
    // about.
    QTest::newRow("cancel, then asked again")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{"-", keyText} << false
            << QStringList{"key a.txt.zlt", "key b.txt.zlt"} << QStringList{canceled, ok()}
            << QStringList{"b.txt"};
    // A cancel with use for all fails the remaining containers as "Canceled by user" without
    // asking again.
    QTest::newRow("cancel with use for all cancels the rest")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{"-"} << true
            << QStringList{"key a.txt.zlt"} << QStringList{canceled, failed("Canceled by user")}
            << QStringList{};
    // The same answers after a wrong key.
    QTest::newRow("wrong, then cancel with use for all cancels the rest")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{"nope", "-"} << true
            << QStringList{"key a.txt.zlt", "wrong key a.txt.zlt"}
            << QStringList{canceled, failed("Canceled by user")} << QStringList{};
    // After a wrong key, a cancel without use for all still leaves the next container's question
    // to come.
    QTest::newRow("wrong, then cancel without use for all asks the next")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{"nope", "-", keyText}
            << false << QStringList{"key a.txt.zlt", "wrong key a.txt.zlt", "key b.txt.zlt"}
            << QStringList{canceled, ok()} << QStringList{"b.txt"};
    // A right key given with use for all is reused, so the second container is decrypted without a
    // question.
    QTest::newRow("use for all asks once")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{keyText} << true
            << QStringList{"key a.txt.zlt"} << QStringList{ok(), ok()}
            << QStringList{"a.txt", "b.txt"};
    QTest::newRow("without use for all asks each time")
            << "ours" << QStringList{"a.txt.zlt", "b.txt.zlt"} << QStringList{keyText, keyText}
            << false << QStringList{"key a.txt.zlt", "key b.txt.zlt"} << QStringList{ok(), ok()}
            << QStringList{"a.txt", "b.txt"};
    // The five leading spaces only flag the row as a revision in containers(). The question and
    // the file show the name without them.
    QTest::newRow("revision mark moves before the extension")
            << "ours" << QStringList{"     report.docx (rev 3).zlt"} << QStringList{keyText}
            << false << QStringList{"key report.docx (rev 3).zlt"} << QStringList{ok()}
            << QStringList{"report (rev 3).docx"};
    // Bytes the thread does not take for a container: no question is asked, the entry succeeds and
    // the file keeps its .zlt name.
    QTest::newRow("tag-less .zlt stays as downloaded")
            << "tagless" << QStringList{"a.txt.zlt"} << QStringList{} << false << QStringList{}
            << QStringList{ok()} << QStringList{"a.txt.zlt"};
    // The tag counts only at bytes 16 to 22, behind the vector.
    for (const char *maker :
         {"tag first", "vector of 15", "vector of 17", "tag only", "vector of 15, tag only"})
        QTest::addRow("%s: stays as downloaded", maker)
                << maker << QStringList{"a.txt.zlt"} << QStringList{} << false << QStringList{}
                << QStringList{ok()} << QStringList{"a.txt.zlt"};
    // A real container named with ".ZLT" gets no question and stays as downloaded.
    QTest::newRow("upper-case extension is not examined")
            << "ours" << QStringList{"a.txt.ZLT"} << QStringList{} << false << QStringList{}
            << QStringList{ok()} << QStringList{"a.txt.ZLT"};
}

void TestDownloadThread::containers()
{
    QFETCH(QString, maker);
    QFETCH(QStringList, names);
    QFETCH(QStringList, keys);
    QFETCH(bool, forAll);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, files);

    const QByteArray content = "the secret content\n";
    QByteArray bytes;
    // The vector is used only by the hand-made byte sets below. The openssl container brings its
    // own.
    const QByteArray vector("0123456789abcdef");
    // The misplaced-tag makers start from the openssl container. "tag first" drops its 16-byte
    // vector, "vector of 15" drops one byte and "vector of 17" adds one, so the tag no longer sits
    // at bytes 16 to 22.
    if (maker == "ours")
        bytes = ourContainer(content);
    else if (maker == "tagless")
        bytes = vector + "Zalt_01" + QByteArray(32, 'x');
    else if (maker == "tag only")
        bytes = encryptedFileTag;
    else if (maker == "vector of 15, tag only")
        bytes = vector.left(15) + encryptedFileTag;
    else
        bytes = opensslContainer(content);
    // openssl's container with its tag elsewhere than behind the vector
    if (!bytes.isEmpty() && maker == "tag first")
        bytes = bytes.mid(16);
    else if (!bytes.isEmpty() && maker == "vector of 15")
        bytes = bytes.mid(1);
    else if (!bytes.isEmpty() && maker == "vector of 17")
        bytes.prepend('v');
    // Skipped whenever a maker gave nothing, most likely because openssl is missing.
    if (bytes.isEmpty())
        QSKIP("container could not be made (is openssl installed?)");

    // Documents get ids 601, 602 and so on. A revision entry also gets revision id 1601 + i,
    // served with the same bytes, so i = 0 gives document 601 and revision 1601.
    QList<DownloadItem> items;
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(f.setRemoteFile(601 + i, bytes));
        const bool revision = names.at(i).startsWith("     ");
        add(items, documentEntry(601 + i, names.at(i), f.localPath(), -1, revision ? 1601 + i : 0));
        if (revision)
            QVERIFY(f.setRemoteFile(1601 + i, bytes));
    }
    Harness harness(items, f.session());
    // Answers are used in order. "-" becomes an empty key, which the harness treats as Cancel, and
    // every answer carries the row's use-for-all setting.
    for (const QString &key : keys)
        harness.keyAnswers << qMakePair(key == "-" ? QString() : key, forAll);
    QVERIFY(harness.run());
    QCOMPARE(harness.questions, questions);
    QCOMPARE(harness.statusTexts(), statuses);
    // Hidden files are included too, so any leftover temporary file would break the comparison.
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden), files);
    // Where each entry ended: the decrypted file, or nothing for a failure.
    const QVector<QString> ended = harness.thread->itemFiles();
    // itemFiles is indexed like the entries. A succeeded entry names a file that was kept, and a
    // failed one names none.
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses.at(i) == ok())
            QVERIFY(files.contains(QFileInfo(ended.at(i)).fileName()));
        else
            QVERIFY(ended.at(i).isEmpty());
    }
    // A file still named .zlt, in either case, must hold the downloaded bytes unchanged. Every
    // other file holds the decrypted content.
    for (const QString &file : files)
        QCOMPARE(readFile(f.localPath(file)),
                 file.contains(".zlt", Qt::CaseInsensitive) ? bytes : content);
}

void TestDownloadThread::decryptedTargetRefusedKeepsContainer()
{
    const QByteArray bytes = ourContainer("new content");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(601, bytes));
    QVERIFY(writeFile(f.localPath("a.txt"), "old a"));
    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    // The overwrite question about a.txt is answered No.
    harness.overwriteAnswers << qMakePair(false, false);
    QVERIFY(harness.run());
    // The overwrite question is asked about the decrypted name, a.txt. After a No, no key is asked
    // for.
    QCOMPARE(harness.questions, QStringList({"overwrite a.txt"}));
    QCOMPARE(harness.statusTexts(), QStringList({ok()}));
    QCOMPARE(readFile(f.localPath("a.txt")), QByteArray("old a"));
    // The refused decryption still leaves the downloaded container beside the older a.txt, and the
    // entry counts as a success.
    QCOMPARE(readFile(f.localPath("a.txt.zlt")), bytes);
}

void TestDownloadThread::damagedContainerKeepsOldTarget()
{
    QByteArray bytes = ourContainer(QByteArray(100, 'n'));
    QVERIFY(!bytes.isEmpty());
    // Removing 5 bytes leaves the ciphertext short of a whole 16-byte block.
    bytes.chop(5); // no longer whole blocks
    QVERIFY(f.setRemoteFile(601, bytes));
    QVERIFY(writeFile(f.localPath("a.txt"), "old a"));
    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    harness.keyAnswers << qMakePair(keyText, false);
    QVERIFY(harness.run());
    const QStringList statuses = harness.statusTexts();
    QVERIFY2(statuses.at(0).startsWith("3 "), qPrintable(statuses.at(0)));
    QCOMPARE(readFile(f.localPath("a.txt")), QByteArray("old a"));
    QCOMPARE(readFile(f.localPath("a.txt.zlt")), bytes); // kept for another try
    // Failed entries send no log request.
    QCOMPARE(transferRequests().filter("/api/rest/Log").size(), 0);
}

// The user agreed to replace their own "a.txt.zlt", then gave no key: the new
// container is all that is left of it, so it stays.
void TestDownloadThread::undecryptedContainerOverOwnFileStays()
{
    const QByteArray bytes = ourContainer("new content");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(601, bytes));
    QVERIFY(writeFile(f.localPath("a.txt.zlt"), "the user's older container"));
    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    // An empty key answers the key question with Cancel.
    harness.keyAnswers << qMakePair(QString(), false);
    QVERIFY(harness.run());
    QCOMPARE(harness.questions, QStringList({"overwrite a.txt.zlt", "key a.txt.zlt"}));
    QCOMPARE(harness.statusTexts(), QStringList({failed("User canceled key input")}));
    // The user's older container is gone, since they agreed to replace it, and only the new one is
    // left.
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.txt.zlt"}));
    QCOMPARE(readFile(f.localPath("a.txt.zlt")), bytes);
}

// Containers of the openssl tool damaged at different places, each over an
// older decrypted file the user agreed to replace.
void TestDownloadThread::damagedOpensslContainers_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QString>("status"); // a prefix of the entry's status
    QTest::addColumn<QStringList>("files");

    // The overwrite question is asked about a.txt before any key question.
    const QStringList overwriteThenKey{"overwrite a.txt", "key a.txt.zlt"};
    const QStringList both{"a.txt", "a.txt.zlt"};
    // In this row and the next three, decryption fails with a status starting "3 ". The older
    // a.txt and the downloaded container both remain.
    QTest::newRow("header without blocks") << "header" << overwriteThenKey << "3 " << both;
    QTest::newRow("last block missing") << "cut" << overwriteThenKey << "3 " << both;
    QTest::newRow("last block flipped") << "last" << overwriteThenKey << "3 " << both;
    QTest::newRow("a byte too many") << "extra" << overwriteThenKey << "3 " << both;
    // In CBC a flipped ciphertext byte garbles its whole plaintext block, and the first block
    // holds encryptedFileMarker. The key then looks wrong, and the second, empty answer cancels.
    QTest::newRow("first block flipped reads as a wrong key")
            << "first" << (overwriteThenKey + QStringList{"wrong key a.txt.zlt"})
            << failed("User canceled key input") << QStringList{"a.txt"};
    // At 22 bytes, one short of the header, the file is not taken for a container. Its .zlt name
    // stays, so there is nothing to overwrite or ask.
    QTest::newRow("shorter than the header is no container")
            << "short" << QStringList{} << ok() << both;
}

void TestDownloadThread::damagedOpensslContainers()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, questions);
    QFETCH(QString, status);
    QFETCH(QStringList, files);

    QByteArray bytes = opensslContainer(QByteArray(100, 'n'));
    if (bytes.isEmpty())
        QSKIP("container could not be made (is openssl installed?)");
    // 16 bytes of vector plus 7 of tag.
    const int header = 16 + 7;
    // The damages are: keep only the 23-byte header; cut the last cipher block; flip a bit 20
    // bytes from the end, inside the next-to-last block; add one byte so the length is no longer
    // whole blocks; flip a byte in the first cipher block; or cut to 22 bytes.
    if (damage == "header")
        bytes.truncate(header);
    else if (damage == "cut")
        bytes.chop(16);
    else if (damage == "last")
        bytes[bytes.size() - 20] = char(bytes.at(bytes.size() - 20) ^ 0x40);
    else if (damage == "extra")
        bytes.append('x');
    else if (damage == "first")
        bytes[header + 3] = char(bytes.at(header + 3) ^ 0x01);
    else if (damage == "short")
        bytes.truncate(header - 1);
    QVERIFY(f.setRemoteFile(601, bytes));
    QVERIFY(writeFile(f.localPath("a.txt"), "old a"));
    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    harness.overwriteAnswers << qMakePair(true, false);
    // The second, empty answer is used only when a wrong key brings a second question, as in the
    // "first" row.
    harness.keyAnswers << qMakePair(keyText, false) << qMakePair(QString(), false);
    QVERIFY(harness.run());
    QCOMPARE(harness.questions, questions);
    QVERIFY2(harness.statusTexts().value(0).startsWith(status),
             qPrintable(harness.statusTexts().value(0)));
    // Nothing half-written beside them, and the older file whole.
    QCOMPARE(QDir(f.localPath()).entryList(QDir::Files | QDir::Hidden), files);
    // In every row the older decrypted file survives the failed or skipped decryption.
    QCOMPARE(readFile(f.localPath("a.txt")), QByteArray("old a"));
    if (files.contains("a.txt.zlt"))
        QCOMPARE(readFile(f.localPath("a.txt.zlt")), bytes);
}

void TestDownloadThread::keysStayOutOfTheLog()
{
    const QByteArray bytes = ourContainer("content");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(601, bytes));
    const QString logPath = scratch.filePath("keys.log");
    logToFile(logPath);
    qtMessages.clear();
    // Also records what goes through Qt's message handler, not only what reaches the log file.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);

    QList<DownloadItem> items;
    add(items, documentEntry(601, "a.txt.zlt", f.localPath()));
    Harness harness(items, f.session());
    // Both the wrong key and the right one must stay out of the log file and the Qt messages.
    harness.keyAnswers << qMakePair(QString("wrong-Secret-8"), false) << qMakePair(keyText, false);
    const bool ran = harness.run();

    // The previous handler is restored before any QVERIFY, because a failing check returns early
    // and would leave recordMessage installed.
    qInstallMessageHandler(previous);
    // Flushed so the file holds every line before it is read.
    el::Loggers::flushAll();
    initTestLogging();
    QVERIFY(ran);
    QCOMPARE(harness.statusTexts(), QStringList({ok()}));
    const QString log = QString::fromUtf8(readFile(logPath));
    QVERIFY(log.contains("downloadDocument() successful")); // the log was written
    // The check covers every key the user typed, including the wrong one.
    for (const QString &secret : {QString("wrong-Secret-8"), keyText}) {
        QVERIFY(!log.contains(secret));
        QVERIFY(!qtMessages.join('\n').contains(secret));
    }
}
