#pragma once
// IZViewServices: the view manager and the render manager: the main view's
// camera and port, the shaders built for cameras, shapes and materials, and
// the textures that die with a rendering context.
#include <cstdint>

class CZCamera;
class CZEntity;
class CZMaterial;
class CZObject;
class IZGraphPort;
class IZPictureCamera;

class IZViewServices {
public:
    virtual ~IZViewServices() = default;

    // The current viewer's port size in pixels (0 and 0 without a viewer).
    virtual void GetViewportSize(int32_t& width, int32_t& height) = 0;
    // The frame rate the current viewer measured.
    virtual float GetViewFrameRate() = 0;
    // A read-only float of the viewed camera (world parameter 30003005); 0 without one.
    virtual float GetViewCameraReadOnlyValue() = 0;
    // The main view's camera and graphics port, and the camera that draws
    // the pass now under way; null when there is none.
    virtual IZPictureCamera* GetViewCamera() = 0;
    virtual IZGraphPort* GetViewGraphPort() = 0;
    virtual IZPictureCamera* GetSecondaryViewCamera() = 0;
    // The view manager's default material, or null: the material of shapes
    // without one and of geometry whose owner shapes disagree on one.
    virtual CZMaterial* GetDefaultMaterial() = 0;
    // With a main 3D viewer: it shows the camera from now on; otherwise nothing.
    virtual void SwitchCamera(CZCamera* camera) = 0;
    // True while an active viewer shows the camera.
    virtual bool IsCameraViewed(const CZCamera* camera) = 0;

    // The render manager rebuilds shader instances: of every camera (the
    // world's render mode changed), of a camera whose render style was
    // oldStyle, of a shape whose material was oldMaterial (may be null), of
    // the objects using a material.
    virtual void RefreshAllCameraShaders() = 0;
    virtual void RefreshCameraShaders(CZCamera* camera, int32_t oldStyle) = 0;
    virtual void RefreshShapeShaders(CZObject* shape, CZMaterial* oldMaterial) = 0;
    virtual void RefreshObjectShaders(CZMaterial* material) = 0;
    // A shape of a world changed its geometry (oldGeometry may be null).
    virtual void OnShapeGeometryChanged(CZObject* shape, CZEntity* oldGeometry) = 0;
    // The texture (of a hardware-accelerated port / of the context every
    // view shares) is deleted once its context is current again.
    virtual void QueueTextureDeletion(int32_t handle) = 0;
    virtual void QueueSharedTextureDeletion(int32_t handle) = 0;

    // Display lists of the view's context / of the shared context, deleted
    // once a context of theirs is current again.
    virtual void QueueDisplayListDeletion(int32_t) {}
    virtual void QueueSharedDisplayListDeletion(int32_t) {}
};
