// An unchanged shape drawn by its Gouraud shader against the same lit
// triangles in one display list, called on the same OSMesa context.
//   Figure/GouraudShader/N: the shape drawn through its shader (the
//     preparation finds nothing changed) and the frame finished; at most
//     1.2x Yardstick/DisplayList/N, for N = 10^4, 10^5 and 10^6 triangles.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "render/shaders/GouraudShader_HW.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

constexpr int32_t kSize = 128;

// One port for the whole run, with a lit view onto the unit square.
ZTestPort& Port() {
    static ZTestPort* port = [] {
        auto* p = new ZTestPort(kSize, kSize);
        // The bench's own setup: a failure here shows in what it times.
        (void)p->port.MakeCurrent();
        p->port.EnableDepthTest();
        p->port.DisableColorMaterial();
        p->port.MatrixModeProjection();
        p->port.LoadIdentity();
        // glOrtho(-0.1, 1.1, -0.1, 1.1, -10, 10), column by column.
        const float ortho[16] = {1.0f / 0.6f,  0, 0, 0, 0, 1.0f / 0.6f, 0, 0, 0, 0, -0.1f, 0, -0.5f / 0.6f,
                                 -0.5f / 0.6f, 0, 1};
        p->port.MultMatrix(ortho);
        p->port.MatrixModeModelView();
        p->port.LoadIdentity();
        CZPortLight light;
        light.directional = true;
        light.direction = {0.3f, -0.4f, -0.8f};
        light.ambient = {0.2f, 0.2f, 0.2f, 1.0f};
        light.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
        light.specular = {0.0f, 0.0f, 0.0f, 1.0f};
        p->port.SetLight(0, light);
        p->port.EnableLight(0);
        p->port.EnableLighting();
        return p;
    }();
    return *port;
}

// A gently waved grid of n x n quads cut into triangles, smooth-shaded.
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
        // One-sided, as meshes are by default: the shader culls on the
        // processor (every face of the grid faces the view).
        mesh.SetSingleSided(true);
        shape.SetKS(&pose);
        shape.SetGeometry(&mesh);
        shape.SetMaterial(&material, false);
        shape.SetShader(0, &shader);
        camera.SetLinkIndex(0);
        options.camera = &camera;
    }
    ~Grid() {
        shape.SetShader(0, nullptr);
        shape.Reset();
    }
    CZMeshSurface mesh;
    CZFullKS pose;
    CZShape shape;
    CZMaterial material;
    CZCamera camera;
    CZGouraudShader_HW shader;
    CZDrawContext options;
};

void Yardstick_DisplayList(benchmark::State& state) {
    ZTestPort& t = Port();
    Grid grid(static_cast<int32_t>(state.range(0)));
    grid.material.ApplyToPort(t.port, 0.0f);
    const GLuint list = glGenLists(1);
    {
        CZGeometryLock lock(grid.mesh, zgeom::kDraw | zgeom::kReadVertexNormals);
        glNewList(list, GL_COMPILE);
        glBegin(GL_TRIANGLES);
        for (const auto& tri : grid.mesh.GetTriangles())
            for (const int32_t v : tri) {
                CZVector3 n;
                grid.mesh.GetVertexNormal(v, n);
                const CZVector3 p = grid.mesh.GetVertexPosition(v);
                glNormal3f(n.x, n.y, n.z);
                glVertex3f(p.x, p.y, p.z);
            }
        glEnd();
        glEndList();
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCallList(list);
        glFinish();
    }
    glDeleteLists(list, 1);
    state.counters["triangles"] = grid.mesh.GetTriangleCount();
}

void Figure_GouraudShader(benchmark::State& state) {
    ZTestPort& t = Port();
    Grid grid(static_cast<int32_t>(state.range(0)));
    // The first frame builds the arrays, the second compiles them into the
    // shader's display list: from then on the shape stands unchanged.
    grid.shape.Draw(&grid.options, &t.port);
    grid.shape.Draw(&grid.options, &t.port);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        grid.shape.Draw(&grid.options, &t.port);
        glFinish();
    }
    state.counters["triangles"] = grid.mesh.GetTriangleCount();
    state.counters["rebuilds"] = grid.shader.GetRebuildCounts().full;
    // Runs are ordered yardstick, figure per size: the yardstick is the run before.
    state.counters["yardstick"] = static_cast<double>(2 * state.range(1));
    state.counters["limit"] = 1.2;
}

}  // namespace

BENCHMARK(Yardstick_DisplayList)->Args({10000})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_GouraudShader)->Args({10000, 0})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Yardstick_DisplayList)->Args({100000})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_GouraudShader)->Args({100000, 1})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Yardstick_DisplayList)->Args({1000000})->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(Figure_GouraudShader)->Args({1000000, 2})->MinTime(2.0)->Unit(benchmark::kMillisecond);
