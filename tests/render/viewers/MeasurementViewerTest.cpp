// The measurement viewer on OSMesa through the product's framework and view
// manager: framing against Eigen's boxes, dimension-line ticks against
// GLM's projection with the print camera, label placement and rotation,
// the measured lists, the image-size rule and the failure answers; and the
// view manager's measurement rows.
#include "render/viewers/MeasurementViewer.h"

#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "framework/managers/ViewMgr.h"
#include "geometry/primitives/MeshCube.h"
#include "render/media/ImageBuffer.h"
#include "render/overlays/FontBitmap.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/ObjectServices.h"
#include "scene/objects/Shape.h"
#include "scene/stream/EntityFactory.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/render/MeasurementTestSupport.h"
#include "tests/render/PoseOracle.h"
#include "tests/render/ViewerTestSupport.h"

#include <Eigen/Geometry>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace measurement_viewer_test {

using namespace zmeasuretest;

// Columns in which the rows [y0, y1] hold at least n pixels of the colour,
// grouped into runs; the centre of each run.
std::vector<double> ColumnRuns(const ZPrint& p, int y0, int y1, int channel, int n) {
    std::vector<double> centres;
    int runStart = -1;
    for (int x = 0; x <= p.w; ++x) {
        int count = 0;
        for (int y = std::max(0, y0); x < p.w && y <= std::min(p.h - 1, y1); ++y)
            if (IsPure(p.At(x, y), channel)) ++count;
        if (count >= n && runStart < 0) runStart = x;
        if (count < n && runStart >= 0) {
            centres.push_back((runStart + x - 1) / 2.0);
            runStart = -1;
        }
    }
    return centres;
}

// --- Framing ------------------------------------------------------------------------------------------

