// What the slider and pin joints hand their shared base as data, checked
// against the values their descriptions give, one row per joint: the poses
// each role takes after a set-up, whichever is pose A, the value's
// parameter (the second output under follow), the limits and range of a
// joint constructed and of one set up, and how a change of roles turns the
// value and the range over.
#include "animation/joints/PinJointCns.h"
#include "animation/joints/SliderJointCns.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numbers>

namespace ranged_joint_cns_test {

struct Row {
    const char* name;
    std::function<std::unique_ptr<CZRangedJointCns>()> make;
    CZParamID valueParam, followParam, limitsParam, rangeParam;
    bool limits;
    float minimum, maximum;
};

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

const Row kRows[] = {
    {"slider", [] { return std::make_unique<CZSliderJointCns>(); }, 40212005, 40212004, 40212007, 40212010,
     true, 0.0f, 5.0f},
    {"pin", [] { return std::make_unique<CZPinJointCns>(); }, 40211007, 40211006, 40211009, 40211012, false,
     -kTwoPi, kTwoPi},
};

TEST(RangedJoint, EachJointAnswersFromTheLayoutItsDescriptionGives) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const auto fresh = row.make();
        EXPECT_EQ(fresh->HasLimits(), row.limits);
        EXPECT_EQ(fresh->GetMinimum(), row.minimum);
        EXPECT_EQ(fresh->GetMaximum(), row.maximum);
        EXPECT_TRUE(fresh->IsFollow());

        CZFullKS reference, constrained;
        CZPoseMixer mixer;
        mixer.SetTarget(&constrained, zjoint::kPriority);
        const auto joint = row.make();
        // A set-up joint starts over whatever it held.
        joint->SetBool(row.limitsParam, !row.limits);
        joint->SetVct2(row.rangeParam, 0, {0.5f, 1.0f});
        joint->SetFloat(row.valueParam, 0, 0.75f);
        joint->SetBool(row.followParam, false);
        joint->Setup(&constrained, &reference, &mixer, false);
        EXPECT_EQ(joint->HasLimits(), row.limits);
        EXPECT_EQ(joint->GetMinimum(), row.minimum);
        EXPECT_EQ(joint->GetMaximum(), row.maximum);
        EXPECT_EQ(joint->GetFloat(row.valueParam, 0), 0.0f);
        EXPECT_TRUE(joint->IsFollow());

        EXPECT_EQ(joint->GetReferenceObject(), &reference);
        EXPECT_EQ(joint->GetConstrainedObject(), &constrained);
        // Input 1 the reference pose, input 2 the constrained pose, whichever
        // of them is pose A.
        EXPECT_EQ(ZGetInputPort(*joint, 1).entity, &reference);
        EXPECT_EQ(ZGetInputPort(*joint, 2).entity, &constrained);
        ASSERT_EQ(joint->GetOutputCount(), 2);
        EXPECT_EQ(ZGetOutputPort(*joint, 1).entity, joint.get());
        EXPECT_EQ(ZGetOutputPort(*joint, 1).id, row.valueParam);

        // Roles exchanged: the value and the range turn over.
        joint->SetRange({0.25f, 1.5f});
        joint->SetFloat(row.valueParam, 0, 0.5f);
        CZPoseMixer other;
        other.SetTarget(&reference, zjoint::kPriority);
        joint->SetReferenceMixer(&other);
        EXPECT_EQ(joint->GetReferenceObject(), &constrained);
        EXPECT_EQ(joint->GetConstrainedObject(), &reference);
        EXPECT_EQ(joint->GetRange(), (CZVector2{-1.5f, -0.25f}));
        EXPECT_EQ(joint->GetFloat(row.valueParam, 0), -0.5f);
        joint->Reset();
        other.Reset();
        mixer.Reset();
    }
}

}  // namespace ranged_joint_cns_test
