#pragma once
// CZMaterial: everything that decides how a surface is lit and coloured: a
// lighting model code (the render style the material asks for: 1 wireframe,
// 2 smooth, 3 toon, 5 flat toon, 8 flat toon with white fill), a base colour
// from which the ambient, diffuse, specular and emission colours are derived
// (or, under models 2 and 3, explicit colours), a highlight size with the
// shininess derived from it, transparency, reflection and environment-map
// settings, toon and outline values, a texture image with its texture layer,
// and an optional environment image.
//
// The derived colours follow one of two rules. The simple split (toon
// materials, and smooth ones with the simple-lighting flag) scales the base
// colour by one factor; every other material uses the general model, which
// also shapes the diffuse and specular terms by the highlight size. While
// explicit colours are on the four colours are the material's own.
//
// Every real change of a parameter moves the change counter; shaders watch
// GetRenderRevision, which also follows the texture layer and the images.
#include "foundation/math/Color.h"
#include "foundation/runtime/ClassIds.h"
#include "scene/entity/Property.h"
#include "scene/materials/TextureLayerParams.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>
#include <memory>
#include <span>

class CZLight;
class CZMaterial;
class CZToonRamp;
class IZGraphPort;
struct CZDrawContext;
class IZImageMap;

// What a material asks of the objects that use it when it is reset: a
// shape gives up the material, the selection info its marker material, each
// without leaving the material's owner list (the material empties it).
class IZMaterialUser {
public:
    virtual ~IZMaterialUser() = default;
    virtual void ForgetMaterial(CZMaterial* material) = 0;
};

// Shininess (a fraction of the port's exponent 128) from a highlight size in
// [0, 1], and back.
float ZShininessFromHighlightSize(float size);
float ZHighlightSizeFromShininess(float shininess);

// Splits a diffuse and an emission colour back into a base colour (red,
// green, blue; its alpha is kept) and an emission share.
void ZSplitExplicitColors(const CZColor& diffuse, const CZColor& emission, CZColor& base, float& share);

// The simple split of a base colour by the emission share (clamped to
// [0, 1]) and a specular grey level.
void ZDeriveSimpleMaterialColors(const CZColor& base, float share, float grey, CZColor& ambient,
                                 CZColor& diffuse, CZColor& specular, CZColor& emission);

class CZMaterial : public CZProperty, public IZSharedEntityUser {
public:
    Z_DECLARE_CLASS_ID(zcid::kMaterial, CZProperty)
    Z_DECLARE_PARAMS(CZMaterial, CZProperty)

    // Parameters.
    static constexpr CZParamID kAmbient = 20001000;              // colour
    static constexpr CZParamID kColor20001001 = 20001001;        // colour, declared only: custom parameters
    static constexpr CZParamID kSpecular = 20001002;             // colour
    static constexpr CZParamID kEmission = 20001003;             // colour
    static constexpr CZParamID kShininess = 20001004;            // float
    static constexpr CZParamID kMainColor = 20001005;            // colour: diffuse (explicit) or base
    static constexpr CZParamID kEmissionShare = 20001006;        // float
    static constexpr CZParamID kTransparency = 20001007;         // float [0, 1]
    static constexpr CZParamID kLightingModel = 20001009;        // long 0..4 (mapped codes)
    static constexpr CZParamID kExplicitColors = 20001010;       // bool
    static constexpr CZParamID kToonAngle = 20001011;            // float
    static constexpr CZParamID kColor20001012 = 20001012;        // colour (the outline colour)
    static constexpr CZParamID kValue20001013 = 20001013;        // float [0, 20] (the line width)
    static constexpr CZParamID kValue20001014 = 20001014;        // float [0, 1] (the outline offset)
    static constexpr CZParamID kToon = 20001015;                 // bool
    static constexpr CZParamID kFlag20001016 = 20001016;         // bool
    static constexpr CZParamID kFlag20001017 = 20001017;         // bool
    static constexpr CZParamID kReflectivity = 20001018;         // float
    static constexpr CZParamID kFlag20001019 = 20001019;         // bool (the simple-lighting flag)
    static constexpr CZParamID kConstant1e9 = 20001020;          // float, always 1e9
    static constexpr CZParamID kConstant1 = 20001021;            // float, always 1
    static constexpr CZParamID kConstantFalse = 20001022;        // bool, always false
    static constexpr CZParamID kHighlightSize = 20001023;        // float [0, 1]
    static constexpr CZParamID kReflection = 20001024;           // bool
    static constexpr CZParamID kReferenceColor = 20001025;       // colour
    static constexpr CZParamID kEnvironmentLevel = 20001026;     // long >= 0
    static constexpr CZParamID kEnvironmentStrength = 20001027;  // float [0, 1]
    static constexpr CZParamID kLevel = 20001028;                // long 1..3
    static constexpr CZParamID kUseEnvironmentImage = 20001029;  // bool

