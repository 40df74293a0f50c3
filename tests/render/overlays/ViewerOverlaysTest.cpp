// The 3D viewer's overlays drawn on OSMesa and read back: the statistics
// line's text and colours, the view name, the axis tripod against Eigen's
// rotation of the world axes into the camera frame, the loading progress
// and the selection sensor's rubber band.
#include "foundation/math/Orientation.h"
#include "foundation/runtime/Result.h"
#include "platform/system/TimeSource.h"
#include "render/overlays/FontBitmap.h"
#include "render/viewers/RTRendererInterface.h"
#include "tests/render/ScriptedRTRenderer.h"
#include "tests/render/ViewerTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace viewer_overlays_test {

constexpr int32_t kW = 800, kH = 200;

// A memory port on OSMesa that says it is hardware accelerated with four
// samples, as a multisampled hardware port does.
class ZHardwareMemPort : public CZGraphPortMem_OGL {
public:
    bool IsHardwareAccelerated() const override { return true; }
    bool HasMultisample() const override { return true; }
    int32_t GetSampleCount() const override { return 4; }
};

class ZFakeRenderer : public ZScriptedRTRenderer {
public:
    int32_t Initialize(IZFramework*) override { return 7; }
    void Stop() override {}
    void Release() override {}
    int32_t GetRenderTimeMs() const override { return 1234; }
    int32_t GetElapsedTimeMs() const override { return 0; }
    float GetToneMappingSwitch() const override { return toneSwitch; }
    ZRTToneMapStats GetToneMappingStats() const override {
        return {0.25f, 0.01f, 12.5f, 0.75f, 0.18f, 3.5f, 4096};
    }
    void GetKdTreeBytes(uint64_t& nodes, uint64_t& leaves) const override {
        nodes = 1234567;
        leaves = 200000;
    }
    void SetQualityLevel(bool, int32_t) override {}
    float toneSwitch = 0.0f;
};

class ZFakeBand : public IZRubberBandSource {
public:
    bool IsRubberBandActive() const override { return active; }
    void DrawRubberBand(CZDrawContext* options, IZGraphPort3D* port) override {
        ++draws;
        lastPort = port;
        lastOptions = options;
    }
    bool active = false;
    int draws = 0;
    IZGraphPort3D* lastPort = nullptr;
    CZDrawContext* lastOptions = nullptr;
};

// Installs a manual clock for the viewer's frame timing before the viewer
// starts timing, and restores the system clock afterwards.
struct ZManualTime {
    ZManualTime() { ZSetTimeSource(&clock); }
    ~ZManualTime() { ZSetTimeSource(nullptr); }
    CZManualClock clock{1000};
};

using Pixel = std::array<int, 3>;

