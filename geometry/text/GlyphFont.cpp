/*
 * Opens and closes a font and turns the native outline record of a character into contours of
 * lines and curves. ZGetCharOutline drives the path: it finds the font's orientation if that is
 * unknown, requests the record and passes it to ZParseGlyphOutline. The request also fills
 * font.metrics, from which the parser takes the advance, so it has to come first. The parser
 * checks the whole record with CountPolygons before it builds anything.
 */
#include "geometry/text/GlyphFont.h"

#include "foundation/runtime/Result.h"

#include <string>

namespace {

// Assembles the value from single bytes, low byte first, so neither the alignment of p nor the
// byte order of the machine matters.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A 16.16 point, scaled.
CZVector2 PointAt(const uint8_t* p, float scale) {
    // The cast to a signed type keeps negative coordinates: 0xFFFF8000 becomes -32768, which is
    // -0.5 before scaling, and 0x00018000 becomes 1.5.
    const auto x = static_cast<int32_t>(U32(p)), y = static_cast<int32_t>(U32(p + 4));
    return {static_cast<float>(x / 65536.0 * scale), static_cast<float>(y / 65536.0 * scale)};
}

// Walks the record once without building anything: the number of polygons,
// or -1 when the record is not well formed.
int32_t CountPolygons(const uint8_t* buffer, uint32_t size) {
    using namespace zoutline;
    int32_t polygons = 0;
    uint32_t at = 0;
    while (at < size) {
        // Comparing with the bytes left, size - at, cannot wrap because at < size here; a sum such
        // as at + polygonSize could.
        if (size - at < kPolygonHeaderSize) return -1;
        const uint32_t polygonSize = U32(buffer + at);
        // The lower bound also guarantees progress, since a polygon size of 0 would keep the walk
        // at the same place forever.
        if (polygonSize < kPolygonHeaderSize || polygonSize > size - at) return -1;
        const uint32_t end = at + polygonSize;
        uint32_t r = at + kPolygonHeaderSize;
        while (r < end) {
            if (end - r < kCurveHeaderSize) return -1;
            const uint16_t type = U16(buffer + r);
            const uint32_t points = U16(buffer + r + 2);
            if (points * kPointSize > end - r - kCurveHeaderSize) return -1;
            if (type == kQSpline && points < 2) return -1;
            if (type == kCSpline && (points < 3 || points % 3 != 0)) return -1;
            r += kCurveHeaderSize + points * kPointSize;
        }
        ++polygons;
        at = end;
    }
    return polygons;
}

}  // namespace

int32_t ZCreateGdiFont(CZGlyphFont& font, const char* faceName, int32_t style, int32_t pixelHeight) {
    ZReleaseGdiFont(font);
    const std::string face = std::string(faceName ? faceName : "").substr(0, zglyphfont::kMaxFaceName);
    const int32_t fontStyle = style >= 0 && style <= 3 ? style : 0;
    auto handle = std::make_unique<CZOutlineFont>();
    // The old font is already released, so a failure here leaves the record with no handle and
    // height 0.
    if (!handle->Open(face.c_str(), fontStyle, pixelHeight)) return zr::kFail;
    font.handle = std::move(handle);
    font.height = pixelHeight;
    font.orientation = zglyphfont::kNotProbed;
    return zr::kOk;
}

void ZReleaseGdiFont(CZGlyphFont& font) {
    font.handle.reset();
    font.orientation = zglyphfont::kNotProbed;
    font.height = 0;
}

