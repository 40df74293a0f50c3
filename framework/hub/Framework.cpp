#include "framework/hub/Framework.h"

#include "foundation/runtime/MachineChecks.h"
#include "framework/hub/FrameworkLinks.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/InputMgr.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/GeometryClasses.h"
#include "render/RenderClasses.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/OwnerLists.h"
#include "scene/managers/AnimationMgr.h"
#include "scene/managers/GeomModelingMgr.h"
#include "scene/managers/MediaMgr.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/PDG.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/InterfacePersister.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/stream/SceneClasses.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<ZFrameworkClassHook> g_classHook{nullptr};
std::atomic<ZFrameworkServicesHook> g_servicesHook{nullptr};

template <typename List>
void StampList(const List& list, int32_t index) {
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (list[i]) list[i]->SetWorldIndex(index);
}

void Restamp(CZWorld& world, int32_t index) {
    world.SetWorldIndex(index);
    StampList(world.GetBehaviors(), index);
    StampList(world.GetSensors(), index);
    StampList(world.GetActions(), index);
    StampList(world.GetProcessors(), index);
    StampList(world.GetObjects(), index);
    StampList(world.GetProperties(), index);
    StampList(world.GetDataMaps(), index);
}

template <typename List>
void EmptyOwnerLists(const List& list) {
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (IZObjectSupraList* owners = ZGetOwnerList(list[i]))
            for (int32_t n = owners->GetOwnerCount(); n > 0; n = owners->GetOwnerCount())
                owners->RemoveOwnerAt(n - 1);
}

template <typename List>
void CollectLastFirst(const List& list, std::vector<CZEntity*>& out) {
    out.clear();
    out.reserve(static_cast<size_t>(list.GetCount()));
    for (int32_t i = list.GetCount() - 1; i >= 0; --i) out.push_back(list[i]);
}

}  // namespace

void ZSetFrameworkClassHook(ZFrameworkClassHook hook) {
    g_classHook.store(hook);
}

void ZSetFrameworkServicesHook(ZFrameworkServicesHook hook) {
    g_servicesHook.store(hook);
}

CZFramework::CZFramework(bool poolList, bool imageServer)
    : m_poolList(poolList),
      m_imageServer(poolList ? false : imageServer),
      m_parallelAllowed(ZIsParallelWorkAllowed()) {}

CZFramework::~CZFramework() {
    // A framework released without its teardown still lets go of everything.
    if (m_built) Teardown();
    m_entities.DropDeletionQueue();
}

CZPDG* CZFramework::GetGraph() const {
    return m_scheduler ? m_scheduler->GetGraph() : nullptr;
}

IZFrameworkInput* CZFramework::GetInput() const {
    return m_inputMgr.get();
}

bool CZFramework::IsInteractive() const {
    return m_inputMgr && m_inputMgr->IsInteractive();
}

// ---------------------------------------------------------------------------
// Build

void CZFramework::Build(IZHostInputHandler* hostHandler) {
    if (m_built) return;
    m_parallel.Init(m_parallelAllowed);
    Step("parallel context");

    m_factory = std::make_unique<CZEntityFactory>();
    ZRegisterSceneClasses(*m_factory);
    ZRegisterGeometryClasses(*m_factory);
    ZRegisterRenderClasses(*m_factory);
    if (ZFrameworkClassHook hook = g_classHook.load()) hook(*m_factory);
    Step("entity factory");

    m_clock = dynamic_cast<CZClock*>(m_entities.CreateProcessor(zcid::kClock));
    if (m_clock) m_clock->SetLoaded();
    Step("clock");

    m_pointer = std::make_unique<CZCursorState>();
    m_keyboard = std::make_unique<CZKeyModifiers>();
    Step("pointer and keyboard state");

    m_universe = std::make_unique<CZUniverse>();
    m_universe->SetClock(m_clock);
    m_universe->AddListener(&m_entities);
    Step("universe");

    m_modeling = std::make_unique<CZGeomModelingMgr>();
    m_modeling->SetFramework(this);
    m_animation = std::make_unique<CZAnimationMgr>();
    Step("modelling and animation managers");

    // The pick buffer is made by the view manager's set-up once picking is
    // part of the framework (not in image-server mode).
    m_viewMgr = std::make_unique<CZViewMgr>();
    m_viewMgr->Init(this, nullptr);
    Step("view manager");

    m_media = std::make_unique<CZMediaMgr>();
    Step("media manager");

    // The input manager: user interaction is on from here. The sensor
    // manager and the viewers' side join it when they exist.
    m_sensorMgr = std::make_unique<CZSensorMgr>();
    m_sensorMgr->Attach(this);
    Step("sensor manager");

    m_inputMgr = std::make_unique<CZInputMgr>();
    m_inputMgr->Attach(this, m_sensorMgr.get(), &m_inputHost, hostHandler);
    Step("input manager");

    // The main loop, with the dependency graph it drives; the input manager
    // gets its universe-event, button and hover steps.
    m_scheduler = std::make_unique<CZUpdateScheduler>();
    m_scheduler->Init(*this);
    m_scheduler->SetHost(&m_schedulerHost);
    m_scheduler->SetInput(m_inputMgr.get());
    m_scheduler->SetSensorMgr(m_sensorMgr.get());
    Step("update scheduler");

    m_persister = std::make_unique<CZInterfacePersister>(this);
    m_blocks.RegisterWith(*m_persister);
    m_web.RegisterWith(*m_persister);
    Step("interface persister");
    if (ZFrameworkServicesHook hook = g_servicesHook.load()) hook(*this);
    m_built = true;
}