class ViewerOverlays : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(s.viewer.AttachMemoryPort(kW, kH), 7);
        s.viewer.SetCamera(&s.camera);
    }
    // One frame read back: RGB rows from the bottom.
    void Frame(bool hostInput = false) {
        ZReadBackImage image;
        ASSERT_EQ(s.viewer.ReadBack(false, hostInput, true, 0, image), 7);
        ASSERT_EQ(image.width, kW);
        pixels.assign(image.pixels, image.pixels + kW * kH * 3);
    }
    Pixel At(int x, int y) const {
        const uint8_t* p = &pixels[size_t((y * kW + x) * 3)];
        return {p[0], p[1], p[2]};
    }
    static Pixel Expected(float r, float g, float b) {
        return {int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255))};
    }
    static bool Close(const Pixel& a, const Pixel& b) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[size_t(i)] - b[size_t(i)]) > 1) return false;
        return true;
    }
    // Twenty frames over the span: the measured rate is 20 / span.
    void MeasureOver(uint32_t ms) {
        for (int i = 0; i < 19; ++i) s.viewer.CountFrame();
        time.clock.Advance(ms);
        s.viewer.CountFrame();
    }
    // Every set bit of the bitmap, drawn with its lower-left corner at the
    // window pixel (x0, y0), has the colour. The raster position is a float
    // that may round either way at a pixel edge: one pixel either side is
    // accepted.
    void ExpectBitsIn(const ZTextBitmap& b, int x0, int y0, const Pixel& color) {
        int bits = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) bits += b.GetPixel(x, y) ? 1 : 0;
        ASSERT_GT(bits, 10);
        for (int dy : {0, -1, 1})
            for (int dx : {0, -1, 1}) {
                bool all = true;
                for (int y = 0; y < b.height && all; ++y)
                    for (int x = 0; x < b.width && all; ++x) {
                        const int wx = x0 + dx + x, wy = y0 + dy + y;
                        if (b.GetPixel(x, y) &&
                            (wx < 0 || wy < 0 || wx >= kW || wy >= kH || !Close(At(wx, wy), color)))
                            all = false;
                    }
                if (all) return;
            }
        ADD_FAILURE() << "the text's " << bits << " bits are not drawn in the colour at " << x0 << ", " << y0
                      << " (the pixel there: " << At(x0, y0)[0] << " " << At(x0, y0)[1] << " "
                      << At(x0, y0)[2] << ")";
    }

    ZManualTime time;
    ZViewerScene s;
    std::vector<uint8_t> pixels;
    const Pixel background = Expected(0.1f, 0.2f, 0.3f);
};

std::string StatisticsText(CZViewer3D& viewer) {
    CZString text;
    viewer.FormatStatistics(text);
    return text.GetText();
}

TEST_F(ViewerOverlays, InitializeMakesTheBitmapsItIsAskedFor) {
    EXPECT_EQ(s.viewer.GetAxisLabel(0), nullptr) << "the scene asked for no axis labels";
    ASSERT_NE(s.viewer.GetStatisticsBitmap(), nullptr);
    ASSERT_NE(s.viewer.GetLoadingBitmap(), nullptr);
    EXPECT_TRUE(s.viewer.GetStatisticsBitmap()->KeepsFont());
    EXPECT_EQ(s.viewer.Initialize(true, &s.framework, &s.services), 7);
    for (int axis = 0; axis < 3; ++axis) {
        ASSERT_NE(s.viewer.GetAxisLabel(axis), nullptr);
        CZFontBitmap fresh;
        EXPECT_EQ(zr::kOk, fresh.RenderDefaultFont(2, axis == 0 ? "x" : axis == 1 ? "y" : "z"));
        EXPECT_EQ(s.viewer.GetAxisLabel(axis)->GetBitmap().bits, fresh.GetBitmap().bits);
    }
    s.viewer.Reset();
    EXPECT_EQ(s.viewer.GetAxisLabel(1), nullptr);
    EXPECT_EQ(s.viewer.GetStatisticsBitmap(), nullptr);
    EXPECT_EQ(s.viewer.GetLoadingBitmap(), nullptr);
}

