/*
 * Keeps the framework's managers in step with the universe's entity lists. A new entity comes from
 * the factory, is bound to the framework and is handed to the universe, whose callbacks
 * OnEntityAdded and OnEntityRemoved then sort it by kind into the view, sensor, modelling,
 * animation or media manager; processors go through the framework's processor service instead.
 * Deletion is passed to the universe at once or held in m_queue until ProcessDeletionQueue runs.
 * Two plain pointers are shared along these paths, the hidden behaviour kept here and the
 * selection info kept by the framework, and both have to be cleared before their entity goes.
 */
#include "framework/hub/FrameworkEntities.h"

#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkLinks.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "render/RenderClassIds.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/OwnerLists.h"
#include "scene/entity/Property.h"
#include "scene/managers/AnimationMgr.h"
#include "scene/managers/GeomModelingMgr.h"
#include "scene/managers/MediaMgr.h"
#include "scene/materials/Material.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Shape.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/processing/Processor.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <utility>

namespace {

// A negative index from Find means the item is not listed, and the call then changes nothing. One
// call takes out one entry, so an item listed twice would stay listed once.
void RemoveFromPtrArray(CZPtrArray& list, const void* item) {
    const int32_t i = list.Find(const_cast<void*>(item));
    if (i >= 0) list.RemoveAt(i);
}

}  // namespace

// Only the reference is stored. The universe, factory and managers are asked for when a method
// needs them, so they need not exist yet at this point, and the framework has to outlive this
// object.
CZFrameworkEntities::CZFrameworkEntities(CZFramework& framework) : m_fw(framework) {}
// Defined here because the header only forward-declares CZEntityAddr: destroying the unique_ptr
// records in m_queue needs the complete type.
CZFrameworkEntities::~CZFrameworkEntities() = default;

CZWorld* CZFrameworkEntities::World(int32_t index) const {
    const CZUniverse* universe = m_fw.GetUniverse();
    return universe ? universe->GetWorld(index) : nullptr;
}

// Null covers a null entity, no universe and a world index that resolves to no world alike;
// UnregisterDataMap relies on this to recognise an unlisted map.
CZWorld* CZFrameworkEntities::WorldOf(const CZEntity* entity) const {
    return entity ? World(entity->GetWorldIndex()) : nullptr;
}

// ---------------------------------------------------------------------------
// References

int32_t CZFrameworkEntities::WriteReference(CZOStream& stream, const CZEntity* entity) {
    return CZInterfacePersister::WriteReference(stream, entity);
}

int32_t CZFrameworkEntities::ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) {
    CZInterfacePersister* persister = m_fw.GetPersister();
    if (!persister) return zr::kFail;
    // The persister fills a local, and out is assigned only for a result of 0 or more, so a
    // caller's pointer survives a failed read unchanged.
    CZEntity* found = nullptr;
    const int32_t r = persister->ReadReference(stream, expectedClassId, found);
    if (r < 0) return r;
    out = found;
    return r;
}

// Keeps the same contract as ReadReference, with out untouched on a negative result; the two
// differ only in the persister call, which decides how an absent reference is reported.
int32_t CZFrameworkEntities::ReadOptionalReference(CZIStream& stream, int32_t expectedClassId,
                                                   CZEntity*& out) {
    CZInterfacePersister* persister = m_fw.GetPersister();
    if (!persister) return zr::kFail;
    CZEntity* found = nullptr;
    const int32_t r = persister->ReadOptionalReference(stream, expectedClassId, found);
    if (r < 0) return r;
    out = found;
    return r;
}

CZUniverse* CZFrameworkEntities::GetUniverse() {
    return m_fw.GetUniverse();
}
CZClock* CZFrameworkEntities::GetClock() {
    return m_fw.GetClock();
}
CZInterfacePersister* CZFrameworkEntities::GetPersister() {
    return m_fw.GetPersister();
}

// ---------------------------------------------------------------------------
// Creation

CZEntity* CZFrameworkEntities::Bind(CZEntity* entity) {
    // Null passes through, so the Create methods can wrap the factory's result directly and need
    // no check of their own.
    if (entity) entity->SetFramework(&m_fw);
    return entity;
}

