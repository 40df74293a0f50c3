/*
 * Checks point-in-triangle tests in space and in the plane, polygon normals, and the plane, frame
 * and distance of four-cornered faces. Random triangles and turned polygons are built from known
 * coordinates or a known rotation, so the expected answer does not depend on the functions under
 * test. Fixed cases cover the borders: points on edges, triangles without area, corners on one
 * line and corners that coincide.
 */
#include "foundation/math/PolygonTests.h"

#include "foundation/math/Orientation.h"
#include "foundation/math/Quad3D.h"
#include "tests/foundation/math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <vector>

namespace polygon_tests_test {

using namespace mathtest;

TEST(PolygonTests, PointInTriangleAgreesWithBarycentricCoordinates) {
    Random rnd(50);
    for (int i = 0; i < 1000; ++i) {
        const CZVector3 a = rnd.Vector(), b = rnd.Vector(), c = rnd.Vector();
        const float u = rnd.Uniform(-0.5f, 1.5f), v = rnd.Uniform(-0.5f, 1.5f);
        const bool inside = u >= 0 && v >= 0 && u + v <= 1;
        // So close to an edge, rounding decides whether the point is inside, and the expected
        // answer would be unreliable.
        if (std::fabs(u) < 1e-3f || std::fabs(v) < 1e-3f || std::fabs(u + v - 1) < 1e-3f) continue;
        // Places the point in the plane of the triangle with known coordinates. With u = 0.25 and
        // v = 0.5 the sum is 0.75 and the point is inside; with u = v = 0.75 it lies beyond the
        // edge from b to c.
        const CZVector3 p = a + (b - a) * u + (c - a) * v;
        CZVector3 n;
        n.SetCross(b - a, c - a);
        // The length of n is twice the area of the triangle. The smaller it is, the more rounding
        // errors grow in u and v.
        if (n.Length() < 1.0f) continue;  // nearly degenerate
        CZVector2 uv;
        ASSERT_EQ(inside, ZPointInTriangleUV(p, a, b, c, n, uv)) << i;
        if (inside) {
            EXPECT_NEAR(u, uv.x, 1e-3);
            EXPECT_NEAR(v, uv.y, 1e-3);
        }
        // The same in the plane: drop z.
        const CZVector2 p2{p.x, p.y}, a2{a.x, a.y}, b2{b.x, b.y}, c2{c.x, c.y};
        // n.z is twice the signed area of the triangle seen along z. A triangle that stands almost
        // upright shrinks to a sliver there and is left out; both signs pass, so both windings are
        // tested.
        if (std::fabs(n.z) > 1.0f) {
            EXPECT_EQ(inside, ZIsPointInTriangle2D(p2, a2, b2, c2)) << i;
        }
    }
}

TEST(PolygonTests, PointInTriangleEdgeCases) {
    const CZVector3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0}, n{0, 0, 1};
    CZVector2 uv;
    ASSERT_TRUE(ZPointInTriangleUV(b, a, b, c, n, uv));
    EXPECT_TRUE(uv.IsEqual({1, 0}));
    // The middle of the edge from b to c has u + v = 1 exactly and still counts as inside.
    ASSERT_TRUE(ZPointInTriangleUV((b + c) * 0.5f, a, b, c, n, uv));
    EXPECT_TRUE(uv.IsEqual({0.5f, 0.5f}));
    // The point lies well inside the triangle, so it is the zero normal alone that makes the test
    // fail.
    EXPECT_FALSE(ZPointInTriangleUV({0.5f, 0.5f, 0}, a, b, c, {0, 0, 0}, uv));
    EXPECT_FALSE(ZPointInTriangleUV({0.5f, 0, 0}, a, b, {4, 0, 0}, n, uv));  // zero area
    // Edges are inside in 2D too; a zero-area triangle never contains anything.
    EXPECT_TRUE(ZIsPointInTriangle2D({1, 1}, {0, 0}, {2, 0}, {0, 2}));
    EXPECT_TRUE(ZIsPointInTriangle2D({0, 1}, {0, 0}, {0, 2}, {2, 0}));  // e1.x = 0 branch
    EXPECT_FALSE(ZIsPointInTriangle2D({1, 1.01f}, {0, 0}, {2, 0}, {0, 2}));
    EXPECT_FALSE(ZIsPointInTriangle2D({1, 0}, {0, 0}, {2, 0}, {4, 0}));
    EXPECT_FALSE(ZIsPointInTriangle2D({0, 0}, {0, 0}, {0, 0}, {0, 0}));
    // Two corners coincide and the point lies on the remaining segment, yet without any area
    // nothing is inside.
    EXPECT_FALSE(ZIsPointInTriangle2D({1, 0}, {0, 0}, {2, 0}, {0, 0}));
}

