/*
 * Checks CZTextureBuffer against colours worked out by hand as byte / 255, against mean values
 * read from a manifest and against Mesa. Most tests build a tiny texture with MakeTexture, read it
 * through Sample and compare with ExpectColor. The loading and use-count tests instead walk one
 * buffer through a sequence of calls, so each step starts from the state the previous one left.
 * Buffers are reference counted: a test either holds the pointer from MakeTexture, whose deleter
 * calls Release, or calls Release itself at its end.
 */
#include "render/media/TextureBuffer.h"

#include "tests/render/media/MediaTestSupport.h"

#include <GL/osmesa.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace texture_buffer_test {

using mediatest::DataPath;
using mediatest::ManifestLines;
using mediatest::ReadData;

// A texture buffer holding a copy of the pixels.
std::unique_ptr<CZTextureBuffer, void (*)(CZTextureBuffer*)> MakeTexture(const std::vector<uint8_t>& px,
                                                                         int32_t w, int32_t h, int32_t kind) {
    // The new buffer starts with one reference, which the deleter gives back through Release
    // instead of a plain delete.
    auto* t = new CZTextureBuffer();
    // The array is handed to the buffer and not freed here, so it must be a separate copy that
    // outlives px. AdoptPixels gets no byte count: px has to hold w * h pixels of the given kind.
    uint8_t* copy = new uint8_t[px.size()];
    std::memcpy(copy, px.data(), px.size());
    t->AdoptPixels("test", copy, w, h, kind, 0.0f, 1.0f);
    return {t, [](CZTextureBuffer* b) { b->Release(); }};
}

// The single wrap flag goes to both axes, so mixed wrapping is not exercised through this helper.
// The colour and the alpha flag come back through out parameters.
CZColor Sample(const CZTextureBuffer& t, double u, double v, bool wrap, bool bilinear,
               bool* hasAlpha = nullptr) {
    CZColor c;
    bool alpha = false;
    t.SampleBilinear(u, v, wrap, wrap, bilinear, c, alpha);
    if (hasAlpha) *hasAlpha = alpha;
    return c;
}

// The tolerance is far below one byte level (1 / 255 is about 0.0039), so a result that is off by
// one level fails.
void ExpectColor(const CZColor& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.r, r, 1e-6f);
    EXPECT_NEAR(c.g, g, 1e-6f);
    EXPECT_NEAR(c.b, b, 1e-6f);
    EXPECT_NEAR(c.a, a, 1e-6f);
}

// A buffer that never got pixels must still answer: sampling it gives opaque white and reports no
// alpha.
TEST(TextureBufferTest, StartsWhiteWithoutNamesAndSamplesWhite) {
    CZTextureBuffer* t = new CZTextureBuffer();
    EXPECT_EQ(t->GetRefCount(), 1);
    EXPECT_FLOAT_EQ(t->GetMinAlpha(), 1.0f);
    ExpectColor(t->GetAverageColor(), 1, 1, 1, 1);
    ExpectColor(t->GetFirstPixelColor(), 1, 1, 1, 1);
    // The hardware and mipmap flags pick one of four separate name slots, and each starts without
    // a name.
    for (bool hw : {false, true})
        for (bool mip : {false, true}) EXPECT_FALSE(t->HasTextureId(hw, mip));
    // Starts as true so that the check below proves the sampler writes false and does not merely
    // leave the variable alone.
    bool alpha = true;
    ExpectColor(Sample(*t, 0.3, 0.3, true, true, &alpha), 1, 1, 1, 1);
    EXPECT_FALSE(alpha);
    t->Release();
}

// With a single texel each neighbour is that same texel, so neither wrapping, clamping nor
// blending may change the colour: 51, 102 and 204 over 255 are 0.2, 0.4 and 0.8. Kind 2 stores no
// alpha and reads as 1.
TEST(TextureBufferTest, OnePixelSamplesToItselfEverywhere) {
    auto t = MakeTexture({51, 102, 204}, 1, 1, 2);
    for (double u : {-3.7, 0.0, 0.5, 1.0, 9.25})
        for (bool wrap : {false, true})
            for (bool bilinear : {false, true})
                ExpectColor(Sample(*t, u, 0.4, wrap, bilinear), 0.2f, 0.4f, 0.8f, 1.0f);
}

