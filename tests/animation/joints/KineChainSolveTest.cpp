// The chain updaters' solvers against forward kinematics in Eigen: random
// root poses, stored poses and lengths, targets in reach (in and off the
// arm's plane) are reached by the end bone from the orientation and angle
// written into the joints; out of reach the arm points at the target; the
// elbow takes the stored pose's side; modes as a table; degenerate lengths
// give finite joints.
#include "tests/animation/KineChainTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kine_chain_solve_test {

using V3 = Eigen::Vector3d;
using Q = Eigen::Quaterniond;

V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// Narrows to float, so a value that goes through the rig comes back rounded; this is why solved
// positions are compared within a tolerance.
CZVector3 Z(const V3& v) {
    return {float(v.x()), float(v.y()), float(v.z())};
}

// Normalised because Eigen's rotation formulas assume a unit quaternion, and one stored in floats
// is only near unit length. Eigen's constructor takes w first.
Q Quat(const CZOrientation& o) {
    const CZQuat q = o.GetQuat();
    return Q(q.w, q.x, q.y, q.z).normalized();
}

CZOrientation Ori(const Q& q) {
    CZOrientation o;
    o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
    return o;
}

// One engine feeds each draw, so adding or reordering draws changes the later cases too. The seed
// is fixed, but the standard leaves the distributions' algorithms open, so a failing case number
// repeats only with the same standard library.
struct ZSolveRandom {
    explicit ZSolveRandom(unsigned seed) : rng(seed) {}
    double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    V3 V(double a, double b) { return {U(a, b), U(a, b), U(a, b)}; }
    // Four independent normal values, normalised, spread evenly over all rotations; uniform values
    // would favour some of them.
    Q O() {
        std::normal_distribution<double> n(0.0, 1.0);
        return Q(n(rng), n(rng), n(rng), n(rng)).normalized();
    }
    std::mt19937 rng;
};

// Forward kinematics from the joints' values, all in the chain's frame.
struct ZFk {
    // With one bone only shoulder, end, upper and l1 are filled. Elbow and lower then stay
    // uninitialised, as Eigen's default constructors set nothing, and must not be read.
    V3 shoulder, elbow, end;
    Q upper, lower;
    double l1 = 0, l2 = 0;
};

// Rebuilds the arm from the joints' values rather than from the bones' poses, so a test can call
// it straight after Evaluate with no mixer run. Of the bone poses only the scales are read; the
// end bone's position still holds the target.
ZFk Forward(ZChainRig& r) {
    ZFk fk;
    const Q root = Quat(r.rootPose.GetOrientationRef());
    const V3 rootScale = D(r.rootPose.GetScale());
    CZVector3 ballRef, ballCon;
    r.ball.GetReferencePivot(0, ballRef);
    r.ball.GetConstrainedPivot(0, ballCon);
    // The pivot is scaled in the root's own axes first and then turned; with a non-uniform root
    // scale the other order would give a different point.
    fk.shoulder = D(r.rootPose.GetPosition()) + root * D(ballRef).cwiseProduct(rootScale);
    CZOrientation n;
    r.ball.GetRelativeOrientation(0, n);
    fk.upper = root * Quat(n);
    const V3 s1 = D(r.upperPose.GetScale());
    if (!r.two) {
        // The bone's pivot sits on the shoulder, so its origin lies at minus the pivot, scaled and
        // turned. A pivot at x = -1 with scale 2 puts the end 2 units along the bone's x axis.
        fk.end = fk.shoulder - fk.upper * D(ballCon).cwiseProduct(s1);
        fk.l1 = (fk.end - fk.shoulder).norm();
        return fk;
    }
    CZVector3 pinRef, pinCon;
    r.pin.GetReferenceAnchor(0, pinRef);
    r.pin.GetConstrainedAnchor(0, pinCon);
    // Both points are in the upper bone's frame, so their difference is the bone itself: an anchor
    // at x = 0.8 and a pivot at x = -0.2 give a length of 1 before scaling.
    fk.elbow = fk.shoulder + fk.upper * (D(pinRef) - D(ballCon)).cwiseProduct(s1);
    // Multiplying on the right turns about the upper bone's own z axis, which is the hinge; on the
    // left it would turn about the chain's z axis.
    fk.lower = fk.upper * Q(Eigen::AngleAxisd(r.pin.GetAngle(), V3::UnitZ()));
    fk.end = fk.elbow - fk.lower * D(pinCon).cwiseProduct(D(r.lowerPose.GetScale()));
    fk.l1 = (fk.elbow - fk.shoulder).norm();
    fk.l2 = (fk.end - fk.elbow).norm();
    return fk;
}

