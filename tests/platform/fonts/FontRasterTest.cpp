#include "platform/fonts/FontRaster.h"

#include <gtest/gtest.h>

#include <string>

namespace font_raster_test {

// Rows (from the bottom) that hold at least one set pixel.
std::pair<int32_t, int32_t> InkRows(const ZTextBitmap& b) {
    int32_t lo = -1, hi = -1;
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x)
            if (b.GetPixel(x, y)) {
                if (lo < 0) lo = y;
                hi = y;
                break;
            }
    return {lo, hi};
}

int32_t InkCount(const ZTextBitmap& b) {
    int32_t n = 0;
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x) n += b.GetPixel(x, y) ? 1 : 0;
    return n;
}

ZTextBitmap Render(const char* text, const char* face = "MS Sans Serif", int32_t style = 0, int32_t px = 11) {
    ZTextBitmap b;
    EXPECT_EQ(ZRenderTextBitmap(face, style, px, text, b), 7) << text;
    return b;
}

TEST(FontRaster, PointsBecomePixelsAtNinetySixDotsPerInch) {
    EXPECT_EQ(ZPointsToPixels(8), 11);
    EXPECT_EQ(ZPointsToPixels(9), 12);
    EXPECT_EQ(ZPointsToPixels(10), 13);
    EXPECT_EQ(ZPointsToPixels(12), 16);
    EXPECT_EQ(ZPointsToPixels(-8), -11);
    EXPECT_EQ(ZPointsToPixels(0), 0);
}

TEST(FontRaster, WindowsFamiliesMapToInstalledFaces) {
    EXPECT_STREQ(ZMapFontFamily("MS Sans Serif"), "Liberation Sans");
    EXPECT_STREQ(ZMapFontFamily("arial"), "Liberation Sans") << "names compare without case";
    EXPECT_STREQ(ZMapFontFamily("Times New Roman"), "Liberation Serif");
    EXPECT_STREQ(ZMapFontFamily("Courier New"), "Liberation Mono");
    EXPECT_STREQ(ZMapFontFamily(nullptr), "Liberation Sans");
    EXPECT_STREQ(ZMapFontFamily("DejaVu Sans"), "DejaVu Sans");

    std::string path;
    int32_t index = -1;
    ASSERT_TRUE(ZFindFontFile("MS Sans Serif", zfont::kNormal, path, index));
    EXPECT_NE(path.find("LiberationSans-Regular"), std::string::npos) << path;
    ASSERT_TRUE(ZFindFontFile("Arial", zfont::kBoldItalic, path, index));
    EXPECT_NE(path.find("LiberationSans-BoldItalic"), std::string::npos) << path;
    EXPECT_TRUE(ZFindFontFile("No Such Family At All", 0, path, index)) << "fontconfig falls back";
}

TEST(FontRaster, TextBecomesBottomUpRowsPaddedToFourBytes) {
    const ZTextBitmap b = Render("Hello");
    EXPECT_GT(b.width, 15);
    EXPECT_EQ(b.height, b.ascent + b.yOrigin);
    EXPECT_GT(b.ascent, 0);
    EXPECT_GT(b.yOrigin, 0) << "the font has a descent";
    EXPECT_EQ(b.xOrigin, 0);
    EXPECT_EQ(ZTextBitmap::RowBytes(b.width) % 4, 0);
    EXPECT_EQ(b.bits.size(), static_cast<size_t>(ZTextBitmap::RowBytes(b.width) * b.height));
    EXPECT_GT(InkCount(b), 20);

    // The width is the sum of the advances.
    EXPECT_EQ(Render("AB").width, Render("A").width + Render("B").width);
    EXPECT_GT(Render("WWW").width, Render("iii").width);
    EXPECT_GT(Render("Hello", "MS Sans Serif", 0, 22).height, b.height);
}

TEST(FontRaster, GlyphsSitOnTheBaselineRowsFromTheBottom) {
    // A full stop lies on the baseline; an apostrophe high above it; a "p"
    // reaches below it into the descent rows.
    const ZTextBitmap dot = Render(".");
    const auto [dotLo, dotHi] = InkRows(dot);
    EXPECT_GE(dotLo, dot.yOrigin - 1);
    EXPECT_LE(dotHi, dot.yOrigin + 2);
    const ZTextBitmap quote = Render("'");
    EXPECT_GT(InkRows(quote).first, quote.yOrigin + 3);
    const ZTextBitmap p = Render("p");
    EXPECT_LT(InkRows(p).first, p.yOrigin);
    // The left edge of an "l" sits near column 0, not at the far end.
    const ZTextBitmap l = Render("l");
    bool leftHalf = false;
    for (int32_t y = 0; y < l.height; ++y)
        for (int32_t x = 0; x <= l.width / 2; ++x) leftHalf |= l.GetPixel(x, y);
    EXPECT_TRUE(leftHalf);
}

TEST(FontRaster, EmptyTextAndBadSizesAnswerWithoutABitmap) {
    ZTextBitmap b = Render("x");
    EXPECT_EQ(ZRenderTextBitmap("Arial", 0, 11, "", b), 5555);
    EXPECT_TRUE(b.bits.empty());
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(ZRenderTextBitmap("Arial", 0, 11, nullptr, b), 5555);
    EXPECT_EQ(ZRenderTextBitmap("Arial", 0, 0, "x", b), -1);
    EXPECT_TRUE(b.bits.empty());
    // Every byte is a character (Windows-1252): e acute, the euro sign.
    EXPECT_GT(InkCount(Render("\xE9\x80")), 0);
    EXPECT_FALSE(b.GetPixel(-1, 0));
}