TEST(TextureBufferTest, WrappingTakesTheFraction) {
    auto t = MakeTexture({0, 0, 0, 60, 60, 60, 120, 120, 120, 255, 255, 255}, 4, 1, 2);
    for (bool bilinear : {false, true}) {
        // The fraction is measured from the floor: -0.25 - (-1) = 0.75. Dropping the whole part
        // towards zero would leave -0.25 and miss the column that 0.75 reads.
        const CZColor a = Sample(*t, -0.25, 0.5, true, bilinear), b = Sample(*t, 0.75, 0.5, true, bilinear);
        ExpectColor(a, b.r, b.g, b.b, b.a);
        // 1.0 has the fraction 0, so when wrapped it reads like the left edge and not like the
        // last column.
        const CZColor c = Sample(*t, 1.0, 0.5, true, bilinear), d = Sample(*t, 0.0, 0.5, true, bilinear);
        ExpectColor(c, d.r, d.g, d.b, d.a);
    }
    // At u = 0 bilinear reads only the first column when clamped, and blends
    // the last and first half and half when wrapped.
    ExpectColor(Sample(*t, 0.0, 0.5, false, true), 0, 0, 0, 1);
    // Texel centres lie at half positions, so u = 0 is 0 * 4 - 0.5 = -0.5, midway between column
    // -1, which wraps to column 3, and column 0: (255 + 0) / 2 / 255 = 0.5.
    ExpectColor(Sample(*t, 0.0, 0.5, true, true), 0.5f, 0.5f, 0.5f, 1);
}

TEST(TextureBufferTest, BlackAndWhiteBlendToMidGrey) {
    // u = 0.5 lies at 0.5 * 2 - 0.5 = 0.5, midway between the two centres. The blend is 127.5 /
    // 255, so it must not be rounded to a byte on the way: 127 / 255 would be 0.498.
    auto t = MakeTexture({0, 0, 0, 255, 255, 255}, 2, 1, 2);
    ExpectColor(Sample(*t, 0.5, 0.5, false, true), 0.5f, 0.5f, 0.5f, 1);
}

