/*
 * Checks planar polygon functions against Boost.Geometry where it offers the same operation, and
 * against answers worked out by hand elsewhere. Polygons are open vertex lists wound either way,
 * which small helpers convert to Boost's types or generate for the clipping tests. The random
 * segment and orientation inputs sit on small integer or half-integer grids, so touching, parallel
 * and collinear cases turn up often. Ear clipping runs under several step tables, so its results
 * mostly pass through one shared check of count, winding, position and total area instead of being
 * compared with a fixed triangle list.
 */
#include "geometry/meshes/PolygonKernel.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/segment.hpp>
#include <boost/geometry/strategies/cartesian/side_by_triangle.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace polygon_kernel_test {

namespace bg = boost::geometry;

using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;
using BSegment = bg::model::segment<BPoint>;
using Polygon = std::vector<CZVector3>;

// Drops z, so every comparison made through this conversion is a planar one, whatever height the
// original point has.
BPoint B(const CZVector3& p) {
    return {p.x, p.y};
}

// The fixtures are open and wound both ways, while Boost's default polygon is closed and
// clockwise. bg::correct closes the ring and reverses it where needed; without it the within and
// covered_by answers could not be relied on.
BPolygon ToBoost(const Polygon& polygon) {
    BPolygon out;
    for (const CZVector3& p : polygon) bg::append(out.outer(), B(p));
    bg::correct(out);
    return out;
}

Polygon FromXY(std::initializer_list<std::pair<float, float>> xy) {
    Polygon out;
    for (const auto& [x, y] : xy) out.push_back({x, y, 0.0f});
    return out;
}

// Integer fixtures with every kind of edge: horizontal, vertical and
// slanted, convex and reflex corners, in both windings.
const std::vector<Polygon>& Fixtures() {
    // Built once, on the first call, and handed out by reference. A new fixture must keep its
    // coordinates between 0 and 6, or the sampling grid in the point test no longer surrounds it.
    static const std::vector<Polygon> fixtures = {
        FromXY({{0, 0}, {4, 0}, {4, 4}, {0, 4}}),                          // square
        FromXY({{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}}),          // L shape
        FromXY({{0, 0}, {6, 2}, {3, 6}}),                                  // slanted triangle
        FromXY({{1, 0}, {5, 0}, {6, 3}, {3, 6}, {3, 3}, {0, 3}}),          // reflex corner
        FromXY({{0, 0}, {0, 4}, {2, 2}, {4, 4}, {4, 0}}),                  // clockwise, notched
        FromXY({{0, 0}, {2, 0}, {4, 0}, {4, 2}, {2, 4}, {0, 2}, {0, 1}}),  // flat corners
        FromXY({{0, 2}, {2, 0}, {4, 2}, {6, 0}, {6, 5}, {3, 3}, {0, 5}}),  // zigzag with a peak
    };
    return fixtures;
}

TEST(PolygonKernel, PointInPolygonAgreesWithBoostOnEveryVertexAndEdgeKind) {
    for (size_t f = 0; f < Fixtures().size(); ++f) {
        const Polygon& polygon = Fixtures()[f];
        const BPolygon boost = ToBoost(polygon);
        // Half-integer steps reach every vertex, the middle of every
        // axis-parallel edge and points on the slanted ones.
        for (int ix = -2; ix <= 14; ++ix) {
            for (int iy = -2; iy <= 14; ++iy) {
                // The grid runs from -1 to 7, one unit past the fixtures on each side. The height
                // of 7 differs from the polygons' 0, so the answers also show that z plays no
                // part.
                const CZVector3 p{ix * 0.5f, iy * 0.5f, 7.0f};
                // Codes: 0 strictly inside, 1 outside, 2 on the boundary. within leaves the
                // boundary out and covered_by takes it in, so a point accepted only by the second
                // is on it. For the square, (0, 2) gives 2, (1, 1) gives 0 and (5, 1) gives 1.
                const int32_t want = bg::within(B(p), boost) ? 0 : (bg::covered_by(B(p), boost) ? 2 : 1);
                EXPECT_EQ(ZPointInPolygon2D(p, polygon), want)
                    << "fixture " << f << " at " << p.x << ", " << p.y;
            }
        }
    }
    EXPECT_EQ(ZPointInPolygon2D({1, 1, 0}, {}), 3) << "an empty polygon";
}

TEST(PolygonKernel, OrientationIsTheOppositeOfBoostsSide) {
    std::mt19937 rng(5);
    // Only 49 positions exist, so the 2000 triples include many with coincident or collinear
    // points, where the answer has to be exactly 0.
    std::uniform_int_distribution<int> coord(-3, 3);
    for (int i = 0; i < 2000; ++i) {
        const CZVector2 p{float(coord(rng)), float(coord(rng))}, q{float(coord(rng)), float(coord(rng))},
            r{float(coord(rng)), float(coord(rng))};
        const int want = bg::strategy::side::side_by_triangle<>::apply(BPoint(p.x, p.y), BPoint(q.x, q.y),
                                                                       BPoint(r.x, r.y));
        ASSERT_EQ(ZOrientation2D(p, q, r), -want) << i;
    }
    // Single precision would round these products to the same value.
    EXPECT_EQ(ZOrientation2D(CZVector2{0, 0}, CZVector2{16777215, 16777213}, CZVector2{16777213, 16777211}),
              1);
    EXPECT_TRUE(ZIsNotStrictlyConvex({0, 0}, {-1, 0}, {1, 0}, false)) << "a flat corner counts as reflex";
    // The first point is the corner and the other two are its neighbours. Going (0, 0), (1, 0),
    // (1, 1) turns left, which is convex with the flag false and not convex with the flag true, so
    // the flag must match the polygon's winding.
    EXPECT_FALSE(ZIsNotStrictlyConvex({1, 0}, {0, 0}, {1, 1}, false));
    EXPECT_TRUE(ZIsNotStrictlyConvex({1, 0}, {0, 0}, {1, 1}, true));
}

