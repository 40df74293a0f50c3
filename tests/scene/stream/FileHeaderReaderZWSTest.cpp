/*
 * Checks how the head of a stream file is parsed: a fixed 28-byte header, an info block and a
 * section table. The fixtures are loaded once from a text manifest that lists the values expected
 * from each binary file, and the tests share them, copying the bytes before changing any. ReadHead
 * runs the reader's steps in the order they need, because the header gives the size of the info
 * block and the info block that of the table. Some tests compare parsed values with the manifest;
 * the others alter versions, counts, single bytes or the length and check the code that comes
 * back.
 */
#include "scene/stream/FileHeaderReaderZWS.h"

#include "foundation/streams/IMemoryStream.h"
#include "tests/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace file_header_reader_zwstest {

using Bytes = std::vector<uint8_t>;

struct SectionExpectation {
    int32_t uncompressed, stored;
    bool compressed;
    int32_t kind;
};

// What the fixture generator recorded about one fixture.
struct Fixture {
    std::string name;
    int32_t version[4];
    int32_t infoSize, entrySize, caller1, caller2, viewer, clock, sensor, headSize;
    std::vector<SectionExpectation> sections;
    Bytes bytes;
};

// Each manifest line holds the name, four version parts, eight numbers and a section count,
// followed by four numbers for each section. A manifest that cannot be opened gives an empty list,
// not an error.
std::vector<Fixture> LoadFixtures() {
    std::vector<Fixture> fixtures;
    std::ifstream manifest(std::string(VARNEL_GEN_DATA_DIR) + "/ivx_headers.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        Fixture f;
        int32_t count = 0;
        in >> f.name >> f.version[0] >> f.version[1] >> f.version[2] >> f.version[3] >> f.infoSize >>
            f.entrySize >> f.caller1 >> f.caller2 >> f.viewer >> f.clock >> f.sensor >> f.headSize >> count;
        for (int32_t i = 0; i < count; ++i) {
            SectionExpectation s;
            int compressed = 0;
            in >> s.uncompressed >> s.stored >> compressed >> s.kind;
            s.compressed = compressed != 0;
            f.sections.push_back(s);
        }
        // Binary mode matters on Windows, where text mode would translate line endings and change
        // the bytes under test.
        std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/" + f.name + ".ivx", std::ios::binary);
        f.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        fixtures.push_back(std::move(f));
    }
    return fixtures;
}

// The name must be in the list, because the search result is dereferenced without a check.
const Fixture& Get(const std::vector<Fixture>& all, const std::string& name) {
    return *std::find_if(all.begin(), all.end(), [&](const Fixture& f) { return f.name == name; });
}

// Plays the downloader's part: each step gets a fresh memory stream over
// exactly the bytes the previous step announced (fewer when the data runs out).
struct HeadRead {
    // 7 means the last step succeeded, -4 that data could not be read, and -1 that the version was
    // refused.
    int32_t code = 0;
    // Stays 0 when the magic or the header fails, since the version is checked only after both.
    int32_t verdict = 0;
    CZFileHeaderReaderZWS reader;
};

// Stops at the first step that does not return 7, so the code tells how the whole head fared and
// the reader keeps what it had parsed until then.
void ReadHead(const Bytes& data, uint8_t variant, HeadRead& out) {
    size_t at = 0;
    const auto step = [&](int64_t size, auto&& read) {
        // A size taken from damaged data can be negative. It has to be caught before the cast to
        // size_t, which would turn it into a huge count.
        if (size < 0) return -4;
        // Clamping to what is left hands the reader a short stream at the end of the data. As the
        // offset grows only by this clamped count, the subtraction cannot wrap.
        const size_t n = std::min<size_t>(static_cast<size_t>(size), data.size() - at);
        CZIMemoryStream piece(data.data() + at, n);
        piece.SetHeaderVariant(variant);
        at += n;
        return read(piece);
    };
    out.code = step(4, [&](CZIStream& s) { return out.reader.ReadMagic(s); });
    if (out.code != 7) return;
    out.code = step(CZFileHeaderReaderZWS::GetHeaderRestSize(),
                    [&](CZIStream& s) { return out.reader.ReadHeader(s); });
    if (out.code != 7) return;
    out.verdict = out.reader.CheckVersion();
    if (out.verdict != CZFileHeaderReaderZWS::kVersionAccepted) {
        out.code = -1;
        return;
    }
    // This size comes from the header just read, so the step cannot run earlier; the table size
    // below depends on the info block in the same way.
    out.code = step(out.reader.GetInfoBlockSize(), [&](CZIStream& s) { return out.reader.ReadInfoBlock(s); });
    if (out.code != 7) return;
    out.code =
        step(out.reader.GetSectionTableSize(), [&](CZIStream& s) { return out.reader.ReadSectionTable(s); });
}

