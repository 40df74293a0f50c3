#pragma once
// CZViewer3D: shows the current world of the universe through one camera on
// one graphics port. The view manager makes and takes back its port (a
// windowed, windowless or memory port); the plug-in instance owns the viewer
// and hears of capture and invalidation through IZViewer3DOwner.
//
// Every frame goes through RenderOnce: the camera's projection and look-at,
// up to eight lights, the clear, the object passes of the current world
// (Viewer3DPasses.cpp: opaque, smooth-line and sorted transparent passes, or
// the flat-toon passes), the gizmos of the processor being manipulated, the
// overlays and the flush. Render is the scheduler's redraw request (a
// windowless port draws at once, a windowed one only invalidates), Paint the
// window's paint request; ReadBack, ReadPixels and PrintToDC read a frame
// back as RGB rows, bottom row first.
//
// After the objects, DrawScene paints the overlays the camera's options
// flags ask for: the statistics line (bit 26) in the lower-left corner, the
// view name in the top-left corner and an axis tripod in the lower-left
// corner (bit 24, with editing aids), the loading progress near the bottom
// (bit 27) and the selection sensor's rubber band. Their texts are bitmaps
// the viewer owns (render/overlays/FontBitmap.h).
//
// A still view refines itself over several paints (Paint's third case):
// with the camera's anti-aliasing mode 3 each paint draws one more pass,
// jittered by a sub-pixel shift of the camera's projection, adds it to the
// port's accumulation buffer and shows the average so far; once the passes
// of the camera's quality are in, the average is kept as the refinement
// image and later paints copy it. A port with hardware multisampling draws
// once and holds that image instead. A change of render style cross-fades
// from the old style's image to the new style over the camera's fade time.
// The update scheduler keeps redrawing while HasPendingRefinement says so.
//
// A world camera in style 6 shows the progressive ray tracer's picture
// (Viewer3DRayTrace.cpp): each redraw request prepares the viewer's renderer
// and runs one time-budgeted step; a paint copies the picture to the frame
// and draws over it, with OpenGL, what the ray tracer does not show (dragged,
// non-ray-traced and transparent objects, gizmos, overlays) and a progress
// bar while the render is unfinished. Renderers come from the factory the
// ray tracer registers (render/viewers/RTRendererInterface.h); without one such a view paints
// nothing new. Pick draws the current world once more
// through the view manager's pick buffer (render/ports/PickBuffer.h).
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "platform/images/PixelSurface.h"
#include "platform/windows/DeviceContext.h"
#include "platform/windows/HostWindow.h"
#include "platform/windows/Rect.h"
#include "render/RenderClassIds.h"
#include "render/ports/VertexFormat.h"
#include "render/shaders/LightRecord.h"
#include "render/viewers/Viewer.h"
#include "render/viewers/Viewer3DPasses.h"
#include "scene/objects/ObjectPtrFArray.h"
#include "scene/world/DrawContext.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZCamera;
class CZEntity;
class CZEntityPtrFArray;
class CZFontBitmap;
class CZFontVarBitmap;
class CZImageBuffer;
class CZMaterial;
class CZObject;
class CZUniverse;
class CZWorld;
class IZFramework;
class IZGraphPort3D;
class IZRTRenderer;
class IZViewer3DOwner;
class IZViewerServices;

// A view-manager record called at the end of each world drawing.
class IZViewOverlayHook {
public:
    virtual ~IZViewOverlayHook() = default;
    virtual void DrawOverlay(CZDrawContext* options, IZGraphPort3D* port) = 0;
};

// Anti-aliasing passes of a camera quality: 1 → 3, 3 → 8, any other → 4.
int32_t ZAccumPassCount(int32_t quality);

