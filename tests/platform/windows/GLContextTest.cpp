// Mesa-backed contexts, format tables and drawing targets.
#include "platform/windows/GLContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace glcontext_test {

TEST(GLContext, MesasTableOffersRGBAFormatsForWindowsAndBitmapsWithAndWithoutAccumulation) {
    const ZGLFormatTable& table = ZGLFormatTable::Offscreen();
    ASSERT_TRUE(table.HasAttributeChooser());
    EXPECT_EQ(table.DeviceColorBits(), 32);
    int windows = 0, bitmaps = 0, accum = 0;
    // Format numbers start at 1 and run up to and including Count.
    for (int32_t i = 1; i <= table.Count(); ++i) {
        CZPixelFormatInfo f;
        ASSERT_TRUE(table.DescribeAttributes(i, f));
        EXPECT_TRUE(f.supportsOpenGL && f.rgba && !f.stereo && !f.multisample);
        EXPECT_EQ(f.colorBits, 32);
        EXPECT_EQ(f.alphaBits, 8);
        EXPECT_EQ(f.acceleration, 0);
        EXPECT_GE(f.depthBits, 16);
        // Exactly one of the two flags is set in a format, so a format serves either
        // double-buffered windows or bitmaps, and the two counters add up to Count.
        EXPECT_NE(f.windowDoubleBuffered, f.bitmapWithGDI);
        windows += f.windowDoubleBuffered;
        bitmaps += f.bitmapWithGDI;
        accum += f.accumBits > 0;
    }
    EXPECT_EQ(windows, bitmaps);
    // Half of the formats carry an accumulation buffer.
    EXPECT_EQ(accum * 2, table.Count());
    CZPixelFormatInfo f;
    // 0 and Count + 1 are the nearest numbers outside the range, and both are refused.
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
    // The position in the list becomes the format number: ms is 1, plain is 2 and bitmap is 3. The
    // second argument says whether the table has an attribute chooser.
    const ZGLFormatTable table({ms, plain, bitmap}, true);
    CZPixelFormatInfo f;
    ASSERT_TRUE(table.DescribePlain(1, f));
    // The plain description of format 1 drops its sample buffers, while the attribute description
    // below still reports 4 samples.
    EXPECT_FALSE(f.multisample);
    EXPECT_EQ(f.samples, 0);
    ASSERT_TRUE(table.DescribeAttributes(1, f));
    EXPECT_EQ(f.samples, 4);
    std::vector<int32_t> out;
    ZGLFormatRequest request;
    ASSERT_TRUE(table.Choose(request, 10, out));
    // The default request asks for a window format without sample buffers, so 1 is dropped for its
    // samples and 3 for being a bitmap format.
    EXPECT_EQ(out, std::vector<int32_t>{2});
    request.sampleBuffers = true;
    request.minSamples = 2;
    table.Choose(request, 10, out);
    // The 4 samples of format 1 satisfy a minimum of 2, and asking for sample buffers now rules
    // out format 2.
    EXPECT_EQ(out, std::vector<int32_t>{1});
    request.minSamples = 8;
    table.Choose(request, 10, out);
    // No format reaches 8 samples. The result held 1 from the call before, so Choose replaces the
    // contents of the vector instead of appending to them.
    EXPECT_TRUE(out.empty());
    // Starting from a fresh request drops the sample demands, which would otherwise exclude the
    // bitmap format too.
    request = {};
    request.toWindow = false;
    table.Choose(request, 10, out);
    EXPECT_EQ(out, std::vector<int32_t>{3});
    const ZGLFormatTable noChooser({ms}, false);
    // Without a chooser both attribute calls fail, even though format 1 exists.
    EXPECT_FALSE(noChooser.Choose(request, 10, out));
    EXPECT_FALSE(noChooser.DescribeAttributes(1, f));
}

