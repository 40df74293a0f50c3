#pragma once
// IZFramework: the services of the engine root (one per plug-in instance)
// that scene classes call. The framework itself lives above the scene layer
// and implements this interface; entities only hold a pointer to it.
#include <cstdint>

#include "scene/ParamID.h"

class CZCamera;
class CZEntity;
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
    // Detaches the entities that link to the property, unregisters it,
    // removes it from its world, resets it and deletes it.
    virtual void DeleteProperty(CZProperty* property) = 0;
    // Adds the property to the world's list and registers it (materials
    // with the view manager).
    virtual void AddPropertyToWorld(CZProperty* property, int32_t worldIndex) = 0;
    // A new data map of that class (127 an image) bound to this framework,
    // or null; the entity is a data map.
    virtual CZEntity* CreateDataMap(int32_t classId) = 0;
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
};
