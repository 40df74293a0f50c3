// Reading vertex blocks and int32 blocks: the stream's own memory and a
// stream that cannot lend it give the same fields, read from bytes laid out
// by hand (little-endian floats and int32), and a short stream fails.
#include "geometry/meshes/Vertex.h"

#include "foundation/streams/ByteStream.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/IStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vertex_test {

// A stream over memory that, like a file stream, lends no memory.
class ZNoDirectStream : public CZIStream {
public:
    explicit ZNoDirectStream(const std::vector<uint8_t>& bytes)
        : CZIStream(std::make_unique<CZMemoryByteSource>(bytes.data(), bytes.size())) {}
};

// A stream over the bytes that lends its memory (direct) or not.
std::unique_ptr<CZIStream> StreamOver(const std::vector<uint8_t>& bytes, bool direct) {
    if (direct) return std::make_unique<CZIMemoryStream>(bytes.data(), bytes.size());
    return std::make_unique<ZNoDirectStream>(bytes);
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

struct ZVertexCase {
    bool color;
    bool uv;
};

class VertexBlock : public ::testing::TestWithParam<ZVertexCase> {};

TEST_P(VertexBlock, EveryFieldLandsWhereItsRecordSaysFromEitherKindOfStream) {
    const ZVertexCase c = GetParam();
    std::vector<uint8_t> bytes;
    for (int v = 0; v < 3; ++v) {
        for (int k = 0; k < 3; ++k) PutFloat(bytes, 1.5f * float(v) + float(k));
        if (c.color)
            for (int k = 0; k < 4; ++k) PutFloat(bytes, 0.125f * float(v + k) - 0.25f);  // unclamped
        if (c.uv) {
            PutFloat(bytes, -2.0f * float(v));
            PutFloat(bytes, 3.0f + float(v));
        }
    }
    PutU32(bytes, 0xA5A5A5A5u);  // what follows stays unread
    auto check = [&](CZIStream& stream) {
        std::vector<CZVertex> vertices(3);
        std::vector<CZColor> colors(3, kZDefaultVertexColor);
        std::vector<CZVector2> uvs(3);
        ASSERT_EQ(
            ZReadVertices(stream, vertices, c.color ? colors.data() : nullptr, c.uv ? uvs.data() : nullptr),
            7);
        for (int v = 0; v < 3; ++v) {
            const CZVertex& x = vertices[size_t(v)];
            EXPECT_EQ(x.position.x, 1.5f * float(v));
            EXPECT_EQ(x.position.z, 1.5f * float(v) + 2.0f);
            EXPECT_EQ(colors[size_t(v)].r, c.color ? 0.125f * float(v) - 0.25f : 0.0f);
            EXPECT_EQ(colors[size_t(v)].a, c.color ? 0.125f * float(v + 3) - 0.25f : 1.0f);
            EXPECT_EQ(uvs[size_t(v)].x, c.uv ? -2.0f * float(v) : 0.0f);
            EXPECT_EQ(uvs[size_t(v)].y, c.uv ? 3.0f + float(v) : 0.0f);
        }
        int32_t tail = 0;
        ASSERT_EQ(stream.ReadLong(tail), 7);
        EXPECT_EQ(static_cast<uint32_t>(tail), 0xA5A5A5A5u);
    };
    CZIMemoryStream memory(bytes.data(), bytes.size());
    check(memory);
    ZNoDirectStream plain(bytes);
    check(plain);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VertexBlock,
                         ::testing::Values(ZVertexCase{false, false}, ZVertexCase{true, false},
                                           ZVertexCase{false, true}, ZVertexCase{true, true}));

TEST(VertexBlock, AShortStreamFailsAndKeepsTheVerticesReadBeforeIt) {
    std::vector<uint8_t> bytes;
    for (int k = 0; k < 5; ++k) PutFloat(bytes, float(k + 1));  // one vertex and two floats
    for (bool direct : {true, false}) {
        std::vector<CZVertex> vertices(2);
        const std::unique_ptr<CZIStream> stream = StreamOver(bytes, direct);
        EXPECT_LT(ZReadVertices(*stream, vertices, nullptr, nullptr), 0) << direct;
        EXPECT_EQ(vertices[0].position.z, 3.0f) << direct;
        EXPECT_EQ(vertices[1].position.y, 5.0f) << direct;
    }
}

TEST(Int32Block, LittleEndianValuesFromEitherKindOfStreamAndFailureWhenShort) {
    std::vector<uint8_t> bytes;
    const int32_t values[] = {0, -1, 0x12345678, -2147483647 - 1, 7};
    for (int32_t v : values) PutU32(bytes, static_cast<uint32_t>(v));
    for (bool direct : {true, false}) {
        const std::unique_ptr<CZIStream> stream = StreamOver(bytes, direct);
        int32_t out[5] = {};
        ASSERT_EQ(ZReadInt32Block(*stream, out, 4), 7);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], values[i]) << direct;
        int32_t more[2] = {9, 9};
        EXPECT_LT(ZReadInt32Block(*stream, more, 2), 0) << direct;
        EXPECT_EQ(more[0], 7) << direct;
    }
}

// Indexes read with their check answer as the plain read followed by a
// check of every value: a negative value and the limit itself are outside,
// the last element is not; a short stream fails as the plain read does.
TEST(Int32Block, IndexesAreCheckedAgainstTheLimitFromEitherKindOfStream) {
    struct ZCase {
        std::vector<int32_t> values;
        int32_t limit;
        bool outside;
    };
    const ZCase cases[] = {{{0, 3, 1, 2}, 4, false}, {{0, 4, 1, 2}, 4, true},
                           {{0, 1, -1, 2}, 4, true}, {{-2147483647 - 1, 0, 0, 0}, 4, true},
                           {{2, 2, 2, 2}, 3, false}, {{0, 0, 0, 0}, 0, true}};
    for (const ZCase& c : cases) {
        std::vector<uint8_t> bytes;
        for (int32_t v : c.values) PutU32(bytes, static_cast<uint32_t>(v));
        for (bool direct : {true, false}) {
            const std::unique_ptr<CZIStream> stream = StreamOver(bytes, direct);
            int32_t out[4] = {9, 9, 9, 9};
            bool outside = !c.outside;
            ASSERT_EQ(ZReadIndexBlock(*stream, out, 4, c.limit, outside), 7);
            EXPECT_EQ(outside, c.outside) << direct << " limit " << c.limit;
            EXPECT_EQ(std::vector<int32_t>(out, out + 4), c.values) << direct;
            int32_t more[1] = {9};
            EXPECT_LT(ZReadIndexBlock(*stream, more, 1, c.limit, outside), 0) << direct;
        }
    }
}

}  // namespace vertex_test
