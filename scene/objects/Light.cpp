/*
 * Holds the settings of directional, point and spot lights and turns them into the description a
 * graphics port takes, a wire gizmo and a stream record. Most setters bring the value into range,
 * return early when nothing changes, and otherwise store it and call NoteChange. Attenuation terms
 * and the spot exponent are derived values, recomputed when their sources change and not written
 * to the stream. Each light kind extends its base: descriptions, copies and records handle the
 * shared part first, then add their own fields. Local boxes are rebuilt lazily behind a dirty
 * flag.
 */
#include "scene/objects/Light.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/world/GraphPort.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Exact comparison, alpha included: the smallest difference counts as a change.
bool SameColor(const CZColor& a, const CZColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

[[nodiscard]] int32_t ReadColor(CZIStream& stream, CZColor& c) {
    int32_t r = stream.ReadFloat(c.r);
    if (r < 0) return r;
    r = stream.ReadFloat(c.g);
    if (r < 0) return r;
    r = stream.ReadFloat(c.b);
    if (r < 0) return r;
    r = stream.ReadFloat(c.a);
    return r;
}

[[nodiscard]] int32_t WriteColor(CZOStream& stream, const CZColor& c) {
    int32_t r = stream.WriteFloat(c.r);
    if (r < 0) return r;
    r = stream.WriteFloat(c.g);
    if (r < 0) return r;
    r = stream.WriteFloat(c.b);
    if (r < 0) return r;
    r = stream.WriteFloat(c.a);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// CZLight

CZLight::CZLight() = default;

void CZLight::SetColorField(CZColor& field, const CZColor& c) {
    if (SameColor(field, c)) return;
    field = c;
    NoteChange();
}

// Negative values become 0; there is no upper limit, so a light can be brighter than its colour.
void CZLight::SetIntensity(float v) {
    v = std::max(v, 0.0f);
    if (v == m_intensity) return;
    m_intensity = v;
    NoteChange();
}

void CZLight::SetAmbientFactor(float v) {
    v = std::max(v, 0.0f);
    if (v == m_ambientFactor) return;
    m_ambientFactor = v;
    NoteChange();
}

void CZLight::SetOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    NoteChange();
}

// The base class decides what is stored, so the change is judged by the getter before and after
// the call.
void CZLight::SetCastsShadows(bool on) {
    const bool before = CastsShadows();
    CZUnitObject::SetCastsShadows(on);
    if (CastsShadows() != before) NoteChange();
}

// The factor scales only the colour channels; alpha is just held in [0, 1]. Without clamp a
// channel may pass 1: red 0.5 at intensity 3 gives 1.5. For the ambient term the factor is a
// product, so red 0.5 with ambient factor 0.2 and intensity 2 gives 0.2.
CZColor CZLight::Term(const CZColor& color, float factor, bool clamp) const {
    CZColor out(color.r * factor, color.g * factor, color.b * factor, ZClamp01(color.a));
    if (clamp) out.ClampRGB();
    return out;
}

CZColor CZLight::GetAmbientColor(bool clamp) const {
    return Term(m_ambient, m_ambientFactor * m_intensity, clamp);
}
CZColor CZLight::GetDiffuseColor(bool clamp) const {
    return Term(m_diffuse, m_intensity, clamp);
}
CZColor CZLight::GetSpecularColor(bool clamp) const {
    return Term(m_specular, m_intensity, clamp);
}

void CZLight::GetPlacement(CZVector3& position, CZVector3& direction) const {
    position = {0.0f, 0.0f, 0.0f};
    direction = {0.0f, 0.0f, -1.0f};
    const CZFullKS* pose = GetKS();
    // Without a pose the light stays at the origin and shines along -Z.
    if (!pose) return;
    pose->TransformPoint(CZVector3{0.0f, 0.0f, 0.0f}, position);
    // A direction: the rotation (and scale) of the pose, no translation;
    // normalised so that a scaled pose still gives a unit direction.
    pose->TransformVectorInPlace(direction);
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length > 0.0f) direction = {direction.x / length, direction.y / length, direction.z / length};
}