// A random chain: root pose, layout, bone scales (uniform, as a bone's
// length is what the solver keeps) and stored pose.
void Randomise(ZChainRig& r, ZSolveRandom& random) {
    r.rootPose.SetPosition(Z(random.V(-2, 2)));
    r.rootPose.SetOrientation(Ori(random.O()));
    // The root's scale may differ per axis because it only moves the shoulder; it does not enter
    // the bones' lengths.
    const V3 rs = random.V(0.5, 2.0);
    r.rootPose.SetScale(Z(rs));
    ZChainLayout l;
    l.ballReference = Z(random.V(-1, 1));
    l.upperStart = float(random.U(-0.5, 0.5));
    l.upperLength = float(random.U(0.3, 2.0));
    l.lowerLength = float(random.U(0.3, 2.0));
    r.Lay(l);
    const float s1 = float(random.U(0.5, 2.0)), s2 = float(random.U(0.5, 2.0));
    r.upperPose.SetScale({s1, s1, s1});
    r.lowerPose.SetScale({s2, s2, s2});
    r.chain->SetStoredOrientation(Ori(random.O()));
    // Staying within -3 to 3 keeps the angle inside (-pi, pi), so the sign of the stored angle
    // alone decides the elbow's side in the random cases.
    if (r.two) r.chainBP->SetStoredAngle(float(random.U(-3.0, 3.0)));
    r.chain->SetMode(zchain::kModeInverse);
}

TEST(KineChainSolve, TwoBonesReachEveryReachableTarget) {
    ZSolveRandom random(7124);
    for (int n = 0; n < 300; ++n) {
        ZChainRig r(true);
        Randomise(r, random);
        // The arm's lengths come from the stored layout.
        ZChainForwardPose stored;
        // Supplies the shoulder and both bone lengths, which the target is built from, so it has
        // to come before the target is chosen.
        ASSERT_TRUE(r.chain->ComputeForwardPose(stored));
        const double l1 = (D(stored.elbow) - D(stored.shoulder)).norm();
        const double l2 = (D(stored.endOrigin) - D(stored.elbow)).norm();
        // A target in reach (between |l1 - l2| and l1 + l2), in the arm's
        // plane for even cases, anywhere for odd ones.
        const double h = random.U(std::abs(l1 - l2) + 0.02 * (l1 + l2), 0.98 * (l1 + l2));
        V3 dir = random.V(-1, 1).normalized();
        if (n % 2 == 0) {
            // The upper bone's z axis is the hinge axis. Taking that component out of the
            // direction leaves the target in the plane in which the stored arm bends.
            const V3 t = Quat(stored.upperOrientation) * V3::UnitZ();
            dir = (dir - dir.dot(t) * t).normalized();
        }
        // The 2% margins keep the arm from being fully straight or fully folded, where the pin
        // angle nears 0 or pi and its sign no longer shows a side. Lengths 1 and 0.5 give an h
        // between 0.53 and 1.47.
        const V3 target = D(stored.shoulder) + h * dir;
        // The target is handed over as the end bone's own position, which is the lower bone's
        // here.
        r.lowerPose.SetPosition(Z(target));
        ASSERT_EQ(r.updaterBP.Evaluate(), 7);
        const ZFk fk = Forward(r);
        EXPECT_LE((fk.end - target).norm(), 1e-4 * (l1 + l2)) << "case " << n;
        EXPECT_NEAR(fk.l1, l1, 1e-4 * l1);
        // The elbow bends on the stored pose's side: the pin angle's sign.
        const float w = r.chainBP->GetStoredAngle();
        // True when the stored angle, taken modulo a full turn, lies in (0, pi): -4 is the same
        // turn as about 2.28, so it counts as positive.
        const bool flipped = (w > 0.0f && w < 3.1415927f) || (w > -6.2831855f && w < -3.1415927f);
        EXPECT_EQ(r.pin.GetAngle() > 0.0f, flipped) << "case " << n << " w " << w;
    }
}