// The sub-pixel sample positions of a pass count, in [0, 1) of a pixel
// (x to the right, y upwards), in pass order. Counts of 3, 4 and 8 have
// tables of their own; any other count takes the 4-position table, and
// `count` says how many positions the table holds.
struct ZJitterTable {
    const float (*positions)[2] = nullptr;
    int32_t count = 0;
};
ZJitterTable ZAccumJitterTable(int32_t passes);

// The result of a read-back: RGB rows, bottom row first, width × 3 bytes
// each (no padding); pixel kind 2.
struct ZReadBackImage {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelKind = 0;
};

class CZViewer3D : public CZViewer {
public:
    Z_DECLARE_CLASS_ID(zcid::kViewer3D, CZViewer)

    static constexpr uint16_t kRecordTag = 30000;
    // Port kinds.
    static constexpr int32_t kNoPort = 0, kMemoryPort = 2, kWindowedPort = 3, kWindowlessPort = 5;
    // Options flags (the camera draw context's display flags).
    static constexpr uint32_t kShowLights = 0x1, kShowCameras = 0x2, kPoseHighlight = 0x4,
                              kClipBoxClipping = 0x20, kSelectedOnly = 0x40, kSelectionBoxes = 0x10000,
                              kControlPoints = 0x40000, kViewNameAndAxes = 1u << 24, kStatistics = 1u << 26,
                              kLoadingProgress = 1u << 27;
    // Object classes of ClassifyObject.
    static constexpr int32_t kClassNothing = 0, kClassOpaque = 1, kClassTransparent = 2, kClassInvisible = 3,
                             kClassNonShape = 4;

    CZViewer3D();
    ~CZViewer3D() override;

    // --- CZViewer -----------------------------------------------------------------
    void Reset() override;
    bool CanPaint() const override;
    void Activate() override;
    void Deactivate() override;
    uint16_t GetRecordTag() const override { return kRecordTag; }
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    void Render(bool frameworkFlag, bool hostInput, int32_t invalidateArgument) override;

    // --- New virtual operations ------------------------------------------------
    virtual bool IsOffscreen() const { return false; }
    // The read-back copied into the image buffer (bottom-up rows); answers
    // the read-back's result.
    [[nodiscard]] virtual int32_t ReadPixels(bool frameworkFlag, bool hostInput, bool forceRedraw,
                                             int32_t quality, CZImageBuffer& image);
    // The overlays of a frame, over the drawn world.
    virtual void DrawScene(CZDrawContext* options);
    virtual int32_t GetObjectCount() const;
    virtual CZObject* GetObject(int32_t index) const;

    // --- Construction and binding ---------------------------------------------------
    // Binds the universe clock, the framework, its universe and the view
    // manager; frame interval 0.05 s. Renders the axis labels "x", "y" and
    // "z" when asked and makes the statistics and loading bitmaps; a bitmap
    // that fails stays null. Answers the result of the loading bitmap's
    // creation (7, or -1 when no font can be opened).
    [[nodiscard]] int32_t Initialize(bool axisLabels, IZFramework* framework, IZViewerServices* viewServices);
    void SetViewRecord(IZViewOverlayHook* hook) { m_overlayHook = hook; }
    void SetCamera(CZCamera* camera);
    CZCamera* GetCamera() const { return m_camera; }
    void SetBackgroundColor(const CZColor& color);
    void SetIsCurrent() { m_isCurrent = 1; }
    void ClearIsCurrent() { m_isCurrent = 0; }
    bool IsCurrentView() const { return m_isCurrent != 0; }
    void SetOverlayFlags(uint32_t bits);
    void ClearOverlayFlags(uint32_t bits);
    CZCamera* MarkCameraChanged();
    // Accumulated passes 0, restart pending: the next paint refines anew.
    void RestartRefinement();
    // True while the view needs further drawing: a cross-fade runs, a world
    // camera ray-traces, or anti-aliasing mode 3 (with a quality) still
    // lacks passes or its image. False without a camera and for standard
    // views.
    bool HasPendingRefinement() const;
    void SetName(const char* name) { m_name = CZString(name ? name : ""); }
    const char* GetName() const { return m_name.GetText(); }
    void SetLoadProgress(float p) { m_loadProgress = p; }
    float GetLoadProgress() const { return m_loadProgress; }

