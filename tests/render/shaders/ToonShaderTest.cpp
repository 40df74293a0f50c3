/*
 * Draws small meshes through CZToonShader and compares the pixels, vertex records, edge lists and
 * work counters with results computed separately from the scene. The shader turns the lights'
 * terms at a vertex into a brightness, which is a coordinate on a colour ramp, and finds
 * silhouettes and creases for the outlines. ToonScene adds the shader to a shared scene that also
 * supplies the reference brightness, band and projection. A test fills the mesh, sets material,
 * view and lights, then calls Begin and DrawShape before it looks at any result.
 */
#include "render/shaders/ToonShader.h"

#include "geometry/meshes/Vertex.h"
#include "scene/materials/ToonRamp.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/render/PoseOracle.h"
#include "tests/render/shaders/ToonTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace toon_shader_test {

using ztoontest::G;
using ztoontest::PixelOf;
using ztoontest::ReadImage;
using ztoontest::Scene;

constexpr int32_t kSize = Scene::kSize;

// A unit cube centred on the origin.
void CentredCube(CZMeshSurface& mesh) {
    zmeshtest::MakeCube(mesh);
    CZGeometryLock lock(mesh, zgeom::kWritePositions);
    for (int32_t v = 0; v < mesh.GetVertexCount(); ++v)
        mesh.SetVertexPosition(v, mesh.GetVertexPosition(v) - CZVector3{0.5f, 0.5f, 0.5f});
}

struct ToonScene : Scene {
    ToonScene() { shape.SetShader(0, &shader); }
    CZToonShader shader;
};

// Samples of a quad face: its centre and halfway to each corner.
std::vector<glm::dvec3> FaceSamples(const CZMeshSurface& mesh, const std::array<int32_t, 4>& q) {
    // The points are in mesh space and lie well inside the face, clear of its edges and the
    // outlines drawn over them.
    glm::dvec3 centre(0.0);
    for (int32_t v : q) centre += G(mesh.GetVertexPosition(v)) * 0.25;
    std::vector<glm::dvec3> out{centre};
    for (int32_t v : q) out.push_back(0.5 * (centre + G(mesh.GetVertexPosition(v))));
    return out;
}

// Every visible face of the cube shows the ramp texel its brightness picks;
// answers the bands seen.
std::set<int> CheckCubeFaces(const ToonScene& s) {
    // Reads the frame last drawn, so the scene must not change between DrawShape and this call.
    std::set<int> bands;
    const std::vector<uint8_t> image = ReadImage();
    for (const auto& q : s.mesh.GetQuads()) {
        const glm::dvec3 n = s.EyeNormal(q[0], q[1], q[2]);
        // The cube is convex, so the faces left after this test are fully visible and their
        // samples show their own colour.
        if (s.FacesAway(n, s.Eye(q[0]))) continue;
        const double m = s.Brightness(n);
        bands.insert(s.Band(m));
        // One colour serves the whole face, which holds for flat normals under directional lights.
        const auto want = s.Texel(m);
        for (const glm::dvec3& p : FaceSamples(s.mesh, q)) {
            const glm::dvec2 w = s.Project(p);
            const uint8_t* px = PixelOf(image, int32_t(w.x), int32_t(w.y));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(px[c], want[size_t(c)], 1)
                    << "brightness " << m << " channel " << c << " at " << w.x << "," << w.y;
        }
    }
    return bands;
}

TEST(ToonShader, AFlatCubeShowsTheRampBandOfEachFacesBrightnessUnderDirectionalLights) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    struct Light {
        // The way the light travels, so a face is met head-on when this is the opposite of its
        // normal.
        glm::dvec3 direction;
        float intensity;
    };
    struct Row {
        const char* name;
        std::vector<Light> lights;
    };
    // The view sees the +x, +y and +z faces. A light along -x meets the +x
    // face head-on.
    const Row rows[] = {
        {"head-on, intensity 0.5: exactly on the band edge, moved below it", {{{-1, 0, 0}, 0.5f}}},
        {"head-on, intensity 2: saturates in the last texel", {{{-1, 0, 0}, 2.0f}}},
        {"slanted, intensity 2", {{{-1, -0.3, 0.5}, 2.0f}}},
        {"slanted, intensity 0.5", {{{-1, -0.3, 0.5}, 0.5f}}},
        {"two head-on lights of intensity 2", {{{-1, 0, 0}, 2.0f}, {{-1, 0, 0}, 2.0f}}},
        {"two lights", {{{0, -1, 0}, 0.5f}, {{-0.2, 0.3, -1}, 0.5f}}},
    };
    // Collected over the rows, so that together they have to reach all three bands; a shader stuck
    // in one band would fail at the end.
    std::set<int> bands;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToonScene s;
        CentredCube(s.mesh);
        s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
        s.mesh.SetSingleSided(false);
        // This value is the outline's width. One pixel is thin enough to miss the sample points.
        s.material.SetFloat(CZMaterial::kValue20001013, 0, 1.0f);
        for (const Light& l : row.lights) s.AddLight(l.direction, l.intensity);
        s.Begin(t);
        s.DrawShape(t);
        ASSERT_NE(s.material.GetToonRamp(), nullptr);
        const std::set<int> seen = CheckCubeFaces(s);
        bands.insert(seen.begin(), seen.end());
        EXPECT_FALSE(t.port.IsTextureBound()) << "the ramp is released";
        EXPECT_TRUE(t.port.IsSmoothShading());
        // The rows are picked by the start of their names, so renaming one would silently drop its
        // extra check.
        if (std::string(row.name).starts_with("head-on, intensity 2")) {
            EXPECT_TRUE(seen.count(2)) << "the head-on face in the highlight";
        }
        if (std::string(row.name).starts_with("two head-on")) {
            EXPECT_TRUE(seen.count(2)) << "two bright lights never sum to the shadow";
        }
    }
    EXPECT_EQ(bands, (std::set<int>{0, 1, 2}));
}

