/*
 * Decides which world objects the ray tracer takes on, and turns shapes, materials, textures and
 * lights into the records the renderer works from. A shape record finds its shared material record
 * through the renderer, the material record finds its shared texture the same way, and each holder
 * gives back one reference when done. UpdateFromMaterial copies a material into plain shares and
 * colours, and Refresh prepares an image's pixels. Both have to run before GetSurfaceColor is
 * used, since shading reads only those copies. UpdateFlags comes after the textures are bound,
 * because it decides whether a shape's texture is looked up at all.
 */
#include "raytrace/renderer/RTScene.h"

#include "foundation/math/RTSurfacePoint.h"
#include "foundation/runtime/ClassIds.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "render/media/Image.h"
#include "render/media/TextureBuffer.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Surfaces of the second surface family count as surfaces too.
constexpr int32_t kSecondSurfaceClassID = 35;
// The render style the ray tracer mirrors: smooth (Gouraud) shading.
constexpr int32_t kGouraudStyle = 2;
// Colours of this colour model are shaded as stored, others gamma-decoded.
constexpr int32_t kLinearColorModel = 2;
// The texture layer's average-colour mapping mode.
constexpr int32_t kAverageColorMode = 4;
// Used for material colours and for an image's average colour alike, so that both end up on the
// same scale.
constexpr float kGamma = 2.2f;
// A first-parent chain longer than this is taken as a loop.
constexpr int32_t kMaxAncestors = 1 << 16;

// x in [0, 1]; NaN as 0.
float Fraction(float x) {
    // The comparison comes first because it is false for NaN; std::min alone would let a NaN
    // through.
    return x > 0.0f ? std::min(x, 1.0f) : 0.0f;
}

// Writes three channels and leaves alpha out. With linear false a stored 0.5 becomes about 0.22;
// with linear true it stays 0.5.
void Decode(const CZColor& c, bool linear, float out[3]) {
    out[0] = linear ? c.r : std::pow(c.r, kGamma);
    out[1] = linear ? c.g : std::pow(c.g, kGamma);
    out[2] = linear ? c.b : std::pow(c.b, kGamma);
}

// Null for a missing entity and for a map of another kind, so callers need only one test for "no
// usable image".
CZImage* AsImage(CZEntity* entity) {
    return entity && entity->IsKindOf(zcid::kImage) ? dynamic_cast<CZImage*>(entity) : nullptr;
}

// The layer given to a texture is a material's copy whose matrix its
// UpdateFromMaterial made current: the transforms then only read it.
CZTextureLayerParams& CurrentLayer(const CZTextureLayerParams& layer) {
    return const_cast<CZTextureLayerParams&>(layer);
}

}  // namespace

// One normal flag is always chosen, flat being the fallback for modes other than 1 and 2; the
// texture flags are added on top. Normal mode 2 with coordinate mode 1 and coordinates needed
// gives crease + per vertex + needed. LockMeshes asks for the last one as soon as one shape
// showing the mesh needs it.
uint32_t ZRTMeshLockMask(int32_t normalMode, int32_t texCoordMode, bool texCoordsNeeded) {
    uint32_t mask = normalMode == 1 ? kRTLockSmooth : normalMode == 2 ? kRTLockCrease : kRTLockFlat;
    if (texCoordMode == 1) mask += kRTLockTexCoordsPerVertex;
    if (texCoordMode == 2) mask += kRTLockTexCoordsPerCorner;
    if (texCoordsNeeded) mask += kRTLockTexCoordsNeeded;
    return mask;
}

// ---------------------------------------------------------------------------
// Rules

bool ZRTAncestorHasMarkedParams(const CZObject& object) {
    // The walk moves to the parent before testing, so the object's own marks don't count here; the
    // caller tests those itself.
    const CZObject* o = &object;
    for (int32_t steps = 0; steps < kMaxAncestors; ++steps) {
        o = o->GetParentCount() > 0 ? o->GetParentAt(0) : nullptr;
        if (!o) return false;
        if (o->HasMarkedParams()) return true;
    }
    // Reached only when the step limit runs out: a looped chain counts as unmarked instead of
    // hanging.
    return false;
}

