// ZAdler32 on every path against zlib's own adler32: lengths around each
// vector step and each reduction run, the bytes that make the sums largest,
// random bytes, unaligned starts and checksums continued piece by piece.
#include "foundation/streams/Adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace adler32_test {

struct ZPathCase {
    const char* name;
    ZAdler32Path path;
};
constexpr ZPathCase kPaths[] = {
    {"scalar", ZAdler32Path::kScalar},
    {"sse2", ZAdler32Path::kSse2},
    {"avx2", ZAdler32Path::kAvx2},
};

uint32_t Zlib(uint32_t adler, const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(adler32_z(adler, data, size));
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Every length through the first reduction runs (a path reduces its sums
// after 5504, 5536 or 5552 bytes) and a little beyond, so every tail length
// after every number of vector steps (32, 64 bytes); then the neighbourhoods
// of later runs' ends, and a large buffer that takes many runs.
std::vector<size_t> Lengths() {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 5700; ++n) lengths.push_back(n);
    for (const size_t centre : {11008u, 11072u, 11104u, 16512u, 16608u, 16656u, 65536u})
        for (size_t n = centre - 70; n <= centre + 70; ++n) lengths.push_back(n);
    lengths.push_back(1000003);
    return lengths;
}

TEST(Adler32Test, KnownChecksums) {
    // Worked by hand from the definition: s1 = 1 + the byte sum, s2 = the sum
    // of the running s1 values, modulo 65521.
    const std::string wikipedia = "Wikipedia";
    EXPECT_EQ(ZAdler32(kAdler32Start, reinterpret_cast<const uint8_t*>(wikipedia.data()), wikipedia.size()),
              0x11E60398u);
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(ZAdler32(kAdler32Start, abc, 3), 0x024D0127u);
    EXPECT_EQ(ZAdler32(kAdler32Start, nullptr, 0), 1u);
    EXPECT_EQ(ZAdler32(0x12345678u, abc, 0), 0x12345678u) << "no bytes leave the checksum as it is";
}

TEST(Adler32Test, EveryPathMatchesZlibOverEveryLengthAndPattern) {
    const std::vector<size_t> lengths = Lengths();
    const size_t longest = lengths.back();
    struct Pattern {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Pattern> patterns;
    // All 0xFF makes both sums as large as they can get between reductions.
    patterns.push_back({"all 0xFF", std::vector<uint8_t>(longest, 0xFF)});
    patterns.push_back({"random", RandomBytes(longest, 1950)});
    patterns.push_back({"zeros", std::vector<uint8_t>(longest, 0)});
    for (const ZPathCase& path : kPaths) {
        if (!ZAdler32PathAvailable(path.path)) {
            std::printf("the %s path does not run on this processor\n", path.name);
            continue;
        }
        SCOPED_TRACE(path.name);
        for (const Pattern& pattern : patterns) {
            SCOPED_TRACE(pattern.name);
            int failures = 0;
            for (const size_t n : lengths) {
                const uint32_t expected = Zlib(1, pattern.bytes.data(), n);
                const uint32_t got = ZAdler32On(path.path, kAdler32Start, pattern.bytes.data(), n);
                if (got != expected && ++failures <= 5) ADD_FAILURE() << "length " << n;
            }
        }
    }
}

TEST(Adler32Test, TheChosenPathMatchesThePlainLoop) {
    const std::vector<uint8_t> bytes = RandomBytes(70000, 7);
    for (const size_t n : {size_t{0}, size_t{1}, size_t{31}, size_t{64}, size_t{5553}, size_t{70000}}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ZAdler32(kAdler32Start, bytes.data(), n),
                  ZAdler32On(ZAdler32Path::kScalar, kAdler32Start, bytes.data(), n));
    }
}

TEST(Adler32Test, UnalignedStartsOnEveryPath) {
    // A 64-byte-aligned buffer, read from each of 64 starting offsets.
    std::vector<uint8_t> storage(20000 + 128);
    uint8_t* base = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64);
    const std::vector<uint8_t> random = RandomBytes(20000, 77);
    std::memcpy(base, random.data(), random.size());
    for (const ZPathCase& path : kPaths) {
        if (!ZAdler32PathAvailable(path.path)) continue;
        SCOPED_TRACE(path.name);
        for (size_t offset = 0; offset < 64; ++offset) {
            for (const size_t n : {size_t{33}, size_t{100}, size_t{5552}, size_t{19000}}) {
                EXPECT_EQ(ZAdler32On(path.path, kAdler32Start, base + offset, n), Zlib(1, base + offset, n))
                    << "offset " << offset << ", length " << n;
            }
        }
    }
}

TEST(Adler32Test, ARunningChecksumSplitAnywhereMatchesOneCall) {
    // Pieces of random lengths, each continuing from the checksum so far,
    // also from sums near their largest (all 0xFF) where the carried s1 and
    // s2 are close to the modulus.
    std::mt19937 random(5552);
    for (const bool saturated : {false, true}) {
        const std::vector<uint8_t> bytes =
            saturated ? std::vector<uint8_t>(40000, 0xFF) : RandomBytes(40000, 31);
        const uint32_t whole = Zlib(1, bytes.data(), bytes.size());
        for (const ZPathCase& path : kPaths) {
            if (!ZAdler32PathAvailable(path.path)) continue;
            SCOPED_TRACE(path.name);
            for (int round = 0; round < 40; ++round) {
                uint32_t adler = kAdler32Start;
                uint32_t zlib = 1;
                size_t at = 0;
                // Short pieces in some rounds, long ones in others.
                const uint32_t longest = round % 2 == 0 ? 70 : 9000;
                while (at < bytes.size()) {
                    const size_t piece = std::min<size_t>(random() % longest, bytes.size() - at);
                    adler = ZAdler32On(path.path, adler, bytes.data() + at, piece);
                    zlib = Zlib(zlib, bytes.data() + at, piece);
                    ASSERT_EQ(adler, zlib) << "after " << at + piece << " bytes";
                    at += piece;
                }
                EXPECT_EQ(adler, whole);
            }
        }
    }
}

}  // namespace adler32_test
