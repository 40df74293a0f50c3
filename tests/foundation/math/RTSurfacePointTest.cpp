/*
 * Checks how a surface point turns two offset rays into position and texture differentials. The
 * rays are intersected with the tangent plane, the hits relative to the point become dPdx and
 * dPdy, and these are then expressed in the basis dPdu, dPdv. Hand-computed values, a
 * least-squares solver and degenerate inputs serve as references.
 */
#include "foundation/math/RTSurfacePoint.h"

#include "tests/foundation/math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <array>

namespace rtsurface_point_test {

using namespace mathtest;

TEST(RTSurfacePointTest, DifferentialsOfAFlatParameterisation) {
    // u = x / 2 and v = y / 3 on the ground plane.
    CZRTSurfacePoint sp;
    sp.position = {0, 0, 0};
    sp.normal = {0, 0, 1};
    sp.dPdu = {2, 0, 0};
    sp.dPdv = {0, 3, 0};
    sp.flags = 1;
    // The array holds origin and direction of the x ray, then of the y ray. The first drops
    // straight to (0.1, 0, 0); the second needs t = 5 to come down from z = 5 and lands at y = 5 *
    // 0.2 = 1.
    const std::array<CZVector3, 4> rays{CZVector3{0.1f, 0, 5}, {0, 0, -1}, {0, 0, 5}, {0, 0.2f, -1}};
    sp.ComputeDifferentials(rays, true);
    EXPECT_EQ(0, sp.flags);
    EXPECT_TRUE(sp.dPdx.IsNear({0.1f, 0, 0}, 1e-6f));
    EXPECT_TRUE(sp.dPdy.IsNear({0, 1, 0}, 1e-6f));
    // A step of 0.1 in x over a dPdu of length 2 gives 0.05, and a step of 1 in y over a dPdv of
    // length 3 gives 1/3.
    EXPECT_NEAR(0.05, sp.dudx, 1e-6);
    EXPECT_NEAR(0.0, sp.dvdx, 1e-6);
    EXPECT_NEAR(0.0, sp.dudy, 1e-6);
    EXPECT_NEAR(1.0 / 3, sp.dvdy, 1e-6);
}

TEST(RTSurfacePointTest, DifferentialsAgreeWithALeastSquaresSolve) {
    Random rnd(60);
    for (int i = 0; i < 200; ++i) {
        const Eigen::Quaterniond frame = ToEigen(rnd.Rotation());
        const Eigen::Vector3d n = frame * Eigen::Vector3d::UnitZ();
        // The zero third component keeps both tangents perpendicular to n once rotated by the
        // frame.
        const Eigen::Vector3d du = frame * Eigen::Vector3d(rnd.Uniform(0.5f, 2), rnd.Uniform(-1, 1), 0);
        const Eigen::Vector3d dv = frame * Eigen::Vector3d(rnd.Uniform(-1, 1), rnd.Uniform(0.5f, 2), 0);
        CZRTSurfacePoint sp;
        sp.position = rnd.Vector();
        sp.normal = FromEigen(n);
        sp.dPdu = FromEigen(du);
        sp.dPdv = FromEigen(dv);
        const Eigen::Vector3d eye = ToEigen(sp.position) + n * 4 + frame * Eigen::Vector3d(0.3, -0.2, 0);
        auto ray = [&](const Eigen::Vector3d& offset) {
            return FromEigen(ToEigen(sp.position) + offset - eye);
        };
        // The y ray aims 0.01 above the plane, so its hit lies beyond the aimed point and has to
        // come from a real intersection.
        const std::array<CZVector3, 4> rays{FromEigen(eye), ray(frame * Eigen::Vector3d(0.05, 0, 0)),
                                            FromEigen(eye), ray(frame * Eigen::Vector3d(0, 0.05, 0.01))};
        sp.ComputeDifferentials(rays, true);
        Eigen::Matrix<double, 3, 2> basis;
        basis << du, dv;
        // Three equations for two unknowns, but dPdx lies in the plane of du and dv, so the
        // least-squares solution is the exact pair (dudx, dvdx).
        const Eigen::Vector2d wx = basis.colPivHouseholderQr().solve(ToEigen(sp.dPdx));
        const Eigen::Vector2d wy = basis.colPivHouseholderQr().solve(ToEigen(sp.dPdy));
        EXPECT_NEAR(wx.x(), sp.dudx, 1e-4);
        EXPECT_NEAR(wx.y(), sp.dvdx, 1e-4);
        EXPECT_NEAR(wy.x(), sp.dudy, 1e-4);
        EXPECT_NEAR(wy.y(), sp.dvdy, 1e-4);
        EXPECT_NEAR(0.0, ToEigen(sp.dPdx).dot(n), 1e-4);
    }
}

TEST(RTSurfacePointTest, ParallelRaysSingularSystemsAndNoTextureCoordinates) {
    CZRTSurfacePoint sp;
    sp.position = {1, 1, 1};
    sp.normal = {0, 1, 0};
    sp.dPdu = {1, 0, 0};
    sp.dPdv = {2, 0, 0};  // parallel: no 2x2 solve
    const std::array<CZVector3, 4> rays{CZVector3{0, 5, 0}, {1, 0, 0}, {0.5f, 5, 0}, {0.1f, -1, 0}};
    sp.ComputeDifferentials(rays, true);
    EXPECT_TRUE(sp.dPdx.IsZero());  // parallel to the plane: the hit itself
    // From y = 5 down to the plane y = 1 takes t = 4, giving (0.9, 1, 0); minus the position that
    // is (-0.1, 0, -1).
    EXPECT_TRUE(sp.dPdy.IsNear({-0.1f, 0, -1}, 1e-5f));
    // With no solvable system the texture differentials fall back to the identity.
    EXPECT_EQ(1.0f, sp.dudx);
    EXPECT_EQ(0.0f, sp.dudy);
    EXPECT_EQ(0.0f, sp.dvdx);
    EXPECT_EQ(1.0f, sp.dvdy);

    CZRTSurfacePoint plain;
    plain.normal = {0, 0, 1};
    plain.dudx = 7;
    plain.flags = 1;
    plain.ComputeDifferentials(rays, false);
    // Without texture coordinates the flags are still cleared, but dudx keeps its earlier value.
    EXPECT_EQ(0, plain.flags);
    EXPECT_EQ(7.0f, plain.dudx);
}

}  // namespace rtsurface_point_test
