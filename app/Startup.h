#pragma once

#include "ProgramStart.h"

// Signs in, then shows the main window and runs the event loop. Returns the
// loop's result, or 0 when sign-in gives no session.
int runWindowApplication(int argc, char **argv);

// Chooses on the command line, once the application object exists: "all" and
// "id" run saved synchronisations (with the sign-in dialog where a window can
// show); anything else applies "-config_path" / "-temp_docs_path" and runs
// the window application.
int runStartCommand(int argc, char **argv);

// The window program's part of the start.
const WindowSide &windowSide();
