/*
 * Reconfigures easylogging++'s "default" logger: initTestLogging() turns file output off and
 * prints to the console only when OVT_TEST_LOG is set, while logToFile() sends everything to one
 * file instead.
 */
#include "TestLogging.h"

#include <easylogging++.h>

void initTestLogging()
{
    el::Configurations conf;
    // Starting from the defaults means each call replaces the whole configuration, not just the
    // settings named below.
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    // Keep test output readable; failures still print through QTest.
    conf.setGlobally(el::ConfigurationType::ToStandardOutput,
                     qEnvironmentVariableIsSet("OVT_TEST_LOG") ? "true" : "false");
    el::Loggers::reconfigureLogger("default", conf);
}

void logToFile(const QString &path)
{
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    conf.setGlobally(el::ConfigurationType::ToFile, "true");
    conf.setGlobally(el::ConfigurationType::Filename, path.toStdString());
    el::Loggers::reconfigureLogger("default", conf);
}
