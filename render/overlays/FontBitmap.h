#pragma once
// Screen text as 1-bit bitmaps: the viewer's overlays (view name,
// statistics, loading progress), measurement labels and 2D texts are drawn
// with the port's bitmap call in the current colour, from a text rendered
// once into bottom-up rows (the ZTextBitmap layout of platform/fonts/FontRaster.h).
//
// CZFontBitmap renders a text once. CZFontVarBitmap keeps its face open at
// its size, so that a text that changes every frame (a frame rate, a loading
// percentage) is rendered again without looking the font up; its image only
// grows, so the longest text it showed fixes its width.
//
// Results: 7 rendered, 5555 nothing to render (a null or empty text), -1 a
// failure (no font, a size out of range, a line too wide, a glyph that does
// not load), -9999 a font kind outside 0-5.
#include "platform/fonts/FontRaster.h"

#include <cstdint>

class CZFontBitmap {
public:
    // The face every font kind stands for, at 8 points.
    static constexpr const char* kDefaultFace = "MS Sans Serif";
    static constexpr int32_t kDefaultPoints = 8;
    static constexpr int32_t kFontKindCount = 6;

    CZFontBitmap() = default;
    virtual ~CZFontBitmap() = default;
    CZFontBitmap(const CZFontBitmap&) = delete;
    CZFontBitmap& operator=(const CZFontBitmap&) = delete;

    // RenderText through the virtual call.
    [[nodiscard]] int32_t Render(const char* face, int32_t style, int32_t points, const char* text) {
        return RenderText(face, style, points, text);
    }
    // Font kinds 0-5 (all the same face and size): RenderText of the
    // default face, style 0, 8 points; -9999 for any other kind.
    [[nodiscard]] int32_t RenderDefaultFont(int32_t fontKind, const char* text);
    // The text in the face (style 0 normal, 1 italic, 2 bold, 3 bold italic)
    // at the points' height at 96 pixels per inch: width and height the
    // text's extent, y origin the descent. An empty text answers 5555 and
    // leaves the bitmap as it was; a failure answers -1 and leaves no bits.
    [[nodiscard]] virtual int32_t RenderText(const char* face, int32_t style, int32_t points,
                                             const char* text);
    // RenderText's bitmap of the text drawn with a face already open (at
    // its size, style 0 unless opened otherwise): the same bits without a
    // font lookup, for many texts in one face. 7, 5555 for a null or empty
    // text (the bitmap unchanged), -1 when the font is closed or a glyph
    // fails (no bits left).
    [[nodiscard]] int32_t RenderWithFont(ZTextFont& font, const char* text);
    // Turns the image by 90 degrees, clockwise or not, swapping width and
    // height; nothing without bits. Clockwise, the pixel (x, y) (y from the
    // bottom) moves to (y, width − 1 − x), the x origin becomes the y origin
    // and the y origin width − 1; anticlockwise it moves to
    // (height − 1 − y, x), the y origin becomes 0 and the x origin
    // height − y origin − 1.
    void Rotate90(bool clockwise);
    // Drops the bits (width, height and origins stay).
    void FreeBits() { m_bitmap.bits.clear(); }

    const ZTextBitmap& GetBitmap() const { return m_bitmap; }
    bool HasBits() const { return !m_bitmap.bits.empty(); }
    int32_t GetWidth() const { return m_bitmap.width; }
    int32_t GetHeight() const { return m_bitmap.height; }
    int32_t GetXOrigin() const { return m_bitmap.xOrigin; }
    int32_t GetYOrigin() const { return m_bitmap.yOrigin; }
    int32_t GetAscent() const { return m_bitmap.ascent; }

protected:
    ZTextBitmap m_bitmap;
};

class CZFontVarBitmap : public CZFontBitmap {
public:
    CZFontVarBitmap() = default;
    ~CZFontVarBitmap() override = default;

    // Opens and keeps the face at its size and renders the text (an empty
    // one gives an image of the font's height and no width): 7, or -1 when
    // a face is already kept, the text is null or rendering fails (nothing
    // is kept then). The ascent is not set.
    [[nodiscard]] int32_t RenderText(const char* face, int32_t style, int32_t points,
                                     const char* text) override;
    // Renders a new text with the kept face: 7; 5555 for a null or empty
    // text; -1 without a kept face or when measuring or rendering fails.
    // Width and height grow to the text's extent and never shrink, so a
    // shorter text leaves 0 bits to its right; the origins stay.
    [[nodiscard]] int32_t SetText(const char* text);
    // Closes the kept face and drops the bits.
    void Release();
    bool KeepsFont() const { return m_font.IsOpen(); }
    // Bytes of the bits.
    int32_t GetBitsSize() const { return static_cast<int32_t>(m_bitmap.bits.size()); }

private:
    ZTextFont m_font;
};