// ---------------------------------------------------------------------------
// Teardown

void CZFramework::Teardown() {
    if (!m_built) return;
    m_entities.DropDeletionQueue();
    if (m_sensorMgr) m_sensorMgr->Reset();
    // No tick may run into the teardown, and no drag or navigation outlives it.
    if (m_scheduler) {
        m_scheduler->PauseTimer();
        m_scheduler->PauseViewers();
        m_scheduler->DiscardInteractiveProcessors();
    }
    if (m_inputMgr) m_inputMgr->ClearEvents();
    if (m_viewMgr) m_viewMgr->DestroyAuxViewers();
    Step("deletion queue dropped");

    if (m_universe && m_universe->GetWorldCount() > 0) UnloadWorld(0);
    // Worlds after world 0 are not the universe's to delete: they go here.
    while (m_universe && m_universe->GetWorldCount() > 0) {
        const int32_t before = m_universe->GetWorldCount();
        UnloadWorld(m_universe->GetWorldCount() - 1);
        if (m_universe->GetWorldCount() >= before) break;
    }
    Step("worlds unloaded");

    m_persister.reset();
    Step("interface persister");

    if (m_scheduler) m_scheduler->Teardown();
    m_scheduler.reset();
    Step("update scheduler");
    if (m_inputMgr) m_inputMgr->Reset();
    m_inputMgr.reset();
    Step("input manager");
    // After the worlds: every sensor has left it by now.
    if (m_sensorMgr) m_sensorMgr->Detach();
    m_sensorMgr.reset();
    Step("sensor manager");

    if (m_pointer) m_pointer->Reset();
    m_pointer.reset();
    m_keyboard.reset();
    Step("pointer and keyboard state");

    m_web.Reset();
    Step("web parameters");

    // The pick buffer goes with the view manager's teardown once picking is
    // part of the framework.
    if (m_viewMgr) m_viewMgr->Teardown();
    m_viewMgr.reset();
    Step("view manager");

    m_media.reset();
    if (m_animation) m_animation->FreeLists();
    m_animation.reset();
    Step("media and animation managers");

    if (m_modeling) m_modeling->SetFramework(nullptr);
    m_modeling.reset();
    Step("modelling manager");

    if (m_universe) m_universe->ClearClock();
    m_universe.reset();
    Step("universe");

    if (m_clock) {
        m_clock->Reset();
        m_entities.DeleteEntity(m_clock);
        m_clock = nullptr;
    }
    m_factory.reset();
    Step("clock and entity factory");

    m_parallel.Init(false);
    m_selectionInfo = nullptr;
    Step("parallel context");
    m_built = false;
}

// ---------------------------------------------------------------------------
// World unload

void CZFramework::UnloadWorld(int32_t index) {
    CZWorld* world = m_universe ? m_universe->GetWorld(index) : nullptr;
    if (!world) return;
    // A world after one that left the universe moved down a place, but its
    // entities still carry the index it had: they get the current one.
    if (world->GetWorldIndex() != index) Restamp(*world, index);
    CZFullKS* pose = world->GetKS();
    CZEntity* geometry = world->GetCompositeGeomEntity();
    m_web.DeleteWebParams();
    // The world's own pose and composite geometry leave its lists (and the
    // managers) by the world itself: its entities may still carry the index
    // it had before an earlier world left the universe.
    if (pose) world->RemoveProperty(pose);
    if (geometry) {
        m_entities.UnregisterDataMap(geometry);
        world->RemoveDataMap(geometry);
    }
    m_emptyingWorld = index;
    DestroyWorldContents(*world);
    m_emptyingWorld = -1;
    m_universe->RemoveWorld(world);
    world->Reset();
    m_entities.DeleteEntity(world);
    if (pose) {
        pose->Reset();
        m_entities.DeleteEntity(pose);
    }
    if (geometry) {
        geometry->Reset();
        m_entities.DeleteEntity(geometry);
    }
}

