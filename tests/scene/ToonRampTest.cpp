/*
 * Tests the toon ramp that a material builds from its colours and a list of lights, and the
 * texture layer that it applies around its image. A ramp goes through update, bind, unbind and
 * release, and the tests check both the texel bytes and the texture handles kept between these
 * calls. A recording port writes each graphics call down as text, so expected results are call
 * lists in which the order counts. The test framework notes which textures were deleted.
 */
#include "scene/ToonRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/RTSurfacePoint.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

namespace {

struct ZBandCounts {
    int shadow = 0, middle = 0, highlight = 0;
};

// Counts the texels of each band colour, reading the ramp's bytes.
ZBandCounts Count(const CZToonRamp& ramp, const uint8_t shadow[3], const uint8_t middle[3],
                  const uint8_t high[3]) {
    ZBandCounts n;
    for (int i = 0; i < CZToonRamp::kTexels; ++i) {
        const uint8_t* t = ramp.GetTexels() + i * 3;
        // The match is exact, byte for byte, and the brightest band is tried first, so a colour
        // shared by two bands counts for the brighter one. A texel that matches none is left out,
        // and the three counts then fall short of kTexels.
        if (std::equal(t, t + 3, high))
            ++n.highlight;
        else if (std::equal(t, t + 3, middle))
            ++n.middle;
        else if (std::equal(t, t + 3, shadow))
            ++n.shadow;
    }
    return n;
}

// A material with explicit colours: ambient 0.2 grey, diffuse (0.5, 0.25,
// 1), specular white, no emission.
void MakeMaterial(CZMaterial& m, float toonAngle, float shininess) {
    m.SetExplicitColors(true);
    m.SetColor(CZMaterial::kAmbient, 0, CZColor(0.2f, 0.2f, 0.2f, 1));
    m.SetColor(CZMaterial::kMainColor, 0, CZColor(0.5f, 0.25f, 1.0f, 1));
    m.SetColor(CZMaterial::kSpecular, 0, CZColor(1, 1, 1, 1));
    m.SetColor(CZMaterial::kEmission, 0, CZColor(0, 0, 0, 1));
    m.SetFloat(CZMaterial::kToonAngle, 0, toonAngle);
    m.SetShininess(shininess);
}

}  // namespace

TEST(ToonRamp, BandsFollowToonAngleAndShininess) {
    struct Row {
        float angle, shininess;
        int shadow, middle, highlight;
        float first, second;
    };
    // The first border is the angle divided by π: 1.5707964 gives 0.5, and 0.5 × 128 texels gives
    // 64 shadow texels. The second is where the highlight starts: with 4 highlight texels it is
    // 124 / 128 = 0.96875. The borders are independent, so at angle π the first stays 1.0 although
    // the highlight takes the last 4 texels.
    const Row rows[] = {
        {1.5707964f, 0.5f, 64, 60, 4, 0.5f, 0.96875f},
        {0.0f, 0.5f, 0, 124, 4, 0.0f, 0.96875f},            // no shadow band
        {3.1415927f, 0.5f, 124, 0, 4, 1.0f, 0.96875f},      // highlight overwrites the shadow's end
        {1.5707964f, 1.0f, 64, 63, 1, 0.5f, 127.0f / 128},  // at least texel 127
        {1.5707964f, 0.0f, 64, 57, 7, 0.5f, 121.0f / 128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "angle " << row.angle << " shininess " << row.shininess);
        // Each row needs a new material, because an update keeps a ramp that is not stale. The
        // framework is declared first so that it outlives the material pointing to it.
        CZTestFramework fw;
        CZMaterial m;
        m.SetFramework(&fw);
        MakeMaterial(m, row.angle, row.shininess);
        ASSERT_EQ(m.GetShininess(), row.shininess);
        CZDirectionalLight light;
        light.SetAmbientFactor(0.5f);
        std::vector<CZLight*> lights{&light};
        m.UpdateToonRamp(lights);
        const CZToonRamp* ramp = m.GetToonRamp();
        ASSERT_NE(ramp, nullptr);
        // shadow: 0.5 × 0.2; middle: + (0.5, 0.25, 1); highlight: + 1 clamped.
        const uint8_t shadow[3] = {26, 26, 26}, middle[3] = {153, 89, 255}, high[3] = {255, 255, 255};
        // Channels are scaled by 255 and rounded: 0.1 gives 25.5 and so 26, 0.6 gives 153, 0.35
        // gives 89.25 and so 89, and 1.1 is clamped to 255.
        const ZBandCounts n = Count(*ramp, shadow, middle, high);
        EXPECT_EQ(n.shadow, row.shadow);
        EXPECT_EQ(n.middle, row.middle);
        EXPECT_EQ(n.highlight, row.highlight);
        float first = 0, second = 0;
        m.GetToonRampRange(first, second);
        // Multiples of 1/128 are exact in a float, so no tolerance is needed.
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(second, row.second);
    }
}