TEST(ToonShader, ATwoSidedMeshSeenFromBehindIsLitLikeItsFrontAndAOneSidedOneVanishes) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    // A square in z = 0 facing +z, the light shining from the viewer's side
    // at a slant, seen from the front and from behind.
    const auto frame = [&](double side, bool oneSided, double& brightness) {
        ToonScene s;
        zmeshtest::AddVertices(s.mesh, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
        zmeshtest::AddFaces(s.mesh, {}, {{0, 1, 2, 3}});
        s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
        s.mesh.SetSingleSided(oneSided);
        // Width 0 draws no outline that could colour the pixel.
        s.material.SetFloat(CZMaterial::kValue20001013, 0, 0.0f);
        s.SetView({0.0, 0.0, 4.0 * side});
        s.AddLight({0.4, 0.0, -side}, 0.9f);
        s.Begin(t);
        s.DrawShape(t);
        const std::vector<uint8_t> image = ReadImage();
        const uint8_t* px = PixelOf(image, kSize / 2, kSize / 2);
        // Seen from behind the face turns its negated normal to the viewer.
        const glm::dvec3 n = s.EyeNormal(0, 1, 2) * (side > 0 ? 1.0 : -1.0);
        // Handed out so that the caller can see that both sides have the same reference brightness
        // before it compares colours.
        brightness = s.Brightness(n);
        return std::array<int, 3>{px[0], px[1], px[2]};
    };
    double front = 0.0, back = 0.0, unused = 0.0;
    const auto a = frame(1.0, false, front);
    const auto b = frame(-1.0, false, back);
    EXPECT_NEAR(front, back, 1e-6);
    EXPECT_EQ(a, b);
    // Two blank frames would be equal as well, so the colour must not be the black background.
    EXPECT_NE(a, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(frame(-1.0, true, unused), (std::array<int, 3>{0, 0, 0}))
        << "a one-sided back face is not drawn";
}

TEST(ToonShader, WithoutLightsAFaceShowsTheFlatMaterialColour) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    ToonScene s;
    CentredCube(s.mesh);
    // Smooth normals vary from corner to corner of the cube, so a plain main colour shows that
    // they play no part without lights.
    s.mesh.SetNormalMode(CZMeshSurface::kNormalsSmooth);
    s.Begin(t);
    s.DrawShape(t);
    EXPECT_FALSE(s.shader.HasLights());
    EXPECT_EQ(s.material.GetToonRamp(), nullptr) << "no ramp without lights";
    const std::vector<uint8_t> image = ReadImage();
    const CZColor& c = s.material.GetMainColorRef();
    for (const auto& q : s.mesh.GetQuads()) {
        const glm::dvec3 n = s.EyeNormal(q[0], q[1], q[2]);
        if (s.FacesAway(n, s.Eye(q[0]))) continue;
        // Just the centre of the face is sampled here.
        const glm::dvec2 w = s.Project(FaceSamples(s.mesh, q)[0]);
        const uint8_t* px = PixelOf(image, int32_t(w.x), int32_t(w.y));
        EXPECT_NEAR(px[0], c.r * 255.0, 1.0);
        EXPECT_NEAR(px[1], c.g * 255.0, 1.0);
        EXPECT_NEAR(px[2], c.b * 255.0, 1.0);
    }
}

// Ramp coordinates read straight from the vertex records of a square lit
// head-on, whose brightness is then the sum of the lights' terms.
TEST(ToonShader, BrightnessesStayOffBandEdgesAndInsideTheRamp) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    struct Row {
        std::vector<float> intensities;  // head-on lights
        float want;
    };
    // The default toon angle and shininess 0.5 give band edges 0.5 and 0.96875.
    const Row rows[] = {
        {{0.4995f}, 0.499f},
        {{0.5005f}, 0.499f},
        {{0.502f}, 0.502f},
        {{0.25f}, 0.25f},
        {{0.9682f}, 0.96775f},
        {{0.97f}, 0.97f},
        {{1.0f}, 1.0f - 1.0f / 256},
        {{2.0f}, 1.0f - 1.0f / 256},
        {{2.0f, 2.0f}, 1.0f - 1.0f / 256},
        {{0.5f, 0.5f}, 0.75f},
        {{0.0f}, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.intensities[0] << " x " << row.intensities.size());
        ToonScene s;
        zmeshtest::AddVertices(s.mesh, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
        zmeshtest::AddFaces(s.mesh, {}, {{0, 1, 2, 3}});
        s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
        s.material.SetShininess(0.5f);
        s.SetView({0.0, 0.0, 4.0});
        // A light straight onto the face has the factor (1 + 1) / 2 = 1, so its term is simply its
        // intensity.
        for (float intensity : row.intensities) s.AddLight({0, 0, -1}, intensity);
        s.Begin(t);
        s.DrawShape(t);
        float t1 = 0, t2 = 0;
        s.material.GetToonRampRange(t1, t2);
        // The wanted values above hold for these two edges; other material defaults would need
        // other rows.
        ASSERT_EQ(t1, 0.5f);
        ASSERT_EQ(t2, 0.96875f);
        // The loop below would pass without checking anything if there were no records.
        ASSERT_GT(s.shader.GetVertexCount(), 0u);
        for (const auto& v : s.shader.GetVertices()) {
            EXPECT_NEAR(v.s, row.want, 2e-6f);
            EXPECT_EQ(v.t, 1.0f);
        }
    }
}

