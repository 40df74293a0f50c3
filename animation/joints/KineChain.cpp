/*
 * Models a chain of bones whose neighbours are linked by ball and pin joints, and computes where
 * the last bone lies for a stored pose. The joints are found among the input processors of the
 * bones' poses and kept in a list that is checked again at each lookup. Bone points, pose capture
 * and joint setters go through that lookup, and bones ask their chain for the points they draw and
 * bound. The stored orientation and angle are values apart from the joints: CapturePose copies
 * them from the joints, and ApplyStoredPose sends them back and places the end bone. Chain kind 0
 * is solved with the ball joint alone, other kinds with a ball followed by a pin.
 */
#include "animation/joints/KineChain.h"

#include "animation/constraints/PoseCns.h"
#include "foundation/math/Quat.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/BoxHelpers.h"
#include "scene/objects/FullKS.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <algorithm>

using namespace zchain;

namespace {

// Applies a pose's scale axis by axis. The forward computations turn vectors by an orientation
// only, so the scale has to be put in before the turn.
CZVector3 Scaled(const CZVector3& v, const CZVector3& s) {
    return {v.x * s.x, v.y * s.y, v.z * s.z};
}

CZFullKS* PoseOfChild(const CZCompositeObject& chain, int32_t i) {
    const CZObject* child = chain.GetChildAt(i);
    return child ? child->GetKS() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZKineChain::OwnParamRows() {
    using C = CZKineChain;
    // Static storage is needed here, because the returned span only points at the rows.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&C::GetMode, &C::SetModeParam>(kMode, zpf::kWritable | zpf::kConditional),
    };
    return kRows;
}

std::span<const CZParamRow> CZKineChain_B::OwnParamRows() {
    using C = CZKineChain;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&C::GetStoredOrientationParam, &C::SetStoredOrientationParam>(
            kBallOrientationB, zpf::kWritable | zpf::kConditional, 9),
    };
    return kRows;
}

std::span<const CZParamRow> CZKineChain_BP::OwnParamRows() {
    using C = CZKineChain;
    using P = CZKineChain_BP;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&C::GetStoredOrientationParam, &C::SetStoredOrientationParam>(
            kBallOrientationBP, zpf::kWritable | zpf::kConditional, 9),
        ZParamAccess<&P::GetStoredAngle, &P::SetStoredAngle>(kPinAngle, zpf::kWritable | zpf::kConditional),
    };
    return kRows;
}

void CZKineChain::SetModeParam(int32_t mode) {
    // A value from outside is pulled to the nearer end of the mode range, whereas ReadData keeps
    // the number it read.
    SetMode(std::clamp(mode, kModeInverse, kModeNone));
}

// The orientation is stored relative to the root bone; parent space puts the root's orientation in
// front of it.
void CZKineChain::GetStoredOrientationParam(int32_t space, CZOrientation& out) const {
    if (space == zjoint::kParentSpace)
        out.SetProduct(GetRootOrientation(), m_storedOrientation);
    else
        out.Assign(m_storedOrientation);
}

void CZKineChain::SetStoredOrientationParam(int32_t space, const CZOrientation& o) {
    if (space == zjoint::kParentSpace) {
        // Inverse(root) x o is stored, so reading back in parent space gives root x inverse(root)
        // x o = o while the root has not turned.
        CZOrientation inverse;
        inverse.SetInverse(GetRootOrientation());
        m_storedOrientation.SetProduct(inverse, o);
    } else {
        m_storedOrientation.Assign(o);
    }
}

bool CZKineChain::HostOption() const {
    IZFramework* fw = GetFramework();
    // Without a framework there is no host to forbid anything, so the answer is true.
    return !fw || fw->Interaction().QueryHostOption1();
}

bool CZKineChain::IsParamWritable(CZParamID id) const {
    if (!HostOption()) return false;
    // These parameters are writable as soon as the host allows it, without asking the base class.
    // The pin angle counts only for chain kind 1; other ids, the mode among them, go on to the
    // base class.
    if (id == BallOrientationParam() || (GetChainKind() == 1 && id == kPinAngle)) return true;
    return CZCompositeObject::IsParamWritable(id);
}

