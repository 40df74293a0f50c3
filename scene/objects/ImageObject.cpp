/*
 * Places a picture so that it faces a camera, measures its rectangle and draws its pixels.
 * DrawForCamera must run for a camera before Draw, because it turns the pose to that camera and,
 * for an anchored picture, stores the depth that GetScreenExtent and Draw read. GetScreenExtent
 * turns pixel sizes into a rectangle in pose space, from which UpdateBounds makes the box and
 * sphere and Draw finds the corner for the pixels. Setters that alter the rectangle mark the
 * bounds stale, and the bounds getters rebuild them on demand.
 */
#include "scene/objects/ImageObject.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kLastWorldIndex = 4092;

// The camera's pose, or null for a camera that has none or stands at the
// universe level (world index above the last world).
const CZFullKS* WorldCameraPose(IZPictureCamera* camera) {
    CZObject* object = camera ? camera->GetCameraObject() : nullptr;
    if (!object || object->GetWorldIndex() > kLastWorldIndex) return nullptr;
    return object->GetKS();
}

// Not the plain opposite of WorldCameraPose: a null camera, or one without an object, gives false
// here and null there.
bool IsUniverseCamera(IZPictureCamera* camera) {
    CZObject* object = camera ? camera->GetCameraObject() : nullptr;
    return object && object->GetWorldIndex() > kLastWorldIndex;
}

struct CameraAxes {
    CZVector3 eye, x, y, z;
};

// The matrix columns are the camera's axes in world space, so a dot product with one of them
// measures an offset along that axis.
CameraAxes AxesOf(const CZFullKS& pose) {
    const CZMatrix3& m = pose.GetOrientationRef().GetMatrix();
    return {pose.GetPosition(), m.GetColumn(0), m.GetColumn(1), m.GetColumn(2)};
}

}  // namespace

CZImageObject::CZImageObject() {
    m_localBox.SetEmpty();
}

// Objects leave shared lists in Reset; the destructor touches no other entity.
CZImageObject::~CZImageObject() = default;

// ---------------------------------------------------------------------------
// Image

void CZImageObject::SetImage(CZEntity* image) {
    if (!image) return;
    // The owner link is touched only when the image changes; setting the same image again just
    // marks the bounds stale.
    if (image != m_image) {
        // The previous image loses this owner, so that it keeps no entry
        // pointing at an object that no longer shows it.
        if (m_image) ZDetachOwner(this, m_image);
        m_image = image;
        AttachAsOwner(this, image);
    }
    m_boundsStale = 1;
}

void CZImageObject::ReleaseSharedEntity(CZEntity* shared) {
    if (shared && shared == m_image) DetachImage();
    CZUnitObject::ReleaseSharedEntity(shared);
}

void CZImageObject::DetachImage() {
    if (m_image) ZDetachOwner(this, m_image);
    m_image = nullptr;
    m_boundsStale = 1;
}

// A cross-cast to the drawing interface: an entity that does not implement it gives null, so an
// image can be held while nothing is measured or drawn.
IZPictureImage* CZImageObject::GetPicture() const {
    return m_image ? dynamic_cast<IZPictureImage*>(m_image) : nullptr;
}

// 0 puts the left edge of the picture at the pose position, 1 its centre, 2 its right edge. The
// clamp matters because GetScreenExtent uses the value as an array index.
void CZImageObject::SetHorizontalAlignment(int32_t a) {
    m_horizontalAlignment = ZClamped(a, 0, 2);
    m_boundsStale = 1;
}

// 0 hangs the picture below the pose position, 1 centres it, 2 stands it on top.
void CZImageObject::SetVerticalAlignment(int32_t a) {
    m_verticalAlignment = ZClamped(a, 0, 2);
    m_boundsStale = 1;
}

// ---------------------------------------------------------------------------
// Placement

