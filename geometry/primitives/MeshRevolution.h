#pragma once
// CZMeshRevolution: the surface swept by a profile curve turning about an
// axis: the y axis of an axis frame (a pose, origin and identity by
// default). Built only by BuildFromProfile (the geometry generator calls it);
// between builds it is a plain mesh.
//
// Each of N angular positions holds one copy of the profile's e control
// points (vertex p·e + q). A partial sweep has segments + 1 positions, and
// with close-sweep on one more step of quads joins the last position to the
// first. Caps close the profile's first and last point (off for a closed
// profile, and for a partial sweep without close-sweep).
//
// Parameters (ignored while frozen): 10311001 axis direction (Vct3, the
// frame's y axis; a zero vector is ignored), 10311003 segments (long, 2 to
// 100), 10311004 sweep (float radians, -2π to 2π, NaN gives 2π; angle unit),
// 10311005 start cap, 10311006 end cap, 10311007 close a partial sweep
// (bool), 10311008 axis preset 0 to 6 (long, not animatable).
//
// Stream record: the mesh surface's, then the axis frame's pose record,
// int32 segments, float sweep, bytes start cap, end cap, close-sweep.
#include "foundation/math/Pose.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"

namespace zprimparam {
inline constexpr CZParamID kRevolutionAxis = 10311001;
inline constexpr CZParamID kRevolutionSegments = 10311003;
inline constexpr CZParamID kRevolutionSweep = 10311004;
inline constexpr CZParamID kRevolutionStartCap = 10311005;
inline constexpr CZParamID kRevolutionEndCap = 10311006;
inline constexpr CZParamID kRevolutionCloseSweep = 10311007;
inline constexpr CZParamID kRevolutionAxisPreset = 10311008;
inline constexpr int32_t kAngleUnit = 10;
}  // namespace zprimparam

class CZMeshRevolution : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeshRevolution, CZMeshSurface)
    Z_DECLARE_PARAMS(CZMeshRevolution, CZMeshSurface)

    CZMeshRevolution();

    uint16_t GetRecordTag() const override { return zcode::kMeshRevolution; }
    uint16_t GetRecordEndTag() const override { return zcode::kMeshRevolution + 1; }

    void CopyFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    bool IsProceduralNow() const override { return false; }
    void BuildFromProfile(CZShape* profile, CZShape* path) override;

    // The frame's y axis turned onto the normalised direction (from
    // identity); a zero vector changes nothing.
    void SetAxis(const CZVector3& direction);
    CZVector3 GetAxis() const { return m_frame.orientation.GetYAxis(); }
    // 0 +x, 1 +y, 2 +z, 3 -x, 4 -y, 5 -z, 6 none of them.
    int32_t GetAxisPreset() const;
    void SetAxisPreset(int32_t preset);
    void SetSegments(int32_t segments);
    void SetSweep(float sweep);
    void SetStartCap(bool on);
    void SetEndCap(bool on);
    void SetCloseSweep(bool on);
    const CZPose& GetFrame() const { return m_frame; }
    CZPose& GetFrame() { return m_frame; }
    int32_t GetSegments() const { return m_segments; }
    float GetSweep() const { return m_sweep; }
    bool HasStartCap() const { return m_startCap; }
    bool HasEndCap() const { return m_endCap; }
    bool ClosesSweep() const { return m_closeSweep; }

    static int32_t ClampSegments(int32_t segments);
    static float ClampSweep(float sweep);

private:
    // The orientation for an axis direction: identity with its y axis turned
    // onto the normalised direction.
    static CZOrientation AxisOrientation(const CZVector3& direction);
    void SetOrientation(const CZOrientation& orientation);

    CZPose m_frame;
    int32_t m_segments = 8;
    float m_sweep;
    bool m_startCap = false;
    bool m_endCap = false;
    bool m_closeSweep = false;
};