// The overlap or the point where Boost finds the two segments meet, as
// parameters along the first segment.
TEST(PolygonKernel, SegmentIntersectionsAgreeWithBoost) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> coord(0, 5);
    // Tallies of the two non-zero answers, checked after the loop so that the test cannot pass
    // without having met plenty of both.
    int ones = 0, twos = 0;
    for (int i = 0; i < 20000; ++i) {
        const CZVector3 p0{float(coord(rng)), float(coord(rng)), 0},
            p1{float(coord(rng)), float(coord(rng)), 0};
        // Many second segments lie on the first one's line.
        CZVector3 q0{float(coord(rng)), float(coord(rng)), 0}, q1{float(coord(rng)), float(coord(rng)), 0};
        if (i % 2 == 0) {
            // a runs from -1 to 1.5 and b from -0.5 to 2, in halves, so the second segment may lie
            // before, within, across or past the first, in either direction. Halves of small
            // integer differences are exact in float, which keeps the points truly on the line.
            const float a = float(coord(rng) - 2) * 0.5f, b = float(coord(rng) - 1) * 0.5f;
            q0 = p0 + (p1 - p0) * a;
            q1 = p0 + (p1 - p0) * b;
        }
        // Zero-length segments have no direction to measure a parameter along. They arise when the
        // random ends coincide or when a equals b.
        if (p0 == p1 || q0 == q1) continue;
        std::vector<BPoint> points;
        bg::intersection(BSegment(B(p0), B(p1)), BSegment(B(q0), B(q1)), points);
        // Valid parameters lie in 0 to 1, so a -9 that survives the call shows up as an output
        // that was not written.
        double t1 = -9, t2 = -9, t1End = -9, t2End = -9;
        const int32_t answer = ZIntersectSegments2D(p0, p1, q0, q1, true, t1, t2, t1End, t2End);
        // The answer counts the reported points: 0 for none, 1 for a single meeting point, 2 for
        // the two ends of an overlap. Boost's list has the same lengths.
        ASSERT_EQ(answer, int32_t(points.size())) << i;
        if (answer == 0) continue;
        auto on1 = [&](double t) { return BPoint(p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y)); };
        auto on2 = [&](double t) { return BPoint(q0.x + t * (q1.x - q0.x), q0.y + t * (q1.y - q0.y)); };
        auto same = [](const BPoint& a, const BPoint& b) { return bg::distance(a, b) < 1e-12; };
        // t1 belongs to the first segment and t2 to the second, so evaluating each on its own
        // segment must land on the same place.
        EXPECT_TRUE(same(on1(t1), on2(t2))) << i;
        // This runs for a single meeting point too, so the end pair has to be filled in there as
        // well and may not be left at -9.
        EXPECT_TRUE(same(on1(t1End), on2(t2End))) << i;
        if (answer == 1) {
            ++ones;
            EXPECT_TRUE(same(on1(t1), points[0])) << i;
        } else {
            ++twos;
            // The two ends of an overlap may come in the opposite order from Boost's, so either
            // order is accepted, but both ends have to match.
            const bool forward = same(on1(t1), points[0]) && same(on1(t1End), points[1]);
            const bool backward = same(on1(t1), points[1]) && same(on1(t1End), points[0]);
            EXPECT_TRUE(forward || backward) << i;
        }
        // Collinear segments meet only when the overlap flag asks for it.
        const double c = double(p1.x - p0.x) * (q1.y - q0.y) - double(p1.y - p0.y) * (q1.x - q0.x);
        // The coordinates are small halves, so the cross product is exact and can be compared with
        // zero. With the flag false, even collinear segments that touch at one end must give 0.
        if (c == 0.0) {
            EXPECT_EQ(ZIntersectSegments2D(p0, p1, q0, q1, false, t1, t2, t1End, t2End), 0) << i;
        }
    }
    EXPECT_GT(ones, 1000);
    EXPECT_GT(twos, 1000);
}

