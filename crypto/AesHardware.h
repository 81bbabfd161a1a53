#pragma once

#include <cstddef>
#include <cstdint>

// The processor's AES instructions, for whole blocks in place. The schedule is
// the standard expanded key (round key r at byte 16 * r); rounds is 10, 12 or
// 14. CBC and CFB update iv to the vector that continues the stream.
namespace AesHardware {

// True when the processor has the instructions.
bool supported();
// True when supported and not switched off (the portable code runs otherwise).
bool enabled();
// Switches the instructions off or back on; lets tests compare both paths.
void setEnabled(bool on);

void encryptEcb(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks);
void decryptEcb(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks);
void encryptCbc(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks, uint8_t *iv);
void decryptCbc(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks, uint8_t *iv);
void encryptCfb(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks, uint8_t *iv);
void decryptCfb(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks, uint8_t *iv);

} // namespace AesHardware
