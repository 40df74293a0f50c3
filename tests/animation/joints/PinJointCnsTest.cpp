// The pin joint: a hinge about the reference frame's x axis. Poses and
// frames are checked against Eigen; the angle helpers against a table of
// cases and atan2; records against hand-built bytes from
// tools/fixtures/pin_records.py, read and written back byte for byte.
#include "animation/joints/PinJointCns.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/TestPaths.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace pin_joint_cns_test {

using namespace zpin;
constexpr double kPiD = std::numbers::pi;
constexpr float kPiF = std::numbers::pi_v<float>;

Eigen::Vector3d Vec(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// Turns a CZOrientation into a unit Eigen quaternion, w first, so that products and angular
// distances can be taken in double.
Eigen::Quaterniond Quat(const CZOrientation& o) {
    const CZQuat q = o.GetQuat();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

// The way back to a CZOrientation. Narrowing to float costs accuracy, which is one reason the
// tolerances below are far wider than double rounding.
CZOrientation Ori(const Eigen::Quaterniond& q) {
    CZOrientation o;
    o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
    return o;
}

// A fixed seed in each test repeats the same sequence from run to run, so the case number printed
// by a failure can be found again.
struct ZPinRandom {
    explicit ZPinRandom(unsigned seed) : rng(seed) {}
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    CZVector3 V(float a, float b) { return {U(a, b), U(a, b), U(a, b)}; }
    Eigen::Quaterniond Q() {
        // Four normally distributed values, once normalised, give a rotation spread evenly over
        // all orientations, which uniform values would not.
        std::normal_distribution<double> n(0.0, 1.0);
        Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
        return q.normalized();
    }
    void Place(CZFullKS& pose) {
        pose.SetPosition(V(-3.0f, 3.0f));
        pose.SetOrientation(Ori(Q()));
        // Sizes stay between 0.5 and 2, so no axis is scaled to zero, where an anchor could not be
        // recovered from its scaled position.
        CZVector3 s = V(0.5f, 2.0f);
        if (U(0.0f, 1.0f) < 0.25f) s.y = -s.y;  // a mirrored pose now and then
        pose.SetScale(s);
    }
    std::mt19937 rng;
};

// A pin between two free poses with the constrained pose's mixer.
struct ZPinPair {
    ZPinPair() {
        mixer.SetTarget(&constrained, zjoint::kPriority);
        joint.Setup(&constrained, &reference, &mixer, false);
    }
    // The joint lets go before the mixer it writes to, and both do so while the poses are still
    // alive.
    ~ZPinPair() {
        joint.Reset();
        mixer.Reset();
    }
    // Runs the two steps in the order the data flows: the joint hands its result to the mixer, and
    // the mixer writes the constrained pose. The joint's own code is returned and the mixer's is
    // checked here.
    int32_t Commit() {
        const int32_t r = joint.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    // Randomly placed poses and frames; follow and limits off.
    void Randomise(ZPinRandom& random) {
        random.Place(reference);
        random.Place(constrained);
        joint.SetVct3(kReferenceAnchor, 0, random.V(-1.0f, 1.0f));
        joint.SetVct3(kConstrainedAnchor, 0, random.V(-1.0f, 1.0f));
        joint.SetOri(kReferenceOrientation, 0, Ori(random.Q()));
        joint.SetOri(kConstrainedOrientation, 0, Ori(random.Q()));
        // With following on, an update would measure the angle from the random poses in place of
        // the one a test sets.
        joint.SetBool(kFollow, false);
        joint.SetBool(kLimits, false);
    }
    // Turns the constrained pose by delta about the hinge (through the
    // reference anchor), as a drag would, computed in Eigen.
    void TurnConstrained(double delta) {
        // Taken before anything moves, so the hinge and the anchor describe the pose from which
        // the drag starts.
        const Frames f(*this);
        const Eigen::AngleAxisd turn(delta, f.hinge);
        const Eigen::Vector3d p = Vec(constrained.GetPosition());
        // Turns the offset from the anchor and adds the anchor back, so a point on the hinge stays
        // where it is. The orientation is turned from the left, because the hinge is given in
        // parent space.
        const Eigen::Vector3d moved = f.refAnchor + turn * (p - f.refAnchor);
        constrained.SetPosition({float(moved.x()), float(moved.y()), float(moved.z())});
        constrained.SetOrientation(Ori(turn * Quat(constrained.GetOrientationRef())));
    }
    // Both frames and anchors in parent space, as Eigen sees the poses.
    struct Frames {
        // A snapshot: it does not follow later changes of the poses, so the tests build a new one
        // after each step they check.
        explicit Frames(ZPinPair& s) {
            CZVector3 aRef, aCon;
            CZOrientation oRef, oCon;
            s.joint.GetVct3(kReferenceAnchor, 0, aRef);
            s.joint.GetVct3(kConstrainedAnchor, 0, aCon);
            s.joint.GetOri(kReferenceOrientation, 0, oRef);
            s.joint.GetOri(kConstrainedOrientation, 0, oCon);
            const Eigen::Quaterniond rRef = Quat(s.reference.GetOrientationRef());
            const Eigen::Quaterniond rCon = Quat(s.constrained.GetOrientationRef());
            refAnchor =
                Vec(s.reference.GetPosition()) + rRef * Vec(aRef).cwiseProduct(Vec(s.reference.GetScale()));
            conAnchor = Vec(s.constrained.GetPosition()) +
                        rCon * Vec(aCon).cwiseProduct(Vec(s.constrained.GetScale()));
            // The frames are made from orientations alone, while the anchors above also take the
            // pose's scale. A frame therefore stays a pure rotation on a stretched or mirrored
            // pose.
            refFrame = rRef * Quat(oRef);
            conFrame = rCon * Quat(oCon);
            hinge = refFrame * Eigen::Vector3d::UnitX();
        }
        Eigen::Vector3d refAnchor, conAnchor, hinge;
        Eigen::Quaterniond refFrame, conFrame;
    };
    // Members are destroyed in reverse order, so the joint and the mixer go before the poses they
    // refer to.
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    CZPinJointCns joint;
};

// Commits 300 random set-ups and rebuilds both frames in Eigen. The hinge holds if the constrained
// frame is the reference frame turned by the angle and both anchors fall on one point.
TEST(PinJoint, AfterACommitTheConstrainedFrameIsTheReferenceFrameTurnedAboutX) {
    ZPinRandom random(7165);
    for (int n = 0; n < 300; ++n) {
        ZPinPair s;
        s.Randomise(random);
        // The range goes well past half a turn to either side. The orientations compare equal
        // whole turns apart, so the stored angle is checked separately at the end.
        const float angle = random.U(-6.0f, 6.0f);
        s.joint.SetFloat(kAngle, 0, angle);
        ASSERT_EQ(s.Commit(), 7);
        const ZPinPair::Frames f(s);
        const Eigen::Quaterniond want = f.refFrame * Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitX());
        EXPECT_LE(want.angularDistance(f.conFrame), 2e-4) << "case " << n;
        // The tolerance grows with the distance from the origin, since float rounding does, but
        // does not drop below 1e-4.
        EXPECT_LE((f.conAnchor - f.refAnchor).norm(), 1e-4 * std::max(1.0, f.refAnchor.norm()))
            << "case " << n;
        EXPECT_FLOAT_EQ(s.joint.GetAngle(), angle) << "follow off keeps the stored angle";
    }
}

TEST(PinJoint, TheOrientationFreedomIsTheHingeAxisWhateverTheScale) {
    // The axis the object turns about is the frames' x axis turned by the
    // orientations alone; turned by the constrained pose's matrix, a
    // non-uniform scale would tilt it off the hinge.
    ZPinRandom random(7166);
    // Counts the cases where the two readings of the axis differ visibly; without such cases the
    // test would pass for either one.
    int tilted = 0;
    for (int n = 0; n < 100; ++n) {
        ZPinPair s;
        s.Randomise(random);
        ASSERT_EQ(s.Commit(), 7);
        CZTypedValue value;
        ASSERT_EQ(s.joint.GetOrientationFreedom(value), 1);
        ASSERT_EQ(value.GetKind(), CZValueKind::Vct3);
        const ZPinPair::Frames f(s);
        const Eigen::Vector3d axis = Vec(*value.GetVct3());
        // Normalised first, so the test asks for the direction of the axis and makes no demand on
        // its length.
        EXPECT_LE((axis.normalized() - f.hinge).norm(), 2e-4) << "case " << n;
        CZOrientation oCon;
        s.joint.GetOri(kConstrainedOrientation, 0, oCon);
        const Eigen::Vector3d local = Quat(oCon) * Eigen::Vector3d::UnitX();
        // The reading that must not be used: scale first, then turn. A local axis along (1, 1, 0)
        // under the scale (2, 1, 1) becomes (2, 1, 0), which lies about 27 degrees from x instead
        // of 45.
        const Eigen::Vector3d byMatrix =
            Quat(s.constrained.GetOrientationRef()) * local.cwiseProduct(Vec(s.constrained.GetScale()));
        if ((byMatrix.normalized() - f.hinge).norm() > 1e-2) ++tilted;
    }
    EXPECT_GT(tilted, 50) << "the cases tell the two readings apart";
}

// Places the object by a written angle, drags it about the hinge and expects the joint to read
// back the sum of start and drag.
TEST(PinJoint, UnderFollowADragAboutTheHingeIsMeasuredBack) {
    ZPinRandom random(1657);
    for (int n = 0; n < 200; ++n) {
        ZPinPair s;
        s.Randomise(random);
        // Start and drag together stay within 3 to either side, which is less than pi, so the
        // measured angle cannot come out a whole turn away from the expected sum.
        const float start = random.U(-2.0f, 2.0f);
        s.joint.SetFloat(kAngle, 0, start);
        ASSERT_EQ(s.Commit(), 7);
        // Turned on after the first commit, so that commit has placed the object by the written
        // angle before anything is measured.
        s.joint.SetBool(kFollow, true);
        const double delta = random.U(-1.0f, 1.0f);
        s.TurnConstrained(delta);
        s.joint.UpdateAngle();
        EXPECT_NEAR(s.joint.GetAngle(), start + delta, 1e-3) << "case " << n;
        // The next commit keeps the object where it was dragged.
        const Eigen::Vector3d before = Vec(s.constrained.GetPosition());
        // Committing with the measured angle must reproduce the dragged pose. A wrong sign or
        // offset in the measure would make the object jump here.
        ASSERT_EQ(s.Commit(), 7);
        EXPECT_LE((Vec(s.constrained.GetPosition()) - before).norm(), 1e-3 * std::max(1.0, before.norm()))
            << "case " << n;
    }
}

// Hinge about x through the origin; both frames at the identity.
struct ZPinHinge : ZPinPair {
    ZPinHinge() { joint.SetBool(kFollow, true); }
    // The constrained object turned to a about x, then measured.
    float TurnTo(double a) {
        // The angle is absolute, measured from the identity, and not added to the previous turn.
        // What carries over between calls is the joint's stored angle.
        constrained.SetOrientation(Ori(Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitX()))));
        joint.UpdateAngle();
        return joint.GetAngle();
    }
};

