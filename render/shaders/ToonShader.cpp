/*
 * Draws a mesh in bands of light with outlines, doing the lighting on the processor. DetectChanges
 * compares mesh, pose and view with the keys of the last run and sets the rebuild and relight
 * flags. Prepare then runs Rebuild before BuildEdges and ComputeRampCoordinates, since both read
 * the records Rebuild writes. Rebuild produces camera-space vertices, triangle indices and face
 * facings; BuildEdges sorts edges into silhouettes and creases by those facings;
 * ComputeRampCoordinates turns light into a ramp coordinate per record. Draw hands the finished
 * arrays to the port.
 */
#include "render/shaders/ToonShader.h"

#include "foundation/math/ScalarMath.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/meshes/Vertex.h"
#include "geometry/model/GeometryAccess.h"
#include "render/ports/GraphPort3D.h"
#include "render/shaders/LightRecord.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/stream/SceneClassIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Outlines are drawn from this line width on.
constexpr float kMinOutlineWidth = 0.1f;
// A vertex never sits closer than this to a band edge of the ramp.
constexpr float kBandMargin = 0.001f;
// The centre of the ramp's last texel: s = 1 would wrap to texel 0.
constexpr float kMaxRampCoordinate = 1.0f - 1.0f / 256.0f;

// A row-vector 3x3 block: p' = p x m.
using ZMat3 = std::array<std::array<float, 3>, 3>;

// Leaves translation out, so it suits normals as it is; for points the caller adds the translation
// row.
CZVector3 Mul(const CZVector3& p, const ZMat3& m) {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
}

CZVector3 Unit(CZVector3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back unchanged instead of being divided by zero.
    if (length > 0.0f) v = {v.x / length, v.y / length, v.z / length};
    return v;
}

// The transpose of the inverse of the block (how normals transform); the
// block itself when it is singular.
ZMat3 NormalMatrix(const ZMat3& a) {
    // Worked in double to limit the loss when products nearly cancel. For a scale of (2, 1, 1) the
    // determinant is 2 and the result is the diagonal (0.5, 1, 1), which keeps normals upright on
    // the stretched surface.
    const double det = double{a[0][0]} * (double{a[1][1]} * a[2][2] - double{a[1][2]} * a[2][1]) -
                       double{a[0][1]} * (double{a[1][0]} * a[2][2] - double{a[1][2]} * a[2][0]) +
                       double{a[0][2]} * (double{a[1][0]} * a[2][1] - double{a[1][1]} * a[2][0]);
    if (det == 0.0 || !std::isfinite(det)) return a;
    // The cofactor matrix over the determinant is the inverse's transpose.
    ZMat3 c;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            // Taking the other rows and columns cyclically builds the cofactor's sign in, so no
            // alternating factor is needed: r = 0, k = 1 gives a12 x a20 - a10 x a22, already the
            // negated minor.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r][k] =
                static_cast<float>((double{a[r1][k1]} * a[r2][k2] - double{a[r1][k2]} * a[r2][k1]) / det);
        }
    return c;
}

// One light of the pass, with what every vertex needs of it worked out once.
struct ZToonLight {
    bool directional = false;
    bool spot = false;
    bool attenuated = false;
    CZVector3 towards;   // directional: the unit vector towards the light
    CZVector3 position;  // positional: in camera space
    // The axis the spot shines along, in camera space, pointing away from the light.
    CZVector3 spotDirection;
    // Cosine of the half cone angle: a vertex whose cosine to the axis is below it gets no light.
    float cutoff = 0.0f;
    float exponent = 0.0f;
    float intensity = 0.0f;
    // The defaults make the attenuation divisor 1 at every distance.
    float constant = 1.0f, linear = 0.0f, quadratic = 0.0f;
};

// One light's share at a vertex: the unit vector towards it and half its
// weight there (intensity x attenuation / 2).
struct ZVertexLight {
    CZVector3 towards;
    float scale;
};

// m := m + (1 - m) u for each light's term u, taken within [0, 1]: brighter
// lights saturate instead of flipping the sum, and a term that is not a
// number adds nothing.
inline float AddTerm(float m, float u) {
    // Written as a negated test so that a NaN, for which every comparison is false, also leaves m
    // alone. Two terms of 0.5 give 0.5, then 0.5 + 0.5 x 0.5 = 0.75.
    if (!(u > 0.0f)) return m;
    return m + (1.0f - m) * std::min(u, 1.0f);
}

// The light count is a template argument, so the inner loop has a fixed length the compiler can
// unroll.
template <size_t N>
float Brightness(const CZToonShader::ZToonNormal& n, const ZVertexLight* lights) {
    float m = 0.0f;
    for (size_t k = 0; k < N; ++k) {
        const ZVertexLight& l = lights[k];
        // The + 1 shifts the dot product from -1..1 to 0..2 and the half inside scale brings it to
        // 0..1. At intensity 1 a normal facing the light gives 1, one at right angles 0.5 and one
        // facing away 0.
        m = AddTerm(m, l.scale * (n.x * l.towards.x + n.y * l.towards.y + n.z * l.towards.z + 1.0f));
    }
    return m;
}

