/*
 * Exercises a texture layer's setters, UV mapping, stream forms and port calls, then a material
 * that binds an image through one. The layer tests start from a default layer, change it by
 * setter, copy or read, and compare the resulting values, bytes or recorded call names. One rule
 * links the mapping tests: a UV is divided by scale, rotated, then offset, and the port has to
 * receive that same transform as matrix calls. The material test depends on call order, since an
 * image must be ready before it is bound and ending twice unbinds once.
 */
#include "scene/materials/TextureLayerParams.h"

#include "foundation/math/RTSurfacePoint.h"
#include "scene/materials/Material.h"
#include "tests/scene/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace texture_layer_params_test {

// The tolerance is needed because the cosine of a float π/2 is about −4e-8, not 0, so rotated
// results are rarely exact.
void ExpectNear(const CZVector2& got, float x, float y) {
    EXPECT_NEAR(got.x, x, 1e-6) << "x: got " << got.x << " want " << x;
    EXPECT_NEAR(got.y, y, 1e-6) << "y: got " << got.y << " want " << y;
}

TEST(TextureLayerParams, TransformDividesByScaleRotatesThenOffsets) {
    CZTextureLayerParams layer;
    CZVector2 out;
    layer.TransformUV({0.5f, 0.25f}, out);
    ExpectNear(out, 0.5f, 0.25f);
    layer.SetScale({2.0f, 2.0f});
    layer.TransformUV({0.5f, 0.25f}, out);
    ExpectNear(out, 0.25f, 0.125f);
    // Scale returns to 1 so the quarter turn shows alone: (1, 0) lands on (0, 1), and the offset
    // set next moves that to (0.5, 1 − 1).
    layer.SetScale({1.0f, 1.0f});
    layer.SetRotation(1.5707964f);
    layer.TransformUV({1.0f, 0.0f}, out);
    ExpectNear(out, 0.0f, 1.0f);
    layer.SetOffset({0.5f, -1.0f});
    layer.TransformUV({1.0f, 0.0f}, out);
    ExpectNear(out, 0.5f, 0.0f);
}

TEST(TextureLayerParams, ParametersClampAndCountTheirChanges) {
    CZTextureLayerParams layer;
    EXPECT_EQ(layer.GetChangeCounter(), 0);
    // The 0.01 floor applies to the magnitude and keeps the sign, so −0.001 becomes −0.01, while
    // zero goes to the positive side.
    layer.SetScale({0.0f, -0.001f});
    EXPECT_EQ(layer.GetScale(), (CZVector2{0.01f, -0.01f}));
    // Sphere mapping reads back as mapping mode 4, so choosing mode 2 switches it off and the
    // out-of-range 9 clamps to 4, switching it on again.
    layer.SetSphereMapping(true);
    EXPECT_EQ(layer.GetMappingMode(), 4);
    layer.SetMappingMode(2);
    EXPECT_FALSE(layer.IsSphereMapping());
    layer.SetMappingMode(9);
    EXPECT_EQ(layer.GetMappingMode(), 4);
    layer.SetApplyMode(-1);
    EXPECT_EQ(layer.GetApplyMode(), 0);
    layer.SetValue11(8);
    EXPECT_EQ(layer.GetValue11(), 7);

    const int32_t before = layer.GetChangeCounter();
    // The earlier 8 was already clamped to 7 and a layer starts enabled, so neither call changes
    // anything. The variant flag starts true, which is why clearing it counts.
    layer.SetValue11(7);
    layer.SetEnabled(true);
    EXPECT_EQ(layer.GetChangeCounter(), before) << "unchanged values count nothing";
    layer.SetVariantFlag(false);
    EXPECT_EQ(layer.GetChangeCounter(), before + 1);

    CZTextureLayerParams copy;
    copy.CopyFrom(layer);
    EXPECT_EQ(copy.GetScale(), layer.GetScale());
    EXPECT_EQ(copy.GetMappingMode(), 4);
    EXPECT_FALSE(copy.GetVariantFlag());
    // A copy counts as one change on the receiver, however many fields differ, and the source's
    // higher counter is not carried over.
    EXPECT_EQ(copy.GetChangeCounter(), 1);
}

