#include "FuzzEntries.h"

// libFuzzer entry; FUZZ_ENTRY names the shared entry function of the target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FUZZ_ENTRY(data, size);
}
