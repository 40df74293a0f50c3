#pragma once
// The updaters of the kinematic chains (priority 9000, before the joints'
// 10000): once per frame they turn the chain's mode and the end bone's
// position into joint settings. Inverse kinematics (mode 0) solves for the
// ball joint's orientation (and, for two bones, the pin angle) so that the
// end bone reaches where it is; forward kinematics (mode 2) copies the
// chain's stored pose into the joints; off (1) and other modes do nothing
// (5555).
//
// The solvers assume the chain's layout: each bone runs along its local x
// axis from the pivot above it to the pivot below it, and the pin turns
// about the bones' local z axis.
//
// Ports (joint k is the chain's joint k; a missing joint gives the port
// (null, -1), which the graph skips, and the updater answers 5555):
//   one bone:  inputs (chain, -2), (root pose, -2), (bone pose, 20002011)
//              bound 9000, (joint 0, -2) bound 9999; output (joint 0, -2);
//   two bones: inputs (chain, -2), (root pose, -2), (upper pose, 20002005)
//              bound 9000, (end pose, 20002011) bound 9000, (joint 0, -2)
//              and (joint 1, -2) bound 9999; outputs (joint 0, -2),
//              (joint 1, -2).
//
// Stream: tags 10280/10281 and 10282/10283, the processor data; reference:
// the chain (class 16 or 17).
#include "animation/AnimationClassIds.h"
#include "animation/joints/KineChain.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <span>

class CZKineChainUpdater : public CZProcessor {
public:
    static constexpr int32_t kPriority = 9000;

    ~CZKineChainUpdater() override;

    CZKineChain* GetChain() const { return m_chain.Get(); }
    // Stores the chain (of the class the updater expects, else none) and links.
    void SetChain(CZKineChain* chain);

    // Joins the input lists of the chain and of each joint and the output
    // lists of the joints; leaves them.
    void Link();
    void Unlink();

    // ---- Processor ---------------------------------------------------------------
    int32_t GetPriority() const override { return kPriority; }
    bool IsExposedByName() const override { return false; }
    // The chain, the bone poses, then the joints.
    int32_t GetInputCount() const override { return FirstJointInput() + JointCount(); }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;
    int32_t GetOutputCount() const override { return JointCount(); }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    // By the chain's mode: 0 solve, 7; 2 the stored pose into the joints, 7;
    // otherwise (and while a joint is missing) 5555.
    [[nodiscard]] int32_t Evaluate() override;
    // The inverse-kinematics step alone (7; nothing written for a target at
    // the shoulder or not a number).
    [[nodiscard]] virtual int32_t Solve() = 0;

    // ---- Record --------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

protected:
    virtual int32_t ExpectedChainClass() const = 0;
    virtual int32_t JointCount() const = 0;
    // The parameter read from each of the chain's children, inputs 1 on.
    virtual std::span<const CZParamID> ChildInputParams() const = 0;
    // Index of the first joint input.
    int32_t FirstJointInput() const { return 1 + static_cast<int32_t>(ChildInputParams().size()); }
    // Joint k's port: (joint, -2), or (null, -1) while it is missing.
    void JointPort(int32_t k, CZEntity*& entity, CZParamID& id) const;
    // The pose of the chain's child i, or null.
    CZFullKS* ChildPose(int32_t i) const;
    // All the chain's joints are there; the links follow them.
    bool HasJoints();

private:
    // Relinks (and has the graph rebind) when the chain's joints are no
    // longer the ones linked.
    void FollowJoints();

    ZEntityLink<CZKineChain> m_chain;
    ZEntityLink<CZJointCns> m_linked[2];
};

class CZKineChainUpdater_B final : public CZKineChainUpdater {
public:
    Z_DECLARE_CLASS_ID(zcid::kKineChainUpdater_B, CZProcessor)

    uint16_t GetRecordTag() const override { return zcode::kKineChainUpdater_B; }
    uint16_t GetRecordEndTag() const override { return zcode::kKineChainUpdater_B + 1; }

    // Turns the stored pose's bone by the shortest rotation that takes its
    // origin's direction from the pivot onto the target's.
    [[nodiscard]] int32_t Solve() override;

protected:
    int32_t ExpectedChainClass() const override { return zcid::kKineChain_B; }
    int32_t JointCount() const override { return 1; }
    // The root pose (every parameter) and the bone's position and scale.
    std::span<const CZParamID> ChildInputParams() const override;
};

// The two-bone solve's angles: α the shoulder angle between the upper bone
// and the line to the target, β the pin angle, for bone lengths l1, l2, the
// target distance h and the stored pin angle w (which picks the elbow's
// side). Out of reach, or with a length zero or not finite: both 0.
void ZKineChainSolveAngles(double l1, double l2, double h, float w, double& alpha, double& beta);

class CZKineChainUpdater_BP final : public CZKineChainUpdater {
public:
    Z_DECLARE_CLASS_ID(zcid::kKineChainUpdater_BP, CZProcessor)

    uint16_t GetRecordTag() const override { return zcode::kKineChainUpdater_BP; }
    uint16_t GetRecordEndTag() const override { return zcode::kKineChainUpdater_BP + 1; }

    // Bends the elbow so that the end bone's origin reaches the target, on
    // the side of the stored pose.
    [[nodiscard]] int32_t Solve() override;

protected:
    int32_t ExpectedChainClass() const override { return zcid::kKineChain_BP; }
    int32_t JointCount() const override { return 2; }
    // The root pose (every parameter), the upper bone's scale and the end
    // bone's position and scale.
    std::span<const CZParamID> ChildInputParams() const override;
};