void CZKineChain::GetParamAux(CZParamID id, int32_t space, CZVector3& out) {
    // The extra vector of the ball orientation is the pivot of joint 0 in its reference frame. For
    // another id, or without a ball joint, the output stays as passed.
    if (id != BallOrientationParam()) return;
    if (CZBallJointCns* ball = GetBallJoint(0)) ball->GetReferencePivot(space, out);
}

void CZKineChain::SetParamAux(CZParamID id, int32_t space, const CZVector3& v) {
    if (id != BallOrientationParam()) return;
    if (CZBallJointCns* ball = GetBallJoint(0)) ball->SetReferencePivot(space, v);
}

// ---------------------------------------------------------------------------
// Joints

bool CZKineChain::JointListHolds() const {
    // One slot for each pair of neighbours: 3 children need 2 slots. The max keeps an empty chain
    // at 0 instead of -1.
    const int32_t slots = std::max(GetChildCount() - 1, 0);
    if (!m_jointsListed || static_cast<int32_t>(m_joints.size()) != slots) return false;
    for (int32_t i = 1; i <= slots; ++i) {
        // Slot i - 1 holds the joint that hangs child i from child i - 1.
        const CZJointCns* joint = m_joints[static_cast<size_t>(i - 1)].Get();
        // A missing joint, or one that no longer links these two bones.
        if (!joint || joint->GetConstrainedObject() != PoseOfChild(*this, i) ||
            joint->GetReferenceObject() != PoseOfChild(*this, i - 1))
            return false;
    }
    return true;
}

// The list is a cache that is tested at each use, so a change of children or a relinked joint is
// noticed without any message to the chain. A slot left empty makes the test fail the next time
// too, so a joint added later is found.
void CZKineChain::EnsureJointList() {
    if (JointListHolds()) return;
    const int32_t slots = std::max(GetChildCount() - 1, 0);
    m_joints.assign(static_cast<size_t>(slots), {});
    for (int32_t i = 1; i <= slots; ++i) {
        CZFullKS* pose = PoseOfChild(*this, i);
        CZFullKS* reference = PoseOfChild(*this, i - 1);
        // The slot keeps its null link, and the slots after it keep their numbers.
        if (!pose || !reference) continue;
        // A joint is an input processor of both its poses, so searching the constrained child's
        // list is enough to find it.
        const auto& inputs = pose->GetInputProcessors();
        for (int32_t at = pose->FindInputProcessor(zcid::kJointCns, zparam::kNone, 0); at >= 0;
             at = pose->FindInputProcessor(zcid::kJointCns, zparam::kNone, at + 1)) {
            CZEntity* e = inputs[at];
            // The search asks for the joint family, but only pins and balls can serve as chain
            // joints.
            if (!e || !(e->IsKindOf(zcid::kPinJointCns) || e->IsKindOf(zcid::kBallJointCns))) continue;
            auto* joint = static_cast<CZJointCns*>(e);
            // The same list also holds the joint to the next bone, for which this pose is the
            // reference, and may hold joints to objects outside the chain. Both ends must match;
            // the first match is taken.
            if (joint->GetConstrainedObject() != pose || joint->GetReferenceObject() != reference) continue;
            m_joints[static_cast<size_t>(i - 1)].Set(joint);
            break;
        }
    }
    m_jointsListed = true;
}

// Joint k links child k with child k + 1. The result is null for an index out of range and for a
// slot where no joint was found.
CZJointCns* CZKineChain::GetJoint(int32_t k) {
    EnsureJointList();
    if (k < 0 || k >= static_cast<int32_t>(m_joints.size())) return nullptr;
    return m_joints[static_cast<size_t>(k)].Get();
}

// Null also when the joint in that slot is a pin, so callers need only one test before using ball
// methods.
CZBallJointCns* CZKineChain::GetBallJoint(int32_t k) {
    CZJointCns* j = GetJoint(k);
    return j && j->IsKindOf(zcid::kBallJointCns) ? static_cast<CZBallJointCns*>(j) : nullptr;
}

