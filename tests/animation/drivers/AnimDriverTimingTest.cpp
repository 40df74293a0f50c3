// The timing of animation drivers on a hand-stepped time source: the time
// mapping through speed, offset and direction (backward inverse as built),
// loop wrapping, pause and resume, the finished event at the end (once,
// with the exact end value) and below the start offset (every tick), the
// start and end input times, the guarded parameters, and the clock taken
// for a stream's time parameter -1.
#include "animation/drivers/AnimDrivers.h"
#include "foundation/runtime/Result.h"
#include "scene/world/Clock.h"
#include "tests/animation/AnimMapTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace anim_driver_timing_test {

// A driver that records the map times it is asked to write.
class ZRecordingDriver : public CZAnimDriver {
public:
    // The class reports no target, because these tests look at the map time handed to EvaluateAt
    // and not at a written value.
    Z_DECLARE_CLASS_ID(9082, CZAnimDriver)
    CZEntity* GetTargetEntity() const override { return nullptr; }
    CZParamID GetTargetParam() const override { return zparam::kNone; }
    void EvaluateAt(float t, int32_t, int32_t) override { times.push_back(t); }
    // Gives the test a way to hand a keyed map straight to SetMap. The driver gets a bare pointer,
    // so the caller keeps the map alive while it is in use.
    void UseMap(CZKeyedAnimMap* map) { SetMap(map); }
    std::vector<float> times;
};

// A map with keys at the given times (values 2 t).
std::unique_ptr<CZKeyedAnimMap_Float> ZKeys(std::vector<float> times) {
    std::vector<float> values;
    for (float t : times) values.push_back(2.0f * t);
    return zanimtest::ZFloatMap(times, values, 0.0f);
}

// Bench for one driver whose input time is a plain float. The constructor makes the source's
// kOwnFloat parameter the time input, so setting source.own is how a test moves time.
struct ZStepped {
    ZStepped() {
        driver.SetFramework(&fw);
        driver.SetTimeSource(&source, CZTestEntity::kOwnFloat);
        driver.UseMap(map.get());
    }
    // One tick at input time x: the map time written last.
    float Tick(float x) {
        // The input has to be set before Evaluate, which reads it to work out the map time.
        source.own = x;
        EXPECT_EQ(zr::kOk, driver.Evaluate());
        // The result is the newest recorded time, so a tick that writes nothing returns the time
        // of an earlier tick. -999 means that nothing has been written since the driver was built.
        return driver.times.empty() ? -999.0f : driver.times.back();
    }
    // Member order matters: the driver is declared last and so destroyed first, while the
    // framework, source and map whose addresses it was given still exist.
    ZFakeRoleFramework<ZFakeInteractionServices> fw;  // records the finished events
    CZTestEntity source;
    std::unique_ptr<CZKeyedAnimMap_Float> map = ZKeys({0.0f, 1.0f, 4.0f});
    ZRecordingDriver driver;
};

