#pragma once
// IZInteractionServices: input, the pointer, snapping, macro objects and the
// room-planning services of the interaction layer.
#include "scene/entity/ParamID.h"

#include <cstdint>

class CZEntity;
class CZIOEntity;
class CZKeyModifiers;
class CZObject;
class IZRoomPlanningServices;
template <typename T>
class CZTypedFArray;
class IZUniverseEventHandler;

class IZInteractionServices {
public:
    virtual ~IZInteractionServices() = default;

    // True when an input handler outside the engine has the first call on input.
    virtual bool HasHostInputHandler() = 0;
    // The pointer position in the view in pixels; false when there is none.
    virtual bool GetPointerState(int16_t& x, int16_t& y) = 0;
    // The current world's snap distance (default 0.01).
    virtual float GetSnapDistance() = 0;
    // Enters an object that has a macro-object info in its world's
    // macro-object lists (remembering its slot in the info) / takes it out.
    virtual void RegisterMacroObject(CZObject* object) = 0;
    virtual void UnregisterMacroObject(CZObject* object) = 0;
    // The current world's macro objects (the collision engine's obstacle
    // source); null without a current world.
    virtual const CZTypedFArray<CZObject*>* GetMacroObjectList() const = 0;
    // The room-planning services the interaction layer registered; null
    // when there are none.
    virtual IZRoomPlanningServices* GetRoomPlanningServices() = 0;
    // Queues a universe event saying that the entity (a deformer whose
    // release ended, a driver that stopped) finished, for the behaviours
    // that wait on it.
    virtual void PostFinishedEvent(CZIOEntity* entity) = 0;
    // The handlers told of every universe event (the finished events above)
    // at the next graph evaluation, and null at teardown. A handler registered twice keeps
    // its one entry; answers its index (-1 for null, or without a list).
    virtual int32_t RegisterEventHandler(IZUniverseEventHandler* handler) = 0;
    virtual void UnregisterEventHandler(IZUniverseEventHandler* handler) = 0;
    // Hands a query to the embedding host and answers its answer; false
    // without a host. An animation driver whose played parameter was edited
    // asks with (driver, map, target, parameter, 0): an editing host may
    // capture a key.
    virtual bool HostQuery(CZEntity* from, CZEntity* map, CZEntity* target, CZParamID id, int32_t flag) = 0;
    // The embedding host's first option; true when there is no host.
    virtual bool QueryHostOption1() const = 0;
    // The embedding host's second option (whether a custom sensor's
    // parameters may be written); true when there is no host.
    virtual bool QueryHostOption2() const = 0;
    // The framework's Ctrl/Shift/Alt state; null without one.
    virtual CZKeyModifiers* GetKeyboardState() { return nullptr; }
};
