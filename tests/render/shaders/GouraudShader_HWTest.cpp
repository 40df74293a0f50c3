/*
 * Draws a lit cube through CZGouraudShader_HW and checks the pixels read back against references
 * worked out apart from the shader: the fixed-function lighting equation, the convex hull of the
 * projected corners and a plain immediate-mode loop. Further tests read the shader's vertex
 * format, display list and rebuild counters to see what it keeps between frames. CubeScene holds
 * the drawn objects next to the CPU-side reference, so its eye and its camera pose have to agree.
 * A test makes a port current, calls Begin, then DrawShape, and reads pixels after that, because
 * the checks look at the frame last drawn.
 */
#include "render/shaders/GouraudShader_HW.h"

#include "geometry/model/GeometryAccess.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/render/LookAtCameraTestSupport.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/scene/ObjectTestSupport.h"

#include <GL/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace gouraud_shader_hwtest {

// Side of the square port in pixels. Project and ReadImage take it as viewport and read size, so
// the ports have to be made with the same value.
constexpr int32_t kSize = 96;

glm::vec3 G(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// A lit cube in front of a perspective camera at `eye` looking at the origin.
struct CubeScene {
    explicit CubeScene(const glm::vec3& eyeAt = {2.2f, 1.7f, 3.0f}) : eye(eyeAt) {
        zmeshtest::MakeCube(mesh);
        {
            // The shift by half a unit puts the cube's centre on the origin, where the camera
            // looks, so a scaled or mirrored pose stays in the middle of the image.
            CZGeometryLock lock(mesh, zgeom::kWritePositions);
            for (int32_t v = 0; v < mesh.GetVertexCount(); ++v)
                mesh.SetVertexPosition(v, mesh.GetVertexPosition(v) - CZVector3{0.5f, 0.5f, 0.5f});
        }
        // Flat normals give a face one colour, which lets CheckFaceColours compare five samples
        // with a single value from Lit.
        mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
        mesh.SetSingleSided(false);
        shape.SetKS(&shapePose);
        shape.SetGeometry(&mesh);
        material.SetExplicitColors(true);
        material.SetMainColorRGB({0.7f, 0.55f, 0.3f, 1.0f});
        material.SetColor(CZMaterial::kAmbient, 0, {0.25f, 0.1f, 0.05f, 1.0f});
        // Black specular removes the highlight, a term that Lit does not compute.
        material.SetColor(CZMaterial::kSpecular, 0, {0.0f, 0.0f, 0.0f, 1.0f});
        // Emission keeps faces turned from the light visible: red is at least 0.05 * 255, about
        // 13, so the coverage count sees them as drawn.
        material.SetColor(CZMaterial::kEmission, 0, {0.05f, 0.1f, 0.0f, 1.0f});
        shape.SetMaterial(&material, false);
        shape.SetShader(0, &shader);
        zrendertest::PlaceLookAtOriginCamera(camera, cameraPose, eye);
        options.camera = &camera;
        light = zrendertest::KeyLight({0.0f, 0.0f, 0.0f, 1.0f});
    }
    ~CubeScene() {
        // Members are destroyed in reverse order of declaration, so the shader and the material go
        // before the shape. The shape and the camera are therefore detached here, while the
        // objects they were given still exist.
        shape.SetShader(0, nullptr);
        shape.Reset();
        camera.Reset();
    }
    glm::mat4 View() const { return zrendertest::LookAtOriginView(eye); }
    glm::mat4 Projection() const { return zrendertest::SquarePerspective(); }
    glm::mat4 Model() const {
        const CZMatrix4& m = shapePose.GetMatrix();
        // GLM reads the sixteen floats column by column, so the first index of m is taken as the
        // column.
        return glm::make_mat4(&m.m[0][0]);
    }

    // Clears and sets the matrices and the light (in eye space).
    void Begin(ZTestPort& t, bool depthTest = true) {
        zrendertest::BeginLitFrame(t, Projection(), View(), light, depthTest);
    }
    void DrawShape(ZTestPort& t) {
        // The pose is on the port just for the draw, and Finish completes the drawing before a
        // caller reads pixels.
        shapePose.PushOnPort(t.port);
        shape.Draw(&options, &t.port);
        shapePose.PopFromPort(t.port);
        t.port.Finish();
    }

    // The window position of a point of the mesh.
    glm::vec2 Project(const glm::vec3& p) const {
        // The result counts from the lower left corner, as glReadPixels does, so it can be used as
        // a pixel position without a flip.
        return glm::vec2(glm::project(p, View() * Model(), Projection(), glm::vec4(0, 0, kSize, kSize)));
    }
    // Face f's outward normal in eye space and whether it faces the eye.
    glm::vec3 EyeNormal(int32_t f, bool& front) const {
        // Three corners are enough for a planar quad. They are moved to eye space before the cross
        // product, so a non-uniform scale needs no inverse transpose.
        const auto& q = mesh.GetQuads()[static_cast<size_t>(f)];
        const glm::mat4 mv = View() * Model();
        std::array<glm::vec3, 3> p;
        for (int k = 0; k < 3; ++k) p[k] = glm::vec3(mv * glm::vec4(G(mesh.GetVertexPosition(q[k])), 1.0f));
        glm::vec3 n = glm::normalize(glm::cross(p[1] - p[0], p[2] - p[0]));
        // A mirroring pose turns the winding: the outward side is then the other one.
        if (glm::determinant(glm::mat3(Model())) < 0.0f) n = -n;
        // The eye is the origin of eye space, so -p[0] points from the corner to the eye.
        front = glm::dot(n, -p[0]) > 0.0f;
        return n;
    }
    // The OpenGL 1.x lighting equation for one directional light, one side.
    glm::vec3 Lit(const glm::vec3& n) const {
        float global[4];
        // The global ambient comes from the current context, so the port that drew the frame has
        // to be current here.
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global);
        // The light's direction is the way the light travels; the equation needs the way towards
        // it.
        const glm::vec3 l = -glm::normalize(G(light.direction));
        const auto rgb = [](const CZColor& c) { return glm::vec3(c.r, c.g, c.b); };
        const glm::vec3 c = rgb(material.GetEmission()) +
                            rgb(material.GetAmbient()) * glm::vec3(global[0], global[1], global[2]) +
                            rgb(material.GetAmbient()) * rgb(light.ambient) +
                            std::max(0.0f, glm::dot(n, l)) * rgb(material.GetDiffuse()) * rgb(light.diffuse);
        // OpenGL clamps lit colours to 0..1 before they are stored, so the reference has to do the
        // same.
        return glm::clamp(c, 0.0f, 1.0f);
    }

    // Each front face's pixels (its centre and halfway to each corner) have
    // the colour of the lighting equation; answers the number of front faces.
    int32_t CheckFaceColours() const {
        int32_t fronts = 0;
        for (int32_t f = 0; f < mesh.GetQuadCount(); ++f) {
            bool front = false;
            const glm::vec3 n = EyeNormal(f, front);
            // The cube is convex, so no other face can hide one that is turned to the eye.
            if (!front) continue;
            ++fronts;
            const glm::vec3 want = Lit(n);
            const auto& q = mesh.GetQuads()[static_cast<size_t>(f)];
            glm::vec3 centre(0.0f);
            for (int32_t v : q) centre += G(mesh.GetVertexPosition(v)) * 0.25f;
            std::vector<glm::vec3> samples{centre};
            // Points halfway to the corners stay clear of the edges, where a pixel may belong to a
            // neighbouring face.
            for (int32_t v : q) samples.push_back(0.5f * (centre + G(mesh.GetVertexPosition(v))));
            for (const glm::vec3& s : samples) {
                const glm::vec2 w = Project(s);
                // Cutting off the fraction finds the pixel that contains the point: 48.7 falls in
                // pixel 48, which spans 48 to 49.
                const auto px = ReadPixel(static_cast<int32_t>(w.x), static_cast<int32_t>(w.y));
                // Two steps of 255 are allowed: for a wanted 0.5, which is 127.5, the bytes 126 to
                // 129 pass.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(px[static_cast<size_t>(c)] / 255.0f, want[c], 2.0f / 255.0f + 1e-4f)
                        << "face " << f << " channel " << c << " at " << w.x << "," << w.y;
            }
        }
        return fronts;
    }

    // Reference position of the camera. View, and with it every expected value, is computed from
    // this and not from cameraPose, so a test that moves one has to move the other.
    glm::vec3 eye;
    CZMeshSurface mesh;
    CZFullKS shapePose, cameraPose;
    CZShape shape;
    CZCamera camera;
    CZMaterial material;
    CZGouraudShader_HW shader;
    CZDrawContext options;
    CZPortLight light;
};

