// Imports one metadata.xlsx into an upload list of matching entries, with the
// forms of the "Meta" folder from a service already running (the bench
// starts the fake service outside the timed process), and prints the time
// the import took and its CPU time, measured inside the process, and the
// entries filled: "work=<s> work_cpu=<s> filled=<n>". Status 1 unless every
// entry was filled.
// Usage: ovt_metadata_bench <service URL> <metadata.xlsx> <rows>
#include "rest/MetaDataModel.h"
#include "rest/Rest.h"
#include "rest/RestDocumentStatus.h"
#include "rest/RestFolder.h"
#include "transfer/MetadataProcessor.h"
#include "transfer/UploadItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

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
        std::fprintf(stderr, "usage: %s <service URL> <metadata.xlsx> <rows>\n", argv[0]);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const int rows = QString::fromLocal8Bit(argv[3]).toInt();

    // The bench's bearer token, which the fake service was told to take.
    const auto rest = std::make_shared<Rest>(url, "bench", url + "oidc/token", "cid", QString(), 0,
                                             QString(), QString(), QString(), QString());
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
    if (model->getColumnCount() == 0) {
        std::fprintf(stderr, "no forms from %s\n", argv[1]);
        return 1;
    }
    processor.initMetaData(model->getColumnCount());

    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    processor.processMetadataXlsx(path, false, -1, {RestDocumentStatus(1, "Draft", 1)});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;

    int filled = 0;
    for (const UploadItem &item : qAsConst(items))
        filled += item.getMetaData(0).toString().isEmpty() ? 0 : 1;
    std::printf("work=%.4f work_cpu=%.4f filled=%d\n", seconds, cpu, filled);
    return filled == rows ? 0 : 1;
}