TEST(TextureLayerParams, OldestFormsStoreTheReciprocalScale) {
    struct Case {
        int16_t build;
        bool linearAfter;
    };
    // Both builds share one byte layout, but 800 disregards the stored linear-filter byte of 0 and
    // ends with the filter on, while 804 obeys it.
    for (const Case& c : {Case{800, true}, Case{804, false}}) {
        SCOPED_TRACE(c.build);
        // enabled, apply mode 3 (out of range: ignored), wrap s, wrap t, no
        // linear filter, sphere mapping, offset, rotation, 1 / scale.
        const Bytes bytes = ZBytes().U8(1).U8(3).U8(1).U8(0).U8(0).U8(1).F32s({0, 0, 0, 0.5f, 4.0f}).b;
        ZVersionedInput input(bytes, 1, 0, c.build);
        CZTextureLayerParams layer;
        ASSERT_EQ(layer.ReadFromStream(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_EQ(layer.GetScale(), (CZVector2{2.0f, 0.25f}));
        EXPECT_EQ(layer.GetLinearFilter(), c.linearAfter);
        EXPECT_EQ(layer.GetApplyMode(), 0);
        EXPECT_EQ(layer.GetMappingMode(), 4);
        EXPECT_FALSE(layer.GetWrapT());
        EXPECT_EQ(layer.GetChangeCounter(), 1) << "one count per read";
    }
    // A zero reciprocal stays zero and then takes the floor.
    const Bytes bytes = ZBytes().U8(1).U8(0).U8(1).U8(1).U8(1).U8(0).F32s({0, 0, 0, 0.0f, -400.0f}).b;
    // The second value, −400, inverts to −0.0025, which is under the floor in magnitude and so
    // becomes −0.01.
    ZVersionedInput input(bytes, 1, 0, 800);
    CZTextureLayerParams layer;
    ASSERT_EQ(layer.ReadFromStream(input.in), 7);
    EXPECT_EQ(layer.GetScale(), (CZVector2{0.01f, -0.01f}));
}

TEST(TextureLayerParams, CurrentFormWritesAndReadsBack) {
    CZTextureLayerParams layer;
    layer.SetApplyMode(2);
    layer.SetWrapS(false);
    layer.SetVariantFlag(false);
    layer.SetMappingMode(3);
    layer.SetValue11(6);
    layer.SetOffset({0.25f, 0.5f});
    layer.SetRotation(-1.0f);
    layer.SetScale({3.0f, -2.0f});
    ZCurrentOutput out;
    ASSERT_EQ(layer.WriteToStream(out.out), 7);
    const Bytes want =
        ZBytes().U8(1).U8(2).U8(0).U8(1).U8(0x01).U8(3).U8(6).F32s({0.25f, 0.5f, -1.0f, 3.0f, -2.0f}).b;
    EXPECT_EQ(out.out.Bytes(), want);
    // Writing the layer that was read back and comparing bytes covers all the streamed fields at
    // once. Unlike the oldest forms, this one holds the scale itself, 3 and −2, not its
    // reciprocal.
    ZVersionedInput input(want, 5, 0, 7);
    CZTextureLayerParams back;
    ASSERT_EQ(back.ReadFromStream(input.in), 7);
    ZCurrentOutput again;
    ASSERT_EQ(back.WriteToStream(again.out), 7);
    EXPECT_EQ(again.out.Bytes(), want);
}

TEST(TextureLayerParams, AppliesItselfToThePortAndRestoresIt) {
    CZTextureLayerParams layer;
    layer.SetApplyMode(2);
    layer.SetWrapS(false);
    layer.SetOffset({0.5f, 0.25f});
    layer.SetRotation(3.1415927f / 2);
    layer.SetScale({2.0f, 4.0f});
    CZRecordingPort port;
    layer.ApplyToPort(port, 1);
    // On a matrix stack that post-multiplies, the last call acts on the coordinate first, so
    // Translate, Rotate, Scale gives the scale-rotate-offset order of TransformUV. Ending in
    // model-view mode keeps later matrix calls off the texture matrix.
    const std::vector<std::string> want = {"SetTextureEnvMode 2",
                                           "SetTextureWrap 0 1",
                                           "SetLinearFilter 1",
                                           "MatrixModeTexture",
                                           "Translate",
                                           "Rotate",
                                           "Scale",
                                           "MatrixModeModelView"};
    EXPECT_EQ(port.calls, want);
    // The port gets the rotation in degrees, π/2 becoming 90, and the reciprocal scale, 1/2 and
    // 1/4, because the layer divides by its scale.
    EXPECT_EQ(port.translations[0], (CZVector3{0.5f, 0.25f, 0.0f}));
    EXPECT_NEAR(port.rotations[0].degrees, 90.0, 1e-4);
    EXPECT_EQ(port.rotations[0].z, 1.0f);
    EXPECT_EQ(port.scales[0], (CZVector3{0.5f, 0.25f, 1.0f}));
    layer.SetLinearFilter(false);
    port.calls.clear();
    layer.ApplyToPort(port, 0);
    EXPECT_EQ(port.calls[2], "SetNearestFilter 0");
    port.calls.clear();
    CZTextureLayerParams::RestorePort(port);
    EXPECT_EQ(port.calls,
              (std::vector<std::string>{"MatrixModeTexture", "LoadIdentity", "MatrixModeModelView"}));
}

TEST(TextureLayerParams, GradientsGoThroughTheLinearPartOnly) {
    CZTextureLayerParams layer;
    layer.SetOffset({10.0f, 20.0f});
    layer.SetRotation(3.1415927f / 2);
    layer.SetScale({2.0f, 0.5f});
    CZRTSurfacePoint hit;
    hit.dudx = 1.0f;
    hit.dvdx = 0.0f;
    hit.dudy = 0.0f;
    hit.dvdy = 1.0f;
    CZVector2 uv;
    float dudx = 0, dvdx = 0, dudy = 0, dvdy = 0;
    // The point becomes (0.5, 0) after scaling, (0, 0.5) after the turn and (10, 20.5) after the
    // offset. Derivatives skip the offset, or 10 and 20 would swamp them. The UV tolerance is
    // wider because float steps near 20 are about 2e-6.
    layer.TransformUVGradients({1.0f, 0.0f}, hit, uv, dudx, dvdx, dudy, dvdy);
    // (u, v) → (u·c/sx − v·s/sy + tx, u·s/sx + v·c/sy + ty), c = 0, s = 1.
    EXPECT_NEAR(uv.x, 10.0, 1e-5);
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
    // An image that is not ready gets asked to prepare itself, and the begin call fails without
    // trying to bind.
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
    m.EndTexture(port);
    EXPECT_EQ(image.unbound, 1);
    EXPECT_EQ(port.calls[0], "MatrixModeTexture");
    m.EndTexture(port);
    EXPECT_EQ(image.unbound, 1) << "nothing bound any more";
    // With the layer's flag cleared, the bind asks for variant 0. The attempt is still recorded
    // although it fails, and that failure is what BeginTexture returns.
    m.GetTextureLayer().SetVariantFlag(false);
    image.bindable = false;
    EXPECT_FALSE(m.BeginTexture(port));
    EXPECT_EQ(image.boundVariants.back(), 0);
    // The image is declared after the material and so destroyed before it; resetting here happens
    // while the image still exists.
    m.Reset();
}

}  // namespace texture_layer_params_test
