#pragma once
// CZViewMgr: the framework's registry of what is drawn and of what drawing
// needs. One per framework, built and torn down with it.
//
// It keeps the viewers (one of them current, one drawing a frame now), the
// cameras of the universe and which viewer shows which, the lights (other
// lights before directional ones), materials, images and 2D texts the
// renderer walks, a cache of texture buffers by name, and the OpenGL ports.
// Every port is made through its factories here, so that a new context
// shares display lists and textures with the first port of its group
// (hardware-accelerated contexts, or the others); names of textures and
// display lists wait in queues until a context of their group is current.
// Its render manager keeps the per-camera shader instances.
//
// Ports are owned here from their factory to their destroy call; viewers are
// borrowed (the instance owns them) except the offscreen viewer, which is
// made and deleted here.
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/RenderMgr.h"
#include "render/viewers/ViewerServices.h"
#include "scene/entity/EntityAddr.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZCamera;
class CZEntity;
class CZFramework;
class CZGraphPort_OGL;
class CZGraphPortMem_OGL;
class CZGraphPortPicking_OGL;
class CZGraphPortWndless_OGL;
class CZGraphPortWnded_OGL;
class CZIStream;
class CZLight;
class CZMaterial;
class CZMeasurementViewer;
class CZObject;
class CZOStream;
class CZPixelFormatCache;
class CZTextureBuffer;
class CZViewer3D;
class CZWorld;
class IZViewOverlayHook;

// A processor that keeps the 3D cursor on a camera's view (class 81). The
// interaction layer implements it; the view manager retargets every such
// processor of the current world when the first camera changes.
class IZ3DCursorUpdater {
public:
    virtual ~IZ3DCursorUpdater() = default;
    virtual CZCamera* GetCursorCamera() const = 0;
    virtual void SetCamera(CZCamera* camera) = 0;
};

// Offered every viewer added under its name (and null when it leaves).
class IZNamedViewHook {
public:
    virtual ~IZNamedViewHook() = default;
    virtual const char* GetViewName() const = 0;
    virtual void SetViewer(CZViewer3D* viewer) = 0;
};

class CZViewMgr : public IZViewerServices {
public:
    CZViewMgr();
    ~CZViewMgr() override;
    CZViewMgr(const CZViewMgr&) = delete;
    CZViewMgr& operator=(const CZViewMgr&) = delete;

    // ---- Set-up and teardown --------------------------------------------------------
    // Binds the framework (and the overlay hook handed to each new viewer),
    // creates the own material (white, named) and binds the render manager.
    void Init(CZFramework* framework, IZViewOverlayHook* viewRecord);
    // Deletes the own material, every camera and deferred camera, drops the
    // clip-box link, forgets the framework and clears the render manager.
    void Teardown();
    CZFramework* GetFramework() const { return m_framework; }
    CZRenderMgr& GetRenderMgr() { return m_renderMgr; }
    // The pixel-format cache the factories choose formats through (the
    // pool's unless one is given).
    void SetPixelFormatCache(CZPixelFormatCache* cache) { m_formatCache = cache; }

    // ---- Viewers -----------------------------------------------------------------------
    // Appends the viewer (its hook and overlay record set): the new count.
    int32_t AddViewer(CZViewer3D* viewer);
    void RemoveViewer(CZViewer3D* viewer);
    int32_t GetViewerCount() const { return static_cast<int32_t>(m_viewers.size()); }
    CZViewer3D* GetViewer(int32_t i) const;
    // The number of cameras in the camera list.
    int32_t GetTrackedCount() const { return static_cast<int32_t>(m_cameras.size()); }
    CZViewer3D* FindViewerByClass(int32_t classId) const;
    void SetCurrentViewer(CZViewer3D* viewer);
    // The current or drawing viewer while it can paint (a port attached), else null.
    CZViewer3D* GetCurrentViewer() const;
    CZViewer3D* GetDrawingViewer() const;
    // The stored current viewer whether or not it can paint.
    CZViewer3D* GetCurrentViewerAlways() const { return m_currentViewer; }
    bool IsCameraViewed(const CZCamera* camera) const;
    void AddNamedViewHook(IZNamedViewHook* hook);
    void RemoveNamedViewHook(IZNamedViewHook* hook);