TEST(KineChainSolve, OutOfReachTheArmPointsAtTheTarget) {
    ZSolveRandom random(33);
    for (int n = 0; n < 100; ++n) {
        ZChainRig r(true);
        Randomise(r, random);
        ZChainForwardPose stored;
        ASSERT_TRUE(r.chain->ComputeForwardPose(stored));
        const double reach =
            (D(stored.elbow) - D(stored.shoulder)).norm() + (D(stored.endOrigin) - D(stored.elbow)).norm();
        const V3 dir = random.V(-1, 1).normalized();
        const V3 target = D(stored.shoulder) + random.U(1.0, 3.0) * reach * dir;
        r.lowerPose.SetPosition(Z(target));
        ASSERT_EQ(r.updaterBP.Evaluate(), 7);
        // Compared exactly: a target out of reach gives a pin angle of zero, not merely a small
        // one.
        EXPECT_EQ(r.pin.GetAngle(), 0.0f);
        const ZFk fk = Forward(r);
        EXPECT_LE(((fk.end - fk.shoulder).normalized() - dir).norm(), 1e-4) << "case " << n;
        // The elbow is checked as well as the end, since an end on the right line does not by
        // itself show that the upper bone lies on it.
        EXPECT_LE(((fk.elbow - fk.shoulder).normalized() - dir).norm(), 1e-4) << "case " << n;
    }
}

TEST(KineChainSolve, OneBoneTurnsOntoTheTarget) {
    ZSolveRandom random(16);
    for (int n = 0; n < 200; ++n) {
        ZChainRig r(false);
        Randomise(r, random);
        ZChainForwardPose stored;
        ASSERT_TRUE(r.chain->ComputeForwardPoseB(stored));
        // One bone cannot change its distance to the shoulder, so the target may be nearer or
        // farther than its length and only the direction is compared. The factor starts at 0.1
        // because a target on the shoulder has no direction.
        const V3 target = D(stored.shoulder) + random.U(0.1, 4.0) * random.V(-1, 1).normalized();
        // In a one-bone chain the upper bone is the end bone, so its pose carries the target.
        r.upperPose.SetPosition(Z(target));
        ASSERT_EQ(r.updaterB.Evaluate(), 7);
        const ZFk fk = Forward(r);
        const V3 want = (target - fk.shoulder).normalized();
        EXPECT_LE(((fk.end - fk.shoulder).normalized() - want).norm(), 1e-4) << "case " << n;
    }
}