// Every record in use, lit by the same N lights: the own records of the
// mesh vertices in use, then every copy.
template <size_t N, typename Finish>
void LightAllRecords(std::span<CZToonShader::ZToonVertex> vertices,
                     std::span<const CZToonShader::ZToonNormal> normals, size_t heads,
                     const ZVertexLight* lights, const Finish& finish) {
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Records below heads belong to mesh vertices and may have no drawn triangle. The copies
        // after them were made for a triangle, so they need no test.
        if (i < heads && normals[i].link == CZToonShader::kLinkUnused) continue;
        vertices[i].s = finish(Brightness<N>(normals[i], lights));
    }
}

// Reads the light once per relight so that the vertex loops touch plain numbers. A record without
// a light gets intensity 0 and adds nothing.
ZToonLight PrepareLight(const CZLightRecord& record) {
    ZToonLight l;
    l.directional = record.directional != 0;
    l.spot = record.spot != 0;
    l.intensity = record.light ? record.light->GetIntensity() : 0.0f;
    if (l.directional) {
        // The record holds the way the light travels, while the dot product with a normal needs
        // the way back to it.
        l.towards = -record.eyeDirection;
    } else {
        l.position = record.eyePosition;
        if (l.spot) {
            l.spotDirection = record.eyeDirection;
            l.cutoff = record.spotCutoff;
            l.exponent = record.spotExponent;
        }
        // Attenuation applies just to a light that is a kind of point light with a mode other than
        // 0; otherwise distance does not weaken the light.
        if (record.light && record.light->IsKindOf(zcid::kPointLight)) {
            const auto* point = static_cast<const CZPointLight*>(record.light);
            if (point->GetAttenuationMode() != 0) {
                l.attenuated = true;
                l.constant = point->GetConstantAttenuation();
                l.linear = point->GetLinearAttenuation();
                l.quadratic = point->GetQuadraticAttenuation();
            }
        }
    }
    return l;
}

}  // namespace

// BuildEdges packs the creases against the end of m_edges, two indices each, so the tail is
// counted from the array's size. With 20 slots and 2 creases they are slots 16 to 19. Resizing
// m_edges while creases are stored would make this view point at the wrong slots.
std::span<const uint32_t> CZToonShader::GetCreases() const {
    const size_t n = 2 * size_t{m_creaseCount};
    return {m_edges.data() + m_edges.size() - n, n};
}

// Sets the flags for this preparation and overwrites the stored keys at once. The flags must
// therefore be acted on in the same Prepare, as the next comparison will no longer see the change.
void CZToonShader::DetectChanges(CZShape& shape, const CZDrawContext& options, const CZCamera& camera,
                                 IZGraphPort3D& port) {
    CZMeshSurface& mesh = *GetGeometry();
    // Opening the bracket regenerates a live primitive first, so the
    // counters read here are the ones the buffers will be built from.
    CZGeometryLock lock(mesh, zgeom::kReadTopology | zgeom::kReadPositions);
    const int32_t vertexCount = mesh.GetChangeCounter(ZGeomCounter::Shape);
    const int32_t topologyCount = mesh.GetChangeCounter(ZGeomCounter::Topology);
    const bool oneSided = mesh.IsSingleSided();
    const int32_t normalMode = mesh.GetNormalMode();
    const float creaseAngle = mesh.GetCreaseAngle();
    const CZFullKS* pose = shape.GetKS();
    const int32_t poseCount = pose ? pose->GetChangeCounter() : 0;

    // The view volume: a resized port changes the aspect without a change of
    // the camera.
    m_ortho = camera.IsOrthographic();
    m_near = camera.GetNear();
    m_far = camera.GetFar();
    const float aspect = camera.GetEffectiveAspect(&port);
    if (m_ortho) {
        m_halfHeight = camera.GetViewHeight() / 2.0f;
    } else {
        // Perspective keeps the half height at distance 1, to be multiplied by a vertex's depth
        // later. A view height of 1 at near 2 gives 0.25, so at depth 8 the half height is 2. A
        // near distance of 0 or less gives 0 rather than a division by it.
        m_halfHeight = m_near > 0.0f ? camera.GetViewHeight() / (2.0f * m_near) : 0.0f;
    }
    m_halfWidth = m_halfHeight * aspect;
    const float view[5] = {m_ortho ? 1.0f : 0.0f, m_near, m_far, m_halfWidth, m_halfHeight};
    // The view is part of the key because vertices are stored in camera space and culled against
    // the volume. The dirty bit reports camera changes these five numbers do not show, such as a
    // move.
    const bool viewChanged = (m_state & kViewChanged) || !std::equal(view, view + 5, m_keyView);

    const bool creaseNormals = normalMode == CZMeshSurface::kNormalsCrease;
    // The crease angle counts only in crease mode, so changing it in another mode costs nothing.
    // The pose is compared by address as well as by counter, since a replaced pose may happen to
    // have the same count.
    m_rebuild = viewChanged || vertexCount != m_keyVertexCount || oneSided != m_keyOneSided ||
                normalMode != m_keyNormalMode || (creaseNormals && creaseAngle != m_keyCreaseAngle) ||
                poseCount != m_keyPoseCount || pose != m_keyPose || topologyCount != m_keyTopologyCount;
    m_keyVertexCount = vertexCount;
    m_keyTopologyCount = topologyCount;
    m_keyOneSided = oneSided;
    m_keyNormalMode = normalMode;
    m_keyCreaseAngle = creaseAngle;
    m_keyPoseCount = poseCount;
    m_keyPose = pose;
    std::copy(view, view + 5, m_keyView);

    // A rebuild hands out records and normals afresh, so the old ramp coordinates no longer belong
    // to them. A light change alone keeps the geometry and edges.
    m_relight = m_rebuild || (m_state & (kLightMoved | kLightChanged)) != 0;
    m_rebuildEdges = m_rebuild;
    m_lightsPresent = options.registeredLightCount > 0;
}

