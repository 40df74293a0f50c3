#pragma once
// The still 3D view the viewer benchmarks draw: a windowed viewer on a
// perspective camera of render style 2 looking down -z from 50 units, one
// directional light, one material, and shapes that draw random lit
// triangles through display lists (their bounds a unit cube).
#include "bench/KeptScene.h"
#include "tests/render/ViewerTestSupport.h"

#include <GL/gl.h>

#include <memory>
#include <random>
#include <vector>

namespace zbench {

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

// One shape of the view: its pose, bounds, display list and shader.
struct ZListShape {
    CZFullKS pose;
    CZMeshCube bounds;
    std::unique_ptr<ZListShader> shader;
    CZShape shape;
    int32_t list = 0;
};

// The view, its shapes not yet drawn (AddShape); `ok` tells whether the
// window took a port.
template <class Viewer, class Framework = ZStreamFramework>
struct ZViewerBenchScene {
    ZViewerBenchScene(int32_t width, int32_t height, int32_t shapeCount, int32_t antiAliasMode,
                      int32_t antiAliasQuality = 0, int32_t accumPreference = 0)
        : shapes(static_cast<size_t>(shapeCount)) {
        universe.AddWorld(&world);
        universe.SetCurrentWorldIndex(0);
        window = std::make_unique<ZTestWindow>(width, height);
        services.windowedAccumPreference = accumPreference;
        cameraPose.SetPositionXYZ(0, 0, 50);
        camera.SetKS(&cameraPose);
        // Linked first, as the render manager would: shapes draw with the
        // shader in slot 0.
        camera.SetLinkIndex(0);
        camera.SetWorldIndex(0);
        camera.SetViewHeight(36.0f);
        camera.SetRenderStyle(2);
        camera.SetLong(CZCamera::kAntiAliasMode, 0, antiAliasMode);
        if (antiAliasQuality > 0) camera.SetLong(CZCamera::kAntiAliasQuality, 0, antiAliasQuality);
        camera.SetBackgroundColorRGB(0.1f, 0.2f, 0.3f);
        light.SetDiffuseColorValue(CZColor(0.9f, 0.9f, 0.8f, 1));
        light.SetOn(true);
        services.lights.push_back(&light);
        material.SetMainColorRGB(CZColor(0.8f, 0.5f, 0.3f, 1));
        // The bench's own setup: a failure here shows in what it times.
        (void)viewer.Initialize(false, &framework, &services);
        ok = viewer.AttachToWindow(&owner, &window->window, width, height, false, false, 0, 0) == 7;
        if (!ok) return;
        viewer.SetCamera(&camera);
        port = viewer.GetPort();
        port->MakeCurrent();
    }
    ~ZViewerBenchScene() {
        for (ZListShape& s : shapes) {
            s.shape.SetShader(0, nullptr);
            s.shape.Reset();
        }
        viewer.DetachWindow();
        universe.RemoveWorld(&world);
        camera.Reset();
    }

    // Gives shape `s` a display list of `triangles` small lit triangles
    // inside the unit cube about its origin, drawn with `random`.
    void AddShape(ZListShape& s, int32_t triangles, std::mt19937& random) {
        std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
        s.list = port->CreateDisplayList();
        port->BeginDisplayList(s.list, false);
        glBegin(GL_TRIANGLES);
        for (int32_t t = 0; t < triangles; ++t) {
            const float cx = unit(random), cy = unit(random), cz = unit(random) * 0.1f;
            glNormal3f(unit(random) * 0.5f, unit(random) * 0.5f, 1.0f);
            glVertex3f(cx, cy, cz);
            glVertex3f(cx + 0.03f, cy, cz);
            glVertex3f(cx, cy + 0.03f, cz);
        }
        glEnd();
        port->EndDisplayList();
        s.shader = std::make_unique<ZListShader>(s.list);
        s.shape.SetKS(&s.pose);
        s.shape.SetGeometry(&s.bounds);
        s.shape.SetMaterial(&material, false);
        s.shape.SetShader(0, s.shader.get());
        s.shape.SetWorldIndex(0);
        world.AddObject(&s.shape);
    }

    // The product framework (or it with the one role a benchmark fakes); the
    // world is the scene's, taken out again before the framework unloads.
    Framework framework;
    CZUniverse& universe = framework.universe;
    CZWorld world;
    std::unique_ptr<ZTestWindow> window;
    ZTestViewerServices services;
    ZTestOwner owner;
    CZFullKS cameraPose;
    CZCamera camera;
    CZDirectionalLight light;
    CZMaterial material;
    std::vector<ZListShape> shapes;  // sized once: the world holds their addresses
    Viewer viewer;
    IZGraphPort3D* port = nullptr;
    bool ok = false;
};

}  // namespace zbench
