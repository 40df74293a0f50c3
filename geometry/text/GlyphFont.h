#pragma once
// The font record 3D text reads its glyph outlines through, and the reading
// of a glyph's native outline record (platform/fonts/OutlineFont.h) into a
// CZGlyphOutline.
//
// The text opens its font at a character height of 2048 pixels and scales
// every outline by 1/2048, so one unit is the font's height.
#include "geometry/text/GlyphOutline.h"
#include "platform/fonts/OutlineFont.h"

#include <cstdint>
#include <memory>
#include <vector>

// Orientation codes of a font's outer contours.
namespace zglyphfont {
inline constexpr int32_t kNotProbed = 0;
inline constexpr int32_t kCounterClockwise = 1;
inline constexpr int32_t kClockwise = 2;
// The character whose outline tells the orientation ("I").
inline constexpr uint8_t kProbeCharacter = 73;
// Face names keep at most this many characters.
inline constexpr size_t kMaxFaceName = 31;
}  // namespace zglyphfont

struct CZGlyphFont {
    std::unique_ptr<CZOutlineFont> handle;  // null when no font is open
    ZGlyphMetrics metrics;                  // of the last outline request
    int32_t orientation = zglyphfont::kNotProbed;
    int32_t height = 0;  // pixels
};

// Opens the font for the face name (null: the default face) and style (0
// normal, 1 italic, 2 bold, 3 bold italic; any other is normal) at a
// character height of pixelHeight pixels. 7, or -1 with no handle when no
// font can be made.
[[nodiscard]] int32_t ZCreateGdiFont(CZGlyphFont& font, const char* faceName, int32_t style,
                                     int32_t pixelHeight);
// Closes the font; orientation code and height 0.
void ZReleaseGdiFont(CZGlyphFont& font);
// 1 when the outer contours of the font run counter-clockwise, 2 when
// clockwise, 0 when the font has no outline for "I" (or there is no font).
int32_t ZProbeFontOrientation(CZOutlineFont* font);
// The outline of the character (its low byte, read as Windows-1252) scaled
// by scale, with its advance. A glyph without contours (a space) gets only
// its advance; a failed request leaves the outline empty with advance 0.
// Probes the font's orientation first when it is not known yet.
void ZGetCharOutline(CZGlyphFont& font, int32_t code, float scale, CZGlyphOutline& outline);
// Reads a native outline record of size bytes into the outline, scaled,
// with the advance from the font's last glyph metrics and the
// orientation flag from its orientation code, and classifies the contours.
// A record that is not well formed (a polygon size below its own header or
// past the buffer, points past their polygon, a quadratic record of fewer
// than two points, a cubic record that is not three points per segment)
// gives an empty outline with advance 0.
void ZParseGlyphOutline(const CZGlyphFont& font, int32_t size, const uint8_t* buffer, float scale,
                        CZGlyphOutline& outline);