// Not clamped, so an intensity that lifts a colour above 1 reaches the port in full.
void CZLight::FillColors(CZPortLight& out) const {
    out.ambient = GetAmbientColor(false);
    out.diffuse = GetDiffuseColor(false);
    out.specular = GetSpecularColor(false);
}

void CZLight::CopyLightValues(const CZLight& other) {
    m_ambient = other.m_ambient;
    m_diffuse = other.m_diffuse;
    m_specular = other.m_specular;
    m_intensity = other.m_intensity;
    m_ambientFactor = other.m_ambientFactor;
    m_on = other.m_on;
    // Cleared rather than copied: the flag belongs to the source light alone.
    m_excludeOnLoad = false;
    NoteChange();
}

void CZLight::InitFromTemplate(const CZObject& tmpl, CZFullKS* pose) {
    CZUnitObject::InitFromTemplate(tmpl, pose);
    if (const auto* light = dynamic_cast<const CZLight*>(&tmpl)) CopyLightValues(*light);
}

void CZLight::UpdateFrom(const CZEntity& other) {
    // Runs even when the other entity turns out not to be an object and nothing is copied.
    ResetCustomParams();
    const auto* object = dynamic_cast<const CZObject*>(&other);
    if (!object) return;
    CopyObjectFrom(*object);
    // An object that is no light passes on its object part only, and the light values stay.
    if (const auto* light = dynamic_cast<const CZLight*>(object)) CopyLightValues(*light);
}

std::span<const CZParamRow> CZLight::OwnParamRows() {
    using zpf::kWritableAnimatable;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZLight::IsOn, &CZLight::SetOn>(kOn, kWritableAnimatable),
        ZParamAccess<&CZLight::GetAmbientColorValue, &CZLight::SetAmbientColorValue>(kAmbientColor,
                                                                                     kWritableAnimatable),
        ZParamAccess<&CZLight::GetDiffuseColorValue, &CZLight::SetDiffuseColorValue>(kDiffuseColor,
                                                                                     kWritableAnimatable),
        ZParamAccess<&CZLight::GetSpecularColorValue, &CZLight::SetSpecularColorValue>(kSpecularColor,
                                                                                       kWritableAnimatable),
        ZParamAccess<&CZLight::GetIntensity, &CZLight::SetIntensity>(kIntensity, kWritableAnimatable),
        ZParamAccess<&CZLight::GetAmbientFactor, &CZLight::SetAmbientFactor>(kAmbientFactor,
                                                                             kWritableAnimatable),
    };
    return kRows;
}

int32_t CZLight::WriteData(CZOStream& stream) {
    int32_t r = CZUnitObject::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteBools2(m_excludeOnLoad, m_on);
    if (r < 0) return r;
    r = WriteColor(stream, m_ambient);
    if (r < 0) return r;
    r = WriteColor(stream, m_diffuse);
    if (r < 0) return r;
    r = WriteColor(stream, m_specular);
    if (r < 0) return r;
    r = stream.WriteFloat(m_intensity);
    if (r < 0) return r;
    return stream.WriteFloat(m_ambientFactor);
}

