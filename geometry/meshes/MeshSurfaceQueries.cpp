// Read-only geometric questions of a mesh: surface points, closest points,
// centroids, ray tests and hit interpolation.
#include "foundation/math/Matrix2.h"
#include "foundation/math/Matrix4.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/model/SpatialTests.h"
#include "scene/objects/FullKS.h"

#include <cmath>
#include <limits>

namespace {

// Answers geometric questions about a mesh from its faces and vertex positions: points on the
// surface, centroids, ray hits and the shading data at a hit. Surface points use a running index
// over triangles and then quad halves, while ray hits carry a face id with bits for the kind and
// the half. A ray test goes through a kd-tree if one is there or can be built, and otherwise over
// the faces one by one; the face id and weights it leaves in the hit are what the interpolation
// later reads. The tree is built under a mutex and published through an atomic pointer.
constexpr float kLargest = std::numeric_limits<float>::max();

// Whether a ray of this kind, culling faces, tests a face with normal n.
bool PassesCulling(int32_t kind, const CZVector3& direction, const CZVector3& n) {
    // A negative d means the ray runs against the normal and meets the front. For direction
    // (0,0,-1) and normal (0,0,1) d is -1, so the face is tested except for back rays. A face
    // parallel to the ray, or one with a zero normal, gives 0 and is left out either way.
    const float d = direction.Dot(n);
    return kind == zraykind::kBack ? d > 0.0f : d < 0.0f;
}

}  // namespace

// Must hold before corners are used as vertex indices: a newly added face has corners of -1 until
// they are set.
bool CZMeshSurface::CornersValid(std::span<const int32_t> corners) const {
    const int32_t n = GetVertexCount();
    for (int32_t c : corners)
        if (c < 0 || c >= n) return false;
    return true;
}

// Turns a face id into three corners, their positions within the face, the stored normal and the
// face number counted triangles first. With 10 triangles, the second half of quad 2 gives face 12
// and slots 0, 2, 3. The result may be partly filled when the answer is false, so callers must
// check it before using the corners.
bool CZMeshSurface::ResolveFaceId(ZFaceId id, ZFaceHalf& out) const {
    const uint32_t index = id & zfaceid::kIndexMask;
    if (id & zfaceid::kTriangle) {
        // A triangle has no second half, so an id with both bits names nothing.
        if ((id & zfaceid::kSecondHalf) || index >= m_triangles.size()) return false;
        const auto& t = m_triangles[index];
        out.corners = t;
        out.slots = {0, 1, 2};
        out.normal = m_triangleRecords.Normal(index);
        out.triangle = true;
        out.face = static_cast<int32_t>(index);
        return CornersValid(t);
    }
    if (index >= m_quads.size()) return false;
    const auto& q = m_quads[index];
    const bool second = (id & zfaceid::kSecondHalf) != 0;
    out.corners =
        second ? std::array<int32_t, 3>{q[0], q[2], q[3]} : std::array<int32_t, 3>{q[0], q[1], q[2]};
    out.slots = second ? std::array<int32_t, 3>{0, 2, 3} : std::array<int32_t, 3>{0, 1, 2};
    out.normal = second ? m_quadRecords.Normal2(index) : m_quadRecords.Normal(index);
    out.triangle = false;
    out.face = GetTriangleCount() + static_cast<int32_t>(index);
    // All four corners are checked, though a half uses three, so both halves of a quad are
    // accepted or refused together.
    return CornersValid(q);
}

// ---------------------------------------------------------------------------
// Surface points

