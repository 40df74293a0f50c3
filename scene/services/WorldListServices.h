#pragma once
// IZWorldListServices: the entity lists of the universe's worlds. Adding an
// entity registers it with the managers concerned; destroying one takes it
// out of every manager and its world first.
#include <cstdint>

class CZEntity;
class CZObject;
class CZProcessor;
class CZProperty;

class IZWorldListServices {
public:
    virtual ~IZWorldListServices() = default;

    // Add the entity to that world's list and register it with the managers
    // concerned: a hidden behaviour becomes the default behaviour; a sensor
    // without behaviour and an action that no composite action owns join
    // the default behaviour; materials register with the view manager.
    virtual void AddObject(CZObject* object, int32_t worldIndex) = 0;
    virtual void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) = 0;
    virtual void AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) = 0;
    virtual void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool active) = 0;
    virtual void AddAction(CZEntity* action, int32_t worldIndex) = 0;
    virtual void AddSensor(CZEntity* sensor, int32_t worldIndex) = 0;
    virtual void AddBehavior(CZEntity* behavior, int32_t worldIndex) = 0;
    // Adds a processor to the current world, enabled on request.
    virtual void AddProcessor(CZProcessor* processor, bool enable) = 0;

    // Room for n more entries in the world's list; n <= 0 does nothing.
    virtual void ReserveWorldObjects(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldProperties(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldDataMaps(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldProcessors(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldActions(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldSensors(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldBehaviors(int32_t n, int32_t worldIndex) = 0;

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
