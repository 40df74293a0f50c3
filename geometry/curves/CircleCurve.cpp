/*
 * Builds the control points of a circle or arc from a point count, a radius and a sweep angle. The
 * setters store through SetPrimitiveValue, count and sweep being clamped first, and
 * RegeneratePrimitive replaces the geometry with points computed from the three fields. Reading a
 * stream applies the same clamps, so both ways in keep the count and the sweep within their
 * limits.
 */
#include "geometry/curves/CircleCurve.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>
#include <cmath>

using namespace zcurve;

int32_t CZCircleCurve::ClampPointCount(int32_t count) {
    return std::clamp(count, kMinCirclePoints, kMaxCirclePoints);
}

float CZCircleCurve::ClampSweep(float sweep) {
    // NaN fails both comparisons of std::clamp and would pass through it, so it is caught first.
    if (std::isnan(sweep)) return kTwoPi;
    return std::clamp(sweep, -kTwoPi, kTwoPi);
}

void CZCircleCurve::CopyFrom(const CZEntity& entity) {
    CZSubdivCurve::CopyFrom(entity);
    if (!entity.IsKindOf(CZCircleCurve::kClassID)) return;
    const auto& other = static_cast<const CZCircleCurve&>(entity);
    m_count = other.m_count;
    m_radius = other.m_radius;
    m_sweep = other.m_sweep;
}

std::span<const CZParamRow> CZCircleCurve::OwnParamRows() {
    using zgeomparam::kGenerating;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZCircleCurve::GetPointCount, &CZCircleCurve::SetPointCount>(kCirclePointCount,
                                                                                   kGenerating),
        ZParamAccess<&CZCircleCurve::GetRadius, &CZCircleCurve::SetRadius>(kCircleRadius, kGenerating),
        ZParamAccess<&CZCircleCurve::GetSweep, &CZCircleCurve::SetSweep>(kCircleSweep, kGenerating),
    };
    return kRows;
}

void CZCircleCurve::SetPointCount(int32_t count) {
    SetPrimitiveValue(m_count, ClampPointCount(count));
}

void CZCircleCurve::SetRadius(float radius) {
    SetPrimitiveValue(m_radius, radius);
}

void CZCircleCurve::SetSweep(float sweep) {
    SetPrimitiveValue(m_sweep, ClampSweep(sweep));
}

void CZCircleCurve::RegeneratePrimitive() {
    CZGeometryLock lock(*this, kAppendPoints);
    ClearGeometry();
    const int32_t count = ClampPointCount(m_count);
    const float sweep = ClampSweep(m_sweep);
    // Eight steps over a full turn are 45 degrees each; four over a half turn are 45 degrees too,
    // and a fifth point then ends the arc at 180 degrees.
    float step = sweep / static_cast<float>(count);
    // Negating the step mirrors the arc in the x axis while point 0 stays at angle 0.
    if (IsFlipped()) step = -step;
    // An open arc gets its end point.
    const bool fullTurn = std::fabs(sweep) > kTwoPi - 0.01f;
    const int32_t points = count + (std::fabs(sweep) < kTwoPi - 0.01f ? 1 : 0);
    if (InsertVertices(points, 0) != 0) return;
    for (int32_t i = 0; i < points; ++i) {
        const float angle = static_cast<float>(i) * step;
        SetVertexPosition(i, {m_radius * std::cos(angle), m_radius * std::sin(angle), 0.0f});
    }
    // The closing segment joins the last point to the first, so a full turn needs no second point
    // at angle 0.
    if (fullTurn) SetClosed(true);
}

int32_t CZCircleCurve::WriteData(CZOStream& stream) {
    const int32_t result = CZSubdivCurve::WriteData(stream);
    if (result < 0) return result;
    // A failed stream fails every later write, so the last status tells.
    (void)stream.WriteLong(m_count);
    (void)stream.WriteFloat(m_radius);
    return stream.WriteFloat(m_sweep);
}

int32_t CZCircleCurve::ReadData(CZIStream& stream) {
    int32_t result = CZSubdivCurve::ReadData(stream);
    if (result < 0) return result;
    // The values go to locals first, so a failed read leaves these three fields as they were,
    // though the base class part has been read by then.
    int32_t count = 0;
    float radius = 0.0f, sweep = 0.0f;
    result = stream.ReadLong(count);
    if (result < 0) return result;
    result = stream.ReadFloat(radius);
    if (result < 0) return result;
    result = stream.ReadFloat(sweep);
    if (result < 0) return result;
    // Clamped as the parameters are: a count of 0 would divide by zero, a
    // huge one would allocate without bound.
    m_count = ClampPointCount(count);
    m_radius = radius;
    m_sweep = ClampSweep(sweep);
    return zr::kOk;
}
