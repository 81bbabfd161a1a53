// Moves one file through the session, for bench/rest/run.sh:
//   ovt_rest_bench download <server> <target file>
//   ovt_rest_bench upload <server> <source file>
// The server needs no sign-in: the session is built in its token form.
#include "rest/Rest.h"

#include "bench/common/BenchLogging.h"
#include "rest/MetaDataModel.h"
#include "rest/RestException.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    quietBenchLogging();

    const QStringList args = app.arguments();
    if (args.size() != 4 || (args[1] != "download" && args[1] != "upload")) {
        std::fprintf(stderr, "usage: ovt_rest_bench download|upload <server> <file>\n");
        return 2;
    }
    try {
        Rest session(args[2], QStringLiteral("bench"), QString(), QString(), QString(), 0,
                     QString(), QString(), QString(), QString());
        QElapsedTimer timer;
        timer.start();
        if (args[1] == "download") {
            session.downloadRevision(1, args[3]);
        } else {
            MetaDataModel model;
            session.uploadDocument(1, QFileInfo(args[3]).fileName(), QString(), 0, args[3], &model,
                                   {}, 0, false);
        }
        std::printf("%s %.3f s\n", qPrintable(args[1]), timer.nsecsElapsed() / 1e9);
    } catch (const RestException &e) {
        std::fprintf(stderr, "failed: status %d %s\n", e.response.statusCode,
                     qPrintable(e.response.body));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
