#pragma once

#include "base/Prompts.h"

// Shows every box of the program as a modal QMessageBox with the program's
// icon, without a parent.
class MessageBoxPrompts : public Prompts::Handler
{
public:
    int ask(Prompts::Icon icon, const QString &title, const QString &text, int buttons,
            int defaultButton) override;
    int askWithButtonTexts(Prompts::Icon icon, const QString &title, const QString &text,
                           int buttons, int defaultButton,
                           const Prompts::ButtonTexts &buttonTexts) override;

    // Installs the message boxes and the multi-factor token dialog; the GUI
    // calls this once at start-up.
    static void installAll();
};
