#pragma once
// CZVertex: the vertex record of every geometry (texture coordinate, colour,
// normal, position and the per-vertex extra record), and CZVertexExtra, the
// extra record of a plain geometry: one byte of mark bits.
//
// The extra record is owned by the geometry that holds the vertex; its type
// is chosen by the geometry class (a mesh keeps a larger record, see
// geometry/MeshRecords.h, whose flags byte has the same mark bits).
#include <cstdint>
#include <memory>

#include "foundation/Color.h"
#include "foundation/Vector3.h"
#include "scene/ParamID.h"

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
}  // namespace zvertexmark

class CZVertexExtra {
public:
    CZVertexExtra() = default;
    CZVertexExtra(const CZVertexExtra&) = delete;
    CZVertexExtra& operator=(const CZVertexExtra&) = delete;
    virtual ~CZVertexExtra() = default;

    // Mark bit of an id: -2 the whole vertex, 10300002 position, 10300003
    // reserved, 10300004 colour, 10300005 texture coordinate; 0 for others.
    static uint8_t MarkBitOf(CZParamID id);
    // Other ids do nothing and test false.
    void Mark(CZParamID id) { flags |= MarkBitOf(id); }
    void Unmark(CZParamID id) { flags &= static_cast<uint8_t>(~MarkBitOf(id)); }
    bool IsMarked(CZParamID id) const { return (flags & MarkBitOf(id)) != 0; }

    uint8_t flags = 0;
};

// Reads four floats R, G, B, A into the colour as they are (no clamp);
// stops at the first failing read, keeping the components read before it.
int32_t ZReadColorFields(CZIStream& stream, CZColor& color);

class CZVertex {
public:
    CZVertex() = default;
    CZVertex(const CZVertex&) = delete;
    CZVertex& operator=(const CZVertex&) = delete;
    CZVertex(CZVertex&&) noexcept = default;
    CZVertex& operator=(CZVertex&&) noexcept = default;

    // Position, normal, colour and texture coordinate; not the extra record.
    void CopyFrom(const CZVertex& other) {
        u = other.u;
        v = other.v;
        color = other.color;
        normal = other.normal;
        position = other.position;
    }
    // Reads, each only when asked, three floats of position, four of colour
    // (R, G, B, A) and two (u, v); stops at the first failing read.
    int32_t Read(CZIStream& stream, bool withPosition, bool withColor, bool withTexCoord);

    float u = 0.0f;
    float v = 0.0f;
    CZColor color{0.0f, 0.0f, 0.0f, 1.0f};
    CZVector3 normal;
    CZVector3 position;
    std::unique_ptr<CZVertexExtra> extra;
};
