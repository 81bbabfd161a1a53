#pragma once

#include "TransferFixture.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>

// A test of saved synchs run by the program itself, a process per run,
// against the fake service's document store. One fixture serves the whole
// test class; each test starts from one line:
//
//     SynchFixture f{QStringLiteral(OVT_PROGRAM)};
//     ... initTestCase(): QVERIFY(f.start());
//     ... init():         QVERIFY(f.begin(StoreWorld::world(folders, documents)));
//                         QVERIFY(f.addSynch(1, f.down(), 1001, "slave"));
//         or at once:     QVERIFY(f.beginDownAndUp(world, 1001, 1003));
//     ... a test:         QCOMPARE(f.run({"id", "1"}), 0);
//
// begin() empties the local folder, gives the program a fresh home with the
// stored sign-in for the fake, and resets the fake with `world` in its
// store. The synchs' folders are "down" and "up" in the local folder, made
// by the test as it needs them.
class SynchFixture : public TransferFixture
{
public:
    // The "lastDone" of each synch addSynch() saves.
    inline static const QString oldStamp = QStringLiteral("2024-01-31T14:05:00");

    explicit SynchFixture(QString program) : m_program(std::move(program)) { }

    // A fresh start for one test; false when anything failed.
    bool begin(const QJsonObject &world);
    // The same with the two synchs most tests run: synch 1 downloads
    // remote folder `downFolder` into the empty local folder "down", synch 2
    // uploads "up" (a.txt "a v1" and sub/b.txt "b v1") into `upFolder`.
    bool beginDownAndUp(const QJsonObject &world, int downFolder, int upFolder);
    // Saves synch n as the synchs dialog leaves it: status 1, description
    // "Sent by synch", no details list, last done at oldStamp.
    bool addSynch(int n, const QString &localPath, int folderId, const QString &direction);
    // One value of synch n's record; an invalid value removes the key.
    bool setSynchValue(int n, const QString &key, const QVariant &value);

    // A path in the local "down" or "up" folder, or the folder itself.
    QString down(const QString &name = QString()) const;
    QString up(const QString &name = QString()) const;

    // No display, as a scheduler runs the program: the exit code, -1001
    // when the run hung and was killed (ProgramHome::runToEnd).
    int run(const QStringList &arguments);
    // Starts the run without waiting for it; false when it did not start.
    bool startRun(QProcess &process, const QStringList &arguments);
    // The synch log's text, empty when there is none.
    QString log() const;

private:
    QString m_program;
};
