// Refinement of a still 3D view against one plain frame of the same view.
//   Yardstick/<accumulation>: CZViewer3D::RenderOnce, presented, and
//     glFinish, for 10^5 lit triangles on an 800 x 600 windowed port.
//   Figure/Pass/<accumulation>: one accumulation pass of quality 3 as a paint
//     draws it (the jittered frame, the accumulation step, the average
//     returned, the overlays, presented); the eighth pass of each round also
//     stores the image. At most 1.5x the yardstick.
//   Figure/Converged/<accumulation>: a paint of the converged view (the
//     stored image copied and presented). At most 0.25x the yardstick.
// <accumulation>: "float" on a format without an accumulation buffer (the
// port's float images), "glAccum" on one with it.
#include "bench/ViewerBenchScene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr int32_t kTriangles = 100000;

class ZBenchViewer : public CZViewer3D {
public:
    void Frame() {
        RenderOnce(PrepareOptions(false, false), true);
        GetPort()->Finish();
    }
    // One pass as a paint draws it; a converged view starts a new round.
    void Pass() {
        if (!HasPendingRefinement()) RestartRefinement();
        RenderAccumulated(PrepareOptions(false, false), 3, true, true);
        GetPort()->Finish();
    }
    void ConvergedPaint() {
        Paint(false, false, ZRect{0, 0, kWidth, kHeight});
        GetPort()->Finish();
    }
};

// A windowed view of one shape of 10^5 lit triangles, anti-aliasing mode 3.
struct ZRefinementScene : zbench::ZViewerBenchScene<ZBenchViewer> {
    explicit ZRefinementScene(int32_t accumPreference)
        : ZViewerBenchScene(kWidth, kHeight, 1, 3, 3, accumPreference) {
        if (!ok) return;
        hardwareAccumulation = dynamic_cast<CZGraphPort_OGL*>(port)->IsHardwareAccumulation();
        std::mt19937 random(7);
        shapes[0].pose.SetScaleXYZ(32.0f, 32.0f, 32.0f);
        AddShape(shapes[0], kTriangles, random);
        // A round of passes and frames first: the renderer's first frames
        // (and the allocator's first large blocks) cost several times a
        // steady one, and would fall on whichever benchmark runs first.
        for (int32_t i = 0; i < 8; ++i) viewer.Pass();
        for (int32_t i = 0; i < 2; ++i) viewer.Frame();
        viewer.RestartRefinement();
    }
    bool hardwareAccumulation = false;
};

// The yardstick and the figures of an accumulation kind draw on one scene.
ZRefinementScene& Scene(int32_t preference) {
    return zbench::ZKeptScene<ZRefinementScene>(
        preference, [&] { return std::make_unique<ZRefinementScene>(preference); });
}

void Register() {
    int index = 0;
    for (int32_t preference : {0, 1}) {
        const std::string suffix = preference == 0 ? "/float" : "/glAccum";
        const int yardstick = index;
        const auto check = [preference](benchmark::State& state, ZRefinementScene& s) {
            if (!s.ok) {
                state.SkipWithError("no port");
                return false;
            }
            if (s.hardwareAccumulation != (preference == 1)) {
                state.SkipWithError("the format's accumulation buffer is not the one asked for");
                return false;
            }
            return true;
        };
        benchmark::RegisterBenchmark(("Yardstick" + suffix).c_str(), [=](benchmark::State& state) {
            ZRefinementScene& s = Scene(preference);
            if (!check(state, s)) return;
            s.viewer.Frame();
            for (auto _ : state) s.viewer.Frame();
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Figure/Pass" + suffix).c_str(), [=](benchmark::State& state) {
            ZRefinementScene& s = Scene(preference);
            if (!check(state, s)) return;
            for (auto _ : state) s.viewer.Pass();
            state.counters["yardstick"] = yardstick;
            state.counters["limit"] = 1.5;
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Figure/Converged" + suffix).c_str(), [=](benchmark::State& state) {
            ZRefinementScene& s = Scene(preference);
            if (!check(state, s)) return;
            s.viewer.RestartRefinement();
            while (s.viewer.HasPendingRefinement()) s.viewer.ConvergedPaint();
            const int32_t passes = s.viewer.GetAccumulatedPasses();
            for (auto _ : state) s.viewer.ConvergedPaint();
            if (s.viewer.GetAccumulatedPasses() != passes || s.viewer.IsRestartPending())
                state.SkipWithError("the view did not stay converged");
            state.counters["yardstick"] = yardstick;
            state.counters["limit"] = 0.25;
        })->Unit(benchmark::kMillisecond);
        index += 3;
    }
}

const bool kRegistered = (Register(), true);

}  // namespace
