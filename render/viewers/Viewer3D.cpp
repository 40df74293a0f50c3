// CZViewer3D: its life cycle and state (binding, camera, options flags),
// its ports, the frame (Render, Paint, RenderOnce and the drawing of one
// frame), the read-back and printing, and its record. The passes, the
// refinement, the ray-traced view, the overlays and picking have files of
// their own (Viewer3DPasses.cpp, Viewer3DRefinement.cpp,
// Viewer3DRayTrace.cpp, Viewer3DOverlays.cpp, Viewer3DPicking.cpp).
#include "render/viewers/Viewer3D.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "platform/images/DibBitmap.h"
#include "platform/system/TimeSource.h"
#include "render/media/ImageBuffer.h"
#include "render/overlays/FontBitmap.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "render/ports/VertexFormat.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/Viewer3DOwner.h"
#include "render/viewers/ViewerServices.h"
#include "scene/objects/Camera.h"
#include "scene/objects/ClipBoxView.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// Cameras of a world have indices below this; above it stand the standard
// views of the universe.
constexpr int32_t kStandardViewIndex = 4092;
// The step budget of a read-back of a ray-traced view: an hour.
constexpr int32_t kReadBackRayTraceBudgetMs = 3600000;

}  // namespace

// Defaulted in this file, not in the header: the unique_ptr members hold bitmap classes the header
// only declares, and destroying them needs the complete types.
CZViewer3D::CZViewer3D() = default;

// Frees the bitmaps and images through their members. The port is a raw pointer that nothing here
// hands back, so the matching Detach call has to come first.
CZViewer3D::~CZViewer3D() = default;

// --- Construction and binding ---------------------------------------------------------------

int32_t CZViewer3D::Initialize(bool axisLabels, IZFramework* framework, IZViewerServices* viewServices) {
    m_framework = framework;
    m_universe = framework ? framework->Entities().GetUniverse() : nullptr;
    m_viewServices = viewServices;
    // The framework's clock wins; the universe's own clock is only the fallback when the framework
    // has none.
    CZClock* clock = framework ? framework->Entities().GetClock() : nullptr;
    if (!clock && m_universe) clock = m_universe->GetClock();
    if (clock) SetClock(clock);
    m_frameInterval = 0.05f;
    // Old bitmaps go first, so after a second Initialize a label that fails to render is null
    // rather than left over from the first.
    FreeBitmaps();
    if (axisLabels) {
        const char* const labels[3] = {"x", "y", "z"};
        for (int32_t axis = 0; axis < 3; ++axis) {
            auto label = std::make_unique<CZFontBitmap>();
            if (label->RenderDefaultFont(2, labels[axis]) == zr::kOk) m_axisLabels[axis] = std::move(label);
        }
    }
    auto statistics = std::make_unique<CZFontVarBitmap>();
    if (statistics->RenderDefaultFont(4, "") == zr::kOk) m_statisticsBitmap = std::move(statistics);
    auto loading = std::make_unique<CZFontVarBitmap>();
    const int32_t result = loading->RenderDefaultFont(5, "");
    if (result == zr::kOk) m_loadingBitmap = std::move(loading);
    return result;
}

void CZViewer3D::FreeBitmaps() {
    for (auto& label : m_axisLabels) label.reset();
    m_viewNameBitmap.reset();
    m_viewNameText = CZString();
    m_statisticsBitmap.reset();
    m_loadingBitmap.reset();
}

// Drops the bindings, lists and images, but does not itself touch port, window or owner. Detach
// before calling this: ReleasePort returns a port to the view services only while m_viewServices
// is set.
void CZViewer3D::Reset() {
    m_framework = nullptr;
    m_universe = nullptr;
    m_viewServices = nullptr;
    m_camera = nullptr;
    m_isCurrent = 0;
    m_overlayHook = nullptr;
    m_transparentList.Free();
    for (CZObjectPtrFArray& list : m_flatLists) list.Free();
    m_name = CZString();
    FreeBitmaps();
    FreeImages();
    CZViewer::Reset();
}

