#pragma once
// FreeType as the oracle of the glyph tests: a font file opened by FreeType
// on its own (2048-pixel em, unhinted, as the glyph layer opens it), its
// decomposition of a glyph, the exact area the curves enclose, and the
// Windows-1252 reading of a byte by the C library's converter.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include "geometry/text/GlyphOutline.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zoracle {

// --- FreeType as the oracle -------------------------------------------------

struct ZSegment {
    int32_t kind = zglyph::kStart;
    CZVector2 c1, c2, p;
};
using ZContour = std::vector<ZSegment>;

inline CZVector2 Pixels(const FT_Vector* v) {
    return {v->x / 64.0f, v->y / 64.0f};
}

inline int MoveTo(const FT_Vector* to, void* user) {
    auto& contours = *static_cast<std::vector<ZContour>*>(user);
    contours.push_back({{zglyph::kStart, {}, {}, Pixels(to)}});
    return 0;
}
inline int LineTo(const FT_Vector* to, void* user) {
    static_cast<std::vector<ZContour>*>(user)->back().push_back({zglyph::kLine, {}, {}, Pixels(to)});
    return 0;
}
inline int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<std::vector<ZContour>*>(user)->back().push_back(
        {zglyph::kQuadratic, Pixels(c), {}, Pixels(to)});
    return 0;
}
inline int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<std::vector<ZContour>*>(user)->back().push_back(
        {zglyph::kCubic, Pixels(c1), Pixels(c2), Pixels(to)});
    return 0;
}

