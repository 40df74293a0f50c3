#pragma once
// CZBallJointCns (69): the constrained object turns freely about a pivot it
// shares with the reference object, like a shoulder. The joint keeps a pivot
// in each object's frame and the constrained object's orientation relative
// to the reference object, Q:
//   T        = R_ref x Q                                    (target orientation)
//   position = M_ref x P_ref - T x (P_con scaled by the constrained pose's scale)
// With follow on, Q is first re-derived from where the constrained object
// points (the rotation about its origin that swings its pivot back toward
// the reference pivot, applied to its current orientation), optionally held
// inside a cone around the reference frame's x axis: the constrained frame's
// x axis, taken in parent space, may lie at most half the cone angle away.
// A relative orientation written through its parameter is used as it is for
// the next evaluation only.
//
// Pose A is the constrained object's pose, pose B the reference's.
//
// Parameters: 40210000 / 40210001 constrained / reference pivot, 40210002
// follow, 40210003 relative orientation, 40210005 cone limit on, 40210006 /
// 40210009 constrained / reference frame orientation, 40210007 / 40210008
// and 40210010 / 40210011 their x and y axes, 40210012 the cone's full
// opening angle in [0, 2 pi], 40210013 / 40210014 two stored limits in
// [-pi, pi] (40210015 both), 40210016 / 40210017 the rest position and
// orientation, 40210020 the axis preset of the constrained frame's x axis.
// Element index 3 means parent space (directions through the pose matrix,
// scale included).
//
// Record after the joint data: reference pivot, constrained pivot (three
// floats each), relative orientation, a flags byte (bit 0 follow, bit 1
// limits, bit 2 a stored flag), reference and constrained frame
// orientations, cone angle and the two limits (floats), a stored float.
// Streams of 1.0.813 and older carry bits 0 and 1 only and no stored float.
#include <cstdint>

#include "animation/JointCns.h"
#include "foundation/math/Vector2.h"

namespace zball {
inline constexpr CZParamID kConstrainedPivot = 40210000;
inline constexpr CZParamID kReferencePivot = 40210001;
inline constexpr CZParamID kFollow = 40210002;
inline constexpr CZParamID kRelativeOrientation = 40210003;
inline constexpr CZParamID kLimits = 40210005;
inline constexpr CZParamID kConstrainedFrame = 40210006;
inline constexpr CZParamID kConstrainedXAxis = 40210007;
inline constexpr CZParamID kConstrainedYAxis = 40210008;
inline constexpr CZParamID kReferenceFrame = 40210009;
inline constexpr CZParamID kReferenceXAxis = 40210010;
inline constexpr CZParamID kReferenceYAxis = 40210011;
inline constexpr CZParamID kConeAngle = 40210012;
inline constexpr CZParamID kLimit1 = 40210013;
inline constexpr CZParamID kLimit2 = 40210014;
inline constexpr CZParamID kLimitPair = 40210015;
inline constexpr CZParamID kRestPosition = 40210016;
inline constexpr CZParamID kRestOrientation = 40210017;
inline constexpr CZParamID kAxisPreset = 40210020;
inline constexpr int32_t kAnyAxis = 6;
}  // namespace zball

