// The overwrite and key questions, answered through their own dialogs
// (opened without nested event loops), and cancels while one is open.
#include "DownloadDialogTestSupport.h"
#include "TestDownloadDialog.h"
#include "TestFiles.h"
#include "Waits.h"

#include "transfer/ConfirmOverwriteDialog.h"
#include "transfer/DecryptionKeyDialog.h"
#include "transfer/DownloadThread.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

void TestDownloadDialog::overwriteQuestion_data()
{
    // Each row pairs the way the question is answered with the local content and status expected
    // afterwards.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("status");
    QTest::newRow("yes") << "yes" << QByteArray("new") << "1 Overwritten";
    QTest::newRow("no") << "no" << QByteArray("old") << "3 File existed already, skipped by user";
    QTest::newRow("escape") << "escape" << QByteArray("old")
                            << "3 File existed already, skipped by user";
    QTest::newRow("close box") << "close" << QByteArray("old")
                               << "3 File existed already, skipped by user";
}

void TestDownloadDialog::overwriteQuestion()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, content);
    QFETCH(QString, status);
    // Local "old" and remote "new" guarantee the download meets an existing file. The content
    // afterwards shows which one won.
    QVERIFY(writeFile(f.localPath("plan.pdf"), "old"));
    QVERIFY(f.setRemoteFile(9201, "new"));
    QList<DownloadItem> items;
    add(items, documentItem(9201, "plan.pdf", f.localPath()));
    auto dialog = dialogFor(items);
    QString asked;
    // The callback does nothing until the overwrite question exists and is visible, then answers
    // it in the row's way. Only Yes replaces the file; No, Escape and the close box all skip it.
    QVERIFY(runToEnd(*dialog, [&] {
        ConfirmOverwriteDialog *question = dialog->overwriteQuestion();
        if (!question || !question->isVisible())
            return;
        asked = question->findChild<QLabel *>("contentTitle")->text();
        auto *buttons = question->findChild<QDialogButtonBox *>("buttonBox");
        if (how == "yes")
            buttons->button(QDialogButtonBox::Yes)->click();
        else if (how == "no")
            buttons->button(QDialogButtonBox::No)->click();
        else if (how == "escape")
            QTest::keyClick(question, Qt::Key_Escape);
        else
            question->close();
    }));
    // The question names the full local path of the existing file.
    QCOMPARE(asked, "A file with the following name already exists: " + f.localPath("plan.pdf"));
    QCOMPARE(readFile(f.localPath("plan.pdf")), content);
    QCOMPARE(statusText(*dialog, 0), status);
}

void TestDownloadDialog::keyQuestion_data()
{
    QTest::addColumn<QStringList>("answers"); // "-" is Escape
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("decrypted");
    QTest::newRow("right key") << QStringList{keyText} << "1 Successful" << true;
    QTest::newRow("wrong, then right") << QStringList{"nope", keyText} << "1 Successful" << true;
    QTest::newRow("escape") << QStringList{"-"} << "3 User canceled key input" << false;
    QTest::newRow("wrong, then escape")
            << QStringList{"nope", "-"} << "3 User canceled key input" << false;
}

void TestDownloadDialog::keyQuestion()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, status);
    QFETCH(bool, decrypted);
    // The remote file is an encrypted container built around "secret\n". A non-empty result is
    // required before using it.
    const QByteArray bytes = container("secret\n");
    QVERIFY(!bytes.isEmpty());
    QVERIFY(f.setRemoteFile(9201, bytes));
    QList<DownloadItem> items;
    // The entry's name starts with five spaces and ends in .zlt. The decrypted output is expected
    // as notes.txt, without either.
    add(items, documentItem(9201, "     notes.txt.zlt", f.localPath()));
    auto dialog = dialogFor(items);
    QStringList messages;
    QList<bool> wrongShown;
    // Each time a question is open and answers remain, its message and the visibility of the
    // wrong-key label are recorded before the next answer is given.
    QVERIFY(runToEnd(*dialog, [&] {
        DecryptionKeyDialog *question = dialog->keyQuestion();
        if (!question || answers.isEmpty())
            return;
        messages << question->findChild<QLabel *>("dialogMessage")->text();
        wrongShown << question->findChild<QLabel *>("wrongKeyMessage")->isVisibleTo(question);
        const QString answer = answers.takeFirst();
        if (answer == "-") {
            QTest::keyClick(question, Qt::Key_Escape);
            return;
        }
        question->findChild<QLineEdit *>("keyInput")->setText(answer);
        question->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }));
    // Every scripted answer was used, so there were as many questions as answers.
    QVERIFY(answers.isEmpty());
    // The message uses the entry's name as listed, leading spaces included.
    QCOMPARE(messages.first(),
             QString("     notes.txt.zlt is encrypted. Please enter the decryption key to "
                     "continue."));
    QCOMPARE(wrongShown.first(), false);
    // After a wrong key, the repeated question shows the wrong-key label.
    if (wrongShown.size() > 1)
        QCOMPARE(wrongShown.at(1), true);
    QCOMPARE(statusText(*dialog, 0), status);
    // Without a right key, the expected content is an empty QByteArray.
    QCOMPARE(readFile(f.localPath("notes.txt")), decrypted ? QByteArray("secret\n") : QByteArray());
}

