/*
 * Keeps a sphere's radius and two counts and turns them into mesh geometry, with copying and
 * stream storage for the three values. The setters only store a value through zprim::SetParam;
 * RegeneratePrimitive later empties the mesh and rebuilds it from the fields. The two counts share
 * one budget, so each setter clamps its count against the other, and ReadData clamps both
 * together.
 */
#include "geometry/primitives/MeshSphere.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/primitives/PrimitiveParams.h"

#include <cmath>
#include <numbers>

using namespace zprimparam;

void CZMeshSphere::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    // The surface part is copied from any entity, but the cast below holds only for a sphere, so
    // this check must come first.
    if (!entity.IsKindOf(kClassID)) return;
    const auto& other = static_cast<const CZMeshSphere&>(entity);
    m_radius = other.m_radius;
    m_segments = other.m_segments;
    m_stacks = other.m_stacks;
}

std::span<const CZParamRow> CZMeshSphere::OwnParamRows() {
    using zgeomparam::kGenerating;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZMeshSphere::GetRadius, &CZMeshSphere::SetRadius>(kSphereRadius, kGenerating),
        ZParamAccess<&CZMeshSphere::GetSegments, &CZMeshSphere::SetSegments>(kSphereSegments, kGenerating),
        ZParamAccess<&CZMeshSphere::GetStacks, &CZMeshSphere::SetStacks>(kSphereStacks, kGenerating),
    };
    return kRows;
}

void CZMeshSphere::SetRadius(float radius) {
    zprim::SetParam(*this, m_radius, radius);
}

void CZMeshSphere::SetSegments(int32_t segments) {
    // With 12 stacks the upper limit is 10000 / 24 = 416, so a request for 1000 segments stores
    // 416. To go higher, lower the stacks first.
    zprim::SetParam(*this, m_segments, zprim::ClampCount(segments, 2, m_stacks));
}

void CZMeshSphere::SetStacks(int32_t stacks) {
    zprim::SetParam(*this, m_stacks, zprim::ClampCount(stacks, 2, m_segments));
}

void CZMeshSphere::RegeneratePrimitive() {
    CZGeometryLock lock(*this, zgeom::kRebuild);
    ClearGeometry();
    const int32_t S = m_segments;
    const int32_t T = m_stacks;
    const float r = m_radius;
    const float phiStep = static_cast<float>(std::numbers::pi / T);
    const auto ring = [&](int32_t k, float c, float s) {
        // Latitude falls as k grows: with T = 4, rings 1, 2 and 3 lie at π/4, 0 and -π/4.
        const float phi = (static_cast<float>(T) * 0.5f - static_cast<float>(k)) * phiStep;
        return CZVector3{c * r * std::cos(phi), r * std::sin(phi), s * r * std::cos(phi)};
    };
    // The north pole is the apex, the latitude rings 1..T - 1 its rings, the
    // south pole and its fan (triangles S..2S - 1) the other end.
    if (!zprim::BuildApexAndRings(*this, {0.0f, r, 0.0f}, S, T - 1, 1, S, ring)) return;
    // With S = T = 12 the rings fill vertices 1 to 132 and the south pole is 133.
    const int32_t bottom = S * (T - 1) + 1;
    SetVertexPosition(bottom, {0.0f, -r, 0.0f});
    const auto v = [T](int32_t j, int32_t k) { return 1 + j * (T - 1) + (k - 1); };
    const bool flip = IsFlipped();
    // The ring corners run in the opposite order to the apex fan's, which keeps the winding
    // outward at this end; the modulo joins the last meridian to the first.
    for (int32_t j = 0; j < S; ++j) SetTriangle(S + j, bottom, v(j, T - 1), v((j + 1) % S, T - 1), flip);
}

int32_t CZMeshSphere::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteFloat(m_radius);
    if (result < 0) return result;
    result = stream.WriteLong(m_segments);
    if (result < 0) return result;
    result = stream.WriteLong(m_stacks);
    return result;
}

int32_t CZMeshSphere::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    float radius = 0.0f;
    int32_t segments = 0, stacks = 0;
    result = stream.ReadFloat(radius);
    if (result < 0) return result;
    result = stream.ReadLong(segments);
    if (result < 0) return result;
    result = stream.ReadLong(stacks);
    if (result < 0) return result;
    // The values stay in locals until all reads have succeeded, so a failed read leaves these
    // three fields as they were.
    zprim::ClampCountPair(segments, 2, stacks, 2);
    m_radius = radius;
    m_segments = segments;
    m_stacks = stacks;
    return zr::kOk;
}
