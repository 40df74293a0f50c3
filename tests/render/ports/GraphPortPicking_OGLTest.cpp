// The picking port: OpenGL selection with pick names and a pick matrix,
// the pick viewport as its size, and what it refuses.
#include "render/ports/GraphPortPicking_OGL.h"

#include "render/ports/GraphPortMem_OGL.h"
#include "render/ports/PixelFormatCache.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace graph_port_picking_ogltest {

struct Opened {
    CZPixelFormatCache cache;
    CZGraphPortPicking_OGL port;
    int32_t result = port.Open(nullptr, cache);
};

TEST(GraphPortPickingOGL, AnswersThePickViewportAsItsSize) {
    Opened o;
    ASSERT_EQ(o.result, 7);
    CZGraphPortPicking_OGL& port = o.port;
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetPortKind(), 6);
    EXPECT_FALSE(port.IsHardwareAccelerated());
    EXPECT_EQ(port.GetWidth(), 0);
    EXPECT_EQ(port.GetHeight(), 0);
    port.SetPickViewport(640, 480);
    EXPECT_EQ(port.GetWidth(), 640);
    EXPECT_EQ(port.GetHeight(), 480);
    ZViewportRect v{};
    port.GetViewportRect(v);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
    // OpenGL draws into the 1 × 1 bitmap all the same.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1);
    EXPECT_EQ(viewport[3], 1);
    EXPECT_EQ(port.GetContext()->BufferWidth(), 1);
}

TEST(GraphPortPickingOGL, RefusesTexturesAndResizing) {
    Opened o;
    ASSERT_EQ(o.result, 7);
    CZGraphPortPicking_OGL& port = o.port;
    const uint8_t texels[16] = {};
    // GL hands out texture names in turn (a context handed out again goes on
    // from its last one): no name may be taken between two probes.
    GLuint before = 0, after = 0;
    glGenTextures(1, &before);
    glDeleteTextures(1, &before);
    EXPECT_EQ(port.CreateTexture(2, 2, texels, 3, 4, false), -1);
    EXPECT_EQ(port.CreateSharedTexture(2, 2, texels, 3, 4, false), -1);
    EXPECT_EQ(port.CreateTextureBGR(2, 2, texels), -1);
    EXPECT_EQ(port.CreateSharedTextureBGR(2, 2, texels), -1);
    glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1);  // no texture name was taken
    glDeleteTextures(1, &after);
    port.BindTexture(1);
    EXPECT_FALSE(GLEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(port.GetTextureBindCount(), 0);
    EXPECT_EQ(port.Resize(32, 32), -1);
    EXPECT_EQ(port.GetContext()->BufferWidth(), 1);
}

TEST(GraphPortPickingOGL, ThePickMatrixIsMultipliedOntoTheCurrentMatrixAndCopied) {
    Opened o;
    ASSERT_EQ(o.result, 7);
    CZGraphPortPicking_OGL& port = o.port;
    port.MatrixModeProjection();
    port.LoadIdentity();
    const int32_t viewport[4] = {0, 0, 64, 48};
    port.SetPickMatrix(16, 12, 4, 4, viewport);
    // By hand: scale (64 / 4, 48 / 4) and translate ((64 - 2 × 16) / 4,
    // (48 - 2 × 12) / 4), column-major.
    const float want[16] = {16, 0, 0, 0, 0, 12, 0, 0, 0, 0, 1, 0, 8, 6, 0, 1};
    std::array<float, 16> gl{};
    glGetFloatv(GL_PROJECTION_MATRIX, gl.data());
    const float* copy = port.GetProjectionMatrix().Data();
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(gl[i], want[i]) << i;
        EXPECT_FLOAT_EQ(copy[i], want[i]) << i;
    }
    // The model-view copy was not touched.
    EXPECT_EQ(port.GetModelViewMatrix(), CZMatrix4{});
}

// One quad of the pick test: a square around (-0.5, -0.5) in normalised
// device coordinates, at depth z (−1 near, 1 far).
void DrawQuad(CZGraphPortPicking_OGL& port, int32_t name, float cx, float cy, float z) {
    port.LoadPickName(name);
    glBegin(GL_QUADS);
    glVertex3f(cx - 0.2f, cy - 0.2f, z);
    glVertex3f(cx + 0.2f, cy - 0.2f, z);
    glVertex3f(cx + 0.2f, cy + 0.2f, z);
    glVertex3f(cx - 0.2f, cy + 0.2f, z);
    glEnd();
}

struct Hit {
    uint32_t names, minDepth, maxDepth, name;
};

