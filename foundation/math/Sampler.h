#pragma once
// Sample sequences of the ray tracer: the scrambled radical inverse, the
// Hammersley and Halton low-discrepancy samplers, L'Ecuyer's combined
// Tausworthe generator (taus88) and uniform directions on a spherical cap.
// Each sampler holds state and is used by one worker thread at a time.
#include "foundation/math/Vector3.h"

#include <cstdint>

// Radical inverse of i in base b with every digit d at position k replaced by
// (d + k) mod b, summed in double precision until the digit weights no longer
// change the sum (so the digits past the last non-zero one contribute too).
// A base below 2 answers 0.
float ZRadicalInverse(int32_t i, int32_t b);

class CZHammersleySampler {
public:
    // n samples; index back to 0.
    void Init(int32_t n) {
        m_count = n;
        m_index = 0;
    }
    // Advances the index, then x = index / n and y = radical inverse of the
    // index in base 2. x is 0 when there are no samples.
    void Next(float& x, float& y);

private:
    int32_t m_count = 0;
    int32_t m_index = 0;
    int32_t m_dimension = 0;
};

class CZHaltonSampler {
public:
    static constexpr int32_t kDimensions = 80;

    void Reset() { m_index = 0; }
    // Starts the next sample: index + 1, dimensions from the first prime again.
    void NextSample() {
        ++m_index;
        m_dimension = 0;
    }
    // Starts the next sample and answers its first two dimensions (bases 2, 3).
    void Next2D(float& a, float& b);
    // Two further dimensions of the current sample, by the next two primes;
    // after 80 dimensions the primes start over.
    void NextPair(float& a, float& b);

private:
    int32_t m_index = 0;
    int32_t m_dimension = 0;
};

class CZTausRandom {
public:
    // Stores the seeds, raising s1 below 2 to 2, s2 below 8 to 8 and s3 below
    // 16 to 16 (smaller seeds would stall their component).
    void Seed(uint32_t s1, uint32_t s2, uint32_t s3);
    // The next 32-bit value.
    uint32_t Next();

private:
    uint32_t m_s1 = 2;
    uint32_t m_s2 = 8;
    uint32_t m_s3 = 16;
};

// A direction uniformly distributed over the cap z >= zmin of the unit
// sphere, for u and v uniform in [0, 1).
void ZSampleSphericalCap(float zmin, float u, float v, CZVector3& out);