TEST(ToonRamp, RebuildsOnlyWhenTheMaterialMarksItStale) {
    CZTestFramework fw;
    CZMaterial m;
    m.SetFramework(&fw);
    // Starting from 1 shows that the call writes zeros even when there is no ramp.
    float first = 1, second = 1;
    m.GetToonRampRange(first, second);
    EXPECT_EQ(first, 0.0f);
    EXPECT_EQ(second, 0.0f) << "no ramp yet";
    m.InvalidateToonRamp();  // nothing to mark
    MakeMaterial(m, 1.5707964f, 0.5f);
    std::vector<CZLight*> none;
    m.UpdateToonRamp(none);
    // Texel 127 is the last one, in the highlight band. Without a light even the white specular
    // colour adds nothing there.
    const uint8_t black[3] = {0, 0, 0};
    EXPECT_TRUE(std::equal(black, black + 3, m.GetToonRamp()->GetTexels() + 127 * 3))
        << "no lights, no emission";
    CZPointLight light;
    std::vector<CZLight*> lights{&light};
    // A different light list alone does not rebuild the ramp; whoever changes the lights has to
    // invalidate it as well.
    m.UpdateToonRamp(lights);
    EXPECT_TRUE(std::equal(black, black + 3, m.GetToonRamp()->GetTexels() + 127 * 3)) << "not stale: kept";
    m.SetFloat(CZMaterial::kToonAngle, 0, 0.5f);
    EXPECT_TRUE(m.GetToonRamp()->IsStale());
    m.UpdateToonRamp(lights);
    EXPECT_EQ(m.GetToonRamp()->GetTexels()[127 * 3], 255);
}

TEST(ToonRamp, BindCreatesOrUploadsPerPortKindAndReleasesThroughTheFramework) {
    CZTestFramework fw;
    CZMaterial m;
    m.SetFramework(&fw);
    CZRecordingPort port;
    m.BindToonRamp(port);
    EXPECT_TRUE(port.calls.empty()) << "no ramp, nothing";
    std::vector<CZLight*> none;
    m.UpdateToonRamp(none);
    m.BindToonRamp(port);
    const std::vector<std::string> first = {"CreateTexture 128 1 2 3 0", "BindTexture 5",
                                            "SetTextureEnvMode 1", "SetTextureWrap 1 1",
                                            "SetNearestFilter 0"};
    EXPECT_EQ(port.calls, first);
    // 128 texels of 3 bytes each.
    EXPECT_EQ(port.uploaded.size(), 384u);
    port.calls.clear();
    m.BindToonRamp(port);
    EXPECT_EQ(port.calls[0], "BindTexture 5") << "no upload while unchanged";
    // Invalidating and updating changes the texels but keeps the handle, so the next bind uploads
    // into texture 5 instead of creating another.
    m.InvalidateToonRamp();
    m.UpdateToonRamp(none);
    port.calls.clear();
    m.BindToonRamp(port);
    EXPECT_EQ(port.calls[0], "UpdateTextureImage 5 128 1 2");
    port.calls.clear();
    m.UnbindToonRamp(port);
    EXPECT_EQ(port.calls, std::vector<std::string>{"UnbindTexture"});

    CZRecordingPort soft;
    // A port without hardware gets a shared texture under a handle of its own; texture 5 from the
    // first port is not reused here.
    soft.hardware = false;
    soft.nextTexture = -1;  // creation fails
    m.BindToonRamp(soft);
    EXPECT_EQ(soft.calls[0], "CreateSharedTexture 128 1 2 3 0");
    EXPECT_EQ(soft.calls[1], "SetTextureEnvMode 1") << "nothing bound without a texture";
    soft.calls.clear();
    m.UnbindToonRamp(soft);
    EXPECT_TRUE(soft.calls.empty());

    // The first release clears the handle, so the second deletes nothing and 5 is listed once. The
    // shared handle was never created, so its release has nothing to delete either.
    m.ReleaseToonRampHandle1();
    m.ReleaseToonRampHandle1();
    m.ReleaseToonRampHandle2();
    EXPECT_EQ(fw.deletedTextures, std::vector<int32_t>{5});
    EXPECT_TRUE(fw.deletedSharedTextures.empty());
}

