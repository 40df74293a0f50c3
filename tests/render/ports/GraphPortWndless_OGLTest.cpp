// The windowless port: frames finished in memory, copied onto a page surface
// (only the drawn pixels when transparent), stretched for larger
// destinations, hit tests against the mask, resizing.
#include "render/ports/GraphPortWndless_OGL.h"

#include "render/ports/GraphPortMem_OGL.h"
#include "render/ports/PixelFormatCache.h"
#include "tests/render/RenderTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace graph_port_wndless_ogltest {

using Px = std::array<uint8_t, 4>;
constexpr Px kBlue{0, 0, 255, 255};
constexpr Px kRed{255, 0, 0, 255};
constexpr Px kWhite{255, 255, 255, 255};

// A page surface filled with one colour.
struct Page {
    int32_t width, height;
    std::vector<uint8_t> bytes;
    Page(int32_t w, int32_t h, Px fill) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {
        for (size_t i = 0; i < bytes.size(); i += 4) std::copy(fill.begin(), fill.end(), bytes.begin() + i);
    }
    ZPixelSurface Surface() { return {bytes.data(), width, height, width * 4}; }
    Px At(int32_t x, int32_t y) const {
        const uint8_t* p = bytes.data() + (static_cast<size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Fills the pixels [left, right) × [top, bottom) of the port (y downwards)
// with a colour, in a projection of window pixels.
void FillRect(int32_t portWidth, int32_t portHeight, int32_t left, int32_t top, int32_t right, int32_t bottom,
              uint8_t r, uint8_t g, uint8_t b) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, portWidth, portHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glColor3ub(r, g, b);
    glRecti(left, top, right, bottom);
}

constexpr int32_t kW = 16, kH = 12;
// The red square of every frame: columns 4-8, rows 3-7.
constexpr ZRect kSquare{4, 3, 9, 8};

bool InSquare(int32_t x, int32_t y) {
    return x >= kSquare.left && x < kSquare.right && y >= kSquare.top && y < kSquare.bottom;
}

// A port of kW × kH that finished one frame: the clear colour, then the red
// square.
struct Drawn {
    CZPixelFormatCache cache;
    CZGraphPortWndless_OGL port;
    int32_t opened = 0;
    Drawn(float r, float g, float b, bool transparent = true) {
        opened = port.Open(kW, kH, nullptr, cache, transparent);
        if (opened != 7) return;
        port.SetClearColor(r, g, b);
        port.Clear(0, false);
        FillRect(kW, kH, kSquare.left, kSquare.top, kSquare.right, kSquare.bottom, 255, 0, 0);
        port.Flush(true);
    }
};

TEST(GraphPortWndlessOGL, OpensAsASoftwareWindowlessPortOfItsSize) {
    CZPixelFormatCache cache;
    CZGraphPortWndless_OGL port;
    ASSERT_EQ(port.Open(kW, kH, nullptr, cache, true), 7);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.IsContextCurrent());
    EXPECT_EQ(port.GetPortKind(), 5);
    EXPECT_FALSE(port.IsHardwareAccelerated());
    EXPECT_EQ(port.GetWidth(), kW);
    EXPECT_EQ(port.GetHeight(), kH);
    const ZRect dirty = port.GetDirtyRect();
    EXPECT_EQ(dirty.right, kW);
    EXPECT_EQ(dirty.bottom, kH);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kW);
    EXPECT_EQ(viewport[3], kH);
    // Its clear alpha is 0.
    port.SetClearColor(1, 1, 1);
    EXPECT_EQ(GetFloats(GL_COLOR_CLEAR_VALUE)[3], 0.0f);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetContext(), nullptr);
    EXPECT_FALSE(port.HitTest(1, 1));
}

TEST(GraphPortWndlessOGL, SizesTheRendererCannotDrawAreRefused) {
    CZPixelFormatCache cache;
    CZGraphPortWndless_OGL port;
    for (const auto& [w, h] : {std::pair{0, 8}, std::pair{8, -1}, std::pair{100000, 8}}) {
        EXPECT_EQ(port.Open(w, h, nullptr, cache, true), -1) << w << 'x' << h;
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.GetContext(), nullptr);
    }
}

