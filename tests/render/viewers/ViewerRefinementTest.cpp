// Refinement of a still view: accumulation anti-aliasing against exact
// sample coverage and analytic area coverage, the paints that converge, the
// restart rules, the read-back's stored image, the multisample hold, the
// pending-refinement answer (also through the update scheduler) and the
// style cross-fade on a manual clock.
#include "foundation/runtime/Result.h"
#include "framework/loop/ScheduledViewer3D.h"
#include "framework/loop/UpdateScheduler.h"
#include "platform/system/TimeSource.h"
#include "render/media/ImageBuffer.h"
#include "render/viewers/Viewer3D.h"
#include "tests/render/ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace viewer_refinement_test {

// Window pixels of the triangle's corners, in sixteenths of a pixel, x to the
// right and y upwards from the lower-left corner of the 64 x 48 port. On the
// sixteenth grid the rasteriser's snapping changes nothing, and no sample
// point of the 4- and 8-position tables lies on an edge.
constexpr int32_t kCorners[3][2] = {{86, 71}, {939, 212}, {329, 700}};
constexpr int32_t kWidth = 64, kHeight = 48;
// 12 pixels a world unit: the camera's view height 4 over 48 rows; the view
// centre at pixel (32, 24).
constexpr double kPixelsPerUnit = 12.0;

struct Pt {
    double x, y;
};

Pt Corner(int32_t i) {
    return {kCorners[i][0] / 16.0, kCorners[i][1] / 16.0};
}

// Twice the signed area of (a, b, c): positive when c lies left of a → b.
double Cross(Pt a, Pt b, Pt c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The exact half-plane test, in sixteenths (integers, so no rounding); the
// corners run counter-clockwise. `tie` is set for a point on an edge.
bool InsideExact(double x, double y, bool* tie = nullptr) {
    const auto sx = static_cast<int64_t>(std::llround(x * 4096.0));
    const auto sy = static_cast<int64_t>(std::llround(y * 4096.0));
    bool inside = true;
    for (int32_t i = 0; i < 3; ++i) {
        const int64_t ax = kCorners[i][0] * 256, ay = kCorners[i][1] * 256;
        const int64_t bx = kCorners[(i + 1) % 3][0] * 256, by = kCorners[(i + 1) % 3][1] * 256;
        const int64_t c = (bx - ax) * (sy - ay) - (by - ay) * (sx - ax);
        if (c == 0 && tie) *tie = true;
        if (c <= 0) inside = false;
    }
    return inside;
}

// The distance in pixels from (x, y) to the nearest edge line.
double EdgeDistance(double x, double y) {
    double d = 1e9;
    for (int32_t i = 0; i < 3; ++i) {
        const Pt a = Corner(i), b = Corner((i + 1) % 3);
        d = std::min(d, std::fabs(Cross(a, b, {x, y})) / std::hypot(b.x - a.x, b.y - a.y));
    }
    return d;
}

// The share of a table's sample points (passes [0, count)) of pixel (px, py)
// inside the triangle. Points on the sixteenth grid are decided exactly;
// -1 when a point off that grid (the 3-position table's) lies too close to
// an edge for the rasteriser's fixed point to decide as double does.
double SampleShare(int32_t px, int32_t py, const ZJitterTable& table, int32_t count) {
    int32_t in = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double x = px + static_cast<double>(table.positions[i][0]);
        const double y = py + static_cast<double>(table.positions[i][1]);
        const bool onGrid = x * 16.0 == std::floor(x * 16.0) && y * 16.0 == std::floor(y * 16.0);
        if (!onGrid && EdgeDistance(x, y) < 1.0 / 64.0) return -1.0;
        if (InsideExact(x, y)) ++in;
    }
    return static_cast<double>(in) / count;
}

// The engine's time source is a manual clock while it lives.
struct ZWallClock {
    explicit ZWallClock(uint32_t ms) : clock(ms) { ZSetTimeSource(&clock); }
    ~ZWallClock() { ZSetTimeSource(nullptr); }
    ZWallClock(const ZWallClock&) = delete;
    ZWallClock& operator=(const ZWallClock&) = delete;
    CZManualClock clock;
};

