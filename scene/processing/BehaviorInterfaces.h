#pragma once
// What the scene layer calls on the behaviour layer's actions, triggers and
// sensors. The behaviour classes live higher up the layer ladder and
// implement these interfaces beside their entity base (an action is a
// CZIOEntity and an IZAction; a composite action is also an
// IZCompositeAction; the time sensor is a sensor entity, an IZSensor and an
// IZTimeSensor). Scene code reaches them from the entity with ZAsAction and
// its siblings below.
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/Entity.h"

#include <cstdint>
#include <vector>

// Class ids the scene layer tests on actions.
namespace zbehavior {
inline constexpr int32_t kActionClassID = zcid::kAction;
inline constexpr int32_t kCompositeActionClassID = zcid::kCompositeAction;
inline constexpr int32_t kPlaySoundActionClassID = zcid::kPlaySoundAction;
inline constexpr int32_t kPlayMovieActionClassID = zcid::kPlayMovieAction;
inline constexpr int32_t kSensorClassID = zcid::kSensor;
inline constexpr int32_t kMouseSensorClassID = zcid::kMouseSensor;
inline constexpr int32_t kTimeSensorClassID = zcid::kTimeSensor;
inline constexpr int32_t kBrowserSensorClassID = zcid::kBrowserSensor;
inline constexpr int32_t kSelectionSensorClassID = zcid::kSelectionSensor;
inline constexpr int32_t kKeyboardSensorClassID = zcid::kKeyboardSensor;
inline constexpr int32_t kUniverseSensorClassID = zcid::kUniverseSensor;
}  // namespace zbehavior

class IZAction {
public:
    virtual ~IZAction() = default;
    virtual bool IsCompositeAction() const = 0;
    // Whether the action is scheduled by the clock's time (the timed event
    // list collects only such actions).
    virtual bool RunsUnderHostInput() const = 0;
    // Seconds; above 0 the timed event list also gives it a stop event.
    virtual float GetDuration() const = 0;
    virtual bool IsRunning() const = 0;
    // Starts the action; lateness is how long after its moment it starts.
    virtual void Execute(float lateness) = 0;
    virtual void Stop() = 0;
    // Undoes the action's effect (the clock was set back before its start).
    virtual void Restore() = 0;
    // Whether starting the action needs a run of the dependency graph
    // afterwards.
    virtual bool IsTimed() const = 0;
};

// A trigger: starts its action after a delay.
class IZActionTrigger {
public:
    virtual ~IZActionTrigger() = default;
    virtual float GetDelay() const = 0;
    // The action entity the trigger starts, or null.
    virtual CZEntity* GetAction() const = 0;
    // Copies the edge filter, the trigger, start and stop modes, the repeat
    // limit, the delay and the minimum interval, and ORs in the other
    // trigger's modifier mask.
    virtual void CopySettingsFrom(const IZActionTrigger& other) = 0;
};

// An action that runs further actions through child triggers.
class IZCompositeAction {
public:
    static constexpr int32_t kSequenceAll = 1;

    virtual ~IZCompositeAction() = default;
    // 1 all children, 2 one at random, 3 the next one, 4 the next one cyclic.
    virtual int32_t GetSequenceMode() const = 0;
    virtual int32_t GetChildCount() const = 0;
    // The child trigger, or null outside [0, count).
    virtual IZActionTrigger* GetChild(int32_t i) const = 0;
};

// The event ports of a sensor and the triggers on each.
class IZSensor {
public:
    virtual ~IZSensor() = default;
    virtual int32_t GetPortCount() const = 0;
    // 0 for a bad port.
    virtual int32_t GetTriggerCount(int32_t port) const = 0;
    // Trigger i of the port; null for a bad port or index.
    virtual IZActionTrigger* GetTrigger(int32_t trigger, int32_t port) const = 0;
    // The port's name ("InvalidEvent" for a bad port).
    virtual const char* GetPortName(int32_t port) const = 0;
    // A new trigger on the port that starts the action; null for a bad port.
    virtual IZActionTrigger* AddTrigger(CZEntity* action, int32_t port) = 0;
    // The behaviour the sensor belongs to, or null.
    virtual CZEntity* GetBehavior() const = 0;
};

