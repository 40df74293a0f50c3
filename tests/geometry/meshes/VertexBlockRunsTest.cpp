// Large vertex and index blocks decoded from a stream that may give the
// pages it lent back as they are decoded (an inflated section): every value
// lands as the hand-laid bytes say, the bytes after each block (sharing a
// page with its end) still read as written, and the pages inside a block
// are given back only where the stream allows it and the block is large.
#include "foundation/memory/BulkAllocator.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/IStream.h"
#include "geometry/meshes/Vertex.h"
#include "platform/system/PageMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vertex_block_runs_test {

void PutU32At(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloatAt(std::vector<uint8_t>& out, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    PutU32At(out, bits);
}

float VertexField(size_t v, int k) {
    return static_cast<float>(v % 1000) * 0.5f + static_cast<float>(k) - 7.0f;
}
uint32_t Corner(size_t i) {
    return static_cast<uint32_t>((i * 7919u) % 250000u);
}

TEST(VertexBlockRuns, BlocksOfManyRunsDecodeWholeAndLeaveWhatFollowsIntact) {
    // 3 bytes of misalignment, 150,001 vertices with position, colour and
    // (u, v) (36 bytes each: 5.4 MB, several runs, ending inside a page),
    // 2,000,003 corners (8 MB), then a trailer.
    constexpr size_t kVertices = 150001, kCorners = 2000003;
    std::vector<uint8_t> bytes = {0xEE, 0xEE, 0xEE};
    for (size_t v = 0; v < kVertices; ++v)
        for (int k = 0; k < 9; ++k) PutFloatAt(bytes, VertexField(v, k));
    const size_t cornersAt = bytes.size();
    for (size_t i = 0; i < kCorners; ++i) PutU32At(bytes, Corner(i));
    PutU32At(bytes, 0xA5A5A5A5u);

    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "pages given back" : "pages kept");
        std::vector<uint8_t> block = bytes;
        CZIMemoryStream stream(block.data(), block.size());
        stream.AllowPageRelease(release);
        uint8_t skip = 0;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(stream.ReadByte(skip), 7);

        std::vector<CZVertex> vertices(kVertices);
        std::vector<CZColor> colors(kVertices);
        std::vector<CZVector2> uvs(kVertices);
        ASSERT_EQ(ZReadVertices(stream, vertices, colors.data(), uvs.data()), 7);
        size_t wrongVertices = 0;
        for (size_t v = 0; v < kVertices; ++v) {
            const CZVertex& x = vertices[v];
            const CZColor& c = colors[v];
            const float got[9] = {x.position.x, x.position.y, x.position.z, c.r,     c.g,
                                  c.b,          c.a,          uvs[v].x,     uvs[v].y};
            for (int k = 0; k < 9; ++k) wrongVertices += got[k] != VertexField(v, k);
        }
        EXPECT_EQ(wrongVertices, 0u);

        std::vector<int32_t> corners(kCorners);
        bool outside = true;
        ASSERT_EQ(ZReadIndexBlock(stream, corners.data(), kCorners, 250000, outside), 7);
        EXPECT_FALSE(outside);
        size_t wrongCorners = 0;
        for (size_t i = 0; i < kCorners; ++i) wrongCorners += corners[i] != static_cast<int32_t>(Corner(i));
        EXPECT_EQ(wrongCorners, 0u);

        int32_t trailer = 0;
        ASSERT_EQ(stream.ReadLong(trailer), 7);
        EXPECT_EQ(static_cast<uint32_t>(trailer), 0xA5A5A5A5u);

        // The corner block's words that read as zero: the few corners that
        // are 0, and, where the stream allows it, every page given back (a
        // block of 8 MB holds at least one whole 2 MiB piece).
        size_t zeroWords = 0;
        for (size_t i = 0; i < kCorners; ++i) {
            uint32_t word = 0;
            std::memcpy(&word, block.data() + cornersAt + 4 * i, 4);
            zeroWords += word == 0;
        }
        if (release)
            EXPECT_GE(zeroWords, (size_t{2} << 20) / 4);
        else
            EXPECT_LT(zeroWords, 100u);
    }
}