// The area of the unit pixel (px, py) inside the triangle: the square
// clipped by each edge's half-plane (Sutherland-Hodgman, in double).
double AreaCoverage(int32_t px, int32_t py) {
    std::vector<Pt> poly{
        {double(px), double(py)}, {px + 1.0, double(py)}, {px + 1.0, py + 1.0}, {double(px), py + 1.0}};
    for (int32_t i = 0; i < 3 && !poly.empty(); ++i) {
        const Pt a = Corner(i), b = Corner((i + 1) % 3);
        std::vector<Pt> out;
        for (size_t k = 0; k < poly.size(); ++k) {
            const Pt p = poly[k], q = poly[(k + 1) % poly.size()];
            const double dp = Cross(a, b, p), dq = Cross(a, b, q);
            if (dp >= 0) out.push_back(p);
            if ((dp >= 0) != (dq >= 0)) {
                const double t = dp / (dp - dq);
                out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
        poly = std::move(out);
    }
    double area = 0;
    for (size_t k = 0; k < poly.size(); ++k) {
        const Pt p = poly[k], q = poly[(k + 1) % poly.size()];
        area += p.x * q.y - q.x * p.y;
    }
    return std::fabs(area) / 2.0;
}

// Draws the triangle, unlit and white (nothing in the smooth-line pass).
class ZTriangleShader : public IZShapeShader {
public:
    void Render(CZShape*, CZDrawContext* context, IZGraphPort* port) override {
        auto* p = dynamic_cast<IZGraphPort3D*>(port);
        if (!p || (context && context->edgePass)) return;
        ++draws;
        p->DisableLighting();
        const float white[4] = {1, 1, 1, 1};
        p->SetColorV(white);
        p->BeginTriangles();
        for (int32_t i = 0; i < 3; ++i) {
            const Pt c = Corner(i);
            const float v[3] = {static_cast<float>((c.x - kWidth / 2.0) / kPixelsPerUnit) - offset,
                                static_cast<float>((c.y - kHeight / 2.0) / kPixelsPerUnit), 0.0f};
            p->Vertex(v);
        }
        p->End();
    }
    void SetGeometry(CZEntity*) override {}
    void SetStateByte(uint8_t) override {}
    int32_t draws = 0;
    // World units the triangle is moved left: a scene change.
    float offset = 0.0f;
};

// The white triangle on black in a windowed 64 x 48 view, camera in style
// 1 (unlit) with anti-aliasing mode 3.
struct TriangleScene {
    explicit TriangleScene(int32_t quality = 3, int32_t accumPreference = 0) {
        s.camera.SetRenderStyle(1);
        s.camera.SetBackgroundColorRGB(0, 0, 0);
        s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 3);
        s.camera.SetLong(CZCamera::kAntiAliasQuality, 0, quality);
        shape.SetKS(&pose);
        shape.SetGeometry(&bounds);
        shape.SetMaterial(&material, false);
        shape.SetShader(0, &shader);
        s.Add(shape);
        s.services.windowedAccumPreference = accumPreference;
    }
    ~TriangleScene() {
        shape.SetShader(0, nullptr);
        shape.Reset();
    }
    bool Open() { return s.OpenWindowed(kWidth, kHeight); }
    void Paint() { s.viewer.Paint(false, false, ZRect{0, 0, kWidth, kHeight}); }
    // The presented byte of pixel (x, y), y upwards (the red channel; the
    // frame is grey).
    int32_t Shown(int32_t x, int32_t y) const { return s.window->At(x, kHeight - 1 - y)[0]; }
    std::vector<int32_t> ShownFrame() const {
        std::vector<int32_t> f;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) f.push_back(Shown(x, y));
        return f;
    }
    CZGraphPort_OGL* Port() const { return dynamic_cast<CZGraphPort_OGL*>(s.viewer.GetPort()); }

    ZViewerScene s;
    CZFullKS pose;
    CZMeshCube bounds;
    CZMaterial material;
    ZTriangleShader shader;
    CZShape shape;
};

// Every pixel shows the share of the first `passes` samples of the table
// (each pixel's byte within 2 of share × 255); answers the pixels checked.
int32_t ExpectShares(const TriangleScene& t, const ZJitterTable& table, int32_t passes, const char* what) {
    int32_t checked = 0, failures = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const double share = SampleShare(x, y, table, passes);
            if (share < 0) continue;
            ++checked;
            const int32_t expected = static_cast<int32_t>(std::lround(share * 255.0));
            if (std::abs(t.Shown(x, y) - expected) > 2 && ++failures <= 5)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") shows " << t.Shown(x, y)
                              << ", the share of " << passes << " samples is " << expected;
        }
    }
    return checked;
}

