/*
 * Converts pointer travel into camera motion measured from the state captured at the press.
 * SetCamera links the camera and its pose mixer, BeginDrag stores the starting pose and pointer
 * and arms the drag, and Evaluate does its work while the drag is armed. Evaluate recomputes the
 * full move from the stored start instead of adding to the previous tick, so repeated calls with a
 * still pointer do not pile up. Orbit and pan also freeze the view at the press and unproject
 * later pointer positions through it. Poses reach the camera through the mixer, whereas zoom
 * writes view height, target distance and far distance directly.
 */
#include "interaction/navigation/NavigationCameras.h"

#include "animation/drivers/PoseMixer.h"
#include "foundation/math/Quat.h"
#include "foundation/runtime/Result.h"
#include "scene/objects/FullKS.h"
#include "scene/services/InteractionServices.h"
#include "scene/services/ViewServices.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The orbit camera's dead zone around the press pixel.
constexpr int32_t kDeadZonePixels = 4;
// The trackball is sized by this fraction of the base distance.
constexpr float kTrackballRadiusFactor = 0.3f;
constexpr float kMinTrackballRadius = 0.0001f;
// An orthographic zoom keeps at least this view height.
constexpr float kMinZoomViewHeight = 0.5f;

}  // namespace

// ---------------------------------------------------------------------------
// Shared

