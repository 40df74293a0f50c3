#pragma once
// Pose constraints: one object's pose follows another pose (the reference)
// with offsets captured when the constraint is set up, so the object keeps
// the position, orientation and scale it had relative to the reference.
//
// CZBasePoseCns holds everything; CZPoseCns (71) is the user's constraint
// (priority 2000, gizmo, writable offsets), CZGroupCns (66) holds a member of
// a group to the group's pose (priority 1000, no gizmo, read-only, hidden
// from name lookups). The constraint only ever writes the pose mixer of the
// constrained pose; that mixer's target is the constrained pose.
//
// Targets from the reference pose R (position p, orientation q, scale s):
//   position, by flag bits 4 (ignore the reference orientation) and 5
//   (ignore the reference scale): both clear R's matrix applied to the
//   offset; bit 4 p + offset * s; bit 5 p + q(offset); both p + offset;
//   orientation q * offset; scale s * factors (per component).
// Captures invert these from the constrained pose (a zero reference scale
// component gives +-3.4028235e38 rather than a division fault).
//
// Parameters: 40206000 position offset (space 3: the target position in the
// parent frame; writing it with space 3 captures the offset from the given
// position), 40206001 orientation offset (space 3: reference * offset),
// 40206002 scale factors (kept at magnitude >= 0.01), 40206003-40206005 the
// channel switches, 40206006 / 40206007 whether the position follows the
// reference orientation / scale.
//
// Record after the constraint data: position offset (3 floats), orientation
// offset, scale factors (3 floats), flags (byte). References: the reference
// pose (class 49), the output mixer (class 120).
#include "animation/AnimationClassIds.h"
#include "animation/drivers/PoseMixer.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Vector3.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/Constraint.h"
#include "scene/processing/GroupCnsOffsets.h"

#include <cstdint>

namespace zposecns {
// The kind id of CZBasePoseCns, which is never made itself.
inline constexpr int32_t kBasePoseCnsKind = 64;
inline constexpr CZParamID kPositionOffset = 40206000;
inline constexpr CZParamID kOrientationOffset = 40206001;
inline constexpr CZParamID kScaleFactors = 40206002;
inline constexpr CZParamID kPositionEnabled = 40206003;
inline constexpr CZParamID kOrientationEnabled = 40206004;
inline constexpr CZParamID kScaleEnabled = 40206005;
inline constexpr CZParamID kFollowOrientation = 40206006;
inline constexpr CZParamID kFollowScale = 40206007;

// Flag bits.
inline constexpr uint8_t kPosition = 1;
inline constexpr uint8_t kOrientation = 2;
inline constexpr uint8_t kScale = 4;
inline constexpr uint8_t kChannels = kPosition | kOrientation | kScale;
inline constexpr uint8_t kIgnoreOrientation = 16;
inline constexpr uint8_t kIgnoreScale = 32;

// Element index (space) meaning "in the parent frame of the pose".
inline constexpr int32_t kParentSpace = 3;
// The smallest magnitude of a scale factor.
inline constexpr float kMinFactor = 0.01f;
}  // namespace zposecns

class CZBasePoseCns : public CZConstraint, public IZPoseCnsSetup, public IZGroupCnsOffsets {
public:
    Z_DECLARE_CLASS_KIND(zposecns::kBasePoseCnsKind, CZConstraint)
    Z_DECLARE_PARAMS(CZBasePoseCns, CZConstraint)

    CZBasePoseCns() = default;

    // ---- Set-up -----------------------------------------------------------------
    // Marks the constraint loaded, stores mixer and reference, joins the
    // reference's reader list and the mixer's writer list, sets all three
    // channels (following orientation and scale) and, with capture, captures
    // every offset from the constrained pose.
    void Setup(CZEntity* reference, CZProcessor* poseMixer, int32_t capture) override;
    // Switching a channel on captures its offset first; either way the
    // framework rebinds the constraint's output. No change: nothing.
    void SetPositionEnabled(bool on) override;
    void SetOrientationEnabled(bool on) override;
    void SetScaleEnabled(bool on) override;
    // Whether the position follows the reference orientation (scale). A
    // change captures the position offset again while that channel is on.
    void SetFollowReferenceOrientation(bool follow);
    void SetFollowReferenceScale(bool follow);
    // Captures again the offsets that a pose parameter covers, whatever the
    // channels: 20002000-20002003 position, 20002004 orientation,
    // 20002005-20002008 scale, 20002010-20002012 the pairs, -2 all three.
    void RecaptureOffsets(CZParamID poseParam) override;
    void RecaptureAllOffsets() override;

