// The object passes of one frame of CZViewer3D: the drawable test, the
// classification, the light set-up, the standard passes (opaque, smooth
// lines, sorted transparent), the flat-toon passes and the gizmos of the
// processor being manipulated.
#include "render/viewers/Viewer3DPasses.h"

#include "foundation/math/Orientation.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "render/ports/GraphPort_OGL.h"
#include "render/ports/VertexFormat.h"
#include "render/shaders/Shader.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/ViewerServices.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/ClipBoxView.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageMapInterface.h"
#include "scene/objects/ImageObject.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/processing/Constraint.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <algorithm>
#include <optional>

namespace {

// World indices above this, from 4093 on, mark a camera as one of the standard views, in which
// bitmap texts are not drawn.
constexpr int32_t kStandardViewIndex = 4092;
// A light weaker than this gets no record in SetupLights, leaving the place to a light that
// contributes.
constexpr float kMinLightIntensity = 0.0001f;
constexpr int32_t kPrefetchAhead = 4;

CZCamera* PassCamera(const CZDrawContext* options) {
    // Null without a context and also when the context's camera is not a CZCamera.
    // ZIsObjectDrawable takes null as "no camera" and skips the tests that need one.
    return options ? dynamic_cast<CZCamera*>(options->camera) : nullptr;
}

bool IsStandardView(const CZCamera* camera) {
    return camera && camera->GetWorldIndex() > kStandardViewIndex;
}

CZEntity* ShapeGeometry(CZObject* object) {
    // Null both for an object that is no shape and for a shape without geometry, so callers test
    // once for the two cases.
    CZShape* shape = object->AsShape();
    return shape ? shape->GetGeometry() : nullptr;
}

bool GeometryIs(CZObject* object, int32_t classId) {
    CZEntity* geometry = ShapeGeometry(object);
    return geometry && geometry->IsKindOf(classId);
}

bool IsPicking(const IZGraphPort3D* port) {
    return port->GetPortKind() == 6;
}

// Pick name around an object's draw on a picking port.
void LoadPickName(IZGraphPort3D* port, CZObject* object) {
    // Picking ports identify what they hit by this number, so it has to be loaded before the
    // object's first primitive and cleared with -1 after its last. Otherwise later drawing would
    // count as this object.
    if (IsPicking(port)) port->LoadPickName(object->GetStreamAddress());
}
void ClearPickName(IZGraphPort3D* port) {
    if (IsPicking(port)) port->LoadPickName(-1);
}

void PushPose(IZGraphPort3D* port, CZObject* object) {
    // Both branches leave a matrix on the stack, with or without a pose, so PopPose can pop
    // unconditionally. A path that leaves a loop after PushPose must pass through PopPose.
    if (const CZFullKS* pose = object->GetKS()) {
        pose->PushOnPort(*port);
    } else {
        port->PushMatrix();
    }
}
void PopPose(IZGraphPort3D* port) {
    port->PopMatrix();
}

// A bitmap text draws in normalised device coordinates: the camera
// projection is taken off and the model-view set to the identity; the
// returned flag says whether to restore.
bool BeginBitmapText(IZGraphPort3D* port, CZObject* object, CZCamera* camera) {
    // False without a camera too, since EndBitmapText needs one to put the projection back. The
    // caller keeps the answer and hands it to EndBitmapText.
    if (!object->IsBitmapText() || !camera) return false;
    camera->RestoreProjection(*port);
    port->PushMatrix();
    // The identity replaces the pose that PushPose has just loaded, so the text's position is not
    // moved by it. The push before it keeps that pose for EndBitmapText to bring back.
    port->LoadIdentity();
    return true;
}
void EndBitmapText(IZGraphPort3D* port, CZCamera* camera, bool active) {
    if (!active) return;
    // This pop belongs to the push in BeginBitmapText and must come before PopPose, which removes
    // the object's own matrix beneath it.
    port->PopMatrix();
    camera->ApplyProjection(*port, true);
}

// Whether a pass needs to know which objects are selected: only to draw the
// selected ones alone, or to draw them in plain white in plain wireframe
// with editing aids. Elsewhere the lookup (the object's and its pose's
// marked parameters, a cache miss on each for every object of every frame)
// would change nothing.
bool SelectionMatters(const CZDrawContext* options, CZCamera* camera, bool editingAids) {
    if (options && (options->displayFlags & CZViewer3D::kSelectedOnly)) return true;
    return editingAids && camera && camera->GetRenderStyle() == zrs::kPlainWireframe;
}

// Whether the object's own draw applies `material` to the port before it
// draws anything (a shader that lights the shape with its material does):
// applying it in the pass as well would only be overwritten, and costs the
// OpenGL driver a material change per shape.
bool DrawAppliesMaterial(CZObject* object, const CZDrawContext& options, const CZMaterial* material) {
    CZShape* shape = material ? object->AsShape() : nullptr;
    if (!shape) return false;
    // A shape can have a different shader for each port index. The camera's index selects the one
    // this view will draw with, and 0 stands in without a camera.
    const int32_t index = options.camera ? options.camera->GetPortIndex() : 0;
    auto* shader = dynamic_cast<CZShader*>(shape->GetShader(index));
    return shader && shader->AppliesMaterial(*shape, options, material);
}

// The pass's material application, left to the object's draw when that
// applies the same material itself.
void ApplyMaterial(IZGraphPort3D* port, CZObject* object, const CZDrawContext& options, CZMaterial* material,
                   float transparency) {
    // A null material leaves the port's material as it is, so a pass relies on ChooseMaterial to
    // find one.
    if (material && !DrawAppliesMaterial(object, options, material))
        material->ApplyToPort(*port, transparency);
}

// Holds an OpenGL port's colour material for the span of a pass (see
// CZGraphPort_OGL::HoldColorMaterial); other ports draw as they are.
class ZColorMaterialHold {
public:
    // The cast yields null for other kinds of port, and both constructor and destructor then do
    // nothing.
    explicit ZColorMaterialHold(IZGraphPort3D* port) : m_port(dynamic_cast<CZGraphPort_OGL*>(port)) {
        if (m_port) m_port->HoldColorMaterial(true);
    }
    ~ZColorMaterialHold() {
        if (m_port) m_port->HoldColorMaterial(false);
    }
    // A copy would release the hold a second time, possibly while the first holder's pass is still
    // drawing.
    ZColorMaterialHold(const ZColorMaterialHold&) = delete;
    ZColorMaterialHold& operator=(const ZColorMaterialHold&) = delete;

private:
    CZGraphPort_OGL* m_port;
};

// A mesh shape whose material shows a texture takes its texture coordinates
// from the material's mapping (kind and argument) before it draws; the mesh
// generates them again only when the mapping changed. Mapping kinds 0 (the
// mesh's own coordinates) and 4 (sphere mapping) leave the mesh alone.
void SetTextureCoordinates(CZObject* object, const CZMaterial* material) {
    if (!material || !material->GetImageMap()) return;
    const CZTextureLayerParams& layer = material->GetTextureLayer();
    if (!layer.IsEnabled() || layer.GetMappingMode() == 0 || layer.GetMappingMode() == 4) return;
    // The cast also filters out missing geometry and surfaces that are not meshes, which have no
    // source to set.
    if (auto* mesh = dynamic_cast<CZMeshSurface*>(ShapeGeometry(object)))
        mesh->SetTexCoordSource(layer.GetMappingMode(), layer.GetValue11());
}

void FaceCamera(IZGraphPort3D* port, CZObject* object, CZCamera* camera) {
    // The cheap kind test comes first, so the dynamic cast is not paid for each ordinary object.
    if (!object->IsImageObject()) return;
    if (auto* image = dynamic_cast<CZImageObject*>(object))
        image->DrawForCamera(dynamic_cast<IZPictureCamera*>(camera), port);
}

}  // namespace