void CZNavigationCamera::Reset() {
    // The mixer must be detached while its link still resolves; once m_mixer is cleared there is
    // nothing left to detach from.
    if (CZProcessor* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
    m_camera.Clear();
    m_mixer.Clear();
    m_port = nullptr;
    m_dragActive = false;
    CZMixableProcessor::Reset();
}

void CZNavigationCamera::SetDragFlags(bool dragFlag, bool lookAroundFlag, float) {
    SetLoaded();
    SetDragging(dragFlag);
    SetMixerFlag(lookAroundFlag);
}

void CZNavigationCamera::SetCamera(CZCamera* camera, CZProcessor* poseMixer, IZGraphPort* port) {
    // The old mixer is released before the link is overwritten. Passing the same mixer again skips
    // the detach, and passing null leaves the processor joined to no mixer.
    if (CZProcessor* old = m_mixer.Get(); old && old != poseMixer) DetachFromOutputEntity(old);
    m_camera.Set(camera);
    m_mixer.Set(poseMixer);
    m_port = port;
    if (poseMixer) AttachToOutputEntity(poseMixer);
}

CZPoseMixer* CZNavigationCamera::Mixer() const {
    // The link holds a plain processor, so this yields null both for an empty link and for a
    // processor of another type; the Evaluate methods check for it.
    return dynamic_cast<CZPoseMixer*>(m_mixer.Get());
}

bool CZNavigationCamera::GetPointer(int16_t& x, int16_t& y) const {
    // Zeroed first, so a caller that ignores the result still reads (0, 0) when there is no
    // framework.
    x = 0;
    y = 0;
    IZFramework* framework = GetFramework();
    return framework && framework->Interaction().GetPointerState(x, y);
}

bool CZNavigationCamera::CaptureView() {
    CZCamera* camera = m_camera.Get();
    if (!camera || !m_port) return false;
    m_port->GetViewportRect(m_viewport);
    // Taken once at the press and kept for the whole drag. Refreshing it as the camera moves would
    // shift the unprojected point under a still pointer and feed the motion back into itself.
    m_clipToWorld = camera->GetClipToWorldMatrixOnPort(*m_port);
    return true;
}

bool CZNavigationCamera::UnprojectPointer(int16_t x, int16_t y, CZVector3& out) const {
    return ZUnprojectPixel(static_cast<float>(x), static_cast<float>(y), m_viewport, m_clipToWorld, out);
}

// ---------------------------------------------------------------------------
// Orbit

void CZOrbitCamera::GetOutput(int32_t, CZEntity*& entity, CZParamID& id) const {
    entity = m_mixer.Get();
    // Must agree with Evaluate, which adds a position only when not looking around.
    id = m_lookAround ? zmixer::kOrientation : zmixer::kPosOri;
}

void CZOrbitCamera::BeginDrag() {
    CZCamera* camera = m_camera.Get();
    CZFullKS* pose = camera ? camera->GetKS() : nullptr;
    if (!pose || !CaptureView()) return;
    pose->GetOrientationRef().SyncEuler();
    m_startOrientation.Assign(pose->GetOrientationRef());
    m_startPosition = pose->GetPosition();

    float base = 0.0f;
    if (m_lookAround) {
        camera->GetNearPoint(m_pivot);
        const float height = camera->GetViewHeight();
        // Height times aspect is the view's width, so the base is the shorter side: height 2 with
        // aspect 0.5 gives 1, hence a radius of 0.3.
        base = std::min(height * camera->GetEffectiveAspect(m_port), height);
    } else {
        camera->GetTargetPoint(m_pivot);
        base = camera->GetTargetDistance();
    }
    // Begin resets kind, radius and view axis, so it has to precede the three setters. SetView
    // must also come before SetKind, because some kinds copy an axis of the view orientation. Snap
    // step 0 and divisor 1 leave the angle as measured.
    m_trackball.Begin(m_startOrientation, m_pivot, 0.0f, 1.0f);
    m_trackball.SetView(!camera->IsOrthographic(), m_startPosition, m_startOrientation);
    m_trackball.SetKind(m_kind, CZVector3{});
    // The lower bound keeps the radius above zero, since Drag divides by it.
    m_trackball.SetRadius(std::max(kTrackballRadiusFactor * base, kMinTrackballRadius));

    int16_t x = 0;
    int16_t y = 0;
    GetPointer(x, y);
    m_pressX = x;
    m_pressY = y;
    CZVector3 press;
    UnprojectPointer(x, y, press);
    m_trackball.Press(press);
    m_dragActive = true;
}

void CZOrbitCamera::EndDrag() {
    m_dragActive = false;
    m_trackball.ClearViewAxis();
}

int32_t CZOrbitCamera::Evaluate() {
    CZPoseMixer* mixer = Mixer();
    if (!m_dragActive || !mixer) return zr::kNotHandled;
    int16_t x = 0;
    int16_t y = 0;
    GetPointer(x, y);
    // Applies only until the trackball has chosen its axis; after that, coming back to the press
    // pixel is evaluated like any other position. With the press at x = 100, x = 104 is still
    // inside and x = 105 is outside.
    if (m_trackball.HasDeadZone() && std::abs(x - m_pressX) <= kDeadZonePixels &&
        std::abs(y - m_pressY) <= kDeadZonePixels)
        return zr::kNotHandled;
    CZVector3 point;
    UnprojectPointer(x, y, point);
    m_trackball.Drag(point);

    // The camera turns the opposite way by half the trackball's angle.
    CZVector3 axis;
    float angle = 0.0f;
    ZQuatToAxisAngle(m_trackball.GetDeltaRotation().GetQuat(), axis, angle);
    CZOrientation turn;
    // In the free kind, a pointer travel of one trackball radius gives an angle of pi/2, so the
    // camera turns by -pi/4.
    turn.SetQuat(ZAxisVectorAngleToQuat(axis, -angle / 2.0f));

    CZOrientation orientation;
    orientation.SetProduct(turn, m_startOrientation);
    mixer->AddOrientation(orientation, GetMixWeight());
    if (!m_lookAround) {
        CZVector3 position;
        // Moving the eye about the pivot by the same turn keeps the pivot at the same place in the
        // view.
        turn.RotateAboutPoint(m_startPosition, m_pivot, position);
        mixer->AddPosition(position, GetMixWeight());
    }
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Pan

void CZPanCamera::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_mixer.Get();
    id = zmixer::kPosition;
}

bool CZPanCamera::PanPlanePoint(int16_t x, int16_t y, CZVector3& out) const {
    const CZCamera* camera = m_camera.Get();
    CZVector3 near;
    if (!camera || !UnprojectPointer(x, y, near)) return false;
    // In perspective the sight line runs from the eye at the press through the near-plane point;
    // in an orthographic view all sight lines are parallel to the view axis.
    const CZVector3 dir = camera->IsOrthographic() ? m_viewAxis : near - m_startPosition;
    return m_plane.IntersectLine(near, dir, out);
}

void CZPanCamera::BeginDrag() {
    CZCamera* camera = m_camera.Get();
    CZFullKS* pose = camera ? camera->GetKS() : nullptr;
    if (!pose || !CaptureView()) return;
    m_startPosition = pose->GetPosition();
    m_viewAxis = pose->GetOrientationRef().GetZAxis();
    CZVector3 target;
    camera->GetTargetPoint(target);
    // With the plane at the target's depth, moving the camera back by the drag on that plane keeps
    // the pressed point under the pointer.
    m_plane.SetFromPointNormal(target, m_viewAxis, true);
    int16_t x = 0;
    int16_t y = 0;
    GetPointer(x, y);
    if (!PanPlanePoint(x, y, m_pressPoint)) m_pressPoint = target;
    m_dragActive = true;
}

int32_t CZPanCamera::Evaluate() {
    CZPoseMixer* mixer = Mixer();
    CZCamera* camera = m_camera.Get();
    CZFullKS* pose = camera ? camera->GetKS() : nullptr;
    if (!m_dragActive || !mixer || !pose) return zr::kNotHandled;
    int16_t x = 0;
    int16_t y = 0;
    GetPointer(x, y);
    CZVector3 point;
    // When the sight line misses the plane the drag counts as zero, which puts the camera back at
    // its start position.
    if (!PanPlanePoint(x, y, point)) point = m_pressPoint;
    const CZVector3 d = point - m_pressPoint;
    const CZOrientation& now = pose->GetOrientationRef();
    CZVector3 move;
    switch (m_mode) {
        case 1:
            move = d;
            break;
        case 3:
            move = now.GetXAxis() * d.Dot(now.GetXAxis());
            break;
        case 4:
            move = now.GetYAxis() * d.Dot(now.GetYAxis());
            break;
        case 5:
            // Only the drag's x and y count along the camera's own axis.
            move = now.GetZAxis() * (d.x + d.y);
            break;
        default:
            break;
    }
    mixer->AddPosition(m_startPosition - move, GetMixWeight());
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Zoom

void CZZoomCamera::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) {
        entity = m_camera.Get();
        id = zparam::kAny;
    } else if (i == 1) {
        entity = m_mixer.Get();
        id = zmixer::kPosition;
    }
}

