// Ray-traced views of the 3D viewer, driven through a scripted renderer on
// OSMesa windowed ports: preparing and stepping the render, the copy of its
// picture, OpenGL drawn over it (depth-tested against the ray-traced opaque
// shapes), dragging, the progress bar and the read-back.
#include "render/ports/VertexFormat.h"
#include "render/viewers/RTRendererInterface.h"
#include "render/viewers/Viewer3D.h"
#include "tests/render/ScriptedRTRenderer.h"
#include "tests/render/ViewerTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace viewer_ray_trace_test {

using Rgb = std::array<int, 3>;
constexpr int32_t kW = 64, kH = 48;

// Takes y counted from the bottom, as OpenGL does, and turns it into a window row counted from the
// top: in a 48-row window y = 0 reads row 47.
Rgb PresentedAt(const ZTestWindow& w, int32_t x, int32_t y) {
    const uint8_t* p = w.At(x, w.window.height - 1 - y);
    return {p[0], p[1], p[2]};
}

// Compares channel by channel. The default tolerance of 1 absorbs rounding: 0.5 * 255 is 127.5 and
// may be stored as 127 or 128.
bool Near(const Rgb& a, const Rgb& b, int tolerance = 1) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

std::string Text(const Rgb& c) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

void PlainColor(CZMaterial& m, float r, float g, float b) {
    m.SetMainColorRGB(CZColor(r, g, b, 1));
}

// The two bits sort objects into groups. With both set a shape belongs to the ray-traced picture;
// with the object bit alone it is drawn by OpenGL over that picture; with neither, the dragging
// test expects it not to be drawn over the picture at all.
constexpr uint8_t kCandidate = CZObject::kStateRTObject;
constexpr uint8_t kTracedShape = CZObject::kStateRTOpaque | CZObject::kStateRTObject;

// A world in Gouraud style shown through a ray-tracing camera on a windowed
// port, with the scripted renderer handed out by the view services.
class ViewerRayTrace : public ::testing::Test {
protected:
    void SetUp() override {
        // The world keeps an OpenGL style while the camera asks for ray tracing. The base frame is
        // drawn in the world's style, so without this there would be no background to start from.
        s.world.GetRayTraceQuality().renderMode = zrs::kGouraud;
        s.camera.SetRenderStyle(zrs::kRayTracing);
        s.services.renderer = &rt;
        s.services.made = false;
        // The mark count is shared by the tests in this program, so it starts from zero for each
        // one.
        ZScriptedRTRenderer::MarkCount() = 0;
    }
    // The installed marker captures the fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { ZScriptedRTRenderer::InstallMarker(nullptr); }

    // The camera's options as a redraw request prepares them.
    CZDrawContext* Options() {
        // The context belongs to the camera and is reused, so the fields an earlier draw may have
        // changed are set again on each call.
        CZDrawContext* o = s.camera.GetDrawContext();
        o->renderMode = 0;
        o->camera = &s.camera;
        o->material = nullptr;
        o->passBytes[CZDrawContext::kPassHostInput] = 0;
        return o;
    }
    // Marks each listed object with its bits; every other object is cleared.
    void MarkWith(std::vector<std::pair<CZObject*, uint8_t>> marks) {
        // The list is captured by value because the caller's temporary is gone when the marker
        // runs. The object pointers in it are not owned, so the shapes have to exist for as long
        // as the viewer may mark.
        ZScriptedRTRenderer::InstallMarker([this, marks](CZWorld*, CZMaterial*) {
            for (int32_t i = 0; i < s.world.GetObjects().GetCount(); ++i) {
                CZObject* o = s.world.GetObjects().GetAt(i);
                o->SetStateBits(kTracedShape, false);
            }
            // Bits are set after the loop has cleared them everywhere, so an object left out of
            // the list ends with neither bit, whatever an earlier pass gave it.
            for (const auto& [object, bits] : marks) object->SetStateBits(bits, true);
        });
    }
    void Paint() { s.viewer.Paint(false, false, ZRect{0, 0, kW, kH}); }
    // A first paint presents style 6 (the base frame), so the next paints
    // may copy the picture.
    void PresentOnce() {
        Paint();
        // A failed ASSERT leaves just this helper, not the test that called it; the test goes on
        // with the failure recorded.
        ASSERT_EQ(s.viewer.GetLastPresentedStyle(), zrs::kRayTracing);
    }
    // The renderer made and sized for the port, finished with a picture of
    // one colour.
    void FinishedPicture(uint8_t r, uint8_t g, uint8_t b) {
        // Preparing comes first because it creates the renderer and hands it the port size. State
        // and picture are scripted afterwards, as if the render had run to its end.
        ASSERT_EQ(s.viewer.PrepareRayTrace(true), 10);
        rt.state = IZRTRenderer::kFinished;
        rt.imageValid = true;
        rt.FillImage(r, g, b);
    }

