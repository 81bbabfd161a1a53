// Imports one metadata.xlsx into an upload list of matching entries and
// prints the time the import took, the process's peak memory and the entries
// filled. With "read" in place of the rows, only reads every cell of the
// sheet (row by row until an empty first cell) and prints the time, the peak
// memory and the cells read.
// Usage: ovt_metadata_bench <metadata.xlsx> <rows>|read
#include "FakeService.h"
#include "rest/Rest.h"
#include "rest/RestFolder.h"
#include "transfer/MetadataProcessor.h"
#include "transfer/XlsxReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <metadata.xlsx> <rows>|read\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (qstrcmp(argv[2], "read") == 0) {
        QElapsedTimer timer;
        timer.start();
        int cells = 0;
        const XlsxReader::RowsRead read =
                XlsxReader::readRows(path, [&](const XlsxReader::Row &row) {
                    for (const QVariant &value : row.values)
                        cells += value.isValid() ? 1 : 0;
                    return true;
                });
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.3f %ld %d\n", timer.nsecsElapsed() / 1e9, usage.ru_maxrss, cells);
        return read == XlsxReader::RowsRead::Whole ? 0 : 1;
    }
    const int rows = QString::fromLocal8Bit(argv[2]).toInt();

    FakeService fake;
    if (!fake.start())
        return 1;
    // The fake takes only bearer tokens it issued.
    fake.issueTokens("at-0");
    const auto rest =
            std::make_shared<Rest>(fake.baseUrl(), "at-0", fake.baseUrl() + "oidc/token", "cid",
                                   QString(), 0, QString(), QString(), QString(), QString());
    RestFolder meta("Folder", 1501, "Meta", QString(), "documents", 0, 150, QString(), 0, 0, 2, 0,
                    RestFolderAccess());
    QList<UploadItem> items;
    for (int i = 0; i < rows; ++i) {
        UploadItem item;
        item.fileInfo = QFileInfo(QString("/upload/file%1.txt").arg(i, 6, 10, QChar('0')));
        items << item;
    }
    QTemporaryDir dir;
    MetadataProcessor processor({}, &items, rest, &meta);
    processor.setLogPath(dir.filePath("metadata_log.txt"));
    const MetaDataModel *model = processor.createMetadataModel({});
    processor.initMetaData(model->getColumnCount());

    QElapsedTimer timer;
    timer.start();
    processor.processMetadataXlsx(path, false, -1, {RestDocumentStatus(1, "Draft", 1)});
    const double seconds = timer.nsecsElapsed() / 1e9;

    int filled = 0;
    for (const UploadItem &item : qAsConst(items))
        filled += item.getMetaData(0).toString().isEmpty() ? 0 : 1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld %d\n", seconds, usage.ru_maxrss, filled);
    return filled == rows ? 0 : 1;
}