// Sizes from pages and streams: heights are refused above 2048 pixels as
// below 1, lines wider than 32767 pixels too, so no text asks for more than
// a bounded image.
TEST(FontRaster, HeightsAndWidthsOutsideTheLimitsAreRefused) {
    ZTextBitmap b = Render("x");
    EXPECT_EQ(ZRenderTextBitmap("Arial", 0, kZMaxTextPixelHeight + 1, "x", b), -1);
    EXPECT_TRUE(b.bits.empty());
    EXPECT_EQ(ZRenderTextBitmap("Arial", 0, 1 << 30, "x", b), -1);
    EXPECT_EQ(ZRenderTextBitmap("Arial", 0, kZMaxTextPixelHeight, "x", b), 7);
    EXPECT_GT(b.height, kZMaxTextPixelHeight / 2);
    // 4000 "W" at 11 pixels are about 40000 pixels wide.
    const std::string wide(4000, 'W');
    EXPECT_EQ(ZRenderTextBitmap("Arial", 0, 11, wide.c_str(), b), -1);
    EXPECT_TRUE(b.bits.empty());

    ZTextFont font;
    EXPECT_EQ(font.Open("Arial", 0, 0), -1);
    EXPECT_EQ(font.Open("Arial", 0, kZMaxTextPixelHeight + 1), -1);
    EXPECT_FALSE(font.IsOpen());
    int32_t width = 5;
    EXPECT_EQ(font.MeasureText("x", width), -1) << "a closed font measures nothing";
    EXPECT_EQ(width, 0);
    ASSERT_EQ(font.Open("Arial", 0, 11), 7);
    EXPECT_EQ(font.MeasureText(wide.c_str(), width), -1);
}

// Height and width are bounded together: a line within both limits whose
// bitmap would pass kZMaxTextPixels is refused, so that a short record of a
// text's size and characters cannot ask for a bitmap of tens of megabytes.
TEST(FontRaster, ABitmapLargerThanThePixelBudgetIsRefused) {
    ZTextBitmap b;
    // One "x" at the largest height stays within (about 1000 x 2300 pixels).
    ASSERT_EQ(ZRenderTextBitmap("Arial", 0, kZMaxTextPixelHeight, "x", b), 7);
    EXPECT_LE(int64_t{b.width} * b.height, kZMaxTextPixels);
    // Three "W" there are some 5800 pixels wide: 13 million pixels.
    EXPECT_EQ(ZRenderTextBitmap("Arial", 0, kZMaxTextPixelHeight, "WWW", b), -1);
    EXPECT_TRUE(b.bits.empty());
    ZTextFont font;
    ASSERT_EQ(font.Open("Arial", 0, kZMaxTextPixelHeight), 7);
    int32_t width = 5;
    EXPECT_EQ(font.MeasureText("WWW", width), -1);
    // A long line at a usual height is not touched: 2500 "W" at 11 pixels
    // are about 25000 pixels wide and 13 high.
    const std::string line(2500, 'W');
    ASSERT_EQ(ZRenderTextBitmap("Arial", 0, 11, line.c_str(), b), 7);
    EXPECT_GT(b.width, 20000);
}

// A font held open draws the same bits as a one-off rendering, however
// often its glyphs are reused, clipped to the text's own width inside a
// wider image; above the cached sizes too.
TEST(FontRaster, AnOpenFontDrawsWhatAOneOffRenderingDraws) {
    for (const int32_t px : {11, 300}) {
        SCOPED_TRACE(px);
        ZTextFont font;
        ASSERT_EQ(font.Open("Times New Roman", zfont::kItalic, px), 7);
        for (const char* text : {"Loading ... 12.5 %", "fff", "Loading ... 99.9 %"}) {
            ZTextBitmap once;
            ASSERT_EQ(ZRenderTextBitmap("Times New Roman", zfont::kItalic, px, text, once), 7);
            int32_t width = 0;
            ASSERT_EQ(font.MeasureText(text, width), 7);
            EXPECT_EQ(width, once.width);
            EXPECT_EQ(font.GetHeight(), once.height);
            EXPECT_EQ(font.GetDescent(), once.yOrigin);
            // Drawn into an image 40 pixels wider, prefilled with ink.
            ZTextBitmap wide;
            wide.width = width + 40;
            wide.height = once.height;
            wide.yOrigin = once.yOrigin;
            wide.bits.assign(static_cast<size_t>(ZTextBitmap::RowBytes(wide.width) * wide.height), 0xFF);
            ASSERT_EQ(font.DrawText(text, width, wide), 7);
            for (int32_t y = 0; y < wide.height; ++y)
                for (int32_t x = 0; x < wide.width; ++x)
                    ASSERT_EQ(wide.GetPixel(x, y), once.GetPixel(x, y)) << text << " at " << x << ", " << y;
        }
        ZTextBitmap shortBits;
        shortBits.width = 64;
        shortBits.height = 64;
        shortBits.bits.resize(8);
        EXPECT_EQ(font.DrawText("x", 10, shortBits), -1) << "bits shorter than the image's size";
        EXPECT_EQ(font.DrawText("", 10, shortBits), 5555);
    }
}

}  // namespace font_raster_test
