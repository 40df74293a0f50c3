/*
 * Manages the scratch memory and statistics that each worker of a pass keeps for itself. The sets
 * are walked from one thread while no pass runs: counters are reset before a pass and added up
 * after it, so the workers need no locks. A worker's ray-tracing data grows in Prepare to fit the
 * renderer's sample count, path depths and lights, and otherwise keeps its blocks for reuse.
 * Releasing a set also drops its elements, so statistics must be merged first.
 */
#include "raytrace/passes/RTTaskData.h"

#include "raytrace/renderer/RTRenderer.h"

#include <algorithm>

void CZRTTaskDataSet_UpdateMeshKdTrees::ResetStats() {
    for (CZRTTaskData_UpdateMeshKdTrees& data : m_set) data.stats.Reset();
}

// Adds to out without clearing it, which is the caller's job. The totals are finished once, after
// the last element.
void CZRTTaskDataSet_UpdateMeshKdTrees::MergeStats(CZKdBuildStats& out) const {
    for (const CZRTTaskData_UpdateMeshKdTrees& data : m_set) out.Merge(data.stats, false);
    out.Finish();
}

// References obtained from Local() dangle after this; the next pass creates new elements.
void CZRTTaskDataSet_UpdateMeshKdTrees::ReleaseAll() {
    for (CZRTTaskData_UpdateMeshKdTrees& data : m_set) data.Release();
    m_set.clear();
}

void CZRTTaskDataSet_Traversal::ResetStats() {
    for (CZRTThreadTraversal& t : m_set) {
        t.data.sceneStats.Reset();
        t.data.meshStats.Reset();
    }
}

// Averages are computed once from the complete sums, not per worker.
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

// ---------------------------------------------------------------------------
// Sample passes

int32_t CZRTTaskData_RayTracing::CapacityFor(int32_t samples) {
    // Rays per tile: 5 samples need 4 per pixel, while 1 or 0 still leave room for one per pixel.
    return zrttile::kPixels * std::max(1, samples - 1);
}

// Grows the buffers when the renderer's settings ask for more and never shrinks them. Without a
// renderer it does nothing.
void CZRTTaskData_RayTracing::Prepare() {
    if (!renderer) return;
    const int32_t needed = CapacityFor(renderer->GetAASampleCount());
    const int32_t transmission = renderer->GetTransmissionDepth();
    const int32_t reflection = renderer->GetReflectionDepth();
    // Growing one size frees and reallocates all buffers, so the others are passed at no less than
    // their present size. If only the reflection depth rises from 2 to 4, the ray capacity and
    // transmission depth stay as they were.
    if (capacity < needed || static_cast<int32_t>(transmissionRecords.size()) < transmission ||
        static_cast<int32_t>(reflectionRecords.size()) < reflection)
        AllocBuffers(std::max(capacity, needed),
                     std::max(static_cast<int32_t>(transmissionRecords.size()), transmission),
                     std::max(static_cast<int32_t>(reflectionRecords.size()), reflection));
    // Enough slots already means the cached hits survive; growing starts with an empty cache.
    if (lightCacheCount < renderer->GetLightCount()) AllocLightCache(renderer->GetLightCount());
}

void CZRTTaskData_RayTracing::AllocBuffers(int32_t rayCapacity, int32_t transmissionDepth,
                                           int32_t reflectionDepth) {
    FreeBuffers();
    const auto n = static_cast<size_t>(std::max(0, rayCapacity));
    rays.Allocate(n, context);
    points.Allocate(n, context);
    records.Allocate(n, context);
    toneHits.Allocate(zrttile::kPixels, context);
    // One list of levels serves both kinds of path, so it takes the deeper one: depths 2 and 4
    // give 4 levels, but 2 transmission and 4 reflection record blocks.
    levels.resize(static_cast<size_t>(std::max({0, transmissionDepth, reflectionDepth})));
    for (CZRTPathLevel& level : levels) {
        level.rays.Allocate(n, context);
        level.hits.Allocate(n, context);
        level.points.Allocate(n, context);
    }
    transmissionRecords.resize(static_cast<size_t>(std::max(0, transmissionDepth)));
    for (auto& block : transmissionRecords) block.Allocate(n, context);
    reflectionRecords.resize(static_cast<size_t>(std::max(0, reflectionDepth)));
    for (auto& block : reflectionRecords) block.Allocate(n, context);
    // Set last: if an allocation throws, capacity is still 0 from FreeBuffers and the next Prepare
    // allocates again.
    capacity = static_cast<int32_t>(n);
}

void CZRTTaskData_RayTracing::FreeBuffers() {
    rays.Free();
    points.Free();
    records.Free();
    toneHits.Free();
    levels.clear();
    transmissionRecords.clear();
    reflectionRecords.clear();
    capacity = 0;
}

void CZRTTaskData_RayTracing::AllocLightCache(int32_t count) {
    lightCache.Allocate(static_cast<size_t>(std::max(0, count)), context);
    // Must be set before the reset below, which walks lightCacheCount slots.
    lightCacheCount = std::max(0, count);
    ResetLightCache();
}

void CZRTTaskData_RayTracing::FreeLightCache() {
    lightCache.Free();
    lightCacheCount = 0;
}

void CZRTTaskData_RayTracing::ResetLightCache() {
    for (int32_t i = 0; i < lightCacheCount; ++i) ZRTResetHit(lightCache.GetData()[i]);
}

void CZRTTaskData_RayTracing::Release() {
    FreeBuffers();
    FreeLightCache();
    // With no renderer, Prepare does nothing until the data is bound again.
    renderer = nullptr;
    context = nullptr;
}

void CZRTTaskDataSet_RayTracing::ResetLightCaches() {
    for (CZRTTaskData_RayTracing& data : m_set) data.ResetLightCache();
}

// The renderer clears the units before the passes of each call, because it adds the merged counts
// to its running total afterwards; units left over would count twice.
void CZRTTaskDataSet_RayTracing::ResetCounters(bool clearUnits) {
    for (CZRTTaskData_RayTracing& data : m_set) data.counters.Reset(clearUnits);
}

void CZRTTaskDataSet_RayTracing::MergeCounters(CZRTWorkCounters& out) const {
    for (const CZRTTaskData_RayTracing& data : m_set) out.Add(data.counters);
}

void CZRTTaskDataSet_RayTracing::ReleaseAll() {
    for (CZRTTaskData_RayTracing& data : m_set) data.Release();
    m_set.clear();
}