TEST(PinJoint, FollowWithoutLimitsKeepsGrowingPastPi) {
    ZPinHinge h;
    // An orientation gives the angle only up to whole turns; the previous angle settles which one
    // is meant. At 3.25 the measure is 3.25 - 6.283 = -3.033, and coming from 3.0 the joint must
    // add a turn. Steps of 0.25 stay far below the half turn at which this becomes ambiguous, and
    // the last one, 5.75, is still within 2 pi.
    for (double a = 0.25; a < 2.0 * kPiD - 0.3; a += 0.25)
        EXPECT_NEAR(h.TurnTo(a), a, 1e-4) << "turned to " << a;
    // And back down past -pi the same way.
    ZPinHinge g;
    for (double a = -0.25; a > -2.0 * kPiD + 0.3; a -= 0.25)
        EXPECT_NEAR(g.TurnTo(a), a, 1e-4) << "turned to " << a;
}

// The calls form one sequence, and the order matters: what the joint answers for a turn depends on
// whether it was already held at a limit.
TEST(PinJoint, AtTheLimitsTheAngleIsHeldUntilTheObjectReturns) {
    ZPinHinge h;
    h.joint.SetBool(kLimits, true);
    h.joint.SetVct2(kRange, 0, {-kPiF / 4.0f, kPiF / 4.0f});
    EXPECT_NEAR(h.TurnTo(kPiD / 8.0), kPiD / 8.0, 1e-5);
    EXPECT_FALSE(h.joint.IsAtLimit());
    // Compared exactly, as the held angle is the limit itself and not a measured value near it.
    EXPECT_EQ(h.TurnTo(kPiD / 3.0), kPiF / 4.0f) << "60 degrees: held at the maximum";
    EXPECT_TRUE(h.joint.IsAtLimit());
    EXPECT_EQ(h.TurnTo(kPiD / 2.0), kPiF / 4.0f) << "further keeps it";
    // About -86 degrees is nearer to the minimum of -45, yet the joint keeps the maximum: while
    // held it does not switch limits, even when the object appears at the other side.
    EXPECT_EQ(h.TurnTo(-kPiD / 2.1), kPiF / 4.0f) << "held: it stays even across the range";
    EXPECT_NEAR(h.TurnTo(kPiD / 6.0), kPiD / 6.0, 1e-5) << "back inside releases it";
    EXPECT_FALSE(h.joint.IsAtLimit());
    // The same side again, but now the joint was released at 30 degrees first, so the minimum is
    // chosen.
    EXPECT_EQ(h.TurnTo(-kPiD / 2.0), -kPiF / 4.0f) << "the nearer limit";
    EXPECT_TRUE(h.joint.IsAtLimit());
    // Setting the maximum to its own value leaves the flag; a new value
    // clears it.
    h.joint.SetFloat(kMaximum, 0, kPiF / 4.0f);
    EXPECT_TRUE(h.joint.IsAtLimit());
    // The new maximum of 1.0 is above the old pi / 4, about 0.785, and the hold belonged to the
    // old value.
    h.joint.SetFloat(kMaximum, 0, 1.0f);
    EXPECT_FALSE(h.joint.IsAtLimit());
}