    ZViewerSceneOf<ZFakeRoleFramework<ZFakeSensorServices>> s;  // poses under manipulation
    ZScriptedRTRenderer rt;
};

// --- Prepare and step ----------------------------------------------------------------------------------

TEST_F(ViewerRayTrace, PrepareAnswersByPortRendererManipulationAndState) {
    // The answers told apart in this test are -1 when port or renderer is missing, -8 while a pose
    // is being manipulated, 10 when there is rendering left to do and 7 when the render is
    // finished.
    EXPECT_EQ(s.viewer.PrepareRayTrace(true), -1) << "no port";
    ASSERT_TRUE(s.OpenWindowed(kW, kH));

    s.services.renderer = nullptr;
    EXPECT_EQ(s.viewer.PrepareRayTrace(true), -1) << "no renderer can be made";
    // A failed creation leaves the restart pending, so the next call, with a renderer available,
    // tries again and succeeds.
    EXPECT_TRUE(s.viewer.IsRestartPending());

    s.services.renderer = &rt;
    EXPECT_EQ(s.viewer.PrepareRayTrace(true), 10);
    EXPECT_EQ(s.services.rendererCreations, 1);
    EXPECT_EQ(rt.views, 1) << "a new renderer gets the port size and the camera once";
    EXPECT_EQ(rt.width, kW);
    EXPECT_EQ(rt.height, kH);
    EXPECT_EQ(rt.camera, &s.camera);

    // The same manipulation state gives two answers: -8 with the background wanted, 10 without it,
    // because the pose question is put only in the first case.
    s.framework.fake.manipulated = true;
    EXPECT_EQ(s.viewer.PrepareRayTrace(true), -8);
    EXPECT_EQ(s.viewer.PrepareRayTrace(false), 10) << "without the background poses are not asked";
    s.framework.fake.manipulated = false;

    rt.state = IZRTRenderer::kFinished;
    EXPECT_EQ(s.viewer.PrepareRayTrace(true), 7);
    rt.state = 3;
    EXPECT_EQ(s.viewer.PrepareRayTrace(true), 10);
    // Still one view call after all these answers: size and camera are not sent again while
    // neither has changed.
    EXPECT_EQ(rt.views, 1);
}

TEST_F(ViewerRayTrace, BackgroundGoesStaleOnlyWhenTheOpenGLPictureIsAffected) {
    ZTestShapeParts box(true);
    s.Add(box.shape);
    MarkWith({{&box.shape, kTracedShape}});
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    ASSERT_EQ(s.viewer.PrepareRayTrace(true), 10);
    struct Case {
        const char* what;
        int32_t worldStyle;
        bool changed, affected, stale;
    };
    // The background goes stale when three things hold together: the renderer reports a change,
    // the change affects the OpenGL picture, and the world style has such a picture. The last two
    // rows meet the first two conditions and fail the third.
    const Case cases[] = {
        {"nothing changed", zrs::kGouraud, false, true, false},
        {"a change the OpenGL picture does not show", zrs::kGouraud, true, false, false},
        {"a change it shows", zrs::kGouraud, true, true, true},
        {"world style 6 has no OpenGL picture", zrs::kRayTracing, true, true, false},
        {"world style 7 has no OpenGL picture", zrs::kNone, true, true, false},
    };
    for (const Case& c : cases) {
        // Every case begins by drawing one OpenGL frame in Gouraud style, which clears the stale
        // flag. The case's own world style is set after that, since styles 6 and 7 would give no
        // frame to clear it with.
        s.world.GetRayTraceQuality().renderMode = zrs::kGouraud;
        s.viewer.DrawSceneOnce();  // camera style 6: nothing
        s.camera.SetRenderStyle(zrs::kGouraud);
        s.viewer.DrawSceneOnce();
        s.camera.SetRenderStyle(zrs::kRayTracing);
        ASSERT_FALSE(s.viewer.IsBackgroundStale()) << c.what;
        s.world.GetRayTraceQuality().renderMode = c.worldStyle;
        rt.reportChanged = c.changed;
        rt.reportBackgroundAffected = c.affected;
        (void)s.viewer.PrepareRayTrace(true);  // the test reads the state it leaves
        EXPECT_EQ(s.viewer.IsBackgroundStale(), c.stale) << c.what;
    }
}