TEST(MeasurementViewer, FramingScalesTheBoxesToTheDrawingAreaAndKeepsThePagesViewpoint) {
    std::mt19937 random(74);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 3; ++round) {
        ZPrintScene s;
        ASSERT_NE(s.viewer, nullptr);
        const int boxes = round == 1 ? 2 : 3;
        Eigen::AlignedBox3d oracle;
        for (int i = 0; i < boxes; ++i) {
            const CZVector3 size{0.5f + 2.5f * unit(random), 0.5f + 2.5f * unit(random),
                                 0.5f + 2.5f * unit(random)};
            const CZVector3 at{8.0f * unit(random) - 4.0f, 8.0f * unit(random) - 4.0f,
                               4.0f * unit(random) - 2.0f};
            const CZVector3 euler{6.28f * unit(random), 6.28f * unit(random), 6.28f * unit(random)};
            s.Box(size, at, euler, true);
            const Eigen::Affine3d pose = EigenPose(at, euler, {1, 1, 1});
            for (int c = 0; c < 8; ++c) {
                const Eigen::Vector3d corner((c & 1 ? 0.5 : -0.5) * size.x, (c & 2 ? 0.5 : -0.5) * size.y,
                                             (c & 4 ? 0.5 : -0.5) * size.z);
                oracle.extend(pose * corner);
            }
        }
        // The page's viewpoint, looking down -z, a little off the boxes'
        // centre: the print keeps it, so the boxes sit off the drawing
        // area's centre by that much.
        const double bw = oracle.sizes().x(), bh = oracle.sizes().y();
        const double vx = oracle.center().x() + 0.05 * bw, vy = oracle.center().y() + 0.03 * bh;
        s.viewer->SetPrintViewpoint(CZVector3{float(vx), float(vy), 5000000.0f}, CZVector3{0, 0, -1},
                                    CZVector3{0, 1, 0});
        // Round 2 is tall: its height limits.
        const int W = round == 2 ? 160 : 320, H = 240;
        s.viewer->SetImageSize(W, H, 100.0f);
        s.viewer->SetLabelStacks("stack=W string=0 1 string=0 1 stack=S string=0 1");
        s.viewer->SetStringMetrics(14.0f, 12.0f, kBackgroundish, kBackgroundish);
        s.viewer->SetTextStyle("Arial", 6, kBackgroundish, "M.0", 80.0f);
        CZImageBuffer image;
        ASSERT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);
        const ZPrint p = Read(image);
        ASSERT_EQ(p.w, W);
        ASSERT_EQ(p.h, H);

        // The camera frame's x and y are the world's. The drawing area is
        // the image less 4 pixels and the margins (west: two lines, south:
        // one); the scale fits the boxes' limiting side to it.
        const double res = 100.0 / 72.0, west = 2 * 14 * res, south = 14 * res;
        const double aw = W - 4 - west, ah = H - 4 - south;
        const bool widthLimits = aw / ah < bw / bh;
        const double ppu = widthLimits ? aw / bw : ah / bh;
        SCOPED_TRACE(testing::Message()
                     << "round " << round << (widthLimits ? ", width" : ", height") << " limits");
        EXPECT_NEAR(s.viewer->GetPrintSettings().pixelsPerUnit, ppu, ppu * 1e-4);
        // The view centre moves by the layout offset only, to the drawing
        // area's centre: a world point lands (x - vx) * ppu + o pixels right
        // of the image centre and (y - vy) * ppu + t above it.
        const double o = (aw - W) / 2.0 + west, t = (ah - H) / 2.0 + south;
        const double left = W / 2.0 + (oracle.min().x() - vx) * ppu + o;
        const double right = W / 2.0 + (oracle.max().x() - vx) * ppu + o;
        const double top = H / 2.0 - ((oracle.max().y() - vy) * ppu + t);
        const double bottom = H / 2.0 - ((oracle.min().y() - vy) * ppu + t);
        EXPECT_NEAR(s.viewer->GetPrintSettings().originX, -vx * ppu + o, 1e-3 * std::abs(vx * ppu) + 1e-3);
        EXPECT_NEAR(s.viewer->GetPrintSettings().originY, -vy * ppu + t, 1e-3 * std::abs(vy * ppu) + 1e-3);

        int x0 = p.w, x1 = -1, y0 = p.h, y1 = -1;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (!p.IsBackground(x, y)) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        ASSERT_GE(x1, 0) << "the boxes are drawn";
        ASSERT_GT(left, 0.0);
        ASSERT_LT(bottom, H);
        EXPECT_NEAR(x0, left, 2.0);
        EXPECT_NEAR(x1 + 1, right, 2.0);
        EXPECT_NEAR(y0, top, 2.0);
        EXPECT_NEAR(y1 + 1, bottom, 2.0);
        EXPECT_FALSE(s.viewer->IsMeasuredListBuilt()) << "a print empties the list";
        EXPECT_EQ(s.viewer->GetObjectCount(), 0);
    }
}

// --- Dimension lines -------------------------------------------------------------------------------

// Three boxes in a row; the middle one is measured by the lines below it.
struct ZRowScene : ZPrintScene {
    ZRowScene() {
        Box({1, 1, 1}, {-3, 1.5f, 0}, {0, 0, 0}, true);
        Box({2, 1, 1}, {0, 0.9f, 0}, {0, 0, 0}, true);
        Box({1, 1, 1}, {3, 1.5f, 0}, {0, 0, 0}, true);
        viewer->SetImageSize(W, H, 100.0f);
        viewer->SetStringMetrics(14.0f, 12.0f, CZColor{1, 0, 0, 1}, CZColor{0, 0, 1, 1});
        viewer->SetTextStyle("Arial", 6, CZColor{0, 0.6f, 0, 1}, "M.0", 80.0f);
    }
    // The line's height above the stack origin, in pixels.
    double LineDistance() const {
        const double res = 100.0 / 72.0;
        return (14 - 12) * res + 12 * res / 2;
    }
    static constexpr int W = 320, H = 240;
};

// Green label pixels inside the rectangle (columns, rows inclusive).
std::vector<std::array<int, 2>> LabelPixels(const ZPrint& p, int xa, int xb, int ya, int yb) {
    std::vector<std::array<int, 2>> out;
    for (int y = std::max(0, ya); y <= std::min(p.h - 1, yb); ++y)
        for (int x = std::max(0, xa); x <= std::min(p.w - 1, xb); ++x) {
            const auto c = p.At(x, y);
            if (c[1] > 100 && c[0] < 80 && c[2] < 80) out.push_back({x, y});
        }
    return out;
}

