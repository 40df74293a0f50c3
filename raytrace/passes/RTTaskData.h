#pragma once
// Per-thread data of the renderer's parallel passes. Each worker keeps its
// scratch between calls, so that nothing is allocated per ray or per tree:
// the mesh kd-tree builds keep their build buffers and statistics, the
// traversals their stacks and query counters, the sample passes their rays,
// hits and shading records for every path depth. With the framework's
// parallel context enabled the renderer holds one thread-specific set per
// kind (CZRTTaskDataSets); otherwise one serial block holds one element of
// each (CZRTSerialTaskData).
//
// Sets are created, iterated, reset and emptied only outside a pass; inside
// a pass each worker touches only its own element (Local).
#include "foundation/math/RTSurfacePoint.h"
#include "foundation/memory/AllocMode.h"
#include "raytrace/passes/RTPerThreadSet.h"
#include "raytrace/passes/RTTiles.h"
#include "raytrace/shading/LightTracing.h"
#include "raytrace/shading/RTPaths.h"
#include "raytrace/trees/KdTraversal.h"
#include "raytrace/trees/KdTree.h"

#include <cstdint>
#include <vector>

class CZRTRenderer;

// One worker's scratch for building mesh kd-trees, bound to the parallel
// context (whose mode allocates the buffers) on first use.
struct CZRTTaskData_UpdateMeshKdTrees {
    CZRTTaskData_UpdateMeshKdTrees() = default;
    CZRTTaskData_UpdateMeshKdTrees(const CZRTTaskData_UpdateMeshKdTrees&) = delete;
    CZRTTaskData_UpdateMeshKdTrees& operator=(const CZRTTaskData_UpdateMeshKdTrees&) = delete;
    ~CZRTTaskData_UpdateMeshKdTrees() { Release(); }

    void Bind(const CZAllocMode* mode) {
        if (!context) context = mode;
    }
    // Frees the build buffers.
    void Release() { buffers.Release(context); }

    const CZAllocMode* context = nullptr;
    CZKdBuildBuffers buffers;
    CZKdBuildStats stats;
};

// One worker's traversal data with the parallel context it allocates by.
struct CZRTThreadTraversal {
    CZRTThreadTraversal() = default;
    CZRTThreadTraversal(const CZRTThreadTraversal&) = delete;
    CZRTThreadTraversal& operator=(const CZRTThreadTraversal&) = delete;
    ~CZRTThreadTraversal() { Release(); }

    void Bind(const CZAllocMode* mode) {
        if (!context) context = mode;
    }
    // Frees both stacks.
    void Release() { data.Release(context); }

    const CZAllocMode* context = nullptr;
    CZRTTaskData_Traversal data;
};

// The arrays of one path depth: the secondary rays a batch spawns there,
// their hits and the hits' attributes.
struct CZRTPathLevel {
    CZRTRecordBlock<CZRTRay> rays;
    CZRTRecordBlock<CZRTHit> hits;
    CZRTRecordBlock<CZRTSurfacePoint> points;
};

// One worker's scratch for the sample passes, bound to the renderer and the
// parallel context on first use and sized by Prepare for the renderer's
// current settings: every buffer holds a whole batch (a tile's rays, or its
// anti-aliasing rays), and the path arrays one batch per depth, so that
// tracing allocates nothing per ray.
struct CZRTTaskData_RayTracing {
    CZRTTaskData_RayTracing() = default;
    CZRTTaskData_RayTracing(const CZRTTaskData_RayTracing&) = delete;
    CZRTTaskData_RayTracing& operator=(const CZRTTaskData_RayTracing&) = delete;
    ~CZRTTaskData_RayTracing() { Release(); }

