/*
 * Builds a sphere mesh from a radius, a segment count around the y axis and a stack count from
 * pole to pole. The setters store parameters through the shared helpers, which bound the two
 * counts against each other, and RegeneratePrimitive makes the whole mesh anew from them. Copying
 * and reading assign the fields directly, once the base class has done its part.
 */
#include "geometry/MeshSphere.h"

#include <cmath>
#include <numbers>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "geometry/PrimitiveParams.h"

using namespace zprimparam;

void CZMeshSphere::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    // Only a sphere source has the fields below; another kind gives just what the base class
    // copies.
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
    // The limit follows the current stack count: with 50 stacks at most 10000 / 100 = 100 segments
    // are stored, so stacks must be lowered first to get more.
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
    const int32_t bottom = S * (T - 1) + 1;
    // With S = 8 and T = 4, bottom is 25 and 26 vertices are asked for. On failure no faces are
    // built.
    if (InsertVertices(bottom + 1, 0) != 0) return;
    // Ring vertices are stored meridian by meridian, k running from 1 below the top pole to T - 1:
    // with T = 4, v(2, 3) is 1 + 6 + 2 = 9.
    const auto v = [T](int32_t j, int32_t k) { return 1 + j * (T - 1) + (k - 1); };
    const float s = static_cast<float>(2.0 * std::numbers::pi / S);
    const float phiStep = static_cast<float>(std::numbers::pi / T);
    SetVertexPosition(0, {0.0f, r, 0.0f});
    for (int32_t j = 0; j < S; ++j) {
        const float lambda = static_cast<float>(j) * s;
        for (int32_t k = 1; k < T; ++k) {
            // Latitude from the equator: with T = 4, k = 1, 2, 3 give 45, 0 and -45 degrees.
            const float phi = (static_cast<float>(T) * 0.5f - static_cast<float>(k)) * phiStep;
            SetVertexPosition(v(j, k), {std::cos(lambda) * r * std::cos(phi), r * std::sin(phi),
                                        std::sin(lambda) * r * std::cos(phi)});
        }
    }
    SetVertexPosition(bottom, {0.0f, -r, 0.0f});

    const bool flip = IsFlipped();
    AddTriangles(2 * S);
    for (int32_t j = 0; j < S; ++j) SetTriangle(j, 0, v((j + 1) % S, 1), v(j, 1), flip);
    // Two stacks leave a single ring at the equator where the caps meet, and no quads.
    if (const int32_t quads = S * (T - 2); quads > 0) {
        AddQuads(quads);
        int32_t q = 0;
        for (int32_t k = 1; k <= T - 2; ++k) {
            for (int32_t j = 0; j < S; ++j) {
                // The modulo closes the last segment onto meridian 0, so the seam has no doubled
                // vertices.
                const int32_t j1 = (j + 1) % S;
                SetQuad(q++, v(j, k + 1), v(j, k), v(j1, k), v(j1, k + 1), flip);
            }
        }
    }
    for (int32_t j = 0; j < S; ++j) SetTriangle(S + j, bottom, v(j, T - 1), v((j + 1) % S, T - 1), flip);
}

int32_t CZMeshSphere::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result >= 0) result = stream.WriteFloat(m_radius);
    if (result >= 0) result = stream.WriteLong(m_segments);
    if (result >= 0) result = stream.WriteLong(m_stacks);
    return result;
}

int32_t CZMeshSphere::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    float radius = 0.0f;
    int32_t segments = 0, stacks = 0;
    if ((result = stream.ReadFloat(radius)) < 0) return result;
    if ((result = stream.ReadLong(segments)) < 0) return result;
    if ((result = stream.ReadLong(stacks)) < 0) return result;
    // The second count gives way first: 200 by 200 becomes 200 segments by 25 stacks.
    zprim::ClampCountPair(segments, 2, stacks, 2);
    m_radius = radius;
    m_segments = segments;
    m_stacks = stacks;
    return zr::kOk;
}