// The statistics line of a software port, of a multisampled hardware port
// and with a ray-trace renderer on a ray-tracing camera.
TEST_F(ViewerOverlays, StatisticsTexts) {
    s.clock.SetTime(12.34f);
    s.services.webItems = 1234567;
    ZTestShapeParts a(true), b(false);
    s.Add(a.shape);
    s.Add(b.shape);
    EXPECT_EQ(StatisticsText(s.viewer),
              "[Time: 12.3 s] [Rate: 0.0 / 20.0 fps] [SW] [Itm: 1,234,567] [Obj: 2] [Prc: 0] [Tri: 0]"
              " [Bld: v5.0.7.0, Mar  9 2011]");
    MeasureOver(2000);  // 10 frames a second
    s.viewer.m_frameInterval = 0.0f;
    s.services.webItems = 0;
    EXPECT_EQ(StatisticsText(s.viewer),
              "[Time: 12.3 s] [Rate: 10.0 / 0.0 fps] [SW] [Itm: 0] [Obj: 2] [Prc: 0] [Tri: 0]"
              " [Bld: v5.0.7.0, Mar  9 2011]");
    s.world.RemoveObject(&a.shape);
    s.world.RemoveObject(&b.shape);

    // The ray tracer's figures only on a ray-tracing camera.
    ZFakeRenderer renderer;
    s.services.renderer = &renderer;
    s.viewer.m_frameInterval = 0.05f;
    EXPECT_EQ(StatisticsText(s.viewer).find("[RT:"), std::string::npos);
    s.camera.SetRenderStyle(6);
    EXPECT_EQ(StatisticsText(s.viewer),
              "[Time: 12.3 s] [Rate: 10.0 / 20.0 fps] [SW][RT: 1234 ms]"
              "[TMap: On Hi=25 Mn=0.01 Mx=12.50 Av=0.75 Key=0.18 Lw=3.50 Nb=4096] [KdT: 1,434 KB]"
              " [Itm: 0] [Obj: 0] [Prc: 0] [Tri: 0] [Bld: v5.0.7.0, Mar  9 2011]");
    renderer.toneSwitch = -1.0f;
    EXPECT_NE(StatisticsText(s.viewer).find("[TMap: Off Hi=25 "), std::string::npos);
    s.camera.SetRenderStyle(2);

    // A multisampled hardware port shows its sample count.
    s.viewer.DetachMemoryPort();
    s.services.makeMemoryPort = [] { return std::make_unique<ZHardwareMemPort>(); };
    ASSERT_EQ(s.viewer.AttachMemoryPort(kW, kH), 7);
    EXPECT_EQ(StatisticsText(s.viewer),
              "[Time: 12.3 s] [Rate: 10.0 / 20.0 fps] [HW:4] [Itm: 0] [Obj: 0] [Prc: 0] [Tri: 0]"
              " [Bld: v5.0.7.0, Mar  9 2011]");
}

