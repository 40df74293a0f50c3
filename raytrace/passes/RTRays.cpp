// Primary rays through the image frame, their screen-space differentials,
// and the secondary rays that continue a path.
#include "foundation/math/RTSurfacePoint.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/shading/SamplePatterns.h"
#include "scene/objects/Camera.h"

#include <limits>

namespace {

// Upper limit for rays that may run to any distance; reflected rays take their record's reach
// instead.
constexpr float kFarthest = std::numeric_limits<float>::max();

}  // namespace

// Finds the image rectangle by unprojecting three window points onto the plane that faces the
// camera through its target. The members are assigned only once all three points are found, so a
// false return leaves the previous frame untouched.
bool CZRTRenderer::SetupImageFrame() {
    if (!m_camera || m_width <= 0 || m_height <= 0) return false;
    CZVector3 eye, xAxis, yAxis, zAxis, target;
    m_camera->GetViewFrame(eye, xAxis, yAxis, zAxis);
    m_camera->GetTargetPoint(target);
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    // Window positions count from the lower-left corner of the image, a
    // pixel's centre half a step in; the camera takes rows from the top.
    const auto at = [&](float wx, float wy, CZVector3& out) {
        CZVector3 nearPoint;
        if (!m_camera->UnprojectPixel(wx, h - 1.0f - wy, m_viewport, nearPoint)) return false;
        return m_camera->IntersectViewRayWithFacingPlane(nearPoint, target, out);
    };
    CZVector3 corner, right, top;
    // The points lie a whole image width and height apart, starting at the centre of the
    // lower-left pixel. A fraction of col / width therefore lands on a pixel centre: at width 800,
    // x = 400 / 800 is the centre of column 400.
    if (!at(0.5f, 0.5f, corner) || !at(w + 0.5f, 0.5f, right) || !at(0.5f, h + 0.5f, top)) return false;
    m_frameEye = eye;
    m_frameAxis = -zAxis;
    m_frameOrthographic = m_camera->IsOrthographic();
    // Kept relative to the eye, so that in perspective corner + across * x + up * y is already the
    // ray's direction.
    m_frameCorner = corner - eye;
    m_frameAcross = right - corner;
    m_frameUp = top - corner;
    return true;
}

// Takes x and y as fractions of the frame from the centre of the lower-left pixel, not as pixels.
// Values slightly below 0 are valid: subpixel positions left of or below that centre produce them.
void CZRTRenderer::MakeFrameRay(float x, float y, CZRTRay& ray) const {
    CZVector3 d = m_frameCorner;
    d.AddScaled(m_frameAcross, x).AddScaled(m_frameUp, y);
    if (m_frameOrthographic) {
        // Parallel projection: every ray runs along the view axis from the
        // eye's plane, as the OpenGL drawing projects.
        ray.origin = m_frameEye + d;
        // Removes the part of d along the view axis, which moves the origin from the target's
        // plane back to the plane through the eye. With axis (0,0,-1) and d = (2,1,-5) the dot
        // product is 5, and the origin becomes eye + (2,1,0).
        ray.origin.AddScaled(m_frameAxis, -m_frameAxis.Dot(d));
        ray.SetDirection(m_frameAxis, true);
    } else {
        ray.origin = m_frameEye;
        ray.SetDirection(d, true);
    }
    ray.kind = zraykind::kCamera;
    ray.tMin = 0.0f;
    ray.tMax = kFarthest;
}

// Writes one ray per pixel row by row, so ray j * width + i belongs to column i of row j in the
// tile, the same order as tile.records. The caller provides room for width * height rays.
int32_t CZRTRenderer::MakePixelRays(const CZRTTile& tile, CZRTRay* rays) const {
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    int32_t n = 0;
    for (int32_t row = tile.originY; row < tile.originY + tile.height; ++row)
        for (int32_t col = tile.originX; col < tile.originX + tile.width; ++col)
            MakeFrameRay(static_cast<float>(col) / w, static_cast<float>(row) / h, rays[n++]);
    return n;
}

// Sends one ray through the first pixel of every (stride + 1)th tile, in both directions, and
// stops after count rays. The caller passes next back as first to go on; -1 means that the grid is
// finished. A first outside the grid gives no rays and -1.
int32_t CZRTRenderer::MakeTileRays(int32_t first, int32_t stride, int32_t count, CZRTRay* rays,
                                   int32_t& next) const {
    const CZRTTileGrid& g = m_tiles;
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    const int32_t s = stride + 1;
    int32_t tile = first >= 0 && first < g.count ? first : -1;
    int32_t n = 0;
    while (tile >= 0 && n < count) {
        const int32_t column = tile % g.across, row = tile / g.across;
        const int32_t x = g.minX + zrttile::kSize * column, y = g.minY + zrttile::kSize * row;
        MakeFrameRay(static_cast<float>(x) / w, static_cast<float>(y) / h, rays[n++]);
        // Strides are small; widened so that a huge one cannot wrap round.
        const int64_t moved = static_cast<int64_t>(column) + s;
        // Past the end of a row the walk goes on at column 0, s rows further up. With 5 tiles
        // across and stride 1 it visits tiles 0, 2, 4, then (0 + 2) * 5 = 10, 12, 14.
        const int64_t following =
            moved < g.across ? static_cast<int64_t>(tile) + s : (static_cast<int64_t>(row) + s) * g.across;
        tile = s > 0 && following < g.count ? static_cast<int32_t>(following) : -1;
    }
    next = tile;
    return n;
}

