/*
 * Drives the render manager through linking, unlinking, style, material and geometry changes, and
 * checks the shader left in each shape's slot. A linked camera's link index is the slot its
 * shaders occupy in a shape, so the tests read slot 0 for the first camera and slot 1 for the
 * second. Tests that take the shared World start with shapes, materials and framework wired up but
 * no camera linked, so linking comes before shaders are inspected. The manager's instance count is
 * compared with the slots to show that shaders come and go with them. The last test uses a bare
 * manager and checks creation and the linked list of instances.
 */
#include "render/viewers/RenderMgr.h"

#include "render/RenderClassIds.h"
#include "render/shaders/FlatToonShader.h"
#include "render/shaders/GouraudShader_HW.h"
#include "render/shaders/WireframeShader.h"
#include "scene/entity/OwnerLists.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/render/viewers/RenderMgrTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace render_mgr_test {

using zrendermgrtest::World;

TEST(RenderMgr, CameraStylesGiveEachShapeTheResolvedShader) {
    struct Row {
        int32_t cameraStyle;
        int32_t worldMode;  // the world's internal style code
        // Mesh a has the Gouraud material, b the wireframe one and c none, so c shows what the
        // default material contributes. With camera style 0 that gives 2, 1, 2; a forcing style
        // gives one value three times.
        int32_t a, b, c;    // shader styles of the three meshes; -1 none
    };
    const Row rows[] = {
        {0, 5, 2, 1, 2},  // as the materials say (c: the default material)
        {4, 5, 1, 1, 1},  // forced wireframe
        {1, 5, 1, 1, 1}, {2, 5, 2, 2, 2}, {3, 5, 3, 3, 3}, {5, 5, 5, 5, 5},
        {8, 5, 8, 8, 8}, {6, 0, 2, 1, 2},  // ray tracing: Gouraud where the world has no style
        {6, 1, 1, 1, 1},                   // ... else the world's style
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "camera " << row.cameraStyle << " world " << row.worldMode);
        World w;
        // Both style sources are set before linking, because LinkCamera resolves the style and
        // creates the shaders there and then.
        w.world.GetRayTraceQuality().renderMode = row.worldMode;
        w.camera1.SetRenderStyle(row.cameraStyle);
        w.mgr.LinkCamera(&w.camera1, &w.defaultMaterial, &w.world);
        EXPECT_EQ(w.camera1.GetLinkIndex(), 0);
        EXPECT_EQ(World::StyleAt(w.a, 0), row.a);
        EXPECT_EQ(World::StyleAt(w.b, 0), row.b);
        EXPECT_EQ(World::StyleAt(w.c, 0), row.c);
        // The cast gives the list a single element type: text is of a derived class, so its
        // address alone would not match the other two pointers.
        for (CZShape* s : {&w.clip, static_cast<CZShape*>(&w.text), &w.empty}) {
            EXPECT_EQ(s->GetShaderCount(), 1) << "an empty slot";
            EXPECT_EQ(World::At(*s, 0), nullptr);
        }
        // Each comparison adds 0 or 1, so a row with three styles expects three instances. Clip
        // box, text and empty shape add none although they have a slot.
        const int32_t made = (row.a >= 0) + (row.b >= 0) + (row.c >= 0);
        EXPECT_EQ(w.mgr.GetShaderInstanceCount(), made);
        if (row.a >= 0) {
            EXPECT_EQ(World::At(w.a, 0)->GetGeometry(), &w.meshA);
        }
    }
}

