/*
 * While it lives, this object is the program's prompt handler. Both ask paths end in
 * askWithButtonTexts(): it records the box, runs onAsk, then answers with the next queued button,
 * otherwise with the default.
 */
#include "ScriptedPrompts.h"

ScriptedPrompts::ScriptedPrompts()
{
    Prompts::install(this);
}

ScriptedPrompts::~ScriptedPrompts()
{
    Prompts::install(nullptr);
}

ScriptedPrompts &ScriptedPrompts::answer(int button)
{
    script << button;
    return *this;
}

int ScriptedPrompts::ask(Prompts::Icon icon, const QString &title, const QString &text, int buttons,
                         int defaultButton)
{
    return askWithButtonTexts(icon, title, text, buttons, defaultButton, {});
}

int ScriptedPrompts::askWithButtonTexts(Prompts::Icon icon, const QString &title,
                                        const QString &text, int buttons, int defaultButton,
                                        const Prompts::ButtonTexts &buttonTexts)
{
    const Box box{icon, title, text, buttons, defaultButton, buttonTexts};
    boxes << box;
    // The script is read only after onAsk, so calling answer() inside onAsk while the queue is
    // empty answers this very box.
    if (onAsk)
        onAsk(box);
    if (!script.isEmpty())
        return script.takeFirst();
    // For example, a Yes/No box whose default is No answers No once the script is used up.
    return defaultButton != Prompts::NoButton ? defaultButton : int(Prompts::Ok);
}

QStringList ScriptedPrompts::texts() const
{
    QStringList result;
    for (const Box &box : boxes)
        result << box.text;
    return result;
}

QStringList ScriptedPrompts::titles() const
{
    QStringList result;
    for (const Box &box : boxes)
        result << box.title;
    return result;
}
