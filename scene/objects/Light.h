#pragma once
// Lights: scene objects placed by their pose, with three colours, an
// intensity, an ambient factor and an on switch. Each describes itself to
// the renderers as a CZPortLight (the graphics port's fixed-function light,
// the renderer's per-light record and the ray tracer all read it), draws a
// wire gizmo in its own frame and answers a local box for picking.
//
// CZLight is the abstract base; CZDirectionalLight shines along its pose's
// local -Z axis, CZPointLight radiates from its position with optional
// distance attenuation, and CZSpotLight is a point light limited to a cone
// along local -Z.
//
// Every real change of a colour, the intensity, the ambient factor, the on
// switch, the shadow flag or a parameter of a subclass moves the light's
// change counter, which the render manager compares between ticks.
#include "foundation/math/Box3D.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"
#include "scene/objects/Object.h"
#include "scene/objects/PortLight.h"
#include "scene/stream/SceneClassIds.h"

#include <cstdint>

class CZLight : public CZUnitObject {
public:
    Z_DECLARE_CLASS_KIND(zcid::kLight, CZUnitObject)
    Z_DECLARE_PARAMS(CZLight, CZUnitObject)

    static constexpr CZParamID kOn = 30100000;             // bool
    static constexpr CZParamID kAmbientColor = 30100002;   // colour
    static constexpr CZParamID kDiffuseColor = 30100003;   // colour
    static constexpr CZParamID kSpecularColor = 30100004;  // colour
    static constexpr CZParamID kIntensity = 30100005;      // float >= 0
    static constexpr CZParamID kAmbientFactor = 30100006;  // float >= 0

    CZLight();

    // The description for the renderers.
    virtual void GetLightDesc(CZPortLight& out) = 0;

    bool IsCamera() const override { return false; }
    bool IsLight() const override { return true; }
    bool IsShape() const override { return false; }
    bool IsKineChainBone() const override { return false; }
    bool IsWorld() const override { return false; }

    void InitFromTemplate(const CZObject& tmpl, CZFullKS* pose) override;
    void UpdateFrom(const CZEntity& other) override;
    void SetCastsShadows(bool on) override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    // Setters: compare, store, move the counter on a real change.
    void SetAmbientColorValue(const CZColor& c) { SetColorField(m_ambient, c); }
    void SetDiffuseColorValue(const CZColor& c) { SetColorField(m_diffuse, c); }
    void SetSpecularColorValue(const CZColor& c) { SetColorField(m_specular, c); }
    // Clamped below at 0.
    void SetIntensity(float v);
    void SetAmbientFactor(float v);
    void SetOn(bool on);
    void SetExcludeOnLoad(bool on) { m_excludeOnLoad = on; }

    // The colours in force: RGB = ambient factor × intensity × ambient
    // colour, intensity × diffuse colour, intensity × specular colour, each
    // clamped to [0, 1] when asked; alpha the colour's own, clamped.
    CZColor GetAmbientColor(bool clamp) const;
    CZColor GetDiffuseColor(bool clamp) const;
    CZColor GetSpecularColor(bool clamp) const;

    const CZColor& GetAmbientColorValue() const { return m_ambient; }
    const CZColor& GetDiffuseColorValue() const { return m_diffuse; }
    const CZColor& GetSpecularColorValue() const { return m_specular; }
    float GetIntensity() const { return m_intensity; }
    float GetAmbientFactor() const { return m_ambientFactor; }
    bool IsOn() const { return m_on; }
    // A light with this flag is dropped when a stream is merged into the
    // current world; a Replace load keeps it.
    bool IsExcludedOnLoad() const { return m_excludeOnLoad; }
    int32_t GetChangeCounter() const { return m_changeCounter; }

protected:
    void NoteChange() { ++m_changeCounter; }
    // The light values of another light (the exclude flag is cleared);
    // subclasses add theirs.
    virtual void CopyLightValues(const CZLight& other);
    // The pose's origin and local -Z axis in the parent frame; the origin
    // and (0, 0, -1) without a pose.
    void GetPlacement(CZVector3& position, CZVector3& direction) const;
    void FillColors(CZPortLight& out) const;

private:
    void SetColorField(CZColor& field, const CZColor& c);
    CZColor Term(const CZColor& color, float factor, bool clamp) const;

    CZColor m_ambient{1.0f, 1.0f, 1.0f, 1.0f};
    CZColor m_diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    CZColor m_specular{1.0f, 1.0f, 1.0f, 1.0f};
    float m_intensity = 1.0f;
    float m_ambientFactor = 0.2f;
    bool m_on = true;
    int32_t m_changeCounter = 0;
    bool m_excludeOnLoad = false;
};

