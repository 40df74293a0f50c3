#pragma once
// Kinematic chains: a composite object whose children are bones hung on
// joints. Child 0 is the root, child 1 the first bone and, in a two-bone
// chain, child 2 the second; the last child is the end bone, whose position
// is the chain's target. Joint k links child k + 1 (constrained) to child k
// (reference): a ball joint for the first bone, a pin joint for the second
// (a shoulder and an elbow).
//
// The chain stores a forward pose (the ball joint's relative orientation
// and, for two bones, the pin angle) and a mode (30400000): 0 inverse
// kinematics (the chain's updater solves for the joints so that the end bone
// reaches its position), 1 off (the joints follow the bones), 2 forward
// kinematics (the updater copies the stored pose into the joints), 3 none.
// A chain that was never given a mode is in mode 3.
//
// The joint list is found among the bones' poses' input processors on first
// use; a slot whose joint is missing (not read yet, or deleted) stays empty
// and the list is looked up again at the next use. Users skip a missing
// joint.
//
// Parameters: 30400000 mode (clamped to [0, 3]); 30401000 (one bone) or
// 30402000 (two bones) the stored ball orientation, element index 3 in the
// chain's frame (root orientation x stored), its auxiliary vector the ball
// joint's reference pivot; 30402001 the stored pin angle.
//
// Record after the object's: the mode (compact, maximum 4), the stored
// orientation, and for two bones the stored angle (float).
//
// CZKineChainBone: a bone, drawn as a wire bone from the pivot of the joint
// above it to the pivot of the joint below it (or its own origin for an end
// bone). Its joint kind says where those points are: 0 root, 1 and 3 inner
// bone, 2 end bone under a pin joint, 4 end bone under a ball joint. Record
// after the object's: the joint kind (compact, maximum 6).
#include "animation/AnimationClassIds.h"
#include "animation/joints/BallJointCns.h"
#include "animation/joints/PinJointCns.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Vector3.h"
#include "scene/objects/CompositeObject.h"
#include "scene/processing/AnimationInterfaces.h"

#include <cstdint>
#include <vector>

namespace zchain {
inline constexpr CZParamID kMode = 30400000;
inline constexpr CZParamID kBallOrientationB = 30401000;
inline constexpr CZParamID kBallOrientationBP = 30402000;
inline constexpr CZParamID kPinAngle = 30402001;

inline constexpr int32_t kModeInverse = 0;
inline constexpr int32_t kModeOff = 1;
inline constexpr int32_t kModeForward = 2;
inline constexpr int32_t kModeNone = 3;

// Joint kinds of a bone.
inline constexpr int32_t kRootBone = 0;
inline constexpr int32_t kInnerBone = 1;
inline constexpr int32_t kEndBoneUnderPin = 2;
inline constexpr int32_t kInnerBone2 = 3;
inline constexpr int32_t kEndBoneUnderBall = 4;
}  // namespace zchain

// The forward pose of a chain in its own frame: the shoulder pivot S, the
// first bone's orientation O1, the elbow E (two bones) and the origin the
// end bone must have.
struct ZChainForwardPose {
    CZVector3 shoulder{0.0f, 0.0f, 0.0f};
    CZOrientation upperOrientation;
    CZVector3 elbow{0.0f, 0.0f, 0.0f};
    CZVector3 endOrigin{0.0f, 0.0f, 0.0f};
};

class CZKineChain : public CZCompositeObject {
public:
    Z_DECLARE_CLASS_KIND(zcid::kKineChain, CZCompositeObject)
    Z_DECLARE_PARAMS(CZKineChain, CZCompositeObject)

    CZKineChain() { m_localBox.SetEmpty(); }

    bool IsCompositeObject() const override { return true; }

    // ---- Kind and mode -------------------------------------------------------------
    // 0 one bone, 1 two bones.
    virtual int32_t GetChainKind() const = 0;
    int32_t GetMode() const { return m_mode; }
    // Stores the mode (the chains add their joints' follow flags).
    virtual void SetMode(int32_t mode) { m_mode = mode; }
    // The parameter's write: clamped to [0, 3], then SetMode.
    void SetModeParam(int32_t mode);
    // The stored pin angle (two bones; 0 for one).
    virtual float GetStoredPinAngle() const { return 0.0f; }

