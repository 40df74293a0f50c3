/*
 * These tests drive a real camera object through its setters, its numbered parameters, its drawing
 * and its stream records, and compare the results with values worked out by hand. Most tests build
 * fresh cameras on the stack, but within a test the steps often build on the state left by earlier
 * ones, so their order matters. Record tests assemble the expected bytes by hand, feed them to
 * ReadData or ReadRefs through a versioned input, and compare written output with the same kind of
 * byte list. Fake frameworks stand behind the camera to log its service calls or to resolve stream
 * addresses to entities. Stream calls and the factory answer 7 on success, and failed reads answer
 * a negative number.
 */
#include "scene/objects/Camera.h"

#include "scene/objects/FullKS.h"
#include "scene/objects/ObjectPtrFArray.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClasses.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace camera_test {

// Stands in for the geometry layer's clip box (class id 28).
class CZTestClipBox : public CZTestObject {
public:
    // The id is what ReadRefs checks on a linked entity: this class passes, while a plain
    // CZTestObject is refused with -4.
    Z_DECLARE_CLASS_ID(28, CZTestObject)
};

// Entity part (a name) and object part of a camera record for a version:
// kind code, flags and, from 3.0.43 on, the transparency.
ZBytes ObjectPrefix(bool current) {
    ZBytes b;
    b.U8(0x01).Str("cam").U8(0);
    // The two layouts differ in length as well as in value, because the current one carries a
    // float after its flag byte. Passing the wrong choice would shift every camera item that
    // follows.
    if (current)
        b.U8(0x32).F32(0.0f);
    else
        b.U8(0x00);  // visible off, smoothing off, pickable
    return b;
}

TEST(Camera, ANewCameraIsAnOrthographicInvisibleCameraWithItsDefaults) {
    CZCamera c;
    for (int32_t id : {1, 4, 5, 6, 7, 47}) EXPECT_TRUE(c.IsKindOf(id)) << id;
    EXPECT_EQ(c.GetClassID(), 47);
    EXPECT_EQ(c.GetRecordTag(), 3100);
    EXPECT_EQ(c.GetRecordEndTag(), 3101);
    EXPECT_TRUE(c.IsCamera());
    EXPECT_FALSE(c.IsVisible());
    EXPECT_TRUE(c.IsOrthographic());
    EXPECT_EQ(c.GetRenderStyle(), 4);
    // The numbered parameter uses its own order of styles, so the internal default 4 reads as 2
    // here. The conversion is listed in full by the rows of the parameter test.
    EXPECT_EQ(c.GetLong(CZCamera::kRenderStyle, 0), 2);
    EXPECT_EQ(c.GetNear(), 1.0f);
    EXPECT_EQ(c.GetFar(), 100.0f);
    EXPECT_EQ(c.GetTargetDistance(), 20.0f);
    EXPECT_EQ(c.GetViewHeight(), 10.0f);
    // The angle follows from half the view height over the near distance, 5 / 1, and it is
    // reported this way even though the camera is orthographic.
    EXPECT_FLOAT_EQ(c.GetFieldOfView(), 2.0f * std::atan2(5.0f, 1.0f));
    EXPECT_NEAR(c.GetFieldOfView(), 2.7468f, 1e-4f);
    EXPECT_EQ(c.GetAntiAliasMode(), 2);
    EXPECT_EQ(c.GetAntiAliasQuality(), 1);
    EXPECT_EQ(c.GetViewKind(), 4);
    EXPECT_TRUE(c.IsShowTarget());
    EXPECT_TRUE(c.GetBackgroundColorRef().IsEqual(CZColor(0, 0, 0, 0)));
    // The draw context points back at the camera that owns it, so this pointer has to be right for
    // each new object.
    EXPECT_EQ(c.GetDrawContextRef().camera, &c);
    EXPECT_EQ(c.GetProjectionMatrix(), CZMatrix4{});
}