TEST(PolygonKernel, CollinearSegmentCases) {
    // t1 and t2 locate one end of the meeting on each segment, t1End and t2End the other; a single
    // point repeats the same pair. The four values are not compared when the answer is 0.
    struct Case {
        const char* what;
        CZVector3 p0, p1, q0, q1;
        int32_t answer;
        double t1, t2, t1End, t2End;
    };
    // In the overlap rows the points follow the second segment's direction. For "overlapping,
    // reversed" the segments share x = 2 to 4 and the second runs from 6 to 2, so x = 4 comes
    // first (t1 = 1, t2 = 0.5) and x = 2 second (t1End = 0.5, t2End = 1). The point-like row gives
    // 0 although its 0.001 long segment lies within the other one.
    const Case cases[] = {
        {"end to end", {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {5, 0, 0}, 1, 1, 0, 1, 0},
        {"end to end, second reversed", {0, 0, 0}, {2, 0, 0}, {5, 0, 0}, {2, 0, 0}, 1, 1, 1, 1, 1},
        {"start to start", {1, 1, 0}, {3, 3, 0}, {1, 1, 0}, {0, 0, 0}, 1, 0, 0, 0, 0},
        {"overlapping", {0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {6, 0, 0}, 2, 0.5, 0, 1, 0.5},
        {"overlapping, reversed", {0, 0, 0}, {4, 0, 0}, {6, 0, 0}, {2, 0, 0}, 2, 1, 0.5, 0.5, 1},
        {"one inside the other", {0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {3, 0, 0}, 2, 0, 0.25, 1, 0.5},
        {"apart on one line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0, 0, 0, 0, 0},
        {"parallel on different lines", {0, 0, 0}, {4, 0, 0}, {0, 1, 0}, {4, 1, 0}, 0, 0, 0, 0, 0},
        {"a point-like segment",
         {100, 100, 0},
         {100.001f, 100, 0},
         {0, 100, 0},
         {200, 100, 0},
         0,
         0,
         0,
         0,
         0},
    };
    for (const Case& k : cases) {
        double t1 = -9, t2 = -9, t1End = -9, t2End = -9;
        ASSERT_EQ(ZIntersectSegments2D(k.p0, k.p1, k.q0, k.q1, true, t1, t2, t1End, t2End), k.answer)
            << k.what;
        if (k.answer == 0) continue;
        // Exact comparison is possible because every expected parameter, such as 0.25 or 0.5, has
        // an exact binary form.
        EXPECT_EQ(t1, k.t1) << k.what;
        EXPECT_EQ(t2, k.t2) << k.what;
        EXPECT_EQ(t1End, k.t1End) << k.what;
        EXPECT_EQ(t2End, k.t2End) << k.what;
    }
}

TEST(PolygonKernel, LineSegmentIntersectionsAgreeWithBoost) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> coord(-4, 4);
    int crossings = 0;
    for (int i = 0; i < 5000; ++i) {
        const CZVector3 p{float(coord(rng)), float(coord(rng)), 0},
            d{float(coord(rng)), float(coord(rng)), 0};
        const CZVector3 q0{float(coord(rng)), float(coord(rng)), 0},
            q1{float(coord(rng)), float(coord(rng)), 0};
        // A zero direction defines no line and a zero-length segment no position s, so both are
        // left out of the comparison.
        if ((d.x == 0 && d.y == 0) || q0 == q1) continue;
        const double c = double(d.x) * (q1.y - q0.y) - double(d.y) * (q1.x - q0.x);
        if (c == 0.0) continue;  // collinear cases below
        double t = 0, s = 0;
        // The answer is 1 for every non-parallel pair, even when the crossing lies beyond the
        // segment's ends. A caller that needs a real hit must also check that s is within 0 to 1,
        // as the comparison below does.
        ASSERT_EQ(ZIntersectLineSegment2D(p, d, q0, q1, t, s), 1) << i;
        // The line as a segment long enough to reach every fixture point.
        const BSegment line(BPoint(p.x - 100.0 * d.x, p.y - 100.0 * d.y),
                            BPoint(p.x + 100.0 * d.x, p.y + 100.0 * d.y));
        // The stretched line reaches at least 100 units either way, since a non-zero integer
        // direction has length 1 or more. Points of the 8 by 8 grid are less than 12 apart, so no
        // crossing on the segment can be missed.
        const BSegment segment(B(q0), B(q1));
        EXPECT_EQ(s >= 0.0 && s <= 1.0, bg::intersects(line, segment)) << i;
        // t counts multiples of d from p and s is the fraction from q0 to q1, so both must lead to
        // the same point, whether or not it falls on the segment.
        const BPoint onLine(p.x + t * d.x, p.y + t * d.y),
            onSegment(q0.x + s * (q1.x - q0.x), q0.y + s * (q1.y - q0.y));
        EXPECT_LT(bg::distance(onLine, onSegment), 1e-12) << i;
        if (s >= 0.0 && s <= 1.0) {
            ++crossings;
            std::vector<BPoint> points;
            bg::intersection(line, segment, points);
            ASSERT_EQ(points.size(), 1u) << i;
            // The tolerance is wider than above because Boost works from end points up to hundreds
            // of units away, where rounding errors can be larger.
            EXPECT_LT(bg::distance(points[0], onLine), 1e-9) << i;
        }
    }
    EXPECT_GT(crossings, 500);
}

TEST(PolygonKernel, CollinearLineSegmentCases) {
    // The line from (0, 0) along +x.
    const CZVector3 p{0, 0, 0}, d{2, 0, 0};
    // t and s name the segment's point nearest to the line's start. The answer is 2 when some of
    // the segment lies ahead of the start and 1 when none does, which puts a segment that merely
    // ends at the start with those behind.
    struct Case {
        const char* what;
        CZVector3 q0, q1;
        int32_t answer;
        double t, s;
    };
    // d has length 2, so x = 2 is t = 1 and x = -2 is t = -1. "Holding the start" runs from -2 to
    // 6 and contains x = 0, hence t = 0 and s = 2 / 8 = 0.25.
    const Case cases[] = {
        {"ahead, start nearer", {2, 0, 0}, {6, 0, 0}, 2, 1, 0},
        {"ahead, end nearer", {6, 0, 0}, {2, 0, 0}, 2, 1, 1},
        {"behind, start nearer", {-2, 0, 0}, {-6, 0, 0}, 1, -1, 0},
        {"behind, end nearer", {-6, 0, 0}, {-2, 0, 0}, 1, -1, 1},
        {"holding the start", {-2, 0, 0}, {6, 0, 0}, 2, 0, 0.25},
        {"ending at the start", {-4, 0, 0}, {0, 0, 0}, 1, 0, 1},
        {"starting at the start, going ahead", {0, 0, 0}, {4, 0, 0}, 2, 0, 0},
    };
    for (const Case& k : cases) {
        double t = -9, s = -9;
        ASSERT_EQ(ZIntersectLineSegment2D(p, d, k.q0, k.q1, t, s), k.answer) << k.what;
        EXPECT_EQ(t, k.t) << k.what;
        EXPECT_EQ(s, k.s) << k.what;
        // Boost sees the collinear segment as an overlap with the line.
        std::vector<BPoint> points;
        // Two points from Boost confirm that each row really is collinear with the line and
        // overlaps it, so the table exercises the case it is meant for.
        bg::intersection(BSegment({-100, 0}, {100, 0}), BSegment(B(k.q0), B(k.q1)), points);
        EXPECT_EQ(points.size(), 2u) << k.what;
    }
    double t = 0, s = 0;
    EXPECT_EQ(ZIntersectLineSegment2D(p, d, {0, 1, 0}, {5, 1, 0}, t, s), 0) << "parallel off the line";
    EXPECT_EQ(ZIntersectLineSegment2D(p, {0.00005f, 0, 1}, {1, -1, 0}, {1, 1, 0}, t, s), 0)
        << "a direction without a planar part";
    // This segment is not parallel to the line and would otherwise give 1 with s outside 0 to 1.
    // Its length of 0.004 alone makes the answer 0.
    EXPECT_EQ(ZIntersectLineSegment2D(p, d, {50, 1, 0}, {50, 1.004f, 0}, t, s), 0) << "a point-like segment";
}

TEST(PolygonKernel, AreaTestAgreesWithBoost) {
    for (size_t f = 0; f < Fixtures().size(); ++f) {
        // A copy, because the second pass works on the reversed polygon and the shared fixtures
        // must stay as they are.
        Polygon polygon = Fixtures()[f];
        for (int pass = 0; pass < 2; ++pass) {
            // Boost's counter-clockwise polygon, uncorrected, gives the signed area.
            bg::model::polygon<BPoint, false> boost;
            for (const CZVector3& p : polygon) bg::append(boost.outer(), B(p));
            // Boost's polygon type is closed by default and bg::correct is not used here, since it
            // would undo the winding. The first point therefore has to be repeated by hand.
            bg::append(boost.outer(), B(polygon[0]));
            const double area = bg::area(boost);
            // The area must be at least (size / 2) squared and the winding counter-clockwise. The
            // 4 by 4 square has area 16, so sizes up to 8 pass (64 <= 64) and 9 fails (81 > 64);
            // wound clockwise, its area is -16 and every size fails.
            for (int size = 0; size <= 12; ++size)
                EXPECT_EQ(ZPolygonAreaAtLeast(polygon, size), area > 0 && size * size <= 4 * area)
                    << "fixture " << f << " pass " << pass << " size " << size;
            // Turns the sign of the area over for the second pass, so each fixture is tested in
            // both windings.
            ZReverseVector3Array(polygon);
        }
    }
    // No fixture has zero area, so the formula in the loop does not settle this limit: three
    // points on a line pass at size 0.
    EXPECT_TRUE(ZPolygonAreaAtLeast(FromXY({{0, 0}, {1, 1}, {2, 2}}), 0)) << "size 0 accepts zero area";
    EXPECT_FALSE(ZPolygonAreaAtLeast({}, 0));
}

// Both parities matter: with an odd count the middle element stays in place, with an even count
// the two middle elements have to change places.
TEST(PolygonKernel, ReversingAnArray) {
    Polygon odd = FromXY({{1, 0}, {2, 0}, {3, 0}});
    ZReverseVector3Array(odd);
    EXPECT_EQ(odd, FromXY({{3, 0}, {2, 0}, {1, 0}}));
    Polygon even = FromXY({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    ZReverseVector3Array(even);
    EXPECT_EQ(even, FromXY({{4, 0}, {3, 0}, {2, 0}, {1, 0}}));
}

TEST(PolygonKernel, ClosestPointAndCornerDirections) {
    const Polygon square = FromXY({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    CZVector3 out;
    // The query point has z = 1 and the result z = 0, so the height comes from the edge and not
    // from the query.
    ZClosestPointOnPolygon({2, -3, 1}, square, out);
    EXPECT_EQ(out, (CZVector3{2, 0, 0}));
    ZClosestPointOnPolygon({1, 2, 0}, square, out);
    EXPECT_EQ(out, (CZVector3{0, 2, 0})) << "from inside too";
    ZClosestPointOnPolygon({2, 2, 0}, square, out);
    EXPECT_EQ(out, (CZVector3{2, 0, 0})) << "a tie keeps the earlier edge";
    // out still holds (2, 0, 0) from the call before, so this shows that an empty polygon writes
    // the query point itself into the result.
    ZClosestPointOnPolygon({9, 9, 9}, {}, out);
    EXPECT_EQ(out, (CZVector3{9, 9, 9}));

    struct Case {
        int32_t corner;
        CZVector2 direction;
        bool inside;
    };
    // Corner numbers wrap around in both directions: with four corners, -2 and 6 mean corner 2 and
    // 5 means corner 1. A direction running exactly along one of the corner's edges counts as
    // inside.
    const Case cases[] = {
        {0, {1, 1}, true},    {0, {1, 0}, true},   {0, {0, 1}, true},   {0, {-1, 1}, false},
        {0, {-1, -1}, false}, {2, {-1, -1}, true}, {2, {1, 0}, false},  {-2, {-1, -1}, true},
        {6, {-1, -1}, true},  {5, {-1, 1}, true},  {5, {1, -1}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ZDirectionInPolygonCorner(square, k.corner, k.direction), k.inside)
            << "corner " << k.corner << " direction " << k.direction.x << ", " << k.direction.y;
    EXPECT_FALSE(ZDirectionInPolygonCorner({}, 0, {1, 1}));
}

TEST(PolygonKernel, LineAgainstAPolygon) {
    const Polygon square = FromXY({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    // Edge i runs from corner i to corner i + 1, so edge 1 is x = 4 going up and edge 3 is x = 0
    // going down. At y = 1 that makes s 0.25 on edge 1 but 0.75 on edge 3.
    int32_t edge = -9;
    double s = -9;
    // From inside along +x: the edge behind (x = 0) and the one ahead (x = 4).
    EXPECT_EQ(ZLinePolygonFirstHit({1, 1, 0}, {1, 0, 0}, square, edge, s), 3.0f);
    EXPECT_EQ(edge, 1);
    EXPECT_EQ(s, 0.25);
    // The nearest hit goes by absolute distance and keeps the sign: -1 behind the start beats 3
    // ahead of it.
    EXPECT_EQ(ZLinePolygonNearestHit({1, 1, 0}, {1, 0, 0}, square, edge, s), -1.0f);
    EXPECT_EQ(edge, 3);
    EXPECT_EQ(s, 0.75);
    // From outside: the nearer crossing ahead.
    EXPECT_EQ(ZLinePolygonFirstHit({-2, 1, 0}, {1, 0, 0}, square, edge, s), 2.0f);
    EXPECT_EQ(edge, 3);
    // Only crossings beyond the edges' ends: the first ahead of the start.
    EXPECT_EQ(ZLinePolygonFirstHit({1, 6, 0}, {1, 0, 0}, square, edge, s), 3.0f);
    // Edge 1 spans y = 0 to 4, so the line at y = 6 meets its extension at s = 6 / 4 = 1.5. Edge
    // 3's extension is met too, but behind the start.
    EXPECT_EQ(edge, 1);
    EXPECT_EQ(s, 1.5);
    // A crossing within an edge wins over a nearer one beyond an edge's end
    // (edge 3 is met at t = 1, past its end).
    const Polygon cut = FromXY({{1, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 3}});
    // Edge 4 runs from (0, 3) to (1, 0) and reaches y = 2 at s = 1/3, where x = 1/3; measured from
    // x = -1 this is 4/3. Edge 3 would be met at s = 2.
    EXPECT_FLOAT_EQ(ZLinePolygonFirstHit({-1, 2, 0}, {1, 0, 0}, cut, edge, s), 4.0f / 3.0f);
    EXPECT_EQ(edge, 4);
    EXPECT_NEAR(s, 1.0 / 3.0, 1e-15);
    // Through a corner: two crossings at the same distance; the nearer edge wins.
    EXPECT_EQ(ZLinePolygonFirstHit({-2, 2, 0}, {1, -1, 0}, FromXY({{0, 0}, {4, 0}, {0, 4}}), edge, s), 2.0f);
    // The line passes through (0, 0), the end of edge 2 and the start of edge 0, both at distance
    // 2. Edge 2 is reported although edge 0 has the lower number, so the tie is not settled by
    // edge order.
    EXPECT_EQ(edge, 2);
    EXPECT_EQ(s, 1.0);

    // A distance of 0 could also be a real hit at the start, so it is the edge number -1 that
    // tells a caller nothing was found.
    EXPECT_EQ(ZLinePolygonFirstHit({0, 0, 0}, {1, 0, 0}, FromXY({{1, 1}}), edge, s), 0.0f);
    EXPECT_EQ(edge, -1);
    EXPECT_EQ(s, std::numeric_limits<double>::max());
}

TEST(PolygonKernel, SegmentAgainstAPolygonAndCrossingPolygons) {
    const Polygon square = FromXY({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    CZVector3 out;
    int32_t count = -1;
    // The first flag asks for the crossing nearest the start, the second lets crossings at the
    // segment's own ends count. The segment meets x = 0 a quarter of the way along, where z = 2,
    // and x = 4 at three quarters, where z = 6.
    EXPECT_EQ(ZIntersectSegmentPolygon({-2, 1, 0}, {6, 1, 8}, square, true, false, out, count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out, (CZVector3{0, 1, 2})) << "the crossing nearest the start, z interpolated";
    EXPECT_EQ(ZIntersectSegmentPolygon({-2, 1, 0}, {6, 1, 8}, square, false, false, out, count), 1);
    // Without the nearest flag the count is 1 instead of 2, so it is not the total number of
    // crossings.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out, (CZVector3{4, 1, 6})) << "the first edge crossed (x = 4 comes before x = 0)";
    EXPECT_EQ(ZIntersectSegmentPolygon({0, 2, 0}, {2, 2, 0}, square, true, false, out, count), 0)
        << "a crossing at the segment's own end is left out";
    EXPECT_EQ(ZIntersectSegmentPolygon({0, 2, 0}, {2, 2, 0}, square, true, true, out, count), 1);
    EXPECT_EQ(out, (CZVector3{0, 2, 0}));
    EXPECT_EQ(ZIntersectSegmentPolygon({0, 2, 0}, {2, 2, 0}, FromXY({{1, 1}}), true, true, out, count), 0);
    EXPECT_EQ(count, 0);

    // Only boundaries that pass through each other count: here two edges cross at (4, 2), midway
    // along both. Containment gives false, so a caller looking for any overlap also needs a point
    // test.
    EXPECT_TRUE(ZPolygonsCross(FromXY({{2, 2}, {6, 2}, {6, 6}}), square));
    EXPECT_FALSE(ZPolygonsCross(FromXY({{1, 1}, {3, 1}, {2, 3}}), square)) << "one inside the other";
    EXPECT_FALSE(ZPolygonsCross(FromXY({{4, 0}, {8, 0}, {8, 4}, {4, 4}}), square)) << "sharing an edge";
    EXPECT_FALSE(ZPolygonsCross(FromXY({{2, 2}}), square)) << "a single point";
}

// ---------------------------------------------------------------------------
// Ear clipping

struct ClipResult {
    // Each triangle holds three corner numbers of the input polygon, not coordinates, so it can
    // only be read together with that polygon.
    std::vector<ZRingTriangle> triangles;
    // True when the clipper ran out of ears and filled the remaining triangles another way.
    bool fallback = false;
};

ClipResult Clip(const Polygon& polygon, bool flip, ZTriangulationSteps steps,
                const CZVector3& normal = {0, 0, 1}) {
    ClipResult r;
    r.fallback = ZEarClipPolygon(polygon, normal, flip, steps, r.triangles);
    return r;
}

// Positive for a counter-clockwise triangle. The coordinates are widened to double before
// subtracting, so that thin triangles keep a meaningful sign.
double SignedArea(const CZVector3& a, const CZVector3& b, const CZVector3& c) {
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

// Positive for counter-clockwise polygons. The modulo supplies the closing edge from the last
// corner to the first.
double Shoelace(const Polygon& p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const CZVector3 &a = p[i], &b = p[(i + 1) % p.size()];
        s += double(a.x) * b.y - double(b.x) * a.y;
    }
    return 0.5 * s;
}

Polygon Convex(int n, float radius) {
    Polygon out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        out.push_back({float(radius * std::cos(a)), float(radius * std::sin(a)), 0});
    }
    return out;
}

Polygon Star(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi), radius(0.2, 1.0);
    std::vector<double> angles(static_cast<size_t>(n));
    for (double& a : angles) a = angle(rng);
    // With the angles in order the edges go around the origin without crossing, provided no gap
    // between neighbours reaches half a turn. The varying radii then give reflex corners.
    std::sort(angles.begin(), angles.end());
    Polygon out;
    for (double a : angles) {
        const double r = radius(rng);
        out.push_back({float(r * std::cos(a)), float(r * std::sin(a)), 0});
    }
    return out;
}

// Teeth pointing up from a base bar.
Polygon Comb(int teeth) {
    // Yields 4 * teeth corners, counter-clockwise. Two teeth give (0, 0), (3, 0), (3, 5), (2, 5),
    // (2, 1), (1, 1), (1, 5), (0, 5).
    Polygon out{{0, 0, 0}, {float(2 * teeth - 1), 0, 0}};
    for (int k = teeth - 1; k >= 0; --k) {
        out.push_back({float(2 * k + 1), 5, 0});
        out.push_back({float(2 * k), 5, 0});
        // The leftmost tooth has no gap after it; the polygon's closing edge forms its left side.
        if (k == 0) break;
        out.push_back({float(2 * k), 1, 0});
        out.push_back({float(2 * k - 1), 1, 0});
    }
    return out;
}

// A band that winds outward around the origin: its outer side, then its
// inner side back.
Polygon Spiral(int steps) {
    Polygon outer, inner;
    for (int i = 0; i <= steps; ++i) {
        // The radius grows by 0.25 * 2 * pi, about 1.57, per turn while the band is only 0.4 wide,
        // so neighbouring turns stay apart and the polygon remains simple.
        const double a = 0.35 * i, r = 1.0 + 0.25 * a;
        outer.push_back({float((r + 0.4) * std::cos(a)), float((r + 0.4) * std::sin(a)), 0});
        inner.push_back({float(r * std::cos(a)), float(r * std::sin(a)), 0});
    }
    // The outer side is walked inward and the inner side outward, which joins them into one ring.
    // The band lies to the right of that path, so this shape is clockwise.
    Polygon out(outer.rbegin(), outer.rend());
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

// A square with points in the middle of its sides (flat corners).
Polygon FlatSquare(int perSide) {
    Polygon out;
    // Along each side one coordinate does not change, so the added points lie exactly on the side
    // even when k / perSide is rounded, as with thirds.
    const CZVector3 corners[] = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < perSide; ++k)
            out.push_back(corners[c] + (corners[(c + 1) % 4] - corners[c]) * (float(k) / float(perSide)));
    return out;
}

std::array<uint8_t, kTriangulationStepCount> Table(uint8_t value) {
    std::array<uint8_t, kTriangulationStepCount> t{};
    t.fill(value);
    return t;
}

// n - 2 triangles, the shoelace area, the winding kept (reversed with flip)
// and every triangle inside the polygon.
void ExpectSoundTriangulation(const Polygon& polygon, const ClipResult& r, bool flip,
                              const std::string& what) {
    // The polygon needs at least 3 corners, since size() - 2 is unsigned and would wrap below 2.
    ASSERT_EQ(r.triangles.size(), polygon.size() - 2) << what;
    const double area = Shoelace(polygon);
    const BPolygon boost = ToBoost(polygon);
    double sum = 0;
    for (const ZRingTriangle& t : r.triangles) {
        const CZVector3 &a = polygon[size_t(t[0])], &b = polygon[size_t(t[1])], &c = polygon[size_t(t[2])];
        // A flipped result runs against the polygon, so its sign is turned back first; after that
        // both cases follow the same rule.
        const double s = SignedArea(a, b, c) * (flip ? -1 : 1);
        EXPECT_GE(s * (area > 0 ? 1 : -1), 0.0) << what << ": a triangle turned against the polygon";
        sum += s;
        // A triangle lies inside when its centroid and points just inside
        // each corner do (a flat triangle, which only the last cut or the
        // fallback can give, has no inside).
        if (std::fabs(s) <= 1e-6) continue;
        const CZVector3 centroid = (a + b + c) * (1.0f / 3.0f);
        EXPECT_TRUE(bg::within(B(centroid), boost)) << what << ": a triangle outside";
        for (const CZVector3* p : {&a, &b, &c}) {
            // The corners themselves lie on the boundary, where within is false, so the test moves
            // one percent of the way towards the centroid.
            const CZVector3 inward = *p + (centroid - *p) * 0.01f;
            EXPECT_TRUE(bg::within(B(inward), boost)) << what << ": a corner sticks out";
        }
    }
    // With every triangle inside and turned the same way, a matching total leaves no room for gaps
    // or overlaps. The tolerance grows with the area but does not shrink below 1e-6.
    EXPECT_NEAR(sum, area, 1e-6 * std::max(1.0, std::fabs(area))) << what;
}

TEST(PolygonKernel, EarClippingCutsSimplePolygonsUnderAnyStepTable) {
    // 0 and 15 are the ends of the range the process table keeps to. The arrays need names because
    // the step type only refers to the table and does not own it, so they must outlive the calls.
    const auto zeros = Table(0), fifteens = Table(15);
    const std::pair<const char*, ZTriangulationSteps> tables[] = {
        {"steps 0", zeros}, {"steps 15", fifteens}, {"process steps", ZProcessTriangulationSteps()}};
    std::mt19937 rng(2024);
    std::vector<std::pair<std::string, Polygon>> polygons = {
        {"triangle", Convex(3, 1)}, {"convex 5", Convex(5, 2)}, {"convex 40", Convex(40, 3)},
        {"comb", Comb(6)},          {"spiral", Spiral(40)},
    };
    // Sizes run from 5 to 92 corners in steps of 3.
    for (int k = 0; k < 30; ++k) polygons.push_back({"star " + std::to_string(k), Star(rng, 5 + 3 * k)});
    for (const auto& [name, polygon] : polygons) {
        for (const auto& [tableName, steps] : tables) {
            for (const bool flip : {false, true}) {
                for (const bool reversed : {false, true}) {
                    Polygon p = polygon;
                    if (reversed) ZReverseVector3Array(p);
                    const std::string what =
                        name + ", " + tableName + (flip ? ", flipped" : "") + (reversed ? ", clockwise" : "");
                    const ClipResult r = Clip(p, flip, steps);
                    // Every simple polygon with more than three corners has at least two ears, so
                    // clipping these shapes should never need the fallback.
                    EXPECT_FALSE(r.fallback) << what;
                    ExpectSoundTriangulation(p, r, flip, what);
                }
            }
        }
    }
}

TEST(PolygonKernel, FlatCornersAndCoincidentPoints) {
    const auto zeros = Table(0), fifteens = Table(15);
    const ZTriangulationSteps tables[] = {zeros, fifteens, ZProcessTriangulationSteps()};
    int sound = 0;
    for (const ZTriangulationSteps steps : tables) {
        for (int perSide = 1; perSide <= 4; ++perSide) {
            const Polygon p = FlatSquare(perSide);
            const ClipResult r = Clip(p, false, steps);
            ASSERT_EQ(r.triangles.size(), p.size() - 2);
            // With flat corners the clipper may run out of ears, so only the triangle count is
            // required then. The tally makes sure that some results do get the full check.
            if (r.fallback) continue;
            ++sound;
            ExpectSoundTriangulation(p, r, false, "flat square " + std::to_string(perSide));
        }
        // Every corner at one place: no ear anywhere, the fallback fills the slots.
        const Polygon same(7, CZVector3{1, 2, 3});
        const ClipResult r = Clip(same, false, steps);
        EXPECT_TRUE(r.fallback);
        // The count stays at n - 2, here 7 - 2, even when no ear exists.
        EXPECT_EQ(r.triangles.size(), 5u);
        EXPECT_EQ(r.triangles[0], (ZRingTriangle{0, 1, 6})) << "fanned from the first node";
    }
    EXPECT_GT(sound, 0);
}

TEST(PolygonKernel, AFlatToleranceCutsNoSliverAlongPointsOnALineWithinRounding) {
    // A square whose sides carry points that bulge out or in by 1e-6: with no
    // tolerance they are corners like any other and can be cut off as
    // slivers; with one, no triangle is flat and no cut runs along a side.
    const Polygon p = FromXY(
        {{0, 0}, {1, -1e-6f}, {2, 0}, {3, 1e-6f}, {4, 0}, {4, 2}, {4.000001f, 4}, {2, 4}, {0, 4}, {0, 2}});
    const auto zeros = Table(0), fifteens = Table(15), sevens = Table(7);
    const ZTriangulationSteps tables[] = {zeros, fifteens, sevens, ZProcessTriangulationSteps()};
    int slivers = 0;
    for (const ZTriangulationSteps steps : tables) {
        for (const bool flip : {false, true}) {
            std::vector<ZRingTriangle> exact, tolerant;
            ZEarClipPolygon(p, {0, 0, 1}, flip, steps, exact);
            for (const ZRingTriangle& t : exact)
                slivers += std::fabs(SignedArea(p[size_t(t[0])], p[size_t(t[1])], p[size_t(t[2])])) < 1e-3;
            // The last argument is the flat tolerance. 1e-4 is well above the 1e-6 bulges but far
            // below the real corners, so only the points along the sides are treated as flat.
            EXPECT_FALSE(ZEarClipPolygon(p, {0, 0, 1}, flip, steps, tolerant, 1e-4));
            ASSERT_EQ(tolerant.size(), p.size() - 2);
            double sum = 0;
            for (const ZRingTriangle& t : tolerant) {
                const double a =
                    SignedArea(p[size_t(t[0])], p[size_t(t[1])], p[size_t(t[2])]) * (flip ? -1 : 1);
                // Cutting at a bulge, such as corner 1 between (0, 0) and (2, 0), would leave an
                // area of about 1e-6, far below this limit.
                EXPECT_GT(a, 1e-3) << "a sliver (" << t[0] << ", " << t[1] << ", " << t[2] << ")";
                sum += a;
            }
            EXPECT_NEAR(sum, Shoelace(p), 1e-5);
        }
    }
    EXPECT_GT(slivers, 0) << "the exact test does cut slivers here";
    // The same corner is judged twice: it bulges out by 1e-6, so it counts as flat under the
    // tolerance and as convex without it.
    EXPECT_TRUE(ZIsNotStrictlyConvex({1, -1e-6f}, {0, 0}, {2, 0}, false, 1e-4));
    EXPECT_FALSE(ZIsNotStrictlyConvex({1, -1e-6f}, {0, 0}, {2, 0}, false));
}

TEST(PolygonKernel, AnEarHoldsNoReflexCornerInsideOrOnItsTriangle) {
    // An L whose reflex corner 3 lies on the line from corner 5 to corner 1.
    const std::vector<CZVector2> l = {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};
    // The ring starts with all six corners linked, while the reflex list starts empty and is
    // filled by hand.
    const CZPolygonRing ring(6, true);
    CZPolygonRing reflex(6, false);
    reflex.Append(3);
    // Corner 0 fails because its triangle (0, 4), (0, 0), (4, 0) has the reflex corner (2, 2) on
    // its long side. Corners 2 and 4 pass although corner 3 belongs to their triangles, so a
    // triangle's own corners do not block it.
    const bool want[] = {false, true, true, false, true, true};
    for (int32_t b = 0; b < 6; ++b) EXPECT_EQ(ZIsEar(l, ring, b, reflex, false), want[b]) << "corner " << b;
    // Once corner 3 is off the list it passes as an ear although its shape has not changed. The
    // ear test takes reflex corners from this list and does not work them out, so the list must be
    // kept up to date.
    reflex.Remove(3);
    EXPECT_TRUE(reflex.IsEmpty());
    EXPECT_TRUE(ZIsEar(l, ring, 3, reflex, false)) << "no reflex corner left: every corner is an ear";

    // The same L with corner 0 moved onto corner 3: the shared position
    // blocks the ears whose triangles touch it.
    std::vector<CZVector2> touching = l;
    touching[0] = {2, 2};
    reflex.Append(0);
    reflex.Append(3);
    // Corner 0 belongs to this triangle but corner 3, at the same position, does not, so it
    // blocks. A triangle's own corners are exempt by number, not by position; the next check is
    // the mirror case.
    EXPECT_FALSE(ZIsEar(touching, ring, 1, reflex, false));
    EXPECT_FALSE(ZIsEar(touching, ring, 4, reflex, false));
}

TEST(PolygonKernel, EarClippingEdgeCases) {
    const auto zeros = Table(0);
    EXPECT_TRUE(Clip(Convex(2, 1), false, zeros).triangles.empty()) << "fewer than 3 corners";
    // A triangle is listed as previous corner, cut corner, next corner, here 2, 0, 1. Flipping
    // swaps the last two, which reverses the winding.
    EXPECT_EQ(Clip(Convex(3, 1), false, zeros).triangles, (std::vector<ZRingTriangle>{{2, 0, 1}}));
    EXPECT_EQ(Clip(Convex(3, 1), true, zeros).triangles, (std::vector<ZRingTriangle>{{2, 1, 0}}));

    // A square given clockwise against the normal keeps its own winding.
    const Polygon square = FromXY({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    const ClipResult r = Clip(square, false, zeros);
    ASSERT_EQ(r.triangles.size(), 2u);
    for (const ZRingTriangle& t : r.triangles)
        EXPECT_LT(SignedArea(square[size_t(t[0])], square[size_t(t[1])], square[size_t(t[2])]), 0);

    // Seen from below (normal -z) the same polygon runs the other way; the
    // triangles still follow the input order.
    const Polygon l = FromXY({{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}});
    const ClipResult below = Clip(l, false, zeros, {0, 0, -1});
    EXPECT_FALSE(below.fallback);
    ExpectSoundTriangulation(l, below, false, "L seen from below");

    // Two separate calls return views of the same storage, so the steps cannot change between
    // triangulations within one run.
    const ZTriangulationSteps a = ZProcessTriangulationSteps(), b = ZProcessTriangulationSteps();
    EXPECT_EQ(a.data(), b.data()) << "one table per process";
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v <= 15; }));
}

TEST(PolygonKernel, ProjectionReadsTheWindingAtTheLeftmostCorner) {
    const Polygon ccw = FromXY({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    std::vector<CZVector2> out;
    // Starts as true so that the first expected false can only come from the call having written
    // it.
    bool clockwise = true;
    ZProjectPolygonToPlane(ccw, {0, 0, 1}, out, clockwise);
    EXPECT_FALSE(clockwise);
    EXPECT_EQ(out[2], (CZVector2{4, 4}));
    ZProjectPolygonToPlane(ccw, {0, 0, -1}, out, clockwise);
    EXPECT_TRUE(clockwise) << "seen from the other side";
    // A polygon in the x-z plane seen along -y.
    const Polygon upright{{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    // The polygon's own normal is (2, 0, 0) x (0, 0, 2) = (0, -4, 0), along -y, so viewed with
    // that normal it is counter-clockwise.
    ZProjectPolygonToPlane(upright, {0, -1, 0}, out, clockwise);
    EXPECT_FALSE(clockwise);
    ZProjectPolygonToPlane(FromXY({{0, 0}, {1, 0}, {2, 0}}), {0, 0, 1}, out, clockwise);
    EXPECT_FALSE(clockwise) << "a flat corner counts as counter-clockwise";
}

}  // namespace polygon_kernel_test
