#pragma once
// The per-vertex and per-face records of a mesh (CZMeshSurface):
// CZMeshVertexInfo, the vertex's extra record (marks, feature mark, the
// faces and edges that meet at it), kept by the mesh in flat per-mesh arrays
// (the flags beside the vertex array, the lists in CZVertexListPool);
// CZTriangleRecord and CZQuadRecord, one per face (face normals and marks),
// with the optional per-corner normals, per-corner texture coordinates and
// face colour kept beside them in CZFaceRecordArray; CZMeshEdge, one per
// distinct pair of vertices joined by a face side.
//
// Stream form of a face record (written per face by the mesh's face block):
//   colour              4 floats R, G, B, A     when the mesh has face colours
//   has corner coords   byte 0 or 1             always (streams after 1.0.808)
//   corner coords       N x (float u, float v)  when that byte is 1
// Streams up to version 1.0.808 carry the colour alone. Normals and marks
// are not streamed.
#include "foundation/containers/FlexArray.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"
#include "geometry/meshes/Vertex.h"
#include "scene/entity/ParamID.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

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
    // The lists are carved from the arena while it has room.
    explicit CZVertexListPool(ZBulkArena* arena = nullptr)
        : m_slots(ZArenaAllocator<Slot>(arena)), m_pool(ZArenaAllocator<int32_t>(arena)) {}

    // The bytes the lists of the given numbers of vertices and entries take
    // when laid out end to end.
    static size_t BytesFor(size_t vertices, size_t entries) {
        return ZBulkArena::PieceBytes(vertices * sizeof(Slot)) +
               ZBulkArena::PieceBytes(entries * sizeof(int32_t));
    }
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
    void InsertVertices(int32_t index, int32_t n) {
        // While every list is empty (a mesh being read) only the count moves.
        if (m_slots.empty() && n > 0 && index >= 0 && index <= m_vertexCount)
            m_vertexCount += n;
        else
            InsertVertexSlots(index, n);
    }
    void RemoveVertex(int32_t index);
    // The lists of the given vertices taken out in one pass (ascending,
    // distinct, in range); the others keep their lists in order.
    void RemoveVertices(std::span<const int32_t> ascending);
    void Reset();
    // No vertices, as Reset, with the storage kept for lists to come.
    void Empty();
    // Every list anew from the faces' corners, face by face and corner by
    // corner (a face that uses a vertex twice is listed twice); corners that
    // are not vertices are left out. allVertices: the caller has checked
    // that every corner is a vertex.
    template <typename Corners>
    void RebuildFromFaces(const Corners& faces, bool allVertices = false);
    // A copy of another pool's lists over the first min(n, other's) vertices.
    void CopyFrom(const CZVertexListPool& other);
    // Every list rewritten in place in one pass: keep(entry) may change the
    // entry and answers whether it stays; kept entries keep their order. A
    // change must keep the order of the entries that stay (a renumbering
    // that keeps order).
    template <typename Keep>
    void RewriteEntries(Keep keep);
    // Whether every list is in face order (each entry at least the one
    // before it). Lists that match the corners and are in face order are
    // what RebuildFromFaces lays out; an entry appended out of order (a
    // corner set to a vertex whose list holds a later face) ends that
    // until the lists are laid out anew or emptied.
    bool IsInFaceOrder() const { return m_inFaceOrder; }
    // The lists let go of their entries without the vertices they belong
    // to, before the caller lays them out anew from the corners: until then
    // every list reads as empty.
    void DropEntries();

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
    // InsertVertices where some list holds entries (or for bad arguments).
    void InsertVertexSlots(int32_t index, int32_t n);

    int32_t m_vertexCount = 0;
    // Pool entries no list uses (within the pool, whose runs start at int32
    // offsets); kept beside the count so that a mesh's pools stay small.
    uint32_t m_abandoned = 0;
    // Every list is in face order (non-decreasing), as laying the lists out
    // from the corners leaves them.
    bool m_inFaceOrder = true;
    ZArenaVector<Slot> m_slots;  // empty while every list is empty
    ZArenaVector<int32_t> m_pool;
};

