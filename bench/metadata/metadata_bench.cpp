// Imports one metadata.xlsx into an upload list of matching entries, with
// the forms of the fake service's "Meta" folder read from a file (the
// service's answer to the folder's repository links), and prints the time
// the import took and its CPU time, measured inside the process, and the
// entries filled: "work=<s> work_cpu=<s> filled=<n>". Status 1 unless every
// entry was filled. Needs no service: linked only to the import, not to the
// service client.
// Usage: ovt_metadata_bench <forms.json> <metadata.xlsx> <rows>
#include "rest/JSONParser.h"
#include "rest/MetaDataModel.h"
#include "rest/RestDocumentStatus.h"
#include "transfer/MetadataLog.h"
#include "transfer/MetadataSheetImport.h"
#include "transfer/UploadItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <forms.json> <metadata.xlsx> <rows>\n", argv[0]);
        return 2;
    }
    QFile formsFile(QString::fromLocal8Bit(argv[1]));
    if (!formsFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "can't read %s\n", argv[1]);
        return 2;
    }
    const QList<RestForm> forms =
            JSONParser::parseMetaDataFormsFromRepositoryLinks(formsFile.readAll());
    const QString path = QString::fromLocal8Bit(argv[2]);
    const int rows = QString::fromLocal8Bit(argv[3]).toInt();

    UploadList items;
    for (int i = 0; i < rows; ++i) {
        items << UploadItem::of(QFileInfo(QString("/upload/file%1.txt").arg(i, 6, 10, QChar('0'))));
    }
    // As the upload processor lays out the forms: a flag of each entry.
    const MetaDataModel model(forms, std::make_shared<QList<bool>>(QVector<bool>(rows).toList()),
                              std::make_shared<QList<bool>>(QVector<bool>(rows).toList()));
    if (model.getColumnCount() == 0) {
        std::fprintf(stderr, "no forms in %s\n", argv[1]);
        return 1;
    }
    for (UploadItem &item : items)
        item.initMetaData(model.getColumnCount());
    QTemporaryDir dir;
    MetadataLog log(dir.filePath("metadata_log.txt"));
    const QList<RestDocumentStatus> statuses{RestDocumentStatus(1, "Draft", 1)};

    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    MetadataSheetImport(&model, &items, log, statuses).run(path, -1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;

    int filled = 0;
    for (const UploadItem &item : qAsConst(items))
        filled += item.getMetaData(0).toString().isEmpty() ? 0 : 1;
    std::printf("work=%.4f work_cpu=%.4f filled=%d\n", seconds, cpu, filled);
    return filled == rows ? 0 : 1;
}