void TestDownloadDialog::decryptionBarStaysUntilTheEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status");
    // Each row sets how the first key question is answered and the status the container entry
    // should begin with.
    QTest::newRow("wrong key, then escape") << "wrong"
                                            << "3 User canceled key input";
    QTest::newRow("damaged container") << "damaged"
                                       << "3 The encrypted file big.txt.zlt is damaged";
    QTest::newRow("decrypted") << "right"
                               << "1 Successful";
}

// The decryption bar keeps the last container's percentage through the
// entries after it, until the transfer ends and hides it.
void TestDownloadDialog::decryptionBarStaysUntilTheEnd()
{
    QFETCH(QString, how);
    QFETCH(QString, status);
    // 40 bytes of content give the container some body to decrypt, so the bar has values to show.
    QByteArray bytes = container(QByteArray(40, 'x'));
    QVERIFY(!bytes.isEmpty());
    // Without its last block the container ends inside the content, whatever
    // its random vector (a flipped byte there would read as whole one time in 256).
    if (how == "damaged")
        bytes.chop(16);
    QVERIFY(f.setRemoteFile(9201, bytes));
    // A plain second entry runs after the container, so the bar can be checked after the container
    // is done.
    QVERIFY(f.setRemoteFile(9202, "plain bytes"));
    QList<DownloadItem> items;
    add(items, documentItem(9201, "big.txt.zlt", f.localPath()));
    add(items, documentItem(9202, "after.txt", f.localPath()));
    auto dialog = dialogFor(items);
    auto *bar = dialog->findChild<QProgressBar *>("decryptionBar");
    int last = 0;
    int lastBeforeTheEnd = -1;
    // Tracks the last value the bar was set to.
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) { last = value; });
    // Records the bar's value at each entry's end. The last record comes after the plain entry.
    connect(dialog->downloadThread(), &DownloadThread::uploadItemFinished, this,
            [&] { lastBeforeTheEnd = bar->value(); });
    int asked = 0;
    QVERIFY(runToEnd(*dialog, [&] {
        DecryptionKeyDialog *question = dialog->keyQuestion();
        if (!question)
            return;
        // Only the first question gets a key. Any later question, such as the repeat after a wrong
        // key, is dismissed with Escape.
        if (asked++ > 0) {
            QTest::keyClick(question, Qt::Key_Escape);
            return;
        }
        question->findChild<QLineEdit *>("keyInput")->setText(how == "wrong" ? "nope" : keyText);
        question->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }));
    // Compared by prefix, since the status may carry more text after the expected part.
    QVERIFY2(statusText(*dialog, 0).startsWith(status), qPrintable(statusText(*dialog, 0)));
    // The plain entry succeeds whatever happened to the container before it.
    QCOMPARE(statusText(*dialog, 1), QString("1 Successful"));
    QVERIFY(last > 0);
    QCOMPARE(lastBeforeTheEnd, last); // seen after the plain entry's end
    QCOMPARE(bar->value(), last);
    // Only a full decryption is required to reach 100; the failure rows may stop lower.
    if (how == "right")
        QCOMPARE(last, 100);
    // Once the transfer ends, the bar is hidden even though it keeps its value.
    QVERIFY(!bar->isVisible());
}

void TestDownloadDialog::cancelWhileQuestionPending_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("how");
    // Each row names the question the first entry raises and the way the whole window is
    // cancelled.
    QTest::newRow("overwrite, cancel button") << "overwrite"
                                              << "button";
    QTest::newRow("overwrite, escape on the window") << "overwrite"
                                                     << "escape";
    QTest::newRow("key, cancel button") << "key"
                                        << "button";
    QTest::newRow("key, close box of the window") << "key"
                                                  << "close";
}

