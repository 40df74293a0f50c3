#pragma once
// CZUniverse: the content of one plug-in instance: its worlds (one of them
// current), the short list of entities that belong to no world (held at
// universe level) and the universe clock. It is not an entity.
//
// Entities are added to, and removed from, a world's lists here; the
// listeners (the managers above the scene layer) hear of each after it is
// listed and before it leaves. Additions to a world that does not exist, and
// removals of an entity that is in no world, do nothing and tell no one.
#include <cstdint>
#include <vector>

#include "foundation/ClassIds.h"
#include "scene/EntityPtrArrays.h"
#include "foundation/IdentifiedClass.h"
#include "foundation/PtrArray.h"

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

    // The clock chunk (tags 100/101, with a length) around the clock's data.
    int32_t WriteClockChunk(CZOStream& stream);
    int32_t ReadClockChunk(CZIStream& stream, bool flag);

private:
    CZWorld* WorldOf(const CZEntity* entity) const;
    void NotifyAdded(CZEntity* entity, int32_t world);
    void NotifyRemoved(CZEntity* entity);

    CZPtrArray m_worlds;  // CZWorld*, position = world index as added
    CZEntityPtrFArray m_universeEntities;
    int32_t m_currentWorld = kNoWorld;
    CZClock* m_clock = nullptr;
    std::vector<IZUniverseListener*> m_listeners;
};
