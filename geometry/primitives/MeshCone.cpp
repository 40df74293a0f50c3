/*
 * Builds a cone's mesh from its height, base diameter and two counts, and copies, edits and
 * streams those four values. RegeneratePrimitive replaces the whole geometry from the fields, so
 * changes made directly to the mesh do not survive it. The two counts limit each other and have to
 * be treated as a pair wherever both change.
 */
#include "geometry/primitives/MeshCone.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/primitives/PrimitiveParams.h"

#include <cmath>
#include <numbers>
#include <vector>

using namespace zprimparam;

void CZMeshCone::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    if (!entity.IsKindOf(kClassID)) return;
    const auto& other = static_cast<const CZMeshCone&>(entity);
    m_height = other.m_height;
    m_diameter = other.m_diameter;
    m_segments = other.m_segments;
    m_rings = other.m_rings;
}

std::span<const CZParamRow> CZMeshCone::OwnParamRows() {
    using zgeomparam::kGenerating;
    // Static, because the returned span only points at the rows and must outlive the call.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZMeshCone::GetHeight, &CZMeshCone::SetHeight>(kConeHeight, kGenerating),
        ZParamAccess<&CZMeshCone::GetDiameter, &CZMeshCone::SetDiameter>(kConeDiameter, kGenerating),
        ZParamAccess<&CZMeshCone::GetSegments, &CZMeshCone::SetSegments>(kConeSegments, kGenerating),
        ZParamAccess<&CZMeshCone::GetRings, &CZMeshCone::SetRings>(kConeRings, kGenerating),
    };
    return kRows;
}

void CZMeshCone::SetHeight(float height) {
    zprim::SetParam(*this, m_height, height);
}
void CZMeshCone::SetDiameter(float diameter) {
    zprim::SetParam(*this, m_diameter, diameter);
}

void CZMeshCone::SetSegments(int32_t segments) {
    // The limit depends on the rings set at this moment: with 100 rings at most 10000 / (2 × 100)
    // = 50 segments are kept. To trade rings for segments, lower the rings first.
    zprim::SetParam(*this, m_segments, zprim::ClampCount(segments, 2, m_rings));
}

void CZMeshCone::SetRings(int32_t rings) {
    zprim::SetParam(*this, m_rings, zprim::ClampCount(rings, 1, m_segments));
}

void CZMeshCone::RegeneratePrimitive() {
    CZGeometryLock lock(*this, zgeom::kRebuild);
    ClearGeometry();
    const int32_t S = m_segments;
    const int32_t R = m_rings;
    const float rho = m_diameter * 0.5f / static_cast<float>(R);
    const float eta = m_height / static_cast<float>(R);
    const float top = m_height * 0.5f;
    // Ring k has radius k × rho and lies k × eta below the apex. Height 2, diameter 2 and R 1 put
    // ring 1, the base, at radius 1 and y -1.
    const auto ring = [&](int32_t k, float c, float s) {
        const float kf = static_cast<float>(k);
        return CZVector3{c * (kf * rho), top - kf * eta, s * (kf * rho)};
    };
    if (!zprim::BuildApexAndRings(*this, {0.0f, top, 0.0f}, S, R, 0, 0, ring)) return;
    if (S > 2) {
        AddTriangles(S - 2);
        std::vector<int32_t> base(static_cast<size_t>(S));
        // Vertex 0 is the apex and each segment then owns R vertices down to the base: with R 2,
        // segment 3 ends at 1 + 3 × 2 + 1 = 8. The strip below starts at triangle S, after the
        // apex fan.
        for (int32_t j = 0; j < S; ++j) base[static_cast<size_t>(j)] = 1 + j * R + (R - 1);
        TriangulateStrip(S, base, IsFlipped());
    }
}

int32_t CZMeshCone::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteFloat(m_height);
    if (result < 0) return result;
    result = stream.WriteFloat(m_diameter);
    if (result < 0) return result;
    result = stream.WriteLong(m_segments);
    if (result < 0) return result;
    result = stream.WriteLong(m_rings);
    return result;
}

int32_t CZMeshCone::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    float height = 0.0f, diameter = 0.0f;
    int32_t segments = 0, rings = 0;
    result = stream.ReadFloat(height);
    if (result < 0) return result;
    result = stream.ReadFloat(diameter);
    if (result < 0) return result;
    result = stream.ReadLong(segments);
    if (result < 0) return result;
    result = stream.ReadLong(rings);
    if (result < 0) return result;
    // Clamped together, since the setters would measure one count against the other's old value.
    // The fields change only after the last read, so a failure leaves all four as they were.
    zprim::ClampCountPair(segments, 2, rings, 1);
    m_height = height;
    m_diameter = diameter;
    m_segments = segments;
    m_rings = rings;
    return zr::kOk;
}
