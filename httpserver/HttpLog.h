#pragma once

#include "HttpServerConfig.h"

#include <QDebug>
#include <QMessageLogger>

// Library messages go to Qt's message handler without source context, and
// only when the server's verbosity asks for their level.
#define HTTPSERVER_LOG(config, minimum, level) \
    if (!((config) && (config)->verbosity > (minimum))) { \
    } else \
        QMessageLogger().level()

#define HTTP_CRITICAL(config) HTTPSERVER_LOG(config, 0, critical)
#define HTTP_WARNING(config) HTTPSERVER_LOG(config, 1, warning).noquote()
#define HTTP_INFO(config) HTTPSERVER_LOG(config, 2, info).noquote()
#define HTTP_DEBUG(config) HTTPSERVER_LOG(config, 3, debug).noquote()
