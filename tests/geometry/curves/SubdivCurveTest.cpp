/*
 * Checks a curve that refines an ordered list of control points into a polyline and answers
 * questions about length, position, direction and nearest points on it. Most tests fill a curve
 * through Build, then query it, which brings the refined points up to date after an edit has
 * marked them stale. Two parameters run through the tests: t is the fraction of the total length,
 * while u counts control segments, so that u = k is control point k. Vertices are stored
 * separately from the curve order, so editing and record tests check both. Expected values come
 * from hand calculation or from double-precision searches and sums written here.
 */
#include "geometry/curves/SubdivCurve.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/CircleCurve.h"
#include "geometry/curves/RectangleCurve.h"
#include "tests/geometry/CurveTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace subdiv_curve_test {

constexpr float kPi = 3.14159265f;

// Fills an empty curve whose order is simply the order of the points, and returns it stale for the
// caller to query. It appends, so calling it on a curve that already has points would extend that
// curve.
CZSubdivCurve& Build(CZSubdivCurve& curve, const std::vector<CZVector3>& points, int32_t level, bool closed) {
    for (const CZVector3& p : points) curve.AppendControlPoint(p);
    curve.SetLevel(level);
    curve.SetClosed(closed);
    return curve;
}

Eigen::Vector3d E(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

double DistanceD(const CZVector3& a, const CZVector3& b) {
    return (E(a) - E(b)).norm();
}

// A wavy open curve in 3D with control segments of length about 2.
std::vector<CZVector3> Wave() {
    return {{0, 0, 0}, {2, 1, 0}, {4, 0, 1}, {6, -1, 0}, {8, 0, -1}, {10, 1, 0}};
}

// ---------------------------------------------------------------------------
// Subdivision

// The four-point scheme reproduces cubics: control points taken at equal
// steps of a cubic's parameter refine to points on the same cubic at the
// halfway parameters, away from the ends where the end rule takes over.
TEST(SubdivCurve, SubdivisionReproducesCubicsAwayFromTheEnds) {
    // Each coordinate is a polynomial of degree three at most, so the scheme must reproduce it up
    // to float rounding.
    const auto cubic = [](double s) {
        return Eigen::Vector3d(s, 0.3 - 0.5 * s + 0.8 * s * s - 0.6 * s * s * s,
                               -0.2 + 0.4 * s * s * s - 0.1 * s);
    };
    constexpr int32_t n = 9;
    for (int32_t level = 1; level <= 5; ++level) {
        CZSubdivCurve curve;
        std::vector<CZVector3> control;
        for (int32_t i = 0; i < n; ++i) {
            const Eigen::Vector3d p = cubic(static_cast<double>(i) / (n - 1));
            control.push_back(
                {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
        }
        Build(curve, control, level, false);
        const std::span<const CZVector3> points = curve.GetSubdividedPoints();
        const int32_t per = 1 << level;
        ASSERT_EQ(points.size(), static_cast<size_t>((n - 1) * per + 1));
        int checked = 0;
        for (size_t j = 0; j < points.size(); ++j) {
            const double u = static_cast<double>(j) / per;  // in control segments
            // The end rule bends the point at u = 0.5 in the first round, and each later round
            // carries the error inward through its four-point stencil, to 1.25, then 1.625,
            // approaching 2 without reaching it. With nine control points only 2 < u < 6 is
            // compared.
            if (u <= 2.0 || u >= n - 1 - 2.0) continue;
            const Eigen::Vector3d expected = cubic(u / (n - 1));
            EXPECT_LT((E(points[j]) - expected).norm(), 1e-5) << "level " << level << " point " << j;
            ++checked;
        }
        // Guards against a skip condition that leaves nothing to compare, which would let the test
        // pass without testing anything. At level 1 seven points remain, u = 2.5 to 5.5.
        EXPECT_GT(checked, 0);
    }
}

TEST(SubdivCurve, PointCountsFollowTheLevelOpenAndClosed) {
    const std::vector<CZVector3> pentagon = {
        {1, 0, 0}, {0.3f, 0.95f, 0}, {-0.8f, 0.6f, 0}, {-0.8f, -0.6f, 0}, {0.3f, -0.95f, 0}};
    for (bool closed : {false, true}) {
        for (int32_t level = 0; level <= 10; ++level) {
            CZSubdivCurve curve;
            Build(curve, pentagon, level, closed);
            // Each level doubles the segments, and one point more than segments is stored. Closing
            // adds the segment back to the start, so the pentagon at level 10 has 5 * 1024 + 1 =
            // 5121 points when closed and 4097 when open.
            const size_t expected = static_cast<size_t>((closed ? 5 : 4) * (1 << level) + 1);
            const std::span<const CZVector3> points = curve.GetSubdividedPoints();
            ASSERT_EQ(points.size(), expected) << level << (closed ? " closed" : " open");
            EXPECT_EQ(curve.GetSegmentLengths().size(), expected - 1);
            // Refinement keeps the control points: every 2^L-th point.
            for (size_t k = 0; k < pentagon.size(); ++k) EXPECT_EQ(points[k << level], pentagon[k]) << level;
            if (closed) {
                // The start is stored a second time at the end, and must be an exact copy so that
                // the closing segment needs no special handling by readers of the polyline.
                EXPECT_EQ(points.back(), points.front());
            }
        }
    }
}

TEST(SubdivCurve, AClosedSquareAtLevelTwoHasSeventeenPointsEndingAtItsStart) {
    // The order of the corners matters for the indices below: with four points per edge, index 2
    // is the middle of the top edge and index 6 the middle of the left one.
    CZSubdivCurve curve;
    Build(curve, {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}, 2, true);
    const std::span<const CZVector3> points = curve.GetSubdividedPoints();
    ASSERT_EQ(points.size(), 17u);
    EXPECT_EQ(points.front(), points.back());
    // The symmetric scheme bulges every edge outward by the same amount.
    EXPECT_FLOAT_EQ(points[2].y, points[6].x * -1.0f);
    // The midpoint rule takes 9/16 of each near neighbour and -1/16 of each far one, so the top
    // edge's middle has y = 9/16 * 2 + 1/16 * 2 = 1.25. Later rounds keep points that already
    // exist.
    EXPECT_GT(points[2].y, 1.0f);
}

TEST(SubdivCurve, LevelIsClampedAndLevelZeroKeepsTheControlPolygon) {
    CZSubdivCurve curve;
    Build(curve, Wave(), 0, false);
    std::span<const CZVector3> points = curve.GetSubdividedPoints();
    ASSERT_EQ(points.size(), Wave().size());
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i], Wave()[i]);
    for (const auto& [asked, stored] :
         std::vector<std::pair<int32_t, int32_t>>{{11, 10}, {-1, 0}, {31, 10}, {3, 3}}) {
        // The level is a power of two exponent, so it is held within 0 to 10 even when it arrives
        // as a numbered parameter.
        curve.SetLong(zcurve::kLevel, 0, asked);
        EXPECT_EQ(curve.GetLevel(), stored) << asked;
        EXPECT_EQ(curve.GetLong(zcurve::kLevel, 0), stored);
    }
}

TEST(SubdivCurve, EditsMakeThePointsAndTheNormalStale) {
    CZSubdivCurve curve;
    Build(curve, Wave(), 1, false);
    (void)curve.GetSubdividedPoints();
    (void)curve.GetPlaneNormal();
    // Both results are cached separately, and the two queries above are what clears their flags.
    // Without them the flags checked after the edit could be left over from Build.
    EXPECT_FALSE(curve.ArePointsStale());
    EXPECT_FALSE(curve.IsNormalStale());
    curve.SetVct3At(zgeomparam::kPosition, 2, 0, {4, 5, 1});
    EXPECT_TRUE(curve.ArePointsStale());
    EXPECT_TRUE(curve.IsNormalStale());
    // At level 1 control point 2 sits at index 2 * 2 = 4, so the edited position must appear there
    // unchanged.
    EXPECT_EQ(curve.GetSubdividedPoints()[4], (CZVector3{4, 5, 1}));
    // A reading bracket alone does not rebuild.
    curve.SetLevel(2);
    { CZGeometryLock lock(curve, zgeom::kReadPositions); }
    EXPECT_TRUE(curve.ArePointsStale());
    // The rebuild happens on this query and uses the new level: five open segments times 4, plus
    // 1.
    EXPECT_EQ(curve.GetSubdividedPoints().size(), 21u);
}

// Level and point count each have their limit, their product a cap of
// 131072 segments: a curve that would pass it is refined to the highest
// level within it, never above its own, and the control polygon itself is
// always built. The control parameters follow the level it was built at, so
// control point k is still at u = k.
TEST(SubdivCurve, APolylinePastTheSegmentCapIsBuiltAtTheHighestLevelWithinIt) {
    struct Case {
        int32_t controls;
        bool closed;
        int32_t level;
        size_t points;  // worked out by hand: segments × 2^built level + 1
    };
    const Case cases[] = {
        {129, false, 10, 128 * 1024 + 1},  // exactly at the cap: level 10 kept
        {130, false, 10, 129 * 512 + 1},   // one segment more: level 9
        {128, true, 10, 128 * 1024 + 1},   // closed: the closing segment counts
        {129, true, 10, 129 * 512 + 1},
        {10000, true, 10, 10000 * 8 + 1},  // the circle of a hostile stream: level 3
        {10000, true, 2, 10000 * 4 + 1},   // below the cap the level is the curve's own
        {140000, false, 4, 140000},        // past the cap at level 0: the polygon
    };
    for (const Case& c : cases) {
        CZSubdivCurve curve;
        {
            // The inserted vertices get their positions inside one rebuild bracket, which the
            // inner braces close before the level is set and the curve queried.
            CZGeometryLock build(curve, zgeom::kRebuild);
            ASSERT_EQ(curve.InsertVertices(c.controls, 0), 0);
            for (int32_t i = 0; i < c.controls; ++i) {
                // The radius cycles through 1, 1.1 and 1.2, so neighbouring control points stay
                // clearly apart and a lookup that lands on the wrong one gives a different
                // position.
                const float a = static_cast<float>(i) * 0.001f;
                curve.SetVertexPosition(
                    i, {std::cos(a) * (1.0f + 0.1f * static_cast<float>(i % 3)), std::sin(a), 0});
            }
        }
        curve.SetLevel(c.level);
        curve.SetClosed(c.closed);
        // The level asked for stays on the curve even when the polyline is built at a lower one,
        // so code that indexes the polyline cannot derive its step from GetLevel.
        EXPECT_EQ(curve.GetLevel(), c.level);
        const std::span<const CZVector3> points = curve.GetSubdividedPoints();
        ASSERT_EQ(points.size(), c.points) << c.controls << (c.closed ? " closed" : " open");
        std::span<const CZVertex> vertices = curve.GetVertices();
        // With 130 open points level 10 is asked for but 9 is built, so control point 5 is at
        // index 5 * 512. Scaling by 1024 instead would land on control point 10.
        for (const int32_t k : {0, 5, c.controls - 2}) {
            EXPECT_EQ(curve.GetPointAtControlParam(static_cast<float>(k)),
                      vertices[static_cast<size_t>(k)].position)
                << c.controls << " control point " << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Arc length and the two parameterisations

TEST(SubdivCurve, ArcLengthsAreTheDistancesBetweenThePoints) {
    for (bool closed : {false, true}) {
        CZSubdivCurve curve;
        Build(curve, Wave(), 0, closed);
        double expected = 0.0;
        std::vector<CZVector3> polygon = Wave();
        // A closed curve has one more segment than the listed points show, and its length must
        // include that chord back to the start.
        if (closed) polygon.push_back(polygon.front());
        for (size_t i = 0; i + 1 < polygon.size(); ++i) {
            const double d = DistanceD(polygon[i], polygon[i + 1]);
            EXPECT_NEAR(curve.GetSegmentLengths()[i], d, 1e-6);
            expected += d;
        }
        EXPECT_NEAR(curve.GetTotalLength(), expected, 1e-5);

        curve.SetLevel(3);
        const std::span<const CZVector3> points = curve.GetSubdividedPoints();
        double refined = 0.0;
        // The sum runs over the refined polyline, not the smooth limit curve, because the curve's
        // length is defined by the points it actually stores.
        for (size_t i = 0; i + 1 < points.size(); ++i) refined += DistanceD(points[i], points[i + 1]);
        EXPECT_NEAR(curve.GetTotalLength(), refined, 1e-4);
        EXPECT_GT(refined, expected) << "the refined curve is longer than its chords";
    }
}

TEST(SubdivCurve, PointsAndParametersRoundTripInBothParameterisations) {
    for (bool closed : {false, true}) {
        CZSubdivCurve curve;
        Build(curve, Wave(), 2, closed);
        // The loop stops short of t = 1, where a closed curve is back at its start and the answer
        // could as well be 0. The step of 1/16 is exact in float, so no error builds up in t
        // itself.
        for (float t = 0.0f; t < 0.999f; t += 0.0625f) {
            const CZVector3 p = curve.GetPointAt(t);
            EXPECT_NEAR(curve.GetParamAtPoint(p), t, 1e-4) << t;
        }
        const auto n = static_cast<float>(Wave().size());
        // The range of u differs by one segment: an open curve of six points ends at u = 5, a
        // closed one runs on towards 6 over the closing segment. Measuring back works only where
        // the curve does not pass through the same point twice.
        for (float u = 0.0f; u < (closed ? n : n - 1.0f); u += 0.2f) {
            const CZVector3 p = curve.GetPointAtControlParam(u);
            EXPECT_NEAR(curve.GetControlParamAtPoint(p), u, 1e-3) << u;
        }
        // Whole control parameters are the control points.
        for (size_t k = 0; k < Wave().size(); ++k)
            EXPECT_LT(ZDistance(curve.GetPointAtControlParam(static_cast<float>(k)), Wave()[k]), 1e-5f) << k;
    }
}

TEST(SubdivCurve, ParametersOutsideTheCurveExtrapolateOpenAndWrapClosed) {
    CZSubdivCurve open;
    Build(open, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, false);
    // Beyond its ends an open curve continues along its last or first segment. The length is 2, so
    // t = 1.5 means distance 3, one unit past the end at x = 2, and t = -0.5 lies one unit before
    // the start.
    EXPECT_EQ(open.GetPointAt(1.5f), (CZVector3{3, 0, 0}));
    EXPECT_EQ(open.GetPointAt(-0.5f), (CZVector3{-1, 0, 0}));
    EXPECT_EQ(open.GetPointAtControlParam(3.0f), (CZVector3{3, 0, 0}));
    EXPECT_EQ(open.GetPointAtControlParam(-1.0f), (CZVector3{-1, 0, 0}));
    // Past the end the tangent stays that of the last segment, matching the straight extrapolation
    // of the points.
    EXPECT_EQ(open.GetTangentAt(1.5f, 0), (CZVector3{1, 0, 0}));

    CZSubdivCurve closed;
    Build(closed, {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}, 0, true);
    EXPECT_EQ(closed.GetPointAt(1.5f), closed.GetPointAt(0.5f));
    // The perimeter is 8. Parameter 1.5 wraps to 0.5, distance 4, the third corner; -0.25 wraps to
    // 0.75, distance 6, the fourth.
    EXPECT_EQ(closed.GetPointAt(1.5f), (CZVector3{-1, -1, 0}));
    EXPECT_EQ(closed.GetPointAt(-0.25f), (CZVector3{1, -1, 0}));
    EXPECT_EQ(closed.GetPointAtControlParam(5.5f), closed.GetPointAtControlParam(1.5f));
    // Parameter -0.5 wraps to 3.5, the middle of the closing edge from (1, -1) to (1, 1). Wrapping
    // by the number of segments, 4, keeps that edge reachable.
    EXPECT_EQ(closed.GetPointAtControlParam(-0.5f), (CZVector3{1, 0, 0}));
}

TEST(SubdivCurve, TangentsAtAVertexFollowTheMode) {
    // A right-angle corner at (1, 0, 0) from +x to +y.
    CZSubdivCurve open;
    Build(open, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, false);
    // Component of the unit vector halfway between the incoming +x and the outgoing +y direction.
    const float h = std::sqrt(0.5f);
    struct Case {
        float t;
        int32_t mode;
        CZVector3 expected;
    };
    // Mode 0 answers the incoming segment, 1 the outgoing one and 2 the normalised mean of both.
    // The mode matters only at a vertex; inside a segment there is one direction, and at an open
    // end the missing neighbour is replaced by the segment that exists.
    const Case cases[] = {
        {0.5f, 0, {1, 0, 0}},  {0.5f, 1, {0, 1, 0}},  {0.5f, 2, {h, h, 0}},  // the interior vertex
        {0.25f, 0, {1, 0, 0}}, {0.75f, 1, {0, 1, 0}},                        // inside segments
        {0.0f, 0, {1, 0, 0}},  {1.0f, 1, {0, 1, 0}},                         // the ends of an open curve
    };
    for (const Case& c : cases) {
        const CZVector3 tangent = open.GetTangentAt(c.t, c.mode);
        EXPECT_TRUE(tangent.IsNear(c.expected, 1e-5f)) << c.t << " mode " << c.mode;
    }
    // A closed square at its first point: incoming from the last segment.
    CZSubdivCurve square;
    Build(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0, true);
    // The segment arriving at the first point is the closing one, from (0, 1) down to (0, 0),
    // hence -y. Mean mode blends it with the outgoing +x into (h, -h).
    EXPECT_TRUE(square.GetTangentAt(0.0f, 0).IsNear({0, -1, 0}, 1e-5f));
    EXPECT_TRUE(square.GetTangentAt(0.0f, 1).IsNear({1, 0, 0}, 1e-5f));
    EXPECT_TRUE(square.GetTangentAt(0.0f, 2).IsNear({h, -h, 0}, 1e-5f));
    // The literal rounds to 4 exactly in float, as the spacing just below 4 is about 2.4e-7. The
    // parameter thus wraps to 0, and the outgoing direction there is that of the first edge, not
    // the last.
    EXPECT_TRUE(square.GetTangentAtControlParam(3.9999999f, 1).IsNear({1, 0, 0}, 1e-5f));
    // No points: (1, 0, 0).
    CZSubdivCurve empty;
    EXPECT_EQ(empty.GetTangentAt(0.3f, 2), (CZVector3{1, 0, 0}));
    EXPECT_EQ(empty.GetPointAt(0.3f), (CZVector3{}));
}

// The nearest point of the polyline, searched segment by segment in double.
Eigen::Vector3d BruteClosest(std::span<const CZVector3> points, const Eigen::Vector3d& x) {
    // Needs at least one point, and consecutive points that differ: a zero-length segment would
    // divide by zero and turn the projection into NaN.
    Eigen::Vector3d best = E(points[0]);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Eigen::Vector3d a = E(points[i]), d = E(points[i + 1]) - a;
        // The projection is clamped to the segment, so a query point beyond a segment's end is
        // measured to the end itself.
        const double p = std::clamp((x - a).dot(d) / d.squaredNorm(), 0.0, 1.0);
        const Eigen::Vector3d c = a + p * d;
        if ((c - x).norm() < (best - x).norm()) best = c;
    }
    return best;
}

TEST(SubdivCurve, ClosestPointsAgreeWithABruteForceSearch) {
    CZSubdivCurve curve;
    Build(curve, Wave(), 2, false);
    const std::span<const CZVector3> points = curve.GetSubdividedPoints();
    uint32_t seed = 12345;
    // A fixed-seed generator makes each run use the same points. Dropping the low 8 bits leaves
    // 24, which a float holds exactly, so the result lies in [0, 1) and cannot round up to 1.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1 << 24);
    };
    for (int i = 0; i < 200; ++i) {
        // The box reaches about two units past the curve on each side, so some queries are nearest
        // to an end point instead of the inside of a segment.
        const CZVector3 x{next() * 14 - 2, next() * 6 - 3, next() * 6 - 3};
        const Eigen::Vector3d expected = BruteClosest(points, E(x));
        const CZVector3 viaT = curve.GetPointAt(curve.GetParamAtPoint(x));
        const CZVector3 viaU = curve.GetPointAtControlParam(curve.GetControlParamAtPoint(x));
        // Distances are compared, not positions, because a query point can be equally near two
        // places on the polyline and either is a correct answer.
        EXPECT_NEAR((E(viaT) - E(x)).norm(), (expected - E(x)).norm(), 1e-4) << i;
        EXPECT_NEAR((E(viaU) - E(x)).norm(), (expected - E(x)).norm(), 1e-4) << i;
    }
}

TEST(SubdivCurve, AdvancingByADistanceIsUndoneByMeasuringIt) {
    for (bool closed : {false, true}) {
        CZSubdivCurve curve;
        Build(curve, Wave(), 2, closed);
        const float total = curve.GetTotalLength();
        const float n = static_cast<float>(Wave().size());
        for (float u : {0.0f, 0.3f, 1.0f, 2.5f, 3.75f}) {
            for (float d : {0.1f, 1.0f, 2.2f, 5.0f, 7.5f}) {
                for (bool forward : {true, false}) {
                    // An open curve is measured within its ends.
                    const float room = forward ? curve.GetDistanceBetween(u, n - 1.0f, true)
                                               : curve.GetDistanceBetween(0.0f, u, true);
                    if (!closed && d > room) continue;
                    const float v = curve.AdvanceControlParam(u, d, forward);
                    // The allowance grows with the distance, because rounding accumulates over the
                    // segments walked.
                    EXPECT_NEAR(curve.GetDistanceBetween(u, v, forward), d, 1e-3f * (1 + d))
                        << (closed ? "closed" : "open") << " u " << u << " d " << d << " forward " << forward;
                }
            }
        }
        if (closed) {
            // Whole turns come back to the start.
            EXPECT_FLOAT_EQ(curve.AdvanceControlParam(2.5f, 0.0f, true), 2.5f);
            // The start parameter 7.5 lies past the six segments and wraps to 1.5, and three whole
            // turns must then change nothing.
            EXPECT_NEAR(curve.AdvanceControlParam(7.5f, 3 * total, true), 1.5f, 1e-3f);
            // A distance of many turns must end where its remainder after whole turns does.
            EXPECT_NEAR(curve.AdvanceControlParam(1.25f, 1e9f, false),
                        curve.AdvanceControlParam(1.25f, std::fmod(1e9f, total), false), 1e-3f);
        }
    }
}

TEST(SubdivCurve, AnOpenCurveAdvancedPastItsEndExtrapolates) {
    CZSubdivCurve curve;
    Build(curve, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 0, false);
    // The segments are 1 and 2 long. Advancing 4 from the start uses 3 up to u = 2 and has 1 left,
    // which is half of the last segment's length, so u ends at 2.5.
    EXPECT_FLOAT_EQ(curve.AdvanceControlParam(0.0f, 4.0f, true), 2.5f) << "one more unit of the last segment";
    EXPECT_FLOAT_EQ(curve.AdvanceControlParam(2.0f, 1.0f, true), 2.0f) << "already at the end";
    // Going back 4 from the end uses 3 to reach the start. The remaining 1 is measured in the
    // first segment, whose length is 1, giving u = -1.
    EXPECT_FLOAT_EQ(curve.AdvanceControlParam(2.0f, 4.0f, false), -1.0f);
    // Half a unit finishes the first segment, and the other half covers a quarter of the second,
    // which is twice as long.
    EXPECT_FLOAT_EQ(curve.AdvanceControlParam(0.5f, 1.0f, true), 1.25f);
    EXPECT_FLOAT_EQ(curve.AdvanceControlParam(1.5f, -1.0f, true), 1.5f)
        << "a negative distance changes nothing";
    // The two halves measure 0.5 and 1. On an open curve only one path joins two parameters, so
    // the direction flag does not change this answer.
    EXPECT_FLOAT_EQ(curve.GetDistanceBetween(0.5f, 1.5f, false), 1.5f);
}

TEST(SubdivCurve, DistancesOnAClosedCurveRunInTheGivenDirection) {
    CZSubdivCurve square;
    Build(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 0, true);
    EXPECT_FLOAT_EQ(square.GetDistanceBetween(0.5f, 2.0f, true), 1.5f);
    // The same pair measured backwards takes the rest of the perimeter, 4 - 1.5 = 2.5.
    EXPECT_FLOAT_EQ(square.GetDistanceBetween(0.5f, 2.0f, false), 2.5f);
    EXPECT_FLOAT_EQ(square.GetDistanceBetween(3.5f, 0.5f, true), 1.0f);
    // Equal parameters mean distance zero, not a whole turn.
    EXPECT_FLOAT_EQ(square.GetDistanceBetween(2.0f, 2.0f, true), 0.0f);
    EXPECT_FLOAT_EQ(square.AdvanceControlParam(3.5f, 1.0f, true), 0.5f);
    EXPECT_FLOAT_EQ(square.AdvanceControlParam(0.5f, 1.0f, false), 3.5f);
}

// ---------------------------------------------------------------------------
// Frames and the plane normal

TEST(SubdivCurve, FramesAreOrthonormalWithXAlongTheTangent) {
    for (bool closed : {false, true}) {
        CZSubdivCurve curve;
        Build(curve, Wave(), 2, closed);
        // A step of 1/64 is exact in float, so the loop really reaches t = 1 and tests the end of
        // the curve as well.
        for (float t = 0.0f; t <= 1.0f; t += 1.0f / 64) {
            CZVector3 point;
            CZOrientation frame;
            curve.GetFrameAt(t, point, frame);
            Eigen::Matrix3d m;
            for (int c = 0; c < 3; ++c) m.col(c) = E(frame.GetAxis(c));
            EXPECT_TRUE((m.transpose() * m).isApprox(Eigen::Matrix3d::Identity(), 1e-5)) << t;
            // Orthonormal columns could still form a mirrored frame; a determinant of +1 rules
            // that out.
            EXPECT_NEAR(m.determinant(), 1.0, 1e-5);
            EXPECT_LT(ZDistance(point, curve.GetPointAt(t)), 1e-4f) << t;
            const Eigen::Vector3d tangent = E(curve.GetTangentAt(t, 2));
            // Only near agreement is asked for: a cosine of 0.99 allows the x axis to lean about 8
            // degrees from the mean tangent.
            EXPECT_GT(m.col(0).dot(tangent), 0.99) << t;
        }
    }
}

TEST(SubdivCurve, FramesOfShortAndStraightCurves) {
    // The starting value is unlike any expected answer, so a call that leaves its output untouched
    // is noticed.
    CZVector3 point{9, 9, 9};
    CZOrientation frame;
    CZSubdivCurve empty;
    empty.GetFrameAt(0.5f, point, frame);
    EXPECT_EQ(point, (CZVector3{}));
    EXPECT_TRUE(frame.IsIdentity());

    CZSubdivCurve two;
    Build(two, {{1, 2, 3}, {1, 2, 5}}, 0, false);
    two.GetFrameAt(0.7f, point, frame);
    // With two points the position does not follow t: 0.7 still gives the first point, while the x
    // axis takes the direction of the segment.
    EXPECT_EQ(point, (CZVector3{1, 2, 3})) << "two points answer the first";
    EXPECT_TRUE(frame.GetXAxis().IsNear({0, 0, 1}, 1e-6f));
    EXPECT_TRUE(frame.GetYAxis().IsNear({0, 1, 0}, 1e-6f));

    CZSubdivCurve line;
    Build(line, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, false);
    line.GetFrameAt(0.25f, point, frame);
    EXPECT_TRUE(point.IsNear({0.5f, 0, 0}, 1e-6f));
    EXPECT_TRUE(frame.GetXAxis().IsNear({1, 0, 0}, 1e-6f));
    EXPECT_TRUE(frame.GetYAxis().IsNear({0, 1, 0}, 1e-6f)) << "collinear: y turns x by a quarter about z";
}

TEST(SubdivCurve, ThePlaneNormalIsTheNormalOfThePolygon) {
    // A tilted planar pentagon, counter-clockwise about its normal.
    const Eigen::Vector3d u = Eigen::Vector3d(1, 0.2, -0.3).normalized();
    const Eigen::Vector3d w = u.cross(Eigen::Vector3d(0.1, 1, 0.4)).normalized();
    // Since w is perpendicular to u and v is w cross u, the three form a right-handed basis.
    // Stepping from u towards v therefore runs counter-clockwise about w.
    const Eigen::Vector3d v = w.cross(u);
    std::vector<CZVector3> points;
    for (int i = 0; i < 5; ++i) {
        const double a = 2 * 3.14159265358979 * i / 5;
        const Eigen::Vector3d p = 2 * std::cos(a) * u + 2 * std::sin(a) * v + Eigen::Vector3d(1, -2, 3);
        points.push_back({static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
    }
    // The cross product of two successive edges gives the normal independently of the curve's own
    // calculation. One corner is enough because the pentagon is planar and convex.
    const Eigen::Vector3d expected =
        (E(points[1]) - E(points[0])).cross(E(points[2]) - E(points[1])).normalized();
    CZSubdivCurve closed;
    Build(closed, points, 1, true);
    EXPECT_TRUE(E(closed.GetPlaneNormal()).isApprox(expected, 1e-5));
    // Reversing the order turns the normal over.
    closed.FlipFaces();
    EXPECT_TRUE(E(closed.GetPlaneNormal()).isApprox(-expected, 1e-5));
    // A straight curve has no area.
    CZSubdivCurve line;
    Build(line, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 0, true);
    // Collinear points leave no direction to normalise, so the fallback +z is expected instead of
    // NaN.
    EXPECT_EQ(line.GetPlaneNormal(), (CZVector3{0, 0, 1}));
}

TEST(SubdivCurve, TheNearestControlPointSaysOnWhichSideThePointLies) {
    CZSubdivCurve curve;
    Build(curve, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, 1, false);
    struct Case {
        CZVector3 x;
        int32_t vertex, position;
        bool before;
    };
    const Case cases[] = {
        {{-1, 1, 0}, 0, 0, true},     // before the start
        {{0.5f, 1, 0}, 0, 0, false},  // just after the first point
        {{1.5f, 0, 0}, 1, 1, true},   // approaching the second
        {{2.5f, 0, 0}, 1, 1, false},
        {{6, 0, 0}, 2, 2, false},  // beyond the end: the last point, not before it
    };
    for (const Case& c : cases) {
        // The outputs start at wrong values, including the opposite of the expected side, so each
        // of them has to be written by the call.
        int32_t vertex = -1, position = -1;
        bool before = !c.before;
        curve.FindNearestControlPoint(c.x, vertex, position, before);
        EXPECT_EQ(vertex, c.vertex) << c.x.x;
        EXPECT_EQ(position, c.position) << c.x.x;
        EXPECT_EQ(before, c.before) << c.x.x;
    }
}

// ---------------------------------------------------------------------------
// Editing

std::vector<int32_t> Order(const CZSubdivCurve& curve) {
    // Copies the order into a vector, which can be compared and printed and stays unchanged when
    // the curve is edited afterwards.
    return {curve.GetControlOrder().begin(), curve.GetControlOrder().end()};
}

TEST(SubdivCurve, InsertingAndRemovingKeepTheOrderConsistent) {
    CZSubdivCurve curve;
    Build(curve, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, false);
    {
        CZGeometryLock lock(curve, zcurve::kAppendPoints);
        ASSERT_EQ(curve.InsertVertices(2, 1), 0);
        curve.SetVertexPosition(3, {0.3f, 1, 0});
        curve.SetVertexPosition(4, {0.6f, 1, 0});
    }
    // New vertices take the next free numbers, 3 and 4, at the end of the vertex array. Only the
    // order places them between the first and second points, so existing vertex numbers stay
    // valid.
    EXPECT_EQ(Order(curve), (std::vector<int32_t>{0, 3, 4, 1, 2}));
    CZLongFArray doomed;
    // The list contains a repeat and two numbers out of range, which must be ignored, so only
    // vertices 1 and 3 go.
    for (int32_t v : {3, 1, 3, 7, -1}) doomed.Append(v);
    curve.RemoveVertices(doomed);
    EXPECT_EQ(curve.GetVertexCount(), 3);
    // Old vertices 0, 2 and 4 survive and are renumbered 0, 1 and 2. The order 0, 4, 2 that
    // remains after the removal therefore reads 0, 2, 1.
    EXPECT_EQ(Order(curve), (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(curve.GetSubdividedPoints()[1], (CZVector3{0.6f, 1, 0}));
    curve.FlipFaces();
    EXPECT_EQ(Order(curve), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_TRUE(curve.IsFlipped());
}

TEST(SubdivCurve, SubdivideInterleavesTheInsertedControlPoints) {
    for (bool closed : {false, true}) {
        CZSubdivCurve curve;
        Build(curve, {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}, 1, closed);
        // A copy is taken because the span only refers to the curve's points, and Subdivide
        // changes the curve it belongs to.
        const std::vector<CZVector3> refined(curve.GetSubdividedPoints().begin(),
                                             curve.GetSubdividedPoints().end());
        // Zero rounds must leave the curve alone; any positive number of rounds does one.
        curve.Subdivide(nullptr, 0);
        EXPECT_EQ(curve.GetVertexCount(), 4);
        curve.Subdivide(nullptr, 3);  // one round whatever the levels
        // One point is inserted per segment: four for the closed square, three when open.
        EXPECT_EQ(curve.GetVertexCount(), closed ? 8 : 7);
        EXPECT_EQ(Order(curve), closed ? (std::vector<int32_t>{0, 4, 1, 5, 2, 6, 3, 7})
                                       : (std::vector<int32_t>{0, 4, 1, 5, 2, 6, 3}));
        // The new control polygon is the old level-1 polyline.
        curve.SetLevel(0);
        const std::span<const CZVector3> points = curve.GetSubdividedPoints();
        ASSERT_EQ(points.size(), refined.size());
        for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i], refined[i]) << i;
    }
}

TEST(SubdivCurve, CanSubdivideUpToFiveThousandControlPoints) {
    for (const auto& [count, can] :
         std::vector<std::pair<int32_t, bool>>{{5000, true}, {5001, false}, {2, true}}) {
        CZSubdivCurve curve;
        // The positions are left unset, since the answer depends on the number of control points
        // alone.
        CZGeometryLock lock(curve, zgeom::kRebuild);
        curve.InsertVertices(count, 0);
        EXPECT_EQ(curve.CanSubdivide(nullptr), can) << count;
    }
}

TEST(SubdivCurve, RemovingSmoothPointsTakesEveryKthCandidate) {
    // Nine points on a line: seven interior candidates, all with angle 0.
    const auto line = [] {
        std::vector<CZVector3> points;
        for (int i = 0; i < 9; ++i) points.push_back({static_cast<float>(i), 0, 0});
        return points;
    };
    struct Case {
        float angle, percentage;
        bool removed;
        std::vector<int32_t> left;  // remaining vertices, by original number
    };
    // Removal takes every k-th candidate with k = 100 / percentage, cut to a whole number. The
    // ends are not candidates, so 50 percent gives k = 2 and removes the second, fourth and sixth
    // interior point. Zero, negative and NaN percentages remove nothing.
    const Case cases[] = {
        {0.1f, 50, true, {0, 1, 3, 5, 7, 8}},     // every second candidate: 2, 4, 6
        {0.1f, 100, true, {0, 8}},                // every candidate
        {0.1f, 250, true, {0, 8}},                // above 100 counts as 100
        {0.1f, 34, true, {0, 1, 3, 5, 7, 8}},     // k = 2 (100 / 34 = 2.9)
        {0.1f, 30, true, {0, 1, 2, 4, 5, 7, 8}},  // k = 3: candidates 3 and 6
        {0.1f, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0.1f, -5, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0.1f, std::numeric_limits<float>::quiet_NaN(), false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0.1f, 1e-30f, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},  // k beyond any count
    };
    for (const Case& c : cases) {
        CZSubdivCurve curve;
        Build(curve, line(), 0, false);
        // The return value tells whether any point went, so a percentage too small to reach a
        // candidate answers false.
        EXPECT_EQ(curve.RemoveVertexAndFill(nullptr, c.angle, c.percentage), c.removed) << c.percentage;
        // Each point's x is its original vertex number.
        std::vector<int32_t> left;
        for (const CZVector3& p : curve.GetSubdividedPoints()) left.push_back(static_cast<int32_t>(p.x));
        EXPECT_EQ(left, c.left) << c.percentage;
    }
    // Corners are kept: a square's corners turn by a quarter turn.
    CZSubdivCurve square;
    Build(square, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}}, 0, false);
    // Points 1 and 3 lie on straight runs and turn by 0, below pi / 4, while vertex 2 turns by pi
    // / 2 and is kept. The three survivors are then renumbered.
    EXPECT_TRUE(square.RemoveVertexAndFill(nullptr, kPi / 4, 100));
    EXPECT_EQ(Order(square), (std::vector<int32_t>{0, 1, 2})) << "1 and 3 went, the corner 2 stayed";
    // An angle outside [0, pi] is folded back.
    CZSubdivCurve folded;
    Build(folded, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0, false);
    EXPECT_FALSE(folded.RemoveVertexAndFill(nullptr, -(kPi + 1.0f), 100)) << "|angle| mod pi = 1 < pi / 2";
    // Here pi + 1.6 folds to 1.6, just above the corner's pi / 2 of about 1.571, so this corner
    // counts as smooth and is removed.
    EXPECT_TRUE(folded.RemoveVertexAndFill(nullptr, kPi + 1.6f, 100));
}

// ---------------------------------------------------------------------------
// Drawing

TEST(SubdivCurve, DrawsOneLineStripInTheShapesMaterialAndLineWidth) {
    CZSubdivCurve curve;
    Build(curve, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1, false);
    CZMaterial material;
    material.SetFloat(CZMaterial::kValue20001013, 0, 3.0f);
    CZTestShape shape;
    shape.material = &material;
    CZRecordingPort port;
    // The port starts with a width that differs from the material's, so that restoring it can be
    // told from leaving it alone.
    port.lineWidth = 2.0f;
    curve.Draw(&shape, nullptr, port);
    ASSERT_GE(port.calls.size(), 4u);
    EXPECT_EQ(port.calls[0], "LineWidth 3");
    const auto strip = std::find(port.calls.begin(), port.calls.end(), "BeginLineStrip");
    ASSERT_NE(strip, port.calls.end());
    // Two segments at level 1 make four pieces and five vertices, sent in a single strip.
    EXPECT_EQ(std::count_if(strip, port.calls.end(),
                            [](const std::string& s) { return s.rfind("Vertex", 0) == 0; }),
              5);
    EXPECT_EQ(port.calls.back(), "LineWidth 2") << "the previous width comes back";

    // Thin materials draw at least one pixel wide, 1.3 times while skipping;
    // without a shape the pass's default material stands in.
    material.SetFloat(CZMaterial::kValue20001013, 0, 0.5f);
    CZDrawContext context;
    context.skip = 1;
    context.material = &material;
    port.calls.clear();
    curve.Draw(nullptr, &context, port);
    // The width 0.5 is first raised to 1 and then multiplied by 1.3. In the other order 0.65 would
    // be raised to 1 and the factor lost.
    EXPECT_EQ(port.calls[0], "LineWidth 1.3");
}

TEST(SubdivCurve, ControlPointsAreColouredByTheirPlaceOnTheCurve) {
    CZSubdivCurve curve;
    Build(curve, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, false);
    curve.MarkParam(zgeomparam::kPosition, 1);
    CZRecordingPort port;
    curve.DrawControlPoints(nullptr, port, true);
    ASSERT_GE(port.calls.size(), 10u);
    // Only the last ten calls belong to the curve's own pass: size, begin, three colour and vertex
    // pairs, end and the size restored. The first point is green, the inner one blue and the last
    // magenta; the marked point is left out here so that its mark colour is not painted over.
    const std::vector<std::string> tail(port.calls.end() - 10, port.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"PointSize 6", "BeginPoints", "Color 0 1 0 1", "Vertex 0 0 0",
                                              "Color 0 0 1 1", "Vertex 2 0 0", "Color 1 0 1 1",
                                              "Vertex 3 0 0", "End", "PointSize 1"}));
    // The marked point 1 was drawn by the base in its mark colour.
    EXPECT_NE(std::find(port.calls.begin(), port.calls.end(), "Vertex 1 0 0"), port.calls.end());

    CZCircleCurve circle;
    port.calls.clear();
    circle.DrawControlPoints(nullptr, port, true);
    // Eight generated points split into seven of the circle's colour and one white start. A closed
    // curve has no last point to single out.
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "Color 0.2 0.7 1 1"), 7);
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "Color 1 1 1 1"), 1)
        << "closed: the first is white";
}

