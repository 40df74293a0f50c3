// ZInflateZlibStream against zlib's uncompress, the call it stands in for:
// on streams written by hand from the format's tables, on streams from
// compress2 at several levels, on corrupted, cut and extended copies of them,
// and on randomly damaged copies, the answer and the inflated bytes must be
// those of uncompress into a destination of the declared size.
#include "foundation/streams/ZlibInflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zlib_inflate_test {

using Bytes = std::vector<uint8_t>;

struct ZOutcome {
    bool ok = false;
    Bytes bytes;  // the inflated bytes when ok
};

// What the stream reader got from uncompress: a block of the declared size
// (one byte at least), success when uncompress succeeds and reports exactly
// that size.
ZOutcome ByUncompress(const Bytes& stored, size_t size) {
    Bytes out(std::max<size_t>(size, 1));
    uLongf length = static_cast<uLongf>(size);
    const int z = uncompress(out.data(), &length, stored.data(), static_cast<uLong>(stored.size()));
    if (z != Z_OK || length != size) return {};
    out.resize(size);
    return {true, out};
}

ZOutcome ByOurs(const Bytes& stored, size_t size) {
    Bytes out(std::max<size_t>(size, 1));
    if (!ZInflateZlibStream(stored.data(), stored.size(), out.data(), size)) return {};
    out.resize(size);
    return {true, out};
}

Bytes Compress(const Bytes& data, int level) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(length);
    return out;
}

Bytes Text(size_t size) {
    const std::string words = "the quick brown fox jumps over the lazy dog; ";
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(words[(i * 7 + i / 13) % words.size()]);
    return out;
}