CZObject* CZFrameworkEntities::CreateObject(int32_t classId) {
    CZEntityFactory* f = m_fw.GetFactory();
    // Both Bind and dynamic_cast hand a null on, so a class id for which the factory returns
    // nothing gives the same null as having no factory.
    return f ? dynamic_cast<CZObject*>(Bind(f->CreateObject(classId))) : nullptr;
}
CZProperty* CZFrameworkEntities::CreateProperty(int32_t classId) {
    CZEntityFactory* f = m_fw.GetFactory();
    return f ? dynamic_cast<CZProperty*>(Bind(f->CreateProperty(classId))) : nullptr;
}
CZEntity* CZFrameworkEntities::CreateDataMap(int32_t classId) {
    CZEntityFactory* f = m_fw.GetFactory();
    return f ? Bind(f->CreateDataMap(classId)) : nullptr;
}
CZProcessor* CZFrameworkEntities::CreateProcessor(int32_t classId) {
    CZEntityFactory* f = m_fw.GetFactory();
    return f ? dynamic_cast<CZProcessor*>(Bind(f->CreateProcessor(classId))) : nullptr;
}
CZEntity* CZFrameworkEntities::CreateBehavior() {
    CZEntityFactory* f = m_fw.GetFactory();
    return f ? Bind(f->CreateBehavior()) : nullptr;
}
CZEntity* CZFrameworkEntities::CreateSensor(int32_t classId) {
    CZEntityFactory* f = m_fw.GetFactory();
    return f ? Bind(f->CreateSensor(classId)) : nullptr;
}

CZEntityFactory* CZFrameworkEntities::GetFactory() {
    return m_fw.GetFactory();
}

// ---------------------------------------------------------------------------
// Registration

// The universe lists the entity and tells this framework (OnEntityAdded),
// which registers it with the managers concerned.
void CZFrameworkEntities::AddObject(CZObject* object, int32_t worldIndex) {
    // Without a universe the object is listed nowhere and no manager hears of it, because the
    // registration with the managers happens only in the callback.
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->AddObject(object, worldIndex);
}

void CZFrameworkEntities::AddPropertyToWorld(CZProperty* property, int32_t worldIndex) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->AddProperty(property, worldIndex);
}

void CZFrameworkEntities::AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->AddDataMap(dataMap, worldIndex);
}

void CZFrameworkEntities::Reserve(CZUniverse::List list, int32_t n, int32_t worldIndex) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->Reserve(list, n, worldIndex);
}

void CZFrameworkEntities::OnEntityAdded(CZEntity& entity, int32_t) {
    // Each family is asked once (a stream installs tens of thousands); the
    // view manager registers cameras, lights, shapes, materials, images and
    // texts among those of the family named.
    CZViewMgr* view = m_fw.GetViewMgr();
    // The first kind that matches decides, and the kinds after it are not asked. A processor
    // matches none of these branches, since its managers are reached through AddProcessorToWorld.
    if (entity.IsObject()) {
        auto& object = static_cast<CZObject&>(entity);
        if (view) view->OnObjectAdded(&object);
        // There is no test for an existing selection info, so the one added last becomes the
        // current one.
        if (entity.IsKindOf(zcid::kSelectionInfo)) m_fw.SetSelectionInfo(&object);
        if (CZSensorMgr* sensors = m_fw.GetSensorMgr()) sensors->OnObjectAdded(&entity);
    } else if (entity.IsProperty()) {
        if (view) view->OnPropertyAdded(&entity);
    } else if (entity.IsDataMap()) {
        if (view) view->OnDataMapAdded(&entity);
        RegisterDataMap(&entity);
    } else if (entity.IsAction()) {
        // Only an action with an owner count of 0 joins the hidden behaviour; one that already has
        // an owner stays with it alone. The hidden behaviour must have been added before the
        // action for this to happen, as nothing here goes back over earlier entities.
        IZActionLifecycle* life = ZAsActionLifecycle(&entity);
        if (IZBehavior* hidden = ZAsBehavior(m_hiddenBehavior);
            hidden && life && life->GetOwnerBehaviorCount() == 0)
            hidden->AddAction(&entity);
    } else if (entity.IsSensor()) {
        IZSensor* s = ZAsSensor(&entity);
        // A sensor that already has a behaviour is left with it. The sensor manager receives the
        // sensor in either case, whether or not a hidden behaviour exists.
        if (IZBehavior* hidden = ZAsBehavior(m_hiddenBehavior); hidden && s && !s->GetBehavior())
            hidden->AddSensor(&entity);
        if (CZSensorMgr* sensors = m_fw.GetSensorMgr()) sensors->AddSensor(&entity);
    } else if (entity.IsBehavior()) {
        // The pointer does not own the behaviour. A later hidden behaviour replaces it as the one
        // that receives new unowned actions and sensors.
        if (IZBehavior* b = ZAsBehavior(&entity); b && b->IsHidden()) m_hiddenBehavior = &entity;
        if (CZSensorMgr* sensors = m_fw.GetSensorMgr()) sensors->OnBehaviorAdded(&entity);
    }
}

