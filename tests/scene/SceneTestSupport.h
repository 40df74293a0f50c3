#pragma once
// Test doubles shared by the scene tests: one recording fake per framework
// role (the rest of each role is the product's null service), the product
// framework with one of them in place of its own role, and a small entity
// class with parameters of its own (a float, and an array of Vct3 elements).
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/entity/IOEntity.h"
#include "scene/entity/Property.h"
#include "scene/objects/Object.h"
#include "scene/processing/PDG.h"
#include "scene/processing/Processor.h"
#include "scene/services/NullServices.h"
#include "scene/world/FrameworkInterface.h"
#include "tests/framework/StreamFramework.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// One small recording fake per role. Each starts from the product's null
// service of its role and overrides only what tests read back; a test that
// needs one role runs on ZFakeRoleFramework<thatFake>, the product's
// framework answering every other role.

// Entities: references resolved from a table; properties and data maps made
// through the makers a test installs and owned here until deleted; every
// deletion recorded.
class ZFakeEntityServices : public CZNullEntityServices {
public:
    int32_t ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) override {
        out = nullptr;
        int32_t address = 0;
        const int32_t result = stream.ReadLong(address);
        if (result < 0) return result;
        const auto it = entities.find(address);
        if (address == -1 || it == entities.end() || !it->second->IsKindOf(expectedClassId)) return -4;
        out = it->second;
        return 7;
    }
    int32_t ReadOptionalReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) override {
        out = nullptr;
        int32_t address = 0;
        const int32_t result = stream.ReadLong(address);
        if (result < 0) return result;
        if (address == -1) return 7;
        const auto it = entities.find(address);
        if (it == entities.end() || !it->second->IsKindOf(expectedClassId)) return -4;
        out = it->second;
        return 7;
    }
    void DeleteEntity(CZEntity* entity) override {
        deleted.push_back(entity);
        delete entity;
    }
    CZProperty* CreateProperty(int32_t classId) override {
        return Own(makeProperty ? makeProperty(classId) : nullptr);
    }
    CZEntity* CreateDataMap(int32_t classId) override {
        return Own(makeDataMap ? makeDataMap(classId) : nullptr);
    }
    void DeleteProperty(CZProperty* property) override { Delete(property); }
    void DeleteDataMap(CZEntity* dataMap) override { Delete(dataMap); }
    // Deferred deletions are recorded; nothing is deleted.
    void QueueEntityDeletion(CZEntity* entity) override { queuedDeletions.push_back(entity); }

    // Deleting an entity this fake owns resets it first, as the framework does.
    void Delete(CZEntity* entity) {
        deleted.push_back(entity);
        for (auto it = owned.begin(); it != owned.end(); ++it) {
            if (it->get() != entity) continue;
            entity->Reset();
            owned.erase(it);
            return;
        }
    }
    bool Owns(const CZEntity* entity) const {
        for (const auto& e : owned)
            if (e.get() == entity) return true;
        return false;
    }
    static int32_t NoEntity(CZEntity*& out) {
        out = nullptr;
        return -81;
    }
    // The clock handed out: the framework's own (ZFakeRoleFramework sets
    // it), or none where a test takes it away.
    CZClock* GetClock() override { return clock; }

    // The framework what this fake makes is bound to.
    IZFramework* bindTo = nullptr;
    CZClock* clock = nullptr;
    std::map<int32_t, CZEntity*> entities;
    std::vector<const void*> deleted;  // addresses only: the entities are gone
    std::vector<CZEntity*> queuedDeletions;
    std::function<CZProperty*(int32_t)> makeProperty;
    std::function<CZEntity*(int32_t)> makeDataMap;
    std::vector<std::unique_ptr<CZEntity>> owned;

private:
    template <typename T>
    T* Own(T* made) {
        if (made) {
            made->SetFramework(bindTo);
            owned.emplace_back(made);
        }
        return made;
    }
};

