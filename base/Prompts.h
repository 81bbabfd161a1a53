#pragma once

#include <QMap>
#include <QString>

// The one way to put a message box or a question in front of the user. The
// core only names the box; the GUI installs a handler that shows it as a
// QMessageBox, tests install a scripted one. Call from the GUI thread: a
// worker that needs an answer posts its question there and waits on a
// QuestionGate.
namespace Prompts {

// NoIcon: a plain box without a message icon.
enum class Icon { Information, Warning, Critical, Question, NoIcon };

// QMessageBox::StandardButton values, for callers without widgets. Buttons
// and answers travel as int.
enum Button : int {
    NoButton = 0x00000000,
    Ok = 0x00000400,
    Save = 0x00000800,
    Yes = 0x00004000,
    YesToAll = 0x00008000,
    No = 0x00010000,
    NoToAll = 0x00020000,
    Abort = 0x00040000,
    Retry = 0x00080000,
    Ignore = 0x00100000,
    Close = 0x00200000,
    Cancel = 0x00400000,
};

// Texts that stand on standard buttons instead of their own, e.g. {Yes, "Ok"}
// for an "Ok" button in the yes role.
using ButtonTexts = QMap<int, QString>;

class Handler
{
public:
    virtual ~Handler() = default;
    virtual int ask(Icon icon, const QString &title, const QString &text, int buttons,
                    int defaultButton) = 0;
    // A box whose buttons carry texts of their own; a handler that shows no
    // button texts answers it as ask() does.
    virtual int askWithButtonTexts(Icon icon, const QString &title, const QString &text,
                                   int buttons, int defaultButton, const ButtonTexts &)
    {
        return ask(icon, title, text, buttons, defaultButton);
    }
};

// Not owned; null removes the handler. Without a handler a box is only
// logged and ask() returns defaultButton.
void install(Handler *handler);

// Shows the box and returns the button the user chose.
int ask(Icon icon, const QString &title, const QString &text, int buttons, int defaultButton);
int ask(Icon icon, const QString &title, const QString &text, int buttons, int defaultButton,
        const ButtonTexts &buttonTexts);

// A warning box with one OK button.
void warning(const QString &text, const QString &title = QStringLiteral("Error"));

// A box without icon with one OK button.
void plain(const QString &text, const QString &title);

// An information box with one OK button: news for the user, not a failure.
void information(const QString &text, const QString &title);

} // namespace Prompts
