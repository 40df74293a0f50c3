// The ray tracer behind a real viewer: the plug-in's registration gives a
// ray-traced view the renderer, whose finished picture the view shows.
#include "raytrace/renderer/RTViewerRenderer.h"

#include "framework/managers/ViewMgr.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/primitives/ClipBox.h"
#include "host/PluginClasses.h"
#include "raytrace/renderer/RTScene.h"
#include "render/media/Image.h"
#include "render/ports/GraphPort3D.h"
#include "render/ports/VertexFormat.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/Viewer3D.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/render/media/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rt_viewer_renderer_test {

constexpr int32_t kViewerW = 64, kViewerH = 48;

// A sample on a memory port as the current viewer, its camera ready to be
// ray-traced; by default the cube sample. A sample that holds behaviour
// classes (a script map) needs the plug-in's classes registered, as the
// plug-in does when it loads.
struct RTViewerSampleView {
    explicit RTViewerSampleView(const char* sample = "cube.ivx", bool pluginClasses = false)
        : hook(pluginClasses) {
        ZRegisterPluginServices(fw);
        EXPECT_EQ(ZReadSample(fw, sample), 7) << sample;
        CZViewMgr& m = *fw.GetViewMgr();
        EXPECT_GE(viewer.Initialize(false, &fw, &m), 0);
        EXPECT_EQ(viewer.AttachMemoryPort(kViewerW, kViewerH), 7);
        m.AddViewer(&viewer);
        m.SetCurrentViewer(&viewer);
        m.ApplyCurrentCamera(&viewer);
        camera = viewer.GetCamera();
    }
    ~RTViewerSampleView() {
        CZViewMgr& m = *fw.GetViewMgr();
        m.DestroyAuxViewers();
        m.SetCurrentViewer(nullptr);
        m.RemoveViewer(&viewer);
        viewer.DetachMemoryPort();
        ZSetRTRendererFactory(nullptr);
        ZSetRTObjectMarker(nullptr);
    }
    // Switches the camera to ray tracing and reads the view back once: the
    // renderer the view got, null when it has none or the read failed.
    CZRTViewerRenderer* TraceView(ZReadBackImage& out) {
        if (!camera) return nullptr;
        camera->SetRenderStyle(zrs::kRayTracing);
        if (viewer.ReadBack(false, false, true, 0, out) != 7) return nullptr;
        return dynamic_cast<CZRTViewerRenderer*>(fw.GetViewMgr()->FindRTRenderer(&viewer));
    }
    // Set before the framework is made and cleared after it is gone.
    struct ClassHook {
        explicit ClassHook(bool on) : on(on) {
            if (on) ZSetFrameworkClassHook(&ZRegisterPluginClasses);
        }
        ~ClassHook() {
            if (on) ZSetFrameworkClassHook(nullptr);
        }
        bool on;
    } hook;
    ZRealStreamFramework fw;
    CZViewer3D viewer;
    CZCamera* camera = nullptr;
};

TEST(RTViewerRenderer, ARayTracedViewReadsBackTheRenderersPicture) {
    RTViewerSampleView v;
    ASSERT_NE(v.camera, nullptr);
    ASSERT_NE(ZGetRTRendererFactory(), nullptr) << "registered when the plug-in loads";
    v.camera->SetRenderStyle(zrs::kRayTracing);
    ZReadBackImage out;
    ASSERT_EQ(v.viewer.ReadBack(false, false, true, 0, out), 7);
    IZRTRenderer* renderer = v.fw.GetViewMgr()->FindRTRenderer(&v.viewer);
    ASSERT_NE(renderer, nullptr);
    auto* traced = dynamic_cast<CZRTViewerRenderer*>(renderer);
    ASSERT_NE(traced, nullptr);
    EXPECT_EQ(renderer->GetState(), IZRTRenderer::kFinished);
    EXPECT_TRUE(renderer->IsImageValid());
    EXPECT_EQ(renderer->GetProgress(), 1.0f);
    EXPECT_EQ(v.camera->GetRayTraceProgress(), 1.0f);
    const ZRTImage image = renderer->GetImage();
    ASSERT_NE(image.pixels, nullptr);
    ASSERT_EQ(image.width, kViewerW);
    ASSERT_EQ(image.height, kViewerH);
    ASSERT_NE(out.pixels, nullptr);
    ASSERT_EQ(out.width, kViewerW);
    ASSERT_EQ(out.height, kViewerH);
    // The cube is traced: the picture is not one colour.
    bool varied = false;
    for (int32_t i = 1; i < kViewerW * kViewerH && !varied; ++i)
        varied = std::memcmp(image.pixels + 3 * i, image.pixels, 3) != 0;
    EXPECT_TRUE(varied);
    // Both bottom-up RGB: the frame read back from OpenGL is the
    // renderer's picture.
    int32_t worst = 0;
    for (int32_t i = 0; i < kViewerW * kViewerH * 3; ++i)
        worst = std::max(worst, std::abs(int32_t{out.pixels[i]} - int32_t{image.pixels[i]}));
    EXPECT_LE(worst, 1);
    EXPECT_EQ(renderer->GetRenderTimeMs(), static_cast<int32_t>(traced->GetRenderer().GetStepTimeMs()));
    uint64_t nodes = 0, leaves = 0;
    renderer->GetKdTreeBytes(nodes, leaves);
    EXPECT_EQ(nodes, traced->GetRenderer().GetSceneTree().GetMemoryBytes());
}

