// Per-corner lookups of the mesh's faces.
#include "geometry/meshes/MeshSurface.h"

namespace {

// Gives the first corner that holds v, so a face that uses v twice answers with the earlier one.
template <typename Corners>
size_t CornerOf(const Corners& corners, int32_t v) {
    for (size_t k = 0; k < corners.size(); ++k)
        if (corners[k] == v) return k;
    // A vertex the face does not use reads corner 0, which keeps the callers' indexing in range.
    return 0;
}

}  // namespace

void CZMeshSurface::FindCornerNormal(int32_t face, int32_t v, CZVector3& out) const {
    out = {};
    if (face < 0 || face >= GetFaceCount()) return;
    const int32_t nt = GetTriangleCount();
    // Triangles come first in the face numbering, then quads: with 10 triangles, face 12 is quad
    // 2.
    if (face < nt) {
        const auto* normals = m_triangleRecords.GetCornerNormals(static_cast<size_t>(face));
        // Without corner normals, every corner shares the face's own normal, whatever v is.
        out = normals ? (*normals)[CornerOf(m_triangles[static_cast<size_t>(face)], v)]
                      : m_triangleRecords.Normal(static_cast<size_t>(face));
        return;
    }
    const size_t q = static_cast<size_t>(face - nt);
    const auto* normals = m_quadRecords.GetCornerNormals(q);
    out = normals ? (*normals)[CornerOf(m_quads[q], v)] : m_quadRecords.Normal(q);
}

void CZMeshSurface::FindCornerTexCoord(int32_t face, int32_t v, CZVector2& out) const {
    out = {};
    if (face < 0 || face >= GetFaceCount()) return;
    const int32_t nt = GetTriangleCount();
    // Fallback for faces without corner coordinates; a v out of range leaves out as reset above.
    const auto perVertex = [&] {
        if (v >= 0 && v < GetVertexCount()) out = GetVertexUV(static_cast<size_t>(v));
    };
    if (face < nt) {
        if (const auto* uvs = m_triangleRecords.GetCornerUVs(static_cast<size_t>(face)))
            out = (*uvs)[CornerOf(m_triangles[static_cast<size_t>(face)], v)];
        else
            perVertex();
        return;
    }
    const size_t q = static_cast<size_t>(face - nt);
    if (const auto* uvs = m_quadRecords.GetCornerUVs(q))
        out = (*uvs)[CornerOf(m_quads[q], v)];
    else
        perVertex();
}
