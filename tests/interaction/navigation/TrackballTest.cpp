// The mouse trackball against Eigen in double: press and drag points are
// pixels of a view un-projected by GLM; for every row the axis, the angle
// and Q x R0 are worked out again from the rules with Eigen's rotations and
// compared within 1e-5. The line-circle intersection is checked against
// the roots of the quadratic along the line, in double.
#include "interaction/navigation/Trackball.h"

#include "foundation/math/Orientation.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace trackball_test {

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector3d;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

Vector3d D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
CZVector3 F(const Vector3d& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
CZOrientation Ori(const Quaterniond& q) {
    CZOrientation o;
    o.SetQuat(CZQuat{static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                     static_cast<float>(q.z())});
    return o;
}
Quaterniond Q(const CZOrientation& o) {
    const CZQuat& q = o.GetQuat();
    return Quaterniond(q.w, q.x, q.y, q.z);
}

// A view of 400 x 300 pixels: eye E, orientation V (the camera looks along
// -z of V), perspective (45 degrees) or orthographic (view height 4); GLM
// un-projects a pixel (rows from the top) onto the near plane.
struct ZView {
    bool perspective = true;
    Vector3d eye{0.0, 0.0, 10.0};
    Quaterniond view = Quaterniond::Identity();

    Vector3d Unproject(double px, double py) const {
        const glm::dmat4 proj = perspective
                                    ? glm::perspective(45.0 * kDeg, 400.0 / 300.0, 1.0, 100.0)
                                    : glm::ortho(-2.0 * 4.0 / 3.0, 2.0 * 4.0 / 3.0, -2.0, 2.0, 1.0, 100.0);
        const Eigen::Matrix3d m = view.toRotationMatrix();
        glm::dmat4 camera(1.0);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) camera[c][r] = m(r, c);
        camera[3] = glm::dvec4(eye.x(), eye.y(), eye.z(), 1.0);
        const glm::dvec3 p = glm::unProject(glm::dvec3(px, 300.0 - py, 0.0), glm::inverse(camera), proj,
                                            glm::dvec4(0.0, 0.0, 400.0, 300.0));
        return {p.x, p.y, p.z};
    }
    Vector3d Z() const { return view * Vector3d::UnitZ(); }
};

// The projections of the trackball, in double.
struct ZOracle {
    ZView v;
    Vector3d c;
    Vector3d OnViewPlane(const Vector3d& x) const {
        const Vector3d z = v.Z();
        if (v.perspective) return v.eye + (x - v.eye) * ((c - v.eye).dot(z) / (x - v.eye).dot(z));
        return x - z * (x - c).dot(z);
    }
    Vector3d OnPlane(const Vector3d& x, const Vector3d& n) const {
        const Vector3d z = v.Z();
        if (std::fabs(z.dot(n)) < 1e-4) return x - n * (x - c).dot(n);
        if (v.perspective) return v.eye + (x - v.eye) * ((c - v.eye).dot(n) / (x - v.eye).dot(n));
        return x - z * ((x - c).dot(n) / z.dot(n));
    }
    // The angle of a drag from s0 to s about a fixed axis: the length of
    // the view-plane drag along its direction, signed by the turning sense.
    double FixedAxisAngle(const Vector3d& axis, const Vector3d& s0, const Vector3d& s, double r) const {
        const Vector3d d = OnViewPlane(s) - OnViewPlane(s0);
        const double sense = axis.dot((s0 - c).cross(s - c)) < 0.0 ? -1.0 : 1.0;
        return sense * d.norm() * (kPi / 2.0) / r;
    }
};

void ExpectRotation(const CZTrackball& ball, const Vector3d& axis, double angle, const Quaterniond& r0,
                    const std::string& row) {
    EXPECT_NEAR(ball.GetAngle(), angle, 1e-5) << row;
    if (angle != 0.0) {
        EXPECT_LT((D(ball.GetAxis()) - axis).norm(), 1e-5)
            << row << ": axis " << D(ball.GetAxis()).transpose() << " against " << axis.transpose();
    }
    const Quaterniond expected = AngleAxisd(angle, axis) * r0;
    const Quaterniond got = Q(ball.GetResultOrientation());
    EXPECT_NEAR(std::fabs(got.dot(expected)), 1.0, 1e-5) << row << ": Q x R0";
    EXPECT_NEAR(std::fabs(Q(ball.GetDeltaRotation()).dot(AngleAxisd(angle, axis) * Quaterniond::Identity())),
                1.0, 1e-5)
        << row << ": Q";
}

