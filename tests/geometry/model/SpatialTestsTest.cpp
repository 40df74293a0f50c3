/*
 * Compares the single-precision ray, triangle, segment and centroid routines with independent
 * answers. Random inputs are checked against reference versions written in double with Eigen, and
 * inputs that are badly conditioned or too close to a decision are skipped so that rounding cannot
 * cause a false failure. Small tables with exactly representable numbers then cover the edges,
 * corners and range ends that the random tests leave out. A ray carries state between calls: a
 * recorded hit shortens its tMax, which limits later hits.
 */
#include "geometry/model/SpatialTests.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace spatial_tests_test {

using Eigen::Vector3d;

// Widening float to double is exact, so the reference works on the very same points as the code
// under test.
Vector3d E(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// The determinant form of the ray-triangle test, written again in double.
struct RefHit {
    double det, u, v, t;
};
RefHit ReferenceRayTriangle(const Vector3d& o, const Vector3d& d, const Vector3d& a, const Vector3d& b,
                            const Vector3d& c) {
    // Solves o + t*d = a + u*e1 + v*e2 with cross and dot products. The determinant is not checked
    // before the divisions, so u, v and t mean nothing for a ray parallel to the plane; callers
    // have to look at det first.
    const Vector3d e1 = b - a, e2 = c - a;
    const Vector3d pvec = d.cross(e2);
    const double det = e1.dot(pvec);
    const Vector3d tvec = o - a;
    const Vector3d qvec = tvec.cross(e1);
    return {det, tvec.dot(pvec) / det, d.dot(qvec) / det, e2.dot(qvec) / det};
}

CZRTRay Ray(const CZVector3& origin, const CZVector3& direction, float tMin, float tMax) {
    CZRTRay ray;
    ray.origin = origin;
    // The direction keeps its length here: the random test compares t with a reference that uses
    // the same unscaled direction. If it were normalised, t would be a distance and the two would
    // differ.
    ray.SetDirection(direction, false);
    ray.tMin = tMin;
    ray.tMax = tMax;
    return ray;
}

// Random triangles and rays, kept well-conditioned so that single precision
// keeps five digits (no slivers, no edges much shorter than the distances,
// no grazing rays), and kept 1e-4 away from every decision boundary so that
// rounding cannot flip a decision.
TEST(SpatialTests, RayTriangleAgreesWithADoublePrecisionDeterminantTest) {
    // A fixed seed repeats the same inputs on each run with the same library, so the pair number
    // in a failure message leads back to its triangle and ray.
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> corner(-2.0f, 2.0f), origin(-4.0f, 4.0f), dir(-1.0f, 1.0f),
        reach(0.5f, 12.0f), aim(-0.2f, 0.8f);
    int compared = 0, hits = 0;
    // The loop ends on accepted pairs, not on attempts, so the filters below cannot shrink the
    // test. i counts every attempt.
    for (int i = 0; compared < 100000; ++i) {
        const CZVector3 a{corner(rng), corner(rng), corner(rng)};
        const CZVector3 b{corner(rng), corner(rng), corner(rng)};
        const CZVector3 c{corner(rng), corner(rng), corner(rng)};
        const CZVector3 o{origin(rng), origin(rng), origin(rng)};
        CZVector3 d{dir(rng), dir(rng), dir(rng)};
        if (i % 2 == 0) {
            // Aim half of the rays at the triangle's neighbourhood, so that
            // hits and near misses are both common.
            const float u = aim(rng), v = aim(rng);
            // The factor 0.25 puts the aimed point at t = 4. Since tMax is drawn from 0.5 to 12,
            // some of these rays also stop short of the triangle.
            d = (a + (b - a) * u + (c - a) * v - o) * 0.25f;
        }
        const Vector3d e1 = E(b) - E(a), e2 = E(c) - E(a), ed = E(d);
        if (e1.norm() < 1 || e2.norm() < 1 || (E(c) - E(b)).norm() < 1 || ed.norm() < 0.1) continue;
        // The cross product over both lengths is the sine of the angle at a, so corners with a
        // sine below 0.3 are skipped.
        if (e1.cross(e2).norm() < 0.3 * e1.norm() * e2.norm()) continue;
        const float tMin = 0.01f, tMax = reach(rng);
        CZRTRay ray = Ray(o, d, tMin, tMax);
        const RefHit ref = ReferenceRayTriangle(E(o), ed, E(a), E(b), E(c));
        // Dividing the determinant by the three lengths removes the scale, so this drops
        // near-parallel rays whatever the size of the triangle. A determinant of zero ends here
        // too, before u, v or t are used.
        if (std::fabs(ref.det) < 0.1 * ed.norm() * e1.norm() * e2.norm()) continue;
        const double m = 1e-4;
        if (std::fabs(ref.u) < m || std::fabs(ref.u - 1) < m || std::fabs(ref.v) < m ||
            std::fabs(ref.v - 1) < m || std::fabs(ref.u + ref.v - 1) < m || std::fabs(ref.t - tMin) < m ||
            std::fabs(ref.t - tMax) < m)
            continue;
        // Edges count as hits, while both ends of the t range are excluded. The margin above keeps
        // random pairs off these limits, so the table test has to cover them.
        const bool refHit = ref.u >= 0 && ref.u <= 1 && ref.v >= 0 && ref.v <= 1 && ref.u + ref.v <= 1 &&
                            ref.t > tMin && ref.t < tMax;
        ++compared;
        CZRTHit hit;
        ASSERT_EQ(ZIntersectRayTriangle(ray, a, b, c, &hit), refHit) << "pair " << i;
        if (!refHit) {
            EXPECT_EQ(ray.tMax, tMax) << "a miss leaves the ray alone";
            continue;
        }
        ++hits;
        // The tolerance is absolute up to 1 and relative above that: a wanted t of 4 may be off by
        // 4e-5.
        auto near = [](double got, double want) {
            return std::fabs(got - want) <= 1e-5 * std::max(1.0, std::fabs(want));
        };
        EXPECT_TRUE(near(ray.tMax, ref.t)) << "t " << ray.tMax << " vs " << ref.t << " pair " << i;
        EXPECT_TRUE(near(hit.u, ref.u)) << "u " << hit.u << " vs " << ref.u << " pair " << i;
        EXPECT_TRUE(near(hit.v, ref.v)) << "v " << hit.v << " vs " << ref.v << " pair " << i;
    }
    // Guards against a run that agrees only because nearly all of the rays miss.
    EXPECT_GT(hits, 10000);
}

// Triangle (0,0,0), (1,0,0), (0,1,0): the determinant is -direction.z.
TEST(SpatialTests, RayTriangleEdgeCases) {
    const CZVector3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    // 2 to the power -20, about 1e-6, is exact in a float, so the tiny-direction case can expect t
    // to be exactly 1.
    const float tiny = std::ldexp(1.0f, -20);
    struct Case {
        const char* what;
        CZVector3 origin, direction;
        // Set by hand in each case and not always the real length: the tiny direction is paired
        // with 1.
        float directionLength, tMin, tMax;
        bool hit;
        float t, u, v;
    };
    // Hits use fractions that are exact in binary, so results are compared without tolerance. Just
    // past the long edge, u = 0.5 and v = 0.5625 add up to 1.0625, so that ray misses although
    // each value alone lies within 0 to 1.
    const Case cases[] = {
        {"straight down inside", {0.25f, 0.25f, 1}, {0, 0, -1}, 1, 0, 10, true, 1, 0.25f, 0.25f},
        {"from below: no back-face rejection", {0.25f, 0.5f, -2}, {0, 0, 1}, 1, 0, 10, true, 2, 0.25f, 0.5f},
        {"on the edge u = 0", {0, 0.5f, 1}, {0, 0, -1}, 1, 0, 10, true, 1, 0, 0.5f},
        {"on the edge v = 0", {0.5f, 0, 1}, {0, 0, -1}, 1, 0, 10, true, 1, 0.5f, 0},
        {"on the edge u + v = 1", {0.5f, 0.5f, 1}, {0, 0, -1}, 1, 0, 10, true, 1, 0.5f, 0.5f},
        {"on a corner", {1, 0, 1}, {0, 0, -1}, 1, 0, 10, true, 1, 1, 0},
        {"just past the long edge", {0.5f, 0.5625f, 1}, {0, 0, -1}, 1, 0, 10, false, 0, 0, 0},
        {"outside u < 0", {-0.25f, 0.5f, 1}, {0, 0, -1}, 1, 0, 10, false, 0, 0, 0},
        {"parallel in the plane", {-1, 0.25f, 0}, {1, 0, 0}, 1, -10, 10, false, 0, 0, 0},
        {"parallel above the plane", {-1, 0.25f, 0.5f}, {1, 0, 0}, 1, -10, 10, false, 0, 0, 0},
        {"starts on the triangle (t = tMin)", {0.25f, 0.25f, 0}, {0, 0, -1}, 1, 0, 10, false, 0, 0, 0},
        {"ends on the triangle (t = tMax)", {0.25f, 0.25f, 1}, {0, 0, -1}, 1, 0, 1, false, 0, 0, 0},
        {"behind the origin", {0.25f, 0.25f, -1}, {0, 0, -1}, 1, 0, 10, false, 0, 0, 0},
        // The tolerance is relative: a tiny direction straight at the face
        // is not parallel to it, one at 1e-6 radians to the plane is.
        {"tiny direction straight down",
         {0.25f, 0.25f, tiny},
         {0, 0, -tiny},
         1,
         0,
         10,
         true,
         1,
         0.25f,
         0.25f},
        {"nearly parallel", {-1, 0.25f, 1e-6f}, {1, 0, -1e-6f}, 1, 0, 10, false, 0, 0, 0},
        {"zero direction, length 0", {0.25f, 0.25f, 1}, {0, 0, 0}, 0, -10, 10, false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        CZRTRay ray;
        ray.origin = k.origin;
        ray.direction = k.direction;
        ray.directionLength = k.directionLength;
        ray.tMin = k.tMin;
        ray.tMax = k.tMax;
        // The -1 start values show that a miss leaves the hit record unwritten.
        CZRTHit hit{-1, -1};
        EXPECT_EQ(ZIntersectRayTriangle(ray, a, b, c, &hit), k.hit) << k.what;
        if (k.hit) {
            EXPECT_EQ(ray.tMax, k.t) << k.what;
            EXPECT_EQ(hit.u, k.u) << k.what;
            EXPECT_EQ(hit.v, k.v) << k.what;
        } else {
            EXPECT_EQ(ray.tMax, k.tMax) << k.what;
            EXPECT_EQ(hit.u, -1) << k.what;
        }
    }
}

// The ray starts at z = 5 and meets the triangles at t = 5, 7 and 3 in the order tested. The first
// hit cuts tMax to 5, which rules out 7 but still allows 3, so the nearest hit wins whatever order
// the triangles come in.
TEST(SpatialTests, ARayHitsANearerTriangleOnlyAfterAFartherOne) {
    auto at = [](float z) { return std::array<CZVector3, 3>{{{-1, -1, z}, {3, -1, z}, {-1, 3, z}}}; };
    CZRTRay ray = Ray({0, 0, 5}, {0, 0, -1}, 0, 100);
    CZRTHit hit;
    const auto middle = at(0), far = at(-2), near = at(2);
    EXPECT_TRUE(ZIntersectRayTriangle(ray, middle[0], middle[1], middle[2], &hit));
    EXPECT_EQ(ray.tMax, 5.0f);
    EXPECT_FALSE(ZIntersectRayTriangle(ray, far[0], far[1], far[2], &hit)) << "behind the first hit";
    EXPECT_EQ(ray.tMax, 5.0f);
    EXPECT_TRUE(ZIntersectRayTriangle(ray, near[0], near[1], near[2], &hit));
    EXPECT_EQ(ray.tMax, 3.0f);
    // The edges are 4 long and start at (-1, -1), so the point (0, 0) lies a quarter of the way
    // along each.
    EXPECT_EQ(hit.u, 0.25f);
    EXPECT_EQ(hit.v, 0.25f);

    CZRTRay probe = Ray({0, 0, 5}, {0, 0, -1}, 0, 100);
    // A null record asks only whether there is a hit. As tMax is not shortened, a caller that
    // needs the nearest hit must pass a record.
    EXPECT_TRUE(ZIntersectRayTriangle(probe, far[0], far[1], far[2], nullptr)) << "a hit without a record";
    EXPECT_EQ(probe.tMax, 100.0f) << "leaves the ray unchanged";
}

// A face a thousandth of a unit across met at 5 degrees to its plane: the
// determinant is about 1e-7, far below any fixed tolerance of 1e-5, yet the
// ray plainly crosses the face. The answer equals the double-precision
// reference at sizes from 1e-4 to 1e4.
TEST(SpatialTests, GrazingRaysHitTinyFaces) {
    const double angle = 5.0 * M_PI / 180.0;
    for (const float size : {1e-4f, 1e-3f, 1.0f, 1e4f}) {
        const CZVector3 a{0, 0, 0}, b{size, 0, 0}, c{0, size, 0};
        const CZVector3 d{static_cast<float>(std::cos(angle)), 0, static_cast<float>(-std::sin(angle))};
        const CZVector3 target{0.25f * size, 0.25f * size, 0};
        // The direction has unit length, so the start lies one size away from the target and the
        // expected t equals the size.
        const CZVector3 o = target - d * size;
        CZRTRay ray = Ray(o, d, 0, 10 * size);
        const RefHit ref = ReferenceRayTriangle(E(o), E(d), E(a), E(b), E(c));
        CZRTHit hit;
        ASSERT_TRUE(ZIntersectRayTriangle(ray, a, b, c, &hit)) << "size " << size;
        // t grows with the face, so its tolerance is scaled by the size; u and v are fractions of
        // the edges and need no scaling.
        EXPECT_NEAR(ray.tMax, ref.t, 1e-4 * size) << "size " << size;
        EXPECT_NEAR(hit.u, ref.u, 1e-4) << "size " << size;
        EXPECT_NEAR(hit.v, ref.v, 1e-4) << "size " << size;
    }
}

// Closest point of a triangle by its Voronoi regions, in double.
Vector3d ReferenceClosestPoint(const Vector3d& p, const Vector3d& a, const Vector3d& b, const Vector3d& c) {
    // Tests the corner and edge regions one after another and falls through to the inside. For a =
    // (0,0,0), b = (2,0,0), c = (0,2,0) and p = (1,-1,0), d1 = 2, d3 = -2 and vc = -8, so edge a-b
    // answers with a + ab * 2/4 = (1,0,0).
    const Vector3d ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vector3d bp = p - b;
    const double d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vector3d cp = p - c;
    const double d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    // Only points whose projection falls inside get here. With the same triangle and p =
    // (0.5,0.5,2), vb = vc = 4 and va = 8, so both weights are 4/16 = 0.25.
    return a + ab * (vb * denom) + ac * (vc * denom);
}

TEST(SpatialTests, ClosestPointOnATriangleAgreesWithARegionBasedRoutine) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    int tested = 0;
    for (int i = 0; i < 20000; ++i) {
        const CZVector3 a{coord(rng), coord(rng), coord(rng)};
        const CZVector3 b{coord(rng), coord(rng), coord(rng)};
        const CZVector3 c{coord(rng), coord(rng), coord(rng)};
        const CZVector3 p{coord(rng), coord(rng), coord(rng)};
        const Vector3d cross = (E(b) - E(a)).cross(E(c) - E(a));
        // Slivers make the plane itself ill-defined in single precision.
        if (cross.norm() < 0.5) continue;
        const Vector3d unit = cross.normalized();
        // The routine takes the plane's normal from its caller. It is worked out in double and
        // rounded once, to keep the input error small.
        const CZVector3 n{float(unit.x()), float(unit.y()), float(unit.z())};
        ++tested;
        float u = -1, v = -1;
        const float d2 = ZClosestPointOnTriangle(p, a, b, c, n, u, v);
        const Vector3d want = ReferenceClosestPoint(E(p), E(a), E(b), E(c));
        const double wantD2 = (E(p) - want).squaredNorm();
        EXPECT_NEAR(d2, wantD2, 1e-5 * std::max(1.0, wantD2)) << "pair " << i;
        // Rebuilds the point from u and v, the weights of the edges a-b and a-c. This catches a
        // wrong pair that happens to give the right distance.
        const Vector3d got = E(a) + u * (E(b) - E(a)) + v * (E(c) - E(a));
        EXPECT_LT((got - want).norm(), 1e-4) << "u " << u << " v " << v << " pair " << i;
        EXPECT_GE(u, 0.0f);
        EXPECT_GE(v, 0.0f);
        // Rounding may push a point on the edge b-c slightly past a sum of 1, hence the small
        // allowance.
        EXPECT_LE(u + v, 1.0f + 1e-6f);
    }
    // Skipped slivers use up attempts in this loop, so the number of real comparisons needs a
    // lower limit of its own.
    EXPECT_GT(tested, 10000);
}

// At a corner two edges give the same closest point, so which edge answers must not change u and
// v. The edges are 2 long, so for p = (1,-1,0) the closest point (1,0,0) has u = 0.5, and the
// squared distance is 1.
TEST(SpatialTests, APointOppositeACornerGetsThatCorner) {
    const CZVector3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0}, n{0, 0, 1};
    struct Case {
        CZVector3 p;
        float u, v, d2;
    };
    const Case cases[] = {
        {{-1, -1, 3}, 0, 0, 11},             // beyond A: edge A-B at t = 0 reaches it first
        {{3, -0.5f, 1}, 1, 0, 2.25f},        // beyond B: A-B at t = 1 before B-C at t = 0
        {{-0.5f, 3, -1}, 0, 1, 2.25f},       // beyond C: B-C at t = 1 before C-A at t = 0
        {{1, -1, 0}, 0.5f, 0, 1},            // beside edge A-B
        {{0.5f, 0.5f, 2}, 0.25f, 0.25f, 4},  // above the inside: the projection itself
    };
    for (const Case& k : cases) {
        float u = -1, v = -1;
        EXPECT_EQ(ZClosestPointOnTriangle(k.p, a, b, c, n, u, v), k.d2) << k.p.x << " " << k.p.y;
        EXPECT_EQ(u, k.u) << k.p.x << " " << k.p.y;
        EXPECT_EQ(v, k.v) << k.p.x << " " << k.p.y;
    }
}

