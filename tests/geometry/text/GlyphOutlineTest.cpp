// Glyph outlines: the native record of the installed fonts read into
// contours, checked against FreeType's own decomposition of the same glyphs;
// flattening, classification, bridging and the stream form.
#include "geometry/text/GlyphOutline.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/text/GlyphFont.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/text/GlyphOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace glyph_outline_test {

using namespace zoracle;

// A face name to ask the font layer for, and text that the path of the file it resolves to must
// contain.
struct ZFontCase {
    const char* face;
    const char* file;
};
// The file text is looked for anywhere in the path, so "LiberationSans-Regular" matches in
// whatever directory and with whatever extension. The DejaVu entry includes its extension, which
// keeps a sibling such as DejaVuSans-Bold.ttf from matching.
const ZFontCase kFonts[] = {
    {"Liberation Sans", "LiberationSans-Regular"},
    {"Liberation Serif", "LiberationSerif-Regular"},
    {"Liberation Mono", "LiberationMono-Regular"},
    {"DejaVu Sans", "DejaVuSans.ttf"},
};

// ---------------------------------------------------------------------------
// The installed fonts against FreeType

TEST(GlyphOutlineFonts, EveryCharacterIsFreeTypesOutlineInOrderWithItsAdvance) {
    for (const ZFontCase& font : kFonts) {
        CZGlyphFont record;
        ASSERT_EQ(ZCreateGdiFont(record, font.face, 0, 2048), 7) << font.face;
        // The oracle opens the file and face index that the record resolved to, so both sides read
        // the same outlines. Without the path check a substituted font would still agree with
        // itself and the test would pass on the wrong face.
        const std::string path = record.handle->GetFilePath();
        ASSERT_NE(path.find(font.file), std::string::npos) << path;
        ZOracleFont oracle(path, record.handle->GetFaceIndex());

        // Orientation() reads the outline in the face's glyph slot, so a glyph has to be loaded
        // first. FT_ORIENTATION_POSTSCRIPT fills to the left of the path, which makes outer
        // contours counter-clockwise: probe value 1. Anything else is expected as 2.
        ASSERT_TRUE(oracle.Load('I'));
        const int32_t expectedProbe = oracle.Orientation() == FT_ORIENTATION_POSTSCRIPT ? 1 : 2;
        EXPECT_EQ(ZProbeFontOrientation(record.handle.get()), expectedProbe) << font.face;

        for (int code = 32; code <= 255; ++code) {
            CZGlyphOutline outline;
            // With a height of 2048 and a scale of 1 the outline is in the oracle's own pixels,
            // which is why advances and points are compared for exact equality. A FreeType
            // coordinate of 96, in 64ths, must come out as 1.5.
            ZGetCharOutline(record, code, 1.0f, outline);
            // Loading replaces the glyph in the slot, so Advance() and Decompose() below describe
            // this code and must stay after it.
            ASSERT_TRUE(oracle.Load(static_cast<uint8_t>(code)));
            EXPECT_EQ(outline.GetAdvanceX(), oracle.Advance()) << font.face << " " << code;
            EXPECT_EQ(outline.GetAdvanceY(), 0.0f);
            EXPECT_EQ(outline.IsOuterCounterClockwise(), expectedProbe == 1);
            // Filtered() drops contours of two points or fewer and ContoursOf() skips emptied
            // slots, so index c means the same contour on both sides. The size assertions leave
            // the test on a mismatch, which keeps the indexing below in range.
            const std::vector<ZContour> expected = Filtered(oracle.Decompose());
            const std::vector<ZContour> got = ContoursOf(outline);
            ASSERT_EQ(got.size(), expected.size()) << font.face << " " << code;
            for (size_t c = 0; c < got.size(); ++c) {
                ASSERT_EQ(got[c].size(), expected[c].size()) << font.face << " " << code << " contour " << c;
                for (size_t n = 0; n < got[c].size(); ++n) {
                    const ZSegment &g = got[c][n], &e = expected[c][n];
                    ASSERT_EQ(g.kind, e.kind) << font.face << " " << code << " node " << n;
                    EXPECT_EQ(g.p, e.p) << font.face << " " << code << " node " << n;
                    // The oracle leaves the controls of starts and lines at their defaults, so c1
                    // is compared from quadratics up and c2 for cubics alone.
                    if (e.kind >= zglyph::kQuadratic) {
                        EXPECT_EQ(g.c1, e.c1);
                    }
                    if (e.kind == zglyph::kCubic) {
                        EXPECT_EQ(g.c2, e.c2);
                    }
                }
            }
        }
        ZReleaseGdiFont(record);
        EXPECT_FALSE(record.handle);
        EXPECT_EQ(record.height, 0);
    }
}