// The wider of the two tests: it also admits spot lights, selection displays and image objects.
// ZRTIsRayTracedShape takes its result and narrows it to the shapes that get a record.
bool ZRTIsRayTraceCandidate(CZObject& object, CZMaterial* defaultMaterial, bool selectionOnly) {
    if (!object.IsVisible() || !(object.GetFlags() & CZObject::kFlagRayTracedLight)) return false;
    // In a selection-only picture a mark on the object, on its pose or on any first-parent
    // ancestor is enough, so the children of a marked group are kept.
    if (selectionOnly) {
        const CZFullKS* pose = object.GetKS();
        if (!object.HasMarkedParams() && !(pose && pose->HasMarkedParams()) &&
            !ZRTAncestorHasMarkedParams(object))
            return false;
    }
    // A shape needs surface geometry other than a clip box and a material, its own or the default,
    // that has the simple lighting flag and is not fully transparent at the object's effective
    // transparency.
    if (object.IsShape()) {
        CZShape* shape = object.AsShape();
        const CZEntity* geometry = shape ? shape->GetGeometry() : nullptr;
        if (!geometry || geometry->IsKindOf(zcid::kClipBox)) return false;
        if (!geometry->IsKindOf(zcid::kSurface) && !geometry->IsKindOf(kSecondSurfaceClassID)) return false;
        CZMaterial* material = object.GetMaterial() ? object.GetMaterial() : defaultMaterial;
        if (!material || !material->GetSimpleLightingFlag()) return false;
        // NaN fails the test.
        return material->GetTexturedTransparency2(object.GetEffectiveTransparency()) <= kRTFullyTransparent;
    }
    if (object.IsLight()) return object.IsKindOf(zcid::kSpotLight);
    if (object.IsSelectionInfo()) return object.GetLong(kRTSelectionEntryCountParam, 0) > 0;
    return object.IsImageObject();
}

// Passing the candidate result in avoids repeating those checks. The fade test is written as a
// negated "less than" so that a NaN fade is refused as well.
bool ZRTIsRayTracedShape(CZObject& object, CZMaterial* defaultMaterial, bool candidate) {
    if (!candidate || !object.IsShape()) return false;
    // The object's transparency in force (its own or a composite's fade):
    // the material's transparency is shaded as transmission.
    if (!(object.GetFadeValue() < kRTOpaqueLimit)) return false;
    const CZMaterial* material = object.GetMaterial() ? object.GetMaterial() : defaultMaterial;
    if (!material || material->GetLightingModel() != kGouraudStyle) return false;
    const CZShape* shape = object.AsShape();
    const CZEntity* geometry = shape ? shape->GetGeometry() : nullptr;
    return geometry && geometry->IsKindOf(zcid::kMeshSurface);
}

// BuildLights applies this before counting a light towards its limit, so a light that is off or
// too weak uses up no place. A NaN intensity fails the comparison.
bool ZRTIsLightUsed(const CZLight& light) {
    return light.IsOn() && (light.GetFlags() & CZObject::kFlagRayTracedLight) &&
           light.GetIntensity() >= kRTMinLightIntensity;
}

// Writes both bits on every object, false results included, so marks left from an earlier pass are
// cleared. Unlike the renderer's MarkWorldObjects it always considers the whole world, not just
// the selection.
void ZRTMarkRenderableObjects(CZWorld& world, CZMaterial* defaultMaterial) {
    for (CZObject* object : world.GetObjects()) {
        if (!object) continue;
        const bool candidate = ZRTIsRayTraceCandidate(*object, defaultMaterial, false);
        object->SetStateBits(CZObject::kStateRTObject, candidate);
        object->SetStateBits(CZObject::kStateRTOpaque,
                             ZRTIsRayTracedShape(*object, defaultMaterial, candidate));
    }
}

// Never returns null, because MatchesImage hands the result straight to strcmp.
const char* ZRTImageTextureName(const CZImage& image) {
    const CZTextureBuffer* buffer = image.GetBuffer();
    const char* name = buffer ? buffer->GetName().GetText() : nullptr;
    return name ? name : "";
}

// ---------------------------------------------------------------------------
// Constant texture

CZRTConstantTexture::CZRTConstantTexture(CZMaterial* material) {
    m_material.SetEntity(material);
}

// The cast holds because the constructor links nothing but a CZMaterial.
CZMaterial* CZRTConstantTexture::GetMaterial() const {
    return static_cast<CZMaterial*>(m_material.GetEntity());
}

// The null test matters once the link is empty: without it a null material would compare equal to
// a texture that has lost its source.
bool CZRTConstantTexture::MatchesMaterial(const CZMaterial* material) const {
    return material && m_material.GetEntity() == material;
}

