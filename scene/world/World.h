#pragma once
// CZWorld: one world of the universe. It is a composite object, the root of
// its object tree, and keeps the typed lists through which the framework
// finds every behaviour, sensor, action, processor, object, property and data
// map of the world. The lists do not own their entities; a world's entities
// are deleted through the framework's deferred deletion. A world also stores
// its views' settings (snap distance, a second setting, the ray-trace quality
// and light-tracing records), reached as world parameters.
#include "scene/entity/EntityPtrArrays.h"
#include "scene/objects/CompositeObject.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/WorldSettings.h"

#include <cstdint>

class CZProcessor;
class CZProperty;

class CZWorld : public CZCompositeObject {
public:
    Z_DECLARE_CLASS_ID(zcid::kWorld, CZCompositeObject)
    Z_DECLARE_PARAMS(CZWorld, CZCompositeObject)

    static constexpr CZParamID kViewportWidth = 30003001;
    static constexpr CZParamID kViewportHeight = 30003002;
    static constexpr CZParamID kViewFrameRate = 30003003;
    static constexpr CZParamID kSnapDistance = 30003004;
    static constexpr CZParamID kViewCameraValue = 30003005;
    static constexpr CZParamID kSecondSetting = 30003006;
    // Lists grow by this many entries at a time.
    static constexpr int32_t kListGrowth = 64;

    CZWorld();

    // List operations: additions tell the entity the world's own index;
    // removals set it to 4095 (also when the entity was not listed).
    void AddBehavior(CZEntity* behavior);
    void AddSensor(CZEntity* sensor);
    void AddAction(CZEntity* action);
    void AddProcessor(CZProcessor* processor);
    void AddProperty(CZProperty* property);
    void AddDataMap(CZEntity* dataMap);
    // An object with a macro-object info also joins the macro-object lists.
    void AddObject(CZObject* object);
    void RemoveBehavior(CZEntity* behavior);
    void RemoveSensor(CZEntity* sensor);
    void RemoveAction(CZEntity* action);
    void RemoveProcessor(CZProcessor* processor);
    void RemoveProperty(CZProperty* property);
    void RemoveDataMap(CZEntity* dataMap);
    void RemoveObject(CZObject* object);
    // The compact list and the slot list (a removed object leaves a null
    // slot); the object's macro-object info remembers its slot.
    void AddMacroObject(CZObject* object);
    void RemoveMacroObject(CZObject* object);
    // The last processor of that class, searching from the end.
    CZProcessor* FindProcessorByClassId(int32_t classId) const;

    void ReserveBehaviors(int32_t n) { Reserve(m_behaviors, n); }
    void ReserveSensors(int32_t n) { Reserve(m_sensors, n); }
    void ReserveActions(int32_t n) { Reserve(m_actions, n); }
    void ReserveProcessors(int32_t n) { Reserve(m_processors, n); }
    void ReserveObjects(int32_t n) { Reserve(m_objects, n); }
    void ReserveProperties(int32_t n) { Reserve(m_properties, n); }
    void ReserveDataMaps(int32_t n) { Reserve(m_dataMaps, n); }

    const CZEntityPtrFArray& GetBehaviors() const { return m_behaviors; }
    const CZEntityPtrFArray& GetSensors() const { return m_sensors; }
    const CZEntityPtrFArray& GetActions() const { return m_actions; }
    const CZTypedFArray<CZProcessor*>& GetProcessors() const { return m_processors; }
    const CZTypedFArray<CZObject*>& GetObjects() const { return m_objects; }
    const CZTypedFArray<CZProperty*>& GetProperties() const { return m_properties; }
    const CZEntityPtrFArray& GetDataMaps() const { return m_dataMaps; }
    const CZTypedFArray<CZObject*>& GetMacroObjects() const { return m_macroObjects; }
    const CZTypedFArray<CZObject*>& GetMacroObjectSlots() const { return m_macroSlots; }

    // Settings.
    float GetSnapDistance() const { return m_snapDistance; }
    float GetSecondSetting() const { return m_secondSetting; }
    // Not below 0.0001 (a NaN gives 0.0001): the snap engine divides by it.
    void SetSnapDistance(float d);
    void SetSecondSetting(float v) { m_secondSetting = v; }
    // The ray tracer's render mode as its parameter numbers it; a change
    // rebuilds every camera's shaders.
    int32_t GetRayTraceRenderMode() const { return m_rayTrace.GetRenderMode(); }
    void SetRayTraceRenderMode(int32_t value);
    // The view's values, read from the framework's view (0 without one).
    int32_t GetViewportWidth() const;
    int32_t GetViewportHeight() const;
    float GetViewFrameRate() const;
    float GetViewCameraValue() const;
    CZRayTraceQuality& GetRayTraceQuality() { return m_rayTrace; }
    CZLightTracing& GetLightTracing() { return m_lightTracing; }

    // Virtual operations that differ from the composite object.
    void Reset() override;
    bool IsExposedByName() const override { return false; }
    uint16_t GetRecordTag() const override { return zcode::kWorld; }
    uint16_t GetRecordEndTag() const override { return zcode::kWorld + 1; }
    bool IsWorld() const override { return true; }
    bool CanMove() const override { return false; }
    bool CanRotate() const override { return false; }
    bool CanScale() const override { return false; }
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    void SetDeferredPartRecursive(bool on) override;
    void SetPartModeRecursive(int32_t mode) override;

private:
    template <typename T>
    void Add(CZTypedFArray<T*>& list, T* entity);
    template <typename T>
    void Remove(CZTypedFArray<T*>& list, T* entity);
    template <typename T>
    static void Reserve(CZTypedFArray<T*>& list, int32_t n) {
        if (n > 0) list.Reserve(n);
    }

    CZEntityPtrFArray m_behaviors;
    CZEntityPtrFArray m_sensors;
    CZEntityPtrFArray m_actions;
    CZTypedFArray<CZProcessor*> m_processors;
    CZTypedFArray<CZObject*> m_objects;
    CZTypedFArray<CZProperty*> m_properties;
    CZEntityPtrFArray m_dataMaps;
    CZTypedFArray<CZObject*> m_macroObjects;
    CZTypedFArray<CZObject*> m_macroSlots;
    float m_snapDistance = 0.01f;
    float m_secondSetting = 0.0f;
    CZRayTraceQuality m_rayTrace;
    CZLightTracing m_lightTracing;
};
