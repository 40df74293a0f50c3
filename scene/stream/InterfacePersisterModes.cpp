// CZInterfacePersister, the download modes: replace, substitution, merge and
// attach; installing the lists into a world (with the merging rules for
// sensors, behaviours, anonymous materials, excluded cameras and lights),
// connecting merged objects to their namesakes, attaching a loaded object at
// its target, and deleting or undoing what a read made.
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "scene/entity/DeletionWatch.h"
#include "scene/entity/Entity.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/EntityCast.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/objects/ShapeGeometry.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/processing/Processor.h"
#include "scene/services/NullServices.h"
#include "scene/stream/DownloadRequester.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

// ---------------------------------------------------------------------------
// Installing, deleting and undoing

void CZInterfacePersister::DeleteEntitiesNow(const std::vector<CZEntity*>& entities) {
    // Every entity lets go of the others first, so that none is left
    // pointing at one already deleted; then they all go. An entity whose
    // reset deletes entities it owns (through the framework) takes them out
    // of both passes: the watch tells which.
    std::vector<CZEntity*> unique;
    // Reduces the list to one entry per entity, in first-seen order: {A, null, B, A} becomes {A,
    // B}. Callers depend on this. Undo adds a world's pose and composite geometry on top of lists
    // that may already hold them, and either pointer may be null.
    unique.reserve(entities.size());
    std::unordered_set<const CZEntity*> seen;
    seen.reserve(entities.size());
    for (CZEntity* e : entities)
        if (e && seen.insert(e).second) unique.push_back(e);
    // The watch must exist before the first Reset, because it has to see the deletions that a
    // Reset sets off. Each pointer is checked against it before it is used, in both passes.
    const CZDeletionWatch watch;
    for (CZEntity* e : unique)
        if (!watch.WasDeleted(e)) e->Reset();
    for (CZEntity* e : unique)
        if (!watch.WasDeleted(e)) m_framework->Entities().DeleteEntity(e);
}

// Removes what converting old particle data put in the kConv lists. It reads those lists and
// kProcessors, so it has to run before ClearAll. The data maps go last, after the simulators,
// objects and properties that may refer to them.
void CZInterfacePersister::DeleteConversion() {
    std::unordered_set<const CZEntity*> systems;
    ForEachIn(kConvDataMaps, [&](CZEntity* e, int32_t) { systems.insert(e); });
    // The processors outlive this call, since a merging read has already installed them. One still
    // linked to a converted particle system would be left pointing at a deleted data map, so the
    // link is cleared first. Processors linked to any other system are left alone.
    ForEachIn(kProcessors, [&](CZEntity* e, int32_t) {
        auto* link = dynamic_cast<IZParticleSimulatorLink*>(e);
        if (link && systems.count(link->GetParticleSystem())) link->SetParticleSystem(nullptr);
    });
    std::vector<CZEntity*> made;
    for (List l : {kConvObjects, kConvProperties})
        for (int32_t i = 0; i < GetCount(l); ++i) made.push_back(Get(l, i));
    DeleteEntitiesNow(made);
    ForEachIn(kConvDataMaps, [&](CZEntity* e, int32_t) { m_framework->Entities().DeleteDataMap(e); });
}

// Called by ReadUniverseBody before it makes each world, so that only the stream's last one stays
// in m_world. With three worlds, the first two go this way while everything they declared stays in
// the lists. For the first world m_world is null and nothing happens.
void CZInterfacePersister::DropEarlierWorld() {
    if (!m_world) return;
    CZWorld* world = m_world;
    m_world = nullptr;
    // Its pose and composite geometry are entries of the lists like every
    // other entity it declared: progressive sections address the data maps
    // by their position in those lists, and they are installed with the
    // rest. Resetting lets go of them (and of its children) before the
    // world itself goes.
    world->Reset();
    m_framework->Entities().DeleteEntity(world);
}

// Deletes the read world once its contents have gone elsewhere. MoveReadWorldInto empties it of
// children first, so the Reset here finds none left to let go of. Unlike DropEarlierWorld, it also
// sees that the world's pose and composite geometry go.
void CZInterfacePersister::DeleteReadWorld() {
    if (!m_world) return;
    CZWorld* world = m_world;
    m_world = nullptr;
    // Watch the pose and composite geometry: whatever deleting the world
    // leaves of them goes through the framework.
    CZEntityAddr pose(world->GetKS());
    CZEntityAddr geometry(world->GetCompositeGeomEntity());
    world->Reset();
    m_framework->Entities().DeleteEntity(world);
    // The address gives null if the pose went with the world, so it is not deleted a second time.
    // Detaching comes before the deletion so that this local address no longer refers to an entity
    // being destroyed. The geometry below is handled the same way.
    if (auto* p = dynamic_cast<CZProperty*>(pose.GetEntity())) {
        pose.Detach();
        m_framework->Entities().DeleteProperty(p);
    }
    if (CZEntity* g = geometry.GetEntity()) {
        geometry.Detach();
        m_framework->Entities().DeleteDataMap(g);
    }
}

