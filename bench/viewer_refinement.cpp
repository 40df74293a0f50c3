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
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "tests/render/ViewerTestSupport.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr int32_t kTriangles = 100000;

// Draws the shape's display list.
class ZListShader : public IZShapeShader {
public:
    explicit ZListShader(int32_t list) : m_list(list) {}
    void Render(CZShape*, CZDrawContext* context, IZGraphPort* port) override {
        if (context && context->edgePass) return;
        if (auto* p = dynamic_cast<IZGraphPort3D*>(port)) p->CallDisplayList(m_list);
    }
    void SetGeometry(CZEntity*) override {}
    void SetStateByte(uint8_t) override {}

private:
    int32_t m_list;
};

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
struct ZRefinementScene {
    explicit ZRefinementScene(int32_t accumPreference) : preference(accumPreference) {
        universe.SetClock(&clock);
        universe.AddWorld(&world);
        universe.SetCurrentWorldIndex(0);
        framework.entities.universe = &universe;
        framework.entities.clock = &clock;
        window = std::make_unique<ZTestWindow>(kWidth, kHeight);
        services.windowedAccumPreference = accumPreference;
        cameraPose.SetPositionXYZ(0, 0, 50);
        camera.SetKS(&cameraPose);
        camera.SetLinkIndex(0);
        camera.SetWorldIndex(0);
        camera.SetViewHeight(36.0f);
        camera.SetRenderStyle(2);
        camera.SetLong(CZCamera::kAntiAliasMode, 0, 3);
        camera.SetLong(CZCamera::kAntiAliasQuality, 0, 3);
        camera.SetBackgroundColorRGB(0.1f, 0.2f, 0.3f);
        light.SetDiffuseColorValue(CZColor(0.9f, 0.9f, 0.8f, 1));
        light.SetOn(true);
        services.lights.push_back(&light);
        material.SetMainColorRGB(CZColor(0.8f, 0.5f, 0.3f, 1));
        viewer.Initialize(false, &framework, &services);
        ok = viewer.AttachToWindow(&owner, &window->window, kWidth, kHeight, false, false, 0, 0) == 7;
        if (!ok) return;
        viewer.SetCamera(&camera);
        port = viewer.GetPort();
        port->MakeCurrent();
        hardwareAccumulation = dynamic_cast<CZGraphPort_OGL*>(port)->IsHardwareAccumulation();

        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
        list = port->CreateDisplayList();
        port->BeginDisplayList(list, false);
        glBegin(GL_TRIANGLES);
        for (int32_t t = 0; t < kTriangles; ++t) {
            const float cx = unit(random), cy = unit(random), cz = unit(random) * 0.1f;
            glNormal3f(unit(random) * 0.5f, unit(random) * 0.5f, 1.0f);
            glVertex3f(cx, cy, cz);
            glVertex3f(cx + 0.03f, cy, cz);
            glVertex3f(cx, cy + 0.03f, cz);
        }
        glEnd();
        port->EndDisplayList();
        shader = std::make_unique<ZListShader>(list);
        pose.SetScaleXYZ(32.0f, 32.0f, 32.0f);
        shape.SetKS(&pose);
        shape.SetGeometry(&bounds);
        shape.SetMaterial(&material, false);
        shape.SetShader(0, shader.get());
        shape.SetWorldIndex(0);
        world.AddObject(&shape);
        // A round of passes and frames first: the renderer's first frames
        // (and the allocator's first large blocks) cost several times a
        // steady one, and would fall on whichever benchmark runs first.
        for (int32_t i = 0; i < 8; ++i) viewer.Pass();
        for (int32_t i = 0; i < 2; ++i) viewer.Frame();
        viewer.RestartRefinement();
    }
    ~ZRefinementScene() {
        shape.SetShader(0, nullptr);
        shape.Reset();
        viewer.DetachWindow();
        universe.RemoveWorld(&world);
        camera.Reset();
    }

    int32_t preference;
    CZClock clock;
    CZUniverse universe;
    CZWorld world;
    ZViewerTestFramework framework;
    std::unique_ptr<ZTestWindow> window;
    ZTestViewerServices services;
    ZTestOwner owner;
    CZFullKS cameraPose;
    CZCamera camera;
    CZDirectionalLight light;
    CZMaterial material;
    CZFullKS pose;
    CZMeshCube bounds;
    std::unique_ptr<ZListShader> shader;
    CZShape shape;
    int32_t list = 0;
    ZBenchViewer viewer;
    IZGraphPort3D* port = nullptr;
    bool ok = false;
    bool hardwareAccumulation = false;
};

std::unique_ptr<ZRefinementScene>& SceneHolder() {
    static std::unique_ptr<ZRefinementScene> scene;
    return scene;
}

// One scene at a time, kept for the yardstick and the figures of an
// accumulation kind so that all draw on the same context.
ZRefinementScene& Scene(int32_t preference) {
    std::unique_ptr<ZRefinementScene>& scene = SceneHolder();
    if (!scene || scene->preference != preference) {
        scene.reset();
        scene = std::make_unique<ZRefinementScene>(preference);
        // Registered after the first contexts exist, so that the scene goes
        // before the context bookkeeping at exit.
        static const bool teardown = std::atexit([] { SceneHolder().reset(); }) == 0;
        (void)teardown;
    }
    return *scene;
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
