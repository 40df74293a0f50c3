#pragma once
// CZPinJointCns (68): a hinge. The constrained object turns by an angle θ
// about the x axis of the reference frame (anchor and orientation in the
// reference pose's frame), through the reference anchor; the constrained
// frame (in the constrained pose's frame) equals the reference frame turned
// by θ about that axis:
//   T        = (R_ref x O_ref x X(θ)) x inverse(O_con)   (target orientation)
//   position = M_ref x A_ref - T x (A_con scaled by the constrained scale)
// With follow on, θ is first measured back from where the constrained
// object is (after a drag), kept continuous across ±π (so it may run up to
// ±2π) and, while limits are on, held at the nearer limit once it leaves
// the range. An angle written through its parameter drives the next
// evaluation as it is.
//
// Parameters: 40211000 / 40211001 reference anchor / orientation, 40211002 /
// 40211003 constrained anchor / orientation (element index 3: parent
// space), 40211004 / 40211005 the x axis of each frame (local), 40211006
// follow, 40211007 angle, 40211009 limits on, 40211010 / 40211011 minimum /
// maximum (each kept in [-2π, 2π], not ordered against each other),
// 40211012 both, 40211013 / 40211014 rest position and orientation (the
// reference frame in parent space), 40211015 the hinge axis in parent
// space, 40211016 the axis preset (as the slider's: 0..5 = +x, +y, +z, -x,
// -y, -z of the reference frame in the reference pose's frame, 6 any other).
//
// Record after the joint data: the ranged joints' (the angle as the value).
// The at-limit flag is not stored.
#include "animation/AnimationClassIds.h"
#include "animation/joints/RangedJointCns.h"

#include <cstdint>

namespace zpin {
inline constexpr CZParamID kReferenceAnchor = 40211000;
inline constexpr CZParamID kReferenceOrientation = 40211001;
inline constexpr CZParamID kConstrainedAnchor = 40211002;
inline constexpr CZParamID kConstrainedOrientation = 40211003;
inline constexpr CZParamID kReferenceXAxis = 40211004;
inline constexpr CZParamID kConstrainedXAxis = 40211005;
inline constexpr CZParamID kFollow = 40211006;
inline constexpr CZParamID kAngle = 40211007;
inline constexpr CZParamID kLimits = 40211009;
inline constexpr CZParamID kMinimum = 40211010;
inline constexpr CZParamID kMaximum = 40211011;
inline constexpr CZParamID kRange = 40211012;
inline constexpr CZParamID kRestPosition = 40211013;
inline constexpr CZParamID kRestOrientation = 40211014;
inline constexpr CZParamID kHingeAxis = 40211015;
inline constexpr CZParamID kAxisPreset = 40211016;
inline constexpr int32_t kAnyAxis = 6;
// A measured angle this close to the stored one leaves the stored one.
inline constexpr float kAngleTolerance = 0.0001f;
}  // namespace zpin

// x clamped to [-2π, 2π], then brought into [-π, π] by one turn.
float ZPinNormalizeAngle(float x);
// a clamped to [-π, π], then moved by a turn onto the side of the circle the
// limits lie on when both limits are on one side (>= 0 or <= 0).
float ZPinMapIntoLimits(float a, float minimum, float maximum);
// a (clamped to [-π, π]) or a one turn away, whichever lies nearer the
// previous angle (clamped to [-2π, 2π]): keeps an angle continuous as it
// crosses ±π.
float ZPinUnwrapAngle(float a, float previous);

class CZPinJointCns final : public CZRangedJointCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kPinJointCns, CZRangedJointCns)
    Z_DECLARE_PARAMS(CZPinJointCns, CZRangedJointCns)

    CZPinJointCns();

    uint16_t GetRecordTag() const override { return zcode::kPinJointCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kPinJointCns + 1; }

    // Setup links the constrained pose (A), the reference pose (B) and the
    // mixer; angle 0, follow on, limits off, range [-2π, 2π].

    // ---- Angle and limits ----------------------------------------------------------
    float GetAngle() const { return m_value; }
    // Stores the angle (with limits on and x in [-π, π], mapped onto the
    // limits' side of the circle), keeps it for the next evaluation and
    // clears the at-limit flag.
    void SetAngle(float x);
    // Each clamped to [-2π, 2π]; a change clears the at-limit flag.
    void SetMinimum(float x) override;
    void SetMaximum(float x) override;
    void SetLimits(bool on) {
        m_limits = on;
        MarkGizmoBoxStale();
    }
    bool IsAngleSet() const { return m_valueSet; }
    bool IsAtLimit() const { return m_atLimit != 0; }

    // ---- Frames ----------------------------------------------------------------------
    // The x axis of each frame, local; writing turns that frame by the
    // shortest rotation and nothing else.
    CZVector3 GetReferenceXAxis() const { return m_referenceFrame.orientation.GetXAxis(); }
    void SetReferenceXAxis(const CZVector3& d);
    CZVector3 GetConstrainedXAxis() const { return m_constrainedFrame.orientation.GetXAxis(); }
    void SetConstrainedXAxis(const CZVector3& d);
    // The hinge axis in parent space, from the reference frame's orientation
    // in parent space; setting a non-zero direction turns the reference
    // frame's x axis onto it (shortest rotation).
    CZVector3 GetHingeAxis() const;
    void SetHingeAxis(const CZVector3& d) { SetAxis(d); }

    // The angle measured back from the poses (follow on, no angle written),
    // then held to the limits.
    void UpdateAngle();

    // ---- Constraint --------------------------------------------------------------------
    // Turning about the constrained frame's x axis in parent space.
    int32_t GetOrientationFreedom(CZTypedValue& value) const override;
    CZConstraint* CloneForObject(CZEntity* object) override;
    void ClearCachedGizmo() override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // ---- Processor -----------------------------------------------------------------------
    bool IsParamObjectIndependent(CZParamID id) const override;

    // ---- Record -------------------------------------------------------------------------------
    // The at-limit flag and the written mark clear.
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    // The hinge turns the other way seen from the other object; the
    // at-limit flag clears.
    void ExchangeFrames() override;
    void UpdateValue() override { UpdateAngle(); }
    // O_con in parent space = R_ref x O_ref x X(θ); the anchor stays on the
    // reference anchor whatever turns.
    CZOrientation DemandedFrameInParent() const override;

private:
    uint8_t m_atLimit = 0;
};
