// CZCamera: projection and view matrices, projection of points and boxes,
// un-projection for picking, and view-volume tests.
#include "foundation/math/Plane.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Vector4.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/SceneClassIds.h"

#include <algorithm>
#include <cmath>

namespace {

// A pixel coordinate from a window coordinate that may lie far beside the
// viewport: kept inside the int32 range before the conversion.
constexpr double kPixelLimit = 1073741824.0;
// NaN fails the first comparison because it is negated, so it comes back as the lower limit
// instead of reaching the cast, which would be undefined. The limit of 2^30 also leaves callers
// room to add or subtract one without int32 overflow.
int32_t ZSafeInt(double v) {
    if (!(v > -kPixelLimit)) return static_cast<int32_t>(-kPixelLimit);
    if (!(v < kPixelLimit)) return static_cast<int32_t>(kPixelLimit);
    return static_cast<int32_t>(v);
}

// A null pose leaves the corners in the box's own space; otherwise they are moved in place through
// the pose matrix.
void ZBoxCorners(const CZBox3D& box, const CZFullKS* pose, CZVector3 (&corners)[8]) {
    box.GetCorners(corners);
    if (!pose) return;
    const CZMatrix4& m = pose->GetMatrix();
    for (CZVector3& c : corners) c.TransformPoint(m);
}

}  // namespace

// ---------------------------------------------------------------------------
// Free helpers

bool ZProjectPoint(const CZVector3& p, const ZViewportRect& viewport, const CZMatrix4& m, CZVector3& out) {
    // Points are row vectors here: translation sits in row 3 of a matrix, and a product lists the
    // first transform first.
    CZVector4 v;
    v.SetTransformed(CZVector4{p.x, p.y, p.z, 1.0f}, m);
    out = {0.0f, 0.0f, 0.0f};
    if (v.w == 0.0f) return false;
    const float x = v.x / v.w, y = v.y / v.w, z = v.z / v.w;
    // Depth alone decides rejection; x and y may lie far outside the viewport and still give true.
    // For a perspective view with 0 < near < far this also drops points behind the eye: with near
    // 1 and far 3, a point one unit behind has clip z -5 and w -1, so z is 5. The negated form
    // rejects NaN as well.
    if (!(z >= -1.0f && z <= 1.0f)) return false;
    // Maps -1..1 onto the viewport, with y growing upwards, and depth onto 0..1. With x = 0, width
    // 800 and viewport.x = 0 the result is 400.
    out = {(x + 1.0f) * static_cast<float>(viewport.width) / 2.0f + static_cast<float>(viewport.x),
           (y + 1.0f) * static_cast<float>(viewport.height) / 2.0f + static_cast<float>(viewport.y),
           (z + 1.0f) / 2.0f};
    return true;
}

// Takes a pixel through the clip-to-world matrix m to a point on the near plane, because clip z is
// fixed at -1. A viewing ray needs the eye or the view axis in addition.
bool ZUnprojectPixel(float px, float py, const ZViewportRect& viewport, const CZMatrix4& m, CZVector3& out) {
    out = {0.0f, 0.0f, 0.0f};
    if (viewport.width <= 0 || viewport.height <= 0) return false;
    const float w = static_cast<float>(viewport.width), h = static_cast<float>(viewport.height);
    // Here py counts downwards from the top row, unlike the y that ZProjectPoint returns, hence
    // the flip. With height 600 and viewport.y = 0, py = 599 becomes row 0 and clip y -1, while py
    // = 0 becomes row 599 and clip y about 0.997.
    const CZVector4 clip{(px - static_cast<float>(viewport.x)) * 2.0f / w - 1.0f,
                         ((h - 1.0f - py) - static_cast<float>(viewport.y)) * 2.0f / h - 1.0f, -1.0f, 1.0f};
    CZVector4 v;
    v.SetTransformed(clip, m);
    if (v.w == 0.0f) return false;
    out = {v.x / v.w, v.y / v.w, v.z / v.w};
    return true;
}