// Keeps a stored angle that already agrees with the object, so that measuring does not replace an
// exact value with a rounded one. The third row is almost a whole turn: it normalises to -0.00005,
// within tolerance, and stays near 2 pi instead of falling back to 0.
TEST(PinJoint, AMeasureWithinToleranceLeavesTheStoredAngle) {
    ZPinHinge h;
    struct Row {
        float stored;
        bool kept;
    };
    // The object sits at 0: stored angles that normalise to within 1e-4 of
    // it stay as they are.
    const Row rows[] = {
        {0.00005f, true}, {-0.00009f, true}, {2.0f * kPiF - 0.00005f, true}, {0.0003f, false}};
    for (const Row& row : rows) {
        h.joint.SetFloat(kAngle, 0, row.stored);
        h.joint.UpdateAngle();  // the written angle is used once
        // The first update takes over the written angle without measuring, so the last row still
        // reads 0.0003 here. The second one measures and replaces it with 0.
        EXPECT_EQ(h.joint.GetAngle(), row.stored);
        h.joint.UpdateAngle();
        if (row.kept)
            EXPECT_EQ(h.joint.GetAngle(), row.stored) << row.stored;
        else
            EXPECT_EQ(h.joint.GetAngle(), 0.0f) << row.stored;
    }
}

