#pragma once
// CZDirectionCns (75): turns an object so that an aim axis fixed in it points
// at a target pose's position; optionally an up axis of the object is then
// turned, as far as the aim allows, toward an up point (mode 1) or along an
// up vector (mode 2). Orientation only, through the mixer of its stored
// priority (default 6000).
//
// With an up mode, the result is O = W x L^-1, W the frame with columns
// (d, U, S) built on the aim direction d and the up direction u, L the frame
// with columns (a, U', S') built on the aim axis a and the up axis s in the
// object: O takes a onto d and s into the plane of d and u, on u's side.
// Without one (or when either frame degenerates) the shortest rotation takes
// the posed aim axis onto d.
//
// Parameters: 40201000 aim axis (space 3: turned by the constrained pose's
// matrix), 40201003 its index in the axis table, 40201004 up axis, 40201005
// its index, 40201006 up mode (below 0 gives 0, above 2 gives 2), 40201007
// up point, 40201008 up vector (parent frame). The zero vector is ignored by
// the axis and vector setters.
//
// Record after the constraint data: aim axis, up axis, up point, up vector
// (3 floats each), up mode (compact, maximum 4), priority (int32). Streams up
// to 1.5.123 hold one float and one bool (both discarded), the aim axis and,
// after 1.5.106, the priority (5000 before). References: constrained pose
// (49), target pose (49), mixer (120).
#include "animation/AnimationClassIds.h"
#include "animation/constraints/ReferencePoseCns.h"

#include <cstdint>

namespace zdirectioncns {
inline constexpr CZParamID kAimAxis = 40201000;
inline constexpr CZParamID kAimAxisIndex = 40201003;
inline constexpr CZParamID kUpAxis = 40201004;
inline constexpr CZParamID kUpAxisIndex = 40201005;
inline constexpr CZParamID kUpMode = 40201006;
inline constexpr CZParamID kUpPoint = 40201007;
inline constexpr CZParamID kUpVector = 40201008;
inline constexpr int32_t kUpNone = 0;
inline constexpr int32_t kUpTowardPoint = 1;
inline constexpr int32_t kUpAlongVector = 2;
inline constexpr int32_t kDefaultPriority = 6000;
// The priority of streams up to 1.5.106.
inline constexpr int32_t kOldPriority = 5000;
}  // namespace zdirectioncns

class CZDirectionCns final : public CZReferencePoseCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kDirectionCns, CZConstraint)
    Z_DECLARE_PARAMS(CZDirectionCns, CZConstraint)

    uint16_t GetRecordTag() const override { return zcode::kDirectionCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kDirectionCns + 1; }
    int32_t GetPriority() const override { return m_priority; }

    // Reads the target's position and the constrained pose's relative pose,
    // writes the mixer's orientation. Set up with Setup (pose, target,
    // mixer); the settings keep their values.
    CZDirectionCns() : CZReferencePoseCns({CZFullKS::kRelPose, zmixer::kOrientation}) {}

    // ---- Settings -----------------------------------------------------------------
    const CZVector3& GetAimAxis() const { return m_aimAxis; }
    void SetAimAxis(const CZVector3& v);
    int32_t GetAimAxisIndex() const { return zaxistable::IndexOf(m_aimAxis); }
    void SetAimAxisIndex(int32_t index) { zaxistable::SetByIndex(m_aimAxis, index); }
    const CZVector3& GetUpAxis() const { return m_upAxis; }
    void SetUpAxis(const CZVector3& v);
    int32_t GetUpAxisIndex() const { return zaxistable::IndexOf(m_upAxis); }
    void SetUpAxisIndex(int32_t index) { zaxistable::SetByIndex(m_upAxis, index); }
    int32_t GetUpMode() const { return m_upMode; }
    void SetUpMode(int32_t mode);
    const CZVector3& GetUpPoint() const { return m_upPoint; }
    void SetUpPoint(const CZVector3& v) { m_upPoint = v; }
    const CZVector3& GetUpVector() const { return m_upVector; }
    void SetUpVector(const CZVector3& v);
    void SetPriority(int32_t priority) { m_priority = priority; }

    // ---- Constraint -----------------------------------------------------------------
    void ClearCachedGizmo() override;

    // ---- Processor --------------------------------------------------------------------
    [[nodiscard]] int32_t Evaluate() override;
    // After the user turned the object by hand, the axis now pointing at the
    // target becomes the aim axis.
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // ---- Record -----------------------------------------------------------------------
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    // Aim axis with space 3: in the parent frame.
    void GetAimAxisParam(int32_t space, CZVector3& out) const;
    void SetAimAxisParam(int32_t space, const CZVector3& v);

    int32_t m_priority = zdirectioncns::kDefaultPriority;
    CZVector3 m_aimAxis{1.0f, 0.0f, 0.0f};
    CZVector3 m_upAxis{0.0f, 1.0f, 0.0f};
    int32_t m_upMode = zdirectioncns::kUpNone;
    CZVector3 m_upPoint{0.0f, 0.0f, 0.0f};
    CZVector3 m_upVector{0.0f, 1.0f, 0.0f};
};
