#pragma once
// Building blocks of the ray-tracer tests' and benches' worlds: a world with
// its anonymous fallback material, and poses, objects, materials, meshes and
// shapes added to it through the framework's lifecycle; a renderer bound to
// the framework; the render steps that bring the renderer's shapes and
// lights up to date; and the renderer's stale flags as a bit set a table
// row can name.
#include "framework/hub/Framework.h"
#include "geometry/meshes/MeshSurface.h"
#include "raytrace/renderer/RTRenderer.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zrtworld {

// A new world in the universe holding the anonymous material shapes
// without one of their own fall back on.
inline CZWorld* AddWorld(CZFramework& fw, CZMaterial** defaultMaterial = nullptr) {
    auto* world = dynamic_cast<CZWorld*>(fw.Entities().CreateObject(zcid::kWorld));
    fw.GetUniverse()->AddWorld(world);
    auto* fallback = dynamic_cast<CZMaterial*>(fw.Entities().CreateProperty(CZMaterial::kClassID));
    fallback->SetAnonymous(true);
    fw.Lifecycle().AddPropertyToWorld(fallback, world->GetWorldIndex());
    if (defaultMaterial) *defaultMaterial = fallback;
    return world;
}

inline std::unique_ptr<CZRTRenderer> MakeRenderer(CZFramework& fw) {
    auto renderer = std::make_unique<CZRTRenderer>();
    renderer->Init(&fw);
    return renderer;
}

inline CZFullKS* AddPose(CZFramework& fw, const CZWorld* world) {
    auto* pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(CZFullKS::kClassID));
    fw.Lifecycle().AddPropertyToWorld(pose, world->GetWorldIndex());
    return pose;
}

// An object of the class with a pose of its own, the world's last child.
inline CZObject* AddObject(CZFramework& fw, CZWorld* world, int32_t classId) {
    CZObject* o = fw.Entities().CreateObject(classId);
    o->SetKS(AddPose(fw, world));
    fw.Lifecycle().AddObject(o, world->GetWorldIndex());
    (void)world->InsertChild(o,
                             world->GetChildCount());  // a fresh object under a fresh parent: never refused
    return o;
}

inline CZMaterial* AddMaterial(CZFramework& fw, const CZWorld* world) {
    auto* m = dynamic_cast<CZMaterial*>(fw.Entities().CreateProperty(CZMaterial::kClassID));
    fw.Lifecycle().AddPropertyToWorld(m, world->GetWorldIndex());
    return m;
}

// A grey material of the given roughness with no emission share.
inline CZMaterial* AddGreyMaterial(CZFramework& fw, const CZWorld* world, double grey, float roughness) {
    CZMaterial* m = AddMaterial(fw, world);
    const float g = static_cast<float>(grey);
    m->SetMainColorRGB({g, g, g, 1.0f});
    m->SetHighlightSize(roughness);
    m->SetEmissionShare(0.0f);
    return m;
}

// A mesh, filled (when asked) before it joins the world.
inline CZMeshSurface* AddMesh(CZFramework& fw, const CZWorld* world,
                              const std::function<void(CZMeshSurface&)>& fill = {}) {
    auto* mesh = dynamic_cast<CZMeshSurface*>(fw.Entities().CreateDataMap(CZMeshSurface::kClassID));
    if (fill) fill(*mesh);
    fw.Lifecycle().AddDataMapToWorld(mesh, world->GetWorldIndex());
    return mesh;
}

// A shape of the geometry, of its own material when given one.
inline CZShape* AddShape(CZFramework& fw, CZWorld* world, CZEntity* geometry, CZMaterial* material) {
    auto* shape = dynamic_cast<CZShape*>(AddObject(fw, world, CZShape::kClassID));
    shape->SetGeometry(geometry);
    if (material) shape->SetMaterial(material, false);
    return shape;
}

// The scene-sync step's shape work as a render runs it: the shape and mesh
// lists rebuilt, then textures, materials and shape flags brought up to date.
inline void SyncShapes(CZRTRenderer& r) {
    r.ClearMeshes();
    r.BuildShapeList();
    r.BuildMeshList();
    r.UpdateMaterialTextures();
    r.RefreshTextures();
    r.UpdateMaterials();
    r.UpdateShapeFlags();
}

// The lights step: the renderer's lights rebuilt and brought up to date.
inline void SyncLights(CZRTRenderer& r) {
    r.BuildLights();
    r.UpdateLights();
}

// The renderer's stale flags as bits, so that a table row can name the ones
// a change raises.
namespace stale {
inline constexpr uint32_t kMirror = 1u << 0, kSceneTree = 1u << 1, kMeshTrees = 1u << 2, kLights = 1u << 3,
                          kLightTracing = 1u << 4, kTone = 1u << 5, kMain = 1u << 6, kAA = 1u << 7,
                          kEdges = 1u << 8, kReshade = 1u << 9, kShadows = 1u << 10;

inline uint32_t StaleBits(const CZRTStaleFlags& f) {
    return (f.sceneMirror ? kMirror : 0u) | (f.sceneTree ? kSceneTree : 0u) |
           (f.meshTrees ? kMeshTrees : 0u) | (f.lights ? kLights : 0u) |
           (f.lightTracing ? kLightTracing : 0u) | (f.toneData ? kTone : 0u) | (f.mainSamples ? kMain : 0u) |
           (f.antiAliasing ? kAA : 0u) | (f.edges ? kEdges : 0u) | (f.reshade ? kReshade : 0u) |
           (f.shadows ? kShadows : 0u);
}
}  // namespace stale

}  // namespace zrtworld
