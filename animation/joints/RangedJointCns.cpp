/*
 * Holds what the slider and the pin share: one value, its written mark, the limits switch and the
 * range, set from a layout the derived class supplies. Setup and the constructor start from the
 * same layout, ExchangeFrames mirrors the state when the roles swap, and the two record methods
 * must keep the same field order.
 */
#include "animation/joints/RangedJointCns.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <utility>

// Only a reference to the layout is kept, so the caller must pass one that outlives the joint.
CZRangedJointCns::CZRangedJointCns(const ZLayout& layout) : m_layout(layout) {
    // Never set up, read nor given its parameters: Setup's values.
    m_follow = true;
    m_limits = layout.limits;
    m_minimum = layout.minimum;
    m_maximum = layout.maximum;
}

void CZRangedJointCns::Setup(CZFullKS* constrained, CZFullKS* reference, CZProcessor* mixer, bool place) {
    SetLoaded();
    // The order of the links decides which pose counts as the reference later on.
    if (m_layout.referenceIsPoseA)
        SetLinks(reference, constrained, mixer);
    else
        SetLinks(constrained, reference, mixer);
    m_value = 0.0f;
    m_follow = true;
    m_limits = m_layout.limits;
    m_minimum = m_layout.minimum;
    m_maximum = m_layout.maximum;
    if (place) PlaceBetween(reference, constrained);
    MarkGizmoBoxStale();
}

void CZRangedJointCns::SetRange(const CZVector2& range) {
    SetMinimum(range.x);
    SetMaximum(range.y);
}

void CZRangedJointCns::ExchangeFrames() {
    std::swap(m_referenceFrame, m_constrainedFrame);
    // Saved because the next line overwrites it. Value 2 in [-1, 3] becomes -2 in [-3, 1], so the
    // range keeps its order.
    const float minimum = m_minimum;
    m_minimum = -m_maximum;
    m_maximum = -minimum;
    m_value = -m_value;
}

void CZRangedJointCns::CopyValueInto(CZRangedJointCns& clone) const {
    clone.m_value = m_value;
    clone.m_follow = m_follow;
    clone.m_valueSet = m_valueSet;
    clone.m_limits = m_limits;
    clone.m_minimum = m_minimum;
    clone.m_maximum = m_maximum;
}

int32_t CZRangedJointCns::WriteData(CZOStream& stream) {
    int32_t r = CZJointCns::WriteData(stream);
    if (r < 0) return r;
    r = m_referenceFrame.WriteToStream(stream);
    if (r < 0) return r;
    r = m_constrainedFrame.WriteToStream(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_value);
    if (r < 0) return r;
    r = stream.WriteBool(m_follow);
    if (r < 0) return r;
    r = stream.WriteBool(m_limits);
    if (r < 0) return r;
    r = stream.WriteFloat(m_minimum);
    if (r < 0) return r;
    return stream.WriteFloat(m_maximum);
}

int32_t CZRangedJointCns::ReadData(CZIStream& stream) {
    int32_t r = CZJointCns::ReadData(stream);
    if (r < 0) return r;
    r = m_referenceFrame.ReadFromStream(stream);
    if (r < 0) return r;
    r = m_constrainedFrame.ReadFromStream(stream);
    if (r < 0) return r;
    // Reading into a local first leaves the member unchanged if the read fails.
    float value = 0.0f;
    r = stream.ReadFloat(value);
    if (r < 0) return r;
    m_value = value;
    if (stream.IsVersionAtMost(1, 0, 813)) {
        // The extra float must be consumed, or follow and everything after it would be read from
        // the wrong place.
        float dropped = 0.0f;
        r = stream.ReadFloat(dropped);
        if (r < 0) return r;
    }
    bool follow = false, limits = false;
    r = stream.ReadBool(follow);
    if (r < 0) return r;
    m_follow = follow;
    r = stream.ReadBool(limits);
    if (r < 0) return r;
    m_limits = limits;
    float minimum = 0.0f, maximum = 0.0f;
    r = stream.ReadFloat(minimum);
    if (r < 0) return r;
    // Stored directly, past the derived setters, so a recorded limit is neither clamped nor
    // ordered here.
    m_minimum = minimum;
    r = stream.ReadFloat(maximum);
    if (r < 0) return r;
    m_maximum = maximum;
    MarkGizmoBoxStale();
    return zr::kOk;
}