// Writes offsetCount consecutive rays for each chosen pixel and leaves no gap for a skipped one.
// Whoever reads the results must choose the pixels by the same test in the same order to match
// rays to pixels.
int32_t CZRTRenderer::MakeSubpixelRays(bool all, const CZRTTile& tile, const CZRTSubpixelOffset* offsets,
                                       int32_t offsetCount, CZRTRay* rays) const {
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    int32_t n = 0;
    for (int32_t j = 0; j < tile.height; ++j)
        for (int32_t i = 0; i < tile.width; ++i) {
            // Without records no pixel counts as an edge, so only a call with all set gets rays.
            if (!all && !(tile.records && (tile.records[j * tile.width + i].flags & zrthit::kEdgePixel)))
                continue;
            const float col = static_cast<float>(tile.originX + i),
                        row = static_cast<float>(tile.originY + j);
            // Offsets count from the pixel's lower-left corner, while frame fractions count from
            // pixel centres, hence the half step back. Column 10 with offset 0.25 at width 100
            // gives 9.75 / 100, a quarter pixel left of the centre.
            for (int32_t k = 0; k < offsetCount; ++k)
                MakeFrameRay((col - 0.5f + offsets[k].x) / w, (row - 0.5f + offsets[k].y) / h, rays[n++]);
        }
    return n;
}

// Fills out with origin and direction of the ray one pixel to the right, then of the ray one pixel
// up.
void CZRTRenderer::MakeRayDifferentials(const CZRTRay& ray, CZVector3* out) const {
    if (m_frameOrthographic) {
        // Parallel rays: the offset rays start one pixel step over.
        out[0] = ray.origin + m_frameAcross * (1.0f / static_cast<float>(m_width));
        out[1] = ray.direction;
        out[2] = ray.origin + m_frameUp * (1.0f / static_cast<float>(m_height));
        out[3] = ray.direction;
        return;
    }
    // First-order change of a normalised direction: the part of the pixel step across the ray,
    // divided by the length before normalising. The results are not normalised again. An across of
    // length 4 at right angles to the ray, with width 800 and length 2, adds 4 / (800 * 2) =
    // 0.0025.
    const CZVector3& d = ray.direction;
    const float len = ray.directionLength;
    const auto offset = [&](const CZVector3& axis, float pixels) {
        CZVector3 v = axis;
        v.AddScaled(d, -d.Dot(axis));
        return d + v * (1.0f / (pixels * len));
    };
    out[0] = m_frameEye;
    out[1] = offset(m_frameAcross, static_cast<float>(m_width));
    out[2] = m_frameEye;
    out[3] = offset(m_frameUp, static_cast<float>(m_height));
}

// Packs the rays of the hits that let light through: the k-th flagged record gives out[k], so the
// caller finds a ray's parent by walking the flags in the same order.
int32_t CZRTRenderer::MakeTransmittedRays(int32_t count, const CZRTHit* hits, const CZRTSurfacePoint* points,
                                          const CZRTRay* rays, const CZRTShadeRecord* records,
                                          CZRTRay* out) const {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!(records[i].pathFlags & zrtpath::kTransmit)) continue;
        CZRTRay& r = out[n++];
        r.origin = points[i].position;
        // The unit direction goes on as it is: normalising it again would
        // drift it from the parent ray.
        r.SetDirection(rays[i].direction, false);
        // The start distance, together with the shape and face noted below, keeps the new ray from
        // hitting the surface it leaves.
        r.tMin = m_sceneEpsilon;
        r.tMax = kFarthest;
        r.kind = zraykind::kCamera;
        r.lastHitShape = hits[i].shape;
        r.skipFace = hits[i].faceId;
    }
    return n;
}

// Packs its rays as MakeTransmittedRays does, but by the reflect flag. A record can carry both
// flags and then gives a ray in each list.
int32_t CZRTRenderer::MakeReflectedRays(int32_t count, const CZRTHit* hits, const CZRTSurfacePoint* points,
                                        const CZRTRay* rays, const CZRTShadeRecord* records,
                                        CZRTRay* out) const {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CZRTShadeRecord& record = records[i];
        if (!(record.pathFlags & zrtpath::kReflect)) continue;
        CZRTRay& r = out[n++];
        const CZVector3& d = rays[i].direction;
        r.origin = points[i].position;
        // Mirrors d about the normal; either sign of the normal gives the same result. For d =
        // (0.6,-0.8,0) and normal (0,1,0) the dot product is -0.8 and the ray leaves along
        // (0.6,0.8,0). The length stays 1 only while the normal is a unit vector, as nothing
        // normalises it here.
        r.SetDirection(d - record.normal * (2.0f * d.Dot(record.normal)), false);
        r.tMin = m_sceneEpsilon;
        // The ray keeps one distance: a hit beyond the reach fades out fully.
        r.tMax = record.reach;
        r.kind = zraykind::kCamera;
        r.lastHitShape = hits[i].shape;
        r.skipFace = hits[i].faceId;
    }
    return n;
}
