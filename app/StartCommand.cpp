#include "StartCommand.h"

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
    if (command.mode == SynchIds) {
        for (int i = next; i < arguments.size(); ++i)
            command.ids << arguments.at(i).toInt(nullptr, 10);
    }
    return command;
}
