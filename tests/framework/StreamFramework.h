#pragma once
// The product's framework, built, for tests and tools that make a scene in
// code and write it, or read a stream and look at what it made: the
// universe, factory, clock, graph and persister are the framework's own;
// the classes of the layers the program links are registered through the
// hook (the framework already registers the scene and geometry classes).
//
// Tests reach the parts by the short names below and list entities in a
// world through the framework's own entity services:
//   ZStreamFramework fw([](CZEntityFactory& f) { ZRegisterBehaviorClasses(f); });
//   CZWorld* world = fw.AddEmptyWorld();
//
// Single roles are recorded on their way to the framework, never answered
// in its place: the scheduler role (processors enabled and disabled,
// removed and counted active, geometry regenerations, frame-timing restarts,
// timer pauses, resumptions and re-arms, a save's rewind calls with the clock's time), the
// sensor role's selection-info requests, the animation role's retargets,
// hand-overs and mixer rebinds, the entity role's deletions; the universe's destructions
// through a listener; and, around the framework's own web-parameter and
// graph blocks, the read modes, the graph reads with the streaming flag then,
// and the bytes left in the universe section after its last block.
#include "foundation/streams/IStream.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkEntities.h"
#include "scene/entity/DeletionWatch.h"
#include "scene/entity/WebParam.h"
#include "scene/processing/PDG.h"
#include "scene/services/StreamBlocks.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/UniverseListener.h"
#include "scene/world/World.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class ZStreamFramework : public CZFramework, public IZUniverseListener {
public:
    using RegisterHook = std::function<void(CZEntityFactory&)>;

    explicit ZStreamFramework(const RegisterHook& registerMore = {}) : CZFramework(false, false) {
        if (registerMore) registerMore(factory);
        universe.AddListener(this);
        persister.SetBlockHandler(CZInterfacePersister::kWebParamBlock, &m_notingWeb);
        persister.SetGraphHandler(&m_notingGraph);
    }
    ~ZStreamFramework() override {
        // A test may have taken the framework down already: it then has no
        // universe left to listen to.
        if (CZUniverse* u = GetUniverse()) u->RemoveListener(this);
        Teardown();
        // Entities made outside any world outlive the worlds that used them.
        const CZDeletionWatch watch;
        for (CZEntity* e : extraOwned)
            if (!watch.WasDeleted(e)) e->Reset();
        for (CZEntity* e : extraOwned)
            if (!watch.WasDeleted(e)) delete e;
    }

    // ---- Roles: recorded, then the framework's --------------------------------------
    IZEntityServices& Entities() override { return m_entitiesRole; }
    IZSchedulerServices& Scheduler() override { return m_schedulerRole; }
    IZSensorServices& Sensors() override { return m_sensorsRole; }
    IZAnimationServices& Animation() override { return m_animationRole; }

    // A fresh world added to the universe (which owns it) and made current
    // when it is the first.
    CZWorld* AddEmptyWorld() {
        auto* world = dynamic_cast<CZWorld*>(CreateObject(CZWorld::kClassID));
        universe.AddWorld(world);
        return world;
    }
    // Entities listed in a world as the persister lists them.
    void AddObject(CZObject* object, int32_t worldIndex) { Lifecycle().AddObject(object, worldIndex); }
    void AddAction(CZEntity* action, int32_t worldIndex) { Lifecycle().AddAction(action, worldIndex); }
    void AddSensor(CZEntity* sensor, int32_t worldIndex) { Lifecycle().AddSensor(sensor, worldIndex); }
    void AddBehavior(CZEntity* behavior, int32_t worldIndex) {
        Lifecycle().AddBehavior(behavior, worldIndex);
    }
    void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) {
        WorldLists().AddPropertyToWorld(property, worldIndex);
    }
    void AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) {
        WorldLists().AddDataMapToWorld(dataMap, worldIndex);
    }
    void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool active) {
        WorldLists().AddProcessorToWorld(processor, worldIndex, active);
    }
    CZObject* CreateObject(int32_t classId) { return Entities().CreateObject(classId); }
    CZProperty* CreateProperty(int32_t classId) { return Entities().CreateProperty(classId); }
    CZEntity* CreateDataMap(int32_t classId) { return Entities().CreateDataMap(classId); }
    CZProcessor* CreateProcessor(int32_t classId) { return Entities().CreateProcessor(classId); }
    CZEntity* CreateBehavior() { return Entities().CreateBehavior(); }
    void AddProcessor(CZProcessor* processor, bool enable) { WorldLists().AddProcessor(processor, enable); }
    CZEntity* GetHiddenBehavior() { return WorldLists().GetHiddenBehavior(); }
    int32_t ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) {
        return Entities().ReadReference(stream, expectedClassId, out);
    }
    int32_t WriteReference(CZOStream& stream, const CZEntity* entity) {
        return Entities().WriteReference(stream, entity);
    }
    void DeleteEntity(CZEntity* entity) { Entities().DeleteEntity(entity); }
    void DeleteProperty(CZProperty* property) { Entities().DeleteProperty(property); }
    void DeleteDataMap(CZEntity* dataMap) { Entities().DeleteDataMap(dataMap); }
    // User interaction on (the input manager attached again) or off (reset).
    void SetInteractive(bool on) {
        if (on)
            GetInputMgr()->Attach(this, nullptr, nullptr, nullptr);
        else
            GetInputMgr()->Reset();
    }
    // The framework's web parameters, in list order, and its groups as
    // positions in that list.
    std::vector<CZWebParam*> WebParams() {
        std::vector<CZWebParam*> out;
        for (int32_t i = 0; i < WebIntegration().GetWebParamCount(); ++i)
            out.push_back(WebIntegration().GetWebParamAt(i));
        return out;
    }
    std::vector<std::vector<int32_t>> GroupPositions() {
        std::vector<std::vector<int32_t>> out;
        for (int32_t g = 0; g < WebIntegration().GetGroupCount(); ++g)
            out.push_back(WebIntegration().GetGroupPositions(g));
        return out;
    }

    // ---- The universe's destructions ------------------------------------------------
    void OnEntityAdded(CZEntity&, int32_t) override {}
    void OnEntityRemoved(CZEntity&) override {}
    void OnEntityDestroying(CZEntity& entity) override {
        if (entity.IsObject() || entity.IsSensor() || entity.IsAction() || entity.IsBehavior())
            destroyed.push_back(&entity);
    }

    // ---- The framework's blocks, noted ----------------------------------------------
    int32_t ReadWebParams(CZIStream& s, int32_t mode) {
        webParamModes.push_back(mode);
        const int32_t r = WebIntegration().ReadWebParams(s, mode);
        // Streams before the graph block end here.
        if (!s.IsVersionAtLeast(3, 0, 4)) universeBytesLeft = s.BytesRemaining();
        return r;
    }
    int32_t WriteWebParams(CZOStream& s) { return WebIntegration().WriteWebParams(s); }
    int32_t ReadGraph(CZIStream& s) {
        ++graphReads;
        streamingAtGraphReads.push_back(graphStreaming);
        const int32_t r = Blocks().ReadGraph(s);
        universeBytesLeft = s.BytesRemaining();
        return r;
    }
    int32_t WriteGraph(CZOStream& s) { return Blocks().WriteGraph(s); }
    void SetGraphStreamingFlag(bool on) {
        graphStreaming = on;
        Blocks().SetGraphStreamingFlag(on);
    }
    bool IsGraphPersistEnabled() { return Blocks().IsGraphPersistEnabled(); }
    bool CanWriteGraph(int32_t phase) { return Blocks().CanWriteGraph(phase); }
    bool CanReadGraph(int32_t phase) { return Blocks().CanReadGraph(phase); }

    // ---- What was recorded ------------------------------------------------------------
    struct SaveCall {
        std::string what;
        float clockTime;
    };
    std::vector<SaveCall> saveCalls;  // a save's rewind, with the clock's time then
    std::vector<CZProcessor*> enabled, disabled;
    // Set: an immediate update is recorded but the processors do not run
    // (what was read stays as it was read, for a check of the writer).
    bool holdUpdates = false;
    int immediateUpdates = 0;                     // every immediate update asked for
    std::vector<CZProcessor*> removedProcessors;  // asked removed and deleted
    // Processor removals, frame-timing restarts and timer re-arms, in order.
    std::vector<std::string> schedulerCalls;
    std::vector<std::pair<CZProcessor*, bool>> activeCounts;  // CountActiveProcessor calls, in order
    std::string timer;  // the timer's pauses ('P') and resumptions ('R'), in order
    int geometryRegenerations = 0;
    int selectionInfoRequests = 0;
    std::vector<std::pair<CZObject*, CZObject*>> retargeted, handedOver;
    std::vector<CZProcessor*> rebound;   // processors whose mixers were asked rebound
    std::vector<const void*> deleted;    // addresses only: the entities are gone
    std::vector<const void*> destroyed;  // objects, sensors, actions, behaviours
    // Every deferred deletion asked for.
    std::vector<CZEntity*> queuedDeletions;
    std::vector<int32_t> webParamModes;
    int graphReads = 0;
    std::vector<bool> streamingAtGraphReads;
    bool graphStreaming = false;
    // -1 before a universe section was read: a body that agrees with the
    // reader leaves none.
    int64_t universeBytesLeft = -1;
    // Entities a test made outside any world, deleted after the teardown.
    std::vector<CZEntity*> extraOwned;
    // Everything recorded so far is forgotten (a framework reused for
    // one stream after another).
    void ForgetRecords() {
        saveCalls.clear();
        schedulerCalls.clear();
        activeCounts.clear();
        timer.clear();
        removedProcessors.clear();
        enabled.clear();
        disabled.clear();
        geometryRegenerations = selectionInfoRequests = graphReads = immediateUpdates = 0;
        retargeted.clear();
        handedOver.clear();
        rebound.clear();
        deleted.clear();
        destroyed.clear();
        queuedDeletions.clear();
        webParamModes.clear();
        streamingAtGraphReads.clear();
        universeBytesLeft = -1;
    }