TEST_F(ViewerRayTrace, DrawSceneOnceMarksAndReadsTheBaseFrame) {
    ZTestShapeParts box(true), other(true);
    PlainColor(box.material, 0, 0, 1);
    PlainColor(other.material, 0, 1, 0);
    other.pose.SetPositionXYZ(1.2f, 0, 0);
    s.Add(box.shape);
    s.Add(other.shape);
    // Both objects are in the scene and in view, but they carry different marks, so the picture
    // shows which mark lets an object into the base frame.
    MarkWith({{&box.shape, kTracedShape}, {&other.shape, kCandidate}});
    s.camera.SetRenderStyle(zrs::kGouraud);
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    s.viewer.DrawSceneOnce();
    EXPECT_EQ(ZScriptedRTRenderer::MarkCount(), 1);
    const std::vector<uint8_t>& bg = s.viewer.GetBackgroundImage();
    // Three bytes a pixel without padding between rows: 64 * 48 * 3 = 9216.
    ASSERT_EQ(bg.size(), size_t(kW * kH * 3));
    // Pixel (46, 24) starts at byte (24 * 64 + 46) * 3 = 4746.
    auto at = [&](int x, int y) {
        const uint8_t* p = &bg[size_t((y * kW + x) * 3)];
        return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_TRUE(Near(at(kW / 2, kH / 2), {0, 0, 255})) << "the ray-traced shape: " << Text(at(32, 24));
    // 1.2 units right at 12 pixels a unit: the other object is not part of
    // the picture a render starts from.
    EXPECT_TRUE(Near(at(32 + 14, 24), {26, 51, 77})) << Text(at(46, 24));
}

TEST_F(ViewerRayTrace, StepsStartFromTheBackgroundOrBlackAndCountThenContinue) {
    ZTestShapeParts box(true);
    PlainColor(box.material, 0, 0, 1);
    s.Add(box.shape);
    MarkWith({{&box.shape, kTracedShape}});
    // The bits are set by hand because a step's base frame does not run the marker; without them
    // the box would be missing from the background.
    box.shape.SetStateBits(kTracedShape, true);
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    EXPECT_EQ(s.viewer.StepRayTrace(Options(), true, 0), -1) << "no renderer yet";
    ASSERT_EQ(s.viewer.PrepareRayTrace(true), 10);
    // A budget argument of 0 means the world's interval, so the 250 set here shows up in the
    // recorded budgets wherever a step below passes 0.
    s.world.GetRayTraceQuality().SetInterval(250);

    // Not started: the base frame (unmarked) is read, the renderer reset and
    // started from it with the world's budget.
    rt.fillOnStart = true;
    EXPECT_EQ(s.viewer.StepRayTrace(Options(), true, 0), 10);
    EXPECT_EQ(rt.resets, 1);
    // ASSERT stops the test here, as the later checks rely on exactly one start having been
    // recorded.
    ASSERT_EQ(rt.startBudgets, std::vector<int32_t>{250});
    ASSERT_EQ(rt.startedWithBackground, std::vector<bool>{true});
    // The renderer was handed the same bytes the viewer keeps as its background image.
    EXPECT_EQ(rt.lastBackground, s.viewer.GetBackgroundImage());
    EXPECT_EQ(ZScriptedRTRenderer::MarkCount(), 0) << "a step's base frame does not mark";
    EXPECT_EQ(s.viewer.GetRayTraceStepCount(), 1);
    EXPECT_TRUE(s.viewer.IsDepthRefreshPending());

    // Started: each step continues with the budget given (or the world's).
    rt.progress = 0.5f;
    EXPECT_EQ(s.viewer.StepRayTrace(Options(), true, 40), 10);
    EXPECT_EQ(s.viewer.StepRayTrace(Options(), true, 0), 10);
    // The first step passed 40 and got 40; the second passed 0 and got the world's 250.
    EXPECT_EQ(rt.continueBudgets, (std::vector<int32_t>{40, 250}));
    // One start and two continued steps make 3; the start counts as a step.
    EXPECT_EQ(s.viewer.GetRayTraceStepCount(), 3);
    rt.progress = 1.0f;
    // Full progress is enough for the answer 7 even though the state does not say finished yet,
    // and the renderer is not called for it: the list of continue budgets stays at two.
    EXPECT_EQ(s.viewer.StepRayTrace(Options(), true, 0), 7) << "all work done";
    EXPECT_EQ(rt.continueBudgets.size(), 2u);
    rt.state = IZRTRenderer::kFinished;
    EXPECT_EQ(s.viewer.StepRayTrace(Options(), true, 0), 7);
    EXPECT_EQ(rt.resets, 1);

    // Without the background the render starts from black.
    rt.state = IZRTRenderer::kReady;
    // Back in the ready state the step starts a new render, so the step count begins again at 1
    // and does not go on from 3.
    EXPECT_EQ(s.viewer.StepRayTrace(Options(), false, 0), 10);
    EXPECT_FALSE(rt.startedWithBackground.back());
    EXPECT_EQ(s.viewer.GetRayTraceStepCount(), 1);
}

TEST_F(ViewerRayTrace, AWorldInStyle6Or7GetsNoBaseFrameAndStartsFromBlack) {
    for (int32_t worldStyle : {zrs::kRayTracing, zrs::kNone}) {
        // Scene and renderer are local to the loop, so background, recorded calls and picture are
        // empty at the start of each style.
        ZViewerScene scene;
        ZScriptedRTRenderer renderer;
        ZTestShapeParts box(true);
        PlainColor(box.material, 0, 0, 1);
        scene.Add(box.shape);
        scene.world.GetRayTraceQuality().renderMode = worldStyle;
        scene.camera.SetRenderStyle(zrs::kRayTracing);
        scene.services.renderer = &renderer;
        scene.services.made = false;
        // No marker is installed in this test, so the shape gets its bits directly. It would
        // qualify for the base frame; the world style alone is what rules it out.
        box.shape.SetStateBits(kTracedShape, true);
        ASSERT_TRUE(scene.OpenWindowed(kW, kH));
        // The fixture's Options() prepares the fixture's own camera, so this scene's context is
        // filled in by hand.
        CZDrawContext* o = scene.camera.GetDrawContext();
        o->camera = &scene.camera;
        o->renderMode = 0;
        // The base frame is refused outright, which the step below turns into a start without
        // background.
        EXPECT_FALSE(scene.viewer.RenderRayTraceBase(o, false, true)) << worldStyle;
        ASSERT_EQ(scene.viewer.PrepareRayTrace(true), 10);
        renderer.fillOnStart = true;
        (void)scene.viewer.StepRayTrace(o, true, 0);  // the test reads the picture it leaves
        EXPECT_TRUE(scene.viewer.GetBackgroundImage().empty()) << worldStyle;
        ASSERT_EQ(renderer.startedWithBackground, std::vector<bool>{false}) << worldStyle;
        ASSERT_EQ(renderer.image.size(), size_t(kW * kH * 3));
        // The scripted renderer fills its picture on start, so 9216 zero bytes show that it began
        // from black.
        EXPECT_EQ(std::count(renderer.image.begin(), renderer.image.end(), 0), kW * kH * 3);
    }
}

// --- Presentation ------------------------------------------------------------------------------------

TEST_F(ViewerRayTrace, ThePictureAppearsInTheFramePixelForPixel) {
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    FinishedPicture(0, 0, 0);
    // The first paint shows the base frame, not the picture; without it the paint below would be
    // that first one and the comparison would fail.
    PresentOnce();
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            uint8_t* p = &rt.image[size_t((y * kW + x) * 3)];
            // Red grows with x and green with y, and both stay within a byte (63 * 4 = 252, 47 * 5
            // = 235), so no two pixels are alike and a shifted or flipped copy shows up. Pixel
            // (10, 20) becomes 40, 100, 130.
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 5);
            p[2] = uint8_t((x * 7 + y * 3) & 0xFF);
        }
    Paint();
    int wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t* p = &rt.image[size_t((y * kW + x) * 3)];
            // Compared without tolerance, since a copy should not round. Mismatches are counted so
            // that a shifted picture gives one failure and not thousands. Picture row y meets
            // window row y from the bottom, so the picture's first row is the lowest.
            if (PresentedAt(*s.window, x, y) != Rgb{p[0], p[1], p[2]}) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// The box (ray-traced, opaque) at the origin; an ordinary object, a unit
