// CZMeshSurface: face, vertex and corner normals, feature edges and the
// shading kind. The lock (MeshSurface.cpp) runs these when a reader asks for
// data whose stale flag is set.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {

// Computes the normals a mesh is shaded with and finds the feature edges at which smooth shading
// breaks. Corner positions give the face normals; these are summed into vertex normals and
// compared across edges for the feature marks, and corner normals draw on all of them. The Update
// methods store their result and then clear their own stale flag. Those that build on face normals
// read the stored ones without looking at that flag, so the face normals must be brought up to
// date first. The const getters work out a stale normal on the spot and store nothing.
constexpr float kPi = 3.1415927f;

// normalise((c - b) x (a - b)): counter-clockwise corners face the viewer.
CZVector3 TriangleNormal(const CZVector3& a, const CZVector3& b, const CZVector3& c) {
    // Taking both edges from b gives the same direction as (b - a) x (c - a). With a = (0,0,0), b
    // = (1,0,0) and c = (0,1,0) the edges are (-1,1,0) and (-1,0,0), and the normal is (0,0,1).
    CZVector3 n;
    n.SetCross(c - b, a - b);
    n.Normalize();
    return n;
}

}  // namespace

// Stores one normal for each triangle and two for each quad, for its halves 0-1-2 and 0-2-3. A
// face with a corner that names no vertex gets zero normals, which add nothing to the sums made at
// its other corners.
void CZMeshSurface::UpdateFaceNormals() {
    std::span<const CZVertex> vertices = GetVertices();
    const auto count = static_cast<uint32_t>(vertices.size());
    // Corners are compared as unsigned, so -1 is out of range too.
    const auto triangleNormals = m_triangleRecords.EnsureNormals();
    for (size_t t = 0; t < m_triangles.size(); ++t) {
        const auto& c = m_triangles[t];
        CZVector3& normal = triangleNormals[t][0];
        if (static_cast<uint32_t>(c[0]) >= count || static_cast<uint32_t>(c[1]) >= count ||
            static_cast<uint32_t>(c[2]) >= count) {
            normal = {};
            continue;
        }
        normal = TriangleNormal(vertices[static_cast<size_t>(c[0])].position,
                                vertices[static_cast<size_t>(c[1])].position,
                                vertices[static_cast<size_t>(c[2])].position);
    }
    // A live primitive's quads are planar: the second half shares the first's.
    const bool planarQuads = IsProceduralNow();
    const auto quadNormals = m_quadRecords.EnsureNormals();
    for (size_t q = 0; q < m_quads.size(); ++q) {
        const auto& c = m_quads[q];
        CZVector3& first = quadNormals[q][0];
        CZVector3& second = quadNormals[q][1];
        if (static_cast<uint32_t>(c[0]) >= count || static_cast<uint32_t>(c[1]) >= count ||
            static_cast<uint32_t>(c[2]) >= count || static_cast<uint32_t>(c[3]) >= count) {
            first = second = {};
            continue;
        }
        const CZVector3& p0 = vertices[static_cast<size_t>(c[0])].position;
        const CZVector3& p1 = vertices[static_cast<size_t>(c[1])].position;
        const CZVector3& p2 = vertices[static_cast<size_t>(c[2])].position;
        // (q1 - q0) x (q2 - q0) and (q2 - q0) x (q3 - q0).
        first.SetCross(p1 - p0, p2 - p0);
        first.Normalize();
        if (planarQuads) {
            second = first;
        } else {
            // On a bent quad the halves differ: corners (0,0,0), (1,0,0), (1,1,0), (0,1,1) give
            // the direction (0,0,1) for the first half and (1,-1,1) for the second.
            second.SetCross(p2 - p0, vertices[static_cast<size_t>(c[3])].position - p0);
            second.Normalize();
        }
    }
    m_stale.faceNormals = false;
}

// Adds the stored normals of the faces around a vertex and normalises the sum. Face normals are
// stored at unit length, so a small face weighs as much as a large one.
CZVector3 CZMeshSurface::SumOfFaceNormals(const CZMeshVertexInfo& info) const {
    CZVector3 sum;
    const auto triangles = static_cast<uint32_t>(m_triangleRecords.size());
    const auto quads = static_cast<uint32_t>(m_quadRecords.size());
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends of
    // the range.
    for (const int32_t t : info.triangles)
        if (static_cast<uint32_t>(t) < triangles) sum.Add(m_triangleRecords.Normal(static_cast<size_t>(t)));
    // Quads are numbered from 0 in their own list, not after the triangles, and a quad counts
    // once, with the normal of its first half.
    for (const int32_t q : info.quads)
        if (static_cast<uint32_t>(q) < quads) sum.Add(m_quadRecords.Normal(static_cast<size_t>(q)));
    sum.Normalize();
    return sum;
}

