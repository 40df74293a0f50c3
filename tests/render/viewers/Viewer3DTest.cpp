/*
 * Draws small scenes built in code through a CZViewer3D and checks the resulting pixels, port
 * state, light records and the rectangles its owner is told to invalidate. A typical test fills a
 * ZViewerScene with shapes, lights and a camera style, opens a 64 by 48 window, paints, then
 * compares presented pixels with colours worked out in the test itself. The helpers at the top
 * supply those expected colours, the tolerant comparisons and the outline a projected cube must
 * cover. Row order matters throughout: window images and decoded files run top-down, while the
 * frame buffer runs bottom-up, so comparisons flip rows. Later tests follow the same scene through
 * port changes, read-back, printing and the byte layout of the settings record.
 */
#include "render/viewers/Viewer3D.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/ByteStream.h"
#include "geometry/primitives/ClipBox.h"
#include "geometry/primitives/MeshCube.h"
#include "platform/images/DibBitmap.h"
#include "render/media/Image.h"
#include "render/media/ImageBuffer.h"
#include "render/shaders/GouraudShader_HW.h"
#include "render/viewers/OffscreenViewer.h"
#include "scene/processing/Processor.h"
#include "tests/TestPaths.h"
#include "tests/render/ViewerTestSupport.h"
#include "tests/render/media/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace viewer3_dtest {

using Rgb = std::array<int, 3>;

// Clamps before scaling, so a sum of lights above 1 saturates at 255. Rounding is to the nearest
// integer with halves away from zero: the background (0.1, 0.2, 0.3) becomes (26, 51, 77), since
// 25.5 and 76.5 both round up.
Rgb ToBytes(float r, float g, float b) {
    const auto q = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {q(r), q(g), q(b)};
}

// The presented pixel at x from the left and y upwards.
Rgb Presented(const ZTestWindow& w, int32_t x, int32_t y) {
    // The window's rows run top-down, so y is mirrored: in a window 48 high, y = 0 reads row 47.
    const uint8_t* p = w.At(x, w.window.height - 1 - y);
    return {p[0], p[1], p[2]};
}

// Gives a plain bool, so callers can also assert that two colours differ or count the pixels that
// do. The default tolerance of 1 absorbs rounding of values that fall halfway, such as 25.5.
bool IsNear(const Rgb& a, const Rgb& b, int tolerance = 1) {
    return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
           std::abs(a[2] - b[2]) <= tolerance;
}

// Checks the channels separately and without stopping the test, so one run reports each channel
// that is off together with both full colours.
void ExpectNear(const Rgb& actual, const Rgb& expected, int tolerance, const std::string& what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << what << " channel " << i << ": (" << actual[0] << ", " << actual[1] << ", " << actual[2]
            << ") against (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
}

