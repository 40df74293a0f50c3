/*
 * Draws small meshes with the flat toon shader into a test port and judges the result from the
 * pixels read back and from the shader's own build counters. A scene holds mesh, material, pose
 * and shader; each frame goes through Begin, then DrawPasses, then ReadImage, and Project finds
 * the pixel where a point of the model should appear. Colours are chosen so that one channel tells
 * outline from fill. The last test keeps one shader through a chain of changes, so its rows depend
 * on their order.
 */
#include "render/shaders/FlatToonShader.h"

#include "tests/geometry/MeshTestSupport.h"
#include "tests/render/shaders/ToonTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace flat_toon_shader_test {

using ztoontest::BrightRun;
using ztoontest::G;
using ztoontest::PixelOf;
using ztoontest::ReadImage;
using ztoontest::Scene;

// The ports are made at the scene's own size, so that projected points can be used directly as
// pixel positions in the image.
constexpr int32_t kSize = Scene::kSize;

struct FlatScene : Scene {
    explicit FlatScene(bool whiteFill = false) : shader(whiteFill) { shape.SetShader(0, &shader); }
    // The viewer's flat-toon passes for this shape: the fill, then the
    // outlines without depth writes.
    void DrawPasses(ZTestPort& t) {
        // The pose stays pushed across both passes, so that the outlines get the same transform as
        // the fill they lie on.
        shapePose.PushOnPort(t.port);
        options.outlinePass = 0;
        shape.Draw(&options, &t.port);
        t.port.DisableDepthWrite();
        options.outlinePass = 1;
        shape.Draw(&options, &t.port);
        // Depth writes must be on again before the next frame, because the depth mask also keeps
        // glClear from resetting the depth buffer.
        t.port.EnableDepthWrite();
        options.outlinePass = 0;
        shapePose.PopFromPort(t.port);
        t.port.Finish();
    }
    CZFlatToonShader shader;
};

// Two squares side by side seen straight on in orthographic projection:
// red fill, white outlines, w pixels wide.
void SetUpSquares(FlatScene& s, float width) {
    ztoontest::MakeSquares(s.mesh, 2);
    s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);  // every edge flagged: the middle one a crease
    s.mesh.SetSingleSided(false);
    s.material.SetMainColorRGB({1.0f, 0.0f, 0.0f, 1.0f});
    // This slot is the outline's colour and the next one its width. White on red leaves the green
    // channel at 255 on an outline and 0 on the fill, which the pixel checks rely on.
    s.material.SetColor(CZMaterial::kColor20001012, 0, {1.0f, 1.0f, 1.0f, 1.0f});
    s.material.SetFloat(CZMaterial::kValue20001013, 0, width);
    s.SetView({0.0, 0.0, 5.0}, true, 4.0);
}

// Width of the bright run across row y around the projected x.
int32_t RunWidth(const std::vector<uint8_t>& image, double x) {
    // Both ends are inclusive: a run from 40 to 47 is 8 wide, and a negative first means no bright
    // pixel. Eight pixels to either side leave room for the widest line here, which reaches about
    // 4 from its edge.
    const auto [first, last] = BrightRun(image, kSize / 2, int32_t(x) - 8, int32_t(x) + 8);
    return first < 0 ? 0 : last - first + 1;
}

