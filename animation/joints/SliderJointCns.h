#pragma once
// CZSliderJointCns (70): the constrained object slides along a line fixed to
// the reference object. The reference frame (anchor and orientation in the
// reference pose's frame) gives the line: it passes through the reference
// anchor along the frame's x axis. The constrained frame (in the constrained
// pose's frame) is kept parallel to the reference frame, with its anchor at
// offset s along the line:
//   axis = R_ref x (x axis of O_ref)
//   T    = (R_ref x O_ref) x inverse(O_con)               (target orientation)
//   P    = M_ref x A_ref + s axis                           (target anchor)
//   position = P - T x (A_con scaled by the constrained pose's scale)
// With follow on, s is first derived from where the constrained anchor is,
// (M_con x A_con - M_ref x A_ref) . axis, clamped into [minimum, maximum]
// while limits are on; an offset written through its parameter is used as
// it is for the next evaluation only.
//
// Parameters: 40212000 / 40212001 constrained / reference anchor, 40212002 /
// 40212003 their orientations (element index 3: parent space), 40212004
// follow, 40212005 offset, 40212007 limits on, 40212008 / 40212009 minimum /
// maximum, 40212010 both, 40212011 / 40212012 the rest position and
// orientation (the reference frame in parent space), 40212013 the slide
// direction in parent space, 40212014 the axis preset (0..5 = +x, +y, +z,
// -x, -y, -z of the reference frame in the reference pose's frame; 6 any
// other direction). The setters keep minimum <= maximum and, with limits on,
// minimum <= offset <= maximum.
//
// Record after the joint data: the ranged joints' (the offset as the value).
#include "animation/AnimationClassIds.h"
#include "animation/joints/RangedJointCns.h"

#include <cstdint>

namespace zslider {
inline constexpr CZParamID kConstrainedAnchor = 40212000;
inline constexpr CZParamID kReferenceAnchor = 40212001;
inline constexpr CZParamID kConstrainedOrientation = 40212002;
inline constexpr CZParamID kReferenceOrientation = 40212003;
inline constexpr CZParamID kFollow = 40212004;
inline constexpr CZParamID kOffset = 40212005;
inline constexpr CZParamID kLimits = 40212007;
inline constexpr CZParamID kMinimum = 40212008;
inline constexpr CZParamID kMaximum = 40212009;
inline constexpr CZParamID kRange = 40212010;
inline constexpr CZParamID kRestPosition = 40212011;
inline constexpr CZParamID kRestOrientation = 40212012;
inline constexpr CZParamID kDirection = 40212013;
inline constexpr CZParamID kAxisPreset = 40212014;
// The preset that names no axis direction.
inline constexpr int32_t kAnyAxis = 6;
}  // namespace zslider

class CZSliderJointCns final : public CZRangedJointCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kSliderJointCns, CZRangedJointCns)
    Z_DECLARE_PARAMS(CZSliderJointCns, CZRangedJointCns)

    CZSliderJointCns();

    uint16_t GetRecordTag() const override { return zcode::kSliderJointCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kSliderJointCns + 1; }

    // Setup links the constrained pose (B), the reference pose (A) and the
    // mixer; offset 0, range [0, 5], follow and limits on.

    // ---- Value and limits ------------------------------------------------------------
    float GetOffset() const { return m_value; }
    // Stores the offset (clamped while limits are on) and keeps it for the
    // next evaluation even under follow.
    void SetOffset(float x);
    // Each stays on its side of the other; the offset is clamped again while
    // limits are on.
    void SetMinimum(float x) override;
    void SetMaximum(float x) override;
    // Switching on clamps the offset at once; switching off leaves it.
    void SetLimits(bool on);
    bool IsOffsetSet() const { return m_valueSet; }

    // Under follow with no offset written since the last evaluation, the
    // offset from the poses; in every case the written-offset mark clears.
    void UpdateOffsetFromPoses();

    // ---- Constraint -----------------------------------------------------------------------
    int32_t GetOrientationFreedom(CZTypedValue& value) const override;
    // With follow: free along the constrained frame's x axis in parent
    // space; else fixed at the rest position.
    int32_t GetPositionFreedom(CZTypedValue& value) const override;
    // A slider of the same settings on another object's pose, through its
    // mixer of priority 10000, added enabled.
    CZConstraint* CloneForObject(CZEntity* object) override;
    void ClearCachedGizmo() override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    // ---- Processor --------------------------------------------------------------------------
    // The constrained frame's anchor and orientation move with the object.
    bool IsParamObjectIndependent(CZParamID id) const override;

protected:
    void UpdateValue() override { UpdateOffsetFromPoses(); }
    // Parallel to the reference frame, the anchor s along the line: turning
    // the line moves the anchor too.
    CZOrientation DemandedFrameInParent() const override;
    CZVector3 DemandedAnchorInParent() const override;
    void RefitAfterTurn() override;
    // Held or not, the slider keeps its frames on the moved object.
    bool RefitsAfterEdits() const override { return true; }

private:
    void ClampOffset();
};
