/*
 * Generates a flat grid of shared vertices and quads from two counts and a plane selector. The
 * count setters limit each count against the other, and RegeneratePrimitive rebuilds the whole
 * mesh from the members, vertices first and then the quads that index them. ReadData applies the
 * same limits to both counts together before storing them.
 */
#include "geometry/primitives/MeshGrid.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/primitives/PrimitiveParams.h"

using namespace zprimparam;

void CZMeshGrid::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    if (!entity.IsKindOf(kClassID)) return;
    const auto& other = static_cast<const CZMeshGrid&>(entity);
    m_columns = other.m_columns;
    m_rows = other.m_rows;
    m_plane = other.m_plane;
}

std::span<const CZParamRow> CZMeshGrid::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZMeshGrid::GetColumns, &CZMeshGrid::SetColumns>(kGridColumns, zgeomparam::kGenerating),
        ZParamAccess<&CZMeshGrid::GetRows, &CZMeshGrid::SetRows>(kGridRows, zgeomparam::kGenerating),
    };
    return kRows;
}

void CZMeshGrid::SetColumns(int32_t columns) {
    // The upper limit depends on the current row count, so setting columns and then rows can end
    // differently from the reverse order.
    zprim::SetParam(*this, m_columns, zprim::ClampCount(columns, 1, m_rows));
}

void CZMeshGrid::SetRows(int32_t rows) {
    zprim::SetParam(*this, m_rows, zprim::ClampCount(rows, 1, m_columns));
}

void CZMeshGrid::BuildNow() {
    SetLoaded();
    Regenerate();
}

void CZMeshGrid::RegeneratePrimitive() {
    // Returns before the lock and ClearGeometry, which is what preserves the existing mesh.
    if (m_plane == 3) return;
    CZGeometryLock lock(*this, zgeom::kRebuild);
    ClearGeometry();
    const int32_t columns = m_columns;
    const int32_t rows = m_rows;
    // The mesh is already cleared here, so a refused insertion leaves it without any quads. A 10 ×
    // 10 grid asks for 11 × 11 = 121 vertices.
    if (InsertVertices((columns + 1) * (rows + 1), 0) != 0) return;
    for (int32_t i = 0; i <= rows; ++i) {
        // Maps 0..rows onto -5..5: with 10 rows, i = 3 gives -2. Rows must not be 0.
        const float v = static_cast<float>(i) * 10.0f / static_cast<float>(rows) - 5.0f;
        for (int32_t k = 0; k <= columns; ++k) {
            const float u = static_cast<float>(k) * 10.0f / static_cast<float>(columns) - 5.0f;
            CZVector3 p;
            if (m_plane == 0) {
                p = CZVector3{u, v, 0.0f};
            } else if (m_plane == 1) {
                // Negating v makes the unflipped corner order run counterclockwise seen from +y,
                // matching +z and +x for the other two planes.
                p = CZVector3{u, 0.0f, -v};
            } else {
                p = CZVector3{0.0f, u, v};
            }
            SetVertexPosition(i * (columns + 1) + k, p);
        }
    }
    AddQuads(columns * rows);
    const bool flip = IsFlipped();
    int32_t q = 0;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t k = 0; k < columns; ++k) {
            // Lower corner of the cell in the row-by-row vertex order. With 10 columns, i = 1 and
            // k = 2 give g = 13 and the corners 13, 14, 25, 24.
            const int32_t g = i * (columns + 1) + k;
            SetQuad(q++, g, g + 1, g + columns + 2, g + columns + 1, flip);
        }
    }
}

int32_t CZMeshGrid::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteLong(m_columns);
    if (result < 0) return result;
    result = stream.WriteLong(m_rows);
    if (result < 0) return result;
    // The maximum of 4 must be the same in ReadData, as both sides pass it to the compact coding.
    result = stream.WriteCompactLong(4, m_plane);
    return result;
}

int32_t CZMeshGrid::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    // Locals keep the members unchanged until every read has succeeded.
    int32_t columns = 0, rows = 0, plane = 0;
    result = stream.ReadLong(columns);
    if (result < 0) return result;
    result = stream.ReadLong(rows);
    if (result < 0) return result;
    result = stream.ReadCompactLong(4, plane);
    if (result < 0) return result;
    // Clamped as the setters clamp: a count of 0 would divide by zero, huge
    // ones would allocate without bound.
    zprim::ClampCountPair(columns, 1, rows, 1);
    m_columns = columns;
    m_rows = rows;
    m_plane = plane;
    return zr::kOk;
}
