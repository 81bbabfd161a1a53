#pragma once

#include <QByteArray>
#include <QString>

// Whole files read and written by the tests, on real files.

// The file's bytes; `missing` when it can't be read.
QByteArray readFile(const QString &path, const QByteArray &missing = QByteArray());
// Replaces the file's content; false unless every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes);
// The same, making the folders above the file first.
bool writeFileAndFolders(const QString &path, const QByteArray &bytes);