void CZFrameworkEntities::OnEntityRemoved(CZEntity& entity) {
    // Cleared first, so that nothing added from here on is handed to a behaviour that is leaving
    // its world.
    if (&entity == m_hiddenBehavior) m_hiddenBehavior = nullptr;
    if (CZSensorMgr* sensors = m_fw.GetSensorMgr()) {
        if (entity.IsSensor())
            sensors->RemoveSensor(&entity);
        else if (entity.IsBehavior())
            sensors->OnBehaviorRemoved(&entity);
        else if (entity.IsObject())
            sensors->OnObjectRemoved(&entity);
    }
    if (&entity == m_fw.GetSelectionInfo()) m_fw.SetSelectionInfo(nullptr);
    // Data maps have their own branch because UnregisterDataMapFromManagers already tells the view
    // manager. Objects and properties are reported to it in the last branch, so no entity is
    // reported twice.
    if (entity.IsDataMap())
        UnregisterDataMapFromManagers(&entity);
    else if (entity.IsProcessor())
        m_fw.Processors().ForgetProcessor(static_cast<CZProcessor&>(entity));
    else if (entity.IsObject() || entity.IsProperty())
        if (CZViewMgr* view = m_fw.GetViewMgr()) view->OnEntityRemoved(&entity);
}

// The pointer must not be null. A map joins the manager of the first class that matches, and a map
// of any other class joins none; a new class needs the same test in UnregisterDataMapFromManagers,
// or its manager would keep the pointer after removal.
void CZFrameworkEntities::RegisterDataMap(CZEntity* dataMap) {
    if (dataMap->IsKindOf(zcid::kGeometry)) {
        if (CZGeomModelingMgr* m = m_fw.GetModelingMgr()) {
            ZReserveOneMore(m->GetGeometries());
            m->GetGeometries().Append(dataMap);
        }
    } else if (dataMap->IsKindOf(zcid::kKeyedAnimMap)) {
        if (CZAnimationMgr* m = m_fw.GetAnimationMgr()) m->GetAnimMaps().Append(dataMap);
    } else if (dataMap->IsKindOf(zcid::kMovie)) {
        // The media manager takes the movie interface rather than the entity, so the class test
        // alone is not enough: an entity that does not implement the interface is skipped.
        if (auto* movie = dynamic_cast<IZMediaMovie*>(dataMap); movie && m_fw.GetMediaMgr())
            m_fw.GetMediaMgr()->AddMovie(movie);
    } else if (dataMap->IsKindOf(zcid::kSound)) {
        if (auto* sound = dynamic_cast<IZMediaSound*>(dataMap); sound && m_fw.GetMediaMgr())
            m_fw.GetMediaMgr()->AddSound(sound);
    }
}

void CZFrameworkEntities::AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool active) {
    m_fw.Processors().AddProcessorToWorld(processor, worldIndex, active);
}

void CZFrameworkEntities::AddProcessor(CZProcessor* processor, bool enable) {
    const CZUniverse* universe = m_fw.GetUniverse();
    // The world index comes from the universe, so without one the processor is not registered at
    // all.
    if (universe) AddProcessorToWorld(processor, universe->GetCurrentWorldIndex(), enable);
}

void CZFrameworkEntities::AddAction(CZEntity* action, int32_t worldIndex) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->AddAction(action, worldIndex);
}

void CZFrameworkEntities::AddSensor(CZEntity* sensor, int32_t worldIndex) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->AddSensor(sensor, worldIndex);
}

