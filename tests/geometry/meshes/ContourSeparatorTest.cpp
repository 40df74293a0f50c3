// The separation solver against Boost.Geometry: its verdict on random
// star-shaped polygons agrees with covered_by (containment) and disjoint
// (separation); rectangles across or beside a rectangular target end inside
// it; a square across a larger one's edge is pushed out; and the solver's
// own cases.
#include "geometry/meshes/ContourSeparator.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace contour_separator_test {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false, true>;  // counter-clockwise, closed
using BLine = bg::model::linestring<BPoint>;

// Used in two ways: random pairs whose boundaries come nearer than this are thrown away, and moved
// rectangles may overshoot the target by this much. Coordinates are stored as float, whose spacing
// near 5 is about 5e-7, so rounding stays far below it and cannot turn a verdict.
constexpr double kClearance = 1e-4;

// Drops z, so everything Boost judges here is judged in the xy plane.
BPoint ToBoost(const CZVector3& p) {
    return {p.x, p.y};
}

// The polygon type is closed, so the first point is appended again at the end. The list must not
// be empty, because front() is read without a check.
BPolygon PolygonOf(const std::vector<CZVector3>& points) {
    BPolygon polygon;
    for (const CZVector3& p : points) bg::append(polygon.outer(), ToBoost(p));
    bg::append(polygon.outer(), ToBoost(points.front()));
    return polygon;
}

// Three or more points become a closed ring. Two points stay an open segment and one stays a lone
// vertex, since closing a segment would only run back over it.
BLine RingOf(const std::vector<CZVector3>& points) {
    BLine line;
    for (const CZVector3& p : points) bg::append(line, ToBoost(p));
    if (points.size() > 2) bg::append(line, ToBoost(points.front()));
    return line;
}

// A star-shaped polygon around centre: sorted angles, random radii,
// counter-clockwise.
std::vector<CZVector3> Star(std::mt19937& engine, int32_t n, double cx, double cy, double rmin, double rmax) {
    std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI), radius(rmin, rmax);
    std::vector<double> angles(static_cast<size_t>(n));
    for (double& a : angles) a = angle(engine);
    // Without the sort, successive points would jump about the centre and the edges could cross.
    // Radii are drawn only afterwards, so each is independent of its angle.
    std::sort(angles.begin(), angles.end());
    std::vector<CZVector3> out;
    for (double a : angles) {
        const double r = radius(engine);
        out.push_back(
            {static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a)), 0.0f});
    }
    return out;
}

// Boost's verdict on A against B: covered (containment) or apart (separation).
bool BoostVerdict(const std::vector<CZVector3>& a, const std::vector<CZVector3>& b, bool containment) {
    const BPolygon pb = PolygonOf(b);
    // One or two points enclose no area, so they are tested as a point or a segment instead of as
    // a polygon. covered_by accepts points on the boundary of B; disjoint fails on any shared
    // point, also when one shape lies wholly inside the other.
    if (a.size() == 1) {
        const BPoint p = ToBoost(a[0]);
        return containment ? bg::covered_by(p, pb) : bg::disjoint(p, pb);
    }
    if (a.size() == 2) {
        const BLine l = RingOf(a);
        return containment ? bg::covered_by(l, pb) : bg::disjoint(l, pb);
    }
    const BPolygon pa = PolygonOf(a);
    return containment ? bg::covered_by(pa, pb) : bg::disjoint(pa, pb);
}

// Vertices and boundaries at least the clearance apart, unless they cross.
bool KeptFromTouching(const std::vector<CZVector3>& a, const std::vector<CZVector3>& b) {
    const BLine ra = RingOf(a), rb = RingOf(b);
    for (const CZVector3& p : a)
        if (bg::distance(ToBoost(p), rb) < kClearance) return false;
    // A single point has no edge that a vertex of B could come near, so the loop above is enough
    // for it.
    if (a.size() >= 2)
        for (const CZVector3& p : b)
            if (bg::distance(ToBoost(p), ra) < kClearance) return false;
    if (a.size() >= 2) {
        // A distance of exactly zero means the boundaries cross, which is accepted: such a pair is
        // clearly neither contained nor apart. Only a narrow gap is refused.
        const double d = bg::distance(ra, rb);
        if (d > 0.0 && d < kClearance) return false;
    }
    return true;
}