// The hit and the layer play no part: the whole surface gets one colour. With the material gone
// the result is opaque white, which leaves the surface colour unchanged when multiplied in.
void CZRTConstantTexture::Evaluate(const CZRTSurfacePoint&, const CZTextureLayerParams&, CZColor& out,
                                   bool& hasAlpha) const {
    const CZMaterial* material = GetMaterial();
    if (!material) {
        out = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
        hasAlpha = false;
        return;
    }
    out = material->GetDiffuse();
    hasAlpha = material->GetTransparency() >= kRTOpaqueLimit;
}

// ---------------------------------------------------------------------------
// Image texture

CZRTImageTexture::CZRTImageTexture(CZViewMgr* cache, CZTextureBuffer* buffer)
    : m_cache(cache), m_buffer(buffer) {}

CZRTImageTexture::~CZRTImageTexture() {
    DetachSource();
}

// PurgeTextures calls this before the last release and the destructor calls it again. Clearing
// m_buffer makes the second call harmless, so the buffer goes back to the cache just once.
void CZRTImageTexture::DetachSource() {
    if (m_buffer && m_cache) m_cache->ReleaseTextureBuffer(m_buffer);
    m_buffer = nullptr;
    m_pyramid.Free();
}

// Compares names rather than buffers, the name being what FindOrCreateTexture looks the buffer up
// by. A detached texture matches no image.
bool CZRTImageTexture::MatchesImage(const CZImage& image) const {
    if (!m_buffer) return false;
    const char* own = m_buffer->GetName().GetText();
    return std::strcmp(own ? own : "", ZRTImageTextureName(image)) == 0;
}

// A buffer can be held before its pixels are there; until then UpdateFlags leaves the shape
// untextured.
bool CZRTImageTexture::IsReady() const {
    return m_buffer && m_buffer->GetPixels();
}

void CZRTImageTexture::Refresh() {
    if (!IsReady()) return;
    // The pyramid is built by the first refresh that finds pixels and kept until DetachSource
    // frees it; the average colour is read again each time.
    if (m_pyramid.IsEmpty()) m_pyramid.Build(*m_buffer);
    const CZColor& average = m_buffer->GetAverageColor();
    // Alpha is coverage, not light, so it is copied without the gamma step.
    m_averageColor = CZColor(std::pow(average.r, kGamma), std::pow(average.g, kGamma),
                             std::pow(average.b, kGamma), average.a);
}

void CZRTImageTexture::Evaluate(const CZRTSurfacePoint& hit, const CZTextureLayerParams& layer, CZColor& out,
                                bool& hasAlpha) const {
    // This mode reads no coordinates, which is why UpdateFlags lets it work on a mesh that has
    // none.
    if (layer.GetMappingMode() == kAverageColorMode) {
        out = m_averageColor;
        hasAlpha = m_buffer && ZPixelKindHasAlpha(m_buffer->GetKind());
        return;
    }
    hasAlpha = m_pyramid.HasAlpha();
    CZTextureLayerParams& current = CurrentLayer(layer);
    CZVector2 uv;
    // A hit with bit 0 set gets a lookup at a single point. For the others the change of u and v
    // towards the neighbouring x and y is carried through the layer's transform, so that the EWA
    // filter can average over the area covered.
    if (hit.flags & 1) {
        current.TransformUV(CZVector2{hit.u, hit.v}, uv);
        m_pyramid.Sample(uv, layer.GetWrapS(), layer.GetWrapT(), layer.GetLinearFilter(), out);
        return;
    }
    float dudx = 0.0f, dvdx = 0.0f, dudy = 0.0f, dvdy = 0.0f;
    current.TransformUVGradients(CZVector2{hit.u, hit.v}, hit, uv, dudx, dvdx, dudy, dvdy);
    m_pyramid.SampleEWA(uv, layer.GetWrapS(), layer.GetWrapT(), dudx, dvdx, dudy, dvdy,
                        layer.GetLinearFilter(), out);
}

// ---------------------------------------------------------------------------
// Material

// In single precision, as the shading uses it: a roughness of 1 gives an
// angle just past a right angle, so c is 0 and the exponent 0.
float ZRTPhongExponent(float roughness) {
    // The exponent is chosen so that the lobe, cos(a) raised to it, falls to 1/e at angle a.
    // Dividing by 1.06 keeps a above zero at roughness 0, where the logarithm would otherwise be 0
    // and the exponent infinite. Roughness 0 gives about 253, roughness 0.5 about 2.5.
    const float a = (1.0f - (1.0f - roughness) / 1.06f) * (std::numbers::pi_v<float> / 2.0f);
    const float c = std::clamp(std::cos(a), 0.0f, 1.0f);
    if (c == 0.0f) return 0.0f;
    return -1.0f / std::log(c);
}