TEST(Camera, ViewVolumeSettersKeepTheirLimits) {
    {
        // In perspective the field of view is held between 1 and 170 degrees, and the view height
        // is measured at the near plane. Asking for 3.0 gives 2.9670596, and with near at 1 the
        // height becomes 2 * tan(1.4835298), about 22.86.
        CZCamera c;
        c.SetOrthographic(false);
        c.SetFieldOfView(3.0f);
        EXPECT_EQ(c.GetFieldOfView(), 2.9670596f);
        EXPECT_NEAR(c.GetViewHeight(), 22.86f, 0.01f);
        EXPECT_FLOAT_EQ(c.GetViewHeight(), 2.0f * std::tan(1.4835298f));
        c.SetFieldOfView(0.0f);
        EXPECT_EQ(c.GetFieldOfView(), 0.017453292f);
        // Height and angle are two views of one setting in perspective, so a height is limited by
        // the angle it implies. 1000 stops at a half angle of 85 degrees and 0 stops at half a
        // degree.
        c.SetViewHeight(1000.0f);
        EXPECT_FLOAT_EQ(c.GetViewHeight(), std::tan(85.0f * 0.017453292f) * 2.0f);
        c.SetViewHeight(0.0f);
        EXPECT_FLOAT_EQ(c.GetViewHeight(), std::tan(0.5f * 0.017453292f) * 2.0f);
        EXPECT_FLOAT_EQ(c.GetFieldOfView(), 0.017453292f);
    }
    {
        // An orthographic camera ignores SetFieldOfView, and its view height has a plain lower
        // limit of 0.0001 instead of one derived from an angle.
        CZCamera c;
        const float fov = c.GetFieldOfView();
        c.SetFieldOfView(1.0f);
        EXPECT_EQ(c.GetFieldOfView(), fov) << "no effect while orthographic";
        c.SetViewHeight(0.0f);
        EXPECT_EQ(c.GetViewHeight(), 0.0001f);
    }
    {
        CZCamera c;
        // The near plane may not reach the far plane: 200 against a far of 100 ends at 99.9. The
        // target distance, 20 by default, is then pushed out so that it still lies between the
        // planes.
        c.SetNear(200.0f);
        EXPECT_FLOAT_EQ(c.GetNear(), 99.9f);
        EXPECT_FLOAT_EQ(c.GetTargetDistance(), 99.9f);
    }
    {
        CZCamera c;
        // The mirrored case: far stops at 1.1, just beyond the near of 1, and the target distance
        // is pulled in from 20 to 1.1.
        c.SetFar(0.5f);
        EXPECT_FLOAT_EQ(c.GetFar(), 1.1f);
        EXPECT_FLOAT_EQ(c.GetTargetDistance(), 1.1f);
    }
    {
        CZCamera c;
        // The target distance is clamped to the range from near to far, here 1 to 100, and moves
        // neither plane.
        c.SetTargetDistance(500.0f);
        EXPECT_EQ(c.GetTargetDistance(), 100.0f);
        c.SetTargetDistance(-1.0f);
        EXPECT_EQ(c.GetTargetDistance(), 1.0f);
    }
    {
        CZCamera c;
        // Near 0 is legal while orthographic, but the implied angle is then 180 degrees, which
        // perspective cannot use. The switch therefore has to raise near and limit the angle
        // together; without that the view height would collapse to zero.
        c.SetNear(0.0f);
        EXPECT_EQ(c.GetNear(), 0.0f);
        c.SetOrthographic(false);
        EXPECT_NEAR(c.GetNear(), 0.0057294f, 1e-7f) << "switching re-applies the near limit";
        EXPECT_GT(c.GetViewHeight(), 0.0f);
        EXPECT_LE(c.GetFieldOfView(), ZMaxFieldOfView) << "an orthographic 180 degrees is brought into range";
        c.SetNear(0.0f);
        EXPECT_NEAR(c.GetNear(), 0.0057294f, 1e-7f);
        // In perspective a new near keeps the angle and recomputes the height. The factor 4 is
        // twice the new near of 2.
        c.SetNear(2.0f);
        EXPECT_FLOAT_EQ(c.GetViewHeight(), std::tan(c.GetFieldOfView() / 2.0f) * 4.0f)
            << "the field of view stays";
    }
    {
        CZCamera c;
        // Aspect multiplies the angle in perspective, so an angle of 1.0 with aspect 4 would give
        // 4.0 radians across. The effective aspect is cut to 2.9670596 / 1.0 to keep the width
        // within the largest field of view. Orthographic has no such limit, and the requested 4
        // comes back, which shows that the stored aspect was not altered.
        c.SetOrthographic(false);
        c.SetFieldOfView(1.0f);
        c.SetAspect(4.0f);
        EXPECT_EQ(c.GetEffectiveAspect(), 2.9670596f);
        c.SetOrthographic(true);
        EXPECT_EQ(c.GetEffectiveAspect(), 4.0f);
    }
}