CZPinJointCns* CZKineChain::GetPinJoint(int32_t k) {
    CZJointCns* j = GetJoint(k);
    return j && j->IsKindOf(zcid::kPinJointCns) ? static_cast<CZPinJointCns*>(j) : nullptr;
}

// Clearing the flag as well matters for a chain with fewer than two children, where an empty list
// would already have the right size.
void CZKineChain::DropJointList() {
    m_joints.clear();
    m_jointsListed = false;
}

void CZKineChain::SetJointsFollow(bool on) {
    // With no children the bound is -1 and the loop does not run; slots without a joint are
    // skipped.
    for (int32_t k = 0; k < GetChildCount() - 1; ++k)
        if (CZJointCns* j = GetJoint(k)) j->SetFollow(on);
}

// ---------------------------------------------------------------------------
// Bones

namespace {

// The pivot of joint j in its reference frame (ball 40210001, pin 40211000).
bool ReferencePivot(CZJointCns* j, CZVector3& out) {
    if (!j) return false;
    if (j->IsKindOf(zcid::kBallJointCns))
        static_cast<CZBallJointCns*>(j)->GetReferencePivot(0, out);
    else if (j->IsKindOf(zcid::kPinJointCns))
        static_cast<CZPinJointCns*>(j)->GetReferenceAnchor(0, out);
    else
        return false;
    return true;
}

}  // namespace

// Gives, in the bone's own frame, the point where child i hangs from the joint above it, which is
// joint i - 1. The root has no joint above and starts at its origin. On false the output is
// untouched.
bool CZKineChain::GetStartPoint(int32_t i, CZVector3& out) {
    CZObject* child = GetChildAt(i);
    if (!child || !child->IsKineChainBone()) return false;
    switch (static_cast<CZKineChainBone*>(child)->GetJointKind()) {
        case kRootBone:
            out = {0.0f, 0.0f, 0.0f};
            return true;
        // These kinds hang from a ball. If the slot holds a pin or nothing, the bone has no start
        // point and the call fails.
        case kInnerBone:
        case kInnerBone2:
        case kEndBoneUnderBall:
            if (CZBallJointCns* ball = GetBallJoint(i - 1)) {
                ball->GetConstrainedPivot(0, out);
                return true;
            }
            return false;
        case kEndBoneUnderPin:
            if (CZPinJointCns* pin = GetPinJoint(i - 1)) {
                pin->GetConstrainedAnchor(0, out);
                return true;
            }
            return false;
        default:
            return false;
    }
}

// Gives the far end in the bone's own frame. Child i is the reference of joint i, so that joint's
// reference pivot is already in the right frame.
bool CZKineChain::GetEndPoint(int32_t i, CZVector3& out) {
    CZObject* child = GetChildAt(i);
    if (!child || !child->IsKineChainBone()) return false;
    switch (static_cast<CZKineChainBone*>(child)->GetJointKind()) {
        case kRootBone:
        case kInnerBone:
        case kInnerBone2:
            return ReferencePivot(GetJoint(i), out);
        // End bones carry no further joint and end at their own origin. That makes the last pose's
        // position the end of the chain, as GetEndPosition and SetEndPosition treat it.
        case kEndBoneUnderPin:
        case kEndBoneUnderBall:
            out = {0.0f, 0.0f, 0.0f};
            return true;
        default:
            return false;
    }
}

bool CZKineChain::GetBonePoints(int32_t i, CZVector3& start, CZVector3& end) {
    // Works on copies, so when only one of the two points can be found the caller's values both
    // stay.
    CZVector3 a = start, b = end;
    if (!GetStartPoint(i, a) || !GetEndPoint(i, b)) return false;
    start = a;
    end = b;
    return true;
}