// ---------------------------------------------------------------------------
// Stream record

// Three control points, curve order 2, 0, 1, level 3, closed.
std::vector<uint8_t> ThreePointRecord() {
    // The order deliberately differs from the vertex numbering, so code that mixes up the two
    // fails these tests. The level and the closed byte come last, which the byte edits further
    // down rely on.
    return CurveEntityHead()
        .append(CurveGeometryHead(false, false, true))
        .i32(3)
        .floats({0, 0, 0, 1, 0, 0, 1, 1, 0})
        .append(CurveFields({2, 0, 1}, 3, true))
        .bytes;
}

TEST(SubdivCurve, ARecordReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> record = ThreePointRecord();
    CZSubdivCurve curve;
    // The flag is set beforehand, so finding it clear afterwards proves that the read removed it.
    curve.SetDataFlags(CZEntity::kHasPart2);
    ASSERT_EQ(ReadCurveRecord(curve, record), 7);
    EXPECT_EQ(Order(curve), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(curve.GetLevel(), 3);
    EXPECT_TRUE(curve.IsClosed());
    EXPECT_TRUE(curve.ArePointsStale());
    EXPECT_EQ(curve.GetDataFlags() & CZEntity::kHasPart2, 0) << "a curve has no part 2 record";
    EXPECT_EQ(curve.GetSubdividedPoints().size(), 25u);
    // The order begins with vertex 2, so the polyline starts at (1, 1, 0) and not at the first
    // stored vertex.
    EXPECT_EQ(curve.GetSubdividedPoints()[0], (CZVector3{1, 1, 0}));
    EXPECT_EQ(WriteCurveRecord(curve), record);

    CZSubdivCurve copy;
    copy.SetName("c");
    copy.CopyFrom(curve);
    EXPECT_EQ(Order(copy), Order(curve));
    EXPECT_EQ(copy.GetLevel(), 3);
    EXPECT_TRUE(copy.IsClosed());
    EXPECT_EQ(WriteCurveRecord(copy), record);
    EXPECT_EQ(curve.GetRecordTag(), 20276);
    EXPECT_EQ(curve.GetRecordEndTag(), 20277);
}

// Whatever a read left, the curve answers its queries, draws, edits and
// clears within its points.
void ExpectUsable(CZSubdivCurve& curve) {
    // Queries and drawing come first, on the state the read left behind; the editing calls follow
    // and work on that same state. The order is checked after the edits, when each entry must
    // still name an existing vertex.
    CZRecordingPort port;
    curve.Draw(nullptr, nullptr, port);
    curve.DrawControlPoints(nullptr, port, false);
    (void)curve.GetPointAt(0.4f);
    (void)curve.GetTangentAtControlParam(1.5f, 2);
    (void)curve.GetControlParamAtPoint({1, 2, 3});
    (void)curve.AdvanceControlParam(0.5f, 3.0f, false);
    (void)curve.GetPlaneNormal();
    int32_t vertex = 0, position = 0;
    bool before = false;
    curve.FindNearestControlPoint({0, 1, 0}, vertex, position, before);
    CZVector3 point;
    CZOrientation frame;
    curve.GetFrameAt(0.7f, point, frame);
    curve.Subdivide(nullptr, 1);
    (void)curve.RemoveVertexAndFill(nullptr, 1.0f, 50.0f);
    for (int32_t entry : curve.GetControlOrder()) {
        EXPECT_GE(entry, 0);
        EXPECT_LT(entry, curve.GetVertexCount());
    }
    curve.ClearGeometry();
    EXPECT_EQ(curve.GetControlCount(), 0);
    // A depth of zero shows that a read that stopped halfway, like the edits after it, closed each
    // bracket it opened.
    EXPECT_EQ(curve.GetLockDepth(), 0);
}

TEST(SubdivCurve, HostileRecordsFailWithoutHarm) {
    // The order count is passed separately from the entries, so a record can claim more or fewer
    // than it lists. Three vertices precede it, which makes 0, 1 and 2 the valid entries.
    const auto record = [](int32_t count, const std::vector<int32_t>& order) {
        ZBytes bytes = CurveEntityHead().append(CurveGeometryHead(false, false, true)).i32(3);
        bytes.floats({0, 0, 0, 1, 0, 0, 1, 1, 0}).i32(count);
        for (int32_t entry : order) bytes.i32(entry);
        return bytes.i32(1).u8(0).bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The order must name vertices that exist, each no more than once, and its count must fit the
    // bytes that remain. Each case breaks one of these rules.
    const Case cases[] = {
        {"negative count", record(-1, {0, 1, 2})},
        {"count past the bytes", record(1000, {0, 1, 2})},
        {"count at the 32-bit limit", record(0x7FFFFFFF, {0, 1, 2})},
        {"entry equal to the vertex count", record(3, {0, 1, 3})},
        {"negative entry", record(3, {0, -1, 2})},
        {"repeated entry", record(3, {0, 1, 1})},
    };
    for (const Case& c : cases) {
        CZSubdivCurve curve;
        EXPECT_EQ(ReadCurveRecord(curve, c.bytes), -4) << c.name;
        ExpectUsable(curve);
    }
    CZSubdivCurve valid;
    // The same builder with a proper permutation reads successfully, so the failures above come
    // from the altered field and not from the rest of the record.
    EXPECT_EQ(ReadCurveRecord(valid, record(3, {1, 2, 0})), 7);
    ExpectUsable(valid);

    // Level 31 is stored as 10; the record written back says so.
    std::vector<uint8_t> level = ThreePointRecord();
    // The record ends in a four-byte level, low byte first, and one closed byte, so the level's
    // low byte is the fifth from the end.
    level[level.size() - 5] = 31;
    CZSubdivCurve curve;
    ASSERT_EQ(ReadCurveRecord(curve, level), 7);
    EXPECT_EQ(curve.GetLevel(), 10);
    // Three closed segments at level 10 give 3073 points, well below the segment cap, so the full
    // level is built.
    EXPECT_EQ(curve.GetSubdividedPoints().size(), 3u * 1024 + 1);
    level[level.size() - 5] = 10;
    EXPECT_EQ(WriteCurveRecord(curve), level);
}

TEST(SubdivCurve, EveryTruncationOrCorruptionOfARecordIsHarmless) {
    const std::vector<uint8_t> record = ThreePointRecord();
    // The full length is excluded, because each shorter prefix must be reported as a failure and
    // the whole record is valid.
    for (size_t n = 0; n < record.size(); ++n) {
        CZSubdivCurve curve;
        EXPECT_LT(ReadCurveRecord(curve, {record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n)}),
                  0)
            << n;
        ExpectUsable(curve);
    }
    for (size_t i = 0; i < record.size(); ++i) {
        // The values reach the extremes of counts, flags and floats. In the top byte of a stored
        // 1.0, for example, 0x7F gives infinity and 0xFF negative infinity.
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            std::vector<uint8_t> bytes = record;
            bytes[i] = value;
            CZSubdivCurve curve;
            CZIMemoryStream in;
            ZOpenStream(in, bytes);
            (void)curve.ReadData(in);
            // The result of the read is dropped because some changed bytes still form a valid
            // record, such as a different coordinate. What must hold in either case is that the
            // curve stays usable.
            ExpectUsable(curve);
        }
    }
}