// square at z = -2 half behind it. Only the part the box does not hide is
// drawn over the picture; a GLM projection of both predicts it.
TEST_F(ViewerRayTrace, AnOrdinaryObjectIsDrawnOverThePictureOnlyWhereTheDepthPassLetsIt) {
    ZTestShapeParts box(true), square(false);
    PlainColor(box.material, 0, 0, 1);
    PlainColor(square.material, 0, 1, 0);
    // The unit square is centred on this point and so covers x 0 to 1 and y -0.25 to 0.75, the
    // corners projected below.
    square.pose.SetPositionXYZ(0.5f, 0.25f, -2.0f);
    s.Add(box.shape);
    s.Add(square.shape);
    MarkWith({{&box.shape, kTracedShape}, {&square.shape, kCandidate}});
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    FinishedPicture(255, 0, 0);
    PresentOnce();
    Paint();

    // The camera: orthographic, view height 4, at z = 10 looking down -z.
    const double aspect = double(kW) / kH;
    // The half width is 2 * 64 / 48 = 2.67, so a unit measures 12 pixels both ways and a point
    // lands at (32 + 12x, 24 + 12y).
    const glm::dmat4 pv = glm::ortho(-2.0 * aspect, 2.0 * aspect, -2.0, 2.0, 1.0, 100.0) *
                          glm::lookAt(glm::dvec3(0, 0, 10), glm::dvec3(0, 0, 0), glm::dvec3(0, 1, 0));
    auto toPixels = [&](glm::dvec3 p) {
        const glm::dvec4 c = pv * glm::dvec4(p, 1.0);
        return glm::dvec2((c.x / c.w + 1) * 0.5 * kW, (c.y / c.w + 1) * 0.5 * kH);
    };
    // In pixels the box covers x 26 to 38 and y 18 to 30, the square x 32 to 44 and y 21 to 33.
    // They overlap in x 32 to 38, y 21 to 30. Depth does not move a point sideways in an
    // orthographic view.
    const glm::dvec2 boxLo = toPixels({-0.5, -0.5, 0.5}), boxHi = toPixels({0.5, 0.5, 0.5});
    const glm::dvec2 sqLo = toPixels({0.0, -0.25, -2.0}), sqHi = toPixels({1.0, 0.75, -2.0});
    // Inside and outside both keep a margin from the edge, so a pixel close to an edge is neither,
    // and the rasterizer's choice there does not matter.
    auto inside = [](glm::dvec2 lo, glm::dvec2 hi, double x, double y, double margin) {
        return x > lo.x + margin && x < hi.x - margin && y > lo.y + margin && y < hi.y - margin;
    };
    auto outside = [](glm::dvec2 lo, glm::dvec2 hi, double x, double y, double margin) {
        return x < lo.x - margin || x > hi.x + margin || y < lo.y - margin || y > hi.y + margin;
    };
    int green = 0, red = 0, wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const Rgb c = PresentedAt(*s.window, x, y);
            const bool inSquare = inside(sqLo, sqHi, cx, cy, 1.0);
            const bool clearOfSquare = outside(sqLo, sqHi, cx, cy, 1.0);
            const bool inBox = inside(boxLo, boxHi, cx, cy, 1.0);
            const bool clearOfBox = outside(boxLo, boxHi, cx, cy, 1.0);
            Rgb expected;
            // Pixel (41, 25) is in the square and clear of the box, so green. Pixel (35, 25) is in
            // both and stays red: the box is nearer and hides the square although the box itself
            // is not painted over the picture.
            if (inSquare && clearOfBox) {
                expected = {0, 255, 0};
                ++green;
            } else if (clearOfSquare || inBox) {
                expected = {255, 0, 0};
                ++red;
            } else {
                continue;  // within a pixel of an edge
            }
            if (!Near(c, expected)) {
                ++wrong;
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << Text(c) << " against "
                              << Text(expected);
                // Gives up after the sixth wrong pixel to keep the log readable.
                if (wrong > 5) return;
            }
        }
    // These bounds leave 46 green pixels. The minimum counts guard against a comparison that
    // skipped everything and so found nothing wrong.
    EXPECT_GT(green, 20);
    EXPECT_GT(red, 1000);
}