// Expects x0 < x1 and y0 < y1; the corners then run counter-clockwise from the lower left.
std::vector<CZVector3> Rectangle(double x0, double y0, double x1, double y1) {
    return {{static_cast<float>(x0), static_cast<float>(y0), 0.0f},
            {static_cast<float>(x1), static_cast<float>(y0), 0.0f},
            {static_cast<float>(x1), static_cast<float>(y1), 0.0f},
            {static_cast<float>(x0), static_cast<float>(y1), 0.0f}};
}

// Takes the points by value, so the caller's list keeps its place and can be compared or reused.
std::vector<CZVector3> Moved(std::vector<CZVector3> points, const CZVector3& t) {
    for (CZVector3& p : points) p = p + t;
    return points;
}

TEST(ContourSeparator, VerdictsOnRandomPolygonsAgreeWithBoostGeometry) {
    std::mt19937 engine(7723);
    std::uniform_int_distribution<int32_t> countA(1, 12), countB(3, 12);
    std::uniform_real_distribution<double> place(-3.5, 3.5);
    // One solver serves every trial and both modes, so anything left over from a call with other
    // point counts would show up as a wrong verdict.
    CZContourSeparator separator;
    int agreedTrue[2] = {0, 0}, agreedFalse[2] = {0, 0};
    // The header has no increment because a rejected pair does not count. The kind of A depends on
    // trial, so a rejected pair is drawn again with the same kind.
    for (int trial = 0; trial < 4000;) {
        const std::vector<CZVector3> b = Star(engine, countB(engine), 0.0, 0.0, 1.0, 3.0);
        const int32_t n = countA(engine);
        // Some A large enough to hold B, some small and central (mostly held
        // by B), the rest anywhere.
        const bool big = trial % 5 == 0, central = trial % 5 == 1;
        // A big A has radii from 3.5, beyond B's largest of 3. A central A has its centre within
        // 0.7 of the origin on each axis and radii up to 0.6, against B's radii of 1 to 3.
        const double scatter = central ? 0.2 : 1.0, rmin = big ? 3.5 : 0.1,
                     rmax = big ? 5.0 : (central ? 0.6 : 1.5);
        const std::vector<CZVector3> a = Star(engine, n, big ? 0.0 : scatter * place(engine),
                                              big ? 0.0 : scatter * place(engine), rmin, rmax);
        if (!KeptFromTouching(a, b)) continue;
        ++trial;
        for (int mode = 0; mode < 2; ++mode) {
            const bool containment = mode == 1;
            separator.SetMode(containment ? CZContourSeparator::kContainment
                                          : CZContourSeparator::kSeparation);
            const bool expected = BoostVerdict(a, b, containment);
            ASSERT_EQ(separator.IsSatisfied(a, b), expected)
                << "trial " << trial << " mode " << mode << " a " << n << " points, b " << b.size();
            (expected ? agreedTrue : agreedFalse)[mode]++;
            // The solver moves nothing when the verdict is already right.
            CZVector3 t{1.0f, 1.0f, 1.0f};
            if (expected) {
                EXPECT_TRUE(separator.Separate(a, 1.0f, b, t));
                EXPECT_TRUE(t.IsZero());
            }
        }
    }
    // Guards the test itself: if the generator gave nearly always the same verdict in a mode,
    // agreement there would prove little.
    for (int mode = 0; mode < 2; ++mode) {
        EXPECT_GT(agreedTrue[mode], 200) << mode;
        EXPECT_GT(agreedFalse[mode], 200) << mode;
    }
}