// --- Edges against coverage -----------------------------------------------------------------

TEST(ViewerRefinement, EdgesAtQualityThreeShowTheShareOfEightJitteredSamplesNearTheirAreaCoverage) {
    TriangleScene t(3);
    ASSERT_TRUE(t.Open());
    ASSERT_FALSE(t.Port()->IsHardwareAccumulation()) << "a format without accumulation bits";
    const ZJitterTable table = ZAccumJitterTable(8);
    ASSERT_EQ(table.count, 8);
    for (int32_t i = 0; i < 8; ++i) t.Paint();
    // The corners land on the intended window pixels, far closer than the
    // sixteenth grid.
    for (int32_t c = 0; c < 3; ++c) {
        const Pt want = Corner(c);
        const CZVector3 world(static_cast<float>((want.x - kWidth / 2.0) / kPixelsPerUnit),
                              static_cast<float>((want.y - kHeight / 2.0) / kPixelsPerUnit), 0.0f);
        CZVector3 window;
        ASSERT_TRUE(t.s.camera.ProjectPointOnPort(world, *t.s.viewer.GetPort(), window));
        EXPECT_NEAR(window.x, want.x, 1e-3);
        EXPECT_NEAR(window.y, want.y, 1e-3);
    }
    ASSERT_EQ(t.s.viewer.GetAccumulatedPasses(), 8);
    EXPECT_FALSE(t.s.viewer.IsRestartPending());

    bool tie = false;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int32_t i = 0; i < 8; ++i)
                InsideExact(x + double(table.positions[i][0]), y + double(table.positions[i][1]), &tie);
    ASSERT_FALSE(tie) << "the fixture needs no sample on an edge";

    EXPECT_EQ(ExpectShares(t, table, 8, "quality 3"), kWidth * kHeight);
    int32_t partial = 0, nearArea = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const double share = SampleShare(x, y, table, 8);
            if (share <= 0 || share >= 1) continue;
            ++partial;
            // Away from the corners each pixel meets one straight edge.
            bool nearCorner = false;
            for (int32_t c = 0; c < 3; ++c)
                nearCorner |= std::hypot(x + 0.5 - Corner(c).x, y + 0.5 - Corner(c).y) < 2.5;
            if (nearCorner) continue;
            ++nearArea;
            const double area = AreaCoverage(x, y);
            EXPECT_LE(std::fabs(t.Shown(x, y) / 255.0 - area), 0.25 + 2.0 / 255.0)
                << "pixel (" << x << ", " << y << ") shows " << t.Shown(x, y) << ", area " << area;
        }
    }
    EXPECT_GT(partial, 60) << "the slanted edges cross many pixels";
    EXPECT_GT(nearArea, 50);

    // The stored image is the presented one.
    ZReadBackImage image;
    ASSERT_EQ(t.s.viewer.ReadBack(false, false, false, 3, image), 7);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(image.pixels[(y * kWidth + x) * 3], t.Shown(x, y)) << x << ", " << y;
}

