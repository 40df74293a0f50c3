// The renderer's time-sliced calls: what Start and Continue answer, how far
// a call goes on a clock that has run out, the progress the camera shows,
// and whole renders, threaded or not, against the passes run one by one.
#include "platform/system/TimeSource.h"
#include "raytrace/renderer/RTRenderer.h"
#include "tests/raytrace/RTRenderTestScene.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rt_render_calls_test {

using zrtscene::CZRTTestScene;
using zrtscene::kHeight;
using zrtscene::kWidth;

// A clock one millisecond later at every reading: a budget of 0 has run
// out at the first check, however little was done.
class RenderCallsTickingClock final : public IZTimeSource {
public:
    uint32_t NowMilliseconds() const override { return m_now.fetch_add(1); }

private:
    mutable std::atomic<uint32_t> m_now{7000};
};

// Installs a clock for the scope of a test.
struct RenderCallsClockScope {
    explicit RenderCallsClockScope(IZTimeSource* clock) { ZSetTimeSource(clock); }
    ~RenderCallsClockScope() { ZSetTimeSource(nullptr); }
};

// A lit scene: a white wall, a mirror cube, a half-transparent cube in
// front of a red one, lights casting shadows.
void RenderCallsBuildScene(CZRTTestScene& s, int32_t lights) {
    CZMaterial* white = s.Material();
    white->SetMainColorRGB({0.9f, 0.9f, 0.9f, 1.0f});
    CZMaterial* mirror = s.Material();
    mirror->SetMainColorRGB({0.3f, 0.4f, 0.5f, 1.0f});
    mirror->SetEnvironmentLevel(1);
    CZMaterial* glass = s.Material();
    glass->SetMainColorRGB({0.2f, 0.8f, 0.3f, 1.0f});
    glass->SetTransparency(0.5f);
    CZMaterial* red = s.Material();
    red->SetMainColorRGB({0.9f, 0.1f, 0.1f, 1.0f});
    // A wall behind everything takes the shadows and fills the view.
    CZShape* wall = s.Shape(white);
    wall->GetKS()->SetPositionXYZ(-8.0f, -6.0f, -11.0f);
    wall->GetKS()->SetScale({16.0f, 12.0f, 0.5f});
    CZShape* a = s.Shape(mirror);
    a->GetKS()->SetPositionXYZ(0.3f, -1.2f, -6.0f);
    a->GetKS()->SetScale({1.8f, 1.8f, 1.8f});
    CZShape* b = s.Shape(glass);
    b->GetKS()->SetPositionXYZ(-1.6f, -0.4f, -5.0f);
    b->GetKS()->SetScale({1.5f, 1.5f, 1.5f});
    CZShape* c = s.Shape(red);
    c->GetKS()->SetPositionXYZ(-1.9f, -0.2f, -8.0f);
    c->GetKS()->SetScale({1.6f, 1.6f, 1.6f});
    for (int32_t i = 0; i < lights; ++i) {
        CZLight* light = s.Light();
        light->SetCastsShadows(true);
        light->GetKS()->SetPositionXYZ(-2.0f + 2.0f * static_cast<float>(i), 3.0f, -2.0f);
    }
}

// A renderer made again on the scene's framework with its parallel
// context on (threaded passes) or off (the serial block).
void RenderCallsRemake(CZRTTestScene& s, bool threaded, int32_t width, int32_t height) {
    s.fw().GetParallelContext().Init(threaded);
    s.renderer = std::make_unique<CZRTRenderer>();
    s.r().Init(&s.fw());
    s.r().SetView(width, height, &s.camera);
}

struct RenderCallsPicture {
    std::vector<uint8_t> bytes;
    std::vector<float> floats;
    // The threads whose sample data the passes used.
    int32_t threads = 0;
};

RenderCallsPicture RenderCallsPictureOf(CZRTRenderer& r) {
    RenderCallsPicture p;
    const uint8_t* pixels = r.GetImagePixels();
    if (pixels) p.bytes.assign(pixels, pixels + static_cast<size_t>(r.GetStride()) * r.GetHeight());
    p.floats = r.GetColorBuffer();
    return p;
}