void CZFrameworkEntities::AddBehavior(CZEntity* behavior, int32_t worldIndex) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->AddBehavior(behavior, worldIndex);
}

void CZFrameworkEntities::AddObjectToCurrentWorld(CZObject* object) {
    // Looks up the index of the world that is current now and goes on through AddObject, so the
    // callback runs as for any other object.
    if (const CZUniverse* u = m_fw.GetUniverse()) AddObject(object, u->GetCurrentWorldIndex());
}
void CZFrameworkEntities::AddSensorToCurrentWorld(CZEntity* sensor) {
    if (const CZUniverse* u = m_fw.GetUniverse()) AddSensor(sensor, u->GetCurrentWorldIndex());
}
void CZFrameworkEntities::AddBehaviorToCurrentWorld(CZEntity* behavior) {
    if (const CZUniverse* u = m_fw.GetUniverse()) AddBehavior(behavior, u->GetCurrentWorldIndex());
}
void CZFrameworkEntities::AddProperty(CZProperty* property) {
    if (const CZUniverse* u = m_fw.GetUniverse()) AddPropertyToWorld(property, u->GetCurrentWorldIndex());
}

// ---------------------------------------------------------------------------
// Unregistration

// The universe tells this framework (OnEntityRemoved), which takes the
// entity out of the managers concerned, then unlists it.
void CZFrameworkEntities::UnregisterBehavior(CZEntity* behavior) {
    // OnEntityRemoved clears this pointer too, but that callback comes from the universe. Clearing
    // it here covers the case where there is no universe to call back.
    if (behavior == m_hiddenBehavior) m_hiddenBehavior = nullptr;
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->RemoveBehavior(behavior);
}

void CZFrameworkEntities::UnregisterSensor(CZEntity* sensor) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->RemoveSensor(sensor);
}

void CZFrameworkEntities::UnregisterAction(CZEntity* action) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->RemoveAction(action);
}

void CZFrameworkEntities::UnregisterObject(CZObject* object) {
    if (!object) return;
    // Done before the universe is asked for the same reason as with the hidden behaviour: without
    // a universe no callback would drop the selection info.
    if (object == m_fw.GetSelectionInfo()) m_fw.SetSelectionInfo(nullptr);
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->RemoveObject(object);
}

void CZFrameworkEntities::UnregisterProperty(CZProperty* property) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->RemoveProperty(property);
}

void CZFrameworkEntities::UnregisterDataMap(CZEntity* dataMap) {
    if (!dataMap) return;
    CZUniverse* universe = m_fw.GetUniverse();
    // A map in a world leaves through the universe, whose callback takes it out of the managers. A
    // map whose index resolves to no world gets no callback, so the managers are told directly;
    // exactly one of the two paths runs.
    if (universe && WorldOf(dataMap))
        universe->RemoveDataMap(dataMap);
    else
        UnregisterDataMapFromManagers(dataMap);
}

void CZFrameworkEntities::UnregisterDataMapFromManagers(CZEntity* dataMap) {
    // The view manager is told of any data map, whatever its class, while the tests below mirror
    // those of RegisterDataMap.
    if (CZViewMgr* view = m_fw.GetViewMgr()) view->OnEntityRemoved(dataMap);
    if (dataMap->IsKindOf(zcid::kGeometry)) {
        if (CZGeomModelingMgr* m = m_fw.GetModelingMgr()) {
            // This list is a CZEntityPtrFArray, not the CZPtrArray that RemoveFromPtrArray takes,
            // so the search and the check for a missing entry are repeated here.
            const int32_t at = m->GetGeometries().Find(dataMap);
            if (at >= 0) m->GetGeometries().RemoveAt(at);
        }
    } else if (dataMap->IsKindOf(zcid::kKeyedAnimMap)) {
        if (CZAnimationMgr* m = m_fw.GetAnimationMgr()) RemoveFromPtrArray(m->GetAnimMaps(), dataMap);
    } else if (dataMap->IsKindOf(zcid::kMovie)) {
        if (auto* movie = dynamic_cast<IZMediaMovie*>(dataMap); movie && m_fw.GetMediaMgr())
            m_fw.GetMediaMgr()->RemoveMovie(movie);
    } else if (dataMap->IsKindOf(zcid::kSound)) {
        if (auto* sound = dynamic_cast<IZMediaSound*>(dataMap); sound && m_fw.GetMediaMgr())
            m_fw.GetMediaMgr()->RemoveSound(sound);
    }
}

