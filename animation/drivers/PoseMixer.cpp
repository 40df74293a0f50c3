/*
 * Blends weighted position, orientation and scale contributions from many writers and commits the
 * result to one pose per evaluation. The Add calls build up a value and a weight total for each
 * channel, kept apart for absolute and additive input; Evaluate writes the channels whose total is
 * above zero, clears them for the next round and then compares the pose with the base snapshot if
 * this mixer holds one. Start and Stop rerun the election of that snapshot's holder among the
 * pose's writers. The port methods place the mixer after its writers in the dependency graph.
 */
#include "animation/drivers/PoseMixer.h"

#include "animation/joints/JointCns.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/FrameworkInterface.h"

namespace {

using namespace zmixer;

// The channel ids form one unbroken run from kPosition to kAllAdd, so a range test is enough. A
// new channel id has to extend that run, and the matching bound here, or the parameter methods
// below would pass it on to the base class.
bool IsChannel(CZParamID id) {
    return id >= kPosition && id <= kAllAdd;
}

// A weight that counts: above 0 (NaN is not).
bool Counts(float w) {
    // The Add methods ask this before they touch their sums, so a rejected weight changes neither
    // value nor total. A total of exactly 0 therefore means that nobody has written the channel
    // since the last commit.
    return w > 0.0f;
}

}  // namespace

// Absolute and additive ids share a case, so the result does not tell which kind a writer uses. A
// combined id joins the bits of its parts, for example orientation and scale for kOriScaleAdd; an
// id that is no channel gives 0 and adds nothing in GetDrivenChannels.
int32_t zmixer::ZChannelBits(CZParamID id) {
    using namespace zposechannel;
    switch (id) {
        case kPosition:
        case kPositionAdd:
            return kPosition;
        case kOrientation:
        case kOrientationAdd:
            return zposechannel::kOrientation;
        case kScale:
        case kScaleAdd:
            return zposechannel::kScale;
        case kPosOri:
        case kPosOriAdd:
            return zposechannel::kPosition | zposechannel::kOrientation;
        case kPosScale:
        case kPosScaleAdd:
            return zposechannel::kPosition | zposechannel::kScale;
        case kOriScale:
        case kOriScaleAdd:
            return zposechannel::kOrientation | zposechannel::kScale;
        case kAll:
        case kAllAdd:
        case zparam::kAny:
            return zposechannel::kAll;
        default:
            return 0;
    }
}

CZPoseMixer::~CZPoseMixer() = default;

// ---------------------------------------------------------------------------
// Contributions

void CZPoseMixer::AddPosition(const CZVector3& p, float w) {
    if (!Counts(w)) return;
    if (m_positionTotal == 0.0f) {
        m_position = p;
        m_positionTotal = w;
        return;
    }
    // The total grows first, so w / total is the newcomer's share of all the weight so far. With x
    // = 0 at weight 1 and then x = 4 at weight 3, the total is 4 and the mean 0 + 4 * 3/4 = 3.
    m_positionTotal += w;
    m_position = m_position + (p - m_position) * (w / m_positionTotal);
}

void CZPoseMixer::AddScale(const CZVector3& s, float w) {
    if (!Counts(w)) return;
    if (m_scaleTotal == 0.0f) {
        m_scale = s;
        m_scaleTotal = w;
        return;
    }
    m_scaleTotal += w;
    m_scale = m_scale + (s - m_scale) * (w / m_scaleTotal);
}

void CZPoseMixer::AddPositionDelta(const CZVector3& d, float w) {
    if (!Counts(w)) return;
    if (m_positionDeltaTotal == 0.0f) {
        m_positionDelta = d * w;
        m_positionDeltaTotal = w;
        return;
    }
    // The sum so far enters as it stands; only the new delta is multiplied by w. Deltas of 4 and 2
    // at weight 0.5 each store 2 first and then (2 + 1) / (0.5 + 0.5) = 3. The divisor uses the
    // old total plus w, so the total is raised only afterwards.
    m_positionDelta = (m_positionDelta + d * w) * (1.0f / (m_positionDeltaTotal + w));
    m_positionDeltaTotal += w;
}

void CZPoseMixer::AddScaleDelta(const CZVector3& f, float w) {
    if (!Counts(w)) return;
    if (m_scaleDeltaTotal == 0.0f) {
        m_scaleDelta = f * w;
        m_scaleDeltaTotal = w;
        return;
    }
    m_scaleDelta = (m_scaleDelta + f * w) * (1.0f / (m_scaleDeltaTotal + w));
    m_scaleDeltaTotal += w;
}