// Gives each vertex the normalised sum of its faces' normals, or (0,0,1) if it has no face. It
// works either face by face over the corners or vertex by vertex through the face lists, depending
// on whether the lists are laid out.
void CZMeshSurface::UpdateVertexNormals() {
    const int32_t count = GetVertexCount();
    std::span<CZVertex> vertices = CZGeometry::GetVertices();
    // Acquire pairs with the release store made when the lists are laid out, so a cleared bit
    // means that the finished lists are visible here too.
    const uint8_t due = m_faceListsDue.load(std::memory_order_acquire);
    // A kind without faces counts as due, since it has no list worth using. If one kind is due and
    // the other has faces with lists already made, the vertex by vertex route below is taken.
    const bool trianglesDue = m_triangles.empty() || (due & kTriangleListsDue);
    const bool quadsDue = m_quads.empty() || (due & kQuadListsDue);
    if ((due & (kTriangleListsDue | kQuadListsDue)) && trianglesDue && quadsDue) {
        // The vertices' face lists are not laid out (a mesh just read): when
        // they are, they list each vertex's faces in face order, triangles
        // and quads apart, so summing face by face over the corners adds
        // the same normals in the same order, without making the lists (a
        // large mesh drawn smooth would keep them for nothing else).
        std::vector<uint8_t> used(vertices.size(), 0);
        // The sums are built in the vertices themselves, so the old normals have to be cleared
        // first.
        for (CZVertex& vertex : vertices) vertex.normal = {};
        const auto sum = [&](const auto& faces, const auto& records) {
            for (size_t f = 0; f < faces.size(); ++f) {
                const CZVector3& normal = records.Normal(f);
                for (const int32_t v : faces[f]) {
                    // An unset corner, -1, is skipped, but the face's other corners still count as
                    // used, just as the face would stand in those vertices' lists.
                    if (static_cast<uint32_t>(v) >= static_cast<uint32_t>(count)) continue;
                    vertices[static_cast<size_t>(v)].normal.Add(normal);
                    used[static_cast<size_t>(v)] = 1;
                }
            }
        };
        sum(m_triangles, m_triangleRecords);
        sum(m_quads, m_quadRecords);
        // The used mark, not the length of the sum, picks the default: opposite normals can cancel
        // to zero at a vertex that does have faces.
        for (size_t i = 0; i < vertices.size(); ++i) {
            if (used[i])
                vertices[i].normal.Normalize();
            else
                vertices[i].normal = {0.0f, 0.0f, 1.0f};
        }
        m_stale.vertexNormals = false;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const std::optional<CZMeshVertexInfo> info = GetVertexInfo(i);
        CZVector3& normal = vertices[static_cast<size_t>(i)].normal;
        if (!info || (info->triangles.empty() && info->quads.empty())) {
            normal = {0.0f, 0.0f, 1.0f};
        } else {
            normal = SumOfFaceNormals(*info);
        }
    }
    m_stale.vertexNormals = false;
}