    // --- Ports -------------------------------------------------------------------------
    [[nodiscard]] int32_t AttachToWindow(IZViewer3DOwner* owner, ZHostWindow* window, int32_t width,
                                         int32_t height, bool noPort, bool hardware, int32_t minSamples,
                                         int32_t maxSamples);
    [[nodiscard]] int32_t CreateWindowedPort();
    void DetachWindow();
    [[nodiscard]] int32_t AttachWindowlessPort(IZViewer3DOwner* owner, int32_t width, int32_t height);
    void DetachWindowlessPort();
    [[nodiscard]] int32_t AttachMemoryPort(int32_t width, int32_t height);
    void DetachMemoryPort();
    [[nodiscard]] int32_t Resize(int32_t width, int32_t height);
    void GetPortSize(int32_t& width, int32_t& height) const;
    ZHostWindow* GetWindowHandle() const;
    // The instance the viewer is attached for; null on a memory port.
    IZViewer3DOwner* GetOwner() const { return m_owner; }
    void PaintToHostDC(bool frameworkFlag, bool hostInput, ZPixelSurface& target, const ZRect& rect);
    void SetMouseCapture(bool on);
    IZGraphPort3D* GetPort() const { return m_port; }
    int32_t GetPortKind() const { return m_portKind; }

    // --- Drawing -----------------------------------------------------------------------
    void Paint(bool frameworkFlag, bool hostInput, const ZRect& paintRect);
    void DrawSceneOnce();
    void RenderOnce(CZDrawContext* options, bool present);
    // (Viewer3DRefinement.cpp, up to EndImageDraw.)
    // Accumulation anti-aliasing at a camera quality. Continuing (the paint
    // path) draws the next jittered pass and shows the average so far, or,
    // once every pass is in, copies the stored image; not continuing (the
    // read-back) draws every pass at once unless a complete image is
    // stored. The average of all passes becomes the refinement image.
    // present: the buffers are swapped at the end.
    void RenderAccumulated(CZDrawContext* options, int32_t quality, bool continuing, bool present);
    // The hardware-multisampling strategy: the first paint (or the first
    // after a restart) draws and stores the frame, later paints copy it.
    void PaintMultisampleHold(CZDrawContext* options);
    // The cross-fade between the committed style and the camera's new one;
    // now: seconds of the engine's time source.
    void BeginStyleFade(CZDrawContext* options, double now);
    void DrawStyleFadeFrame(CZDrawContext* options, double now);
    void EndStyleFade(CZDrawContext* options);
    // The stored images for the port's size, made when a port exists and
    // the image is missing; making the refinement image sets restart.
    void AllocRefinementImage();
    void AllocFadeImage();
    // Frees the refinement, fade and background images: restart 1,
    // background stale 1.
    void FreeImages();
    // The port state for copying a stored image to the frame buffer: no
    // scissor, flat shading, no depth writes or test, no dithering, identity
    // matrices and the raster position at the lower-left corner; End puts
    // dithering, depth test and writes, smooth shading and the scissor back.
    void BeginImageDraw();
    void EndImageDraw();
    // The read-back: on success (7) the image points into the viewer's
    // refinement image; on failure a negative code and zero outputs.
    [[nodiscard]] int32_t ReadBack(bool frameworkFlag, bool hostInput, bool forceRedraw, int32_t quality,
                                   ZReadBackImage& out);
    // The read-back as a 24-bit bottom-up bitmap stretched (nearest
    // neighbour) over (0, 0, destWidth, destHeight) of the device context.
    [[nodiscard]] int32_t PrintToDC(bool frameworkFlag, bool hostInput, ZDeviceContext& dc, int32_t destWidth,
                                    int32_t destHeight, int32_t quality);