TEST(ToonShader, LightTermsThatAreNotNumbersAddNothing) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    ToonScene s;
    zmeshtest::AddVertices(s.mesh, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
    zmeshtest::AddFaces(s.mesh, {}, {{0, 1, 2, 3}});
    s.SetView({0.0, 0.0, 4.0});
    s.AddLight({0, 0, -1}, 0.3f);
    // A spot of cone 0 straight at the square's corner 0: its cut-off is 1,
    // and at the corner the cone term is 0 / 0.
    CZSpotLight spot;
    CZFullKS spotPose;
    spotPose.SetPosition({-1, -1, 3});
    spot.SetKS(&spotPose);
    // The cosine of half this cone is 1. Corner 0 lies exactly on the axis, where the cone term is
    // (1 - 1) / (1 - 1); the other corners are outside the cone and get nothing from the spot.
    spot.SetConeAngle(0.0f);
    spot.SetIntensity(1.0f);
    s.Begin(t);
    // The spot was not added through AddLight, so its record is written into the second slot by
    // hand and both counts are raised to cover it.
    ZMakeLightRecord(spot, s.camera, s.records[1]);
    s.options.lightRecordCount = 2;
    s.options.registeredLightCount = 2;
    ASSERT_EQ(s.records[1].spotCutoff, 1.0f);
    // pow(NaN, 0) is 1, so the exponent has to be above 0 for the term to stay not a number.
    ASSERT_GT(s.records[1].spotExponent, 0.0f);
    s.DrawShape(t);
    for (const auto& v : s.shader.GetVertices())
        EXPECT_NEAR(v.s, 0.3f, 1e-6f) << "only the directional light";
    // The pose was declared after the spot and is destroyed first, so the spot lets go of it here.
    spot.Reset();
}

using Edge = std::pair<uint32_t, uint32_t>;

// Takes the indices in pairs and puts the lower one first, so the order of the edges and their
// direction do not matter in a comparison.
std::set<Edge> EdgeSet(std::span<const uint32_t> indices) {
    std::set<Edge> out;
    for (size_t i = 0; i + 1 < indices.size(); i += 2)
        out.insert({std::min(indices[i], indices[i + 1]), std::max(indices[i], indices[i + 1])});
    return out;
}

// What the shader should find, worked out with GLM from the corners alone:
// each face half's facing (a quad faces away when both halves do), the
// halves drawn, the records each mesh vertex needs, and the edge lists.
struct Expected {
    std::set<Edge> silhouettes, creases;
    uint32_t triangles = 0;
    std::vector<uint32_t> copies;  // records per mesh vertex
};