    // Ray-trace renderers, one per registered viewer, made on demand.
    IZRTRenderer* FindRTRenderer(const CZViewer3D* viewer) const override;
    IZRTRenderer* GetOrCreateRTRenderer(CZViewer3D* viewer) override;
    void FreeRTRenderer(CZViewer3D* viewer);

    // The offscreen viewer (class 220) on a 1 × 1 memory port, made and
    // registered on first use; null when it cannot be made.
    CZViewer3D* GetOffscreenViewer();
    // The measurement viewer (class 221), made and registered on first use:
    // a new pose and a camera in flat-toon style 5 join the current world,
    // and the viewer shows that camera on a 1 × 1 memory port. Null without
    // a current world (nothing is made then) or when it cannot be made.
    CZMeasurementViewer* GetMeasurementViewer();
    // The auxiliary viewers (measurement, then offscreen) leave, give their
    // ports back and are deleted.
    void DestroyAuxViewers();
    // The page's measurement settings, forwarded to the measurement viewer
    // (made when needed): 7, or -1 when there is none.
    [[nodiscard]] int32_t SetMeasureTextStyle(const char* fontName, int32_t fontHeight,
                                              const CZColor& fontColor, const char* fractionStyle,
                                              float formatScale);
    [[nodiscard]] int32_t SetMeasureImageSize(int32_t width, int32_t height, float resolution);
    [[nodiscard]] int32_t SetMeasureStringMetrics(float spacing, float height, const CZColor& lineColor,
                                                  const CZColor& tickColor);
    [[nodiscard]] int32_t SetMeasuredObjects(const char* text);
    [[nodiscard]] int32_t SetMeasurePrintViewpoint(const CZVector3& position, const CZVector3& viewDirection,
                                                   const CZVector3& up);
    // Replaces the viewer's label stacks by those of the text.
    [[nodiscard]] int32_t SetMeasureLabelStacks(const char* text);
    // The largest port size the measurement viewer's context draws
    // (GL_MAX_VIEWPORT_DIMS); false when there is no measurement viewer.
    bool GetLargestMeasurePortSize(int32_t& width, int32_t& height);

    // ---- Cameras -----------------------------------------------------------------------
    void AddCamera(CZCamera* camera);
    // Viewers showing it move to a replacement (the first camera, or the
    // second when it was first), or show none.
    void RemoveCamera(CZCamera* camera);
    CZCamera* GetFirstCamera() const { return m_cameras.empty() ? nullptr : m_cameras.front(); }
    CZCamera* GetCamera(int32_t i) const;
    CZCamera* FindCameraByName(const char* name) const;
    // The viewer shows the camera, linked in the render manager.
    void SetViewerCamera(CZViewer3D* viewer, CZCamera* camera);
    void SwitchCamera(CZViewer3D* viewer, CZCamera* camera);
    void ApplyCurrentCamera(CZViewer3D* viewer);
    void ReleaseViewerCamera(CZViewer3D* viewer);
    void RetargetCursorUpdaters(CZCamera* camera);
    void DestroyDeferredCameras();
    int32_t GetDeferredDeleteCount() const { return static_cast<int32_t>(m_deferredCameras.size()); }
    CZCamera* GetDeferredCamera(int32_t i) const;
    // Standard views: cameras in no world that a viewer refers to by number.
    void SetStandardView(int32_t number, CZCamera* camera);
    void AddDeferredCamera(CZCamera* camera);
    int32_t GetCamerasInUseCount() const { return static_cast<int32_t>(m_camerasInUse.size()); }
    void BeginRayTraceStyle();
    void EndRayTraceStyle();
    // The clip box given to cameras without one; none detaches.
    void SetClipBox(CZEntity* clipBox) { m_clipBox.SetEntity(clipBox); }
    CZEntity* GetClipBox() const { return m_clipBox.GetEntity(); }

