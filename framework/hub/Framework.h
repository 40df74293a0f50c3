#pragma once
// CZFramework: the engine root of one plug-in instance. It owns the universe,
// the universe clock, the entity factory, the interface persister and the
// managers of the instance, builds them in a fixed order and tears them down
// in a fixed order, and hands out the services every entity reaches it for.
// The services live in focused parts, each its own file:
//   FrameworkEntities    entity creation, registration and deletion
//   FrameworkProcessors  processors, pose mixers and the clock
//   FrameworkStreamBlocks the view and web-parameter blocks of a universe
//   FrameworkQueries     world queries, macro objects and the view defaults
//   FrameworkView        the view role, answered by the view manager
// The web-integration manager (WebIntegrationMgr) is the framework's for its
// whole life; the sensor manager (SensorMgr) is built and torn down with the
// other managers.
//
// Frameworks are made and released by the process-wide pool
// (CZFrameworkMgr); the instance builds one right after taking it and tears
// it down before giving it back.
#include "foundation/memory/AllocMode.h"
#include "foundation/runtime/CursorState.h"
#include "foundation/text/String.h"
#include "framework/hub/FrameworkEntities.h"
#include "framework/hub/FrameworkInputHost.h"
#include "framework/hub/FrameworkProcessors.h"
#include "framework/hub/FrameworkQueries.h"
#include "framework/hub/FrameworkSchedulerHost.h"
#include "framework/hub/FrameworkStreamBlocks.h"
#include "framework/hub/FrameworkView.h"
#include "framework/web/WebIntegrationMgr.h"
#include "scene/services/NullServices.h"
#include "scene/world/FrameworkInterface.h"

#include <cstdint>
#include <memory>

class CZAnimationMgr;
class CZClock;
class CZEntityFactory;
class CZGeomModelingMgr;
class CZInterfacePersister;
class CZMediaMgr;
class CZObject;
class CZPDG;
class CZSoundDevice;
class CZUniverse;
class CZUpdateScheduler;
class CZViewMgr;
class IZFrameworkInput;
class IZHostInputHandler;
class CZInputMgr;
class CZSensorMgr;

// Registers the classes (and services) of the layers above the framework in
// a new framework's factory. The plug-in library sets it once at load.
using ZFrameworkClassHook = void (*)(CZEntityFactory& factory);
void ZSetFrameworkClassHook(ZFrameworkClassHook hook);
// Registers the services of the layers above the framework (the room
// planner's collision pass and snap engine) with a framework at the end of
// its build; set once at load beside the class hook.
class CZFramework;
using ZFrameworkServicesHook = void (*)(CZFramework& framework);
void ZSetFrameworkServicesHook(ZFrameworkServicesHook hook);

class CZFramework : public IZFramework {
public:
    // The pool-list flag selects the pool list that holds the framework; the
    // image-server flag is forced off when it is set.
    CZFramework(bool poolList, bool imageServer);
    ~CZFramework() override;
    CZFramework(const CZFramework&) = delete;
    CZFramework& operator=(const CZFramework&) = delete;

    // Creates the owned parts in their fixed order. The input manager is one
    // of them: it is attached with the host input handler (null in the
    // plug-in), which turns user interaction on, and is reset and deleted
    // at the teardown.
    void Build(IZHostInputHandler* hostHandler = nullptr);
    // Destroys the owned parts in their fixed order: the deletion queue is
    // dropped, world 0 unloaded with everything in it, every other world
    // too (the universe does not own them), the managers deleted.
    void Teardown();
    bool IsBuilt() const { return m_built; }
    // Destroys one world and everything in it.
    void UnloadWorld(int32_t index);

    // ---- Pool ------------------------------------------------------------------
    bool IsPoolListed() const { return m_poolList; }
    bool IsImageServer() const { return m_imageServer; }
    void SetSoundDevice(CZSoundDevice* device) { m_soundDevice = device; }
    CZSoundDevice* GetSoundDevice() const { return m_soundDevice; }
    // With a scheduler: its timer then its viewers are paused, or its viewers
    // then its timer resumed. Allocates nothing (the out-of-memory path
    // calls it).
    void PauseTimerAndViewers();
    void ResumeViewersAndTimer();
    // Pauses not yet matched by a resume.
    int32_t GetPauseDepth() const { return m_pauseDepth; }
    // True while the world of that index is being emptied: its properties
    // and data maps no longer know their owners then, and are deleted by the
    // emptying itself once every object has let go of them.
    bool IsEmptyingWorld(int32_t worldIndex) const {
        return m_emptyingWorld >= 0 && worldIndex == m_emptyingWorld;
    }