// Builds the rectangle from the corners that project; those outside the depth range are skipped.
// min and max are written just on success, as inclusive pixel bounds.
bool ZProjectBoxToPixelRect(const CZBox3D& box, const CZFullKS* pose, const ZViewportRect& viewport,
                            const CZMatrix4& m, ZPixel& min, ZPixel& max) {
    if (box.IsEmpty()) return false;
    CZVector3 corners[8];
    ZBoxCorners(box, pose, corners);
    bool any = false;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const CZVector3& corner : corners) {
        CZVector3 w;
        if (!ZProjectPoint(corner, viewport, m, w)) continue;
        const int32_t lx = ZSafeInt(std::trunc(w.x)), ly = ZSafeInt(std::trunc(w.y));
        const int32_t hx = ZSafeInt(std::ceil(w.x)), hy = ZSafeInt(std::ceil(w.y));
        if (!any) {
            minX = lx, minY = ly, maxX = hx, maxY = hy;
            any = true;
        } else {
            minX = std::min(minX, lx), minY = std::min(minY, ly);
            maxX = std::max(maxX, hx), maxY = std::max(maxY, hy);
        }
    }
    if (!any) return false;
    // One pixel of margin on each side. It also makes up for trunc rounding negative values
    // towards zero: -3.5 truncates to -3 and ends at -4. A span of 10.3 to 20.6 becomes 9 to 22.
    --minX, --minY, ++maxX, ++maxY;
    const int32_t width = viewport.width, height = viewport.height;
    // Must come before the clamping, which would otherwise pull a box beside the viewport onto its
    // edge: at width 800, a minX of 900 would become column 799 and look visible.
    if (minX >= width || maxX < 0 || minY >= height || maxY < 0) return false;
    // std::clamp requires its upper bound not to be below the lower one, so a viewport of zero
    // width is given the bound 0 here and is turned away by the maxX < minX test below.
    minX = std::clamp(minX, 0, std::max(width - 1, 0));
    minY = std::clamp(minY, 0, std::max(height - 1, 0));
    maxX = std::min(maxX, width - 1);
    maxY = std::min(maxY, height - 1);
    if (maxX < minX || maxY < minY) return false;
    min = {minX, minY};
    max = {maxX, maxY};
    return true;
}

// Modes 0 and 1 pick the corner with the smallest and largest x, modes 2 and 3 the smallest and
// largest y. Another mode keeps the first corner that projects, and ties keep the earlier one. out
// may already hold a pixel when the answer is false, because the viewport test comes last.
bool ZFindBoxExtremePixel(const CZBox3D& box, const CZFullKS* pose, int32_t mode,
                          const ZViewportRect& viewport, const CZMatrix4& m, ZPixel& out) {
    if (box.IsEmpty()) return false;
    CZVector3 corners[8];
    ZBoxCorners(box, pose, corners);
    bool any = false;
    for (const CZVector3& corner : corners) {
        CZVector3 w;
        if (!ZProjectPoint(corner, viewport, m, w)) continue;
        // Rounds to the nearest pixel with halves going up, so 10.5 gives 11. The sum is done in
        // double because in float the 1e-11 would vanish beside a coordinate such as 400.
        const ZPixel pixel{ZSafeInt(std::floor(static_cast<double>(w.x) + 1e-11 + 0.5)),
                           ZSafeInt(std::floor(static_cast<double>(w.y) + 1e-11 + 0.5))};
        bool take = !any;
        if (any) {
            switch (mode) {
                case 0:
                    take = pixel.x < out.x;
                    break;
                case 1:
                    take = pixel.x > out.x;
                    break;
                case 2:
                    take = pixel.y < out.y;
                    break;
                case 3:
                    take = pixel.y > out.y;
                    break;
                default:
                    break;
            }
        }
        if (take) out = pixel;
        any = true;
    }
    return any && out.x >= 0 && out.x <= viewport.width - 1 && out.y >= 0 && out.y <= viewport.height - 1;
}

// ---------------------------------------------------------------------------
// Matrices

void CZCamera::GetExtents(const ZViewportRect* viewport, float& l, float& r, float& b, float& t) const {
    // m_viewHeight is the full height of the view window, which for a perspective camera lies on
    // the near plane.
    const float t0 = m_viewHeight / 2.0f;
    const float r0 = t0 * m_effectiveAspect;
    float dx = 0.0f, dy = 0.0f;
    if (m_pixelShiftOn && viewport && viewport->width > 0 && viewport->height > 0) {
        // Converts a shift in pixels to view units: a view height of 2 over 600 pixels makes 3
        // pixels 0.01 units. Opposite edges move by the same amount, so the window slides without
        // changing size.
        dy = m_viewHeight * m_pixelShiftY / static_cast<float>(viewport->height);
        dx = m_effectiveAspect * m_viewHeight * m_pixelShiftX / static_cast<float>(viewport->width);
    }
    r = r0 + dx;
    l = -r0 + dx;
    t = t0 + dy;
    b = -t0 + dy;
}

