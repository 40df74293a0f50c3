// The stream records of the eight keyed animation maps, from hand-built bytes
// (tools/fixtures/anim_map_records.py): one table drives reading each kind,
// the values read, byte-exact writing (Float handles recomputed), the counts
// refused before allocating, and every truncation leaving a map without keys.
#include "animation/keyed/KeyedAnimMaps.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace keyed_anim_map_records_test {

using Bytes = std::vector<uint8_t>;

// Reads the whole file in binary mode, since translated line ends would spoil a byte comparison. A
// missing file is reported here without stopping the test, and the result is then empty.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/anim_map_" + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

enum class Kind { Float, Bool, Long, Vct2, Vct3, Ori, Color, Geom };

std::unique_ptr<CZKeyedAnimMap> Make(Kind kind) {
    // Geom leaves the switch and is made by the last return, so the function returns a map on
    // every path.
    switch (kind) {
        case Kind::Float:
            return std::make_unique<CZKeyedAnimMap_Float>();
        case Kind::Bool:
            return std::make_unique<CZKeyedAnimMap_Bool>();
        case Kind::Long:
            return std::make_unique<CZKeyedAnimMap_Long>();
        case Kind::Vct2:
            return std::make_unique<CZKeyedAnimMap_Vct2>();
        case Kind::Vct3:
            return std::make_unique<CZKeyedAnimMap_Vct3>();
        case Kind::Ori:
            return std::make_unique<CZKeyedAnimMap_Ori>();
        case Kind::Color:
            return std::make_unique<CZKeyedAnimMap_Color>();
        case Kind::Geom:
            break;
    }
    return std::make_unique<CZKeyedAnimMap_Geom>();
}

// One record and what reading it must give. For rows with a negative result only the result and
// the key count are compared, so their mode of -1 and the zeros after it are placeholders.
struct Row {
    const char* name;
    Kind kind;
    int32_t result;
    int32_t keys;
    int32_t mode;
    float tension;
    float lastTime;
};

// clang-format off
const Row kRows[] = {
    // name                     kind         result keys mode tension last time
    {"float",                  Kind::Float,   7,   4,   2,   0.25f,   4.0f},
    {"float_one_key",          Kind::Float,   7,   1,   1,   1.0f,    2.5f},
    {"float_no_keys",          Kind::Float,   7,   0,   0,   0.5f,    0.0f},
    {"bool",                   Kind::Bool,    7,   4,   0,   0.25f,   3.5f},
    {"long",                   Kind::Long,    7,   4,   1,   0.25f,   3.0f},
    {"vct2",                   Kind::Vct2,    7,   2,   3,   0.5f,    0.5f},
    {"vct3",                   Kind::Vct3,    7,   3,   2,   0.25f,   2.0f},
    {"ori",                    Kind::Ori,     7,   4,   2,   1.0f,    3.0f},
    {"color",                  Kind::Color,   7,   3,   1,   0.25f,   2.0f},
    {"geom",                   Kind::Geom,    7,   3,   1,   0.25f,   2.0f},
    {"float_negative_count",   Kind::Float,  -4,   0,  -1,   0.0f,    0.0f},
    {"float_oversized_count",  Kind::Float,  -4,   0,  -1,   0.0f,    0.0f},
    {"geom_negative_count",    Kind::Geom,   -4,   0,  -1,   0.0f,    0.0f},
    {"geom_oversized_count",   Kind::Geom,   -4,   0,  -1,   0.0f,    0.0f},
};
// clang-format on

int32_t Read(CZKeyedAnimMap& map, const Bytes& in, size_t size, int64_t* left = nullptr) {
    // The stream sees only the first size bytes, so callers cut a record short by passing a
    // smaller size instead of copying it.
    CZIMemoryStream s(in.data(), size);
    // The version is set before ReadData, so it is in place when the record is parsed.
    s.SetVersion(5, 0, 7, 0);
    const int32_t r = map.ReadData(s);
    // Hands back the number of unread bytes to callers that ask; the pointer may be null.
    if (left) *left = s.BytesRemaining();
    return r;
}

