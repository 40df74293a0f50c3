/*
 * Each step turns the forces gathered since the previous one into an acceleration, stores it in
 * the pose's position motion record, then moves the pose by the velocity kept in that same record.
 * Other processors feed it by naming one of its force ports as their output and calling AddForce
 * before it evaluates. Start sets the time from which the first interval is measured, so it
 * belongs before the first evaluation. The clock and pose links may be empty, and evaluation then
 * does nothing. Attachments are undone before the links change, because detaching goes through the
 * stored links.
 */
#include "animation/simulators/RigidBodySimulator.h"

#include "animation/drivers/PoseMixer.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

namespace {

// The pose channels a writer's output parameter names on the simulator.
int32_t ForcePortBits(CZParamID id) {
    // GetDrivenChannels ORs these bits together, so a parameter that is no force port has to give
    // 0. The combined port gives both bits, and -2 stands for all channels.
    switch (id) {
        case zrigid::kForceInput:
            return zposechannel::kPosition;
        case zrigid::kOrientationInput:
            return zposechannel::kOrientation;
        case zrigid::kForceOrientationInput:
            return zposechannel::kPosition | zposechannel::kOrientation;
        case zparam::kAny:
            return zposechannel::kAll;
        default:
            return 0;
    }
}

}  // namespace

CZRigidBodySimulator::~CZRigidBodySimulator() = default;

// ---------------------------------------------------------------------------
// Set-up and links

void CZRigidBodySimulator::SetObject(CZObject* object) {
    SetLoaded();
    // Detach while the links still hold the old clock and pose; once they are overwritten, the old
    // attachments can no longer be reached from here.
    UnlinkInputsOutputs();
    IZFramework* fw = GetFramework();
    // Without a framework the clock link ends up empty, and without an object the pose link does;
    // Evaluate then returns not handled.
    m_clock.Set(fw ? fw->Entities().GetClock() : nullptr);
    m_pose.Set(object ? object->GetKS() : nullptr);
    LinkInputsOutputs();
}

void CZRigidBodySimulator::SetPoseAndClock(CZFullKS* pose, CZClock* clock) {
    SetLoaded();
    UnlinkInputsOutputs();
    m_pose.Set(pose);
    m_clock.Set(clock);
    LinkInputsOutputs();
}

void CZRigidBodySimulator::LinkInputsOutputs() {
    if (CZClock* clock = m_clock.Get()) AttachToInputEntity(clock);
    // The pose is both read and written, so it is attached on both sides. UnlinkInputsOutputs has
    // to mirror this exactly.
    if (CZFullKS* pose = m_pose.Get()) {
        AttachToInputEntity(pose);
        AttachToOutputEntity(pose);
    }
}

void CZRigidBodySimulator::UnlinkInputsOutputs() {
    if (CZClock* clock = m_clock.Get()) DetachFromInputEntity(clock);
    if (CZFullKS* pose = m_pose.Get()) {
        DetachFromInputEntity(pose);
        DetachFromOutputEntity(pose);
    }
}

CZRigidBodySimulator* ZFindRigidBodySimulator(CZObject* object) {
    CZFullKS* pose = object ? object->GetKS() : nullptr;
    if (!pose) return nullptr;
    // The cast relies on the class id given to the query, so the two must change together.
    return static_cast<CZRigidBodySimulator*>(
        pose->GetOutputProcessor(zcid::kRigidBodySimulator, zparam::kAny));
}

// ---------------------------------------------------------------------------
// Ports and relations

bool CZRigidBodySimulator::ParamsRelated(CZParamID a, CZParamID b) const {
    using namespace zrigid;
    if (a == b || a == zparam::kAny || b == zparam::kAny) return true;
    // The combined port overlaps both single ports, but force and orientation do not overlap each
    // other: 40302000 against 40302002 is true, 40302000 against 40302001 is false. The mixer's
    // position channel is grouped with the force port, since a force ends up as a change of
    // position.
    switch (a) {
        case kForceInput:
        case zmixer::kPosition:
            return b == kForceInput || b == kForceOrientationInput || b == zmixer::kPosition;
        case kOrientationInput:
            return b == kForceOrientationInput;
        case kForceOrientationInput:
            return b == kForceInput || b == kOrientationInput;
        default:
            return false;
    }
}

