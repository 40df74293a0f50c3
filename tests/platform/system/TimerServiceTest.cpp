/*
 * Drives a timer service from a manual clock that starts at 1000, so due times are exact and no
 * test has to sleep. A test arms timers, advances the clock and calls Dispatch, which returns how
 * many callbacks ran. Recorder is the usual callback context: it logs firings and can kill timers
 * from inside a callback, so the timer set changes while a pass is running.
 */
#include "platform/system/TimerService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace timer_service_test {

// Records every firing as "id@time" and runs an optional action per firing.
struct Recorder {
    CZTimerService* service = nullptr;
    std::vector<std::string> log;
    std::vector<uint32_t> killOnFire;  // ids to kill when any timer fires (once)
    bool killSelf = false;

    static void Proc(void* context, uint32_t id, uint32_t now) {
        auto* r = static_cast<Recorder*>(context);
        r->log.push_back(std::to_string(id) + "@" + std::to_string(now));
        if (r->killSelf) r->service->KillTimer(id);
        for (uint32_t victim : r->killOnFire) r->service->KillTimer(victim);
        // Emptied so that the kills happen on the first firing and later firings find nothing to
        // do.
        r->killOnFire.clear();
    }
};

class TimerServiceTest : public ::testing::Test {
protected:
    CZManualClock clock{1000};
    // Declared after clock, whose address it takes, so it is destroyed first.
    CZTimerService service{&clock};
    Recorder rec;
    void SetUp() override { rec.service = &service; }
};

TEST_F(TimerServiceTest, TimersFireInOrderOfDueTimeAndThenOfArming) {
    const uint32_t slow = service.SetTimer(30, Recorder::Proc, &rec);
    const uint32_t fast = service.SetTimer(20, Recorder::Proc, &rec);
    const uint32_t sameAsSlow = service.SetTimer(30, Recorder::Proc, &rec);
    ASSERT_NE(slow, 0u);
    ASSERT_NE(fast, slow);

    clock.Advance(19);
    // At 1019 the earliest timer, due at 1020, is one millisecond away.
    EXPECT_EQ(service.Dispatch(), 0);
    clock.Advance(11);  // 1030: all three due; fast (1020) first, then slow and sameAsSlow by arming order
    EXPECT_EQ(service.Dispatch(), 3);
    const std::vector<std::string> expected{std::to_string(fast) + "@1030", std::to_string(slow) + "@1030",
                                            std::to_string(sameAsSlow) + "@1030"};
    EXPECT_EQ(rec.log, expected);
}

TEST_F(TimerServiceTest, ATimerFiresOncePerDispatchAndKeepsItsPhase) {
    service.SetTimer(50, Recorder::Proc, &rec);
    clock.Advance(50);
    EXPECT_EQ(service.Dispatch(), 1);
    EXPECT_EQ(service.Dispatch(), 0);  // same time: not again
    clock.Advance(60);                 // 1110: due at 1100
    EXPECT_EQ(service.Dispatch(), 1);
    uint32_t wait = 0;
    ASSERT_TRUE(service.GetNextDue(wait));
    EXPECT_EQ(wait, 40u);  // next at 1150, not 1160
    clock.Advance(1000);   // far behind: missed ticks fold into one
    EXPECT_EQ(service.Dispatch(), 1);
    ASSERT_TRUE(service.GetNextDue(wait));
    // The clock reads 2110 and the wait is a full 50, so after a long gap the interval restarts
    // from the dispatch time; the old phase would give 2150 and a wait of 40.
    EXPECT_EQ(wait, 50u);
}

TEST_F(TimerServiceTest, AZeroIntervalIsRaisedToTheMinimumAndNeverSpins) {
    service.SetTimer(0, Recorder::Proc, &rec);
    EXPECT_EQ(service.Dispatch(), 0);  // not due at once
    uint32_t wait = 0;
    ASSERT_TRUE(service.GetNextDue(wait));
    EXPECT_EQ(wait, CZTimerService::kMinimumInterval);
    clock.Advance(CZTimerService::kMinimumInterval);
    EXPECT_EQ(service.Dispatch(), 1);
    EXPECT_EQ(service.Dispatch(), 0);
}

TEST_F(TimerServiceTest, ATimerThatKillsItselfWhileFiringNeverFiresAgain) {
    rec.killSelf = true;
    const uint32_t id = service.SetTimer(10, Recorder::Proc, &rec);
    clock.Advance(10);
    EXPECT_EQ(service.Dispatch(), 1);
    EXPECT_EQ(service.GetTimerCount(), 0u);
    EXPECT_FALSE(service.KillTimer(id));
    clock.Advance(100);
    EXPECT_EQ(service.Dispatch(), 0);
}

TEST_F(TimerServiceTest, ATimerKilledByAnEarlierOneInTheSamePassDoesNotFire) {
    const uint32_t first = service.SetTimer(10, Recorder::Proc, &rec);
    const uint32_t second = service.SetTimer(20, Recorder::Proc, &rec);
    const uint32_t third = service.SetTimer(20, Recorder::Proc, &rec);
    rec.killOnFire = {second};
    clock.Advance(20);
    // All three are due at 1020, but first (due 1010) runs before second and kills it, so a due
    // timer must still exist when its turn comes.
    EXPECT_EQ(service.Dispatch(), 2);
    const std::vector<std::string> expected{std::to_string(first) + "@1020", std::to_string(third) + "@1020"};
    EXPECT_EQ(rec.log, expected);
}

TEST_F(TimerServiceTest, ATimerArmedWhileFiringWaitsForItsOwnInterval) {
    struct Arming {
        CZTimerService* service;
        Recorder* rec;
        int armed = 0;
        static void Proc(void* c, uint32_t, uint32_t) {
            auto* a = static_cast<Arming*>(c);
            // The post-increment lets the first firing alone arm a timer.
            if (a->armed++ == 0) a->service->SetTimer(10, Recorder::Proc, a->rec);
        }
    } arming{&service, &rec};
    service.SetTimer(10, Arming::Proc, &arming);
    clock.Advance(10);
    EXPECT_EQ(service.Dispatch(), 1);
    EXPECT_TRUE(rec.log.empty());
    clock.Advance(10);
    // At 1020 two timers are due: the repeating outer one and the inner one armed at 1010. The
    // inner one logs through Recorder, hence a single entry.
    EXPECT_EQ(service.Dispatch(), 2);
    EXPECT_EQ(rec.log.size(), 1u);
}

TEST_F(TimerServiceTest, DueTimesSurviveTheClockWrapping) {
    clock.Set(0xFFFFFFF0u);
    service.SetTimer(32, Recorder::Proc, &rec);  // due at 0x10 after the wrap
    clock.Advance(16);                           // 0
    EXPECT_EQ(service.Dispatch(), 0);
    clock.Advance(16);
    // 0xFFFFFFF0 + 32 overflows to 16, which the clock reaches after two steps of 16 that cross
    // zero.
    EXPECT_EQ(service.Dispatch(), 1);
}

TEST_F(TimerServiceTest, WithoutTimersThereIsNothingToWaitFor) {
    uint32_t wait = 123;
    EXPECT_FALSE(service.GetNextDue(wait));
    // A null callback is refused with id 0, which no armed timer here receives.
    EXPECT_EQ(service.SetTimer(10, nullptr, nullptr), 0u);
    EXPECT_FALSE(service.KillTimer(0));
}

}  // namespace timer_service_test
