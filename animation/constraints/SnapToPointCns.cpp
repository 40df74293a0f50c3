/*
 * Moves a pose so that a point fixed in its own frame lands on the nearest of several targets,
 * each a position and orientation held relative to a reference pose. Evaluate picks the target,
 * works out from the clock what share of the remaining gap to close, and adds the resulting
 * position and orientation to the mixer instead of writing the pose. The target index, elapsed
 * time and progress carry over between evaluations, and a change of target restarts the timing.
 * ReadData creates the targets whose references ReadRefs then fills in, so the two must run in
 * that order.
 */
#include "animation/constraints/SnapToPointCns.h"

#include "foundation/math/Matrix4.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/Object.h"
#include "scene/services/EntityServices.h"
#include "scene/services/SchedulerServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <cmath>
#include <utility>

using namespace zsnapcns;

namespace {

// Largest finite float: the start of the nearest-target search.
constexpr float kFarthest = 3.4028235e38f;
// Already there: squared distance and quaternion components within these.
constexpr float kArrivedDistanceSquared = 0.00001f;
constexpr float kArrivedTurn = 0.00001f;

}  // namespace

std::span<const CZParamRow> CZSnapToPointCns::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZSnapToPointCns::GetSnapPointParam, &CZSnapToPointCns::SetSnapPointParam>(
            kSnapPoint, zpf::kWritableAnimatable, 1),
        ZParamAccess<&CZSnapToPointCns::GetTransitionTimeParam, &CZSnapToPointCns::SetTransitionTimeParam>(
            kTransitionTime, zpf::kWritableAnimatable),
        ZParamAccess<&CZSnapToPointCns::GetFirstTargetPosition, &CZSnapToPointCns::SetFirstTargetPosition>(
            kTargetPosition, zpf::kWritableAnimatable, 1),
        ZParamAccess<&CZSnapToPointCns::GetFirstTargetOrientation,
                     &CZSnapToPointCns::SetFirstTargetOrientation>(kTargetOrientation,
                                                                   zpf::kWritableAnimatable, 9),
    };
    return kRows;
}

void CZSnapToPointCns::Setup(CZFullKS* pose, CZProcessor* mixer) {
    SetLoaded();
    // Detaching comes before the links are replaced, because Unlink finds what to detach through
    // the current links. Targets added earlier are kept: Unlink detaches their references and Link
    // attaches them again.
    Unlink();
    m_pose.Set(pose);
    // Anything that is not a pose mixer is stored as null, and Evaluate then returns kNotHandled.
    m_mixer.Set(mixer && mixer->IsKindOf(zcid::kPoseMixer) ? static_cast<CZPoseMixer*>(mixer) : nullptr);
    Link();
}

void CZSnapToPointCns::AddTarget(CZFullKS* reference, const CZVector3& position,
                                 const CZOrientation& orientation) {
    ZTarget& t = m_targets.emplace_back();
    t.reference.Set(reference);
    t.pose.position = position;
    t.pose.orientation.Assign(orientation);
    // The reference is attached here, so a target added after Setup needs no further Link call.
    // Two targets that share a reference attach it twice, and Unlink detaches once per target to
    // match.
    AttachToInputEntity(reference);
}

void CZSnapToPointCns::Link() {
    AttachToInputEntity(m_pose.Get());
    for (const ZTarget& t : m_targets) AttachToInputEntity(t.reference.Get());
    AttachToOutputEntity(m_mixer.Get());
}

void CZSnapToPointCns::Unlink() {
    for (const ZTarget& t : m_targets)
        if (CZFullKS* reference = t.reference.Get()) DetachFromInputEntity(reference);
    if (CZFullKS* pose = m_pose.Get()) DetachFromInputEntity(pose);
    if (CZPoseMixer* mixer = m_mixer.Get()) DetachFromOutputEntity(mixer);
}

