// CZMeshSurface: removing faces and vertices, flipping the winding, 1-to-4
// subdivision and the removal of flat vertices with their holes filled.
#include "foundation/math/Color.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;
// Ring corners that turn by less than this (as a sine) are flat: the points
// of a subdivided side are on one line only within rounding, and a sliver
// cut along such a line would join two vertices that the face beyond the
// line joins too.
constexpr double kFillFlatTolerance = 1e-4;

// The entries of a caller's index list that are indexes below count, each
// once, in list order.
std::vector<int32_t> ValidDistinct(std::span<const int32_t> list, int32_t count) {
    std::vector<int32_t> out;
    std::vector<bool> seen(static_cast<size_t>(std::max(count, 0)), false);
    for (const int32_t i : list) {
        if (i < 0 || i >= count || seen[static_cast<size_t>(i)]) continue;
        seen[static_cast<size_t>(i)] = true;
        out.push_back(i);
    }
    return out;
}

std::span<const int32_t> ItemsOf(const CZLongFArray& list) {
    return list.GetItems();
}

// Bits set in each byte value.
constexpr std::array<uint8_t, 256> kBitsInByte = [] {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t b = i; b != 0; b >>= 1) table[i] = static_cast<uint8_t>(table[i] + (b & 1u));
    return table;
}();
static_assert(kBitsInByte[0] == 0 && kBitsInByte[0xFF] == 8 && kBitsInByte[0x81] == 2);

// A set of removed indexes below a count, kept as bits with the number of
// removed indexes before each 64 of them and, inside those, before each
// byte, so that the new index of a kept one costs a few reads and a small
// table look-up, and the whole set takes under a quarter byte per index (a
// fresh block of memory is costly to touch; a million faces take 190 KB).
class CZRemovalSet {
public:
    explicit CZRemovalSet(size_t count) : m_count(count), m_bits((count + 7) / 8, 0) {}
    size_t GetCount() const { return m_count; }
    size_t GetRemovedCount() const { return m_removed; }
    // Marks i; false when i is out of range or already marked.
    bool Mark(int32_t i) {
        if (i < 0 || static_cast<size_t>(i) >= m_count) return false;
        uint8_t& byte = m_bits[static_cast<size_t>(i) >> 3];
        const auto bit = static_cast<uint8_t>(1u << (static_cast<unsigned>(i) & 7u));
        if (byte & bit) return false;
        byte |= bit;
        ++m_removed;
        return true;
    }
    bool IsRemoved(size_t i) const { return (m_bits[i >> 3] >> (i & 7u)) & 1u; }
    // Marks i (in range, not yet marked) when gone is true, without a
    // branch on gone.
    void MarkIf(size_t i, bool gone) {
        m_bits[i >> 3] = static_cast<uint8_t>(m_bits[i >> 3] | (unsigned{gone} << (i & 7u)));
        m_removed += gone ? 1 : 0;
    }
    // Rewrites an entry of a face list as the removal leaves it (for
    // CZVertexListPool::RewriteEntries): a removed face's entry goes, a kept
    // one takes its new index, entries that are not faces of the set stay
    // (those past its end move down by the removed count). Holds plain
    // pointers into the sealed set, so that the loop that calls it for
    // every entry keeps them in registers.
    struct ZRenumber {
        const uint8_t* bits;
        const int32_t* wordBefore;
        const uint8_t* byteBefore;
        size_t count;
        int32_t removed;
        bool operator()(int32_t& f) const {
            const auto i = static_cast<size_t>(f);
            if (i >= count) {
                f -= f >= 0 ? removed : 0;
                return true;
            }
            const size_t b = i >> 3;
            const unsigned byte = bits[b], bit = static_cast<unsigned>(i) & 7u;
            f = f - wordBefore[b >> 3] - byteBefore[b] - kBitsInByte[byte & ((1u << bit) - 1u)];
            return ((byte >> bit) & 1u) == 0;
        }
    };
    // Seals the set and answers its renumbering.
    ZRenumber Renumbering() {
        Seal();
        return {m_bits.data(), m_wordBefore.data(), m_byteBefore.data(), m_count,
                static_cast<int32_t>(m_removed)};
    }

private:
    // Counts the marks before every 64 indexes and every byte.
    void Seal() {
        m_wordBefore.assign((m_bits.size() + 7) / 8, 0);
        m_byteBefore.assign(m_bits.size(), 0);
        int32_t before = 0;
        uint8_t inWord = 0;
        for (size_t b = 0; b < m_bits.size(); ++b) {
            if ((b & 7u) == 0) {
                m_wordBefore[b >> 3] = before;
                inWord = 0;
            }
            m_byteBefore[b] = inWord;
            inWord = static_cast<uint8_t>(inWord + kBitsInByte[m_bits[b]]);
            before += kBitsInByte[m_bits[b]];
        }
    }

