// The session used from two threads at once, for bench/concurrency/run.sh:
//   ovt_concurrency_bench latency <server> <target file> <small requests when idle>
//     small GETs on this thread with nothing else running, then small GETs
//     on this thread while another thread downloads into the target file;
//     prints "idle <median ms> <p90 ms> <n> <max ms>", the same for "busy",
//     and "download <s>"
//   ovt_concurrency_bench parallel <server> <target file 1> <target file 2>
//     two threads download at once; prints "parallel <s>"
// The server needs no sign-in: the session is built in its token form.
#include "bench/common/BenchLogging.h"
#include "rest/Rest.h"
#include "rest/RestException.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Download
{
    std::unique_ptr<QThread> thread;
    std::atomic<bool> done{false};
    std::string failure;

    Download(Rest &session, const QString &file)
    {
        thread.reset(QThread::create([this, &session, file] {
            try {
                session.downloadRevision(1, file);
            } catch (const RestException &e) {
                failure = "status " + std::to_string(e.response.statusCode);
            } catch (const std::exception &e) {
                failure = e.what();
            }
            done = true;
        }));
    }
};

// Milliseconds of one small request.
double smallRequest(Rest &session)
{
    QElapsedTimer timer;
    timer.start();
    session.getProjects();
    return timer.nsecsElapsed() / 1e6;
}

void printStats(const char *name, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms.empty() ? 0 : ms[ms.size() / 2];
    const double p90 = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    const double max = ms.empty() ? 0 : ms.back();
    std::printf("%s %.4f %.4f %zu %.4f\n", name, median, p90, ms.size(), max);
}

int run(const QStringList &args)
{
    Rest session(args[2], QStringLiteral("bench"), QString(), QString(), QString(), 0, QString(),
                 QString(), QString(), QString());
    if (args[1] == "latency") {
        smallRequest(session); // connection up
        std::vector<double> idle;
        for (int i = 0, n = args[4].toInt(); i < n; ++i)
            idle.push_back(smallRequest(session));

        Download download(session, args[3]);
        QElapsedTimer timer;
        timer.start();
        download.thread->start();
        std::vector<double> busy;
        // Every request that started while the download ran, also one that
        // had to wait for its end.
        while (!download.done)
            busy.push_back(smallRequest(session));
        download.thread->wait();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!download.failure.empty())
            throw std::runtime_error(download.failure);
        printStats("idle", idle);
        printStats("busy", busy);
        std::printf("download %.3f\n", seconds);
        return 0;
    }
    Download first(session, args[3]);
    Download second(session, args[4]);
    QElapsedTimer timer;
    timer.start();
    first.thread->start();
    second.thread->start();
    first.thread->wait();
    second.thread->wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const Download *d : {&first, &second}) {
        if (!d->failure.empty())
            throw std::runtime_error(d->failure);
    }
    std::printf("parallel %.3f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    quietBenchLogging();

    const QStringList args = app.arguments();
    if (args.size() != 5 || (args[1] != "latency" && args[1] != "parallel")) {
        std::fprintf(stderr,
                     "usage: ovt_concurrency_bench latency <server> <file> <n>\n"
                     "       ovt_concurrency_bench parallel <server> <file1> <file2>\n");
        return 2;
    }
    try {
        return run(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}
