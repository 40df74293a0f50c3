/*
 * Turns a line of text into a one-bit-per-pixel bitmap, using fontconfig to choose a font file and
 * FreeType to draw the glyphs. ZRenderTextBitmap has ZFindFontFile resolve the family and style to
 * a path and face index, opens that face, then goes through the text twice: once to measure the
 * extent, once to draw into bits of that size. Both functions take the same font mutex, one after
 * the other and never nested. Rows are stored bottom up, with the leftmost pixel in a byte's
 * highest bit.
 */
#include "platform/FontRaster.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "platform/FontLibrary.h"

namespace {

// Windows family names and the installed families that stand in for them.
struct FamilyAlias {
    const char* face;
    const char* family;
};
constexpr const char* kDefaultFamily = "Liberation Sans";
// The array size must equal the number of entries: a larger size would leave null names at the
// end, which the lookup would pass to strcasecmp.
constexpr std::array<FamilyAlias, 18> kAliases{{
    {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Tahoma", "Liberation Sans"},
    {"Segoe UI", "Liberation Sans"},
    {"System", "Liberation Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Georgia", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Lucida Console", "Liberation Mono"},
    {"Consolas", "Liberation Mono"},
}};

// The process's own fontconfig configuration (the installed fonts), made on
// first use and released at exit.
class FontConfiguration {
public:
    FontConfiguration() : m_config(FcInitLoadConfigAndFonts()) {}
    ~FontConfiguration() {
        if (m_config) FcConfigDestroy(m_config);
    }
    FontConfiguration(const FontConfiguration&) = delete;
    FontConfiguration& operator=(const FontConfiguration&) = delete;
    FcConfig* Get() const { return m_config; }

private:
    FcConfig* m_config;
};

// The configuration is loaded once, on the first call, which ZFindFontFile makes under the font
// mutex. A failed load is kept as null and not tried again.
FcConfig* Configuration() {
    static FontConfiguration configuration;
    return configuration.Get();
}

// Closes the FreeType face on every way out of the renderer, including its early error returns.
class FaceHolder {
public:
    explicit FaceHolder(FT_Face face) : m_face(face) {}
    ~FaceHolder() {
        if (m_face) FT_Done_Face(m_face);
    }
    FaceHolder(const FaceHolder&) = delete;
    FaceHolder& operator=(const FaceHolder&) = delete;
    FT_Face Get() const { return m_face; }

private:
    FT_Face m_face;
};

// Rounds 26.6 fixed point (64 units to a pixel) to the nearest pixel, halves upward: 96 units, or
// 1.5 pixels, give (96 + 32) >> 6 = 2, and 95 give 1.
int32_t RoundedPixels(FT_Pos value26_6) {
    return static_cast<int32_t>((value26_6 + 32) >> 6);
}

}  // namespace

// Row y counts from the bottom, as stored. Anything outside the bitmap, or past the end of a short
// bits array, reads as unset. Pixel x = 10 is in byte 1 of its row, at shift 5.
bool ZTextBitmap::GetPixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const size_t at =
        static_cast<size_t>(y) * static_cast<size_t>(RowBytes(width)) + static_cast<size_t>(x / 8);
    if (at >= bits.size()) return false;
    return (bits[at] >> (7 - x % 8)) & 1;
}

// Scales by 96/72, rounding halves away from zero: 8 points give (768 + 36) / 72 = 11 pixels, and
// -8 give -11. The 64-bit product cannot overflow.
int32_t ZPointsToPixels(int32_t points) {
    const int64_t product = int64_t{points} * 96;
    const int64_t rounded = product >= 0 ? (product + 36) / 72 : -((-product + 36) / 72);
    return static_cast<int32_t>(rounded);
}

// Matches without regard to case and passes unlisted names through. The result may be the caller's
// own pointer, so it lives no longer than the argument.
const char* ZMapFontFamily(const char* face) {
    if (!face || !*face) return kDefaultFamily;
    for (const FamilyAlias& alias : kAliases)
        if (strcasecmp(alias.face, face) == 0) return alias.family;
    return face;
}

bool ZFindFontFile(const char* face, int32_t style, std::string& path, int32_t& faceIndex) {
    path.clear();
    faceIndex = 0;
    std::lock_guard<std::mutex> lock(ZFontMutex());
    FcConfig* config = Configuration();
    if (!config) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(ZMapFontFamily(face)));
    const bool bold = style == zfont::kBold || style == zfont::kBoldItalic;
    const bool italic = style == zfont::kItalic || style == zfont::kBoldItalic;
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must run before FcFontMatch, which expects a pattern completed by the
    // configuration's rules and the defaults. The match is the nearest font, so an uninstalled
    // family normally still yields a file.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    int index = 0;
    const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (found) {
        // The string belongs to the match pattern, so it is copied before that pattern is
        // destroyed.
        path = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) faceIndex = index;
    }
    FcPatternDestroy(match);
    return found;
}

