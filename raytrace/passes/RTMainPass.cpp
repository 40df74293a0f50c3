// The sample passes: the tone-mapping samples, the main samples (one per
// pixel) and the anti-aliasing samples, each over a range of tiles or tone
// work items with one worker's data; and the steps that run them over the
// workers, batch by batch under the clock.
#include "foundation/math/RTSurfacePoint.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/passes/RTParallel.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/shading/SamplePatterns.h"
#include "scene/objects/Object.h"

#include <algorithm>
#include <array>

// ---------------------------------------------------------------------------
// Shared by the passes

void CZRTRenderer::TracePrimaryRays(int32_t count, CZRTRay* rays, CZRTHit* hits,
                                    CZRTTaskData_Traversal& traversal) const {
    // When the scene tree is bound to a single mesh, its rays are tested in that mesh directly;
    // otherwise the general closest-hit search runs. The choice is the same for the whole batch,
    // so it is made once.
    const CZMeshSurface* treeMesh = m_sceneTree.GetBoundMesh();
    for (int32_t i = 0; i < count; ++i) {
        CZRTHit& hit = hits[i];
        CZRTRay& ray = rays[i];
        // The hit arrays are reused from tile to tile, so each record is reset before the search.
        // A miss leaves through the continue below and keeps nothing of the earlier hit.
        ZRTResetHit(hit);
        const bool found = treeMesh ? m_sceneTree.IntersectClosestInMesh(ray, traversal, hit)
                                    : m_sceneTree.IntersectClosest(ray, false, traversal, hit);
        if (!found || hit.faceId == zfaceid::kNone) continue;
        // The shape number indexes m_shapes, so it is range-checked first. A hit outside the range
        // still gets its path length, but no single-sided flag.
        if (hit.shape >= 0 && hit.shape < GetShapeCount()) {
            const CZMeshSurface* mesh = m_shapes[static_cast<size_t>(hit.shape)]->GetMesh();
            if (mesh && mesh->IsSingleSided()) hit.flags |= zrthit::kSingleSided;
        }
        hit.pathLength = ray.tMax;
    }
}

// Fills points[i] from hits[i] and rays[i], so the three arrays must run in step. For a miss only
// the flags are written and the rest of the point keeps old data; readers have to check the hit's
// faceId before using it.
void CZRTRenderer::InterpolatePrimaryHits(int32_t count, const CZRTHit* hits, const CZRTRay* rays,
                                          CZRTSurfacePoint* points) const {
    for (int32_t i = 0; i < count; ++i) {
        const CZRTHit& hit = hits[i];
        CZRTSurfacePoint& point = points[i];
        point.flags = 1;
        if (hit.faceId == zfaceid::kNone || hit.shape < 0 || hit.shape >= GetShapeCount()) continue;
        const CZRTShape& shape = *m_shapes[static_cast<size_t>(hit.shape)];
        const CZMeshSurface* mesh = shape.GetMesh();
        const CZObject* object = shape.GetObject();
        if (!mesh || !object) continue;
        // Texture coordinates, and the ray differentials built on them, are worked out only for
        // shapes that ask for them.
        const bool texCoords = shape.needsTexCoords != 0;
        mesh->InterpolateHit(hit, rays[i], texCoords, texCoords, object->GetKS(), point);
        if (texCoords) {
            std::array<CZVector3, 4> offsets;
            MakeRayDifferentials(rays[i], offsets.data());
            point.ComputeDifferentials(offsets, true);
        }
    }
}

// Called at the start of each range, before any buffer pointer is taken from data: the passes
// fetch rays, points and records only after Prepare has run.
void CZRTRenderer::PrepareSampleData(CZRTTaskData_RayTracing& data, CZRTThreadTraversal& traversal) const {
    const CZAllocMode* mode = RecordAllocMode();
    data.Bind(this, mode);
    data.Prepare();
    traversal.Bind(mode);
    traversal.data.Reserve(traversal.context, ZKdSceneSettings(GetShapeCount()), ZKdMeshSettings());
}