void CZFrameworkEntities::ForgetWorldDataMaps(const CZWorld& world) {
    // Kept: what belongs to another world (one pass, no search per entry).
    const int32_t index = world.GetWorldIndex();
    // Entries to keep are moved forward in order, then the surplus is cut from the end, where
    // nothing has to shift. With entries from worlds 1, 2, 1, 3 and world 1 going, slots 0 and 1
    // receive the entries of worlds 2 and 3, kept is 2, and the last two slots are removed. Null
    // entries are kept, since they have no world to compare.
    if (CZGeomModelingMgr* m = m_fw.GetModelingMgr()) {
        CZEntityPtrFArray& list = m->GetGeometries();
        int32_t kept = 0;
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (!list[i] || list[i]->GetWorldIndex() != index) list.SetAt(kept++, list[i]);
        while (list.GetCount() > kept) list.RemoveAt(list.GetCount() - 1);
    }
    if (CZAnimationMgr* m = m_fw.GetAnimationMgr()) {
        CZPtrArray& list = m->GetAnimMaps();
        int32_t kept = 0;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            // The array holds untyped pointers. The cast is exact because RegisterDataMap appends
            // them as CZEntity pointers; appending another pointer type would break it.
            auto* e = static_cast<CZEntity*>(list.GetAt(i));
            if (!e || e->GetWorldIndex() != index) list.SetAt(kept++, e);
        }
        while (list.GetCount() > kept) list.RemoveAt(list.GetCount() - 1);
    }
    // Movies and sounds leave the media manager only: they stay in the
    // world's list, whose teardown deletes them (and so releases a sound's
    // device buffer).
    const auto& maps = world.GetDataMaps();
    // The world's own list is only read here, so the index stays valid while maps leave the
    // managers.
    for (int32_t i = 0; i < maps.GetCount(); ++i)
        if (CZEntity* e = maps[i]; e && (e->IsKindOf(zcid::kMovie) || e->IsKindOf(zcid::kSound)))
            UnregisterDataMapFromManagers(e);
}

// ---------------------------------------------------------------------------
// Deletion

void CZFrameworkEntities::DeleteEntity(CZEntity* entity) {
    // Both plain pointers are dropped before the destructor runs, or they would be left on freed
    // memory. No call to the universe is made here, which suits parts that were never added to a
    // world, as in EnsureSelectionInfo.
    if (!entity) return;
    if (entity == m_hiddenBehavior) m_hiddenBehavior = nullptr;
    if (entity == m_fw.GetSelectionInfo()) m_fw.SetSelectionInfo(nullptr);
    CZEntityFactory::DeleteEntity(entity);
}

// Destroying is the universe's: these keep the framework's names and hand
// over (nothing without a universe).
void CZFrameworkEntities::DetachParamRangeDependents(CZEntity* entity, CZParamID first, CZParamID last) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DetachParamRangeDependents(entity, first, last);
}
void CZFrameworkEntities::DetachDependents(CZEntity* entity, CZParamID id) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DetachDependents(entity, id);
}
void CZFrameworkEntities::DestroyByKind(CZEntity* entity) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DestroyByKind(entity);
}
void CZFrameworkEntities::DestroyBehaviorNow(CZEntity* behavior) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DestroyBehaviorNow(behavior);
}
void CZFrameworkEntities::DestroySensorNow(CZEntity* sensor) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DestroySensorNow(sensor);
}
void CZFrameworkEntities::DestroyActionNow(CZEntity* action) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DestroyActionNow(action);
}
void CZFrameworkEntities::DestroyEntityNow(CZEntity* object, bool recursive) {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DestroyEntityNow(object, recursive);
}
// An entity that deletes the properties or data maps it holds as it is reset
// (a cursor its items' poses) may share them with others. While their world
// is emptied their owner lists are already empty, so deleting them then would
// leave those others holding freed entities: the emptying deletes them last.
void CZFrameworkEntities::DeleteProperty(CZProperty* property) {
    // The test uses the property's own world index, so a property of another world is still
    // deleted at once. A null skips the test and is passed on to the universe.
    if (property && m_fw.IsEmptyingWorld(property->GetWorldIndex())) return;
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DeleteProperty(property);
}
void CZFrameworkEntities::DeleteDataMap(CZEntity* dataMap) {
    if (dataMap && m_fw.IsEmptyingWorld(dataMap->GetWorldIndex())) return;
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->DeleteDataMap(dataMap);
}