TEST(ContourSeparator, RectanglesAcrossOrBesideARectangularTargetEndCoveredByIt) {
    std::mt19937 engine(7724);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CZContourSeparator separator;
    separator.SetMode(CZContourSeparator::kContainment);
    for (int trial = 0; trial < 400; ++trial) {
        const double W = 2.0 + 4.0 * unit(engine), H = 2.0 + 4.0 * unit(engine);
        const std::vector<CZVector3> b = Rectangle(0.0, 0.0, W, H);
        // At most 90% of the target in each direction, so a position that fits inside always
        // exists.
        const double w = (0.1 + 0.8 * unit(engine)) * W, h = (0.1 + 0.8 * unit(engine)) * H;
        // Along the edge: within the target's span; across it: straddling
        // (start), or wholly outside with a gap of up to a unit (beside).
        const bool beside = trial % 2 == 1;
        // Parity already chooses beside or straddling, so halving first gives each edge both
        // kinds. Trial 5, for example, is beside the left edge, and the eight combinations come 50
        // times each.
        const int edge = (trial / 2) % 4;  // 0 right, 1 top, 2 left, 3 bottom
        const bool vertical = edge == 0 || edge == 2;
        const double along = (vertical ? H - h : W - w) * unit(engine);
        const double extent = vertical ? w : h;
        // Beside, this is the gap to the edge. Straddling, it is the part still inside: with W =
        // 4, w = 2 and across = 0.5, the rectangle runs from 3.5 to 5.5 and keeps 0.5 inside.
        const double across = beside ? 0.01 + unit(engine) : (0.1 + 0.8 * unit(engine)) * extent;
        double x0 = 0.0, y0 = 0.0;
        switch (edge) {
            case 0:
                x0 = beside ? W + across : W - across, y0 = along;
                break;
            case 1:
                x0 = along, y0 = beside ? H + across : H - across;
                break;
            case 2:
                // x0 is the lower corner, so on the left and bottom edges the rectangle's own size
                // is subtracted too. A gap of 0.3 with w = 2 gives x0 = -2.3 and a right side at
                // -0.3.
                x0 = beside ? -across - w : across - w, y0 = along;
                break;
            default:
                x0 = along, y0 = beside ? -across - h : across - h;
                break;
        }
        const std::vector<CZVector3> a = Rectangle(x0, y0, x0 + w, y0 + h);
        CZVector3 t;
        // The return value is not checked here; the test judges only where the rectangle ends.
        separator.Separate(a, static_cast<float>(std::hypot(w, h)), b, t);
        EXPECT_EQ(t.z, 0.0f);
        for (const CZVector3& p : Moved(a, t)) {
            EXPECT_GE(p.x, -kClearance) << "trial " << trial;
            EXPECT_LE(p.x, W + kClearance) << "trial " << trial;
            EXPECT_GE(p.y, -kClearance) << "trial " << trial;
            EXPECT_LE(p.y, H + kClearance) << "trial " << trial;
        }
    }
}

TEST(ContourSeparator, ASquareAcrossALargerOnesEdgeIsPushedOut) {
    CZContourSeparator separator;
    separator.SetMode(CZContourSeparator::kSeparation);
    const std::vector<CZVector3> b = Rectangle(0.0, 0.0, 4.0, 4.0);
    for (const double depth : {0.2, 0.5, 0.8}) {
        // Depth 0.2 puts the square at x 3.8 to 4.8. Leaving to the right takes 0.2, while down
        // takes 2, up 3 and left 4.8, so the expected move is the depth along x alone.
        const std::vector<CZVector3> a = Rectangle(4.0 - depth, 1.0, 5.0 - depth, 2.0);
        CZVector3 t;
        separator.Separate(a, 1.4f, b, t);
        EXPECT_NEAR(t.x, depth, 1e-5);
        EXPECT_NEAR(t.y, 0.0, 1e-5);
        const BPolygon moved = PolygonOf(Moved(a, t));
        EXPECT_NEAR(bg::area(bg::model::multi_polygon<BPolygon>{}), 0.0, 0.0);
        std::vector<BPolygon> common;
        // The overlap is measured by area because the squares may still share an edge after the
        // move, which disjoint would reject though no interior is shared.
        bg::intersection(moved, PolygonOf(b), common);
        double area = 0.0;
        for (const BPolygon& p : common) area += bg::area(p);
        EXPECT_LT(area, 1e-5) << "no interior overlap left";
    }
}