    size_t m_count;
    std::vector<uint8_t> m_bits;
    std::vector<int32_t> m_wordBefore;
    std::vector<uint8_t> m_byteBefore;
    size_t m_removed = 0;
};

// Drops the records of the marked faces of one kind (their corners are
// closed up by the caller): every vertex's list of that kind is renumbered
// in one pass, as removing the indexes one by one from the largest down
// would leave it (a removed index leaves the list, larger ones move down),
// and the kept records close up in their order. Answers how many removed
// faces had their colour marked. Without lists (the caller lays them out
// anew) only the records change.
template <typename Record>
int32_t DropMarkedRecords(CZFaceRecordArray<Record>& records, CZVertexListPool* lists,
                          CZRemovalSet& removedFaces) {
    const size_t count = removedFaces.GetCount();
    const size_t removed = removedFaces.GetRemovedCount();
    if (removed == 0) return 0;
    if (removed == count) {
        if (lists) lists->ClearAll();
        int32_t marked = 0;
        for (const Record& record : records) marked += (record.flags & zfacemark::kColor) ? 1 : 0;
        records.Release();
        return marked;
    }
    if (lists) lists->RewriteEntries(removedFaces.Renumbering());
    const int32_t marked = records.RemoveIf([&](size_t f) { return removedFaces.IsRemoved(f); });
    // Memory goes back once the arrays are less than half used, so that a
    // removal costs no copy of what stays but the arrays never hold more
    // than twice their faces.
    records.ShrinkIfSparse();
    return marked;
}

// The corner array once its first `kept` entries are the faces that stay.
template <typename Face>
void KeepFirstCorners(ZArenaVector<Face>& corners, size_t kept) {
    if (kept == 0) {
        zbulk::ReleaseStorage(corners);
        return;
    }
    corners.resize(kept);
    if (kept < corners.capacity() / 2) corners.shrink_to_fit();
}

// Without lists (they are due: laid out from the corners left when first
// used) only the corners and records change.
template <typename Face, typename Record>
int32_t RemoveFaceSet(ZArenaVector<Face>& corners, CZFaceRecordArray<Record>& records,
                      CZVertexListPool* lists, std::span<const int32_t> list) {
    CZRemovalSet removed(corners.size());
    for (const int32_t f : list) removed.Mark(f);
    if (removed.GetRemovedCount() == 0) return 0;
    size_t to = 0;
    for (size_t f = 0; f < corners.size(); ++f) {
        if (removed.IsRemoved(f)) continue;
        if (to != f) corners[to] = corners[f];
        ++to;
    }
    KeepFirstCorners(corners, to);
    return DropMarkedRecords(records, lists, removed);
}

// RemoveFacesAt for faces whose lists are laid out anew afterwards and
// whose records hold no optional block: corners and records close up in
// the one pass that renumbers the corners, with no set of removed faces.
// Answers how many removed faces had their colour marked.
template <typename Face, typename Record>
int32_t RemoveFacesAndRecords(ZArenaVector<Face>& corners, CZFaceRecordArray<Record>& records,
                              std::span<const int32_t> newVertex, bool& outside) {
    const size_t count = corners.size();
    Face* const faces = corners.data();
    Record* const kept = records.Records().data();
    const int32_t* const table = newVertex.data();
    const size_t vertices = newVertex.size();
    size_t to = 0;
    int32_t marked = 0;
    for (size_t f = 0; f < count; ++f) {
        Face face = faces[f];
        bool uses = false;
        for (int32_t& c : face) {
            if (static_cast<size_t>(c) >= vertices) {
                outside = true;  // not a vertex
                continue;
            }
            c = table[static_cast<size_t>(c)];
            uses |= c < 0;
        }
        // Written whether it stays or not (a face that goes is overwritten
        // by the next that stays), so that the loop does not branch on it.
        const Record record = kept[f];
        marked += (uses && (record.flags & zfacemark::kColor)) ? 1 : 0;
        faces[to] = face;
        kept[to] = record;
        to += uses ? 0 : 1;
    }
    if (to == count) return 0;
    KeepFirstCorners(corners, to);
    if (to == 0) {
        records.Release();
    } else {
        records.resize(to);
        records.ShrinkIfSparse();
    }
    return marked;
}