void CZImageObject::DrawForCamera(IZPictureCamera* camera, IZGraphPort* port) {
    const CZFullKS* cameraPose = WorldCameraPose(camera);
    CZFullKS* pose = GetKS();
    if (!cameraPose || !pose) return;
    const CameraAxes axes = AxesOf(*cameraPose);
    const float n = camera->GetNearDistance();
    const float h = camera->GetViewHeight();
    const float a = camera->GetEffectiveAspect(port);
    const bool ortho = camera->IsOrthographic();
    // Anchored: the world position is given and the screen position is derived. The offset from
    // the eye is resolved along the camera axes, scaled back to the near plane in perspective and
    // divided by the view size there. With near 1, height 2, aspect 1.5 and an anchor 1.5 right
    // and 2 ahead, t is 1, x becomes -0.75 and the screen x is 0.5 + 0.75 / 3 = 0.75.
    if (m_anchored) {
        const CZVector3 v = pose->GetPosition() - axes.eye;
        const float ahead = -v.Dot(axes.z);
        float t = ahead - n;
        // An anchor within 0.01 of the near plane counts as just beyond it, which keeps the stored
        // depth away from zero.
        if (std::fabs(t) < 0.01f) t = 0.0001f;
        m_anchoredDepth = t;
        float x = -v.Dot(axes.x);
        float y = -v.Dot(axes.y);
        // An anchor at or behind the eye has no place on the screen; the
        // previous screen position stays.
        const bool placeable = a * h != 0.0f && h != 0.0f && (ortho || (ahead > 0.0f && n + t != 0.0f));
        if (placeable) {
            if (!ortho) {
                x *= n / (n + t);
                y *= n / (n + t);
            }
            m_screenPosition = CZVector2{0.5f - x / (a * h), 0.5f - y / h};
        }
    } else if (ortho || n > 0.0f) {
        // Pinned: the reverse of the anchored case. The offset lies on the near plane, and in
        // perspective the whole vector is stretched by (depth + near) / near, so the screen place
        // is the same at each depth. With near 1, height 2, aspect 1.5, depth 1 and screen
        // position (0.75, 0.5), the offset is 0.75 and the picture lands 1.5 right and 2 ahead of
        // the eye.
        const CZVector3 offset =
            axes.x * ((m_screenPosition.x - 0.5f) * a * h) + axes.y * ((m_screenPosition.y - 0.5f) * h);
        const CZVector3 place =
            ortho ? offset - axes.z * (n + m_depth) : (offset - axes.z * n) * ((m_depth + n) / n);
        pose->SetPosition(axes.eye + place);
    }
    // With the camera's orientation, the local x and y run along the screen, which the corners
    // from GetScreenExtent rely on. The pose is written only when it differs.
    if (!(pose->GetOrientationRef().GetMatrix() == cameraPose->GetOrientationRef().GetMatrix()))
        pose->SetOrientation(cameraPose->GetOrientation());
    const CZVector3 unit{1.0f, 1.0f, 1.0f};
    if (!(pose->GetScale() == unit)) pose->SetScale(unit);
    // Comes last, since the bounds depend on the pose and the anchored depth set above.
    UpdateBounds(camera, port);
}

