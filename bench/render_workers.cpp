// A whole ray-traced render of a 1024 x 768 view, its passes over TBB's
// workers: 64 waved patches of 3,200 triangles each (204,800 in all) that
// reflect one level, a box above them casting shadows from one point
// light, anti-aliasing mode 3 with 16 samples, light tracing off (it runs
// on one thread by design).
//   Yardstick/RenderOneWorker: the render in an arena of one thread.
//   Figure/RenderEightWorkers: the same render in an arena of eight
//     threads. At most 1/6 of the yardstick where 8 cores exist.
#include <benchmark/benchmark.h>

#include <tbb/task_arena.h>

#include <thread>

#include "bench/RTBenchWorld.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kPatches = 8;  // 8 x 8 meshes
constexpr int32_t kCells = 40;   // 2 x 40^2 = 3,200 triangles each

struct ZRenderWorkersScene : zbench::ZRTBenchWorld {
    ZRenderWorkersScene() : ZRTBenchWorld(true) {
        CZMaterial* shiny = Material({0.7f, 0.75f, 0.8f});
        shiny->SetEnvironmentLevel(1);
        for (int32_t py = 0; py < kPatches; ++py)
            for (int32_t px = 0; px < kPatches; ++px) {
                CZMeshSurface* patch = Mesh();
                zbench::FillWavedGrid(*patch, kCells, 2.0f, 0, px * kCells, py * kCells);
                Shape(patch, shiny,
                      {static_cast<float>((px - kPatches / 2) * kCells),
                       static_cast<float>((py - kPatches / 2) * kCells), 0.0f},
                      1.0f);
            }
        CZMeshSurface* box = Mesh();
        zbench::FillUnitBox(*box);
        Shape(box, Material({0.8f, 0.3f, 0.2f}), {-30.0f, -20.0f, 15.0f}, 40.0f);

        PointLight({60.0f, 40.0f, 200.0f}, 600.0f)->SetCastsShadows(true);
        // The camera keeps its default orthographic projection, as the
        // figures have always been taken.
        AimCamera({0.0f, -260.0f, 220.0f}, 0.85f, 2000.0f, kWidth, kHeight, true);

        CZRTRenderer& r = MakeRenderer();
        r.SetLightTracing(false);
        r.SetShadows(true);
        r.SetReflectionDepth(1);
        r.SetAAMode(3);
        r.SetAASampleCount(16);
        r.SetView(kWidth, kHeight, &camera);
        ok = r.AreSamplePassesThreaded();
    }

    bool ok = false;
};

ZRenderWorkersScene& Scene() {
    static ZRenderWorkersScene* scene = new ZRenderWorkersScene;
    return *scene;
}

// The whole render again: every pass's work stale, the trees kept.
void RenderIn(benchmark::State& state, int32_t workers) {
    ZRenderWorkersScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("scene not built");
        return;
    }
    CZRTRenderer& r = *s.renderer;
    tbb::task_arena arena(workers);
    // The trees and lights once, outside the timing.
    arena.execute([&] {
        r.Reset();
        int32_t result = r.Start(1 << 30, nullptr, 0);
        while (result == 10) result = r.Continue(1 << 30);
    });
    for (auto _ : state) {
        CZRTStaleFlags& f = r.GetFlags();
        f.lights = f.toneData = f.mainSamples = f.edges = f.antiAliasing = true;
        int32_t result = 0;
        arena.execute([&] {
            r.Reset();
            result = r.Start(1 << 30, nullptr, 0);
            while (result == 10) result = r.Continue(1 << 30);
        });
        if (result != 7) state.SkipWithError("render did not finish");
        benchmark::DoNotOptimize(r.GetImagePixels()[kWidth * kHeight]);
    }
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

void Yardstick_RenderOneWorker(benchmark::State& state) {
    RenderIn(state, 1);
}

void Figure_RenderEightWorkers(benchmark::State& state) {
    RenderIn(state, 8);
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.0 / 6.0;
}

}  // namespace

BENCHMARK(Yardstick_RenderOneWorker)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Figure_RenderEightWorkers)->Unit(benchmark::kMillisecond)->Iterations(2);
