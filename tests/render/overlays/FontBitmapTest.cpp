// Bitmap fonts against FreeType itself: the test finds the face with
// fontconfig, rasterises each glyph in mono and composes the text from the
// glyphs at their advances, bottom row first, rows padded to 4 bytes, the
// baseline at the descent.
#include "render/overlays/FontBitmap.h"

#include "foundation/runtime/Result.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

namespace font_bitmap_test {

// Windows-1252 code points of 0x80-0x9F; the unassigned ones keep their byte.
constexpr char32_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

char32_t CodePoint(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : byte;
}

// The file fontconfig gives for the family the default face stands for.
std::string FontFile(const char* family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = (const char*)file;
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

struct Composed {
    std::vector<uint8_t> bits;
    int width = 0, height = 0, descent = 0;
};

// FreeType's own picture of the text at the pixel height.
class Oracle {
public:
    explicit Oracle(int px) {
        EXPECT_EQ(FT_Init_FreeType(&m_lib), 0);
        const std::string file = FontFile("Liberation Sans");
        EXPECT_FALSE(file.empty());
        EXPECT_EQ(FT_New_Face(m_lib, file.c_str(), 0, &m_face), 0);
        FT_Set_Pixel_Sizes(m_face, 0, px);
    }
    ~Oracle() {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_lib);
    }
    Composed Compose(const std::string& text) {
        Composed c;
        const int ascent = static_cast<int>((m_face->size->metrics.ascender + 32) >> 6);
        c.descent = static_cast<int>(-((m_face->size->metrics.descender + 32) >> 6));
        c.height = ascent + c.descent;
        for (unsigned char ch : text) {
            FT_Load_Char(m_face, CodePoint(ch), FT_LOAD_TARGET_MONO);
            c.width += static_cast<int>((m_face->glyph->advance.x + 32) >> 6);
        }
        const int row = ((c.width + 7) / 8 + 3) / 4 * 4;
        c.bits.assign(static_cast<size_t>(row * c.height), 0);
        int pen = 0;
        for (unsigned char ch : text) {
            FT_Load_Char(m_face, CodePoint(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
            const FT_GlyphSlot g = m_face->glyph;
            for (unsigned y = 0; y < g->bitmap.rows; ++y)
                for (unsigned x = 0; x < g->bitmap.width; ++x) {
                    if (!((g->bitmap.buffer[y * g->bitmap.pitch + x / 8] >> (7 - x % 8)) & 1)) continue;
                    const int px = pen + g->bitmap_left + static_cast<int>(x);
                    const int fromTop = ascent - g->bitmap_top + static_cast<int>(y);
                    const int py = c.height - 1 - fromTop;
                    if (px < 0 || px >= c.width || py < 0 || py >= c.height) continue;
                    c.bits[static_cast<size_t>(py * row + px / 8)] |= static_cast<uint8_t>(0x80 >> (px % 8));
                }
            pen += static_cast<int>((g->advance.x + 32) >> 6);
        }
        return c;
    }

private:
    FT_Library m_lib = nullptr;
    FT_Face m_face = nullptr;
};

// An independent quarter turn of a bitmap's pixels.
std::vector<std::vector<bool>> Pixels(const ZTextBitmap& b) {
    std::vector<std::vector<bool>> p(static_cast<size_t>(b.height),
                                     std::vector<bool>(static_cast<size_t>(b.width)));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) p[size_t(y)][size_t(x)] = b.GetPixel(x, y);
    return p;
}

// Every character 32-255 of the default font (8 points: 11 pixels) equals
// FreeType's mono glyph of the mapped face at its advance.
TEST(FontBitmap, DefaultFontGlyphsAreFreeTypesMonoGlyphs) {
    Oracle oracle(11);
    std::string all;
    for (int ch = 32; ch <= 255; ++ch) {
        const std::string text(1, static_cast<char>(ch));
        all += text;
        CZFontBitmap bitmap;
        ASSERT_EQ(bitmap.RenderDefaultFont(0, text.c_str()), 7) << ch;
        const Composed expected = oracle.Compose(text);
        EXPECT_EQ(bitmap.GetWidth(), expected.width) << ch;
        EXPECT_EQ(bitmap.GetHeight(), expected.height) << ch;
        EXPECT_EQ(bitmap.GetYOrigin(), expected.descent) << ch;
        EXPECT_EQ(bitmap.GetXOrigin(), 0);
        EXPECT_EQ(bitmap.GetBitmap().bits, expected.bits) << "character " << ch;
    }
    // The whole line at once, every kind alike.
    for (int kind = 0; kind < 6; ++kind) {
        CZFontBitmap bitmap;
        ASSERT_EQ(bitmap.RenderDefaultFont(kind, all.c_str()), 7);
        EXPECT_EQ(bitmap.GetBitmap().bits, oracle.Compose(all).bits) << "kind " << kind;
        EXPECT_GT(bitmap.GetAscent(), 0);
    }
}

// A variable bitmap grows to its widest text and never shrinks: a shorter
// text reads as a fresh rendering of it with 0 bits to its right.
TEST(FontBitmap, VariableBitmapKeepsItsWidestWidth) {
    CZFontVarBitmap var;
    ASSERT_EQ(var.RenderDefaultFont(4, ""), 7) << "an empty first text keeps the font";
    EXPECT_TRUE(var.KeepsFont());
    EXPECT_EQ(var.GetWidth(), 0);
    EXPECT_GT(var.GetHeight(), 0);
    const char* texts[] = {"[Time: 12.5 s] [Rate: 20.0 / 20.0 fps] [SW]", "Loading ... 4.5 %",
                           "[Time: 1.0 s]", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", "i"};
    int32_t widest = 0;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(var.SetText(text), 7);
        CZFontBitmap fresh;
        ASSERT_EQ(fresh.RenderDefaultFont(4, text), 7);
        widest = std::max(widest, fresh.GetWidth());
        EXPECT_EQ(var.GetWidth(), widest);
        EXPECT_EQ(var.GetHeight(), fresh.GetHeight());
        EXPECT_EQ(var.GetYOrigin(), fresh.GetYOrigin());
        EXPECT_EQ(var.GetBitsSize(), ZTextBitmap::RowBytes(widest) * fresh.GetHeight());
        for (int32_t y = 0; y < var.GetHeight(); ++y)
            for (int32_t x = 0; x < var.GetWidth(); ++x)
                ASSERT_EQ(var.GetBitmap().GetPixel(x, y), fresh.GetBitmap().GetPixel(x, y)) << x << ", " << y;
    }
    // The padding past the width is 0 too: the bits equal the fresh ones
    // copied into rows of the wider size.
    CZFontBitmap fresh;
    EXPECT_EQ(zr::kOk, fresh.RenderDefaultFont(4, "i"));
    std::vector<uint8_t> padded(static_cast<size_t>(var.GetBitsSize()), 0);
    const int32_t freshRow = ZTextBitmap::RowBytes(fresh.GetWidth()), varRow = ZTextBitmap::RowBytes(widest);
    for (int32_t y = 0; y < fresh.GetHeight(); ++y)
        std::memcpy(&padded[size_t(y * varRow)], &fresh.GetBitmap().bits[size_t(y * freshRow)],
                    size_t(freshRow));
    EXPECT_EQ(var.GetBitmap().bits, padded);
}

// The answers of the font calls.
TEST(FontBitmap, ResultsOfEmptyTextsRepeatedRenderingAndUnknownKinds) {
    CZFontBitmap plain;
    ASSERT_EQ(plain.RenderDefaultFont(3, "Front"), 7);
    const std::vector<uint8_t> bits = plain.GetBitmap().bits;
    EXPECT_EQ(plain.RenderDefaultFont(3, ""), 5555);
    EXPECT_EQ(plain.Render("Arial", 0, 8, nullptr), 5555);
    EXPECT_EQ(plain.GetBitmap().bits, bits) << "an empty text leaves the bitmap as it was";
    EXPECT_EQ(plain.RenderDefaultFont(6, "x"), -9999);
    EXPECT_EQ(plain.RenderDefaultFont(-1, "x"), -9999);
    EXPECT_EQ(plain.GetBitmap().bits, bits);
    // 2000 points are 2667 pixels: refused, and no bits are left.
    EXPECT_EQ(plain.Render("Arial", 0, 2000, "x"), -1);
    EXPECT_FALSE(plain.HasBits());
    EXPECT_EQ(plain.Render("Arial", 0, 0, "x"), -1);
    EXPECT_EQ(plain.Render("Arial", 2, 12, "Bold"), 7);
    EXPECT_TRUE(plain.HasBits());

    CZFontVarBitmap var;
    EXPECT_EQ(var.SetText("x"), -1) << "no font kept yet";
    EXPECT_EQ(var.Render("Arial", 0, 8, nullptr), -1);
    EXPECT_EQ(var.Render("Arial", 0, 2000, "x"), -1);
    EXPECT_FALSE(var.KeepsFont());
    ASSERT_EQ(var.RenderDefaultFont(5, "Loading"), 7);
    EXPECT_EQ(var.GetAscent(), 0) << "the variable bitmap leaves the ascent";
    EXPECT_EQ(var.RenderDefaultFont(5, "again"), -1) << "a second rendering without Release";
    EXPECT_EQ(var.SetText(""), 5555);
    EXPECT_EQ(var.SetText(nullptr), 5555);
    const std::string wide(4000, 'W');
    EXPECT_EQ(var.SetText(wide.c_str()), -1) << "a line too wide to measure";
    EXPECT_EQ(var.SetText("ok"), 7);
    var.Release();
    EXPECT_FALSE(var.HasBits());
    EXPECT_EQ(var.GetBitsSize(), 0);
    EXPECT_EQ(var.SetText("x"), -1);
    EXPECT_EQ(var.RenderDefaultFont(5, "after release"), 7);
}

// A quarter turn moves each pixel where an independent rotation puts it;
// clockwise then anticlockwise gives the first image back with origins 0.
TEST(FontBitmap, Rotate90TurnsPixelsAndOrigins) {
    CZFontBitmap b;
    ASSERT_EQ(b.RenderDefaultFont(2, "Rg,"), 7);
    const ZTextBitmap original = b.GetBitmap();
    const auto before = Pixels(original);
    const int w = original.width, h = original.height;

    b.Rotate90(true);
    ASSERT_EQ(b.GetWidth(), h);
    ASSERT_EQ(b.GetHeight(), w);
    EXPECT_EQ(b.GetXOrigin(), original.yOrigin);
    EXPECT_EQ(b.GetYOrigin(), w - 1);
    EXPECT_EQ(b.GetBitmap().bits.size(), size_t(ZTextBitmap::RowBytes(h) * w));
    const auto cw = Pixels(b.GetBitmap());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(cw[size_t(w - 1 - x)][size_t(y)], before[size_t(y)][size_t(x)]);

    b.Rotate90(false);
    EXPECT_EQ(b.GetWidth(), w);
    EXPECT_EQ(b.GetHeight(), h);
    EXPECT_EQ(b.GetBitmap().bits, original.bits);
    EXPECT_EQ(b.GetXOrigin(), 0);
    EXPECT_EQ(b.GetYOrigin(), 0);

    b.Rotate90(false);
    EXPECT_EQ(b.GetXOrigin(), h - 0 - 1);
    EXPECT_EQ(b.GetYOrigin(), 0);
    const auto ccw = Pixels(b.GetBitmap());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(ccw[size_t(x)][size_t(h - 1 - y)], before[size_t(y)][size_t(x)]);

    CZFontBitmap empty;
    empty.Rotate90(true);
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_FALSE(empty.HasBits());
}

}  // namespace font_bitmap_test