TEST_F(ViewerRayTrace, DraggingTheCameraShowsTheOpenGLBaseFrameInstead) {
    ZTestShapeParts box(true);
    PlainColor(box.material, 0, 0, 1);
    s.Add(box.shape);
    MarkWith({{&box.shape, kTracedShape}});
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    FinishedPicture(255, 0, 0);
    PresentOnce();
    Paint();
    // Establishes that the picture was showing before the drag, so the blue found afterwards is a
    // real change.
    ASSERT_TRUE(Near(PresentedAt(*s.window, 32, 24), {255, 0, 0}));

    // Both flags matter: with the camera itself moving the old picture no longer fits the view, so
    // the base frame replaces it. The next test sets the first flag alone and keeps the picture.
    s.framework.fake.manipulated = true;
    s.framework.fake.manipulatedCamera = true;
    Paint();
    EXPECT_TRUE(Near(PresentedAt(*s.window, 32, 24), {0, 0, 255})) << Text(PresentedAt(*s.window, 32, 24));
    EXPECT_TRUE(Near(PresentedAt(*s.window, 2, 2), {26, 51, 77})) << "the background colour";
    // With the whole view redrawn there is no need to ask the renderer which shapes moved.
    EXPECT_EQ(rt.collections, 0);
    // The redraw request asks nothing of the renderer while a pose moves.
    s.viewer.Render(false, false, 0);
    EXPECT_TRUE(rt.continueBudgets.empty());
    EXPECT_TRUE(rt.startBudgets.empty());
}