TEST(Camera, SettersMarkTheMatricesStaleOnlyOnARealChange) {
    CZFullKS pose;
    CZCamera c;
    c.SetKS(&pose);
    // The changes run in order on one camera and are not undone, so each must differ from the
    // state left by those before it. A value that was already set would leave the matrices valid
    // and fail the loop.
    const std::function<void(CZCamera&)> dirty[] = {
        [](CZCamera& k) { k.SetNear(2.0f); },
        [](CZCamera& k) { k.SetFar(50.0f); },
        [](CZCamera& k) { k.SetViewHeight(4.0f); },
        [](CZCamera& k) { k.SetOrthographic(false); },
        [](CZCamera& k) { k.SetAspect(1.5f); },
        [](CZCamera& k) { k.EnablePixelShift(true); },
        [](CZCamera& k) { k.SetPixelShift(0.5f, 0.5f); },
    };
    for (const auto& change : dirty) {
        // Asking for the matrix computes it and clears the stale mark. The assertion after it
        // makes sure that a mark seen later comes from the change under test and not from the
        // previous round.
        c.GetWorldToClipMatrix({0, 0, 200, 100});
        ASSERT_FALSE(c.IsWorldToClipStale());
        change(c);
        EXPECT_TRUE(c.IsWorldToClipStale());
    }
    c.GetWorldToClipMatrix({0, 0, 200, 100});
    // The target distance plays no part in the matrices, so even a real change to it leaves them
    // valid.
    c.SetTargetDistance(10.0f);
    c.SetNear(2.0f);  // unchanged
    // This is no change although the loop last set 1.5: asking for the matrix with 200 by 100 has
    // already made the aspect 200 / 100 = 2.
    c.SetAspect(2.0f);
    EXPECT_FALSE(c.IsWorldToClipStale());
}

TEST(Camera, ParametersMapClampAndReachTheFramework) {
    ZFakeRoleFramework<ZFakeViewServices> fw;
    CZCamera c;
    c.SetFramework(&fw);
    // One conversion: the number passed to SetLong, the style then held by the camera, and the
    // number that GetLong gives back.
    struct StyleRow {
        int32_t external, internal, readBack;
    };
    // Values below 0 act as 0 and values above 8 act as 8, while 7 is turned into 8. So -3 becomes
    // external 0, is held as 2 and reads back as 0. The last row leaves style 8, which the
    // notification check further down relies on.
    for (const StyleRow& row : {StyleRow{7, 8, 8}, StyleRow{8, 8, 8}, StyleRow{-3, 2, 0}, StyleRow{4, 0, 4},
                                StyleRow{1, 3, 1}, StyleRow{3, 1, 3}, StyleRow{12, 8, 8}}) {
        c.SetLong(CZCamera::kRenderStyle, 0, row.external);
        EXPECT_EQ(c.GetRenderStyle(), row.internal) << row.external;
        EXPECT_EQ(c.GetLong(CZCamera::kRenderStyle, 0), row.readBack) << row.external;
    }
    // Clearing the log makes the count below cover direct SetRenderStyle calls alone.
    fw.fake.refreshedCameras.clear();
    c.SetRenderStyle(5);
    ASSERT_EQ(fw.fake.refreshedCameras.size(), 1u);
    EXPECT_EQ(fw.fake.refreshedCameras[0].first, &c);
    EXPECT_EQ(fw.fake.refreshedCameras[0].second, 8) << "told with the old style";
    // Setting the current style 5 again is no change, and 7, 9 and -1 are refused outright. Unlike
    // SetLong, the direct setter does not clamp or convert, and a refused value must not notify
    // the framework.
    for (int32_t ignored : {5, 7, 9, -1}) c.SetRenderStyle(ignored);
    EXPECT_EQ(c.GetRenderStyle(), 5);
    EXPECT_EQ(fw.fake.refreshedCameras.size(), 1u);

    // This parameter is a view onto the render style: true selects style 0, and false goes to
    // style 4 and not back to the 5 that was set before.
    c.SetBool(CZCamera::kMaterialStyle, true);
    EXPECT_EQ(c.GetRenderStyle(), 0);
    EXPECT_TRUE(c.GetBool(CZCamera::kMaterialStyle));
    c.SetBool(CZCamera::kMaterialStyle, false);
    EXPECT_EQ(c.GetRenderStyle(), 4);

    // These parameters clamp to the nearest legal value instead of refusing the call: mode 9
    // becomes 3, quality 0 becomes 1 and a negative fade time becomes 0.
    c.SetLong(CZCamera::kAntiAliasMode, 0, 9);
    EXPECT_EQ(c.GetLong(CZCamera::kAntiAliasMode, 0), 3);
    c.SetLong(CZCamera::kAntiAliasQuality, 0, 0);
    EXPECT_EQ(c.GetLong(CZCamera::kAntiAliasQuality, 0), 1);
    c.SetFloat(CZCamera::kStyleFadeTime, 0, -1.0f);
    EXPECT_EQ(c.GetFloat(CZCamera::kStyleFadeTime, 0), 0.0f);
    // Progress can be set through its own setter but is read-only as a parameter, so the 0.75 is
    // dropped and 0.25 stays.
    c.SetRayTraceProgress(0.25f);
    c.SetFloat(CZCamera::kRayTraceProgress, 0, 0.75f);
    EXPECT_EQ(c.GetFloat(CZCamera::kRayTraceProgress, 0), 0.25f);
    EXPECT_FALSE(c.IsParamWritable(CZCamera::kRayTraceProgress));
    EXPECT_FALSE(c.IsParamAnimatable(CZCamera::kRayTraceProgress));
    EXPECT_TRUE(c.IsParamWritable(CZCamera::kNear));
    EXPECT_TRUE(c.IsParamWritable(CZObject::kVisible)) << "object parameters answer as objects do";

    c.SetColor(CZCamera::kBackgroundColor, 0, CZColor(2.0f, -1.0f, 0.5f, 0.25f));
    CZColor bg;
    c.GetColor(CZCamera::kBackgroundColor, 0, bg);
    EXPECT_TRUE(bg.IsEqual(CZColor(2.0f, -1.0f, 0.5f, 0.25f))) << "stored unclamped";
    // The RGB setter, unlike the colour parameter, clamps each channel to the range 0 to 1 and
    // makes the colour opaque, replacing the alpha of 0.25.
    c.SetBackgroundColorRGB(2.0f, -1.0f, 0.5f);
    EXPECT_TRUE(c.GetBackgroundColorRef().IsEqual(CZColor(1.0f, 0.0f, 0.5f, 1.0f)));

    // Setting this parameter to false asks for nothing, since a view is left by switching to
    // another camera. Setting it to true sends one switch request to the framework.
    EXPECT_FALSE(c.GetBool(CZCamera::kViewed));
    c.SetBool(CZCamera::kViewed, false);
    EXPECT_TRUE(fw.fake.switchedCameras.empty());
    c.SetBool(CZCamera::kViewed, true);
    ASSERT_EQ(fw.fake.switchedCameras.size(), 1u);
    EXPECT_TRUE(c.GetBool(CZCamera::kViewed));

    c.SetBool(CZCamera::kDisplayFlag26, true);
    EXPECT_EQ(c.GetDrawContextRef().displayFlags, 1u << 26);
    EXPECT_TRUE(c.GetBool(CZCamera::kDisplayFlag26));
    c.SetBool(CZCamera::kDisplayFlag26, false);
    EXPECT_EQ(c.GetDrawContextRef().displayFlags, 0u);

    c.SetFloat(CZCamera::kFar, 0, 0.5f);
    EXPECT_FLOAT_EQ(c.GetFloat(CZCamera::kFar, 0), 1.1f) << "through the setter's limits";
    // Perspective has to come first, because the field of view set next would be ignored while
    // orthographic.
    c.SetBool(CZCamera::kOrthographic, false);
    EXPECT_FALSE(c.GetBool(CZCamera::kOrthographic));
    c.SetFloat(CZCamera::kFieldOfView, 0, 3.0f);
    EXPECT_EQ(c.GetFloat(CZCamera::kFieldOfView, 0), 2.9670596f);
    EXPECT_EQ(c.GetParamType(CZCamera::kBackgroundColor), CZValueKind::Color);
    EXPECT_EQ(c.GetParamType(CZCamera::kRenderStyle), CZValueKind::Long);
    EXPECT_EQ(c.GetParamType(CZCamera::kRayTraceProgress), CZValueKind::Float);
    EXPECT_EQ(c.GetParamType(CZCamera::kViewed), CZValueKind::Bool);
}