    // ---- Stored pose -----------------------------------------------------------------
    const CZOrientation& GetStoredOrientation() const { return m_storedOrientation; }
    void SetStoredOrientation(const CZOrientation& o) { m_storedOrientation.Assign(o); }
    // Element index 3: in the chain's frame (root orientation x stored).
    void GetStoredOrientationParam(int32_t space, CZOrientation& out) const;
    void SetStoredOrientationParam(int32_t space, const CZOrientation& o);
    // The joints' current values become the stored pose.
    virtual void CapturePose();
    // The stored pose goes to the joints and the end bone moves to where
    // it puts it.
    virtual void ApplyStoredPose();

    // ---- Joints -----------------------------------------------------------------------
    // Joint k (linking child k + 1 to child k), or null when k is outside
    // the list or the joint is missing.
    CZJointCns* GetJoint(int32_t k);
    CZBallJointCns* GetBallJoint(int32_t k);
    CZPinJointCns* GetPinJoint(int32_t k);
    int32_t GetJointSlotCount() const { return static_cast<int32_t>(m_joints.size()); }
    bool IsJointListBuilt() const { return m_jointsListed; }
    // Frees the joint list; the next use builds it again.
    void DropJointList();

    // ---- Bones ------------------------------------------------------------------------
    // Bone i's start and end points by its joint kind, in the bone's frame;
    // false (out unchanged) for another kind, a child that is no bone, or a
    // missing joint.
    bool GetStartPoint(int32_t i, CZVector3& out);
    bool GetEndPoint(int32_t i, CZVector3& out);
    bool GetBonePoints(int32_t i, CZVector3& start, CZVector3& end);
    // Both points through bone i's pose, into the chain's frame.
    bool GetBonePointsInChain(int32_t i, CZVector3& start, CZVector3& end);

    // ---- Poses ------------------------------------------------------------------------
    // The root's (child 0's) pose orientation; the identity without one.
    CZOrientation GetRootOrientation() const;
    // The end bone's (last child's) pose position; false without one.
    bool GetEndPosition(CZVector3& out) const;
    // Sets the end bone's position; its enabled group constraint, when it
    // holds the position, captures its position offset again.
    void SetEndPosition(const CZVector3& p);
    // The first joint's relative orientation; its next evaluation uses it.
    void SetBallOrientation(const CZOrientation& o);
    // The second joint's angle (within the pin joint's own limits).
    void SetPinAngle(float a);
    // One bone: S, O1 and B1; false while a joint or a pose is missing.
    bool ComputeForwardPoseB(ZChainForwardPose& out);
    // Two bones: S, O1, E and B2; false while a joint or a pose is missing.
    bool ComputeForwardPose(ZChainForwardPose& out);

    // ---- Object -----------------------------------------------------------------------
    bool CanMove() const override { return HostOption(); }
    bool CanRotate() const override { return HostOption(); }
    bool CanScale() const override { return HostOption(); }
    // The unit cube about the origin grown by every child's box carried
    // through its pose; rebuilt on every call.
    const CZBox3D* GetLocalBBox() override;

    // ---- Entity -----------------------------------------------------------------------
    bool IsParamWritable(CZParamID id) const override;
    void GetParamAux(CZParamID id, int32_t space, CZVector3& out) override;
    void SetParamAux(CZParamID id, int32_t space, const CZVector3& v) override;
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

protected:
    bool HostOption() const;
    // What both chains do on a mode change (see CZKineChain_B::SetMode).
    void ChangeMode(int32_t mode);
    // The id of the stored orientation parameter.
    CZParamID BallOrientationParam() const {
        return GetChainKind() == 0 ? zchain::kBallOrientationB : zchain::kBallOrientationBP;
    }
    // Turns the joints' follow flags on or off.
    void SetJointsFollow(bool on);
    // The stored pose's class part of the record (after the mode).
    [[nodiscard]] virtual int32_t WriteStoredPose(CZOStream& stream);
    [[nodiscard]] virtual int32_t ReadStoredPose(CZIStream& stream);

