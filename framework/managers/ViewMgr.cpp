/*
 * Holds the viewers, cameras, lights, materials, images and texts of one framework, and gives the
 * viewers their cameras, OpenGL ports and textures. Entities arrive through OnEntityAdded and
 * leave through OnEntityRemoved or ForgetWorld, which sort them by kind into the lists and pass
 * shapes, lights and cameras on to the render manager. The first listed camera is the fallback for
 * viewers that lose theirs and the one the 3D cursor updaters follow. Ports form two sharing
 * groups, accelerated and other, and texture and display list names wait in queues for their group
 * until one of its contexts can be made current. Init comes before use; Teardown needs the
 * framework still alive.
 */
#include "framework/managers/ViewMgr.h"

#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/text/String.h"
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkLinks.h"
#include "framework/hub/FrameworkMgr.h"
#include "framework/loop/UpdateScheduler.h"
#include "render/RenderClassIds.h"
#include "render/media/Image.h"
#include "render/media/TextureBuffer.h"
#include "render/ports/GraphPortMem_OGL.h"
#include "render/ports/GraphPortPicking_OGL.h"
#include "render/ports/GraphPortWnded_OGL.h"
#include "render/ports/GraphPortWndless_OGL.h"
#include "render/ports/PickBuffer.h"
#include "render/ports/PixelFormatCache.h"
#include "render/ports/VertexFormat.h"
#include "render/viewers/MeasurementViewer.h"
#include "render/viewers/OffscreenViewer.h"
#include "render/viewers/Viewer3D.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageMapInterface.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/processing/Processor.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

