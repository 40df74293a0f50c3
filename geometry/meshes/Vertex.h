#pragma once
// CZVertex: the vertex record of every geometry (normal and position), and
// the mark bits of a vertex's extra record.
//
// A vertex's colour and texture coordinate are part of the vertex as every
// reader sees it (CZGeometry answers them), but they are stored beside the
// records, in arrays of their own that a geometry makes only once one of
// them is set: most meshes carry neither, and a record of position and
// normal alone is half the size.
//
// A vertex's extra record is kept by its geometry beside the vertex array,
// one entry per vertex in flat per-geometry arrays, so that a geometry of a
// million vertices holds its records in a few blocks rather than a million
// small ones: a plain geometry keeps one byte of mark bits per vertex; a
// mesh adds each vertex's lists of faces and edges (geometry/meshes/MeshRecords.h),
// whose flags byte has the same mark bits.
#include "foundation/math/Color.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"
#include "foundation/memory/BulkAllocator.h"
#include "scene/entity/ParamID.h"

#include <algorithm>
#include <cstdint>
#include <span>

class CZIStream;

// The mark bits of a vertex's extra record.
namespace zvertexmark {
inline constexpr uint8_t kWhole = 0x01;     // the whole vertex (10300000)
inline constexpr uint8_t kPosition = 0x02;  // its position (10300002)
inline constexpr uint8_t kReserved = 0x04;  // reserved mark (10300003)
inline constexpr uint8_t kColor = 0x08;     // its colour (10300004)
inline constexpr uint8_t kTexCoord = 0x10;  // its texture coordinate (10300005)
inline constexpr uint8_t kAnyMark = 0x1F;
inline constexpr uint8_t kFeature = 0x40;  // meshes: the vertex lies on a feature edge

// The record's mark bit of an id: -2 the whole vertex, 10300002 position,
// 10300003 reserved, 10300004 colour, 10300005 texture coordinate; 0 for
// other ids (they do nothing and test false).
uint8_t BitOf(CZParamID id);
}  // namespace zvertexmark

// A geometry's vertex records, in one block per geometry (carved from the
// geometry's arena for a small geometry).
class CZVertex;
using CZVertexArray = ZArenaVector<CZVertex>;

// Reads four floats R, G, B, A into the colour as they are (no clamp);
// stops at the first failing read, keeping the components read before it.
[[nodiscard]] int32_t ZReadColorFields(CZIStream& stream, CZColor& color);

class CZVertex {
public:
    // Position and normal.
    void CopyFrom(const CZVertex& other) { *this = other; }

    CZVector3 normal;
    CZVector3 position;
};

// A vertex's colour before one is set: opaque black.
inline constexpr CZColor kZDefaultVertexColor{0.0f, 0.0f, 0.0f, 1.0f};

// Closes up the first size elements of an array over the given indexes
// (ascending, distinct, below size): the others keep their order, moved run
// by run. Answers how many remain.
template <typename T>
size_t ZCloseUpAscending(T* data, size_t size, std::span<const int32_t> ascending) {
    if (ascending.empty()) return size;
    T* to = data + ascending[0];
    for (size_t k = 0; k < ascending.size(); ++k) {
        const size_t from = static_cast<size_t>(ascending[k]) + 1;
        const size_t end = k + 1 < ascending.size() ? static_cast<size_t>(ascending[k + 1]) : size;
        to = std::copy(data + from, data + end, to);
    }
    return static_cast<size_t>(to - data);
}

// Reads the vertices' fields in stream order (three floats of position, then
// four of colour R, G, B, A into colors when it is given, then two u, v into
// uvs when it is given; the arrays hold one entry per vertex), vertex by
// vertex; where the stream lends its memory and holds every byte, the fields
// are decoded from it in one block (the same little-endian fields). Stops
// at the first failing read.
[[nodiscard]] int32_t ZReadVertices(CZIStream& stream, std::span<CZVertex> vertices, CZColor* colors,
                                    CZVector2* uvs);

// Reads count little-endian int32 into out; from the stream's memory in one
// block where it lends it and holds every byte, else field by field,
// stopping at the first failing read.
[[nodiscard]] int32_t ZReadInt32Block(CZIStream& stream, int32_t* out, size_t count);
// ZReadInt32Block for indexes into an array of limit elements: when the
// read succeeds, answers in outside whether any value read is negative or
// at least limit, checked in the same pass that decodes them where the
// block is read from memory.
[[nodiscard]] int32_t ZReadIndexBlock(CZIStream& stream, int32_t* out, size_t count, int32_t limit,
                                      bool& outside);