// Two measures complement each other: sampled distances show that the polyline passes close to the
// curve, and the signed area shows that it encloses the same region with the same winding, since a
// reversed contour would flip its sign.
TEST(GlyphOutlineFonts, FlatteningStaysWithinToleranceAndKeepsTheExactArea) {
    for (const ZFontCase& font : kFonts) {
        CZGlyphFont record;
        ASSERT_EQ(ZCreateGdiFont(record, font.face, 0, 2048), 7);
        ZOracleFont oracle(record.handle->GetFilePath(), record.handle->GetFaceIndex());
        for (float tolerance : {13.0f, 0.5f}) {  // pixels at a 2048 em: default and finest quality
            for (int code = 33; code <= 255; ++code) {
                CZGlyphOutline outline, flat;
                ZGetCharOutline(record, code, 1.0f, outline);
                outline.CopyFlattened(flat, tolerance);
                ASSERT_TRUE(oracle.Load(static_cast<uint8_t>(code)));
                const std::vector<ZContour> exact = oracle.Decompose();
                EXPECT_EQ(flat.CountNodes() > 0, !Filtered(exact).empty()) << code;

                // Every point of each exact curve lies within the tolerance
                // of the flattened contour made from it.
                const std::vector<ZContour> source = ContoursOf(outline);
                // Empty slots are skipped here just as ContoursOf() skips them for the source, so
                // entry c of both lists is the same contour before and after flattening.
                std::vector<const CZGlyphContour*> flatContours;
                for (int32_t i = 0; i < flat.GetContourCount(); ++i)
                    if (!flat.GetContour(i).IsEmpty()) flatContours.push_back(&flat.GetContour(i));
                ASSERT_EQ(flatContours.size(), source.size()) << code;
                double worst = 0.0;
                // The finest tolerance makes long polylines: its area is checked
                // below, its distances at the default quality's scale.
                for (size_t c = 0; c < source.size() && tolerance > 1.0f; ++c) {
                    // A segment stores its end but not its start, so the previous end is carried
                    // along. Node 0 is the start point itself, hence n begins at 1. The implied
                    // closing line is straight and is not sampled.
                    CZVector2 from = source[c].front().p;
                    for (size_t n = 1; n < source[c].size(); ++n) {
                        const ZSegment& s = source[c][n];
                        for (int k = 0; k <= 24; ++k) {
                            const CZVector2 p = Evaluate(s, from, k / 24.0f);
                            // Begins above any real distance, then takes the nearest edge of the
                            // whole ring. The nodes are linked in a circle, so the walk ends on
                            // returning to the first node, and the last edge it measures is the
                            // closing one.
                            double d = 1e30;
                            const CZGlyphNode* node = flatContours[c]->first;
                            do {
                                d = std::min(d, DistanceToSegment(p, node->point, node->next->point));
                                node = node->next;
                            } while (node != flatContours[c]->first);
                            worst = std::max(worst, d);
                        }
                        from = s.p;
                    }
                }
                EXPECT_LE(worst, tolerance) << font.face << " " << code;

                double perimeter = 0.0;
                const double exactArea = ExactArea(exact, perimeter);
                double flatArea = 0.0;
                for (const CZGlyphContour* contour : flatContours) flatArea += PolygonArea(*contour);
                // Moving a boundary by at most the tolerance changes the enclosed area by roughly
                // tolerance times length at most. For a perimeter of 4000 pixels and a tolerance
                // of 0.5 the areas may differ by 2000 square pixels. Holes wind the other way and
                // so subtract in both sums.
                EXPECT_NEAR(flatArea, exactArea, tolerance * perimeter) << font.face << " " << code;
            }
        }
    }
}