int32_t CZLight::ReadData(CZIStream& stream) {
    int32_t r = CZUnitObject::ReadData(stream);
    if (r < 0) return r;
    bool exclude = false, on = false;
    r = stream.ReadBools2(exclude, on);
    if (r < 0) return r;
    // The stored flag counts only in streams later than 1.5.107; in older ones it is read and
    // dropped.
    m_excludeOnLoad = exclude && !stream.IsVersionAtMost(1, 5, 107);
    m_on = on;
    r = ReadColor(stream, m_ambient);
    if (r < 0) return r;
    r = ReadColor(stream, m_diffuse);
    if (r < 0) return r;
    r = ReadColor(stream, m_specular);
    if (r < 0) return r;
    r = stream.ReadFloat(m_intensity);
    if (r < 0) return r;
    if (stream.IsVersionAtLeast(3, 0, 18)) {
        r = stream.ReadFloat(m_ambientFactor);
        if (r < 0) return r;
    } else {
        // Older records kept the ambient level inside the ambient colour:
        // split it into a factor and a colour of full brightness.
        const float factor = std::max({m_ambient.r, m_ambient.g, m_ambient.b});
        m_ambientFactor = factor;
        if (factor > 0.0f)
            m_ambient = CZColor(m_ambient.r / factor, m_ambient.g / factor, m_ambient.b / factor, 1.0f);
        else
            m_ambient = CZColor(m_diffuse.r, m_diffuse.g, m_diffuse.b, 1.0f);
    }
    // One notice for the whole record, since the fields were set without their setters; a failed
    // read returns before it.
    NoteChange();
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// CZDirectionalLight

void CZDirectionalLight::GetLightDesc(CZPortLight& out) {
    out = CZPortLight{};
    out.directional = 1;
    CZVector3 position;
    // The position is required by the call but not passed on; only the direction matters here.
    GetPlacement(position, out.direction);
    FillColors(out);
}

void CZDirectionalLight::RebuildLocalBox() {
    // Two opposite corners and the origin span the gizmo: the square at z = 0 and the rays with
    // their arrowheads down to -1.2.
    m_localBox.SetEmpty();
    m_localBox.AddPoint(1.0f, 1.0f, -1.2f);
    m_localBox.AddPoint(-1.0f, -1.0f, -1.2f);
    m_localBox.AddPoint(0.0f, 0.0f, 0.0f);
    m_boxDirty = false;
}

const CZBox3D* CZDirectionalLight::GetLocalBBox() {
    if (m_boxDirty) RebuildLocalBox();
    return &m_localBox;
}

void CZDirectionalLight::Draw(CZDrawContext*, IZGraphPort* port) {
    if (!port) return;
    port->SetColorV(GetDiffuseColorValue());
    port->BeginLineLoop();
    port->Vertex3f(1.0f, 1.0f, 0.0f);
    port->Vertex3f(-1.0f, 1.0f, 0.0f);
    port->Vertex3f(-1.0f, -1.0f, 0.0f);
    port->Vertex3f(1.0f, -1.0f, 0.0f);
    port->End();
    constexpr float kRays[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    port->BeginLines();
    for (const auto& p : kRays) {
        port->Vertex3f(p[0], p[1], 0.0f);
        port->Vertex3f(p[0], p[1], -1.0f);
    }
    port->End();
    for (const auto& p : kRays) {
        port->PushMatrix();
        port->Translate(p[0], p[1], -1.1f);
        // Turning by -90 degrees about X takes +Y to -Z, so the pyramid's own Y axis runs along
        // the ray. The scale of 0.2 on Y therefore stretches the arrowhead lengthwise.
        port->Rotate(-90.0f, 1.0f, 0.0f, 0.0f);
        port->Scale(0.1f, 0.2f, 0.1f);
        port->DrawWirePyramid();
        port->PopMatrix();
    }
}

// ---------------------------------------------------------------------------
// CZPointLight

void CZPointLight::RecomputeAttenuation() {
    m_constant = 1.0f;
    m_linear = 0.0f;
    m_quadratic = 0.0f;
    switch (m_mode) {
        // Falloff 1 / (1 + q d²). As q comes to 1 / r², the light is half at the radius and a
        // tenth at the range: radius 2 gives range 6 and q 0.25, and 1 / (1 + 0.25 x 36) is 0.1.
        case 1:
            m_effectiveRange = 3.0f * m_radius;
            m_quadratic = 9.0f / (m_effectiveRange * m_effectiveRange);
            break;
        // Falloff 1 / (1 + l d), with l equal to 1 / r. Half the light is again at the radius, but
        // a tenth only at nine radii: radius 2 gives range 18 and l 0.5.
        case 2:
            m_effectiveRange = 9.0f * m_radius;
            m_linear = 9.0f / m_effectiveRange;
            break;
        default:
            // No falloff: only the constant term 1 is left, and the range reads 0.
            m_effectiveRange = 0.0f;
            break;
    }
}

// The radius is kept across a mode change, so the effective range is what moves.
void CZPointLight::SetAttenuationMode(int32_t mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    RecomputeAttenuation();
    NoteChange();
}

void CZPointLight::SetRadius(float r) {
    // The lower limit keeps the range above zero, by which RecomputeAttenuation divides.
    if (r < 0.1f) r = 0.1f;
    if (r == m_radius) return;
    m_radius = r;
    RecomputeAttenuation();
    NoteChange();
    m_boxDirty = true;
}

// The range is not stored on its own but turned into a radius, from which it is derived again. In
// mode 1 a range of 6 gives radius 2; in mode 2 a range of 0.5 gives a radius below the limit,
// which becomes 0.1 and so a range of 0.9. Without attenuation the call does nothing.
void CZPointLight::SetEffectiveRange(float range) {
    if (m_mode == 1)
        SetRadius(range / 3.0f);
    else if (m_mode == 2)
        SetRadius(range / 9.0f);
}

// Sets neither the kind flag nor clears the description; callers do both first, which lets the
// spot light share it.
void CZPointLight::FillPointDesc(CZPortLight& out) const {
    CZVector3 direction;
    GetPlacement(out.position, direction);
    out.constantAttenuation = m_constant;
    out.linearAttenuation = m_linear;
    out.quadraticAttenuation = m_quadratic;
    FillColors(out);
}

void CZPointLight::GetLightDesc(CZPortLight& out) {
    out = CZPortLight{};
    out.point = 1;
    FillPointDesc(out);
}

void CZPointLight::RebuildLocalBox() {
    // Never smaller than the fixed inner sphere of radius 0.5 that Draw shows.
    const float r = std::max(m_radius, 0.5f);
    m_localBox.SetEmpty();
    m_localBox.AddPoint(-r, -r, -r);
    m_localBox.AddPoint(r, r, r);
    m_boxDirty = false;
}

const CZBox3D* CZPointLight::GetLocalBBox() {
    if (m_boxDirty) RebuildLocalBox();
    return &m_localBox;
}

void CZPointLight::Draw(CZDrawContext*, IZGraphPort* port) {
    if (!port) return;
    port->SetColorV(GetDiffuseColorValue());
    port->PushMatrix();
    port->Rotate(90.0f, 1.0f, 0.0f, 0.0f);
    port->DrawWireSphere(0.5f);
    if (m_radius > 0.5f) {
        const float r = m_radius;
        port->DrawWireSphere(r);
        port->BeginLines();
        port->Vertex3f(-r, 0.0f, 0.0f);
        port->Vertex3f(r, 0.0f, 0.0f);
        port->Vertex3f(0.0f, -r, 0.0f);
        port->Vertex3f(0.0f, r, 0.0f);
        port->Vertex3f(0.0f, 0.0f, -r);
        port->Vertex3f(0.0f, 0.0f, r);
        port->End();
    }
    port->PopMatrix();
}

void CZPointLight::CopyLightValues(const CZLight& other) {
    // The derived terms are copied along with mode and radius, so nothing needs recomputing. A
    // source that is no point light leaves the attenuation as it was.
    CZLight::CopyLightValues(other);
    const auto* point = dynamic_cast<const CZPointLight*>(&other);
    if (!point) return;
    m_mode = point->m_mode;
    m_radius = point->m_radius;
    m_effectiveRange = point->m_effectiveRange;
    m_constant = point->m_constant;
    m_linear = point->m_linear;
    m_quadratic = point->m_quadratic;
    m_boxDirty = true;
}

std::span<const CZParamRow> CZPointLight::OwnParamRows() {
    using zpf::kWritableAnimatable;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZPointLight::GetAttenuationMode, &CZPointLight::SetAttenuationModeParam>(
            kAttenuationMode, kWritableAnimatable),
        ZParamAccess<&CZPointLight::GetEffectiveRange, &CZPointLight::SetEffectiveRange>(kEffectiveRange,
                                                                                         kWritableAnimatable),
        ZParamAccess<&CZPointLight::GetRadius, &CZPointLight::SetRadius>(kRadius, kWritableAnimatable),
    };
    return kRows;
}

void CZPointLight::SetAttenuationModeParam(int32_t mode) {
    // Parameter input is held to the modes 0 to 2, while SetAttenuationMode itself takes the value
    // as it comes.
    SetAttenuationMode(std::clamp(mode, 0, 2));
}

int32_t CZPointLight::WriteData(CZOStream& stream) {
    int32_t r = CZLight::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteCompactLong(3, m_mode);
    if (r < 0) return r;
    return stream.WriteFloat(m_radius);
}

int32_t CZPointLight::ReadData(CZIStream& stream) {
    int32_t r = CZLight::ReadData(stream);
    if (r < 0) return r;
    int32_t mode = 0;
    float value = 0.0f;
    r = stream.ReadCompactLong(3, mode);
    if (r < 0) return r;
    r = stream.ReadFloat(value);
    if (r < 0) return r;
    // The byte can hold 3: kept as read, a mode without attenuation.
    m_mode = std::clamp(mode, 0, 3);
    // The mode must be set by now, because SetEffectiveRange picks its divisor by it. From 3.0.18
    // on the float is the radius itself.
    if (stream.IsVersionAtLeast(3, 0, 18))
        SetRadius(value);
    else if (m_mode != 0)
        SetEffectiveRange(value);  // the float was the range
    else
        SetRadius(value / 3.0f);
    // Needed although SetRadius recomputes too: it returns early when the radius is unchanged, and
    // the mode was set without its setter.
    RecomputeAttenuation();
    NoteChange();
    m_boxDirty = true;
    return zr::kOk;
}

// ---------------------------------------------------------------------------
// CZSpotLight

namespace {

// The angle whose cosine raised to the power 128 is one half.
constexpr double kHalfAt128 = 0.103975425625185;
constexpr double kHalfPi = std::numbers::pi / 2.0;

}  // namespace

float ZSpotExponentFactor(float coneAngle, float softness) {
    const double theta = coneAngle, s = softness;
    // t falls from 1 at softness 0 to 0 at softness 1, and x, the angle of half intensity, moves
    // with it from 90 degrees to kHalfAt128. For a cone of 90 degrees and softness 0.5, t is 0.5 /
    // (0.5 x 2.5 + 1) = 0.222, x about 0.43 and the factor about 0.057. For cones within [0, pi]
    // the divisor is at least 1.
    const double t = (1.0 - s) / ((1.0 - theta / static_cast<double>(kZPi)) * 5.0 * s + 1.0);
    const double x = kHalfAt128 + t * (kHalfPi - kHalfAt128);
    // At a half-intensity angle of 90 degrees or more no exponent puts half
    // the light there: the flattest beam, factor 0 (the logarithm of a
    // cosine at or below 0 would give no number).
    const double c = std::cos(x);
    if (!(t < 1.0) || !(c > 0.0)) return 0.0f;
    // Solves cos(x) to the power (128 x factor) = 0.5; the clamp absorbs rounding at the ends.
    const double factor = std::log(0.5) / (128.0 * std::log(c));
    return static_cast<float>(std::clamp(factor, 0.0, 1.0));
}

float ZSpotSoftnessForExponent(float coneAngle, float factor) {
    const double theta = coneAngle, f = std::clamp(static_cast<double>(factor), 0.0, 1.0);
    if (!(f > 0.0)) return 0.0f;  // the flattest beam: softness 0
    const double x = std::acos(std::pow(0.5, 1.0 / (128.0 * f)));
    const double t = (x - kHalfAt128) / (kHalfPi - kHalfAt128);
    // The softness formula is its own inverse, so s and t just change places. For a cone of 90
    // degrees, t = 0.222 gives 0.778 / (0.5 x 1.111 + 1) = 0.5, the softness of the example in
    // ZSpotExponentFactor.
    const double s = (1.0 - t) / ((1.0 - theta / static_cast<double>(kZPi)) * 5.0 * t + 1.0);
    return static_cast<float>(std::clamp(s, 0.0, 1.0));
}

CZSpotLight::CZSpotLight() {
    m_exponentFactor = ZSpotExponentFactor(m_coneAngle, m_softness);
}

void CZSpotLight::SetConeAngle(float a) {
    a = std::clamp(a, 0.0f, kZPi);
    if (a == m_coneAngle) return;
    m_coneAngle = a;
    m_exponentFactor = ZSpotExponentFactor(m_coneAngle, m_softness);
    // Keeps the inner angle within the cone. Widening the cone again does not bring the former
    // inner angle back.
    if (m_innerAngle > m_coneAngle) m_innerAngle = m_coneAngle;
    NoteChange();
    MarkBoxDirty();
}

void CZSpotLight::SetInnerAngle(float a) {
    a = std::clamp(a, 0.0f, m_coneAngle);
    if (a == m_innerAngle) return;
    m_innerAngle = a;
    NoteChange();
    MarkBoxDirty();
}

void CZSpotLight::SetSoftness(float s) {
    s = std::clamp(s, 0.0f, 1.0f);
    if (s == m_softness) return;
    m_softness = s;
    m_exponentFactor = ZSpotExponentFactor(m_coneAngle, m_softness);
    NoteChange();
    MarkBoxDirty();
}

void CZSpotLight::SetExponent(float x) {
    // Only softness is kept as the source value: the exponent is converted for the current cone,
    // and SetSoftness derives the factor from it again.
    SetSoftness(ZSpotSoftnessForExponent(m_coneAngle, std::clamp(x, 0.0f, 1.0f)));
}

void CZSpotLight::SetRadius(float r) {
    CZPointLight::SetRadius(r);
    MarkBoxDirty();
}

void CZSpotLight::GetLightDesc(CZPortLight& out) {
    out = CZPortLight{};
    out.spot = 1;
    // Leaves the spot flag alone, as it only fills in position, attenuation and colours.
    FillPointDesc(out);
    CZVector3 position;
    GetPlacement(position, out.direction);
    out.spotConeAngle = m_coneAngle;
    out.spotExponentFactor = m_exponentFactor;
}

void CZSpotLight::RebuildLocalBox() {
    // Covers a cone with a slant length of 0.2 radii; the cone angle is the full opening, hence
    // the halves. Radius 10 and 90 degrees give e = 2 and s = c = 1.414, so the box reaches 1.414
    // sideways and down to z = -1.414.
    const float e = 0.2f * GetRadius();
    const float s = e * std::sin(m_coneAngle / 2.0f), c = e * std::cos(m_coneAngle / 2.0f);
    CZBox3D& box = LocalBox();
    box.SetEmpty();
    box.AddPoint(0.0f, 0.0f, 0.0f);
    box.AddPoint(s, s, -c);
    box.AddPoint(-s, -s, -c);
    MarkBoxClean();
}

void CZSpotLight::Draw(CZDrawContext*, IZGraphPort* port) {
    if (!port) return;
    const float radius = GetRadius();
    // The same 0.2 and half angle as in RebuildLocalBox; change them together, or box and cone no
    // longer match.
    const float h = 0.2f * radius * std::cos(m_coneAngle / 2.0f);
    const float rho = 0.2f * radius * std::sin(m_coneAngle / 2.0f);
    port->PushMatrix();
    port->Translate(0.0f, 0.0f, -h);
    if (HasMarkedParams())
        port->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
    else
        port->SetColorV(GetDiffuseColorValue());
    port->DrawWireCone(rho, h);
    port->Translate(0.0f, 0.0f, h);
    port->PopMatrix();
    // Set again because the cone may have been drawn in the marking colour.
    port->SetColorV(GetDiffuseColorValue());
    port->BeginLines();
    port->Vertex3f(0.0f, 0.0f, 0.0f);
    port->Vertex3f(0.0f, 0.0f, -radius);
    port->End();
}

void CZSpotLight::CopyLightValues(const CZLight& other) {
    CZPointLight::CopyLightValues(other);
    const auto* spot = dynamic_cast<const CZSpotLight*>(&other);
    // A source that is no spot light still hands over what the base classes could copy.
    if (!spot) return;
    m_coneAngle = spot->m_coneAngle;
    m_innerAngle = spot->m_innerAngle;
    m_softness = spot->m_softness;
    m_exponentFactor = spot->m_exponentFactor;
}

std::span<const CZParamRow> CZSpotLight::OwnParamRows() {
    using zpf::kWritableAnimatable;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZSpotLight::GetConeAngle, &CZSpotLight::SetConeAngle>(kConeAngle, kWritableAnimatable),
        ZParamAccess<&CZSpotLight::GetExponentFactor, &CZSpotLight::SetExponent>(kExponentFactor,
                                                                                 kWritableAnimatable),
        ZParamAccess<&CZSpotLight::GetSoftness, &CZSpotLight::SetSoftness>(kSoftness, kWritableAnimatable),
        ZParamAccess<&CZSpotLight::GetInnerAngle, &CZSpotLight::SetInnerAngle>(kInnerAngle,
                                                                               kWritableAnimatable),
    };
    return kRows;
}

