// The pose mixer on its own: absolute channels against the weighted mean of
// random writers computed in double, orientation against Eigen's running
// slerp, the numeric cases of the blending rules, absolute before additive,
// the change counters of an unchanged and of a re-written pose, the graph
// ports, and the election of the base snapshot's holder.
#include "animation/drivers/PoseMixer.h"

#include "foundation/runtime/Result.h"
#include "scene/objects/FullKS.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace pose_mixer_test {

// A pose with one mixer aimed at it. The mixer is declared after the pose and so destroyed first,
// and the destructor detaches it while the pose still exists.
struct ZMixerOnPose {
    ZMixerOnPose(int32_t priority = 2000) { mixer.SetTarget(&pose, priority); }
    ~ZMixerOnPose() { mixer.Reset(); }
    CZFullKS pose;
    CZPoseMixer mixer;
};

CZOrientation ZAboutZ(double degrees) {
    CZOrientation o;
    o.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, static_cast<float>(degrees * M_PI / 180.0));
    return o;
}

// The size of a rotation from its w, between 0 and 180 degrees: a quarter turn has w = 0.7071, and
// twice its arc cosine is 90. The absolute value is needed because q and -q are the same rotation,
// and the cap at 1 keeps a rounded w from giving NaN. Axis and sense are lost, so they need a
// check of their own.
double ZAngleDegrees(const CZOrientation& o) {
    const CZQuat& q = o.GetQuat();
    return 2.0 * std::acos(std::min(1.0, std::fabs(static_cast<double>(q.w)))) * 180.0 / M_PI;
}

TEST(PoseMixer, AbsoluteChannelsAreTheWeightedMeanOfTheirWriters) {
    // A fixed seed repeats the same rounds on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(79);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f), weight(0.05f, 3.0f);
    // Zero, negative and not a number. NaN is the one a careless test lets through: comparing it
    // with zero is false in either direction, so a weight has to be accepted for being above zero,
    // not rejected for being at or below it.
    const float ignored[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int round = 0; round < 200; ++round) {
        ZMixerOnPose m;
        // One to six writers in turn, so the single writer is covered along with the blends.
        const int writers = 1 + round % 6;
        double sumW = 0.0, pos[3] = {0, 0, 0}, scl[3] = {0, 0, 0};
        for (int i = 0; i < writers; ++i) {
            const CZVector3 p{value(rng), value(rng), value(rng)};
            const CZVector3 s{value(rng), value(rng), value(rng)};
            const float w = weight(rng);
            m.mixer.AddPosition(p, w);
            m.mixer.AddScale(s, w);
            // Writers whose weight does not count, among the others.
            m.mixer.AddPosition({99.0f, 99.0f, 99.0f}, ignored[(round + i) % 3]);
            // The index is shifted by one against the position's, so the two channels get
            // different ignored weights in the same step. The value 99 lies far outside the -10 to
            // 10 of the real writers, so a leak would pull the mean visibly.
            m.mixer.AddScale({99.0f, 99.0f, 99.0f}, ignored[(round + i + 1) % 3]);
            sumW += w;
            for (int k = 0; k < 3; ++k) {
                pos[k] += w * static_cast<double>(p[k]);
                scl[k] += w * static_cast<double>(s[k]);
            }
        }
        ASSERT_EQ(m.mixer.Evaluate(), 7);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m.pose.GetPosition()[k], pos[k] / sumW, 2e-4) << round;
            const double mean = scl[k] / sumW;
            // A scale component nearer to zero than 0.01 is committed as 0.01 with its sign kept:
            // a mean of 0.004 becomes 0.01, -0.004 becomes -0.01, and 0 counts as positive.
            // Position has no such floor.
            const double floored = std::fabs(mean) < 0.01 ? (mean >= 0 ? 0.01 : -0.01) : mean;
            EXPECT_NEAR(m.pose.GetScale()[k], floored, 2e-4) << round;
        }
    }
}

