// One 3D-viewer frame against a bare OpenGL 1.x loop on the same context.
//   Figure/<triangles>/<shapes>: CZViewer3D::RenderOnce without presenting
//     (projection, light set-up, clear, the opaque, smooth-line and
//     transparent passes, flush) and glFinish, for a world of lit triangles
//     split into 1 or 1000 shapes; each shape draws through a shader that
//     calls its display list. At most 1.2x the yardstick before it.
//   Yardstick/<triangles>/<shapes>: clear, the camera's matrices, one light,
//     then for each shape push, multiply its pose matrix, call the same
//     display list, pop; flush and glFinish.
// Triangles: 10^4, 10^5 and 10^6, on a 256 x 256 port.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/render/ViewerTestSupport.h"

namespace {

constexpr int32_t kSize = 256;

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
        RenderOnce(PrepareOptions(false, false), false);
        GetPort()->Finish();
    }
};

struct ZShapeRecord {
    CZFullKS pose;
    CZMeshCube bounds;
    std::unique_ptr<ZListShader> shader;
    CZShape shape;
    int32_t list = 0;
};

// A world of `shapes` shapes on a grid, `triangles` lit triangles in all.
struct ZFrameScene {
    ZFrameScene(int32_t triangles, int32_t shapes)
        : records(static_cast<size_t>(shapes)), triangleCount(triangles) {
        universe.SetClock(&clock);
        universe.AddWorld(&world);
        universe.SetCurrentWorldIndex(0);
        framework.entities.universe = &universe;
        framework.entities.clock = &clock;
        window = std::make_unique<ZTestWindow>(kSize, kSize);
        cameraPose.SetPositionXYZ(0, 0, 50);
        camera.SetKS(&cameraPose);
        // Linked first, as the render manager would: shapes draw with the
        // shader in slot 0.
        camera.SetLinkIndex(0);
        camera.SetWorldIndex(0);
        camera.SetViewHeight(36.0f);
        camera.SetRenderStyle(2);
        camera.SetLong(CZCamera::kAntiAliasMode, 0, 1);
        camera.SetBackgroundColorRGB(0.1f, 0.2f, 0.3f);
        light.SetDiffuseColorValue(CZColor(0.9f, 0.9f, 0.8f, 1));
        light.SetOn(true);
        services.lights.push_back(&light);
        material.SetMainColorRGB(CZColor(0.8f, 0.5f, 0.3f, 1));
        viewer.Initialize(false, &framework, &services);
        ok = viewer.AttachToWindow(&owner, &window->window, kSize, kSize, false, false, 0, 0) == 7;
        if (!ok) return;
        viewer.SetCamera(&camera);
        port = viewer.GetPort();
        port->MakeCurrent();

        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
        const int32_t side = shapes == 1 ? 1 : 32;
        const float scale = shapes == 1 ? 32.0f : 1.0f;
        const int32_t perShape = triangles / shapes;
        for (int32_t s = 0; s < shapes; ++s) {
            ZShapeRecord& r = records[static_cast<size_t>(s)];
            r.list = port->CreateDisplayList();
            port->BeginDisplayList(r.list, false);
            glBegin(GL_TRIANGLES);
            for (int32_t t = 0; t < perShape; ++t) {
                const float cx = unit(random), cy = unit(random), cz = unit(random) * 0.1f;
                glNormal3f(unit(random) * 0.5f, unit(random) * 0.5f, 1.0f);
                glVertex3f(cx, cy, cz);
                glVertex3f(cx + 0.03f, cy, cz);
                glVertex3f(cx, cy + 0.03f, cz);
            }
            glEnd();
            port->EndDisplayList();
            r.pose.SetPositionXYZ(static_cast<float>(s % side) - side / 2.0f + 0.5f,
                                  static_cast<float>(s / side) - side / 2.0f + 0.5f, 0);
            r.pose.SetScaleXYZ(scale, scale, scale);
            r.shader = std::make_unique<ZListShader>(r.list);
            r.shape.SetKS(&r.pose);
            r.shape.SetGeometry(&r.bounds);
            r.shape.SetMaterial(&material, false);
            r.shape.SetShader(0, r.shader.get());
            r.shape.SetWorldIndex(0);
            world.AddObject(&r.shape);
        }
    }
    ~ZFrameScene() {
        for (ZShapeRecord& r : records) {
            r.shape.SetShader(0, nullptr);
            r.shape.Reset();
        }
        viewer.DetachWindow();
        universe.RemoveWorld(&world);
        camera.Reset();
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
        for (ZShapeRecord& r : records) {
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
    std::vector<ZShapeRecord> records;
    int32_t triangleCount;
    ZBenchViewer viewer;
    IZGraphPort3D* port = nullptr;
    bool ok = false;
};

std::unique_ptr<ZFrameScene>& SceneHolder() {
    static std::unique_ptr<ZFrameScene> scene;
    return scene;
}

// One scene at a time, kept for the yardstick and the figure of a case so
// that both draw on the same context.
ZFrameScene& Scene(int32_t triangles, int32_t shapes) {
    std::unique_ptr<ZFrameScene>& scene = SceneHolder();
    if (!scene || scene->triangleCount != triangles || scene->records.size() != static_cast<size_t>(shapes)) {
        scene.reset();
        scene = std::make_unique<ZFrameScene>(triangles, shapes);
        // Registered after the first contexts exist, so that the scene goes
        // before the context bookkeeping at exit.
        static const bool teardown = std::atexit([] { SceneHolder().reset(); }) == 0;
        (void)teardown;
    }
    return *scene;
}

void Register() {
    int index = 0;
    for (int32_t triangles : {10000, 100000, 1000000}) {
        for (int32_t shapes : {1, 1000}) {
            std::string suffix = "/";
            suffix.append(std::to_string(triangles)).append("/").append(std::to_string(shapes));
            const std::string yardstickName = std::string("Yardstick").append(suffix);
            const std::string figureName = std::string("Figure").append(suffix);
            const int yardstick = index;
            benchmark::RegisterBenchmark(yardstickName.c_str(), [=](benchmark::State& state) {
                ZFrameScene& s = Scene(triangles, shapes);
                if (!s.ok) return state.SkipWithError("no port");
                s.viewer.Frame();  // the camera's matrices brought up to date
                for (auto _ : state) s.BareFrame();
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(figureName.c_str(), [=](benchmark::State& state) {
                ZFrameScene& s = Scene(triangles, shapes);
                if (!s.ok) return state.SkipWithError("no port");
                for (auto _ : state) s.viewer.Frame();
                state.counters["yardstick"] = yardstick;
                state.counters["limit"] = 1.2;
            })->Unit(benchmark::kMillisecond);
            index += 2;
        }
    }
}

const bool kRegistered = (Register(), true);

}  // namespace