// Binds a camera, or none, and discards all progress made with the last one. The pass count and
// restart flag are reset before the null test, so unbinding restarts the refinement too.
void CZViewer3D::SetCamera(CZCamera* camera) {
    m_camera = camera;
    m_accumulatedPasses = 0;
    m_restart = 1;
    if (!camera) return;
    // The new camera's style counts as committed at once. Otherwise Paint would see a style change
    // and cross-fade between pictures of two different cameras.
    m_committedStyle = camera->GetRenderStyle();
    m_fadeStart = -1.0;
    if (m_port) m_port->ResetDirtyRect();
    if (IZRTRenderer* renderer = FindRayTracer()) renderer->SetCamera(camera);
    m_backgroundStale = 1;
}

// The stored image itself is kept; the restart flag alone stops Render and ReadBack from treating
// it as complete.
void CZViewer3D::RestartRefinement() {
    m_restart = 1;
    m_accumulatedPasses = 0;
}

bool CZViewer3D::HasPendingRefinement() const {
    if (!m_camera) return false;
    // Asked before the kind of camera, so a standard view also reports pending work while its
    // styles cross-fade.
    if (m_fadeStart >= 0.0) return true;
    if (!IsWorldCamera()) return false;
    if (m_camera->GetRenderStyle() == zrs::kRayTracing) return true;
    const int32_t quality = m_camera->GetAntiAliasQuality();
    if (m_camera->GetAntiAliasMode() != 3 || quality == 0) return false;
    // Quality 1 stands for 3 passes: with 2 accumulated the view is still pending, with 3 and an
    // image present it is done.
    return m_refinementImage.empty() || m_accumulatedPasses < ZAccumPassCount(quality);
}

void CZViewer3D::SetBackgroundColor(const CZColor& color) {
    if (m_camera) m_camera->SetBackgroundColor(color);
}

// The bits live in the camera's draw context, not in the viewer. Without a camera the call is
// lost, and after SetCamera the new camera's own bits apply.
void CZViewer3D::SetOverlayFlags(uint32_t bits) {
    if (m_camera) m_camera->GetDrawContext()->displayFlags |= bits;
}

void CZViewer3D::ClearOverlayFlags(uint32_t bits) {
    if (m_camera) m_camera->GetDrawContext()->displayFlags &= ~bits;
}

// The changed flag makes Render and BeginFrame use the clip box's screen rectangle as the dirty
// area when the camera has a clip box. Returns the camera, or null when none is bound.
CZCamera* CZViewer3D::MarkCameraChanged() {
    if (m_camera) m_camera->SetChanged(true);
    return m_camera;
}

// The index is compared with kNoWorld before the world is fetched, so callers get null both
// without a universe and without a current world.
CZWorld* CZViewer3D::GetCurrentWorld() const {
    if (!m_universe || m_universe->GetCurrentWorldIndex() == CZUniverse::kNoWorld) return nullptr;
    return m_universe->GetCurrentWorld();
}

int32_t CZViewer3D::GetObjectCount() const {
    const CZWorld* world = GetCurrentWorld();
    return world ? world->GetObjects().GetCount() : 0;
}

CZObject* CZViewer3D::GetObject(int32_t index) const {
    const CZWorld* world = GetCurrentWorld();
    return world ? world->GetObjects().GetAt(index) : nullptr;
}

// Render, Paint and DrawSceneOnce use m_camera without a further test because this has already
// required one.
bool CZViewer3D::CanPaint() const {
    return CZViewer::CanPaint() && m_camera != nullptr;
}

// The port is told before the base class is called, and only if the view was not active yet, so a
// repeated Activate does not notify it twice. Deactivate mirrors this.
void CZViewer3D::Activate() {
    if (!IsActive() && m_port) m_port->OnViewActivated();
    CZViewer::Activate();
}

void CZViewer3D::Deactivate() {
    if (IsActive() && m_port) m_port->OnViewDeactivated();
    CZViewer::Deactivate();
}

// --- Ports -------------------------------------------------------------------------------------