// Forward, the map time is (input - offset) * speed: with speed 2 and offset 1, input 2 gives 2
// and input 3 gives 4.
TEST(AnimDriverTiming, InputTimeMapsThroughSpeedOffsetAndDirection) {
    ZStepped s;
    s.driver.SetSpeed(2.0f);
    s.driver.SetStartOffset(1.0f);
    EXPECT_FLOAT_EQ(s.Tick(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(s.Tick(3.0f), 4.0f);

    s.driver.SetSpeed(1.0f);
    s.driver.SetStartOffset(0.0f);
    s.driver.SetForward(false);
    // Backward, time counts down from the last key, which is at 4 in this map: input 1 gives 4 - 1
    // = 3.
    EXPECT_FLOAT_EQ(s.Tick(1.0f), 3.0f);
    EXPECT_FLOAT_EQ(s.driver.MapToInputTime(3.0f), -1.0f) << "the backward inverse as callers know it";

    // Zero, a negative speed and a positive one below the floor all end at 0.01, so the inverse
    // mapping never divides by zero.
    for (float speed : {0.0f, -2.0f, 0.005f}) {
        s.driver.SetSpeed(speed);
        EXPECT_FLOAT_EQ(s.driver.GetSpeed(), 0.01f);
    }
    s.driver.SetFloat(zdriverparam::kSpeed, 0, 0.0f);
    EXPECT_FLOAT_EQ(s.driver.GetFloat(zdriverparam::kSpeed, 0), 0.01f);
}

TEST(AnimDriverTiming, ForwardMappingRoundTrips) {
    ZStepped s;
    std::mt19937 rng(792);
    // The lowest speed drawn equals the 0.01 floor, so SetSpeed keeps the drawn values as they
    // are. The fixed seed makes a failing index repeatable.
    std::uniform_real_distribution<float> speed(0.01f, 8.0f), offset(-50.0f, 50.0f), m(-20.0f, 20.0f);
    for (int i = 0; i < 500; ++i) {
        s.driver.SetSpeed(speed(rng));
        s.driver.SetStartOffset(offset(rng));
        const float t = m(rng);
        const float back = s.driver.MapFromInputTime(s.driver.MapToInputTime(t));
        // The inverse adds the offset and the forward mapping takes it off again, then multiplies
        // by the speed, so rounding error grows with offset times speed. The tolerance grows
        // likewise: offset 50 at speed 8 allows 2e-4 * 401, about 0.08.
        EXPECT_NEAR(back, t, 2e-4f * (1.0f + std::fabs(s.driver.GetStartOffset()) * s.driver.GetSpeed()))
            << i;
    }
}

// The keys start at 1 on purpose, so that wrapping by the key range (3 - 1 = 2) differs from
// wrapping by the last key. Input 3.5 becomes 3.5 - 2 = 1.5, and 0.5 becomes 0.5 + 2 = 2.5.
TEST(AnimDriverTiming, LoopModesWrapIntoTheKeyRange) {
    ZStepped s;
    s.map = ZKeys({1.0f, 2.0f, 3.0f});
    s.driver.UseMap(s.map.get());
    // The one loop flag switches both ends to mode 2, and clearing it puts the after mode at 0.
    s.driver.SetBool(zdriverparam::kLoop, true);
    EXPECT_EQ(s.driver.GetBeforeMode(), 2);
    EXPECT_EQ(s.driver.GetAfterMode(), 2);
    EXPECT_FLOAT_EQ(s.Tick(3.5f), 1.5f);
    EXPECT_FLOAT_EQ(s.Tick(0.5f), 2.5f);
    EXPECT_FLOAT_EQ(s.Tick(2.25f), 2.25f) << "inside the keys unchanged";
    s.driver.SetBool(zdriverparam::kLoop, false);
    EXPECT_EQ(s.driver.GetAfterMode(), 0);
    EXPECT_FLOAT_EQ(s.Tick(3.5f), 3.5f) << "hold: the subclass sees the time past the end";
}

// Resuming with continue shifts the mapping by the input time that passed during the pause. Held
// at 1.2 and resumed at input 3.2, the shift is 2.0, so input 3.7 plays 1.7. Resume(false) drops
// that shift, and 3.7 plays as 3.7.
TEST(AnimDriverTiming, PauseHoldsTheMapTimeAndResumeContinuesOrJumps) {
    ZStepped s;
    s.driver.SetAfterMode(0);
    EXPECT_FLOAT_EQ(s.Tick(1.2f), 1.2f);
    s.driver.SetBool(zdriverparam::kPaused, true);
    EXPECT_TRUE(s.driver.IsPaused());
    EXPECT_FLOAT_EQ(s.Tick(2.0f), 1.2f) << "a paused driver keeps writing the held time";
    EXPECT_FLOAT_EQ(s.Tick(3.2f), 1.2f);
    s.driver.SetBool(zdriverparam::kPaused, false);  // resume with continue
    EXPECT_FLOAT_EQ(s.Tick(3.2f), 1.2f) << "two seconds of input later the held time plays again";
    EXPECT_FLOAT_EQ(s.Tick(3.7f), 1.7f);
    s.driver.Pause();
    s.driver.Resume(false);
    EXPECT_FLOAT_EQ(s.Tick(3.7f), 3.7f) << "without continue: the unpaused mapping";
}

// Uses a real float driver, so the value reaching the target can be checked beside the event
// count. Both runs expect the same events; they differ in whether the end value is written.
TEST(AnimDriverTiming, PlayingAcrossTheEndPostsOneEventWithTheExactEndValue) {
    for (bool interactive : {true, false}) {
        SCOPED_TRACE(interactive);
        ZFakeRoleFramework<ZFakeInteractionServices> fw;  // records the finished events
        if (!interactive) fw.SetInteractive(false);       // interaction is on once built
        CZTestEntity source, target;
        auto map = zanimtest::ZFloatMap({0.0f, 4.0f}, {0.0f, 8.0f}, 0.0f);
        CZFloatAnimDriver driver;
        driver.SetFramework(&fw);
        driver.SetTimeSource(&source, CZTestEntity::kOwnFloat);
        driver.SetAnimMap(map.get());
        driver.SetTarget(&target, CZTestEntity::kOwnFloat);
        driver.Start();
        // The step from 3.9 to 4.3 jumps over the last key at 4, so no tick lands on the end
        // itself. Ticks 5.0 and 6.0 check that staying past the end posts nothing more.
        const float ticks[] = {0.0f, 1.5f, 3.9f, 4.3f, 5.0f, 6.0f};
        // Values are twice the map time, so 3.9 gives 7.8. Crossing the end writes the last key's
        // 8.0 when interactive; otherwise the target keeps 7.8 from the tick before.
        const float values[] = {0.0f,
                                3.0f,
                                7.8f,
                                interactive ? 8.0f : 7.8f,
                                interactive ? 8.0f : 7.8f,
                                interactive ? 8.0f : 7.8f};
        const size_t events[] = {0, 0, 0, 1, 1, 1};
        for (size_t i = 0; i < std::size(ticks); ++i) {
            source.own = ticks[i];
            EXPECT_EQ(driver.Evaluate(), 7);
            EXPECT_FLOAT_EQ(target.own, values[i]) << ticks[i];
            EXPECT_EQ(fw.fake.finishedEvents.size(), events[i]) << ticks[i];
        }
        EXPECT_EQ(fw.fake.finishedEvents[0], &driver);
        // Started again beyond the end: the first tick posts at once.
        driver.Start();
        ASSERT_EQ(zr::kOk, driver.Evaluate());
        EXPECT_EQ(fw.fake.finishedEvents.size(), 2u);
        // Backward across the start posts too.
        driver.SetForward(false);
        // This tick puts the backward driver at the far end of the keys, so that the next one
        // crosses the whole range and passes the start.
        source.own = 0.0f;  // map time 4
        ASSERT_EQ(zr::kOk, driver.Evaluate());
        source.own = 4.5f;  // map time -0.5
        ASSERT_EQ(zr::kOk, driver.Evaluate());
        EXPECT_EQ(fw.fake.finishedEvents.size(), 3u);
        driver.Reset();
    }
}

// Unlike the end, which posts once, the start side has no latch. With offset 2 the first four
// inputs give map times -2, -1.5, -1 and -0.1, and each posts; inputs 2 and 3 give 0 and 1 and add
// nothing.
TEST(AnimDriverTiming, EveryTickBelowTheStartOffsetPostsAnEvent) {
    ZStepped s;
    s.driver.SetAfterMode(0);
    s.driver.SetStartOffset(2.0f);
    for (float x : {0.0f, 0.5f, 1.0f, 1.9f}) s.Tick(x);
    EXPECT_EQ(s.fw.fake.finishedEvents.size(), 4u);
    for (float x : {2.0f, 3.0f}) s.Tick(x);
    EXPECT_EQ(s.fw.fake.finishedEvents.size(), 4u);
}

TEST(AnimDriverTiming, StartAndEndInputTimesFollowTheStopModes) {
    ZStepped s;
    s.map = ZKeys({0.0f, 4.0f});
    s.driver.UseMap(s.map.get());
    EXPECT_FLOAT_EQ(s.driver.GetStartInputTime(), 0.0f);
    EXPECT_FLOAT_EQ(s.driver.GetEndInputTime(), 4.0f);
    EXPECT_FLOAT_EQ(s.driver.GetPlayDuration(), 4.0f);
    s.driver.SetForward(false);
    // Start and end still come from map times 0 and 4, passed through the backward inverse, which
    // subtracts the last key: 0 - 4 = -4 and 4 - 4 = 0. The duration is their difference, so it
    // stays 4.
    EXPECT_FLOAT_EQ(s.driver.GetStartInputTime(), -4.0f);
    EXPECT_FLOAT_EQ(s.driver.GetEndInputTime(), 0.0f);
    EXPECT_FLOAT_EQ(s.driver.GetPlayDuration(), 4.0f);
    // Other modes: map time 0 to the clock's end.
    s.driver.SetForward(true);
    s.driver.SetLong(zdriverparam::kEndMode, 0, 0);
    s.fw.clock->SetEndParam(30.0f);
    EXPECT_FLOAT_EQ(s.driver.GetEndInputTime(), 30.0f);
}

TEST(AnimDriverTiming, GuardedParametersIgnoreValuesOutOfRange) {
    ZStepped s;
    // A refused value leaves the earlier setting alone and is not clamped: 7 keeps the initial
    // mode 5, and interpolation 5 further down keeps the initial 1.
    s.driver.SetLong(zdriverparam::kEndMode, 0, 7);
    EXPECT_EQ(s.driver.GetAfterMode(), 5);
    s.driver.SetLong(zdriverparam::kEndMode, 0, 2);
    EXPECT_EQ(s.driver.GetBeforeMode(), 2);
    s.driver.SetLong(zdriverparam::kInterpolation, 0, 5);
    EXPECT_EQ(s.driver.GetInterpolationMode(), 1);
    s.driver.SetLong(zdriverparam::kInterpolation, 0, 3);
    EXPECT_EQ(s.driver.GetInterpolationMode(), 3);
    CZOriAnimDriver ori;
    ori.SetLong(zdriverparam::kInterpolation, 0, 2);
    EXPECT_EQ(ori.GetInterpolationMode(), 1) << "orientation drivers refuse Bezier";
    CZBoolAnimDriver flag;
    EXPECT_EQ(flag.GetInterpolationMode(), 0) << "a bool driver steps by default";
    EXPECT_EQ(s.driver.GetParamType(zdriverparam::kEndMode), CZValueKind::Long);
    EXPECT_EQ(s.driver.GetParamType(zdriverparam::kSpeed), CZValueKind::Float);
    EXPECT_EQ(s.driver.GetParamType(zdriverparam::kPaused), CZValueKind::Bool);
}

// The framework must be set before ReadRefs, since the clock that becomes the time source is the
// framework's own. The empty stream shows that this path needs no stored reference.
TEST(AnimDriverTiming, ATimeParameterOfMinusOnePlaysFromTheUniverseClock) {
    ZStreamFramework fw;
    ZRecordingDriver driver;
    driver.SetFramework(&fw);
    CZIMemoryStream none;
    EXPECT_EQ(driver.ReadRefs(none), 7) << "nothing is read for the clock";
    ZProcessorPort in = ZGetInputPort(driver, 0);
    EXPECT_EQ(in.entity, fw.clock);
    EXPECT_EQ(in.id, CZClock::kTimeParam);
    // Changing the clock shows at once in GetInputTime, without an Evaluate between, so the input
    // is read through the port on demand.
    fw.clock->SetTimeParam(2.5f);
    EXPECT_FLOAT_EQ(driver.GetInputTime(), 2.5f);
    // Reset lets go of the time source, so the driver no longer refers to the clock.
    driver.Reset();
    EXPECT_EQ(driver.GetTimeSource(), nullptr);
}

}  // namespace anim_driver_timing_test
