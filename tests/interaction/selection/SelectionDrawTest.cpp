// The selection drawn through a real OpenGL port (OSMesa) and read back
// under identity matrices: the rubber band's line loop on its pixel
// rectangle, an object's outline (in the collision colour while it
// collides), the corner brackets of two selected objects and the
// selection's wire box, each at the pixels GLM projects their corners to
// and not beside them; a port without size draws no band.
#include "scene/world/DrawContext.h"
#include "tests/interaction/selection/SelectionRoom.h"
#include "tests/render/RenderTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace selection_draw_test {

using selection_room::ZRoom;

constexpr int kSize = 64;

using Rgba = std::array<uint8_t, 4>;

bool Is(const Rgba& p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
}

// Whether the window pixel (x, y upwards), or one of its eight neighbours,
// has the colour.
bool ColourNear(int x, int y, int r, int g, int b) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (Is(ReadPixel(x + dx, y + dy), r, g, b)) return true;
    return false;
}

// The same for a point under identity matrices.
bool ColourAt(const glm::vec3& point, int r, int g, int b) {
    const glm::vec3 w = glm::project(point, glm::mat4(1.0f), glm::mat4(1.0f),
                                     glm::vec4(0.0f, 0.0f, float(kSize), float(kSize)));
    return ColourNear(int(w.x), int(w.y), r, g, b);
}

bool AnyLit() {
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (!Is(ReadPixel(x, y), 0, 0, 0)) return true;
    return false;
}

struct ZDrawPort {
    ZDrawPort() {
        port.DisableLighting();
        port.SetClearColor(0.0f, 0.0f, 0.0f);
        port.Clear(0, false);
        port.MatrixModeProjection();
        port.LoadIdentity();
        port.MatrixModeModelView();
        port.LoadIdentity();
    }
    ZTestPort t{kSize, kSize};
    CZGraphPortWnded_OGL& port = t.port;
};

// A port that reports no pixels, as a view without size does.
class ZNoSizePort : public CZGraphPortWnded_OGL {
public:
    int32_t GetWidth() const override { return 0; }
    int32_t GetHeight() const override { return 0; }
};

