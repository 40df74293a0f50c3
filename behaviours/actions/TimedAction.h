#pragma once
// CZTimedAction: the base of the actions that play an animation driver (the
// play-animation action, the animated parameter set and the pose switch).
// It holds the driver through an address (empty once the driver is gone),
// starts a run of it on the universe clock and hears, as a universe event
// handler, when the driver reports that its run finished: the action then
// stops. At teardown (a null event) a running action stops and an idle one
// leaves the handler list.
//
// Also here: the saved-value block that the overwriting actions write after
// their data in saved states (stream version 1.0.838 on, purpose code 1).
#include "behaviours/actions/Action.h"
#include "foundation/values/TypedValue.h"
#include "scene/entity/EntityAddr.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/UniverseEventHandler.h"

#include <cstdint>

class CZIStream;
class CZOStream;
class CZPersistContext;

class CZTimedAction : public CZAction, public IZUniverseEventHandler {
public:
    ~CZTimedAction() override;

    // The driver (class 82) the action plays, or null.
    CZProcessor* GetDriver() const;
    // Deleting the action removes its driver once no action refers to it.
    CZEntity* GetFirstAnimDriver() const override { return GetDriver(); }
    IZAnimDriverPlay* GetDriverPlay() const { return ZAsAnimDriverPlay(GetDriver()); }

    // Null: stop when running, else leave the handler list. The action's own
    // driver, while running: stop.
    void OnUniverseEvent(CZEntity* entity) override;

    // The universe clock's time; 0 without a clock.
    float GetClockTime() const;

protected:
    CZTimedAction() = default;

    void SetDriverEntity(CZProcessor* driver);
    // Starts the driver's run: resume without continue, direction, start
    // offset, enabled when not active, then the handler registered.
    void LaunchDriver(bool forward, float startOffset);
    // Halts it: paused, disabled, the handler unregistered.
    void HaltDriver();
    void RegisterHandler();
    void UnregisterHandler();

    CZEntityAddr m_driver;

private:
    // The framework whose input manager holds the action as a handler.
    IZFramework* m_registeredWith = nullptr;
};

// The saved-value block of the overwriting actions.
namespace zsaved {
// Whether records of this pass carry the block.
bool HasBlock(const CZPersistContext& context);
// The flag byte and, when set, the value. A value without a stream form is
// written as not saved; a failing write answers the stream's code.
[[nodiscard]] int32_t WriteBlock(CZOStream& stream, bool saved, const CZTypedValue& value);
// Reads the flag and the value: a truncated or corrupt value fails with -4
// and leaves saved 0 and the value empty.
[[nodiscard]] int32_t ReadBlock(CZIStream& stream, uint8_t& saved, CZTypedValue& value);
}  // namespace zsaved

// The parameter id and entity a driver's target resolves to for saving and
// restoring: a pose mixer stands for the pose it writes (its output 0),
// with the mixer's channel ids mapped to the pose's parameters.
struct ZDriverTarget {
    CZEntity* entity = nullptr;
    CZParamID id = zparam::kNone;
};
ZDriverTarget ZResolveDriverTarget(IZAnimDriverPlay& driver, CZEntity* targetEntity);

// A direct write to a pose re-captures its group constraint's offsets.
void ZRecaptureGroupOffsets(CZEntity* entity, CZParamID id);
