#pragma once
// A drawing order of a triangle list that lets the graphics pipeline reuse
// transformed vertices. Both a hardware post-transform cache and the
// software pipeline's reuse window (a few hundred triangles, over which each
// index is shaded once) only help when the triangles around a vertex are
// drawn close together; a mesh stored row by row, as height fields and
// scanned surfaces are, shades nearly every vertex twice.
//
// The order fans around one vertex at a time and moves on to the neighbour
// that is still in a cache of `cacheSize` vertices and has the fewest
// triangles left, falling back to recently used vertices and then to the
// first vertex with triangles left (the "tipsy" strategy of Sander, Nehab
// and Barczak). It runs in time linear in the triangles.
//
// Only the order of whole triangles changes: each triangle keeps its corners
// in their order, so winding and provoking vertices stay as they were.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The triangles' numbers in the new drawing order (a permutation of
// 0..n-1); their own order when a corner names no vertex below
// `vertexCount`.
std::vector<uint32_t> ZVertexCacheOrder(std::span<const std::array<int32_t, 3>> triangles,
                                        int32_t vertexCount, int32_t cacheSize = 32);