TEST(RTViewerRenderer, AnAntiAliasingChangeKeepsThePrimariesAndEndsOnAFreshRendersPicture) {
    RTViewerSampleView v;
    ASSERT_NE(v.camera, nullptr);
    ZReadBackImage out;
    CZRTViewerRenderer* traced = v.TraceView(out);
    ASSERT_NE(traced, nullptr);
    CZRTRenderer& r = traced->GetRenderer();
    ASSERT_EQ(r.GetAAMode(), 2);
    const ZRTImage first = traced->GetImage();
    ASSERT_NE(first.pixels, nullptr);
    const std::vector<uint8_t> before(first.pixels, first.pixels + kViewerW * kViewerH * 3);
    // Anti-aliasing off: no ray is traced again, the edge pixels show their
    // main samples again, and no pixel turns black or back into the OpenGL
    // picture: the picture is a mode-1 render's.
    r.SetAAMode(1);
    ASSERT_EQ(v.viewer.ReadBack(false, false, true, 0, out), 7);
    EXPECT_EQ(traced->GetState(), IZRTRenderer::kFinished);
    EXPECT_EQ(r.GetWorkCounters().further[CZRTWorkCounters::kNewPrimaryPixels], 0u);
    const ZRTImage again = traced->GetImage();
    ASSERT_NE(again.pixels, nullptr);
    const std::vector<uint8_t> after(again.pixels, again.pixels + kViewerW * kViewerH * 3);
    EXPECT_NE(after, before) << "the anti-aliased edges are gone";

    CZRTRenderer fresh;
    fresh.Init(&v.fw);
    fresh.SetAAMode(1);
    fresh.SetView(kViewerW, kViewerH, v.camera);
    ASSERT_EQ(fresh.Start(3600000, nullptr, 0), 7);
    const uint8_t* pixels = fresh.GetImagePixels();
    ASSERT_NE(pixels, nullptr);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), pixels));
    EXPECT_TRUE(fresh.GetColorBuffer() == r.GetColorBuffer());
}

