#pragma once

#include <QString>

// Configures the "default" logger for a test binary: console only, no files.
void initTestLogging();

// Sends the "default" logger into this file only, until initTestLogging()
// runs again; for tests that read what was logged.
void logToFile(const QString &path);
