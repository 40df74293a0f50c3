/*
 * Draws one triangle through the wireframe shader and judges the result by pixels read back from a
 * 64 x 48 port. The fixture joins mesh, material and shader in a shape; the first test redraws
 * that shape with different material widths, and the second covers a null port and the shader's
 * own answers.
 */
#include "render/shaders/WireframeShader.h"

#include "render/RenderClassIds.h"
#include "scene/materials/Material.h"
#include "tests/geometry/MeshTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace wireframe_shader_test {

// Coloured pixels in one column below the triangle's sloped edges: the
// thickness of its horizontal bottom edge.
int32_t BottomEdgeThickness() {
    int32_t n = 0;
    // With the vertices taken straight as view coordinates, the bottom edge lies at row (-0.5 + 1)
    // / 2 * 48 = 12 and the left slope crosses column 20 near row 28, so stopping before 22 counts
    // the bottom edge alone.
    for (int32_t y = 0; y < 22; ++y)
        if (ReadPixel(20, y)[0] > 128) ++n;
    return n;
}

struct WireFixture {
    WireFixture() {
        zmeshtest::AddVertices(mesh, {{-0.8f, -0.5f, 0}, {0.8f, -0.5f, 0}, {0, 0.7f, 0}});
        zmeshtest::AddFaces(mesh, {{0, 1, 2}}, {});
        shape.SetGeometry(&mesh);
        material.SetMainColorRGB({1.0f, 0.0f, 0.0f, 1.0f});
        shape.SetMaterial(&material, false);
        shape.SetShader(0, &shader);
    }
    // Members are destroyed in reverse order, shader and material before the shape, so the shape
    // lets go of them here while they still exist.
    ~WireFixture() {
        shape.SetShader(0, nullptr);
        shape.Reset();
    }
    CZMeshSurface mesh;
    CZShape shape;
    CZMaterial material;
    CZWireframeShader shader;
};

TEST(WireframeShader, LinesTakeTheMaterialWidthAtLeastOneAndWiderInTheEdgePass) {
    ZTestPort t(64, 48);
    ASSERT_EQ(t.result, 7);
    ASSERT_EQ(t.port.MakeCurrent(), 7);
    WireFixture f;
    EXPECT_EQ(f.shader.GetStateByte(), 0xFF) << "a new shader rebuilds everything first";
    struct Row {
        float width;
        bool edgePass;
        int32_t pixels;
    };
    // Width 4 covers 4 rows, or 5 in the edge pass; 0.5 still covers one row in both.
    const Row rows[] = {{0.5f, false, 1}, {4.0f, false, 4}, {4.0f, true, 5}, {0.5f, true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " " << row.edgePass);
        f.material.SetFloat(CZMaterial::kValue20001013, 0, row.width);
        // Differs from both row widths, so a width left behind by the draw would show.
        t.port.SetLineWidth(2.0f);
        t.port.Clear(0, false);
        t.port.DisableDepthTest();
        t.port.DisableLighting();
        CZDrawContext options;
        options.edgePass = row.edgePass ? 1 : 0;
        f.shape.Draw(&options, &t.port);
        t.port.Finish();
        EXPECT_EQ(f.shader.GetStateByte(), 0);
        EXPECT_EQ(BottomEdgeThickness(), row.pixels);
        // The edge's lowest row shifts with its width, so it is searched for.
        int32_t row0 = 0;
        while (row0 < 22 && ReadPixel(20, row0)[0] == 0) ++row0;
        EXPECT_EQ(ReadPixel(20, row0), (std::array<uint8_t, 4>{255, 0, 0, 255})) << "the material's colour";
        EXPECT_EQ(t.port.GetLineWidth(), 2.0f) << "the port's width is restored";
        EXPECT_EQ(ReadPixel(32, 24)[0], 0) << "the inside is not filled";
    }
}

TEST(WireframeShader, APortThatIsNotOpenGLAndAShapeWithoutMeshDrawNothing) {
    WireFixture f;
    CZDrawContext options;
    f.shape.Draw(&options, nullptr);
    // The bits stay as a new shader has them: without a port the draw rebuilt nothing.
    EXPECT_EQ(f.shader.GetStateByte(), 0xFF);
    f.shader.SetGeometry(&f.material);  // not a mesh
    EXPECT_EQ(f.shader.GetGeometry(), nullptr);
    f.shader.SetGeometry(&f.mesh);
    EXPECT_EQ(f.shader.GetGeometry(), &f.mesh);
    EXPECT_TRUE(f.shader.IsKindOf(zcid::kShader) && f.shader.IsKindOf(zcid::kIdentifiedClass));
    EXPECT_TRUE(f.shader.AcceptsRenderStyle(4) && f.shader.AcceptsRenderStyle(1) &&
                !f.shader.AcceptsRenderStyle(2));
}

}  // namespace wireframe_shader_test
