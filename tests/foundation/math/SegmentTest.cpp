/*
 * Checks closest points and distances for segments and lines, then plane intersections and
 * projections, and the copying of spheres. A segment limits the parameter t to its two ends, while
 * a line, which derives from it, lets t run freely; several tests call a line through its base to
 * show which behaviour the caller gets. Hand-worked cases fix t, the point and the squared
 * distance, and Eigen or dense sampling confirms them on random input.
 */
#include "foundation/math/Segment.h"

#include "foundation/math/Plane.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/math/Sphere.h"
#include "tests/foundation/math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace segment_test {

using namespace mathtest;

TEST(SegmentTest, ClosestPointsOfASegmentAndItsLine) {
    CZSegment seg;
    seg.Set({0, 0, 0}, {2, 0, 0});
    EXPECT_TRUE(seg.GetMidpoint().IsEqual({1, 0, 0}));
    EXPECT_TRUE(seg.GetDirection().IsEqual({2, 0, 0}));
    EXPECT_EQ(4.0f, seg.GetLengthSquared());
    float t = -1;
    CZVector3 out;
    // The projection falls at t = -0.5 and is clamped to the start, so the squared distance is 1 +
    // 1 = 2.
    EXPECT_EQ(2.0f, seg.GetClosestPoint({-1, 1, 0}, t, out));
    EXPECT_TRUE(out.IsEqual({0, 0, 0}));
    EXPECT_EQ(0.0f, t);
    EXPECT_EQ(1.0f, seg.GetClosestPoint({1, 1, 0}, t, out));
    EXPECT_TRUE(out.IsEqual({1, 0, 0}));
    EXPECT_EQ(0.5f, t);
    // Here t would be 1.5 and is clamped to 1; from (2, 0, 0) the squared distance is again 1 + 1.
    EXPECT_EQ(2.0f, seg.GetClosestPoint({3, 0, 1}, t, out));
    EXPECT_EQ(1.0f, t);

    CZLine line;
    line.Set({0, 0, 0}, {2, 0, 0});
    // The same point as for the segment, but t stays at -2 / 4 = -0.5 and the squared distance
    // drops to 1.
    EXPECT_EQ(1.0f, line.GetClosestPoint({-1, 1, 0}, t, out));
    EXPECT_EQ(-0.5f, t);
    EXPECT_TRUE(out.IsEqual({-1, 0, 0}));
    // Through the base: the line's own distance, the segment's nearest point.
    const CZSegment& asSegment = line;
    // The two answers do not belong together: the squared distance from this point to the returned
    // (0, 0, 0) is 2, not 1. Code holding a CZSegment reference must not derive one from the
    // other.
    EXPECT_EQ(1.0f, asSegment.DistanceSquared({-1, 1, 0}));
    asSegment.ClosestPoint({-1, 1, 0}, out);
    EXPECT_TRUE(out.IsEqual({0, 0, 0}));
}

TEST(SegmentTest, ZeroLengthSegmentsAndLinesAnswerTheirStart) {
    CZSegment seg;
    CZLine line;
    seg.Set({1, 2, 3}, {1, 2, 3});
    line.Set({1, 2, 3}, {1, 2, 3});
    for (const CZSegment* s : {static_cast<const CZSegment*>(&seg), static_cast<const CZSegment*>(&line)}) {
        // Starting from -1 shows that t is really written. Dividing by the squared length of 0
        // would give NaN instead of the expected 0.
        float t = -1;
        CZVector3 out;
        EXPECT_EQ(3.0f, s->GetClosestPoint({2, 3, 4}, t, out));
        EXPECT_EQ(0.0f, t);
        EXPECT_TRUE(out.IsEqual({1, 2, 3}));
        EXPECT_EQ(3.0f, s->DistanceSquared({2, 3, 4}));
    }
}

TEST(SegmentTest, DistancesAgreeWithEigenAndWithSampling) {
    Random rnd(40);
    for (int i = 0; i < 200; ++i) {
        const CZVector3 a = rnd.Vector(), b = rnd.Vector(), p = rnd.Vector();
        CZLine line;
        line.Set(a, b);
        const Eigen::ParametrizedLine<double, 3> el =
            Eigen::ParametrizedLine<double, 3>::Through(ToEigen(a), ToEigen(b));
        EXPECT_NEAR(el.squaredDistance(ToEigen(p)), line.DistanceSquared(p), 1e-3);
        float t;
        CZVector3 out;
        line.GetClosestPoint(p, t, out);
        EXPECT_TRUE(ToEigen(out).isApprox(el.projection(ToEigen(p)), 1e-4));

        CZSegment seg;
        seg.Set(a, b);
        double best = 1e30;
        // The ends are sampled exactly, and near an inner minimum the squared distance grows with
        // the square of the offset, so 2000 steps come close enough.
        for (int k = 0; k <= 2000; ++k) {
            const Eigen::Vector3d q = ToEigen(a) + (ToEigen(b) - ToEigen(a)) * (k / 2000.0);
            best = std::min(best, (q - ToEigen(p)).squaredNorm());
        }
        EXPECT_NEAR(best, seg.DistanceSquared(p), 1e-3 * (1 + best));
    }
}

