// The section reader on hand-assembled streams: inflation and the section's
// stream, progressive sections under each download mode with their
// look-ups, and the Substitution name check with its messages.
#include "scene/stream/ReaderZWS.h"

#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"
#include "tests/scene/stream/ReaderTestSupport.h"
#include "tests/scene/stream/StreamFixtureWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace reader_zwstest {

using zfixture::Address;
using zfixture::Bytes;
using zfixture::ZRecordBytes;
using zfixture::ZStreamFixture;

// The product framework (which journals the timer's pauses and
// resumptions on their way) with one current world whose data maps a test
// fills; the world and its maps are the test's, taken out again before the
// framework unloads its worlds.
class ZReaderFramework : public ZStreamFramework {
public:
    // The universe is inherited, so it is built before this class's own members and outlives them.
    // It holds a plain pointer to the world below, which is why the destructor body must take the
    // world out before the members go.
    ZReaderFramework() { universe.AddWorld(&world); }
    ~ZReaderFramework() override { universe.RemoveWorld(&world); }

    // A map's position in the world is the order of the AddMap calls, and the tests address maps
    // by that position: the first call gives index 0, the second index 1. The name is set after
    // default construction, so T needs no constructor taking a name. The pointer returned stays
    // owned by the framework.
    template <typename T = ZTestDataMap>
    T* AddMap(const char* name = "") {
        auto map = std::make_unique<T>();
        map->SetName(name);
        T* raw = map.get();
        world.AddDataMap(raw);
        maps.push_back(std::move(map));
        return raw;
    }

    CZWorld world;
    // Held by the entity base class so that one list can own test maps, their subclasses and mesh
    // surfaces alike.
    std::vector<std::unique_ptr<CZEntity>> maps;
};

// One progressive item: address, (length,) record bytes.
struct Item {
    int32_t address;
    ZRecordBytes record;
    // A marker of -2 rather than -1 or 0 leaves other wrong lengths free for a test to write, such
    // as the -12 and the 400 in ProgressiveItemFailures.
    int32_t lengthOverride = -2;  // -2: the true length
};

// The layout is an int32 count, then for each item the address, the length where the version has
// one, and the record. A single item holding ZTestMapPart({1.0f}) takes 4 + 4 + 4 + 12 = 24 bytes,
// the 12 being two tags of 2 bytes, the count and one float.
Bytes ProgressiveBody(const std::vector<Item>& items, bool withLengths) {
    ZRecordBytes b;
    b.I32(static_cast<int32_t>(items.size()));
    for (const Item& item : items) {
        b.I32(item.address);
        // The length covers the record with both its tags but not the length field itself, so a
        // reader that skips this many bytes lands on the next item's address.
        if (withLengths)
            b.I32(item.lengthOverride != -2 ? item.lengthOverride : static_cast<int32_t>(item.record.Size()));
        b.Append(item.record);
    }
    return b.b;
}

// A stream of the given version with one progressive section of part 2.
ZStreamFixture ProgressiveStream(const std::vector<Item>& items, uint16_t build = 7, uint16_t major = 5,
                                 uint16_t minor = 0) {
    ZStreamFixture f;
    f.version[0] = major;
    f.version[1] = minor;
    f.version[2] = build;
    // Lengths begin with version 1.5.116. The default 5.0.7 has them through its major number,
    // 1.5.116 through its build, while 1.5.115 and 1.5.101 do not. Body and version must agree, or
    // the reader would take a length for the start of a record.
    const bool withLengths = major > 1 || minor > 5 || (minor == 5 && build > 115);
    f.sections.push_back({ProgressiveBody(items, withLengths), 2, true});
    return f;
}

// ---------------------------------------------------------------------------
// Section bytes