// A chain of refusals, with the camera's visibility test last so that it runs for objects which
// passed everything else. The answer depends on the options and camera of this pass, and the same
// object may be drawable in one view and not in another.
bool ZIsObjectDrawable(const CZDrawContext* options, CZObject* object, bool selected, bool editingAids) {
    if (!options || !object || !object->IsVisible()) return false;
    const bool normalPass = options->renderMode == 0;
    // In a render mode other than 0, an object that is not pickable is left out unless editing
    // aids are on.
    if (!normalPass && !editingAids && !object->IsPickable()) return false;
    CZCamera* camera = PassCamera(options);
    if (object->IsBitmapText() && IsStandardView(camera)) return false;
    if ((options->displayFlags & CZViewer3D::kSelectedOnly) && !selected) return false;
    // The 3D cursor is refused in all cases. Callers that want its label must handle it on their
    // not-drawable path.
    if (object->Is3DCursor()) return false;
    // The first kind that matches decides, and kinds not named here pass. Image objects stand
    // first so that none of the later display flags can refuse them.
    if (object->IsImageObject()) {
        // drawn
    } else if (object->IsLight()) {
        if (!(options->displayFlags & CZViewer3D::kShowLights)) return false;
    } else if (object->IsCamera()) {
        if (!(options->displayFlags & CZViewer3D::kShowCameras)) return false;
    } else if (object->IsCompositeObject() || object->IsKineChainBone()) {
        if (!editingAids) return false;
    }
    if (normalPass) {
        // In the overlay pass over a ray-traced picture only objects marked kStateRTOpaque are
        // drawn. With a ray-tracing camera, kStateRTObject is required as well, so an object may
        // have to pass both tests.
        if (options->passBytes[CZDrawContext::kPassRayTraceOverlay] &&
            !(object->GetStateBits() & CZObject::kStateRTOpaque))
            return false;
        if (camera && camera->GetRenderStyle() == zrs::kRayTracing &&
            !(object->GetStateBits() & CZObject::kStateRTObject))
            return false;
    }
    return !camera || camera->IsObjectPotentiallyVisible(object);
}

// --- Classification and per-object choices ---------------------------------------------------