void CZToonShader::Prepare(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) {
    CZMeshSurface* mesh = GetGeometry();
    const CZCamera* camera = PassCameraOf(options);
    // Leaving here keeps m_state as it is, so the dirty bits wait for a call that can use them.
    if (!mesh || shape.GetGeometry() != mesh || !camera) return;
    CZMaterial* material = MaterialFor(shape, options);
    DetectChanges(shape, options, *camera, port);

    float t1 = 0.0f, t2 = 0.0f;
    if (m_lightsPresent && material) {
        // Collects the lights without gaps, because a record may have a null light. The count is
        // clamped to the array's size.
        std::array<CZLight*, kZMaxLightRecords> lights{};
        size_t n = 0;
        const auto* records = static_cast<const CZLightRecord*>(options.lights);
        const int32_t count = records ? std::clamp(options.lightRecordCount, 0, kZMaxLightRecords) : 0;
        for (int32_t i = 0; i < count; ++i)
            if (records[i].light) lights[n++] = records[i].light;
        // The ramp is updated before its band edges are read, so the nudges below follow the ramp
        // that Draw will bind.
        material->UpdateToonRamp(std::span<CZLight* const>(lights.data(), n));
        material->GetToonRampRange(t1, t2);
    }
    // New band edges (a changed toon angle or shininess) move the nudges.
    if (t1 != m_keyBand1 || t2 != m_keyBand2) m_relight = true;
    m_keyBand1 = t1;
    m_keyBand2 = t2;

    // Rebuild comes first: it supplies the outcodes and facings for the edges and the normals and
    // chains for the lighting. It also sets the triangle count that the next two tests read, so a
    // mesh with nothing to draw skips both.
    if (m_rebuild) Rebuild(shape, *camera);
    if (m_rebuildEdges && m_triangleCount > 0) BuildEdges();
    if (m_relight && m_triangleCount > 0) ComputeRampCoordinates(options, t1, t2);
    m_state = 0;
    m_rebuild = m_relight = m_rebuildEdges = false;
}

// Zeroes the counts and keeps the arrays and their capacity for reuse. With no triangles Draw
// returns early.
void CZToonShader::Clear() {
    m_vertexCount = m_meshVertexCount = 0;
    m_triangleCount = 0;
    m_silhouetteCount = m_creaseCount = 0;
    m_faceCount = 0;
}

