/*
 * Drives two widgets through QTest. For the multi-factor token prompt it checks the labels,
 * buttons, the hidden entry, and what exec() returns for each way of leaving; for the clickable
 * label it checks which mouse events emit clicked.
 */
#include "TestMain.h"
#include "Waits.h"
#include "app/MultiFactorAuthenticationDialog.h"
#include "base/ClickableLabel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Returns the first push button under parent whose text matches exactly, or null; callers verify
// it or click it.
QPushButton *button(QWidget *parent, const QString &text)
{
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void tokenPromptLayout();
    void tokenPromptResult_data();
    void tokenPromptResult();
    void clickableLabel_data();
    void clickableLabel();
};

void TestDialogs::tokenPromptLayout()
{
    MultiFactorAuthenticationDialog dialog(nullptr, "Multi Factor Authentication required!",
                                           "from your authenticator app");
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    QVERIFY2(texts.contains("Multi Factor Authentication required!"), qPrintable(texts.join('|')));
    // The second constructor argument is appended to the prompt's fixed wording.
    QVERIFY2(texts.contains("Please provide token from your authenticator app"),
             qPrintable(texts.join('|')));
    QVERIFY(button(&dialog, "Ok"));
    QVERIFY(button(&dialog, "Cancel"));
    // The title bar must offer no context-help button.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

    const QList<QLineEdit *> edits = dialog.findChildren<QLineEdit *>();
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.first()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edits.first(), "864213");
    QCOMPARE(edits.first()->text(), QStringLiteral("864213"));
    // Password echo keeps the typed digits in text() but not in what is displayed.
    QVERIFY(!edits.first()->displayText().contains("864213"));
}

void TestDialogs::tokenPromptResult_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    // Spaces around the digits check that token() returns the text as typed.
    QTest::newRow("ok") << " 123 456 "
                        << "ok" << 1;
    // Accepting with nothing typed still returns 1.
    QTest::newRow("ok without token") << QString() << "ok" << 1;
    QTest::newRow("cancel") << "123456"
                            << "cancel" << 0;
    QTest::newRow("close") << "123456"
                           << "close" << 0;
    QTest::newRow("escape") << "123456"
                            << "escape" << 0;
}

void TestDialogs::tokenPromptResult()
{
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(int, result);

    MultiFactorAuthenticationDialog dialog(nullptr, "Multi Factor Authentication required!", "");
    QLineEdit *edit = dialog.findChild<QLineEdit *>();
    QVERIFY(edit);
    bool acted = false;
    // exec() blocks in its own event loop, so the typing and the action are queued to run once
    // that loop starts; acted proves they ran.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(edit, typed);
        if (action == "ok")
            QTest::mouseClick(button(&dialog, "Ok"), Qt::LeftButton);
        else if (action == "cancel")
            QTest::mouseClick(button(&dialog, "Cancel"), Qt::LeftButton);
        else if (action == "close")
            dialog.close();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        acted = true;
    });
    // 1 means accepted and 0 rejected; closing the window and Escape reject just as Cancel does.
    QCOMPARE(dialog.exec(), result);
    QVERIFY(acted);
    if (result == 1)
        QCOMPARE(dialog.token(), typed); // passed on untrimmed
}

void TestDialogs::clickableLabel_data()
{
    QTest::addColumn<int>("buttonValue");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void TestDialogs::clickableLabel()
{
    QFETCH(int, buttonValue);
    const auto mouseButton = Qt::MouseButton(buttonValue);
    ClickableLabel label("<font color=\"blue\">https://www.orvanivantu.example/</font>");
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label, hangMs));
    // AutoText lets the HTML in the text be shown as rich text.
    QCOMPARE(label.textFormat(), Qt::AutoText);
    QSignalSpy spy(&label, &ClickableLabel::clicked);

    QTest::mousePress(&label, mouseButton);
    QCOMPARE(spy.count(), 0); // a press alone is not a click
    QTest::mouseRelease(&label, mouseButton);
    // clicked is emitted on release, for each of the three buttons.
    QCOMPARE(spy.count(), 1);
    // mouseClick sends a press and a release, adding exactly one more.
    QTest::mouseClick(&label, mouseButton);
    QCOMPARE(spy.count(), 2);
}

OVT_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