TEST(ViewerRefinement, TheAccumulationBufferAndTheSoftwareImagesGiveTheSameFrame) {
    std::vector<int32_t> frames[2];
    for (int32_t preference : {0, 1}) {
        SCOPED_TRACE(preference);
        TriangleScene t(3, preference);
        ASSERT_TRUE(t.Open());
        EXPECT_EQ(t.Port()->IsHardwareAccumulation(), preference == 1);
        for (int32_t i = 0; i < 8; ++i) t.Paint();
        frames[preference] = t.ShownFrame();
        if (preference == 1) ExpectShares(t, ZAccumJitterTable(8), 8, "glAccum");
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    int32_t worst = 0;
    for (size_t i = 0; i < frames[0].size(); ++i)
        worst = std::max(worst, std::abs(frames[0][i] - frames[1][i]));
    EXPECT_LE(worst, 1);
}

// --- Accumulation paints --------------------------------------------------------------------

TEST(ViewerRefinement, QualitiesConvergeAfterTheirPassCountsAndTheFirstPaintShowsOnePassAtFullBrightness) {
    struct Case {
        int32_t quality, passes;
    };
    for (const Case c : {Case{1, 3}, Case{2, 4}, Case{3, 8}}) {
        SCOPED_TRACE(c.quality);
        TriangleScene t(c.quality);
        ASSERT_TRUE(t.Open());
        const ZJitterTable table = ZAccumJitterTable(ZAccumPassCount(c.quality));
        ASSERT_EQ(table.count, c.passes);
        for (int32_t paint = 1; paint <= c.passes; ++paint) {
            EXPECT_TRUE(t.s.viewer.HasPendingRefinement()) << "before paint " << paint;
            t.Paint();
            EXPECT_EQ(t.s.viewer.GetAccumulatedPasses(), paint);
            EXPECT_EQ(t.s.window->presents, paint);
            // Each paint shows the average of the passes so far: the first
            // one pass at full brightness.
            if (paint == 1 || paint == c.passes) {
                EXPECT_GT(ExpectShares(t, table, paint, "paint"), kWidth * kHeight * 9 / 10);
            }
        }
        EXPECT_FALSE(t.s.viewer.HasPendingRefinement());
        EXPECT_FALSE(t.s.viewer.IsRestartPending());
        const std::vector<int32_t> converged = t.ShownFrame();
        const int32_t frames = t.s.services.framesBegun, draws = t.shader.draws;
        for (int32_t i = 0; i < 3; ++i) t.Paint();
        EXPECT_EQ(t.s.viewer.GetAccumulatedPasses(), c.passes);
        EXPECT_EQ(t.s.services.framesBegun, frames) << "a converged paint draws nothing";
        EXPECT_EQ(t.shader.draws, draws);
        EXPECT_EQ(t.s.window->presents, c.passes + 3) << "but presents the stored image";
        EXPECT_EQ(t.ShownFrame(), converged);
    }
}

TEST(ViewerRefinement, PassCountsAndJitterTablesOfEveryQuality) {
    EXPECT_EQ(ZAccumPassCount(1), 3);
    EXPECT_EQ(ZAccumPassCount(2), 4);
    EXPECT_EQ(ZAccumPassCount(3), 8);
    EXPECT_EQ(ZAccumPassCount(0), 4);
    EXPECT_EQ(ZAccumPassCount(7), 4);
    for (int32_t n : {2, 5, 6, 0}) EXPECT_EQ(ZAccumJitterTable(n).count, 4) << n;
    EXPECT_FLOAT_EQ(ZAccumJitterTable(3).positions[1][0], 0.7806016f);
    EXPECT_FLOAT_EQ(ZAccumJitterTable(8).positions[7][1], 0.3125f);
    EXPECT_FLOAT_EQ(ZAccumJitterTable(4).positions[3][0], 0.625f);
}

TEST(ViewerRefinement, AConvergedWindowedViewStopsInvalidatingOneTickAfterItsLastPass) {
    TriangleScene t(3);
    ASSERT_TRUE(t.Open());
    const auto empty = [](const ZRect& r) { return r.right <= r.left || r.bottom <= r.top; };
    int32_t paints = 0;
    std::vector<bool> invalidated;
    for (int32_t tick = 0; tick < 12; ++tick) {
        t.s.viewer.Render(false, false, 0);
        ASSERT_FALSE(t.s.owner.rects.empty());
        const bool any = !empty(t.s.owner.rects.back());
        invalidated.push_back(any);
        if (any) {
            t.Paint();
            ++paints;
        }
    }
    // Eight ticks draw the passes; the ninth invalidates the last frame's
    // rectangle once more (its paint copies the stored image); then nothing.
    const std::vector<bool> expected{true, true, true, true,  true,  true,
                                     true, true, true, false, false, false};
    EXPECT_EQ(invalidated, expected);
    EXPECT_EQ(paints, 9);
    EXPECT_EQ(t.shader.draws, 8);
}

TEST(ViewerRefinement, EachRestartCauseStartsAgainAtPassZero) {
    struct Cause {
        const char* what;
        std::function<void(TriangleScene&)> apply;  // then one paint
        std::function<void(TriangleScene&)> undo;   // then one more paint
    };
    const auto none = [](TriangleScene&) {};
    const Cause causes[] = {
        {"SetCamera", [](TriangleScene& t) { t.s.viewer.SetCamera(&t.s.camera); }, none},
        {"resize",
         [](TriangleScene& t) {
             EXPECT_EQ(zr::kOk, t.s.viewer.Resize(kWidth, kHeight + 1));
             EXPECT_EQ(zr::kOk, t.s.viewer.Resize(kWidth, kHeight));
         },
         none},
        {"RestartRefinement", [](TriangleScene& t) { t.s.viewer.RestartRefinement(); }, none},
        {"read-back",
         [](TriangleScene& t) {
             ZReadBackImage image;
             ASSERT_EQ(t.s.viewer.ReadBack(false, false, false, 0, image), 7);
         },
         none},
        {"running clock under automatic control",
         [](TriangleScene& t) {
             t.s.framework.GetScheduler()->EnableAutoClockControl();
             t.s.clock.SetPlaying(true);
             t.Paint();
         },
         [](TriangleScene& t) { t.s.clock.SetPlaying(false); }},
        {"standard view",
         [](TriangleScene& t) {
             t.s.camera.SetWorldIndex(4093);
             t.Paint();
         },
         [](TriangleScene& t) { t.s.camera.SetWorldIndex(0); }},
        {"style change",
         [](TriangleScene& t) {
             t.s.camera.SetRenderStyle(8);
             t.Paint();
         },
         [](TriangleScene& t) {
             t.s.camera.SetRenderStyle(1);
             t.Paint();  // the change back is a style change too
         }},
        {"mode other than 3",
         [](TriangleScene& t) {
             t.s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 1);
             t.Paint();
         },
         [](TriangleScene& t) { t.s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 3); }},
    };
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.what);
        TriangleScene t(3);
        ASSERT_TRUE(t.Open());
        for (int32_t i = 0; i < 8; ++i) t.Paint();
        ASSERT_FALSE(t.s.viewer.HasPendingRefinement());
        cause.apply(t);
        cause.undo(t);
        EXPECT_TRUE(t.s.viewer.HasPendingRefinement());
        EXPECT_EQ(t.s.viewer.GetAccumulatedPasses(), 0);
        EXPECT_TRUE(t.s.viewer.IsRestartPending());
        t.Paint();
        EXPECT_EQ(t.s.viewer.GetAccumulatedPasses(), 1);
        ExpectShares(t, ZAccumJitterTable(8), 1, "pass 0 again");
    }
}

