// One 3D-viewer frame against a bare OpenGL 1.x loop on the same context.
//   Figure/<triangles>/<shapes>: CZViewer3D::RenderOnce without presenting
//     (projection, light set-up, clear, the opaque, smooth-line and
//     transparent passes, flush) and glFinish, for a world of lit triangles
//     split into 1 or 1000 shapes; each shape draws through a shader that
//     calls its display list. At most 1.2x the yardstick, measured in the
//     same rounds (the median of the rounds' ratios).
//   Yardstick: clear, the camera's matrices, one light,
//     then for each shape push, multiply its pose matrix, call the same
//     display list, pop; flush and glFinish.
// Triangles: 10^4, 10^5 and 10^6, on a 256 x 256 port.
#include "bench/Interleaved.h"
#include "bench/ViewerBenchScene.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>

namespace {

constexpr int32_t kSize = 256;

class ZBenchViewer : public CZViewer3D {
public:
    void Frame() {
        RenderOnce(PrepareOptions(false, false), false);
        GetPort()->Finish();
    }
};

// A world of `shapeCount` shapes on a grid, `triangles` lit triangles in all.
struct ZFrameScene : zbench::ZViewerBenchScene<ZBenchViewer> {
    ZFrameScene(int32_t triangles, int32_t shapeCount) : ZViewerBenchScene(kSize, kSize, shapeCount, 1) {
        if (!ok) return;
        std::mt19937 random(7);
        const int32_t side = shapeCount == 1 ? 1 : 32;
        const float scale = shapeCount == 1 ? 32.0f : 1.0f;
        for (int32_t s = 0; s < shapeCount; ++s) {
            zbench::ZListShape& r = shapes[static_cast<size_t>(s)];
            r.pose.SetPositionXYZ(static_cast<float>(s % side) - side / 2.0f + 0.5f,
                                  static_cast<float>(s / side) - side / 2.0f + 0.5f, 0);
            r.pose.SetScaleXYZ(scale, scale, scale);
            AddShape(r, triangles / shapeCount, random);
        }
    }

    // The bare loop: what a frame of these shapes needs of OpenGL 1.x.
    void BareFrame() {
        ZViewportRect viewport;
        port->GetViewportRect(viewport);
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(camera.GetProjectionMatrix().Data());
        glMatrixMode(GL_MODELVIEW);
        CZMatrix4 view;
        cameraPose.GetInverseMatrix(view);
        glLoadMatrixf(view.Data());
        const float direction[4] = {0, 0, 1, 0};
        const float diffuse[4] = {0.9f, 0.9f, 0.8f, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, direction);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHTING);
        const float colour[4] = {0.8f, 0.5f, 0.3f, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
        for (zbench::ZListShape& r : shapes) {
            glPushMatrix();
            glMultMatrixf(r.pose.GetMatrix().Data());
            glCallList(static_cast<GLuint>(r.list));
            glPopMatrix();
        }
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glFlush();
        glFinish();
    }
};

// The yardstick and the figure of a case draw on one scene.
ZFrameScene& Scene(int32_t triangles, int32_t shapes) {
    return zbench::ZKeptScene<ZFrameScene>(std::make_pair(triangles, shapes),
                                           [&] { return std::make_unique<ZFrameScene>(triangles, shapes); });
}

// Mesa's software driver draws on the calling thread (unless the caller's
// environment says otherwise), so that each side is the calling thread's
// processor time: with the driver's drawing threads, a busy machine scattered
// the same frame's time by a factor of two from one round to the next.
const bool kDrawOnCallingThread = setenv("LP_NUM_THREADS", "0", 0) == 0;

// Each round draws the viewer's frame, then the bare loop's, on the same
// scene and context, after a few frames of each (the first frames of a
// scene cost several times a steady one).
void Register() {
    for (int32_t triangles : {10000, 100000, 1000000}) {
        for (int32_t shapes : {1, 1000}) {
            const std::string name = "Figure/" + std::to_string(triangles) + "/" + std::to_string(shapes);
            benchmark::RegisterBenchmark(
                name.c_str(),
                [=](benchmark::State& state) {
                    ZFrameScene& s = Scene(triangles, shapes);
                    if (!s.ok) return state.SkipWithError("no port");
                    // The first frame also brings the camera's matrices up to date.
                    for (int k = 0; k < 3; ++k) {
                        s.viewer.Frame();
                        s.BareFrame();
                    }
                    zbench::ZRounds rounds;
                    for (auto _ : state) {
                        const double ours = zbench::ThreadSecondsOf([&] { s.viewer.Frame(); });
                        const double theirs = zbench::ThreadSecondsOf([&] { s.BareFrame(); });
                        state.SetIterationTime(ours);
                        rounds.Add(ours, theirs);
                    }
                    zbench::ReportRatio(state, rounds, 1.2,
                                        "a bare OpenGL 1.x loop calling the same display lists, same rounds");
                })
                ->UseManualTime()
                ->Iterations(triangles >= 1000000 ? 7 : 25)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

const bool kRegistered = (Register(), kDrawOnCallingThread);

}  // namespace
