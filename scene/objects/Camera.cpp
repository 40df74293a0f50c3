/*
 * Keeps a camera's view volume consistent while its settings change, draws it as a wireframe, and
 * saves and loads it. Field of view, view height and near distance depend on one another, so the
 * setters clamp the new value, recompute the dependent ones, then call SetDirty, which moves the
 * change counter and marks the cached local box and matrices stale. The box is rebuilt on the next
 * request. Copying and stream reading write the fields directly and finish with the same
 * invalidation. The clip box link travels apart from the plain data, in the reference pass.
 */
#include "scene/objects/Camera.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/ClipBoxView.h"
#include "scene/objects/FullKS.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kOneDegree = 0.017453292f;
constexpr int32_t kUniverseWorldIndex = 4093;

// The smallest perspective near distance: 5e-5 / tan(0.5 degrees).
float MinPerspectiveNear() {
    return 5e-5f / std::tan(0.5f * kOneDegree);
}

// Internal render-style code -> the numbering of parameter 30200009.
constexpr int32_t kExternalOfInternal[9] = {4, 3, 0, 1, 2, 5, 6, 8, 8};
// External -> internal (external 7 also selects 8).
constexpr int32_t kInternalOfExternal[9] = {2, 3, 4, 1, 0, 5, 6, 8, 8};

}  // namespace

CZCamera::CZCamera() {
    // The draw context points back at its camera, so this must be set again whenever the context
    // is overwritten, as CopyCameraSettings does.
    m_drawContext.camera = this;
    // Going through the setter derives the field of view too: the camera starts orthographic with
    // near 1, so height 10 gives 2 * atan2(5, 1), about 157 degrees.
    SetViewHeight(10.0f);
    SetFlagBits(kFlagVisible, false);
}

CZCamera::~CZCamera() = default;

// ---------------------------------------------------------------------------
// Limits and setters

float CZCamera::GetMinNear() const {
    // The perspective limit is about 0.00573. At that near distance GetMinViewHeight gives 0.0001,
    // the same smallest height as in orthographic projection.
    return m_orthographic ? 0.0f : MinPerspectiveNear();
}

float CZCamera::GetMinViewHeight() const {
    return m_orthographic ? 0.0001f : std::tan(0.5f * kOneDegree) * 2.0f * m_near;
}

float CZCamera::GetMaxViewHeight() const {
    // About 22.86 times the near distance. With GetMinViewHeight this holds a perspective height
    // to the same 1 to 170 degrees as the field of view limits; SetViewHeight ignores it in
    // orthographic projection.
    return std::tan(85.0f * kOneDegree) * 2.0f * m_near;
}

// Leaves the change counter and the local box alone, which suits the pixel shift: UpdateLocalBBox
// does not read it.
void CZCamera::SetMatricesStale() {
    m_projectionStale = 1;
    m_inverseProjectionStale = 1;
    m_worldToClipStale = 1;
    m_clipToWorldStale = 1;
}

void CZCamera::SetDirty() {
    ++m_changeCounter;
    m_localBoxStale = 1;
    SetMatricesStale();
}

// Marks nothing stale itself; ApplyNear and SetFar call it after storing the new limit and before
// their own SetDirty.
void CZCamera::ClampTargetDistance() {
    if (m_targetDistance < m_near)
        m_targetDistance = m_near;
    else if (m_targetDistance > m_far)
        m_targetDistance = m_far;
}

// Shared path for near changes. The gap of 0.1 to the far distance keeps the depth range from
// collapsing: with far 100, a request for 150 becomes 99.9.
void CZCamera::ApplyNear(float x, bool force) {
    const float limit = GetMinNear();
    if (x < limit)
        x = limit;
    else if (x > m_far - 0.1f)
        x = m_far - 0.1f;
    // SetOrthographic passes the current near distance, which would end here as unchanged; force
    // carries on so that the target distance and view height are still refitted to the new mode.
    if (!force && x == m_near) return;
    m_near = x;
    ClampTargetDistance();
    // In perspective the angle is kept and the height follows the near plane: at 90 degrees,
    // moving near from 1 to 2 takes the height from 2 to 4. In orthographic projection the height
    // is independent of near and stays.
    if (!m_orthographic) m_viewHeight = std::tan(m_fieldOfView / 2.0f) * 2.0f * m_near;
    SetDirty();
}