TEST(MeasurementViewer, TicksOfALineOverABoxWidthSitOnItsEdgesAsGlmProjectsThem) {
    ZRowScene s;
    // The middle box: left edge -1, width 2.
    s.viewer->SetLabelStacks("stack=S 0 0 1 0 string=-1 2");
    CZImageBuffer image;
    ASSERT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);
    const ZPrint p = Read(image);

    // The print camera, rebuilt in GLM from the pose and view volume it was
    // left with.
    CZCamera* camera = s.viewer->GetCamera();
    ASSERT_TRUE(camera->IsOrthographic());
    const CZVector3 e = camera->GetKS()->GetPosition();
    const glm::dvec3 eye(e.x, e.y, e.z);
    const glm::dmat4 view = glm::lookAt(eye, eye + glm::dvec3(0, 0, -1), glm::dvec3(0, 1, 0));
    const double hh = camera->GetViewHeight() / 2.0, hw = hh * s.W / s.H;
    const glm::dmat4 proj = glm::ortho(-hw, hw, -hh, hh, double(camera->GetNear()), double(camera->GetFar()));
    const glm::dvec4 viewport(0, 0, s.W, s.H);
    const glm::dvec3 left = glm::project(glm::dvec3(-1, 0.4, 0.5), view, proj, viewport);
    const glm::dvec3 right = glm::project(glm::dvec3(1, 0.4, 0.5), view, proj, viewport);

    const CZMeasurePrintSettings& settings = s.viewer->GetPrintSettings();
    const int lineRow = RowOf(p, settings.originY + s.LineDistance());
    const std::vector<double> ticks = ColumnRuns(p, lineRow - 6, lineRow + 6, 2, 5);
    ASSERT_EQ(ticks.size(), 2u) << "two end ticks at row " << lineRow;
    EXPECT_NEAR(ticks[0] + 0.5, left.x, 1.0);
    EXPECT_NEAR(ticks[1] + 0.5, right.x, 1.0);

    // The line between them in its colour, the ticks in theirs.
    const int middle = static_cast<int>((ticks[0] + ticks[1]) / 2 + 10);
    bool red = false;
    for (int y = lineRow - 1; y <= lineRow + 1; ++y) red = red || IsPure(p.At(middle, y), 0);
    EXPECT_TRUE(red) << "the line at row " << lineRow;
    EXPECT_TRUE(IsPure(p.At(static_cast<int>(ticks[0]), lineRow - 5), 2));
    EXPECT_TRUE(IsPure(p.At(static_cast<int>(ticks[1]), lineRow + 5), 2));
}

TEST(MeasurementViewer, ANarrowSegmentBetweenALongAndAShortOneHasItsLabelLeftOfItsStart) {
    ZRowScene s;
    // Long (2.9), narrow (0.05) at 0, short (0.4) far right.
    s.viewer->SetLabelStacks("stack=S 0 0 1 0 string=-3 2.9 0 0.05 2.5 0.4");
    CZImageBuffer image;
    ASSERT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);
    const ZPrint p = Read(image);
    const CZMeasurePrintSettings& settings = s.viewer->GetPrintSettings();
    const double start = s.W / 2.0 + settings.originX;  // the narrow segment's start column
    const int lineRow = RowOf(p, settings.originY + s.LineDistance());
    const auto near = LabelPixels(p, static_cast<int>(start) - 25, static_cast<int>(start) + 25, lineRow - 12,
                                  lineRow + 12);
    ASSERT_FALSE(near.empty()) << "the narrow segment's label is drawn";
    for (const auto& px : near) EXPECT_LE(px[0], start + 1.0) << "column " << px[0];
}

