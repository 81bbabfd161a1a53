/*
 * Gives the abstract request handler its QObject parent and a default destructor.
 */
#include "HttpRequestHandler.h"

HttpRequestHandler::HttpRequestHandler(QObject *parent) : QObject(parent) { }

HttpRequestHandler::~HttpRequestHandler() = default;