CZRTMaterial::CZRTMaterial(CZMaterial* material) {
    m_material.SetEntity(material);
}

// Gives back the texture reference in case ReleaseTexture was not called before.
CZRTMaterial::~CZRTMaterial() {
    SetTexture(nullptr);
}

CZMaterial* CZRTMaterial::GetMaterial() const {
    return static_cast<CZMaterial*>(m_material.GetEntity());
}

// Takes over a reference the caller already holds and adds none. The old texture is released
// first, so the one already held must not be passed in again.
void CZRTMaterial::SetTexture(CZRTTexture* texture) {
    if (m_texture) m_texture->Release();
    m_texture = texture;
}

// PurgeMaterials calls this just before dropping a record. The texture is then left to the
// renderer's list alone, and a PurgeTextures that follows can remove it.
void CZRTMaterial::ReleaseTexture() {
    SetTexture(nullptr);
    m_material.Detach();
}

// The image is used when the layer is on, the colour model does not ask for
// the stored colours with the average colour, and the image is one the ray
// tracer may load and has or will have pixels. A texture that no longer
// matches what the material shows is dropped; without one a new one is
// found or made (unless keepOnly).
void CZRTMaterial::UpdateTexture(CZRTRenderer& renderer, bool keepOnly) {
    CZMaterial* material = GetMaterial();
    if (!material) {
        textureStale = 0;
        return;
    }
    const CZTextureLayerParams& own = material->GetTextureLayer();
    CZImage* image = AsImage(material->GetImageMap());
    const bool useImage =
        image && own.IsEnabled() &&
        !(material->GetLevel() == kLinearColorModel && own.GetMappingMode() == kAverageColorMode) &&
        image->IsRayTraced() && image->GetLoadState() != 0;
    // Letting go here drops only this record's reference; the texture stays in the renderer's list
    // for other materials until the next purge.
    if (m_texture && (!m_texture->HasSource() ||
                      (useImage ? !m_texture->MatchesImage(*image) : !m_texture->MatchesMaterial(material))))
        SetTexture(nullptr);
    // The texture comes back with a reference already added for this record, so it is stored
    // directly. With keepOnly the record may stay without a texture until UpdateMaterialTextures
    // runs.
    if (!m_texture && !keepOnly) m_texture = renderer.FindOrCreateTexture(material, useImage, image);
    // Tells the other shapes sharing this record that the work is done; RebindMaterial returns
    // early for them.
    textureStale = 0;
}

void CZRTMaterial::UpdateFromMaterial() {
    CZMaterial* material = GetMaterial();
    if (!material) return;
    colorModel = material->GetLevel();
    coloredSpecular = material->GetReflectionFlag() ? 1 : 0;
    const bool linear = colorModel == kLinearColorModel;
    Decode(material->GetMainColorRef(), linear, diffuse);
    Decode(material->GetReferenceColor(), linear, specular);
    ambient[0] = ambient[1] = ambient[2] = material->GetEmissionShare();
    // Records read from a stream keep their values unclamped; outside
    // [0, 1] the shares below would turn negative and the exponent infinite.
    const float r = Fraction(material->GetHighlightSize());
    roughness = r;
    phongExponent = ZRTPhongExponent(r);
    const float m = coloredSpecular ? material->GetEnvironmentStrength() : 1.0f;
    metalWeight = m;
    reflectionMode = material->GetEnvironmentLevel();
    // h is 1 at roughness 0, falls to 0 at 0.5 and climbs back to 1 at roughness 1. The smooth
    // half spends it on the mirror, the rough half on the flat share: r = 0.25 gives h = 0.25 as
    // mirror, r = 0.75 gives 0.25 flat and 0.75 lobe.
    const float h = 1.0f - 4.0f * r * (1.0f - r);
    if (r < 0.5f) {
        flatShare = 0.0f;
        litLobeShare = 1.0f;
        mirrorShare = h;
        // With reflection mode 0 the lobe keeps its full weight instead of ceding h to the mirror.
        lobeShare = reflectionMode != 0 ? 1.0f - h : 1.0f;
    } else {
        mirrorShare = 0.0f;
        reflectionMode = 0;
        flatShare = h;
        lobeShare = litLobeShare = 1.0f - h;
    }
    const float t = Fraction(material->GetTransparency());
    // The weight m goes to the reflecting shares and the rest is split by t between transmission
    // and diffuse. With r = 0.75, m = 0.8 and t = 0.5: flat 0.2, lobe 0.6, diffuse 0.1, coloured
    // transmission 0.1, together 1.
    if (coloredSpecular) {
        flatShare *= m;
        lobeShare *= m;
        litLobeShare *= m;
        mirrorShare *= m;
        transmissionColorWeight = 1.0f - m;
        transparency = t;
        coloredTransmission = (1.0f - m) * t;
        diffuseShare = (1.0f - m) * (1.0f - t);
        bounceShare = diffuseShare + flatShare;
    } else {
        // Here transparency simply scales down everything reflected. With r = 0.75 and t = 0.2:
        // flat 0.2, lobe 0.6, transmission 0.2, so the bounce share is 0.2 and the indirect share
        // 0.8.
        transmissionColorWeight = transparency = coloredTransmission = t;
        flatShare *= 1.0f - t;
        lobeShare *= 1.0f - t;
        litLobeShare *= 1.0f - t;
        mirrorShare *= 1.0f - t;
        diffuseShare = bounceShare = flatShare;
    }
    indirectShare = bounceShare + lobeShare;
    transmits = transparency >= kRTOpaqueLimit ? 1 : 0;
    // Tested on the coloured transmission, not on the transparency: a coloured material with t = 1
    // and m = 0.5 reaches only 0.5, since half of it still reflects.
    fullyTransparent = coloredTransmission > kRTFullyTransparent ? 1 : 0;
    // Workers read this copy: the material's own layer rebuilds its matrix
    // in place when stale.
    layer = material->GetTextureLayer();
    layer.GetMatrix();
}