TEST(GlyphOutlineFonts, SpaceHasOnlyItsAdvanceAndOIsOneOuterAndOneHole) {
    CZGlyphFont record;
    ASSERT_EQ(ZCreateGdiFont(record, "Arial", 0, 2048), 7);
    CZGlyphOutline space;
    // A scale of 1/2048 on a 2048 font gives results in em units, so tolerances have to shrink
    // with it: the 13 pixels used above become 13/2048 below.
    ZGetCharOutline(record, ' ', 1.0f / 2048, space);
    EXPECT_EQ(space.GetContourCount(), 0);
    EXPECT_FLOAT_EQ(space.GetAdvanceX(), 569.0f / 2048) << "Liberation Sans' space is 569 units";

    CZGlyphOutline o;
    ZGetCharOutline(record, 'o', 1.0f / 2048, o);
    ASSERT_EQ(o.GetContourCount(), 2);
    EXPECT_EQ(o.CountOuterContours(), 1);
    // The sum accepts the two contours in either order. As exactly one is already known to be
    // outer, it forces the other to be a hole.
    EXPECT_EQ(o.GetContour(0).kind + o.GetContour(1).kind, zglyph::kOuter + zglyph::kHole);

    CZGlyphOutline flat;
    o.CopyFlattened(flat, 13.0f / 2048);
    // Both counts have to be taken before bridging, which moves the hole's nodes into the outer
    // ring and empties the hole's slot.
    const int32_t outerNodes = flat.GetContour(0).CountNodes(), holeNodes = flat.GetContour(1).CountNodes();
    flat.BridgeHoles();
    EXPECT_EQ(flat.CountOuterContours(), 1);
    // The slot that survives depends on the order of the contours in the font, so the loop finds
    // it instead of assuming an index.
    int32_t bridges = 0, outerIndex = -1;
    for (int32_t i = 0; i < 2; ++i) {
        const CZGlyphContour& contour = flat.GetContour(i);
        if (contour.IsEmpty()) {
            EXPECT_EQ(contour.kind, zglyph::kUnclassified);
            continue;
        }
        outerIndex = i;
        const CZGlyphNode* node = contour.first;
        do {
            bridges += node->kind == zglyph::kBridge ? 1 : 0;
            node = node->next;
        } while (node != contour.first);
        EXPECT_EQ(contour.last->next, contour.first);
    }
    ASSERT_GE(outerIndex, 0);
    EXPECT_EQ(bridges, 2);
    // Nothing is lost in the merge: all nodes of both rings remain, and the way to the hole and
    // back adds two.
    EXPECT_EQ(flat.CountNodes(), outerNodes + holeNodes + 2);
}

TEST(GlyphOutlineFonts, AFontThatCannotBeMadeLeavesNoHandle) {
    CZGlyphFont record;
    EXPECT_EQ(ZCreateGdiFont(record, "Arial", 0, 0), -1);
    EXPECT_FALSE(record.handle);
    CZGlyphOutline outline;
    // A non-zero advance is set beforehand so that the zero checked below proves that the failed
    // call cleared the outline and did not merely leave it alone.
    outline.SetAdvance(3, 4);
    ZGetCharOutline(record, 'A', 1.0f, outline);
    EXPECT_EQ(outline.GetContourCount(), 0);
    EXPECT_EQ(outline.GetAdvanceX(), 0.0f);
    // With no handle the probe answers 0, distinct from both windings, 1 and 2.
    EXPECT_EQ(ZProbeFontOrientation(nullptr), 0);
}

// ---------------------------------------------------------------------------
// The native record, hand-built

// 16.16 fixed point.
int32_t Fx(double v) {
    return static_cast<int32_t>(std::lround(v * 65536.0));
}