TEST(GLContext, AWindowKeepsTheFirstPixelFormatSetOnIt) {
    ZHostWindow window{};
    {
        // The device context lives just for this block. The format it sets belongs to the window,
        // so the next device context for the same window reads 2.
        auto dc = ZGLDeviceContext::ForWindow(&window);
        ASSERT_TRUE(dc);
        EXPECT_EQ(dc->GetPixelFormat(), 0);
        // 0 means that no format is set, so it cannot be chosen as one.
        EXPECT_FALSE(dc->SetPixelFormat(0));
        EXPECT_TRUE(dc->SetPixelFormat(2));
    }
    auto again = ZGLDeviceContext::ForWindow(&window);
    EXPECT_EQ(again->GetPixelFormat(), 2);
    // Repeating the number already set succeeds; a different number is refused and leaves 2 in
    // place.
    EXPECT_TRUE(again->SetPixelFormat(2));
    EXPECT_FALSE(again->SetPixelFormat(3));
    ZGLDeviceContext::ForgetWindow(&window);
    // Forgetting the window also shows through a device context that already exists: it reads 0
    // again.
    EXPECT_EQ(again->GetPixelFormat(), 0);
    EXPECT_FALSE(ZGLDeviceContext::ForWindow(nullptr));
    auto bitmap = ZGLDeviceContext::ForBitmap();
    EXPECT_TRUE(bitmap->SetPixelFormat(1));
    EXPECT_FALSE(bitmap->SetPixelFormat(4));
    // A bitmap has no window to remember its format, so a second bitmap device context starts at 0
    // although the first one took format 1.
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
    // Giving the context a new buffer must not cost it its place as the current one, or the GL
    // calls below would have no context.
    EXPECT_TRUE(context->IsCurrent());
    EXPECT_FALSE(context->ResizeBuffer(0, 3));
    glViewport(0, 0, 4, 3);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The scissor box limits the second clear to row 0, the bottom row in OpenGL, and leaves rows
    // 1 and 2 blue.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 4, 1);  // the bottom row red
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Waits until both clears are complete before the memory is read.
    glFinish();
    const auto pixels = context->Pixels();
    ASSERT_EQ(pixels.size(), 4u * 3u * 4u);
    EXPECT_EQ(pixels[0], 255);              // first in memory: the bottom row
    // Row 2 begins at byte 4 * 4 * 2 = 32. Byte 34 is its first blue value and byte 32 its first
    // red one.
    EXPECT_EQ(pixels[4 * 4 * 2 + 2], 255);  // the top row is blue
    EXPECT_EQ(pixels[4 * 4 * 2], 0);
    EXPECT_NE(ZGLGetProcAddress("glActiveTexture"), nullptr);
    // A context that shares with this one sees its textures.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures just reserves a name; glIsTexture answers true once the name has been bound,
    // so the sharing check below depends on this bind.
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
    auto third = CZGLContext::Create(format, second.get());
    ASSERT_TRUE(second && third);
    // Keeping the pointer lets the test question the group after its contexts are gone.
    const std::shared_ptr<ZGLShareGroup> group = first->ShareGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(second->ShareGroup(), group);
    EXPECT_EQ(third->ShareGroup(), group) << "sharing with any member joins the group";
    EXPECT_NE(other->ShareGroup(), group);
    // A list made in one member lives on in the others until the last goes.
    ASSERT_TRUE(first->MakeCurrent());
    const GLuint list = glGenLists(1);
    // An empty list is enough, because defining it is what makes glIsList answer true.
    glNewList(list, GL_COMPILE);
    glEndList();
    first.reset();
    EXPECT_TRUE(group->IsAlive());
    // The context just destroyed was the current one, so another member must be made current
    // before GL can be asked about the list.
    ASSERT_TRUE(third->MakeCurrent());
    EXPECT_TRUE(glIsList(list));
    second.reset();
    third.reset();
    // The test still holds a pointer to the group, so being alive depends on member contexts and
    // not on who refers to the group object.
    EXPECT_FALSE(group->IsAlive());
    EXPECT_TRUE(other->ShareGroup()->IsAlive());
}

