/*
 * Keeps the worlds, the universe-level entities and the listeners, and takes entities down
 * together with what depends on them. The destroy methods call one another through DetachOne,
 * which destroys or unlinks the dependents of an entity before the entity itself goes. Such a
 * cascade can delete things a caller is still working with, so much of the code remembers entities
 * as address records that read null once the entity is gone. Resources are noted before their user
 * is deleted and looked at again afterwards. The last part writes and reads the clock's chunk in a
 * stream.
 */
#include "scene/world/Universe.h"

#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/OwnerLists.h"
#include "scene/entity/Property.h"
#include "scene/materials/Material.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Object.h"
#include "scene/objects/Shape.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/processing/Processor.h"
#include "scene/stream/EntityFactory.h"
#include "scene/world/Clock.h"
#include "scene/world/UniverseListener.h"
#include "scene/world/World.h"

#include <algorithm>
#include <memory>

namespace {

// A snapshot of entities as address records: an entity deleted while the
// snapshot is worked through reads as null.
class ZEntitySnapshot {
public:
    // Copies the list, because destroying an entry changes the list itself. With lastFirst,
    // entries A, B, C are taken as C, B, A.
    template <typename List>
    ZEntitySnapshot(const List& list, bool lastFirst) {
        const int32_t n = list.GetCount();
        m_records.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            CZEntity* e = list[lastFirst ? n - 1 - i : i];
            m_records.push_back(std::make_unique<CZEntityAddr>(e));
        }
    }
    size_t size() const { return m_records.size(); }
    // Looks the entity up afresh at each call, so the answer can turn null between two calls with
    // the same index.
    CZEntity* operator[](size_t i) const { return m_records[i]->GetEntity(); }

private:
    std::vector<std::unique_ptr<CZEntityAddr>> m_records;
};

bool HasOwners(CZEntity* entity) {
    const IZObjectSupraList* owners = ZGetOwnerList(entity);
    return owners && owners->GetOwnerCount() > 0;
}

}  // namespace

// The first world added becomes the current one. A null world is appended too and takes up an
// index.
int32_t CZUniverse::AddWorld(CZWorld* world) {
    const int32_t index = m_worlds.GetCount();
    m_worlds.Append(world);
    if (world) world->SetWorldIndex(index);
    if (m_currentWorld == kNoWorld) m_currentWorld = index;
    return index;
}

void CZUniverse::RemoveWorld(CZWorld* world) {
    if (!world) return;
    // Read before it is cleared, since that is the first place to look; the search covers a world
    // that stands elsewhere by now. A world that is not listed still loses its index.
    const int32_t former = world->GetWorldIndex();
    world->SetWorldIndex(kNoWorld);
    int32_t at = m_worlds.GetAt(former) == world ? former : m_worlds.Find(world);
    if (at < 0) return;
    m_worlds.RemoveAt(at);
    if (at == m_currentWorld) m_currentWorld = m_worlds.GetCount() > 0 ? 0 : kNoWorld;
}

int32_t CZUniverse::RegisterEntity(CZEntity* entity) {
    if (!entity) return -1;
    // Registering an entity again returns its present index and changes nothing.
    const int32_t at = m_universeEntities.Find(entity);
    if (at >= 0) return at;
    m_universeEntities.Append(entity);
    entity->SetWorldIndex(kUniverseLevel);
    return m_universeEntities.GetCount() - 1;
}

int32_t CZUniverse::UnregisterEntity(CZEntity* entity) {
    const int32_t at = m_universeEntities.Find(entity);
    if (at < 0) return -1;
    entity->SetWorldIndex(kNoWorld);
    m_universeEntities.RemoveAt(at);
    return at;
}

CZEntity* CZUniverse::FindRegisteredByClassId(int32_t classId) const {
    for (CZEntity* e : m_universeEntities)
        if (e && e->GetClassID() == classId) return e;
    return nullptr;
}

