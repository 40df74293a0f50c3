/*
 * Gives constraints their default freedom answers, a gizmo box recomputed on demand, and a
 * threshold pair stored behind a presence flag. GetCachedBox calls the virtual ClearCachedGizmo
 * when the box is stale, so a derived class supplies its bounds there. WriteData and ReadData
 * handle the base record first and must keep the same field order.
 */
#include "scene/processing/Constraint.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

int32_t CZConstraint::GetOrientationFreedom(CZTypedValue& value) const {
    value.ClearAndSetKindWord(CZValueKind::None);
    return kFreedomFree;
}

int32_t CZConstraint::GetPositionFreedom(CZTypedValue& value) const {
    value.ClearAndSetKindWord(CZValueKind::None);
    return kFreedomFree;
}

void CZConstraint::ClearCachedGizmo() {
    m_gizmoBox.SetEmpty();
    m_boxStale = false;
}

const CZBox3D& CZConstraint::GetCachedBox() {
    // An override of ClearCachedGizmo must clear the stale mark, as SetCachedBox does, or each
    // call recomputes the box.
    if (m_boxStale) ClearCachedGizmo();
    return m_gizmoBox;
}

void CZConstraint::SetCachedBox(const CZBox3D& box) {
    m_gizmoBox = box;
    m_boxStale = false;
}

void CZConstraint::SetThresholds(float threshold1, float threshold2) {
    m_hasThresholds = true;
    m_threshold1 = threshold1;
    m_threshold2 = threshold2;
}

void CZConstraint::RemoveThresholds() {
    m_hasThresholds = false;
    m_threshold1 = 0.0f;
    m_threshold2 = 0.0f;
}

int32_t CZConstraint::WriteData(CZOStream& stream) {
    int32_t result = CZMixableProcessor::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteBool(m_hasThresholds);
    // The flag goes out even when false: the reader needs it to know whether floats follow.
    if (result < 0 || !m_hasThresholds) return result;
    result = stream.WriteFloat(m_threshold1);
    if (result < 0) return result;
    return stream.WriteFloat(m_threshold2);
}

int32_t CZConstraint::ReadData(CZIStream& stream) {
    int32_t result = CZMixableProcessor::ReadData(stream);
    if (result < 0) return result;
    // Older records carry no thresholds at all.
    if (!stream.IsVersionAtLeast(3, 0, 38)) {
        RemoveThresholds();
        return zr::kOk;
    }
    bool has = false;
    result = stream.ReadBool(has);
    if (result < 0) return result;
    if (!has) {
        RemoveThresholds();
        return zr::kOk;
    }
    // Locals hold both values until SetThresholds, so a failed read leaves the old pair intact.
    float t1 = 0.0f;
    result = stream.ReadFloat(t1);
    if (result < 0) return result;
    // A 3.0.40 stream holding 0.5 yields 0.5 and 0.5.
    float t2 = t1;  // before 3.0.46 one threshold serves both states
    if (stream.IsVersionAtLeast(3, 0, 46)) {
        result = stream.ReadFloat(t2);
        if (result < 0) return result;
    }
    SetThresholds(t1, t2);
    return zr::kOk;
}
