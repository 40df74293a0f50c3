// CZMeshSurface: adding faces, setting their corners with the vertices' face
// lists kept right, and the edge list.
#include "geometry/meshes/MeshSurface.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <mutex>

namespace {

// The mutexes under which due face lists are laid out, one picked by the
// mesh's address. Readers on other threads hold no lock of the mesh (its
// access lock is a stack of masks, not a mutex), so the layout takes one of
// these; a mesh lays its lists out once at most between writes, so a few
// shared mutexes serve every mesh, where a mutex of its own would add 40
// bytes to each of the many small meshes of a scene.
std::mutex g_faceListMutexes[16];

std::mutex& FaceListMutexFor(const void* mesh) {
    return g_faceListMutexes[(reinterpret_cast<uintptr_t>(mesh) >> 6) % std::size(g_faceListMutexes)];
}

// Appends n entries to both face arrays (amortised: faces added one at a
// time do not copy the arrays each time).
template <typename Corners, typename Records>
void GrowFaces(Corners& corners, Records& records, int32_t n) {
    const size_t size = corners.size() + static_cast<size_t>(n);
    typename Corners::value_type unset;
    unset.fill(-1);
    corners.resize(size, unset);
    records.resize(size);
}

}  // namespace

void CZMeshSurface::LayOutDueFaceLists() const {
    // Const readers on several threads (the ray tracer's, other viewers')
    // may find the lists due at once: the first lays them out under the
    // mesh's mutex and clears the bits with release; the others wait on the
    // mutex and then find nothing due. Writers hold the mesh's write lock,
    // so no reader runs while bits are set or the corners change.
    std::lock_guard<std::mutex> lock(FaceListMutexFor(this));
    const uint8_t due = m_faceListsDue.load(std::memory_order_relaxed);
    if (due & kTriangleListsDue)
        m_vertexTriangles.RebuildFromFaces(m_triangles, (due & kTriangleCornersChecked) != 0);
    // Quads due have their lists made (SetFaceListsDue) unless there are
    // none, whose lists are empty as they are.
    if ((due & kQuadListsDue) && m_vertexQuads)
        m_vertexQuads->RebuildFromFaces(m_quads, (due & kQuadCornersChecked) != 0);
    m_faceListsDue.store(0, std::memory_order_release);
}

void CZMeshSurface::SetFaceListsDue(uint8_t due) {
    uint8_t bits = m_faceListsDue.load(std::memory_order_relaxed);
    if (due & kTriangleListsDue) {
        m_vertexTriangles.DropEntries();
        bits &= static_cast<uint8_t>(~kTriangleCornersChecked);
    }
    if (due & kQuadListsDue) {
        if (m_vertexQuads || !m_quads.empty()) QuadPool().DropEntries();
        bits &= static_cast<uint8_t>(~kQuadCornersChecked);
    }
    m_faceListsDue.store(static_cast<uint8_t>(bits | due), std::memory_order_release);
}

template <typename Record>
void CZMeshSurface::GiveNewFacesTheirBlocks(CZFaceRecordArray<Record>& records, size_t first) {
    const bool colored = GetColourMode() == kColorsPerFace;
    const bool crease = GetNormalMode() == kNormalsCrease;
    if (!colored && !crease) return;
    const CZColor color = colored ? GetDrawColor() : CZColor();
    for (size_t f = first; f < records.size(); ++f) {
        if (colored) records.EnsureColor(f) = color;
        if (crease) records.EnsureCornerNormals(f);
    }
}

void CZMeshSurface::AddTriangles(int32_t n) {
    const int32_t old = GetTriangleCount();
    if (n <= 0 || int64_t{GetFaceCount()} + n >= int64_t{std::numeric_limits<int32_t>::max()}) return;
    GrowFaces(m_triangles, m_triangleRecords, n);
    // The new faces' corners are unset (they join no list), so lists due
    // stay due; the corners are no longer all vertices.
    ClearFaceListBits(kTriangleCornersChecked);
    GiveNewFacesTheirBlocks(m_triangleRecords, static_cast<size_t>(old));
    OnParamElementsInserted(zmeshparam::kFaceColor, old, n);
}

void CZMeshSurface::AddQuads(int32_t n) {
    const int32_t old = GetQuadCount();
    if (n <= 0 || int64_t{GetFaceCount()} + n >= int64_t{std::numeric_limits<int32_t>::max()}) return;
    GrowFaces(m_quads, m_quadRecords, n);
    ClearFaceListBits(kQuadCornersChecked);
    GiveNewFacesTheirBlocks(m_quadRecords, static_cast<size_t>(old));
    OnParamElementsInserted(zmeshparam::kFaceColor, GetTriangleCount() + old, n);
}

void CZMeshSurface::SetTriangleCorner(int32_t t, int32_t k, int32_t v) {
    if (t < 0 || t >= GetTriangleCount() || k < 0 || k >= 3 || v < 0 || v >= GetVertexCount()) return;
    int32_t& corner = m_triangles[static_cast<size_t>(t)][static_cast<size_t>(k)];
    if (corner == v) return;
    if (m_faceBatch) {
        corner = v;
        return;
    }
    // The face moves from the list of the vertex the corner held to v's.
    CZVertexListPool& lists = TriangleLists();
    lists.RemoveFirst(corner, t);
    lists.Append(v, t);
    corner = v;
}

