// The slider joint: on random poses (rotated, non-uniformly scaled) and
// random joint frames, Eigen finds after the mixer's commit the constrained
// anchor at the reference anchor + offset along the slide, both frames
// parallel; a sideways drag under follow in a built framework's graph gives
// the offset as the projection computed in double and the next tick puts
// the anchor back on the line; the limit table; element index 3; the axis
// presets; the ports and the output count that follow changes; the exchange
// of roles; held joints and the mixer's skip flag; records hand-built by
// tools/fixtures/joint_records.py read and written back byte for byte.
#include "animation/joints/SliderJointCns.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "host/PluginClasses.h"
#include "scene/objects/NullObject.h"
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
#include <random>
#include <string>
#include <vector>

namespace slider_joint_cns_test {

using namespace zslider;

// Widens the stored floats to double, so that the Eigen side of each comparison adds no float
// rounding of its own.
Eigen::Vector3d Vec(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// Eigen's constructor takes w first, as CZQuat does. Normalizing removes the small length error of
// float storage, which the rotation and angle formulas would otherwise carry into the result.
Eigen::Quaterniond Quat(const CZOrientation& o) {
    const CZQuat q = o.GetQuat();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

// A pose as Eigen sees it: p + R (s * v).
struct ZEigenPose {
    // Copies position, rotation and scale out of the pose at construction, so a later change to
    // the pose does not reach this object. A test that needs the state before a commit has to
    // build it before that commit.
    explicit ZEigenPose(const CZFullKS& pose)
        : p(Vec(pose.GetPosition())), r(Quat(pose.GetOrientationRef())), s(Vec(pose.GetScale())) {}
    // Scale acts first, in the pose's own axes, then the rotation, then the translation. With p =
    // (1, 0, 0), no rotation and s = (2, 1, 1), the point (1, 0, 0) goes to (3, 0, 0).
    Eigen::Vector3d Point(const Eigen::Vector3d& v) const { return p + r * v.cwiseProduct(s); }
    Eigen::Vector3d p;
    Eigen::Quaterniond r;
    Eigen::Vector3d s;
};

// The angle between two rotations.
double AngleBetween(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
    // The result is in radians and takes q and -q as the same rotation, so a sign flipped on the
    // way through the joint does not count as an error.
    return a.angularDistance(b);
}

// Source of the random cases. Each test passes a fixed seed, so the case number printed by a
// failure leads to the same poses when the test runs again on the same build.
struct ZRandom {
    explicit ZRandom(unsigned seed) : rng(seed) {}
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    // A braced list is evaluated left to right, so x, y and z take their draws in that order; the
    // sequence for a seed depends on it.
    CZVector3 V(float a, float b) { return {U(a, b), U(a, b), U(a, b)}; }
    // Four independent normal draws, normalized, give a rotation spread evenly over all
    // orientations. Uniform draws per component would crowd some directions.
    CZOrientation O() {
        std::normal_distribution<double> n(0.0, 1.0);
        Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
        q.normalize();
        CZOrientation o;
        o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
        return o;
    }
    // Gives the pose a random position, rotation and scale. Scale sizes are drawn between 0.5 and
    // 2, away from zero, so the pose can be inverted when a parent-space point is brought back
    // into it.
    void Place(CZFullKS& pose) {
        pose.SetPosition(V(-3.0f, 3.0f));
        pose.SetOrientation(O());
        CZVector3 s = V(0.5f, 2.0f);
        if (U(0.0f, 1.0f) < 0.25f) s.y = -s.y;  // a mirrored pose now and then
        pose.SetScale(s);
    }
    std::mt19937 rng;
};

// A slider between two free poses with the constrained pose's mixer.
struct ZPair {
    // The mixer gets its target before the joint is set up, and that target is the same pose the
    // joint constrains. Setup takes the constrained pose first and the reference second.
    ZPair() {
        mixer.SetTarget(&constrained, zjoint::kPriority);
        joint.Setup(&constrained, &reference, &mixer, false);
    }
    // The joint lets go first, while the mixer it is linked to still stands; its Reset is what
    // takes it off the mixer's contributors. Then the mixer is reset, before the poses are
    // destroyed.
    ~ZPair() {
        joint.Reset();
        mixer.Reset();
    }
    // One evaluation by hand, in the order a graph would need: the joint works out its result,
    // then the mixer writes it to the constrained pose. The mixer's result is checked here and the
    // joint's is returned, so that the caller can stop the test on it.
    int32_t Commit() {
        const int32_t r = joint.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    // Members are destroyed in reverse order, so the joint goes first, then the mixer, then the
    // poses they refer to. Keep the poses declared before both.
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    CZSliderJointCns joint;
};

// Random poses for both objects and random frames.
void ScatterPair(ZRandom& random, ZPair& s) {
    random.Place(s.reference);
    random.Place(s.constrained);
    // Element index 0 writes in the space of each frame's own pose, so these anchors are still
    // subject to that pose's rotation and scale.
    s.joint.SetVct3(kReferenceAnchor, 0, random.V(-1.0f, 1.0f));
    s.joint.SetVct3(kConstrainedAnchor, 0, random.V(-1.0f, 1.0f));
    s.joint.SetOri(kReferenceOrientation, 0, random.O());
    s.joint.SetOri(kConstrainedOrientation, 0, random.O());
}

// Where Eigen puts both anchors from the stored poses and frames.
struct ZAnchors {
    // Takes a snapshot through the joint's public parameters and the two poses, without using the
    // joint's own solving code. Build one before a commit to learn what is expected and another
    // after it to see what happened.
    explicit ZAnchors(CZSliderJointCns& joint, const CZFullKS& reference, const CZFullKS& constrained) {
        CZVector3 aRef, aCon;
        CZOrientation oRef, oCon;
        joint.GetVct3(kReferenceAnchor, 0, aRef);
        joint.GetVct3(kConstrainedAnchor, 0, aCon);
        joint.GetOri(kReferenceOrientation, 0, oRef);
        joint.GetOri(kConstrainedOrientation, 0, oCon);
        const ZEigenPose r(reference), c(constrained);
        ref = r.Point(Vec(aRef));
        con = c.Point(Vec(aCon));
        // A frame's rotation in parent space is the pose's rotation times the local one. Scale
        // stays out of it: it moves the anchors but does not turn the frames.
        refFrame = r.r * Quat(oRef);
        conFrame = c.r * Quat(oCon);
        // The slide runs along the x axis of the reference frame. It has unit length, so a dot
        // product with it is a distance in parent space and can be compared with the offset
        // directly.
        axis = refFrame * Eigen::Vector3d::UnitX();
    }
    Eigen::Vector3d ref, con, axis;
    Eigen::Quaterniond refFrame, conFrame;
};

TEST(SliderJoint, AfterACommitTheAnchorsMeetAlongTheSlideAndTheFramesAreParallel) {
    ZRandom random(7163);
    for (int n = 0; n < 300; ++n) {
        ZPair s;
        ScatterPair(random, s);
        // With follow on, the offset would be derived from the poses, and with limits on, the
        // initial range of 0 to 5 would clamp the negative offsets drawn below. Both go off so
        // that the written value is what the commit uses.
        s.joint.SetBool(kFollow, false);
        s.joint.SetBool(kLimits, false);
        const float offset = random.U(-4.0f, 4.0f);
        s.joint.SetFloat(kOffset, 0, offset);
        ASSERT_EQ(s.Commit(), 7);
        const ZAnchors a(s.joint, s.reference, s.constrained);
        // A negative offset lies behind the reference anchor: with the anchor at (1, 0, 0), the
        // axis along x and an offset of -2, the target is (-1, 0, 0).
        const Eigen::Vector3d want = a.ref + double(offset) * a.axis;
        // The tolerance grows with the distance from the origin, as float error does: 1e-4 up to a
        // length of 1, 5e-4 at a length of 5.
        EXPECT_LE((a.con - want).norm(), 1e-4 * std::max(1.0, want.norm())) << "case " << n;
        EXPECT_LE(AngleBetween(a.refFrame, a.conFrame), 1e-4) << "case " << n;
    }
}

TEST(SliderJoint, UnderFollowTheOffsetIsTheProjectionAndTheAnchorReturnsToTheLine) {
    ZRandom random(1630);
    for (int n = 0; n < 100; ++n) {
        ZPair s;
        random.Place(s.reference);
        random.Place(s.constrained);
        s.joint.SetVct3(kReferenceAnchor, 0, random.V(-1.0f, 1.0f));
        s.joint.SetVct3(kConstrainedAnchor, 0, random.V(-1.0f, 1.0f));
        s.joint.SetOri(kReferenceOrientation, 0, random.O());
        // Even cases run with limits and odd ones without. The range is written in both, so the
        // odd cases also show that it has no effect on the offset while limits are off.
        s.joint.SetBool(kLimits, n % 2 == 0);
        s.joint.SetVct2(kRange, 0, {-1.0f, 1.0f});
        // Has to be taken before the commit, which moves the constrained pose and with it the
        // anchor whose projection is wanted.
        const ZAnchors before(s.joint, s.reference, s.constrained);
        double projection = (before.con - before.ref).dot(before.axis);
        // With limits on, the derived offset stops at the end of the range: a projection of 2.4
        // becomes 1, and the anchor is then expected at 1 along the line instead of at its nearest
        // point.
        if (n % 2 == 0) projection = std::clamp(projection, -1.0, 1.0);
        ASSERT_EQ(s.Commit(), 7);
        EXPECT_NEAR(s.joint.GetFloat(kOffset, 0), projection, 1e-4 * std::max(1.0, std::fabs(projection)))
            << "case " << n;
        // The commit leaves the reference pose alone, so this snapshot has the same line as the
        // first; only the constrained anchor should have moved onto it.
        const ZAnchors after(s.joint, s.reference, s.constrained);
        EXPECT_LE((after.con - (after.ref + projection * after.axis)).norm(), 2e-4) << "case " << n;
    }
}

// An interactive move of the constrained object (edit kind bit 1) puts its
// anchor back on the line at the offset (and, for an orientation edit, its
// frame parallel again) so that the pose it was moved to satisfies the
// joint; unlike the pin and the ball, a held slider does so too.
TEST(SliderJoint, AnInteractiveMoveRefitsTheConstrainedFrameHeldOrNot) {
    ZRandom random(2207);
    for (int n = 0; n < 40; ++n) {
        ZPair s;
        ScatterPair(random, s);
        s.joint.SetFloat(kOffset, 0, random.U(0.0f, 5.0f));
        // Together with the orientation flag below, this covers four combinations in turn: for n %
        // 4 of 0 to 3 they are held with a position edit, free with a position edit, held with an
        // orientation edit, free with an orientation edit.
        s.joint.SetHeld(n % 2 == 0);
        // Moves the pose after the frames and the offset are set, so the anchor is off the line
        // when the edit is reported and the refit has something to correct.
        random.Place(s.constrained);
        const bool orientation = n % 4 >= 2;
        const CZOrientation frameBefore = s.joint.GetConstrainedFrame().orientation;
        EXPECT_TRUE(s.joint.OnWatchedParamEdited(2, orientation ? zmixer::kOrientation : zmixer::kPosition))
            << "case " << n;
        // No commit runs in this test. The poses stay where they were put, and the joint's own
        // constrained frame has to change so that the anchor computed from it fits.
        const ZAnchors a(s.joint, s.reference, s.constrained);
        // Read back after the edit, so the check is that the anchor and the offset agree with each
        // other, whatever value the offset now has.
        const double offset = s.joint.GetFloat(kOffset, 0);
        EXPECT_LE((a.con - (a.ref + offset * a.axis)).norm(), 2e-4) << "case " << n;
        // The random frames are not parallel to begin with. Only an orientation edit makes them
        // so; a position edit must leave the frame's orientation as it was and move the anchor
        // alone.
        if (orientation)
            EXPECT_LE(AngleBetween(a.refFrame, a.conFrame), 1e-4) << "case " << n;
        else
            EXPECT_TRUE(s.joint.GetConstrainedFrame().orientation.IsEqual(frameBefore)) << "case " << n;
    }
    ZPair s;
    // Kind 4 has bit 2 set and bits 0 and 1 clear, so the joint reports that it did nothing with
    // the edit.
    EXPECT_FALSE(s.joint.OnWatchedParamEdited(4, zmixer::kPosition)) << "neither edit bit";
}

// ---------------------------------------------------------------------------
// In a built framework's graph

using ZGraph = zobjectgraph::ZObjectGraph;

TEST(SliderJointGraph, ASidewaysDragUnderFollowKeepsTheProjectionAndTheNextTickPullsItBack) {
    ZGraph g;
    CZObject* rail = g.Add("rail", {0.0f, 0.0f, 0.0f});
    CZObject* cart = g.Add("cart", {2.0f, 0.0f, 0.0f});
    CZFullKS* railPose = rail->GetKS();
    CZFullKS* cartPose = cart->GetKS();
    CZOrientation turn;
    // A turned rail keeps the slide off the world axes, so a projection that ignored the rail's
    // rotation would give a different number.
    turn.SetEulerXYZ(0.3f, -0.6f, 0.9f);
    railPose->SetOrientation(turn);
    railPose->SetPosition({0.5f, -1.0f, 0.25f});
    CZSliderJointCns* joint = g.Slider(cart, rail);
    // The projections below are compared unclamped; the initial range of 0 to 5 could cut them.
    joint->SetBool(kLimits, false);
    EXPECT_EQ(joint->GetOutputCount(), 2);
    // Lets the joint settle on the rail's new pose first, so that what the next update changes
    // comes from the drag alone.
    g.Update();

    // The user drags the cart sideways (the pose written directly, as a
    // drag does); the tick derives the offset and puts the cart back.
    const CZVector3 dragged{3.0f, 1.5f, -2.0f};
    cartPose->SetPosition(dragged);
    // The expected offset comes from the dragged pose before the update, because the update
    // overwrites that pose.
    const ZAnchors drag(*joint, *railPose, *cartPose);
    const double projection = (drag.con - drag.ref).dot(drag.axis);
    g.Update();
    EXPECT_NEAR(joint->GetFloat(kOffset, 0), projection, 1e-4);
    const ZAnchors back(*joint, *railPose, *cartPose);
    EXPECT_LE((back.con - (back.ref + projection * back.axis)).norm(), 1e-4) << "on the line again";
    // Guards against an empty pass: had the drag happened to lie on the line, the check above
    // would hold even if the joint had done nothing.
    EXPECT_GT((Vec(cartPose->GetPosition()) - Vec(dragged)).norm(), 0.1) << "pulled off the drag";

    // The rail moves: under follow the cart slides only along the line, to
    // where its anchor projects onto the moved line.
    railPose->SetPosition({-2.0f, 0.0f, 1.0f});
    // Taken with the rail already moved and the cart not yet updated, which is the state the joint
    // derives its offset from.
    const ZAnchors shifted(*joint, *railPose, *cartPose);
    const double along = (shifted.con - shifted.ref).dot(shifted.axis);
    g.Update();
    EXPECT_NEAR(joint->GetFloat(kOffset, 0), along, 1e-4);
    const ZAnchors moved(*joint, *railPose, *cartPose);
    EXPECT_LE((moved.con - (moved.ref + along * moved.axis)).norm(), 1e-4);

    // Follow off: the written offset drives, whatever the drag.
    joint->SetBool(kFollow, false);
    EXPECT_EQ(joint->GetOutputCount(), 1);
    joint->SetFloat(kOffset, 0, 1.0f);
    cartPose->SetPosition({9.0f, 9.0f, 9.0f});
    g.Update();
    const ZAnchors fixed(*joint, *railPose, *cartPose);
    // The written offset is 1, so the target is the reference anchor plus the unit axis itself.
    // The cart's place at (9, 9, 9) must have no influence.
    EXPECT_LE((fixed.con - (fixed.ref + fixed.axis)).norm(), 1e-4);
}

TEST(SliderJointGraph, AnOffsetWrittenUnderFollowDrivesOneEvaluation) {
    ZGraph g;
    CZObject* rail = g.Add("rail", {0.0f, 0.0f, 0.0f});
    CZObject* cart = g.Add("cart", {1.0f, 0.0f, 0.0f});
    CZSliderJointCns* joint = g.Slider(cart, rail);
    // With both anchors at their objects' origins and no rotation, the offset is simply the cart's
    // x minus the rail's x, here 1.
    joint->SetVct3(kReferenceAnchor, 0, {0.0f, 0.0f, 0.0f});
    joint->SetVct3(kConstrainedAnchor, 0, {0.0f, 0.0f, 0.0f});
    g.Update();
    EXPECT_FLOAT_EQ(joint->GetOffset(), 1.0f);
    // The value lies inside the initial range of 0 to 5, so no clamp disturbs it. The next update
    // uses it in place of the projection, which would have been 1, and the update after that
    // derives the offset again.
    joint->SetFloat(kOffset, 0, 3.0f);
    g.Update();
    EXPECT_EQ(cart->GetKS()->GetPosition(), (CZVector3{3.0f, 0.0f, 0.0f})) << "the written offset";
    cart->GetKS()->SetPosition({2.0f, 0.5f, 0.0f});
    g.Update();
    EXPECT_FLOAT_EQ(joint->GetOffset(), 2.0f) << "derived again";
    // Only the sideways part of the drag is undone: y goes from 0.5 back to 0, while x stays at 2
    // and becomes the offset.
    EXPECT_EQ(cart->GetKS()->GetPosition(), (CZVector3{2.0f, 0.0f, 0.0f}));
}

void ExpectAt(const CZObject* o, const CZVector3& want, const char* what) {
    EXPECT_TRUE(o->GetKS()->GetPosition().IsNear(want, 1e-5f)) << what;
}

TEST(SliderJointGraph, TheDraggedObjectTakesTheLeadAndNeitherMoves) {
    ZGraph g;
    CZObject* a = g.Add("a", {0.0f, 0.0f, 0.0f});
    CZObject* b = g.Add("b", {2.0f, 0.0f, 0.0f});
    CZSliderJointCns* joint = g.Slider(b, a);
    // Only b's anchor goes to its origin. The reference anchor stays where set-up put it, at the
    // midpoint (1, 0, 0), which makes the offset 2 - 1 = 1.
    joint->SetVct3(kConstrainedAnchor, 0, {0.0f, 0.0f, 0.0f});
    g.Update();
    EXPECT_FLOAT_EQ(joint->GetOffset(), 1.0f) << "b's origin lies 1 beyond the midpoint";
    ExpectAt(b, {2.0f, 0.0f, 0.0f}, "b stays");
    // Both frames are read in parent space before the exchange, the rest position being the
    // reference anchor in that space: (1, 0, 0) for the rest and (2, 0, 0) for b's anchor.
    CZVector3 restBefore, anchorBefore;
    joint->GetVct3(kRestPosition, 0, restBefore);
    joint->GetVct3(kConstrainedAnchor, zjoint::kParentSpace, anchorBefore);

    // The user drags b: the joint hands the lead to it, a follows through its
    // own mixer.
    CZProcessor* aMixer = g.f.fw.Animation().GetPoseMixer(a->GetKS(), zjoint::kPriority, true);
    // Handing over a mixer that drives the current reference object is what exchanges the roles;
    // from here on the joint writes to a.
    joint->SetReferenceMixer(aMixer);
    EXPECT_EQ(joint->GetReferenceObject(), b->GetKS());
    EXPECT_EQ(joint->GetConstrainedObject(), a->GetKS());
    EXPECT_EQ(joint->GetOutputMixer(), aMixer);
    CZVector3 rest, anchor;
    joint->GetVct3(kRestPosition, 0, rest);
    joint->GetVct3(kConstrainedAnchor, zjoint::kParentSpace, anchor);
    EXPECT_EQ(rest, anchorBefore) << "the frames traded places";
    EXPECT_EQ(anchor, restBefore);
    // Seen from b, a lies at -1; the range [0, 5] turns over with it.
    EXPECT_FLOAT_EQ(joint->GetOffset(), -1.0f);
    // Seen from the other side distances change sign, so each end is negated and the two trade
    // places to keep the minimum below the maximum. Negating without the trade would leave 0 as
    // minimum and -5 as maximum.
    EXPECT_EQ(joint->GetRange(), (CZVector2{-5.0f, 0.0f}));
    g.Update();
    ExpectAt(a, {0.0f, 0.0f, 0.0f}, "neither object jumps");
    ExpectAt(b, {2.0f, 0.0f, 0.0f}, "neither object jumps");
    // b's anchor moves to (2, 3, 0) and the line with it. The other anchor, at (1, 0, 0), projects
    // to (1, 3, 0), so the offset stays -1 and a rises by 3.
    b->GetKS()->SetPosition({2.0f, 3.0f, 0.0f});
    g.Update();
    ExpectAt(a, {0.0f, 3.0f, 0.0f}, "a follows b now");
    ExpectAt(b, {2.0f, 3.0f, 0.0f}, "b stays where it was dragged");

    // A clone for another object keeps the settings and holds that object.
    CZObject* c = g.Add("c", {5.0f, 0.0f, 0.0f});
    auto* clone = dynamic_cast<CZSliderJointCns*>(joint->CloneForObject(c));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetConstrainedObject(), c->GetKS());
    // The clone is taken after the exchange, so it keeps b as its reference, the role b holds now
    // and not the one it was created with.
    EXPECT_EQ(clone->GetReferenceObject(), b->GetKS());
    EXPECT_EQ(clone->GetRange(), joint->GetRange());
    EXPECT_TRUE(clone->IsActive());
}

// ---------------------------------------------------------------------------
// Values

TEST(SliderJoint, TheLimitTable) {
    // One parameter write. A bool parameter is carried as a float too, zero for off, so that a
    // single list can hold both kinds.
    struct Step {
        CZParamID id;
        float value;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // The values expected once all the steps of the case have run, not after each of them.
        float offset, minimum, maximum;
    };
    // A bound written past the other stops at it, and the offset is then drawn into what is left:
    // a minimum of 6 against a maximum of 5 becomes 5, and the offset goes from 0 to 5. With
    // limits off the bounds still hold each other in order, but the offset is left alone.
    const std::vector<Case> cases = {
        {"offset above the range", {{kOffset, 7.0f}}, 5.0f, 0.0f, 5.0f},
        {"offset below the range", {{kOffset, -2.0f}}, 0.0f, 0.0f, 5.0f},
        {"minimum above the maximum", {{kMinimum, 6.0f}}, 5.0f, 5.0f, 5.0f},
        {"maximum below the minimum", {{kMaximum, -1.0f}}, 0.0f, 0.0f, 0.0f},
        {"a lower maximum clamps the offset", {{kOffset, 4.0f}, {kMaximum, 2.0f}}, 2.0f, 0.0f, 2.0f},
        {"a higher minimum clamps the offset", {{kOffset, 1.0f}, {kMinimum, 3.0f}}, 3.0f, 3.0f, 5.0f},
        {"limits off keeps any offset", {{kLimits, 0.0f}, {kOffset, 9.0f}}, 9.0f, 0.0f, 5.0f},
        {"limits on again clamps at once",
         {{kLimits, 0.0f}, {kOffset, 9.0f}, {kLimits, 1.0f}},
         5.0f,
         0.0f,
         5.0f},
        {"limits off leaves the offset", {{kOffset, 3.0f}, {kLimits, 0.0f}}, 3.0f, 0.0f, 5.0f},
        {"limits off: the range moves alone",
         {{kLimits, 0.0f}, {kOffset, 9.0f}, {kMaximum, 1.0f}},
         9.0f,
         0.0f,
         1.0f},
    };
    for (const Case& c : cases) {
        // A joint with no objects has no poses to derive an offset from, so the table sees the
        // clamping alone, starting from offset 0 and range 0 to 5.
        CZSliderJointCns joint;
        for (const Step& s : c.steps) {
            if (s.id == kLimits)
                joint.SetBool(kLimits, s.value != 0.0f);
            else
                joint.SetFloat(s.id, 0, s.value);
        }
        EXPECT_EQ(joint.GetFloat(kOffset, 0), c.offset) << c.what;
        EXPECT_EQ(joint.GetFloat(kMinimum, 0), c.minimum) << c.what;
        EXPECT_EQ(joint.GetFloat(kMaximum, 0), c.maximum) << c.what;
    }
    // The pair: minimum first, then maximum.
    CZSliderJointCns joint;
    // The order shows in the result. The minimum goes to 2 within the old maximum of 5, then the
    // maximum of 1 is stopped at 2, giving (2, 2). Maximum first would give (1, 1).
    joint.SetVct2(kRange, 0, {2.0f, 1.0f});
    CZVector2 range;
    joint.GetVct2(kRange, 0, range);
    EXPECT_EQ(range, (CZVector2{2.0f, 2.0f}));
    joint.SetVct2(kRange, 0, {-3.0f, 8.0f});
    EXPECT_EQ(joint.GetRange(), (CZVector2{-3.0f, 8.0f}));
}

TEST(SliderJoint, ElementIndexThreeReadsAndWritesInTheParentSpaceOfEachFramesPose) {
    ZRandom random(3);
    ZPair s;
    random.Place(s.reference);
    random.Place(s.constrained);
    s.joint.SetVct3(kReferenceAnchor, 0, {0.5f, -0.25f, 1.0f});
    s.joint.SetVct3(kConstrainedAnchor, 0, {-1.0f, 0.75f, 0.5f});
    const CZOrientation oRef = random.O(), oCon = random.O();
    s.joint.SetOri(kReferenceOrientation, 0, oRef);
    s.joint.SetOri(kConstrainedOrientation, 0, oCon);
    struct Row {
        CZParamID point, ori;
        const CZFullKS* pose;
        CZVector3 local;
        CZOrientation localOri;
    };
    const Row rows[] = {
        {kReferenceAnchor, kReferenceOrientation, &s.reference, {0.5f, -0.25f, 1.0f}, oRef},
        {kConstrainedAnchor, kConstrainedOrientation, &s.constrained, {-1.0f, 0.75f, 0.5f}, oCon}};
    for (const Row& row : rows) {
        // Built inside the loop from the row's own pose: the reference frame is converted with the
        // reference pose and the constrained frame with the constrained one. Mixing them up would
        // show, as both are placed at random.
        const ZEigenPose pose(*row.pose);
        CZVector3 parent;
        s.joint.GetVct3(row.point, zjoint::kParentSpace, parent);
        EXPECT_LE((Vec(parent) - pose.Point(Vec(row.local))).norm(), 1e-5) << row.point;
        CZVector3 aux;
        s.joint.GetParamAux(row.ori, zjoint::kParentSpace, aux);
        EXPECT_EQ(aux, parent) << "the orientation's pivot";
        CZOrientation parentOri;
        s.joint.GetOri(row.ori, zjoint::kParentSpace, parentOri);
        EXPECT_LE(AngleBetween(Quat(parentOri), pose.r * Quat(row.localOri)), 1e-5) << row.ori;

        // Written back with index 3: the same local values again.
        s.joint.SetVct3(row.point, zjoint::kParentSpace, parent);
        s.joint.SetOri(row.ori, zjoint::kParentSpace, parentOri);
        CZVector3 local;
        s.joint.GetVct3(row.point, 0, local);
        EXPECT_LE((Vec(local) - Vec(row.local)).norm(), 1e-5) << row.point;
        CZOrientation localOri;
        s.joint.GetOri(row.ori, 0, localOri);
        EXPECT_LE(AngleBetween(Quat(localOri), Quat(row.localOri)), 1e-5) << row.ori;
    }
    // The rest frame is the reference frame in parent space.
    CZVector3 rest, referenceParent;
    s.joint.GetVct3(kRestPosition, 0, rest);
    s.joint.GetVct3(kReferenceAnchor, zjoint::kParentSpace, referenceParent);
    EXPECT_EQ(rest, referenceParent);
}

TEST(SliderJoint, AxisPresetsAreTheReferenceFramesAxisInItsPosesFrame) {
    ZPair s;
    CZOrientation turn;
    turn.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 1.5707964f);  // x onto y
    s.reference.SetOrientation(turn);
    // An uneven scale must not bend the slide: the expected direction below is the preset axis
    // under the rotation alone.
    s.reference.SetScale({2.0f, 3.0f, 0.5f});
    s.constrained.SetPosition({1.0f, 1.0f, 1.0f});
    const CZVector3 presets[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    // Counting down ends on preset 0, so the diagonal step that follows starts from the +x axis.
    for (int32_t p = 5; p >= 0; --p) {
        s.joint.SetLong(kAxisPreset, 0, p);
        EXPECT_EQ(s.joint.GetLong(kAxisPreset, 0), p);
        CZVector3 direction, want;
        s.joint.GetVct3(kDirection, 0, direction);
        // The quarter turn about z takes preset 0 from x to (0, 1, 0) and preset 1 from y to (-1,
        // 0, 0); presets 2 and 5 lie on the turning axis and stay.
        turn.GetRotatedByMatrix(presets[p], want);
        EXPECT_TRUE(direction.IsNear(want, 1e-5f)) << "preset " << p << " turned by the reference pose";
        // The constrained frame stays parallel to the reference frame.
        CZOrientation ref, con;
        s.joint.GetOri(kReferenceOrientation, zjoint::kParentSpace, ref);
        s.joint.GetOri(kConstrainedOrientation, zjoint::kParentSpace, con);
        EXPECT_LE(AngleBetween(Quat(ref), Quat(con)), 1e-5);
    }
    // 6 turns a preset axis onto (1, 1, 1); a second 6 and other values leave it.
    s.joint.SetLong(kAxisPreset, 0, 6);
    const CZVector3 diagonal = s.joint.GetReferenceFrame().orientation.GetXAxis();
    // Each component of the unit vector along (1, 1, 1), about 0.577.
    const float k = 1.0f / std::sqrt(3.0f);
    EXPECT_TRUE(diagonal.IsNear({k, k, k}, 1e-5f));
    EXPECT_EQ(s.joint.GetLong(kAxisPreset, 0), 6);
    for (int32_t other : {6, 7, -1}) {
        s.joint.SetLong(kAxisPreset, 0, other);
        EXPECT_EQ(s.joint.GetReferenceFrame().orientation.GetXAxis(), diagonal) << other;
    }
    // A slide direction in parent space; the zero vector changes nothing.
    s.joint.SetVct3(kDirection, 0, {0.0f, 0.0f, -3.0f});
    CZVector3 direction;
    s.joint.GetVct3(kDirection, 0, direction);
    EXPECT_TRUE(direction.IsNear({0.0f, 0.0f, -1.0f}, 1e-5f));
    EXPECT_EQ(s.joint.GetLong(kAxisPreset, 0), 5) << "-z of the reference pose's frame";
    // Held by value, so the write that follows cannot change what it is compared with.
    const CZPose before = s.joint.GetReferenceFrame();
    s.joint.SetVct3(kDirection, 0, {0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(s.joint.GetReferenceFrame().orientation.IsEqual(before.orientation));
    // After a commit the constrained anchor lies on the new line.
    s.joint.SetBool(kFollow, false);
    // Limits are still on here, and 2 lies within the initial range, so the written offset reaches
    // the commit unclamped.
    s.joint.SetFloat(kOffset, 0, 2.0f);
    s.Commit();
    const ZAnchors a(s.joint, s.reference, s.constrained);
    EXPECT_LE((a.con - (a.ref + 2.0 * Eigen::Vector3d(0, 0, -1))).norm(), 1e-5);
}

// ---------------------------------------------------------------------------
// Ports, parameters and gizmo box

TEST(SliderJoint, PortsAnswerForTheJointAndFollowSetsTheOutputCount) {
    ZPair s;
    EXPECT_TRUE(s.joint.IsKindOf(65));
    EXPECT_TRUE(s.joint.IsKindOf(63));
    EXPECT_EQ(s.joint.GetClassID(), 70);
    EXPECT_EQ(s.joint.GetRecordTag(), 10206);
    EXPECT_EQ(s.joint.GetPriority(), 10000);
    ASSERT_EQ(s.joint.GetInputCount(), 3);
    const CZEntity* inputs[] = {&s.joint, &s.reference, &s.constrained};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ZGetInputPort(s.joint, i).entity, inputs[i]) << i;
        EXPECT_EQ(ZGetInputPort(s.joint, i).id, -2) << i;
        EXPECT_EQ(s.joint.GetInputBound(i), i == 2 ? 9999 : 1000000) << i;
    }
    EXPECT_EQ(s.joint.GetOutputCount(), 2) << "follow is on after set-up";
    EXPECT_EQ(ZGetOutputPort(s.joint, 0).entity, &s.mixer);
    EXPECT_EQ(ZGetOutputPort(s.joint, 0).id, 40400006);
    EXPECT_EQ(ZGetOutputPort(s.joint, 1).entity, &s.joint);
    EXPECT_EQ(ZGetOutputPort(s.joint, 1).id, kOffset);
    s.joint.SetBool(kFollow, false);
    EXPECT_EQ(s.joint.GetOutputCount(), 1);
    EXPECT_EQ(ZGetOutputPort(s.joint, 1).entity, nullptr);
    EXPECT_EQ(s.joint.GetDragParam(1, -2), kOffset);
    EXPECT_EQ(s.joint.GetDragParam(2, -2), -1);
    EXPECT_TRUE(s.joint.ListensToEdits());
    EXPECT_FALSE(s.joint.IsTimeStepped());
    EXPECT_EQ(s.mixer.GetContributorCount(), 1);
    // Find gives a position, or -1 when the entry is missing, so zero or more means that set-up
    // has linked the joint to the pose.
    EXPECT_GE(s.reference.GetInputProcessors().Find(&s.joint), 0);
    EXPECT_GE(s.constrained.GetInputProcessors().Find(&s.joint), 0);

    // Which parameters move with the constrained object, their units.
    for (CZParamID id : {kConstrainedAnchor, kConstrainedOrientation})
        EXPECT_FALSE(s.joint.IsParamObjectIndependent(id)) << id;
    for (CZParamID id : {kReferenceAnchor, kReferenceOrientation, kOffset, kRestPosition, kDirection})
        EXPECT_TRUE(s.joint.IsParamObjectIndependent(id)) << id;
    struct Unit {
        CZParamID id;
        int32_t unit;
    };
    for (const Unit& u :
         {Unit{kConstrainedAnchor, 1}, Unit{kReferenceAnchor, 1}, Unit{kRestPosition, 1},
          Unit{kConstrainedOrientation, 9}, Unit{kReferenceOrientation, 9}, Unit{kRestOrientation, 9},
          Unit{kOffset, 0}, Unit{kDirection, 0}, Unit{40001000, 0}})
        EXPECT_EQ(s.joint.GetParamUnit(u.id), u.unit) << u.id;

    // The host's first option off: nothing is writable.
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    s.joint.SetFramework(&fw);
    EXPECT_TRUE(s.joint.IsParamWritable(kOffset));
    // The parameters tried next include two that belong to base classes, so the option must win
    // over whatever those would answer. Being animatable is a separate question and does not
    // change with it.
    fw.fake.hostOption1 = false;
    for (CZParamID id : {kOffset, kFollow, CZMixableProcessor::kMixWeightParam, CZProcessor::kActiveParam})
        EXPECT_FALSE(s.joint.IsParamWritable(id)) << id;
    EXPECT_TRUE(s.joint.IsParamAnimatable(kOffset));
    EXPECT_TRUE(s.joint.IsParamAnimatable(12345678));
    EXPECT_FALSE(s.joint.IsParamAnimatable(-2));
    // The fake framework was declared after the pair and is destroyed first. The joint has to drop
    // its pointer here, since the pair's destructor still resets the joint afterwards.
    s.joint.SetFramework(nullptr);
}

TEST(SliderJoint, TheGizmoBoxSpansTheRangeOrSixRadiiAroundTheOffset) {
    CZSliderJointCns joint;  // no objects: radius 1
    EXPECT_FLOAT_EQ(joint.GetGizmoRadius(), 1.0f);
    joint.SetVct2(kRange, 0, {-1.0f, 2.0f});
    const CZBox3D& limited = joint.GetCachedBox();
    // At radius 1 the box adds 0.05 beyond each end of the range, so -1 to 2 becomes -1.05 to
    // 2.05, and reaches 0.5 to either side of the slide.
    EXPECT_EQ(limited.min, (CZVector3{-1.05f, -0.5f, -0.5f}));
    EXPECT_EQ(limited.max, (CZVector3{2.05f, 0.5f, 0.5f}));
    joint.SetBool(kLimits, false);
    joint.SetFloat(kOffset, 0, 4.0f);
    const CZBox3D& free = joint.GetCachedBox();
    // Without limits the range plays no part: the box runs 3 radii each way from the offset, 4 - 3
    // = 1 to 4 + 3 = 7.
    EXPECT_EQ(free.min, (CZVector3{1.0f, -0.5f, -0.5f}));
    EXPECT_EQ(free.max, (CZVector3{7.0f, 0.5f, 0.5f}));
}

TEST(SliderJointGraph, AHeldJointIsPassedOverByTheMixersSkipFlag) {
    ZGraph g;
    CZObject* rail = g.Add("rail", {0.0f, 0.0f, 0.0f});
    CZObject* cart = g.Add("cart", {1.0f, 0.0f, 0.0f});
    CZSliderJointCns* joint = g.Slider(cart, rail);
    auto* mixer =
        dynamic_cast<CZPoseMixer*>(g.f.fw.Animation().GetPoseMixer(cart->GetKS(), zjoint::kPriority, false));
    ASSERT_NE(mixer, nullptr);
    const int32_t both = zposechannel::kPosition | zposechannel::kOrientation;
    EXPECT_EQ(mixer->GetDrivenChannels(true), both);
    joint->SetHeld(true);
    // With the flag true the held joint's channels are left out, and it was the only contributor
    // driving any; with false they are counted whether the joint is held or not.
    EXPECT_EQ(mixer->GetDrivenChannels(true), 0);
    EXPECT_EQ(mixer->GetDrivenChannels(false), both);
}

// ---------------------------------------------------------------------------
// Records

using Bytes = std::vector<uint8_t>;

// Reads the whole file in binary mode, so no byte is translated. A file that cannot be opened
// gives an empty vector, which is why the caller checks for that before using it.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/joint_slider_" + name + ext, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Keys under which the references are stored in a record. The fake framework's entity table below
// maps them back to the objects, so any distinct numbers would do.
enum Address : int32_t { kReference = 21, kConstrained = 22, kMixer = 23, kOther = 24 };

TEST(SliderJointRecords, HandBuiltRecordsReadAndWriteBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    CZTestEntity other;
    mixer.SetTarget(&constrained, zjoint::kPriority);
    reference.SetStreamAddress(kReference);
    constrained.SetStreamAddress(kConstrained);
    mixer.SetStreamAddress(kMixer);
    other.SetStreamAddress(kOther);
    fw.fake.entities[kReference] = &reference;
    fw.fake.entities[kConstrained] = &constrained;
    fw.fake.entities[kMixer] = &mixer;
    fw.fake.entities[kOther] = &other;
    struct Row {
        const char* name;
        int16_t major, minor, build;
        float offset, minimum, maximum;
        bool follow, limits, held, thresholds;
    };
    const Row rows[] = {
        {"current", 5, 0, 7, 2.5f, -1.0f, 4.0f, true, false, true, true},
        {"v1_0_813", 1, 0, 813, 1.5f, 0.0f, 3.0f, false, true, false, false},
        {"v1_0_814", 1, 0, 814, 1.5f, 0.0f, 3.0f, false, true, false, false},
    };
    // The order is that of the reading: reference, constrained, mixer. The same bytes are compared
    // with what WriteRefs gives back.
    const ZBytes refs = ZBytes().i32(kReference).i32(kConstrained).i32(kMixer);
    for (const Row& row : rows) {
        const Bytes in = Fixture(row.name, ".read"), want = Fixture(row.name, ".write");
        ASSERT_FALSE(in.empty()) << row.name;
        CZSliderJointCns joint;
        joint.SetFramework(&fw);
        CZIMemoryStream d, r;
        // The version goes to the stream, not to the joint, so the joint has to take the record's
        // layout from the stream it reads.
        ZOpenStream(d, in, row.major, row.minor, row.build);
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(joint.ReadData(d), 7) << row.name;
        // Nothing may be left over: a field skipped or read too short would still return 7 but
        // leave bytes behind.
        EXPECT_EQ(d.BytesRemaining(), 0) << row.name;
        ASSERT_EQ(joint.ReadRefs(r), 7) << row.name;
        EXPECT_EQ(joint.GetReferenceObject(), &reference);
        EXPECT_EQ(joint.GetConstrainedObject(), &constrained);
        EXPECT_EQ(joint.GetOutputMixer(), &mixer);
        EXPECT_EQ(mixer.GetContributorCount(), 1);
        EXPECT_EQ(joint.GetOffset(), row.offset) << row.name;
        EXPECT_EQ(joint.GetMinimum(), row.minimum) << row.name;
        EXPECT_EQ(joint.GetMaximum(), row.maximum) << row.name;
        EXPECT_EQ(joint.IsFollow(), row.follow) << row.name;
        EXPECT_EQ(joint.HasLimits(), row.limits) << row.name;
        EXPECT_EQ(joint.IsHeld(), row.held) << row.name;
        EXPECT_EQ(joint.HasThresholds(), row.thresholds) << row.name;
        EXPECT_EQ(joint.GetReferenceFrame().position, (CZVector3{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(joint.GetConstrainedFrame().position, (CZVector3{-0.5f, 0.0f, 0.25f}));
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(joint.WriteData(out), 7);
        // Compared with a fixture of its own and not with the input, so a record of an older
        // version may be written in another form than it was read.
        EXPECT_EQ(out.Bytes(), want) << row.name;
        ASSERT_EQ(joint.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), refs.bytes);
        joint.Reset();
        EXPECT_EQ(mixer.GetContributorCount(), 0) << "reset unlinks";

        // Every cut of the record fails.
        for (size_t n = 0; n < in.size(); ++n) {
            // A new joint for each length from 0 up to one byte short of the record, so nothing
            // read by an earlier cut can help a later one.
            CZSliderJointCns cut;
            const Bytes part(in.begin(), in.begin() + static_cast<long>(n));
            CZIMemoryStream s;
            ZOpenStream(s, part, row.major, row.minor, row.build);
            EXPECT_LT(cut.ReadData(s), 0) << row.name << " cut at " << n;
        }
    }

    // A reference of the wrong class: -4, the references before it stay,
    // and nothing is linked.
    struct Bad {
        ZBytes bytes;
        CZEntity* poseA;
        CZEntity* poseB;
    };
    // The rows put a foreign object first, a mixer in the constrained slot, a pose in the mixer
    // slot, and last an address of -1 for the constrained pose, which is refused like a wrong
    // class. The two pointers are what should remain after the failure.
    const Bad bad[] = {{ZBytes().i32(kOther).i32(kConstrained).i32(kMixer), nullptr, nullptr},
                       {ZBytes().i32(kReference).i32(kMixer).i32(kMixer), &reference, nullptr},
                       {ZBytes().i32(kReference).i32(kConstrained).i32(kReference), &reference, &constrained},
                       {ZBytes().i32(kReference).i32(-1).i32(kMixer), &reference, nullptr}};
    for (const Bad& b : bad) {
        CZSliderJointCns joint;
        joint.SetFramework(&fw);
        CZIMemoryStream r;
        ZOpenStream(r, b.bytes.bytes);
        EXPECT_EQ(joint.ReadRefs(r), -4);
        EXPECT_EQ(joint.GetPoseA(), b.poseA);
        EXPECT_EQ(joint.GetPoseB(), b.poseB);
        EXPECT_EQ(joint.GetOutputMixer(), nullptr);
        EXPECT_EQ(reference.GetInputProcessors().Find(&joint), -1) << "linked only after all three";
        EXPECT_EQ(mixer.GetContributorCount(), 0);
        // With no output mixer the joint answers 5555 in place of the 7 it gives when set up, so a
        // joint left half read can still be evaluated without touching a pose.
        EXPECT_EQ(joint.Evaluate(), 5555);
    }
    mixer.Reset();
}

}  // namespace slider_joint_cns_test
