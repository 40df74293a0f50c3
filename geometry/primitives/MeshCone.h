#pragma once
// CZMeshCone: a cone around the y axis, apex up and centred on the origin:
// segments around the axis, a fan of triangles at the apex, rings of quads
// down to the base and a triangulated base (only with more than two
// segments). Regenerated at the next reading lock after a parameter changed.
//
// Parameters (ignored while frozen): 10309000 height, 10309001 base diameter
// (float), 10309002 segments (long, at least 2), 10309003 rings (long, at
// least 1; each count at most 10000 / (2 × the other)).
//
// Stream record: the mesh surface's, then float height, float base diameter,
// int32 segments, int32 rings.
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"

namespace zprimparam {
inline constexpr CZParamID kConeHeight = 10309000;
inline constexpr CZParamID kConeDiameter = 10309001;
inline constexpr CZParamID kConeSegments = 10309002;
inline constexpr CZParamID kConeRings = 10309003;
}  // namespace zprimparam

class CZMeshCone : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeshCone, CZMeshSurface)
    Z_DECLARE_PARAMS(CZMeshCone, CZMeshSurface)

    CZMeshCone() { SetForceRegeneration(true); }

    uint16_t GetRecordTag() const override { return zcode::kMeshCone; }
    uint16_t GetRecordEndTag() const override { return zcode::kMeshCone + 1; }

    void CopyFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    void RegeneratePrimitive() override;

    void SetHeight(float height);
    void SetDiameter(float diameter);
    void SetSegments(int32_t segments);
    void SetRings(int32_t rings);
    float GetHeight() const { return m_height; }
    float GetDiameter() const { return m_diameter; }
    int32_t GetSegments() const { return m_segments; }
    int32_t GetRings() const { return m_rings; }

private:
    float m_height = 2.0f;
    float m_diameter = 2.0f;
    int32_t m_segments = 12;
    int32_t m_rings = 1;
};