// Works on a joint without any poses, so the setters' own rules are seen with no measuring in
// between.
TEST(PinJoint, SettersClampAndMapIntoTheLimits) {
    CZPinJointCns joint;
    EXPECT_TRUE(joint.IsFollow());
    EXPECT_FALSE(joint.HasLimits());
    EXPECT_EQ(joint.GetRange(), (CZVector2{-2.0f * kPiF, 2.0f * kPiF}));
    joint.SetFloat(kMinimum, 0, -10.0f);
    // -10 lies below the lowest angle allowed, -2 pi or about -6.283, and is cut to it.
    EXPECT_FLOAT_EQ(joint.GetMinimum(), -2.0f * kPiF);
    joint.SetVct2(kRange, 0, {3.0f, 1.0f});
    EXPECT_EQ(joint.GetRange(), (CZVector2{3.0f, 1.0f})) << "not ordered against each other";
    joint.SetBool(kLimits, true);
    joint.SetVct2(kRange, 0, {0.0f, kPiF / 2.0f});
    joint.SetFloat(kAngle, 0, -kPiF / 4.0f);
    // -pi / 4 is outside 0 to pi / 2, so one turn is added: 2 pi - pi / 4 = 7 pi / 4. The result
    // is not cut to the range and still lies above the maximum.
    EXPECT_FLOAT_EQ(joint.GetAngle(), 7.0f * kPiF / 4.0f);
    // Marks the angle as written by hand, so that the next update uses it before measuring takes
    // over again.
    EXPECT_TRUE(joint.IsAngleSet());
    joint.SetFloat(kAngle, 0, 5.0f);
    EXPECT_EQ(joint.GetAngle(), 5.0f) << "outside [-pi, pi] stored as given";
    joint.SetBool(kLimits, false);
    joint.SetFloat(kAngle, 0, -kPiF / 4.0f);
    // The same value that was mapped a turn up above is now stored unchanged, because the limits
    // are off.
    EXPECT_EQ(joint.GetAngle(), -kPiF / 4.0f);
}

