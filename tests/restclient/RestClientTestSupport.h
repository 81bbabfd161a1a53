/*
 * Shared helpers for the rest client tests: the bearer header line the fake records, a way to read
 * a response's text whichever form it came in, a poller that answers modal token prompts, and a
 * scoped lowering of the answer bound. PromptAnswerer acts on a 20 ms timer, so it only answers
 * while an event loop runs, such as the prompt's own modal loop. It tags each dialog it handled
 * with a dynamic property so that a prompt still open on later ticks is not answered twice.
 * LoweredAnswerLimit cannot be copied, so its destructor passes 0 back exactly once.
 */
#pragma once

#include "app/MultiFactorAuthenticationDialog.h"
#include "rest/RestClient.h"
#include "rest/RestResponse.h"

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <functional>

// Matches the token tok-1 that TestRestClient::client sets, so it is the only own header a plain
// read shows.
inline const QByteArray bearer = "Authorization: Bearer tok-1";

inline QString textOf(const RestResponse &response)
{
    // Raw answers fill bytes and leave body empty, while text answers fill body. Falling back to
    // bytes lets one string comparison cover both kinds.
    return response.body.isEmpty() ? QString::fromUtf8(response.bytes) : response.body;
}

// Answers every token prompt that opens, in turn: a token to type and "Ok",
// or a null QString for "Cancel". onOpen runs inside the prompt's modal loop.
class PromptAnswerer : public QObject
{
public:
    explicit PromptAnswerer(const QStringList &answers) : answers(answers)
    {
        connect(&timer, &QTimer::timeout, this, &PromptAnswerer::check);
        timer.start(20);
    }

    QStringList answers;
    QStringList texts; // label texts of each prompt
    int opened = 0;
    std::function<void()> onOpen;

private:
    void check()
    {
        auto *dialog =
                qobject_cast<MultiFactorAuthenticationDialog *>(QApplication::activeModalWidget());
        // A prompt stays the active modal widget for several ticks until it closes. The property
        // stops those ticks from counting it or answering it again.
        if (!dialog || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        ++opened;
        QString text;
        // Each label is followed by "|", so labels A and B record "A|B|".
        for (QLabel *label : dialog->findChildren<QLabel *>())
            text += label->text() + QLatin1Char('|');
        texts << text;
        // Runs before any answer is given, while the prompt is still open.
        if (onOpen)
            onOpen();
        // Once the list runs out, every further prompt gets a null answer and is cancelled.
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        QPushButton *ok = nullptr, *cancel = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Ok"))
                ok = button;
            else if (button->text() == QLatin1String("Cancel"))
                cancel = button;
        }
        QLineEdit *edit = dialog->findChild<QLineEdit *>();
        // Without an edit or an Ok button nothing can be typed, so the prompt is cancelled, and
        // reject() is the fallback when no Cancel button exists either.
        if (answer.isNull() || !ok || !edit) {
            if (cancel)
                cancel->click();
            else
                dialog->reject();
            return;
        }
        QTest::keyClicks(edit, answer);
        ok->click();
    }

    QTimer timer;
};

// The answer bound of every client lowered to 1 MiB while it lives.
struct LoweredAnswerLimit
{
    // 1024 * 1024 = 1,048,576 bytes.
    LoweredAnswerLimit() { RestClient::setAnswerLimitForTests(1024 * 1024); }
    ~LoweredAnswerLimit() { RestClient::setAnswerLimitForTests(0); }
    LoweredAnswerLimit(const LoweredAnswerLimit &) = delete;
    LoweredAnswerLimit &operator=(const LoweredAnswerLimit &) = delete;
};
