#pragma once
// CZJointCns (kind 65): what the slider, pin and ball joints share. A joint
// connects a constrained object to a reference object the way a mechanical
// joint does: each object carries a joint frame in its own pose frame, the
// joint holds one value (an offset, an angle, a relative orientation) and
// every evaluation computes, from the reference pose and that value, where
// the constrained object must be for the two frames to meet. It hands that
// pose to the constrained object's mixer of priority 10000 and never writes
// the pose itself.
//
// With the follow flag on, the joint first derives its value back from where
// the constrained object is (a drag, another writer), keeps the object on
// its track and publishes the value as its second output; with follow off
// the stored value drives the object.
//
// Links: pose A and pose B (the slider's pose A is its reference, the pin's
// and ball's pose A the constrained object) and the output mixer. The joint
// is an input processor of both poses and an output processor of the mixer.
//
// Ports: inputs 0 the joint itself, 1 the reference pose, 2 the constrained
// pose (bounded by priority - 1, so it reads the pose as lower priorities
// left it), each for every parameter; outputs 0 the mixer's position and
// orientation channel, 1 (follow on) the joint's own value parameter.
//
// Element index 3 on a frame's anchor or orientation parameter means the
// value in the parent space of that frame's pose: points through the pose
// matrix, orientations as pose orientation x stored.
//
// Record after the constraint data: the held flag (one byte). References:
// pose A (class 49), pose B (class 49), the mixer (class 120); reading stops
// at the first failure, keeps the references read before and links only
// when all three were read.
//
// The family: CZFramedJointCns (FramedJointCns.h) adds the two joint frames
// and all that the joints do alike with them; CZRangedJointCns
// (RangedJointCns.h) adds one value with limits and a range, for the slider
// and the pin. Each joint class keeps only what is its own: what its value
// is, where that value puts the constrained frame, and what a turn of the
// reference frame re-fits.
#include "animation/drivers/PoseMixer.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Pose.h"
#include "foundation/math/Vector3.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/Constraint.h"

#include <cstdint>

class CZObject;

namespace zjoint {
inline constexpr int32_t kPriority = 10000;
// Element index (space) meaning "in the parent frame of the pose".
inline constexpr int32_t kParentSpace = 3;
}  // namespace zjoint

class CZJointCns : public CZConstraint {
public:
    Z_DECLARE_CLASS_KIND(zcid::kJointCns, CZConstraint)

    CZJointCns() = default;

    // ---- Links ---------------------------------------------------------------------
    CZFullKS* GetPoseA() const { return m_poseA.Get(); }
    CZFullKS* GetPoseB() const { return m_poseB.Get(); }
    CZPoseMixer* GetOutputMixer() const { return m_mixer.Get(); }
    CZFullKS* GetReferencePose() const { return ReferenceIsPoseA() ? GetPoseA() : GetPoseB(); }
    CZFullKS* GetConstrainedObject() const override { return ReferenceIsPoseA() ? GetPoseB() : GetPoseA(); }
    CZEntity* GetReferenceObject() const override { return GetReferencePose(); }
    // Joins (leaves) the input lists of both poses and the output list of the
    // mixer; leaving skips null links.
    void LinkInputsOutputs();
    void UnlinkInputsOutputs();

    // The mixer given (class 120) becomes the output; the constrained pose
    // becomes that mixer's target, so a joint handed to another object holds
    // that object. False for anything but a pose mixer.
    bool SetOutputMixer(CZProcessor* mixer, bool flag) override;
    // Exchanges the roles of the two objects: the dragged object (the former
    // constrained one) becomes the reference and the other follows it
    // through the mixer given (the former reference's). The frames, the two
    // poses and whatever the class mirrors with them trade places; the
    // framework rebinds the joint.
    void SetReferenceMixer(CZProcessor* mixer);

    // ---- Flags ----------------------------------------------------------------------
    // While held, the pin and ball joints do not re-anchor after edits, and a
    // pose mixer asked with its skip flag passes over the joint.
    bool IsHeld() const { return m_held != 0; }
    void SetHeld(bool on) { m_held = on ? 1 : 0; }
    bool IsFollow() const { return m_follow; }
    // A change stores the flag and has the framework rebind the joint (its
    // output count changes).
    virtual void SetFollow(bool on);

    // ---- Processor -------------------------------------------------------------------
    int32_t GetPriority() const override { return zjoint::kPriority; }
    bool ListensToEdits() const override { return true; }
    int32_t GetInputCount() const override { return 3; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;
    int32_t GetOutputCount() const override { return m_follow ? 2 : 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // The value parameter for a drag of kind bit 0, else none.
    CZParamID GetDragParam(int32_t mode, CZParamID id) override;

    // ---- Parameters ------------------------------------------------------------------
    // Nothing is writable while the embedding host's first option is off;
    // otherwise the rows answer.
    bool IsParamWritable(CZParamID id) const override;
    // Every id but the wildcard.
    bool IsParamAnimatable(CZParamID id) const override { return id != zparam::kAny; }

    // ---- Record ---------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

    // The first owner object of a pose, or null.
    static CZObject* OwnerOf(CZEntity* pose);
    // The pose an entity names: a pose, or an object's pose.
    static CZFullKS* PoseOf(CZEntity* entity);

protected:
    // True when pose A is the reference (slider), false when it is the
    // constrained object (pin, ball).
    virtual bool ReferenceIsPoseA() const = 0;
    // The joint's value parameter (offset, angle, relative orientation).
    virtual CZParamID GetValueParam() const = 0;
    // The class's frames and whatever mirrors with them trade places.
    virtual void ExchangeFrames() = 0;

    // Stores the links (a mixer of another class counts as none) and links.
    void SetLinks(CZFullKS* poseA, CZFullKS* poseB, CZProcessor* mixer);
    // The framework relinks the joint's ports.
    void Rebind();

    // Element index 3 conversions between a frame stored in the pose's frame
    // and its parent space; a missing pose counts as the identity.
    static CZVector3 PointToParent(const CZFullKS* pose, const CZVector3& local);
    static CZVector3 PointFromParent(const CZFullKS* pose, const CZVector3& parent);
    static CZOrientation OriToParent(const CZFullKS* pose, const CZOrientation& local);
    static CZOrientation OriFromParent(const CZFullKS* pose, const CZOrientation& parent);

    bool m_follow = false;

private:
    [[nodiscard]] int32_t ReadRef(CZIStream& stream, int32_t expectedClassId, CZEntity*& out);
    [[nodiscard]] int32_t WriteRef(CZOStream& stream, const CZEntity* entity);

    uint8_t m_held = 0;
    ZEntityLink<CZFullKS> m_poseA;
    ZEntityLink<CZFullKS> m_poseB;
    ZEntityLink<CZPoseMixer> m_mixer;
};