class CZBallJointCns final : public CZJointCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kBallJointCns, CZJointCns)
    Z_DECLARE_PARAMS(CZBallJointCns, CZJointCns)

    CZBallJointCns();

    uint16_t GetRecordTag() const override { return zcode::kBallJointCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kBallJointCns + 1; }

    // Stores the constrained pose (A), the reference pose (B) and the mixer,
    // and links.
    void Setup(CZFullKS* constrained, CZFullKS* reference, CZProcessor* mixer);

    // ---- Pivots and orientations -------------------------------------------------------
    void GetConstrainedPivot(int32_t space, CZVector3& out) const;
    void SetConstrainedPivot(int32_t space, const CZVector3& v);
    void GetReferencePivot(int32_t space, CZVector3& out) const;
    void SetReferencePivot(int32_t space, const CZVector3& v);
    // Q; in parent space R_ref x Q.
    void GetRelativeOrientation(int32_t space, CZOrientation& out) const;
    // Stores Q and keeps it for the next evaluation even under follow.
    void SetRelativeOrientation(int32_t space, const CZOrientation& v);
    void GetConstrainedFrame(int32_t space, CZOrientation& out) const;
    void SetConstrainedFrame(int32_t space, const CZOrientation& v);
    void GetReferenceFrame(int32_t space, CZOrientation& out) const;
    void SetReferenceFrame(int32_t space, const CZOrientation& v);
    // A frame's x or y axis; writing turns the frame by the shortest
    // rotation from that axis onto the direction (a zero direction changes
    // nothing).
    void GetConstrainedXAxis(int32_t space, CZVector3& out) const { GetAxis(false, 0, space, out); }
    void SetConstrainedXAxis(int32_t space, const CZVector3& v) { SetAxis(false, 0, space, v); }
    void GetConstrainedYAxis(int32_t space, CZVector3& out) const { GetAxis(false, 1, space, out); }
    void SetConstrainedYAxis(int32_t space, const CZVector3& v) { SetAxis(false, 1, space, v); }
    void GetReferenceXAxis(int32_t space, CZVector3& out) const { GetAxis(true, 0, space, out); }
    void SetReferenceXAxis(int32_t space, const CZVector3& v) { SetAxis(true, 0, space, v); }
    void GetReferenceYAxis(int32_t space, CZVector3& out) const { GetAxis(true, 1, space, out); }
    void SetReferenceYAxis(int32_t space, const CZVector3& v) { SetAxis(true, 1, space, v); }

    // ---- Limits -------------------------------------------------------------------------
    bool HasLimits() const { return m_limits; }
    void SetLimits(bool on) {
        m_limits = on;
        MarkGizmoBoxStale();
    }
    float GetConeAngle() const { return m_coneAngle; }
    // Clamped to [0, 2 pi].
    void SetConeAngle(float a);
    float GetLimit1() const { return m_limit1; }
    float GetLimit2() const { return m_limit2; }
    // Clamped to [-pi, pi].
    void SetLimit1(float a);
    void SetLimit2(float a);
    CZVector2 GetLimitPair() const { return {m_limit1, m_limit2}; }
    void SetLimitPair(const CZVector2& v);
    bool IsOrientationSet() const { return m_orientationSet; }
    bool GetStoredFlag() const { return m_storedFlag; }
    float GetStoredFloat() const { return m_storedFloat; }

    // ---- Rest frame -----------------------------------------------------------------------
    // The reference pivot in parent space; setting moves both pivots there.
    void GetRestPosition(CZVector3& out) const override;
    void SetRestPosition(const CZVector3& p);
    // R_ref x F_ref; setting turns the reference frame.
    void GetRestOrientation(CZOrientation& out) const override;
    void SetRestOrientation(const CZOrientation& o);
    // The preset the constrained frame's local x axis matches (within 0.001
    // per component), else 6; writing 0..5 turns that axis onto the preset
    // in the constrained pose's frame, 6 turns an axis matching a preset onto
    // (1, 1, 1).
    int32_t GetAxisPreset() const;
    void SetAxisPreset(int32_t preset);

    // Under follow with no orientation written since the last evaluation, Q
    // from where the constrained object points; the cone limit while on; in
    // every case the written-orientation mark clears.
    void UpdateRelativeOrientation();
    // Brings a candidate relative orientation inside the cone.
    void ApplyConeLimit(CZOrientation& candidate) const;

    // ---- Constraint ---------------------------------------------------------------------
    int32_t GetPositionFreedom(CZTypedValue& value) const override;
    // 0.15 x the summed lengths of both objects' box sizes turned by their
    // poses; 1 when that is 0.
    float GetGizmoRadius() const;
    void ClearCachedGizmo() override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // ---- Processor ------------------------------------------------------------------------
    // 7 after handing the target pose to the mixer; 5555 while a link is
    // missing.
    int32_t Evaluate() override;
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;
    bool IsParamObjectIndependent(CZParamID id) const override;

    // ---- Parameters -----------------------------------------------------------------------
    int32_t GetParamUnit(CZParamID id) const override;
    void GetParamAux(CZParamID id, int32_t space, CZVector3& out) override;
    void SetParamAux(CZParamID id, int32_t space, const CZVector3& v) override;

    // ---- Record ------------------------------------------------------------------------------
    int32_t WriteData(CZOStream& stream) override;
    int32_t ReadData(CZIStream& stream) override;

protected:
    bool ReferenceIsPoseA() const override { return false; }
    CZParamID GetValueParam() const override { return zball::kRelativeOrientation; }
    // The two pivots trade places; the orientations stay.
    void ExchangeFrames() override;

private:
    void GetAxis(bool reference, int32_t axis, int32_t space, CZVector3& out) const;
    void SetAxis(bool reference, int32_t axis, int32_t space, const CZVector3& v);
    void TurnFrameAxis(CZOrientation& frame, int32_t axis, const CZVector3& local);

    CZVector3 m_referencePivot{0.0f, 0.0f, 0.0f};
    CZVector3 m_constrainedPivot{0.0f, 0.0f, 0.0f};
    CZOrientation m_relative;
    bool m_orientationSet = false;
    bool m_storedFlag = true;
    float m_storedFloat = 0.0f;
    bool m_limits = false;
    CZOrientation m_referenceFrame;
    CZOrientation m_constrainedFrame;
    float m_coneAngle = 0.0f;
    float m_limit1 = 0.0f;
    float m_limit2 = 0.0f;
};