int32_t CZViewer3D::AttachToWindow(IZViewer3DOwner* owner, ZHostWindow* window, int32_t width, int32_t height,
                                   bool noPort, bool hardware, int32_t minSamples, int32_t maxSamples) {
    // The arguments are stored first because CreateWindowedPort takes everything from the members.
    m_owner = owner;
    m_window = window;
    m_windowWidth = width;
    m_windowHeight = height;
    m_noPort = noPort ? 1 : 0;
    m_hardware = hardware ? 1 : 0;
    m_minSamples = minSamples;
    m_maxSamples = maxSamples;
    const int32_t result = CreateWindowedPort();
    // A failed attach forgets the window and owner again, so no later call works with a window
    // that has no port.
    if (result < 0) {
        m_owner = nullptr;
        m_window = nullptr;
        m_windowWidth = m_windowHeight = 0;
        m_noPort = m_hardware = 0;
        m_minSamples = m_maxSamples = 0;
    }
    return result;
}

// Success does not prove that a windowed port exists: without a window, or with a port of any kind
// already in place, this returns kOk and does nothing. It fails when ports are switched off, the
// view services are missing or they return no port.
int32_t CZViewer3D::CreateWindowedPort() {
    if (!m_window || m_port || m_portKind != kNoPort) return zr::kOk;
    if (!m_noPort && m_viewServices) {
        m_port = m_viewServices->CreateWindowedPort(m_window, m_windowWidth, m_windowHeight, m_hardware != 0,
                                                    m_minSamples, m_maxSamples);
        m_portKind = kWindowedPort;
    }
    if (m_port) {
        EnablePaint();
        return zr::kOk;
    }
    // The kind was set before the port was known to exist; it is put back so that kind and pointer
    // agree.
    m_portKind = kNoPort;
    return zr::kFail;
}

// The view services made the port, so it goes back through the release call that matches its kind.
// Pointer and kind are cleared in every case, which makes a second call harmless.
void CZViewer3D::ReleasePort() {
    if (m_port && m_viewServices) {
        switch (m_portKind) {
            case kWindowedPort:
                m_viewServices->ReleaseWindowedPort(m_port);
                break;
            case kWindowlessPort:
                m_viewServices->ReleaseWindowlessPort(m_port);
                break;
            case kMemoryPort:
                m_viewServices->ReleaseMemoryPort(m_port);
                break;
            default:
                break;
        }
    }
    m_port = nullptr;
    m_portKind = kNoPort;
}

// Painting is switched off before the port goes away. A windowless or memory port is left in
// place, since only a port of the windowed kind belongs to the window.
void CZViewer3D::DetachWindow() {
    DisablePaint();
    if (m_portKind == kWindowedPort) ReleasePort();
    m_window = nullptr;
    m_windowWidth = m_windowHeight = 0;
    m_noPort = m_hardware = 0;
    m_minSamples = m_maxSamples = 0;
    m_owner = nullptr;
}

// Makes a windowless port for that kind and a memory port for any other value. A viewer holds one
// port at a time, so an existing one must be detached first; the kind is recorded only once the
// port exists.
int32_t CZViewer3D::AttachOwnPort(int32_t kind, int32_t width, int32_t height) {
    if (m_port || !m_viewServices) return zr::kFail;
    m_port = kind == kWindowlessPort ? m_viewServices->CreateWindowlessPort(width, height)
                                     : m_viewServices->CreateMemoryPort(width, height);
    if (!m_port) return zr::kFail;
    m_portKind = kind;
    EnablePaint();
    return zr::kOk;
}

void CZViewer3D::DetachOwnPort(int32_t kind) {
    DisablePaint();
    // The kind is compared so that detaching a memory port cannot release a windowless one, or the
    // reverse.
    if (m_portKind == kind) ReleasePort();
}

int32_t CZViewer3D::AttachWindowlessPort(IZViewer3DOwner* owner, int32_t width, int32_t height) {
    m_owner = owner;
    return AttachOwnPort(kWindowlessPort, width, height);
}

void CZViewer3D::DetachWindowlessPort() {
    DetachOwnPort(kWindowlessPort);
}

int32_t CZViewer3D::AttachMemoryPort(int32_t width, int32_t height) {
    return AttachOwnPort(kMemoryPort, width, height);
}

void CZViewer3D::DetachMemoryPort() {
    DetachOwnPort(kMemoryPort);
}