void CZMeshSurface::GetSurfacePoint(const CZVector3& sp, CZVector3& out) {
    // The x of sp picks a triangle or quad half, y and z weigh its second and third corners. The
    // origin stays as the answer when x names no usable face.
    out = {0.0f, 0.0f, 0.0f};
    // A float index that is not finite or beyond the faces names nothing.
    if (!std::isfinite(sp.x) || sp.x < 0.0f || sp.x >= 2147483520.0f) return;
    const auto i = static_cast<int64_t>(sp.x);
    CZGeometryLock lock(*this, zgeom::kReadTopology);
    const int64_t T = GetTriangleCount();
    std::array<int32_t, 3> c{};
    if (i < T) {
        c = m_triangles[static_cast<size_t>(i)];
    } else {
        // Each quad takes two indices after the triangles. With T = 10, index 15 gives k = 5, so
        // quad 2, and the odd k picks its second half, corners 0, 2, 3.
        const int64_t k = i - T, q = k / 2;
        if (q >= GetQuadCount()) return;
        const auto& quad = m_quads[static_cast<size_t>(q)];
        if (!CornersValid(quad)) return;
        c = (k % 2 == 0) ? std::array<int32_t, 3>{quad[0], quad[1], quad[2]}
                         : std::array<int32_t, 3>{quad[0], quad[2], quad[3]};
    }
    if (!CornersValid(c)) return;
    std::span<const CZVertex> v = GetVertices();
    const CZVector3& p0 = v[static_cast<size_t>(c[0])].position;
    const CZVector3& p1 = v[static_cast<size_t>(c[1])].position;
    const CZVector3& p2 = v[static_cast<size_t>(c[2])].position;
    // Weights (0,0) give the first corner, (1,0) the second and (0,1) the third. They are not
    // clamped, so weights beyond the triangle give a point elsewhere in its plane.
    out = p0 + (p1 - p0) * sp.y + (p2 - p0) * sp.z;
}

// Tries every usable triangle and quad half and keeps the best. The answer is in the form
// GetSurfacePoint takes, an index and two weights, or an index of -1 if nothing was found.
void CZMeshSurface::FindClosestSurfacePoint(const CZVector3& p, CZVector3& out) {
    float best = kLargest;
    int32_t bestIndex = -1;
    float bestU = 0.0f, bestV = 0.0f;
    {
        CZGeometryLock lock(*this, zgeom::kReadTopology | zgeom::kReadFaceNormals | zgeom::kReadPositions);
        std::span<const CZVertex> v = GetVertices();
        auto at = [&](int32_t i) -> const CZVector3& { return v[static_cast<size_t>(i)].position; };
        auto consider = [&](int32_t index, int32_t a, int32_t b, int32_t c, const CZVector3& n) {
            float u = 0.0f, w = 0.0f;
            const float d = ZClosestPointOnTriangle(p, at(a), at(b), at(c), n, u, w);
            // The strict comparison keeps the earlier face on a tie, such as a point nearest to an
            // edge that two faces share.
            if (d < best) {
                best = d;
                bestIndex = index;
                bestU = u;
                bestV = w;
            }
        };
        const int32_t T = GetTriangleCount();
        // Nothing can beat a distance of 0, so the search ends there.
        for (int32_t i = 0; i < T && best > 0.0f; ++i) {
            const auto& t = m_triangles[static_cast<size_t>(i)];
            if (!CornersValid(t)) continue;
            consider(i, t[0], t[1], t[2], m_triangleRecords.Normal(static_cast<size_t>(i)));
        }
        for (int32_t q = 0; q < GetQuadCount() && best > 0.0f; ++q) {
            const auto& c = m_quads[static_cast<size_t>(q)];
            if (!CornersValid(c)) continue;
            const auto f = static_cast<size_t>(q);
            // The indices T + 2q and T + 2q + 1 must match the way GetSurfacePoint splits them
            // again.
            consider(T + 2 * q, c[0], c[1], c[2], m_quadRecords.Normal(f));
            if (best > 0.0f) consider(T + 2 * q + 1, c[0], c[2], c[3], m_quadRecords.Normal2(f));
        }
    }
    if (best < kLargest)
        out = {static_cast<float>(bestIndex), bestU, bestV};
    else
        out = {-1.0f, 0.0f, 0.0f};
}