void CZCamera::SetNear(float x) {
    ApplyNear(x, false);
}

void CZCamera::SetFar(float x) {
    // Mirrors the gap in ApplyNear: with near 1, a request for 0.5 becomes 1.1.
    if (x < m_near + 0.1f) x = m_near + 0.1f;
    if (x == m_far) return;
    m_far = x;
    ClampTargetDistance();
    SetDirty();
}

void CZCamera::SetTargetDistance(float x) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; fields filled from a stream have not passed through the setters.
    m_targetDistance = std::clamp(x, m_near, std::max(m_near, m_far));
}

void CZCamera::SetFieldOfView(float x) {
    if (m_orthographic) return;
    x = std::clamp(x, ZMinFieldOfView, ZMaxFieldOfView);
    if (x == m_fieldOfView) return;
    m_fieldOfView = x;
    // Height of the near plane under this angle: 90 degrees with near 1 gives 2. SetViewHeight
    // performs the inverse.
    m_viewHeight = std::tan(x / 2.0f) * 2.0f * m_near;
    // Must follow the assignment of the angle, because the aspect limit is computed from it.
    UpdateEffectiveAspect();
    SetDirty();
}

void CZCamera::SetViewHeight(float h) {
    if (h < GetMinViewHeight()) h = GetMinViewHeight();
    if (!m_orthographic && h > GetMaxViewHeight()) h = GetMaxViewHeight();
    if (h == m_viewHeight) return;
    m_viewHeight = h;
    // atan2 rather than a division, because orthographic projection allows near 0, which then
    // yields 180 degrees. Height 2 with near 1 gives 90 degrees.
    m_fieldOfView = 2.0f * std::atan2(h / 2.0f, m_near);
    UpdateEffectiveAspect();
    SetDirty();
}

void CZCamera::SetAspect(float a) {
    if (a == m_aspect) return;
    m_aspect = a;
    UpdateEffectiveAspect();
    SetDirty();
}

// The mode byte is stored first because the limits used below depend on it. Example: an
// orthographic camera with height 10 and near 0 has 180 degrees; switching to perspective cuts
// that to 170, ApplyNear raises near to about 0.00573, and the height becomes about 0.131.
void CZCamera::SetOrthographic(bool on) {
    const uint8_t byte = on ? 1 : 0;
    if (byte == m_orthographic) return;
    m_orthographic = byte;
    // An orthographic view height defines a field of view up to 180 degrees
    // (near 0 gives exactly 180); a perspective view keeps within its limits.
    if (!on) m_fieldOfView = std::clamp(m_fieldOfView, ZMinFieldOfView, ZMaxFieldOfView);
    UpdateEffectiveAspect();
    ApplyNear(m_near, true);
    SetDirty();
}

// Computes the answer from the port without storing it, so asking for one port does not disturb
// the stored aspect or the matrices.
float CZCamera::GetEffectiveAspect(IZGraphPort* port) const {
    if (!port || port->GetWidth() <= 0 || port->GetHeight() <= 0) return m_effectiveAspect;
    const float aspect = static_cast<float>(port->GetWidth()) / static_cast<float>(port->GetHeight());
    return m_orthographic ? aspect : std::min(aspect, ZMaxFieldOfView / m_fieldOfView);
}

// The horizontal angle is taken as aspect times vertical field of view, so the cap holds it to 170
// degrees and the half-angle tangents stay finite. At 90 degrees the cap is about 1.889: an aspect
// of 2.5 is limited to that, while 1.5 passes. m_aspect keeps the requested value, so a narrower
// field of view later restores it.
void CZCamera::UpdateEffectiveAspect() {
    if (m_orthographic)
        m_effectiveAspect = m_aspect;
    else
        m_effectiveAspect = std::min(m_aspect, ZMaxFieldOfView / m_fieldOfView);
}

