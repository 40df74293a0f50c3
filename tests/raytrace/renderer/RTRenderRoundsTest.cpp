// A threaded renderer driven as a viewer drives it, frame after frame on the
// real clock, while the scene, the camera, the image size and the settings
// change between frames: whatever state the interrupted renders left behind,
// the render that follows a resize equals a new renderer's render of the
// final scene. Built into the ThreadSanitizer program too, where the passes
// run on std::threads and every frame is checked for races.
#include <gtest/gtest.h>

#if !defined(VARNEL_TSAN)
#include <tbb/task_arena.h>
#endif

#include "framework/hub/Framework.h"
#include "raytrace/passes/RTTaskData.h"
#include "raytrace/renderer/RTRenderer.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "scene/world/WorldSettings.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/raytrace/RTWorldTestSupport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace rt_render_rounds_test {

constexpr int32_t kRoundsWidth = 48;
constexpr int32_t kRoundsHeight = 40;

// A world on a framework in image-server mode, which opens no picking port:
// nothing here needs an OpenGL context. Two cameras look at cubes in front
// of a wall under point lights that cast shadows; the parallel context is
// on, so the renderers' passes are threaded.
struct RenderRoundsScene {
    RenderRoundsScene() {
        fw.Build();
        fw.GetParallelContext().Init(true);
        world = zrtworld::AddWorld(fw);
        for (int32_t i = 0; i < 2; ++i) {
            cameras[i].SetKS(&cameraPoses[i]);
            cameras[i].SetAspect(static_cast<float>(kRoundsWidth) / kRoundsHeight);
        }
        cameraPoses[1].SetPositionXYZ(1.5f, 0.5f, 1.0f);
        const float colours[3][3] = {{0.9f, 0.9f, 0.9f}, {0.3f, 0.4f, 0.5f}, {0.9f, 0.2f, 0.1f}};
        for (const auto& c : colours) {
            CZMaterial* m = zrtworld::AddMaterial(fw, world);
            m->SetMainColorRGB({c[0], c[1], c[2], 1.0f});
            materials.push_back(m);
        }
        materials[1]->SetEnvironmentLevel(1);  // a mirror
        materials[2]->SetTransparency(0.4f);
        CZShape* wall = AddCube(materials[0], -8.0f, -6.0f, -11.0f);
        wall->GetKS()->SetScale({16.0f, 12.0f, 0.5f});
        shapes.push_back(AddCube(materials[1], 0.3f, -1.2f, -6.0f));
        shapes.push_back(AddCube(materials[2], -1.6f, -0.4f, -5.0f));
        shapes.push_back(AddCube(materials[0], -1.9f, 0.2f, -8.0f));
        AddLight(-2.0f);
        AddLight(2.0f);
        CZRayTraceQuality& q = world->GetRayTraceQuality();
        q.SetEnabled(true);
        q.SetDepth2(1);
        q.SetLevel(2);
        q.SetSamples(5);
        CZLightTracing& l = world->GetLightTracing();
        l.SetEnabled(true);
        l.SetCount(1500);
    }
    ~RenderRoundsScene() {
        // Renderers go before the cameras they see through and the framework.
        renderers.clear();
        fw.Teardown();
    }
    RenderRoundsScene(const RenderRoundsScene&) = delete;
    RenderRoundsScene& operator=(const RenderRoundsScene&) = delete;

    CZShape* AddCube(CZMaterial* material, float x, float y, float z) {
        CZMeshSurface* mesh = zrtworld::AddMesh(fw, world, [](CZMeshSurface& m) { zmeshtest::MakeCube(m); });
        CZShape* shape = zrtworld::AddShape(fw, world, mesh, material);
        shape->GetKS()->SetPositionXYZ(x, y, z);
        return shape;
    }
    CZLight* AddLight(float x) {
        auto* light = dynamic_cast<CZLight*>(zrtworld::AddObject(fw, world, zcid::kPointLight));
        light->SetCastsShadows(true);
        light->GetKS()->SetPositionXYZ(x, 3.0f, -2.0f);
        lights.push_back(light);
        return light;
    }
    CZRTRenderer& NewRenderer(int32_t camera, int32_t width, int32_t height) {
        renderers.push_back(zrtworld::MakeRenderer(fw));
        renderers.back()->SetView(width, height, &cameras[camera]);
        return *renderers.back();
    }

    CZFramework fw{false, true};
    CZWorld* world = nullptr;
    CZFullKS cameraPoses[2];
    CZCamera cameras[2];
    std::vector<CZMaterial*> materials;
    std::vector<CZShape*> shapes;
    std::vector<CZLight*> lights;
    std::vector<std::unique_ptr<CZRTRenderer>> renderers;
};

// One frame as the viewer runs it: changes detected, then a finished render
// kept, a stopped or new one started, a running one continued.
int32_t RenderRoundsFrame(CZRTRenderer& r, int32_t budgetMs) {
    bool full = false;
    r.DetectChanges(full);
    if (r.GetState() == -2) return 7;
    if (r.GetState() < 0) {
        r.Reset();
        return r.Start(budgetMs, nullptr, 0);
    }
    return r.Continue(budgetMs);
}

// The most threads whose per-thread sample data a renderer's passes used.
int32_t RenderRoundsThreads(const CZRTRenderer& r) {
    const CZRTTaskDataSets* sets = r.GetTaskDataSets();
    return sets ? sets->rayTracing.GetSize() : 0;
}

