#include "foundation/math/Sampler.h"

#include "foundation/math/ScalarMath.h"

#include <algorithm>
#include <array>
#include <cmath>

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

}  // namespace

float ZRadicalInverse(int32_t i, int32_t b) {
    if (b < 2) return 0.0f;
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
    a = ZRadicalInverse(m_index, 2);
    b = ZRadicalInverse(m_index, 3);
    m_dimension = 2;
}

void CZHaltonSampler::NextPair(float& a, float& b) {
    if (m_dimension >= kDimensions || m_dimension < 0) m_dimension = 0;
    a = ZRadicalInverse(m_index, kPrimes[m_dimension++]);
    if (m_dimension >= kDimensions) m_dimension = 0;
    b = ZRadicalInverse(m_index, kPrimes[m_dimension++]);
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
