/*
 * Keeps the constrained object on a straight line fixed to the reference, with m_value as the
 * offset from the rest position along the axis. UpdateOffsetFromPoses measures the offset from the
 * poses unless one was just written, and DemandedAnchorInParent turns it back into a point on the
 * line. The orientation has no freedom and follows the rest orientation. Limits are applied
 * whenever the offset or a limit is written, so unlike the pin the stored value needs no at-limit
 * flag.
 */
#include "animation/joints/SliderJointCns.h"

#include "foundation/math/Box3D.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/world/GraphPort.h"

#include <algorithm>
#include <utility>

namespace {

using namespace zslider;

// A wire box from x0 to x1 along x with a square cross-section of side s.
void ZDrawBoxAlongX(IZGraphPort& port, float x0, float x1, float s) {
    auto* port3d = dynamic_cast<IZGraphPort3D*>(&port);
    // The cube helper needs a 3D port; on any other kind the box is left out.
    if (!port3d) return;
    port.PushMatrix();
    // The move to the middle comes before the scale, so the scale does not stretch the distance.
    // From 2 to 6 the cube is centred at 4 and drawn 4 long.
    port.Translate(0.5f * (x0 + x1), 0.0f, 0.0f);
    port.Scale(x1 - x0, s, s);
    ZDrawWireCube(*port3d, 1.0f);
    port.PopMatrix();
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZSliderJointCns::OwnParamRows() {
    using S = CZSliderJointCns;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&S::GetConstrainedAnchor, &S::SetConstrainedAnchor>(kConstrainedAnchor,
                                                                         zpf::kWritableAnimatable, 1),
        ZParamAccess<&S::GetReferenceAnchor, &S::SetReferenceAnchor>(kReferenceAnchor,
                                                                     zpf::kWritableAnimatable, 1),
        ZParamAccess<&S::GetConstrainedOrientation, &S::SetConstrainedOrientation>(
            kConstrainedOrientation, zpf::kWritableAnimatable, 9),
        ZParamAccess<&S::GetReferenceOrientation, &S::SetReferenceOrientation>(kReferenceOrientation,
                                                                               zpf::kWritableAnimatable, 9),
        ZParamAccess<&CZJointCns::IsFollow, &CZJointCns::SetFollow>(kFollow, zpf::kWritableAnimatable),
        ZParamAccess<&S::GetOffset, &S::SetOffset>(kOffset, zpf::kWritableAnimatable),
        ZParamAccess<&S::HasLimits, &S::SetLimits>(kLimits, zpf::kWritableAnimatable),
        ZParamAccess<&S::GetMinimum, &S::SetMinimum>(kMinimum, zpf::kWritableAnimatable),
        ZParamAccess<&S::GetMaximum, &S::SetMaximum>(kMaximum, zpf::kWritableAnimatable),
        ZParamAccess<&S::GetRange, &S::SetRange>(kRange, zpf::kWritableAnimatable),
        ZParamAccess<&S::GetRestPosition, &S::SetRestPosition>(kRestPosition, zpf::kWritableAnimatable, 1),
        ZParamAccess<&S::GetRestOrientation, &S::SetRestOrientation>(kRestOrientation,
                                                                     zpf::kWritableAnimatable, 9),
        ZParamAccess<&S::GetAxis, &S::SetAxis>(kDirection, zpf::kWritableAnimatable),
        ZParamAccess<&S::GetAxisPreset, &S::SetAxisPreset>(kAxisPreset, zpf::kWritableAnimatable),
    };
    return kRows;
}

namespace {

// Kept by reference in the base, so it needs static lifetime. Setup writes an offset of 0 without
// clamping it, so the starting range has to contain 0.
constexpr CZRangedJointCns::ZLayout kSliderLayout = {
    .referenceIsPoseA = true,
    .valueParam = kOffset,
    .frameIds = {kConstrainedAnchor, kReferenceAnchor, kConstrainedOrientation, kReferenceOrientation,
                 kRestPosition, kRestOrientation},
    .limits = true,
    .minimum = 0.0f,
    .maximum = 5.0f,
};

}  // namespace

// The anchor and orientation of the constrained frame are the exceptions; the other parameters
// answer true.
bool CZSliderJointCns::IsParamObjectIndependent(CZParamID id) const {
    return id != kConstrainedAnchor && id != kConstrainedOrientation;
}

// ---------------------------------------------------------------------------
// Value and limits

CZSliderJointCns::CZSliderJointCns() : CZRangedJointCns(kSliderLayout) {}

void CZSliderJointCns::ClampOffset() {
    // With limits off the offset may run anywhere, and the stored range simply waits.
    if (m_limits) ZClampInPlace(m_value, m_minimum, m_maximum);
}

void CZSliderJointCns::SetOffset(float x) {
    m_value = x;
    // The clamp works at the moment of writing: with range [0, 5], writing 7 stores 5, and the 7
    // is lost even if the maximum is raised afterwards.
    ClampOffset();
    // Tells the next UpdateOffsetFromPoses to keep this offset instead of measuring over it.
    m_valueSet = true;
    MarkGizmoBoxStale();
}

void CZSliderJointCns::SetMinimum(float x) {
    // A minimum above the maximum stops at the maximum: with maximum 5, writing 7 stores 5. The
    // clamp of the offset relies on this order.
    m_minimum = x < m_maximum ? x : m_maximum;
    // The offset may now lie outside the narrowed range, so it is pulled in at once.
    ClampOffset();
    MarkGizmoBoxStale();
}

void CZSliderJointCns::SetMaximum(float x) {
    m_maximum = x > m_minimum ? x : m_minimum;
    ClampOffset();
    MarkGizmoBoxStale();
}

void CZSliderJointCns::SetLimits(bool on) {
    // ClampOffset would do nothing here, because m_limits still has its old state. Switching off
    // leaves the offset where it is.
    if (on) ZClampInPlace(m_value, m_minimum, m_maximum);
    m_limits = on;
    MarkGizmoBoxStale();
}

// ---------------------------------------------------------------------------
// Frames

CZOrientation CZSliderJointCns::DemandedFrameInParent() const {
    // The offset moves the object without turning it, so the rest orientation is the whole demand.
    CZOrientation rest;
    GetRestOrientation(rest);
    return rest;
}

CZVector3 CZSliderJointCns::DemandedAnchorInParent() const {
    CZVector3 rest;
    GetRestPosition(rest);
    // With rest position (1, 1, 0), axis (1, 0, 0) and offset 2, the anchor belongs at (3, 1, 0).
    return rest + GetAxis() * m_value;
}

void CZSliderJointCns::RefitAfterTurn() {
    // A turn can swing the axis and with it the point an offset stands for, so the anchor is
    // refitted as well as the frame.
    UpdateConstrainedFrame();
    UpdateConstrainedAnchor();
}

void CZSliderJointCns::UpdateOffsetFromPoses() {
    const CZFullKS* reference = GetReferencePose();
    const CZFullKS* constrained = GetConstrainedObject();
    // Measuring needs follow on, no freshly written offset and both poses; otherwise the stored
    // offset stands.
    if (m_follow && !m_valueSet && reference && constrained) {
        const CZVector3 d = PointToParent(constrained, m_constrainedFrame.position) -
                            PointToParent(reference, m_referenceFrame.position);
        // Both anchors are in parent space, and the projection keeps only the part along the line.
        // A distance of (3, 1, 0) on axis (1, 0, 0) gives 3; the sideways 1 is dropped, so the
        // object returns to the line.
        m_value = d.Dot(GetAxis());
        ClampOffset();
    }
    // Cleared on every path, so a written offset is protected for one update only.
    m_valueSet = false;
}

// ---------------------------------------------------------------------------
// Constraint

int32_t CZSliderJointCns::GetOrientationFreedom(CZTypedValue& value) const {
    CZOrientation rest;
    GetRestOrientation(rest);
    value.SetOri(rest);
    // The value carries the orientation the object is fixed to, not an axis.
    return kFreedomFixed;
}

int32_t CZSliderJointCns::GetPositionFreedom(CZTypedValue& value) const {
    // With follow on, the offset is taken from the object, which is therefore free along the axis.
    // With follow off, the position counts as fixed. The value holds a direction in the first case
    // and a point in the second, so a caller must look at the returned freedom first.
    if (m_follow) {
        value.SetVct3(GetConstrainedAxisInParent());
        return kFreedomPartial;
    }
    CZVector3 rest;
    GetRestPosition(rest);
    value.SetVct3(rest);
    return kFreedomFixed;
}

CZConstraint* CZSliderJointCns::CloneForObject(CZEntity* object) {
    auto* clone = NewClone<CZSliderJointCns>(object);
    if (!clone) return nullptr;
    // The state is copied before AddClone, so the clone is complete when it is handed over.
    CopyValueInto(*clone);
    return AddClone(clone);
}

void CZSliderJointCns::ClearCachedGizmo() {
    const float r = GetGizmoRadius();
    CZBox3D box;
    box.SetEmpty();
    // Matches what DrawGizmo draws. With radius 2 and range [0, 5], the box runs from -0.1 to 5.1
    // to take in the stops; with limits off and offset 1, it runs from -5 to 7. That second form
    // moves with the offset, which is why SetOffset marks the box stale.
    const float x0 = m_limits ? m_minimum - 0.05f * r : m_value - 3.0f * r;
    const float x1 = m_limits ? m_maximum + 0.05f * r : m_value + 3.0f * r;
    box.AddPoint({x0, -0.5f * r, -0.5f * r});
    box.AddPoint({x1, 0.5f * r, 0.5f * r});
    SetCachedBox(box);
}

void CZSliderJointCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    // Checked before PushRestFrame, whose matrix the last line pops.
    if (!port) return;
    const float r = GetGizmoRadius();
    const float h = 0.5f * r;
    PushRestFrame(*port);
    // The slide range.
    SetGizmoColor(*port, IsParamMarked(kDirection, 0), 0.5f, 1.0f, 1.0f);
    if (m_limits) {
        port->BeginLines();
        // The corners of the cross-section, each giving one long edge from minimum to maximum. The
        // stops drawn later close the two ends.
        for (const auto& [y, z] : {std::pair{-h, -h}, std::pair{h, -h}, std::pair{h, h}, std::pair{-h, h}}) {
            port->Vertex3f(m_minimum, y, z);
            port->Vertex3f(m_maximum, y, z);
        }
        port->End();
    } else {
        // Without limits there are no ends to show, so a stretch of three radii to each side of
        // the offset stands in for the line.
        ZDrawBoxAlongX(*port, m_value - 3.0f * r, m_value + 3.0f * r, r);
    }
    // The slider's place: a square with both diagonals across the line.
    if (IsActive()) {
        SetGizmoColor(*port, IsParamMarked(kOffset, 0), 1.0f, 0.5f, 1.0f);
        const float s = m_value;
        port->BeginLineLoop();
        port->Vertex3f(s, -h, -h);
        port->Vertex3f(s, h, -h);
        port->Vertex3f(s, h, h);
        port->Vertex3f(s, -h, h);
        port->End();
        port->BeginLines();
        port->Vertex3f(s, -h, -h);
        port->Vertex3f(s, h, h);
        port->Vertex3f(s, h, -h);
        port->Vertex3f(s, -h, h);
        port->End();
    }
    // The stops just outside each limit.
    if (m_limits) {
        // A marked range lights both stops, while a marked minimum or maximum lights only its own,
        // so the colour is set separately for each.
        const bool range = IsParamMarked(kRange, 0);
        const float e = 0.05f * r;
        SetGizmoColor(*port, range || IsParamMarked(kMinimum, 0), 1.0f, 1.0f, 0.0f);
        ZDrawBoxAlongX(*port, m_minimum - e, m_minimum, r);
        SetGizmoColor(*port, range || IsParamMarked(kMaximum, 0), 1.0f, 1.0f, 0.0f);
        ZDrawBoxAlongX(*port, m_maximum, m_maximum + e, r);
    }
    port->PopMatrix();
}
