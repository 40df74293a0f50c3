#pragma once
// CZMeshGrid: a flat 10 × 10 square centred on the origin, divided into
// columns × rows quads, in the x-y plane (0), the x-z plane (1, z = -v), the
// y-z plane (2 and any other value) or not generated at all (3: the grid
// keeps whatever vertices and faces it has). Regenerated at the next reading
// lock after a parameter changed.
//
// Parameters (ignored while frozen): 10306000 columns, 10306001 rows (long,
// each at least 1 and at most 10000 / (2 × the other)).
//
// Stream record: the mesh surface's, then int32 columns, int32 rows, compact
// plane (maximum 4).
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"

namespace zprimparam {
inline constexpr CZParamID kGridColumns = 10306000;
inline constexpr CZParamID kGridRows = 10306001;
}  // namespace zprimparam

class CZMeshGrid : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeshGrid, CZMeshSurface)
    Z_DECLARE_PARAMS(CZMeshGrid, CZMeshSurface)

    CZMeshGrid() { SetForceRegeneration(true); }

    uint16_t GetRecordTag() const override { return zcode::kMeshGrid; }
    uint16_t GetRecordEndTag() const override { return zcode::kMeshGrid + 1; }

    void CopyFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    void RegeneratePrimitive() override;

    // Marks the grid loaded and regenerates at once.
    void BuildNow();

    void SetColumns(int32_t columns);
    void SetRows(int32_t rows);
    void SetPlane(int32_t plane) { m_plane = plane; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetPlane() const { return m_plane; }

private:
    int32_t m_columns = 10;
    int32_t m_rows = 10;
    int32_t m_plane = 0;
};