// Whether any face of the kind holds an optional block.
template <typename Record>
bool AnyFaceBlocks(const CZFaceRecordArray<Record>& records) {
    uint8_t blocks = 0;
    for (const Record& record : records) blocks |= record.blocks;
    return blocks != 0;
}

// Removes every face of one kind that uses a listed vertex (ascending,
// distinct, in range) and gives every other corner the index it takes once
// those vertices are gone (newVertex: the new index of every vertex, -1 for
// a listed one; corners that are not vertices stay as they are). A few
// vertices name their faces through their lists; for many, the same pass
// over the corners that renumbers them finds the same faces with reads in
// memory order, so lists that hold no entries yet (due to be laid out) find
// the same, and so does a kind that has no lists (null: every one empty).
// With relay the lists are read but left as they are, for the caller to
// lay out anew; outside is set when a corner left is not a vertex.
template <typename Face, typename Record>
int32_t RemoveFacesAt(ZArenaVector<Face>& corners, CZFaceRecordArray<Record>& records,
                      CZVertexListPool* lists, std::span<const int32_t> vertices,
                      std::span<const int32_t> newVertex, bool relay, bool& outside) {
    if (relay && !AnyFaceBlocks(records)) return RemoveFacesAndRecords(corners, records, newVertex, outside);
    CZRemovalSet removed(corners.size());
    const bool throughLists = lists && vertices.size() * 64 < newVertex.size();
    if (throughLists)
        for (const int32_t v : vertices)
            for (const int32_t f : lists->GetList(v)) removed.Mark(f);
    size_t to = 0;
    for (size_t f = 0; f < corners.size(); ++f) {
        if (throughLists && removed.IsRemoved(f)) continue;
        Face face = corners[f];
        bool uses = false;
        for (int32_t& c : face) {
            if (static_cast<size_t>(c) >= newVertex.size()) {
                outside = true;  // not a vertex
                continue;
            }
            c = newVertex[static_cast<size_t>(c)];
            uses |= c < 0;
        }
        // Written whether it stays or not (a face that goes is overwritten
        // by the next that stays), so that the loop does not branch on it.
        removed.MarkIf(f, uses);
        corners[to] = face;
        to += uses ? 0 : 1;
    }
    KeepFirstCorners(corners, to);
    if (relay) return DropMarkedRecords(records, static_cast<CZVertexListPool*>(nullptr), removed);
    // Every face of a listed vertex goes, so its list ends empty: the
    // renumbering need not read it.
    if (lists)
        for (const int32_t v : vertices) lists->Clear(v);
    return DropMarkedRecords(records, lists, removed);
}

uint64_t PairKey(int32_t a, int32_t b) {
    const auto lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
    return (uint64_t{lo} << 32) | hi;
}

ZGeomAccess WithColourBits(ZGeomAccess mask, int32_t colourMode) {
    if (colourMode == CZMeshSurface::kColorsPerVertex)
        mask |= zgeom::kReadVertexColors | zgeom::kWriteVertexColors;
    if (colourMode == CZMeshSurface::kColorsPerFace) mask |= zgeom::kReadFaceColors | zgeom::kWriteFaceColors;
    return mask;
}

}  // namespace

// ---------------------------------------------------------------------------
// Removal and winding

// Lists due stay due: renumbering lists laid out from the corners gives
// what laying them out from the corners left gives.
void CZMeshSurface::RemoveTriangles(std::span<const int32_t> triangles) {
    const bool due = (m_faceListsDue.load(std::memory_order_relaxed) & kTriangleListsDue) != 0;
    m_markedFaces -=
        RemoveFaceSet(m_triangles, m_triangleRecords, due ? nullptr : &m_vertexTriangles, triangles);
}