// A released context is handed out again as a new one: whatever its last
// user left (objects, attributes, matrices, client arrays, selection mode),
// the next user draws as into a context just made.
TEST(GLContext, AContextMadeAfterAnotherWasReleasedStartsWithANewContextsState) {
    CZPixelFormatInfo format;
    ZGLFormatTable::Offscreen().DescribeAttributes(1, format);
    auto used = CZGLContext::Create(format, nullptr);
    ASSERT_TRUE(used && used->MakeCurrent() && used->ResizeBuffer(8, 8));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t red[4] = {255, 0, 0, 255};
    // A single texel is a complete texture even under the default mipmap filter, so if this state
    // leaked, the quad drawn later would come out red.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glEndList();
    glClearColor(0, 0, 1, 1);
    glColor4f(0, 1, 0, 1);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    // Culling both faces discards polygons altogether, so a leak would make the quad vanish.
    glCullFace(GL_FRONT_AND_BACK);
    glMatrixMode(GL_PROJECTION);
    // Leaves the projection stack at depth 2; the next user must find 1.
    glPushMatrix();
    glScalef(0.25f, 0.25f, 1);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.75f, 0, 0);
    glViewport(0, 0, 2, 2);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // Source times zero plus destination times one keeps the old pixel, so leaked blending would
    // also hide the quad.
    glBlendFunc(GL_ZERO, GL_ONE);
    // Static, so the address stays valid even if the released context were to keep it.
    static const GLfloat vertices[] = {0, 0, 1, 0, 1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    GLuint hits[8];
    // OpenGL refuses to enter selection mode until a selection buffer has been set, so this comes
    // first.
    glSelectBuffer(8, hits);
    glRenderMode(GL_SELECT);  // left in selection mode with a name on the stack
    glInitNames();
    glPushName(7);
    used.reset();
    // Counted after the release, so it includes the context just given up, and perhaps others that
    // earlier tests left idle.
    const int32_t idle = CZGLContext::IdleCount();
    ASSERT_GE(idle, 1);

    auto next = CZGLContext::Create(format, nullptr);
    ASSERT_TRUE(next);
    EXPECT_EQ(CZGLContext::IdleCount(), idle - 1) << "the released context is handed out again";
    // The buffer is sized before the context is made current; the viewport and scissor box must
    // then cover the full 8 x 8, not the small boxes left before.
    ASSERT_TRUE(next->ResizeBuffer(8, 8) && next->MakeCurrent());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // names starts at -1 so that a query that writes nothing cannot pass for an empty stack.
    GLint viewport[4] = {}, scissor[4] = {}, mode = 0, projectionDepth = 0, names = -1;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glGetIntegerv(GL_RENDER_MODE, &mode);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 8, 8}));
    EXPECT_EQ(std::vector<GLint>(scissor, scissor + 4), (std::vector<GLint>{0, 0, 8, 8}));
    EXPECT_EQ(mode, GL_RENDER);
    EXPECT_EQ(projectionDepth, 1);
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsList(list));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    // With no selection buffer this switch fails and records the error that is read below. Had the
    // old buffer survived, the switch would succeed and no error would appear.
    glRenderMode(GL_SELECT);
    glGetIntegerv(GL_NAME_STACK_DEPTH, &names);
    EXPECT_EQ(names, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "no selection buffer is set";
    glRenderMode(GL_RENDER);

    // Cleared to the default black (alpha 0), a quad over the middle half in
    // the default white: pixels 2 to 5 of both sides, as in a new context.
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    // With identity matrices -0.5 maps to (-0.5 + 1) * 4 = 2 and 0.5 maps to 6, which covers the
    // pixel centres from 2.5 to 5.5.
    glVertex2f(-0.5f, -0.5f);
    glVertex2f(0.5f, -0.5f);
    glVertex2f(0.5f, 0.5f);
    glVertex2f(-0.5f, 0.5f);
    glEnd();
    glFinish();
    const auto pixels = next->Pixels();
    int wrong = 0;
    std::string first;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // One value serves the four channels, since the default white has alpha 1 and the
            // default clear colour has alpha 0.
            const uint8_t want = x >= 2 && x <= 5 && y >= 2 && y <= 5 ? 255 : 0;
            const uint8_t* p = &pixels[(y * 8 + x) * 4];
            if (p[0] == want && p[1] == want && p[2] == want && p[3] == want) continue;
            if (wrong++ == 0)
                first = std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(p[0]) + " " +
                        std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
        }
    }
    EXPECT_EQ(wrong, 0) << "the first wrong pixel: " << first;
    // A user that pops the saved defaults leaves nothing to reset to: its
    // context is destroyed, not kept.
    glPopAttrib();
    next.reset();
    // The count was already idle - 1 while next was in use, so an unchanged count shows that the
    // context did not return to the idle ones.
    EXPECT_EQ(CZGLContext::IdleCount(), idle - 1);
}

// Released contexts of a group wait in the group while it lives; when its
// last goes, its objects go, and its contexts come back as a new group.
TEST(GLContext, ReleasedContextsOfAGroupComeBackTogetherAsANewGroupWithoutTheOldObjects) {
    CZPixelFormatInfo windowFormat, otherFormat;
    ZGLFormatTable::Offscreen().DescribeAttributes(1, windowFormat);  // depth 24, stencil 8
    ZGLFormatTable::Offscreen().DescribeAttributes(3, otherFormat);   // depth 16, no stencil
    // Unlike depths make this a group of two different formats, and both must be matched again
    // below.
    ASSERT_NE(windowFormat.depthBits, otherFormat.depthBits);
    auto first = CZGLContext::Create(windowFormat, nullptr);
    auto sharing = CZGLContext::Create(otherFormat, first.get());
    ASSERT_TRUE(first && sharing && first->MakeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(sharing->MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    const std::shared_ptr<ZGLShareGroup> group = first->ShareGroup();
    const int32_t idle = CZGLContext::IdleCount();
    sharing.reset();
    // first still keeps the group alive, so contexts waiting inside a living group are counted as
    // idle too.
    EXPECT_EQ(CZGLContext::IdleCount(), idle + 1);
    first.reset();
    EXPECT_EQ(CZGLContext::IdleCount(), idle + 2);
    EXPECT_FALSE(group->IsAlive());

    auto again = CZGLContext::Create(windowFormat, nullptr);
    ASSERT_TRUE(again);
    EXPECT_NE(again->ShareGroup(), group) << "a group that died never lives again";
    EXPECT_FALSE(group->IsAlive());
    // Sharing with again takes the second idle context, which brings the count from idle + 2 back
    // to idle.
    auto joining = CZGLContext::Create(otherFormat, again.get());
    ASSERT_TRUE(joining);
    EXPECT_EQ(CZGLContext::IdleCount(), idle) << "both released contexts are handed out again";
    EXPECT_EQ(joining->ShareGroup(), again->ShareGroup());
    ASSERT_TRUE(again->MakeCurrent());
    // Asked before new names are generated, because glGenTextures may hand out the old number
    // again and the check would then prove nothing.
    EXPECT_FALSE(glIsTexture(texture));
    GLuint fresh = 0;
    glGenTextures(1, &fresh);
    glBindTexture(GL_TEXTURE_2D, fresh);
    ASSERT_TRUE(joining->MakeCurrent());
    EXPECT_TRUE(glIsTexture(fresh)) << "the contexts handed out together still share";
    CZGLContext::ReleaseCurrent();
}

}  // namespace glcontext_test
