#pragma once

#include <QString>
#include <QStringList>

// The folder options of a window run: "-config_path <folder>" and
// "-temp_docs_path <folder>".
struct StartOptions
{
    QString configPath;
    QString tempDocsPath;
    // The first word the window doesn't take (an unknown option, a word, an
    // option without its value); empty when every word was taken. Qt's own
    // options are out of the arguments once its application object exists.
    QString refusedWord;
    bool refused = false;
    bool refusedForItsValue = false; // the folder option had no value

    bool hasConfigPath() const { return !configPath.isEmpty(); }
    bool hasTempDocsPath() const { return !tempDocsPath.isEmpty(); }
    // An empty word counts too.
    bool isRefused() const { return refused; }
    // One line: the word refused and what the program takes.
    QString refusalText() const;
};

// The element right after the first one equal to option (case-sensitive); empty
// when the option is absent or is the last element.
QString argumentAfter(const QStringList &arguments, const QString &option);

// Reads the options from the process arguments (program name included), each
// decoded as UTF-8. Only the first occurrence of an option counts, and its value
// is the next argument whatever that is; an option that is the last argument,
// or whose value is empty, has none. The logging library's switches are taken;
// any other word is refused.
StartOptions parseStartOptions(int argc, char **argv);
