/*
 * Sizes and frees one thread's traversal stacks and merges query counters. A stack is sized from
 * the settings' depth limit rather than from a built tree, so a later rebuild under the same
 * settings still fits it.
 */
#include "raytrace/trees/KdTraversal.h"

#include <algorithm>

int32_t ZKdDeepestTree(const CZKdTreeSettings& settings) {
    if (settings.depthLimit <= 0) return kKdDepthCap;
    return std::min(settings.depthLimit, kKdDepthCap);
}

void CZRTEntryBuffer::Reserve(const CZAllocMode* mode, int32_t n) {
    if (n <= m_capacity && m_entries) return;
    // Growing drops the old entries instead of copying them, so no traversal may be using the
    // buffer.
    Release(mode);
    if (n <= 0) return;
    // Set only after Release, which must free the old block by its old kind.
    m_kind = ZAllocKindOf(mode);
    m_entries =
        static_cast<CZRTStackEntry*>(ZAllocBlock(m_kind, sizeof(CZRTStackEntry) * static_cast<size_t>(n)));
    m_capacity = n;
    count = 0;
}

void CZRTEntryBuffer::Release(const CZAllocMode*) {
    ZFreeBlock(m_kind, m_entries);
    m_entries = nullptr;
    m_capacity = 0;
    count = 0;
}

void CZRTTaskData_Traversal::Reserve(const CZAllocMode* mode, const CZKdTreeSettings& scene,
                                     const CZKdTreeSettings& mesh) {
    sceneStack.Reserve(mode, ZKdDeepestTree(scene));
    meshStack.Reserve(mode, ZKdDeepestTree(mesh));
    faceRing.Clear();
    shapeRing.Clear();
}

// The rings and both counter records keep their contents.
void CZRTTaskData_Traversal::Release(const CZAllocMode* mode) {
    sceneStack.Release(mode);
    meshStack.Release(mode);
}

void CZKdTraversalStats::Add(const CZKdTraversalStats& other, bool recompute) {
    for (size_t i = 0; i < counters.size(); ++i) counters[i] += other.counters[i];
    // Without recompute the averages stay stale until ComputeAverages runs.
    if (recompute) ComputeAverages();
}

void CZKdTraversalStats::Reset() {
    counters.fill(0);
    averages.fill(0.0f);
}

void CZKdTraversalStats::ComputeAverages() {
    auto ratio = [](int64_t a, int64_t b) {
        // Dividing as double keeps counts above 2^24 exact until the final rounding.
        return b != 0 ? static_cast<float>(static_cast<double>(a) / static_cast<double>(b)) : 0.0f;
    };
    const int64_t c0 = counters[0];
    averages[0] = ratio(counters[1], c0);
    averages[1] = ratio(counters[4], c0);
    averages[2] = ratio(counters[5], c0);
    averages[3] = ratio(counters[6], c0);
    averages[4] = ratio(counters[7], c0);
    // With counters 8, 4 and 6 at 30, 10 and 5 this gives 2.
    averages[5] = ratio(counters[8], counters[4] + counters[6]);
    averages[6] = ratio(counters[9], counters[5] + counters[7]);
}