// Each writer pulls the result so far toward itself by its share of the weight up to then. Weights
// 1, 1 and 2 give steps of 1/2 and then 2/4. Unlike the mean of the positions, the outcome depends
// on the order of the writers, so the expected value must be built in the same order.
TEST(PoseMixer, OrientationIsTheRunningSlerpOfItsWriters) {
    std::mt19937 rng(7920);
    std::normal_distribution<double> n(0.0, 1.0);
    std::uniform_real_distribution<double> weight(0.1, 2.0);
    for (int round = 0; round < 100; ++round) {
        ZMixerOnPose m;
        Eigen::Quaterniond expected;
        double total = 0.0;
        for (int i = 0; i < 1 + round % 6; ++i) {
            // Four normal draws, normalized, spread evenly over all rotations.
            Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
            q.normalize();
            const double w = weight(rng);
            m.mixer.AddOrientationQuat(CZQuat{static_cast<float>(q.w()), static_cast<float>(q.x()),
                                              static_cast<float>(q.y()), static_cast<float>(q.z())},
                                       static_cast<float>(w));
            m.mixer.AddOrientationQuat(CZQuat{0.0f, 1.0f, 0.0f, 0.0f}, 0.0f);  // ignored
            // The expected quaternion holds nothing until the first writer sets it; a total of 0
            // marks that moment.
            if (total == 0.0) {
                expected = q;
                total = w;
            } else {
                total += w;
                expected = expected.slerp(w / total, q);  // Eigen takes the shorter arc too
            }
        }
        ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
        const CZQuat got = m.pose.GetQuaternion();
        // Two unit quaternions describe the same rotation when their dot product is 1 or -1, hence
        // the absolute value in the check.
        const double dot =
            got.w * expected.w() + got.x * expected.x() + got.y * expected.y() + got.z * expected.z();
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-5) << round;
    }
}

