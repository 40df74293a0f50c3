/*
 * Builds a closed curve of four control points from a width and a height. The setters store
 * through SetPrimitiveValue, and RegeneratePrimitive replaces the geometry with corners worked out
 * from the two fields, in an order that depends on the flipped state. The stream methods put the
 * base class record first, then the two floats, in the same order for writing and reading.
 */
#include "geometry/curves/RectangleCurve.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>
#include <array>

using namespace zcurve;

void CZRectangleCurve::CopyFrom(const CZEntity& entity) {
    CZSubdivCurve::CopyFrom(entity);
    if (!entity.IsKindOf(CZRectangleCurve::kClassID)) return;
    const auto& other = static_cast<const CZRectangleCurve&>(entity);
    m_width = other.m_width;
    m_height = other.m_height;
}

std::span<const CZParamRow> CZRectangleCurve::OwnParamRows() {
    using zgeomparam::kGenerating;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZRectangleCurve::GetWidth, &CZRectangleCurve::SetWidth>(kRectangleWidth, kGenerating),
        ZParamAccess<&CZRectangleCurve::GetHeight, &CZRectangleCurve::SetHeight>(kRectangleHeight,
                                                                                 kGenerating),
    };
    return kRows;
}

void CZRectangleCurve::SetWidth(float width) {
    SetPrimitiveValue(m_width, width);
}

void CZRectangleCurve::SetHeight(float height) {
    SetPrimitiveValue(m_height, height);
}

void CZRectangleCurve::RegeneratePrimitive() {
    CZGeometryLock lock(*this, kAppendPoints);
    ClearGeometry();
    // The default 4 by 2 gives half sizes 2 and 1, so the corners are (2, 1), (-2, 1), (-2, -1)
    // and (2, -1).
    const float w = m_width / 2.0f, h = m_height / 2.0f;
    std::array<CZVector3, 4> corners = {{{w, h, 0.0f}, {-w, h, 0.0f}, {-w, -h, 0.0f}, {w, -h, 0.0f}}};
    // Reversed, the list starts at (w, -h) and runs clockwise.
    if (IsFlipped()) std::reverse(corners.begin(), corners.end());
    if (InsertVertices(4, 0) != 0) return;
    for (int32_t i = 0; i < 4; ++i) SetVertexPosition(i, corners[static_cast<size_t>(i)]);
    SetClosed(true);
}

int32_t CZRectangleCurve::WriteData(CZOStream& stream) {
    const int32_t result = CZSubdivCurve::WriteData(stream);
    if (result < 0) return result;
    // A failed stream fails every later write, so the last status tells.
    (void)stream.WriteFloat(m_width);
    return stream.WriteFloat(m_height);
}

int32_t CZRectangleCurve::ReadData(CZIStream& stream) {
    int32_t result = CZSubdivCurve::ReadData(stream);
    if (result < 0) return result;
    // Both floats must arrive before either field changes.
    float width = 0.0f, height = 0.0f;
    result = stream.ReadFloat(width);
    if (result < 0) return result;
    result = stream.ReadFloat(height);
    if (result < 0) return result;
    m_width = width;
    m_height = height;
    return zr::kOk;
}