bool CZCamera::UpdateProjectionMatrix(const ZViewportRect& viewport) {
    if (!m_projectionStale) return true;
    float l = 0, r = 0, b = 0, t = 0;
    GetExtents(&viewport, l, r, b, t);
    const float n = m_near, f = m_far;
    // A view volume without width, height or depth has no projection: the
    // previous matrix (identity for a new camera) stays, still stale.
    if (n == f || r == l || t == b) return false;
    CZMatrix4& p = m_projection;
    p.SetZero();
    if (m_orthographic) {
        // Depth runs from -1 at the near plane to 1 at the far plane. With near 1 and far 3, view
        // z = -1 gives 1 - 2 = -1 and z = -3 gives 3 - 2 = 1.
        p.m[0][0] = 2.0f / (r - l);
        p.m[1][1] = 2.0f / (t - b);
        p.m[2][2] = -2.0f / (f - n);
        p.m[3][0] = -(r + l) / (r - l);
        p.m[3][1] = -(t + b) / (t - b);
        p.m[3][2] = -(f + n) / (f - n);
        p.m[3][3] = 1.0f;
    } else {
        p.m[0][0] = 2.0f * n / (r - l);
        p.m[1][1] = 2.0f * n / (t - b);
        p.m[2][0] = (r + l) / (r - l);
        p.m[2][1] = (t + b) / (t - b);
        p.m[2][2] = -(f + n) / (f - n);
        // Makes clip w equal to -z, the distance in front of the eye, so that the later division
        // by w produces the perspective.
        p.m[2][3] = -1.0f;
        p.m[3][2] = -2.0f * f * n / (f - n);
    }
    m_projectionStale = 0;
    return true;
}

// Writes the inverse in closed form from the same extents instead of inverting m_projection, so a
// change to either set of formulas must be matched in the other. It has its own stale flag and
// does not need the forward matrix to be built first.
bool CZCamera::UpdateInverseProjectionMatrix(const ZViewportRect& viewport) {
    if (!m_inverseProjectionStale) return true;
    if (viewport.width <= 0 || viewport.height <= 0) return false;
    const float n = m_near, f = m_far;
    // Only the perspective inverse divides by the near and far distances; an
    // orthographic camera may have its near plane at the eye.
    if (!m_orthographic && (n == 0.0f || f == 0.0f)) return false;
    float l = 0, r = 0, b = 0, t = 0;
    GetExtents(&viewport, l, r, b, t);
    if (n == f || r == l || t == b) return false;
    CZMatrix4& q = m_inverseProjection;
    q.SetZero();
    if (m_orthographic) {
        q.m[0][0] = (r - l) / 2.0f;
        q.m[1][1] = (t - b) / 2.0f;
        q.m[2][2] = -(f - n) / 2.0f;
        q.m[3][0] = (r + l) / 2.0f;
        q.m[3][1] = (t + b) / 2.0f;
        q.m[3][2] = -(f + n) / 2.0f;
        q.m[3][3] = 1.0f;
    } else {
        q.m[0][0] = (r - l) / (2.0f * n);
        q.m[1][1] = (t - b) / (2.0f * n);
        // Column 3 recovers 1/distance. With near 1 and far 3, clip z = -1 gives w = 1/3 + 2/3 = 1
        // and so view z = -1, and clip z = 1 gives w = 1/3 and so view z = -3.
        q.m[2][3] = -(f - n) / (2.0f * f * n);
        q.m[3][0] = (r + l) / (2.0f * n);
        q.m[3][1] = (t + b) / (2.0f * n);
        q.m[3][2] = -1.0f;
        q.m[3][3] = (f + n) / (2.0f * f * n);
    }
    m_inverseProjectionStale = 0;
    return true;
}

int32_t CZCamera::GetPoseCounter() const {
    const CZFullKS* pose = GetKS();
    return pose ? pose->GetChangeCounter() : -1;
}

