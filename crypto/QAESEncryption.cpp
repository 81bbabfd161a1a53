/*
 * Implements AES with an S-box and round constants that are computed once and then copied into
 * each object. process checks the mode, vector and key, and expands the key into one schedule. It
 * pads the text to whole blocks, then hands every block either to the processor's instructions or
 * to portableBlocks. portableBlocks chains the blocks by mode and runs the round steps on the
 * block that the member state points to. The vector is copied first, so the caller's iv is left as
 * given.
 */
#include "QAESEncryption.h"

#include "AesHardware.h"

#include <climits>
#include <cstring>

namespace {

// Multiplies by 2 in the AES field: the shifted-out top bit is folded back in with the field's
// reduction byte.
uint8_t xtime(uint8_t x)
{
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

// Shift-and-add product: for each set bit of b, the current multiple of a is added with XOR, and a
// doubles at every step, so the loop runs once per bit of b.
uint8_t multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

uint8_t rotateLeft(uint8_t x, int n)
{
    return uint8_t((x << n) | (x >> (8 - n)));
}

struct Tables
{
    uint8_t sbox[256];
    uint8_t invSbox[256];
    uint8_t rcon[256];

    // Derived from the field arithmetic rather than typed in, so no table can
    // hold a typo.
    Tables()
    {
        for (int b = 0; b < 256; ++b) {
            uint8_t inverse = 0;
            // Brute-force inverse: zero has none and keeps 0, and every other byte finds the one c
            // with b times c equal to 1.
            for (int c = 1; b && c < 256; ++c) {
                if (multiply(uint8_t(b), uint8_t(c)) == 1) {
                    inverse = uint8_t(c);
                    break;
                }
            }
            // The affine step over the inverse. The resulting map is a bijection, so invSbox[s] =
            // b fills every entry of invSbox exactly once.
            const uint8_t s = inverse ^ rotateLeft(inverse, 1) ^ rotateLeft(inverse, 2) ^
                    rotateLeft(inverse, 3) ^ rotateLeft(inverse, 4) ^ 0x63;
            sbox[b] = s;
            invSbox[s] = uint8_t(b);
        }
        std::memset(rcon, 0, sizeof rcon);
        rcon[0] = 0x8d;
        rcon[1] = 0x01;
        // Each entry doubles the one before. keyExpansion reads only from entry 1 up to i / nk,
        // which reaches 10 for 128-bit keys, 8 for 192 and 7 for 256.
        for (int i = 2; i <= 13; ++i)
            rcon[i] = xtime(rcon[i - 1]);
    }
};

const Tables &tables()
{
    // Built on first use; initialising a function-local static is thread-safe in C++11.
    static const Tables t;
    return t;
}

} // namespace

QAESEncryption::QAESEncryption(KeyLength keyLength, BlockMode mode)
    : keyLength(keyLength), mode(mode)
{
    // Any other value, including an out-of-range integer, falls to 128-bit: 4 key words and 10
    // rounds.
    switch (keyLength) {
    case KEY_256:
        nk = 8;
        nr = 14;
        break;
    case KEY_192:
        nk = 6;
        nr = 12;
        break;
    default:
        nk = 4;
        nr = 10;
        break;
    }
    keyBytes = nk * 4;
    const Tables &t = tables();
    std::memcpy(sbox, t.sbox, sizeof sbox);
    std::memcpy(invSbox, t.invSbox, sizeof invSbox);
    std::memcpy(rcon, t.rcon, sizeof rcon);
}

QByteArray QAESEncryption::encode(QByteArray rawText, const QByteArray &key, const QByteArray &iv)
{
    return process(std::move(rawText), key, iv, Encrypt);
}

QByteArray QAESEncryption::decode(QByteArray rawText, const QByteArray &key, const QByteArray &iv)
{
    return process(std::move(rawText), key, iv, Decrypt);
}

QByteArray QAESEncryption::process(QByteArray text, const QByteArray &key, const QByteArray &iv,
                                   Direction direction)
{
    // The mode is checked here, not in the constructor, so an unknown mode gives an empty result
    // on every call.
    if (mode != MODE_ECB && mode != MODE_CBC && mode != MODE_CFB)
        return QByteArray();
    if (mode != MODE_ECB && (iv.isNull() || iv.size() != blockLength))
        return QByteArray();
    // Room for the largest schedule: 15 round keys of 16 bytes each for 14 rounds.
    uint8_t schedule[240];
    if (!keyExpansion(key, schedule))
        return QByteArray();

    const qint64 length = text.size();
    const qint64 rest = length % blockLength;
    // Encryption pads with zeros; for example, 20 bytes get 12 zeros and become two blocks. A
    // partial block when decrypting, or padding that would pass INT_MAX, gives an empty result.
    if (rest != 0) {
        if (direction == Decrypt || length + (blockLength - rest) > INT_MAX)
            return QByteArray();
        text.append(QByteArray(int(blockLength - rest), '\0'));
    }
    if (text.isEmpty())
        return text;

    // The block functions advance this vector along the stream. ECB leaves it zero and unused.
    uint8_t vector[16] = {};
    if (mode != MODE_ECB)
        std::memcpy(vector, iv.constData(), sizeof vector);
    auto *data = reinterpret_cast<uint8_t *>(text.data());
    const size_t blocks = size_t(text.size()) / size_t(blockLength);

    if (AesHardware::enabled()) {
        const bool encrypt = direction == Encrypt;
        switch (mode) {
        case MODE_ECB:
            encrypt ? AesHardware::encryptEcb(schedule, nr, data, blocks)
                    : AesHardware::decryptEcb(schedule, nr, data, blocks);
            break;
        case MODE_CBC:
            encrypt ? AesHardware::encryptCbc(schedule, nr, data, blocks, vector)
                    : AesHardware::decryptCbc(schedule, nr, data, blocks, vector);
            break;
        default:
            encrypt ? AesHardware::encryptCfb(schedule, nr, data, blocks, vector)
                    : AesHardware::decryptCfb(schedule, nr, data, blocks, vector);
            break;
        }
    } else {
        portableBlocks(data, int64_t(blocks), schedule, vector, direction);
    }
    return text;
}

void QAESEncryption::portableBlocks(uint8_t *data, int64_t blocks, const uint8_t *schedule,
                                    uint8_t *iv, Direction direction)
{
    uint8_t cipherText[16];
    for (int64_t i = 0; i < blocks; ++i) {
        uint8_t *block = data + blockLength * i;
        switch (mode) {
        case MODE_ECB:
            if (direction == Encrypt)
                cipherBlock(schedule, block);
            else
                invCipherBlock(schedule, block);
            break;
        case MODE_CBC:
            if (direction == Encrypt) {
                xorBlocks(block, iv);
                cipherBlock(schedule, block);
                std::memcpy(iv, block, sizeof cipherText);
            } else {
                // CBC decryption needs this block's ciphertext as the next vector, so it is saved
                // before the block is overwritten in place.
                std::memcpy(cipherText, block, sizeof cipherText);
                invCipherBlock(schedule, block);
                xorBlocks(block, iv);
                std::memcpy(iv, cipherText, sizeof cipherText);
            }
            break;
        default:
            // CFB encrypts the vector in place as keystream and XORs it into the block. The
            // ciphertext becomes the next vector: the block itself when encrypting, the saved copy
            // when decrypting. Only cipherBlock is used in both directions.
            std::memcpy(cipherText, block, sizeof cipherText);
            cipherBlock(schedule, iv);
            xorBlocks(block, iv);
            std::memcpy(iv, direction == Encrypt ? block : cipherText, sizeof cipherText);
            break;
        }
    }
}

bool QAESEncryption::keyExpansion(const QByteArray &key, uint8_t *schedule) const
{
    // A longer key is accepted, and only its first keyBytes bytes are used.
    if (key.size() < keyBytes)
        return false;
    std::memcpy(schedule, key.constData(), size_t(keyBytes));
    // nb words for each of the nr + 1 round keys: 44, 52 or 60 words.
    const int words = nb * (nr + 1);
    for (int i = nk; i < words; ++i) {
        uint8_t temp[4];
        std::memcpy(temp, schedule + 4 * (i - 1), 4);
        // Every nk-th word is rotated by one byte, substituted, and gets rcon[i / nk] in its first
        // byte. For 256-bit keys, the word halfway between is also substituted.
        if (i % nk == 0) {
            const uint8_t first = temp[0];
            temp[0] = uint8_t(sbox[temp[1]] ^ rcon[i / nk]);
            temp[1] = sbox[temp[2]];
            temp[2] = sbox[temp[3]];
            temp[3] = sbox[first];
        } else if (nk == 8 && i % nk == 4) {
            for (uint8_t &b : temp)
                b = sbox[b];
        }
        for (int b = 0; b < 4; ++b)
            schedule[4 * i + b] = schedule[4 * (i - nk) + b] ^ temp[b];
    }
    return true;
}

void QAESEncryption::cipherBlock(const uint8_t *schedule, uint8_t *block)
{
    // state points into the caller's block only during this call, so an object transforms one
    // block at a time.
    state = block;
    addRoundKey(schedule, 0);
    for (int round = 1; round < nr; ++round) {
        subBytes();
        shiftRows();
        mixColumns();
        addRoundKey(schedule, round);
    }
    subBytes();
    shiftRows();
    addRoundKey(schedule, nr);
    state = nullptr;
}

void QAESEncryption::invCipherBlock(const uint8_t *schedule, uint8_t *block)
{
    state = block;
    // Round keys are applied from nr down to 0, with invMixColumns after each middle-round key, so
    // the steps of cipherBlock are undone in reverse.
    addRoundKey(schedule, nr);
    for (int round = nr - 1; round > 0; --round) {
        invShiftRows();
        invSubBytes();
        addRoundKey(schedule, round);
        invMixColumns();
    }
    invShiftRows();
    invSubBytes();
    addRoundKey(schedule, 0);
    state = nullptr;
}

void QAESEncryption::xorBlocks(uint8_t *a, const uint8_t *b)
{
    for (int k = 0; k < 16; ++k)
        a[k] ^= b[k];
}

void QAESEncryption::addRoundKey(const uint8_t *schedule, int round)
{
    xorBlocks(state, schedule + blockLength * round);
}

void QAESEncryption::subBytes()
{
    for (int k = 0; k < blockLength; ++k)
        state[k] = sbox[state[k]];
}

void QAESEncryption::invSubBytes()
{
    for (int k = 0; k < blockLength; ++k)
        state[k] = invSbox[state[k]];
}

// Byte 4c + r is row r of column c; row r turns left by r columns.
void QAESEncryption::shiftRows()
{
    // For row 1, state[1] takes old[5], the byte of column 1. The copy keeps source bytes from
    // being overwritten before they are read.
    uint8_t old[16];
    std::memcpy(old, state, sizeof old);
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < nb; ++c)
            state[4 * c + r] = old[4 * ((c + r) % nb) + r];
}

