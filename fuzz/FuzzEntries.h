#pragma once

#include <cstddef>
#include <cstdint>

// Entry points shared by the libFuzzer targets and the corpus regression test.
int fuzzRequestParser(const uint8_t *data, size_t size);
int fuzzRequestParserDirect(const uint8_t *data, size_t size);
int fuzzGzip(const uint8_t *data, size_t size);
int fuzzXlsxReader(const uint8_t *data, size_t size);
int fuzzJsonReaders(const uint8_t *data, size_t size);