Bytes Random(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

// The header's check bits recomputed after its first byte or the dictionary
// flag changed, so that only the change itself is wrong.
void FixCheckBits(Bytes& stream) {
    stream[1] = static_cast<uint8_t>(stream[1] & 0xE0);
    stream[1] = static_cast<uint8_t>(stream[1] + (31 - ((stream[0] << 8) | stream[1]) % 31) % 31);
}

// Checks one stored stream at one declared size; expectOk, when given, is
// what uncompress is known to answer (so that the table also pins down the
// reference).
void ExpectSameAsUncompress(const Bytes& stored, size_t size, int expectOk = -1) {
    const ZOutcome reference = ByUncompress(stored, size);
    const ZOutcome ours = ByOurs(stored, size);
    if (expectOk >= 0) {
        EXPECT_EQ(reference.ok, expectOk == 1) << "uncompress answered otherwise";
    }
    EXPECT_EQ(ours.ok, reference.ok);
    if (ours.ok && reference.ok) {
        EXPECT_TRUE(ours.bytes == reference.bytes) << "different inflated bytes";
    }
}

TEST(ZlibInflateTest, StreamsWrittenByHand) {
    // Stored blocks (deflate block type 0: a header bit BFINAL, two bits
    // BTYPE 00, LEN and its complement, then the bytes), a zlib header
    // 78 01 (deflate, 32 KiB window, no dictionary, 0x7801 % 31 == 0) and
    // the Adler-32 of "abc", 0x024D0127, big-endian.
    const Bytes abc = {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27};
    // Two stored blocks, "ab" (not final) then "c" (final).
    const Bytes twoBlocks = {0x78, 0x01, 0x00, 0x02, 0x00, 0xFD, 0xFF, 'a',  'b', 0x01,
                             0x01, 0x00, 0xFE, 0xFF, 'c',  0x02, 0x4D, 0x01, 0x27};
    // A fixed-Huffman block holding nothing but the end-of-block code: the
    // empty stream, checksum 1.
    const Bytes empty = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    // An empty stored block: LEN 0.
    const Bytes emptyStored = {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01};
    struct Case {
        const char* what;
        Bytes stored;
        size_t size;
        int ok;  // what uncompress answers
    };
    auto with = [](Bytes b, const std::function<void(Bytes&)>& change) {
        change(b);
        return b;
    };
    const Case cases[] = {
        {"stored block", abc, 3, 1},
        {"two stored blocks", twoBlocks, 3, 1},
        {"declared one byte short", abc, 2, 0},
        {"declared one byte long", abc, 4, 0},
        {"empty stream, declared empty", empty, 0, 1},
        {"empty stream, declared one byte", empty, 1, 0},
        {"empty stored block, declared empty", emptyStored, 0, 1},
        // uncompress into no room inflates into a byte of its own: a stream of
        // one byte fits it and is taken, two are refused.
        {"one byte declared empty",
         {0x78, 0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF, 'a', 0x00, 0x62, 0x00, 0x62},
         0,
         1},
        {"two bytes declared empty",
         with(abc, [](Bytes& b) { b[3] = 2, b[5] = 0xFD, b.erase(b.begin() + 9); }), 0, 0},
        {"window 2^8 (CINFO 0)", with(abc, [](Bytes& b) { b[0] = 0x08, FixCheckBits(b); }), 3, 1},
        {"window 2^14 (CINFO 6)", with(abc, [](Bytes& b) { b[0] = 0x68, FixCheckBits(b); }), 3, 1},
        {"window 2^16 (CINFO 8)", with(abc, [](Bytes& b) { b[0] = 0x88, FixCheckBits(b); }), 3, 0},
        {"window 2^22 (CINFO 14)", with(abc, [](Bytes& b) { b[0] = 0xE8, FixCheckBits(b); }), 3, 0},
        {"method 7", with(abc, [](Bytes& b) { b[0] = 0x77, FixCheckBits(b); }), 3, 0},
        {"method 15", with(abc, [](Bytes& b) { b[0] = 0x7F, FixCheckBits(b); }), 3, 0},
        {"check bits wrong", with(abc, [](Bytes& b) { b[1] = 0x02; }), 3, 0},
        {"levels in FLEVEL, check bits right", with(abc, [](Bytes& b) { b[1] = 0xC0, FixCheckBits(b); }), 3,
         1},
        {"dictionary flag with a dictionary id",
         with(abc,
              [](Bytes& b) {
                  b[1] = 0x20, FixCheckBits(b);
                  b.insert(b.begin() + 2, {0x00, 0x00, 0x00, 0x01});
              }),
         3, 0},
        // The deflate data itself would inflate: uncompress takes its first
        // four bytes as the id and then asks for the dictionary.
        {"dictionary flag on a stream without an id",
         with(abc, [](Bytes& b) { b[1] = 0x20, FixCheckBits(b); }), 3, 0},
        {"dictionary flag, stream cut in the id",
         with(abc, [](Bytes& b) { b[1] = 0x20, FixCheckBits(b), b.resize(4); }), 3, 0},
        {"only a header", {0x78, 0x01}, 3, 0},
        {"only half a header", {0x78}, 3, 0},
        {"nothing at all", {}, 3, 0},
        {"nothing at all, declared empty", {}, 0, 0},
        {"block type 3 (reserved)", with(abc, [](Bytes& b) { b[2] = 0x07; }), 3, 0},
        {"stored length and complement disagree", with(abc, [](Bytes& b) { b[5] = 0xFD; }), 3, 0},
        {"checksum's first byte wrong", with(abc, [](Bytes& b) { b[10] ^= 0x80; }), 3, 0},
        {"checksum's last byte wrong", with(abc, [](Bytes& b) { b[13] ^= 0x01; }), 3, 0},
        {"checksum of the bytes swapped", with(abc, [](Bytes& b) { std::reverse(b.begin() + 10, b.end()); }),
         3, 0},
        {"checksum cut to three bytes", with(abc, [](Bytes& b) { b.pop_back(); }), 3, 0},
        {"checksum missing", with(abc, [](Bytes& b) { b.resize(10); }), 3, 0},
        // Whatever follows the checksum is not looked at.
        {"a byte after the checksum", with(abc, [](Bytes& b) { b.push_back(0xFF); }), 3, 1},
        {"a second stream after the checksum",
         with(abc, [&](Bytes& b) { b.insert(b.end(), abc.begin(), abc.end()); }), 3, 1},
        {"a stored block after the final one",
         with(abc,
              [](Bytes& b) {
                  b.insert(b.begin() + 10, {0x01, 0x00, 0x00, 0xFF, 0xFF});
              }),
         3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectSameAsUncompress(c.stored, c.size, c.ok);
    }
    // Cut after every byte: only the whole stream (and longer) inflates.
    for (size_t n = 0; n <= abc.size(); ++n) {
        SCOPED_TRACE("cut to " + std::to_string(n) + " bytes");
        ExpectSameAsUncompress(Bytes(abc.begin(), abc.begin() + static_cast<std::ptrdiff_t>(n)), 3,
                               n == abc.size() ? 1 : 0);
    }
}

TEST(ZlibInflateTest, CompressedStreamsAndTheirCorruptedCopies) {
    struct Payload {
        const char* name;
        Bytes bytes;
    };
    const Payload payloads[] = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"text 1000", Text(1000)},
        {"text 70000", Text(70000)},
        {"random 40000", Random(40000, 1)},
        {"zeros 300000", Bytes(300000, 0)},
        {"all 0xFF 9000", Bytes(9000, 0xFF)},
        // Large sections are inflated a slice at a time: exactly two slices
        // of 256 KiB, and several with a part slice at the end.
        {"text 524288", Text(524288)},
        {"random 600000", Random(600000, 2)},
    };
    for (const Payload& payload : payloads) {
        for (const int level : {0, 1, 6, 9}) {
            SCOPED_TRACE(std::string(payload.name) + ", level " + std::to_string(level));
            const Bytes stored = Compress(payload.bytes, level);
            const size_t n = payload.bytes.size();
            {
                const ZOutcome ours = ByOurs(stored, n);
                ASSERT_TRUE(ours.ok);
                EXPECT_TRUE(ours.bytes == payload.bytes);
                ExpectSameAsUncompress(stored, n, 1);
            }
            // Declared sizes around the true one.
            for (const size_t size : {n + 1, n + 1000, n > 0 ? n - 1 : 0, size_t{0}})
                if (size != n) ExpectSameAsUncompress(stored, size, n == 1 && size == 0 ? 1 : 0);
            // Cut: in the header, in the deflate data, in the checksum.
            for (const size_t cut : {size_t{1}, size_t{2}, stored.size() / 2, stored.size() - 5,
                                     stored.size() - 4, stored.size() - 1}) {
                if (cut >= stored.size()) continue;
                ExpectSameAsUncompress(
                    Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut)), n, 0);
            }
            // Longer: bytes after the checksum.
            Bytes longer = stored;
            longer.insert(longer.end(), {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
            ExpectSameAsUncompress(longer, n, 1);
            // A wrong checksum, each of its bytes in turn.
            for (size_t i = stored.size() - 4; i < stored.size(); ++i) {
                Bytes wrong = stored;
                wrong[i] ^= 0x10;
                ExpectSameAsUncompress(wrong, n, 0);
            }
            // A flipped bit in the deflate data: whatever uncompress says.
            if (stored.size() > 8) {
                Bytes flipped = stored;
                flipped[2 + (stored.size() - 6) / 3] ^= 0x04;
                ExpectSameAsUncompress(flipped, n);
            }
        }
    }
}