void CZZoomCamera::Reset() {
    // Has to run before the base Reset, which clears the camera link.
    if (CZCamera* camera = m_camera.Get()) DetachFromOutputEntity(camera);
    CZNavigationCamera::Reset();
}

void CZZoomCamera::SetDragFlags(bool dragFlag, bool lookAroundFlag, float zoomSpeed) {
    CZNavigationCamera::SetDragFlags(dragFlag, lookAroundFlag, zoomSpeed);
    m_speed = zoomSpeed;
}

void CZZoomCamera::SetCamera(CZCamera* camera, CZProcessor* poseMixer, IZGraphPort*) {
    if (CZCamera* old = m_camera.Get(); old && old != camera) DetachFromOutputEntity(old);
    // The port is dropped because zoom never unprojects; it needs just the pointer's y and the
    // viewport height.
    CZNavigationCamera::SetCamera(camera, poseMixer, nullptr);
    if (camera) AttachToOutputEntity(camera);
}

void CZZoomCamera::BeginDrag() {
    CZCamera* camera = m_camera.Get();
    if (!camera) return;
    if (camera->IsOrthographic()) {
        m_startViewHeight = camera->GetViewHeight();
    } else {
        if (CZFullKS* pose = camera->GetKS()) m_startPosition = pose->GetPosition();
        m_startTargetDistance = camera->GetTargetDistance();
        m_startFar = camera->GetFar();
    }
    GetPointer(m_pressX, m_pressY);
    m_dragActive = true;
}

int32_t CZZoomCamera::Evaluate() {
    CZCamera* camera = m_camera.Get();
    IZFramework* framework = GetFramework();
    if (!m_dragActive || !camera || !framework) return zr::kNotHandled;
    int32_t width = 0;
    int32_t height = 0;
    framework->View().GetViewportSize(width, height);
    // Without a viewport height (no viewer, a minimised window) there is no
    // drag to measure: the camera keeps its view.
    if (height <= 0) return zr::kNotHandled;
    int16_t x = 0;
    int16_t y = 0;
    GetPointer(x, y);
    // Dragging up enlarges the factor and so moves away: from y = 500 to y = 300 in a viewport 800
    // high at speed 1, f = 1 + 200 / 800 = 1.25.
    const float f = 1.0f + (static_cast<float>(m_pressY - y) / static_cast<float>(height)) * m_speed;

    if (camera->IsOrthographic()) {
        camera->SetViewHeight(std::max(f * m_startViewHeight, kMinZoomViewHeight));
        return zr::kOk;
    }
    CZPoseMixer* mixer = Mixer();
    CZFullKS* pose = camera->GetKS();
    // Checked before the camera is written, so a missing mixer or pose cannot leave the distances
    // changed without the matching position.
    if (!mixer || !pose) return zr::kNotHandled;
    // A long downward drag can make f zero or negative; the near distance is the floor for the
    // target distance.
    const float t = std::max(f * m_startTargetDistance, camera->GetNear());
    // The far distance grows by the same amount as the camera backs away, so the far plane stays
    // put in the scene. With f = 1.25, distance 10 and far 100, the target distance becomes 12.5
    // and far 102.5.
    camera->SetFar(t - m_startTargetDistance + m_startFar);
    camera->SetTargetDistance(t);
    const CZVector3 position =
        m_startPosition + pose->GetOrientationRef().GetZAxis() * (t - m_startTargetDistance);
    mixer->AddPosition(position, GetMixWeight());
    return zr::kOk;
}
