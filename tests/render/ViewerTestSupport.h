#pragma once
// Doubles for the 3D viewer's tests and benchmark: view services that open
// real OSMesa ports (windowed,
// windowless and memory ports, each sharing with no other); an owner recording
// invalidations; shaders that draw a lit unit cube or a flat square through
// the port's fixed-function pipeline; and a world built in code.
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/primitives/MeshCube.h"
#include "render/ports/GraphPortMem_OGL.h"
#include "render/ports/GraphPortPicking_OGL.h"
#include "render/ports/GraphPortWnded_OGL.h"
#include "render/ports/GraphPortWndless_OGL.h"
#include "render/ports/PixelFormatCache.h"
#include "render/viewers/Viewer3D.h"
#include "render/viewers/Viewer3DOwner.h"
#include "render/viewers/ViewerServices.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/services/NullServices.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <GL/gl.h>

#include <functional>
#include <memory>
#include <vector>

// Ports on OSMesa; every made port stays alive until the services die.
class ZTestViewerServices : public IZViewerServices {
public:
    IZGraphPort3D* CreateWindowedPort(ZHostWindow* window, int32_t width, int32_t height, bool, int32_t,
                                      int32_t) override {
        if (failPorts) return nullptr;
        auto port = makeWindowedPort ? makeWindowedPort() : std::make_unique<CZGraphPortWnded_OGL>();
        const int32_t opened =
            port->Open(window, width, height, false, windowedAccumPreference, 0, 0, nullptr, nullptr, cache);
        return Keep(std::move(port), opened);
    }
    void ReleaseWindowedPort(IZGraphPort3D* port) override { released.push_back(port); }
    IZGraphPort3D* CreateWindowlessPort(int32_t width, int32_t height) override {
        if (failPorts) return nullptr;
        auto port = std::make_unique<CZGraphPortWndless_OGL>();
        const int32_t opened = port->Open(width, height, nullptr, cache, true);
        return Keep(std::move(port), opened);
    }
    void ReleaseWindowlessPort(IZGraphPort3D* port) override { released.push_back(port); }
    IZGraphPort3D* CreateMemoryPort(int32_t width, int32_t height) override {
        if (failPorts) return nullptr;
        auto port = makeMemoryPort ? makeMemoryPort() : std::make_unique<CZGraphPortMem_OGL>();
        const int32_t opened = port->Open(width, height, nullptr, nullptr, cache);
        return Keep(std::move(port), opened);
    }
    void ReleaseMemoryPort(IZGraphPort3D* port) override { released.push_back(port); }
    // No pick buffer; picking ports are real and stay alive until the
    // services die.
    CZPickBuffer* GetPickBuffer() override { return nullptr; }
    CZGraphPortPicking_OGL* CreatePickingPort() override {
        auto port = std::make_unique<CZGraphPortPicking_OGL>();
        if (port->Open(nullptr, cache) != 7) return nullptr;
        pickPorts.push_back(std::move(port));
        return pickPorts.back().get();
    }
    void ReleasePickingPort(CZGraphPortPicking_OGL* port) override { releasedPick.push_back(port); }
    IZRTRenderer* FindRTRenderer(const CZViewer3D*) const override { return made ? renderer : nullptr; }
    // Hands out the test's renderer (null: none can be made) on first use.
    IZRTRenderer* GetOrCreateRTRenderer(CZViewer3D*) override {
        if (renderer && !made) {
            made = true;
            ++rendererCreations;
        }
        return renderer;
    }
    int32_t GetWebItemCount() override { return webItems; }
    IZRubberBandSource* GetRubberBandSource() override { return rubberBand; }
    int32_t GetLightCount() override { return static_cast<int32_t>(lights.size()); }
    CZLight* GetLight(int32_t index) override {
        return index >= 0 && index < GetLightCount() ? lights[static_cast<size_t>(index)] : nullptr;
    }
    CZMaterial* GetDefaultMaterial() override { return defaultMaterial; }
    void SetDefaultMaterialForBackground(const CZColor& background) override { lastBackground = background; }
    CZMaterial* GetPlainWhiteMaterial() override { return whiteMaterial; }
    void SetDrawingViewer(CZViewer3D* viewer) override {
        drawingViewer = viewer;
        if (viewer) ++framesBegun;
    }
    CZCamera* GetCurrentCamera() override { return currentCamera; }
    // The link: the camera's index in the table, -1 for none.
    int32_t WriteViewerCamera(CZOStream& stream, CZViewer3D& viewer) override {
        int32_t index = -1;
        for (size_t i = 0; i < cameras.size(); ++i)
            if (cameras[i] == viewer.GetCamera()) index = static_cast<int32_t>(i);
        return stream.WriteLong(index);
    }
    int32_t ReadViewerCamera(CZIStream& stream, CZViewer3D& viewer) override {
        int32_t index = 0;
        const int32_t r = stream.ReadLong(index);
        if (r < 0) return r;
        if (index >= 0 && index < static_cast<int32_t>(cameras.size()))
            viewer.SetCamera(cameras[size_t(index)]);
        return 7;
    }