void CZPoseMixer::AddOrientation(const CZOrientation& o, float w) {
    if (!Counts(w)) return;
    if (m_orientationTotal == 0.0f) {
        m_orientation.Assign(o);
        m_orientationTotal = w;
        return;
    }
    m_orientationTotal += w;
    CZQuat q;
    // The total already includes this writer: a second one at weight 1 after a first at weight 1
    // gets t = 1/2 and lands halfway. With three or more writers the result can depend on the
    // order of the calls.
    q.SetSlerp(m_orientation.GetQuat(), o.GetQuat(), w / m_orientationTotal, true);
    m_orientation.SetQuat(q);
}

void CZPoseMixer::AddOrientationQuat(const CZQuat& q, float w) {
    CZOrientation o;
    o.SetQuat(q);
    AddOrientation(o, w);
}

void CZPoseMixer::AddOrientationDelta(const CZOrientation& r, float w) {
    if (!Counts(w)) return;
    if (m_orientationDeltaTotal == 0.0f) {
        if (w < 1.0f)
            m_orientationDelta.SetScaledRotation(r, w);
        else
            m_orientationDelta.Assign(r);
        m_orientationDeltaTotal = w;
        return;
    }
    // Worked about one axis: 40 degrees at weight 0.5 were stored as 20; another 20 degrees at
    // weight 0.5 add 10, and the sum of 30 is scaled by 1 / (0.5 + 0.5), so 30 remain.
    CZQuat q = r.GetQuat();
    if (w < 1.0f) q.SetPower(CZQuat(q), w);
    m_orientationDeltaTotal += w;
    m_orientationDelta.PreMultiplyQuat(q);
    // The scaled result goes into the member that holds the product, so the product is copied out
    // first. The temporary in the SetPower call serves the same purpose.
    const CZOrientation sum = m_orientationDelta;
    m_orientationDelta.SetScaledRotation(sum, 1.0f / m_orientationDeltaTotal);
}

// ---------------------------------------------------------------------------
// Commit

int32_t CZPoseMixer::Evaluate() {
    CZFullKS* pose = m_target.Get();
    // Without a pose nothing is cleared: the contributions wait for an evaluation that finds a
    // target.
    if (!pose) return zr::kOk;
    // Each absolute value is set before its delta is applied, since setting it afterwards would
    // wipe the delta out. Zeroing the total after the commit makes the next Add call count as the
    // first writer again.
    if (m_positionTotal > 0.0f) {
        pose->SetPosition(m_position);
        m_position = CZVector3{};
        m_positionTotal = 0.0f;
    }
    if (m_positionDeltaTotal > 0.0f) {
        pose->Translate(m_positionDelta);
        m_positionDelta = CZVector3{};
        m_positionDeltaTotal = 0.0f;
    }
    if (m_orientationTotal > 0.0f) {
        // SetOrientation compares exactly first: an equal orientation keeps
        // the counters.
        pose->SetOrientation(m_orientation);
        m_orientation.SetIdentity();
        m_orientationTotal = 0.0f;
    }
    if (m_orientationDeltaTotal > 0.0f) {
        // An identity sum makes no call on the pose at all, yet it is still cleared with its
        // total.
        if (!m_orientationDelta.IsIdentity()) {
            CZOrientation o = pose->GetOrientation();
            o.PreMultiply(m_orientationDelta);
            pose->SetOrientation(o);
        }
        m_orientationDelta.SetIdentity();
        m_orientationDeltaTotal = 0.0f;
    }
    if (m_scaleTotal > 0.0f) {
        pose->SetScale(m_scale);
        m_scale = CZVector3{1.0f, 1.0f, 1.0f};
        m_scaleTotal = 0.0f;
    }
    if (m_scaleDeltaTotal > 0.0f) {
        pose->MultiplyScale(m_scaleDelta);
        m_scaleDelta = CZVector3{1.0f, 1.0f, 1.0f};
        m_scaleDeltaTotal = 0.0f;
    }
    // This comes last because the comparison needs the pose with all channels of this commit in
    // place.
    if (m_snapshot) ZRefreshBaseSnapshot(*m_snapshot, *pose);
    return zr::kOk;
}

// The pose is compared with the record last taken, not with the previous commit. Tiny moves
// therefore add up against the same record until one no longer compares equal and the record is
// renewed.
void ZRefreshBaseSnapshot(CZPoseRecord& snapshot, CZFullKS& pose) {
    if (snapshot.EqualsChangedKS(pose))
        pose.RestoreChangeCounters(snapshot.changeCounter, snapshot.scaleCounter);
    else
        snapshot.SetFromKS(pose);
}