TEST_F(ViewerRayTrace, DraggingAnObjectRedrawsOnlyItAndTheNonRayTracedOnesOverThePicture) {
    ZTestShapeParts dragged(true), still(true), ordinary(true), hidden(true);
    PlainColor(dragged.material, 0, 0, 1);
    PlainColor(still.material, 1, 1, 0);
    PlainColor(ordinary.material, 0, 1, 0);
    PlainColor(hidden.material, 1, 1, 1);
    // At 12 pixels a unit, 1.5 units are 18 pixels and 1.2 units about 14. The boxes are 12 pixels
    // wide, so the four do not touch and each sample below falls within a single one.
    still.pose.SetPositionXYZ(-1.5f, 0, 0);
    ordinary.pose.SetPositionXYZ(0, 1.2f, 0);
    hidden.pose.SetPositionXYZ(0, -1.2f, 0);
    for (ZTestShapeParts* p : {&dragged, &still, &ordinary, &hidden}) s.Add(p->shape);
    // The fourth shape is left out on purpose and so carries neither bit.
    MarkWith({{&dragged.shape, kTracedShape}, {&still.shape, kTracedShape}, {&ordinary.shape, kCandidate}});
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    FinishedPicture(255, 0, 0);
    PresentOnce();
    Paint();

    // Dragged to the right, the renderer reports it moved.
    dragged.pose.SetPositionXYZ(1.5f, 0, 0);
    // Just the general flag is set, not the camera one, so the picture stays and objects are drawn
    // over it.
    s.framework.fake.manipulated = true;
    rt.movedShapes = {&dragged.shape};
    Paint();
    EXPECT_EQ(rt.collections, 1);
    const int x1 = 32 + 18, xStill = 32 - 18;
    EXPECT_TRUE(Near(PresentedAt(*s.window, x1, 24), {0, 0, 255}))
        << "dragged " << Text(PresentedAt(*s.window, x1, 24));
    // The picture is not retouched: the place the shape left still shows what was rendered there,
    // red and not the background colour.
    EXPECT_TRUE(Near(PresentedAt(*s.window, 32, 24), {255, 0, 0})) << "its old place shows the picture";
    // The still shape is yellow in OpenGL, so red here means that it was not drawn again.
    EXPECT_TRUE(Near(PresentedAt(*s.window, xStill, 24), {255, 0, 0})) << "a still ray-traced shape";
    EXPECT_TRUE(Near(PresentedAt(*s.window, 32, 24 + 14), {0, 255, 0})) << "the non-ray-traced object";
    EXPECT_TRUE(Near(PresentedAt(*s.window, 32, 24 - 14), {255, 0, 0})) << "no candidate: not drawn";
}

// --- Progress bar ------------------------------------------------------------------------------------------