bool CZImageObject::GetScreenExtent(IZPictureCamera* camera, IZGraphPort* port, CZVector3& first,
                                    CZVector3& second) {
    first = second = CZVector3{0.0f, 0.0f, 0.0f};
    IZPictureImage* picture = GetPicture();
    if (!camera || !port || !picture) return false;
    const float portW = static_cast<float>(port->GetWidth());
    const float portH = static_cast<float>(port->GetHeight());
    const float n = camera->GetNearDistance();
    if (portW <= 0.0f || portH <= 0.0f) return false;
    const float w = static_cast<float>(picture->GetPixelWidth());
    const float hp = static_cast<float>(picture->GetPixelHeight());
    const float h = camera->GetViewHeight();
    const float a = camera->GetEffectiveAspect(port);
    // Corner offsets in pixels from the pose position, indexed by alignment: a width of 200 runs
    // from 0 to 200, -100 to 100 or -200 to 0.
    const float x0[3] = {0.0f, -w / 2.0f, -w};
    const float x1[3] = {w, w / 2.0f, 0.0f};
    const float y0[3] = {-hp, -hp / 2.0f, 0.0f};
    const float y1[3] = {0.0f, hp / 2.0f, hp};
    // The size of one port pixel on the near plane. With view height 2 on a port 600 high, sy is
    // 1/300, so a picture 300 pixels high is 1 unit high.
    const float sx = a * h / portW, sy = h / portH;
    first = CZVector3{x0[m_horizontalAlignment] * sx, y0[m_verticalAlignment] * sy, 0.0f};
    second = CZVector3{x1[m_horizontalAlignment] * sx, y1[m_verticalAlignment] * sy, 0.0f};
    if (!camera->IsOrthographic()) {
        const float d = m_anchored ? m_anchoredDepth : m_depth;
        // A picture at or behind the eye has no rectangle on the screen.
        if (n <= 0.0f || d + n <= 0.0f) {
            first = second = CZVector3{0.0f, 0.0f, 0.0f};
            return false;
        }
        // Growing with the distance from the eye keeps the pixel size constant: with near 1 and
        // depth 1 the rectangle doubles.
        const float k = (d + n) / n;
        first = first * k;
        second = second * k;
    }
    return true;
}

void CZImageObject::UpdateBounds(IZPictureCamera* camera, IZGraphPort* port) {
    const CZFullKS* pose = GetKS();
    // Cleared before the rectangle is tried, so a failed attempt also counts as up to date.
    m_boundsStale = 0;
    CZVector3 first, second;
    // Without a camera, port or image, or with the picture at or behind the
    // eye, the object is a point at its pose.
    if (!WorldCameraPose(camera) || !port || !GetScreenExtent(camera, port, first, second)) {
        m_localBox.SetEmpty();
        m_worldSphere.SetZero();
        if (pose) m_worldSphere.centre = pose->GetPosition();
        return;
    }
    // The box takes the corners before they are moved to world space in place below.
    m_localBox.SetEmpty();
    m_localBox.AddPoint(first);
    m_localBox.AddPoint(second);
    if (pose) {
        pose->TransformPointInPlace(first);
        pose->TransformPointInPlace(second);
    }
    m_worldSphere.centre = (first + second) * 0.5f;
    m_worldSphere.radius = ZDistance(first, second) / 2.0f;
    m_worldSphere.radiusSquared = m_worldSphere.radius * m_worldSphere.radius;
}

void CZImageObject::EnsureBounds() {
    if (!m_boundsStale) return;
    // Without a framework the null camera reduces the bounds to a point. Bounds made by
    // DrawForCamera for its own camera stay until something marks them stale.
    IZFramework* framework = GetFramework();
    UpdateBounds(framework ? framework->View().GetViewCamera() : nullptr,
                 framework ? framework->View().GetViewGraphPort() : nullptr);
}

const CZBox3D* CZImageObject::GetLocalBBox() {
    EnsureBounds();
    return &m_localBox;
}

const CZSphere* CZImageObject::GetWorldBoundingSphere() {
    EnsureBounds();
    return &m_worldSphere;
}

// ---------------------------------------------------------------------------
// Drawing