// A direction through the rotation of a pose matrix (row vectors: v × M).
CZVector3 Rotate(const CZMatrix4& m, const CZVector3& v) {
    // Leaves out the translation row m[3], so the result is a world position only for a pose that
    // stands at the origin. The tests that pass points through here set an orientation and no
    // position.
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Holds window coordinates in double precision, so that the turn tests and edge distances below
// lose little to rounding.
struct P2 {
    double x, y;
};

// Andrew's monotone chain, counter-clockwise.
std::vector<P2> Hull(std::vector<P2> p) {
    // Both passes below rely on this order: by x, and by y where x is equal.
    std::sort(p.begin(), p.end(),
              [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Positive when o, a, b turn left. For (0,0), (1,0), (1,1) it gives 1 * 1 - 0 * 1 = 1.
    const auto cross = [](const P2& o, const P2& a, const P2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    // Room for both chains before the result is cut down; each adds at most one entry per point.
    std::vector<P2> h(2 * p.size());
    size_t k = 0;
    // Builds the lower chain from left to right. A product of zero also pops, so points in the
    // middle of an edge and duplicates drop out and the finished polygon has no edge of zero
    // length.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // Builds the upper chain from right to left, starting at the last point but one because the
    // last already ends the lower chain. The limit t keeps the popping loop from eating into that
    // lower chain. The size minus one is unsigned, so the input must not be empty.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    // The upper chain ends on the point the lower chain began with; dropping it leaves each corner
    // once.
    h.resize(k - 1);
    return h;
}

// Signed distance to a counter-clockwise convex polygon: positive inside.
double InsideDistance(const std::vector<P2>& hull, P2 q) {
    // Takes the smallest distance to any edge's line. Beyond a corner this understates the true
    // distance: from (2, 2) to the unit square it gives -1, not -1.41. A result below -1 therefore
    // still means the point is more than one unit away.
    double d = 1e9;
    for (size_t i = 0; i < hull.size(); ++i) {
        const P2& a = hull[i];
        // The modulo closes the polygon, joining the last corner to the first.
        const P2& b = hull[(i + 1) % hull.size()];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double len = std::sqrt(ex * ex + ey * ey);
        // The cross product of the edge and the vector to q is the edge's length times the signed
        // distance, so dividing by the length leaves the distance. It is positive on the left of
        // the edge, which is the inside for counter-clockwise corners.
        d = std::min(d, (ex * (q.y - a.y) - ey * (q.x - a.x)) / len);
    }
    return d;
}

// Black specular and emission leave only the ambient and diffuse terms, so a test can work out a
// lit colour from the two colours it passes.
void SetSolidMaterial(CZMaterial& m, const CZColor& ambient, const CZColor& diffuse) {
    m.SetExplicitColors(true);
    m.SetColor(CZMaterial::kAmbient, 0, ambient);
    m.SetColor(CZMaterial::kMainColor, 0, diffuse);
    m.SetColor(CZMaterial::kSpecular, 0, CZColor(0, 0, 0, 1));
    m.SetColor(CZMaterial::kEmission, 0, CZColor(0, 0, 0, 1));
}

// Transparency is set apart from the colour, whose alpha stays 1. The blending tests treat 0 as
// opaque and 0.5 as letting half of what lies behind show through.
void SetPlainColor(CZMaterial& m, float r, float g, float b, float transparency) {
    m.SetMainColorRGB(CZColor(r, g, b, 1));
    m.SetFloat(CZMaterial::kTransparency, 0, transparency);
}

// Intensity and ambient factor stay at 1, so expected values can be worked out from the two
// colours alone.
void SetDirectionalLight(CZDirectionalLight& light, const CZColor& ambient, const CZColor& diffuse) {
    light.SetAmbientColorValue(ambient);
    light.SetDiffuseColorValue(diffuse);
    light.SetIntensity(1.0f);
    light.SetAmbientFactor(1.0f);
    light.SetOn(true);
}

// A clip box whose screen rectangle is fixed; records its clipping switches.
class ZFixedClipBox : public CZClipBox {
public:
    // Ignores the viewport and the camera. What counts is that the viewer called it: the rectangle
    // is reported as valid from then on.
    void UpdateScreenRect(const ZViewportRect&, CZCamera&) override {
        ++updates;
        valid = true;
    }
    bool GetScreenRect(int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) const override {
        // Both ends are inclusive and y counts from the bottom, so this is 10 columns by 10 rows.
        // The values are filled in even when the answer is false.
        minX = 10, maxX = 19, minY = 5, maxY = 14;
        return valid;
    }
    void SetClipping(bool on) override {
        // Records the request and then passes it on, so the real clip box still changes state
        // during the frame.
        switches.push_back(on);
        CZClipBox::SetClipping(on);
    }
    int updates = 0;
    bool valid = false;
    // The requests in call order. After a frame the last entry is the state left behind, and the
    // one before it is the state the frame was drawn with.
    std::vector<bool> switches;
};

bool SameRect(const ZRect& a, const ZRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// --- One frame of a world built in code ----------------------------------------------------

TEST(Viewer3D, ALitCubeShowsTheLightingEquationOnEachFaceInsideItsProjectedHull) {
    // Works in two stages: the centre of each visible face is compared with a colour computed from
    // the light's own description, then the silhouette is compared with the hull of the eight
    // projected corners.
    ZViewerScene s;
    ZTestShapeParts cube(true);
    CZOrientation turn;
    // The tilt turns more than one face towards the camera, each with its own normal and so its
    // own shade.
    turn.SetFromAxisAngle(CZVector3(1, 1, 0.3f), 0.7f);
    cube.pose.SetOrientation(turn);
    SetSolidMaterial(cube.material, CZColor(0.3f, 0.2f, 0.1f, 1), CZColor(0.9f, 0.6f, 0.4f, 1));
    CZDirectionalLight light;
    CZFullKS lightPose;
    CZOrientation lightTurn;
    lightTurn.SetFromAxisAngle(CZVector3(0.2f, 1, 0), 0.5f);
    lightPose.SetOrientation(lightTurn);
    light.SetKS(&lightPose);
    SetDirectionalLight(light, CZColor(0.2f, 0.25f, 0.3f, 1), CZColor(0.8f, 0.7f, 0.9f, 1));
    s.services.lights.push_back(&light);
    s.Add(cube.shape);
    ASSERT_TRUE(s.OpenWindowed());

    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    ASSERT_EQ(s.window->presents, 1);
    EXPECT_EQ(s.viewer.GetLightRecordCount(), 1);
    EXPECT_EQ(s.services.drawingViewer, nullptr) << "no viewer draws outside a frame";
    EXPECT_EQ(s.services.framesBegun, 1);

    const Rgb background = ToBytes(0.1f, 0.2f, 0.3f);
    // The corner pixel lies well away from the cube at the centre, so it shows what the frame was
    // cleared to.
    ExpectNear(Presented(*s.window, 0, 0), background, 1, "background");

    CZPortLight desc;
    light.GetLightDesc(desc);
    // The description's direction points the way the light travels; the lighting term needs the
    // vector towards the light, hence the signs.
    const CZVector3 toLight(-desc.direction.x, -desc.direction.y, -desc.direction.z);
    // The port lets the current colour (the material's main colour) stand
    // for the ambient and diffuse reflectance when colour material is on.
    GLint colorMaterialFace = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &colorMaterialFace);
    const bool colorMaterial = GLEnabled(GL_COLOR_MATERIAL);
    const CZColor& main = cube.material.GetMainColorRef();
    // The main colour replaces the ambient reflectance only if colour material is on and covers
    // ambient. Otherwise the material's own ambient colour counts. The diffuse choice below
    // follows the same rule.
    const CZColor& ma =
        colorMaterial && (colorMaterialFace == GL_AMBIENT_AND_DIFFUSE || colorMaterialFace == GL_AMBIENT)
            ? main
            : cube.material.GetAmbient();
    const CZColor& md =
        colorMaterial && (colorMaterialFace == GL_AMBIENT_AND_DIFFUSE || colorMaterialFace == GL_DIFFUSE)
            ? main
            : cube.material.GetDiffuse();
    // The expected colour below has no specular term, so it holds only while specular is black.
    ASSERT_EQ(cube.material.GetSpecular().r + cube.material.GetSpecular().g + cube.material.GetSpecular().b,
              0.0f);
    IZGraphPort3D& port = *s.viewer.GetPort();
    int facesSeen = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            // Centre of one face of the unit cube: axis 1 with sign -1 gives (0, -0.5, 0).
            CZVector3 local(0, 0, 0);
            (axis == 0 ? local.x : axis == 1 ? local.y : local.z) = 0.5f * static_cast<float>(sign);
            const CZVector3 centre = Rotate(cube.pose.GetMatrix(), local);
            // The centre lies 0.5 from the origin along the face's normal, so doubling it gives
            // the unit normal.
            const CZVector3 n(centre.x * 2, centre.y * 2, centre.z * 2);
            // Skips faces turned away from the camera, which looks along z, and those seen at too
            // flat an angle to sample reliably.
            if (n.z < 0.3f) continue;
            ++facesSeen;
            CZVector3 window;
            ASSERT_TRUE(s.camera.ProjectPointOnPort(centre, port, window));
            // A face turned away from the light gets no diffuse part rather than a negative one,
            // and keeps its ambient part.
            const float lambert = std::max(0.0f, n.x * toLight.x + n.y * toLight.y + n.z * toLight.z);
            const Rgb expected = ToBytes(desc.ambient.r * ma.r + lambert * desc.diffuse.r * md.r,
                                         desc.ambient.g * ma.g + lambert * desc.diffuse.g * md.g,
                                         desc.ambient.b * ma.b + lambert * desc.diffuse.b * md.b);
            // The conversion drops the fraction and so picks the pixel containing the projected
            // point. The tolerance of 3 allows for rounding in the port's own lighting.
            ExpectNear(Presented(*s.window, static_cast<int32_t>(window.x), static_cast<int32_t>(window.y)),
                       expected, 3, "face " + std::to_string(axis) + "/" + std::to_string(sign));
        }
    }
    // Without this the loop could skip all six faces and the test would pass without checking a
    // shade.
    EXPECT_GE(facesSeen, 2);

    std::vector<P2> corners;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose the signs of x, y and z, so i = 5 gives the corner (0.5,
        // -0.5, 0.5).
        const CZVector3 c =
            Rotate(cube.pose.GetMatrix(),
                   CZVector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
        CZVector3 w;
        ASSERT_TRUE(s.camera.ProjectPointOnPort(c, port, w));
        corners.push_back({w.x, w.y});
    }
    const std::vector<P2> hull = Hull(corners);
    int inside = 0, outside = 0;
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // Measures from the middle of the pixel, which is half a unit in from its lower left
            // corner.
            const double d = InsideDistance(hull, {x + 0.5, y + 0.5});
            const Rgb p = Presented(*s.window, x, y);
            const bool isBackground = std::abs(p[0] - background[0]) <= 1 &&
                                      std::abs(p[1] - background[1]) <= 1 &&
                                      std::abs(p[2] - background[2]) <= 1;
            // Pixels within one unit of the outline may go either way, depending on how the edge
            // is rasterised, so neither branch judges them.
            if (d > 1.0) {
                ++inside;
                EXPECT_FALSE(isBackground) << "inside the hull at " << x << ", " << y;
            } else if (d < -1.0) {
                ++outside;
                EXPECT_TRUE(isBackground) << "outside the hull at " << x << ", " << y;
            }
        }
    }
    // Makes sure that both branches above had plenty of pixels to judge.
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 1000);
    // Runs only after a failed check: prints the colours that went into the equation and a
    // character map of the frame.
    if (HasFailure()) {
        const CZColor& e = cube.material.GetEmission();
        const Rgb b = Presented(*s.window, 0, 0);
        printf("amb %f %f %f dif %f %f %f em %f %f %f bg %d %d %d light amb %f %f %f dif %f %f %f\n", ma.r,
               ma.g, ma.b, md.r, md.g, md.b, e.r, e.g, e.b, b[0], b[1], b[2], desc.ambient.r, desc.ambient.g,
               desc.ambient.b, desc.diffuse.r, desc.diffuse.g, desc.diffuse.b);
        // Goes from the highest row down, so the printed map stands upright.
        for (int32_t y = 47; y >= 0; --y) {
            std::string row;
            for (int32_t x = 0; x < 64; ++x) {
                const double d = InsideDistance(hull, {x + 0.5, y + 0.5});
                const Rgb q = Presented(*s.window, x, y);
                const bool bg = std::abs(q[0] - background[0]) <= 1 && std::abs(q[2] - background[2]) <= 1;
                // In the map '#' is a drawn pixel inside the hull and '.' is background outside
                // it, as expected; 'o' is a hole inside the hull and 'x' is a pixel drawn outside
                // it.
                row += bg ? (d > 0 ? 'o' : '.') : (d > 0 ? '#' : 'x');
            }
            printf("%s\n", row.c_str());
        }
    }
}

// The texture's two halves: u below 0.5 red, above it blue.
constexpr int kHalfLeft[3] = {230, 20, 20}, kHalfRight[3] = {20, 20, 230};

// Produces packed RGB, with every row alike, so the result does not depend on whether the image is
// stored top-down or bottom-up. For a width of 64, columns 0 to 31 are red and 32 to 63 blue.
std::vector<uint8_t> TextureHalves(int32_t w, int32_t h) {
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int* c = x < w / 2 ? kHalfLeft : kHalfRight;
            for (int k = 0; k < 3; ++k) raw.push_back(static_cast<uint8_t>(c[k]));
        }
    return raw;
}

