#pragma once

#include <easylogging++.h>

// The drivers print only their figures: the log goes nowhere.
inline void quietBenchLogging()
{
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::ToFile, "false");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    el::Loggers::reconfigureAllLoggers(conf);
}
