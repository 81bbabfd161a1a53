#include "StartOptions.h"

#include "base/Globals.h"

QString argumentAfter(const QStringList &arguments, const QString &option)
{
    const int at = arguments.indexOf(option);
    // An option without a value is ignored rather than read past the end.
    if (at < 0 || at + 1 >= arguments.size())
        return QString();
    return arguments.at(at + 1);
}

StartOptions parseStartOptions(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);

    StartOptions options;
    options.configPath = argumentAfter(arguments, Globals::configPathOption);
    options.tempDocsPath = argumentAfter(arguments, Globals::tempDocsPathOption);
    return options;
}