CZWorld* CZUniverse::WorldOf(const CZEntity* entity) const {
    return entity ? GetWorld(entity->GetWorldIndex()) : nullptr;
}

void CZUniverse::AddListener(IZUniverseListener* listener) {
    // A listener is held once, however often it is added, so one removal is enough and it is told
    // of an event once.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CZUniverse::RemoveListener(IZUniverseListener* listener) {
    std::erase(m_listeners, listener);
}

void CZUniverse::NotifyAdded(CZEntity* entity, int32_t world) {
    // By index: a listener may add or remove listeners while it is told.
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->OnEntityAdded(*entity, world);
}

void CZUniverse::NotifyRemoved(CZEntity* entity) {
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->OnEntityRemoved(*entity);
}

void CZUniverse::NotifyDestroying(CZEntity* entity) {
    // The destroy methods call this while the entity is still listed and not yet reset;
    // OnEntityRemoved follows when it is taken off its world's list.
    for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->OnEntityDestroying(*entity);
}

void CZUniverse::Reserve(List list, int32_t n, int32_t world) {
    CZWorld* w = GetWorld(world);
    if (!w || n <= 0) return;
    switch (list) {
        case kObjectList:
            w->ReserveObjects(n);
            break;
        case kPropertyList:
            w->ReserveProperties(n);
            break;
        case kDataMapList:
            w->ReserveDataMaps(n);
            break;
        case kProcessorList:
            w->ReserveProcessors(n);
            break;
        case kActionList:
            w->ReserveActions(n);
            break;
        case kSensorList:
            w->ReserveSensors(n);
            break;
        case kBehaviorList:
            w->ReserveBehaviors(n);
            break;
    }
}

// Each addition lists the entity in the named world, then tells the
// listeners; each removal tells them, then unlists the entity.
#define Z_UNIVERSE_LIST(Kind, Type)                           \
    void CZUniverse::Add##Kind(Type* entity, int32_t world) { \
        CZWorld* w = entity ? GetWorld(world) : nullptr;      \
        if (!w) return;                                       \
        w->Add##Kind(entity);                                 \
        NotifyAdded(entity, world);                           \
    }                                                         \
    void CZUniverse::Remove##Kind(Type* entity) {             \
        CZWorld* w = WorldOf(entity);                         \
        if (!w) return;                                       \
        NotifyRemoved(entity);                                \
        w->Remove##Kind(entity);                              \
    }
// Each line defines an Add and a Remove method. With a null entity or no world found, nothing is
// listed and no listener is told. Remove finds the world through the entity's own index, so that
// index must still be right when it is called.
Z_UNIVERSE_LIST(Behavior, CZEntity)
Z_UNIVERSE_LIST(Sensor, CZEntity)
Z_UNIVERSE_LIST(Action, CZEntity)
Z_UNIVERSE_LIST(Object, CZObject)
Z_UNIVERSE_LIST(Processor, CZProcessor)
Z_UNIVERSE_LIST(Property, CZProperty)
Z_UNIVERSE_LIST(DataMap, CZEntity)
#undef Z_UNIVERSE_LIST

CZProcessor* CZUniverse::FindProcessorByClassId(int32_t classId, int32_t world) const {
    const CZWorld* w = GetWorld(world);
    return w ? w->FindProcessorByClassId(classId) : nullptr;
}

const CZTypedFArray<CZObject*>* CZUniverse::GetMacroObjectList(int32_t world) const {
    const CZWorld* w = GetWorld(world);
    return w ? &w->GetMacroObjects() : nullptr;
}

// ---------------------------------------------------------------------------
// Destroying

void CZUniverse::DeleteEntity(CZEntity* entity) {
    CZEntityFactory::DeleteEntity(entity);
}