CZFullKS* CZSnapToPointCns::GetReferencePose(int32_t i) const {
    return i >= 0 && i < GetTargetCount() ? m_targets[static_cast<size_t>(i)].reference.Get() : nullptr;
}

const CZPose* CZSnapToPointCns::GetTarget(int32_t i) const {
    return i >= 0 && i < GetTargetCount() ? &m_targets[static_cast<size_t>(i)].pose : nullptr;
}

void CZSnapToPointCns::SetTransitionTime(float seconds) {
    const bool was = IsTimeDependent();
    // Negative times become 0, and so does NaN, because NaN > 0 is false.
    m_transitionTime = seconds > 0.0f ? seconds : 0.0f;
    const bool now = IsTimeDependent();
    // The state is sampled before and after the write, so the scheduler hears only of a switch; a
    // new time that leaves IsTimeDependent as it was reports nothing.
    if (was != now)
        if (IZFramework* fw = GetFramework()) fw->Scheduler().CountActiveProcessor(this, now);
}

void CZSnapToPointCns::SetTransitionTimeParam(int32_t /*space*/, float seconds) {
    SetTransitionTime(seconds);
}

float CZSnapToPointCns::Now() const {
    IZFramework* fw = GetFramework();
    const CZClock* clock = fw ? fw->Entities().GetClock() : nullptr;
    // Without a framework or clock the last seen time comes back, so Evaluate finds no forward
    // step and the elapsed time stands still.
    return clock ? clock->GetTime() : m_lastTime;
}

void CZSnapToPointCns::RestartTransition() {
    // Taking the current time as the start keeps earlier time out of the transition: restarted at
    // 10 and evaluated at 10.5, it counts 0.5.
    m_lastTime = Now();
    m_elapsed = 0.0f;
    m_progress = 0.0f;
}

void CZSnapToPointCns::Start() {
    // An index of -1 makes the next Evaluate search for the nearest target even while the choice
    // is locked. The lock itself is left alone, so a locked constraint then holds what that search
    // finds.
    m_currentTarget = -1;
    RestartTransition();
}

void CZSnapToPointCns::UnlockTargetChoice() {
    m_currentTarget = -1;
    // With the lock cleared as well, later evaluations keep searching, and the target can change
    // whenever another one comes closer.
    m_choiceLocked = false;
    RestartTransition();
}

CZVector3 CZSnapToPointCns::GetTargetWorldPosition(int32_t i) const {
    CZVector3 out;
    GetTargetPosition(i, 3, out);
    return out;
}

CZOrientation CZSnapToPointCns::GetTargetWorldOrientation(int32_t i) const {
    CZOrientation out;
    GetTargetOrientation(i, 3, out);
    return out;
}

// ---------------------------------------------------------------------------
// Parameters

void CZSnapToPointCns::GetSnapPointParam(int32_t space, CZVector3& out) const {
    // The stored point is also the answer for space 3 while no pose is linked; the setter falls
    // back in the same way.
    out = m_snapPoint;
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) pose->TransformPoint(m_snapPoint, out);
}

void CZSnapToPointCns::SetSnapPointParam(int32_t space, const CZVector3& v) {
    if (space == 3)
        if (const CZFullKS* pose = m_pose.Get()) {
            // The point is kept in the pose's own frame so that it moves with the pose: (5, 0, 0)
            // given for an unturned, unscaled pose at (2, 0, 0) is stored as (3, 0, 0).
            pose->InverseTransformPoint(v, m_snapPoint);
            return;
        }
    m_snapPoint = v;
}

void CZSnapToPointCns::GetTargetPosition(int32_t i, int32_t space, CZVector3& out) const {
    // An index out of range reads as zero, while the setter ignores it.
    out = {0.0f, 0.0f, 0.0f};
    const CZPose* target = GetTarget(i);
    if (!target) return;
    out = target->position;
    if (space == 3)
        if (const CZFullKS* reference = GetReferencePose(i)) reference->TransformPoint(target->position, out);
}