// The plain mean of the corners, not weighted by area. A face out of range or with an unusable
// corner gives the origin.
void CZMeshSurface::GetFaceCentroid(int32_t face, CZVector3& out) const {
    out = {0.0f, 0.0f, 0.0f};
    if (face < 0 || face >= GetFaceCount()) return;
    std::span<const CZVertex> v = GetVertices();
    if (face < GetTriangleCount()) {
        const auto& t = m_triangles[static_cast<size_t>(face)];
        if (!CornersValid(t)) return;
        for (int32_t c : t) out = out + v[static_cast<size_t>(c)].position;
        out = out * 0.33333334f;
    } else {
        const auto& q = m_quads[static_cast<size_t>(face - GetTriangleCount())];
        if (!CornersValid(q)) return;
        for (int32_t c : q) out = out + v[static_cast<size_t>(c)].position;
        out = out * 0.25f;
    }
}

// ---------------------------------------------------------------------------
// Ray tests

bool CZMeshSurface::IntersectFaces(CZRTRay& ray, bool keepSearching, CZRTHit& hit, int64_t* tested) const {
    // Culling applies only if the mesh is single-sided and the ray asks for one side; either alone
    // turns it off when it says otherwise.
    const bool both = ray.kind == zraykind::kBothSides || !IsSingleSided();
    const CZVector3 d = ray.direction;
    std::span<const CZVertex> v = GetVertices();
    auto at = [&](int32_t i) -> const CZVector3& { return v[static_cast<size_t>(i)].position; };
    int64_t count = 0;
    bool result = false;
    // Answers whether searching goes on.
    auto test = [&](ZFaceId id, const CZVector3& n, int32_t a, int32_t b, int32_t c) {
        // The whole id is compared, so for a quad only the named half is skipped and its other
        // half can still be hit.
        if (id == ray.skipFace) return true;
        if (!both && !PassesCulling(ray.kind, d, n)) return true;
        // Counts only the tests really made; skipped and culled faces are left out.
        ++count;
        if (!ZIntersectRayTriangle(ray, at(a), at(b), at(c), &hit)) return true;
        hit.faceId = id;
        // As the kd-tree's face test: the hit is a new one, so the path
        // caches of an earlier hit in this record no longer apply.
        hit.reflectionShape = -1;
        hit.transmissionShape = -1;
        result = true;
        // With keepSearching a later accepted hit overwrites this one; without it the first hit
        // ends both loops.
        return keepSearching;
    };
    bool searching = true;
    for (size_t i = 0; searching && i < m_triangles.size(); ++i) {
        const auto& t = m_triangles[i];
        if (!CornersValid(t)) continue;
        searching =
            test(static_cast<ZFaceId>(i) | zfaceid::kTriangle, m_triangleRecords.Normal(i), t[0], t[1], t[2]);
    }
    for (size_t j = 0; searching && j < m_quads.size(); ++j) {
        const auto& q = m_quads[j];
        if (!CornersValid(q)) continue;
        searching = test(static_cast<ZFaceId>(j), m_quadRecords.Normal(j), q[0], q[1], q[2]);
        if (searching)
            searching = test(static_cast<ZFaceId>(j) | zfaceid::kSecondHalf, m_quadRecords.Normal2(j), q[0],
                             q[2], q[3]);
    }
    if (tested) *tested += count;
    return result;
}

// Tests the ray against just the face named by an earlier hit. The record is only read: a null is
// passed for the new hit, so its weights stay as they were. An id that no longer names a usable
// face counts as a miss.
bool CZMeshSurface::IntersectFace(CZRTRay& ray, const CZRTHit& hit) const {
    ZFaceHalf f;
    if (!ResolveFaceId(hit.faceId, f)) return false;
    const bool both = ray.kind == zraykind::kBothSides || !IsSingleSided();
    if (!both && !PassesCulling(ray.kind, ray.direction, f.normal)) return false;
    std::span<const CZVertex> v = GetVertices();
    return ZIntersectRayTriangle(ray, v[static_cast<size_t>(f.corners[0])].position,
                                 v[static_cast<size_t>(f.corners[1])].position,
                                 v[static_cast<size_t>(f.corners[2])].position, nullptr);
}

