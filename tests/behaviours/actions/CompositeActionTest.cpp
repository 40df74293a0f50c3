// Composite actions: the four sequence modes, the random mode's
// distribution, duration and running state, and cycles of composites.
#include "foundation/math/Random.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace composite_action_test {

// A composite with n recording children.
struct Rig {
    explicit Rig(int n, int32_t mode) {
        composite.SetFramework(&fw);
        composite.SetSequenceMode(mode);
        for (int i = 0; i < n; ++i) {
            // The vector owns the children and the composite gets plain pointers. Each child has
            // its own allocation, so these pointers stay valid while the vector grows.
            children.push_back(std::make_unique<ZRecordingAction>());
            children.back()->SetFramework(&fw);
            composite.AddChild(children.back().get());
        }
    }
    // Which children ran, one letter per call: "0+" executed, "0-" stopped.
    std::string Ran() {
        // The result is grouped by child, not by time: "0+1+" does not tell which ran first. The
        // records are cleared, so each call reports what happened since the last one; tests that
        // need the order call it after every step.
        std::string all;
        for (size_t i = 0; i < children.size(); ++i) {
            for (const std::string& c : children[i]->calls)
                all += std::to_string(i) + (c == "Stop" ? "-" : "+");
            children[i]->calls.clear();
        }
        return all;
    }

    ZFakeRoleFramework<ZFakeSensorServices> fw;
    std::vector<std::unique_ptr<ZRecordingAction>> children;
    // Declared last and so destroyed first, while the children and the framework it points to
    // still exist.
    CZCompositeAction composite;
};

TEST(CompositeAction, ModeOneRunsEveryChild) {
    Rig rig(3, 1);
    rig.composite.Execute(0.0f);
    EXPECT_EQ(rig.Ran(), "0+1+2+");
    rig.composite.Stop();
    EXPECT_EQ(rig.Ran(), "0-1-2-");
    Rig none(0, 1);
    // With no children there is nothing to select, and the current index stays at -1.
    none.composite.Execute(0.0f);
    EXPECT_EQ(none.composite.GetCurrentIndex(), -1);
}

TEST(CompositeAction, ModeThreeRunsTheNextChildAndStopsAtTheLast) {
    Rig rig(3, 3);
    std::string ran;
    for (int i = 0; i < 4; ++i) {
        rig.composite.Execute(0.0f);
        // The bar closes each step, so the fourth Execute, which runs nothing, still shows as an
        // empty step. The index stays on the last child, 2, and does not move past it.
        ran += rig.Ran() + "|";
    }
    EXPECT_EQ(ran, "0+|1+|2+||");
    EXPECT_EQ(rig.composite.GetCurrentIndex(), 2);
}

TEST(CompositeAction, ModeFourCyclesAndAStopAdvancesToo) {
    Rig rig(3, 4);
    std::string ran;
    for (int i = 0; i < 4; ++i) {
        rig.composite.Execute(0.0f);
        ran += rig.Ran() + "|";
    }
    EXPECT_EQ(ran, "0+|1+|2+|0+|");
    Rig stopped(3, 4);
    ran.clear();
    // The stop goes to the next child in turn, not to the one started last: after children 0 and 1
    // have run, child 2 is stopped, and the next start wraps round to 0.
    for (bool start : {true, true, false, true}) {
        start ? stopped.composite.Execute(0.0f) : stopped.composite.Stop();
        ran += stopped.Ran();
    }
    EXPECT_EQ(ran, "0+1+2-0+");
}

TEST(CompositeAction, ModeTwoWithOneChildAlwaysRunsIt) {
    Rig rig(1, 2);
    ZSeedRandom(7);
    // With one child the factor n - 1 is 0, so every draw gives floor(0 + 0.5) = 0.
    for (int i = 0; i < 20; ++i) rig.composite.Execute(0.0f);
    EXPECT_EQ(rig.children[0]->calls.size(), 20u);
    EXPECT_EQ(rig.composite.GetCurrentIndex(), 0);
}

