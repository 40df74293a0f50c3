// The main loop: a manual clock makes two runs identical to the bit; the
// sub-step, adaptive-rate and redraw-divisor tables; automatic clock
// control; re-entry; a looping clock's reload; image-server mode; pending
// downloads; the timer's arming; and the deferred deletions of a tick.
#include "framework/loop/UpdateScheduler.h"

#include "animation/simulators/RigidBodySimulator.h"
#include "animation/simulators/SpringDamper.h"
#include "foundation/streams/IMemoryStream.h"
#include "platform/system/TimeSource.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/PDG.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/TimedEventList.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/ByteBuilder.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace update_scheduler_test {

// A processor that logs the clock time at each evaluation.
class ZStepper : public CZTestProcessor {
public:
    // A maximum step below kNoMaxTimeStep marks the processor as time-stepped. The constructor
    // also installs the time log as onEvaluate, so a test that assigns its own onEvaluate gets no
    // more entries in times.
    ZStepper(const char* name, CZClock* clock, float maxStep, std::vector<std::string>* log)
        : CZTestProcessor(name, log), m_clock(clock), m_maxStep(maxStep) {
        timeStepped = maxStep < CZProcessor::kNoMaxTimeStep;
        onEvaluate = [this] { times.push_back(m_clock->GetTime()); };
    }
    float GetMaxTimeStep() const override { return m_maxStep; }
    std::vector<float> times;

private:
    CZClock* m_clock;
    float m_maxStep;
};

// A viewer whose answers are plain fields a test can change between ticks. The scheduler keeps a
// pointer to it, so the tests declare viewers before the loop and they outlive the framework. The
// frames list is filled only when scheduler is set.
struct ZViewer : IZScheduledViewer {
    float interval = 0.0f;
    bool is3D = true, current = false, refining = false, canPaint = true, timing = true;
    int renders = 0, counted = 0, suspends = 0, resumes = 0;
    std::vector<int32_t> frames;  // the frame counter at each render
    CZUpdateScheduler* scheduler = nullptr;
    bool CanPaint() const override { return canPaint; }
    float GetFrameInterval() const override { return interval; }
    bool IsViewer3D() const override { return is3D; }
    bool IsCurrentView() const override { return current; }
    bool HasPendingRefinement() const override { return refining; }
    bool IsFrameTimingStarted() const override { return timing; }
    void CountFrame() override { ++counted; }
    void Render(bool, bool, int32_t) override {
        ++renders;
        if (scheduler) frames.push_back(scheduler->GetFrameCounter());
    }
    void SuspendPaint() override { ++suspends; }
    void ResumePaint() override { ++resumes; }
};

// Writes each scheduler request into one list, so a test can check the order of the requests and
// which of them were left out. GetPointer is not written there, so pointer polling does not
// disturb those comparisons.
struct ZHost : IZSchedulerHost {
    bool downloadsBusy = false;
    std::vector<std::string> calls;
    std::function<void()> onDownloads;
    bool StartQueuedDownloads() override {
        calls.push_back("downloads");
        if (onDownloads) onDownloads();
        // Answering true tells the scheduler that downloads are still busy, which ends the tick
        // there.
        return downloadsBusy;
    }
    void RequestReload() override { calls.push_back("reload"); }
    void CheckRenderChanges() override { calls.push_back("check"); }
    void FlushDeferredDeletions() override { calls.push_back("flush"); }
    void ServiceMediaBuffers() override { calls.push_back("media"); }
    bool hasPointer = false;
    int32_t pointerX = 0, pointerY = 0;
    bool GetPointer(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override {
        x = pointerX;
        y = pointerY;
        // The client area is fixed at 200 by 100, the limits the pointer test clamps against.
        w = 200;
        h = 100;
        return hasPointer;
    }
};

struct ZInputLog : IZSchedulerInput {
    int delivered = 0, synced = 0, hovers = 0;
    void DeliverUniverseEvents() override { ++delivered; }
    void SyncButtons() override { ++synced; }
    void UpdateHover() override { ++hovers; }
};

// Only started, delayed and the update hook matter to these tests. The remaining answers are
// constants that let the scheduler go on.
struct ZSensors : IZSensorMgrLink {
    bool started = true, delayed = false;
    int updates = 0;
    std::function<void()> onUpdate;
    bool IsStarted() const override { return started; }
    bool IsInputEnabled() const override { return true; }
    void FireDueTriggers() override {}
    void UpdateSensors() override {
        ++updates;
        if (onUpdate) onUpdate();
    }
    bool HasDelayedTriggers() const override { return delayed; }
    bool HasMouseSensor() const override { return true; }
    bool OnButton(int32_t, bool) override { return false; }
    bool OnWheel(float) override { return false; }
    bool OnKey(int32_t, bool) override { return false; }
    bool OnPointerOver(CZEntity*, bool) override { return false; }
    void ResetCursor() override {}
    void RestoreCursor() override {}
};

// The clock's data pass, as the stream holds it: entity data, processor
// flags, time, speed, playing, forward, loop, start, end.
void LoadClock(CZClock& clock, float time, float speed, bool playing, bool loop, float end = 120.0f) {
    const std::vector<uint8_t> bytes =
        ZByteBuilder().U8(0).U8(0).F32s({time, speed}).U8(playing).U8(1).U8(loop).F32s({0.0f, end}).Bytes();
    CZIMemoryStream in(bytes.data(), bytes.size());
    in.SetVersion(5, 0, 7, 0);
    // A fatal assertion in a helper leaves only the helper. The calling test is marked as failed
    // but keeps running with whatever state the clock has.
    ASSERT_EQ(clock.ReadClockData(in, false), 7);
}

// A built framework on a manual wall clock, with the doubles wired in.
struct ZLoop : ZBuiltFramework {
    // The base class builds the whole framework before wall exists, so the build runs on the
    // ordinary time source. That is why Wire restarts the frame timing once the manual clock is in
    // place.
    explicit ZLoop(bool interactive = true, uint32_t startMs = 1000)
        : ZBuiltFramework(interactive), wall(startMs) {
        ZSetTimeSource(&wall);
        Wire(*fw.GetScheduler());
    }
    // The time source is global and points at a member, so it is cleared here, while wall is still
    // alive. Members are destroyed after this body, and the base framework after them.
    ~ZLoop() { ZSetTimeSource(nullptr); }
    void Wire(CZUpdateScheduler& s) {
        s.RestartFrameTiming();  // the first rate sample is taken on the manual clock
        s.SetHost(&host);
        s.SetInput(&inputLog);
        s.SetSensorMgr(&sensors);
    }
    // Looks the scheduler up at every call and dereferences it, so it must not be used after a
    // teardown, when the framework answers null.
    CZUpdateScheduler& S() { return *fw.GetScheduler(); }
    CZClock& Clock() { return *fw.GetClock(); }
    template <typename T>
    T* Add(T* p, bool enable = true) {
        // The framework is set before the processor enters the world. From then on the world owns
        // it and deletes it when unloaded, so tests pass a new object and keep only the returned
        // pointer.
        p->SetFramework(&fw);
        fw.Lifecycle().AddProcessorToWorld(p, Index(), enable);
        return p;
    }
    // The two times are independent: dt moves the scene, while wallMs is what the rate measurement
    // sees. The wall clock advances first, so the tick already reads the new time. The true marks
    // a call that comes from the timer.
    void Tick(float dt, uint32_t wallMs) {
        wall.Advance(wallMs);
        S().OnTimerTick(dt, true);
    }