void QAESEncryption::invShiftRows()
{
    uint8_t old[16];
    std::memcpy(old, state, sizeof old);
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < nb; ++c)
            state[4 * ((c + r) % nb) + r] = old[4 * c + r];
}

void QAESEncryption::mixColumns()
{
    for (int c = 0; c < nb; ++c) {
        uint8_t *column = state + 4 * c;
        const uint8_t a0 = column[0], a1 = column[1], a2 = column[2], a3 = column[3];
        const uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        // Equals 2·a0 ^ 3·a1 ^ a2 ^ a3 with only one xtime per byte: a0 ^ all drops a0, and
        // xtime(a0 ^ a1) adds 2·a0 and 2·a1.
        column[0] = a0 ^ all ^ xtime(a0 ^ a1);
        column[1] = a1 ^ all ^ xtime(a1 ^ a2);
        column[2] = a2 ^ all ^ xtime(a2 ^ a3);
        column[3] = a3 ^ all ^ xtime(a3 ^ a0);
    }
}

void QAESEncryption::invMixColumns()
{
    for (int c = 0; c < nb; ++c) {
        uint8_t *column = state + 4 * c;
        const uint8_t a0 = column[0], a1 = column[1], a2 = column[2], a3 = column[3];
        // The inverse coefficients need the general multiply, which takes one loop step per bit of
        // the coefficient.
        column[0] =
                multiply(a0, 0x0e) ^ multiply(a1, 0x0b) ^ multiply(a2, 0x0d) ^ multiply(a3, 0x09);
        column[1] =
                multiply(a0, 0x09) ^ multiply(a1, 0x0e) ^ multiply(a2, 0x0b) ^ multiply(a3, 0x0d);
        column[2] =
                multiply(a0, 0x0d) ^ multiply(a1, 0x09) ^ multiply(a2, 0x0e) ^ multiply(a3, 0x0b);
        column[3] =
                multiply(a0, 0x0b) ^ multiply(a1, 0x0d) ^ multiply(a2, 0x09) ^ multiply(a3, 0x0e);
    }
}