TEST(ViewerRefinement, AReadBackWithAQualityAfterConvergenceReturnsTheStoredImageWithoutDrawing) {
    TriangleScene t(3);
    ASSERT_TRUE(t.Open());
    for (int32_t i = 0; i < 8; ++i) t.Paint();
    const int32_t draws = t.shader.draws;
    ZReadBackImage image;
    ASSERT_EQ(t.s.viewer.ReadBack(false, false, false, 3, image), 7);
    EXPECT_EQ(t.shader.draws, draws);
    EXPECT_EQ(t.s.viewer.GetAccumulatedPasses(), 8);
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.pixelKind, 2);
    // Forced, the read-back draws every pass at once without presenting.
    const int32_t presents = t.s.window->presents;
    ASSERT_EQ(t.s.viewer.ReadBack(false, false, true, 3, image), 7);
    EXPECT_EQ(t.shader.draws, draws + 8);
    EXPECT_EQ(t.s.window->presents, presents);
    EXPECT_FALSE(t.s.viewer.IsRestartPending());
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(image.pixels[(y * kWidth + x) * 3], t.Shown(x, y)) << x << ", " << y;
}

TEST(ViewerRefinement, NarrowAndOddPortsReadBackIntoExactlyTheirPixels) {
    for (int32_t preference : {0, 1}) {
        for (const std::array<int32_t, 2> size :
             {std::array<int32_t, 2>{1, 5}, std::array<int32_t, 2>{641, 3}}) {
            SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << " accumulation " << preference);
            ZViewerScene s;
            s.services.windowedAccumPreference = preference;
            s.camera.SetBackgroundColorRGB(0.2f, 0.4f, 0.6f);
            s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 3);
            s.camera.SetLong(CZCamera::kAntiAliasQuality, 0, 3);
            ASSERT_TRUE(s.OpenWindowed(size[0], size[1]));
            for (int32_t i = 0; i < 8; ++i) s.viewer.Paint(false, false, ZRect{0, 0, size[0], size[1]});
            ZReadBackImage image;
            ASSERT_EQ(s.viewer.ReadBack(false, false, true, 3, image), 7);
            ASSERT_EQ(image.width, size[0]);
            ASSERT_EQ(image.height, size[1]);
            // The last pixel is written (a row padded to four bytes would
            // have shifted it) and read within bounds.
            const uint8_t* last = image.pixels + (size[0] * size[1] - 1) * 3;
            EXPECT_NEAR(last[0], 51, 2);
            EXPECT_NEAR(last[1], 102, 2);
            EXPECT_NEAR(last[2], 153, 2);
            CZImageBuffer buffer;
            ASSERT_EQ(s.viewer.ReadPixels(false, false, false, 3, buffer), 7);
            EXPECT_EQ(buffer.GetWidth(), size[0]);
        }
    }
}