TEST(ReaderZWS, CompressedAndRawSectionsReadTheSameItemsWithTheHeadersVersionPhaseAndVariant) {
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw (flags byte 0)");
        ZReaderFramework fw;
        ZTestDataMap* a = fw.AddMap();
        ZTestDataMap* b = fw.AddMap();
        // The item for index 1 comes first, so the values below come out right only if each record
        // goes to the map its address names and not to the next map in order.
        ZStreamFixture f = ProgressiveStream(
            {{Address(0, 3, 1), ZTestMapPart({1.5f, 2.5f})}, {Address(0, 3, 0), ZTestMapPart({-4.0f})}});
        f.sections[0].compressed = compressed;
        CZReaderZWS reader;
        const auto r = zfixture::ZPlayDownload(f.Build(), reader, &fw);
        // In these tests 7 is the code of success; the failures they provoke give -1 or -4.
        ASSERT_EQ(r.code, 7) << "failed at step " << r.failedStep;
        EXPECT_EQ(b->values, (std::vector<float>{1.5f, 2.5f}));
        EXPECT_EQ(a->values, (std::vector<float>{-4.0f}));
        // One entry shows that the part was read once, with the section's part number handed to
        // the map.
        EXPECT_EQ(b->partsRead, (std::vector<int32_t>{2}));
        EXPECT_EQ(b->phase, 2);
        EXPECT_EQ(b->build, 7);
        EXPECT_EQ(b->variant, 0);
    }
    {
        // A 1.5.101 stream: 17-byte table entries without the flags byte,
        // every section inflated, items without lengths.
        ZReaderFramework fw;
        ZTestDataMap* a = fw.AddMap();
        // Build 101 with minor 5 is below the 115 limit in ProgressiveStream, so the body is
        // written without lengths and must be read that way too.
        ZStreamFixture f = ProgressiveStream({{Address(0, 3, 0), ZTestMapPart({8.0f})}}, 101, 1, 5);
        f.sections[0].compressed = false;  // ignored: there is no flags byte to say so
        const Bytes bytes = f.Build();
        // This is one byte less than the 28 + 41 + 18 of the newer form, the difference being the
        // flags byte of the single table entry. The check makes sure the fixture really wrote the
        // old layout before the reader is judged on it.
        ASSERT_EQ(bytes.size(), 28 + 41 + 17 + f.Stored(0).size());
        CZReaderZWS reader;
        ASSERT_EQ(zfixture::ZPlayDownload(bytes, reader, &fw).code, 7);
        EXPECT_EQ(a->values, (std::vector<float>{8.0f}));
        EXPECT_EQ(a->build, 101);
    }
    // The header variant byte the caller passes reaches the section's stream.
    ZReaderFramework fw;
    ZTestDataMap* a = fw.AddMap();
    ZStreamFixture f = ProgressiveStream({{Address(0, 3, 0), ZTestMapPart({1.0f})}});
    f.iForm = true;
    const Bytes bytes = f.Build();
    CZReaderZWS reader;
    CZIMemoryStream head(bytes.data(), bytes.size());
    // The variant is given twice: here to the stream the head is read from, and below as an
    // argument of ReadSection, since the section is read from a stream of its own. The map starts
    // with variant 0xFF, so finding 1 there means the section's stream delivered it.
    head.SetHeaderVariant(1);
    ASSERT_EQ(reader.ReadMagic(head), 7);
    ASSERT_EQ(reader.ReadHeader(head), 7);
    ASSERT_EQ(reader.ReadInfoBlock(head), 7);
    ASSERT_EQ(reader.ReadSectionTable(head), 7);
    // With a single section, everything after the head is that section's stored data.
    std::vector<uint8_t> stored(bytes.begin() + static_cast<std::ptrdiff_t>(f.HeadSize()), bytes.end());
    ASSERT_EQ(reader.ReadSection(0, stored, &fw, 1, nullptr), 7);
    EXPECT_EQ(a->variant, 1);
}

