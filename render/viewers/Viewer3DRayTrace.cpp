// Ray-traced views of CZViewer3D. The renderer is progressive: it starts
// from an OpenGL picture of the scene (the background picture), advances
// one time-budgeted step per redraw and fills its own 8-bit picture. A paint
// copies that picture to the frame buffer and draws over it, with OpenGL,
// what the ray tracer does not show: shapes being dragged, candidates that
// are not ray-traced shapes, transparent ones, gizmos and overlays; a depth
// pass of the ray-traced opaque shapes lets those hide what lies behind
// them.
#include "foundation/runtime/Result.h"
#include "geometry/GeometryClassIds.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "render/ports/VertexFormat.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/Viewer3DPasses.h"
#include "render/viewers/ViewerServices.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/World.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

// The world's style, as the ray-trace settings hold it; none without a
// world.
int32_t WorldStyleOf(CZWorld* world) {
    return world ? world->GetRayTraceQuality().renderMode : zrs::kNone;
}

// With one of these world styles, a camera that is itself set to ray tracing has no other style to
// draw a base frame in, so RenderRayTraceBase refuses, and PrepareRayTrace does not mark the
// background stale for a frame that could not be made.
bool IsNoBaseStyle(int32_t worldStyle) {
    return worldStyle == zrs::kRayTracing || worldStyle == zrs::kNone;
}

bool IsFlatToonStyle(int32_t style) {
    return style == zrs::kFlatToon || style == zrs::kFlatToon2;
}

// The world's presentation settings: the step budget in milliseconds, the
// show-partial byte (the picture is shown before it is valid, and a pose
// change does not refresh the background) and the show-progress byte.
int32_t StepBudgetOf(CZWorld* world) {
    return world ? world->GetRayTraceQuality().GetInterval() : 500;
}
bool ShowsPartial(CZWorld* world) {
    return world && world->GetRayTraceQuality().GetFlag3();
}
bool ShowsProgress(CZWorld* world) {
    return world && world->GetRayTraceQuality().GetFlag2();
}

// The object's own material wins over the one in the draw options. The answer is null when neither
// exists, so callers must test it.
CZMaterial* MaterialOf(CZObject* object, const CZDrawContext* options) {
    if (CZMaterial* own = object->GetMaterial()) return own;
    return options ? options->material : nullptr;
}

// Opaque as the composite and the depth pass judge it: the first textured
// transparency below the opaque threshold.
bool IsOpaque(CZObject* object, const CZDrawContext* options) {
    CZMaterial* material = MaterialOf(object, options);
    const float t = object->GetEffectiveTransparency();
    // Without a material the effective transparency itself is compared, so an untextured shape is
    // still sorted into the right pass.
    const float textured = material ? material->GetTexturedTransparency1(t) : t;
    return textured < kZOpaqueTransparency;
}

// The two marks split the work. Shapes with kRTOpaque go into the base frame, and DrawOverRayTrace
// skips them unless they moved. Shapes with kRTObject but not kRTOpaque are drawn over the picture
// with OpenGL.
constexpr uint8_t kRTOpaque = CZObject::kStateRTOpaque;
constexpr uint8_t kRTObject = CZObject::kStateRTObject;

const CZColor kProgressOutline{1.0f, 1.0f, 1.0f, 1.0f};
const CZColor kProgressFill{0.0f, 0.0f, 0.0f, 0.2f};
const CZColor kProgressBar{1.0f, 1.0f, 1.0f, 0.5f};

}  // namespace

// Looks the renderer up without making one. PrepareRayTrace is the method here that asks for
// creation, so the other callers have to handle null.
IZRTRenderer* CZViewer3D::FindRayTracer() const {
    return m_viewServices ? m_viewServices->FindRTRenderer(this) : nullptr;
}

// Reads the frame buffer as it stands, so the caller must have finished drawing what belongs in
// the picture and nothing more. A port without area returns early and leaves both the old picture
// and its stale mark as they were.
void CZViewer3D::ReadFrameIntoBackground() {
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    if (w <= 0 || h <= 0) return;
    m_backgroundImage.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    // Rows are stored without padding. At a width of 641 a row takes 1923 bytes; with OpenGL's
    // default alignment of 4 it would take 1924, and the read would run past the end of the
    // vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, m_backgroundImage.data());
    m_backgroundStale = 0;
}

