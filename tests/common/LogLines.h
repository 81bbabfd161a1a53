#pragma once

#include <QString>
#include <QStringList>

// Keeps every line logged once install() has run, from any thread, for tests
// that check what was logged.
namespace LogLines {

void install();
bool seen(const QString &line);
// The lines kept so far; forgets them.
QStringList take();

} // namespace LogLines
