/*
 * Models a hinge as a single angle about the x axis of the reference frame. UpdateAngle measures
 * that angle back from the two poses or takes a written one once, then holds it to the limits;
 * DemandedFrameInParent turns the result into the orientation the constrained frame must have. The
 * free angle functions keep three views apart: the angle within half a turn, the turn that suits
 * the limits, and the turn nearest the previous value. m_value, m_valueSet and m_atLimit carry the
 * state between evaluations, so a setter that changes the angle or a limit must also reset the
 * at-limit flag.
 */
#include "animation/joints/PinJointCns.h"

#include "foundation/math/Box3D.h"
#include "foundation/math/Quat.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/world/GraphPort.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using namespace zpin;

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

// The rotation by angle about (1, 0, 0).
CZOrientation ZPinXTurn(float angle) {
    CZOrientation o;
    o.SetQuat(ZAxisVectorAngleToQuat({1.0f, 0.0f, 0.0f}, angle));
    return o;
}

// A line from the hinge out to length l at the angle about x (y axis at 0).
void ZPinPointer(IZGraphPort3D& port, float angle, float l) {
    ZDrawLine(port, {0.0f, 0.0f, 0.0f}, {0.0f, l * std::cos(angle), l * std::sin(angle)});
}

}  // namespace

// ---------------------------------------------------------------------------
// Angle operations

float ZPinNormalizeAngle(float x) {
    // The clamp comes first so that one turn is enough to land in [-π, π]. For example 1.5π
    // becomes -0.5π, while exactly π or -π stays as it is.
    x = std::clamp(x, -kTwoPi, kTwoPi);
    if (x > kPi) return x - kTwoPi;
    if (x < -kPi) return x + kTwoPi;
    return x;
}

float ZPinMapIntoLimits(float a, float minimum, float maximum) {
    a = std::clamp(a, -kPi, kPi);
    // With limits π/2 and 3π/2, a measured -3π/4 becomes 5π/4 and so lies between them. Limits on
    // both sides of 0 match neither test and leave a alone, as does a equal to 0.
    if (minimum >= 0.0f && maximum >= 0.0f && a < 0.0f) return a + kTwoPi;
    if (minimum <= 0.0f && maximum <= 0.0f && a > 0.0f) return a - kTwoPi;
    return a;
}