// A unit mesh cube whose material maps its texture with box coordinates of
// fixed axes and code 2 (mapping 3, argument 2): the pass gives the mesh
// that source before it draws, so x-facing faces measure u along z,
// y-facing faces along z, z-facing faces along x, each over the cube's
// extent (u = coordinate + 0.5). The mesh's own planar mapping would put u
// along x on every face instead: on the +y face the two disagree.
TEST(Viewer3D, AMeshShapeTakesTheBoxMappingItsMaterialAsksForBeforeItDraws) {
    ZViewerScene s;
    auto image = std::make_unique<CZImage>();
    image->SetFramework(&s.framework);
    image->SetDataFlags(2);
    ASSERT_EQ(
        imagetest::ReadRecord(
            *image, imagetest::EmbeddedImageRecord("halves.png", 64, 64, 2, TextureHalves(64, 64)), 5, 0, 7),
        7);
    CZMeshCube cube;
    cube.BuildNow();
    // Pins the starting value, so that the 3 found after painting can only come from the frame.
    ASSERT_EQ(cube.GetTexCoordSource(), 1) << "planar until the pass sets it";
    CZMaterial material;
    material.SetExplicitColors(true);
    material.SetMainColorRGB({0.5f, 0.5f, 0.5f, 1.0f});
    material.SetImageMap(image.get());
    // In this mode the texel replaces the grey main colour, which is why the expected pixels below
    // are the raw texture halves.
    material.SetLong(CZTextureLayerParams::kApplyMode, 0, 1);  // replace
    material.SetBool(CZTextureLayerParams::kVariant, false);   // no mipmaps
    // These two values must turn up unchanged as the mesh's source and argument after the frame.
    material.SetLong(CZTextureLayerParams::kMappingMode, 0, 3);
    material.SetLong(CZTextureLayerParams::kValue11, 0, 2);
    CZGouraudShader_HW shader;
    CZFullKS pose;
    CZShape shape;
    shape.SetKS(&pose);
    shape.SetGeometry(&cube);
    shape.SetMaterial(&material, false);
    shape.SetShader(0, &shader);
    // (1, 1, 1) turned onto the view direction: +x, +y and +z all face the
    // camera.
    CZOrientation turn;
    // The axis is the cross product of (1, 1, 1) and z, and the angle between those two is
    // acos(1/√3), about 54.7 degrees. Each of the three visible normals then has a z part of about
    // 0.58.
    turn.SetFromAxisAngle(CZVector3(1, -1, 0), std::acos(1.0f / std::sqrt(3.0f)));
    pose.SetOrientation(turn);
    s.Add(shape);
    ASSERT_TRUE(s.OpenWindowed());
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(cube.GetTexCoordSource(), 3);
    EXPECT_EQ(cube.GetTexCoordArgument(), 2);

    // A point on the cube's surface in its own coordinates, with the texture half that must show
    // there.
    struct Point {
        CZVector3 local;
        const int* want;
    };
    // Each point has u at 0.25 or 0.75, the middle of a half, so small errors in projection or
    // texture filtering do not reach the seam. On +y, z = -0.25 gives u = 0.25, the red half.
    const Point points[] = {
        {{-0.25f, 0.0f, 0.5f}, kHalfLeft},    // +z: u = x + 0.5
        {{0.25f, 0.0f, 0.5f}, kHalfRight},    //
        {{0.25f, 0.5f, -0.25f}, kHalfLeft},   // +y: u = z + 0.5 (planar: x + 0.5, right)
        {{-0.25f, 0.5f, 0.25f}, kHalfRight},  //     (planar: left)
        {{0.5f, 0.0f, -0.25f}, kHalfLeft},    // +x: u = z + 0.5
        {{0.5f, 0.0f, 0.25f}, kHalfRight},
    };
    IZGraphPort3D& port = *s.viewer.GetPort();
    for (const Point& p : points) {
        const CZVector3 world = Rotate(pose.GetMatrix(), p.local);
        CZVector3 w;
        ASSERT_TRUE(s.camera.ProjectPointOnPort(world, port, w));
        ExpectNear(Presented(*s.window, static_cast<int32_t>(w.x), static_cast<int32_t>(w.y)),
                   {p.want[0], p.want[1], p.want[2]}, 8,
                   "at (" + std::to_string(p.local.x) + ", " + std::to_string(p.local.y) + ", " +
                       std::to_string(p.local.z) + ")");
    }
    // The shader is a local of the test, so the shape's pointer to it is cleared before either
    // goes out of scope.
    shape.SetShader(0, nullptr);
    shape.Reset();
    material.Reset();
}

TEST(Viewer3D, AnUnlitShapeBetweenLitOnesDrawsUnlitAndTheFrameEndsWithLightingOff) {
    // The opaque pass keeps lighting on from one lit shape to the next: a
    // shape whose material asks for no lighting, drawn between two lit ones,
    // still shows its plain colour.
    ZViewerScene s;
    s.camera.SetRenderStyle(0);  // as each material says
    ZTestShapeParts left(false), middle(false), right(false);
    const float xs[3] = {-1.5f, 0.0f, 1.5f};
    ZTestShapeParts* parts[3] = {&left, &middle, &right};
    for (int i = 0; i < 3; ++i) {
        parts[i]->pose.SetPositionXYZ(xs[i], 0, 0);
        SetSolidMaterial(parts[i]->material, CZColor(0.1f, 0.1f, 0.1f, 1), CZColor(0.8f, 0.6f, 0.2f, 1));
        // The middle shape gets model 1, the unlit one; its neighbours get 2. The colours are
        // otherwise the same, so a difference in the picture comes from lighting alone.
        parts[i]->material.SetLightingModel(i == 1 ? 1 : 2);
        s.Add(parts[i]->shape);
    }
    CZDirectionalLight light;
    SetDirectionalLight(light, CZColor(0.1f, 0.1f, 0.1f, 1), CZColor(0.5f, 0.5f, 0.5f, 1));
    s.services.lights.push_back(&light);
    ASSERT_TRUE(s.OpenWindowed());

    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    ASSERT_EQ(s.window->presents, 1);
    // Lighting left on would carry over into whatever is drawn on this port next.
    EXPECT_FALSE(GLEnabled(GL_LIGHTING));
    // 12 pixels a unit: the squares' centres at x = 14, 32 and 50.
    const Rgb plain = ToBytes(0.8f, 0.6f, 0.2f);
    const Rgb l = Presented(*s.window, 14, 24), m = Presented(*s.window, 32, 24),
              r = Presented(*s.window, 50, 24);
    ExpectNear(m, plain, 1, "the unlit square shows its plain colour");
    ExpectNear(l, r, 1, "both lit squares are lit alike");
    EXPECT_FALSE(IsNear(l, plain, 8)) << "the lit squares are lit";
    // A lit square that was never drawn would show the background and still pass the check above,
    // so that case is excluded here.
    EXPECT_FALSE(IsNear(l, ToBytes(0.1f, 0.2f, 0.3f), 8)) << "the lit squares are drawn";
}

// The pass leaves the material to a shader that applies it itself, but only
// when the shader draws with the same material: a shape without a material
// of its own, in a world without a default material, is drawn by the
// Gouraud shader with no material at all, so the pass's own colour (the
// view's plain white) must still be set, or the shape would show the
// colour the shape before it left.
TEST(Viewer3D, AGouraudShapeDrawsInTheMaterialThePassChoseWhateverTheShapeBeforeItLeft) {
    // One case for the second cube: which materials exist and the colour that must result.
    struct ZRow {
        const char* what;
        bool ownMaterial;
        bool defaultMaterial;
        Rgb expected;
    };
    const ZRow rows[] = {
        {"its own material", true, false, ToBytes(0.2f, 0.4f, 0.9f)},
        {"the world's default material", false, true, ToBytes(0.1f, 0.8f, 0.3f)},
        {"the view's own white", false, false, ToBytes(1, 1, 1)},
    };
    for (const ZRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh scene for each row, so no material or port state carries over from the row
        // before.
        ZViewerScene s;
        CZMeshCube firstCube, secondCube;
        CZMaterial red, own, fallback, white;
        SetPlainColor(red, 1, 0, 0, 0);
        SetPlainColor(own, 0.2f, 0.4f, 0.9f, 0);
        SetPlainColor(fallback, 0.1f, 0.8f, 0.3f, 0);
        SetPlainColor(white, 1, 1, 1, 0);
        s.services.whiteMaterial = &white;
        // The third row leaves the default unset; with no material of its own either, the second
        // cube has to fall back to the view's white.
        if (row.defaultMaterial) s.services.defaultMaterial = &fallback;
        CZFullKS firstPose, secondPose;
        // The red cube comes first in the list, so a colour left over from it would turn the
        // second cube red: the last row would show (255, 0, 0) instead of white.
        firstPose.SetPositionXYZ(-1, 0, 0);
        secondPose.SetPositionXYZ(1, 0, 0);
        CZGouraudShader_HW firstShader, secondShader;
        CZShape first, second;
        first.SetKS(&firstPose);
        first.SetGeometry(&firstCube);
        first.SetMaterial(&red, false);
        first.SetShader(0, &firstShader);
        second.SetKS(&secondPose);
        second.SetGeometry(&secondCube);
        if (row.ownMaterial) second.SetMaterial(&own, false);
        second.SetShader(0, &secondShader);
        s.Add(first);
        s.Add(second);
        ASSERT_TRUE(s.OpenWindowed());
        s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
        // 12 pixels a unit: the cubes' centres at x = 20 and 44.
        ExpectNear(Presented(*s.window, 20, 24), ToBytes(1, 0, 0), 1, "the first cube");
        ExpectNear(Presented(*s.window, 44, 24), row.expected, 1, "the second cube");
        // The shaders are locals of this iteration, so the shapes let go of them before the scope
        // ends.
        for (CZShape* shape : {&first, &second}) {
            shape->SetShader(0, nullptr);
            shape->Reset();
        }
    }
}