// Looks for the closest hit. The first ray test after a release may have to build the tree and
// then takes that much longer.
bool CZMeshSurface::IntersectRay(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal) {
    if (const IZMeshKdTree* tree = AcquireKdTree())
        return tree->IntersectClosest(ray, tested, hit, traversal);
    return IntersectFaces(ray, true, hit, tested);
}

// Any hit will do here, so the walk over the faces stops at the first one.
bool CZMeshSurface::IntersectRayAny(CZRTRay& ray, int64_t* tested, CZRTHit& hit, void* traversal) {
    if (const IZMeshKdTree* tree = AcquireKdTree()) return tree->IntersectAny(ray, tested, hit, traversal);
    return IntersectFaces(ray, false, hit, tested);
}

// ---------------------------------------------------------------------------
// Kd-tree

namespace {
// Held as a plain pointer and not freed here, so a builder must outlive its use. While it is null
// no tree is built and rays go over the faces.
IZMeshKdTreeBuilder* g_kdTreeBuilder = nullptr;
}  // namespace

void ZSetMeshKdTreeBuilder(IZMeshKdTreeBuilder* builder) {
    g_kdTreeBuilder = builder;
}
IZMeshKdTreeBuilder* ZGetMeshKdTreeBuilder() {
    return g_kdTreeBuilder;
}

// Returns the published tree, building it first if settings are held and the mesh has enough
// primitives. Null is a normal answer and sends the caller to the face by face test.
const IZMeshKdTree* CZMeshSurface::AcquireKdTree() {
    // Without the record no settings are held, so no tree is built.
    const ZRareData* rare = Rare();
    if (!rare) return nullptr;
    // Acquire pairs with the release store in BuildKdTree: a thread that sees the pointer also
    // sees the finished tree, without taking the mutex.
    if (const IZMeshKdTree* tree = rare->kdTree.load(std::memory_order_acquire)) return tree;
    if (!rare->hasKdSettings || GetPrimitiveCount() < rare->kdSettings.minPrimitives) return nullptr;
    // One thread builds; the others wait and then see the published tree. A
    // tree rebuilt on demand has no pass's scratch or statistics to use.
    BuildKdTree(nullptr, nullptr);
    // Read again rather than assumed: without a builder the pointer is still null.
    return rare->kdTree.load(std::memory_order_acquire);
}

void CZMeshSurface::BuildKdTree(void* scratch, void* statistics) {
    ZRareData* rare = Rare();
    if (!rare) return;
    std::lock_guard<std::mutex> guard(rare->kdBuildMutex);
    // Checked again under the mutex, since another thread may have built the tree while this one
    // waited.
    if (rare->kdTree.load(std::memory_order_acquire) || !rare->hasKdSettings) return;
    IZMeshKdTreeBuilder* builder = g_kdTreeBuilder;
    if (!builder) return;
    // The owner is set first and the pointer published last, so that readers never meet a tree
    // still being built.
    rare->kdOwner = builder->Build(*this, rare->kdSettings, scratch, statistics);
    rare->kdTree.store(rare->kdOwner.get(), std::memory_order_release);
}

void CZMeshSurface::ReleaseKdTree() {
    // No ray test runs while the tree is released, so a mesh that has none
    // (most meshes, and every mesh being read) has nothing to wait for.
    ZRareData* rare = Rare();
    if (!rare || (!rare->kdOwner && rare->kdTree.load(std::memory_order_acquire) == nullptr)) return;
    std::lock_guard<std::mutex> guard(rare->kdBuildMutex);
    // The pointer goes before the tree it points to. The settings stay, so the next ray test can
    // build a new tree.
    rare->kdTree.store(nullptr, std::memory_order_release);
    rare->kdOwner.reset();
}

// Dropping the settings as well keeps AcquireKdTree from building the tree again until new
// settings are given.
void CZMeshSurface::ForgetKdTree() {
    ReleaseKdTree();
    if (ZRareData* rare = Rare()) rare->hasKdSettings = false;
}

