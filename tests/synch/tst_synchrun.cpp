// The themes' tests are in tst_synchrun_<theme>.cpp, one executable still:
// each theme runs as a CTest entry of its own (tests/synch/CMakeLists.txt).
#include "TestSynchRun.h"

#include "TestMain.h"

#include <QSettings>

void TestSynchRun::initTestCase()
{
    QVERIFY(f.start());
}

void TestSynchRun::init()
{
    QVERIFY(f.beginDownAndUp(StoreWorld::world({folder(downFolder, "Down", 0, "/Down"),
                                                folder(subFolder, "Sub", downFolder, "/Down/Sub"),
                                                folder(upFolder, "Up", 0, "/Up")},
                                               {doc(5001, downFolder, "Plan.pdf", "plan v1"),
                                                doc(5002, downFolder, "  Notes.txt ", "notes v1"),
                                                doc(5003, subFolder, "Deep.txt", "deep v1")}),
                             downFolder, upFolder));
    // The version check asks the fake; synch 3's folders are gone.
    QSettings(f.configPath("TobrinTransfer.conf"), QSettings::IniFormat)
            .setValue("update/versionUrl",
                      f.service().baseUrl() + "software/vezevovoruzu/Zalt/versions.json");
    QVERIFY(f.addSynch(3, f.localPath("gone"), 9999, "slave"));
}

OVT_TEST_MAIN(TestSynchRun)