TEST(RTRenderCalls, StartAndContinueAnswerAsTheStateAllows) {
    CZManualClock clock(1000);
    RenderCallsClockScope scope(&clock);
    CZRTTestScene s;
    RenderCallsBuildScene(s, 1);
    CZRTRenderer& r = s.r();

    EXPECT_EQ(r.Continue(10), -1) << "not started";
    r.SetImageSize(0, 0);
    EXPECT_EQ(r.Start(10, nullptr, 0), -1) << "zero-size image";
    EXPECT_EQ(r.GetState(), -3);
    r.SetView(kWidth, kHeight, nullptr);
    EXPECT_EQ(r.Start(10, nullptr, 0), -1) << "no camera";
    EXPECT_EQ(r.GetState(), -3);
    r.SetView(kWidth, kHeight, &s.camera);

    // A clock that stands still never runs out: one call renders it all.
    ASSERT_EQ(r.Start(0, nullptr, 0), 7);
    EXPECT_EQ(r.GetState(), -2);
    EXPECT_EQ(r.Continue(0), 7) << "finished";
    EXPECT_EQ(r.Start(0, nullptr, 0), -1) << "finished, not ready";

    // Every call runs out at once on a clock that moves at each reading.
    RenderCallsTickingClock ticking;
    ZSetTimeSource(&ticking);
    r.Reset();
    ASSERT_EQ(r.Start(0, nullptr, 0), 10);
    EXPECT_GE(r.GetState(), 0);
    EXPECT_EQ(r.Start(0, nullptr, 0), -8) << "running";
    EXPECT_EQ(r.Continue(0), 10);
    EXPECT_EQ(r.Stop(), -1);
    EXPECT_EQ(r.GetState(), -1);
    EXPECT_EQ(r.Continue(0), -1) << "stopped";
    EXPECT_EQ(r.Start(0, nullptr, 0), -1) << "stopped, not reset";
}

TEST(RTRenderCalls, AnEmptyBudgetStillTracesOneLightOrOneBatchPerCall) {
    RenderCallsTickingClock ticking;
    RenderCallsClockScope scope(&ticking);
    CZRTTestScene s;
    RenderCallsBuildScene(s, 3);
    RenderCallsRemake(s, false, 160, 120);  // 20 x 15 tiles: 6 batches of 50
    CZRTRenderer& r = s.r();
    r.SetPhotonCount(3000);
    r.SetAAMode(3);
    ASSERT_EQ(r.Start(0, nullptr, 0), 10);
    ASSERT_EQ(r.GetState(), 4) << "the lights step reads the clock and ends the call";
    const int32_t batch = r.GetBatchSize();
    ASSERT_EQ(batch, 50);
    int32_t result = 10;
    int32_t calls = 0;
    float progress = r.GetProgress();
    while (result == 10 && calls < 200) {
        const int32_t state = r.GetState(), position = r.GetStepPosition();
        result = r.Continue(0);
        ++calls;
        const std::string at = "state " + std::to_string(state) + " at " + std::to_string(position);
        if (state == 4 && r.GetState() == 4) {
            EXPECT_EQ(r.GetStepPosition(), position + 1) << at;
        }
        if ((state == 6 || state == 8) && r.GetState() == state) {
            EXPECT_EQ(r.GetStepPosition(), position + batch) << at;
        }
        EXPECT_TRUE(r.GetState() > state || r.GetState() < 0 || r.GetStepPosition() > position) << at;
        EXPECT_GE(r.GetProgress(), progress) << at;
        progress = r.GetProgress();
        EXPECT_EQ(s.camera.GetRayTraceProgress(), progress) << at;
        if (result == 10) {
            EXPECT_LT(progress, 1.0f) << at;
        }
    }
    EXPECT_EQ(result, 7);
    EXPECT_EQ(r.GetState(), -2);
    EXPECT_EQ(r.GetProgress(), 1.0f);
    EXPECT_EQ(s.camera.GetRayTraceProgress(), 1.0f);
    EXPECT_EQ(r.GetWorkCounters().done, r.GetWorkCounters().total);
    // Two more lights, five more main batches and five more anti-aliasing
    // batches than a call each: the calls went no faster.
    EXPECT_GE(calls, 2 + 5 + 5);
}