int32_t CZViewer3D::ClassifyObject(IZGraphPort3D* port, CZObject* object, CZMaterial* material) const {
    // In plain wireframe everything counts as opaque, so nothing reaches the sorted pass and
    // material transparency has no say.
    if (m_camera && m_camera->GetRenderStyle() == zrs::kPlainWireframe) return kClassOpaque;
    if (object->IsImageObject()) {
        auto* imageObject = dynamic_cast<CZImageObject*>(object);
        IZImageMap* image = imageObject ? dynamic_cast<IZImageMap*>(imageObject->GetImage()) : nullptr;
        if (!image) return kClassOpaque;
        // Transparency is 1 minus alpha, so the lowest alpha gives the most transparent spot.
        // Alpha from 0.2 to 1.0 gives 0.8 to hold against the opaque limit and 0.0 against the
        // invisible one: the image is opaque if even its clearest spot is, and invisible if even
        // its densest spot is.
        if (1.0f - image->GetMinAlpha() < kZOpaqueTransparency) return kClassOpaque;
        return 1.0f - image->GetMaxAlpha() > kZInvisibleTransparency ? kClassInvisible : kClassTransparent;
    }
    if (object->IsSelectionInfo()) {
        // Without a material there is no transparency to read, so the object is drawn with the
        // opaque ones.
        if (!material) return kClassOpaque;
        const float x = material->GetTransparency();
        if (material->GetTexturedTransparency1(x) < kZOpaqueTransparency) return kClassOpaque;
        return material->GetTexturedTransparency2(x) > kZInvisibleTransparency ? kClassInvisible
                                                                               : kClassTransparent;
    }
    if (object->IsShape()) {
        CZShape* shape = object->AsShape();
        // A shape without geometry gets a class that the opaque, sorted and flat-toon passes all
        // pass over. Its label can still appear in the standard passes.
        if (!shape || !shape->GetGeometry()) return kClassNothing;
        // These two skip the transparency tests, whatever their material says.
        if (object->IsBitmapText() || shape->GetGeometry()->IsKindOf(zcid::kClipBox)) return kClassOpaque;
        const float x = object->GetEffectiveTransparency();
        // Two values because a texture can vary the transparency over the surface: t1 is compared
        // with the opaque limit and t2 with the invisible one. Without a material both equal the
        // object's own value.
        const float t1 = material ? material->GetTexturedTransparency1(x) : x;
        const float t2 = material ? material->GetTexturedTransparency2(x) : x;
        if (t1 < kZOpaqueTransparency) return kClassOpaque;
        if (t2 > kZInvisibleTransparency) return kClassInvisible;
        // A memory port drops shapes from its own limit on, where other ports still sort and blend
        // them. This test follows the opaque one, so an opaque shape is never dropped by it.
        if (port && port->GetPortKind() == kMemoryPort && t1 >= kZMemoryPortInvisible) return kClassInvisible;
        return kClassTransparent;
    }
    return kClassNonShape;
}

bool CZViewer3D::IsObjectSelected(CZObject* object) const {
    // Selection is not stored as a flag of its own: a marked parameter on the object or on its
    // pose is what counts as selected.
    if (object->HasMarkedParams()) return true;
    const CZFullKS* pose = object->GetKS();
    return pose && pose->HasMarkedParams();
}

CZMaterial* CZViewer3D::ChooseMaterial(CZObject* object, const CZDrawContext* options, bool editingAids,
                                       bool selected) {
    // The order is the rule: white for a selected object in plain wireframe with editing aids,
    // then the object's own material, then the pass's default, then plain white. Without view
    // services the last step gives null, so callers still test the result.
    if (m_camera && m_camera->GetRenderStyle() == zrs::kPlainWireframe && editingAids && selected &&
        m_viewServices) {
        if (CZMaterial* white = m_viewServices->GetPlainWhiteMaterial()) return white;
    }
    if (CZMaterial* own = object->GetMaterial()) return own;
    if (options && options->material) return options->material;
    // Without a default material in the world, the view manager's own one
    // (white, black on a bright background): the pass must set a colour
    // before every draw, or an object without a material of its own (a null
    // object's axis cross) shows whatever colour the last gizmo left.
    return m_viewServices ? m_viewServices->GetPlainWhiteMaterial() : nullptr;
}

bool CZViewer3D::NeedsPortLighting(CZObject* object, CZMaterial* material) const {
    // With no registered light, port lighting stays off, as lit surfaces would have nothing to
    // light them. Particle systems are unlit whatever their material.
    if (!m_viewServices || m_viewServices->GetLightCount() < 1 || !object->IsShape()) return false;
    if (GeometryIs(object, zcid::kParticleSystem)) return false;
    return DrawsGouraud(material);
}

bool CZViewer3D::DrawsGouraud(const CZMaterial* material) const {
    const CZWorld* world = GetCurrentWorld();
    // Camera, world and material each have a say in the style, and ZResolveRenderStyle settles it.
    // A missing camera or world counts as kNone, while a missing material counts as Gouraud. The
    // cast only lets a const method call a getter that is not const.
    const int32_t worldStyle =
        world ? const_cast<CZWorld*>(world)->GetRayTraceQuality().renderMode : zrs::kNone;
    const int32_t materialStyle = material ? material->GetLightingModel() : zrs::kGouraud;
    const int32_t cameraStyle = m_camera ? m_camera->GetRenderStyle() : zrs::kNone;
    return ZResolveRenderStyle(cameraStyle, worldStyle, materialStyle) == zrs::kGouraud;
}

void CZViewer3D::PrepareTextureCoordinates(CZDrawContext* options) {
    // The ray tracer reads the meshes' texture coordinates without the
    // passes drawing first (a view that starts ray-traced draws no OpenGL
    // frame): the shapes take their materials' mappings here as well.
    const bool editingAids = HasEditingAids(options);
    const int32_t count = GetObjectCount();
    for (int32_t i = 0; i < count; ++i) {
        CZObject* object = GetObject(i);
        // Passes false for selected, so a selected shape in plain wireframe takes the mapping of
        // its usual material and not that of the plain white one.
        if (object && object->IsShape())
            SetTextureCoordinates(object, ChooseMaterial(object, options, editingAids, false));
    }
}

