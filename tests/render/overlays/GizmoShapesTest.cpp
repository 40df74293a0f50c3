// The gizmo shapes captured in OpenGL's feedback mode: every line, polygon
// and bitmap position the port hands to OpenGL, in window coordinates with
// depth, against shapes worked out here from their geometric description.
#include "render/overlays/GizmoShapes.h"

#include "foundation/math/Box3D.h"
#include "platform/fonts/FontRaster.h"
#include "tests/render/RenderTestSupport.h"

#include <Eigen/Geometry>
#include <GL/gl.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace gizmo_shapes_test {

// One captured line with its ends in normalised device coordinates. The colour is that of its
// first vertex only.
struct Segment {
    glm::vec3 a, b;
    glm::vec4 color;
};

// What one drawing call produced, kept in the order OpenGL reported it. Several tests rely on that
// order when they index lines directly.
struct Capture {
    std::vector<Segment> lines;
    std::vector<std::vector<glm::vec3>> polygons;
    std::vector<glm::vec3> bitmaps;
};

// Width and height of the test port in pixels. ToNdc divides by it, so the port must be created
// with this same size.
constexpr int kSize = 100;

// Window coordinates back to normalised device coordinates (depth too).
glm::vec3 ToNdc(const float* v) {
    // Window 75 becomes 75 / 50 - 1 = 0.5. Depth runs from 0 to 1 in the window and maps to -1 at
    // the near plane and 1 at the far plane.
    return {v[0] / (kSize / 2.0f) - 1.0f, v[1] / (kSize / 2.0f) - 1.0f, v[2] * 2.0f - 1.0f};
}

// Runs the drawing with OpenGL in feedback mode, where primitives are written to a buffer as
// numbers and no pixels change, then parses that buffer. Clipping still applies, so a shape must
// lie inside the view volume to come back whole.
Capture Feedback(const std::function<void()>& draw) {
    std::vector<float> buffer(1 << 16);
    // The buffer has to be given before feedback mode is entered; OpenGL rejects the mode switch
    // otherwise.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns how many values were written, or a negative number if the
    // buffer was too small. In that case the loop below does not run and the capture stays empty.
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    Capture c;
    constexpr int kVertex = 7;  // x, y, z, r, g, b, a
    for (GLint i = 0; i < n;) {
        const auto token = static_cast<GLint>(buffer[i++]);
        // A reset token marks a line at which the stipple pattern restarts, such as the first of a
        // strip. Its data has the same layout: two vertices.
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            const float* v = &buffer[i];
            c.lines.push_back({ToNdc(v), ToNdc(v + kVertex), {v[3], v[4], v[5], v[6]}});
            i += 2 * kVertex;
        } else if (token == GL_POLYGON_TOKEN) {
            // A polygon stores its vertex count first. The loop moves i along with k, so i ends on
            // the next token.
            const int count = static_cast<int>(buffer[i++]);
            std::vector<glm::vec3> polygon;
            for (int k = 0; k < count; ++k, i += kVertex) polygon.push_back(ToNdc(&buffer[i]));
            c.polygons.push_back(polygon);
        } else if (token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN ||
                   token == GL_POINT_TOKEN) {
            // These tokens carry one vertex each. Only bitmap positions are kept, but the others
            // must be stepped over too or the next token would be read from the middle of a
            // vertex.
            if (token == GL_BITMAP_TOKEN) c.bitmaps.push_back(ToNdc(&buffer[i]));
            i += kVertex;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            // The length of an unknown token is not known either, so parsing cannot find the next
            // one and stops.
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return c;
}

// A pixel is 2 / 100 = 0.02 wide in these coordinates, so the default tolerance is a tenth of a
// pixel.
bool Near(const glm::vec3& a, const glm::vec3& b, float tol = 2e-3f) {
    return glm::length(a - b) <= tol;
}

// Both lists hold the same segments, each once, in any order and direction.
void ExpectSameSegments(const std::vector<Segment>& actual,
                        std::vector<std::pair<glm::vec3, glm::vec3>> expected) {
    // Equal counts, together with erasing each match, make the comparison one to one: a segment
    // drawn twice finds no partner the second time. A failed ASSERT leaves only this helper, not
    // the calling test.
    ASSERT_EQ(actual.size(), expected.size());
    for (const Segment& s : actual) {
        const auto it = std::find_if(expected.begin(), expected.end(), [&](const auto& e) {
            return (Near(s.a, e.first) && Near(s.b, e.second)) || (Near(s.a, e.second) && Near(s.b, e.first));
        });
        ASSERT_NE(it, expected.end()) << "unexpected segment (" << s.a.x << ", " << s.a.y << ", " << s.a.z
                                      << ")–(" << s.b.x << ", " << s.b.y << ", " << s.b.z << ")";
        expected.erase(it);
    }
}

// A regular polygon of n sides around the z axis, starting at (r, 0).
std::vector<std::pair<glm::vec3, glm::vec3>> RegularPolygon(float r, int n) {
    // Side k runs from angle 2πk / n to the next. For r = 0.5 and n = 4 the corners are (0.5, 0),
    // (0, 0.5), (-0.5, 0) and (0, -0.5), and the last side closes the ring.
    std::vector<std::pair<glm::vec3, glm::vec3>> out;
    for (int k = 0; k < n; ++k) {
        const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
        out.emplace_back(glm::vec3(r * std::cos(a0), r * std::sin(a0), 0),
                         glm::vec3(r * std::cos(a1), r * std::sin(a1), 0));
    }
    return out;
}

// Gives each test its own port, cleared and ready to draw. The tests place their shapes directly
// in normalised device coordinates unless they change the matrices themselves.
class GizmoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test draws through a
        // port that failed to start.
        ASSERT_EQ(t.result, 7);
        port.Clear(0, false);
    }
    // Must stay ahead of port: members are initialised in declaration order and the reference
    // binds to a part of this object.
    ZTestPort t{kSize, kSize};
    CZGraphPort_OGL& port = t.port;
};