// Throws away everything a failed read made. It is valid only while the lists still own their
// entities: once InstallLists or a substitution has put them into a world, this would delete parts
// of the live scene. The mode routines therefore call it only on failures before that point.
void CZInterfacePersister::Undo() {
    std::vector<CZEntity*> all;
    for (int32_t l = 0; l < kListCount; ++l)
        for (int32_t i = 0; i < GetCount(static_cast<List>(l)); ++i)
            all.push_back(Get(static_cast<List>(l), i));
    if (m_world) {
        all.push_back(m_world);
        all.push_back(m_world->GetKS());
        all.push_back(m_world->GetCompositeGeomEntity());
    }
    // DeleteEntitiesNow is about to delete the world through the copy in the list, so the member
    // is cleared first and does not dangle while the resets run.
    m_world = nullptr;
    DeleteEntitiesNow(all);
    ClearAll();
}

namespace {

// Hands one trigger of a dropped sensor over to the scene's own sensor: its
// action joins the behaviour of that sensor (a sensor takes triggers only for
// actions of its own behaviour), and the trigger `add` makes there copies the
// incoming one's settings.
template <typename Add>
void HandTriggerOver(IZActionTrigger* trigger, IZBehavior* behavior, Add add) {
    // A trigger without an action is still offered to `add`, but nothing joins the behaviour for
    // it. The action joins before `add` runs, since the trigger would otherwise be refused. When
    // `add` returns null, no settings are copied.
    if (!trigger) return;
    CZEntity* action = trigger->GetAction();
    if (behavior && action) behavior->AddAction(action);
    if (IZActionTrigger* added = add(action)) added->CopySettingsFrom(*trigger);
}

}  // namespace

// Decides for one incoming sensor whether it is installed, handed over to the scene's own sensor
// or dropped. The "!= sensor" tests keep a sensor that the scene already reports as its own from
// being merged into itself and destroyed. InstallLists has already returned if there is no
// universe, which the destroying calls rely on.
void CZInterfacePersister::InstallSensorMerging(CZEntity* sensor, int32_t worldIndex) {
    IZSensor* incoming = ZAsSensor(sensor);
    CZEntity* existingTime = m_framework->Sensors().GetTimeSensor();
    if (sensor->IsKindOf(zbehavior::kTimeSensorClassID) && existingTime && existingTime != sensor) {
        // One time sensor per scene: the incoming one's triggers move over,
        // each at its own time.
        IZTimeSensor* from = ZAsTimeSensor(sensor);
        IZTimeSensor* to = ZAsTimeSensor(existingTime);
        IZSensor* toSensor = ZAsSensor(existingTime);
        if (incoming && from && to) {
            IZBehavior* behavior = toSensor ? ZAsBehavior(toSensor->GetBehavior()) : nullptr;
            // Ports of the two time sensors need not line up, so the time is what carries over and
            // not the port number. An incoming port 0 at time 2.5 gives triggers at time 2.5,
            // whichever port the existing sensor uses for that.
            for (int32_t port = 0; port < incoming->GetPortCount(); ++port) {
                const float time = from->GetPortTime(port);
                for (int32_t t = 0; t < incoming->GetTriggerCount(port); ++t)
                    HandTriggerOver(incoming->GetTrigger(t, port), behavior,
                                    [&](CZEntity* action) { return to->AddTriggerAtTime(action, time); });
            }
        }
        Universe()->DestroySensorNow(sensor);
        return;
    }
    CZEntity* existingBrowser = m_framework->Sensors().GetBrowserSensor();
    if (sensor->IsKindOf(zbehavior::kBrowserSensorClassID) && existingBrowser && existingBrowser != sensor) {
        IZSensor* to = ZAsSensor(existingBrowser);
        if (incoming && to) {
            IZBehavior* behavior = ZAsBehavior(to->GetBehavior());
            // Browser ports are matched by position and name together. With 5 incoming ports and 3
            // existing ones, only ports 0 to 2 are compared, and of those only the ones with equal
            // names hand their triggers over. Any other port's triggers are not moved.
            const int32_t ports = std::min(incoming->GetPortCount(), to->GetPortCount());
            for (int32_t port = 0; port < ports; ++port) {
                if (std::strcmp(incoming->GetPortName(port), to->GetPortName(port)) != 0) continue;
                for (int32_t t = 0; t < incoming->GetTriggerCount(port); ++t)
                    HandTriggerOver(incoming->GetTrigger(t, port), behavior,
                                    [&](CZEntity* action) { return to->AddTrigger(action, port); });
            }
        }
        Universe()->DestroySensorNow(sensor);
        return;
    }
    CZEntity* existingSelection = m_framework->Sensors().GetSelectionSensor();
    // Selection sensors are not merged like the two kinds above: when the scene has one, the
    // incoming one is destroyed and its triggers are not handed over. A mouse sensor in target
    // mode 2 or 3 is destroyed even if the scene has no other mouse sensor; in any other mode it
    // is installed.
    const bool extraSelection = sensor->IsKindOf(zbehavior::kSelectionSensorClassID) && existingSelection &&
                                existingSelection != sensor;
    const IZMouseSensor* mouse = ZAsMouseSensor(sensor);
    const bool boundMouse = sensor->IsKindOf(zbehavior::kMouseSensorClassID) && mouse &&
                            (mouse->GetTargetMode() == 2 || mouse->GetTargetMode() == 3);
    if (extraSelection || boundMouse) {
        Universe()->DestroySensorNow(sensor);
        return;
    }
    if (CZUniverse* universe = Universe()) universe->AddSensor(sensor, worldIndex);
}

