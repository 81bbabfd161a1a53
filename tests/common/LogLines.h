#pragma once

#include <QString>
#include <QStringList>

// Keeps every line logged once install() has run, from any thread, for tests
// that check what was logged.
namespace LogLines {

void install();
bool seen(const QString &line);
// The lines kept so far, text only; forgets them.
QStringList take();
// The same, each line with its level as "WARNING | text" (the level's name
// as the logger writes it: INFO, WARNING, ERROR, ...), for tests that hold
// the level too; forgets them.
QStringList takeWithLevel();

} // namespace LogLines