// One drag: the rows set what the trackball gets; the oracle answers axis
// and angle independently.
struct ZDrag {
    const char* name;
    int32_t kind;
    bool perspective;
    double px0, py0, px1, py1;  // press and drag pixels
    double radius;              // 0: one drag length (90 degrees)
    double snapDeg = 0.0;
    double divisor = 0.0;
    bool signedAngle = false;
    Vector3d vector = Vector3d::UnitX();  // kind 15
};

Quaterniond R0() {
    return Quaterniond(AngleAxisd(0.4, Vector3d(1.0, 2.0, 0.5).normalized()));
}
Quaterniond ViewRotation() {
    return Quaterniond(AngleAxisd(-0.3, Vector3d(0.2, 1.0, 0.1).normalized()));
}

TEST(Trackball, FixedAxisKindsTurnByTheDragLengthAboutTheirAxis) {
    const std::vector<ZDrag> rows = {
        {"R0 x, perspective", 3, true, 200, 150, 260, 120, 1.5},
        {"R0 y, orthographic", 4, false, 180, 160, 120, 200, 1.2},
        {"R0 z", 5, true, 230, 110, 170, 140, 2.0},
        {"world x", 6, true, 150, 150, 150, 100, 1.0},
        {"world y", 7, false, 120, 150, 260, 150, 1.0},
        {"world z, backward", 8, true, 260, 150, 260, 60, 1.3},
        {"view x", 9, true, 200, 190, 200, 120, 1.0},
        {"view y", 10, false, 100, 150, 300, 170, 0.9},
        {"view z", 11, true, 240, 150, 250, 190, 1.0},
        {"given vector", 15, true, 210, 140, 150, 90, 1.1, 0.0, 0.0, false, Vector3d(0.3, -1.0, 2.0)},
        {"divisor 3", 4, true, 180, 160, 120, 200, 1.2, 0.0, 3.0},
        {"signed angle, R0 z", 5, true, 260, 100, 150, 210, 1.0, 0.0, 0.0, true},
        {"signed angle, view x", 9, true, 200, 60, 200, 250, 1.0, 0.0, 0.0, true},
    };
    for (const ZDrag& row : rows) {
        ZOracle o;
        o.v.perspective = row.perspective;
        o.v.view = ViewRotation();
        o.v.eye = Vector3d(1.0, 2.0, 9.0);
        o.c = o.v.eye - o.v.Z() * 8.0;
        const Vector3d s0 = o.v.Unproject(row.px0, row.py0);
        const Vector3d s = o.v.Unproject(row.px1, row.py1);
        const Quaterniond r0 = R0();

        CZTrackball ball;
        ball.Begin(Ori(r0), F(o.c), 0.0f, static_cast<float>(row.divisor));
        ball.SetView(row.perspective, F(o.v.eye), Ori(o.v.view));
        ball.SetKind(row.kind, F(row.vector));
        ball.SetRadius(static_cast<float>(row.radius));
        ball.SetSignedAngleMode(row.signedAngle);
        ball.Press(F(s0));
        ball.Drag(F(s));

        Vector3d axis;
        const Eigen::Matrix3d r0m = r0.toRotationMatrix();
        const Eigen::Matrix3d vm = o.v.view.toRotationMatrix();
        if (row.kind <= 5)
            axis = r0m.col(row.kind - 3);
        else if (row.kind <= 8)
            axis = Eigen::Matrix3d::Identity().col(row.kind - 6);
        else if (row.kind <= 11)
            axis = vm.col(row.kind - 9);
        else
            axis = (r0 * row.vector).normalized();
        ASSERT_TRUE(ball.IsAxisValid()) << row.name;
        double angle = o.FixedAxisAngle(axis, s0, s, row.radius);
        if (row.signedAngle) {
            // Eigen's signed angle between the press and current directions
            // in the plane normal to the axis.
            const Vector3d t = (o.OnPlane(s0, axis) - o.c).normalized();
            const Vector3d p = (o.OnPlane(s, axis) - o.c).normalized();
            angle = std::atan2(t.cross(p).dot(axis), t.dot(p));
            EXPECT_LT((D(ball.GetReferenceDirection()) - t).norm(), 1e-5) << row.name;
        }
        if (row.divisor > 0.0) angle /= row.divisor;
        ExpectRotation(ball, axis, angle, r0, row.name);
    }
}