TEST(CompositeAction, ModeTwoDrawsAQuarterAHalfAndAQuarterOfThreeChildren) {
    // Index = floor(r / 32767 * (n - 1) + 0.5) over r in 0 ... 32767 gives
    // 8192, 16384 and 8192 of the 32768 draws.
    Rig rig(3, 2);
    // The fixed seed makes the draws the same on every run, so the statistical check below cannot
    // fail now and then by chance.
    ZSeedRandom(12345);
    constexpr int kDraws = 30000;
    std::array<int, 3> seen{};
    for (int i = 0; i < kDraws; ++i) {
        rig.composite.Execute(0.0f);
        ++seen[static_cast<size_t>(rig.composite.GetCurrentIndex())];
    }
    const std::array<double, 3> p{0.25, 0.5, 0.25};
    double chi2 = 0.0;
    for (size_t i = 0; i < 3; ++i) {
        const double expected = p[i] * kDraws;
        // The expected counts are 7500, 15000 and 7500. A count of 7600 in the first place, 100
        // too many, would add 100 * 100 / 7500, about 1.33, to the sum.
        chi2 += (seen[i] - expected) * (seen[i] - expected) / expected;
    }
    // Two degrees of freedom: 13.82 is the 0.1 % point.
    EXPECT_LT(chi2, 13.82) << seen[0] << " " << seen[1] << " " << seen[2];
    // The counts above come from the reported index; this confirms that the child at that index is
    // the one that ran.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rig.children[i]->calls.size(), static_cast<size_t>(seen[i]));
}

TEST(CompositeAction, AStoredIndexAtTheInt32MaximumDoesNotWrap) {
    Rig rig(3, 3);
    // The record with its current index replaced by the int32 maximum.
    CZOMemoryStream out;
    ASSERT_EQ(rig.composite.WriteData(out), 7);
    std::vector<uint8_t> bytes = out.Bytes();
    const int32_t max = INT32_MAX;
    // The current index is the last field of the record, four bytes long, so it can be overwritten
    // from the end without knowing the layout before it.
    std::memcpy(bytes.data() + bytes.size() - 4, &max, 4);
    // An ASSERT that fails in here leaves the lambda, not the test, so the lines after a call to
    // load would still run.
    const auto load = [&] {
        CZIMemoryStream in(bytes.data(), bytes.size());
        in.SetVersion(1, 5, 130, 0);
        ASSERT_EQ(rig.composite.ReadData(in), 7);
        ASSERT_EQ(rig.composite.GetCurrentIndex(), INT32_MAX);
    };
    load();
    rig.composite.Execute(0.0f);  // mode 3: past the last child, nothing runs
    EXPECT_EQ(rig.Ran(), "");
    EXPECT_EQ(rig.composite.GetCurrentIndex(), 2);
    // The Execute above brought the index back to 2, so the record is read again to restore the
    // maximum.
    load();
    rig.composite.SetSequenceMode(4);
    // Adding 1 in 32 bits would overflow, which is undefined for signed values. If it wrapped to
    // -2^31, the remainder by 3 would be -2, an index before the first child.
    rig.composite.Execute(0.0f);
    EXPECT_EQ(rig.Ran(), "2+");  // (2^31 - 1 + 1) mod 3 = 2
}

TEST(CompositeAction, TheSequenceModeIgnoresValuesOutsideOneToFour) {
    Rig rig(0, 3);
    for (int32_t bad : {0, 5, -1}) {
        rig.composite.SetLong(CZCompositeAction::kSequenceModeParam, 0, bad);
        EXPECT_EQ(rig.composite.GetLong(CZCompositeAction::kSequenceModeParam, 0), 3);
    }
}

TEST(CompositeAction, DurationIsTheLongestChildDurationPlusItsDelay) {
    Rig rig(2, 1);
    rig.children[0]->duration = 2.0f;
    rig.children[1]->duration = 1.0f;
    // Child 0 takes 2.0 + 0.5 = 2.5 and child 1 takes 1.0 + 2.0 = 3.0, so the child with the
    // shorter duration decides the result.
    rig.composite.GetChildTrigger(0)->SetDelay(0.5f);
    rig.composite.GetChildTrigger(1)->SetDelay(2.0f);
    EXPECT_FLOAT_EQ(rig.composite.GetDuration(), 3.0f);
    EXPECT_FALSE(rig.composite.IsRunning());
    rig.children[1]->running = true;
    EXPECT_TRUE(rig.composite.IsRunning());
    Rig none(0, 1);
    EXPECT_EQ(none.composite.GetDuration(), 0.0f);
}