// Writes one record per mesh vertex at the vertex's own index, then appends copies where a vertex
// needs more than one normal. Each vertex's records form a chain through link, starting at its own
// record. Sizes are fixed before filling, since nothing below grows the arrays.
void CZToonShader::Rebuild(CZShape& shape, const CZCamera& camera) {
    CZMeshSurface& mesh = *GetGeometry();
    ++m_counts.rebuilds;
    const int32_t normalMode = mesh.GetNormalMode();
    const float creaseAngle = mesh.GetCreaseAngle();
    // A crease angle of 0 or less splits at every edge, which is the same as flat shading, so both
    // take the face-normal path.
    const bool faceNormals = normalMode == CZMeshSurface::kNormalsFlat ||
                             (normalMode == CZMeshSurface::kNormalsCrease && creaseAngle <= 0.0f);
    const bool creaseNormals = normalMode == CZMeshSurface::kNormalsCrease && !faceNormals;
    ZGeomAccess mask = zgeom::kReadTopology | zgeom::kReadPositions | zgeom::kReadFaceNormals;
    if (!faceNormals) mask |= zgeom::kReadVertexNormals;
    if (normalMode == CZMeshSurface::kNormalsCrease) mask |= zgeom::kReadEdges | zgeom::kReadFeatureEdges;
    if (creaseNormals) mask |= zgeom::kReadCornerNormals;
    const int64_t unused = mesh.CountUnusedVertices();
    CZGeometryLock lock(mesh, mask);

    // --- Sizing, in 64 bits.
    const int64_t vertices = mesh.GetVertexCount();
    const int64_t triangles = mesh.GetTriangleCount();
    const int64_t quads = mesh.GetQuadCount();
    const bool oneSided = mesh.IsSingleSided();
    const bool editable = mesh.IsProceduralNow();
    // A quad drawn as two halves uses its first and third corners twice.
    const int64_t perQuad = editable ? 4 : 6;
    // The bound with one record per face use, plus the own records of vertices no face uses. A
    // cube of 8 vertices and 6 quads gives max(8, 4 x 6) = 24 with whole quads and 36 with halved
    // ones.
    const int64_t faceBound = std::max(vertices, unused + 3 * triangles + perQuad * quads);
    int64_t needed = faceBound;
    if (!faceNormals) {
        int64_t c = vertices;
        if (creaseNormals) {
            // A feature vertex takes one record per face use. Its own record is already in the
            // vertex count, so one is taken off for each: a vertex with 3 uses adds 3 - 1 = 2.
            c += std::max(0, mesh.GetFeatureFaceUses()) - std::max(0, mesh.GetFeatureVertexCount());
            // Halved quads use two of their corners a second time, and each may be a feature
            // vertex.
            if (!editable) c += 2 * quads;
        }
        // A two-sided mesh may need a front and a back record for the same vertex, hence the
        // doubling, capped by one record per use. A smooth cube with whole quads needs 8 one-sided
        // and min(16, 24) = 16 two-sided.
        needed = oneSided ? c : std::min(2 * c, faceBound);
    }
    // Indices are 32 bits wide, so a mesh beyond either limit is given up before anything is
    // allocated, and Clear leaves nothing to draw.
    if (static_cast<uint64_t>(needed) > kMaxRecords ||
        static_cast<uint64_t>(3 * (triangles + 2 * quads)) > std::numeric_limits<uint32_t>::max()) {
        Clear();
        return;
    }
    const auto n = static_cast<uint64_t>(needed);
    if (n > m_capacity) {
        // Fresh arrays instead of a resize: each record in use is written again below, so copying
        // the old contents would be wasted. The capacity does not shrink when the mesh does.
        m_vertices = std::vector<ZToonVertex>(n);
        m_normals = std::vector<ZToonNormal>(n);
        m_capacity = n;
    }
    // Marks every record as unclaimed; acquire relies on this to tell the first use of a vertex
    // from later ones.
    for (ZToonNormal& record : m_normals) record.link = kLinkUnused;
    // Room for each triangle and for both halves of each quad, which is why addTriangle can write
    // without a bounds check.
    const auto triangleSlots = static_cast<size_t>(3 * (triangles + 2 * quads));
    if (m_triangles.size() < triangleSlots) m_triangles.resize(triangleSlots);
    const size_t edgeSlots = 2 * mesh.GetEdges().size();
    if (m_edges.size() < edgeSlots) m_edges.resize(edgeSlots);
    const auto faces = static_cast<size_t>(triangles + quads);
    if (m_faceBack.size() < faces) m_faceBack.resize(faces);
    m_faceCount = static_cast<uint32_t>(faces);
    m_vertexCount = m_meshVertexCount = static_cast<uint32_t>(vertices);
    m_triangleCount = 0;
    m_silhouetteCount = m_creaseCount = 0;

    // --- The model-view transform: the shape's pose, then into the camera.
    CZMatrix4 modelView;
    // With row vectors the matrix applied first stands on the left: the shape's pose, then the
    // camera's inverse.
    if (const CZFullKS* pose = shape.GetKS()) modelView = pose->GetMatrix();
    if (const CZFullKS* cameraPose = camera.GetKS()) {
        CZMatrix4 toCamera;
        cameraPose->GetInverseMatrix(toCamera);
        modelView.Multiply(toCamera);
    }
    ZMat3 linear;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) linear[r][k] = modelView.m[r][k];
    const ZMat3 normalMatrix = NormalMatrix(linear);
    const CZVector3 translation{modelView.m[3][0], modelView.m[3][1], modelView.m[3][2]};

    // --- Vertices and outcodes.
    for (uint32_t v = 0; v < m_vertexCount; ++v) {
        const CZVector3 p = Mul(mesh.GetVertexPosition(static_cast<int32_t>(v)), linear) + translation;
        ZToonVertex& record = m_vertices[v];
        // The ramp varies along s alone, so t is constant. ComputeRampCoordinates fills s later.
        record.t = 1.0f;
        record.x = p.x;
        record.y = p.y;
        record.z = p.z;
        const float depth = std::fabs(p.z);
        // The perspective volume widens with depth: a half width of 0.5 at distance 1 is 5 at z =
        // -10, so x = 6 lies outside. An orthographic volume is equally wide everywhere.
        const float hw = m_ortho ? m_halfWidth : depth * m_halfWidth;
        const float hh = m_ortho ? m_halfHeight : depth * m_halfHeight;
        uint8_t code = 0;
        // One bit per plane the vertex lies beyond: near, far, right, left, top, bottom. The
        // camera looks down -Z, so the near plane is at z = -near and greater z is in front of it.
        if (p.z > -m_near) code |= 1;
        if (p.z < -m_far) code |= 2;
        if (p.x > hw) code |= 4;
        if (p.x < -hw) code |= 8;
        if (p.y > hh) code |= 16;
        if (p.y < -hh) code |= 32;
        m_normals[v].outcode = code;
    }

    // --- Triangles.
    const std::span<const uint8_t> marks = mesh.GetVertexFlags();
    // A vertex that gets a record for each face use in crease mode. One without a mark entry
    // counts as smooth.
    const auto isSplit = [&](int32_t v) {
        return creaseNormals && static_cast<size_t>(v) < marks.size() &&
               (marks[static_cast<size_t>(v)] & zvertexmark::kFeature) != 0;
    };
    // A face whose corners are not all set is not drawn.
    const auto valid = [&](int32_t v) { return v >= 0 && v < vertices; };
    const auto position = [&](int32_t v) {
        const ZToonVertex& r = m_vertices[static_cast<size_t>(v)];
        return CZVector3{r.x, r.y, r.z};
    };
    // Orthographic rays all run along -Z, so the sign of z decides. In perspective the eye is the
    // origin, so the corner's position is the ray to it: corner (0, 0, -5) with normal (0, 0, 1)
    // gives -5 and faces the viewer. The normal need not be unit, as just the sign matters.
    const auto facesAway = [&](const CZVector3& normal, int32_t first) {
        return m_ortho ? normal.z < 0.0f : normal.Dot(position(first)) > 0.0f;
    };
    // A record for one use of mesh vertex v by a face of the given facing;
    // normal() gives its camera-space normal when the record is (re)written.
    const auto acquire = [&](int32_t v, bool back, bool perUse, const auto& normal) -> uint32_t {
        const auto own = static_cast<uint32_t>(v);
        ZToonNormal& head = m_normals[own];
        const auto write = [&](ZToonNormal& record) {
            const CZVector3 nn = normal();
            record.x = nn.x;
            record.y = nn.y;
            record.z = nn.z;
            record.back = back ? 1 : 0;
        };
        // The first face to use the vertex takes its own record, so a vertex with one normal needs
        // no copy.
        if (head.link == kLinkUnused) {
            head.link = kLinkEnd;
            write(head);
            return own;
        }
        // A shared vertex needs at most two records, one per facing. If the own record has the
        // other facing, the single copy behind it must have this one.
        if (!perUse) {
            if ((head.back != 0) == back) return own;
            if (head.link != kLinkEnd) return head.link;
        }
        // The arrays must not be grown here: head is a reference into m_normals and would dangle.
        if (m_vertexCount >= m_capacity) {
            // Out of records: the vertex's own record serves.
            write(head);
            return own;
        }
        const uint32_t copy = m_vertexCount++;
        // Copies the position and t; the copy differs from the own record in its normal and, after
        // lighting, in s.
        m_vertices[copy] = m_vertices[own];
        ZToonNormal& record = m_normals[copy];
        write(record);
        record.outcode = head.outcode;
        // The copy goes in right behind the own record, which stays the head of the chain.
        // Lighting follows these links to reach it.
        record.link = head.link;
        head.link = copy;
        return copy;
    };

    const auto& triangleRecords = std::as_const(mesh).GetTriangleRecords();
    const auto& quadRecords = std::as_const(mesh).GetQuadRecords();
    const auto meshTriangles = mesh.GetTriangles();
    const auto meshQuads = mesh.GetQuads();
    const int32_t triangleTotal = mesh.GetTriangleCount();

    // One triangle of corners c (k: their corner slots in the face's
    // blocks), with its object-space face normal; face is the mesh face.
    // Answers whether it faces away.
    const auto addTriangle = [&](const std::array<int32_t, 3>& c, const std::array<int32_t, 3>& k,
                                 const CZVector3& objectNormal, int32_t face, const auto* cornerNormals) {
        // Such a face counts as facing the viewer when edges are sorted.
        if (!valid(c[0]) || !valid(c[1]) || !valid(c[2])) return false;
        const CZVector3 faceNormal = Mul(objectNormal, normalMatrix);
        const bool back = facesAway(faceNormal, c[0]);
        // The AND keeps a bit only if all three corners lie beyond the same plane: 4 & 20 & 4 = 4
        // drops the triangle. Codes 4, 8 and 4 give 0 and it stays, since it may cross the view.
        // The facing is still answered, because BuildEdges needs it for faces that are not drawn.
        if ((m_normals[static_cast<size_t>(c[0])].outcode & m_normals[static_cast<size_t>(c[1])].outcode &
             m_normals[static_cast<size_t>(c[2])].outcode) != 0)
            return back;
        if (back && oneSided) return back;
        // A two-sided face seen from behind is lit with its normal turned towards the viewer.
        const float flip = back ? -1.0f : 1.0f;
        uint32_t* out = &m_triangles[3 * size_t{m_triangleCount}];
        for (int j = 0; j < 3; ++j) {
            const int32_t v = c[static_cast<size_t>(j)];
            if (faceNormals) {
                out[j] = acquire(v, back, true, [&] { return Unit(faceNormal) * flip; });
            } else if (isSplit(v)) {
                // Corner normals differ from face to face around a feature vertex, so each use
                // gets a record. The slot in k maps the triangle's corner back to the face's,
                // which differ for the second half of a quad.
                out[j] = acquire(v, back, true, [&] {
                    CZVector3 cn;
                    if (cornerNormals)
                        cn = (*cornerNormals)[static_cast<size_t>(k[static_cast<size_t>(j)])];
                    else
                        mesh.FindCornerNormal(face, v, cn);
                    return Unit(Mul(cn, normalMatrix)) * flip;
                });
            } else {
                // The smooth normal is the same for each face around the vertex, so the record is
                // shared by faces of the same facing and the lambda runs just when one is written.
                out[j] = acquire(v, back, false, [&] {
                    CZVector3 vn;
                    mesh.GetVertexNormal(v, vn);
                    return Unit(Mul(vn, normalMatrix)) * flip;
                });
            }
        }
        ++m_triangleCount;
        return back;
    };

    for (int32_t t = 0; t < triangleTotal; ++t) {
        CZVector3 normal;
        mesh.GetFaceNormal(t, normal);
        const auto& c = meshTriangles[static_cast<size_t>(t)];
        m_faceBack[static_cast<size_t>(t)] =
            addTriangle(c, {0, 1, 2}, normal, t, triangleRecords.GetCornerNormals(static_cast<size_t>(t)))
                ? 1
                : 0;
    }
    // Quads follow the triangles in face numbering, the numbering BuildEdges uses to look up
    // facings: with 10 triangles, quad 2 is face 12.
    for (size_t q = 0; q < meshQuads.size(); ++q) {
        const auto& c = meshQuads[q];
        const int32_t face = triangleTotal + static_cast<int32_t>(q);
        const auto* cornerNormals = quadRecords.GetCornerNormals(q);
        if (editable) {
            // One planar face: one normal, one facing, four shared corners.
            m_faceBack[static_cast<size_t>(face)] = 0;
            if (!valid(c[0]) || !valid(c[1]) || !valid(c[2]) || !valid(c[3])) continue;
            const CZVector3 faceNormal = Mul(quadRecords.Normal(q), normalMatrix);
            const bool back = facesAway(faceNormal, c[0]);
            m_faceBack[static_cast<size_t>(face)] = back ? 1 : 0;
            // Culled as a whole: all four corners must lie beyond one common plane.
            const uint8_t code =
                m_normals[static_cast<size_t>(c[0])].outcode & m_normals[static_cast<size_t>(c[1])].outcode &
                m_normals[static_cast<size_t>(c[2])].outcode & m_normals[static_cast<size_t>(c[3])].outcode;
            if (code != 0 || (back && oneSided)) continue;
            const float flip = back ? -1.0f : 1.0f;
            uint32_t corner[4];
            for (int j = 0; j < 4; ++j) {
                const int32_t v = c[static_cast<size_t>(j)];
                if (faceNormals) {
                    corner[j] = acquire(v, back, true, [&] { return Unit(faceNormal) * flip; });
                } else if (isSplit(v)) {
                    corner[j] = acquire(v, back, true, [&] {
                        CZVector3 cn;
                        if (cornerNormals)
                            cn = (*cornerNormals)[static_cast<size_t>(j)];
                        else
                            mesh.FindCornerNormal(face, v, cn);
                        return Unit(Mul(cn, normalMatrix)) * flip;
                    });
                } else {
                    corner[j] = acquire(v, back, false, [&] {
                        CZVector3 vn;
                        mesh.GetVertexNormal(v, vn);
                        return Unit(Mul(vn, normalMatrix)) * flip;
                    });
                }
            }
            // Splits the quad along corners 0 and 2. Both halves index the same four records,
            // which is why the sizing counts 4 uses here and not 6.
            uint32_t* out = &m_triangles[3 * size_t{m_triangleCount}];
            out[0] = corner[0];
            out[1] = corner[1];
            out[2] = corner[2];
            out[3] = corner[0];
            out[4] = corner[2];
            out[5] = corner[3];
            m_triangleCount += 2;
        } else {
            // Two halves, each with its own normal and facing; the quad
            // faces away only when both halves do.
            const bool back1 =
                addTriangle({c[0], c[1], c[2]}, {0, 1, 2}, quadRecords.Normal(q), face, cornerNormals);
            // The second half takes corner slots 0, 2 and 3, so it finds the quad's own corner
            // normals. Its facing may differ from the first half's.
            const bool back2 =
                addTriangle({c[0], c[2], c[3]}, {0, 2, 3}, quadRecords.Normal2(q), face, cornerNormals);
            m_faceBack[static_cast<size_t>(face)] = back1 && back2 ? 1 : 0;
        }
    }
}

