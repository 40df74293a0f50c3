#include "foundation/math/Sampler.h"

#include "foundation/math/ScalarMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// The first 80 primes, one per Halton dimension.
constexpr std::array<int32_t, CZHaltonSampler::kDimensions> kPrimes = [] {
    std::array<int32_t, CZHaltonSampler::kDimensions> primes{};
    int32_t found = 0;
    for (int32_t n = 2; found < CZHaltonSampler::kDimensions; ++n) {
        bool prime = true;
        for (int32_t k = 0; k < found && primes[k] * primes[k] <= n; ++k)
            if (n % primes[k] == 0) prime = false;
        if (prime) primes[found++] = n;
    }
    return primes;
}();
static_assert(kPrimes[79] == 409);

// The digit weights b^-k of each prime, made as the summation makes them (b
// divided out once more per digit), down to 2^-96. A 32-bit index leaves a
// sum above 2^-34, which stops the summation before that weight in every
// base of the table; past it the weights would simply be divided on.
constexpr double kSmallestTabledWeight = 0x1p-96;

constexpr int32_t WeightCount(int32_t b) {
    int32_t n = 0;
    for (double w = 1.0 / b; w >= kSmallestTabledWeight; w /= b) ++n;
    return n;
}

constexpr int32_t kTabledWeights = [] {
    int32_t n = 0;
    for (int32_t b : kPrimes) n += WeightCount(b);
    return n;
}();

struct ZRadicalTable {
    // The weights of prime p begin at offset[p]; offset[80] ends the last.
    std::array<int32_t, CZHaltonSampler::kDimensions + 1> offset{};
    std::array<double, kTabledWeights> weights{};
    // Per weight: b w (the summation's stopping test) and w (k mod b) (the
    // term of place k once the index has no digits left).
    std::array<double, kTabledWeights> scaled{};
    std::array<double, kTabledWeights> tail{};
    // floor(n / b) = (n * magic) >> 64 for every 32-bit n (exact while
    // 1 / b exceeds 2^-32).
    std::array<uint64_t, CZHaltonSampler::kDimensions> magic{};
    // The prime number of each base up to the last prime, else -1.
    std::array<int16_t, 410> slot{};
};

constexpr ZRadicalTable kRadicalTable = [] {
    ZRadicalTable t;
    for (int16_t& s : t.slot) s = -1;
    int32_t at = 0;
    for (int32_t p = 0; p < CZHaltonSampler::kDimensions; ++p) {
        const int32_t b = kPrimes[static_cast<size_t>(p)];
        t.offset[static_cast<size_t>(p)] = at;
        int32_t k = 0;
        for (double w = 1.0 / b; w >= kSmallestTabledWeight; w /= b, ++k, ++at) {
            t.weights[static_cast<size_t>(at)] = w;
            t.scaled[static_cast<size_t>(at)] = static_cast<double>(b) * w;
            t.tail[static_cast<size_t>(at)] = w * static_cast<double>(k % b);
        }
        t.magic[static_cast<size_t>(p)] = UINT64_MAX / static_cast<uint64_t>(b) + 1;
        t.slot[static_cast<size_t>(b)] = static_cast<int16_t>(p);
    }
    t.offset[CZHaltonSampler::kDimensions] = at;
    return t;
}();

// ZRadicalInverse for the prime of the given slot: the same digits summed in
// the same order with the same weights, so the same bits, but the weights
// are read rather than divided out and the digits are split off by a
// multiplication.
float SummedRadicalInverse(uint32_t i, int32_t p) {
    const auto slot = static_cast<size_t>(p);
    const auto base = static_cast<uint32_t>(kPrimes[slot]);
    const uint64_t magic = kRadicalTable.magic[slot];
    const auto first = static_cast<size_t>(kRadicalTable.offset[slot]);
    const double* weights = kRadicalTable.weights.data() + first;
    const double* scaled = kRadicalTable.scaled.data() + first;
    const double* tail = kRadicalTable.tail.data() + first;
    const int32_t tabled = kRadicalTable.offset[slot + 1] - kRadicalTable.offset[slot];
    const double db = base;
    uint32_t rest = i;
    // The position k mod base, added to each digit.
    uint32_t shift = 0;
    double sum = 0.0;
    int32_t k = 0;
    // The index's own digits.
    for (; rest != 0 && k < tabled; ++k) {
        if (sum + scaled[k] == sum) return static_cast<float>(sum);
        const auto quotient = static_cast<uint32_t>((static_cast<unsigned __int128>(rest) * magic) >> 64);
        uint32_t digit = rest - quotient * base + shift;
        if (digit >= base) digit -= base;
        sum += weights[k] * static_cast<double>(digit);
        rest = quotient;
        if (++shift == base) shift = 0;
    }
    // Past them every digit is k mod base: whole terms from the table.
    for (; k < tabled; ++k) {
        if (sum + scaled[k] == sum) return static_cast<float>(sum);
        sum += tail[k];
    }
    // Beyond the table (not reached by 32-bit indexes), divided on.
    for (double w = weights[tabled - 1] / db; sum + db * w != sum; w /= db, ++k) {
        sum += w * static_cast<double>((static_cast<uint64_t>(rest) + static_cast<uint64_t>(k)) % base);
        rest /= base;
    }
    return static_cast<float>(sum);
}