bool CZKineChain::GetBonePointsInChain(int32_t i, CZVector3& start, CZVector3& end) {
    CZVector3 a, b;
    if (!GetBonePoints(i, a, b)) return false;
    // The pose matrix takes both points from the bone's frame into the chain's, scale included.
    if (const CZFullKS* pose = PoseOfChild(*this, i)) {
        const CZMatrix4& m = pose->GetMatrix();
        a.TransformPoint(m);
        b.TransformPoint(m);
    }
    start = a;
    end = b;
    return true;
}

// ---------------------------------------------------------------------------
// Poses

CZOrientation CZKineChain::GetRootOrientation() const {
    const CZFullKS* root = PoseOfChild(*this, 0);
    return root ? root->GetOrientation() : CZOrientation{};
}

bool CZKineChain::GetEndPosition(CZVector3& out) const {
    const CZFullKS* pose = PoseOfChild(*this, GetChildCount() - 1);
    if (!pose) return false;
    out = pose->GetPosition();
    return true;
}

// Does nothing when the last child has no pose.
void CZKineChain::SetEndPosition(const CZVector3& p) {
    CZFullKS* pose = PoseOfChild(*this, GetChildCount() - 1);
    if (!pose) return;
    pose->SetPosition(p);
    // A group constraint holding the bone's position would pull it back to
    // the old offset: it takes the new one.
    auto* group = dynamic_cast<CZBasePoseCns*>(ZFindGroupCns(pose));
    if (group && group->IsActive() && group->IsPositionEnabled())
        group->RecaptureOffsets(CZFullKS::kPosition);
}

// Turns the ball joint itself and leaves the stored orientation alone; SetStoredOrientationParam
// does the reverse.
void CZKineChain::SetBallOrientation(const CZOrientation& o) {
    if (CZBallJointCns* ball = GetBallJoint(0)) ball->SetRelativeOrientation(0, o);
}

// The pin is joint 1, between children 1 and 2, so a chain without a pin in that slot ignores the
// call.
void CZKineChain::SetPinAngle(float a) {
    if (CZPinJointCns* pin = GetPinJoint(1)) pin->SetAngle(a);
}

// Solves for one bone under the ball: its pivot, scaled and turned, must land on the shoulder, so
// the origin is the shoulder minus that vector. With no turn, scale 1, shoulder (0,10,0) and pivot
// (0,4,0), the origin is (0,6,0).
bool CZKineChain::ComputeForwardPoseB(ZChainForwardPose& out) {
    CZBallJointCns* ball = GetBallJoint(0);
    const CZFullKS* bone = PoseOfChild(*this, 1);
    if (!ball || !bone) return false;
    ball->GetRestPosition(out.shoulder);
    out.upperOrientation.SetProduct(GetRootOrientation(), m_storedOrientation);
    CZVector3 pivot;
    ball->GetConstrainedPivot(0, pivot);
    CZVector3 turned;
    out.upperOrientation.GetRotated(Scaled(pivot, bone->GetScale()), turned);
    out.endOrigin = out.shoulder - turned;
    // There is no second joint here, so the elbow is given the end's position.
    out.elbow = out.endOrigin;
    return true;
}