int32_t CZSpotLight::WriteData(CZOStream& stream) {
    int32_t r = CZPointLight::WriteData(stream);
    if (r < 0) return r;
    // The exponent factor is left out, since ReadData derives it from softness and cone.
    r = stream.WriteFloat(m_softness);
    if (r < 0) return r;
    r = stream.WriteFloat(m_coneAngle);
    if (r < 0) return r;
    return stream.WriteFloat(m_innerAngle);
}

int32_t CZSpotLight::ReadData(CZIStream& stream) {
    int32_t r = CZPointLight::ReadData(stream);
    if (r < 0) return r;
    float cone = 0.0f, softness = 0.0f, inner = 0.0f;
    bool exponentForm = false;
    float exponent = 0.0f;
    // Up to 3.0.17 the record holds an exponent factor and the cone; 3.0.18 has a flag, softness,
    // cone and 3 more floats; 3.0.19 to 3.0.32 have 7 more. Later ones hold softness and cone,
    // joined by the inner angle from 3.0.55. Unused values are still read to keep the stream
    // position right.
    if (stream.IsVersionAtMost(3, 0, 32)) {
        bool ignoredFlag = false;
        if (stream.IsVersionAtLeast(3, 0, 18)) {
            r = stream.ReadBool(ignoredFlag);
            if (r < 0) return r;
        }
        float v = 0.0f;
        r = stream.ReadFloat(v);
        if (r < 0) return r;
        r = stream.ReadFloat(cone);
        if (r < 0) return r;
        if (stream.IsVersionAtMost(3, 0, 17)) {
            exponentForm = true;
            exponent = v;
        } else {
            softness = v;
            const int ignored = stream.IsVersionAtLeast(3, 0, 19) ? 7 : 3;
            for (int i = 0; i < ignored; ++i) {
                float unused = 0.0f;
                r = stream.ReadFloat(unused);
                if (r < 0) return r;
            }
        }
    } else {
        r = stream.ReadFloat(softness);
        if (r < 0) return r;
        r = stream.ReadFloat(cone);
        if (r < 0) return r;
        if (stream.IsVersionAtLeast(3, 0, 55)) {
            r = stream.ReadFloat(inner);
            if (r < 0) return r;
        }
    }
    // Values out of their ranges (or not numbers) are brought into them, so
    // that the derived exponent and the gizmo stay defined.
    m_coneAngle = std::isnan(cone) ? kZPi / 2.0f : std::clamp(cone, 0.0f, kZPi);
    m_softness = std::isnan(softness) ? 0.0f : std::clamp(softness, 0.0f, 1.0f);
    m_innerAngle = std::isnan(inner) ? 0.0f : std::clamp(inner, 0.0f, m_coneAngle);
    // Old records are converted to softness once the cone angle is final.
    if (exponentForm)
        m_softness = ZSpotSoftnessForExponent(m_coneAngle, std::isnan(exponent) ? 0.0f : exponent);
    m_exponentFactor = ZSpotExponentFactor(m_coneAngle, m_softness);
    NoteChange();
    MarkBoxDirty();
    return zr::kOk;
}