TEST(SelectionDrawing, TheBandIsALineLoopOnItsPixelRectangle) {
    ZRoom r;
    ASSERT_NE(r.sensor, nullptr);
    ZDrawPort g;
    ASSERT_EQ(g.t.result, 7);
    r.Point(10, 12);
    ASSERT_TRUE(r.sensor->BeginRubberBand(0, nullptr));
    r.Point(50, 40);
    r.sensor->DrawRubberBand(nullptr, &g.port);
    g.port.Finish();
    // Pixel rows count from the top; the port's from the bottom.
    const int top = kSize - 12, bottom = kSize - 40;
    for (int x : {15, 30, 45}) {
        EXPECT_TRUE(ColourNear(x, top, 255, 255, 0)) << x;
        EXPECT_TRUE(ColourNear(x, bottom, 255, 255, 0)) << x;
    }
    for (int y : {bottom + 5, (top + bottom) / 2, top - 5}) {
        EXPECT_TRUE(ColourNear(10, y, 255, 255, 0)) << y;
        EXPECT_TRUE(ColourNear(50, y, 255, 255, 0)) << y;
    }
    EXPECT_FALSE(ColourNear(30, (top + bottom) / 2, 255, 255, 0)) << "only the outline";
    EXPECT_FALSE(ColourNear(5, 5, 255, 255, 0));
    // The matrices are restored.
    g.port.MatrixModeModelView();
    g.port.Translate(0.5f, 0.0f, 0.0f);
    r.sensor->DrawRubberBand(nullptr, &g.port);
    float modelView[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    EXPECT_FLOAT_EQ(modelView[12], 0.5f) << "the model-view matrix is restored";
}

TEST(SelectionDrawing, APortWithoutSizeDrawsNoBand) {
    ZRoom r;
    ASSERT_NE(r.sensor, nullptr);
    ZTestWindow host(kSize, kSize);
    CZPixelFormatCache cache;
    ZNoSizePort port;
    ASSERT_EQ(port.Open(&host.window, kSize, kSize, false, 0, 0, 0, nullptr, nullptr, cache), 7);
    port.DisableLighting();
    port.SetClearColor(0.0f, 0.0f, 0.0f);
    port.Clear(0, false);
    r.Point(10, 12);
    ASSERT_TRUE(r.sensor->BeginRubberBand(0, nullptr));
    r.Point(50, 40);
    r.sensor->DrawRubberBand(nullptr, &port);
    port.Finish();
    EXPECT_FALSE(AnyLit());
}

TEST(SelectionDrawing, OneObjectsOutlineTurnsToTheCollisionColourWhileItCollides) {
    ZRoom r;
    ASSERT_NE(r.info, nullptr);
    r.A->GetKS()->SetScale({0.8f, 0.8f, 0.8f});
    r.info->Select(r.A);
    const CZBox3D box = *r.A->GetLocalBBox();
    ASSERT_FALSE(box.IsEmpty());
    // The box corners through the pose (a scale about the origin).
    const glm::vec3 lo = glm::vec3(box.min.x, box.min.y, box.min.z) * 0.8f;
    const glm::vec3 hi = glm::vec3(box.max.x, box.max.y, box.max.z) * 0.8f;
    const glm::vec3 mid = (lo + hi) * 0.5f;
    for (bool colliding : {false, true}) {
        SCOPED_TRACE(colliding);
        dynamic_cast<CZMacroObjectInfo*>(r.A->GetMacroObjectInfo())->SetColliding(colliding);
        ZDrawPort g;
        ASSERT_EQ(g.t.result, 7);
        CZDrawContext context;
        r.info->Draw(&context, &g.port);
        g.port.Finish();
        const int red = 255, green = colliding ? 0 : 255, blue = colliding ? 0 : 255;
        EXPECT_TRUE(ColourAt({lo.x, mid.y, 0.0f}, red, green, blue));
        EXPECT_TRUE(ColourAt({hi.x, mid.y, 0.0f}, red, green, blue));
        EXPECT_TRUE(ColourAt({mid.x, lo.y, 0.0f}, red, green, blue));
        EXPECT_TRUE(ColourAt({mid.x, hi.y, 0.0f}, red, green, blue));
        EXPECT_FALSE(ColourAt(mid, red, green, blue)) << "a wire box, not a filled one";
    }
}

TEST(SelectionDrawing, TwoObjectsGetCornerBracketsAndTheSelectionsWireBox) {
    ZRoom r;
    ASSERT_NE(r.info, nullptr);
    for (CZShape* s : {r.A, r.B}) s->GetKS()->SetScale({0.4f, 0.4f, 0.4f});
    r.A->GetKS()->SetPosition({-0.4f, 0.3f, 0.0f});
    r.B->GetKS()->SetPosition({0.4f, -0.3f, 0.0f});
    r.info->Select(r.A);
    r.info->Select(r.B);
    r.info->UpdateSelectionBox();
    const CZBox3D box = *r.A->GetLocalBBox();
    const glm::vec3 half = glm::vec3(box.max.x - box.min.x, box.max.y - box.min.y, 0.0f) * 0.2f;
    const auto corners = [&](const glm::vec3& c) { return std::array<glm::vec3, 2>{c - half, c + half}; };
    {
        // Brackets only: lit near each object's corners, dark at its edge middles.
        r.info->SetDrawBox(false);
        ZDrawPort g;
        ASSERT_EQ(g.t.result, 7);
        CZDrawContext context;
        r.info->Draw(&context, &g.port);
        g.port.Finish();
        for (const glm::vec3& c : {glm::vec3(-0.4f, 0.3f, 0.0f), glm::vec3(0.4f, -0.3f, 0.0f)}) {
            SCOPED_TRACE(c.x);
            const auto [lo, hi] = corners(c);
            // 1.02 times the box; a bracket arm runs a fifth of the edge in.
            const glm::vec3 grownLo = c + (lo - c) * 1.02f, grownHi = c + (hi - c) * 1.02f;
            const float arm = (grownHi.x - grownLo.x) * 0.1f;
            EXPECT_TRUE(ColourAt({grownLo.x + arm, grownLo.y, 0.0f}, 255, 255, 255));
            EXPECT_TRUE(ColourAt({grownHi.x, grownHi.y - arm, 0.0f}, 255, 255, 255));
            EXPECT_FALSE(ColourAt({c.x, grownHi.y, 0.0f}, 255, 255, 255)) << "no bracket mid-edge";
        }
    }
    {
        // With the box: the selection's wire box round both, brackets too.
        r.info->SetDrawBox(true);
        ZDrawPort g;
        ASSERT_EQ(g.t.result, 7);
        CZDrawContext context;
        r.info->Draw(&context, &g.port);
        g.port.Finish();
        const CZBox3D& all = r.info->GetSelectionBox();
        EXPECT_TRUE(ColourAt({0.0f, all.max.y, 0.0f}, 255, 255, 255));
        EXPECT_TRUE(ColourAt({0.0f, all.min.y, 0.0f}, 255, 255, 255));
        EXPECT_TRUE(ColourAt({all.min.x, 0.0f, 0.0f}, 255, 255, 255));
        EXPECT_FALSE(ColourAt({0.0f, 0.0f, 0.0f}, 255, 255, 255));
    }
}

}  // namespace selection_draw_test