// A camera may link a clip box and leave it off (the view manager hands its
// clip box to cameras that have none; a stream may store one switched off).
// Such a box confines nothing: the whole view is traced, exactly as without
// it, even when the box projects nowhere (here: no shape places it).
TEST(RTViewerRenderer, AClipBoxLeftOffConfinesNothing) {
    std::vector<uint8_t> pictures[2];
    std::unique_ptr<CZClipBox> box = std::make_unique<CZClipBox>();
    for (int32_t linked = 0; linked < 2; ++linked) {
        RTViewerSampleView v;
        ASSERT_NE(v.camera, nullptr);
        if (linked) {
            v.camera->SetClipBox(box.get());
            ASSERT_FALSE(v.camera->IsClipBoxOn());
        }
        ZReadBackImage out;
        CZRTViewerRenderer* traced = v.TraceView(out);
        ASSERT_NE(traced, nullptr);
        EXPECT_EQ(traced->GetRenderer().GetTileCount(), 8 * 6) << "linked " << linked;
        const ZRTImage image = traced->GetImage();
        ASSERT_NE(image.pixels, nullptr);
        pictures[linked].assign(image.pixels, image.pixels + kViewerW * kViewerH * 3);
        if (linked) v.camera->SetClipBox(nullptr);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the traced picture, not the OpenGL one it starts from";
}

// A world without a default material of its own (the cube sample's): a
// shape that has no material is traced with the view manager's own
// material, the one the OpenGL view draws it with, instead of vanishing
// (neither traced nor drawn over the picture). The viewer's marking agrees
// with the renderer's, so the finished picture stays finished.
TEST(RTViewerRenderer, AShapeWithoutAMaterialIsTracedWithTheViewsOwnMaterial) {
    RTViewerSampleView v;
    ASSERT_NE(v.camera, nullptr);
    CZViewMgr& m = *v.fw.GetViewMgr();
    ASSERT_EQ(m.GetDefaultMaterial(), nullptr);
    ASSERT_NE(m.GetPlainWhiteMaterial(), nullptr);
    CZWorld* world = v.fw.Universe().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    CZShape* cube = nullptr;
    for (CZObject* object : world->GetObjects())
        if (object && object->IsShape() && object->GetMaterial()) cube = object->AsShape();
    ASSERT_NE(cube, nullptr);
    cube->SetMaterial(nullptr, false);
    v.camera->SetRenderStyle(zrs::kRayTracing);
    ZReadBackImage out;
    ASSERT_EQ(v.viewer.ReadBack(false, false, true, 0, out), 7);
    auto* traced = dynamic_cast<CZRTViewerRenderer*>(m.FindRTRenderer(&v.viewer));
    ASSERT_NE(traced, nullptr);
    const CZRTRenderer& r = traced->GetRenderer();
    ASSERT_EQ(r.GetShapeCount(), 1);
    const CZRTMaterial* material = r.GetShape(0)->GetRTMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetMaterial(), m.GetPlainWhiteMaterial());
    EXPECT_NE(cube->GetStateBits() & CZObject::kStateRTOpaque, 0);
    // The centre pixel shows the traced cube: grey, as a white surface
    // under the sample's lights, unlike the background.
    const ZRTImage image = traced->GetImage();
    ASSERT_NE(image.pixels, nullptr);
    const uint8_t* centre = image.pixels + 3 * ((kViewerH / 2) * kViewerW + kViewerW / 2);
    const uint8_t* corner = image.pixels;
    EXPECT_FALSE(centre[0] == corner[0] && centre[1] == corner[1] && centre[2] == corner[2]);
    EXPECT_EQ(traced->GetState(), IZRTRenderer::kFinished);
    ASSERT_EQ(v.viewer.ReadBack(false, false, true, 0, out), 7);
    EXPECT_EQ(traced->GetState(), IZRTRenderer::kFinished) << "no restart on the next frame";
}

// The objects sample played ray-traced: its camera links a clip box it
// leaves off, and its floor has no material while the world has no default
// one. The whole view is traced (not the OpenGL picture the render starts
// from, drawn flat in the world's toon style), the floor among the shapes.
TEST(RTViewerRenderer, TheObjectsSampleIsTracedWholeWithItsFloor) {
    RTViewerSampleView v("objects.ivx", true);
    CZViewMgr& m = *v.fw.GetViewMgr();
    ASSERT_NE(v.camera, nullptr);
    EXPECT_NE(v.camera->GetClipBox(), nullptr);
    EXPECT_FALSE(v.camera->IsClipBoxOn());
    EXPECT_EQ(m.GetDefaultMaterial(), nullptr);
    ZReadBackImage out;
    CZRTViewerRenderer* traced = v.TraceView(out);
    ASSERT_NE(traced, nullptr);
    CZRTRenderer& r = traced->GetRenderer();
    EXPECT_EQ(traced->GetState(), IZRTRenderer::kFinished);
    EXPECT_EQ(r.GetClipRect().pixelCount, kViewerW * kViewerH);
    EXPECT_EQ(r.GetTileCount(), 8 * 6);
    bool floor = false;
    for (int32_t i = 0; i < r.GetShapeCount(); ++i) {
        const CZObject* object = r.GetShape(i)->GetObject();
        floor = floor || (object && object->GetName().View() == "Floor");
    }
    EXPECT_TRUE(floor);
    // Some pixel was hit by a primary ray and shaded.
    int32_t hits = 0;
    for (int32_t y = 0; y < kViewerH; ++y)
        for (int32_t x = 0; x < kViewerW; ++x)
            if (const CZRTHit* hit = r.GetPixelRecord(x, y); hit && hit->faceId != zfaceid::kNone) ++hits;
    EXPECT_GT(hits, kViewerW * kViewerH / 10);
}