// The serial block wins when it exists; otherwise the calling thread gets its own element of the
// sets. One of the two must therefore be set up before a sample pass runs.
CZRTTaskData_RayTracing& CZRTRenderer::GetCallerSampleData() {
    return m_serialTaskData ? m_serialTaskData->rayTracing : m_taskDataSets->rayTracing.Local();
}

CZRTThreadTraversal& CZRTRenderer::GetCallerTraversal() {
    return m_serialTaskData ? m_serialTaskData->traversal : m_taskDataSets->traversal.Local();
}

// ---------------------------------------------------------------------------
// Main samples

void CZRTRenderer::TraceMainTiles(int32_t first, int32_t end, CZRTTaskData_RayTracing& data,
                                  CZRTThreadTraversal& traversal) {
    PrepareSampleData(data, traversal);
    CZRTRay* rays = data.rays.GetData();
    CZRTSurfacePoint* points = data.points.GetData();
    CZRTShadeRecord* records = data.records.GetData();
    // The range is clamped to the existing tiles: with 8 tiles, a request for -2 to 10 visits 0 to
    // 7.
    for (int32_t t = std::max(first, 0); t < std::min(end, m_tiles.count); ++t) {
        CZRTTile& tile = data.tile;
        if (GetTile(t, tile) < 0 || !tile.records) continue;
        // The tile's flags decide which stages run. Primary hits stay in tile.records between
        // passes, so a tile can be shaded again without tracing its primary rays anew.
        const CZRTTileWork work = GetMainTileWork(*tile.flags);
        const int32_t n = tile.width * tile.height;
        if (work.samples || work.colour) MakePixelRays(tile, rays);
        if (work.samples) TracePrimaryRays(n, rays, tile.records, traversal.data);
        if (work.shadows || work.colour) {
            InterpolatePrimaryHits(n, tile.records, rays, points);
            // Shadows come before colour, because the shading reads the light bits that this
            // leaves in the hit records.
            if (work.shadows)
                TraceShadows(n, tile.records, points, data.lightCache.GetData(), traversal.data);
            if (work.colour) {
                TracePathLevel(n, tile.records, points, rays, records, data, traversal.data, 0);
                // Records are stored row by row. In a tile 16 pixels wide, i = 35 is column 3 of
                // row 2, counted from the tile's origin.
                for (int32_t i = 0; i < n; ++i)
                    StoreMainPixel(tile.originX + i % tile.width, tile.originY + i / tile.width,
                                   records[i].color, tile.records[i].faceId != zfaceid::kNone);
            }
        }
        // Reached for each tile that passed the check above, even if its flags asked for no work;
        // the pixel counters below rise only for stages that ran.
        CountMainTile(data.counters, tile);
        if (work.colour)
            data.counters.further[CZRTWorkCounters::kShadedMainPixels] += static_cast<uint32_t>(n);
        if (work.samples)
            data.counters.further[CZRTWorkCounters::kNewPrimaryPixels] += static_cast<uint32_t>(n);
    }
    // The tile points into storage the renderer owns, so the worker's copy is cleared rather than
    // kept past the pass.
    data.tile = CZRTTile();
}

// Each body takes its worker's own elements of the sets (the serial block
// on the calling thread when not threaded) and writes only its items.
void CZRTTask_RayTracing_ToneMappingData::operator()(const tbb::blocked_range<int32_t>& range) const {
    // Ranges count from the start of the batch, so m_first is added back: with m_first = 64, the
    // range 8 to 16 covers items 72 to 80.
    m_renderer.TraceToneSamples(m_first + range.begin(), m_first + range.end(),
                                m_renderer.GetCallerSampleData(), m_renderer.GetCallerTraversal());
}

void CZRTTask_RayTracing_MainSamples::operator()(const tbb::blocked_range<int32_t>& range) const {
    m_renderer.TraceMainTiles(m_first + range.begin(), m_first + range.end(),
                              m_renderer.GetCallerSampleData(), m_renderer.GetCallerTraversal());
}

