/*
 * Ties a constrained pose, one reference pose and an output mixer together, reports them as
 * processor inputs and output, and derives a rest frame from the two positions. The base's helpers
 * take this class's extra link as an argument or a lambda, in Setup as in the record methods. Link
 * and Unlink cover the same three links, so a link added to one belongs in the other.
 */
#include "animation/constraints/ReferencePoseCns.h"

#include "foundation/runtime/Result.h"
#include "scene/stream/SceneClassIds.h"

void CZReferencePoseCns::Setup(CZFullKS* pose, CZFullKS* reference, CZProcessor* mixer) {
    SetupPoseReferenceMixer(pose, mixer, [&] { m_reference.Set(reference); });
}

void CZReferencePoseCns::Link() {
    AttachToInputEntity(m_pose.Get());
    AttachToInputEntity(m_reference.Get());
    AttachToOutputEntity(m_mixer.Get());
}

void CZReferencePoseCns::Unlink() {
    // Each link is tested on its own, so a partly set up constraint can be unlinked.
    if (CZFullKS* pose = m_pose.Get()) DetachFromInputEntity(pose);
    if (CZFullKS* reference = m_reference.Get()) DetachFromInputEntity(reference);
    if (CZPoseMixer* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
}

void CZReferencePoseCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            entity = const_cast<CZReferencePoseCns*>(this);
            id = zparam::kAny;
            break;
        case 1:
            entity = m_reference.Get();
            id = CZFullKS::kPosition;
            break;
        case 2:
            entity = m_pose.Get();
            id = m_ports.poseInput;
            break;
        default:
            break;
    }
}

void CZReferencePoseCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_mixer.Get();
    id = m_ports.output;
}

void CZReferencePoseCns::GetRestPosition(CZVector3& out) const {
    const CZFullKS* pose = m_pose.Get();
    const CZFullKS* reference = m_reference.Get();
    if (!pose || !reference) {
        CZConstraint::GetRestPosition(out);
        return;
    }
    // Poses at (0, 0, 0) and (4, 2, 0) give (2, 1, 0).
    out = (pose->GetPosition() + reference->GetPosition()) * 0.5f;
}

void CZReferencePoseCns::GetRestOrientation(CZOrientation& out) const {
    out.SetIdentity();
    const CZFullKS* pose = m_pose.Get();
    const CZFullKS* reference = m_reference.Get();
    if (!pose || !reference) return;
    const CZVector3 v = reference->GetPosition() - pose->GetPosition();
    // Coinciding positions leave no direction to turn to, so the identity set at the top stays.
    if (!v.IsZero()) out.SetRotationBetween({0.0f, 1.0f, 0.0f}, v);
}

void CZReferencePoseCns::Reset() {
    // Unlink finds what to detach through the links, so it must run before they are cleared.
    Unlink();
    m_pose.Clear();
    m_reference.Clear();
    m_mixer.Clear();
    CZConstraint::Reset();
}

int32_t CZReferencePoseCns::WriteRefs(CZOStream& stream) {
    return WritePoseReferenceMixer(stream, m_reference.Get());
}

int32_t CZReferencePoseCns::ReadRefs(CZIStream& stream) {
    return ReadPoseReferenceMixer(stream, zcid::kFullKS, [this](CZEntity* reference) {
        m_reference.Set(static_cast<CZFullKS*>(reference));
    });
}