TEST(PolygonTests, NewellNormalOfRotatedPolygons) {
    const std::array<CZVector3, 4> square{CZVector3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    CZVector3 n;
    ASSERT_TRUE(ZPolygonNormal(square, n));
    EXPECT_TRUE(n.IsEqual({0, 0, 1}));
    const std::array<CZVector3, 3> line{CZVector3{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    EXPECT_FALSE(ZPolygonNormal(line, n));
    // A failed call leaves the output as it was, so n still holds the normal of the square.
    EXPECT_TRUE(n.IsEqual({0, 0, 1}));
    EXPECT_FALSE(ZPolygonNormal({}, n));

    Random rnd(51);
    for (int i = 0; i < 100; ++i) {
        // A counter-clockwise hexagon in the xy plane, turned and moved.
        const Eigen::Quaterniond q = ToEigen(rnd.Rotation());
        const Eigen::Vector3d shift = ToEigen(rnd.Vector());
        std::vector<CZVector3> poly;
        for (int k = 0; k < 6; ++k) {
            const double phi = k * std::numbers::pi / 3;
            // The corners run counter-clockwise about +z before the turn, so the expected normal
            // is the rotated z axis. The shift must have no influence on it.
            poly.push_back(FromEigen(q * Eigen::Vector3d(std::cos(phi), 2 * std::sin(phi), 0) + shift));
        }
        ASSERT_TRUE(ZPolygonNormal(poly, n));
        EXPECT_TRUE(ToEigen(n).isApprox(q * Eigen::Vector3d::UnitZ(), 1e-4));
    }
}

TEST(Quad3DTest, ParallelSquaresOneApartMeasureFromACorner) {
    const std::array<CZVector3, 4> lower{CZVector3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::array<CZVector3, 4> upper{CZVector3{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    CZQuad3D a, b;
    ASSERT_TRUE(a.SetFromCorners(lower));
    ASSERT_TRUE(b.SetFromCorners(upper));
    EXPECT_TRUE(a.centre.IsEqual({0.5f, 0.5f, 0}));
    // The plane satisfies normal * p + d = 0, so z = 1 with the normal (0, 0, 1) gives d = -1.
    EXPECT_EQ(-1.0f, b.plane.d);
    CZVector3 pa, pb;
    EXPECT_EQ(1.0f, a.GetDistanceSquaredTo(b, &pa, &pb));
    // Every corner is exactly 1 away from the other square, so the distances tie and the first
    // corner is the one reported.
    EXPECT_TRUE(pa.IsEqual(lower[0]));
    EXPECT_TRUE(pb.IsEqual({0, 0, 1}));
    EXPECT_EQ(1.0f, a.GetDistanceSquaredTo(b));
}

TEST(Quad3DTest, SideBySideQuadsMeasureFromAnEdge) {
    // Two unit squares in z = 0, the second 3 to the right: no projected
    // corner falls inside the other, so the nearest edge decides.
    const std::array<CZVector3, 4> left{CZVector3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::array<CZVector3, 4> right{CZVector3{4, 0.5f, 0}, {5, 0.5f, 0}, {5, 1.5f, 0}, {4, 1.5f, 0}};
    CZQuad3D a, b;
    a.SetFromCorners(left);
    b.SetFromCorners(right);
    CZVector3 pa, pb;
    EXPECT_EQ(9.0f, a.GetDistanceSquaredTo(b, &pa, &pb));
    EXPECT_EQ(1.0f, pa.x);
    EXPECT_EQ(4.0f, pb.x);
    // The facing edges x = 1 and x = 4 overlap for y from 0.5 to 1, and each pair at equal height
    // there is 3 apart. The test asks for equal heights, not for a particular one.
    EXPECT_EQ(pa.y, pb.y);
}

TEST(Quad3DTest, FrameAndDegenerateQuads) {
    const std::array<CZVector3, 4> tilted{CZVector3{0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 2}};
    CZQuad3D q;
    ASSERT_TRUE(q.SetFromCorners(tilted));
    EXPECT_TRUE(q.plane.normal.IsEqual({1, 0, 0}));
    CZOrientation o;
    q.GetOrientation(o);
    // The x axis follows the first edge, z is the plane normal and y completes the right-handed
    // frame: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    EXPECT_TRUE(o.GetXAxis().IsNear({0, 1, 0}, 1e-6f));
    EXPECT_TRUE(o.GetYAxis().IsNear({0, 0, 1}, 1e-6f));
    EXPECT_TRUE(o.GetZAxis().IsNear({1, 0, 0}, 1e-6f));

    const std::array<CZVector3, 4> point{CZVector3{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    EXPECT_FALSE(q.SetFromCorners(point));
    EXPECT_TRUE(q.plane.normal.IsEqual({0, 0, 1}));
    // o still holds the frame of the tilted quad, so the identity below proves that it is
    // overwritten even for a quad without a frame.
    q.GetOrientation(o);
    EXPECT_TRUE(o.IsQuatIdentity());
    CZQuad3D other;
    other.SetFromCorners(tilted);
    const float d = q.GetDistanceSquaredTo(other);
    // With edges of length zero a division could produce NaN or infinity, so the check is for a
    // finite distance and not for a value.
    EXPECT_TRUE(std::isfinite(d));
}

}  // namespace polygon_tests_test