// Only a frame that draws the selected objects alone, or draws them white in
// plain wireframe with editing aids, asks which objects are selected; the
// others draw every object in its own material.
TEST(Viewer3D, SelectedObjectsAloneOrInPlainWhiteOnlyWhereTheFrameAsksForThem) {
    // One kind of frame and the colour each of the two squares must show in it.
    struct ZRow {
        const char* what;
        int32_t style;
        bool selectedOnly;
        bool editingAids;
        bool poseMarked;                          // else the shape itself
        std::optional<Rgb> selected, unselected;  // none: not drawn
    };
    const Rgb red = ToBytes(1, 0, 0), green = ToBytes(0, 1, 0), white = ToBytes(1, 1, 1);
    // White needs both conditions together: style 4 without editing aids keeps the selected square
    // red, and so does style 2 with them.
    const ZRow rows[] = {
        {"Gouraud", 2, false, false, false, red, green},
        {"Gouraud with editing aids", 2, false, true, true, red, green},
        {"selected only", 2, true, false, false, red, std::nullopt},
        {"selected only, the pose marked", 2, true, false, true, red, std::nullopt},
        {"plain wireframe", 4, false, false, false, red, green},
        {"plain wireframe with editing aids", 4, false, true, false, white, green},
        {"plain wireframe with editing aids, the pose marked", 4, false, true, true, white, green},
    };
    for (const ZRow& row : rows) {
        SCOPED_TRACE(row.what);
        ZViewerSceneOf<ZFakeRoleFramework<ZFakeInteractionServices>> s;  // the host input handler
        CZMaterial plainWhite;
        SetPlainColor(plainWhite, 1, 1, 1, 0);
        s.services.whiteMaterial = &plainWhite;
        s.camera.SetRenderStyle(row.style);
        // Editing aids are requested in two places that must agree: here in the framework, and in
        // the second argument of Paint.
        s.framework.fake.hostInputHandler = row.editingAids;
        // Adds the bit to the flags already set, leaving the rest of the display flags as they
        // are.
        if (row.selectedOnly) s.camera.GetDrawContext()->displayFlags |= CZViewer3D::kSelectedOnly;
        ZTestShapeParts chosen(false), other(false);
        SetPlainColor(chosen.material, 1, 0, 0, 0);
        SetPlainColor(other.material, 0, 1, 0, 0);
        chosen.pose.SetPositionXYZ(-1, 0, 0);
        other.pose.SetPositionXYZ(1, 0, 0);
        // Marking either the shape or its pose must count as selecting the object, so the rows
        // cover both.
        if (row.poseMarked)
            chosen.pose.MarkParam(zparam::kAny, 0);
        else
            chosen.shape.MarkParam(zparam::kAny, 0);
        s.Add(chosen.shape);
        s.Add(other.shape);
        ASSERT_TRUE(s.OpenWindowed());
        s.viewer.Paint(false, row.editingAids, ZRect{0, 0, 64, 48});
        const Rgb background = ToBytes(0.1f, 0.2f, 0.3f);
        // An object that is not drawn leaves the background at its centre. The centres lie 12
        // pixels either side of the middle: 32 - 12 = 20 and 32 + 12 = 44.
        ExpectNear(Presented(*s.window, 20, 24), row.selected.value_or(background), 1, "the selected square");
        ExpectNear(Presented(*s.window, 44, 24), row.unselected.value_or(background), 1, "the other square");
    }
}

// Runs the same scene with both insertion orders. Blending is not symmetric, so equal results show
// that the frame sorts by depth and does not follow the list.
TEST(Viewer3D, OverlappingTransparentSquaresBlendFarthestFirstInEitherListOrder) {
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        ZViewerScene s;
        s.camera.SetRenderStyle(1);
        ZTestShapeParts far(false), near(false);
        SetPlainColor(far.material, 1, 0, 0, 0.5f);
        SetPlainColor(near.material, 0, 1, 0, 0.5f);
        far.pose.SetPositionXYZ(0, 0, 0);
        // The greater z is nearer the camera. The shift of 0.2 sideways still leaves both squares
        // covering the centre pixel that is sampled.
        near.pose.SetPositionXYZ(0.2f, 0, 1);
        if (order == 0) {
            s.Add(far.shape);
            s.Add(near.shape);
        } else {
            s.Add(near.shape);
            s.Add(far.shape);
        }
        ASSERT_TRUE(s.OpenWindowed());
        s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
        const float bg[3] = {0.1f, 0.2f, 0.3f};
        const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
        float expected[3];
        // Red goes over the background first, then green over that, giving (0.275, 0.55, 0.075),
        // or bytes (70, 140, 19). The wrong order would give a red of 0.525 and a green of 0.3,
        // far outside the tolerance.
        for (int i = 0; i < 3; ++i) expected[i] = 0.5f * green[i] + 0.5f * (0.5f * red[i] + 0.5f * bg[i]);
        ExpectNear(Presented(*s.window, 32, 24), ToBytes(expected[0], expected[1], expected[2]), 2,
                   "overlap");
    }
}

// Paints one scene in styles 1 and 4: the first blends the half-transparent square and smooths
// lines, the second must do neither.
TEST(Viewer3D, PlainWireframeDrawsEveryShapeOpaqueWithoutTransparentOrSmoothLinePasses) {
    for (int style : {1, 4}) {
        SCOPED_TRACE(style);
        ZViewerScene s;
        s.camera.SetRenderStyle(style);
        s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 0);
        ZTestShapeParts far(false), near(false);
        SetPlainColor(far.material, 1, 0, 0, 0.5f);
        SetPlainColor(near.material, 0, 1, 0, 0.0f);
        near.pose.SetPositionXYZ(0, 0, 1);
        far.pose.SetPositionXYZ(0.6f, 0, 0);
        s.Add(near.shape);
        s.Add(far.shape);
        ASSERT_TRUE(s.OpenWindowed());
        s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
        // The test shader keeps an entry for each time it draws; the value 1 marks the smooth-line
        // pass.
        const bool smoothLines =
            std::count(near.shader.edgePasses.begin(), near.shader.edgePasses.end(), 1) > 0;
        CZVector3 w;
        // The near square ends at x = 0.5 and the far one spans 0.1 to 1.1, so at 0.9 only the far
        // square covers the background.
        ASSERT_TRUE(s.camera.ProjectPointOnPort(CZVector3(0.9f, 0, 0), *s.viewer.GetPort(), w));
        const Rgb farOnly = Presented(*s.window, static_cast<int32_t>(w.x), static_cast<int32_t>(w.y));
        if (style == 4) {
            EXPECT_FALSE(smoothLines);
            ExpectNear(farOnly, ToBytes(1, 0, 0), 1, "drawn opaque");
            EXPECT_EQ(far.shader.edgePasses.size(), 1u) << "drawn once, in the opaque pass";
        } else {
            EXPECT_TRUE(smoothLines) << "anti-aliasing mode 0 runs the smooth-line pass";
            // Half red over the background: 0.5 * 1 + 0.5 * 0.1 = 0.55, then 0.1 and 0.15.
            ExpectNear(farOnly, ToBytes(0.55f, 0.1f, 0.15f), 2, "blended");
        }
    }
}

// The smooth-line pass leaves out a transparent surface that draws in the
// Gouraud style, with lights or without them; an opaque one, or a
// transparent one in another style, gets its edges smoothed.
TEST(Viewer3D, TheSmoothLinePassSkipsTransparentGouraudSurfacesWithOrWithoutLights) {
    // One style and light setting, and whether the transparent square gets a smooth-line pass in
    // it.
    struct Row {
        int style;
        bool light;
        bool transparentEdges;
    };
    const Row rows[] = {{2, false, false}, {2, true, false}, {1, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "style " << row.style << " light " << row.light);
        ZViewerScene s;
        s.camera.SetRenderStyle(row.style);
        s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 0);
        ZTestShapeParts opaque(false), transparent(false);
        SetPlainColor(opaque.material, 1, 0, 0, 0.0f);
        SetPlainColor(transparent.material, 0, 1, 0, 0.5f);
        opaque.pose.SetPositionXYZ(-1, 0, 0);
        transparent.pose.SetPositionXYZ(1, 0, 0);
        s.Add(opaque.shape);
        s.Add(transparent.shape);
        CZDirectionalLight light;
        SetDirectionalLight(light, CZColor(0.1f, 0.1f, 0.1f, 1), CZColor(0.5f, 0.5f, 0.5f, 1));
        if (row.light) s.services.lights.push_back(&light);
        ASSERT_TRUE(s.OpenWindowed());
        s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
        const auto edges = [](const ZTestShapeParts& p) {
            return std::count(p.shader.edgePasses.begin(), p.shader.edgePasses.end(), 1);
        };
        // The opaque square is the control: it gets exactly one smooth-line pass in each row, so a
        // zero for the transparent one means it was skipped and not that the pass never ran.
        EXPECT_EQ(edges(opaque), 1);
        EXPECT_EQ(edges(transparent), row.transparentEdges ? 1 : 0);
    }
}

