#pragma once
// CZPoseMixer: the one place where the processors that move an object meet.
// Every writer of a pose (animation drivers, constraints, manipulators,
// cameras) hands weighted contributions to the pose's mixer of its priority;
// the mixer blends what arrived in the frame and commits it to the pose once,
// when the dependency graph evaluates it after all its writers. A pose may
// carry mixers of several priorities: one of higher priority runs after the
// lower ones (its input on the pose is bounded by its priority - 1), so its
// absolute channels override theirs and its additive channels add to them.
//
// Blending, per channel, with weight w (w <= 0 or NaN is ignored):
//   absolute position and scale: a running weighted mean (the first writer
//     sets the value whatever its weight);
//   absolute orientation: a running slerp along the shorter arc, each new
//     writer at t = w / total;
//   additive position and scale: A = w v for the first writer, then
//     A = (A + w v) / (total + w); the scale delta multiplies the pose scale;
//   additive orientation: the first rotation scaled by w when w < 1; each
//     further one (to the power w when w < 1) pre-multiplied, and the sum's
//     angle scaled by 1 / total. A weight of 1 or more never amplifies.
// The commit sets the absolute channels first and layers the additive ones
// on top; a channel nobody wrote leaves that part of the pose alone.
//
// Base snapshot: among the writers of a pose that are pose mixers or
// rigid-body simulators, the first of highest priority holds a CZPoseRecord
// of the pose (ZUpdateBasePoseOwner elects it on start and stop). After a
// commit that re-wrote the recorded pose (within 1e-6 on position and
// scale, 1e-4 on the quaternion) the pose's change counters go back to the
// recorded ones, so caches downstream see no change.
//
// Channels (output parameter ids of the writers): 40400000 position,
// 40400001 additive position, 40400002 orientation, 40400003 additive
// orientation, 40400004 scale, 40400005 additive scale; 40400006-40400013
// their combinations (kPosOri ... kAllAdditive). They carry no values.
//
// Stream: tags 10500/10501, the processor data; references: the pose, then
// the priority (int32).
#include "animation/AnimationClassIds.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <memory>

namespace zmixer {
inline constexpr CZParamID kPosition = 40400000;
inline constexpr CZParamID kPositionAdd = 40400001;
inline constexpr CZParamID kOrientation = 40400002;
inline constexpr CZParamID kOrientationAdd = 40400003;
inline constexpr CZParamID kScale = 40400004;
inline constexpr CZParamID kScaleAdd = 40400005;
inline constexpr CZParamID kPosOri = 40400006;
inline constexpr CZParamID kPosScale = 40400007;
inline constexpr CZParamID kOriScale = 40400008;
inline constexpr CZParamID kPosOriAdd = 40400009;
inline constexpr CZParamID kPosScaleAdd = 40400010;
inline constexpr CZParamID kOriScaleAdd = 40400011;
inline constexpr CZParamID kAll = 40400012;
inline constexpr CZParamID kAllAdd = 40400013;
// The rigid-body simulator's position input, related to the position channel.
inline constexpr CZParamID kForcePort = 40302000;
// The pose channels (zposechannel bits) a channel id names; -2 names all.
int32_t ZChannelBits(CZParamID id);
}  // namespace zmixer

class CZPoseMixer : public CZProcessor, public IZPoseMixer, public IZBasePoseHolder {
public:
    Z_DECLARE_CLASS_ID(zcid::kPoseMixer, CZProcessor)

    static constexpr int32_t kGroupPriority = 1000;

    CZPoseMixer() = default;
    ~CZPoseMixer() override;

    uint16_t GetRecordTag() const override { return zcode::kPoseMixer; }
    uint16_t GetRecordEndTag() const override { return zcode::kPoseMixer + 1; }

    // ---- Contributions ----------------------------------------------------------
    void AddPosition(const CZVector3& p, float w);
    void AddPositionDelta(const CZVector3& d, float w);
    void AddOrientation(const CZOrientation& o, float w);
    void AddOrientationQuat(const CZQuat& q, float w);
    void AddOrientationDelta(const CZOrientation& r, float w);
    void AddScale(const CZVector3& s, float w);
    void AddScaleDelta(const CZVector3& f, float w);

    // ---- Target --------------------------------------------------------------------
    // Marks the mixer loaded, stores pose and priority and joins the pose's
    // reader and writer lists.
    void SetTarget(CZEntity* pose, int32_t priority) override;
    CZFullKS* GetTarget() const { return m_target.Get(); }
    CZEntity* GetTargetPose() const override { return m_target.Get(); }
    int32_t GetContributorCount() const override { return GetOutputProcessors().GetCount(); }
    // The channels its enabled writers drive; with skipHeldJoints the joint
    // constraints (class 65) are left out (a kinematic-chain bone in mode 2
    // or 4 holds them).
    int32_t GetDrivenChannels(bool skipHeldJoints) const override;

    // ---- Base snapshot ---------------------------------------------------------------
    bool HoldsBaseSnapshot() const override { return m_snapshot != nullptr; }
    void TakeBaseSnapshot() override;
    void FreeBaseSnapshot() override { m_snapshot.reset(); }
    const CZPoseRecord* GetBaseSnapshot() const { return m_snapshot.get(); }

    // ---- Parameters ------------------------------------------------------------------
    CZValueKind GetParamType(CZParamID id) const override;
    bool IsParamWritable(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;
    bool ParamsRelated(CZParamID a, CZParamID b) const override;

    // ---- Processor -----------------------------------------------------------------
    int32_t GetPriority() const override { return m_priority; }
    bool PrefersPredecessorFirst() const override { return true; }
    int32_t GetInputCount() const override { return m_priority <= kGroupPriority ? 1 : 2; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // Commits the frame's contributions; always 7.
    [[nodiscard]] int32_t Evaluate() override;
    void Start() override;
    void Stop() override;

    // ---- Record -----------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void AttachToTarget();
    void DetachFromTarget();

    ZEntityLink<CZFullKS> m_target;
    int32_t m_priority = -1;
    CZParamID m_outputParam = zparam::kAny;
    CZVector3 m_position;
    CZVector3 m_positionDelta;
    float m_positionTotal = 0.0f;
    float m_positionDeltaTotal = 0.0f;
    CZOrientation m_orientation;
    CZOrientation m_orientationDelta;
    float m_orientationTotal = 0.0f;
    float m_orientationDeltaTotal = 0.0f;
    CZVector3 m_scale{1.0f, 1.0f, 1.0f};
    CZVector3 m_scaleDelta{1.0f, 1.0f, 1.0f};
    float m_scaleTotal = 0.0f;
    float m_scaleDeltaTotal = 0.0f;
    std::unique_ptr<CZPoseRecord> m_snapshot;
};

// Elects the holder of the pose's base snapshot among its writers that are
// pose mixers or rigid-body simulators: the first of highest priority that
// is not the excluded one. The old holder frees its snapshot, the new one
// takes one; nothing changes when the holder stays.
void ZUpdateBasePoseOwner(CZFullKS* pose, const CZProcessor* excluded);
// The holder's commit left the pose as the snapshot holds it: the pose's
// change counters go back to the snapshot's (nothing changed). Otherwise the
// snapshot takes the pose.
void ZRefreshBaseSnapshot(CZPoseRecord& snapshot, CZFullKS& pose);
