/*
 * Sorts a mesh's faces into front and back for one camera, then turns its edges into line vertices
 * ready to draw. Both steps are lazy: ComputeFaceFacing and BuildEdgeLines return at once while
 * their dirty flag is clear, and each clears its own flag only after a finished fill.
 * BuildEdgeLines runs ComputeFaceFacing first, because the signs of the two faces beside an edge
 * decide what the edge is. UpdateCulling and SetVertexContents belong before the build, since they
 * settle which edges are dropped and how wide a vertex is.
 */
#include "render/ports/EdgeBuffer.h"

#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "render/ports/VertexFormat.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

enum NormalSource { kVertexNormals, kFaceNormals, kCornerNormals };

}  // namespace

bool ZIsUnitScale(const CZFullKS* pose) {
    if (!pose) return true;
    const CZVector3& s = pose->GetScale();
    return std::fabs(s.x - 1.0f) < 0.001f && std::fabs(s.y - 1.0f) < 0.001f && std::fabs(s.z - 1.0f) < 0.001f;
}

// Divides by each scale component, so none may be zero. For n = (0.6, 0.8, 0) and s = (2, 1, 1)
// the quotient (0.3, 0.8, 0) normalises to about (0.351, 0.936, 0), and the result is (0.702,
// 0.936, 0). OpenGL's inverse transpose divides by s again and arrives at the unit vector.
CZVector3 ZCorrectNormalForScale(const CZVector3& n, const CZVector3& s) {
    CZVector3 m{n.x / s.x, n.y / s.y, n.z / s.z};
    m.Normalize();
    return {m.x * s.x, m.y * s.y, m.z * s.z};
}

// The changed flag is true only after a call that switched culling on or off; the next call
// without a switch clears it, so it has to be read in between. A null geometry counts as a reason
// to switch off.
void CZEdgeBuffer::UpdateCulling(const CZMeshSurface* geometry) {
    m_cullingChanged = false;
    if (geometry && geometry->IsSingleSided() && m_enabled) {
        if (m_facingCulling) return;
        m_facingCulling = m_cullingChanged = m_facingDirty = true;
    } else if (m_facingCulling) {
        m_facingCulling = false;
        m_cullingChanged = true;
    }
}

// A missing geometry or one of another kind leaves the dirty flag set, so the next call tries
// again. Values are stored triangles first, then quads, which is the face numbering the edges use.
void CZEdgeBuffer::ComputeFaceFacing(const CZShape& shape, const CZCamera& camera) {
    if (!m_facingDirty) return;
    auto* mesh = static_cast<CZMeshSurface*>(shape.GetGeometry());
    if (!mesh || !mesh->IsKindOf(zcid::kMeshSurface)) return;
    CZGeometryLock lock(*mesh, zgeom::kReadTopology | zgeom::kReadPositions | zgeom::kReadFaceNormals);
    const CZFullKS* shapePose = shape.GetKS();
    const CZFullKS* cameraPose = camera.GetKS();
    const bool ortho = camera.IsOrthographic();
    // The view vector (orthographic) or the camera position (perspective) in
    // the shape's own space.
    CZVector3 view;
    // The view is brought into the shape's space once, so the face normals can be used as stored.
    // An orthographic view is a direction and takes the vector transforms; a perspective camera is
    // a position and takes the point transform.
    if (ortho) {
        view = {0.0f, 0.0f, 1.0f};
        if (cameraPose) cameraPose->TransformVectorInPlace(view);
        if (shapePose) shapePose->InverseTransformVectorInPlace(view);
    } else {
        view = cameraPose ? cameraPose->GetPosition() : CZVector3{};
        if (shapePose) shapePose->InverseTransformPointInPlace(view);
    }
    const int32_t nt = mesh->GetTriangleCount(), nq = mesh->GetQuadCount();
    m_facingCount = static_cast<size_t>(nt + nq);
    // The array only grows here, so it can be longer than the current mesh needs; m_facingCount
    // marks how much of it is valid.
    if (m_facing.size() < m_facingCount) m_facing.resize(m_facingCount);
    m_frontTriangles = m_frontQuads = 0;
    const auto triangles = mesh->GetTriangles();
    const auto quads = mesh->GetQuads();
    // In perspective this vector is not normalised, so a facing value grows with the camera's
    // distance. Its sign is what tells front from back.
    const auto towards = [&](int32_t firstCorner) {
        return ortho ? view : view - mesh->GetVertexPosition(firstCorner);
    };
    for (int32_t t = 0; t < nt; ++t) {
        CZVector3 n;
        mesh->GetFaceNormal(t, n);
        const float value = n.Dot(towards(triangles[static_cast<size_t>(t)][0]));
        m_facing[static_cast<size_t>(t)] = value;
        if (value > 0.0f) ++m_frontTriangles;
    }
    const auto& records = std::as_const(*mesh).GetQuadRecords();
    const bool procedural = mesh->IsProceduralNow();
    for (int32_t q = 0; q < nq; ++q) {
        const CZVector3 v = towards(quads[static_cast<size_t>(q)][0]);
        const auto f = static_cast<size_t>(q);
        // A live primitive's quad is planar with one normal; otherwise each
        // half faces the view on its own.
        float value = records.Normal(f).Dot(v);
        // The larger half wins, so a folded quad is a front face as soon as one half is: halves of
        // -0.2 and 0.1 store 0.1.
        if (!procedural) value = std::max(value, records.Normal2(f).Dot(v));
        m_facing[static_cast<size_t>(nt + q)] = value;
        if (value > 0.0f) ++m_frontQuads;
    }
    ++m_facingBuilds;
    m_facingDirty = false;
}