TEST(SpatialTests, SegmentsLerpAndCentroid) {
    const CZVector3 a{1, 1, 0}, b{5, 1, 0};
    float t = -1;
    CZVector3 out;
    // The result is the squared distance: 3 * 3 = 9. t is the dot product 2 * 4 over the squared
    // length 16, which is 0.5.
    EXPECT_EQ(ZClosestPointOnSegment({3, 4, 0}, a, b, t, out), 9.0f);
    EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(out, (CZVector3{3, 1, 0}));
    // Unclamped, t would be -12/16. Clamping to 0 measures from a instead, which gives 9 + 16 =
    // 25.
    EXPECT_EQ(ZClosestPointOnSegment({-2, 5, 0}, a, b, t, out), 25.0f) << "clamped to the start";
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(ZDistanceSquaredToSegment({7, 1, 2}, a, b), 8.0f) << "clamped to the end";

    ZLerpPoint({0, 2, -4}, {4, 6, 4}, 0.25f, out);
    EXPECT_EQ(out, (CZVector3{1, 3, -2}));

    // out still holds (1, 3, -2) from the step before, so the empty input has to overwrite it for
    // the check to pass.
    ZCentroid({}, out);
    EXPECT_EQ(out, (CZVector3{})) << "no points give the origin";
    const CZVector3 points[] = {{0, 0, 0}, {4, 0, 2}, {2, 6, 1}, {2, 2, 1}};
    ZCentroid(points, out);
    // The coordinate sums are 8, 8 and 4, and a quarter of each gives (2, 2, 1).
    EXPECT_EQ(out, (CZVector3{2, 2, 1}));
}

}  // namespace spatial_tests_test