TEST(Trackball, ADragOfOneRadiusTurnsByNinetyDegreesAndSnapStepsRoundHalvesAwayFromZero) {
    // World z seen from above: a drag sideways of length d with radius
    // d x 90 / raw gives the raw angle; the sign follows the turning sense.
    struct Row {
        double rawDeg, snapDeg, expectedDeg;
        bool clockwise;
    };
    const Row rows[] = {
        {90.0, 0.0, 90.0, false},  {22.4, 15.0, 15.0, false}, {22.6, 15.0, 30.0, false},
        {22.6, 15.0, -30.0, true}, {7.4, 15.0, 0.0, false},   {-7.6, 15.0, -15.0, true},
    };
    for (const Row& row : rows) {
        ZOracle o;
        o.v.perspective = false;
        o.c = Vector3d(0.0, 0.0, 0.0);
        const Vector3d s0 = o.v.Unproject(260.0, 150.0);  // on the +x side of the centre
        const Vector3d s = o.v.Unproject(260.0, row.clockwise ? 170.0 : 130.0);
        const double length = (o.OnViewPlane(s) - o.OnViewPlane(s0)).norm();
        const double radius = length * 90.0 / std::fabs(row.rawDeg);

        CZTrackball ball;
        ball.Begin(CZOrientation{}, F(o.c), static_cast<float>(row.snapDeg * kDeg), 0.0f);
        ball.SetView(false, F(o.v.eye), CZOrientation{});
        ball.SetKind(8, CZVector3{});
        ball.SetRadius(static_cast<float>(radius));
        ball.Press(F(s0));
        ball.Drag(F(s));
        ExpectRotation(ball, Vector3d::UnitZ(), row.expectedDeg * kDeg, Quaterniond::Identity(),
                       "raw " + std::to_string(row.rawDeg) + (row.clockwise ? " clockwise" : ""));
    }
}

TEST(Trackball, TiltOrTurnPicksItsAxisOnTheFirstRealMoveAndKeepsIt) {
    // Kind 12 from a press at the centre: a move whose component along
    // world y exceeds 2/3 of its component along R0's x axis tilts about
    // R0's x axis, any other turns about world y. R0 is the identity, so
    // the ratio is that of the pixel move (y up is -rows).
    struct Row {
        int32_t kind;
        double dx, dy;  // pixels
        Vector3d axis;
        int16_t index;
    };
    const Row rows[] = {
        {12, 30.0, -21.0, Vector3d::UnitX(), 0},  // 0.70 > 2/3: tilt
        {12, 30.0, -19.0, Vector3d::UnitY(), 1},  // 0.63: turn
        {16, 30.0, 2.0, Vector3d::UnitZ(), 2},    // kind 16: the second axis is world z, index 2
        {13, 10.0, 40.0, Vector3d::UnitX(), 0},   // the view's x axis
    };
    for (const Row& row : rows) {
        ZOracle o;
        o.v.perspective = false;
        o.c = Vector3d::Zero();
        const Vector3d s0 = o.v.Unproject(200.0, 150.0);
        const Vector3d tiny = o.v.Unproject(200.0, 150.0);  // no move: nothing decided
        const Vector3d s = o.v.Unproject(200.0 + row.dx, 150.0 + row.dy);
        CZTrackball ball;
        ball.Begin(CZOrientation{}, F(o.c), 0.0f, 0.0f);
        ball.SetView(false, F(o.v.eye), CZOrientation{});
        ball.SetKind(row.kind, CZVector3{});
        ball.SetRadius(1.0f);
        ball.Press(F(s0));
        EXPECT_TRUE(ball.HasDeadZone());
        ball.Drag(F(tiny));
        EXPECT_FALSE(ball.IsAxisValid());
        EXPECT_EQ(ball.GetAngle(), 0.0f);
        ball.Drag(F(s));
        ASSERT_TRUE(ball.IsAxisValid()) << row.kind << " " << row.dy;
        EXPECT_FALSE(ball.HasDeadZone());
        EXPECT_EQ(ball.GetAxisIndex(), row.index) << row.kind << " " << row.dy;
        ExpectRotation(ball, row.axis, o.FixedAxisAngle(row.axis, s0, s, 1.0), Quaterniond::Identity(),
                       "kind " + std::to_string(row.kind));
        // The choice holds: a later move mostly the other way keeps the axis.
        ball.Drag(F(o.v.Unproject(200.0 + row.dy * 3.0, 150.0 + row.dx * 3.0)));
        EXPECT_EQ(ball.GetAxisIndex(), row.index);
    }
}

