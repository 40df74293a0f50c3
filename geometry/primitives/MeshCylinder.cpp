/*
 * Builds a cylinder around the y axis from height, diameter, two counts and two cap switches, and
 * copies, edits and streams those six values. The vertices form one column per segment, running
 * from the top rim to the bottom one; caps and side quads are both laid over these same vertices.
 * A rebuild starts from empty geometry, and the numbering of vertices and quads from 0 relies on
 * that. The two counts limit each other, so code that changes both has to treat them as a pair.
 */
#include "geometry/primitives/MeshCylinder.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/primitives/PrimitiveParams.h"

#include <cmath>
#include <numbers>
#include <vector>

using namespace zprimparam;

void CZMeshCylinder::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    // An entity of another kind passes on only its surface part. The counts below are assigned
    // directly, because a setter would clamp each against a partner that is not yet replaced.
    if (!entity.IsKindOf(kClassID)) return;
    const auto& other = static_cast<const CZMeshCylinder&>(entity);
    m_height = other.m_height;
    m_diameter = other.m_diameter;
    m_segments = other.m_segments;
    m_rings = other.m_rings;
    m_topCap = other.m_topCap;
    m_bottomCap = other.m_bottomCap;
}

std::span<const CZParamRow> CZMeshCylinder::OwnParamRows() {
    using zgeomparam::kGenerating;
    // The span returned refers to these rows, so they have to be static.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZMeshCylinder::GetHeight, &CZMeshCylinder::SetHeight>(kCylinderHeight, kGenerating),
        ZParamAccess<&CZMeshCylinder::GetDiameter, &CZMeshCylinder::SetDiameter>(kCylinderDiameter,
                                                                                 kGenerating),
        ZParamAccess<&CZMeshCylinder::GetSegments, &CZMeshCylinder::SetSegments>(kCylinderSegments,
                                                                                 kGenerating),
        ZParamAccess<&CZMeshCylinder::GetRings, &CZMeshCylinder::SetRings>(kCylinderRings, kGenerating),
        ZParamAccess<&CZMeshCylinder::HasTopCap, &CZMeshCylinder::SetTopCap>(kCylinderTopCap, kGenerating),
        ZParamAccess<&CZMeshCylinder::HasBottomCap, &CZMeshCylinder::SetBottomCap>(kCylinderBottomCap,
                                                                                   kGenerating),
    };
    return kRows;
}

void CZMeshCylinder::SetHeight(float height) {
    zprim::SetParam(*this, m_height, height);
}
void CZMeshCylinder::SetDiameter(float diameter) {
    zprim::SetParam(*this, m_diameter, diameter);
}
void CZMeshCylinder::SetTopCap(bool on) {
    zprim::SetParam(*this, m_topCap, on);
}
void CZMeshCylinder::SetBottomCap(bool on) {
    zprim::SetParam(*this, m_bottomCap, on);
}

void CZMeshCylinder::SetSegments(int32_t segments) {
    // Clamped against the current rings, as SetRings clamps against the current segments. The
    // order of the two calls can therefore change the result: a large count may be cut because the
    // other has not been lowered yet.
    zprim::SetParam(*this, m_segments, zprim::ClampCount(segments, 2, m_rings));
}

void CZMeshCylinder::SetRings(int32_t rings) {
    zprim::SetParam(*this, m_rings, zprim::ClampCount(rings, 1, m_segments));
}

// The caps and the crease angle are set before Regenerate, so the build already includes them and
// the cylinder comes out closed at both ends when it has more than two segments.
void CZMeshCylinder::CloseAndBuild() {
    SetLoaded();
    SetTopCap(true);
    SetBottomCap(true);
    SetUseCreaseAngle(true);
    Regenerate();
}