// Frames until the render is finished.
void RenderRoundsFinish(CZRTRenderer& r, int32_t& threads) {
    int32_t result = 10;
    for (int32_t frame = 0; result != 7 && frame < 10000; ++frame) {
        result = RenderRoundsFrame(r, 20);
        threads = std::max(threads, RenderRoundsThreads(r));
    }
    ASSERT_EQ(result, 7);
    ASSERT_EQ(r.GetState(), -2);
    ASSERT_TRUE(r.GetFlags().pictureComplete);
}

// The scene's picture in bytes and floats.
struct RenderRoundsPicture {
    std::vector<uint8_t> bytes;
    std::vector<float> floats;
};

RenderRoundsPicture RenderRoundsPictureOf(CZRTRenderer& r) {
    RenderRoundsPicture p;
    const uint8_t* pixels = r.GetImagePixels();
    if (pixels) p.bytes.assign(pixels, pixels + static_cast<size_t>(r.GetStride()) * r.GetHeight());
    p.floats = r.GetColorBuffer();
    return p;
}

// The rounds, then the final resize and back and the fresh render: run on
// the pool of the ThreadSanitizer build, else in a TBB arena of four.
template <typename Run>
void RenderRoundsOnWorkers(const Run& run) {
#if defined(VARNEL_TSAN)
    run();
#else
    tbb::task_arena arena(4);
    arena.execute(run);
#endif
}

TEST(RTRenderRounds, InterruptedRendersBetweenRandomEditsEndInTheFreshRenderOfTheFinalScene) {
    RenderRoundsScene s;
    CZRTRenderer& r = s.NewRenderer(0, kRoundsWidth, kRoundsHeight);
    std::mt19937 random(95);
    auto pick = [&random](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
    auto unit = [&random] { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); };
    int32_t camera = 0, width = kRoundsWidth, height = kRoundsHeight;
    int32_t threads = 0, finished = 0;
    std::vector<int32_t> edits(10, 0);

    RenderRoundsOnWorkers([&] {
        for (int32_t round = 0; round < 300; ++round) {
            // An edit before every other frame or so, so that renders are
            // interrupted at every stage and some run to the end.
            const int32_t edit = pick(20);
            CZRayTraceQuality& q = s.world->GetRayTraceQuality();
            CZLightTracing& l = s.world->GetLightTracing();
            if (edit < 10) ++edits[edit];
            switch (edit) {
                case 0: {
                    CZMaterial* m = s.materials[pick(3)];
                    m->SetMainColorRGB({unit(), unit(), unit(), 1.0f});
                    break;
                }
                case 1: {
                    CZShape* shape = s.shapes[pick(3)];
                    shape->GetKS()->SetPositionXYZ(-2.0f + 3.0f * unit(), -1.5f + 2.0f * unit(),
                                                   -8.0f + 3.0f * unit());
                    break;
                }
                case 2:
                    // A light added while there are few, else one switched
                    // off or on again.
                    if (s.lights.size() < 5) {
                        s.AddLight(-3.0f + 6.0f * unit());
                    } else {
                        CZLight* light = s.lights[pick(static_cast<int32_t>(s.lights.size()))];
                        light->SetOn(!light->IsOn());
                    }
                    break;
                case 3:
                    q.SetEnabled(!q.IsEnabled());
                    break;
                case 4:
                    q.SetDepth2(pick(3));
                    break;
                case 5:
                    q.SetLevel(1 + pick(3));
                    q.SetSamples(std::vector<int32_t>{1, 5, 9, 16}[pick(4)]);
                    break;
                case 6:
                    l.SetEnabled(!l.IsEnabled());
                    break;
                case 7:
                    width = kRoundsWidth - 8 * pick(3);
                    height = kRoundsHeight - 8 * pick(2);
                    r.SetImageSize(width, height);
                    break;
                case 8:
                    camera = 1 - camera;
                    r.SetCamera(&s.cameras[camera]);
                    break;
                case 9:
                    s.cameraPoses[camera].SetPositionXYZ(unit() - 0.5f, unit() - 0.5f, unit());
                    break;
                default:
                    break;
            }
            if (RenderRoundsFrame(r, pick(3)) == 7) ++finished;
            threads = std::max(threads, RenderRoundsThreads(r));
        }

        // A resize and back makes every pixel stale; what the interrupted
        // renders left in the mirror, the trees and the caches stays.
        r.SetImageSize(width + 8, height + 8);
        r.SetImageSize(width, height);
        RenderRoundsFinish(r, threads);
        CZRTRenderer& fresh = s.NewRenderer(camera, width, height);
        RenderRoundsFinish(fresh, threads);
    });

    for (size_t e = 0; e < edits.size(); ++e) EXPECT_GT(edits[e], 0) << "edit " << e << " never made";
    EXPECT_GT(finished, 0) << "no render ran to the end between edits";
    // Else the rounds prove nothing about threads.
    EXPECT_GT(threads, 1);

    const RenderRoundsPicture got = RenderRoundsPictureOf(r);
    const RenderRoundsPicture want = RenderRoundsPictureOf(*s.renderers.back());
    ASSERT_EQ(got.bytes.size(), static_cast<size_t>(width) * height * 3);
    EXPECT_TRUE(got.bytes == want.bytes);
    EXPECT_TRUE(got.floats == want.floats);
    // The picture shows the scene: several colours, not one.
    int32_t differing = 0;
    for (size_t i = 3; i < got.bytes.size(); i += 3)
        if (std::memcmp(&got.bytes[i], &got.bytes[0], 3) != 0) ++differing;
    EXPECT_GT(differing, width * height / 10);
}

}  // namespace rt_render_rounds_test