// A hidden behaviour is emptied into the scene's hidden one and destroyed. Everything else is
// installed as it is: visible behaviours, a hidden one arriving when the scene has none, and one
// that already is the scene's own.
void CZInterfacePersister::InstallBehaviorMerging(CZEntity* behavior, int32_t worldIndex) {
    IZBehavior* incoming = ZAsBehavior(behavior);
    CZEntity* defaultEntity = m_framework->WorldLists().GetHiddenBehavior();
    IZBehavior* target = ZAsBehavior(defaultEntity);
    if (incoming && incoming->IsHidden() && target && defaultEntity != behavior) {
        // The scene keeps its own default behaviour; the incoming hidden one
        // hands over what it holds.
        std::vector<CZEntity*> sensors;
        // The sensors are collected before any is moved, because RemoveSensor changes the list
        // being indexed. Removing sensor 0 while walking by index would bring sensor 1 into its
        // place and skip it. The actions below are collected first for the same reason.
        for (int32_t i = 0; i < incoming->GetSensorCount(); ++i)
            if (CZEntity* s = incoming->GetSensor(i)) sensors.push_back(s);
        for (CZEntity* s : sensors) {
            incoming->RemoveSensor(s);
            target->AddSensor(s);
        }
        std::vector<CZEntity*> actions;
        incoming->CollectTopLevelActions(actions);
        for (CZEntity* a : actions) {
            incoming->RemoveAction(a);
            target->AddAction(a);
        }
        Universe()->DestroyBehaviorNow(behavior);
        return;
    }
    if (CZUniverse* universe = Universe()) universe->AddBehavior(behavior, worldIndex);
}

