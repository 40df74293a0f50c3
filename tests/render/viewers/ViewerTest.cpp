/*
 * Checks the paint gate, the frame counter and the rate measurement of a viewer through a minimal
 * concrete subclass. The tests that measure install a hand-advanced millisecond time source first,
 * then give the viewer a scene clock, which starts its timing. From there CountFrame is called in
 * groups of twenty, and the expected rates follow from the milliseconds advanced between groups.
 */
#include "render/viewers/Viewer.h"

#include "platform/system/TimeSource.h"
#include "render/RenderClassIds.h"
#include "scene/world/Clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace viewer_test {

class ZPlainViewer : public CZViewer {
public:
    Z_DECLARE_CLASS_ID(zcid::kViewer3D, CZViewer)
    void Render(bool, bool, int32_t) override { ++renders; }
    int renders = 0;
};

struct ManualClock {
    // The time source is global and gets the address of this object's own member, so the
    // destructor must withdraw it before that member dies. Declare it ahead of the first SetClock
    // call, which takes the starting time.
    explicit ManualClock(uint32_t start = 1000) : clock(start) { ZSetTimeSource(&clock); }
    ~ManualClock() { ZSetTimeSource(nullptr); }
    CZManualClock clock;
};

TEST(Viewer, ANewViewerIsActiveDisabledAndDueAtOnce) {
    ZPlainViewer v;
    EXPECT_TRUE(v.IsActive());
    EXPECT_FALSE(v.IsPaintEnabled());
    EXPECT_FALSE(v.CanPaint());
    EXPECT_EQ(v.m_elapsedSinceDraw, std::numeric_limits<float>::max())
        << "due on the first tick whatever the interval";
    EXPECT_FLOAT_EQ(v.m_frameInterval, 0.2f);
    EXPECT_EQ(v.GetRecordTag(), 0);
    EXPECT_TRUE(v.IsKindOf(218));
    EXPECT_TRUE(v.IsKindOf(1));
    v.EnablePaint();
    EXPECT_TRUE(v.CanPaint());
    v.Deactivate();
    EXPECT_FALSE(v.CanPaint());
    v.Activate();
    EXPECT_TRUE(v.CanPaint());
}

TEST(Viewer, SuspensionsNestAndResumeNeverGoesBelowZero) {
    ZPlainViewer v;
    v.EnablePaint();
    EXPECT_EQ(v.ResumePaint(), 0);
    EXPECT_EQ(v.GetSuspendCount(), 0);
    v.SuspendPaint();
    v.SuspendPaint();
    EXPECT_FALSE(v.CanPaint());
    // The return value is the number of suspensions still open: two were made, so the first
    // resumption answers 1 and the gate stays shut.
    EXPECT_EQ(v.ResumePaint(), 1);
    EXPECT_FALSE(v.CanPaint()) << "two suspensions need two resumptions";
    EXPECT_EQ(v.ResumePaint(), 0);
    EXPECT_TRUE(v.CanPaint());
}

TEST(Viewer, EveryTwentiethFrameMeasuresFrameRateAndClockRateOnTheEngineClock) {
    ManualClock time(5000);
    CZClock clock;
    ZPlainViewer v;
    v.SetClock(&clock);
    EXPECT_TRUE(v.HasFrameTimingStarted());
    for (int i = 0; i < 19; ++i) {
        time.clock.Advance(25);
        v.CountFrame();
    }
    EXPECT_EQ(v.GetMeasuredFrameRate(), 0.0f) << "nothing before 20 frames";
    time.clock.Advance(25);
    clock.SetTime(0.25f);
    v.CountFrame();
    EXPECT_FLOAT_EQ(v.GetMeasuredFrameRate(), 40.0f) << "20 frames in 0.5 s";
    EXPECT_FLOAT_EQ(v.GetMeasuredClockRate(), 0.5f) << "0.25 clock seconds in 0.5 s";
    for (int i = 0; i < 20; ++i) {
        time.clock.Advance(10);
        v.CountFrame();
    }
    // Twenty frames of 10 ms span 0.2 s, and 20 / 0.2 = 100. The scene clock stayed at 0.25 during
    // them, hence the clock rate of 0 below.
    EXPECT_FLOAT_EQ(v.GetMeasuredFrameRate(), 100.0f) << "frame 40 replaces the measurement";
    EXPECT_FLOAT_EQ(v.GetMeasuredClockRate(), 0.0f);
}

TEST(Viewer, TwentyFramesWithinOneMillisecondLeaveTheMeasurementsUnchanged) {
    ManualClock time;
    CZClock clock;
    ZPlainViewer v;
    v.SetClock(&clock);
    time.clock.Advance(400);
    for (int i = 0; i < 20; ++i) v.CountFrame();
    EXPECT_FLOAT_EQ(v.GetMeasuredFrameRate(), 50.0f);
    for (int i = 0; i < 20; ++i) v.CountFrame();
    EXPECT_FLOAT_EQ(v.GetMeasuredFrameRate(), 50.0f) << "no division by a zero span";
    time.clock.Advance(800);
    // The span is now 0.8 s and the expected value is 20 / 0.8 = 25.
    for (int i = 0; i < 20; ++i) v.CountFrame();
    EXPECT_FLOAT_EQ(v.GetMeasuredFrameRate(), 25.0f) << "the next sample spans both groups of frames";
}

TEST(Viewer, WallTimeKeepsMillisecondsAfterElevenDays) {
    // Eleven days in milliseconds: a float of seconds would step by 1/16 s.
    ManualClock time(11u * 24u * 3600u * 1000u);
    CZClock clock;
    ZPlainViewer v;
    v.SetClock(&clock);
    time.clock.Advance(1);
    for (int i = 0; i < 20; ++i) v.CountFrame();
    // One millisecond for twenty frames gives 20 / 0.001 = 20000. The start value of 950,400,000
    // ms still fits in 32 unsigned bits.
    EXPECT_NEAR(v.GetMeasuredFrameRate(), 20000.0f, 1.0f);
}

TEST(Viewer, AfterResetFramesAreCountedButNeverMeasuredAndTimingDoesNotRestart) {
    ManualClock time;
    CZClock clock;
    ZPlainViewer v;
    v.SetClock(&clock);
    time.clock.Advance(100);
    for (int i = 0; i < 20; ++i) v.CountFrame();
    const float rate = v.GetMeasuredFrameRate();
    v.Reset();
    EXPECT_EQ(v.GetClock(), nullptr);
    time.clock.Advance(100);
    for (int i = 0; i < 20; ++i) v.CountFrame();
    EXPECT_EQ(v.GetFrameCount(), 40);
    EXPECT_EQ(v.GetMeasuredFrameRate(), rate);
    v.SetClock(&clock);
    EXPECT_EQ(v.GetFrameCount(), 40) << "timing started once";
    time.clock.Advance(300);
    for (int i = 0; i < 20; ++i) v.CountFrame();
    // The 100 ms passed without a clock count too: 100 + 300 ms is 0.4 s, and 20 / 0.4 = 50.
    EXPECT_FLOAT_EQ(v.GetMeasuredFrameRate(), 50.0f) << "the span runs from the last sample, 0.4 s back";
}

}  // namespace viewer_test
