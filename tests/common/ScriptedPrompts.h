#pragma once

#include "base/Prompts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Answers the program's message boxes and questions without a modal window:
// records each box and answers from a script, else with the box's default
// button (OK when it has none). Installed while it lives. GUI thread only.
class ScriptedPrompts : public Prompts::Handler
{
public:
    struct Box
    {
        Prompts::Icon icon;
        QString title;
        QString text;
        int buttons;
        int defaultButton;
        Prompts::ButtonTexts buttonTexts; // texts of their own on standard buttons
    };

    ScriptedPrompts();
    ~ScriptedPrompts() override;

    // Queues the answer to the next box not yet answered.
    ScriptedPrompts &answer(int button);

    int ask(Prompts::Icon icon, const QString &title, const QString &text, int buttons,
            int defaultButton) override;
    int askWithButtonTexts(Prompts::Icon icon, const QString &title, const QString &text,
                           int buttons, int defaultButton,
                           const Prompts::ButtonTexts &buttonTexts) override;

    QStringList texts() const;
    QStringList titles() const;

    QList<Box> boxes;
    // Runs inside ask(), before the answer; may look at the program's state.
    std::function<void(const Box &)> onAsk;

private:
    QList<int> script;
};
