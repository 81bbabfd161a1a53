// Runs the upload worker on a list of local files, for bench/upload/run.sh:
//   ovt_upload_bench <server> <copies folder> <key or -> <file or folder>...
// Every file (a folder: every file in it) becomes a top-level entry of one
// upload into a folder with full rights; with a key other than "-" the files
// are encrypted first. Prints the run's time in seconds and the entries that
// went up. The server needs no sign-in: the session is built in its token form.
#include "rest/MetaDataModel.h"
#include "rest/Rest.h"
#include "transfer/UploadThread.h"

#include <easylogging++.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    el::Loggers::reconfigureLogger("default", conf);

    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr,
                     "usage: ovt_upload_bench <server> <copies folder> <key|-> <path>...\n");
        return 2;
    }
    Rest session(args[1], QStringLiteral("bench"), QString(), QString(), QString(), 0, QString(),
                 QString(), QString(), QString());
    RestFolder destination;
    destination.id = 1;
    destination.objectType = QStringLiteral("Folder");
    destination.type = QStringLiteral("documents");
    destination.setProjectId(1);
    RestFolderAccess access;
    access.canAdd = true;
    destination.setAccess(access);
    session.cacheFolderAccess(destination);

    UploadList items;
    for (int i = 4; i < args.size(); ++i) {
        const QFileInfo info(args[i]);
        const QFileInfoList files = info.isDir()
                ? QDir(args[i]).entryInfoList(QDir::Files, QDir::Name)
                : QFileInfoList{info};
        for (const QFileInfo &file : files) {
            items << UploadItem::of(file)
                             .withDocumentStatus(RestDocumentStatus(1, QStringLiteral("Draft"), 0))
                             .withStatus(ModelItemStatus(Utils::QUEUED, QStringLiteral("Queued")))
                             .withSelected(true);
        }
    }
    MetaDataModel metaData;
    UploadThread thread(&destination, nullptr, &items, &session, {}, &metaData, nullptr,
                        args[3] == QLatin1String("-") ? QString() : args[3]);
    thread.setEncryptedFilesDir(args[2]);
    QElapsedTimer timer;
    QObject::connect(&thread, &QThread::finished, &app, &QCoreApplication::quit);
    timer.start();
    thread.startUpload();
    app.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    int done = 0;
    for (const ModelItemStatus &status : thread.itemStatuses())
        done += status.status == Utils::MODELSTATUS::SUCCESS;
    std::printf("%.3f s, %d of %d entries uploaded\n", seconds, done, int(items.size()));
    return done == items.size() ? 0 : 1;
}
