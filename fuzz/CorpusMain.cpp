#include "FuzzEntries.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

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
            target.entry(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
            ++total;
        }
    }
    std::printf("%d corpus inputs replayed\n", total);
    return 0;
}