// --- Pending refinement ---------------------------------------------------------------------

TEST(ViewerRefinement, PendingRefinementFollowsItsCases) {
    struct Case {
        const char* what;
        std::function<void(TriangleScene&)> setUp;
        bool pending;
    };
    const Case cases[] = {
        {"no camera", [](TriangleScene& t) { t.s.viewer.SetCamera(nullptr); }, false},
        {"mode 3 before any pass", [](TriangleScene&) {}, true},
        {"mode 3 part way",
         [](TriangleScene& t) {
             t.Paint();
             t.Paint();
         },
         true},
        {"mode 3 converged",
         [](TriangleScene& t) {
             for (int32_t i = 0; i < 8; ++i) t.Paint();
         },
         false},
        {"mode 3 converged, image freed",
         [](TriangleScene& t) {
             for (int32_t i = 0; i < 8; ++i) t.Paint();
             t.s.viewer.FreeImages();
         },
         true},
        {"mode other than 3", [](TriangleScene& t) { t.s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 1); },
         false},
        {"standard view", [](TriangleScene& t) { t.s.camera.SetWorldIndex(4093); }, false},
        {"ray tracing", [](TriangleScene& t) { t.s.camera.SetRenderStyle(6); }, true},
        {"a fade running in a standard view",
         [](TriangleScene& t) {
             t.s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 1);
             t.s.camera.SetStyleFadeTime(1.0f);
             t.s.camera.SetRenderStyle(2);
             t.s.camera.SetWorldIndex(4093);
             t.Paint();
         },
         true},
    };
    ZWallClock wall(5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriangleScene t(3);
        ASSERT_TRUE(t.Open());
        c.setUp(t);
        EXPECT_EQ(t.s.viewer.HasPendingRefinement(), c.pending);
    }
}