void CZSnapToPointCns::SetTargetPosition(int32_t i, int32_t space, const CZVector3& v) {
    if (i < 0 || i >= GetTargetCount()) return;
    CZPose& target = m_targets[static_cast<size_t>(i)].pose;
    if (space == 3)
        if (const CZFullKS* reference = GetReferencePose(i)) {
            // The target is stored relative to its reference and so travels with it. The return
            // keeps the plain store below for the other spaces and for targets without a
            // reference.
            reference->InverseTransformPoint(v, target.position);
            return;
        }
    target.position = v;
}

void CZSnapToPointCns::GetTargetOrientation(int32_t i, int32_t space, CZOrientation& out) const {
    out.SetIdentity();
    const CZPose* target = GetTarget(i);
    if (!target) return;
    const CZFullKS* reference = space == 3 ? GetReferencePose(i) : nullptr;
    if (reference)
        out.SetProduct(reference->GetOrientationRef(), target->orientation);
    else
        out.Assign(target->orientation);
}

void CZSnapToPointCns::SetTargetOrientation(int32_t i, int32_t space, const CZOrientation& v) {
    if (i < 0 || i >= GetTargetCount()) return;
    CZOrientation& stored = m_targets[static_cast<size_t>(i)].pose.orientation;
    const CZFullKS* reference = space == 3 ? GetReferencePose(i) : nullptr;
    if (reference) {
        CZOrientation local;
        // Solves reference * stored = v for the stored part, the inverse of what the getter does.
        // With the reference turned 90 degrees about y and v 120 degrees about y, 30 degrees are
        // stored.
        local.SetInverse(reference->GetOrientationRef());
        local.Multiply(v);
        stored.Assign(local);
    } else {
        stored.Assign(v);
    }
}

int32_t CZSnapToPointCns::GetParamCount(CZParamID id) const {
    // Both ids have one element per target, so the count is 0 while there are no targets.
    if (id == kTargetPosition || id == kTargetOrientation) return GetTargetCount();
    return CZGeometricCns::GetParamCount(id);
}

void CZSnapToPointCns::GetVct3At(CZParamID id, int32_t element, int32_t space, CZVector3& out) {
    if (id == kTargetPosition)
        GetTargetPosition(element, space, out);
    else
        CZGeometricCns::GetVct3At(id, element, space, out);
}

void CZSnapToPointCns::SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v) {
    if (id == kTargetPosition)
        SetTargetPosition(element, space, v);
    else
        CZGeometricCns::SetVct3At(id, element, space, v);
}

void CZSnapToPointCns::GetOriAt(CZParamID id, int32_t element, int32_t space, CZOrientation& out) {
    if (id == kTargetOrientation)
        GetTargetOrientation(element, space, out);
    else
        CZGeometricCns::GetOriAt(id, element, space, out);
}

void CZSnapToPointCns::SetOriAt(CZParamID id, int32_t element, int32_t space, const CZOrientation& v) {
    if (id == kTargetOrientation)
        SetTargetOrientation(element, space, v);
    else
        CZGeometricCns::SetOriAt(id, element, space, v);
}

void CZSnapToPointCns::GetRotationAt(CZParamID id, int32_t element, int32_t space, CZQuat& out) {
    if (id != kTargetOrientation) {
        CZGeometricCns::GetRotationAt(id, element, space, out);
        return;
    }
    // The quaternion form goes through CZOrientation so that the space handling and the range
    // check stay in one place; a bad element therefore reads as the identity.
    CZOrientation o;
    GetTargetOrientation(element, space, o);
    out = o.GetQuat();
}

void CZSnapToPointCns::SetRotationAt(CZParamID id, int32_t element, int32_t space, const CZQuat& v) {
    if (id != kTargetOrientation) {
        CZGeometricCns::SetRotationAt(id, element, space, v);
        return;
    }
    CZOrientation o;
    o.SetQuat(v);
    SetTargetOrientation(element, space, o);
}