    // --- Ray-traced views (Viewer3DRayTrace.cpp) ------------------------------------
    // Gets the viewer's renderer ready and runs its change detectors: 7 the
    // render is finished, 10 work remains, -8 a pose under manipulation
    // moved (only with useBackground), -1 no port or no renderer.
    [[nodiscard]] int32_t PrepareRayTrace(bool useBackground);
    // One step of the render within the budget in milliseconds (0: the
    // world's step budget); a render not yet started starts, from the
    // OpenGL background picture when useBackground is set and it is fresh,
    // else from black. The renderer's result: 7 finished, 10 more to do,
    // negative on failure.
    [[nodiscard]] int32_t StepRayTrace(CZDrawContext* options, bool useBackground, int32_t budgetMs);
    // The presentation of a ray-traced view for Paint (present) and the
    // read-back (not presenting).
    void PaintRayTrace(CZDrawContext* options, bool present);
    // The OpenGL frame a render starts from: the ray-traced shapes (then the
    // frame is read into the background picture) and, with fullScene, the
    // other ray-trace candidates, gizmos and overlays. False when it could
    // not or had nothing to draw.
    bool RenderRayTraceBase(CZDrawContext* options, bool markObjects, bool fullScene);
    void DrawRayTraceComposite(CZDrawContext* options, const CZTypedFArray<CZObject*>& rayTraced,
                               const CZTypedFArray<CZObject*>& transparent,
                               const CZTypedFArray<CZObject*>& others, bool lightsOn, bool gizmos,
                               bool readBackground);
    // OpenGL over the ray-traced picture already in the frame buffer.
    void DrawOverRayTrace(CZDrawContext* options, bool movedShapesChanged, bool readBackground);
    // The depth buffer of the opaque objects the camera style shows, with
    // colour writes off by the caller.
    void DrawRayTraceDepthOnly(CZDrawContext* options);
    // The progress bar of an unfinished render, near the bottom edge.
    void DrawRayTraceProgress();
    int32_t GetRayTraceStepCount() const { return m_rayTraceSteps; }
    bool IsDepthRefreshPending() const { return m_depthRefresh != 0; }
    // The OpenGL background picture (RGB rows, bottom row first); empty
    // until one was read.
    const std::vector<uint8_t>& GetBackgroundImage() const { return m_backgroundImage; }

    // --- Overlays (Viewer3DOverlays.cpp) ------------------------------------------------
    // The statistics line: frame rates, the port's acceleration, the ray
    // tracer's figures, the scene's counts and the build.
    void DrawStatistics(CZDrawContext* options);
    void DrawViewName();
    void DrawAxes();
    void DrawLoadingProgress();
    // The text of the statistics line as DrawStatistics shows it now.
    void FormatStatistics(CZString& out);
    // The camera's standard-view number (0 top, 1 front, 2 right,
    // 3 perspective, others as the camera holds them); 4 without a camera.
    int32_t GetStandardViewKind() const;
    const CZFontBitmap* GetAxisLabel(int32_t axis) const {
        return axis >= 0 && axis < 3 ? m_axisLabels[axis].get() : nullptr;
    }
    const CZFontBitmap* GetViewNameBitmap() const { return m_viewNameBitmap.get(); }
    const char* GetViewNameText() const { return m_viewNameText.GetText(); }
    const CZFontVarBitmap* GetStatisticsBitmap() const { return m_statisticsBitmap.get(); }
    const CZFontVarBitmap* GetLoadingBitmap() const { return m_loadingBitmap.get(); }
    // How many times the view-name bitmap was rendered.
    int32_t GetViewNameRenderCount() const { return m_viewNameRenders; }