void CZCamera::EnablePixelShift(bool on) {
    const uint8_t byte = on ? 1 : 0;
    if (byte == m_pixelShiftOn) return;
    m_pixelShiftOn = byte;
    SetMatricesStale();
}

void CZCamera::SetPixelShift(float x, float y) {
    m_pixelShiftX = x;
    m_pixelShiftY = y;
    SetMatricesStale();
}

void CZCamera::SetRenderStyle(int32_t code) {
    // Code 7 is refused because the numbering skips it; the external tables turn both 7 and 8 into
    // 8.
    if (code == m_renderStyle || code < 0 || code > 8 || code == 7) return;
    const int32_t old = m_renderStyle;
    m_renderStyle = code;
    // The new style is already stored when the framework is told, so it can read the new code from
    // the camera and gets the old one as an argument. Without a framework only the field changes.
    if (IZFramework* framework = GetFramework()) framework->View().RefreshCameraShaders(this, old);
}

int32_t CZCamera::ExternalStyleFromInternal(int32_t code) {
    // The two tables undo each other for the codes in use: internal 4 becomes external 2, which
    // maps back to 4. A code out of range answers 0.
    return code >= 0 && code <= 8 ? kExternalOfInternal[code] : 0;
}

int32_t CZCamera::InternalStyleFromExternal(int32_t code) {
    // Clamped before indexing, so -3 acts as 0 and gives internal 2, and 20 acts as 8. The result
    // is a code SetRenderStyle accepts.
    return kInternalOfExternal[std::clamp(code, 0, 8)];
}

void CZCamera::SetBackgroundColorRGB(float r, float g, float b) {
    m_background =
        CZColor(std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f), 1.0f);
}

// Linking a box does not switch clipping on; the on byte keeps its value, which lets ReadRefs
// restore a link without overriding the state ReadData loaded.
void CZCamera::SetClipBox(CZEntity* clipBox) {
    if (clipBox) {
        m_clipBox.SetEntity(clipBox);
    } else {
        m_clipBox.Detach();
        m_clipBoxOn = 0;
    }
}

IZClipBoxView* CZCamera::GetClipBoxView() const {
    // Null as well when the linked entity does not implement the view interface.
    return dynamic_cast<IZClipBoxView*>(GetClipBox());
}

// Hands out the camera's own context, not a copy, so a second call clears the pass state that an
// earlier caller may still be using.
CZDrawContext* CZCamera::GetDrawContext() {
    m_drawContext.passBytes[0] = 0;
    m_drawContext.passBytes[1] = 0;
    m_drawContext.renderMode = 0;
    return &m_drawContext;
}

void CZCamera::SetKSAndFlag(CZFullKS* pose, bool exclude) {
    SetKS(pose);
    m_excludeOnLoad = exclude ? 1 : 0;
}

bool CZCamera::CanRotate() const {
    return GetWorldIndex() < kUniverseWorldIndex;
}

// ---------------------------------------------------------------------------
// Copying and lifecycle

void CZCamera::CopyCameraSettings(const CZCamera& other) {
    m_renderStyle = other.m_renderStyle;
    m_styleFadeTime = other.m_styleFadeTime;
    m_antiAliasMode = other.m_antiAliasMode;
    m_antiAliasQuality = other.m_antiAliasQuality;
    m_near = other.m_near;
    m_far = other.m_far;
    m_targetDistance = other.m_targetDistance;
    m_viewHeight = other.m_viewHeight;
    m_fieldOfView = other.m_fieldOfView;
    m_orthographic = other.m_orthographic;
    // The aspect stays this camera's; its limited form follows the copied
    // field of view.
    UpdateEffectiveAspect();
    m_viewKind = other.m_viewKind;
    m_showTarget = other.m_showTarget;
    m_drawContext.CopyFrom(other.m_drawContext);
    // Restored after the copy so that the context names this camera and not the source.
    m_drawContext.camera = this;
    m_background = other.m_background;
    m_clipBoxOn = other.m_clipBoxOn;
    // Not inherited: the copy starts as not excluded, whatever the source says.
    m_excludeOnLoad = 0;
    SetDirty();
}