void CZMeshSurface::SetKdTreeSettings(bool buildNow, const CZKdTreeSettings* settings, void* scratch,
                                      void* statistics) {
    // The settings are copied: the renderer's record and the pass's
    // statistics may be gone by the time a ray test rebuilds the tree.
    if (settings && (IsProceduralNow() || GetPrimitiveCount() >= settings->minPrimitives)) {
        ZRareData& rare = RareData();
        rare.kdSettings = *settings;
        rare.hasKdSettings = true;
    } else if (ZRareData* rare = Rare()) {
        // Only later builds are stopped by this. A tree already there stays until it is released,
        // as AcquireKdTree looks for it before the settings.
        rare->hasKdSettings = false;
    }
    const ZRareData* rare = Rare();
    if (buildNow && !HasKdTree() && rare && rare->hasKdSettings &&
        GetPrimitiveCount() >= rare->kdSettings.minPrimitives)
        BuildKdTree(scratch, statistics);
}

// ---------------------------------------------------------------------------
// Hit interpolation

void CZMeshSurface::InterpolateHit(const CZRTHit& hit, const CZRTRay& ray, bool withTexCoords,
                                   bool withDerivatives, const CZFullKS* pose, CZRTHitGeometry& out) const {
    InterpolateHitAs(m_normalMode, hit, ray, withTexCoords, withDerivatives, pose, out);
}