TEST(TextureBufferTest, NaNAndHugeCoordinatesStayInside) {
    auto t = MakeTexture({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, 2, 2, 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (bool wrap : {false, true})
        for (bool bilinear : {false, true}) {
            // NaN has no position of its own; it is expected to read the same texels as coordinate
            // 0.
            const CZColor zero = Sample(*t, 0.0, 0.0, wrap, bilinear);
            const CZColor n = Sample(*t, nan, nan, wrap, bilinear);
            ExpectColor(n, zero.r, zero.g, zero.b, zero.a);
            // These values do not fit a 32-bit integer, and converting them directly would be
            // undefined in C++. The texture's reds are 10, 40, 70 and 100, so a read that stays
            // inside, blended or not, gives a red between 10 and 100.
            for (double big : {1e300, -1e300, 3e9, -3e9, 1e17 + 0.5, inf, -inf}) {
                const CZColor c = Sample(*t, big, big, wrap, bilinear);
                EXPECT_GE(c.r, 10 / 255.0f - 1e-6f);
                EXPECT_LE(c.r, 100 / 255.0f + 1e-6f);
            }
        }
    // Wrapping keeps the fraction of large coordinates exactly.
    const CZColor far = Sample(*t, 4e9 + 0.75, 0.25, true, false);
    // A double holds 4e9 + 0.75 exactly, while a float would lose the fraction. Column 0.75 * 2 =
    // 1 and row 0.25 * 2 = 0 select the second pixel: 40, 50, 60.
    ExpectColor(far, Sample(*t, 0.75, 0.25, true, false).r, 50 / 255.0f, 60 / 255.0f, 1);
}

// Each kind reads its colour by the table; alpha kinds report alpha.
TEST(TextureBufferTest, KindsReadByTheTable) {
    // One pixel of a kind, with the colour and the alpha flag that sampling it must give.
    struct Case {
        int32_t kind;
        std::vector<uint8_t> px;
        CZColor color;
        bool alpha;
    };
    const float x = 51 / 255.0f, y = 102 / 255.0f;
    // Kinds 4 to 6 fill one channel and leave the others 0, kind 7 fills only alpha over black,
    // and kinds 8 and 9 repeat the first byte in r, g and b. Kind 10 reads as white although its
    // bytes are 51, 102, 204.
    const Case cases[] = {
        {2, {51, 102, 204}, {x, y, 0.8f, 1}, false},
        {3, {51, 102, 204, 102}, {x, y, 0.8f, y}, true},
        {4, {51}, {x, 0, 0, 1}, false},
        {5, {51}, {0, x, 0, 1}, false},
        {6, {51}, {0, 0, x, 1}, false},
        {7, {51}, {0, 0, 0, x}, true},
        {8, {51}, {x, x, x, 1}, false},
        {9, {51, 102}, {x, x, x, y}, true},
        {10, {51, 102, 204}, {1, 1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto t = MakeTexture(c.px, 1, 1, c.kind);
        // Starts as the opposite of the expected flag, so a sampler that never writes it fails in
        // both directions.
        bool alpha = !c.alpha;
        ExpectColor(Sample(*t, 0.5, 0.5, false, true, &alpha), c.color.r, c.color.g, c.color.b, c.color.a);
        EXPECT_EQ(alpha, c.alpha);
        // With one pixel the average must equal the sample, which ties both to the same reading of
        // the kind.
        ExpectColor(t->GetAverageColor(), c.color.r, c.color.g, c.color.b, c.color.a);
        if (c.kind != 10) ExpectColor(t->GetFirstPixelColor(), c.color.r, c.color.g, c.color.b, c.color.a);
    }
}

TEST(TextureBufferTest, AverageAlphaIsTheMeanAlpha) {
    // The channel sums over the four pixels are 285, 315, 345 and 306. Colours are not weighted by
    // alpha: the two fully transparent pixels count in the division by 4 like the others.
    auto t = MakeTexture({0, 0, 0, 0, 255, 255, 255, 255, 30, 60, 90, 51, 0, 0, 0, 0}, 2, 2, 3);
    ExpectColor(t->GetAverageColor(), 285 / 4.0f / 255, 315 / 4.0f / 255, 345 / 4.0f / 255, 306 / 4.0f / 255);
    ExpectColor(t->GetFirstPixelColor(), 0, 0, 0, 0);
}

// A 4096 x 4096 RGBA image decoded from a PNG: its average equals PIL's
// ImageStat mean of the same file.
TEST(TextureBufferTest, LargeAverageEqualsPilsImageStatMean) {
    // The manifest line holds the image's file name in field 1 and the mean of r, g, b and a, on
    // the 0 to 255 scale, in fields 2 to 5.
    const auto lines = ManifestLines("average");
    ASSERT_EQ(lines.size(), 1u);
    const auto bytes = ReadData(lines[0][1]);
    CZTextureBuffer* t = new CZTextureBuffer();
    ASSERT_EQ(t->LoadFromMemory("avg", static_cast<int32_t>(bytes.size()), bytes.data(), false), 7);
    EXPECT_EQ(t->GetWidth(), 4096);
    EXPECT_EQ(t->GetKind(), 3);
    const CZColor& c = t->GetAverageColor();
    const float got[4] = {c.r, c.g, c.b, c.a};
    // 4096 * 4096 pixels of 255 add up to 4,278,190,080, beyond a signed 32-bit integer and beyond
    // the 24 bits a float counts exactly. A tolerance of 1e-4 of a level shows up a sum that loses
    // precision.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i] * 255.0, std::stod(lines[0][2 + static_cast<size_t>(i)]), 1e-4) << i;
    t->Release();
}

TEST(TextureBufferTest, LoadingKeepsEncodedBytesOnlyWhenAsked) {
    const auto bytes = ReadData("rgba.png");
    CZTextureBuffer* t = new CZTextureBuffer();
    int32_t size = 0;
    const uint8_t* kept = nullptr;
    ASSERT_EQ(t->LoadFromMemory("a.png", static_cast<int32_t>(bytes.size()), bytes.data(), false), 7);
    EXPECT_FALSE(t->GetEncodedData(size, kept));
    EXPECT_STREQ(t->GetName().GetText(), "a.png");
    EXPECT_EQ(t->GetMinAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(t->GetMaxAlpha(), 254 / 255.0f);
    // Loads over the previous image without FreePixels in between; name and kept bytes then belong
    // to the new load.
    ASSERT_EQ(t->LoadFromMemory("b.png", static_cast<int32_t>(bytes.size()), bytes.data(), true), 7);
    ASSERT_TRUE(t->GetEncodedData(size, kept));
    EXPECT_EQ(size, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::memcmp(kept, bytes.data(), bytes.size()), 0);
    // A failed load changes nothing.
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(t->LoadFromMemory("c", 9, junk, true), -1);
    EXPECT_EQ(t->LoadFromFile("d", DataPath("missing.png").c_str()), -1);
    // The name and the kept bytes must still be those of the second load, so a load may replace
    // them only once it has succeeded.
    EXPECT_STREQ(t->GetName().GetText(), "b.png");
    EXPECT_TRUE(t->GetEncodedData(size, kept));
    ASSERT_EQ(t->LoadFromFile("e", DataPath("rgb.png").c_str()), 7);
    EXPECT_EQ(t->GetKind(), 2);
    EXPECT_EQ(t->GetMinAlpha(), 1.0f);
    // Freeing returns the buffer to its empty state but keeps the reference, so Release is still
    // due afterwards.
    t->FreePixels();
    EXPECT_TRUE(t->GetName().IsEmpty());
    EXPECT_FALSE(t->GetEncodedData(size, kept));
    ExpectColor(t->GetAverageColor(), 1, 1, 1, 1);
    t->Release();
}

TEST(TextureBufferTest, UseCountsForgetTheNameAtZero) {
    CZTextureBuffer* t = new CZTextureBuffer();
    // Setting a name does not count as a use: the first AddTextureUse below answers 1.
    t->SetTextureId(true, false, 17);
    t->SetTextureId(false, true, 23);
    EXPECT_EQ(t->AddTextureUse(true, false), 1);
    EXPECT_EQ(t->AddTextureUse(true, false), 2);
    EXPECT_EQ(t->ReleaseTextureUse(true, false), 1);
    EXPECT_EQ(t->GetTextureId(true, false), 17);
    EXPECT_EQ(t->ReleaseTextureUse(true, false), 0);
    EXPECT_FALSE(t->HasTextureId(true, false));
    EXPECT_EQ(t->GetTextureId(false, true), 23);  // the other groups keep theirs
    EXPECT_EQ(t->GetTextureId(false, false), -1);
    // The name 23 was never counted as used, yet freeing the pixels forgets it as well.
    t->FreePixels();
    EXPECT_EQ(t->GetTextureId(false, true), -1);
    t->SetName(nullptr);
    EXPECT_TRUE(t->GetName().IsEmpty());
    t->Release();
}

// Sampling against Mesa: the same texture on a quad drawn through OSMesa
// with GL_NEAREST or GL_LINEAR and GL_REPEAT or GL_CLAMP_TO_EDGE, read back
// pixel by pixel. llvmpipe filters in fixed point, so within two levels.
TEST(TextureBufferTest, SamplingEqualsMesaOnTheSameTexture) {
    constexpr int kW = 96, kH = 64;
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 0, 0, 0, nullptr);
    ASSERT_NE(ctx, nullptr);
    std::vector<uint8_t> frame(kW * kH * 4);
    // Mesa draws straight into this vector, so it must not be resized or destroyed before the
    // context is.
    ASSERT_TRUE(OSMesaMakeCurrent(ctx, frame.data(), GL_UNSIGNED_BYTE, kW, kH));

    struct Kind {
        int32_t kind;
        GLenum format;
        int bpp;
    };
    // The fixed seed gives the same texels in each run.
    std::mt19937 rng(11);
    for (const Kind k : {Kind{2, GL_RGB, 3}, Kind{3, GL_RGBA, 4}, Kind{8, GL_LUMINANCE, 1},
                         Kind{9, GL_LUMINANCE_ALPHA, 2}}) {
        // Odd and unequal sizes, so that swapped axes or an assumed power of two would show.
        const int tw = 7, th = 5;
        std::vector<uint8_t> px(static_cast<size_t>(tw * th * k.bpp));
        for (auto& b : px) b = static_cast<uint8_t>(rng());
        auto t = MakeTexture(px, tw, th, k.kind);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Rows are packed: 7 RGB texels take 21 bytes, and the default alignment of 4 would make
        // OpenGL step 24.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(k.format), tw, th, 0, k.format, GL_UNSIGNED_BYTE,
                     px.data());
        // Replace mode passes the texel through unshaded. Formats without alpha take it from the
        // current colour, 1 by default, which matches the sampler.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_TEXTURE_2D);
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Both ranges run below 0 and above 1, so wrapping and clamping give different pictures.
        const double u0 = -1.31, u1 = 2.17, v0 = -0.73, v1 = 1.61;
        for (bool wrap : {true, false})
            for (bool bilinear : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << k.kind << " wrap " << wrap << " linear " << bilinear);
                const GLint mode = wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
                const GLint filter = bilinear ? GL_LINEAR : GL_NEAREST;
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
                // The default minifying filter expects mipmaps; with only level 0 uploaded the
                // texture would be incomplete and not applied.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
                glClear(GL_COLOR_BUFFER_BIT);
                glBegin(GL_QUADS);
                glTexCoord2d(u0, v0), glVertex2d(0, 0);
                glTexCoord2d(u1, v0), glVertex2d(1, 0);
                glTexCoord2d(u1, v1), glVertex2d(1, 1);
                glTexCoord2d(u0, v1), glVertex2d(0, 1);
                glEnd();
                glFinish();
                std::vector<uint8_t> read(kW * kH * 4);
                glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
                int worst = 0, compared = 0;
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        // Texture coordinate at the pixel's centre, matching the quad that fills
                        // the frame. glReadPixels returns the bottom row first, so y = 0 belongs
                        // to v0.
                        const double u = u0 + (x + 0.5) / kW * (u1 - u0);
                        const double v = v0 + (y + 0.5) / kH * (v1 - v0);
                        if (!bilinear) {
                            // Skip points on a texel border, where rounding may pick either side.
                            const double fu = u * tw, fv = v * th;
                            if (std::abs(fu - std::round(fu)) < 0.02 || std::abs(fv - std::round(fv)) < 0.02)
                                continue;
                        }
                        const CZColor c = Sample(*t, u, v, wrap, bilinear);
                        const float mine[4] = {c.r, c.g, c.b, c.a};
                        for (int ch = 0; ch < 4; ++ch) {
                            const int ours = static_cast<int>(std::lround(mine[ch] * 255.0f));
                            worst = std::max(
                                worst, std::abs(ours - read[static_cast<size_t>((y * kW + x) * 4 + ch)]));
                        }
                        ++compared;
                    }
                // Makes sure the border skip has not dropped so many points that the comparison
                // below means little: over 3072 of 6144 must remain.
                EXPECT_GT(compared, kW * kH / 2);
                EXPECT_LE(worst, 2);
            }
        glDeleteTextures(1, &name);
    }
    OSMesaDestroyContext(ctx);
}

}  // namespace texture_buffer_test