// The red square on a blue page, with a white clear colour (whose background
// pixels the frame turns black) and a black one (which needs no turning).
TEST(GraphPortWndlessOGL, ATransparentFrameShowsTheSquareOnThePageAndThePageAroundIt) {
    for (const float clear : {1.0f, 0.0f}) {
        Drawn d(clear, clear, clear);
        ASSERT_EQ(d.opened, 7);
        EXPECT_EQ(d.port.GetBackgroundColor(), clear == 1.0f ? 0x00FFFFFFu : 0u);
        EXPECT_TRUE(d.port.IsFrameReady());
        Page page(kW, kH, kBlue);
        ZPixelSurface surface = page.Surface();
        d.port.PaintToHostDC(surface, ZRect{0, 0, kW, kH});
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                ASSERT_EQ(page.At(x, y), InSquare(x, y) ? kRed : kBlue)
                    << "clear " << clear << " @" << x << ',' << y;
        // Clicks land on the square and fall through around it.
        EXPECT_TRUE(d.port.HitTest(4, 3));
        EXPECT_TRUE(d.port.HitTest(8, 7));
        EXPECT_FALSE(d.port.HitTest(3, 3));
        EXPECT_FALSE(d.port.HitTest(9, 7));
        EXPECT_FALSE(d.port.HitTest(4, 8));
        EXPECT_FALSE(d.port.HitTest(-1, 0));
        EXPECT_FALSE(d.port.HitTest(kW, 0));
    }
}

TEST(GraphPortWndlessOGL, AnOpaqueFrameCopiesTheBackgroundToo) {
    Drawn d(1, 1, 1, false);
    ASSERT_EQ(d.opened, 7);
    Page page(kW, kH, kBlue);
    ZPixelSurface surface = page.Surface();
    d.port.PaintToHostDC(surface, ZRect{0, 0, kW, kH});
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            ASSERT_EQ(page.At(x, y), InSquare(x, y) ? kRed : kWhite) << x << ',' << y;
    EXPECT_TRUE(d.port.HitTest(0, 0));
    EXPECT_TRUE(d.port.HitTest(kW - 1, kH - 1));
    EXPECT_FALSE(d.port.HitTest(kW, kH - 1));
}

TEST(GraphPortWndlessOGL, ThePortPaintsAtTheDestinationsOriginOnALargerPage) {
    Drawn d(1, 1, 1);
    ASSERT_EQ(d.opened, 7);
    Page page(30, 20, kBlue);
    ZPixelSurface surface = page.Surface();
    d.port.PaintToHostDC(surface, ZRect{5, 6, 5 + kW, 6 + kH});
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x)
            ASSERT_EQ(page.At(x, y), InSquare(x - 5, y - 6) ? kRed : kBlue) << x << ',' << y;
}

TEST(GraphPortWndlessOGL, ADestinationTwiceThePortsSizeStretchesTheFrameByTwo) {
    for (const bool transparent : {true, false}) {
        Drawn d(1, 1, 1, transparent);
        ASSERT_EQ(d.opened, 7);
        Page page(40, 30, kBlue);
        ZPixelSurface surface = page.Surface();
        const int32_t left = 3, top = 2;
        d.port.PaintToHostDC(surface, ZRect{left, top, left + 2 * kW, top + 2 * kH});
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const bool inDest = x >= left && x < left + 2 * kW && y >= top && y < top + 2 * kH;
                Px want = kBlue;
                if (inDest && InSquare((x - left) / 2, (y - top) / 2))
                    want = kRed;
                else if (inDest && !transparent)
                    want = kWhite;
                ASSERT_EQ(page.At(x, y), want) << transparent << " @" << x << ',' << y;
            }
    }
}

TEST(GraphPortWndlessOGL, OnlyTheUpdateUnionIsClearedAndCopied) {
    Drawn d(1, 1, 1, false);
    ASSERT_EQ(d.opened, 7);
    // The next frame changes only columns 0-5 of rows 0-3 (given y upwards):
    // the union of this and the previous (whole) rectangle is the whole
    // port; one frame later it is that rectangle alone.
    d.port.AddDirtyRect(0, 5, kH - 4, kH - 1);
    d.port.AddDirtyRect(0, 5, kH - 4, kH - 1);
    const ZRect u = d.port.GetDirtyRect();
    ASSERT_EQ(u.left, 0);
    ASSERT_EQ(u.top, 0);
    ASSERT_EQ(u.right, 6);
    ASSERT_EQ(u.bottom, 4);
    d.port.SetClearColor(0, 1, 0);
    d.port.Clear(0, false);
    d.port.Flush(true);
    Page page(kW, kH, kBlue);
    ZPixelSurface surface = page.Surface();
    d.port.PaintToHostDC(surface, ZRect{0, 0, kW, kH});
    const Px green{0, 255, 0, 255};
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            ASSERT_EQ(page.At(x, y), x < 6 && y < 4 ? green : kBlue) << x << ',' << y;
    EXPECT_TRUE(d.port.HitTest(5, 3));
    EXPECT_FALSE(d.port.HitTest(6, 3));
    EXPECT_FALSE(d.port.HitTest(5, 4));
    // Outside the union OpenGL still holds the first frame's square.
    EXPECT_EQ(ReadPixel(8, kH - 1 - 7)[0], 255);
    EXPECT_EQ(ReadPixel(8, kH - 1 - 7)[1], 0);
}