TEST(PinJoint, AngleHelperTable) {
    const float pi = kPiF, tau = 2.0f * kPiF;
    struct Row {
        float x, want;
    };
    // One turn is added or taken away: 4 becomes 4 - 6.283 = -2.283. For 10 that leaves 3.717,
    // still past pi, and the answer is 0. Exactly pi is kept and does not become -pi.
    for (const Row& r : {Row{0.5f, 0.5f}, Row{4.0f, 4.0f - tau}, Row{-4.0f, -4.0f + tau}, Row{10.0f, 0.0f},
                         Row{-10.0f, 0.0f}, Row{pi, pi}})
        EXPECT_NEAR(ZPinNormalizeAngle(r.x), r.want, 1e-6) << "normalise " << r.x;
    struct MapRow {
        float a, lo, hi, want;
    };
    // Inside the limits nothing changes. pi / 4 above a maximum of 0 goes down a turn, as -pi / 4
    // below a minimum of 0 goes up one. An input past pi on either side comes back as pi or -pi,
    // unlike in the setter, which stores such a value as given.
    for (const MapRow& r :
         {MapRow{-pi / 4, 0.0f, pi / 2, 7 * pi / 4}, MapRow{pi / 4, -1.0f, 0.0f, pi / 4 - tau},
          MapRow{-0.5f, -1.0f, 1.0f, -0.5f}, MapRow{0.5f, 0.2f, 1.0f, 0.5f}, MapRow{5.0f, 0.0f, 1.0f, pi},
          MapRow{-5.0f, -1.0f, 0.0f, -pi}})
        EXPECT_NEAR(ZPinMapIntoLimits(r.a, r.lo, r.hi), r.want, 1e-6) << "map " << r.a;
    struct UnwrapRow {
        float a, previous, want;
    };
    // Picks the turn nearest to the previous angle. -3 after 3 becomes 3.283, a step of 0.283
    // instead of 6. -1 after 0.5 is just 1.5 away and stays, but -1 after pi is more than half a
    // turn away and becomes 5.283.
    for (const UnwrapRow& r :
         {UnwrapRow{-3.0f, 3.0f, -3.0f + tau}, UnwrapRow{3.0f, -3.0f, 3.0f - tau},
          UnwrapRow{0.5f, 0.4f, 0.5f}, UnwrapRow{-2.0f, 5.0f, -2.0f + tau}, UnwrapRow{0.0f, 1.0f, 0.0f},
          UnwrapRow{0.0f, 5.0f, tau}, UnwrapRow{0.0f, -5.0f, -tau}, UnwrapRow{0.0f, 9.0f, tau},
          UnwrapRow{-1.0f, pi, -1.0f + tau}, UnwrapRow{-1.0f, 0.5f, -1.0f}})
        EXPECT_NEAR(ZPinUnwrapAngle(r.a, r.previous), r.want, 1e-6)
            << "unwrap " << r.a << " from " << r.previous;
}

