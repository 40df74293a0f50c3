/*
 * Cuts the renderer's clip rectangle into tiles, gives each tile storage for hit records and
 * anti-aliasing samples, and answers which of it a pass must redo. RebuildTiles is the way from a
 * changed rectangle to fresh storage, and pointers handed out by GetTile or GetPixelRecord do not
 * outlive it. Passes combine a tile's flag byte with the renderer-wide stale flags to choose their
 * work, then store colours: the main pass leaves its tone-mapped colour in m_colors, and the
 * anti-aliasing pass averages its samples onto that. The rest sizes the tone-mapping statistics
 * and keeps the time budget.
 */
#include "raytrace/passes/RTTiles.h"

#include "framework/hub/Framework.h"
#include "raytrace/passes/RTParallel.h"
#include "raytrace/renderer/RTRenderer.h"

#include <algorithm>
#include <limits>
#include <new>

// ---------------------------------------------------------------------------
// The grid

void CZRTRenderer::BuildTileGrid() {
    CZRTTileGrid& g = m_tiles;
    g.minX = m_clipRect.minX;
    g.maxX = m_clipRect.maxX;
    g.minY = m_clipRect.minY;
    g.maxY = m_clipRect.maxY;
    // Zeroed first, so that an empty clip rectangle, or one with too many tiles, leaves a grid of
    // count 0, which the lookups below answer with -1.
    g.across = g.down = g.count = 0;
    g.edgeCount = 0;
    const int64_t w = m_clipRect.pixelCount > 0 ? int64_t{g.maxX} - g.minX + 1 : 0;
    const int64_t h = m_clipRect.pixelCount > 0 ? int64_t{g.maxY} - g.minY + 1 : 0;
    // Rounded up, so that a partial tile covers the remainder: 20 pixels give (20 + 7) / 8 = 3
    // tiles, the last one 4 pixels wide.
    const int64_t across = (w + zrttile::kSize - 1) / zrttile::kSize;
    const int64_t down = (h + zrttile::kSize - 1) / zrttile::kSize;
    // The product is tested in 64 bits because tile indices and the count are int32_t.
    if (across > 0 && down > 0 && across * down <= std::numeric_limits<int32_t>::max()) {
        g.across = static_cast<int32_t>(across);
        g.down = static_cast<int32_t>(down);
        g.count = g.across * g.down;
    }
    g.flags.assign(static_cast<size_t>(g.count), 0);
}

int32_t CZRTRenderer::GetTile(int32_t index, CZRTTile& tile) {
    const CZRTTileGrid& g = m_tiles;
    tile = CZRTTile();
    if (index < 0 || index >= g.count) return -1;
    const int32_t column = index % g.across;
    const int32_t row = index / g.across;
    tile.index = index;
    // The pointer stays null unless the block holds all tiles' records, as after a failed
    // allocation; callers must test it even when the index is valid.
    if (g.records.GetSize() >= static_cast<size_t>(g.count) * zrttile::kPixels)
        tile.records = g.records.GetData() + static_cast<size_t>(index) * zrttile::kPixels;
    tile.originX = g.minX + zrttile::kSize * column;
    tile.originY = g.minY + zrttile::kSize * row;
    // Tiles in the last column and row are cut at the rectangle's edge: with minX 0 and maxX 19,
    // column 2 starts at 16 and is min(8, 19 - 16 + 1) = 4 wide.
    tile.width = std::min(zrttile::kSize, g.maxX - tile.originX + 1);
    tile.height = std::min(zrttile::kSize, g.maxY - tile.originY + 1);
    if (static_cast<size_t>(index) < m_tiles.aa.size()) tile.aa = &m_tiles.aa[static_cast<size_t>(index)];
    tile.flags = &m_tiles.flags[static_cast<size_t>(index)];
    return index;
}

int32_t CZRTRenderer::TileIndexAt(int32_t x, int32_t y) const {
    const CZRTTileGrid& g = m_tiles;
    // Testing the bounds before the subtraction matters: integer division truncates toward zero,
    // so a pixel just left of minX would otherwise land in column 0.
    if (g.count == 0 || x < g.minX || x > g.maxX || y < g.minY || y > g.maxY) return -1;
    return (y - g.minY) / zrttile::kSize * g.across + (x - g.minX) / zrttile::kSize;
}