// The caller has to hold a lock that makes the mesh's edges and feature flags readable, since both
// are used here. The result describes the scene as it stands, so it fits the frame drawn just
// before.
Expected Classify(const Scene& s) {
    const CZMeshSurface& mesh = s.mesh;
    const int32_t nv = mesh.GetVertexCount();
    std::vector<int> code(static_cast<size_t>(nv));
    // A code tells which sides of the view volume a corner is outside of. If the codes of a face
    // or an edge share a bit, it lies wholly beyond that side and is not drawn.
    for (int32_t v = 0; v < nv; ++v) code[size_t(v)] = s.Outcode(s.Eye(v));
    const bool oneSided = mesh.IsSingleSided();
    const int32_t mode = mesh.GetNormalMode();
    // In these modes no normal is shared between faces, so each corner of a drawn half needs a
    // record of its own.
    const bool faceMode = mode == 0 || (mode == 2 && mesh.GetCreaseAngle() <= 0.0f);
    const std::span<const uint8_t> marks = mesh.GetVertexFlags();
    const auto split = [&](int32_t v) { return mode == 2 && (marks[size_t(v)] & zvertexmark::kFeature); };

    Expected out;
    std::vector<uint32_t> uses(size_t(nv), 0);
    // Facings a vertex is drawn with. One used by both front and back halves needs two records,
    // because the back one carries the negated normal.
    std::vector<std::set<bool>> sides(static_cast<size_t>(nv));
    std::vector<bool> faceBack;
    const auto half = [&](int32_t a, int32_t b, int32_t c) {
        const bool back = s.FacesAway(s.EyeNormal(a, b, c), s.Eye(a));
        // The facing is answered even for a half that is not drawn, because the edges below depend
        // on it.
        if ((code[size_t(a)] & code[size_t(b)] & code[size_t(c)]) || (back && oneSided)) return back;
        ++out.triangles;
        for (int32_t v : {a, b, c}) {
            ++uses[size_t(v)];
            sides[size_t(v)].insert(back);
        }
        return back;
    };
    for (const auto& t : mesh.GetTriangles()) faceBack.push_back(half(t[0], t[1], t[2]));
    for (const auto& q : mesh.GetQuads()) {
        // Quads are cut along the diagonal from corner 0 to corner 2, and the halves of a bent
        // quad may face different ways.
        const bool b1 = half(q[0], q[1], q[2]);
        const bool b2 = half(q[0], q[2], q[3]);
        faceBack.push_back(b1 && b2);
    }
    // A vertex keeps its own record even when nothing drawn uses it. A single flat quad has two
    // halves that share corners 0 and 2, so its counts are 2, 1, 2 and 1, six records in all.
    for (int32_t v = 0; v < nv; ++v) {
        const auto i = size_t(v);
        if (uses[i] == 0)
            out.copies.push_back(1);
        else if (faceMode || split(v))
            out.copies.push_back(uses[i]);
        else
            out.copies.push_back(static_cast<uint32_t>(sides[i].size()));
    }
    // Edges from the corners, with the mesh's own crease flags.
    std::map<Edge, std::vector<size_t>> faces;
    // Numbers the faces, triangles first and then quads. This has to be the order in which
    // faceBack was filled.
    size_t f = 0;
    const auto ring = [&](std::span<const int32_t> c) {
        // The modulo joins the last corner to the first, and the lower index goes first so that
        // two neighbouring faces meet under one key.
        for (size_t k = 0; k < c.size(); ++k) {
            const auto a = uint32_t(c[k]), b = uint32_t(c[(k + 1) % c.size()]);
            faces[{std::min(a, b), std::max(a, b)}].push_back(f);
        }
        ++f;
    };
    for (const auto& t : mesh.GetTriangles()) ring(t);
    for (const auto& q : mesh.GetQuads()) ring(q);
    std::set<Edge> flagged;
    for (const CZMeshEdge& e : mesh.GetEdges())
        if (e.flags & CZMeshEdge::kFeature) flagged.insert({uint32_t(e.low), uint32_t(e.high)});
    for (const auto& [edge, list] : faces) {
        if (code[edge.first] & code[edge.second]) continue;
        const bool border = list.size() == 1;
        const bool b1 = faceBack[list[0]], b2 = !border && faceBack[list[1]];
        // A one-sided mesh does not show its back faces, so an edge that has nothing else beside
        // it is left out.
        if (oneSided && (border ? b1 : b1 && b2)) continue;
        // A border or a change of facing makes a silhouette, even if the edge is flagged too, so
        // an edge is never in both lists.
        if (border || b1 != b2)
            out.silhouettes.insert(edge);
        else if (flagged.count(edge))
            out.creases.insert(edge);
    }
    return out;
}

void Grid(CZMeshSurface& m) {
    zmeshtest::MakeGrid(m, 4);
    CZGeometryLock lock(m, zgeom::kWritePositions);
    for (int32_t v = 0; v < m.GetVertexCount(); ++v) {
        CZVector3 p = m.GetVertexPosition(v) - CZVector3{2, 2, 0};
        p.z = 0.3f * std::sin(p.x) * std::cos(p.y);  // not flat: creases and mixed facing
        m.SetVertexPosition(v, p);
    }
}
// The table of kinds takes functions of the mesh alone, so this wrapper fixes the torus's sizes.
void Torus(CZMeshSurface& m) {
    zmeshtest::MakeQuadTorus(m, 8, 6);
}
void Tetrahedron(CZMeshSurface& m) {
    zmeshtest::MakeTetrahedron(m);
}

