#include "StartOptions.h"

#include "StartCommand.h"
#include "TerminalText.h"
#include "base/Globals.h"

QString argumentAfter(const QStringList &arguments, const QString &option)
{
    const int at = arguments.indexOf(option);
    // An option without a value is ignored rather than read past the end.
    if (at < 0 || at + 1 >= arguments.size())
        return QString();
    return arguments.at(at + 1);
}

namespace {

// Walks the words after the program name: each is a folder option with its
// value, a logging switch, or the first word refused.
void readWords(const QStringList &words, StartOptions &options)
{
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        QString *value = nullptr;
        if (word == Globals::configPathOption)
            value = &options.configPath;
        else if (word == Globals::tempDocsPathOption)
            value = &options.tempDocsPath;
        if (!value) {
            if (StartCommand::isLoggingSwitch(word))
                continue;
            options.refusedWord = word;
            options.refused = true;
            return;
        }
        // A missing folder would leave the default one in use unseen.
        if (i + 1 >= words.size() || words.at(i + 1).isEmpty()) {
            options.refusedWord = word;
            options.refused = true;
            options.refusedForItsValue = true;
            return;
        }
        if (value->isEmpty())
            *value = words.at(i + 1);
        ++i;
    }
}

} // namespace

StartOptions parseStartOptions(int argc, char **argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromUtf8(argv[i]);
    StartOptions options;
    readWords(words, options);
    return options;
}

QString StartOptions::refusalText() const
{
    const QString word = TerminalText::quotedWord(refusedWord);
    QString text;
    if (refusedForItsValue)
        text = QStringLiteral("The option ") + word + QStringLiteral(" was given no folder");
    else if (refusedWord.startsWith(QLatin1Char('-')))
        text = QStringLiteral("The option ") + word + QStringLiteral(" is not known");
    else
        text = QStringLiteral("The word ") + word + QStringLiteral(" is not known");
    return text +
            QStringLiteral(", no window was opened. The window takes -config_path FOLDER and "
                           "-temp_docs_path FOLDER, Qt's options (-platform, -style, ...) and the "
                           "logging switches (-v, --v=N, ...); \"all [noredownload]\" and "
                           "\"id [noredownload] ID...\" run the saved synchs without a window.");
}