int32_t CZRTRenderer::GetSparseTile(int32_t i, int32_t s) const {
    const CZRTTileGrid& g = m_tiles;
    if (g.count == 0 || i < 0 || s < 0) return -1;
    // Takes every (s + 1)th tile of the even rows: a counts as if only those rows existed, and
    // adding one grid width per full row passed skips the odd ones. With across = 5 and s = 1, i =
    // 2 gives tile 4, and i = 3 gives a = 6 and tile 6 + 5 = 11, which is row 2, column 1.
    const int64_t a = int64_t{i} * (int64_t{s} + 1);
    const int64_t tile = a + int64_t{g.across} * (a / g.across);
    return tile < g.count ? static_cast<int32_t>(tile) : -1;
}

CZRTHit* CZRTRenderer::GetPixelRecord(int32_t x, int32_t y, int32_t* tile) {
    const int32_t t = TileIndexAt(x, y);
    // Written even when the result is null, so the caller can tell a pixel outside the grid (-1)
    // from a tile without records.
    if (tile) *tile = t;
    if (t < 0 || m_tiles.records.GetSize() < static_cast<size_t>(m_tiles.count) * zrttile::kPixels)
        return nullptr;
    const int32_t column = t % m_tiles.across;
    const int32_t originX = m_tiles.minX + zrttile::kSize * column;
    const int32_t originY = m_tiles.minY + zrttile::kSize * (t / m_tiles.across);
    // Records are packed by the tile's real width, not by 8: in a tile 4 wide, the pixel at column
    // 1 of row 1 is record 1 * 4 + 1 = 5 of the tile's 64. Code walking tile.records must use the
    // same stride.
    const int32_t width = std::min(zrttile::kSize, m_tiles.maxX - originX + 1);
    return m_tiles.records.GetData() + static_cast<size_t>(t) * zrttile::kPixels + (y - originY) * width +
           (x - originX);
}

// ---------------------------------------------------------------------------
// Records and anti-aliasing buffers

const CZAllocMode* CZRTRenderer::RecordAllocMode() const {
    return m_framework ? &m_framework->GetParallelContext() : nullptr;
}

void CZRTRenderer::AllocSampleRecords() {
    // Each tile's records are made by the workers, whose first writes fault
    // the block's pages in side by side: a large image's records are most of
    // the time a new view takes before its first step.
    m_tiles.records.Allocate(
        static_cast<size_t>(m_tiles.count) * zrttile::kPixels, RecordAllocMode(),
        [this](CZRTHit* records, size_t count) {
            const int32_t tiles = static_cast<int32_t>(count / zrttile::kPixels);
            // Work is shared out in whole tiles: the range 2 to 4 constructs records 128 to 255.
            // The block reports its size only after this returns, so the pass has to be complete
            // by then.
            ZRTRunPass(m_threadedSamples && m_taskDataSets, tiles, [records](int32_t first, int32_t end) {
                const size_t from = static_cast<size_t>(first) * zrttile::kPixels;
                const size_t to = static_cast<size_t>(end) * zrttile::kPixels;
                for (size_t i = from; i < to; ++i) new (records + i) CZRTHit();
            });
        });
}

void CZRTRenderer::FreeSampleRecords() {
    m_tiles.records.Free();
}

void CZRTRenderer::AllocAABuffers() {
    // Clearing first destroys the old buffers along with their records; resize alone would keep
    // those of the tiles that remain.
    m_tiles.aa.clear();
    m_tiles.aa.resize(static_cast<size_t>(m_tiles.count));
}

void CZRTRenderer::FreeAABuffers() {
    m_tiles.aa.clear();
    m_tiles.aa.shrink_to_fit();
}

void CZRTRenderer::RebuildTiles() {
    // SetImageSize compares this count before and after ReadCamera to see whether the tiles were
    // already rebuilt, and so avoids doing it twice.
    ++m_tileBuilds;
    FreeSampleRecords();
    FreeAABuffers();
    // Comes after the frees, so that old and new records are not held together, and before the
    // allocations, which take their sizes from the new count.
    BuildTileGrid();
    AllocSampleRecords();
    AllocAABuffers();
}