    void Bind(const CZRTRenderer* owner, const CZAllocMode* mode) {
        if (!renderer) {
            renderer = owner;
            context = mode;
        }
    }
    // The rays a batch may need at this anti-aliasing sample count: 64 per
    // sample beyond the pixel's own, and never fewer than a tile's 64.
    static int32_t CapacityFor(int32_t samples);
    // Reallocates every buffer when the capacity or the path levels fall
    // short of the bound renderer's settings (larger buffers stay), and the
    // light cache when it has fewer entries than the renderer has lights.
    void Prepare();
    void AllocBuffers(int32_t rayCapacity, int32_t transmissionDepth, int32_t reflectionDepth);
    void FreeBuffers();
    void AllocLightCache(int32_t count);
    void FreeLightCache();
    // Every light-cache entry empty (shape -1, face none, flags 0).
    void ResetLightCache();
    // Both freed and the element unbound.
    void Release();
    int32_t GetLevelCount() const { return static_cast<int32_t>(levels.size()); }

    const CZRTRenderer* renderer = nullptr;
    const CZAllocMode* context = nullptr;
    CZRTTile tile;
    // Per light, the blocker that last shadowed it on this thread.
    int32_t lightCacheCount = 0;
    CZRTRecordBlock<CZRTHit> lightCache;
    int32_t capacity = 0;
    CZRTRecordBlock<CZRTRay> rays;
    CZRTRecordBlock<CZRTSurfacePoint> points;
    CZRTRecordBlock<CZRTShadeRecord> records;
    CZRTRecordBlock<CZRTHit> toneHits;  // 64 records
    // max(transmission depth, reflection depth) levels; one shading-record
    // array per transmission level and one per reflection level.
    std::vector<CZRTPathLevel> levels;
    std::vector<CZRTRecordBlock<CZRTShadeRecord>> transmissionRecords;
    std::vector<CZRTRecordBlock<CZRTShadeRecord>> reflectionRecords;
    CZRTWorkCounters counters;
};

class CZRTTaskDataSet_UpdateMeshKdTrees {
public:
    // The calling worker's element, made empty on its first use.
    CZRTTaskData_UpdateMeshKdTrees& Local() { return m_set.local(); }
    int32_t GetSize() const { return static_cast<int32_t>(m_set.size()); }
    // Every element's statistics back to empty.
    void ResetStats();
    // Every element's statistics merged into out, which is then finished.
    void MergeStats(CZKdBuildStats& out) const;
    // Every element's buffers freed and the set emptied.
    void ReleaseAll();

private:
    ZRTPerThreadSet<CZRTTaskData_UpdateMeshKdTrees> m_set;
};

class CZRTTaskDataSet_Traversal {
public:
    CZRTThreadTraversal& Local() { return m_set.local(); }
    int32_t GetSize() const { return static_cast<int32_t>(m_set.size()); }
    void ResetStats();
    // The scene-tree (mesh-tree) counters of every element added to out,
    // whose averages are then recomputed.
    void MergeSceneStats(CZKdTraversalStats& out) const;
    void MergeMeshStats(CZKdTraversalStats& out) const;
    // Every element's stacks freed and the set emptied.
    void ReleaseAll();

private:
    ZRTPerThreadSet<CZRTThreadTraversal> m_set;
};

class CZRTTaskDataSet_RayTracing {
public:
    CZRTTaskData_RayTracing& Local() { return m_set.local(); }
    int32_t GetSize() const { return static_cast<int32_t>(m_set.size()); }
    void ResetLightCaches();
    // Every element's work counters back to 0 (with clearUnits also their
    // units), or added into out.
    void ResetCounters(bool clearUnits);
    void MergeCounters(CZRTWorkCounters& out) const;
    // Every element's buffers freed and the set emptied.
    void ReleaseAll();

private:
    ZRTPerThreadSet<CZRTTaskData_RayTracing> m_set;
};

// The renderer's sets while its passes are threaded.
struct CZRTTaskDataSets {
    CZRTTaskDataSet_UpdateMeshKdTrees meshTrees;
    CZRTTaskDataSet_Traversal traversal;
    CZRTTaskDataSet_LightTracing lightTracing;
    CZRTTaskDataSet_RayTracing rayTracing;
};

// The renderer's one block while its passes run on the calling thread.
struct CZRTSerialTaskData {
    CZRTTaskData_UpdateMeshKdTrees meshTrees;
    CZRTThreadTraversal traversal;
    CZRTTaskData_LightTracing lightTracing;
    CZRTTaskData_RayTracing rayTracing;
};
