/*
 * Checks the resources compiled into the application. Every file under the icons folder must
 * decode as a small 16 by 16 image with alpha. A chosen set of images must decode and use more
 * than one colour. The two login result pages must be self-contained HTML that differ only in
 * their heading. Each *_data function feeds rows that its test slot reads through QFETCH.
 */
#include "TestMain.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void icons();
    void images_data();
    void images();
    void loginPages_data();
    void loginPages();
};

void TestResources::icons()
{
    QStringList names;
    QDirIterator it(":/images/icons");
    while (it.hasNext()) {
        it.next();
        names << it.fileName();
    }
    // The count pins the folder's contents, so adding or removing an icon fails here until this
    // number changes with it.
    QCOMPARE(names.size(), 67);
    for (const QString &name : names) {
        const QString path = ":/images/icons/" + name;
        QImageReader reader(path);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(path + ": " + reader.errorString()));
        // The size must match exactly: a 32 by 32 file fails even if it would look right when
        // scaled down.
        QCOMPARE(image.size(), QSize(16, 16));
        QVERIFY2(image.hasAlphaChannel(), qPrintable(path));
        // Each icon file must stay under 2048 bytes, as QFile reports the size of the resource.
        QVERIFY2(QFile(path).size() < 2048, qPrintable(path));
    }
}

void TestResources::images_data()
{
    QTest::addColumn<QString>("path");
    // Row names are the bare file names, so a failure message names the image that failed.
    for (const char *name : {"favicon.png", "folder.png", "folderMail.gif", "warning.gif",
                             "loading.gif", "left_trsfrtool.png", "right_trsfrtool.png"})
        QTest::newRow(name) << QString(":/images/icons/") + name;
    // The logo lives outside the icons folder, so it gets its own full path.
    QTest::newRow("logo") << ":/images/logo.png";
}

void TestResources::images()
{
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY(!image.isNull());
    // Drawn, not blank: more than one colour in use.
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    // The scan stops at the first pixel that differs from the top-left one. A single-colour image
    // scans every pixel and fails.
    for (int y = 0; y < image.height() && !varied; ++y)
        for (int x = 0; x < image.width() && !varied; ++x)
            varied = image.pixel(x, y) != first;
    QVERIFY(varied);
}

void TestResources::loginPages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("heading");
    QTest::newRow("success") << ":/html/login/success.html"
                             << "Successfully logged in";
    QTest::newRow("fail") << ":/html/login/fail.html"
                          << "Error logging in";
}

void TestResources::loginPages()
{
    QFETCH(QString, path);
    QFETCH(QString, heading);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    QVERIFY(page.contains("<h1>" + heading + "</h1>"));
    QVERIFY(page.contains("<p>You can close this window.</p>"));
    // Self-contained: nothing fetched or run; the logo is inline.
    QVERIFY(!page.contains("<script", Qt::CaseInsensitive));
    // A substring match, so "https" and any absolute URL also fail.
    QVERIFY(!page.contains("http", Qt::CaseInsensitive));
    // Exactly one src attribute, and the next check needs it to be an inline PNG data URL.
    QCOMPARE(page.count(" src=", Qt::CaseInsensitive), 1);
    QVERIFY(page.contains(" src=\"data:image/png;base64,"));

    // The two pages differ only in their heading.
    QFile success(QStringLiteral(":/html/login/success.html"));
    QVERIFY(success.open(QIODevice::ReadOnly));
    // The replace runs on a copy, because page is const. For the "fail" row, "Error logging in"
    // becomes "Successfully logged in", and the result must equal the success page. For the
    // "success" row the replace changes nothing.
    QCOMPARE(QString(page).replace(heading, QStringLiteral("Successfully logged in")),
             QString::fromUtf8(success.readAll()));
}

OVT_TEST_MAIN(TestResources)
#include "tst_resources.moc"