std::vector<uint8_t> ReadImage() {
    // Four bytes per pixel make rows of 384 bytes, a multiple of four, so OpenGL's default pack
    // alignment adds no padding.
    std::vector<uint8_t> image(static_cast<size_t>(kSize) * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    return image;
}

// The convex hull of points (Andrew's monotone chain), counter-clockwise.
std::vector<glm::vec2> Hull(std::vector<glm::vec2> p) {
    std::sort(p.begin(), p.end(), [](auto a, auto b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Positive when the path from o over a to b turns left.
    const auto cross = [](glm::vec2 o, glm::vec2 a, glm::vec2 b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    // Both chains are written to one array, and twice the number of points is room enough for
    // them.
    std::vector<glm::vec2> h(2 * p.size());
    size_t k = 0;
    // Builds the lower chain from left to right. Popping at zero as well as below drops duplicates
    // and points on a straight line.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // Builds the upper chain from right to left. The bound t keeps the pops from reaching into the
    // finished lower chain.
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // The upper chain ends on the point the lower one began with, so the last entry is dropped.
    h.resize(k - 1);
    return h;
}

// Signed distance of q from the hull's boundary: positive inside.
float InsideDistance(const std::vector<glm::vec2>& hull, glm::vec2 q) {
    float d = 1e9f;
    for (size_t i = 0; i < hull.size(); ++i) {
        const glm::vec2 a = hull[i], b = hull[(i + 1) % hull.size()];
        // With a unit edge vector the cross product below is a distance in pixels, positive on the
        // left, which is the inside of a counter-clockwise hull.
        const glm::vec2 e = glm::normalize(b - a);
        // The smallest value decides, measured to the edge's line: for the square 0..1 the point
        // (-3, -4) gives -4.
        d = std::min(d, e.x * (q.y - a.y) - e.y * (q.x - a.x));
    }
    return d;
}

TEST(GouraudShader_HW, ALitCubeMatchesTheLightingEquationAndCoversTheHullOfItsCorners) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    // Declared after the port and so destroyed before it, while the context the shader drew in
    // still exists.
    CubeScene s;
    s.Begin(t);
    s.DrawShape(t);
    // All coordinates of the default eye are above 0.5, so the +x, +y and +z faces are the ones in
    // view.
    EXPECT_EQ(s.CheckFaceColours(), 3) << "seen from a corner, three faces";
    EXPECT_EQ(s.shader.GetCurrentFormat(), zvf::kN3F_V3F);

    // Coverage: the hull of the projected corners, up to one edge pixel.
    std::vector<glm::vec2> corners;
    for (int32_t v = 0; v < s.mesh.GetVertexCount(); ++v)
        corners.push_back(s.Project(G(s.mesh.GetVertexPosition(v))));
    const std::vector<glm::vec2> hull = Hull(corners);
    const std::vector<uint8_t> image = ReadImage();
    int32_t wrong = 0, covered = 0;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const uint8_t* p = &image[(static_cast<size_t>(y) * kSize + x) * 4];
            const bool lit = p[0] || p[1] || p[2];
            covered += lit;
            // Pixels are judged at their centres, hence the halves.
            const float d = InsideDistance(hull, {x + 0.5f, y + 0.5f});
            // Pixels within one unit of the boundary pass either way: an unlit one at 0.4 is
            // accepted, an unlit one at 1.5 is counted as wrong.
            if ((d > 1.0f && !lit) || (d < -1.0f && lit)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // An almost empty hull with an almost empty image would also give no wrong pixels; this rules
    // that out.
    EXPECT_GT(covered, 400);

    // A plain immediate-mode loop over the same mesh gives the same image.
    s.Begin(t);
    s.shapePose.PushOnPort(t.port);
    // The loop sets its state by hand. Two sides are lit because the mesh is not single-sided, and
    // without colour material the material's own colours decide.
    t.port.EnableTwoSidedLighting();
    t.port.DisableColorMaterial();
    s.material.ApplyToPort(t.port, 0.0f);
    glBegin(GL_QUADS);
    for (const auto& q : s.mesh.GetQuads()) {
        std::array<glm::vec3, 4> p;
        for (int k = 0; k < 4; ++k)
            p[static_cast<size_t>(k)] = G(s.mesh.GetVertexPosition(q[static_cast<size_t>(k)]));
        // This normal stays in mesh space, unlike EyeNormal's, since OpenGL transforms it together
        // with the vertices.
        const glm::vec3 n = glm::normalize(glm::cross(p[1] - p[0], p[2] - p[0]));
        glNormal3f(n.x, n.y, n.z);
        for (const glm::vec3& v : p) glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
    t.port.DisableTwoSidedLighting();
    s.shapePose.PopFromPort(t.port);
    t.port.Finish();
    const std::vector<uint8_t> plain = ReadImage();
    int32_t differing = 0;
    // The bytes are promoted to int before the subtraction, so a negative difference does not wrap
    // round.
    for (size_t i = 0; i < image.size(); ++i)
        if (std::abs(image[i] - plain[i]) > 2) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST(GouraudShader_HW, AMirroredOrScaledPoseLightsTheSameFaces) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    // The sign of the product tells whether a pose mirrors: the first and third scales do, at -1
    // and -0.96, while the second has two negative axes and does not.
    const CZVector3 scales[] = {
        {-1.0f, 1.0f, 1.0f}, {1.0f, -1.0f, -1.0f}, {-0.8f, -1.2f, -1.0f}, {1.5f, 0.7f, 1.0f}};
    for (const CZVector3& scale : scales) {
        SCOPED_TRACE(testing::Message() << scale.x << " " << scale.y << " " << scale.z);
        CubeScene s;
        s.shapePose.SetScale(scale);
        s.Begin(t);
        s.DrawShape(t);
        EXPECT_EQ(s.CheckFaceColours(), 3);
        EXPECT_FALSE(GLEnabled(GL_POLYGON_OFFSET_FILL));
        GLint front = 0;
        // Mirroring turns the winding on screen, so a front-face setting left behind by the draw
        // would upset whatever is drawn next.
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(front, GL_CCW) << "the winding is restored";
    }
}

TEST(GouraudShader_HW, AOneSidedMeshDrawsItsFrontFacesOnlyAndFollowsTheView) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    CubeScene s;
    s.mesh.SetSingleSided(true);
    // Without a depth test the back faces would paint over the front ones.
    s.Begin(t, false);
    s.DrawShape(t);
    EXPECT_EQ(s.CheckFaceColours(), 3);
    // Faces turned away are left out of the arrays themselves: 3 quads of 4 corners give 12
    // vertices, where the whole cube has 24.
    EXPECT_EQ(s.shader.GetQuadVertexCount(), 12) << "three front quads";
    const int32_t full = s.shader.GetRebuildCounts().full;
    EXPECT_EQ(s.shader.GetDisplayList(), 0) << "fresh arrays are drawn as they are";
    // The same view again: the arrays from the first frame stand, and they are now worth a list,
    // which the third frame draws from.
    s.Begin(t, false);
    s.DrawShape(t);
    EXPECT_EQ(s.shader.GetRebuildCounts().full, full) << "an unchanged view keeps the arrays";
    EXPECT_NE(s.shader.GetDisplayList(), 0) << "standing arrays go into a display list";
    EXPECT_EQ(s.CheckFaceColours(), 3);
    s.Begin(t, false);
    s.DrawShape(t);
    EXPECT_EQ(s.CheckFaceColours(), 3) << "drawn by the list";

    // The view changes: the arrays are rebuilt for the new front faces.
    CubeScene other({-2.5f, -1.5f, 2.0f});
    s.cameraPose.SetOrientation(other.cameraPose.GetOrientationRef());
    s.cameraPose.SetPosition(other.cameraPose.GetPosition());
    // The reference view has to follow the camera pose, or CheckFaceColours would look for the old
    // faces.
    s.eye = other.eye;
    // The rebuild below comes from the mesh being one-sided. For a two-sided mesh the same state
    // bit is expected to rebuild nothing, as the "view" row further down shows.
    s.shader.AddState(CZShader::kViewChanged);
    s.Begin(t, false);
    s.DrawShape(t);
    EXPECT_EQ(s.shader.GetRebuildCounts().full, full + 1);
    EXPECT_EQ(s.shader.GetDisplayList(), 0) << "the list of the old arrays is gone";
    EXPECT_EQ(s.CheckFaceColours(), 3);
}

// Two contexts of one sharing group draw the shape in turn: each builds its
// own list, and the list it replaces is deleted in the group, not forgotten.
TEST(GouraudShader_HW, FramesDrawnInTurnInTwoContextsOfAGroupLeaveOnlyTheLastList) {
    ZTestPort a(kSize, kSize);
    ASSERT_EQ(a.result, 7);
    ZTestPort b(kSize, kSize, 0, &a.port);
    ASSERT_EQ(b.result, 7);
    CubeScene s;
    std::vector<GLuint> seen;
    // A failed ASSERT leaves just this lambda, so the remaining frames are still drawn.
    const auto frame = [&](ZTestPort& t) {
        ASSERT_EQ(t.port.MakeCurrent(), 7);
        s.Begin(t);
        s.DrawShape(t);
        EXPECT_EQ(s.CheckFaceColours(), 3);
        const auto list = static_cast<GLuint>(s.shader.GetDisplayList());
        // Zero means that the frame used no list. Names are kept once, since OpenGL may hand out a
        // deleted name again.
        if (list && std::find(seen.begin(), seen.end(), list) == seen.end()) seen.push_back(list);
    };
    // Two frames in one context, because the first draws fresh arrays and the second puts them
    // into a list.
    frame(a);
    frame(a);
    for (int i = 0; i < 4; ++i) {
        frame(b);
        frame(a);
    }
    frame(b);
    ASSERT_GE(seen.size(), 1u);
    const auto last = static_cast<GLuint>(s.shader.GetDisplayList());
    ASSERT_NE(last, 0u);
    for (ZTestPort* t : {&a, &b}) {
        // glIsList answers for the current context, so both members of the group are asked in
        // turn.
        ASSERT_EQ(t->port.MakeCurrent(), 7);
        EXPECT_TRUE(glIsList(last)) << "the group shares the list";
        for (GLuint list : seen) {
            // A name deleted earlier may have been reused for the last list, so it must not be
            // expected to be gone.
            if (list == last) continue;
            EXPECT_FALSE(glIsList(list)) << "dropped list " << list;
        }
    }
}

TEST(GouraudShader_HW, ChangesRebuildOnlyWhatTheyTouch) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    using Counts = CZGouraudShader_HW::ZRebuildCounts;
    struct Row {
        const char* change;
        std::function<void(CubeScene&)> apply;
        Counts want;  // rebuilds caused by the change: full, positions, normals, colours, texture
    };
    CZTestImage image;  // always ready, binds no texture
    // The shader still wants texture coordinates for this image, which brings them into the vertex
    // format without a texture being bound.
    image.bindable = false;
    const auto editVertices = [](CubeScene& s) {
        CZGeometryLock lock(s.mesh, zgeom::kWritePositions);
        s.mesh.SetVertexPosition(0, s.mesh.GetVertexPosition(0) * 1.1f);
    };
    // The rows run in order on one scene and build on each other. The crease angle counts for
    // nothing in flat mode, but redoes the normals once "normal mode" has switched to creases. The
    // lighting row comes last because the checks after the loop use its arrays.
    const Row rows[] = {
        {"nothing", [](CubeScene&) {}, {0, 0, 0, 0, 0}},
        {"view", [](CubeScene& s) { s.shader.AddState(CZShader::kViewChanged); }, {0, 0, 0, 0, 0}},
        {"pose moves", [](CubeScene& s) { s.shapePose.SetPositionXYZ(0.1f, 0, 0); }, {0, 0, 0, 0, 0}},
        {"scale",
         [](CubeScene& s) {
             // A new scale is expected to redo the normals alone, whereas the move above redoes
             // nothing.
             s.shapePose.SetScale({1.2f, 1, 1});
         },
         {0, 0, 1, 0, 0}},
        {"vertices", editVertices, {1, 1, 1, 1, 1}},
        {"topology",
         [](CubeScene& s) {
             CZGeometryLock lock(s.mesh, zgeom::kWriteTopology);
             const int32_t q[] = {5};
             s.mesh.RemoveQuads(q);
         },
         {1, 1, 1, 1, 1}},
        {"colours",
         [](CubeScene& s) {
             CZGeometryLock lock(s.mesh, zgeom::kWriteFaceColors);
             s.mesh.SetFaceColor(0, {0, 1, 0, 1});
         },
         {0, 0, 0, 1, 0}},
        {"texture coordinates",
         [](CubeScene& s) { CZGeometryLock lock(s.mesh, zgeom::kWriteTexCoords); },
         {0, 0, 0, 0, 1}},
        {"transparency",
         [](CubeScene& s) { s.material.SetFloat(CZMaterial::kTransparency, 0, 0.4f); },
         {0, 0, 0, 1, 0}},
        {"crease angle (flat mode)", [](CubeScene& s) { s.mesh.SetCreaseAngle(0.3f); }, {0, 0, 0, 0, 0}},
        {"normal mode",
         [](CubeScene& s) { s.mesh.SetNormalMode(CZMeshSurface::kNormalsCrease); },
         {0, 0, 1, 0, 0}},
        {"crease angle (crease mode)", [](CubeScene& s) { s.mesh.SetCreaseAngle(0.6f); }, {0, 0, 1, 0, 0}},
        {"lighting off: normals are surplus", [](CubeScene&) {}, {1, 1, 0, 1, 1}},
    };
    CubeScene s;
    s.mesh.SetColourMode(CZMeshSurface::kColorsPerFace);
    s.mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
    s.material.SetImageMap(&image);
    s.Begin(t);
    // This first draw builds everything, so the rows measure nothing but their own change.
    s.DrawShape(t);
    EXPECT_EQ(s.shader.GetCurrentFormat(), zvf::kT2F_C4F_N3F_V3F);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        // The counters run on for the life of the shader, so a row is judged by the difference.
        const Counts before = s.shader.GetRebuildCounts();
        row.apply(s);
        s.Begin(t);
        // This row changes the port and not the scene, so its apply is empty and the switch is
        // made here, after Begin. It is found by the start of its name, which has to stay as it
        // is.
        if (std::string(row.change).starts_with("lighting off")) t.port.DisableLighting();
        s.DrawShape(t);
        const Counts after = s.shader.GetRebuildCounts();
        EXPECT_EQ(after.full - before.full, row.want.full);
        EXPECT_EQ(after.positions - before.positions, row.want.positions);
        EXPECT_EQ(after.normals - before.normals, row.want.normals);
        EXPECT_EQ(after.colors - before.colors, row.want.colors);
        EXPECT_EQ(after.texCoords - before.texCoords, row.want.texCoords);
    }
    // With a texture wanted, surplus normals force arrays without them.
    EXPECT_EQ(s.shader.GetCurrentFormat(), zvf::kT2F_C4UB_V3F);
    // Without texture or colours, surplus normals are kept.
    s.material.DropImageReference(&image, false);
    s.mesh.SetColourMode(CZMeshSurface::kColorsNone);
    s.Begin(t);
    t.port.EnableLighting();
    s.DrawShape(t);
    EXPECT_EQ(s.shader.GetCurrentFormat(), zvf::kN3F_V3F);
    const int32_t full = s.shader.GetRebuildCounts().full;
    s.Begin(t);
    t.port.DisableLighting();
    s.DrawShape(t);
    EXPECT_EQ(s.shader.GetRebuildCounts().full, full);
    EXPECT_EQ(s.shader.GetCurrentFormat(), zvf::kN3F_V3F);
    // The current format is what the arrays hold, the wanted one what the frame asks for. They may
    // differ, since skipping surplus normals is cheaper than a rebuild.
    EXPECT_EQ(s.shader.GetWantedFormat(), zvf::kV3F);
    s.shape.SetMaterial(nullptr, false);
}

TEST(GouraudShader_HW, PickingSendsPositionsOnlyAndTheEdgePassDrawsThinLines) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    CubeScene s;
    s.mesh.SetColourMode(CZMeshSurface::kColorsPerFace);
    s.Begin(t);
    s.DrawShape(t);
    // The stride check below depends on this format being in the arrays already.
    ASSERT_EQ(s.shader.GetCurrentFormat(), zvf::kC4F_N3F_V3F);
    s.options.renderMode = 2;
    s.Begin(t);
    s.DrawShape(t);
    EXPECT_TRUE(GLEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(GLEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(GLEnabled(GL_COLOR_ARRAY));
    GLint stride = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &stride);
    // Four colour floats, three for the normal and three for the position make 10 * 4 = 40 bytes,
    // so picking steps over the data it does not send.
    EXPECT_EQ(stride, 40) << "positions read through the full vertices";
    s.options.renderMode = 0;

    // Not an edge candidate (anti-aliasing mode 2 without the shape's flag):
    // the edge pass draws nothing.
    s.options.edgePass = 1;
    s.Begin(t);
    s.DrawShape(t);
    // The cube covers the middle of the image in a normal pass, so black there means that nothing
    // was drawn.
    EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2)[0], 0);
    EXPECT_EQ(s.shader.GetEdgeBuffer().GetEdgeBuilds(), 0);
    // An edge candidate: the silhouette from this corner has six edges, and
    // the faces use a polygon offset in the normal pass.
    s.camera.SetLong(CZCamera::kAntiAliasMode, 0, 0);
    s.Begin(t);
    s.DrawShape(t);
    // Three faces look at the eye and three away. Of the 12 edges, 3 lie between front faces and 3
    // between back faces, which leaves 6 where the facing changes.
    EXPECT_EQ(s.shader.GetEdgeBuffer().GetSilhouetteCount(), 6);
    int32_t lit = 0;
    for (const uint8_t v : ReadImage()) lit += v != 0;
    EXPECT_GT(lit, 0);
    EXPECT_EQ(t.port.GetLineWidth(), 1.0f);
}

}  // namespace gouraud_shader_hwtest