TEST(Viewer3D, OfNineLightsTheFirstEightLightTheFrameAndAnAlmostDarkOneTakesNoRecord) {
    ZViewerScene s;
    ZTestShapeParts square(false);
    // With no ambient part and a white diffuse colour, the square shows simply the sum of the
    // lights that reach it.
    SetSolidMaterial(square.material, CZColor(0, 0, 0, 1), CZColor(1, 1, 1, 1));
    s.Add(square.shape);
    std::array<CZDirectionalLight, 9> lights;
    for (size_t i = 0; i < lights.size(); ++i) {
        const bool last = i == lights.size() - 1;
        // Eight weak grey lights and a strong red ninth: each grey adds 0.1 to every channel,
        // while the ninth gives itself away in red alone.
        SetDirectionalLight(lights[i], CZColor(0, 0, 0, 1),
                            last ? CZColor(1, 0, 0, 1) : CZColor(0.1f, 0.1f, 0.1f, 1));
        s.services.lights.push_back(&lights[i]);
    }
    ASSERT_TRUE(s.OpenWindowed());
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(s.viewer.GetLightRecordCount(), 8);
    // Registration counts all nine lights; the limit of eight applies to the records.
    EXPECT_EQ(s.camera.GetDrawContextRef().registeredLightCount, 9);
    ExpectNear(Presented(*s.window, 32, 24), ToBytes(0.8f, 0.8f, 0.8f), 2, "the ninth light is left out");

    // A light this weak gives up its record. Seven greys and the red one remain: red reaches 1.7
    // and is clamped to 1, green and blue stay at 0.7.
    lights[2].SetIntensity(0.00005f);
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(s.viewer.GetLightRecordCount(), 8);
    EXPECT_EQ(s.viewer.GetLightRecords()[7].light, &lights[8]);
    ExpectNear(Presented(*s.window, 32, 24), ToBytes(1.0f, 0.7f, 0.7f), 2, "the ninth takes the free record");

    // Six greys and the red one are left, hence seven records and 0.6 in green and blue.
    lights[4].SetOn(false);
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(s.viewer.GetLightRecordCount(), 7);
    ExpectNear(Presented(*s.window, 32, 24), ToBytes(1.0f, 0.6f, 0.6f), 2,
               "a switched-off light is left out");
}

TEST(Viewer3D, LightsAreDrawnAsObjectsOnlyWithTheShowLightsBitButLightTheSceneEitherWay) {
    ZViewerScene s;
    CZDirectionalLight light;
    CZFullKS lightPose;
    lightPose.SetPositionXYZ(0.5f, 0.2f, 0);
    light.SetKS(&lightPose);
    SetDirectionalLight(light, CZColor(0, 0, 0, 1), CZColor(1, 1, 0, 1));
    s.services.lights.push_back(&light);
    s.Add(light);
    ASSERT_TRUE(s.OpenWindowed());
    const Rgb background = ToBytes(0.1f, 0.2f, 0.3f);
    // Counts pixels that differ from the background by more than 1 in some channel. The scene
    // holds nothing but the light, so any such pixel belongs to its drawing.
    const auto drawnPixels = [&] {
        int n = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) n += !IsNear(Presented(*s.window, x, y), background);
        return n;
    };
    s.viewer.ClearOverlayFlags(CZViewer3D::kShowLights);
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(drawnPixels(), 0);
    EXPECT_EQ(s.viewer.GetLightRecordCount(), 1) << "the light still lights the scene";
    // The drawn bit must agree with the picture: clear while lights are hidden, set once the light
    // has been drawn.
    EXPECT_FALSE(light.GetStateBits() & CZObject::kStateDrawn);
    s.viewer.SetOverlayFlags(CZViewer3D::kShowLights);
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_GT(drawnPixels(), 10);
    EXPECT_TRUE(light.GetStateBits() & CZObject::kStateDrawn);
}

TEST(Viewer3D, AMemoryPortSkipsShapesOfHalfTransparencyAndTwoWorldsShowOnlyTheBackground) {
    struct Row {
        // One port kind, transparency and number of worlds, and whether the square must show.
        bool memory;
        float transparency;
        bool twoWorlds;
        bool drawn;
    };
    // The limit on a memory port includes 0.5 itself: 0.4 is drawn, while 0.5 and 0.6 are not. A
    // window port draws 0.6 all the same.
    const Row rows[] = {{false, 0.6f, false, true},
                        {true, 0.6f, false, false},
                        {true, 0.4f, false, true},
                        {true, 0.5f, false, false},
                        {false, 0.0f, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.memory << " " << row.transparency << " " << row.twoWorlds);
        ZViewerScene s;
        s.camera.SetRenderStyle(1);
        ZTestShapeParts square(false);
        SetPlainColor(square.material, 1, 1, 1, row.transparency);
        s.Add(square.shape);
        CZWorld second;
        if (row.twoWorlds) s.universe.AddWorld(&second);
        if (row.memory) {
            ASSERT_EQ(s.viewer.AttachMemoryPort(64, 48), 7);
            EXPECT_EQ(s.viewer.GetPortKind(), 2);
            // OpenWindowed leaves the viewer with a camera; after a memory port is attached the
            // test has to set one itself, or the read-back would fail.
            s.viewer.SetCamera(&s.camera);
        } else {
            ASSERT_TRUE(s.OpenWindowed());
        }
        // Reads back instead of looking at a window, because a memory port has none to present to.
        // The same check then serves both kinds.
        ZReadBackImage image;
        ASSERT_EQ(s.viewer.ReadBack(false, false, false, 0, image), 7);
        ASSERT_EQ(image.width, 64);
        // Row 24, column 32 in packed RGB of 64 pixels a row: byte (24 * 64 + 32) * 3 = 4704.
        const uint8_t* p = image.pixels + (24 * 64 + 32) * 3;
        const Rgb centre{p[0], p[1], p[2]};
        const Rgb background = ToBytes(0.1f, 0.2f, 0.3f);
        EXPECT_EQ(!IsNear(centre, background), row.drawn);
        // The second world ends its life before the scene does, so the universe must let go of it
        // first.
        if (row.twoWorlds) s.universe.RemoveWorld(&second);
    }
}

TEST(Viewer3D, FlatToonStylesDrawSurfacesFlatThenTheirOutlinesAndRestoreThePortState) {
    for (int style : {2, 5, 8}) {
        SCOPED_TRACE(style);
        ZViewerScene s;
        s.camera.SetRenderStyle(style);
        ZTestShapeParts cube(true);
        SetPlainColor(cube.material, 1, 1, 0, 0);
        s.Add(cube.shape);
        ASSERT_TRUE(s.OpenWindowed());
        s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
        // The shader records 0 for the filled pass and 1 for the outline. Style 2 is the control
        // without an outline.
        const std::vector<uint8_t> expected =
            style == 2 ? std::vector<uint8_t>{0} : std::vector<uint8_t>{0, 1};
        EXPECT_EQ(cube.shader.outlinePasses, expected) << "filled, then outlined";
        ExpectNear(Presented(*s.window, 32, 24), ToBytes(1, 1, 0), 1, "flat fill");
        // The toon passes change shading, lighting and depth state; what is drawn next expects
        // smooth shading on, lighting off and depth writes on.
        EXPECT_TRUE(s.viewer.GetPort()->IsSmoothShading());
        EXPECT_FALSE(s.viewer.GetPort()->IsLightingEnabled());
        EXPECT_TRUE(s.viewer.GetPort()->IsDepthWrite());
    }
}

// A processor that stands in for the one being manipulated: it counts its gizmo calls and notes
// the port state during each, since that state is restored before Paint returns.
class ZGizmoProcessor : public CZProcessor {
public:
    Z_DECLARE_CLASS_ID(9061, CZProcessor)
    int32_t Evaluate() override { return 7; }
    bool IsInteractive() const override { return interactive; }
    void DrawGizmo(CZDrawContext*, IZGraphPort* drawPort) override {
        ++calls;
        auto* port = dynamic_cast<IZGraphPort3D*>(drawPort);
        // The assertion leaves the function at once on failure, which keeps the null port from
        // being used below.
        ASSERT_NE(port, nullptr);
        blendingDuringDraw = port->IsBlending();
        depthWriteDuringDraw = port->IsDepthWrite();
    }
    bool interactive = true;
    int calls = 0;
    // Both flags start at the opposite of what the test expects, so a gizmo that was never drawn
    // cannot pass.
    bool blendingDuringDraw = false;
    bool depthWriteDuringDraw = true;
};