TEST(GraphPortPickingOGL, TwoQuadsUnderThePickPointGiveOneHitEachTheNearerWithTheSmallerDepth) {
    for (const bool nearFirst : {true, false}) {
        Opened o;
        ASSERT_EQ(o.result, 7);
        CZGraphPortPicking_OGL& port = o.port;
        port.SetPickViewport(64, 48);
        std::vector<uint32_t> buffer(64, 0xDEADBEEF);
        port.BeginSelect(static_cast<int32_t>(buffer.size()), buffer.data());
        port.PushPickName(0);
        port.MatrixModeProjection();
        port.LoadIdentity();
        ZViewportRect v{};
        port.GetViewportRect(v);
        const int32_t viewport[4] = {v.x, v.y, v.width, v.height};
        // Pixel (16, 12) of the 64 × 48 view is (-0.5, -0.5) in device
        // coordinates.
        port.SetPickMatrix(16, 12, 2, 2, viewport);
        port.MatrixModeModelView();
        port.LoadIdentity();
        port.Clear(0, false);
        if (nearFirst) {
            DrawQuad(port, 11, -0.5f, -0.5f, -0.5f);
            DrawQuad(port, 22, -0.5f, -0.5f, 0.5f);
        } else {
            DrawQuad(port, 22, -0.5f, -0.5f, 0.5f);
            DrawQuad(port, 11, -0.5f, -0.5f, -0.5f);
        }
        DrawQuad(port, 33, 0.5f, 0.5f, -0.9f);  // elsewhere in the view
        port.PopPickName();
        port.Flush(false);
        ASSERT_EQ(port.EndSelect(), 2) << nearFirst;
        std::vector<Hit> hits;
        for (size_t i = 0; i < 2; ++i) {
            const uint32_t* r = buffer.data() + i * 4;
            hits.push_back({r[0], r[1], r[2], r[3]});
        }
        ASSERT_EQ(hits[0].names, 1u);
        ASSERT_EQ(hits[1].names, 1u);
        const Hit& nearHit = hits[0].name == 11 ? hits[0] : hits[1];
        const Hit& farHit = hits[0].name == 11 ? hits[1] : hits[0];
        EXPECT_EQ(nearHit.name, 11u);
        EXPECT_EQ(farHit.name, 22u);
        EXPECT_LT(nearHit.minDepth, farHit.minDepth);
        // Window depths 0.25 and 0.75 of the full unsigned range.
        EXPECT_NEAR(nearHit.minDepth / 4294967295.0, 0.25, 1e-3);
        EXPECT_NEAR(farHit.minDepth / 4294967295.0, 0.75, 1e-3);
        EXPECT_EQ(buffer[8], 0xDEADBEEFu);  // nothing past the two records
    }
}

TEST(GraphPortPickingOGL, AFullSelectionBufferAnswersMinusOne) {
    Opened o;
    ASSERT_EQ(o.result, 7);
    CZGraphPortPicking_OGL& port = o.port;
    std::vector<uint32_t> buffer(5, 0);
    port.BeginSelect(static_cast<int32_t>(buffer.size()), buffer.data());
    port.PushPickName(0);
    DrawQuad(port, 1, 0, 0, 0);
    DrawQuad(port, 2, 0, 0, 0.5f);
    EXPECT_EQ(port.EndSelect(), -1);
    // Without a buffer selection mode is not entered.
    port.BeginSelect(4, nullptr);
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    EXPECT_EQ(mode, GL_RENDER);
    EXPECT_EQ(port.EndSelect(), 0);
}

TEST(GraphPortPickingOGL, SharesListsWithTheSharePortAndClosesCleanly) {
    CZPixelFormatCache cache;
    CZGraphPortMem_OGL first;
    ASSERT_EQ(first.Open(4, 4, nullptr, nullptr, cache), 7);
    const int32_t list = first.CreateSharedDisplayList();
    CZGraphPortPicking_OGL member;
    ASSERT_EQ(member.Open(&first, cache), 7);
    EXPECT_TRUE(glIsList(static_cast<GLuint>(list)));
    // Clear paints nothing: the pixel keeps what it had.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    member.SetClearColor(0, 1, 0);
    member.Clear(0, false);
    EXPECT_EQ(ReadPixel(0, 0)[0], 255);
    member.Close();
    EXPECT_FALSE(member.IsOpen());
    EXPECT_EQ(member.GetContext(), nullptr);
    EXPECT_EQ(CZGLContext::Current(), nullptr);
}

TEST(GraphPortPickingOGL, ADeferredPortOpensAtItsFirstMakeCurrentOnly) {
    CZPixelFormatCache cache;
    int32_t opened = 0;
    CZGraphPortPicking_OGL port;
    port.OpenOnFirstUse([&](CZGraphPortPicking_OGL& p) {
        ++opened;
        return p.Open(nullptr, cache);
    });
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetContext(), nullptr);
    EXPECT_EQ(port.MakeCurrent(), 7);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_NE(CZGLContext::Current(), nullptr);
    EXPECT_EQ(port.MakeCurrent(), 7);
    EXPECT_EQ(opened, 1);
    port.Close();
    EXPECT_EQ(port.MakeCurrent(), -1) << "closed, not deferred again";

    // An opening that fails leaves the port closed, and is not retried.
    CZGraphPortPicking_OGL failing;
    failing.OpenOnFirstUse([&](CZGraphPortPicking_OGL&) { return ++opened, -1; });
    EXPECT_EQ(failing.MakeCurrent(), -1);
    EXPECT_EQ(failing.MakeCurrent(), -1);
    EXPECT_FALSE(failing.IsOpen());
    EXPECT_EQ(opened, 2);
}

}  // namespace graph_port_picking_ogltest