void CZSnapToPointCns::GetParamAuxAt(CZParamID id, int32_t element, int32_t space, CZVector3& out) {
    // The auxiliary vector of a target orientation is the position of the same target, so the
    // orientation id alone reaches the whole target pose.
    if (id == kTargetOrientation)
        GetTargetPosition(element, space, out);
    else
        CZGeometricCns::GetParamAuxAt(id, element, space, out);
}

void CZSnapToPointCns::GetParamAux(CZParamID id, int32_t space, CZVector3& out) {
    // This form carries no element and addresses target 0. For other ids, out keeps the caller's
    // value.
    if (id == kTargetOrientation) GetTargetPosition(0, space, out);
}

void CZSnapToPointCns::SetParamAuxAt(CZParamID id, int32_t element, int32_t space, const CZVector3& v) {
    if (id == kTargetOrientation)
        SetTargetPosition(element, space, v);
    else
        CZGeometricCns::SetParamAuxAt(id, element, space, v);
}

void CZSnapToPointCns::SetParamAux(CZParamID id, int32_t space, const CZVector3& v) {
    if (id == kTargetOrientation) SetTargetPosition(0, space, v);
}

bool* CZSnapToPointCns::SelectionFlag(CZParamID id, int32_t element) {
    // Null stands for a bad element or an id without a flag per target. MarkParam turns it into
    // kFail, UnmarkParam ignores it and IsParamMarked answers false.
    if (element < 0 || element >= GetTargetCount()) return nullptr;
    ZTarget& t = m_targets[static_cast<size_t>(element)];
    switch (id) {
        case kTargetSelection:
            return &t.selected;
        case kTargetPosition:
            return &t.positionSelected;
        case kTargetOrientation:
            return &t.orientationSelected;
        default:
            return nullptr;
    }
}

int32_t CZSnapToPointCns::MarkParam(CZParamID id, int32_t element) {
    // The marks for these three ids live in the targets, not in the base, which is why
    // HasMarkedParams has to look in both places.
    if (id == kTargetSelection || id == kTargetPosition || id == kTargetOrientation) {
        bool* flag = SelectionFlag(id, element);
        if (!flag) return zr::kFail;
        *flag = true;
        return 0;
    }
    return CZGeometricCns::MarkParam(id, element);
}

void CZSnapToPointCns::UnmarkParam(CZParamID id, int32_t element) {
    if (id == kTargetSelection || id == kTargetPosition || id == kTargetOrientation) {
        if (bool* flag = SelectionFlag(id, element)) *flag = false;
        return;
    }
    CZGeometricCns::UnmarkParam(id, element);
}

bool CZSnapToPointCns::IsParamMarked(CZParamID id, int32_t element) const {
    if (id == kTargetSelection || id == kTargetPosition || id == kTargetOrientation) {
        const bool* flag = SelectionFlag(id, element);
        return flag && *flag;
    }
    return CZGeometricCns::IsParamMarked(id, element);
}

bool CZSnapToPointCns::HasMarkedParams() const {
    if (CZGeometricCns::HasMarkedParams()) return true;
    for (const ZTarget& t : m_targets)
        if (t.selected || t.positionSelected || t.orientationSelected) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Processor

void CZSnapToPointCns::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // Target i is input i + 2, so three targets give the valid indices 0 to 4. Another index
    // leaves both entity and id as the caller had them.
    if (i == 0)
        entity = const_cast<CZSnapToPointCns*>(this);
    else if (i == 1)
        entity = m_pose.Get();
    else if (i >= 2 && i < GetTargetCount() + 2)
        entity = GetReferencePose(i - 2);
    else
        return;
    id = zparam::kAny;
}

void CZSnapToPointCns::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_mixer.Get();
    // One output covers both channels, matching the AddPosition and AddOrientation calls in
    // Evaluate.
    id = zmixer::kPosOri;
}