TEST(Camera, LocalBoxHoldsTheViewVolumeAndTheBody) {
    CZCamera c;
    // The camera looks along negative z, so the far plane gives -100. The default height of 10 at
    // aspect 1 gives 5 to each side, and the body reaches behind the origin to z 0.5.
    const CZBox3D* box = c.GetLocalBBox();
    EXPECT_EQ(box->min, (CZVector3{-5, -5, -100}));
    EXPECT_EQ(box->max, (CZVector3{5, 5, 0.5f}));
    c.SetOrthographic(false);
    c.SetFieldOfView(1.0f);
    c.SetAspect(2.0f);
    box = c.GetLocalBBox();
    // The aspect widens the angle and not the length: half the horizontal angle is 0.5 * 2 = 1.0,
    // so the half width is tan(1.0) * 100, about 155.7, and not twice the half height, about
    // 109.3.
    const float b = std::tan(0.5f) * 100.0f, a = std::tan(1.0f) * 100.0f;
    EXPECT_FLOAT_EQ(box->max.x, a);
    EXPECT_FLOAT_EQ(box->max.y, b);
    EXPECT_FLOAT_EQ(box->min.x, -a);
    EXPECT_EQ(box->min.z, -100.0f);
    EXPECT_EQ(box->max.z, 0.5f);
}

