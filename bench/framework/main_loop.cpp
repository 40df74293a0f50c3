// The main loop's cost per simulated second against the frame it draws.
//   Yardstick: one CZViewer3D::RenderOnce frame (presented) of the scene on
//     the viewer's windowless port.
//   Idle: one simulated second of the framework's update scheduler at 20
//     ticks per second with the universe clock stopped: the current view
//     redraws every 10th tick, so two frames and twenty ticks. At most 2.5
//     frames' worth.
//   Running: the same second with the clock running: every tick draws. At
//     most 21 frames' worth.
// The scene: 400 lit cubes on a grid seen by an orthographic camera, on a
// 256 x 256 port; the wall clock is a manual one that moves 50 ms a tick.
// Every figure is the CPU time of the whole process (the renderer's threads
// included), so that other work on the machine weighs little.
#include "framework/hub/Framework.h"
#include "framework/hub/FrameworkProcessors.h"
#include "framework/loop/ScheduledViewer3D.h"
#include "framework/loop/UpdateScheduler.h"
#include "platform/system/TimeSource.h"
#include "tests/render/ViewerTestSupport.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kSize = 256;
constexpr int32_t kSide = 20;  // kSide × kSide cubes
constexpr int32_t kTicksPerSecond = 20;

// The 3D viewer as the scheduler draws it, counting its redraws.
class ZScheduledViewer : public CZScheduledViewer3D {
public:
    using CZScheduledViewer3D::CZScheduledViewer3D;
    void Render(bool poolList, bool hostHandler, int32_t flags) override {
        CZScheduledViewer3D::Render(poolList, hostHandler, flags);
        ++renders;
    }
    int64_t renders = 0;
};

class ZFrameViewer : public CZViewer3D {
public:
    void Frame() {
        (void)GetPort()->MakeCurrent();  // the bench only times the drawing that follows
        RenderOnce(PrepareOptions(false, false), true);
    }
};

struct ZLoopScene {
    ZLoopScene() {
        ZSetTimeSource(&wall);
        fw.Build();
        CZUniverse& universe = *fw.GetUniverse();
        universe.AddWorld(&world);
        universe.SetCurrentWorldIndex(0);
        cameraPose.SetPositionXYZ(0, 0, 50);
        camera.SetKS(&cameraPose);
        camera.SetLinkIndex(0);
        camera.SetWorldIndex(0);
        camera.SetViewHeight(static_cast<float>(kSide) * 2.0f);
        camera.SetRenderStyle(2);
        camera.SetLong(CZCamera::kAntiAliasMode, 0, 1);
        camera.SetBackgroundColorRGB(0.1f, 0.2f, 0.3f);
        light.SetDiffuseColorValue(CZColor(0.9f, 0.9f, 0.8f, 1));
        light.SetIntensity(1.0f);
        light.SetOn(true);
        services.lights.push_back(&light);
        for (int32_t i = 0; i < kSide * kSide; ++i) {
            auto parts = std::make_unique<ZTestShapeParts>(true);
            parts->pose.SetPositionXYZ(static_cast<float>(i % kSide) * 2.0f - kSide + 1.0f,
                                       static_cast<float>(i / kSide) * 2.0f - kSide + 1.0f, 0);
            parts->material.SetMainColorRGB(CZColor(0.8f, 0.5f, 0.3f, 1));
            parts->shape.SetWorldIndex(0);
            world.AddObject(&parts->shape);
            shapes.push_back(std::move(parts));
        }
        // The bench's own setup: a failure here shows in what it times.
        (void)viewer.Initialize(false, &fw, &services);
        ok = viewer.AttachWindowlessPort(&owner, kSize, kSize) == 7;
        if (!ok) return;
        viewer.SetCamera(&camera);
        viewer.SetIsCurrent();
        CZUpdateScheduler& scheduler = *fw.GetScheduler();
        scheduler.AddViewer(&scheduled);
        scheduler.RestartFrameTiming();
    }
    ~ZLoopScene() {
        if (CZUpdateScheduler* scheduler = fw.GetScheduler()) scheduler->RemoveViewer(&scheduled);
        viewer.DetachWindowlessPort();
        fw.GetUniverse()->RemoveWorld(&world);
        camera.Reset();
        fw.Teardown();
        ZSetTimeSource(nullptr);
    }

    // One simulated second of ticks.
    void Second() {
        CZUpdateScheduler& scheduler = *fw.GetScheduler();
        for (int32_t i = 0; i < kTicksPerSecond; ++i) {
            wall.Advance(1000 / kTicksPerSecond);
            scheduler.OnTimerTick(1.0f / kTicksPerSecond, true);
        }
    }

    CZManualClock wall{1000};
    CZFramework fw{false, false};
    CZWorld world;
    ZTestViewerServices services;
    ZTestOwner owner;
    CZFullKS cameraPose;
    CZCamera camera;
    CZDirectionalLight light;
    std::vector<std::unique_ptr<ZTestShapeParts>> shapes;
    ZFrameViewer viewer;
    ZScheduledViewer scheduled{viewer};
    bool ok = false;
};

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the work once per iteration and reports its process CPU time.
template <typename F>
void Measure(benchmark::State& state, F&& work) {
    for (auto _ : state) {
        const double start = ProcessSeconds();
        work();
        state.SetIterationTime(ProcessSeconds() - start);
    }
}

ZLoopScene& Scene() {
    // Never torn down: see bench/KeptScene.h.
    static ZLoopScene* scene = new ZLoopScene();
    return *scene;
}

void Yardstick(benchmark::State& state) {
    ZLoopScene& s = Scene();
    if (!s.ok) return state.SkipWithError("no port");
    s.viewer.Frame();  // the first frame sets up the context's state
    Measure(state, [&] { s.viewer.Frame(); });
}

void RunSeconds(benchmark::State& state, bool clockRunning, double limit) {
    ZLoopScene& s = Scene();
    if (!s.ok) return state.SkipWithError("no port");
    if (clockRunning) {
        s.fw.Processors().StartClock();
    } else {
        s.fw.Processors().StopClock();
    }
    s.Second();  // the redraw pattern settles
    const int64_t before = s.scheduled.renders;
    Measure(state, [&] { s.Second(); });
    state.counters["frames_per_second"] =
        static_cast<double>(s.scheduled.renders - before) / static_cast<double>(state.iterations());
    state.counters["yardstick"] = 0;
    state.counters["limit"] = limit;
    s.fw.Processors().StopClock();
}

void Idle(benchmark::State& state) {
    RunSeconds(state, false, 2.5);
}
void Running(benchmark::State& state) {
    RunSeconds(state, true, 21.0);
}

BENCHMARK(Yardstick)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Idle)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Running)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
