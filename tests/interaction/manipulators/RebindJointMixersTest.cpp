// Joint rebinding at the start of a position drag: each joint's reference
// hands the lead to the dragged side once, and two objects jointed to each
// other end the walk.
#include "animation/joints/JointCns.h"
#include "interaction/manipulators/ManipObjectAction.h"
#include "tests/animation/ObjectGraphTestSupport.h"

#include <gtest/gtest.h>

namespace rebind_joint_mixers_test {

TEST(RebindJointMixers, TwoObjectsJointedToEachOtherAreReboundOnce) {
    zobjectgraph::ZObjectGraph g;
    CZObject* a = g.Add({0.0f, 0.0f, 0.0f});
    CZObject* b = g.Add({2.0f, 0.0f, 0.0f});
    CZSliderJointCns* aToB = g.Slider(a, b);
    CZSliderJointCns* bToA = g.Slider(b, a);
    ASSERT_NE(aToB, nullptr);
    ASSERT_NE(bToA, nullptr);
    ASSERT_EQ(aToB->GetReferenceObject(), b->GetKS());
    ASSERT_EQ(bToA->GetReferenceObject(), a->GetKS());

    // Dragging a: b's joint is rebound first (its reference a is visited
    // already), then a's own joint hands the lead to a.
    ZRebindJointMixers(g.f.fw, a->GetKS());
    EXPECT_EQ(aToB->GetReferenceObject(), a->GetKS()) << "a leads its joint";
    EXPECT_EQ(aToB->GetConstrainedObject(), b->GetKS());
    EXPECT_EQ(bToA->GetReferenceObject(), b->GetKS()) << "swapped once, not back again";
    EXPECT_EQ(bToA->GetConstrainedObject(), a->GetKS());
}

TEST(RebindJointMixers, AChainHandsTheLeadDownToTheDraggedObject) {
    zobjectgraph::ZObjectGraph g;
    CZObject* a = g.Add({0.0f, 0.0f, 0.0f});
    CZObject* b = g.Add({2.0f, 0.0f, 0.0f});
    CZObject* c = g.Add({4.0f, 0.0f, 0.0f});
    CZSliderJointCns* aToB = g.Slider(a, b);
    CZSliderJointCns* bToC = g.Slider(b, c);
    ZRebindJointMixers(g.f.fw, a->GetKS());
    EXPECT_EQ(aToB->GetReferenceObject(), a->GetKS());
    EXPECT_EQ(bToC->GetReferenceObject(), b->GetKS());
    EXPECT_EQ(bToC->GetConstrainedObject(), c->GetKS());
    // A pose no joint writes changes nothing.
    ZRebindJointMixers(g.f.fw, nullptr);
}

}  // namespace rebind_joint_mixers_test