// Hands the lists' entities to the world at worldIndex. The lists themselves are not cleared:
// callers still need them for BuildIndexMap and DeleteConversion, and must call ClearAll or
// otherwise stop treating the entities as their own. After this call Undo must not run.
void CZInterfacePersister::InstallLists(int32_t worldIndex, bool merging, bool conversion) {
    IZFramework& fw = *m_framework;
    CZUniverse* universe = Universe();
    if (!universe) return;
    universe->Reserve(CZUniverse::kDataMapList, GetCount(kDataMaps), worldIndex);
    ForEachIn(kDataMaps, [&](CZEntity* e, int32_t) { fw.WorldLists().AddDataMapToWorld(e, worldIndex); });

    universe->Reserve(CZUniverse::kPropertyList, GetCount(kProperties), worldIndex);
    ForEachIn(kProperties, [&](CZEntity* e, int32_t) {
        // Properties are all CZProperty (the one class that answers
        // IsProperty): no cast that searches the class tree.
        auto* property = e->IsProperty() ? static_cast<CZProperty*>(e) : nullptr;
        if (!property) return;
        if (merging) {
            const auto* material = ZEntityCast<CZMaterial>(property);
            // The material is deleted here, but its pointer stays in the kProperties list. Nothing
            // may walk that list through its pointers after a merging install; the merging
            // routines only clear it.
            if (material && material->IsAnonymous()) {
                fw.Entities().DeleteProperty(property);
                return;
            }
        }
        fw.WorldLists().AddPropertyToWorld(property, worldIndex);
    });

    universe->Reserve(CZUniverse::kObjectList, GetCount(kObjects), worldIndex);
    ForEachIn(kObjects, [&](CZEntity* e, int32_t) {
        CZObject* object = e->AsObject();
        if (!object) return;
        bool drop = false;
        if (merging) {
            const auto* camera = ZEntityCast<CZCamera>(object);
            const auto* light = ZEntityCast<CZLight>(object);
            drop = (camera && camera->IsExcludedOnLoad()) || (light && light->IsExcludedOnLoad()) ||
                   object->Is3DCursor() || object->IsSelectionInfo();
        }
        if (drop)
            universe->DestroyEntityNow(object, false);
        else
            universe->AddObject(object, worldIndex);
    });

    // Pose mixers first, so that the processors writing through them find
    // them in place.
    universe->Reserve(CZUniverse::kProcessorList, GetCount(kProcessors), worldIndex);
    // Both passes walk the whole list rather than two sorted parts, because i must stay the
    // processor's position in kProcessors. m_activeFlags holds one entry per position, including
    // those where no entity was made. A position beyond the flags counts as inactive.
    for (int pass = 0; pass < 2; ++pass) {
        ForEachIn(kProcessors, [&](CZEntity* e, int32_t i) {
            auto* processor = ZEntityCast<CZProcessor>(e);
            if (!processor) return;
            const bool mixer = processor->IsKindOf(zanim::kPoseMixerClassID);
            if (mixer != (pass == 0)) return;
            const bool active =
                static_cast<size_t>(i) < m_activeFlags.size() && m_activeFlags[static_cast<size_t>(i)];
            fw.WorldLists().AddProcessorToWorld(processor, worldIndex, active);
        });
    }
    // The flags belong to the processors just installed. Left in place, they would be paired by
    // position with those of the next read.
    m_activeFlags.clear();

    universe->Reserve(CZUniverse::kActionList, GetCount(kActions), worldIndex);
    ForEachIn(kActions, [&](CZEntity* e, int32_t) { universe->AddAction(e, worldIndex); });

    universe->Reserve(CZUniverse::kSensorList, GetCount(kSensors), worldIndex);
    ForEachIn(kSensors, [&](CZEntity* e, int32_t) {
        if (merging)
            InstallSensorMerging(e, worldIndex);
        else
            universe->AddSensor(e, worldIndex);
    });

    universe->Reserve(CZUniverse::kBehaviorList, GetCount(kBehaviors), worldIndex);
    ForEachIn(kBehaviors, [&](CZEntity* e, int32_t) {
        if (merging)
            InstallBehaviorMerging(e, worldIndex);
        else
            universe->AddBehavior(e, worldIndex);
    });

    // Only ReadUniverseReplace passes true. The merging routines pass false and remove the
    // converted entities with DeleteConversion instead.
    if (!conversion) return;
    ForEachIn(kConvDataMaps, [&](CZEntity* e, int32_t) { fw.WorldLists().AddDataMapToWorld(e, worldIndex); });
    ForEachIn(kConvProperties, [&](CZEntity* e, int32_t) {
        if (auto* p = ZEntityCast<CZProperty>(e)) fw.WorldLists().AddPropertyToWorld(p, worldIndex);
    });
    ForEachIn(kConvObjects, [&](CZEntity* e, int32_t) {
        if (auto* o = ZEntityCast<CZObject>(e)) universe->AddObject(o, worldIndex);
    });
}

// Moves the top-level objects of the read world into the target and then deletes the emptied
// world. Children A, B, C are appended as C, B, A, so the stream's first object becomes the
// target's last child. ReadUniverseAttach depends on that to find the loaded object. With a null
// target only the deletion happens.
void CZInterfacePersister::MoveReadWorldInto(CZWorld* target) {
    if (m_world && target) {
        // Last first: the children arrive in reverse order.
        for (int32_t i = m_world->GetChildCount() - 1; i >= 0; --i) {
            CZObject* child = m_world->GetChildAt(i);
            m_world->RemoveChildAt(i);
            if (!child) continue;
            // The mixers' animation drivers are pointed at the new parent while the child is
            // between parents, before it is appended.
            m_framework->Animation().RetargetMixerAnimDrivers(child, target);
            // A top-level object of the read world cannot hold the current world.
            (void)target->AppendChild(child);
        }
    }
    DeleteReadWorld();
}

