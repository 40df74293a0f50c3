#pragma once
// CZMeshCylinder: an open or capped cylinder around the y axis, centred on
// the origin: segments around the axis, rings of quads along it, and an
// optional triangulated cap at the top and at the bottom (only with more
// than two segments). Regenerated at the next reading lock after a parameter
// changed.
//
// Parameters (ignored while frozen): 10308000 height, 10308001 diameter
// (float), 10308002 segments (long, at least 2), 10308003 rings (long, at
// least 1; each count at most 10000 / (2 × the other)), 10308004 top cap,
// 10308005 bottom cap (bool).
//
// Stream record: the mesh surface's, then float height, float diameter,
// int32 segments, int32 rings, byte top cap, byte bottom cap.
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"

namespace zprimparam {
inline constexpr CZParamID kCylinderHeight = 10308000;
inline constexpr CZParamID kCylinderDiameter = 10308001;
inline constexpr CZParamID kCylinderSegments = 10308002;
inline constexpr CZParamID kCylinderRings = 10308003;
inline constexpr CZParamID kCylinderTopCap = 10308004;
inline constexpr CZParamID kCylinderBottomCap = 10308005;
}  // namespace zprimparam

class CZMeshCylinder : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeshCylinder, CZMeshSurface)
    Z_DECLARE_PARAMS(CZMeshCylinder, CZMeshSurface)

    CZMeshCylinder() { SetForceRegeneration(true); }

    uint16_t GetRecordTag() const override { return zcode::kMeshCylinder; }
    uint16_t GetRecordEndTag() const override { return zcode::kMeshCylinder + 1; }

    void CopyFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    void RegeneratePrimitive() override;

    // Marks the cylinder loaded, turns both caps on, switches to crease-angle
    // normals and regenerates at once.
    void CloseAndBuild();

    void SetHeight(float height);
    void SetDiameter(float diameter);
    void SetSegments(int32_t segments);
    void SetRings(int32_t rings);
    void SetTopCap(bool on);
    void SetBottomCap(bool on);
    float GetHeight() const { return m_height; }
    float GetDiameter() const { return m_diameter; }
    int32_t GetSegments() const { return m_segments; }
    int32_t GetRings() const { return m_rings; }
    bool HasTopCap() const { return m_topCap; }
    bool HasBottomCap() const { return m_bottomCap; }

private:
    float m_height = 4.0f;
    float m_diameter = 2.0f;
    int32_t m_segments = 12;
    int32_t m_rings = 1;
    bool m_topCap = false;
    bool m_bottomCap = false;
};
