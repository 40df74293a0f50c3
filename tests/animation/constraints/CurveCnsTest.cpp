// Curve constraint, one object: tracking lands on the closest point of the
// subdivided polyline (brute force in double, in the curve's frame) of open
// and closed curves under rotated, scaled poses, in both parameterisations;
// a set parameter holds one evaluation; the leash pulls back or leaves the
// object; orient lays the tangent axis along the curve direction (Eigen)
// with the up modes and their degenerate cases in a table; a switch of the
// parameterisation recomputes the parameter; the switches, drags and clones
// in a built framework; the record of every stream layout from hand-built
// bytes (tools/fixtures/curve_cns_records.py).
#include "animation/constraints/CurveCns.h"

#include "animation/AnimationClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/curves/SubdivCurve.h"
#include "host/PluginClasses.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/TestPaths.h"
#include "tests/animation/ObjectGraphTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace curve_cns_test {

using V3 = Eigen::Vector3d;

// Widens the floats to double, which is exact, so the reference maths below adds no error of its
// own worth counting and the tolerances measure the constraint.
V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// Eigen's quaternion constructor takes w first. Normalising drops the small length error of a
// float quaternion, which would otherwise turn up as scale in the matrix.
Eigen::Matrix3d Rotation(const CZFullKS& pose) {
    const CZQuat q = pose.GetQuaternion();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix();
}
// Scale acts along the local axes first, then the rotation. The position is left out, so this form
// suits directions, while ToWorld adds the position for points.
Eigen::Matrix3d Linear(const CZFullKS& pose) {
    return Rotation(pose) * D(pose.GetScale()).asDiagonal();
}
V3 ToWorld(const CZFullKS& pose, const V3& p) {
    return Linear(pose) * p + D(pose.GetPosition());
}
// Undoes ToWorld in reverse order: position off first, then rotation and scale together. The
// inverse exists only while no scale component is 0; Pose draws them between 0.5 and 2.
V3 ToLocal(const CZFullKS& pose, const V3& p) {
    return Linear(pose).inverse() * (p - D(pose.GetPosition()));
}

// A fixed seed gives each test the same run of poses every time. The draws share one generator, so
// an extra draw anywhere shifts every later value of that test.
struct ZRandom {
    explicit ZRandom(unsigned seed) : rng(seed) {}
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    CZVector3 V(float a, float b) { return {U(a, b), U(a, b), U(a, b)}; }
    // Four normal draws, normalised, give a rotation with no preferred direction; four uniform
    // draws would favour some. The scale is drawn per axis, so it is usually non-uniform, and
    // lengths and angles in the curve's frame then differ from those in the world.
    void Pose(CZFullKS& pose, bool scaled) {
        std::normal_distribution<double> n(0.0, 1.0);
        Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
        q.normalize();
        CZOrientation o;
        o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
        pose.SetOrientation(o);
        pose.SetPosition(V(-2.0f, 2.0f));
        if (scaled) pose.SetScale(V(0.5f, 2.0f));
    }
    std::mt19937 rng;
};

// The closest point of a polyline (double) and its arc length from the
// start.
struct ZClosest {
    // The point and the arc length are in the frame of the polyline handed in, so for a scaled
    // curve they are local, unscaled values. The segment counts polyline pieces, not control
    // segments.
    V3 point;
    double arc;
    int32_t segment;
};
// Projects p onto each segment's line, clamps to the segment and keeps the nearest foot. For
// (0,0,0), (1,0,0), (4,0,0) and p = (2.5,1,0), the first segment clamps to (1,0,0) at squared
// distance 3.25; the second gives t = 0.5, squared distance 1 and arc 1 + 0.5 * 3 = 2.5. The line
// needs at least one point, and neighbouring points must differ because the squared length is a
// divisor.
ZClosest BruteForceClosest(const std::vector<V3>& line, const V3& p) {
    ZClosest best{line.front(), 0.0, 0};
    double bestD = std::numeric_limits<double>::max(), run = 0.0;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const V3 d = line[i + 1] - line[i];
        const double t = std::clamp((p - line[i]).dot(d) / d.squaredNorm(), 0.0, 1.0);
        const V3 q = line[i] + t * d;
        // The strict comparison lets the earlier segment win a tie, so a point nearest to a shared
        // corner reports the segment that ends there, with t = 1.
        if ((q - p).squaredNorm() < bestD) {
            bestD = (q - p).squaredNorm();
            best = {q, run + t * d.norm(), static_cast<int32_t>(i)};
        }
        // Added after the comparison, so that run still holds the length up to the segment's start
        // while its own share t is added.
        run += d.norm();
    }
    return best;
}

// A curve shape: the curve through the points on its own pose.
struct ZCurveShape {
    // The shape is handed the addresses of its sibling members, so a ZCurveShape has to stay where
    // it was built and must not be copied.
    ZCurveShape() { shape.InitShape(&pose, &curve); }
    // Detaches the curve while all three members still exist; they are destroyed only after this
    // body, the shape first.
    ~ZCurveShape() { shape.SetGeometry(nullptr); }
    // Appends to whatever the curve holds already, so it is meant to be called once per shape. A
    // second call would lengthen the curve rather than replace it.
    void Set(const std::vector<CZVector3>& points, bool closed, int32_t level = 0) {
        for (const CZVector3& p : points) curve.AppendControlPoint(p);
        curve.SetClosed(closed);
        curve.SetLevel(level);
    }
    // BruteForceClosest joins neighbouring points only and adds no closing piece, so for a closed
    // curve the stretch back to the start is covered only by what this list itself contains.
    std::vector<V3> Polyline() {
        std::vector<V3> out;
        for (const CZVector3& p : curve.GetSubdividedPoints()) out.push_back(D(p));
        return out;
    }
    CZSubdivCurve curve;
    CZFullKS pose;
    CZShape shape;
};

// One constraint wired by hand, without a framework. The pose is both input and output: its
// position is where the search starts from, the constraint hands its result to the mixer, and the
// mixer writes it back. Tests with orient on pass 6000, the priority an orienting constraint has
// in the graph test; the default 2000 fits position only.
struct ZSetup {
    explicit ZSetup(int32_t priority = 2000) {
        mixer.SetTarget(&pose, priority);
        cns.Setup(&pose, &curve.shape, &mixer);
    }
    // The constraint contributes to the mixer, so it lets go first; the mixer then releases the
    // pose it targets. Both happen before any member is destroyed.
    ~ZSetup() {
        cns.Reset();
        mixer.Reset();
    }
    // Runs the two steps the graph would otherwise run in order. Without the mixer's step the pose
    // would keep its old value. The constraint's own code is returned so that a test can check it:
    // 7 where it did its work.
    int32_t Commit() {
        const int32_t r = cns.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    ZCurveShape curve;
    CZFullKS pose;
    CZPoseMixer mixer;
    CZCurveCns cns;
};

// The points do not lie in one plane and no two neighbours coincide, the last and first included,
// so closed curves have no zero-length piece either.
const std::vector<CZVector3> kWiggle = {{0, 0, 0}, {1, 0.5f, 0}, {2, -0.5f, 0.5f}, {3, 1, 1}, {2.5f, 2, 0}};

TEST(CurveCns, TrackingLandsOnTheClosestPolylinePointOfOpenAndClosedCurves) {
    ZRandom r(7145);
    // Round modulo 4 picks each pairing of open or closed with by length or by control points, and
    // modulo 3 picks the level. The 12 combinations therefore repeat every 12 rounds and each is
    // met four times with different poses.
    for (int round = 0; round < 48; ++round) {
        const bool closed = round % 2 == 1;
        const bool byLength = round % 4 < 2;
        ZSetup s;
        s.curve.Set(kWiggle, closed, round % 3);
        r.Pose(s.curve.pose, true);
        // The object starts near the curve's own position, up to 3 units off per axis, so that the
        // nearest point is often in the middle of the curve rather than at an end.
        s.pose.SetPosition(s.curve.pose.GetPosition() + r.V(-3.0f, 3.0f));
        s.cns.SetByLength(byLength);
        const std::vector<V3> line = s.curve.Polyline();
        // Taken before Commit, which overwrites the position the search starts from. The nearest
        // point is sought after the inverse pose: under a non-uniform scale, the nearest point
        // measured in the world could be another one.
        const ZClosest c = BruteForceClosest(line, ToLocal(s.curve.pose, D(s.pose.GetPosition())));
        ASSERT_EQ(s.Commit(), 7);
        EXPECT_LT((D(s.pose.GetPosition()) - ToWorld(s.curve.pose, c.point)).norm(), 1e-5) << round;
        if (byLength) {
            // Both lengths are in the curve's own units, so the pose's scale cancels out of the
            // fraction.
            EXPECT_NEAR(s.cns.GetParameter(), c.arc / s.curve.curve.GetTotalLength(), 1e-5) << round;
        } else {
            // Control segment k of level L holds polyline segments k 2^L ...
            // (its end reads as k + 1).
            const double k = c.segment >> s.curve.curve.GetLevel();
            // At level 2, polyline segment 6 belongs to control segment 6 >> 2 = 1, so the
            // parameter must lie in 1 to 2. Only the control segment is checked here; the exact
            // place is covered by the position check above.
            EXPECT_GE(s.cns.GetParameter(), k - 1e-6) << round;
            EXPECT_LE(s.cns.GetParameter(), k + 1.0 + 1e-6) << round;
        }
    }
}

TEST(CurveCns, ASetParameterHoldsForOneEvaluationThenTrackingSearchesAgain) {
    ZSetup s;
    s.curve.Set({{0, 0, 0}, {4, 0, 0}}, false);
    s.pose.SetPosition({3.0f, 1.0f, 0.0f});
    // The nearest point to x = 3 would be parameter 0.75. Setting 0.5 has to win over it for the
    // next evaluation, which puts the object at half of the length 4, x = 2.
    s.cns.SetFloat(zcurvecns::kParameter, 0, 0.5f);
    EXPECT_TRUE(s.cns.IsSkipNextSearch());
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.pose.GetPosition(), (CZVector3{2.0f, 0.0f, 0.0f})) << "0.5 by length";
    EXPECT_EQ(s.cns.GetParameter(), 0.5f);
    // Nothing sets the parameter this time, so the search runs again: x = 1 on a length of 4 is
    // 0.25.
    s.pose.SetPosition({1.0f, -2.0f, 0.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.pose.GetPosition(), (CZVector3{1.0f, 0.0f, 0.0f})) << "searched again";
    EXPECT_FLOAT_EQ(s.cns.GetParameter(), 0.25f);
    // Without tracking the parameter holds.
    s.cns.SetTrackClosest(false);
    // A search from here would answer 3.5 / 4 = 0.875. With tracking off the 0.25 found before
    // stays, and the object goes back to x = 1.
    s.pose.SetPosition({3.5f, 2.0f, 0.0f});
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.pose.GetPosition(), (CZVector3{1.0f, 0.0f, 0.0f}));
}

