#pragma once
// CZSkinDeform: moves the vertices of a skinned mesh with the poses of a set
// of bones by linear blend skinning, with per-vertex weights in percent.
//
// Matrices are used in column form here: a pose's matrix (which maps row
// vectors) enters as its transpose, and a point p becomes X·p. Per bone i:
// Ai the inverse bind matrix, Mi the bone's current placement (from the
// stream while the bones are fixed, from the bone's pose each evaluation
// while they are live), Ci = T × Mi × Ai × B the combined matrix, with B the
// bind matrix and T the inverse of the mesh pose. A vertex p becomes
// q = p + Σ (w/100)(Ci·p − p) over its bones of weight w ≥ 0.001, or Ci·p
// of the first bone weighing at least 99.999. A vertex beyond the weight
// table keeps its position; a bone whose pose is gone keeps its last Mi.
//
// Parameter 40504000 live bones (bool, default true); writable only when the
// embedding host's first option allows it.
//
// Ports: inputs (0) the geometry, (1) the mesh pose, (2 + k) bone pose k;
// output (0) the geometry. Runs again when the geometry, the mesh pose or
// (with live bones) a bone pose changed.
//
// Stream record (after the processor's): B as 16 floats; byte live bones
// (from stream version 3.0.1 on); int32 bone count n; per bone Ai (16
// floats) and, with live bones off, Mi (16 floats); int32 vertex count v;
// per bone v float weights. References: the target shape, an int32 count
// (equal to n), then the bone poses.
#include "foundation/math/Matrix4.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/modifiers/GeomModifier.h"

#include <vector>

namespace zskinparam {
inline constexpr CZParamID kLiveBones = 40504000;
}  // namespace zskinparam

class CZSkinDeform : public CZGeomModifier {
public:
    Z_DECLARE_CLASS_ID(zcid::kSkinDeform, CZGeomModifier)
    Z_DECLARE_PARAMS(CZSkinDeform, CZGeomModifier)

    // Below this weight (percent) a bone is ignored; from the full weight on
    // it alone places the vertex.
    static constexpr float kMinWeight = 0.001f;
    static constexpr float kFullWeight = 99.999f;

    CZSkinDeform();

    CZEntity* GetTargetGeometry() const override;
    // Takes the shape's geometry and pose and the bone poses; every bone
    // starts with identity Ai and Mi and no weights. Marks it loaded.
    void SetTargetFromShape(CZShape* shape, std::span<CZFullKS* const> bones);

    const CZMatrix4& GetBindMatrix() const { return m_bind; }
    void SetBindMatrix(const CZMatrix4& m) { m_bind = m; }
    int32_t GetBoneCount() const { return static_cast<int32_t>(m_bones.size()); }
    // Bone i's matrices (column form); nothing for a bone out of range.
    void SetInverseBindMatrix(int32_t bone, const CZMatrix4& m);
    void SetBoneMatrix(int32_t bone, const CZMatrix4& m);
    const CZMatrix4* GetBoneMatrix(int32_t bone) const;
    // Bone i's weights, one per vertex in percent; nothing out of range.
    void SetWeights(int32_t bone, std::vector<float> weights);
    bool IsLiveBones() const { return m_liveBones; }
    void SetLiveBones(bool on) { m_liveBones = on; }

    int32_t GetInputCount() const override { return GetBoneCount() + 2; }
    int32_t GetOutputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool NeedsUpdate() const override;
    [[nodiscard]] int32_t Evaluate() override;
    void OnInputEntityRemoved(CZEntity* entity, bool flag) override;
    void OnOutputEntityRemoved(CZEntity* entity, bool flag) override;

    // Live bones are writable only where the host allows it.
    bool IsParamWritable(CZParamID id) const override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    struct Bone {
        CZMatrix4 inverseBind;
        CZMatrix4 matrix;
        CZMatrix4 combined;
        ZEntityLink<CZFullKS> pose;
    };
    void DetachAll();
    void AttachAll();

    ZShapeLink m_target;
    CZMatrix4 m_bind;
    std::vector<Bone> m_bones;
    // One array per bone of the weight table.
    std::vector<std::vector<float>> m_weights;
    bool m_liveBones = true;
    CZMatrix4 m_meshPoseMatrix;
    int32_t m_regenerationCount = 0;
};