    // --- Picking (Viewer3DPicking.cpp) ------------------------------------------------
    // One pick of the region of w × h pixels centred on (x, y) in the port's
    // window pixels, through the view manager's pick buffer: the camera's
    // options get the flags, the pass mode (renderMode: the input manager
    // picks with 1, control points name themselves with 2) and the default
    // material. Nothing without a camera or a pick buffer (the last hits stay).
    void Pick(bool frameworkFlag, bool hostInput, int32_t passMode, int32_t x, int32_t y, int32_t w,
              int32_t h);
    // The nearest entity with a record of its own in the last pick; null
    // without a pick buffer or such a hit.
    CZEntity* GetNearestPickHit() const;
    // The entities hit in the last pick in drawing order; null without a
    // pick buffer.
    const CZEntityPtrFArray* GetPickedEntities() const;

    // --- Scene passes (Viewer3DPasses.cpp) -------------------------------------------
    void DrawWorld(CZDrawContext* options);
    void DrawStandardPasses(CZDrawContext* options);
    void DrawFlatToonPasses(CZDrawContext* options, const CZTypedFArray<CZObject*>* objects = nullptr);
    void SetupLights(CZDrawContext* options, bool useRecords, bool usePortLights);
    void EndLights(CZDrawContext* options, bool usePortLights);
    void SetupLightsFlat(CZDrawContext* options, bool useRecords, bool usePortLights);
    void EndLightsFlat(CZDrawContext* options, bool usePortLights);
    void DrawProcessorGizmos(CZDrawContext* options);
    int32_t ClassifyObject(IZGraphPort3D* port, CZObject* object, CZMaterial* material) const;
    // Modes 0 draw, 1 editing aids only, 2 draw surfaces.
    void DrawObjectsWithAids(CZDrawContext* options, const CZTypedFArray<CZObject*>& list, int32_t mode);
    // Kinds 0 fill and outline, 2 fill only, 3 outline only.
    void DrawOutlinePass(CZDrawContext* options, const CZTypedFArray<CZObject*>& list, int32_t kind);
    void DrawSortedPass(CZDrawContext* options, const CZTypedFArray<CZObject*>& list, bool switchLighting);

    // --- State ------------------------------------------------------------------------------
    CZWorld* GetCurrentWorld() const;
    int32_t GetLightRecordCount() const { return m_lightRecordCount; }
    const CZLightRecord* GetLightRecords() const { return m_lightRecords; }
    int32_t GetCommittedStyle() const { return m_committedStyle; }
    int32_t GetLastPresentedStyle() const { return m_lastPresentedStyle; }
    int32_t GetAccumulatedPasses() const { return m_accumulatedPasses; }
    bool IsRestartPending() const { return m_restart != 0; }
    bool IsBackgroundStale() const { return m_backgroundStale != 0; }
    IZFramework* GetFramework() const { return m_framework; }
    IZViewerServices* GetViewServices() const { return m_viewServices; }

    // The anti-aliasing passes of a quality (ZAccumPassCount).
    static int32_t PassesForQuality(int32_t quality) { return ZAccumPassCount(quality); }
    bool HasRefinementImage() const { return !m_refinementImage.empty(); }
    bool HasFadeImage() const { return !m_fadeImage.empty(); }
    // Seconds of the engine's time source when the running cross-fade
    // began; negative when none runs.
    double GetFadeStart() const { return m_fadeStart; }

protected:
    // The pick buffer draws the world as the passes decide what is drawn.
    friend class CZPickBuffer;