TEST(ContourSeparator, TheSolversOwnCases) {
    CZContourSeparator separator;
    separator.SetMode(CZContourSeparator::kContainment);
    const std::vector<CZVector3> square = Rectangle(0.0, 0.0, 2.0, 2.0);

    // One point outside: to the nearest boundary point and 0.001 x margin in.
    const std::vector<CZVector3> point = {{3.0f, 1.0f, 5.0f}};
    CZVector3 t;
    EXPECT_TRUE(separator.Separate(point, 10.0f, square, t)) << "the second pass finds it inside";
    // The nearest boundary point is (2, 1), one unit to the left, and 0.001 x 10 goes further in,
    // so the point ends at x = 1.99.
    EXPECT_NEAR(t.x, -1.0f - 0.01f, 1e-5);
    EXPECT_NEAR(t.y, 0.0f, 1e-6);
    EXPECT_EQ(t.z, 0.0f) << "never a z component";

    // A square inside a larger one: done at once, no move.
    EXPECT_TRUE(separator.Separate(Rectangle(0.5, 0.5, 1.0, 1.0), 1.0f, square, t));
    // t still held the previous move, so this also shows that a call without a move clears it.
    EXPECT_TRUE(t.IsZero());

    // Straddling one edge: the outside corners are pulled back.
    EXPECT_TRUE(separator.Separate(Rectangle(1.5, 0.5, 2.5, 1.0), 1.0f, square, t));
    // The right side goes from 2.5 to 2.0, onto the boundary itself. An extra 0.001 x margin
    // inwards, as for the single point, would miss this tolerance.
    EXPECT_NEAR(t.x, -0.5f, 1e-5);
    EXPECT_NEAR(t.y, 0.0f, 1e-5);

    // Empty A or B.
    t = {1.0f, 1.0f, 1.0f};
    // Empty input returns false, yet t is still cleared, so a zero move alone does not tell
    // success from failure.
    EXPECT_FALSE(separator.Separate({}, 1.0f, square, t));
    EXPECT_TRUE(t.IsZero());
    t = {1.0f, 1.0f, 1.0f};
    EXPECT_FALSE(separator.Separate(square, 1.0f, {}, t));
    EXPECT_TRUE(t.IsZero());

    // z of the inputs is ignored; the work arrays keep the last sizes.
    std::vector<CZVector3> lifted = Rectangle(1.5, 0.5, 2.5, 1.0);
    for (CZVector3& p : lifted) p.z = 7.0f;
    separator.Separate(lifted, 1.0f, square, t);
    // The same rectangle as in the straddling case, so the move must be the same despite z = 7.
    EXPECT_NEAR(t.x, -0.5f, 1e-5);
    EXPECT_EQ(t.z, 0.0f);
    EXPECT_EQ(separator.GetStatesA().size(), 4u);
    EXPECT_EQ(separator.GetStatesB().size(), 4u);

    // More than 8 points: one pass only.
    std::vector<CZVector3> many;
    for (int i = 0; i < 10; ++i) {
        const double angle = 2.0 * M_PI * i / 10.0;
        // The ring spans x from 1.7 to 2.7 and stays within the square's height, so only a move to
        // the left is called for. Just its sign is checked below, since a single pass need not
        // bring every point inside.
        many.push_back({static_cast<float>(2.2 + 0.5 * std::cos(angle)),
                        static_cast<float>(1.0 + 0.5 * std::sin(angle)), 0.0f});
    }
    separator.Separate(many, 1.0f, square, t);
    EXPECT_LT(t.x, 0.0f);
    separator.Release();
    EXPECT_TRUE(separator.GetStatesA().empty());
}

}  // namespace contour_separator_test