// The passes run one after the other by hand, as the calls would.
void RenderCallsRunByHand(CZRTRenderer& r) {
    r.Reset();
    ASSERT_EQ(r.BeginRender(nullptr, 0), 0);
    r.SetDeadline(1 << 30);
    r.RunSetupStep();
    r.RunSceneSyncStep();
    r.LockMeshes();
    r.RunKdTreeStep();
    r.RunLightsStep();
    r.UpdateShapePoses();
    ASSERT_TRUE(r.RunLightTracingStep());
    r.Advance();
    r.RunToneDataStep();
    r.RunMainStep();
    r.RunEdgeStep();
    r.RunAAStep();
    r.RunDoneStep();
    r.UnlockMeshes();
    ASSERT_EQ(r.GetState(), -2);
}

// A whole render through Start and Continue on a real clock, in an arena
// of the given workers (0: the parallel context off).
RenderCallsPicture RenderCallsRender(int32_t workers, int32_t aaMode, int32_t samples, bool byHand) {
    CZRTTestScene s;
    RenderCallsBuildScene(s, 2);
    RenderCallsRemake(s, workers > 0, 96, 72);
    CZRTRenderer& r = s.r();
    r.SetAAMode(aaMode);
    r.SetAASampleCount(samples);
    r.SetReflectionDepth(2);
    r.SetPhotonCount(4000);
    auto run = [&] {
        if (byHand) {
            RenderCallsRunByHand(r);
            return;
        }
        int32_t result = r.Start(5, nullptr, 0);
        for (int32_t k = 0; result == 10 && k < 100000; ++k) result = r.Continue(5);
        EXPECT_EQ(result, 7);
    };
    if (workers > 0) {
        tbb::task_arena arena(workers);
        arena.execute(run);
    } else {
        run();
    }
    EXPECT_EQ(r.GetState(), -2);
    EXPECT_TRUE(r.GetFlags().pictureComplete);
    RenderCallsPicture picture = RenderCallsPictureOf(r);
    if (const CZRTTaskDataSets* sets = r.GetTaskDataSets()) picture.threads = sets->rayTracing.GetSize();
    return picture;
}

TEST(RTRenderCalls, AWholeRenderIsThePictureOfThePassesRunByHand) {
    const RenderCallsPicture calls = RenderCallsRender(0, 2, 5, false);
    const RenderCallsPicture hand = RenderCallsRender(0, 2, 5, true);
    ASSERT_EQ(calls.bytes.size(), size_t{96 * 72 * 3});
    EXPECT_TRUE(calls.bytes == hand.bytes);
    EXPECT_TRUE(calls.floats == hand.floats);
    // Something was traced: the wall and the cubes in several colours.
    int32_t distinct = 0;
    for (size_t i = 3; i < calls.bytes.size(); i += 3)
        if (std::memcmp(&calls.bytes[i], &calls.bytes[0], 3) != 0) ++distinct;
    EXPECT_GT(distinct, 96 * 72 / 10);
}

TEST(RTRenderCalls, ThreadedPassesGiveTheBytesAndFloatsOfOneThread) {
    struct Mode {
        int32_t mode, samples;
    };
    for (const Mode m : {Mode{2, 5}, Mode{3, 9}}) {
        SCOPED_TRACE("anti-aliasing mode " + std::to_string(m.mode));
        const RenderCallsPicture serial = RenderCallsRender(0, m.mode, m.samples, false);
        ASSERT_FALSE(serial.bytes.empty());
        for (int32_t workers : {1, 2, 8}) {
            // With eight workers some render must have run on several
            // threads, else the comparison proves nothing about threads; on
            // a busy machine the calling thread may finish a small render
            // before any worker joins in, so it renders again a few times.
            int32_t threads = 0;
            for (int32_t attempt = 0; attempt < 5 && threads <= 1; ++attempt) {
                const RenderCallsPicture threaded = RenderCallsRender(workers, m.mode, m.samples, false);
                EXPECT_TRUE(threaded.bytes == serial.bytes) << workers << " workers";
                EXPECT_TRUE(threaded.floats == serial.floats) << workers << " workers";
                threads = threaded.threads;
                if (workers != 8) break;
            }
            if (workers == 8) {
                EXPECT_GT(threads, 1);
            }
        }
    }
}

}  // namespace rt_render_calls_test