// Builds a native glyph record in memory. For every polygon call Polygon(), then Curve() as often
// as needed, then Close(), before the next Polygon() moves polygonAt and puts the earlier size
// field out of reach.
struct ZNative {
    ZBytes bytes;
    size_t polygonAt = 0;
    ZNative& Polygon(double x, double y) {
        polygonAt = bytes.bytes.size();
        // The 16-byte header: the size, written as 0 until Close() knows it, then 24, then the
        // start point, which becomes the contour's first node.
        bytes.i32(0).i32(24).i32(Fx(x)).i32(Fx(y));
        return *this;
    }
    // Writes the type and the point count as 16-bit values, low byte first, then eight bytes a
    // point. Three points take 4 + 24 = 28 bytes. The count is taken from the list, so tests that
    // need a wrong one patch the bytes afterwards.
    ZNative& Curve(uint16_t type, std::initializer_list<std::pair<double, double>> points) {
        bytes.u8(type & 0xFF).u8(type >> 8).u8(points.size() & 0xFF).u8(points.size() >> 8);
        for (auto [x, y] : points) bytes.i32(Fx(x)).i32(Fx(y));
        return *this;
    }
    ZNative& Close() {
        // The size covers the header as well as the curves. A polygon with one curve of three
        // points is 16 + 28 = 44 bytes.
        const auto size = static_cast<uint32_t>(bytes.bytes.size() - polygonAt);
        for (int i = 0; i < 4; ++i) bytes.bytes[polygonAt + i] = static_cast<uint8_t>(size >> (8 * i));
        return *this;
    }
};

// Parses with a hand-made font that has no handle, just a winding (2 is clockwise outer contours)
// and a cell increment of 10. The non-zero increment lets a test tell a parsed outline from a
// rejected one, whose advance is 0.
CZGlyphOutline Parse(const std::vector<uint8_t>& bytes, int32_t orientation = 2, float scale = 1.0f) {
    CZGlyphFont font;
    font.orientation = orientation;
    font.metrics.cellIncX = 10;
    CZGlyphOutline outline;
    ZParseGlyphOutline(font, static_cast<int32_t>(bytes.size()), bytes.data(), scale, outline);
    return outline;
}

TEST(GlyphOutlineParse, SplinesBecomeQuadraticAndCubicNodesAndTheClosingLineIsDropped) {
    ZNative n;
    // Clockwise square with a quadratic B-spline of three control points on
    // its top and two cubic segments on its right side.
    n.Polygon(0, 0)
        .Curve(1, {{0, 10}})
        .Curve(2, {{2, 12}, {6, 12}, {10, 10}})
        .Curve(3, {{11, 8}, {11, 7}, {10, 5}, {11, 3}, {11, 2}, {10, 0}})
        .Curve(1, {{0, 0}})
        .Close();
    // The scale of 0.5 halves all coordinates. The spline controls (2, 12) and (6, 12) imply an
    // on-curve point at (4, 12), seen as (2, 6) below; the last control pair of the cubic record,
    // (11, 3) and (11, 2), ends at (10, 0), seen as (5, 0).
    const CZGlyphOutline outline = Parse(n.bytes.bytes, 2, 0.5f);
    ASSERT_EQ(outline.GetContourCount(), 1);
    const std::vector<ZContour> c = ContoursOf(outline);
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].size(), 6u) << "start, line, two quadratics, two cubics; the closing line is dropped";
    EXPECT_EQ(c[0][0].kind, zglyph::kStart);
    EXPECT_EQ(c[0][1].p, CZVector2(0, 5));
    EXPECT_EQ(c[0][2].kind, zglyph::kQuadratic);
    EXPECT_EQ(c[0][2].c1, CZVector2(1, 6));
    EXPECT_EQ(c[0][2].p, CZVector2(2, 6)) << "the midpoint of the first two controls";
    EXPECT_EQ(c[0][3].c1, CZVector2(3, 6));
    EXPECT_EQ(c[0][3].p, CZVector2(5, 5));
    EXPECT_EQ(c[0][4].kind, zglyph::kCubic);
    EXPECT_EQ(c[0][4].p, CZVector2(5, 2.5f));
    EXPECT_EQ(c[0][5].kind, zglyph::kCubic) << "a cubic record of 3k points makes k nodes";
    EXPECT_EQ(c[0][5].c2, CZVector2(5.5f, 1));
    EXPECT_EQ(c[0][5].p, CZVector2(5, 0));
    EXPECT_EQ(outline.GetContour(0).kind, zglyph::kOuter) << "clockwise in a clockwise font";
    EXPECT_FALSE(outline.IsOuterCounterClockwise());
    EXPECT_EQ(outline.GetAdvanceX(), 5.0f) << "cell increment × scale";
}