void CZCamera::Reset() {
    if (!m_clipBox.IsEmpty()) m_clipBox.Detach();
    CZUnitObject::Reset();
}

void CZCamera::InitFromTemplate(const CZObject& tmpl, CZFullKS* pose) {
    CZUnitObject::InitFromTemplate(tmpl, pose);
    const auto* camera = dynamic_cast<const CZCamera*>(&tmpl);
    if (!camera) return;
    CopyCameraSettings(*camera);
    // CopyCameraSettings leaves the link out, so it is passed on here. A template without a clip
    // box leaves this camera's link as it was.
    if (CZEntity* clipBox = camera->GetClipBox()) SetClipBox(clipBox);
}

void CZCamera::UpdateFrom(const CZEntity& other) {
    // Checked before anything is changed, so an entity of another kind leaves this camera
    // untouched.
    const auto* camera = dynamic_cast<const CZCamera*>(&other);
    if (!camera) return;
    ResetCustomParams();
    CopyObjectFrom(*camera);
    CopyCameraSettings(*camera);
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZCamera::OwnParamRows() {
    using zpf::kReadOnly, zpf::kWritableAnimatable;
    // Static, so the returned span stays valid after the call. Rows with a setter get its clamping
    // and invalidation; the background colour is bound to the member itself and has neither.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZCamera::IsOrthographic, &CZCamera::SetOrthographic>(kOrthographic,
                                                                            kWritableAnimatable),
        ZParamAccess<&CZCamera::IsShowTarget, &CZCamera::SetShowTarget>(kShowTarget, kWritableAnimatable),
        ZParamAccess<&CZCamera::GetNear, &CZCamera::SetNear>(kNear, kWritableAnimatable),
        ZParamAccess<&CZCamera::GetFar, &CZCamera::SetFar>(kFar, kWritableAnimatable),
        ZParamAccess<&CZCamera::GetTargetDistance, &CZCamera::SetTargetDistance>(kTargetDistance,
                                                                                 kWritableAnimatable),
        ZParamAccess<&CZCamera::GetViewHeight, &CZCamera::SetViewHeight>(kViewHeight, kWritableAnimatable),
        ZParamAccess<&CZCamera::GetFieldOfView, &CZCamera::SetFieldOfView>(kFieldOfView, kWritableAnimatable),
        ZParamMember<&CZCamera::m_background>(kBackgroundColor, kWritableAnimatable),
        ZParamAccess<&CZCamera::IsMaterialStyle, &CZCamera::SetMaterialStyle>(kMaterialStyle,
                                                                              kWritableAnimatable),
        ZParamAccess<&CZCamera::GetExternalRenderStyle, &CZCamera::SetExternalRenderStyle>(
            kRenderStyle, kWritableAnimatable),
        ZParamAccess<&CZCamera::GetAntiAliasMode, &CZCamera::SetAntiAliasMode>(kAntiAliasMode,
                                                                               kWritableAnimatable),
        ZParamAccess<&CZCamera::GetStyleFadeTime, &CZCamera::SetStyleFadeTime>(kStyleFadeTime,
                                                                               kWritableAnimatable),
        ZParamAccess<&CZCamera::IsViewed, &CZCamera::SetViewed>(kViewed, kWritableAnimatable),
        ZParamAccess<&CZCamera::GetAntiAliasQuality, &CZCamera::SetAntiAliasQuality>(kAntiAliasQuality,
                                                                                     kWritableAnimatable),
        ZParamAccess<&CZCamera::GetRayTraceProgress>(kRayTraceProgress, kReadOnly),
        ZParamAccess<&CZCamera::IsDisplayFlag26, &CZCamera::SetDisplayFlag26>(kDisplayFlag26,
                                                                              kWritableAnimatable),
    };
    return kRows;
}

