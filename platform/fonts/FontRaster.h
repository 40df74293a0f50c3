#pragma once
// Text drawn with the system's fonts into 1-bit bitmaps, the form in which
// labels and screen overlays reach the graphics port (glBitmap rows).
//
// Face names are the ones streams and the engine use, Windows family names
// such as "MS Sans Serif", "Arial" or "Times New Roman". Each is mapped to an
// installed family of the same metrics or look (Liberation, DejaVu), and
// fontconfig chooses the file; a name it does not know falls back to its
// default sans-serif face. FreeType rasterises the glyphs without
// anti-aliasing. Text bytes are read as Windows-1252, so every byte 0-255
// names one character.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A rendered line of text. Rows run from the bottom row up; each row holds
// RowBytes(width) bytes, the leftmost pixel in the most significant bit of
// the first byte, a set bit where the text is.
struct ZTextBitmap {
    std::vector<uint8_t> bits;
    int32_t width = 0;    // pixels: the sum of the characters' advances
    int32_t height = 0;   // pixels: ascent + descent of the font
    int32_t xOrigin = 0;  // always 0: the text starts at the raster position
    int32_t yOrigin = 0;  // the descent: rows below the baseline
    int32_t ascent = 0;   // rows above the baseline

    // Bytes per row: whole bytes for the width, padded to a multiple of 4.
    static constexpr int32_t RowBytes(int32_t width) { return ((width + 7) / 8 + 3) / 4 * 4; }
    // The pixel at x from the left and y from the bottom row; false outside.
    bool GetPixel(int32_t x, int32_t y) const;
    void Clear() { *this = ZTextBitmap{}; }
};

namespace zfont {
// Styles as the engine numbers them.
inline constexpr int32_t kNormal = 0;
inline constexpr int32_t kItalic = 1;
inline constexpr int32_t kBold = 2;
inline constexpr int32_t kBoldItalic = 3;
}  // namespace zfont

// The character height in pixels of a point size at 96 pixels per inch:
// points × 96 / 72, rounded to the nearest, halves away from zero.
int32_t ZPointsToPixels(int32_t points);

// The installed family a face name stands for ("MS Sans Serif" and "Arial"
// give "Liberation Sans", "Times New Roman" "Liberation Serif", "Courier New"
// "Liberation Mono"); the comparison ignores case. Null or empty gives the
// default face; any other name is answered unchanged.
const char* ZMapFontFamily(const char* face);

// The font file fontconfig chooses for the face and style (0 normal,
// 1 italic, 2 bold, 3 bold italic), with the face index inside that file.
// False when fontconfig has no font at all.
bool ZFindFontFile(const char* face, int32_t style, std::string& path, int32_t& faceIndex);

// Character heights a text may ask for, in pixels. Sizes come from pages
// and streams; above the limit one glyph alone would take megabytes.
inline constexpr int32_t kZMaxTextPixelHeight = 2048;
// The widest line a text bitmap holds, in pixels.
inline constexpr int32_t kZMaxTextLineWidth = 0x7FFF;
// The most pixels (width times height) one line's bitmap holds. Height and
// width each have their limit, their product not: sixteen characters at the
// largest height made a bitmap of some 80 million pixels, which the OpenGL
// library copies into a texture of a byte a pixel each time it is drawn.
inline constexpr int64_t kZMaxTextPixels = int64_t{1} << 22;

// Renders one line of text at a character (em) height of pixelHeight pixels.
// Answers 7 with the bitmap filled; 5555 for a null or empty text (the
// bitmap is emptied); -1 when no font can be loaded or sized, the height is
// outside 1 ... kZMaxTextPixelHeight or the line is wider than
// kZMaxTextLineWidth or its bitmap larger than kZMaxTextPixels (the bitmap
// is emptied). Characters the font lacks draw
// as its missing-glyph box.
[[nodiscard]] int32_t ZRenderTextBitmap(const char* face, int32_t style, int32_t pixelHeight,
                                        const char* text, ZTextBitmap& out);

// One face held open at one size, for a text that is rendered again and
// again (a frame-rate line): the font file is looked up once, and each
// character's advance and glyph bits are kept after their first use, so a
// new text costs neither a fontconfig lookup nor a glyph rasterisation it
// has done before. The bits are the same as ZRenderTextBitmap's.
class ZTextFont {
public:
    ZTextFont();
    ~ZTextFont();
    ZTextFont(const ZTextFont&) = delete;
    ZTextFont& operator=(const ZTextFont&) = delete;

    // Opens the face (mapped as ZRenderTextBitmap maps it) at the style and
    // character height: 7, or -1 with the font closed (no font file, a face
    // FreeType cannot read or size, a height outside 1 ... kZMaxTextPixelHeight).
    // An open font is closed first.
    [[nodiscard]] int32_t Open(const char* face, int32_t style, int32_t pixelHeight);
    void Close();
    bool IsOpen() const;

    // Rows above and below the baseline; their sum is a text's height.
    int32_t GetAscent() const;
    int32_t GetDescent() const;
    int32_t GetHeight() const { return GetAscent() + GetDescent(); }

    // The text's width, the sum of its characters' advances: 7; 5555 for a
    // null or empty text (width 0); -1 when the font is closed, a glyph
    // cannot be loaded or the line is wider than kZMaxTextLineWidth or,
    // times the font's height, more than kZMaxTextPixels.
    [[nodiscard]] int32_t MeasureText(const char* text, int32_t& width);
    // Clears the bitmap's bits (sized for its width and height) and draws
    // the text with its baseline yOrigin rows above the bottom, clipped to
    // textWidth pixels (the text's own width) and to the bitmap: 7, 5555 for
    // a null or empty text, -1 when the font is closed, a glyph fails or the
    // bits are shorter than the bitmap's size.
    [[nodiscard]] int32_t DrawText(const char* text, int32_t textWidth, ZTextBitmap& bitmap);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
