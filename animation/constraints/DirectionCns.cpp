/*
 * Turns the constrained pose toward its target by handing the mixer at most one weighted
 * orientation per evaluation. That orientation is a complete frame when the up settings yield one,
 * and otherwise a correction on top of the current orientation. A turn by hand runs the other way:
 * it is converted back into the aim axis, which the next evaluation then uses. Axes, up vector and
 * up mode read from a record pass through the same setters as edits, so the zero and range rules
 * hold for both.
 */
#include "animation/constraints/DirectionCns.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/world/GraphPort.h"

#include <cmath>

using namespace zdirectioncns;

namespace {

// Normalised, as the engine normalises (a zero vector stays zero).
CZVector3 ZNormalized(CZVector3 v) {
    v.Normalize();
    return v;
}

// A normalised cross product counts only when it came out of unit length
// (its factors were neither zero nor parallel).
bool ZUsable(const CZVector3& v) {
    // A zero vector misses unit length by 1 and is rejected; a NaN length fails the comparison as
    // well.
    return std::fabs(v.Length() - 1.0f) <= 0.001f;
}

}  // namespace

std::span<const CZParamRow> CZDirectionCns::OwnParamRows() {
    // Static storage keeps the returned span valid after the call.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZDirectionCns::GetAimAxisParam, &CZDirectionCns::SetAimAxisParam>(kAimAxis,
                                                                                         zpf::kWritable, 1),
        ZParamAccess<&CZDirectionCns::GetAimAxisIndex, &CZDirectionCns::SetAimAxisIndex>(kAimAxisIndex,
                                                                                         zpf::kWritable),
        ZParamAccess<&CZDirectionCns::GetUpAxis, &CZDirectionCns::SetUpAxis>(kUpAxis, zpf::kWritable, 1),
        ZParamAccess<&CZDirectionCns::GetUpAxisIndex, &CZDirectionCns::SetUpAxisIndex>(kUpAxisIndex,
                                                                                       zpf::kWritable),
        ZParamAccess<&CZDirectionCns::GetUpMode, &CZDirectionCns::SetUpMode>(kUpMode, zpf::kWritable),
        ZParamAccess<&CZDirectionCns::GetUpPoint, &CZDirectionCns::SetUpPoint>(kUpPoint, zpf::kWritable, 1),
        ZParamAccess<&CZDirectionCns::GetUpVector, &CZDirectionCns::SetUpVector>(kUpVector, zpf::kWritable,
                                                                                 1),
    };
    return kRows;
}

void CZDirectionCns::SetAimAxis(const CZVector3& v) {
    // The length is kept as given, since Evaluate normalises a copy. Ignoring zero keeps the
    // previous direction, without which there would be nothing to aim.
    if (!v.IsZero()) m_aimAxis = v;
}

void CZDirectionCns::SetUpAxis(const CZVector3& v) {
    if (!v.IsZero()) m_upAxis = v;
}

void CZDirectionCns::SetUpVector(const CZVector3& v) {
    if (!v.IsZero()) m_upVector = v;
}

void CZDirectionCns::SetUpMode(int32_t mode) {
    // ReadData relies on this clamp: the compact field allows values up to 4, so a stored 3
    // becomes 2.
    m_upMode = mode < kUpNone ? kUpNone : (mode > kUpAlongVector ? kUpAlongVector : mode);
}

void CZDirectionCns::GetAimAxisParam(int32_t space, CZVector3& out) const {
    out = m_aimAxis;
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) pose->TransformVectorInPlace(out);
}

void CZDirectionCns::SetAimAxisParam(int32_t space, const CZVector3& v) {
    CZVector3 local = v;
    // A space 3 value is in the parent frame and is turned back into the object's own frame, the
    // one m_aimAxis is stored in. Without a pose the value is taken as it stands.
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) pose->InverseTransformVector(v, local);
    SetAimAxis(local);
}

int32_t CZDirectionCns::Evaluate() {
    CZFullKS* pose = m_pose.Get();
    CZFullKS* target = m_reference.Get();
    CZPoseMixer* mixer = m_mixer.Get();
    if (!pose || !target || !mixer) return zr::kNotHandled;
    const CZVector3 position = pose->GetPosition();
    // Zero when both positions coincide. The cross product with it is then zero too, so the up
    // branch falls through to the zero check below it.
    const CZVector3 d = ZNormalized(target->GetPosition() - position);
    const CZVector3 a = ZNormalized(m_aimAxis);
    if (m_upMode != kUpNone) {
        // An up point gives a direction that changes as the object moves, while an up vector is
        // the same everywhere.
        const CZVector3 u = ZNormalized(m_upMode == kUpTowardPoint ? m_upPoint - position : m_upVector);
        CZVector3 side;
        side.SetCross(d, u);
        side.Normalize();
        if (ZUsable(side)) {
            CZVector3 up;
            // side and d are perpendicular unit vectors, so this product already has unit length
            // and needs no normalising. It is the part of u at right angles to d.
            up.SetCross(side, d);
            const CZVector3 s = ZNormalized(m_upAxis);
            CZVector3 ownSide;
            ownSide.SetCross(a, s);
            ownSide.Normalize();
            if (ZUsable(ownSide)) {
                CZVector3 ownUp;
                ownUp.SetCross(ownSide, a);
                // W takes the frame (a, U', S') of the object onto (d, U, S):
                // O = W x L^-1 turns a onto d and s toward u.
                CZOrientation w, l, o;
                // With a = (1,0,0) and s = (0,1,0), ownSide is (0,0,1) and ownUp is (0,1,0), so L
                // is the identity. For d = (0,0,1) and u = (0,1,0), side is (-1,0,0) and up is
                // (0,1,0); O is then W itself, which takes x onto z and leaves y upright.
                w.SetFromAxes(d, up, side);
                l.SetFromAxes(a, ownUp, ownSide);
                o.SetQuotient(w, l);
                mixer->AddOrientation(o, GetMixWeight());
                return zr::kOk;
            }
        }
    }
    if (d.IsZero()) return zr::kNotHandled;
    CZVector3 posed = a;
    // This path starts from the current orientation, so the roll about the aim is carried over
    // from the pose instead of being fixed by the settings.
    pose->TransformVectorInPlace(posed);
    CZOrientation o;
    o.SetRotationBetween(posed, d);
    // The correction is combined with the current orientation because the mixer is given a whole
    // orientation, not a difference.
    o.Multiply(pose->GetOrientationRef());
    mixer->AddOrientation(o, GetMixWeight());
    return zr::kOk;
}