void CZUniverse::DetachParamRangeDependents(CZEntity* entity, CZParamID first, CZParamID last) {
    // Both ends of the range are included, and a first above last does nothing. The counter has 64
    // bits, so with last at the top of a 32-bit type it can still pass it and end the loop.
    if (!entity || !entity->IsKindOf(zcid::kIOEntity)) return;
    // Guarded against a range that would wrap round.
    for (int64_t id = first; id <= last; ++id) DetachOne(entity, static_cast<CZParamID>(id));
}

void CZUniverse::DetachDependents(CZEntity* entity, CZParamID id) {
    if (entity && entity->IsKindOf(zcid::kIOEntity)) DetachOne(entity, id);
}

// Works depth first: a dependent is destroyed by the method for its kind, which first detaches
// what depends on that dependent. If a processor reads this parameter and a sensor depends on the
// processor, the sensor goes first and then the processor.
void CZUniverse::DetachOne(CZEntity* entity, CZParamID id) {
    // The entity itself may go in a cascade; its address record tells.
    const CZEntityAddr self(entity);
    auto* io = static_cast<CZIOEntity*>(entity);
    // A sensor or action that depends on the parameter is destroyed, any
    // other lets go of it.
    auto takeDown = [&](const CZIOEntityPtrFArray& list, void (CZUniverse::*destroy)(CZEntity*)) {
        const ZEntitySnapshot dependents(list, true);
        for (size_t i = 0; i < dependents.size() && self.GetEntity(); ++i) {
            CZEntity* dependent = dependents[i];
            IZEntityLinks* links = ZAsEntityLinks(dependent);
            if (!links) continue;
            if (links->DependsOnParam(entity, id))
                (this->*destroy)(dependent);
            else
                links->DropDependency(entity, id);
        }
    };
    // 1. Sensors that refer to it; 2. actions that read it, then those that
    // write it.
    takeDown(io->GetSensors(), &CZUniverse::DestroySensorNow);
    // io must not be touched once the entity is gone, so the record is asked before the next list
    // is read.
    if (self.GetEntity()) takeDown(io->GetInputActions(), &CZUniverse::DestroyActionNow);
    if (self.GetEntity()) takeDown(io->GetOutputActions(), &CZUniverse::DestroyActionNow);
    // 3. Processors that write it, then processors that read it.
    for (int list = 0; list < 2 && self.GetEntity(); ++list) {
        const bool writers = list == 0;
        // The readers are copied only after the writers were dealt with, so a processor that does
        // both and was destroyed as a writer is not met again.
        const ZEntitySnapshot processors(writers ? io->GetOutputProcessors() : io->GetInputProcessors(),
                                         true);
        for (size_t i = 0; i < processors.size() && self.GetEntity(); ++i) {
            auto* p = static_cast<CZProcessor*>(processors[i]);
            if (!p) continue;
            if (writers ? p->WritesParam(entity, id) : p->ReadsParam(entity, id))
                DestroyProcessorNow(p);
            else if (writers)
                p->OnOutputEntityRemoved(entity, id == zparam::kAny);
            else
                p->OnInputEntityRemoved(entity, id == zparam::kAny);
        }
    }
}

void CZUniverse::DestroyByKind(CZEntity* entity) {
    if (!entity) return;
    // The first kind that fits decides, and an entity of none of these kinds is left alone.
    // Objects go with their children.
    if (entity->IsBehavior())
        DestroyBehaviorNow(entity);
    else if (entity->IsSensor())
        DestroySensorNow(entity);
    else if (entity->IsAction())
        DestroyActionNow(entity);
    else if (entity->IsProcessor())
        DestroyProcessorNow(static_cast<CZProcessor*>(entity));
    else if (entity->IsObject())
        DestroyEntityNow(entity, true);
    else if (entity->IsProperty())
        DeleteProperty(static_cast<CZProperty*>(entity));
    else if (entity->IsDataMap())
        DeleteDataMap(entity);
}