int32_t CZSnapToPointCns::Evaluate() {
    CZFullKS* pose = m_pose.Get();
    CZPoseMixer* mixer = m_mixer.Get();
    const int32_t n = GetTargetCount();
    if (!pose || !mixer || n <= 0) return zr::kNotHandled;
    const float now = Now();
    CZVector3 p;
    pose->TransformPoint(m_snapPoint, p);
    const CZQuat q = pose->GetQuaternion();
    // A locked choice holds only while its index is valid; after Start, or once the list has
    // become too short for it, the search runs all the same.
    if (!m_choiceLocked || m_currentTarget < 0 || m_currentTarget >= n) {
        float best = kFarthest;
        int32_t chosen = -1;
        for (int32_t i = 0; i < n; ++i) {
            const float d = (GetTargetWorldPosition(i) - p).LengthSquared();
            // The strict comparison gives a tie to the lower index: squared distances 9, 4 and 4
            // choose target 1. A NaN distance is never chosen.
            if (d < best) {
                best = d;
                chosen = i;
            }
        }
        // Only a changed choice restarts the timing. Restarting on the same target would put the
        // elapsed time back to 0 at each search, and a timed transition would not advance.
        if (chosen != m_currentTarget) {
            m_currentTarget = chosen;
            RestartTransition();
        }
    }
    if (m_currentTarget < 0) {
        // Every target is beyond the float range: nothing to aim at.
        m_lastTime = now;
        return zr::kNotHandled;
    }
    const CZVector3 w = GetTargetWorldPosition(m_currentTarget);
    const CZQuat t = GetTargetWorldOrientation(m_currentTarget).GetQuat();
    const CZVector3 v = w - p;
    // Only forward clock time counts.
    if (m_lastTime < now) m_elapsed += now - m_lastTime;
    // Both limits must hold before the mixer is left alone; the squared distance limit is about
    // 0.0032 units. Time was added above this test, so it also runs while the object rests at the
    // target, and a target that moves later is followed without a new transition.
    if (!(v.LengthSquared() <= kArrivedDistanceSquared && q.IsNear(t, kArrivedTurn))) {
        float f = 1.0f;
        if (m_transitionTime > 0.0f) {
            // Progress never falls. If the transition time is raised from 2 to 4 seconds after 1
            // second, the ratio drops from 0.5 to 0.25, and the object waits for the curve to
            // catch up instead of moving back.
            const float e = std::max(ZSCurve(m_elapsed / m_transitionTime), m_progress);
            // The gap is measured from the current pose, so the step is a share of what remains,
            // not of the whole way. Going from progress 0.5 to 0.75 gives 0.25 / 0.5 = 0.5.
            // Progress 1 is handled apart because the divisor would be 0.
            f = m_progress >= 1.0f ? 1.0f : std::min(1.0f, (e - m_progress) / (1.0f - m_progress));
            m_progress = e;
        } else {
            // Without a transition time the whole gap closes in one step. Progress counts as
            // complete, so a time set later does not slow the object down until the next restart.
            m_progress = 1.0f;
        }
        if (f > 0.0f) {
            CZOrientation next;
            next.SetSlerp(q, t, f);
            CZOrientation turn;
            turn.SetQuatQuotient(next.GetQuat(), q);
            // The object turns about its moved snap point.
            const CZVector3 moved = pose->GetPosition() + v * f;
            CZVector3 x;
            // Turning about the moved snap point keeps that point on the line to the target
            // whatever the rotation. With the object at (0, 0, 0), the snap point at (1, 0, 0),
            // the target at (3, 0, 0) and f = 0.5, the object shifts to (1, 0, 0) and the centre
            // is (2, 0, 0); a half turn about y in this step would put the object at (3, 0, 0).
            turn.RotateAboutPoint(moved, p + v * f, x);
            const float weight = GetMixWeight();
            mixer->AddPosition(x, weight);
            mixer->AddOrientation(next, weight);
        }
    }
    m_lastTime = now;
    return zr::kOk;
}

