// Light tracing: photons from the point and spot lights, their diffuse and
// glossy bounces off the shapes and the walls of the scene box, Russian
// roulette, the photon grid they are splatted into, its refinement and the
// lookups of the shading.
#include "raytrace/shading/LightTracing.h"

#include "foundation/math/Color.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Sampler.h"
#include "foundation/memory/AllocMode.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/passes/RTParallel.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/renderer/RTScene.h"
#include "raytrace/shading/LightTracingParams.h"
#include "raytrace/trees/KdTree.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Object.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <span>
#include <vector>

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kHalfPi = 0.5f * std::numbers::pi_v<float>;
// 2^-32: a 32-bit random value to [0, 1).
constexpr double kRandomScale = 1.0 / 4294967296.0;

float BinWeight(float c) {
    return 1.0f - std::acos(std::min(std::fabs(c), 1.0f)) / kHalfPi;
}

bool PhotonBins(const CZVector3& d, bool reading, CZRTPhotonBins& out) {
    float sum = 0.0f;
    for (int32_t a = 0; a < 3; ++a) {
        const float c = d[a];
        const bool negative = reading ? !(c < 0.0f) : c < 0.0f;
        out.bin[a] = 2 * a + (negative ? 1 : 0);
        out.weight[a] = BinWeight(c);
        sum += out.weight[a];
    }
    if (!(sum > 0.0f) || !std::isfinite(sum)) return false;
    for (float& w : out.weight) w /= sum;
    return true;
}

// (cos 2 pi v r, sin 2 pi v r, z) with r = sqrt(1 - z^2), turned by the
// rotation that takes +z onto axis.
CZVector3 TurnedHemisphereDirection(float z, float v, const CZVector3& axis) {
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    CZVector3 d{std::cos(kTwoPi * v) * r, std::sin(kTwoPi * v) * r, z};
    CZOrientation frame;
    frame.SetRotationBetween({0.0f, 0.0f, 1.0f}, axis);
    frame.Rotate(d);
    return d;
}

// Asks for the cache lines of a hit face's corner indexes and record (a
// face id that names no face asks for nothing). Always inlined: as a call
// the compiler takes it for one without effect and drops it.
[[gnu::always_inline]] inline void PrefetchHitFace(const CZMeshSurface& mesh, ZFaceId id) {
    const uint32_t index = id & zfaceid::kIndexMask;
    if (id & zfaceid::kTriangle) {
        if (index >= mesh.GetTriangles().size() || index >= mesh.GetTriangleRecords().size()) return;
        __builtin_prefetch(&mesh.GetTriangles()[index]);
        __builtin_prefetch(&mesh.GetTriangleRecords()[index]);
    } else {
        if (index >= mesh.GetQuads().size() || index >= mesh.GetQuadRecords().size()) return;
        __builtin_prefetch(&mesh.GetQuads()[index]);
        __builtin_prefetch(&mesh.GetQuadRecords()[index]);
    }
}

// Asks for the positions of the corners of a hit face's triangle (a quad's
// half); corners that name no vertex are skipped. Always inlined, as above.
[[gnu::always_inline]] inline void PrefetchHitCorners(const CZMeshSurface& mesh, ZFaceId id) {
    const uint32_t index = id & zfaceid::kIndexMask;
    std::array<int32_t, 3> corners;
    if (id & zfaceid::kTriangle) {
        if (index >= mesh.GetTriangles().size()) return;
        corners = mesh.GetTriangles()[index];
    } else {
        if (index >= mesh.GetQuads().size()) return;
        const auto& q = mesh.GetQuads()[index];
        corners = (id & zfaceid::kSecondHalf) ? std::array<int32_t, 3>{q[0], q[2], q[3]}
                                              : std::array<int32_t, 3>{q[0], q[1], q[2]};
    }
    const std::span<const CZVertex> vertices = mesh.GetVertices();
    for (int32_t c : corners)
        if (c >= 0 && static_cast<size_t>(c) < vertices.size())
            __builtin_prefetch(&vertices[static_cast<size_t>(c)].position);
}

}  // namespace

bool ZRTPhotonBinsForTravel(const CZVector3& d, CZRTPhotonBins& out) {
    return PhotonBins(d, false, out);
}

