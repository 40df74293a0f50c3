/*
 * Turns the pointer's position into values written to one element of a target entity's parameter.
 * SetTarget stores the target and joins its output list; the press is then recorded through
 * SetPressState or StartTrackball, and Evaluate reads the pointer again each time. The position
 * variant computes each value from the start and press data rather than from its own last result,
 * so snapping errors do not build up during a drag.
 */
#include "interaction/manipulators/ParamManipulators.h"

#include "foundation/math/Vector2.h"
#include "foundation/runtime/Result.h"
#include "interaction/manipulators/PointerView.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/services/InteractionServices.h"
#include "scene/services/ViewServices.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

// ---------------------------------------------------------------------------
// Shared

void CZParamManipulator::SetTarget(CZIOEntity* target, CZParamID id, int32_t element) {
    SetLoaded();
    // The old target must be left before m_target is overwritten, because that link is the only
    // record of which entity to detach from.
    if (CZIOEntity* old = m_target.Get(); old && old != target) DetachFromOutputEntity(old);
    m_target.Set(target);
    m_param = id;
    m_element = element;
    if (target) AttachToOutputEntity(target);
}

void CZParamManipulator::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // For an index other than 0 both out parameters stay as the caller set them.
    if (i != 0) return;
    entity = m_target.Get();
    id = m_param;
}

void CZParamManipulator::Reset() {
    // Detaching needs the link, so it comes before Clear. Only the shared target state is reset:
    // start value, press state, grid step and drag flag keep their values.
    if (CZIOEntity* target = m_target.Get()) DetachFromOutputEntity(target);
    m_target.Clear();
    m_param = zparam::kNone;
    m_element = -1;
    CZProcessor::Reset();
}

// ---------------------------------------------------------------------------
// Position

void CZPosParamManipulator::SetPressState(int32_t x, int32_t y, const CZVector3& point) {
    m_pressX = x;
    m_pressY = y;
    m_pressPoint = point;
}

void CZPosParamManipulator::SetPointTransform(float scale, const CZVector3& offset) {
    m_scale = scale;
    m_offset = offset;
}

int32_t CZPosParamManipulator::Evaluate() {
    CZIOEntity* target = m_target.Get();
    IZFramework* fw = GetFramework();
    if (!target || !fw) return zr::kNotHandled;
    const CZValueKind kind = target->GetParamType(m_param);
    if (kind == CZValueKind::Vct3) {
        ZPointerView view;
        CZVector3 near;
        if (!view.Capture(fw) || !view.NearPoint(near)) return zr::kNotHandled;
        // The press point must have gone through the same scale and offset, or the difference
        // below jumps. With scale 2, offset 1, near 3, press point 5 and start 10 on one axis, p
        // is 7 and the value 12.
        const CZVector3 p = near * m_scale + m_offset;
        CZVector3 value = m_start + (p - m_pressPoint);
        // Snapping follows the addition of the start value, so the result itself lands on the
        // grid, not just the move.
        if (m_gridStep > 0.0f) value.SnapToGrid(m_gridStep);
        target->SetVct3At(m_param, m_element, 3, value);
        return zr::kOk;
    }
    // Any other parameter is driven as a two-float vector across the port.
    IZGraphPort* port = fw->View().GetViewGraphPort();
    if (!port) return zr::kNotHandled;
    ZViewportRect rect;
    port->GetViewportRect(rect);
    int16_t x = 0;
    int16_t y = 0;
    // A zero width or height is refused here because both are divisors below.
    if (rect.width == 0 || rect.height == 0 || !fw->Interaction().GetPointerState(x, y))
        return zr::kNotHandled;
    // Rows count from the top, so y is subtracted the other way round: press row 300, pointer row
    // 200 and height 400 add 0.25.
    CZVector2 value{m_start.x + static_cast<float>(x - m_pressX) / static_cast<float>(rect.width),
                    m_start.y + static_cast<float>(m_pressY - y) / static_cast<float>(rect.height)};
    // A grid step of 2 becomes 0.1 here, so 0.27 is stored as 0.3.
    if (m_gridStep > 0.0f) value.SnapToGrid(m_gridStep * kTwoFloatGridFactor);
    target->SetVct2At(m_param, m_element, 0, value);
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// Orientation

bool CZOriParamManipulator::StartTrackball(const CZOrientation& reference, const CZVector3& centre,
                                           float radius) {
    ZPointerView view;
    CZVector3 press;
    // The press is taken on the plane through the centre that faces the camera, as Evaluate does
    // for each drag point. Every check that can fail precedes Begin, so a refusal leaves the
    // trackball as it was.
    if (!view.Capture(GetFramework()) || !view.PointOnFacingPlane(centre, press)) return false;
    const CZFullKS* cameraPose = view.camera->GetKS();
    if (!cameraPose) return false;
    m_trackball.Begin(reference, centre, 0.0f, 0.0f);
    m_trackball.SetView(!view.camera->IsOrthographic(), cameraPose->GetPosition(),
                        cameraPose->GetOrientationRef());
    m_trackball.SetKind(m_kind, CZVector3{});
    m_trackball.SetRadius(radius);
    m_trackball.Press(press);
    return true;
}

int32_t CZOriParamManipulator::Evaluate() {
    CZIOEntity* target = m_target.Get();
    // StartTrackball does not set the drag flag; until SetDragActive(true) nothing is written.
    if (!m_dragActive || !target) return zr::kNotHandled;
    ZPointerView view;
    CZVector3 s;
    if (!view.Capture(GetFramework()) || !view.PointOnFacingPlane(m_trackball.GetCentre(), s))
        return zr::kNotHandled;
    m_trackball.Drag(s);
    target->SetOriAt(m_param, m_element, 3, m_trackball.GetResultOrientation());
    return zr::kOk;
}