// Blends the corner data of the hit half by the hit's weights, then moves the result by the pose,
// if there is one. The output is reset first, so a face id that names nothing leaves it in its
// default state.
void CZMeshSurface::InterpolateHitAs(int32_t normalMode, const CZRTHit& hit, const CZRTRay& ray,
                                     bool withTexCoords, bool withDerivatives, const CZFullKS* pose,
                                     CZRTHitGeometry& out) const {
    out = CZRTHitGeometry{};
    ZFaceHalf f;
    if (!ResolveFaceId(hit.faceId, f)) return;
    // The hit stores the weights of the second and third corners; the first gets the rest. With u
    // = 0.25 and v = 0.5 the first weighs 0.25.
    const float w1 = hit.u, w2 = hit.v, w0 = 1.0f - (w1 + w2);
    std::span<const CZVertex> verts = GetVertices();
    const CZVertex& va = verts[static_cast<size_t>(f.corners[0])];
    const CZVertex& vb = verts[static_cast<size_t>(f.corners[1])];
    const CZVertex& vc = verts[static_cast<size_t>(f.corners[2])];
    CZVector3 position = va.position * w0 + vb.position * w1 + vc.position * w2;

    // At most one pointer of each pair gets set, by the kind of the face. Both stay null if the
    // face has no such block, and the helpers below may be called only when one is set.
    const std::array<CZVector3, 3>* triNormals = nullptr;
    const std::array<CZVector3, 4>* quadNormals = nullptr;
    const std::array<CZVector2, 3>* triUVs = nullptr;
    const std::array<CZVector2, 4>* quadUVs = nullptr;
    if (f.triangle) {
        const auto t = static_cast<size_t>(f.face);
        triNormals = m_triangleRecords.GetCornerNormals(t);
        triUVs = m_triangleRecords.GetCornerUVs(t);
    } else {
        const auto q = static_cast<size_t>(f.face - GetTriangleCount());
        quadNormals = m_quadRecords.GetCornerNormals(q);
        quadUVs = m_quadRecords.GetCornerUVs(q);
    }
    auto cornerNormal = [&](int32_t k) {
        // Blocks are stored by the corners of the whole face: corner 1 of a quad's second half is
        // slot 2.
        const auto slot = static_cast<size_t>(f.slots[static_cast<size_t>(k)]);
        return triNormals ? (*triNormals)[slot] : (*quadNormals)[slot];
    };
    auto cornerUV = [&](int32_t k) {
        const auto slot = static_cast<size_t>(f.slots[static_cast<size_t>(k)]);
        return triUVs ? (*triUVs)[slot] : (*quadUVs)[slot];
    };

    // The face normal serves flat shading and also a crease mesh whose face has no corner normals.
    CZVector3 normal = f.normal;
    if (normalMode == kNormalsSmooth)
        normal = va.normal * w0 + vb.normal * w1 + vc.normal * w2;
    else if (normalMode == kNormalsCrease && (triNormals || quadNormals))
        normal = cornerNormal(0) * w0 + cornerNormal(1) * w1 + cornerNormal(2) * w2;

    CZVector3 dPdu, dPdv;
    if (withTexCoords) {
        const bool hasBlock = triUVs || quadUVs;
        int32_t mode = m_texCoordMode;
        // Corner coordinates need a block. Without one this mode gives zero coordinates, while the
        // corner-or-vertex mode falls back to those of the vertices.
        if (mode == kTexCoordsPerCorner && !hasBlock) mode = kTexCoordsNone;
        if (mode == kTexCoordsPerCornerOrVertex) mode = hasBlock ? kTexCoordsPerCorner : kTexCoordsPerVertex;
        std::array<CZVector2, 3> uv{};
        if (mode == kTexCoordsPerVertex) {
            uv = {GetVertexUV(static_cast<size_t>(f.corners[0])),
                  GetVertexUV(static_cast<size_t>(f.corners[1])),
                  GetVertexUV(static_cast<size_t>(f.corners[2]))};
        } else if (mode == kTexCoordsPerCorner) {
            uv = {cornerUV(0), cornerUV(1), cornerUV(2)};
        }
        out.u = w0 * uv[0].x + w1 * uv[1].x + w2 * uv[2].x;
        out.v = w0 * uv[0].y + w1 * uv[1].y + w2 * uv[2].y;
        if (withDerivatives) {
            // The rows of k are the texture steps along the edges e1 and e2, so its inverse turns
            // the edges into position change per unit of u and v. Coordinates (0,0), (2,0), (0,1)
            // give rows (2,0) and (0,1), hence dPdu = e1 / 2 and dPdv = e2.
            CZMatrix2 k;
            k.m[0][0] = uv[1].x - uv[0].x;
            k.m[0][1] = uv[1].y - uv[0].y;
            k.m[1][0] = uv[2].x - uv[0].x;
            k.m[1][1] = uv[2].y - uv[0].y;
            const CZVector3 e1 = vb.position - va.position, e2 = vc.position - va.position;
            if (k.Invert()) {
                dPdu = e1 * k.m[0][0] + e2 * k.m[0][1];
                dPdv = e1 * k.m[1][0] + e2 * k.m[1][1];
            } else {
                // The texture coordinates span no area, so no true derivative exists. The first
                // edge and a direction at right angles to it and the normal stand in.
                dPdu = e1;
                dPdu.Normalize();
                CZVector3 n = normal;
                n.Normalize();
                dPdv.SetCross(n, dPdu);
            }
        }
    }

    if (pose) {
        position.TransformPoint(pose->GetMatrix());
        CZMatrix4 inverse;
        pose->GetInverseMatrix(inverse);
        // Normals need the inverse transpose to stay at right angles to a stretched surface.
        // Doubling x turns the tangent (1,-1,0) into (2,-1,0) and the normal (1,1,0) into
        // (0.5,1,0), whose dot product is still 0.
        normal.TransformDirectionByTranspose(inverse);
        if (withTexCoords && withDerivatives) {
            dPdu.TransformDirection(pose->GetMatrix());
            dPdv.TransformDirection(pose->GetMatrix());
        }
    }
    // Blending and the pose both change the length, so normalising has to come after them.
    normal.Normalize();
    // On a two-sided mesh the normal is turned towards the side the ray came from. The test uses
    // the posed normal, so the ray's direction must be given in the space the pose leads to.
    if (!IsSingleSided() && ray.direction.Dot(normal) > 0.0f) normal = -normal;
    out.position = position;
    out.normal = normal;
    out.dPdu = dPdu;
    out.dPdv = dPdv;
}

void CZMeshSurface::GetHitFacetGeometry(const CZRTHit& hit, const CZRTRay& ray, bool withTexCoords,
                                        const CZFullKS* pose, CZRTHitGeometry& out) const {
    // Forces the face normal whatever the mesh's normal mode, and asks for no derivatives.
    InterpolateHitAs(kNormalsFlat, hit, ray, withTexCoords, false, pose, out);
}
