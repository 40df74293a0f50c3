// The toon shader on an unchanged shape and on a change of the lights, each
// against the bare work it stands for, in the same run on one OSMesa context.
//   Figure/ToonShader/N: the shape drawn through its shader (the preparation
//     finds nothing changed: the fill and the silhouette lines and joints)
//     and the frame finished; at most 1.2x Yardstick/DrawElements/N, the
//     same three glDrawElements calls on the shader's own arrays with the
//     ramp bound, for N = 10^5 and 10^6 triangles.
//   Figure/Relight/N: a preparation after a light changed, which recomputes
//     every vertex record's ramp coordinate; at most 2x
//     Yardstick/BrightnessLoop/N, a flat loop over the same normals that
//     computes the same brightness for the same lights.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "render/shaders/LightRecord.h"
#include "render/shaders/ToonShader.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kSize = 128;

// One port for the whole run, looking down -z onto the unit square.
ZTestPort& Port() {
    static ZTestPort* port = [] {
        auto* p = new ZTestPort(kSize, kSize);
        // The bench's own setup: a failure here shows in what it times.
        (void)p->port.MakeCurrent();
        p->port.DisableScissorTest();
        p->port.EnableDepthTest();
        p->port.DisableLighting();
        p->port.MatrixModeProjection();
        p->port.LoadIdentity();
        // glOrtho(-0.6, 0.6, -0.6, 0.6, 0.5, 20), column by column.
        const float ortho[16] = {1.0f / 0.6f,    0, 0, 0, 0, 1.0f / 0.6f, 0, 0, 0, 0, -2.0f / 19.5f, 0, 0, 0,
                                 -20.5f / 19.5f, 1};
        p->port.MultMatrix(ortho);
        p->port.MatrixModeModelView();
        p->port.LoadIdentity();
        return p;
    }();
    return *port;
}

// A gently waved grid of n x n quads cut into triangles, smooth-shaded and
// one-sided, lit by two directional lights.
struct Grid {
    explicit Grid(int32_t triangles) {
        const int32_t n = static_cast<int32_t>(std::lround(std::sqrt(triangles / 2.0)));
        const int32_t side = n + 1;
        {
            CZGeometryLock lock(mesh, zgeom::kRebuild);
            mesh.InsertVertices(side * side, 0);
            for (int32_t j = 0; j < side; ++j)
                for (int32_t i = 0; i < side; ++i) {
                    const float x = static_cast<float>(i) / n, y = static_cast<float>(j) / n;
                    mesh.SetVertexPosition(i + side * j,
                                           {x, y, 0.05f * std::sin(20.0f * x) * std::cos(17.0f * y)});
                }
            mesh.AddTriangles(2 * n * n);
            int32_t t = 0;
            for (int32_t j = 0; j < n; ++j)
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t a = i + side * j;
                    mesh.SetQuadAsTriangles(t, a, a + 1, a + side + 1, a + side, false);
                    t += 2;
                }
        }
        mesh.SetNormalMode(CZMeshSurface::kNormalsSmooth);
        mesh.SetSingleSided(true);
        shape.SetKS(&pose);
        shape.SetGeometry(&mesh);
        shape.SetMaterial(&material, false);
        shape.SetShader(0, &shader);
        camera.SetKS(&cameraPose);
        camera.SetOrthographic(true);
        camera.SetNear(0.5f);
        camera.SetFar(20.0f);
        camera.SetViewHeight(1.2f);
        cameraPose.SetPosition({0.5f, 0.5f, 5.0f});
        camera.SetLinkIndex(0);
        options.camera = &camera;
        const CZVector3 directions[2] = {{0.3f, -0.4f, -0.8f}, {-0.5f, 0.2f, -0.6f}};
        for (int k = 0; k < 2; ++k) {
            CZOrientation o;
            CZVector3 z = -directions[k];
            z.Normalize();
            CZVector3 x;
            x.SetCross({0.0f, 1.0f, 0.0f}, z);
            x.Normalize();
            CZVector3 y;
            y.SetCross(z, x);
            o.SetFromAxes(x, y, z);
            lightPoses[k].SetOrientation(o);
            lights[k].SetKS(&lightPoses[k]);
            lights[k].SetIntensity(0.7f);
            ZMakeLightRecord(lights[k], camera, records[static_cast<size_t>(k)]);
        }
        options.lights = records.data();
        options.registeredLightCount = 2;
        options.lightRecordCount = 2;
    }
    ~Grid() {
        shape.SetShader(0, nullptr);
        shape.Reset();
        camera.Reset();
        for (auto& light : lights) light.Reset();
    }
    void Draw(ZTestPort& t) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pose.PushOnPort(t.port);
        shape.Draw(&options, &t.port);
        pose.PopFromPort(t.port);
        glFinish();
    }
    CZMeshSurface mesh;
    CZFullKS pose, cameraPose;
    CZFullKS lightPoses[2];
    CZShape shape;
    CZMaterial material;
    CZCamera camera;
    CZDirectionalLight lights[2];
    std::array<CZLightRecord, 2> records{};
    CZToonShader shader;
    CZDrawContext options;
};

