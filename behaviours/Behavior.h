#pragma once
// CZBehavior: groups sensors and actions of a world and switches all its
// sensors on and off at once. It lists but does not own them (the world
// owns every entity). A sensor belongs to one behaviour; an action lists
// every behaviour that holds it. Adding or removing a composite action adds
// or removes its children's actions too.
//
// The hidden behaviour is the framework's default one, which adopts the
// sensors and actions added to a world without a behaviour; it cannot be
// found by name.
#include "behaviours/BehaviorClassIds.h"
#include "scene/entity/IOEntity.h"
#include "scene/processing/BehaviorInterfaces.h"

#include <cstdint>
#include <vector>

class CZAction;
class CZSensor;

class CZBehavior : public CZIOEntity, public IZBehavior {
public:
    Z_DECLARE_CLASS_ID(zcid::kBehavior, CZIOEntity)
    Z_DECLARE_PARAMS(CZBehavior, CZIOEntity)
    // Bool: enabled.
    static constexpr CZParamID kEnabledParam = 70001000;

    CZBehavior() = default;
    // Lets go of its sensors and actions.
    ~CZBehavior() override;

    uint16_t GetRecordTag() const override { return zcode::kBehavior; }
    uint16_t GetRecordEndTag() const override { return zcode::kBehavior + 1; }

    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return true; }
    bool IsOtherKind() const override { return false; }
    bool IsExposedByName() const override { return !m_hidden; }

    // Appends the sensor unless present; a sensor of another behaviour
    // leaves that one first. True when added.
    bool AddSensor(CZSensor* sensor);
    bool RemoveSensor(CZSensor* sensor);
    void ClearSensors();
    // Adds the action unless present; a composite action added brings its
    // children's actions along (recursively). True when the action itself
    // was added.
    bool AddAction(CZAction* action);
    // Removes the action; a composite removed takes its children's actions
    // out too. True when it was there.
    bool RemoveAction(CZAction* action);
    void ClearActions();
    // Drops the action from the list without touching its links (the action
    // is being destroyed).
    void ForgetAction(const CZAction* action);

    const std::vector<CZSensor*>& GetSensors() const { return m_sensors; }
    const std::vector<CZAction*>& GetActions() const { return m_actions; }
    bool HasSensor(const CZSensor* sensor) const;
    bool HasAction(const CZAction* action) const;

    // IZBehavior
    void AddAction(CZEntity* action) override;
    void AddSensor(CZEntity* sensor) override;
    void RemoveAction(CZEntity* action) override;
    void RemoveSensor(CZEntity* sensor) override;
    int32_t GetSensorCount() const override { return static_cast<int32_t>(m_sensors.size()); }
    CZEntity* GetSensor(int32_t i) const override;
    // The actions of the behaviour that no composite action holds.
    void CollectTopLevelActions(std::vector<CZEntity*>& out) const override;
    bool IsHidden() const override { return m_hidden; }
    // Marks the behaviour loaded and sets the hidden flag.
    void SetHidden(bool hidden) override;

    // Set the enabled flag and every sensor's active flag alike.
    void Enable();
    void Disable();
    bool IsEnabled() const { return m_enabled; }

    // The enabled parameter: Enable or Disable.
    void SetEnabled(bool on) { on ? Enable() : Disable(); }

    void Reset() override;

    // Data: enabled (bit 0) and hidden (bit 1). Links: the sensors, then the
    // actions, as entity references; the page's save writes only the
    // persistent ones whose save flag is set.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    std::vector<CZSensor*> m_sensors;  // not owned
    std::vector<CZAction*> m_actions;  // not owned
    bool m_enabled = true;
    bool m_hidden = false;
};