TEST(RenderMgr, LinkCountsAndUnlinkingRenumbersLaterCameras) {
    World w;
    w.camera2.SetRenderStyle(1);
    w.mgr.LinkCamera(&w.camera1, &w.defaultMaterial, &w.world);
    w.mgr.LinkCamera(&w.camera2, &w.defaultMaterial, &w.world);
    w.mgr.LinkCamera(&w.camera1, &w.defaultMaterial, &w.world);
    EXPECT_EQ(w.mgr.GetLinkedCameraCount(), 2);
    // Linking camera 1 a second time raises its count on the existing entry and adds no new one,
    // so camera 2 keeps index 1.
    EXPECT_EQ(w.mgr.GetLinkedCamera(0)->linkCount, 2);
    EXPECT_EQ(w.camera2.GetLinkIndex(), 1);
    CZShader* second = World::At(w.a, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetRenderStyle(), 1);
    // Three meshes with a shader for each of two cameras make 6; the repeated link made no further
    // shaders.
    EXPECT_EQ(w.mgr.GetShaderInstanceCount(), 6);

    // Once of two: nothing happens.
    w.mgr.UnlinkCamera(&w.camera1, &w.world);
    EXPECT_EQ(w.mgr.GetLinkedCameraCount(), 2);
    EXPECT_EQ(World::StyleAt(w.a, 0), 2);
    // The last unlink: the second camera's shaders move to slot 0.
    w.mgr.UnlinkCamera(&w.camera1, &w.world);
    EXPECT_EQ(w.mgr.GetLinkedCameraCount(), 1);
    EXPECT_EQ(w.camera1.GetLinkIndex(), -1);
    EXPECT_EQ(w.camera2.GetLinkIndex(), 0);
    // The same pointer is expected, not merely the same style: renumbering moves the existing
    // shader from slot 1 to slot 0 and does not make a new one.
    EXPECT_EQ(World::At(w.a, 0), second);
    EXPECT_EQ(w.a.GetShaderCount(), 1);
    // The clip box loses a slot too, although both of its slots were empty, so slot numbers stay
    // equal to link indices on shapes without shaders.
    EXPECT_EQ(w.clip.GetShaderCount(), 1);
    EXPECT_EQ(w.mgr.GetShaderInstanceCount(), 3);
    // Unlinking a camera that is not linked changes nothing.
    w.mgr.UnlinkCamera(&w.camera1, &w.world);
    EXPECT_EQ(w.mgr.GetLinkedCameraCount(), 1);
    w.mgr.UnlinkCamera(&w.camera2, &w.world);
    EXPECT_EQ(w.mgr.GetShaderInstanceCount(), 0);
    EXPECT_EQ(w.a.GetShaderCount(), 0);
}

TEST(RenderMgr, MaterialAndCameraChangesReplaceOnlyShadersWhoseStyleChanged) {
    World w;
    w.mgr.LinkCamera(&w.camera1, &w.defaultMaterial, &w.world);
    CZShader* a = World::At(w.a, 0);
    // Clearing the byte first means that whatever is found in it afterwards was set by the update
    // under test.
    a->SetStateByte(0);
    // The shape's material changed without a new style: the material bit.
    w.mgr.UpdateShapeShaders(&w.a, &w.defaultMaterial);
    EXPECT_EQ(World::At(w.a, 0), a);
    EXPECT_EQ(a->GetStateByte(), CZShader::kMaterialChanged);
    // A material whose style changes: its shapes get new shaders.
    w.gouraud.SetLightingModel(1);
    w.mgr.UpdateMaterialShaders(&w.gouraud, &w.world);
    EXPECT_EQ(World::StyleAt(w.a, 0), 1);
    EXPECT_EQ(World::At(w.clip, 0), nullptr) << "a clip box stays without";
    // The default material: the shapes without a material of their own.
    CZShader* b = World::At(w.b, 0);
    w.defaultMaterial.SetLightingModel(3);
    w.mgr.UpdateMaterialShaders(&w.defaultMaterial, &w.world);
    EXPECT_EQ(World::StyleAt(w.c, 0), 3);
    // Mesh b has its own material, so a change to the default one must leave its shader object in
    // place.
    EXPECT_EQ(World::At(w.b, 0), b);
    // The camera's style: every slot of that camera follows.
    w.defaultMaterial.SetLightingModel(2);
    w.camera1.SetRenderStyle(4);
    w.mgr.RefreshCameraShaders(&w.camera1, &w.defaultMaterial, &w.world);
    EXPECT_EQ(World::At(w.b, 0), b) << "already wireframe";
    EXPECT_EQ(World::StyleAt(w.c, 0), 1);
    EXPECT_EQ(World::At(w.clip, 0), nullptr);
    w.camera1.SetRenderStyle(6);
    w.world.GetRayTraceQuality().renderMode = 0;
    w.mgr.RefreshRayTracedCameras(&w.defaultMaterial, &w.world);
    // With camera style 6 and no world style the forced wireframe ends, and c follows to 2.
    EXPECT_EQ(World::StyleAt(w.c, 0), 2);
    EXPECT_EQ(w.mgr.GetShaderInstanceCount(), 3);
}

