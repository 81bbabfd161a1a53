/*
 * Marks the library's symbols as exported while it is built and as imported for its users.
 */
#pragma once

#include <QtGlobal>

#if defined(HTTPSERVER_LIBRARY)
#define HTTPSERVER_EXPORT Q_DECL_EXPORT
#else
#define HTTPSERVER_EXPORT Q_DECL_IMPORT
#endif