private:
    struct EntitiesRole final : IZEntityServices {
        explicit EntitiesRole(ZStreamFramework& o) : fw(o) {}
        IZEntityServices& R() { return fw.CZFramework::Entities(); }
        int32_t WriteReference(CZOStream& s, const CZEntity* e) override { return R().WriteReference(s, e); }
        int32_t ReadReference(CZIStream& s, int32_t c, CZEntity*& out) override {
            return R().ReadReference(s, c, out);
        }
        int32_t ReadOptionalReference(CZIStream& s, int32_t c, CZEntity*& out) override {
            return R().ReadOptionalReference(s, c, out);
        }
        CZUniverse* GetUniverse() override { return R().GetUniverse(); }
        CZClock* GetClock() override { return R().GetClock(); }
        CZInterfacePersister* GetPersister() override { return R().GetPersister(); }
        CZObject* CreateObject(int32_t c) override { return R().CreateObject(c); }
        CZProperty* CreateProperty(int32_t c) override { return R().CreateProperty(c); }
        CZEntity* CreateDataMap(int32_t c) override { return R().CreateDataMap(c); }
        CZProcessor* CreateProcessor(int32_t c) override { return R().CreateProcessor(c); }
        CZEntity* CreateBehavior() override { return R().CreateBehavior(); }
        CZEntityFactory* GetFactory() override { return R().GetFactory(); }
        void DeleteEntity(CZEntity* e) override {
            if (e) fw.deleted.push_back(e);
            R().DeleteEntity(e);
        }
        void DeleteProperty(CZProperty* p) override {
            if (p) fw.deleted.push_back(p);
            R().DeleteProperty(p);
        }
        void DeleteDataMap(CZEntity* d) override {
            if (d) fw.deleted.push_back(d);
            R().DeleteDataMap(d);
        }
        void QueueEntityDeletion(CZEntity* e) override {
            fw.queuedDeletions.push_back(e);
            R().QueueEntityDeletion(e);
        }
        ZStreamFramework& fw;
    };
    struct SchedulerRole final : IZSchedulerServices {
        explicit SchedulerRole(ZStreamFramework& o) : fw(o) {}
        IZSchedulerServices& R() { return fw.CZFramework::Scheduler(); }
        void Note(const char* what) {
            const CZClock* c = fw.GetClock();
            fw.saveCalls.push_back({what, c ? c->GetTime() : 0.0f});
        }
        bool IsInteractive() override { return R().IsInteractive(); }
        void EnableProcessor(CZProcessor* p) override {
            fw.enabled.push_back(p);
            R().EnableProcessor(p);
        }
        void DisableProcessor(CZProcessor* p) override {
            fw.disabled.push_back(p);
            R().DisableProcessor(p);
        }
        void UnregisterProcessor(CZProcessor* p) override { R().UnregisterProcessor(p); }
        void RemoveProcessor(CZProcessor* p) override {
            fw.removedProcessors.push_back(p);
            fw.schedulerCalls.push_back("RemoveProcessor");
            R().RemoveProcessor(p);
        }
        void ForceImmediateUpdate(bool rebuild) override {
            ++fw.immediateUpdates;
            if (!fw.holdUpdates) R().ForceImmediateUpdate(rebuild);
            Note("update");
        }
        void DiscardInteractiveProcessors() override {
            Note("discard");
            R().DiscardInteractiveProcessors();
        }
        void PauseViewers() override {
            Note("pause");
            R().PauseViewers();
        }
        void ResumeViewers() override {
            Note("resume");
            R().ResumeViewers();
        }
        void RunGraphUpdate() override { R().RunGraphUpdate(); }
        bool HasInteractiveProcessorCopy2() override { return R().HasInteractiveProcessorCopy2(); }
        bool IsInteractiveSuspended() override { return R().IsInteractiveSuspended(); }
        void SuspendInteractive() override { R().SuspendInteractive(); }
        void ResumeInteractive() override { R().ResumeInteractive(); }
        void PauseTimer() override {
            fw.timer += 'P';
            R().PauseTimer();
        }
        void ResumeTimer() override {
            fw.timer += 'R';
            R().ResumeTimer();
        }
        void RegenerateEditableGeometry() override {
            ++fw.geometryRegenerations;
            R().RegenerateEditableGeometry();
        }
        void RestartFrameTiming() override {
            fw.schedulerCalls.push_back("RestartFrameTiming");
            R().RestartFrameTiming();
        }
        void RearmTimer() override {
            fw.schedulerCalls.push_back("RearmTimer");
            R().RearmTimer();
        }
        CZProcessor* GetCurrentInteractiveProcessor() override {
            return R().GetCurrentInteractiveProcessor();
        }
        bool IsAutomaticClockControl() override { return R().IsAutomaticClockControl(); }
        void StartClock() override { R().StartClock(); }
        void StopClock() override { R().StopClock(); }
        void CountActiveProcessor(CZProcessor* p, bool on) override {
            fw.activeCounts.emplace_back(p, on);
            R().CountActiveProcessor(p, on);
        }
        ZStreamFramework& fw;
    };
    struct SensorsRole final : IZSensorServices {
        explicit SensorsRole(ZStreamFramework& o) : fw(o) {}
        IZSensorServices& R() { return fw.CZFramework::Sensors(); }
        CZEntity* GetTimeSensor() override { return R().GetTimeSensor(); }
        CZEntity* GetBrowserSensor() override { return R().GetBrowserSensor(); }
        CZEntity* GetSelectionSensor() override { return R().GetSelectionSensor(); }
        void EnsureSelectionInfo() override {
            ++fw.selectionInfoRequests;
            R().EnsureSelectionInfo();
        }
        void ScheduleTrigger(CZEntity* sensor, bool on, float delay) override {
            R().ScheduleTrigger(sensor, on, delay);
        }
        bool IsBeingManipulated(const CZObject* object) override { return R().IsBeingManipulated(object); }
        ZStreamFramework& fw;
    };
    struct AnimationRole final : IZAnimationServices {
        explicit AnimationRole(ZStreamFramework& o) : fw(o) {}
        IZAnimationServices& R() { return fw.CZFramework::Animation(); }
        void StartPoseEdit(CZEntity* p, CZParamID id, const CZTypedValue& v) override {
            R().StartPoseEdit(p, id, v);
        }
        CZProcessor* GetPoseMixer(CZEntity* p, int32_t role, bool create) override {
            return R().GetPoseMixer(p, role, create);
        }
        void RebindProcessorMixers(CZProcessor* p) override {
            fw.rebound.push_back(p);
            R().RebindProcessorMixers(p);
        }
        bool RemoveUnusedPoseMixers(CZEntity* pose) override { return R().RemoveUnusedPoseMixers(pose); }
        void RetargetMixerAnimDrivers(CZObject* o, CZObject* parent) override {
            fw.retargeted.push_back({o, parent});
            R().RetargetMixerAnimDrivers(o, parent);
        }
        void HandOverPoseConstraints(CZObject* from, CZObject* to) override {
            fw.handedOver.push_back({from, to});
            R().HandOverPoseConstraints(from, to);
        }
        CZEntity* GetMixerPose(CZProcessor& m) override { return R().GetMixerPose(m); }
        void CollectStickyCns(CZEntity& p, CZProcessorPtrFArray& out) override {
            R().CollectStickyCns(p, out);
        }
        bool IsSatisfied(CZProcessor& c) override { return R().IsSatisfied(c); }
        ZStreamFramework& fw;
    };

    EntitiesRole m_entitiesRole{*this};
    SchedulerRole m_schedulerRole{*this};
    SensorsRole m_sensorsRole{*this};
    AnimationRole m_animationRole{*this};
    CZWebParamBlockAdapter<ZStreamFramework> m_notingWeb{*this};
    CZGraphBlockAdapter<ZStreamFramework> m_notingGraph{*this};
    // Built (the roles above already there) before the references below
    // are bound to its parts.
    bool m_builtFirst = (Build(), true);

public:
    CZEntityFactory& factory = *GetFactory();
    CZUniverse& universe = *GetUniverse();
    CZInterfacePersister& persister = *GetPersister();
    CZPDG& pdg = *GetGraph();
    CZClock* clock = GetClock();
};