void CZRTTask_RayTracing_AASamples::operator()(const tbb::blocked_range<int32_t>& range) const {
    m_renderer.TraceAATiles(m_first + range.begin(), m_first + range.end(), m_renderer.GetCallerSampleData(),
                            m_renderer.GetCallerTraversal());
}

// Runs one pass over the items from first up to, but not including, end, and returns when all are
// done. Threads are used only if they are enabled and the per-worker sets exist; otherwise the
// whole range goes through a single call on this thread.
template <typename Task>
void CZRTRenderer::RunSamplePass(int32_t first, int32_t end) {
    const int32_t count = end - first;
    if (count <= 0) return;
    const Task task(*this, first);
    if (m_threadedSamples && m_taskDataSets)
        ZRTParallelFor(count, task);
    else
        task(tbb::blocked_range<int32_t>(0, count, 1));
}

// Can be called repeatedly: m_position keeps the next tile to do, so a call stopped by the clock
// is picked up by the next one. The flag is cleared and the step advanced only once every tile is
// done.
void CZRTRenderer::RunMainStep() {
    // At least one tile per batch, or the loop would never move on.
    const int32_t batch = std::max(m_batchSize, 1);
    while (m_position < m_tiles.count) {
        // The batch is cut to what remains before it is added, so a very large batch size cannot
        // overflow the sum. With 100 tiles, position 96 and batch 8, end is 100.
        const int32_t end = m_position + std::min(batch, m_tiles.count - m_position);
        RunSamplePass<CZRTTask_RayTracing_MainSamples>(m_position, end);
        m_position = end;
        m_clockCounter = 0;
        // The clock is checked after a batch, not before, so each call with tiles left makes some
        // progress.
        if (CheckTime(true)) break;
    }
    // Tested again rather than assumed, since the loop can also be left by the clock, possibly
    // just after the last batch.
    if (m_position >= m_tiles.count) {
        m_flags.mainSamples = false;
        Advance();
    }
}

// ---------------------------------------------------------------------------
// Tone-mapping data

void CZRTRenderer::TraceToneSamples(int32_t first, int32_t end, CZRTTaskData_RayTracing& data,
                                    CZRTThreadTraversal& traversal) {
    PrepareSampleData(data, traversal);
    CZRTRay* rays = data.rays.GetData();
    CZRTSurfacePoint* points = data.points.GetData();
    CZRTShadeRecord* records = data.records.GetData();
    CZRTHit* hits = data.toneHits.GetData();
    const int32_t items = static_cast<int32_t>(m_toneLuminances.size());
    for (int32_t a = std::max(first, 0); a < std::min(end, items); ++a) {
        std::vector<float>& luminances = m_toneLuminances[static_cast<size_t>(a)];
        // Cleared before anything can skip the item: resizing the outer list keeps the old inner
        // lists, whose values would otherwise be added again.
        luminances.clear();
        // Each item derives its start from its own number alone, so items can be taken in any
        // order by any worker.
        const int32_t start = GetSparseTile(zrttile::kPixels * a, 1);
        int32_t next = -1;
        const int32_t n = MakeTileRays(start, 1, zrttile::kPixels, rays, next);
        if (n <= 0) continue;
        // The hits go to the worker's own toneHits, which leaves the records of the tiles
        // untouched.
        TracePrimaryRays(n, rays, hits, traversal.data);
        InterpolatePrimaryHits(n, hits, rays, points);
        // Without shadows the shading ignores the light bits.
        if (m_shadows) TraceShadows(n, hits, points, data.lightCache.GetData(), traversal.data);
        TracePathLevel(n, hits, points, rays, records, data, traversal.data, 0);
        // Background samples are left out, so a list can hold fewer than n values, or none.
        for (int32_t i = 0; i < n; ++i)
            if (hits[i].faceId != zfaceid::kNone) luminances.push_back(ZRTLuminance(records[i].color));
    }
}

