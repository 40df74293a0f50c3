// The windowed port: opening on a host window, sharing groups, presenting
// frames into the window's surface and resizing.
#define GL_GLEXT_PROTOTYPES 1
#include "render/ports/GraphPortWnded_OGL.h"

#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

namespace graph_port_wnded_ogltest {

// A 2 × 2 RGBA texture with known texels.
int32_t MakeTexture(CZGraphPort_OGL& port) {
    const uint8_t texels[16] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    return port.CreateTexture(2, 2, texels, 3, 4, false);
}

TEST(GraphPortWndedOGL, PortsOfOneGroupShareListsAndTexturesAndOthersDoNot) {
    ZTestPort first(16, 16);
    ASSERT_EQ(first.result, 7);
    const int32_t texture = MakeTexture(first.port);
    ASSERT_GT(texture, 0);
    const int32_t list = first.port.CreateSharedDisplayList();
    first.port.BeginDisplayList(list, false);
    glClearColor(0, 1, 0, 1);
    first.port.EndDisplayList();

    // A software port given the first as its software share port.
    ZTestPort member(16, 16, 0, &first.port, nullptr);
    ASSERT_EQ(member.result, 7);
    ASSERT_TRUE(member.port.IsContextCurrent());
    EXPECT_FALSE(first.port.IsContextCurrent());
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(texture)));
    EXPECT_TRUE(glIsList(static_cast<GLuint>(list)));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    uint8_t read[16] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(read[4], 40);
    EXPECT_EQ(read[14], 120);

    // A software port whose software share port is none, though a hardware
    // one is given: it shares nothing.
    ZTestPort outsider(16, 16, 0, nullptr, &first.port);
    ASSERT_EQ(outsider.result, 7);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(texture)));
    EXPECT_FALSE(glIsList(static_cast<GLuint>(list)));
}

TEST(GraphPortWndedOGL, AcceleratedFormatsJoinTheHardwareGroup) {
    CZPixelFormatInfo accelerated;
    ZGLFormatTable::Offscreen().DescribeAttributes(1, accelerated);
    accelerated.acceleration = 2;
    ZGLFormatTable table({accelerated}, true);
    ZGLSetFormatTable(&table);
    ZTestWindow a(8, 8), b(8, 8), c(8, 8);
    CZPixelFormatCache cache;
    CZGraphPortWnded_OGL first, member, outsider;
    ASSERT_EQ(first.Open(&a.window, 8, 8, true, 2, 0, 0, nullptr, nullptr, cache), 7);
    EXPECT_TRUE(first.IsHardwareAccelerated());
    const int32_t texture = MakeTexture(first);
    ASSERT_EQ(member.Open(&b.window, 8, 8, true, 2, 0, 0, &first, nullptr, cache), 7);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(texture)));
    ASSERT_EQ(outsider.Open(&c.window, 8, 8, true, 2, 0, 0, nullptr, &first, cache), 7);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(texture)));
    ZGLSetFormatTable(nullptr);
}

TEST(GraphPortWndedOGL, ASwappedFrameLandsTopDownInTheWindowsSurface) {
    ZTestPort t(8, 6);
    ASSERT_EQ(t.result, 7);
    CZGraphPortWnded_OGL& port = t.port;
    port.SetClearColor(0, 0, 1);
    port.Clear(0, false);
    // Red over the bottom row, green over the left column of the top row.
    port.DisableDepthTest();
    glRasterPos2f(-1, -1);
    std::vector<uint8_t> red(8 * 4, 0);
    for (int i = 0; i < 8; ++i) red[i * 4] = 255, red[i * 4 + 3] = 255;
    glDrawPixels(8, 1, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
    port.AddDirtyRect(0, 0, 5, 5);
    port.Clear(0, true);
    const uint8_t green[4] = {0, 255, 0, 255};
    glWindowPos2i(0, 5);
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, green);
    port.SwapBuffers();
    EXPECT_EQ(t.host.presents, 1);
    const auto px = [&](int x, int y) {
        const uint8_t* p = t.host.At(x, y);
        return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));  // top-left
    EXPECT_EQ(px(1, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 5), (std::array<uint8_t, 4>{255, 0, 0, 255}));  // bottom row
    EXPECT_EQ(px(3, 3), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // The stride's padding past each row is left alone.
    EXPECT_EQ(t.host.surface[8 * 4], 0xEE);
    // Flush(false) presents nothing; Flush(true) swaps.
    port.Flush(false);
    EXPECT_EQ(t.host.presents, 1);
    port.Flush(true);
    EXPECT_EQ(t.host.presents, 2);
}