// World lists: additions recorded (processors added to the current world
// with index -1); the second setting is what a test sets.
class ZFakeWorldListServices : public CZNullWorldListServices {
public:
    void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) override {
        addedToWorld.push_back({property, worldIndex});
    }
    void AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) override {
        addedToWorld.push_back({dataMap, worldIndex});
    }
    void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool) override {
        addedToWorld.push_back({processor, worldIndex});
    }
    void AddProcessor(CZProcessor* processor, bool) override { addedToWorld.push_back({processor, -1}); }
    float GetSecondWorldSetting() override { return secondWorldSetting; }

    std::vector<std::pair<CZEntity*, int32_t>> addedToWorld;
    float secondWorldSetting = 0.0f;
};

// Scheduler: processors enabled, disabled and unregistered go to the graph
// (when one is set) and are recorded; interaction is on unless a test turns
// it off; the timer, update and geometry calls are counted.
class ZFakeSchedulerServices : public CZNullSchedulerServices {
public:
    bool IsInteractive() override { return interactive; }
    void EnableProcessor(CZProcessor* processor) override {
        enabled.push_back(processor);
        if (graph) graph->EnableProcessor(processor);
    }
    void DisableProcessor(CZProcessor* processor) override {
        disabled.push_back(processor);
        if (graph) graph->DisableProcessor(processor);
    }
    void UnregisterProcessor(CZProcessor* processor) override {
        unregistered.push_back(processor);
        if (graph) graph->RemoveProcessor(processor);
    }
    void RemoveProcessor(CZProcessor* processor) override { removed.push_back(processor); }
    void ForceImmediateUpdate(bool) override { ++immediateUpdates; }
    void RunGraphUpdate() override { ++graphUpdates; }
    bool IsInteractiveSuspended() override { return interactiveSuspended; }
    void SuspendInteractive() override { interactiveSuspended = true; }
    void ResumeInteractive() override { interactiveSuspended = false; }
    void PauseTimer() override { ++timerPauses; }
    void ResumeTimer() override { ++timerResumes; }
    void RegenerateEditableGeometry() override { ++geometryRegenerations; }
    void RestartFrameTiming() override { schedulerCalls.push_back("RestartFrameTiming"); }
    void RearmTimer() override { schedulerCalls.push_back("RearmTimer"); }
    void CountActiveProcessor(CZProcessor* processor, bool on) override {
        activeCounts.emplace_back(processor, on);
    }
    CZProcessor* GetCurrentInteractiveProcessor() override { return interactiveProcessor; }

    bool interactive = true;
    CZPDG* graph = nullptr;
    std::vector<CZProcessor*> enabled, disabled, unregistered;
    // Processors asked to be removed and deleted (the fake deletes none).
    std::vector<CZProcessor*> removed;
    int immediateUpdates = 0, graphUpdates = 0;
    bool interactiveSuspended = false;
    int timerPauses = 0, timerResumes = 0, geometryRegenerations = 0;
    std::vector<std::string> schedulerCalls;  // frame-timing restarts and timer re-arms, in order
    std::vector<std::pair<CZProcessor*, bool>> activeCounts;  // CountActiveProcessor calls, in order
    CZProcessor* interactiveProcessor = nullptr;              // the processor the user drives now
};

// Sensors: requests for the selection machinery are counted; delayed
// trigger events are recorded in order; whether a pose (and the camera's)
// is under manipulation is what a test sets.
class ZFakeSensorServices : public CZNullSensorServices {
public:
    bool HasManipulatedKSChanged(bool* cameraMoved) override {
        if (cameraMoved && manipulatedCamera) *cameraMoved = true;
        return manipulated;
    }
    struct ScheduledTrigger {
        CZEntity* trigger;
        bool activation;
        float delay;
    };
    void EnsureSelectionInfo() override { ++selectionInfoRequests; }
    void ScheduleTrigger(CZEntity* trigger, bool activation, float delay) override {
        scheduledTriggers.push_back({trigger, activation, delay});
    }
    int selectionInfoRequests = 0;
    std::vector<ScheduledTrigger> scheduledTriggers;
    bool manipulated = false;
    bool manipulatedCamera = false;
};