TEST(CurveCns, TheLeashPullsAFarObjectBackAndLeavesANearOne) {
    ZSetup s;
    s.curve.Set({{0, 0, 0}, {10, 0, 0}}, false);
    // The turn makes the curve's direction and the sideways offset run across the world axes, so a
    // leash measured per axis would not pass.
    s.curve.pose.SetEulerXYZ(0.0f, 0.0f, 0.6f);
    s.curve.pose.SetPosition({1.0f, 2.0f, 3.0f});
    s.cns.SetFloat(zcurvecns::kLeash, 0, 1.0f);
    const V3 axis = Rotation(s.curve.pose) * V3::UnitX(), side = Rotation(s.curve.pose) * V3::UnitY();
    // The foot lies 4 along a curve of length 10, far from both ends. Moving sideways from it
    // leaves it the nearest point, so each row differs only in its distance.
    const V3 foot = D(s.curve.pose.GetPosition()) + 4.0 * axis;
    struct Row {
        double away;
        double expected;
    };
    // Beyond the leash of 1 the object is pulled to distance 1 on its own side: 3 becomes 1 and
    // -2.5 becomes -1. Within it, or exactly at its length, it stays where it is.
    for (const Row& row : {Row{3.0, 1.0}, Row{0.6, 0.6}, Row{1.0, 1.0}, Row{-2.5, -1.0}}) {
        const V3 at = foot + row.away * side;
        s.pose.SetPosition({float(at.x()), float(at.y()), float(at.z())});
        ASSERT_EQ(s.Commit(), 7);
        const V3 expected = foot + row.expected * side;
        EXPECT_LT((D(s.pose.GetPosition()) - expected).norm(), 1e-5) << row.away;
    }
    // Not above 0, or not a number: no leash.
    for (float bad : {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Each of the three values is stored as 0. NaN needs the rule too, since any comparison
        // with it is false.
        s.cns.SetLeash(bad);
        EXPECT_EQ(s.cns.GetLeash(), 0.0f);
    }
    // The last row left the object 1 away from the foot, within the old leash. With the leash off
    // it goes all the way onto the curve.
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_LT((D(s.pose.GetPosition()) - foot).norm(), 1e-5);
}

// The world direction of the curve at the object's place: the polyline
// segment it lies on (away from the corners).
V3 CurveDirection(ZSetup& s) {
    const std::vector<V3> line = s.curve.Polyline();
    // Called after Commit, when the object lies on the curve, so the nearest segment is the one it
    // sits on. The index runs to the last but one point at most, which keeps i + 1 inside the
    // line.
    const ZClosest c = BruteForceClosest(line, ToLocal(s.curve.pose, D(s.pose.GetPosition())));
    const size_t i = static_cast<size_t>(c.segment);
    // The segment goes through scale as well as rotation, because a non-uniform scale tilts
    // directions; normalising comes last for the same reason.
    return (Linear(s.curve.pose) * (line[i + 1] - line[i])).normalized();
}

TEST(CurveCns, OrientLaysThePosedTangentAxisAlongTheCurve) {
    ZRandom r(1450);
    for (int round = 0; round < 30; ++round) {
        ZSetup s(6000);
        s.curve.Set(kWiggle, round % 2 == 1);
        r.Pose(s.curve.pose, true);
        r.Pose(s.pose, true);
        s.cns.SetOrient(true);
        // The corner setting and the control segment chosen further down both follow round modulo
        // 3, so setting 0 is met with segment 0, 1 with 1 and 2 with 2, on open and closed curves
        // alike.
        s.cns.SetCornerTangent(round % 3);
        // A random axis, neither of length 1 nor along a coordinate axis, so the constraint has to
        // cope with unnormalised input.
        const CZVector3 axis = r.V(-1.0f, 1.0f);
        s.cns.SetTangentAxis(axis);
        // Placed at a segment's middle, away from the corners.
        s.cns.SetByLength(false);
        // Parameters 0.5, 1.5 and 2.5 are the middles of the first three control segments. A set
        // parameter holds for the next evaluation, so the random starting position does not pull
        // the object elsewhere.
        s.cns.SetParameter(static_cast<float>(round % 3) + 0.5f);
        ASSERT_EQ(s.Commit(), 7);
        // The object's scale takes part: the axis as it appears after scaling and turning has to
        // match the curve, not the bare rotated axis. The bound on the dot product allows an angle
        // of about 0.0045 radians.
        const V3 posed = (Linear(s.pose) * D(axis)).normalized();
        EXPECT_GT(posed.dot(CurveDirection(s)), 1.0 - 1e-5) << round;
    }
}

TEST(CurveCns, UpModesTurnTheUpAxisAndDegenerateFramesTurnTheShortestWay) {
    // The two outcomes a row can name: the up axis is turned toward the up target, or no usable up
    // frame exists and only the shortest turn of the tangent is made.
    enum class Expect { UpTowardTarget, Shortest };
    struct Row {
        const char* name;
        int32_t mode;
        // The tangent and up are axes of the object itself, while upVector is the world target
        // that mode 2 uses. Up vectors and axes need not have length 1, as the rows with (0, -2,
        // 0) and (3, 0, 0) show.
        CZVector3 tangent, up, upVector;
        Expect expect;
    };
    // The curve runs along +x at the object's place; the up point lies at
    // (0, 5, 5) in mode 1.
    const Row rows[] = {
        {"toward the up point", 1, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, Expect::UpTowardTarget},
        {"along the up vector", 2, {0, 1, 0}, {0, 0, 1}, {0, -1, 1}, Expect::UpTowardTarget},
        {"no up target (3)", 3, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, Expect::Shortest},
        {"none (0)", 0, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, Expect::Shortest},
        {"tangent parallel to up axis", 2, {0, 1, 0}, {0, -2, 0}, {0, 0, 1}, Expect::Shortest},
        {"up vector along the curve", 2, {0, 1, 0}, {0, 0, 1}, {3, 0, 0}, Expect::Shortest},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZSetup s(6000);
        s.curve.Set({{-5, 0, 0}, {5, 0, 0}}, false);
        s.pose.SetEulerXYZ(0.3f, -0.2f, 0.9f);
        s.pose.SetPosition({1.0f, 2.0f, 0.0f});
        // Kept before Commit replaces it, because the shortest turn is expected to be applied on
        // top of this orientation.
        const CZOrientation before = s.pose.GetOrientation();
        s.cns.SetOrient(true);
        s.cns.SetTangentAxis(row.tangent);
        s.cns.SetUpAxis(row.up);
        s.cns.SetUpMode(row.mode);
        // The point and the vector are set in every row, whichever the mode reads, so modes 0 and
        // 3 must ignore targets that are present.
        s.cns.SetUpPoint({0.0f, 5.0f, 5.0f});
        s.cns.SetUpVector(row.upVector);
        ASSERT_EQ(s.Commit(), 7);
        const Eigen::Matrix3d r = Rotation(s.pose);
        // No scale is set in this test, so the rotation alone gives the posed axis. This must hold
        // in the degenerate rows as well.
        EXPECT_GT((r * D(row.tangent).normalized()).dot(V3::UnitX()), 1.0 - 1e-5);
        if (row.expect == Expect::UpTowardTarget) {
            const V3 target = row.mode == 1 ? (V3(0, 5, 5) - D(s.pose.GetPosition())).normalized()
                                            : D(row.upVector).normalized();
            // The up axis lies in the plane of the curve direction and the up
            // target, on the target's side.
            const V3 up = r * D(row.up).normalized();
            // Removes the part of the target along the curve, which the up axis cannot follow once
            // the tangent is fixed. In the first row the object lies at (1, 0, 0), so the target
            // runs along (-1, 5, 5) and the remainder along (0, 5, 5), halfway between y and z.
            const V3 across = target - target.dot(V3::UnitX()) * V3::UnitX();
            EXPECT_NEAR(up.dot(V3::UnitX().cross(across).normalized()), 0.0, 1e-5);
            EXPECT_GT(up.dot(across.normalized()), 1.0 - 1e-5);
        } else {
            // The shortest turn of the posed tangent onto +x, after the pose's
            // orientation.
            const CZQuat q0 = before.GetQuat();
            const Eigen::Quaterniond start(q0.w, q0.x, q0.y, q0.z);
            const Eigen::Quaterniond turn =
                Eigen::Quaterniond::FromTwoVectors(start * D(row.tangent).normalized(), V3::UnitX());
            const Eigen::Quaterniond expected = turn * start;
            const CZQuat q = s.pose.GetQuaternion();
            // A quaternion and its negative are the same rotation, so only the size of the dot
            // product counts.
            EXPECT_GT(
                std::fabs(expected.normalized().dot(Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized())),
                1.0 - 1e-6);
        }
    }
}

TEST(CurveCns, SwitchingTheParameterisationRecomputesTheParameter) {
    ZSetup s;
    // Segments of lengths 1 and 3: by length 2.5 / 4, by control points 1.5.
    s.curve.Set({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}}, false);
    s.pose.SetPosition({2.5f, 1.0f, 0.0f});
    // Tracking is off, yet the switch itself still has to look up the object's place. A parameter
    // merely kept would mean another point after the change of unit.
    s.cns.SetTrackClosest(false);
    EXPECT_EQ(s.cns.GetLong(zcurvecns::kParameterisation, 0), 0);
    // The two accessors run opposite ways: the code 0 and the bool true both mean by length. By
    // control points, x = 2.5 lies halfway along the second segment, hence 1 + 1.5 / 3 = 1.5.
    s.cns.SetLong(zcurvecns::kParameterisation, 0, 1);
    EXPECT_FALSE(s.cns.IsByLength());
    EXPECT_FLOAT_EQ(s.cns.GetParameter(), 1.5f);
    s.cns.SetBool(zcurvecns::kParameterisation, true);
    EXPECT_TRUE(s.cns.IsByLength());
    EXPECT_FLOAT_EQ(s.cns.GetParameter(), 0.625f);
    // Unlike the up mode and the corner tangent, which are clamped to their range, a code outside
    // 0 and 1 leaves this setting as it was.
    s.cns.SetLong(zcurvecns::kParameterisation, 0, 7);
    EXPECT_TRUE(s.cns.IsByLength()) << "an unknown code is ignored";
    EXPECT_FALSE(s.cns.IsParamAnimatable(zcurvecns::kParameterisation));
    EXPECT_TRUE(s.cns.IsParamAnimatable(zcurvecns::kParameter));
    EXPECT_EQ(s.Commit(), 7);
    // With tracking off the position comes from the parameter alone: 0.625 of the length 4 is x =
    // 2.5, the same point as before the switches.
    EXPECT_EQ(s.pose.GetPosition(), (CZVector3{2.5f, 0.0f, 0.0f}));
}