TEST(ToonShader, EdgesTrianglesAndVertexCopiesMatchABruteForceCountFromRandomViews) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> pos(-1.0f, 1.0f), ang(-3.0f, 3.0f), scl(0.5f, 1.6f);
    std::uniform_real_distribution<double> dir(-1.0, 1.0), dist(2.5, 9.0);
    struct Kind {
        const char* name;
        void (*make)(CZMeshSurface&);
    };
    const Kind kinds[] = {{"cube", zmeshtest::MakeCube},
                          {"octahedron", zmeshtest::MakeOctahedron},
                          {"tetrahedron", Tetrahedron},
                          {"torus", Torus},
                          {"grid", Grid}};
    int checked = 0;
    for (const Kind& kind : kinds)
        for (int i = 0; i < 24; ++i) {
            // Mode, sidedness and projection change with periods of 3, 6 and 12, so 24 rounds give
            // each combination twice for a mesh.
            const int mode = i % 3;
            const bool oneSided = (i / 3) % 2 == 1;
            const bool ortho = (i / 6) % 2 == 1;
            SCOPED_TRACE(testing::Message() << kind.name << " " << i << " mode " << mode << " one-sided "
                                            << oneSided << " ortho " << ortho);
            ToonScene s;
            kind.make(s.mesh);
            s.mesh.SetNormalMode(mode);
            if (mode == 2) s.mesh.SetCreaseAngle(0.6f);
            s.mesh.SetSingleSided(oneSided);
            // Every fifth pose mirrors the shape.
            const CZVector3 scale{scl(rng) * (i % 5 == 0 ? -1.0f : 1.0f), scl(rng), scl(rng)};
            SetPose(s.shapePose, {pos(rng), pos(rng), pos(rng)}, {ang(rng), ang(rng), ang(rng)}, scale);
            glm::dvec3 eye(dir(rng), dir(rng), dir(rng));
            // The random vector gives the direction alone; the distance from the origin is drawn
            // separately, from 2.5 to 9.
            eye = glm::normalize(eye) * dist(rng);
            s.SetView(eye, ortho, 4.0);
            s.AddLight({-0.3, -0.5, -0.8}, 1.0f);
            s.Begin(t);
            s.DrawShape(t);
            // Taken after the draw: Classify reads the edges and their feature flags under this
            // lock.
            CZGeometryLock lock(s.mesh, zgeom::kReadEdges | zgeom::kReadFeatureEdges);
            const Expected want = Classify(s);
            EXPECT_EQ(EdgeSet(s.shader.GetSilhouettes()), want.silhouettes);
            EXPECT_EQ(EdgeSet(s.shader.GetCreases()), want.creases);
            EXPECT_EQ(s.shader.GetTriangleCount(), want.triangles);
            // The records of each vertex: its own and its chain.
            const auto normals = s.shader.GetNormals();
            ASSERT_LE(s.shader.GetVertexCount(), s.shader.GetVertexCapacity());
            for (int32_t v = 0; v < s.mesh.GetVertexCount(); ++v) {
                uint32_t records = 1;
                for (uint32_t at = normals[size_t(v)].link; at < CZToonShader::kLinkEnd;
                     at = normals[at].link)
                    ++records;
                EXPECT_EQ(records, want.copies[size_t(v)]) << "vertex " << v;
            }
            // Every corner is a record; every record in use has a unit normal.
            for (uint32_t index : s.shader.GetTriangles()) ASSERT_LT(index, s.shader.GetVertexCount());
            // Unused records may hold any normal and are passed over.
            for (const auto& r : normals)
                if (r.link != CZToonShader::kLinkUnused) {
                    EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), 1.0, 1e-4);
                }
            ++checked;
        }
    EXPECT_EQ(checked, 120);
}

TEST(ToonShader, AShapeOutsideTheViewVolumeMakesNoTrianglesAndNoEdges) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    // The camera looks from +z at the origin; the cube is moved out of its
    // view on each side in turn.
    const CZVector3 places[] = {{0, 0, 6}, {0, 0, -40}, {9, 0, 0}, {-9, 0, 0}, {0, 9, 0}, {0, -9, 0}};
    for (bool ortho : {false, true})
        for (const CZVector3& at : places) {
            SCOPED_TRACE(testing::Message() << at.x << " " << at.y << " " << at.z << " ortho " << ortho);
            ToonScene s;
            CentredCube(s.mesh);
            // The eye is at z = 5. The cube at z = 6 is behind it, the one at z = -40 is 45 units
            // ahead and too far away, and the others are off to one side.
            s.shapePose.SetPosition(at);
            s.SetView({0, 0, 5}, ortho, 4.0);
            s.Begin(t);
            s.DrawShape(t);
            EXPECT_EQ(s.shader.GetTriangleCount(), 0u);
            EXPECT_EQ(s.shader.GetSilhouetteCount(), 0u);
            EXPECT_EQ(s.shader.GetCreaseCount(), 0u);
            int32_t lit = 0;
            // Counts bytes that are not zero, so a single stray pixel is enough to fail.
            for (uint8_t b : ReadImage()) lit += b != 0;
            EXPECT_EQ(lit, 0);
        }
}