TEST_F(ViewerRayTrace, ProgressBarSizePlaceColoursAndInnerBar) {
    struct Case {
        const char* what;
        int32_t w, h;
        float progress;
        bool bar;
    };
    // The bar is 80 % of the port's width but at most 300 pixels: 400 gives 320, cut to 300, and
    // 200 gives 160. The last two rows expect no bar, one for the low port and one for the
    // completed progress.
    const Case cases[] = {
        {"a wide port: 300 pixels", 400, 100, 0.5f, true},
        {"a narrow port: 80 %", 200, 100, 0.25f, true},
        {"no inner bar at 0", 400, 100, 0.0f, true},
        {"a 50-pixel port", 400, 50, 0.5f, false},
        {"progress 1", 400, 100, 1.0f, false},
    };
    for (const Case& c : cases) {
        // Port sizes differ from row to row, so each case opens its own scene and renderer.
        ZViewerScene scene;
        ZScriptedRTRenderer renderer;
        scene.world.GetRayTraceQuality().renderMode = zrs::kGouraud;
        scene.camera.SetRenderStyle(zrs::kRayTracing);
        // The background is the same grey as the picture below, so a pixel off the bar reads 128
        // whichever of the two it comes from.
        scene.camera.SetBackgroundColorRGB(0.5f, 0.5f, 0.5f);
        scene.services.renderer = &renderer;
        scene.services.made = false;
        ASSERT_TRUE(scene.OpenWindowed(c.w, c.h));
        ASSERT_EQ(scene.viewer.PrepareRayTrace(true), 10);
        renderer.state = 2;
        renderer.progress = c.progress;
        renderer.imageValid = true;
        renderer.FillImage(128, 128, 128);
        scene.viewer.Paint(false, false, ZRect{0, 0, c.w, c.h});  // base frame: nothing to draw
        scene.viewer.Paint(false, false, ZRect{0, 0, c.w, c.h});
        const ZTestWindow& win = *scene.window;
        const Rgb grey{128, 128, 128};
        const Rgb fill{102, 102, 102};   // 128 × 0.8
        // 102 + (255 - 102) / 2 = 178.5; the tolerance of 2 takes either rounding.
        const Rgb inner{178, 178, 178};  // half white over the fill
        const int cx = c.w / 2;
        // Half the bar's width: min(150, 160) = 150 for the 400-pixel ports and min(150, 80) = 80
        // for the narrow one.
        const int half = std::min(150, int(std::lround(0.4 * c.w)));
        if (!c.bar) {
            // One column through the middle of the port is enough, since a bar would be centred
            // and cross it.
            for (int y = 0; y < c.h; ++y)
                EXPECT_TRUE(Near(PresentedAt(win, cx, y), grey)) << c.what << " row " << y;
            continue;
        }
        // Outline rows at 24 and 36 pixels above the bottom, white.
        EXPECT_TRUE(Near(PresentedAt(win, cx - half / 2, 24), {255, 255, 255}, 2) ||
                    Near(PresentedAt(win, cx - half / 2, 23), {255, 255, 255}, 2))
            << c.what << " lower edge " << Text(PresentedAt(win, cx - half / 2, 24));
        EXPECT_TRUE(Near(PresentedAt(win, cx - half / 2, 35), {255, 255, 255}, 2) ||
                    Near(PresentedAt(win, cx - half / 2, 36), {255, 255, 255}, 2))
            << c.what << " upper edge " << Text(PresentedAt(win, cx - half / 2, 35));
        // Left and right ends of the bar.
        EXPECT_TRUE(Near(PresentedAt(win, cx - half - 3, 30), grey)) << c.what;
        EXPECT_TRUE(Near(PresentedAt(win, cx + half + 3, 30), grey)) << c.what;
        EXPECT_TRUE(Near(PresentedAt(win, cx + half - 3, 30), fill, 2)) << c.what << " right end";
        EXPECT_TRUE(Near(PresentedAt(win, cx - half - 1, 30), {255, 255, 255}, 2) ||
                    Near(PresentedAt(win, cx - half, 30), {255, 255, 255}, 2))
            << c.what << " left end " << Text(PresentedAt(win, cx - half - 1, 30))
            << Text(PresentedAt(win, cx - half, 30));
        // Below and above the bar: the picture.
        EXPECT_TRUE(Near(PresentedAt(win, cx, 20), grey)) << c.what;
        EXPECT_TRUE(Near(PresentedAt(win, cx, 40), grey)) << c.what;
        // Inside: the fill at 0.2 right of the inner bar's end, the inner bar
        // (half white) left of it.
        const int end = cx - half + int(std::lround(c.progress * 2 * half));
        EXPECT_TRUE(Near(PresentedAt(win, std::min(end + 4, cx + half - 4), 30), fill, 2))
            << c.what << " fill " << Text(PresentedAt(win, end + 4, 30));
        if (c.progress > 0) {
            EXPECT_TRUE(Near(PresentedAt(win, end - 4, 30), inner, 2))
                << c.what << " inner " << Text(PresentedAt(win, end - 4, 30));
        } else {
            // With progress 0 the end coincides with the bar's left edge, so the sample just
            // inside that edge has to be plain fill.
            EXPECT_TRUE(Near(PresentedAt(win, cx - half + 6, 30), fill, 2)) << c.what;
        }
    }
}