// View: the port, camera and default material are what a test sets; shader
// refreshes, camera switches and texture deletions are recorded, and a
// switched camera becomes the viewed one.
class ZFakeViewServices : public CZNullViewServices {
public:
    void GetViewportSize(int32_t& width, int32_t& height) override {
        width = viewportWidth;
        height = viewportHeight;
    }
    float GetViewFrameRate() override { return frameRate; }
    float GetViewCameraReadOnlyValue() override { return cameraValue; }
    IZPictureCamera* GetViewCamera() override { return viewCamera; }
    IZGraphPort* GetViewGraphPort() override { return viewPort; }
    IZPictureCamera* GetSecondaryViewCamera() override { return secondaryCamera; }
    CZMaterial* GetDefaultMaterial() override { return defaultMaterial; }
    void SwitchCamera(CZCamera* camera) override {
        switchedCameras.push_back(camera);
        viewedCamera = camera;
    }
    bool IsCameraViewed(const CZCamera* camera) override {
        return camera != nullptr && camera == viewedCamera;
    }
    void RefreshAllCameraShaders() override { ++allCameraShaderRefreshes; }
    void RefreshCameraShaders(CZCamera* camera, int32_t oldStyle) override {
        refreshedCameras.push_back({camera, oldStyle});
    }
    void RefreshShapeShaders(CZObject* shape, CZMaterial* oldMaterial) override {
        shaderRefreshes.push_back({shape, oldMaterial});
    }
    void RefreshObjectShaders(CZMaterial* material) override { refreshedMaterials.push_back(material); }
    void OnShapeGeometryChanged(CZObject* shape, CZEntity* oldGeometry) override {
        geometryChanges.push_back({shape, oldGeometry});
    }
    void QueueTextureDeletion(int32_t handle) override { deletedTextures.push_back(handle); }
    void QueueSharedTextureDeletion(int32_t handle) override { deletedSharedTextures.push_back(handle); }

    int32_t viewportWidth = 0, viewportHeight = 0;
    float frameRate = 0.0f, cameraValue = 0.0f;
    IZPictureCamera* viewCamera = nullptr;
    IZGraphPort* viewPort = nullptr;
    IZPictureCamera* secondaryCamera = nullptr;
    CZMaterial* defaultMaterial = nullptr;
    const CZCamera* viewedCamera = nullptr;
    int allCameraShaderRefreshes = 0;
    std::vector<std::pair<CZCamera*, int32_t>> refreshedCameras;
    std::vector<CZCamera*> switchedCameras;
    std::vector<std::pair<CZObject*, CZMaterial*>> shaderRefreshes;
    std::vector<CZMaterial*> refreshedMaterials;
    std::vector<std::pair<CZObject*, CZEntity*>> geometryChanges;
    std::vector<int32_t> deletedTextures, deletedSharedTextures;
};

// Animation: pose edits, retargeted drivers and handed-over constraints
// are recorded.
class ZFakeAnimationServices : public CZNullAnimationServices {
public:
    void StartPoseEdit(CZEntity* pose, CZParamID id, const CZTypedValue&) override {
        poseEdits.push_back({pose, id});
    }
    void RetargetMixerAnimDrivers(CZObject* object, CZObject* newParent) override {
        retargeted.push_back({object, newParent});
    }
    void HandOverPoseConstraints(CZObject* from, CZObject* to) override { handedOver.push_back({from, to}); }
    bool RemoveUnusedPoseMixers(CZEntity* pose) override {
        unusedMixerSweeps.push_back(pose);
        return false;
    }

    struct PoseEdit {
        CZEntity* pose;
        CZParamID id;
    };
    std::vector<PoseEdit> poseEdits;
    std::vector<std::pair<CZObject*, CZObject*>> retargeted, handedOver;
    std::vector<CZEntity*> unusedMixerSweeps;
};