// The Windows-1252 code point of a byte, by the C library's converter (the
// five unassigned bytes keep their value).
inline char32_t CodePoint1252(uint8_t byte) {
    iconv_t cd = iconv_open("UTF-32LE", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return byte;
    char in[1] = {static_cast<char>(byte)};
    char out[4] = {};
    char* pin = in;
    char* pout = out;
    size_t inLeft = 1, outLeft = 4;
    const size_t done = iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return byte;
    uint32_t cp = 0;
    std::memcpy(&cp, out, 4);
    return cp;
}

// One font file opened by FreeType on its own, as the glyph layer opens it:
// a 2048-pixel em, unhinted.
class ZOracleFont {
public:
    ZOracleFont(const std::string& path, int32_t index) {
        FT_Init_FreeType(&m_library);
        if (FT_New_Face(m_library, path.c_str(), index, &m_face) != 0) m_face = nullptr;
        if (m_face) FT_Set_Pixel_Sizes(m_face, 0, 2048);
    }
    ~ZOracleFont() {
        if (m_face) FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    bool Load(uint8_t code) {
        return m_face && FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, CodePoint1252(code)),
                                       FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
    }
    std::vector<ZContour> Decompose() {
        std::vector<ZContour> contours;
        FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
        FT_Outline_Decompose(&m_face->glyph->outline, &funcs, &contours);
        return contours;
    }
    float Advance() const { return static_cast<float>((m_face->glyph->advance.x + 32) >> 6); }
    int32_t Orientation() { return FT_Outline_Get_Orientation(&m_face->glyph->outline); }
    // The left edge of the glyph's control box, pixels from the pen.
    float XMin() {
        FT_BBox box{};
        FT_Outline_Get_CBox(&m_face->glyph->outline, &box);
        return box.xMin / 64.0f;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

inline bool Near(const CZVector2& a, const CZVector2& b) {
    return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f;
}

// FreeType's contours less what the outline's filters drop: lines to the
// first or last point, curves that end there and whose controls are there
// too; contours of two points or fewer.
inline std::vector<ZContour> Filtered(const std::vector<ZContour>& contours) {
    std::vector<ZContour> out;
    for (const ZContour& contour : contours) {
        ZContour kept;
        for (const ZSegment& s : contour) {
            if (s.kind != zglyph::kStart) {
                const bool atEnds = Near(s.p, kept.front().p) || Near(s.p, kept.back().p);
                if (s.kind == zglyph::kLine && atEnds) continue;
                if (s.kind == zglyph::kQuadratic && atEnds && Near(s.p, s.c1)) continue;
                if (s.kind == zglyph::kCubic && atEnds && Near(s.p, s.c1) && Near(s.p, s.c2)) continue;
            }
            kept.push_back(s);
        }
        if (kept.size() > 2) out.push_back(kept);
    }
    return out;
}

inline std::vector<ZContour> ContoursOf(const CZGlyphOutline& outline) {
    std::vector<ZContour> out;
    for (int32_t i = 0; i < outline.GetContourCount(); ++i) {
        const CZGlyphContour& contour = outline.GetContour(i);
        if (contour.IsEmpty()) continue;
        ZContour c;
        const CZGlyphNode* node = contour.first;
        do {
            c.push_back({node->kind, node->control1, node->control2, node->point});
            node = node->next;
        } while (node != contour.first);
        out.push_back(c);
    }
    return out;
}

// --- Exact curves -------------------------------------------------------------

inline CZVector2 Lerp(const CZVector2& a, const CZVector2& b, float t) {
    return a + (b - a) * t;
}

inline CZVector2 Evaluate(const ZSegment& s, const CZVector2& from, float t) {
    if (s.kind == zglyph::kQuadratic) return Lerp(Lerp(from, s.c1, t), Lerp(s.c1, s.p, t), t);
    if (s.kind == zglyph::kCubic) {
        const CZVector2 a = Lerp(from, s.c1, t), b = Lerp(s.c1, s.c2, t), c = Lerp(s.c2, s.p, t);
        return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
    }
    return Lerp(from, s.p, t);
}

// The derivative, for Green's theorem.
inline CZVector2 Derivative(const ZSegment& s, const CZVector2& from, float t) {
    if (s.kind == zglyph::kQuadratic) return ((s.c1 - from) * (1 - t) + (s.p - s.c1) * t) * 2.0f;
    if (s.kind == zglyph::kCubic) {
        const float u = 1 - t;
        return ((s.c1 - from) * (u * u) + (s.c2 - s.c1) * (2 * u * t) + (s.p - s.c2) * (t * t)) * 3.0f;
    }
    return s.p - from;
}

// Signed area enclosed by FreeType's contours (closing line included), by
// Green's theorem with three-point Gauss-Legendre quadrature, which is exact
// for the polynomial integrands of lines, quadratics and cubics.
inline double ExactArea(const std::vector<ZContour>& contours, double& perimeter) {
    const double nodes[3] = {0.5 - std::sqrt(0.15), 0.5, 0.5 + std::sqrt(0.15)};
    const double weights[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
    double area = 0.0;
    perimeter = 0.0;
    for (const ZContour& contour : contours) {
        std::vector<ZSegment> segments(contour.begin() + 1, contour.end());
        segments.push_back({zglyph::kLine, {}, {}, contour.front().p});
        CZVector2 from = contour.front().p;
        for (const ZSegment& s : segments) {
            for (int k = 0; k < 3; ++k) {
                const auto t = static_cast<float>(nodes[k]);
                const CZVector2 p = Evaluate(s, from, t), d = Derivative(s, from, t);
                area += weights[k] * 0.5 * (static_cast<double>(p.x) * d.y - static_cast<double>(p.y) * d.x);
            }
            CZVector2 q = from;
            for (int k = 1; k <= 32; ++k) {
                const CZVector2 r = Evaluate(s, from, k / 32.0f);
                perimeter += std::hypot(r.x - q.x, r.y - q.y);
                q = r;
            }
            from = s.p;
        }
    }
    return area;
}

inline double PolygonArea(const CZGlyphContour& contour) {
    double sum = 0.0;
    const CZGlyphNode* node = contour.first;
    if (!node) return 0.0;
    do {
        sum += static_cast<double>(node->point.x) * node->next->point.y -
               static_cast<double>(node->next->point.x) * node->point.y;
        node = node->next;
    } while (node != contour.first);
    return sum * 0.5;
}

inline double DistanceToSegment(const CZVector2& p, const CZVector2& a, const CZVector2& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace zoracle