bool CZSnapToPointCns::OnWatchedParamEdited(int32_t /*editFlags*/, CZParamID /*id*/) {
    CZFullKS* pose = m_pose.Get();
    if (m_currentTarget < 0 || m_currentTarget >= GetTargetCount() || !pose) return false;
    // An edit redefines the snap point as the place on the object where the current target now
    // lies, so the next Evaluate finds no distance to close and does not pull the object back. An
    // unturned, unscaled pose at (1, 0, 0) with its target at (3, 0, 0) gets the snap point (2, 0,
    // 0).
    pose->InverseTransformPoint(GetTargetWorldPosition(m_currentTarget), m_snapPoint);
    return true;
}

void CZSnapToPointCns::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    CZFullKS* pose = m_pose.Get();
    if (!port || !pose) return;
    // The cast gives null for a port without the 3D interface; the lines are still drawn, and the
    // cubes and tripods are left out.
    auto* port3d = dynamic_cast<IZGraphPort3D*>(port);
    // Gizmo size: from the object's box size as the pose turns and scales it.
    float s = 0.0f;
    if (CZObject* object = OwnerOf(pose))
        if (const CZBox3D* box = object->GetLocalBBox()) {
            CZVector3 size = box->GetSize();
            pose->TransformVectorInPlace(size);
            // A box that measures (3, 4, 0) after the transform has length 5 and gives s = 1.5, so
            // the cubes get 0.3 and the tripods 1.2. Without an object or a box s stays 0.
            s = 0.3f * size.Length();
        }
    auto color = [&](bool selected) {
        if (selected)
            port->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
        else
            port->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
    };
    auto line = [&](const CZVector3& a, const CZVector3& b) {
        port->BeginLines();
        port->Vertex3f(a.x, a.y, a.z);
        port->Vertex3f(b.x, b.y, b.z);
        port->End();
    };
    auto placed = [&](const CZVector3& at, const CZOrientation& o, auto&& draw) {
        CZMatrix4 frame;
        // The frame has unit scale because s already contains the scale of the pose.
        frame.SetFromPose(at, o, {1.0f, 1.0f, 1.0f});
        port->PushMatrix();
        port->MultMatrix(frame.Data());
        draw();
        port->PopMatrix();
    };
    CZVector3 p;
    pose->TransformPoint(m_snapPoint, p);
    const bool snapSelected = IsParamMarked(kSnapPoint, 0);
    color(snapSelected);
    line(pose->GetPosition(), p);
    if (snapSelected && port3d)
        placed(p, pose->GetOrientationRef(), [&] { ZDrawWireCube(*port3d, 0.2f * s); });
    for (int32_t i = 0; i < GetTargetCount(); ++i) {
        const ZTarget& t = m_targets[static_cast<size_t>(i)];
        CZFullKS* reference = t.reference.Get();
        if (!reference) continue;
        const CZVector3 w = GetTargetWorldPosition(i);
        color(t.positionSelected);
        line(reference->GetPosition(), w);
        if (!port3d) continue;
        placed(w, GetTargetWorldOrientation(i), [&] {
            if (t.positionSelected) ZDrawWireCube(*port3d, 0.2f * s);
            ZDrawAxisTripod(*port3d, 0.8f * s, 0.0f, t.orientationSelected);
        });
    }
}

// ---------------------------------------------------------------------------
// Record

void CZSnapToPointCns::Reset() {
    // Unlink walks the targets and the two links, so it has to run before they are cleared.
    Unlink();
    m_targets.clear();
    m_pose.Clear();
    m_mixer.Clear();
    m_transitionTime = 0.0f;
    m_currentTarget = -1;
    m_lastTime = 0.0f;
    m_elapsed = 0.0f;
    m_progress = 1.0f;
    CZConstraint::Reset();
}