TEST(FlatToonShader, OutlinesHaveTheLineWidthAndJointsOnlyWhenTheMaterialAsksForThem) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    struct Row {
        float width;
        bool silhouettes, joints;
    };
    // The third row asks for joints without silhouettes and expects none; the last lies under the
    // width at which outlines are drawn at all.
    const Row rows[] = {{8.0f, true, true}, {8.0f, true, false}, {8.0f, false, true}, {0.05f, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "w " << row.width << " silhouettes " << row.silhouettes << " joints " << row.joints);
        FlatScene s;
        SetUpSquares(s, row.width);
        s.material.SetBool(CZMaterial::kFlag20001016, row.silhouettes);
        s.material.SetBool(CZMaterial::kFlag20001017, row.joints);
        s.Begin(t);
        s.DrawPasses(t);
        const std::vector<uint8_t> image = ReadImage();
        // The fill in the material's colour.
        const glm::dvec2 inside = s.Project({-0.5, 0.5, 0.0});
        const uint8_t* fill = PixelOf(image, int32_t(inside.x), int32_t(inside.y));
        EXPECT_EQ(fill[0], 255);
        EXPECT_EQ(fill[1], 0);
        if (row.width < 0.1f) {
            EXPECT_FALSE(s.shader.AreOutlinesOn());
            int32_t bright = 0;
            // Counts the rows holding any bright pixel, so a single stray one anywhere in the
            // image fails the check.
            for (int32_t y = 0; y < kSize; ++y) bright += BrightRun(image, y, 0, kSize - 1).first >= 0;
            EXPECT_EQ(bright, 0) << "no outline below width 0.1";
            continue;
        }
        // Without the silhouette flag the borders are drawn as creases.
        const double border = row.silhouettes ? row.width : row.width / 2.0;
        // The two squares have seven edges, six on the border and one shared. With silhouettes off
        // the six join the creases, so the sum stays 7.
        EXPECT_EQ(s.shader.GetEdgeBuffer().GetSilhouetteCount(), row.silhouettes ? 6 : 0);
        EXPECT_EQ(s.shader.GetEdgeBuffer().GetCreaseCount(), row.silhouettes ? 1 : 7);
        // Silhouettes have the full width and creases half of it: width 8 gives 8 or 4 at the
        // border. One pixel of tolerance covers rounding to the pixel grid.
        EXPECT_NEAR(RunWidth(image, s.Project({-1, 0, 0}).x), border, 1.0);
        EXPECT_NEAR(RunWidth(image, s.Project({1, 0, 0}).x), border, 1.0);
        EXPECT_NEAR(RunWidth(image, s.Project({0, 0, 0}).x), row.width / 2.0, 1.0)
            << "the crease between the squares, over a fill of the same depth: the fill is pushed back";
        // Just outside a corner, where no line reaches, only a joint.
        const glm::dvec2 c = s.Project({-1, -1, 0});
        // Two pixels out along both axes is about 2.8 from the corner. The border lines end at the
        // corner and miss it, while a round joint of width 8 has radius 4 and covers it.
        const bool joint = PixelOf(image, int32_t(c.x - 2.0), int32_t(c.y - 2.0))[1] >= 128;
        EXPECT_EQ(joint, row.joints && row.silhouettes) << "a round joint";
        // Drawing has to put line width and point size back to GL's default of 1, or they would
        // carry over into whatever is drawn next.
        EXPECT_EQ(t.port.GetLineWidth(), 1.0f);
        EXPECT_EQ(t.port.GetPointSize(), 1.0f);
    }
}

TEST(FlatToonShader, TheWhiteFillVariantDrawsWhiteFacesWithBlackOutlines) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    FlatScene s(true);
    EXPECT_EQ(s.shader.GetRenderStyle(), 8);
    // This sets a red fill and white outlines, yet white faces and black lines are expected below:
    // the variant takes the width from the material but not these colours.
    SetUpSquares(s, 4.0f);
    // A blue background differs from both the white faces and the black lines, so the point
    // outside cannot pass for either.
    s.Begin(t, {0.0f, 0.0f, 1.0f});
    s.DrawPasses(t);
    const std::vector<uint8_t> image = ReadImage();
    const glm::dvec2 inside = s.Project({-0.5, 0.5, 0.0});
    const glm::dvec2 border = s.Project({-1.0, 0.0, 0.0});
    const glm::dvec2 crease = s.Project({0.0, 0.3, 0.0});
    const glm::dvec2 outside = s.Project({-1.5, 0.0, 0.0});
    const auto rgb = [&](const glm::dvec2& w) {
        const uint8_t* p = PixelOf(image, int32_t(w.x), int32_t(w.y));
        // Widened to int so that a failed comparison prints numbers instead of characters.
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(rgb(inside), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(border), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb(crease), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb(outside), (std::array<int, 3>{0, 0, 255}));
}

