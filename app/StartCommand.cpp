#include "StartCommand.h"

namespace {

// A word that starts with a dash and is no number ("-5" is an id that names
// no synch).
bool isOption(const QString &word)
{
    int id = 0;
    return word.startsWith(QLatin1Char('-')) && !StartCommand::synchNumber(word, &id);
}

} // namespace

bool StartCommand::isLoggingSwitch(const QString &word)
{
    static const QStringList exact = {"-v", "--verbose", "-V", "--VERBOSE"};
    static const QStringList withValue = {
            "--v=", "--V=", "-vmodule=", "-VMODULE=", "--default-log-file="};
    if (exact.contains(word))
        return true;
    for (const QString &prefix : withValue) {
        if (word.startsWith(prefix))
            return true;
    }
    return false;
}

StartCommand StartCommand::parse(const QStringList &arguments)
{
    StartCommand command;
    if (arguments.isEmpty())
        return command;

    const QString &first = arguments.first();
    if (first == QLatin1String("all"))
        command.mode = AllSynchs;
    else if (first == QLatin1String("id"))
        command.mode = SynchIds;
    else
        return command;

    int next = 1;
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("noredownload")) {
        command.redownload = false;
        next = 2;
    }
    for (int i = next; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (isLoggingSwitch(word))
            continue;
        if (isOption(word)) {
            if (command.refusedOption.isEmpty())
                command.refusedOption = word;
            continue;
        }
        if (command.mode == SynchIds)
            command.ids << word;
        else
            command.extraWords << word;
    }
    return command;
}

bool StartCommand::synchNumber(const QString &word, int *id)
{
    // Digits only, a minus sign at most before them: the conversion alone
    // would also take blanks and line breaks around them and a plus sign.
    const int digitsFrom = word.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (word.size() == digitsFrom)
        return false;
    for (int i = digitsFrom; i < word.size(); ++i) {
        if (word.at(i) < QLatin1Char('0') || word.at(i) > QLatin1Char('9'))
            return false;
    }
    bool isNumber = false;
    *id = word.toInt(&isNumber, 10);
    return isNumber;
}
