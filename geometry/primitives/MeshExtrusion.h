#pragma once
// CZMeshExtrusion: the solid swept by a profile curve along its normal over
// a depth, or along a path curve (follow-path), with scale and twist
// interpolated from the start to the end values (geometry/primitives/ExtrusionBuilder.h).
// Built only by BuildFromProfile (the geometry generator calls it); between
// builds it is a plain mesh, and a live primitive only while it is not
// frozen, does not follow a path and is not twisted.
//
// Parameters (ignored while frozen): 10312003 twist (Vct2: start, end
// radians; angle unit), 10312004 scale (Vct2: start, end factor), 10312005
// segments along the depth (long, 1 to 100), 10312006 depth (float),
// 10312007 start cap, 10312008 end cap (bool).
//
// Stream record: the mesh surface's, then int32 segments, floats depth,
// start scale, end scale, start twist, end twist, bytes start cap, end cap,
// follow-path.
#include "foundation/math/Vector2.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/primitives/ExtrusionBuilder.h"

namespace zprimparam {
inline constexpr CZParamID kExtrusionTwist = 10312003;
inline constexpr CZParamID kExtrusionScale = 10312004;
inline constexpr CZParamID kExtrusionSegments = 10312005;
inline constexpr CZParamID kExtrusionDepth = 10312006;
inline constexpr CZParamID kExtrusionStartCap = 10312007;
inline constexpr CZParamID kExtrusionEndCap = 10312008;
}  // namespace zprimparam

class CZMeshExtrusion : public CZMeshSurface {
public:
    Z_DECLARE_CLASS_ID(zcid::kMeshExtrusion, CZMeshSurface)
    Z_DECLARE_PARAMS(CZMeshExtrusion, CZMeshSurface)

    uint16_t GetRecordTag() const override { return zcode::kMeshExtrusion; }
    uint16_t GetRecordEndTag() const override { return zcode::kMeshExtrusion + 1; }

    // Turns follow-path off.
    void CopyFrom(const CZEntity& other) override;
    // Keeps this extrusion's follow-path flag.
    void UpdateFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    bool IsProcedural() const override { return true; }
    bool IsProceduralNow() const override;
    void BuildFromProfile(CZShape* profile, CZShape* path) override;

    // The builder's parameters as this extrusion holds them (the profile's
    // closed answer of the last build).
    ZExtrusionParams GetBuildParams() const;

    void SetSegments(int32_t segments);
    void SetDepth(float depth);
    void SetScale(const CZVector2& scale);
    void SetTwist(const CZVector2& twist);
    void SetStartCap(bool on);
    void SetEndCap(bool on);
    void SetFollowPath(bool on) { m_followPath = on; }
    int32_t GetSegments() const { return m_params.segments; }
    float GetDepth() const { return m_params.depth; }
    CZVector2 GetScale() const { return {m_params.startScale, m_params.endScale}; }
    CZVector2 GetTwist() const { return {m_params.startTwist, m_params.endTwist}; }
    bool HasStartCap() const { return m_params.startCap; }
    bool HasEndCap() const { return m_params.endCap; }
    bool FollowsPath() const { return m_followPath; }
    bool ProfileWasClosed() const { return m_profileWasClosed; }

    static int32_t ClampSegments(int32_t segments);

private:
    // The pose of the first shape that uses this mesh, null when none does.
    const CZFullKS* FirstOwnerPose() const;

    ZExtrusionParams m_params{1, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, false, false, false, false};
    bool m_followPath = false;
    bool m_profileWasClosed = false;
};
