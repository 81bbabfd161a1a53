// The mode of a new file: the umask as the system tells it, read without
// changing it (another thread may be making a file at that moment).
#include "TestMain.h"

#include "base/RegularFilePosix.h"

#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>

class TestRegularFile : public QObject
{
    Q_OBJECT

private slots:
    void umaskIsReadWithoutChangingIt_data();
    void umaskIsReadWithoutChangingIt();
};

void TestRegularFile::umaskIsReadWithoutChangingIt_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("none") << 0;
    QTest::newRow("022") << 022;
    QTest::newRow("027") << 027;
    QTest::newRow("077") << 077;
    QTest::newRow("all") << 0777;
}

void TestRegularFile::umaskIsReadWithoutChangingIt()
{
    QFETCH(int, mask);
    const mode_t before = ::umask(mode_t(mask));
    const auto back = qScopeGuard([&] { ::umask(before); });
    QCOMPARE(RegularFile::toldUmask(), mask);
    QCOMPARE(int(RegularFile::newFileMode()), 0666 & ~mask);
    QCOMPARE(int(::umask(mode_t(mask))), mask);
}

OVT_TEST_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
