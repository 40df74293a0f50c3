#pragma once
// CZSensor: the base of every sensor. A sensor watches one kind of condition
// and owns a list of named event ports; when the condition starts or stops
// holding it fires the matching port, whose triggers drive actions. An
// inactive sensor fires nothing. A sensor belongs to at most one behaviour.
//
// CZUniverseSensor: the sensors the sensor manager evaluates once per tick.
#include "behaviours/BehaviorClassIds.h"
#include "behaviours/sensors/SensorEventPort.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/IOEntity.h"
#include "scene/processing/BehaviorInterfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZAction;
class CZActionTrigger;
class CZBehavior;

class CZSensor : public CZIOEntity, public IZSensor, public IZEntityLinks, public IZManagedSensor {
public:
    Z_DECLARE_CLASS_KIND(zcid::kSensor, CZIOEntity)
    Z_DECLARE_PARAMS(CZSensor, CZIOEntity)
    // The event ports, one element each (type none); not animatable.
    static constexpr CZParamID kPortsParam = 60000002;
    // Bool, animatable.
    static constexpr CZParamID kActiveParam = 60000003;
    // The name a port index outside the list answers.
    static constexpr const char* kInvalidEventName = "InvalidEvent";

    CZSensor() = default;
    // Leaves its behaviour and deletes its ports with their triggers.
    ~CZSensor() override;

    bool IsSensor() const override { return true; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }

    // The linked target entities that are present.
    int32_t GetLinkCount() const override = 0;
    CZEntity* GetLink(int32_t i) const override = 0;
    // Only the per-tick family has a condition to evaluate.
    void EvaluateFrame() override {}
    // Drops (and deletes) the trigger of the action on port i; a bad index
    // does nothing. Answers the triggers the port keeps (0 for a bad index);
    // the sensors that do more answer their own count (mouse, time).
    virtual int32_t RemoveActionTrigger(const CZAction* action, int32_t port);
    // Drops (and deletes) every trigger of port i; a bad index does nothing.
    // Answers as above.
    virtual int32_t ClearPortTriggers(int32_t port);

    // IZEntityLinks: the base depends only on the wildcard parameter.
    bool DependsOnParam(CZEntity*, CZParamID id) const override { return id == zparam::kAny; }
    void DropDependency(CZEntity*, CZParamID) override {}
    bool AreLinksComplete() const override { return true; }

    // Ports. Indices outside the list make every call here do nothing (a
    // stream may give a sensor fewer ports than its class fires).
    int32_t AddPort(const char* name);
    // index may be the count (appends); -1 for a bad index, else the index.
    int32_t InsertPort(const char* name, int32_t index);
    void MovePort(int32_t from, int32_t to);
    void RemovePort(int32_t index);
    void ClearPorts();
    CZSensorEventPort* GetPort(int32_t i) const;

    // IZSensor
    int32_t GetPortCount() const override { return static_cast<int32_t>(m_ports.size()); }
    int32_t GetTriggerCount(int32_t port) const override;
    // Note the order: trigger index first, then the port.
    IZActionTrigger* GetTrigger(int32_t trigger, int32_t port) const override;
    // "InvalidEvent" outside 0 ... count - 1.
    const char* GetPortName(int32_t port) const override;
    IZActionTrigger* AddTrigger(CZEntity* action, int32_t port) override;
    CZEntity* GetBehavior() const override;

    // A new trigger on port i for the action; null (nothing made) when the
    // action is not held by this sensor's behaviour, the port is bad, the
    // action is a composite's child, or the port already has a trigger for it.
    CZActionTrigger* AddTrigger(CZAction* action, int32_t port);
    CZActionTrigger* GetPortTrigger(int32_t port, int32_t j) const;
    CZAction* GetTriggerAction(int32_t port, int32_t j) const;
    CZActionTrigger* FindTriggerForAction(const CZAction* action, int32_t port) const;
    bool HasTriggers() const;