float ZPinUnwrapAngle(float a, float previous) {
    a = std::clamp(a, -kPi, kPi);
    previous = std::clamp(previous, -kTwoPi, kTwoPi);
    // A non-zero angle has one other form within [-2π, 2π]. With previous 3.1 and a = -3.1, the
    // alternative is about 3.183, only 0.083 away, so it wins; a tie keeps a.
    if (a != 0.0f) {
        const float alternative = a < 0.0f ? a + kTwoPi : a - kTwoPi;
        return std::fabs(previous - alternative) >= std::fabs(previous - a) ? a : alternative;
    }
    // Zero has two other forms, 2π and -2π, so all three are compared. A previous angle of 6.0 is
    // about 0.28 from 2π and gives 2π; ties go to 0.
    const float up = std::fabs(previous - kTwoPi), down = std::fabs(previous + kTwoPi);
    const float here = std::fabs(previous);
    if (here <= up && here <= down) return 0.0f;
    return up <= down ? kTwoPi : -kTwoPi;
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZPinJointCns::OwnParamRows() {
    using P = CZPinJointCns;
    // The table must be static because the returned span only points at it.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&P::GetReferenceAnchor, &P::SetReferenceAnchor>(kReferenceAnchor,
                                                                     zpf::kWritableAnimatable, 1),
        ZParamAccess<&P::GetReferenceOrientation, &P::SetReferenceOrientation>(kReferenceOrientation,
                                                                               zpf::kWritableAnimatable, 9),
        ZParamAccess<&P::GetConstrainedAnchor, &P::SetConstrainedAnchor>(kConstrainedAnchor,
                                                                         zpf::kWritableAnimatable, 1),
        ZParamAccess<&P::GetConstrainedOrientation, &P::SetConstrainedOrientation>(
            kConstrainedOrientation, zpf::kWritableAnimatable, 9),
        ZParamAccess<&P::GetReferenceXAxis, &P::SetReferenceXAxis>(kReferenceXAxis, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetConstrainedXAxis, &P::SetConstrainedXAxis>(kConstrainedXAxis,
                                                                       zpf::kWritableAnimatable),
        ZParamAccess<&CZJointCns::IsFollow, &CZJointCns::SetFollow>(kFollow, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetAngle, &P::SetAngle>(kAngle, zpf::kWritableAnimatable),
        ZParamAccess<&P::HasLimits, &P::SetLimits>(kLimits, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetMinimum, &P::SetMinimum>(kMinimum, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetMaximum, &P::SetMaximum>(kMaximum, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetRange, &P::SetRange>(kRange, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetRestPosition, &P::SetRestPosition>(kRestPosition, zpf::kWritableAnimatable, 1),
        ZParamAccess<&P::GetRestOrientation, &P::SetRestOrientation>(kRestOrientation,
                                                                     zpf::kWritableAnimatable, 9),
        ZParamAccess<&P::GetHingeAxis, &P::SetHingeAxis>(kHingeAxis, zpf::kWritableAnimatable),
        ZParamAccess<&P::GetAxisPreset, &P::SetAxisPreset>(kAxisPreset, zpf::kWritableAnimatable),
    };
    return kRows;
}

namespace {

// The base class keeps a reference to this layout, not a copy, so it must outlive the joints; a
// constant at namespace scope does. The constrained pose is pose A here, the opposite of the
// slider.
constexpr CZRangedJointCns::ZLayout kPinLayout = {
    .referenceIsPoseA = false,
    .valueParam = kAngle,
    .frameIds = {kConstrainedAnchor, kReferenceAnchor, kConstrainedOrientation, kReferenceOrientation,
                 kRestPosition, kRestOrientation},
    .limits = false,
    .minimum = -kTwoPi,
    .maximum = kTwoPi,
};

}  // namespace

// The parameters of the constrained frame are the exceptions, including its x axis, which is only
// another way to write its orientation.
bool CZPinJointCns::IsParamObjectIndependent(CZParamID id) const {
    return id != kConstrainedAnchor && id != kConstrainedOrientation && id != kConstrainedXAxis;
}

void CZPinJointCns::SetReferenceXAxis(const CZVector3& d) {
    // A zero vector names no direction to turn towards, so the frame stays as it was.
    if (d.IsZero()) return;
    m_referenceFrame.orientation.TurnAxisTowards(0, d);
    MarkGizmoBoxStale();
}

void CZPinJointCns::SetConstrainedXAxis(const CZVector3& d) {
    if (d.IsZero()) return;
    m_constrainedFrame.orientation.TurnAxisTowards(0, d);
}

// ---------------------------------------------------------------------------
// Angle and limits

CZPinJointCns::CZPinJointCns() : CZRangedJointCns(kPinLayout) {}

void CZPinJointCns::SetAngle(float x) {
    m_value = x;
    // An angle beyond half a turn already says which turn it means and is stored untouched. With
    // limits 3 and 6, writing -1 stores about 5.28. Nothing is clamped to the range here;
    // UpdateAngle does that at the next evaluation.
    if (m_limits && x >= -kPi && x <= kPi) m_value = ZPinMapIntoLimits(x, m_minimum, m_maximum);
    m_atLimit = 0;
    m_valueSet = true;
    MarkGizmoBoxStale();
}

void CZPinJointCns::SetMinimum(float x) {
    x = std::clamp(x, -kTwoPi, kTwoPi);
    // The comparison uses the clamped value, so rewriting the same limit does not release an angle
    // that is being held.
    if (x == m_minimum) return;
    m_minimum = x;
    // UpdateAngle picks a limit only while this flag is clear. Left set, it would keep the angle
    // at the old limit after the limit has moved.
    m_atLimit = 0;
    MarkGizmoBoxStale();
}

void CZPinJointCns::SetMaximum(float x) {
    x = std::clamp(x, -kTwoPi, kTwoPi);
    if (x == m_maximum) return;
    m_maximum = x;
    m_atLimit = 0;
    MarkGizmoBoxStale();
}

// ---------------------------------------------------------------------------
// Frames

CZOrientation CZPinJointCns::DemandedFrameInParent() const {
    CZOrientation w = OriToParent(GetReferencePose(), m_referenceFrame.orientation);
    // Multiplying on the right turns about the frame's own x axis, after the reference pose and
    // frame are applied, as the target formula requires.
    w.Multiply(ZPinXTurn(m_value));
    return w;
}

CZVector3 CZPinJointCns::GetHingeAxis() const {
    // The hinge turn leaves its own axis in place, so m_value plays no part here.
    return OriToParent(GetReferencePose(), m_referenceFrame.orientation).GetXAxis();
}

// Works in two stages: find a candidate angle, then accept it or hold it at a limit. A written
// angle skips the measurement but still goes through the limits.
void CZPinJointCns::UpdateAngle() {
    const CZFullKS* reference = GetReferencePose();
    const CZFullKS* constrained = GetConstrainedObject();
    float candidate = m_value;
    if (!m_follow || m_valueSet || !reference || !constrained) {
        // The written mark is used up here, so it protects the angle for one evaluation; with
        // follow on and both poses linked, the next one measures again.
        m_valueSet = false;
    } else {
        const CZOrientation wRef = OriToParent(reference, m_referenceFrame.orientation);
        CZOrientation wCon = OriToParent(constrained, m_constrainedFrame.orientation);
        CZOrientation align;
        ZAnchorAlignRotation(m_referenceFrame.position, *reference, m_constrainedFrame.position, *constrained,
                             align);
        // The align rotation must go in before the axis is turned onto the hinge, since applying
        // it afterwards could tilt the axis off again.
        wCon.PreMultiply(align);
        const CZVector3 hinge = wRef.GetXAxis();
        // Once both frames share the hinge as x axis, their y axes are both perpendicular to it,
        // and the signed angle between them is the hinge angle alone.
        wCon.TurnAxisTowards(0, hinge);
        const float m = ZSignedAngleBetween(wRef.GetYAxis(), wCon.GetYAxis(), hinge);
        // m_value may lie a turn away from m, so it is normalized for the comparison: a stored
        // 1.5π matches a measured -0.5π and keeps its turn. The tolerance also stops small
        // measuring errors from creeping into the stored angle.
        if (!(std::fabs(m - ZPinNormalizeAngle(m_value)) < kAngleTolerance))
            candidate = m_limits ? ZPinMapIntoLimits(m, m_minimum, m_maximum) : ZPinUnwrapAngle(m, m_value);
    }
    if (!m_limits) {
        m_value = candidate;
        return;
    }
    // The range test runs on the circle, where the limits may change order: 3π/4 and 5π/4 become
    // 3π/4 and -3π/4, a range across ±π. Limits a full turn or more apart cover the whole circle
    // and need no test.
    const float n = ZPinNormalizeAngle(candidate);
    const float nMin = ZPinNormalizeAngle(m_minimum), nMax = ZPinNormalizeAngle(m_maximum);
    if (std::fabs(m_maximum - m_minimum) < kTwoPi && !ZIsAngleInRange(n, nMin, nMax)) {
        if (!m_atLimit) {
            // The nearer limit is chosen only on the first step out of the range. With limits 0°
            // and 90°, a candidate of 100° is 10° from the maximum and 100° from the minimum, so
            // it stops at 90°. If the object is then dragged round to -10°, the angle stays at 90°
            // and does not jump to 0°. The limit is stored unnormalized, which keeps its turn.
            m_value = std::fabs(ZShortestAngleDelta(n, nMin)) < std::fabs(ZShortestAngleDelta(n, nMax))
                          ? m_minimum
                          : m_maximum;
            m_atLimit = 1;
        } else {
            m_value = std::clamp(m_value, -kTwoPi, kTwoPi);
        }
        return;
    }
    m_value = candidate;
    // Landing exactly on a limit counts as held, so a later step out of the range stays at that
    // limit. An angle strictly inside clears the flag.
    m_atLimit = candidate == m_minimum || candidate == m_maximum ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Set-up and exchange

void CZPinJointCns::ExchangeFrames() {
    CZRangedJointCns::ExchangeFrames();
    // The base has negated and swapped the limits, so the next step out of the range must choose
    // its limit anew.
    m_atLimit = 0;
}

// ---------------------------------------------------------------------------
// Constraint

int32_t CZPinJointCns::GetOrientationFreedom(CZTypedValue& value) const {
    // Turned by the orientation alone, not the pose matrix: a non-uniform
    // scale would tilt the axis off the hinge the object turns about.
    value.SetVct3(GetConstrainedAxisInParent());
    return kFreedomPartial;
}

CZConstraint* CZPinJointCns::CloneForObject(CZEntity* object) {
    auto* clone = NewClone<CZPinJointCns>(object);
    if (!clone) return nullptr;
    CopyValueInto(*clone);
    // CopyValueInto knows only the base's fields. Without this line a clone of a held joint could
    // settle on the other limit.
    clone->m_atLimit = m_atLimit;
    return AddClone(clone);
}

// Builds the box rather than just dropping it, with the same l as DrawGizmo; the two must change
// together. While held, only the flat parts in the plane x = 0 are drawn, so a thin x keeps the
// box from having no depth. With radius 10 and limits on, l is 7.5 and x is 11, or 0.75 while
// held.
void CZPinJointCns::ClearCachedGizmo() {
    const float r = GetGizmoRadius();
    const float l = m_limits ? 0.75f * r : 0.5f * r;
    const float x = IsHeld() ? 0.1f * l : 1.1f * r;
    CZBox3D box;
    box.SetEmpty();
    box.AddPoint({-x, -l, -l});
    box.AddPoint({x, l, l});
    SetCachedBox(box);
}

void CZPinJointCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    auto* port3d = dynamic_cast<IZGraphPort3D*>(port);
    // The cast also gives null for a null port. Leaving before PushRestFrame keeps the matrix
    // stack balanced with the PopMatrix at the end.
    if (!port3d) return;
    const float r = GetGizmoRadius();
    const float l = m_limits ? 0.75f * r : 0.5f * r;
    PushRestFrame(*port);
    if (!IsHeld()) {
        // The hinge: a line along x with a pyramid at its end and a wire
        // cylinder around it.
        SetGizmoColor(*port, IsParamMarked(kHingeAxis, 0), 0.5f, 1.0f, 1.0f);
        ZDrawLine(*port3d, {-r, 0.0f, 0.0f}, {r, 0.0f, 0.0f});
        ZDrawPyramidAlong(*port3d, {r, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.1f * r, 0.2f * r);
        const float c = 0.2f * l, h = 0.5f * r;
        for (const float x : {-h, h}) {
            port->PushMatrix();
            port->Translate(x, 0.0f, 0.0f);
            // A quarter turn about y brings z onto x, so the circle stands across the hinge.
            port->Rotate(90.0f, 0.0f, 1.0f, 0.0f);
            ZDrawCircle(*port3d, c, 48);
            port->PopMatrix();
        }
        port->BeginLines();
        for (int32_t i = 0; i < 10; ++i) {
            const float a = kTwoPi * static_cast<float>(i) / 10.0f;
            port->Vertex3f(-h, c * std::cos(a), c * std::sin(a));
            port->Vertex3f(h, c * std::cos(a), c * std::sin(a));
        }
        port->End();
    }
    // Where each frame's y axis points: the reference's at 0, the
    // constrained's at the angle.
    SetGizmoColor(*port, IsParamMarked(kAngle, 0), 1.0f, 0.5f, 1.0f);
    ZPinPointer(*port3d, 0.0f, l);
    ZPinPointer(*port3d, m_value, l);
    if (m_limits) {
        const bool range = IsParamMarked(kRange, 0);
        SetGizmoColor(*port, range || IsParamMarked(kMinimum, 0) || IsParamMarked(kMaximum, 0), 1.0f, 1.0f,
                      0.0f);
        // The limits are drawn as stored, since a whole turn does not change where a pointer
        // points; the arc below needs the full values to sweep the right way round.
        ZPinPointer(*port3d, m_minimum, l);
        ZPinPointer(*port3d, m_maximum, l);
        // The arc runs about x in the y-z plane: the arc helper draws about
        // z from the x axis, so turn z onto x and x onto y.
        port->PushMatrix();
        port->Rotate(120.0f, 1.0f, 1.0f, 1.0f);
        ZDrawArc(*port3d, l, m_minimum, m_maximum, 0);
        port->PopMatrix();
    }
    port->PopMatrix();
}

// ---------------------------------------------------------------------------
// Record

int32_t CZPinJointCns::ReadData(CZIStream& stream) {
    const int32_t r = CZRangedJointCns::ReadData(stream);
    if (r < 0) return r;
    // Reached only when the base has read everything. Clearing the written mark as well lets a
    // loaded joint with follow on measure its angle instead of treating the stored one as newly
    // written.
    m_atLimit = 0;
    m_valueSet = false;
    return r;
}