    static constexpr int32_t kImageMapClassID = zcid::kImageMap;
    static constexpr int32_t kImageClassID = zcid::kImage;

    CZMaterial();
    ~CZMaterial() override;

    uint16_t GetRecordTag() const override { return zcode::kMaterial; }
    uint16_t GetRecordEndTag() const override { return zcode::kMaterial + 1; }
    bool IsExposedByName() const override { return m_anonymous == 0; }
    bool MayReplaceInPlace() const override { return true; }
    CZMaterial* AsMaterial() override { return this; }

    // Lifecycle and copying.
    void Reset() override;
    // An image about to be deleted: the material goes without it.
    void ReleaseSharedEntity(CZEntity* shared) override { DropImageReference(shared, false); }
    void CopyFrom(const CZEntity& other) override;
    void UpdateFrom(const CZEntity& other) override;
    // Every persisted value, the texture layer included; the counter moves.
    void CopyMaterialFrom(const CZMaterial& other);

    // Parameters. The ambient, specular and emission colours (and the
    // colour declared beside them) are writable and animatable only while
    // the explicit colours are on under a model that allows them.
    bool IsParamWritable(CZParamID id) const override;
    bool IsParamAnimatable(CZParamID id) const override;

    // Setters with more to them.
    void SetMainColorRGB(const CZColor& c);
    void SetHighlightSize(float size);
    void SetShininess(float shininess);
    void SetEmissionShare(float share);
    void SetReflectivity(float r);
    void SetExplicitColors(bool on);
    void SetLightingModel(int32_t code);
    void SetUseEnvironmentImage(bool on);
    // Marks the material loaded and stores the anonymous flag.
    void SetAnonymous(bool on);
    // Parameter writes: each stores the value its parameter's rule gives
    // and moves the change counter only when it differs. The three explicit
    // colours are taken only while explicit colours are on (their alpha is
    // kept), the reference colour likewise; the transparency, environment
    // strength and outline offset are clamped to [0, 1], the line width to
    // [0, 20], the environment level to at least 0, the level to [1, 3].
    // The lighting model takes the parameter's numbering (see
    // GetLightingModelIndex). Changes of the toon flag, the toon angle and
    // the explicit colours also mark the toon ramp stale; the simple-lighting
    // flag derives the colours again; the two shader drawing flags are
    // stored without counting.
    void SetExplicitAmbient(const CZColor& c);
    void SetExplicitSpecular(const CZColor& c);
    void SetExplicitEmission(const CZColor& c);
    void SetTransparency(float t);
    void SetLightingModelIndex(int32_t index);
    void SetToonAngle(float radians);
    void SetExtraColor(const CZColor& c);
    void SetValue20001013(float width);
    void SetValue20001014(float offset);
    void SetToon(bool on);
    void SetSimpleLightingFlag(bool on);
    void SetReflectionFlag(bool on);
    void SetReferenceColorRGB(const CZColor& c);
    void SetEnvironmentLevel(int32_t level);
    void SetEnvironmentStrength(float strength);
    void SetLevel(int32_t level);

    // Lighting colours.
    // Smooth (2) and toon (3) styles split the base colour simply.
    bool UsesSimpleLighting() const;
    // The simple split, unconditionally.
    void DeriveSimpleLightingColors();
    // The simple split or the general model, as UsesSimpleLighting decides.
    void DeriveLightingColors();
    // The general model.
    void ComputeDerivedColors();