// The text's colour by measured rate (or the paused authoring colours), on a
// translucent grey box reaching 4 pixels past the bitmap, read back.
TEST_F(ViewerOverlays, StatisticsColourAndBox) {
    s.viewer.SetOverlayFlags(CZViewer3D::kStatistics);
    struct Case {
        const char* what;
        uint32_t ms;  // twenty frames over this span
        bool hostInput;
        bool current;
        Pixel color;
    };
    const Case cases[] = {
        {"4.9 fps", 4082, false, false, Expected(1.0f, 0.33333334f, 0.33333334f)},
        {"9.5 fps", 2100, false, false, Expected(0.95686275f, 0.6f, 0.0f)},
        {"14.98 fps", 1335, false, false, Expected(0.73333335f, 0.7921569f, 0.0f)},
        {"15 fps", 1333, false, false, Expected(0.3137255f, 0.74509805f, 0.3137255f)},
        {"paused, current view", 1333, true, true, Expected(0.74509805f, 0.90588236f, 0.1411765f)},
        {"paused, another view", 1333, true, false, Expected(0.8901961f, 0.7254902f, 0.1372549f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeasureOver(c.ms);
        if (c.current)
            s.viewer.SetIsCurrent();
        else
            s.viewer.ClearIsCurrent();
        Frame(c.hostInput);
        const ZTextBitmap& b = s.viewer.GetStatisticsBitmap()->GetBitmap();
        ASSERT_GT(b.width, 100);
        // The text's lower-left corner is 2 pixels in from the corner.
        ExpectBitsIn(b, 2, 2, c.color);
        // The box: 0.7 of (0.2, 0.2, 0.2) over the background, out to
        // width + 4 and height + 4 pixels.
        const Pixel box =
            Expected(0.7f * 0.2f + 0.3f * 0.1f, 0.7f * 0.2f + 0.3f * 0.2f, 0.7f * 0.2f + 0.3f * 0.3f);
        EXPECT_TRUE(Close(At(b.width + 2, b.height + 2), box));
        EXPECT_TRUE(Close(At(1, b.height + 2), box));
        EXPECT_TRUE(Close(At(b.width + 6, 2), background));
        EXPECT_TRUE(Close(At(2, b.height + 6), background));
    }
}

// Standard views by number, world cameras by name; an unnamed one shows
// none; the bitmap is rendered again only when the name changes.
TEST_F(ViewerOverlays, ViewNames) {
    s.viewer.SetOverlayFlags(CZViewer3D::kViewNameAndAxes);
    s.camera.SetWorldIndex(4094);
    const char* names[] = {"Top", "Front", "Right", "Perspective", "Unknown", "Unknown"};
    const int kinds[] = {0, 1, 2, 3, 7, -1};
    for (int i = 0; i < 6; ++i) {
        s.camera.SetViewKind(kinds[i]);
        EXPECT_EQ(s.viewer.GetStandardViewKind(), kinds[i]);
        Frame();
        EXPECT_STREQ(s.viewer.GetViewNameText(), names[i]);
        ASSERT_NE(s.viewer.GetViewNameBitmap(), nullptr);
        CZFontBitmap fresh;
        EXPECT_EQ(zr::kOk, fresh.RenderDefaultFont(3, names[i]));
        EXPECT_EQ(s.viewer.GetViewNameBitmap()->GetBitmap().bits, fresh.GetBitmap().bits) << names[i];
    }

    // A world camera: its name, or nothing. The host-input byte gives the
    // editing aids a world camera needs.
    s.camera.SetWorldIndex(0);
    const int renders = s.viewer.GetViewNameRenderCount();
    Frame(true);
    EXPECT_EQ(s.viewer.GetViewNameRenderCount(), renders) << "an unnamed camera shows no name";
    s.camera.SetName("Overview");
    Frame(true);
    Frame(true);
    EXPECT_EQ(s.viewer.GetViewNameRenderCount(), renders + 1) << "one rendering per new name";
    EXPECT_STREQ(s.viewer.GetViewNameText(), "Overview");
    // Not the current view, on a dark background: the yellow text, one pixel
    // below the top edge, half an average character in from the left.
    const ZTextBitmap& b = s.viewer.GetViewNameBitmap()->GetBitmap();
    const int x0 = int(std::floor(float(b.width) / (2.0f * 8.0f)));
    ExpectBitsIn(b, x0, kH - 1 - b.height, Expected(0.8901961f, 0.7254902f, 0.1372549f));
    s.camera.SetName("Detail");
    Frame(true);
    EXPECT_EQ(s.viewer.GetViewNameRenderCount(), renders + 2);
    // Without editing aids nothing is drawn.
    s.camera.SetName("Again");
    Frame(false);
    EXPECT_EQ(s.viewer.GetViewNameRenderCount(), renders + 2);
    // The current view: black text on a box.
    s.viewer.SetIsCurrent();
    s.camera.SetName("Detail");
    Frame(true);
    const ZTextBitmap& d = s.viewer.GetViewNameBitmap()->GetBitmap();
    ExpectBitsIn(d, int(std::floor(float(d.width) / (2.0f * 6.0f))), kH - 1 - d.height, Expected(0, 0, 0));
}

// The tripod's axes end 25 pixels times their camera-frame direction from
// the centre (37.5, 37.5); an axis along the view direction is not drawn.
TEST_F(ViewerOverlays, AxisTripodFollowsTheCameraRotation) {
    s.viewer.SetOverlayFlags(CZViewer3D::kViewNameAndAxes);
    struct Case {
        Eigen::Vector3f axis;
        float degrees;
    };
    for (const Case& c : {Case{Eigen::Vector3f(0, 1, 0), 0.0f}, Case{Eigen::Vector3f(0, 1, 0), 35.0f},
                          Case{Eigen::Vector3f(1, 2, 0.5f), -50.0f}}) {
        SCOPED_TRACE(c.degrees);
        const float angle = c.degrees * float(M_PI) / 180.0f;
        CZOrientation orientation;
        orientation.SetFromAxisAngle({c.axis.x(), c.axis.y(), c.axis.z()}, angle);
        s.cameraPose.SetOrientation(orientation);
        Frame(true);
        const Eigen::Matrix3f camera = Eigen::AngleAxisf(angle, c.axis.normalized()).toRotationMatrix();
        const Pixel colors[3] = {Expected(1, 0, 0), Expected(0, 1, 0), Expected(0, 0, 1)};
        for (int axis = 0; axis < 3; ++axis) {
            const Eigen::Vector3f v = camera.transpose() * Eigen::Vector3f::Unit(axis);
            // The farthest pixel of the axis colour from the centre.
            double farthest = -1;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 80; ++x)
                    if (At(x, y) == colors[axis])
                        farthest = std::max(farthest, std::hypot(x + 0.5 - 37.5, y + 0.5 - 37.5));
            if (std::abs(v.x()) <= 0.1f && std::abs(v.y()) <= 0.1f) {
                EXPECT_LT(farthest, 0) << "axis " << axis << " points at the viewer";
                continue;
            }
            const double length = 25.0 * std::hypot(v.x(), v.y());
            EXPECT_NEAR(farthest, length, 1.5) << "axis " << axis;
            // And the pixel near the end lies along the direction.
            const int ex = int(std::floor(37.5 + 0.9 * 25.0 * v.x())),
                      ey = int(std::floor(37.5 + 0.9 * 25.0 * v.y()));
            bool found = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) found |= At(ex + dx, ey + dy) == colors[axis];
            EXPECT_TRUE(found || length < 8) << "axis " << axis;
        }
    }
}

