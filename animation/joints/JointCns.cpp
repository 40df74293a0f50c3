/*
 * Wires a joint to its two poses and its mixer, answers the processor's port queries, converts
 * frames between a pose and its parent space, and stores the joint's record. The changes to the
 * links made here share one order: leave the lists of the entities linked now, store the new
 * links, then join the lists of the new ones. Which pose is the reference comes from
 * ReferenceIsPoseA, so the role getters, the ports and the mixer handover work for either layout.
 * Changes to the follow flag or the roles end in Rebind, which hands the joint to the framework.
 */
#include "animation/joints/JointCns.h"

#include "animation/constraints/GeometricCns.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/Object.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/services/InteractionServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

// ---------------------------------------------------------------------------
// Links

CZObject* CZJointCns::OwnerOf(CZEntity* pose) {
    return CZGeometricCns::OwnerOf(pose);
}

CZFullKS* CZJointCns::PoseOf(CZEntity* entity) {
    return CZGeometricCns::PoseOf(entity);
}

void CZJointCns::LinkInputsOutputs() {
    AttachToInputEntity(m_poseA.Get());
    AttachToInputEntity(m_poseB.Get());
    AttachToOutputEntity(m_mixer.Get());
}

// Finds the entities through the links as they stand, so it must run before a link is set or
// cleared. Run afterwards, it would leave this joint in the lists of the old pose or mixer.
void CZJointCns::UnlinkInputsOutputs() {
    if (CZFullKS* a = m_poseA.Get()) DetachFromInputEntity(a);
    if (CZFullKS* b = m_poseB.Get()) DetachFromInputEntity(b);
    if (CZPoseMixer* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
}

void CZJointCns::SetLinks(CZFullKS* poseA, CZFullKS* poseB, CZProcessor* mixer) {
    UnlinkInputsOutputs();
    m_poseA.Set(poseA);
    m_poseB.Set(poseB);
    // The class test must come before the cast. A processor of another class is stored as null,
    // which UnlinkInputsOutputs later skips.
    m_mixer.Set(mixer && mixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(mixer) : nullptr);
    LinkInputsOutputs();
}

bool CZJointCns::SetOutputMixer(CZProcessor* mixer, bool /*flag*/) {
    // Refused before anything is unlinked, so a false result leaves the joint wired as it was.
    if (!mixer || !mixer->IsKindOf(zcid::kPoseMixer)) return false;
    auto* next = static_cast<CZPoseMixer*>(mixer);
    UnlinkInputsOutputs();
    m_mixer.Set(next);
    // The mixer moves the constrained object: a joint handed to another
    // object's mixer holds that object, not the one it held before.
    if (CZFullKS* target = next->GetTarget()) (ReferenceIsPoseA() ? m_poseB : m_poseA).Set(target);
    LinkInputsOutputs();
    return true;
}

void CZJointCns::SetReferenceMixer(CZProcessor* mixer) {
    UnlinkInputsOutputs();
    // ReferenceIsPoseA keeps its answer, so swapping the poses is what swaps the roles. For a
    // joint whose pose A is constrained, A = hand and B = arm become A = arm and B = hand, and the
    // hand is now the reference. The frames must swap in the same call, or each pose would be
    // paired with the other's frame.
    ExchangeFrames();
    CZFullKS* a = m_poseA.Get();
    m_poseA.Set(m_poseB.Get());
    m_poseB.Set(a);
    m_mixer.Set(mixer && mixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(mixer) : nullptr);
    LinkInputsOutputs();
    MarkGizmoBoxStale();
    Rebind();
}

void CZJointCns::Rebind() {
    // Without a framework the rebind is skipped, while the change that led to it stays stored.
    if (IZFramework* fw = GetFramework()) fw->Animation().RebindProcessorMixers(this);
}

void CZJointCns::SetFollow(bool on) {
    // Setting the same value again returns here and so costs no rebind.
    if (on == m_follow) return;
    m_follow = on;
    Rebind();
}

// ---------------------------------------------------------------------------
// Ports

void CZJointCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            entity = const_cast<CZJointCns*>(this);
            break;
        case 1:
            entity = GetReferencePose();
            break;
        case 2:
            entity = GetConstrainedObject();
            break;
        default:
            // An index outside 0 to 2 leaves both the entity and the id as the caller passed them.
            return;
    }
    id = zparam::kAny;
}

int32_t CZJointCns::GetInputBound(int32_t i) const {
    // With the priority of 10000 the constrained pose is bounded at 9999, which keeps this joint's
    // own level out of what it reads.
    return i == 2 ? GetPriority() - 1 : kDefaultInputBound;
}

void CZJointCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // Index 1 with follow off, like an index past 1, writes neither result, matching the count
    // from GetOutputCount.
    if (i == 0) {
        entity = m_mixer.Get();
        id = zmixer::kPosOri;
    } else if (i == 1 && m_follow) {
        entity = const_cast<CZJointCns*>(this);
        id = GetValueParam();
    }
}

CZParamID CZJointCns::GetDragParam(int32_t mode, CZParamID /*id*/) {
    // Only bit 0 counts: modes 1 and 3 give the value parameter, mode 2 gives none.
    return (mode & 1) ? GetValueParam() : zparam::kNone;
}

bool CZJointCns::IsParamWritable(CZParamID id) const {
    // A joint without a framework has no host to ask and goes straight to the base class's answer.
    if (IZFramework* fw = GetFramework(); fw && !fw->Interaction().QueryHostOption1()) return false;
    return CZConstraint::IsParamWritable(id);
}

// ---------------------------------------------------------------------------
// Frames in parent space

CZVector3 CZJointCns::PointToParent(const CZFullKS* pose, const CZVector3& local) {
    if (!pose) return local;
    CZVector3 out;
    pose->TransformPoint(local, out);
    return out;
}

CZVector3 CZJointCns::PointFromParent(const CZFullKS* pose, const CZVector3& parent) {
    if (!pose) return parent;
    CZVector3 out;
    pose->InverseTransformPoint(parent, out);
    return out;
}

CZOrientation CZJointCns::OriToParent(const CZFullKS* pose, const CZOrientation& local) {
    CZOrientation out;
    if (pose)
        out.SetProduct(pose->GetOrientationRef(), local);
    else
        out.Assign(local);
    return out;
}

CZOrientation CZJointCns::OriFromParent(const CZFullKS* pose, const CZOrientation& parent) {
    CZOrientation out;
    if (pose) {
        // Computes inverse(pose) x parent, which undoes OriToParent: inverse(P) x (P x L) gives L
        // back. The order of the factors matters, since rotations do not commute.
        out.SetInverse(pose->GetOrientationRef());
        out.Multiply(parent);
    } else {
        out.Assign(parent);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Record

void CZJointCns::Reset() {
    // Must come before the links are cleared, because unlinking finds the entities through them.
    UnlinkInputsOutputs();
    m_poseA.Clear();
    m_poseB.Clear();
    m_mixer.Clear();
    CZConstraint::Reset();
}

int32_t CZJointCns::WriteData(CZOStream& stream) {
    const int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    return stream.WriteByte(m_held);
}

int32_t CZJointCns::ReadData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return r;
    // Read into a local first, so a failed read leaves the held flag unchanged.
    uint8_t held = 0;
    r = stream.ReadByte(held);
    if (r < 0) return r;
    m_held = held;
    return zr::kOk;
}

int32_t CZJointCns::ReadRef(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) {
    out = nullptr;
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    const int32_t r = fw->Entities().ReadReference(stream, expectedClassId, out);
    if (r < 0) return r;
    // A null reference fails here as well as one of the wrong class. ReadRefs depends on this test
    // for its static casts.
    if (!out || !out->IsKindOf(expectedClassId)) return zr::kReadFail;
    return r;
}

int32_t CZJointCns::WriteRef(CZOStream& stream, const CZEntity* entity) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    return fw->Entities().WriteReference(stream, entity);
}

// The order pose A, pose B, mixer is the record's layout; ReadRefs must read in the same order.
int32_t CZJointCns::WriteRefs(CZOStream& stream) {
    int32_t r = CZConstraint::WriteRefs(stream);
    if (r < 0) return r;
    r = WriteRef(stream, m_poseA.Get());
    if (r < 0) return r;
    r = WriteRef(stream, m_poseB.Get());
    if (r < 0) return r;
    return WriteRef(stream, m_mixer.Get());
}

int32_t CZJointCns::ReadRefs(CZIStream& stream) {
    int32_t r = CZConstraint::ReadRefs(stream);
    if (r < 0) return r;
    // References read before a failure stay; the links are made only once
    // all three were read.
    UnlinkInputsOutputs();
    CZEntity* entity = nullptr;
    r = ReadRef(stream, zcid::kFullKS, entity);
    if (r < 0) return r;
    m_poseA.Set(static_cast<CZFullKS*>(entity));
    r = ReadRef(stream, zcid::kFullKS, entity);
    if (r < 0) return r;
    m_poseB.Set(static_cast<CZFullKS*>(entity));
    r = ReadRef(stream, zcid::kPoseMixer, entity);
    if (r < 0) return r;
    m_mixer.Set(static_cast<CZPoseMixer*>(entity));
    LinkInputsOutputs();
    MarkGizmoBoxStale();
    return zr::kOk;
}