// Depth -1 is nearest to the viewer. Layer 0 lies almost at the far plane, layers 1 to 3 come
// progressively nearer, and numbers outside that range, here 7 and -1, get the nearest depth.
TEST(GizmoShapes, OverlayLayersMapToTheirDepths) {
    EXPECT_FLOAT_EQ(ZOverlayDepth(0), 0.9995f);
    EXPECT_FLOAT_EQ(ZOverlayDepth(1), -0.998f);
    EXPECT_FLOAT_EQ(ZOverlayDepth(2), -0.999f);
    EXPECT_FLOAT_EQ(ZOverlayDepth(3), -0.9995f);
    EXPECT_FLOAT_EQ(ZOverlayDepth(7), -1.0f);
    EXPECT_FLOAT_EQ(ZOverlayDepth(-1), -1.0f);
}

TEST_F(GizmoTest, CirclesAreRegularPolygonsOfFourQuartersAtLeastOneSegmentEach) {
    ExpectSameSegments(Feedback([&] { ZDrawCircle(port, 0.5f, 48); }).lines, RegularPolygon(0.5f, 48));
    // 3 and 5 both give one segment a quarter: the diamond through (±r, 0), (0, ±r).
    ExpectSameSegments(Feedback([&] { ZDrawCircle(port, 0.5f, 3); }).lines, RegularPolygon(0.5f, 4));
    // The count is divided by four in whole numbers: 48 gives 12 segments a quarter and 5 gives 1.
    // 3 and 0 would give none and are raised to 1.
    ExpectSameSegments(Feedback([&] { ZDrawCircle(port, 0.5f, 5); }).lines, RegularPolygon(0.5f, 4));
    ExpectSameSegments(Feedback([&] { ZDrawCircle(port, 0.5f, 0); }).lines, RegularPolygon(0.5f, 4));
}