void TestDownloadDialog::cancelWhileQuestionPending()
{
    QFETCH(QString, question);
    QFETCH(QString, how);
    QList<DownloadItem> items;
    // A local file with a different remote raises the overwrite question. A .zlt container raises
    // the key question.
    if (question == "overwrite") {
        QVERIFY(writeFile(f.localPath("plan.pdf"), "old"));
        QVERIFY(f.setRemoteFile(9201, "new"));
        add(items, documentItem(9201, "plan.pdf", f.localPath()));
    } else {
        QVERIFY(f.setRemoteFile(9201, container("secret\n")));
        add(items, documentItem(9201, "plan.pdf.zlt", f.localPath()));
    }
    add(items, documentItem(9202, "second.txt", f.localPath()));
    auto dialog = dialogFor(items);
    bool cancelled = false;
    // The callback cancels on its first call only. The flag keeps it from cancelling again.
    QVERIFY(runToEnd(*dialog, [&] {
        if (cancelled)
            return;
        cancelled = true;
        if (how == "button")
            button(dialog.get(), "cancelBtn")->click();
        else if (how == "escape")
            dialog->reject();
        else
            dialog->close();
    }));
    QVERIFY(cancelled);
    // The window stays open until the worker ended, then offers Close.
    QVERIFY(dialog->isVisible());
    // The worker has ended, so the main button offers Close while the window is still shown.
    QCOMPARE(button(dialog.get(), "okBtn")->text(), QString("Close"));
    // Neither question is left behind after the cancel.
    QVERIFY(!dialog->overwriteQuestion());
    QVERIFY(!dialog->keyQuestion());
    // The second entry is reported as cancelled, and its file never appears.
    QCOMPARE(statusText(*dialog, 1), QString("3 Canceled by user"));
    if (question == "overwrite")
        QCOMPARE(readFile(f.localPath("plan.pdf")), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(f.localPath("second.txt")));
}

// The one key dialog of a download asks every question; each one starts as
// a fresh question would: both boxes unticked and the key hidden, whatever
// the user ticked at the question before.
void TestDownloadDialog::keyQuestionStartsUnticked_data()
{
    QTest::addColumn<QStringList>("containers");
    QTest::addColumn<QStringList>("keys"); // typed at each question in turn
    QTest::addColumn<bool>("reuseTicked"); // ticked at the first question
    // The first row asks twice about the same container. The second row asks once for each of two
    // containers.
    QTest::newRow("repeat after a wrong key")
            << QStringList{"notes.txt.zlt"} << QStringList{"nope", keyText} << true;
    QTest::newRow("next container")
            << QStringList{"one.txt.zlt", "two.txt.zlt"} << QStringList{keyText, keyText} << false;
}

void TestDownloadDialog::keyQuestionStartsUnticked()
{
    QFETCH(QStringList, containers);
    QFETCH(QStringList, keys);
    QFETCH(bool, reuseTicked);
    const QByteArray bytes = container("secret\n");
    QVERIFY(!bytes.isEmpty());
    QList<DownloadItem> items;
    for (int i = 0; i < containers.size(); ++i) {
        // Each container gets its own id, starting at 9201, all with the same encrypted content.
        QVERIFY(f.setRemoteFile(9201 + i, bytes));
        add(items, documentItem(9201 + i, containers.at(i), f.localPath()));
    }
    auto dialog = dialogFor(items);
    // Per question: "reuse ticked, shown ticked, echo mode".
    QStringList states;
    QVERIFY(runToEnd(*dialog, [&] {
        DecryptionKeyDialog *question = dialog->keyQuestion();
        if (!question || keys.isEmpty())
            return;
        auto *reuse = question->findChild<QCheckBox *>("reuseKeyCheckBox");
        auto *show = question->findChild<QCheckBox *>("showDecryptionKeyChkBox");
        auto *input = question->findChild<QLineEdit *>("keyInput");
        // The booleans format as 0 or 1; the echo mode shows as hidden or clear.
        states << QString("%1 %2 %3")
                          .arg(reuse->isChecked())
                          .arg(show->isChecked())
                          .arg(input->echoMode() == QLineEdit::Password ? "hidden" : "clear");
        // Only the first question is changed: reuse per the row, and show-key always ticked. The
        // second question then shows whether those ticks carried over.
        if (states.size() == 1) {
            reuse->setChecked(reuseTicked);
            show->setChecked(true);
        }
        input->setText(keys.takeFirst());
        question->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    }));
    QVERIFY(keys.isEmpty());
    // Both questions start with both boxes unticked and the key hidden, whatever was ticked
    // before.
    QCOMPARE(states, QStringList({"0 0 hidden", "0 0 hidden"}));
    // Every container is decrypted with the keys given.
    for (int i = 0; i < containers.size(); ++i)
        QCOMPARE(statusText(*dialog, i), QString("1 Successful"));
}

