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
#include "animation/AnimationClassIds.h"
#include "animation/joints/FramedJointCns.h"
#include "foundation/math/Vector2.h"

#include <cstdint>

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

class CZBallJointCns final : public CZFramedJointCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kBallJointCns, CZFramedJointCns)
    Z_DECLARE_PARAMS(CZBallJointCns, CZFramedJointCns)

    CZBallJointCns();

    uint16_t GetRecordTag() const override { return zcode::kBallJointCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kBallJointCns + 1; }

    // Stores the constrained pose (A), the reference pose (B) and the mixer,
    // and links.
    void Setup(CZFullKS* constrained, CZFullKS* reference, CZProcessor* mixer);

    // ---- Pivots and orientations -------------------------------------------------------
    // The pivots are the frames' anchors.
    void GetConstrainedPivot(int32_t space, CZVector3& out) const { GetConstrainedAnchor(space, out); }
    void SetConstrainedPivot(int32_t space, const CZVector3& v) { SetConstrainedAnchor(space, v); }
    void GetReferencePivot(int32_t space, CZVector3& out) const { GetReferenceAnchor(space, out); }
    void SetReferencePivot(int32_t space, const CZVector3& v) { SetReferenceAnchor(space, v); }
    // Q; in parent space R_ref x Q.
    void GetRelativeOrientation(int32_t space, CZOrientation& out) const;
    // Stores Q and keeps it for the next evaluation even under follow.
    void SetRelativeOrientation(int32_t space, const CZOrientation& v);
    // The frames' orientations.
    void GetConstrainedFrame(int32_t space, CZOrientation& out) const {
        GetConstrainedOrientation(space, out);
    }
    void SetConstrainedFrame(int32_t space, const CZOrientation& v);
    void GetReferenceFrame(int32_t space, CZOrientation& out) const { GetReferenceOrientation(space, out); }
    void SetReferenceFrame(int32_t space, const CZOrientation& v) { SetReferenceOrientation(space, v); }
    // A frame's x or y axis; writing turns the frame by the shortest
    // rotation from that axis onto the direction (a zero direction changes
    // nothing).
    void GetConstrainedXAxis(int32_t space, CZVector3& out) const { GetFrameAxis(false, 0, space, out); }
    void SetConstrainedXAxis(int32_t space, const CZVector3& v) { SetFrameAxis(false, 0, space, v); }
    void GetConstrainedYAxis(int32_t space, CZVector3& out) const { GetFrameAxis(false, 1, space, out); }
    void SetConstrainedYAxis(int32_t space, const CZVector3& v) { SetFrameAxis(false, 1, space, v); }
    void GetReferenceXAxis(int32_t space, CZVector3& out) const { GetFrameAxis(true, 0, space, out); }
    void SetReferenceXAxis(int32_t space, const CZVector3& v) { SetFrameAxis(true, 0, space, v); }
    void GetReferenceYAxis(int32_t space, CZVector3& out) const { GetFrameAxis(true, 1, space, out); }
    void SetReferenceYAxis(int32_t space, const CZVector3& v) { SetFrameAxis(true, 1, space, v); }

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
    // The rest position is the reference pivot in parent space (setting it
    // moves both pivots there); the rest orientation R_ref x F_ref (setting
    // it turns the reference frame only). The axis preset names the
    // constrained frame's local x axis; writing one turns that axis onto the
    // preset in the constrained pose's frame.

    // ---- Relative orientation -------------------------------------------------------------
    // Under follow with no orientation written since the last evaluation, Q
    // from where the constrained object points; the cone limit while on; in
    // every case the written-orientation mark clears.
    void UpdateRelativeOrientation();
    // Brings a candidate relative orientation inside the cone.
    void ApplyConeLimit(CZOrientation& candidate) const;

    // ---- Constraint ---------------------------------------------------------------------
    void ClearCachedGizmo() override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // ---- Processor ------------------------------------------------------------------------
    // Refits after an interactive move mark the gizmo stale: it draws the
    // constrained axis.
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;
    bool IsParamObjectIndependent(CZParamID id) const override;

    // ---- Parameters -----------------------------------------------------------------------
    // The frames' units, and angle for the relative orientation; the
    // auxiliary vector of the relative and both frame orientations is the
    // reference pivot, that of the rest orientation the rest position.
    int32_t GetParamUnit(CZParamID id) const override;
    void GetParamAux(CZParamID id, int32_t space, CZVector3& out) override;
    void SetParamAux(CZParamID id, int32_t space, const CZVector3& v) override;

    // ---- Record ------------------------------------------------------------------------------
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    bool ReferenceIsPoseA() const override { return false; }
    CZParamID GetValueParam() const override { return zball::kRelativeOrientation; }
    // The two pivots trade places; the orientations stay.
    void ExchangeFrames() override;
    const ZFrameParamIds& GetFrameParamIds() const override;
    void UpdateValue() override { UpdateRelativeOrientation(); }
    // T = R_ref x Q, and the constrained frame with it: R_ref x Q x F_con.
    CZOrientation TargetOrientation() const override;
    CZOrientation DemandedFrameInParent() const override;
    // Turning the reference frame re-fits nothing.
    void RefitAfterTurn() override {}
    bool RefitsAfterEdits() const override {
        return !IsHeld() && GetReferencePose() && GetConstrainedObject();
    }
    float GetGizmoFactor() const override { return 0.15f; }
    const CZOrientation& GetPresetFrame() const override { return m_constrainedFrame.orientation; }
    void TurnPresetAxis(const CZVector3& local) override {
        TurnFrameAxis(m_constrainedFrame.orientation, 0, local);
    }

private:
    void GetFrameAxis(bool reference, int32_t axis, int32_t space, CZVector3& out) const;
    void SetFrameAxis(bool reference, int32_t axis, int32_t space, const CZVector3& v);
    void TurnFrameAxis(CZOrientation& frame, int32_t axis, const CZVector3& local);

    CZOrientation m_relative;
    bool m_orientationSet = false;
    bool m_storedFlag = true;
    float m_storedFloat = 0.0f;
    bool m_limits = false;
    float m_coneAngle = 0.0f;
    float m_limit1 = 0.0f;
    float m_limit2 = 0.0f;
};