void CZRTRenderer::ReserveAASamples(int32_t tile) {
    if (tile < 0 || static_cast<size_t>(tile) >= m_tiles.aa.size()) return;
    CZRTAABuffer& b = m_tiles.aa[static_cast<size_t>(tile)];
    // The main pass already supplies one sample per pixel, so only the others need records: mode 2
    // with 5 samples and 3 edge pixels needs 4 * 3 = 12. Mode 2 relies on the tile's edgeCount
    // being up to date.
    const int64_t extra = std::max(m_aaSamples - 1, 0);
    int64_t need = 0;
    if (m_aaMode == 2)
        need = extra * std::min<int64_t>(b.edgeCount, zrttile::kPixels);
    else if (m_aaMode == 3)
        need = extra * zrttile::kPixels;
    if (need <= 0) {
        FreeAASamples(tile);
        return;
    }
    // At most 255 x 64 records: the count fits the 16-bit capacity.
    if (b.records.GetData() && b.capacity >= need) return;
    // Allocate drops the old block first, so earlier samples are lost and used restarts at 0; a
    // buffer that is already large enough returned above with both kept.
    b.records.Allocate(static_cast<size_t>(need), RecordAllocMode());
    b.capacity = static_cast<uint16_t>(need);
    b.used = 0;
}

void CZRTRenderer::FreeAASamples(int32_t tile) {
    if (tile < 0 || static_cast<size_t>(tile) >= m_tiles.aa.size()) return;
    CZRTAABuffer& b = m_tiles.aa[static_cast<size_t>(tile)];
    b.records.Free();
    b.capacity = 0;
    b.used = 0;
}

// ---------------------------------------------------------------------------
// What a pass does for a tile

// Samples are stale for the whole image unless a partial update is under
// way (or allowed), in which case the tile's own bit decides. Shadows follow
// new samples or stale shadows; colours follow either, a re-shade, or the
// tile's re-shade (partial update) or primary (partial allowed) bit.
CZRTTileWork CZRTRenderer::GetMainTileWork(uint8_t tileFlags) const {
    CZRTTileWork w;
    if (m_flags.mainSamples) {
        w.samples = (m_flags.partialMainUpdate || m_flags.partialMainAllowed)
                        ? (tileFlags & zrttile::kNewPrimary) != 0
                        : true;
    }
    // With shadows switched off, stale shadows cause no work.
    w.shadows = m_shadows && (w.samples || m_flags.shadows);
    // A tile can need colour alone: in a partial update, one with only kReshade set keeps its
    // samples and is shaded again from its records.
    w.colour = w.samples || w.shadows || m_flags.reshade ||
               (m_flags.partialMainUpdate && (tileFlags & zrttile::kReshade)) ||
               (m_flags.partialMainAllowed && (tileFlags & zrttile::kNewPrimary));
    return w;
}

CZRTTileWork CZRTRenderer::GetAATileWork(uint8_t tileFlags) const {
    CZRTTileWork w;
    if (m_flags.antiAliasing) {
        // Same scheme as the main pass, but the tile's kNewAA bit decides, so new primaries alone
        // do not renew the anti-aliasing samples.
        w.samples =
            (m_flags.partialAAUpdate || m_flags.partialAAAllowed) ? (tileFlags & zrttile::kNewAA) != 0 : true;
    }
    w.shadows = m_shadows && (w.samples || m_flags.shadows);
    w.colour = w.samples || w.shadows || m_flags.reshade ||
               (m_flags.partialAAUpdate && (tileFlags & zrttile::kReshade)) ||
               (m_flags.partialAAAllowed && (tileFlags & zrttile::kNewPrimary));
    return w;
}

void CZRTRenderer::CountMainTile(CZRTWorkCounters& counters, const CZRTTile& tile) const {
    // The renderer-wide flag sets the units, not the tile's own work: during a partial update a
    // tile that keeps its samples still counts 60.
    counters.done += m_flags.mainSamples ? 60 : 20;
    counters.further[0] += static_cast<uint32_t>(tile.width * tile.height);
}

void CZRTRenderer::CountAATile(CZRTWorkCounters& counters, int32_t pixels) const {
    counters.done += m_flags.antiAliasing ? 105 : 35;
    // A negative count is taken as 0, since the cast would turn it into a huge unsigned number.
    counters.further[1] += static_cast<uint32_t>(std::max(pixels, 0));
}

// ---------------------------------------------------------------------------
// Pixels