TEST(Trackball, KindFourteenNeverTurns) {
    ZOracle o;
    CZTrackball ball;
    ball.Begin(Ori(R0()), CZVector3{}, 0.0f, 0.0f);
    ball.SetView(true, F(o.v.eye), CZOrientation{});
    ball.SetKind(CZTrackball::kNoRotation, CZVector3{});
    ball.Press(F(o.v.Unproject(200, 150)));
    for (double x : {240.0, 300.0, 120.0}) {
        ball.Drag(F(o.v.Unproject(x, 40.0)));
        EXPECT_EQ(ball.GetAngle(), 0.0f);
        EXPECT_TRUE(ball.GetDeltaRotation().GetQuat().IsEqual(CZQuat{}));
        EXPECT_NEAR(std::fabs(Q(ball.GetResultOrientation()).dot(R0())), 1.0, 1e-6);
    }
}

TEST(Trackball, NearestRingPicksTheClosestRingAndATiePicksZ) {
    // Seen from +z (orthographic), the x and y rings are edge-on and reached
    // along their axes. A press at (1, 1) from the centre lies exactly on
    // both (error 0) and off the z ring (error sqrt 2 - 1): the tie of x and
    // y picks z. At (1, 0.3) x's ring (0.3 away) loses to y's (exactly 1).
    struct Row {
        Vector3d press;
        int16_t index;
    };
    const Row rows[] = {
        {{1.0, 1.0, 0.0}, 2},
        {{1.0, 0.3, 0.0}, 1},
        {{0.3, 1.0, 0.0}, 0},
        {{0.5, 0.6, 0.0}, 2},
    };
    for (const Row& row : rows) {
        CZTrackball ball;
        ball.Begin(CZOrientation{}, CZVector3{}, 0.0f, 0.0f);
        ball.SetView(false, CZVector3{0.0f, 0.0f, 10.0f}, CZOrientation{});
        ball.SetKind(CZTrackball::kNearestRing, CZVector3{});
        ball.SetRadius(1.0f);
        ball.Press(F(row.press));
        ASSERT_TRUE(ball.IsAxisValid());
        EXPECT_EQ(ball.GetAxisIndex(), row.index) << row.press.transpose();
        EXPECT_TRUE(ball.IsReferenceValid());
    }
}

// The line through p and q against the circle of radius r: the parameters
// s of p + s (q - p) solve |p + s d|^2 = r^2.
TEST(Trackball, LineCircleRootsEqualTheQuadraticAlongTheLine) {
    struct Row {
        Eigen::Vector2d p, q;
        double r;
        int32_t found;
    };
    const Row rows[] = {
        {{-2.0, 0.3}, {2.0, 0.5}, 1.0, 3},  {{0.2, -3.0}, {0.1, 3.0}, 1.0, 3},
        {{1.0, 1.0}, {-0.5, -0.2}, 2.0, 3}, {{0.5, 0.5}, {0.4, -0.7}, 1.5, 3},
        {{-2.0, 2.0}, {2.0, 2.0}, 1.0, 1},  {{0.3, 0.3}, {0.3, 0.300001}, 1.0, 0},
        {{3.0, -1.0}, {-3.0, 1.2}, 0.7, 3}, {{0.0, 1.0}, {1.0, 1.0}, 1.0, 2},
    };
    for (const Row& row : rows) {
        CZVector3 a;
        CZVector3 b;
        const int32_t found = ZIntersectLineCircle(CZVector3{float(row.p.x()), float(row.p.y()), 0.0f},
                                                   CZVector3{float(row.q.x()), float(row.q.y()), 0.0f},
                                                   static_cast<float>(row.r), a, b);
        EXPECT_EQ(found, row.found) << row.p.transpose() << " " << row.q.transpose();
        if (found < 2) continue;
        const Eigen::Vector2d p = row.p.cast<float>().cast<double>();
        const Eigen::Vector2d d = row.q.cast<float>().cast<double>() - p;
        const double qa = d.squaredNorm(), qb = 2.0 * p.dot(d), qc = p.squaredNorm() - row.r * row.r;
        const double disc = std::max(qb * qb - 4.0 * qa * qc, 0.0);
        const Eigen::Vector2d first = p + d * ((-qb - std::sqrt(disc)) / (2.0 * qa));
        const Eigen::Vector2d second = p + d * ((-qb + std::sqrt(disc)) / (2.0 * qa));
        EXPECT_LT((Eigen::Vector2d(a.x, a.y) - first).norm(), 1e-5) << "first point, ordered from p toward q";
        EXPECT_LT((Eigen::Vector2d(b.x, b.y) - second).norm(), 1e-5) << "second point";
    }
}