TEST(PoseMixer, BlendingRulesGiveTheDocumentedNumbers) {
    {
        ZMixerOnPose m;
        // The check below is exact, so a lone writer's value must arrive untouched; multiplying by
        // 0.3 and dividing by it again could lose the last bit.
        m.mixer.AddPosition({4.0f, -2.0f, 7.5f}, 0.3f);
        ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
        EXPECT_EQ(m.pose.GetPosition(), (CZVector3{4.0f, -2.0f, 7.5f}))
            << "one writer sets its value exactly";
    }
    {
        ZMixerOnPose m;
        m.mixer.AddPosition({1.0f, 0.0f, 0.0f}, 1.0f);
        // (1 * 1 + 2 * 3) / (1 + 3) = 1.75.
        m.mixer.AddPosition({2.0f, 0.0f, 0.0f}, 3.0f);
        ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
        EXPECT_FLOAT_EQ(m.pose.GetPositionX(), 1.75f);
    }
    {
        ZMixerOnPose m;
        // With a single additive writer a weight under 1 scales the step: 2 * 0.5 = 1.
        m.mixer.AddPositionDelta({2.0f, 0.0f, 0.0f}, 0.5f);
        ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
        EXPECT_EQ(m.pose.GetPosition(), (CZVector3{1.0f, 0.0f, 0.0f}));
    }
    // Two additive writers of equal weight give their mean, (2 + 4) / 2 = 3, on top of the 10
    // already there. The size of the common weight drops out, unlike with the single writer above:
    // at 0.25 the step is still the full 3.
    for (float w : {1.0f, 0.25f}) {
        ZMixerOnPose m;
        m.pose.SetPosition({10.0f, 0.0f, 0.0f});
        m.mixer.AddPositionDelta({2.0f, 0.0f, 0.0f}, w);
        m.mixer.AddPositionDelta({4.0f, 0.0f, 0.0f}, w);
        ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
        EXPECT_FLOAT_EQ(m.pose.GetPositionX(), 13.0f) << "two additive writers add 3 at weight " << w;
    }
    // Half the weight turns half the angle, 45 of 90 degrees. A weight of 2 counts as 1 here: the
    // turn stays at 90 and does not grow to 180.
    for (auto [w, degrees] : {std::pair{0.5f, 45.0}, std::pair{2.0f, 90.0}}) {
        ZMixerOnPose m;
        m.mixer.AddOrientationDelta(ZAboutZ(90.0), w);
        ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
        EXPECT_NEAR(ZAngleDegrees(m.pose.GetOrientation()), degrees, 1e-3) << "weight " << w;
        // The angle alone does not tell the axis; a z axis left in place does.
        EXPECT_NEAR(m.pose.GetOrientation().GetZAxis().z, 1.0f, 1e-6f) << "about z";
    }
    {
        // Weights 0 and -1 change nothing; an unwritten channel keeps its value.
        ZMixerOnPose m;
        m.pose.SetPosition({1.0f, 2.0f, 3.0f});
        m.pose.SetScale({2.0f, 2.0f, 2.0f});
        m.pose.SetOrientation(ZAboutZ(30.0));
        // Taken after the pose has its starting values, which are none of the defaults, so that a
        // commit of an empty channel would show in the values or in this counter.
        const int32_t counter = m.pose.GetChangeCounter();
        for (float w : {0.0f, -1.0f}) {
            m.mixer.AddPosition({9.0f, 9.0f, 9.0f}, w);
            m.mixer.AddPositionDelta({9.0f, 9.0f, 9.0f}, w);
            m.mixer.AddScale({9.0f, 9.0f, 9.0f}, w);
            m.mixer.AddScaleDelta({9.0f, 9.0f, 9.0f}, w);
            m.mixer.AddOrientation(ZAboutZ(80.0), w);
            m.mixer.AddOrientationDelta(ZAboutZ(80.0), w);
        }
        EXPECT_EQ(m.mixer.Evaluate(), 7);
        EXPECT_EQ(m.pose.GetPosition(), (CZVector3{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(m.pose.GetScale(), (CZVector3{2.0f, 2.0f, 2.0f}));
        EXPECT_NEAR(ZAngleDegrees(m.pose.GetOrientation()), 30.0, 1e-3);
        // Stronger than equal values: an unwritten channel must not touch the pose at all.
        EXPECT_EQ(m.pose.GetChangeCounter(), counter);
    }
}

TEST(PoseMixer, AbsoluteChannelsCommitBeforeTheAdditiveOnesAndNothingCarriesOver) {
    ZMixerOnPose m;
    // Added in the other order: the commit still sets before it adds.
    m.mixer.AddPositionDelta({0.0f, 2.0f, 0.0f}, 1.0f);
    m.mixer.AddPosition({1.0f, 0.0f, 0.0f}, 1.0f);
    // An additive scale multiplies: the absolute (2, 1, 0.5) times 3 gives (6, 3, 1.5). Positions
    // add, (1, 0, 0) + (0, 2, 0) = (1, 2, 0).
    m.mixer.AddScaleDelta({3.0f, 3.0f, 3.0f}, 1.0f);
    m.mixer.AddScale({2.0f, 1.0f, 0.5f}, 1.0f);
    m.mixer.AddOrientationDelta(ZAboutZ(20.0), 1.0f);
    // 40 + 20 = 60 degrees; both turns are about z, so their order does not affect the result.
    m.mixer.AddOrientation(ZAboutZ(40.0), 1.0f);
    ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
    EXPECT_EQ(m.pose.GetPosition(), (CZVector3{1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(m.pose.GetScale(), (CZVector3{6.0f, 3.0f, 1.5f}));
    EXPECT_NEAR(ZAngleDegrees(m.pose.GetOrientation()), 60.0, 1e-3);
    // The next frame starts empty.
    ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
    // Had the additive values stayed in the mixer, this second commit would have moved y on to 4
    // and multiplied the scale by 3 again.
    EXPECT_EQ(m.pose.GetPosition(), (CZVector3{1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(m.pose.GetScale(), (CZVector3{6.0f, 3.0f, 1.5f}));
}

TEST(PoseMixer, AnUnchangedPoseKeepsItsCountersAndARewrittenOneRollsThemBack) {
    ZMixerOnPose m;
    m.pose.SetOrientation(ZAboutZ(25.0));
    const int32_t before = m.pose.GetChangeCounter();
    // The pose's own orientation is handed back to it, so the commit finds nothing to change.
    m.mixer.AddOrientation(m.pose.GetOrientation(), 1.0f);
    ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
    EXPECT_EQ(m.pose.GetChangeCounter(), before) << "an equal orientation is not written";

    // With the base snapshot: re-writing the recorded pose through another
    // form of the same values reads as no change.
    m.mixer.Start();
    // The rollback of the counters below rests on this mixer holding the snapshot, so the test
    // stops here if it does not.
    ASSERT_TRUE(m.mixer.HoldsBaseSnapshot());
    m.mixer.AddPosition({1.0f, 2.0f, 3.0f}, 1.0f);
    ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
    const int32_t recorded = m.pose.GetChangeCounter(), recordedScale = m.pose.GetScaleCounter();
    EXPECT_GT(recorded, before) << "a real move counts";
    // A few ulps off: within 1e-6 relative, yet the pose is written.
    m.mixer.AddPositionDelta({0.0f, 0.0f, 5e-7f}, 1.0f);
    // 5e-7 on a position of 3 is about 1.7e-7 relative, and on a scale of 1 it is 5e-7, both under
    // the limit.
    m.mixer.AddScale({1.0f, 1.0f, 1.0f + 5e-7f}, 1.0f);
    ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
    // Shows that the commit really wrote new floats. Without this the unchanged counters could
    // simply mean that no write took place.
    ASSERT_NE(m.pose.GetPositionZ(), 3.0f);
    ASSERT_NE(m.pose.GetScaleZ(), 1.0f);
    EXPECT_EQ(m.pose.GetChangeCounter(), recorded);
    EXPECT_EQ(m.pose.GetScaleCounter(), recordedScale);
    // Half a unit in y is far beyond the tolerance, so the counter keeps its step and the snapshot
    // moves on to the new state.
    m.mixer.AddPosition({1.0f, 2.5f, 3.0f}, 1.0f);
    ASSERT_EQ(zr::kOk, m.mixer.Evaluate());
    EXPECT_GT(m.pose.GetChangeCounter(), recorded) << "a real change stays counted";
    EXPECT_EQ(m.mixer.GetBaseSnapshot()->changeCounter, m.pose.GetChangeCounter()) << "and is recorded";
}

TEST(PoseMixer, PortsAndChannelRelations) {
    // Two rigs, each with a pose of its own, so neither mixer can affect the ports of the other.
    ZMixerOnPose high(5000), group(1000);
    EXPECT_EQ(high.mixer.GetInputCount(), 2);
    EXPECT_EQ(group.mixer.GetInputCount(), 1) << "a group mixer waits for nobody on the pose";
    const ZProcessorPort self = ZGetInputPort(high.mixer, 0), pose = ZGetInputPort(high.mixer, 1);
    EXPECT_EQ(self.entity, &high.mixer);
    EXPECT_EQ(pose.entity, &high.pose);
    EXPECT_EQ(high.mixer.GetInputBound(0), 1000000);
    // The bound on the pose port follows the mixer's own priority: 5000 - 1 = 4999.
    EXPECT_EQ(high.mixer.GetInputBound(1), 4999);
    const ZProcessorPort out = ZGetOutputPort(high.mixer, 0);
    EXPECT_EQ(out.entity, &high.pose);
    EXPECT_EQ(out.id, zparam::kAny);
    EXPECT_EQ(high.mixer.GetPriority(), 5000);

    using namespace zmixer;
    struct Row {
        CZParamID a, b;
        bool related;
    };
    // Two ids are related when they share a channel of the same kind: kPosScale and kOriScale meet
    // in the scale, while kPosOriAdd and kScaleAdd have nothing in common. Absolute and additive
    // channels stay apart even under the same name, as with kAll and kAllAdd. The force port pairs
    // with the position in either order.
    const Row rows[] = {
        {kPosition, kPosOri, true},       {kPosition, kPositionAdd, false}, {kForcePort, kPosition, true},
        {kPosition, kForcePort, true},    {kOrientation, kAll, true},       {kOrientation, kPosScale, false},
        {kScaleAdd, kOriScaleAdd, true},  {kScaleAdd, kScale, false},       {kAll, kAllAdd, false},
        {kAllAdd, kOrientationAdd, true}, {kPosScale, kOriScale, true},     {kPosOriAdd, kScaleAdd, false},
        {kScale, zparam::kAny, true},     {20002000, 40400000, false},
    };
    for (const Row& r : rows) EXPECT_EQ(high.mixer.ParamsRelated(r.a, r.b), r.related) << r.a << " " << r.b;
    // A single channel has a value type; an id that covers several has none.
    EXPECT_EQ(high.mixer.GetParamType(kOrientationAdd), CZValueKind::Ori);
    EXPECT_EQ(high.mixer.GetParamType(kAll), CZValueKind::None);
    EXPECT_FALSE(high.mixer.IsParamWritable(kPosition));
}

TEST(PoseMixer, TheHighestWriterHoldsTheBaseSnapshot) {
    CZFullKS pose;
    std::vector<std::unique_ptr<CZPoseMixer>> mixers;
    // The two mixers at 5000 are there to show how a tie is settled; the list index is the order
    // in which they joined the pose.
    for (int32_t priority : {2000, 5000, 5000, 1000}) {
        mixers.push_back(std::make_unique<CZPoseMixer>());
        mixers.back()->SetTarget(&pose, priority);
    }
    // Reads all mixers at once, so each check also shows that nobody else holds a snapshot.
    auto holders = [&] {
        std::vector<bool> h;
        for (auto& m : mixers) h.push_back(m->HoldsBaseSnapshot());
        return h;
    };
    using H = std::vector<bool>;
    // Starting the mixer of priority 2000 hands the snapshot to one that was never started: the
    // election looks at the mixers aimed at the pose, not at the one that called.
    mixers[0]->Start();
    EXPECT_EQ(holders(), (H{false, true, false, false})) << "the first writer of the highest priority";
    mixers[3]->Start();
    EXPECT_EQ(holders(), (H{false, true, false, false})) << "the holder stays";
    // The mixer being stopped is left out of the election; as the first of the highest priority it
    // would otherwise get the snapshot straight back.
    mixers[1]->Stop();
    EXPECT_EQ(holders(), (H{false, false, true, false})) << "handed to the next of highest priority";
    // The exclusion lasts for one election only, so the mixer stopped before is eligible again.
    mixers[2]->Stop();
    EXPECT_EQ(holders(), (H{false, true, false, false})) << "the stopped one excluded, the other 5000 again";
    // The snapshot records the pose as it is when taken.
    pose.SetPosition({4.0f, 5.0f, 6.0f});
    // Releasing the snapshot first leaves the pose without a holder, so the election that follows
    // takes a new one, with the position just set.
    mixers[1]->FreeBaseSnapshot();
    ZUpdateBasePoseOwner(&pose, nullptr);
    ASSERT_TRUE(mixers[1]->HoldsBaseSnapshot());
    EXPECT_EQ(mixers[1]->GetBaseSnapshot()->position, (CZVector3{4.0f, 5.0f, 6.0f}));
    // Stopping the last writer frees it.
    for (auto& m : mixers) m->Reset();
    // The others have been detached, so this mixer is alone on the pose and its Stop finds nobody
    // to hand the snapshot to.
    CZPoseMixer last;
    last.SetTarget(&pose, 2000);
    last.Start();
    EXPECT_TRUE(last.HoldsBaseSnapshot());
    last.Stop();
    EXPECT_FALSE(last.HoldsBaseSnapshot());
    last.Reset();
}

}  // namespace pose_mixer_test
