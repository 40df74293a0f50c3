/*
 * Holds a constrained object on a straight line carried by a reference object, with its
 * orientation locked to the reference frame. The line passes through the rest position along that
 * frame's x axis, and m_offset is the constrained anchor's distance along it. Evaluate has
 * UpdateOffsetFromPoses project the poses on the line, unless an offset was just written, then
 * gives the mixer the pose that puts the anchor there. Rest and axis setters refit the constrained
 * frame using the current offset, while anchor and orientation setters change one frame alone.
 */
#include "animation/SliderJointCns.h"

#include <algorithm>
#include <array>

#include "foundation/math/Box3D.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "render/GizmoShapes.h"
#include "render/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/Object.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

namespace {

using namespace zslider;

// The index in this table is the preset number that the preset accessors read and write, so 5
// means -z. Keep the order when editing it.
constexpr std::array<CZVector3, 6> kPresets = {{{1.0f, 0.0f, 0.0f},
                                                {0.0f, 1.0f, 0.0f},
                                                {0.0f, 0.0f, 1.0f},
                                                {-1.0f, 0.0f, 0.0f},
                                                {0.0f, -1.0f, 0.0f},
                                                {0.0f, 0.0f, -1.0f}}};
constexpr float kPresetTolerance = 0.001f;

// Multiplies component by component; Evaluate uses it to scale the local anchor.
CZVector3 ZTimes(const CZVector3& a, const CZVector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// A wire box from x0 to x1 along x with a square cross-section of side s.
void ZDrawBoxAlongX(IZGraphPort& port, float x0, float x1, float s) {
    auto* port3d = dynamic_cast<IZGraphPort3D*>(&port);
    // Without a 3D port nothing is drawn, and the return comes before the matrix push so that push
    // and pop stay paired.
    if (!port3d) return;
    port.PushMatrix();
    // The cube is centred on the span and stretched to its length: from 2 to 5 the centre is 3.5
    // and the x scale 3.
    port.Translate(0.5f * (x0 + x1), 0.0f, 0.0f);
    port.Scale(x1 - x0, s, s);
    ZDrawWireCube(*port3d, 1.0f);
    port.PopMatrix();
}

// Marked parameters share one orange, which overrides the colour passed in; alpha is 1 in both
// cases.
void ZSetGizmoColor(IZGraphPort& port, bool marked, float r, float g, float b) {
    if (marked)
        port.SetColor(1.0f, 0.5f, 0.0f, 1.0f);
    else
        port.SetColor(r, g, b, 1.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZSliderJointCns::OwnParamRows() {
    using S = CZSliderJointCns;
    // The trailing 1 or 9 of a row is the number GetParamUnit returns for the same id, so the two
    // have to be changed together.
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
    // The span points at static storage, so callers may keep it after the call.
    return kRows;
}

// The offset, the limits, the axis and the flags have no case and report 0.
int32_t CZSliderJointCns::GetParamUnit(CZParamID id) const {
    switch (id) {
        case kConstrainedAnchor:
        case kReferenceAnchor:
        case kRestPosition:
            return 1;
        case kConstrainedOrientation:
        case kReferenceOrientation:
        case kRestOrientation:
            return 9;
        default:
            return 0;
    }
}

// An orientation parameter is paired with the point it turns about: its own frame's anchor, or the
// rest position for the rest orientation. Other ids leave out untouched, so the caller's value
// survives.
void CZSliderJointCns::GetParamAux(CZParamID id, int32_t space, CZVector3& out) {
    switch (id) {
        case kConstrainedOrientation:
            GetVct3(kConstrainedAnchor, space, out);
            break;
        case kReferenceOrientation:
            GetVct3(kReferenceAnchor, space, out);
            break;
        case kRestOrientation:
            GetVct3(kRestPosition, space, out);
            break;
        default:
            break;
    }
}

// Writes the point that GetParamAux reads for the same id; both switches need the same pairs. Ids
// without a paired point are ignored.
void CZSliderJointCns::SetParamAux(CZParamID id, int32_t space, const CZVector3& v) {
    switch (id) {
        case kConstrainedOrientation:
            SetVct3(kConstrainedAnchor, space, v);
            break;
        case kReferenceOrientation:
            SetVct3(kReferenceAnchor, space, v);
            break;
        case kRestOrientation:
            SetVct3(kRestPosition, space, v);
            break;
        default:
            break;
    }
}

// The two ids refused here are stored relative to the constrained object, so their values depend
// on which object that is.
bool CZSliderJointCns::IsParamObjectIndependent(CZParamID id) const {
    return id != kConstrainedAnchor && id != kConstrainedOrientation;
}

// The stored position is local to the constrained object. kParentSpace converts through its pose,
// and any other space value gives the stored one. The remaining frame accessors use the same rule
// with their own pose.
void CZSliderJointCns::GetConstrainedAnchor(int32_t space, CZVector3& out) const {
    out = space == zjoint::kParentSpace ? PointToParent(GetConstrainedObject(), m_constrainedFrame.position)
                                        : m_constrainedFrame.position;
}

// Changes the constrained half alone. With follow on, the next update measures a new offset from
// the moved anchor.
void CZSliderJointCns::SetConstrainedAnchor(int32_t space, const CZVector3& v) {
    m_constrainedFrame.position =
        space == zjoint::kParentSpace ? PointFromParent(GetConstrainedObject(), v) : v;
    MarkGizmoBoxStale();
}

void CZSliderJointCns::GetReferenceAnchor(int32_t space, CZVector3& out) const {
    out = space == zjoint::kParentSpace ? PointToParent(GetReferencePose(), m_referenceFrame.position)
                                        : m_referenceFrame.position;
}

// Shifts the start of the line without refitting the constrained anchor, so the same poses can
// give a different offset afterwards. SetRestPosition refits the anchor as well.
void CZSliderJointCns::SetReferenceAnchor(int32_t space, const CZVector3& v) {
    m_referenceFrame.position = space == zjoint::kParentSpace ? PointFromParent(GetReferencePose(), v) : v;
    MarkGizmoBoxStale();
}

void CZSliderJointCns::GetConstrainedOrientation(int32_t space, CZOrientation& out) const {
    if (space == zjoint::kParentSpace)
        out.Assign(OriToParent(GetConstrainedObject(), m_constrainedFrame.orientation));
    else
        out.Assign(m_constrainedFrame.orientation);
}

void CZSliderJointCns::SetConstrainedOrientation(int32_t space, const CZOrientation& v) {
    if (space == zjoint::kParentSpace)
        m_constrainedFrame.orientation.Assign(OriFromParent(GetConstrainedObject(), v));
    else
        m_constrainedFrame.orientation.Assign(v);
}

void CZSliderJointCns::GetReferenceOrientation(int32_t space, CZOrientation& out) const {
    if (space == zjoint::kParentSpace)
        out.Assign(OriToParent(GetReferencePose(), m_referenceFrame.orientation));
    else
        out.Assign(m_referenceFrame.orientation);
}

// Turns the line together with the locked orientation but leaves the constrained frame alone, so
// Evaluate will ask the object to turn. SetRestOrientation refits instead.
void CZSliderJointCns::SetReferenceOrientation(int32_t space, const CZOrientation& v) {
    if (space == zjoint::kParentSpace)
        m_referenceFrame.orientation.Assign(OriFromParent(GetReferencePose(), v));
    else
        m_referenceFrame.orientation.Assign(v);
    MarkGizmoBoxStale();
}

// ---------------------------------------------------------------------------
// Value and limits

CZSliderJointCns::CZSliderJointCns() {
    // Never set up, read nor given its parameters: Setup's values.
    m_follow = true;
}

void CZSliderJointCns::ClampOffset() {
    // With limits off the offset may take any value. With limits 0 to 5 on, 7 becomes 5 and -1
    // becomes 0.
    if (m_limits) ZClampInPlace(m_offset, m_minimum, m_maximum);
}

// The flag is needed because the poses still show the old place: without it the next
// UpdateOffsetFromPoses would measure them and overwrite the written value when follow is on.
void CZSliderJointCns::SetOffset(float x) {
    m_offset = x;
    ClampOffset();
    m_offsetSet = true;
    MarkGizmoBoxStale();
}

void CZSliderJointCns::SetMinimum(float x) {
    // The minimum cannot pass the maximum: with a maximum of 5, writing 7 stores 5. The offset is
    // clamped again at once, since it may now lie outside the range.
    m_minimum = x < m_maximum ? x : m_maximum;
    ClampOffset();
    MarkGizmoBoxStale();
}

void CZSliderJointCns::SetMaximum(float x) {
    // The mirror of SetMinimum: a value below the minimum is stored as the minimum, which keeps
    // the range from turning inside out.
    m_maximum = x > m_minimum ? x : m_minimum;
    ClampOffset();
    MarkGizmoBoxStale();
}

void CZSliderJointCns::SetRange(const CZVector2& range) {
    SetMinimum(range.x);
    SetMaximum(range.y);
}

void CZSliderJointCns::SetLimits(bool on) {
    // The clamp is called directly because m_limits still holds its old value here, and
    // ClampOffset would skip the work when limits are just being switched on. Switching them off
    // leaves the offset as it is.
    if (on) ZClampInPlace(m_offset, m_minimum, m_maximum);
    m_limits = on;
    MarkGizmoBoxStale();
}

// ---------------------------------------------------------------------------
// Frames

CZVector3 CZSliderJointCns::GetAxis() const {
    // The axis is stored in the reference object's space; only the pose's rotation is applied, not
    // its position or scale. Without a reference pose the local axis is returned.
    const CZVector3 local = m_referenceFrame.orientation.GetXAxis();
    const CZFullKS* reference = GetReferencePose();
    if (!reference) return local;
    CZVector3 out;
    reference->GetOrientationRef().GetRotatedByMatrix(local, out);
    return out;
}

void CZSliderJointCns::GetRestPosition(CZVector3& out) const {
    out = PointToParent(GetReferencePose(), m_referenceFrame.position);
}

void CZSliderJointCns::GetRestOrientation(CZOrientation& out) const {
    out.Assign(OriToParent(GetReferencePose(), m_referenceFrame.orientation));
}

// Puts the constrained anchor at the point m_offset along the line, as seen from the object's
// current pose. With the rest position at (1, 0, 0), the axis along x and offset 2, that point is
// (3, 0, 0). Measuring afterwards gives the same offset, so the object need not move.
void CZSliderJointCns::UpdateConstrainedAnchor() {
    CZVector3 rest;
    GetRestPosition(rest);
    m_constrainedFrame.position = PointFromParent(GetConstrainedObject(), rest + GetAxis() * m_offset);
}

// Makes the constrained frame coincide with the rest orientation at the current poses, so the
// joint asks for no turn. The offset plays no part, as sliding does not rotate.
void CZSliderJointCns::UpdateConstrainedFrame() {
    CZOrientation rest;
    GetRestOrientation(rest);
    m_constrainedFrame.orientation.Assign(OriFromParent(GetConstrainedObject(), rest));
}

// The reference anchor is written first, because the refit reads the rest position back from it.
void CZSliderJointCns::SetRestPosition(const CZVector3& p) {
    m_referenceFrame.position = PointFromParent(GetReferencePose(), p);
    UpdateConstrainedAnchor();
    MarkGizmoBoxStale();
}

// The anchor needs a refit too: it lies m_offset away from the rest position, so turning the axis
// swings that point to another place. Both refits read the reference frame and have to follow its
// change.
void CZSliderJointCns::SetRestOrientation(const CZOrientation& o) {
    m_referenceFrame.orientation.Assign(OriFromParent(GetReferencePose(), o));
    UpdateConstrainedFrame();
    UpdateConstrainedAnchor();
    MarkGizmoBoxStale();
}

// Takes the direction in the reference object's space. SetAxis and SetAxisPreset both end here, so
// the refits and the stale mark are in one place.
void CZSliderJointCns::TurnReferenceAxis(const CZVector3& local) {
    m_referenceFrame.orientation.TurnAxisTowards(0, local);
    UpdateConstrainedFrame();
    UpdateConstrainedAnchor();
    MarkGizmoBoxStale();
}

// Brings the parent-space direction into the reference pose's frame by the inverse rotation; with
// no reference pose it passes through unchanged. A zero vector has no direction and is ignored.
void CZSliderJointCns::SetAxis(const CZVector3& d) {
    if (d.IsZero()) return;
    CZVector3 local = d;
    if (const CZFullKS* reference = GetReferencePose())
        reference->GetOrientationRef().GetInverseRotated(d, local);
    TurnReferenceAxis(local);
}

// Compares the axis in the reference object's space, so rotating that object does not change the
// preset. No match within the tolerance gives kAnyAxis.
int32_t CZSliderJointCns::GetAxisPreset() const {
    const CZVector3 x = m_referenceFrame.orientation.GetXAxis();
    for (size_t i = 0; i < kPresets.size(); ++i)
        if (x.IsNear(kPresets[i], kPresetTolerance)) return static_cast<int32_t>(i);
    return kAnyAxis;
}

// Asking for kAnyAxis moves the axis only if it matches a preset now; the diagonal then lies near
// no table row. An axis that is already free keeps its direction, and other numbers outside the
// table are ignored.
void CZSliderJointCns::SetAxisPreset(int32_t preset) {
    if (preset >= 0 && preset < static_cast<int32_t>(kPresets.size()))
        TurnReferenceAxis(kPresets[static_cast<size_t>(preset)]);
    else if (preset == kAnyAxis && GetAxisPreset() != kAnyAxis)
        TurnReferenceAxis({1.0f, 1.0f, 1.0f});
}

// Takes the offset from where the objects are now. If follow is off, a pose is missing or an
// offset was just written, the stored value is kept.
void CZSliderJointCns::UpdateOffsetFromPoses() {
    const CZFullKS* reference = GetReferencePose();
    const CZFullKS* constrained = GetConstrainedObject();
    if (m_follow && !m_offsetSet && reference && constrained) {
        const CZVector3 d = PointToParent(constrained, m_constrainedFrame.position) -
                            PointToParent(reference, m_referenceFrame.position);
        // The dot product keeps the part of the displacement along the line and drops the sideways
        // part: (2, 0.5, 0) on an axis along x gives 2. Evaluate then asks for a position on the
        // line again.
        m_offset = d.Dot(GetAxis());
        ClampOffset();
    }
    // Cleared on both paths, so a written offset is protected for one update and following resumes
    // with the next.
    m_offsetSet = false;
}

// ---------------------------------------------------------------------------
// Set-up and exchange

void CZSliderJointCns::Setup(CZFullKS* constrained, CZFullKS* reference, CZProcessor* mixer, bool place) {
    SetLoaded();
    SetLinks(reference, constrained, mixer);
    // The offset is zero before the placing below, so both anchors are fitted to the same point.
    // The range is assigned directly, because the setters would test each end against the old
    // other one.
    m_offset = 0.0f;
    m_minimum = 0.0f;
    m_maximum = 5.0f;
    m_follow = true;
    m_limits = true;
    if (place && reference && constrained) {
        // The line starts halfway between the two origins and, with the identity orientation set
        // next, runs along the parent's x axis.
        SetRestPosition((reference->GetPosition() + constrained->GetPosition()) * 0.5f);
        CZOrientation identity;
        SetRestOrientation(identity);
    }
    MarkGizmoBoxStale();
}

void CZSliderJointCns::ExchangeFrames() {
    std::swap(m_referenceFrame, m_constrainedFrame);
    // The old reference anchor lies at -s along the same line from the new
    // one: the offset and the limits turn over with the roles, so that
    // neither object moves when the roles change.
    const float minimum = m_minimum;
    // With a range of 0 to 5 and offset 2, the result is -5 to 0 at -2. The old minimum is saved
    // first because its field is overwritten before it is needed for the maximum.
    m_minimum = -m_maximum;
    m_maximum = -minimum;
    m_offset = -m_offset;
}

// ---------------------------------------------------------------------------
// Constraint

int32_t CZSliderJointCns::GetOrientationFreedom(CZTypedValue& value) const {
    // A slider leaves no rotation free, so the value is the full rest orientation instead of an
    // axis.
    CZOrientation rest;
    GetRestOrientation(rest);
    value.SetOri(rest);
    return kFreedomFixed;
}

int32_t CZSliderJointCns::GetPositionFreedom(CZTypedValue& value) const {
    // With follow on, the object may slide, so the freedom is partial and the value is the
    // direction of the slide. Without follow the offset is not taken from the poses, and the
    // position is reported as fixed.
    if (m_follow) {
        value.SetVct3(OriToParent(GetConstrainedObject(), m_constrainedFrame.orientation).GetXAxis());
        return kFreedomPartial;
    }
    CZVector3 rest;
    GetRestPosition(rest);
    value.SetVct3(rest);
    return kFreedomFixed;
}

// Makes a slider with the same values for another object on the same reference pose. A missing
// framework, a missing pose or a processor not created as this class gives null.
CZConstraint* CZSliderJointCns::CloneForObject(CZEntity* object) {
    IZFramework* fw = GetFramework();
    CZFullKS* pose = PoseOf(object);
    if (!fw || !pose) return nullptr;
    CZProcessor* mixer = fw->Animation().GetPoseMixer(pose, zjoint::kPriority, true);
    auto* clone = dynamic_cast<CZSliderJointCns*>(fw->Entities().CreateProcessor(kClassID));
    if (!clone) return nullptr;
    // Setup resets the offset, follow and the limits, so the copies have to come after it. It is
    // told not to place the frames, since their local values are copied next.
    clone->Setup(pose, GetReferencePose(), mixer, false);
    clone->m_referenceFrame.position = m_referenceFrame.position;
    clone->m_referenceFrame.orientation.Assign(m_referenceFrame.orientation);
    clone->m_constrainedFrame.position = m_constrainedFrame.position;
    clone->m_constrainedFrame.orientation.Assign(m_constrainedFrame.orientation);
    clone->m_offset = m_offset;
    clone->m_follow = m_follow;
    clone->m_offsetSet = m_offsetSet;
    clone->m_limits = m_limits;
    clone->m_minimum = m_minimum;
    clone->m_maximum = m_maximum;
    // The clone is listed once its links and values are complete.
    fw->WorldLists().AddProcessor(clone, true);
    return clone;
}

// Adds the lengths of both objects' box diagonals under their pose matrices and takes 0.3 of the
// sum: 4 and 6 give 3. Missing boxes are skipped, and 1 is used when the sum is zero so that the
// gizmo keeps a size.
float CZSliderJointCns::GetGizmoRadius() const {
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

// Rebuilds the box in the rest frame, the same axes DrawGizmo uses. With limits 0 to 5 and radius
// 2 it runs from -0.1 to 5.1, taking in the stops at both ends. The 0.05, 3 and 0.5 factors have
// to match the drawing.
void CZSliderJointCns::ClearCachedGizmo() {
    const float r = GetGizmoRadius();
    CZBox3D box;
    box.SetEmpty();
    const float x0 = m_limits ? m_minimum - 0.05f * r : m_offset - 3.0f * r;
    const float x1 = m_limits ? m_maximum + 0.05f * r : m_offset + 3.0f * r;
    box.AddPoint({x0, -0.5f * r, -0.5f * r});
    box.AddPoint({x1, 0.5f * r, 0.5f * r});
    SetCachedBox(box);
}

void CZSliderJointCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    if (!port) return;
    const float r = GetGizmoRadius();
    const float h = 0.5f * r;
    CZVector3 restPosition;
    CZOrientation restOrientation;
    GetRestPosition(restPosition);
    GetRestOrientation(restOrientation);
    CZMatrix4 frame;
    // Drawing in the rest frame at unit scale lets offsets and limits be used directly as x
    // coordinates.
    frame.SetFromPose(restPosition, restOrientation, {1.0f, 1.0f, 1.0f});
    port->PushMatrix();
    port->MultMatrix(frame.Data());
    // The slide range.
    ZSetGizmoColor(*port, IsParamMarked(kDirection, 0), 0.5f, 1.0f, 1.0f);
    if (m_limits) {
        port->BeginLines();
        // The four corners of the cross-section, so the range appears as four parallel edges from
        // the minimum to the maximum.
        for (const auto& [y, z] : {std::pair{-h, -h}, std::pair{h, -h}, std::pair{h, h}, std::pair{-h, h}}) {
            port->Vertex3f(m_minimum, y, z);
            port->Vertex3f(m_maximum, y, z);
        }
        port->End();
    } else {
        // Without limits there are no ends to show, so a box reaching 3 radii to either side moves
        // along with the offset.
        ZDrawBoxAlongX(*port, m_offset - 3.0f * r, m_offset + 3.0f * r, r);
    }
    // The slider's place: a square with both diagonals across the line.
    if (IsActive()) {
        ZSetGizmoColor(*port, IsParamMarked(kOffset, 0), 1.0f, 0.5f, 1.0f);
        const float s = m_offset;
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
        const bool range = IsParamMarked(kRange, 0);
        // The thickness of the stops. They lie outside the range, so the square at the offset
        // meets a stop's inner face when the offset equals that limit.
        const float e = 0.05f * r;
        ZSetGizmoColor(*port, range || IsParamMarked(kMinimum, 0), 1.0f, 1.0f, 0.0f);
        ZDrawBoxAlongX(*port, m_minimum - e, m_minimum, r);
        ZSetGizmoColor(*port, range || IsParamMarked(kMaximum, 0), 1.0f, 1.0f, 0.0f);
        ZDrawBoxAlongX(*port, m_maximum, m_maximum + e, r);
    }
    port->PopMatrix();
}

// ---------------------------------------------------------------------------
// Processor

int32_t CZSliderJointCns::Evaluate() {
    const CZFullKS* reference = GetReferencePose();
    const CZFullKS* constrained = GetConstrainedObject();
    CZPoseMixer* mixer = GetOutputMixer();
    if (!reference || !constrained || !mixer) return zr::kNotHandled;
    // The offset has to be settled before the anchor is computed from it. Clamping in this step is
    // what brings an object beyond a limit back to the stop.
    UpdateOffsetFromPoses();
    CZOrientation rest;
    GetRestOrientation(rest);
    CZOrientation target;
    // This gives the object orientation that makes its constrained frame coincide with the rest
    // orientation.
    target.SetQuotient(rest, m_constrainedFrame.orientation);
    CZVector3 anchor;
    GetRestPosition(anchor);
    // The wanted anchor is the rest position moved along the line: (1, 0, 0) with offset 2 along x
    // gives (3, 0, 0).
    anchor = anchor + GetAxis() * m_offset;
    CZVector3 turned;
    // The rotated and scaled local anchor is how far the anchor lies from the object's origin. It
    // is subtracted below because the mixer is given the origin's position. For a wanted anchor
    // (3, 0, 0) and a distance (1, 0, 0), that is (2, 0, 0).
    target.GetRotated(ZTimes(m_constrainedFrame.position, constrained->GetScale()), turned);
    const float w = GetMixWeight();
    mixer->AddPosition(anchor - turned, w);
    mixer->AddOrientation(target, w);
    return zr::kOk;
}

// Flag 1 takes the offset from the poses and ends the call, even if flag 2 is set as well. Flag 2
// keeps the offset and refits the constrained half to the poses. The result is false when nothing
// was updated.
bool CZSliderJointCns::OnWatchedParamEdited(int32_t editFlags, CZParamID id) {
    if (editFlags & 1) {
        UpdateOffsetFromPoses();
        return true;
    }
    if (!(editFlags & 2)) return false;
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

int32_t CZSliderJointCns::WriteData(CZOStream& stream) {
    // The base class writes first and a negative result stops here. The field list sets the order
    // of the record, so a change needs the same change in ReadData.
    const int32_t r = CZJointCns::WriteData(stream);
    if (r < 0) return r;
    return WriteFramedRecord(stream, {&m_referenceFrame, &m_constrainedFrame, &m_offset, &m_follow, &m_limits,
                                      &m_minimum, &m_maximum});
}

int32_t CZSliderJointCns::ReadData(CZIStream& stream) {
    int32_t r = CZJointCns::ReadData(stream);
    if (r < 0) return r;
    // The same fields in the same order as in WriteData. On a negative result the function returns
    // before the gizmo box is marked stale.
    if ((r = ReadFramedRecord(stream, {&m_referenceFrame, &m_constrainedFrame, &m_offset, &m_follow,
                                       &m_limits, &m_minimum, &m_maximum})) < 0)
        return r;
    MarkGizmoBoxStale();
    return zr::kOk;
}