TEST(FlatToonShader, CreasesBetweenFrontFacesShowOverTheFillAtAnyOutlineOffset) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    // A closed cube seen from a corner: the three edges between its front
    // faces are creases lying on the filled faces.
    for (const float offset : {0.0f, 0.5f, 1.0f})
        for (const bool ortho : {false, true}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " ortho " << ortho);
            FlatScene s;
            zmeshtest::MakeCube(s.mesh);
            {
                // The lock covers only the writes and is released at the end of this block, before
                // anything is drawn. The shift by half a unit centres the cube on the origin.
                CZGeometryLock lock(s.mesh, zgeom::kWritePositions);
                for (int32_t v = 0; v < s.mesh.GetVertexCount(); ++v)
                    s.mesh.SetVertexPosition(v, s.mesh.GetVertexPosition(v) - CZVector3{0.5f, 0.5f, 0.5f});
            }
            s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
            s.material.SetMainColorRGB({1.0f, 0.0f, 0.0f, 1.0f});
            s.material.SetColor(CZMaterial::kColor20001012, 0, {1.0f, 1.0f, 1.0f, 1.0f});
            s.material.SetFloat(CZMaterial::kValue20001013, 0, 2.0f);
            s.material.SetFloat(CZMaterial::kValue20001014, 0, offset);
            // The eye lies beyond the cube on the positive side of all three axes, so exactly
            // three faces turn towards it, and each two of them share one edge.
            s.SetView({2.2, 1.7, 3.0}, ortho, 3.0);
            s.Begin(t);
            s.DrawPasses(t);
            const std::vector<uint8_t> image = ReadImage();
            int32_t creases = 0;
            for (const auto& e : s.mesh.GetEdges()) {
                if (e.secondFace < 0) continue;
                const glm::dvec3 a = G(s.mesh.GetVertexPosition(e.low)),
                                 b = G(s.mesh.GetVertexPosition(e.high));
                // Both faces towards the viewer: the edge's midpoint and its
                // neighbours lie on the fill.
                bool front = true;
                // Face numbers index the quad list directly, which holds because the cube is made
                // of quads. Three corners are enough for the normal of a flat face.
                for (int32_t f : {e.firstFace, e.secondFace}) {
                    const auto& q = s.mesh.GetQuads()[size_t(f)];
                    front &= !s.FacesAway(s.EyeNormal(q[0], q[1], q[2]), s.Eye(q[0]));
                }
                if (!front) continue;
                ++creases;
                // The samples stay clear of the edge's ends, where other outlines meet it and
                // could be mistaken for the crease.
                for (const double at : {0.3, 0.5, 0.7}) {
                    const glm::dvec2 w = s.Project(a + at * (b - a));
                    // A thin slanted line is a staircase: it touches the
                    // pixel or one next to it.
                    int32_t outline = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            outline += PixelOf(image, int32_t(w.x) + dx, int32_t(w.y) + dy)[1] >= 128;
                    // Width 2 makes a crease one pixel wide, which crosses the block of nine in
                    // about three pixels. Asking for two allows for the slant but not for a lone
                    // bright pixel.
                    EXPECT_GE(outline, 2) << "outline at " << w.x << "," << w.y;
                }
            }
            // Without this count the test would pass even if no edge had been found to sample.
            EXPECT_EQ(creases, 3);
        }
}