// Returns the layer's apply mode for GetSurfaceColor to switch on. Without a texture it is white
// with mode 0, a multiplication that changes nothing.
int32_t CZRTMaterial::EvaluateTexture(const CZRTSurfacePoint& hit, CZColor& out, bool& hasAlpha) const {
    if (m_material.IsEmpty() || !m_texture) {
        out = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
        hasAlpha = false;
        return 0;
    }
    m_texture->Evaluate(hit, layer, out, hasAlpha);
    return layer.GetApplyMode();
}

bool CZRTMaterial::IsImageLoading() const {
    const CZMaterial* material = GetMaterial();
    const CZImage* image = material ? AsImage(material->GetImageMap()) : nullptr;
    return image && image->IsDownloading();
}

// True only when this call asked for the image, which is what RequestDeferredImages counts. An
// image already loaded or on its way is not asked for twice.
bool CZRTMaterial::RequestImage() {
    const CZMaterial* material = GetMaterial();
    CZImage* image = material ? AsImage(material->GetImageMap()) : nullptr;
    if (!image || !image->IsRayTraced() || image->IsLoaded() || image->IsDownloading()) return false;
    image->EnsureLoaded();
    return true;
}

// ---------------------------------------------------------------------------
// Shape

CZObject* CZRTShape::GetObject() const {
    CZEntity* entity = m_object.GetEntity();
    return entity ? entity->AsObject() : nullptr;
}

// Looked up through the object on each call rather than stored, so LockMeshes can notice that a
// shape no longer shows the mesh its record was built for.
CZMeshSurface* CZRTShape::GetMesh() const {
    CZObject* object = GetObject();
    CZShape* shape = object ? object->AsShape() : nullptr;
    CZEntity* geometry = shape ? shape->GetGeometry() : nullptr;
    return geometry && geometry->IsKindOf(zcid::kMeshSurface) ? dynamic_cast<CZMeshSurface*>(geometry)
                                                              : nullptr;
}

// FindOrCreateMaterial returns a reference that belongs to this shape; Release or RebindMaterial
// gives it back. A null object still gets the default material, if there is one.
void CZRTShape::Init(CZRTRenderer& renderer, CZObject* object) {
    m_object.SetEntity(object);
    const CZFullKS* pose = object ? object->GetKS() : nullptr;
    poseCounterSeen = pose ? pose->GetChangeCounter() : 0;
    CZMaterial* material =
        object && object->GetMaterial() ? object->GetMaterial() : renderer.GetDefaultMaterial();
    if (m_material) m_material->Release();
    m_material = material ? renderer.FindOrCreateMaterial(material) : nullptr;
    materialRevisionSeen = -1;
    texturedLastTime = 0;
}

// The material record itself stays in the renderer's list. BuildShapeList purges only after the
// new shapes are made, so records they use again survive the rebuild.
void CZRTShape::Release() {
    if (m_material) m_material->Release();
    m_material = nullptr;
    m_object.Detach();
}