void CZPoseMixer::TakeBaseSnapshot() {
    // A second call keeps the first record. Without a target the mixer still becomes the holder,
    // with a blank record.
    if (m_snapshot) return;
    m_snapshot = std::make_unique<CZPoseRecord>();
    if (const CZFullKS* pose = m_target.Get()) m_snapshot->SetFromKS(*pose);
}

void ZUpdateBasePoseOwner(CZFullKS* pose, const CZProcessor* excluded) {
    if (!pose) return;
    const auto& writers = pose->GetOutputProcessors();
    CZProcessor* chosen = nullptr;
    IZBasePoseHolder* chosenHolder = nullptr;
    IZBasePoseHolder* current = nullptr;
    for (int32_t i = 0; i < writers.GetCount(); ++i) {
        CZEntity* e = writers[i];
        // The kind test is what makes the static_cast to CZProcessor below valid; the holder
        // interface is a separate base and needs the dynamic_cast.
        if (!e || !(e->IsKindOf(zcid::kPoseMixer) || e->IsKindOf(zcid::kRigidBodySimulator))) continue;
        auto* holder = dynamic_cast<IZBasePoseHolder*>(e);
        if (!holder) continue;
        auto* p = static_cast<CZProcessor*>(e);
        // The present holder is noted before the exclusion test, so a processor that is stopping
        // is still found and made to give up its snapshot.
        if (holder->HoldsBaseSnapshot() && !current) current = holder;
        if (p == excluded) continue;
        // The strict comparison keeps the earliest among equals: priorities 5, 9, 9 elect the
        // second writer.
        if (!chosen || p->GetPriority() > chosen->GetPriority()) {
            chosen = p;
            chosenHolder = holder;
        }
    }
    // This also covers two nulls, when there is neither a holder nor a candidate.
    if (current == chosenHolder) return;
    if (current) current->FreeBaseSnapshot();
    if (chosenHolder) chosenHolder->TakeBaseSnapshot();
}

void CZPoseMixer::Start() {
    ZUpdateBasePoseOwner(m_target.Get(), nullptr);
}

void CZPoseMixer::Stop() {
    // The mixer may still be in the pose's writer list here, so it excludes itself or it could be
    // elected again.
    ZUpdateBasePoseOwner(m_target.Get(), this);
}

// ---------------------------------------------------------------------------
// Target and channels

void CZPoseMixer::AttachToTarget() {
    CZFullKS* pose = m_target.Get();
    AttachToInputEntity(pose);
    AttachToOutputEntity(pose);
}

void CZPoseMixer::DetachFromTarget() {
    if (CZFullKS* pose = m_target.Get()) {
        DetachFromInputEntity(pose);
        DetachFromOutputEntity(pose);
    }
}

void CZPoseMixer::SetTarget(CZEntity* pose, int32_t priority) {
    SetLoaded();
    m_priority = priority;
    // The old pose has to be left while m_target still names it. An entity that is not a CZFullKS
    // empties the link instead of being cast.
    DetachFromTarget();
    m_target.Set(pose && pose->IsKindOf(zcid::kFullKS) ? static_cast<CZFullKS*>(pose) : nullptr);
    AttachToTarget();
}

// The answer comes from the writers' declared output ports, not from pending contributions, so it
// does not depend on whether they have run in this frame.
int32_t CZPoseMixer::GetDrivenChannels(bool skipHeldJoints) const {
    int32_t bits = 0;
    const auto& writers = GetOutputProcessors();
    for (int32_t i = 0; i < writers.GetCount() && bits != zposechannel::kAll; ++i) {
        CZEntity* e = writers[i];
        if (!e || !e->IsKindOf(CZProcessor::kClassID)) continue;
        const auto* p = static_cast<const CZProcessor*>(e);
        if (!p->IsActive()) continue;
        if (skipHeldJoints && p->IsKindOf(zcid::kJointCns) && static_cast<const CZJointCns*>(p)->IsHeld())
            continue;
        for (int32_t j = 0; j < p->GetOutputCount(); ++j) {
            const ZProcessorPort port = ZGetOutputPort(*p, j);
            // A writer can have outputs on other entities too; only ports that name this mixer
            // count.
            if (port.entity == this) bits |= ZChannelBits(port.id);
        }
    }
    return bits;
}

CZValueKind CZPoseMixer::GetParamType(CZParamID id) const {
    switch (id) {
        case kPosition:
        case kPositionAdd:
        case kScale:
        case kScaleAdd:
            return CZValueKind::Vct3;
        case kOrientation:
        case kOrientationAdd:
            return CZValueKind::Ori;
        default:
            break;
    }
    // The combined channels have no single value type. Returning here also keeps channel ids away
    // from the base class, as the two tests below do.
    if (IsChannel(id)) return CZValueKind::None;
    return CZProcessor::GetParamType(id);
}