// Marks the edges and vertices at which smooth shading breaks and counts them for
// UpdateCornerNormals and GetShadingKind. It reads the edge list and the stored face normals as
// they are, so both must be current.
void CZMeshSurface::UpdateFeatureEdges() {
    ZRareData& rare = RareData();
    const int32_t vertexCount = GetVertexCount();
    // Edges number the faces triangles first: with 10 triangles, face 12 is quad 2. A quad is
    // represented by its first half's normal.
    auto faceNormal = [this](int32_t face) -> const CZVector3& {
        const int32_t triangles = GetTriangleCount();
        return face < triangles ? m_triangleRecords.Normal(static_cast<size_t>(face))
                                : m_quadRecords.Normal(static_cast<size_t>(face - triangles));
    };
    auto faceUses = [this](int32_t v) {
        return static_cast<int32_t>(GetVertexTriangles(v).size() + GetVertexQuads(v).size());
    };

    // Only an angle strictly between 0 and pi needs edges compared; in the other cases all edges
    // share one answer.
    if (m_smooth && m_useCreaseAngle && m_creaseAngle > 0.0f && m_creaseAngle < kPi) {
        rare.featureEdgeCount = rare.featureVertexCount = rare.featureFaceUses = 0;
        for (int32_t v = 0; v < vertexCount; ++v)
            if (uint8_t* flags = VertexFlagsAt(v)) *flags &= static_cast<uint8_t>(~zvertexmark::kFeature);
        const float c = std::cos(m_creaseAngle);
        for (CZMeshEdge& edge : rare.edges) {
            // The cosine falls as the angle grows, so a dot product at or below c means a bend of
            // at least the crease angle. With an angle of pi/3, c is 0.5: faces at 90 degrees (dot
            // 0) make a feature, faces at 30 degrees (0.87) do not. An edge with one face has
            // nothing to compare and is no feature here.
            const bool feature =
                edge.secondFace != -1 && faceNormal(edge.firstFace).Dot(faceNormal(edge.secondFace)) <= c;
            if (!feature) {
                edge.flags &= static_cast<uint8_t>(~CZMeshEdge::kFeature);
                continue;
            }
            edge.flags |= CZMeshEdge::kFeature;
            ++rare.featureEdgeCount;
            for (const int32_t end : {edge.low, edge.high}) {
                uint8_t* flags = VertexFlagsAt(end);
                // Several feature edges may meet at a vertex; the mark makes it count once. This
                // relies on the marks having been cleared above.
                if (!flags || (*flags & zvertexmark::kFeature)) continue;
                *flags |= zvertexmark::kFeature;
                ++rare.featureVertexCount;
                rare.featureFaceUses += faceUses(end);
            }
        }
    } else {
        // A flat mesh, or a crease angle of 0, is all features; a smooth mesh
        // without a crease angle, or with one of pi, has none.
        const bool all = !m_smooth || (m_useCreaseAngle && m_creaseAngle == 0.0f);
        // Here the edges with a single face are marked as well, so the feature count equals the
        // edge count, which GetShadingKind reads as flat.
        for (CZMeshEdge& edge : rare.edges) {
            if (all) {
                edge.flags |= CZMeshEdge::kFeature;
            } else {
                edge.flags &= static_cast<uint8_t>(~CZMeshEdge::kFeature);
            }
        }
        rare.featureEdgeCount = all ? GetEdgeCount() : 0;
        rare.featureVertexCount = rare.featureFaceUses = 0;
        for (int32_t v = 0; v < vertexCount; ++v) {
            uint8_t* flags = VertexFlagsAt(v);
            if (!flags) continue;
            if (all) {
                *flags |= zvertexmark::kFeature;
                ++rare.featureVertexCount;
                rare.featureFaceUses += faceUses(v);
            } else {
                *flags &= static_cast<uint8_t>(~zvertexmark::kFeature);
            }
        }
    }
    m_stale.featureEdges = false;
}

// Fills the corner normals of the faces that hold a block for them. Away from features a corner
// takes the vertex normal; at a feature vertex it sums only the faces that bend less than the
// crease angle from its own face.
void CZMeshSurface::UpdateCornerNormals() {
    const int32_t vertexCount = GetVertexCount();
    std::span<CZVertex> vertices = CZGeometry::GetVertices();
    // Corners at other vertices take the vertex normal; make sure they have
    // one (the vertex-normal flag stays as it was).
    if (m_stale.vertexNormals && GetFeatureVertexCount() < vertexCount) {
        // Feature vertices are passed over because their corners never read the vertex normal. As
        // those normals stay old, the stale flag must not be cleared here.
        for (int32_t i = 0; i < vertexCount; ++i) {
            const std::optional<CZMeshVertexInfo> info = GetVertexInfo(i);
            if (!info || (info->flags & zvertexmark::kFeature)) continue;
            vertices[static_cast<size_t>(i)].normal = info->triangles.empty() && info->quads.empty()
                                                          ? CZVector3{0.0f, 0.0f, 1.0f}
                                                          : SumOfFaceNormals(*info);
        }
    }
    const float c = std::cos(m_creaseAngle);
    const bool creaseZero = m_creaseAngle == 0.0f;
    const int32_t triangleCount = GetTriangleCount();

    // The corner normal of corner vertex v of face (whose normal is nf; self
    // is the face's index in its own list kind).
    auto cornerNormal = [&](int32_t v, const CZVector3& nf, bool isTriangle, int32_t self) {
        if (creaseZero) return nf;
        const std::optional<CZMeshVertexInfo> info = GetVertexInfo(v);
        if (!info) return nf;
        // No feature edge ends at this vertex, so its corners share the one vertex normal.
        if (!(info->flags & zvertexmark::kFeature)) return vertices[static_cast<size_t>(v)].normal;
        CZVector3 s = nf;
        for (const int32_t t : info->triangles) {
            // The face's own normal already started the sum. The kind is compared along with the
            // index because triangle 5 and quad 5 are different faces.
            if ((isTriangle && t == self) || t < 0 || t >= triangleCount) continue;
            const CZVector3& n = m_triangleRecords.Normal(static_cast<size_t>(t));
            // The strict test complements the one for feature edges: faces bent by exactly the
            // crease angle are not blended. At a cube's corner with an angle of pi/3, the face
            // with normal (0,0,1) meets two others at a dot of 0, below 0.5, and keeps its own
            // normal.
            if (nf.Dot(n) > c) s.Add(n);
        }
        for (const int32_t q : info->quads) {
            if ((!isTriangle && q == self) || q < 0 || q >= GetQuadCount()) continue;
            const CZVector3& n = m_quadRecords.Normal(static_cast<size_t>(q));
            if (nf.Dot(n) > c) s.Add(n);
        }
        return s;
    };

    for (size_t t = 0; t < m_triangles.size(); ++t) {
        auto* normals = m_triangleRecords.GetCornerNormals(t);
        if (!normals) continue;
        const CZVector3& normal = m_triangleRecords.Normal(t);
        for (size_t j = 0; j < 3; ++j) {
            CZVector3 n = cornerNormal(m_triangles[t][j], normal, true, static_cast<int32_t>(t));
            (*normals)[j] = n.Normalize();
        }
    }
    for (size_t q = 0; q < m_quads.size(); ++q) {
        auto* normals = m_quadRecords.GetCornerNormals(q);
        if (!normals) continue;
        const CZVector3& normal = m_quadRecords.Normal(q);
        for (size_t j = 0; j < 4; ++j) {
            CZVector3 n = cornerNormal(m_quads[q][j], normal, false, static_cast<int32_t>(q));
            (*normals)[j] = n.Normalize();
        }
    }
    m_stale.cornerNormals = false;
}