class CZDirectionalLight : public CZLight {
public:
    Z_DECLARE_CLASS_ID(zcid::kDirectionalLight, CZLight)

    uint16_t GetRecordTag() const override { return zcode::kDirectionalLight; }
    uint16_t GetRecordEndTag() const override { return zcode::kDirectionalLight + 1; }

    void GetLightDesc(CZPortLight& out) override;
    virtual void RebuildLocalBox();
    const CZBox3D* GetLocalBBox() override;
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;

private:
    CZBox3D m_localBox;
    bool m_boxDirty = true;
};

class CZPointLight : public CZLight {
public:
    Z_DECLARE_CLASS_ID(zcid::kPointLight, CZLight)
    Z_DECLARE_PARAMS(CZPointLight, CZLight)

    static constexpr CZParamID kAttenuationMode = 30101003;  // long 0 none, 1 quadratic, 2 linear
    static constexpr CZParamID kEffectiveRange = 30101004;   // float, derived
    static constexpr CZParamID kRadius = 30101005;           // float >= 0.1: half intensity there

    uint16_t GetRecordTag() const override { return zcode::kPointLight; }
    uint16_t GetRecordEndTag() const override { return zcode::kPointLight + 1; }

    void GetLightDesc(CZPortLight& out) override;
    virtual void SetRadius(float r);
    virtual void RebuildLocalBox();
    const CZBox3D* GetLocalBBox() override;
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    void SetAttenuationMode(int32_t mode);
    // The parameter's form: clamped to 0..2 first.
    void SetAttenuationModeParam(int32_t mode);
    // Without attenuation nothing; else the radius that gives this range.
    void SetEffectiveRange(float range);

    int32_t GetAttenuationMode() const { return m_mode; }
    float GetRadius() const { return m_radius; }
    float GetEffectiveRange() const { return m_effectiveRange; }
    float GetConstantAttenuation() const { return m_constant; }
    float GetLinearAttenuation() const { return m_linear; }
    float GetQuadraticAttenuation() const { return m_quadratic; }

protected:
    void CopyLightValues(const CZLight& other) override;
    void MarkBoxDirty() { m_boxDirty = true; }
    void MarkBoxClean() { m_boxDirty = false; }
    CZBox3D& LocalBox() { return m_localBox; }
    void FillPointDesc(CZPortLight& out) const;

private:
    void RecomputeAttenuation();

    CZBox3D m_localBox;
    bool m_boxDirty = true;
    int32_t m_mode = 0;
    float m_radius = 3.0f;
    float m_effectiveRange = 0.0f;
    float m_constant = 1.0f;
    float m_linear = 0.0f;
    float m_quadratic = 0.0f;
};

// The spot exponent factor (the exponent / 128, in [0, 1]) that puts half
// intensity at an angle between about 5.96 degrees (softness 1) and 90
// degrees (softness 0, wider for wider cones), and its inverse: the
// softness that gives a factor for a cone angle.
float ZSpotExponentFactor(float coneAngle, float softness);
float ZSpotSoftnessForExponent(float coneAngle, float factor);

class CZSpotLight : public CZPointLight {
public:
    Z_DECLARE_CLASS_ID(zcid::kSpotLight, CZPointLight)
    Z_DECLARE_PARAMS(CZSpotLight, CZPointLight)

    static constexpr CZParamID kConeAngle = 30102000;       // float [0, π], full angle
    static constexpr CZParamID kExponentFactor = 30102001;  // float [0, 1], derived
    static constexpr CZParamID kSoftness = 30102002;        // float [0, 1]
    static constexpr CZParamID kInnerAngle = 30102011;      // float [0, cone angle]

    CZSpotLight();

    uint16_t GetRecordTag() const override { return zcode::kSpotLight; }
    uint16_t GetRecordEndTag() const override { return zcode::kSpotLight + 1; }

    void GetLightDesc(CZPortLight& out) override;
    void SetRadius(float r) override;
    void RebuildLocalBox() override;
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    void SetConeAngle(float a);
    void SetInnerAngle(float a);
    void SetSoftness(float s);
    // Clamped to [0, 1]; sets the softness that yields it.
    void SetExponent(float x);

    float GetConeAngle() const { return m_coneAngle; }
    float GetInnerAngle() const { return m_innerAngle; }
    float GetSoftness() const { return m_softness; }
    float GetExponentFactor() const { return m_exponentFactor; }

protected:
    void CopyLightValues(const CZLight& other) override;

private:
    float m_coneAngle = 1.5707964f;
    float m_innerAngle = 0.9f * 1.5707964f;
    float m_softness = 0.8f;
    float m_exponentFactor = 0.0f;
};
