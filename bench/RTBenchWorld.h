#pragma once
// What the whole-view ray-tracer benchmarks build their scenes from: a
// framework with the mesh kd-tree builder the plug-in registers at load,
// one world, shapes of their own materials, a point light, a camera looking
// down from behind the scene, and the renderer; and the meshes they fill: a
// waved grid of unit quads and the unit cube.
#include "bench/WavedGridMesh.h"
#include "framework/hub/Framework.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/trees/MeshKdTree.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/raytrace/RTWorldTestSupport.h"

#include <cstdint>
#include <memory>

namespace zbench {

// Fills `mesh` with the unit cube [0, 1]^3 as six quads wound outward.
inline void FillUnitBox(CZMeshSurface& mesh) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    mesh.InsertVertices(8, 0);
    for (int32_t i = 0; i < 8; ++i)
        mesh.SetVertexPosition(i, {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                                   static_cast<float>((i >> 2) & 1)});
    static constexpr int32_t kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    mesh.AddQuads(6);
    for (int32_t f = 0; f < 6; ++f)
        mesh.SetQuad(f, kFaces[f][0], kFaces[f][1], kFaces[f][2], kFaces[f][3], false);
}

// The framework and world a benchmark scene builds into; the renderer is
// made (MakeRenderer) where the scene wants it bound. Torn down in the
// reverse order: renderer, framework, builder.
struct ZRTBenchWorld {
    // `threaded`: the framework's parallel context is started, so that the
    // sample passes can run over TBB's workers.
    explicit ZRTBenchWorld(bool threaded) {
        ZSetMeshKdTreeBuilder(&builder);
        framework.Build();
        if (threaded) framework.GetParallelContext().Init(true);
        world = zrtworld::AddWorld(framework);
    }
    ~ZRTBenchWorld() {
        renderer.reset();
        framework.Teardown();
        ZSetMeshKdTreeBuilder(nullptr);
    }
    ZRTBenchWorld(const ZRTBenchWorld&) = delete;
    ZRTBenchWorld& operator=(const ZRTBenchWorld&) = delete;

    CZRTRenderer& MakeRenderer() {
        renderer = zrtworld::MakeRenderer(framework);
        return *renderer;
    }
    CZObject* Object(int32_t classId) { return zrtworld::AddObject(framework, world, classId); }
    CZMeshSurface* Mesh() { return zrtworld::AddMesh(framework, world); }
    // A material of the colour with highlight size 1.
    CZMaterial* Material(const CZVector3& rgb) {
        CZMaterial* m = zrtworld::AddMaterial(framework, world);
        m->SetMainColorRGB({rgb.x, rgb.y, rgb.z, 1.0f});
        m->SetHighlightSize(1.0f);
        return m;
    }
    // A shape of the mesh at `at`, scaled evenly.
    CZShape* Shape(CZMeshSurface* mesh, CZMaterial* material, const CZVector3& at, float scale) {
        CZShape* shape = zrtworld::AddShape(framework, world, mesh, material);
        const_cast<CZFullKS*>(shape->GetKS())->SetPosition(at);
        const_cast<CZFullKS*>(shape->GetKS())->SetScaleXYZ(scale, scale, scale);
        return shape;
    }
    // A warm-white point light of intensity 1 at `at` reaching `radius`.
    CZPointLight* PointLight(const CZVector3& at, float radius) {
        auto* light = dynamic_cast<CZPointLight*>(Object(zcid::kPointLight));
        light->SetIntensity(1.0f);
        light->SetRadius(radius);
        light->SetDiffuseColorValue({1.0f, 0.95f, 0.9f, 1.0f});
        const_cast<CZFullKS*>(light->GetKS())->SetPosition(at);
        return light;
    }
    // The camera at `at` with Euler angles (pitch, 0, 0), field of view
    // 0.9, near 1, far `far`, the aspect of a width x height view.
    void AimCamera(const CZVector3& at, float pitch, float far, int32_t width, int32_t height,
                   bool orthographic) {
        cameraPose.SetPosition(at);
        cameraPose.SetEuler({pitch, 0.0f, 0.0f});
        camera.SetKS(&cameraPose);
        camera.SetOrthographic(orthographic);
        camera.SetFieldOfView(0.9f);
        camera.SetAspect(static_cast<float>(width) / static_cast<float>(height));
        camera.SetNear(1.0f);
        camera.SetFar(far);
    }

    CZMeshKdTreeBuilder builder;
    CZFramework framework{false, false};
    CZWorld* world = nullptr;
    CZFullKS cameraPose;
    CZCamera camera;
    std::unique_ptr<CZRTRenderer> renderer;
};

}  // namespace zbench
