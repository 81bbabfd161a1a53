/*
 * Checks FixedDecimal's round trip through a data table. Each text goes to both fromText and
 * valueOf. Whether it packs decides which type the variant must hold, while both kinds must give
 * the original text back. A second test checks how packed variants compare.
 */
#include "TestMain.h"
#include "base/FixedDecimal.h"

#include <QVariant>

// Numbers with fixed decimals held packed: every text packed reads back
// unchanged, as text and as number; any other text stays text.
class TestFixedDecimal : public QObject
{
    Q_OBJECT
private slots:
    void packsOnlyWhatReadsBackUnchanged_data();
    void packsOnlyWhatReadsBackUnchanged();
    void readsAsTextInsideAVariant();
};

void TestFixedDecimal::packsOnlyWhatReadsBackUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("packed");
    QTest::newRow("whole") << "1234" << true;
    QTest::newRow("decimals") << "1234.50" << true;
    QTest::newRow("negative") << "-12.5" << true;
    QTest::newRow("negative zero") << "-0.00" << true;
    QTest::newRow("zero before the point") << "0.05" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("17 digits") << "12345678901234567" << true;
    QTest::newRow("18 digits") << "123456789012345678" << false;
    QTest::newRow("17 digits, 15 decimals") << "99.999999999999999" << true;
    QTest::newRow("15 decimals") << "0.123456789012345" << true;
    QTest::newRow("16 decimals") << "0.1234567890123456" << false;
    QTest::newRow("leading zero") << "007" << false;
    QTest::newRow("leading zeros before the point") << "00.5" << false;
    QTest::newRow("no digit before the point") << ".5" << false;
    QTest::newRow("no digit after the point") << "5." << false;
    QTest::newRow("two points") << "1.2.3" << false;
    QTest::newRow("plus sign") << "+1" << false;
    QTest::newRow("sign alone") << "-" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("space") << " 1" << false;
    QTest::newRow("exponent") << "1e5" << false;
    QTest::newRow("comma") << "12,5" << false;
}

void TestFixedDecimal::packsOnlyWhatReadsBackUnchanged()
{
    QFETCH(QString, text);
    QFETCH(bool, packed);
    FixedDecimal value;
    QCOMPARE(FixedDecimal::fromText(text, &value), packed);
    const QVariant held = FixedDecimal::valueOf(text);
    // The variant's type shows whether valueOf packed the text.
    QCOMPARE(held.userType(), packed ? qMetaTypeId<FixedDecimal>() : int(QMetaType::QString));
    QCOMPARE(held.toString(), text);
    if (packed) {
        QCOMPARE(value.toString(), text);
        QCOMPARE(value.toDouble(), text.toDouble());
    }
}

void TestFixedDecimal::readsAsTextInsideAVariant()
{
    const QVariant a = FixedDecimal::valueOf("2.50");
    QCOMPARE(a.toString(), QString("2.50"));
    QCOMPARE(a.toDouble(), 2.5);
    QVERIFY(a == FixedDecimal::valueOf("2.50"));
    // Equality goes by text: "2.50" and "2.5" differ though the numbers are equal, and a packed
    // value equals a QString variant of its text from either side.
    QVERIFY(a != FixedDecimal::valueOf("2.5"));
    QVERIFY(a == QVariant("2.50"));
    QVERIFY(QVariant("2.50") == a);
}

OVT_TEST_MAIN(TestFixedDecimal)
#include "tst_fixeddecimal.moc"