// The pose pointer is compared along with its counter, since a different pose could happen to
// carry the same count. This is how pose changes are noticed without the pose having to tell the
// camera.
bool CZCamera::IsWorldToClipStale() const {
    return m_worldToClipStale || GetPoseCounter() != m_worldToClipCounter || GetKS() != m_worldToClipPose;
}

bool CZCamera::IsClipToWorldStale() const {
    return m_clipToWorldStale || GetPoseCounter() != m_clipToWorldCounter || GetKS() != m_clipToWorldPose;
}

bool CZCamera::UpdateWorldToClipMatrix(const ZViewportRect& viewport) {
    if (!IsWorldToClipStale()) return true;
    // Without a buildable projection the combination is skipped: W keeps its
    // last value and stays stale rather than pairing a new pose with an old
    // projection.
    if (!UpdateProjectionMatrix(viewport)) return false;
    CZMatrix4 view;
    if (const CZFullKS* pose = GetKS()) pose->GetInverseMatrix(view);
    // World to view, then view to clip. The counter and pose are recorded after the product, so a
    // failed update leaves the old ones in place and the next call tries again.
    m_worldToClip.SetProduct(view, m_projection);
    m_worldToClipCounter = GetPoseCounter();
    m_worldToClipPose = GetKS();
    m_worldToClipStale = 0;
    return true;
}

bool CZCamera::UpdateClipToWorldMatrix(const ZViewportRect& viewport) {
    if (!IsClipToWorldStale()) return true;
    if (!UpdateInverseProjectionMatrix(viewport)) return false;
    CZMatrix4 poseMatrix;
    if (const CZFullKS* pose = GetKS()) poseMatrix = pose->GetMatrix();
    // The reverse order of the world-to-clip product: clip to view, then view to world through the
    // pose itself.
    m_clipToWorld.SetProduct(m_inverseProjection, poseMatrix);
    m_clipToWorldCounter = GetPoseCounter();
    m_clipToWorldPose = GetKS();
    m_clipToWorldStale = 0;
    return true;
}

void CZCamera::FollowViewport(const ZViewportRect& viewport) {
    // A zero height would divide by zero, so the aspect is then left as it was. Callers run this
    // before the matrix updates, so that those work with the aspect of the current viewport.
    if (viewport.height > 0)
        SetAspect(static_cast<float>(viewport.width) / static_cast<float>(viewport.height));
}

// The result of the update is dropped: when no projection can be built, the caller gets the last
// matrix. ProjectPoint reports that case as false instead. The reference is to a member that later
// updates overwrite.
const CZMatrix4& CZCamera::GetWorldToClipMatrix(const ZViewportRect& viewport) {
    FollowViewport(viewport);
    UpdateWorldToClipMatrix(viewport);
    return m_worldToClip;
}

const CZMatrix4& CZCamera::GetClipToWorldMatrix(const ZViewportRect& viewport) {
    FollowViewport(viewport);
    UpdateClipToWorldMatrix(viewport);
    return m_clipToWorld;
}

const CZMatrix4& CZCamera::GetClipToWorldMatrixOnPort(IZGraphPort& port) {
    ZViewportRect viewport;
    port.GetViewportRect(viewport);
    return GetClipToWorldMatrix(viewport);
}

// Pushes the projection matrix before changing it, so each call needs a matching
// RestoreProjection. With loadIdentity false, the camera's projection is multiplied onto what the
// port already holds. Both methods leave the port in model-view mode.
void CZCamera::ApplyProjection(IZGraphPort& port, bool loadIdentity) {
    ZViewportRect viewport;
    port.GetViewportRect(viewport);
    FollowViewport(viewport);
    port.MatrixModeProjection();
    port.PushMatrix();
    if (loadIdentity) port.LoadIdentity();
    UpdateProjectionMatrix(viewport);
    port.MultMatrix(m_projection.Data());
    port.MatrixModeModelView();
}

void CZCamera::RestoreProjection(IZGraphPort& port) {
    port.MatrixModeProjection();
    port.PopMatrix();
    port.MatrixModeModelView();
}

