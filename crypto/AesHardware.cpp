/*
 * Runs AES in ECB, CBC and CFB modes with the x86 AES instructions, in place on whole 16-byte
 * blocks, from a key schedule of rounds + 1 consecutive 16-byte round keys. Each public call picks
 * a 10, 12 or 14 round template through OVT_BY_ROUNDS, loads the round keys into registers once
 * and then runs the blocks. ECB and both chained decryptions process eight independent blocks at a
 * time, while chained encryption goes one block at a time. The chained modes read the IV from iv
 * and write the last ciphertext block back into it, so consecutive calls continue one stream.
 * enabled() combines the processor check with the switch set by setEnabled().
 */
#include "AesHardware.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
// Only x86 builds compile the instruction code below; other targets get the empty functions near
// the end.
#define OVT_HAVE_AESNI 1
#include <smmintrin.h>
#include <wmmintrin.h>
#endif

namespace {
// Starts false, so the instructions are used wherever supported until setEnabled(false) is called.
std::atomic<bool> switchedOff{false};
} // namespace

#ifdef OVT_HAVE_AESNI
namespace {

// Allows these functions alone to use the AES and SSE4.1 instructions; supported() is the run-time
// check on the processor.
#define OVT_AESNI __attribute__((target("aes,sse4.1")))

// Blocks handled side by side where the mode allows it, to hide the latency of
// the round instructions.
constexpr size_t lanes = 8;

OVT_AESNI inline __m128i load(const uint8_t *p)
{
    // Unaligned loads and stores, so data, schedule and iv need no 16-byte alignment.
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

OVT_AESNI inline void store(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

template<bool Encrypt>
OVT_AESNI inline __m128i aesRound(__m128i x, __m128i key)
{
    if constexpr (Encrypt)
        return _mm_aesenc_si128(x, key);
    else
        return _mm_aesdec_si128(x, key);
}

template<bool Encrypt>
OVT_AESNI inline __m128i aesLastRound(__m128i x, __m128i key)
{
    if constexpr (Encrypt)
        return _mm_aesenclast_si128(x, key);
    else
        return _mm_aesdeclast_si128(x, key);
}

// The instructions decrypt with the equivalent inverse cipher, whose middle
// round keys go through InvMixColumns first.
template<int R, bool Encrypt>
OVT_AESNI inline void loadKeys(const uint8_t *schedule, __m128i *k)
{
    if constexpr (Encrypt) {
        for (int i = 0; i <= R; ++i)
            k[i] = load(schedule + 16 * i);
    } else {
        // For 10 rounds, k[0] is round key 10, k[1] to k[9] are keys 9 down to 1 after
        // InvMixColumns, and k[10] is key 0.
        k[0] = load(schedule + 16 * R);
        for (int i = 1; i < R; ++i)
            k[i] = _mm_aesimc_si128(load(schedule + 16 * (R - i)));
        k[R] = load(schedule);
    }
}

// Runs the cipher on N independent blocks, round by round.
template<int R, bool Encrypt, size_t N>
OVT_AESNI inline void cipher(__m128i *x, const __m128i *k)
{
#pragma GCC unroll 8
    // Round 0 is only an XOR with k[0]; rounds 1 to R-1 are full rounds and round R is the final
    // one.
    for (size_t j = 0; j < N; ++j)
        x[j] = _mm_xor_si128(x[j], k[0]);
#pragma GCC unroll 16
    for (int i = 1; i < R; ++i) {
#pragma GCC unroll 8
        for (size_t j = 0; j < N; ++j)
            x[j] = aesRound<Encrypt>(x[j], k[i]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < N; ++j)
        x[j] = aesLastRound<Encrypt>(x[j], k[R]);
}

template<int R, bool Encrypt>
OVT_AESNI inline __m128i cipherOne(__m128i x, const __m128i *k)
{
    cipher<R, Encrypt, 1>(&x, k);
    return x;
}

template<int R, bool Encrypt>
OVT_AESNI void ecb(const uint8_t *schedule, uint8_t *data, size_t blocks)
{
    __m128i k[R + 1];
    loadKeys<R, Encrypt>(schedule, k);
    size_t i = 0;
    // With 20 blocks, two passes of eight cover blocks 0 to 15 and the tail loop takes 16 to 19
    // one at a time.
    for (; i + lanes <= blocks; i += lanes) {
        __m128i x[lanes];
        for (size_t j = 0; j < lanes; ++j)
            x[j] = load(data + 16 * (i + j));
        cipher<R, Encrypt, lanes>(x, k);
        for (size_t j = 0; j < lanes; ++j)
            store(data + 16 * (i + j), x[j]);
    }
    for (; i < blocks; ++i)
        store(data + 16 * i, cipherOne<R, Encrypt>(load(data + 16 * i), k));
}

template<int R>
OVT_AESNI void ecbEncrypt(const uint8_t *schedule, uint8_t *data, size_t blocks)
{
    ecb<R, true>(schedule, data, blocks);
}

template<int R>
OVT_AESNI void ecbDecrypt(const uint8_t *schedule, uint8_t *data, size_t blocks)
{
    ecb<R, false>(schedule, data, blocks);
}

// CBC: C(i) = E(P(i) ^ C(i-1)); CFB: C(i) = P(i) ^ E(C(i-1)). Each block
// depends on the one before, so there are no lanes.
template<int R, bool Cfb>
OVT_AESNI void chainedEncrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    __m128i k[R + 1];
    loadKeys<R, true>(schedule, k);
    __m128i v = load(iv);
    for (size_t i = 0; i < blocks; ++i) {
        const __m128i p = load(data + 16 * i);
        if constexpr (Cfb)
            v = _mm_xor_si128(p, cipherOne<R, true>(v, k));
        else
            v = cipherOne<R, true>(_mm_xor_si128(p, v), k);
        store(data + 16 * i, v);
    }
    // The last ciphertext block becomes the next IV; with zero blocks iv is stored back unchanged.
    store(iv, v);
}

// CBC: P(i) = D(C(i)) ^ C(i-1); CFB: P(i) = E(C(i-1)) ^ C(i). Only ciphertext
// is read, so N blocks go side by side. previous is C(-1) on entry and the
// last ciphertext block on return.
template<int R, bool Cfb, size_t N>
OVT_AESNI inline void chainedDecryptStep(const __m128i *k, uint8_t *data, __m128i &previous)
{
    __m128i c[N + 1];
    __m128i x[N];
    c[0] = previous;
    for (size_t j = 0; j < N; ++j)
        c[j + 1] = load(data + 16 * j);
    // CFB runs the forward cipher on the previous ciphertext, CBC the inverse cipher on the
    // current one.
    for (size_t j = 0; j < N; ++j)
        x[j] = Cfb ? c[j] : c[j + 1];
    // Cfb serves as the Encrypt flag, since CFB decryption uses the forward cipher.
    cipher<R, Cfb, N>(x, k);
    for (size_t j = 0; j < N; ++j)
        store(data + 16 * j, _mm_xor_si128(x[j], Cfb ? c[j + 1] : c[j]));
    previous = c[N];
}

template<int R, bool Cfb>
OVT_AESNI void chainedDecrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    __m128i k[R + 1];
    // Key order follows that same flag, so CFB gets the forward keys.
    loadKeys<R, Cfb>(schedule, k);
    __m128i previous = load(iv);
    size_t i = 0;
    // Working in place is possible because each step loads all its ciphertext blocks before
    // storing any plaintext over them.
    for (; i + lanes <= blocks; i += lanes)
        chainedDecryptStep<R, Cfb, lanes>(k, data + 16 * i, previous);
    for (; i < blocks; ++i)
        chainedDecryptStep<R, Cfb, 1>(k, data + 16 * i, previous);
    store(iv, previous);
}

template<int R>
OVT_AESNI void cbcEncrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    chainedEncrypt<R, false>(schedule, data, blocks, iv);
}

template<int R>
OVT_AESNI void cbcDecrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    chainedDecrypt<R, false>(schedule, data, blocks, iv);
}