TEST(GraphPortWndlessOGL, NothingIsPaintedBeforeTheFirstFrameOrAfterAResize) {
    CZPixelFormatCache cache;
    CZGraphPortWndless_OGL port;
    ASSERT_EQ(port.Open(kW, kH, nullptr, cache, true), 7);
    port.SetClearColor(1, 1, 1);
    port.Clear(0, false);
    FillRect(kW, kH, 0, 0, kW, kH, 255, 0, 0);
    port.Flush(false);  // finished by OpenGL, but not as a frame
    Page page(kW, kH, kBlue);
    ZPixelSurface surface = page.Surface();
    port.PaintToHostDC(surface, ZRect{0, 0, kW, kH});
    EXPECT_EQ(page.At(0, 0), kBlue);
    // Before a frame, nothing was drawn: clicks fall through.
    EXPECT_FALSE(port.HitTest(0, 0));

    port.SwapBuffers();
    port.PaintToHostDC(surface, ZRect{0, 0, kW, kH});
    EXPECT_EQ(page.At(0, 0), kRed);

    EXPECT_EQ(port.Resize(kW, kH), 5555);
    EXPECT_TRUE(port.IsFrameReady());
    ASSERT_EQ(port.Resize(20, 14), 7);
    EXPECT_FALSE(port.IsFrameReady());
    Page fresh(20, 14, kBlue);
    ZPixelSurface freshSurface = fresh.Surface();
    port.PaintToHostDC(freshSurface, ZRect{0, 0, 20, 14});
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(fresh.At(x, y), kBlue) << x << ',' << y;
    EXPECT_FALSE(port.HitTest(0, 0));

    // The next frame is of the new size.
    EXPECT_EQ(port.GetWidth(), 20);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 20);
    EXPECT_EQ(viewport[3], 14);
    port.Clear(0, false);
    FillRect(20, 14, 18, 12, 20, 14, 255, 0, 0);
    port.Flush(true);
    port.PaintToHostDC(freshSurface, ZRect{0, 0, 20, 14});
    EXPECT_EQ(fresh.At(19, 13), kRed);
    EXPECT_EQ(fresh.At(17, 13), kBlue);
    EXPECT_TRUE(port.HitTest(19, 13));
    EXPECT_FALSE(port.HitTest(17, 13));
}

TEST(GraphPortWndlessOGL, AFailedResizeKeepsTheSizeAndAnswersMinusOne) {
    Drawn d(1, 1, 1);
    ASSERT_EQ(d.opened, 7);
    for (const auto& [w, h] : {std::pair{0, 8}, std::pair{8, -3}, std::pair{8, 100000}}) {
        EXPECT_EQ(d.port.Resize(w, h), -1) << w << 'x' << h;
        EXPECT_EQ(d.port.GetWidth(), kW);
        EXPECT_EQ(d.port.GetHeight(), kH);
    }
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kW);
    // A closed port refuses too.
    d.port.Close();
    EXPECT_EQ(d.port.Resize(20, 20), -1);
}

// Kept as designed: the mask compares colours exactly, so a scene pixel of
// exactly the clear colour shows the page and lets clicks through, while
// one a single step off is drawn.
TEST(GraphPortWndlessOGL, ScenePixelsOfExactlyTheClearColourShowThePage) {
    CZPixelFormatCache cache;
    CZGraphPortWndless_OGL port;
    ASSERT_EQ(port.Open(kW, kH, nullptr, cache, true), 7);
    port.SetClearColor(0.2f, 0.4f, 0.6f);
    port.Clear(0, false);
    const uint32_t bg = port.GetBackgroundColor();
    const uint8_t r = bg & 0xFF, g = bg >> 8 & 0xFF, b = bg >> 16 & 0xFF;
    const auto cleared = ReadPixel(0, 0);
    EXPECT_EQ(r, cleared[0]);
    EXPECT_EQ(g, cleared[1]);
    EXPECT_EQ(b, cleared[2]);
    FillRect(kW, kH, 0, 0, 4, 4, r, g, b);
    FillRect(kW, kH, 4, 0, 8, 4, r, g, static_cast<uint8_t>(b + 1));
    port.Flush(true);
    Page page(kW, kH, kBlue);
    ZPixelSurface surface = page.Surface();
    port.PaintToHostDC(surface, ZRect{0, 0, kW, kH});
    EXPECT_EQ(page.At(1, 1), kBlue);
    EXPECT_FALSE(port.HitTest(1, 1));
    EXPECT_EQ(page.At(5, 1), (Px{r, g, static_cast<uint8_t>(b + 1), 255}));
    EXPECT_TRUE(port.HitTest(5, 1));
}