void CZFramework::DestroyWorldContents(CZWorld& world) {
    // The view manager lets go of the world's cameras, lights, shapes,
    // materials and images while every one of them is still alive.
    if (m_viewMgr) m_viewMgr->ForgetWorld(world);
    std::vector<CZEntity*> list;
    auto detachAll = [this](CZEntity* e) { m_entities.DetachDependents(e, zparam::kAny); };

    // Behaviours, last to first.
    CollectLastFirst(world.GetBehaviors(), list);
    for (CZEntity* b : list) {
        const CZEntityAddr alive(b);
        detachAll(b);
        if (!alive.GetEntity()) continue;
        m_entities.UnregisterBehavior(b);
        world.RemoveBehavior(b);
        b->Reset();
        m_entities.DeleteEntity(b);
    }
    // Sensors, then actions: the last one each time, until none is left or
    // one refuses to leave.
    for (int kind = 0; kind < 2; ++kind) {
        const auto& entities = kind == 0 ? world.GetSensors() : world.GetActions();
        for (int32_t n = entities.GetCount(); n > 0; n = entities.GetCount()) {
            CZEntity* e = entities[n - 1];
            const CZEntityAddr alive(e);
            detachAll(e);
            if (alive.GetEntity()) {
                // The world drops it itself (the entity's index may be stale).
                if (kind == 0) {
                    m_entities.UnregisterSensor(e);
                    world.RemoveSensor(e);
                } else {
                    m_entities.UnregisterAction(e);
                    world.RemoveAction(e);
                }
                e->Reset();
                m_entities.DeleteEntity(e);
            }
            if (entities.GetCount() >= n) break;
        }
    }
    // Processors refer to one another: all leave the graph first, from a
    // copy of the list, then each is reset, then each deleted.
    std::vector<CZProcessor*> processors;
    for (int32_t i = 0; i < world.GetProcessors().GetCount(); ++i)
        processors.push_back(world.GetProcessors()[i]);
    for (auto it = processors.rbegin(); it != processors.rend(); ++it) m_processors.UnregisterProcessor(*it);
    for (CZProcessor* p : processors) p->Reset();
    for (CZProcessor* p : processors) m_entities.DeleteEntity(p);

    // Objects, properties, data maps, last to first: their dependents are
    // gone. The world itself goes next, so its lists are not thinned one
    // entry at a time (which would cost a search per entity); each entity
    // leaves the managers and is marked as in no world, then is reset and
    // deleted (a composite's reset lets go of its children both ways, so the
    // order within the list does not matter).
    // The world lets go of its children first, last first, and the shared
    // properties and data maps, which go too, let go of their owners, so
    // that no object's reset has to look itself up in a long list that
    // shrinks under it (a material of thousands of shapes).
    for (int32_t i = world.GetChildCount() - 1; i >= 0; --i) world.RemoveChildAt(i);
    EmptyOwnerLists(world.GetProperties());
    EmptyOwnerLists(world.GetDataMaps());
    CollectLastFirst(world.GetObjects(), list);
    for (CZEntity* e : list) {
        if (e == m_selectionInfo) m_selectionInfo = nullptr;
        if (m_sensorMgr) m_sensorMgr->OnObjectRemoved(e);
        e->SetWorldIndex(CZUniverse::kNoWorld);
        e->Reset();
        m_entities.DeleteEntity(e);
    }
    CollectLastFirst(world.GetProperties(), list);
    for (CZEntity* e : list) {
        e->SetWorldIndex(CZUniverse::kNoWorld);
        e->Reset();
        m_entities.DeleteEntity(e);
    }
    m_entities.ForgetWorldDataMaps(world);
    CollectLastFirst(world.GetDataMaps(), list);
    for (CZEntity* e : list) {
        e->SetWorldIndex(CZUniverse::kNoWorld);
        e->Reset();
        m_entities.DeleteEntity(e);
    }
}

// ---------------------------------------------------------------------------
// Pool

void CZFramework::PauseTimerAndViewers() {
    ++m_pauseDepth;
    m_processors.PauseTimer();
    m_processors.PauseViewers();
}

void CZFramework::ResumeViewersAndTimer() {
    if (m_pauseDepth > 0) --m_pauseDepth;
    m_processors.ResumeViewers();
    m_processors.ResumeTimer();
}
