/*
 * Keeps the orientation of a ball joint's constrained object relative to its reference object and
 * can hold it within a cone. UpdateRelativeOrientation either accepts the value given to
 * SetRelativeOrientation or derives one from the two poses, passes it through ApplyConeLimit when
 * limits are on and stores it in m_relative; TargetOrientation and DemandedFrameInParent then
 * express it in parent space. Edits that affect the drawing mark the gizmo box stale. The
 * parameter methods expose the state by id, and WriteData and ReadData carry it through a stream
 * in one fixed field order.
 */
#include "animation/joints/BallJointCns.h"

#include "foundation/math/Box3D.h"
#include "foundation/math/Matrix4.h"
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

#include <cmath>
#include <utility>

namespace {

using namespace zball;

// Flag byte bits of the record.
constexpr uint8_t kBitFollow = 1;
// These values are part of the stream format, written by WriteData and tested by ReadData, so an
// existing bit must keep its value.
constexpr uint8_t kBitLimits = 2;
constexpr uint8_t kBitStored = 4;

// Some unit vector perpendicular to v (v non-zero).
CZVector3 ZAnyPerpendicular(const CZVector3& v) {
    // The coordinate axis along which v is smallest is the one furthest from parallel to v, so the
    // cross product cannot collapse. For v = (0, 0, 1) that is the x axis, and the result is (0,
    // 1, 0).
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    const CZVector3 other = ax <= ay && ax <= az ? CZVector3{1.0f, 0.0f, 0.0f}
                            : ay <= az           ? CZVector3{0.0f, 1.0f, 0.0f}
                                                 : CZVector3{0.0f, 0.0f, 1.0f};
    CZVector3 out;
    out.SetCross(v, other);
    out.Normalize();
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZBallJointCns::OwnParamRows() {
    using B = CZBallJointCns;
    // Each row ties an id to a getter and setter, so an edit by id passes through the same clamps
    // and stale marks as a direct call.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&B::GetConstrainedPivot, &B::SetConstrainedPivot>(kConstrainedPivot,
                                                                       zpf::kWritableAnimatable, 1),
        ZParamAccess<&B::GetReferencePivot, &B::SetReferencePivot>(kReferencePivot, zpf::kWritableAnimatable,
                                                                   1),
        ZParamAccess<&CZJointCns::IsFollow, &CZJointCns::SetFollow>(kFollow, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetRelativeOrientation, &B::SetRelativeOrientation>(kRelativeOrientation,
                                                                             zpf::kWritableAnimatable, 9),
        ZParamAccess<&B::HasLimits, &B::SetLimits>(kLimits, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetConstrainedFrame, &B::SetConstrainedFrame>(kConstrainedFrame,
                                                                       zpf::kWritableAnimatable, 9),
        ZParamAccess<&B::GetConstrainedXAxis, &B::SetConstrainedXAxis>(kConstrainedXAxis,
                                                                       zpf::kWritableAnimatable),
        ZParamAccess<&B::GetConstrainedYAxis, &B::SetConstrainedYAxis>(kConstrainedYAxis,
                                                                       zpf::kWritableAnimatable),
        ZParamAccess<&B::GetReferenceFrame, &B::SetReferenceFrame>(kReferenceFrame, zpf::kWritableAnimatable,
                                                                   9),
        ZParamAccess<&B::GetReferenceXAxis, &B::SetReferenceXAxis>(kReferenceXAxis, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetReferenceYAxis, &B::SetReferenceYAxis>(kReferenceYAxis, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetConeAngle, &B::SetConeAngle>(kConeAngle, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetLimit1, &B::SetLimit1>(kLimit1, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetLimit2, &B::SetLimit2>(kLimit2, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetLimitPair, &B::SetLimitPair>(kLimitPair, zpf::kWritableAnimatable),
        ZParamAccess<&B::GetRestPosition, &B::SetRestPosition>(kRestPosition, zpf::kWritableAnimatable, 1),
        ZParamAccess<&B::GetRestOrientation, &B::SetRestOrientation>(kRestOrientation,
                                                                     zpf::kWritableAnimatable, 9),
        ZParamAccess<&B::GetAxisPreset, &B::SetAxisPreset>(kAxisPreset, zpf::kWritableAnimatable),
    };
    return kRows;
}

const CZFramedJointCns::ZFrameParamIds& CZBallJointCns::GetFrameParamIds() const {
    // The values are matched to the members of ZFrameParamIds by position, so their order must
    // follow that struct.
    static constexpr ZFrameParamIds kIds = {kConstrainedPivot, kReferencePivot, kConstrainedFrame,
                                            kReferenceFrame,   kRestPosition,   kRestOrientation};
    return kIds;
}

int32_t CZBallJointCns::GetParamUnit(CZParamID id) const {
    return id == kRelativeOrientation ? 9 : CZFramedJointCns::GetParamUnit(id);
}

// Gives the point that goes with an orientation parameter: the reference pivot for the relative
// orientation and both frames, the rest position for the rest orientation. For other ids out keeps
// what the caller put there.
void CZBallJointCns::GetParamAux(CZParamID id, int32_t space, CZVector3& out) {
    switch (id) {
        case kRelativeOrientation:
        case kConstrainedFrame:
        case kReferenceFrame:
            GetVct3(kReferencePivot, space, out);
            break;
        case kRestOrientation:
            GetVct3(kRestPosition, space, out);
            break;
        default:
            break;
    }
}

// Mirrors GetParamAux case by case; the two switches must stay in step, or a point read for one id
// would be written back to another parameter.
void CZBallJointCns::SetParamAux(CZParamID id, int32_t space, const CZVector3& v) {
    switch (id) {
        case kRelativeOrientation:
        case kConstrainedFrame:
        case kReferenceFrame:
            SetVct3(kReferencePivot, space, v);
            break;
        case kRestOrientation:
            SetVct3(kRestPosition, space, v);
            break;
        default:
            break;
    }
}

// The exceptions are the four parameters that sit on the constrained object's side of the joint;
// every other id answers true.
bool CZBallJointCns::IsParamObjectIndependent(CZParamID id) const {
    return id != kConstrainedPivot && id != kConstrainedFrame && id != kConstrainedXAxis &&
           id != kConstrainedYAxis;
}

// ---------------------------------------------------------------------------
// Pivots and orientations

CZBallJointCns::CZBallJointCns() {
    // Never read nor given its parameters: no turn, an unlimited cone and
    // the widest further limits.
    m_coneAngle = kZTwoPi;
    m_limit1 = -kZPi;
    m_limit2 = kZPi;
}

void CZBallJointCns::Setup(CZFullKS* constrained, CZFullKS* reference, CZProcessor* mixer) {
    SetLoaded();
    SetLinks(constrained, reference, mixer);
    MarkGizmoBoxStale();
}

void CZBallJointCns::GetRelativeOrientation(int32_t space, CZOrientation& out) const {
    // m_relative is stored in the reference object's space, so only a parent-space request needs
    // the conversion.
    if (space == zjoint::kParentSpace)
        out.Assign(OriToParent(GetReferencePose(), m_relative));
    else
        out.Assign(m_relative);
}

void CZBallJointCns::SetRelativeOrientation(int32_t space, const CZOrientation& v) {
    const CZFullKS* reference = GetReferencePose();
    // Without a reference object there is nothing to convert against, and a parent-space value is
    // stored as given.
    if (space == zjoint::kParentSpace && reference)
        reference->WorldToLocalOrientation(v, m_relative);
    else
        m_relative.Assign(v);
    // Tells the next UpdateRelativeOrientation to keep this value. Without the flag a following
    // joint would derive the orientation from the current poses and overwrite it.
    m_orientationSet = true;
    MarkGizmoBoxStale();
}

void CZBallJointCns::SetConstrainedFrame(int32_t space, const CZOrientation& v) {
    SetConstrainedOrientation(space, v);
    MarkGizmoBoxStale();
}

void CZBallJointCns::GetFrameAxis(bool reference, int32_t axis, int32_t space, CZVector3& out) const {
    const CZOrientation& frame = reference ? m_referenceFrame.orientation : m_constrainedFrame.orientation;
    out = frame.GetAxis(axis);
    const CZFullKS* pose = reference ? GetReferencePose() : GetConstrainedObject();
    // The frames are stored in their own object's space. The axis is transformed as a direction,
    // so the object's position does not enter; without an object the local axis is returned.
    if (space == zjoint::kParentSpace && pose) out.TransformDirection(pose->GetMatrix());
}

// Turns the whole frame by the rotation that carries the chosen axis onto the new direction, so
// the other axes move along and the frame stays rigid. Setting y after x can therefore move x
// again. A zero vector gives no direction and is ignored.
void CZBallJointCns::TurnFrameAxis(CZOrientation& frame, int32_t axis, const CZVector3& local) {
    if (local.IsZero()) return;
    CZOrientation turn;
    turn.SetRotationBetween(frame.GetAxis(axis), local);
    frame.PreMultiply(turn);
    MarkGizmoBoxStale();
}

void CZBallJointCns::SetFrameAxis(bool reference, int32_t axis, int32_t space, const CZVector3& v) {
    CZVector3 local = v;
    const CZFullKS* pose = reference ? GetReferencePose() : GetConstrainedObject();
    // The inverse matrix brings a parent-space direction into the object's space, where the frame
    // lives. Without an object the vector is taken as local already.
    if (space == zjoint::kParentSpace && pose) {
        CZMatrix4 inverse;
        pose->GetInverseMatrix(inverse);
        local.TransformDirection(inverse);
    }
    TurnFrameAxis(reference ? m_referenceFrame.orientation : m_constrainedFrame.orientation, axis, local);
}

// ---------------------------------------------------------------------------
// Limits

void CZBallJointCns::SetConeAngle(float a) {
    // This is the full opening angle; ApplyConeLimit and DrawGizmo both work with half of it, so 2
    // pi reaches the opposite direction and excludes nothing.
    ZClampInPlace(a, 0.0f, kZTwoPi);
    m_coneAngle = a;
    MarkGizmoBoxStale();
}

void CZBallJointCns::SetLimit1(float a) {
    // Each limit is clamped on its own and is not compared with the other, so the two can be set
    // in either order. The gizmo does not draw them, hence no stale mark.
    ZClampInPlace(a, -kZPi, kZPi);
    m_limit1 = a;
}

void CZBallJointCns::SetLimit2(float a) {
    ZClampInPlace(a, -kZPi, kZPi);
    m_limit2 = a;
}

void CZBallJointCns::SetLimitPair(const CZVector2& v) {
    SetLimit1(v.x);
    SetLimit2(v.y);
}

// ---------------------------------------------------------------------------
// Relative orientation

void CZBallJointCns::ApplyConeLimit(CZOrientation& candidate) const {
    // The test runs in parent space: a is the x axis of the reference frame, c the x axis the
    // constrained frame would have under the candidate. If c lies outside the cone, the candidate
    // is turned back just far enough to reach its surface. Without a reference object it stays as
    // it is.
    const CZFullKS* reference = GetReferencePose();
    if (!reference) return;
    CZVector3 a = m_referenceFrame.orientation.GetXAxis();
    a.TransformDirection(reference->GetMatrix());
    CZOrientation w;
    // The candidate is relative to the reference, so this product is the orientation the
    // constrained object would take in parent space.
    w.SetProduct(reference->GetOrientationRef(), candidate);
    CZOrientation constrainedAxis;
    constrainedAxis.SetProduct(w, m_constrainedFrame.orientation);
    const CZVector3 c = constrainedAxis.GetXAxis();
    const float half = 0.5f * m_coneAngle;
    // c splits into its part along the cone axis and the part u across it;
    // the turn is about a x u, which lies exactly across both, by half minus
    // the angle between a and c. Taken from u rather than from a x c, the
    // axis stays sound when c is nearly opposite a (a x c then is mostly
    // rounding noise), and with c exactly opposite any axis across a
    // brings c onto the cone where a zero axis would leave it outside.
    if (a.IsZero()) return;
    // The split below is a projection only if a has unit length, which the matrix transform does
    // not ensure.
    a.Normalize();
    const float along = c.Dot(a);
    CZVector3 u = c - a * along;
    float across = u.Length();
    // The threshold scales with the length of c. The negated comparison also sends NaN to the
    // fallback axis. With across at 0, theta becomes 0 when c points along a and pi when it points
    // the other way.
    if (!(across > 1e-6f * c.Length())) {
        u = ZAnyPerpendicular(a);
        across = 0.0f;
    } else {
        u = u * (1.0f / across);
    }
    // atan2 stays accurate near 0 and pi, where an arc cosine of the dot product loses precision.
    const float theta = std::atan2(across, along);
    // With the constructor's cone angle of 2 pi, half is pi and theta cannot exceed it. A NaN
    // theta also leaves the candidate alone.
    if (!(theta > half)) return;
    CZVector3 axis;
    axis.SetCross(a, u);
    CZOrientation turn;
    // A positive turn about a x u carries a towards c, so the negative angle brings c back. With a
    // cone angle of 90 degrees and c 60 degrees off, the turn is 45 - 60 = -15 degrees and c ends
    // 45 degrees from a.
    turn.SetQuat(ZAxisVectorAngleToQuat(axis, half - theta));
    w.PreMultiply(turn);
    // Multiplying by the inverse of the reference orientation undoes the first product and returns
    // the corrected orientation to reference space.
    candidate.SetInverse(reference->GetOrientationRef());
    candidate.Multiply(w);
}

void CZBallJointCns::UpdateRelativeOrientation() {
    const CZFullKS* reference = GetReferencePose();
    const CZFullKS* constrained = GetConstrainedObject();
    CZOrientation candidate;
    // The stored orientation is kept when the joint does not follow, when a value has just been
    // set or when an object is missing. The flag is used up here, so a set value wins over the
    // poses for one update only.
    if (!m_follow || m_orientationSet || !reference || !constrained) {
        candidate.Assign(m_relative);
        m_orientationSet = false;
    } else {
        // The alignment is worked out in parent space and put in front of the constrained object's
        // present orientation; the inverse of the reference then makes the result relative.
        CZOrientation align;
        ZAnchorAlignRotation(m_referenceFrame.position, *reference, m_constrainedFrame.position, *constrained,
                             align);
        CZOrientation turned;
        turned.SetProduct(align, constrained->GetOrientationRef());
        candidate.SetInverse(reference->GetOrientationRef());
        candidate.Multiply(turned);
    }
    // Both branches pass through here, so an explicitly set orientation is held to the cone too.
    if (m_limits) ApplyConeLimit(candidate);
    m_relative.Assign(candidate);
}

// ---------------------------------------------------------------------------
// Exchange

void CZBallJointCns::ExchangeFrames() {
    std::swap(m_referenceFrame.position, m_constrainedFrame.position);
}

// ---------------------------------------------------------------------------
// Constraint

void CZBallJointCns::ClearCachedGizmo() {
    const float r = GetGizmoRadius();
    CZBox3D box;
    // Two opposite corners are enough to span the cube of side 2r around the pivot.
    box.SetEmpty();
    box.AddPoint({-r, -r, -r});
    box.AddPoint({r, r, r});
    SetCachedBox(box);
}

void CZBallJointCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    auto* port3d = dynamic_cast<IZGraphPort3D*>(port);
    // A port without the 3D interface gets no drawing; leaving before PushRestFrame keeps its
    // matrix stack balanced.
    if (!port3d) return;
    const float r = GetGizmoRadius();
    PushRestFrame(*port);
    // From here on lengths are in gizmo radii, so the ball has radius 1.
    port->Scale(r, r, r);
    // The ball: ten half circles through the x axis, 36 degrees apart.
    port->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 10; ++i) {
        port->PushMatrix();
        port->Rotate(36.0f * static_cast<float>(i), 1.0f, 0.0f, 0.0f);
        ZDrawArc(*port3d, 1.0f, 0.0f, kZPi, 0);
        port->PopMatrix();
    }
    if (m_limits) {
        // The cone around x: edge lines from the pivot and the rim circle.
        const float half = 0.5f * m_coneAngle;
        // The rim lies at distance 1 from the pivot. A cone angle of 90 degrees gives cx and rim
        // of about 0.707; above 180 degrees cx turns negative and the rim moves behind the pivot.
        const float cx = std::cos(half), rim = std::sin(half);
        SetGizmoColor(*port, IsParamMarked(kConeAngle, 0), 1.0f, 1.0f, 0.0f);
        port->BeginLines();
        for (int i = 0; i < 8; ++i) {
            const float phi = static_cast<float>(i) * kZPi / 4.0f;
            port->Vertex3f(0.0f, 0.0f, 0.0f);
            port->Vertex3f(cx, rim * std::cos(phi), rim * std::sin(phi));
        }
        port->End();
        port->PushMatrix();
        port->Translate(cx, 0.0f, 0.0f);
        // Turns the circle across the x axis so that it meets the ends of the eight edge lines.
        port->Rotate(90.0f, 0.0f, 1.0f, 0.0f);
        // At a cone angle of 2 pi the sine can round to just below zero, and a radius must not be
        // negative.
        ZDrawCircle(*port3d, std::fabs(rim), 48);
        port->PopMatrix();
        if (!IsHeld()) {
            // The constrained axis, three radii long, in the rest frame.
            CZVector3 c;
            // The axis is fetched in parent space and then rotated into the rest frame, because
            // that is the frame pushed on the port.
            GetFrameAxis(false, 0, zjoint::kParentSpace, c);
            CZOrientation restOrientation;
            GetRestOrientation(restOrientation);
            restOrientation.InverseRotate(c);
            if (!c.IsZero()) {
                c.Normalize();
                SetGizmoColor(*port, IsParamMarked(kConstrainedXAxis, 0), 0.5f, 1.0f, 1.0f);
                ZDrawLine(*port3d, {0.0f, 0.0f, 0.0f}, c * 3.0f);
                ZDrawPyramidAlong(*port3d, c * 3.0f, c, 0.1f, 0.2f);
            }
        }
    }
    // Balances PushRestFrame; the pushes inside the function have popped their own matrices.
    port->PopMatrix();
}

// ---------------------------------------------------------------------------
// Processor

CZOrientation CZBallJointCns::TargetOrientation() const {
    return OriToParent(GetReferencePose(), m_relative);
}

CZOrientation CZBallJointCns::DemandedFrameInParent() const {
    CZOrientation parent = TargetOrientation();
    // Multiplying on the right applies the frame within the constrained object's space, the same
    // product ApplyConeLimit tests against the cone.
    parent.Multiply(m_constrainedFrame.orientation);
    return parent;
}

bool CZBallJointCns::OnWatchedParamEdited(int32_t editFlags, CZParamID id) {
    // The base class goes first and its answer is returned unchanged; the box is marked only if it
    // handled the edit and the lowest flag bit is clear.
    const bool ran = CZFramedJointCns::OnWatchedParamEdited(editFlags, id);
    if (ran && !(editFlags & 1)) MarkGizmoBoxStale();
    return ran;
}

// ---------------------------------------------------------------------------
// Record

int32_t CZBallJointCns::WriteData(CZOStream& stream) {
    int32_t r = CZJointCns::WriteData(stream);
    if (r < 0) return r;
    // The reference pivot precedes the constrained one. ReadData relies on this order, as on that
    // of all fields below.
    for (const CZVector3* pivot : {&m_referenceFrame.position, &m_constrainedFrame.position}) {
        for (float f : {pivot->x, pivot->y, pivot->z}) {
            r = stream.WriteFloat(f);
            if (r < 0) return r;
        }
    }
    r = m_relative.WriteToStream(stream);
    if (r < 0) return r;
    // Follow and limits without the stored flag give 1 + 2 = 3.
    const int32_t flags =
        (m_follow ? kBitFollow : 0) | (m_limits ? kBitLimits : 0) | (m_storedFlag ? kBitStored : 0);
    r = stream.WriteByte(flags);
    if (r < 0) return r;
    r = m_referenceFrame.orientation.WriteToStream(stream);
    if (r < 0) return r;
    r = m_constrainedFrame.orientation.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_coneAngle);
    if (r < 0) return r;
    r = stream.WriteFloat(m_limit1);
    if (r < 0) return r;
    r = stream.WriteFloat(m_limit2);
    if (r < 0) return r;
    return stream.WriteFloat(m_storedFloat);
}

// Reads the fields in the order WriteData puts them and stops at the first negative result. Fields
// read before a failure keep their new values.
int32_t CZBallJointCns::ReadData(CZIStream& stream) {
    int32_t r = CZJointCns::ReadData(stream);
    if (r < 0) return r;
    const auto readVector = [&stream](CZVector3& v) {
        for (float* f : {&v.x, &v.y, &v.z}) {
            if (const int32_t result = stream.ReadFloat(*f); result < 0) return result;
        }
        return zr::kOk;
    };
    CZVector3 v;
    // Reading into a local first means a pivot is replaced only once all three of its floats have
    // arrived.
    r = readVector(v);
    if (r < 0) return r;
    m_referenceFrame.position = v;
    r = readVector(v);
    if (r < 0) return r;
    m_constrainedFrame.position = v;
    // Marked as soon as the pivots have changed, so the box is renewed even if a later read fails.
    MarkGizmoBoxStale();
    r = m_relative.ReadFromStream(stream);
    if (r < 0) return r;
    uint8_t flags = 0;
    r = stream.ReadByte(flags);
    if (r < 0) return r;
    // Streams up to version 1.0.813 carry neither a usable stored flag nor the last float; both
    // members then keep their present values.
    const bool old = stream.IsVersionAtMost(1, 0, 813);
    m_follow = (flags & kBitFollow) != 0;
    m_limits = (flags & kBitLimits) != 0;
    if (!old) m_storedFlag = (flags & kBitStored) != 0;
    r = m_referenceFrame.orientation.ReadFromStream(stream);
    if (r < 0) return r;
    r = m_constrainedFrame.orientation.ReadFromStream(stream);
    if (r < 0) return r;
    float f = 0.0f;
    r = stream.ReadFloat(f);
    if (r < 0) return r;
    m_coneAngle = f;
    r = stream.ReadFloat(f);
    if (r < 0) return r;
    m_limit1 = f;
    r = stream.ReadFloat(f);
    if (r < 0) return r;
    m_limit2 = f;
    // An old record ends here, and reading one more float would consume bytes that belong to
    // whatever follows it.
    if (old) return zr::kOk;
    r = stream.ReadFloat(f);
    if (r < 0) return r;
    m_storedFloat = f;
    return zr::kOk;
}
