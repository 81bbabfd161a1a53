/*
 * Defines the defaulted special members out of line, so copies and moves copy or move every field
 * as it stands.
 */
#include "HttpServerConfig.h"

HttpServerConfig::HttpServerConfig() = default;
HttpServerConfig::HttpServerConfig(const HttpServerConfig &other) = default;
HttpServerConfig::HttpServerConfig(HttpServerConfig &&other) noexcept = default;
HttpServerConfig &HttpServerConfig::operator=(const HttpServerConfig &other) = default;
HttpServerConfig &HttpServerConfig::operator=(HttpServerConfig &&other) noexcept = default;
HttpServerConfig::~HttpServerConfig() = default;
