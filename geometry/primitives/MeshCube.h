#pragma once
// CZMeshCube: a box of three edge lengths centred on the origin, 8 vertices
// and 6 quads rebuilt from its sizes whenever they change (at the next
// reading lock).
//
// Stream record: the mesh's record, then size x, size y, size z (floats).
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"

namespace zcubeparam {
inline constexpr CZParamID kSizeX = 10307001;
inline constexpr CZParamID kSizeY = 10307002;
inline constexpr CZParamID kSizeZ = 10307003;
}  // namespace zcubeparam

class CZMeshCube : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeshCube, CZMeshSurface)
    Z_DECLARE_PARAMS(CZMeshCube, CZMeshSurface)

    // A new cube builds its faces at the first reading lock.
    CZMeshCube() { SetForceRegeneration(true); }

    uint16_t GetRecordTag() const override { return zcode::kMeshCube; }
    uint16_t GetRecordEndTag() const override { return zcode::kMeshCube + 1; }

    void CopyFrom(const CZEntity& other) override;
    void UpdateFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    // Vertices 0-3 the +z corners and 4-7 the -z corners, counter-clockwise
    // from (-x, -y); quads +z, +y, -z, -y, +x, -x, wound outward (inward when
    // the geometry is flipped).
    void RegeneratePrimitive() override;
    // Loaded, flat normals and built at once (the texture projector's box).
    void BuildNow();

    CZVector3 GetSize() const { return {m_size[0], m_size[1], m_size[2]}; }
    // One edge length: 0 x, 1 y, 2 z. Setting does nothing while frozen or
    // for an unchanged value.
    template <int kAxis>
    float GetSizeOf() const {
        return m_size[kAxis];
    }
    template <int kAxis>
    void SetSizeOf(float size);

private:
    float m_size[3] = {1.0f, 1.0f, 1.0f};
};