TEST(MeasurementViewer, AVerticalStacksLabelsAreTheRotatedBitmaps) {
    ZRowScene s;
    s.viewer->SetTextStyle("Arial", 6, CZColor{0, 0.6f, 0, 1}, "M.3", 1.0f);
    s.viewer->SetLabelStacks("stack=W 0 0 0 1 string=0 2");
    CZImageBuffer image;
    ASSERT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);
    const ZPrint p = Read(image);
    const auto pixels = LabelPixels(p, 0, p.w - 1, 0, p.h - 1);
    ASSERT_FALSE(pixels.empty());
    int x0 = p.w, x1 = -1, y0 = p.h, y1 = -1;
    for (const auto& px : pixels) {
        x0 = std::min(x0, px[0]);
        x1 = std::max(x1, px[0]);
        y0 = std::min(y0, px[1]);
        y1 = std::max(y1, px[1]);
    }
    CZFontBitmap upright;
    ASSERT_EQ(upright.Render("Arial", 0, s.viewer->GetPrintSettings().GetLabelPixelSize(), "2.000"), 7);
    // The text runs up the image: as tall as the upright bitmap is wide.
    EXPECT_GT(y1 - y0, x1 - x0);
    EXPECT_NEAR(y1 - y0 + 1, upright.GetWidth(), 2.0);
    EXPECT_LE(x1 - x0 + 1, upright.GetHeight());
    // Left of the line (the positive side of an upward line).
    const double lineColumn = s.W / 2.0 + s.viewer->GetPrintSettings().originX - s.LineDistance();
    EXPECT_LT(x1, lineColumn);
}

// --- Measured lists ------------------------------------------------------------------------------------

TEST(MeasurementViewer, MeasuredListsFromTextAndFromTheWorld) {
    ZPrintScene s;
    CZShape* m0 = s.Box({1, 1, 1}, {-4, 0, 0}, {0, 0, 0}, true);
    CZShape* m1 = s.Box({1, 1, 1}, {-2, 0, 0}, {0, 0, 0}, true);
    CZShape* m2 = s.Box({1, 1, 1}, {0, 0, 0}, {0, 0, 0}, true);
    m2->SetBool(CZObject::kVisible, false);
    CZCompositeObject* group = s.Group(true);  // macro object 3
    CZShape* a = s.Box({1, 1, 1}, {2, 0, 0}, {0, 0, 0}, false, group);
    CZShape* hidden = s.Box({1, 1, 1}, {2, 2, 0}, {0, 0, 0}, false, group);
    hidden->SetBool(CZObject::kVisible, false);
    CZShape* own = s.Box({1, 1, 1}, {2, 4, 0}, {0, 0, 0}, false, group);
    own->SetHasMacroObjectInfo(true);  // macro object 4, inside the group
    ASSERT_EQ(s.b.world->GetMacroObjects().GetCount(), 5);
    ASSERT_EQ(group->GetMacroObjectInfo() != nullptr, true);

    const auto list = [&] {
        std::vector<CZObject*> out;
        for (int32_t i = 0; i < s.viewer->GetObjectCount(); ++i) out.push_back(s.viewer->GetObject(i));
        return out;
    };
    struct Case {
        const char* text;
        std::vector<CZObject*> objects;
    };
    const Case cases[] = {
        {"3 x 7", {a, own}},  // the group's tree: visible unit objects, macro child included
        {"1  0 2 -1 3x", {m1, m0, a, own}},
        {"", {}},
        {nullptr, {}},
        {"5 4", {own}},
    };
    for (const Case& c : cases) {
        s.viewer->SetMeasuredObjectsFromText(c.text);
        EXPECT_TRUE(s.viewer->IsMeasuredListBuilt());
        EXPECT_EQ(list(), c.objects) << (c.text ? c.text : "(null)");
    }
    // The world: visible macro objects; a group by its visible children
    // that are not macro objects themselves.
    s.viewer->SetMeasuredObjectsFromWorld();
    EXPECT_EQ(list(), (std::vector<CZObject*>{m0, m1, a, own}));

    // A list from a text serves one print; the next print measures the world.
    s.viewer->SetImageSize(200, 150, 72.0f);
    CZImageBuffer image;
    s.viewer->SetMeasuredObjectsFromText("3 x 7");
    ASSERT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);
    const float groupScale = s.viewer->GetPrintSettings().pixelsPerUnit;
    EXPECT_FALSE(s.viewer->IsMeasuredListBuilt());
    EXPECT_EQ(s.viewer->GetObjectCount(), 0);
    ASSERT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);
    const float worldScale = s.viewer->GetPrintSettings().pixelsPerUnit;
    // Group tree: x 1.5 .. 2.5, y -0.5 .. 4.5 (height limits, 146 / 5);
    // world: x -4.5 .. 2.5 (width limits, 196 / 7).
    EXPECT_NEAR(groupScale, 146.0f / 5.0f, 1e-3f);
    EXPECT_NEAR(worldScale, 196.0f / 7.0f, 1e-3f);
}