bool CZViewer3D::WantsSmoothEdges(CZObject* object) const {
    if (!m_camera) return false;
    const int32_t mode = m_camera->GetAntiAliasMode();
    // Mode 0 smooths all objects of the kinds below, mode 2 only those flagged for smoothing, and
    // other modes none.
    if (mode != 0 && !(mode == 2 && (object->GetFlags() & CZObject::kFlagSmoothing))) return false;
    if (object->IsSelectionInfo()) return true;
    CZEntity* geometry = ShapeGeometry(object);
    if (!geometry) return false;
    // A clip box counts as a surface too and is excluded by name, so its edges stay unsmoothed.
    if (geometry->IsKindOf(zcid::kSurface)) return !geometry->IsKindOf(zcid::kClipBox);
    return geometry->IsKindOf(zcid::kSubdivCurve);
}

// --- Lights ------------------------------------------------------------------------------------

void CZViewer3D::SetupLights(CZDrawContext* options, bool useRecords, bool usePortLights) {
    // Matched by the pop in EndLights, so the two calls must come in pairs with the same
    // usePortLights.
    m_port->PushMatrix();
    m_portLightsUsed = usePortLights;
    // Without useRecords the records and their count stay from the previous call, and port lights
    // are then set from those.
    if (useRecords) {
        m_lightRecordCount = 0;
        const int32_t registered = m_viewServices ? m_viewServices->GetLightCount() : 0;
        for (int32_t i = 0; i < registered && m_lightRecordCount < kZMaxLightRecords; ++i) {
            CZLight* light = m_viewServices->GetLight(i);
            // A skipped light uses up no record: of 10 registered lights with 3 switched off, the
            // other 7 fill records 0 to 6 if the limit allows. The index of a record is therefore
            // not the index of its light.
            if (!light || !light->IsOn() || light->GetIntensity() < kMinLightIntensity) continue;
            ZMakeLightRecord(*light, *m_camera, m_lightRecords[m_lightRecordCount++]);
        }
        options->registeredLightCount = registered;
        // The context points at the viewer's own array, so what it reads changes with the next
        // SetupLights that rebuilds the records.
        options->lights = m_lightRecords;
        options->lightRecordCount = m_lightRecordCount;
    }
    if (usePortLights) {
        // The port may support fewer lights than there are records. With 12 records and a limit of
        // 8, the first 8 are set and the rest stay available in the records alone.
        const int32_t n = std::min(m_lightRecordCount, m_port->GetMaxLights());
        for (int32_t i = 0; i < n; ++i) {
            CZPortLight desc;
            // Starting from black means that a record without a light sets a port light that adds
            // nothing.
            desc.ambient = desc.diffuse = desc.specular = CZColor(0.0f, 0.0f, 0.0f, 1.0f);
            if (CZLight* light = m_lightRecords[i].light) light->GetLightDesc(desc);
            m_port->SetLight(i, desc);
            m_port->EnableLight(i);
        }
    }
    m_port->SetSmoothShading();
    // The flag switches clipping for this pass only, and EndLights turns it on again whichever way
    // it was set here.
    if (IZClipBoxView* clipBox = m_camera->GetClipBoxView())
        clipBox->SetClipping((options->displayFlags & kClipBoxClipping) != 0);
}

void CZViewer3D::EndLights(CZDrawContext* /*options*/, bool usePortLights) {
    m_port->PopMatrix();
    if (usePortLights) {
        m_port->DisableLighting();
        // Works out the same number as SetupLights from the stored record count, so the count must
        // not change in between or lights would stay enabled.
        const int32_t n = std::min(m_lightRecordCount, m_port->GetMaxLights());
        for (int32_t i = 0; i < n; ++i) m_port->DisableLight(i);
    }
    if (IZClipBoxView* clipBox = m_camera->GetClipBoxView()) clipBox->SetClipping(true);
}

void CZViewer3D::SetupLightsFlat(CZDrawContext* options, bool useRecords, bool usePortLights) {
    SetupLights(options, useRecords, usePortLights);
    // Must follow SetupLights, which ends by setting smooth shading. With port lights the shading
    // stays smooth.
    if (!usePortLights) m_port->SetFlatShading();
}

void CZViewer3D::EndLightsFlat(CZDrawContext* options, bool usePortLights) {
    EndLights(options, usePortLights);
    // EndLights does not touch the shading, so the flat mode has to be undone here.
    m_port->SetSmoothShading();
}

// --- The world -----------------------------------------------------------------------------------

void CZViewer3D::DrawWorld(CZDrawContext* options) {
    // Draws nothing unless the universe holds exactly one world and the viewer has a current one.
    if (!m_universe || m_universe->GetWorldCount() != 1 || !GetCurrentWorld()) return;
    const int32_t style = m_camera->GetRenderStyle();
    if (style == zrs::kFlatToon || style == zrs::kFlatToon2) {
        DrawFlatToonPasses(options);
    } else {
        DrawStandardPasses(options);
    }
    // Gizmos come after the object passes, so they blend over the finished scene. The ray-trace
    // overlay pass leaves them out.
    if (!options->passBytes[CZDrawContext::kPassRayTraceOverlay]) DrawProcessorGizmos(options);
    // The hook runs last, and only for the current view in a pass that carries host input.
    if (m_isCurrent && options->passBytes[CZDrawContext::kPassHostInput] && m_overlayHook)
        m_overlayHook->DrawOverlay(options, m_port);
}