void CZImageObject::Draw(CZDrawContext* drawContext, IZGraphPort* port) {
    IZFramework* framework = GetFramework();
    IZPictureCamera* camera = framework ? framework->View().GetSecondaryViewCamera() : nullptr;
    IZPictureImage* picture = GetPicture();
    if (!camera || !picture || !port || (drawContext && drawContext->skip)) return;
    if (IsUniverseCamera(camera)) {
        port->DrawAxisCross();
        return;
    }
    const CZFullKS* cameraPose = WorldCameraPose(camera);
    const CZFullKS* pose = GetKS();
    if (!cameraPose || !pose) return;
    // An anchor at or behind the eye is out of view.
    const float ahead = -(pose->GetPosition() - cameraPose->GetPosition()).Dot(AxesOf(*cameraPose).z);
    if (m_anchored && !(ahead > 0.0f)) return;
    picture->PreparePicture();
    CZVector3 first, second;
    if (!GetScreenExtent(camera, port, first, second)) return;
    pose->TransformPointInPlace(first);
    pose->TransformPointInPlace(second);
    const float n = camera->GetNearDistance();
    const bool ortho = camera->IsOrthographic();
    if (m_anchored && !m_keepDepth) {
        // The picture is shown at the depth parameter, not at its anchor.
        if (ortho) {
            // Only the camera-space z changes, which without perspective leaves the place on the
            // screen alone.
            for (CZVector3* corner : {&first, &second}) {
                cameraPose->InverseTransformPointInPlace(*corner);
                corner->z = -(n + m_depth);
                cameraPose->TransformPointInPlace(*corner);
            }
        } else {
            // Both corners slide along their lines of sight, so place and size on the screen stay
            // the same while the depth changes. With near 1, depth 1 and anchored depth 4, k is 2
            // / 5 = 0.4.
            const float k = n + m_anchoredDepth > 0.0f ? (n + m_depth) / (n + m_anchoredDepth) : 0.0f;
            const CZVector3 eye = cameraPose->GetPosition();
            first = eye + (first - eye) * k;
            second = eye + (second - eye) * k;
        }
    }
    // In these modes a quad is drawn instead of pixels. Going back to pose space keeps the depth
    // shift made above, and the quad is set 0.0001 farther from the eye.
    if (drawContext && drawContext->renderMode != 0) {
        pose->InverseTransformPointInPlace(first);
        pose->InverseTransformPointInPlace(second);
        const float z = std::max(first.z, second.z) - 0.0001f;
        port->DrawQuad(CZVector3{first.x, first.y, z}, CZVector3{second.x, first.y, z},
                       CZVector3{second.x, second.y, z}, CZVector3{first.x, second.y, z});
        return;
    }
    CZVector3 onPort;
    if (!camera->ProjectPointOnPort(first, port, onPort)) return;
    const float portW = static_cast<float>(port->GetWidth());
    const float portH = static_cast<float>(port->GetHeight());
    if (portW <= 0.0f || portH <= 0.0f) return;
    // From port pixels to normalised device coordinates: x = 400 on a port 800 wide becomes 0.
    picture->DrawPixels(*port, 2.0f * onPort.x / portW - 1.0f, 2.0f * onPort.y / portH - 1.0f,
                        2.0f * onPort.z - 1.0f);
}

// ---------------------------------------------------------------------------
// Lifecycle

void CZImageObject::Reset() {
    DetachImage();
    CZUnitObject::Reset();
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZImageObject::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritableAnimatable, zpf::kConditional;
    using I = CZImageObject;
    constexpr uint8_t kWhileAllowed = kWritableAnimatable | kConditional;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&I::IsAnchored, &I::SetAnchored>(kAnchored, kWritableAnimatable),
        ZParamAccess<&I::GetDepth, &I::SetDepth>(kDepth, kWhileAllowed),
        ZParamMember<&I::m_screenPosition>(kScreenPosition, kWhileAllowed, 1),
        ZParamAccess<&I::GetHorizontalAlignment, &I::SetHorizontalAlignment>(kHorizontalAlignment,
                                                                             kWritableAnimatable),
        ZParamAccess<&I::GetVerticalAlignment, &I::SetVerticalAlignment>(kVerticalAlignment,
                                                                         kWritableAnimatable),
        ZParamAccess<&I::GetAnchoredDepth>(kAnchoredDepth, kReadOnly),
        ZParamAccess<&I::KeepsDepth, &I::SetKeepDepth>(kKeepDepth, kWhileAllowed),
    };
    return kRows;
}

bool CZImageObject::IsParamWritable(CZParamID id) const {
    const CZParamRow* row = FindParamRow(id);
    if (!row || !(row->flags & zpf::kConditional)) return CZUnitObject::IsParamWritable(id);
    // The rules of the rows marked conditional.
    if (id == kDepth) return !(m_anchored && m_keepDepth);
    if (id == kScreenPosition) return !m_anchored;
    // A further conditional row would need its own test above, or it would follow this rule.
    return m_anchored != 0;  // keep-depth
}