    // ---- Values ------------------------------------------------------------------
    const CZVector3& GetRelPosition() const override { return m_positionOffset; }
    // Stores the position offset as given.
    void SetRelPosition(const CZVector3& offset) override { m_positionOffset = offset; }
    const CZOrientation& GetRelOrientation() const override { return m_orientationOffset; }
    void SetRelOrientation(const CZOrientation& offset) override { m_orientationOffset.Assign(offset); }
    const CZVector3& GetScaleFactors() const override { return m_scaleFactors; }
    // Each component raised to magnitude >= 0.01, keeping its sign.
    void SetScaleFactors(const CZVector3& factors) override;
    uint8_t GetFlags() const { return m_flags; }
    // The whole flags byte, without captures or rebinding (group clones).
    void SetFlags(uint8_t flags) { m_flags = flags; }
    bool IsPositionEnabled() const { return (m_flags & zposecns::kPosition) != 0; }
    bool IsOrientationEnabled() const { return (m_flags & zposecns::kOrientation) != 0; }
    bool IsScaleEnabled() const { return (m_flags & zposecns::kScale) != 0; }
    bool FollowsReferenceOrientation() const { return (m_flags & zposecns::kIgnoreOrientation) == 0; }
    bool FollowsReferenceScale() const { return (m_flags & zposecns::kIgnoreScale) == 0; }
    CZPoseMixer* GetOutputMixer() const { return m_mixer.Get(); }
    CZFullKS* GetReferencePose() const { return m_reference.Get(); }

    // The targets the constraint hands to its mixer now (the reference as
    // identity while there is none).
    CZVector3 GetTargetPosition() const;
    CZOrientation GetTargetOrientation() const;
    CZVector3 GetTargetScale() const;

    // ---- Constraint -----------------------------------------------------------------
    CZFullKS* GetConstrainedObject() const override;
    CZEntity* GetReferenceObject() const override { return m_reference.Get(); }
    int32_t GetPositionFreedom(CZTypedValue& value) const override;
    bool SetOutputMixer(CZProcessor* mixer, bool flag) override;

    // ---- Processor --------------------------------------------------------------------
    bool ListensToEdits() const override { return true; }
    int32_t GetInputCount() const override { return (m_flags & zposecns::kChannels) ? 2 : 0; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    [[nodiscard]] int32_t Evaluate() override;
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;

    // ---- Record -------------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    // Parameter accessors (space 3: the parent frame).
    void GetPositionParam(int32_t space, CZVector3& out) const;
    void SetPositionParam(int32_t space, const CZVector3& v);
    void GetOrientationParam(int32_t space, CZOrientation& out) const;
    void SetOrientationParam(int32_t space, const CZOrientation& v);
    // Captures one offset from the constrained pose.
    void CapturePosition();
    void CaptureOrientation();
    void CaptureScale();
    // The position offset that places the constrained object at P.
    CZVector3 PositionOffsetFor(const CZVector3& p) const;
    // The first owner object of a pose, or null.
    static CZObject* OwnerOf(CZEntity* pose);
    void Link();
    void Unlink();
    void Rebind();

private:
    ZEntityLink<CZFullKS> m_reference;
    ZEntityLink<CZPoseMixer> m_mixer;
    CZVector3 m_positionOffset;
    CZOrientation m_orientationOffset;
    CZVector3 m_scaleFactors{1.0f, 1.0f, 1.0f};
    uint8_t m_flags = zposecns::kChannels;
};

class CZPoseCns final : public CZBasePoseCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kPoseCns, CZBasePoseCns)
    static constexpr int32_t kPriority = 2000;

    uint16_t GetRecordTag() const override { return zcode::kPoseCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kPoseCns + 1; }
    int32_t GetPriority() const override { return kPriority; }

    bool IsParamWritable(CZParamID id) const override;
    void GetParamAux(CZParamID id, int32_t space, CZVector3& out) override;
    void SetParamAux(CZParamID id, int32_t space, const CZVector3& v) override;

    void HasOffsets(bool& out) override { out = true; }
    void RecaptureAll() override { OnWatchedParamEdited(2, zparam::kAny); }
    // The same constraint for another pose (or object): the pose's mixer of
    // priority 2000, the same reference, captured offsets and the channels
    // of this one; it follows the reference's orientation and scale.
    CZConstraint* CloneForObject(CZEntity* object) override;

    // Midpoint of the two positions; the rotation of +y onto the line from
    // the constrained position to the reference.
    void GetRestPosition(CZVector3& out) const override;
    void GetRestOrientation(CZOrientation& out) const override;
    void ClearCachedGizmo() override;
    // A line from the reference to the constrained position, with a cube
    // (position offset selected) and an axis tripod (orientation channel) in
    // the target orientation at the constrained position.
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;
    // 0.15 x the summed turned box sizes of both objects; 1 when that is 0.
    float GetGizmoSize() const;
};

class CZGroupCns final : public CZBasePoseCns {
public:
    Z_DECLARE_CLASS_ID(zcid::kGroupCns, CZBasePoseCns)
    static constexpr int32_t kPriority = 1000;

    uint16_t GetRecordTag() const override { return zcode::kGroupCns; }
    uint16_t GetRecordEndTag() const override { return zcode::kGroupCns + 1; }
    int32_t GetPriority() const override { return kPriority; }
    bool IsGroupConstraint() const override { return true; }
    bool IsExposedByName() const override { return false; }
    bool IsGizmoVisible() const override { return false; }

    bool IsParamWritable(CZParamID id) const override;
    int32_t GetParamUnit(CZParamID id) const override;

    // A group constraint always captures.
    void Setup(CZEntity* reference, CZProcessor* poseMixer, int32_t capture) override;
    // The same for another pose with the mixer of priority 1000; the whole
    // flags byte is copied.
    CZConstraint* CloneForObject(CZEntity* object) override;
};