// Expects tightly packed RGB rows, bottom row first, as glReadPixels delivers them. BeginImageDraw
// turns depth test and depth writes off, so the depth buffer survives and DrawOverRayTrace can go
// on using it.
void CZViewer3D::DrawStoredPicture(const uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return;
    BeginImageDraw();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    EndImageDraw();
}

// --- Prepare and step -------------------------------------------------------------------------------

int32_t CZViewer3D::PrepareRayTrace(bool useBackground) {
    // Finds or makes the renderer and tells the caller whether stepping is needed: kOk for a
    // finished picture, kInProgress for work left, kBusy while something is being dragged, kFail
    // without port or renderer. It does no rendering itself.
    if (!m_port) {
        m_restart = 1;
        return zr::kFail;
    }
    IZRTRenderer* renderer = FindRayTracer();
    if (!renderer) {
        renderer = m_viewServices ? m_viewServices->GetOrCreateRTRenderer(this) : nullptr;
        m_restart = 1;
        // No ray tracer registered a factory: nothing to prepare.
        if (!renderer) return zr::kFail;
        renderer->SetView(m_port->GetWidth(), m_port->GetHeight(), m_camera);
    }
    // During a drag the call ends before DetectChanges, so no restart is worked out for a pose
    // that is about to change again. Callers that do not use the background skip this wait.
    if (useBackground && m_framework && m_framework->Sensors().HasManipulatedKSChanged(nullptr)) {
        m_restart = 1;
        return zr::kBusy;
    }
    bool backgroundAffected = false;
    // DetectChanges also reports whether the OpenGL background is affected. The stale mark set
    // here makes the next starting StepRayTrace draw and read a new base frame.
    if (renderer->DetectChanges(backgroundAffected)) {
        m_restart = 1;
        if (backgroundAffected && !IsNoBaseStyle(WorldStyleOf(GetCurrentWorld()))) m_backgroundStale = 1;
    }
    return renderer->GetState() == IZRTRenderer::kFinished ? zr::kOk : zr::kInProgress;
}

// Performs at most one Start or Continue per call, so the caller has to keep calling until it gets
// kOk. PrepareRayTrace must have made the renderer before, since this method does not create one.
int32_t CZViewer3D::StepRayTrace(CZDrawContext* options, bool useBackground, int32_t budgetMs) {
    IZRTRenderer* renderer = FindRayTracer();
    if (!renderer) {
        m_restart = 1;
        return zr::kFail;
    }
    if (renderer->GetState() == IZRTRenderer::kFinished) return zr::kOk;
    // The stored refinement image no longer matches a view that is still being traced.
    // RenderAccumulated and PaintMultisampleHold read this flag and render again instead of
    // showing that image.
    m_restart = 1;
    // A budget of 0 asks for the world's own interval, or 500 ms when there is no world.
    if (budgetMs == 0) budgetMs = StepBudgetOf(GetCurrentWorld());
    // A negative state has no run to continue. The order below matters: the background is
    // refreshed first, because Start takes it as input, and the renderer is reset before it
    // starts.
    if (renderer->GetState() < 0) {
        if (useBackground && (m_backgroundStale || m_backgroundImage.empty()))
            RenderRayTraceBase(options, false, false);
        PrepareTextureCoordinates(options);
        renderer->Reset();
        // The renderer fills its picture from the background: it must be a
        // fresh picture of exactly the port's size.
        const uint8_t* background = nullptr;
        const int32_t w = m_port ? m_port->GetWidth() : 0, h = m_port ? m_port->GetHeight() : 0;
        // At 800 x 600 the picture must hold 1,440,000 bytes. One kept from a 640 x 480 port holds
        // 921,600 and is not passed on; Start then gets null, as it does when the base frame could
        // not be drawn and the stale mark remains.
        if (useBackground && !m_backgroundStale && w > 0 && h > 0 &&
            m_backgroundImage.size() == static_cast<size_t>(w) * static_cast<size_t>(h) * 3)
            background = m_backgroundImage.data();
        const int32_t result = renderer->Start(budgetMs, background);
        // A new run may show different shapes or poses, so the next DrawOverRayTrace that draws
        // something has to rebuild the depth buffer.
        m_depthRefresh = 1;
        m_rayTraceSteps = 1;
        return result;
    }
    // Full progress counts as done even if the state has not reached kFinished yet, so no further
    // step is spent.
    if (renderer->GetProgress() >= 1.0f) return zr::kOk;
    const int32_t result = renderer->Continue(budgetMs);
    ++m_rayTraceSteps;
    return result;
}