TEST(ToonShader, OutlinesFollowTheProjectedSilhouetteAtTheLineWidthWithCreasesAtHalfWidthAndRoundJoints) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    for (const float width : {8.0f, 0.05f}) {
        SCOPED_TRACE(width);
        ToonScene s;
        ztoontest::MakeSquares(s.mesh, 2);
        s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);  // every edge flagged: the middle one a crease
        s.mesh.SetSingleSided(false);
        s.material.SetMainColorRGB({1.0f, 0.0f, 0.0f, 1.0f});
        // White outlines on red faces: the green channel tells them apart.
        s.material.SetColor(CZMaterial::kColor20001012, 0, {1.0f, 1.0f, 1.0f, 1.0f});
        s.material.SetFloat(CZMaterial::kValue20001013, 0, width);
        // The creases' share of the outline width: 0.5 turns 8 pixels into 4.
        s.material.SetFloat(CZMaterial::kValue20001014, 0, 0.5f);
        s.SetView({0.0, 0.0, 5.0}, true, 4.0);
        s.Begin(t);
        s.DrawShape(t);
        const std::vector<uint8_t> image = ReadImage();
        if (width < 0.1f) {
            int32_t bright = 0;
            for (int32_t y = 0; y < kSize; ++y)
                bright += ztoontest::BrightRun(image, y, 0, kSize - 1).first >= 0;
            EXPECT_EQ(bright, 0) << "no outline below width 0.1";
            // Two squares side by side have seven edges. The shared one is a crease and the other
            // six are borders, found even when the width is too small to draw.
            EXPECT_EQ(s.shader.GetSilhouetteCount(), 6u) << "the edges are still found";
            continue;
        }
        // Across the middle row: the two borders at width w, the crease
        // between the squares at half width, each centred on GLM's
        // projection of its edge.
        const int32_t row = kSize / 2;
        struct Line {
            double x;     // the edge's x in the mesh
            double want;  // its width in pixels
        };
        for (const Line& line : {Line{-1.0, width}, Line{1.0, width}, Line{0.0, width / 2.0}}) {
            const double at = s.Project({line.x, 0.0, 0.0}).x;
            // Eight pixels to either side hold the widest line, which reaches 4 from its edge,
            // with room to spare.
            const auto [first, last] = ztoontest::BrightRun(image, row, int32_t(at) - 8, int32_t(at) + 8);
            ASSERT_GE(first, 0) << "an outline at " << at;
            // Both ends of the run count, hence the 1: a run from 20 to 27 is 8 wide and centred
            // on 24.
            EXPECT_NEAR(last - first + 1, line.want, 1.0) << "at " << at;
            EXPECT_NEAR((first + last + 1) / 2.0, at, 1.0);
        }
        // Just outside each corner, where neither line reaches: the joint.
        for (const glm::dvec3& corner : {glm::dvec3(-1, -1, 0), glm::dvec3(1, 1, 0)}) {
            const glm::dvec2 c = s.Project(corner);
            // Two pixels out along both axes is about 2.8 from the corner. That is inside a round
            // joint of radius 4, but past the ends of both lines.
            const double out = corner.x < 0 ? -2.0 : 2.0;
            const uint8_t* px = PixelOf(image, int32_t(c.x + out), int32_t(c.y + out));
            EXPECT_GE(px[1], 128) << "a round joint at " << c.x << "," << c.y;
        }
        EXPECT_EQ(t.port.GetLineWidth(), 1.0f);
        EXPECT_EQ(t.port.GetPointSize(), 1.0f);
    }
}

TEST(ToonShader, AGridOfNinetyThousandVerticesDrawsTheSamePixelsAsOneQuadOnItsPlane) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    // Covers the same square with n by n quads, so that n = 1 is the reference for a fine grid.
    const auto frame = [&](int32_t n, uint32_t& records) {
        ToonScene s;
        std::vector<CZVector3> points;
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = 0; i <= n; ++i)
                points.push_back(
                    {-1.2f + 2.4f * float(i) / float(n), -1.2f + 2.4f * float(j) / float(n), 0.0f});
        std::vector<zmeshtest::Quad> quads;
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) {
                // Vertices lie in rows of n + 1, so a + n + 1 is the one above a, and the quad
                // runs counter-clockwise.
                const int32_t a = i + (n + 1) * j;
                quads.push_back({a, a + 1, a + n + 2, a + n + 1});
            }
        zmeshtest::AddVertices(s.mesh, points);
        zmeshtest::AddFaces(s.mesh, {}, quads);
        s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
        // In flat mode the edges inside the grid are creases, and outlines would draw them over
        // the picture.
        s.material.SetFloat(CZMaterial::kValue20001013, 0, 0.0f);
        s.shapePose.SetOrientation(CZOrientation{});
        s.SetView({0.8, -1.1, 3.0});
        s.AddLight({-0.2, 0.6, -1.0}, 0.8f);
        s.Begin(t);
        s.DrawShape(t);
        records = s.shader.GetVertexCount();
        EXPECT_EQ(s.shader.GetTriangleCount(), uint32_t(2 * n * n));
        return ReadImage();
    };
    uint32_t many = 0, few = 0;
    const std::vector<uint8_t> grid = frame(299, many);
    const std::vector<uint8_t> quad = frame(1, few);
    // The grid has 300 * 300 = 90000 vertices, so its indices do not fit into 16 bits; a cut-off
    // index would tear the picture apart.
    EXPECT_GT(many, 65535u) << "past 16-bit indices";
    EXPECT_EQ(few, 6u);
    int32_t differing = 0, covered = 0;
    for (size_t i = 0; i < grid.size(); i += 4) {
        covered += quad[i] != 0 || quad[i + 1] != 0;
        // Alpha is left out, and a difference of one step is accepted as rounding.
        for (size_t c = 0; c < 3; ++c) differing += std::abs(grid[i + c] - quad[i + c]) > 1;
    }
    // Makes sure that the quad is really in the picture, since two black images would not differ
    // either.
    EXPECT_GT(covered, 2000);
    EXPECT_EQ(differing, 0);
}

// The image of the scene drawn once more by a new shader: what the cached
// buffers must give after a change.
std::vector<uint8_t> FreshImage(ToonScene& s, ZTestPort& t) {
    // (Putting a shader in a slot marks it all dirty: the state is kept.)
    const uint8_t state = s.shader.GetStateByte();
    CZToonShader fresh;
    s.shape.SetShader(0, &fresh);
    s.Begin(t);
    s.DrawShape(t);
    // The shape must not keep a pointer to the local shader, which is gone when this function
    // returns.
    s.shape.SetShader(0, &s.shader);
    s.shader.SetStateByte(state);
    return ReadImage();
}