// The axis is handed over with its random length, and b is twice as long as a, so the helper must
// depend on directions alone.
TEST(PinJoint, SignedAngleBetweenAgreesWithAtan2) {
    ZPinRandom random(42);
    for (int n = 0; n < 500; ++n) {
        const CZVector3 axis = random.V(-1.0f, 1.0f);
        const Eigen::Vector3d x = Vec(axis).normalized();
        // Two vectors perpendicular to the axis.
        const Eigen::Vector3d a = x.unitOrthogonal();
        // Stops short of pi, where a tiny rounding error would flip the sign of the angle and make
        // the comparison meaningless.
        const double t = random.U(-3.1f, 3.1f);
        const Eigen::Vector3d b = Eigen::AngleAxisd(t, x) * a * 2.0;
        // The cross product along the axis is proportional to the sine and the dot product to the
        // cosine, by the same factor, so atan2 gives back t with its sign about x.
        const double want = std::atan2(a.cross(b).dot(x), a.dot(b));
        const float got = ZSignedAngleBetween({float(a.x()), float(a.y()), float(a.z())},
                                              {float(b.x()), float(b.y()), float(b.z())}, axis);
        EXPECT_NEAR(got, want, 1e-4) << "case " << n;
    }
}

TEST(PinJoint, TheHingeAxisAndPresetsTurnTheReferenceFrame) {
    ZPinRandom random(9);
    ZPinPair s;
    s.Randomise(random);
    s.joint.SetFloat(kAngle, 0, 0.7f);
    ASSERT_EQ(s.Commit(), 7);
    // Not a unit vector on purpose: it reads back as (0, 0.707, 0.707).
    s.joint.SetVct3(kHingeAxis, 0, {0.0f, 2.0f, 2.0f});
    CZVector3 axis;
    s.joint.GetVct3(kHingeAxis, 0, axis);
    EXPECT_LE((Vec(axis) - Eigen::Vector3d(0.0, 1.0, 1.0).normalized()).norm(), 1e-5);
    const ZPinPair::Frames f(s);
    // The reference pose is randomly turned and the hinge here is in parent space, so index 0 of
    // the axis parameter means parent space, not the pose's own frame.
    EXPECT_LE((f.hinge - Eigen::Vector3d(0.0, 1.0, 1.0).normalized()).norm(), 1e-5);
    const Eigen::Quaterniond want = f.refFrame * Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitX());
    // No commit has run since the axis changed, so the setter itself must have moved the
    // constrained frame along, keeping the angle of 0.7.
    EXPECT_LE(want.angularDistance(f.conFrame), 2e-4) << "the constrained frame kept up";
    // A zero vector has no direction to normalise, so the write must leave the old axis in place.
    s.joint.SetVct3(kHingeAxis, 0, {0.0f, 0.0f, 0.0f});
    s.joint.GetVct3(kHingeAxis, 0, axis);
    EXPECT_LE((Vec(axis) - Eigen::Vector3d(0.0, 1.0, 1.0).normalized()).norm(), 1e-5) << "zero ignored";

    // A preset is the axis in the reference pose's frame: it reads back as
    // written on a turned reference pose too.
    ZPinPair p;
    p.reference.SetOrientation(Ori(random.Q()));
    for (int32_t preset = 0; preset < 6; ++preset) {
        p.joint.SetLong(kAxisPreset, 0, preset);
        EXPECT_EQ(p.joint.GetLong(kAxisPreset, 0), preset);
    }
    // Written straight after preset 5, so reading back kAnyAxis shows that this choice replaces
    // the last preset.
    p.joint.SetLong(kAxisPreset, 0, kAnyAxis);
    EXPECT_EQ(p.joint.GetLong(kAxisPreset, 0), kAnyAxis);
}