// --- Base frame and composite ------------------------------------------------------------------------

bool CZViewer3D::RenderRayTraceBase(CZDrawContext* options, bool markObjects, bool fullScene) {
    // Draws an OpenGL frame into the back buffer and reads the background picture from it on the
    // way. It returns false when nothing was drawn, and true after a flush without a swap, which
    // is left to the caller. With fullScene false, transparent shapes, other candidates, gizmos
    // and overlays are left out.
    if (!options || !m_camera || !m_port) return false;
    (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
    if (!m_port->IsContextCurrent()) return false;
    CZWorld* world = GetCurrentWorld();
    const int32_t worldStyle = WorldStyleOf(world);
    const int32_t style = m_camera->GetRenderStyle();
    if (style == zrs::kRayTracing && IsNoBaseStyle(worldStyle)) return false;
    // This frame replaces the depth values that DrawRayTraceDepthOnly left, so they cannot be
    // reused by a later paint.
    m_depthRefresh = 1;
    if (markObjects) {
        // The material the ray tracer gives shapes that have none, so that
        // the bits agree with its own marking.
        CZMaterial* material = options->material;
        if (m_viewServices) {
            material = m_viewServices->GetDefaultMaterial();
            if (!material) material = m_viewServices->GetPlainWhiteMaterial();
        }
        ZRTMarkRenderableObjects(world, material);
    }

    CZObjectPtrFArray rayTraced, transparent, others;
    // The lists are built from the state bits, so marking has to come first. A caller that passes
    // markObjects as false relies on the bits left by an earlier marking.
    const int32_t count = GetObjectCount();
    // Room for a third of the objects, but at least 32: 300 objects reserve 100 places, 60 objects
    // reserve 32.
    rayTraced.Reserve(std::max(count / 3, 32));
    for (int32_t i = 0; i < count; ++i) {
        CZObject* object = GetObject(i);
        if (!object) continue;
        const uint8_t bits = object->GetStateBits();
        // The opaque mark is tested first, so a shape that carries both marks lands in one list
        // and is drawn once.
        if (bits & kRTOpaque) {
            rayTraced.Append(object);
        } else if (fullScene && (bits & kRTObject)) {
            (object->GetTransparency() >= kZOpaqueTransparency ? transparent : others).Append(object);
        }
    }
    transparent.SortByCameraDistance(m_camera);
    const bool gizmos =
        fullScene && m_framework && m_framework->Scheduler().GetCurrentInteractiveProcessor() != nullptr;
    IZRubberBandSource* band = m_viewServices ? m_viewServices->GetRubberBandSource() : nullptr;
    const bool overlays =
        fullScene &&
        ((band && band->IsRubberBandActive() && !options->passBytes[CZDrawContext::kPassHostInput]) ||
         (options->displayFlags & kStatistics) != 0);
    // Leaving here is still free of side effects on the camera, as its style and anti-alias mode
    // are changed further down. The background is not read either and keeps its stale mark.
    if (rayTraced.IsEmpty() && transparent.IsEmpty() && others.IsEmpty() && !gizmos && !overlays)
        return false;

    // The frame shows the world's own style, without smoothed edges (they
    // would blend with whatever lies under them in the ray-traced picture).
    if (style == zrs::kRayTracing) m_camera->SetRenderStyle(worldStyle);
    const int32_t antiAlias = m_camera->GetAntiAliasMode();
    m_camera->SetLong(CZCamera::kAntiAliasMode, 0, 0);
    bool useRecords = false, usePortLights = false;
    DecideLights(options, useRecords, usePortLights);
    BeginFrame(options);
    SetupLights(options, useRecords, usePortLights);
    m_port->Clear(0, false);
    // The last argument has the background read in the middle of the composite, after the
    // ray-traced shapes and before everything else.
    DrawRayTraceComposite(options, rayTraced, transparent, others, usePortLights, gizmos, true);
    EndLights(options, usePortLights);
    // Overlays come after the background was read, so they never become part of the picture the
    // renderer starts from.
    if (overlays) DrawScene(options);
    m_port->Flush(false);
    EndFrame();
    // The camera is shared state: the style lent for this frame has to go back, or the next paint
    // would no longer see a ray-traced view.
    if (style == zrs::kRayTracing) m_camera->SetRenderStyle(style);
    if (antiAlias <= 3) m_camera->SetLong(CZCamera::kAntiAliasMode, 0, antiAlias);
    return true;
}

// Draws in a fixed order: ray-traced shapes, optional background read, transparent shapes, other
// candidates, gizmos. RenderRayTraceBase passes the shapes marked opaque as the first list, while
// DrawOverRayTrace passes the moved shapes, which have to be drawn at their new pose over the old
// picture.
void CZViewer3D::DrawRayTraceComposite(CZDrawContext* options, const CZTypedFArray<CZObject*>& rayTraced,
                                       const CZTypedFArray<CZObject*>& transparent,
                                       const CZTypedFArray<CZObject*>& others, bool lightsOn, bool gizmos,
                                       bool readBackground) {
    // The passes below switch these three states. They are remembered so that the other candidates
    // and the gizmos are drawn under the caller's settings, for example with depth writes off in
    // DrawOverRayTrace.
    const bool lighting = m_port->IsLightingEnabled();
    const bool blending = m_port->IsBlending();
    const bool depthWrite = m_port->IsDepthWrite();
    const bool editingAids = HasEditingAids(options);
    const int32_t style = m_camera->GetRenderStyle();
    const int32_t worldStyle = WorldStyleOf(GetCurrentWorld());

    if (!rayTraced.IsEmpty()) {
        if (IsFlatToonStyle(style) || (style == zrs::kRayTracing && IsFlatToonStyle(worldStyle))) {
            DrawFlatToonPasses(options, &rayTraced);
        } else {
            CZObjectPtrFArray opaque, blended;
            for (CZObject* object : rayTraced) {
                if (!object) continue;
                if (IsOpaque(object, options)) {
                    // Drawn with aids: only what the drawable test lets through.
                    object->SetStateBits(
                        CZObject::kStateDrawn,
                        ZIsObjectDrawable(options, object, IsObjectSelected(object), editingAids));
                    // Appended even when the drawable test failed; the kStateDrawn bit just set
                    // carries that answer. The blended list works the other way and leaves such
                    // shapes out.
                    opaque.Append(object);
                } else {
                    // Selection and editing aids are passed as false here, unlike for the opaque
                    // shapes above, because DrawSortedPass draws this list instead of
                    // DrawObjectsWithAids.
                    const bool drawable = ZIsObjectDrawable(options, object, false, false);
                    object->SetStateBits(CZObject::kStateDrawn, drawable);
                    if (drawable) blended.Append(object);
                }
            }
            blended.SortByCameraDistance(m_camera);
            // Lighting without a light would leave the shapes black.
            if (lightsOn && m_lightRecordCount > 0) m_port->EnableLighting();
            DrawObjectsWithAids(options, opaque, 0);
            if (!blended.IsEmpty()) {
                // Blended shapes are still tested against the opaque depth but do not write their
                // own, so one of them cannot cut out another that should show through it.
                m_port->EnableBlending();
                m_port->DisableDepthWrite();
                DrawSortedPass(options, blended, false);
            }
        }
    }
    // The read sits exactly here so that the background holds the ray-traced shapes alone. If
    // transparent shapes were already in it, they would be blended a second time when drawn over
    // the picture.
    if (readBackground) {
        m_port->Finish();
        ReadFrameIntoBackground();
    }
    if (!transparent.IsEmpty()) {
        // Only what the drawable test lets through: hidden objects stay hidden.
        CZObjectPtrFArray drawn;
        for (CZObject* object : transparent)
            if (object && ZIsObjectDrawable(options, object, IsObjectSelected(object), editingAids))
                drawn.Append(object);
        // Set again because the flat toon branch, or an empty first list, never reaches the
        // earlier call.
        if (lightsOn && m_lightRecordCount > 0) m_port->EnableLighting();
        m_port->EnableBlending();
        m_port->DisableDepthWrite();
        DrawSortedPass(options, drawn, false);
    }
    // Restored before the next list, or the other candidates would inherit blending and disabled
    // depth writes from the transparent pass.
    depthWrite ? m_port->EnableDepthWrite() : m_port->DisableDepthWrite();
    blending ? m_port->EnableBlending() : m_port->DisableBlending();
    lighting ? m_port->EnableLighting() : m_port->DisableLighting();
    if (!others.IsEmpty()) {
        for (CZObject* object : others)
            if (object)
                object->SetStateBits(
                    CZObject::kStateDrawn,
                    ZIsObjectDrawable(options, object, IsObjectSelected(object), editingAids));
        DrawObjectsWithAids(options, others, 0);
    }
    if (gizmos) DrawProcessorGizmos(options);
}

// --- Over the ray-traced picture -----------------------------------------------------------------------

void CZViewer3D::DrawRayTraceDepthOnly(CZDrawContext* options) {
    // Fills the depth buffer with the shapes that can hide others. The caller turns colour writes
    // off first, so the ray-traced picture stays on screen while the shapes are drawn normally.
    const int32_t style = m_camera->GetRenderStyle();
    const int32_t count = GetObjectCount();
    for (int32_t i = 0; i < count; ++i) {
        CZObject* object = GetObject(i);
        if (!object) continue;
        auto* shape = dynamic_cast<CZShape*>(object);
        CZEntity* geometry = shape ? shape->GetGeometry() : nullptr;
        const bool candidate = object->IsVisible() && shape && !object->IsBitmapText() &&
                               !object->IsImageObject() && geometry && geometry->IsKindOf(zcid::kSurface) &&
                               !geometry->IsKindOf(zcid::kClipBox) &&
                               m_camera->IsObjectPotentiallyVisible(object);
        bool drawn = false;
        if (candidate && IsOpaque(object, options)) {
            switch (style) {
                // With this style the material decides: a wireframe lighting model leaves gaps and
                // must not hide what is behind it. A shape without any material counts as solid.
                case zrs::kAsMaterial: {
                    CZMaterial* material = MaterialOf(object, options);
                    drawn = !material || material->GetLightingModel() != zrs::kWireframe;
                    break;
                }
                case zrs::kWireframe:
                case zrs::kPlainWireframe:
                    drawn = false;
                    break;
                // Here the marks decide, so the depth matches the shapes treated as opaque in the
                // ray-traced picture.
                case zrs::kRayTracing:
                    drawn = (object->GetStateBits() & kRTOpaque) != 0;
                    break;
                default:
                    drawn = true;
                    break;
            }
        }
        // Written for rejected objects too, so that no kStateDrawn bit from an earlier pass
        // survives.
        object->SetStateBits(CZObject::kStateDrawn, drawn);
        if (!drawn) continue;
        // Both branches have to leave one matrix on the stack, because PopMatrix below runs for
        // shapes with and without a pose.
        if (const CZFullKS* pose = object->GetKS()) {
            pose->PushOnPort(*m_port);
        } else {
            m_port->PushMatrix();
        }
        object->Draw(options, m_port);
        m_port->PopMatrix();
    }
}

// Completes a stored picture that was just copied to the frame buffer. It draws the candidates the
// picture lacks, shapes that moved, gizmos and overlays, and leaves the swap to PaintRayTrace.
void CZViewer3D::DrawOverRayTrace(CZDrawContext* options, bool movedShapesChanged, bool readBackground) {
    if (!options || !m_camera || !m_port) return;
    CZObjectPtrFArray transparent, others, moved;
    const int32_t count = GetObjectCount();
    for (int32_t i = 0; i < count; ++i) {
        CZObject* object = GetObject(i);
        if (!object) continue;
        const uint8_t bits = object->GetStateBits();
        if (!(bits & kRTObject) || (bits & kRTOpaque)) continue;
        (object->GetTransparency() >= kZOpaqueTransparency ? transparent : others).Append(object);
    }
    transparent.SortByCameraDistance(m_camera);
    if (movedShapesChanged) {
        if (IZRTRenderer* renderer = FindRayTracer()) renderer->CollectMovedShapes(moved);
    }
    const bool gizmos = m_framework && m_framework->Scheduler().GetCurrentInteractiveProcessor() != nullptr;
    IZRubberBandSource* band = m_viewServices ? m_viewServices->GetRubberBandSource() : nullptr;
    const bool overlays =
        (band && band->IsRubberBandActive() && !options->passBytes[CZDrawContext::kPassHostInput]) ||
        (options->displayFlags & kStatistics) != 0;

    // With nothing to add, the bare picture can itself become the new background. The depth
    // refresh flag is left set, so the depth pass is made up for as soon as something has to be
    // drawn.
    if (transparent.IsEmpty() && others.IsEmpty() && moved.IsEmpty() && !gizmos && !overlays) {
        if (readBackground) {
            m_port->Finish();
            ReadFrameIntoBackground();
        }
        return;
    }
    const int32_t antiAlias = m_camera->GetAntiAliasMode();
    m_camera->SetLong(CZCamera::kAntiAliasMode, 0, 0);
    // BeginFrame is not called on this path, so the drawing viewer, the projection and the look-at
    // are set by hand. EndFrame still closes the frame below.
    if (m_viewServices) m_viewServices->SetDrawingViewer(this);
    m_camera->ApplyProjection(*m_port, true);
    m_port->LoadIdentity();
    m_camera->ApplyLookAtToPort(*m_port);
    bool useRecords = false, usePortLights = false;
    DecideLights(options, useRecords, usePortLights);
    // The composite uses its light flag just for the moved and the transparent list, so without
    // either of them the port lights are not needed.
    usePortLights = usePortLights && (!moved.IsEmpty() || !transparent.IsEmpty());
    SetupLightsFlat(options, useRecords, usePortLights);
    // The depth pass is kept between paints and redone when a new run or a base frame has
    // invalidated it. Colour writes are off meanwhile to protect the picture.
    if (m_depthRefresh) {
        m_port->Clear(0, true);
        m_port->DisableColorWrite();
        DrawRayTraceDepthOnly(options);
        m_port->EnableColorWrite();
    }
    // A dragged shape is in the depth pass at the pose it is drawn with
    // now: equal depths must pass, or it would hide behind itself.
    m_port->SetDepthFunc(1);
    // Keeps the depth pass unchanged by what is drawn over it, since later paints may reuse it.
    m_port->DisableDepthWrite();
    DrawRayTraceComposite(options, moved, transparent, others, usePortLights, gizmos, false);
    m_port->EnableDepthWrite();
    m_port->SetDepthFunc(0);
    EndLightsFlat(options, usePortLights);
    if (overlays) DrawScene(options);
    m_port->Flush(false);
    EndFrame();
    if (antiAlias <= 3) m_camera->SetLong(CZCamera::kAntiAliasMode, 0, antiAlias);
    m_depthRefresh = 0;
}

// --- Presentation -----------------------------------------------------------------------------------------

void CZViewer3D::PaintRayTrace(CZDrawContext* options, bool present) {
    // Shows the best frame available, in this order: the renderer's picture, the stored
    // background, a freshly drawn base frame. It does not advance the renderer; StepRayTrace does
    // that.
    if (!options || !CanPaint() || !m_port) return;
    IZRTRenderer* renderer = FindRayTracer();
    if (!renderer) return;
    CZWorld* world = GetCurrentWorld();
    const bool showPartial = ShowsPartial(world);
    bool cameraMoved = false;
    const bool moved = m_framework && m_framework->Sensors().HasManipulatedKSChanged(&cameraMoved);

    const ZRTImage image = renderer->GetImage();
    const bool picture = image.pixels && image.width > 0 && image.height > 0;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    const bool background = !m_backgroundImage.empty() && !m_backgroundStale && w > 0 && h > 0 &&
                            m_backgroundImage.size() == static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    // A read-back wants the ray-traced picture even when the view never
    // presented one (an offscreen view): it already waited for the render.
    const bool shown = m_lastPresentedStyle == zrs::kRayTracing || !present;
    // After a camera move the picture belongs to the old view and is passed over. An unfinished
    // picture is accepted if partial results are to be shown, and otherwise it must be valid.
    if (picture && shown && !cameraMoved && (showPartial || renderer->IsImageValid())) {
        (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
        DrawStoredPicture(image.pixels, image.width, image.height);
        // During a drag a background read is requested unless partial pictures are shown; in a
        // still view it is requested once the renderer has finished.
        DrawOverRayTrace(options, moved, moved ? !showPartial : renderer->IsFinished());
    } else if (background && m_lastPresentedStyle == zrs::kRayTracing && !moved && !showPartial &&
               renderer->GetState() >= 0) {
        (void)m_port->MakeCurrent();  // a port that cannot be made current draws nothing
        DrawStoredPicture(m_backgroundImage.data(), w, h);
        // The frame already is the background, so reading it back would gain nothing.
        DrawOverRayTrace(options, false, false);
    } else if (!RenderRayTraceBase(options, true, true)) {
        // Nothing was drawn, so there is nothing to swap. The style is recorded all the same,
        // which lets the next paint show the renderer's picture.
        if (present) m_lastPresentedStyle = zrs::kRayTracing;
        return;
    }
    // Without presentation the frame stays in the back buffer for the caller to read, without a
    // progress bar.
    if (!present) return;
    if (!moved && ShowsProgress(world)) DrawRayTraceProgress();
    m_port->SwapBuffers();
    m_lastPresentedStyle = zrs::kRayTracing;
}

void CZViewer3D::DrawRayTraceProgress() {
    if (!m_port) return;
    IZRTRenderer* renderer = FindRayTracer();
    if (!renderer || renderer->GetState() < 0) return;
    const float progress = renderer->GetProgress();
    // Written as a negated comparison so that a NaN progress also ends here.
    if (!(progress < 1.0f)) return;
    const int32_t w = m_port->GetWidth(), h = m_port->GetHeight();
    if (w <= 0 || h <= 0) return;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Half the bar's width in the -1 to 1 screen range. A port 1000 pixels wide gives 0.3, a bar
    // of 300 pixels; one 300 wide would give 1.0 and is held to 0.8, which is 240 pixels.
    const float xs = std::min(300.0f / fw, 0.8f);
    const float ys = 12.0f / fh;
    // Ports less than 60 pixels high get no bar. At a height of 600, ys is 0.02 and the bar runs
    // from -0.92 to -0.88, which is 24 to 36 pixels above the bottom edge.
    if (ys > 0.2f) return;
    const float y0 = 4.0f * ys - 1.0f, y1 = 6.0f * ys - 1.0f;
    // The bar belongs to the whole presented frame, not to the region the
    // last cleared frame was confined to.
    const bool scissor = m_port->IsScissorTest();
    if (scissor) m_port->DisableScissorTest();
    m_port->EnableBlending();
    m_port->DisableDepthTest();
    ZDrawScreenRect(*m_port, -xs, y0, xs, y1, 3, true, true, kProgressOutline, kProgressFill);
    if (progress > 0.0f) {
        // The right end grows linearly with progress: with xs at 0.3, a progress of 0.25 ends at
        // -0.15. The inset of 4.0f / fw is two pixels, as the range spans 2.
        const float right = -xs + progress * 2.0f * xs;
        ZDrawScreenRect(*m_port, -xs + 4.0f / fw, y0 + 4.0f / fh, right, y1 - 4.0f / fh, 3, false, true,
                        kProgressBar, kProgressBar);
    }
    m_port->EnableDepthTest();
    m_port->DisableBlending();
    if (scissor) m_port->EnableScissorTest();
}