namespace {
// Cameras above this world index are in no world: standard views.
constexpr int32_t kLastWorldIndex = 4092;

template <typename T>
bool Contains(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Takes out the first match and keeps the order of the rest, which matters for m_cameras, where
// position 0 has a special role. The result doubles as a membership test: RemoveLight and
// ReleaseViewerCamera act further only when the item was really listed.
template <typename T>
bool Erase(std::vector<T*>& list, const T* item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// A name of -1 stands for no GL object and is dropped. A name already waiting is not added again,
// so one flush hands it to the port once. The search is linear, which suits queues that are
// emptied regularly.
void QueueOnce(std::vector<int32_t>& queue, int32_t name) {
    if (name == -1 || std::find(queue.begin(), queue.end(), name) != queue.end()) return;
    queue.push_back(name);
}
}  // namespace

CZViewMgr::CZViewMgr() {
    m_minRenderBox.SetEmpty();
}

CZViewMgr::~CZViewMgr() {
    // Teardown sets m_framework to null, so a manager that was already torn down does not run it
    // twice.
    if (m_framework) Teardown();
    // The offscreen viewer was initialised with this manager and given a memory port, so it goes
    // while the port list is still filled. The ports are cleared last.
    m_offscreenViewer.reset();
    // Buffers still cached hold the cache's reference.
    for (CZTextureBuffer* buffer : m_textureCache) buffer->Release();
    m_textureCache.clear();
    m_ownedPorts.clear();
}

// ---------------------------------------------------------------------------
// Set-up and teardown

void CZViewMgr::Init(CZFramework* framework, IZViewOverlayHook* viewRecord) {
    // A null framework is accepted: the manager then has no material of its own and no pick
    // buffer, and CurrentWorld gives null.
    m_framework = framework;
    m_viewRecord = viewRecord;
    if (framework) {
        CZProperty* property = framework->Lifecycle().CreateProperty(zcid::kMaterial);
        m_ownMaterial = dynamic_cast<CZMaterial*>(property);
        if (m_ownMaterial) {
            m_ownMaterial->SetLoaded();
            // AddMaterial takes an anonymous material as the default one. Clearing the flag keeps
            // this material from being chosen that way.
            m_ownMaterial->SetAnonymous(false);
            m_ownMaterial->SetMainColorRGB(CZColor(1.0f, 1.0f, 1.0f, 1.0f));
        } else if (property) {
            // The property was created but is not a CZMaterial, so no member will refer to it; it
            // is given back here instead of being left with the framework.
            framework->Lifecycle().DeleteProperty(property);
        }
    }
    m_renderMgr.SetFramework(framework);
    // An image server never picks; otherwise the pick buffer opens its
    // picking port in this manager's sharing groups.
    if (framework && !framework->IsImageServer()) {
        m_pickBuffer = std::make_unique<CZPickBuffer>();
        m_pickBuffer->Attach(framework, this);
    }
    m_minRenderBox.SetEmpty();
}

// The order matters: the material and the cameras are destroyed through the framework, so
// m_framework may become null only after both are gone. DestroyCamera does nothing without it, and
// the cameras would stay alive.
void CZViewMgr::Teardown() {
    if (m_framework && m_ownMaterial) {
        m_framework->Lifecycle().DeleteProperty(m_ownMaterial);
    }
    m_ownMaterial = nullptr;
    // Cameras still listed are in no world the framework unloads.
    std::vector<CZCamera*> cameras;
    // The list is emptied before anything is destroyed. Should destroying a camera lead back to
    // RemoveCamera, that call finds it unlisted and returns, instead of changing the list during
    // the loop or giving viewers a replacement that is about to go too.
    cameras.swap(m_cameras);
    // Viewers let go of these cameras first, so none is left pointing at a destroyed one. The
    // camera is cleared directly, with no unlinking one by one, because the render manager is
    // cleared as a whole further down.
    for (ZViewerEntry& entry : m_viewers)
        if (entry.viewer && Contains(cameras, entry.viewer->GetCamera())) entry.viewer->SetCamera(nullptr);
    for (CZCamera* camera : cameras) {
        Erase(m_camerasInUse, camera);
        DestroyCamera(camera);
    }
    // Covers the standard view cameras that no viewer is using, and empties their slots in
    // m_standardViews as well.
    DestroyDeferredCameras();
    m_clipBox.SetEntity(nullptr);
    m_framework = nullptr;
    m_viewRecord = nullptr;
    m_renderMgr.Clear();
    if (m_pickBuffer) {
        m_pickBuffer->Detach();
        m_pickBuffer.reset();
    }
    m_lights.clear();
    m_materials.clear();
    m_images.clear();
    m_texts.clear();
    m_defaultMaterial = nullptr;
}

void CZViewMgr::DestroyCamera(CZCamera* camera) {
    if (!camera) return;
    if (m_framework) m_framework->Lifecycle().DestroyEntityNow(camera, false);
}

// A cache set on this manager takes precedence; otherwise the one of the framework manager
// singleton serves, so that managers without their own share it.
CZPixelFormatCache& CZViewMgr::FormatCache() {
    return m_formatCache ? *m_formatCache : CZFrameworkMgr::GetInstance().GetPixelFormatCache();
}

// Gives null without a framework or universe. Callers test for that, since viewers and ports can
// exist before the first world does.
CZWorld* CZViewMgr::CurrentWorld() const {
    CZUniverse* universe = m_framework ? m_framework->GetUniverse() : nullptr;
    return universe ? universe->GetWorld(universe->GetCurrentWorldIndex()) : nullptr;
}

// ---------------------------------------------------------------------------
// Viewers

CZViewMgr::ZViewerEntry* CZViewMgr::FindEntry(const CZViewer3D* viewer) {
    // The result points into m_viewers, so it must not be kept across AddViewer or RemoveViewer. A
    // null viewer matches nothing.
    for (ZViewerEntry& e : m_viewers)
        if (viewer && e.viewer == viewer) return &e;
    return nullptr;
}

const CZViewMgr::ZViewerEntry* CZViewMgr::FindEntry(const CZViewer3D* viewer) const {
    return const_cast<CZViewMgr*>(this)->FindEntry(viewer);
}

int32_t CZViewMgr::AddViewer(CZViewer3D* viewer) {
    if (!viewer) return GetViewerCount();
    const char* name = viewer->GetName();
    if (name && *name) {
        // The first hook with the viewer's name gets it and the search stops, so a later hook of
        // the same name is not told. Comparing the pointers first saves the string comparison when
        // both share one text.
        for (IZNamedViewHook* hook : m_namedViewHooks) {
            const char* hookName = hook->GetViewName();
            if (hookName == name || (hookName && std::strcmp(hookName, name) == 0)) {
                hook->SetViewer(viewer);
                break;
            }
        }
    }
    viewer->SetViewRecord(m_viewRecord);
    // The entry starts without a ray trace renderer; GetOrCreateRTRenderer makes one on first
    // demand.
    m_viewers.push_back(ZViewerEntry{viewer, nullptr});
    return GetViewerCount();
}

// The renderer is freed first because FreeRTRenderer finds it through the entry erased next. The
// camera is then unlinked, the current and drawing pointers are cleared, and a hook of the same
// name is told the view is gone. The viewer itself is not deleted: that is left to its owner, as
// in DestroyAuxViewers. A viewer that is not listed is ignored.
void CZViewMgr::RemoveViewer(CZViewer3D* viewer) {
    if (!FindEntry(viewer)) return;
    FreeRTRenderer(viewer);
    m_viewers.erase(std::find_if(m_viewers.begin(), m_viewers.end(),
                                 [viewer](const ZViewerEntry& e) { return e.viewer == viewer; }));
    ReleaseViewerCamera(viewer);
    if (m_currentViewer == viewer) m_currentViewer = nullptr;
    if (m_drawingViewer == viewer) m_drawingViewer = nullptr;
    const char* name = viewer->GetName();
    if (name && *name) {
        for (IZNamedViewHook* hook : m_namedViewHooks) {
            const char* hookName = hook->GetViewName();
            if (hookName == name || (hookName && std::strcmp(hookName, name) == 0)) {
                hook->SetViewer(nullptr);
                break;
            }
        }
    }
}

CZViewer3D* CZViewMgr::GetViewer(int32_t i) const {
    return i >= 0 && i < GetViewerCount() ? m_viewers[static_cast<size_t>(i)].viewer : nullptr;
}

CZViewer3D* CZViewMgr::FindViewerByClass(int32_t classId) const {
    for (const ZViewerEntry& e : m_viewers)
        if (e.viewer->GetClassID() == classId) return e.viewer;
    return nullptr;
}

// The old viewer loses its flag before the new one gets it, so the two are not both marked as
// current. The timer interval is worked out last, when m_currentViewer already names the new
// viewer. Null is allowed and leaves no current viewer; setting the same viewer again does
// nothing.
void CZViewMgr::SetCurrentViewer(CZViewer3D* viewer) {
    if (viewer == m_currentViewer) return;
    if (m_currentViewer) m_currentViewer->ClearIsCurrent();
    m_currentViewer = viewer;
    if (viewer) viewer->SetIsCurrent();
    if (CZUpdateScheduler* scheduler = m_framework ? m_framework->GetScheduler() : nullptr)
        scheduler->RecomputeTimerInterval();
}

// A viewer with painting disabled is reported as null but stays in m_currentViewer, so it is
// current again once painting is enabled. Code here that needs the viewer regardless of painting
// reads the field.
CZViewer3D* CZViewMgr::GetCurrentViewer() const {
    return m_currentViewer && m_currentViewer->IsPaintEnabled() ? m_currentViewer : nullptr;
}

CZViewer3D* CZViewMgr::GetDrawingViewer() const {
    return m_drawingViewer && m_drawingViewer->IsPaintEnabled() ? m_drawingViewer : nullptr;
}

// An inactive viewer does not count, even when the camera is set on it.
bool CZViewMgr::IsCameraViewed(const CZCamera* camera) const {
    if (!camera) return false;
    for (const ZViewerEntry& e : m_viewers)
        if (e.viewer->GetCamera() == camera && e.viewer->IsActive()) return true;
    return false;
}

void CZViewMgr::AddNamedViewHook(IZNamedViewHook* hook) {
    if (hook && !Contains(m_namedViewHooks, hook)) m_namedViewHooks.push_back(hook);
}

void CZViewMgr::RemoveNamedViewHook(IZNamedViewHook* hook) {
    Erase(m_namedViewHooks, hook);
}

IZRTRenderer* CZViewMgr::FindRTRenderer(const CZViewer3D* viewer) const {
    const ZViewerEntry* e = FindEntry(viewer);
    return e ? e->renderer.get() : nullptr;
}

IZRTRenderer* CZViewMgr::GetOrCreateRTRenderer(CZViewer3D* viewer) {
    ZViewerEntry* e = FindEntry(viewer);
    if (!e) return nullptr;
    if (e->renderer) return e->renderer.get();
    const ZRTRendererFactory factory = ZGetRTRendererFactory();
    if (!factory) return nullptr;
    std::unique_ptr<IZRTRenderer> renderer = factory(*viewer);
    // The renderer is stored only after Initialize succeeds. A failed one is destroyed on return
    // and the entry stays empty, so the next call tries again.
    if (!renderer || renderer->Initialize(m_framework) < 0) return nullptr;
    e->renderer = std::move(renderer);
    return e->renderer.get();
}

void CZViewMgr::FreeRTRenderer(CZViewer3D* viewer) {
    ZViewerEntry* e = FindEntry(viewer);
    if (!e || !e->renderer) return;
    // Stop comes before Release, so that the work has been told to end before the resources are
    // given up; the object is deleted last.
    e->renderer->Stop();
    e->renderer->Release();
    e->renderer.reset();
}

CZViewer3D* CZViewMgr::GetOffscreenViewer() {
    // The search is by class, so an offscreen viewer that somebody else added is returned too. In
    // that case m_offscreenViewer stays empty and DestroyAuxViewers leaves that viewer alone.
    if (CZViewer3D* viewer = FindViewerByClass(zcid::kOffscreenViewer)) return viewer;
    auto viewer = std::make_unique<CZOffscreenViewer>();
    const bool poolList = m_framework && m_framework->IsPoolListed();
    if (viewer->Initialize(poolList, m_framework, this) < 0) return nullptr;
    // The port starts at one pixel. The viewer becomes a member and is listed only after both
    // steps succeed; on failure the local pointer deletes it and a later call starts afresh.
    if (viewer->AttachMemoryPort(1, 1) < 0) return nullptr;
    m_offscreenViewer = std::move(viewer);
    AddViewer(m_offscreenViewer.get());
    return m_offscreenViewer.get();
}

CZMeasurementViewer* CZViewMgr::GetMeasurementViewer() {
    if (CZViewer3D* viewer = FindViewerByClass(zcid::kMeasurementViewer))
        return static_cast<CZMeasurementViewer*>(viewer);
    // Before the first stream there is no world for its camera.
    CZWorld* world = CurrentWorld();
    if (!world || !m_framework) return nullptr;
    // The pose and the camera are both put into the current world under this index, the pose first
    // so that it already belongs there when the camera refers to it.
    const int32_t index = world->GetWorldIndex();
    auto* pose = dynamic_cast<CZFullKS*>(m_framework->Entities().CreateProperty(zcid::kFullKS));
    if (!pose) return nullptr;
    pose->SetLoaded();
    m_framework->WorldLists().AddPropertyToWorld(pose, index);
    auto* camera = dynamic_cast<CZCamera*>(m_framework->Entities().CreateObject(zcid::kCamera));
    if (!camera) return nullptr;
    camera->SetKS(pose);
    camera->SetRenderStyle(zrs::kFlatToon);
    m_framework->Lifecycle().AddObject(camera, index);
    auto viewer = std::make_unique<CZMeasurementViewer>();
    const bool poolList = m_framework->IsPoolListed();
    if (viewer->Initialize(poolList, m_framework, this) < 0) return nullptr;
    // Goes through SetViewerCamera rather than the viewer itself, so that the render manager links
    // the camera with the shapes' shaders.
    SetViewerCamera(viewer.get(), camera);
    if (viewer->AttachMemoryPort(1, 1) < 0) {
        // The camera was linked in the render manager a moment ago. The link has to be undone
        // before the viewer is deleted on return.
        ReleaseViewerCamera(viewer.get());
        return nullptr;
    }
    m_measurementViewer = std::move(viewer);
    AddViewer(m_measurementViewer.get());
    return m_measurementViewer.get();
}

// This and the other measurement setters get their viewer from GetMeasurementViewer, so the first
// of them to be called makes it. While there is no current world they change nothing and return a
// failure code.
int32_t CZViewMgr::SetMeasureTextStyle(const char* fontName, int32_t fontHeight, const CZColor& fontColor,
                                       const char* fractionStyle, float formatScale) {
    CZMeasurementViewer* viewer = GetMeasurementViewer();
    if (!viewer) return -1;
    viewer->SetTextStyle(fontName, fontHeight, fontColor, fractionStyle, formatScale);
    return zr::kOk;
}

int32_t CZViewMgr::SetMeasureImageSize(int32_t width, int32_t height, float resolution) {
    CZMeasurementViewer* viewer = GetMeasurementViewer();
    if (!viewer) return zr::kFail;
    viewer->SetImageSize(width, height, resolution);
    return zr::kOk;
}

int32_t CZViewMgr::SetMeasureStringMetrics(float spacing, float height, const CZColor& lineColor,
                                           const CZColor& tickColor) {
    CZMeasurementViewer* viewer = GetMeasurementViewer();
    if (!viewer) return -1;
    viewer->SetStringMetrics(spacing, height, lineColor, tickColor);
    return zr::kOk;
}

int32_t CZViewMgr::SetMeasuredObjects(const char* text) {
    CZMeasurementViewer* viewer = GetMeasurementViewer();
    if (!viewer) return zr::kFail;
    viewer->SetMeasuredObjectsFromText(text);
    return zr::kOk;
}

int32_t CZViewMgr::SetMeasurePrintViewpoint(const CZVector3& position, const CZVector3& viewDirection,
                                            const CZVector3& up) {
    CZMeasurementViewer* viewer = GetMeasurementViewer();
    if (!viewer) return -1;
    viewer->SetPrintViewpoint(position, viewDirection, up);
    return zr::kOk;
}

int32_t CZViewMgr::SetMeasureLabelStacks(const char* text) {
    CZMeasurementViewer* viewer = GetMeasurementViewer();
    if (!viewer) return zr::kFail;
    viewer->SetLabelStacks(text);
    return zr::kOk;
}

bool CZViewMgr::GetLargestMeasurePortSize(int32_t& width, int32_t& height) {
    // Both sizes are zeroed first, so a caller that ignores the result reads 0 by 0 and not
    // leftover values.
    width = 0;
    height = 0;
    CZMeasurementViewer* viewer = GetMeasurementViewer();
    IZGraphPort3D* port = viewer ? viewer->GetPort() : nullptr;
    // glGetIntegerv answers for the current context, so the port has to be made current before the
    // query. GL_MAX_VIEWPORT_DIMS fills two integers, the largest width and then the largest
    // height.
    if (!port || port->MakeCurrent() < 0) return false;
    GLint largest[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    width = std::max<GLint>(largest[0], 0);
    height = std::max<GLint>(largest[1], 0);
    return true;
}

// RemoveViewer has to come first: it still asks the viewer for its name and camera, and it takes
// the entry out before the pointer dies. Then the memory port is detached, the viewer reset and
// finally deleted. A viewer that is no longer listed is not touched here.
void CZViewMgr::DestroyAuxViewers() {
    if (m_measurementViewer && FindEntry(m_measurementViewer.get())) {
        RemoveViewer(m_measurementViewer.get());
        m_measurementViewer->DetachMemoryPort();
        m_measurementViewer->Reset();
        m_measurementViewer.reset();
    }
    if (m_offscreenViewer && FindEntry(m_offscreenViewer.get())) {
        RemoveViewer(m_offscreenViewer.get());
        m_offscreenViewer->DetachMemoryPort();
        m_offscreenViewer->Reset();
        m_offscreenViewer.reset();
    }
}

// ---------------------------------------------------------------------------
// Cameras

void CZViewMgr::AddCamera(CZCamera* camera) {
    if (!camera || Contains(m_cameras, camera)) return;
    m_cameras.push_back(camera);
    // The shared clip box is given only to a camera that has none, so a camera keeps its own.
    if (!camera->GetClipBox() && m_clipBox.GetEntity()) camera->SetClipBox(m_clipBox.GetEntity());
    // The camera that makes the list non-empty becomes the first one, which the 3D cursor updaters
    // of the current world follow.
    if (m_cameras.size() == 1) RetargetCursorUpdaters(camera);
}

void CZViewMgr::RemoveCamera(CZCamera* camera) {
    const auto it = std::find(m_cameras.begin(), m_cameras.end(), camera);
    if (!camera || it == m_cameras.end()) return;
    const bool wasFirst = it == m_cameras.begin();
    // Chosen while the camera is still listed. With cameras A, B, C: removing B or C gives A,
    // removing A gives B, and removing A when it is alone gives null, which leaves its viewers
    // without a camera.
    CZCamera* replacement = !wasFirst ? m_cameras[0] : (m_cameras.size() >= 2 ? m_cameras[1] : nullptr);
    for (ZViewerEntry& e : m_viewers) {
        if (e.viewer->GetCamera() != camera) continue;
        ReleaseViewerCamera(e.viewer);
        if (replacement) SetViewerCamera(e.viewer, replacement);
    }
    // Searched again instead of using the iterator from above, which would be invalid if a call
    // made in the loop had changed m_cameras.
    m_cameras.erase(std::find(m_cameras.begin(), m_cameras.end(), camera));
    // The shared clip box is dropped together with a camera that uses it, so cameras added later
    // do not receive it. Cameras that already have the box keep it.
    if (camera->GetClipBox() && camera->GetClipBox() == m_clipBox.GetEntity()) m_clipBox.SetEntity(nullptr);
    if (wasFirst) RetargetCursorUpdaters(replacement);
}

CZCamera* CZViewMgr::GetCamera(int32_t i) const {
    return i >= 0 && i < GetTrackedCount() ? m_cameras[static_cast<size_t>(i)] : nullptr;
}

CZCamera* CZViewMgr::FindCameraByName(const char* name) const {
    if (!name || !*name) return nullptr;
    // The first match in list order wins. A camera that is not exposed by name is passed over even
    // when its name fits.
    for (CZCamera* camera : m_cameras)
        if (camera->IsExposedByName() && compare_cstr(camera->GetName().GetText(), name) == 0) return camera;
    return nullptr;
}

// The old camera is released first, so that its link in the render manager ends and a standard
// view goes back to the waiting list. A null camera leaves the viewer with none. The scheduler is
// told afterwards that the graph changed and a redraw is due, even when the new camera equals the
// old one.
void CZViewMgr::SetViewerCamera(CZViewer3D* viewer, CZCamera* camera) {
    if (!viewer) return;
    ReleaseViewerCamera(viewer);
    viewer->SetCamera(camera);
    if (camera) m_renderMgr.LinkCamera(camera, m_defaultMaterial, CurrentWorld());
    if (CZUpdateScheduler* scheduler = m_framework ? m_framework->GetScheduler() : nullptr) {
        scheduler->SetForceRedraw();
        scheduler->MarkGraphChanged();
    }
}

// Unlike SetViewerCamera alone, this also makes the 3D cursor updaters follow the camera.
void CZViewMgr::SwitchCamera(CZViewer3D* viewer, CZCamera* camera) {
    SetViewerCamera(viewer, camera);
    RetargetCursorUpdaters(camera);
}

void CZViewMgr::ApplyCurrentCamera(CZViewer3D* viewer) {
    if (CZCamera* first = GetFirstCamera()) SetViewerCamera(viewer, first);
}

// Undoes both ways a viewer can get a camera. One listed in m_camerasInUse is a standard view
// taken by ReadViewerCamera: it returns to the deferred list, where another viewer can take it or
// DestroyDeferredCameras ends it. A camera that lives in a world is just unlinked.
void CZViewMgr::ReleaseViewerCamera(CZViewer3D* viewer) {
    CZCamera* camera = viewer ? viewer->GetCamera() : nullptr;
    if (!camera) return;
    viewer->SetCamera(nullptr);
    m_renderMgr.UnlinkCamera(camera, CurrentWorld());
    if (Erase(m_camerasInUse, camera)) m_deferredCameras.push_back(camera);
}

// Reaches the updaters of the current world only. The class ID is compared first, which spares the
// other processors the dynamic cast, and an updater that already has this camera is not set again.
// Null is passed when the last camera goes.
void CZViewMgr::RetargetCursorUpdaters(CZCamera* camera) {
    CZWorld* world = CurrentWorld();
    if (!world) return;
    const auto& processors = world->GetProcessors();
    for (int32_t i = 0; i < processors.GetCount(); ++i) {
        CZProcessor* p = processors[i];
        if (!p || p->GetClassID() != zcid::k3DCursorUpdater) continue;
        if (auto* updater = dynamic_cast<IZ3DCursorUpdater*>(p);
            updater && updater->GetCursorCamera() != camera)
            updater->SetCamera(camera);
    }
}

void CZViewMgr::DestroyDeferredCameras() {
    std::vector<CZCamera*> cameras;
    // The list is swapped out first, so changes to m_deferredCameras during the destruction do not
    // disturb the loop. Cameras in m_camerasInUse are not listed here and survive.
    cameras.swap(m_deferredCameras);
    for (CZCamera* camera : cameras) {
        // A slot still naming the camera would dangle, and WriteViewerCamera and ReadViewerCamera
        // both look cameras up there.
        for (CZCamera*& slot : m_standardViews)
            if (slot == camera) slot = nullptr;
        DestroyCamera(camera);
    }
}

CZCamera* CZViewMgr::GetDeferredCamera(int32_t i) const {
    return i >= 0 && i < GetDeferredDeleteCount() ? m_deferredCameras[static_cast<size_t>(i)] : nullptr;
}

// Numbers are limited to 16 bits, which is what ReadViewerCamera keeps of a stored number. The
// table grows as needed with null slots: number 5 in an empty table gives six slots, 0 to 4 of
// them null. The slot alone is not enough for a viewer to receive the camera; it must also be in
// the deferred list through AddDeferredCamera.
void CZViewMgr::SetStandardView(int32_t number, CZCamera* camera) {
    if (number < 0 || number > 0xFFFF) return;
    if (m_standardViews.size() <= static_cast<size_t>(number))
        m_standardViews.resize(static_cast<size_t>(number) + 1, nullptr);
    m_standardViews[static_cast<size_t>(number)] = camera;
}

void CZViewMgr::AddDeferredCamera(CZCamera* camera) {
    if (camera && !Contains(m_deferredCameras, camera)) m_deferredCameras.push_back(camera);
}

// Uses m_currentViewer directly, so it also works while painting is disabled. The style is written
// only when it differs, which avoids a needless change on the camera.
void CZViewMgr::BeginRayTraceStyle() {
    CZCamera* camera = m_currentViewer ? m_currentViewer->GetCamera() : nullptr;
    if (camera && camera->GetRenderStyle() != 6) camera->SetRenderStyle(6);
}

void CZViewMgr::EndRayTraceStyle() {
    CZCamera* camera = m_currentViewer ? m_currentViewer->GetCamera() : nullptr;
    // Acts only on a camera still at style 6, so a style set in between stays. The style from
    // before BeginRayTraceStyle is not remembered; the camera ends at 5.
    if (camera && camera->GetRenderStyle() == 6) camera->SetRenderStyle(5);
}

// Writes a flag and then one of two forms. A camera with world index 4093 or higher gives true and
// its slot number in m_standardViews, or -1 when no slot holds it. A camera at 4092 or below gives
// false and an entity reference, as does a viewer with no camera. ReadViewerCamera depends on this
// order.
int32_t CZViewMgr::WriteViewerCamera(CZOStream& stream, CZViewer3D& viewer) {
    CZCamera* camera = viewer.GetCamera();
    const bool standard = camera && camera->GetWorldIndex() > kLastWorldIndex;
    int32_t r = stream.WriteBool(standard);
    if (r < 0) return r;
    if (standard) {
        int32_t number = -1;
        for (size_t i = 0; i < m_standardViews.size(); ++i)
            if (m_standardViews[i] == camera) number = static_cast<int32_t>(i);
        return stream.WriteLong(number);
    }
    if (!m_framework) return stream.WriteLong(-1);
    return m_framework->Lifecycle().WriteReference(stream, camera);
}

int32_t CZViewMgr::ReadViewerCamera(CZIStream& stream, CZViewer3D& viewer) {
    bool standard = false;
    int32_t r = stream.ReadBool(standard);
    if (r < 0) return r;
    if (!standard) {
        if (!m_framework) return zr::kFail;
        CZEntity* entity = nullptr;
        r = m_framework->Lifecycle().ReadReference(stream, zcid::kCamera, entity);
        if (r < 0) return r;
        // A reference that resolves to nothing, or to something other than a camera, leaves the
        // viewer's camera as it was and still counts as a successful read.
        if (auto* camera = dynamic_cast<CZCamera*>(entity)) SetViewerCamera(&viewer, camera);
        return r;
    }
    int32_t number = 0;
    r = stream.ReadLong(number);
    if (r < 0) return r;
    // Tested before the mask below, which would turn -1 into slot 65535.
    if (number == -1) return r;
    // Only the low 16 bits choose the slot: a stored 0x00010002 gives slot 2.
    const size_t slot = static_cast<uint32_t>(number) & 0xFFFFu;
    if (slot >= m_standardViews.size()) return r;
    CZCamera* camera = m_standardViews[slot];
    // The camera must be waiting in the deferred list. One that is missing there may be in use by
    // another viewer, and taking it would make two viewers share it. The value has been read in
    // full by now, so returning r leaves the stream at the right place.
    if (!camera || !Contains(m_deferredCameras, camera) || viewer.GetCamera() == camera) return r;
    // The viewer's old camera goes first, and if it was a standard view it joins the deferred
    // list. The new one then leaves that list, so DestroyDeferredCameras cannot delete it while it
    // is shown, and enters m_camerasInUse, which is how ReleaseViewerCamera knows to give it back.
    ReleaseViewerCamera(&viewer);
    Erase(m_deferredCameras, camera);
    viewer.SetCamera(camera);
    m_camerasInUse.push_back(camera);
    m_renderMgr.LinkCamera(camera, m_defaultMaterial, CurrentWorld());
    return r;
}

// ---------------------------------------------------------------------------
// Scene lists

void CZViewMgr::AddLight(CZLight* light) {
    if (!light || Contains(m_lights, light)) return;
    // Directional lights go to the end and the others to the front, so the directional ones stay
    // together at the back. Adding directional D, then P, then directional E, then Q gives Q, P,
    // D, E.
    if (light->IsKindOf(zcid::kDirectionalLight))
        m_lights.push_back(light);
    else
        m_lights.insert(m_lights.begin(), light);
    m_renderMgr.AddLight(light);
}

void CZViewMgr::RemoveLight(CZLight* light) {
    // A light that was never listed is not reported to the render manager either.
    if (!Erase(m_lights, light)) return;
    m_renderMgr.RemoveLight(light);
}

CZLight* CZViewMgr::GetLight(int32_t index) {
    return index >= 0 && index < GetLightCount() ? m_lights[static_cast<size_t>(index)] : nullptr;
}

void CZViewMgr::AddShape(CZObject* shape) {
    if (auto* s = dynamic_cast<CZShape*>(shape)) m_renderMgr.CreateShapeShaders(s, m_defaultMaterial);
}

void CZViewMgr::RemoveShape(CZObject* shape) {
    auto* s = dynamic_cast<CZShape*>(shape);
    // ForgetWorld removes the cameras before the shapes, so when no camera stays linked the
    // detaching is skipped for each shape of the world.
    if (s && m_renderMgr.GetLinkedCameraCount() > 0) m_renderMgr.DetachShapeShaders(s, true);
}

void CZViewMgr::AddMaterial(CZMaterial* material) {
    if (!material || Contains(m_materials, material)) return;
    m_materials.push_back(material);
    // When several anonymous materials are added, the last one becomes the default. Shapes and
    // cameras linked from then on are given it.
    if (material->IsAnonymous()) m_defaultMaterial = material;
}

void CZViewMgr::RemoveMaterial(CZMaterial* material) {
    if (!Erase(m_materials, material)) return;
    if (material->IsAnonymous()) m_defaultMaterial = nullptr;
}

void CZViewMgr::AddImage(CZEntity* image) {
    if (image && !Contains(m_images, image)) m_images.push_back(image);
}

void CZViewMgr::RemoveImage(CZEntity* image) {
    Erase(m_images, image);
}

namespace {

// The first listed image, linked or not as asked, whose file name (or URL)
// is the text.
CZEntity* FindImage(const std::vector<CZEntity*>& images, const char* text, bool linked) {
    if (!text || !*text) return nullptr;
    for (CZEntity* entity : images) {
        auto* image = dynamic_cast<CZImage*>(entity);
        if (!image || image->IsLinked() != linked) continue;
        // The comparison is exact, including case. Linked images are matched by URL and the others
        // by file name, so a text can find one kind and miss the other.
        const CZString& name = linked ? image->GetURL() : image->GetFileName();
        if (name.GetText() && std::strcmp(name.GetText(), text) == 0) return entity;
    }
    return nullptr;
}

}  // namespace

CZEntity* CZViewMgr::FindImageByName(const char* text) const {
    return FindImage(m_images, text, false);
}

CZEntity* CZViewMgr::FindLinkedImageByURL(const char* text) const {
    return FindImage(m_images, text, true);
}

void CZViewMgr::Add2DText(CZEntity* text) {
    if (text && !Contains(m_texts, text)) m_texts.push_back(text);
}

void CZViewMgr::Remove2DText(CZEntity* text) {
    Erase(m_texts, text);
}

void CZViewMgr::OnNavigatorAdded() {
    m_renderMgr.BroadcastNavigatorAdded();
}

void CZViewMgr::OnNavigatorRemoved() {
    m_renderMgr.BroadcastNavigatorRemoved();
}

void CZViewMgr::SetDefaultMaterialForBackground(const CZColor& background) {
    if (!m_ownMaterial) return;
    // All three channels must exceed 0.7 for the material to turn black. A background of (0.8,
    // 0.8, 0.8) gives black, while (1, 1, 0) gives white because blue is too low, and so does
    // exactly 0.7 in a channel.
    const bool light = background.r > 0.7f && background.g > 0.7f && background.b > 0.7f;
    const float v = light ? 0.0f : 1.0f;
    m_ownMaterial->SetMainColorRGB(CZColor(v, v, v, 1.0f));
}

// The three tests exclude one another by the else chain, and the static cast relies on IsObject
// being true for objects alone. Kinds that no list wants pass through without effect.
void CZViewMgr::OnEntityAdded(CZEntity* entity) {
    if (!entity) return;
    if (entity->IsObject())
        OnObjectAdded(static_cast<CZObject*>(entity));
    else if (entity->IsProperty())
        OnPropertyAdded(entity);
    else if (entity->IsDataMap())
        OnDataMapAdded(entity);
}

void CZViewMgr::OnObjectAdded(CZObject* object) {
    // The object names its shape class itself (shapes are most of what a
    // stream installs): no kind checks that walk the class chain first.
    if (CZShape* shape = object->AsShape()) {
        m_renderMgr.CreateShapeShaders(shape, m_defaultMaterial);
    } else if (object->IsKindOf(zcid::kCamera)) {
        AddCamera(static_cast<CZCamera*>(object));
    } else if (object->IsKindOf(zcid::kLight)) {
        AddLight(static_cast<CZLight*>(object));
    }
}

void CZViewMgr::OnPropertyAdded(CZEntity* property) {
    if (property->IsKindOf(zcid::kMaterial)) AddMaterial(static_cast<CZMaterial*>(property));
}

void CZViewMgr::OnDataMapAdded(CZEntity* dataMap) {
    // Text is tested before image here and in OnEntityRemoved alike. The two orders must agree, or
    // an entity that is of both kinds would be added to one list and looked for in the other.
    if (dataMap->IsKindOf(zcid::k2DText))
        Add2DText(dataMap);
    else if (dataMap->IsKindOf(zcid::kImage))
        AddImage(dataMap);
}

// Takes any entity, including null and ones that were never added: the Remove methods look the
// entity up themselves. Nothing is destroyed here, only forgotten.
void CZViewMgr::OnEntityRemoved(CZEntity* entity) {
    if (!entity) return;
    if (entity->IsKindOf(zcid::kCamera)) {
        RemoveCamera(static_cast<CZCamera*>(entity));
    } else if (entity->IsKindOf(zcid::kLight)) {
        RemoveLight(static_cast<CZLight*>(entity));
    } else if (entity->IsKindOf(zcid::kShape)) {
        RemoveShape(static_cast<CZObject*>(entity));
    } else if (entity->IsKindOf(zcid::kMaterial)) {
        RemoveMaterial(static_cast<CZMaterial*>(entity));
    } else if (entity->IsKindOf(zcid::k2DText)) {
        Remove2DText(entity);
    } else if (entity->IsKindOf(zcid::kImage)) {
        RemoveImage(entity);
    }
}

void CZViewMgr::ForgetWorld(CZWorld& world) {
    // Cameras first, so that unlinking them walks shapes that still have
    // their shaders; then everything else.
    const auto& objects = world.GetObjects();
    // Walked from the end, so that an entry leaving the world's list during its own removal does
    // not shift the ones still to be visited.
    for (int32_t i = objects.GetCount() - 1; i >= 0; --i)
        if (objects[i] && objects[i]->IsKindOf(zcid::kCamera)) OnEntityRemoved(objects[i]);
    for (int32_t i = objects.GetCount() - 1; i >= 0; --i)
        if (objects[i] && !objects[i]->IsKindOf(zcid::kCamera)) OnEntityRemoved(objects[i]);
    const auto& properties = world.GetProperties();
    for (int32_t i = properties.GetCount() - 1; i >= 0; --i) OnEntityRemoved(properties[i]);
    const auto& maps = world.GetDataMaps();
    for (int32_t i = maps.GetCount() - 1; i >= 0; --i) OnEntityRemoved(maps[i]);
}

void CZViewMgr::CheckRenderChanges() {
    m_renderMgr.CheckLightChanges(CurrentWorld(), m_materials);
}

// ---------------------------------------------------------------------------
// Texture cache

CZTextureBuffer* CZViewMgr::FindTextureBuffer(const char* name) {
    if (!name || !*name) return nullptr;
    for (CZTextureBuffer* buffer : m_textureCache) {
        const char* text = buffer->GetName().GetText();
        if (text == name || (text && std::strcmp(text, name) == 0)) {
            // The caller gets a reference of its own and has to return it through
            // ReleaseTextureBuffer. A buffer without a name is never found, so it cannot be shared
            // by lookup.
            buffer->AddRef();
            return buffer;
        }
    }
    return nullptr;
}

CZTextureBuffer* CZViewMgr::GetTextureBufferFromFile(const char* name, const char* path) {
    if (CZTextureBuffer* found = FindTextureBuffer(name)) return found;
    auto* buffer = new CZTextureBuffer();
    // Without a path the name itself is used as the file. The buffer enters the cache only when
    // loading worked, so a failed name is tried again next time.
    if (buffer->LoadFromFile(name, path ? path : name) < 0) {
        buffer->Release();
        return nullptr;
    }
    m_textureCache.push_back(buffer);
    return buffer;
}

CZTextureBuffer* CZViewMgr::GetTextureBufferFromMemory(const char* name, int32_t size, const uint8_t* bytes,
                                                       bool keep) {
    // The name alone decides: when it is cached already, the size and bytes passed here are
    // ignored.
    if (CZTextureBuffer* found = FindTextureBuffer(name)) return found;
    auto* buffer = new CZTextureBuffer();
    if (buffer->LoadFromMemory(name, size, bytes, keep) < 0) {
        buffer->Release();
        return nullptr;
    }
    m_textureCache.push_back(buffer);
    return buffer;
}

CZTextureBuffer* CZViewMgr::CreateTextureBuffer(const char* name, uint8_t* pixels, int32_t width,
                                                int32_t height, int32_t pixelKind, float minAlpha,
                                                float maxAlpha) {
    // Makes a new buffer without looking for the name. If the name is already cached,
    // FindTextureBuffer goes on returning the earlier entry, since it searches from the front.
    auto* buffer = new CZTextureBuffer();
    buffer->AdoptPixels(name, pixels, width, height, pixelKind, minAlpha, maxAlpha);
    m_textureCache.push_back(buffer);
    return buffer;
}

void CZViewMgr::ReleaseTextureBuffer(CZTextureBuffer* buffer) {
    if (!buffer) return;
    // The entry is removed just before the last reference goes, so the cache holds no dead
    // pointer. With a count of 2 the first call lowers it to 1 and keeps the entry; the second
    // call takes the entry out and then frees the buffer. Calling Release on the buffer directly
    // would miss this step.
    if (buffer->GetRefCount() == 1) Erase(m_textureCache, buffer);
    buffer->Release();
}

// ---------------------------------------------------------------------------
// Ports

CZGraphPort_OGL* CZViewMgr::FirstOther() const {
    // Ports without a context, such as a picking port nobody has picked in, are passed over: there
    // is nothing in them to share with or to make current.
    for (CZGraphPort_OGL* port : m_others)
        if (port->GetContext()) return port;
    return nullptr;
}

// The group list keeps a plain pointer and m_ownedPorts the ownership, so a port must leave both.
// The pointer has to be stored before the move, which empties the argument.
void CZViewMgr::RegisterPort(std::unique_ptr<CZGraphPort_OGL> port) {
    (port->IsHardwareAccelerated() ? m_accelerated : m_others).push_back(port.get());
    m_ownedPorts.push_back(std::move(port));
}

// Releases what the group must give up, takes the port out of its list and passes ownership to the
// caller. The port is still open here, because releasing needs its context; closing it is the
// caller's next step. The result is null when this manager does not own the port.
std::unique_ptr<CZGraphPort_OGL> CZViewMgr::UnregisterPort(CZGraphPort_OGL* port) {
    if (Contains(m_accelerated, port)) {
        ReleaseGroupResources(*port, true);
        Erase(m_accelerated, port);
    } else if (Contains(m_others, port)) {
        // The group's textures and lists live as long as one of its
        // contexts does (a picking port never picked in has none).
        const bool lastContext =
            port->GetContext() &&
            std::none_of(m_others.begin(), m_others.end(),
                         [port](CZGraphPort_OGL* other) { return other != port && other->GetContext(); });
        if (lastContext) ReleaseGroupResources(*port, false);
        Erase(m_others, port);
    }
    std::unique_ptr<CZGraphPort_OGL> owned;
    for (auto it = m_ownedPorts.begin(); it != m_ownedPorts.end(); ++it) {
        if (it->get() != port) continue;
        owned = std::move(*it);
        m_ownedPorts.erase(it);
        break;
    }
    return owned;
}

// Textures and display lists of the group are released while a context of
// the group is current: image maps hand their textures to the queues, the
// materials their toon ramps', and the queues are flushed through the port.
void CZViewMgr::ReleaseGroupResources(CZGraphPort_OGL& port, bool accelerated) {
    // If the context cannot be made current, no GL call may be made: nothing is released and the
    // queued names stay for a later flush.
    if (port.MakeCurrent() < 0) return;
    if (CZWorld* world = CurrentWorld()) {
        const auto& maps = world->GetDataMaps();
        for (int32_t i = 0; i < maps.GetCount(); ++i) {
            CZEntity* map = maps[i];
            if (!map || !map->IsKindOf(zcid::kImageMap)) continue;
            if (auto* image = dynamic_cast<IZImageMap*>(map)) {
                if (accelerated)
                    image->ReleaseTextures();
                else
                    image->ReleaseSharedTextures();
            }
        }
    }
    for (CZMaterial* material : m_materials) {
        if (accelerated)
            material->ReleaseToonRampHandle1();
        else
            material->ReleaseToonRampHandle2();
    }
    if (accelerated)
        FlushQueues(port, m_textureDeletions, m_listDeletions, false);
    else
        FlushQueues(port, m_sharedTextureDeletions, m_sharedListDeletions, true);
}

// The port must be current and belong to the group the names come from. Both queues are empty
// afterwards, so a name is not deleted a second time by the next flush.
void CZViewMgr::FlushQueues(CZGraphPort_OGL& port, std::vector<int32_t>& textures,
                            std::vector<int32_t>& lists, bool shared) {
    for (int32_t name : textures) {
        if (shared)
            port.DeleteSharedTexture(name);
        else
            port.DeleteTexture(name);
    }
    for (int32_t name : lists) {
        if (shared)
            port.DeleteSharedDisplayList(name);
        else
            port.DeleteDisplayList(name);
    }
    textures.clear();
    lists.clear();
}

// Each group is handled on its own, through its first usable port. A context is switched only when
// something is queued, and if that fails the names stay in the queue for the next call.
void CZViewMgr::FlushDeferredDeletions() {
    if (CZGraphPort_OGL* port = FirstAccelerated();
        port && (!m_textureDeletions.empty() || !m_listDeletions.empty()) && port->MakeCurrent() >= 0)
        FlushQueues(*port, m_textureDeletions, m_listDeletions, false);
    if (CZGraphPort_OGL* port = FirstOther();
        port && (!m_sharedTextureDeletions.empty() || !m_sharedListDeletions.empty()) &&
        port->MakeCurrent() >= 0)
        FlushQueues(*port, m_sharedTextureDeletions, m_sharedListDeletions, true);
}

// Callers need no current context, since the name just waits. It must go into the queue of its own
// group: GL names are unique within one sharing group, so the same number can mean a different
// texture in the other.
void CZViewMgr::QueueTextureDeletion(int32_t name) {
    QueueOnce(m_textureDeletions, name);
}
void CZViewMgr::QueueSharedTextureDeletion(int32_t name) {
    QueueOnce(m_sharedTextureDeletions, name);
}
void CZViewMgr::QueueDisplayListDeletion(int32_t name) {
    QueueOnce(m_listDeletions, name);
}
void CZViewMgr::QueueSharedDisplayListDeletion(int32_t name) {
    QueueOnce(m_sharedListDeletions, name);
}

CZGraphPortWnded_OGL* CZViewMgr::CreateWindowedGraphPort(ZHostWindow* window, int32_t width, int32_t height,
                                                         bool hardware, int32_t minSamples,
                                                         int32_t maxSamples) {
    auto port = std::make_unique<CZGraphPortWnded_OGL>();
    const bool imageServer = m_framework && m_framework->IsImageServer();
    // Mode 0 is passed only for a hardware port on an image server; a software port there, and any
    // port elsewhere, gets 2.
    const int32_t bufferMode = hardware && imageServer ? 0 : 2;
    if (port->Open(window, width, height, hardware, bufferMode, minSamples, maxSamples, FirstAccelerated(),
                   FirstOther(), FormatCache()) != zr::kOk)
        return nullptr;
    // The plain pointer is taken before the move, which leaves port empty. A port that fails to
    // open is deleted before this point and never enters a group.
    CZGraphPortWnded_OGL* out = port.get();
    RegisterPort(std::move(port));
    return out;
}

CZGraphPortWndless_OGL* CZViewMgr::CreateWindowlessGraphPort(int32_t width, int32_t height,
                                                             bool transparent) {
    auto port = std::make_unique<CZGraphPortWndless_OGL>();
    if (port->Open(width, height, FirstOther(), FormatCache(), transparent) != zr::kOk) return nullptr;
    CZGraphPortWndless_OGL* out = port.get();
    RegisterPort(std::move(port));
    return out;
}

// The picking port joins its group at once but makes its context at the
// first pick, sharing with the group's first port that has one by then:
// every framework makes a pick buffer, and few are ever picked in.
CZGraphPortPicking_OGL* CZViewMgr::CreatePickingGraphPort() {
    auto port = std::make_unique<CZGraphPortPicking_OGL>();
    // FirstOther runs when the port is first used, not now. By then it sees the ports opened in
    // between and skips this one, which has no context yet. The lambda holds this manager, so the
    // port must not be used after the manager is gone.
    port->OpenOnFirstUse([this](CZGraphPortPicking_OGL& p) { return p.Open(FirstOther(), FormatCache()); });
    CZGraphPortPicking_OGL* out = port.get();
    RegisterPort(std::move(port));
    return out;
}

CZGraphPortMem_OGL* CZViewMgr::CreateMemoryGraphPort(int32_t width, int32_t height) {
    auto port = std::make_unique<CZGraphPortMem_OGL>();
    if (port->Open(width, height, FirstAccelerated(), FirstOther(), FormatCache()) != zr::kOk) return nullptr;
    CZGraphPortMem_OGL* out = port.get();
    RegisterPort(std::move(port));
    return out;
}

void CZViewMgr::DestroyWindowedGraphPort(CZGraphPortWnded_OGL* port) {
    if (!port) return;
    // This holds the port until the end of the method, so Close runs on a live object that has
    // already left its group. Closing first would take away the context needed to release the
    // group's textures. The other Destroy methods follow the same order.
    auto owned = UnregisterPort(port);
    port->Close();
}

void CZViewMgr::DestroyWindowlessGraphPort(CZGraphPortWndless_OGL* port) {
    if (!port) return;
    auto owned = UnregisterPort(port);
    port->Close();
}

void CZViewMgr::DestroyPickingGraphPort(CZGraphPortPicking_OGL* port) {
    if (!port) return;
    auto owned = UnregisterPort(port);
    port->Close();
}

void CZViewMgr::DestroyMemoryGraphPort(CZGraphPortMem_OGL* port) {
    if (!port) return;
    auto owned = UnregisterPort(port);
    port->Close();
}

// ---------------------------------------------------------------------------
// IZViewerServices ports

IZGraphPort3D* CZViewMgr::CreateWindowedPort(ZHostWindow* window, int32_t width, int32_t height,
                                             bool hardware, int32_t minSamples, int32_t maxSamples) {
    return CreateWindowedGraphPort(window, width, height, hardware, minSamples, maxSamples);
}

void CZViewMgr::ReleaseWindowedPort(IZGraphPort3D* port) {
    // A port of another kind becomes null in the cast, and the destroy method ignores null. The
    // same holds for the windowless and memory ports below.
    DestroyWindowedGraphPort(dynamic_cast<CZGraphPortWnded_OGL*>(port));
}

IZGraphPort3D* CZViewMgr::CreateWindowlessPort(int32_t width, int32_t height) {
    return CreateWindowlessGraphPort(width, height, true);
}

void CZViewMgr::ReleaseWindowlessPort(IZGraphPort3D* port) {
    DestroyWindowlessGraphPort(dynamic_cast<CZGraphPortWndless_OGL*>(port));
}

IZGraphPort3D* CZViewMgr::CreateMemoryPort(int32_t width, int32_t height) {
    return CreateMemoryGraphPort(width, height);
}

void CZViewMgr::ReleaseMemoryPort(IZGraphPort3D* port) {
    DestroyMemoryGraphPort(dynamic_cast<CZGraphPortMem_OGL*>(port));
}

// ---------------------------------------------------------------------------
// Stream block

int32_t CZViewMgr::WriteToStream(CZOStream& stream) {
    // A 0 says that no block follows; ReadFromStream stops right after it.
    return stream.WriteLong(0);
}

int32_t CZViewMgr::ReadFromStream(CZIStream& stream) {
    int32_t flag = 0;
    int32_t r = stream.ReadLong(flag);
    // Any flag other than 1 ends the read with success and nothing more consumed. Flag 1 is
    // followed by a length and that many bytes, which are skipped unread.
    if (r < 0 || flag != 1) return r;
    int32_t length = 0;
    r = stream.ReadLong(length);
    if (r < 0) return r;
    // A length that would seek backwards or past the section is a broken block.
    if (length < 0 || (stream.BytesRemaining() >= 0 && length > stream.BytesRemaining()))
        return zr::kReadFail;
    // The length counts from just behind itself. If it was read up to position 108 and says 40,
    // reading goes on at 148. When BytesRemaining is negative, the check above sets no upper
    // limit.
    return stream.Seek(stream.Tell() + length);
}

// ---- The statistics overlay and the rubber band ----------------------------------------------------

int32_t CZViewMgr::GetWebItemCount() {
    return m_framework ? m_framework->WebIntegration().GetWebParamCount() : 0;
}

IZRubberBandSource* CZViewMgr::GetRubberBandSource() {
    if (!m_framework) return nullptr;
    // The sensor is known only as an entity, hence the cast to the interface. Without a selection
    // sensor, or with one that lacks the interface, the result is null.
    return dynamic_cast<IZSelectionSensorLink*>(m_framework->Sensors().GetSelectionSensor());
}
