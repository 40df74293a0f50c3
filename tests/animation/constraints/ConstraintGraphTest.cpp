// Constraints in a built framework's dependency graph: a pose constraint
// (2000) and a box constraint (4000) on one pose, the box result on top;
// deleting a reference or the constrained object removes its constraints;
// handing an object's constraints to another (the persister's Connect and
// Attach); clones of pose and group constraints.
#include "animation/AnimationClassIds.h"
#include "animation/constraints/BoundsCns.h"
#include "animation/constraints/PoseCns.h"
#include "host/PluginClasses.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/NullObject.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/animation/ObjectGraphTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

namespace constraint_graph_test {

// A null object with a box of its own (the unit cube grown to ±1).
class ZBoxObject : public CZNullObject {
public:
    // The box starts empty so that only the two added points shape it. Two opposite corners are
    // enough for an axis-aligned box: it spans -1 to 1 on each axis.
    ZBoxObject() {
        m_box.SetEmpty();
        m_box.AddPoint({-1.0f, -1.0f, -1.0f});
        m_box.AddPoint({1.0f, 1.0f, 1.0f});
    }
    const CZBox3D* GetLocalBBox() override { return &m_box; }

private:
    CZBox3D m_box;
};

struct ZGraph : zobjectgraph::ZObjectGraph {
    // Sets the constraint up before it enters the world, so it already has its reference and its
    // output mixer when it is added. The mixer belongs to the constrained pose, and the constraint
    // reaches that pose only through it.
    CZPoseCns* PoseCns(CZObject* constrained, CZObject* reference) {
        auto* cns = dynamic_cast<CZPoseCns*>(f.fw.Entities().CreateProcessor(zcid::kPoseCns));
        // The last argument of GetPoseMixer asks for the mixer to be made if the pose has none at
        // this priority; with false the call only looks it up.
        cns->Setup(reference->GetKS(), f.fw.Animation().GetPoseMixer(constrained->GetKS(), 2000, true), 1);
        f.fw.Lifecycle().AddProcessorToWorld(cns, f.Index(), true);
        return cns;
    }
    CZBoundingBoxCns* BoxCns(CZObject* constrained, CZObject* reference) {
        auto* cns = dynamic_cast<CZBoundingBoxCns*>(f.fw.Entities().CreateProcessor(zcid::kBoundingBoxCns));
        // Here the constrained pose comes first and the reference second, while the pose
        // constraint takes only the reference and finds its target through the mixer. Priority
        // 4000 puts the result above that of the 2000 mixer on the same pose.
        cns->Setup(constrained->GetKS(), reference->GetKS(),
                   f.fw.Animation().GetPoseMixer(constrained->GetKS(), 4000, true));
        f.fw.Lifecycle().AddProcessorToWorld(cns, f.Index(), true);
        return cns;
    }
};

TEST(ConstraintGraph, ABoxConstraintLandsOnTopOfAPoseConstraint) {
    ZGraph g;
    CZObject* leader = g.Add("leader", {5.0f, 0.0f, 0.0f});
    CZObject* room = g.Add(new ZBoxObject, "room", {0.0f, 0.0f, 0.0f});
    CZObject* follower = g.Add("follower", {5.0f, 0.0f, 0.5f});
    CZPoseCns* pose = g.PoseCns(follower, leader);
    CZBoundingBoxCns* box = g.BoxCns(follower, room);
    box->SetKeepInside(true);
    // Without own bounds the follower's origin is what gets held. The pose constraint wants (5, 0,
    // 0.5); the box reaches 1 on x, so only x changes, from 5 to 1.
    box->SetUseOwnBounds(false);
    g.Update();
    EXPECT_EQ(follower->GetKS()->GetPosition(), (CZVector3{1.0f, 0.0f, 0.5f})) << "the box has the last word";
    // The follower began 0.5 above the leader on z. That offset added to (0.25, -0.5, 0) gives
    // (0.25, -0.5, 0.5), which lies within ±1 on each axis.
    leader->GetKS()->SetPosition({0.25f, -0.5f, 0.0f});
    g.Update();
    EXPECT_EQ(follower->GetKS()->GetPosition(), (CZVector3{0.25f, -0.5f, 0.5f})) << "inside: the pose rules";

    // Deleting the reference removes the pose constraint; deleting the
    // constrained object removes the box constraint.
    const CZEntityAddr poseLink(pose), boxLink(box);
    // From here the constraints are checked through their entity addresses, which give null once
    // the entity is gone, so the raw pointers need not be touched.
    g.f.fw.GetUniverse()->DestroyEntityNow(leader, true);
    EXPECT_EQ(poseLink.GetEntity(), nullptr);
    // The box constraint refers to the room and the follower, not to the leader, so it must
    // outlive this deletion.
    EXPECT_NE(boxLink.GetEntity(), nullptr);
    g.Update();
    g.f.fw.GetUniverse()->DestroyEntityNow(follower, true);
    EXPECT_EQ(boxLink.GetEntity(), nullptr);
    g.Update();
}

TEST(ConstraintGraph, DeletingTheBoxReferenceRemovesTheBoxConstraint) {
    ZGraph g;
    CZObject* room = g.Add(new ZBoxObject, "room", {0.0f, 0.0f, 0.0f});
    CZObject* chair = g.Add("chair", {0.0f, 0.0f, 0.0f});
    const CZEntityAddr link(g.BoxCns(chair, room));
    g.Update();
    g.f.fw.GetUniverse()->DestroyEntityNow(room, true);
    EXPECT_EQ(link.GetEntity(), nullptr);
    // A further update shows that the graph still runs with the constraint gone.
    g.Update();
}

TEST(ConstraintGraph, HandedOverConstraintsHoldTheNewObject) {
    ZGraph g;
    CZObject* leader = g.Add("leader", {1.0f, 2.0f, 3.0f});
    CZObject* old = g.Add("chair", {2.0f, 2.0f, 3.0f});
    CZObject* incoming = g.Add("_chair", {2.0f, 2.0f, 3.0f});
    // The offset held is the chair's place relative to the leader: (2, 2, 3) - (1, 2, 3) = (1, 0,
    // 0).
    CZPoseCns* cns = g.PoseCns(old, leader);
    g.f.fw.Animation().HandOverPoseConstraints(old, incoming);
    EXPECT_EQ(cns->GetConstrainedObject(), incoming->GetKS());
    // Passing false matters: true would make a new mixer and hide whether the old one went.
    EXPECT_EQ(g.f.fw.Animation().GetPoseMixer(old->GetKS(), 2000, false), nullptr)
        << "the emptied mixer went";
    // With the leader at the origin the new object must land on the offset itself, (1, 0, 0),
    // while the old one, no longer driven, stays where it was.
    leader->GetKS()->SetPosition({0.0f, 0.0f, 0.0f});
    g.Update();
    EXPECT_EQ(incoming->GetKS()->GetPosition(), (CZVector3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(old->GetKS()->GetPosition(), (CZVector3{2.0f, 2.0f, 3.0f}));
}

TEST(ConstraintGraph, ClonesFollowOrientationAndScaleWhileGroupClonesKeepEveryFlag) {
    ZGraph g;
    CZObject* leader = g.Add("leader", {0.0f, 0.0f, 0.0f});
    CZObject* a = g.Add("a", {1.0f, 0.0f, 0.0f});
    CZObject* b = g.Add("b", {0.0f, 1.0f, 0.0f});
    CZPoseCns* cns = g.PoseCns(a, leader);
    // Following is switched off on the source so that the flags of the clone show whether these
    // settings were copied; they were not.
    cns->SetFollowReferenceOrientation(false);
    cns->SetFollowReferenceScale(false);
    cns->SetScaleEnabled(false);
    auto* clone = dynamic_cast<CZPoseCns*>(cns->CloneForObject(b));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetFlags(), 3) << "position and orientation, following orientation and scale";
    EXPECT_EQ(clone->GetConstrainedObject(), b->GetKS());
    // The offset is measured from b to the leader at the origin. A copied offset would have been
    // a's, (1, 0, 0).
    EXPECT_EQ(clone->GetRelPosition(), (CZVector3{0.0f, 1.0f, 0.0f})) << "captured";
    EXPECT_TRUE(clone->IsActive());
    EXPECT_FLOAT_EQ(clone->GetGizmoSize(), 1.0f) << "objects without boxes";

    auto* group = dynamic_cast<CZGroupCns*>(g.f.fw.Entities().CreateProcessor(zcid::kGroupCns));
    group->Setup(leader->GetKS(), g.f.fw.Animation().GetPoseMixer(a->GetKS(), 1000, true), 0);
    // An uneven bit pattern (bits 0, 4 and 5), so a clone that fell back to other flags would
    // show.
    group->SetFlags(0x31);
    g.f.fw.Lifecycle().AddProcessorToWorld(group, g.f.Index(), true);
    auto* groupClone = dynamic_cast<CZGroupCns*>(group->CloneForObject(b));
    ASSERT_NE(groupClone, nullptr);
    EXPECT_EQ(groupClone->GetFlags(), 0x31);
    EXPECT_EQ(groupClone->GetOutputMixer()->GetPriority(), 1000);
}

}  // namespace constraint_graph_test
