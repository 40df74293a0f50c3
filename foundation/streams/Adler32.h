#pragma once
// ZAdler32: the Adler-32 checksum that closes every zlib stream (RFC 1950):
// s1 = 1 + the sum of the bytes, s2 = the sum of the running s1 values, both
// modulo 65521, and the checksum is s2 << 16 | s1.
//
// The stream reader checks each inflated section against it, so it runs over
// every byte a download brings. On x86-64 it takes 32 or 64 bytes a step in
// vector registers (SSE2 always, AVX2 when the processor has it, decided once
// at run time); elsewhere a plain loop does the same sums.
#include <cstddef>
#include <cstdint>

// The checksum of no bytes, where a running checksum starts.
inline constexpr uint32_t kAdler32Start = 1;

// The running checksum adler (kAdler32Start, or what an earlier call gave)
// continued over the bytes: checksumming a buffer in pieces gives the same as
// in one call. No bytes give adler back unchanged.
uint32_t ZAdler32(uint32_t adler, const uint8_t* data, size_t size);

// The ways of computing it. ZAdler32 takes the fastest this processor has;
// the others are here so that tests can compare each with the plain loop.
enum class ZAdler32Path { kScalar, kSse2, kAvx2 };

// Whether the path can run on this processor (and was built for it).
bool ZAdler32PathAvailable(ZAdler32Path path);
// ZAdler32 along the given path, which must be available.
uint32_t ZAdler32On(ZAdler32Path path, uint32_t adler, const uint8_t* data, size_t size);
