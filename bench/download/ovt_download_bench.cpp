// Drives the download worker for bench/download/run.sh:
//   ovt_download_bench run <server> <target folder> <first id> <count> <name suffix> [key]
//     downloads documents first id .. first id + count - 1, each named
//     "<id><suffix>", into the folder through DownloadThread (with its log
//     request per document); with a key, containers are decrypted with it.
//     Every question the worker asks is answered: a file already there is
//     overwritten; a key question gets the key, or Cancel without one or
//     after a wrong one.
//     Prints the seconds from start to the worker's end.
//   ovt_download_bench make-container <file> <key> <folder>
//     writes the file's container into the folder and prints its path.
// The server needs no sign-in: the session is built in its token form.
#include "crypto/ZaltCrypt.h"
#include "rest/Rest.h"
#include "transfer/DownloadThread.h"

#include <easylogging++.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

int run(const QStringList &args)
{
    const QString key = args.value(7);
    Rest session(args[2], QStringLiteral("bench"), QString(), QString(), QString(), 0, QString(),
                 QString(), QString(), QString());
    RestFolderAccess access;
    access.canDownload = true;
    RestFolder folder;
    folder.id = 1;
    folder.setAccess(access);
    session.cacheFolderAccess(folder);

    QList<DownloadItem> items;
    const int first = args[4].toInt();
    const int count = args[5].toInt();
    for (int id = first; id < first + count; ++id) {
        items << DownloadItem::of(QStringLiteral("Document"), id, QString::number(id) + args[6])
                         .withPath(QStringLiteral("P/F"))
                         .withStatus(ModelItemStatus(Utils::MODELSTATUS::QUEUED,
                                                     QStringLiteral("Queued")))
                         .withLocalDir(args[3])
                         .withFolderId(1)
                         .withProjectId(1)
                         .withSelected(true)
                         .withLastRevisionId(1);
    }
    DownloadThread thread(nullptr, &items, &session);
    QObject::connect(&thread, &DownloadThread::documentAlreadyExists, &thread,
                     [&](const QString &) { thread.setOverwriteAnswer(true, true); });
    QObject::connect(&thread, &DownloadThread::encryptedFileDetected, &thread,
                     [&](int, const QString &) { thread.onKeyProvided(key, true); });
    QObject::connect(&thread, &DownloadThread::wrongDecryptionKeyDetected, &thread,
                     [&](int, const QString &) { thread.onKeyProvided(QString(), true); });
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    thread.startDownload();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    int failed = 0;
    for (const ModelItemStatus &status : thread.itemStatuses())
        failed += status.status != Utils::MODELSTATUS::SUCCESS;
    if (failed) {
        std::fprintf(stderr, "%d of %d entries failed, first: %s\n", failed, count,
                     qPrintable(thread.itemStatuses().first().message));
        return 1;
    }
    std::printf("%.3f s\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    el::Loggers::reconfigureLogger("default", conf);

    const QStringList args = app.arguments();
    try {
        if (args.size() >= 7 && args[1] == "run")
            return run(args);
        if (args.size() == 5 && args[1] == "make-container") {
            ZaltCrypt crypt(args[4]);
            std::unique_ptr<QFileInfo> made(crypt.encrypt(args[2], args[3]));
            if (!made)
                return 1;
            std::printf("%s\n", qPrintable(made->absoluteFilePath()));
            return 0;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: ovt_download_bench run <server> <folder> <first id> <count> "
                 "<suffix> [key] | make-container <file> <key> <folder>\n");
    return 2;
}