// Has to run before LockMeshes, which reads needsTexCoords. A ready texture in average-colour mode
// on a mesh without coordinates gives textured 1 and needsTexCoords 0; in another mode both are 0.
void CZRTShape::UpdateFlags() {
    const CZMaterial* material = m_material ? m_material->GetMaterial() : nullptr;
    const bool averageMode = material && material->GetTextureLayer().GetMappingMode() == kAverageColorMode;
    const CZRTTexture* texture = m_material ? m_material->GetTexture() : nullptr;
    const CZMeshSurface* mesh = GetMesh();
    const bool hasTexCoords = mesh && mesh->GetTexCoordMode() != CZMeshSurface::kTexCoordsNone;
    textured = texture && texture->IsReady() && (averageMode || hasTexCoords) ? 1 : 0;
    needsTexCoords = textured && !averageMode ? 1 : 0;
    flagsValid = 1;
}

void CZRTShape::RebindMaterial(CZRTRenderer& renderer, bool keepOnly) {
    CZObject* object = GetObject();
    CZMaterial* material =
        object && object->GetMaterial() ? object->GetMaterial() : renderer.GetDefaultMaterial();
    // A record whose source is gone is dropped too, even if the shape's material has not been
    // reassigned.
    if (m_material && (!m_material->HasMaterial() || m_material->GetMaterial() != material)) {
        m_material->Release();
        m_material = nullptr;
    }
    if (m_material) {
        // SyncShapeMaterials marks every record stale first; the first shape to reach a shared
        // record updates it for all.
        if (!m_material->textureStale) return;
        m_material->UpdateTexture(renderer, keepOnly);
        if (m_material->GetTexture()) return;
    } else if (material) {
        m_material = renderer.FindOrCreateMaterial(material);
        texturedLastTime = 0;
    }
    // Reached when the shape has a new material record, none at all, or one left without a
    // texture; the revision noted earlier no longer applies.
    materialRevisionSeen = -1;
}

// Returns the opacity and puts the colour in out. For a fully transparent material it returns 0
// and leaves out untouched, so the caller must check the result before using the colour.
float CZRTShape::GetSurfaceColor(const CZRTSurfacePoint& hit, CZColor& out) const {
    if (!m_material) {
        out = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
        return 1.0f;
    }
    if (m_material->fullyTransparent) return 0.0f;
    const float* d = m_material->diffuse;
    out = CZColor(d[0], d[1], d[2], 1.0f);
    if (!textured) return 1.0f;
    CZColor texel;
    bool hasAlpha = false;
    const int32_t mode = m_material->EvaluateTexture(hit, texel, hasAlpha);
    const float a = hasAlpha ? texel.a : 1.0f;
    switch (mode) {
        case 0:
            out = CZColor(d[0] * texel.r, d[1] * texel.g, d[2] * texel.b, a);
            return a;
        case 1:
            out = CZColor(texel.r, texel.g, texel.b, a);
            return a;
        // Blends by the texel's alpha and stays opaque: diffuse 0.2 and texel 0.8 at alpha 0.25
        // give 0.15 + 0.2 = 0.35.
        case 2:
            out = CZColor(d[0] * (1.0f - a) + texel.r * a, d[1] * (1.0f - a) + texel.g * a,
                          d[2] * (1.0f - a) + texel.b * a, 1.0f);
            return 1.0f;
        default:
            return 1.0f;
    }
}

// ---------------------------------------------------------------------------
// Mesh and light

void CZRTMesh::AddShape(CZRTShape* shape) {
    // The pointers stored here are not owned. They go stale when ClearShapes runs, so the mesh
    // list has to be rebuilt after the shape list.
    if (shapes.size() == shapes.capacity()) shapes.reserve(shapes.capacity() + 8);
    shapes.push_back(shape);
}

// Starts from a blank record and resets every seen value, so nothing noted for an earlier light
// carries over.
void CZRTLight::Init(CZLight* light) {
    m_light.SetEntity(light);
    record = CZLightRecord();
    record.light = light;
    lightCounterSeen = -1;
    poseCounterSeen = -1;
    spotAngleSeen = -1.0f;
    castsShadowsSeen = 0;
}

// The static cast relies on Init linking nothing but a CZLight; an empty link gives null.
CZLight* CZRTLight::GetLight() const {
    CZEntity* entity = m_light.GetEntity();
    return entity ? static_cast<CZLight*>(entity->AsObject()) : nullptr;
}