void CZMeshSurface::RemoveQuads(std::span<const int32_t> quads) {
    const bool due = (m_faceListsDue.load(std::memory_order_relaxed) & kQuadListsDue) != 0;
    m_markedFaces -= RemoveFaceSet(m_quads, m_quadRecords, due ? nullptr : m_vertexQuads.get(), quads);
}

void CZMeshSurface::RemoveFacesOfVertices(std::span<const int32_t> vertices) {
    std::vector<int32_t> removed = ValidDistinct(vertices, GetVertexCount());
    if (removed.empty()) return;
    std::sort(removed.begin(), removed.end());
    LayOutFaceLists();
    RemoveFacesOfSortedVertices(removed);
}

bool CZMeshSurface::RemoveFacesOfSortedVertices(std::span<const int32_t> ascending, bool relayLists) {
    // One read per corner: a plain table is cheaper to renumber through than
    // anything more compact.
    const auto count = static_cast<size_t>(GetVertexCount());
    const std::unique_ptr<int32_t[]> table(new int32_t[std::max<size_t>(count, 1)]);
    size_t next = 0;
    int32_t kept = 0;
    for (size_t v = 0; v < count; ++v) {
        const bool gone = next < ascending.size() && static_cast<size_t>(ascending[next]) == v;
        next += gone ? 1 : 0;
        table[v] = gone ? -1 : kept++;
    }
    const std::span<const int32_t> newVertex(table.get(), count);
    // Corners as they will stand once the vertices are gone (highest first
    // is the same as all at once against the sorted list).
    bool outside = false;
    m_markedFaces -= RemoveFacesAt(m_triangles, m_triangleRecords, &m_vertexTriangles, ascending, newVertex,
                                   relayLists, outside);
    m_markedFaces -=
        RemoveFacesAt(m_quads, m_quadRecords, m_vertexQuads.get(), ascending, newVertex, relayLists, outside);
    return !outside;
}

void CZMeshSurface::RemoveVertices(const CZLongFArray& vertices) {
    if (vertices.IsEmpty()) return;
    std::vector<int32_t> removed = ValidDistinct(ItemsOf(vertices), GetVertexCount());
    if (removed.empty()) return;
    std::sort(removed.begin(), removed.end());
    CZGeometryLock lock(*this, zgeom::kWriteTopology | zgeom::kReadTopology);
    // Lists in face order come out of the removal as laying them out anew
    // from the corners that are left gives them, which costs less than
    // renumbering every entry in place: they let go of their entries here
    // and are laid out again once the vertices are gone.
    // Lists due (they hold no entries and read as in face order) are
    // relayed too, and stay due: laid out once they are used. A relayed
    // removal finds the faces to go from the corners (the lists only spare
    // it reads), so empty lists do.
    const bool relay = !m_faceBatch && m_vertexTriangles.IsInFaceOrder() &&
                       (!m_vertexQuads || m_vertexQuads->IsInFaceOrder());
    if (!relay) LayOutFaceLists();
    const bool due = AreFaceListsDue();
    const bool allVertices = RemoveFacesOfSortedVertices(removed, relay);
    if (relay) {
        ForgetDueFaceLists();
        m_vertexTriangles.DropEntries();
        if (m_vertexQuads) m_vertexQuads->DropEntries();
    }
    RemoveVerticesAt(removed);
    if (relay && due) {
        const uint8_t checked = allVertices ? kTriangleCornersChecked | kQuadCornersChecked : 0;
        SetFaceListsDue(static_cast<uint8_t>(kTriangleListsDue | kQuadListsDue | checked));
    } else if (relay) {
        m_vertexTriangles.RebuildFromFaces(m_triangles, allVertices);
        if (m_vertexQuads || !m_quads.empty()) QuadPool().RebuildFromFaces(m_quads, allVertices);
    }
}

