#pragma once
// Test doubles shared by the scene tests: a framework that resolves stream
// entity addresses from a table, and a small entity class with parameters of
// its own (a float, and an array of Vct3 elements).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "scene/FrameworkInterface.h"
#include "scene/IOEntity.h"
#include "scene/Object.h"
#include "scene/PDG.h"
#include "scene/Processor.h"
#include "scene/Property.h"

// Every role in one recording double (each role's getter answers this
// object), so that a test sets and reads one set of fields.
class CZTestFramework : public IZFramework,
                        public IZEntityServices,
                        public IZWorldListServices,
                        public IZSchedulerServices,
                        public IZSensorServices,
                        public IZViewServices,
                        public IZAnimationServices,
                        public IZInteractionServices {
public:
    IZEntityServices& Entities() override { return *this; }
    IZWorldListServices& WorldLists() override { return *this; }
    IZSchedulerServices& Scheduler() override { return *this; }
    IZSensorServices& Sensors() override { return *this; }
    IZViewServices& View() override { return *this; }
    IZAnimationServices& Animation() override { return *this; }
    IZInteractionServices& Interaction() override { return *this; }

    int32_t WriteReference(CZOStream& stream, const CZEntity* entity) override {
        return stream.WriteLong(entity ? entity->GetStreamAddress() : -1);
    }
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
    void StartPoseEdit(CZEntity* pose, CZParamID id, const CZTypedValue& value) override {
        poseEdits.push_back({pose, id});
        (void)value;
    }
    void ForceImmediateUpdate(bool) override { ++immediateUpdates; }
    // The stream writer's rewind; the stream test framework records them.
    void DiscardInteractiveProcessors() override {}
    void PauseViewers() override {}
    void ResumeViewers() override {}

    void GetViewportSize(int32_t& width, int32_t& height) override {
        width = viewportWidth;
        height = viewportHeight;
    }
    float GetViewFrameRate() override { return frameRate; }
    float GetViewCameraReadOnlyValue() override { return cameraValue; }
    void RefreshAllCameraShaders() override { ++allCameraShaderRefreshes; }

    std::map<int32_t, CZEntity*> entities;
    int32_t viewportWidth = 0, viewportHeight = 0;
    float frameRate = 0.0f, cameraValue = 0.0f;
    int allCameraShaderRefreshes = 0;
    struct PoseEdit {
        CZEntity* pose;
        CZParamID id;
    };
    std::vector<PoseEdit> poseEdits;
    int immediateUpdates = 0;

    // Processors and the dependency graph: the calls go to the graph (when
    // one is set) and are recorded.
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
    void DeleteEntity(CZEntity* entity) override {
        deleted.push_back(entity);
        delete entity;
    }
    bool interactive = true;
    CZPDG* graph = nullptr;
    std::vector<CZProcessor*> enabled, disabled, unregistered;
    std::vector<const void*> deleted;  // addresses only: the entities are gone

    // Objects, properties and materials: entities made through the
    // factories a test installs are owned here until deleted.
    CZProperty* CreateProperty(int32_t classId) override {
        CZProperty* made = makeProperty ? makeProperty(classId) : nullptr;
        if (made) {
            made->SetFramework(this);
            owned.emplace_back(made);
        }
        return made;
    }
    void DeleteProperty(CZProperty* property) override { Delete(property); }
    void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) override {
        addedToWorld.push_back({property, worldIndex});
    }
    CZEntity* CreateDataMap(int32_t classId) override {
        CZEntity* made = makeDataMap ? makeDataMap(classId) : nullptr;
        if (made) {
            made->SetFramework(this);
            owned.emplace_back(made);
        }
        return made;
    }
    void DeleteDataMap(CZEntity* dataMap) override { Delete(dataMap); }
    void AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) override {
        addedToWorld.push_back({dataMap, worldIndex});
    }
    void RegisterMacroObject(CZObject* object) override { registeredMacro.push_back(object); }
    void UnregisterMacroObject(CZObject* object) override { unregisteredMacro.push_back(object); }
    bool HasHostInputHandler() override { return hostInputHandler; }
    void PostFinishedEvent(CZIOEntity* entity) override { finishedEvents.push_back(entity); }
    bool QueryHostOption1() const override { return hostOption1; }
    std::vector<CZIOEntity*> finishedEvents;
    bool hostOption1 = true;
    float GetSnapDistance() override { return snapDistance; }
    bool GetPointerState(int16_t& x, int16_t& y) override {
        if (!hasPointer) return false;
        x = pointerX;
        y = pointerY;
        return true;
    }
    void RefreshObjectShaders(CZMaterial* material) override { refreshedMaterials.push_back(material); }
    IZRoomPlanningServices* GetRoomPlanningServices() override { return roomPlanning; }
    CZMaterial* GetDefaultMaterial() override { return defaultMaterial; }
    // Lights and textures.
    void QueueTextureDeletion(int32_t handle) override { deletedTextures.push_back(handle); }
    void QueueSharedTextureDeletion(int32_t handle) override { deletedSharedTextures.push_back(handle); }
    std::vector<int32_t> deletedTextures, deletedSharedTextures;

    // Camera: recorded; SwitchCamera makes the camera the viewed one.
    void RefreshCameraShaders(CZCamera* camera, int32_t oldStyle) override {
        refreshedCameras.push_back({camera, oldStyle});
    }
    void SwitchCamera(CZCamera* camera) override {
        switchedCameras.push_back(camera);
        viewedCamera = camera;
    }
    bool IsCameraViewed(const CZCamera* camera) override {
        return camera != nullptr && camera == viewedCamera;
    }
    std::vector<std::pair<CZCamera*, int32_t>> refreshedCameras;
    std::vector<CZCamera*> switchedCameras;
    const CZCamera* viewedCamera = nullptr;

    // Shapes and composites: the calls are recorded; the view is what a
    // test sets.
    void RefreshShapeShaders(CZObject* shape, CZMaterial* oldMaterial) override {
        shaderRefreshes.push_back({shape, oldMaterial});
    }
    void OnShapeGeometryChanged(CZObject* shape, CZEntity* oldGeometry) override {
        geometryChanges.push_back({shape, oldGeometry});
    }
    IZPictureCamera* GetViewCamera() override { return viewCamera; }
    IZGraphPort* GetViewGraphPort() override { return viewPort; }
    IZPictureCamera* GetSecondaryViewCamera() override { return secondaryCamera; }
    std::vector<std::pair<CZObject*, CZMaterial*>> shaderRefreshes;
    std::vector<std::pair<CZObject*, CZEntity*>> geometryChanges;
    IZPictureCamera* viewCamera = nullptr;
    IZGraphPort* viewPort = nullptr;
    IZPictureCamera* secondaryCamera = nullptr;

    // Deleting an entity this double owns resets it first, as the framework does.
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

    std::function<CZProperty*(int32_t)> makeProperty;
    std::function<CZEntity*(int32_t)> makeDataMap;
    std::vector<std::unique_ptr<CZEntity>> owned;
    std::vector<std::pair<CZEntity*, int32_t>> addedToWorld;
    std::vector<CZObject*> registeredMacro;
    std::vector<CZObject*> unregisteredMacro;
    std::vector<CZMaterial*> refreshedMaterials;
    bool hostInputHandler = false;
    float snapDistance = 0.01f;
    bool hasPointer = false;
    int16_t pointerX = 0;
    int16_t pointerY = 0;
    IZRoomPlanningServices* roomPlanning = nullptr;
    CZMaterial* defaultMaterial = nullptr;

    // Streams and entity lists: no universe, persister or factory here (the
    // universe-backed double in StreamTestFramework.h has them); the calls
    // that change something are recorded.
    CZUniverse* GetUniverse() override { return nullptr; }
    CZInterfacePersister* GetPersister() override { return nullptr; }
    CZObject* CreateObject(int32_t) override { return nullptr; }
    CZProcessor* CreateProcessor(int32_t) override { return nullptr; }
    CZEntity* CreateBehavior() override { return nullptr; }
    CZEntityFactory* GetFactory() override { return nullptr; }
    void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool) override {
        addedToWorld.push_back({processor, worldIndex});
    }
    void AddProcessor(CZProcessor* processor, bool) override { addedToWorld.push_back({processor, -1}); }
    void DestroyEntityNow(CZEntity* entity, bool) override { DeleteEntity(entity); }
    void DestroyBehaviorNow(CZEntity* entity) override { DeleteEntity(entity); }
    float GetSecondWorldSetting() override { return secondWorldSetting; }
    float secondWorldSetting = 0.0f;
    void DestroySensorNow(CZEntity* entity) override { DeleteEntity(entity); }
    void DestroyActionNow(CZEntity* entity) override { DeleteEntity(entity); }
    CZClock* GetClock() override { return nullptr; }
    CZEntity* GetHiddenBehavior() override { return nullptr; }
    void EnsureSelectionInfo() override { ++selectionInfoRequests; }
    CZProcessor* GetPoseMixer(CZEntity*, int32_t, bool) override { return nullptr; }
    void RetargetMixerAnimDrivers(CZObject* object, CZObject* newParent) override {
        retargeted.push_back({object, newParent});
    }
    void HandOverPoseConstraints(CZObject* from, CZObject* to) override { handedOver.push_back({from, to}); }
    CZEntity* GetTimeSensor() override { return nullptr; }
    CZEntity* GetBrowserSensor() override { return nullptr; }
    CZEntity* GetSelectionSensor() override { return nullptr; }
    void RunGraphUpdate() override { ++graphUpdates; }
    bool HasInteractiveProcessorCopy2() override { return false; }
    bool IsInteractiveSuspended() override { return interactiveSuspended; }
    void SuspendInteractive() override { interactiveSuspended = true; }
    void ResumeInteractive() override { interactiveSuspended = false; }
    CZEntity* GetMixerPose(CZProcessor&) override { return nullptr; }
    void CollectStickyCns(CZEntity&, CZProcessorPtrFArray&) override {}
    bool IsSatisfied(CZProcessor&) override { return true; }
    void PauseTimer() override { ++timerPauses; }
    void ResumeTimer() override { ++timerResumes; }
    void RegenerateEditableGeometry() override { ++geometryRegenerations; }
    void RestartFrameTiming() override { schedulerCalls.push_back("RestartFrameTiming"); }
    void RearmTimer() override { schedulerCalls.push_back("RearmTimer"); }
    CZProcessor* GetCurrentInteractiveProcessor() override { return nullptr; }
    bool IsAutomaticClockControl() override { return false; }
    static int32_t NoEntity(CZEntity*& out) {
        out = nullptr;
        return -81;
    }
    std::vector<std::pair<CZObject*, CZObject*>> retargeted, handedOver;
    bool interactiveSuspended = false;
    int graphUpdates = 0;
    int selectionInfoRequests = 0, timerPauses = 0, timerResumes = 0, geometryRegenerations = 0;
    std::vector<std::string> schedulerCalls;  // frame-timing restarts and timer re-arms, in order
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
