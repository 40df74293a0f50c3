/*
 * Checks the 128-texel RGB ramp that a material builds from its colours and a list of lights: band
 * widths, band colours, rebuild timing and texture handling. A ramp moves through three stages: a
 * material change marks it stale, UpdateToonRamp recomputes the texels, and BindToonRamp creates
 * or refreshes the texture on a port. Skipping the middle stage leaves old texels in place, so the
 * tests call these in order. The fake framework is declared before the material and outlives it,
 * and it also records the texture deletions.
 */
#include "scene/materials/ToonRamp.h"

#include "scene/materials/Material.h"
#include "scene/objects/Light.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace toon_ramp_test {

// A texel matching none of the three colours is counted nowhere, so a blended or wrong texel makes
// the sum fall short of 128. The expected rows each add up to 128.
struct ZBandCounts {
    int shadow = 0, middle = 0, highlight = 0;
};

// Counts the texels of each band colour, reading the ramp's bytes.
ZBandCounts Count(const CZToonRamp& ramp, const uint8_t shadow[3], const uint8_t middle[3],
                  const uint8_t high[3]) {
    // The highlight is tested first, so where two bands share a colour the texel counts once, for
    // the brighter band.
    ZBandCounts n;
    for (int i = 0; i < CZToonRamp::kTexels; ++i) {
        const uint8_t* t = ramp.GetTexels() + i * 3;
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

TEST(ToonRamp, BandsFollowToonAngleAndShininess) {
    struct Row {
        float angle, shininess;
        int shadow, middle, highlight;
        float first, second;
    };
    // The shadow takes angle / π of the texels, so π/2 gives 64. The highlight takes 7, 4 or 1
    // texels at shininess 0, 0.5 or 1 and is laid over the end, so at angle π the shadow keeps 128
    // − 4 = 124. The last two columns are the band starts as fractions: 64/128 = 0.5 and 124/128 =
    // 0.96875.
    const Row rows[] = {
        {1.5707964f, 0.5f, 64, 60, 4, 0.5f, 0.96875f},
        {0.0f, 0.5f, 0, 124, 4, 0.0f, 0.96875f},            // no shadow band
        {3.1415927f, 0.5f, 124, 0, 4, 1.0f, 0.96875f},      // highlight overwrites the shadow's end
        {1.5707964f, 1.0f, 64, 63, 1, 0.5f, 127.0f / 128},  // at least texel 127
        {1.5707964f, 0.0f, 64, 57, 7, 0.5f, 121.0f / 128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "angle " << row.angle << " shininess " << row.shininess);
        ZFakeRoleFramework<ZFakeViewServices> fw;
        CZMaterial m;
        m.SetFramework(&fw);
        MakeMaterial(m, row.angle, row.shininess);
        // The highlight width depends on shininess, so the row is only meaningful if the setter
        // kept the value unchanged.
        ASSERT_EQ(m.GetShininess(), row.shininess);
        CZDirectionalLight light;
        light.SetAmbientFactor(0.5f);
        std::vector<CZLight*> lights{&light};
        m.UpdateToonRamp(lights);
        const CZToonRamp* ramp = m.GetToonRamp();
        ASSERT_NE(ramp, nullptr);
        // shadow: 0.5 × 0.2; middle: + (0.5, 0.25, 1); highlight: + 1 clamped.
        const uint8_t shadow[3] = {26, 26, 26}, middle[3] = {153, 89, 255}, high[3] = {255, 255, 255};
        const ZBandCounts n = Count(*ramp, shadow, middle, high);
        EXPECT_EQ(n.shadow, row.shadow);
        EXPECT_EQ(n.middle, row.middle);
        EXPECT_EQ(n.highlight, row.highlight);
        float first = 0, second = 0;
        // The first fraction is not cut back by the highlight: at angle π it stays 1.0, above the
        // second at 0.96875.
        m.GetToonRampRange(first, second);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(second, row.second);
    }
}

// Under a light of intensity 2 only the ambient term is clamped before its
// product: white ambient at factor 1 gives 2, clamped to 1, times 0.08;
// the diffuse term 2 × 0.4 = 0.8 and the specular term 2 × 0.03 = 0.06 are
// not. Shadow 0.08 → 20; middle 0.08 + 0.8 = 0.88 → 224; highlight
// 0.88 + 0.06 = 0.94 → 240 (× 255, nearest).
TEST(ToonRamp, ABrightLightIsClampedOnlyInItsAmbientTerm) {
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZMaterial m;
    m.SetFramework(&fw);
    m.SetExplicitColors(true);
    m.SetColor(CZMaterial::kAmbient, 0, CZColor(0.08f, 0.08f, 0.08f, 1));
    m.SetColor(CZMaterial::kMainColor, 0, CZColor(0.4f, 0.4f, 0.4f, 1));
    m.SetColor(CZMaterial::kSpecular, 0, CZColor(0.03f, 0.03f, 0.03f, 1));
    m.SetColor(CZMaterial::kEmission, 0, CZColor(0, 0, 0, 1));
    m.SetShininess(0.5f);
    CZDirectionalLight light;
    light.SetAmbientColorValue(CZColor(1, 1, 1, 1));
    light.SetDiffuseColorValue(CZColor(1, 1, 1, 1));
    light.SetSpecularColorValue(CZColor(1, 1, 1, 1));
    light.SetAmbientFactor(1.0f);
    light.SetIntensity(2.0f);
    std::vector<CZLight*> lights{&light};
    m.UpdateToonRamp(lights);
    const uint8_t* t = m.GetToonRamp()->GetTexels();
    // The colours are kept small so that a misplaced clamp shows up. An unclamped ambient term
    // would give 0.16, or 41, in the shadow; a clamped diffuse term would give 0.48, or 122, in
    // the middle band.
    const int bands[3][2] = {{0, 20}, {64, 224}, {127, 240}};  // texel, byte
    for (const auto& [texel, byte] : bands)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t[texel * 3 + c], byte) << "texel " << texel << " channel " << c;
}

TEST(ToonRamp, RebuildsOnlyWhenTheMaterialMarksItStale) {
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZMaterial m;
    m.SetFramework(&fw);
    // Starting both at 1 proves that the call writes zeros when there is no ramp, instead of
    // leaving the arguments untouched.
    float first = 1, second = 1;
    m.GetToonRampRange(first, second);
    EXPECT_EQ(first, 0.0f);
    EXPECT_EQ(second, 0.0f) << "no ramp yet";
    m.InvalidateToonRamp();  // nothing to mark
    MakeMaterial(m, 1.5707964f, 0.5f);
    std::vector<CZLight*> none;
    m.UpdateToonRamp(none);
    const uint8_t black[3] = {0, 0, 0};
    EXPECT_TRUE(std::equal(black, black + 3, m.GetToonRamp()->GetTexels() + 127 * 3))
        << "no lights, no emission";
    CZPointLight light;
    std::vector<CZLight*> lights{&light};
    // A different light list does not make the ramp stale by itself. A caller whose lights changed
    // has to invalidate the ramp first, or the black texels stay.
    m.UpdateToonRamp(lights);
    EXPECT_TRUE(std::equal(black, black + 3, m.GetToonRamp()->GetTexels() + 127 * 3)) << "not stale: kept";
    // Setting the toon angle marks the existing ramp stale but leaves its texels alone; the next
    // update brings the light in and turns the last texel white.
    m.SetFloat(CZMaterial::kToonAngle, 0, 0.5f);
    EXPECT_TRUE(m.GetToonRamp()->IsStale());
    m.UpdateToonRamp(lights);
    EXPECT_EQ(m.GetToonRamp()->GetTexels()[127 * 3], 255);
}

TEST(ToonRamp, BindCreatesOrUploadsPerPortKindAndReleasesThroughTheFramework) {
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZMaterial m;
    m.SetFramework(&fw);
    CZRecordingPort port;
    m.BindToonRamp(port);
    EXPECT_TRUE(port.calls.empty()) << "no ramp, nothing";
    std::vector<CZLight*> none;
    // An empty light list still produces a ramp, which is enough for binding to have something to
    // upload.
    m.UpdateToonRamp(none);
    m.BindToonRamp(port);
    // The texture is created on the first bind, not during the update. Nearest filtering keeps the
    // band edges hard, and the upload is 128 × 3 = 384 bytes.
    const std::vector<std::string> first = {"CreateTexture 128 1 2 3 0", "BindTexture 5",
                                            "SetTextureEnvMode 1", "SetTextureWrap 1 1",
                                            "SetNearestFilter 0"};
    EXPECT_EQ(port.calls, first);
    EXPECT_EQ(port.uploaded.size(), 384u);
    port.calls.clear();
    m.BindToonRamp(port);
    EXPECT_EQ(port.calls[0], "BindTexture 5") << "no upload while unchanged";
    // The inputs are the same, so the texels are too, yet the rebuild triggers an upload: it is
    // not decided by comparing bytes. Handle 5 is reused rather than a second texture created.
    m.InvalidateToonRamp();
    m.UpdateToonRamp(none);
    port.calls.clear();
    m.BindToonRamp(port);
    EXPECT_EQ(port.calls[0], "UpdateTextureImage 5 128 1 2");
    port.calls.clear();
    m.UnbindToonRamp(port);
    EXPECT_EQ(port.calls, std::vector<std::string>{"UnbindTexture"});

    CZRecordingPort soft;
    // A port without hardware takes the shared-texture path, with a handle of its own, so the 5
    // from the first port survives this failed creation.
    soft.hardware = false;
    soft.nextTexture = -1;  // creation fails
    m.BindToonRamp(soft);
    EXPECT_EQ(soft.calls[0], "CreateSharedTexture 128 1 2 3 0");
    EXPECT_EQ(soft.calls[1], "SetTextureEnvMode 1") << "nothing bound without a texture";
    soft.calls.clear();
    // Since no texture was bound here, unbinding must leave the port untouched.
    m.UnbindToonRamp(soft);
    EXPECT_TRUE(soft.calls.empty());

    // The first release deletes texture 5 and forgets the handle, so the repeat deletes nothing.
    // The second handle never received a texture, so no shared deletion is recorded.
    m.ReleaseToonRampHandle1();
    m.ReleaseToonRampHandle1();
    m.ReleaseToonRampHandle2();
    EXPECT_EQ(fw.fake.deletedTextures, std::vector<int32_t>{5});
    EXPECT_TRUE(fw.fake.deletedSharedTextures.empty());
}

}  // namespace toon_ramp_test
