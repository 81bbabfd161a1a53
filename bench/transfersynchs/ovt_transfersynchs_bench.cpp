// A finished download of N files into one folder, saved as synch: the
// recording of their state (TransferStates::record, handed each file's hash
// as the download worker took it while writing, as the dialogs hand it over)
// against writing the state it leaves once (the same bytes replacing the
// file in one step), and against one state of the same entries, with the
// same hashes, made and saved once. For each N and each
// comparison, rounds of a b b a after a warm-up of each: prints the
// medians, the bytes the recording wrote (write calls, from /proc/self/io)
// and the ratios of the medians.
//
// Usage: ovt_transfersynchs_bench <work folder> [rounds] [N ...]
#include "../common/BenchLogging.h"

#include "base/FolderHandle.h"
#include "synch/SynchPropertyFile.h"
#include "synch/TransferStates.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Bytes this process handed to write calls so far.
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// n files of 64 bytes in folder, as a download leaves them, each with the
// hash of its bytes taken as they were written.
QList<TransferSynchs::TransferredFile> makeFiles(const QString &folder, int n)
{
    QDir().mkpath(folder);
    QList<TransferSynchs::TransferredFile> files;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("document%05d.txt").arg(i);
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        const QByteArray bytes = QByteArray::number(i).rightJustified(63, '0') + '\n';
        file.write(bytes);
        file.close();
        const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        files << TransferSynchs::TransferredFile{
                QFileInfo(file.fileName()),    100000 + i, 200000 + i,
                QStringLiteral("Description"), 1,          hash};
    }
    return files;
}

struct Figures
{
    double recordSeconds = 0;
    double onceSeconds = 0;
    double entriesSeconds = 0;
    double recordBesideEntries = 0; // the recording's median in the rounds beside c
    qint64 recordBytes = 0;
    qint64 stateBytes = 0;
};

Figures measure(const QString &folder, int n, int rounds)
{
    const QList<TransferSynchs::TransferredFile> files = makeFiles(folder, n);
    const QString statePath = folder + QLatin1Char('/') + SynchPropertyFile::stateName;
    Figures figures;
    QByteArray finalState;
    std::vector<double> record;
    std::vector<double> once;
    // a: the recording, from no state at all.
    std::vector<double> recordBesideC;
    const auto sideA = [&](std::vector<double> *kept) {
        QFile::remove(statePath);
        const qint64 before = bytesWritten();
        QElapsedTimer clock;
        clock.start();
        const bool failed =
                !TransferStates::record(files, TransferStates::Side::Download, {}).isEmpty();
        const double seconds = clock.nsecsElapsed() / 1e9;
        figures.recordBytes = bytesWritten() - before;
        if (failed)
            std::fprintf(stderr, "the recording failed\n");
        if (kept)
            kept->push_back(seconds);
        QFile state(statePath);
        if (state.open(QIODevice::ReadOnly))
            finalState = state.readAll();
    };
    // b: the state it left, written once in its place.
    const auto sideB = [&](bool keep) {
        QFile::remove(statePath);
        const FolderHandle dir = FolderHandle::open(folder);
        QElapsedTimer clock;
        clock.start();
        const bool written = dir.replace(SynchPropertyFile::stateName, finalState);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!written)
            std::fprintf(stderr, "the state could not be written\n");
        if (keep)
            once.push_back(seconds);
    };
    // c: one state of the same entries and hashes, made and saved once.
    std::vector<double> entries;
    const auto sideC = [&](bool keep) {
        QFile::remove(statePath);
        QElapsedTimer clock;
        clock.start();
        bool saved = false;
        {
            SynchPropertyFile state(folder);
            state.journalEntries(false);
            for (const TransferSynchs::TransferredFile &file : files)
                state.writeDownloadEntry(file.documentId, file.revisionId, file.file.fileName(),
                                         file.description, file.statusId, file.hash);
            saved = state.save();
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!saved)
            std::fprintf(stderr, "the state could not be saved\n");
        if (keep)
            entries.push_back(seconds);
    };
    sideA(nullptr);
    sideB(false);
    sideC(false);
    for (int round = 0; round < rounds; ++round) {
        sideA(&record);
        sideB(true);
        sideB(true);
        sideA(&record);
    }
    for (int round = 0; round < rounds; ++round) {
        sideA(&recordBesideC);
        sideC(true);
        sideC(true);
        sideA(&recordBesideC);
    }
    figures.recordSeconds = median(record);
    figures.onceSeconds = median(once);
    figures.entriesSeconds = median(entries);
    figures.recordBesideEntries = median(recordBesideC);
    figures.stateBytes = finalState.size();
    QDir(folder).removeRecursively();
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    quietBenchLogging();
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s <work folder> [rounds] [N ...]\n", argv[0]);
        return 2;
    }
    const QString work = args.at(1);
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 3;
    QList<int> counts;
    for (int i = 3; i < args.size(); ++i)
        counts << args.at(i).toInt();
    if (counts.isEmpty())
        counts = {500, 2000};
    if (rounds < 1)
        return 2;
    for (int n : counts) {
        const Figures f = measure(work + QStringLiteral("/n%1").arg(n), n, rounds);
        std::printf("files=%d record=%.6f once=%.6f entries_once=%.6f record_bytes=%lld "
                    "state_bytes=%lld record_per_once=%.2f record_per_entries=%.2f\n",
                    n, f.recordSeconds, f.onceSeconds, f.entriesSeconds,
                    static_cast<long long>(f.recordBytes), static_cast<long long>(f.stateBytes),
                    f.recordSeconds / f.onceSeconds, f.recordBesideEntries / f.entriesSeconds);
        std::fflush(stdout);
    }
    return 0;
}
