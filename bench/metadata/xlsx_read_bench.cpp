// Reads every cell of a metadata.xlsx row by row, as the import reads it, and
// prints the time the reading took and its CPU time, measured inside the
// process, and the cells read: "work=<s> work_cpu=<s> cells=<n>".
// Linked only to the reader: the process's start-up is the loader's and
// Qt Core's, not the whole program's.
// Usage: ovt_xlsx_read_bench <metadata.xlsx>
#include "transfer/XlsxReader.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <ctime>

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <metadata.xlsx>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    int cells = 0;
    const XlsxReader::RowsRead read = XlsxReader::readRows(path, [&](const XlsxReader::Row &row) {
        for (const QVariant &value : row.values)
            cells += value.isValid() ? 1 : 0;
        return true;
    });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("work=%.4f work_cpu=%.4f cells=%d\n", seconds, cpuSeconds() - cpuBefore, cells);
    return read == XlsxReader::RowsRead::Whole ? 0 : 1;
}
