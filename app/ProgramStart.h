#pragma once

#include <QStringList>

class QCoreApplication;
struct StartCommand;

// What only the program with windows brings: its application object, the
// boxes that answer questions, and the dispatch that may open a window.
struct WindowSide
{
    QCoreApplication *(*makeApplication)(int &argc, char **argv);
    void (*installPrompts)();
    int (*runStartCommand)(int argc, char **argv);
};

// Points the logger "default" at "stdout.txt" (every level but ERROR) and
// "stderr.txt" (ERROR) in the default configuration folder, hands the
// arguments to the logging library, and reopens standard output and error
// onto the same two files. ERROR lines reach "stdout.txt" through standard
// output, so that file holds every line once. Every writer appends, so runs
// at the same time keep each other's lines; a file of 10 MiB or more is
// first renamed to "<name>.1", replacing the older part. Both files are
// private to the user.
void setUpLogging(int argc, char **argv);

// The words after the program name.
QStringList argumentsOf(int argc, char **argv);
// A platform that draws nowhere ("offscreen", "minimal").
bool drawsNowhere(const QString &platform);

// Runs the saved synchronisations the command names ("all", or "id" with
// ids) without a window: 0 when each ran without error, 1 otherwise.
// program names the program in what the terminal is told.
int runSynchCommand(const StartCommand &command, const char *program);

// A window run given a word it doesn't take (Qt's own options are out of
// argv once its application object exists): the refusal is logged and told
// on terminal (-1: none), and no window opens. False when every word was
// taken.
bool refuseWindowStart(int argc, char **argv, int terminal);

// The whole program: logging, the application object, then the dispatch. A
// window run without a display says so on the terminal and gives 1. A run
// that can't show a window (a synchronisation without a display, or on a
// platform that draws nowhere) starts only Qt's core. Anything else needs
// window; without one (the program without widgets) the program with
// windows beside it is started in this process's place.
int runProgram(int argc, char **argv, const WindowSide *window);