bool CZImageObject::IsParamAnimatable(CZParamID id) const {
    const CZParamRow* row = FindParamRow(id);
    if (row && (row->flags & zpf::kConditional)) return IsParamWritable(id);
    return CZUnitObject::IsParamAnimatable(id);
}

void CZImageObject::SetAnchored(bool on) {
    m_anchored = on ? 1 : 0;
    if (!on) m_keepDepth = 0;
    m_boundsStale = 1;
}

void CZImageObject::SetKeepDepth(bool on) {
    // The bounds are not marked stale, because the rectangle does not depend on this flag.
    if (m_anchored) m_keepDepth = on ? 1 : 0;
}

void CZImageObject::SetDepth(float depth) {
    m_depth = depth;
    m_boundsStale = 1;
}

// ---------------------------------------------------------------------------
// Records

int32_t CZImageObject::WriteData(CZOStream& stream) {
    // The order must match the newest branch of ReadData. The anchored depth is not stored, as
    // DrawForCamera derives it.
    int32_t r = CZUnitObject::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteBools2(m_anchored != 0, m_keepDepth != 0);
    if (r < 0) return r;
    r = stream.WriteFloat(m_depth);
    if (r < 0) return r;
    r = stream.WriteFloat(m_screenPosition.x);
    if (r < 0) return r;
    r = stream.WriteFloat(m_screenPosition.y);
    if (r < 0) return r;
    r = stream.WriteCompactLong(3, m_horizontalAlignment);
    if (r < 0) return r;
    r = stream.WriteCompactLong(3, m_verticalAlignment);
    if (r < 0) return r;
    return zr::kOk;
}

int32_t CZImageObject::ReadData(CZIStream& stream) {
    int32_t r = CZUnitObject::ReadData(stream);
    if (r < 0) return r;
    bool anchored = false, keepDepth = false;
    if (stream.IsVersionBelow(3, 0, 30)) {
        // Older streams carry the anchored flag alone; keep depth follows it.
        r = stream.ReadBool(anchored);
        keepDepth = anchored;
    } else {
        r = stream.ReadBools2(anchored, keepDepth);
    }
    if (r < 0) return r;
    // Set without the setters; the alignment setters at the end mark the bounds stale for all
    // these fields and clamp the values read.
    m_anchored = anchored ? 1 : 0;
    m_keepDepth = keepDepth ? 1 : 0;
    float x = 0.0f, y = 0.0f;
    r = stream.ReadFloat(m_depth);
    if (r < 0) return r;
    r = stream.ReadFloat(x);
    if (r < 0) return r;
    r = stream.ReadFloat(y);
    if (r < 0) return r;
    m_screenPosition = CZVector2{x, y};
    int32_t horizontal = 0, vertical = 0;
    r = stream.ReadCompactLong(3, horizontal);
    if (r < 0) return r;
    r = stream.ReadCompactLong(3, vertical);
    if (r < 0) return r;
    SetHorizontalAlignment(horizontal);
    SetVerticalAlignment(vertical);
    return zr::kOk;
}

int32_t CZImageObject::WriteRefs(CZOStream& stream) {
    IZFramework* framework = GetFramework();
    // Checked before the base class writes, so without a framework nothing reaches the stream.
    if (!framework) return zr::kFail;
    int32_t r = CZUnitObject::WriteRefs(stream);
    if (r < 0) return r;
    r = framework->Entities().WriteReference(stream, m_image);
    if (r < 0) return r;
    return zr::kOk;
}

int32_t CZImageObject::ReadRefs(CZIStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    int32_t r = CZUnitObject::ReadRefs(stream);
    if (r < 0) return r;
    CZEntity* image = nullptr;
    r = framework->Entities().ReadReference(stream, kImageMapClassID, image);
    if (r < 0) return r;
    // A null reference changes nothing here, so an image already held stays.
    SetImage(image);
    return zr::kOk;
}