TEST(ViewerRefinement, TheSchedulerRedrawsAStillViewEveryTickUntilItConverges) {
    TriangleScene t(3);
    ASSERT_TRUE(t.Open());
    t.s.viewer.SetIsCurrent();
    CZScheduledViewer3D scheduled(t.s.viewer);
    CZUpdateScheduler scheduler;
    scheduler.AddViewer(&scheduled);
    const auto empty = [](const ZRect& r) { return r.right <= r.left || r.bottom <= r.top; };
    std::vector<int32_t> renderTicks, paintTicks;
    for (int32_t tick = 1; tick <= 40; ++tick) {
        const size_t before = t.s.owner.rects.size();
        scheduler.OnTimerTick(0.05f, true);
        if (t.s.owner.rects.size() == before) continue;
        renderTicks.push_back(tick);
        if (!empty(t.s.owner.rects.back())) {
            t.Paint();
            paintTicks.push_back(tick);
        }
    }
    // Redrawn on each of the eight ticks that add a pass (the first forced),
    // then only on the idle divisor's ticks; the ninth paint copies the
    // stored image, and later redraws invalidate nothing.
    ASSERT_GE(renderTicks.size(), 9u);
    EXPECT_EQ(std::vector<int32_t>(renderTicks.begin(), renderTicks.begin() + 8),
              (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_LE(renderTicks.size(), 8u + 4u) << "converged, the view is no longer redrawn every tick";
    EXPECT_EQ(paintTicks.size(), 9u);
    EXPECT_EQ(t.shader.draws, 8);
    EXPECT_FALSE(scheduled.HasPendingRefinement());
    scheduler.RemoveViewer(&scheduled);
}

// --- Multisample hold -----------------------------------------------------------------------

// A windowed port that reports four samples.
class ZMultisamplePort : public CZGraphPortWnded_OGL {
public:
    bool HasMultisample() const override { return true; }
    int32_t GetSampleCount() const override { return 4; }
};

TEST(ViewerRefinement, AMultisamplePortHoldsItsFirstImageUntilARestart) {
    TriangleScene t(3);
    t.s.services.makeWindowedPort = [] { return std::make_unique<ZMultisamplePort>(); };
    ASSERT_TRUE(t.Open());
    t.Paint();
    EXPECT_EQ(t.shader.draws, 1) << "drawn once at the first paint";
    EXPECT_EQ(t.s.window->presents, 1);
    EXPECT_FALSE(t.s.viewer.HasPendingRefinement());
    EXPECT_EQ(t.s.viewer.GetAccumulatedPasses(), 8);
    // No jitter: each pixel is lit when its centre lies inside.
    const float centre[1][2] = {{0.5f, 0.5f}};
    const ZJitterTable plain{centre, 1};
    ExpectShares(t, plain, 1, "held frame");
    const std::vector<int32_t> held = t.ShownFrame();

    t.shader.offset = 1.0f;  // the scene changes behind the held image
    for (int32_t i = 0; i < 3; ++i) t.Paint();
    EXPECT_EQ(t.shader.draws, 1);
    EXPECT_EQ(t.s.window->presents, 4);
    EXPECT_EQ(t.ShownFrame(), held);

    t.s.viewer.RestartRefinement();
    t.Paint();
    EXPECT_EQ(t.shader.draws, 2);
    EXPECT_NE(t.ShownFrame(), held) << "the moved triangle shows after the restart";
}

// --- Style cross-fade -----------------------------------------------------------------------

// A lit cube and a square of another colour, styles 1 (unlit) and 2
// (lit) differ on every drawn pixel; the presented RGB frame.
struct FadeScene {
    FadeScene() {
        CZOrientation turn;
        turn.SetFromAxisAngle(CZVector3(1, 0.5f, 0), 0.6f);
        cube.pose.SetOrientation(turn);
        cube.material.SetMainColorRGB(CZColor(0.9f, 0.5f, 0.2f, 1));
        light.SetDiffuseColorValue(CZColor(0.6f, 0.6f, 0.9f, 1));
        light.SetIntensity(1.0f);
        light.SetOn(true);
        s.services.lights.push_back(&light);
        s.camera.SetRenderStyle(1);
        s.camera.SetBackgroundColorRGB(0.1f, 0.3f, 0.2f);
        s.Add(cube.shape);
    }
    void Paint() { s.viewer.Paint(false, false, ZRect{0, 0, kWidth, kHeight}); }
    std::vector<int32_t> Frame() const {
        std::vector<int32_t> f;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int32_t c = 0; c < 3; ++c) f.push_back(s.window->At(x, y)[c]);
        return f;
    }
    ZViewerScene s;
    ZTestShapeParts cube{true};
    CZDirectionalLight light;
};

// The largest channel difference between the shown frame and
// old × (1 − α) + new × α.
int32_t BlendError(const std::vector<int32_t>& shown, const std::vector<int32_t>& oldFrame,
                   const std::vector<int32_t>& newFrame, double alpha) {
    int32_t worst = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const double expected = oldFrame[i] * (1.0 - alpha) + newFrame[i] * alpha;
        worst = std::max(worst, static_cast<int32_t>(std::ceil(std::fabs(shown[i] - expected) - 1e-9)));
    }
    return worst;
}