bool ZRTPhotonBinsForNormal(const CZVector3& n, CZRTPhotonBins& out) {
    // Light arriving against the normal travels towards -n.
    return PhotonBins(n, true, out);
}

// ---------------------------------------------------------------------------
// The grid

bool CZRTPhotonGrid::Allocate(int32_t nx, int32_t ny, int32_t nz) {
    nx = std::max(nx, 1);
    ny = std::max(ny, 1);
    nz = std::max(nz, 1);
    const int64_t count = static_cast<int64_t>(nx) * ny * nz;
    if (count != m_count || !m_vertices) {
        Free();
        const auto floats = static_cast<size_t>(count) * kRTPhotonVertexFloats;
        m_vertices = static_cast<float*>(ZAllocBlock(ZAllocKind::kHeap, floats * sizeof(float)));
        m_count = count;
    }
    m_n[0] = nx;
    m_n[1] = ny;
    m_n[2] = nz;
    return true;
}

void CZRTPhotonGrid::Free() {
    ZFreeBlock(ZAllocKind::kHeap, m_vertices);
    m_vertices = nullptr;
    m_count = 0;
    m_n[0] = m_n[1] = m_n[2] = 0;
}

void CZRTPhotonGrid::SetFrame(const CZVector3& origin, float cell) {
    m_origin = origin;
    m_cell = cell;
    m_reciprocalCell = 1.0f / cell;
    for (int32_t a = 0; a < 3; ++a) m_originInCells[a] = origin[a] / cell;
}

void CZRTPhotonGrid::Clear() {
    if (m_vertices) std::fill_n(m_vertices, m_count * kRTPhotonVertexFloats, 0.0f);
}

void CZRTPhotonGrid::Locate(const CZVector3& p, int32_t base[3], float fraction[3]) const {
    for (int32_t a = 0; a < 3; ++a) {
        const float f = p[a] * m_reciprocalCell - m_originInCells[a];
        const float lowest = std::floor(f);
        // Far outside (or NaN) the base is simply the nearer end.
        int32_t b = lowest >= 0.0f
                        ? (lowest < static_cast<float>(m_n[a]) ? static_cast<int32_t>(lowest) : m_n[a])
                        : 0;
        b = std::max(0, std::min(b, m_n[a] - 2));
        base[a] = b;
        fraction[a] = f - static_cast<float>(b);
    }
}

CZVector3 CZRTPhotonGrid::VertexPosition(int32_t i, int32_t j, int32_t k) const {
    return {m_origin.x + m_cell * static_cast<float>(i), m_origin.y + m_cell * static_cast<float>(j),
            m_origin.z + m_cell * static_cast<float>(k)};
}

void CZRTPhotonGrid::Deposit(const CZVector3& at, const CZVector3& d, const CZVector3& power) {
    CZRTPhotonSplat splat;
    if (Splat(at, d, power, splat)) Add(splat);
}

bool CZRTPhotonGrid::Splat(const CZVector3& at, const CZVector3& d, const CZVector3& power,
                           CZRTPhotonSplat& out) const {
    if (!m_vertices || !ZRTPhotonBinsForTravel(d, out.bins)) return false;
    float f[3];
    Locate(at, out.base, f);
    for (int32_t o = 0; o < 8; ++o) {
        const int32_t ox = o & 1, oy = (o >> 1) & 1, oz = (o >> 2) & 1;
        out.tent[o] = ZTentWeight3(f[0] - static_cast<float>(ox), f[1] - static_cast<float>(oy),
                                   f[2] - static_cast<float>(oz));
    }
    out.power = power;
    return true;
}

void CZRTPhotonGrid::Add(const CZRTPhotonSplat& splat) {
    if (!m_vertices) return;
    const int32_t* base = splat.base;
    const CZVector3& power = splat.power;
    for (int32_t o = 0; o < 8; ++o) {
        const float tent = splat.tent[o];
        if (tent == 0.0f) continue;
        const int32_t ox = o & 1, oy = (o >> 1) & 1, oz = (o >> 2) & 1;
        float* vertex = VertexAt(std::min(base[0] + ox, m_n[0] - 1), std::min(base[1] + oy, m_n[1] - 1),
                                 std::min(base[2] + oz, m_n[2] - 1));
        for (int32_t a = 0; a < 3; ++a) {
            float* bin = vertex + 3 * splat.bins.bin[a];
            const float w = tent * splat.bins.weight[a];
            bin[0] += power.x * w;
            bin[1] += power.y * w;
            bin[2] += power.z * w;
        }
    }
}