// Through SetRenderStyle, so that the shaders follow the new style.
void CZCamera::SetMaterialStyle(bool on) {
    // Switching off selects style 4 from whatever style was active, not just from 0: a camera in
    // style 2 also moves to 4.
    SetRenderStyle(on ? 0 : 4);
}

int32_t CZCamera::GetExternalRenderStyle() const {
    return ExternalStyleFromInternal(m_renderStyle);
}

void CZCamera::SetExternalRenderStyle(int32_t code) {
    SetRenderStyle(InternalStyleFromExternal(code));
}

void CZCamera::SetAntiAliasMode(int32_t mode) {
    m_antiAliasMode = std::clamp(mode, 0, 3);
}

void CZCamera::SetAntiAliasQuality(int32_t quality) {
    m_antiAliasQuality = std::clamp(quality, 1, 3);
}

bool CZCamera::IsViewed() const {
    IZFramework* framework = GetFramework();
    return framework && framework->View().IsCameraViewed(this);
}

// Only switching to the camera does something; a camera stops being viewed
// when another is switched to.
void CZCamera::SetViewed(bool on) {
    if (!on) return;
    if (IZFramework* framework = GetFramework()) framework->View().SwitchCamera(this);
}

void CZCamera::SetDisplayFlag26(bool on) {
    if (on)
        m_drawContext.displayFlags |= kDisplayBit26;
    else
        m_drawContext.displayFlags &= ~kDisplayBit26;
}

// ---------------------------------------------------------------------------
// Local box and drawing

void CZCamera::UpdateLocalBBox() {
    float a = 0.0f, b = 0.0f;
    if (m_orthographic) {
        b = m_viewHeight / 2.0f;
        a = b * m_effectiveAspect;
    } else {
        // The half extents come from the far plane, the widest section in perspective, so the box
        // encloses the whole frustum.
        a = std::tan(m_effectiveAspect * m_fieldOfView / 2.0f) * m_far;
        b = std::tan(m_fieldOfView / 2.0f) * m_far;
    }
    // AddPoint only grows the box, so the old bounds must be dropped first. At 90 degrees, aspect
    // 1, near 1 and far 100, the result runs from (-100, -100, -100) to (100, 100, 0.5); the 0.5
    // comes from the body cube.
    m_localBox.SetEmpty();
    m_localBox.AddPoint(-a, -b, -m_near);
    m_localBox.AddPoint(a, b, -m_far);
    m_localBox.AddPoint(-0.5f, -0.5f, -0.5f);
    m_localBox.AddPoint(0.5f, 0.5f, 0.5f);
    m_localBoxStale = 0;
}

const CZBox3D* CZCamera::GetLocalBBox() {
    if (m_localBoxStale) UpdateLocalBBox();
    // Points at the member, so a later rebuild changes the box a caller still holds.
    return &m_localBox;
}