TEST(Camera, DrawsItsFrustumAndTargetMarker) {
    CZCamera c;
    c.SetOrthographic(false);
    c.SetFieldOfView(1.0f);
    c.SetNear(2.0f);
    c.SetFar(10.0f);
    CZRecordingPort port;
    c.Draw(nullptr, &port);
    // The target marker comes first, inside its own matrix push and pop so that its offset and
    // scale do not reach the frustum. Then follow the near rectangle, the far rectangle and four
    // joining edges, giving 4 + 4 + 8 = 16 vertices.
    const std::vector<std::string> want = {
        "PushMatrix", "Translate", "Scale",  "DrawAxisCross", "PopMatrix", "BeginLineLoop",
        "Vertex",     "Vertex",    "Vertex", "Vertex",        "End",       "BeginLineLoop",
        "Vertex",     "Vertex",    "Vertex", "Vertex",        "End",       "BeginLines",
        "Vertex",     "Vertex",    "Vertex", "Vertex",        "Vertex",    "Vertex",
        "Vertex",     "Vertex",    "End"};
    EXPECT_EQ(port.calls, want);
    const float t = std::tan(0.5f);
    // The marker is scaled to a tenth of the view height at the target, about 10.93 * 0.1 = 1.09.
    // Narrowing far to 10 has pulled the default target distance of 20 in to 10.
    const float g = (t * 10.0f + t * 10.0f) * 0.1f;  // aspect 1; the target is held at far
    EXPECT_EQ(port.translations[0], (CZVector3{0, 0, -10}));
    EXPECT_FLOAT_EQ(port.scales[0].x, g);
    ASSERT_EQ(port.vertices.size(), 16u);
    EXPECT_FLOAT_EQ(port.vertices[0].x, t * 2.0f);
    EXPECT_FLOAT_EQ(port.vertices[0].y, t * 2.0f);
    EXPECT_EQ(port.vertices[0].z, -2.0f);
    // Vertices 4 to 7 are the far corners, so number 6 lies diagonally across from the first one.
    // Vertices 8 and 9 form the first joining edge, from near corner 0 to far corner 4.
    EXPECT_FLOAT_EQ(port.vertices[6].x, -t * 10.0f);
    EXPECT_FLOAT_EQ(port.vertices[6].y, -t * 10.0f);
    EXPECT_EQ(port.vertices[6].z, -10.0f);
    EXPECT_EQ(port.vertices[8], port.vertices[0]);
    EXPECT_EQ(port.vertices[9], port.vertices[4]);

    c.SetShowTarget(false);
    port.calls.clear();
    c.Draw(nullptr, &port);
    EXPECT_EQ(port.calls.front(), "BeginLineLoop");
}