void CZViewer3D::DrawStandardPasses(CZDrawContext* options) {
    CZWorld* world = GetCurrentWorld();
    if (!world) return;
    const bool editingAids = HasEditingAids(options);
    const int32_t style = m_camera->GetRenderStyle();
    const int32_t aaMode = m_camera->GetAntiAliasMode();
    // Set by the opaque pass when it meets a transparent object. Without one, the third pass and
    // its second walk over the world are skipped.
    bool transparentSeen = false;
    const bool selection = SelectionMatters(options, m_camera, editingAids);

    // 1. Opaque pass. Lighting stays on from one lit shape to the next (a
    // switch costs the OpenGL driver a state validation per shape) and is
    // off whenever anything else draws: an unlit object, a label, the end
    // of a bitmap text, and after the pass. Colour material, which each lit
    // shape's shader switches off for its draw, stays off likewise.
    std::optional<ZColorMaterialHold> hold(std::in_place, m_port);
    const CZTypedFArray<CZObject*>& objects = world->GetObjects();
    const int32_t objectCount = objects.GetCount();
    for (int32_t i = 0; i < objectCount; ++i) {
        // The objects lie apart in memory and each is first read here: ask
        // for one a few places ahead while this one draws.
        if (i + kPrefetchAhead < objectCount) __builtin_prefetch(objects[i + kPrefetchAhead]);
        CZObject* object = objects[i];
        if (!object) continue;
        const bool selected = selection && IsObjectSelected(object);
        const bool drawable = ZIsObjectDrawable(options, object, selected, editingAids);
        // Written for both answers, so a mark left by another view or frame is replaced. The two
        // later passes rely on it and do not repeat the drawable test.
        object->SetStateBits(CZObject::kStateDrawn, drawable);
        if (!drawable) {
            // Composites and the 3D cursor are not drawn themselves without editing aids but may
            // still show a label. This path leaves before the pick name and pose are set, so it
            // has nothing to undo.
            if (!editingAids && (object->IsCompositeObject() || object->Is3DCursor()) &&
                object->GetLabelBitmap()) {
                m_port->DisableLighting();
                object->DrawLabel(options, *m_port);
            }
            continue;
        }
        // The set-up nests as pick name, pose, then bitmap text, and the end of the loop takes it
        // down in reverse. A new early exit between the two would leave matrices on the port's
        // stack.
        LoadPickName(m_port, object);
        FaceCamera(m_port, object, m_camera);
        PushPose(m_port, object);
        const bool bitmapText = BeginBitmapText(m_port, object, m_camera);
        CZMaterial* material = ChooseMaterial(object, options, editingAids, selected);
        const int32_t kind = ClassifyObject(m_port, object, material);
        // Objects that are no shapes are drawn along with the opaque ones. The material goes on
        // with transparency 0, since real blending waits for the sorted pass.
        if (kind == kClassOpaque || kind == kClassNonShape) {
            if (NeedsPortLighting(object, material)) {
                m_port->EnableLighting();
            } else {
                m_port->DisableLighting();
            }
            ApplyMaterial(m_port, object, *options, material, 0.0f);
            SetTextureCoordinates(object, material);
            object->Draw(options, m_port);
        } else if (kind == kClassTransparent) {
            // Only noted here. The object's own draw waits for the third pass, yet its label is
            // drawn below with the others.
            transparentSeen = true;
        }
        if (bitmapText || (!editingAids && object->GetLabelBitmap())) m_port->DisableLighting();
        if (!editingAids) object->DrawLabel(options, *m_port);
        EndBitmapText(m_port, m_camera, bitmapText);
        PopPose(m_port);
        ClearPickName(m_port);
    }
    // Released before the smooth-line pass, so the hold covers the opaque draws and nothing after
    // them.
    hold.reset();
    m_port->DisableLighting();

    // 2. Smooth-line pass.
    if (!m_port->HasMultisample() && style != zrs::kPlainWireframe && (aaMode == 0 || aaMode == 2) &&
        !IsPicking(m_port)) {
        m_port->EnableBlending();
        m_port->EnableLineSmooth(true);
        // Smoothed lines blend at their borders. If they wrote depth, their half-covered pixels
        // would block whatever is drawn behind them later.
        m_port->DisableDepthWrite();
        CZDrawContext edge;
        // A copy, so that the edge mark does not reach the caller's options and the transparent
        // pass after this one.
        edge.CopyFrom(*options);
        edge.edgePass = 1;
        for (CZObject* object : world->GetObjects()) {
            if (!object || !(object->GetStateBits() & CZObject::kStateDrawn) || object->IsBitmapText())
                continue;
            // Chosen afresh, as the opaque pass keeps no record of its choice. The same arguments
            // give the same material again.
            CZMaterial* material =
                ChooseMaterial(object, options, editingAids, selection && IsObjectSelected(object));
            const float x = object->GetEffectiveTransparency();
            if (material && material->GetTexturedTransparency2(x) > kZInvisibleTransparency) continue;
            if (!material && x > kZInvisibleTransparency) continue;
            if (aaMode == 2 && !(object->GetFlags() & CZObject::kFlagSmoothing)) continue;
            bool edges = object->IsSelectionInfo();
            if (!edges) {
                CZEntity* geometry = ShapeGeometry(object);
                if (geometry && geometry->IsKindOf(zcid::kSurface)) {
                    const float t1 = material ? material->GetTexturedTransparency1(x) : x;
                    // By the shader style alone: without lights the surface
                    // still draws blended and takes no smoothed edges.
                    const bool transparentGouraud = t1 >= kZOpaqueTransparency && DrawsGouraud(material);
                    // A transparent Gouraud surface is left to the sorted pass, since smoothed
                    // edges drawn here would lie beneath its blended faces. Other surfaces and
                    // subdivision curves get their edges now.
                    edges = !transparentGouraud;
                } else {
                    edges = geometry && geometry->IsKindOf(zcid::kSubdivCurve);
                }
            }
            if (!edges) continue;
            PushPose(m_port, object);
            // Lighting is switched per object here, on and off again, so it is off between objects
            // and at the end of the pass.
            const bool lit = NeedsPortLighting(object, material);
            if (lit) m_port->EnableLighting();
            ApplyMaterial(m_port, object, edge, material, x);
            SetTextureCoordinates(object, material);
            object->Draw(&edge, m_port);
            if (lit) m_port->DisableLighting();
            PopPose(m_port);
        }
        m_port->EnableDepthWrite();
        m_port->DisableLineSmooth();
        m_port->DisableBlending();
    }

    // 3. Transparent pass, farthest first.
    if (transparentSeen && style != zrs::kPlainWireframe) {
        m_port->EnableBlending();
        // Blended surfaces must not write depth, or a nearer one could hide another that is still
        // to be drawn where they cross. Depth written by the opaque pass still hides what lies
        // behind it.
        m_port->DisableDepthWrite();
        // The list is a member that is emptied and filled again each time, so its old content must
        // not be relied on between frames.
        m_transparentList.RemoveAll();
        for (CZObject* object : world->GetObjects()) {
            if (!object || !(object->GetStateBits() & CZObject::kStateDrawn)) continue;
            CZMaterial* material =
                ChooseMaterial(object, options, editingAids, selection && IsObjectSelected(object));
            if (ClassifyObject(m_port, object, material) == kClassTransparent)
                m_transparentList.Append(object);
        }
        // Blending depends on order: each surface mixes with what is already there, so sorting has
        // to come before the draw.
        m_transparentList.SortByCameraDistance(m_camera);
        DrawSortedPass(options, m_transparentList, true);
        m_port->DisableBlending();
        m_port->EnableDepthWrite();
    }
}