// An index outside 0 to 2 leaves both out-parameters as the caller set them. An empty clock or
// pose link gives a null entity together with the id -2.
void CZRigidBodySimulator::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            entity = const_cast<CZRigidBodySimulator*>(this);
            break;
        case 1:
            entity = m_clock.Get();
            break;
        case 2:
            entity = m_pose.Get();
            break;
        default:
            return;
    }
    id = zparam::kAny;
}

// The pose input is bounded one below this simulator's own priority, 7999 for 8000; the other
// inputs keep the default bound.
int32_t CZRigidBodySimulator::GetInputBound(int32_t i) const {
    return i == 2 ? GetPriority() - 1 : kDefaultInputBound;
}

void CZRigidBodySimulator::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_pose.Get();
    id = zparam::kAny;
}

int32_t CZRigidBodySimulator::GetDrivenChannels(bool /*boneNote*/) const {
    int32_t bits = 0;
    const auto& writers = GetOutputProcessors();
    // The scan ends as soon as all channel bits are set, since further writers could add nothing.
    for (int32_t i = 0; i < writers.GetCount() && bits != zposechannel::kAll; ++i) {
        CZEntity* e = writers[i];
        // The list holds plain entities, so the class is checked before the cast. Inactive writers
        // are skipped, which means the answer can change when a writer is switched on or off.
        if (!e || !e->IsKindOf(CZProcessor::kClassID)) continue;
        const auto* p = static_cast<const CZProcessor*>(e);
        if (!p->IsActive()) continue;
        for (int32_t j = 0; j < p->GetOutputCount() && bits != zposechannel::kAll; ++j) {
            const ZProcessorPort port = ZGetOutputPort(*p, j);
            if (port.entity == this) bits |= ForcePortBits(port.id);
        }
    }
    return bits;
}

float CZRigidBodySimulator::GetMaxTimeStep() const {
    const CZFullKS* pose = m_pose.Get();
    if (!pose) return kNoMaxTimeStep;
    // Entry 1 of each record is the acceleration. The position record holds what ApplyForces wrote
    // in the last step, so a new force shortens the steps only after it has acted once. With no
    // acceleration and a damping of 1, one long step covers the same path as several short ones.
    const CZPoseAuxRecord* motion = pose->GetPositionAux();
    const CZPoseAuxRecord* scale = pose->GetScaleAux();
    if ((motion && !(*motion)[1].IsNearZero(zrigid::kAccelerationTolerance)) ||
        (scale && !(*scale)[1].IsNearZero(zrigid::kAccelerationTolerance)))
        return zrigid::kAcceleratingStep;
    return kNoMaxTimeStep;
}

// ---------------------------------------------------------------------------
// Life

void CZRigidBodySimulator::Start() {
    // Until this runs, the last time is the largest float, which makes the first interval negative
    // and costs that evaluation its step.
    if (const CZClock* clock = m_clock.Get()) m_lastTime = clock->GetTime();
    if (CZFullKS* pose = m_pose.Get()) {
        // An existing record is kept, so a pose saved in motion carries on with its stored
        // velocity. Only a newly created one is zeroed.
        if (!pose->GetPositionAux()) {
            pose->CreatePositionAux();
            pose->CreateScaleAux();
            (*pose->GetPositionAux())[0] = CZVector3{};
            (*pose->GetPositionAux())[1] = CZVector3{};
        }
    }
    // Forces added before the start must not act in the first step.
    m_force = CZVector3{};
    ZUpdateBasePoseOwner(m_pose.Get(), nullptr);
}

void CZRigidBodySimulator::Stop() {
    ZUpdateBasePoseOwner(m_pose.Get(), this);
}

// The acceleration is overwritten, not added to, so nothing carries over from the previous step.
// With gravity (0, 0, -10), a force of (0, 0, 40) and a mass of 4 (inverse 0.25) it becomes (0, 0,
// 0). The force sum is cleared afterwards, so a lasting force has to be added again for every
// step.
void CZRigidBodySimulator::ApplyForces(CZFullKS& pose) {
    // A pose whose record went (read again without one) gets a new one
    // rather than the acceleration going nowhere.
    if (!pose.GetPositionAux()) {
        pose.CreatePositionAux();
        pose.CreateScaleAux();
    }
    (*pose.GetPositionAux())[1] = m_gravity + m_force * m_inverseMass;
    m_force = CZVector3{};
}