// Walks from the shoulder across the upper bone to the elbow, then across the lower bone to its
// origin. With no turns, scale 1, shoulder (0,0,0), ball pivot (-5,0,0) and pin reference (5,0,0),
// the span is (10,0,0), which is also the elbow. A constrained pin anchor of (-8,0,0) then puts
// the end at (18,0,0).
bool CZKineChain::ComputeForwardPose(ZChainForwardPose& out) {
    CZBallJointCns* ball = GetBallJoint(0);
    CZPinJointCns* pin = GetPinJoint(1);
    const CZFullKS* upper = PoseOfChild(*this, 1);
    const CZFullKS* lower = PoseOfChild(*this, 2);
    // Tested before the first write, so a false result leaves the output untouched.
    if (!ball || !pin || !upper || !lower) return false;
    ball->GetRestPosition(out.shoulder);
    out.upperOrientation.SetProduct(GetRootOrientation(), m_storedOrientation);
    CZVector3 ballPivot, pinReference, pinConstrained;
    ball->GetConstrainedPivot(0, ballPivot);
    pin->GetReferenceAnchor(0, pinReference);
    pin->GetConstrainedAnchor(0, pinConstrained);
    CZVector3 upperSpan;
    out.upperOrientation.GetRotated(Scaled(pinReference - ballPivot, upper->GetScale()), upperSpan);
    out.elbow = out.shoulder + upperSpan;
    CZOrientation lowerOrientation;
    lowerOrientation.SetQuat(ZAxisVectorAngleToQuat({0.0f, 0.0f, 1.0f}, GetStoredPinAngle()));
    // Gives upper x pin turn, so the stored angle turns about the upper bone's z axis and the
    // lower bone follows each turn of the upper one.
    lowerOrientation.PreMultiply(out.upperOrientation);
    CZVector3 lowerSpan;
    lowerOrientation.GetRotated(Scaled(pinConstrained, lower->GetScale()), lowerSpan);
    // The anchor is a point of the lower bone measured from its origin, so the origin lies at the
    // elbow minus the turned anchor.
    out.endOrigin = out.elbow - lowerSpan;
    return true;
}

// ---------------------------------------------------------------------------
// Stored pose

void CZKineChain::CapturePose() {
    // Without a ball joint in slot 0 the orientation stored before is kept.
    if (CZBallJointCns* ball = GetBallJoint(0)) ball->GetRelativeOrientation(0, m_storedOrientation);
}

void CZKineChain_BP::CapturePose() {
    CZKineChain::CapturePose();
    if (CZPinJointCns* pin = GetPinJoint(1)) m_storedAngle = pin->GetAngle();
}

void CZKineChain::ApplyStoredPose() {
    ZChainForwardPose pose;
    // Computed before the joints are set, so it reads the pivots and the rest position as they
    // were before the setters ran. The angles come from the stored values, not from the joints.
    const bool placed = GetChainKind() == 0 ? ComputeForwardPoseB(pose) : ComputeForwardPose(pose);
    SetBallOrientation(m_storedOrientation);
    if (GetChainKind() == 1) SetPinAngle(GetStoredPinAngle());
    // The end goes last, after both joints have their values. When a joint or bone is missing, the
    // joints found are still set but the end stays where it is.
    if (placed) SetEndPosition(pose.endOrigin);
}

// ---------------------------------------------------------------------------
// Modes

void CZKineChain::ChangeMode(int32_t mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    // In these two modes the joints' stored values drive the bones; with the mode off the joints
    // follow the bones instead. Other modes leave the follow flags as they are.
    if (mode == kModeInverse || mode == kModeForward)
        SetJointsFollow(false);
    else if (mode == kModeOff)
        SetJointsFollow(true);
    // Writes the end's own position back. The coordinates stay the same, but the write goes
    // through SetEndPosition, so an active group constraint on the position also takes its offset
    // anew.
    CZVector3 end;
    if (GetEndPosition(end)) SetEndPosition(end);
}

void CZKineChain_B::SetMode(int32_t mode) {
    ChangeMode(mode);
}

void CZKineChain_BP::SetMode(int32_t mode) {
    ChangeMode(mode);
}

// ---------------------------------------------------------------------------
// Object

const CZBox3D* CZKineChain::GetLocalBBox() {
    m_localBox.SetEmpty();
    // Starting from a unit cube gives a chain without children, or with empty bones, a box of some
    // size. The children's boxes are then added through their poses.
    m_localBox.AddPoint({-0.5f, -0.5f, -0.5f});
    m_localBox.AddPoint({0.5f, 0.5f, 0.5f});
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        CZObject* child = GetChildAt(i);
        if (!child) continue;
        const CZBox3D* box = child->GetLocalBBox();
        if (box) ZTransformBoxByKS(*box, child->GetKS(), m_localBox, nullptr);
    }
    // Points at a member that the next call rebuilds, so a caller that needs the box longer must
    // copy it.
    return &m_localBox;
}

