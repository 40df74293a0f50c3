/*
 * Keeps a surface's colours, images and toon ramp in step, and passes them to the graphics port
 * and the record stream. Normally a base colour, an emission share and a highlight size are the
 * source from which the four lighting colours are derived; with explicit colours those four are
 * the source themselves. Setters store a value, derive what depends on it and note the change,
 * which GetRenderRevision later folds into a single number. When drawing, BeginTexture belongs
 * before BeginEnvironmentMap, because the second arranges its texture units by whether the first
 * bound an image. Reading a record fills the fields raw and derives the colours once at the end.
 */
#include "scene/materials/Material.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/materials/ToonRamp.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ImageMapInterface.h"
#include "scene/objects/ImageObject.h"
#include "scene/world/DrawContext.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <cmath>

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr int32_t kShapeClassID = zcid::kShape;
constexpr int32_t kSelectionInfoClassID = zcid::kSelectionInfo;

bool IsValidModel(int32_t code) {
    return code == 1 || code == 2 || code == 3 || code == 5 || code == 8;
}
// Only these models may keep four separately set colours; SetLightingModel and ReadData fall back
// to derived colours for the others.
bool AllowsExplicitColors(int32_t code) {
    return code == 2 || code == 3;
}

// Lighting model codes as the lighting-model parameter numbers them.
constexpr int32_t kModelByIndex[5] = {2, 3, 1, 5, 8};
// Gives the position in the table above: code 1 gives 2 and code 8 gives 4. An unknown code gives
// 0, the same as code 2.
int32_t ModelIndex(int32_t code) {
    for (int32_t i = 0; i < 5; ++i)
        if (kModelByIndex[i] == code) return i;
    return 0;
}

