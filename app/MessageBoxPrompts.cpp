/*
 * Shows the program's prompts as modal QMessageBox dialogs without a parent. askWithButtonTexts()
 * does the work: it maps the icon, builds the box from the caller's button flags, puts the program
 * icon on it, renames buttons, sets the default and returns what exec() gives. ask() is the same
 * call with no renamed buttons. installAll() registers one shared instance as the Prompts handler
 * and installs the token dialog.
 */
#include "MessageBoxPrompts.h"

#include "MultiFactorAuthenticationDialog.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>

// The caller's button flags go straight into QMessageBox::StandardButtons, and exec()'s result
// goes back unchanged. That only works while the Prompts values equal these six QMessageBox
// values, so the build stops if any one differs.
static_assert(int(Prompts::Ok) == int(QMessageBox::Ok) &&
                      int(Prompts::Yes) == int(QMessageBox::Yes) &&
                      int(Prompts::No) == int(QMessageBox::No) &&
                      int(Prompts::Cancel) == int(QMessageBox::Cancel) &&
                      int(Prompts::YesToAll) == int(QMessageBox::YesToAll) &&
                      int(Prompts::NoToAll) == int(QMessageBox::NoToAll),
              "Prompts buttons are QMessageBox buttons");

namespace {

QMessageBox::Icon boxIcon(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Information:
        return QMessageBox::Information;
    case Prompts::Icon::Warning:
        return QMessageBox::Warning;
    case Prompts::Icon::Critical:
        return QMessageBox::Critical;
    case Prompts::Icon::Question:
        return QMessageBox::Question;
    case Prompts::Icon::NoIcon:
        return QMessageBox::NoIcon;
    }
    // Reached only for a value outside the listed enumerators, such as a cast integer; the box
    // then shows no icon.
    return QMessageBox::NoIcon;
}

} // namespace

int MessageBoxPrompts::ask(Prompts::Icon icon, const QString &title, const QString &text,
                           int buttons, int defaultButton)
{
    return askWithButtonTexts(icon, title, text, buttons, defaultButton, {});
}

int MessageBoxPrompts::askWithButtonTexts(Prompts::Icon icon, const QString &title,
                                          const QString &text, int buttons, int defaultButton,
                                          const Prompts::ButtonTexts &buttonTexts)
{
    // `buttons` is an OR of Prompts values, for example Yes | No, which the assertion above lets
    // Qt read as its own flags.
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::StandardButtons(buttons));
    box.setWindowIcon(QIcon(QStringLiteral(":/images/icons/favicon.png")));
    for (auto it = buttonTexts.cbegin(); it != buttonTexts.cend(); ++it) {
        // A text for a button that is not in `buttons` is skipped, because box.button() returns
        // null for it.
        if (QAbstractButton *button = box.button(QMessageBox::StandardButton(it.key())))
            button->setText(it.value());
    }
    // With NoButton, QMessageBox picks the default itself.
    if (defaultButton != Prompts::NoButton)
        box.setDefaultButton(QMessageBox::StandardButton(defaultButton));
    // The clicked standard button comes back as its value, which is also the matching Prompts
    // value.
    return box.exec();
}

void MessageBoxPrompts::installAll()
{
    // A function-local static is built on the first call and lives until exit, so the pointer kept
    // by Prompts stays valid. A second call installs the same object again.
    static MessageBoxPrompts boxes;
    Prompts::install(&boxes);
    MultiFactorAuthenticationDialog::installAsPrompt();
}
