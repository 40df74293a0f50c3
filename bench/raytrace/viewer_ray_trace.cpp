// Presenting a converged ray-traced view while one object is dragged.
//   Yardstick: on the same context, the picture copied with glDrawPixels,
//     then the object drawn alone (camera projection, its pose, lit by the
//     port's first light), presented, and glFinish.
//   Figure/DraggedOverPicture: a paint of the ray-traced view as the viewer
//     does it: the renderer's finished 1024 x 768 picture copied, the dragged
//     shape (10^4 lit triangles) reported moved by the renderer and drawn
//     over it, presented, and glFinish. At most 1.5x the yardstick.
#include "bench/ViewerBenchScene.h"
#include "render/ports/VertexFormat.h"
#include "tests/render/ScriptedRTRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kTriangles = 10000;

class ZBenchViewer : public CZViewer3D {
public:
    void PaintView() {
        Paint(false, false, ZRect{0, 0, kWidth, kHeight});
        GetPort()->Finish();
    }
    CZDrawContext* Options() { return PrepareOptions(false, false); }
};

// The sensor role is a fake that reports a pose under manipulation.
struct ZRayTraceScene : zbench::ZViewerBenchScene<ZBenchViewer, ZFakeRoleFramework<ZFakeSensorServices>> {
    ZRayTraceScene() : ZViewerBenchScene(kWidth, kHeight, 1, 1) {
        if (!ok) return;
        world.GetRayTraceQuality().renderMode = zrs::kGouraud;
        camera.SetRenderStyle(zrs::kRayTracing);
        services.renderer = &renderer;
        services.made = false;
        std::mt19937 random(11);
        shapes[0].pose.SetScaleXYZ(16.0f, 16.0f, 16.0f);
        AddShape(shapes[0], kTriangles, random);
        // A ray-traced opaque shape, being dragged.
        shapes[0].shape.SetStateBits(CZObject::kStateRTOpaque | CZObject::kStateRTObject, true);
        if (viewer.PrepareRayTrace(true) != 10) {
            ok = false;
            return;
        }
        renderer.state = IZRTRenderer::kFinished;
        renderer.imageValid = true;
        renderer.image.resize(size_t(kWidth) * kHeight * 3);
        for (size_t i = 0; i < renderer.image.size(); ++i) renderer.image[i] = uint8_t((i * 7) >> 3);
        // The first paint presents the view; from then on the picture is
        // copied and the dragged shape drawn over it.
        viewer.PaintView();
        framework.fake.manipulated = true;
        renderer.movedShapes = {&shapes[0].shape};
        for (int32_t i = 0; i < 3; ++i) viewer.PaintView();
        // The dragged shape must show over the picture, or the figure would
        // measure a copy alone.
        int32_t covered = 0;
        for (int32_t y = kHeight / 2 - 50; y < kHeight / 2 + 50; ++y)
            for (int32_t x = kWidth / 2 - 50; x < kWidth / 2 + 50; ++x) {
                const uint8_t* shown = window->At(x, kHeight - 1 - y);
                const uint8_t* traced = &renderer.image[(size_t(y) * kWidth + size_t(x)) * 3];
                if (shown[0] != traced[0] || shown[1] != traced[1] || shown[2] != traced[2]) ++covered;
            }
        if (covered < 5000) {
            ok = false;
            return;
        }
        for (int32_t i = 0; i < 3; ++i) Yardstick();
    }
    void Yardstick() {
        port->MakeCurrent();
        port->MatrixModeProjection();
        port->LoadIdentity();
        port->MatrixModeModelView();
        port->LoadIdentity();
        port->DisableDepthTest();
        port->SetRasterPos(-1.0f, -1.0f, 0.0f);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glDrawPixels(kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, renderer.image.data());
        port->EnableDepthTest();
        CZDrawContext* options = viewer.Options();
        camera.ApplyProjection(*port, true);
        port->LoadIdentity();
        camera.ApplyLookAtToPort(*port);
        port->EnableLighting();
        glEnable(GL_LIGHT0);
        shapes[0].pose.PushOnPort(*port);
        material.ApplyToPort(*port, 0.0f);
        shapes[0].shape.Draw(options, port);
        port->PopMatrix();
        glDisable(GL_LIGHT0);
        port->DisableLighting();
        camera.RestoreProjection(*port);
        port->SwapBuffers();
        port->Finish();
    }
    ZScriptedRTRenderer renderer;
};

ZRayTraceScene& Scene() {
    return zbench::ZKeptScene<ZRayTraceScene>(0, [] { return std::make_unique<ZRayTraceScene>(); });
}

void Yardstick(benchmark::State& state) {
    ZRayTraceScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("no port, no renderer or no dragged shape shown");
        return;
    }
    for (auto _ : state) s.Yardstick();
}

void DraggedOverPicture(benchmark::State& state) {
    ZRayTraceScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("no port, no renderer or no dragged shape shown");
        return;
    }
    const int32_t collections = s.renderer.collections;
    for (auto _ : state) s.viewer.PaintView();
    if (s.renderer.collections == collections || s.viewer.GetLastPresentedStyle() != zrs::kRayTracing)
        state.SkipWithError("the view did not present the picture with the dragged shape");
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.5;
}
const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Yardstick", Yardstick)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Figure/DraggedOverPicture", DraggedOverPicture)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