// Alpha is left out of both the comparison and the copy below, because a material's opacity is
// held in m_transparency and put into a colour when it is needed.
bool SameRGB(const CZColor& a, const CZColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
void CopyRGB(CZColor& to, const CZColor& from) {
    to.r = from.r;
    to.g = from.g;
    to.b = from.b;
}

// The result tells a setter whether there is a change to note. A NaN is unequal to itself, so
// storing one counts as a change even when the field already holds it.
template <typename T>
bool Store(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

[[nodiscard]] int32_t WriteColors(CZOStream& stream, std::initializer_list<const CZColor*> colors) {
    for (const CZColor* c : colors) {
        const int32_t r = c->WriteToStream(stream);
        if (r < 0) return r;
    }
    return zr::kOk;
}

// Stops at the first failure, with the colours before it already overwritten.
[[nodiscard]] int32_t ReadColors(CZIStream& stream, std::initializer_list<CZColor*> colors) {
    for (CZColor* c : colors) {
        const int32_t r = c->ReadFromStream(stream);
        if (r < 0) return r;
    }
    return zr::kOk;
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour helpers

float ZShininessFromHighlightSize(float size) {
    // The result is the exponent, as a fraction of 128, at which a cosine highlight has fallen to
    // exp(-1) at the given angle. Size 0.5 gives an angle of about 0.83, a cosine of about 0.675
    // and a shininess of about 0.02. Size 0 would give nearly 2 and is clamped to 1.
    const float s = ZClamp01(size);
    const float angle = (1.0f - (1.0f - s) / 1.06f) * kHalfPi;
    const float c = ZClamp01(std::cos(angle));
    // c = 0 (a quarter turn): no highlight exponent at all.
    if (c <= 0.0f) return 0.0f;
    const float lnC = std::log(c);
    // Guards the division below, since a cosine of 1 has the logarithm 0.
    if (lnC >= 0.0f) return 0.0f;
    return ZClamp01(-1.0f / (128.0f * lnC));
}

// Reverses the function above. Sizes below about 0.024 all have shininess 1, which comes back as
// about 0.024, so the round trip does not keep them. Zero or less gives size 1, in line with the
// limit of the formula for a very small shininess.
float ZHighlightSizeFromShininess(float shininess) {
    if (shininess <= 0.0f) return 1.0f;
    const float e = shininess > 1.0f ? 1.0f : shininess;
    float b = std::acos(std::exp(-1.0f / (128.0f * e))) / kHalfPi;
    if (b > 1.0f) b = 1.0f;
    return ZClamp01(1.0f - (1.0f - b) * 1.06f);
}

void ZSplitExplicitColors(const CZColor& diffuse, const CZColor& emission, CZColor& base, float& share) {
    const float d[3] = {diffuse.r, diffuse.g, diffuse.b};
    const float e[3] = {emission.r, emission.g, emission.b};
    // The channel where both colours are largest decides the share.
    auto dominates = [&](int32_t i, int32_t j) {
        // Both values of channel i must reach both values of channel j, so a channel that is
        // strong in one colour alone does not qualify.
        return d[i] >= d[j] && d[i] >= e[j] && e[i] >= d[j] && e[i] >= e[j];
    };
    int32_t ch = 0;
    // If the earlier channel does not dominate, the later one is taken without a test of its own.
    // Diffuse (0.8, 0.1, 0) with emission (0, 0.5, 0) ends at channel 1, because emission is 0 in
    // channel 0.
    if (!dominates(0, 1)) ch = 1;
    if (!dominates(ch, 2)) ch = 2;
    const float a = d[ch], em = e[ch];
    // With both values near black the quotient below would be meaningless or a division by zero,
    // so the share is 0 and the base takes the diffuse colour.
    if (a + em < 0.0001f) {
        share = 0.0f;
        CopyRGB(base, diffuse);
        return;
    }
    share = em / (a + em);
    if (share >= 0.5f) {
        // Undoes emission = base * share: diffuse 0.2 with emission 0.6 gives share 0.75 and base
        // 0.8, from which the derivation returns the same two values.
        const float k = 1.0f / share;
        base.r = emission.r * k;
        base.g = emission.g * k;
        base.b = emission.b * k;
    } else {
        const float k = 1.0f - share;
        base.r = diffuse.r * k;
        base.g = diffuse.g * k;
        base.b = diffuse.b * k;
    }
}

void ZDeriveSimpleMaterialColors(const CZColor& base, float share, float grey, CZColor& ambient,
                                 CZColor& diffuse, CZColor& specular, CZColor& emission) {
    // Base 0.8 with share 0.25 gives ambient and diffuse 0.6 and emission 0.2. The clamp matters
    // because SetEmissionShare sets no upper limit, and a share above 1 would make the first two
    // negative.
    const float a = ZClamp01(share);
    ambient.SetScaledRGB(base, 1.0f - a);
    diffuse.SetScaledRGB(base, 1.0f - a);
    specular.Set(grey, grey, grey, 1.0f);
    emission.SetScaledRGB(base, a);
}

// ---------------------------------------------------------------------------
// Construction

CZMaterial::CZMaterial() : m_shininess(ZShininessFromHighlightSize(0.5f)) {
    // Takes the layer's present counter as already seen, so that the first GetRenderRevision does
    // not report the layer's own construction as a change.
    m_seenLayerCounter = m_textureLayer.GetChangeCounter();
    DeriveLightingColors();
}

// Reset, which the framework runs before it deletes a material, leaves the
// owner lists of the images; the destructor touches no other entity.
CZMaterial::~CZMaterial() = default;

// Gives null for an entity that does not implement the image map interface as well as for a null
// entity, so callers need one test for both.
IZImageMap* CZMaterial::AsImageMap(CZEntity* entity) {
    return entity ? dynamic_cast<IZImageMap*>(entity) : nullptr;
}

// ---------------------------------------------------------------------------
// Lighting colours

bool CZMaterial::UsesSimpleLighting() const {
    return m_lightingModel == 2 || m_lightingModel == 3;
}

// The shininess serves as the grey of the specular colour here, so in these models a new highlight
// size also changes how bright the highlight is.
void CZMaterial::DeriveSimpleLightingColors() {
    ZDeriveSimpleMaterialColors(m_baseColor, m_emissionShare, m_shininess, m_ambient, m_diffuse, m_specular,
                                m_emission);
}

// Overwrites all four lighting colours, so the setters make sure that explicit colours are off
// before they call it.
void CZMaterial::DeriveLightingColors() {
    if (UsesSimpleLighting())
        DeriveSimpleLightingColors();
    else
        ComputeDerivedColors();
}

void CZMaterial::ComputeDerivedColors() {
    const CZColor& base = m_baseColor;
    const float a = ZClamp01(m_emissionShare);
    const float s = m_highlightSize;
    m_ambient.SetScaledRGB(base, 1.0f - a);
    // At highlight size 0 the diffuse colour vanishes; at size 1 it is the full base colour less
    // the emission share. At 0.5 the first factor is almost 1 and the second is 0.3875.
    m_diffuse.SetScaledRGB(base, 1.0f - std::pow(1.0f - s, 32.0f));
    m_diffuse.ScaleRGB(0.7f * s * s * s + 0.3f);
    m_diffuse.ScaleRGB(1.0f - a);
    CZColor specular;
    // Starts from the main colour with the image's average worked in, so a texture tints the
    // highlight. The transparency affects only the alpha, which the next line replaces.
    GetColorWithAlpha(false, m_transparency, specular);
    specular.a = 1.0f;
    const float d = std::pow(1.0f - s, 8.0f);
    // Falls smoothly from 1 at size 0 to 0 at size 1, with 0.5 at the middle. Together with d it
    // moves the specular from pure white at size 0, through the tinted colour, to black at size 1.
    const float f = 1.0f - 3.0f * s * s + 2.0f * s * s * s;
    specular.ScaleRGB(1.0f - d);
    specular.ScaleRGB(f);
    specular.AddScaledRGB(d * f, CZColor(1.0f, 1.0f, 1.0f, 1.0f));
    m_specular = specular;
    m_emission.SetScaledRGB(base, a);
}

// Has to run before the lighting colours are derived again, because that overwrites the diffuse
// and emission colours read here. Explicit ambient and specular colours are not carried over.
void CZMaterial::SplitBack() {
    ZSplitExplicitColors(m_diffuse, m_emission, m_baseColor, m_emissionShare);
}

void CZMaterial::InvalidateToonRamp() {
    // The ramp is made by the toon shaders on first use; until then there
    // is nothing to mark.
    if (m_toonRamp) m_toonRamp->Invalidate();
}

bool CZMaterial::BeginTexture(IZGraphPort& port) {
    // A second call while the image is bound reports true without binding again; a material with
    // no image reports false.
    if (m_textureBound || !m_imageMap) return m_textureBound;
    IZImageMap* map = AsImageMap(m_imageMap);
    if (!map) return false;
    // Preparation comes before the readiness test, so an image that becomes ready through it can
    // be used in the same pass. One that is still not ready leaves the pass untextured, and the
    // next call tries again.
    map->Prepare();
    if (!map->IsReady()) return false;
    // The layer's variant flag counts only for images of kImageClassID; other image maps are bound
    // with variant 0.
    const int32_t variant = m_imageMap->IsKindOf(kImageClassID) && m_textureLayer.GetVariantFlag() ? 1 : 0;
    m_textureBound = map->BindTexture(port, variant);
    // The layer's settings reach the port only after a successful bind, which is the condition
    // under which EndTexture restores them.
    if (m_textureBound) m_textureLayer.ApplyToPort(port, variant);
    return m_textureBound;
}

void CZMaterial::EndTexture(IZGraphPort& port) {
    if (m_textureBound) {
        CZTextureLayerParams::RestorePort(port);
        // The image is looked up again because DropImageReference may have emptied the slot since
        // BeginTexture; the port's settings are restored even then.
        if (IZImageMap* map = AsImageMap(m_imageMap)) map->UnbindTexture(port);
    }
    m_textureBound = false;
}

namespace {

// The environment image that a pass draws with: that of the material the
// draw context names; null when there is none.
CZEntity* PassEnvironmentImage(const CZDrawContext* drawContext) {
    const CZMaterial* material = drawContext ? drawContext->material : nullptr;
    return material ? material->GetEnvironmentImage() : nullptr;
}

// The rotation that takes eye-space directions into the world: the inverse
// pose matrix of the camera without its translation, transposed. Identity
// without a camera pose.
CZMatrix4 EyeToWorldRotation(IZFramework* framework) {
    CZMatrix4 m;
    IZPictureCamera* camera = framework ? framework->View().GetSecondaryViewCamera() : nullptr;
    CZObject* object = camera ? camera->GetCameraObject() : nullptr;
    const CZFullKS* pose = object ? object->GetKS() : nullptr;
    if (!pose) return m;
    pose->GetInverseMatrix(m);
    // With the translation cleared, what remains is the rotation, whose transpose is its inverse.
    // Transposing with the translation still in place would move it into the last column.
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
    m.Transpose();
    return m;
}

}  // namespace

bool CZMaterial::BeginEnvironmentMap(const CZDrawContext* drawContext, IZGraphPort& port) {
    CZEntity* image = PassEnvironmentImage(drawContext);
    // The map is set up on unit 1 even for a material without a texture, so a port with fewer than
    // two units goes without it. A map that is already active is not set up twice, which keeps the
    // matrix push below single.
    if (m_environmentActive || !image || port.GetTextureUnitCount() < 2) return m_environmentActive;
    IZImageMap* map = AsImageMap(image);
    if (!map) return m_environmentActive;
    map->Prepare();
    if (!map->IsReady()) return m_environmentActive;
    if (m_textureBound) port.SelectTextureUnit(1);
    // The cube map takes the variant the environment material's texture
    // layer asks of its images.
    const int32_t variant = drawContext->material->GetTextureLayer().GetVariantFlag() ? 1 : 0;
    auto* cube = dynamic_cast<IZImage*>(image);
    int32_t handle = -1;
    if (cube && cube->EnsureCubeMapTexture(port, variant, handle)) {
        // Highlight size 0.25 gives a layer blend of 0.25, so an environment strength of 0.4 makes
        // k 0.9. With m_reflection clear the strength is left out and k is 0.75.
        const float k = 1.0f - ComputeLayerBlend() * (m_reflection ? m_environmentStrength : 1.0f);
        port.SetupTextureUnit(1, handle, CZColor(k, k, k, k), 3);
        port.SetCombineSources(m_textureBound ? 3 : 1, 2, 4);
        // From here EndEnvironmentMap has work to do: it must take off the texture matrix pushed
        // below before another pass begins.
        m_environmentActive = true;
        port.MatrixModeTexture();
        port.PushMatrix();
        // Turns the lookup directions with the camera, so that the reflected surroundings stay
        // fixed in the world when the camera turns.
        port.MultMatrix(EyeToWorldRotation(GetFramework()).Data());
        port.MatrixModeModelView();
        port.SetLinearFilter(variant);
    }
    // Goes back to unit 0 even when no cube map could be made, since unit 1 was selected above
    // before that was known.
    if (m_textureBound) port.SelectTextureUnit(0);
    return m_environmentActive;
}

void CZMaterial::EndEnvironmentMap(const CZDrawContext*, IZGraphPort& port) {
    // Undone whenever it was set up, even when the pass's environment image
    // went away in between: unit 1 would otherwise keep texturing and its
    // texture-matrix stack would grow by one each time.
    if (m_environmentActive) {
        port.DisableTextureUnit(1);
        port.MatrixModeTexture();
        port.PopMatrix();
        port.MatrixModeModelView();
        port.SelectTextureUnit(0);
    }
    m_environmentActive = false;
}

void CZMaterial::UpdateToonRamp(std::span<CZLight* const> lights) {
    if (!m_toonRamp) m_toonRamp = std::make_unique<CZToonRamp>(GetFramework());
    m_toonRamp->Rebuild(*this, lights);
}

void CZMaterial::GetToonRampRange(float& first, float& second) const {
    // Both boundaries read as 0 until UpdateToonRamp has made the ramp.
    first = m_toonRamp ? m_toonRamp->GetFirstBoundary() : 0.0f;
    second = m_toonRamp ? m_toonRamp->GetSecondBoundary() : 0.0f;
}

void CZMaterial::BindToonRamp(IZGraphPort& port) {
    if (m_toonRamp) m_toonRamp->Bind(port);
}

void CZMaterial::UnbindToonRamp(IZGraphPort& port) {
    if (m_toonRamp) m_toonRamp->Unbind(port);
}

void CZMaterial::ReleaseToonRampHandle1() {
    if (m_toonRamp) m_toonRamp->ReleaseHandle1();
}

void CZMaterial::ReleaseToonRampHandle2() {
    if (m_toonRamp) m_toonRamp->ReleaseHandle2();
}

// ---------------------------------------------------------------------------
// Setters

void CZMaterial::SetMainColorRGB(const CZColor& c) {
    // With explicit colours the diffuse colour is the main one and stands for itself; otherwise
    // the base colour is, and the four lighting colours have to follow it.
    CZColor& main = m_explicitColors ? m_diffuse : m_baseColor;
    if (SameRGB(main, c)) return;
    CopyRGB(main, c);
    if (!m_explicitColors) DeriveLightingColors();
    NoteChange();
    InvalidateToonRamp();
}

void CZMaterial::SetHighlightSize(float size) {
    // Compared after clamping, so 1.5 on a material already at 1 is no change. Size and shininess
    // describe one highlight, and this setter and SetShininess each update both.
    const float s = ZClamp01(size);
    if (s == m_highlightSize) return;
    m_highlightSize = s;
    m_shininess = ZShininessFromHighlightSize(s);
    if (!m_explicitColors) DeriveLightingColors();
    NoteChange();
    InvalidateToonRamp();
}

void CZMaterial::SetShininess(float shininess) {
    const float e = ZClamp01(shininess);
    if (e == m_shininess) return;
    m_shininess = e;
    // Only the size is computed; the shininess keeps the clamped value that was given, so reading
    // it back does not show the rounding of a conversion there and back.
    m_highlightSize = ZHighlightSizeFromShininess(e);
    if (!m_explicitColors) DeriveLightingColors();
    NoteChange();
    InvalidateToonRamp();
}

void CZMaterial::SetEmissionShare(float share) {
    if (!(share > 0.0f)) share = 0.0f;
    // Explicit colours already contain their emission, so the share is ignored while they are on.
    // A NaN has become 0 through the negated test above.
    if (m_explicitColors || share == m_emissionShare) return;
    m_emissionShare = share;
    DeriveLightingColors();
    NoteChange();
    InvalidateToonRamp();
}

void CZMaterial::SetReflectivity(float r) {
    // A reflectivity outside [0, 1] has no highlight size (the square root of
    // a negative number, or a negative size): it is taken at the nearest end.
    if (!(r >= 0.0f)) r = 0.0f;
    if (r > 1.0f) r = 1.0f;
    // The inverse of GetReflectivity: r = 1 gives size 0, r = 0.25 gives 0.25 and r = 0 gives 0.5,
    // so this setter produces no size above 0.5.
    const float s = (1.0f - std::sqrt(r)) / 2.0f;
    // The condition on s means a reflectivity below 0.25. It reads the transparency and the
    // environment strength as they are now, so both should be in place before this call.
    const uint8_t reflection = (m_transparency <= 0.0f && s > 0.25f && m_environmentStrength > 0.0f) ? 1 : 0;
    // For example, 0.95 gives level 4, 0.6 gives 2, 0.1 gives 1, and 0.05 or less gives 0.
    const int32_t level = r > 0.9f ? 4 : (r > 0.5f ? 2 : (r > 0.05f ? 1 : 0));
    bool changed = Store(m_highlightSize, s);
    if (changed) m_shininess = ZShininessFromHighlightSize(s);
    // The |= form runs the Store every time; a short-circuiting || would skip the remaining fields
    // once one of them had changed.
    changed |= Store(m_reflection, reflection);
    changed |= Store(m_environmentLevel, level);
    if (changed) NoteChange();
}

void CZMaterial::SetExplicitColors(bool on) {
    if (!AllowsExplicitColors(m_lightingModel)) return;
    if ((m_explicitColors != 0) == on) return;
    if (!on) {
        // The base colour and share are taken from the explicit colours first, since the
        // derivation two lines down replaces those colours.
        SplitBack();
        m_explicitColors = 0;
        DeriveLightingColors();
    } else {
        m_explicitColors = 1;
        // Explicit editing starts from the colours the base colour gives. The simple derivation
        // fits because the first test lets only models 2 and 3 get this far.
        DeriveSimpleLightingColors();
    }
    NoteChange();
    InvalidateToonRamp();
}

void CZMaterial::SetLightingModel(int32_t code) {
    if (code == m_lightingModel || !IsValidModel(code)) return;
    m_lightingModel = code;
    // Explicit colours cannot follow into a model that does not allow them, so they are reduced to
    // a base colour and a share before the new model derives its own.
    if (m_explicitColors && !AllowsExplicitColors(code)) {
        SplitBack();
        m_explicitColors = 0;
    }
    // Needed even when no other setting changes, because models 2 and 3 use a different derivation
    // from the rest.
    if (!m_explicitColors) DeriveLightingColors();
    // Comes after the new code and colours are stored, so that shaders refreshed here see the
    // final state.
    if (IZFramework* framework = GetFramework()) framework->View().RefreshObjectShaders(this);
    NoteChange();
}

void CZMaterial::SetUseEnvironmentImage(bool on) {
    IZFramework* framework = GetFramework();
    // An image is made only when switching on with an empty slot and a framework at hand; in the
    // other cases just the flag is stored.
    if (on && !m_environmentImage && framework) {
        if (CZEntity* image = framework->Entities().CreateDataMap(kImageClassID)) {
            auto* loader = dynamic_cast<IZImage*>(image);
            // An image that cannot be set up is deleted before it joins a world or gains an owner,
            // so nothing else can refer to it. The flag is stored even so.
            if (!loader || loader->SetNameAndLoad(nullptr) < 0) {
                framework->Entities().DeleteDataMap(image);
            } else {
                framework->WorldLists().AddDataMapToWorld(image, GetWorldIndex());
                SetEnvironmentImage(image);
            }
        }
    }
    m_useEnvironmentImage = on ? 1 : 0;
    // Raises the revision directly, also when the flag keeps its value, so users of the revision
    // refresh after each call.
    ++m_renderRevision;
}

void CZMaterial::SetAnonymous(bool on) {
    SetLoaded();
    m_anonymous = on ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Images

void CZMaterial::AttachImage(CZEntity*& slot, CZEntity* image) {
    // A filled slot is not replaced: DropImageReference or Reset has to empty it first. This way
    // no image is left with an owner entry for a material that no longer uses it.
    if (slot || !image) return;
    slot = image;
    if (IZObjectSupraList* owners = ZGetOwnerList(image)) owners->AddOwner(this);
    ++m_renderRevision;
}

void CZMaterial::SetImageMap(CZEntity* imageMap) {
    AttachImage(m_imageMap, imageMap);
}

void CZMaterial::SetEnvironmentImage(CZEntity* image) {
    AttachImage(m_environmentImage, image);
}

void CZMaterial::DropImageReference(CZEntity* entity, bool keep) {
    if (!entity) return;
    // The same entity may sit in both slots, so the loop goes on after a match.
    for (CZEntity** slot : {&m_imageMap, &m_environmentImage}) {
        if (*slot != entity) continue;
        // With keep set, the slot is emptied but the image's owner list is not touched.
        if (!keep) ZDetachOwner(this, entity);
        *slot = nullptr;
        ++m_renderRevision;
    }
}

// ---------------------------------------------------------------------------
// Queries for drawing

int32_t CZMaterial::GetRenderRevision() {
    const IZImageMap* image = AsImageMap(m_imageMap);
    const IZImageMap* environment = AsImageMap(m_environmentImage);
    const int32_t imageRevision = image ? image->GetRevision() : 0;
    const int32_t environmentRevision = environment ? environment->GetRevision() : 0;
    const int32_t layerCounter = m_textureLayer.GetChangeCounter();
    // The images and the layer are polled here through their counters. Several changes since the
    // last call raise the revision by one, and a call with nothing new returns the same number.
    // The test is for inequality, so a new image with a lower revision counts as well.
    if (m_changeCounter != m_seenChangeCounter || layerCounter != m_seenLayerCounter ||
        imageRevision != m_seenImageRevision || environmentRevision != m_seenEnvironmentRevision) {
        m_seenChangeCounter = m_changeCounter;
        m_seenLayerCounter = layerCounter;
        m_seenImageRevision = imageRevision;
        m_seenEnvironmentRevision = environmentRevision;
        ++m_renderRevision;
    }
    return m_renderRevision;
}

void CZMaterial::GetColorWithAlpha(bool variant, float transparency, CZColor& out) {
    out = GetMainColorRef();
    out.a = ZClamp01(1.0f - transparency);
    IZImageMap* image = AsImageMap(m_imageMap);
    if (!image || !m_textureLayer.IsEnabled()) return;
    // White is the neutral value for the multiplication in mode 0, should the image leave the
    // average unset.
    CZColor texel(1.0f, 1.0f, 1.0f, 1.0f);
    image->GetAverageColor(texel, variant);
    switch (m_textureLayer.GetApplyMode()) {
        case 0:
            out.Multiply(texel);
            break;
        case 1:
            CopyRGB(out, texel);
            // Only pixel kind 3 hands over its alpha here; with other kinds the alpha from the
            // transparency stays.
            if (image->GetPixelKind() == 3) out.a = texel.a;
            break;
        case 2: {
            // Moves the colour towards the texel by the texel's alpha: 0.2 with texel 0.6 and
            // alpha 0.5 becomes 0.4. The alpha of the result still comes from the transparency.
            const float k = texel.a;
            out.r += (texel.r - out.r) * k;
            out.g += (texel.g - out.g) * k;
            out.b += (texel.b - out.b) * k;
            break;
        }
        default:
            break;
    }
}

void CZMaterial::ApplyToPort(IZGraphPort& port, float transparency) {
    const float alpha = ZClamp01(1.0f - transparency);
    if (port.IsLightingEnabled()) {
        // A copy takes the alpha, so the stored diffuse colour is not altered by the transparency
        // of one draw.
        CZColor diffuse = m_diffuse;
        diffuse.a = alpha;
        port.SetMaterial(m_ambient, diffuse, m_specular, m_emission, m_shininess);
    }
    // Set with lighting on or off, so the port's current colour agrees with the material in both
    // cases.
    CZColor color = GetMainColorRef();
    color.a = alpha;
    port.SetColorV(color);
}

float CZMaterial::GetTexturedTransparency1(float t) {
    IZImageMap* image = AsImageMap(m_imageMap);
    if (!image || !image->IsReady() || !m_textureLayer.IsEnabled() ||
        !ZPixelKindHasAlpha(image->GetPixelKind()))
        return t;
    // The lowest alpha marks the most transparent part of the image. In mode 0, alpha 0.5 and t
    // 0.2 give 1 - 0.5 * 0.8 = 0.6; in mode 1 the image replaces t and the result is 0.5.
    const float alpha = ZClamp01(image->GetMinAlpha());
    switch (m_textureLayer.GetApplyMode()) {
        case 0:
            return 1.0f - alpha * (1.0f - t);
        case 1:
            return 1.0f - alpha;
        default:
            return t;
    }
}

float CZMaterial::GetTexturedTransparency2(float t) {
    IZImageMap* image = AsImageMap(m_imageMap);
    if (!image || !image->IsReady() || !m_textureLayer.IsEnabled() ||
        !ZPixelKindHasAlpha(image->GetPixelKind()))
        return t;
    // The highest alpha gives the most opaque part, so together with GetTexturedTransparency1 this
    // bounds the transparency across the surface. Without a ready image, an enabled layer and an
    // alpha channel, both return t.
    const float alpha = ZClamp01(image->GetMaxAlpha());
    switch (m_textureLayer.GetApplyMode()) {
        case 0:
            return 1.0f - alpha * (1.0f - t);
        case 1:
            return 1.0f - alpha;
        default:
            return t;
    }
}

float CZMaterial::ComputeLayerBlend() const {
    const float k = 1.0f - 2.0f * m_highlightSize;
    return k * k;
}

// ---------------------------------------------------------------------------
// Lifecycle and copying

void CZMaterial::Reset() {
    // Every user gives the material up, last first; the entries go here.
    while (GetOwnerCount() > 0) {
        const int32_t last = GetOwnerCount() - 1;
        CZEntity* owner = GetOwnerAt(last);
        // Owners of these two classes are told to let go of the material; an entry of another
        // class is simply removed.
        if (owner && (owner->IsKindOf(kShapeClassID) || owner->IsKindOf(kSelectionInfoClassID)))
            if (auto* user = dynamic_cast<IZMaterialUser*>(owner)) user->ForgetMaterial(this);
        // ForgetMaterial may already have taken the entry out. Removing only when both the count
        // and the last entry are unchanged avoids dropping a second owner, and still lets the loop
        // advance when the user left its entry in place.
        if (GetOwnerCount() == last + 1 && GetOwnerAt(last) == owner) RemoveOwnerAt(last);
    }
    for (CZEntity** slot : {&m_imageMap, &m_environmentImage}) {
        if (*slot) ZDetachOwner(this, *slot);
        *slot = nullptr;
    }
    // The ramp's textures go back to the ports before it goes.
    ReleaseToonRampHandle1();
    ReleaseToonRampHandle2();
    m_toonRamp.reset();
    NoteChange();
    ++m_renderRevision;
    CZProperty::Reset();
}

void CZMaterial::CopyMaterialFrom(const CZMaterial& other) {
    if (&other == this) return;
    // Source and derived values are copied as they stand, so nothing is derived again and explicit
    // colours survive. The image slots are left to the callers.
    m_level = other.m_level;
    m_lightingModel = other.m_lightingModel;
    m_reflection = other.m_reflection;
    m_explicitColors = other.m_explicitColors;
    m_baseColor = other.m_baseColor;
    m_referenceColor = other.m_referenceColor;
    m_emissionShare = other.m_emissionShare;
    m_ambient = other.m_ambient;
    m_diffuse = other.m_diffuse;
    m_specular = other.m_specular;
    m_emission = other.m_emission;
    m_highlightSize = other.m_highlightSize;
    m_shininess = other.m_shininess;
    m_transparency = other.m_transparency;
    m_toonAngle = other.m_toonAngle;
    m_color20001012 = other.m_color20001012;
    m_value20001013 = other.m_value20001013;
    m_value20001014 = other.m_value20001014;
    m_flag20001016 = other.m_flag20001016;
    m_flag20001017 = other.m_flag20001017;
    m_environmentStrength = other.m_environmentStrength;
    m_environmentLevel = other.m_environmentLevel;
    m_flag20001019 = other.m_flag20001019;
    m_useEnvironmentImage = other.m_useEnvironmentImage;
    m_anonymous = other.m_anonymous;
    m_textureLayer.CopyFrom(other.m_textureLayer);
    NoteChange();
}

void CZMaterial::CopyFrom(const CZEntity& other) {
    CZEntity::CopyFrom(other);
    const auto* material = dynamic_cast<const CZMaterial*>(&other);
    if (!material || material == this) return;
    CopyMaterialFrom(*material);
    // Only empty slots are filled, because AttachImage keeps an image that is already there. The
    // images are shared with the source, not duplicated.
    SetImageMap(material->m_imageMap);
    SetEnvironmentImage(material->m_environmentImage);
}

void CZMaterial::UpdateFrom(const CZEntity& other) {
    ResetCustomParams();
    CZEntity::CopyFrom(other);
    // Unlike CopyFrom, this leaves the image slots as they are, so the material keeps its own
    // images while taking over the other's values.
    if (const auto* material = dynamic_cast<const CZMaterial*>(&other)) CopyMaterialFrom(*material);
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZMaterial::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritableAnimatable, zpf::kConditional;
    using M = CZMaterial;
    // Rows with the conditional bit are open to writing and animation only while
    // ExplicitColorsEditable holds; IsParamWritable and IsParamAnimatable add that test.
    constexpr uint8_t kExplicit = kWritableAnimatable | kConditional;
    static constexpr std::array<CZParamRow, 29> kOwn = {
        ZParamAccess<&M::GetAmbient, &M::SetExplicitAmbient>(kAmbient, kExplicit),
        ZParamDeclared(kColor20001001, CZValueKind::Color, kExplicit),
        ZParamAccess<&M::GetSpecular, &M::SetExplicitSpecular>(kSpecular, kExplicit),
        ZParamAccess<&M::GetEmission, &M::SetExplicitEmission>(kEmission, kExplicit),
        // Read-only for page scripts and animation, yet a write still sets
        // the shininess and the highlight size with it.
        ZParamAccess<&M::GetShininess, &M::SetShininess>(kShininess, kReadOnly),
        ZParamAccess<&M::GetMainColorRef, &M::SetMainColorRGB>(kMainColor, kWritableAnimatable),
        ZParamAccess<&M::GetEmissionShare, &M::SetEmissionShare>(kEmissionShare, kWritableAnimatable),
        ZParamAccess<&M::GetTransparency, &M::SetTransparency>(kTransparency, kWritableAnimatable),
        ZParamAccess<&M::GetLightingModelIndex, &M::SetLightingModelIndex>(kLightingModel,
                                                                           kWritableAnimatable),
        ZParamAccess<&M::HasExplicitColors, &M::SetExplicitColors>(kExplicitColors, kWritableAnimatable),
        ZParamAccess<&M::GetToonAngle, &M::SetToonAngle>(kToonAngle, kWritableAnimatable),
        ZParamAccess<&M::GetExtraColor, &M::SetExtraColor>(kColor20001012, kWritableAnimatable),
        ZParamAccess<&M::GetValue20001013, &M::SetValue20001013>(kValue20001013, kWritableAnimatable),
        ZParamAccess<&M::GetValue20001014, &M::SetValue20001014>(kValue20001014, kWritableAnimatable),
        ZParamAccess<&M::IsToon, &M::SetToon>(kToon, kWritableAnimatable),
        ZParamBit<&M::m_flag20001016, uint8_t{1}>(kFlag20001016, kWritableAnimatable),
        ZParamBit<&M::m_flag20001017, uint8_t{1}>(kFlag20001017, kWritableAnimatable),
        ZParamAccess<&M::GetReflectivity, &M::SetReflectivity>(kReflectivity, kWritableAnimatable),
        ZParamAccess<&M::GetSimpleLightingFlag, &M::SetSimpleLightingFlag>(kFlag20001019,
                                                                           kWritableAnimatable),
        ZParamAccess<&M::GetConstant1e9>(kConstant1e9, kReadOnly),
        ZParamAccess<&M::GetConstant1>(kConstant1, kReadOnly),
        ZParamAccess<&M::GetConstantFalse>(kConstantFalse, kReadOnly),
        ZParamAccess<&M::GetHighlightSize, &M::SetHighlightSize>(kHighlightSize, kWritableAnimatable),
        ZParamAccess<&M::GetReflectionFlag, &M::SetReflectionFlag>(kReflection, kWritableAnimatable),
        ZParamAccess<&M::GetReferenceColor, &M::SetReferenceColorRGB>(kReferenceColor, kWritableAnimatable),
        ZParamAccess<&M::GetEnvironmentLevel, &M::SetEnvironmentLevel>(kEnvironmentLevel,
                                                                       kWritableAnimatable),
        ZParamAccess<&M::GetEnvironmentStrength, &M::SetEnvironmentStrength>(kEnvironmentStrength,
                                                                             kWritableAnimatable),
        ZParamAccess<&M::GetLevel, &M::SetLevel>(kLevel, kWritableAnimatable),
        ZParamAccess<&M::IsUsingEnvironmentImage, &M::SetUseEnvironmentImage>(kUseEnvironmentImage,
                                                                              kWritableAnimatable),
    };
    // The texture layer's rows are joined to the material's own through a pointer to the member,
    // so a caller finds both in one table.
    static constexpr auto kRows =
        ZJoinParamRows(kOwn, CZTextureLayerParams::ParamRows<&CZMaterial::m_textureLayer>());
    return kRows;
}

bool CZMaterial::ExplicitColorsEditable() const {
    return m_explicitColors && AllowsExplicitColors(m_lightingModel);
}

bool CZMaterial::IsParamWritable(CZParamID id) const {
    const CZParamRow* row = FindParamRow(id);
    // The row says whether the parameter can be written in principle, and the present colour mode
    // decides whether it can be now. Rows without the bit go to the base class.
    if (row && (row->flags & zpf::kConditional)) return row->IsWritable() && ExplicitColorsEditable();
    return CZProperty::IsParamWritable(id);
}

bool CZMaterial::IsParamAnimatable(CZParamID id) const {
    const CZParamRow* row = FindParamRow(id);
    if (row && (row->flags & zpf::kConditional)) return row->IsAnimatable() && ExplicitColorsEditable();
    return CZProperty::IsParamAnimatable(id);
}

int32_t CZMaterial::GetLightingModelIndex() const {
    return ModelIndex(m_lightingModel);
}

void CZMaterial::SetLightingModelIndex(int32_t index) {
    // An index outside the table is taken at the nearest end: -1 gives model 2 and 9 gives model
    // 8.
    SetLightingModel(kModelByIndex[ZClamped(index, 0, 4)]);
}

float CZMaterial::GetReflectivity() const {
    // The curve below would rise again past size 0.5, so sizes from there on count as not
    // reflecting. The negated test sends a NaN the same way.
    if (!(m_highlightSize < 0.5f)) return 0.0f;
    const float k = 1.0f - 2.0f * m_highlightSize;
    return k * k;
}

void CZMaterial::SetExplicitColor(CZColor& c, const CZColor& v) {
    // Ignored while the colours are derived, since the next derivation would overwrite the value.
    if (!m_explicitColors || SameRGB(c, v)) return;
    CopyRGB(c, v);
    NoteChange();
    InvalidateToonRamp();
}

void CZMaterial::SetExplicitAmbient(const CZColor& c) {
    SetExplicitColor(m_ambient, c);
}
void CZMaterial::SetExplicitSpecular(const CZColor& c) {
    SetExplicitColor(m_specular, c);
}
void CZMaterial::SetExplicitEmission(const CZColor& c) {
    SetExplicitColor(m_emission, c);
}

void CZMaterial::SetTransparency(float t) {
    if (Store(m_transparency, ZClamp01(t))) NoteChange();
}

void CZMaterial::SetToonAngle(float radians) {
    if (!Store(m_toonAngle, radians)) return;
    NoteChange();
    InvalidateToonRamp();
}

void CZMaterial::SetExtraColor(const CZColor& c) {
    if (m_color20001012.IsEqual(c)) return;
    // The whole colour is taken, alpha included, unlike in the RGB setters.
    m_color20001012 = c;
    NoteChange();
}

void CZMaterial::SetValue20001013(float width) {
    // Compared after limiting, so 25 on a value of 20 notes no change.
    if (Store(m_value20001013, ZClamped(width, 0.0f, 20.0f))) NoteChange();
}

void CZMaterial::SetValue20001014(float offset) {
    if (Store(m_value20001014, ZClamp01(offset))) NoteChange();
}

void CZMaterial::SetToon(bool on) {
    if (!Store(m_toon, uint8_t{on})) return;
    NoteChange();
    InvalidateToonRamp();
}

void CZMaterial::SetSimpleLightingFlag(bool on) {
    // Stored for the shaders and the ray tracer; the colours do not depend on it.
    Store(m_flag20001019, uint8_t{on});
}

void CZMaterial::SetReflectionFlag(bool on) {
    if (Store(m_reflection, uint8_t{on})) NoteChange();
}

void CZMaterial::SetReferenceColorRGB(const CZColor& c) {
    if (SameRGB(m_referenceColor, c)) return;
    CopyRGB(m_referenceColor, c);
    NoteChange();
}

void CZMaterial::SetEnvironmentLevel(int32_t level) {
    // Has no upper limit; SetReflectivity itself stores only 0, 1, 2 or 4.
    if (Store(m_environmentLevel, level < 0 ? 0 : level)) NoteChange();
}

void CZMaterial::SetEnvironmentStrength(float strength) {
    if (Store(m_environmentStrength, ZClamp01(strength))) NoteChange();
}

void CZMaterial::SetLevel(int32_t level) {
    if (Store(m_level, ZClamped(level, 1, 3))) NoteChange();
}

// ---------------------------------------------------------------------------
// Record

int32_t CZMaterial::WriteData(CZOStream& stream) {
    // The order of the writes is the format. ReadData's branch for the newest version reads the
    // same fields in the same order, so a change here needs a version test there.
    int32_t r = CZProperty::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteCompactLong(9, m_lightingModel);
    if (r < 0) return r;
    r = stream.WriteCompactLong(4, m_level);
    if (r < 0) return r;
    r = stream.WriteBools7(m_anonymous, m_explicitColors, m_flag20001017, m_flag20001016, m_flag20001019,
                           m_reflection, m_useEnvironmentImage);
    if (r < 0) return r;
    // Only the source values go out: the four colours when explicit, otherwise the base colour and
    // share, from which ReadData derives the rest. The shininess is left out too, because it
    // follows from the highlight size.
    if (m_explicitColors) {
        r = WriteColors(stream, {&m_ambient, &m_diffuse, &m_specular, &m_emission});
        if (r < 0) return r;
    } else {
        r = m_baseColor.WriteToStream(stream);
        if (r < 0) return r;
        r = stream.WriteFloat(m_emissionShare);
        if (r < 0) return r;
    }
    r = m_referenceColor.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_highlightSize);
    if (r < 0) return r;
    r = stream.WriteFloat(m_environmentStrength);
    if (r < 0) return r;
    r = stream.WriteLong(m_environmentLevel);
    if (r < 0) return r;
    r = stream.WriteFloat(m_transparency);
    if (r < 0) return r;
    r = stream.WriteFloat(m_toonAngle);
    if (r < 0) return r;
    r = m_color20001012.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_value20001013);
    if (r < 0) return r;
    r = stream.WriteFloat(m_value20001014);
    if (r < 0) return r;
    return m_textureLayer.WriteToStream(stream);
}

int32_t CZMaterial::ReadOldForm(CZIStream& stream, bool withModel) {
    int32_t r = CZProperty::ReadData(stream);
    if (r < 0) return r;
    // Records from 1.0.819 on carry the lighting model and the toon values; older ones have
    // neither and get model 2 further down.
    if (withModel) {
        r = stream.ReadCompactLong(9, m_lightingModel);
        if (r < 0) return r;
    }
    r = ReadColors(stream, {&m_ambient, &m_diffuse, &m_specular, &m_emission});
    if (r < 0) return r;
    float shininess = 0.0f;
    r = stream.ReadFloat(shininess);
    if (r < 0) return r;
    m_shininess = shininess;
    // Old records hold the shininess, so the size is computed from it. The fields are set directly
    // because the setter would derive colours from a half-read record.
    m_highlightSize = ZHighlightSizeFromShininess(shininess);
    bool anonymous = false, explicitColors = false;
    if (withModel) {
        r = stream.ReadFloat(m_toonAngle);
        if (r < 0) return r;
        r = m_color20001012.ReadFromStream(stream);
        if (r < 0) return r;
        r = stream.ReadFloat(m_value20001013);
        if (r < 0) return r;
        r = stream.ReadFloat(m_value20001014);
        if (r < 0) return r;
        r = stream.ReadBools2(anonymous, explicitColors);
        if (r < 0) return r;
    } else {
        r = stream.ReadBool(anonymous);
        if (r < 0) return r;
        m_lightingModel = 2;
    }
    m_anonymous = anonymous ? 1 : 0;
    m_explicitColors = explicitColors ? 1 : 0;
    // Old records hold four colours in either mode. Without the explicit flag they are reduced to
    // a base colour and a share, and ReadData derives the four again from these.
    if (!m_explicitColors) ZSplitExplicitColors(m_diffuse, m_emission, m_baseColor, m_emissionShare);
    // The old form has no reference colour, so the main colour stands in. This has to follow the
    // flag and the split, which settle the main colour.
    CopyRGB(m_referenceColor, GetMainColorRef());
    // Old records keep the opacity in the diffuse alpha: 0.7 becomes transparency 0.3. The alpha
    // then goes to 1, so that the opacity is held in one place.
    m_transparency = 1.0f - m_diffuse.a;
    m_diffuse.a = 1.0f;
    return m_textureLayer.ReadFromStream(stream);
}

int32_t CZMaterial::ReadData(CZIStream& stream) {
    // A reflectivity from an older record waits here until the body is done, because
    // SetReflectivity looks at the transparency, which comes later in the stream.
    bool pendingReflectivity = false;
    float legacyReflectivity = 0.0f;
    // As a lambda the body can return from any failed read, while the steps that bring the
    // material to a consistent state stay in one place after it.
    auto body = [&]() -> int32_t {
        if (stream.IsVersionBelow(1, 0, 839)) return ReadOldForm(stream, stream.IsVersionAtLeast(1, 0, 819));
        int32_t r = CZProperty::ReadData(stream);
        if (r < 0) return r;
        r = stream.ReadCompactLong(9, m_lightingModel);
        if (r < 0) return r;
        if (stream.IsVersionAtLeast(3, 0, 35)) {
            r = stream.ReadCompactLong(4, m_level);
            if (r < 0) return r;
        }

        // The later flags start from the material's present values, so a flag that an older record
        // lacks stays as it is.
        bool anonymous = false, explicitColors = false, f17 = m_flag20001017, f16 = m_flag20001016,
             f19 = m_flag20001019, reflection = m_reflection, environmentImage = m_useEnvironmentImage,
             ignored = false;
        // The tests run from the oldest version up and the first fit wins. Versions 3.0.16 to
        // 3.0.49 hold a flag that is read and dropped; from 3.0.50 to 4.5.7 there are six flags
        // again, but the sixth is the reflection.
        if (stream.IsVersionAtMost(1, 5, 117))
            r = stream.ReadBools2(anonymous, explicitColors);
        else if (stream.IsVersionAtMost(3, 0, 14))
            r = stream.ReadBools4(anonymous, explicitColors, f17, f16);
        else if (stream.IsVersionAtMost(3, 0, 15))
            r = stream.ReadBools5(anonymous, explicitColors, f17, f16, f19);
        else if (stream.IsVersionAtMost(3, 0, 33))
            r = stream.ReadBools6(anonymous, explicitColors, f17, f16, f19, ignored);
        else if (stream.IsVersionAtMost(3, 0, 49))
            r = stream.ReadBools7(anonymous, explicitColors, f17, f16, f19, ignored, reflection);
        else if (stream.IsVersionAtMost(4, 5, 7))
            r = stream.ReadBools6(anonymous, explicitColors, f17, f16, f19, reflection);
        else
            r = stream.ReadBools7(anonymous, explicitColors, f17, f16, f19, reflection, environmentImage);
        if (r < 0) return r;
        m_anonymous = anonymous;
        m_explicitColors = explicitColors;
        m_flag20001017 = f17;
        m_flag20001016 = f16;
        m_flag20001019 = f19;
        m_reflection = reflection;
        m_useEnvironmentImage = environmentImage;

        if (m_explicitColors) {
            r = ReadColors(stream, {&m_ambient, &m_diffuse, &m_specular, &m_emission});
            if (r < 0) return r;
        } else {
            r = m_baseColor.ReadFromStream(stream);
            if (r < 0) return r;
            r = stream.ReadFloat(m_emissionShare);
            if (r < 0) return r;
        }
        if (stream.IsVersionAtLeast(3, 0, 34)) {
            r = m_referenceColor.ReadFromStream(stream);
            if (r < 0) return r;
        } else {
            CopyRGB(m_referenceColor, GetMainColorRef());
        }

        float highlight = 0.0f;
        r = stream.ReadFloat(highlight);
        if (r < 0) return r;
        // The same float is a shininess before 3.0.34 and a highlight size from then on; the other
        // of the pair is computed from it.
        if (stream.IsVersionBelow(3, 0, 34)) {
            m_shininess = highlight;
            m_highlightSize = ZHighlightSizeFromShininess(highlight);
        } else {
            m_highlightSize = highlight;
            m_shininess = ZShininessFromHighlightSize(highlight);
        }

        if (stream.IsVersionAtLeast(3, 0, 15)) {
            float value = 0.0f;
            r = stream.ReadFloat(value);
            if (r < 0) return r;
            // From 3.0.34 the float is the environment strength and a level follows. In 3.0.15 to
            // 3.0.33 it is a reflectivity and nothing follows it here.
            if (stream.IsVersionAbove(3, 0, 33)) {
                m_environmentStrength = value;
                r = stream.ReadLong(m_environmentLevel);
                if (r < 0) return r;
            } else {
                legacyReflectivity = value;
                pendingReflectivity = true;
            }
        }
        // Versions 3.0.16 to 3.0.34 have two more floats at this point. They are read only to move
        // past them, or every later field would be taken from the wrong place.
        if (stream.IsVersionAtLeast(3, 0, 16) && stream.IsVersionBelow(3, 0, 35)) {
            float skipped = 0.0f;
            r = stream.ReadFloat(skipped);
            if (r < 0) return r;
            r = stream.ReadFloat(skipped);
            if (r < 0) return r;
        }

        r = stream.ReadFloat(m_transparency);
        if (r < 0) return r;
        r = stream.ReadFloat(m_toonAngle);
        if (r < 0) return r;
        r = m_color20001012.ReadFromStream(stream);
        if (r < 0) return r;
        r = stream.ReadFloat(m_value20001013);
        if (r < 0) return r;
        r = stream.ReadFloat(m_value20001014);
        if (r < 0) return r;
        return m_textureLayer.ReadFromStream(stream);
    };
    const int32_t result = body();
    // After a failure the fields read so far keep their new values, but the lighting colours are
    // not derived from them.
    if (result < 0) return result;
    // Only a whole record is brought to a consistent state.
    if (pendingReflectivity) SetReflectivity(legacyReflectivity);
    // A record can pair the explicit flag with a model that does not allow it; it is reduced in
    // the same way as in SetLightingModel.
    if (m_explicitColors && !AllowsExplicitColors(m_lightingModel)) {
        SplitBack();
        m_explicitColors = 0;
    }
    if (!m_explicitColors) DeriveLightingColors();
    return result;
}

int32_t CZMaterial::WriteRefs(CZOStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    // The two flags tell ReadRefs which references follow, the image map's before the environment
    // image's.
    int32_t r = stream.WriteBools2(m_imageMap != nullptr, m_environmentImage != nullptr);
    if (r < 0) return r;
    if (m_imageMap) {
        r = framework->Entities().WriteReference(stream, m_imageMap);
        if (r < 0) return r;
    }
    if (m_environmentImage) {
        r = framework->Entities().WriteReference(stream, m_environmentImage);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZMaterial::ReadRefs(CZIStream& stream) {
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    bool hasImage = false, hasEnvironment = false;
    // Records before 5.0.0 have one flag; hasEnvironment then stays false and no second reference
    // is looked for.
    int32_t r = stream.IsVersionBelow(5, 0, 0) ? stream.ReadBool(hasImage)
                                               : stream.ReadBools2(hasImage, hasEnvironment);
    if (r < 0) return r;
    CZEntity* entity = nullptr;
    if (hasImage) {
        r = framework->Entities().ReadReference(stream, kImageMapClassID, entity);
        if (r < 0) return r;
        // A reference that gives null leaves the slot empty, and a slot already filled keeps its
        // image.
        SetImageMap(entity);
    }
    if (hasEnvironment) {
        // Cleared so that the image map read above cannot end up as the environment image if the
        // next read leaves the pointer unset.
        entity = nullptr;
        r = framework->Entities().ReadReference(stream, kImageClassID, entity);
        if (r < 0) return r;
        SetEnvironmentImage(entity);
    }
    return zr::kOk;
}