// The time sensor: one clock time per port, ports in ascending time order.
class IZTimeSensor {
public:
    virtual ~IZTimeSensor() = default;
    virtual float GetPortTime(int32_t port) const = 0;
    // A trigger for the action at the port of that time, the port made when
    // there is none.
    virtual IZActionTrigger* AddTriggerAtTime(CZEntity* action, float time) = 0;
};

// The mouse sensor's target mode (a stream merge drops the sensor in modes 2
// and 3).
class IZMouseSensor {
public:
    virtual ~IZMouseSensor() = default;
    virtual int32_t GetTargetMode() const = 0;
};

// What the sensor manager calls on every sensor it registers: the active
// flag, the linked entities and, for the sensors evaluated once per tick,
// the evaluation.
class IZManagedSensor {
public:
    virtual ~IZManagedSensor() = default;
    virtual bool IsActive() const = 0;
    virtual int32_t GetLinkCount() const = 0;
    virtual CZEntity* GetLink(int32_t i) const = 0;
    // Evaluates the sensor's condition for the current tick (only the
    // per-tick sensor family has one).
    virtual void EvaluateFrame() = 0;
};

// The mouse sensor's events and fields, as the sensor manager reaches them.
// Each Fire answers whether some trigger took the event.
class IZMouseInputSensor : public IZMouseSensor {
public:
    // Buttons 0 left, 1 middle, 2 right.
    virtual bool FireButton(int32_t button, bool down) = 0;
    virtual bool FirePointerOver(bool entering) = 0;
    // Notches, positive forward.
    virtual bool FireWheel(float delta) = 0;
    // 7 the arrow; 0 none of its own.
    virtual int32_t GetCursorKind() const = 0;
    // A camera's sensor that takes button and wheel events before the
    // object under the pointer.
    virtual bool HasPrecedence() const = 0;
};

// The keyboard sensor: a Windows virtual-key code pressed or released.
class IZKeyboardSensor {
public:
    virtual ~IZKeyboardSensor() = default;
    virtual bool FireKey(int32_t virtualKey, bool down) = 0;
};

// The browser sensor: port i fires its activation.
class IZBrowserSensor {
public:
    virtual ~IZBrowserSensor() = default;
    virtual bool FireEvent(int32_t port) = 0;
};

// A trigger event queued for its delay, as the sensor manager delivers it.
class IZDelayedTrigger {
public:
    virtual ~IZDelayedTrigger() = default;
    virtual bool Activate(float lateness) = 0;
    virtual bool Deactivate(float lateness) = 0;
    // The sensor whose port holds the trigger; null for a composite's child.
    virtual CZEntity* GetSourceSensorEntity() const = 0;
};

// A behaviour: the sensors and actions it holds.
class IZBehavior {
public:
    virtual ~IZBehavior() = default;
    virtual void AddAction(CZEntity* action) = 0;
    virtual void AddSensor(CZEntity* sensor) = 0;
    virtual void RemoveAction(CZEntity* action) = 0;
    virtual void RemoveSensor(CZEntity* sensor) = 0;
    virtual int32_t GetSensorCount() const = 0;
    virtual CZEntity* GetSensor(int32_t i) const = 0;
    // Appends the actions that no composite action of the behaviour owns.
    virtual void CollectTopLevelActions(std::vector<CZEntity*>& out) const = 0;
    virtual bool IsHidden() const = 0;
    virtual void SetHidden(bool hidden) = 0;
};

