#pragma once
// CZMeshSphere: a UV sphere around the origin with its poles on the y axis:
// segments meridians and stacks latitude bands, a fan of triangles at each
// pole and quads between. Regenerated at the next reading lock after a
// parameter changed.
//
// Parameters (ignored while frozen): 10310000 radius (float), 10310001
// segments, 10310002 stacks (long, each at least 2 and at most
// 10000 / (2 × the other)).
//
// Stream record: the mesh surface's, then float radius, int32 segments,
// int32 stacks.
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"

namespace zprimparam {
inline constexpr CZParamID kSphereRadius = 10310000;
inline constexpr CZParamID kSphereSegments = 10310001;
inline constexpr CZParamID kSphereStacks = 10310002;
}  // namespace zprimparam

class CZMeshSphere : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeshSphere, CZMeshSurface)
    Z_DECLARE_PARAMS(CZMeshSphere, CZMeshSurface)

    CZMeshSphere() { SetForceRegeneration(true); }

    uint16_t GetRecordTag() const override { return zcode::kMeshSphere; }
    uint16_t GetRecordEndTag() const override { return zcode::kMeshSphere + 1; }

    void CopyFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    void RegeneratePrimitive() override;

    void SetRadius(float radius);
    void SetSegments(int32_t segments);
    void SetStacks(int32_t stacks);
    float GetRadius() const { return m_radius; }
    int32_t GetSegments() const { return m_segments; }
    int32_t GetStacks() const { return m_stacks; }

private:
    float m_radius = 1.0f;
    int32_t m_segments = 12;
    int32_t m_stacks = 12;
};