// Maps each data map's position in the stream to its position among those that were really made.
// Slots {A, none, B} give {0, -1, 1}. It has to run before ClearAll, which empties the list it
// counts.
void CZInterfacePersister::BuildIndexMap(std::vector<int32_t>& indexMap) const {
    indexMap.clear();
    indexMap.reserve(static_cast<size_t>(GetCount(kDataMaps)));
    int32_t live = 0;
    for (int32_t i = 0; i < GetCount(kDataMaps); ++i) indexMap.push_back(Get(kDataMaps, i) ? live++ : -1);
}

// ---------------------------------------------------------------------------
// Mode routines

int32_t CZInterfacePersister::ReadUniverseReplace(CZIStream& stream) {
    // Reads a universe and adds its last world as a new one beside those already there. It is the
    // only mode that reads the clock chunk into the universe instead of skipping it, and the only
    // one that installs converted entities. The mode is set first because the blocks read on the
    // way are given it.
    m_mode = kReplace;
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    // Counted before the read so that the stream's world numbers, which start at 0, can be shifted
    // past the worlds already present.
    const int32_t noted = universe ? universe->GetWorldCount() : 0;
    const bool graphBlock = stream.IsVersionAtLeast(3, 0, 4);
    bool stored = false;
    int32_t r = ReadBodyAndGraphFlag(stream, true, stored);
    if (r < 0) {
        if (graphBlock && m_framework) m_graph->SetGraphStreamingFlag(false);
        Undo();
        m_mode = kIdle;
        return r;
    }
    // The flag stays raised while the lists are installed and the graph block is read, and is
    // lowered right after. It is raised only if the stream says a graph is stored and the graph
    // service can read it in this phase.
    if (graphBlock) m_graph->SetGraphStreamingFlag(stored && m_graph->CanReadGraph(stream.GetPhase()));
    int32_t added = universe->GetCurrentWorldIndex();
    if (m_world) {
        // The world has to be in the universe before InstallLists, which files every entity under
        // the world's index.
        added = universe->AddWorld(m_world);
        m_worldIndex = 0;
        InstallLists(added, false, true);
    }
    // The stream names its current world among its own worlds; a name that
    // fits none of them keeps the world just added.
    const int32_t current = m_currentWorldRead + noted;
    if (current >= 0 && current < universe->GetWorldCount() && universe->GetWorld(current))
        universe->SetCurrentWorldIndex(current);
    else if (m_world)
        universe->SetCurrentWorldIndex(added);
    if (graphBlock) {
        r = m_graph->ReadBlock(stream, m_mode);
        m_graph->SetGraphStreamingFlag(false);
    }
    ApplyVersionFixes(stream);
    m_mode = kIdle;
    // A failing graph block does not undo the read: the world is already installed by then. The
    // error is still returned, after the version fixes have been applied.
    return r < 0 ? r : zr::kOk;
}

// Reads a whole universe but keeps only its data maps, which go into the current world; indexMap
// tells where each one ended up. On failure the map is empty. `fail` may be used only before the
// data maps are added, because Undo would delete them from the scene.
int32_t CZInterfacePersister::ReadUniverseSubstitution(CZIStream& stream, std::vector<int32_t>& indexMap) {
    m_mode = kSubstitution;
    const bool graphBlock = stream.IsVersionAtLeast(3, 0, 4);
    // A failed read is undone.
    const auto fail = [&](int32_t code) {
        indexMap.clear();
        Undo();
        m_mode = kIdle;
        return code;
    };
    bool stored = false;
    int32_t r = ReadBodyAndGraphFlag(stream, false, stored);
    if (graphBlock && m_framework) m_graph->SetGraphStreamingFlag(false);
    if (r < 0) return fail(r);
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    if (!universe || !universe->GetCurrentWorld()) return fail(zr::kFail);
    const int32_t current = universe->GetCurrentWorldIndex();
    universe->Reserve(CZUniverse::kDataMapList, GetCount(kDataMaps), current);
    ForEachIn(kDataMaps,
              [&](CZEntity* e, int32_t) { m_framework->WorldLists().AddDataMapToWorld(e, current); });
    // The graph block follows the body in the stream and is read while the other entities still
    // exist. Its result is kept in r so that the clean-up below runs even when it fails.
    if (graphBlock) r = m_graph->ReadBlock(stream, m_mode);

    // Everything but the data maps goes, and the world with it.
    std::vector<CZEntity*> rest;
    for (List l :
         {kBehaviors, kSensors, kActions, kProcessors, kObjects, kProperties, kConvObjects, kConvProperties})
        for (int32_t i = 0; i < GetCount(l); ++i) rest.push_back(Get(l, i));
    m_activeFlags.clear();
    if (m_world) {
        rest.push_back(m_world);
        rest.push_back(m_world->GetKS());
    }
    // The geometry is not put in `rest`, because data maps are deleted through DeleteDataMap.
    // Resetting or deleting the world may already have taken it, so it is watched through an
    // address and deleted only if it is still there.
    CZEntityAddr geometry(m_world ? m_world->GetCompositeGeomEntity() : nullptr);
    m_world = nullptr;
    DeleteEntitiesNow(rest);
    if (CZEntity* g = geometry.GetEntity()) {
        geometry.Detach();
        m_framework->Entities().DeleteDataMap(g);
    }
    ForEachIn(kConvDataMaps, [&](CZEntity* e, int32_t) { m_framework->Entities().DeleteDataMap(e); });
    // This counts entries of kDataMaps alone. The deletions above touched other lists, so the
    // positions are the same as at installation.
    BuildIndexMap(indexMap);
    ClearAll();
    m_mode = kIdle;
    return r < 0 ? r : zr::kOk;
}