int32_t CZViewer3D::Resize(int32_t width, int32_t height) {
    if (!m_port) return zr::kNotHandled;
    (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
    // The stored images are freed whatever the result, because they were made for the old size.
    // The ray tracer is then given the size the port reports, which need not be the one asked for.
    const int32_t result = m_port->Resize(width, height);
    FreeImages();
    if (IZRTRenderer* renderer = FindRayTracer())
        renderer->SetImageSize(m_port->GetWidth(), m_port->GetHeight());
    m_backgroundStale = 1;
    return result;
}

void CZViewer3D::GetPortSize(int32_t& width, int32_t& height) const {
    width = m_port ? m_port->GetWidth() : 0;
    height = m_port ? m_port->GetHeight() : 0;
}

ZHostWindow* CZViewer3D::GetWindowHandle() const {
    return m_port ? m_port->GetWindowHandle() : nullptr;
}

void CZViewer3D::PaintToHostDC(bool /*frameworkFlag*/, bool /*hostInput*/, ZPixelSurface& target,
                               const ZRect& rect) {
    if (CanPaint() && m_port) m_port->PaintToHostDC(target, rect);
}

void CZViewer3D::SetMouseCapture(bool on) {
    if (m_owner) m_owner->SetCapture(on);
}

// --- Drawing ------------------------------------------------------------------------------------

bool CZViewer3D::IsWorldCamera() const {
    // The split lies just above the constant: index 4092 still counts as a world camera, 4093 is
    // the first standard view. HasEditingAids uses the opposite test, so the two must change
    // together.
    return m_camera && m_camera->GetWorldIndex() <= kStandardViewIndex;
}

bool CZViewer3D::HasEditingAids(const CZDrawContext* options) const {
    return (m_camera && m_camera->GetWorldIndex() > kStandardViewIndex) ||
           (options && options->passBytes[CZDrawContext::kPassHostInput] != 0);
}

// Fills the pass fields of the camera's own draw context and returns that same object, not a copy.
// The values stay there until the next request overwrites them, so each drawing request starts
// here. Mode 0 is the normal pass, which DecideLights needs to turn lights on and RenderOnce needs
// to present.
CZDrawContext* CZViewer3D::PrepareOptions(bool frameworkFlag, bool hostInput) {
    if (!m_camera) return nullptr;
    CZDrawContext* options = m_camera->GetDrawContext();
    options->passBytes[CZDrawContext::kPassFramework] = frameworkFlag ? 1 : 0;
    options->passBytes[CZDrawContext::kPassHostInput] = hostInput ? 1 : 0;
    options->renderMode = 0;
    options->camera = m_camera;
    options->material = m_viewServices ? m_viewServices->GetDefaultMaterial() : nullptr;
    return options;
}

// Serves windowless and windowed ports; a redraw request leaves a memory port undrawn, and its
// picture is made when ReadBack asks for it.
void CZViewer3D::Render(bool frameworkFlag, bool hostInput, int32_t invalidateArgument) {
    if (!CanPaint() || !m_port) return;
    CZDrawContext* options = PrepareOptions(frameworkFlag, hostInput);
    if (m_portKind == kWindowlessPort) {
        (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
        if (!m_port->IsContextCurrent()) return;
        RenderOnce(options, true);
        const ZRect dirty = m_port->GetDirtyRect();
        // The rectangle is widened by one pixel on each side: a dirty area of (10, 20, 50, 60) is
        // reported as (9, 19, 51, 61).
        if (m_owner)
            m_owner->InvalidateRect({dirty.left - 1, dirty.top - 1, dirty.right + 1, dirty.bottom + 1},
                                    invalidateArgument);
        return;
    }
    if (m_portKind != kWindowedPort) return;
    IZClipBoxView* clipBox = m_camera->GetClipBoxView();
    if (m_camera->IsChanged() && clipBox) {
        (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
        ZViewportRect viewport;
        m_port->GetViewportRect(viewport);
        // Projection and look-at are set here so that the clip box can be measured on screen as
        // this camera sees it. RestoreProjection below undoes the projection once the rectangle is
        // known.
        m_camera->ApplyProjection(*m_port, true);
        m_port->LoadIdentity();
        m_camera->ApplyLookAtToPort(*m_port);
        clipBox->UpdateScreenRect(viewport, *m_camera);
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (clipBox->GetScreenRect(x0, x1, y0, y1)) m_port->AddDirtyRect(x0, x1, y0, y1);
        m_camera->RestoreProjection(*m_port);
    } else {
        const int32_t style = m_camera->GetRenderStyle();
        // Stable means that the finished average can simply be shown again: the style is the
        // committed one and the last one presented, no restart is pending, and all passes are in.
        // Quality 2, for instance, needs 4 passes, so after 3 the view is not stable yet.
        const bool stable = style == m_lastPresentedStyle && IsWorldCamera() && style != zrs::kRayTracing &&
                            style == m_committedStyle && m_camera->GetAntiAliasMode() == 3 &&
                            m_camera->GetAntiAliasQuality() != 0 && !m_refinementImage.empty() &&
                            !m_restart &&
                            m_accumulatedPasses >= ZAccumPassCount(m_camera->GetAntiAliasQuality());
        if (stable) {
            m_port->AddDirtyRect(-1, -1, -1, -1);
        } else {
            m_port->ResetDirtyRect();
        }
    }
    // A ray-traced view advances its render by one step per redraw; the
    // paint shows the result.
    if (IsWorldCamera() && m_camera->GetRenderStyle() == zrs::kRayTracing &&
        PrepareRayTrace(!IsOffscreen()) == zr::kInProgress)
        // A step that fails or finishes is seen by the next redraw's prepare.
        (void)StepRayTrace(options, !IsOffscreen(), 0);
    // Tested only after the ray-trace step, so a viewer without an owner still advances its
    // render.
    if (!m_owner) return;
    // The statistics line stands in the lower-left corner, which the clip box's rectangle need not
    // cover, so with a clip box it asks for the whole port, as the framework flag does.
    const bool whole = clipBox && (frameworkFlag || (options->displayFlags & kStatistics) != 0);
    const ZRect rect = whole ? ZRect{0, 0, m_port->GetWidth(), m_port->GetHeight()} : m_port->GetDirtyRect();
    m_owner->InvalidateRect(rect, invalidateArgument);
}

// Draws the whole frame of a windowed port and ignores the paint rectangle. Three cases are tried
// in order: a ray-traced world camera, a full redraw (with or without a cross-fade), and a still
// view that gains one more refinement step.
void CZViewer3D::Paint(bool frameworkFlag, bool hostInput, const ZRect& /*paintRect*/) {
    if (!CanPaint() || !m_port || m_portKind != kWindowedPort) return;
    CZDrawContext* options = PrepareOptions(frameworkFlag, hostInput);
    (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
    const int32_t style = m_camera->GetRenderStyle();
    if (IsWorldCamera() && style == zrs::kRayTracing) {
        PaintRayTrace(options, true);
        return;
    }
    bool autoClockRunning = false;
    // A playing clock under automatic control can change the scene from frame to frame, and
    // averaging passes of different moments would smear the picture. Such a view is redrawn in
    // full each time.
    if (m_framework && m_framework->Scheduler().IsAutomaticClockControl()) {
        const CZClock* clock = m_framework->Entities().GetClock();
        autoClockRunning = clock && clock->IsPlaying();
    }
    const int32_t quality = m_camera->GetAntiAliasQuality();
    const bool fullRedraw = autoClockRunning || !IsWorldCamera() || style != m_committedStyle ||
                            m_camera->GetAntiAliasMode() != 3 || quality == 0;
    if (fullRedraw) {
        const double now = NowSeconds();
        m_accumulatedPasses = 0;
        m_restart = 1;
        m_depthRefresh = 1;
        const double fadeTime = m_camera->GetStyleFadeTime();
        // A fade needs a changed style, a positive fade time and a port with at least one pixel.
        // None starts from a committed ray-traced style; the new style then replaces it at once.
        const bool fadeWanted = style != m_committedStyle && fadeTime > 0.0 && m_port->GetWidth() >= 1 &&
                                m_port->GetHeight() >= 1 && m_committedStyle != zrs::kRayTracing;
        // A negative start time means that no fade is running.
        if (m_fadeStart < 0.0) {
            if (fadeWanted) {
                BeginStyleFade(options, now);
            } else {
                m_fadeStart = -1.0;
                // Committing the style now lets the next paint of a still view with anti-aliasing
                // go on to refinement.
                m_committedStyle = style;
                RenderOnce(options, true);
            }
            return;
        }
        // Both images must still match the port, and a clock that stepped
        // back before the fade began ends it.
        const size_t pixels = static_cast<size_t>(std::max(0, m_port->GetWidth())) *
                              static_cast<size_t>(std::max(0, m_port->GetHeight()));
        // The refinement image has 3 bytes per pixel, the fade image 4: a port of 100 × 50 needs
        // 15000 and 20000 bytes. The width is compared as well because a 50 × 100 image has the
        // same byte count.
        const bool valid = fadeWanted && m_refinementImage.size() == pixels * 3 &&
                           m_refinementWidth == m_port->GetWidth() && m_fadeImage.size() == pixels * 4 &&
                           m_fadeStart <= now;
        // With a fade time of 0.5 s and a start at 10.0, a paint at 10.25 draws a blend and one at
        // 10.5 ends the fade. An invalid fade, such as one whose style was changed back, ends here
        // too.
        if (valid && fadeTime > now - m_fadeStart) {
            DrawStyleFadeFrame(options, now);
        } else {
            EndStyleFade(options);
        }
        return;
    }
    // A still view in a stable style. A fade left running when the camera
    // went back to the committed style is over: nothing is left to fade.
    m_fadeStart = -1.0;
    m_depthRefresh = 1;
    if (m_port->HasMultisample()) {
        PaintMultisampleHold(options);
    } else {
        RenderAccumulated(options, quality, true, true);
    }
}

// Converted to double before dividing, so the milliseconds survive: 1234567 becomes 1234.567.
double CZViewer3D::NowSeconds() {
    return static_cast<double>(ZNowMilliseconds()) / 1000.0;
}

void CZViewer3D::DrawSceneOnce() {
    if (!CanPaint() || !m_port || !IsWorldCamera() || m_camera->GetRenderStyle() == zrs::kRayTracing) return;
    // The base frame a ray-trace render starts from, with the objects
    // marked as the ray tracer will judge them.
    CZDrawContext* options = PrepareOptions(false, false);
    (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
    m_port->ResetDirtyRect();
    // Objects are marked, but the full scene is not asked for: the frame holds the ray-traced
    // shapes without the other candidates, gizmos and overlays.
    RenderRayTraceBase(options, true, false);
}

// Chooses the two kinds of lighting from the style. A ray-traced camera is judged by its world's
// render mode, since its own style says nothing about how OpenGL should light the frame. With
// world mode 3, for example, light records are used but port lights are not; with mode 2 both are.
// Passes other than the normal one get neither.
void CZViewer3D::DecideLights(const CZDrawContext* options, bool& useRecords, bool& usePortLights) const {
    const int32_t style = m_camera->GetRenderStyle();
    CZWorld* world = GetCurrentWorld();
    const int32_t worldStyle = world ? world->GetRayTraceQuality().renderMode : zrs::kNone;
    const bool normalPass = options->renderMode == 0;
    const int32_t effective = style == zrs::kRayTracing ? worldStyle : style;
    useRecords = normalPass && (effective == 0 || effective == 2 || effective == 3);
    usePortLights = normalPass && (effective == 0 || effective == 2);
}

// Sets up everything RenderOnce needs before it clears. The matrix is reset before the look-at so
// that the last frame's view does not add to this one. Each call needs its EndFrame, which
// restores the projection and withdraws this viewer as the one drawing.
void CZViewer3D::BeginFrame(CZDrawContext* options) {
    if (m_viewServices) m_viewServices->SetDrawingViewer(this);
    m_camera->ApplyProjection(*m_port, true);
    m_port->LoadIdentity();
    m_camera->ApplyLookAtToPort(*m_port);
    // A windowless port gets its dirty area here because Render draws it directly and reads the
    // area back afterwards; for a windowed port Render has set it beforehand.
    if (m_portKind == kWindowlessPort) {
        IZClipBoxView* clipBox = m_camera->GetClipBoxView();
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (m_camera->IsChanged() && clipBox && clipBox->GetScreenRect(x0, x1, y0, y1)) {
            m_port->AddDirtyRect(x0, x1, y0, y1);
        } else {
            m_port->ResetDirtyRect();
        }
    }
    const CZColor& background = m_camera->GetBackgroundColorRef();
    if (m_viewServices) {
        m_viewServices->SetDefaultMaterialForBackground(background);
        // Fetched again after the background was applied, replacing the material PrepareOptions
        // had stored.
        options->material = m_viewServices->GetDefaultMaterial();
    }
    m_port->SetClearColor(background.r, background.g, background.b);
}

void CZViewer3D::EndFrame() {
    m_camera->RestoreProjection(*m_port);
    if (m_viewServices) m_viewServices->SetDrawingViewer(nullptr);
}

// Draws one complete frame. The order matters: BeginFrame sets the clear colour before the clear,
// the lights stand before the world is drawn, and they are ended before the overlays.
void CZViewer3D::RenderOnce(CZDrawContext* options, bool present) {
    if (!options || !m_camera || !m_port) return;
    const int32_t style = m_camera->GetRenderStyle();
    bool useRecords = false, usePortLights = false;
    DecideLights(options, useRecords, usePortLights);
    // A pass with another render mode is never presented, even if the caller asks for it.
    const bool doPresent = present && options->renderMode == 0;

    BeginFrame(options);
    SetupLights(options, useRecords, usePortLights);
    m_port->Clear(0, false);
    DrawWorld(options);
    EndLights(options, usePortLights);

    if (!options->passBytes[CZDrawContext::kPassRayTraceOverlay]) DrawScene(options);
    // Without presenting, the drawn frame is left for the caller to read, as ReadBack does.
    m_port->Flush(doPresent);

    EndFrame();
    // Recorded only for frames that were shown, because Render compares it to decide whether the
    // picture on screen is still good.
    if (doPresent) m_lastPresentedStyle = style;
}

// --- Read-back and printing -------------------------------------------------------------------

bool CZViewer3D::ReadFrameIntoRefinementImage() {
    // Needs the port's context to be current, since glReadPixels reads from whichever context that
    // is.
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    if (w <= 0 || h <= 0) return false;
    // Widened before multiplying: 30000 × 30000 × 3 is 2.7 billion and would overflow a 32-bit
    // int.
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    if (m_refinementImage.size() != size) m_refinementImage.assign(size, 0);
    m_refinementWidth = w;
    m_refinementHeight = h;
    // OpenGL pads rows to 4 bytes by default. A row of 5 pixels has 15 bytes and would be written
    // as 16, running past the tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, m_refinementImage.data());
    return true;
}

int32_t CZViewer3D::ReadBack(bool frameworkFlag, bool hostInput, bool forceRedraw, int32_t quality,
                             ZReadBackImage& out) {
    // Cleared first, so that every failing return leaves a null image.
    out = {};
    CZDrawContext* options = PrepareOptions(frameworkFlag, hostInput);
    if (!options) return zr::kFail;
    // A page asking for a ray-traced picture gets the finished one: one
    // step with a budget long enough for the whole render.
    const bool rayTraced = IsWorldCamera() && m_camera->GetRenderStyle() == zrs::kRayTracing;
    if (rayTraced) {
        int32_t traced = PrepareRayTrace(false);
        if (traced == zr::kInProgress) traced = StepRayTrace(options, false, kReadBackRayTraceBudgetMs);
        // A render that is still in progress when its budget ends counts as a failure, so no
        // half-finished picture is handed out.
        if (traced != zr::kOk) return zr::kFail;
    }
    const bool multisample = m_port && m_port->HasMultisample();
    // A complete average is handed out without drawing. Quality 3 needs 8 accumulated passes for
    // this; a ray-traced view, a forced redraw or a multisampled port does not take this path.
    if (!rayTraced && !forceRedraw && quality != 0 && !multisample && !m_refinementImage.empty() &&
        !m_restart && m_accumulatedPasses >= ZAccumPassCount(quality)) {
        out = {m_refinementImage.data(), m_refinementWidth, m_refinementHeight, 2};
        return zr::kOk;
    }
    if (!m_port) return zr::kFail;
    (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
    m_port->ResetDirtyRect();
    m_accumulatedPasses = 0;
    m_restart = 1;
    bool read = false;
    if (rayTraced) {
        PaintRayTrace(options, false);
        m_port->Finish();
        read = ReadFrameIntoRefinementImage();
    } else if (quality != 0 && !multisample) {
        RenderAccumulated(options, quality, false, false);
        // The restart flag was set above, so the image counts only if RenderAccumulated has
        // cleared it; an older image alone is not enough.
        read = !m_refinementImage.empty() && !m_restart;
    } else {
        // One plain frame overwrites the refinement image. The restart flag stays set, so this
        // frame is not mistaken later for a finished average.
        RenderOnce(options, false);
        read = ReadFrameIntoRefinementImage();
    }
    (void)m_port->ReleaseCurrent();  // the context is let go either way
    if (!read) return zr::kFail;
    // The pixels belong to the viewer's refinement image: use or copy them before the next draw,
    // resize or read-back changes it.
    out = {m_refinementImage.data(), m_refinementWidth, m_refinementHeight, 2};
    return zr::kOk;
}

int32_t CZViewer3D::ReadPixels(bool frameworkFlag, bool hostInput, bool forceRedraw, int32_t quality,
                               CZImageBuffer& image) {
    // On failure the caller's image buffer is not touched.
    ZReadBackImage read;
    const int32_t result = ReadBack(frameworkFlag, hostInput, forceRedraw, quality, read);
    // OpenGL reads the bottom row first; image buffers handed on (JPEGs of
    // the view, page scripts) want the top row first.
    if (result == zr::kOk)
        image.CopyPixels(read.pixels, read.width, read.height, read.pixelKind, true, false);
    return result;
}

int32_t CZViewer3D::PrintToDC(bool frameworkFlag, bool hostInput, ZDeviceContext& dc, int32_t destWidth,
                              int32_t destHeight, int32_t quality) {
    ZReadBackImage read;
    // No redraw is forced, so a finished refinement image is printed as it stands. The rows need
    // no flip as in ReadPixels, because the bitmap is bottom-up like the read-back.
    const int32_t result = ReadBack(frameworkFlag, hostInput, false, quality, read);
    if (result != zr::kOk) return result;
    const std::vector<uint8_t> dib = ZMakeDib24(read.pixels, read.width, read.height);
    if (ZStretchDib(dc, 0, 0, destWidth, destHeight, dib) < 0) return zr::kFail;
    return result;
}

// --- Persistence ----------------------------------------------------------------------------------

int32_t CZViewer3D::WriteData(CZOStream& stream) {
    // No ground grid is ever created, so its bit stays clear.
    int32_t r = stream.WriteBools2(false, m_camera != nullptr);
    // Only negative results are failures; success codes are positive, so the tests here and in
    // ReadData compare with zero.
    if (r < 0) return r;
    if (m_camera) {
        // The bit already written promises a camera record, so without the services that write it
        // the whole record has to fail.
        if (!m_viewServices) return zr::kFail;
        r = m_viewServices->WriteViewerCamera(stream, *this);
    }
    return r;
}

int32_t CZViewer3D::ReadData(CZIStream& stream) {
    bool grid = false, camera = false;
    int32_t r = stream.ReadBools2(grid, camera);
    if (r < 0) return r;
    // The grid's fields stand before the camera record. All five must be consumed although their
    // values are unused, or the camera would be read from the wrong place.
    if (grid) {
        // A grid record is read into default settings and dropped.
        int32_t axes = 0, across = 0, along = 0, spacing = 0;
        float cell = 0.0f;
        r = stream.ReadCompactLong(4, axes);
        if (r < 0) return r;
        r = stream.ReadLong(across);
        if (r < 0) return r;
        r = stream.ReadLong(along);
        if (r < 0) return r;
        r = stream.ReadFloat(cell);
        if (r < 0) return r;
        r = stream.ReadCompactLong(13, spacing);
        if (r < 0) return r;
    }
    if (camera) {
        if (!m_viewServices) return zr::kFail;
        r = m_viewServices->ReadViewerCamera(stream, *this);
        if (r < 0) return r;
    }
    // A record without a camera falls back to the view manager's current one. If there is none
    // either, reading still succeeds, and CanPaint stays false until SetCamera is given a camera.
    if (!m_camera && m_viewServices) {
        if (CZCamera* current = m_viewServices->GetCurrentCamera()) SetCamera(current);
    }
    return zr::kOk;
}