TEST(GraphPortWndedOGL, ResizeSizesTheBufferAndTheViewport) {
    ZTestWindow host(40, 30);
    CZPixelFormatCache cache;
    CZGraphPortWnded_OGL port;
    EXPECT_EQ(port.Resize(10, 10), -1);  // not open
    EXPECT_EQ(port.GetPortKind(), 3);
    ASSERT_EQ(port.Open(&host.window, 0, 0, false, 0, 0, 0, nullptr, nullptr, cache), 7);
    EXPECT_EQ(port.GetWidth(), -1);  // unsized until the first resize
    EXPECT_EQ(port.GetWindowHandle(), &host.window);
    EXPECT_EQ(port.Resize(40, 30), 7);
    EXPECT_EQ(port.Resize(40, 30), 5555);
    EXPECT_EQ(port.Resize(0, 30), -1);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 40);
    EXPECT_EQ(viewport[3], 30);
    EXPECT_EQ(port.GetDirtyRect().bottom, 30);
    port.SetClearColor(1, 1, 0);
    port.Clear(0, false);
    port.Finish();
    EXPECT_EQ(ReadPixel(39, 29), (std::array<uint8_t, 4>{255, 255, 0, 255}));
    port.AccumLoad(1.0f);  // software images of the old size go with a resize
    EXPECT_EQ(port.Resize(20, 10), 7);
    port.AccumAdd(1.0f);  // nothing to add to: no image
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetWindowHandle(), nullptr);
    EXPECT_EQ(CZGLContext::Current(), nullptr);
}

TEST(GraphPortWndedOGL, OpenFailsWithoutAWindowOrAnyFormat) {
    CZPixelFormatCache cache;
    CZGraphPortWnded_OGL port;
    EXPECT_EQ(port.Open(nullptr, 10, 10, true, 0, 0, 0, nullptr, nullptr, cache), -1);
    // A window system with no suitable format.
    CZPixelFormatInfo stereo;
    stereo.supportsOpenGL = stereo.rgba = stereo.stereo = stereo.windowDoubleBuffered = true;
    stereo.colorBits = 32;
    stereo.alphaBits = 8;
    ZGLFormatTable table({stereo}, true);
    ZGLSetFormatTable(&table);
    ZTestWindow host(10, 10);
    EXPECT_EQ(port.Open(&host.window, 10, 10, true, 0, 0, 0, nullptr, nullptr, cache), -1);
    EXPECT_EQ(port.Open(&host.window, 10, 10, false, 0, 0, 0, nullptr, nullptr, cache), -1);
    ZGLSetFormatTable(nullptr);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetWindowHandle(), nullptr);
}

TEST(GraphPortWndedOGL, AWindowKeepsItsFormatWhenAnotherCannotBeSet) {
    ZTestWindow host(10, 10);
    CZPixelFormatCache cache;
    CZGraphPortWnded_OGL port;
    ASSERT_EQ(port.Open(&host.window, 10, 10, false, 1, 0, 0, nullptr, nullptr, cache), 7);
    const int32_t withAccum = ZGLDeviceContext::ForWindow(&host.window)->GetPixelFormat();
    ASSERT_TRUE(port.IsHardwareAccumulation());
    // The next open asks for a format without accumulation: the window
    // keeps its own and the port works on it.
    ASSERT_EQ(port.Open(&host.window, 10, 10, false, 0, 0, 0, nullptr, nullptr, cache), 7);
    EXPECT_EQ(ZGLDeviceContext::ForWindow(&host.window)->GetPixelFormat(), withAccum);
    EXPECT_TRUE(port.IsHardwareAccumulation());
    EXPECT_TRUE(port.IsContextCurrent());
}

}  // namespace graph_port_wnded_ogltest
