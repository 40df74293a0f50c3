#pragma once
// Indirect light by light tracing: photons shot from the point and spot
// lights bounce off the ray-traced shapes and the walls of a box around the
// scene, and every bounced photon's power is splatted into a coarse grid of
// vertices. Each vertex keeps six directional bins of RGB power: bin 2a
// holds power travelling towards +axis a, bin 2a + 1 towards -axis a. The
// grid is refined into a smoother, finer one that the shading reads.
#include "foundation/math/RTRay.h"
#include "foundation/math/RTSurfacePoint.h"
#include "foundation/math/Vector3.h"
#include "raytrace/passes/RTPerThreadSet.h"

#include <cstdint>

inline constexpr int32_t kRTPhotonBins = 6;
// Floats per grid vertex: six bins of R, G, B.
inline constexpr int32_t kRTPhotonVertexFloats = 3 * kRTPhotonBins;

// The three bins a direction d splats into (or a normal reads from) and
// their weights, which sum to 1: for axis a the bin 2a + 1 when d[a] is
// negative (towardsNegative) or not negative (the reading side), else 2a,
// weighted by 1 - acos(min(|d[a]|, 1)) / (pi / 2). False, with nothing
// usable, for a direction without length (or NaN).
struct CZRTPhotonBins {
    int32_t bin[3] = {0, 2, 4};
    float weight[3] = {0.0f, 0.0f, 0.0f};
};
bool ZRTPhotonBinsForTravel(const CZVector3& d, CZRTPhotonBins& out);
bool ZRTPhotonBinsForNormal(const CZVector3& n, CZRTPhotonBins& out);

// One deposit, worked out and waiting to be added: the base vertex, the
// tent weight of each of the eight vertices around it (offset o: +1 along x
// for bit 0, y for bit 1, z for bit 2), the three bins and the power.
struct CZRTPhotonSplat {
    int32_t base[3] = {0, 0, 0};
    float tent[8] = {};
    CZRTPhotonBins bins;
    CZVector3 power;
};

// A grid of vertices with six RGB bins each. Vertex (i, j, k) sits at
// origin + cell (i, j, k) and is stored at index (k ny + j) nx + i.
class CZRTPhotonGrid {
public:
    CZRTPhotonGrid() = default;
    CZRTPhotonGrid(const CZRTPhotonGrid&) = delete;
    CZRTPhotonGrid& operator=(const CZRTPhotonGrid&) = delete;
    ~CZRTPhotonGrid() { Free(); }

    // Sizes the grid for nx x ny x nz vertices (each at least 1); the array
    // is reallocated only when the vertex count changes. Contents undefined
    // until Clear. Exhaustion takes the process's out-of-memory path, so the
    // call returns true, with the array.
    bool Allocate(int32_t nx, int32_t ny, int32_t nz);
    // The vertex array freed; the grid has no vertices.
    void Free();
    void SetFrame(const CZVector3& origin, float cell);
    // Every bin of every vertex to 0.
    void Clear();
    // The base vertex of the cell around p, limited to [0, n - 2] per axis,
    // and the fractions p - base in cells (outside the grid they leave
    // [0, 1]).
    void Locate(const CZVector3& p, int32_t base[3], float fraction[3]) const;
    // Adds power p travelling along d at point at, spread over the eight
    // vertices around it by the tent weights and over three bins by d:
    // Splat, then Add.
    void Deposit(const CZVector3& at, const CZVector3& d, const CZVector3& power);
    // What Deposit adds, worked out without touching the vertices (any
    // thread may do it): false when nothing would be added.
    bool Splat(const CZVector3& at, const CZVector3& d, const CZVector3& power, CZRTPhotonSplat& out) const;
    // Adds a splat of this grid's layout, bit for bit as Deposit adds it.
    void Add(const CZRTPhotonSplat& splat);
    // The light arriving against the normal n at point at: the eight
    // vertices' bins chosen by n, trilinearly weighted without clamping.
    // Zero for an empty grid.
    CZVector3 Read(const CZVector3& at, const CZVector3& n) const;

    float* VertexAt(int32_t i, int32_t j, int32_t k) {
        return m_vertices + static_cast<int64_t>(Index(i, j, k)) * kRTPhotonVertexFloats;
    }
    const float* VertexAt(int32_t i, int32_t j, int32_t k) const {
        return m_vertices + static_cast<int64_t>(Index(i, j, k)) * kRTPhotonVertexFloats;
    }
    int64_t Index(int32_t i, int32_t j, int32_t k) const {
        return (static_cast<int64_t>(k) * m_n[1] + j) * m_n[0] + i;
    }
    CZVector3 VertexPosition(int32_t i, int32_t j, int32_t k) const;

    bool IsEmpty() const { return m_vertices == nullptr; }
    int64_t GetVertexCount() const { return m_count; }
    int32_t GetCount(int32_t axis) const { return m_n[axis]; }
    float GetCell() const { return m_cell; }
    const CZVector3& GetOrigin() const { return m_origin; }
    const float* GetVertices() const { return m_vertices; }

private:
    float* m_vertices = nullptr;
    int64_t m_count = 0;
    int32_t m_n[3] = {0, 0, 0};
    float m_cell = 1.0f;
    float m_reciprocalCell = 1.0f;
    // origin / cell per axis, so that locating is one multiply and one
    // subtraction.
    float m_originInCells[3] = {0.0f, 0.0f, 0.0f};
    CZVector3 m_origin;
};

// The light tracer's scratch: the records one photon walk reuses from
// bounce to bounce (its ray, the hit of the scene tree and the hit's
// attributes). The photons of a light are walked on the workers, each with
// its thread's element; their deposits are added in photon order after.
struct CZRTTaskData_LightTracing {
    CZRTRay ray;
    CZRTHit hit;
    CZRTSurfacePoint point;
};

class CZRTTaskDataSet_LightTracing {
public:
    CZRTTaskData_LightTracing& Local() { return m_set.local(); }
    int32_t GetSize() const { return static_cast<int32_t>(m_set.size()); }
    // The set emptied (its elements own nothing).
    void ReleaseAll() { m_set.clear(); }

private:
    ZRTPerThreadSet<CZRTTaskData_LightTracing> m_set;
};