void CZRTRenderer::StoreMainPixel(int32_t x, int32_t y, const float* rgb, bool hit) {
    uint8_t* image = m_image.GetPixels();
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || !image) return;
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x);
    float* colour = &m_colors[3 * i];
    for (int k = 0; k < 3; ++k) colour[k] = rgb[k];
    // Only hits are tone-mapped; a background colour is stored as given. The result stays in
    // m_colors as floats, where StoreAAPixel picks it up.
    if (hit) m_luminance.ToneMap(colour);
    const uint32_t packed = ZRTEncodePixel(colour);
    uint8_t* pixel =
        image + 3 * static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(m_stride);
    pixel[0] = static_cast<uint8_t>(packed);
    pixel[1] = static_cast<uint8_t>(packed >> 8);
    pixel[2] = static_cast<uint8_t>(packed >> 16);
}

void CZRTRenderer::StoreAAPixel(int32_t x, int32_t y, const float* sampleRgb, const CZRTHit* records,
                                int32_t count) {
    uint8_t* image = m_image.GetPixels();
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || !image || m_aaSamples < 1) return;
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x);
    // Starts from the main pass's colour, which is already tone-mapped. m_colors is not written
    // back, so repeating the anti-aliasing pass does not blend its own result in again.
    float sum[3] = {m_colors[3 * i], m_colors[3 * i + 1], m_colors[3 * i + 2]};
    for (int32_t s = 0; s < count; ++s) {
        float c[3] = {sampleRgb[3 * s], sampleRgb[3 * s + 1], sampleRgb[3 * s + 2]};
        if (records[s].faceId != zfaceid::kNone) m_luminance.ToneMap(c);
        for (int k = 0; k < 3; ++k) sum[k] += c[k];
    }
    // Weights add up to 1 only if count is m_aaSamples - 1: with 5 samples, a main value of 0.2
    // and four of 0.7 give (0.2 + 2.8) / 5 = 0.6.
    const float weight = 1.0f / static_cast<float>(m_aaSamples);
    for (float& c : sum) c *= weight;
    const uint32_t packed = ZRTEncodePixel(sum);
    uint8_t* pixel =
        image + 3 * static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(m_stride);
    pixel[0] = static_cast<uint8_t>(packed);
    pixel[1] = static_cast<uint8_t>(packed >> 8);
    pixel[2] = static_cast<uint8_t>(packed >> 16);
}

// ---------------------------------------------------------------------------
// Tone-mapping statistics

void CZRTRenderer::ResetLuminanceStats() {
    // Room for every second tile of every second row, both rounded up: 5 x 4 tiles give 3 * 2 = 6.
    // That is never fewer than GetSparseTile finds with s = 1, here 5.
    const int64_t values = (int64_t{m_tiles.across} + 1) / 2 * ((int64_t{m_tiles.down} + 1) / 2);
    m_luminance.Reset(static_cast<int32_t>(std::min<int64_t>(values, std::numeric_limits<int32_t>::max())));
}

// The sparse tiles lie in the even tile rows, every second one: about half
// of f = ((down + 1) div 2) x across + 1 tiles, 64 to a work item.
int32_t CZRTRenderer::GetToneWorkItemCount() const {
    // The added 1 makes the halving round up: 5 x 4 tiles give f = 11, hence 5 sparse tiles and
    // one work item. An empty grid gives f = 1 and no items.
    const int64_t f = (int64_t{m_tiles.down} + 1) / 2 * m_tiles.across + 1;
    return static_cast<int32_t>((f / 2 + 63) / 64);
}

// ---------------------------------------------------------------------------
// The clock

void CZRTRenderer::SetDeadline(int32_t budgetMs) {
    m_deadline.SetNow();
    // A negative budget counts as 0 instead of wrapping to a huge one. m_timeUp keeps its last
    // answer until CheckTime next reads the clock.
    m_deadline.AddMilliseconds(static_cast<uint32_t>(std::max(budgetMs, 0)));
}

bool CZRTRenderer::CheckTime(bool forced) {
    if (!forced) {
        const int32_t batch = std::max(m_batchSize, 1);
        // Unforced calls read the clock once per batch and otherwise repeat the last answer: at
        // the batch size of 50 set by Init, calls 1 to 49 return m_timeUp and the 50th reads.
        // Forced calls leave the counter alone.
        m_clockCounter = (m_clockCounter + 1) % batch;
        if (m_clockCounter != 0) return m_timeUp;
    }
    CZTimeStamp now(true);
    // Time is up only strictly after the deadline, so a budget of 0 runs out once the clock has
    // moved on by a millisecond.
    m_timeUp = now.seconds > m_deadline.seconds ||
               (now.seconds == m_deadline.seconds && now.milliseconds > m_deadline.milliseconds);
    return m_timeUp;
}