void CZViewer3D::DrawSortedPass(CZDrawContext* options, const CZTypedFArray<CZObject*>& list,
                                bool switchLighting) {
    // Remembered so that the caller gets its lighting state back, though the objects in between
    // switch it as they need. Without switchLighting the state is not touched at all.
    const bool wasLit = m_port->IsLightingEnabled();
    const bool editingAids = HasEditingAids(options);
    const bool selection = SelectionMatters(options, m_camera, editingAids);
    for (CZObject* object : list) {
        if (!object) continue;
        LoadPickName(m_port, object);
        FaceCamera(m_port, object, m_camera);
        PushPose(m_port, object);
        CZMaterial* material =
            ChooseMaterial(object, options, editingAids, selection && IsObjectSelected(object));
        if (switchLighting) {
            if (NeedsPortLighting(object, material)) {
                m_port->EnableLighting();
            } else {
                m_port->DisableLighting();
            }
        }
        // Here the material takes the object's effective transparency, where the opaque pass gives
        // 0.
        ApplyMaterial(m_port, object, *options, material, object->GetEffectiveTransparency());
        SetTextureCoordinates(object, material);
        object->Draw(options, m_port);
        PopPose(m_port);
        ClearPickName(m_port);
    }
    if (switchLighting) wasLit ? m_port->EnableLighting() : m_port->DisableLighting();
}

// --- Flat-toon passes ---------------------------------------------------------------------------

