#pragma once
// CZCompositeAction: an action that holds triggers to other actions (its
// children) and runs all of them, one at random, or the next one in turn.
//
// Children may lead back to the composite (directly or through other
// composites): a composite reached again while it runs its sequence does
// nothing, and its duration and running state count each composite once. A
// cycle through a delayed child still repeats, one delivery per tick.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/Action.h"
#include "behaviours/actions/ActionTrigger.h"
#include "behaviours/actions/ActionTriggerSrc.h"

#include <cstdint>
#include <vector>

class CZCompositeAction : public CZAction, public IZActionTriggerSrc, public IZCompositeAction {
public:
    Z_DECLARE_CLASS_ID(zcid::kCompositeAction, CZAction)
    Z_DECLARE_PARAMS(CZCompositeAction, CZAction)
    // Long: 1 all children, 2 one at random, 3 the next one stopping at the
    // last, 4 the next one cyclic; other values are ignored.
    static constexpr CZParamID kSequenceModeParam = 50000500;
    static constexpr int32_t kSequenceRandom = 2;
    static constexpr int32_t kSequenceNext = 3;
    static constexpr int32_t kSequenceCyclic = 4;

    CZCompositeAction() = default;
    ~CZCompositeAction() override;

    uint16_t GetRecordTag() const override { return zcode::kCompositeAction; }
    uint16_t GetRecordEndTag() const override { return zcode::kCompositeAction + 1; }

    // CZAction
    bool IsCompositeAction() const override { return true; }
    // Runs the sequence with an activation / a deactivation (lateness 0).
    void Execute(float lateness) override { Run(true, lateness); }
    void Stop() override { Run(false, 0.0f); }
    // The largest child duration plus its trigger's delay.
    float GetDuration() const override;
    bool IsRunning() const override;
    const ZTriggerRules& GetTriggerRules() const override { return ztrigger::kStartStop; }

    // IZActionTriggerSrc
    int32_t FindTrigger(const CZActionTrigger* trigger) const override;
    void RemoveTrigger(CZActionTrigger* trigger) override;
    bool IsSensorPort() const override { return false; }
    int32_t GetPortIndex() const override { return 0; }
    CZSensor* GetOwnerSensor() const override { return nullptr; }
    CZAction* GetOwnerAction() const override { return const_cast<CZCompositeAction*>(this); }
    using CZAction::RemoveTrigger;

    // IZCompositeAction
    int32_t GetSequenceMode() const override { return m_sequenceMode; }
    int32_t GetChildCount() const override { return static_cast<int32_t>(m_children.size()); }
    IZActionTrigger* GetChild(int32_t i) const override { return GetChildTrigger(i); }

    CZActionTrigger* GetChildTrigger(int32_t i) const;
    // A new child trigger to the action (with the action's default modes);
    // null for no action, the composite itself, or an action that already
    // is a child.
    CZActionTrigger* AddChild(CZAction* action);
    void SetSequenceMode(int32_t mode);
    // The child last run by modes 2 to 4; -1 before any.
    int32_t GetCurrentIndex() const { return m_current; }

    // Runs the sequence (see the class comment) with an activation or a
    // deactivation.
    void Run(bool activation, float lateness);
    // Child i, now or, when the lateness is below its delay, queued with the
    // sensor manager for the remaining time. No edge filter applies.
    void FireChild(int32_t i, bool activation, float lateness);
    // The first child trigger to the action, -1 when none.
    int32_t IndexOfChild(const CZAction* action) const;
    // Takes the composite out of the child's owner list, then removes,
    // resets and deletes the child trigger.
    void RemoveChildAt(int32_t i);
    // IZActionLifecycle: removes child 0 until none is left.
    void RemoveAllChildren() override;

    void Reset() override;

    // Data: the sequence mode (compact, maximum 6) and the current index.
    // Links: the child count and each child trigger's record.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    std::vector<CZActionTrigger*> m_children;  // owned
    int32_t m_sequenceMode = 1;
    int32_t m_current = -1;
    // Set while the sequence runs, and while the duration or running state
    // is being worked out: a cycle of composites visits each once.
    bool m_running = false;
    mutable bool m_visiting = false;
};