void CZFrameworkEntities::OnEntityDestroying(CZEntity& entity) {
    // While the user interacts, a selected object leaves the selection
    // before it leaves its world.
    if (entity.IsObject()) {
        auto& object = static_cast<CZObject&>(entity);
        // Outside interaction the selection is left alone. With no selection info the cast gives
        // null and the object is destroyed without being unselected.
        if (m_fw.IsInteractive() && object.IsSelected())
            if (auto* info = dynamic_cast<IZSelectionInfoLink*>(m_fw.GetSelectionInfo()))
                info->Unselect(&object);
    } else if (entity.IsProcessor()) {
        m_fw.Processors().OnProcessorDestroying(static_cast<CZProcessor&>(entity));
    }
}

// ---------------------------------------------------------------------------
// Deferred deletion

bool CZFrameworkEntities::IsFrameworkOwned(const CZEntity* entity) const {
    if (!entity) return false;
    if (entity->IsKindOf(zcid::kWorld)) return true;
    const CZUniverse* universe = m_fw.GetUniverse();
    if (!universe) return false;
    // The clock is a processor, so it is brought to the entity type in two steps before the
    // addresses are compared. A missing clock stays null and cannot match, because a null entity
    // has already been turned away.
    if (entity == static_cast<const CZEntity*>(static_cast<const CZProcessor*>(universe->GetClock())))
        return true;
    // Goes through every world, not just the current one, because an entity from any of them may
    // be queued.
    for (int32_t i = 0; i < universe->GetWorldCount(); ++i) {
        const CZWorld* world = universe->GetWorld(i);
        if (world && (entity == world->GetKS() || entity == world->GetCompositeGeomEntity())) return true;
    }
    return false;
}

void CZFrameworkEntities::QueueEntityDeletion(CZEntity* entity) {
    // The request is dropped silently in these cases, so a caller cannot count on the entity being
    // deleted later.
    if (!entity || !m_fw.IsInteractive() || IsFrameworkOwned(entity)) return;
    // The record refers to the entity without owning it. An entity queued twice has two records:
    // the first one deletes it, and the second then finds nothing and is skipped.
    m_queue.push_back(std::make_unique<CZEntityAddr>(entity));
}

void CZFrameworkEntities::DropDeletionQueue() {
    m_queue.clear();  // each record detaches itself from its entity
}

void CZFrameworkEntities::ProcessDeletionQueue() {
    auto* selectionSensor = dynamic_cast<IZSelectionSensorLink*>(m_fw.Sensors().GetSelectionSensor());
    // The queue as it is now; deletions may queue more for a later tick.
    std::vector<std::unique_ptr<CZEntityAddr>> queue = std::move(m_queue);
    // A vector that was moved from is valid but its content is unspecified, so this makes sure
    // that new requests start from an empty queue.
    m_queue.clear();
    bool selectedDeleted = false;
    // This pass has to come before any deletion, because afterwards a deleted object can no longer
    // be asked whether it was selected. The first selected object is enough: the change lists are
    // emptied once, and the event below is fired once for the whole queue.
    if (auto* info = dynamic_cast<IZSelectionInfoLink*>(m_fw.GetSelectionInfo())) {
        for (const auto& record : queue) {
            auto* object = dynamic_cast<CZObject*>(record->GetEntity());
            if (object && object->IsSelected()) {
                info->ClearChangeLists();
                selectedDeleted = true;
                break;
            }
        }
    }
    bool deleted = false;
    for (auto& record : queue) {
        // Asked again for each record, since destroying one entity may take down another further
        // on. If A and B are queued and deleting A also deletes B, the record of B gives null and
        // the loop moves on.
        CZEntity* entity = record->GetEntity();
        // Ownership is tested again although QueueEntityDeletion did so, because an entity can
        // have become a world's pose or geometry since it was queued.
        if (!entity || IsFrameworkOwned(entity)) continue;  // gone by another path, or never ours to delete
        deleted = true;
        // The record lets go before the destruction starts, so it is no longer attached to an
        // entity that is being torn down; the entity pointer was read above for this reason.
        record->Detach();
        DestroyByKind(entity);
    }
    // Skipped records are still attached to their entities, and they are released before the
    // selection event and the purge run.
    queue.clear();
    // Fired after the loop, so the event goes out once, when the deletions are done. An inactive
    // sensor stays silent.
    if (selectedDeleted && selectionSensor && selectionSensor->IsActive())
        selectionSensor->FireSelectionEvent();
    // The purge is left out when the queue was empty or held only skipped entries, as nothing was
    // deleted that could have broken a link.
    if (deleted) PurgeIncompleteLinks();
}

