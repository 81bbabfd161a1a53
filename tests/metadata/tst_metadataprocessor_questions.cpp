// The header question a sheet raises, asked from a worker thread: answered,
// cancelled, skipped; the sheets found among the entries; the log's lines.
#include "MetadataProcessorTestSupport.h"
#include "TestMetadataProcessor.h"
#include "Waits.h"

#include "transfer/MetadataProcessor.h"

#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Runs work on a worker thread while this thread keeps serving queued calls;
// false when the worker hasn't ended after a generous while (a deadlock).
bool runOnWorker(const std::function<void()> &work)
{
    std::unique_ptr<QThread> worker(QThread::create(work));
    QEventLoop loop;
    bool timedOut = false;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(hangMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    worker->start();
    loop.exec();
    if (timedOut && !worker->isFinished()) {
        worker->terminate(); // don't leave a thread blocked for ever behind the test
        worker->wait();
        return false;
    }
    worker->wait(); // finished() comes just before the thread has returned
    return true;
}

} // namespace

void TestMetadataProcessor::questionAnswered_data()
{
    QTest::addColumn<bool>("early"); // answered inside the signal, before the worker waits
    QTest::newRow("answer after the worker waits") << false;
    QTest::newRow("answer before the worker waits") << true;
}

void TestMetadataProcessor::questionAnswered()
{
    QFETCH(bool, early);
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    const QVector<QVariant> initial = list.at(0).metaData;
    QList<QString> asked;
    MetaDataModel *shown = nullptr;
    QObject gui;
    connect(
            p.get(), &MetadataProcessor::metadataVerificationRequested, &gui,
            [&](QList<QString> headers, MetaDataModel *model, QList<int> *mapping) {
                asked = headers;
                shown = model;
                // Shorter than the headers: the rest are not used.
                *mapping = {col("Title"), -2};
                p->setVerified(true);
            },
            early ? Qt::DirectConnection : Qt::AutoConnection);
    // The same processor asks again and again; no answer is lost or reused.
    for (int round = 0; round < 100; ++round) {
        asked.clear();
        QVERIFY(runOnWorker(
                [&] { p->processMetadataXlsx(fixture("import_basic.xlsx"), true, -1, statuses); }));
        QCOMPARE(asked.size(), 12);
        QCOMPARE(shown, p->getMetaDataModel());
        QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString::fromUtf8("Alpha été")));
        QCOMPARE(list.at(0).getDescription(), QString("first file"));
        QCOMPARE(list.at(0).getMetaData(col("Pages")), QVariant(QString()));
        list[0].metaData = initial;
        list[0].description.clear();
    }
}

void TestMetadataProcessor::cancelAnswersTheQuestion()
{
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    QObject gui;
    connect(p.get(), &MetadataProcessor::metadataVerificationRequested, &gui, [&] { p->cancel(); });
    QVERIFY(runOnWorker(
            [&] { p->processMetadataXlsx(fixture("import_basic.xlsx"), true, -1, statuses); }));
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(lines(f.localPath("metadata_log.txt")).last(),
             QString("the usage of the metadata.xlsx file was skipped"));
    // A later question is answered at once.
    p->processMetadataXlsx(fixture("import_basic.xlsx"), true, -1, statuses);
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));
}

// "Skip" in the header dialog: nothing from the sheet, and the log says so.
void TestMetadataProcessor::skipAnswerLeavesTheSheetUnused()
{
    list = items({{"a.txt"}});
    auto p = processor(&meta, {});
    prepare(*p);
    QObject gui;
    connect(p.get(), &MetadataProcessor::metadataVerificationRequested, &gui,
            [&](QList<QString>, MetaDataModel *, QList<int> *mapping) {
                *mapping = {col("Title"), -2};
                p->setVerified(false);
            });
    QVERIFY(runOnWorker(
            [&] { p->processMetadataXlsx(fixture("import_basic.xlsx"), true, -1, statuses); }));
    QCOMPARE(list.at(0).getMetaData(col("Title")), QVariant(QString()));
    QCOMPARE(list.at(0).getDescription(), QString());
    QCOMPARE(lines(f.localPath("metadata_log.txt")).last(),
             QString("the usage of the metadata.xlsx file was skipped"));
}

void TestMetadataProcessor::detectsSpreadsheets()
{
    // Two spreadsheets in two folders: both read, neither asks, both left out.
    list = items({{"one/"},
                  {"one/metadata.xlsx", 0},
                  {"one/a.txt", 0},
                  {"two/"},
                  {"two/metadata.xlsx", 3},
                  {"two/a.txt", 3},
                  {"Metadata.xlsx"}});
    QFile::remove(list.at(1).getFileInfo().absoluteFilePath());
    QFile::copy(fixture("import_gap.xlsx"), list.at(1).getFileInfo().absoluteFilePath());
    QFile::remove(list.at(4).getFileInfo().absoluteFilePath());
    QFile::copy(fixture("import_basic.xlsx"), list.at(4).getFileInfo().absoluteFilePath());
    auto p = processor(&meta, {});
    prepare(*p);
    int questions = 0;
    connect(p.get(), &MetadataProcessor::metadataVerificationRequested, this, [&] { ++questions; });
    p->detectMetadataFiles(statuses);
    QCOMPARE(questions, 0);
    QCOMPARE(list.at(2).getMetaData(col("Title")), QVariant("Alpha"));
    QCOMPARE(list.at(5).getMetaData(col("Title")), QVariant(QString::fromUtf8("Alpha été")));
    QVERIFY(!list.at(1).selected);
    QVERIFY(!list.at(4).selected);
    QVERIFY(list.at(6).selected); // another letter case is an ordinary file
}

// A name or cell text with control characters can't break or forge a
// line of the metadata log; the log is private.
void TestMetadataProcessor::logLinesStayWhole()
{
    QFile::remove(f.localPath("metadata_log.txt"));
    auto p = processor(&meta, {});
    p->writeMetadataLog(QStringLiteral("filename 'a\r\nforged line.txt' matched\x01"));
    QCOMPARE(lines(f.localPath("metadata_log.txt")),
             QStringList{"filename 'a\\r\\nforged line.txt' matched\\x01"});
    QCOMPARE(QFile::permissions(f.localPath("metadata_log.txt")) &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther),
             QFileDevice::Permissions());
}