    // ---- Parts -------------------------------------------------------------------
    CZUniverse* GetUniverse() const { return m_universe.get(); }
    CZEntityFactory* GetFactory() const { return m_factory.get(); }
    CZInterfacePersister* GetPersister() const { return m_persister.get(); }
    CZClock* GetClock() const { return m_clock; }
    CZGeomModelingMgr* GetModelingMgr() const { return m_modeling.get(); }
    CZAnimationMgr* GetAnimationMgr() const { return m_animation.get(); }
    CZMediaMgr* GetMediaMgr() const { return m_media.get(); }
    // The registry of viewers, cameras, lights, ports and textures; null
    // before the build and after the teardown.
    CZViewMgr* GetViewMgr() const { return m_viewMgr.get(); }
    // The dependency graph the processors run in (the update scheduler's).
    CZPDG* GetGraph() const;
    // The main loop; null before the build and after the teardown.
    CZUpdateScheduler* GetScheduler() const { return m_scheduler.get(); }
    CZCursorState* GetPointerState() const { return m_pointer.get(); }
    CZKeyModifiers* GetKeyboardState() const { return m_keyboard.get(); }
    CZAllocMode& GetParallelContext() { return m_parallel; }
    bool IsParallelAllowed() const { return m_parallelAllowed; }
    IZFrameworkInput* GetInput() const;
    // The framework's input manager; null before the build and after the
    // teardown.
    CZInputMgr* GetInputMgr() const { return m_inputMgr.get(); }
    // The sensor manager; null before the build and after the teardown.
    CZSensorMgr* GetSensorMgr() const { return m_sensorMgr.get(); }
    // User interaction is enabled (false without an input manager).
    bool IsInteractive() const;
    bool IsAuthoringMode() const { return m_authoring; }
    void ClearAuthoringMode() { m_authoring = false; }
    // The URL the universe stream came from, as the browser delivered it:
    // media names of the stream resolve inside its folder when it is local.
    void SetStreamSourceURL(const char* url) { m_streamSourceURL.AssignCStr(url); }
    const CZString& GetStreamSourceURL() const { return m_streamSourceURL; }

    // The object of class 20 last added to a world; null while none exists.
    CZObject* GetSelectionInfo() const { return m_selectionInfo; }
    void SetSelectionInfo(CZObject* info) { m_selectionInfo = info; }

    CZFrameworkEntities& Lifecycle() { return m_entities; }
    CZFrameworkProcessors& Processors() { return m_processors; }
    CZFrameworkQueries& Queries() { return m_queries; }
    CZFrameworkStreamBlocks& Blocks() { return m_blocks; }
    CZWebIntegrationMgr& WebIntegration() { return m_web; }

    // Each build and teardown step is reported by name to the observer (for
    // tests of the order); null stops the reports.
    using StepObserver = void (*)(void* context, const char* step);
    void SetStepObserver(StepObserver observer, void* context) {
        m_stepObserver = observer;
        m_stepContext = context;
    }

    // ---- Roles -----------------------------------------------------------------------
    IZEntityServices& Entities() override { return m_entities; }
    IZWorldListServices& WorldLists() override { return m_entities; }
    IZSchedulerServices& Scheduler() override { return m_processors; }
    IZSensorServices& Sensors() override { return m_queries; }
    IZViewServices& View() override { return m_view; }
    IZAnimationServices& Animation() override { return m_processors; }
    IZInteractionServices& Interaction() override { return m_queries; }
    IZMediaServices& Media() override { return m_queries; }

private:
    void Step(const char* name) {
        if (m_stepObserver) m_stepObserver(m_stepContext, name);
    }
    void DestroyWorldContents(CZWorld& world);

    bool m_poolList;
    bool m_imageServer;
    bool m_authoring = false;
    CZString m_streamSourceURL;
    bool m_parallelAllowed;
    bool m_built = false;
    int32_t m_pauseDepth = 0;
    int32_t m_emptyingWorld = -1;  // none

    std::unique_ptr<CZEntityFactory> m_factory;
    CZClock* m_clock = nullptr;  // deleted through the factory
    std::unique_ptr<CZCursorState> m_pointer;
    std::unique_ptr<CZKeyModifiers> m_keyboard;
    std::unique_ptr<CZUniverse> m_universe;
    std::unique_ptr<CZGeomModelingMgr> m_modeling;
    std::unique_ptr<CZAnimationMgr> m_animation;
    std::unique_ptr<CZViewMgr> m_viewMgr;
    std::unique_ptr<CZMediaMgr> m_media;
    std::unique_ptr<CZUpdateScheduler> m_scheduler;
    std::unique_ptr<CZInterfacePersister> m_persister;
    CZSoundDevice* m_soundDevice = nullptr;  // borrowed from the pool
    CZObject* m_selectionInfo = nullptr;     // borrowed from its world
    std::unique_ptr<CZInputMgr> m_inputMgr;
    std::unique_ptr<CZSensorMgr> m_sensorMgr;
    CZAllocMode m_parallel;

    CZFrameworkEntities m_entities{*this};
    CZFrameworkProcessors m_processors{*this};
    CZFrameworkQueries m_queries{*this};
    CZFrameworkStreamBlocks m_blocks{*this};
    CZWebIntegrationMgr m_web{*this};
    CZFrameworkView m_view{*this};
    CZFrameworkSchedulerHost m_schedulerHost{*this};
    CZFrameworkInputHost m_inputHost{*this};

    StepObserver m_stepObserver = nullptr;
    void* m_stepContext = nullptr;
};