// Adds the stream's entities to the current world instead of creating a new one. The order
// matters: install, move the top-level objects over, read the graph, build the index map, remove
// the converted entities and clear the lists. Connect comes last, once every object is in its
// final world.
int32_t CZInterfacePersister::ReadUniverseMerge(CZIStream& stream, bool connect,
                                                std::vector<int32_t>& indexMap) {
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    CZWorld* current = universe ? universe->GetCurrentWorld() : nullptr;
    // The number of objects before the merge marks where the incoming ones begin in the world's
    // object list. With 10 noted, Connect treats entries 0 to 9 as old and those from 10 on as
    // incoming.
    const int32_t noted = current ? current->GetObjects().GetCount() : 0;
    m_mode = kMerging;
    const bool graphBlock = stream.IsVersionAtLeast(3, 0, 4);
    // A failed read is undone.
    const auto fail = [&](int32_t code) {
        indexMap.clear();
        Undo();
        m_mode = kIdle;
        return code;
    };
    bool stored = false;
    int32_t r = ReadBodyAndGraphFlag(stream, false, stored);
    if (graphBlock && m_framework) m_graph->SetGraphStreamingFlag(false);
    if (r < 0) return fail(r);
    if (!current) return fail(zr::kFail);
    InstallLists(universe->GetCurrentWorldIndex(), true, false);
    MoveReadWorldInto(current);
    if (graphBlock) r = m_graph->ReadBlock(stream, m_mode);
    BuildIndexMap(indexMap);
    // Only a replacing read installs what a conversion made; left in the
    // lists it would leak.
    DeleteConversion();
    ClearAll();
    if (connect) Connect(noted);
    m_mode = kIdle;
    return r < 0 ? r : zr::kOk;
}

// Merges like ReadUniverseMerge and then puts the loaded object in place of the requester's
// target. The requester is told of the new object even if it cannot be attached; in that case both
// the object and the target stay in the scene. A failed graph block is reported but does not
// prevent attaching.
int32_t CZInterfacePersister::ReadUniverseAttach(CZIStream& stream, IZDownloadRequester* requester,
                                                 std::vector<int32_t>& indexMap) {
    m_mode = kAttach;
    const bool graphBlock = stream.IsVersionAtLeast(3, 0, 4);
    // A failed read is undone.
    const auto fail = [&](int32_t code) {
        indexMap.clear();
        Undo();
        m_mode = kIdle;
        return code;
    };
    bool stored = false;
    int32_t r = ReadBodyAndGraphFlag(stream, false, stored);
    if (graphBlock && m_framework) m_graph->SetGraphStreamingFlag(false);
    if (r < 0) return fail(r);
    CZUniverse* universe = m_framework ? m_framework->Entities().GetUniverse() : nullptr;
    CZWorld* current = universe ? universe->GetCurrentWorld() : nullptr;
    // Without a requester nothing says where the object goes: as failed.
    if (!requester || !current) return fail(zr::kFail);
    InstallLists(universe->GetCurrentWorldIndex(), true, false);
    // Taken before the move so that a stream without top-level objects shows up as an unchanged
    // child count.
    const int32_t before = current->GetChildCount();
    MoveReadWorldInto(current);
    if (graphBlock) r = m_graph->ReadBlock(stream, m_mode);
    BuildIndexMap(indexMap);
    DeleteConversion();
    ClearAll();
    // The loaded object is the stream's first top-level object; a stream
    // without one loads nothing (the scene's own last child is no candidate).
    const int32_t children = current->GetChildCount();
    CZObject* loaded = children > before ? current->GetChildAt(children - 1) : nullptr;
    CZEntityAddr target;
    // The old target has to be fetched before SetTarget puts the loaded object in its place. The
    // address is detached once the pointer is taken, since Attach will destroy that object.
    requester->GetTargetAddress(target);
    requester->SetTarget(loaded);
    auto* targetObject = dynamic_cast<CZObject*>(target.GetEntity());
    target.Detach();
    // The target is destroyed with its children: a world, or an object that
    // holds the loaded one, is no place to attach to.
    if (loaded && targetObject && targetObject != loaded &&
        targetObject->IsKindOf(CZCompositeObject::kObjectClassID) && !targetObject->IsWorld() &&
        !loaded->HasAncestor(targetObject))
        Attach(loaded, targetObject);
    m_mode = kIdle;
    return r < 0 ? r : zr::kOk;
}

