/*
 * Turns single characters of an installed font into native outline records and whole-pixel
 * metrics. Open finds the font file, has FreeType load and size it, and keeps the face;
 * GetGlyphOutline then loads one glyph at a time into that face's slot, and ConvertOutline walks
 * its contours and feeds a NativeRecordWriter that appends bytes to the caller's vector. Open must
 * succeed before outlines can be read, and it closes an earlier face first. The FreeType calls on
 * a face run under the mutex from ZFontMutex.
 */
#include "platform/fonts/OutlineFont.h"

#include "platform/fonts/FontLibrary.h"
#include "platform/fonts/FontRaster.h"

#include <algorithm>
#include <limits>

#include FT_OUTLINE_H

namespace {

struct FixedPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// 26.6 pixels to 16.16 pixels.
int32_t ToFixed(FT_Pos value26_6) {
    // One pixel is 64 in 26.6 and 65536 in 16.16, hence the factor 1024. The product is formed in
    // 64 bits and clamped, so a coordinate of 32768 pixels or more saturates instead of wrapping
    // to a negative one.
    const int64_t v = static_cast<int64_t>(value26_6) * 1024;
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Builds the native record of one glyph: polygons with their curve records.
class NativeRecordWriter {
public:
    // The writer appends to the caller's vector and remembers offsets rather than pointers,
    // because push_back may move the storage before a size or count is patched in.
    explicit NativeRecordWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void BeginPolygon(FixedPoint start) {
        m_polygonAt = m_out.size();
        PutU32(0);  // the size, known when the polygon ends
        PutU32(zoutline::kPolygonType);
        PutPoint(start);
        // Type 0 stands for no open record, so the first curve of the polygon writes a header of
        // its own instead of joining the previous polygon's.
        m_recordType = 0;
    }
    void EndPolygon() {
        // The size covers the header and the curve records: a triangle of straight lines takes 16
        // bytes of header, 4 of record header and two points of 8, together 36. The third side is
        // implied.
        const auto size = static_cast<uint32_t>(m_out.size() - m_polygonAt);
        for (int i = 0; i < 4; ++i)
            m_out[m_polygonAt + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
        m_recordType = 0;
    }
    // Lines and cubic segments join the record before them when it is of
    // their kind; each quadratic run is a record of its own.
    void Line(FixedPoint p) { Append(zoutline::kLine, {p}); }
    void Cubic(FixedPoint c1, FixedPoint c2, FixedPoint p) { Append(zoutline::kCSpline, {c1, c2, p}); }
    void QSpline(const std::vector<FixedPoint>& points) {
        // Cleared before and after the run so that neighbouring runs stay apart. Only the last
        // point of a record lies on the curve, so in a merged record the first run's end point
        // would be read as a control point.
        m_recordType = 0;
        for (const FixedPoint& p : points) Append(zoutline::kQSpline, {p});
        m_recordType = 0;
    }

private:
    void Append(uint16_t type, std::initializer_list<FixedPoint> points) {
        const auto n = static_cast<uint32_t>(points.size());
        // The point count is a 16-bit field, so a record that would pass 65535 points is followed
        // by a new one. The points of one call stay together, which keeps a cubic segment's three
        // points in one record.
        if (m_recordType != type || m_recordCount + n > 0xFFFF) {
            m_recordAt = m_out.size();
            PutU16(type);
            PutU16(0);
            m_recordType = type;
            m_recordCount = 0;
        }
        for (const FixedPoint& p : points) PutPoint(p);
        m_recordCount += n;
        // The count is rewritten after each append, so the record is complete at any moment and
        // needs no closing step.
        m_out[m_recordAt + 2] = static_cast<uint8_t>(m_recordCount);
        m_out[m_recordAt + 3] = static_cast<uint8_t>(m_recordCount >> 8);
    }
    void PutU16(uint32_t v) {
        m_out.push_back(static_cast<uint8_t>(v));
        m_out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void PutU32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void PutPoint(FixedPoint p) {
        PutU32(static_cast<uint32_t>(p.x));
        PutU32(static_cast<uint32_t>(p.y));
    }

    std::vector<uint8_t>& m_out;
    size_t m_polygonAt = 0;
    size_t m_recordAt = 0;
    uint16_t m_recordType = 0;
    uint32_t m_recordCount = 0;
};

// Converts a FreeType outline contour by contour, walking its on-curve,
// conic and cubic points the way FreeType's own decomposition does. False
// for an outline FreeType would reject.
bool ConvertOutline(const FT_Outline& outline, std::vector<uint8_t>& out) {
    NativeRecordWriter writer(out);
    auto point = [&](int i) {
        return FixedPoint{ToFixed(outline.points[i].x), ToFixed(outline.points[i].y)};
    };
    auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[i]); };
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        // Contour ends must not run backwards or past the point array, since the tags and points
        // below are read without further checks.
        if (last < first || last >= outline.n_points) return false;
        FixedPoint start = point(first);
        int i = first;
        int limit = last;
        if (tag(first) == FT_CURVE_TAG_CUBIC) return false;
        if (tag(first) == FT_CURVE_TAG_CONIC) {
            // The contour starts on its last point when that one is on the
            // curve, else halfway between its first and last points.
            if (tag(last) == FT_CURVE_TAG_ON) {
                start = point(last);
                // The last point has become the start, so it is left out of the walk; i stays on
                // the first point, which is still to be written as a control point.
                --limit;
            } else {
                const FixedPoint a = point(first), b = point(last);
                // Between two conic points the curve passes through their midpoint. The sum is
                // taken in 64 bits because two 16.16 values can overflow 32.
                start = {static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                         static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
            }
        } else {
            ++i;
        }
        writer.BeginPolygon(start);
        while (i <= limit) {
            if (tag(i) == FT_CURVE_TAG_ON) {
                writer.Line(point(i++));
            } else if (tag(i) == FT_CURVE_TAG_CONIC) {
                std::vector<FixedPoint> run;
                while (i <= limit && tag(i) == FT_CURVE_TAG_CONIC) run.push_back(point(i++));
                if (i <= limit) {
                    if (tag(i) != FT_CURVE_TAG_ON) return false;
                    run.push_back(point(i++));
                } else {
                    // A run that reaches the end of the contour closes on the start point, which
                    // is written out because a quadratic record must end on the curve.
                    run.push_back(start);
                }
                writer.QSpline(run);
            } else {
                // Cubic control points come in pairs; a lone one makes the outline invalid.
                if (i + 1 > limit || tag(i + 1) != FT_CURVE_TAG_CUBIC) return false;
                const FixedPoint c1 = point(i), c2 = point(i + 1);
                i += 2;
                writer.Cubic(c1, c2, i <= limit ? point(i++) : start);
            }
        }
        writer.EndPolygon();
        first = last + 1;
    }
    return true;
}

// The shift rounds towards minus infinity, also below zero: -10 (in 1/64 pixel) gives -1, where a
// division would give 0.
int32_t FloorPixels(FT_Pos v) {
    return static_cast<int32_t>(v >> 6);
}
int32_t CeilPixels(FT_Pos v) {
    return static_cast<int32_t>((v + 63) >> 6);
}

}  // namespace

CZOutlineFont::~CZOutlineFont() {
    Close();
}

void CZOutlineFont::Close() {
    if (m_face) {
        // The mutex is taken only when there is a face to release.
        std::lock_guard<std::mutex> lock(ZFontMutex());
        FT_Done_Face(m_face);
    }
    m_face = nullptr;
    m_pixelHeight = 0;
    m_path.clear();
    m_faceIndex = 0;
}

bool CZOutlineFont::Open(const char* face, int32_t style, int32_t pixelHeight) {
    // Runs before the lock below is taken, because Close locks the same mutex and std::mutex is
    // not recursive. It also means that a failed Open leaves the font closed.
    Close();
    if (pixelHeight <= 0) return false;
    std::string path;
    int32_t faceIndex = 0;
    if (!ZFindFontFile(face, style, path, faceIndex)) return false;

    std::lock_guard<std::mutex> lock(ZFontMutex());
    FT_Library library = ZFreeTypeLibrary();
    if (!library) return false;
    FT_Face opened = nullptr;
    if (FT_New_Face(library, path.c_str(), faceIndex, &opened) != 0) return false;
    // A face of bitmaps only has no outlines to give. The width 0 tells FreeType to use the height
    // for both directions. Until this succeeds the face is held only in the local variable, so the
    // failure path has to release it here.
    if (!FT_IS_SCALABLE(opened) || FT_Set_Pixel_Sizes(opened, 0, static_cast<FT_UInt>(pixelHeight)) != 0) {
        FT_Done_Face(opened);
        return false;
    }
    m_face = opened;
    m_pixelHeight = pixelHeight;
    m_path = std::move(path);
    m_faceIndex = faceIndex;
    return true;
}

int32_t CZOutlineFont::GetGlyphOutline(uint8_t code, std::vector<uint8_t>& out, ZGlyphMetrics& metrics) {
    out.clear();
    metrics = ZGlyphMetrics{};
    if (!m_face) return -1;
    std::lock_guard<std::mutex> lock(ZFontMutex());
    const FT_UInt glyph = FT_Get_Char_Index(m_face, ZWindows1252CodePoint(code));
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return -1;
    // The slot belongs to the face and is overwritten by the next FT_Load_Glyph, so everything is
    // read from it while the lock is held.
    const FT_GlyphSlot slot = m_face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return -1;

    FT_BBox box{};
    // The control box also encloses the off-curve points, so it can be larger than the visible
    // shape.
    FT_Outline_Get_CBox(&slot->outline, &box);
    const auto pixels = [](FT_Pos v) {
        // Rounds to the nearest pixel: an advance of 544 (8.5 pixels) gives (544 + 32) >> 6 = 9.
        return static_cast<int16_t>(std::clamp<int64_t>((static_cast<int64_t>(v) + 32) >> 6, -32768, 32767));
    };
    metrics.cellIncX = pixels(slot->advance.x);
    metrics.cellIncY = pixels(slot->advance.y);
    // A space leaves here with its advance filled in and its box and origin still 0.
    if (slot->outline.n_contours <= 0) return 0;
    // The box grows outwards to whole pixels: xMin -10 and xMax 70 give -1 and 2, a width of 3.
    metrics.blackBoxX = CeilPixels(box.xMax) - FloorPixels(box.xMin);
    metrics.blackBoxY = CeilPixels(box.yMax) - FloorPixels(box.yMin);
    metrics.originX = FloorPixels(box.xMin);
    metrics.originY = CeilPixels(box.yMax);

    if (!ConvertOutline(slot->outline, out)) {
        // Contours converted before the bad one are already in out, so they are dropped.
        out.clear();
        return -1;
    }
    return static_cast<int32_t>(out.size());
}
