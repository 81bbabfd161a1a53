#pragma once

#include "FakeService.h"
#include "ProgramHome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class Rest;

// A transfer or synch test's world: a temporary local folder, a fake service
// with its world files and a password session on it, and snapshots of both
// sides to compare after the run.
//
//     TransferFixture f;
//     QVERIFY(f.start());
//     f.writeLocal("A/a.txt", "alpha");
//     ... upload f.localPath("A") into remote folder 301 through f.session() ...
//     QCOMPARE(f.remoteTree(301), f.localTree());
//
// Trees are maps from a path relative to the root, "/"-separated, to the
// bytes of a file; a folder appears as its path with a trailing "/" and no
// bytes. The configuration folder is a temporary one too
// (Globals::setConfigFolder), so settings written by the code under test
// don't leak between tests. start() opens no session: a test that only
// needs the service and the folders never logs on.
//
// A test that runs the program itself as a child process gives it a home
// of its own, with the configuration folder where the program looks for it,
// and a stored sign-in for the fake service:
//
//     QVERIFY(f.makeProgramHome(OVT_PROGRAM));
//     QVERIFY(f.storeSignIn());
//     ... write synch records into f.configPath("TobrinTransfer.conf") ...
//     f.programHome().runToEnd({"all"}, f.programHome().environment());
//
// A fixture shared by several tests (a member of the test class) keeps one
// service for all of them; clearLocal(), service().reset() and a new
// makeProgramHome() give each test a clean start.
class TransferFixture
{
public:
    TransferFixture();
    ~TransferFixture();
    TransferFixture(const TransferFixture &) = delete;
    TransferFixture &operator=(const TransferFixture &) = delete;

    // Starts the fake service and makes the folders; false when anything
    // failed.
    bool start();

    FakeService &service() { return fake; }
    // The password session on the fake service, made on first use and
    // owned by the fixture; null when the logon failed.
    Rest *session();
    // A hold of session(), for what takes one; the fixture still owns it.
    std::shared_ptr<Rest> held();
    // A token session instead, on tokens the fake issued (what a sign-in
    // leaves behind), replacing any earlier session; null when it failed.
    Rest *tokenSession(const QString &accessToken = QStringLiteral("at-0"));
    // Ends the session while the service still runs; the next session()
    // makes a fresh one.
    void endSession();
    // Whether a session is open now (session() would make one).
    bool hasSession() const { return rest != nullptr; }

    // The local folder, or a path inside it.
    QString localPath(const QString &relative = QString()) const;
    // The configuration folder, or a path inside it.
    QString configPath(const QString &relative = QString()) const;
    // The "lastDone" stamp of synch record n in the settings file.
    QString lastDone(int n) const;
    // Empties the local folder; false when something stayed.
    bool clearLocal();

    // A fresh home for the program (replacing an earlier one with all it
    // holds): its standard folders and `folders`, named relative to it. The
    // configuration folder becomes the program's own in there
    // ("data/Tobrin/TobrinTransfer"), for this process too, so configPath()
    // names the files the child reads and writes. false when anything failed.
    bool makeProgramHome(const QString &program, const QStringList &folders = {});
    // The home makeProgramHome() made; only after it.
    ProgramHome &programHome() { return *home; }
    // Writes the sign-in the sign-in dialog stores for the fake's account
    // into the configuration folder's settings file: the server, the login
    // and the obfuscated password. false when it could not be written.
    bool storeSignIn();
    // Writes a local file, making its folders; false when it failed.
    bool writeLocal(const QString &relative, const QByteArray &bytes);
    // The local folder's tree (or that of a folder inside it).
    QMap<QString, QByteArray> localTree(const QString &relative = QString()) const;

    // What the client made on the service since the fake's last reset: the
    // created folders and uploaded documents below remote folder folderId,
    // as a tree (a document under its "FileName"). Folders of the world
    // files themselves are not listed.
    QMap<QString, QByteArray> remoteTree(int folderId);
    // The fake's whole record of it ("folders", "documents" with the
    // metadata item each upload sent), for checks beyond the tree.
    QJsonObject remoteWorld();
    // Downloads of this document or revision id answer these bytes; false
    // when the fake refused them.
    bool setRemoteFile(int id, const QByteArray &bytes);

private:
    FakeService fake;
    std::unique_ptr<QTemporaryDir> local;
    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<ProgramHome> home;
    QString configFolder;
    std::unique_ptr<Rest> rest;
};