void CZRTRenderer::RunToneDataStep() {
    if (!m_flags.toneData) {
        Advance();
        return;
    }
    ResetLuminanceStats();
    const int32_t items = GetToneWorkItemCount();
    // Sized before the workers start, because each writes the element of its own item; resizing
    // during the pass would move the lists under them.
    m_toneLuminances.resize(static_cast<size_t>(items));
    // All items run in one go, with no stop for the clock in between, unlike the main and
    // anti-aliasing steps.
    RunSamplePass<CZRTTask_RayTracing_ToneMappingData>(0, items);
    // Added in item order whatever the workers' order: the sums, and so
    // the tone mapping, do not depend on the threads.
    for (const std::vector<float>& luminances : m_toneLuminances)
        for (float y : luminances) m_luminance.Add(y);
    // Needs the complete sums, so it follows the last Add.
    m_luminance.ComputeToneParameters(m_toneKey, 0.0f, 0.0f);
    m_flags.toneData = false;
    CheckTime(false);
    Advance();
}

// ---------------------------------------------------------------------------
// Anti-aliasing

void CZRTRenderer::TraceAATiles(int32_t first, int32_t end, CZRTTaskData_RayTracing& data,
                                CZRTThreadTraversal& traversal) {
    PrepareSampleData(data, traversal);
    // In mode 3 every pixel gets extra samples; otherwise only those flagged as edges do. The
    // loops below must all use this same test, as it fixes which pixel a sample belongs to.
    const bool full = m_aaMode == 3;
    // With reuse, extra samples take the light bits of their main pixel instead of tracing shadows
    // of their own.
    const bool reuse = m_shadows && m_shadowReuse;
    int32_t extra = 0;
    const CZRTSubpixelOffset* pattern = ZRTGetSamplePattern(m_aaSamples, extra);
    CZRTRay* rays = data.rays.GetData();
    CZRTSurfacePoint* points = data.points.GetData();
    CZRTShadeRecord* records = data.records.GetData();
    // The colours of one pixel's extra samples.
    std::array<float, 3 * 255> colours;
    for (int32_t t = std::max(first, 0); t < std::min(end, m_tiles.count); ++t) {
        CZRTTile& tile = data.tile;
        if (GetTile(t, tile) < 0 || !tile.records || !tile.aa) continue;
        const CZRTTileWork work = GetAATileWork(*tile.flags);
        const int32_t n = tile.width * tile.height;
        int32_t pixels = 0;
        for (int32_t i = 0; i < n; ++i)
            if (full || (tile.records[i].flags & zrthit::kEdgePixel)) ++pixels;
        CZRTAABuffer& aa = *tile.aa;
        int32_t present = 0;
        if ((work.samples || work.colour) && pixels > 0 && extra > 0 && pattern) {
            // Rays are needed for colour alone too, since kept samples are interpolated and shaded
            // with them. They lie pixel by pixel, extra rays for each chosen pixel.
            const int32_t made = MakeSubpixelRays(full, tile, pattern, extra, rays);
            if (work.samples) {
                // Reserved before the records pointer and capacity are read, as both may change
                // here.
                ReserveAASamples(t);
                aa.used = 0;
                // Whole pixels only, never past the records the tile holds.
                const int32_t room = aa.records.GetData() ? aa.capacity / extra * extra : 0;
                // With a capacity of 100 and 7 extra samples, room is 98, which is 14 whole
                // pixels.
                const int32_t traced = std::min(made, room);
                CZRTHit* out = aa.records.GetData();
                TracePrimaryRays(traced, rays, out, traversal.data);
                if (reuse) {
                    int32_t k = 0;
                    for (int32_t i = 0; i < n && k < traced; ++i) {
                        if (!full && !(tile.records[i].flags & zrthit::kEdgePixel)) continue;
                        const uint32_t bits = tile.records[i].flags & zrthit::kLightMask;
                        // k moves on for misses as well, so that it stays in step with the pixels.
                        for (int32_t s = 0; s < extra; ++s, ++k)
                            if (out[k].faceId != zfaceid::kNone) out[k].flags |= bits;
                    }
                }
                aa.used = static_cast<uint16_t>(traced);
            }
            // If nothing was traced now, the samples of an earlier pass are used, but no more than
            // there are rays for.
            present = aa.records.GetData() ? std::min<int32_t>(aa.used, made) : 0;
        }
        if (present > 0 && (work.shadows || work.colour)) {
            CZRTHit* samples = aa.records.GetData();
            InterpolatePrimaryHits(present, samples, rays, points);
            // Three cases: without reuse, shadows are traced; with reuse and new samples, the bits
            // were copied above; with reuse and kept samples, they are copied again below.
            if (work.shadows && !reuse) {
                TraceShadows(present, samples, points, data.lightCache.GetData(), traversal.data);
            } else if (work.shadows && !work.samples) {
                int32_t k = 0;
                for (int32_t i = 0; i < n && k < present; ++i) {
                    if (!full && !(tile.records[i].flags & zrthit::kEdgePixel)) continue;
                    const uint32_t bits = tile.records[i].flags & zrthit::kLightMask;
                    for (int32_t s = 0; s < extra && k < present; ++s, ++k)
                        samples[k].flags = (samples[k].flags & ~zrthit::kLightMask) | bits;
                }
            }
        }
        int32_t written = 0;
        if (present > 0 && work.colour) {
            CZRTHit* samples = aa.records.GetData();
            TracePathLevel(present, samples, points, rays, records, data, traversal.data, 0);
            int32_t k = 0;
            // Only pixels with all their samples are stored. With extra = 7 and present = 98, the
            // last one starts at k = 91.
            for (int32_t i = 0; i < n && k + extra <= present; ++i) {
                if (!full && !(tile.records[i].flags & zrthit::kEdgePixel)) continue;
                // Packs the colours out of the larger shade records into consecutive triples,
                // which is how StoreAAPixel receives them.
                for (int32_t s = 0; s < extra; ++s)
                    std::copy(records[k + s].color, records[k + s].color + 3, colours.data() + 3 * s);
                StoreAAPixel(tile.originX + i % tile.width, tile.originY + i / tile.width, colours.data(),
                             samples + k, extra);
                k += extra;
                ++written;
            }
        }
        CountAATile(data.counters, written);
    }
    data.tile = CZRTTile();
}