void CZRigidBodySimulator::Integrate(CZFullKS& pose, float dt) {
    CZPoseAuxRecord* motion = pose.GetPositionAux();
    const CZVector3 v = motion ? (*motion)[0] : CZVector3{};
    const CZVector3 a = motion ? (*motion)[1] : CZVector3{};
    const CZVector3 p = pose.GetPosition();
    // The old velocity moves the pose, so an acceleration shows one step late. From rest with a =
    // -10, dt = 0.01 and damping 1, the first step moves by 0 and leaves v = -0.1; the second
    // moves by -0.001. The damping factor is not scaled by dt, so shorter steps damp more per
    // second.
    const CZVector3 moved = p + v * dt;
    const CZVector3 velocity = (v + a * dt) * m_linearDamping;
    // SetPosition compares exactly: an unmoved pose keeps its counters.
    if (!moved.IsEqual(p)) pose.SetPosition(moved);
    if (motion) (*motion)[0] = velocity;
}

int32_t CZRigidBodySimulator::Evaluate() {
    const CZClock* clock = m_clock.Get();
    CZFullKS* pose = m_pose.Get();
    // Unlinked (a pose reference that failed to read): nothing to move.
    if (!clock || !pose) return zr::kNotHandled;
    const float t = clock->GetTime();
    int32_t result = zr::kNotHandled;
    if (clock->IsPlaying() && clock->IsForward()) {
        const float dt = t - m_lastTime;
        if (dt > 0.0f && dt < 1.0f) {
            ApplyForces(*pose);
            Integrate(*pose, dt);
            result = zr::kOk;
        }
    }
    // The time moves on even without a step, so a pause, a rewind or a jump is not made up later
    // as one large interval.
    m_lastTime = t;
    // This comes after the integration so that the refresh sees the moved pose, and it also runs
    // when no step was made.
    if (m_snapshot) ZRefreshBaseSnapshot(*m_snapshot, *pose);
    return result;
}

void CZRigidBodySimulator::TakeBaseSnapshot() {
    // A snapshot already held is kept; taking it again would replace the base with a later pose.
    // Without a pose the record stays at its defaults but still counts as held.
    if (m_snapshot) return;
    m_snapshot = std::make_unique<CZPoseRecord>();
    if (const CZFullKS* pose = m_pose.Get()) m_snapshot->SetFromKS(*pose);
}

// ---------------------------------------------------------------------------
// Record

void CZRigidBodySimulator::Reset() {
    UnlinkInputsOutputs();
    m_clock.Clear();
    m_pose.Clear();
    FreeBaseSnapshot();
    CZProcessor::Reset();
}

int32_t CZRigidBodySimulator::WriteData(CZOStream& stream) {
    int32_t r = CZProcessor::WriteData(stream);
    if (r < 0) return r;
    // ReadData expects exactly this order. The inverse mass is not written, because the reader
    // derives it from the mass.
    for (float f : {m_gravity.x, m_gravity.y, m_gravity.z, m_mass, m_linearDamping, m_angularDamping}) {
        r = stream.WriteFloat(f);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZRigidBodySimulator::ReadData(CZIStream& stream) {
    int32_t r = CZProcessor::ReadData(stream);
    if (r < 0) return r;
    r = stream.ReadFloat(m_gravity.x);
    if (r < 0) return r;
    r = stream.ReadFloat(m_gravity.y);
    if (r < 0) return r;
    r = stream.ReadFloat(m_gravity.z);
    if (r < 0) return r;
    r = stream.ReadFloat(m_mass);
    if (r < 0) return r;
    // A mass of 0 keeps the inverse mass it had.
    if (m_mass != 0.0f) m_inverseMass = 1.0f / m_mass;
    r = stream.ReadFloat(m_linearDamping);
    if (r < 0) return r;
    r = stream.ReadFloat(m_angularDamping);
    if (r < 0) return r;
    return zr::kOk;
}

int32_t CZRigidBodySimulator::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    return fw->Entities().WriteReference(stream, m_pose.Get());
}

int32_t CZRigidBodySimulator::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    CZEntity* pose = nullptr;
    const int32_t r = fw->Entities().ReadReference(stream, zcid::kFullKS, pose);
    UnlinkInputsOutputs();
    // A null reference fails the read even if the stream itself was fine, because the simulator
    // cannot work without a pose.
    const bool ok = r >= 0 && pose && pose->IsKindOf(zcid::kFullKS);
    if (ok) m_pose.Set(static_cast<CZFullKS*>(pose));
    // The clock is not part of the record; it comes from the framework, whether or not the pose
    // was read.
    m_clock.Set(fw->Entities().GetClock());
    if (ok) LinkInputsOutputs();
    if (r < 0) return r;
    return ok ? r : zr::kReadFail;
}