// Sorts the mesh edges into one array from both ends: silhouettes from the front, creases from the
// back. An edge enters at most one list and takes two slots, so two slots per edge are enough and
// the lists cannot meet. It depends on the outcodes and facings of the latest Rebuild.
void CZToonShader::BuildEdges() {
    CZMeshSurface& mesh = *GetGeometry();
    ++m_counts.edgeBuilds;
    CZGeometryLock lock(mesh, zgeom::kReadTopology | zgeom::kReadEdges | zgeom::kReadFeatureEdges);
    const auto edges = mesh.GetEdges();
    if (m_edges.size() < 2 * edges.size()) m_edges.resize(2 * edges.size());
    const bool oneSided = mesh.IsSingleSided();
    // A face number outside the range of the last rebuild counts as facing the viewer.
    const auto faceBack = [&](int32_t face) {
        return face >= 0 && static_cast<uint32_t>(face) < m_faceCount &&
               m_faceBack[static_cast<size_t>(face)];
    };
    uint32_t* front = m_edges.data();
    // Taken after the resize and from the array's full size, which may exceed this mesh's need;
    // GetCreases counts back from the same end.
    uint32_t* back = m_edges.data() + m_edges.size();
    m_silhouetteCount = m_creaseCount = 0;
    for (const CZMeshEdge& edge : edges) {
        if (edge.low < 0 || edge.high < 0 || static_cast<uint32_t>(edge.low) >= m_vertexCount ||
            static_cast<uint32_t>(edge.high) >= m_vertexCount)
            continue;
        // Both ends beyond one plane of the view volume: the edge cannot be seen.
        if ((m_normals[static_cast<size_t>(edge.low)].outcode &
             m_normals[static_cast<size_t>(edge.high)].outcode) != 0)
            continue;
        const bool border = edge.secondFace < 0;
        const bool firstBack = faceBack(edge.firstFace);
        const bool secondBack = !border && faceBack(edge.secondFace);
        bool silhouette = false, crease = false;
        // One-sided meshes do not draw faces that look away, so an edge with no face towards the
        // viewer would outline nothing.
        if (oneSided && ((border && firstBack) || (!border && firstBack && secondBack))) continue;
        // A silhouette is an open border or an edge between a face towards the viewer and one away
        // from it. A feature edge is a crease just when both its faces look the same way, so it is
        // not drawn twice.
        if (border || firstBack != secondBack)
            silhouette = true;
        else
            crease = (edge.flags & CZMeshEdge::kFeature) != 0;
        if (silhouette) {
            *front++ = static_cast<uint32_t>(edge.low);
            *front++ = static_cast<uint32_t>(edge.high);
            ++m_silhouetteCount;
        } else if (crease) {
            *--back = static_cast<uint32_t>(edge.high);
            *--back = static_cast<uint32_t>(edge.low);
            // The high end was stored first because this list grows downwards; read forwards, each
            // pair is low, high.
            ++m_creaseCount;
        }
    }
}

