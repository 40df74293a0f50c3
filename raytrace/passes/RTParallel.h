#pragma once
// The renderer's parallel passes. A pass splits its work into items (meshes,
// tone work items, the tiles of a batch) and runs them as one TBB loop over
// 32-bit indexes with grain 1 and the automatic partitioner, so that TBB can
// balance items of very different cost; the calling thread waits until every
// item is done. Each body fetches its worker's element of a per-thread set
// (RTTaskData.h) and touches only its own items and that element. When the
// renderer's passes are not threaded the same per-range routine runs once
// over all items on the calling thread with the serial block.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <cstdint>

class CZRTRenderer;
struct CZRTTaskData_UpdateMeshKdTrees;

#if defined(VARNEL_TSAN)
// The ThreadSanitizer build runs the items on a small pool of std::threads
// instead (RTParallelPool.cpp): the distribution's TBB library is not built
// for the sanitizer, whose blind spots in its scheduler would show as false
// races in the bodies. A relaxed counter hands out the items one by one, the
// calling thread takes items too and returns when every item is done; a
// pass started from inside an item runs on that item's thread. The
// product keeps TBB.
using ZRTPoolItem = void (*)(const void* body, int32_t item);
void ZRTRunOnPool(int32_t count, ZRTPoolItem run, const void* body);
#endif

// Runs body(range) over [0, count) on TBB's workers, grain 1, automatic
// partitioner; nothing for a count below 1.
template <typename Body>
void ZRTParallelFor(int32_t count, const Body& body) {
    if (count <= 0) return;
#if defined(VARNEL_TSAN)
    ZRTRunOnPool(
        count,
        [](const void* b, int32_t item) {
            (*static_cast<const Body*>(b))(tbb::blocked_range<int32_t>(item, item + 1, 1));
        },
        &body);
#else
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, count, 1), body, tbb::auto_partitioner());
#endif
}

// Runs items(first, end) over [0, count): threaded, on sub-ranges over the
// workers; else once over the whole range on the calling thread. The form
// a pass with a per-range function of the renderer uses.
template <typename Items>
void ZRTRunPass(bool threaded, int32_t count, const Items& items) {
    if (count <= 0) return;
    if (!threaded) {
        items(0, count);
        return;
    }
    ZRTParallelFor(count,
                   [&items](const tbb::blocked_range<int32_t>& range) { items(range.begin(), range.end()); });
}

// The bodies of the three sample passes. Each holds the renderer and the
// first item of the pass (the first tile of a batch; 0 for the tone work
// items) and runs the renderer's per-range routine over its sub-range with
// this worker's ray-tracing and traversal data: the tone-mapping samples
// (CZRTRenderer::TraceToneSamples), the main samples of a batch of tiles
// (CZRTRenderer::TraceMainTiles) and their anti-aliasing samples
// (CZRTRenderer::TraceAATiles). Unthreaded, one body call covers every item
// on the calling thread with the serial block.
class CZRTTask_RayTracing_ToneMappingData {
public:
    CZRTTask_RayTracing_ToneMappingData(CZRTRenderer& renderer, int32_t first)
        : m_renderer(renderer), m_first(first) {}
    void operator()(const tbb::blocked_range<int32_t>& range) const;

private:
    CZRTRenderer& m_renderer;
    int32_t m_first;
};

class CZRTTask_RayTracing_MainSamples {
public:
    CZRTTask_RayTracing_MainSamples(CZRTRenderer& renderer, int32_t first)
        : m_renderer(renderer), m_first(first) {}
    void operator()(const tbb::blocked_range<int32_t>& range) const;

private:
    CZRTRenderer& m_renderer;
    int32_t m_first;
};

class CZRTTask_RayTracing_AASamples {
public:
    CZRTTask_RayTracing_AASamples(CZRTRenderer& renderer, int32_t first)
        : m_renderer(renderer), m_first(first) {}
    void operator()(const tbb::blocked_range<int32_t>& range) const;

private:
    CZRTRenderer& m_renderer;
    int32_t m_first;
};

// The body of the mesh-tree pass: the trees of its meshes, built with its
// worker's build scratch and statistics.
class CZRTTask_UpdateMeshKdTrees {
public:
    explicit CZRTTask_UpdateMeshKdTrees(CZRTRenderer& renderer) : m_renderer(renderer) {}
    void operator()(const tbb::blocked_range<int32_t>& range) const;

private:
    CZRTRenderer& m_renderer;
};