// Swaps the roles of the two poses by giving the joint a mixer that drives the reference, then
// commits and expects that pose to stay where it was.
TEST(PinJoint, TheOtherObjectTakesTheLeadAndNeitherMoves) {
    ZPinRandom random(33);
    for (int n = 0; n < 50; ++n) {
        ZPinPair s;
        s.Randomise(random);
        s.constrained.SetScale({1.0f, 1.0f, 1.0f});
        s.reference.SetScale({1.0f, 1.0f, 1.0f});
        s.joint.SetBool(kLimits, true);
        s.joint.SetVct2(kRange, 0, {0.2f, 1.0f});
        s.joint.SetFloat(kAngle, 0, 0.6f);
        ASSERT_EQ(s.Commit(), 7);
        const Eigen::Vector3d where = Vec(s.reference.GetPosition());
        const Eigen::Quaterniond turned = Quat(s.reference.GetOrientationRef());
        CZPoseMixer other;
        // The new mixer targets the pose that was the reference until now; this is what makes it
        // the constrained one after the call below.
        other.SetTarget(&s.reference, zjoint::kPriority);
        s.joint.SetReferenceMixer(&other);
        EXPECT_EQ(s.joint.GetReferenceObject(), &s.constrained);
        EXPECT_EQ(s.joint.GetConstrainedObject(), &s.reference);
        // Seen from the other object the angle changes sign, and the limits trade places as they
        // do: 0.2 to 1.0 becomes -1.0 to -0.2, with the angle going from 0.6 to -0.6 inside it.
        EXPECT_EQ(s.joint.GetRange(), (CZVector2{-1.0f, -0.2f}));
        EXPECT_FALSE(s.joint.IsAtLimit());
        EXPECT_FLOAT_EQ(s.joint.GetAngle(), -0.6f);
        ASSERT_EQ(s.joint.Evaluate(), 7);
        ASSERT_EQ(zr::kOk, other.Evaluate());
        EXPECT_LE((Vec(s.reference.GetPosition()) - where).norm(), 1e-4 * std::max(1.0, where.norm()))
            << "case " << n;
        EXPECT_LE(Quat(s.reference.GetOrientationRef()).angularDistance(turned), 2e-4) << "case " << n;
        // The local mixer is destroyed before the pair, so the joint has to let go of it here and
        // not in the pair's destructor.
        s.joint.Reset();
        other.Reset();
    }
}

TEST(PinJoint, TheGizmoBoxWidensWithLimits) {
    CZPinJointCns joint;  // no objects: radius 1
    // Held by reference, so its values are checked before the limits change, as the cached box may
    // be rebuilt in place.
    const CZBox3D& free = joint.GetCachedBox();
    EXPECT_EQ(free.min, (CZVector3{-1.1f, -0.5f, -0.5f}));
    EXPECT_EQ(free.max, (CZVector3{1.1f, 0.5f, 0.5f}));
    joint.SetBool(kLimits, true);
    const CZBox3D& limited = joint.GetCachedBox();
    // Limits widen the box from 0.5 to 0.75 across the hinge, in y and z, and leave its extent
    // along x at 1.1.
    EXPECT_EQ(limited.min, (CZVector3{-1.1f, -0.75f, -0.75f}));
    EXPECT_EQ(limited.max, (CZVector3{1.1f, 0.75f, 0.75f}));
}

// An edit from outside is absorbed by changing the joint's stored frame, not by turning the object
// back. After it the relation with the angle of -1.2 holds again for the new orientation.
TEST(PinJoint, AnOrientationEditRefitsTheConstrainedFrameUnlessHeld) {
    ZPinRandom random(77);
    ZPinPair s;
    s.Randomise(random);
    s.joint.SetFloat(kAngle, 0, -1.2f);
    ASSERT_EQ(s.Commit(), 7);
    // Another writer turns the constrained object; the frame is re-fitted so
    // that the object stays where it was put.
    s.constrained.SetOrientation(Ori(random.Q()));
    s.joint.SetHeld(true);
    // While held, the joint reports that it did nothing. The same call is repeated once released,
    // so the flag alone makes the difference.
    EXPECT_FALSE(s.joint.OnWatchedParamEdited(2, zmixer::kOrientation));
    s.joint.SetHeld(false);
    EXPECT_TRUE(s.joint.OnWatchedParamEdited(2, zmixer::kOrientation));
    const ZPinPair::Frames f(s);
    const Eigen::Quaterniond want = f.refFrame * Eigen::AngleAxisd(-1.2, Eigen::Vector3d::UnitX());
    EXPECT_LE(want.angularDistance(f.conFrame), 2e-4);
    // The parameter is the same but comes from another watched entry, and must not cause a new
    // fit.
    EXPECT_FALSE(s.joint.OnWatchedParamEdited(4, zmixer::kOrientation));
}

// ---------------------------------------------------------------------------
// Records

using PinBytes = std::vector<uint8_t>;

// A missing file gives an empty result; for the input record the test stops on that before any
// reading is tried.
PinBytes PinFixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/joint_pin_" + name + ext, std::ios::binary);
    return PinBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Stream addresses by which the reference record names its entities. They have to be distinct, or