// Stores the low byte first: 0x8000 becomes 00 80.
void PutU16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutI32(Bytes& b, size_t at, int32_t v) {
    // The shift works on the unsigned form, so negative values keep their two's complement bytes:
    // -5 is 0xFFFFFFFB and is stored as FB FF FF FF.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

class FileHeaderReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_fixtures = new std::vector<Fixture>(LoadFixtures()); }
    static void TearDownTestSuite() { delete s_fixtures; }
    static const std::vector<Fixture>& All() { return *s_fixtures; }
    static std::vector<Fixture>* s_fixtures;
};
std::vector<Fixture>* FileHeaderReader::s_fixtures = nullptr;

TEST_F(FileHeaderReader, EveryPlainFixtureParsesToWhatItsGeneratorRecorded) {
    // Without this check a missing manifest would leave the loop with nothing to do and the test
    // would pass.
    ASSERT_GE(All().size(), 8u);
    for (const Fixture& f : All()) {
        // This fixture needs header variant 1, while the loop reads with variant 0; it has its own
        // test below.
        if (f.name == "iform_507") continue;
        SCOPED_TRACE(f.name);
        HeadRead head;
        ReadHead(f.bytes, 0, head);
        ASSERT_EQ(head.code, 7);
        const CZFileHeaderReaderZWS& r = head.reader;
        EXPECT_EQ(r.GetMajor(), f.version[0]);
        EXPECT_EQ(r.GetMinor(), f.version[1]);
        EXPECT_EQ(r.GetBuild(), f.version[2]);
        EXPECT_EQ(r.GetRevision(), f.version[3]);
        EXPECT_EQ(r.GetInfoBlockSize(), f.infoSize);
        ASSERT_NE(r.GetInfo(), nullptr);
        EXPECT_EQ(r.GetInfo()->entrySize, f.entrySize);
        EXPECT_EQ(r.GetInfo()->callerValue1, f.caller1);
        EXPECT_EQ(r.GetInfo()->callerValue2, f.caller2);
        EXPECT_EQ(r.GetInfo()->viewerSection, f.viewer);
        EXPECT_EQ(r.GetInfo()->clockSection, f.clock);
        EXPECT_EQ(r.GetInfo()->sensorSection, f.sensor);
        ASSERT_EQ(r.GetSectionCount(), static_cast<int32_t>(f.sections.size()));
        size_t sectionBytes = 0;
        for (size_t i = 0; i < f.sections.size(); ++i) {
            const CZSectionEntry* e = r.GetSection(static_cast<int32_t>(i));
            EXPECT_EQ(e->uncompressedSize, f.sections[i].uncompressed) << i;
            EXPECT_EQ(r.GetSectionStoredSize(static_cast<int32_t>(i)), f.sections[i].stored) << i;
            EXPECT_EQ(e->IsCompressed(), f.sections[i].compressed) << i;
            EXPECT_EQ(e->kind, f.sections[i].kind) << i;
            sectionBytes += static_cast<size_t>(e->storedSize);
        }
        EXPECT_EQ(f.headSize + sectionBytes, f.bytes.size()) << "the sections follow the table back to back";
        // One past the last index and -1 both give 0, so the stored size can be asked for without
        // a range check.
        EXPECT_EQ(r.GetSectionStoredSize(r.GetSectionCount()), 0);
        EXPECT_EQ(r.GetSectionStoredSize(-1), 0);
    }
}

TEST_F(FileHeaderReader, HeaderPhaseAndVersionReachTheStream) {
    const Fixture& f = Get(All(), "new_15102");
    CZFileHeaderReaderZWS reader;
    EXPECT_EQ(reader.GetSectionStoredSize(0), 0) << "before the table is read";
    CZIMemoryStream magic(f.bytes.data(), 4);
    ASSERT_EQ(reader.ReadMagic(magic), 7);
    CZIMemoryStream rest(f.bytes.data() + 4, 24);
    ASSERT_EQ(reader.ReadHeader(rest), 7);
    EXPECT_EQ(rest.GetPhase(), 2);
    // At least 1.5.102 and not above it together pin the stream's version to exactly 1.5.102.
    EXPECT_TRUE(rest.IsVersionAtLeast(1, 5, 102));
    EXPECT_FALSE(rest.IsVersionAbove(1, 5, 102));
    // The stream is empty as well, yet the expected code is -1 and not the read failure -4, so a
    // call out of order can be told from missing data.
    CZIMemoryStream table(f.bytes.data(), 0);
    EXPECT_EQ(reader.ReadSectionTable(table), -1) << "no info block yet";
}