TEST(Camera, RecordsOfEveryVersionReadIntoTheirFields) {
    // One record layout with the values expected after reading it. Rows sit on both sides of the
    // versions where the layout or the meaning of a value changes.
    struct Row {
        int16_t major, minor, build;
        std::function<void(ZBytes&)> head;  // the items before the five floats
        uint8_t flagBits;
        int32_t dcStyle;
        bool legacy;  // the draw context's legacy byte (streams before 1.0.828)
        int32_t wantStyle, wantAA, wantQuality;
        float wantFade;
        bool wantExclude;
        uint32_t wantDisplayFlags;
    };
    // Before a style byte exists, the style comes from the draw context: 2 gives 0 and 1 gives 4.
    // Once present, the byte is used, except that 1 is read as 4 at build 821 and stays 1 at 825.
    // In streams before 1.0.828 the legacy byte chooses the anti-alias mode, 1 when clear and 2
    // when set.
    const Row rows[] = {
        {1, 0, 800, [](ZBytes&) {}, 0x07, 1, true, 4, 2, 1, 0.0f, false, 0x5u},  // <= 800: display bit 2
        {1, 0, 810, [](ZBytes&) {}, 0x0F, 2, false, 0, 1, 1, 0.0f, false,
         0x1u},  // style from the draw context
        {1, 0, 810, [](ZBytes&) {}, 0x01, 1, false, 4, 1, 1, 0.0f, false, 0x1u},
        {1, 0, 821, [](ZBytes& b) { b.U8(1); }, 0x01, 3, false, 4, 1, 1, 0.0f, false, 0x1u},  // 1 becomes 4
        {1, 0, 821, [](ZBytes& b) { b.U8(3); }, 0x01, 3, true, 3, 2, 1, 0.0f, false, 0x1u},
        {1, 0, 825, [](ZBytes& b) { b.U8(1); }, 0x01, 3, false, 1, 1, 1, 0.0f, false, 0x1u},  // 1 stays
        {1, 0, 828, [](ZBytes& b) { b.U8(6).U8(0); }, 0x0F, 3, false, 6, 0, 1, 0.0f, false, 0x1u},
        {1, 5, 107, [](ZBytes& b) { b.U8(8).U8(3); }, 0x0F, 3, false, 8, 3, 1, 0.0f, false,
         0x1u},  // three bits
        {1, 5, 108, [](ZBytes& b) { b.U8(8).U8(3); }, 0x0F, 3, false, 8, 3, 1, 0.0f, true,
         0x1u},  // four bits
        {1, 5, 121, [](ZBytes& b) { b.U8(2).F32(1.5f).U8(1); }, 0x08, 3, false, 2, 1, 1, 1.5f, true, 0x1u},
        {1, 5, 123, [](ZBytes& b) { b.U8(2).F32(1.5f).U8(1).U8(3); }, 0x00, 3, false, 2, 1, 3, 1.5f, false,
         0x1u},
        {5, 0, 7, [](ZBytes& b) { b.U8(5).F32(-2.0f).U8(3).U8(2); }, 0x0B, 4, false, 5, 3, 2, -2.0f, true,
         0x1u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.major << "." << row.minor << "." << row.build);
        const bool current = row.major >= 3;
        ZBytes b = ObjectPrefix(current);
        row.head(b);
        // The order is near, far, target distance, view height and field of view. A target of 500
        // beyond far 50 and an angle of 3.5 above 2.967 would both be changed if reading went
        // through the setters.
        b.F32s({0.5f, 50.0f, 500.0f, 4.0f, 3.5f});  // stored as read, beyond the setters' limits
        b.U8(row.flagBits).U8(2);                   // flags, view kind
        b.U8(static_cast<uint32_t>(row.dcStyle)).I32(1);
        if (row.major == 1 && row.minor == 0 && row.build < 828) b.U8(row.legacy ? 1 : 0);
        b.Rgba(0.1f, 0.2f, 0.3f, 0.4f);
        ZVersionedInput input(b.b, row.major, row.minor, row.build);
        CZCamera c;
        // A value that no row contains, so that a fade time left alone can be told from one that
        // was reset.
        c.SetStyleFadeTime(9.0f);
        ASSERT_EQ(c.ReadData(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0);
        EXPECT_EQ(c.GetName().GetText(), std::string("cam"));
        EXPECT_EQ(c.GetRenderStyle(), row.wantStyle);
        EXPECT_EQ(c.GetAntiAliasMode(), row.wantAA);
        EXPECT_EQ(c.GetAntiAliasQuality(), row.wantQuality);
        // Records from 1.0.828 up to the first layout with a fade item carry no fade time either,
        // yet they reset it to 0. Only the layouts before 1.0.828 keep the 9.0.
        const bool modern = !(row.major == 1 && row.minor == 0 && row.build < 828);
        EXPECT_EQ(c.GetStyleFadeTime(), modern ? row.wantFade : 9.0f) << "older layouts keep the fade time";
        EXPECT_EQ(c.GetNear(), 0.5f);
        EXPECT_EQ(c.GetFar(), 50.0f);
        EXPECT_EQ(c.GetTargetDistance(), 500.0f);
        EXPECT_EQ(c.GetViewHeight(), 4.0f);
        EXPECT_EQ(c.GetFieldOfView(), 3.5f);
        EXPECT_EQ(c.IsOrthographic(), (row.flagBits & 1) != 0);
        EXPECT_EQ(c.IsShowTarget(), (row.flagBits & 2) != 0);
        EXPECT_EQ(c.IsClipBoxOn(), (row.flagBits & 4) != 0);
        EXPECT_EQ(c.IsExcludedOnLoad(), row.wantExclude);
        EXPECT_EQ(c.GetViewKind(), 2);
        EXPECT_EQ(c.GetDrawContextRef().renderStyle, row.dcStyle);
        EXPECT_EQ(c.GetDrawContextRef().displayFlags, row.wantDisplayFlags);
        EXPECT_TRUE(c.GetBackgroundColorRef().IsEqual(CZColor(0.1f, 0.2f, 0.3f, 0.4f)));
        // The fields are filled without the setters, so ReadData itself has to mark the cached
        // matrices as stale.
        EXPECT_TRUE(c.IsWorldToClipStale());
    }
}

TEST(Camera, CurrentRecordsWriteTheirBytesAndReadBackIdentically) {
    ZStreamFramework fw;
    CZCamera c;
    c.SetFramework(&fw);
    c.SetName("cam");
    // Perspective has to be set before the field of view for the 1.25 to take effect. The later
    // near and far changes keep that angle, and near recomputes the height that is written.
    c.SetOrthographic(false);
    c.SetFieldOfView(1.25f);
    c.SetNear(0.25f);
    c.SetFar(80.0f);
    c.SetTargetDistance(12.0f);
    c.SetRenderStyle(6);
    c.SetStyleFadeTime(0.75f);
    c.SetLong(CZCamera::kAntiAliasMode, 0, 3);
    c.SetLong(CZCamera::kAntiAliasQuality, 0, 2);
    c.SetViewKind(3);
    c.SetClipBoxOn(true);
    c.SetBool(CZCamera::kDisplayFlag26, true);
    c.SetBackgroundColor(CZColor(0.5f, 0.25f, 0.125f, 1.0f));
    CZFullKS pose;
    // The true passed along with the pose is what appears as the exclude bit, 0x08, in the
    // expected flag byte.
    c.SetKSAndFlag(&pose, true);

    ZCurrentOutput out;
    ASSERT_EQ(c.WriteData(out.out), 7);
    ZBytes want = ObjectPrefix(true);
    want.U8(6).F32(0.75f).U8(3).U8(2);
    want.F32s({c.GetNear(), 80.0f, 12.0f, c.GetViewHeight(), 1.25f});
    want.U8(0x0E).U8(3);  // perspective; show target, clip box on, exclude on load; view kind
    // The draw context keeps its own render style, so 1 is written here although the camera's
    // style is 6. The flag word holds just bit 26.
    want.U8(1).I32(static_cast<int32_t>(1u << 26));
    want.Rgba(0.5f, 0.25f, 0.125f, 1.0f);
    EXPECT_EQ(out.out.Bytes(), want.b);

    ZVersionedInput input(out.out.Bytes(), 5, 0, 7);
    CZCamera r;
    r.SetFramework(&fw);
    ASSERT_EQ(r.ReadData(input.in), 7);
    EXPECT_EQ(input.in.BytesRemaining(), 0);
    // Writing the camera that was read and comparing all the bytes also covers fields that have no
    // check of their own below.
    ZCurrentOutput again;
    ASSERT_EQ(r.WriteData(again.out), 7);
    EXPECT_EQ(again.out.Bytes(), out.out.Bytes());
    EXPECT_EQ(r.GetFieldOfView(), 1.25f);
    EXPECT_FALSE(r.IsOrthographic());
    EXPECT_TRUE(r.IsExcludedOnLoad());

    // A record cut short answers the failure and still leaves stale caches.
    const Bytes& full = out.out.Bytes();
    // One cut falls early in the record and the other three bytes before its end, so both an early
    // and a late failure are covered.
    for (size_t cut : {size_t{10}, full.size() - 3}) {
        const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        ZVersionedInput short_(part, 5, 0, 7);
        CZCamera s;
        // The matrices are made valid first; otherwise the stale mark after the failed read would
        // prove nothing.
        s.GetWorldToClipMatrix({0, 0, 10, 10});
        ASSERT_FALSE(s.IsWorldToClipStale());
        EXPECT_LT(s.ReadData(short_.in), 0) << "cut at " << cut;
        EXPECT_TRUE(s.IsWorldToClipStale());
    }
}

TEST(Camera, ReferencesCarryTheClipBoxOfClass28) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    pose.SetStreamAddress(0x00100001);
    fw.fake.entities[0x00100001] = &pose;
    CZTestClipBox clip;
    clip.SetStreamAddress(0x00300004);
    fw.fake.entities[0x00300004] = &clip;
    CZTestObject notClip;
    fw.fake.entities[0x00300005] = &notClip;

    CZCamera c;
    c.SetFramework(&fw);
    c.SetKS(&pose);
    // Without a clip box the record is the pose's stream address and a zero byte. With one linked,
    // the byte is 1 and the box's own address follows.
    ZCurrentOutput none;
    ASSERT_EQ(c.WriteRefs(none.out), 7);
    EXPECT_EQ(none.out.Bytes(), ZBytes().I32(0x00100001).U8(0).b);
    c.SetClipBox(&clip);
    c.SetClipBoxOn(true);
    ZCurrentOutput out;
    ASSERT_EQ(c.WriteRefs(out.out), 7);
    EXPECT_EQ(out.out.Bytes(), ZBytes().I32(0x00100001).U8(1).I32(0x00300004).b);

    CZCamera r;
    r.SetFramework(&fw);
    ZVersionedInput input(out.out.Bytes(), 5, 0, 7);
    ASSERT_EQ(r.ReadRefs(input.in), 7);
    EXPECT_EQ(r.GetClipBox(), &clip);
    EXPECT_EQ(r.GetKS(), &pose);

    // The address resolves to a real entity of the wrong class, so this tests the class check and
    // not a failed lookup. The link must stay empty after the failure.
    const Bytes wrong = ZBytes().I32(0x00100001).U8(1).I32(0x00300005).b;
    ZVersionedInput bad(wrong, 5, 0, 7);
    CZCamera w;
    w.SetFramework(&fw);
    EXPECT_EQ(w.ReadRefs(bad.in), -4) << "a linked entity that is not a clip box";
    EXPECT_EQ(w.GetClipBox(), nullptr);

    // Unlinking turns clipping off; Reset detaches the link.
    c.SetClipBox(nullptr);
    EXPECT_EQ(c.GetClipBox(), nullptr);
    EXPECT_FALSE(c.IsClipBoxOn());
    r.Reset();
    EXPECT_EQ(r.GetClipBox(), nullptr);
    w.Reset();
    c.Reset();
}

