/*
 * Builds a cone mesh with its apex up the y axis and its height centred on the origin, from a
 * height, a diameter and the numbers of segments around and rings down the side. The setters, also
 * reached through the parameter rows, change these values, and RegeneratePrimitive turns them into
 * vertices and faces. Streams carry the four values after the mesh surface's own data.
 */
#include "geometry/MeshCone.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "geometry/PrimitiveParams.h"

using namespace zprimparam;

// The surface part is copied from whatever is passed; the cone's values only from another cone,
// which the cast relies on.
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
    zprim::SetParam(*this, m_segments, zprim::ClampCount(segments, 2, m_rings));
}

void CZMeshCone::SetRings(int32_t rings) {
    zprim::SetParam(*this, m_rings, zprim::ClampCount(rings, 1, m_segments));
}

// Faces are added in the order apex fan, side quads, base. With 4 segments and 2 rings that is 9
// vertices, 4 fan triangles, 4 quads and 2 base triangles.
void CZMeshCone::RegeneratePrimitive() {
    CZGeometryLock lock(*this, zgeom::kRebuild);
    ClearGeometry();
    const int32_t S = m_segments;
    const int32_t R = m_rings;
    // The mesh has been cleared by now, so a failure here leaves it empty.
    if (InsertVertices(S * R + 1, 0) != 0) return;
    // Vertex 0 is the apex, and the others run down each segment in turn with k counted from 1:
    // with 3 rings, v(2, 1) is 1 + 6 + 0 = 7.
    const auto v = [R](int32_t j, int32_t k) { return 1 + j * R + (k - 1); };
    const float s = static_cast<float>(2.0 * std::numbers::pi / S);
    // Radius and depth grow evenly per ring. Height 2, diameter 2 and 2 rings put ring 1 at radius
    // 0.5 and y 0, and ring 2 at radius 1 and y -1.
    const float rho = m_diameter * 0.5f / static_cast<float>(R);
    const float eta = m_height / static_cast<float>(R);
    const float top = m_height * 0.5f;
    SetVertexPosition(0, {0.0f, top, 0.0f});
    for (int32_t j = 0; j < S; ++j) {
        const float lambda = static_cast<float>(j) * s;
        for (int32_t k = 1; k <= R; ++k) {
            const float kf = static_cast<float>(k);
            SetVertexPosition(v(j, k),
                              {std::cos(lambda) * (kf * rho), top - kf * eta, std::sin(lambda) * (kf * rho)});
        }
    }

    const bool flip = IsFlipped();
    AddTriangles(S);
    // The modulo joins the last segment to the first, so no seam vertices are needed.
    for (int32_t j = 0; j < S; ++j) SetTriangle(j, 0, v((j + 1) % S, 1), v(j, 1), flip);
    // A single ring has only the apex fan and no quads.
    if (const int32_t quads = (R - 1) * S; quads > 0) {
        AddQuads(quads);
        int32_t q = 0;
        for (int32_t k = 1; k <= R - 1; ++k) {
            for (int32_t j = 0; j < S; ++j) {
                const int32_t j1 = (j + 1) % S;
                SetQuad(q++, v(j, k + 1), v(j, k), v(j1, k), v(j1, k + 1), flip);
            }
        }
    }
    // The base is closed over the last ring without a centre vertex: 6 segments take 4 triangles.
    // Two segments enclose no area and get no base.
    if (S > 2) {
        AddTriangles(S - 2);
        std::vector<int32_t> base(static_cast<size_t>(S));
        for (int32_t j = 0; j < S; ++j) base[static_cast<size_t>(j)] = v(j, R);
        TriangulateStrip(S, base, flip);
    }
}

int32_t CZMeshCone::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result >= 0) result = stream.WriteFloat(m_height);
    if (result >= 0) result = stream.WriteFloat(m_diameter);
    if (result >= 0) result = stream.WriteLong(m_segments);
    if (result >= 0) result = stream.WriteLong(m_rings);
    return result;
}

int32_t CZMeshCone::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    float height = 0.0f, diameter = 0.0f;
    int32_t segments = 0, rings = 0;
    if ((result = stream.ReadFloat(height)) < 0) return result;
    if ((result = stream.ReadFloat(diameter)) < 0) return result;
    if ((result = stream.ReadLong(segments)) < 0) return result;
    if ((result = stream.ReadLong(rings)) < 0) return result;
    // The counts are clamped as a pair because each setter clamps against the other's current
    // value, which here would be the one from before the read.
    zprim::ClampCountPair(segments, 2, rings, 1);
    m_height = height;
    m_diameter = diameter;
    m_segments = segments;
    m_rings = rings;
    return zr::kOk;
}
