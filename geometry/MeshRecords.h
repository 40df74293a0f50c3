#pragma once
// The per-vertex and per-face records of a mesh (CZMeshSurface):
// CZMeshVertexInfo, the vertex's extra record (marks, feature mark, the
// faces and edges that meet at it), kept by the mesh in flat per-mesh arrays
// (the flags beside the vertex array, the lists in CZVertexListPool); CZTriangleRecord and CZQuadRecord, one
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
#include <span>
#include <vector>

#include "foundation/Color.h"
#include "foundation/FlexArray.h"
#include "foundation/Vector2.h"
#include "foundation/Vector3.h"
#include "geometry/Vertex.h"
#include "scene/ParamID.h"

class CZIStream;
class CZOStream;

// One list of int32 per vertex (the faces or the edges that meet at it), all
// kept in one pool, so that a mesh of a million vertices holds its lists in
// a few blocks. List v is a run of the pool with room to grow; a list that
// outgrows its room moves to the end of the pool with twice the room, and
// the pool is laid out anew once more than half of it is abandoned runs.
// Rebuilding from a corner array lays every list out end to end at once.
// While every list is empty (no quads, edges not built) nothing is kept per
// vertex.
class CZVertexListPool {
public:
    int32_t GetVertexCount() const { return m_vertexCount; }
    // List v, empty outside [0, vertex count).
    std::span<const int32_t> GetList(int32_t v) const {
        if (v < 0 || v >= GetVertexCount() || m_slots.empty()) return {};
        const Slot& s = m_slots[static_cast<size_t>(v)];
        return {m_pool.data() + s.start, static_cast<size_t>(s.count)};
    }
    // Appends an entry to list v (nothing outside the vertex range).
    void Append(int32_t v, int32_t item);
    // Removes the first entry equal to item from list v; false when none.
    bool RemoveFirst(int32_t v, int32_t item);
    // Empties list v (its room is kept).
    void Clear(int32_t v);
    // Empties the lists first ... last that are vertices.
    void Clear(int32_t first, int32_t last);
    // List v := items.
    void Assign(int32_t v, std::span<const int32_t> items);
    // Empties every list, vertices kept.
    void ClearAll();
    // n empty lists opened at index; the list at index taken out; no vertices.
    void InsertVertices(int32_t index, int32_t n);
    void RemoveVertex(int32_t index);
    // The lists of the given vertices taken out in one pass (ascending,
    // distinct, in range); the others keep their lists in order.
    void RemoveVertices(std::span<const int32_t> ascending);
    void Reset();
    // No vertices, as Reset, with the storage kept for lists to come.
    void Empty();
    // Every list anew from the faces' corners, face by face and corner by
    // corner (a face that uses a vertex twice is listed twice); corners that
    // are not vertices are left out.
    template <typename Corners>
    void RebuildFromFaces(const Corners& faces);
    // A copy of another pool's lists over the first min(n, other's) vertices.
    void CopyFrom(const CZVertexListPool& other);
    // Every list rewritten in place in one pass: keep(entry) may change the
    // entry and answers whether it stays; kept entries keep their order.
    template <typename Keep>
    void RewriteEntries(Keep keep);

private:
    struct Slot {
        int32_t start = 0;
        int32_t count = 0;
        int32_t room = 0;
    };
    // Moves list v to the end of the pool with room for at least need entries.
    void Grow(Slot& slot, int32_t need);
    void Compact();
    // Gives every vertex its slot (empty lists) when none has one yet.
    void Materialise();

    int32_t m_vertexCount = 0;
    std::vector<Slot> m_slots;  // empty while every list is empty
    std::vector<int32_t> m_pool;
    size_t m_abandoned = 0;  // pool entries no list uses
};

template <typename Corners>
void CZVertexListPool::RebuildFromFaces(const Corners& faces) {
    const int32_t count = GetVertexCount();
    m_slots.clear();
    m_pool.clear();
    m_abandoned = 0;
    if (faces.empty() || count == 0) return;
    m_slots.assign(static_cast<size_t>(count), Slot{});
    for (const auto& face : faces)
        for (int32_t v : face)
            if (v >= 0 && v < count) ++m_slots[static_cast<size_t>(v)].room;
    int32_t start = 0;
    for (Slot& s : m_slots) {
        s.start = start;
        start += s.room;
    }
    m_pool.assign(static_cast<size_t>(start), 0);
    m_abandoned = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
        for (int32_t v : faces[f]) {
            if (v < 0 || v >= count) continue;
            Slot& s = m_slots[static_cast<size_t>(v)];
            m_pool[static_cast<size_t>(s.start + s.count++)] = static_cast<int32_t>(f);
        }
    }
}

template <typename Keep>
void CZVertexListPool::RewriteEntries(Keep keep) {
    for (Slot& s : m_slots) {
        int32_t* list = m_pool.data() + s.start;
        const int32_t count = s.count;
        int32_t kept = 0;
        // Written whether kept or not, so that the loop does not branch on
        // the answer: a dropped entry is overwritten by the next kept one.
        for (int32_t i = 0; i < count; ++i) {
            int32_t entry = list[i];
            const bool stays = keep(entry);
            list[kept] = entry;
            kept += stays ? 1 : 0;
        }
        s.count = kept;
    }
}

// A vertex's record in its mesh, as read through CZMeshSurface::GetVertexInfo:
// its flags byte (mark bits of geometry/Vertex.h, bit 6 on a feature edge)
// and its lists, which stay valid until the mesh changes.
struct CZMeshVertexInfo {
    bool IsMarked(CZParamID id) const { return (flags & zvertexmark::BitOf(id)) != 0; }

    uint8_t flags = 0;
    std::span<const int32_t> triangles;  // triangles that use the vertex, one entry per use
    std::span<const int32_t> quads;      // quads that use the vertex, one entry per use
    std::span<const int32_t> edges;      // edges that end at the vertex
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