    // Fires port i; true when some trigger took the event.
    bool FirePort(int32_t port, bool activation, float lateness);
    // Only triggers whose modifier mask equals the Ctrl/Shift/Alt bits.
    bool FirePortMasked(int32_t port, bool activation, int32_t modifiers, float lateness);

    bool IsActive() const override { return m_active; }
    void SetActive(bool on) { m_active = on; }
    CZBehavior* GetOwnerBehavior() const { return m_behavior; }
    // Kept by CZBehavior.
    void SetOwnerBehavior(CZBehavior* behavior) { m_behavior = behavior; }

    // The sensor joins (leaves) the object's sensor lists.
    void LinkToObject(CZIOEntity* object);
    void UnlinkFromObject(CZIOEntity* object);

    // The ports parameter has no kind of its own: it addresses the ports
    // element by element (their count and marks), and is not animatable.
    int32_t GetParamCount(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;
    int32_t MarkParam(CZParamID id, int32_t element) override;
    void UnmarkParam(CZParamID id, int32_t element) override;
    bool IsParamMarked(CZParamID id, int32_t element) const override;

    // Clears the ports, then the entity reset.
    void Reset() override;

    // Data: the active flag (streams after 1.5.110). Links: the ports.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void DeletePort(std::unique_ptr<CZSensorEventPort>& port);

    bool m_active = true;
    std::vector<std::unique_ptr<CZSensorEventPort>> m_ports;
    CZBehavior* m_behavior = nullptr;  // not owned
};

class CZUniverseSensor : public CZSensor {
public:
    Z_DECLARE_CLASS_KIND(zcid::kUniverseSensor, CZSensor)
    // Evaluates the condition for the current tick and fires the ports.
    void EvaluateFrame() override = 0;
};

// Every sensor class: class id, record tags and whether the sensor manager
// evaluates it once per tick (the CZUniverseSensor family).
struct ZSensorClassInfo {
    const char* name;
    int32_t classId;
    uint16_t beginTag;
    uint16_t endTag;
    bool evaluatedPerTick;
};
inline constexpr ZSensorClassInfo kSensorClasses[] = {
    {"CZMouseSensor", zcid::kMouseSensor, zcode::kMouseSensor, zcode::kMouseSensor + 1, false},
    {"CZKeyboardSensor", zcid::kKeyboardSensor, zcode::kKeyboardSensor, zcode::kKeyboardSensor + 1, false},
    {"CZTimeSensor", zcid::kTimeSensor, zcode::kTimeSensor, zcode::kTimeSensor + 1, true},
    {"CZBrowserSensor", zcid::kBrowserSensor, zcode::kBrowserSensor, zcode::kBrowserSensor + 1, false},
    {"CZProximitySensor", zcid::kProximitySensor, zcode::kProximitySensor, zcode::kProximitySensor + 1, true},
    {"CZPositionSensor", zcid::kPositionSensor, zcode::kPositionSensor, zcode::kPositionSensor + 1, true},
    {"CZOrientationSensor", zcid::kOrientationSensor, zcode::kOrientationSensor,
     zcode::kOrientationSensor + 1, true},
    {"CZDownloadSensor", zcid::kDownloadSensor, zcode::kDownloadSensor, zcode::kDownloadSensor + 1, true},
    {"CZTimePulseSensor", zcid::kTimePulseSensor, zcode::kTimePulseSensor, zcode::kTimePulseSensor + 1, true},
    {"CZFrameRateSensor", zcid::kFrameRateSensor, zcode::kFrameRateSensor, zcode::kFrameRateSensor + 1, true},
    {"CZParamChangeSensor", zcid::kParamChangeSensor, zcode::kParamChangeSensor,
     zcode::kParamChangeSensor + 1, true},
    {"CZParamRangeSensor", zcid::kParamRangeSensor, zcode::kParamRangeSensor, zcode::kParamRangeSensor + 1,
     true},
    {"CZCustomSensor", zcid::kCustomSensor, zcode::kCustomSensor, zcode::kCustomSensor + 1, true},
    {"CZSelectionSensor", zcid::kSelectionSensor, zcode::kSelectionSensor, zcode::kSelectionSensor + 1,
     false},
};