void CZViewer3D::DrawFlatToonPasses(CZDrawContext* options, const CZTypedFArray<CZObject*>* objects) {
    const CZWorld* world = GetCurrentWorld();
    if (!objects && !world) return;
    const bool editingAids = HasEditingAids(options);
    // Four work lists held by the viewer and emptied at each call. The transparent one is shared
    // with the standard passes, which is possible because a frame of DrawWorld takes just one of
    // the two routes.
    CZObjectPtrFArray& surfaces = m_flatLists[0];
    CZObjectPtrFArray& transparent = m_transparentList;
    CZObjectPtrFArray& invisible = m_flatLists[1];
    CZObjectPtrFArray& others = m_flatLists[2];
    surfaces.RemoveAll();
    transparent.RemoveAll();
    invisible.RemoveAll();
    others.RemoveAll();
    // Without a list the viewer's own objects: the world's, or the
    // measurement viewer's measured list.
    const int32_t count = objects ? objects->GetCount() : GetObjectCount();
    for (int32_t i = 0; i < count; ++i) {
        CZObject* object = objects ? objects->GetAt(i) : GetObject(i);
        if (!object) continue;
        const bool selected = IsObjectSelected(object);
        const bool drawable = ZIsObjectDrawable(options, object, selected, editingAids);
        object->SetStateBits(CZObject::kStateDrawn, drawable);
        if (!drawable) {
            // Kept with the others although not drawable. The cleared kStateDrawn bit then tells
            // DrawObjectsWithAids to draw the label and nothing else.
            if (!editingAids && (object->IsCompositeObject() || object->Is3DCursor())) others.Append(object);
            continue;
        }
        CZMaterial* material = ChooseMaterial(object, options, editingAids, selected);
        switch (ClassifyObject(m_port, object, material)) {
            case kClassOpaque:
                // Only mesh surfaces other than clip boxes go into the list that gets outlines.
                // Other opaque shapes are drawn once, with the helpers.
                if (GeometryIs(object, zcid::kMeshSurface) && !GeometryIs(object, zcid::kClipBox)) {
                    surfaces.Append(object);
                } else {
                    others.Append(object);
                }
                break;
            case kClassNonShape:
                others.Append(object);
                break;
            case kClassTransparent:
                transparent.Append(object);
                break;
            case kClassInvisible:
                invisible.Append(object);
                break;
            default:
                break;
        }
    }
    transparent.SortByCameraDistance(m_camera);

    // These states are read before anything is changed, and each is switched back only if it was
    // on, so the pass can run inside a caller's own set-up.
    const bool lighting = m_port->IsLightingEnabled();
    const bool colorMaterial = m_port->IsColorMaterial();
    const bool depthWrite = m_port->IsDepthWrite();
    const bool blending = m_port->IsBlending();
    if (lighting) m_port->DisableLighting();
    if (colorMaterial) m_port->DisableColorMaterial();
    m_port->SetFlatShading();
    m_port->SetPolygonMode(2);
    // Mode 1 draws just the aids and labels, while 2 and 0 draw the objects too. Transparent
    // objects thus show no faces until the outline pass below, and invisible ones get none at all.
    DrawObjectsWithAids(options, surfaces, 2);
    DrawObjectsWithAids(options, transparent, 1);
    DrawObjectsWithAids(options, invisible, 1);
    DrawObjectsWithAids(options, others, 0);
    // The outlines are tested against the depth of the faces already drawn but write none of their
    // own.
    if (depthWrite) m_port->DisableDepthWrite();
    DrawOutlinePass(options, surfaces, 3);
    if (!transparent.IsEmpty()) {
        if (!blending) m_port->EnableBlending();
        // Kind 0 draws an object's faces and then its outline before going on to the next. As the
        // list runs from far to near, a nearer surface blends over the outlines behind it.
        DrawOutlinePass(options, transparent, 0);
        if (!blending) m_port->DisableBlending();
    }
    if (depthWrite) m_port->EnableDepthWrite();
    if (lighting) m_port->EnableLighting();
    if (colorMaterial) m_port->EnableColorMaterial();
    m_port->SetSmoothShading();
    m_port->DisableBackFaceCulling();
}

void CZViewer3D::DrawObjectsWithAids(CZDrawContext* options, const CZTypedFArray<CZObject*>& list,
                                     int32_t mode) {
    const bool editingAids = HasEditingAids(options);
    for (CZObject* object : list) {
        if (!object) continue;
        // An object in the list without the drawn mark is there for its label alone. The exit
        // comes before any matrix or pick name is set.
        if (!(object->GetStateBits() & CZObject::kStateDrawn)) {
            if (!editingAids) object->DrawLabel(options, *m_port);
            continue;
        }
        LoadPickName(m_port, object);
        FaceCamera(m_port, object, m_camera);
        PushPose(m_port, object);
        const bool bitmapText = BeginBitmapText(m_port, object, m_camera);
        const bool selected = IsObjectSelected(object);
        // Boxes and tripods are drawn under the object's pose, so the local bounding box needs no
        // conversion. The 3D cursor and selection helpers get neither, as they are aids
        // themselves.
        if (editingAids && selected) {
            const bool helper = object->Is3DCursor() || object->IsSelectionInfo();
            if ((options->displayFlags & kSelectionBoxes) && !helper) {
                const CZBox3D* box = object->GetLocalBBox();
                ZDrawSelectionBox(*m_port, box, !object->IsParamMarked(zparam::kAny, 0));
            }
            if ((options->displayFlags & kPoseHighlight) && !helper && !object->IsBitmapText()) {
                if (CZFullKS* pose = object->GetKS()) pose->DrawAxisTripod(*m_port);
            }
        }
        if (editingAids && (options->displayFlags & kControlPoints)) {
            auto* shape = dynamic_cast<CZShape*>(object);
            // A mark on the shape or on its geometry is enough, so the control points also show
            // while just the geometry is being edited.
            if (shape && shape->GetGeometry() &&
                (shape->HasMarkedParams() || shape->GetGeometry()->HasMarkedParams()))
                shape->DrawControlPoints(options, m_port);
        }
        if (mode != 1) {
            CZMaterial* material = ChooseMaterial(object, options, editingAids, selected);
            if (material) material->ApplyToPort(*m_port, object->GetEffectiveTransparency());
            // A multisampled port smooths edges itself, so line smoothing is left to the other
            // ports.
            const bool smooth = !m_port->HasMultisample() && WantsSmoothEdges(object);
            // Smoothed lines need blending. The earlier state is kept so that blending is switched
            // off again only where it was switched on here.
            const bool blendWasOn = m_port->IsBlending();
            if (smooth) {
                if (!blendWasOn) m_port->EnableBlending();
                m_port->EnableLineSmooth(true);
                m_port->EnablePointSmooth(true);
            }
            SetTextureCoordinates(object, material);
            object->Draw(options, m_port);
            if (smooth) {
                m_port->DisableLineSmooth();
                m_port->DisablePointSmooth();
                if (!blendWasOn) m_port->DisableBlending();
            }
        }
        if (!editingAids) object->DrawLabel(options, *m_port);
        // Closed in the reverse order of the set-up: text projection, pose, pick name.
        EndBitmapText(m_port, m_camera, bitmapText);
        PopPose(m_port);
        ClearPickName(m_port);
    }
}

