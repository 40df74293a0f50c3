#pragma once
// CZRTLightTracingParams: the light tracer's settings as the renderer keeps
// them (bounce count, grid fraction, the share of a bounce's colour a photon
// keeps, the brightness scale), its photon counters, and the tracer: the
// scene box, the photon grid and its refined copy, the random generator and
// the sample sequence the photons draw from.
#include "foundation/math/Box3D.h"
#include "foundation/math/Sampler.h"
#include "raytrace/shading/LightTracing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class CZFullKS;
class CZKdTree;
class CZMeshSurface;
class CZRTLight;
class CZRTShape;
struct CZRTTaskData_Traversal;

// A double to an int toward zero; values beyond the int range (and NaN)
// give the nearest end (0 for NaN) rather than undefined behaviour.
int32_t ZTruncToInt(double x);
// The photon grid's trilinear weight:
// max(0, 1 - |a|) x max(0, 1 - |b|) x max(0, 1 - |c|).
// Inline: the deposits take eight per photon hit.
inline float ZTentWeight3(float a, float b, float c) {
    return std::max(0.0f, 1.0f - std::fabs(a)) * std::max(0.0f, 1.0f - std::fabs(b)) *
           std::max(0.0f, 1.0f - std::fabs(c));
}

class CZRTLightTracingParams {
public:
    // The photon counters.
    enum : int32_t { kSurfaceBounces = 0, kWallBounces = 1, kDeposits = 2, kAbsorbed = 3 };

    // Empty grids, the random generator seeded.
    CZRTLightTracingParams();
    CZRTLightTracingParams(const CZRTLightTracingParams&) = delete;
    CZRTLightTracingParams& operator=(const CZRTLightTracingParams&) = delete;
    ~CZRTLightTracingParams() { Release(); }

    int32_t count = 4;       // bounces; never below 1
    float fraction = 0.07f;  // [0, 1]
    float blend = 0.5f;      // [0, 1]
    float scale = 0.0f;      // not below 0
    float effectiveScale = 1.0f;
    int64_t counters[4] = {0, 0, 0, 0};
    int64_t emitted = 0;

    // The settings back to their defaults (4, 0.07, 0.5, 0).
    void Init();
    // Both grids freed.
    void Release();
    // Stores x clamped to [0, 1].
    void SetBlend(float x);
    // Stores max(x, 0) and, when that changes the stored value, the
    // effective scale again.
    void SetScale(float x);
    // The scale when above 0, else 1.
    void UpdateScale();
    void ClearCounters();
    void ClearEmitted() { emitted = 0; }
    // The vertex records of both grids freed.
    void FreeRecords();

    // What one thread's photon walks use: its scratch and its traversal
    // data, sized for the trees. Asked for on the thread that walks.
    struct ZWalker {
        CZRTTaskData_LightTracing* scratch = nullptr;
        CZRTTaskData_Traversal* traversal = nullptr;
    };
    using ZWalkerSource = std::function<ZWalker()>;

    // Binds what one light-tracing pass reads (kept until Finish), boxes
    // the scene with its lights, lays out and clears the photon grid and
    // seeds the random generator.
    void Prepare(std::span<const std::unique_ptr<CZRTShape>> shapes,
                 std::span<const std::unique_ptr<CZRTLight>> lights, const CZKdTree* sceneTree,
                 float epsilon);
    // Emits and traces every photon the light has left to emit. The
    // photons are walked in blocks over the workers when threaded (each
    // walker from its own thread's source), else on the calling thread;
    // either way every photon draws its random numbers from a generator of
    // its own, seeded with the next three numbers of the one generator in
    // photon order, and the deposits are added in photon order, so that
    // the grid does not depend on the threads. With a ray log the walks
    // stay on the calling thread.
    void TraceLight(CZRTLight& light, bool threaded, const ZWalkerSource& walkers);
    // Drops the references and recomputes the effective scale.
    void Finish();
    // The refined grid from the photon grid: q more vertices inside every
    // cell (q limited so that no axis exceeds 100 vertices), smoothed
    // across the bins' axis by a cubic B-spline.
    void Refine(int32_t subdivision);
    // The indirect light arriving at p against the normal n, from the
    // refined grid, times the effective scale (3 floats into out).
    void Lookup(const CZVector3& p, const CZVector3& n, float* out) const;

    // When given, every ray the photons cast into the scene tree is appended
    // to log (for measuring the tracer against the bare queries).
    void SetRayLog(std::vector<CZRTRay>* log) { m_rayLog = log; }

    const CZBox3D& GetSceneBox() const { return m_sceneBox; }
    const CZRTPhotonGrid& GetPhotonGrid() const { return m_grid; }
    CZRTPhotonGrid& GetPhotonGrid() { return m_grid; }
    const CZRTPhotonGrid& GetRefinedGrid() const { return m_refined; }
    float GetCell() const { return m_cell; }
    float GetDepositWeight() const { return m_depositWeight; }

private:
    // Per shape, what landing on it reads: its mesh (null for none) and
    // its object's pose (null for none), looked up once per pass.
    struct ZShapeSurface {
        const CZMeshSurface* mesh = nullptr;
        const CZFullKS* pose = nullptr;
    };

    // One photon's walk: its counts and how many deposits it made.
    struct ZPhotonWalk {
        int32_t deposits = 0;
        int32_t surfaceBounces = 0;
        int32_t wallBounces = 0;
        int32_t absorbed = 0;
    };

    // The surface of the shape of the scene's first photon-casting hit at
    // the walk's current ray (the hit in walk.hit): null when the ray
    // leaves every shape or hits one without a mesh.
    const ZShapeSurface* TraceSurface(CZRTTaskData_LightTracing& walk,
                                      CZRTTaskData_Traversal& traversal) const;
    // Walks block b of the current run of a light's photons: each photon's
    // random numbers from its seeds in m_seeds, the deposits in photon
    // order into the block's splat list, each photon's counts into m_walks.
    void WalkBlock(const CZRTLight& light, int32_t block, int32_t photons, const ZWalker& walker);
    // The hit's position and face normal (and texture coordinates when the
    // shape needs them) into walk.point.
    static void LandOnSurface(CZRTTaskData_LightTracing& walk, const CZRTShape& shape,
                              const ZShapeSurface& surface);

    std::span<const std::unique_ptr<CZRTShape>> m_shapes;
    std::vector<ZShapeSurface> m_surfaces;
    const CZKdTree* m_sceneTree = nullptr;
    float m_epsilon = 0.0f;
    // The run of photons being walked: their generators' seeds, the sample
    // sequence at the start of each block, each block's deposits and each
    // photon's counts.
    std::vector<uint32_t> m_seeds;
    std::vector<CZHaltonSampler> m_blockSamplers;
    std::vector<std::vector<CZRTPhotonSplat>> m_blockSplats;
    std::vector<ZPhotonWalk> m_walks;
    std::vector<CZRTRay>* m_rayLog = nullptr;
    CZBox3D m_sceneBox;
    CZRTPhotonGrid m_grid;
    CZRTPhotonGrid m_refined;
    float m_cell = 1.0f;
    float m_depositWeight = 0.0f;
    CZTausRandom m_random;
    CZHaltonSampler m_sampler;
};
