#pragma once
// The per-vertex and per-face records of a mesh (CZMeshSurface):
// CZMeshVertexInfo, the vertex's extra record (marks, feature mark, the
// faces and edges that meet at it); CZTriangleRecord and CZQuadRecord, one
// per face (face normals and the optional per-corner normals, per-corner
// texture coordinates and face colour); CZMeshEdge, one per distinct pair of
// vertices joined by a face side.
//
// Stream form of a face record (written per face by the mesh's face block):
//   colour              4 floats R, G, B, A     when the mesh has face colours
//   has corner coords   byte 0 or 1             always (streams after 1.0.808)
//   corner coords       N x (float u, float v)  when that byte is 1
// Streams up to version 1.0.808 carry the colour alone. Normals and marks
// are not streamed.
#include <array>
#include <cstdint>
#include <memory>

#include "foundation/Color.h"
#include "foundation/FlexArray.h"
#include "foundation/Vector2.h"
#include "foundation/Vector3.h"
#include "geometry/Vertex.h"
#include "scene/ParamID.h"

class CZIStream;
class CZOStream;

class CZMeshVertexInfo : public CZVertexExtra {
public:
    // Flags (the other's flags byte when it is a plain extra record), then
    // each list emptied and refilled with the other's entries in order.
    void CopyFrom(const CZVertexExtra& other);

    CZLongFArray triangles;  // triangles that use the vertex, one entry per use
    CZLongFArray quads;      // quads that use the vertex, one entry per use
    CZLongFArray edges;      // edges that end at the vertex
};

// Face-record mark bits.
namespace zfacemark {
inline constexpr uint8_t kWhole = 0x01;  // the face as a whole (-2)
inline constexpr uint8_t kColor = 0x02;  // its colour (10305005)
}  // namespace zfacemark

// What triangle and quad records share; N is the corner count.
template <int N>
class CZFaceRecord {
public:
    static constexpr int32_t kCorners = N;

    CZFaceRecord() = default;
    CZFaceRecord(const CZFaceRecord&) = delete;
    CZFaceRecord& operator=(const CZFaceRecord&) = delete;
    CZFaceRecord(CZFaceRecord&&) noexcept = default;
    CZFaceRecord& operator=(CZFaceRecord&&) noexcept = default;

    // Allocate the block when missing (a new colour is opaque black; the
    // caller writes R, G, B).
    void EnsureCornerNormals() {
        if (!cornerNormals) cornerNormals = std::make_unique<std::array<CZVector3, N>>();
    }
    void EnsureCornerUVs() {
        if (!cornerUVs) cornerUVs = std::make_unique<std::array<CZVector2, N>>();
    }
    void EnsureColor() {
        if (!color) color = std::make_unique<CZColor>(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void FreeCornerNormals() { cornerNormals.reset(); }
    void FreeCornerUVs() { cornerUVs.reset(); }
    void FreeColor() { color.reset(); }

    // -2 the whole face, 10305005 its colour; other ids do nothing and test false.
    static uint8_t MarkBitOf(CZParamID id);
    void Mark(CZParamID id) { flags |= MarkBitOf(id); }
    void Unmark(CZParamID id) { flags &= static_cast<uint8_t>(~MarkBitOf(id)); }
    bool IsMarked(CZParamID id) const { return (flags & MarkBitOf(id)) != 0; }

    int32_t Write(CZOStream& stream, bool withColor) const;
    // Stops at the first failing read and answers it; the record keeps what
    // was read, except a corner coordinate block that failed, which is freed.
    int32_t Read(CZIStream& stream, bool withColor);
    // The fewest bytes a record of this stream takes.
    static int32_t MinStreamSize(const CZIStream& stream, bool withColor);

    std::unique_ptr<std::array<CZVector3, N>> cornerNormals;  // exactly in normal mode 2
    std::unique_ptr<std::array<CZVector2, N>> cornerUVs;      // (u, v) per corner, modes 2 and 3
    std::unique_ptr<CZColor> color;                           // exactly in colour mode 1
    uint8_t flags = 0;

protected:
    // Colour, corner normals and corner coordinates (each block made and
    // copied, or freed when the other has none) and flags.
    void CopyBlocksFrom(const CZFaceRecord& other);
};

class CZTriangleRecord : public CZFaceRecord<3> {
public:
    void CopyFrom(const CZTriangleRecord& other) {
        CopyBlocksFrom(other);
        normal = other.normal;
    }

    CZVector3 normal;  // face normal
};

class CZQuadRecord : public CZFaceRecord<4> {
public:
    void CopyFrom(const CZQuadRecord& other) {
        CopyBlocksFrom(other);
        normal = other.normal;
        normal2 = other.normal2;
    }

    CZVector3 normal;   // first half (q0, q1, q2)
    CZVector3 normal2;  // second half (q0, q2, q3)
};

struct CZMeshEdge {
    static constexpr uint8_t kFeature = 0x01;

    int32_t low = -1;         // the smaller vertex index
    int32_t high = -1;        // the larger
    int32_t firstFace = -1;   // the face that created the edge (triangles first, then quads)
    int32_t secondFace = -1;  // the second face sharing it, -1 for a boundary edge
    uint8_t flags = 0;
};

extern template class CZFaceRecord<3>;
extern template class CZFaceRecord<4>;