TEST(TextureLayerParams, AppliesItselfToThePortAndRestoresIt) {
    CZTextureLayerParams layer;
    layer.SetLong(CZTextureLayerParams::kApplyMode, 2);
    layer.SetBool(CZTextureLayerParams::kWrapS, false);
    layer.SetVct2(CZTextureLayerParams::kOffset, {0.5f, 0.25f});
    layer.SetFloat(CZTextureLayerParams::kRotation, 3.1415927f / 2);
    layer.SetVct2(CZTextureLayerParams::kScale, {2.0f, 4.0f});
    CZRecordingPort port;
    layer.ApplyToPort(port, 1);
    const std::vector<std::string> want = {"SetTextureEnvMode 2",
                                           "SetTextureWrap 0 1",
                                           "SetLinearFilter 1",
                                           "MatrixModeTexture",
                                           "Translate",
                                           "Rotate",
                                           "Scale",
                                           "MatrixModeModelView"};
    // The port ends in model-view mode, so that later transforms do not land in the texture
    // matrix.
    EXPECT_EQ(port.calls, want);
    EXPECT_EQ(port.translations[0], (CZVector3{0.5f, 0.25f, 0.0f}));
    EXPECT_NEAR(port.rotations[0].degrees, 90.0, 1e-4);
    EXPECT_EQ(port.rotations[0].z, 1.0f);
    // The layer's scale reaches the port as its reciprocal: (2, 4) becomes (0.5, 0.25). The offset
    // is passed on unchanged.
    EXPECT_EQ(port.scales[0], (CZVector3{0.5f, 0.25f, 1.0f}));
    layer.SetBool(CZTextureLayerParams::kLinearFilter, false);
    port.calls.clear();
    layer.ApplyToPort(port, 0);
    EXPECT_EQ(port.calls[2], "SetNearestFilter 0");
    port.calls.clear();
    // Restoring resets only the texture matrix; the environment mode, wrap and filter stay as the
    // layer set them.
    CZTextureLayerParams::RestorePort(port);
    EXPECT_EQ(port.calls,
              (std::vector<std::string>{"MatrixModeTexture", "LoadIdentity", "MatrixModeModelView"}));
}

TEST(TextureLayerParams, GradientsGoThroughTheLinearPartOnly) {
    CZTextureLayerParams layer;
    // The offset is large so that it would stand out if it leaked into a derivative, and the two
    // scales differ so that swapped axes would show.
    layer.SetVct2(CZTextureLayerParams::kOffset, {10.0f, 20.0f});
    layer.SetFloat(CZTextureLayerParams::kRotation, 3.1415927f / 2);
    layer.SetVct2(CZTextureLayerParams::kScale, {2.0f, 0.5f});
    CZRTSurfacePoint hit;
    hit.dudx = 1.0f;
    hit.dvdx = 0.0f;
    hit.dudy = 0.0f;
    hit.dvdy = 1.0f;
    CZVector2 uv;
    float dudx = 0, dvdx = 0, dudy = 0, dvdy = 0;
    layer.TransformUVGradients({1.0f, 0.0f}, hit, uv, dudx, dvdx, dudy, dvdy);
    // (u, v) → (u·c/sx − v·s/sy + tx, u·s/sx + v·c/sy + ty), c = 0, s = 1.
    EXPECT_NEAR(uv.x, 10.0, 1e-5);
    // With (u, v) = (1, 0) this is 1 · 1/2 + 0 + 20.
    EXPECT_NEAR(uv.y, 20.5, 1e-5);
    EXPECT_NEAR(dudx, 0.0, 1e-6);
    EXPECT_NEAR(dvdx, 0.5, 1e-6) << "x derivative (1, 0) → (c/sx, s/sx)";
    EXPECT_NEAR(dudy, -2.0, 1e-6) << "y derivative (0, 1) → (−s/sy, c/sy)";
    EXPECT_NEAR(dvdy, 0.0, 1e-6);
}

TEST(TextureLayerParams, MaterialBindsItsImageWithTheLayerAndUnbindsIt) {
    CZRecordingPort port;
    CZMaterial m;
    EXPECT_FALSE(m.BeginTexture(port)) << "no image";
    CZTestImage image;
    image.ready = false;
    m.SetImageMap(&image);
    EXPECT_FALSE(m.BeginTexture(port)) << "not ready yet";
    // The failed attempt still asks the image to prepare itself, so a later call can succeed.
    EXPECT_EQ(image.prepared, 1);
    EXPECT_TRUE(image.boundVariants.empty());
    image.ready = true;
    ASSERT_TRUE(m.BeginTexture(port));
    EXPECT_EQ(image.boundVariants, std::vector<int32_t>{1})
        << "an image with the variant flag takes variant 1";
    EXPECT_EQ(port.calls[0], "SetTextureEnvMode 0") << "the layer is applied";
    EXPECT_TRUE(m.BeginTexture(port));
    EXPECT_EQ(image.boundVariants.size(), 1u) << "already bound";
    port.calls.clear();
    // Begin and end are not counted: one end releases the image after two begins, and also
    // restores the texture matrix.
    m.EndTexture(port);
    EXPECT_EQ(image.unbound, 1);
    EXPECT_EQ(port.calls[0], "MatrixModeTexture");
    m.EndTexture(port);
    EXPECT_EQ(image.unbound, 1) << "nothing bound any more";
    m.GetTextureLayer().SetBool(CZTextureLayerParams::kVariant, false);
    image.bindable = false;
    // The bind is tried with variant 0, and its failure becomes the result.
    EXPECT_FALSE(m.BeginTexture(port));
    EXPECT_EQ(image.boundVariants.back(), 0);
    // The image is declared after the material and so is destroyed first; the reset runs while
    // both still exist.
    m.Reset();
}