// A change of contents changes the vertex stride, so edges already written can't be read with the
// new format and must be built again.
void CZEdgeBuffer::SetVertexContents(bool withNormals, bool withTexCoords) {
    if (withNormals == m_withNormals && withTexCoords == m_withTexCoords) return;
    m_withNormals = withNormals;
    m_withTexCoords = withTexCoords;
    m_edgesDirty = true;
}

int32_t CZEdgeBuffer::GetVertexFormat() const {
    if (m_withTexCoords) return m_withNormals ? zvf::kT2F_N3F_V3F : zvf::kT2F_V3F;
    return m_withNormals ? zvf::kN3F_V3F : zvf::kV3F;
}

// Counts back from the end of the whole array, which may be longer than the last build needed. The
// stride comes from the current format, so the pointer is right only once the edges have been
// built with that format.
const uint8_t* CZEdgeBuffer::GetCreaseVertices() const {
    const size_t bytes =
        static_cast<size_t>(m_creaseCount) * 2 * static_cast<size_t>(ZVertexFormatStride(GetVertexFormat()));
    return m_edgeVertices.data() + m_edgeVertices.size() - bytes;
}

// Writes the two vertices of one edge and returns the address just past them. Each attribute goes
// in the order of the interleaved format: texture coordinate, normal, position. The face picks
// which corner's texture coordinate or normal is used where faces sharing a vertex differ.
uint8_t* CZEdgeBuffer::WriteEdge(uint8_t* at, const CZMeshSurface& mesh, int32_t v0, int32_t v1, int32_t face,
                                 bool flip, int32_t normalSource, const float* scale) {
    const int32_t texMode = mesh.GetTexCoordMode();
    for (const int32_t v : {v0, v1}) {
        // Two texture, three normal and three position floats are the most a vertex can hold.
        float data[8];
        int32_t n = 0;
        if (m_withTexCoords) {
            CZVector2 uv;
            if (texMode != CZMeshSurface::kTexCoordsNone) mesh.FindCornerTexCoord(face, v, uv);
            data[n++] = uv.x;
            data[n++] = uv.y;
        }
        if (m_withNormals) {
            CZVector3 normal;
            if (normalSource == kVertexNormals)
                mesh.GetVertexNormal(v, normal);
            else if (normalSource == kFaceNormals)
                mesh.GetFaceNormal(face, normal);
            else
                mesh.FindCornerNormal(face, v, normal);
            if (scale) normal = ZCorrectNormalForScale(normal, {scale[0], scale[1], scale[2]});
            if (flip) normal = -normal;
            data[n++] = normal.x;
            data[n++] = normal.y;
            data[n++] = normal.z;
        }
        const CZVector3 p = mesh.GetVertexPosition(v);
        data[n++] = p.x;
        data[n++] = p.y;
        data[n++] = p.z;
        std::memcpy(at, data, sizeof(float) * static_cast<size_t>(n));
        at += sizeof(float) * static_cast<size_t>(n);
    }
    return at;
}

