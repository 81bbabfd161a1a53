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
    QList<int> ids; // SynchIds: in the order given; a word that is no number gives 0

    bool isSynchRun() const { return mode != Window; }

    // arguments: the words after the program name.
    static StartCommand parse(const QStringList &arguments);
};
