#include "FuzzEntries.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The replay takes seconds; an input that makes an entry loop (a planted
// fault, a regression) fails the run at this bound, naming the input,
// instead of hanging to the test's time limit.
constexpr std::chrono::seconds replayBound(120);

class Watchdog
{
public:
    Watchdog()
        : thread([this] {
              std::unique_lock<std::mutex> locker(mutex);
              if (!ended.wait_for(locker, replayBound, [this] { return done; })) {
                  std::fprintf(stderr, "corpus replay still running after %lld s, at %s\n",
                               static_cast<long long>(replayBound.count()), current.c_str());
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    { }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> locker(mutex);
            done = true;
        }
        ended.notify_all();
        thread.join();
    }
    void at(const std::string &input)
    {
        std::lock_guard<std::mutex> locker(mutex);
        current = input;
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string current = "the start";
    std::thread thread;
};

} // namespace

// Replays the saved fuzz corpus through the same entry functions, so the
// regular test run catches regressions that fuzzing once found.
int main(int argc, char *argv[])
{
    // A test like the others: in a home of its own.
    const TestHome home(argc, argv);
    if (!home.isReady())
        return 1;
    QCoreApplication app(argc, argv);
    const QDir corpus(QStringLiteral(OVT_FUZZ_CORPUS));
    const struct
    {
        const char *folder;
        int (*entry)(const uint8_t *, size_t);
    } targets[] = {
#if defined(OVT_CORPUS_XLSX) // the spreadsheet reader's replay, built with the core library
        {"xlsx_reader", fuzzXlsxReader}
    };
#elif defined(OVT_CORPUS_JSON) // the answer readers' replay, likewise
        {"json_readers", fuzzJsonReaders}
    };
#else
        {"request_parser", fuzzRequestParser},
        {"request_parser", fuzzRequestParserDirect},
        {"gzip", fuzzGzip}
    };
#endif

    Watchdog watchdog;
    int total = 0;
    for (const auto &target : targets) {
        const QDir dir(corpus.filePath(QString::fromLatin1(target.folder)));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        if (files.isEmpty()) {
            std::fprintf(stderr, "no corpus files in %s\n", qPrintable(dir.path()));
            return 1;
        }
        for (const QString &name : files) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            const QByteArray data = file.readAll();
            watchdog.at(file.fileName().toStdString());
            target.entry(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
            ++total;
        }
    }
    std::printf("%d corpus inputs replayed\n", total);
    return 0;
}
