#include "AesHardware.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#define OVT_HAVE_AESNI 1
#include <smmintrin.h>
#include <wmmintrin.h>
#endif

namespace {
std::atomic<bool> switchedOff{false};
} // namespace

#ifdef OVT_HAVE_AESNI
namespace {

#define OVT_AESNI __attribute__((target("aes,sse4.1")))

// Blocks handled side by side where the mode allows it, to hide the latency of
// the round instructions.
constexpr size_t lanes = 8;

OVT_AESNI inline __m128i load(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

OVT_AESNI inline void store(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

template<int R>
OVT_AESNI inline void loadEncryptKeys(const uint8_t *schedule, __m128i *k)
{
    for (int i = 0; i <= R; ++i)
        k[i] = load(schedule + 16 * i);
}

// The instructions decrypt with the equivalent inverse cipher, whose middle
// round keys go through InvMixColumns first.
template<int R>
OVT_AESNI inline void loadDecryptKeys(const uint8_t *schedule, __m128i *k)
{
    k[0] = load(schedule + 16 * R);
    for (int i = 1; i < R; ++i)
        k[i] = _mm_aesimc_si128(load(schedule + 16 * (R - i)));
    k[R] = load(schedule);
}

template<int R>
OVT_AESNI inline __m128i encryptOne(__m128i x, const __m128i *k)
{
    x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 16
    for (int i = 1; i < R; ++i)
        x = _mm_aesenc_si128(x, k[i]);
    return _mm_aesenclast_si128(x, k[R]);
}

template<int R>
OVT_AESNI inline __m128i decryptOne(__m128i x, const __m128i *k)
{
    x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 16
    for (int i = 1; i < R; ++i)
        x = _mm_aesdec_si128(x, k[i]);
    return _mm_aesdeclast_si128(x, k[R]);
}

template<int R>
OVT_AESNI inline void encryptLanes(__m128i *x, const __m128i *k)
{
#pragma GCC unroll 8
    for (size_t j = 0; j < lanes; ++j)
        x[j] = _mm_xor_si128(x[j], k[0]);
#pragma GCC unroll 16
    for (int i = 1; i < R; ++i) {
#pragma GCC unroll 8
        for (size_t j = 0; j < lanes; ++j)
            x[j] = _mm_aesenc_si128(x[j], k[i]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < lanes; ++j)
        x[j] = _mm_aesenclast_si128(x[j], k[R]);
}

template<int R>
OVT_AESNI inline void decryptLanes(__m128i *x, const __m128i *k)
{
#pragma GCC unroll 8
    for (size_t j = 0; j < lanes; ++j)
        x[j] = _mm_xor_si128(x[j], k[0]);
#pragma GCC unroll 16
    for (int i = 1; i < R; ++i) {
#pragma GCC unroll 8
        for (size_t j = 0; j < lanes; ++j)
            x[j] = _mm_aesdec_si128(x[j], k[i]);
    }
#pragma GCC unroll 8
    for (size_t j = 0; j < lanes; ++j)
        x[j] = _mm_aesdeclast_si128(x[j], k[R]);
}

template<int R>
OVT_AESNI void ecbEncrypt(const uint8_t *schedule, uint8_t *data, size_t blocks)
{
    __m128i k[R + 1];
    loadEncryptKeys<R>(schedule, k);
    size_t i = 0;
    for (; i + lanes <= blocks; i += lanes) {
        __m128i x[lanes];
        for (size_t j = 0; j < lanes; ++j)
            x[j] = load(data + 16 * (i + j));
        encryptLanes<R>(x, k);
        for (size_t j = 0; j < lanes; ++j)
            store(data + 16 * (i + j), x[j]);
    }
    for (; i < blocks; ++i)
        store(data + 16 * i, encryptOne<R>(load(data + 16 * i), k));
}

template<int R>
OVT_AESNI void ecbDecrypt(const uint8_t *schedule, uint8_t *data, size_t blocks)
{
    __m128i k[R + 1];
    loadDecryptKeys<R>(schedule, k);
    size_t i = 0;
    for (; i + lanes <= blocks; i += lanes) {
        __m128i x[lanes];
        for (size_t j = 0; j < lanes; ++j)
            x[j] = load(data + 16 * (i + j));
        decryptLanes<R>(x, k);
        for (size_t j = 0; j < lanes; ++j)
            store(data + 16 * (i + j), x[j]);
    }
    for (; i < blocks; ++i)
        store(data + 16 * i, decryptOne<R>(load(data + 16 * i), k));
}

// Each block depends on the one before: no lanes.
template<int R>
OVT_AESNI void cbcEncrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    __m128i k[R + 1];
    loadEncryptKeys<R>(schedule, k);
    __m128i v = load(iv);
    for (size_t i = 0; i < blocks; ++i) {
        v = encryptOne<R>(_mm_xor_si128(load(data + 16 * i), v), k);
        store(data + 16 * i, v);
    }
    store(iv, v);
}

template<int R>
OVT_AESNI void cbcDecrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    __m128i k[R + 1];
    loadDecryptKeys<R>(schedule, k);
    __m128i previous = load(iv);
    size_t i = 0;
    for (; i + lanes <= blocks; i += lanes) {
        __m128i c[lanes];
        __m128i x[lanes];
        for (size_t j = 0; j < lanes; ++j)
            x[j] = c[j] = load(data + 16 * (i + j));
        decryptLanes<R>(x, k);
        store(data + 16 * i, _mm_xor_si128(x[0], previous));
        for (size_t j = 1; j < lanes; ++j)
            store(data + 16 * (i + j), _mm_xor_si128(x[j], c[j - 1]));
        previous = c[lanes - 1];
    }
    for (; i < blocks; ++i) {
        const __m128i c = load(data + 16 * i);
        store(data + 16 * i, _mm_xor_si128(decryptOne<R>(c, k), previous));
        previous = c;
    }
    store(iv, previous);
}

template<int R>
OVT_AESNI void cfbEncrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    __m128i k[R + 1];
    loadEncryptKeys<R>(schedule, k);
    __m128i v = load(iv);
    for (size_t i = 0; i < blocks; ++i) {
        v = _mm_xor_si128(load(data + 16 * i), encryptOne<R>(v, k));
        store(data + 16 * i, v);
    }
    store(iv, v);
}

template<int R>
OVT_AESNI void cfbDecrypt(const uint8_t *schedule, uint8_t *data, size_t blocks, uint8_t *iv)
{
    __m128i k[R + 1];
    loadEncryptKeys<R>(schedule, k);
    __m128i previous = load(iv);
    size_t i = 0;
    for (; i + lanes <= blocks; i += lanes) {
        __m128i c[lanes];
        __m128i x[lanes];
        for (size_t j = 0; j < lanes; ++j)
            c[j] = load(data + 16 * (i + j));
        x[0] = previous;
        for (size_t j = 1; j < lanes; ++j)
            x[j] = c[j - 1];
        encryptLanes<R>(x, k);
        for (size_t j = 0; j < lanes; ++j)
            store(data + 16 * (i + j), _mm_xor_si128(x[j], c[j]));
        previous = c[lanes - 1];
    }
    for (; i < blocks; ++i) {
        const __m128i c = load(data + 16 * i);
        store(data + 16 * i, _mm_xor_si128(c, encryptOne<R>(previous, k)));
        previous = c;
    }
    store(iv, previous);
}

} // namespace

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
    return supported() && !switchedOff.load(std::memory_order_relaxed);
}

void setEnabled(bool on)
{
    switchedOff.store(!on, std::memory_order_relaxed);
}

} // namespace AesHardware