void CZUniverse::DeleteIfUnused(CZEntity* resource) {
    // The destroy methods call this after the former user is deleted, so that the user no longer
    // counts as an owner. What is not a property is taken for a data map, so callers must pass one
    // of the two.
    if (!resource || HasOwners(resource)) return;
    if (resource->IsProperty())
        DeleteProperty(static_cast<CZProperty*>(resource));
    else
        DeleteDataMap(resource);
}

void CZUniverse::DestroyBehaviorNow(CZEntity* behavior) {
    if (!behavior) return;
    // The destroy methods below keep to the same order. Dependents go first, while the entity is
    // still whole; listeners are told while it is still listed; then it is unlisted, reset and
    // finally deleted. Unlisting has to precede the deletion, or the world's list would keep a
    // pointer to freed memory.
    DetachDependents(behavior, zparam::kAny);
    NotifyDestroying(behavior);
    RemoveBehavior(behavior);
    behavior->Reset();
    DeleteEntity(behavior);
}

void CZUniverse::DestroySensorNow(CZEntity* sensor) {
    if (!sensor) return;
    if (IZSensor* s = ZAsSensor(sensor))
        if (IZBehavior* b = ZAsBehavior(s->GetBehavior())) b->RemoveSensor(sensor);
    DetachDependents(sensor, zparam::kAny);
    // Noted now because the sensor cannot be asked once it is deleted. Being a record, it reads
    // null if the map itself goes in the meantime.
    CZEntityAddr scriptMap;
    if (sensor->IsKindOf(zcid::kCustomSensor))
        if (auto* user = dynamic_cast<IZScriptMapUser*>(sensor)) scriptMap.SetEntity(user->GetScriptMap());
    NotifyDestroying(sensor);
    RemoveSensor(sensor);
    sensor->Reset();
    DeleteEntity(sensor);
    DeleteIfUnused(scriptMap.GetEntity());
}

void CZUniverse::DestroyActionNow(CZEntity* action) {
    if (!action) return;
    IZActionLifecycle* life = ZAsActionLifecycle(action);
    if (life) {
        life->RemoveAllChildren();
        // Counts down, because removing the action from a behavior can shorten this owner list.
        for (int32_t i = life->GetOwnerBehaviorCount() - 1; i >= 0; --i)
            if (IZBehavior* b = ZAsBehavior(life->GetOwnerBehavior(i))) b->RemoveAction(action);
    }
    DetachDependents(action, zparam::kAny);
    CZEntityAddr scriptMap;
    CZEntityAddr driver;
    if (action->IsKindOf(zcid::kCustomAction))
        if (auto* user = dynamic_cast<IZScriptMapUser*>(action)) scriptMap.SetEntity(user->GetScriptMap());
    // Only an entity of the driver class is noted, which is what makes the static casts after the
    // deletion valid.
    if (life)
        if (CZEntity* d = life->GetFirstAnimDriver(); d && d->IsKindOf(zcid::kAnimDriver))
            driver.SetEntity(d);
    NotifyDestroying(action);
    RemoveAction(action);
    action->Reset();
    DeleteEntity(action);
    // Looked at after the deletion, so that the action itself no longer counts: of two actions
    // sharing a driver, the first to go leaves it in place and the second takes it along.
    if (auto* d = static_cast<CZIOEntity*>(driver.GetEntity())) {
        // No action refers to the driver any more.
        if (d->GetInputActions().GetCount() == 0 && d->GetOutputActions().GetCount() == 0)
            DestroyProcessorNow(static_cast<CZProcessor*>(static_cast<CZEntity*>(d)));
    }
    DeleteIfUnused(scriptMap.GetEntity());
}