TEST(SegmentTest, ALineIsDeletedThroughItsBase) {
    std::unique_ptr<CZSegment> s = std::make_unique<CZLine>();
    s->Set({0, 0, 0}, {1, 0, 0});
    // The line reaches below (5, 1, 0) and answers 1; a segment ending at x = 1 would answer 16 +
    // 1 = 17.
    EXPECT_EQ(1.0f, s->DistanceSquared({5, 1, 0}));
    s.reset();  // a sanitizer report here would mean the destructor is not virtual
}

TEST(PlaneTest, RayAndLineIntersections) {
    CZPlane ground;
    ground.SetFromPointNormal({0, 0, 0}, {0, 0, 2}, true);
    EXPECT_TRUE(ground.normal.IsEqual({0, 0, 1}));
    CZVector3 hit;
    float angle = -1;
    ASSERT_TRUE(ground.IntersectRay({0, 0, 1}, {0, 0, -1}, hit, &angle));
    EXPECT_TRUE(hit.IsEqual({0, 0, 0}));
    EXPECT_EQ(0.0f, angle);
    ASSERT_TRUE(ground.IntersectRay({0, 0, 1}, {1, 0, -1}, hit, &angle));
    EXPECT_TRUE(hit.IsEqual({1, 0, 0}));
    // The angle is measured from the head-on direction, against the normal: 0 straight down and
    // pi/4 for this slanted ray.
    EXPECT_NEAR(kZPi / 4, angle, 1e-6);
    // Reset so that the 0 expected after the miss must come from the call itself.
    angle = -1;
    EXPECT_FALSE(ground.IntersectRay({0, 0, 1}, {0, 0, 1}, hit, &angle));
    EXPECT_EQ(0.0f, angle);
    // From below, approaching upwards; from on the plane, at once.
    ASSERT_TRUE(ground.IntersectRay({0, 0, -2}, {0, 1, 1}, hit));
    // Rising from z = -2 by 1 per unit of t takes t = 2, which moves y to 2.
    EXPECT_TRUE(hit.IsEqual({0, 2, 0}));
    ASSERT_TRUE(ground.IntersectRay({3, 0, 0}, {0, 1, -1}, hit));
    EXPECT_TRUE(hit.IsEqual({3, 0, 0}));
    EXPECT_FALSE(ground.IntersectRay({0, 0, 1}, {1, 0, 0}, hit));

    // A line meets the plane behind its point too.
    ASSERT_TRUE(ground.IntersectLine({0, 0, 1}, {0, 1, 1}, hit));
    // The plane is met at t = -1: (0, 0, 1) - (0, 1, 1) = (0, -1, 0), which a ray would have
    // refused.
    EXPECT_TRUE(hit.IsEqual({0, -1, 0}));
    EXPECT_FALSE(ground.IntersectLine({0, 0, 1}, {1, 0, 0}, hit));
}

TEST(PlaneTest, ProjectionsAgreeWithEigenHyperplane) {
    Random rnd(41);
    for (int i = 0; i < 100; ++i) {
        const CZVector3 n = rnd.Vector(), p0 = rnd.Vector(), p = rnd.Vector();
        CZPlane plane;
        plane.SetFromPointNormal(p0, n, true);
        const Eigen::Hyperplane<double, 3> eh(ToEigen(n).normalized(), ToEigen(p0));
        CZVector3 out;
        plane.ProjectPoint(p, out);
        EXPECT_TRUE(ToEigen(out).isApprox(eh.projection(ToEigen(p)), 1e-4));
        plane.ProjectDirection(p, out);
        EXPECT_NEAR(0.0, ToEigen(out).dot(ToEigen(plane.normal)), 1e-4);
        plane.GetPointNearestOrigin(out);
        EXPECT_TRUE(ToEigen(out).isApprox(eh.projection(Eigen::Vector3d::Zero()), 1e-4));
        // Eigen's offset is -n.p0, so equality also fixes the sign convention: n.x + d = 0 on the
        // plane.
        EXPECT_NEAR(eh.offset(), plane.d, 1e-4);
    }
}

TEST(PlaneTest, SphereStartsZeroedAndCopiesAllFields) {
    CZSphere s;
    EXPECT_TRUE(s.centre.IsZero());
    EXPECT_EQ(0.0f, s.radius);
    EXPECT_EQ(0.0f, s.radiusSquared);
    CZSphere o;
    o.centre = {1, 2, 3};
    o.radius = 2;
    // The squared radius is a field of its own that the writer keeps in step with the radius, and
    // Assign has to carry it over.
    o.radiusSquared = 4;
    s.Assign(o);
    EXPECT_TRUE(s.centre.IsEqual({1, 2, 3}));
    EXPECT_EQ(4.0f, s.radiusSquared);
    s.SetZero();
    EXPECT_EQ(0.0f, s.radius);
}

}  // namespace segment_test