TEST(ZlibInflateTest, AHeaderThatDeclaresASmallWindowIsNotHeldToIt) {
    // uncompress takes distances beyond the window the header declares (the
    // window bits only bound what it allocates); the raw inflation must too.
    const Bytes data = Random(2000, 3);
    Bytes repeated = data;
    repeated.insert(repeated.end(), data.begin(), data.end());  // matches 2000 bytes back
    Bytes stored = Compress(repeated, 9);
    stored[0] = 0x08;  // CINFO 0: a 256-byte window
    FixCheckBits(stored);
    ExpectSameAsUncompress(stored, repeated.size(), 1);
}

TEST(ZlibInflateTest, RandomlyDamagedCopiesAnswerAsUncompressDoes) {
    std::mt19937 random(20261215);
    const Bytes sources[] = {Compress(Text(5000), 6), Compress(Random(3000, 9), 1), Compress(Text(20000), 9),
                             Compress(Bytes(4000, 7), 9)};
    const size_t sizes[] = {5000, 3000, 20000, 4000};
    int succeeded = 0;
    for (int round = 0; round < 1500; ++round) {
        const size_t which = random() % 4;
        Bytes stored = sources[which];
        size_t size = sizes[which];
        switch (random() % 5) {
            case 0:  // one to three flipped bits anywhere
                for (uint32_t k = 0, n = 1 + random() % 3; k < n; ++k)
                    stored[random() % stored.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:  // a random byte
                stored[random() % stored.size()] = static_cast<uint8_t>(random());
                break;
            case 2:  // cut anywhere
                stored.resize(random() % stored.size());
                break;
            case 3:  // extra bytes after the end
                for (uint32_t k = 0, n = 1 + random() % 8; k < n; ++k)
                    stored.push_back(static_cast<uint8_t>(random()));
                break;
            default:  // another declared size
                size = size + random() % 5 - 2;
                break;
        }
        const ZOutcome reference = ByUncompress(stored, size);
        const ZOutcome ours = ByOurs(stored, size);
        ASSERT_EQ(ours.ok, reference.ok) << "round " << round;
        if (ours.ok) {
            ASSERT_TRUE(ours.bytes == reference.bytes) << "round " << round;
            ++succeeded;
        }
    }
    // Both answers occur, so neither side passes by answering one way.
    EXPECT_GT(succeeded, 100);
    EXPECT_LT(succeeded, 1400);
}

}  // namespace zlib_inflate_test