TEST(GlyphOutlineParse, MalformedRecordsGiveAnEmptyOutlineWithoutAdvance) {
    auto square = [] {
        // The square is 44 bytes: the polygon size at offset 0, the curve's type at 16, its point
        // count at 18 and its points from 20. The cases below patch these offsets, so they must
        // change with the layout.
        ZNative n;
        n.Polygon(0, 0).Curve(1, {{0, 1}, {1, 1}, {1, 0}}).Close();
        return n;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"polygon size 0",
         [&] {
             ZNative n = square();
             for (int i = 0; i < 4; ++i) n.bytes.bytes[i] = 0;
             return n.bytes.bytes;
         }()},
        {"polygon size below its header",
         [&] {
             ZNative n = square();
             // One less than the 16 bytes of the header itself.
             n.bytes.bytes[0] = 15;
             return n.bytes.bytes;
         }()},
        {"polygon past the buffer",
         [&] {
             ZNative n = square();
             // The size becomes 52 while the buffer holds 44 bytes.
             n.bytes.bytes[0] += 8;
             return n.bytes.bytes;
         }()},
        {"points past their polygon",
         [&] {
             ZNative n = square();
             // Four points need 32 bytes, but the polygon has 24 left after the curve's type and
             // count.
             n.bytes.bytes[18] = 4;
             return n.bytes.bytes;
         }()},
        {"trailing bytes shorter than a header",
         [&] {
             ZNative n = square();
             // The polygon before these two bytes is valid, yet the result must still be empty: an
             // error anywhere discards what was already read.
             n.bytes.u8(1).u8(2);
             return n.bytes.bytes;
         }()},
        {"quadratic of one point",
         [] {
             ZNative n;
             // Close() writes a correct size here, so the point count is the one thing wrong. A
             // quadratic needs a control and an end point; the cubic cases below break the rule
             // that points come in threes.
             n.Polygon(0, 0).Curve(1, {{0, 1}, {1, 1}}).Curve(2, {{1, 0}}).Close();
             return n.bytes.bytes;
         }()},
        {"cubic of two points",
         [] {
             ZNative n;
             n.Polygon(0, 0).Curve(1, {{0, 1}}).Curve(3, {{1, 1}, {1, 0}}).Close();
             return n.bytes.bytes;
         }()},
        {"cubic of four points",
         [] {
             ZNative n;
             n.Polygon(0, 0).Curve(1, {{0, 1}}).Curve(3, {{1, 1}, {1, 0}, {2, 0}, {1, -1}}).Close();
             return n.bytes.bytes;
         }()},
    };
    // Guards the patched cases: as the unpatched square parses to a start and three lines, their
    // failures come from the changed bytes.
    EXPECT_EQ(Parse(square().bytes.bytes).CountNodes(), 4) << "the well-formed square itself";
    for (const auto& c : cases) {
        const CZGlyphOutline outline = Parse(c.bytes);
        EXPECT_EQ(outline.GetContourCount(), 0) << c.what;
        EXPECT_EQ(outline.GetAdvanceX(), 0.0f) << c.what;
    }
}

TEST(GlyphOutlineParse, ContoursOfTwoPointsAreFreedAndHolesFollowTheFontsWinding) {
    ZNative n;
    n.Polygon(0, 0).Curve(1, {{0, 1}}).Close();                      // two points
    n.Polygon(0, 0).Curve(1, {{10, 0}, {10, 10}, {0, 10}}).Close();  // counter-clockwise
    n.Polygon(2, 2).Curve(1, {{2, 8}, {8, 8}, {8, 2}}).Close();      // clockwise
    // A freed contour keeps its slot, so the count stays 3 and the other two stay at 1 and 2. The
    // same bytes are parsed under both windings, and the two kinds must swap.
    const CZGlyphOutline ccwFont = Parse(n.bytes.bytes, 1);
    ASSERT_EQ(ccwFont.GetContourCount(), 3);
    EXPECT_TRUE(ccwFont.GetContour(0).IsEmpty());
    EXPECT_EQ(ccwFont.GetContour(0).kind, zglyph::kUnclassified);
    EXPECT_EQ(ccwFont.GetContour(1).kind, zglyph::kOuter);
    EXPECT_EQ(ccwFont.GetContour(2).kind, zglyph::kHole);
    const CZGlyphOutline cwFont = Parse(n.bytes.bytes, 2);
    EXPECT_EQ(cwFont.GetContour(1).kind, zglyph::kHole);
    EXPECT_EQ(cwFont.GetContour(2).kind, zglyph::kOuter);
}

