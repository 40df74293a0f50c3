#pragma once
// A world of shapes for the render manager tests: a Gouraud mesh, a
// wireframe mesh, a mesh without a material, a clip box, a bitmap text and a
// shape without geometry, two cameras, on the product framework (the world
// in its universe) whose view role is a fake handing geometry changes to the
// render manager as the view manager does.
#include "geometry/primitives/ClipBox.h"
#include "render/shaders/Shader.h"
#include "render/viewers/RenderMgr.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <vector>

namespace zrendermgrtest {

class BitmapTextShape : public CZShape {
public:
    bool IsBitmapText() const override { return true; }
};

// A view role that hands geometry changes to the render manager, as the
// view manager does, with the default material a test sets.
class ZForwardingView : public ZFakeViewServices {
public:
    void OnShapeGeometryChanged(CZObject* shape, CZEntity* oldGeometry) override {
        ZFakeViewServices::OnShapeGeometryChanged(shape, oldGeometry);
        if (mgr && shape && shape->IsShape())
            mgr->OnShapeGeometryChanged(static_cast<CZShape*>(shape), oldGeometry, defaultMaterial);
    }
    CZRenderMgr* mgr = nullptr;
};

struct World {
    World() {
        universe.AddWorld(&world);
        framework.fake.mgr = &mgr;
        mgr.SetFramework(&framework);
        gouraud.SetLightingModel(2);
        wire.SetLightingModel(1);
        defaultMaterial.SetLightingModel(2);
        defaultMaterial.SetDefaultMaterialFlag(true);
        for (auto* m : {&meshA, &meshB, &meshC, &meshText}) zmeshtest::MakeCube(*m);
        Add(a, &meshA, &gouraud);
        Add(b, &meshB, &wire);
        Add(c, &meshC, nullptr);
        Add(clip, &clipBox, &gouraud);
        Add(text, &meshText, &gouraud);
        Add(empty, nullptr, &gouraud);
        for (auto* cam : {&camera1, &camera2}) {
            cam->SetKS(cam == &camera1 ? &pose1 : &pose2);
            cam->SetRenderStyle(0);
            cam->SetLinkIndex(-1);
        }
    }
    ~World() {
        mgr.Clear();
        for (CZShape* s : shapes) {
            s->ClearShaderSlots();
            s->SetFramework(nullptr);
            s->Reset();
        }
        camera1.Reset();
        camera2.Reset();
        universe.RemoveWorld(&world);
    }
    void Add(CZShape& shape, CZEntity* geometry, CZMaterial* material) {
        shape.SetFramework(&framework);
        if (geometry) shape.SetGeometry(geometry);
        if (material) shape.SetMaterial(material, false);
        world.AddObject(&shape);
        shapes.push_back(&shape);
    }
    // The render style of a shape's shader in a slot; -1 for none.
    static int32_t StyleAt(const CZShape& shape, int32_t slot) {
        auto* shader = dynamic_cast<CZShader*>(shape.GetShader(slot));
        return shader ? shader->GetRenderStyle() : -1;
    }
    static CZShader* At(const CZShape& shape, int32_t slot) {
        return dynamic_cast<CZShader*>(shape.GetShader(slot));
    }

    ZFakeRoleFramework<ZForwardingView> framework;
    CZUniverse& universe = framework.universe;
    CZWorld world;
    CZRenderMgr mgr;
    CZMaterial gouraud, wire, defaultMaterial;
    CZMeshSurface meshA, meshB, meshC, meshText;
    CZClipBox clipBox;
    CZShape a, b, c, clip, empty;
    BitmapTextShape text;
    std::vector<CZShape*> shapes;
    CZFullKS pose1, pose2;
    CZCamera camera1, camera2;
};

}  // namespace zrendermgrtest