TEST(RenderMgr, GeometryReplacementsKeepShadersInStepWithOrWithoutADefaultMaterial) {
    struct Row {
        const char* change;
        bool oldMesh, newMesh, withDefault;
        const char* want;  // "kept", "detached", "created", "none"
    };
    const Row rows[] = {
        {"mesh to mesh", true, true, true, "kept"},      {"mesh to mesh", true, true, false, "kept"},
        {"mesh to none", true, false, true, "detached"}, {"mesh to none", true, false, false, "detached"},
        {"none to mesh", false, true, true, "created"},  {"none to mesh", false, true, false, "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.change << (row.withDefault ? " with" : " without") << " default");
        World w;
        // This default is the one the view passes on when geometry changes. LinkCamera still
        // receives the real default below, so a row without default differs just in the geometry
        // change.
        w.framework.fake.defaultMaterial = row.withDefault ? &w.defaultMaterial : nullptr;
        CZMeshSurface other;
        zmeshtest::MakeCube(other);
        if (!row.oldMesh) w.a.RemoveGeometry();
        w.mgr.LinkCamera(&w.camera1, &w.defaultMaterial, &w.world);
        w.mgr.LinkCamera(&w.camera2, &w.defaultMaterial, &w.world);
        CZShader* before = World::At(w.a, 0);
        if (before) before->SetStateByte(0);
        // This is 6 when mesh a starts with geometry and 4 when it does not, since b and c have
        // shaders for both cameras. "detached" therefore goes from 6 to 4 and "created" from 4 to
        // 6.
        const int32_t instances = w.mgr.GetShaderInstanceCount();
        if (row.newMesh)
            w.a.SetGeometry(&other);  // the shape tells the framework, which tells the manager
        else
            w.a.RemoveGeometry();
        const std::string want = row.want;
        if (want == "kept") {
            EXPECT_EQ(World::At(w.a, 0), before);
            EXPECT_EQ(before->GetGeometry(), &other);
            // The byte was cleared before the change, so the full set of bits comes from the
            // shader receiving its new mesh.
            EXPECT_EQ(before->GetStateByte(), CZShader::kAllDirty);
            EXPECT_EQ(World::At(w.a, 1)->GetGeometry(), &other);
        } else if (want == "detached") {
            EXPECT_EQ(World::At(w.a, 0), nullptr);
            EXPECT_EQ(World::At(w.a, 1), nullptr);
            EXPECT_EQ(w.mgr.GetShaderInstanceCount(), instances - 2);
        } else if (want == "created") {
            ASSERT_NE(World::At(w.a, 0), nullptr);
            EXPECT_EQ(World::At(w.a, 0)->GetGeometry(), &other);
            EXPECT_EQ(w.mgr.GetShaderInstanceCount(), instances + 2);
        } else {
            EXPECT_EQ(World::At(w.a, 0), nullptr);
            EXPECT_EQ(w.mgr.GetShaderInstanceCount(), instances);
        }
        // The replacement mesh is declared after the world and is destroyed before it, so the
        // shape lets go of it here while it still exists.
        w.a.RemoveGeometry();
    }
}

TEST(RenderMgr, DeletingAShapesMeshWithoutADefaultMaterialLeavesNoShaderOnIt) {
    // The port is declared ahead of the world, so it outlives the shapes and shaders drawn on it.
    ZTestPort t(32, 32);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    World w;
    w.framework.fake.defaultMaterial = nullptr;
    auto mesh = std::make_unique<CZMeshSurface>();
    zmeshtest::MakeCube(*mesh);
    w.b.SetGeometry(mesh.get());
    w.camera1.SetRenderStyle(1);  // the wireframe shader draws straight from its mesh
    w.mgr.LinkCamera(&w.camera1, &w.defaultMaterial, &w.world);
    ASSERT_NE(World::At(w.b, 0), nullptr);
    // What deleting the mesh does: every owner lets go of it, then it is gone.
    ZDetachOwnersOf(mesh.get());
    mesh.reset();
    EXPECT_EQ(World::At(w.b, 0), nullptr);
    CZDrawContext options;
    options.camera = &w.camera1;
    w.b.Draw(&options, &t.port);  // under AddressSanitizer a kept shader would read freed memory
    // An empty slot is not enough: a shader dropped from the slot could remain in the manager's
    // list, so the list is walked as well.
    for (const CZShader* s = w.mgr.GetFirstShader(); s; s = s->GetNext())
        EXPECT_NE(s->GetGeometry(), nullptr);
}

TEST(RenderMgr, CreateAndDestroyKeepTheInstanceList) {
    CZRenderMgr mgr;
    // Camera styles such as 0, 4 and 6 are resolved to a shader style before a shader is made, so
    // creation itself answers null for them.
    for (const int32_t style : {0, 4, 6, 7, 9, -1}) EXPECT_EQ(mgr.CreateShader(style), nullptr) << style;
    // The style table: class, style answered and styles accepted.
    struct Row {
        int32_t style, classId;
        std::vector<int32_t> accepts;
    };
    // Styles 5 and 8 share one class and differ in the white fill, which is why each accepts just
    // its own number.
    const Row rows[] = {
        {3, zcid::kToonShader, {3}}, {5, zcid::kFlatToonShader, {5}}, {8, zcid::kFlatToonShader, {8}}};
    for (const Row& row : rows) {
        CZShader* shader = mgr.CreateShader(row.style);
        ASSERT_NE(shader, nullptr) << row.style;
        EXPECT_EQ(shader->GetClassID(), row.classId);
        EXPECT_EQ(shader->GetRenderStyle(), row.style);
        for (int32_t style = 0; style <= 8; ++style)
            EXPECT_EQ(shader->AcceptsRenderStyle(style),
                      std::find(row.accepts.begin(), row.accepts.end(), style) != row.accepts.end())
                << row.style << " accepting " << style;
        if (row.classId == zcid::kFlatToonShader) {
            EXPECT_EQ(static_cast<CZFlatToonShader*>(shader)->IsWhiteFill(), row.style == 8);
        }
        mgr.DestroyShader(shader);
    }
    CZShader* wire = mgr.CreateShader(1);
    CZShader* gouraud = mgr.CreateShader(2);
    EXPECT_TRUE(wire->IsKindOf(zcid::kWireframeShader));
    EXPECT_TRUE(gouraud->IsKindOf(zcid::kGouraudShader_HW) && gouraud->AcceptsRenderStyle(6));
    // New shaders go to the head of the list, so the order is gouraud, then wire. Destroying the
    // head must make wire the first and clear its back link.
    EXPECT_EQ(mgr.GetFirstShader(), gouraud);
    EXPECT_EQ(gouraud->GetNext(), wire);
    mgr.DestroyShader(gouraud);
    EXPECT_EQ(mgr.GetFirstShader(), wire);
    EXPECT_EQ(wire->GetPrevious(), nullptr);
    // The broadcasts run while one shader is still listed, so they have an instance to visit;
    // Clear then has to remove that one.
    mgr.BroadcastNavigatorAdded();
    mgr.BroadcastNavigatorRemoved();
    mgr.Clear();
    EXPECT_EQ(mgr.GetShaderInstanceCount(), 0);
}

}  // namespace render_mgr_test
