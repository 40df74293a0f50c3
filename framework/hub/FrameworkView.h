#pragma once
// The framework's view role: every operation goes to the view manager while
// the framework has one (between its build and its teardown) and answers
// the default of a missing view otherwise. "The view" is the view manager's
// current viewer while it can paint.
#include "render/media/TextureCache.h"
#include "scene/services/ViewServices.h"

#include <cstdint>

class CZFramework;
class CZViewMgr;
class CZViewer3D;
class CZWorld;

class CZFrameworkView : public IZViewServices, public IZTextureCache {
public:
    explicit CZFrameworkView(CZFramework& framework) : m_fw(framework) {}

    void GetViewportSize(int32_t& width, int32_t& height) override;
    float GetViewFrameRate() override;
    // The float parameter 30200014 of the view's camera.
    float GetViewCameraReadOnlyValue() override;
    IZPictureCamera* GetViewCamera() override;
    IZGraphPort* GetViewGraphPort() override;
    // The camera of the viewer drawing a frame now.
    IZPictureCamera* GetSecondaryViewCamera() override;
    CZMaterial* GetDefaultMaterial() override;
    void SwitchCamera(CZCamera* camera) override;
    bool IsCameraViewed(const CZCamera* camera) override;
    void RefreshAllCameraShaders() override;
    void RefreshCameraShaders(CZCamera* camera, int32_t oldStyle) override;
    void RefreshShapeShaders(CZObject* shape, CZMaterial* oldMaterial) override;
    void RefreshObjectShaders(CZMaterial* material) override;
    void OnShapeGeometryChanged(CZObject* shape, CZEntity* oldGeometry) override;
    void QueueTextureDeletion(int32_t handle) override;
    void QueueSharedTextureDeletion(int32_t handle) override;
    void QueueDisplayListDeletion(int32_t handle) override;
    void QueueSharedDisplayListDeletion(int32_t handle) override;
    CZTextureBuffer* FindTextureBuffer(const char* name) override;
    CZTextureBuffer* GetTextureBufferFromFile(const char* name, const char* path) override;
    CZTextureBuffer* GetTextureBufferFromMemory(const char* name, int32_t size, const uint8_t* bytes,
                                                bool keep) override;
    CZTextureBuffer* CreateTextureBuffer(const char* name, uint8_t* pixels, int32_t width, int32_t height,
                                         int32_t pixelKind, float minAlpha, float maxAlpha) override;
    void ReleaseTextureBuffer(CZTextureBuffer* buffer) override;

private:
    CZViewMgr* Mgr() const;
    CZViewer3D* View() const;
    CZCamera* ViewCameraObject() const;
    CZWorld* CurrentWorld() const;

    CZFramework& m_fw;
};