void CZViewer3D::DrawOutlinePass(CZDrawContext* options, const CZTypedFArray<CZObject*>& list, int32_t kind) {
    CZDrawContext pass;
    // Works on a copy because outlinePass changes from draw to draw and the caller's options must
    // keep their value.
    pass.CopyFrom(*options);
    const bool blendWasOn = m_port->IsBlending();
    bool smoothing = false;
    for (CZObject* object : list) {
        if (!object || !(object->GetStateBits() & CZObject::kStateDrawn)) continue;
        LoadPickName(m_port, object);
        PushPose(m_port, object);
        // Kind 2 draws faces, kind 3 outlines and kind 0 both for each object in turn. Faces are
        // drawn for surfaces alone, so a curve in the list gets just its outline.
        if ((kind == 0 || kind == 2) && GeometryIs(object, zcid::kSurface)) {
            pass.outlinePass = 0;
            object->Draw(&pass, m_port);
        }
        if (kind == 0 || kind == 3) {
            const bool smooth = !m_port->HasMultisample() && WantsSmoothEdges(object);
            // Smoothing is switched only where it differs from the object before: three smoothed
            // objects in a row cost one switch on, and the switch off waits for the next
            // unsmoothed object or the end of the list.
            if (smooth && !smoothing) {
                if (!m_port->IsBlending()) m_port->EnableBlending();
                m_port->EnableLineSmooth(true);
                m_port->EnablePointSmooth(true);
                smoothing = true;
            } else if (!smooth && smoothing) {
                m_port->DisableLineSmooth();
                m_port->DisablePointSmooth();
                if (!blendWasOn) m_port->DisableBlending();
                smoothing = false;
            }
            pass.outlinePass = 1;
            object->Draw(&pass, m_port);
        }
        PopPose(m_port);
        ClearPickName(m_port);
    }
    // The last object may have left smoothing on. Blending is then set to its state on entry,
    // whichever way the loop left it.
    if (smoothing) {
        m_port->DisableLineSmooth();
        m_port->DisablePointSmooth();
    }
    blendWasOn ? m_port->EnableBlending() : m_port->DisableBlending();
}

// --- Gizmos ----------------------------------------------------------------------------------------

void CZViewer3D::DrawProcessorGizmos(CZDrawContext* options) {
    if (!m_framework) return;
    CZProcessor* processor = m_framework->Scheduler().GetCurrentInteractiveProcessor();
    if (!processor) return;
    // Read before any change, so that the end of the method can undo exactly what was switched
    // here.
    const bool blending = m_port->IsBlending();
    const bool depthWrite = m_port->IsDepthWrite();
    const bool multisample = m_port->HasMultisample();
    if (!blending) m_port->EnableBlending();
    // Without multisampling the gizmo's lines are smoothed by blending, and depth writing is off
    // so that their soft borders hide nothing. With multisampling both stay as they were.
    if (!multisample) {
        if (depthWrite) m_port->DisableDepthWrite();
        m_port->EnableLineSmooth(true);
        m_port->EnablePointSmooth(true);
    }
    if (processor->IsInteractive()) {
        auto* constraint = dynamic_cast<CZConstraint*>(processor);
        // The box marks a selected constraint and needs editing aids, the selection box flag and a
        // marked parameter. Other interactive processors draw only their gizmo.
        if (HasEditingAids(options) && (options->displayFlags & kSelectionBoxes) && constraint &&
            constraint->HasMarkedParams()) {
            CZVector3 position;
            CZOrientation orientation;
            constraint->GetRestPosition(position);
            constraint->GetRestOrientation(orientation);
            CZVector3 axis;
            float angle = 0.0f;
            orientation.GetAxisAngle(axis, angle);
            m_port->PushMatrix();
            // Translation before rotation, so the box turns about the rest position and not about
            // the origin.
            m_port->TranslateV(position);
            // The port takes degrees: a quarter turn of 1.5708 radians times 57.2958 gives 90.
            m_port->RotateV(angle * 57.29577951f, axis);
            ZDrawSelectionBox(*m_port, &constraint->GetCachedBox(),
                              !constraint->IsParamMarked(zparam::kAny, 0));
            m_port->PopMatrix();
        }
        // Drawn after the constraint's matrix is popped, so the gizmo does not inherit the rest
        // pose and has to place itself.
        processor->DrawGizmo(options, m_port);
    }
    if (!multisample) {
        m_port->DisableLineSmooth();
        m_port->DisablePointSmooth();
        if (depthWrite) m_port->EnableDepthWrite();
    }
    if (!blending) m_port->DisableBlending();
}