// The cube sample's cube (a mesh of its own, planar-mapped by default) gets
// a texture whose left half (u < 0.5) is red and right half green, mapped by
// its material with box coordinates of fixed axes and code 2 (mapping 3,
// argument 2). A view that starts ray-traced gives the mesh that mapping
// before the render reads its coordinates: on each face the cube shows,
// u runs along z on x- and y-facing faces and along x on z-facing ones,
// over the cube's extent (u = coordinate + 0.5). The planar mapping would
// put u along x on every face.
TEST(RTViewerRenderer, ATracedCubeShowsTheBoxMappingItsMaterialAsksFor) {
    RTViewerSampleView v;
    ASSERT_NE(v.camera, nullptr);
    CZWorld* world = v.fw.Universe().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    CZShape* cube = nullptr;
    for (CZObject* object : world->GetObjects())
        if (object && object->IsShape() && object->GetMaterial()) cube = object->AsShape();
    ASSERT_NE(cube, nullptr);
    auto* mesh = dynamic_cast<CZMeshSurface*>(cube->GetGeometry());
    ASSERT_NE(mesh, nullptr);
    mesh->SetColourMode(CZMeshSurface::kColorsNone);  // the texture alone colours it
    ASSERT_EQ(v.fw.WorldLists().GetSecondWorldSetting(), 0.0f) << "one texture spans the cube";

    std::vector<uint8_t> halves;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const uint8_t c[3] = {static_cast<uint8_t>(x < 16 ? 230 : 20),
                                  static_cast<uint8_t>(x < 16 ? 20 : 230), 20};
            halves.insert(halves.end(), c, c + 3);
        }
    auto* image = dynamic_cast<CZImage*>(v.fw.Entities().CreateDataMap(zcid::kImage));
    ASSERT_NE(image, nullptr);
    v.fw.Lifecycle().AddDataMapToWorld(image, world->GetWorldIndex());
    image->SetDataFlags(2);
    ASSERT_EQ(imagetest::ReadRecord(*image, imagetest::EmbeddedImageRecord("halves.png", 32, 32, 2, halves),
                                    5, 0, 7),
              7);
    CZMaterial* material = cube->GetMaterial();
    material->SetImageMap(image);
    material->SetLong(CZTextureLayerParams::kApplyMode, 0, 1);  // replace
    material->SetLong(CZTextureLayerParams::kMappingMode, 0, 3);
    material->SetLong(CZTextureLayerParams::kValue11, 0, 2);

    ZReadBackImage out;
    CZRTViewerRenderer* traced = v.TraceView(out);
    ASSERT_NE(traced, nullptr);
    EXPECT_EQ(mesh->GetTexCoordSource(), 3);
    EXPECT_EQ(mesh->GetTexCoordArgument(), 2);
    ASSERT_EQ(traced->GetRenderer().GetShape(0)->textured, 1);
    const ZRTImage picture = traced->GetImage();
    ASSERT_NE(picture.pixels, nullptr);

    const CZFullKS* pose = cube->GetKS();
    ASSERT_NE(pose, nullptr);
    const CZVector3 eye = v.camera->GetKS()->GetPosition();
    int faces = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            // The axis u runs along on this face, and the third one.
            const int uAxis = axis == 2 ? 0 : 2;
            const int other = 3 - axis - uAxis;
            CZVector3 centre;
            centre[axis] = 0.5f * static_cast<float>(sign);
            CZVector3 worldCentre = centre;
            pose->TransformPointInPlace(worldCentre);
            CZVector3 normal;
            normal[axis] = static_cast<float>(sign);
            pose->TransformVectorInPlace(normal);
            const CZVector3 toEye(eye.x - worldCentre.x, eye.y - worldCentre.y, eye.z - worldCentre.z);
            const float facing = (normal.x * toEye.x + normal.y * toEye.y + normal.z * toEye.z) /
                                 std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
            if (facing < 0.4f) continue;
            ++faces;
            for (const float along : {-0.25f, 0.25f}) {
                CZVector3 local = centre;
                local[uAxis] = along;
                local[other] = 0.1f;
                const bool left = along + 0.5f < 0.5f;
                pose->TransformPointInPlace(local);
                CZVector3 w;
                ASSERT_TRUE(v.camera->ProjectPointOnPort(local, *v.viewer.GetPort(), w));
                const int32_t x = static_cast<int32_t>(w.x), y = static_cast<int32_t>(w.y);
                ASSERT_TRUE(x >= 0 && x < picture.width && y >= 0 && y < picture.height);
                const uint8_t* p = picture.pixels + 3 * (static_cast<size_t>(y) * picture.width + x);
                const std::string where = "face " + std::to_string(axis) + "/" + std::to_string(sign) +
                                          " at " + std::to_string(along) + ": " + std::to_string(p[0]) + " " +
                                          std::to_string(p[1]) + " " + std::to_string(p[2]);
                if (left) {
                    EXPECT_GT(p[0], 2 * p[1] + 10) << "red, " << where;
                } else {
                    EXPECT_GT(p[1], 2 * p[0] + 10) << "green, " << where;
                }
            }
        }
    EXPECT_EQ(faces, 3);
}