void CZMeshSurface::SetQuadCorner(int32_t q, int32_t k, int32_t v) {
    if (q < 0 || q >= GetQuadCount() || k < 0 || k >= 4 || v < 0 || v >= GetVertexCount()) return;
    int32_t& corner = m_quads[static_cast<size_t>(q)][static_cast<size_t>(k)];
    if (corner == v) return;
    if (m_faceBatch) {
        corner = v;
        return;
    }
    CZVertexListPool& lists = QuadLists();
    lists.RemoveFirst(corner, q);
    lists.Append(v, q);
    corner = v;
}

void CZMeshSurface::SetTriangle(int32_t t, int32_t a, int32_t b, int32_t c, bool flip) {
    SetTriangleCorner(t, 0, a);
    SetTriangleCorner(t, 1, flip ? c : b);
    SetTriangleCorner(t, 2, flip ? b : c);
}

void CZMeshSurface::SetQuad(int32_t q, int32_t a, int32_t b, int32_t c, int32_t d, bool flip) {
    SetQuadCorner(q, 0, a);
    SetQuadCorner(q, 1, flip ? d : b);
    SetQuadCorner(q, 2, c);
    SetQuadCorner(q, 3, flip ? b : d);
}

void CZMeshSurface::RebuildVertexTriangleLists() {
    ClearFaceListBits(kTriangleListsDue | kTriangleCornersChecked);
    m_vertexTriangles.RebuildFromFaces(m_triangles);
}

void CZMeshSurface::RebuildVertexQuadLists() {
    ClearFaceListBits(kQuadListsDue | kQuadCornersChecked);
    // No quads and no lists yet: every list is empty already.
    if (m_vertexQuads || !m_quads.empty()) QuadPool().RebuildFromFaces(m_quads);
}

CZVertexListPool& CZMeshSurface::QuadPool() {
    if (!m_vertexQuads) {
        m_vertexQuads = std::make_unique<CZVertexListPool>(SmallBlockArena());
        m_vertexQuads->InsertVertices(0, m_vertexTriangles.GetVertexCount());
    }
    return *m_vertexQuads;
}

void CZMeshSurface::EndFaceBatch() {
    if (!m_faceBatch) return;
    m_faceBatch = false;
    RebuildVertexTriangleLists();
    RebuildVertexQuadLists();
}

// ---------------------------------------------------------------------------
// Edges

int32_t CZMeshSurface::FindOrAddEdge(int32_t a, int32_t b, int32_t face) {
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    if (lo < 0 || hi >= GetVertexCount()) return -1;
    ZRareData& rare = RareData();
    // Each edge is listed at both its vertices, so the shorter list is
    // searched: an apex or pole shared by thousands of faces would otherwise
    // be scanned once for each of its edges.
    auto lowList = rare.vertexEdges.GetList(lo);
    auto highList = rare.vertexEdges.GetList(hi);
    for (int32_t e : highList.size() < lowList.size() ? highList : lowList) {
        CZMeshEdge& edge = rare.edges[static_cast<size_t>(e)];
        if (edge.low != lo || edge.high != hi) continue;
        // A third face on the same edge is not recorded.
        if (edge.secondFace == -1) edge.secondFace = face;
        return e;
    }
    const auto e = static_cast<int32_t>(rare.edges.size());
    rare.edges.push_back({lo, hi, face, -1, 0});
    rare.vertexEdges.Append(lo, e);
    rare.vertexEdges.Append(hi, e);
    return e;
}

void CZMeshSurface::BuildEdges(bool withFaceEdges) {
    ZRareData& rare = RareData();
    rare.edges.clear();
    rare.boundaryEdgeCount = 0;
    const size_t room = 3 * m_triangles.size() + 4 * m_quads.size();
    if (rare.edges.capacity() < room) {
        zbulk::ReleaseStorage(rare.edges);
        rare.edges.reserve(room);
    }
    if (withFaceEdges) {
        rare.triangleEdges.assign(m_triangles.size(), {-1, -1, -1});
        rare.quadEdges.assign(m_quads.size(), {-1, -1, -1, -1});
    }
    rare.vertexEdges.ClearAll();

    for (size_t t = 0; t < m_triangles.size(); ++t) {
        const auto& c = m_triangles[t];
        for (size_t j = 0; j < 3; ++j) {
            const int32_t e = FindOrAddEdge(c[j], c[(j + 1) % 3], static_cast<int32_t>(t));
            if (withFaceEdges) rare.triangleEdges[t][j] = e;
        }
    }
    const int32_t triangles = GetTriangleCount();
    for (size_t q = 0; q < m_quads.size(); ++q) {
        const auto& c = m_quads[q];
        for (size_t j = 0; j < 4; ++j) {
            const int32_t e = FindOrAddEdge(c[j], c[(j + 1) % 4], triangles + static_cast<int32_t>(q));
            if (withFaceEdges) rare.quadEdges[q][j] = e;
        }
    }
    rare.boundaryEdgeCount = static_cast<int32_t>(std::count_if(
        rare.edges.begin(), rare.edges.end(), [](const CZMeshEdge& e) { return e.secondFace == -1; }));
    m_stale.edges = false;
    if (withFaceEdges) m_stale.faceEdges = false;
}