TEST_F(GizmoTest, AxisCrossAndPyramidHaveTheirEdges) {
    ExpectSameSegments(
        Feedback([&] { port.DrawAxisCross(); }).lines,
        {{{-0.5f, 0, 0}, {0.5f, 0, 0}}, {{0, -0.5f, 0}, {0, 0.5f, 0}}, {{0, 0, -0.5f}, {0, 0, 0.5f}}});
    const float h = 0.4f;
    // h is half the size 0.8: the apex sits h above the origin and the square base h below it.
    // Four edges leave the apex and four close the base.
    const glm::vec3 apex(0, h, 0), a(-h, -h, h), b(h, -h, h), c(-h, -h, -h), d(h, -h, -h);
    ExpectSameSegments(Feedback([&] { ZDrawWirePyramid(port, 0.8f); }).lines,
                       {{apex, a}, {a, b}, {b, apex}, {apex, c}, {c, d}, {d, apex}, {a, c}, {b, d}});
    // The port's own pyramid is the one of size 1: apex at 0.5.
    const Capture unit = Feedback([&] { port.DrawWirePyramid(); });
    ASSERT_EQ(unit.lines.size(), 8u);
    // Depends on the drawing order: the first line starts at the apex.
    EXPECT_TRUE(Near(unit.lines[0].a, {0, 0.5f, 0}));
}

TEST_F(GizmoTest, ConesRunFromTheApexToFourOrEightRimPoints) {
    // k is the coordinate of the rim points at 45°, 0.5 * 0.7071 = 0.354. The 48-sided rim has
    // corners there too, since 45° is six of its steps.
    const float r = 0.5f, h = 0.8f, k = r * std::sqrt(0.5f);
    // The list grows between the two checks: 48 rim sides plus 4 edges for the sparse cone, then 4
    // diagonal edges more for the dense one. The comparison takes a copy, so the list survives the
    // first check.
    auto expected = RegularPolygon(r, 48);
    const glm::vec3 apex(0, 0, h);
    for (const glm::vec3& p :
         {glm::vec3(r, 0, 0), glm::vec3(0, r, 0), glm::vec3(-r, 0, 0), glm::vec3(0, -r, 0)})
        expected.emplace_back(apex, p);
    // The port's cone is the sparse one.
    ExpectSameSegments(Feedback([&] { port.DrawWireCone(r, h); }).lines, expected);
    for (const glm::vec3& p :
         {glm::vec3(k, k, 0), glm::vec3(-k, k, 0), glm::vec3(-k, -k, 0), glm::vec3(k, -k, 0)})
        expected.emplace_back(apex, p);
    ExpectSameSegments(Feedback([&] { ZDrawWireCone(port, r, h, false); }).lines, expected);
}

TEST_F(GizmoTest, WireSphereCirclesAllLieOnTheSphere) {
    const float r = 0.6f;
    const Capture c = Feedback([&] { port.DrawWireSphere(r); });
    // Seven circles of 48 segments: three parallels (the equator and one at 45° on either side)
    // and four meridians.
    ASSERT_EQ(c.lines.size(), 7u * 48u);
    int upper = 0, lower = 0, equator = 0, poles = 0;
    // Height of the 45° parallels: 0.6 * 0.7071 = 0.424.
    const float latitude = r * std::sqrt(0.5f);
    for (const Segment& s : c.lines) {
        EXPECT_NEAR(glm::length(s.a), r, 2e-3f);
        EXPECT_NEAR(glm::length(s.b), r, 2e-3f);
        // Both ends must be at that height. Meridians also have corners there, but their
        // neighbouring corners lie higher or lower, so their segments are not counted.
        if (std::abs(s.a.y - latitude) < 2e-3f && std::abs(s.b.y - latitude) < 2e-3f) ++upper;
        if (std::abs(s.a.y + latitude) < 2e-3f && std::abs(s.b.y + latitude) < 2e-3f) ++lower;
        if (std::abs(s.a.y) < 2e-3f && std::abs(s.b.y) < 2e-3f) ++equator;
        if (Near(s.a, {0, r, 0}) || Near(s.b, {0, r, 0})) ++poles;
    }
    EXPECT_EQ(upper, 48);
    EXPECT_EQ(lower, 48);
    EXPECT_EQ(equator, 48);
    EXPECT_EQ(poles, 4 * 2);  // four meridians meet at the pole, two segments each
    // The matrices are as before.
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    // A rotation about y left on the stack would change elements 0 and 2, which hold its cosine
    // and sine.
    EXPECT_EQ(mv[0], 1.0f);
    EXPECT_EQ(mv[2], 0.0f);
}