void CZKineChain::Reset() {
    // Nothing is lost with the list, since the next GetJoint searches for the joints again.
    DropJointList();
    CZCompositeObject::Reset();
}

int32_t CZKineChain::WriteData(CZOStream& stream) {
    int32_t r = CZCompositeObject::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteCompactLong(4, m_mode);
    if (r < 0) return r;
    // Virtual, so a derived chain can append its own values after the mode. ReadData must follow
    // the same order.
    return WriteStoredPose(stream);
}

int32_t CZKineChain::ReadData(CZIStream& stream) {
    int32_t r = CZCompositeObject::ReadData(stream);
    if (r < 0) return r;
    int32_t mode = 0;
    r = stream.ReadCompactLong(4, mode);
    if (r < 0) return r;
    // Kept as read (a mode past 3 does nothing), so the record writes back.
    m_mode = mode;
    // The mode above was stored directly and not through SetMode, so loading changes no follow
    // flag and does not move the end bone.
    return ReadStoredPose(stream);
}

int32_t CZKineChain::WriteStoredPose(CZOStream& stream) {
    return m_storedOrientation.WriteToStream(stream);
}

int32_t CZKineChain::ReadStoredPose(CZIStream& stream) {
    // Read into a local, so a failure halfway leaves the stored orientation whole.
    CZOrientation o;
    const int32_t r = o.ReadFromStream(stream);
    if (r < 0) return r;
    m_storedOrientation.Assign(o);
    return r;
}

// The angle follows the orientation written by the base class; ReadStoredPose reads them in the
// same order.
int32_t CZKineChain_BP::WriteStoredPose(CZOStream& stream) {
    const int32_t r = CZKineChain::WriteStoredPose(stream);
    if (r < 0) return r;
    return stream.WriteFloat(m_storedAngle);
}

int32_t CZKineChain_BP::ReadStoredPose(CZIStream& stream) {
    const int32_t r = CZKineChain::ReadStoredPose(stream);
    if (r < 0) return r;
    return stream.ReadFloat(m_storedAngle);
}

// ---------------------------------------------------------------------------
// Bone

CZKineChain* CZKineChainBone::GetChain() const {
    // Only the first parent is looked at; a bone whose first parent is not a chain counts as
    // having none.
    CZObject* parent = GetParentAt(0);
    return parent && parent->IsKindOf(zcid::kKineChain) ? static_cast<CZKineChain*>(parent) : nullptr;
}

// The chain and index are for use only after true. On false the chain may already be set while the
// index is negative, or the chain is null and the index unchanged.
bool CZKineChainBone::Locate(CZKineChain*& chain, int32_t& index) const {
    chain = GetChain();
    if (!chain) return false;
    index = chain->GetChildIndex(this);
    return index >= 0;
}

bool CZKineChainBone::HostOption() const {
    IZFramework* fw = GetFramework();
    return !fw || fw->Interaction().QueryHostOption1();
}

bool CZKineChainBone::IsParamWritable(CZParamID id) const {
    return HostOption() && CZUnitObject::IsParamWritable(id);
}

