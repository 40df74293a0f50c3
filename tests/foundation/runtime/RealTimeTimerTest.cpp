/*
 * Tests repeating timers against a clock that moves only when told to. The fixture makes
 * CZManualClock the time source; after the clock advances, Dispatch on the shared timer service
 * fires the timers that are due, and each calls its target with the seconds since its last tick.
 * Some tests skip the service and call OnTick or ZRealTimeTimerProc with a time of their own.
 * Timers are local to the test bodies, so they are gone before TearDown takes the clock away.
 */
#include "foundation/runtime/RealTimeTimer.h"

#include "foundation/runtime/Result.h"
#include "platform/system/TimerService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace real_time_timer_test {

struct Target : IZRealTimeTimerTarget {
    std::string name;
    std::vector<std::string>* log = nullptr;
    std::vector<float> ticks;
    std::unique_ptr<CZRealTimeTimer>* destroyOnTick = nullptr;  // a timer to destroy while ticking

    void OnTimerTick(float elapsed, bool flag) override {
        EXPECT_TRUE(flag);
        ticks.push_back(elapsed);
        if (log) log->push_back(name);
        // Must stay last: it may destroy the very timer that is making this call, so that timer
        // may not touch its members once the call returns.
        if (destroyOnTick) destroyOnTick->reset();
    }
};

class RealTimeTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ZSetTimeSource(&clock); }
    void TearDown() override { ZSetTimeSource(nullptr); }
    // Moves the clock one millisecond at a time, dispatching each step as the
    // host's loop would.
    void Run(uint32_t ms) {
        // The small steps matter, because a late timer ticks once per Dispatch however late it is.
        // One jump of 100 ms would give a 50 ms timer one tick instead of two.
        for (uint32_t i = 0; i < ms; ++i) {
            clock.Advance(1);
            ZGetTimerService().Dispatch();
        }
    }
    // Absolute times in the tests count from this start, so 100040 means 40 ms later.
    CZManualClock clock{100000};
};

TEST_F(RealTimeTimerTest, StartArmsATimerOfTheIntervalInWholeMilliseconds) {
    CZRealTimeTimer timer;
    Target target;
    EXPECT_FALSE(timer.IsArmed());
    EXPECT_EQ(timer.GetInterval(), CZRealTimeTimer::kNoInterval);
    ASSERT_EQ(timer.Start(0.05f, &target, nullptr), zr::kOk);
    EXPECT_TRUE(timer.IsArmed());
    EXPECT_EQ(timer.GetLastTick(), 100000u);
    Run(49);
    EXPECT_TRUE(target.ticks.empty());
    Run(1);
    ASSERT_EQ(target.ticks.size(), 1u);
    EXPECT_FLOAT_EQ(target.ticks[0], 0.05f);
    Run(100);
    // Ticks fall at 50, 100 and 150 ms.
    EXPECT_EQ(target.ticks.size(), 3u);
}

TEST_F(RealTimeTimerTest, TheLargestFloatStopsTheTimerAndAnswersFailure) {
    CZRealTimeTimer timer;
    Target target;
    ASSERT_EQ(timer.Start(0.02f, &target, nullptr), zr::kOk);
    // Start drops the running timer before it refuses the interval, so the 20 ms timer is gone too
    // and Stop below finds nothing to do.
    EXPECT_EQ(timer.Start(CZRealTimeTimer::kNoInterval, &target, nullptr), zr::kFail);
    EXPECT_FALSE(timer.IsArmed());
    Run(100);
    EXPECT_TRUE(target.ticks.empty());
    EXPECT_EQ(timer.Stop(), zr::kNotHandled);
}

TEST_F(RealTimeTimerTest, StopDisarmsOnceAndRestartReplacesTheTimer) {
    CZRealTimeTimer timer;
    Target target;
    ASSERT_EQ(timer.Start(0.01f, &target, nullptr), zr::kOk);
    const uint32_t first = timer.GetTimerId();
    ASSERT_EQ(timer.Start(0.03f, &target, nullptr), zr::kOk);
    EXPECT_NE(timer.GetTimerId(), first);
    // Had the 10 ms timer stayed armed, this run would add three ticks to the one expected.
    Run(30);
    EXPECT_EQ(target.ticks.size(), 1u);  // only the 30 ms timer runs
    EXPECT_EQ(timer.Stop(), zr::kOk);
    EXPECT_EQ(timer.Stop(), zr::kNotHandled);
}