    int32_t m_mode = zchain::kModeNone;
    CZOrientation m_storedOrientation;

private:
    // The list is built and every slot holds a joint that links its two
    // bones; else EnsureJointList builds it again.
    bool JointListHolds() const;
    void EnsureJointList();

    CZBox3D m_localBox;
    std::vector<ZEntityLink<CZJointCns>> m_joints;
    bool m_jointsListed = false;
};

class CZKineChain_B final : public CZKineChain {
public:
    Z_DECLARE_CLASS_ID(zcid::kKineChain_B, CZKineChain)
    Z_DECLARE_PARAMS(CZKineChain_B, CZKineChain)

    uint16_t GetRecordTag() const override { return zcode::kKineChain_B; }
    uint16_t GetRecordEndTag() const override { return zcode::kKineChain_B + 1; }

    int32_t GetChainKind() const override { return 0; }
    // Unchanged: nothing. Otherwise stored; 0 and 2 turn the joints' follow
    // off, 1 on; then the end bone is set where it is.
    void SetMode(int32_t mode) override;
};

class CZKineChain_BP final : public CZKineChain {
public:
    Z_DECLARE_CLASS_ID(zcid::kKineChain_BP, CZKineChain)
    Z_DECLARE_PARAMS(CZKineChain_BP, CZKineChain)

    uint16_t GetRecordTag() const override { return zcode::kKineChain_BP; }
    uint16_t GetRecordEndTag() const override { return zcode::kKineChain_BP + 1; }

    int32_t GetChainKind() const override { return 1; }
    void SetMode(int32_t mode) override;

    float GetStoredPinAngle() const override { return m_storedAngle; }
    float GetStoredAngle() const { return m_storedAngle; }
    void SetStoredAngle(float a) { m_storedAngle = a; }
    void CapturePose() override;

protected:
    [[nodiscard]] int32_t WriteStoredPose(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadStoredPose(CZIStream& stream) override;

private:
    float m_storedAngle = 0.0f;
};

class CZKineChainBone final : public CZUnitObject, public IZChainBoneMode {
public:
    Z_DECLARE_CLASS_ID(zcid::kKineChainBone, CZUnitObject)

    CZKineChainBone() { m_localBox.SetEmpty(); }

    uint16_t GetRecordTag() const override { return zcode::kKineChainBone; }
    uint16_t GetRecordEndTag() const override { return zcode::kKineChainBone + 1; }
    bool IsCamera() const override { return false; }
    bool IsLight() const override { return false; }
    bool IsShape() const override { return false; }
    bool IsKineChainBone() const override { return true; }
    bool IsWorld() const override { return false; }

    int32_t GetJointKind() const { return m_jointKind; }
    void SetJointKind(int32_t kind) { m_jointKind = kind; }
    // The framework asks it for the end-bone test (kinds 2 and 4).
    int32_t GetChainMode() const override { return m_jointKind; }
    bool IsEndBone() const {
        return m_jointKind == zchain::kEndBoneUnderPin || m_jointKind == zchain::kEndBoneUnderBall;
    }
    // The chain that holds the bone (its first parent), or null.
    CZKineChain* GetChain() const;

    // Kind 0: an axis cross at the end point; kinds 1-4: the wire bone from
    // start to end (and an axis cross at the end for kinds 2 and 4); nothing
    // for other kinds or outside a chain.
    void Draw(CZDrawContext* drawContext, IZGraphPort* port) override;
    // Rebuilt on every call; empty for other kinds or outside a chain.
    const CZBox3D* GetLocalBBox() override;
    // About both points in the chain's frame; zero outside a chain.
    const CZSphere* GetWorldBoundingSphere() override;

    bool CanMove() const override { return HostOption(); }
    bool CanRotate() const override { return HostOption(); }
    bool CanScale() const override { return HostOption(); }
    bool IsParamWritable(CZParamID id) const override;

    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

private:
    bool HostOption() const;
    // The bone's chain and index in it; false outside a chain.
    bool Locate(CZKineChain*& chain, int32_t& index) const;

    CZBox3D m_localBox;
    CZSphere m_sphere;
    int32_t m_jointKind = 0;
};
