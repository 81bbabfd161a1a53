#pragma once

#include <QString>

// Every test executable runs with its home, data, configuration, cache and
// runtime folders inside a temporary folder of its own, so nothing a test
// does reaches the settings, logs or documents of whoever runs the suite.
// The program takes its default folders before main() runs, so a process
// started without such a folder makes one and starts itself again in it
// (same process id, arguments and terminal). OVT_TEST_MAIN does this first.
// The folder holds a mark with a random token that only the process that made
// it is handed: a folder named by hand in the variables is never taken, nor
// removed. Folders left by test processes that a signal ended are removed at
// the next start.
class TestHome
{
public:
    TestHome(int argc, char **argv);
    // Removes the temporary folder with everything in it.
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    // False when the folders could not be set up, or when the program's
    // default configuration folder (or the home) lies outside the temporary
    // folder: the test must not run, it would touch the real ones.
    bool isReady() const { return m_ready; }

    // The temporary folder of this test process; empty before it is set up.
    static QString root();

    // Why the folders are not the test's own; empty when they are. Compares
    // the default configuration folder, the home and the documents folder
    // with root.
    static QString escapedFolders(const QString &root);

private:
    bool m_ready = false;
    bool m_owner = false;
};
