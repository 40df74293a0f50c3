#pragma once
// CZBendDeform: bends the part of a mesh that lies along an axis around a
// circular arc, to a set angle or while the user drags.
//
// The bend frame (a pose in the geometry's local space) places the bend:
// from its centre along its local +y axis over the length of the bent zone,
// turning about its local z axis. With R = length / angle, points of the
// frame with 0 < y < length land on (R + (x − R) cos θ, (R − x) sin θ, z),
// θ = y / R; beyond the length the mesh continues straight along the arc's
// end tangent; points with y ≤ 0 stay where they are.
//
// Interactive bending (StartBend ... StartRelease) turns the angle by the
// drag of the pointer, scaled by a progress that rises at the bend rate and
// falls at the release rate; when the release has brought the bend back the
// framework is told that this processor finished.
//
// Parameters: 40500000 bend centre, 40500001 bend axis, 40500002 angle,
// 40500004 length, 40500005 minimum angle, 40500006 maximum angle,
// 40500007 axis preset (0..5 = ±x, ±y, ±z, 6 other).
//
// Ports: inputs (0) itself, (1) the target geometry; output (0) the target.
//
// Stream record (after the processor's): pose record of the frame, float
// angle, minimum, maximum, length (a stream of 1.0.803 or older has one more
// float before the length, dropped). Reference: the target geometry.
#include "foundation/math/Pose.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/deformers/DeformerSupport.h"
#include "geometry/meshes/Vertex.h"
#include "geometry/modifiers/GeomModifier.h"

#include <span>

namespace zbendparam {
inline constexpr CZParamID kCentre = 40500000;
inline constexpr CZParamID kAxis = 40500001;
inline constexpr CZParamID kAngle = 40500002;
inline constexpr CZParamID kLength = 40500004;
inline constexpr CZParamID kMinAngle = 40500005;
inline constexpr CZParamID kMaxAngle = 40500006;
inline constexpr CZParamID kAxisPreset = 40500007;
}  // namespace zbendparam

class CZBendDeform : public CZGeomModifier {
public:
    Z_DECLARE_CLASS_ID(zcid::kBendDeform, CZGeomModifier)
    Z_DECLARE_PARAMS(CZBendDeform, CZGeomModifier)

    CZBendDeform() = default;

    CZEntity* GetTargetGeometry() const override;
    // Marks it loaded, takes the shape's pose and geometry, sets the length
    // to the top of the geometry's local box and joins the geometry's lists.
    void SetTargetFromShape(CZShape* shape);

    const CZPose& GetFrame() const { return m_frame; }
    // The frame's centre and its z axis (the bend axis: a zero vector
    // changes nothing).
    CZVector3 GetCentre() const { return m_frame.position; }
    void SetCentre(const CZVector3& centre) { m_frame.position = centre; }
    CZVector3 GetAxis() const { return m_frame.orientation.GetZAxis(); }
    void SetAxis(const CZVector3& axis);
    // 0..5 = ±x, ±y, ±z, 6 any other axis (setting 6 turns an axis preset to
    // (1, 1, 1); other values change nothing).
    int32_t GetAxisPreset() const;
    void SetAxisPreset(int32_t preset);
    void SetFrame(const CZPose& frame) { m_frame = frame; }
    float GetAngle() const { return m_angle; }
    float GetLength() const { return m_length; }
    float GetMinAngle() const { return m_min; }
    float GetMaxAngle() const { return m_max; }
    void SetAngle(float a);
    void SetLength(float l) { m_length = l > 0.0f ? l : 0.0f; }
    void SetMinAngle(float a) { m_min = a < m_max ? a : m_max; }
    void SetMaxAngle(float a) { m_max = a > m_min ? a : m_min; }
    void SetRates(float bend, float release) {
        m_progress.pushRate = bend;
        m_progress.releaseRate = release;
    }
    float GetProgress() const { return m_progress.progress; }
    bool IsFinished() const { return m_progress.finished; }
    // Since StartBend: the angle follows the drag and the progress.
    bool IsBending() const { return m_interactive; }

    void StartBend();
    // True when there is nothing to release (progress 0): finished at once.
    bool StartRelease();

    int32_t GetInputCount() const override { return 2; }
    int32_t GetOutputCount() const override { return 1; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool NeedsUpdate() const override;
    [[nodiscard]] int32_t Evaluate() override;
    void OnInputEntityRemoved(CZEntity* entity, bool flag) override;
    void OnOutputEntityRemoved(CZEntity* entity, bool flag) override;

    // Element 3 of the centre is the centre in the coordinates of the
    // shape's parent (through the shape's pose, when there is one).
    void GetVct3At(CZParamID id, int32_t element, int32_t space, CZVector3& out) override;
    void SetVct3At(CZParamID id, int32_t element, int32_t space, const CZVector3& v) override;

    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

    // Bends the geometry's vertices by the current angle (no lock taken).
    void BendVertices(std::span<CZVertex> vertices) const;

private:
    void SetTarget(CZGeometry* geometry);
    void UpdateDrag();

    ZEntityLink<CZGeometry> m_target;
    ZEntityLink<CZFullKS> m_shapePose;
    CZPose m_frame;
    float m_angle = 0.0f;
    float m_min = -6.2831855f;
    float m_max = 6.2831855f;
    float m_length = 5.0f;
    struct Snapshot {
        CZPose frame;
        float angle = 0.0f, min = 0.0f, max = 0.0f, length = 0.0f;
        int32_t regenerationCount = -1;  // none taken yet
    } m_snapshot;
    CZVector3 m_previousPoint;
    bool m_hasPrevious = false;
    CZVector3 m_dragDirection{1.0f, 0.0f, 0.0f};
    float m_angleReached = 0.0f;
    float m_dragFactor = 0.0f;
    bool m_interactive = false;
    ZDeformProgress m_progress;
};
