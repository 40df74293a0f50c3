#pragma once
// The edit drivers: interactive edits reach poses and parameters through the
// processor graph like animation does, so dependency order and pose mixing
// hold while the user drags or page script writes a value. Both are
// run-time only: never exposed by name, never written to streams (record
// tags 1), interactive and run beside the interactive processor.
//
// CZKSEditDriver (97, priority 1000): per target (a pose's 1000-priority
// mixer) a pending position, orientation and scale; the three pending flags
// hold for every target together. Every evaluation adds each pending value
// with the driver's mix weight to its target's mixer until ClearEdits or
// Reset; mixers of higher priority on the same pose still override it. A
// slot made for a target takes that pose's position, orientation and scale
// when the target is set (the identity orientation otherwise); a null
// target (from SetTargetCount, or a mixer that could not be had) is skipped.
//
// CZParamEditDriver (95): a queue of (entity, parameter, element) links and
// values; each evaluation applies every unapplied value in queue order,
// once, and answers 7 when it applied one (5555 otherwise). Entries whose
// entity went away are dropped before counting outputs and evaluating.
#include "animation/AnimationClassIds.h"
#include "animation/drivers/PoseMixer.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/EntityAddr.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/MixableProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZKSEditDriver : public CZMixableProcessor, public IZPoseEditDriver {
public:
    Z_DECLARE_CLASS_ID(zcid::kKSEditDriver, CZMixableProcessor)

    static constexpr int32_t kPriority = 1000;

    CZKSEditDriver() = default;
    ~CZKSEditDriver() override;

    bool IsExposedByName() const override { return false; }
    bool IsPersistent() const override { return false; }
    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }

    // ---- Edits ----------------------------------------------------------------
    void ClearEdits() override;
    void SetTargetCount(int32_t n) override;
    void SetTarget(int32_t i, CZProcessor* poseMixer) override;
    // Grows the lists by one, sets the new last target; answers its index.
    int32_t AddTarget(CZProcessor* poseMixer);
    int32_t GetTargetCount() const { return static_cast<int32_t>(m_targets.size()); }
    CZPoseMixer* GetTarget(int32_t i) const;
    void SetPosition(int32_t i, const CZVector3& position) override;
    void SetOrientation(int32_t i, const CZOrientation& orientation);
    void SetEulerOrientation(int32_t i, const CZVector3& euler) override;
    void SetScale(int32_t i, const CZVector3& scale) override;
    bool ArePositionsPending() const { return m_positionsPending; }
    bool AreOrientationsPending() const { return m_orientationsPending; }
    bool AreScalesPending() const { return m_scalesPending; }

    // ---- Processor ---------------------------------------------------------------
    bool IsInteractive() const override { return true; }
    bool RunsBesideInteractive() const override { return true; }
    int32_t GetPriority() const override { return kPriority; }
    int32_t GetOutputCount() const override { return GetTargetCount(); }
    // (target i, the channel the pending flags name).
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // Always 7.
    [[nodiscard]] int32_t Evaluate() override;
    void Reset() override;

private:
    CZParamID PendingChannel() const;

    std::vector<ZEntityLink<CZPoseMixer>> m_targets;
    bool m_positionsPending = false;
    std::vector<CZVector3> m_positions;
    bool m_orientationsPending = false;
    std::vector<CZOrientation> m_orientations;
    bool m_scalesPending = false;
    std::vector<CZVector3> m_scales;
};

class CZParamEditDriver : public CZProcessor {
public:
    Z_DECLARE_CLASS_ID(zcid::kParamEditDriver, CZProcessor)

    CZParamEditDriver() = default;
    ~CZParamEditDriver() override;

    bool IsExposedByName() const override { return false; }
    bool IsPersistent() const override { return false; }
    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }

    // Appends (entity, parameter, element) and the value to the queue; a
    // null entity queues nothing.
    void QueueValue(CZEntity* entity, CZParamID id, int32_t element, const CZTypedValue& value);
    // Entries still held (applied ones stay until their entity goes).
    int32_t GetQueueLength() const { return static_cast<int32_t>(m_targets.size()); }

    bool IsInteractive() const override { return true; }
    bool RunsBesideInteractive() const override { return true; }
    // Dead entries dropped first; the entries while the first one's entity
    // is an input-output entity, else 0.
    int32_t GetOutputCount() const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    [[nodiscard]] int32_t Evaluate() override;
    void Reset() override;

private:
    void DropDeadEntries() const;

    mutable std::vector<std::unique_ptr<CZEntityAddr>> m_targets;
    mutable std::vector<CZTypedValue> m_values;
};
