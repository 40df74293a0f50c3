/*
 * Turns Windows-1252 text into bitmaps of one bit per pixel, with the bottom row stored first. A
 * requested face name goes through an alias table to fontconfig, which names a font file; FreeType
 * then opens that file at one pixel size, and a ZTextFont measures and draws strings from it,
 * keeping per-byte glyph results between calls. ZRenderTextBitmap runs the whole sequence for one
 * string: open, measure, size the bitmap, draw. The text calls answer 7 for success, 5555 for null
 * or empty text and -1 for failure. They take the font mutex themselves, and it is not recursive,
 * so a caller must not already hold it.
 */
#include "platform/fonts/FontRaster.h"

#include "platform/fonts/FontLibrary.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

// Windows family names and the installed families that stand in for them.
struct FamilyAlias {
    const char* face;
    const char* family;
};
constexpr const char* kDefaultFamily = "Liberation Sans";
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
    // A failed load leaves the pointer null, which ZFindFontFile reports as no font found.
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

FcConfig* Configuration() {
    static FontConfiguration configuration;
    return configuration.Get();
}

// FreeType's 26.6 values hold 64 units to the pixel, so adding 32 before the shift rounds to
// nearest: 100 (about 1.56 pixels) gives 132 >> 6 = 2.
int32_t RoundedPixels(FT_Pos value26_6) {
    return static_cast<int32_t>((value26_6 + 32) >> 6);
}

}  // namespace

// Here y counts rows as they are stored. Within a byte the leftmost pixel is the highest bit, so x
// = 10 reads bit 5 of byte 1. Coordinates outside the bitmap, or beyond the bytes really held,
// read as clear.
bool ZTextBitmap::GetPixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const size_t at =
        static_cast<size_t>(y) * static_cast<size_t>(RowBytes(width)) + static_cast<size_t>(x / 8);
    if (at >= bits.size()) return false;
    return (bits[at] >> (7 - x % 8)) & 1;
}

// Converts at 96 pixels to the inch, 72 points to the inch, rounding to nearest: 10 points give
// (960 + 36) / 72 = 13. Negative sizes are rounded by magnitude, because integer division
// truncates towards zero, so -10 gives -13.
int32_t ZPointsToPixels(int32_t points) {
    const int64_t product = int64_t{points} * 96;
    const int64_t rounded = product >= 0 ? (product + 36) / 72 : -((-product + 36) / 72);
    return static_cast<int32_t>(rounded);
}

// Matches the whole name, ignoring case. A name without an alias comes back as the caller's own
// pointer, so the result lives only as long as that argument.
const char* ZMapFontFamily(const char* face) {
    if (!face || !*face) return kDefaultFamily;
    for (const FamilyAlias& alias : kAliases)
        if (strcasecmp(alias.face, face) == 0) return alias.family;
    return face;
}

// On failure path is empty and faceIndex is 0. A style other than the bold and italic ones asks
// for regular upright.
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
    // Both substitutions have to run before the match: they add the configuration's rules and the
    // default values that FcFontMatch compares. The match is the nearest font, so an unknown
    // family normally still yields a file, possibly of another family or weight.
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

// ---- ZTextFont --------------------------------------------------------------------------------

namespace {

// Measuring and rendering share these flags, so both see the same hinted advance and the drawn
// text fits the measured width.
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO;
// Glyph bits are kept up to this character height; above it a glyph would
// hold too much to keep all 256 (they are rasterised on each use instead).
constexpr int32_t kMaxCachedGlyphHeight = 256;

// One character's advance and, once rasterised, its mono bits.
struct Glyph {
    // Set without rendered when only the advance has been needed so far.
    bool measured = false;
    bool rendered = false;
    int32_t advance = 0;
    int32_t left = 0;  // bitmap_left
    int32_t top = 0;   // bitmap_top
    int32_t width = 0;
    int32_t rows = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> bits;
};

}  // namespace

// Holds one face at one size. The glyph table is indexed by the raw text byte and stays valid
// because the size is not changed after Open; a new Open builds a new Impl.
struct ZTextFont::Impl {
    FT_Face face = nullptr;
    int32_t ascent = 0;
    int32_t descent = 0;
    bool cacheBits = false;
    std::array<Glyph, 256> glyphs;

    // Takes the font mutex, so an Impl with a face must not be destroyed by a thread that holds
    // it.
    ~Impl() {
        if (face) {
            std::lock_guard<std::mutex> lock(ZFontMutex());
            FT_Done_Face(face);
        }
    }