CZVector3 CZRTPhotonGrid::Read(const CZVector3& at, const CZVector3& n) const {
    CZVector3 sum;
    CZRTPhotonBins bins;
    if (!m_vertices || !ZRTPhotonBinsForNormal(n, bins)) return sum;
    int32_t base[3];
    float f[3];
    Locate(at, base, f);
    for (int32_t o = 0; o < 8; ++o) {
        const int32_t ox = o & 1, oy = (o >> 1) & 1, oz = (o >> 2) & 1;
        const float w = (ox ? f[0] : 1.0f - f[0]) * (oy ? f[1] : 1.0f - f[1]) * (oz ? f[2] : 1.0f - f[2]);
        const float* vertex = VertexAt(std::min(base[0] + ox, m_n[0] - 1), std::min(base[1] + oy, m_n[1] - 1),
                                       std::min(base[2] + oz, m_n[2] - 1));
        for (int32_t a = 0; a < 3; ++a) {
            const float* bin = vertex + 3 * bins.bin[a];
            const float k = w * bins.weight[a];
            sum.x += bin[0] * k;
            sum.y += bin[1] * k;
            sum.z += bin[2] * k;
        }
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Emission and bounces

void CZRTLight::EmitPhoton(CZHaltonSampler& sampler, CZRTRay& ray) {
    float u = 0.0f, v = 0.0f;
    sampler.Next2D(u, v);
    MakePhoton(u, v, ray);
    ++photonsEmitted;
}

void CZRTLight::MakePosesCurrent() const {
    const CZLight* light = GetLight();
    if (const CZFullKS* pose = light ? light->GetKS() : nullptr) pose->GetMatrix();
}

void CZRTLight::MakePhoton(float u, float v, CZRTRay& ray) const {
    CZVector3 d = record.worldDirection;
    float k = 1.0f;
    if (!record.directional) {
        if (record.spot) {
            const float c = 1.0f + (spotCutoff - 1.0f) * u;
            const float r = std::sqrt(std::max(0.0f, 1.0f - c * c));
            d = {std::cos(kTwoPi * v) * r, std::sin(kTwoPi * v) * r, -c};
            // Turned as the light's own axis is, so that -z becomes the
            // spot direction.
            const CZLight* light = GetLight();
            if (const CZFullKS* pose = light ? light->GetKS() : nullptr) pose->TransformVectorInPlace(d);
            d.Normalize();
            if (c < spotInner) k = std::pow((c - spotCutoff) / (spotInner - spotCutoff), spotExponent);
        } else {
            const float z = 1.0f - 2.0f * u;
            const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            d = {std::cos(kTwoPi * v) * r, std::sin(kTwoPi * v) * r, z};
        }
    }
    ray.origin = record.worldPosition;
    ray.SetDirection(d, true);
    ray.tMin = 0.0f;
    ray.tMax = FLT_MAX;
    ray.lastHitShape = -1;
    ray.skipFace = zfaceid::kNone;
    ray.kind = zraykind::kBothSides;
    ray.power = {powerPerPhoton[0] * k, powerPerPhoton[1] * k, powerPerPhoton[2] * k};
}

bool CZRTMaterial::SampleBounce(const CZVector3& N, const CZVector3& d, float a, float b, float c,
                                const float* albedo, CZVector3& directionOut, float* weightOut) const {
    if (bounceShare > a) {
        const float g = (albedo[0] + albedo[1] + albedo[2]) / 3.0f;
        if (!(g > 0.0f) || g < a / bounceShare) return false;
        directionOut = TurnedHemisphereDirection(1.0f - b, c, N);
        for (int32_t i = 0; i < 3; ++i) weightOut[i] = albedo[i] / g;
        return true;
    }
    const float h = std::pow(b, 1.0f / (phongExponent + 1.0f));
    const CZVector3 mirrored = d - N * (2.0f * d.Dot(N));
    directionOut = TurnedHemisphereDirection(h, c, mirrored);
    if (directionOut.Dot(N) < 0.0f) return false;
    // Schlick's Fresnel weight: the cosine is that between the outgoing
    // direction and the half vector of the two directions taken away from
    // the surface (the photon arrives along d, so the way back to where it
    // came from is -d), which makes the weight 0 head-on and 1 at grazing
    // angles. Half of d and the outgoing direction would turn that around
    // (1 head-on, 0 at grazing) and vanish for a head-on photon, whose two
    // directions cancel: a glossy surface would then reflect more light
    // head-on than at grazing angles.
    CZVector3 half = directionOut - d;
    half.Normalize();
    const float f = ZSchlickWeight(directionOut.Dot(half));
    for (int32_t i = 0; i < 3; ++i) weightOut[i] = albedo[i] + (1.0f - albedo[i]) * f;
    const float m = (weightOut[0] + weightOut[1] + weightOut[2]) / 3.0f;
    if (!(m > 0.0f) || m < (a - bounceShare) / (1.0f - bounceShare)) return false;
    for (int32_t i = 0; i < 3; ++i) weightOut[i] /= m;
    return true;
}

// ---------------------------------------------------------------------------
// The tracer

CZRTLightTracingParams::CZRTLightTracingParams() {
    m_random.Seed(2105472u, 33565824u, 1208516706u);
}

void CZRTLightTracingParams::Init() {
    count = 4;
    fraction = 0.07f;
    blend = 0.5f;
    scale = 0.0f;
    UpdateScale();
}

void CZRTLightTracingParams::Release() {
    FreeRecords();
}

void CZRTLightTracingParams::FreeRecords() {
    m_grid.Free();
    m_refined.Free();
}

void CZRTLightTracingParams::Prepare(std::span<const std::unique_ptr<CZRTShape>> shapes,
                                     std::span<const std::unique_ptr<CZRTLight>> lights,
                                     const CZKdTree* sceneTree, float epsilon) {
    m_shapes = shapes;
    // Looked up once here rather than at every hit.
    m_surfaces.assign(shapes.size(), ZShapeSurface());
    for (size_t i = 0; i < shapes.size(); ++i) {
        const CZRTShape* shape = shapes[i].get();
        const CZObject* object = shape ? shape->GetObject() : nullptr;
        m_surfaces[i] = {shape ? shape->GetMesh() : nullptr, object ? object->GetKS() : nullptr};
    }
    m_sceneTree = sceneTree;
    m_epsilon = epsilon;

    // The box holds the shapes and, a little beyond, every light.
    m_sceneBox = sceneTree ? sceneTree->GetRootBox() : CZBox3D();
    const CZVector3 centre = m_sceneBox.IsEmpty() ? CZVector3() : m_sceneBox.GetCenter();
    for (const auto& light : lights) {
        const CZLight* object = light ? light->GetLight() : nullptr;
        const CZFullKS* pose = object ? object->GetKS() : nullptr;
        const CZVector3 at = pose ? pose->GetPosition() : CZVector3();
        m_sceneBox.AddPoint(centre + (at - centre) * 1.01f);
    }

    // The grid: n cells along the longest side of the box enlarged by 2 %.
    const int32_t n = std::clamp(ZTruncToInt(static_cast<double>(fraction) * 100.0), 1, 100);
    const CZVector3 boxSize = m_sceneBox.GetSize();
    CZVector3 size = boxSize * 1.02f;
    float cell = std::max({size.x, size.y, size.z}) / static_cast<float>(n);
    if (!(cell > 0.0f) || !std::isfinite(cell)) cell = 1.0f;
    const CZVector3 boxMin = m_sceneBox.IsEmpty() ? CZVector3() : m_sceneBox.min;
    CZVector3 origin;
    int32_t vertices[3];
    for (int32_t a = 0; a < 3; ++a) {
        if (size[a] < cell) size[a] = cell;
        origin[a] = boxMin[a] - (size[a] - boxSize[a]) * 0.5f;
        // The longest side is n cells by construction; the tolerance keeps
        // a rounding excess from adding a cell there. A box that is not
        // finite (a light placed at infinity) gets no more than that either.
        const float cells = std::ceil(size[a] / cell - 1e-4f);
        vertices[a] = (cells >= 1.0f ? static_cast<int32_t>(std::min(cells, static_cast<float>(n))) : 1) + 1;
    }
    m_cell = cell;
    m_depositWeight = std::numbers::pi_v<float> / (cell * cell);
    if (m_grid.Allocate(vertices[0], vertices[1], vertices[2])) {
        m_grid.SetFrame(origin, cell);
        m_grid.Clear();
    }
    m_random.Seed(2105472u, 33565824u, 1208516706u);
}

const CZRTLightTracingParams::ZShapeSurface* CZRTLightTracingParams::TraceSurface(
    CZRTTaskData_LightTracing& walk, CZRTTaskData_Traversal& traversal) const {
    walk.hit = CZRTHit();
    if (m_rayLog) m_rayLog->push_back(walk.ray);
    if (!m_sceneTree || !m_sceneTree->IntersectClosest(walk.ray, true, traversal, walk.hit)) return nullptr;
    if (walk.hit.shape < 0 || walk.hit.shape >= static_cast<int32_t>(m_surfaces.size())) return nullptr;
    const ZShapeSurface& surface = m_surfaces[static_cast<size_t>(walk.hit.shape)];
    return surface.mesh ? &surface : nullptr;
}

void CZRTLightTracingParams::LandOnSurface(CZRTTaskData_LightTracing& walk, const CZRTShape& shape,
                                           const ZShapeSurface& surface) {
    surface.mesh->GetHitFacetGeometry(walk.hit, walk.ray, shape.needsTexCoords != 0, surface.pose,
                                      walk.point);
    walk.point.flags = 1;
}

namespace {

// Photons per work item: enough that an item outweighs handing it out,
// few enough that the workers stay balanced.
constexpr int32_t kPhotonsPerBlock = 64;
// Photons walked at once: a light's photons are walked in runs of this
// many, each run's deposits added before the next is walked.
constexpr int32_t kPhotonsPerRun = 1 << 14;

}  // namespace

void CZRTLightTracingParams::TraceLight(CZRTLight& light, bool threaded, const ZWalkerSource& walkers) {
    if (m_grid.IsEmpty() || !walkers) return;
    // A spot turns its photons by its pose, read by the workers.
    light.MakePosesCurrent();
    if (m_rayLog) threaded = false;
    m_sampler.Reset();
    for (int32_t i = 0; i < light.photonsEmitted; ++i) m_sampler.NextSample();
    while (light.photonsEmitted < light.photonCount) {
        const int32_t n = std::min(kPhotonsPerRun, light.photonCount - light.photonsEmitted);
        // In photon order: each photon's seeds, and the sequence where each
        // block's first photon starts.
        m_seeds.resize(3 * static_cast<size_t>(n));
        for (uint32_t& seed : m_seeds) seed = m_random.Next();
        const int32_t blocks = (n + kPhotonsPerBlock - 1) / kPhotonsPerBlock;
        m_blockSamplers.resize(static_cast<size_t>(blocks));
        for (int32_t b = 0; b < blocks; ++b) {
            m_blockSamplers[static_cast<size_t>(b)] = m_sampler;
            for (int32_t i = b * kPhotonsPerBlock; i < std::min(n, (b + 1) * kPhotonsPerBlock); ++i)
                m_sampler.NextSample();
        }
        if (m_blockSplats.size() < static_cast<size_t>(blocks))
            m_blockSplats.resize(static_cast<size_t>(blocks));
        for (int32_t b = 0; b < blocks; ++b) m_blockSplats[static_cast<size_t>(b)].clear();
        m_walks.assign(static_cast<size_t>(n), ZPhotonWalk());
        ZRTRunPass(threaded, blocks, [&](int32_t firstBlock, int32_t endBlock) {
            const ZWalker walker = walkers();
            if (!walker.scratch || !walker.traversal) return;
            for (int32_t b = firstBlock; b < endBlock; ++b) WalkBlock(light, b, n, walker);
        });
        // In photon order: the deposits, then the counts.
        for (int32_t b = 0; b < blocks; ++b)
            for (const CZRTPhotonSplat& splat : m_blockSplats[static_cast<size_t>(b)]) m_grid.Add(splat);
        for (int32_t p = 0; p < n; ++p) {
            const ZPhotonWalk& walk = m_walks[static_cast<size_t>(p)];
            counters[kSurfaceBounces] += walk.surfaceBounces;
            counters[kWallBounces] += walk.wallBounces;
            counters[kDeposits] += walk.deposits;
            counters[kAbsorbed] += walk.absorbed;
        }
        light.photonsEmitted += n;
        emitted += n;
    }
}

void CZRTLightTracingParams::WalkBlock(const CZRTLight& light, int32_t block, int32_t photons,
                                       const ZWalker& walker) {
    CZRTTaskData_LightTracing& walk = *walker.scratch;
    CZRTTaskData_Traversal& traversal = *walker.traversal;
    CZRTRay& ray = walk.ray;
    const float s = blend;
    CZHaltonSampler sampler = m_blockSamplers[static_cast<size_t>(block)];
    std::vector<CZRTPhotonSplat>& splats = m_blockSplats[static_cast<size_t>(block)];
    const int32_t first = block * kPhotonsPerBlock, end = std::min(photons, first + kPhotonsPerBlock);
    for (int32_t p = first; p < end; ++p) {
        ZPhotonWalk& out = m_walks[static_cast<size_t>(p)];
        const uint32_t* seeds = &m_seeds[3 * static_cast<size_t>(p)];
        CZTausRandom random;
        random.Seed(seeds[0], seeds[1], seeds[2]);
        CZRTPhotonSplat splat;
        float eu = 0.0f, ev = 0.0f;
        sampler.Next2D(eu, ev);
        light.MakePhoton(eu, ev, ray);
        for (int32_t i = 0; i <= count; ++i) {
            const bool last = i == count;
            if (const ZShapeSurface* surface = TraceSurface(walk, traversal)) {
                // The hit face's corner indexes and record, then its corners'
                // positions, lie far from the tree's leaves in memory: they
                // are asked for early, and the bounce's samples are made
                // while they arrive.
                const CZMeshSurface& mesh = *surface->mesh;
                const CZRTShape& shape = *m_shapes[static_cast<size_t>(walk.hit.shape)];
                PrefetchHitFace(mesh, walk.hit.faceId);
                float u = 0.0f, v = 0.0f, r = 0.0f;
                if (!last) sampler.NextPair(u, v);
                PrefetchHitCorners(mesh, walk.hit.faceId);
                if (!last) r = static_cast<float>(random.Next() * kRandomScale);
                LandOnSurface(walk, shape, *surface);
                ++out.surfaceBounces;
                const CZVector3 at = walk.point.position;
                if (i > 0) {
                    if (m_grid.Splat(at, ray.direction, ray.power * m_depositWeight, splat))
                        splats.push_back(splat);
                    ++out.deposits;
                }
                if (last) break;
                const CZRTMaterial* material = shape.GetRTMaterial();
                CZColor colour;
                shape.GetSurfaceColor(walk.point, colour);
                const float albedo[3] = {std::clamp(colour.r, 0.031f, 0.9f),
                                         std::clamp(colour.g, 0.031f, 0.9f),
                                         std::clamp(colour.b, 0.031f, 0.9f)};
                // The photon bounces about the face's own normal, which
                // faces the photon only on two-sided meshes: a one-sided
                // face has a front only (camera rays never see its back),
                // and a photon that meets its back leaves from its front.
                const CZVector3& n = walk.point.normal;
                CZVector3 direction;
                float w[3];
                if (!material || !material->SampleBounce(n, ray.direction, r, u, v, albedo, direction, w)) {
                    ++out.absorbed;
                    break;
                }
                const float mean = (w[0] + w[1] + w[2]) / 3.0f;
                for (int32_t c = 0; c < 3; ++c) ray.power[c] *= s * w[c] + (1.0f - s) * mean;
                ray.origin = at;
                ray.SetDirection(direction, true);
                ray.lastHitShape = walk.hit.shape;
                ray.skipFace = walk.hit.faceId;
                ray.tMin = m_epsilon;
                ray.tMax = FLT_MAX;
                continue;
            }
            float tNear = 0.0f, tFar = 0.0f;
            int32_t face = 7;
            if (!m_sceneBox.IntersectRay(ray, tNear, tFar, &face) || face > 5 || !std::isfinite(tFar)) break;
            ++out.wallBounces;
            const CZVector3 at = ray.origin + ray.direction * tFar;
            if (i > 0) {
                if (m_grid.Splat(at, ray.direction, ray.power * m_depositWeight, splat))
                    splats.push_back(splat);
                ++out.deposits;
            }
            if (last) break;
            // The walls reflect half the light diffusely: a photon survives
            // with probability 0.5 and keeps its power.
            float u = 0.0f, v = 0.0f;
            sampler.NextPair(u, v);
            random.Next();
            if (random.Next() * kRandomScale > 0.5) {
                ++out.absorbed;
                break;
            }
            CZVector3 wall;
            wall[face % 3] = face < 3 ? -1.0f : 1.0f;
            ray.origin = at;
            ray.SetDirection(TurnedHemisphereDirection(1.0f - u, v, wall), true);
            ray.tMin = 0.0f;
            ray.tMax = FLT_MAX;
        }
    }
}

void CZRTLightTracingParams::Finish() {
    m_shapes = {};
    m_surfaces.clear();
    m_sceneTree = nullptr;
    // The runs' scratch is not kept between passes.
    m_seeds = {};
    m_blockSamplers = {};
    m_blockSplats = {};
    m_walks = {};
    UpdateScale();
}

void CZRTLightTracingParams::Refine(int32_t subdivision) {
    const CZRTPhotonGrid& source = m_grid;
    if (source.IsEmpty()) {
        m_refined.Free();
        return;
    }
    int32_t n[3];
    for (int32_t a = 0; a < 3; ++a) n[a] = source.GetCount(a);
    const int32_t m = std::max({n[0], n[1], n[2]});
    const int32_t limit = m >= 2 ? std::max(0, (100 - m) / (m - 1)) : 0;
    const int32_t q = std::clamp(subdivision, 0, limit);
    const int32_t g = q + 1;
    int32_t refined[3];
    for (int32_t a = 0; a < 3; ++a) refined[a] = n[a] + q * (n[a] - 1);
    if (!m_refined.Allocate(refined[0], refined[1], refined[2])) return;
    m_refined.SetFrame(source.GetOrigin(), source.GetCell() / static_cast<float>(g));

    // Weights per phase p = 0 ... g of an interval [i, i + 1]: linear for
    // sources i, i + 1; the uniform cubic B-spline for i - 1 ... i + 2.
    std::vector<float> linear(2 * static_cast<size_t>(g + 1));
    std::vector<float> cubic(4 * static_cast<size_t>(g + 1));
    for (int32_t p = 0; p <= g; ++p) {
        const float t = static_cast<float>(p) / static_cast<float>(g);
        const float u = 1.0f - t;
        linear[2 * p] = u;
        linear[2 * p + 1] = t;
        const float w0 = u * u * u / 6.0f;
        const float w1 = (3.0f * t * t * t - 6.0f * t * t + 4.0f) / 6.0f;
        const float w3 = t * t * t / 6.0f;
        cubic[4 * p] = w0;
        cubic[4 * p + 1] = w1;
        cubic[4 * p + 2] = 1.0f - w0 - w1 - w3;
        cubic[4 * p + 3] = w3;
    }

    // Per axis and refined index: the source indexes and weights (two
    // linear, four cubic), the sources limited to the grid.
    struct ZTaps {
        int32_t linearIndex[2];
        float linearWeight[2];
        int32_t cubicIndex[4];
        float cubicWeight[4];
    };
    std::vector<ZTaps> taps[3];
    for (int32_t a = 0; a < 3; ++a) {
        taps[a].resize(static_cast<size_t>(refined[a]));
        for (int32_t r = 0; r < refined[a]; ++r) {
            const int32_t i = std::max(0, std::min(r / g, n[a] - 2));
            const int32_t p = std::min(r - i * g, g);
            ZTaps& t = taps[a][static_cast<size_t>(r)];
            for (int32_t k = 0; k < 2; ++k) {
                t.linearIndex[k] = std::clamp(i + k, 0, n[a] - 1);
                t.linearWeight[k] = linear[2 * static_cast<size_t>(p) + k];
            }
            for (int32_t k = 0; k < 4; ++k) {
                t.cubicIndex[k] = std::clamp(i - 1 + k, 0, n[a] - 1);
                t.cubicWeight[k] = cubic[4 * static_cast<size_t>(p) + k];
            }
        }
    }

    for (int32_t axis = 0; axis < 3; ++axis) {
        // Linear along the bins' own axis, cubic across it.
        int32_t taps0 = axis == 0 ? 2 : 4, taps1 = axis == 1 ? 2 : 4, taps2 = axis == 2 ? 2 : 4;
        for (int32_t k = 0; k < refined[2]; ++k)
            for (int32_t j = 0; j < refined[1]; ++j)
                for (int32_t i = 0; i < refined[0]; ++i) {
                    const ZTaps& tx = taps[0][static_cast<size_t>(i)];
                    const ZTaps& ty = taps[1][static_cast<size_t>(j)];
                    const ZTaps& tz = taps[2][static_cast<size_t>(k)];
                    float sum[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
                    for (int32_t c = 0; c < taps2; ++c) {
                        const int32_t sz = axis == 2 ? tz.linearIndex[c] : tz.cubicIndex[c];
                        const float wz = axis == 2 ? tz.linearWeight[c] : tz.cubicWeight[c];
                        for (int32_t b = 0; b < taps1; ++b) {
                            const int32_t sy = axis == 1 ? ty.linearIndex[b] : ty.cubicIndex[b];
                            const float wy = wz * (axis == 1 ? ty.linearWeight[b] : ty.cubicWeight[b]);
                            for (int32_t a = 0; a < taps0; ++a) {
                                const int32_t sx = axis == 0 ? tx.linearIndex[a] : tx.cubicIndex[a];
                                const float w = wy * (axis == 0 ? tx.linearWeight[a] : tx.cubicWeight[a]);
                                const float* src = source.VertexAt(sx, sy, sz) + 6 * axis;
                                for (int32_t e = 0; e < 6; ++e) sum[e] += w * src[e];
                            }
                        }
                    }
                    float* out = m_refined.VertexAt(i, j, k) + 6 * axis;
                    for (int32_t e = 0; e < 6; ++e) out[e] = sum[e];
                }
    }
}

void CZRTLightTracingParams::Lookup(const CZVector3& p, const CZVector3& n, float* out) const {
    const CZVector3 light = m_refined.Read(p, n) * effectiveScale;
    out[0] = light.x;
    out[1] = light.y;
    out[2] = light.z;
}

// ---------------------------------------------------------------------------
// The renderer's light-tracing work

void CZRTRenderer::ResetLightCounters() {
    for (const auto& light : m_lights) light->photonsEmitted = 0;
    if (m_taskDataSets) m_taskDataSets->rayTracing.ResetLightCaches();
    if (m_serialTaskData) m_serialTaskData->rayTracing.ResetLightCache();
}

bool CZRTRenderer::RunLightTracingStep() {
    CZRTLightTracingParams& tracer = m_lightTracingParams;
    const bool tracing = m_flags.lightTracing && m_lightTracing;
    if (m_position == 0) {
        if (!m_flags.lightTracing) return true;
        if (!m_lightTracing) {
            tracer.ClearCounters();
            m_flags.lightTracing = false;
            return true;
        }
        tracer.Prepare(m_shapes, m_lights, &m_sceneTree, m_sceneEpsilon);
    }
    // Each thread that walks photons takes its own traversal data (sized
    // for the trees) and scratch.
    const bool threaded = m_threadedLightTracing && m_taskDataSets;
    const CZRTLightTracingParams::ZWalkerSource walkers = [this]() {
        CZRTLightTracingParams::ZWalker walker;
        CZRTThreadTraversal* traversal = nullptr;
        if (m_taskDataSets) {
            traversal = &m_taskDataSets->traversal.Local();
            walker.scratch = &m_taskDataSets->lightTracing.Local();
        } else if (m_serialTaskData) {
            traversal = &m_serialTaskData->traversal;
            walker.scratch = &m_serialTaskData->lightTracing;
        }
        if (!traversal) return walker;
        traversal->Bind(RecordAllocMode());
        traversal->data.Reserve(traversal->context, ZKdSceneSettings(GetShapeCount()), ZKdMeshSettings());
        walker.traversal = &traversal->data;
        return walker;
    };
    // One light after another, the clock read after each, the last one
    // too: a slice spent on the last light leaves the following steps to
    // the next call.
    while (m_position < GetLightCount()) {
        if (tracing) tracer.TraceLight(*m_lights[static_cast<size_t>(m_position)], threaded, walkers);
        ++m_position;
        if (CheckTime(true) && m_position < GetLightCount()) return false;
    }
    if (tracing) {
        tracer.Finish();
        tracer.Refine(1);
    }
    m_flags.lightTracing = false;
    m_position = 0;
    return true;
}