// ---------------------------------------------------------------------------
// Connect and attach

namespace {

// Leaves out empty names, which would otherwise make every unnamed object match every other in
// Connect.
bool HasExposedName(const CZObject* object) {
    return object && object->IsExposedByName() && object->GetNameText()[0] != '\0';
}

// Puts an underscore before the exposed names of an object and everything below it, so "Arm"
// becomes "_Arm". `done` must start empty. An object reached through two parents is visited once,
// otherwise it would end up as "__Arm".
void PrefixNamesRecursive(CZObject* object, std::vector<CZObject*>& done) {
    if (!object || std::find(done.begin(), done.end(), object) != done.end()) return;
    done.push_back(object);
    if (object->IsExposedByName()) {
        const std::string name = std::string("_") + object->GetNameText();
        object->SetName(name.c_str());
    }
    if (auto* composite = dynamic_cast<CZCompositeObject*>(object))
        for (int32_t i = 0; i < composite->GetChildCount(); ++i)
            PrefixNamesRecursive(composite->GetChildAt(i), done);
}

// Visits the object itself and then its descendants, parents before children and each object once,
// even when several composites share it. The caller supplies an empty `done`.
template <typename F>
void ForEachDescendant(CZObject* object, F&& visit, std::vector<CZObject*>& done) {
    if (!object || std::find(done.begin(), done.end(), object) != done.end()) return;
    done.push_back(object);
    visit(object);
    if (auto* composite = dynamic_cast<CZCompositeObject*>(object))
        for (int32_t i = 0; i < composite->GetChildCount(); ++i)
            ForEachDescendant(composite->GetChildAt(i), visit, done);
}

// Moves the object from the world into a composite parent.
void MoveUnder(IZFramework& framework, CZWorld* world, CZObject* object, CZCompositeObject* parent) {
    // The position is remembered so that a refused move can be reversed exactly. An object that is
    // not a child of the world gives -1: then nothing is removed, it is only appended to the new
    // parent.
    const int32_t at = world ? world->GetChildIndex(object) : -1;
    if (at >= 0) world->RemoveChildAt(at);
    if (parent->AppendChild(object) < 0) {
        // Refused (the parent lies inside the object): the object stays where it was.
        if (at >= 0) (void)world->InsertChild(object, at);
        return;
    }
    framework.Animation().RetargetMixerAnimDrivers(object, parent);
}

}  // namespace

// Fits merged top-level objects to existing objects of the same name. Each takes over the pose,
// the place in the hierarchy and the pose constraints of its namesake. The old object stays in the
// scene and keeps its name, while the incoming one and its descendants get the underscore.
void CZInterfacePersister::Connect(int32_t firstIncoming) {
    CZUniverse* universe = m_framework->Entities().GetUniverse();
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    if (!world) return;
    // The list may change while objects move: work on a copy.
    std::vector<CZObject*> objects;
    for (int32_t i = 0; i < world->GetObjects().GetCount(); ++i) objects.push_back(world->GetObjects()[i]);
    // Keeps the old range inside the list: a negative start counts as 0, and a start beyond the
    // end leaves no incoming objects to handle.
    const size_t oldCount = std::min(objects.size(), static_cast<size_t>(std::max(firstIncoming, 0)));
    for (size_t k = oldCount; k < objects.size(); ++k) {
        CZObject* incoming = objects[k];
        // Only objects whose single parent is the world are connected. One nested in a merged
        // composite moves with that composite and keeps its own pose relative to it.
        if (!incoming || incoming->GetParentCount() != 1 || incoming->GetParentAt(0) != world) continue;
        if (!HasExposedName(incoming)) continue;
        CZObject* old = nullptr;
        // Only old objects are searched and the first match wins, so two incoming objects named
        // "Arm" both connect to the same old one and not to each other.
        for (size_t j = 0; j < oldCount && !old; ++j)
            if (HasExposedName(objects[j]) &&
                std::strcmp(objects[j]->GetNameText(), incoming->GetNameText()) == 0)
                old = objects[j];
        if (!old) continue;
        if (incoming->GetKS() && old->GetKS()) incoming->GetKS()->CopyPoseFrom(*old->GetKS());
        CZObject* oldParent = old->GetParentCount() > 0 ? old->GetParentAt(0) : nullptr;
        if (oldParent && oldParent != world)
            if (auto* composite = dynamic_cast<CZCompositeObject*>(oldParent))
                MoveUnder(*m_framework, world, incoming, composite);
        m_framework->Animation().HandOverPoseConstraints(old, incoming);
        std::vector<CZObject*> done;
        PrefixNamesRecursive(incoming, done);
    }
}

