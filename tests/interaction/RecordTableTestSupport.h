#pragma once
// What the record tables of the interaction entities share: the hand-built
// fixtures the generators under tools/fixtures/ write, a record read (data,
// then references) at the stream version a row names, the entities its
// references resolve to at the stream addresses the bytes name, and colours
// compared channel by channel; and the two checks every table runs over its
// rows.
#include "foundation/math/Color.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/Entity.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zrecordtable {

using Bytes = std::vector<uint8_t>;

// The generated file <prefix><name><ext>; a missing one fails the test and
// reads as no bytes.
inline Bytes GeneratedFixture(const std::string& prefix, const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/" + prefix + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << prefix << name << ext;
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Reads the record's data and then its references from the first `size`
// bytes at the given stream version; `left` receives the bytes not read.
inline int32_t ReadRecord(CZEntity& e, int16_t major, int16_t minor, int16_t build, const Bytes& in,
                          size_t size, int64_t* left = nullptr) {
    CZIMemoryStream s(in.data(), size);
    s.SetVersion(major, minor, build, 0);
    int32_t r = e.ReadData(s);
    if (r >= 0) r = e.ReadRefs(s);
    if (left) *left = s.BytesRemaining();
    return r;
}

inline void ExpectColor(const CZColor& got, const CZColor& want) {
    EXPECT_FLOAT_EQ(got.r, want.r);
    EXPECT_FLOAT_EQ(got.g, want.g);
    EXPECT_FLOAT_EQ(got.b, want.b);
    EXPECT_FLOAT_EQ(got.a, want.a);
}

// The framework a record resolves its references through; a table's world
// derives from it and registers its entities at their stream addresses.
struct ZRecordWorld {
    void Register(CZEntity& e, int32_t address) {
        e.SetFramework(&fw);
        e.SetStreamAddress(address);
        fw.fake.entities[address] = &e;
    }
    ZFakeRoleFramework<ZFakeEntityServices> fw;
};

// Each row's <prefix><name>.read into a new entity (`make(row)`) of a new
// World, read at the row's version: the row's result; where it reads, no
// byte left over, the fields (`fields(row, entity, world)`) and the current
// layout written back byte for byte as <prefix><name>.write. Then the
// entity is reset and `afterReset(entity, world)` checks what it leaves.
// Rows name `name`, `major`, `minor`, `build` and `result`.
template <class World, class Row, size_t N, class Make, class Fields, class AfterReset>
void ExpectEachRowReadsAndWritesBack(const Row (&rows)[N], const std::string& prefix, Make make,
                                     Fields fields, AfterReset afterReset) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World w;
        auto e = make(row);
        e->SetFramework(&w.fw);
        const Bytes in = GeneratedFixture(prefix, row.name, ".read");
        int64_t left = -1;
        ASSERT_EQ(ReadRecord(*e, row.major, row.minor, row.build, in, in.size(), &left), row.result);
        if (row.result >= 0) {
            EXPECT_EQ(left, 0);
            fields(row, *e, w);
            CZOMemoryStream out;
            ASSERT_EQ(e->WriteData(out), 7);
            ASSERT_EQ(e->WriteRefs(out), 7);
            EXPECT_EQ(out.Bytes(), GeneratedFixture(prefix, row.name, ".write"));
        }
        e->Reset();
        afterReset(*e, w);
    }
}

// Every cut of each readable row's <prefix><name>.read, read into a new
// entity, fails as a truncated stream (-4); the entity is reset and
// `afterReset(world)` checks what it leaves.
template <class World, class Row, size_t N, class Make, class AfterReset>
void ExpectEveryTruncationFails(const Row (&rows)[N], const std::string& prefix, Make make,
                                AfterReset afterReset) {
    for (const Row& row : rows) {
        if (row.result < 0) continue;
        SCOPED_TRACE(row.name);
        World w;
        const Bytes in = GeneratedFixture(prefix, row.name, ".read");
        for (size_t n = 0; n < in.size(); ++n) {
            SCOPED_TRACE(n);
            auto e = make(row);
            e->SetFramework(&w.fw);
            EXPECT_EQ(ReadRecord(*e, row.major, row.minor, row.build, in, n), -4);
            e->Reset();
            afterReset(w);
        }
    }
}

}  // namespace zrecordtable