    // Images: each attaches (joining the image's owner list) only when none
    // is attached, and moves the render revision.
    void SetImageMap(CZEntity* imageMap);
    void SetEnvironmentImage(CZEntity* image);
    // Forgets whichever of the two images entity is, leaving its owner list
    // unless keep is set.
    void DropImageReference(CZEntity* entity, bool keep);
    CZEntity* GetImageMap() const { return m_imageMap; }
    CZEntity* GetEnvironmentImage() const { return m_environmentImage; }

    // Queries for drawing.
    int32_t GetRenderRevision();
    // The main colour with alpha 1 - transparency, combined with the texture
    // image's average colour by the layer's apply mode when one is attached
    // and the layer is enabled.
    void GetColorWithAlpha(bool variant, float transparency, CZColor& out);
    // Sets the fixed-function material (when the port's lighting is on) and
    // the current colour.
    void ApplyToPort(IZGraphPort& port, float transparency);
    // The transparency of the most and of the least transparent texel.
    float GetTexturedTransparency1(float t);
    float GetTexturedTransparency2(float t);
    bool UsesEnvironmentMap() const { return m_environmentLevel > 0 && m_highlightSize < 0.5f; }
    bool HasEnvironmentImage() const { return m_useEnvironmentImage && m_environmentImage; }
    // (1 - 2s)^2 of the highlight size s, without the cut at 0.5.
    float ComputeLayerBlend() const;
    // The diffuse colour when explicit, else the base colour.
    const CZColor& GetMainColorRef() const { return m_explicitColors ? m_diffuse : m_baseColor; }
    const CZColor& GetDiffuseColor() const { return GetMainColorRef(); }
    const CZColor& GetExtraColor() const { return m_color20001012; }
    // The toon ramp is built and bound by the shaders; every change that
    // alters its colours marks it stale (nothing while no ramp exists).
    // Binds the texture image on the port and applies the texture layer;
    // answers whether a texture is bound (false while the image is not
    // ready). EndTexture restores the texture matrix and unbinds it.
    bool BeginTexture(IZGraphPort& port);
    void EndTexture(IZGraphPort& port);
    // The environment map on texture unit 1, for the pass of the draw
    // context: the image is the environment image of the material the
    // context names (its default material), drawn as a cube map blended by
    // this material's reflectivity, with unit 1's texture matrix turning
    // reflections from eye space into the world through the secondary view
    // camera's orientation. Answers whether the map is active; nothing is
    // done while it is already active, on a port with fewer than two texture
    // units, or without an environment image. EndEnvironmentMap undoes it
    // (texturing of unit 1 off, its texture matrix popped, unit 0 selected).
    bool BeginEnvironmentMap(const CZDrawContext* drawContext, IZGraphPort& port);
    void EndEnvironmentMap(const CZDrawContext* drawContext, IZGraphPort& port);
    bool IsEnvironmentMapActive() const { return m_environmentActive; }
    void InvalidateToonRamp();
    // Makes the ramp (its port manager this material's framework) when there
    // is none and rebuilds it from the lights when stale.
    void UpdateToonRamp(std::span<CZLight* const> lights);
    // The two band boundaries as fractions of the ramp; (0, 0) without one.
    void GetToonRampRange(float& first, float& second) const;
    void BindToonRamp(IZGraphPort& port);
    void UnbindToonRamp(IZGraphPort& port);
    // The ramp's texture handles go to the framework for deletion.
    void ReleaseToonRampHandle1();
    void ReleaseToonRampHandle2();
    CZToonRamp* GetToonRamp() const { return m_toonRamp.get(); }
    float GetToonAngle() const { return m_toonAngle; }

