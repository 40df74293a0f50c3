#pragma once
// CZAction: the base of every action, what a trigger starts, stops, enables
// or disables. It keeps the back-links that make deletion safe: the
// triggers that target it (owned by their sources), the composite actions
// that hold a child trigger to it and the behaviours that list it. Deleting
// or resetting an action has every source drop its triggers to it, so no
// trigger is left pointing at a deleted action.
#include "behaviours/actions/TriggerRules.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/IOEntity.h"
#include "scene/processing/BehaviorInterfaces.h"

#include <cstdint>
#include <vector>

class CZActionTrigger;
class CZBehavior;
class CZCompositeAction;

class CZAction : public CZIOEntity, public IZAction, public IZEntityLinks, public IZActionLifecycle {
public:
    Z_DECLARE_CLASS_KIND(zcid::kAction, CZIOEntity)
    Z_DECLARE_PARAMS(CZAction, CZIOEntity)
    // Bool: writing true executes the action, false stops it when it accepts
    // stop mode 2; reading answers false.
    static constexpr CZParamID kRunParam = 50000001;

    CZAction() = default;
    ~CZAction() override;

    bool IsSensor() const override { return false; }
    bool IsAction() const override { return true; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }

    // IZAction, with the base behaviour of every action.
    bool IsCompositeAction() const override { return false; }
    bool RunsUnderHostInput() const override { return GetTriggerRules().runsUnderHostInput; }
    float GetDuration() const override { return 0.0f; }
    bool IsRunning() const override { return false; }
    // Starts the action; lateness is how many seconds after its moment.
    void Execute(float lateness) override = 0;
    void Stop() override {}
    void Restore() override {}
    bool IsTimed() const override { return false; }
    virtual void PlayBackwardFromEnd() {}
    virtual void PlayForward() {}
    virtual void PlayBackward() {}
    virtual void Pause() {}
    virtual void GotoStart() {}
    virtual void GotoEnd() {}
    virtual bool IsPaused() const { return false; }

    // IZEntityLinks: the base depends only on the wildcard parameter.
    bool DependsOnParam(CZEntity*, CZParamID id) const override { return id == zparam::kAny; }
    void DropDependency(CZEntity*, CZParamID) override {}
    bool AreLinksComplete() const override { return true; }

    // IZActionLifecycle
    int32_t GetOwnerBehaviorCount() const override { return static_cast<int32_t>(m_behaviors.size()); }
    CZEntity* GetOwnerBehavior(int32_t i) const override;

    // Entities the action reads or writes (concrete actions).
    virtual int32_t GetSourceCount() const { return 0; }
    virtual CZEntity* GetSource(int32_t) const { return nullptr; }
    virtual int32_t GetTargetCount() const { return 0; }
    virtual CZEntity* GetTarget(int32_t) const { return nullptr; }

    // What a trigger on this action may be set to, and what a new trigger
    // takes: a class names its row of the table (TriggerRules.h), and the
    // answers below come from it (the base row: no edge filter, start mode 1
    // only, no stop mode, defaults 1).
    virtual const ZTriggerRules& GetTriggerRules() const { return ztrigger::kBase; }
    virtual bool IsEdgeFilterAllowed(int32_t filter) const {
        return GetTriggerRules().edgeFilters.Contains(filter);
    }
    // Every mode unless the default stop mode is 4 (the action cannot be
    // stopped): then only 1 and the enabling modes 5 to 8.
    virtual bool IsTriggerModeAllowed(int32_t mode) const;
    virtual bool IsStartModeAllowed(int32_t mode) const {
        return GetTriggerRules().startModes.Contains(mode);
    }
    virtual bool IsStopModeAllowed(int32_t mode) const { return GetTriggerRules().stopModes.Contains(mode); }
    virtual int32_t GetDefaultEdgeFilter() const { return GetTriggerRules().defaultEdgeFilter; }
    virtual int32_t GetDefaultTriggerMode() const { return GetTriggerRules().defaultTriggerMode; }
    virtual int32_t GetDefaultStartMode() const { return GetTriggerRules().defaultStartMode; }
    virtual int32_t GetDefaultStopMode() const { return GetTriggerRules().defaultStopMode; }

    // 1 while enabled; trigger modes 5 to 8 change it.
    uint8_t GetEnabledByte() const { return m_enabled; }
    bool IsEnabled() const { return m_enabled != 0; }
    void SetEnabledByte(uint8_t on) { m_enabled = on ? 1 : 0; }

    // The triggers whose target is this action.
    void AddTrigger(CZActionTrigger* trigger);
    void RemoveTrigger(CZActionTrigger* trigger);
    int32_t GetTriggerCount() const { return static_cast<int32_t>(m_triggers.size()); }
    CZActionTrigger* GetTrigger(int32_t i) const;
    // Asks the source of each trigger to remove (and delete) it.
    void DetachTriggers();

    // The composite actions holding a child trigger to this action, once
    // per such child.
    int32_t GetCompositeOwnerCount() const { return static_cast<int32_t>(m_composites.size()); }
    CZCompositeAction* GetCompositeOwner(int32_t i) const;
    void AddCompositeOwner(CZCompositeAction* composite) { m_composites.push_back(composite); }
    // Takes out one entry of the composite.
    void RemoveCompositeOwner(CZCompositeAction* composite);
    // Each composite owner, last first, removes its child to this action.
    void DetachFromComposites();

    // The behaviours that list this action (kept by CZBehavior).
    const std::vector<CZBehavior*>& GetBehaviors() const { return m_behaviors; }
    bool HasBehavior(const CZBehavior* behavior) const;
    void AddBehaviorLink(CZBehavior* behavior);
    void RemoveBehaviorLink(CZBehavior* behavior);

    // The action joins (leaves) the entity's list of actions that write it,
    // or of actions that read it.
    void LinkToEntity(CZIOEntity* entity);
    void UnlinkFromEntity(CZIOEntity* entity);
    void LinkInputEntity(CZIOEntity* entity);
    void UnlinkInputEntity(CZIOEntity* entity);

    // The run parameter: reads false; true executes, false stops.
    bool GetRunParam() const { return false; }
    void SetRunParam(bool run);

    // Detaches the triggers, leaves the composites, then the entity reset.
    void Reset() override;

private:
    std::vector<CZActionTrigger*> m_triggers;      // not owned
    std::vector<CZCompositeAction*> m_composites;  // not owned
    std::vector<CZBehavior*> m_behaviors;          // not owned
    uint8_t m_enabled = 1;
};
