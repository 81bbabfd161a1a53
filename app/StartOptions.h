#pragma once

#include <QString>
#include <QStringList>

// The folder options of a window run: "-config_path <folder>" and
// "-temp_docs_path <folder>".
struct StartOptions
{
    QString configPath;
    QString tempDocsPath;

    bool hasConfigPath() const { return !configPath.isEmpty(); }
    bool hasTempDocsPath() const { return !tempDocsPath.isEmpty(); }
};

// The element right after the first one equal to option (case-sensitive); empty
// when the option is absent or is the last element.
QString argumentAfter(const QStringList &arguments, const QString &option);

// Reads the options from the process arguments (program name included), each
// decoded as UTF-8. Only the first occurrence of an option counts, and its value
// is the next argument whatever that is.
StartOptions parseStartOptions(int argc, char **argv);
