/*
 * Gives the scene access to the viewer, its camera, the shaders and the texture buffers without
 * tying it to the view manager. Small helpers step from the manager to the current viewer to its
 * camera, each passing null on, and the public methods build on them. Without a manager, queries
 * return null, zero or false and refresh requests are dropped. Two methods also handle ownership
 * in that case: CreateTextureBuffer frees the pixels it was given, and ReleaseTextureBuffer
 * releases the buffer directly.
 */
#include "framework/hub/FrameworkView.h"

#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "render/media/TextureBuffer.h"
#include "render/ports/GraphPort3D.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Shape.h"
#include "scene/world/Universe.h"

namespace {
constexpr CZParamID kCameraReadOnlyValue = 30200014;
}  // namespace

CZViewMgr* CZFrameworkView::Mgr() const {
    return m_fw.GetViewMgr();
}

// Null has two causes, no view manager or a manager without a current viewer; callers here treat
// them alike.
CZViewer3D* CZFrameworkView::View() const {
    CZViewMgr* mgr = Mgr();
    return mgr ? mgr->GetCurrentViewer() : nullptr;
}

CZCamera* CZFrameworkView::ViewCameraObject() const {
    CZViewer3D* view = View();
    return view ? view->GetCamera() : nullptr;
}

CZWorld* CZFrameworkView::CurrentWorld() const {
    CZUniverse* universe = m_fw.GetUniverse();
    return universe ? universe->GetWorld(universe->GetCurrentWorldIndex()) : nullptr;
}

void CZFrameworkView::GetViewportSize(int32_t& width, int32_t& height) {
    // Both are cleared first, so a caller without a viewer gets 0 by 0 and not its own old values.
    width = 0;
    height = 0;
    if (CZViewer3D* view = View()) view->GetPortSize(width, height);
}

float CZFrameworkView::GetViewFrameRate() {
    CZViewer3D* view = View();
    return view ? view->GetMeasuredFrameRate() : 0.0f;
}

float CZFrameworkView::GetViewCameraReadOnlyValue() {
    CZCamera* camera = ViewCameraObject();
    // 0.0f is also the answer without a camera, so it cannot be told from a true value of zero.
    return camera ? camera->GetFloat(kCameraReadOnlyValue, 0) : 0.0f;
}

IZPictureCamera* CZFrameworkView::GetViewCamera() {
    // The cast accepts a null camera and returns null for it, so no test is needed before it.
    return dynamic_cast<IZPictureCamera*>(ViewCameraObject());
}

IZGraphPort* CZFrameworkView::GetViewGraphPort() {
    CZViewer3D* view = View();
    return view ? view->GetPort() : nullptr;
}

// Asks for the viewer that is drawing, not the current one as GetViewCamera does, and gives its
// camera only while that viewer is active.
IZPictureCamera* CZFrameworkView::GetSecondaryViewCamera() {
    CZViewMgr* mgr = Mgr();
    CZViewer3D* drawing = mgr ? mgr->GetDrawingViewer() : nullptr;
    return drawing && drawing->IsActive() ? dynamic_cast<IZPictureCamera*>(drawing->GetCamera()) : nullptr;
}

CZMaterial* CZFrameworkView::GetDefaultMaterial() {
    CZViewMgr* mgr = Mgr();
    return mgr ? mgr->GetDefaultMaterial() : nullptr;
}

void CZFrameworkView::SwitchCamera(CZCamera* camera) {
    // Mgr() needs no test of its own: View() is non-null only when the manager exists.
    if (CZViewer3D* view = View()) Mgr()->SwitchCamera(view, camera);
}

bool CZFrameworkView::IsCameraViewed(const CZCamera* camera) {
    CZViewMgr* mgr = Mgr();
    return mgr && mgr->IsCameraViewed(camera);
}

// The world is passed on as found, which is null without a universe; RefreshObjectShaders, in
// contrast, does nothing without one.
void CZFrameworkView::RefreshAllCameraShaders() {
    if (CZViewMgr* mgr = Mgr())
        mgr->GetRenderMgr().RefreshRayTracedCameras(mgr->GetDefaultMaterial(), CurrentWorld());
}

// The second argument is ignored; the refresh depends on the camera, the default material and the
// current world alone.
void CZFrameworkView::RefreshCameraShaders(CZCamera* camera, int32_t) {
    if (CZViewMgr* mgr = Mgr(); mgr && camera)
        mgr->GetRenderMgr().RefreshCameraShaders(camera, mgr->GetDefaultMaterial(), CurrentWorld());
}