// Interaction: the pointer, snap distance, host answers and room planning
// are what a test sets; macro-object registrations and finished events are
// recorded.
class ZFakeInteractionServices : public CZNullInteractionServices {
public:
    bool HasHostInputHandler() override { return hostInputHandler; }
    bool GetPointerState(int16_t& x, int16_t& y) override {
        if (!hasPointer) return false;
        x = pointerX;
        y = pointerY;
        return true;
    }
    float GetSnapDistance() override { return snapDistance; }
    void RegisterMacroObject(CZObject* object) override { registeredMacro.push_back(object); }
    void UnregisterMacroObject(CZObject* object) override { unregisteredMacro.push_back(object); }
    const CZTypedFArray<CZObject*>* GetMacroObjectList() const override { return macroObjects; }
    IZRoomPlanningServices* GetRoomPlanningServices() override { return roomPlanning; }
    void PostFinishedEvent(CZIOEntity* entity) override { finishedEvents.push_back(entity); }
    int32_t RegisterEventHandler(IZUniverseEventHandler* handler) override {
        ++registrations;
        if (!handler) return -1;
        for (size_t i = 0; i < eventHandlers.size(); ++i)
            if (eventHandlers[i] == handler) return static_cast<int32_t>(i);
        eventHandlers.push_back(handler);
        return static_cast<int32_t>(eventHandlers.size()) - 1;
    }
    void UnregisterEventHandler(IZUniverseEventHandler* handler) override {
        ++unregistrations;
        std::erase(eventHandlers, handler);
    }
    bool QueryHostOption1() const override { return hostOption1; }
    bool QueryHostOption2() const override { return hostOption2; }

    bool hostInputHandler = false;
    bool hasPointer = false;
    int16_t pointerX = 0;
    int16_t pointerY = 0;
    float snapDistance = 0.01f;
    IZRoomPlanningServices* roomPlanning = nullptr;
    const CZTypedFArray<CZObject*>* macroObjects = nullptr;
    bool hostOption1 = true;
    bool hostOption2 = true;
    std::vector<CZObject*> registeredMacro;
    std::vector<CZObject*> unregisteredMacro;
    std::vector<CZIOEntity*> finishedEvents;
    // The handlers registered now, and every register / unregister call.
    std::vector<IZUniverseEventHandler*> eventHandlers;
    int registrations = 0, unregistrations = 0;
};

// The product framework (ZStreamFramework) with one role answered by a
// test's fake: the fake, a member reached as `fake`, stands for the role it
// derives from; every other role is the framework's own. One fake a
// framework: a test that reads a second role reads what the framework
// records on its way (ZStreamFramework) or sets the framework's own state.
template <class Fake>
class ZFakeRoleFramework : public ZStreamFramework {
    static constexpr int kRoles =
        std::is_base_of_v<IZEntityServices, Fake> + std::is_base_of_v<IZWorldListServices, Fake> +
        std::is_base_of_v<IZSchedulerServices, Fake> + std::is_base_of_v<IZSensorServices, Fake> +
        std::is_base_of_v<IZViewServices, Fake> + std::is_base_of_v<IZAnimationServices, Fake> +
        std::is_base_of_v<IZInteractionServices, Fake> + std::is_base_of_v<IZMediaServices, Fake>;
    static_assert(kRoles == 1, "a fake stands for one role");

public:
    explicit ZFakeRoleFramework(const RegisterHook& registerMore = {}) : ZStreamFramework(registerMore) {
        if constexpr (requires { fake.bindTo; }) fake.bindTo = this;
        if constexpr (std::is_base_of_v<ZFakeEntityServices, Fake>) fake.clock = ZStreamFramework::clock;
    }

    IZEntityServices& Entities() override { return Pick<IZEntityServices>(ZStreamFramework::Entities()); }
    IZWorldListServices& WorldLists() override {
        return Pick<IZWorldListServices>(ZStreamFramework::WorldLists());
    }
    IZSchedulerServices& Scheduler() override {
        return Pick<IZSchedulerServices>(ZStreamFramework::Scheduler());
    }
    IZSensorServices& Sensors() override { return Pick<IZSensorServices>(ZStreamFramework::Sensors()); }
    IZViewServices& View() override { return Pick<IZViewServices>(ZStreamFramework::View()); }
    IZAnimationServices& Animation() override {
        return Pick<IZAnimationServices>(ZStreamFramework::Animation());
    }
    IZInteractionServices& Interaction() override {
        return Pick<IZInteractionServices>(ZStreamFramework::Interaction());
    }
    IZMediaServices& Media() override { return Pick<IZMediaServices>(ZStreamFramework::Media()); }