TEST(Viewer3D, TheManipulatedProcessorDrawsItsGizmoBlendedUnlessTheFrameIsARayTraceOverlay) {
    ZViewerSceneOf<ZFakeRoleFramework<ZFakeSchedulerServices>> s;  // the processor the user drives
    ZGizmoProcessor gizmo;
    ASSERT_TRUE(s.OpenWindowed());
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(gizmo.calls, 0) << "no interactive processor";
    s.framework.fake.interactiveProcessor = &gizmo;
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(gizmo.calls, 1);
    EXPECT_TRUE(gizmo.blendingDuringDraw);
    EXPECT_FALSE(gizmo.depthWriteDuringDraw);
    EXPECT_FALSE(s.viewer.GetPort()->IsBlending()) << "restored";
    EXPECT_TRUE(s.viewer.GetPort()->IsDepthWrite());
    // The processor stays registered but now says it is not interactive, so the call count must
    // stand still.
    gizmo.interactive = false;
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(gizmo.calls, 1) << "a processor that is not interactive draws no gizmo";
    gizmo.interactive = true;
    s.camera.GetDrawContext()->passBytes[CZDrawContext::kPassRayTraceOverlay] = 1;
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(gizmo.calls, 1) << "not over a ray-traced image";
    s.camera.GetDrawContext()->passBytes[CZDrawContext::kPassRayTraceOverlay] = 0;
    // The gizmo is destroyed before the scene, so the framework's pointer to it is cleared first.
    s.framework.fake.interactiveProcessor = nullptr;
}

// --- Render and Paint -----------------------------------------------------------------------

TEST(Viewer3D, WindowedRenderInvalidatesTheWholePortOrAChangedCamerasClipBoxAndDrawsNothing) {
    ZViewerScene s;
    ASSERT_TRUE(s.OpenWindowed());
    const ZRect whole{0, 0, 64, 48};
    // On a window, rendering only asks the owner to repaint a rectangle; the third argument
    // travels along to the owner unchanged.
    s.viewer.Render(false, false, 3);
    ASSERT_EQ(s.owner.rects.size(), 1u);
    EXPECT_TRUE(SameRect(s.owner.rects[0], whole));
    EXPECT_EQ(s.owner.arguments[0], 3);
    EXPECT_EQ(s.services.framesBegun, 0) << "a windowed viewer draws on paint only";

    ZFixedClipBox box;
    s.camera.SetClipBox(&box);
    s.camera.SetChanged(true);
    s.viewer.Render(false, false, 0);
    s.viewer.Render(false, false, 0);
    EXPECT_EQ(box.updates, 2);
    // Rows 5..14 from the bottom of 48 are rows 33..42 from the top.
    EXPECT_TRUE(SameRect(s.owner.rects.back(), ZRect{10, 33, 20, 43}));
    s.viewer.Render(true, false, 0);
    EXPECT_TRUE(SameRect(s.owner.rects.back(), whole)) << "the framework flag asks for the whole port";
    s.viewer.Render(false, false, 0);
    s.viewer.SetOverlayFlags(CZViewer3D::kStatistics);
    s.viewer.Render(false, false, 0);
    EXPECT_TRUE(SameRect(s.owner.rects.back(), whole)) << "so does the statistics line";

    s.camera.SetChanged(false);
    s.viewer.ClearOverlayFlags(CZViewer3D::kStatistics);
    s.viewer.Render(false, false, 0);
    EXPECT_TRUE(SameRect(s.owner.rects.back(), whole)) << "an unchanged camera resets to the whole port";
    EXPECT_EQ(s.services.framesBegun, 0);
    // The box is a local that goes out of scope before the scene, so the camera must not keep
    // pointing at it.
    s.camera.SetClipBox(nullptr);
}

// Unlike a window port, a windowless one draws the frame inside Render and then tells its owner
// which rectangle changed.
TEST(Viewer3D, WindowlessRenderDrawsAtOnceAndInvalidatesItsRectangleGrownByOne) {
    ZViewerScene s;
    ASSERT_EQ(s.viewer.AttachWindowlessPort(&s.owner, 64, 48), 7);
    EXPECT_EQ(s.viewer.GetPortKind(), 5);
    s.viewer.Render(false, false, 0);
    EXPECT_TRUE(s.owner.rects.empty()) << "no camera, no drawing";
    s.viewer.SetCamera(&s.camera);
    s.viewer.Render(false, true, 9);
    EXPECT_EQ(s.services.framesBegun, 1);
    ASSERT_EQ(s.owner.rects.size(), 1u);
    // The whole port, 0 to 64 by 0 to 48, with one pixel added on each side.
    EXPECT_TRUE(SameRect(s.owner.rects[0], ZRect{-1, -1, 65, 49}));
    EXPECT_EQ(s.owner.arguments[0], 9);
    // The second argument of Render ends up in this byte of the draw context.
    EXPECT_EQ(s.camera.GetDrawContextRef().passBytes[CZDrawContext::kPassHostInput], 1);

    ZFixedClipBox box;
    box.valid = true;
    s.camera.SetClipBox(&box);
    s.camera.SetChanged(true);
    s.viewer.Render(false, false, 0);
    s.viewer.Render(false, false, 0);
    // The box's rectangle {10, 33, 20, 43} grown by one on each side.
    EXPECT_TRUE(SameRect(s.owner.rects.back(), ZRect{9, 32, 21, 44}));
    // Each of the two frames switches clipping at least twice, before drawing and after. The check
    // also guards the indexing from the end below.
    EXPECT_GE(box.switches.size(), 4u);
    EXPECT_FALSE(box.switches[box.switches.size() - 2]) << "clipping off during the frame without bit 0x20";
    EXPECT_TRUE(box.switches.back()) << "and on again after it";
    s.viewer.SetOverlayFlags(CZViewer3D::kClipBoxClipping);
    s.viewer.Render(false, false, 0);
    // With the bit set, the entry before last is on: the frame itself was drawn clipped.
    EXPECT_TRUE(box.switches[box.switches.size() - 2]);
    s.camera.SetClipBox(nullptr);
}

// A style set on the camera is not yet the viewer's committed style; painting a full frame is what
// commits it.
TEST(Viewer3D, PaintDrawsAFullFrameAndCommitsTheCameraStyle) {
    ZViewerScene s;
    ASSERT_TRUE(s.OpenWindowed());
    EXPECT_EQ(s.viewer.GetCommittedStyle(), 2);
    s.camera.SetRenderStyle(3);
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    EXPECT_EQ(s.viewer.GetCommittedStyle(), 3);
    EXPECT_EQ(s.viewer.GetLastPresentedStyle(), 3);
    EXPECT_EQ(s.window->presents, 1);
    EXPECT_FALSE(s.viewer.HasPendingRefinement());
    s.viewer.SuspendPaint();
    s.viewer.Paint(false, false, ZRect{0, 0, 64, 48});
    // The count stays at the one frame presented before the suspension.
    EXPECT_EQ(s.window->presents, 1) << "a suspended viewer does not paint";
}

// --- Ports ------------------------------------------------------------------------------------