// Puts the loaded object in the target's place and destroys the target. The caller has made sure
// that the target is neither a world nor an ancestor of the loaded object. Everything needed from
// the target, meaning its pose, parent, material and constraints, has to be taken before the last
// line.
void CZInterfacePersister::Attach(CZObject* loaded, CZObject* target) {
    CZUniverse* universe = m_framework->Entities().GetUniverse();
    CZWorld* world = universe ? universe->GetCurrentWorld() : nullptr;
    CZFullKS* loadedPose = loaded->GetKS();
    CZFullKS* targetPose = target->GetKS();
    if (loadedPose && targetPose) {
        // The matrix combines the inverse of the loaded pose with the target's matrix, and s
        // multiplies the scales axis by axis: 2 and 3 give 6. Both are worked out before any pose
        // changes, because the loaded object's own pose is among those transformed below.
        CZMatrix4 inverse;
        loadedPose->GetInverseMatrix(inverse);
        CZMatrix4 m;
        m.SetProduct(inverse, targetPose->GetMatrix());
        const CZVector3& a = loadedPose->GetScale();
        const CZVector3& b = targetPose->GetScale();
        const CZVector3 s{a.x * b.x, a.y * b.y, a.z * b.z};
        std::vector<CZFullKS*> poses;
        std::vector<CZObject*> done;
        ForEachDescendant(
            loaded,
            [&](CZObject* o) {
                // Objects may share one pose, and each pose may be transformed only once, so the
                // distinct ones are collected before any is changed.
                if (CZFullKS* p = o->GetKS(); p && std::find(poses.begin(), poses.end(), p) == poses.end())
                    poses.push_back(p);
            },
            done);
        for (CZFullKS* p : poses) p->ApplyTransform(m, &s);
        loaded->GetLocalBBox();
    }
    CZObject* targetParent = target->GetParentCount() > 0 ? target->GetParentAt(0) : nullptr;
    if (targetParent && targetParent != world)
        if (auto* composite = dynamic_cast<CZCompositeObject*>(targetParent))
            MoveUnder(*m_framework, world, loaded, composite);

    // The target's own material dresses the loaded shapes that have none.
    CZObject* source = nullptr;
    if (target->IsShape())
        source = target;
    else if (auto* composite = dynamic_cast<CZCompositeObject*>(target);
             composite && composite->GetChildCount() > 0 && composite->GetChildAt(0) &&
             composite->GetChildAt(0)->IsShape())
        source = composite->GetChildAt(0);
    CZMaterial* material = source ? source->GetMaterial() : nullptr;
    // An anonymous material is not passed on, and neither is anything when the target is not a
    // shape and does not have one as its first child.
    if (material && !material->IsAnonymous()) {
        const bool textured = material->GetImageMap() != nullptr;
        std::vector<CZObject*> done;
        ForEachDescendant(
            loaded,
            [&](CZObject* o) {
                auto* shape = dynamic_cast<CZShape*>(o);
                // A shape that brought its own material keeps both it and its texture coordinate
                // mode.
                if (!shape || shape->GetMaterial()) return;
                shape->SetMaterial(material, false);
                IZShapeGeometry* geometry = shape->GetShapeGeometry();
                if (!geometry) return;
                const int32_t mode = geometry->GetTexCoordModeForShape();
                if (mode < 0) return;  // no mesh surface
                // With an image map, mode 0 becomes 1 and a mode such as 2 is kept. Without one,
                // whatever mode was set becomes 0.
                if (textured && mode == 0)
                    geometry->SetTexCoordModeForShape(1);
                else if (!textured)
                    geometry->SetTexCoordModeForShape(0);
            },
            done);
    }
    // The constraints have to move while the target still exists; the next line destroys it.
    m_framework->Animation().HandOverPoseConstraints(target, loaded);
    if (CZUniverse* universe = Universe()) universe->DestroyEntityNow(target, true);
}