// What the records hold beyond the framing, checked on the maps read.
void ExpectValues(const Row& row, CZKeyedAnimMap& map) {
    // The count of 4 singles out the full float record, as the records with one key or none have
    // no key 1 to look at.
    if (auto* m = dynamic_cast<CZKeyedAnimMap_Float*>(&map); m && row.keys == 4) {
        EXPECT_EQ(m->GetKeyValue(1), 2.0f);
        EXPECT_EQ(m->GetKeyValue(3), 0.0f) << "a key whose value lives in a table the map has not";
        auto& key = static_cast<CZAnimKey_Float&>(*m->GetKey(1));
        // Both handles lie 1 away from the value 2. At tension 0.25 that means the neighbours'
        // values differ by 4.
        EXPECT_EQ(key.inHandle, 1.0f);
        EXPECT_EQ(key.outHandle, 3.0f);
    }
    if (auto* m = dynamic_cast<CZKeyedAnimMap_Bool*>(&map)) {
        EXPECT_TRUE(m->GetKeyValue(0)) << "bit 0 of 0xff";
        EXPECT_FALSE(m->GetKeyValue(1));
        EXPECT_TRUE(m->GetKeyValue(3));
    }
    if (auto* m = dynamic_cast<CZKeyedAnimMap_Long*>(&map)) {
        EXPECT_EQ(m->GetKeyValue(2), -3);
        EXPECT_EQ(m->GetKeyValue(3), 0) << "a shared key's own field starts at 0";
    }
    if (auto* m = dynamic_cast<CZKeyedAnimMap_Ori*>(&map)) {
        EXPECT_NEAR(m->GetKeyValue(0).GetEuler().y, -0.2f, 1e-7f);
        EXPECT_NEAR(m->GetKeyValue(1).GetQuat().y, 0.70710677f, 1e-7f);
        EXPECT_TRUE(m->GetKeyValue(2).IsIdentity());
        // The key has no orientation of its own, so the pointer is null, while the map's getter
        // above answers the identity in its place.
        EXPECT_EQ(static_cast<CZAnimKey_Ori&>(*m->GetKey(2)).GetOrientation(), nullptr);
    }
    if (auto* m = dynamic_cast<CZKeyedAnimMap_Color*>(&map)) {
        const CZColor c = m->GetKeyValue(0);
        // The stored alpha of 0.2 is returned unchanged; an alpha of 1 appears only when colours
        // are blended.
        EXPECT_EQ(c.a, 0.2f) << "colours are stored as read";
    }
    if (auto* m = dynamic_cast<CZKeyedAnimMap_Geom*>(&map)) {
        EXPECT_EQ(static_cast<CZAnimKey_Geom&>(*m->GetKey(0)).GetPositionCount(), 3);
        EXPECT_EQ(static_cast<CZAnimKey_Geom&>(*m->GetKey(1)).GetPositionCount(), 0);
    }
}

TEST(KeyedAnimMapRecords, EachKindReadsItsKeysAndWritesItsRecordByteForByte) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CZKeyedAnimMap> map = Make(row.kind);
        const Bytes in = Fixture(row.name, ".read");
        // Starts at -1, so a count that was never set is not taken for a fully read record.
        int64_t left = -1;
        // Fatal on a mismatch, because the checks that follow read keys by index.
        ASSERT_EQ(Read(*map, in, in.size(), &left), row.result);
        // Compared before the refused rows are skipped, so a refused count must also leave the map
        // without keys.
        EXPECT_EQ(map->GetKeyCount(), row.keys);
        if (row.result < 0) continue;
        // The reader must consume the record exactly; leftover bytes would put whatever follows in
        // a larger stream out of step.
        EXPECT_EQ(left, 0);
        EXPECT_EQ(map->GetInterpolationMode(), row.mode);
        EXPECT_EQ(map->GetTension(), row.tension);
        EXPECT_EQ(map->GetEndTime(), row.lastTime);
        EXPECT_EQ(map->GetSharedValueTable(), nullptr);
        ExpectValues(row, *map);
        CZOMemoryStream out;
        ASSERT_EQ(map->WriteData(out), 7);
        // The expected output is a fixture of its own and not the input, because the Float handles
        // are computed anew and may differ from those read.
        EXPECT_EQ(out.Bytes(), Fixture(row.name, ".write"));
    }
}

TEST(KeyedAnimMapRecords, EveryTruncationFailsAndLeavesTheMapWithoutKeys) {
    for (const Row& row : kRows) {
        // Refused records fail at full length already, so cutting them shorter would prove
        // nothing.
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        const Bytes in = Fixture(row.name, ".read");
        // The full size is left out, as that read succeeds. Every shorter length, zero included,
        // must fail.
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(n);
            // A fresh map for each length, so an empty result cannot be owed to an earlier read.
            std::unique_ptr<CZKeyedAnimMap> map = Make(row.kind);
            EXPECT_EQ(Read(*map, in, n), -4);
            EXPECT_EQ(map->GetKeyCount(), 0);
            EXPECT_EQ(map->GetDuration(), 0.0f);
        }
    }
}

TEST(KeyedAnimMapRecords, AFailedWriteAnswersTheStreamsCode) {
    // A memory sink limited to n bytes, for every n below the record's size.
    for (const Row& row : kRows) {
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        std::unique_ptr<CZKeyedAnimMap> map = Make(row.kind);
        const Bytes in = Fixture(row.name, ".read");
        ASSERT_EQ(Read(*map, in, in.size()), 7);
        // The limit comes from the written record, not the one read, since the two are separate
        // fixtures.
        const size_t size = Fixture(row.name, ".write").size();
        // The same map is written again for every limit, so a failed write must leave it fit for
        // the next attempt.
        for (size_t n = 0; n < size; ++n) {
            SCOPED_TRACE(n);
            // At n = size - 1 only the last byte does not fit, and even that must be reported.
            CZOMemoryStream out(n);
            EXPECT_EQ(map->WriteData(out), -5);
        }
    }
}

TEST(KeyedAnimMapRecords, ReadingAgainReplacesTheKeys) {
    CZKeyedAnimMap_Float map;
    const Bytes in = Fixture("float", ".read");
    ASSERT_EQ(Read(map, in, in.size()), 7);
    const Bytes one = Fixture("float_one_key", ".read");
    ASSERT_EQ(Read(map, one, one.size()), 7);
    // The map held four keys before this read, so a reader that appended would end up with five.
    EXPECT_EQ(map.GetKeyCount(), 1);
    EXPECT_EQ(map.GetKeyValue(0), -3.25f);
    // Reset must empty a map that holds a key, not just one that is already empty.
    map.Reset();
    EXPECT_EQ(map.GetKeyCount(), 0);
}

}  // namespace keyed_anim_map_records_test