TEST(Viewer3D, PortsComeFromTheViewServicesAndGoBackToThem) {
    ZViewerScene s;
    // Makes the services refuse to hand out a port, so the first attach takes the failure path:
    // -1, port kind 0 and painting disabled.
    s.services.failPorts = true;
    ZTestWindow window(32, 32);
    EXPECT_EQ(s.viewer.AttachToWindow(&s.owner, &window.window, 32, 32, false, false, 0, 0), -1);
    EXPECT_EQ(s.viewer.GetPortKind(), 0);
    EXPECT_FALSE(s.viewer.IsPaintEnabled());
    s.viewer.SetMouseCapture(true);
    // The owner was passed to the attach that failed. Had the viewer kept it, the capture request
    // would have reached it.
    EXPECT_TRUE(s.owner.captures.empty()) << "the owner is forgotten with the failure";
    s.services.failPorts = false;
    EXPECT_EQ(s.viewer.AttachToWindow(&s.owner, &window.window, 32, 32, true, false, 0, 0), -1)
        << "the no-port flag makes no port";
    ASSERT_EQ(s.viewer.AttachToWindow(&s.owner, &window.window, 32, 32, false, false, 0, 0), 7);
    EXPECT_EQ(s.viewer.GetPortKind(), 3);
    EXPECT_EQ(s.viewer.GetWindowHandle(), &window.window);
    s.viewer.SetMouseCapture(true);
    EXPECT_EQ(s.owner.captures.size(), 1u);
    EXPECT_EQ(s.viewer.Resize(40, 20), 7);
    int32_t w = 0, h = 0;
    s.viewer.GetPortSize(w, h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    // Taken before detaching, because the viewer forgets the port then and the released one has to
    // be compared with it.
    IZGraphPort3D* port = s.viewer.GetPort();
    s.viewer.DetachWindow();
    EXPECT_EQ(s.viewer.GetPort(), nullptr);
    ASSERT_EQ(s.services.released.size(), 1u);
    // The port belongs to the services: the viewer hands back the very same object rather than
    // destroying it.
    EXPECT_EQ(s.services.released[0], port);
    // Resizing without a port has a status of its own, different from the -1 of a failed attach.
    EXPECT_EQ(s.viewer.Resize(10, 10), 5555);
    s.viewer.GetPortSize(w, h);
    EXPECT_EQ(w + h, 0);
}

TEST(Viewer3D, TheOffscreenViewerIsAThreeDViewerThatAnswersOffscreen) {
    CZOffscreenViewer offscreen;
    CZViewer3D plain;
    EXPECT_TRUE(offscreen.IsOffscreen());
    EXPECT_FALSE(plain.IsOffscreen());
    // Each class answers for its own number and for those of its bases: 220 is also a 219, a 218
    // and a 1, while a plain 219 is not a 220.
    EXPECT_EQ(offscreen.GetClassID(), 220);
    EXPECT_TRUE(offscreen.IsKindOf(219));
    EXPECT_TRUE(offscreen.IsKindOf(218));
    EXPECT_TRUE(offscreen.IsKindOf(1));
    EXPECT_EQ(plain.GetClassID(), 219);
    EXPECT_FALSE(plain.IsKindOf(220));
    EXPECT_EQ(plain.GetRecordTag(), 30000);
    EXPECT_EQ(plain.GetObjectCount(), 0) << "no current world";
    EXPECT_EQ(plain.GetObject(0), nullptr);
}

// --- Read-back and printing -------------------------------------------------------------------

std::vector<uint8_t> GlFrame(IZGraphPort3D& port) {
    // OpenGL reads from whichever context is current, so the port's own must be made current
    // first.
    port.MakeCurrent();
    const int32_t w = port.GetWidth(), h = port.GetHeight();
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
    // The default alignment of 4 pads each row: a row of 10 pixels would take 32 bytes, not 30,
    // and overrun this tightly sized buffer. With 1 the rows are packed; they run from the bottom
    // up.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// A lit cube scene on a windowed port of 64 × 48.
struct CubeScene {
    // The scene keeps pointers to the cube and the light, which are members beside it, so an
    // object of this type must stay where it was built and not be copied.
    CubeScene() {
        CZOrientation turn;
        turn.SetFromAxisAngle(CZVector3(1, 0.5f, 0), 0.6f);
        cube.pose.SetOrientation(turn);
        SetSolidMaterial(cube.material, CZColor(0.2f, 0.2f, 0.2f, 1), CZColor(0.3f, 0.8f, 0.5f, 1));
        SetDirectionalLight(light, CZColor(0.1f, 0.1f, 0.1f, 1), CZColor(1, 1, 1, 1));
        s.services.lights.push_back(&light);
        s.Add(cube.shape);
    }
    ZViewerScene s;
    ZTestShapeParts cube{true};
    CZDirectionalLight light;
};

// The 64 x 48 RGB pixels PIL decodes from an image file, rows top-down.
std::vector<uint8_t> DecodeWithPil(const std::string& file) {
    const std::string cmd =
        std::string("python3 ") + VARNEL_SOURCE_DIR + "/tools/fixtures/media/decode_rgb.py " + file;
    // The size is fixed because the header line checked below must read 64 48 RGB.
    std::vector<uint8_t> decoded(64 * 48 * 3);
    FILE* p = popen(cmd.c_str(), "r");
    // These checks do not abort, because an aborting assertion is not allowed in a function that
    // returns a value. An empty result is caught by the size check in the callers.
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    char line[64] = {};
    // Reads up to and including the newline, so the raw pixel bytes start exactly where fread
    // continues.
    EXPECT_NE(fgets(line, sizeof line, p), nullptr);
    EXPECT_STREQ(line, "64 48 RGB\n");
    EXPECT_EQ(fread(decoded.data(), 1, decoded.size(), p), decoded.size());
    EXPECT_EQ(pclose(p), 0);
    return decoded;
}

TEST(Viewer3D, AReadBackAtQualityZeroEqualsTheFrameBufferAndFillsAnImageBuffer) {
    CubeScene c;
    ASSERT_TRUE(c.s.OpenWindowed());
    ZReadBackImage image;
    ASSERT_EQ(c.s.viewer.ReadBack(false, false, false, 0, image), 7);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(image.pixelKind, 2);
    EXPECT_EQ(c.s.window->presents, 0) << "a read-back does not present";
    // The frame stays in the port's buffer after the read-back, so the two copies can be compared
    // byte for byte, both from the bottom row up.
    const std::vector<uint8_t> frame = GlFrame(*c.s.viewer.GetPort());
    ASSERT_TRUE(std::equal(frame.begin(), frame.end(), image.pixels));
    EXPECT_NE(std::count(frame.begin(), frame.end(), frame[0]), static_cast<long>(frame.size()))
        << "not blank";

    CZImageBuffer buffer;
    ASSERT_EQ(c.s.viewer.ReadPixels(false, false, true, 0, buffer), 7);
    ASSERT_EQ(buffer.GetWidth(), 64);
    ASSERT_EQ(buffer.GetHeight(), 48);
    // A row is 64 * 3 = 192 bytes. Buffer row 0 must equal frame row 47, and buffer row 47 frame
    // row 0.
    for (int32_t y = 0; y < 48; ++y)  // top row first: the frame buffer's last row
        ASSERT_TRUE(std::equal(frame.begin() + (47 - y) * 192, frame.begin() + (48 - y) * 192,
                               buffer.GetPixels() + y * 192))
            << "row " << y;

    CZViewer3D noCamera;
    // The image still holds the earlier result, so this shows that a failed read-back clears the
    // old pixels and size too.
    EXPECT_EQ(noCamera.ReadBack(false, false, false, 0, image), -1);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
}

TEST(Viewer3D, PrintToDCStretchesTheBitmapThatPILDecodesToTheFrameBuffer) {
    CubeScene c;
    ASSERT_TRUE(c.s.OpenWindowed());
    ZReadBackImage image;
    ASSERT_EQ(c.s.viewer.ReadBack(false, false, false, 0, image), 7);
    const std::vector<uint8_t> frame = GlFrame(*c.s.viewer.GetPort());

    // The bitmap, as a file PIL reads.
    const std::vector<uint8_t> dib = ZMakeDib24(image.pixels, image.width, image.height);
    // A 40-byte header and 48 rows of 192 bytes. These rows need no padding, as 192 is already a
    // multiple of 4.
    ASSERT_EQ(dib.size(), 40u + 64u * 3u * 48u);
    char dir[] = "/tmp/viewer3d_XXXXXX";
    // Fills in the X characters in place, which is why dir is a writable array.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bmp = std::string(dir) + "/frame.bmp";
    {
        // The inner block closes the stream, so the whole file is on disk before the decoder opens
        // it.
        std::ofstream f(bmp, std::ios::binary);
        const uint32_t fileSize = 14 + static_cast<uint32_t>(dib.size());
        // The 14-byte BMP file header that the bitmap in memory lacks: the signature, the file
        // size with its low byte first, and 54 = 14 + 40 as the offset of the first pixel.
        const uint8_t header[14] = {'B',
                                    'M',
                                    uint8_t(fileSize),
                                    uint8_t(fileSize >> 8),
                                    uint8_t(fileSize >> 16),
                                    uint8_t(fileSize >> 24),
                                    0,
                                    0,
                                    0,
                                    0,
                                    54,
                                    0,
                                    0,
                                    0};
        f.write(reinterpret_cast<const char*>(header), 14);
        f.write(reinterpret_cast<const char*>(dib.data()), static_cast<std::streamsize>(dib.size()));
    }
    const std::vector<uint8_t> decoded = DecodeWithPil(bmp);
    ASSERT_EQ(decoded.size(), 64u * 48u * 3u);
    std::remove(bmp.c_str());
    // Works only on an empty directory, so the file has to go first.
    rmdir(dir);
    for (int32_t y = 0; y < 48; ++y)  // PIL's rows run top-down
        ASSERT_TRUE(std::equal(decoded.begin() + y * 192, decoded.begin() + (y + 1) * 192,
                               frame.begin() + (47 - y) * 192))
            << "row " << y;

    // Printed at twice the size into a device context.
    std::vector<uint8_t> page(static_cast<size_t>(130 * 4 * 100), 7);
    ZDeviceContext dc{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, page.data(), 128, 100, 130 * 4, 0};
    ASSERT_EQ(c.s.viewer.PrintToDC(false, false, dc, 128, 96, 0), 7);
    for (int32_t y = 0; y < 96; ++y) {
        for (int32_t x = 0; x < 128; ++x) {
            const uint8_t* q = page.data() + y * dc.stride + x * 4;
            // Each source pixel covers a 2 by 2 block, and the frame's rows run bottom-up: page
            // pixel (127, 95) comes from column 63, frame row 47 - 47 = 0.
            const uint8_t* f = frame.data() + ((47 - y / 2) * 64 + x / 2) * 3;
            ASSERT_TRUE(q[0] == f[0] && q[1] == f[1] && q[2] == f[2] && q[3] == 255) << x << ", " << y;
        }
    }
    // Row 97 lies below the 96 rows printed, so the fill value must have survived there.
    EXPECT_EQ(page[static_cast<size_t>(97 * dc.stride)], 7) << "nothing below the destination rectangle";
    ZDeviceContext broken{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, nullptr, 0, 0, 0, 0};
    EXPECT_EQ(c.s.viewer.PrintToDC(false, false, broken, 10, 10, 0), -1) << "a failing stretch";
}

// A JPEG of the view shows the scene upright: a cube placed in the upper half
// of the view is at the top of the image PIL decodes.
TEST(Viewer3D, AJpegOfTheReadPixelsImageHasItsTopRowOnTop) {
    ZViewerScene s;
    ZTestShapeParts cube{true};
    cube.pose.SetPositionXYZ(0.5f, 1.2f, 0);
    SetSolidMaterial(cube.material, CZColor(0.9f, 0.9f, 0.1f, 1), CZColor(0, 0, 0, 1));
    s.Add(cube.shape);
    ASSERT_TRUE(s.OpenWindowed());
    CZImageBuffer buffer;
    ASSERT_EQ(s.viewer.ReadPixels(false, false, true, 0, buffer), 7);
    const std::vector<uint8_t> frame = GlFrame(*s.viewer.GetPort());
    // The call allocates the bytes and hands them to the test, which frees them with ZDeleteArray
    // once they are written out.
    uint8_t* jpeg = nullptr;
    int32_t size = 0;
    ASSERT_EQ(buffer.SaveAsJpegToMemory(0, jpeg, size), 7);

    char dir[] = "/tmp/viewer3d_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/view.jpg";
    {
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(jpeg), size);
    }
    ZDeleteArray(jpeg);
    const std::vector<uint8_t> decoded = DecodeWithPil(file);
    ASSERT_EQ(decoded.size(), 64u * 48u * 3u);
    std::remove(file.c_str());
    rmdir(dir);

    // The cube spans y 0.7 to 1.7 of the view's -2 to 2: rows 3 to 15 from
    // the top. PIL's rows run top-down, the frame buffer's bottom-up.
    const auto decodedAt = [&](int32_t x, int32_t row) {
        // Here row counts from the top, the opposite of Presented.
        const uint8_t* q = decoded.data() + (row * 64 + x) * 3;
        return Rgb{q[0], q[1], q[2]};
    };
    const Rgb background = ToBytes(0.1f, 0.2f, 0.3f);
    // At 12 pixels a unit the cube, from x = 0 to 1, covers columns 32 to 44, so column 40 lies
    // well inside it.
    const int32_t cubeX = 32 + 8;  // x 0.5 of the view's -2.67 to 2.67
    EXPECT_FALSE(IsNear(decodedAt(cubeX, 9), background, 12)) << "the cube is near the top";
    // Row 38 is where the cube would appear if the image were upside down.
    ExpectNear(decodedAt(cubeX, 48 - 1 - 9), background, 6, "the mirrored row is background");
    ExpectNear(decodedAt(2, 2), background, 6, "the top-left corner");
    // Row by row, the decoded image is the frame turned upright.
    for (int32_t row = 0; row < 48; ++row) {
        // JPEG is lossy, so rows are compared by their largest channel difference with a limit
        // rather than for equality. One check per row keeps the output of a failure short.
        int32_t worst = 0;
        for (int32_t i = 0; i < 192; ++i)
            worst = std::max(worst, std::abs(int(decoded[row * 192 + i]) - int(frame[(47 - row) * 192 + i])));
        EXPECT_LE(worst, 24) << "row " << row;
    }
}

TEST(Viewer3D, AOneByOneBitmapHasRowsOfThreeBytesAndAPad) {
    const uint8_t rgb[3] = {10, 20, 30};
    const std::vector<uint8_t> dib = ZMakeDib24(rgb, 1, 1);
    // Header size 40, width 1, height 1, one plane and 24 bits, low byte first, then zeros. The
    // pixel follows as blue, green, red, with one zero byte to bring the 3-byte row to a multiple
    // of 4.
    const std::vector<uint8_t> expected = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,  0,  1,  0, 24,
                                           0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0, 0,
                                           0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 20, 10, 0};
    EXPECT_EQ(dib, expected);
    ZViewerScene s;
    ASSERT_EQ(s.viewer.AttachMemoryPort(1, 1), 7);
    s.viewer.SetCamera(&s.camera);
    uint8_t pixel[4] = {};
    ZDeviceContext dc{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, pixel, 1, 1, 4, 0};
    ASSERT_EQ(s.viewer.PrintToDC(false, false, dc, 1, 1, 0), 7);
    const Rgb background = ToBytes(0.1f, 0.2f, 0.3f);
    EXPECT_TRUE(IsNear(Rgb{pixel[0], pixel[1], pixel[2]}, background));
}