    // The camera's options with the pass fields of this request; null
    // without a camera.
    CZDrawContext* PrepareOptions(bool frameworkFlag, bool hostInput);

private:
    // Editing aids: a standard-view camera or the host-input byte.
    bool HasEditingAids(const CZDrawContext* options) const;
    bool IsWorldCamera() const;
    bool IsObjectSelected(CZObject* object) const;
    CZMaterial* ChooseMaterial(CZObject* object, const CZDrawContext* options, bool editingAids,
                               bool selected);
    bool NeedsPortLighting(CZObject* object, CZMaterial* material) const;
    // Whether the shader style resolved from camera, world and material is Gouraud.
    bool DrawsGouraud(const CZMaterial* material) const;
    // Every shape's mesh takes the texture mapping of its material, as the
    // passes set it before a shape draws; run before a ray-traced render.
    void PrepareTextureCoordinates(CZDrawContext* options);
    bool WantsSmoothEdges(CZObject* object) const;
    // Deletes the axis-label, view-name, statistics and loading bitmaps.
    void FreeBitmaps();
    // The frame buffer into the refinement image (allocated to the port's size).
    bool ReadFrameIntoRefinementImage();
    // The refinement image to the frame buffer, in the image-draw state.
    void DrawRefinementImage();
    // RenderOnce's light decision, frame begin and frame end.
    void DecideLights(const CZDrawContext* options, bool& useRecords, bool& usePortLights) const;
    void BeginFrame(CZDrawContext* options);
    void EndFrame();
    // The view manager's renderer of this viewer; null without one.
    IZRTRenderer* FindRayTracer() const;
    // The frame buffer into the background picture; background stale 0.
    void ReadFrameIntoBackground();
    // A stored RGB picture of the port's size into the frame buffer.
    void DrawStoredPicture(const uint8_t* pixels, int32_t width, int32_t height);
    // The seconds of the engine's time source.
    static double NowSeconds();
    void ReleasePort();
    // A windowless or memory port from the view services.
    [[nodiscard]] int32_t AttachOwnPort(int32_t kind, int32_t width, int32_t height);
    void DetachOwnPort(int32_t kind);

    IZFramework* m_framework = nullptr;
    CZUniverse* m_universe = nullptr;
    IZViewerServices* m_viewServices = nullptr;
    CZCamera* m_camera = nullptr;
    IZViewer3DOwner* m_owner = nullptr;
    int32_t m_portKind = kNoPort;
    IZGraphPort3D* m_port = nullptr;
    ZHostWindow* m_window = nullptr;
    int32_t m_windowWidth = 0;
    int32_t m_windowHeight = 0;
    uint8_t m_noPort = 0;
    uint8_t m_hardware = 0;
    int32_t m_minSamples = 0;
    int32_t m_maxSamples = 0;
    int32_t m_rayTraceSteps = 0;
    std::vector<uint8_t> m_backgroundImage;
    uint8_t m_backgroundStale = 1;
    uint8_t m_depthRefresh = 1;
    uint8_t m_isCurrent = 0;
    float m_loadProgress = 0.0f;
    CZLightRecord m_lightRecords[kZMaxLightRecords];
    int32_t m_lightRecordCount = 0;
    int32_t m_lastPresentedStyle = zrs::kNone;
    int32_t m_accumulatedPasses = 0;
    uint8_t m_restart = 1;
    int32_t m_committedStyle = zrs::kNone;
    // Double seconds: in float seconds, after days of uptime, a fade would
    // advance in visible steps.
    double m_fadeStart = -1.0;
    std::vector<uint8_t> m_refinementImage;
    int32_t m_refinementWidth = 0;
    int32_t m_refinementHeight = 0;
    std::vector<uint8_t> m_fadeImage;
    CZObjectPtrFArray m_transparentList;
    CZObjectPtrFArray m_flatLists[3];
    int32_t m_cachedItemCount = -1;
    int32_t m_cachedTriangleCount = -1;
    IZViewOverlayHook* m_overlayHook = nullptr;
    CZString m_name;
    std::unique_ptr<CZFontBitmap> m_axisLabels[3];
    CZString m_viewNameText;
    std::unique_ptr<CZFontBitmap> m_viewNameBitmap;
    int32_t m_viewNameRenders = 0;
    std::unique_ptr<CZFontVarBitmap> m_statisticsBitmap;
    std::unique_ptr<CZFontVarBitmap> m_loadingBitmap;
    // The port-lighting state while the passes run.
    bool m_portLightsUsed = false;
};
