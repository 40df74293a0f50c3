#pragma once
// A framework double for stream tests: the role fakes of SceneTestSupport.h
// around a real universe (with its clock and dependency graph), an entity
// factory with the scene classes registered, and an interface persister. It
// makes entities through the factory, lists them in the universe, which
// destroys them (this double hears of each as a listener), resolves
// references through the persister, reads and writes the view and
// web-integration blocks (the web parameters with their groups), records
// the bytes left in the universe section after its last block, and records
// the rest (timer pauses, disabled processors, destroyed entities).
//
// Tests that link a higher layer register its classes through the hook:
//   CZStreamTestFramework fw([](CZEntityFactory& f) { ZRegisterGeometryClasses(f); });
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "scene/BehaviorInterfaces.h"
#include "scene/Clock.h"
#include "scene/DeletionWatch.h"
#include "scene/PDG.h"
#include "scene/Universe.h"
#include "scene/UniverseListener.h"
#include "scene/WebParam.h"
#include "scene/World.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/SceneClasses.h"
#include "scene/services/StreamBlocks.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/WebParamTableDouble.h"

class CZStreamTestFramework : public CZTestFramework, public IZUniverseListener {
public:
    using RegisterHook = std::function<void(CZEntityFactory&)>;

    explicit CZStreamTestFramework(const RegisterHook& registerMore = {}) {
        ZRegisterSceneClasses(factory);
        if (registerMore) registerMore(factory);
        clock = new CZClock;
        clock->SetFramework(this);
        universe.SetClock(clock);
        graph = &pdg;
        universe.AddListener(this);
        universe.SetUserInteraction(interactive);
        persister.SetBlockHandler(CZInterfacePersister::kViewBlock, &m_viewHandler);
        persister.SetBlockHandler(CZInterfacePersister::kWebParamBlock, &m_webParamHandler);
        persister.SetGraphHandler(&m_graphHandler);
    }
    ~CZStreamTestFramework() override {
        persister.ClearAll();
        // Every entity lets go of the others first, then all are deleted.
        std::vector<CZEntity*> all;
        for (int32_t w = 0; w < universe.GetWorldCount(); ++w) {
            CZWorld* world = universe.GetWorld(w);
            if (!world) continue;
            Collect(world->GetBehaviors(), all);
            Collect(world->GetSensors(), all);
            Collect(world->GetActions(), all);
            Collect(world->GetProcessors(), all);
            Collect(world->GetObjects(), all);
            Collect(world->GetProperties(), all);
            Collect(world->GetDataMaps(), all);
            all.push_back(world);
        }
        for (CZEntity* e : extraOwned) all.push_back(e);
        std::vector<CZEntity*> unique;
        std::unordered_set<CZEntity*> seen;
        for (CZEntity* e : all)
            if (e && seen.insert(e).second) unique.push_back(e);
        // A reset may delete entities it owns (a 3D cursor its item poses)
        // through this framework: the watch keeps them out of both passes.
        const CZDeletionWatch watch;
        for (CZEntity* e : unique)
            if (!watch.WasDeleted(e)) e->Reset();
        for (int32_t w = 0; w < universe.GetWorldCount(); ++w) universe.RemoveWorld(universe.GetWorld(w));
        for (CZEntity* e : unique)
            if (!watch.WasDeleted(e)) delete e;
        universe.ClearClock();
        delete clock;
    }

