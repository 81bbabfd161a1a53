#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <sys/types.h>

// The program run as the unprivileged user nobody, for what root may do
// anyway (open a file of mode 000): the tests run as root here. A copy of
// the program and its build folder's libraries goes to a temporary folder
// nobody can enter, as the build folder may lie where only its owner can.
class NobodyRun
{
public:
    static constexpr uid_t user = 65534;

    explicit NobodyRun(QString program) : m_program(std::move(program)) { }

    // Whether runs can drop to nobody here: the tests run as root and
    // setpriv is there.
    static bool possible();
    // Hands a tree to nobody (links themselves, not their targets).
    static bool giveTo(const QString &root);
    // Turns program, arguments and environment into those of a run as
    // nobody; false when the copy could not be made.
    bool wrap(QString *program, QStringList *arguments, QProcessEnvironment *env);

private:
    QString m_program;
    std::unique_ptr<QTemporaryDir> m_copy;
};
