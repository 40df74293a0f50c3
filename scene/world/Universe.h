#pragma once
// CZUniverse: the content of one plug-in instance: its worlds (one of them
// current), the short list of entities that belong to no world (held at
// universe level) and the universe clock. It is not an entity.
//
// Entities are added to, and removed from, a world's lists here; the
// listeners (the managers above the scene layer) hear of each after it is
// listed and before it leaves. Additions to a world that does not exist, and
// removals of an entity that is in no world, do nothing and tell no one.
//
// Destroying an entity is done here as well: the sensors, actions and
// processors that depend on it are destroyed or let go of it (from snapshots
// of address records, so that one a cascade deleted is skipped), the
// listeners hear that it is about to go, it leaves its world's list (only
// when it is in a world; the listeners hear that too), is reset and deleted,
// and the resources only it used (pose, geometry, material, texture, script
// map, animation driver or map) go with it.
#include "foundation/containers/PtrArray.h"
#include "foundation/runtime/IdentifiedClass.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/entity/ParamID.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <vector>

class CZClock;
class CZEntity;
class CZIStream;
class CZObject;
class CZOStream;
class CZProcessor;
class CZProperty;
class CZWorld;
class IZUniverseListener;

class CZUniverse : public CZIdentifiedClass {
public:
    Z_DECLARE_CLASS_ID(zcid::kUniverse, CZIdentifiedClass)
    static constexpr int32_t kNoWorld = 4095;
    static constexpr int32_t kUniverseLevel = 4094;
    // The clock's fixed stream address: world 4093, processors, index 0.
    static constexpr int32_t kClockStreamAddress = static_cast<int32_t>(0xFFD20000u);

    CZUniverse() = default;
    CZUniverse(const CZUniverse&) = delete;
    CZUniverse& operator=(const CZUniverse&) = delete;

    void SetClock(CZClock* clock) { m_clock = clock; }
    void ClearClock() { m_clock = nullptr; }
    CZClock* GetClock() const { return m_clock; }

    // Appends the world and tells it its index; the first world becomes current.
    int32_t AddWorld(CZWorld* world);
    // Removes the world's entry; the current world falls back to 0 (or none).
    // The other worlds keep their indices.
    void RemoveWorld(CZWorld* world);
    int32_t GetWorldCount() const { return m_worlds.GetCount(); }
    // Worlds are addressed by their position in the array (the world index
    // they were given when added; indices are not renumbered after a removal).
    CZWorld* GetWorld(int32_t index) const { return static_cast<CZWorld*>(m_worlds.GetAt(index)); }
    int32_t GetCurrentWorldIndex() const { return m_currentWorld; }
    void SetCurrentWorldIndex(int32_t index) { m_currentWorld = index; }
    CZWorld* GetCurrentWorld() const { return GetWorld(m_currentWorld); }

    // Universe-level entities (world index 4094).
    int32_t RegisterEntity(CZEntity* entity);
    int32_t UnregisterEntity(CZEntity* entity);
    CZEntity* FindRegisteredByClassId(int32_t classId) const;
    const CZEntityPtrFArray& GetRegisteredEntities() const { return m_universeEntities; }

    // Listeners are told in the order they were added; a listener added
    // twice is told once. They must outlive their registration.
    void AddListener(IZUniverseListener* listener);
    void RemoveListener(IZUniverseListener* listener);

    // The lists of a world, for reserving room.
    enum List : int32_t {
        kObjectList,
        kPropertyList,
        kDataMapList,
        kProcessorList,
        kActionList,
        kSensorList,
        kBehaviorList
    };
    // Room for n more entries in the world's list; n <= 0 or no such world
    // does nothing.
    void Reserve(List list, int32_t n, int32_t world);

    // Per-world forwarding: additions name the world; removals follow the
    // entity's own world index.
    void AddBehavior(CZEntity* behavior, int32_t world);
    void RemoveBehavior(CZEntity* behavior);
    void AddSensor(CZEntity* sensor, int32_t world);
    void RemoveSensor(CZEntity* sensor);
    void AddAction(CZEntity* action, int32_t world);
    void RemoveAction(CZEntity* action);
    void AddObject(CZObject* object, int32_t world);
    void RemoveObject(CZObject* object);
    void AddProcessor(CZProcessor* processor, int32_t world);
    void RemoveProcessor(CZProcessor* processor);
    void AddProperty(CZProperty* property, int32_t world);
    void RemoveProperty(CZProperty* property);
    void AddDataMap(CZEntity* dataMap, int32_t world);
    void RemoveDataMap(CZEntity* dataMap);
    CZProcessor* FindProcessorByClassId(int32_t classId, int32_t world) const;
    const CZTypedFArray<CZObject*>* GetMacroObjectList(int32_t world) const;

    // ---- Destroying --------------------------------------------------------------
    // Whether user interaction is enabled (the framework says so): only then
    // does a destroyed shape's unused material, or a deleted material's
    // unused texture, go with it.
    void SetUserInteraction(bool on) { m_interactive = on; }
    bool IsUserInteraction() const { return m_interactive; }
    // Through the entity's destructor; null is ignored.
    void DeleteEntity(CZEntity* entity);
    // An object, with recursive set a composite's children first (last to
    // first); its pose always goes with it, its geometry when unused.
    void DestroyEntityNow(CZEntity* object, bool recursive);
    void DestroyBehaviorNow(CZEntity* behavior);
    // Out of its behaviour first; a custom sensor's unused script map goes too.
    void DestroySensorNow(CZEntity* sensor);
    // Out of its children and owner behaviours first; its animation driver
    // goes when no action refers to it, its unused script map too.
    void DestroyActionNow(CZEntity* action);
    // Out of the graph and its world; an unused animation map, script map
    // or projected material goes too. Nothing when a cascade took it.
    void DestroyProcessorNow(CZProcessor* processor);
    // The owners let go first; a material's unused texture goes too.
    void DeleteProperty(CZProperty* property);
    void DeleteDataMap(CZEntity* dataMap);
    // The destroy of the entity's kind; nothing for null or another kind.
    void DestroyByKind(CZEntity* entity);
    // Sensors, actions and processors that depend on a parameter of the
    // entity in [first, last] are destroyed; the others let go of it. Only
    // for an entity with links (class 5).
    void DetachParamRangeDependents(CZEntity* entity, CZParamID first, CZParamID last);
    // The same for one parameter id (-2: every parameter).
    void DetachDependents(CZEntity* entity, CZParamID id);
    // The current world's actions, then sensors, whose links are no longer
    // complete are destroyed.
    void PurgeIncompleteLinks();

    // The clock chunk (tags 100/101, with a length) around the clock's data.
    [[nodiscard]] int32_t WriteClockChunk(CZOStream& stream);
    [[nodiscard]] int32_t ReadClockChunk(CZIStream& stream, bool flag);

private:
    CZWorld* WorldOf(const CZEntity* entity) const;
    void NotifyAdded(CZEntity* entity, int32_t world);
    void NotifyRemoved(CZEntity* entity);
    void NotifyDestroying(CZEntity* entity);
    void DetachOne(CZEntity* entity, CZParamID id);
    void DeleteIfUnused(CZEntity* resource);

    CZPtrArray m_worlds;  // CZWorld*, position = world index as added
    CZEntityPtrFArray m_universeEntities;
    int32_t m_currentWorld = kNoWorld;
    CZClock* m_clock = nullptr;
    std::vector<IZUniverseListener*> m_listeners;
    bool m_interactive = false;
};
