#pragma once
// A kinematic chain built by hand, laid out as its solvers assume: each bone
// runs along its local x axis from the pivot above it to the pivot below
// it, and the pin turns about the bones' local z axis (its frames turn x
// onto z). One bone: root (kind 0) and an end bone under a ball joint
// (kind 4); two bones: root, upper bone (kind 1) on a ball joint and an end
// bone (kind 2) on a pin joint.
#include "animation/drivers/PoseMixer.h"
#include "animation/joints/KineChain.h"
#include "animation/joints/KineChainUpdater.h"
#include "foundation/math/Quat.h"
#include "foundation/runtime/Result.h"
#include "scene/objects/FullKS.h"

#include <memory>

struct ZChainLayout {
    CZVector3 ballReference{0.5f, 0.25f, 0.0f};  // in the root's frame
    float upperStart = -0.25f;                   // the ball's pivot on the upper bone's x axis
    float upperLength = 1.0f;                    // unscaled
    float lowerLength = 1.0f;                    // unscaled (two bones)
};

struct ZChainRig {
    explicit ZChainRig(bool twoBones) : two(twoBones) {
        if (two) {
            chainBP = std::make_unique<CZKineChain_BP>();
            chain = chainBP.get();
        } else {
            chainB = std::make_unique<CZKineChain_B>();
            chain = chainB.get();
        }
        root.SetKS(&rootPose);
        upper.SetKS(&upperPose);
        lower.SetKS(&lowerPose);
        root.SetJointKind(zchain::kRootBone);
        upper.SetJointKind(two ? zchain::kInnerBone : zchain::kEndBoneUnderBall);
        lower.SetJointKind(zchain::kEndBoneUnderPin);
        (void)chain->AppendChild(&root);  // fresh bones under a fresh chain: never refused
        (void)chain->AppendChild(&upper);
        if (two) (void)chain->AppendChild(&lower);  // fresh bones under a fresh chain: never refused
        upperMixer.SetTarget(&upperPose, zjoint::kPriority);
        lowerMixer.SetTarget(&lowerPose, zjoint::kPriority);
        ball.Setup(&upperPose, &rootPose, &upperMixer);
        if (two) pin.Setup(&lowerPose, &upperPose, &lowerMixer, false);
        Lay(ZChainLayout{});
        if (two)
            updaterBP.SetChain(chain);
        else
            updaterB.SetChain(chain);
    }
    ~ZChainRig() {
        updaterB.Reset();
        updaterBP.Reset();
        ball.Reset();
        pin.Reset();
        upperMixer.Reset();
        lowerMixer.Reset();
        while (chain->GetChildCount() > 0) chain->RemoveChildAt(chain->GetChildCount() - 1);
    }
    ZChainRig(const ZChainRig&) = delete;
    ZChainRig& operator=(const ZChainRig&) = delete;

    void Lay(const ZChainLayout& l) {
        layout = l;
        ball.SetReferencePivot(0, l.ballReference);
        if (!two) {
            // The end bone ends at its own origin.
            ball.SetConstrainedPivot(0, {-l.upperLength, 0.0f, 0.0f});
            return;
        }
        ball.SetConstrainedPivot(0, {l.upperStart, 0.0f, 0.0f});
        CZOrientation xOntoZ;
        xOntoZ.SetFromAxisAngle({0.0f, 1.0f, 0.0f}, -1.5707964f);
        pin.SetReferenceAnchor(0, {l.upperStart + l.upperLength, 0.0f, 0.0f});
        pin.SetReferenceOrientation(0, xOntoZ);
        pin.SetConstrainedAnchor(0, {-l.lowerLength, 0.0f, 0.0f});
        pin.SetConstrainedOrientation(0, xOntoZ);
    }
    CZKineChainUpdater& Updater() {
        return two ? static_cast<CZKineChainUpdater&>(updaterBP) : static_cast<CZKineChainUpdater&>(updaterB);
    }
    CZFullKS& EndPose() { return two ? lowerPose : upperPose; }
    // The joints place the bones: each joint's target goes through its mixer.
    // Every one is evaluated; the answer is 7, or the first other one (5555
    // from a joint while one of its links is missing).
    int32_t Commit() {
        const int32_t results[] = {ball.Evaluate(), upperMixer.Evaluate(), two ? pin.Evaluate() : zr::kOk,
                                   two ? lowerMixer.Evaluate() : zr::kOk};
        for (const int32_t r : results)
            if (r != zr::kOk) return r;
        return zr::kOk;
    }

    bool two;
    ZChainLayout layout;
    CZFullKS rootPose, upperPose, lowerPose;
    CZKineChainBone root, upper, lower;
    std::unique_ptr<CZKineChain_B> chainB;
    std::unique_ptr<CZKineChain_BP> chainBP;
    CZKineChain* chain = nullptr;
    CZPoseMixer upperMixer, lowerMixer;
    CZBallJointCns ball;
    CZPinJointCns pin;
    CZKineChainUpdater_B updaterB;
    CZKineChainUpdater_BP updaterBP;
};
