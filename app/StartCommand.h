#pragma once

#include <QList>
#include <QStringList>

// What the first command-line argument asks for: the window, or the saved
// synchronisations without a window ("all", or "id" with synch ids, each
// optionally followed by "noredownload").
struct StartCommand
{
    enum Mode { Window, AllSynchs, SynchIds };

    Mode mode = Window;
    bool redownload = true;
    // SynchIds: the words after "id" (and "noredownload"), in the order
    // given, numbers or not.
    QStringList ids;
    // The first option given to a run of saved synchs that such a run doesn't
    // take ("-config_path", say); empty when there is none. The logging
    // library's switches ("-v", "--default-log-file=...") are taken.
    QString refusedOption;

    bool isSynchRun() const { return mode != Window; }

    // arguments: the words after the program name.
    static StartCommand parse(const QStringList &arguments);
    // The synch number a word of ids gives; false for a word that is none.
    static bool synchNumber(const QString &word, int *id);
};
