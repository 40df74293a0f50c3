#pragma once
// Per-thread data of the renderer's parallel passes. Each worker keeps its
// scratch between calls, so that nothing is allocated per ray or per tree:
// the mesh kd-tree builds keep their build buffers and statistics, the
// traversals their stacks and query counters. With the framework's
// parallel context enabled the renderer holds one thread-specific set per
// kind (CZRTTaskDataSets); otherwise one serial block holds one element of
// each (CZRTSerialTaskData).
//
// Sets are created, iterated, reset and emptied only outside a pass; inside
// a pass each worker touches only its own element (Local).
#include <cstdint>

#include <tbb/cache_aligned_allocator.h>
#include <tbb/enumerable_thread_specific.h>

#include "foundation/memory/AllocMode.h"
#include "raytrace/KdTraversal.h"
#include "raytrace/KdTree.h"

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

template <typename T>
using ZRTThreadSpecific =
    tbb::enumerable_thread_specific<T, tbb::cache_aligned_allocator<T>, tbb::ets_key_per_instance>;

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
    ZRTThreadSpecific<CZRTTaskData_UpdateMeshKdTrees> m_set;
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
    ZRTThreadSpecific<CZRTThreadTraversal> m_set;
};

// The renderer's sets while its passes are threaded.
struct CZRTTaskDataSets {
    CZRTTaskDataSet_UpdateMeshKdTrees meshTrees;
    CZRTTaskDataSet_Traversal traversal;
};

// The renderer's one block while its passes run on the calling thread.
struct CZRTSerialTaskData {
    CZRTTaskData_UpdateMeshKdTrees meshTrees;
    CZRTThreadTraversal traversal;
};