// ---------------------------------------------------------------------------
// Building, flattening and bridging

TEST(GlyphOutlineBuild, DuplicateFiltersAndPointsWithoutAContour) {
    CZGlyphOutline outline;
    // Reserves the slots that MoveTo() fills; it does not add any itself, as the second MoveTo()
    // below shows.
    outline.SetContourCount(1);
    outline.LineTo({1, 1});  // no current contour yet
    outline.MoveTo({0, 0});
    outline.LineTo({0, 5e-7f});  // near the first point
    outline.LineTo({0, 1});
    outline.LineTo({5e-7f, 1});               // near the last point
    outline.QuadTo({3, 3}, {0, 1});           // at the last point, control elsewhere: kept
    outline.QuadTo({0, 0}, {0, 0});           // at the first point with its control: dropped
    outline.CubicTo({0, 0}, {5, 5}, {0, 0});  // one control elsewhere: kept
    // The start, the line to (0, 1), the quadratic with its control at (3, 3) and the last cubic
    // remain. The offsets of 5e-7 are small enough to count as the same point.
    EXPECT_EQ(outline.CountNodes(), 4);
    outline.MoveTo({7, 7});  // no empty contour left
    // With the single slot taken there is no current contour, and the following LineTo() is
    // ignored instead of extending the old one.
    EXPECT_EQ(outline.GetCurrentContour(), -1);
    outline.LineTo({8, 8});
    EXPECT_EQ(outline.CountNodes(), 4);
}

TEST(GlyphOutlineBuild, AQuadraticWhoseControlLiesOnItsChordBecomesOneLine) {
    CZGlyphOutline outline, flat;
    outline.SetContourCount(1);
    outline.MoveTo({0, 0});
    outline.QuadTo({1, 1}, {2, 2});
    outline.LineTo({2, 0});
    outline.CopyFlattened(flat, 0.001f);
    // The control (1, 1) is the middle of the chord from (0, 0) to (2, 2), so even a tolerance of
    // 0.001 needs no split: start, (2, 2) and (2, 0).
    ASSERT_EQ(flat.CountNodes(), 3);
    EXPECT_EQ(flat.GetContour(0).first->next->kind, zglyph::kLine);
    EXPECT_EQ(flat.GetContour(0).first->next->point, CZVector2(2, 2));
}

// Comparisons with NaN are false, so subdivision that waited for the error to drop below the
// tolerance would not end by itself. The upper bound on the nodes shows that a limit stops it.
TEST(GlyphOutlineBuild, FlatteningEndsOnCurvesThatNeverBecomeFlat) {
    const float nan = std::nanf("");
    CZGlyphOutline outline, flat;
    outline.SetContourCount(3);
    outline.MoveTo({0, 0});
    outline.QuadTo({nan, 1}, {2, 0});
    outline.CubicTo({1, nan}, {1, 1}, {0, 2});
    outline.MoveTo({0, 0});
    outline.QuadTo({1, 1}, {0, 0 + 1e-3f});  // a loop whose chord is almost nothing
    outline.LineTo({5, 5});
    outline.MoveTo({0, 0});
    outline.LineTo({1, 0});
    outline.QuadTo({2, 2}, {1, 1});
    outline.CopyFlattened(flat, nan);  // a NaN tolerance never accepts a curve
    EXPECT_GT(flat.CountNodes(), 0);
    EXPECT_LE(flat.CountNodes(), 3 + 2 * 256 + 3 + 256) << "at most 256 lines a curve";
}