// L1 = L2 = 1, straight along x from a root at the origin; the target at
// distance sqrt(2) in the xy plane.
TEST(KineChainSolve, TheElbowTakesTheStoredPosesSide) {
    // Here alpha is the upper bone's angle off the target line and beta the pin angle, both in
    // degrees.
    struct Row {
        double h;
        float w;
        double alphaDeg, betaDeg;
    };
    // With unit bones h * h = 2 + 2 cos(beta), so h = sqrt(2) gives beta = 90 degrees either way
    // and alpha 45 degrees with the opposite sign. A stored 0 goes with the negative side, 3.2 is
    // just past pi and does too, while -4 wraps to about 2.28 and takes the positive one. At h = 2
    // the arm is straight, and beyond that it stays so.
    const Row rows[] = {
        {std::sqrt(2.0), 0.0f, 45.0, -90.0},
        {std::sqrt(2.0), 1.0f, -45.0, 90.0},
        {std::sqrt(2.0), -1.0f, 45.0, -90.0},
        {std::sqrt(2.0), -4.0f, -45.0, 90.0},
        {std::sqrt(2.0), 3.2f, 45.0, -90.0},
        {2.0, 1.0f, 0.0, 0.0},
        {3.0, 0.0f, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        // Starting from 7 makes a solver that leaves its outputs unwritten fail the checks.
        double alpha = 7.0, beta = 7.0;
        ZKineChainSolveAngles(1.0, 1.0, row.h, row.w, alpha, beta);
        EXPECT_NEAR(alpha * 180.0 / M_PI, row.alphaDeg, 1e-9) << "h " << row.h << " w " << row.w;
        EXPECT_NEAR(beta * 180.0 / M_PI, row.betaDeg, 1e-9) << "h " << row.h << " w " << row.w;
    }

    // The same through the chain: the upper bone 45 degrees off the target
    // line, the pin angle -90 degrees, the end bone on the target.
    for (const float w : {0.0f, 1.0f}) {
        ZChainRig r(true);
        ZChainLayout l;
        // Puts the shoulder on the root's origin, so the target (1, 1, 0) is sqrt(2) away as in
        // the table.
        l.ballReference = {0.0f, 0.0f, 0.0f};
        l.upperStart = 0.0f;
        r.Lay(l);
        r.chainBP->SetStoredAngle(w);
        r.chain->SetMode(zchain::kModeInverse);
        r.lowerPose.SetPosition({1.0f, 1.0f, 0.0f});
        ASSERT_EQ(r.updaterBP.Evaluate(), 7);
        EXPECT_NEAR(r.pin.GetAngle(), w == 0.0f ? -M_PI / 2 : M_PI / 2, 1e-5);
        const ZFk fk = Forward(r);
        EXPECT_LE((fk.end - V3(1, 1, 0)).norm(), 1e-5);
        const V3 upper = (fk.elbow - fk.shoulder).normalized();
        // The arc cosine has no sign, so 45 degrees is expected for both stored angles; the pin
        // angle above tells the two sides apart.
        EXPECT_NEAR(std::acos(upper.dot(V3(1, 1, 0).normalized())) * 180 / M_PI, 45.0, 1e-3);
    }
}

TEST(KineChainSolve, DegenerateLengthsAndTargetsGiveFiniteJoints) {
    // A bone of no length: straight, finite angles.
    for (const double l : {0.0, std::nan(""), double(INFINITY)}) {
        // The bad length is tried as the upper bone and then as the lower one; either must yield
        // exactly zero for both angles.
        double alpha = 7.0, beta = 7.0;
        ZKineChainSolveAngles(l, 1.0, 0.5, 0.0f, alpha, beta);
        EXPECT_EQ(alpha, 0.0);
        EXPECT_EQ(beta, 0.0);
        ZKineChainSolveAngles(1.0, l, 0.5, 0.0f, alpha, beta);
        EXPECT_EQ(alpha, 0.0);
        EXPECT_EQ(beta, 0.0);
    }
    ZChainRig r(true);
    ZChainLayout l;
    l.upperLength = 0.0f;
    r.Lay(l);
    r.chain->SetMode(zchain::kModeInverse);
    r.lowerPose.SetPosition({0.3f, 0.9f, -0.2f});
    ASSERT_EQ(r.updaterBP.Evaluate(), 7);
    CZOrientation n;
    r.ball.GetRelativeOrientation(0, n);
    // With no upper bone there is no meaningful pose to compare with, so only NaN and infinity are
    // ruled out.
    EXPECT_TRUE(std::isfinite(n.GetQuat().w) && std::isfinite(n.GetQuat().x) &&
                std::isfinite(n.GetQuat().y) && std::isfinite(n.GetQuat().z));
    EXPECT_TRUE(std::isfinite(r.pin.GetAngle()));

    // A target at the shoulder or not a number: the joints keep their values.
    for (const CZVector3 target : {CZVector3{0.5f, 0.25f, 0.0f}, CZVector3{NAN, 0.0f, 0.0f}}) {
        for (bool two : {false, true}) {
            ZChainRig s(two);
            CZOrientation before;
            before.SetFromAxisAngle({1.0f, 0.0f, 0.0f}, 0.7f);
            // The joints start from values other than their target-driven ones, so a write by the
            // updater would show.
            s.ball.SetRelativeOrientation(0, before);
            s.pin.SetAngle(0.3f);
            s.chain->SetMode(zchain::kModeInverse);
            s.EndPose().SetPosition(target);
            // The updater reports the same result as for a solved target, so a caller cannot tell
            // from it that the joints were left alone.
            EXPECT_EQ(s.Updater().Evaluate(), 7);
            CZOrientation after;
            s.ball.GetRelativeOrientation(0, after);
            EXPECT_LE(Quat(after).angularDistance(Quat(before)), 1e-6) << two;
            EXPECT_EQ(s.pin.GetAngle(), 0.3f);
        }
    }
}

// The rows split three ways: the stored pose is copied into the joints, the target is solved for,
// or the joints are not touched and the result differs.
TEST(KineChainSolve, ModesDecideWhatTheUpdaterDoes) {
    struct Row {
        int32_t mode;
        int32_t result;
        bool storedWritten;
        bool solved;
    };
    const Row rows[] = {
        {zchain::kModeInverse, 7, false, true},
        {zchain::kModeOff, 5555, false, false},
        {zchain::kModeForward, 7, true, false},
        {zchain::kModeNone, 5555, false, false},
    };
    // The stored and initial rotations turn about different axes, so the ball's final value shows
    // whether it was overwritten or left.
    CZOrientation stored;
    stored.SetFromAxisAngle({0.0f, 1.0f, 0.0f}, 0.4f);
    CZOrientation initial;
    initial.SetFromAxisAngle({1.0f, 0.0f, 0.0f}, -0.9f);
    for (const Row& row : rows) {
        ZChainRig r(true);
        r.chain->SetStoredOrientation(stored);
        r.chainBP->SetStoredAngle(-0.6f);
        r.chain->SetMode(row.mode);
        r.ball.SetRelativeOrientation(0, initial);
        r.pin.SetAngle(0.2f);
        r.lowerPose.SetPosition({0.5f, 1.9f, 0.0f});
        EXPECT_EQ(r.updaterBP.Evaluate(), row.result) << row.mode;
        CZOrientation n;
        r.ball.GetRelativeOrientation(0, n);
        if (row.storedWritten) {
            EXPECT_LE(Quat(n).angularDistance(Quat(stored)), 1e-6);
            EXPECT_EQ(r.pin.GetAngle(), -0.6f);
        } else if (!row.solved) {
            EXPECT_LE(Quat(n).angularDistance(Quat(initial)), 1e-6) << row.mode;
            EXPECT_EQ(r.pin.GetAngle(), 0.2f) << row.mode;
        } else {
            // Only a change is asked for here; how exact the solution is belongs to the reach
            // tests above.
            EXPECT_GT(Quat(n).angularDistance(Quat(initial)), 1e-3);
        }
    }
}

TEST(KineChainSolve, ForwardModeWritesTheStoredPoseWhateverTheTarget) {
    // Two very different targets with one expected result show that the end bone's position has no
    // influence in this mode.
    for (const CZVector3 target : {CZVector3{9.0f, 0.0f, 0.0f}, CZVector3{-1.0f, 0.5f, 2.0f}}) {
        ZChainRig r(true);
        CZOrientation stored;
        stored.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.25f);
        r.chain->SetStoredOrientation(stored);
        r.chainBP->SetStoredAngle(1.5f);
        r.chain->SetMode(zchain::kModeForward);
        r.lowerPose.SetPosition(target);
        EXPECT_EQ(r.updaterBP.Evaluate(), 7);
        CZOrientation n;
        r.ball.GetRelativeOrientation(0, n);
        EXPECT_LE(Quat(n).angularDistance(Quat(stored)), 1e-6);
        EXPECT_EQ(r.pin.GetAngle(), 1.5f);
    }
}

}  // namespace kine_chain_solve_test
