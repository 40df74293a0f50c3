/*
 * Drives the input and output streams over memory and compares their result codes, bytes and
 * positions with literal values. A success answers 7, a failed read -4 and a failed write -5;
 * after such a failure Tell answers -1 and later calls on that stream keep failing. The first test
 * is driven by a table: each entry writes into a CZOMemoryStream, and the expected bytes then feed
 * a CZIMemoryStream that reads the value back. Later tests cover records, whose tags and lengths
 * must be read in the order they were written, then strings, direct access, patching and versions.
 * The last one compares CZMemoryByteSource with a small model over random calls.
 */
#include "foundation/runtime/Result.h"
#include "foundation/streams/ByteStream.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stream_test {

using Bytes = std::vector<uint8_t>;

// One write, the bytes it must produce, and a read that must give the value back.
struct WriteCase {
    const char* name;
    std::function<int32_t(CZOStream&)> write;
    // Serves twice: as the expected output of write and as the input of readBack, so a mistake
    // shared by the writer and the reader can't cancel out.
    Bytes bytes;
    // Returns nothing because ASSERT_EQ leaves a function by a plain return; a failed assertion
    // ends only this lambda and the loop goes on.
    std::function<void(CZIStream&)> readBack;
};

TEST(Streams, EachWriteProducesItsLittleEndianBytesAndReadsBack) {
    const WriteCase cases[] = {
        {"long",
         [](CZOStream& o) { return o.WriteLong(-2); },
         {0xFE, 0xFF, 0xFF, 0xFF},
         [](CZIStream& i) {
             int32_t v = 0;
             ASSERT_EQ(i.ReadLong(v), 7);
             EXPECT_EQ(v, -2);
         }},
        {"float",
         [](CZOStream& o) { return o.WriteFloat(1.0f); },
         {0x00, 0x00, 0x80, 0x3F},
         [](CZIStream& i) {
             float v = 0;
             ASSERT_EQ(i.ReadFloat(v), 7);
             EXPECT_EQ(v, 1.0f);
         }},
        {"ushort",
         [](CZOStream& o) { return o.WriteUShort(0x12345); },
         {0x45, 0x23},
         [](CZIStream& i) {
             // Only the low 16 bits are written: 0x12345 becomes 0x2345, stored as 45 23.
             uint16_t v = 0;
             ASSERT_EQ(i.ReadUShort(v), 7);
             EXPECT_EQ(v, 0x2345);
         }},
        {"tag",
         [](CZOStream& o) { return o.WriteTag(107); },
         {107, 0},
         [](CZIStream& i) {
             uint16_t v = 0;
             ASSERT_EQ(i.ReadTag(v), 7);
             EXPECT_EQ(v, 107);
         }},
        {"bool",
         [](CZOStream& o) { return o.WriteBool(true); },
         {1},
         [](CZIStream& i) {
             bool v = false;
             ASSERT_EQ(i.ReadBool(v), 7);
             EXPECT_TRUE(v);
         }},
        {"byte",
         [](CZOStream& o) { return o.WriteByte(0x1FF); },
         {0xFF},
         [](CZIStream& i) {
             // The argument is cut to its low eight bits, so 0x1FF is stored as 0xFF.
             uint8_t v = 0;
             ASSERT_EQ(i.ReadByte(v), 7);
             EXPECT_EQ(v, 0xFF);
         }},
        {"bools3",
         [](CZOStream& o) { return o.WriteBools3(true, false, true); },
         {0x05},
         [](CZIStream& i) {
             // The first flag is bit 0, so true, false, true gives 1 + 4 = 5. Each variable starts
             // as the opposite of what is expected, so a read that leaves one untouched is
             // noticed.
             bool a = false, b = true, c = false;
             ASSERT_EQ(i.ReadBools3(a, b, c), 7);
             EXPECT_TRUE(a && !b && c);
         }},
        {"bools7",
         [](CZOStream& o) { return o.WriteBools7(false, false, false, false, false, false, true); },
         {0x40},
         [](CZIStream& i) {
             // The seventh flag is bit 6, hence 1 << 6 = 0x40.
             bool b[7];
             ASSERT_EQ(i.ReadBools7(b[0], b[1], b[2], b[3], b[4], b[5], b[6]), 7);
             EXPECT_TRUE(b[6] && !b[0] && !b[5]);
         }},
        {"compact 255",
         [](CZOStream& o) { return o.WriteCompactLong(255, 200); },
         {200},
         [](CZIStream& i) {
             // The first argument isn't stored; it picks the width, and the reader must pass the
             // same one. Here 255 gives one byte, while the next entries show 256 giving two and
             // 65536 giving four.
             int32_t v = 0;
             ASSERT_EQ(i.ReadCompactLong(255, v), 7);
             EXPECT_EQ(v, 200);
         }},
        {"compact 256",
         [](CZOStream& o) { return o.WriteCompactLong(256, 0xFFFF); },
         {0xFF, 0xFF},
         [](CZIStream& i) {
             // The two-byte form is widened without a sign: FF FF reads back as 65535, not -1.
             int32_t v = 0;
             ASSERT_EQ(i.ReadCompactLong(256, v), 7);
             EXPECT_EQ(v, 65535);
         }},
        {"compact 65536",
         [](CZOStream& o) { return o.WriteCompactLong(65536, 1); },
         {1, 0, 0, 0},
         [](CZIStream& i) {
             int32_t v = 0;
             ASSERT_EQ(i.ReadCompactLong(65536, v), 7);
             EXPECT_EQ(v, 1);
         }},
        {"compact -1",
         [](CZOStream& o) { return o.WriteCompactLong(static_cast<uint32_t>(-1), -7); },
         {0xF9, 0xFF, 0xFF, 0xFF},
         [](CZIStream& i) {
             // As an unsigned limit -1 is 0xFFFFFFFF, so the four-byte form is used, and that form
             // keeps negative values: -7 is stored as F9 FF FF FF.
             int32_t v = 0;
             ASSERT_EQ(i.ReadCompactLong(0xFFFFFFFFu, v), 7);
             EXPECT_EQ(v, -7);
         }},
        {"entity ref",
         [](CZOStream& o) { return o.WriteEntityRef(-1); },
         {0xFF, 0xFF, 0xFF, 0xFF},
         [](CZIStream& i) {
             int32_t v = 0;
             ASSERT_EQ(i.ReadEntityRef(v), 7);
             EXPECT_EQ(v, -1);
         }},
        {"string",
         [](CZOStream& o) { return o.WriteString("ab"); },
         {'a', 'b', 0},
         [](CZIStream& i) {
             // The reported length leaves out the terminating zero: three bytes are consumed and n
             // is 2.
             const char* t = nullptr;
             int32_t n = 0;
             ASSERT_EQ(i.ReadString(t, n), 7);
             EXPECT_STREQ(t, "ab");
             EXPECT_EQ(n, 2);
         }},
        {"null string",
         [](CZOStream& o) { return o.WriteString(nullptr); },
         {0},
         [](CZIStream& i) {
             // A lone zero byte reads back as a null pointer, not as an empty text. Both outputs
             // start with other values to prove that the read resets them.
             const char* t = "x";
             int32_t n = 5;
             ASSERT_EQ(i.ReadString(t, n), 7);
             EXPECT_EQ(t, nullptr);
             EXPECT_EQ(n, 0);
         }},
        {"bytes",
         [](CZOStream& o) { return o.WriteBytes("\x01\x02\x03", 3); },
         {1, 2, 3},
         [](CZIStream& i) {
             uint8_t b[3] = {};
             ASSERT_EQ(i.ReadBytes(b, 3), 7);
             EXPECT_EQ(b[2], 3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZOMemoryStream out;
        EXPECT_EQ(c.write(out), 7);
        EXPECT_EQ(out.Bytes(), c.bytes);
        CZIMemoryStream in(c.bytes.data(), c.bytes.size());
        c.readBack(in);
        // The read has to consume exactly what was written; a leftover byte would shift every
        // later field of a real stream.
        EXPECT_EQ(in.BytesRemaining(), 0);
        // Every proper prefix fails the same read with -4, and the failure sticks.
        for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
            CZIMemoryStream shortIn(c.bytes.data(), cut);
            // The longest entry above has four bytes. ReadBytes is asked for the full length of an
            // entry, so one longer than eight bytes would need a larger array here.
            uint8_t spare[8];
            int32_t result = 7;
            if (c.bytes.size() - cut > 0)
                result = shortIn.ReadBytes(spare, static_cast<int32_t>(c.bytes.size()));
            EXPECT_EQ(result, -4);
            EXPECT_EQ(shortIn.Tell(), -1);
            uint8_t one = 0;
            // Fails even when the cut copy held data: with three of four bytes present, a single
            // byte would have fitted, but the earlier failure sticks.
            EXPECT_EQ(shortIn.ReadByte(one), -4);
        }
    }
}

TEST(Streams, ReadBools3SpreadsTheBitsInOrder) {
    // Binary 110: bit 0 is clear and bits 1 and 2 are set. The pattern isn't symmetric, so reading
    // the bits in reverse order would give true, true, false and fail.
    const uint8_t byte = 0x06;
    CZIMemoryStream in(&byte, 1);
    bool a = true, b = false, c = false;
    ASSERT_EQ(in.ReadBools3(a, b, c), 7);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(c);
}

TEST(Streams, EveryBoolReadTakesBitIOfOneByteFromMemoryAndFromOtherSources) {
    // Output i of each ReadBoolsN is bit i of the byte, whatever the other
    // bits, from a stream over memory and from one that copies bytes out;
    // with no byte left each answers -4 and leaves its outputs as they were.
    struct ZCopyingStream : CZIStream {
        // Passes the source to the base class by unique_ptr, which takes over its ownership, so
        // the reads go through the general stream and not through CZIMemoryStream.
        explicit ZCopyingStream(const uint8_t* data, size_t size)
            : CZIStream(std::make_unique<CZMemoryByteSource>(data, size)) {}
    };
    // Calls the read for n flags and leaves out[n] and beyond alone. The default branch stands for
    // 7, as the loop below passes only 2 to 7.
    auto readAll = [](CZIStream& in, int n, bool(&out)[7]) {
        switch (n) {
            case 2:
                return in.ReadBools2(out[0], out[1]);
            case 3:
                return in.ReadBools3(out[0], out[1], out[2]);
            case 4:
                return in.ReadBools4(out[0], out[1], out[2], out[3]);
            case 5:
                return in.ReadBools5(out[0], out[1], out[2], out[3], out[4]);
            case 6:
                return in.ReadBools6(out[0], out[1], out[2], out[3], out[4], out[5]);
            default:
                return in.ReadBools7(out[0], out[1], out[2], out[3], out[4], out[5], out[6]);
        }
    };
    for (int n = 2; n <= 7; ++n) {
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(::testing::Message() << n << " bools from " << byte);
            const auto b = static_cast<uint8_t>(byte);
            CZIMemoryStream lent(&b, 1);
            ZCopyingStream copied(&b, 1);
            // The two streams have different types; the casts give the list one element type,
            // which the loop needs.
            for (CZIStream* in : {static_cast<CZIStream*>(&lent), static_cast<CZIStream*>(&copied)}) {
                // The alternating start values let the check below tell an untouched output from a
                // written one.
                bool out[7] = {true, false, true, false, true, false, true};
                ASSERT_EQ(readAll(*in, n, out), 7);
                for (int i = 0; i < 7; ++i) {
                    // Outputs below n take their bit, the others keep their start value, which is
                    // true at even indexes. With n = 3 and byte 0x0A the first three become false,
                    // true, false; out[3] stays false although bit 3 is set.
                    const bool expected = i < n ? ((byte >> i) & 1) != 0 : i % 2 == 0;
                    EXPECT_EQ(out[i], expected) << "output " << i;
                }
                // The byte is used up: the next read finds nothing.
                bool kept[7] = {true, true, false, false, true, true, false};
                EXPECT_EQ(readAll(*in, n, kept), -4);
                EXPECT_TRUE(kept[0] && kept[1] && !kept[2] && !kept[3] && kept[4] && kept[5] && !kept[6]);
            }
        }
    }
}

TEST(Streams, RecordWithLengthsCarriesThePayloadLength) {
    CZOMemoryStream out;
    out.SetLengthsOn(true);
    // The end tag is given here and remembered, which is why WriteRecordEnd takes no argument. The
    // payload size isn't known yet, so the length can get its final value only when the record
    // ends.
    ASSERT_EQ(out.WriteRecordBegin(100, 101), 7);
    EXPECT_EQ(out.GetExpectedEndTag(), 101);
    ASSERT_EQ(out.WriteBytes("0123456789", 10), 7);
    ASSERT_EQ(out.WriteRecordEnd(), 7);
    EXPECT_EQ(out.GetExpectedBeginTag(), 0);
    // Two bytes of begin tag, four of length, the payload, two of end tag. The length is 10: it
    // counts neither itself nor the tags.
    const Bytes expected = {100, 0, 10, 0, 0, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 101, 0};
    EXPECT_EQ(out.Bytes(), expected);

    // A reader that does not want the chunk skips it.
    CZIMemoryStream in(expected.data(), expected.size());
    // Must match the writer's setting, since nothing in the bytes tells whether a length follows
    // the begin tag.
    in.SetLengthsOn(true);
    in.SetExpectedTags(100, 101);
    EXPECT_EQ(in.ReadBeginTag(), 7);
    EXPECT_EQ(in.BeginChunkBody(), 7);
    EXPECT_EQ(in.GetChunkLength(), 10);
    // Moves from offset 6 to offset 16, just before the end tag, which still has to be read and
    // checked.
    EXPECT_EQ(in.SkipToChunkEnd(), 7);
    EXPECT_EQ(in.ReadEndTag(), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);

    // Without lengths no chunk is open and skipping answers -1.
    CZOMemoryStream plain;
    ASSERT_EQ(zr::kOk, plain.WriteRecordBegin(106, 107));
    ASSERT_EQ(zr::kOk, plain.WriteLong(5));
    ASSERT_EQ(zr::kOk, plain.WriteRecordEnd());
    EXPECT_EQ(plain.Bytes(), (Bytes{106, 0, 5, 0, 0, 0, 107, 0}));
    CZIMemoryStream plainIn(plain.Bytes().data(), plain.Bytes().size());
    // Answers 7 although no length is read, so this result alone doesn't tell whether a chunk is
    // open.
    EXPECT_EQ(plainIn.BeginChunkBody(), 7);
    EXPECT_EQ(plainIn.SkipToChunkEnd(), -1);
}

TEST(Streams, SkippingAChunkWhoseLengthRunsPastTheDataFails) {
    // The length field claims 50 bytes, but only four follow it. BeginChunkBody accepts the claim;
    // the failure appears when the skip is tried.
    const Bytes bytes = {100, 0, 50, 0, 0, 0, 1, 2, 101, 0};
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetLengthsOn(true);
    in.SetExpectedTags(100, 101);
    ASSERT_EQ(in.ReadBeginTag(), 7);
    ASSERT_EQ(in.BeginChunkBody(), 7);
    EXPECT_EQ(in.SkipToChunkEnd(), -4);
}

TEST(Streams, WrongTagsAnswerMinusFourAndAWrongEndTagKeepsTheExpectation) {
    const Bytes bytes = {106, 0, 99, 0};
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetExpectedTags(106, 107);
    EXPECT_EQ(in.ReadBeginTag(), 7);
    // The wrong tag 99 is consumed even though it is refused, so the next ReadEndTag finds no
    // bytes left and fails as a read.
    EXPECT_EQ(in.ReadEndTag(), -4);
    EXPECT_EQ(in.GetExpectedBeginTag(), 106);
    EXPECT_EQ(in.GetExpectedEndTag(), 107);
    EXPECT_EQ(in.ReadEndTag(), -4) << "read failure at the end";
    EXPECT_EQ(in.GetExpectedEndTag(), 0) << "a read failure clears the tags";

    const Bytes other = {108, 0};
    CZIMemoryStream in2(other.data(), other.size());
    in2.SetExpectedTags(106, 107);
    EXPECT_EQ(in2.ReadBeginTag(), -4);
}

TEST(Streams, StringsOfAnyLengthReadIntoAGrowingBuffer) {
    // One below, exactly at and one above 1024, then a length several times larger.
    for (size_t n : {size_t{1023}, size_t{1024}, size_t{1025}, size_t{5000}}) {
        Bytes bytes(n, 'k');
        bytes.push_back(0);
        // A second string right behind the first shows that the first read stopped just after its
        // own zero, and that a short text read after a long one carries no remains of it.
        bytes.push_back('z');
        bytes.push_back(0);
        CZIMemoryStream in(bytes.data(), bytes.size());
        const char* text = nullptr;
        int32_t length = 0;
        ASSERT_EQ(in.ReadString(text, length), 7);
        EXPECT_EQ(length, static_cast<int32_t>(n));
        EXPECT_EQ(std::strlen(text), n);
        ASSERT_EQ(in.ReadString(text, length), 7);
        EXPECT_STREQ(text, "z");
    }
    // Without a terminating zero the read fails instead of handing out the two letters it found.
    const Bytes unterminated = {'a', 'b'};
    CZIMemoryStream in(unterminated.data(), unterminated.size());
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(in.ReadString(text, length), -4);
}

TEST(Streams, MemoryStreamOnNothingFailsItsFirstRead) {
    CZIMemoryStream in(nullptr, 0);
    int32_t v = 0;
    EXPECT_EQ(in.ReadLong(v), -4);
    CZIMemoryStream closed;
    EXPECT_EQ(closed.ReadLong(v), -4);
    EXPECT_EQ(closed.Tell(), -1);
    const uint8_t byte = 3;
    CZIMemoryStream empty(&byte, 0);
    uint8_t b = 0;
    EXPECT_EQ(empty.ReadByte(b), -4);
    // Open also clears the failure left by the read above; without that the next ReadByte would
    // still answer -4.
    empty.Open(&byte, 1);  // reopening starts afresh
    EXPECT_EQ(empty.ReadByte(b), 7);
    EXPECT_EQ(b, 3);
}

TEST(Streams, DirectDataNeverReachesPastTheBlock) {
    const Bytes bytes = {1, 2, 3, 4, 5};
    CZIMemoryStream in(bytes.data(), bytes.size());
    // The result points into the caller's block itself, not to a copy, and the position moves on
    // by the two bytes asked for.
    const uint8_t* p = in.GetDirectData(2);
    ASSERT_EQ(p, bytes.data());
    EXPECT_EQ(in.Tell(), 2);
    // Three bytes are left and four are asked for.
    EXPECT_EQ(in.GetDirectData(4), nullptr);
    EXPECT_EQ(in.Tell(), -1) << "asking past the end fails the stream";
    CZIMemoryStream in2(bytes.data(), bytes.size());
    // A negative count is refused without failing the stream or moving it: the next call still
    // gets all five bytes from the start.
    EXPECT_EQ(in2.GetDirectData(-1), nullptr);
    EXPECT_EQ(in2.GetDirectData(5), bytes.data());
    EXPECT_EQ(in2.BytesRemaining(), 0);
    CZIMemoryStream closed;
    EXPECT_EQ(closed.GetDirectData(0), nullptr);
}

TEST(Streams, WriteFailuresAnswerMinusFiveAndStick) {
    // Room for five bytes: the first long takes four, so the second can't fit.
    CZOMemoryStream out(5);
    EXPECT_EQ(out.WriteLong(1), 7);
    EXPECT_EQ(out.WriteLong(2), -5);
    EXPECT_EQ(out.WriteByte(0), -5) << "a failed stream stays failed";
    EXPECT_EQ(out.Tell(), -1);
    CZOMemoryStream text(3);
    EXPECT_EQ(text.WriteString("abcdef"), -5);
    // A failed write isn't undone: the part that fitted stays in the output.
    EXPECT_EQ(text.Bytes(), (Bytes{'a', 'b', 'c'}));
    // A plain CZOStream has no destination, so its first write already fails.
    CZOStream none;
    EXPECT_EQ(none.WriteLong(1), -5);
}

TEST(Streams, BackPatchingWritesLengthsAndValuesInPlace) {
    CZOMemoryStream out;
    ASSERT_EQ(zr::kOk, out.WriteLong(0));  // length field at 0
    ASSERT_EQ(zr::kOk, out.WriteLong(0));  // value at 4
    ASSERT_EQ(zr::kOk, out.WriteBytes("xyz", 3));
    // The stored length counts what follows the four-byte field up to the current end: 11 - 0 - 4
    // = 7, that is the value's four bytes and "xyz".
    EXPECT_EQ(out.PatchLengthAt(0), 7);
    EXPECT_EQ(out.WriteLongAt(4, 0x01020304), 7);
    // Both patches return to the end afterwards, so later writes append and don't overwrite.
    EXPECT_EQ(out.Tell(), 11);
    EXPECT_EQ(out.Bytes(), (Bytes{7, 0, 0, 0, 4, 3, 2, 1, 'x', 'y', 'z'}));
    EXPECT_EQ(out.WriteLongAt(100, 1), -5) << "seeking past the written data fails";
}

TEST(Streams, VersionTestsCompareTheTripleAsSignedNumbers) {
    CZIMemoryStream s;
    EXPECT_EQ(s.GetMajor(), -1);
    // The comparisons take three numbers; the fourth, 999, has no part in them.
    s.SetVersion(1, 5, 101, 999);
    EXPECT_TRUE(s.IsVersionAtLeast(1, 5, 101));
    EXPECT_FALSE(s.IsVersionAbove(1, 5, 101));
    EXPECT_TRUE(s.IsVersionAbove(1, 5, 100));
    EXPECT_TRUE(s.IsVersionBelow(1, 5, 102));
    EXPECT_TRUE(s.IsVersionAtMost(1, 6, 0));
    EXPECT_TRUE(s.IsVersionAbove(0, 99, 30000));
    EXPECT_FALSE(s.IsVersionAtLeast(2, 0, 0));
    s.SetVersion(1, 5, -1, 0);  // a build of 65535 reads as -1
    EXPECT_TRUE(s.IsVersionBelow(1, 5, 0));
}

TEST(Streams, AMemorySourceAnswersEveryOperationAsAPlainPositionCountWould) {
    // The source keeps the place reached as a pointer and pulls the end of
    // its room back when it fails; a model that keeps a position and a
    // failed flag must give the same answer to every call of a long random
    // sequence, over a block, an empty block and no block at all.
    struct ZModel {
        // Null when there is no block; size is then 0, as the caller sets it.
        const uint8_t* data;
        size_t size;
        size_t pos = 0;
        bool failed = false;
        const uint8_t* Next(size_t n) {
            // pos never exceeds size, so the subtraction can't wrap, whereas pos + n could for a
            // huge n.
            if (failed || n > size - pos) {
                failed = true;
                return nullptr;
            }
            const uint8_t* at = data + pos;
            pos += n;
            return at;
        }
        const uint8_t* Take(size_t n) {
            // Without a block this answers null but doesn't mark a failure, unlike Next, which
            // fails there for any n above 0.
            if (failed || !data) return nullptr;
            return Next(n);
        }
        bool Read(uint8_t* dst, size_t n) {
            const uint8_t* at = Next(n);
            // Tests the flag and not the pointer: with no block, Next(0) succeeds and yet returns
            // null.
            if (failed) return false;
            if (n) std::memcpy(dst, at, n);
            return true;
        }
        bool Seek(int64_t p) {
            if (failed) return false;
            // The sign is tested before the cast, which would turn -1 into a huge number. Seeking
            // to exactly size is allowed and leaves nothing to read.
            if (p < 0 || static_cast<uint64_t>(p) > size) {
                failed = true;
                return false;
            }
            pos = static_cast<size_t>(p);
            return true;
        }
        int64_t Tell() const { return failed ? -1 : static_cast<int64_t>(pos); }
        size_t Left() const { return failed ? 0 : size - pos; }
    };
    std::vector<uint8_t> block(40);
    // Multiples of 7 plus 1 give 40 different byte values, so a read from the wrong offset shows
    // up in the comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::pair<const uint8_t*, size_t> sources[] = {
        {block.data(), block.size()}, {block.data(), 0}, {nullptr, 8}};
    // A fixed start value makes a failure repeatable. It isn't reset between runs, so each run
    // continues the sequence with other calls.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper half because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 16) % bound;
    };
    for (const auto& [data, size] : sources) {
        for (int run = 0; run < 200; ++run) {
            // Each run starts with a fresh source, since a failure is permanent and the remaining
            // steps of a run then test only the failed state.
            CZMemoryByteSource source(data, size);
            // The source is given size 8 even without a block, and must behave as if it were 0.
            ZModel model{data, data ? size : 0};
            for (int step = 0; step < 30; ++step) {
                SCOPED_TRACE(::testing::Message() << "size " << size << " run " << run << " step " << step);
                // At most 11, so a read fits the 12-byte arrays below.
                const size_t n = next(12);
                switch (next(5)) {
                    case 0:
                        EXPECT_EQ(source.Next(n), model.Next(n));
                        break;
                    case 1:
                        EXPECT_EQ(source.Take(n), model.Take(n));
                        break;
                    case 2: {
                        // Both arrays start as zeros and are compared even after a failure, so a
                        // failing Read that had already stored some bytes would be caught.
                        uint8_t a[12] = {}, b[12] = {};
                        EXPECT_EQ(source.Read(a, n), model.Read(b, n));
                        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
                        break;
                    }
                    case 3: {
                        // Ranges from -3 to 46, reaching before the start and past the 40-byte
                        // block as well as its exact end.
                        const int64_t p = static_cast<int64_t>(next(50)) - 3;
                        EXPECT_EQ(source.Seek(p), model.Seek(p));
                        break;
                    }
                    default:
                        break;
                }
                // Compared after every step, so a wrong state is reported at the call that caused
                // it. A draw of 4 makes no call and checks that asking for the state doesn't
                // change it.
                EXPECT_EQ(source.Tell(), model.Tell());
                EXPECT_EQ(source.Left(), model.Left());
                EXPECT_EQ(source.Failed(), model.failed);
                EXPECT_EQ(source.Size(), static_cast<int64_t>(model.size));
            }
        }
    }
}

}  // namespace stream_test