// The interfaces of an entity; null when it is none of them.
inline IZAction* ZAsAction(CZEntity* entity) {
    return entity && entity->IsAction() ? dynamic_cast<IZAction*>(entity) : nullptr;
}
inline IZCompositeAction* ZAsCompositeAction(CZEntity* entity) {
    return entity && entity->IsAction() ? dynamic_cast<IZCompositeAction*>(entity) : nullptr;
}
inline IZSensor* ZAsSensor(CZEntity* entity) {
    return entity && entity->IsSensor() ? dynamic_cast<IZSensor*>(entity) : nullptr;
}
inline IZTimeSensor* ZAsTimeSensor(CZEntity* entity) {
    return entity && entity->IsSensor() ? dynamic_cast<IZTimeSensor*>(entity) : nullptr;
}
inline IZMouseSensor* ZAsMouseSensor(CZEntity* entity) {
    return entity && entity->IsSensor() ? dynamic_cast<IZMouseSensor*>(entity) : nullptr;
}
inline IZManagedSensor* ZAsManagedSensor(CZEntity* entity) {
    return entity && entity->IsSensor() ? dynamic_cast<IZManagedSensor*>(entity) : nullptr;
}
inline IZMouseInputSensor* ZAsMouseInputSensor(CZEntity* entity) {
    return entity && entity->IsSensor() ? dynamic_cast<IZMouseInputSensor*>(entity) : nullptr;
}
inline IZKeyboardSensor* ZAsKeyboardSensor(CZEntity* entity) {
    return entity && entity->IsSensor() ? dynamic_cast<IZKeyboardSensor*>(entity) : nullptr;
}
inline IZBrowserSensor* ZAsBrowserSensor(CZEntity* entity) {
    return entity && entity->IsSensor() ? dynamic_cast<IZBrowserSensor*>(entity) : nullptr;
}
inline IZDelayedTrigger* ZAsDelayedTrigger(CZEntity* entity) {
    return dynamic_cast<IZDelayedTrigger*>(entity);
}
inline IZBehavior* ZAsBehavior(CZEntity* entity) {
    return entity && entity->IsBehavior() ? dynamic_cast<IZBehavior*>(entity) : nullptr;
}

// What the framework's deletion services call on a sensor or an action that
// links to other entities (both implement it beside IZSensor / IZAction).
class IZEntityLinks {
public:
    virtual ~IZEntityLinks() = default;
    // Whether the entity cannot work without that parameter of the target
    // (-2: any parameter).
    virtual bool DependsOnParam(CZEntity* target, CZParamID id) const = 0;
    // Lets go of its links to that parameter of the target.
    virtual void DropDependency(CZEntity* target, CZParamID id) = 0;
    // False once a link it cannot do without has gone.
    virtual bool AreLinksComplete() const = 0;
};

// What the framework's deletion and clock services call on an action.
class IZActionLifecycle {
public:
    virtual ~IZActionLifecycle() = default;
    // A composite action lets go of every child.
    virtual void RemoveAllChildren() {}
    // The behaviours that hold the action.
    virtual int32_t GetOwnerBehaviorCount() const = 0;
    virtual CZEntity* GetOwnerBehavior(int32_t i) const = 0;
    // The first animation driver the action runs (a processor), or null.
    virtual CZEntity* GetFirstAnimDriver() const { return nullptr; }
    // The clock started or stopped (media actions resume or pause).
    virtual void OnClockStarted() {}
    virtual void OnClockStopped() {}
};

// An entity running a script: the custom sensor, the custom action and the
// custom relation. The script map is shared and may outlive its user.
class IZScriptMapUser {
public:
    virtual ~IZScriptMapUser() = default;
    virtual CZEntity* GetScriptMap() const = 0;
};

inline IZEntityLinks* ZAsEntityLinks(CZEntity* entity) {
    return entity && (entity->IsSensor() || entity->IsAction()) ? dynamic_cast<IZEntityLinks*>(entity)
                                                                : nullptr;
}
inline IZActionLifecycle* ZAsActionLifecycle(CZEntity* entity) {
    return entity && entity->IsAction() ? dynamic_cast<IZActionLifecycle*>(entity) : nullptr;
}