// --- Redraw request and read-back ------------------------------------------------------------------------

TEST_F(ViewerRayTrace, EachRedrawRequestPreparesAndRunsOneStep) {
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    // A refinement is pending before anything has been rendered, and no explicit prepare call is
    // made here: the redraw request does that itself.
    EXPECT_TRUE(s.viewer.HasPendingRefinement());
    s.viewer.Render(false, false, 0);
    // The first request starts the render; the two that follow continue it, which makes three
    // steps in all.
    EXPECT_EQ(rt.startBudgets.size(), 1u);
    rt.progress = 0.3f;
    s.viewer.Render(false, false, 0);
    s.viewer.Render(false, false, 0);
    EXPECT_EQ(rt.continueBudgets.size(), 2u);
    EXPECT_EQ(s.viewer.GetRayTraceStepCount(), 3);
    rt.state = IZRTRenderer::kFinished;
    s.viewer.Render(false, false, 0);
    EXPECT_EQ(rt.continueBudgets.size(), 2u) << "a finished render takes no step";
    // The requests also reached the owner as rectangles to redraw.
    EXPECT_FALSE(s.owner.rects.empty());
}

TEST_F(ViewerRayTrace, ReadBackPreparesStepsOnceWithAnHourAndNeedsAFinishedRender) {
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    ZReadBackImage out;
    // The scripted start answers 10, work left over. Reading back takes one step and does not loop
    // until done, so the call fails and hands out no pixels.
    rt.startResult = 10;
    EXPECT_EQ(s.viewer.ReadBack(false, false, true, 0, out), -1);
    EXPECT_EQ(out.pixels, nullptr);
    // 3600000 milliseconds are an hour, used in place of the world's interval. The read-back
    // starts from black, without the OpenGL background.
    ASSERT_EQ(rt.startBudgets, std::vector<int32_t>{3600000});
    EXPECT_EQ(rt.startedWithBackground, std::vector<bool>{false});

    rt.continueResult = -1;
    EXPECT_EQ(s.viewer.ReadBack(false, false, true, 0, out), -1);
    // The second call goes on with the render already started; a failing step is reported as -1 as
    // well.
    ASSERT_EQ(rt.continueBudgets, std::vector<int32_t>{3600000});

    rt.continueResult = 7;
    rt.stateAfterContinue = IZRTRenderer::kFinished;
    rt.imageValid = true;
    rt.FillImage(10, 200, 30);
    // The step now ends in the finished state, which is what the read-back requires. ASSERT is
    // used because the pixels are read right after.
    ASSERT_EQ(s.viewer.ReadBack(false, false, true, 0, out), 7);
    ASSERT_EQ(out.width, kW);
    ASSERT_EQ(out.height, kH);
    EXPECT_EQ(std::vector<uint8_t>(out.pixels, out.pixels + kW * kH * 3), rt.image)
        << "the finished picture, though the view never presented one";
    // Two continued steps in total: the failed one and the one that finished.
    EXPECT_EQ(rt.continueBudgets.size(), 2u);
    // Finished: no further step.
    ASSERT_EQ(s.viewer.ReadBack(false, false, true, 0, out), 7);
    EXPECT_EQ(rt.continueBudgets.size(), 2u);
    EXPECT_EQ(rt.startBudgets.size(), 1u);
}

TEST_F(ViewerRayTrace, WithoutAFactoryStyle6PaintsNothingNew) {
    s.services.renderer = nullptr;
    ASSERT_TRUE(s.OpenWindowed(kW, kH));
    // Counted after the window is opened, so that anything presented while opening does not enter
    // the comparison.
    const int before = s.window->presents;
    Paint();
    s.viewer.Render(false, false, 0);
    EXPECT_EQ(s.window->presents, before);
    ZReadBackImage out;
    // Without a renderer the read-back fails too; it does not fall back to an OpenGL picture.
    EXPECT_EQ(s.viewer.ReadBack(false, false, true, 0, out), -1);
}

}  // namespace viewer_ray_trace_test