TEST_F(FileHeaderReader, TheIFormIsReadOnlyWithTheHeaderVariantSet) {
    // A mismatch fails in both directions, so neither form can be taken for the other by mistake.
    HeadRead plainAsI, iAsPlain, iAsI;
    ReadHead(Get(All(), "plain_507").bytes, 1, plainAsI);
    ReadHead(Get(All(), "iform_507").bytes, 0, iAsPlain);
    ReadHead(Get(All(), "iform_507").bytes, 1, iAsI);
    EXPECT_EQ(plainAsI.code, -4);
    EXPECT_EQ(iAsPlain.code, -4);
    EXPECT_EQ(iAsI.code, 7);
}

TEST_F(FileHeaderReader, VersionVerdictsHoldAtTheirBoundaries) {
    // The parts are compared in order, a later one counting only when the earlier ones are equal:
    // 1.1.0 passes although its build is below 800. They are signed 16-bit values, so 65535 reads
    // as -1 and 5.0.65535 falls below the limit 5.0.7.
    struct Case {
        uint16_t major, minor, build;
        int32_t verdict;
    } cases[] = {
        {5, 0, 7, 4},
        {5, 0, 8, 6},
        {5, 1, 0, 6},
        {6, 0, 0, 6},
        {2, 0, 0, 4},
        {1, 0, 800, 4},
        {1, 0, 799, 3},
        {1, 1, 0, 4},
        {0, 99, 9999, 3},
        {4, 65535, 65535, 4},
        {5, 0, 65535, 4} /* build -1 */,
        {0x8000, 0, 0, 3} /* major -32768 */,
        {1, 0, 0x8000, 3},
    };
    for (const Case& c : cases) {
        Bytes bytes = Get(All(), "plain_507").bytes;
        PutU16(bytes, 16, c.major);
        PutU16(bytes, 18, c.minor);
        PutU16(bytes, 20, c.build);
        HeadRead head;
        ReadHead(bytes, 0, head);
        EXPECT_EQ(head.verdict, c.verdict) << c.major << "." << c.minor << "." << c.build;
        // Only the version bytes differ from the good fixture, so an accepted version must carry
        // on through the info block and the table to 7.
        EXPECT_EQ(head.code, c.verdict == 4 ? 7 : -1);
    }
}

TEST_F(FileHeaderReader, TableLayoutFollowsTheVersion) {
    HeadRead oldHead, newHead;
    ReadHead(Get(All(), "old_15101").bytes, 0, oldHead);
    ReadHead(Get(All(), "new_15102").bytes, 0, newHead);
    ASSERT_EQ(oldHead.code, 7);
    ASSERT_EQ(newHead.code, 7);
    EXPECT_FALSE(oldHead.reader.HasSectionFlags());
    EXPECT_TRUE(newHead.reader.HasSectionFlags());
    // Without flags both sections report as compressed; with them section 0 can say that it is
    // not.
    EXPECT_TRUE(oldHead.reader.GetSection(0)->IsCompressed());
    EXPECT_TRUE(oldHead.reader.GetSection(1)->IsCompressed());
    EXPECT_FALSE(newHead.reader.GetSection(0)->IsCompressed());
    EXPECT_TRUE(newHead.reader.GetSection(1)->IsCompressed());
}

TEST_F(FileHeaderReader, InconsistentCountsAndSizesAreRefusedWithoutAllocating) {
    // Offset 24 holds the info block size, 28 the section count and 28 + 37 the entry size. The
    // large entry size is there for the multiplication: 0x40000000 times two sections is already
    // 2^31, one more than an int32_t can hold.
    struct Case {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"info block below 41 bytes", 24, 30},
        {"negative info block size", 24, -5},
        {"negative section count", 28, -1},
        {"section count beyond the bytes of the stream", 28, 1000},
        {"huge section count", 28, 0x7FFFFFFF},
        {"negative entry size", 28 + 37, -18},
        {"entry size that overflows the table size", 28 + 37, 0x40000000},
        {"entry size too small for the layout", 28 + 37, 17},
    };
    for (const Case& c : cases) {
        Bytes bytes = Get(All(), "plain_507").bytes;
        PutI32(bytes, c.offset, c.value);
        HeadRead head;
        ReadHead(bytes, 0, head);
        EXPECT_EQ(head.code, -4) << c.what;
    }
}