// Requires eye and target to differ and up not to be parallel to the line between them, or the
// cross product has no direction.
void CZCamera::LoadLookAt(IZGraphPort& port, const CZVector3& eye, const CZVector3& target,
                          const CZVector3& up) {
    // The z axis points from the target back to the eye, so the view looks along -z.
    CZVector3 z = eye - target;
    z.Normalize();
    CZVector3 y0 = up;
    y0.Normalize();
    CZVector3 x;
    x.SetCross(y0, z);
    x.Normalize();
    CZVector3 y;
    // Recomputed because up need not be perpendicular to z. z and x are perpendicular unit
    // vectors, so this one already has length 1.
    y.SetCross(z, x);
    CZMatrix4 m;
    // The axes go into the columns, which gives the inverse rotation, world to view. The remaining
    // entries keep their default values.
    m.m[0][0] = x.x, m.m[0][1] = y.x, m.m[0][2] = z.x;
    m.m[1][0] = x.y, m.m[1][1] = y.y, m.m[1][2] = z.y;
    m.m[2][0] = x.z, m.m[2][1] = y.z, m.m[2][2] = z.z;
    port.MultMatrix(m.Data());
    port.TranslateV(-eye);
}

void CZCamera::GetViewFrame(CZVector3& eye, CZVector3& xAxis, CZVector3& yAxis, CZVector3& zAxis) const {
    if (const CZFullKS* pose = GetKS()) {
        eye = pose->GetPosition();
        const CZOrientation& o = pose->GetOrientationRef();
        xAxis = o.GetXAxis();
        yAxis = o.GetYAxis();
        zAxis = o.GetZAxis();
    } else {
        // Without a pose the camera sits at the origin and looks down the negative z axis.
        eye = {0.0f, 0.0f, 0.0f};
        xAxis = {1.0f, 0.0f, 0.0f};
        yAxis = {0.0f, 1.0f, 0.0f};
        zAxis = {0.0f, 0.0f, 1.0f};
    }
}

void CZCamera::ApplyLookAtToPort(IZGraphPort& port) {
    CZVector3 eye, x, y, z, target;
    GetViewFrame(eye, x, y, z);
    GetTargetPoint(target);
    LoadLookAt(port, eye, target, y);
}

void CZCamera::GetTargetPoint(CZVector3& out) const {
    CZVector3 eye, x, y, z;
    GetViewFrame(eye, x, y, z);
    // With no pose and a target distance of 10 this is (0, 0, -10).
    out = eye - z * m_targetDistance;
}

void CZCamera::GetNearPoint(CZVector3& out) const {
    CZVector3 eye, x, y, z;
    GetViewFrame(eye, x, y, z);
    out = eye - z * m_near;
}

// ---------------------------------------------------------------------------
// Projection and picking

bool CZCamera::ProjectPoint(const CZVector3& p, const ZViewportRect& viewport, CZVector3& out) {
    out = {0.0f, 0.0f, 0.0f};
    // Turned away before FollowViewport, which would keep the aspect of an earlier viewport at
    // this height.
    if (viewport.height <= 0) return false;
    FollowViewport(viewport);
    if (!UpdateWorldToClipMatrix(viewport)) return false;
    return ZProjectPoint(p, viewport, m_worldToClip, out);
}

bool CZCamera::ProjectPointOnPort(const CZVector3& p, IZGraphPort& port, CZVector3& out) {
    ZViewportRect viewport;
    port.GetViewportRect(viewport);
    return ProjectPoint(p, viewport, out);
}

// Yields a world point on the near plane, with py counted from the top.
bool CZCamera::UnprojectPixel(float px, float py, const ZViewportRect& viewport, CZVector3& out) {
    out = {0.0f, 0.0f, 0.0f};
    if (viewport.height <= 0) return false;
    FollowViewport(viewport);
    // No clip-to-world matrix for this view: answer nothing rather than
    // un-project through a stale one.
    if (!UpdateClipToWorldMatrix(viewport)) return false;
    return ZUnprojectPixel(px, py, viewport, m_clipToWorld, out);
}

bool CZCamera::UnprojectPixelOnPort(float px, float py, IZGraphPort& port, CZVector3& out) {
    ZViewportRect viewport;
    port.GetViewportRect(viewport);
    return UnprojectPixel(px, py, viewport, out);
}

