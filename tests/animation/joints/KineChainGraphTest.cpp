// A two-bone chain in a built framework's dependency graph: the updater
// (9000) solves before the joints (10000) place the bones through their
// mixers, so after one frame the end bone is on its target and each bone's
// pivot meets its parent's (Eigen). The end bone's group constraint takes a
// new end position as its offset; an end bone's held joint leaves the
// channels it drives to the group constraint, an inner bone's does not.
#include "animation/AnimationClassIds.h"
#include "animation/constraints/PoseCns.h"
#include "animation/joints/KineChain.h"
#include "animation/joints/KineChainUpdater.h"
#include "foundation/runtime/Result.h"
#include "host/PluginClasses.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/animation/ObjectGraphTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace kine_chain_graph_test {

using V3 = Eigen::Vector3d;

V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// A point of a pose's frame in its parent's frame.
V3 Carry(const CZFullKS& pose, const CZVector3& p) {
    const CZQuat q = pose.GetOrientationRef().GetQuat();
    const Eigen::Quaterniond r(q.w, q.x, q.y, q.z);
    return D(pose.GetPosition()) + r.normalized() * D(p).cwiseProduct(D(pose.GetScale()));
}

struct ZChainGraph : zobjectgraph::ZObjectGraph {
    ZChainGraph() {
        chain = dynamic_cast<CZKineChain_BP*>(f.fw.Entities().CreateObject(zcid::kKineChain_BP));
        chain->SetFramework(&f.fw);
        f.fw.Lifecycle().AddObject(chain, f.Index());
        EXPECT_EQ(zr::kOk, f.world->InsertChild(chain, f.world->GetChildCount()));
        chain->SetKS(NewPose());
        const int32_t kinds[] = {zchain::kRootBone, zchain::kInnerBone, zchain::kEndBoneUnderPin};
        for (int32_t i = 0; i < 3; ++i) {
            bones[i] = dynamic_cast<CZKineChainBone*>(f.fw.Entities().CreateObject(zcid::kKineChainBone));
            bones[i]->SetFramework(&f.fw);
            bones[i]->SetJointKind(kinds[i]);
            f.fw.Lifecycle().AddObject(bones[i], f.Index());
            EXPECT_EQ(zr::kOk, chain->InsertChild(bones[i], i));
            poses[i] = NewPose();
            bones[i]->SetKS(poses[i]);
        }
        poses[0]->SetPosition({0.5f, -0.25f, 0.0f});
        CZOrientation turn;
        turn.SetFromAxisAngle({0.2f, 0.3f, 1.0f}, 0.6f);
        poses[0]->SetOrientation(turn);

        ball = dynamic_cast<CZBallJointCns*>(f.fw.Entities().CreateProcessor(zcid::kBallJointCns));
        ball->SetFramework(&f.fw);
        ball->Setup(poses[1], poses[0], f.fw.Animation().GetPoseMixer(poses[1], zjoint::kPriority, true));
        ball->SetReferencePivot(0, {0.4f, 0.0f, 0.1f});
        ball->SetConstrainedPivot(0, {-0.2f, 0.0f, 0.0f});
        f.fw.Lifecycle().AddProcessorToWorld(ball, f.Index(), true);

        pin = dynamic_cast<CZPinJointCns*>(f.fw.Entities().CreateProcessor(zcid::kPinJointCns));
        pin->SetFramework(&f.fw);
        pin->Setup(poses[2], poses[1], f.fw.Animation().GetPoseMixer(poses[2], zjoint::kPriority, true),
                   false);
        CZOrientation xOntoZ;
        xOntoZ.SetFromAxisAngle({0.0f, 1.0f, 0.0f}, -1.5707964f);
        pin->SetReferenceAnchor(0, {0.8f, 0.0f, 0.0f});
        pin->SetReferenceOrientation(0, xOntoZ);
        pin->SetConstrainedAnchor(0, {-0.7f, 0.0f, 0.0f});
        pin->SetConstrainedOrientation(0, xOntoZ);
        f.fw.Lifecycle().AddProcessorToWorld(pin, f.Index(), true);

        updater =
            dynamic_cast<CZKineChainUpdater_BP*>(f.fw.Entities().CreateProcessor(zcid::kKineChainUpdater_BP));
        updater->SetFramework(&f.fw);
        updater->SetChain(chain);
        f.fw.Lifecycle().AddProcessorToWorld(updater, f.Index(), true);
    }
    CZFullKS* NewPose() {
        auto* pose = dynamic_cast<CZFullKS*>(f.fw.Entities().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(pose, f.Index());
        return pose;
    }
    CZKineChain_BP* chain = nullptr;
    CZKineChainBone* bones[3] = {};
    CZFullKS* poses[3] = {};
    CZBallJointCns* ball = nullptr;
    CZPinJointCns* pin = nullptr;
    CZKineChainUpdater_BP* updater = nullptr;
};

TEST(KineChainGraph, OneFrameSolvesThenPlacesTheBones) {
    ZChainGraph g;
    ASSERT_NE(g.chain, nullptr);
    ASSERT_EQ(g.chain->GetJoint(0), g.ball);
    ASSERT_EQ(g.chain->GetJoint(1), g.pin);
    EXPECT_TRUE(g.updater->IsActive());
    g.chain->SetStoredAngle(-0.5f);
    g.chain->SetLong(zchain::kMode, 0, zchain::kModeInverse);
    for (const CZVector3 target : {CZVector3{1.2f, 0.6f, 0.3f}, CZVector3{0.2f, 1.1f, -0.4f}}) {
        g.poses[2]->SetPosition(target);
        g.Update();
        EXPECT_LE((D(g.poses[2]->GetPosition()) - D(target)).norm(), 1e-4 * 1.5) << target.x;
        CZVector3 p, q;
        g.ball->GetReferencePivot(0, p);
        g.ball->GetConstrainedPivot(0, q);
        EXPECT_LE((Carry(*g.poses[0], p) - Carry(*g.poses[1], q)).norm(), 1e-5);
        g.pin->GetReferenceAnchor(0, p);
        g.pin->GetConstrainedAnchor(0, q);
        EXPECT_LE((Carry(*g.poses[1], p) - Carry(*g.poses[2], q)).norm(), 1e-5);
        // A second frame leaves it there.
        g.Update();
        EXPECT_LE((D(g.poses[2]->GetPosition()) - D(target)).norm(), 1e-4 * 1.5);
    }

    // Forward kinematics: the stored pose, whatever the end bone's position.
    CZOrientation stored;
    stored.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.25f);
    g.chain->SetStoredOrientation(stored);
    g.chain->SetStoredAngle(0.75f);
    g.chain->SetLong(zchain::kMode, 0, zchain::kModeForward);
    g.Update();
    EXPECT_EQ(g.pin->GetAngle(), 0.75f);
    ZChainForwardPose pose;
    ASSERT_TRUE(g.chain->ComputeForwardPose(pose));
    EXPECT_LE((D(g.poses[2]->GetPosition()) - D(pose.endOrigin)).norm(), 1e-5);
}