TEST(ViewerRefinement, ACrossFadeBlendsTheOldAndNewStylesByElapsedTime) {
    constexpr uint32_t kStart = 86'400'000u * 40u;  // forty days of uptime
    ZWallClock wall(kStart);
    FadeScene f;
    ASSERT_TRUE(f.s.OpenWindowed(kWidth, kHeight));
    // The two styles alone; without a fade time the change shows at once.
    f.Paint();
    const std::vector<int32_t> oldFrame = f.Frame();
    f.s.camera.SetRenderStyle(2);
    f.Paint();
    EXPECT_EQ(f.s.viewer.GetCommittedStyle(), 2) << "a fade time of 0 switches at once";
    EXPECT_LT(f.s.viewer.GetFadeStart(), 0.0);
    const std::vector<int32_t> newFrame = f.Frame();
    int32_t differing = 0;
    for (size_t i = 0; i < oldFrame.size(); ++i) differing += std::abs(oldFrame[i] - newFrame[i]) > 40;
    ASSERT_GT(differing, 200) << "the styles must look different";
    f.s.camera.SetRenderStyle(1);
    f.Paint();
    ASSERT_EQ(f.Frame(), oldFrame);

    const float fadeTime = 0.8f;
    f.s.camera.SetStyleFadeTime(fadeTime);
    f.s.camera.SetRenderStyle(2);
    f.Paint();  // the fade begins: the old style is shown
    EXPECT_EQ(f.s.viewer.GetCommittedStyle(), 1);
    EXPECT_EQ(f.s.viewer.GetLastPresentedStyle(), 1);
    EXPECT_TRUE(f.s.viewer.HasPendingRefinement());
    EXPECT_LE(BlendError(f.Frame(), oldFrame, newFrame, 0.0), 2);
    for (uint32_t elapsedMs : {1u, 300u, 650u, 799u}) {
        SCOPED_TRACE(elapsedMs);
        wall.clock.Set(kStart + elapsedMs);
        f.Paint();
        const double alpha = std::trunc(elapsedMs / 1000.0 * 255.0 / static_cast<double>(fadeTime)) / 255.0;
        EXPECT_LE(BlendError(f.Frame(), oldFrame, newFrame, alpha), 2) << "alpha " << alpha;
        EXPECT_EQ(f.s.viewer.GetLastPresentedStyle(), 2);
        EXPECT_EQ(f.s.viewer.GetCommittedStyle(), 1);
    }
    wall.clock.Set(kStart + 801u);  // past 0.8f, which is a little above 0.8
    f.Paint();
    EXPECT_EQ(f.s.viewer.GetCommittedStyle(), 2) << "after the fade time the new style alone";
    EXPECT_LT(f.s.viewer.GetFadeStart(), 0.0);
    EXPECT_EQ(f.Frame(), newFrame);
    EXPECT_FALSE(f.s.viewer.HasPendingRefinement());
}

TEST(ViewerRefinement, AClockStepBackOrAReturnToTheCommittedStyleEndsAFadeAndRayTracingNeverFades) {
    ZWallClock wall(10'000);
    FadeScene f;
    ASSERT_TRUE(f.s.OpenWindowed(kWidth, kHeight));
    f.s.camera.SetRenderStyle(2);
    f.s.viewer.SetCamera(&f.s.camera);
    f.Paint();
    const std::vector<int32_t> lit = f.Frame();
    f.s.camera.SetStyleFadeTime(1.0f);
    f.s.camera.SetRenderStyle(1);
    f.Paint();
    ASSERT_GE(f.s.viewer.GetFadeStart(), 0.0);
    wall.clock.Set(9'990);  // before the fade began
    f.Paint();
    EXPECT_LT(f.s.viewer.GetFadeStart(), 0.0);
    EXPECT_EQ(f.s.viewer.GetCommittedStyle(), 1);
    const std::vector<int32_t> unlit = f.Frame();
    EXPECT_NE(unlit, lit);

    // Committed ray tracing never fades out.
    f.s.camera.SetRenderStyle(6);
    f.s.viewer.SetCamera(&f.s.camera);
    ASSERT_EQ(f.s.viewer.GetCommittedStyle(), 6);
    f.s.camera.SetRenderStyle(2);
    f.Paint();
    EXPECT_EQ(f.s.viewer.GetCommittedStyle(), 2);
    EXPECT_LT(f.s.viewer.GetFadeStart(), 0.0);
    EXPECT_EQ(f.Frame(), lit);

    // A camera back in the committed style before the fade ended, in a
    // still view of mode 3: the fade is over, and the view refines.
    f.s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 3);
    f.s.camera.SetRenderStyle(1);
    f.Paint();
    ASSERT_GE(f.s.viewer.GetFadeStart(), 0.0);
    f.s.camera.SetRenderStyle(2);
    f.Paint();
    EXPECT_LT(f.s.viewer.GetFadeStart(), 0.0);
    EXPECT_EQ(f.s.viewer.GetAccumulatedPasses(), 1);
    f.Paint();
    f.Paint();  // quality 1: three passes
    EXPECT_FALSE(f.s.viewer.HasPendingRefinement());
}

}  // namespace viewer_refinement_test