TEST(ToonShader, EachChangeRebuildsRelightsOrRedoesTheEdgesAsItNeedsAndTheImageStaysRight) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    using Counts = CZToonShader::ZWorkCounts;
    struct Row {
        const char* change;
        std::function<void(ToonScene&)> apply;
        Counts want;  // rebuilds, edge builds, relights
    };
    const auto moveCamera = [](ToonScene& s) {
        s.SetView(s.eye + glm::dvec3(0.4, -0.3, 0.2));
        // SetView moves the camera but does not tell the shader, so the state bit is set here.
        s.shader.AddState(CZShader::kViewChanged);
    };
    // The rows run in order on one scene and keep what earlier ones changed. The crease angle
    // matters in the third mode row, after creases are on, and counts for nothing in the last one,
    // when the mesh is flat again.
    const Row rows[] = {
        {"nothing", [](ToonScene&) {}, {0, 0, 0}},
        {"view", moveCamera, {1, 1, 1}},
        {"pose", [](ToonScene& s) { s.shapePose.SetPositionXYZ(0.2f, 0.0f, 0.0f); }, {1, 1, 1}},
        {"vertices",
         [](ToonScene& s) {
             CZGeometryLock lock(s.mesh, zgeom::kWritePositions);
             // Moving a single corner bends the quads around it, so facing, normals and edges may
             // all change.
             s.mesh.SetVertexPosition(7, s.mesh.GetVertexPosition(7) * 1.2f);
         },
         {1, 1, 1}},
        {"topology",
         [](ToonScene& s) {
             CZGeometryLock lock(s.mesh, zgeom::kWriteTopology);
             const int32_t q[] = {0};
             s.mesh.RemoveQuads(q);
         },
         {1, 1, 1}},
        {"sidedness", [](ToonScene& s) { s.mesh.SetSingleSided(true); }, {1, 1, 1}},
        {"normal mode", [](ToonScene& s) { s.mesh.SetNormalMode(CZMeshSurface::kNormalsCrease); }, {1, 1, 1}},
        {"crease angle", [](ToonScene& s) { s.mesh.SetCreaseAngle(1.7f); }, {1, 1, 1}},
        {"light moves",
         [](ToonScene& s) {
             ztoontest::SetAxes(*s.lightPoses[0],
                                glm::dmat3(glm::rotate(glm::dmat4(1.0), 0.4, glm::dvec3(0, 1, 0))));
             // The reference direction gets the same turn of 0.4 as the light's pose: (0, 0, -1)
             // becomes about (-0.39, 0, -0.92).
             s.directions[0] =
                 glm::dmat3(glm::rotate(glm::dmat4(1.0), 0.4, glm::dvec3(0, 1, 0))) * glm::dvec3(0, 0, -1);
             // The shader reads the light records and not the lights, so they are written anew
             // before the state bit is set.
             s.RefreshLights();
             s.shader.AddState(CZShader::kLightMoved);
         },
         {0, 0, 1}},
        {"light changes",
         [](ToonScene& s) {
             s.lights[0]->SetIntensity(0.6f);
             s.RefreshLights();
             // The ramp belongs to the material and is dropped separately, so a changed light
             // costs new brightnesses but no new geometry.
             s.material.InvalidateToonRamp();
             s.shader.AddState(CZShader::kLightChanged);
         },
         {0, 0, 1}},
        {"silhouette flag",
         [](ToonScene& s) { s.material.SetBool(CZMaterial::kFlag20001016, false); },
         {0, 0, 0}},
        {"normal mode back to flat",
         [](ToonScene& s) { s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat); },
         {1, 1, 1}},
        {"crease angle in flat mode", [](ToonScene& s) { s.mesh.SetCreaseAngle(0.4f); }, {0, 0, 0}},
    };
    ToonScene s;
    CentredCube(s.mesh);
    s.mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
    s.mesh.SetSingleSided(false);
    s.material.SetColor(CZMaterial::kColor20001012, 0, {1.0f, 1.0f, 1.0f, 1.0f});
    s.material.SetFloat(CZMaterial::kValue20001013, 0, 3.0f);
    s.material.SetFloat(CZMaterial::kValue20001014, 0, 0.3f);
    s.AddLight({-1.0, -0.3, 0.5}, 1.2f);
    s.Begin(t);
    s.DrawShape(t);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        // The counters only grow, and FreshImage works with a shader of its own, so the
        // differences belong to this row.
        const Counts before = s.shader.GetWorkCounts();
        row.apply(s);
        s.Begin(t);
        s.DrawShape(t);
        const std::vector<uint8_t> image = ReadImage();
        const Counts after = s.shader.GetWorkCounts();
        EXPECT_EQ(after.rebuilds - before.rebuilds, row.want.rebuilds);
        EXPECT_EQ(after.edgeBuilds - before.edgeBuilds, row.want.edgeBuilds);
        EXPECT_EQ(after.relights - before.relights, row.want.relights);
        const std::vector<uint8_t> fresh = FreshImage(s, t);
        int32_t differing = 0;
        // The bytes have to be equal: a buffer kept too long shows up here even when the counters
        // look right.
        for (size_t i = 0; i < image.size(); ++i) differing += image[i] != fresh[i];
        EXPECT_EQ(differing, 0) << "the image a new shader draws";
    }
}

