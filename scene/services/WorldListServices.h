#pragma once
// IZWorldListServices: the framework's services around the universe's world
// lists. Objects, actions, sensors and behaviours are listed, room is
// reserved, and entities are destroyed on the universe itself (CZUniverse),
// whose listeners keep the managers up to date; here are the framework
// operations that do more: properties and data maps added by world index,
// processors (which join the update scheduler, enabled or not), and the
// current world's queries.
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

    // The current world's second setting (the tile size of projected texture
    // coordinates); 0 without a world.
    virtual float GetSecondWorldSetting() = 0;
    // The default (hidden) behaviour, or null.
    virtual CZEntity* GetHiddenBehavior() = 0;
};
