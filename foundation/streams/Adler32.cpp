#include "foundation/streams/Adler32.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZADLER32_X86 1
#endif

namespace {

using ZAdler32Fn = uint32_t (*)(uint32_t, const uint8_t*, size_t);

constexpr uint32_t kBase = 65521;
// The most bytes the sums can take before they must be reduced: the largest
// n with 255 n (n + 1) / 2 + (n + 1) (kBase - 1) below 2^32.
constexpr size_t kMaxRun = 5552;

uint32_t Scalar(uint32_t adler, const uint8_t* p, size_t size) {
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    while (size > 0) {
        size_t run = std::min(size, kMaxRun);
        size -= run;
        for (; run >= 8; run -= 8, p += 8) {
            s1 += p[0], s2 += s1;
            s1 += p[1], s2 += s1;
            s1 += p[2], s2 += s1;
            s1 += p[3], s2 += s1;
            s1 += p[4], s2 += s1;
            s1 += p[5], s2 += s1;
            s1 += p[6], s2 += s1;
            s1 += p[7], s2 += s1;
        }
        for (; run > 0; --run) s1 += *p++, s2 += s1;
        s1 %= kBase;
        s2 %= kBase;
    }
    return s2 << 16 | s1;
}

#ifdef ZADLER32_X86

// The vector paths work on steps of 32 or 64 bytes. Over a run of m steps of
// w bytes, byte i of step j adds (w (m - 1 - j) + (w - i)) times its value to
// s2: the second term is a fixed weight per lane, summed with multiply-adds;
// the first is w times the sum, over the steps, of the byte sums of all
// earlier steps, which one accumulator (prior) gathers by adding the running
// byte sum before each step. s1's value before the run adds (m w) s1 to s2.
// Every lane holds a part of sums that stay below 2^32 within kMaxRun bytes.

uint32_t Sum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// A run's contribution to the sums, apart from what s1's value before it
// adds to s2: the run's byte sum and its weighted sum, each already reduced
// to one lane but not yet modulo kBase.
struct ZRunSums {
    uint32_t bytes;
    uint32_t weighted;
};

// The sums over whole steps of kStep bytes, a run of at most kMaxRun bytes
// at a time (runSums(p, steps) sums one run); what is left, under one step,
// goes to rest.
template <size_t kStep, typename RunSums>
uint32_t ByRuns(uint32_t adler, const uint8_t* p, size_t size, RunSums runSums, ZAdler32Fn rest) {
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    size_t steps = size / kStep;
    size -= steps * kStep;
    while (steps > 0) {
        const size_t run = std::min(steps, kMaxRun / kStep);
        steps -= run;
        s2 += s1 * static_cast<uint32_t>(run * kStep);
        const ZRunSums sums = runSums(p, run);
        p += run * kStep;
        s1 = (s1 + sums.bytes) % kBase;
        s2 = (s2 + sums.weighted) % kBase;
    }
    return rest(s2 << 16 | s1, p, size);
}

ZRunSums Sse2Run(const uint8_t* p, size_t steps) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w0 = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
    const __m128i w1 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i w2 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i w3 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i prior = zero, sum1 = zero, sum2 = zero;
    do {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        prior = _mm_add_epi32(prior, sum1);
        sum1 = _mm_add_epi32(sum1, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
        const __m128i wa = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(a, zero), w0),
                                         _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), w1));
        const __m128i wb = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(b, zero), w2),
                                         _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), w3));
        sum2 = _mm_add_epi32(sum2, _mm_add_epi32(wa, wb));
        p += 32;
    } while (--steps > 0);
    return {Sum32(sum1), Sum32(_mm_add_epi32(sum2, _mm_slli_epi32(prior, 5)))};
}

uint32_t Sse2(uint32_t adler, const uint8_t* p, size_t size) {
    return ByRuns<32>(adler, p, size, Sse2Run, Scalar);
}

__attribute__((target("avx2"))) uint32_t Sum32(__m256i v) {
    return Sum32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

__attribute__((target("avx2"))) ZRunSums Avx2Run(const uint8_t* p, size_t steps) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    // The weights 64 ... 1 as bytes; a pair's multiply-add stays below 2^15
    // (255 (64 + 63) = 32385), so the signed 16-bit sums do not saturate.
    const __m256i w0 = _mm256_setr_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                                        47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33);
    const __m256i w1 = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    __m256i prior = zero, sum1 = zero, sum2a = zero, sum2b = zero;
    do {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        prior = _mm256_add_epi32(prior, sum1);
        sum1 = _mm256_add_epi32(sum1, _mm256_add_epi32(_mm256_sad_epu8(a, zero), _mm256_sad_epu8(b, zero)));
        sum2a = _mm256_add_epi32(sum2a, _mm256_madd_epi16(_mm256_maddubs_epi16(a, w0), ones));
        sum2b = _mm256_add_epi32(sum2b, _mm256_madd_epi16(_mm256_maddubs_epi16(b, w1), ones));
        p += 64;
    } while (--steps > 0);
    const __m256i sum2 = _mm256_add_epi32(_mm256_add_epi32(sum2a, sum2b), _mm256_slli_epi32(prior, 6));
    return {Sum32(sum1), Sum32(sum2)};
}

// What is left after the 64-byte steps is under one step: half a step in
// one SSE2 run, the rest byte by byte.
uint32_t Avx2(uint32_t adler, const uint8_t* p, size_t size) {
    return ByRuns<64>(adler, p, size, Avx2Run, Sse2);
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif  // ZADLER32_X86

ZAdler32Fn Fastest() {
#ifdef ZADLER32_X86
    return HasAvx2() ? Avx2 : Sse2;
#else
    return Scalar;
#endif
}

}  // namespace

uint32_t ZAdler32(uint32_t adler, const uint8_t* data, size_t size) {
    static const ZAdler32Fn fastest = Fastest();
    return fastest(adler, data, size);
}

bool ZAdler32PathAvailable(ZAdler32Path path) {
    switch (path) {
        case ZAdler32Path::kScalar:
            return true;
#ifdef ZADLER32_X86
        case ZAdler32Path::kSse2:
            return true;
        case ZAdler32Path::kAvx2:
            return HasAvx2();
#endif
        default:
            return false;
    }
}

uint32_t ZAdler32On(ZAdler32Path path, uint32_t adler, const uint8_t* data, size_t size) {
    switch (path) {
#ifdef ZADLER32_X86
        case ZAdler32Path::kSse2:
            return Sse2(adler, data, size);
        case ZAdler32Path::kAvx2:
            if (HasAvx2()) return Avx2(adler, data, size);
            break;
#endif
        default:
            break;
    }
    return Scalar(adler, data, size);
}
