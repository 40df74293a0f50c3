/*
 * Keeps the lists that tie an action to the objects pointing at it, and takes those ties apart
 * when the action is reset or destroyed. The add and remove methods edit one list each, while the
 * detach methods ask the holders on the other side to let go. A trigger that is reset or destroyed
 * calls back into RemoveTrigger while such a loop runs, so the loops look at the list afresh in
 * each round instead of holding iterators.
 */
#include "behaviours/actions/Action.h"

#include "behaviours/Behavior.h"
#include "behaviours/actions/ActionTrigger.h"
#include "behaviours/actions/ActionTriggerSrc.h"
#include "behaviours/actions/CompositeAction.h"

#include <algorithm>

// The derived part of the action is already gone here, so virtual calls that the holders make on
// it reach no override of a concrete class.
CZAction::~CZAction() {
    DetachTriggers();
    DetachFromComposites();
    // The behaviours still listing the action drop it.
    while (!m_behaviors.empty()) {
        CZBehavior* behavior = m_behaviors.back();
        // Taken off before the call, so the loop moves on whatever ForgetAction does, and a
        // RemoveBehaviorLink for this entry finds nothing left to erase.
        m_behaviors.pop_back();
        behavior->ForgetAction(this);
    }
}

CZEntity* CZAction::GetOwnerBehavior(int32_t i) const {
    return i >= 0 && i < GetOwnerBehaviorCount() ? m_behaviors[static_cast<size_t>(i)] : nullptr;
}

bool CZAction::IsTriggerModeAllowed(int32_t mode) const {
    // With default stop mode 4, mode 3 is refused but mode 6 passes. Mode 1 also passes, because
    // CZActionTrigger::StopAction carries out nothing for stop mode 4.
    if (GetDefaultStopMode() != 4) return true;
    return mode == 1 || (mode >= 5 && mode <= 8);
}

void CZAction::AddTrigger(CZActionTrigger* trigger) {
    if (trigger) m_triggers.push_back(trigger);
}

void CZAction::RemoveTrigger(CZActionTrigger* trigger) {
    const auto it = std::find(m_triggers.begin(), m_triggers.end(), trigger);
    if (it != m_triggers.end()) m_triggers.erase(it);
}

CZActionTrigger* CZAction::GetTrigger(int32_t i) const {
    return i >= 0 && i < GetTriggerCount() ? m_triggers[static_cast<size_t>(i)] : nullptr;
}

// Each round ends with RemoveTrigger on the front entry, which makes the list shrink even if the
// source did not report back. By then the trigger may be deleted; RemoveTrigger compares the
// pointer and does not read through it.
void CZAction::DetachTriggers() {
    while (!m_triggers.empty()) {
        CZActionTrigger* trigger = m_triggers.front();
        IZActionTriggerSrc* source = trigger->GetSource();
        if (source && source->FindTrigger(trigger) >= 0) {
            source->RemoveTrigger(trigger);
        } else {
            // A trigger no source holds: it only lets go of this action.
            trigger->Reset();
        }
        // Whatever happened, the trigger no longer targets this action.
        RemoveTrigger(trigger);
    }
}

CZCompositeAction* CZAction::GetCompositeOwner(int32_t i) const {
    return i >= 0 && i < GetCompositeOwnerCount() ? m_composites[static_cast<size_t>(i)] : nullptr;
}

void CZAction::RemoveCompositeOwner(CZCompositeAction* composite) {
    const auto it = std::find(m_composites.begin(), m_composites.end(), composite);
    if (it != m_composites.end()) m_composites.erase(it);
}

// When the owner has a child here, the entry is not popped in this loop, so progress depends on
// RemoveChildAt having it taken out through RemoveCompositeOwner.
void CZAction::DetachFromComposites() {
    while (!m_composites.empty()) {
        CZCompositeAction* owner = m_composites.back();
        const int32_t at = owner->IndexOfChild(this);
        if (at >= 0)
            owner->RemoveChildAt(at);
        else
            m_composites.pop_back();  // an owner without a child here
    }
}

bool CZAction::HasBehavior(const CZBehavior* behavior) const {
    return std::find(m_behaviors.begin(), m_behaviors.end(), behavior) != m_behaviors.end();
}

// A behaviour is listed once however often it is linked, so a single RemoveBehaviorLink ends the
// link.
void CZAction::AddBehaviorLink(CZBehavior* behavior) {
    if (behavior && !HasBehavior(behavior)) m_behaviors.push_back(behavior);
}

void CZAction::RemoveBehaviorLink(CZBehavior* behavior) {
    const auto it = std::find(m_behaviors.begin(), m_behaviors.end(), behavior);
    if (it != m_behaviors.end()) m_behaviors.erase(it);
}

void CZAction::LinkToEntity(CZIOEntity* entity) {
    if (entity) entity->AddOutputAction(this);
}
void CZAction::UnlinkFromEntity(CZIOEntity* entity) {
    if (entity) entity->RemoveOutputAction(this);
}
void CZAction::LinkInputEntity(CZIOEntity* entity) {
    if (entity) entity->AddInputAction(this);
}
void CZAction::UnlinkInputEntity(CZIOEntity* entity) {
    if (entity) entity->RemoveInputAction(this);
}

std::span<const CZParamRow> CZAction::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZAction::GetRunParam, &CZAction::SetRunParam>(kRunParam, zpf::kWritableAnimatable),
    };
    return kRows;
}

// Acts directly on the action: no trigger is involved, so the enabled byte, delays and repeat
// limits are not consulted. Writing true twice executes twice, as no earlier value is compared.
void CZAction::SetRunParam(bool run) {
    if (run)
        Execute(0.0f);
    else if (IsStopModeAllowed(2))
        Stop();
}

// The list of behaviours and the enabled byte are not cleared here.
void CZAction::Reset() {
    DetachTriggers();
    DetachFromComposites();
    CZIOEntity::Reset();
}