// Only the edge flag is tested at the start, so marking the facing values dirty does not by itself
// rebuild the edges. After a camera move both flags need marking, and a change of withSilhouettes
// or withCreases needs the edge flag too, as neither is compared with the last build.
void CZEdgeBuffer::BuildEdgeLines(const CZShape& shape, const CZCamera& camera, bool withSilhouettes,
                                  bool withCreases) {
    if (!m_edgesDirty) return;
    auto* mesh = static_cast<CZMeshSurface*>(shape.GetGeometry());
    if (!mesh || !mesh->IsKindOf(zcid::kMeshSurface)) return;
    ComputeFaceFacing(shape, camera);

    int32_t normalSource = kFaceNormals;
    ZGeomAccess mask =
        zgeom::kReadTopology | zgeom::kReadEdges | zgeom::kReadPositions | zgeom::kReadFeatureEdges;
    if (m_withNormals) {
        bool smooth = false, flat = false, mixed = false;
        mesh->GetShadingKind(smooth, flat, mixed);
        // The normal source is chosen before the lock because the lock has to name the kind of
        // normals that WriteEdge will read.
        normalSource = smooth ? kVertexNormals : (mixed ? kCornerNormals : kFaceNormals);
        mask |= normalSource == kVertexNormals   ? zgeom::kReadVertexNormals
                : normalSource == kCornerNormals ? zgeom::kReadCornerNormals
                                                 : zgeom::kReadFaceNormals;
    }
    if (m_withTexCoords) mask |= zgeom::kReadTexCoords;
    CZGeometryLock lock(*mesh, mask);

    const CZFullKS* pose = shape.GetKS();
    float scale[3] = {1.0f, 1.0f, 1.0f};
    // A null pose counts as unit scale, so the pose is read below only when there is one.
    const bool scaled = m_withNormals && !ZIsUnitScale(pose);
    if (scaled) {
        const CZVector3& s = pose->GetScale();
        scale[0] = s.x;
        scale[1] = s.y;
        scale[2] = s.z;
    }

    const auto edges = mesh->GetEdges();
    const size_t vertexBytes = static_cast<size_t>(ZVertexFormatStride(GetVertexFormat()));
    // Room for every edge in either list: each edge takes one slot at most, from one end, so the
    // two lists can't overlap. With normals alone a vertex is 24 bytes, so 100 edges need 4,800.
    const size_t needed = edges.size() * 2 * vertexBytes;
    if (m_edgeVertices.size() < needed) m_edgeVertices.resize(needed);
    m_silhouetteCount = m_creaseCount = 0;
    uint8_t* front = m_edgeVertices.data();
    uint8_t* back = m_edgeVertices.data() + m_edgeVertices.size();
    const bool twoSided = !mesh->IsSingleSided();
    const auto facing = [&](int32_t face) {
        return face >= 0 && static_cast<size_t>(face) < m_facingCount ? m_facing[static_cast<size_t>(face)]
                                                                      : 0.0f;
    };

    for (const CZMeshEdge& edge : edges) {
        const bool border = edge.secondFace < 0;
        const float a = facing(edge.firstFace);
        const float b = border ? 0.0f : facing(edge.secondFace);
        // Zero counts as back, matching the front counts in ComputeFaceFacing. The absent face of
        // a border counts as back too, so culling drops a border whose only face is a back face.
        const bool firstBack = a <= 0.0f;
        const bool secondBack = border || b <= 0.0f;
        if (m_facingCulling && firstBack && secondBack) continue;
        bool silhouette = false, crease = false;
        // Silhouettes are tested first, so an edge that qualifies for both lists is written once.
        // A border falls to the creases only when silhouettes are not wanted.
        if (withSilhouettes && (border || firstBack != secondBack))
            silhouette = true;
        else if (withCreases && (border || (edge.flags & CZMeshEdge::kFeature)))
            crease = true;
        if (!silhouette && !crease) continue;

        int32_t face = edge.firstFace;
        float value = a;
        if (!border) {
            // Picks the face that lends the edge its normal and texture coordinates, preferring a
            // front face and avoiding one seen nearly edge-on. With a = -0.3 and b = 0.4 the
            // second is taken for being in front; with a = 0.002 and b = 0.5 the first is in front
            // but too close to edge-on, so the second is taken again; with a = 0.2 the first
            // stays.
            const bool takeSecond =
                !firstBack ? (a < 0.005f && a < b) : (!secondBack || (a > -0.005f && a > b));
            if (takeSecond) {
                face = edge.secondFace;
                value = b;
            }
        }
        // On a two-sided mesh a back face is visible, so its normal is turned round to light the
        // side being seen.
        const bool flip = twoSided && value <= 0.0f;
        if (silhouette) {
            front = WriteEdge(front, *mesh, edge.low, edge.high, face, flip, normalSource,
                              scaled ? scale : nullptr);
            ++m_silhouetteCount;
        } else {
            // The pointer moves before the write, so creases lie in memory in reverse order of the
            // mesh's edges.
            back -= 2 * vertexBytes;
            WriteEdge(back, *mesh, edge.low, edge.high, face, flip, normalSource, scaled ? scale : nullptr);
            ++m_creaseCount;
        }
    }
    ++m_edgeBuilds;
    m_edgesDirty = false;
}

// Both flags are set again so that the next build refills the emptied arrays. The build counters
// and the culling state are kept.
void CZEdgeBuffer::Free() {
    m_facing = {};
    m_facingCount = 0;
    m_frontTriangles = m_frontQuads = 0;
    m_edgeVertices = {};
    m_silhouetteCount = m_creaseCount = 0;
    m_facingDirty = m_edgesDirty = true;
}