    std::vector<CZLight*> lights;
    std::vector<CZCamera*> cameras;
    CZMaterial* defaultMaterial = nullptr;
    CZMaterial* whiteMaterial = nullptr;
    CZCamera* currentCamera = nullptr;
    CZViewer3D* drawingViewer = nullptr;
    CZColor lastBackground;
    int32_t framesBegun = 0;
    bool failPorts = false;
    // Makes the windowed ports (a test subclass); a plain one when unset.
    std::function<std::unique_ptr<CZGraphPortWnded_OGL>()> makeWindowedPort;
    // The accumulation-bits preference of windowed ports: 0 a format
    // without an accumulation buffer (the port's float images), 1 one with
    // it (glAccum).
    int32_t windowedAccumPreference = 0;
    // Makes the memory ports (a test subclass); a plain one when unset.
    std::function<std::unique_ptr<CZGraphPortMem_OGL>()> makeMemoryPort;
    IZRTRenderer* renderer = nullptr;
    // The renderer counts as made: FindRTRenderer answers it.
    bool made = true;
    int32_t rendererCreations = 0;
    int32_t webItems = 0;
    IZRubberBandSource* rubberBand = nullptr;
    std::vector<IZGraphPort3D*> released;
    std::vector<std::unique_ptr<CZGraphPort_OGL>> ports;
    CZPixelFormatCache cache;
    std::vector<std::unique_ptr<CZGraphPortPicking_OGL>> pickPorts;
    std::vector<CZGraphPortPicking_OGL*> releasedPick;

private:
    // The opened port is kept until the services die; a failed one goes.
    template <typename Port>
    IZGraphPort3D* Keep(std::unique_ptr<Port> port, int32_t opened) {
        if (opened != 7) return nullptr;
        ports.push_back(std::move(port));
        return ports.back().get();
    }
};

class ZTestOwner : public IZViewer3DOwner {
public:
    void SetCapture(bool on) override { captures.push_back(on); }
    void InvalidateRect(const ZRect& rect, int32_t argument) override {
        rects.push_back(rect);
        arguments.push_back(argument);
    }
    std::vector<bool> captures;
    std::vector<ZRect> rects;
    std::vector<int32_t> arguments;
};