void TestDownloadDialog::keyDialogOnItsOwn()
{
    // Without an entry the dialog uses its general message about "some files".
    DecryptionKeyDialog dialog;
    QSignalSpy answers(&dialog, &DecryptionKeyDialog::keyProvided);
    QCOMPARE(dialog.findChild<QLabel *>("dialogMessage")->text(),
             QString("Some files are encrypted. Please enter the decryption key to continue."));
    // Opened with no entry and no wrong key, so the message stays the general one.
    dialog.openForKey(nullptr, false);
    auto *input = dialog.findChild<QLineEdit *>("keyInput");
    QCOMPARE(input->echoMode(), QLineEdit::Password);
    auto *show = dialog.findChild<QCheckBox *>("showDecryptionKeyChkBox");
    // The show-key box switches the field between Normal and Password echo in both directions.
    show->setChecked(true);
    QCOMPARE(input->echoMode(), QLineEdit::Normal);
    show->setChecked(false);
    QCOMPARE(input->echoMode(), QLineEdit::Password);

    // The close box answers as Cancel does, once.
    input->setText("typed");
    dialog.findChild<QCheckBox *>("reuseKeyCheckBox")->setChecked(true);
    // The close box emits keyProvided exactly once: a null key (no key, not the typed text) and
    // the reuse tick. It also clears the typed text.
    dialog.close();
    QCOMPARE(answers.size(), 1);
    QVERIFY(answers.at(0).at(0).toString().isNull());
    QCOMPARE(answers.at(0).at(1).toBool(), true);
    QVERIFY(input->text().isEmpty());
}

// A question blocks its window, and typing always lands in the key field:
// when it opens and when it is active again after another window was.
void TestDownloadDialog::keyFieldHasFocusWhenActive()
{
    QWidget main;
    main.show();
    // The parent must be active first, so the dialog's activation can be observed separately.
    QVERIFY(QTest::qWaitForWindowActive(&main, hangMs));
    DecryptionKeyDialog dialog(&main);
    dialog.openForKey(nullptr, false);
    QVERIFY(QTest::qWaitForWindowActive(&dialog, hangMs));
    // The question is modal and is the application's active modal widget, so it blocks its parent.
    QVERIFY(dialog.windowModality() != Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    auto *input = dialog.findChild<QLineEdit *>("keyInput");
    QTRY_VERIFY_WITH_TIMEOUT(input->hasFocus(), hangMs);

    // Focus left the field within the dialog, then another window was active.
    dialog.findChild<QCheckBox *>("showDecryptionKeyChkBox")->setFocus();
    QLineEdit other;
    other.show();
    // Another top-level window takes activation away from the dialog.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other, hangMs));
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog, hangMs));
    // Reactivating the dialog returns focus to the key field, not to the checkbox that had it.
    QTRY_VERIFY_WITH_TIMEOUT(input->hasFocus(), hangMs);
    // Keys go to the dialog's window, so the text lands wherever focus is. The field's content
    // proves focus is there.
    for (char c : QByteArray("typed"))
        QTest::keyClick(dialog.windowHandle(), c);
    QCOMPARE(input->text(), QString("typed"));
    dialog.reject();
}

// The question names the file; a long name wraps and the dialog grows with it
// instead of cutting the request off.
void TestDownloadDialog::keyMessageIsShownWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wrongKey");
    QTest::newRow("short name") << "a.txt.zlt" << false;
    QTest::newRow("short name, wrong key") << "a.txt.zlt" << true;
    // 40 + 1 + 60 + 8 = 109 characters: long enough to need wrapping in the message label.
    QTest::newRow("long name") << QString(40, 'n') + " " + QString(60, 'm') + ".pdf.zlt" << false;
}

void TestDownloadDialog::keyMessageIsShownWhole()
{
    QFETCH(QString, name);
    QFETCH(bool, wrongKey);
    DownloadItem entry = documentItem(9201, name, f.localPath());
    DecryptionKeyDialog dialog;
    // Opened for an entry, so the message starts with the entry's name.
    dialog.openForKey(&entry, wrongKey);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, hangMs));
    auto *message = dialog.findChild<QLabel *>("dialogMessage");
    QVERIFY(message->text().startsWith(name));
    // The label's height is at least what its text needs at its current width, so no wrapped line
    // is cut off.
    QVERIFY2(message->height() >= message->heightForWidth(message->width()),
             qPrintable(QString("%1 < %2")
                                .arg(message->height())
                                .arg(message->heightForWidth(message->width()))));
    dialog.reject();
}