bool CZCamera::FindBoxExtremePixel(const CZBox3D& box, const CZFullKS* pose, int32_t mode,
                                   const ZViewportRect& viewport, ZPixel& out) {
    if (viewport.height < 1) return false;
    FollowViewport(viewport);
    if (!UpdateWorldToClipMatrix(viewport)) return false;
    return ZFindBoxExtremePixel(box, pose, mode, viewport, m_worldToClip, out);
}

bool CZCamera::FindBoxExtremePixelOnPort(const CZBox3D& box, const CZFullKS* pose, int32_t mode,
                                         IZGraphPort& port, ZPixel& out) {
    ZViewportRect viewport;
    port.GetViewportRect(viewport);
    return FindBoxExtremePixel(box, pose, mode, viewport, out);
}

// Finds where the line of sight through p meets the plane through q that faces the camera, which
// carries p to the depth of q. With the eye at the origin looking along -z, p = (1, 0, -1) and q =
// (0, 0, -4) give (4, 0, -4). Orthographic lines of sight all run along z.
bool CZCamera::IntersectViewRayWithFacingPlane(const CZVector3& p, const CZVector3& q, CZVector3& out) const {
    CZVector3 eye, x, y, z;
    GetViewFrame(eye, x, y, z);
    CZPlane plane;
    plane.SetFromPointNormal(q, z, true);
    const CZVector3 dir = m_orthographic ? z : p - eye;
    return plane.IntersectLine(p, dir, out);
}

// Gives x and y as fractions of the half width and half height, -1 to 1 across the window, and z
// as the signed distance along the view axis, negative in front. With no pose, near 1, view height
// 2 and aspect 1, a perspective camera maps (2, 0, -4) to (0.5, 0, -4).
void CZCamera::WorldToImagePlane(const CZVector3& p, CZVector3& out) const {
    CZVector3 eye, x, y, z, nearPoint;
    GetViewFrame(eye, x, y, z);
    GetNearPoint(nearPoint);
    CZPlane plane;
    plane.SetFromPointNormal(nearPoint, z, true);
    const CZVector3 dir = m_orthographic ? z : p - eye;
    CZVector3 hit;
    if (!plane.IntersectLine(p, dir, hit)) {
        out = {-2.0f, -2.0f, -2.0f};
        return;
    }
    const CZVector3 d = hit - nearPoint;
    const float halfWidth = m_effectiveAspect * m_viewHeight / 2.0f;
    const float halfHeight = m_viewHeight / 2.0f;
    out.x = halfWidth > 0.0f ? d.Dot(x) / halfWidth : 0.0f;
    out.y = halfHeight > 0.0f ? d.Dot(y) / halfHeight : 0.0f;
    out.z = (p - eye).Dot(z);
}

// c is the sphere's centre relative to the eye, in world directions, not a world position.
bool CZCamera::IsSphereInViewVolume(const CZVector3& c, float r) const {
    CZVector3 eye, x, y, z;
    GetViewFrame(eye, x, y, z);
    // Depth in front of the eye; the sign turns because the camera looks along -z.
    float a = -c.Dot(z);
    if (m_near > a + r) return false;
    if (m_far < a - r) return false;
    // A sphere that reaches past the near plane may have its centre behind the eye; without the
    // clamp the perspective half height would turn negative.
    a = std::max(a, 0.0f);
    const float e = m_orthographic ? m_viewHeight / 2.0f : std::tan(m_fieldOfView / 2.0f) * a;
    if (e < std::fabs(c.Dot(y)) - r) return false;
    const float g = m_orthographic ? m_viewHeight / 2.0f * m_effectiveAspect
                                   : std::tan(m_effectiveAspect * m_fieldOfView / 2.0f) * a;
    return !(g < std::fabs(c.Dot(x)) - r);
}

// Non-shapes and objects with text geometry count as visible without a test, so true means not
// ruled out.
bool CZCamera::IsObjectPotentiallyVisible(CZObject* object) const {
    if (!object) return false;
    if (!object->IsKindOf(zcid::kShape) || object->HasTextGeometry()) return true;
    const CZSphere* sphere = object->GetCachedWorldBoundingSphere();
    // A shape without a bounding sphere cannot be ruled out.
    if (!sphere) return true;
    CZVector3 eye, x, y, z;
    GetViewFrame(eye, x, y, z);
    return IsSphereInViewVolume(sphere->centre - eye, sphere->radius);
}