TEST(ToonShader, FacesWithCornersNotSetAreSkipped) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    ToonScene s;
    CentredCube(s.mesh);
    {
        // Fresh faces have no corners until they are set.
        CZGeometryLock lock(s.mesh, zgeom::kRebuild);
        // The new faces are counted by the mesh but name no vertices, so the shader has to pass
        // over them and not read a corner.
        s.mesh.AddTriangles(1);
        s.mesh.AddQuads(1);
    }
    s.mesh.SetSingleSided(false);
    s.AddLight({-1, 0, 0}, 1.0f);
    s.Begin(t);
    s.DrawShape(t);
    // The mesh is two-sided, so the back faces are drawn as well: 6 quads of 2 halves each.
    EXPECT_EQ(s.shader.GetTriangleCount(), 12u) << "the cube's six quads only";
}

// A square lit by one point or spot light above it: each vertex's ramp
// coordinate against the brightness worked out in double.
TEST(ToonShader, PointAndSpotLightsWeighTheirTermsByAttenuationAndCone) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    for (const int kind : {0, 1, 2}) {  // point with linear, point with quadratic attenuation, spot
        SCOPED_TRACE(kind);
        ToonScene s;
        // A fifth vertex in the middle, joined to the corners by four triangles, gives a second
        // distance and angle to the light.
        zmeshtest::AddVertices(s.mesh, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}});
        zmeshtest::AddFaces(s.mesh, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}, {});
        s.mesh.SetNormalMode(CZMeshSurface::kNormalsSmooth);
        s.SetView({0.0, 0.0, 4.0});
        CZSpotLight spot;
        CZPointLight point;
        // One reference serves for both classes, so the settings below are written once.
        CZPointLight& light = kind == 2 ? spot : point;
        CZFullKS pose;
        pose.SetPosition({0.3f, 0.2f, 1.5f});
        light.SetKS(&pose);
        light.SetIntensity(0.9f);
        light.SetAttenuationMode(kind == 0 ? 2 : 1);
        light.SetRadius(1.0f);
        if (kind == 2) spot.SetConeAngle(1.6f);
        // The record holds values in eye space, so the view has to be set before it is made.
        ZMakeLightRecord(light, s.camera, s.records[0]);
        s.options.lights = s.records.data();
        s.options.lightRecordCount = s.options.registeredLightCount = 1;
        s.Begin(t);
        s.DrawShape(t);
        const glm::dvec3 at(0.3, 0.2, 1.5);
        const double cutoff = std::max(0.0, std::cos(1.6 / 2.0));
        const double exponent = double{spot.GetExponentFactor()} * 128.0;
        // In smooth mode with a single facing nothing is split, so record v is vertex v, which the
        // loop relies on.
        ASSERT_EQ(s.shader.GetVertexCount(), 5u);
        int32_t lit = 0;
        for (int32_t v = 0; v < 5; ++v) {
            const glm::dvec3 p = G(s.mesh.GetVertexPosition(v));
            const double d = glm::length(at - p);
            const glm::dvec3 l = (at - p) / d;
            // The usual attenuation, with d the distance to the light. All three coefficients are
            // read, so the formula holds for both attenuation modes.
            double a = 1.0 / (light.GetConstantAttenuation() + light.GetLinearAttenuation() * d +
                              light.GetQuadraticAttenuation() * d * d);
            if (kind == 2) {
                // Cosine of the angle between the spot's axis and the ray to the vertex; -l points
                // away from the light.
                const double c = glm::dot(glm::dvec3(0, 0, -1), -l);
                // The weight falls from 1 on the axis to 0 at the rim: with the cut-off cos 0.8,
                // about 0.697, a cosine of 0.85 gives 0.153 / 0.303, about 0.51, before the
                // exponent.
                a = c < cutoff ? 0.0 : a * std::pow((c - cutoff) / (1.0 - cutoff), exponent);
            }
            double m = 0.0;
            // Terms attenuated below 0.001 are dropped. For the middle vertex d is about 1.543 and
            // l.z about 0.972, so the term is 0.9 * 1.972 / 2, about 0.888, times the attenuation.
            if (a >= 0.001) m = std::clamp(0.9 * (l.z + 1.0) / 2.0 * a, 0.0, 1.0);  // the normal is +z
            // The same step off the band edge at 0.5 that the ramp test above checks.
            if (std::abs(m - 0.5) < 0.001) m = 0.499;
            lit += m > 0.0;
            EXPECT_NEAR(s.shader.GetVertices()[size_t(v)].s, m, 1e-5) << "vertex " << v;
        }
        // Without this a light that reaches no vertex would match a shader that lights nothing.
        EXPECT_GT(lit, 0);
        // The pose is destroyed before the lights, so the one in use lets go of it first.
        light.Reset();
    }
}

}  // namespace toon_shader_test