TEST(KineChainGraph, GroupConstraintsOfBones) {
    ZChainGraph g;
    CZGroupCns* groups[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        groups[i] = dynamic_cast<CZGroupCns*>(g.f.fw.Entities().CreateProcessor(zcid::kGroupCns));
        groups[i]->SetFramework(&g.f.fw);
        groups[i]->Setup(g.chain->GetKS(), g.f.fw.Animation().GetPoseMixer(g.poses[i], 1000, true), 0);
        g.f.fw.Lifecycle().AddProcessorToWorld(groups[i], g.f.Index(), true);
    }
    g.Update();

    // A held joint counts as a driver of an inner bone's pose, not of the
    // end bone's.
    g.ball->SetHeld(true);
    g.pin->SetHeld(true);
    for (int32_t i = 1; i < 3; ++i) g.f.fw.Processors().UpdateGroupCnsChannels(g.poses[i]);
    EXPECT_FALSE(groups[1]->IsPositionEnabled());
    EXPECT_FALSE(groups[1]->IsOrientationEnabled());
    EXPECT_TRUE(groups[2]->IsPositionEnabled());
    EXPECT_TRUE(groups[2]->IsOrientationEnabled());
    // An end bone under a ball joint alike; a root kind does count it.
    g.bones[2]->SetJointKind(zchain::kEndBoneUnderBall);
    g.f.fw.Processors().UpdateGroupCnsChannels(g.poses[2]);
    EXPECT_TRUE(groups[2]->IsPositionEnabled());
    g.bones[2]->SetJointKind(zchain::kRootBone);
    g.f.fw.Processors().UpdateGroupCnsChannels(g.poses[2]);
    EXPECT_FALSE(groups[2]->IsPositionEnabled());
    g.pin->SetHeld(false);
    g.bones[2]->SetJointKind(zchain::kEndBoneUnderPin);
    g.f.fw.Processors().UpdateGroupCnsChannels(g.poses[2]);
    EXPECT_FALSE(groups[2]->IsPositionEnabled()) << "a joint not held drives the end bone too";
    g.pin->SetHeld(true);
    g.f.fw.Processors().UpdateGroupCnsChannels(g.poses[2]);
    ASSERT_TRUE(groups[2]->IsPositionEnabled());

    // Setting the end position: the group constraint takes the new offset
    // (from the chain's pose at the origin, the position itself).
    g.chain->SetEndPosition({2.0f, -1.0f, 0.5f});
    EXPECT_EQ(groups[2]->GetRelPosition(), (CZVector3{2.0f, -1.0f, 0.5f}));
}

}  // namespace kine_chain_graph_test