TEST(CurveCns, SettersKeepTheirRulesAndTheAxesTheirIndices) {
    ZSetup s;
    s.curve.Set({{0, 0, 0}, {1, 0, 0}}, false);
    // Each row sets a code and gives the one read back. The up mode is clamped to 0 to 3 and the
    // corner tangent to 0 to 2, so 9 becomes 3 and 255 becomes 2.
    struct LongRow {
        CZParamID id;
        int32_t set, expected;
    };
    for (const LongRow& row :
         {LongRow{zcurvecns::kUpMode, -4, 0}, LongRow{zcurvecns::kUpMode, 3, 3},
          LongRow{zcurvecns::kUpMode, 9, 3}, LongRow{zcurvecns::kCornerTangent, -1, 0},
          LongRow{zcurvecns::kCornerTangent, 1, 1}, LongRow{zcurvecns::kCornerTangent, 255, 2}}) {
        s.cns.SetLong(row.id, 0, row.set);
        EXPECT_EQ(s.cns.GetLong(row.id, 0), row.expected) << row.id << " " << row.set;
    }
    s.cns.SetFloat(zcurvecns::kSearchStep, 0, -0.5f);
    EXPECT_EQ(s.cns.GetSearchStep(), 0.0f);
    s.cns.SetBool(zcurvecns::kSearch, false);
    EXPECT_FALSE(s.cns.GetBool(zcurvecns::kSearch));
    // Index and vector are two views of one axis: index 4 stands for -y, and reading the index
    // back derives it from the vector.
    s.cns.SetLong(zcurvecns::kTangentAxisIndex, 0, 4);
    EXPECT_EQ(s.cns.GetTangentAxis(), (CZVector3{0.0f, -1.0f, 0.0f}));
    s.cns.SetVct3(zcurvecns::kTangentAxis, 0, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.cns.GetLong(zcurvecns::kTangentAxisIndex, 0), 4) << "the zero vector is ignored";
    // Index 6 is not one of the six coordinate directions; it stands for the diagonal (1, 1, 1),
    // stored unnormalised.
    s.cns.SetLong(zcurvecns::kUpAxisIndex, 0, 6);
    EXPECT_EQ(s.cns.GetUpAxis(), (CZVector3{1.0f, 1.0f, 1.0f}));
    // Space 3: the tangent axis through the constrained pose.
    s.pose.SetScale({2.0f, 1.0f, 1.0f});
    s.cns.SetTangentAxis({1.0f, 1.0f, 0.0f});
    CZVector3 v;
    // The pose has no turn here, so only its scale of 2 in x shows: (1, 1, 0) reads as (2, 1, 0).
    // Writing goes through the inverse, so (4, 0, 0) is stored as (2, 0, 0), again without
    // normalising.
    s.cns.GetVct3(zcurvecns::kTangentAxis, 3, v);
    EXPECT_EQ(v, (CZVector3{2.0f, 1.0f, 0.0f}));
    s.cns.SetVct3(zcurvecns::kTangentAxis, 3, {4.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.cns.GetTangentAxis(), (CZVector3{2.0f, 0.0f, 0.0f}));
    // Object collision changes only while multi-object is on.
    s.cns.SetBool(zcurvecns::kObjectCollision, true);
    EXPECT_FALSE(s.cns.IsObjectCollision());
    s.cns.SetBool(zcurvecns::kMultiObject, true);
    EXPECT_FALSE(s.cns.IsMultiObject()) << "the constrained pose has no composite";
    // Freedom: partial with tracking, fixed without; no value.
    CZTypedValue freedom;
    // The answer follows tracking: with it the object may slide along the curve, without it the
    // parameter fixes the place.
    EXPECT_EQ(s.cns.GetPositionFreedom(freedom), 1);
    s.cns.SetTrackClosest(false);
    EXPECT_EQ(s.cns.GetPositionFreedom(freedom), 0);
    EXPECT_EQ(s.cns.GetReferenceObject(), &s.curve.pose);
    EXPECT_EQ(s.cns.GetCurve(), &s.curve.curve);
}

TEST(CurveCns, ACurveWithoutControlPointsAnswersParameterZero) {
    ZSetup s;
    s.pose.SetPosition({3.0f, 4.0f, 5.0f});
    // An empty curve still counts as a completed evaluation with code 7. A shape that has no curve
    // at all gets the separate code checked further down.
    EXPECT_EQ(s.Commit(), 7);
    EXPECT_EQ(s.cns.GetParameter(), 0.0f);
    // A shape without a curve: nothing to do.
    CZFullKS pose;
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 2000);
    CZShape empty;
    CZCurveCns cns;
    cns.Setup(&pose, &empty, &mixer);
    EXPECT_EQ(cns.Evaluate(), 5555);
    // Same order as in ZSetup: the constraint lets go of the mixer before the mixer lets go of the
    // pose.
    cns.Reset();
    mixer.Reset();
}