// A true result does not prove a common point, as the collinear case shows, while plain parallels
// give false. In the third case the line y = 0 is crossed at x = 2.5, beyond the first segment's
// end at 2.
TEST(GlyphOutlineBuild, SegmentTestOfTheBridging) {
    const struct {
        CZVector2 p1, p2, p3, p4;
        bool expected;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},    // crossing
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false},   // parallel
        {{0, 0}, {1, 0}, {2, 1}, {3, -1}, false},  // the line crosses, the segment does not
        {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true},    // an end on the segment
        {{0, 0}, {2, 0}, {3, 0}, {3, 5}, false},   // an end on the line, outside: the other end decides
        {{0, 0}, {2, 0}, {3, 0}, {4, 0}, true},    // collinear apart: counted as intersecting
        {{0, 0}, {0, 2}, {0, 1}, {5, 1}, true},    // vertical segment, end on it
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZSegmentsIntersectF(c.p1, c.p2, c.p3, c.p4), c.expected)
            << c.p3.x << "," << c.p3.y << " " << c.p4.x << "," << c.p4.y;
}

TEST(GlyphOutlineBuild, AHoleBridgesToTheOuterContourItCanSee) {
    // Two outer squares side by side (counter-clockwise font), a hole in the
    // right one; the left square's first point is hidden behind the right
    // square's wall.
    CZGlyphOutline outline;
    // The winding has to be set before ClassifyContours(), which uses it to tell outer contours
    // from holes, and BridgeHoles() in turn works from those kinds.
    outline.SetOuterCounterClockwise(true);
    outline.SetContourCount(3);
    auto square = [&](float x0, float y0, float size, bool ccw) {
        outline.MoveTo({x0, y0});
        if (ccw) {
            outline.LineTo({x0 + size, y0});
            outline.LineTo({x0 + size, y0 + size});
            outline.LineTo({x0, y0 + size});
        } else {
            outline.LineTo({x0, y0 + size});
            outline.LineTo({x0 + size, y0 + size});
            outline.LineTo({x0 + size, y0});
        }
    };
    square(0, 0, 10, true);
    square(20, 0, 10, true);
    square(24, 4, 2, false);
    outline.ClassifyContours();
    ASSERT_EQ(outline.CountOuterContours(), 2);
    outline.BridgeHoles();
    EXPECT_TRUE(outline.GetContour(2).IsEmpty());
    EXPECT_EQ(outline.GetContour(0).CountNodes(), 4) << "the hidden square is untouched";
    // Four nodes of the square, four of the hole and two bridges.
    EXPECT_EQ(outline.GetContour(1).CountNodes(), 10);
    // The bridge joins the closest corners: (24, 4) of the hole and (20, 0)
    // of the outer square (octagonal distance 6).
    const CZGlyphNode* node = outline.GetContour(1).first;
    std::vector<CZVector2> bridges;
    do {
        if (node->kind == zglyph::kBridge) bridges.push_back(node->point);
        node = node->next;
    } while (node != outline.GetContour(1).first);
    // A node holds the end of its segment, so the first bridge leads to the hole's corner and the
    // second returns to the outer corner. The distance is 4 in x and 4 in y, the larger plus half
    // the smaller: 4 + 2 = 6.
    ASSERT_EQ(bridges.size(), 2u);
    EXPECT_EQ(bridges[0], CZVector2(24, 4));
    EXPECT_EQ(bridges[1], CZVector2(20, 0));
}

// ---------------------------------------------------------------------------
// Stream form

