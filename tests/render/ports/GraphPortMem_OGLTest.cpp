// The memory port: offscreen rendering into a bitmap of any size, resizing
// (a new bitmap every time) and closing.
#include "render/ports/GraphPortMem_OGL.h"

#include "render/ports/PixelFormatCache.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace graph_port_mem_ogltest {

TEST(GraphPortMemOGL, RendersIntoABitmapOfItsSize) {
    // Declared before the port, so the cache is destroyed after it.
    CZPixelFormatCache cache;
    CZGraphPortMem_OGL port;
    ASSERT_EQ(port.Open(9, 5, nullptr, nullptr, cache), 7);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.IsContextCurrent());
    EXPECT_EQ(port.GetPortKind(), 2);
    EXPECT_FALSE(port.IsHardwareAccelerated());
    EXPECT_EQ(port.GetWidth(), 9);
    EXPECT_EQ(port.GetHeight(), 5);
    EXPECT_EQ(port.GetContext()->BufferWidth(), 9);
    EXPECT_EQ(port.GetContext()->BufferHeight(), 5);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 9);
    EXPECT_EQ(viewport[3], 5);
    // Clear covers the whole port, though the update rectangle is smaller,
    // and then scissors to that rectangle.
    port.AddDirtyRect(1, 2, 1, 2);
    port.SetClearColor(0, 0, 1);
    port.Clear(0, false);
    // This pixel and (8, 4) are opposite corners of the 9 × 5 bitmap and lie outside the update
    // rectangle, so blue in both shows that the clear was not limited to it.
    EXPECT_EQ(ReadPixel(0, 0)[2], 255);
    EXPECT_EQ(ReadPixel(8, 4)[2], 255);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // OpenGL gives x, y, width and height, so 1, 1, 2, 2 covers columns 1 and 2 and rows 1 and 2,
    // counted from the lower left.
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[1], 1);
    EXPECT_EQ(box[2], 2);
    EXPECT_EQ(box[3], 2);
    port.Flush(false);
    port.SwapBuffers();  // nothing to present
}

TEST(GraphPortMemOGL, AResizeAlwaysMakesANewBitmapAndAnswersSeven) {
    CZPixelFormatCache cache;
    CZGraphPortMem_OGL port;
    ASSERT_EQ(port.Open(1, 1, nullptr, nullptr, cache), 7);
    // Kept only to compare addresses and never read through, since the resize replaces the bitmap
    // even when the size stays 1 × 1.
    const uint8_t* before = port.GetContext()->Pixels().data();
    EXPECT_EQ(port.Resize(1, 1), 7);
    EXPECT_NE(port.GetContext()->Pixels().data(), before);

    ASSERT_EQ(port.Resize(24, 10), 7);
    EXPECT_EQ(port.GetWidth(), 24);
    EXPECT_EQ(port.GetHeight(), 10);
    // After a resize the update rectangle spans the whole new bitmap.
    const ZRect dirty = port.GetDirtyRect();
    EXPECT_EQ(dirty.right, 24);
    EXPECT_EQ(dirty.bottom, 10);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 24);
    EXPECT_EQ(viewport[3], 10);
    port.SetClearColor(1, 0, 0);
    port.Clear(0, false);
    port.Finish();
    // The last pixel of 24 × 10, which the first 1 × 1 bitmap did not have.
    EXPECT_EQ(ReadPixel(23, 9)[0], 255);
}

TEST(GraphPortMemOGL, SizesTheRendererCannotDrawAreRefused) {
    CZPixelFormatCache cache;
    CZGraphPortMem_OGL port;
    EXPECT_EQ(port.Open(0, 4, nullptr, nullptr, cache), -1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetContext(), nullptr);
    EXPECT_EQ(port.Open(4, 100000, nullptr, nullptr, cache), -1);
    // The refused attempts leave the port usable: the same object now opens at a valid size.
    ASSERT_EQ(port.Open(6, 4, nullptr, nullptr, cache), 7);
    // Zero, negative and oversized widths must each leave the port, its buffer and, as read below,
    // the OpenGL viewport at the size from before.
    for (const auto& [w, h] : {std::pair{0, 4}, std::pair{-6, 4}, std::pair{100000, 4}}) {
        EXPECT_EQ(port.Resize(w, h), -1) << w << 'x' << h;
        EXPECT_EQ(port.GetWidth(), 6);
        EXPECT_EQ(port.GetContext()->BufferWidth(), 6);
    }
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 6);
}

TEST(GraphPortMemOGL, ClosingReleasesEverythingAndAClosedPortCannotResize) {
    CZPixelFormatCache cache;
    CZGraphPortMem_OGL port;
    ASSERT_EQ(port.Open(6, 4, nullptr, nullptr, cache), 7);
    // Opening again closes first.
    ASSERT_EQ(port.Open(3, 2, nullptr, nullptr, cache), 7);
    // A width of 3 instead of 6 shows that the second opening replaced the first context.
    EXPECT_EQ(port.GetContext()->BufferWidth(), 3);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetContext(), nullptr);
    EXPECT_EQ(CZGLContext::Current(), nullptr);
    // The size is one this port opened with above, so the refusal comes from the port being
    // closed.
    EXPECT_EQ(port.Resize(6, 4), -1);
    EXPECT_EQ(port.SelectNewBitmap(6, 4), -1);
}

TEST(GraphPortMemOGL, TheContextJoinsTheGroupOfItsFormat) {
    CZPixelFormatCache cache;
    CZGraphPortMem_OGL first, member, outsider;
    ASSERT_EQ(first.Open(4, 4, nullptr, nullptr, cache), 7);
    const int32_t list = first.CreateSharedDisplayList();
    ASSERT_GT(list, 0);
    // A software format: it shares with the software port, not the
    // hardware one.
    ASSERT_EQ(member.Open(4, 4, nullptr, &first, cache), 7);
    // glIsList asks the current context, which is the one just opened, so this tells whether
    // member sees a list created through first.
    EXPECT_TRUE(glIsList(static_cast<GLuint>(list)));
    // The same port is passed in the other share position, and the list is not visible from there.
    ASSERT_EQ(outsider.Open(4, 4, &first, nullptr, cache), 7);
    EXPECT_FALSE(glIsList(static_cast<GLuint>(list)));
}

}  // namespace graph_port_mem_ogltest
