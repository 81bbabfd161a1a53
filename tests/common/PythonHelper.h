#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs one of the Python helpers of tests/fake (the fake service, the fake
// identity provider) and waits for its first line, "PORT <n>". The helper is
// told to end when its standard input closes, which stop() and the destructor
// do, and which also happens when the test process dies.
class PythonHelper
{
public:
    PythonHelper() = default;
    ~PythonHelper();
    PythonHelper(const PythonHelper &) = delete;
    PythonHelper &operator=(const PythonHelper &) = delete;

    // script: a file name under tests/fake. Returns the port, 0 when the
    // helper did not come up.
    quint16 start(const QString &script, const QStringList &arguments = QStringList());
    void stop();

private:
    QProcess process;
};