bool CZPoseMixer::IsParamWritable(CZParamID id) const {
    return !IsChannel(id) && CZProcessor::IsParamWritable(id);
}

bool CZPoseMixer::IsParamAnimatable(CZParamID id) const {
    return !IsChannel(id) && CZProcessor::IsParamAnimatable(id);
}

bool CZPoseMixer::ParamsRelated(CZParamID a, CZParamID b) const {
    if (a == b || a == zparam::kAny || b == zparam::kAny) return true;
    auto any = [b](std::initializer_list<CZParamID> ids) {
        for (CZParamID id : ids)
            if (id == b) return true;
        return false;
    };
    // Different channel ids are related when they share a part of the same kind: kPosOri and
    // kPosScale both contain position. The table does not relate absolute ids to additive ones.
    switch (a) {
        case kPosition:
        case kForcePort:
            return any({kForcePort, kPosition, kPosOri, kPosScale, kAll});
        case kPositionAdd:
            return any({kPosOriAdd, kPosScaleAdd, kAllAdd});
        case kOrientation:
            return any({kPosOri, kOriScale, kAll});
        case kOrientationAdd:
            return any({kPosOriAdd, kOriScaleAdd, kAllAdd});
        case kScale:
            return any({kPosScale, kOriScale, kAll});
        case kScaleAdd:
            return any({kPosScaleAdd, kOriScaleAdd, kAllAdd});
        case kPosOri:
            return any({kPosition, kOrientation, kPosScale, kOriScale, kAll});
        case kPosScale:
            return any({kPosition, kScale, kPosOri, kOriScale, kAll});
        case kOriScale:
            return any({kOrientation, kScale, kPosOri, kPosScale, kAll});
        case kPosOriAdd:
            return any({kPositionAdd, kOrientationAdd, kPosScaleAdd, kOriScaleAdd, kAllAdd});
        case kPosScaleAdd:
            return any({kPositionAdd, kScaleAdd, kPosOriAdd, kOriScaleAdd, kAllAdd});
        case kOriScaleAdd:
            return any({kOrientationAdd, kScaleAdd, kPosOriAdd, kPosScaleAdd, kAllAdd});
        case kAll:
            return any({kPosition, kOrientation, kScale, kPosOri, kPosScale, kOriScale});
        case kAllAdd:
            return any({kPositionAdd, kOrientationAdd, kScaleAdd, kPosOriAdd, kPosScaleAdd, kOriScaleAdd});
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Ports

void CZPoseMixer::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) {
        // Every writer of the mixer comes first.
        entity = const_cast<CZPoseMixer*>(this);
        id = zparam::kAny;
    } else if (i == 1) {
        // This input is counted only above kGroupPriority. With its bound of m_priority - 1, a
        // mixer at 1001 waits for pose writers up to 1000 and not for others at its own priority.
        entity = m_target.Get();
        id = zparam::kAny;
    }
}

int32_t CZPoseMixer::GetInputBound(int32_t i) const {
    // Input 1: the pose's writers of a lower priority (lower mixers) first.
    return i == 0 ? kDefaultInputBound : m_priority - 1;
}

void CZPoseMixer::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i != 0) return;
    entity = m_target.Get();
    id = m_outputParam;
}

// ---------------------------------------------------------------------------
// Record

void CZPoseMixer::Reset() {
    // Detaching reads m_target, so the link is cleared only afterwards.
    DetachFromTarget();
    m_target.Clear();
    FreeBaseSnapshot();
    CZProcessor::Reset();
}

int32_t CZPoseMixer::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    const int32_t r = fw->Entities().WriteReference(stream, m_target.Get());
    if (r < 0) return r;
    return stream.WriteLong(m_priority);
}

int32_t CZPoseMixer::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    CZEntity* pose = nullptr;
    int32_t r = fw->Entities().ReadReference(stream, zcid::kFullKS, pose);
    if (r < 0) return r;
    if (!pose || !pose->IsKindOf(zcid::kFullKS)) return zr::kReadFail;
    int32_t priority = 0;
    r = stream.ReadLong(priority);
    if (r < 0) return r;
    // Nothing changes until both pose and priority have been read, so a failed read leaves the old
    // link and priority in place.
    DetachFromTarget();
    m_target.Set(static_cast<CZFullKS*>(pose));
    m_priority = priority;
    AttachToTarget();
    return zr::kOk;
}