TEST(ReaderZWS, ReadSectionTakesTheStoredBytesOnEveryPath) {
    ZReaderFramework fw;
    fw.AddMap();
    struct Case {
        const char* what;
        std::function<void(ZStreamFixture&)> change;
        int32_t section;
        int32_t code;
    };
    // Each change is applied to the fixture before it is built. The failures come at different
    // depths: an index beyond the one table entry, a size that does not fit the inflated data, and
    // a record whose tag is 1 where the map expects 940. The first two give -1, the last -4.
    const Case cases[] = {
        {"success", [](ZStreamFixture&) {}, 0, 7},
        {"no such section", [](ZStreamFixture&) {}, 1, -1},
        {"size mismatch", [](ZStreamFixture& f) { f.sections[0].uncompressedSizeOverride = 3; }, 0, -1},
        {"record failure",
         [](ZStreamFixture& f) {
             f.sections[0].body = ProgressiveBody({{Address(0, 3, 0), ZRecordBytes().U16(1)}}, true);
         },
         0, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZStreamFixture f = ProgressiveStream({{Address(0, 3, 0), ZTestMapPart({1.0f})}});
        c.change(f);
        const Bytes bytes = f.Build();
        CZReaderZWS reader;
        // The head stream ends where the section begins, so the four head steps have to manage
        // without any section bytes.
        CZIMemoryStream head(bytes.data(), f.HeadSize());
        ASSERT_EQ(reader.ReadMagic(head), 7);
        ASSERT_EQ(reader.ReadHeader(head), 7);
        ASSERT_EQ(reader.ReadInfoBlock(head), 7);
        ASSERT_EQ(reader.ReadSectionTable(head), 7);
        std::vector<uint8_t> stored(bytes.begin() + static_cast<std::ptrdiff_t>(f.HeadSize()), bytes.end());
        // Without this check a fixture that stored nothing would pass the emptiness test below for
        // the wrong reason.
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(reader.ReadSection(c.section, stored, &fw, 0, nullptr), c.code);
        EXPECT_TRUE(stored.empty());
        // Calling clear() on a vector leaves its capacity as it was, so a capacity of 0 asks for
        // more: the buffer itself must have left the caller's vector.
        EXPECT_EQ(stored.capacity(), 0u) << "the caller keeps no bytes";
    }
}

TEST(ReaderZWS, SectionsThatCannotBeInflatedFailWithMinusOne) {
    ZReaderFramework fw;
    fw.AddMap();
    const Bytes body = ProgressiveBody({{Address(0, 3, 0), ZTestMapPart({1.0f, 2.0f, 3.0f})}}, true);
    // The body is 32 bytes: 4 for the count, 4 for the address, 4 for the length and 20 for a
    // record of three floats. The first two cases therefore announce 33 and 31.
    const int32_t n = static_cast<int32_t>(body.size());
    // Offset 87, where the stored bytes start. The last 18 bytes before it are the only table
    // entry, which begins at 69.
    const size_t head = 28 + 41 + 18;
    struct Case {
        const char* what;
        int32_t announced;  // -1: the true size
        std::function<void(Bytes&)> corrupt;
    };
    // Deflate expands its input by roughly a thousand times at most, so the few dozen stored bytes
    // can reach neither of the two huge sizes. The last two cases announce the true size and
    // damage the stored bytes instead.
    const Case cases[] = {
        {"inflates to fewer bytes than announced", n + 1, {}},
        {"inflates to more bytes than announced", n - 1, {}},
        {"announces more than zlib can expand its bytes to", 100 * 1000 * 1000, {}},
        {"announces the largest size there is", 0x7FFFFFFF, {}},
        {"corrupt deflate data", -1,
         [&](Bytes& bytes) {
             // Starting two bytes in leaves the zlib header whole, so the failure comes from the
             // data behind it and not from the header check.
             for (size_t i = head + 2; i < bytes.size(); ++i) bytes[i] ^= 0x5A;
         }},
        {"broken checksum", -1, [](Bytes& bytes) { bytes.back() ^= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZStreamFixture f;
        f.sections.push_back({body, 2, true, c.announced});
        Bytes bytes = f.Build();
        // Damage is done to the finished bytes, after compression. For the checksum case the last
        // byte belongs to the zlib trailer, so the data inflates to its full length and only the
        // final comparison can reject it.
        if (c.corrupt) c.corrupt(bytes);
        CZReaderZWS reader;
        const auto r = zfixture::ZPlayDownload(bytes, reader, &fw);
        EXPECT_EQ(r.code, -1);
        // Magic, header, info block and section table are steps 0 to 3, so a failure at 4 shows
        // that the head was accepted and the section itself was refused.
        EXPECT_EQ(r.failedStep, 4);
    }
    // A negative announced size fails both forms.
    for (const bool compressed : {true, false}) {
        ZStreamFixture f;
        f.sections.push_back({body, 2, compressed});
        Bytes bytes = f.Build();
        // Bytes 69 to 72 open the table entry and hold the announced size; with every bit set they
        // read as -1.
        bytes[head - 18] = 0xFF, bytes[head - 17] = 0xFF, bytes[head - 16] = 0xFF, bytes[head - 15] = 0xFF;
        CZReaderZWS reader;
        EXPECT_EQ(zfixture::ZPlayDownload(bytes, reader, &fw).code, -1);
    }
}

TEST(ReaderZWS, ARawSectionIsReadFromItsStoredBytesOnly) {
    ZReaderFramework fw;
    ZTestDataMap* map = fw.AddMap();
    const Bytes body = ProgressiveBody({{Address(0, 3, 0), ZTestMapPart({1.0f, 2.0f})}}, true);
    {
        // Announcing more than is stored: the section reads what is there.
        ZStreamFixture f;
        // The body is 28 bytes and the section announces 4124. For a raw section the larger number
        // is no error, because the stored bytes set the end.
        f.sections.push_back({body, 2, false, static_cast<int32_t>(body.size()) + 4096});
        CZReaderZWS reader;
        EXPECT_EQ(zfixture::ZPlayDownload(f.Build(), reader, &fw).code, 7);
        EXPECT_EQ(map->values, (std::vector<float>{1.0f, 2.0f}));
    }
    {
        // ... and a record cut short by the stored size fails instead of
        // reading on past the stored bytes.
        Bytes cut(body.begin(), body.end() - 5);
        ZStreamFixture f;
        f.sections.push_back({cut, 2, false, static_cast<int32_t>(body.size())});
        CZReaderZWS reader;
        EXPECT_EQ(zfixture::ZPlayDownload(f.Build(), reader, &fw).code, -4);
    }
    {
        // Announcing fewer bytes than stored: the stream ends there.
        ZStreamFixture f;
        // All 28 bytes are stored but only 25 may be used, which cuts off the end tag and the last
        // byte of the second float. The end of the section is thus the smaller of the announced
        // and stored sizes.
        f.sections.push_back({body, 2, false, static_cast<int32_t>(body.size()) - 3});
        CZReaderZWS reader;
        EXPECT_EQ(zfixture::ZPlayDownload(f.Build(), reader, &fw).code, -4);
    }
}

// ---------------------------------------------------------------------------
// Progressive sections and look-ups

TEST(ReaderZWS, ReplaceLooksTheAddressIndexUpInTheCurrentWorld) {
    ZReaderFramework fw;
    ZTestDataMap* maps[3] = {fw.AddMap(), fw.AddMap(), fw.AddMap()};
    // No mode is set, so the reader runs in its default, where an item's index is used directly as
    // the position in the world's list.
    CZReaderZWS reader;
    // World bits are not looked at; a category other than 3 and an index
    // beyond the list find nothing and are skipped by their length.
    const ZStreamFixture f = ProgressiveStream({
        {Address(0xABC, 3, 2), ZTestMapPart({2.0f})},
        {Address(0, 1, 0), ZTestMapPart({9.0f})},
        {Address(0, 3, 3), ZTestMapPart({9.0f})},
        {Address(0, 3, 0), ZTestMapPart({0.5f})},
    });
    ASSERT_EQ(zfixture::ZPlayDownload(f.Build(), reader, &fw).code, 7);
    // Address(0xABC, 3, 2) reaches map 2 despite its world bits. The last item arrives only if
    // both skips before it moved on by exactly the length of their records.
    EXPECT_EQ(maps[2]->values, (std::vector<float>{2.0f}));
    EXPECT_EQ(maps[0]->values, (std::vector<float>{0.5f}));
    EXPECT_TRUE(maps[1]->values.empty());
}

TEST(ReaderZWS, MergedModesAddTheOffsetToTheIndexMapEntry) {
    for (const int32_t mode :
         {CZReaderZWS::kModeMerge, CZReaderZWS::kModeMergeAndConnect, CZReaderZWS::kModeAttach}) {
        SCOPED_TRACE(mode);
        ZReaderFramework fw;
        std::vector<ZTestDataMap*> maps;
        // Five old maps and the three of the stream that were kept, at positions 5 to 7.
        for (int i = 0; i < 8; ++i) maps.push_back(fw.AddMap());
        ZReaderProbe reader;
        reader.SetDownloadMode(mode);
        // The world held 5 data maps before the stream; the stream declared
        // four, of which the second was deleted.
        reader.SetIndexState(5, {0, -1, 1, 2});
        const ZStreamFixture f = ProgressiveStream({
            {Address(0, 3, 3), ZTestMapPart({3.0f})},
            {Address(0, 3, 1), ZTestMapPart({9.0f})},  // deleted: skipped
            {Address(0, 3, 4), ZTestMapPart({9.0f})},  // beyond the index map
            {Address(0, 3, 0), ZTestMapPart({1.0f})},
        });
        ASSERT_EQ(zfixture::ZPlayDownload(f.Build(), reader, &fw).code, 7);
        EXPECT_EQ(maps[7]->values, (std::vector<float>{3.0f})) << "stream index 3 -> entry 2 -> data map 7";
        EXPECT_EQ(maps[5]->values, (std::vector<float>{1.0f}));
        // Map 6 belongs to stream index 2, which no item addresses, so it must stay empty.
        EXPECT_TRUE(maps[6]->values.empty());
    }
    // The edge case of a stream index landing beyond the world's list.
    ZReaderFramework fw;
    // Positions 0 to 5 exist. Stream index 1 maps to entry 1 and so to 5 + 1 = 6, one past the
    // end; the item is skipped and the section still succeeds.
    for (int i = 0; i < 6; ++i) fw.AddMap();
    ZReaderProbe reader;
    reader.SetDownloadMode(CZReaderZWS::kModeMerge);
    reader.SetIndexState(5, {0, 1});
    ASSERT_EQ(zfixture::ZPlayDownload(ProgressiveStream({{Address(0, 3, 1), ZTestMapPart({1.0f})}}).Build(),
                                      reader, &fw)
                  .code,
              7);
}

TEST(ReaderZWS, SubstitutionGoesThroughTheSubstitutionMap) {
    ZReaderFramework fw;
    std::vector<ZTestDataMap*> maps;
    for (int i = 0; i < 5; ++i) maps.push_back(fw.AddMap());
    ZReaderProbe reader;
    reader.SetDownloadMode(CZReaderZWS::kModeSubstitution);
    // Stream data map 0 was deleted; 1 and 2 became added maps 0 and 1, the
    // first taken over by old data map 1, the second standing for itself (4).
    reader.SetIndexState(3, {-1, 0, 1, 2}, {1, 4});
    const ZStreamFixture f = ProgressiveStream({
        {Address(0, 3, 1), ZTestMapPart({1.0f})},
        {Address(0, 3, 2), ZTestMapPart({4.0f})},
        {Address(0, 3, 0), ZTestMapPart({9.0f})},  // deleted
        {Address(0, 3, 3), ZTestMapPart({9.0f})},  // no substitution entry
    });
    ASSERT_EQ(zfixture::ZPlayDownload(f.Build(), reader, &fw).code, 7);
    EXPECT_EQ(maps[1]->values, (std::vector<float>{1.0f}));
    EXPECT_EQ(maps[4]->values, (std::vector<float>{4.0f}));
    // Map 3 would be hit if the offset were added to the index map entry of stream index 1, as the
    // merge modes do.
    for (int i : {0, 2, 3}) EXPECT_TRUE(maps[static_cast<size_t>(i)]->values.empty()) << i;
}

TEST(ReaderZWS, ItemsThatFindNoDataMapAreSkippedByTheirLengthOrFailOldStreams) {
    // A data map that was not kept, a mode of no look-up, and a data map
    // that lacks the section's part: each item is skipped in a 1.5.116
    // stream, and the next item is still read from its own start.
    struct Case {
        const char* what;
        int32_t mode;
        std::vector<int32_t> indexMap;
        bool withoutPart;
    };
    const Case cases[] = {
        {"not kept", CZReaderZWS::kModeMerge, {-1, 1}, false},
        {"mode outside 0..4", 7, {0, 1}, false},
        {"no part 2", CZReaderZWS::kModeReplace, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These builds lie on either side of the length field. In 116 an item without a target can
        // be stepped over; in 115 nothing tells where the next item starts, so the section has to
        // fail.
        for (const uint16_t build : {116, 115}) {
            SCOPED_TRACE(build);
            ZReaderFramework fw;
            ZTestDataMap* first = fw.AddMap();
            ZTestDataMap* second = fw.AddMap();
            // The constructor sets the part 2 flag as well; setting the main record flag alone
            // takes it away, so the map is found but does not accept the section's part.
            if (c.withoutPart) first->SetDataFlags(CZEntity::kHasMainRecord);
            ZReaderProbe reader;
            reader.SetDownloadMode(c.mode);
            // With offset 0 the merge case sends stream index 1 to map 1, while the -1 leaves
            // index 0 without a target. Replace mode does not need the index map, so its case
            // passes an empty one.
            reader.SetIndexState(0, c.indexMap);
            const ZStreamFixture f = ProgressiveStream(
                {{Address(0, 3, 0), ZTestMapPart({9.0f, 9.0f})}, {Address(0, 3, 1), ZTestMapPart({2.0f})}},
                build, 1, 5);
            const int32_t code = zfixture::ZPlayDownload(f.Build(), reader, &fw).code;
            if (build == 116) {
                EXPECT_EQ(code, 7);
                EXPECT_TRUE(first->values.empty());
                // In mode 7 neither item finds a map, so the second one stays empty too and there
                // is nothing to compare.
                if (c.mode != 7) {
                    EXPECT_EQ(second->values, (std::vector<float>{2.0f}));
                }
            } else {
                EXPECT_EQ(code, -1);
            }
        }
    }
}

TEST(ReaderZWS, ProgressiveItemFailures) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        int32_t code;
    };
    // Index 1 is the entity that is no data map, and index 9 finds nothing, which brings the
    // length into use. In the record cut short, a count of 3 asks for 12 bytes where 4 are left.
    // In the last case the second item would give -1 if it were reached, so -4 shows that the
    // first error is the one returned.
    const Case cases[] = {
        {"the address names an entity that is not a data map",
         {{Address(0, 3, 1), ZTestMapPart({1.0f})}},
         -1},
        {"a skipped item's length runs past the section",
         {{Address(0, 3, 9), ZTestMapPart({1.0f}), 400}},
         -4},
        {"a negative length", {{Address(0, 3, 9), ZTestMapPart({1.0f}), -12}}, -4},
        {"a record with the wrong tag", {{Address(0, 3, 0), ZRecordBytes().U16(77).I32(0).U16(941)}}, -4},
        {"a record cut short", {{Address(0, 3, 0), ZRecordBytes().U16(940).I32(3).F32(1.0f)}}, -4},
        {"the first failure ends the section",
         {{Address(0, 3, 0), ZRecordBytes().U16(77)}, {Address(0, 3, 1), ZTestMapPart({1.0f})}},
         -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZReaderFramework fw;
        ZTestDataMap* map = fw.AddMap();
        CZTestEntity notAMap;
        fw.world.AddDataMap(&notAMap);
        CZReaderZWS reader;
        // An EXPECT lets the loop body go on after a mismatch, so the entity is still removed from
        // the world below; an ASSERT would leave the function first.
        EXPECT_EQ(zfixture::ZPlayDownload(ProgressiveStream(c.items).Build(), reader, &fw).code, c.code);
        (void)map;
        // The entity was declared after the framework and is destroyed before it, so the world
        // must let go of its pointer here.
        fw.world.RemoveDataMap(&notAMap);
    }
    // A count larger than the items present fails at the first missing item.
    ZReaderFramework fw;
    fw.AddMap();
    ZStreamFixture f = ProgressiveStream({{Address(0, 3, 0), ZTestMapPart({1.0f})}});
    // This overwrites the first byte of the item count, which was 1. The reader takes the one item
    // present and then fails on the address of the next.
    f.sections[0].body[0] = 50;
    CZReaderZWS reader;
    EXPECT_EQ(zfixture::ZPlayDownload(f.Build(), reader, &fw).code, -4);
}

TEST(ReaderZWS, ProgressiveDataOfAGeometryFlagsEveryAttachedProcessor) {
    ZReaderFramework fw;
    ZTestGeometryMap* geometry = fw.AddMap<ZTestGeometryMap>();
    ZTestDataMap* plain = fw.AddMap();
    CZTestProcessor writer, reader1, other;
    geometry->AddOutputProcessor(&writer);
    geometry->AddInputProcessor(&reader1);
    plain->AddOutputProcessor(&other);
    // Clearing the flags after attaching means that a processor found dirty later was flagged by
    // the download.
    for (CZTestProcessor* p : {&writer, &reader1, &other}) p->SetDirty(false);
    CZReaderZWS reader;
    const ZStreamFixture f = ProgressiveStream(
        {{Address(0, 3, 0), ZTestMapPart({1.0f})}, {Address(0, 3, 1), ZTestMapPart({2.0f})}});
    ASSERT_EQ(zfixture::ZPlayDownload(f.Build(), reader, &fw).code, 7);
    EXPECT_TRUE(writer.IsDirty());
    EXPECT_TRUE(reader1.IsDirty());
    EXPECT_FALSE(other.IsDirty()) << "only geometry flags its processors";
    // The processors are destroyed before the framework that owns the maps, so they are detached
    // while both sides still exist.
    geometry->RemoveOutputProcessor(&writer);
    geometry->RemoveInputProcessor(&reader1);
    plain->RemoveOutputProcessor(&other);
}

// ---------------------------------------------------------------------------
// Substitution names

TEST(ReaderZWS, SubstitutionNamesTwoMismatchesAndOneMatch) {
    ZReaderFramework fw;
    ZMessageRecorder messages(&fw.timer);
    // Old data maps (below the offset), then the incoming ones.
    ZTestDataMap* oldChair = fw.AddMap("Chair");
    ZTestDataMap* oldTable = fw.AddMap("Table");
    ZTestDataMap* oldLamp = fw.AddMap("Lamp");
    // This class derives from the old map's class but has its own class id, and that is enough to
    // count as a different type.
    ZOtherTestDataMap* newChair = fw.AddMap<ZOtherTestDataMap>("Chair");
    ZTestDataMap* newLamp = fw.AddMap("Lamp");
    ZOtherTestDataMap* newTable = fw.AddMap<ZOtherTestDataMap>("Table");
    ZTestDataMap* newSofa = fw.AddMap("Sofa");
    newLamp->values = {7.0f};
    ZReaderProbe reader;
    // The offset of 3 splits the world's list into old maps 0 to 2 and incoming maps 3 to 6. The
    // check fills the substitution map itself.
    reader.SetIndexState(3, {});
    EXPECT_TRUE(reader.CheckSubstitutedNames(&fw, &fw.world));

    // There is one entry for each incoming map. Lamp is taken over by old map 2; Chair and Table
    // clash in type and Sofa has no namesake, so these three stand for themselves at 3, 5 and 6.
    EXPECT_EQ(reader.GetSubstitutionMap(), (std::vector<int32_t>{3, 2, 5, 6}));
    EXPECT_EQ(oldLamp->updatedFrom, newLamp);
    EXPECT_EQ(oldLamp->values, (std::vector<float>{7.0f}));
    EXPECT_EQ(oldChair->updatedFrom, nullptr);
    EXPECT_EQ(oldTable->updatedFrom, nullptr);
    (void)newChair, (void)newTable, (void)newSofa;

    // However many clashes there are, the first is named and the others are counted together: two
    // clashes give Chair in one box and "1 other" in the next.
    ASSERT_EQ(messages.boxes.size(), 2u);
    EXPECT_EQ(messages.boxes[0].title, "Varnel 3D Viewer - Download Reaction [Substitution Mode]");
    EXPECT_EQ(
        messages.boxes[0].text,
        "Chair in the downloaded stream has the same name as a different type of element in the current "
        "world.\n\nPlease verify names or change the reaction mode, then try again.");
    EXPECT_EQ(
        messages.boxes[1].text,
        "1 other element(s) in the downloaded stream have the same name as different types of elements in "
        "the current world.\n\nPlease verify names or change the reaction mode, then try again.");
    EXPECT_EQ(messages.boxes[1].title, messages.boxes[0].title);
    // The mask keeps the icon bits, so the button choice and other flags are not tested here.
    EXPECT_EQ(messages.boxes[0].flags & 0xF0u, zmb::kIconInformation);
    // The update timer is paused while each box shows, and resumed after.
    EXPECT_EQ(messages.boxes[0].timerAtBox, "P");
    // The timer runs again between the boxes; a single pause around both would read "P" here as
    // well.
    EXPECT_EQ(messages.boxes[1].timerAtBox, "PRP");
    EXPECT_EQ(fw.timer, "PRPR");
}

TEST(ReaderZWS, SubstitutionWithoutAnyMatchingNameSaysSoOnly) {
    const std::string noMatch =
        "Element names in the downloaded stream\ndo not match any names in the current world.\nPlease verify "
        "names or change the reaction mode, then try again.";
    {
        // The stream brought no data map at all.
        ZReaderFramework fw;
        ZMessageRecorder messages(&fw.timer);
        fw.AddMap("Chair");
        ZReaderProbe reader;
        // The offset equals the number of maps, so the incoming range is empty. That counts as no
        // match and still brings up the message.
        reader.SetIndexState(1, {});
        EXPECT_FALSE(reader.CheckSubstitutedNames(&fw, &fw.world));
        EXPECT_TRUE(reader.GetSubstitutionMap().empty());
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].text, noMatch);
        EXPECT_EQ(messages.boxes[0].title, CZReaderZWS::kSubstitutionTitle);
        EXPECT_EQ(fw.timer, "PR");
    }
    // Names that differ, unnamed data maps and one not exposed by name.
    class ZHiddenMap : public ZTestDataMap {
    public:
        // The class keeps the class id of ZTestDataMap, so with the same name and type this answer
        // alone stops it from matching the old Chair.
        bool IsExposedByName() const override { return false; }
    };
    ZReaderFramework fw;
    ZMessageRecorder messages(&fw.timer);
    ZTestDataMap* oldChair = fw.AddMap("Chair");
    fw.AddMap("");
    fw.AddMap("Sofa");
    fw.AddMap("");
    fw.AddMap<ZHiddenMap>("Chair");
    fw.AddMap("chair");
    ZReaderProbe reader;
    // Maps 0 and 1 are old. Of the incoming ones Sofa has no namesake, the empty name does not
    // match the old empty name, the hidden map is passed over, and "chair" differs in case. Each
    // stands for itself and none counts as a clash, so one box appears.
    reader.SetIndexState(2, {});
    EXPECT_FALSE(reader.CheckSubstitutedNames(&fw, &fw.world));
    EXPECT_EQ(reader.GetSubstitutionMap(), (std::vector<int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(oldChair->updatedFrom, nullptr);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].text, noMatch);
}

TEST(ReaderZWS, SubstitutionTakesTheLastMatchingNamesakeAndShowsNothingWithoutFrameworks) {
    ZReaderFramework fw;
    ZMessageRecorder messages(&fw.timer);
    messages.hasFrameworks = false;
    ZTestDataMap* first = fw.AddMap("Rug");
    ZTestDataMap* second = fw.AddMap("Rug");
    ZOtherTestDataMap* third = fw.AddMap<ZOtherTestDataMap>("Rug");
    ZTestDataMap* incoming = fw.AddMap("Rug");
    ZTestDataMap* notInPlace = fw.AddMap("Rug");
    // The flag is asked of the incoming map: same name and type are not enough when it refuses to
    // replace in place.
    notInPlace->inPlace = false;
    ZReaderProbe reader;
    reader.SetIndexState(3, {});
    EXPECT_TRUE(reader.CheckSubstitutedNames(&fw, &fw.world));
    // The incoming map updates old maps 0 and 1, and the later match stays in the entry, hence 1.
    // The map that refuses keeps its own position, 4.
    EXPECT_EQ(reader.GetSubstitutionMap(), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(first->updatedFrom, incoming) << "every namesake takes the content";
    EXPECT_EQ(second->updatedFrom, incoming);
    EXPECT_EQ(third->updatedFrom, nullptr);
    // The incoming map clashes with the third Rug, and the refusing one with all three old ones,
    // which makes 1 + 3 = 4. With no box to show, the timer is not paused either.
    EXPECT_TRUE(messages.boxes.empty()) << "four mismatches, but no framework to show them";
    EXPECT_EQ(fw.timer, "");
}

TEST(ReaderZWS, SubstitutedMeshesAreRegeneratedAndTheirGeneratorStops) {
    ZReaderFramework fw;
    ZMessageRecorder messages(&fw.timer);
    auto* oldExtrusion = fw.AddMap<ZTestExtrusionMesh>();
    oldExtrusion->SetName("Rail");
    auto* oldMesh = fw.AddMap<CZMeshSurface>();
    oldMesh->SetName("Box");
    // The cube has no vertices until RegeneratePrimitive runs. Its class id also differs from the
    // extrusion's, yet this is no clash: between mesh surfaces the check accepts a change of class
    // that it refuses for other maps.
    auto* newCube = fw.AddMap<ZTestCubeMesh>();
    newCube->SetName("Rail");
    auto* newMesh = fw.AddMap<CZMeshSurface>();
    newMesh->SetName("Box");
    {
        // The lock covers just the insertion; the inner block releases it before the check works
        // on the mesh.
        CZGeometryLock lock(*newMesh, 0x7701F);
        newMesh->InsertVertices(3, 0);
    }
    CZTestProcessorOf<114> generator;
    CZTestProcessorOf<113> copier;
    // Both processors write to the old extrusion and differ in their type number, so the test can
    // tell whether the check picks one kind or stops whatever is attached.
    oldExtrusion->AddOutputProcessor(&copier);
    oldExtrusion->AddOutputProcessor(&generator);

    ZReaderProbe reader;
    reader.SetIndexState(2, {});
    EXPECT_TRUE(reader.CheckSubstitutedNames(&fw, &fw.world));
    EXPECT_EQ(reader.GetSubstitutionMap(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(newCube->GetRegenerationCount(), 1) << "regenerated from its parameters";
    // The order matters: had the content been taken over before regeneration, the old mesh would
    // have received an empty cube. The plain mesh is not procedural, so its three vertices are
    // copied as they are.
    EXPECT_EQ(oldExtrusion->GetVertexCount(), 8) << "then taken over";
    EXPECT_EQ(oldMesh->GetVertexCount(), 3);
    // Only the processor of type 114 is stopped, as it could otherwise overwrite the new content
    // with its own result; the one of type 113 stays enabled.
    ASSERT_EQ(fw.disabled.size(), 1u);
    EXPECT_EQ(fw.disabled[0], &generator);
    EXPECT_TRUE(messages.boxes.empty());
    oldExtrusion->RemoveOutputProcessor(&copier);
    oldExtrusion->RemoveOutputProcessor(&generator);
}

}  // namespace reader_zwstest