    // ---- References through the persister ----------------------------------
    int32_t WriteReference(CZOStream& stream, const CZEntity* entity) override {
        return CZInterfacePersister::WriteReference(stream, entity);
    }
    int32_t ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) override {
        return persister.ReadReference(stream, expectedClassId, out);
    }

    // ---- Creation through the factory --------------------------------------
    CZUniverse* GetUniverse() override { return &universe; }
    CZInterfacePersister* GetPersister() override { return &persister; }
    CZObject* CreateObject(int32_t classId) override {
        return dynamic_cast<CZObject*>(Bind(factory.CreateObject(classId)));
    }
    CZProperty* CreateProperty(int32_t classId) override {
        return dynamic_cast<CZProperty*>(Bind(factory.CreateProperty(classId)));
    }
    CZEntity* CreateDataMap(int32_t classId) override { return Bind(factory.CreateDataMap(classId)); }
    CZProcessor* CreateProcessor(int32_t classId) override {
        return dynamic_cast<CZProcessor*>(Bind(factory.CreateProcessor(classId)));
    }
    CZEntity* CreateBehavior() override { return Bind(factory.CreateBehavior()); }
    CZEntityFactory* GetFactory() override { return &factory; }

    // ---- World lists -------------------------------------------------------
    // The universe tells this double what its worlds gain and lose: a hidden
    // behaviour becomes the default behaviour, as the framework keeps it;
    // every object, sensor, action and behaviour the universe destroys is
    // recorded.
    void OnEntityAdded(CZEntity& entity, int32_t) override {
        if (!entity.IsBehavior()) return;  // no cast per entity while a stream loads
        if (IZBehavior* b = ZAsBehavior(&entity); b && b->IsHidden()) hiddenBehavior = &entity;
    }
    void OnEntityRemoved(CZEntity& entity) override {
        if (&entity == hiddenBehavior) hiddenBehavior = nullptr;
    }
    void OnEntityDestroying(CZEntity& entity) override {
        if (entity.IsObject() || entity.IsSensor() || entity.IsAction() || entity.IsBehavior())
            destroyed.push_back(&entity);
    }
    // Tests list entities in the universe as the persister does.
    void AddObject(CZObject* object, int32_t worldIndex) { universe.AddObject(object, worldIndex); }
    void AddAction(CZEntity* action, int32_t worldIndex) { universe.AddAction(action, worldIndex); }
    void AddSensor(CZEntity* sensor, int32_t worldIndex) { universe.AddSensor(sensor, worldIndex); }
    void AddBehavior(CZEntity* behavior, int32_t worldIndex) { universe.AddBehavior(behavior, worldIndex); }
    void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) override {
        universe.AddProperty(property, worldIndex);
    }
    void AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) override {
        universe.AddDataMap(dataMap, worldIndex);
    }
    void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool active) override {
        universe.AddProcessor(processor, worldIndex);
        processor->SetBool(CZProcessor::kActiveParam, active);
        activeOnAdd.push_back({processor, active});
    }
    void AddProcessor(CZProcessor* processor, bool enable) override {
        universe.AddProcessor(processor, universe.GetCurrentWorldIndex());
        if (enable) EnableProcessor(processor);
    }

    // ---- Deleting: recorded, then the universe's ------------------------------
    void DeleteEntity(CZEntity* entity) override {
        if (!entity) return;
        deleted.push_back(entity);
        if (entity == hiddenBehavior) hiddenBehavior = nullptr;
        delete entity;
    }
    void DeleteProperty(CZProperty* property) override {
        if (property) deleted.push_back(property);
        universe.DeleteProperty(property);
    }
    void DeleteDataMap(CZEntity* dataMap) override {
        if (dataMap) deleted.push_back(dataMap);
        universe.DeleteDataMap(dataMap);
    }

    // ---- Queries -----------------------------------------------------------
    CZClock* GetClock() override { return clock; }
    CZEntity* GetHiddenBehavior() override { return hiddenBehavior; }
    CZEntity* GetTimeSensor() override { return FindSensor(zbehavior::kTimeSensorClassID); }
    CZEntity* GetBrowserSensor() override { return FindSensor(zbehavior::kBrowserSensorClassID); }
    CZEntity* GetSelectionSensor() override { return FindSensor(zbehavior::kSelectionSensorClassID); }

    // ---- Dependency graph (the persister's graph block handler) ---------------
    void SetGraphStreamingFlag(bool on) {
        graphStreaming = on;
        pdg.SetStreaming(on);
    }
    bool IsGraphPersistEnabled() { return graphPersist; }
    bool CanWriteGraph(int32_t phase) { return phase == 2; }
    bool CanReadGraph(int32_t phase) { return phase == 2 && pdg.GetFirstNode() == nullptr; }
    int32_t ReadGraph(CZIStream& stream) {
        ++graphReads;
        streamingAtGraphReads.push_back(graphStreaming);
        const int32_t r = pdg.Read(stream, *this);
        NoteUniverseEnd(stream);
        return r;
    }
    int32_t WriteGraph(CZOStream& stream) { return pdg.Write(stream, *this); }

    // ---- View and web-integration blocks ---------------------------------------
    int32_t ReadViewBlock(CZIStream& stream) {
        int32_t flag = 0;
        int32_t r = stream.ReadLong(flag);
        if (r < 0 || flag != 1) return r;
        int32_t length = 0;
        r = stream.ReadLong(length);
        if (r < 0) return r;
        if (length < 0) return -4;
        return stream.Seek(stream.Tell() + length);
    }
    int32_t ReadWebParams(CZIStream& stream, int32_t mode) {
        webParamModes.push_back(mode);
        const int32_t r = webTable.Read(stream, *this, mode, interactive);
        // Streams before the graph block end here.
        if (!stream.IsVersionAtLeast(3, 0, 4)) NoteUniverseEnd(stream);
        return r;
    }
    int32_t WriteWebParams(CZOStream& stream) { return webTable.Write(stream, *this, interactive); }
    int32_t WriteViewBlock(CZOStream& stream) { return stream.WriteLong(0); }

    // ---- The stream writer's rewind: each call with the clock's time then -----
    struct SaveCall {
        std::string what;
        float clockTime;
    };
    void DiscardInteractiveProcessors() override { saveCalls.push_back({"discard", clock->GetTime()}); }
    void PauseViewers() override { saveCalls.push_back({"pause", clock->GetTime()}); }
    void ResumeViewers() override { saveCalls.push_back({"resume", clock->GetTime()}); }
    void ForceImmediateUpdate(bool rebuild) override {
        CZTestFramework::ForceImmediateUpdate(rebuild);
        saveCalls.push_back({"update", clock->GetTime()});
    }
    std::vector<SaveCall> saveCalls;

    // The world made current for merging tests: a fresh world added to the
    // universe and owned by it.
    CZWorld* AddEmptyWorld() {
        auto* world = dynamic_cast<CZWorld*>(CreateObject(CZWorld::kClassID));
        universe.AddWorld(world);
        return world;
    }

    CZEntityFactory factory;
    CZUniverse universe;
    CZClock* clock = nullptr;
    // The dependency graph; the base double sends enabling and disabling to it.
    CZPDG pdg;
    CZInterfacePersister persister{this};
    CZEntity* hiddenBehavior = nullptr;
    bool graphPersist = false;
    int graphReads = 0;
    std::vector<bool> streamingAtGraphReads;
    ZWebParamTableDouble webTable;
    std::vector<int32_t> webParamModes;
    // Bytes left in the universe section after its last block (-1 before a
    // universe section was read): a body that agrees with the reader leaves none.
    int64_t universeBytesLeft = -1;
    bool graphStreaming = false;
    std::vector<const void*> destroyed;  // addresses only: the entities are gone
    std::vector<std::pair<CZProcessor*, bool>> activeOnAdd;
    // Entities a test made outside any world that the double deletes at the end.
    std::vector<CZEntity*> extraOwned;

private:
    // The handlers this double registers with its persister.
    CZViewBlockAdapter<CZStreamTestFramework> m_viewHandler{*this};
    CZWebParamBlockAdapter<CZStreamTestFramework> m_webParamHandler{*this};
    CZGraphBlockAdapter<CZStreamTestFramework> m_graphHandler{*this};

    void NoteUniverseEnd(CZIStream& stream) { universeBytesLeft = stream.BytesRemaining(); }
    CZEntity* Bind(CZEntity* entity) {
        if (entity) entity->SetFramework(this);
        return entity;
    }
    template <typename List>
    static void Collect(const List& list, std::vector<CZEntity*>& out) {
        for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list[i]);
    }
    CZEntity* FindSensor(int32_t classId) const {
        CZWorld* world = universe.GetCurrentWorld();
        if (!world) return nullptr;
        for (int32_t i = 0; i < world->GetSensors().GetCount(); ++i)
            if (CZEntity* s = world->GetSensors()[i]; s && s->IsKindOf(classId)) return s;
        return nullptr;
    }
};