TEST_F(FileHeaderReader, EveryTruncationOfTheHeadFailsWithReadFailure) {
    for (const Fixture& f : All()) {
        if (f.name == "iform_507") continue;
        // The cut stays below the head size, so at least one byte is missing. Cuts 0 to 3 fail in
        // the magic, 4 to 27 in the rest of the header, and later ones in the info block or the
        // table.
        for (int32_t cut = 0; cut < f.headSize; ++cut) {
            HeadRead head;
            ReadHead(Bytes(f.bytes.begin(), f.bytes.begin() + cut), 0, head);
            EXPECT_EQ(head.code, -4) << f.name << " cut at " << cut;
        }
    }
}

// Every value of every head byte: bytes the format leaves to the writer
// (reserved fields, caller values, the revision, the header text after its
// NUL) are accepted without effect; the rest is accepted or refused with the
// read failure or the version verdict, never anything else.
TEST_F(FileHeaderReader, SingleByteCorruptionsAreAcceptedOrRefusedCleanly) {
    for (const char* name : {"plain_507", "old_15101"}) {
        const Fixture& f = Get(All(), name);
        HeadRead clean;
        ReadHead(f.bytes, 0, clean);
        ASSERT_EQ(clean.code, 7);
        const size_t info = 28;
        // 28 + 41 = 69, the first byte of the first table entry.
        const size_t table = info + 41;
        std::vector<bool> free(static_cast<size_t>(f.headSize), false);
        for (size_t i = 12; i < 16; ++i) free[i] = true;                // after the NUL of " Stream"
        free[22] = free[23] = true;                                     // revision
        for (size_t i = info + 4; i < info + 8; ++i) free[i] = true;    // reserved int32
        for (size_t i = info + 20; i < info + 37; ++i) free[i] = true;  // reserved bytes and caller values
        for (size_t e = 0; e < f.sections.size(); ++e) {
            // One past the last byte of entry e; the reserved values are found by counting back 8
            // bytes from here, whatever the entry size.
            const size_t end = table + (e + 1) * static_cast<size_t>(f.entrySize);
            for (size_t i = end - 8; i < end; ++i) free[i] = true;  // the two reserved int32 of an entry
        }
        for (size_t at = 0; at < free.size(); ++at) {
            for (int v = 0; v < 256; ++v) {
                if (v == f.bytes[at]) continue;
                Bytes bytes = f.bytes;
                bytes[at] = static_cast<uint8_t>(v);
                HeadRead head;
                ReadHead(bytes, 0, head);
                if (free[at]) {
                    ASSERT_EQ(head.code, 7) << name << " byte " << at << " = " << v;
                    for (int32_t s = 0; s < clean.reader.GetSectionCount(); ++s)
                        ASSERT_EQ(head.reader.GetSectionStoredSize(s), clean.reader.GetSectionStoredSize(s));
                } else if (at < 11) {
                    // Letters of the header text may change case and nothing else.
                    const char was = static_cast<char>(f.bytes[at]);
                    // Flipping bit 0x20 switches the case of an ASCII letter, as from S (0x53) to
                    // s (0x73). The letter test is needed for the space in the text, where the
                    // value 0 would otherwise pass as its other case.
                    const bool otherCase = std::isalpha(static_cast<unsigned char>(was)) &&
                                           (v ^ 0x20) == static_cast<unsigned char>(was);
                    ASSERT_EQ(head.code, otherCase ? 7 : -4) << name << " byte " << at << " = " << v;
                } else {
                    // Here the result depends on the value, as with a version part that may or may
                    // not stay in range, so only the set of codes is fixed. Byte 11, the NUL that
                    // ends the header text, belongs to this group too.
                    ASSERT_TRUE(head.code == 7 || head.code == -4 || head.code == -1)
                        << name << " byte " << at << " = " << v << " gave " << head.code;
                }
            }
        }
    }
}

}  // namespace file_header_reader_zwstest
