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
    // AllSynchs: the words after "all" (and "noredownload") that are
    // neither options nor logging switches ("all noredownlaod"), in the
    // order given. A run would go ahead without them and do what wasn't
    // asked. An empty word counts too.
    QStringList extraWords;
    // The first option given to a run of saved synchs that such a run doesn't
    // take ("-config_path", say); empty when there is none. The logging
    // library's switches ("-v", "--default-log-file=...") are taken.
    QString refusedOption;

    bool isSynchRun() const { return mode != Window; }
    // "id" given no word for a synch number would run nothing and look like
    // success to a scheduler.
    bool lacksSynchNumber() const { return mode == SynchIds && ids.isEmpty(); }
    // A run of saved synchs that can't start as asked.
    bool isRefused() const
    {
        return !refusedOption.isEmpty() || !extraWords.isEmpty() || lacksSynchNumber();
    }

    // arguments: the words after the program name.
    static StartCommand parse(const QStringList &arguments);
    // The synch number a word of ids gives: ASCII digits, a minus sign at most
    // before them, in int's range; false for a word that is none (" 1", "+1").
    static bool synchNumber(const QString &word, int *id);
    // A switch the logging library reads from every start's arguments ("-v",
    // "--v=2", "--default-log-file=...").
    static bool isLoggingSwitch(const QString &word);
};