TEST(CurveCns, EditsMoveTheParameterOrCaptureTheTangentAxis) {
    ZSetup s(6000);
    s.curve.Set({{0, 0, 0}, {0, 4, 0}}, false);
    s.pose.SetPosition({1.0f, 3.0f, 0.0f});
    EXPECT_EQ(s.cns.GetDragParam(1, 40400000), zcurvecns::kParameter);
    EXPECT_EQ(s.cns.GetDragParam(0, 40400000), -1);
    // A move by hand becomes a move along the curve: the object at y = 3 beside a curve of length
    // 4 gives parameter 0.75.
    EXPECT_TRUE(s.cns.OnWatchedParamEdited(1, 40400000));
    EXPECT_FLOAT_EQ(s.cns.GetParameter(), 0.75f);
    // Turned by hand while orienting: the axis now along the curve (+y)
    // becomes the tangent axis.
    EXPECT_FALSE(s.cns.OnWatchedParamEdited(2, 40400000)) << "orient off";
    s.cns.SetOrient(true);
    // A quarter turn about z carries the object's own x axis onto +y, the curve's direction, so
    // (1, 0, 0) is the axis that has to be captured below.
    s.pose.SetEulerXYZ(0.0f, 0.0f, 1.5707964f);
    EXPECT_FALSE(s.cns.OnWatchedParamEdited(2, 40400001)) << "an additive move is not a turn";
    EXPECT_TRUE(s.cns.OnWatchedParamEdited(2, 40400002));
    EXPECT_LT((D(s.cns.GetTangentAxis()) - V3(1, 0, 0)).norm(), 1e-6);
}

// ---------------------------------------------------------------------------
// In a built framework: the switches move the output, clones copy everything.

struct ZGraph : zobjectgraph::ZObjectGraph {
    // The shape is placed at the origin and is not turned, so in the graph tests the curve's
    // points are world positions.
    CZShape* AddCurve(const std::vector<CZVector3>& points, bool closed) {
        auto* curve = dynamic_cast<CZSubdivCurve*>(f.fw.Entities().CreateDataMap(zcid::kSubdivCurve));
        f.fw.Lifecycle().AddDataMapToWorld(curve, f.Index());
        for (const CZVector3& p : points) curve->AppendControlPoint(p);
        curve->SetClosed(closed);
        auto* shape =
            static_cast<CZShape*>(Add(f.fw.Entities().CreateObject(zcid::kShape), {0.0f, 0.0f, 0.0f}));
        shape->SetGeometry(curve);
        return shape;
    }
};