int32_t ZRenderTextBitmap(const char* face, int32_t style, int32_t pixelHeight, const char* text,
                          ZTextBitmap& out) {
    out.Clear();
    if (!text || !*text) return 5555;
    if (pixelHeight <= 0) return -1;

    std::string path;
    int32_t faceIndex = 0;
    // Runs before the lock below because ZFindFontFile takes the same non-recursive mutex; calling
    // it with the lock held would deadlock.
    if (!ZFindFontFile(face, style, path, faceIndex)) return -1;

    std::lock_guard<std::mutex> lock(ZFontMutex());
    FT_Library library = ZFreeTypeLibrary();
    if (!library) return -1;
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library, path.c_str(), faceIndex, &rawFace) != 0) return -1;
    // Declared after the lock, so it is destroyed first and the face is closed while the mutex is
    // still held.
    FaceHolder holder(rawFace);
    FT_Face ftFace = holder.Get();
    if (FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(pixelHeight)) != 0) return -1;

    // Both passes load with the same flags, so the advances that move the pen add up to the
    // measured width.
    constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO;
    const int32_t ascent = RoundedPixels(ftFace->size->metrics.ascender);
    // FreeType gives the descender as negative below the baseline; the sign is flipped so that
    // ascent + descent is the height.
    const int32_t descent = -RoundedPixels(ftFace->size->metrics.descender);

    // First the extent: the sum of the advances, as a text measure gives it.
    const size_t length = std::strlen(text);
    int64_t width = 0;
    for (size_t i = 0; i < length; ++i) {
        // The cast to unsigned char keeps bytes from 0x80 up from turning negative before the code
        // page lookup.
        const FT_UInt glyph =
            FT_Get_Char_Index(ftFace, ZWindows1252CodePoint(static_cast<unsigned char>(text[i])));
        if (FT_Load_Glyph(ftFace, glyph, kLoadFlags) != 0) return -1;
        width += RoundedPixels(ftFace->glyph->advance.x);
        if (width > 0x7FFF) return -1;  // far beyond any line a port can show
    }
    const int32_t height = ascent + descent;
    out.width = static_cast<int32_t>(width);
    out.height = height > 0 ? height : 0;
    out.xOrigin = 0;
    out.yOrigin = descent;
    out.ascent = ascent;
    // Text without extent also returns 7, with the dimensions set but no bits allocated.
    if (out.width <= 0 || out.height <= 0) return 7;

    const int32_t rowBytes = ZTextBitmap::RowBytes(out.width);
    out.bits.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(out.height), 0);

    // Then the glyphs, pen on the baseline; row r from the top is stored as
    // row (height - 1 - r) from the bottom.
    int32_t pen = 0;
    for (size_t i = 0; i < length; ++i) {
        const FT_UInt glyph =
            FT_Get_Char_Index(ftFace, ZWindows1252CodePoint(static_cast<unsigned char>(text[i])));
        if (FT_Load_Glyph(ftFace, glyph, kLoadFlags) != 0 ||
            FT_Render_Glyph(ftFace->glyph, FT_RENDER_MODE_MONO) != 0) {
            // The dimensions are already set by now, so a failure here has to clear them; the
            // measuring pass fails before setting any.
            out.Clear();
            return -1;
        }
        const FT_GlyphSlot slot = ftFace->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // A glyph without a bitmap, such as a space, draws nothing but still advances the pen.
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.buffer) {
            for (unsigned int gy = 0; gy < bm.rows; ++gy) {
                // With ascent 12, bitmap_top 9 and height 15, the glyph's first row is 3 from the
                // top and is stored as row 11.
                const int32_t top = ascent - slot->bitmap_top + static_cast<int32_t>(gy);
                if (top < 0 || top >= out.height) continue;
                const int32_t row = out.height - 1 - top;
                const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(gy) * bm.pitch;
                for (unsigned int gx = 0; gx < bm.width; ++gx) {
                    if (!((src[gx / 8] >> (7 - gx % 8)) & 1)) continue;
                    const int32_t x = pen + slot->bitmap_left + static_cast<int32_t>(gx);
                    // Ink can reach outside the summed advances, as with a slanted last letter; it
                    // is clipped here, since x would otherwise land in a neighbouring row or
                    // outside the array.
                    if (x < 0 || x >= out.width) continue;
                    // Combining with OR keeps pixels of an earlier glyph that share the byte.
                    out.bits[static_cast<size_t>(row) * static_cast<size_t>(rowBytes) +
                             static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80u >> (x % 8));
                }
            }
        }
        pen += RoundedPixels(slot->advance.x);
    }
    return 7;
}