void CZCamera::Draw(CZDrawContext* /*drawContext*/, IZGraphPort* port) {
    if (!port) return;
    // Half width and half height at the near plane (a, b) and the far plane (e, f); orthographic
    // projection uses one pair for both.
    float a = 0.0f, b = 0.0f, e = 0.0f, f = 0.0f;
    const float tanHalfY = std::tan(m_fieldOfView / 2.0f);
    const float tanHalfX = std::tan(m_effectiveAspect * m_fieldOfView / 2.0f);
    if (m_orthographic) {
        b = f = m_viewHeight / 2.0f;
        a = e = m_viewHeight / 2.0f * m_effectiveAspect;
    } else {
        a = tanHalfX * m_near;
        b = tanHalfY * m_near;
        e = tanHalfX * m_far;
        f = tanHalfY * m_far;
    }
    if (m_showTarget) {
        // Sum of the half width and half height of the view at the target. A tenth of it scales
        // the cross, so the marker keeps its share of the view at any distance: at 90 degrees,
        // aspect 1 and distance 20 the sum is 40 and the scale 4.
        const float g = m_orthographic ? b + a : tanHalfY * m_targetDistance + tanHalfX * m_targetDistance;
        // The push and pop confine the marker's shift and scale; without them the frustum lines
        // below would be moved too.
        port->PushMatrix();
        port->Translate(0.0f, 0.0f, -m_targetDistance);
        port->Scale(g * 0.1f, g * 0.1f, g * 0.1f);
        port->DrawAxisCross();
        port->PopMatrix();
    }
    const float n = -m_near, fz = -m_far;
    port->BeginLineLoop();
    port->Vertex3f(a, b, n);
    port->Vertex3f(-a, b, n);
    port->Vertex3f(-a, -b, n);
    port->Vertex3f(a, -b, n);
    port->End();
    port->BeginLineLoop();
    port->Vertex3f(e, f, fz);
    port->Vertex3f(-e, f, fz);
    port->Vertex3f(-e, -f, fz);
    port->Vertex3f(e, -f, fz);
    port->End();
    // Joins each near corner to the far corner with the same signs, as independent line pairs.
    port->BeginLines();
    port->Vertex3f(a, b, n);
    port->Vertex3f(e, f, fz);
    port->Vertex3f(-a, b, n);
    port->Vertex3f(-e, f, fz);
    port->Vertex3f(-a, -b, n);
    port->Vertex3f(-e, -f, fz);
    port->Vertex3f(a, -b, n);
    port->Vertex3f(e, -f, fz);
    port->End();
}

// ---------------------------------------------------------------------------
// Record