    CZManualClock wall;
    ZHost host;
    ZInputLog inputLog;
    ZSensors sensors;
};

// Clock times are kept as their bit patterns, so comparing two records is exact and allows no
// rounding difference between the runs.
struct ZRunRecord {
    std::vector<uint32_t> clockBits;
    std::vector<int> evaluations;
    std::vector<std::string> log;
};

// Plays one list of steps on a fresh loop and returns all that was seen. The start lies 256 ms
// before the 32-bit counter wraps, and 35 + 50 + 12 + 200 ms passes that point in the fourth step.
ZRunRecord RunDeterministic(const std::vector<float>& steps) {
    ZRunRecord r;
    ZLoop t(true, 0xFFFFFF00u);  // the wall clock wraps during the run
    LoadClock(t.Clock(), 0, 1, true, false);
    auto* sim = t.Add(new ZStepper("sim", &t.Clock(), 0.01f, &r.log));
    // Puts the processor into the subset of the graph that is run again for each sub-step. The
    // plain one below stays out and runs only with the full graph.
    sim->GetNode()->SetSimulationSubset(true);
    auto* plain = t.Add(new ZStepper("plain", &t.Clock(), CZProcessor::kNoMaxTimeStep, &r.log));
    for (float dt : steps) {
        t.Tick(dt, static_cast<uint32_t>(dt * 1000.0f));
        r.clockBits.push_back(std::bit_cast<uint32_t>(t.Clock().GetTime()));
        r.evaluations.push_back(sim->evaluations);
    }
    // The evaluation times go behind the per-tick clock values, so the first steps.size() entries
    // remain the clock readings at the end of each tick. The caller relies on that to find the
    // last one.
    for (float x : sim->times) r.clockBits.push_back(std::bit_cast<uint32_t>(x));
    for (float x : plain->times) r.clockBits.push_back(std::bit_cast<uint32_t>(x));
    return r;
}

TEST(UpdateScheduler, TwoRunsOnTheManualClockAreIdenticalToTheBit) {
    // The list mixes ticks that need sub-steps with one pause of 0.6 s. It adds up to 1.0985 s,
    // far from the clock's end at 120, so neither the end nor a loop interferes.
    const std::vector<float> steps{0.035f, 0.05f, 0.0125f, 0.2f, 0.047f, 0.033f, 0.05f, 0.05f, 0.021f, 0.6f};
    const ZRunRecord a = RunDeterministic(steps);
    const ZRunRecord b = RunDeterministic(steps);
    EXPECT_EQ(a.clockBits, b.clockBits);
    EXPECT_EQ(a.evaluations, b.evaluations);
    EXPECT_EQ(a.log, b.log);
    double sum = 0;
    for (float dt : steps) sum += dt;
    EXPECT_NEAR(std::bit_cast<float>(a.clockBits[steps.size() - 1]), sum, 1e-5)
        << "the clock reads the sum of the steps";
    // With one evaluation per tick the count would stay at ten, so a higher one can come only from
    // sub-steps.
    EXPECT_GT(a.evaluations.back(), static_cast<int>(steps.size())) << "sub-steps ran";
}

TEST(UpdateScheduler, SubStepsFollowTheSmallestMaximumStep) {
    struct Case {
        const char* what;
        float dt, speed;
        std::vector<float> simTimes;  // clock times the sub-stepped processor saw
        int plainRuns;
    };
    // In the first row 0.035 / 0.01 = 3.5 is rounded up to four equal steps of 0.00875 s, so none
    // exceeds the maximum. In the last row the clock moves 0.035 * 2 = 0.07 s in one go.
    const Case cases[] = {
        {"0.035 s at 0.01 s: three subset runs and one full",
         0.035f,
         1.0f,
         {0.00875f, 0.0175f, 0.02625f, 0.035f},
         1},
        {"a long pause is one run", 1.0f, 1.0f, {1.0f}, 1},
        {"another speed is one run", 0.035f, 2.0f, {0.07f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLoop t;
        LoadClock(t.Clock(), 0, c.speed, true, false);
        auto* sim = t.Add(new ZStepper("sim", &t.Clock(), 0.01f, nullptr));
        sim->GetNode()->SetSimulationSubset(true);
        auto* plain = t.Add(new ZStepper("plain", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
        t.Tick(0.0f, 0);  // the first pass: evaluated once at time 0
        // Drops what the first pass recorded, so that the lists hold only the tick under test.
        sim->times.clear();
        plain->times.clear();
        const int delivered = t.inputLog.delivered;
        t.Tick(c.dt, static_cast<uint32_t>(c.dt * 1000));
        // Fatal, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(sim->times.size(), c.simTimes.size());
        for (size_t i = 0; i < c.simTimes.size(); ++i) EXPECT_NEAR(sim->times[i], c.simTimes[i], 1e-6f) << i;
        EXPECT_EQ(static_cast<int>(plain->times.size()), c.plainRuns);
        EXPECT_EQ(t.inputLog.delivered, delivered + 1) << "universe events once per update";
        EXPECT_FLOAT_EQ(t.S().GetLastEvaluatedTime(), t.Clock().GetTime());
        EXPECT_FLOAT_EQ(t.S().GetSmallestMaxTimeStep(), 0.01f);
    }
}

TEST(UpdateScheduler, AnUnmovedClockRunsTheGraphOnlyWhenItChanged) {
    ZLoop t;
    auto* p = t.Add(new ZStepper("p", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
    t.Tick(0.05f, 50);
    // The first tick evaluates the newly added processor even though the clock stands still. Its
    // count is the base for the two comparisons that follow.
    const int after = p->evaluations;
    EXPECT_GT(after, 0);
    t.Tick(0.05f, 50);
    EXPECT_EQ(p->evaluations, after) << "stopped clock, graph unchanged";
    // With the clock still stopped, this flag alone brings the graph to run, and for one tick only
    // one evaluation is added.
    t.S().MarkGraphChanged();
    t.Tick(0.05f, 50);
    EXPECT_EQ(p->evaluations, after + 1);
}

TEST(UpdateScheduler, AdaptiveRateFollowsTheMeasuredRateAndComesBack) {
    ZViewer viewer;
    ZLoop t;
    t.S().SetAdaptiveRate(true);
    viewer.interval = 0.05f;  // 20 per second
    t.S().AddViewer(&viewer);
    ASSERT_FLOAT_EQ(t.S().GetCurrentRate(), 20.0f);
    ASSERT_TRUE(t.S().GetTimer()->IsArmed());
    // Twenty ticks of 100 ms measure 10 per second against the wanted 20. The current rate drops
    // to 10 and the timer is re-armed at 1 / 10 = 0.1 s.
    for (int i = 0; i < 20; ++i) t.Tick(0.1f, 100);
    EXPECT_FLOAT_EQ(t.S().GetMeasuredRate(), 10.0f);
    EXPECT_FLOAT_EQ(t.S().GetCurrentRate(), 10.0f);
    EXPECT_FLOAT_EQ(t.S().GetTimer()->GetInterval(), 0.1f);
    EXPECT_FLOAT_EQ(t.S().GetTimerInterval(), 0.05f) << "the viewers' interval is kept";

    // One tick per second measures 1, but the rate is held at its floor of 2, which gives an
    // interval of 1 / 2 = 0.5 s.
    for (int i = 0; i < 20; ++i) t.Tick(1.0f, 1000);
    EXPECT_FLOAT_EQ(t.S().GetMeasuredRate(), 1.0f);
    EXPECT_FLOAT_EQ(t.S().GetCurrentRate(), 2.0f) << "never below 2 per second";
    EXPECT_FLOAT_EQ(t.S().GetTimer()->GetInterval(), 0.5f);

    // Ticks of 50 ms measure 20 per second again, so the rate climbs back to what the viewer's
    // interval of 0.05 s asks for.
    for (int i = 0; i < 40; ++i) t.Tick(0.05f, 50);
    EXPECT_FLOAT_EQ(t.S().GetCurrentRate(), 20.0f);
    EXPECT_FLOAT_EQ(t.S().GetTimer()->GetInterval(), 0.05f);
}

TEST(UpdateScheduler, ARateSampleOverNoTimeKeepsTheOldRate) {
    ZLoop t;
    for (int i = 0; i < 10; ++i) t.Tick(0.05f, 50);
    ASSERT_FLOAT_EQ(t.S().GetMeasuredRate(), 20.0f);
    // The scene still gets its 0.05 s per tick, but no wall time passes, so a new sample would
    // divide by zero. The earlier 20 must survive.
    for (int i = 0; i < 10; ++i) t.Tick(0.05f, 0);
    EXPECT_FLOAT_EQ(t.S().GetMeasuredRate(), 20.0f);
}

TEST(UpdateScheduler, RedrawDivisorsOverFortyTicks) {
    struct Case {
        const char* what;
        bool clockRuns, refining;
        int currentRenders, otherRenders;
    };
    // The first tick draws everything (forced); then the current view every
    // d-th tick and the other view when (counter + 1) is a multiple of c.
    const Case cases[] = {
        {"idle", false, false, 1 + 4, 1 + 2},
        {"clock running", true, false, 40, 20},
        {"current view refining", false, true, 40, 1 + 2},
    };
    // A running clock lets the current view draw on all 40 ticks and the other on half of them.
    // Refinement lifts the current view alone, while the other stays at its idle count of three.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZViewer current, other;
        ZLoop t;
        LoadClock(t.Clock(), 0, 1, c.clockRuns, false);
        current.current = true;
        current.refining = c.refining;
        current.scheduler = other.scheduler = &t.S();
        t.S().AddViewer(&current);
        t.S().AddViewer(&other);
        for (int i = 0; i < 40; ++i) t.Tick(0.05f, 50);
        EXPECT_EQ(current.renders, c.currentRenders);
        EXPECT_EQ(other.renders, c.otherRenders);
        // Each drawing is counted once, and a tick in which the view is passed over must not count
        // as a frame.
        EXPECT_EQ(current.counted, current.renders);
    }
}

TEST(UpdateScheduler, RedrawSkipsViewersThatCannotPaintOrWhoseIntervalHasNotPassed) {
    ZViewer slow, hidden, plain2d;
    ZLoop t;
    slow.interval = 0.2f;
    slow.scheduler = &t.S();
    // Being unable to paint outranks the forced drawing of the first tick, so this viewer ends
    // with no render at all.
    hidden.canPaint = false;
    plain2d.is3D = false;  // takes the current view's divisor
    plain2d.timing = false;
    t.S().AddViewer(&slow);
    t.S().AddViewer(&hidden);
    t.S().AddViewer(&plain2d);
    LoadClock(t.Clock(), 0, 1, true, false);
    for (int i = 0; i < 8; ++i) t.Tick(0.05f, 50);
    EXPECT_EQ(hidden.renders, 0);
    EXPECT_EQ(plain2d.renders, 8);
    EXPECT_EQ(plain2d.counted, 0) << "frame timing not started";
    // Forced on the first tick; then, once 0.2 s passed, on the first tick
    // whose counter is even (a 3D view that is not current, clock running).
    EXPECT_EQ(slow.frames, (std::vector<int32_t>{1, 6}));
}

TEST(UpdateScheduler, AViewerAddedLaterDrawsOnItsFirstTickThenWaitsItsInterval) {
    ZViewer late;
    ZLoop t;
    LoadClock(t.Clock(), 0, 1, true, false);
    late.current = true;  // drawn on every tick whose interval has passed
    late.interval = 1.0f;
    late.scheduler = &t.S();
    // These ticks use up the scheduler's own forced first drawing. The viewer added next can then
    // owe its immediate drawing only to its own elapsed time.
    for (int i = 0; i < 3; ++i) t.Tick(0.25f, 250);
    t.S().AddViewer(&late);
    t.Tick(0.25f, 250);
    EXPECT_EQ(late.renders, 1) << "its time since drawing starts at the largest float";
    // 0.25 is exact in binary, so three ticks make exactly 0.75 s and the fourth reaches the
    // interval of 1 s without a rounding error deciding the outcome.
    for (int i = 0; i < 3; ++i) t.Tick(0.25f, 250);
    EXPECT_EQ(late.renders, 1) << "0.75 s: not yet";
    t.Tick(0.25f, 250);
    EXPECT_EQ(late.renders, 2) << "1 s after its first drawing";
}

TEST(UpdateScheduler, AViewerRemovedWhileAnotherDrawsIsSkipped) {
    ZViewer first, second;
    // Takes another viewer out of the scheduler from inside its own Render, so the viewer list
    // changes while the redraw pass is walking it.
    struct ZRemover : ZViewer {
        CZUpdateScheduler* s = nullptr;
        ZViewer* victim = nullptr;
        void Render(bool a, bool b, int32_t f) override {
            ZViewer::Render(a, b, f);
            s->RemoveViewer(victim);
        }
    } remover;
    ZLoop t;
    remover.s = &t.S();
    remover.victim = &second;
    t.S().AddViewer(&first);
    t.S().AddViewer(&remover);
    t.S().AddViewer(&second);
    // The first tick draws every paintable viewer, and they are visited in the order they were
    // added. The third one's missing render can therefore come only from its removal by the
    // second.
    t.Tick(0.05f, 50);
    EXPECT_EQ(first.renders, 1);
    EXPECT_EQ(remover.renders, 1);
    EXPECT_EQ(second.renders, 0);
    EXPECT_EQ(t.S().GetViewerCount(), 2);
}

TEST(UpdateScheduler, AutomaticClockControlFollowsActiveProcessorsAndDelayedTriggers) {
    ZLoop t;
    LoadClock(t.Clock(), 0, 1, true, false);
    // From here on the scheduler stops or starts the clock in each tick, which is why a clock
    // loaded as playing is found stopped after the next one.
    t.S().EnableAutoClockControl();
    t.Tick(0.05f, 50);
    EXPECT_FALSE(t.Clock().IsPlaying()) << "nothing active, nothing waiting";
    auto* p = t.Add(new ZStepper("p", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
    t.Tick(0.05f, 50);
    EXPECT_TRUE(t.Clock().IsPlaying());
    // The restarted clock has no time waiting to be added, so the pause does not turn into a jump.
    EXPECT_EQ(t.Clock().GetPendingDelta(), 0.0f);
    t.fw.Processors().DisableProcessor(p);
    t.Tick(0.05f, 50);
    EXPECT_FALSE(t.Clock().IsPlaying());
    // A delayed trigger needs time to pass before it can fire, so it keeps the clock running even
    // though no processor is active.
    t.sensors.delayed = true;
    t.Tick(0.05f, 50);
    EXPECT_TRUE(t.Clock().IsPlaying());
    // Brings the clock to a stop once more, so that the start seen below can come only from giving
    // up the control.
    t.sensors.delayed = false;
    t.Tick(0.05f, 50);
    ASSERT_FALSE(t.Clock().IsPlaying());
    t.S().DisableAutoClockControl();
    EXPECT_TRUE(t.Clock().IsPlaying()) << "handing control back starts the clock";
    EXPECT_FALSE(t.S().IsAutoClockControl());
}

TEST(UpdateScheduler, ATickInsideATickIsTurnedAway) {
    ZLoop t;
    auto* p = t.Add(new ZStepper("p", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
    int inner = 0;
    // Calls the tick from inside the graph run. Were it accepted, this processor could be
    // evaluated again and call it once more; one evaluation and a frame counter of 1 show that it
    // returned at once.
    p->onEvaluate = [&] {
        ++inner;
        t.S().OnTimerTick(0.05f, true);
    };
    t.Tick(0.05f, 50);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(t.S().GetFrameCounter(), 1);
    EXPECT_FALSE(t.S().IsInTick());
}

TEST(UpdateScheduler, ALoopingClockAboutToPassItsEndReloadsAndEndsTheTick) {
    ZViewer viewer;
    ZLoop t;
    LoadClock(t.Clock(), 9.95f, 1, true, true, 10.0f);
    auto* p = t.Add(new ZStepper("p", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
    t.S().AddViewer(&viewer);
    t.Tick(0.1f, 100);
    // 9.95 + 0.1 = 10.05 would pass the end at 10, so the host is asked to reload instead. The
    // list holds no downloads entry, which shows that this check comes before the downloads.
    EXPECT_EQ(t.host.calls, std::vector<std::string>{"reload"});
    EXPECT_FLOAT_EQ(t.Clock().GetTime(), 9.95f);
    EXPECT_EQ(p->evaluations, 0);
    EXPECT_EQ(viewer.renders, 0);
    EXPECT_FALSE(t.S().IsInTick());
}

TEST(UpdateScheduler, PendingDownloadsSkipTheRestOfTheTick) {
    ZViewer viewer;
    ZLoop t;
    LoadClock(t.Clock(), 0, 1, true, false);
    auto* p = t.Add(new ZStepper("p", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
    t.S().AddViewer(&viewer);
    t.host.downloadsBusy = true;
    t.Tick(0.1f, 100);
    // Only the question about downloads was asked. The clock, the graph, the deletions and the
    // redraw all come later in the tick and are left out.
    EXPECT_EQ(t.host.calls, std::vector<std::string>{"downloads"});
    EXPECT_EQ(t.Clock().GetTime(), 0.0f);
    EXPECT_EQ(p->evaluations, 0);
    EXPECT_EQ(viewer.renders, 0);
    t.host.downloadsBusy = false;
    t.host.calls.clear();
    t.Tick(0.1f, 100);
    // A full tick keeps this order after the downloads: render changes, deferred deletions, then
    // the media buffers.
    EXPECT_EQ(t.host.calls, (std::vector<std::string>{"downloads", "check", "flush", "media"}));
    EXPECT_GT(p->evaluations, 0);
    EXPECT_EQ(viewer.renders, 1);
}

TEST(UpdateScheduler, ImageServerModeSkipsMeasurementHoverAndRedraw) {
    ZViewer viewer;
    CZManualClock wall(0);
    ZSetTimeSource(&wall);
    // The second argument turns on the image-server mode. ZLoop offers no way to pass it, so this
    // test builds and wires its framework by hand.
    CZFramework fw(false, true);
    fw.Build();
    fw.GetUniverse()->AddWorld(dynamic_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld)));
    CZUpdateScheduler& s = *fw.GetScheduler();
    ZHost host;
    ZInputLog inputLog;
    ZSensors sensors;
    s.SetHost(&host);
    s.SetInput(&inputLog);
    s.SetSensorMgr(&sensors);
    s.AddViewer(&viewer);
    for (int i = 0; i < 20; ++i) {
        wall.Advance(50);
        // Each step of 0.25 s is longer than the 0.2 s between hover updates, so a hover count of
        // zero is due to the mode and not to too little time.
        s.OnTimerTick(0.25f, true);
    }
    EXPECT_EQ(viewer.renders, 0);
    // The value stays at -1, no sample having been taken, although twenty ticks are enough for one
    // in the normal mode.
    EXPECT_EQ(s.GetMeasuredRate(), -1.0f);
    EXPECT_EQ(inputLog.hovers, 0);
    EXPECT_EQ(sensors.updates, 20) << "sensors still update";
    for (const std::string& c : host.calls) EXPECT_NE(c, "media");
    // The source is global and wall is a local, so leaving it set would hand later tests a
    // dangling pointer.
    ZSetTimeSource(nullptr);
}

TEST(UpdateScheduler, HoverRunsEveryFifthOfASecondOnceSensorsStarted) {
    ZLoop t;
    // Until the sensors have started, neither their update nor the hover runs, although the tick
    // itself goes through.
    t.sensors.started = false;
    t.Tick(0.05f, 50);
    EXPECT_EQ(t.sensors.updates, 0);
    EXPECT_EQ(t.inputLog.hovers, 0);
    t.sensors.started = true;
    for (int i = 0; i < 9; ++i) t.Tick(0.05f, 50);
    EXPECT_EQ(t.sensors.updates, 9);
    // The first step runs at once (elapsed starts at the interval), then at
    // 0.2 s or more: the 5th and 9th ticks (float sums of 0.05).
    EXPECT_GE(t.inputLog.hovers, 2);
    EXPECT_LE(t.inputLog.hovers, 3);
}

TEST(UpdateScheduler, TimerArmsWithTheFastestViewerAndHonoursPauses) {
    ZViewer a, b;
    ZViewer late;
    ZLoop t;
    CZUpdateScheduler& s = t.S();
    EXPECT_FALSE(s.GetTimer()->IsArmed()) << "no viewer, no timer";
    a.interval = 0.1f;
    b.interval = 0.05f;
    s.AddViewer(&a);
    EXPECT_FLOAT_EQ(s.GetTimer()->GetInterval(), 0.1f);
    s.AddViewer(&b);
    // The smallest interval of all viewers sets the timer. When that viewer leaves, the interval
    // is worked out again from those that remain, here 0.1 s.
    EXPECT_FLOAT_EQ(s.GetTimerInterval(), 0.05f);
    s.RemoveViewer(&b);
    EXPECT_FLOAT_EQ(s.GetTimerInterval(), 0.1f);

    s.PauseTimer();
    // Pauses are counted, so two of them need two resumes: the first resume below leaves the timer
    // unarmed and the second arms it.
    s.PauseTimer();
    EXPECT_FALSE(s.GetTimer()->IsArmed());
    s.SetTimerInterval(0.02f);
    EXPECT_FALSE(s.GetTimer()->IsArmed()) << "nothing while paused";
    s.ResumeTimer();
    EXPECT_FALSE(s.GetTimer()->IsArmed());
    s.ResumeTimer();
    EXPECT_TRUE(s.GetTimer()->IsArmed());
    s.ResumeTimer();  // without a pause: re-arms
    EXPECT_TRUE(s.GetTimer()->IsArmed());
    // The extra resume did not push the count below zero. A negative count would make the next
    // pause ineffective.
    EXPECT_EQ(s.GetPauseCount(), 0);

    s.PauseViewers();
    s.AddViewer(&late);
    // Without this suspension the newcomer would get a resume with no matching suspend when the
    // viewers are resumed.
    EXPECT_EQ(late.suspends, 1) << "a viewer added while paused starts suspended";
    s.ResumeViewers();
    EXPECT_EQ(a.resumes, 1);
    EXPECT_EQ(late.resumes, 1);

    s.RemoveViewer(&a);
    s.RemoveViewer(&late);
    // The timer goes with the last viewer, and the rate falls to zero since no interval is left to
    // derive it from.
    EXPECT_FALSE(s.GetTimer()->IsArmed());
    EXPECT_EQ(s.GetCurrentRate(), 0.0f);
}

TEST(UpdateScheduler, TheFrameworkPauseReachesTheSchedulerAndTeardownResetsIt) {
    ZViewer v;
    ZLoop t;
    v.interval = 0.05f;
    t.S().AddViewer(&v);
    // One call on the framework stops the timer and suspends the viewers, and its counterpart
    // undoes both, so each viewer sees exactly one suspend and one resume.
    t.fw.PauseTimerAndViewers();
    EXPECT_FALSE(t.S().GetTimer()->IsArmed());
    EXPECT_EQ(v.suspends, 1);
    t.fw.ResumeViewersAndTimer();
    EXPECT_TRUE(t.S().GetTimer()->IsArmed());
    EXPECT_EQ(v.resumes, 1);
    t.S().RemoveViewer(&v);
    t.fw.Teardown();
    // Asked of the framework and not through S(), which would dereference the null scheduler.
    EXPECT_EQ(t.fw.GetScheduler(), nullptr);
    EXPECT_EQ(t.fw.GetGraph(), nullptr);
}

TEST(UpdateScheduler, TimeSteppedProcessorsFollowEnablement) {
    ZLoop t;
    // Added while disabled, so it is in the world but must not yet be in the scheduler's list,
    // although its maximum step makes it time-stepped.
    auto* sim = t.Add(new ZStepper("sim", &t.Clock(), 0.01f, nullptr), false);
    EXPECT_TRUE(t.S().GetTimeSteppedProcessors().empty());
    t.fw.Processors().EnableProcessor(sim);
    EXPECT_EQ(t.S().GetTimeSteppedProcessors(), std::vector<CZProcessor*>{sim});
    EXPECT_TRUE(t.S().IsGraphChanged());
    t.fw.Processors().DisableProcessor(sim);
    EXPECT_TRUE(t.S().GetTimeSteppedProcessors().empty());
    // Enabled again so that the removal meets a processor that is still listed. It has to leave
    // the list then too, or the scheduler would keep a pointer to a processor that is no longer
    // part of the graph.
    t.fw.Processors().EnableProcessor(sim);
    t.fw.Processors().RemoveProcessor(sim);
    EXPECT_TRUE(t.S().GetTimeSteppedProcessors().empty());
}

TEST(UpdateScheduler, AWeightOnASpringHangsWhereTheSpringLawPutsItWhateverTheTick) {
    // A weight of 1 under gravity 9.81 on a spring of stiffness 150 and rest
    // length 1 from a fixed anchor: the spring pulls with half its stiffness
    // times the stretch, so the weight comes to rest 9.81 / 75 = 0.1308 below
    // the rest length. The spring adds its force in every sub-step the
    // simulator takes, so ticks of any length end there; a spring left to
    // the last sub-step of a 50 ms tick would act once in five steps and let
    // the weight sag five times as far.
    const double g = 9.81, k = 150.0, c = 10.0, rest = 1.0;
    // With these numbers the weight hangs at 1 + 9.81 / 75 = 1.1308 below the anchor, and its y is
    // the negative of that.
    const double hang = rest + g / (0.5 * k);
    for (const float tick : {0.02f, 0.05f, 0.1f}) {
        SCOPED_TRACE(tick);
        CZFullKS weight, anchor;  // they outlive the framework, whose teardown unlinks the processors
        ZLoop t;
        LoadClock(t.Clock(), 0, 1, true, false);
        weight.SetPosition({0.0f, -static_cast<float>(rest), 0.0f});
        auto* sim = new CZRigidBodySimulator;
        sim->SetPoseAndClock(&weight, &t.Clock());
        sim->SetGravity({0.0f, -static_cast<float>(g), 0.0f});
        auto* spring = new CZSpringDamper;
        // The spring is given the simulator as well as the two poses, since it is the simulator
        // that its force acts through.
        spring->Setup(&weight, &anchor, sim, nullptr, &t.Clock());
        spring->SetStiffness(static_cast<float>(k));
        spring->SetDamping(static_cast<float>(c));
        spring->SetRestLength(static_cast<float>(rest));
        t.Add(spring);
        t.Add(sim);
        // A tick of no length gives both processors their first evaluation at time 0, before any
        // motion is computed.
        t.Tick(0.0f, 0);
        double lowest = 0.0;
        for (float clock = 0.0f; clock < 10.0f; clock += tick) {
            // Rounded instead of cut off, because the float product may land just below a whole
            // number, and 19.999 would then advance the wall clock by 19 ms.
            t.Tick(tick, static_cast<uint32_t>(std::lround(tick * 1000)));
            lowest = std::min(lowest, double(weight.GetPosition().y));
        }
        EXPECT_NEAR(weight.GetPosition().y, -hang, 0.005) << "at rest after 10 s";
        // Released at the rest length, it swings at most twice the sag down.
        EXPECT_GT(lowest, -(rest + 2.0 * (hang - rest)) - 0.01);
    }
}

// ---- Deferred deletion, now that interaction is on ----------------------------------

TEST(UpdateScheduler, QueuedDeletionsRunOnceBeforeTheTicksDownloadsSensorsAndProcessors) {
    ZLoop t;
    // The destroy log is shared by all tests, so entries of earlier ones are dropped before
    // anything is compared.
    ZDestroyLog().clear();
    CZObject* doomed = t.AddObject("doomed");
    t.fw.Lifecycle().QueueEntityDeletion(doomed);
    t.fw.Lifecycle().QueueEntityDeletion(doomed);
    bool goneAtDownloads = false, goneAtSensors = false, goneAtProcessors = false;
    // True only when the log holds this one entry, so a second deletion of the same object would
    // fail it just like a missing one.
    auto gone = [] { return ZDestroyLog() == std::vector<std::string>{"doomed"}; };
    // Each hook samples the log at its own point of the tick. The flags start out false, so a hook
    // that is never called fails its check too.
    t.host.onDownloads = [&] { goneAtDownloads = gone(); };
    t.sensors.onUpdate = [&] { goneAtSensors = gone(); };
    auto* p = t.Add(new ZStepper("p", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
    p->onEvaluate = [&] { goneAtProcessors = gone(); };
    t.Tick(0.05f, 50);
    EXPECT_TRUE(goneAtDownloads);
    EXPECT_TRUE(goneAtSensors);
    EXPECT_TRUE(goneAtProcessors);
    EXPECT_EQ(ZDestroyLog(), std::vector<std::string>{"doomed"}) << "queued twice, deleted once";
    EXPECT_EQ(t.fw.Lifecycle().GetQueuedCount(), 0);
}

TEST(UpdateScheduler, DeletionsWaitForATimerTickWithInteraction) {
    ZLoop t;
    ZDestroyLog().clear();
    CZObject* doomed = t.AddObject("doomed");
    t.fw.Lifecycle().QueueEntityDeletion(doomed);
    // The false marks a call that does not come from the timer. The tick runs, but the queue is
    // left alone.
    t.S().OnTimerTick(0.05f, false);
    EXPECT_TRUE(ZDestroyLog().empty()) << "not from a timer";
    t.SetInteractive(false);
    t.Tick(0.05f, 50);
    EXPECT_TRUE(ZDestroyLog().empty()) << "interaction off";
    // The queued entry has outlived two ticks that were not allowed to delete it, and the first
    // permitted tick carries it out.
    t.SetInteractive(true);
    t.Tick(0.05f, 50);
    EXPECT_EQ(ZDestroyLog(), std::vector<std::string>{"doomed"});
}

TEST(UpdateScheduler, SensorsAndActionsWithBrokenLinksArePurgedInTheSameTick) {
    ZLoop t;
    ZDestroyLog().clear();
    CZObject* doomed = t.AddObject("doomed");
    auto* sensor = new ZLinkedTestSensor("broken sensor", zcid::kSensor);
    auto* action = new ZLinkedTestAction("broken action", zcid::kAction);
    auto* whole = new ZLinkedTestAction("whole action", zcid::kAction);
    // The casts give the list one element type. Without them the sensor and the actions would
    // leave the type of the braced list undeducible.
    for (CZIOEntity* e : {static_cast<CZIOEntity*>(sensor), static_cast<CZIOEntity*>(action),
                          static_cast<CZIOEntity*>(whole)})
        e->SetFramework(&t.fw);
    t.fw.Lifecycle().AddSensor(sensor, t.Index());
    t.fw.Lifecycle().AddAction(action, t.Index());
    t.fw.Lifecycle().AddAction(whole, t.Index());
    // The links are broken only after both were added, as happens when something they refer to
    // disappears. The third one stays complete and must survive the purge.
    sensor->complete = action->complete = false;
    t.fw.Lifecycle().QueueEntityDeletion(doomed);
    t.Tick(0.05f, 50);
    EXPECT_EQ(t.world->GetSensors().GetCount(), 0);
    EXPECT_EQ(t.world->GetActions().GetCount(), 1);
    ASSERT_EQ(ZDestroyLog().size(), 3u);
    // The queued object goes first and the purge follows. The order of the two purged entities is
    // left open, only their number being fixed by the size of three.
    EXPECT_EQ(ZDestroyLog()[0], "doomed");
}

TEST(UpdateScheduler, AForcedUpdateRunsTheGraphAtOnceWhileInteractive) {
    ZLoop t;
    auto* p = t.Add(new ZStepper("p", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
    t.Tick(0.05f, 50);
    const int before = p->evaluations;
    // The clock has not moved and the graph is unchanged, so an ordinary tick would skip the
    // evaluation. The forced one runs it anyway and clears the changed flag.
    t.fw.Scheduler().ForceImmediateUpdate(false);
    EXPECT_EQ(p->evaluations, before + 1);
    EXPECT_FALSE(t.S().IsGraphChanged());
    t.SetInteractive(false);
    t.fw.Scheduler().ForceImmediateUpdate(false);
    EXPECT_EQ(p->evaluations, before + 1) << "without interaction only the timed events would run";
    // The graph stays marked as changed because it was not run, so the request is not lost and a
    // later update can still carry it out.
    EXPECT_TRUE(t.S().IsGraphChanged());
}

TEST(UpdateScheduler, OnlyAPoolListedFrameworkKeepsTimedEvents) {
    for (bool poolList : {false, true}) {
        CZFramework fw(poolList, false);
        fw.Build();
        // The comparison covers both directions: the list exists with the first constructor
        // argument true and is null with it false.
        EXPECT_EQ(fw.GetScheduler()->GetTimedEvents() != nullptr, poolList);
        if (poolList) {
            // A new list starts out in need of a rebuild. This is checked first, so the cleared
            // flag below is the work of the forced update.
            ASSERT_TRUE(fw.GetScheduler()->GetTimedEvents()->NeedsRebuild());
            fw.GetInputMgr()->Reset();                  // user interaction off
            fw.Scheduler().ForceImmediateUpdate(true);  // the list is rebuilt and applied
            EXPECT_FALSE(fw.GetScheduler()->GetTimedEvents()->NeedsRebuild());
        }
        fw.Teardown();
    }
}

TEST(UpdateScheduler, ThePointerIsRefreshedEveryTwentiethOfASecond) {
    ZLoop t;
    // Makes the state limit the position to the client rectangle. With a width of 200, the x of
    // 250 becomes 200, while the y of 40 lies within 100 and is kept.
    t.fw.GetPointerState()->SetClipToRect(true);
    t.Tick(0.05f, 50);
    EXPECT_EQ(t.inputLog.synced, 0) << "no pointer known";
    t.host.hasPointer = true;
    t.host.pointerX = 250;
    t.host.pointerY = 40;
    t.Tick(0.05f, 50);
    EXPECT_EQ(t.inputLog.synced, 1);
    EXPECT_EQ(t.fw.GetPointerState()->GetX(), 200) << "clamped to the client area";
    EXPECT_EQ(t.fw.GetPointerState()->GetY(), 40);
    // 0.02 s is too short on its own, but it is carried over: with the next tick 0.06 s have
    // passed, which exceeds the interval of 0.05 s.
    t.Tick(0.02f, 20);
    EXPECT_EQ(t.inputLog.synced, 1) << "not before 0.05 s";
    t.Tick(0.04f, 40);
    EXPECT_EQ(t.inputLog.synced, 2);
}

TEST(UpdateScheduler, OnlyAnEnabledProcessorMovesTheGraphsActiveCount) {
    ZLoop t;
    auto* enabled = t.Add(new ZStepper("on", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr));
    auto* disabled = t.Add(new ZStepper("off", &t.Clock(), CZProcessor::kNoMaxTimeStep, nullptr), false);
    const CZPDG& graph = *t.S().GetGraph();
    const int32_t before = graph.GetActiveCount();
    // The count is moved directly, although the processor was already counted when it was added,
    // so it now stands one above the number of enabled processors.
    t.S().AdjustActiveProcessorCount(enabled, true);
    EXPECT_EQ(graph.GetActiveCount(), before + 1);
    t.S().AdjustActiveProcessorCount(disabled, true);
    t.S().AdjustActiveProcessorCount(nullptr, true);
    EXPECT_EQ(graph.GetActiveCount(), before + 1) << "a disabled processor changes nothing";
    // Takes back the extra step, so the graph goes into its teardown with the count it had before.
    t.S().AdjustActiveProcessorCount(enabled, false);
    EXPECT_EQ(graph.GetActiveCount(), before);
}

}  // namespace update_scheduler_test
