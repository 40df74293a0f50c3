#pragma once
// IZFramework: the services of the engine root (one per plug-in instance)
// that scene classes call. The framework itself lives above the scene layer
// and implements this interface; entities only hold a pointer to it.
#include <cstdint>

#include "scene/ParamID.h"

class CZCamera;
class CZClock;
class CZEntity;
class CZInterfacePersister;
class CZUniverse;
class CZTypedValue;
class CZIStream;
class CZMaterial;
class CZObject;
class CZOStream;
class CZProcessor;
class CZProperty;
class IZGraphPort;
class IZPictureCamera;
class IZRoomPlanningServices;

class IZFramework {
public:
    virtual ~IZFramework() = default;

    // Writes the entity's 32-bit stream entity address as an int32, -1 for
    // none; 7 or -5.
    virtual int32_t WriteReference(CZOStream& stream, const CZEntity* entity) = 0;
    // Reads an int32 stream entity address and resolves it; -4 when it is -1,
    // resolves to nothing, or the entity is not of the expected class.
    virtual int32_t ReadReference(CZIStream& stream, int32_t expectedClassId, CZEntity*& out) = 0;

    // --- Web parameters -------------------------------------------------
    // A page script moved a pose: an edit driver (class 97) with no earlier
    // edits takes the pose's mixer of role 1000 as its one target and the
    // pending position (20002000), orientation (20002004, as Euler angles)
    // or scale (20002005), and is added enabled. Other parameters make none.
    virtual void StartPoseEdit(CZEntity* pose, CZParamID id, const CZTypedValue& value) = 0;
    // An update outside the regular tick (the update scheduler's).
    virtual void ForceImmediateUpdate(bool rebuild) = 0;

    // ---- Saving (the stream writer's clock rewind) ---------------------------
    // Ends the processors that run only while the user interacts (drags,
    // navigation), so that the state written is the scene's own.
    virtual void DiscardInteractiveProcessors() = 0;
    // The update scheduler stops / restarts drawing its viewers.
    virtual void PauseViewers() = 0;
    virtual void ResumeViewers() = 0;

    // ---- Processors and the dependency graph --------------------------------
    // Whether user interaction is enabled (read once per graph pass).
    virtual bool IsInteractive() = 0;
    // Put a processor into, or take it out of, the update scheduler and the
    // geometry-modelling manager; both end in the dependency graph.
    virtual void EnableProcessor(CZProcessor* processor) = 0;
    virtual void DisableProcessor(CZProcessor* processor) = 0;
    // Takes a processor out of the animation, sensor and view managers, the
    // update scheduler and its world (used to delete one-shot processors).
    virtual void UnregisterProcessor(CZProcessor* processor) = 0;
    // Deletes the entity at once through its destructor; null is ignored.
    virtual void DeleteEntity(CZEntity* entity) = 0;