int32_t CZCamera::WriteData(CZOStream& stream) {
    // The order of the fields and the first argument of each WriteCompactLong are the record
    // format, and ReadData must mirror both. Any change needs a version test there. The first
    // negative result ends the write.
    int32_t r = CZUnitObject::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteCompactLong(9, m_renderStyle);
    if (r < 0) return r;
    r = stream.WriteFloat(m_styleFadeTime);
    if (r < 0) return r;
    r = stream.WriteCompactLong(5, m_antiAliasMode);
    if (r < 0) return r;
    r = stream.WriteCompactLong(4, m_antiAliasQuality);
    if (r < 0) return r;
    for (float v : {m_near, m_far, m_targetDistance, m_viewHeight, m_fieldOfView}) {
        r = stream.WriteFloat(v);
        if (r < 0) return r;
    }
    r = stream.WriteBools4(m_orthographic != 0, m_showTarget != 0, m_clipBoxOn != 0, m_excludeOnLoad != 0);
    if (r < 0) return r;
    r = stream.WriteCompactLong(5, m_viewKind);
    if (r < 0) return r;
    r = m_drawContext.WriteToStream(stream);
    if (r < 0) return r;
    for (float v : {m_background.r, m_background.g, m_background.b, m_background.a}) {
        r = stream.WriteFloat(v);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZCamera::ReadData(CZIStream& stream) {
    // Whatever was read is used: the caches go stale on every path.
    struct ZStaleOnExit {
        CZCamera& camera;
        ~ZStaleOnExit() { camera.SetDirty(); }
    } staleOnExit{*this};

    int32_t r = CZUnitObject::ReadData(stream);
    if (r < 0) return r;

    // Three layouts follow from these two tests: before 1.0.819 no style is stored, from 819 to
    // 827 the style alone, and from 828 also the anti-alias fields.
    const bool modern = stream.IsVersionAtLeast(1, 0, 828);
    const bool hasStyle = stream.IsVersionAtLeast(1, 0, 819);
    if (hasStyle) {
        int32_t style = 0;
        r = stream.ReadCompactLong(9, style);
        if (r < 0) return r;
        // Streams before 1.0.823 numbered the fixed-material wireframe 1.
        if (stream.IsVersionBelow(1, 0, 823) && style == 1) style = 4;
        m_renderStyle = style;
    }
    if (modern) {
        if (stream.IsVersionAtLeast(1, 5, 121)) {
            r = stream.ReadFloat(m_styleFadeTime);
            if (r < 0) return r;
        } else {
            m_styleFadeTime = 0.0f;
        }
        r = stream.ReadCompactLong(5, m_antiAliasMode);
        if (r < 0) return r;
        if (stream.IsVersionAtLeast(1, 5, 123)) {
            r = stream.ReadCompactLong(4, m_antiAliasQuality);
            if (r < 0) return r;
        } else {
            m_antiAliasQuality = 1;
        }
    }
    // Read straight into the fields because a setter would clamp against values not read yet: a
    // near of 200 would be cut to 99.9 while far is still 100.
    for (float* v : {&m_near, &m_far, &m_targetDistance, &m_viewHeight, &m_fieldOfView}) {
        r = stream.ReadFloat(*v);
        if (r < 0) return r;
    }
    // The defaults matter for older streams, which hold three flags: exclude then stays false.
    bool orthographic = false, showTarget = false, clipBoxOn = false, exclude = false;
    if (modern && !stream.IsVersionAtMost(1, 5, 107))
        r = stream.ReadBools4(orthographic, showTarget, clipBoxOn, exclude);
    else
        r = stream.ReadBools3(orthographic, showTarget, clipBoxOn);
    if (r < 0) return r;
    m_orthographic = orthographic ? 1 : 0;
    m_showTarget = showTarget ? 1 : 0;
    m_clipBoxOn = clipBoxOn ? 1 : 0;
    m_excludeOnLoad = exclude ? 1 : 0;
    r = stream.ReadCompactLong(5, m_viewKind);
    if (r < 0) return r;
    r = m_drawContext.ReadFromStream(stream);
    if (r < 0) return r;
    for (float* v : {&m_background.r, &m_background.g, &m_background.b, &m_background.a}) {
        r = stream.ReadFloat(*v);
        if (r < 0) return r;
    }

    // These fallbacks derive missing settings from the draw context, so they must come after it
    // has been read.
    if (!hasStyle) m_renderStyle = m_drawContext.renderStyle == 1 ? 4 : 0;
    if (!modern) m_antiAliasMode = m_drawContext.legacyFlag ? 2 : 1;
    if (stream.IsVersionAtMost(1, 0, 800)) m_drawContext.displayFlags |= 0x4u;
    // The aspect is not in the record; this camera's own one is limited again by the mode and
    // field of view just loaded.
    UpdateEffectiveAspect();
    return zr::kOk;
}

int32_t CZCamera::WriteRefs(CZOStream& stream) {
    int32_t r = CZUnitObject::WriteRefs(stream);
    if (r < 0) return r;
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    CZEntity* clipBox = GetClipBox();
    // The presence flag comes first so that ReadRefs knows whether a reference follows.
    r = stream.WriteBool(clipBox != nullptr);
    if (r < 0) return r;
    if (clipBox) {
        r = framework->Entities().WriteReference(stream, clipBox);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZCamera::ReadRefs(CZIStream& stream) {
    int32_t r = CZUnitObject::ReadRefs(stream);
    if (r < 0) return r;
    IZFramework* framework = GetFramework();
    if (!framework) return zr::kFail;
    bool linked = false;
    r = stream.ReadBool(linked);
    if (r < 0) return r;
    // Without a stored link there is no reference to read, and the current link is left alone.
    if (!linked) return zr::kOk;
    CZEntity* clipBox = nullptr;
    r = framework->Entities().ReadReference(stream, kClipBoxClassID, clipBox);
    if (r < 0) return r;
    // If the reference resolved to null, this detaches the link and clears the clipping byte that
    // ReadData may have set.
    SetClipBox(clipBox);
    return zr::kOk;
}