void CZMeshCylinder::RegeneratePrimitive() {
    CZGeometryLock lock(*this, zgeom::kRebuild);
    ClearGeometry();
    const int32_t S = m_segments;
    const int32_t R = m_rings;
    if (InsertVertices(S * (R + 1), 0) != 0) return;
    // With R 2, level 1 of column 3 is vertex 3 × 3 + 1 = 10. Level 0 is the top rim and level R
    // the bottom one.
    const auto v = [R](int32_t j, int32_t k) { return j * (R + 1) + k; };
    // The columns stop one step short of a full turn: with S 4 they stand at 0, 90, 180 and 270
    // degrees. Column 0 is not repeated, and the side quads wrap round to it instead.
    const float s = static_cast<float>(2.0 * std::numbers::pi / S);
    const float radius = m_diameter * 0.5f;
    const float step = m_height / static_cast<float>(R);
    for (int32_t j = 0; j < S; ++j) {
        const float lambda = static_cast<float>(j) * s;
        for (int32_t k = 0; k <= R; ++k) {
            SetVertexPosition(v(j, k),
                              {std::cos(lambda) * radius, m_height * 0.5f - static_cast<float>(k) * step,
                               std::sin(lambda) * radius});
        }
    }

    const bool flip = IsFlipped();
    std::vector<int32_t> ring(static_cast<size_t>(S));
    const auto cap = [&](int32_t k, bool orientation) {
        // Taken before AddTriangles, so it is the index of the first triangle this cap adds; the
        // second cap thus lands behind the first.
        const int32_t t = GetTriangleCount();
        AddTriangles(S - 2);
        for (int32_t j = 0; j < S; ++j) ring[static_cast<size_t>(j)] = v(j, k);
        TriangulateStrip(t, ring, orientation);
    };
    // The caps face opposite ways, hence the opposite flags. Two segments span no area, so they
    // get no cap.
    if (m_topCap && S > 2) cap(0, !flip);
    if (m_bottomCap && S > 2) cap(R, flip);

    AddQuads(S * R);
    int32_t q = 0;
    for (int32_t k = 0; k < R; ++k) {
        for (int32_t j = 0; j < S; ++j) {
            // The last segment joins column S - 1 to column 0. With S 2 the two quads of a level
            // lie back to back on the same four vertices.
            const int32_t j1 = (j + 1) % S;
            SetQuad(q++, v(j, k + 1), v(j, k), v(j1, k), v(j1, k + 1), flip);
        }
    }
}

int32_t CZMeshCylinder::WriteData(CZOStream& stream) {
    // The order of the fields here is the record's layout, and ReadData has to take them in the
    // same order. The first negative status ends the writing and is handed to the caller.
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteFloat(m_height);
    if (result < 0) return result;
    result = stream.WriteFloat(m_diameter);
    if (result < 0) return result;
    result = stream.WriteLong(m_segments);
    if (result < 0) return result;
    result = stream.WriteLong(m_rings);
    if (result < 0) return result;
    result = stream.WriteBool(m_topCap);
    if (result < 0) return result;
    result = stream.WriteBool(m_bottomCap);
    return result;
}

int32_t CZMeshCylinder::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    float height = 0.0f, diameter = 0.0f;
    int32_t segments = 0, rings = 0;
    bool topCap = false, bottomCap = false;
    result = stream.ReadFloat(height);
    if (result < 0) return result;
    result = stream.ReadFloat(diameter);
    if (result < 0) return result;
    result = stream.ReadLong(segments);
    if (result < 0) return result;
    result = stream.ReadLong(rings);
    if (result < 0) return result;
    result = stream.ReadBool(topCap);
    if (result < 0) return result;
    result = stream.ReadBool(bottomCap);
    if (result < 0) return result;
    // The counts are fitted to each other as read, without regard to the old ones. Nothing is
    // assigned before this point, so a failed read leaves the six fields alone, though the surface
    // part may already have been replaced.
    zprim::ClampCountPair(segments, 2, rings, 1);
    m_height = height;
    m_diameter = diameter;
    m_segments = segments;
    m_rings = rings;
    m_topCap = topCap;
    m_bottomCap = bottomCap;
    return zr::kOk;
}