bool CZDirectionCns::OnWatchedParamEdited(int32_t /*editFlags*/, CZParamID id) {
    const CZPoseMixer* mixer = m_mixer.Get();
    CZFullKS* pose = m_pose.Get();
    CZFullKS* target = m_reference.Get();
    if (!mixer || !pose || !target || !mixer->ParamsRelated(id, zmixer::kAll)) return false;
    const CZVector3 v = target->GetPosition() - pose->GetPosition();
    // Coinciding positions give no direction to take over, so the aim axis stays and the edit is
    // reported as not handled.
    if (v.IsZero()) return false;
    CZVector3 axis;
    // Brought into the object's frame, the direction makes the posed aim axis already point at the
    // target. Without an up mode the next evaluation therefore leaves the turn as the user made
    // it.
    pose->InverseTransformVector(v, axis);
    axis.Normalize();
    SetAimAxis(axis);
    return true;
}

void CZDirectionCns::ClearCachedGizmo() {
    const CZFullKS* pose = m_pose.Get();
    const CZFullKS* target = m_reference.Get();
    // Half the distance, as the box extends both ways from its centre along y. A distance of 10
    // gives y from -5 to 5 and x and z from -0.25 to 0.25; a missing pose gives an empty box.
    const float h = pose && target ? 0.5f * (target->GetPosition() - pose->GetPosition()).Length() : 0.0f;
    CZBox3D box;
    box.min = {-0.05f * h, -h, -0.05f * h};
    box.max = {0.05f * h, h, 0.05f * h};
    SetCachedBox(box);
}

void CZDirectionCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    const CZFullKS* pose = m_pose.Get();
    const CZFullKS* target = m_reference.Get();
    if (!port || !pose || !target) return;
    if (IsParamMarked(kAimAxis, 0))
        port->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
    else
        port->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
    const CZVector3 from = pose->GetPosition();
    const CZVector3 to = target->GetPosition();
    port->BeginLines();
    port->Vertex3f(from.x, from.y, from.z);
    port->Vertex3f(to.x, to.y, to.z);
    port->End();
    const CZVector3 d = to - from;
    if (d.IsZero()) return;
    // The line is drawn on every port, the pyramid only on one with 3D support. For a distance of
    // 10 it sits at the midpoint with sizes 0.5 and 1.
    if (auto* port3d = dynamic_cast<IZGraphPort3D*>(port)) {
        const float size = 0.1f * d.Length();
        ZDrawPyramidAlong(*port3d, (from + to) * 0.5f, d, 0.5f * size, size);
    }
}

int32_t CZDirectionCns::WriteData(CZOStream& stream) {
    int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    // The order is part of the format and must match the reads in ReadData.
    for (const CZVector3* v : {&m_aimAxis, &m_upAxis, &m_upPoint, &m_upVector}) {
        r = v->WriteToStream(stream);
        if (r < 0) return r;
    }
    r = stream.WriteCompactLong(4, m_upMode);
    if (r < 0) return r;
    return stream.WriteLong(m_priority);
}

int32_t CZDirectionCns::ReadData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    const bool current = stream.IsVersionAbove(1, 5, 123);
    const bool hasPriority = stream.IsVersionAbove(1, 5, 106);
    // Streams up to 1.5.106 carry no priority, whatever else fails.
    if (!hasPriority) m_priority = kOldPriority;
    if (r < 0) return r;
    CZVector3 v;
    if (!current) {
        // Both values are read only to move the stream on to the aim axis. This branch leaves the
        // up settings untouched.
        float discardedFloat = 0.0f;
        bool discardedBool = false;
        r = stream.ReadFloat(discardedFloat);
        if (r < 0) return r;
        r = stream.ReadBool(discardedBool);
        if (r < 0) return r;
        r = v.ReadFromStream(stream);
        if (r < 0) return r;
        SetAimAxis(v);
        if (!hasPriority) return zr::kOk;
        return stream.ReadLong(m_priority);
    }
    r = v.ReadFromStream(stream);
    if (r < 0) return r;
    SetAimAxis(v);
    r = v.ReadFromStream(stream);
    if (r < 0) return r;
    SetUpAxis(v);
    r = v.ReadFromStream(stream);
    if (r < 0) return r;
    SetUpPoint(v);
    r = v.ReadFromStream(stream);
    if (r < 0) return r;
    SetUpVector(v);
    int32_t mode = 0;
    r = stream.ReadCompactLong(4, mode);
    // A failed read returns at once, and the settings already read stay changed.
    if (r < 0) return r;
    SetUpMode(mode);
    return stream.ReadLong(m_priority);
}
