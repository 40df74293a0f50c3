// The vertex-cache drawing order: a permutation of whole triangles, whatever
// the list, that cuts the vertices a pipeline transforms again under two
// models of vertex reuse written out here: a first-in first-out cache of 32
// (hardware) and a software pipeline that shades each index once within a
// window of 1023 indices through 256 slots chosen by index.
#include "render/ports/VertexCacheOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace vertex_cache_order_test {

using ZTriangles = std::vector<std::array<int32_t, 3>>;

// Two triangles per grid cell, row after row, as height fields are stored.
ZTriangles RowGrid(int32_t columns, int32_t rows) {
    ZTriangles t;
    const int32_t stride = columns + 1;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t a = r * stride + c, b = a + 1, d = a + stride, e = d + 1;
            t.push_back({a, b, e});
            t.push_back({a, e, d});
        }
    return t;
}

// Vertices transformed per triangle when drawn in this order.
double FifoMissesPerTriangle(const ZTriangles& t, const std::vector<uint32_t>& order, size_t size) {
    std::deque<int32_t> cache;
    size_t misses = 0;
    for (uint32_t f : order)
        for (int32_t v : t[f]) {
            if (std::find(cache.begin(), cache.end(), v) != cache.end()) continue;
            ++misses;
            cache.push_back(v);
            if (cache.size() > size) cache.pop_front();
        }
    return static_cast<double>(misses) / static_cast<double>(order.size());
}

double WindowMissesPerTriangle(const ZTriangles& t, const std::vector<uint32_t>& order) {
    std::vector<int64_t> slots(256, -1);
    size_t misses = 0, index = 0;
    for (uint32_t f : order)
        for (int32_t v : t[f]) {
            if (index++ % 1023 == 0) std::fill(slots.begin(), slots.end(), -1);
            int64_t& slot = slots[static_cast<size_t>(v) % slots.size()];
            if (slot == v) continue;
            ++misses;
            slot = v;
        }
    return static_cast<double>(misses) / static_cast<double>(order.size());
}

std::vector<uint32_t> Identity(size_t n) {
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

TEST(VertexCacheOrder, EveryListComesBackAsAPermutationOfItsTriangles) {
    std::mt19937 random(7);
    ZTriangles soup;
    for (int i = 0; i < 3000; ++i) {
        std::uniform_int_distribution<int32_t> pick(0, 499);
        soup.push_back({pick(random), pick(random), pick(random)});
    }
    ZTriangles fan;
    for (int32_t i = 1; i < 40; ++i) fan.push_back({0, i, i + 1});
    ZTriangles apart;
    for (int32_t i = 0; i < 50; ++i) apart.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    struct ZCase {
        const char* name;
        ZTriangles triangles;
        int32_t vertexCount;
    };
    const ZCase cases[] = {
        {"empty", {}, 10},
        {"one triangle", {{2, 0, 1}}, 3},
        {"row grid", RowGrid(40, 30), 41 * 31},
        // Repeated and degenerate corners, vertices no triangle uses.
        {"random soup", soup, 600},
        {"fan", fan, 41},
        {"separate triangles", apart, 150},
    };
    for (const ZCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> order = ZVertexCacheOrder(c.triangles, c.vertexCount);
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, Identity(c.triangles.size()));
    }
    // A corner naming no vertex of the count: the list's own order.
    const ZTriangles bad = {{0, 1, 2}, {2, 1, 3}, {0, 2, 9}};
    EXPECT_EQ(ZVertexCacheOrder(bad, 4), Identity(3));
    const ZTriangles negative = {{0, 1, 2}, {-1, 1, 2}};
    EXPECT_EQ(ZVertexCacheOrder(negative, 4), Identity(2));
}

TEST(VertexCacheOrder, ARowByRowGridTransformsFarFewerVertices) {
    // Rows far longer than any cache: drawn as stored, nearly every vertex
    // is transformed once for each of the two rows of cells it borders.
    const ZTriangles grid = RowGrid(300, 100);
    const std::vector<uint32_t> stored = Identity(grid.size());
    const std::vector<uint32_t> ordered = ZVertexCacheOrder(grid, 301 * 101);
    EXPECT_GT(FifoMissesPerTriangle(grid, stored, 32), 0.99);
    EXPECT_LT(FifoMissesPerTriangle(grid, ordered, 32), 0.7);
    EXPECT_GT(WindowMissesPerTriangle(grid, stored), 0.99);
    EXPECT_LT(WindowMissesPerTriangle(grid, ordered), 0.7);
    // The ideal for a large grid is one vertex per two triangles.
    EXPECT_GT(FifoMissesPerTriangle(grid, ordered, 32), 0.5);
}

}  // namespace vertex_cache_order_test