// Base 2: every weight is a power of two and every digit 0 or 1, so while
// the digits from the first 1 on span at most 53 places the sum is exact and
// the summation cannot stop. Those digits are placed as bits at once and the
// summation goes on from the first place that may round. Digit k is bit k of
// i plus k, mod 2 (beyond bit 31 just k mod 2), and weighs 2^-(k + 1).
float BinaryRadicalInverse(uint32_t i) {
    uint64_t x = static_cast<uint64_t>(i) ^ 0xAAAAAAAAAAAAAAAAull;
    // Bit-reversed: digit k at bit 63 - k, the sum x 2^-64.
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    x = __builtin_bswap64(x);
    // The first 1 (digit 33 is 1 whatever i is, so x is not 0); 53 places
    // from it must fit in the 64 bits.
    const int32_t first = __builtin_clzll(x);
    if (first > 11) return SummedRadicalInverse(i, 0);
    x &= ~((uint64_t{1} << (11 - first)) - 1);
    double sum = static_cast<double>(x) * 0x1p-64;
    const double* weights = kRadicalTable.weights.data() + kRadicalTable.offset[0];
    // From place first + 53 on (past bit 31: digit k mod 2), as summed.
    for (int32_t k = first + 53;; ++k) {
        const double w = weights[k];
        if (sum + 2.0 * w == sum) break;
        sum += w * static_cast<double>(k & 1);
    }
    return static_cast<float>(sum);
}

float TabledRadicalInverse(uint32_t i, int32_t p) {
    return p == 0 ? BinaryRadicalInverse(i) : SummedRadicalInverse(i, p);
}

}  // namespace

float ZRadicalInverse(int32_t i, int32_t b) {
    if (b < 2) return 0.0f;
    if (static_cast<size_t>(b) < kRadicalTable.slot.size() && kRadicalTable.slot[static_cast<size_t>(b)] >= 0)
        return TabledRadicalInverse(static_cast<uint32_t>(i), kRadicalTable.slot[static_cast<size_t>(b)]);
    const uint64_t base = static_cast<uint64_t>(b);
    uint64_t rest = static_cast<uint32_t>(i);
    const double db = b;
    double w = 1.0 / db, sum = 0.0;
    for (uint64_t k = 0; sum + db * w != sum; ++k) {
        sum += w * static_cast<double>((rest + k) % base);
        rest /= base;
        w /= db;
    }
    return static_cast<float>(sum);
}

void CZHammersleySampler::Next(float& x, float& y) {
    ++m_index;
    x = m_count > 0 ? static_cast<float>(m_index) / static_cast<float>(m_count) : 0.0f;
    y = ZRadicalInverse(m_index, 2);
    m_dimension = 1;
}

void CZHaltonSampler::Next2D(float& a, float& b) {
    ++m_index;
    a = TabledRadicalInverse(static_cast<uint32_t>(m_index), 0);
    b = TabledRadicalInverse(static_cast<uint32_t>(m_index), 1);
    m_dimension = 2;
}

void CZHaltonSampler::NextPair(float& a, float& b) {
    if (m_dimension >= kDimensions || m_dimension < 0) m_dimension = 0;
    a = TabledRadicalInverse(static_cast<uint32_t>(m_index), m_dimension++);
    if (m_dimension >= kDimensions) m_dimension = 0;
    b = TabledRadicalInverse(static_cast<uint32_t>(m_index), m_dimension++);
}

void CZTausRandom::Seed(uint32_t s1, uint32_t s2, uint32_t s3) {
    m_s1 = std::max<uint32_t>(s1, 2);
    m_s2 = std::max<uint32_t>(s2, 8);
    m_s3 = std::max<uint32_t>(s3, 16);
}

uint32_t CZTausRandom::Next() {
    m_s3 = ((m_s3 & 0xFFFFFFF0u) << 17) ^ (((m_s3 << 3) ^ m_s3) >> 11);
    m_s2 = ((m_s2 & 0xFFFFFFF8u) << 4) ^ (((m_s2 << 2) ^ m_s2) >> 25);
    m_s1 = ((m_s1 & 0xFFFFFFFEu) << 12) ^ (((m_s1 << 13) ^ m_s1) >> 19);
    return m_s1 ^ m_s2 ^ m_s3;
}

void ZSampleSphericalCap(float zmin, float u, float v, CZVector3& out) {
    const float z = zmin + (1.0f - zmin) * v;
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float phi = kZTwoPi * u;
    out = {r * std::cos(phi), r * std::sin(phi), z};
}