// The material argument is ignored and the manager's default material is handed on instead. An
// object that is not a shape fails the cast and is skipped.
void CZFrameworkView::RefreshShapeShaders(CZObject* shape, CZMaterial*) {
    auto* s = dynamic_cast<CZShape*>(shape);
    if (CZViewMgr* mgr = Mgr(); mgr && s)
        mgr->GetRenderMgr().UpdateShapeShaders(s, mgr->GetDefaultMaterial());
}

// Covers the current world only; this call does not refresh shapes in other worlds that use the
// material.
void CZFrameworkView::RefreshObjectShaders(CZMaterial* material) {
    CZWorld* world = CurrentWorld();
    if (CZViewMgr* mgr = Mgr(); mgr && world) mgr->GetRenderMgr().UpdateMaterialShaders(material, world);
}

// The old geometry has to come from the caller, as it is handed on beside the shape and not looked
// up here.
void CZFrameworkView::OnShapeGeometryChanged(CZObject* shape, CZEntity* oldGeometry) {
    auto* s = dynamic_cast<CZShape*>(shape);
    if (CZViewMgr* mgr = Mgr(); mgr && s)
        mgr->GetRenderMgr().OnShapeGeometryChanged(s, oldGeometry, mgr->GetDefaultMaterial());
}

// The handle is queued, not deleted at once; the view manager's deferred deletions are flushed
// through CZFrameworkSchedulerHost::FlushDeferredDeletions. Without a manager the handle is
// dropped.
void CZFrameworkView::QueueTextureDeletion(int32_t handle) {
    if (CZViewMgr* mgr = Mgr()) mgr->QueueTextureDeletion(handle);
}

// Shared handles have a queueing call of their own, so the caller must know which kind it holds.
// The same split applies to display lists below.
void CZFrameworkView::QueueSharedTextureDeletion(int32_t handle) {
    if (CZViewMgr* mgr = Mgr()) mgr->QueueSharedTextureDeletion(handle);
}

void CZFrameworkView::QueueDisplayListDeletion(int32_t handle) {
    if (CZViewMgr* mgr = Mgr()) mgr->QueueDisplayListDeletion(handle);
}

void CZFrameworkView::QueueSharedDisplayListDeletion(int32_t handle) {
    if (CZViewMgr* mgr = Mgr()) mgr->QueueSharedDisplayListDeletion(handle);
}

CZTextureBuffer* CZFrameworkView::FindTextureBuffer(const char* name) {
    CZViewMgr* mgr = Mgr();
    return mgr ? mgr->FindTextureBuffer(name) : nullptr;
}

CZTextureBuffer* CZFrameworkView::GetTextureBufferFromFile(const char* name, const char* path) {
    CZViewMgr* mgr = Mgr();
    return mgr ? mgr->GetTextureBufferFromFile(name, path) : nullptr;
}

CZTextureBuffer* CZFrameworkView::GetTextureBufferFromMemory(const char* name, int32_t size,
                                                             const uint8_t* bytes, bool keep) {
    CZViewMgr* mgr = Mgr();
    return mgr ? mgr->GetTextureBufferFromMemory(name, size, bytes, keep) : nullptr;
}

CZTextureBuffer* CZFrameworkView::CreateTextureBuffer(const char* name, uint8_t* pixels, int32_t width,
                                                      int32_t height, int32_t pixelKind, float minAlpha,
                                                      float maxAlpha) {
    if (CZViewMgr* mgr = Mgr())
        return mgr->CreateTextureBuffer(name, pixels, width, height, pixelKind, minAlpha, maxAlpha);
    // The call takes over the pixels, which must come from new[]. With no manager to pass them to,
    // they are freed here, so the caller must not free them after a null result.
    delete[] pixels;
    return nullptr;
}

// A buffer can still be released when the view manager is already gone: its own Release is then
// called directly. Null is tested only on that path; with a manager it is passed on as it is.
void CZFrameworkView::ReleaseTextureBuffer(CZTextureBuffer* buffer) {
    if (CZViewMgr* mgr = Mgr())
        mgr->ReleaseTextureBuffer(buffer);
    else if (buffer)
        buffer->Release();
}
