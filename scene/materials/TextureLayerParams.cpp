/*
 * Holds the setters, the cached matrix, the stream form and the drawing calls of a texture layer.
 * Parameter setters go through Store, and a value that really changes goes on to NoteChange, which
 * moves the counter and, for offset, rotation or scale, marks the matrix stale. GetMatrix rebuilds
 * the matrix on demand, and both TransformUV and TransformUVGradients take it from there.
 * ApplyToPort sends the same offset, rotation and scale straight to the port instead, and
 * RestorePort undoes that afterwards. The write order must stay in step with the newest layout
 * that ReadFromStream accepts.
 */
#include "scene/materials/TextureLayerParams.h"

#include "foundation/math/RTSurfacePoint.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/GraphPort.h"

#include <cmath>

namespace {

// Smallest magnitude ApplyScaleFloor lets through. The transform uses 1 / scale, so a component of
// 0.01 gives a factor of 100, while zero would have no finite reciprocal.
constexpr float kMinScale = 0.01f;

// Tells the caller whether the field changed, so that writing the same value again leaves the
// counter alone. T is deduced from both arguments, which is why the bool setters pass uint8_t{on}
// to match their fields.
template <typename T>
bool Store(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

CZTextureLayerParams::CZTextureLayerParams() {
    ResetTransform();
    // ResetTransform has just counted one change; a new layer starts at 0 all the same. The matrix
    // stays stale, so the first GetMatrix builds it.
    m_changeCounter = 0;
}

void CZTextureLayerParams::NoteChange(bool transform) {
    ++m_changeCounter;
    if (transform) m_matrixStale = 1;
}

// Keeps the sign, so a mirrored texture stays mirrored: -0.003 becomes -0.01, and 0 becomes +0.01.
// Components already large enough pass unchanged.
CZVector2 CZTextureLayerParams::ApplyScaleFloor(const CZVector2& s) {
    CZVector2 r = s;
    for (float* c : {&r.x, &r.y})
        if (std::fabs(*c) < kMinScale) *c = *c >= 0.0f ? kMinScale : -kMinScale;
    return r;
}

// ---------------------------------------------------------------------------
// Parameters

void CZTextureLayerParams::SetEnabled(bool on) {
    if (Store(m_enabled, uint8_t{on})) NoteChange(false);
}
void CZTextureLayerParams::SetApplyMode(int32_t mode) {
    // Clamping comes before the comparison: asking for mode 7 while mode 2 is set counts as no
    // change.
    if (Store(m_applyMode, ZClamped(mode, 0, 2))) NoteChange(false);
}
void CZTextureLayerParams::SetWrapS(bool on) {
    if (Store(m_wrapS, uint8_t{on})) NoteChange(false);
}
void CZTextureLayerParams::SetWrapT(bool on) {
    if (Store(m_wrapT, uint8_t{on})) NoteChange(false);
}
// Shares its field with SetMappingMode. Switching it off sets mode 0 even when the mode was 1, 2
// or 3, and that counts as a change.
void CZTextureLayerParams::SetSphereMapping(bool on) {
    if (Store(m_mappingMode, on ? 4 : 0)) NoteChange(false);
}
void CZTextureLayerParams::SetLinearFilter(bool on) {
    if (Store(m_linearFilter, uint8_t{on})) NoteChange(false);
}
void CZTextureLayerParams::SetVariantFlag(bool on) {
    if (Store(m_variant, uint8_t{on})) NoteChange(false);
}
void CZTextureLayerParams::SetMappingMode(int32_t mode) {
    if (Store(m_mappingMode, ZClamped(mode, 0, 4))) NoteChange(false);
}
void CZTextureLayerParams::SetValue11(int32_t value) {
    if (Store(m_value11, ZClamped(value, 0, 7))) NoteChange(false);
}
void CZTextureLayerParams::SetOffset(const CZVector2& offset) {
    if (Store(m_offset, offset)) NoteChange(true);
}
void CZTextureLayerParams::SetRotation(float radians) {
    if (Store(m_rotation, radians)) NoteChange(true);
}
void CZTextureLayerParams::SetScale(const CZVector2& scale) {
    // The floor is applied before the comparison, so setting a scale of (0, 0) twice moves the
    // counter only the first time.
    if (Store(m_scale, ApplyScaleFloor(scale))) NoteChange(true);
}

// ---------------------------------------------------------------------------
// Copy, transform

void CZTextureLayerParams::CopyFrom(const CZTextureLayerParams& other) {
    // Copying onto itself changes nothing, so the counter must not move.
    if (&other == this) return;
    // Fields are copied one by one because the counter and the cached matrix belong to each layer:
    // this layer's counter goes on from its own value instead of taking the other's.
    m_enabled = other.m_enabled;
    m_applyMode = other.m_applyMode;
    m_wrapS = other.m_wrapS;
    m_wrapT = other.m_wrapT;
    m_linearFilter = other.m_linearFilter;
    m_mappingMode = other.m_mappingMode;
    m_value11 = other.m_value11;
    m_variant = other.m_variant;
    m_offset = other.m_offset;
    m_rotation = other.m_rotation;
    m_scale = other.m_scale;
    NoteChange(true);
}

void CZTextureLayerParams::ResetTransform() {
    m_offset = {0.0f, 0.0f};
    m_rotation = 0.0f;
    m_scale = {1.0f, 1.0f};
    NoteChange(true);
}

// Several transform changes in a row cost one rebuild, at the next call. The reference points to
// the member, so its contents change when a later call rebuilds the matrix.
const CZAffine2D& CZTextureLayerParams::GetMatrix() {
    if (m_matrixStale) {
        // The scale goes in as its reciprocal: (2, 4) becomes the factors (0.5, 0.25).
        m_matrix.SetFromTransform(m_offset, m_rotation, {1.0f / m_scale.x, 1.0f / m_scale.y});
        m_matrixStale = 0;
    }
    return m_matrix;
}

void CZTextureLayerParams::TransformUV(const CZVector2& uv, CZVector2& out) {
    // The copy lets a caller pass the same vector as uv and out.
    const CZVector2 in = uv;
    out.SetTransformedAffine(in, GetMatrix());
}

// ---------------------------------------------------------------------------
// Stream form

int32_t CZTextureLayerParams::WriteToStream(CZOStream& stream) const {
    int32_t r = stream.WriteBool(m_enabled != 0);
    if (r < 0) return r;
    // The numbers 3, 5 and 8 are each one above the largest value the setter allows;
    // ReadFromStream passes the same ones, and both sides must agree.
    r = stream.WriteCompactLong(3, m_applyMode);
    if (r < 0) return r;
    r = stream.WriteBool(m_wrapS != 0);
    if (r < 0) return r;
    r = stream.WriteBool(m_wrapT != 0);
    if (r < 0) return r;
    r = stream.WriteBools2(m_linearFilter != 0, m_variant != 0);
    if (r < 0) return r;
    r = stream.WriteCompactLong(5, m_mappingMode);
    if (r < 0) return r;
    r = stream.WriteCompactLong(8, m_value11);
    if (r < 0) return r;
    r = m_offset.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_rotation);
    if (r < 0) return r;
    return m_scale.WriteToStream(stream);
}

int32_t CZTextureLayerParams::ReadFromStream(CZIStream& stream) {
    // The reading sits in a lambda so that each early return still reaches NoteChange below.
    // Fields read before a failure keep their new values.
    auto body = [&]() -> int32_t {
        bool b = false;
        int32_t r = stream.ReadBool(b);
        if (r < 0) return r;
        m_enabled = b ? 1 : 0;
        int32_t apply = 0;
        r = stream.ReadCompactLong(3, apply);
        if (r < 0) return r;
        // A mode outside 0..2 is dropped without an error, and the layer keeps the mode it had.
        if (apply >= 0 && apply <= 2) m_applyMode = apply;
        r = stream.ReadBool(b);
        if (r < 0) return r;
        m_wrapS = b ? 1 : 0;
        r = stream.ReadBool(b);
        if (r < 0) return r;
        m_wrapT = b ? 1 : 0;

        // This layout has no value 11 and no variant flag; both keep what the layer held before
        // the read.
        if (stream.IsVersionAtMost(1, 0, 804)) {
            // Oldest layouts: one filter flag, a sphere-mapping flag, and the
            // scale stored as its reciprocal.
            r = stream.ReadBool(b);
            if (r < 0) return r;
            m_linearFilter = b ? 1 : 0;
            r = stream.ReadBool(b);
            if (r < 0) return r;
            m_mappingMode = b ? 4 : 0;
            r = m_offset.ReadFromStream(stream);
            if (r < 0) return r;
            r = stream.ReadFloat(m_rotation);
            if (r < 0) return r;
            CZVector2 reciprocal;
            r = reciprocal.ReadFromStream(stream);
            if (r < 0) return r;
            // Zero is left for ApplyScaleFloor: a stored (0.5, 0) becomes (2, 0) and then (2,
            // 0.01).
            for (float* c : {&reciprocal.x, &reciprocal.y})
                if (*c != 0.0f) *c = 1.0f / *c;
            m_scale = ApplyScaleFloor(reciprocal);
            // The filter flag had to be read to keep the stream in position, but up to this
            // version its value is replaced by linear filtering.
            if (stream.IsVersionAtMost(1, 0, 800)) m_linearFilter = 1;
            return zr::kOk;
        }

        if (stream.IsVersionAtLeast(3, 0, 14)) {
            bool linear = false, variant = false;
            r = stream.ReadBools2(linear, variant);
            if (r < 0) return r;
            m_linearFilter = linear ? 1 : 0;
            m_variant = variant ? 1 : 0;
        } else {
            // Older layouts carry the filter flag alone, so the variant flag is left as it was.
            r = stream.ReadBool(b);
            if (r < 0) return r;
            m_linearFilter = b ? 1 : 0;
        }
        if (stream.IsVersionAtLeast(4, 5, 7)) {
            r = stream.ReadCompactLong(5, m_mappingMode);
            if (r < 0) return r;
            r = stream.ReadCompactLong(8, m_value11);
            if (r < 0) return r;
        } else {
            // Before mapping modes were stored, one flag chose between sphere mapping (4) and none
            // (0); value 11 is left as it was.
            r = stream.ReadBool(b);
            if (r < 0) return r;
            m_mappingMode = b ? 4 : 0;
        }
        r = m_offset.ReadFromStream(stream);
        if (r < 0) return r;
        r = stream.ReadFloat(m_rotation);
        if (r < 0) return r;
        return m_scale.ReadFromStream(stream);
    };
    const int32_t result = body();
    // Runs after a failed read too, since the offset or rotation may already have been replaced
    // and the cached matrix would no longer match.
    NoteChange(true);
    return result;
}

// ---------------------------------------------------------------------------
// Drawing and ray tracing

void CZTextureLayerParams::TransformUVGradients(const CZVector2& uv, const CZRTSurfacePoint& hit,
                                                CZVector2& out, float& dudx, float& dvdx, float& dudy,
                                                float& dvdy) {
    TransformUV(uv, out);
    const auto& m = GetMatrix().m;
    // Local copies are taken before any output is written, so the outputs may refer to the hit's
    // own fields.
    const float ax = hit.dudx, bx = hit.dvdx, ay = hit.dudy, by = hit.dvdy;
    // Each derivative pair is multiplied as a row vector by the first two matrix rows. The offset
    // moves neighbouring coordinates alike and so has no part in it. With rotation 0 and scale (2,
    // 2), a du/dx of 0.1 becomes 0.05.
    dudx = ax * m[0][0] + bx * m[1][0];
    dvdx = ax * m[0][1] + bx * m[1][1];
    dudy = ay * m[0][0] + by * m[1][0];
    dvdy = ay * m[0][1] + by * m[1][1];
}

// The enabled flag is not looked at here; that decision is the caller's.
void CZTextureLayerParams::ApplyToPort(IZGraphPort& port, int32_t variant) const {
    port.SetTextureEnvMode(m_applyMode);
    port.SetTextureWrap(m_wrapS != 0, m_wrapT != 0);
    if (m_linearFilter)
        port.SetLinearFilter(variant);
    else
        port.SetNearestFilter(variant);
    port.MatrixModeTexture();
    // No identity is loaded first, so the transform goes on top of the current texture matrix.
    // RestorePort has to follow each use, or the transforms of successive layers would add up.
    port.Translate(m_offset.x, m_offset.y, 0.0f);
    // The port takes degrees while the layer keeps radians: 1.5707963 becomes 90.
    port.Rotate(m_rotation * (180.0f / 3.1415927f), 0.0f, 0.0f, 1.0f);
    port.Scale(1.0f / m_scale.x, 1.0f / m_scale.y, 1.0f);
    port.MatrixModeModelView();
}

void CZTextureLayerParams::RestorePort(IZGraphPort& port) {
    port.MatrixModeTexture();
    port.LoadIdentity();
    port.MatrixModeModelView();
}