void CZMeshSurface::FlipFaces() {
    CZGeometryLock lock(*this, zgeom::kWriteTopology | zgeom::kReadTopology);
    for (size_t t = 0; t < m_triangles.size(); ++t) {
        std::swap(m_triangles[t][1], m_triangles[t][2]);
        // Corner texture coordinates stay with their vertices.
        if (auto* uvs = m_triangleRecords.GetCornerUVs(t)) std::swap((*uvs)[1], (*uvs)[2]);
    }
    for (size_t q = 0; q < m_quads.size(); ++q) {
        std::swap(m_quads[q][1], m_quads[q][3]);
        if (auto* uvs = m_quadRecords.GetCornerUVs(q)) std::swap((*uvs)[1], (*uvs)[3]);
    }
    // Lists due stay due, to be laid out from the flipped corners; the
    // others are laid out anew now.
    const uint8_t due = m_faceListsDue.load(std::memory_order_relaxed);
    if (!(due & kTriangleListsDue)) RebuildVertexTriangleLists();
    if (!(due & kQuadListsDue)) RebuildVertexQuadLists();
    SetFlipped(!IsFlipped());
}

// ---------------------------------------------------------------------------
// Subdivision

void CZMeshSurface::SelectSubdivisionFaces(std::span<const int32_t> vertices, std::vector<int32_t>& triangles,
                                           std::vector<int32_t>& quads) const {
    auto marked = [this](int32_t v) { return IsParamMarked(zgeomparam::kVertex, v); };
    std::vector<bool> seenTriangles(m_triangles.size(), false), seenQuads(m_quads.size(), false);
    for (const int32_t v : vertices) {
        if (v < 0 || v >= GetVertexCount()) continue;
        for (const int32_t t : GetVertexTriangles(v)) {
            if (t < 0 || static_cast<size_t>(t) >= m_triangles.size() ||
                seenTriangles[static_cast<size_t>(t)])
                continue;
            seenTriangles[static_cast<size_t>(t)] = true;
            const auto& c = m_triangles[static_cast<size_t>(t)];
            if (std::all_of(c.begin(), c.end(), marked)) triangles.push_back(t);
        }
        for (const int32_t q : GetVertexQuads(v)) {
            if (q < 0 || static_cast<size_t>(q) >= m_quads.size() || seenQuads[static_cast<size_t>(q)])
                continue;
            seenQuads[static_cast<size_t>(q)] = true;
            const auto& c = m_quads[static_cast<size_t>(q)];
            if (std::all_of(c.begin(), c.end(), marked)) quads.push_back(q);
        }
    }
}

bool CZMeshSurface::CanSubdivide(const CZLongFArray* vertices) {
    CZGeometryLock lock(*this, zgeom::kReadTopology);
    int64_t faces = int64_t{GetTriangleCount()} + GetQuadCount();
    if (!vertices || vertices->IsEmpty()) {
        faces *= 4;
    } else {
        std::vector<int32_t> triangles, quads;
        SelectSubdivisionFaces(ValidDistinct(ItemsOf(*vertices), GetVertexCount()), triangles, quads);
        faces += 3 * (int64_t{static_cast<int64_t>(triangles.size())} + static_cast<int64_t>(quads.size()));
    }
    return faces <= kSubdivisionFaceLimit;
}

void CZMeshSurface::Subdivide(const CZLongFArray* vertices, int32_t levels) {
    if (levels <= 0) return;
    CZGeometryLock lock(*this, WithColourBits(zgeom::kRebuild | zgeom::kReadTopology | zgeom::kReadPositions,
                                              GetColourMode()));
    if (GetVertexCount() == 0 || GetFaceCount() == 0) return;
    // A list that names no vertex selects nothing (not every face).
    const bool withList = vertices && !vertices->IsEmpty();
    const std::vector<int32_t> list =
        withList ? ValidDistinct(ItemsOf(*vertices), GetVertexCount()) : std::vector<int32_t>();
    for (int32_t level = 0; level < levels; ++level) {
        if (withList && list.empty()) break;
        if (!SubdivideOnce(withList ? std::span<const int32_t>(list) : std::span<const int32_t>())) break;
    }
    EnsureAllCornerNormals();
}

