/*
 * Resets, merges and frees the per-thread elements by walking each set from one thread. The
 * elements carry no locks, so the workers must be idle meanwhile. The merges add to whatever out
 * already holds and derive its final figures once, after the last element.
 */
#include "raytrace/RTTaskData.h"

void CZRTTaskDataSet_UpdateMeshKdTrees::ResetStats() {
    for (CZRTTaskData_UpdateMeshKdTrees& data : m_set) data.stats.Reset();
}

void CZRTTaskDataSet_UpdateMeshKdTrees::MergeStats(CZKdBuildStats& out) const {
    for (const CZRTTaskData_UpdateMeshKdTrees& data : m_set) out.Merge(data.stats, false);
    out.Finish();
}

void CZRTTaskDataSet_UpdateMeshKdTrees::ReleaseAll() {
    // Clearing the set destroys the elements, whose destructors call Release again, so Release
    // must stand being called twice.
    for (CZRTTaskData_UpdateMeshKdTrees& data : m_set) data.Release();
    m_set.clear();
}

void CZRTTaskDataSet_Traversal::ResetStats() {
    for (CZRTThreadTraversal& t : m_set) {
        t.data.sceneStats.Reset();
        t.data.meshStats.Reset();
    }
}

void CZRTTaskDataSet_Traversal::MergeSceneStats(CZKdTraversalStats& out) const {
    for (const CZRTThreadTraversal& t : m_set) out.Add(t.data.sceneStats, false);
    out.ComputeAverages();
}

void CZRTTaskDataSet_Traversal::MergeMeshStats(CZKdTraversalStats& out) const {
    for (const CZRTThreadTraversal& t : m_set) out.Add(t.data.meshStats, false);
    out.ComputeAverages();
}

void CZRTTaskDataSet_Traversal::ReleaseAll() {
    for (CZRTThreadTraversal& t : m_set) t.Release();
    m_set.clear();
}