void CZUniverse::DestroyProcessorNow(CZProcessor* processor) {
    if (!processor) return;
    const CZEntityAddr self(processor);
    DetachDependents(processor, zparam::kAny);
    if (!self.GetEntity()) return;  // a cascade took it already
    CZEntityAddr map;
    CZEntityAddr material;
    // The class decides what may be left without a user: the map of an animation driver, the
    // script map of a custom relation or the target material of a texture projector. For other
    // classes both records stay unset.
    if (processor->IsKindOf(zcid::kAnimDriver)) {
        if (auto* r = dynamic_cast<IZProcessorResources*>(processor)) map.SetEntity(r->GetAnimMap());
    } else if (processor->IsKindOf(zcid::kCustomRelation)) {
        if (auto* user = dynamic_cast<IZScriptMapUser*>(processor)) map.SetEntity(user->GetScriptMap());
    } else if (processor->IsKindOf(zcid::kTextureProjector)) {
        if (auto* r = dynamic_cast<IZProcessorResources*>(processor))
            material.SetEntity(r->GetTargetMaterial());
    }
    NotifyDestroying(processor);
    RemoveProcessor(processor);
    processor->Reset();
    DeleteEntity(processor);
    // Should the map's deletion take the material with it, the second record reads null and
    // nothing more happens.
    DeleteIfUnused(map.GetEntity());
    DeleteIfUnused(material.GetEntity());
}

void CZUniverse::DestroyEntityNow(CZEntity* entity, bool recursive) {
    // What is not an object is ignored, null included. With recursive false, a composite's
    // children are not destroyed here.
    auto* object = dynamic_cast<CZObject*>(entity);
    if (!object) return;
    if (recursive && object->IsKindOf(zcid::kCompositeObject)) {
        auto* composite = static_cast<CZCompositeObject*>(object);
        // Children leave the composite as they are reset; take the last one
        // each time, and stop when one does not leave.
        for (int32_t n = composite->GetChildCount(); n > 0; n = composite->GetChildCount()) {
            CZObject* child = composite->GetChildAt(n - 1);
            DestroyEntityNow(child, true);
            // A child still counted after its destruction is taken out by index, so that the loop
            // moves on. With 3 children, n is 3 and child 2 is destroyed; if the count is still 3,
            // slot 2 is removed and the next pass starts with n at 2.
            if (composite->GetChildCount() >= n) composite->RemoveChildAt(n - 1);
        }
    }
    DetachDependents(object, zparam::kAny);
    CZEntityAddr pose(object->GetKS());
    CZEntityAddr geometry;
    CZEntityAddr material;
    if (object->IsKindOf(zcid::kShape)) {
        auto* shape = static_cast<CZShape*>(object);
        material.SetEntity(shape->GetMaterial());
        geometry.SetEntity(shape->GetGeometry());
    } else if (object->IsKindOf(zcid::kCompositeObject)) {
        geometry.SetEntity(static_cast<CZCompositeObject*>(object)->GetCompositeGeomEntity());
    } else if (object->IsKindOf(zcid::kImageObject)) {
        geometry.SetEntity(static_cast<CZImageObject*>(object)->GetImage());
    }
    // The selection lets go of a selected object here.
    NotifyDestroying(object);
    RemoveObject(object);
    object->Reset();
    DeleteEntity(object);
    // The pose goes with its object; another holder lets go of it first.
    if (auto* p = dynamic_cast<CZProperty*>(pose.GetEntity())) DeleteProperty(p);
    DeleteIfUnused(geometry.GetEntity());
    // Unowned geometry goes in either mode, but an unowned material goes only when m_interactive
    // is set; otherwise it stays.
    if (m_interactive)
        if (auto* m = dynamic_cast<CZProperty*>(material.GetEntity()); m && !HasOwners(m)) DeleteProperty(m);
}

