#pragma once
// The framework's entity-lifecycle services: entities are made through the
// entity factory and bound to the framework, registered with their world and
// the managers concerned, and deleted, either at once (every link to them
// taken down first, the resources only they used deleted with them) or
// deferred to the next tick through the deletion queue.
//
// Dependents of a parameter are taken down from a snapshot of address
// records, so that a dependent deleted by a cascade in between is skipped.
#include "scene/entity/ParamID.h"
#include "scene/services/EntityServices.h"
#include "scene/services/WorldListServices.h"
#include "scene/world/Universe.h"
#include "scene/world/UniverseListener.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZEntityAddr;
class CZFramework;
class CZWorld;

class CZFrameworkEntities : public IZEntityServices, public IZWorldListServices, public IZUniverseListener {
public:
    explicit CZFrameworkEntities(CZFramework& framework);
    ~CZFrameworkEntities() override;

    // ---- References ------------------------------------------------------------
    // The entity's stream address, -1 for none.
    [[nodiscard]] int32_t WriteReference(CZOStream& stream, const CZEntity* entity) override;
    // -1, an address that resolves to nothing or to another class: -4, and
    // out is left as it was.
    [[nodiscard]] int32_t ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) override;
    [[nodiscard]] int32_t ReadOptionalReference(CZIStream& stream, int32_t expectedClassId,
                                                CZEntity*& out) override;

    CZUniverse* GetUniverse() override;
    CZClock* GetClock() override;
    CZInterfacePersister* GetPersister() override;

    // ---- Creation: bound to the framework; null for an unknown class id ---------
    CZObject* CreateObject(int32_t classId) override;
    CZProperty* CreateProperty(int32_t classId) override;
    CZEntity* CreateDataMap(int32_t classId) override;
    CZProcessor* CreateProcessor(int32_t classId) override;
    CZEntity* CreateBehavior() override;
    CZEntity* CreateSensor(int32_t classId);
    CZEntityFactory* GetFactory() override;

    // ---- Registration: through the universe, which tells this listener -----------
    void AddObject(CZObject* object, int32_t worldIndex);
    void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) override;
    void AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) override;
    void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool active) override;
    void AddAction(CZEntity* action, int32_t worldIndex);
    void AddSensor(CZEntity* sensor, int32_t worldIndex);
    void AddBehavior(CZEntity* behavior, int32_t worldIndex);
    void AddProcessor(CZProcessor* processor, bool enable) override;
    void AddObjectToCurrentWorld(CZObject* object);
    void AddSensorToCurrentWorld(CZEntity* sensor);
    void AddBehaviorToCurrentWorld(CZEntity* behavior);
    void AddProperty(CZProperty* property);
    // Room for n more entries in the world's list (the universe's Reserve).
    void ReserveWorldObjects(int32_t n, int32_t worldIndex) {
        Reserve(CZUniverse::kObjectList, n, worldIndex);
    }
    void ReserveWorldProperties(int32_t n, int32_t worldIndex) {
        Reserve(CZUniverse::kPropertyList, n, worldIndex);
    }
    void ReserveWorldDataMaps(int32_t n, int32_t worldIndex) {
        Reserve(CZUniverse::kDataMapList, n, worldIndex);
    }
    void ReserveWorldProcessors(int32_t n, int32_t worldIndex) {
        Reserve(CZUniverse::kProcessorList, n, worldIndex);
    }
    void ReserveWorldActions(int32_t n, int32_t worldIndex) {
        Reserve(CZUniverse::kActionList, n, worldIndex);
    }
    void ReserveWorldSensors(int32_t n, int32_t worldIndex) {
        Reserve(CZUniverse::kSensorList, n, worldIndex);
    }
    void ReserveWorldBehaviors(int32_t n, int32_t worldIndex) {
        Reserve(CZUniverse::kBehaviorList, n, worldIndex);
    }

    // The managers' side of a world's lists: a selection info becomes the
    // selection; data maps join the modelling, animation or media manager;
    // actions without an owning behaviour and sensors without a behaviour
    // join the default behaviour; a hidden behaviour becomes the default.
    void OnEntityAdded(CZEntity& entity, int32_t worldIndex) override;
    // Processors leave the scheduler and the managers that list them.
    void OnEntityRemoved(CZEntity& entity) override;
    // A selected object leaves the selection; a generator freezes its geometry.
    void OnEntityDestroying(CZEntity& entity) override;

    // ---- Unregistration: the inverse of registration; nothing is deleted --------
    void UnregisterBehavior(CZEntity* behavior);
    void UnregisterSensor(CZEntity* sensor);
    void UnregisterAction(CZEntity* action);
    void UnregisterObject(CZObject* object);
    void UnregisterProperty(CZProperty* property);
    void UnregisterDataMap(CZEntity* dataMap);
    // The data maps of a world that goes as a whole leave the managers at
    // once (the world keeps its list).
    void ForgetWorldDataMaps(const CZWorld& world);

    // ---- Deletion: the universe destroys, these hand over ----------------------------
    // Through the entity's destructor; null is ignored.
    void DeleteEntity(CZEntity* entity) override;
    void DeleteProperty(CZProperty* property) override;
    void DeleteDataMap(CZEntity* dataMap) override;
    void DestroyEntityNow(CZEntity* object, bool recursive);
    void DestroyBehaviorNow(CZEntity* behavior);
    void DestroySensorNow(CZEntity* sensor);
    void DestroyActionNow(CZEntity* action);
    // The destroy of the entity's kind; nothing for null or another kind.
    void DestroyByKind(CZEntity* entity);
    // Sensors, actions and processors that depend on a parameter of the
    // entity in [first, last] are destroyed; the others let go of it.
    void DetachParamRangeDependents(CZEntity* entity, CZParamID first, CZParamID last);
    // The same for one parameter id (-2: every parameter).
    void DetachDependents(CZEntity* entity, CZParamID id);

    // Deferred deletion: accepted only while user interaction is enabled,
    // never for what the framework owns itself (IsFrameworkOwned).
    void QueueEntityDeletion(CZEntity* entity) override;
    // A world, a world's pose or composite geometry, or the universe clock:
    // the universe frees them itself, and deleting one would leave it on
    // freed memory.
    bool IsFrameworkOwned(const CZEntity* entity) const;
    // Deletes the queued entities still alive, then purges the actions and
    // sensors whose links are no longer complete.
    void ProcessDeletionQueue();
    // Empties the queue without deleting anything (teardown).
    void DropDeletionQueue();
    int32_t GetQueuedCount() const { return static_cast<int32_t>(m_queue.size()); }

    // Creates the selection machinery of the current world when there is
    // none; nothing at all while one of its classes is not registered.
    void EnsureSelectionInfo();

    float GetSecondWorldSetting() override;
    CZEntity* GetHiddenBehavior() override { return m_hiddenBehavior; }

private:
    void Reserve(CZUniverse::List list, int32_t n, int32_t worldIndex);
    void RegisterDataMap(CZEntity* dataMap);
    void UnregisterDataMapFromManagers(CZEntity* dataMap);
    CZEntity* Bind(CZEntity* entity);
    CZWorld* WorldOf(const CZEntity* entity) const;
    CZWorld* World(int32_t index) const;
    void PurgeIncompleteLinks();

    CZFramework& m_fw;
    std::vector<std::unique_ptr<CZEntityAddr>> m_queue;
    CZEntity* m_hiddenBehavior = nullptr;  // the default behaviour, owned by its world
};