    // ---- Scene lists ---------------------------------------------------------------------
    void AddLight(CZLight* light);
    void RemoveLight(CZLight* light);
    void AddShape(CZObject* shape);
    void RemoveShape(CZObject* shape);
    void AddMaterial(CZMaterial* material);
    void RemoveMaterial(CZMaterial* material);
    void AddImage(CZEntity* image);
    void RemoveImage(CZEntity* image);
    void Add2DText(CZEntity* text);
    void Remove2DText(CZEntity* text);
    int32_t GetMaterialCount() const { return static_cast<int32_t>(m_materials.size()); }
    int32_t GetImageCount() const { return static_cast<int32_t>(m_images.size()); }
    // The first listed image that is not linked and whose file name is the
    // text; null for a null or empty text or when none matches.
    CZEntity* FindImageByName(const char* text) const;
    // The first listed linked image whose URL is the text; likewise.
    CZEntity* FindLinkedImageByURL(const char* text) const;
    int32_t Get2DTextCount() const { return static_cast<int32_t>(m_texts.size()); }
    void OnNavigatorAdded();
    void OnNavigatorRemoved();
    CZMaterial* GetOwnMaterial() const { return m_ownMaterial; }
    // Stored by page script; nothing reads it.
    void SetMinRenderBox(const CZBox3D& box) { m_minRenderBox = box; }
    const CZBox3D& GetMinRenderBox() const { return m_minRenderBox; }
    // The framework's registration: cameras, lights and shapes (objects),
    // materials (properties), images and 2D texts (data maps) join or leave
    // their lists; anything else is ignored.
    void OnEntityAdded(CZEntity* entity);
    // The same for an entity the caller knows to be an object, a property
    // or a data map: only the kinds of that family are looked at.
    void OnObjectAdded(CZObject* object);
    void OnPropertyAdded(CZEntity* property);
    void OnDataMapAdded(CZEntity* dataMap);
    void OnEntityRemoved(CZEntity* entity);
    // Every entity of the world leaves, while all of them are still alive
    // (before the world is unloaded).
    void ForgetWorld(CZWorld& world);
    // The update scheduler's step: moved or changed cameras and lights mark
    // their shaders.
    void CheckRenderChanges();

    // ---- Texture cache ---------------------------------------------------------------------
    // An empty name never finds a buffer: images without a file name do not
    // share one another's pixels.
    // Each answer holds one reference for the caller, given back through
    // ReleaseTextureBuffer; null when nothing matches or loading fails.
    CZTextureBuffer* FindTextureBuffer(const char* name);
    CZTextureBuffer* GetTextureBufferFromFile(const char* name, const char* path);
    CZTextureBuffer* GetTextureBufferFromMemory(const char* name, int32_t size, const uint8_t* bytes,
                                                bool keep);
    // Takes the pixels (made with new[]) over: always a new buffer.
    CZTextureBuffer* CreateTextureBuffer(const char* name, uint8_t* pixels, int32_t width, int32_t height,
                                         int32_t pixelKind, float minAlpha, float maxAlpha);
    void ReleaseTextureBuffer(CZTextureBuffer* buffer);
    int32_t GetTextureCacheCount() const { return static_cast<int32_t>(m_textureCache.size()); }