TEST(Camera, TemplatesAndNamesakesPassOnTheirSettings) {
    CZTestClipBox clip;
    CZCamera t;
    t.SetOrthographic(false);
    t.SetFieldOfView(0.9f);
    t.SetNear(3.0f);
    t.SetRenderStyle(1);
    t.SetViewKind(1);
    t.SetAspect(3.0f);
    t.SetPixelShift(1.0f, 2.0f);
    t.SetClipBox(&clip);
    t.SetClipBoxOn(true);
    t.SetBackgroundColor(CZColor(1, 0, 0, 1));

    CZFullKS pose;
    CZCamera c;
    // The exclude flag starts out set, so finding it clear afterwards shows that InitFromTemplate
    // replaced it along with the pose.
    c.SetKSAndFlag(nullptr, true);
    c.InitFromTemplate(t, &pose);
    EXPECT_EQ(c.GetKS(), &pose);
    EXPECT_FALSE(c.IsOrthographic());
    EXPECT_EQ(c.GetFieldOfView(), t.GetFieldOfView());
    EXPECT_EQ(c.GetNear(), 3.0f);
    EXPECT_EQ(c.GetRenderStyle(), 1);
    EXPECT_EQ(c.GetViewKind(), 1);
    EXPECT_EQ(c.GetAspect(), 1.0f) << "the aspect is not copied";
    EXPECT_EQ(c.GetPixelShiftX(), 0.0f);
    EXPECT_TRUE(c.IsClipBoxOn());
    EXPECT_EQ(c.GetClipBox(), &clip);
    EXPECT_FALSE(c.IsExcludedOnLoad());
    // The draw context settings may be taken over but not its owner pointer, which would otherwise
    // lead drawing back to the template.
    EXPECT_EQ(c.GetDrawContextRef().camera, &c);

    CZCamera n;
    n.UpdateFrom(t);
    EXPECT_EQ(n.GetNear(), 3.0f);
    EXPECT_EQ(n.GetClipBox(), nullptr) << "a namesake does not take the link";
    c.Reset();
    t.Reset();
}