    // --- Objects, properties and materials ---------------------------------
    // A new pose (49), material (50) or macro-object info (51) made by the
    // entity factory and bound to this framework; null for any other id.
    virtual CZProperty* CreateProperty(int32_t classId) = 0;
    // Detaches the entities that link to the property (ZDetachOwnersOf),
    // unregisters it, removes it from its world, resets it and deletes it.
    virtual void DeleteProperty(CZProperty* property) = 0;
    // Adds the property to the world's list and registers it (materials
    // with the view manager).
    virtual void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) = 0;
    // A new data map of that class (127 an image) bound to this framework,
    // or null; the entity is a data map.
    virtual CZEntity* CreateDataMap(int32_t classId) = 0;
    // The same for a data map: its owners let go first (ZDetachOwnersOf).
    virtual void DeleteDataMap(CZEntity* dataMap) = 0;
    virtual void AddDataMapToWorld(CZEntity* dataMap, int32_t worldIndex) = 0;
    // Enters an object that has a macro-object info in its world's
    // macro-object lists (remembering its slot in the info) / takes it out.
    virtual void RegisterMacroObject(CZObject* object) = 0;
    virtual void UnregisterMacroObject(CZObject* object) = 0;
    // True when an input handler outside the engine has the first call on input.
    virtual bool HasHostInputHandler() = 0;
    // The current world's snap distance (default 0.01).
    virtual float GetSnapDistance() = 0;
    // The pointer position in the view in pixels; false when there is none.
    virtual bool GetPointerState(int16_t& x, int16_t& y) = 0;
    // The render manager rebuilds the shaders of the objects using the material.
    virtual void RefreshObjectShaders(CZMaterial* material) = 0;
    // The room-planning services the interaction layer registered; null
    // when there are none.
    virtual IZRoomPlanningServices* GetRoomPlanningServices() = 0;

    // --- Geometry -----------------------------------------------------------
    // The view manager's default material, or null: the material of shapes
    // without one and of geometry whose owner shapes disagree on one.
    virtual CZMaterial* GetDefaultMaterial() = 0;

    // --- World parameters -------------------------------------------------
    // The current viewer's port size in pixels (0 and 0 without a viewer).
    virtual void GetViewportSize(int32_t& width, int32_t& height) = 0;
    // The frame rate the current viewer measured.
    virtual float GetViewFrameRate() = 0;
    // A read-only float of the viewed camera (world parameter 30003005); 0 without one.
    virtual float GetViewCameraReadOnlyValue() = 0;
    // Every camera's shader instances are rebuilt (the world's render mode changed).
    virtual void RefreshAllCameraShaders() = 0;

    // --- Camera ----------------------------------------------------------------
    // The render manager rebuilds the shader instances of the camera, whose
    // render style was oldStyle.
    virtual void RefreshCameraShaders(CZCamera* camera, int32_t oldStyle) = 0;
    // With a main 3D viewer: it shows the camera from now on; otherwise nothing.
    virtual void SwitchCamera(CZCamera* camera) = 0;
    // True while an active viewer shows the camera.
    virtual bool IsCameraViewed(const CZCamera* camera) = 0;

    // --- Lights and textures ------------------------------------------------
    // The texture (of a hardware-accelerated port / of the context every
    // view shares) is deleted once its context is current again.
    virtual void QueueTextureDeletion(int32_t handle) = 0;
    virtual void QueueSharedTextureDeletion(int32_t handle) = 0;

    // --- Shapes and composites ----------------------------------------------
    // The render manager rebuilds the shape's shaders after its material
    // changed from oldMaterial (may be null).
    virtual void RefreshShapeShaders(CZObject* shape, CZMaterial* oldMaterial) = 0;
    // A shape of a world changed its geometry (oldGeometry may be null).
    virtual void OnShapeGeometryChanged(CZObject* shape, CZEntity* oldGeometry) = 0;
    // The main view's camera and graphics port, and the camera that draws
    // the pass now under way; null when there is none.
    virtual IZPictureCamera* GetViewCamera() = 0;
    virtual IZGraphPort* GetViewGraphPort() = 0;
    virtual IZPictureCamera* GetSecondaryViewCamera() = 0;

    // --- Streams and entity lists ---------------------------------------------
    // The universe of this instance and the persister that reads and writes
    // its universe sections (ReadReference resolves through it).
    virtual CZUniverse* GetUniverse() = 0;
    virtual CZInterfacePersister* GetPersister() = 0;
    // New entities made by the entity factory and bound to this framework;
    // null for an id the family does not make (the persister asks for a
    // world, 10, and the classes an old particle simulator turns into).
    virtual CZObject* CreateObject(int32_t classId) = 0;
    virtual CZProcessor* CreateProcessor(int32_t classId) = 0;
    // A new behaviour bound to this framework (null while the behaviour
    // layer has registered no maker).
    virtual CZEntity* CreateBehavior() = 0;
    // The entity factory's answer for a stream class code (7, or -81 with
    // out none; 7 with out none for the codes that stand for no entity); on
    // success the new entity is bound to this framework.
    virtual int32_t CreateObjectFromTag(uint16_t code, CZEntity*& out) = 0;
    virtual int32_t CreatePropertyFromTag(uint16_t code, CZEntity*& out) = 0;
    virtual int32_t CreateProcessorFromTag(uint16_t code, CZEntity*& out) = 0;
    virtual int32_t CreateDataMapFromTag(uint16_t code, CZEntity*& out) = 0;
    virtual int32_t CreateActionFromTag(uint16_t code, CZEntity*& out) = 0;
    virtual int32_t CreateSensorFromTag(uint16_t code, CZEntity*& out) = 0;
    // Add the entity to that world's list and register it with the managers
    // concerned: a hidden behaviour becomes the default behaviour; a sensor
    // without behaviour and an action that no composite action owns join
    // the default behaviour.
    virtual void AddObject(CZObject* object, int32_t worldIndex) = 0;
    virtual void AddProcessorToWorld(CZProcessor* processor, int32_t worldIndex, bool active) = 0;
    virtual void AddAction(CZEntity* action, int32_t worldIndex) = 0;
    virtual void AddSensor(CZEntity* sensor, int32_t worldIndex) = 0;
    virtual void AddBehavior(CZEntity* behavior, int32_t worldIndex) = 0;
    // Adds a processor to the current world, enabled on request.
    virtual void AddProcessor(CZProcessor* processor, bool enable) = 0;
    // Room for n more entries in the world's list; n <= 0 does nothing.
    virtual void ReserveWorldObjects(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldProperties(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldDataMaps(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldProcessors(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldActions(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldSensors(int32_t n, int32_t worldIndex) = 0;
    virtual void ReserveWorldBehaviors(int32_t n, int32_t worldIndex) = 0;
    // Unregister the entity from every manager, remove it from its world,
    // detach its links and delete it at once; with the flag an object's
    // composite children go first, last to first.
    virtual void DestroyEntityNow(CZEntity* object, bool withChildren) = 0;
    virtual void DestroyBehaviorNow(CZEntity* behavior) = 0;
    virtual void DestroySensorNow(CZEntity* sensor) = 0;
    virtual void DestroyActionNow(CZEntity* action) = 0;
    // The universe clock (the target of the clock's stream address).
    virtual CZClock* GetClock() = 0;
    // The default (hidden) behaviour, or null.
    virtual CZEntity* GetHiddenBehavior() = 0;
    // Creates the selection info with its pose, selection sensor and
    // bounding-box updater when there is none.
    virtual void EnsureSelectionInfo() = 0;
    // The pose mixer of the pose for a role, created and added on request;
    // null when there is none.
    virtual CZProcessor* GetPoseMixer(CZEntity* pose, int32_t role, bool create) = 0;
    // Points the pose-mixer animation drivers of the object at its new place.
    virtual void RetargetMixerAnimDrivers(CZObject* object, CZObject* newParent) = 0;
    // Every constraint feeding a pose mixer of from's pose (a curve
    // constraint only when its own flag permits) is given to's pose instead.
    virtual void HandOverPoseConstraints(CZObject* from, CZObject* to) = 0;
    // The sensor manager's singletons: the scene's time sensor, browser
    // sensor and selection sensor; null when absent.
    virtual CZEntity* GetTimeSensor() = 0;
    virtual CZEntity* GetBrowserSensor() = 0;
    virtual CZEntity* GetSelectionSensor() = 0;
    // The update scheduler's graph streaming: while set, adding processors
    // adds no graph nodes (they come from the stream).
    virtual void SetGraphStreamingFlag(bool on) = 0;
    virtual bool IsGraphPersistEnabled() = 0;
    // A graph exists and the phase is 2 (for reading: and the graph is empty).
    virtual bool CanWriteGraph(int32_t phase) = 0;
    virtual bool CanReadGraph(int32_t phase) = 0;
    // The graph block: read (the stored graph taken only while graph
    // streaming is on, else skipped by its length) and written; -1 without
    // a graph.
    virtual int32_t ReadGraph(CZIStream& stream) = 0;
    virtual int32_t WriteGraph(CZOStream& stream) = 0;
    // Counted pause of the real-time timer (around message boxes).
    virtual void PauseTimer() = 0;
    virtual void ResumeTimer() = 0;
    // Every editable, unfrozen geometry the geometry-modelling manager knows
    // is regenerated.
    virtual void RegenerateEditableGeometry() = 0;
    // The view block of a universe section: int32 flag; with flag 1 an int32
    // byte length and that many bytes, skipped. The writer writes 0.
    virtual int32_t ReadViewBlock(CZIStream& stream) = 0;
    virtual int32_t WriteViewBlock(CZOStream& stream) = 0;
    // The web-integration block: int32 count and that many web-parameter
    // records (a record that fails is dropped), then the manager's own
    // content. mode is the persister's (1 Replace, 2 merging, 3
    // Substitution, 4 Attach).
    virtual int32_t ReadWebParams(CZIStream& stream, int32_t mode) = 0;
    virtual int32_t WriteWebParams(CZOStream& stream) = 0;
};