    // ---- Ports -----------------------------------------------------------------------------
    // Each answers null when the port does not open; the port then is gone.
    CZGraphPortWnded_OGL* CreateWindowedGraphPort(ZHostWindow* window, int32_t width, int32_t height,
                                                  bool hardware, int32_t minSamples, int32_t maxSamples);
    CZGraphPortWndless_OGL* CreateWindowlessGraphPort(int32_t width, int32_t height, bool transparent);
    CZGraphPortPicking_OGL* CreatePickingGraphPort();
    CZGraphPortMem_OGL* CreateMemoryGraphPort(int32_t width, int32_t height);
    // Unregister (releasing the group's context resources through the port
    // when it is the group's last), close and delete. Null does nothing.
    void DestroyWindowedGraphPort(CZGraphPortWnded_OGL* port);
    void DestroyWindowlessGraphPort(CZGraphPortWndless_OGL* port);
    void DestroyPickingGraphPort(CZGraphPortPicking_OGL* port);
    void DestroyMemoryGraphPort(CZGraphPortMem_OGL* port);
    int32_t GetAcceleratedPortCount() const { return static_cast<int32_t>(m_accelerated.size()); }
    int32_t GetOtherPortCount() const { return static_cast<int32_t>(m_others.size()); }

    // Deferred deletions: -1 and names already queued are not queued.
    void QueueTextureDeletion(int32_t name);
    void QueueSharedTextureDeletion(int32_t name);
    void QueueDisplayListDeletion(int32_t name);
    void QueueSharedDisplayListDeletion(int32_t name);
    // Once per tick after drawing: each group's queues are emptied through
    // the group's first port; queues of a group without a port wait.
    void FlushDeferredDeletions();
    const std::vector<int32_t>& GetTextureQueue() const { return m_textureDeletions; }
    const std::vector<int32_t>& GetSharedTextureQueue() const { return m_sharedTextureDeletions; }
    const std::vector<int32_t>& GetDisplayListQueue() const { return m_listDeletions; }
    const std::vector<int32_t>& GetSharedDisplayListQueue() const { return m_sharedListDeletions; }

    // ---- Stream block ----------------------------------------------------------------------
    // Written as one int32 0. Read: an int32 flag; a flag of 1 is followed by
    // an int32 length and that many bytes, skipped (-4 for a negative length
    // or one past the section).
    [[nodiscard]] int32_t WriteToStream(CZOStream& stream);
    [[nodiscard]] int32_t ReadFromStream(CZIStream& stream);