// Answers for a face numbered triangles first, then quads. The result is zero for a face out of
// range or with an unusable corner. While the stored normals are stale it is worked out from the
// first three corners, which for a quad is its first half.
void CZMeshSurface::GetFaceNormal(int32_t face, CZVector3& out) const {
    out = {};
    if (face < 0 || face >= GetFaceCount()) return;
    const int32_t triangles = GetTriangleCount();
    if (!m_stale.faceNormals) {
        out = face < triangles ? m_triangleRecords.Normal(static_cast<size_t>(face))
                               : m_quadRecords.Normal(static_cast<size_t>(face - triangles));
        return;
    }
    const int32_t* c = face < triangles ? m_triangles[static_cast<size_t>(face)].data()
                                        : m_quads[static_cast<size_t>(face - triangles)].data();
    const int32_t count = GetVertexCount();
    for (int32_t k = 0; k < 3; ++k)
        if (c[k] < 0 || c[k] >= count) return;
    std::span<const CZVertex> vertices = GetVertices();
    out = TriangleNormal(vertices[static_cast<size_t>(c[0])].position,
                         vertices[static_cast<size_t>(c[1])].position,
                         vertices[static_cast<size_t>(c[2])].position);
}

// Answers (0,0,1) for an index out of range or a vertex without faces. With stale normals it sums
// the face normals around the vertex for this call alone.
void CZMeshSurface::GetVertexNormal(int32_t i, CZVector3& out) const {
    out = {0.0f, 0.0f, 1.0f};
    if (i < 0 || i >= GetVertexCount()) return;
    // A stored normal needs no face lists: a large mesh read and drawn
    // smooth never lays them out.
    if (!m_stale.vertexNormals) {
        out = GetVertices()[static_cast<size_t>(i)].normal;
        return;
    }
    const std::optional<CZMeshVertexInfo> info = GetVertexInfo(i);
    if (!info) return;
    if (info->triangles.empty() && info->quads.empty()) return;
    CZVector3 sum, n;
    for (const int32_t t : info->triangles) {
        GetFaceNormal(t, n);
        sum.Add(n);
    }
    for (const int32_t q : info->quads) {
        // The list holds the quad's own index, while GetFaceNormal counts quads after the
        // triangles.
        GetFaceNormal(GetTriangleCount() + q, n);
        sum.Add(n);
    }
    out = sum.Normalize();
}

// Sets one of the three answers, or none if the normal mode is not one of those handled here.
void CZMeshSurface::GetShadingKind(bool& smooth, bool& flat, bool& mixed) {
    smooth = flat = mixed = false;
    switch (m_normalMode) {
        case kNormalsFlat:
            flat = true;
            return;
        case kNormalsSmooth:
            smooth = true;
            return;
        case kNormalsCrease:
            break;
        default:
            return;
    }
    if (m_creaseAngle >= kPi) {
        smooth = true;
        return;
    }
    if (m_creaseAngle <= 0.0f) {
        flat = true;
        return;
    }
    // Only an angle between the limits depends on the shape. The lock has the edges and feature
    // marks brought up to date before the counts are read.
    CZGeometryLock lock(*this, zgeom::kReadEdges | zgeom::kReadFeatureEdges);
    // Zero is tested first, so a mesh without any edges is smooth rather than flat.
    if (GetFeatureEdgeCount() == 0) {
        smooth = true;
    } else if (GetFeatureEdgeCount() == GetEdgeCount()) {
        flat = true;
    } else {
        mixed = true;
    }
}