// --- Settings and failures -------------------------------------------------------------------------

TEST(MeasurementViewer, SettingsIdentityAndFailureAnswers) {
    CZMeasurementViewer viewer;
    EXPECT_EQ(viewer.GetClassID(), 221);
    for (int32_t id : {221, 220, 219, 218, 1}) EXPECT_TRUE(viewer.IsKindOf(id)) << id;
    EXPECT_TRUE(viewer.IsOffscreen());
    CZImageBuffer image;
    EXPECT_EQ(viewer.ReadPixels(false, false, true, 0, image), -1) << "no port";

    viewer.SetTextStyle(nullptr, 9, CZColor{1, 0, 0, 1}, "X.9", 0.5f);
    const CZMeasurePrintSettings& settings = viewer.GetPrintSettings();
    EXPECT_STREQ(settings.fontName.GetText(), "");
    EXPECT_STREQ(settings.fractionStyle.GetText(), "M.9");
    EXPECT_EQ(settings.formatScale, 1.0f);
    viewer.SetTextStyle("Arial", 9, CZColor{1, 0, 0, 1}, nullptr, std::nanf(""));
    EXPECT_STREQ(settings.fractionStyle.GetText(), "M.0");
    EXPECT_EQ(settings.formatScale, 1.0f);
    viewer.SetTextStyle("Arial", 9, CZColor{1, 0, 0, 1}, "I.x", 120.0f);
    EXPECT_STREQ(settings.fractionStyle.GetText(), "I.0");
    EXPECT_EQ(settings.formatScale, 120.0f);

    ZPrintScene s;
    s.Box({1, 1, 1}, {0, 0, 0}, {0, 0, 0}, true);
    // No image, or margins wider than it: -1, and no scale is worked out.
    s.viewer->SetImageSize(0, 0, 72.0f);
    EXPECT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), -1);
    s.viewer->SetImageSize(100, 80, 72.0f);
    s.viewer->SetStringMetrics(60.0f, 12.0f, kBackgroundish, kBackgroundish);
    s.viewer->SetLabelStacks("stack=W string=0 1 stack=E string=0 1");
    const float before = s.viewer->GetPrintSettings().pixelsPerUnit;
    EXPECT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), -1);
    EXPECT_EQ(s.viewer->GetPrintSettings().pixelsPerUnit, before);
    EXPECT_EQ(s.viewer->GetObjectCount(), 0);
    s.viewer->SetLabelStacks("");
    EXPECT_EQ(s.viewer->ReadPixels(false, false, true, 0, image), 7);
    EXPECT_EQ(image.GetWidth(), 100);
}

class ZCountingMemoryPort : public CZGraphPortMem_OGL {
public:
    explicit ZCountingMemoryPort(int* count) : m_count(count) {}
    int32_t Resize(int32_t width, int32_t height) override {
        ++*m_count;
        return CZGraphPortMem_OGL::Resize(width, height);
    }

private:
    int* m_count;
};