// the fake framework's table could not tell the two poses apart.
enum PinAddress : int32_t { kPinReference = 31, kPinConstrained = 32, kPinMixer = 33 };

// Reads records of three versions, resolves their references against shared poses and a shared
// mixer, and compares all values and the bytes written back.
TEST(PinJointRecords, HandBuiltRecordsReadAndWriteBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    mixer.SetTarget(&constrained, zjoint::kPriority);
    reference.SetStreamAddress(kPinReference);
    constrained.SetStreamAddress(kPinConstrained);
    mixer.SetStreamAddress(kPinMixer);
    fw.fake.entities[kPinReference] = &reference;
    fw.fake.entities[kPinConstrained] = &constrained;
    fw.fake.entities[kPinMixer] = &mixer;
    struct Row {
        const char* name;
        int16_t major, minor, build;
        float angle, minimum, maximum;
        bool follow, limits, held;
    };
    const Row rows[] = {
        {"current", 5, 0, 7, 1.25f, -0.5f, 2.0f, true, true, true},
        {"v1_0_813", 1, 0, 813, -2.5f, -3.0f, 3.0f, false, false, false},
        {"v1_0_814", 1, 0, 814, -2.5f, -3.0f, 3.0f, false, false, false},
    };
    // Pose A is the constrained pose.
    const ZBytes refs = ZBytes().i32(kPinConstrained).i32(kPinReference).i32(kPinMixer);
    for (const Row& row : rows) {
        // The expected output is a file of its own, so what is written need not equal what was
        // read. This leaves room for old records that come back in another layout.
        const PinBytes in = PinFixture(row.name, ".read"), want = PinFixture(row.name, ".write");
        ASSERT_FALSE(in.empty()) << row.name;
        CZPinJointCns joint;
        joint.SetFramework(&fw);
        CZIMemoryStream d, r;
        // The version goes in with the bytes, because the reader depends on it to know the layout
        // of an older record.
        ZOpenStream(d, in, row.major, row.minor, row.build);
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(joint.ReadData(d), 7) << row.name;
        EXPECT_EQ(d.BytesRemaining(), 0) << row.name;
        // Uses a second stream: the values come first from one record, then the links from
        // another, where the constrained pose is listed ahead of the reference.
        ASSERT_EQ(joint.ReadRefs(r), 7) << row.name;
        EXPECT_EQ(joint.GetReferenceObject(), &reference);
        EXPECT_EQ(joint.GetConstrainedObject(), &constrained);
        EXPECT_EQ(joint.GetOutputMixer(), &mixer);
        // Exact comparison is possible since the numbers in the table, such as 1.25 and -2.5, have
        // exact float values.
        EXPECT_EQ(joint.GetAngle(), row.angle) << row.name;
        EXPECT_EQ(joint.GetMinimum(), row.minimum) << row.name;
        EXPECT_EQ(joint.GetMaximum(), row.maximum) << row.name;
        EXPECT_EQ(joint.IsFollow(), row.follow) << row.name;
        EXPECT_EQ(joint.HasLimits(), row.limits) << row.name;
        EXPECT_EQ(joint.IsHeld(), row.held) << row.name;
        EXPECT_EQ(joint.GetReferenceFrame().position, (CZVector3{0.5f, -1.0f, 2.0f}));
        EXPECT_EQ(joint.GetConstrainedFrame().position, (CZVector3{0.0f, 0.75f, -0.25f}));
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(joint.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), want) << row.name;
        ASSERT_EQ(joint.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), refs.bytes);
        // Lets go of the shared poses and mixer, so that the next row's joint can take them.
        joint.Reset();

        // Every cut of the record gives -4.
        for (size_t n = 0; n < in.size(); ++n) {
            // A new joint for each length, from 0 bytes to one short of the full record, so that a
            // failed read cannot help the next one.
            CZPinJointCns cut;
            const PinBytes part(in.begin(), in.begin() + static_cast<long>(n));
            CZIMemoryStream s;
            ZOpenStream(s, part, row.major, row.minor, row.build);
            EXPECT_EQ(cut.ReadData(s), -4) << row.name << " cut at " << n;
        }
    }
    mixer.Reset();
}

}  // namespace pin_joint_cns_test