template<int R>
OVT_AESNI void cfbEncrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    chainedEncrypt<R, true>(schedule, data, blocks, iv);
}

template<int R>
OVT_AESNI void cfbDecrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    chainedDecrypt<R, true>(schedule, data, blocks, iv);
}

} // namespace

// Round counts 10, 12 and 14 are AES-128, -192 and -256; any other value runs 14 rounds.
#define OVT_BY_ROUNDS(function, ...) \
    switch (rounds) { \
    case 10: \
        function<10>(__VA_ARGS__); \
        break; \
    case 12: \
        function<12>(__VA_ARGS__); \
        break; \
    default: \
        function<14>(__VA_ARGS__); \
        break; \
    }

namespace AesHardware {

bool supported()
{
    // Probed once, on the first call, and kept in the static.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

void encryptEcb(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks)
{
    OVT_BY_ROUNDS(ecbEncrypt, schedule, data, blocks)
}

void decryptEcb(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks)
{
    OVT_BY_ROUNDS(ecbDecrypt, schedule, data, blocks)
}

void encryptCbc(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks, uint8_t *iv)
{
    OVT_BY_ROUNDS(cbcEncrypt, schedule, data, blocks, iv)
}

void decryptCbc(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks, uint8_t *iv)
{
    OVT_BY_ROUNDS(cbcDecrypt, schedule, data, blocks, iv)
}

void encryptCfb(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks, uint8_t *iv)
{
    OVT_BY_ROUNDS(cfbEncrypt, schedule, data, blocks, iv)
}

void decryptCfb(const uint8_t *schedule, int rounds, uint8_t *data, size_t blocks, uint8_t *iv)
{
    OVT_BY_ROUNDS(cfbDecrypt, schedule, data, blocks, iv)
}

} // namespace AesHardware

#else // no AES instructions on this architecture

namespace AesHardware {

bool supported()
{
    return false;
}

// Never called: enabled() is false here.
void encryptEcb(const uint8_t *, int, uint8_t *, size_t) { }
void decryptEcb(const uint8_t *, int, uint8_t *, size_t) { }
void encryptCbc(const uint8_t *, int, uint8_t *, size_t, uint8_t *) { }
void decryptCbc(const uint8_t *, int, uint8_t *, size_t, uint8_t *) { }
void encryptCfb(const uint8_t *, int, uint8_t *, size_t, uint8_t *) { }
void decryptCfb(const uint8_t *, int, uint8_t *, size_t, uint8_t *) { }

} // namespace AesHardware

#endif

namespace AesHardware {

bool enabled()
{
    // False without the instructions even after setEnabled(true).
    return supported() && !switchedOff.load(std::memory_order_relaxed);
}

void setEnabled(bool on)
{
    // Stores the inverse, so the flag's initial false means enabled.
    switchedOff.store(!on, std::memory_order_relaxed);
}

} // namespace AesHardware
