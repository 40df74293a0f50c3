/*
 * Draws the clip box in red and keeps the pixel rectangle its vertices cover on screen. The
 * rectangle is a cache: clearing the geometry or resetting the parameters drops it, and
 * UpdateScreenRect has to run again before GetScreenRect has bounds to give. The vertices come
 * from the cube base, so a changed size reaches the rectangle only at a later update.
 */
#include "geometry/primitives/ClipBox.h"

#include "geometry/model/GeometryAccess.h"
#include "geometry/model/GeometryPort.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"

#include <cmath>

namespace {

// Window coordinates clamped to what an int32 holds before conversion.
int32_t ToPixel(double x) {
    // The largest float below 2^31. Both tests are negated so that NaN, which fails every
    // comparison, leaves at the first one with the lower limit instead of reaching the undefined
    // cast.
    constexpr double kLimit = 2147483520.0;
    if (!(x > -kLimit)) return -static_cast<int32_t>(kLimit);
    if (!(x < kLimit)) return static_cast<int32_t>(kLimit);
    return static_cast<int32_t>(x);
}

}  // namespace

void CZClipBox::Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) {
    port.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    CZMeshCube::Draw(shape, context, port);
}

void CZClipBox::ResetCustomParams() {
    InvalidateScreenRect();
    CZMeshCube::ResetCustomParams();
}

void CZClipBox::ClearGeometry() {
    InvalidateScreenRect();
    CZMeshCube::ClearGeometry();
}

void CZClipBox::InvalidateScreenRect() {
    m_valid = false;
    m_minX = m_maxX = m_minY = m_maxY = -1;
}

void CZClipBox::UpdateScreenRect(const ZViewportRect& viewport, CZCamera& camera) {
    // The lock first: a cube built by it clears the rectangle.
    CZGeometryLock lock(*this, zgeom::kReadPositions);
    // The bounds start inside out, so the first vertex inside the viewport replaces all four.
    m_minX = viewport.width + 1;
    m_minY = viewport.height + 1;
    m_maxX = -1;
    m_maxY = -1;
    CZEntity* owner = GetOwnerCount() > 0 ? GetOwnerAt(0) : nullptr;
    const CZFullKS* pose =
        owner && owner->IsKindOf(zcid::kObject) ? static_cast<const CZObject*>(owner)->GetKS() : nullptr;
    if (!pose) return;
    const CZMatrix4& matrix = pose->GetMatrix();
    for (const CZVertex& vertex : GetVertices()) {
        CZVector3 world;
        world.SetTransformedPoint(vertex.position, matrix);
        CZVector3 window;
        if (!camera.ProjectPoint(world, viewport, window)) continue;
        // Minima are cut and maxima rounded: a vertex at x 10.6 gives minimum 10 and maximum 11.
        // One vertex can set both, so the tests are not alternatives.
        if (window.x < static_cast<float>(m_minX)) m_minX = ToPixel(window.x);
        if (window.x > static_cast<float>(m_maxX)) m_maxX = ToPixel(static_cast<double>(window.x) + 0.5);
        if (window.y < static_cast<float>(m_minY)) m_minY = ToPixel(window.y);
        if (window.y > static_cast<float>(m_maxY)) m_maxY = ToPixel(static_cast<double>(window.y) + 0.5);
        m_valid = true;
    }
}

bool CZClipBox::GetScreenRect(int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) const {
    minX = m_minX;
    maxX = m_maxX;
    minY = m_minY;
    maxY = m_maxY;
    return m_valid;
}