TEST_F(RealTimeTimerTest, ATickCallsTheTargetOnlyWhenTimeMovedOn) {
    CZRealTimeTimer timer;
    Target target;
    ASSERT_EQ(timer.Start(1.0f, &target, nullptr), zr::kOk);
    timer.OnTick(100000);  // equal to the last tick
    EXPECT_TRUE(target.ticks.empty());
    timer.OnTick(100040);
    ASSERT_EQ(target.ticks.size(), 1u);
    // Written as the same float product rather than 0.04f, because the comparison is exact and the
    // two could differ in the last bit.
    EXPECT_EQ(target.ticks[0], 40 * 0.001f);
    timer.OnTick(100010);  // earlier: only remembered
    EXPECT_EQ(target.ticks.size(), 1u);
    // The earlier time becomes the new base, so the next tick would be measured from 100010, not
    // from 100040.
    EXPECT_EQ(timer.GetLastTick(), 100010u);
}

TEST_F(RealTimeTimerTest, TimersTickTheirTargetsInOrderOfDueTime) {
    std::vector<std::string> log;
    Target a, b, c;
    a.name = "a";
    b.name = "b";
    c.name = "c";
    a.log = b.log = c.log = &log;
    CZRealTimeTimer ta, tb, tc;
    ASSERT_EQ(zr::kOk, ta.Start(0.03f, &a, nullptr));
    ASSERT_EQ(zr::kOk, tb.Start(0.02f, &b, nullptr));
    ASSERT_EQ(zr::kOk, tc.Start(0.03f, &c, nullptr));
    // One jump makes all three due in a single Dispatch. b's marks at 40 and 60 ms have passed as
    // well, yet it ticks only once: missed ticks are not made up.
    clock.Advance(60);
    ZGetTimerService().Dispatch();  // b (due 20), a and c (due 30, in arming order)
    clock.Advance(1);
    ZGetTimerService().Dispatch();  // nothing new
    const std::vector<std::string> expected{"b", "a", "c"};
    EXPECT_EQ(log, expected);
}

TEST_F(RealTimeTimerTest, ATargetMayDestroyItsOwnTimerWhileTicking) {
    Target target;
    auto timer = std::make_unique<CZRealTimeTimer>();
    target.destroyOnTick = &timer;
    ASSERT_EQ(timer->Start(0.01f, &target, nullptr), zr::kOk);
    // The service is shared by the process, so the test compares with this count instead of
    // expecting zero.
    const size_t armed = ZGetTimerService().GetTimerCount();
    Run(10);
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(ZGetTimerService().GetTimerCount(), armed - 1);
    Run(50);
    EXPECT_EQ(target.ticks.size(), 1u);
}

TEST_F(RealTimeTimerTest, ATargetThatDestroysAnotherDueTimerKeepsThatOneFromTicking) {
    std::vector<std::string> log;
    Target killer, victim;
    killer.name = "killer";
    victim.name = "victim";
    killer.log = victim.log = &log;
    auto victimTimer = std::make_unique<CZRealTimeTimer>();
    killer.destroyOnTick = &victimTimer;
    CZRealTimeTimer killerTimer;
    // Armed first with the same interval, so killer ticks first in a Dispatch in which victim is
    // already due too. The service must notice that victim's timer has gone before calling it. On
    // later ticks the pointer is already empty and resetting it does nothing.
    ASSERT_EQ(killerTimer.Start(0.01f, &killer, nullptr), zr::kOk);
    ASSERT_EQ(victimTimer->Start(0.01f, &victim, nullptr), zr::kOk);
    Run(30);
    const std::vector<std::string> expected{"killer", "killer", "killer"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(victim.ticks.empty());
}

TEST_F(RealTimeTimerTest, AZeroIntervalTicksAtTheServiceMinimumInsteadOfSpinning) {
    CZRealTimeTimer timer;
    Target target;
    ASSERT_EQ(timer.Start(0.0f, &target, nullptr), zr::kOk);
    // The clock has not moved, so nothing may be due yet, even with an interval of zero.
    EXPECT_EQ(ZGetTimerService().Dispatch(), 0);
    Run(CZTimerService::kMinimumInterval * 3);
    EXPECT_EQ(target.ticks.size(), 3u);
    CZRealTimeTimer negative;
    ASSERT_EQ(negative.Start(-5.0f, &target, nullptr), zr::kOk);
}

TEST_F(RealTimeTimerTest, ATickForAnUnknownTimerIdDoesNothing) {
    Target target;
    CZRealTimeTimer timer;
    ASSERT_EQ(timer.Start(1.0f, &target, nullptr), zr::kOk);
    ZRealTimeTimerProc(nullptr, timer.GetTimerId() + 1000, 200000);
    EXPECT_TRUE(target.ticks.empty());
    // Measured from the start at 100000, which gives 500 ms. Had the call with the unknown id
    // stored its time of 200000, this one would count as earlier and not tick.
    ZRealTimeTimerProc(nullptr, timer.GetTimerId(), 100500);
    ASSERT_EQ(target.ticks.size(), 1u);
    EXPECT_EQ(target.ticks[0], 500 * 0.001f);
}

}  // namespace real_time_timer_test