template <typename Corners>
void CZVertexListPool::RebuildFromFaces(const Corners& faces, bool allVertices) {
    const int32_t count = GetVertexCount();
    m_abandoned = 0;
    m_inFaceOrder = true;
    if (faces.empty() || count == 0) {
        m_slots.clear();
        m_pool.clear();
        return;
    }
    // A counting sort over the corners as one flat run: one pass counts
    // each vertex's uses, one lays the runs out, one files the faces. The
    // unsigned comparison leaves out negative corners and corners past the
    // last vertex alike; corners known to be vertices (a face block just
    // read and checked) are taken without it.
    constexpr size_t N = std::tuple_size_v<typename Corners::value_type>;
    static_assert(sizeof(typename Corners::value_type) == N * sizeof(int32_t));
    const size_t faceCount = faces.size();
    const int32_t* const corners = faces.data()->data();
    const size_t total = faceCount * N;
    const auto limit = static_cast<uint32_t>(count);
    m_slots.assign(static_cast<size_t>(count), Slot{});
    Slot* const slots = m_slots.data();
    bool outside = false;
    if (allVertices) {
        for (size_t f = 0; f < faceCount; ++f)
            for (size_t k = 0; k < N; ++k) ++slots[corners[f * N + k]].room;
    } else {
        for (size_t i = 0; i < total; ++i) {
            const int32_t v = corners[i];
            if (static_cast<uint32_t>(v) < limit)
                ++slots[v].room;
            else
                outside = true;
        }
    }
    // Each run is laid out with its end in start and its count final; the
    // faces are then filed last to first, each in front of the entries
    // filed before it, which leaves start at the run's first entry and
    // every list in face order.
    int32_t end = 0;
    for (int32_t v = 0; v < count; ++v) {
        end += slots[v].room;
        slots[v].start = end;
        slots[v].count = slots[v].room;
    }
    m_pool.resize(static_cast<size_t>(end));
    int32_t* const pool = m_pool.data();
    if (outside) {
        for (size_t f = faceCount; f-- > 0;) {
            for (size_t k = N; k-- > 0;) {
                const int32_t v = corners[f * N + k];
                if (static_cast<uint32_t>(v) < limit) pool[--slots[v].start] = static_cast<int32_t>(f);
            }
        }
    } else {
        for (size_t f = faceCount; f-- > 0;)
            for (size_t k = N; k-- > 0;) pool[--slots[corners[f * N + k]].start] = static_cast<int32_t>(f);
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
// its flags byte (mark bits of geometry/meshes/Vertex.h, bit 6 on a feature edge)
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

// Which of its optional blocks a face has (CZFaceRecord::blocks).
namespace zfaceblock {
inline constexpr uint8_t kCornerNormals = 0x01;
inline constexpr uint8_t kCornerUVs = 0x02;
inline constexpr uint8_t kColor = 0x04;
}  // namespace zfaceblock

// What triangle and quad records share; N is the corner count. The record
// keeps its mark flags and which optional blocks it has; the face normal(s)
// and the blocks (corner normals, corner texture coordinates, face colour)
// live in per-mesh arrays beside the records (CZFaceRecordArray), so that a
// record is two bytes and a mesh of a million faces holds its normals and
// blocks in one allocation per kind rather than one per face.
template <int N>
class CZFaceRecord {
public:
    static constexpr int32_t kCorners = N;

    // -2 the whole face, 10305005 its colour; other ids do nothing and test false.
    static uint8_t MarkBitOf(CZParamID id);
    void Mark(CZParamID id) { flags |= MarkBitOf(id); }
    void Unmark(CZParamID id) { flags &= static_cast<uint8_t>(~MarkBitOf(id)); }
    bool IsMarked(CZParamID id) const { return (flags & MarkBitOf(id)) != 0; }

    bool HasCornerNormals() const { return (blocks & zfaceblock::kCornerNormals) != 0; }
    bool HasCornerUVs() const { return (blocks & zfaceblock::kCornerUVs) != 0; }
    bool HasColor() const { return (blocks & zfaceblock::kColor) != 0; }

    uint8_t flags = 0;
    uint8_t blocks = 0;  // zfaceblock bits, kept by the record array
};

class CZTriangleRecord : public CZFaceRecord<3> {
public:
    static constexpr int32_t kNormals = 1;  // the face normal
};

class CZQuadRecord : public CZFaceRecord<4> {
public:
    static constexpr int32_t kNormals = 2;  // first half (q0, q1, q2), second half (q0, q2, q3)
};

// One kind of face record (triangles or quads) of a mesh, with the faces'
// normals and optional blocks: each kind of block is one array with a slot
// per face, allocated when the first face gets such a block and freed when
// they are freed on every face; a face's record says which of its slots
// hold a block. The face normals are one array with a slot per face too,
// made when the face-normal pass first writes them (a mesh just read has
// none until it is first drawn or queried); until then every face's normal
// reads as the zero vector, as a fresh face's does.
template <typename Record>
class CZFaceRecordArray {
public:
    static constexpr int32_t kCorners = Record::kCorners;
    using CornerNormals = std::array<CZVector3, kCorners>;
    using CornerUVs = std::array<CZVector2, kCorners>;
    // A face's normals: a triangle's normal; a quad's two halves.
    using FaceNormals = std::array<CZVector3, Record::kNormals>;

    // The records and blocks are carved from the arena while it has room.
    explicit CZFaceRecordArray(ZBulkArena* arena = nullptr)
        : m_records(ZArenaAllocator<Record>(arena)), m_normals(ZArenaAllocator<FaceNormals>(arena)) {}

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    Record& operator[](size_t f) { return m_records[f]; }
    const Record& operator[](size_t f) const { return m_records[f]; }
    Record* begin() { return m_records.data(); }
    Record* end() { return m_records.data() + m_records.size(); }
    const Record* begin() const { return m_records.data(); }
    const Record* end() const { return m_records.data() + m_records.size(); }
    std::span<Record> Records() { return m_records; }
    std::span<const Record> Records() const { return m_records; }

    // Face f's normal (a quad's first half), zero while the normals are not made.
    const CZVector3& Normal(size_t f) const { return m_normals.empty() ? ZeroNormal() : m_normals[f][0]; }
    // A quad's second-half normal, zero while the normals are not made.
    const CZVector3& Normal2(size_t f) const requires(Record::kNormals == 2) {
        return m_normals.empty() ? ZeroNormal() : m_normals[f][1];
    }
    bool HasNormals() const { return !m_normals.empty(); }
    // The normals of every face, made (zero) when missing, for a pass that
    // writes them.
    std::span<FaceNormals> EnsureNormals() {
        if (m_normals.size() != m_records.size()) m_normals.resize(m_records.size());
        return m_normals;
    }
    // Face f's normal (a quad's first half) := n; the normals made when missing.
    void SetNormal(size_t f, const CZVector3& n) { EnsureNormals()[f][0] = n; }
    void SetNormal2(size_t f, const CZVector3& n) requires(Record::kNormals == 2) {
        EnsureNormals()[f][1] = n;
    }

    // n faces: new ones have empty records, zero normals and no blocks.
    void resize(size_t n);
    // No faces; the storage stays for faces to come.
    void clear();
    // No faces and no storage.
    void Release();
    // Gives memory back once less than half of it is used.
    void ShrinkIfSparse();

    // Face f's block, null when it has none.
    CornerNormals* GetCornerNormals(size_t f) {
        return m_records[f].HasCornerNormals() ? &m_blocks->cornerNormals[f] : nullptr;
    }
    const CornerNormals* GetCornerNormals(size_t f) const {
        return m_records[f].HasCornerNormals() ? &m_blocks->cornerNormals[f] : nullptr;
    }
    CornerUVs* GetCornerUVs(size_t f) {
        return m_records[f].HasCornerUVs() ? &m_blocks->cornerUVs[f] : nullptr;
    }
    const CornerUVs* GetCornerUVs(size_t f) const {
        return m_records[f].HasCornerUVs() ? &m_blocks->cornerUVs[f] : nullptr;
    }
    CZColor* GetColor(size_t f) { return m_records[f].HasColor() ? &m_blocks->colors[f] : nullptr; }
    const CZColor* GetColor(size_t f) const {
        return m_records[f].HasColor() ? &m_blocks->colors[f] : nullptr;
    }
    // Face f's block, made when missing (zero corner normals and
    // coordinates; a new colour is opaque black, the caller writes R, G, B).
    CornerNormals& EnsureCornerNormals(size_t f);
    CornerUVs& EnsureCornerUVs(size_t f);
    CZColor& EnsureColor(size_t f);
    void FreeCornerNormals(size_t f) {
        m_records[f].blocks &= static_cast<uint8_t>(~zfaceblock::kCornerNormals);
    }
    void FreeCornerUVs(size_t f) { m_records[f].blocks &= static_cast<uint8_t>(~zfaceblock::kCornerUVs); }
    void FreeColor(size_t f) { m_records[f].blocks &= static_cast<uint8_t>(~zfaceblock::kColor); }
    // The block on every face.
    void EnsureAllCornerNormals();
    void EnsureAllColors(const CZColor& color);
    void FreeAllCornerNormals();
    void FreeAllCornerUVs();
    void FreeAllColors();

    // Face f := other's face g: colour (block made and copied, or freed when
    // the other has none), normal(s), corner normals and corner coordinates
    // (likewise), flags.
    void CopyFrom(size_t f, const CZFaceRecordArray& other, size_t g);
    // Faces 0 .. other's count - 1 := the other's faces (as CopyFrom face by
    // face); the array holds at least that many faces.
    void CopyFaces(const CZFaceRecordArray& other);

    [[nodiscard]] int32_t Write(CZOStream& stream, size_t f, bool withColor) const;
    // Stops at the first failing read and answers it; the face keeps what
    // was read, except a corner coordinate block that failed, which is freed.
    int32_t Read(CZIStream& stream, size_t f, bool withColor);
    // Faces first .. first + n - 1 read one after the other as Read would;
    // where the stream lends its memory the records are decoded from it.
    [[nodiscard]] int32_t ReadFaces(CZIStream& stream, size_t first, size_t n, bool withColor);
    // The fewest bytes a record of this stream takes.
    static int32_t MinStreamSize(const CZIStream& stream, bool withColor);

    // Keeps the faces whose removed(f) is false, closed up in their order;
    // answers how many removed faces had their colour marked.
    template <typename Removed>
    int32_t RemoveIf(Removed removed);

private:
    // The block arrays, each empty or one slot per face. Most meshes have no
    // blocks at all, so the arrays are made when the first block is (a
    // record with a block bit set implies they exist) and keep the mesh
    // object small.
    struct ZBlocks {
        explicit ZBlocks(ZBulkArena* arena)
            : cornerNormals(ZArenaAllocator<CornerNormals>(arena)),
              cornerUVs(ZArenaAllocator<CornerUVs>(arena)),
              colors(ZArenaAllocator<CZColor>(arena)) {}
        bool empty() const { return cornerNormals.empty() && cornerUVs.empty() && colors.empty(); }
        ZArenaVector<CornerNormals> cornerNormals;
        ZArenaVector<CornerUVs> cornerUVs;
        ZArenaVector<CZColor> colors;
    };
    ZBlocks& Blocks() {
        // The records' allocator holds the arena the blocks come from too.
        if (!m_blocks) m_blocks = std::make_unique<ZBlocks>(m_records.get_allocator().GetArena());
        return *m_blocks;
    }

    static const CZVector3& ZeroNormal() {
        static const CZVector3 zero;
        return zero;
    }

    ZArenaVector<Record> m_records;
    // Empty until made, else one slot per face.
    ZArenaVector<FaceNormals> m_normals;
    std::unique_ptr<ZBlocks> m_blocks;
};

template <typename Record>
template <typename Removed>
int32_t CZFaceRecordArray<Record>::RemoveIf(Removed removed) {
    const size_t count = m_records.size();
    int32_t marked = 0;
    size_t to = 0;
    const bool anyBlocks = m_blocks && !m_blocks->empty();
    if (!anyBlocks) {
        // Each record is written whether it stays or not (one that goes is
        // overwritten by the next that stays), so that the loop does not
        // branch on the answer.
        for (size_t f = 0; f < count; ++f) {
            const bool gone = removed(f);
            marked += (gone && (m_records[f].flags & zfacemark::kColor)) ? 1 : 0;
            m_records[to] = m_records[f];
            if (!m_normals.empty()) m_normals[to] = m_normals[f];
            to += gone ? 0 : 1;
        }
        resize(to);
        return marked;
    }
    for (size_t f = 0; f < count; ++f) {
        if (removed(f)) {
            marked += (m_records[f].flags & zfacemark::kColor) ? 1 : 0;
            continue;
        }
        if (to != f) {
            m_records[to] = m_records[f];
            if (!m_normals.empty()) m_normals[to] = m_normals[f];
            ZBlocks& b = *m_blocks;
            if (!b.cornerNormals.empty()) b.cornerNormals[to] = b.cornerNormals[f];
            if (!b.cornerUVs.empty()) b.cornerUVs[to] = b.cornerUVs[f];
            if (!b.colors.empty()) b.colors[to] = b.colors[f];
        }
        ++to;
    }
    resize(to);
    return marked;
}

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
extern template class CZFaceRecordArray<CZTriangleRecord>;
extern template class CZFaceRecordArray<CZQuadRecord>;