TEST(Camera, RotatesOnlyInsideAWorldAndHandsOutItsDrawContext) {
    CZCamera c;
    // The answer depends on the world index alone here: 0 allows rotation and 4093 refuses it.
    c.SetWorldIndex(0);
    EXPECT_TRUE(c.CanRotate());
    c.SetWorldIndex(4093);
    EXPECT_FALSE(c.CanRotate());
    CZDrawContext* dc = c.GetDrawContext();
    // Fetching the draw context for use clears the first two pass bytes and the render mode but
    // keeps the third byte. Values written there before the next fetch are lost, so callers have
    // to set them after it.
    dc->passBytes[0] = dc->passBytes[1] = dc->passBytes[2] = 1;
    dc->renderMode = 2;
    dc = c.GetDrawContext();
    EXPECT_EQ(dc->passBytes[0], 0);
    EXPECT_EQ(dc->passBytes[1], 0);
    EXPECT_EQ(dc->passBytes[2], 1);
    EXPECT_EQ(dc->renderMode, 0);
}

TEST(ObjectPtrFArray, SortsByCameraDistanceFarthestFirst) {
    // With the camera at the origin the distances are 5, 9 and 1, and the list order a, b, c
    // matches none of the sorted results.
    CZFullKS camPose, p5, p9, p1;
    p5.SetPosition({5, 0, 0});
    p9.SetPosition({0, 9, 0});
    p1.SetPosition({0, 0, -1});
    CZCamera cam;
    cam.SetKS(&camPose);
    CZTestObject a, b, c;
    a.SetKS(&p5);
    b.SetKS(&p9);
    c.SetKS(&p1);
    CZObjectPtrFArray list;
    list.Append(&a);
    list.Append(&b);
    list.Append(&c);
    list.SortByCameraDistance(&cam);
    EXPECT_EQ(list[0], &b);
    EXPECT_EQ(list[1], &a);
    EXPECT_EQ(list[2], &c);
    // Moving the camera reorders on the next sort.
    camPose.SetPosition({10, 0, 0});
    // From (10, 0, 0) the distances are 5 for a, about 13.5 for b and about 10.0 for c, so a and c
    // trade places. Distances have to be taken anew on each sort.
    list.SortByCameraDistance(&cam);
    EXPECT_EQ(list[0], &b);
    EXPECT_EQ(list[1], &c);
    EXPECT_EQ(list[2], &a);
}

TEST(Camera, TheEntityFactoryMakesCamerasFromCode3100) {
    CZEntityFactory f;
    // A new factory has to be given the scene classes before it can turn a record code into an
    // object.
    ZRegisterSceneClasses(f);
    CZEntity* e = nullptr;
    ASSERT_EQ(f.CreateObjectFromTag(3100, e), 7);
    ASSERT_NE(dynamic_cast<CZCamera*>(e), nullptr);
    EXPECT_EQ(e->GetRecordTag(), 3100);
    // The caller owns the created entity and hands it back through the factory's own delete
    // function.
    CZEntityFactory::DeleteEntity(e);
}

}  // namespace camera_test
