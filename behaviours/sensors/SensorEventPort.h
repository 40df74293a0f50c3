#pragma once
// CZSensorEventPort: one named event of a sensor. Firing it hands an
// activation or a deactivation, with its lateness in seconds, to each of
// its action triggers in order (CZActionTrigger::Dispatch). It owns its
// triggers.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/actions/ActionTriggerSrc.h"
#include "foundation/runtime/IdentifiedClass.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <vector>

class CZIStream;
class CZOStream;
class IZFramework;

class CZSensorEventPort : public CZIdentifiedClass, public IZActionTriggerSrc {
public:
    Z_DECLARE_CLASS_ID(zcid::kSensorEventPort, CZIdentifiedClass)

    CZSensorEventPort() = default;
    CZSensorEventPort(const CZSensorEventPort&) = delete;
    CZSensorEventPort& operator=(const CZSensorEventPort&) = delete;
    // Deletes the triggers still held.
    ~CZSensorEventPort() override;

    void Init(CZSensor* owner, const char* name);
    void SetOwner(CZSensor* owner) { m_owner = owner; }
    // Null gives an empty name.
    void SetName(const char* name) { m_name.AssignCStr(name ? name : ""); }
    const char* GetName() const { return m_name.GetText() ? m_name.GetText() : ""; }
    // Owner null and the name emptied (before the port is deleted).
    void Detach();

    // IZActionTriggerSrc
    int32_t FindTrigger(const CZActionTrigger* trigger) const override;
    void RemoveTrigger(CZActionTrigger* trigger) override;
    bool IsSensorPort() const override { return true; }
    int32_t GetPortIndex() const override;
    CZSensor* GetOwnerSensor() const override { return m_owner; }
    CZAction* GetOwnerAction() const override { return nullptr; }

    // A new trigger to the action, or null when one of the port's triggers
    // already targets it (or there is no action).
    CZActionTrigger* CreateTrigger(CZAction* action);
    void RemoveTriggerForAction(const CZAction* action);
    void RemoveAllTriggers();
    int32_t GetTriggerCount() const { return static_cast<int32_t>(m_triggers.size()); }
    // Null outside the list.
    CZActionTrigger* GetTrigger(int32_t j) const;
    CZAction* GetTriggerAction(int32_t j) const;
    CZActionTrigger* FindTriggerForAction(const CZAction* action) const;
    bool HasTriggerForAction(const CZAction* action) const { return FindTriggerForAction(action) != nullptr; }

    // True when at least one trigger took the event. The last-activation-
    // taken flag becomes (activation and some trigger took it).
    bool Fire(bool activation, float lateness);
    // The same over the triggers whose modifier mask equals the bits.
    bool FireMasked(bool activation, int32_t modifiers, float lateness);

    bool IsMarked() const { return m_marked != 0; }
    void SetMarked(bool on) { m_marked = on ? 1 : 0; }
    bool WasActivationTaken() const { return m_activationTaken != 0; }

    // Trigger count, each trigger's record, then the name.
    [[nodiscard]] int32_t Write(CZOStream& stream, IZFramework& framework) const;
    [[nodiscard]] int32_t Read(CZIStream& stream, IZFramework& framework);

private:
    bool FireWhere(bool activation, float lateness, bool masked, int32_t modifiers);
    void DeleteTriggerAt(size_t at);

    std::vector<CZActionTrigger*> m_triggers;  // owned
    CZString m_name;
    CZSensor* m_owner = nullptr;
    uint8_t m_marked = 0;
    uint8_t m_activationTaken = 0;
};