// The background colour is the pixel the clear left, frame after frame of
// one port: through repeated and changed clear colours, a resize and a
// reopening; and the mask of each frame is made against that frame's colour.
TEST(GraphPortWndlessOGL, EachFrameKnowsTheColourItsClearLeft) {
    struct Step {
        float r, g, b;
        int32_t resizeTo;  // 0: the size stays
        bool reopen;
    };
    const Step steps[] = {
        {0.2f, 0.4f, 0.6f, 0, false}, {0.2f, 0.4f, 0.6f, 0, false},  {1.0f, 1.0f, 1.0f, 0, false},
        {0.2f, 0.4f, 0.6f, 0, false}, {0.0f, 0.0f, 0.0f, 0, false},  {0.0f, 0.0f, 0.0f, 20, false},
        {0.7f, 0.1f, 0.3f, 0, true},  {0.7f, 0.1f, 0.3f, 24, false},
    };
    CZPixelFormatCache cache;
    CZGraphPortWndless_OGL port;
    ASSERT_EQ(port.Open(kW, kH, nullptr, cache, true), 7);
    int32_t n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        if (step.reopen) {
            ASSERT_EQ(port.Open(kW, kH, nullptr, cache, true), 7);
        }
        if (step.resizeTo) {
            ASSERT_EQ(port.Resize(step.resizeTo, kH), 7);
        }
        const int32_t w = port.GetWidth();
        port.SetClearColor(step.r, step.g, step.b);
        port.Clear(0, false);
        const auto cleared = ReadPixel(0, 0);
        const uint32_t bg = port.GetBackgroundColor();
        EXPECT_EQ(bg, uint32_t{cleared[0]} | uint32_t{cleared[1]} << 8 | uint32_t{cleared[2]} << 16);
        FillRect(w, kH, kSquare.left, kSquare.top, kSquare.right, kSquare.bottom, 255, 0, 0);
        port.Flush(true);
        Page page(w, kH, kBlue);
        ZPixelSurface surface = page.Surface();
        port.PaintToHostDC(surface, ZRect{0, 0, w, kH});
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(page.At(x, y), InSquare(x, y) ? kRed : kBlue) << '@' << x << ',' << y;
    }
}

TEST(GraphPortWndlessOGL, PaintingIgnoresSurfacesAndRectanglesItCannotUse) {
    Drawn d(1, 1, 1);
    ASSERT_EQ(d.opened, 7);
    Page page(kW, kH, kBlue);
    ZPixelSurface none{nullptr, kW, kH, kW * 4};
    d.port.PaintToHostDC(none, ZRect{0, 0, kW, kH});
    ZPixelSurface narrow{page.bytes.data(), kW, kH, 8};  // stride below the width
    d.port.PaintToHostDC(narrow, ZRect{0, 0, kW, kH});
    ZPixelSurface surface = page.Surface();
    d.port.PaintToHostDC(surface, ZRect{kW, kH, 0, 0});  // inverted
    d.port.PaintToHostDC(surface, ZRect{INT32_MAX - kW, 0, INT32_MAX, kH});
    d.port.PaintToHostDC(surface, ZRect{INT32_MIN, 0, INT32_MAX, kH});
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(page.At(x, y), kBlue) << x << ',' << y;
}

TEST(GraphPortWndlessOGL, TheContextSharesTexturesWithTheSharePort) {
    CZPixelFormatCache cache;
    CZGraphPortMem_OGL first;
    ASSERT_EQ(first.Open(4, 4, nullptr, nullptr, cache), 7);
    const uint8_t texels[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    const int32_t texture = first.CreateTexture(2, 2, texels, 3, 4, false);
    ASSERT_GT(texture, 0);
    CZGraphPortWndless_OGL member, outsider;
    ASSERT_EQ(member.Open(8, 8, &first, cache, true), 7);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(texture)));
    ASSERT_EQ(outsider.Open(8, 8, nullptr, cache, true), 7);
    EXPECT_FALSE(glIsTexture(static_cast<GLuint>(texture)));
}

}  // namespace graph_port_wndless_ogltest
