#pragma once
// What the record tables of the interaction entities share: the hand-built
// fixtures the generators under tools/fixtures/ write, a record read (data,
// then references) at the stream version a row names, the entities its
// references resolve to at the stream addresses the bytes name, and colours
// compared channel by channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/streams/IMemoryStream.h"
#include "scene/entity/Entity.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/BehaviorTestSupport.h"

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
        fw.entities[address] = &e;
    }
    ZBehaviorFramework fw;
};

}  // namespace zrecordtable
