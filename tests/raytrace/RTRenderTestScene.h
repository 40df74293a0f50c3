#pragma once
// A world on the product's framework and view manager with a renderer
// bound to it and a camera looking down -z at a 64 x 48 picture; shapes are
// cubes 6 units ahead. Settle() leaves the renderer as a finished render
// does: the renderer's own steps run, the passes marked done.
#include "framework/managers/ViewMgr.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "render/media/Image.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/raytrace/RTWorldTestSupport.h"
#include "tests/render/media/ImageTestSupport.h"

#include <memory>

namespace zrtscene {

inline constexpr int32_t kWidth = 64;
inline constexpr int32_t kHeight = 48;

// One world on the test framework (with the fake media role for linked
// images), its fallback material, and a renderer bound to it that goes
// before the framework does.
struct CZRTWorldScene {
    CZRTWorldScene() {
        world = zrtworld::AddWorld(fw(), &defaultMaterial);
        renderer = zrtworld::MakeRenderer(fw());
    }
    ~CZRTWorldScene() {
        renderer.reset();
        // The fake media role goes before the framework's teardown.
        locator.media = nullptr;
    }
    CZRTWorldScene(const CZRTWorldScene&) = delete;
    CZRTWorldScene& operator=(const CZRTWorldScene&) = delete;

    CZFramework& fw() { return locator; }
    CZViewMgr& views() { return locator.Views(); }
    CZRTRenderer& r() { return *renderer; }
    int32_t Index() const { return world->GetWorldIndex(); }

    CZMaterial* Material() { return zrtworld::AddMaterial(fw(), world); }
    CZFullKS* Pose() { return zrtworld::AddPose(fw(), world); }

    imagetest::ZFakeMediaFramework locator;
    imagetest::ZFakeMedia media{locator.OwnMedia()};
    CZWorld* world = nullptr;
    CZMaterial* defaultMaterial = nullptr;
    std::unique_ptr<CZRTRenderer> renderer;
};

struct CZRTTestScene : CZRTWorldScene {
    CZRTTestScene() {
        camera.SetKS(&cameraPose);
        camera.SetAspect(static_cast<float>(kWidth) / kHeight);
        renderer->SetView(kWidth, kHeight, &camera);
    }
    // The renderer goes before the camera it sees through.
    ~CZRTTestScene() { renderer.reset(); }

    CZMeshSurface* Mesh(bool texCoords = false, bool cube = true) {
        return zrtworld::AddMesh(fw(), world, [&](CZMeshSurface& mesh) {
            if (cube) zmeshtest::MakeCube(mesh);
            if (texCoords) mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
        });
    }
    template <typename T = CZObject>
    T* Object(int32_t classId) {
        return dynamic_cast<T*>(zrtworld::AddObject(fw(), world, classId));
    }
    // A cube shape centred at (x, y, -6).
    CZShape* Shape(CZMaterial* material, float x = 0.0f, float y = 0.0f, CZMeshSurface* mesh = nullptr) {
        auto* s = Object<CZShape>(CZShape::kClassID);
        s->SetGeometry(mesh ? mesh : Mesh());
        if (material) s->SetMaterial(material, false);
        s->GetKS()->SetPositionXYZ(x, y, -6.0f);
        return s;
    }
    CZLight* Light(int32_t classId = zcid::kPointLight, float intensity = 1.0f) {
        auto* light = Object<CZLight>(classId);
        light->SetIntensity(intensity);
        light->GetKS()->SetPositionXYZ(0.0f, 4.0f, 0.0f);
        return light;
    }
    // A linked image the fake media role downloads; Deliver gives it the
    // pixels of a test picture.
    CZImage* LinkedImage(const char* url) {
        locator.media = &media;
        auto* image = dynamic_cast<CZImage*>(fw().Entities().CreateDataMap(zcid::kImage));
        fw().Lifecycle().AddDataMapToWorld(image, Index());
        image->SetFramework(&locator);
        image->SetLinked(true);
        image->SetURL(url);
        image->EnsureLoaded();
        return image;
    }
    static void Deliver(CZImage& image) {
        CZFilePath path;
        path.Set(mediatest::DataPath("rgb.png").c_str());
        image.OnDownloadData(path);
        image.OnDownloadFinished(3);
    }

    // From ready: the renderer's own steps up to the lights; false when the
    // scene sync holds (an image still loading).
    bool RunOwnSteps() {
        r().Reset();
        if (r().BeginRender(nullptr, 0) != 0) return false;
        r().RunSetupStep();
        r().RunSceneSyncStep();
        if (r().GetState() != 2) return false;
        r().LockMeshes();
        r().RunKdTreeStep();
        r().RunLightsStep();
        r().UnlockMeshes();
        return r().GetState() == 4;
    }
    // As a finished render leaves the renderer: the other passes' work
    // marked current and the state walked to finished.
    bool Settle() {
        if (!RunOwnSteps()) return false;
        CZRTStaleFlags& f = r().GetFlags();
        f.lightTracing = f.toneData = f.mainSamples = f.antiAliasing = f.edges = false;
        while (r().GetState() != -2) r().Advance();
        return true;
    }

    CZFullKS cameraPose;
    CZCamera camera;
};

}  // namespace zrtscene