// The photons the last light-tracing pass emitted, over the renderer's
// lights, and the photons they were given.
struct RTViewerPhotons {
    int64_t emitted = 0;
    int64_t assigned = 0;
    int32_t lights = 0;
};

RTViewerPhotons RTViewerPhotonsOf(const CZRTRenderer& r) {
    RTViewerPhotons p;
    for (int32_t i = 0; i < r.GetLightCount(); ++i) {
        const CZRTLight* light = r.GetLight(i);
        p.emitted += light->photonsEmitted;
        p.assigned += light->photonCount;
        ++p.lights;
    }
    return p;
}

TEST(RTViewerRenderer, ForceRedrawTracesOnePassWithTheQualitysPhotons) {
    struct Row {
        const char* argument;
        int64_t photons;  // the pass's photons: 200000 at the raised level
        float fraction;   // the light-tracing fraction of that level
        bool primaries;   // Y: the whole scene again, new primary rays
    };
    const Row rows[] = {
        {"(Y,H)", 200000, 0.1f, true},
        {"(Yes,Medium)", 200000, 0.1f, true},
        {"(N,H)", 200000, 0.1f, false},
        {"(Y,L)", 20000, 0.07f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument);
        RTViewerSampleView v;
        ASSERT_NE(v.camera, nullptr);
        ZReadBackImage out;
        CZRTViewerRenderer* traced = v.TraceView(out);
        ASSERT_NE(traced, nullptr);
        CZRTRenderer& r = traced->GetRenderer();
        // The sample traces light with the world's 20000 photons over its
        // two point lights.
        ASSERT_TRUE(r.GetLightTracing());
        ASSERT_EQ(RTViewerPhotonsOf(r).emitted, 20000);

        const std::string command = std::string("ForceRayTracingRedraw") + row.argument;
        ASSERT_EQ(v.fw.WebIntegration().SetWebParam("ZFunction", command.c_str()), 7);
        EXPECT_EQ(r.GetState(), -3) << "the finished render makes way";
        EXPECT_TRUE(r.GetFlags().lightTracing);
        EXPECT_EQ(r.GetFlags().mainSamples, row.primaries);
        EXPECT_EQ(r.GetPhotonCount(), static_cast<uint32_t>(row.photons));
        EXPECT_EQ(r.GetLightTracingParams().fraction, row.fraction);
        ASSERT_EQ(v.viewer.ReadBack(false, false, true, 0, out), 7);
        EXPECT_EQ(traced->GetState(), IZRTRenderer::kFinished);
        // One light-tracing pass, on, with the level's photons; the pixels
        // traced from scratch only when the whole scene was asked for.
        const RTViewerPhotons pass = RTViewerPhotonsOf(r);
        EXPECT_TRUE(r.GetLightTracing());
        EXPECT_EQ(pass.assigned, row.photons);
        EXPECT_EQ(pass.emitted, row.photons);
        EXPECT_EQ(r.GetWorkCounters().further[CZRTWorkCounters::kNewPrimaryPixels],
                  row.primaries ? static_cast<uint32_t>(kViewerW * kViewerH) : 0u);
        EXPECT_EQ(r.GetWorkCounters().further[CZRTWorkCounters::kShadedMainPixels],
                  static_cast<uint32_t>(kViewerW * kViewerH));
        EXPECT_EQ(r.GetRequestedLevel(), 0) << "the raised level serves one pass";
        // The picture read back is the renderer's.
        const ZRTImage image = traced->GetImage();
        ASSERT_NE(image.pixels, nullptr);
        ASSERT_NE(out.pixels, nullptr);
        int32_t worst = 0;
        for (int32_t i = 0; i < kViewerW * kViewerH * 3; ++i)
            worst = std::max(worst, std::abs(int32_t{out.pixels[i]} - int32_t{image.pixels[i]}));
        EXPECT_LE(worst, 1);

        // The next change that applies the level goes back to the world's
        // photons: from the raised level with a light-tracing pass of
        // them; at level 0 a camera move traces no light again.
        CZFullKS* pose = v.camera->GetKS();
        ASSERT_NE(pose, nullptr);
        const CZVector3 at = pose->GetPosition();
        pose->SetPositionXYZ(at.x + 0.01f, at.y, at.z);
        ASSERT_EQ(v.viewer.ReadBack(false, false, true, 0, out), 7);
        EXPECT_EQ(r.GetPhotonCount(), 20000u);
        EXPECT_EQ(RTViewerPhotonsOf(r).emitted, row.photons == 200000 ? 20000 : 0);
    }
}
}  // namespace rt_viewer_renderer_test
