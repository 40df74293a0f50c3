/*
 * Solves the pose of a constrained object from two local joint frames, one per object. Evaluate
 * refreshes the joint value through UpdateValue, asks the virtual hooks for the demanded anchor
 * and target orientation, and adds the resulting pose to the mixer. The Update methods run the
 * same relation backwards: they take the current poses as given and solve for the constrained
 * frame, which is how rest-frame edits and interactive moves are absorbed. Both directions share
 * the two stored frames and the demand hooks, so an override of a hook changes evaluation and
 * re-fitting together.
 */
#include "animation/joints/FramedJointCns.h"

#include "animation/constraints/GeometricCns.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Matrix4.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/values/TypedValue.h"
#include "scene/objects/Object.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <array>

namespace {

// The array index is the preset number both when reading and when writing, so the order is part of
// the parameter's meaning.
constexpr std::array<CZVector3, 6> kFramedPresets = {{{1.0f, 0.0f, 0.0f},
                                                      {0.0f, 1.0f, 0.0f},
                                                      {0.0f, 0.0f, 1.0f},
                                                      {-1.0f, 0.0f, 0.0f},
                                                      {0.0f, -1.0f, 0.0f},
                                                      {0.0f, 0.0f, -1.0f}}};
// An axis turned onto a preset comes back with rounding error, so an exact comparison could report
// 6 for a preset just written.
constexpr float kFramedPresetTolerance = 0.001f;
// The preset that names no axis direction.
constexpr int32_t kFramedAnyAxis = 6;

// Component-wise product, used to apply a per-axis scale to a local point before it is rotated:
// (3, 4, 5) with scale (2, 1, 1) gives (6, 4, 5).
CZVector3 ZFramedTimes(const CZVector3& a, const CZVector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames

void CZFramedJointCns::GetConstrainedAnchor(int32_t space, CZVector3& out) const {
    out = space == zjoint::kParentSpace ? PointToParent(GetConstrainedObject(), m_constrainedFrame.position)
                                        : m_constrainedFrame.position;
}

void CZFramedJointCns::SetConstrainedAnchor(int32_t space, const CZVector3& v) {
    // A parent-space point is converted once, against the object's current pose, and kept locally;
    // later moves of the object carry the anchor along.
    m_constrainedFrame.position =
        space == zjoint::kParentSpace ? PointFromParent(GetConstrainedObject(), v) : v;
    MarkGizmoBoxStale();
}

void CZFramedJointCns::GetReferenceAnchor(int32_t space, CZVector3& out) const {
    out = space == zjoint::kParentSpace ? PointToParent(GetReferencePose(), m_referenceFrame.position)
                                        : m_referenceFrame.position;
}

void CZFramedJointCns::SetReferenceAnchor(int32_t space, const CZVector3& v) {
    m_referenceFrame.position = space == zjoint::kParentSpace ? PointFromParent(GetReferencePose(), v) : v;
    MarkGizmoBoxStale();
}

void CZFramedJointCns::GetConstrainedOrientation(int32_t space, CZOrientation& out) const {
    if (space == zjoint::kParentSpace)
        out.Assign(OriToParent(GetConstrainedObject(), m_constrainedFrame.orientation));
    else
        out.Assign(m_constrainedFrame.orientation);
}

void CZFramedJointCns::SetConstrainedOrientation(int32_t space, const CZOrientation& v) {
    if (space == zjoint::kParentSpace)
        m_constrainedFrame.orientation.Assign(OriFromParent(GetConstrainedObject(), v));
    else
        m_constrainedFrame.orientation.Assign(v);
}

void CZFramedJointCns::GetReferenceOrientation(int32_t space, CZOrientation& out) const {
    if (space == zjoint::kParentSpace)
        out.Assign(OriToParent(GetReferencePose(), m_referenceFrame.orientation));
    else
        out.Assign(m_referenceFrame.orientation);
}

// Unlike SetRestOrientation, this writes the reference frame without calling RefitAfterTurn, so
// the constrained frame keeps its old orientation.
void CZFramedJointCns::SetReferenceOrientation(int32_t space, const CZOrientation& v) {
    if (space == zjoint::kParentSpace)
        m_referenceFrame.orientation.Assign(OriFromParent(GetReferencePose(), v));
    else
        m_referenceFrame.orientation.Assign(v);
    MarkGizmoBoxStale();
}

void CZFramedJointCns::GetRestPosition(CZVector3& out) const {
    out = PointToParent(GetReferencePose(), m_referenceFrame.position);
}

void CZFramedJointCns::SetRestPosition(const CZVector3& p) {
    m_referenceFrame.position = PointFromParent(GetReferencePose(), p);
    // Must follow the write above: by default the demanded anchor is read back from the reference
    // frame's position.
    UpdateConstrainedAnchor();
    MarkGizmoBoxStale();
}

void CZFramedJointCns::GetRestOrientation(CZOrientation& out) const {
    out.Assign(OriToParent(GetReferencePose(), m_referenceFrame.orientation));
}

void CZFramedJointCns::SetRestOrientation(const CZOrientation& o) {
    m_referenceFrame.orientation.Assign(OriFromParent(GetReferencePose(), o));
    // The hook reads the reference orientation just stored, so it has to run after the assignment.
    // With the default hook the constrained frame takes up the turn, and the object itself is not
    // asked to rotate.
    RefitAfterTurn();
    MarkGizmoBoxStale();
}

CZVector3 CZFramedJointCns::GetAxis() const {
    const CZVector3 local = m_referenceFrame.orientation.GetXAxis();
    const CZFullKS* reference = GetReferencePose();
    // Without a reference pose the local axis is returned as it is; SetAxis likewise then takes
    // its direction as local.
    if (!reference) return local;
    CZVector3 out;
    reference->GetOrientationRef().GetRotatedByMatrix(local, out);
    return out;
}

void CZFramedJointCns::SetAxis(const CZVector3& d) {
    // A zero vector gives no direction to turn the axis onto.
    if (d.IsZero()) return;
    CZVector3 local = d;
    if (const CZFullKS* reference = GetReferencePose())
        reference->GetOrientationRef().GetInverseRotated(d, local);
    TurnReferenceAxis(local);
}

CZVector3 CZFramedJointCns::GetConstrainedAxisInParent() const {
    return OriToParent(GetConstrainedObject(), m_constrainedFrame.orientation).GetXAxis();
}

void CZFramedJointCns::TurnReferenceAxis(const CZVector3& local) {
    m_referenceFrame.orientation.TurnAxisTowards(0, local);
    RefitAfterTurn();
    MarkGizmoBoxStale();
}

int32_t CZFramedJointCns::GetAxisPreset() const {
    const CZVector3 x = GetPresetFrame().GetXAxis();
    for (size_t i = 0; i < kFramedPresets.size(); ++i)
        if (x.IsNear(kFramedPresets[i], kFramedPresetTolerance)) return static_cast<int32_t>(i);
    // The presets lie much further apart than the tolerance, so at most one can match: (0, -1,
    // 0.0005) gives 4, while an axis halfway between x and y gives 6.
    return kFramedAnyAxis;
}

// Writing 6 to an axis that already matches no preset leaves it alone. Otherwise (1, 1, 1) is used
// because its unit components, about 0.577, are far from every preset.
void CZFramedJointCns::SetAxisPreset(int32_t preset) {
    // A preset names the axis in its pose's frame, as reading compares it:
    // written and read back it is the same preset whatever the pose's
    // rotation.
    if (preset >= 0 && preset < static_cast<int32_t>(kFramedPresets.size()))
        TurnPresetAxis(kFramedPresets[static_cast<size_t>(preset)]);
    else if (preset == kFramedAnyAxis && GetAxisPreset() != kFramedAnyAxis)
        TurnPresetAxis({1.0f, 1.0f, 1.0f});
}

CZVector3 CZFramedJointCns::DemandedAnchorInParent() const {
    CZVector3 rest;
    GetRestPosition(rest);
    return rest;
}

CZOrientation CZFramedJointCns::TargetOrientation() const {
    CZOrientation target;
    // The frame's parent orientation is target x local, so the target is demanded x
    // inverse(local). With both about z, a demand of 90 degrees and a local frame of 30 degrees
    // give a target of 60.
    target.SetQuotient(DemandedFrameInParent(), m_constrainedFrame.orientation);
    return target;
}

void CZFramedJointCns::UpdateConstrainedAnchor() {
    // Example: an unrotated, unscaled object at (2, 0, 0) with a demanded anchor at (5, 0, 0) gets
    // the local anchor (3, 0, 0).
    m_constrainedFrame.position = PointFromParent(GetConstrainedObject(), DemandedAnchorInParent());
}

void CZFramedJointCns::UpdateConstrainedFrame() {
    m_constrainedFrame.orientation.Assign(OriFromParent(GetConstrainedObject(), DemandedFrameInParent()));
}

// The arguments only supply the midpoint; the setters convert through the linked poses, so the
// links must be in place first.
void CZFramedJointCns::PlaceBetween(const CZFullKS* reference, const CZFullKS* constrained) {
    if (!reference || !constrained) return;
    SetRestPosition((reference->GetPosition() + constrained->GetPosition()) * 0.5f);
    CZOrientation identity;
    SetRestOrientation(identity);
}

// ---------------------------------------------------------------------------
// Constraint

int32_t CZFramedJointCns::GetPositionFreedom(CZTypedValue& value) const {
    CZVector3 anchor;
    GetConstrainedAnchor(zjoint::kParentSpace, anchor);
    value.SetVct3(anchor);
    return kFreedomFixed;
}

CZFramedJointCns* CZFramedJointCns::CreateCloneFor(CZEntity* object, CZFullKS*& pose, CZProcessor*& mixer) {
    IZFramework* fw = GetFramework();
    pose = PoseOf(object);
    if (!fw || !pose) return nullptr;
    mixer = fw->Animation().GetPoseMixer(pose, zjoint::kPriority, true);
    // The class id makes the new processor the same kind as this joint; it is not in the world
    // list until AddClone.
    return dynamic_cast<CZFramedJointCns*>(fw->Entities().CreateProcessor(GetClassID()));
}

CZConstraint* CZFramedJointCns::AddClone(CZFramedJointCns* clone) {
    if (IZFramework* fw = GetFramework()) fw->WorldLists().AddProcessor(clone, true);
    return clone;
}

float CZFramedJointCns::GetGizmoRadius() const {
    return CZGeometricCns::PosesGizmoRadius(GetPoseA(), GetPoseB(), GetGizmoFactor());
}

// The matrix pushed here stays on the stack, so the caller has to pop it. Unit scale keeps the
// reference object's scale out of the drawing.
void CZFramedJointCns::PushRestFrame(IZGraphPort& port) const {
    CZVector3 restPosition;
    CZOrientation restOrientation;
    GetRestPosition(restPosition);
    GetRestOrientation(restOrientation);
    CZMatrix4 frame;
    frame.SetFromPose(restPosition, restOrientation, {1.0f, 1.0f, 1.0f});
    port.PushMatrix();
    port.MultMatrix(frame.Data());
}

void CZFramedJointCns::SetGizmoColor(IZGraphPort& port, bool marked, float r, float g, float b) {
    if (marked)
        port.SetColor(1.0f, 0.5f, 0.0f, 1.0f);
    else
        port.SetColor(r, g, b, 1.0f);
}

// ---------------------------------------------------------------------------
// Processor

int32_t CZFramedJointCns::Evaluate() {
    const CZFullKS* reference = GetReferencePose();
    const CZFullKS* constrained = GetConstrainedObject();
    CZPoseMixer* mixer = GetOutputMixer();
    if (!reference || !constrained || !mixer) return zr::kNotHandled;
    // Has to come first, since the target and the demanded anchor may depend on the value.
    UpdateValue();
    const CZOrientation target = TargetOrientation();
    const CZVector3 anchor = DemandedAnchorInParent();
    CZVector3 turned;
    // Example: anchor (1, 0, 0), scale 2 and a target turning x onto y give (0, 2, 0); a demanded
    // anchor of (5, 5, 0) then puts the object at (5, 3, 0).
    target.GetRotated(ZFramedTimes(m_constrainedFrame.position, constrained->GetScale()), turned);
    const float w = GetMixWeight();
    // The position was solved for this very target orientation, so both go in with the same
    // weight.
    mixer->AddPosition(anchor - turned, w);
    mixer->AddOrientation(target, w);
    return zr::kOk;
}

bool CZFramedJointCns::OnWatchedParamEdited(int32_t editFlags, CZParamID id) {
    // Bit 0 wins: with both bits set the value is derived again and no frame is re-fitted.
    if (editFlags & 1) {
        UpdateValue();
        return true;
    }
    if (!(editFlags & 2) || !RefitsAfterEdits()) return false;
    const CZPoseMixer* mixer = GetOutputMixer();
    if (!mixer) return false;
    bool ran = false;
    // The anchor has the wider test because its local position depends on the object's rotation as
    // well as its position.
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
// Parameters

int32_t CZFramedJointCns::GetParamUnit(CZParamID id) const {
    const ZFrameParamIds& ids = GetFrameParamIds();
    if (id == ids.constrainedAnchor || id == ids.referenceAnchor || id == ids.restPosition) return 1;
    if (id == ids.constrainedOrientation || id == ids.referenceOrientation || id == ids.restOrientation)
        return 9;
    // Ids outside the frame parameters get 0, so a joint with further parameters answers for those
    // in its override.
    return 0;
}

// For an id that is not a frame orientation, out keeps whatever the caller put in it.
void CZFramedJointCns::GetParamAux(CZParamID id, int32_t space, CZVector3& out) {
    const ZFrameParamIds& ids = GetFrameParamIds();
    if (id == ids.constrainedOrientation)
        GetVct3(ids.constrainedAnchor, space, out);
    else if (id == ids.referenceOrientation)
        GetVct3(ids.referenceAnchor, space, out);
    else if (id == ids.restOrientation)
        GetVct3(ids.restPosition, space, out);
}

void CZFramedJointCns::SetParamAux(CZParamID id, int32_t space, const CZVector3& v) {
    const ZFrameParamIds& ids = GetFrameParamIds();
    if (id == ids.constrainedOrientation)
        SetVct3(ids.constrainedAnchor, space, v);
    else if (id == ids.referenceOrientation)
        SetVct3(ids.referenceAnchor, space, v);
    else if (id == ids.restOrientation)
        SetVct3(ids.restPosition, space, v);
}
