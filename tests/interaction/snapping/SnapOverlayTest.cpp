// The snap overlay drawn through real OpenGL (OSMesa): a point-on-line match
// whose foot lies beyond the edge's end gets a stippled extension (runs of
// 4 pixels on and off), and the move's points are 6 pixels wide.
#include "interaction/snapping/SnapSession.h"
#include "render/ports/GraphPortMem_OGL.h"
#include "render/ports/PixelFormatCache.h"
#include "tests/interaction/snapping/CollisionRoom.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace snap_overlay_test {

constexpr int kSize = 250;

struct ZImage {
    std::vector<uint8_t> rgba;
    bool Lit(int x, int y) const { return rgba[static_cast<size_t>((y * kSize + x) * 4)] > 128; }
};

ZImage Read() {
    ZImage image;
    image.rgba.resize(static_cast<size_t>(kSize * kSize * 4));
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    return image;
}

TEST(SnapOverlayTest, PointBeyondTheEdgeGetsAStippledExtensionAndWidePoints) {
    collision_test_support::ZRoom room;
    auto* a = room.Box({0, 0, 0}, {1, 1, 1}, room.Pose({0, 0, 0}));
    auto* b = room.Box({0, 0, 0}, {1, 1, 1}, room.Pose({2, 0, 0}));
    room.Macro(a, true);
    room.Macro(b, true);
    // A point of a at (3.8, 0.1, 0) and b's edge along x at y = z = 0 from
    // x = 2 to 3: the foot (3.8, 0, 0) lies beyond the edge's end.
    CZSnapDescriptor* source = collision_test_support::ZRoom::InfoOf(a)->AddSnapDescriptor(false);
    source->SetNature(zsnap::kPointCustom);
    source->SetVct3(zsnap::kPointPos, {3.8f, 0.1f, 0});
    source->SetFloat(zsnap::kSnapDist, 0.2f);
    source->SetFloat(zsnap::kDistRange, 2.0f);
    CZSnapDescriptor* target = collision_test_support::ZRoom::InfoOf(b)->AddSnapDescriptor(true);
    target->SetNature(zsnap::kLineSingleEdge);
    target->SetLong(zsnap::kBBoxFace1, 4);  // -Y
    target->SetLong(zsnap::kBBoxFace2, 5);  // -Z
    CZSnapSession session;
    session.ReadSnapDistance(room.fw);
    session.SetObject(a);
    std::vector<CZObject*> candidates{b};
    ZCacheSnapBoxes(candidates);
    session.SetCandidates(candidates);
    session.Step({0, 0, 0}, false);
    ASSERT_EQ(session.GetMatches().GetCount(), 1);
    ASSERT_FALSE(session.GetMatches()[0]->IsWithin());

    CZPixelFormatCache cache;
    CZGraphPortMem_OGL port;
    ASSERT_EQ(port.Open(kSize, kSize, nullptr, nullptr, cache), 7);
    // 100 pixels per unit: x from 2 to 4.5, y from -1.245 to 1.255 (the
    // line y = 0 falls in the middle of row 124).
    port.MatrixModeProjection();
    port.LoadIdentity();
    glOrtho(2.0, 4.5, -1.245, 1.255, -10.0, 10.0);
    port.MatrixModeModelView();
    port.LoadIdentity();
    port.DisableLighting();
    port.DisableDepthTest();
    port.SetClearColor(0, 0, 0);
    port.Clear(0, false);
    session.DrawMatches(nullptr, port, true, CZColor{1, 0, 0, 1});
    port.Finish();
    const ZImage image = Read();

    // The extension runs from the edge's midpoint (x = 2.5, column 50) to
    // the foot (x = 3.8, column 180) on row 124.
    std::vector<int> runs;
    bool lit = image.Lit(60, 124);
    int length = 0;
    for (int x = 60; x < 170; ++x) {
        if (image.Lit(x, 124) == lit) {
            ++length;
            continue;
        }
        runs.push_back(length);
        lit = !lit;
        length = 1;
    }
    ASSERT_GE(runs.size(), 10u);
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i], 4) << i;
    // Nothing beyond the foot's point on the line's row past the point.
    EXPECT_FALSE(image.Lit(200, 124));

    // The source point (column 180, row 134) is 6 pixels wide.
    int widest = 0;
    for (int y = 129; y <= 139; ++y) {
        int run = 0, best = 0;
        for (int x = 170; x < 190; ++x) {
            run = image.Lit(x, y) ? run + 1 : 0;
            best = std::max(best, run);
        }
        widest = std::max(widest, best);
    }
    EXPECT_EQ(widest, 6);
    // The port is left with solid lines and single-pixel points.
    EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    EXPECT_EQ(port.GetPointSize(), 1.0f);
}

}  // namespace snap_overlay_test