int32_t CZSnapToPointCns::WriteData(CZOStream& stream) {
    int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_transitionTime);
    if (r < 0) return r;
    r = m_snapPoint.WriteToStream(stream);
    if (r < 0) return r;
    // The count precedes the poses so that ReadData knows how many to expect. The references are
    // not part of this data; WriteRefs writes them in the same target order.
    r = stream.WriteLong(GetTargetCount());
    if (r < 0) return r;
    for (const ZTarget& t : m_targets) {
        r = t.pose.WriteToStream(stream);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZSnapToPointCns::ReadData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return r;
    float time = 0.0f;
    r = stream.ReadFloat(time);
    if (r < 0) return r;
    // Stored as the setter would (never negative, NaN as 0); the scheduler
    // counts the constraint when it is enabled.
    m_transitionTime = time > 0.0f ? time : 0.0f;
    r = m_snapPoint.ReadFromStream(stream);
    if (r < 0) return r;
    int32_t n = 0;
    r = stream.ReadLong(n);
    if (r < 0) return r;
    // A count the rest of the stream cannot hold is malformed: refuse it
    // before allocating.
    const int64_t left = stream.BytesRemaining();
    // A negative remainder means the length is unknown and skips the test. The division rounds
    // down, so bytes too few for a whole target do not count as one.
    if (n > 0 && left >= 0 && static_cast<int64_t>(n) > left / kMinTargetBytes) return zr::kReadFail;
    // The old references must be detached while the old targets still exist. Link then attaches
    // the pose and mixer again over an empty list; the new targets have no references until
    // ReadRefs.
    Unlink();
    m_targets.clear();
    Link();
    // Targets join one by one as they are read (a source of unknown length
    // then fails at its end, not on a huge allocation); those read stay.
    for (int32_t i = 0; i < n; ++i) {
        ZTarget target;
        target.pose.SetIdentity();
        r = target.pose.ReadFromStream(stream);
        if (r < 0) return r;
        m_targets.push_back(std::move(target));
    }
    return zr::kOk;
}

int32_t CZSnapToPointCns::WriteRefs(CZOStream& stream) {
    int32_t r = CZConstraint::WriteRefs(stream);
    if (r < 0) return r;
    r = WriteRef(stream, m_pose.Get());
    if (r < 0) return r;
    r = WriteRef(stream, m_mixer.Get());
    if (r < 0) return r;
    for (const ZTarget& t : m_targets) {
        // A target without a reference still takes its place in the record, because ReadRefs
        // matches references to targets by position.
        r = WriteRef(stream, t.reference.Get());
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZSnapToPointCns::ReadRefs(CZIStream& stream) {
    int32_t r = CZConstraint::ReadRefs(stream);
    if (r < 0) return r;
    CZEntity *pose = nullptr, *mixer = nullptr;
    r = ReadRef(stream, zcid::kFullKS, pose);
    if (r < 0) return r;
    r = ReadRef(stream, zcid::kPoseMixer, mixer);
    if (r < 0) return r;
    // The number to read comes from the targets ReadData left. The references are collected here
    // first, so a failed read returns with the present links and attachments unchanged.
    std::vector<CZEntity*> references(m_targets.size(), nullptr);
    for (CZEntity*& reference : references) {
        r = ReadRef(stream, zcid::kFullKS, reference);
        if (r < 0) return r;
    }
    // The old links are detached before they are overwritten, and Link attaches the new ones only
    // after the last reference is set.
    Unlink();
    m_pose.Set(static_cast<CZFullKS*>(pose));
    m_mixer.Set(static_cast<CZPoseMixer*>(mixer));
    for (size_t i = 0; i < references.size(); ++i)
        m_targets[i].reference.Set(static_cast<CZFullKS*>(references[i]));
    Link();
    return zr::kOk;
}