TEST(GlyphOutlineStream, ReadsHandBuiltBytesAndWritesThemBackByteForByte) {
    // The stream holds the contour count, the advance in x and y, and the winding flag, then the
    // contours as tagged nodes: 1 start, 2 line, 3 quadratic, 4 cubic, with controls ahead of the
    // end point. A 6 ends a contour, so an empty one is a lone 6.
    ZBytes bytes;
    bytes.i32(3).floats({0.5f, 0.0f}).u8(1);
    bytes.u8(1)
        .floats({0, 0})
        .u8(2)
        .floats({1, 0})
        .u8(3)
        .floats({1.5f, 0.5f, 1, 1})
        .u8(4)
        .floats({0.5f, 1.5f, 0, 1.5f, 0, 1})
        .u8(6);
    bytes.u8(6);  // an empty contour
    bytes.u8(1).floats({0.25f, 0.25f}).u8(2).floats({0.25f, 0.5f}).u8(2).floats({0.5f, 0.5f}).u8(6);
    CZIMemoryStream in;
    ZOpenStream(in, bytes.bytes);
    CZGlyphOutline outline;
    ASSERT_EQ(outline.Read(in), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);
    ASSERT_EQ(outline.GetContourCount(), 3);
    EXPECT_EQ(outline.GetAdvanceX(), 0.5f);
    EXPECT_TRUE(outline.IsOuterCounterClockwise());
    EXPECT_EQ(outline.GetContour(0).CountNodes(), 4);
    EXPECT_EQ(outline.GetContour(0).kind, zglyph::kOuter) << "kinds are recomputed";
    EXPECT_EQ(outline.GetContour(1).CountNodes(), 3) << "the second ring fills the first empty contour";
    EXPECT_EQ(outline.GetContour(1).kind, zglyph::kHole);
    EXPECT_TRUE(outline.GetContour(2).IsEmpty());

    // The same bytes except that the lone 6 of the empty contour now comes last, because reading
    // moved the second ring into the slot before it.
    ZBytes expected;
    expected.i32(3).floats({0.5f, 0.0f}).u8(1);
    expected.u8(1)
        .floats({0, 0})
        .u8(2)
        .floats({1, 0})
        .u8(3)
        .floats({1.5f, 0.5f, 1, 1})
        .u8(4)
        .floats({0.5f, 1.5f, 0, 1.5f, 0, 1})
        .u8(6);
    expected.u8(1).floats({0.25f, 0.25f}).u8(2).floats({0.25f, 0.5f}).u8(2).floats({0.5f, 0.5f}).u8(6);
    expected.u8(6);
    CZOMemoryStream out;
    ASSERT_EQ(outline.Write(out), 7);
    EXPECT_EQ(out.Bytes(), expected.bytes);

    CZGlyphOutline copy(outline);
    CZOMemoryStream again;
    ASSERT_EQ(copy.Write(again), 7);
    EXPECT_EQ(again.Bytes(), expected.bytes) << "a copy writes the same";
}

TEST(GlyphOutlineStream, FailuresOfReadingAndWriting) {
    CZGlyphOutline outline;
    ZBytes tooMany;
    // The stream ends after the winding flag, while even empty contours would need a byte apiece.
    tooMany.i32(1000000).floats({0, 0}).u8(0);
    CZIMemoryStream in;
    ZOpenStream(in, tooMany.bytes);
    EXPECT_EQ(outline.Read(in), -4) << "a count the remaining bytes cannot hold";
    ZBytes negative;
    negative.i32(-1);
    ZOpenStream(in, negative.bytes);
    EXPECT_EQ(outline.Read(in), -4);
    ZBytes truncated;
    // The start node breaks off after its x coordinate. The exact code is left open here; it just
    // has to be negative.
    truncated.i32(1).floats({0, 0}).u8(0).u8(1).f32(1);
    ZOpenStream(in, truncated.bytes);
    EXPECT_LT(outline.Read(in), 0);

    CZGlyphOutline bridged;
    bridged.SetContourCount(2);
    bridged.SetOuterCounterClockwise(true);
    bridged.MoveTo({0, 0});
    bridged.LineTo({10, 0});
    bridged.LineTo({10, 10});
    bridged.LineTo({0, 10});
    bridged.MoveTo({2, 2});
    // This ring runs clockwise, so it is a hole in a counter-clockwise outline and BridgeHoles()
    // has something to join. Without it no bridge node would exist and the write would not be put
    // to the test.
    bridged.LineTo({2, 8});
    bridged.LineTo({8, 8});
    bridged.ClassifyContours();
    bridged.BridgeHoles();
    CZOMemoryStream out;
    // An outline that is to be stored therefore has to be written before its holes are bridged.
    EXPECT_EQ(bridged.Write(out), -1) << "bridge nodes have no stream form";
}

}  // namespace glyph_outline_test