bool CZMeshSurface::SubdivideOnce(std::span<const int32_t> vertices) {
    std::vector<int32_t> triangles, quads;
    const int32_t n = GetVertexCount();
    if (!vertices.empty()) {
        SelectSubdivisionFaces(vertices, triangles, quads);
    } else {
        // Every face whose corners are all vertices.
        auto complete = [n](const auto& face) {
            return std::all_of(face.begin(), face.end(), [n](int32_t c) { return c >= 0 && c < n; });
        };
        for (int32_t t = 0; t < GetTriangleCount(); ++t)
            if (complete(m_triangles[static_cast<size_t>(t)])) triangles.push_back(t);
        for (int32_t q = 0; q < GetQuadCount(); ++q)
            if (complete(m_quads[static_cast<size_t>(q)])) quads.push_back(q);
    }
    if (triangles.empty() && quads.empty()) return false;

    // Midpoints of the unordered vertex pairs, new indexes in walk order;
    // each quad then gets its centre.
    struct Midpoint {
        int32_t i, j, m;
    };
    std::unordered_map<uint64_t, int32_t> table;
    table.reserve(3 * triangles.size() + 4 * quads.size());
    std::vector<Midpoint> midpoints;
    std::vector<int32_t> triangleMids(3 * triangles.size()), quadMids(5 * quads.size());
    int64_t next = n;
    auto midpointOf = [&](int32_t a, int32_t b) {
        const auto [it, inserted] = table.try_emplace(PairKey(a, b), static_cast<int32_t>(next));
        if (inserted) {
            midpoints.push_back({std::min(a, b), std::max(a, b), it->second});
            ++next;
        }
        return it->second;
    };
    for (size_t s = 0; s < triangles.size(); ++s) {
        const auto& c = m_triangles[static_cast<size_t>(triangles[s])];
        for (size_t k = 0; k < 3; ++k) triangleMids[3 * s + k] = midpointOf(c[k], c[(k + 1) % 3]);
        if (next >= std::numeric_limits<int32_t>::max()) return false;
    }
    for (size_t s = 0; s < quads.size(); ++s) {
        const auto& c = m_quads[static_cast<size_t>(quads[s])];
        for (size_t k = 0; k < 4; ++k) quadMids[5 * s + k] = midpointOf(c[k], c[(k + 1) % 4]);
        quadMids[5 * s + 4] = static_cast<int32_t>(next++);
        if (next >= std::numeric_limits<int32_t>::max()) return false;
    }
    if (InsertVertices(static_cast<int32_t>(next - n), n) != 0) return false;

    const bool vertexColours = GetColourMode() == kColorsPerVertex && HasVertexColors();
    const std::span<CZColor> colours = vertexColours ? GetVertexColorsForWrite() : std::span<CZColor>{};
    auto colourOf = [&](int32_t i) -> const CZColor& { return colours[static_cast<size_t>(i)]; };
    for (const Midpoint& mid : midpoints) {
        SetVertexPosition(mid.m, (GetVertexPosition(mid.j) + GetVertexPosition(mid.i)) * 0.5f);
        if (vertexColours)
            colours[static_cast<size_t>(mid.m)].SetBlend(colourOf(mid.i), colourOf(mid.j), 0.5f);
    }
    for (size_t s = 0; s < quads.size(); ++s) {
        const auto& c = m_quads[static_cast<size_t>(quads[s])];
        const int32_t z = quadMids[5 * s + 4];
        SetVertexPosition(z, (GetVertexPosition(c[0]) + GetVertexPosition(c[1]) + GetVertexPosition(c[2]) +
                              GetVertexPosition(c[3])) *
                                 0.25f);
        if (vertexColours) {
            CZColor a, b;
            a.SetBlend(colourOf(c[0]), colourOf(c[1]), 0.5f);
            b.SetBlend(colourOf(c[2]), colourOf(c[3]), 0.5f);
            colours[static_cast<size_t>(z)].SetBlend(a, b, 0.5f);
        }
    }

    const bool faceColours = GetColourMode() == kColorsPerFace;
    if (!triangles.empty()) {
        const int32_t first = GetTriangleCount();
        AddTriangles(static_cast<int32_t>(3 * triangles.size()));
        if (GetTriangleCount() == first + static_cast<int32_t>(3 * triangles.size())) {
            int32_t slot = first;
            for (size_t s = 0; s < triangles.size(); ++s, slot += 3) {
                const int32_t t = triangles[s];
                const auto c = m_triangles[static_cast<size_t>(t)];
                const int32_t m01 = triangleMids[3 * s], m12 = triangleMids[3 * s + 1],
                              m20 = triangleMids[3 * s + 2];
                SetTriangle(t, c[0], m01, m20, false);
                SetTriangle(slot, m01, m12, m20, false);
                SetTriangle(slot + 1, m01, c[1], m12, false);
                SetTriangle(slot + 2, m12, c[2], m20, false);
                if (faceColours) {
                    const CZColor colour = GetFaceColor(t);
                    for (int32_t k = 0; k < 3; ++k) SetFaceColor(slot + k, colour);
                }
            }
        }
    }
    if (!quads.empty()) {
        const int32_t first = GetQuadCount();
        AddQuads(static_cast<int32_t>(3 * quads.size()));
        if (GetQuadCount() == first + static_cast<int32_t>(3 * quads.size())) {
            int32_t slot = first;
            const int32_t triangleCount = GetTriangleCount();
            for (size_t s = 0; s < quads.size(); ++s, slot += 3) {
                const int32_t q = quads[s];
                const auto c = m_quads[static_cast<size_t>(q)];
                const int32_t* m = &quadMids[5 * s];  // m01, m12, m23, m30, centre
                SetQuad(q, c[0], m[0], m[4], m[3], false);
                SetQuad(slot, m[0], c[1], m[1], m[4], false);
                SetQuad(slot + 1, m[4], m[1], c[2], m[2], false);
                SetQuad(slot + 2, m[3], m[4], m[2], c[3], false);
                if (faceColours) {
                    const CZColor colour = GetFaceColor(triangleCount + q);
                    for (int32_t k = 0; k < 3; ++k) SetFaceColor(triangleCount + slot + k, colour);
                }
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Flat vertex removal

bool CZMeshSurface::RemoveVertexAndFill(const CZLongFArray* vertices, float angle, float fraction) {
    // A NaN fraction fails this test too.
    if (!(fraction > 0.0f)) return false;
    fraction = std::min(fraction, 1.0f);
    if (angle < 0.0f || angle > kPi) angle = std::fmod(std::fabs(angle), kPi);
    CZGeometryLock lock(*this, WithColourBits(0xB107, GetColourMode()));
    if (GetVertexCount() == 0 || GetFaceCount() == 0) return false;
    std::vector<int32_t> candidates;
    if (vertices) {
        candidates = ValidDistinct(ItemsOf(*vertices), GetVertexCount());
    } else {
        candidates.resize(static_cast<size_t>(GetVertexCount()));
        for (size_t i = 0; i < candidates.size(); ++i) candidates[i] = static_cast<int32_t>(i);
    }
    std::vector<int32_t> chosen;
    SelectRemovableVertices(candidates, angle, fraction, chosen);
    // Highest index first, so that the indexes still to come stay valid.
    std::sort(chosen.begin(), chosen.end(), std::greater<>());
    for (const int32_t v : chosen) RemoveVertexFill(v);
    EnsureAllCornerNormals();
    return !chosen.empty();
}

void CZMeshSurface::SelectRemovableVertices(std::span<const int32_t> vertices, float angle, float fraction,
                                            std::vector<int32_t>& chosen) {
    const float c = std::cos(angle);
    // Every step-th qualifying vertex; 1 / fraction saturates.
    const double inverse = 1.0 / static_cast<double>(fraction);
    const int64_t step = inverse >= static_cast<double>(std::numeric_limits<int32_t>::max())
                             ? std::numeric_limits<int32_t>::max()
                             : static_cast<int64_t>(inverse);
    const int32_t triangleCount = GetTriangleCount();
    auto normalOf = [&](int32_t face) -> const CZVector3& {
        return face < triangleCount ? m_triangleRecords.Normal(static_cast<size_t>(face))
                                    : m_quadRecords.Normal(static_cast<size_t>(face - triangleCount));
    };
    int64_t k = 0;
    for (const int32_t v : vertices) {
        if (v < 0 || v >= GetVertexCount()) continue;
        const std::span<const int32_t> edges = GetVertexEdges(v);
        // Surrounded by faces: as many edges as face uses.
        if (edges.size() != GetVertexTriangles(v).size() + GetVertexQuads(v).size()) continue;
        bool flat = true;
        for (const int32_t e : edges) {
            if (e < 0 || e >= GetEdgeCount()) continue;
            const CZMeshEdge& edge = GetEdges()[static_cast<size_t>(e)];
            if (edge.secondFace == -1) continue;
            if (!(normalOf(edge.firstFace).Dot(normalOf(edge.secondFace)) > c)) {
                flat = false;
                break;
            }
        }
        if (!flat) continue;
        if (step == 1) {
            chosen.push_back(v);
        } else if (++k % step == 0) {
            chosen.push_back(v);
        }
    }
}

void CZMeshSurface::RemoveVertexFill(int32_t v) {
    if (v < 0 || v >= GetVertexCount()) return;

    // 1. Every quad around v becomes two triangles (each quad once, even one
    //    that uses v twice), which keep the quad's colour and coordinates.
    const std::span<const int32_t> vertexQuads = GetVertexQuads(v);
    std::vector<int32_t> quads(vertexQuads.begin(), vertexQuads.end());
    std::sort(quads.begin(), quads.end());
    quads.erase(std::unique(quads.begin(), quads.end()), quads.end());
    quads.erase(std::remove_if(quads.begin(), quads.end(),
                               [this](int32_t q) { return q < 0 || q >= GetQuadCount(); }),
                quads.end());
    if (!quads.empty()) {
        const int32_t first = GetTriangleCount();
        AddTriangles(static_cast<int32_t>(2 * quads.size()));
        if (GetTriangleCount() != first + static_cast<int32_t>(2 * quads.size())) return;
        int32_t slot = first;
        for (const int32_t q : quads) {
            const auto c = m_quads[static_cast<size_t>(q)];
            SetQuadAsTriangles(slot, c[0], c[1], c[2], c[3], false);
            const auto quad = static_cast<size_t>(q);
            for (int32_t half = 0; half < 2; ++half) {
                const auto t = static_cast<size_t>(slot + half);
                const CZColor* quadColor = m_quadRecords.GetColor(quad);
                if (CZColor* color = m_triangleRecords.GetColor(t); quadColor && color) *color = *quadColor;
                if (const auto* quadUVs = m_quadRecords.GetCornerUVs(quad)) {
                    const auto uv = *quadUVs;
                    m_triangleRecords.EnsureCornerUVs(t) =
                        half == 0 ? std::array<CZVector2, 3>{uv[0], uv[1], uv[2]}
                                  : std::array<CZVector2, 3>{uv[0], uv[2], uv[3]};
                }
            }
            slot += 2;
        }
        RemoveQuads(quads);
    }

    // 2. The ring: the other corners of v's triangles, each once.
    std::vector<int32_t> ring;
    for (const int32_t t : GetVertexTriangles(v)) {
        if (t < 0 || t >= GetTriangleCount()) continue;
        for (const int32_t c : m_triangles[static_cast<size_t>(t)])
            if (c != v && c >= 0 && c < GetVertexCount() &&
                std::find(ring.begin(), ring.end(), c) == ring.end())
                ring.push_back(c);
    }

    if (ring.size() >= 3) {
        // 3. Around v by signed angle about its normal from the first ring
        //    vertex, (-pi, pi]; equal angles keep their ring order.
        const CZVector3 p = GetVertexPosition(v);
        CZVector3 normal, d;
        GetVertexNormal(v, normal);
        ZPerpendicularDirection(normal, GetVertexPosition(ring[0]) - p, d);
        std::vector<std::pair<float, int32_t>> around;
        around.reserve(ring.size());
        around.emplace_back(0.0f, ring[0]);
        for (size_t i = 1; i < ring.size(); ++i) {
            CZVector3 e;
            ZPerpendicularDirection(normal, GetVertexPosition(ring[i]) - p, e);
            const float a = d.IsZero() || e.IsZero() ? 0.0f : ZSignedAngleBetween(d, e, normal);
            around.emplace_back(a, ring[i]);
        }
        std::stable_sort(around.begin(), around.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        for (size_t i = 0; i < ring.size(); ++i) ring[i] = around[i].second;

        // 4. Fill the hole.
        const int32_t first = GetTriangleCount();
        AddTriangles(static_cast<int32_t>(ring.size() - 2));
        if (GetTriangleCount() == first + static_cast<int32_t>(ring.size() - 2))
            TriangulatePolygon(first, ring, normal, false, {}, kFillFlatTolerance);
    }

    // 5. The old faces around v go, then v itself.
    const int32_t removed[] = {v};
    RemoveFacesOfVertices(removed);
    RemoveVertexAt(v);
}