    // Plain reads.
    int32_t GetLightingModel() const { return m_lightingModel; }
    // The lighting model as its parameter numbers it: 0 smooth, 1 toon,
    // 2 wireframe, 3 flat toon, 4 flat toon with white fill.
    int32_t GetLightingModelIndex() const;
    // (1 - 2s)^2 of the highlight size s below 0.5, else 0.
    float GetReflectivity() const;
    bool IsToon() const { return m_toon != 0; }
    bool IsUsingEnvironmentImage() const { return m_useEnvironmentImage != 0; }
    float GetValue20001013() const { return m_value20001013; }
    float GetValue20001014() const { return m_value20001014; }
    // Parameters whose value never changes.
    float GetConstant1e9() const { return 1e9f; }
    float GetConstant1() const { return 1.0f; }
    bool GetConstantFalse() const { return false; }
    int32_t GetLevel() const { return m_level; }
    bool HasExplicitColors() const { return m_explicitColors != 0; }
    bool IsAnonymous() const { return m_anonymous != 0; }
    // Set on the view manager's default material (not persisted): the
    // material of the shapes that have none.
    void SetDefaultMaterialFlag(bool on) { m_defaultMaterial = on ? 1 : 0; }
    bool IsDefaultMaterial() const { return m_defaultMaterial != 0; }
    const CZColor& GetBaseColor() const { return m_baseColor; }
    const CZColor& GetReferenceColor() const { return m_referenceColor; }
    const CZColor& GetAmbient() const { return m_ambient; }
    const CZColor& GetDiffuse() const { return m_diffuse; }
    const CZColor& GetSpecular() const { return m_specular; }
    const CZColor& GetEmission() const { return m_emission; }
    float GetEmissionShare() const { return m_emissionShare; }
    float GetHighlightSize() const { return m_highlightSize; }
    float GetShininess() const { return m_shininess; }
    float GetTransparency() const { return m_transparency; }
    float GetEnvironmentStrength() const { return m_environmentStrength; }
    int32_t GetEnvironmentLevel() const { return m_environmentLevel; }
    bool GetReflectionFlag() const { return m_reflection != 0; }
    bool GetSimpleLightingFlag() const { return m_flag20001019 != 0; }
    int32_t GetChangeCounter() const { return m_changeCounter; }
    CZTextureLayerParams& GetTextureLayer() { return m_textureLayer; }
    const CZTextureLayerParams& GetTextureLayer() const { return m_textureLayer; }

    // Record.
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    // Older record forms (before 1.0.839).
    [[nodiscard]] int32_t ReadOldForm(CZIStream& stream, bool withModel);
    // Splits the explicit colours back into base colour and share.
    void SplitBack();
    void NoteChange() { ++m_changeCounter; }
    // The explicit colour c becomes v's red, green and blue while explicit
    // colours are on.
    void SetExplicitColor(CZColor& c, const CZColor& v);
    // Writable while the explicit colours are on under a model that allows them.
    bool ExplicitColorsEditable() const;
    void AttachImage(CZEntity*& slot, CZEntity* image);
    static IZImageMap* AsImageMap(CZEntity* entity);

    int32_t m_level = 1;
    int32_t m_lightingModel = 2;
    uint8_t m_reflection = 0;
    uint8_t m_explicitColors = 0;
    CZColor m_baseColor{1.0f, 0.78431374f, 0.0f, 1.0f};
    CZColor m_referenceColor{1.0f, 0.78431374f, 0.0f, 1.0f};
    float m_emissionShare = 0.0f;
    CZColor m_ambient;
    CZColor m_diffuse;
    CZColor m_specular;
    CZColor m_emission;
    float m_highlightSize = 0.5f;
    float m_shininess;
    float m_transparency = 0.0f;
    uint8_t m_toon = 0;
    float m_toonAngle = 1.5707964f;
    CZColor m_color20001012{0.0f, 0.0f, 0.0f, 1.0f};
    float m_value20001013 = 1.0f;
    float m_value20001014 = 0.0f;
    uint8_t m_flag20001016 = 1;
    uint8_t m_flag20001017 = 1;
    float m_environmentStrength = 0.3f;
    int32_t m_environmentLevel = 0;
    uint8_t m_flag20001019 = 1;
    CZTextureLayerParams m_textureLayer;
    CZEntity* m_imageMap = nullptr;
    uint8_t m_useEnvironmentImage = 0;
    CZEntity* m_environmentImage = nullptr;
    uint8_t m_anonymous = 0;
    int32_t m_changeCounter = 0;
    int32_t m_renderRevision = 0;
    int32_t m_seenChangeCounter = 0;
    int32_t m_seenLayerCounter = 0;
    int32_t m_seenImageRevision = 0;
    int32_t m_seenEnvironmentRevision = 0;
    std::unique_ptr<CZToonRamp> m_toonRamp;
    bool m_textureBound = false;
    bool m_environmentActive = false;
    uint8_t m_defaultMaterial = 0;
};