TEST(Trackball, TheFreeAxisComesFromTheChordOrRollsAboutTheViewAxis) {
    // In the view plane (seen along Z), the line through a and b meets the
    // circle of radius r at two points; a piece of 0.0002 about the chord's
    // middle is lifted onto the sphere and the axis is the cross product of
    // its ends. A line that misses the circle rolls about +Z or -Z.
    struct Row {
        const char* name;
        bool perspective;
        double px0, py0, px1, py1, radius;
    };
    const Row rows[] = {
        {"through the middle", true, 180, 160, 230, 130, 1.5},
        {"off centre, orthographic", false, 120, 100, 260, 120, 2.0},
        {"misses: counter-clockwise", false, 300, 150, 300, 100, 0.3},
        {"misses: clockwise", true, 300, 100, 300, 150, 0.3},
    };
    for (const Row& row : rows) {
        ZOracle o;
        o.v.perspective = row.perspective;
        o.v.view = ViewRotation();
        o.c = o.v.eye - o.v.Z() * 8.0;
        const Vector3d s0 = o.v.Unproject(row.px0, row.py0);
        const Vector3d s = o.v.Unproject(row.px1, row.py1);
        const Vector3d z = o.v.Z();
        const Vector3d a = o.OnViewPlane(s0) - o.c;
        const Vector3d b = o.OnViewPlane(s) - o.c;
        const double r = row.radius;
        // Along a + u (b - a): |a + u d|^2 = r^2.
        const Vector3d d = b - a;
        const double qa = d.squaredNorm(), qb = 2.0 * a.dot(d), qc = a.squaredNorm() - r * r;
        const double disc = qb * qb - 4.0 * qa * qc;
        Vector3d axis;
        if (disc > 0.0) {
            const Vector3d p1 = a + d * ((-qb - std::sqrt(disc)) / (2.0 * qa));
            const Vector3d p2 = a + d * ((-qb + std::sqrt(disc)) / (2.0 * qa));
            const Vector3d mid = (p1 + p2) / 2.0, half = (p2 - p1).normalized() * 0.0001;
            const auto lift = [&](const Vector3d& p) {
                return p.norm() < r ? Vector3d(p + z * std::sqrt(r * r - p.squaredNorm()))
                                    : Vector3d(p * r / p.norm());
            };
            axis = lift(mid - half).cross(lift(mid + half)).normalized();
        } else {
            axis = a.cross(b).dot(z) > 0.0 ? z : Vector3d(-z);
        }
        CZTrackball ball;
        ball.Begin(Ori(R0()), F(o.c), 0.0f, 0.0f);
        ball.SetView(row.perspective, F(o.v.eye), Ori(o.v.view));
        ball.SetKind(CZTrackball::kFree, CZVector3{});
        ball.SetRadius(static_cast<float>(r));
        ball.Press(F(s0));
        ball.Drag(F(s));
        ASSERT_TRUE(ball.IsAxisValid()) << row.name;
        ExpectRotation(ball, axis, d.norm() * (kPi / 2.0) / r, R0(), row.name);
    }
}

TEST(Trackball, ADragWithoutAUsableAxisLeavesTheRotationAtTheIdentity) {
    // Free kind, no move: no line. A fixed axis with a zero drag: no
    // direction. Tilt-or-turn inside 0.001: no decision. Each leaves Q the
    // identity and the result R0; the next move tries again.
    for (int32_t kind : {1, 3, 12}) {
        CZTrackball ball;
        ball.Begin(Ori(R0()), CZVector3{}, 0.0f, 0.0f);
        ball.SetView(false, CZVector3{0.0f, 0.0f, 10.0f}, CZOrientation{});
        ball.SetKind(kind, CZVector3{});
        ball.Press(CZVector3{0.2f, 0.1f, 0.0f});
        ball.Drag(CZVector3{0.2f, 0.1f, 0.0f});
        EXPECT_EQ(ball.GetAngle(), 0.0f) << kind;
        EXPECT_NEAR(std::fabs(Q(ball.GetResultOrientation()).dot(R0())), 1.0, 1e-6) << kind;
        ball.Drag(CZVector3{0.2f, 0.6f, 0.0f});
        EXPECT_NE(ball.GetAngle(), 0.0f) << kind;
        ball.ResetRotation();
        EXPECT_EQ(ball.GetAngle(), 0.0f);
    }
}

}  // namespace trackball_test
