// The download worker against the fake service over loopback: the three
// download forms with their log requests, rights, overwrite answers,
// failures and cancels that keep the old file, the container questions with
// containers of ours and of the openssl tool, and folders that can't be made.
// Each theme's tests are in tst_downloadthread_<theme>.cpp.
#include "TestDownloadThread.h"

#include "TestMain.h"
#include "base/Globals.h"
#include "rest/Rest.h"

#include <QDir>

void TestDownloadThread::initTestCase()
{
    QVERIFY(f.start());
    QVERIFY(scratch.isValid());
    Globals::setTempDocsFolder(scratch.path());
}

void TestDownloadThread::init()
{
    f.service().reset();
    QVERIFY(f.tokenSession());
    RestFolderAccess access;
    access.canDownload = true;
    RestFolder allowed;
    allowed.id = allowedFolder;
    allowed.setAccess(access);
    f.session()->cacheFolderAccess(allowed);
    RestFolder refused;
    refused.id = refusedFolder;
    refused.setAccess(RestFolderAccess());
    f.session()->cacheFolderAccess(refused);
    // The documents the tests download; the service has nothing else.
    for (int id : {501, 502, 503, 504, 777})
        QVERIFY(f.setRemoteFile(id, "content of Document " + QByteArray::number(id) + "\n"));
    QVERIFY(f.setRemoteFile(9, "content of DocumentRevision 9\n"));
}

void TestDownloadThread::cleanup()
{
    f.endSession();
    QDir(f.localPath()).removeRecursively();
    QDir().mkpath(f.localPath());
}

QStringList TestDownloadThread::transferRequests()
{
    QStringList lines;
    for (const FakeRequest &request : f.service().requests()) {
        if (!request.target.startsWith("/api/download/") &&
            !request.target.startsWith("/api/rest/Log"))
            continue;
        QString line = request.method + " " + request.target;
        if (!request.body.isEmpty())
            line += " " + QString::fromUtf8(request.body);
        lines << line;
    }
    return lines;
}

OVT_TEST_MAIN(TestDownloadThread)
