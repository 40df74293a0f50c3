#pragma once
// CZPushSurfaceDeform: dents a surface under the pointer with a cosine-shaped
// hollow and a small outward ripple that grow over time while the user
// pushes and spring back once released.
//
// Each evaluation the pointer ray (from the view camera through the pointer
// on the near plane) is cut with the front faces near it; their summed
// normal gives the push axis. Vertices within the dent radius of the axis,
// in front and facing it, sink along it by
// (cos(r·π / rmax)·0.5 + 0.5)·depth (limited to the far side of the box)
// and move outward by the ripple. All lengths are relative to the diagonal
// of the shape's box, the depth also scaled by the progress. When every
// affected vertex lies on the axis (rmax = 0) they sink by the full depth
// with no ripple.
//
// Parameters (floats, unit 0): 40501000 dent radius and 40501001 contact
// radius (at least 0.1), 40501002 depth (negative stores 0). Record values
// obey the same limits.
//
// Ports: inputs (0) itself, (1) the geometry, (2) the pose; output (0) the
// geometry. Runs every frame.
//
// Stream record (after the processor's): float contact radius, dent radius,
// depth, progress, three floats ray origin, three floats ray direction.
// Reference: the target shape.
#include "foundation/math/Matrix4.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/deformers/DeformerSupport.h"
#include "geometry/modifiers/GeomModifier.h"

#include <vector>

namespace zpushparam {
inline constexpr CZParamID kDentRadius = 40501000;
inline constexpr CZParamID kContactRadius = 40501001;
inline constexpr CZParamID kDepth = 40501002;
}  // namespace zpushparam

class CZPushSurfaceDeform : public CZGeomModifier {
public:
    Z_DECLARE_CLASS_ID(zcid::kPushSurfaceDeform, CZGeomModifier)
    Z_DECLARE_PARAMS(CZPushSurfaceDeform, CZGeomModifier)

    CZPushSurfaceDeform() = default;

    CZEntity* GetTargetGeometry() const override;
    // Marks it loaded, takes the shape, its geometry and pose and joins
    // their lists.
    void SetTargetFromShape(CZShape* shape);

    float GetDentRadius() const { return m_dentRadius; }
    float GetContactRadius() const { return m_contactRadius; }
    float GetDepth() const { return m_depth; }
    void SetDentRadius(float v) { m_dentRadius = v > 0.1f ? v : 0.1f; }
    void SetContactRadius(float v) { m_contactRadius = v > 0.1f ? v : 0.1f; }
    void SetDepth(float v) { m_depth = v > 0.0f ? v : 0.0f; }
    void SetRates(float push, float release) {
        m_progress.pushRate = push;
        m_progress.releaseRate = release;
    }
    float GetProgress() const { return m_progress.progress; }
    bool IsFinished() const { return m_progress.finished; }
    const CZVector3& GetRayOrigin() const { return m_rayOrigin; }
    const CZVector3& GetRayDirection() const { return m_rayDirection; }
    void SetRay(const CZVector3& origin, const CZVector3& direction);

    void StartPush() { m_progress.Start(m_progress.pushRate); }
    // True when there is nothing to release (progress 0): finished at once.
    bool StartRelease();

    int32_t GetInputCount() const override { return 3; }
    int32_t GetOutputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool NeedsUpdate() const override { return true; }
    [[nodiscard]] int32_t Evaluate() override;
    void OnInputEntityRemoved(CZEntity* entity, bool flag) override;
    void OnOutputEntityRemoved(CZEntity* entity, bool flag) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void Link(CZShape* shape);
    void Push();

    ZShapeLink m_target;
    float m_contactRadius = 0.2f;
    float m_dentRadius = 0.2f;
    float m_depth = 0.2f;
    ZDeformProgress m_progress;
    CZVector3 m_rayOrigin;
    CZVector3 m_rayDirection{0.0f, 0.0f, -1.0f};
    // Per vertex, resized to the vertex count at every evaluation.
    std::vector<uint8_t> m_affected;
    std::vector<float> m_radial;
    std::vector<float> m_axial;
    float m_rmax = 0.0f;
};
