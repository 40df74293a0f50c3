#include "raytrace/passes/RTTiles.h"
#include "raytrace/renderer/RTRenderer.h"

// A tile is re-detected when everything is, when no partial update is under
// way, or when its anti-aliasing samples are stale. Tiles kept from before
// keep their edge flags, and their counts enter the total now.
void CZRTRenderer::PrepareEdgeDetection(bool all) {
    m_tiles.edgeCount = 0;
    const bool partial = m_flags.partialAAUpdate || m_flags.partialAAAllowed;
    for (int32_t t = 0; t < m_tiles.count; ++t) {
        CZRTTile tile;
        GetTile(t, tile);
        uint8_t& flags = *tile.flags;
        if (all || !partial || (flags & zrttile::kNewAA)) {
            flags |= zrttile::kEdgeScope;
            if (tile.records)
                for (int32_t i = 0; i < tile.width * tile.height; ++i)
                    tile.records[i].flags &= ~zrthit::kEdgePixel;
            if (tile.aa) {
                tile.aa->used = 0;
                tile.aa->edgeCount = 0;
            }
        } else {
            flags &= static_cast<uint8_t>(~zrttile::kEdgeScope);
            if (tile.aa) m_tiles.edgeCount += tile.aa->edgeCount;
        }
    }
}

void CZRTRenderer::CompareEdgePixels(CZRTHit& a, CZRTHit& b, int32_t tileA, int32_t tileB,
                                     const uint8_t* pixelA, const uint8_t* pixelB) {
    if ((a.flags & zrthit::kEdgePixel) && (b.flags & zrthit::kEdgePixel)) return;
    // Two background pixels have the same shape (-1) and the same hit.
    if (a.shape == b.shape) {
        const bool sameLights = !m_shadows || ((a.flags ^ b.flags) & zrthit::kLightMask) == 0;
        if (a.reflectionShape == b.reflectionShape && a.transmissionShape == b.transmissionShape &&
            sameLights && ZRTSameHit(a, b))
            return;
        const int32_t t = m_edgeThreshold;
        bool close = true;
        for (int k = 0; k < 3; ++k) {
            const int32_t d = int32_t{pixelA[k]} - int32_t{pixelB[k]};
            if (!(-t < d && d < t)) close = false;
        }
        if (close) return;
    }
    auto mark = [this](CZRTHit& hit, int32_t tile) {
        if (hit.flags & zrthit::kEdgePixel) return;
        if (tile < 0 || tile >= m_tiles.count || static_cast<size_t>(tile) >= m_tiles.aa.size()) return;
        if (!(m_tiles.flags[static_cast<size_t>(tile)] & zrttile::kEdgeScope)) return;
        hit.flags |= zrthit::kEdgePixel;
        ++m_tiles.aa[static_cast<size_t>(tile)].edgeCount;
    };
    mark(a, tileA);
    mark(b, tileB);
}

// Each pixel is compared with its right-hand neighbours and the one below,
// so every neighbouring pair (of the eight around a pixel) is compared once.
void CZRTRenderer::RunEdgeStep() {
    if (!m_flags.edges) {
        Advance();
        return;
    }
    uint8_t* image = m_image.GetPixels();
    const bool records = m_tiles.records.GetSize() >= static_cast<size_t>(m_tiles.count) * zrttile::kPixels &&
                         m_tiles.aa.size() == static_cast<size_t>(m_tiles.count);
    if (m_aaMode != 2 || m_aaSamples < 2 || m_width <= 1 || m_height <= 1 || !image || !records) {
        // No comparison, but the scope of a partial update still holds: a
        // tile outside it keeps the anti-aliasing samples its pixels show,
        // which a re-shade (mode 3 after an added object, say) needs.
        PrepareEdgeDetection(false);
        m_flags.edges = false;
        Advance();
        return;
    }
    PrepareEdgeDetection(false);
    static constexpr int32_t kNeighbours[4][2] = {{1, -1}, {1, 0}, {0, 1}, {1, 1}};
    for (int32_t t = 0; t < m_tiles.count; ++t) {
        CZRTTile tile;
        GetTile(t, tile);
        for (int32_t ly = 0; ly < tile.height; ++ly) {
            for (int32_t lx = 0; lx < tile.width; ++lx) {
                const int32_t x = tile.originX + lx, y = tile.originY + ly;
                CZRTHit& a = tile.records[ly * tile.width + lx];
                const uint8_t* pixelA =
                    image + 3 * static_cast<size_t>(x) + static_cast<size_t>(y) * m_stride;
                for (const auto& n : kNeighbours) {
                    const int32_t nx = x + n[0], ny = y + n[1];
                    int32_t tileB = -1;
                    CZRTHit* b = GetPixelRecord(nx, ny, &tileB);
                    if (!b) continue;
                    const uint8_t* pixelB =
                        image + 3 * static_cast<size_t>(nx) + static_cast<size_t>(ny) * m_stride;
                    CompareEdgePixels(a, *b, t, tileB, pixelA, pixelB);
                }
            }
        }
        m_work.done += 1;
    }
    // Counted once every tile is compared: a later tile's comparisons also
    // flag pixels of the tiles above it.
    for (int32_t t = 0; t < m_tiles.count; ++t)
        if (m_tiles.flags[static_cast<size_t>(t)] & zrttile::kEdgeScope)
            m_tiles.edgeCount += m_tiles.aa[t].edgeCount;
    m_flags.edges = false;
    Advance();
}