int32_t ZProbeFontOrientation(CZOutlineFont* font) {
    if (!font) return zglyphfont::kNotProbed;
    // A separate record receives the metrics, so the caller's are not overwritten by those of the
    // probe character. Its unknown orientation affects only the contour kinds, which the direction
    // test below does not read.
    CZGlyphFont probe;
    std::vector<uint8_t> buffer;
    const int32_t size = font->GetGlyphOutline(zglyphfont::kProbeCharacter, buffer, probe.metrics);
    if (size <= 0) return zglyphfont::kNotProbed;
    CZGlyphOutline outline;
    ZParseGlyphOutline(probe, size, buffer.data(), 1.0f, outline);
    for (int32_t i = 0; i < outline.GetContourCount(); ++i) {
        const CZGlyphContour& contour = outline.GetContour(i);
        if (contour.IsEmpty()) continue;
        return ZIsContourCounterClockwise(contour) ? zglyphfont::kCounterClockwise : zglyphfont::kClockwise;
    }
    return zglyphfont::kNotProbed;
}

void ZGetCharOutline(CZGlyphFont& font, int32_t code, float scale, CZGlyphOutline& outline) {
    outline.Clear();
    if (!font.handle) return;
    // The probe asks the same handle for another glyph, so it runs before the real request. If it
    // finds no outline the code stays kNotProbed, and the next call probes again.
    if (font.orientation == zglyphfont::kNotProbed)
        font.orientation = ZProbeFontOrientation(font.handle.get());
    std::vector<uint8_t> buffer;
    // Only the low byte counts: code 321 requests character 65.
    const int32_t size = font.handle->GetGlyphOutline(static_cast<uint8_t>(code), buffer, font.metrics);
    if (size > 0) {
        ZParseGlyphOutline(font, size, buffer.data(), scale, outline);
    } else if (size == 0) {
        outline.SetAdvance(font.metrics.cellIncX * scale, font.metrics.cellIncY * scale);
    }
}

void ZParseGlyphOutline(const CZGlyphFont& font, int32_t size, const uint8_t* buffer, float scale,
                        CZGlyphOutline& outline) {
    using namespace zoutline;
    outline.Clear();
    if (size <= 0 || !buffer) return;
    const auto total = static_cast<uint32_t>(size);
    // Everything below relies on this check: the loops read sizes and points without testing
    // bounds again.
    const int32_t polygons = CountPolygons(buffer, total);
    if (polygons <= 0) return;

    outline.SetContourCount(polygons);
    outline.SetOuterCounterClockwise(font.orientation == zglyphfont::kCounterClockwise);
    uint32_t at = 0;
    while (at < total) {
        const uint32_t end = at + U32(buffer + at);
        outline.MoveTo(PointAt(buffer + at + 8, scale));
        uint32_t r = at + kPolygonHeaderSize;
        while (r < end) {
            const uint16_t type = U16(buffer + r);
            const uint32_t m = U16(buffer + r + 2);
            const uint8_t* points = buffer + r + kCurveHeaderSize;
            auto c = [&](uint32_t j) { return PointAt(points + j * kPointSize, scale); };
            if (type == kLine) {
                for (uint32_t j = 0; j < m; ++j) outline.LineTo(c(j));
            } else if (type == kQSpline) {
                // Between two control points the curve passes their midpoint;
                // the last point lies on the curve.
                for (uint32_t j = 0; j + 2 < m; ++j) {
                    // With four points the curves are (c0, midpoint of c0 and c1), (c1, midpoint
                    // of c1 and c2) and finally (c2, c3). With two points only the final curve
                    // remains.
                    const CZVector2 a = c(j), b = c(j + 1);
                    outline.QuadTo(a, {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f});
                }
                outline.QuadTo(c(m - 2), c(m - 1));
            } else if (type == kCSpline) {
                for (uint32_t j = 0; j + 2 < m; j += 3) outline.CubicTo(c(j), c(j + 1), c(j + 2));
            }
            // A curve of another type draws nothing but is still stepped over by its point count.
            r += kCurveHeaderSize + m * kPointSize;
        }
        at = end;
    }
    outline.SetAdvance(font.metrics.cellIncX * scale, font.metrics.cellIncY * scale);
    // Comes last because it needs the finished contours and the orientation flag set above.
    outline.ClassifyContours();
}