// "Loading ... %4.1f %" centred near the bottom in grey made to contrast
// with the background.
TEST_F(ViewerOverlays, LoadingProgressTextAndPosition) {
    s.viewer.SetOverlayFlags(CZViewer3D::kLoadingProgress);
    s.viewer.SetLoadProgress(0.425f);
    Frame();
    const ZTextBitmap& b = s.viewer.GetLoadingBitmap()->GetBitmap();
    CZFontVarBitmap fresh;
    ASSERT_EQ(fresh.RenderDefaultFont(5, "Loading ... 42.5 %"), 7);
    EXPECT_EQ(b.bits, fresh.GetBitmap().bits);
    // Raster position (w / 2 − width / 2, 0.05 h − height / 2), less the origin.
    const int x0 = int(std::floor(kW / 2.0 - b.width / 2.0));
    const int y0 = int(std::floor(0.05 * kH - b.height / 2.0 - b.yOrigin));
    ExpectBitsIn(b, x0, y0, Expected(0.1f * 0.6f + 0.6f, 0.2f * 0.6f + 0.6f, 0.3f * 0.6f + 0.6f));
    // A shorter text later keeps the width; the line is drawn at the same place.
    s.viewer.SetLoadProgress(0.05f);
    const int32_t width = b.width;
    Frame();
    EXPECT_EQ(s.viewer.GetLoadingBitmap()->GetWidth(), width);
    s.viewer.ClearOverlayFlags(CZViewer3D::kLoadingProgress);
    Frame();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_TRUE(Close(At(x, y), background)) << "no loading text at " << x << ", " << y;
}

// The selection sensor draws its band while it drags one, unless an input
// handler outside the engine has the input.
TEST_F(ViewerOverlays, RubberBandIsDrawnByTheSensorWhileActive) {
    ZFakeBand band;
    s.services.rubberBand = &band;
    Frame();
    EXPECT_EQ(band.draws, 0) << "no band being dragged";
    band.active = true;
    Frame();
    EXPECT_EQ(band.draws, 1);
    EXPECT_EQ(band.lastPort, s.viewer.GetPort());
    EXPECT_EQ(band.lastOptions, s.camera.GetDrawContext());
    Frame(true);
    EXPECT_EQ(band.draws, 1) << "the host's input handler has the input";
}

}  // namespace viewer_overlays_test