// --- The settings record ------------------------------------------------------------------------

int32_t ReadRecord(CZViewer3D& viewer, const std::vector<uint8_t>& bytes, int64_t* consumed = nullptr) {
    auto source = std::make_unique<CZMemoryByteSource>(bytes.data(), bytes.size());
    // The stream takes over the source, so a plain pointer is kept to ask for the position. It is
    // good only while the stream lives, which is why Tell is called before returning.
    CZMemoryByteSource* raw = source.get();
    CZIStream stream(std::move(source));
    const int32_t r = viewer.ReadData(stream);
    if (consumed) *consumed = raw->Tell();
    return r;
}

TEST(Viewer3D, TheSettingsRecordReadsHandBuiltBytes) {
    ZViewerScene s;
    CZCamera other;
    s.services.cameras.push_back(&other);
    // Bits: grid 1, camera 2. Grid: axis pair 2, 10 across, 12 along, cell
    // size 0.5, spacing index 13. Camera link: table index 1.
    const std::vector<uint8_t> withGrid = {0x03, 0x02, 0x0A, 0,    0,    0,    0x0C, 0, 0, 0,
                                           0x00, 0x00, 0x00, 0x3F, 0x0D, 0x01, 0,    0, 0};
    int64_t consumed = 0;
    EXPECT_EQ(ReadRecord(s.viewer, withGrid, &consumed), 7);
    EXPECT_EQ(consumed, static_cast<int64_t>(withGrid.size())) << "the grid record is consumed";
    // The link follows the grid, so it is found only if the grid took exactly its 14 bytes.
    EXPECT_EQ(s.viewer.GetCamera(), &other);

    CZViewer3D fresh;
    ASSERT_EQ(zr::kOk, fresh.Initialize(false, &s.framework, &s.services));
    s.services.currentCamera = &s.camera;
    EXPECT_EQ(ReadRecord(fresh, {0x00}), 7);
    EXPECT_EQ(fresh.GetCamera(), &s.camera) << "no link: the view manager's current camera";

    CZViewer3D truncated;
    ASSERT_EQ(zr::kOk, truncated.Initialize(false, &s.framework, &s.services));
    // The grid bit is set but the data ends after two of the four bytes of the first count, which
    // must give a negative status. An empty record must do the same.
    EXPECT_LT(ReadRecord(truncated, {0x01, 0x02, 0x0A, 0}), 0);
    EXPECT_LT(ReadRecord(truncated, {}), 0);
}

TEST(Viewer3D, TheSettingsRecordWritesTheCameraBitAndLink) {
    ZViewerScene s;
    const auto write = [&](CZViewer3D& viewer) {
        auto sink = std::make_unique<CZMemoryByteSink>();
        CZMemoryByteSink* raw = sink.get();
        CZOStream stream(std::move(sink));
        EXPECT_EQ(viewer.WriteData(stream), 7);
        // The bytes are returned before the stream, and the sink it owns, go out of scope.
        return raw->Bytes();
    };
    // Without a grid or a camera the record is the single byte of bits.
    EXPECT_EQ(write(s.viewer), (std::vector<uint8_t>{0x00}));
    s.viewer.SetCamera(&s.camera);
    // Bit 2 announces the camera, and its table index 0 follows in four bytes.
    EXPECT_EQ(write(s.viewer), (std::vector<uint8_t>{0x02, 0, 0, 0, 0}));
}

}  // namespace viewer3_dtest