TEST(SubdivCurve, AFailedStreamFailsTheWrite) {
    CZSubdivCurve curve;
    Build(curve, Wave(), 1, false);
    // A stream connected to nothing cannot accept bytes, and the curve has to pass that failure on
    // to its caller.
    CZOStream unattached;
    EXPECT_LT(curve.WriteData(unattached), 0);
}

TEST(SubdivCurve, ParametersAndVolume) {
    CZSubdivCurve curve;
    Build(curve, {{0, 0, 0}, {1, 2, 0}, {2, 0, 3}}, 0, false);
    EXPECT_EQ(curve.GetParamType(zcurve::kLevel), CZValueKind::Long);
    EXPECT_EQ(curve.GetParamType(zcurve::kClosed), CZValueKind::Bool);
    curve.SetBool(zcurve::kClosed, true);
    EXPECT_TRUE(curve.GetBool(zcurve::kClosed));
    // Closing three points at level 0 adds the start again as a fourth.
    EXPECT_EQ(curve.GetSubdividedPoints().size(), 4u);
    // A curve has no volume, whatever its box.
    EXPECT_EQ(curve.GetVolume(), 0.0f);
    const CZBox3D box = curve.GetBoundingBox();
    EXPECT_EQ(box.max, (CZVector3{2, 2, 3}));
    EXPECT_TRUE(curve.IsKindOf(35));
    EXPECT_TRUE(curve.IsKindOf(22));
    EXPECT_FALSE(curve.IsKindOf(37));
    // Reset drops the order and the points.
    curve.ResetCustomParams();
    // The order has to go along with the vertices, as entries left behind would refer to points
    // that no longer exist.
    EXPECT_EQ(curve.GetControlCount(), 0);
    EXPECT_TRUE(curve.GetSubdividedPoints().empty());
}

}  // namespace subdiv_curve_test