// Draws the unit cube (±0.5) as six quads with their face normals, or a
// square of side 1 in the z = 0 plane facing +z; records the edge-pass flags
// it was drawn with. Like a shader drawing filled faces, it draws nothing
// in the smooth-line pass (which only smooths edges).
class ZTestSolidShader : public IZShapeShader {
public:
    explicit ZTestSolidShader(bool cube) : m_cube(cube) {}
    void Render(CZShape*, CZDrawContext* context, IZGraphPort* port) override {
        edgePasses.push_back(context ? context->edgePass : 0);
        outlinePasses.push_back(context ? context->outlinePass : 0);
        auto* p = dynamic_cast<IZGraphPort3D*>(port);
        if (!p || (context && context->edgePass)) return;
        p->BeginQuads();
        if (m_cube) {
            for (int axis = 0; axis < 3; ++axis)
                for (int sign = -1; sign <= 1; sign += 2) Face(*p, axis, static_cast<float>(sign));
        } else {
            const float n[3] = {0, 0, 1};
            p->Normal(n);
            const float v[4][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
            for (const auto& q : v) p->Vertex(q);
        }
        p->End();
    }
    void SetGeometry(CZEntity*) override {}
    void SetStateByte(uint8_t) override {}
    std::vector<uint8_t> edgePasses;
    std::vector<uint8_t> outlinePasses;

private:
    static void Face(IZGraphPort3D& p, int axis, float sign) {
        float n[3] = {0, 0, 0};
        n[axis] = sign;
        p.Normal(n);
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (int i = 0; i < 4; ++i) {
            const int k = sign > 0 ? i : 3 - i;  // counter-clockwise seen from outside
            float v[3];
            v[axis] = 0.5f * sign;
            v[u] = corners[k][0];
            v[w] = corners[k][1];
            p.Vertex(v);
        }
    }
    bool m_cube;
};

// One shape of the world: its pose, geometry (a unit mesh cube for the
// bounds), material and drawing shader.
struct ZTestShapeParts {
    explicit ZTestShapeParts(bool cube) : shader(cube) {
        shape.SetKS(&pose);
        shape.SetGeometry(&geometry);
        shape.SetMaterial(&material, false);
        shape.SetShader(0, &shader);
        if (!cube) geometry.SetFloat(zcubeparam::kSizeZ, 0, 0.01f);
    }
    ~ZTestShapeParts() {
        shape.SetShader(0, nullptr);
        shape.Reset();
    }
    CZFullKS pose;
    CZMeshCube geometry;
    CZMaterial material;
    ZTestSolidShader shader;
    CZShape shape;
};

// The product framework's universe with one world (the scene's own, taken
// out again before the framework unloads its worlds) and a camera
// (orthographic, view height 4, looking down -z from z = 10, style Gouraud,
// no anti-aliasing) and a viewer initialised on it. The framework is the
// product's, or it with the one role a test fakes (ZFakeRoleFramework):
// the scheduler's interactive processor, the sensors' manipulated poses or
// the host's input handler.
template <class Framework = ZStreamFramework>
struct ZViewerSceneOf {
    ZViewerSceneOf() {
        universe.AddWorld(&world);
        universe.SetCurrentWorldIndex(0);
        cameraPose.SetPositionXYZ(0, 0, 10);
        camera.SetKS(&cameraPose);
        // Linked first, as the render manager would: shapes draw with the
        // shader in slot 0.
        camera.SetLinkIndex(0);
        camera.SetWorldIndex(0);
        camera.SetNear(1.0f);
        camera.SetFar(100.0f);
        camera.SetViewHeight(4.0f);
        camera.SetRenderStyle(2);
        camera.SetLong(CZCamera::kAntiAliasMode, 0, 1);
        camera.SetBackgroundColorRGB(0.1f, 0.2f, 0.3f);
        services.cameras.push_back(&camera);
        EXPECT_EQ(zr::kOk, viewer.Initialize(false, &framework, &services));
    }
    ~ZViewerSceneOf() {
        viewer.DetachWindow();
        viewer.DetachWindowlessPort();
        viewer.DetachMemoryPort();
        universe.RemoveWorld(&world);
        camera.Reset();
    }
    void Add(CZObject& object) {
        object.SetWorldIndex(0);
        world.AddObject(&object);
    }
    // A windowed port on the scene's window; the camera shown.
    bool OpenWindowed(int32_t width = 64, int32_t height = 48) {
        window = std::make_unique<ZTestWindow>(width, height);
        if (viewer.AttachToWindow(&owner, &window->window, width, height, false, false, 0, 0) != 7)
            return false;
        viewer.SetCamera(&camera);
        return true;
    }

    Framework framework;
    CZClock& clock = *framework.clock;
    CZUniverse& universe = framework.universe;
    CZWorld world;
    std::unique_ptr<ZTestWindow> window;  // outlives the ports
    ZTestViewerServices services;
    ZTestOwner owner;
    CZFullKS cameraPose;
    CZCamera camera;
    CZViewer3D viewer;
};
using ZViewerScene = ZViewerSceneOf<>;
