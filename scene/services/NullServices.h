#pragma once
// The null implementation of every framework role: what the engine answers
// for a layer that is not there. No universe, no entities made, no view (a
// port of 0 x 0 pixels, no camera), no managers to register with, no user
// interaction; the stream blocks of absent managers are read past by their
// own framing and written empty, so that a universe section still reads and
// writes whole. CZNullFramework hands out one of each.
#include "scene/services/StreamBlocks.h"
#include "scene/world/FrameworkInterface.h"

#include <cstdint>

class CZNullEntityServices : public IZEntityServices {
public:
    // The address the entity was stamped with, -1 for none.
    [[nodiscard]] int32_t WriteReference(CZOStream& stream, const CZEntity* entity) override;
    // Reads the address; nothing resolves (-4).
    [[nodiscard]] int32_t ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) override;
    [[nodiscard]] int32_t ReadOptionalReference(CZIStream& stream, int32_t expectedClassId,
                                                CZEntity*& out) override;
    CZUniverse* GetUniverse() override { return nullptr; }
    CZClock* GetClock() override { return nullptr; }
    CZInterfacePersister* GetPersister() override { return nullptr; }
    CZObject* CreateObject(int32_t) override { return nullptr; }
    CZProperty* CreateProperty(int32_t) override { return nullptr; }
    CZEntity* CreateDataMap(int32_t) override { return nullptr; }
    CZProcessor* CreateProcessor(int32_t) override { return nullptr; }
    CZEntity* CreateBehavior() override { return nullptr; }
    // No factory: a stream's records make nothing.
    CZEntityFactory* GetFactory() override { return nullptr; }
    // Deleting still deletes: the entity's links let go first.
    void DeleteEntity(CZEntity* entity) override;
    void DeleteProperty(CZProperty* property) override;
    void DeleteDataMap(CZEntity* dataMap) override;
    // No user interaction: every request is dropped.
    void QueueEntityDeletion(CZEntity*) override {}
};

// No worlds: nothing is added, the second setting is 0, no default behaviour.
class CZNullWorldListServices : public IZWorldListServices {
public:
    void AddPropertyToWorld(CZProperty*, int32_t) override {}
    void AddDataMapToWorld(CZEntity*, int32_t) override {}
    void AddProcessorToWorld(CZProcessor*, int32_t, bool) override {}
    void AddProcessor(CZProcessor*, bool) override {}
    float GetSecondWorldSetting() override { return 0.0f; }
    CZEntity* GetHiddenBehavior() override { return nullptr; }
};

// No scheduler: no interaction, nothing runs, the timer is not there.
class CZNullSchedulerServices : public IZSchedulerServices {
public:
    bool IsInteractive() override { return false; }
    void EnableProcessor(CZProcessor*) override {}
    void DisableProcessor(CZProcessor*) override {}
    void UnregisterProcessor(CZProcessor*) override {}
    void RemoveProcessor(CZProcessor*) override {}
    void ForceImmediateUpdate(bool) override {}
    void DiscardInteractiveProcessors() override {}
    void PauseViewers() override {}
    void ResumeViewers() override {}
    void RunGraphUpdate() override {}
    bool HasInteractiveProcessorCopy2() override { return false; }
    bool IsInteractiveSuspended() override { return false; }
    void SuspendInteractive() override {}
    void ResumeInteractive() override {}
    void PauseTimer() override {}
    void ResumeTimer() override {}
    void RegenerateEditableGeometry() override {}
    void RestartFrameTiming() override {}
    void RearmTimer() override {}
    CZProcessor* GetCurrentInteractiveProcessor() override { return nullptr; }
    bool IsAutomaticClockControl() override { return false; }
    void StartClock() override {}
    void StopClock() override {}
    void CountActiveProcessor(CZProcessor*, bool) override {}
};

// No sensor manager: no sensors, no selection; a delayed trigger event is
// dropped (nothing would ever deliver it).
class CZNullSensorServices : public IZSensorServices {
public:
    CZEntity* GetTimeSensor() override { return nullptr; }
    CZEntity* GetBrowserSensor() override { return nullptr; }
    CZEntity* GetSelectionSensor() override { return nullptr; }
    void EnsureSelectionInfo() override {}
    void ScheduleTrigger(CZEntity*, bool, float) override {}
    bool IsBeingManipulated(const CZObject*) override { return false; }
};

// No viewer: a port of 0 x 0 pixels at 0 frames per second, no camera,
// nothing to rebuild, no context whose textures could be queued.
class CZNullViewServices : public IZViewServices {
public:
    void GetViewportSize(int32_t& width, int32_t& height) override {
        width = 0;
        height = 0;
    }
    float GetViewFrameRate() override { return 0.0f; }
    float GetViewCameraReadOnlyValue() override { return 0.0f; }
    IZPictureCamera* GetViewCamera() override { return nullptr; }
    IZGraphPort* GetViewGraphPort() override { return nullptr; }
    IZPictureCamera* GetSecondaryViewCamera() override { return nullptr; }
    CZMaterial* GetDefaultMaterial() override { return nullptr; }
    void SwitchCamera(CZCamera*) override {}
    bool IsCameraViewed(const CZCamera*) override { return false; }
    void RefreshAllCameraShaders() override {}
    void RefreshCameraShaders(CZCamera*, int32_t) override {}
    void RefreshShapeShaders(CZObject*, CZMaterial*) override {}
    void RefreshObjectShaders(CZMaterial*) override {}
    void OnShapeGeometryChanged(CZObject*, CZEntity*) override {}
    void QueueTextureDeletion(int32_t) override {}
    void QueueSharedTextureDeletion(int32_t) override {}
};