TEST(CompositeAction, ADelayedChildIsQueuedForTheRemainingTime) {
    Rig rig(2, 1);
    rig.composite.GetChildTrigger(1)->SetDelay(1.5f);
    // The composite starts 0.5 s late. Child 0 has no delay and runs at once; child 1 has 1.5 -
    // 0.5 = 1.0 s left to wait.
    rig.composite.Execute(0.5f);
    EXPECT_EQ(rig.Ran(), "0+");
    ASSERT_EQ(rig.fw.fake.scheduledTriggers.size(), 1u);
    EXPECT_EQ(rig.fw.fake.scheduledTriggers[0].trigger, rig.composite.GetChildTrigger(1));
    EXPECT_FLOAT_EQ(rig.fw.fake.scheduledTriggers[0].delay, 1.0f);
}

TEST(CompositeAction, CyclesOfCompositesRunEachOnceAndEndTheirWalks) {
    ZFakeRoleFramework<ZFakeSensorServices> fw;
    CZCompositeAction a, b;
    ZRecordingAction leaf;
    for (CZEntity* e : std::initializer_list<CZEntity*>{&a, &b, &leaf}) e->SetFramework(&fw);
    // The graph is a -> b -> {a, leaf}. Each walk below has to notice that it has come back to a,
    // or it would not end.
    ASSERT_NE(a.AddChild(&b), nullptr);
    ASSERT_NE(b.AddChild(&a), nullptr);
    ASSERT_NE(b.AddChild(&leaf), nullptr);
    EXPECT_EQ(a.AddChild(&a), nullptr) << "not its own child";
    EXPECT_EQ(a.AddChild(&b), nullptr) << "one child per action";
    leaf.duration = 4.0f;
    leaf.running = true;
    EXPECT_FLOAT_EQ(a.GetDuration(), 4.0f);
    EXPECT_TRUE(b.IsRunning());
    a.Execute(0.0f);
    EXPECT_EQ(leaf.Calls(), "Execute(0.00)");
    // Behaviours follow the children through the cycle without looping.
    CZBehavior behavior;
    behavior.SetFramework(&fw);
    // Adding a brings in b and leaf as well, each listed once, in the order the walk first meets
    // them.
    EXPECT_TRUE(behavior.AddAction(&a));
    EXPECT_EQ(behavior.GetActions(), (std::vector<CZAction*>{&a, &b, &leaf}));
    std::vector<CZEntity*> top;
    behavior.CollectTopLevelActions(top);
    EXPECT_TRUE(top.empty()) << "every action of the cycle is some composite's child";
    // Removal follows the children in the same way: b leads to a and leaf, so all three leave the
    // behaviour and no owner count stays behind.
    EXPECT_TRUE(behavior.RemoveAction(&b));
    EXPECT_TRUE(behavior.GetActions().empty());
    EXPECT_EQ(a.GetOwnerBehaviorCount() + b.GetOwnerBehaviorCount() + leaf.GetOwnerBehaviorCount(), 0);
    // A cycle through a delay repeats one delivery at a time.
    b.GetChildTrigger(0)->SetDelay(0.1f);
    fw.fake.scheduledTriggers.clear();
    a.Execute(0.0f);
    ASSERT_EQ(fw.fake.scheduledTriggers.size(), 1u);
    auto* due = static_cast<CZActionTrigger*>(fw.fake.scheduledTriggers[0].trigger);
    EXPECT_EQ(due, b.GetChildTrigger(0));
    // This delivery is a new walk, so a may run again and queues itself through b once more. The
    // fake keeps the old entry, which makes two.
    EXPECT_TRUE(due->Activate(0.0f));  // the next tick: a runs again
    EXPECT_EQ(fw.fake.scheduledTriggers.size(), 2u);
}

}  // namespace composite_action_test
