#include "ProgramStart.h"

// Runs without a window start here, without Qt's widgets and what they load;
// the rest goes on in the window program.
int main(int argc, char *argv[])
{
    return runProgram(argc, argv, nullptr);
}
