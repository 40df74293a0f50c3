#pragma once
// IZWorldListServices: the framework's services around the universe's world
// lists. Objects, actions, sensors and behaviours are listed, and room is
// reserved, on the universe itself (CZUniverse), whose listeners register
// them with the managers; here are the framework operations that do more:
// properties and data maps added by world index, processors (which join the
// update scheduler, enabled or not), and destroying an entity, which takes
// it out of every manager and its world first.
#include <cstdint>

class CZEntity;
class CZObject;
class CZProcessor;
class CZProperty;

class IZWorldListServices {
public:
    virtual ~IZWorldListServices() = default;

    // Add the entity to that world's list and register it with the managers
    // concerned (data maps: the modelling, animation or media manager).
    virtual void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) = 0;
    virtual void AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) = 0;
    virtual void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool active) = 0;
    // Adds a processor to the current world, enabled on request.
    virtual void AddProcessor(CZProcessor* processor, bool enable) = 0;

    // Unregister the entity from every manager, remove it from its world,
    // detach its links and delete it at once; with the flag an object's
    // composite children go first, last to first.
    virtual void DestroyEntityNow(CZEntity* object, bool withChildren) = 0;
    virtual void DestroyBehaviorNow(CZEntity* behavior) = 0;

    // The current world's second setting (the tile size of projected texture
    // coordinates); 0 without a world.
    virtual float GetSecondWorldSetting() = 0;
    virtual void DestroySensorNow(CZEntity* sensor) = 0;
    virtual void DestroyActionNow(CZEntity* action) = 0;
    // The default (hidden) behaviour, or null.
    virtual CZEntity* GetHiddenBehavior() = 0;
};
