#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A temporary folder to run the program itself in: its home, data, config,
// cache and runtime folders are inside, so QStandardPaths resolves there.
class ProgramHome : public QTemporaryDir
{
public:
    explicit ProgramHome(QString program) : m_program(std::move(program)) { }

    // Makes the standard folders and any others named; false when one fails.
    bool create(const QStringList &more = {});
    // The system environment pointed at the folders, on the offscreen platform.
    QProcessEnvironment environment() const;
    // The same without any display: what a scheduler on a machine without a
    // desktop gives the program.
    QProcessEnvironment environmentWithoutDisplay() const;
    // Starts the program in the folder; false when it did not start.
    bool start(QProcess &process, const QStringList &arguments,
               const QProcessEnvironment &env) const;
    // The exit code, or -1000 and below when the process did not end by itself.
    int runToEnd(const QStringList &arguments, const QProcessEnvironment &env,
                 QByteArray *errorOutput = nullptr) const;

private:
    QString m_program;
};
