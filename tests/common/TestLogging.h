#pragma once

// Configures the "default" logger for a test binary: console only, no files.
void initTestLogging();
