// The render manager's light and camera tracking (apart from the port
// tests: the scene's light header and the port's declare the light record
// each on their own).
#include "render/viewers/RenderMgr.h"
#include "scene/materials/ToonRamp.h"
#include "scene/objects/Light.h"
#include "tests/render/viewers/RenderMgrTestSupport.h"

#include <gtest/gtest.h>

namespace render_mgr_lights_test {

using zrendermgrtest::World;

// CheckLightChanges is called after each single change, and the state bytes of one object's two
// shaders, one per linked camera, show who was told. A light change must reach both shaders, a
// camera change only the shader of that camera.
TEST(RenderMgr, LightsAndCamerasSetTheShadersDirtyBits) {
    World w;
    CZDirectionalLight light;
    CZFullKS lightPose;
    light.SetKS(&lightPose);
    // The order of linking sets the slots: camera1 is read back through slot 0, camera2 through
    // slot 1.
    w.mgr.LinkCamera(&w.camera1, &w.defaultMaterial, &w.world);
    w.mgr.LinkCamera(&w.camera2, &w.defaultMaterial, &w.world);
    const auto clear = [&] {
        for (CZShader* s = w.mgr.GetFirstShader(); s; s = s->GetNext()) s->SetStateByte(0);
    };
    CZMaterial* materials[] = {&w.gouraud};
    w.mgr.CheckLightChanges(&w.world, materials);  // takes the first counts
    clear();
    w.mgr.AddLight(&light);
    // Adding a light marks the shaders at once, before the next check.
    EXPECT_EQ(World::At(w.a, 0)->GetStateByte(), CZShader::kLightMoved | CZShader::kLightChanged);
    // Takes in the new light as well, so that the "nothing" row can expect 0.
    w.mgr.CheckLightChanges(&w.world, materials);
    w.gouraud.UpdateToonRamp({});
    ASSERT_NE(w.gouraud.GetToonRamp(), nullptr);
    ASSERT_FALSE(w.gouraud.GetToonRamp()->IsStale());

    struct Row {
        const char* change;
        void (*apply)(World&, CZDirectionalLight&, CZFullKS&);
        uint8_t slot0, slot1;
        bool rampInvalidated;
    };
    // A moved light gives 4 in both slots and a new intensity 8, which alone makes the toon ramp
    // stale; a camera gives 1 in its own slot. Rows share one world, so each change adds to the
    // earlier ones.
    const Row rows[] = {
        {"nothing", [](World&, CZDirectionalLight&, CZFullKS&) {}, 0, 0, false},
        {"light moves", [](World&, CZDirectionalLight&, CZFullKS& p) { p.SetPositionXYZ(1, 2, 3); }, 4, 4,
         false},
        {"light colour",
         [](World&, CZDirectionalLight& l, CZFullKS&) { l.SetFloat(CZLight::kIntensity, 0, 0.3f); }, 8, 8,
         true},
        {"second camera moves",
         [](World& w, CZDirectionalLight&, CZFullKS&) { w.pose2.SetPositionXYZ(0, 0, 4); }, 0, 1, false},
        {"first camera's view volume", [](World& w, CZDirectionalLight&, CZFullKS&) { w.camera1.SetFar(50); },
         1, 0, false},
        {"both cameras",
         [](World& w, CZDirectionalLight&, CZFullKS&) {
             w.pose1.SetPositionXYZ(0, 1, 4);
             w.pose2.SetPositionXYZ(0, 2, 4);
         },
         1, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        clear();
        // Rebuilds the ramp that the colour row left stale; otherwise the camera rows after it
        // would see it stale too.
        w.gouraud.UpdateToonRamp({});
        row.apply(w, light, lightPose);
        w.mgr.CheckLightChanges(&w.world, materials);
        EXPECT_EQ(World::At(w.a, 0)->GetStateByte(), row.slot0);
        EXPECT_EQ(World::At(w.a, 1)->GetStateByte(), row.slot1);
        EXPECT_EQ(w.gouraud.GetToonRamp()->IsStale(), row.rampInvalidated);
    }
    clear();
    w.mgr.RemoveLight(&light);
    // Looks at another object and the second slot, since removal has to mark more than the first
    // shader.
    EXPECT_EQ(World::At(w.c, 1)->GetStateByte(), CZShader::kLightMoved | CZShader::kLightChanged);
    EXPECT_EQ(w.mgr.GetTrackedLightCount(), 0);
    // The pose is declared after the light and so destroyed first; the light is reset while its
    // pose still exists.
    light.Reset();

    // Without a linked camera and without light changes nothing happens.
    CZRenderMgr lone;
    lone.CheckLightChanges(&w.world, materials);
    EXPECT_EQ(lone.GetShaderInstanceCount(), 0);
}

}  // namespace render_mgr_lights_test
