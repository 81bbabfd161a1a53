#pragma once

#include <QString>

// Gives a file the platform's hidden attribute where there is one. On
// platforms where a leading dot hides a file this does nothing.
void setFileHidden(const QString &path);
