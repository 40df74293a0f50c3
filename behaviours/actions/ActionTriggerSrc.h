#pragma once
// IZActionTriggerSrc: what holds action triggers and owns them: a sensor's
// event port, or a composite action whose children they are. A trigger asks
// its source to let it go when its target action goes away.
#include <cstdint>

class CZAction;
class CZActionTrigger;
class CZSensor;

class IZActionTriggerSrc {
public:
    virtual ~IZActionTriggerSrc() = default;
    // Index of the trigger in the source's list, or -1.
    virtual int32_t FindTrigger(const CZActionTrigger* trigger) const = 0;
    // Takes the trigger out of the list, resets it and deletes it.
    virtual void RemoveTrigger(CZActionTrigger* trigger) = 0;
    // True for an event port, false for a composite action.
    virtual bool IsSensorPort() const = 0;
    // The port's index within its sensor (-1 when the sensor does not hold
    // it); a composite action answers 0.
    virtual int32_t GetPortIndex() const = 0;
    // The port's sensor; null for a composite action.
    virtual CZSensor* GetOwnerSensor() const = 0;
    // The composite action itself; null for an event port.
    virtual CZAction* GetOwnerAction() const = 0;
};