void CZFrameworkEntities::PurgeIncompleteLinks() {
    if (CZUniverse* universe = m_fw.GetUniverse()) universe->PurgeIncompleteLinks();
    // Runs even without a universe, unlike the purge of links above.
    m_fw.WebIntegration().PurgeUnboundWebParams();
}

// ---------------------------------------------------------------------------
// Selection machinery

void CZFrameworkEntities::EnsureSelectionInfo() {
    // Makes repeated calls harmless: adding the info below leads through OnEntityAdded to
    // SetSelectionInfo, so the next call returns here.
    if (m_fw.GetSelectionInfo()) return;
    const CZEntityFactory* factory = m_fw.GetFactory();
    const CZUniverse* universe = m_fw.GetUniverse();
    // A current world is required because the parts are added through the methods that use the
    // current world's index.
    if (!factory || !universe || !universe->GetCurrentWorld()) return;
    // All four parts or none: a selection info without its sensor and box
    // updater would select what nothing reports or draws.
    for (int32_t id :
         {zcid::kFullKS, zcid::kSelectionInfo, zcid::kSelectionSensor, zcid::kSelectionBBoxUpdater})
        if (!factory->HasMaker(id)) return;
    // All four parts are made before the first is added, so a failure can be undone by deleting
    // them, with no world or manager to take them out of.
    CZProperty* pose = CreateProperty(zcid::kFullKS);
    CZObject* info = CreateObject(zcid::kSelectionInfo);
    CZEntity* sensor = CreateSensor(zcid::kSelectionSensor);
    CZProcessor* updater = CreateProcessor(zcid::kSelectionBBoxUpdater);
    auto* sensorLink = dynamic_cast<IZSelectionSensorLink*>(sensor);
    auto* updaterLink = dynamic_cast<IZSelectionBoxLink*>(updater);
    auto* fullKS = dynamic_cast<CZFullKS*>(pose);
    // The interface casts stand in for null checks on the sensor and updater: a part that was not
    // made and a part of the wrong type both give a null link.
    if (!pose || !info || !sensorLink || !updaterLink || !fullKS) {
        // Deleted in the reverse order of creation. DeleteEntity ignores null, so parts that were
        // not made need no test.
        for (CZEntity* e : {static_cast<CZEntity*>(updater), sensor, static_cast<CZEntity*>(info),
                            static_cast<CZEntity*>(pose)})
            DeleteEntity(e);
        return;
    }
    pose->SetLoaded();
    AddProperty(pose);
    // The pose is set before the info is added, so the managers told by OnEntityAdded already find
    // it in place. The sensor and updater below are likewise given the info before they are
    // registered.
    info->SetKS(fullKS);
    AddObjectToCurrentWorld(info);
    sensorLink->AttachSelectionInfo(info);
    AddSensorToCurrentWorld(sensor);
    updaterLink->SetSelectionInfo(info);
    // Added last and enabled, when the pose, the info and the sensor it works beside are in the
    // world.
    AddProcessor(updater, true);
}

float CZFrameworkEntities::GetSecondWorldSetting() {
    const CZUniverse* universe = m_fw.GetUniverse();
    const CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    // Zero is also the answer when there is no universe or no current world, so a caller cannot
    // tell that case from a setting of zero.
    return world ? world->GetSecondSetting() : 0.0f;
}
