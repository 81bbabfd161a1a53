#pragma once

// Points the logger "default" at "stdout.txt" (every level) and "stderr.txt"
// (ERROR) in the default configuration folder, hands the arguments to the
// logging library, and reopens standard output and error onto the same two
// files. Every writer appends, so runs at the same time keep each other's
// lines; a file of 10 MiB or more is first renamed to "<name>.1", replacing
// the older part. Both files are private to the user.
void setUpLogging(int argc, char **argv);

// Signs in, then shows the main window and runs the event loop. Returns the
// loop's result, or 0 when sign-in gives no session.
int runWindowApplication(int argc, char **argv);

// Chooses on the command line, once the application object exists: "all" and
// "id" run saved synchronisations without a window and give -1; anything else
// applies "-config_path" / "-temp_docs_path" and runs the window application.
int runStartCommand(int argc, char **argv);

// The whole program: logging, the application object, then the dispatch. A
// window run without a display says so on the terminal and gives 1.
int runProgram(int argc, char **argv);