TEST_F(GizmoTest, TheAxisTripodIsColouredPerAxisWithArrowHeadsBeyondItsEnds) {
    const float length = 0.5f, c = 0.2f;
    const Capture plain = Feedback([&] { port.DrawAxisTripod(length, c, false); });
    ASSERT_EQ(plain.lines.size(), 3u);
    // Each axis has its own channel at 1 and the other two at c, so x is (1, 0.2, 0.2).
    const glm::vec4 colors[3] = {{1, c, c, 1}, {c, 1, c, 1}, {c, c, 1, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        glm::vec3 end(0);
        end[axis] = length;
        EXPECT_TRUE(Near(plain.lines[axis].a, glm::vec3(0)) && Near(plain.lines[axis].b, end))
            << "axis " << axis;
        EXPECT_LT(glm::length(plain.lines[axis].color - colors[axis]), 1e-3f) << "axis " << axis;
    }
    const Capture arrows = Feedback([&] { ZDrawAxisTripod(port, length, c, true); });
    // The three axis lines come first, followed by eight edges for each arrow head: 27 lines.
    ASSERT_EQ(arrows.lines.size(), 3u + 3u * 8u);
    // Each pyramid points along its axis: its apex at 1.2 × length (the tip
    // at 1.1 plus half of the 0.2 × length pyramid), in the axis colour.
    for (int axis = 0; axis < 3; ++axis) {
        glm::vec3 apex(0);
        apex[axis] = 1.2f * length;
        const Segment& first = arrows.lines[3 + axis * 8];
        EXPECT_TRUE(Near(first.a, apex))
            << "axis " << axis << ": (" << first.a.x << ", " << first.a.y << ", " << first.a.z << ")";
        EXPECT_LT(glm::length(first.color - colors[axis]), 1e-3f);
    }
}

TEST_F(GizmoTest, ScreenRectanglesIgnoreTheMatricesAndSitAtTheirLayersDepth) {
    // Both matrices are made unsuitable on purpose. If they were applied, the edge at x = 0.5
    // would land at 2 * (0.5 + 0.3) = 1.6, outside the view. Model-view is selected again before
    // drawing because the test later expects that mode back.
    port.MatrixModeModelView();
    port.Translate(0.3f, 0.2f, 0);
    port.MatrixModeProjection();
    port.Scale(2, 2, 2);
    port.MatrixModeModelView();
    const CZColor outline(1, 0, 0, 1), fill(0, 0, 1, 1);
    const Capture c =
        Feedback([&] { port.DrawScreenRect(-0.5f, -0.4f, 0.5f, 0.6f, 1, true, true, outline, fill); });
    ASSERT_EQ(c.polygons.size(), 2u);  // the fan's two triangles
    for (const auto& polygon : c.polygons)
        for (const glm::vec3& v : polygon) {
            // The fill lies exactly at the depth of layer 1.
            EXPECT_NEAR(v.z, -0.998f, 1e-4f);
            EXPECT_TRUE(std::abs(std::abs(v.x) - 0.5f) < 2e-3f);
        }
    // The outline is expected 0.0001 nearer than the fill, so the fill does not cover it in a
    // depth test.
    ExpectSameSegments(c.lines, {{{-0.5f, -0.4f, -0.9981f}, {0.5f, -0.4f, -0.9981f}},
                                 {{0.5f, -0.4f, -0.9981f}, {0.5f, 0.6f, -0.9981f}},
                                 {{0.5f, 0.6f, -0.9981f}, {-0.5f, 0.6f, -0.9981f}},
                                 {{-0.5f, 0.6f, -0.9981f}, {-0.5f, -0.4f, -0.9981f}}});
    // The nearest layer: the outline cannot be nearer than −1 and stays there.
    const Capture nearest =
        Feedback([&] { ZDrawScreenRect(port, -0.5f, -0.5f, 0.5f, 0.5f, 7, true, false, outline, fill); });
    ASSERT_EQ(nearest.lines.size(), 4u);
    EXPECT_TRUE(nearest.polygons.empty());
    EXPECT_NEAR(nearest.lines[0].a.z, -1.0f, 1e-4f);
    // Both matrices are back and model-view is selected.
    EXPECT_EQ(port.GetMatrixMode(), GL_MODELVIEW_MATRIX);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores matrices by column, so element 12 is the x translation, and element 0 of the
    // projection is its x scale.
    EXPECT_FLOAT_EQ(m[12], 0.3f);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    // OpenGL may return one polygon mode for front faces and one for back faces, hence two values.
    GLint mode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
}

TEST_F(GizmoTest, TextBitmapsAreDrawnAtTheirPositionAndLayerDepth) {
    ZTextBitmap text;
    text.width = 12;
    text.height = 3;
    // A row of 12 pixels is padded to 4 bytes, so the three rows need 12 bytes. The short bitmap
    // further down keeps 4, enough for a single row.
    text.bits.assign(ZTextBitmap::RowBytes(12) * 3, 0xFF);
    Capture c = Feedback([&] { port.DrawTextBitmapOnLayer(text, 0.2f, -0.4f, 2); });
    // Feedback reports a bitmap as its raster position only, so this checks where the text starts
    // and not its pixels.
    ASSERT_EQ(c.bitmaps.size(), 1u);
    EXPECT_TRUE(Near(c.bitmaps[0], {0.2f, -0.4f, -0.999f}, 1e-3f));
    c = Feedback([&] { EXPECT_TRUE(ZDrawTextBitmap(port, text, -0.6f, 0.1f, 0.25f)); });
    ASSERT_EQ(c.bitmaps.size(), 1u);
    EXPECT_TRUE(Near(c.bitmaps[0], {-0.6f, 0.1f, 0.25f}, 1e-3f));
    // Depth beyond the far plane is clamped.
    c = Feedback([&] { port.DrawTextBitmap(text, 0.0f, 0.0f, 3.0f); });
    // A raster position outside the view volume is invalid and OpenGL would draw nothing, so
    // getting one bitmap back shows that the depth was clamped first.
    ASSERT_EQ(c.bitmaps.size(), 1u);
    EXPECT_NEAR(c.bitmaps[0].z, 1.0f, 1e-3f);
    // Nothing without bits, or with fewer bits than the size needs.
    ZTextBitmap empty;
    EXPECT_FALSE(ZDrawTextBitmapOnLayer(port, empty, 0, 0, 0));
    ZTextBitmap shortBits = text;
    shortBits.bits.resize(4);
    EXPECT_FALSE(ZDrawTextBitmap(port, shortBits, 0, 0, 0));
    // Pixels really drawn, in the current colour.
    port.SetColor(0, 1, 0, 1);
    // Drawn outside Feedback, so pixels really reach the frame. Position 0 is window coordinate
    // 50, and (55, 51) lies inside the 12 by 3 block starting there.
    EXPECT_TRUE(ZDrawTextBitmap(port, text, 0.0f, 0.0f, 0.0f));
    port.Finish();
    EXPECT_EQ(ReadPixel(55, 51), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(GizmoTest, QuadsAreFilled) {
    const Capture c = Feedback([&] {
        port.DrawQuad(CZVector3(-0.5f, -0.5f, 0), CZVector3(0.5f, -0.5f, 0), CZVector3(0.5f, 0.5f, 0),
                      CZVector3(-0.5f, 0.5f, 0));
    });
    ASSERT_FALSE(c.polygons.empty());  // Mesa hands the quad back as triangles
    // Taking absolute values folds the four corners onto (0.5, 0.5, 0), so the check holds however
    // the quad is split into triangles.
    for (const auto& polygon : c.polygons)
        for (const glm::vec3& v : polygon) EXPECT_TRUE(Near(glm::abs(v), {0.5f, 0.5f, 0.0f}));
}

TEST_F(GizmoTest, BoxCornersMarkEachCornerInwardsOnTheGrownBox) {
    CZBox3D box;
    box.min = {-0.4f, -0.2f, -0.1f};
    box.max = {0.2f, 0.4f, 0.3f};
    // Grown by 1.5 about the centre (-0.1, 0.1, 0.1): half sizes 0.45, 0.45, 0.3.
    const glm::vec3 lo(-0.55f, -0.35f, -0.2f), hi(0.35f, 0.55f, 0.4f), size = hi - lo;
    std::vector<std::pair<glm::vec3, glm::vec3>> expected;
    // Bits 0, 1 and 2 of the corner number choose the high side in x, y and z, and sign points
    // back into the box. Corner 5 is (0.35, -0.35, 0.4), with strokes towards -x, +y and -z.
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 sign((corner & 1) ? -1.0f : 1.0f, (corner & 2) ? -1.0f : 1.0f,
                             (corner & 4) ? -1.0f : 1.0f);
        const glm::vec3 p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
        for (int axis = 0; axis < 3; ++axis) {
            glm::vec3 q = p;
            // The stroke is a quarter of the box's own extent on that axis: 0.25 * 0.9 = 0.225 in
            // x and y, 0.25 * 0.6 = 0.15 in z.
            q[axis] += sign[axis] * 0.25f * size[axis];
            expected.emplace_back(p, q);
        }
    }
    ExpectSameSegments(Feedback([&] { ZDrawBoxCorners(port, box, 0.25f, 1.5f); }).lines, expected);
}

TEST_F(GizmoTest, SelectionBoxesAreColouredByHighlightAndRestoreTheLineWidth) {
    CZBox3D box;
    box.min = {-0.5f, -0.5f, -0.5f};
    box.max = {0.5f, 0.5f, 0.5f};
    for (const bool highlighted : {false, true}) {
        // An unusual width, set before each drawing, so that a box that resets it to a fixed value
        // is noticed.
        port.SetLineWidth(3.5f);
        const Capture c = Feedback([&] { ZDrawSelectionBox(port, &box, highlighted); });
        // Eight corners with three strokes each.
        ASSERT_EQ(c.lines.size(), 24u);
        const glm::vec4 expected = highlighted ? glm::vec4(1, 1, 0, 1) : glm::vec4(1, 0.5f, 0, 1);
        for (const Segment& s : c.lines) EXPECT_TRUE(glm::length(s.color - expected) < 1e-2f);
        // 0.2 of the grown edge (1.02) from each corner at ±0.51.
        EXPECT_TRUE(Near(c.lines[0].a, {-0.51f, -0.51f, -0.51f}));
        EXPECT_NEAR(glm::length(c.lines[0].b - c.lines[0].a), 0.204f, 1e-3f);
        EXPECT_FLOAT_EQ(port.GetLineWidth(), 3.5f);
        // The port's own record and OpenGL's state are checked separately, because restoring only
        // one would leave them disagreeing for later drawing.
        GLfloat glWidth = 0;
        glGetFloatv(GL_LINE_WIDTH, &glWidth);
        EXPECT_FLOAT_EQ(glWidth, 3.5f);
    }
    // A default-constructed box counts as empty. Like a null pointer, it must draw nothing.
    CZBox3D empty;
    EXPECT_TRUE(Feedback([&] { ZDrawSelectionBox(port, &empty, true); }).lines.empty());
    EXPECT_TRUE(Feedback([&] { ZDrawSelectionBox(port, nullptr, true); }).lines.empty());
}

TEST_F(GizmoTest, LinesCubesAndHelixHaveTheirVertices) {
    ExpectSameSegments(Feedback([&] {
                           ZDrawLine(port, {0.1f, -0.2f, 0.3f}, {-0.4f, 0.5f, -0.6f});
                       }).lines,
                       {{{0.1f, -0.2f, 0.3f}, {-0.4f, 0.5f, -0.6f}}});

    // The wire cube: two squares at z = ±h and the four edges between.
    const float h = 0.35f;
    std::vector<std::pair<glm::vec3, glm::vec3>> cube;
    const glm::vec2 square[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    // Each step adds one side of the square at z = h, one at z = -h and the edge joining them,
    // which makes 12 edges.
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 a = square[i], b = square[(i + 1) % 4];
        cube.emplace_back(glm::vec3(a, h), glm::vec3(b, h));
        cube.emplace_back(glm::vec3(a, -h), glm::vec3(b, -h));
        cube.emplace_back(glm::vec3(a, h), glm::vec3(a, -h));
    }
    ExpectSameSegments(Feedback([&] { ZDrawWireCube(port, 2 * h); }).lines, cube);

    // The solid cube: two fans of six triangles round the corners (0.5, 0.5,
    // 0.5) and (−0.5, −0.5, −0.5), covering all six faces.
    port.DisableBackFaceCulling();
    const Capture solid = Feedback([&] { ZDrawSolidCube(port); });
    ASSERT_EQ(solid.polygons.size(), 12u);
    // Two entries per axis, the negative side first: a triangle lying in x = 0.5 counts in entry
    // 1. Two triangles cover each square face.
    int faces[6] = {};
    for (size_t t = 0; t < solid.polygons.size(); ++t) {
        const auto& tri = solid.polygons[t];
        ASSERT_EQ(tri.size(), 3u);
        // The first six triangles share one corner of the cube and the last six the opposite one.
        // Each fan covers the three faces that meet at its hub.
        const glm::vec3 hub = t < 6 ? glm::vec3(0.5f) : glm::vec3(-0.5f);
        EXPECT_TRUE(Near(tri[0], hub)) << "triangle " << t;
        // The face the triangle lies in: the axis on which all its corners agree.
        for (int axis = 0; axis < 3; ++axis)
            if (std::abs(tri[0][axis] - tri[1][axis]) < 1e-3f &&
                std::abs(tri[0][axis] - tri[2][axis]) < 1e-3f)
                ++faces[axis * 2 + (tri[0][axis] > 0 ? 1 : 0)];
        for (const glm::vec3& v : tri) EXPECT_TRUE(Near(glm::abs(v), glm::vec3(0.5f))) << "a cube corner";
    }
    for (int f = 0; f < 6; ++f) EXPECT_EQ(faces[f], 2) << "face " << f;

    // One turn of the helix rising from 0 to 1, shifted into the view.
    port.PushMatrix();
    // The helix rises from z = 0 to 1; moved down by half it lies between -0.5 and 0.5, well away
    // from the clipping planes.
    port.Translate(0, 0, -0.5f);
    const Capture helix = Feedback([&] { ZDrawHelix(port, 0.4f, 10); });
    port.PopMatrix();
    std::vector<std::pair<glm::vec3, glm::vec3>> turn;
    for (int i = 0; i < 10; ++i) {
        // Step k turns by 36° and rises by 0.1. Step 5 gives (-0.4, 0, 0) after the shift.
        const auto point = [](int k) {
            const double a = 2 * M_PI * k / 10;
            return glm::vec3(0.4 * std::cos(a), 0.4 * std::sin(a), k / 10.0 - 0.5);
        };
        turn.emplace_back(point(i), point(i + 1));
    }
    ExpectSameSegments(helix.lines, turn);
    EXPECT_TRUE(Feedback([&] { ZDrawHelix(port, 0.4f, 0); }).lines.empty()) << "no steps, no helix";
}

TEST_F(GizmoTest, ArcsRunFromStartToEndInTheirSegments) {
    // From 0 to π with count 0: one segment per 7.5°, 24 in all.
    std::vector<std::pair<glm::vec3, glm::vec3>> half;
    for (int i = 0; i < 24; ++i) {
        const double a0 = M_PI * i / 24, a1 = M_PI * (i + 1) / 24;
        half.emplace_back(glm::vec3(0.7 * std::cos(a0), 0.7 * std::sin(a0), 0),
                          glm::vec3(0.7 * std::cos(a1), 0.7 * std::sin(a1), 0));
    }
    ExpectSameSegments(Feedback([&] { ZDrawArc(port, 0.7f, 0.0f, static_cast<float>(M_PI), 0); }).lines,
                       half);
    // Given counts, backwards arcs and tiny spans.
    const Capture three = Feedback([&] { ZDrawArc(port, 0.5f, 1.0f, -0.5f, 3); });
    ASSERT_EQ(three.lines.size(), 3u);
    EXPECT_TRUE(Near(three.lines[0].a, {0.5f * std::cos(1.0f), 0.5f * std::sin(1.0f), 0}));
    EXPECT_TRUE(Near(three.lines[2].b, {0.5f * std::cos(-0.5f), 0.5f * std::sin(-0.5f), 0}));
    EXPECT_TRUE(Near(three.lines[1].a, {0.5f * std::cos(0.5f), 0.5f * std::sin(0.5f), 0}));
    // Neither a negative count nor a span far below 7.5° may leave the arc without a segment.
    EXPECT_EQ(Feedback([&] { ZDrawArc(port, 0.5f, 0.0f, 0.01f, -4); }).lines.size(), 1u);
}

TEST_F(GizmoTest, PyramidsAlongADirectionAgreeWithEigensRotation) {
    const float width = 0.3f, length = 0.5f;
    const Eigen::Vector3f position(0.1f, 0.2f, -0.1f);
    for (const Eigen::Vector3f& direction :
         {Eigen::Vector3f(1, 1, 1), Eigen::Vector3f(0, 0, 2), Eigen::Vector3f(-1, 0.2f, 0)}) {
        // Eigen gives the shortest turn that takes +y onto the direction. The direction (0, 0, 2)
        // is not of unit length, which checks that only its orientation matters and not its size.
        const Eigen::Quaternionf turn =
            Eigen::Quaternionf::FromTwoVectors(Eigen::Vector3f::UnitY(), direction);
        // Scales first, then turns, then moves: width applies across the pyramid and length along
        // it. For direction (0, 0, 2) the apex goes from (0, 0.25, 0) to (0, 0, 0.25) and ends at
        // (0.1, 0.2, 0.15).
        const auto place = [&](float x, float y, float z) {
            const Eigen::Vector3f p = position + turn * Eigen::Vector3f(x * width, y * length, z * width);
            return glm::vec3(p.x(), p.y(), p.z());
        };
        const float h = 0.5f;
        const glm::vec3 apex = place(0, h, 0), a = place(-h, -h, h), b = place(h, -h, h),
                        c = place(-h, -h, -h), d = place(h, -h, -h);
        ExpectSameSegments(Feedback([&] {
                               ZDrawPyramidAlong(port, {position.x(), position.y(), position.z()},
                                                 {direction.x(), direction.y(), direction.z()}, width,
                                                 length);
                           }).lines,
                           {{apex, a}, {a, b}, {b, apex}, {apex, c}, {c, d}, {d, apex}, {a, c}, {b, d}});
    }
    // Straight down: the apex points along −y, whatever the turn's axis.
    const Capture down = Feedback([&] { ZDrawPyramidAlong(port, {0, 0, 0}, {0, -1, 0}, width, length); });
    ASSERT_EQ(down.lines.size(), 8u);
    // Half a turn has no single axis, so the base corners may come out in different places. The
    // apex is the point that does not depend on it.
    EXPECT_TRUE(Near(down.lines[0].a, {0, -0.5f * length, 0}));
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f) << "the matrix is popped";
    EXPECT_FLOAT_EQ(m[12], 0.0f);
}

TEST_F(GizmoTest, ScreenLinesLieAtTheirLayersDepthWhateverTheMatrices) {
    port.MatrixModeProjection();
    // With both matrices applied, x = 0.75 would land at 3 * (0.75 + 0.2) = 2.85, so a line that
    // failed to set them aside could not match.
    port.Scale(3, 3, 3);
    port.MatrixModeModelView();
    port.Translate(0.2f, 0.1f, 0.0f);
    for (const int layer : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(layer);
        const Capture c = Feedback([&] {
            ZDrawScreenLine(port, -0.5f, -0.25f, 0.75f, 0.5f, layer, CZColor(0.2f, 0.4f, 0.6f, 1.0f));
        });
        // The depth comes from the function whose values are pinned in the layer test above; layer
        // 9 is out of range and gives -1.
        const float d = ZOverlayDepth(layer);
        ExpectSameSegments(c.lines, {{{-0.5f, -0.25f, d}, {0.75f, 0.5f, d}}});
        EXPECT_LT(glm::length(c.lines[0].color - glm::vec4(0.2f, 0.4f, 0.6f, 1.0f)), 1e-2f);
    }
    // The screen line must put back both matrices and the selected mode, since the port's later
    // drawing uses them.
    EXPECT_EQ(port.GetMatrixMode(), GL_MODELVIEW_MATRIX);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 0.2f);
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 3.0f);
}

}  // namespace gizmo_shapes_test
