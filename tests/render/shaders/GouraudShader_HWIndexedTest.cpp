// The Gouraud shader's two layouts: triangles whose corners share their
// vertex's data (smooth normals) are drawn through one vertex per mesh vertex
// and an index list, corners that differ (flat or creased normals) corner by
// corner, and quads always corner by corner; either way the image is the one
// a plain immediate-mode loop over the faces draws, and a mode change on the
// same shader switches the layout. A large opaque mesh's index list follows
// the vertex-cache order, a blended one the face order.
#include "geometry/model/GeometryAccess.h"
#include "render/shaders/GouraudShader_HW.h"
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
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace gouraud_indexed_test {

constexpr int32_t kSize = 96;
constexpr glm::vec3 kEye{2.2f, 1.7f, 3.0f};

// A wavy height field of 2 x 60 x 40 triangles about the origin, stored
// row by row.
void MakeHeightField(CZMeshSurface& mesh, int32_t kColumns = 60, int32_t kRows = 40) {
    std::vector<CZVector3> points;
    for (int32_t r = 0; r <= kRows; ++r)
        for (int32_t c = 0; c <= kColumns; ++c) {
            const float x = -1.2f + 2.4f * static_cast<float>(c) / static_cast<float>(kColumns);
            const float z = -0.8f + 1.6f * static_cast<float>(r) / static_cast<float>(kRows);
            points.push_back({x, 0.25f * std::sin(4.0f * x) * std::cos(3.0f * z), z});
        }
    zmeshtest::AddVertices(mesh, points);
    std::vector<zmeshtest::Tri> triangles;
    for (int32_t r = 0; r < kRows; ++r)
        for (int32_t c = 0; c < kColumns; ++c) {
            const int32_t a = r * (kColumns + 1) + c, b = a + 1, d = a + kColumns + 1, e = d + 1;
            triangles.push_back({a, d, e});
            triangles.push_back({a, e, b});
        }
    zmeshtest::AddFaces(mesh, triangles, {});
}

// kLargeHeightField: 76,800 triangles, arrays of about 1.8 MB.
enum class ZSolid { kOctahedron, kCube, kHeightField, kLargeHeightField };

// A unit cube (quads), an octahedron (triangles) or a height field about the
// origin, lit by one directional light, seen from a corner through a
// perspective camera.
struct ZIndexedScene {
    explicit ZIndexedScene(ZSolid solid) {
        const bool quads = solid == ZSolid::kCube;
        if (quads)
            zmeshtest::MakeCube(mesh);
        else if (solid == ZSolid::kOctahedron)
            zmeshtest::MakeOctahedron(mesh);
        else if (solid == ZSolid::kHeightField)
            MakeHeightField(mesh);
        else
            MakeHeightField(mesh, 240, 160);
        {
            CZGeometryLock lock(mesh, zgeom::kWritePositions);
            const CZVector3 centre = quads ? CZVector3{0.5f, 0.5f, 0.5f} : CZVector3{0.0f, 0.0f, 0.0f};
            for (int32_t v = 0; v < mesh.GetVertexCount(); ++v)
                mesh.SetVertexPosition(v, mesh.GetVertexPosition(v) - centre);
        }
        mesh.SetSingleSided(false);
        shape.SetKS(&shapePose);
        shape.SetGeometry(&mesh);
        material.SetExplicitColors(true);
        material.SetMainColorRGB({0.7f, 0.55f, 0.3f, 1.0f});
        material.SetColor(CZMaterial::kAmbient, 0, {0.25f, 0.1f, 0.05f, 1.0f});
        material.SetColor(CZMaterial::kSpecular, 0, {0.3f, 0.3f, 0.3f, 1.0f});
        shape.SetMaterial(&material, false);
        shape.SetShader(0, &shader);
        zrendertest::PlaceLookAtOriginCamera(camera, cameraPose, kEye);
        options.camera = &camera;
        light = zrendertest::KeyLight({1.0f, 1.0f, 1.0f, 1.0f});
    }
    ~ZIndexedScene() {
        shape.SetShader(0, nullptr);
        shape.SetMaterial(nullptr, false);
        shape.Reset();
        camera.Reset();
    }
    static glm::mat4 View() { return zrendertest::LookAtOriginView(kEye); }

    void Begin(ZTestPort& t) {
        zrendertest::BeginLitFrame(t, zrendertest::SquarePerspective(), View(), light);
    }
    std::vector<uint8_t> DrawShape(ZTestPort& t) {
        Begin(t);
        shapePose.PushOnPort(t.port);
        shape.Draw(&options, &t.port);
        shapePose.PopFromPort(t.port);
        t.port.Finish();
        return Image();
    }
    // The faces in immediate mode, each corner with its vertex's normal
    // (smooth) or its face's normal from its first three corners (flat).
    std::vector<uint8_t> DrawPlain(ZTestPort& t, bool smooth) {
        Begin(t);
        shapePose.PushOnPort(t.port);
        t.port.EnableTwoSidedLighting();
        t.port.DisableColorMaterial();
        material.ApplyToPort(t.port, 0.0f);
        // Vertex normals by hand: the normalised sum of the normals of the
        // faces around each vertex (a quad's from its first three corners).
        std::vector<glm::vec3> sums(static_cast<size_t>(mesh.GetVertexCount()), glm::vec3(0.0f));
        std::vector<glm::vec3> triangleNormals, quadNormals;
        const auto faceNormal = [&](const auto& face) {
            std::array<glm::vec3, 3> p;
            for (size_t k = 0; k < 3; ++k) {
                const CZVector3 v = mesh.GetVertexPosition(face[k]);
                p[k] = {v.x, v.y, v.z};
            }
            const glm::vec3 n = glm::normalize(glm::cross(p[1] - p[0], p[2] - p[0]));
            for (int32_t v : face) sums[static_cast<size_t>(v)] += n;
            return n;
        };
        for (const auto& f : mesh.GetTriangles()) triangleNormals.push_back(faceNormal(f));
        for (const auto& f : mesh.GetQuads()) quadNormals.push_back(faceNormal(f));
        const auto draw = [&](GLenum mode, const auto& faces, const std::vector<glm::vec3>& normals) {
            glBegin(mode);
            for (size_t f = 0; f < faces.size(); ++f) {
                for (int32_t v : faces[f]) {
                    const glm::vec3 n = smooth ? glm::normalize(sums[static_cast<size_t>(v)]) : normals[f];
                    const CZVector3 p = mesh.GetVertexPosition(v);
                    glNormal3f(n.x, n.y, n.z);
                    glVertex3f(p.x, p.y, p.z);
                }
            }
            glEnd();
        };
        draw(GL_TRIANGLES, mesh.GetTriangles(), triangleNormals);
        draw(GL_QUADS, mesh.GetQuads(), quadNormals);
        t.port.EnableColorMaterial();
        t.port.DisableTwoSidedLighting();
        shapePose.PopFromPort(t.port);
        t.port.Finish();
        return Image();
    }
    static std::vector<uint8_t> Image() {
        std::vector<uint8_t> image(static_cast<size_t>(kSize) * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        return image;
    }

    CZMeshSurface mesh;
    CZFullKS shapePose, cameraPose;
    CZShape shape;
    CZCamera camera;
    CZMaterial material;
    CZGouraudShader_HW shader;
    CZDrawContext options;
    CZPortLight light;
};

// The shape's image, drawn from its arrays and again through its display
// list, against the plain loop's: the same within 2 everywhere, and lit.
void ExpectThePlainLoopsImage(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& drawnAgain,
                              const std::vector<uint8_t>& plain) {
    int32_t differing = 0, differingAgain = 0, lit = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        differing += std::abs(drawn[i] - plain[i]) > 2;
        differingAgain += std::abs(drawnAgain[i] - plain[i]) > 2;
        lit += i % 4 != 3 && plain[i] != 0;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(differingAgain, 0);
    EXPECT_GT(lit, 1000);
}

TEST(GouraudShader_HWIndexed, EachLayoutDrawsWhatAPlainLoopOverTheFacesDraws) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    struct ZRow {
        const char* mode;
        int32_t normalMode;
        float creaseAngle;
        bool smooth;  // the normals the plain loop gives each corner
    };
    // One shader through every row, so that each row after the first
    // switches the layout (or keeps it) on a shader that has drawn before.
    const ZRow rows[] = {
        {"smooth", CZMeshSurface::kNormalsSmooth, 0.5f, true},
        {"flat", CZMeshSurface::kNormalsFlat, 0.5f, false},
        {"smooth again", CZMeshSurface::kNormalsSmooth, 0.5f, true},
        // Every edge of either solid is sharper than half a radian: flat.
        {"creased at every edge", CZMeshSurface::kNormalsCrease, 0.5f, false},
        // No edge is sharper than pi: the vertex normals.
        {"creased at no edge", CZMeshSurface::kNormalsCrease, 3.14159265f, true},
    };
    for (bool quads : {false, true}) {
        ZIndexedScene s(quads ? ZSolid::kCube : ZSolid::kOctahedron);
        for (const ZRow& row : rows) {
            SCOPED_TRACE(std::string(quads ? "cube, " : "octahedron, ") + row.mode);
            s.mesh.SetNormalMode(row.normalMode);
            s.mesh.SetCreaseAngle(row.creaseAngle);
            const std::vector<uint8_t> drawn = s.DrawShape(t);
            const std::vector<uint8_t> drawnAgain = s.DrawShape(t);  // through the display list
            // Only triangles sharing their vertices' data are indexed.
            EXPECT_EQ(s.shader.IsIndexed(), row.smooth && !quads);
            const std::vector<uint8_t> plain = s.DrawPlain(t, row.smooth);
            ExpectThePlainLoopsImage(drawn, drawnAgain, plain);
        }
    }
}

// The shader's index list as triangles.
std::vector<std::array<int32_t, 3>> DrawnTriangles(const CZGouraudShader_HW& shader) {
    const auto indexes = shader.GetTriangleIndexes();
    std::vector<std::array<int32_t, 3>> triangles;
    for (size_t i = 0; i + 2 < indexes.size(); i += 3)
        triangles.push_back({static_cast<int32_t>(indexes[i]), static_cast<int32_t>(indexes[i + 1]),
                             static_cast<int32_t>(indexes[i + 2])});
    return triangles;
}

TEST(GouraudShader_HWIndexed, ALargeOpaqueMeshIsDrawnInVertexCacheOrderABlendedOneInFaceOrder) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    ZIndexedScene s(ZSolid::kHeightField);
    s.mesh.SetNormalMode(CZMeshSurface::kNormalsSmooth);
    ASSERT_GE(s.mesh.GetTriangleCount(), CZGouraudShader_HW::kCacheOrderMinTriangles);
    const auto stored = s.mesh.GetTriangles();
    const std::vector<std::array<int32_t, 3>> faceOrder(stored.begin(), stored.end());
    std::vector<std::array<int32_t, 3>> sortedFaces = faceOrder;
    std::sort(sortedFaces.begin(), sortedFaces.end());
    std::vector<std::array<int32_t, 3>> cacheOrder;
    // One shader throughout: each row after the first turns the shape
    // opaque or blended on a shader that has drawn before.
    for (float transparency : {0.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE("transparency " + std::to_string(transparency));
        s.material.SetTransparency(transparency);
        const std::vector<uint8_t> drawn = s.DrawShape(t);
        const std::vector<uint8_t> drawnAgain = s.DrawShape(t);  // through the display list
        ASSERT_TRUE(s.shader.IsIndexed());
        std::vector<std::array<int32_t, 3>> triangles = DrawnTriangles(s.shader);
        if (transparency > 0.0f) {
            EXPECT_FALSE(s.shader.IsCacheOrdered());
            EXPECT_EQ(triangles, faceOrder);
            continue;
        }
        EXPECT_TRUE(s.shader.IsCacheOrdered());
        EXPECT_NE(triangles, faceOrder);
        cacheOrder = triangles;
        // Every triangle once, each with its corners in their order.
        std::sort(triangles.begin(), triangles.end());
        EXPECT_EQ(triangles, sortedFaces);
        const std::vector<uint8_t> plain = s.DrawPlain(t, true);
        ExpectThePlainLoopsImage(drawn, drawnAgain, plain);
    }
    // One-sided: the faces turned towards the camera alone, in the same
    // order.
    s.mesh.SetSingleSided(true);
    s.DrawShape(t);
    EXPECT_TRUE(s.shader.IsCacheOrdered());
    const auto facing = s.shader.GetEdgeBuffer().GetFacing();
    ASSERT_EQ(facing.size(), faceOrder.size());
    std::map<std::array<int32_t, 3>, size_t> faceOf;
    for (size_t f = 0; f < faceOrder.size(); ++f) faceOf[faceOrder[f]] = f;
    std::vector<std::array<int32_t, 3>> front;
    for (const auto& triangle : cacheOrder)
        if (facing[faceOf.at(triangle)] > 0.0f) front.push_back(triangle);
    EXPECT_LT(front.size(), faceOrder.size());  // the far slopes turn away
    EXPECT_GT(front.size(), faceOrder.size() / 2);
    EXPECT_EQ(DrawnTriangles(s.shader), front);
}

// A large smooth mesh is drawn without a display list, its indexed
// triangles straight from the mesh's own vertex records (the shader keeps no
// copy of them), and draws what the plain loop draws, before and after its
// vertices move. A pose whose scale corrects the normals needs a copy; back
// at unit scale the records serve again.
TEST(GouraudShader_HWIndexed, ALargeSmoothMeshIsDrawnFromItsVertexRecordsWithoutAList) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    ZIndexedScene s(ZSolid::kLargeHeightField);
    s.mesh.SetNormalMode(CZMeshSurface::kNormalsSmooth);
    const std::vector<uint8_t> drawn = s.DrawShape(t);
    const std::vector<uint8_t> drawnAgain = s.DrawShape(t);
    EXPECT_TRUE(s.shader.IsIndexed());
    EXPECT_TRUE(s.shader.DrawsFromVertexRecords());
    EXPECT_FALSE(s.shader.DrawsThroughList());
    EXPECT_EQ(s.shader.GetDisplayList(), 0);
    ExpectThePlainLoopsImage(drawn, drawnAgain, s.DrawPlain(t, true));

    const int32_t full = s.shader.GetRebuildCounts().full;
    {
        CZGeometryLock lock(s.mesh, zgeom::kWritePositions);
        for (int32_t v = 0; v < s.mesh.GetVertexCount(); ++v) {
            CZVector3 p = s.mesh.GetVertexPosition(v);
            p.y *= 2.0f;
            s.mesh.SetVertexPosition(v, p);
        }
    }
    const std::vector<uint8_t> changed = s.DrawShape(t);
    EXPECT_EQ(s.shader.GetRebuildCounts().full, full + 1);
    EXPECT_TRUE(s.shader.DrawsFromVertexRecords());
    int32_t moved = 0;
    for (size_t i = 0; i < drawn.size(); ++i) moved += std::abs(drawn[i] - changed[i]) > 2;
    EXPECT_GT(moved, 100) << "the waves doubled in height";
    ExpectThePlainLoopsImage(changed, s.DrawShape(t), s.DrawPlain(t, true));

    s.shapePose.SetScale({1.2f, 1.0f, 1.0f});
    (void)s.DrawShape(t);
    EXPECT_TRUE(s.shader.IsIndexed());
    EXPECT_FALSE(s.shader.DrawsFromVertexRecords()) << "corrected normals are a copy";
    s.shapePose.SetScale({1.0f, 1.0f, 1.0f});
    const std::vector<uint8_t> unscaled = s.DrawShape(t);
    EXPECT_TRUE(s.shader.DrawsFromVertexRecords());
    ExpectThePlainLoopsImage(unscaled, s.DrawShape(t), s.DrawPlain(t, true));
}

}  // namespace gouraud_indexed_test
