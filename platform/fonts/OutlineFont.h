#pragma once
// CZOutlineFont: an installed font opened for the outlines of its glyphs,
// the form in which 3D text reads the characters it extrudes.
//
// The face name is a Windows family name as streams carry it; it is mapped to
// an installed family (ZMapFontFamily, FontRaster.h) and fontconfig chooses
// the file for the style. The face stays open at the em height in pixels the
// font was opened with, unhinted, so the outlines are the font's own curves
// scaled, not fitted to a pixel grid.
//
// A glyph comes back as a native outline record, little-endian, every
// coordinate a 16.16 fixed-point number of pixels, x to the right and y up
// from the baseline at the pen position:
//   polygon header (one per contour): uint32 byte size of the polygon (this
//     header and its curve records), uint32 type (24), int32 x, int32 y of
//     the start point;
//   curve records up to the polygon's size: uint16 type, uint16 point count,
//     count × (int32 x, int32 y):
//     1 lines through each point in turn;
//     2 a quadratic B-spline: control points c0 … c(m-1) of which only the
//       last lies on the curve; between two control points the curve passes
//       through their midpoint;
//     3 cubic Bézier segments, three points each (two controls, end point).
// Each curve starts where the previous one (or the start point) ended. The
// polygon closes itself: a contour whose last point is not its start point
// has an implied line back to it.
#include <cstdint>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace zoutline {
inline constexpr uint32_t kPolygonType = 24;
inline constexpr uint16_t kLine = 1;
inline constexpr uint16_t kQSpline = 2;
inline constexpr uint16_t kCSpline = 3;
inline constexpr uint32_t kPolygonHeaderSize = 16;
inline constexpr uint32_t kCurveHeaderSize = 4;
inline constexpr uint32_t kPointSize = 8;
}  // namespace zoutline

// The metrics of one glyph, in whole pixels.
struct ZGlyphMetrics {
    int32_t blackBoxX = 0;  // width and height of the box round the outline
    int32_t blackBoxY = 0;
    int32_t originX = 0;  // its upper-left corner relative to the pen
    int32_t originY = 0;
    int16_t cellIncX = 0;  // where the next character's pen starts
    int16_t cellIncY = 0;
};

class CZOutlineFont {
public:
    CZOutlineFont() = default;
    ~CZOutlineFont();
    CZOutlineFont(const CZOutlineFont&) = delete;
    CZOutlineFont& operator=(const CZOutlineFont&) = delete;

    // Opens the face for the style (0 normal, 1 italic, 2 bold, 3 bold
    // italic) at an em height of pixelHeight pixels, closing any face open
    // before. False when no font can be found, loaded or sized, or the
    // height is not positive.
    bool Open(const char* face, int32_t style, int32_t pixelHeight);
    void Close();
    bool IsOpen() const { return m_face != nullptr; }
    int32_t GetPixelHeight() const { return m_pixelHeight; }
    // The font file and the face index inside it (empty when closed).
    const std::string& GetFilePath() const { return m_path; }
    int32_t GetFaceIndex() const { return m_faceIndex; }

    // The native outline of the character whose Windows-1252 code is given
    // (a character the font lacks gives its missing-glyph shape). out is
    // replaced by the record; metrics are filled. Answers the record's byte
    // count, 0 for a glyph without contours (a space), -1 when no face is
    // open or the glyph cannot be loaded as an outline (out empty).
    int32_t GetGlyphOutline(uint8_t code, std::vector<uint8_t>& out, ZGlyphMetrics& metrics);

private:
    FT_FaceRec_* m_face = nullptr;
    int32_t m_pixelHeight = 0;
    std::string m_path;
    int32_t m_faceIndex = 0;
};