void Yardstick_DrawElements(benchmark::State& state) {
    ZTestPort& t = Port();
    Grid grid(static_cast<int32_t>(state.range(0)));
    grid.Draw(t);  // builds the shader's arrays
    const CZToonShader& s = grid.shader;
    const auto triangles = s.GetTriangles();
    const auto silhouettes = s.GetSilhouettes();
    glPushMatrix();
    glLoadIdentity();
    glShadeModel(GL_FLAT);
    glInterleavedArrays(GL_T2F_V3F, sizeof(CZToonShader::ZToonVertex), s.GetVertices().data());
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        grid.material.BindToonRamp(t.port);
        glColor4f(1, 1, 1, 1);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(triangles.size()), GL_UNSIGNED_INT,
                       triangles.data());
        grid.material.UnbindToonRamp(t.port);
        glColor4f(0, 0, 0, 1);
        glDrawElements(GL_LINES, static_cast<GLsizei>(silhouettes.size()), GL_UNSIGNED_INT,
                       silhouettes.data());
        glDrawElements(GL_POINTS, static_cast<GLsizei>(silhouettes.size()), GL_UNSIGNED_INT,
                       silhouettes.data());
        glFinish();
    }
    glShadeModel(GL_SMOOTH);
    glPopMatrix();
    state.counters["triangles"] = s.GetTriangleCount();
}

void Figure_ToonShader(benchmark::State& state) {
    ZTestPort& t = Port();
    Grid grid(static_cast<int32_t>(state.range(0)));
    grid.Draw(t);
    for (auto _ : state) grid.Draw(t);
    state.counters["triangles"] = grid.shader.GetTriangleCount();
    state.counters["rebuilds"] = grid.shader.GetWorkCounts().rebuilds;
    // Runs are ordered drawing yardstick, drawing figure, relight
    // yardstick, relight figure per size.
    state.counters["yardstick"] = static_cast<double>(4 * state.range(1));
    state.counters["limit"] = 1.2;
}

void Yardstick_BrightnessLoop(benchmark::State& state) {
    ZTestPort& t = Port();
    Grid grid(static_cast<int32_t>(state.range(0)));
    grid.Draw(t);
    // The normals as a flat array, the lights as unit vectors towards them.
    std::vector<float> normals, out(grid.shader.GetVertexCount());
    for (const auto& n : grid.shader.GetNormals()) normals.insert(normals.end(), {n.x, n.y, n.z});
    std::array<CZVector3, 2> towards;
    std::array<float, 2> intensity;
    for (size_t k = 0; k < 2; ++k) {
        towards[k] = -grid.records[k].eyeDirection;
        intensity[k] = grid.records[k].light->GetIntensity();
    }
    float t1 = 0, t2 = 0;
    grid.material.GetToonRampRange(t1, t2);
    for (auto _ : state) {
        const float* n = normals.data();
        for (float& s : out) {
            float m = 0.0f;
            for (size_t k = 0; k < 2; ++k) {
                const float u = intensity[k] *
                                (n[0] * towards[k].x + n[1] * towards[k].y + n[2] * towards[k].z + 1.0f) *
                                0.5f;
                m += (1.0f - m) * std::clamp(u, 0.0f, 1.0f);
            }
            if (std::fabs(m - t1) < 0.001f)
                m = t1 - 0.001f;
            else if (std::fabs(m - t2) < 0.001f)
                m = t2 - 0.001f;
            s = std::clamp(m, 0.0f, 1.0f - 1.0f / 256.0f);
            n += 3;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["records"] = static_cast<double>(out.size());
}

void Figure_Relight(benchmark::State& state) {
    ZTestPort& t = Port();
    Grid grid(static_cast<int32_t>(state.range(0)));
    grid.Draw(t);
    for (auto _ : state) {
        grid.shader.AddState(CZShader::kLightChanged);
        grid.shader.Prepare(grid.shape, grid.options, t.port);
    }
    state.counters["records"] = grid.shader.GetVertexCount();
    state.counters["rebuilds"] = grid.shader.GetWorkCounts().rebuilds;
    state.counters["yardstick"] = static_cast<double>(4 * state.range(1) + 2);
    state.counters["limit"] = 2.0;
}

}  // namespace

BENCHMARK(Yardstick_DrawElements)->Args({100000})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_ToonShader)->Args({100000, 0})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Yardstick_BrightnessLoop)->Args({100000})->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Figure_Relight)->Args({100000, 0})->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Yardstick_DrawElements)->Args({1000000})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_ToonShader)->Args({1000000, 1})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Yardstick_BrightnessLoop)->Args({1000000})->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Figure_Relight)->Args({1000000, 1})->MinTime(1.0)->Unit(benchmark::kMicrosecond);