    // Loads the character's glyph into the face's slot (lock held).
    bool Load(unsigned char byte) {
        // A character the face lacks gets index 0, the face's missing-glyph shape, and does not
        // count as a failure. Each load overwrites the face's single slot.
        const FT_UInt index = FT_Get_Char_Index(face, ZWindows1252CodePoint(byte));
        return FT_Load_Glyph(face, index, kLoadFlags) == 0;
    }

    // The character's advance (lock held); false when its glyph fails.
    bool Measure(unsigned char byte, int32_t& advance) {
        Glyph& g = glyphs[byte];
        if (!g.measured) {
            if (!Load(byte)) return false;
            g.advance = RoundedPixels(face->glyph->advance.x);
            g.measured = true;
        }
        advance = g.advance;
        return true;
    }

    // The character's mono bits (lock held): kept in the cache, or in the
    // scratch glyph when they are not kept.
    const Glyph* Render(unsigned char byte, Glyph& scratch) {
        // The result stays valid until the next call with the same scratch, which may overwrite
        // it.
        Glyph& cached = glyphs[byte];
        if (cached.rendered) return &cached;
        if (!Load(byte) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return nullptr;
        Glyph& g = cacheBits ? cached : scratch;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.advance = RoundedPixels(slot->advance.x);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.bits.clear();
        g.width = g.rows = g.pitch = 0;
        // A glyph without pixels, such as a space, keeps zero rows but still has its advance, so
        // the pen moves on.
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.buffer && bm.rows > 0 && bm.width > 0) {
            g.width = static_cast<int32_t>(bm.width);
            g.rows = static_cast<int32_t>(bm.rows);
            g.pitch = (g.width + 7) / 8;
            g.bits.resize(static_cast<size_t>(g.pitch) * static_cast<size_t>(g.rows));
            // FreeType may pad its rows, so each is copied into a tight one: 5 pixels take 1 byte
            // here, 10 take 2.
            for (int32_t r = 0; r < g.rows; ++r) {
                const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
                std::memcpy(&g.bits[static_cast<size_t>(r) * static_cast<size_t>(g.pitch)], src,
                            static_cast<size_t>(g.pitch));
            }
        }
        if (cacheBits) {
            g.measured = true;
            g.rendered = true;
        }
        return &g;
    }
};

ZTextFont::ZTextFont() = default;

// Defined where Impl is complete, as destroying the owned pointer requires.
ZTextFont::~ZTextFont() = default;

bool ZTextFont::IsOpen() const {
    return m_impl != nullptr;
}

void ZTextFont::Close() {
    m_impl.reset();
}

int32_t ZTextFont::GetAscent() const {
    return m_impl ? m_impl->ascent : 0;
}

int32_t ZTextFont::GetDescent() const {
    return m_impl ? m_impl->descent : 0;
}

int32_t ZTextFont::Open(const char* face, int32_t style, int32_t pixelHeight) {
    // Closing first also matters for locking: replacing an old Impl further down, under the mutex,
    // would run its destructor and deadlock.
    Close();
    if (pixelHeight <= 0 || pixelHeight > kZMaxTextPixelHeight) return -1;
    std::string path;
    int32_t faceIndex = 0;
    if (!ZFindFontFile(face, style, path, faceIndex)) return -1;

    auto impl = std::make_unique<Impl>();
    std::lock_guard<std::mutex> lock(ZFontMutex());
    FT_Library library = ZFreeTypeLibrary();
    if (!library) return -1;
    FT_Face ftFace = nullptr;
    if (FT_New_Face(library, path.c_str(), faceIndex, &ftFace) != 0) return -1;
    // Width 0 means the same as the height. This sets the em size, so ascent plus descent can
    // differ from pixelHeight.
    if (FT_Set_Pixel_Sizes(ftFace, 0, static_cast<FT_UInt>(pixelHeight)) != 0) {
        FT_Done_Face(ftFace);
        return -1;
    }
    // Ownership passes to impl only after the last step that can fail; before that, the failing
    // branch frees the face itself.
    impl->face = ftFace;
    impl->ascent = RoundedPixels(ftFace->size->metrics.ascender);
    // FreeType gives the descender as negative below the baseline; the sign is turned so that
    // descent counts rows downwards.
    impl->descent = -RoundedPixels(ftFace->size->metrics.descender);
    impl->cacheBits = pixelHeight <= kMaxCachedGlyphHeight;
    m_impl = std::move(impl);
    return 7;
}