// Does not ask whether the property is still in use: ZDetachOwnersOf makes the remaining owners
// let go. Callers that must spare a shared property check for owners first, as DeleteIfUnused
// does.
void CZUniverse::DeleteProperty(CZProperty* property) {
    if (!property) return;
    const CZEntityAddr self(property);
    DetachDependents(property, zparam::kAny);
    if (!self.GetEntity()) return;  // a cascade took it already
    CZEntityAddr texture;
    if (property->IsKindOf(zcid::kMaterial))
        texture.SetEntity(static_cast<CZMaterial*>(property)->GetImageMap());
    ZDetachOwnersOf(property);
    NotifyDestroying(property);
    RemoveProperty(property);
    property->Reset();
    DeleteEntity(property);
    // The texture, noted before the material was reset, follows the same rule as an object's
    // material: it goes only with m_interactive set and no owner left.
    if (m_interactive)
        if (CZEntity* t = texture.GetEntity(); t && !HasOwners(t)) DeleteDataMap(t);
}

// Like DeleteProperty, this takes the map from its owners without asking; DeleteIfUnused is the
// way to spare a map still in use.
void CZUniverse::DeleteDataMap(CZEntity* dataMap) {
    if (!dataMap) return;
    const CZEntityAddr self(dataMap);
    DetachDependents(dataMap, zparam::kAny);
    // The last user of the map (an animation driver) may have taken it
    // with it as it went.
    if (!self.GetEntity()) return;
    ZDetachOwnersOf(dataMap);
    NotifyDestroying(dataMap);
    RemoveDataMap(dataMap);
    dataMap->Reset();
    DeleteEntity(dataMap);
}

// Covers the current world only. Destroying one entry can take others along, so both passes work
// from copies. The sensors are copied after the actions are done, which leaves out those that went
// with an action.
void CZUniverse::PurgeIncompleteLinks() {
    CZWorld* world = GetCurrentWorld();
    if (!world) return;
    const ZEntitySnapshot actions(world->GetActions(), false);
    for (size_t i = 0; i < actions.size(); ++i) {
        IZEntityLinks* links = ZAsEntityLinks(actions[i]);
        if (links && !links->AreLinksComplete()) DestroyActionNow(actions[i]);
    }
    const ZEntitySnapshot sensors(world->GetSensors(), false);
    for (size_t i = 0; i < sensors.size(); ++i) {
        IZEntityLinks* links = ZAsEntityLinks(sensors[i]);
        if (links && !links->AreLinksComplete()) DestroySensorNow(sensors[i]);
    }
}

int32_t CZUniverse::WriteClockChunk(CZOStream& stream) {
    if (!m_clock) return zr::kFail;
    m_clock->SetStreamAddress(kClockStreamAddress);
    const bool lengths = stream.GetLengthsOn();
    stream.SetLengthsOn(true);
    // The stream's length setting comes back whether or not the chunk was written.
    const int32_t r = [&] {
        // The steps stop at the first negative result, so after a failure the record is not
        // closed.
        int32_t result = stream.WriteRecordBegin(zcode::kClockChunk, zcode::kClockChunk + 1);
        if (result < 0) return result;
        result = m_clock->WriteData(stream);
        if (result < 0) return result;
        return stream.WriteRecordEnd();
    }();
    stream.SetLengthsOn(lengths);
    return r < 0 ? r : zr::kOk;
}

int32_t CZUniverse::ReadClockChunk(CZIStream& stream, bool flag) {
    if (!m_clock) return zr::kFail;
    const bool lengths = stream.GetLengthsOn();
    stream.SetLengthsOn(true);
    // This is the same pair of tags that WriteClockChunk writes, and it is set before the begin
    // tag is read.
    stream.SetExpectedTags(zcode::kClockChunk, zcode::kClockChunk + 1);
    // The stream's length setting comes back whether or not the chunk was read.
    const int32_t r = [&] {
        int32_t result = stream.ReadBeginTag();
        if (result < 0) return result;
        result = stream.BeginChunkBody();
        if (result < 0) return result;
        result = m_clock->ReadClockData(stream, flag);
        if (result < 0) return result;
        return stream.ReadEndTag();
    }();
    stream.SetLengthsOn(lengths);
    return r < 0 ? r : zr::kOk;
}