    Fake fake;

private:
    template <class Role>
    Role& Pick(Role& own) {
        if constexpr (std::is_base_of_v<Role, Fake>)
            return fake;
        else
            return own;
    }
};

// Parameter 30900001: a float of its own; 30900002: an array of Vct3
// elements; everything else goes to the base.
class CZTestEntity : public CZIOEntity {
public:
    Z_DECLARE_CLASS_ID(9001, CZIOEntity)
    static constexpr CZParamID kOwnFloat = 30900001;
    static constexpr CZParamID kOwnPoints = 30900002;

    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return true; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }
    uint16_t GetRecordTag() const override { return 900; }
    uint16_t GetRecordEndTag() const override { return 901; }
    bool IsExposedByName() const override { return exposed; }

    CZValueKind GetParamType(CZParamID id) const override {
        if (id == kOwnFloat) return CZValueKind::Float;
        if (id == kOwnPoints) return CZValueKind::Vct3;
        return CZIOEntity::GetParamType(id);
    }
    int32_t GetParamCount(CZParamID id) const override {
        return id == kOwnPoints ? static_cast<int32_t>(points.size()) : CZIOEntity::GetParamCount(id);
    }
    float GetFloat(CZParamID id, int32_t space) override {
        return id == kOwnFloat ? own : CZIOEntity::GetFloat(id, space);
    }
    void SetFloat(CZParamID id, int32_t space, float v) override {
        if (id == kOwnFloat)
            own = v;
        else
            CZIOEntity::SetFloat(id, space, v);
    }
    void GetVct3At(CZParamID id, int32_t i, int32_t space, CZVector3& out) override {
        if (id == kOwnPoints && i >= 0 && i < static_cast<int32_t>(points.size()))
            out = points[static_cast<size_t>(i)];
        else
            CZIOEntity::GetVct3At(id, i, space, out);
    }
    void SetVct3At(CZParamID id, int32_t i, int32_t space, const CZVector3& v) override {
        if (id == kOwnPoints && i >= 0 && i < static_cast<int32_t>(points.size()))
            points[static_cast<size_t>(i)] = v;
        else
            CZIOEntity::SetVct3At(id, i, space, v);
    }
    // One link to another entity, written in the links pass.
    int32_t WriteRefs(CZOStream& stream) override { return link.Write(stream, *framework); }
    int32_t ReadRefs(CZIStream& stream) override { return link.Read(stream, *framework); }
    // Part 2 carries the points.
    int32_t WritePartData(CZOStream& stream, int32_t, float, float, uint8_t& flag) override {
        flag = 1;
        int32_t r = stream.WriteLong(static_cast<int32_t>(points.size()));
        for (const CZVector3& p : points) {
            for (float f : {p.x, p.y, p.z})
                if (r >= 0) r = stream.WriteFloat(f);
        }
        return r;
    }
    int32_t ReadPartData(CZIStream& stream, int32_t, float, float) override {
        int32_t n = 0;
        int32_t r = stream.ReadLong(n);
        if (r < 0) return r;
        if (n < 0 || int64_t{n} * 12 > stream.BytesRemaining()) return -4;
        points.assign(static_cast<size_t>(n), CZVector3{});
        for (CZVector3& p : points) {
            for (float* f : {&p.x, &p.y, &p.z})
                if (r >= 0) r = stream.ReadFloat(*f);
        }
        if (r >= 0) SetLoaded();
        return r;
    }

    float own = 0.0f;
    std::vector<CZVector3> points;
    bool exposed = true;
    CZEntityAddr link;
    IZFramework* framework = nullptr;
};