// Sums the rounded advances. The width stays 0 unless the answer is 7, and empty text answers 5555
// even on a closed font.
int32_t ZTextFont::MeasureText(const char* text, int32_t& width) {
    width = 0;
    if (!text || !*text) return 5555;
    if (!m_impl) return -1;
    std::lock_guard<std::mutex> lock(ZFontMutex());
    int64_t sum = 0;
    for (const char* p = text; *p; ++p) {
        int32_t advance = 0;
        if (!m_impl->Measure(static_cast<unsigned char>(*p), advance)) return -1;
        sum += advance;
        // Checked after each character, so an overlong text stops early and the product below
        // stays small.
        if (sum > kZMaxTextLineWidth || sum < -kZMaxTextLineWidth) return -1;
    }
    // Width and height are bounded together as well: a line's bitmap
    // stays a few megabytes however its size and length were chosen.
    const int64_t height = std::max(m_impl->ascent + m_impl->descent, 1);
    if ((sum < 0 ? -sum : sum) * height > kZMaxTextPixels) return -1;
    width = static_cast<int32_t>(sum);
    return 7;
}

// Clears the bitmap's rows and draws from its left edge. A glyph failing midway leaves the earlier
// ones drawn.
int32_t ZTextFont::DrawText(const char* text, int32_t textWidth, ZTextBitmap& bitmap) {
    if (!text || !*text) return 5555;
    if (!m_impl) return -1;
    if (bitmap.width <= 0 || bitmap.height <= 0) return 7;
    const int32_t rowBytes = ZTextBitmap::RowBytes(bitmap.width);
    const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(bitmap.height);
    if (bitmap.bits.size() < size) return -1;
    std::fill(bitmap.bits.begin(), bitmap.bits.begin() + static_cast<ptrdiff_t>(size), uint8_t{0});
    // Ink that overhangs the measured width, or lies left of the start, is cut off.
    const int32_t right = std::min(textWidth, bitmap.width);
    // Row r from the top of the text (baseline ascent rows down) is stored
    // as row (yOrigin + ascent - 1 - r) from the bottom.
    const int32_t topRow = bitmap.yOrigin + m_impl->ascent - 1;

    std::lock_guard<std::mutex> lock(ZFontMutex());
    Glyph scratch;
    int32_t pen = 0;
    for (const char* p = text; *p; ++p) {
        const Glyph* g = m_impl->Render(static_cast<unsigned char>(*p), scratch);
        if (!g) return -1;
        for (int32_t gy = 0; gy < g->rows; ++gy) {
            // With yOrigin 3 and ascent 12, topRow is 14; a glyph whose top is 9 starts at row 14
            // - (12 - 9) = 11, and its ninth row lands on row 3, just above the baseline.
            const int32_t row = topRow - (m_impl->ascent - g->top + gy);
            if (row < 0 || row >= bitmap.height) continue;
            const uint8_t* src = &g->bits[static_cast<size_t>(gy) * static_cast<size_t>(g->pitch)];
            uint8_t* dst = &bitmap.bits[static_cast<size_t>(row) * static_cast<size_t>(rowBytes)];
            for (int32_t gx = 0; gx < g->width; ++gx) {
                if (!((src[gx / 8] >> (7 - gx % 8)) & 1)) continue;
                const int32_t x = pen + g->left + gx;
                if (x < 0 || x >= right) continue;
                // Bits are ORed in, so overlapping glyphs do not erase each other.
                dst[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            }
        }
        pen += g->advance;
    }
    return 7;
}

// ---- One text at a time -------------------------------------------------------------------------

int32_t ZRenderTextBitmap(const char* face, int32_t style, int32_t pixelHeight, const char* text,
                          ZTextBitmap& out) {
    out.Clear();
    if (!text || !*text) return 5555;
    ZTextFont font;
    if (font.Open(face, style, pixelHeight) != 7) return -1;
    int32_t width = 0;
    if (font.MeasureText(text, width) != 7) return -1;
    const int32_t height = font.GetHeight();
    out.width = width;
    out.height = height > 0 ? height : 0;
    out.xOrigin = 0;
    // The baseline sits descent rows above the bottom, leaving room for descenders.
    out.yOrigin = font.GetDescent();
    out.ascent = font.GetAscent();
    // Text with no extent succeeds with its measures set and no bits allocated.
    if (out.width <= 0 || out.height <= 0) return 7;
    out.bits.assign(static_cast<size_t>(ZTextBitmap::RowBytes(out.width)) * static_cast<size_t>(out.height),
                    0);
    if (font.DrawText(text, out.width, out) != 7) {
        out.Clear();
        return -1;
    }
    return 7;
}