TEST(MeasurementViewer, TheSameImageSizeAgainDoesNotResizeThePort) {
    ZViewerScene scene;
    int resizes = 0;
    scene.services.makeMemoryPort = [&] { return std::make_unique<ZCountingMemoryPort>(&resizes); };
    CZMeasurementViewer viewer;
    EXPECT_EQ(zr::kOk, viewer.Initialize(false, &scene.framework, &scene.services));
    ASSERT_EQ(viewer.AttachMemoryPort(1, 1), 7);
    const int opened = resizes;
    struct Step {
        int32_t w, h;
        float dpi;
        int resizes;
    };
    const Step steps[] = {
        {1000, 750, 72.0f, 1},  // the stored default, but the port is 1 x 1
        {1000, 750, 150.0f, 1}, {640, 480, 72.0f, 2},
        {640, 480, 72.0f, 2},   {0, 480, 72.0f, 2},  // not a size a port can take
    };
    for (const Step& step : steps) {
        viewer.SetImageSize(step.w, step.h, step.dpi);
        EXPECT_EQ(resizes - opened, step.resizes) << step.w << " x " << step.h;
        EXPECT_FLOAT_EQ(viewer.GetPrintSettings().resolutionFactor, step.dpi / 72.0f);
    }
    viewer.DetachMemoryPort();
}

// --- The view manager's rows ---------------------------------------------------------------------------

TEST(MeasurementViewer, TheViewManagerMakesItOnlyForACurrentWorld) {
    {
        CZFramework fw{false, false};
        fw.Build();
        CZViewMgr& m = *fw.GetViewMgr();
        const int32_t viewers = m.GetViewerCount();
        EXPECT_EQ(m.GetMeasurementViewer(), nullptr) << "before the first stream";
        EXPECT_EQ(m.SetMeasureLabelStacks("stack=W string=1 2"), -1);
        EXPECT_EQ(m.SetMeasureImageSize(10, 10, 72.0f), -1);
        EXPECT_EQ(m.GetViewerCount(), viewers);
        EXPECT_EQ(m.GetTrackedCount(), 0) << "no camera made";
    }
    ZPrintScene s;
    CZViewMgr& m = s.mgr();
    ASSERT_NE(s.viewer, nullptr);
    EXPECT_EQ(m.GetMeasurementViewer(), s.viewer) << "made once";
    EXPECT_EQ(m.FindViewerByClass(221), s.viewer);
    CZCamera* camera = s.viewer->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetRenderStyle(), 5);
    EXPECT_NE(s.b.world->GetObjects().Find(camera), -1) << "the camera is in the current world";
    ASSERT_NE(camera->GetKS(), nullptr);
    EXPECT_TRUE(camera->GetKS()->IsLoaded());
    EXPECT_NE(s.b.world->GetProperties().Find(camera->GetKS()), -1);
    int32_t w = 0, h = 0;
    s.viewer->GetPortSize(w, h);
    EXPECT_EQ(w + h, 2) << "a 1 x 1 memory port";

    EXPECT_EQ(m.SetMeasureLabelStacks("stack=W string=1 2 stack=stack=E"), 7);
    EXPECT_EQ(s.viewer->GetPrintSettings().labelStacks.size(), 2u);
    EXPECT_EQ(m.SetMeasureTextStyle("Arial", 7, CZColor{1, 0, 0, 1}, "I.3", 0.5f), 7);
    EXPECT_STREQ(s.viewer->GetPrintSettings().fractionStyle.GetText(), "I.3");
    EXPECT_EQ(s.viewer->GetPrintSettings().formatScale, 1.0f);
    EXPECT_EQ(m.SetMeasureImageSize(64, 48, 144.0f), 7);
    s.viewer->GetPortSize(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(m.SetMeasureStringMetrics(20.0f, 10.0f, CZColor{1, 0, 0, 1}, CZColor{0, 1, 0, 1}), 7);
    EXPECT_EQ(s.viewer->GetPrintSettings().stringSpacing, 20.0f);
    EXPECT_EQ(m.SetMeasurePrintViewpoint({1, 2, 3}, {0, -1, 0}, {0, 0, 1}), 7);
    EXPECT_EQ(s.viewer->GetViewDirection(), (CZVector3{0, -1, 0}));
    EXPECT_EQ(m.SetMeasuredObjects("0"), 7);
    EXPECT_TRUE(s.viewer->IsMeasuredListBuilt());

    m.DestroyAuxViewers();
    EXPECT_EQ(m.FindViewerByClass(221), nullptr);
    s.viewer = nullptr;
}

}  // namespace measurement_viewer_test