// No animation layer: no pose edits or mixers; every constraint counts as
// satisfied, so a drag breaks none.
class CZNullAnimationServices : public IZAnimationServices {
public:
    void StartPoseEdit(CZEntity*, CZParamID, const CZTypedValue&) override {}
    CZProcessor* GetPoseMixer(CZEntity*, int32_t, bool) override { return nullptr; }
    void RebindProcessorMixers(CZProcessor*) override {}
    bool RemoveUnusedPoseMixers(CZEntity*) override { return false; }
    void RetargetMixerAnimDrivers(CZObject*, CZObject*) override {}
    void HandOverPoseConstraints(CZObject*, CZObject*) override {}
    CZEntity* GetMixerPose(CZProcessor&) override { return nullptr; }
    void CollectStickyCns(CZEntity&, CZProcessorPtrFArray&) override {}
    bool IsSatisfied(CZProcessor&) override { return true; }
};

// No interaction layer: no host input handler, no pointer, the default snap
// distance, no macro-object lists, no room planning.
class CZNullInteractionServices : public IZInteractionServices {
public:
    static constexpr float kDefaultSnapDistance = 0.01f;
    bool HasHostInputHandler() override { return false; }
    bool GetPointerState(int16_t&, int16_t&) override { return false; }
    float GetSnapDistance() override { return kDefaultSnapDistance; }
    void RegisterMacroObject(CZObject*) override {}
    void UnregisterMacroObject(CZObject*) override {}
    const CZTypedFArray<CZObject*>* GetMacroObjectList() const override { return nullptr; }
    IZRoomPlanningServices* GetRoomPlanningServices() override { return nullptr; }
    void PostFinishedEvent(CZIOEntity*) override {}
    int32_t RegisterEventHandler(IZUniverseEventHandler*) override { return -1; }
    void UnregisterEventHandler(IZUniverseEventHandler*) override {}
    bool HostQuery(CZEntity*, CZEntity*, CZEntity*, CZParamID, int32_t) override { return false; }
    bool QueryHostOption1() const override { return true; }
    bool QueryHostOption2() const override { return true; }
};

// No view, web-integration or graph manager: each block is read past by its
// own framing and written empty (view flag 0; no web parameters and a group
// block without groups; a graph block that says no graph follows). Web
// parameter records are read (their references through the framework) and
// dropped. Lengths that are negative or run past the stream fail with -4.
// No browser, no web-integration manager and no sound card: a media name is
// a file path, every request is refused (-1), no script runs.
class CZNullMediaServices : public IZMediaServices {
public:
    [[nodiscard]] int32_t ResolveMediaURL(const char* name, CZFilePath& out) override;
    [[nodiscard]] int32_t ResolveURL(const char*, CZString&) override { return -1; }
    [[nodiscard]] int32_t EvaluateScript(const char*, CZTypedValue*, EZScriptOrigin) override { return -1; }
    void OpenHyperlink(const char*, const char*, int32_t) override {}
    [[nodiscard]] int32_t StartDownload(const char*, int32_t, bool, IZDownloadRequester*) override {
        return -1;
    }
    [[nodiscard]] int32_t StartNamedDownload(const char*, int32_t, bool, IZDownloadRequester*) override {
        return -1;
    }
    [[nodiscard]] int32_t CancelDownloadsOf(IZDownloadRequester*) override { return -1; }
    [[nodiscard]] int32_t DetachRequester(IZDownloadRequester*) override { return -1; }
    CZSoundDevice* GetSoundDevice() override { return nullptr; }
    bool IsStreamURLAllowed(const char*) override { return false; }
};

class CZNullViewBlock : public IZStreamBlockHandler {
public:
    [[nodiscard]] int32_t ReadBlock(CZIStream& stream, int32_t mode) override;
    [[nodiscard]] int32_t WriteBlock(CZOStream& stream) override;
};

class CZNullWebParamBlock : public IZStreamBlockHandler {
public:
    // The framework resolves the references of the records read past; none: -1.
    explicit CZNullWebParamBlock(IZFramework* framework) : m_framework(framework) {}
    [[nodiscard]] int32_t ReadBlock(CZIStream& stream, int32_t mode) override;
    [[nodiscard]] int32_t WriteBlock(CZOStream& stream) override;

private:
    IZFramework* m_framework;
};

class CZNullGraphBlock : public IZGraphBlockHandler {
public:
    [[nodiscard]] int32_t ReadBlock(CZIStream& stream, int32_t mode) override;
    [[nodiscard]] int32_t WriteBlock(CZOStream& stream) override;
    void SetGraphStreamingFlag(bool) override {}
    bool IsGraphPersistEnabled() override { return false; }
    bool CanWriteGraph(int32_t) override { return false; }
    bool CanReadGraph(int32_t) override { return false; }
};

class CZNullFramework : public IZFramework {
public:
    IZEntityServices& Entities() override { return m_entities; }
    IZWorldListServices& WorldLists() override { return m_worldLists; }
    IZSchedulerServices& Scheduler() override { return m_scheduler; }
    IZSensorServices& Sensors() override { return m_sensors; }
    IZViewServices& View() override { return m_view; }
    IZAnimationServices& Animation() override { return m_animation; }
    IZInteractionServices& Interaction() override { return m_interaction; }
    IZMediaServices& Media() override { return m_media; }

private:
    CZNullEntityServices m_entities;
    CZNullWorldListServices m_worldLists;
    CZNullSchedulerServices m_scheduler;
    CZNullSensorServices m_sensors;
    CZNullViewServices m_view;
    CZNullAnimationServices m_animation;
    CZNullInteractionServices m_interaction;
    CZNullMediaServices m_media;
};
