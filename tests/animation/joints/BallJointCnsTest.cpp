// The ball joint: on random poses (rotated, non-uniformly scaled) Eigen finds
// both pivots at one point after the mixer's commit and the constrained
// orientation at R_ref x Q; under follow a drag is re-derived (the object
// swings to point at the pivot); the cone limit against Eigen's AngleAxis,
// the opposite axis included; clamps, rest position and the held flag in
// tables; records hand-built by tools/fixtures/ball_joint_records.py read
// and written back byte for byte, every cut failing.
#include "animation/joints/BallJointCns.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/TestPaths.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ball_joint_cns_test {

using namespace zball;

Eigen::Vector3d Vec(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

CZVector3 ZV(const Eigen::Vector3d& v) {
    return {float(v.x()), float(v.y()), float(v.z())};
}

// Both quaternion types take w first here. Normalizing removes the rounding left in the floats, so
// that Eigen's products and angular distances work on unit quaternions.
Eigen::Quaterniond Quat(const CZOrientation& o) {
    const CZQuat q = o.GetQuat();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

CZOrientation Ori(const Eigen::Quaterniond& q) {
    CZOrientation o;
    o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
    return o;
}

// A pose as Eigen sees it: p + R (s * v).
struct ZBallPose {
    explicit ZBallPose(const CZFullKS& pose)
        : p(Vec(pose.GetPosition())), r(Quat(pose.GetOrientationRef())), s(Vec(pose.GetScale())) {}
    // The scale acts in the object's own axes, then the rotation, then the position. With scale
    // (2, 1, 1), a quarter turn about z and position (0, 0, 3), the point (1, 0, 0) becomes (2, 0,
    // 0), then (0, 2, 0), then (0, 2, 3).
    Eigen::Vector3d Point(const Eigen::Vector3d& v) const { return p + r * v.cwiseProduct(s); }
    Eigen::Vector3d Direction(const Eigen::Vector3d& v) const { return r * v.cwiseProduct(s); }
    Eigen::Vector3d p;
    Eigen::Quaterniond r;
    Eigen::Vector3d s;
};

// Random values from a fixed seed that each test picks for itself, so a failing case number leads
// back to the same poses.
struct ZBallRandom {
    explicit ZBallRandom(unsigned seed) : rng(seed) {}
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    // Braces evaluate from left to right, so x, y and z take the draws in that order.
    CZVector3 V(float a, float b) { return {U(a, b), U(a, b), U(a, b)}; }
    CZOrientation O() {
        std::normal_distribution<double> n(0.0, 1.0);
        return Ori(Eigen::Quaterniond(n(rng), n(rng), n(rng), n(rng)).normalized());
    }
    // Scales stay between 0.5 and 2, clear of zero, where a point could not be carried back into
    // the object's space. A uniform scale still draws three numbers and repeats the first, so the
    // sequence advances alike in both cases.
    void Place(CZFullKS& pose, bool uniform = false) {
        pose.SetPosition(V(-3.0f, 3.0f));
        pose.SetOrientation(O());
        CZVector3 s = V(0.5f, 2.0f);
        if (uniform) s = {s.x, s.x, s.x};
        pose.SetScale(s);
    }
    std::mt19937 rng;
};

// A ball joint between two free poses with the constrained pose's mixer.
struct ZBallPair {
    ZBallPair() {
        // The mixer is aimed at the constrained pose before the joint is given both.
        mixer.SetTarget(&constrained, zjoint::kPriority);
        joint.Setup(&constrained, &reference, &mixer);
    }
    ~ZBallPair() {
        // The joint lets go first because it refers to the mixer, then the mixer leaves the pose;
        // the poses are still alive during both.
        joint.Reset();
        mixer.Reset();
    }
    // One frame in the order the poses need: the joint feeds its result to the mixer, and the
    // mixer writes it to the constrained pose. The pose does not move before the second step. The
    // joint's result goes back to the caller, the mixer's is checked here.
    int32_t Commit() {
        const int32_t r = joint.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    // The pivot is read in the object's own space and carried to the parent by Eigen, so the check
    // does not lean on the joint's own conversions.
    Eigen::Vector3d RefPivot() {
        CZVector3 p;
        joint.GetVct3(kReferencePivot, 0, p);
        return ZBallPose(reference).Point(Vec(p));
    }
    Eigen::Vector3d ConPivot() {
        CZVector3 p;
        joint.GetVct3(kConstrainedPivot, 0, p);
        return ZBallPose(constrained).Point(Vec(p));
    }
    // The constrained frame's x axis in parent space, unit length.
    Eigen::Vector3d ConAxis() {
        // The frame is relative to the object, so the object's orientation is applied after it.
        // The scale is left out: only the direction of the axis is wanted.
        CZOrientation f;
        joint.GetOri(kConstrainedFrame, 0, f);
        return (Quat(constrained.GetOrientationRef()) * Quat(f) * Eigen::Vector3d::UnitX()).normalized();
    }
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    CZBallJointCns joint;
};

TEST(BallJoint, AfterACommitThePivotsMeetAndTheOrientationIsTheReferenceTurnedByQ) {
    ZBallRandom random(7164);
    for (int n = 0; n < 300; ++n) {
        ZBallPair b;
        random.Place(b.reference);
        random.Place(b.constrained);
        b.joint.SetVct3(kReferencePivot, 0, random.V(-1.0f, 1.0f));
        b.joint.SetVct3(kConstrainedPivot, 0, random.V(-1.0f, 1.0f));
        const CZOrientation q = random.O();
        // Follow is off on a new joint, so the orientation written here drives the object, and
        // whatever Place gave the constrained pose is overruled.
        b.joint.SetOri(kRelativeOrientation, 0, q);
        ASSERT_EQ(b.Commit(), 7);
        const Eigen::Vector3d ref = b.RefPivot(), con = b.ConPivot();
        // The tolerance grows with the distance from the origin, as the rounding of floats does,
        // and does not drop below 1e-4 near it.
        EXPECT_LE((ref - con).norm(), 1e-4 * std::max(1.0, ref.norm())) << "case " << n;
        // The relative orientation is applied in the reference's space, so it stands on the right.
        // The reference's scale takes no part in it.
        const Eigen::Quaterniond want = Quat(b.reference.GetOrientationRef()) * Quat(q);
        EXPECT_LE(want.angularDistance(Quat(b.constrained.GetOrientationRef())), 1e-4) << "case " << n;
    }
}

TEST(BallJoint, UnderFollowADragSwingsTheObjectToPointAtThePivot) {
    ZBallRandom random(2);
    for (int n = 0; n < 200; ++n) {
        ZBallPair b;
        random.Place(b.reference);
        random.Place(b.constrained, true);
        b.joint.SetVct3(kReferencePivot, 0, random.V(-1.0f, 1.0f));
        // Components of 0.5 or more keep the pivot well away from the object's origin. With the
        // pivot at the origin there would be no arm that could point anywhere.
        b.joint.SetVct3(kConstrainedPivot, 0, random.V(0.5f, 1.0f));
        b.joint.SetBool(kFollow, true);
        ASSERT_EQ(b.Commit(), 7);
        // The drag must start from a joined pair; otherwise the distances measured below would
        // mean nothing.
        ASSERT_LE((b.RefPivot() - b.ConPivot()).norm(), 1e-4 * std::max(1.0, b.RefPivot().norm()));
        // The user drags the object somewhere else without turning it.
        b.constrained.SetPosition(b.constrained.GetPosition() + random.V(-2.0f, 2.0f));
        const Eigen::Vector3d dragged = Vec(b.constrained.GetPosition());
        const Eigen::Vector3d pivot = b.RefPivot();
        // The length from the object's origin to its pivot, scale included. Turning the object
        // does not change it, so it fixes how far from the pivot the origin must end up.
        const double arm = (b.ConPivot() - dragged).norm();
        // With the origin dragged almost onto the pivot, the direction between the two is mostly
        // rounding noise, so the case is left out.
        if ((pivot - dragged).norm() < 0.05) continue;
        ASSERT_EQ(b.Commit(), 7);
        // Turned about its origin toward the pivot, then carried onto it:
        // the origin ends on the line from the pivot toward where it was.
        const Eigen::Vector3d want = pivot - arm * (pivot - dragged).normalized();
        // For example, a pivot at (4, 0, 0), an origin dragged to (0, 3, 0) and an arm of 1 give
        // the unit direction (0.8, -0.6, 0), and the origin has to end at (3.2, 0.6, 0).
        EXPECT_LE((Vec(b.constrained.GetPosition()) - want).norm(), 2e-4 * std::max(1.0, want.norm()))
            << "case " << n;
        EXPECT_LE((b.RefPivot() - b.ConPivot()).norm(), 1e-4 * std::max(1.0, pivot.norm())) << "case " << n;
        // The relative orientation published is the one the object now has.
        CZOrientation q;
        b.joint.GetOri(kRelativeOrientation, 0, q);
        EXPECT_LE((Quat(b.reference.GetOrientationRef()) * Quat(q))
                      .angularDistance(Quat(b.constrained.GetOrientationRef())),
                  1e-4);
    }
}

TEST(BallJoint, AnOrientationWrittenUnderFollowDrivesOneEvaluation) {
    ZBallPair b;
    b.joint.SetVct3(kConstrainedPivot, 0, {1.0f, 0.0f, 0.0f});
    b.joint.SetBool(kFollow, true);
    // A first commit under follow, so that the orientation written next meets a joint that has
    // already been deriving its own.
    ASSERT_EQ(b.Commit(), 7);
    const Eigen::Quaterniond quarter(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()));
    // Under follow the orientation is normally taken from the pose. Writing it raises a flag that
    // makes the next evaluation use the written value instead; that evaluation lowers the flag
    // again.
    b.joint.SetOri(kRelativeOrientation, 0, Ori(quarter));
    EXPECT_TRUE(b.joint.IsOrientationSet());
    ASSERT_EQ(b.Commit(), 7);
    EXPECT_LE(Quat(b.constrained.GetOrientationRef()).angularDistance(quarter), 1e-5);
    EXPECT_FALSE(b.joint.IsOrientationSet());
    // Now derived from the pose again: a drag of the origin turns it.
    b.constrained.SetPosition({0.0f, 1.0f, 0.0f});
    ASSERT_EQ(b.Commit(), 7);
    // More than half a radian away from the quarter turn: the written orientation no longer holds
    // the object.
    EXPECT_GT(Quat(b.constrained.GetOrientationRef()).angularDistance(quarter), 0.5);
    EXPECT_LE((b.RefPivot() - b.ConPivot()).norm(), 1e-5);
}

TEST(BallJoint, TheConeHoldsTheConstrainedAxisAtHalfItsAngle) {
    struct Row {
        const char* name;
        double dragged;  // angle of the constrained axis from the cone axis
        double cone;     // full opening angle
        double want;
    };
    // The wanted angle is the smaller of the dragged angle and half the cone: 60 degrees in a cone
    // of 90 comes back to 45, 30 stays at 30, and 180 comes back to 45, or to 0 when the cone is
    // closed.
    const Row rows[] = {
        {"60 in a quarter turn", M_PI / 3, M_PI / 2, M_PI / 4},
        {"inside the cone", M_PI / 6, M_PI / 2, M_PI / 6},
        {"opposite the axis", M_PI, M_PI / 2, M_PI / 4},
        {"opposite, closed cone", M_PI, 0.0, 0.0},
    };
    ZBallRandom random(31);
    for (const Row& row : rows) {
        for (int n = 0; n < 20; ++n) {
            ZBallPair b;
            random.Place(b.reference, true);
            b.constrained.SetPosition(random.V(-3.0f, 3.0f));
            // Random frames on both sides keep the cone axis and the constrained axis from
            // coinciding with any axis of the objects.
            b.joint.SetOri(kReferenceFrame, 0, random.O());
            b.joint.SetOri(kConstrainedFrame, 0, random.O());
            b.joint.SetBool(kLimits, true);
            b.joint.SetFloat(kConeAngle, 0, float(row.cone));
            // The cone axis in parent space, and a constrained orientation
            // that puts the constrained axis the given angle away from it.
            CZVector3 coneAxis;
            b.joint.GetVct3(kReferenceXAxis, zjoint::kParentSpace, coneAxis);
            // The axis read in parent space need not have unit length, and the angles below are
            // taken from dot products.
            const Eigen::Vector3d a = Vec(coneAxis).normalized();
            // The turn goes about a perpendicular of the cone axis, so the axis moves by exactly
            // the row's angle. Any perpendicular would do.
            const Eigen::Vector3d side = a.unitOrthogonal();
            const Eigen::Vector3d c = Eigen::AngleAxisd(row.dragged, side) * a;
            CZOrientation f;
            b.joint.GetOri(kConstrainedFrame, 0, f);
            // A turn about the constrained axis itself leaves that axis in place. It adds a random
            // roll, so the limit is tried with the object in any position around the axis.
            const Eigen::Quaterniond spin(Eigen::AngleAxisd(random.U(-3.0f, 3.0f), c));
            // Takes the frame's x axis, seen in the object's space, onto the wanted direction by
            // the shortest turn; the roll is applied after that.
            const Eigen::Quaterniond w =
                spin * Eigen::Quaterniond::FromTwoVectors(Quat(f) * Eigen::Vector3d::UnitX(), c);
            b.constrained.SetOrientation(Ori(w));
            // Checks the setup itself before the limit is judged: the axis must really stand at
            // the row's angle.
            ASSERT_LE((b.ConAxis() - c).norm(), 1e-4);
            // Follow makes the joint take the orientation from the pose just set. Without it the
            // relative orientation stored in the joint would replace the dragged one, and the
            // limit would have nothing to hold back.
            b.joint.SetBool(kFollow, true);
            ASSERT_EQ(b.Commit(), 7);
            const Eigen::Vector3d got = b.ConAxis();
            // Rounding can put the dot product of two unit vectors just outside -1 to 1, where the
            // arc cosine is NaN.
            const double angle = std::acos(std::clamp(got.dot(a), -1.0, 1.0));
            EXPECT_NEAR(angle, row.want, 2e-3) << row.name << " case " << n;
            // The exact direction is checked only where the limit acted and the plane is defined.
            // Opposite axes lie in infinitely many common planes, so those rows are judged by the
            // angle alone.
            if (row.dragged < M_PI && row.dragged > row.want) {
                // Turned back in the plane of both axes, as AngleAxis does.
                const Eigen::Vector3d want = Eigen::AngleAxisd(row.want, side) * a;
                EXPECT_LE((got - want).norm(), 2e-3) << row.name << " case " << n;
            }
        }
    }
}

TEST(BallJoint, StartingValuesAndTheClampTable) {
    CZBallJointCns joint;
    // The cone starts fully open and the limit pair at its widest, so switching the limits on does
    // not by itself narrow anything.
    EXPECT_FLOAT_EQ(joint.GetConeAngle(), kZTwoPi);
    EXPECT_EQ(joint.GetLimitPair(), (CZVector2{-kZPi, kZPi}));
    CZOrientation q;
    joint.GetOri(kRelativeOrientation, 0, q);
    EXPECT_TRUE(q.IsIdentity());
    EXPECT_FALSE(joint.IsFollow());
    EXPECT_FALSE(joint.HasLimits());
    EXPECT_EQ(joint.GetOutputCount(), 1);
    joint.SetBool(kFollow, true);
    // Under follow the joint has a second output; the count is not fixed and has to be asked for
    // again after the switch.
    EXPECT_EQ(joint.GetOutputCount(), 2);

    struct Row {
        CZParamID id;
        float in, want;
    };
    // The cone is held between 0 and a full turn, each limit between minus and plus half a turn.
    // An input of 7 is over 6.283 and is cut to that; values inside the range come back unchanged.
    const Row rows[] = {
        {kConeAngle, 7.0f, kZTwoPi}, {kConeAngle, -1.0f, 0.0f}, {kConeAngle, 1.25f, 1.25f},
        {kLimit1, 4.0f, kZPi},       {kLimit1, -4.0f, -kZPi},   {kLimit2, -4.0f, -kZPi},
        {kLimit2, 0.5f, 0.5f},
    };
    for (const Row& row : rows) {
        joint.SetFloat(row.id, 0, row.in);
        EXPECT_EQ(joint.GetFloat(row.id, 0), row.want) << row.id << " <- " << row.in;
    }
    // Writing both limits at once clamps them just as writing them singly does.
    joint.SetVct2(kLimitPair, 0, {-9.0f, 9.0f});
    CZVector2 pair;
    joint.GetVct2(kLimitPair, 0, pair);
    EXPECT_EQ(pair, (CZVector2{-kZPi, kZPi}));
    EXPECT_EQ(joint.GetDragParam(1, 0), kRelativeOrientation);
    EXPECT_EQ(joint.GetPriority(), 10000);
}

TEST(BallJoint, TheRestPositionMovesBothPivotsAndTheObjectsMeetThere) {
    ZBallRandom random(5);
    for (int n = 0; n < 50; ++n) {
        ZBallPair b;
        random.Place(b.reference);
        random.Place(b.constrained);
        const CZVector3 p = random.V(-2.0f, 2.0f);
        // One point in parent space sets both pivots, each expressed in its own object's space.
        // Different rotations and uneven scales on the two objects make sure that both conversions
        // are really inverted.
        b.joint.SetVct3(kRestPosition, 0, p);
        EXPECT_LE((b.RefPivot() - Vec(p)).norm(), 1e-4) << n;
        EXPECT_LE((b.ConPivot() - Vec(p)).norm(), 1e-4) << n;
        // With the current relative orientation the object would not move;
        // take it from the poses once and commit.
        b.joint.SetBool(kFollow, true);
        const Eigen::Vector3d before = Vec(b.constrained.GetPosition());
        ASSERT_EQ(b.Commit(), 7);
        // The pivots already coincide and the orientation comes from the pose itself, so the
        // evaluation has nothing left to correct.
        EXPECT_LE((Vec(b.constrained.GetPosition()) - before).norm(), 1e-4) << n;
        EXPECT_LE((b.ConPivot() - Vec(p)).norm(), 1e-4) << n;
    }
}

TEST(BallJoint, AnInteractiveMoveDragsThePivotAlongUnlessHeld) {
    struct Row {
        bool held;
        CZParamID edited;
        bool answers, pivotMoves, frameTurns;
    };
    const Row rows[] = {
        {false, zmixer::kPosition, true, true, false},
        // The whole pose channel covers the orientation too: the pivot follows.
        {false, zmixer::kOrientation, true, true, true},
        {true, zmixer::kPosition, false, false, false},
        {true, zmixer::kOrientation, false, false, false},
    };
    for (const Row& row : rows) {
        ZBallPair b;
        // With both objects at their starting poses and equal pivots the pair is already joined,
        // so any change seen later comes from the edit.
        b.joint.SetVct3(kReferencePivot, 0, {1.0f, 0.0f, 0.0f});
        b.joint.SetVct3(kConstrainedPivot, 0, {1.0f, 0.0f, 0.0f});
        b.joint.SetHeld(row.held);
        // The pose is written directly, without the mixer, as an interactive move would. The joint
        // learns of it only through the notification below.
        b.constrained.SetPosition({0.0f, 2.0f, 0.0f});
        CZOrientation turned;
        turned.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f);
        b.constrained.SetOrientation(turned);
        // An accepted position edit moves the pivot so that it meets the reference again. The
        // object at (0, 2, 0), turned by 0.5 rad, needs (1, -2, 0) turned back by that angle,
        // about (-0.081, -2.235, 0). A held joint declines the edit and keeps its pivot at (1, 0,
        // 0).
        EXPECT_EQ(b.joint.OnWatchedParamEdited(2, row.edited), row.answers) << row.held;
        CZVector3 pivot;
        b.joint.GetVct3(kConstrainedPivot, 0, pivot);
        EXPECT_EQ(!pivot.IsNear({1.0f, 0.0f, 0.0f}, 1e-6f), row.pivotMoves) << row.held;
        if (row.pivotMoves) {
            EXPECT_LE((b.ConPivot() - b.RefPivot()).norm(), 1e-5);
        }
        CZOrientation frame;
        b.joint.GetOri(kConstrainedFrame, 0, frame);
        // The frame begins without rotation, so any rotation found here came from the edit.
        EXPECT_EQ(!frame.IsRotationWithin(1e-4f), row.frameTurns) << row.held;
        if (row.frameTurns) {
            // The frame keeps the parent-space direction the joint gives it.
            EXPECT_LE(b.ConAxis().dot(Eigen::Vector3d::UnitX()), 1.0 + 1e-6);
            EXPECT_GE(b.ConAxis().dot(Eigen::Vector3d::UnitX()), 1.0 - 1e-5);
        }
    }
}

TEST(BallJoint, AxisParametersAndPresetsTurnTheirFrame) {
    ZBallPair b;
    CZOrientation r;
    r.SetFromAxisAngle({0.0f, 1.0f, 0.0f}, 0.7f);
    b.constrained.SetOrientation(r);
    // The uneven scale bends directions on their way between parent and object space, so the read
    // must exactly undo what the write did.
    b.constrained.SetScale({2.0f, 1.0f, 0.5f});
    // Written in parent space, read back in parent space (up to length).
    const CZVector3 d{0.3f, -0.8f, 0.52f};
    b.joint.SetVct3(kConstrainedXAxis, zjoint::kParentSpace, d);
    CZVector3 got;
    b.joint.GetVct3(kConstrainedXAxis, zjoint::kParentSpace, got);
    EXPECT_LE((Vec(got).normalized() - Vec(d).normalized()).norm(), 1e-5);
    // A zero vector has no direction to turn the frame to, so the write has to be ignored.
    b.joint.SetVct3(kConstrainedXAxis, 0, {0.0f, 0.0f, 0.0f});
    CZVector3 again;
    b.joint.GetVct3(kConstrainedXAxis, zjoint::kParentSpace, again);
    EXPECT_EQ(again, got) << "a zero direction changes nothing";
    // The position in this list is the preset's number: 0 to 2 are the positive x, y and z axes, 3
    // to 5 the negative ones. Each preset turns the constrained frame until its x axis points that
    // way in the object's space.
    const CZVector3 presets[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (int32_t i = 0; i < 6; ++i) {
        b.joint.SetLong(kAxisPreset, 0, i);
        EXPECT_EQ(b.joint.GetLong(kAxisPreset, 0), i);
        b.joint.GetVct3(kConstrainedXAxis, 0, got);
        EXPECT_TRUE(got.IsNear(presets[i], 1e-5f)) << i;
    }
    b.joint.SetLong(kAxisPreset, 0, zball::kAnyAxis);
    EXPECT_EQ(b.joint.GetLong(kAxisPreset, 0), zball::kAnyAxis);
}

// A mixer handed over for the former reference makes that object the constrained one. The objects
// swap roles and each pivot stays with its object, which is why the two pivot values read back
// exchanged.
TEST(BallJoint, TheDraggedObjectTakesTheLeadWithThePivotsTraded) {
    ZBallRandom random(9);
    ZBallPair b;
    random.Place(b.reference);
    random.Place(b.constrained);
    b.joint.SetVct3(kReferencePivot, 0, {0.5f, 0.0f, 0.0f});
    b.joint.SetVct3(kConstrainedPivot, 0, {-1.0f, 0.25f, 0.0f});
    b.joint.SetBool(kFollow, true);
    // Joined before the swap, so that afterwards any movement must come from the swap itself.
    ASSERT_EQ(b.Commit(), 7);
    CZPoseMixer leaderMixer;
    leaderMixer.SetTarget(&b.reference, zjoint::kPriority);
    b.joint.SetReferenceMixer(&leaderMixer);
    EXPECT_EQ(b.joint.GetConstrainedObject(), &b.reference);
    EXPECT_EQ(b.joint.GetReferenceObject(), &b.constrained);
    EXPECT_EQ(b.joint.GetOutputMixer(), &leaderMixer);
    CZVector3 pivot;
    b.joint.GetVct3(kReferencePivot, 0, pivot);
    EXPECT_EQ(pivot, (CZVector3{-1.0f, 0.25f, 0.0f}));
    b.joint.GetVct3(kConstrainedPivot, 0, pivot);
    EXPECT_EQ(pivot, (CZVector3{0.5f, 0.0f, 0.0f}));
    // Neither object moves: the pivots still meet where they met.
    const Eigen::Vector3d before = Vec(b.reference.GetPosition());
    // The two steps are called by hand because the rig's Commit evaluates the rig's own mixer, and
    // the joint now writes to the other one.
    ASSERT_EQ(b.joint.Evaluate(), 7);
    ASSERT_EQ(zr::kOk, leaderMixer.Evaluate());
    EXPECT_LE((Vec(b.reference.GetPosition()) - before).norm(), 1e-4);
    // The second mixer is declared after the rig and is destroyed before it. The joint must drop
    // it here, or it would still refer to a mixer that is gone when the rig's destructor runs.
    b.joint.Reset();
    leaderMixer.Reset();
}

// ---------------------------------------------------------------------------
// Records

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened yields no bytes and no error, so the caller has to check for an
// empty result.
Bytes BallFixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/joint_ball_" + name + ext, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The addresses that tie the numbers in a reference record to the objects registered with the fake
// framework.
enum BallAddress : int32_t { kBallConstrained = 31, kBallReference = 32, kBallMixer = 33 };

TEST(BallJointRecords, HandBuiltRecordsReadAndWriteBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    mixer.SetTarget(&constrained, zjoint::kPriority);
    reference.SetStreamAddress(kBallReference);
    constrained.SetStreamAddress(kBallConstrained);
    mixer.SetStreamAddress(kBallMixer);
    // The joint's references resolve through this table, so it must be filled before ReadRefs
    // runs.
    fw.fake.entities[kBallReference] = &reference;
    fw.fake.entities[kBallConstrained] = &constrained;
    fw.fake.entities[kBallMixer] = &mixer;
    struct Row {
        const char* name;
        int16_t major, minor, build;
        bool held, follow, limits, stored;
        float cone, limit1, limit2, storedFloat;
    };
    const Row rows[] = {
        {"current", 5, 0, 7, true, false, true, false, 1.5f, -0.75f, 2.0f, 42.5f},
        // Read as stored: a cone of 6 and limits of +-3 unclamped.
        {"v1_0_813", 1, 0, 813, false, true, true, true, 6.0f, -3.0f, 3.0f, 0.0f},
    };
    // Constrained object, reference, mixer: the order in which the joint reads its references and
    // writes them back.
    const ZBytes refs = ZBytes().i32(kBallConstrained).i32(kBallReference).i32(kBallMixer);
    for (const Row& row : rows) {
        // Input and expected output come from separate files, so a record read under version
        // 1.0.813 can have its own expected bytes when it is written.
        const Bytes in = BallFixture(row.name, ".read"), want = BallFixture(row.name, ".write");
        ASSERT_FALSE(in.empty()) << row.name;
        CZBallJointCns joint;
        joint.SetFramework(&fw);
        CZIMemoryStream d, r;
        // The version travels with the stream, not in the bytes, so the reader has to be given it
        // here and again for the cut records.
        ZOpenStream(d, in, row.major, row.minor, row.build);
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(joint.ReadData(d), 7) << row.name;
        // A reader that skipped a trailing field could still report success; the bytes left over
        // would give it away.
        EXPECT_EQ(d.BytesRemaining(), 0) << row.name;
        ASSERT_EQ(joint.ReadRefs(r), 7) << row.name;
        EXPECT_EQ(joint.GetReferenceObject(), &reference);
        EXPECT_EQ(joint.GetConstrainedObject(), &constrained);
        EXPECT_EQ(joint.GetOutputMixer(), &mixer);
        EXPECT_EQ(joint.IsHeld(), row.held) << row.name;
        EXPECT_EQ(joint.IsFollow(), row.follow) << row.name;
        EXPECT_EQ(joint.HasLimits(), row.limits) << row.name;
        EXPECT_EQ(joint.GetStoredFlag(), row.stored) << row.name;
        EXPECT_EQ(joint.GetConeAngle(), row.cone) << row.name;
        EXPECT_EQ(joint.GetLimitPair(), (CZVector2{row.limit1, row.limit2})) << row.name;
        EXPECT_EQ(joint.GetStoredFloat(), row.storedFloat) << row.name;
        CZVector3 pivot;
        joint.GetVct3(kReferencePivot, 0, pivot);
        EXPECT_EQ(pivot, (CZVector3{1.0f, -2.0f, 0.5f}));
        joint.GetVct3(kConstrainedPivot, 0, pivot);
        EXPECT_EQ(pivot, (CZVector3{0.0f, 0.125f, -3.0f}));
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(joint.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), want) << row.name;
        ASSERT_EQ(joint.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), refs.bytes);
        // Each row builds a new joint on the same poses and mixer, so this one is detached before
        // the next begins.
        joint.Reset();

        // Each proper prefix, from no bytes at all to one short of the whole, must be refused with
        // -4. A fresh joint takes each one, so nothing read from a longer record can cover for a
        // missing field.
        for (size_t n = 0; n < in.size(); ++n) {
            CZBallJointCns cut;
            const Bytes part(in.begin(), in.begin() + static_cast<long>(n));
            CZIMemoryStream s;
            ZOpenStream(s, part, row.major, row.minor, row.build);
            EXPECT_EQ(cut.ReadData(s), -4) << row.name << " cut at " << n;
        }
    }
    mixer.Reset();
}

}  // namespace ball_joint_cns_test