// Sums the lights at each record in use and stores the result as the ramp coordinate s. Geometry
// is left alone, so this can run by itself when a light or a band edge changes.
void CZToonShader::ComputeRampCoordinates(const CZDrawContext& options, float t1, float t2) {
    ++m_counts.relights;
    std::array<ZToonLight, kZMaxLightRecords> lights;
    size_t lightCount = 0;
    const auto* records = static_cast<const CZLightRecord*>(options.lights);
    const int32_t count = records ? std::clamp(options.lightRecordCount, 0, kZMaxLightRecords) : 0;
    for (int32_t i = 0; i < count; ++i) lights[lightCount++] = PrepareLight(records[i]);

    const auto finish = [&](float m) {
        // Keeps values off the band edges, where tiny differences between neighbouring vertices
        // would flicker between two bands. With an edge at 0.5, both 0.4995 and 0.5004 become
        // 0.499, on the lower side.
        if (std::fabs(m - t1) < kBandMargin)
            m = t1 - kBandMargin;
        else if (std::fabs(m - t2) < kBandMargin)
            m = t2 - kBandMargin;
        return std::clamp(m, 0.0f, kMaxRampCoordinate);
    };
    // m := m + (1 - m) u is 1 - (1 - m)(1 - u): the order of the lights does
    // not matter, so the directional ones, the same at every vertex, come
    // first and are worked out once.
    std::array<ZVertexLight, kZMaxLightRecords> perVertex;
    size_t fixed = 0;
    for (size_t i = 0; i < lightCount; ++i)
        if (lights[i].directional) perVertex[fixed++] = {lights[i].towards, lights[i].intensity * 0.5f};
    if (fixed == lightCount) {
        // Directional lights only: one pass over the records.
        const std::span<ZToonVertex> vertices(m_vertices.data(), m_vertexCount);
        const std::span<const ZToonNormal> normals(m_normals.data(), m_vertexCount);
        const size_t heads = m_meshVertexCount;
        const ZVertexLight* l = perVertex.data();
        // Turns the run-time count into the template argument. The count is clamped to
        // kZMaxLightRecords, which is 8, so the default case stands for 8; a higher limit needs
        // further cases.
        switch (fixed) {
            case 0:
                LightAllRecords<0>(vertices, normals, heads, l, finish);
                break;
            case 1:
                LightAllRecords<1>(vertices, normals, heads, l, finish);
                break;
            case 2:
                LightAllRecords<2>(vertices, normals, heads, l, finish);
                break;
            case 3:
                LightAllRecords<3>(vertices, normals, heads, l, finish);
                break;
            case 4:
                LightAllRecords<4>(vertices, normals, heads, l, finish);
                break;
            case 5:
                LightAllRecords<5>(vertices, normals, heads, l, finish);
                break;
            case 6:
                LightAllRecords<6>(vertices, normals, heads, l, finish);
                break;
            case 7:
                LightAllRecords<7>(vertices, normals, heads, l, finish);
                break;
            default:
                LightAllRecords<8>(vertices, normals, heads, l, finish);
                break;
        }
        return;
    }
    for (uint32_t v = 0; v < m_vertexCount; ++v) {
        const ZToonNormal& head = m_normals[v];
        // No triangle uses an unclaimed record, so its s is never needed for the fill.
        if (head.link == kLinkUnused) continue;
        // What the vertex's copies share: the direction to each positional
        // light and its weight at the vertex.
        size_t used = fixed;
        {
            const ZToonVertex& p = m_vertices[v];
            for (size_t i = 0; i < lightCount; ++i) {
                const ZToonLight& l = lights[i];
                if (l.directional) continue;
                const CZVector3 d{l.position.x - p.x, l.position.y - p.y, l.position.z - p.z};
                const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                const CZVector3 towards{d.x / distance, d.y / distance, d.z / distance};
                float a = 1.0f;
                if (l.attenuated)
                    a = 1.0f / (l.constant + l.linear * distance + l.quadratic * distance * distance);
                if (l.spot) {
                    // The cosine between the spot's axis and the way from the light to the vertex;
                    // the minus turns towards around.
                    const float c = -l.spotDirection.Dot(towards);
                    // Falls from full weight on the axis to 0 at the cone's edge. With a cutoff of
                    // 0.5 and an exponent of 2, a cosine of 0.75 gives (0.25 / 0.5) squared = 0.25
                    // of the weight.
                    a = c < l.cutoff ? 0.0f : a * std::pow((c - l.cutoff) / (1.0f - l.cutoff), l.exponent);
                }
                // A light this weak at the vertex is left out, which spares the chain below a term
                // per record. The test comes before the intensity is applied.
                if (a < 0.001f) continue;
                // Writes behind the directional lights, which stay in place for the next vertex.
                // There is at most one entry per light, so the array cannot overflow.
                perVertex[used++] = {towards, l.intensity * a * 0.5f};
            }
        }
        // Linked records share the position, so the light directions and weights hold for all of
        // them and just the normal changes. The end mark is not below the record count, so one
        // comparison ends the walk.
        for (uint32_t i = v;;) {
            const ZToonNormal& n = m_normals[i];
            float m = 0.0f;
            for (size_t k = 0; k < used; ++k) {
                const ZVertexLight& l = perVertex[k];
                m = AddTerm(m, l.scale * (n.x * l.towards.x + n.y * l.towards.y + n.z * l.towards.z + 1.0f));
            }
            m_vertices[i].s = finish(m);
            if (n.link >= m_vertexCount) break;  // the end of the chain
            i = n.link;
        }
    }
}

