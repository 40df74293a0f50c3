/*
 * Measures a text, sizes a zeroed bit array from its width and the font's height, and lets the
 * font draw into it. CZFontBitmap has each new image made aside and moves it in once complete,
 * while CZFontVarBitmap draws straight into its own bitmap with the face it keeps. There
 * RenderText must come before SetText, and Release before another RenderText.
 */
#include "render/overlays/FontBitmap.h"

#include "foundation/runtime/Result.h"

#include <utility>

int32_t CZFontBitmap::RenderDefaultFont(int32_t fontKind, const char* text) {
    if (fontKind < 0 || fontKind >= kFontKindCount) return -9999;
    // The call is virtual: on a CZFontVarBitmap it opens and keeps the face, so a second call
    // fails until Release.
    return RenderText(kDefaultFace, 0, kDefaultPoints, text);
}

int32_t CZFontBitmap::RenderText(const char* face, int32_t style, int32_t points, const char* text) {
    if (!text || !*text) return zr::kNotHandled;
    ZTextBitmap rendered;
    const int32_t result = ZRenderTextBitmap(face, style, ZPointsToPixels(points), text, rendered);
    if (result != zr::kOk) {
        m_bitmap.Clear();
        return zr::kFail;
    }
    m_bitmap = std::move(rendered);
    return zr::kOk;
}

int32_t CZFontBitmap::RenderWithFont(ZTextFont& font, const char* text) {
    if (!text || !*text) return zr::kNotHandled;
    int32_t width = 0;
    if (!font.IsOpen() || font.MeasureText(text, width) != zr::kOk) {
        m_bitmap.Clear();
        return zr::kFail;
    }
    ZTextBitmap rendered;
    rendered.width = width;
    rendered.height = font.GetHeight() > 0 ? font.GetHeight() : 0;
    rendered.xOrigin = 0;
    rendered.yOrigin = font.GetDescent();
    rendered.ascent = font.GetAscent();
    // A text without extent still succeeds, with its size and origins set but no bits.
    if (rendered.width > 0 && rendered.height > 0) {
        rendered.bits.assign(
            static_cast<size_t>(ZTextBitmap::RowBytes(rendered.width)) * static_cast<size_t>(rendered.height),
            0);
        if (font.DrawText(text, rendered.width, rendered) != zr::kOk) {
            m_bitmap.Clear();
            return zr::kFail;
        }
    }
    m_bitmap = std::move(rendered);
    return zr::kOk;
}

void CZFontBitmap::Rotate90(bool clockwise) {
    if (m_bitmap.bits.empty()) return;
    // This refers to m_bitmap itself, which must stay untouched until the origins have been read
    // and the turned image is moved in.
    const ZTextBitmap& old = m_bitmap;
    ZTextBitmap turned;
    turned.width = old.height;
    turned.height = old.width;
    turned.ascent = old.ascent;
    const int32_t rowBytes = ZTextBitmap::RowBytes(turned.width);
    turned.bits.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(turned.height), 0);
    for (int32_t y = 0; y < old.height; ++y) {
        for (int32_t x = 0; x < old.width; ++x) {
            if (!old.GetPixel(x, y)) continue;
            // In a 10 by 4 image the pixel (2, 1) goes to (1, 7) clockwise and to (2, 2)
            // anticlockwise.
            const int32_t nx = clockwise ? y : old.height - 1 - y;
            const int32_t ny = clockwise ? old.width - 1 - x : x;
            // The leftmost pixel of a byte is its highest bit: nx = 10 sets 0x20 in byte 1 of the
            // row.
            turned.bits[static_cast<size_t>(ny) * static_cast<size_t>(rowBytes) +
                        static_cast<size_t>(nx / 8)] |= static_cast<uint8_t>(0x80u >> (nx % 8));
        }
    }
    // The origin turns as the pixel (0, y origin) does: in a 10 by 4 image with y origin 1 it
    // lands on (1, 9) clockwise and on (2, 0) anticlockwise.
    if (clockwise) {
        turned.xOrigin = old.yOrigin;
        turned.yOrigin = old.width - 1;
    } else {
        turned.xOrigin = old.height - old.yOrigin - 1;
        turned.yOrigin = 0;
    }
    m_bitmap = std::move(turned);
}

// ---- CZFontVarBitmap ------------------------------------------------------------------------------

int32_t CZFontVarBitmap::RenderText(const char* face, int32_t style, int32_t points, const char* text) {
    if (m_font.IsOpen() || !text) return zr::kFail;
    if (m_font.Open(face, style, ZPointsToPixels(points)) != zr::kOk) return zr::kFail;
    int32_t width = 0;
    const int32_t measured = m_font.MeasureText(text, width);
    if (measured < 0) {
        Release();
        return zr::kFail;
    }
    m_bitmap.Clear();
    m_bitmap.width = width;
    m_bitmap.height = m_font.GetHeight() > 0 ? m_font.GetHeight() : 0;
    m_bitmap.xOrigin = 0;
    m_bitmap.yOrigin = m_font.GetDescent();
    if (m_bitmap.width > 0 && m_bitmap.height > 0) {
        m_bitmap.bits.assign(
            static_cast<size_t>(ZTextBitmap::RowBytes(m_bitmap.width)) * static_cast<size_t>(m_bitmap.height),
            0);
        if (m_font.DrawText(text, width, m_bitmap) != zr::kOk) {
            // Closes the face as well, so that RenderText can be tried again.
            Release();
            return zr::kFail;
        }
    }
    return zr::kOk;
}

int32_t CZFontVarBitmap::SetText(const char* text) {
    if (!m_font.IsOpen()) return zr::kFail;
    if (!text || !*text) return zr::kNotHandled;
    int32_t width = 0;
    if (m_font.MeasureText(text, width) != zr::kOk) return zr::kFail;
    const int32_t height = m_font.GetHeight();
    const bool grows = width > m_bitmap.width || height > m_bitmap.height;
    if (grows) {
        const int32_t newWidth = width > m_bitmap.width ? width : m_bitmap.width;
        const int32_t newHeight = height > m_bitmap.height ? height : m_bitmap.height;
        // A new width can change the row length, so the old bits are dropped and made afresh
        // below: a 20 by 11 image given a text 26 wide becomes 26 by 11.
        m_bitmap.bits.clear();
        m_bitmap.width = newWidth;
        m_bitmap.height = newHeight;
    }
    if (m_bitmap.width <= 0 || m_bitmap.height <= 0) return zr::kOk;
    const size_t size =
        static_cast<size_t>(ZTextBitmap::RowBytes(m_bitmap.width)) * static_cast<size_t>(m_bitmap.height);
    // FreeBits leaves width and height in place, so bits it dropped are made again here even when
    // nothing grows.
    if (m_bitmap.bits.size() != size) m_bitmap.bits.assign(size, 0);
    return m_font.DrawText(text, width, m_bitmap) == zr::kOk ? zr::kOk : zr::kFail;
}

void CZFontVarBitmap::Release() {
    m_font.Close();
    m_bitmap.bits.clear();
    m_bitmap.bits.shrink_to_fit();
}