TEST(CurveCnsGraph, TheSwitchesSetPriorityChannelOutputsAndMixerAndClonesCopyEverything) {
    ZGraph g;
    CZShape* rail = g.AddCurve({{0, 0, 0}, {10, 0, 0}}, false);
    CZObject* cart = g.Add(new CZNullObject, {3.0f, 2.0f, 0.0f});
    auto* cns = dynamic_cast<CZCurveCns*>(g.f.fw.Entities().CreateProcessor(zcid::kCurveCns));
    ASSERT_NE(cns, nullptr);
    // The last argument is true here so that the mixer gets made; the later lookups pass false and
    // so cannot themselves create the mixer they are checking for.
    cns->Setup(cart->GetKS(), rail, g.f.fw.Animation().GetPoseMixer(cart->GetKS(), 2000, true));
    g.f.fw.Lifecycle().AddProcessorToWorld(cns, g.f.Index(), true);
    g.Update();
    EXPECT_EQ(cart->GetKS()->GetPosition(), (CZVector3{3.0f, 0.0f, 0.0f}));

    struct Row {
        bool orient, track;
        int32_t priority;
        CZParamID channel;
        int32_t outputs;
    };
    // The rows run on one constraint, each starting from the state the last one left. From the
    // default (no orient, tracking on) each row flips one switch, and over the four rows both
    // switches go each way.
    for (const Row& row : {Row{true, true, 6000, 40400006, 2}, Row{true, false, 6000, 40400006, 1},
                           Row{false, false, 2000, 40400000, 1}, Row{false, true, 2000, 40400000, 2}}) {
        cns->SetBool(zcurvecns::kOrient, row.orient);
        cns->SetBool(zcurvecns::kTrackClosest, row.track);
        EXPECT_EQ(cns->GetPriority(), row.priority);
        EXPECT_EQ(ZGetOutputPort(*cns, 0).id, row.channel);
        // With tracking the constraint writes its own parameter as well as the pose, so the
        // parameter becomes a second output. Without tracking it is not written, and only the
        // mixer remains.
        EXPECT_EQ(cns->GetOutputCount(), row.outputs);
        if (row.track) {
            EXPECT_EQ(ZGetOutputPort(*cns, 1).entity, cns);
            EXPECT_EQ(ZGetOutputPort(*cns, 1).id, zcurvecns::kParameter);
        }
        ASSERT_NE(cns->GetOutputMixer(), nullptr);
        EXPECT_EQ(cns->GetOutputMixer(), g.f.fw.Animation().GetPoseMixer(cart->GetKS(), row.priority, false));
        // The bound must move with the priority: 5999 while orienting, 1999 otherwise. It stays
        // one below the constraint's own level, so a switch that changes only the mixer would show
        // here.
        EXPECT_EQ(cns->GetInputBound(3), row.priority - 1);
        EXPECT_EQ(cns->GetInputBound(2), 1000000);
        EXPECT_TRUE(cns->WritesParam(cns->GetOutputMixer(), -2));
        EXPECT_TRUE(cns->ReadsParam(rail->GetKS(), -2));
        // Setting the parameter makes the rows comparable: with tracking on it holds for this
        // evaluation, with tracking off it holds anyway. Both give the middle of the rail, x = 5.
        cns->SetParameter(0.5f);
        g.Update();
        EXPECT_EQ(cart->GetKS()->GetPosition(), (CZVector3{5.0f, 0.0f, 0.0f}));
    }

    // The values differ from those that records without these fields are read with, for example a
    // step of 1, a return distance of 12 and search on. A setting that cloning leaves out
    // therefore shows below. A new setting needs a line here and one among the checks.
    cns->SetOrient(true);
    cns->SetTrackClosest(false);
    cns->SetLeash(0.5f);
    cns->SetTangentAxis({0.0f, 0.0f, 1.0f});
    cns->SetByLength(false);
    cns->SetParameter(0.25f);
    cns->SetCornerTangent(1);
    cns->SetUpMode(2);
    cns->SetUpAxis({1.0f, 0.0f, 0.0f});
    cns->SetUpPoint({1.0f, 2.0f, 3.0f});
    cns->SetUpVector({0.0f, 0.0f, -1.0f});
    cns->SetSearchStep(0.75f);
    cns->SetReturnDistance(4.0f);
    cns->SetSearch(false);
    cns->SetKeepBoxes(false);
    cns->SetStoredValue(8.5f);
    CZObject* other = g.Add(new CZNullObject, {0.0f, 0.0f, 0.0f});
    // The test does not add the clone to the world itself, so the update further down can move the
    // other object only if cloning has linked it into the graph already.
    auto* clone = dynamic_cast<CZCurveCns*>(cns->CloneForObject(other));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetConstrainedObject(), other->GetKS());
    EXPECT_EQ(clone->GetCurveObject(), rail);
    EXPECT_EQ(clone->GetReferenceObject(), rail->GetKS());
    EXPECT_TRUE(clone->IsOrient());
    EXPECT_FALSE(clone->IsTrackClosest());
    EXPECT_EQ(clone->GetLeash(), 0.5f);
    EXPECT_EQ(clone->GetTangentAxis(), (CZVector3{0.0f, 0.0f, 1.0f}));
    EXPECT_FALSE(clone->IsByLength());
    EXPECT_EQ(clone->GetParameter(), 0.25f);
    EXPECT_EQ(clone->GetCornerTangent(), 1);
    EXPECT_EQ(clone->GetUpMode(), 2);
    EXPECT_EQ(clone->GetUpAxis(), (CZVector3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(clone->GetUpPoint(), (CZVector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(clone->GetUpVector(), (CZVector3{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(clone->GetSearchStep(), 0.75f);
    EXPECT_EQ(clone->GetReturnDistance(), 4.0f);
    EXPECT_FALSE(clone->IsSearch());
    EXPECT_FALSE(clone->IsKeepBoxes());
    EXPECT_EQ(clone->GetStoredValue(), 8.5f);
    EXPECT_EQ(clone->GetPriority(), 6000);
    // The clone has to write to its own object's mixer, at the priority that goes with orient, and
    // not share the one of the original.
    EXPECT_EQ(clone->GetOutputMixer(), g.f.fw.Animation().GetPoseMixer(other->GetKS(), 6000, false));
    g.Update();
    // A quarter of the only segment is (2.5, 0, 0); the leash holds the
    // object 0.5 from it, toward where it stood.
    EXPECT_EQ(other->GetKS()->GetPosition(), (CZVector3{2.0f, 0.0f, 0.0f}));
}

// ---------------------------------------------------------------------------
// Beads: the children of a composite ride the curve.

// A child whose local box the test sets (a cube of the given size).
class ZBead : public CZNullObject {
public:
    // The box is centred on the child's origin, so a bead's faces lie half its size from its
    // position. The free distances and overlaps worked out in the tests rely on this.
    explicit ZBead(const CZVector3& size) {
        box.SetEmpty();
        box.AddPoint(size * -0.5f);
        box.AddPoint(size * 0.5f);
    }
    // Hands out the member itself, so the pointer is good for as long as the bead lives.
    const CZBox3D* GetLocalBBox() override { return &box; }
    CZBox3D box;
};

// The room planner's lookup, as the interaction layer will answer it.
class ZPlanner : public IZRoomPlanningServices {
public:
    // Answers with the same constraint whatever pose is asked for. The composite is therefore led
    // to it too, and the refusal checked for it has to come from further on.
    IZCurveCnsFreeSpace* FindCurveCns(const CZFullKS*) override { return cns; }
    // Never offers space along the axes, so a free-space answer in the test has to come from the
    // curve constraint.
    bool FreeSpaceAlongAxes(CZObject*, float, CZVector3&, CZVector3&) override { return false; }
    IZCurveCnsFreeSpace* cns = nullptr;
};

// A rail and a composite, both at the origin, with the constraint set on the composite. Because
// the composite stays there, the children's positions can be compared with points of the rail
// directly. Children are usually added before Start, which turns them into beads.
struct ZBeads {
    ZBeads(const std::vector<CZVector3>& points, bool closed) {
        rail = g.AddCurve(points, closed);
        group = dynamic_cast<CZCompositeObject*>(
            g.Add(g.f.fw.Entities().CreateObject(zcid::kCompositeObject), {0.0f, 0.0f, 0.0f}));
        cns = dynamic_cast<CZCurveCns*>(g.f.fw.Entities().CreateProcessor(zcid::kCurveCns));
        cns->Setup(group->GetKS(), rail, g.f.fw.Animation().GetPoseMixer(group->GetKS(), 2000, true));
        g.f.fw.Lifecycle().AddProcessorToWorld(cns, g.f.Index(), true);
    }
    CZObject* Add(const CZVector3& at, const CZVector3& size = {1.0f, 1.0f, 1.0f}) {
        return g.Add(new ZBead(size), at, group);
    }
    void Start(bool collision) {
        // Comes first because object collision is ignored while multi-object is off.
        cns->SetMultiObject(true);
        cns->SetObjectCollision(collision);
    }
    // The placed boxes of the visible children (Eigen), and the pairs that
    // overlap by more than the tolerance on every axis.
    std::vector<std::pair<int32_t, int32_t>> Overlaps() {
        std::vector<Eigen::AlignedBox3d> boxes;
        for (int32_t i = 0; i < group->GetChildCount(); ++i) {
            // The cast holds because the tests fill the composite through Add, which makes nothing
            // but ZBead.
            auto* child = static_cast<ZBead*>(group->GetChildAt(i));
            const V3 c = D(child->GetKS()->GetPosition());
            // Only the size and the position are used, so the result is right for beads that are
            // neither turned nor scaled, as in the tests that call this.
            const V3 half = 0.5 * (D(child->box.max) - D(child->box.min));
            boxes.emplace_back(c - half, c + half);
            // A hidden child keeps an empty box instead of being left out, so the indices reported
            // still match the children's.
            if (!child->IsVisible()) boxes.back().setEmpty();
        }
        std::vector<std::pair<int32_t, int32_t>> out;
        for (size_t a = 0; a < boxes.size(); ++a)
            for (size_t b = a + 1; b < boxes.size(); ++b) {
                if (boxes[a].isEmpty() || boxes[b].isEmpty()) continue;
                const Eigen::AlignedBox3d both = boxes[a].intersection(boxes[b]);
                // Boxes that merely touch share a face of zero thickness and do not count: unit
                // cubes at x = 1 and x = 2 are fine. The tolerance absorbs float rounding of such
                // contacts.
                if (!both.isEmpty() && (both.sizes().array() > 1e-4).all())
                    out.emplace_back(static_cast<int32_t>(a), static_cast<int32_t>(b));
            }
        return out;
    }
    ZGraph g;
    CZShape* rail = nullptr;
    CZCompositeObject* group = nullptr;
    CZCurveCns* cns = nullptr;
};

TEST(CurveCnsBeads, ChildrenBecomeBeadsWithTheirOwnMixersAndPorts) {
    ZBeads b({{0, 0, 0}, {10, 0, 0}}, false);
    CZObject* first = b.Add({2.0f, 3.0f, 0.0f});
    CZObject* second = b.Add({6.0f, -1.0f, 0.0f});
    b.Start(false);
    ASSERT_EQ(b.cns->GetBeadCount(), 2);
    // Three fixed inputs come first, then one for each bead, so the two children are ports 3 and
    // 4.
    EXPECT_EQ(b.cns->GetInputCount(), 5);
    EXPECT_EQ(ZGetInputPort(*b.cns, 3).entity, first->GetKS());
    EXPECT_EQ(ZGetInputPort(*b.cns, 4).id, 20002000);
    EXPECT_EQ(b.cns->GetInputBound(4), 1999);
    // One output for each bead. Tracking is on, but the constraint's own parameter is no longer
    // among the outputs as it is for a single object.
    EXPECT_EQ(b.cns->GetOutputCount(), 2);
    EXPECT_EQ(ZGetOutputPort(*b.cns, 1).entity,
              b.g.f.fw.Animation().GetPoseMixer(second->GetKS(), 2000, false));
    // A single object gives the parameter for this same drag. With several beads one parameter
    // cannot stand for the move, so the drag is not taken over.
    EXPECT_EQ(b.cns->GetDragParam(1, 40400000), -1);
    EXPECT_FALSE(b.cns->OnWatchedParamEdited(1, 40400000));
    b.g.Update();
    EXPECT_EQ(first->GetKS()->GetPosition(), (CZVector3{2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(second->GetKS()->GetPosition(), (CZVector3{6.0f, 0.0f, 0.0f}));
    EXPECT_EQ(b.group->GetKS()->GetPosition(), (CZVector3{0.0f, 0.0f, 0.0f})) << "the composite stays";
    // Beads always use control points: the parameter of x = 6 is 0.6.
    EXPECT_FLOAT_EQ(b.cns->GetBead(1)->parameter, 0.6f);

    // Orient on: the output moves to the mixers of 6000, channel 40400006.
    b.cns->SetOrient(true);
    // The change has to reach every bead's mixer, and the mixers at the old priority must go, or
    // two of them would be left on one child's pose.
    EXPECT_EQ(ZGetOutputPort(*b.cns, 0).id, 40400006);
    EXPECT_EQ(ZGetOutputPort(*b.cns, 0).entity,
              b.g.f.fw.Animation().GetPoseMixer(first->GetKS(), 6000, false));
    EXPECT_EQ(b.g.f.fw.Animation().GetPoseMixer(first->GetKS(), 2000, false), nullptr) << "released";

    // A child leaving the composite leaves the beads; a new child joins.
    CZObject* third = b.Add({4.0f, 0.0f, 2.0f});
    // The first child goes while a third has just come, so the count stays at 2. Only the
    // identities checked below tell that the list was really rebuilt.
    b.group->RemoveChildAt(0);
    // The new bead's mixer joins the graph when the evaluation that made it
    // relinks the constraint: it commits from the next update.
    b.g.Update();
    b.g.Update();
    ASSERT_EQ(b.cns->GetBeadCount(), 2);
    EXPECT_EQ(b.cns->GetBead(0)->Object(), second);
    EXPECT_EQ(b.cns->GetBead(1)->Object(), third);
    EXPECT_EQ(third->GetKS()->GetPosition(), (CZVector3{4.0f, 0.0f, 0.0f}));
    EXPECT_EQ(b.g.f.fw.Animation().GetPoseMixer(first->GetKS(), 6000, false), nullptr);

    // Switching off removes every bead and releases the mixers.
    b.cns->SetMultiObject(false);
    EXPECT_EQ(b.cns->GetBeadCount(), 0);
    EXPECT_EQ(b.g.f.fw.Animation().GetPoseMixer(third->GetKS(), 6000, false), nullptr);
    // Back to a single object with tracking still on: the composite's mixer and the parameter.
    EXPECT_EQ(b.cns->GetOutputCount(), 2);
}

TEST(CurveCnsBeads, CollidingBeadsNeverOverlapAndTheLaterOfTwoOnOneParameterMoves) {
    struct Row {
        const char* name;
        std::vector<CZVector3> points;
        bool closed;
    };
    const Row rows[] = {
        {"straight", {{0, 0, 0}, {10, 0, 0}}, false},
        {"closed square", {{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZBeads b(row.points, row.closed);
        std::vector<CZObject*> beads;
        // All five start at one spot, so the search gives them the same parameter and all but the
        // first have to find another place. Five unit cubes fit easily on either curve.
        for (int i = 0; i < 5; ++i) beads.push_back(b.Add({1.0f, 0.25f, 0.0f}, {1.0f, 1.0f, 1.0f}));
        b.Start(true);
        // Judged after three updates, so the beads must have come to rest without overlap and not
        // merely pass through such a state.
        for (int k = 0; k < 3; ++k) b.g.Update();
        EXPECT_TRUE(b.Overlaps().empty()) << b.Overlaps().size();
        EXPECT_EQ(beads[0]->GetKS()->GetPosition(), (CZVector3{1.0f, 0.0f, 0.0f}))
            << "the first keeps its place";
        for (size_t i = 1; i < beads.size(); ++i) {
            EXPECT_NE(beads[i]->GetKS()->GetPosition(), beads[0]->GetKS()->GetPosition()) << i;
            // A cleared flag means the bead has found its place; one still set would be tried
            // again at the next update.
            EXPECT_FALSE(b.cns->GetBead(static_cast<int32_t>(i))->needsSolve) << i;
        }
        // Every bead is on the curve.
        ZCurveShape check;
        // A separate copy of the curve on an untouched pose. It matches the rail in the graph, so
        // the beads' world positions can be measured against it directly.
        check.Set(row.points, row.closed);
        const std::vector<V3> line = check.Polyline();
        std::vector<V3> loop = line;
        for (CZObject* bead : beads) {
            const V3 p = D(bead->GetKS()->GetPosition());
            EXPECT_LT((BruteForceClosest(loop, p).point - p).norm(), 1e-5);
        }
        // A move by hand onto another bead is resolved again.
        beads[3]->GetKS()->SetPosition(beads[1]->GetKS()->GetPosition());
        b.g.Update();
        b.g.Update();
        EXPECT_TRUE(b.Overlaps().empty());
    }
}

TEST(CurveCnsBeads, HiddenChildrenAreSkippedAndFollowTheirPose) {
    ZBeads b({{0, 0, 0}, {10, 0, 0}}, false);
    CZObject* a = b.Add({3.0f, 0.0f, 0.0f});
    CZObject* hidden = b.Add({3.0f, 2.0f, 0.0f});
    CZObject* c = b.Add({3.0f, 0.0f, 1.0f});
    // Hidden before Start, so this child is never solved as a visible one first.
    hidden->SetBool(CZObject::kVisible, false);
    b.Start(true);
    b.g.Update();
    EXPECT_EQ(hidden->GetKS()->GetPosition(), (CZVector3{3.0f, 2.0f, 0.0f})) << "not placed";
    EXPECT_EQ(a->GetKS()->GetPosition(), (CZVector3{3.0f, 0.0f, 0.0f}));
    // The third bead is moved off the first one only, the hidden one not
    // counting.
    const float cx = c->GetKS()->GetPosition().x;
    // All three beads have x = 3 as their nearest place. The first keeps it, and a unit cube
    // clears it one unit away. Both sides are equally far, so either is accepted.
    EXPECT_TRUE(std::fabs(cx - 2.0f) < 1e-5f || std::fabs(cx - 4.0f) < 1e-5f) << cx;
    CZMatrix4 inverse;
    hidden->GetKS()->GetInverseMatrix(inverse);
    // Though not placed, the hidden bead still has its matrix brought up to date with its own
    // pose.
    EXPECT_EQ(b.cns->GetBead(1)->freeMatrix, inverse);
    CZVector3 lower, upper;
    EXPECT_FALSE(b.cns->GetFreeSpace(hidden, lower, upper));
    // Shown again: it is solved like the others.
    hidden->SetBool(CZObject::kVisible, true);
    // Once shown, it shares x = 3 with the first bead again, so an overlap would remain if it were
    // not solved.
    b.g.Update();
    b.g.Update();
    EXPECT_TRUE(b.Overlaps().empty());
}

TEST(CurveCnsBeads, AnOpenCurveSearchWrapsToTheOtherEnd) {
    // Room for a bead of 0.5 only between x = 0.35 and 1.15. Searched with
    // steps of 0.75 from x = 9.8, the forward walk reaches the rail's end,
    // goes on from its start and finds x = 0.75; the backward walk's grid
    // (9.25, 8.5, ..., 1.0, 0.25, 0) has no free point.
    ZBeads b({{0, 0, 0}, {10, 0, 0}}, false);
    // This box covers x from -0.15 to 0.35, and the next one, 5.65 with half-size 4.5, from 1.15
    // to 10.15. A cube of 0.5 therefore fits only with its centre between 0.6 and 0.9.
    b.Add({0.1f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
    b.Add({5.65f, 0.0f, 0.0f}, {9.0f, 9.0f, 9.0f});
    CZObject* last = b.Add({9.8f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
    b.Start(true);
    // Set before the first update, since the search that uses it runs there. The result depends on
    // this step: 0.75 falls inside the gap.
    b.cns->SetSearchStep(0.75f);
    b.g.Update();
    EXPECT_TRUE(b.Overlaps().empty());
    EXPECT_NEAR(last->GetKS()->GetPosition().x, 0.75f, 1e-5);
    EXPECT_FALSE(b.cns->GetBead(2)->needsSolve);
    // The place found is remembered as a control parameter: 0.75 on a single segment of length 10
    // is 0.075.
    EXPECT_NEAR(b.cns->GetBead(2)->lastFree, 0.075f, 1e-6);
    // With search off (and no free place known) the next one stays where it
    // overlaps and is tried again.
    CZObject* stuck = b.Add({9.8f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
    b.cns->SetSearch(false);
    b.g.Update();
    EXPECT_TRUE(b.cns->GetBead(3)->needsSolve);
    EXPECT_NEAR(stuck->GetKS()->GetPosition().x, 9.8f, 1e-5);
}

TEST(CurveCnsBeads, FreeDistancesOnAStraightStretchAreTheGapsToTheNeighbours) {
    // The middle point lies on the straight line. The distances run past it: the right bead is
    // limited by x = 20, not by the point at x = 10.
    ZBeads b({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, false);
    // Along x this cube covers 4.5 to 5.5, the right one 7 to 9 and the left one 1.5 to 2.5. No
    // two overlap, so each bead keeps its place when solved.
    CZObject* a = b.Add({5.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    CZObject* right = b.Add({8.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
    CZObject* left = b.Add({2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    b.Start(true);
    b.g.Update();
    ASSERT_TRUE(b.Overlaps().empty());
    CZVector3 lower, upper;
    // Both vectors hold distances as positive numbers; lower is the room toward the negative axis,
    // upper toward the positive one.
    ASSERT_TRUE(b.cns->GetFreeSpace(a, lower, upper));
    // Along x the gaps to the neighbours' faces: 7 - 5.5 and 4.5 - 2.5; the
    // stretch has no width across it (y); the plane normal's axis (z) is
    // unlimited.
    EXPECT_FLOAT_EQ(upper.x, 1.5f);
    EXPECT_FLOAT_EQ(lower.x, 2.0f);
    EXPECT_EQ(upper.y, 0.0f);
    EXPECT_EQ(lower.y, 0.0f);
    EXPECT_EQ(upper.z, zcurvecns::kUnlimited);
    // The outermost beads are limited by the stretch's ends: 20 - 9 and 1.5.
    ASSERT_TRUE(b.cns->GetFreeSpace(right, lower, upper));
    EXPECT_FLOAT_EQ(upper.x, 11.0f);
    EXPECT_FLOAT_EQ(lower.x, 1.5f);
    ASSERT_TRUE(b.cns->GetFreeSpace(left, lower, upper));
    // From the left face at 1.5 to the rail's start at 0, and from the right face at 2.5 to the
    // middle bead's face at 4.5.
    EXPECT_FLOAT_EQ(lower.x, 1.5f);
    EXPECT_FLOAT_EQ(upper.x, 2.0f);

    // The same through the object's free-space query, by way of the room
    // planner; the composite itself gets none from it.
    ZPlanner planner;
    planner.cns = b.cns;
    b.g.f.fw.Queries().SetRoomPlanningServices(&planner);
    CZVector3 negative, positive;
    // The same figures as asked from the constraint directly, in the same order: negative first,
    // then positive.
    EXPECT_TRUE(a->GetFreeSpace(negative, positive));
    EXPECT_FLOAT_EQ(positive.x, 1.5f);
    EXPECT_FLOAT_EQ(negative.x, 2.0f);
    EXPECT_FALSE(b.group->GetFreeSpace(negative, positive));
    // Without object collision the constraint answers nothing.
    b.cns->SetObjectCollision(false);
    EXPECT_FALSE(a->GetFreeSpace(negative, positive));
    // The planner is a local object that goes before the graph does, so the framework must not be
    // left pointing at it.
    b.g.f.fw.Queries().SetRoomPlanningServices(nullptr);
}

TEST(CurveCnsBeads, ABeadOnACornerPointHasTheStretchesOnBothSides) {
    // An L: along x to (10, 0, 0), then along y. A bead exactly on the corner
    // point (parameter 1) takes the segments on both sides of it; one inside
    // the first segment takes that segment only.
    struct Row {
        const char* what;
        CZVector3 at;
        float parameter;
        // Expected room in x and y for a unit cube. On the corner, 10 - 0.5 = 9.5 is open back
        // along x and 9.5 ahead along y. Inside the first segment, at x = 4, it is 4 - 0.5 = 3.5
        // back and 10 - 4.5 = 5.5 ahead, with none in y.
        CZVector3 lower, upper;
    };
    const Row rows[] = {
        {"on the corner", {10.0f, 0.0f, 0.0f}, 1.0f, {9.5f, 0.0f, 0.0f}, {0.0f, 9.5f, 0.0f}},
        {"inside the first segment", {4.0f, 0.0f, 0.0f}, 0.4f, {3.5f, 0.0f, 0.0f}, {5.5f, 0.0f, 0.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZBeads b({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false);
        CZObject* bead = b.Add(row.at, {1.0f, 1.0f, 1.0f});
        // Collision is on although there is one bead, because without it the constraint gives no
        // free space at all.
        b.Start(true);
        b.g.Update();
        ASSERT_FLOAT_EQ(b.cns->GetBead(0)->parameter, row.parameter);
        CZVector3 lower, upper;
        ASSERT_TRUE(b.cns->GetFreeSpace(bead, lower, upper));
        EXPECT_NEAR(lower.x, row.lower.x, 1e-5f);
        EXPECT_NEAR(upper.x, row.upper.x, 1e-5f);
        EXPECT_NEAR(lower.y, row.lower.y, 1e-5f);
        EXPECT_NEAR(upper.y, row.upper.y, 1e-5f);
        EXPECT_EQ(upper.z, zcurvecns::kUnlimited);
    }
}

TEST(CurveCnsBeads, ASmallestStepSearchOnLongSegmentsEndsWithinTheBound) {
    // 9,990 segments of 1e-5 and ten of 1: a step of 1e-4 moves a control
    // parameter near 9,995 by less than its float resolution.
    std::vector<CZVector3> points;
    float x = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        points.push_back({x, 0.0f, 0.0f});
        // The short pieces come first, so that the long ones have control parameters in the
        // thousands, where neighbouring floats are 2^-10, about 0.001, apart.
        x += i < 9990 ? 0.00001f : 1.0f;
    }
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        ZBeads b(points, closed);
        // The middle of a long segment, at parameter 9994.5. On a segment of length 1 a step of
        // 0.0001 is also 0.0001 in the parameter, and adding that to 9994.5 rounds back to the
        // same float.
        const float at = points[9994].x + 0.5f;
        // A cube of 100 covers the whole rail, which is only about 9 long, so no place on it can
        // be free and the search has to run to its bound.
        b.Add({at, 0.0f, 0.0f}, {100.0f, 100.0f, 100.0f});
        CZObject* blocked = b.Add({at, 0.0f, 0.0f});
        b.Start(true);
        b.cns->SetSearchStep(0.0001f);
        // That this call returns is the main point: a walk that simply added the step to the
        // parameter would stand still here.
        b.g.Update();
        EXPECT_TRUE(b.cns->GetBead(1)->needsSolve) << "nowhere free";
        // The tolerance matches the spacing of the parameter at this end of the curve, not the
        // usual float error of the position.
        EXPECT_NEAR(blocked->GetKS()->GetPosition().x, at, 1e-3);
    }
}

// ---------------------------------------------------------------------------
// Records

using Bytes = std::vector<uint8_t>;

// Opened as binary so that no byte is translated. The function returns a value, so a file that
// cannot be opened is reported with EXPECT and gives an empty record instead of ending the test.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(ztestpaths::GenDataDir()) + "/curve_cns_" + name + ext, std::ios::binary);
    EXPECT_TRUE(file.good()) << name << ext;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What one record must give after reading. Fields that a layout does not hold are listed with the
// value they have after reading, such as a step of 1 in the older rows.
struct ZRecordRow {
    const char* name;
    int16_t minor, build;  // stream version 1.minor.build, or 5.0.7 for minor 0 build 7
    float parameter;
    bool track, byLength, orient, keepBoxes, multi, collision, search;
    float leash, step, returnDistance;
    CZVector3 tangent;
    int32_t corner, upMode;
    CZVector3 upAxis, upPoint, upVector;
    float stored;
    // Depends on orient and on the layout: 2000 without orient, 6000 with it, but 5000 for an
    // orienting record as old as 1.0.813.
    int32_t priority;
};

// clang-format off
const ZRecordRow kRecords[] = {
    // name      ver.     param  track  length orient keep   multi  coll.  search leash step  ret.   tangent      corner up  up axis      up point     up vector    stored prio.
    {"1_0_813",  0, 813,  0.25f, true,  true,  true,  true,  false, false, true,  0.5f,  1.0f, 12.0f, {0, 0, 1},  2,     0,  {0, 1, 0},   {0, 0, 0},   {0, 1, 0},   0.0f,  5000},
    {"1_5_106",  5, 106,  1.5f,  true,  false, false, true,  false, false, true,  2.0f,  1.0f, 12.0f, {0, 2, 0},  2,     0,  {0, 1, 0},   {0, 0, 0},   {0, 1, 0},   7.0f,  2000},
    {"1_5_124",  5, 124,  0.75f, false, true,  true,  true,  false, false, true,  0.0f,  1.0f, 12.0f, {0, 0, -1}, 2,     0,  {0, 1, 0},   {0, 0, 0},   {0, 1, 0},   -3.0f, 6000},
    {"1_5_125",  5, 125,  3.0f,  true,  false, false, true,  true,  true,  true,  1.0f,  1.0f, 12.0f, {1, 0, 0},  2,     0,  {0, 1, 0},   {0, 0, 0},   {0, 1, 0},   0.5f,  2000},
    {"1_5_126",  5, 126,  2.25f, false, true,  false, true,  true,  false, true,  0.0f,  1.0f, 12.0f, {0, 1, 0},  1,     2,  {0, 0, 1},   {1, 2, 3},   {1, 0, 0},   4.0f,  2000},
    {"1_5_127",  5, 127,  0.5f,  true,  false, true,  false, false, false, false, 0.25f, 0.5f, 3.0f,  {0, 0, 1},  0,     1,  {1, 0, 0},   {0, 5, 0},   {0, 0, 1},   1.25f, 6000},
    {"5_0_7",    0, 7,    0.125f,true,  true,  true,  true,  true,  true,  true,  0.75f, 0.25f,6.0f,  {0, -1, 0}, 1,     3,  {0, 0, -1},  {1, 1, 1},   {0, 0, 1},   9.0f,  6000},
    {"mended",   0, 7,    0.0f,  true,  true,  false, true,  false, false, true,  0.0f,  0.0f, 5.0f,  {1, 0, 0},  2,     3,  {0, 1, 0},   {0, 0, 0},   {0, 1, 0},   0.0f,  2000},
    {"negative_step", 0, 7, 1.0f,true,  true,  false, true,  false, false, true,  0.0f,  0.0f, 12.0f, {1, 0, 0},  2,     0,  {0, 1, 0},   {0, 0, 0},   {0, 1, 0},   0.0f,  2000},
};
// clang-format on

void Open(CZIMemoryStream& in, const Bytes& bytes, int16_t minor, int16_t build) {
    // Build 7 with minor 0 serves as the mark for 5.0.7. This works because no row needs 1.0.7;
    // the other row with minor 0 has build 813.
    if (minor == 0 && build == 7)
        ZOpenStream(in, bytes, 5, 0, 7);
    else
        ZOpenStream(in, bytes, 1, minor, build);
}

TEST(CurveCnsRecords, EveryLayoutReadsAndTheNewestIsWrittenBackByteForByte) {
    for (const ZRecordRow& row : kRecords) {
        SCOPED_TRACE(row.name);
        const Bytes read = Fixture(row.name, ".read"), write = Fixture(row.name, ".write");
        // A new constraint for each row, so that a field missing from one layout cannot keep the
        // value of the row before.
        CZCurveCns cns;
        CZIMemoryStream in;
        Open(in, read, row.minor, row.build);
        ASSERT_EQ(cns.ReadData(in), 7);
        // Checked besides the result code, as a reader that stops too early could still return 7
        // with plausible values.
        EXPECT_EQ(in.BytesRemaining(), 0);
        EXPECT_STREQ(cns.GetNameText(), "k");
        EXPECT_EQ(cns.GetParameter(), row.parameter);
        EXPECT_EQ(cns.IsTrackClosest(), row.track);
        EXPECT_EQ(cns.IsByLength(), row.byLength);
        EXPECT_EQ(cns.IsOrient(), row.orient);
        EXPECT_EQ(cns.IsKeepBoxes(), row.keepBoxes);
        EXPECT_EQ(cns.IsMultiObject(), row.multi);
        EXPECT_EQ(cns.IsObjectCollision(), row.collision);
        EXPECT_EQ(cns.IsSearch(), row.search);
        EXPECT_EQ(cns.GetLeash(), row.leash);
        EXPECT_EQ(cns.GetSearchStep(), row.step);
        EXPECT_EQ(cns.GetReturnDistance(), row.returnDistance);
        EXPECT_EQ(cns.GetTangentAxis(), row.tangent);
        EXPECT_EQ(cns.GetCornerTangent(), row.corner);
        EXPECT_EQ(cns.GetUpMode(), row.upMode);
        EXPECT_EQ(cns.GetUpAxis(), row.upAxis);
        EXPECT_EQ(cns.GetUpPoint(), row.upPoint);
        EXPECT_EQ(cns.GetUpVector(), row.upVector);
        EXPECT_EQ(cns.GetStoredValue(), row.stored);
        EXPECT_EQ(cns.GetPriority(), row.priority);
        // Reading a parameter is not the same as setting one: it must not hold off the first
        // search.
        EXPECT_FALSE(cns.IsSkipNextSearch());
        CZOMemoryStream out;
        // Written as 5.0.7 whatever the record was read as. For an older row the expected bytes
        // are thus the same content in the newest layout, with the missing fields filled in.
        out.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(cns.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), write);
    }
}

TEST(CurveCnsRecords, ACutRecordFailsAndAnOldOrientingOneStillTakesPriority5000) {
    CZCurveCns cns;
    const Bytes cut = Fixture("truncated_1_5_100", ".read");
    // The file has to exist but is empty, since a record that fails to read has no output to
    // compare with.
    EXPECT_TRUE(Fixture("truncated_1_5_100", ".write").empty());
    CZIMemoryStream in;
    Open(in, cut, 5, 106);
    EXPECT_LT(cns.ReadData(in), 0);
    // The fields read before the cut stay set, and the priority is brought in line with them on
    // the failing path too, so orient and priority agree.
    EXPECT_TRUE(cns.IsOrient());
    EXPECT_EQ(cns.GetPriority(), 5000);
}

TEST(CurveCnsRecords, ReferencesRoundTripAndAWrongClassFailsBeforeAnyLink) {
    // Arbitrary, distinct stream addresses. The fake framework maps them to the entities, and the
    // reference record below names its targets by these numbers.
    enum Address : int32_t { kPose = 11, kCurve = 12, kMixer = 13, kOther = 14 };
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    ZCurveShape rail;
    rail.Set({{0, 0, 0}, {1, 0, 0}}, false);
    CZFullKS pose;
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 2000);
    pose.SetStreamAddress(kPose);
    rail.shape.SetStreamAddress(kCurve);
    mixer.SetStreamAddress(kMixer);
    rail.pose.SetStreamAddress(kOther);
    fw.fake.entities = {{kPose, &pose}, {kCurve, &rail.shape}, {kMixer, &mixer}, {kOther, &rail.pose}};
    // The order of the record: constrained pose, curve shape, pose mixer. The curve and its pose
    // are not stored but follow from the shape.
    const ZBytes refs = ZBytes().i32(kPose).i32(kCurve).i32(kMixer);
    {
        CZCurveCns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream r;
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(cns.ReadRefs(r), 7);
        EXPECT_EQ(cns.GetConstrainedObject(), &pose);
        EXPECT_EQ(cns.GetCurveObject(), &rail.shape);
        EXPECT_EQ(cns.GetCurve(), &rail.curve) << "derived from the shape";
        EXPECT_EQ(cns.GetReferenceObject(), &rail.pose);
        // Reading the references also makes the links from the other side: the mixer counts a
        // contributor and the curve lists the constraint.
        EXPECT_EQ(mixer.GetContributorCount(), 1);
        EXPECT_GE(rail.curve.GetInputProcessors().Find(&cns), 0);
        CZOMemoryStream out;
        ASSERT_EQ(cns.WriteRefs(out), 7);
        EXPECT_EQ(out.Bytes(), refs.bytes);
        // Takes the links off before the constraint goes out of scope. The check at the end that
        // the mixer has no contributors also starts from this.
        cns.Reset();
    }
    // The curve reference naming a pose: -4, nothing linked.
    const ZBytes wrong = ZBytes().i32(kPose).i32(kOther).i32(kMixer);
    CZCurveCns cns;
    cns.SetFramework(&fw);
    CZIMemoryStream r;
    ZOpenStream(r, wrong.bytes);
    EXPECT_EQ(cns.ReadRefs(r), -4);
    // The pose comes before the bad reference in the record and is valid, but it must not be
    // linked either: the references are all checked before the first link is made.
    EXPECT_EQ(cns.GetConstrainedObject(), nullptr);
    EXPECT_EQ(mixer.GetContributorCount(), 0);
    mixer.Reset();
}

}  // namespace curve_cns_test