TEST(VertexBlockRuns, ThePagesBeforeABlockAndThePageItStartsInsideGoBackToo) {
    // A block read once front to back, starting at a huge-page boundary: a
    // 100-byte header, then 400,000 positions (4.8 MB, ending inside the
    // third 2 MiB piece), then a trailer. Once the positions are decoded the
    // first piece (header and the positions' start) and the second are
    // given back where the stream allows it; the third, holding the
    // trailer, stays.
    constexpr size_t kHeader = 100, kPositions = 400000, kPiece = size_t{2} << 20;
    const size_t trailerAt = kHeader + 12 * kPositions;
    const size_t length = 3 * kPiece;
    ASSERT_LT(trailerAt + 4, length);
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "pages given back" : "pages kept");
        void* mapping = zbulk::MapHugePages(length);
        auto* block = static_cast<uint8_t*>(mapping);
        std::vector<uint8_t> bytes(kHeader, 0x5A);
        for (size_t v = 0; v < kPositions; ++v)
            for (int k = 0; k < 3; ++k) PutFloatAt(bytes, VertexField(v, k));
        PutU32At(bytes, 0xA5A5A5A5u);
        std::memcpy(block, bytes.data(), bytes.size());
        CZIMemoryStream stream(block, bytes.size());
        stream.AllowPageRelease(release);
        uint8_t header = 0;
        for (size_t i = 0; i < kHeader; ++i) ASSERT_EQ(stream.ReadByte(header), 7);
        std::vector<CZVertex> vertices(kPositions);
        ASSERT_EQ(ZReadVertices(stream, vertices, nullptr, nullptr), 7);
        EXPECT_EQ(vertices.back().position.z, VertexField(kPositions - 1, 2));
        int32_t trailer = 0;
        ASSERT_EQ(stream.ReadLong(trailer), 7);
        EXPECT_EQ(static_cast<uint32_t>(trailer), 0xA5A5A5A5u);
        const size_t kept = release ? 2 * kPiece : 0;
        if (release) {
            EXPECT_EQ(static_cast<size_t>(std::count(block, block + kept, uint8_t{0})), kept)
                << "the header's piece and the next went back";
        }
        EXPECT_TRUE(std::equal(block + kept, block + bytes.size(), bytes.data() + kept))
            << "the piece the block ends inside stays as written";
        ZUnmapPages(mapping, length);
    }
}

TEST(VertexBlockRuns, ManySmallBlocksGiveNoPagesBack) {
    // 60,000 blocks of 8 positions (96 bytes each, 5.8 MB in all, across
    // three 2 MiB pieces) read one after another from a stream that allows
    // pages to go back: none goes, every byte stays as written.
    constexpr size_t kBlocks = 60000, kEach = 8, kPiece = size_t{2} << 20;
    const size_t length = 3 * kPiece;
    void* mapping = zbulk::MapHugePages(length);
    auto* block = static_cast<uint8_t*>(mapping);
    std::vector<uint8_t> bytes;
    for (size_t v = 0; v < kBlocks * kEach; ++v)
        for (int k = 0; k < 3; ++k) PutFloatAt(bytes, VertexField(v, k));
    ASSERT_GT(bytes.size(), 2 * kPiece);
    ASSERT_LT(bytes.size(), length);
    std::memcpy(block, bytes.data(), bytes.size());
    CZIMemoryStream stream(block, bytes.size());
    stream.AllowPageRelease(true);
    std::vector<CZVertex> vertices(kEach);
    size_t wrong = 0;
    for (size_t b = 0; b < kBlocks; ++b) {
        ASSERT_EQ(ZReadVertices(stream, vertices, nullptr, nullptr), 7);
        wrong += vertices[kEach - 1].position.y != VertexField(b * kEach + kEach - 1, 1);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(std::equal(block, block + bytes.size(), bytes.data()));
    ZUnmapPages(mapping, length);
}

}  // namespace vertex_block_runs_test