// Like the main step it resumes from m_position, but at position 0 it first decides whether there
// is anything to do. Mode 2 relies on the edge count, so edge detection has to run before.
void CZRTRenderer::RunAAStep() {
    const bool called = m_aaMode != 1 && m_aaSamples >= 2;
    if (m_position == 0) {
        int64_t work = 0;
        if (m_aaMode == 2) work = m_tiles.edgeCount;
        // Widened before multiplying: 65536 by 65536 pixels would not fit in 32 bits.
        if (m_aaMode == 3) work = int64_t{m_width} * m_height;
        if (work <= 0 || m_aaSamples < 2) {
            // The skipped tiles are credited to the progress at once, 700 units for 10 tiles,
            // because no pass will count them.
            if (called) m_work.done += int64_t{70} * m_tiles.count;
            // Moving to the end skips the loop and lets the closing block below finish the step as
            // usual.
            m_position = m_tiles.count;
        }
    }
    const int32_t batch = std::max(m_batchSize, 1);
    while (m_position < m_tiles.count) {
        const int32_t end = m_position + std::min(batch, m_tiles.count - m_position);
        RunSamplePass<CZRTTask_RayTracing_AASamples>(m_position, end);
        m_position = end;
        m_clockCounter = 0;
        if (CheckTime(true)) break;
    }
    if (m_position >= m_tiles.count) {
        m_flags.antiAliasing = false;
        Advance();
    }
}