TEST(FlatToonShader, EachChangeRebuildsTheArraysOrTheEdgesAsItNeedsAndTheImageStaysRight) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    struct Counts {
        int32_t arrays, edges, facing;
    };
    struct Row {
        const char* change;
        std::function<void(FlatScene&)> apply;
        Counts want;
    };
    // The shader is told of the new view by hand through its state bits. The eye moves on from
    // where it was, so each use gives a different view.
    const auto moveCamera = [](FlatScene& s) {
        s.SetView(s.eye + glm::dvec3(0.4, -0.3, 0.2));
        s.shader.AddState(CZShader::kViewChanged);
    };
    // The changes add up, so the order matters: the second view row expects the arrays to be
    // rebuilt only because the row before it made the mesh one-sided, and the crease angle counts
    // only while the crease normal mode is on. The numbers are the builds of fill arrays, edges
    // and facing that one redraw may cost.
    const Row rows[] = {
        {"nothing", [](FlatScene&) {}, {0, 0, 0}},
        {"view (two-sided: the arrays stand)", moveCamera, {0, 1, 1}},
        {"pose", [](FlatScene& s) { s.shapePose.SetPositionXYZ(0.2f, 0.0f, 0.0f); }, {1, 1, 1}},
        {"vertices",
         [](FlatScene& s) {
             CZGeometryLock lock(s.mesh, zgeom::kWritePositions);
             s.mesh.SetVertexPosition(7, s.mesh.GetVertexPosition(7) * 1.2f);
         },
         {1, 1, 1}},
        {"topology",
         [](FlatScene& s) {
             // Removing one quad opens the cube, and the four edges around the hole are left with
             // a single face.
             CZGeometryLock lock(s.mesh, zgeom::kWriteTopology);
             const int32_t q[] = {0};
             s.mesh.RemoveQuads(q);
         },
         {1, 1, 1}},
        {"sidedness", [](FlatScene& s) { s.mesh.SetSingleSided(true); }, {1, 1, 1}},
        {"view (one-sided: the arrays follow)", moveCamera, {1, 1, 1}},
        {"normal mode", [](FlatScene& s) { s.mesh.SetNormalMode(CZMeshSurface::kNormalsCrease); }, {0, 1, 0}},
        {"crease angle", [](FlatScene& s) { s.mesh.SetCreaseAngle(1.7f); }, {0, 1, 0}},
        {"lights",
         [](FlatScene& s) { s.shader.AddState(CZShader::kLightMoved | CZShader::kLightChanged); },
         {0, 0, 0}},
        {"silhouette flag",
         [](FlatScene& s) { s.material.SetBool(CZMaterial::kFlag20001016, false); },
         {0, 1, 0}},
        {"normal mode back to flat",
         [](FlatScene& s) { s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat); },
         {0, 1, 0}},
        {"crease angle in flat mode", [](FlatScene& s) { s.mesh.SetCreaseAngle(0.4f); }, {0, 0, 0}},
        {"geometry replaced", [](FlatScene& s) { s.shader.SetStateByte(CZShader::kAllDirty); }, {1, 1, 1}},
    };
    FlatScene s;
    zmeshtest::MakeCube(s.mesh);
    s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
    s.mesh.SetSingleSided(false);
    s.material.SetColor(CZMaterial::kColor20001012, 0, {1.0f, 1.0f, 1.0f, 1.0f});
    s.material.SetFloat(CZMaterial::kValue20001013, 0, 3.0f);
    // This first frame does the initial builds, so that the row without a change can expect zero.
    s.Begin(t);
    s.DrawPasses(t);
    const auto counts = [&] {
        return Counts{s.shader.GetArrayBuilds(), s.shader.GetEdgeBuffer().GetEdgeBuilds(),
                      s.shader.GetEdgeBuffer().GetFacingBuilds()};
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        const Counts before = counts();
        row.apply(s);
        s.Begin(t);
        s.DrawPasses(t);
        const std::vector<uint8_t> image = ReadImage();
        // Taken before the comparison shader draws, so the differences cover just the one redraw
        // after the change.
        const Counts after = counts();
        EXPECT_EQ(after.arrays - before.arrays, row.want.arrays);
        EXPECT_EQ(after.edges - before.edges, row.want.edges);
        EXPECT_EQ(after.facing - before.facing, row.want.facing);
        // A new shader draws the same image.
        // (Putting a shader in a slot marks it all dirty: the state is kept.)
        const uint8_t state = s.shader.GetStateByte();
        // A new shader has nothing cached and must build everything, so its image shows what the
        // long-lived one should have reached by partial rebuilds. Even one differing byte fails.
        CZFlatToonShader fresh(false);
        s.shape.SetShader(0, &fresh);
        s.Begin(t);
        s.DrawPasses(t);
        // The original goes back into the slot before the new shader is destroyed at the end of
        // this pass through the loop.
        s.shape.SetShader(0, &s.shader);
        // This must follow SetShader, which marks everything dirty. Otherwise the next row would
        // count a full rebuild, 1, 1, 1, even for a change like the lights that should cost
        // nothing.
        s.shader.SetStateByte(state);
        const std::vector<uint8_t> again = ReadImage();
        int32_t differing = 0;
        for (size_t i = 0; i < image.size(); ++i) differing += image[i] != again[i];
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace flat_toon_shader_test