    // ---- IZViewerServices -------------------------------------------------------------------
    IZGraphPort3D* CreateWindowedPort(ZHostWindow* window, int32_t width, int32_t height, bool hardware,
                                      int32_t minSamples, int32_t maxSamples) override;
    void ReleaseWindowedPort(IZGraphPort3D* port) override;
    // Transparent, as the plug-in's windowless mode asks.
    IZGraphPort3D* CreateWindowlessPort(int32_t width, int32_t height) override;
    void ReleaseWindowlessPort(IZGraphPort3D* port) override;
    IZGraphPort3D* CreateMemoryPort(int32_t width, int32_t height) override;
    void ReleaseMemoryPort(IZGraphPort3D* port) override;
    // The pick buffer made at initialisation (none in image-server mode),
    // and the picking port it opens and gives back.
    CZPickBuffer* GetPickBuffer() override { return m_pickBuffer.get(); }
    CZGraphPortPicking_OGL* CreatePickingPort() override { return CreatePickingGraphPort(); }
    void ReleasePickingPort(CZGraphPortPicking_OGL* port) override { DestroyPickingGraphPort(port); }
    int32_t GetLightCount() override { return static_cast<int32_t>(m_lights.size()); }
    CZLight* GetLight(int32_t index) override;
    // The universe default material: the last anonymous material added.
    CZMaterial* GetDefaultMaterial() override { return m_defaultMaterial; }
    // The own material turns black when each of red, green and blue is above
    // 0.7, else white.
    void SetDefaultMaterialForBackground(const CZColor& background) override;
    CZMaterial* GetPlainWhiteMaterial() override { return m_ownMaterial; }
    void SetDrawingViewer(CZViewer3D* viewer) override { m_drawingViewer = viewer; }
    CZCamera* GetCurrentCamera() override { return GetFirstCamera(); }
    // A bool "standard view"; then the view number, or the camera as an
    // entity reference.
    [[nodiscard]] int32_t WriteViewerCamera(CZOStream& stream, CZViewer3D& viewer) override;
    [[nodiscard]] int32_t ReadViewerCamera(CZIStream& stream, CZViewer3D& viewer) override;
    // The web-integration manager's named web parameters; 0 without a
    // framework.
    int32_t GetWebItemCount() override;
    // The sensor manager's selection sensor, when it is one that can draw a
    // band; null otherwise.
    IZRubberBandSource* GetRubberBandSource() override;

private:
    struct ZViewerEntry {
        CZViewer3D* viewer = nullptr;
        std::unique_ptr<IZRTRenderer> renderer;
    };
    ZViewerEntry* FindEntry(const CZViewer3D* viewer);
    const ZViewerEntry* FindEntry(const CZViewer3D* viewer) const;
    CZPixelFormatCache& FormatCache();
    CZWorld* CurrentWorld() const;
    CZGraphPort_OGL* FirstAccelerated() const { return m_accelerated.empty() ? nullptr : m_accelerated[0]; }
    // The first port of the other group that has a context (a picking
    // port opens its context at its first pick).
    CZGraphPort_OGL* FirstOther() const;
    // Joins the accelerated or the other list; the port becomes owned here.
    void RegisterPort(std::unique_ptr<CZGraphPort_OGL> port);
    // Leaves its list (the group's context resources released through it
    // first when due); hands ownership back.
    std::unique_ptr<CZGraphPort_OGL> UnregisterPort(CZGraphPort_OGL* port);
    void ReleaseGroupResources(CZGraphPort_OGL& port, bool accelerated);
    void FlushQueues(CZGraphPort_OGL& port, std::vector<int32_t>& textures, std::vector<int32_t>& lists,
                     bool shared);
    void DestroyCamera(CZCamera* camera);

    CZRenderMgr m_renderMgr;
    std::vector<ZViewerEntry> m_viewers;
    CZViewer3D* m_currentViewer = nullptr;
    CZViewer3D* m_drawingViewer = nullptr;
    std::vector<IZNamedViewHook*> m_namedViewHooks;
    std::vector<CZGraphPort_OGL*> m_accelerated;
    std::vector<CZGraphPort_OGL*> m_others;
    std::vector<std::unique_ptr<CZGraphPort_OGL>> m_ownedPorts;
    std::vector<int32_t> m_textureDeletions;
    std::vector<int32_t> m_sharedTextureDeletions;
    std::vector<int32_t> m_listDeletions;
    std::vector<int32_t> m_sharedListDeletions;
    std::vector<CZCamera*> m_cameras;
    std::vector<CZCamera*> m_camerasInUse;
    std::vector<CZCamera*> m_deferredCameras;
    std::vector<CZCamera*> m_standardViews;
    std::vector<CZLight*> m_lights;
    CZMaterial* m_defaultMaterial = nullptr;
    CZMaterial* m_ownMaterial = nullptr;
    std::vector<CZMaterial*> m_materials;
    std::vector<CZEntity*> m_images;
    std::vector<CZTextureBuffer*> m_textureCache;
    std::vector<CZEntity*> m_texts;
    CZEntityAddr m_clipBox;
    CZFramework* m_framework = nullptr;
    IZViewOverlayHook* m_viewRecord = nullptr;
    CZBox3D m_minRenderBox;
    CZPixelFormatCache* m_formatCache = nullptr;
    std::unique_ptr<CZPickBuffer> m_pickBuffer;
    std::unique_ptr<CZViewer3D> m_offscreenViewer;
    std::unique_ptr<CZMeasurementViewer> m_measurementViewer;
};
