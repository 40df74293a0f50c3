/*
 * Turns three edge lengths into a closed box and copies, edits and streams those lengths. The
 * sizes are the source and the mesh is derived: each rebuild clears the geometry and sets all
 * corners and faces anew. Clearing and resetting are virtual, so a derived box can drop what it
 * computed from the old vertices.
 */
#include "geometry/primitives/MeshCube.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/primitives/PrimitiveParams.h"

void CZMeshCube::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    if (!entity.IsKindOf(CZMeshCube::kClassID)) return;
    const auto& other = static_cast<const CZMeshCube&>(entity);
    for (int i = 0; i < 3; ++i) m_size[i] = other.m_size[i];
}

void CZMeshCube::UpdateFrom(const CZEntity& other) {
    // The reset comes first so that it cannot wipe what the copy brings in.
    ResetCustomParams();
    CopyFrom(other);
}

template <int kAxis>
void CZMeshCube::SetSizeOf(float size) {
    zprim::SetParam(*this, m_size[kAxis], size);
}
// The template's body is visible only here, so other files can link just the three axes
// instantiated below.
template void CZMeshCube::SetSizeOf<0>(float);
template void CZMeshCube::SetSizeOf<1>(float);
template void CZMeshCube::SetSizeOf<2>(float);

std::span<const CZParamRow> CZMeshCube::OwnParamRows() {
    using namespace zcubeparam;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZMeshCube::GetSizeOf<0>, &CZMeshCube::SetSizeOf<0>>(kSizeX, zgeomparam::kGenerating),
        ZParamAccess<&CZMeshCube::GetSizeOf<1>, &CZMeshCube::SetSizeOf<1>>(kSizeY, zgeomparam::kGenerating),
        ZParamAccess<&CZMeshCube::GetSizeOf<2>, &CZMeshCube::SetSizeOf<2>>(kSizeZ, zgeomparam::kGenerating),
    };
    return kRows;
}

void CZMeshCube::RegeneratePrimitive() {
    const float hx = m_size[0] * 0.5f, hy = m_size[1] * 0.5f, hz = m_size[2] * 0.5f;
    CZGeometryLock lock(*this, zgeom::kRebuild);
    // The mesh's clearing: faces as well as vertices.
    ClearGeometry();
    const int32_t first = GetVertexCount();
    if (InsertVertices(8, first) != 0) return;
    // Sizes 2, 4 and 6 put corner 6 at (1, 2, -3).
    const CZVector3 corners[8] = {{-hx, -hy, hz},  {hx, -hy, hz},  {hx, hy, hz},  {-hx, hy, hz},
                                  {-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {-hx, hy, -hz}};
    for (int32_t i = 0; i < 8; ++i) SetVertexPosition(first + i, corners[i]);
    // Corner numbers serve directly as vertex indices, so the table counts on the clearing having
    // left no vertices. Quad 0 runs along +x and then +y, which turns its face to +z, outward.
    static constexpr int32_t kQuads[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4},
                                             {4, 5, 1, 0}, {1, 5, 6, 2}, {4, 0, 3, 7}};
    const int32_t q0 = GetQuadCount();
    AddQuads(6);
    for (int32_t q = 0; q < 6; ++q)
        SetQuad(q0 + q, kQuads[q][0], kQuads[q][1], kQuads[q][2], kQuads[q][3], IsFlipped());
}

void CZMeshCube::BuildNow() {
    // Loaded state and normal mode are set before Regenerate, so the build starts with both in
    // place.
    SetLoaded();
    SetNormalMode(kNormalsFlat);
    Regenerate();
}

int32_t CZMeshCube::WriteData(CZOStream& stream) {
    const int32_t result = CZMeshSurface::WriteData(stream);
    if (result < 0) return result;
    // A failed stream fails every later write, so the last status tells.
    (void)stream.WriteFloat(m_size[0]);
    (void)stream.WriteFloat(m_size[1]);
    return stream.WriteFloat(m_size[2]);
}

int32_t CZMeshCube::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    // Read into a local array and taken over only once all three have arrived, so a stream that
    // fails midway leaves the sizes unchanged.
    float size[3] = {};
    for (float& s : size) {
        result = stream.ReadFloat(s);
        if (result < 0) return result;
    }
    for (int i = 0; i < 3; ++i) m_size[i] = size[i];
    return zr::kOk;
}
