// Mesa-backed contexts, format tables and drawing targets.
#include "platform/GLContext.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>

namespace glcontext_test {

TEST(GLContext, MesasTableOffersRGBAFormatsForWindowsAndBitmapsWithAndWithoutAccumulation) {
    // Format numbers run from 1 to Count(), so the loop starts at 1; 0 and Count() + 1 are refused
    // at the end of the test.
    const ZGLFormatTable& table = ZGLFormatTable::Offscreen();
    ASSERT_TRUE(table.HasAttributeChooser());
    EXPECT_EQ(table.DeviceColorBits(), 32);
    int windows = 0, bitmaps = 0, accum = 0;
    for (int32_t i = 1; i <= table.Count(); ++i) {
        CZPixelFormatInfo f;
        ASSERT_TRUE(table.DescribeAttributes(i, f));
        EXPECT_TRUE(f.supportsOpenGL && f.rgba && !f.stereo && !f.multisample);
        EXPECT_EQ(f.colorBits, 32);
        EXPECT_EQ(f.alphaBits, 8);
        EXPECT_EQ(f.acceleration, 0);
        EXPECT_GE(f.depthBits, 16);
        // Two unequal flags mean a format serves exactly one target, a double-buffered window or a
        // bitmap. The two sums therefore add up to Count(), and finding them equal proves an even
        // split.
        EXPECT_NE(f.windowDoubleBuffered, f.bitmapWithGDI);
        windows += f.windowDoubleBuffered;
        bitmaps += f.bitmapWithGDI;
        accum += f.accumBits > 0;
    }
    EXPECT_EQ(windows, bitmaps);
    // Accumulation comes in pairs too: half of the formats have it and half do not.
    EXPECT_EQ(accum * 2, table.Count());
    CZPixelFormatInfo f;
    EXPECT_FALSE(table.DescribePlain(0, f));
    EXPECT_FALSE(table.DescribePlain(table.Count() + 1, f));
}

TEST(GLContext, PlainDescriptionsHideSampleBuffersAndTheChooserFilters) {
    CZPixelFormatInfo ms;
    ms.supportsOpenGL = ms.rgba = ms.windowDoubleBuffered = true;
    ms.colorBits = 32;
    ms.alphaBits = 8;
    ms.multisample = true;
    ms.samples = 4;
    CZPixelFormatInfo plain = ms;
    plain.multisample = false;
    plain.samples = 0;
    CZPixelFormatInfo bitmap = plain;
    bitmap.windowDoubleBuffered = false;
    bitmap.bitmapWithGDI = true;
    // The table numbers its entries in the given order: 1 is the multisampled window format, 2 the
    // plain window format and 3 the bitmap format. The numbers expected below are these.
    const ZGLFormatTable table({ms, plain, bitmap}, true);
    CZPixelFormatInfo f;
    // The plain description clears the sample fields of entry 1, while the attribute description
    // of the same entry still reports its 4 samples.
    ASSERT_TRUE(table.DescribePlain(1, f));
    EXPECT_FALSE(f.multisample);
    EXPECT_EQ(f.samples, 0);
    ASSERT_TRUE(table.DescribeAttributes(1, f));
    EXPECT_EQ(f.samples, 4);
    std::vector<int32_t> out;
    ZGLFormatRequest request;
    // An untouched request yields 2 alone: entry 1 is left out for its sample buffers and entry 3
    // because it cannot draw to a window.
    ASSERT_TRUE(table.Choose(request, 10, out));
    EXPECT_EQ(out, std::vector<int32_t>{2});
    request.sampleBuffers = true;
    // The minimum is a lower bound: the 4 samples of entry 1 satisfy 2, but not the 8 asked for
    // next.
    request.minSamples = 2;
    table.Choose(request, 10, out);
    EXPECT_EQ(out, std::vector<int32_t>{1});
    request.minSamples = 8;
    table.Choose(request, 10, out);
    // The vector still held {1} from the call before, so an empty result also shows that Choose
    // clears old answers.
    EXPECT_TRUE(out.empty());
    // Starting from a fresh request drops the demand for samples, which would otherwise rule out
    // entry 3 as well.
    request = {};
    request.toWindow = false;
    table.Choose(request, 10, out);
    EXPECT_EQ(out, std::vector<int32_t>{3});
    // Without a chooser both attribute calls fail, even for format 1, which exists in this table.
    const ZGLFormatTable noChooser({ms}, false);
    EXPECT_FALSE(noChooser.Choose(request, 10, out));
    EXPECT_FALSE(noChooser.DescribeAttributes(1, f));
}

TEST(GLContext, AWindowKeepsTheFirstPixelFormatSetOnIt) {
    ZHostWindow window{};
    {
        auto dc = ZGLDeviceContext::ForWindow(&window);
        ASSERT_TRUE(dc);
        EXPECT_EQ(dc->GetPixelFormat(), 0);
        // 0 is the answer for "no format set yet", so it cannot be set as a format.
        EXPECT_FALSE(dc->SetPixelFormat(0));
        EXPECT_TRUE(dc->SetPixelFormat(2));
    }
    auto again = ZGLDeviceContext::ForWindow(&window);
    // The first device context is gone by now; the number belongs to the window and is found again
    // through a new context.
    EXPECT_EQ(again->GetPixelFormat(), 2);
    // Repeating the number already set succeeds and changes nothing; a different number is
    // refused.
    EXPECT_TRUE(again->SetPixelFormat(2));
    EXPECT_FALSE(again->SetPixelFormat(3));
    ZGLDeviceContext::ForgetWindow(&window);
    // The device context made before the call sees the change too, so it looks the number up
    // rather than keeping its own copy.
    EXPECT_EQ(again->GetPixelFormat(), 0);
    EXPECT_FALSE(ZGLDeviceContext::ForWindow(nullptr));
    auto bitmap = ZGLDeviceContext::ForBitmap();
    EXPECT_TRUE(bitmap->SetPixelFormat(1));
    EXPECT_FALSE(bitmap->SetPixelFormat(4));
    // A bitmap's number stays with its own device context, so a new bitmap context starts at 0
    // although another one has format 1.
    EXPECT_EQ(ZGLDeviceContext::ForBitmap()->GetPixelFormat(), 0);
}

TEST(GLContext, ContextsDrawIntoTheirBufferBottomRowFirstAndFollowItsSize) {
    CZPixelFormatInfo format;
    ZGLFormatTable::Offscreen().DescribeAttributes(1, format);
    auto context = CZGLContext::Create(format, nullptr);
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->IsCurrent());
    ASSERT_TRUE(context->MakeCurrent());
    EXPECT_EQ(CZGLContext::Current(), context.get());
    ASSERT_TRUE(context->ResizeBuffer(4, 3));
    // Resizing replaces the drawing buffer without taking the context away from the thread, so the
    // GL calls below need no second MakeCurrent.
    EXPECT_TRUE(context->IsCurrent());
    EXPECT_FALSE(context->ResizeBuffer(0, 3));
    glViewport(0, 0, 4, 3);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the scissor box. GL counts rows from the bottom, so a box at y = 0 of height 1
    // limits the second clear to the bottom row and leaves the other two blue.
    glScissor(0, 0, 4, 1);  // the bottom row red
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The pixels are read straight from memory afterwards, so the queued clears have to be
    // complete first.
    glFinish();
    const auto pixels = context->Pixels();
    ASSERT_EQ(pixels.size(), 4u * 3u * 4u);
    EXPECT_EQ(pixels[0], 255);              // first in memory: the bottom row
    // Two rows of 4 pixels at 4 bytes make 32, the start of the third and topmost row; adding 2
    // reaches its blue byte.
    EXPECT_EQ(pixels[4 * 4 * 2 + 2], 255);  // the top row is blue
    EXPECT_EQ(pixels[4 * 4 * 2], 0);
    EXPECT_NE(ZGLGetProcAddress("glActiveTexture"), nullptr);
    // A context that shares with this one sees its textures.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures merely reserves a name. The first bind creates the texture, and without it
    // glIsTexture would answer false in either context.
    glBindTexture(GL_TEXTURE_2D, texture);
    auto shared = CZGLContext::Create(format, context.get());
    ASSERT_TRUE(shared && shared->MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_TRUE(CZGLContext::ReleaseCurrent());
    EXPECT_EQ(CZGLContext::Current(), nullptr);
    ASSERT_TRUE(context->MakeCurrent());
    context.reset();  // destroying the current context leaves none current
    EXPECT_EQ(CZGLContext::Current(), nullptr);
}

TEST(GLContext, ContextsOfASharingGroupShareOneGroupThatLivesWhileOneOfThemDoes) {
    CZPixelFormatInfo format;
    ZGLFormatTable::Offscreen().DescribeAttributes(1, format);
    auto first = CZGLContext::Create(format, nullptr);
    auto other = CZGLContext::Create(format, nullptr);
    ASSERT_TRUE(first && other);
    auto second = CZGLContext::Create(format, first.get());
    // The third context names the second one, not the first, to show that membership passes along
    // the chain.
    auto third = CZGLContext::Create(format, second.get());
    ASSERT_TRUE(second && third);
    // Holding this pointer keeps the group object itself in existence, so IsAlive below tells
    // about the contexts and not about the object's lifetime.
    const std::shared_ptr<ZGLShareGroup> group = first->ShareGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(second->ShareGroup(), group);
    EXPECT_EQ(third->ShareGroup(), group) << "sharing with any member joins the group";
    EXPECT_NE(other->ShareGroup(), group);
    // A list made in one member lives on in the others until the last goes.
    ASSERT_TRUE(first->MakeCurrent());
    const GLuint list = glGenLists(1);
    // An empty list is enough: glNewList and glEndList together make the name a list for glIsList.
    glNewList(list, GL_COMPILE);
    glEndList();
    first.reset();
    EXPECT_TRUE(group->IsAlive());
    // The current context was just destroyed, so another member has to be made current before GL
    // can be asked about the list.
    ASSERT_TRUE(third->MakeCurrent());
    EXPECT_TRUE(glIsList(list));
    second.reset();
    third.reset();
    // The second and third contexts were the last members. The group is dead though this test
    // still points to it, and the unrelated group is unaffected.
    EXPECT_FALSE(group->IsAlive());
    EXPECT_TRUE(other->ShareGroup()->IsAlive());
}

}  // namespace glcontext_test