// Changes nothing in the cached buffers, so Prepare must have run for the current state. The
// port's matrix, shading, polygon mode and line and point sizes are set along the way and put back
// to the defaults used here.
void CZToonShader::Draw(CZShape& shape, CZDrawContext& options, IZGraphPort3D& port) {
    CZMeshSurface* mesh = GetGeometry();
    if (!mesh || shape.GetGeometry() != mesh || m_triangleCount == 0) return;
    CZMaterial* material = MaterialFor(shape, options);
    const float transparency = shape.GetEffectiveTransparency();
    const float alpha = ZClamp01(1.0f - transparency);
    const bool picking = options.renderMode != 0;
    const bool edgePass = options.edgePass != 0;
    // Without a material the outlines are one unit wide and black.
    const float width = material ? material->GetFloat(CZMaterial::kValue20001013, 0) : 1.0f;
    const bool outlines = width >= kMinOutlineWidth;

    // 1. The vertices are already in camera space.
    port.SetFlatShading();
    port.PushMatrix();
    port.LoadIdentity();

    // 2. The arrays.
    const bool ramp = m_lightsPresent && !picking;
    // The first format expects s, t, x, y, z in that order, so the record's layout must match it.
    // The second starts at x and keeps the full record as its stride, stepping over s and t.
    if (ramp)
        port.SetInterleavedArrays(zvf::kT2F_V3F, m_vertices.data(), sizeof(ZToonVertex));
    else
        port.SetInterleavedArrays(zvf::kV3F, &m_vertices.data()->x, sizeof(ZToonVertex));

    // 3. The fill: in the edge pass only as lines, and only without outlines.
    if (!edgePass || !outlines) {
        port.SetPolygonMode(edgePass ? 1 : 2);
        bool bound = false;
        // When picking, no colour is set for the fill, so the one already current on the port
        // stays.
        if (!picking) {
            if (m_lightsPresent && material) {
                port.SetColor(1.0f, 1.0f, 1.0f, alpha);
                material->BindToonRamp(port);
                bound = true;
            } else {
                CZColor colour = material ? material->GetMainColorRef() : CZColor{1.0f, 1.0f, 1.0f, 1.0f};
                colour.a = alpha;
                port.SetColorV(colour);
            }
        }
        port.DrawIndexedTriangles32(static_cast<int32_t>(m_triangleCount), m_triangles.data());
        if (bound) material->UnbindToonRamp(port);
        // Later drawing expects filled polygons, so the line mode must not outlast the edge pass.
        if (edgePass) port.SetPolygonMode(2);
    }

    // 4. The outlines, pulled towards the viewer by the outline offset.
    if (outlines && (m_silhouetteCount > 0 || m_creaseCount > 0)) {
        CZColor colour = material ? material->GetExtraColor() : CZColor{0.0f, 0.0f, 0.0f, 1.0f};
        colour.a = alpha;
        port.SetColorV(colour);
        const float offset = material ? material->GetFloat(CZMaterial::kValue20001014, 0) : 0.0f;
        // The camera looks down -Z, so a positive offset moves the lines nearer and keeps them
        // from fighting with the fill for depth. An offset of 2 moves them by 0.3 units.
        port.Translate(0.0f, 0.0f, offset * 0.15f);
        if (m_silhouetteCount > 0) {
            port.SetLineWidth(width);
            port.SetPointSize(0.7f * width);
            port.DrawIndexedLines32(static_cast<int32_t>(m_silhouetteCount), m_edges.data());
            // Points at the line ends cover the notches that wide lines leave where they meet. Two
            // indices per line give twice as many points.
            port.DrawIndexedPoints32(static_cast<int32_t>(2 * m_silhouetteCount), m_edges.data());
        }
        if (m_creaseCount > 0) {
            const uint32_t* creases = GetCreases().data();
            // Creases are half as wide as silhouettes but not thinner than the minimum: a width of
            // 4 gives 2, while 0.1 stays 0.1 instead of 0.05.
            port.SetLineWidth(std::max(0.5f * width, kMinOutlineWidth));
            port.SetPointSize(0.35f * width);
            port.DrawIndexedLines32(static_cast<int32_t>(m_creaseCount), creases);
            port.DrawIndexedPoints32(static_cast<int32_t>(2 * m_creaseCount), creases);
        }
        port.SetLineWidth(1.0f);
        port.SetPointSize(1.0f);
    }

    // 5. Restore.
    port.SetSmoothShading();
    // Undoes both the identity matrix and the outline offset.
    port.PopMatrix();
}

void CZToonShader::ReleaseBuffers() {
    m_vertices = {};
    m_normals = {};
    m_triangles = {};
    m_edges = {};
    m_faceBack = {};
    // Must go to 0 together with the arrays: Rebuild allocates just when it needs more than this
    // and would otherwise write into empty ones.
    m_capacity = 0;
    Clear();
    // The next preparation rebuilds everything.
    m_keyVertexCount = m_keyTopologyCount = m_keyPoseCount = -1;
    m_keyPose = nullptr;
}
