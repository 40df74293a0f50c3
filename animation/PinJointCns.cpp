/*
 * Holds a constrained object on a hinge carried by a reference object, leaving it free to turn
 * about the x axis of the reference frame. A local frame is kept on either object, and m_angle is
 * the turn between their y axes. Evaluate has UpdateAngle settle that angle, from the poses or
 * from a value just written, then gives the mixer the pose that makes the frames meet. Rest and
 * hinge axis setters also refit the constrained frame to the current poses; anchor and orientation
 * setters change one frame alone. m_angleSet and m_atLimit carry decisions between updates.
 */
#include "animation/PinJointCns.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/math/Box3D.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Quat.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "render/GizmoShapes.h"
#include "render/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/Object.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

namespace {

using namespace zpin;

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

// The position in this table is the preset number that GetAxisPreset returns and SetAxisPreset
// takes, so 4 means -y. Reordering the rows changes what existing numbers mean.
constexpr std::array<CZVector3, 6> kPinPresets = {{{1.0f, 0.0f, 0.0f},
                                                   {0.0f, 1.0f, 0.0f},
                                                   {0.0f, 0.0f, 1.0f},
                                                   {-1.0f, 0.0f, 0.0f},
                                                   {0.0f, -1.0f, 0.0f},
                                                   {0.0f, 0.0f, -1.0f}}};
constexpr float kPinPresetTolerance = 0.001f;

// Componentwise product, used by Evaluate to apply the object's scale to its local anchor before
// rotating it.
CZVector3 ZPinTimes(const CZVector3& a, const CZVector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// The rotation by angle about (1, 0, 0).
CZOrientation ZPinXTurn(float angle) {
    CZOrientation o;
    o.SetQuat(ZAxisVectorAngleToQuat({1.0f, 0.0f, 0.0f}, angle));
    return o;
}

// A marked parameter gets the fixed orange whatever colour the caller passes; r, g and b count for
// unmarked ones.
void ZPinGizmoColor(IZGraphPort& port, bool marked, float r, float g, float b) {
    if (marked)
        port.SetColor(1.0f, 0.5f, 0.0f, 1.0f);
    else
        port.SetColor(r, g, b, 1.0f);
}

// A line from the hinge out to length l at the angle about x (y axis at 0).
void ZPinPointer(IZGraphPort3D& port, float angle, float l) {
    ZDrawLine(port, {0.0f, 0.0f, 0.0f}, {0.0f, l * std::cos(angle), l * std::sin(angle)});
}

}  // namespace

// ---------------------------------------------------------------------------
// Angle operations

float ZPinNormalizeAngle(float x) {
    // The clamp to one turn either way is what lets a single shift bring the result into -pi to
    // pi: 4.0 becomes about -2.283. Exactly pi and -pi stay as they are, and an input beyond a
    // full turn counts as a full turn, which gives 0.
    x = std::clamp(x, -kTwoPi, kTwoPi);
    if (x > kPi) return x - kTwoPi;
    if (x < -kPi) return x + kTwoPi;
    return x;
}

// Picks between a and its equal one turn away, so that it takes the sign of limits lying wholly on
// one side of zero. With limits 3.0 to 5.0, a measured -2.0 comes back as about 4.283, which lies
// between them. Limits on both sides of zero leave a unchanged. The result is not clamped to the
// limits.
float ZPinMapIntoLimits(float a, float minimum, float maximum) {
    a = std::clamp(a, -kPi, kPi);
    if (minimum >= 0.0f && maximum >= 0.0f && a < 0.0f) return a + kTwoPi;
    if (minimum <= 0.0f && maximum <= 0.0f && a > 0.0f) return a - kTwoPi;
    return a;
}

// Chooses, among the equal angles within a turn of zero, the one nearest the previous value, so a
// hinge turning past pi goes on counting instead of jumping to -pi. With previous 3.1 and a
// measured -3.0, the alternative 3.283 is 0.183 away against 6.1, and wins. A tie keeps a.
float ZPinUnwrapAngle(float a, float previous) {
    a = std::clamp(a, -kPi, kPi);
    previous = std::clamp(previous, -kTwoPi, kTwoPi);
    if (a != 0.0f) {
        const float alternative = a < 0.0f ? a + kTwoPi : a - kTwoPi;
        return std::fabs(previous - alternative) >= std::fabs(previous - a) ? a : alternative;
    }
    // Zero has equals at both 2 pi and -2 pi, so three candidates are compared. A previous 6.0
    // gives 2 pi; a tie with zero gives zero.
    const float up = std::fabs(previous - kTwoPi), down = std::fabs(previous + kTwoPi);
    const float here = std::fabs(previous);
    if (here <= up && here <= down) return 0.0f;
    return up <= down ? kTwoPi : -kTwoPi;
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZPinJointCns::OwnParamRows() {
    using P = CZPinJointCns;
    // Each row ties a parameter id to its getter and setter. The trailing 1 or 9 repeats what
    // GetParamUnit returns for that id, so a new position or orientation row needs a matching case
    // there.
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
    // The table is static, so the returned span stays valid after the call.
    return kRows;
}

// Ids without a case report 0, as the angle, the limits and the axis vectors do.
int32_t CZPinJointCns::GetParamUnit(CZParamID id) const {
    switch (id) {
        case kReferenceAnchor:
        case kConstrainedAnchor:
        case kRestPosition:
            return 1;
        case kReferenceOrientation:
        case kConstrainedOrientation:
        case kRestOrientation:
            return 9;
        default:
            return 0;
    }
}

// Gives an orientation parameter the point that belongs to it: the anchor of the same frame, or
// the rest position for the rest orientation, in the space asked for. For other ids out keeps what
// the caller put there.
void CZPinJointCns::GetParamAux(CZParamID id, int32_t space, CZVector3& out) {
    switch (id) {
        case kReferenceOrientation:
            GetVct3(kReferenceAnchor, space, out);
            break;
        case kConstrainedOrientation:
            GetVct3(kConstrainedAnchor, space, out);
            break;
        case kRestOrientation:
            GetVct3(kRestPosition, space, out);
            break;
        default:
            break;
    }
}

// The write side of GetParamAux. The pairing of ids has to stay the same in both switches; ids
// without a partner are ignored.
void CZPinJointCns::SetParamAux(CZParamID id, int32_t space, const CZVector3& v) {
    switch (id) {
        case kReferenceOrientation:
            SetVct3(kReferenceAnchor, space, v);
            break;
        case kConstrainedOrientation:
            SetVct3(kConstrainedAnchor, space, v);
            break;
        case kRestOrientation:
            SetVct3(kRestPosition, space, v);
            break;
        default:
            break;
    }
}

// The three ids refused here describe the frame kept in the constrained object's own space, so
// their values depend on which object that is.
bool CZPinJointCns::IsParamObjectIndependent(CZParamID id) const {
    return id != kConstrainedAnchor && id != kConstrainedOrientation && id != kConstrainedXAxis;
}

// The stored position is local to the reference pose. kParentSpace converts through that pose, and
// any other space value returns the stored one directly. The other anchor and orientation
// accessors follow the same rule with their own pose.
void CZPinJointCns::GetReferenceAnchor(int32_t space, CZVector3& out) const {
    out = space == zjoint::kParentSpace ? PointToParent(GetReferencePose(), m_referenceFrame.position)
                                        : m_referenceFrame.position;
}

// Moves the reference half alone. The constrained anchor keeps its local place, so the next
// Evaluate asks for a position that brings the two together again. SetRestPosition moves the hinge
// and refits the other half.
void CZPinJointCns::SetReferenceAnchor(int32_t space, const CZVector3& v) {
    m_referenceFrame.position = space == zjoint::kParentSpace ? PointFromParent(GetReferencePose(), v) : v;
    MarkGizmoBoxStale();
}

void CZPinJointCns::GetReferenceOrientation(int32_t space, CZOrientation& out) const {
    if (space == zjoint::kParentSpace)
        out.Assign(OriToParent(GetReferencePose(), m_referenceFrame.orientation));
    else
        out.Assign(m_referenceFrame.orientation);
}

// Leaves the constrained frame as it is, unlike SetRestOrientation, so with follow on the next
// UpdateAngle can measure a different angle.
void CZPinJointCns::SetReferenceOrientation(int32_t space, const CZOrientation& v) {
    if (space == zjoint::kParentSpace)
        m_referenceFrame.orientation.Assign(OriFromParent(GetReferencePose(), v));
    else
        m_referenceFrame.orientation.Assign(v);
    MarkGizmoBoxStale();
}

void CZPinJointCns::GetConstrainedAnchor(int32_t space, CZVector3& out) const {
    out = space == zjoint::kParentSpace ? PointToParent(GetConstrainedObject(), m_constrainedFrame.position)
                                        : m_constrainedFrame.position;
}

void CZPinJointCns::SetConstrainedAnchor(int32_t space, const CZVector3& v) {
    m_constrainedFrame.position =
        space == zjoint::kParentSpace ? PointFromParent(GetConstrainedObject(), v) : v;
    MarkGizmoBoxStale();
}

void CZPinJointCns::GetConstrainedOrientation(int32_t space, CZOrientation& out) const {
    if (space == zjoint::kParentSpace)
        out.Assign(OriToParent(GetConstrainedObject(), m_constrainedFrame.orientation));
    else
        out.Assign(m_constrainedFrame.orientation);
}

void CZPinJointCns::SetConstrainedOrientation(int32_t space, const CZOrientation& v) {
    if (space == zjoint::kParentSpace)
        m_constrainedFrame.orientation.Assign(OriFromParent(GetConstrainedObject(), v));
    else
        m_constrainedFrame.orientation.Assign(v);
}

// The direction is in the reference object's own space. A zero vector has no direction to turn to
// and is ignored. The constrained frame is not refitted, which is the difference from
// SetHingeAxis.
void CZPinJointCns::SetReferenceXAxis(const CZVector3& d) {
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

CZPinJointCns::CZPinJointCns() {
    // Never set up, read nor given its parameters: Setup's values.
    m_follow = true;
    // A turn either way spans 4 pi, so switching limits on with these values stops nothing:
    // UpdateAngle applies a stop when the span is below 2 pi.
    m_minimum = -kTwoPi;
    m_maximum = kTwoPi;
}

// The value is not cut to the limits here; UpdateAngle does that on its next run. Within -pi to pi
// it is just moved to the turn the limits lie in, so -2.0 under limits 3.0 to 5.0 is stored as
// about 4.283. A value outside that span is taken to name its turn already.
void CZPinJointCns::SetAngle(float x) {
    m_angle = x;
    if (m_limits && x >= -kPi && x <= kPi) m_angle = ZPinMapIntoLimits(x, m_minimum, m_maximum);
    // Forgetting the stop lets UpdateAngle choose one afresh for the new value, and m_angleSet
    // makes it keep that value once instead of measuring poses that still show the old angle.
    m_atLimit = 0;
    m_angleSet = 1;
    MarkGizmoBoxStale();
}

// A limit may lie up to a full turn either way. Changing it drops the held stop, because m_angle
// may be sitting on the old limit; an equal value returns early and leaves the stop held.
void CZPinJointCns::SetMinimum(float x) {
    x = std::clamp(x, -kTwoPi, kTwoPi);
    if (x == m_minimum) return;
    m_minimum = x;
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

void CZPinJointCns::SetRange(const CZVector2& range) {
    SetMinimum(range.x);
    SetMaximum(range.y);
}

// ---------------------------------------------------------------------------
// Frames

CZOrientation CZPinJointCns::ReferenceFrameInParent(bool turned) const {
    // Unturned, this is the hinge at angle zero; turned, it is the frame the constrained one has
    // to coincide with. The turn is about the frame's own x axis, so the hinge axis is the same in
    // both.
    CZOrientation w = OriToParent(GetReferencePose(), m_referenceFrame.orientation);
    if (turned) w.Multiply(ZPinXTurn(m_angle));
    return w;
}

void CZPinJointCns::GetRestPosition(CZVector3& out) const {
    out = PointToParent(GetReferencePose(), m_referenceFrame.position);
}

void CZPinJointCns::GetRestOrientation(CZOrientation& out) const {
    out.Assign(ReferenceFrameInParent(false));
}

CZVector3 CZPinJointCns::GetHingeAxis() const {
    return ReferenceFrameInParent(false).GetXAxis();
}

// Refits the constrained frame so that, at the current poses, it lies on the reference frame
// turned by m_angle. Measuring afterwards gives m_angle again, so the hinge can be edited without
// turning the object.
void CZPinJointCns::UpdateConstrainedFrame() {
    m_constrainedFrame.orientation.Assign(
        OriFromParent(GetConstrainedObject(), ReferenceFrameInParent(true)));
}

// Puts the constrained anchor on the hinge point as seen from the object's current pose, so the
// anchors coincide without the object having to move.
void CZPinJointCns::UpdateConstrainedAnchor() {
    CZVector3 rest;
    GetRestPosition(rest);
    m_constrainedFrame.position = PointFromParent(GetConstrainedObject(), rest);
}

// The reference anchor has to be written first, because UpdateConstrainedAnchor reads the rest
// position back from it.
void CZPinJointCns::SetRestPosition(const CZVector3& p) {
    m_referenceFrame.position = PointFromParent(GetReferencePose(), p);
    UpdateConstrainedAnchor();
    MarkGizmoBoxStale();
}

// The anchors need no refit: turning the frame about its own origin leaves the hinge point in
// place.
void CZPinJointCns::SetRestOrientation(const CZOrientation& o) {
    m_referenceFrame.orientation.Assign(OriFromParent(GetReferencePose(), o));
    UpdateConstrainedFrame();
    MarkGizmoBoxStale();
}

void CZPinJointCns::TurnReferenceAxis(const CZVector3& local) {
    m_referenceFrame.orientation.TurnAxisTowards(0, local);
    UpdateConstrainedFrame();
    MarkGizmoBoxStale();
}

// The direction is in parent space and is rotated back into the reference pose's frame, where the
// axis is stored. Without a reference pose it is used as it stands, and a zero vector is ignored.
void CZPinJointCns::SetHingeAxis(const CZVector3& d) {
    if (d.IsZero()) return;
    CZVector3 local = d;
    if (const CZFullKS* reference = GetReferencePose())
        reference->GetOrientationRef().GetInverseRotated(d, local);
    TurnReferenceAxis(local);
}

// Returns the table index, 0 to 5, of the direction that the local x axis matches within the
// tolerance, or kAnyAxis when none is close.
int32_t CZPinJointCns::GetAxisPreset() const {
    const CZVector3 x = m_referenceFrame.orientation.GetXAxis();
    for (size_t i = 0; i < kPinPresets.size(); ++i)
        if (x.IsNear(kPinPresets[i], kPinPresetTolerance)) return static_cast<int32_t>(i);
    return kAnyAxis;
}

// Choosing kAnyAxis while the axis matches a preset turns it to the diagonal, which lies near none
// of them. An axis already off the presets is kept, and other numbers outside the table do
// nothing.
void CZPinJointCns::SetAxisPreset(int32_t preset) {
    // A preset names the axis in the reference pose's frame, as reading
    // compares it: written and read back it is the same preset whatever the
    // reference pose's rotation.
    if (preset >= 0 && preset < static_cast<int32_t>(kPinPresets.size()))
        TurnReferenceAxis(kPinPresets[static_cast<size_t>(preset)]);
    else if (preset == kAnyAxis && GetAxisPreset() != kAnyAxis)
        TurnReferenceAxis({1.0f, 1.0f, 1.0f});
}

// Settles m_angle in two steps: a candidate is measured from the poses or taken as stored, then
// the limits accept it or hold the angle at a stop.
void CZPinJointCns::UpdateAngle() {
    const CZFullKS* reference = GetReferencePose();
    const CZFullKS* constrained = GetConstrainedObject();
    float candidate = m_angle;
    // Without follow, with a pose missing or right after SetAngle, the stored angle stands.
    // Clearing the flag makes a written angle win over the poses for one run.
    if (!m_follow || m_angleSet || !reference || !constrained) {
        m_angleSet = 0;
    } else {
        const CZOrientation wRef = ReferenceFrameInParent(false);
        CZOrientation wCon = OriToParent(constrained, m_constrainedFrame.orientation);
        CZOrientation align;
        ZAnchorAlignRotation(m_referenceFrame.position, *reference, m_constrainedFrame.position, *constrained,
                             align);
        wCon.PreMultiply(align);
        const CZVector3 hinge = wRef.GetXAxis();
        // Putting the copy's x axis on the hinge removes any tilt, so both y axes lie in the plane
        // across the hinge and the signed angle between them is the twist alone. The stored frame
        // is not changed.
        wCon.TurnAxisTowards(0, hinge);
        const float m = ZSignedAngleBetween(wRef.GetYAxis(), wCon.GetYAxis(), hinge);
        // The measurement covers one turn, while m_angle may lie beyond it: for m_angle 3.5, a
        // measured -2.783 agrees. Agreement within the tolerance keeps m_angle untouched, so small
        // rounding differences do not add up. Otherwise m is moved to the turn that suits the
        // limits, or to the one nearest the old angle.
        if (!(std::fabs(m - ZPinNormalizeAngle(m_angle)) < kAngleTolerance))
            candidate = m_limits ? ZPinMapIntoLimits(m, m_minimum, m_maximum) : ZPinUnwrapAngle(m, m_angle);
    }
    if (!m_limits) {
        m_angle = candidate;
        return;
    }
    // The range test works on angles folded into -pi to pi. Limits 3.0 to 5.0 become 3.0 and about
    // -1.283, so nMin can be larger than nMax, and the range then runs through pi.
    const float n = ZPinNormalizeAngle(candidate);
    const float nMin = ZPinNormalizeAngle(m_minimum), nMax = ZPinNormalizeAngle(m_maximum);
    // A range of a full turn or more has no outside, so it skips the stop.
    if (std::fabs(m_maximum - m_minimum) < kTwoPi && !ZIsAngleInRange(n, nMin, nMax)) {
        // The nearer stop is chosen when the angle first leaves the range and is held while it
        // stays outside. With limits 0 to 1, a measured 1.5 stops at 1; turning on to -2.0, which
        // is nearer to 0, still holds 1 instead of flipping over. A tie goes to the maximum.
        if (!m_atLimit) {
            m_angle = std::fabs(ZShortestAngleDelta(n, nMin)) < std::fabs(ZShortestAngleDelta(n, nMax))
                          ? m_minimum
                          : m_maximum;
            m_atLimit = 1;
        } else {
            m_angle = std::clamp(m_angle, -kTwoPi, kTwoPi);
        }
        return;
    }
    m_angle = candidate;
    // Landing exactly on a limit counts as being at that stop, so leaving the range from there
    // holds the same end.
    m_atLimit = candidate == m_minimum || candidate == m_maximum ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Set-up and exchange

void CZPinJointCns::Setup(CZFullKS* constrained, CZFullKS* reference, CZProcessor* mixer, bool place) {
    SetLoaded();
    SetLinks(constrained, reference, mixer);
    // The angle has to be zero before the placing below, since SetRestOrientation builds the
    // constrained frame from the reference frame turned by m_angle.
    m_angle = 0.0f;
    m_follow = true;
    m_limits = false;
    m_minimum = -kTwoPi;
    m_maximum = kTwoPi;
    // Placing puts the hinge halfway between the two origins with its axis along the parent's x:
    // objects at 0 and 4 on a line get a hinge at 2.
    if (place && reference && constrained) {
        SetRestPosition((reference->GetPosition() + constrained->GetPosition()) * 0.5f);
        CZOrientation identity;
        SetRestOrientation(identity);
    }
    MarkGizmoBoxStale();
}

void CZPinJointCns::ExchangeFrames() {
    std::swap(m_referenceFrame, m_constrainedFrame);
    // Seen from the other object the hinge turns the other way: the angle
    // and the range change sign, so neither object moves with the roles.
    const float minimum = m_minimum;
    // The two ends trade places, hence the saved minimum: -1 to 2 at angle 0.5 becomes -2 to 1 at
    // -0.5.
    m_minimum = -m_maximum;
    m_maximum = -minimum;
    m_angle = -m_angle;
    m_atLimit = 0;
}

// ---------------------------------------------------------------------------
// Constraint

int32_t CZPinJointCns::GetOrientationFreedom(CZTypedValue& value) const {
    // One axis of rotation stays free, so the value is that axis in parent space, taken from the
    // constrained frame.
    value.SetVct3(OriToParent(GetConstrainedObject(), m_constrainedFrame.orientation).GetXAxis());
    return kFreedomPartial;
}

// A hinge leaves no freedom of position. The value is the constrained anchor in parent space, not
// the object's origin.
int32_t CZPinJointCns::GetPositionFreedom(CZTypedValue& value) const {
    CZVector3 anchor;
    GetConstrainedAnchor(zjoint::kParentSpace, anchor);
    value.SetVct3(anchor);
    return kFreedomFixed;
}

// Makes the same joint for another object on this joint's reference pose. Returns null without a
// framework, without a pose for the object, or when no processor of this class comes back.
CZConstraint* CZPinJointCns::CloneForObject(CZEntity* object) {
    IZFramework* fw = GetFramework();
    CZFullKS* pose = PoseOf(object);
    if (!fw || !pose) return nullptr;
    CZProcessor* mixer = fw->Animation().GetPoseMixer(pose, zjoint::kPriority, true);
    auto* clone = dynamic_cast<CZPinJointCns*>(fw->Entities().CreateProcessor(kClassID));
    if (!clone) return nullptr;
    // Setup has to run before the copies below, because it resets the angle, follow and the
    // limits. Placing is off because the frames are copied in their local form, which gives the
    // new object the same relation to the reference.
    clone->Setup(pose, GetReferencePose(), mixer, false);
    clone->m_referenceFrame.position = m_referenceFrame.position;
    clone->m_referenceFrame.orientation.Assign(m_referenceFrame.orientation);
    clone->m_constrainedFrame.position = m_constrainedFrame.position;
    clone->m_constrainedFrame.orientation.Assign(m_constrainedFrame.orientation);
    clone->m_angle = m_angle;
    clone->m_follow = m_follow;
    clone->m_angleSet = m_angleSet;
    clone->m_limits = m_limits;
    clone->m_minimum = m_minimum;
    clone->m_maximum = m_maximum;
    clone->m_atLimit = m_atLimit;
    // Listing comes last, when the clone already has its links and values.
    fw->WorldLists().AddProcessor(clone, true);
    return clone;
}

// Sizes the gizmo at 0.3 times the summed lengths of both objects' box diagonals, after the pose
// matrix is applied. Diagonals of 2 and 3 give 1.5. An object without a box adds nothing, and a
// sum of zero gives 1.
float CZPinJointCns::GetGizmoRadius() const {
    float sum = 0.0f;
    for (CZFullKS* pose : {GetPoseA(), GetPoseB()}) {
        CZObject* object = OwnerOf(pose);
        const CZBox3D* box = object ? object->GetLocalBBox() : nullptr;
        if (!box) continue;
        CZVector3 size = box->GetSize();
        size.TransformDirection(pose->GetMatrix());
        sum += size.Length();
    }
    return sum == 0.0f ? 1.0f : 0.3f * sum;
}

// Rebuilds the cached box in the axes DrawGizmo draws in; radius 2 with limits gives l 1.5 and x
// 2.2. The factors for l have to match the ones there, or the box stops fitting the pointers. When
// held the hinge is not drawn, so a thin slab is enough.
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
    if (!port3d) return;
    const float r = GetGizmoRadius();
    const float l = m_limits ? 0.75f * r : 0.5f * r;
    CZVector3 restPosition;
    GetRestPosition(restPosition);
    CZMatrix4 frame;
    // The gizmo is drawn in the unturned rest frame at unit scale, so x is the hinge and angles
    // count from y.
    frame.SetFromPose(restPosition, ReferenceFrameInParent(false), {1.0f, 1.0f, 1.0f});
    port->PushMatrix();
    port->MultMatrix(frame.Data());
    if (!IsHeld()) {
        // The hinge: a line along x with a pyramid at its end and a wire
        // cylinder around it.
        ZPinGizmoColor(*port, IsParamMarked(kHingeAxis, 0), 0.5f, 1.0f, 1.0f);
        ZDrawLine(*port3d, {-r, 0.0f, 0.0f}, {r, 0.0f, 0.0f});
        ZDrawPyramidAlong(*port3d, {r, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.1f * r, 0.2f * r);
        const float c = 0.2f * l, h = 0.5f * r;
        for (const float x : {-h, h}) {
            port->PushMatrix();
            port->Translate(x, 0.0f, 0.0f);
            port->Rotate(90.0f, 0.0f, 1.0f, 0.0f);
            ZDrawCircle(*port3d, c, 48);
            port->PopMatrix();
        }
        port->BeginLines();
        // Ten lines, 36 degrees apart, join the two circles, sharing their radius c and their
        // places at -h and h.
        for (int32_t i = 0; i < 10; ++i) {
            const float a = kTwoPi * static_cast<float>(i) / 10.0f;
            port->Vertex3f(-h, c * std::cos(a), c * std::sin(a));
            port->Vertex3f(h, c * std::cos(a), c * std::sin(a));
        }
        port->End();
    }
    // Where each frame's y axis points: the reference's at 0, the
    // constrained's at the angle.
    ZPinGizmoColor(*port, IsParamMarked(kAngle, 0), 1.0f, 0.5f, 1.0f);
    ZPinPointer(*port3d, 0.0f, l);
    ZPinPointer(*port3d, m_angle, l);
    if (m_limits) {
        const bool range = IsParamMarked(kRange, 0);
        ZPinGizmoColor(*port, range || IsParamMarked(kMinimum, 0) || IsParamMarked(kMaximum, 0), 1.0f, 1.0f,
                       0.0f);
        ZPinPointer(*port3d, m_minimum, l);
        ZPinPointer(*port3d, m_maximum, l);
        // The arc runs about x in the y-z plane: the arc helper draws about
        // z from the x axis, so turn z onto x and x onto y.
        port->PushMatrix();
        // This turn also carries y onto z, so the arc's positive angles sweep the same way as in
        // ZPinPointer.
        port->Rotate(120.0f, 1.0f, 1.0f, 1.0f);
        ZDrawArc(*port3d, l, m_minimum, m_maximum, 0);
        port->PopMatrix();
    }
    port->PopMatrix();
}

// ---------------------------------------------------------------------------
// Processor

int32_t CZPinJointCns::Evaluate() {
    const CZFullKS* reference = GetReferencePose();
    const CZFullKS* constrained = GetConstrainedObject();
    CZPoseMixer* mixer = GetOutputMixer();
    if (!reference || !constrained || !mixer) return zr::kNotHandled;
    // This has to come first, because the turned reference frame read below depends on m_angle.
    UpdateAngle();
    CZOrientation target;
    // The target is the object orientation that makes its constrained frame coincide with the
    // turned reference frame.
    target.SetQuotient(ReferenceFrameInParent(true), m_constrainedFrame.orientation);
    CZVector3 anchor;
    GetRestPosition(anchor);
    CZVector3 turned;
    // Scaling and rotating the local anchor gives its distance from the object's origin;
    // subtracting that puts the anchor on the hinge. With the hinge at (5, 0, 0), a local anchor
    // (1, 0, 0), scale 2 and no rotation, the position is (3, 0, 0).
    target.GetRotated(ZPinTimes(m_constrainedFrame.position, constrained->GetScale()), turned);
    const float w = GetMixWeight();
    mixer->AddPosition(anchor - turned, w);
    mixer->AddOrientation(target, w);
    return zr::kOk;
}

// Flag 1 is handled first and ends the call: the angle follows the poses. Flag 2 works the other
// way round, keeping the angle and refitting the constrained half to the poses, unless the joint
// is held. The result tells whether an update ran.
bool CZPinJointCns::OnWatchedParamEdited(int32_t editFlags, CZParamID id) {
    if (editFlags & 1) {
        UpdateAngle();
        return true;
    }
    if (!(editFlags & 2) || IsHeld()) return false;
    const CZPoseMixer* mixer = GetOutputMixer();
    if (!mixer) return false;
    bool ran = false;
    if (mixer->ParamsRelated(id, zmixer::kAll)) {
        UpdateConstrainedAnchor();
        ran = true;
    }
    if (mixer->ParamsRelated(id, zmixer::kOrientation)) {
        UpdateConstrainedFrame();
        ran = true;
    }
    return ran;
}

// ---------------------------------------------------------------------------
// Record

int32_t CZPinJointCns::WriteData(CZOStream& stream) {
    // A negative result from the base class ends the write. The order of the fields below has to
    // match ReadData.
    const int32_t r = CZJointCns::WriteData(stream);
    if (r < 0) return r;
    return WriteFramedRecord(stream, {&m_referenceFrame, &m_constrainedFrame, &m_angle, &m_follow, &m_limits,
                                      &m_minimum, &m_maximum});
}

int32_t CZPinJointCns::ReadData(CZIStream& stream) {
    int32_t r = CZJointCns::ReadData(stream);
    if (r < 0) return r;
    if ((r = ReadFramedRecord(stream, {&m_referenceFrame, &m_constrainedFrame, &m_angle, &m_follow, &m_limits,
                                       &m_minimum, &m_maximum})) < 0)
        return r;
    // Neither flag is part of the record. Clearing them lets the next UpdateAngle measure the
    // poses and choose a stop anew.
    m_atLimit = 0;
    m_angleSet = 0;
    MarkGizmoBoxStale();
    return zr::kOk;
}