void CZKineChainBone::Draw(CZDrawContext*, IZGraphPort* port) {
    CZKineChain* chain = nullptr;
    int32_t i = -1;
    if (!port || !Locate(chain, i)) return;
    // The root has no body to draw, only a cross where the first joint sits.
    if (m_jointKind == kRootBone) {
        CZVector3 end;
        if (!chain->GetEndPoint(i, end)) return;
        port->PushMatrix();
        port->TranslateV(end);
        port->DrawAxisCross();
        port->PopMatrix();
        return;
    }
    // The range test relies on the inner and end bone kinds having consecutive values in this
    // order.
    if (m_jointKind < kInnerBone || m_jointKind > kEndBoneUnderBall) return;
    CZVector3 a, b;
    if (!chain->GetBonePoints(i, a, b)) return;
    const float d = ZDistance(a, b);
    // The body is a stretched octahedron, widest a tenth of the way from start to end. For a bone
    // from (0,0,0) to (10,0,0), c is (1,0,0), the half height l is 1 and the half width m is 0.5.
    const CZVector3 c = a + (b - a) * 0.1f;
    const float l = 0.1f * d, m = 0.05f * d;
    const CZVector3 up{0.0f, l, 0.0f}, side{0.0f, 0.0f, m};
    auto vertex = [port](const CZVector3& v) { port->Vertex3f(v.x, v.y, v.z); };
    // Three closed loops make up the wire shape: the outline through the up corners, the outline
    // through the side corners, and the ring joining those four corners.
    port->BeginLineLoop();
    vertex(a);
    vertex(c + up);
    vertex(b);
    vertex(c - up);
    port->End();
    port->BeginLineLoop();
    vertex(a);
    vertex(c - side);
    vertex(b);
    vertex(c + side);
    port->End();
    port->BeginLineLoop();
    vertex(c + up);
    vertex(c - side);
    vertex(c - up);
    vertex(c + side);
    port->End();
    // Inner bones skip the cross, because the next bone starts at their end.
    if (IsEndBone()) {
        port->PushMatrix();
        port->TranslateV(b);
        port->DrawAxisCross();
        port->PopMatrix();
    }
}

const CZBox3D* CZKineChainBone::GetLocalBBox() {
    m_localBox.SetEmpty();
    CZKineChain* chain = nullptr;
    int32_t i = -1;
    // A bone outside a chain gives an empty box, not a null pointer.
    if (!Locate(chain, i)) return &m_localBox;
    if (m_jointKind == kRootBone) {
        CZVector3 end;
        if (chain->GetEndPoint(i, end)) {
            // The root has no length to measure, so it takes a unit cube around the point where
            // its cross is drawn.
            m_localBox.AddPoint(end - CZVector3{0.5f, 0.5f, 0.5f});
            m_localBox.AddPoint(end + CZVector3{0.5f, 0.5f, 0.5f});
        }
    } else if (m_jointKind >= kInnerBone && m_jointKind <= kEndBoneUnderBall) {
        CZVector3 a, b;
        if (chain->GetBonePoints(i, a, b)) {
            const float d = ZDistance(a, b);
            // Uses the same proportions as Draw, so both must change together. For a bone from
            // (0,0,0) to (10,0,0) the corners are (0,1,0.5) and (10,-1,-0.5).
            const CZVector3 offset{0.0f, 0.1f * d, 0.05f * d};
            m_localBox.AddPoint(a + offset);
            m_localBox.AddPoint(b - offset);
        }
    }
    return &m_localBox;
}

// The sphere has the line from start to end as its diameter. Points (0,0,0) and (0,6,8) give
// centre (0,3,4), radius 5 and squared radius 25; the squared value must be renewed along with the
// radius.
const CZSphere* CZKineChainBone::GetWorldBoundingSphere() {
    CZKineChain* chain = nullptr;
    int32_t i = -1;
    if (!Locate(chain, i)) {
        m_sphere.SetZero();
        return &m_sphere;
    }
    CZVector3 a, b;
    if (chain->GetBonePointsInChain(i, a, b)) {
        m_sphere.centre = (a + b) * 0.5f;
        m_sphere.radius = 0.5f * ZDistance(a, b);
        m_sphere.radiusSquared = m_sphere.radius * m_sphere.radius;
    }
    return &m_sphere;
}

int32_t CZKineChainBone::WriteData(CZOStream& stream) {
    const int32_t r = CZUnitObject::WriteData(stream);
    if (r < 0) return r;
    return stream.WriteCompactLong(6, m_jointKind);
}

// The kind decides which joint the chain consults for this bone. A value outside the known kinds
// meets the default cases of GetStartPoint and GetEndPoint, which return false, and Draw then
// draws nothing.
int32_t CZKineChainBone::ReadData(CZIStream& stream) {
    const int32_t r = CZUnitObject::ReadData(stream);
    if (r < 0) return r;
    return stream.ReadCompactLong(6, m_jointKind);
}
