// Kinematic chains and bones: the forward pose against hand values; the
// stored orientation in the chain's frame (element index 3) round-trips;
// mode clamps and follow flags; each bone kind's drawing captured in
// OpenGL's feedback mode, its box and sphere; a chain without its second
// joint (or whose joint is deleted) is one joint short and stays safe;
// writability under the host option; records built by
// tools/fixtures/chain_records.py read and written back byte for byte, every
// cut failing.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/TestPaths.h"
#include "tests/animation/KineChainTestSupport.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace kine_chain_test {

using V3 = Eigen::Vector3d;

V3 D(const CZVector3& v) {
    // Widens the float vector to Eigen's double, so the checks' own arithmetic adds almost no
    // rounding to what is being compared.
    return {v.x, v.y, v.z};
}

// Eigen's constructor takes w first. The result is normalised because angularDistance, which the
// tests compare with, expects unit quaternions and the stored one carries float rounding.
Eigen::Quaterniond Quat(const CZOrientation& o) {
    const CZQuat q = o.GetQuat();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

// Compares by the distance between the points, not component by component, and a distance equal to
// the tolerance still passes.
bool Near(const CZVector3& a, const CZVector3& b, float tol = 1e-5f) {
    return ZDistance(a, b) <= tol;
}

// ---------------------------------------------------------------------------
// Forward pose and stored pose

// Root at (1, 0, 0) turned a quarter about z, scaled 2; the ball's pivot
// (0.5, 0, 0) in the root; the upper bone from x = -0.25 to 0.75; the end
// bone 1 long; stored pin angle a quarter turn.
TEST(KineChain, ForwardPoseMatchesHandValues) {
    // Follows the chain by hand. The pivot 0.5 scaled by 2 is 1 long and turns from x to y, so the
    // shoulder is (1, 0, 0) + (0, 1, 0) = (1, 1, 0). The upper bone adds 1 along y, the elbow
    // being at (1, 2, 0). The pin's further quarter turn points the end bone along -x, which puts
    // its origin at (0, 2, 0).
    ZChainRig r(true);
    r.rootPose.SetPosition({1.0f, 0.0f, 0.0f});
    CZOrientation quarter;
    quarter.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 1.5707964f);
    r.rootPose.SetOrientation(quarter);
    r.rootPose.SetScale({2.0f, 2.0f, 2.0f});
    r.Lay({{0.5f, 0.0f, 0.0f}, -0.25f, 1.0f, 1.0f});
    r.chainBP->SetStoredAngle(1.5707964f);
    ZChainForwardPose pose;
    ASSERT_TRUE(r.chain->ComputeForwardPose(pose));
    EXPECT_TRUE(Near(pose.shoulder, {1.0f, 1.0f, 0.0f})) << pose.shoulder.x << " " << pose.shoulder.y;
    // The elbow is 1 from the shoulder, not 2: the root's scale acts on the ball's pivot and is
    // not handed on to the upper bone's length.
    EXPECT_TRUE(Near(pose.elbow, {1.0f, 2.0f, 0.0f}));
    EXPECT_TRUE(Near(pose.endOrigin, {0.0f, 2.0f, 0.0f}));
    // The rig's ball orientation was not set here, so the upper bone is expected to have the
    // root's orientation alone. angularDistance is in radians.
    EXPECT_LE(Quat(pose.upperOrientation).angularDistance(Quat(quarter)), 1e-6);

    // Applying the stored pose moves the end bone there and writes the joints.
    r.chain->ApplyStoredPose();
    EXPECT_TRUE(Near(r.lowerPose.GetPosition(), {0.0f, 2.0f, 0.0f}));
    // Compared exactly: the joint must receive the very angle that was stored, with no measuring
    // back from the moved pose.
    EXPECT_EQ(r.pin.GetAngle(), 1.5707964f);

    // One bone: B1 = S - O1 (pivot scaled).
    ZChainRig one(false);
    // A scale other than 1 on the end bone makes the check tell a scaled pivot from an unscaled
    // one: without it the turned pivot would be (1, 0, 0) and the origin would come out at x =
    // -0.5.
    one.upperPose.SetScale({2.0f, 1.0f, 1.0f});
    CZOrientation stored;
    stored.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 3.1415927f);
    one.chain->SetStoredOrientation(stored);
    // The end bone's origin is the ball point less the turned pivot, (0.5, 0.25, 0) - (2, 0, 0) =
    // (-1.5, 0.25, 0).
    ASSERT_TRUE(one.chain->ComputeForwardPoseB(pose));
    // S = (0.5, 0.25, 0); the pivot (-1, 0, 0) scaled to (-2, 0, 0), turned
    // to (2, 0, 0).
    EXPECT_TRUE(Near(pose.endOrigin, {-1.5f, 0.25f, 0.0f}));
}

// Writes in one space and reads in the other, for both chain classes. Index 0 is the value as
// stored; zjoint::kParentSpace puts the root's orientation in front of it. So a read in parent
// space gives root * stored, and a value written there is stored as inverse(root) * given.
TEST(KineChain, StoredOrientationInTheChainsFrameRoundTrips) {
    for (bool two : {false, true}) {
        ZChainRig r(two);
        // The same value has a different parameter id in the two chain classes.
        const CZParamID id = two ? zchain::kBallOrientationBP : zchain::kBallOrientationB;
        CZOrientation root, stored, given;
        // The three turns are about different axes, so a product taken in the wrong order gives a
        // different orientation and fails.
        root.SetFromAxisAngle({1.0f, 2.0f, 0.5f}, 0.8f);
        stored.SetFromAxisAngle({0.0f, 1.0f, 0.0f}, -0.4f);
        given.SetFromAxisAngle({-1.0f, 0.0f, 3.0f}, 2.1f);
        r.rootPose.SetOrientation(root);
        r.chain->SetOri(id, 0, stored);
        CZOrientation read;
        r.chain->GetOri(id, zjoint::kParentSpace, read);
        EXPECT_LE(Quat(read).angularDistance(Quat(root) * Quat(stored)), 1e-6);
        r.chain->SetOri(id, zjoint::kParentSpace, given);
        r.chain->GetOri(id, 0, read);
        EXPECT_LE(Quat(read).angularDistance(Quat(root).inverse() * Quat(given)), 1e-6);
        r.chain->GetOri(id, zjoint::kParentSpace, read);
        EXPECT_LE(Quat(read).angularDistance(Quat(given)), 1e-6);
        // The auxiliary vector is the ball's reference pivot, in the same space.
        CZVector3 aux;
        r.chain->GetParamAux(id, 0, aux);
        // The first aux check reads what the rig laid out; the second, below, writes through the
        // chain and reads from the joint itself, which shows that the chain passes the value on
        // and keeps no copy of its own that could differ.
        EXPECT_EQ(aux, r.layout.ballReference);
        r.chain->SetParamAux(id, 0, {0.0f, 1.0f, 2.0f});
        CZVector3 pivot;
        r.ball.GetReferencePivot(0, pivot);
        EXPECT_EQ(pivot, (CZVector3{0.0f, 1.0f, 2.0f}));
    }
}

// Uses a fresh rig for each row, because setting the mode a chain already has does nothing. Values
// below 0 end as 0 and values above 3 as 3. Mode 1 turns following on in both joints, 0 and 2 turn
// it off, and 3 leaves the flags alone.
TEST(KineChain, ModesAreClampedAndSetTheJointsFollowFlags) {
    struct Row {
        int32_t given, stored;
        int follow;  // 0 off, 1 on, -1 as it was
    };
    const Row rows[] = {{7, 3, -1}, {-1, 0, 0}, {0, 0, 0},        {1, 1, 1},
                        {2, 2, 0},  {3, 3, -1}, {INT32_MIN, 0, 0}};
    for (const Row& row : rows) {
        ZChainRig r(true);
        // The mode before the first write differs from 0, and that matters: otherwise the rows
        // that give 0 would count as no change and the joints' follow flags would not be turned
        // off.
        EXPECT_EQ(r.chain->GetMode(), zchain::kModeNone) << "a chain never given a mode";
        r.chain->SetLong(zchain::kMode, 0, row.given);
        EXPECT_EQ(r.chain->GetMode(), row.stored) << row.given;
        if (row.follow >= 0) {
            EXPECT_EQ(r.ball.IsFollow(), row.follow == 1) << row.given;
            EXPECT_EQ(r.pin.IsFollow(), row.follow == 1) << row.given;
        }
    }
    // The current mode again touches nothing.
    ZChainRig r(true);
    // This first write is a real change and turns both flags off. The ball's flag is then turned
    // on by hand, and the second write of 0 must leave it on; the pin's flag stays off from the
    // first write.
    r.chain->SetLong(zchain::kMode, 0, 0);
    r.ball.SetFollow(true);
    r.chain->SetLong(zchain::kMode, 0, 0);
    EXPECT_TRUE(r.ball.IsFollow());
    EXPECT_FALSE(r.pin.IsFollow());
    // Capturing the pose takes the joints' values.
    CZOrientation q;
    q.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.3f);
    r.ball.SetRelativeOrientation(0, q);
    r.pin.SetAngle(-0.7f);
    r.chain->CapturePose();
    EXPECT_LE(Quat(r.chain->GetStoredOrientation()).angularDistance(Quat(q)), 1e-6);
    EXPECT_EQ(r.chainBP->GetStoredAngle(), -0.7f);
    // The parameter and the getter must give the same stored angle.
    EXPECT_EQ(r.chain->GetFloat(zchain::kPinAngle, 0), -0.7f);
}

// Compares whole sets of kind ids, so a kind that is missing and one that is answered by mistake
// both fail.
TEST(KineChain, ClassesAnswerTheirKinds) {
    struct Row {
        std::function<CZEntity*()> make;
        std::set<int32_t> kinds;
    };
    const Row rows[] = {
        {[] { return new CZKineChain_B; }, {1, 4, 5, 6, 9, 15, 16}},
        {[] { return new CZKineChain_BP; }, {1, 4, 5, 6, 9, 15, 17}},
        {[] { return new CZKineChainBone; }, {1, 4, 5, 6, 7, 14}},
        {[] { return new CZKineChainUpdater_B; }, {1, 4, 5, 60, 79}},
        {[] { return new CZKineChainUpdater_BP; }, {1, 4, 5, 60, 80}},
    };
    for (const Row& row : rows) {
        std::unique_ptr<CZEntity> e(row.make());
        std::set<int32_t> kinds;
        // Ids from 0 to 199 are tried, which covers the highest one in the table, 80. A class
        // given a kind of 200 or more needs a higher bound here.
        for (int32_t id = 0; id < 200; ++id)
            if (e->IsKindOf(id)) kinds.insert(id);
        EXPECT_EQ(kinds, row.kinds) << e->GetClassID();
    }
    CZKineChainUpdater_BP updater;
    // This is the same number as the 9000 bound that the updater's ports report for the bone poses
    // in the port tables below.
    EXPECT_EQ(updater.GetPriority(), 9000);
    EXPECT_FALSE(updater.IsExposedByName());
    CZKineChain_B chain;
    EXPECT_TRUE(chain.IsExposedByName());
    EXPECT_EQ(chain.GetChainKind(), 0);
    EXPECT_EQ(CZKineChain_BP().GetChainKind(), 1);
    EXPECT_TRUE(CZKineChainBone().IsKineChainBone());
}

// Toggles the option after the framework is attached, so the answers must be worked out when asked
// and not kept from the time of attachment.
TEST(KineChain, WritesFollowTheHostOption) {
    ZChainRig r(true);
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    r.chain->SetFramework(&fw);
    r.lower.SetFramework(&fw);
    EXPECT_TRUE(r.chain->IsParamWritable(zchain::kBallOrientationBP));
    EXPECT_TRUE(r.chain->IsParamWritable(zchain::kPinAngle));
    EXPECT_TRUE(r.chain->CanMove() && r.lower.CanRotate() && r.lower.CanScale());
    EXPECT_TRUE(r.lower.IsParamWritable(CZObject::kVisible));
    fw.fake.hostOption1 = false;
    EXPECT_FALSE(r.chain->IsParamWritable(zchain::kBallOrientationBP));
    EXPECT_FALSE(r.chain->IsParamWritable(zchain::kMode));
    // The three answers are joined with || inside a false check, so a single one that still allows
    // the change fails it.
    EXPECT_FALSE(r.chain->CanMove() || r.chain->CanRotate() || r.chain->CanScale());
    EXPECT_FALSE(r.lower.CanMove() || r.lower.IsParamWritable(CZObject::kVisible));
    // The framework is declared after the rig and so is destroyed before it. Without these two
    // calls the chain and the bone would hold a pointer to a dead object while the rig is torn
    // down.
    r.chain->SetFramework(nullptr);
    r.lower.SetFramework(nullptr);
}

// ---------------------------------------------------------------------------
// Bones: points, drawing, box and sphere

constexpr int kSize = 100;

struct Segment {
    V3 a, b;
};

// The lines a drawing hands to OpenGL, back in scene coordinates (identity
// matrices, so window coordinates map straight back).
std::vector<Segment> ChainFeedback(const std::function<void()>& draw) {
    // Room for 16384 floats. A drawn line takes seven of them: its token and two points of three
    // coordinates.
    std::vector<float> buffer(1 << 14);
    // OpenGL needs the buffer before feedback mode is entered; entering the mode without one is an
    // error.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode gives the number of floats written, or a negative number if they did
    // not fit. In that case the loop below does not run and the result is empty.
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    // Undoes the viewport and the depth range: window x 75 of 100 is 75 / 50 - 1 = 0.5, and depth
    // 0.25 is 0.25 * 2 - 1 = -0.5. This holds while the viewport is kSize square and the depth
    // range is 0 to 1.
    auto at = [](const float* v) {
        return V3(v[0] / (kSize / 2.0) - 1.0, v[1] / (kSize / 2.0) - 1.0, v[2] * 2.0 - 1.0);
    };
    std::vector<Segment> out;
    // There is no step in the loop header because records differ in length: each branch moves i
    // past the values that belong to its token.
    for (GLint i = 0; i < n;) {
        const auto token = static_cast<GLint>(buffer[static_cast<size_t>(i++)]);
        // OpenGL marks a line with the reset token where the stipple pattern starts again. Both
        // tokens carry the same two points, so they are read alike.
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            const float* v = &buffer[static_cast<size_t>(i)];
            out.push_back({at(v), at(v + 3)});
            i += 6;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            // The length of an unexpected record is not known here, so the position of the next
            // token is lost and reading has to stop.
            break;
        }
    }
    return out;
}

// Takes a segment in either direction, since the order in which a line's ends are drawn does not
// matter. The tolerance of 0.003 is 0.15 of a pixel in the 100 pixel window.
bool HasSegment(const std::vector<Segment>& s, const V3& a, const V3& b, double tol = 3e-3) {
    for (const Segment& x : s)
        if (((x.a - a).norm() < tol && (x.b - b).norm() < tol) ||
            ((x.a - b).norm() < tol && (x.b - a).norm() < tol))
            return true;
    return false;
}

// Expected segments of a wire bone from a to b, and of an axis cross at p.
std::vector<Segment> WireBone(const V3& a, const V3& b) {
    const double d = (b - a).norm();
    // The bone is widest at c, a tenth of the way from a to b. With a = (-0.5, 0, 0) and b at the
    // origin, d is 0.5, c is (-0.45, 0, 0), and the half widths are 0.05 in y and 0.025 in z. The
    // offsets are fixed to y and z, so this fits bones that lie along x.
    const V3 c = a + 0.1 * (b - a), up(0, 0.1 * d, 0), side(0, 0, 0.05 * d);
    // Two outlines through both ends, one in the xy plane and one in the xz plane, and the ring
    // around the widest point.
    const V3 loops[3][4] = {
        {a, c + up, b, c - up}, {a, c - side, b, c + side}, {c + up, c - side, c - up, c + side}};
    std::vector<Segment> out;
    // The remainder closes each loop by joining its fourth point to its first, which gives 12
    // segments in all.
    for (const auto& loop : loops)
        for (int k = 0; k < 4; ++k) out.push_back({loop[k], loop[(k + 1) % 4]});
    return out;
}

// The arms are 0.5 long to either side whatever the bone's size, so the cross does not shrink with
// a short bone.
std::vector<Segment> Cross(const V3& p) {
    return {{p - V3(0.5, 0, 0), p + V3(0.5, 0, 0)},
            {p - V3(0, 0.5, 0), p + V3(0, 0.5, 0)},
            {p - V3(0, 0, 0.5), p + V3(0, 0, 0.5)}};
}

// Checks five bone kinds against expected lines, box and sphere. Drawing and box are in the bone's
// own frame, while the sphere is in the chain's. The shapes are kept inside the -1 to 1 view cube,
// since clipping would shorten the lines: the root's cross, centred at x = 0.4, reaches 0.9.
TEST(KineChainBone, EachKindDrawsItsBoneAndHasItsBoxAndSphere) {
    ZTestPort t(kSize, kSize);
    ASSERT_EQ(t.result, 7);
    t.port.DisableLighting();
    t.port.MatrixModeProjection();
    t.port.LoadIdentity();
    t.port.MatrixModeModelView();
    t.port.LoadIdentity();

    ZChainRig two(true), one(false);
    two.Lay({{0.4f, 0.1f, 0.0f}, -0.2f, 0.6f, 0.5f});
    one.Lay({{0.2f, -0.1f, 0.0f}, -0.2f, 0.7f, 0.5f});
    two.upperPose.SetPosition({0.1f, 0.2f, 0.0f});
    // The move and the scale of 2 must show in the inner bone's sphere but not in its drawing or
    // local box.
    two.upperPose.SetScale({2.0f, 1.0f, 1.0f});
    struct Row {
        const char* name;
        ZChainRig* rig;
        CZKineChainBone* bone;
        int32_t kind;
        V3 start, end;  // in the bone's frame
        bool wire, crossAtEnd;
    };
    Row rows[] = {
        {"root", &two, &two.root, 0, {0, 0, 0}, {0.4, 0.1, 0}, false, true},
        {"inner", &two, &two.upper, 1, {-0.2, 0, 0}, {0.4, 0, 0}, true, false},
        {"inner 3", &two, &two.upper, 3, {-0.2, 0, 0}, {0.4, 0, 0}, true, false},
        {"end under pin", &two, &two.lower, 2, {-0.5, 0, 0}, {0, 0, 0}, true, true},
        {"end under ball", &one, &one.upper, 4, {-0.7, 0, 0}, {0, 0, 0}, true, true},
    };
    for (Row& row : rows) {
        // Sets the kind by hand, which lets the same upper bone be tested as kind 1 and as kind 3
        // with equal results expected.
        row.bone->SetJointKind(row.kind);
        EXPECT_EQ(row.bone->IsEndBone(), row.kind == 2 || row.kind == 4) << row.name;
        const std::vector<Segment> drawn = ChainFeedback([&] { row.bone->Draw(nullptr, &t.port); });
        std::vector<Segment> want;
        if (row.wire) want = WireBone(row.start, row.end);
        if (row.crossAtEnd)
            for (const Segment& s : Cross(row.end)) want.push_back(s);
        // Equal counts together with the search below rule out extra lines as well as missing
        // ones. A wire end bone with its cross has 12 + 3 = 15.
        EXPECT_EQ(drawn.size(), want.size()) << row.name;
        for (const Segment& s : want)
            EXPECT_TRUE(HasSegment(drawn, s.a, s.b))
                << row.name << ": " << s.a.transpose() << " - " << s.b.transpose();

        const CZBox3D* box = row.bone->GetLocalBBox();
        ASSERT_NE(box, nullptr);
        CZBox3D expected;
        expected.SetEmpty();
        // The root has no wire, so its box is that of the cross alone: (-0.1, -0.4, -0.5) to (0.9,
        // 0.6, 0.5).
        if (row.kind == 0) {
            expected.AddPoint({0.4f - 0.5f, 0.1f - 0.5f, -0.5f});
            expected.AddPoint({0.4f + 0.5f, 0.1f + 0.5f, 0.5f});
        } else {
            // The box takes the widest half sizes over the bone's full length. For the end bone
            // under the pin, d is 0.5 and the box runs from (-0.5, -0.05, -0.025) to (0, 0.05,
            // 0.025). The cross drawn at an end bone's origin is not part of it.
            const double d = (row.end - row.start).norm();
            const V3 o(0, 0.1 * d, 0.05 * d);
            const V3 p = row.start + o, q = row.end - o;
            expected.AddPoint({float(p.x()), float(p.y()), float(p.z())});
            expected.AddPoint({float(q.x()), float(q.y()), float(q.z())});
        }
        EXPECT_TRUE(Near(box->min, expected.min) && Near(box->max, expected.max)) << row.name;

        // The sphere about both points carried into the chain's frame.
        const CZSphere* sphere = row.bone->GetWorldBoundingSphere();
        ASSERT_NE(sphere, nullptr);
        const CZFullKS* pose = row.bone->GetKS();
        const Eigen::Quaterniond rot = Quat(pose->GetOrientationRef());
        // Scales, then turns, then moves. The return type is written out so that the sum is
        // evaluated before returning; a deduced type would be an Eigen expression that refers to
        // temporaries already gone.
        auto carry = [&](const V3& v) -> V3 {
            return D(pose->GetPosition()) + rot * v.cwiseProduct(D(pose->GetScale()));
        };
        // For the inner bone, x = -0.2 and 0.4 are scaled by 2 and moved by 0.1, giving -0.3 and
        // 0.9. The sphere then has its centre at x = 0.3 and a radius of 0.6.
        const V3 a = carry(row.start), b = carry(row.end);
        EXPECT_LE((D(sphere->centre) - (a + b) / 2).norm(), 1e-5) << row.name;
        EXPECT_NEAR(sphere->radius, (b - a).norm() / 2, 1e-5) << row.name;
        EXPECT_NEAR(sphere->radiusSquared, sphere->radius * sphere->radius, 1e-5) << row.name;
    }

    // Another kind, and a bone outside a chain: nothing drawn, empty box.
    two.upper.SetJointKind(5);
    EXPECT_TRUE(ChainFeedback([&] { two.upper.Draw(nullptr, &t.port); }).empty());
    EXPECT_TRUE(two.upper.GetLocalBBox()->IsEmpty());
    CZKineChainBone loose;
    loose.SetJointKind(4);
    EXPECT_TRUE(ChainFeedback([&] { loose.Draw(nullptr, &t.port); }).empty());
    EXPECT_TRUE(loose.GetLocalBBox()->IsEmpty());
    // The pointer is used without a null check, so a bone outside a chain must still hand back a
    // sphere, here one of radius 0.
    EXPECT_EQ(loose.GetWorldBoundingSphere()->radius, 0.0f);
}

// The far end bone sets the upper x bound, while the other bounds checked come from the unit cube,
// which reaches 0.5 to either side of the origin.
TEST(KineChain, TheChainBoxHoldsTheUnitCubeAndEveryBone) {
    ZChainRig r(true);
    r.lowerPose.SetPosition({3.0f, 0.0f, 0.0f});
    const CZBox3D* box = r.chain->GetLocalBBox();
    ASSERT_NE(box, nullptr);
    // The end bone from (-1, 0, 0) to its origin, carried to x = 2 .. 3.
    EXPECT_NEAR(box->max.x, 3.0f, 1e-5f);
    EXPECT_NEAR(box->min.x, -0.5f, 1e-5f);
    EXPECT_NEAR(box->min.y, -0.5f, 1e-5f);
    EXPECT_NEAR(box->max.z, 0.5f, 1e-5f);
}

// ---------------------------------------------------------------------------
// Missing joints

TEST(KineChain, AChainWithoutItsSecondJointIsOneShortAndStaysSafe) {
    ZChainRig r(true);
    r.pin.Reset();  // the pin joint lets go of both poses
    EXPECT_EQ(r.chain->GetJoint(0), &r.ball);
    EXPECT_EQ(r.chain->GetJoint(1), nullptr);
    EXPECT_EQ(r.chain->GetJoint(2), nullptr);
    EXPECT_EQ(r.chain->GetJoint(-1), nullptr);
    ZChainForwardPose pose;
    // With the pin gone there is no pose to compute. The calls that follow must cope with this,
    // and the updater answers 5555 instead of 7 in mode 2 and in mode 0 alike.
    EXPECT_FALSE(r.chain->ComputeForwardPose(pose));
    r.chain->ApplyStoredPose();
    r.chain->SetLong(zchain::kMode, 0, 2);
    EXPECT_EQ(r.updaterBP.Evaluate(), 5555);
    r.chain->SetLong(zchain::kMode, 0, 0);
    EXPECT_EQ(r.updaterBP.Evaluate(), 5555);
    // Starts from a real joint, so the null found afterwards must have been written by GetOutput
    // and not left over.
    CZEntity* entity = &r.ball;
    CZParamID id = 0;
    r.updaterBP.GetOutput(1, entity, id);
    EXPECT_EQ(entity, nullptr);
    EXPECT_EQ(id, zparam::kNone);
    r.updaterBP.GetInput(5, entity, id);
    EXPECT_EQ(entity, nullptr);
    EXPECT_EQ(id, zparam::kNone);
    EXPECT_TRUE(r.lower.GetLocalBBox()->IsEmpty());
    (void)r.lower.GetWorldBoundingSphere();
    // The odd starting values show that a failed call leaves the caller's points untouched.
    CZVector3 start{9.0f, 9.0f, 9.0f}, end = start;
    EXPECT_FALSE(r.chain->GetBonePoints(2, start, end));
    EXPECT_EQ(start, (CZVector3{9.0f, 9.0f, 9.0f}));

    // A joint that arrives later is found at the next use.
    r.pin.Setup(&r.lowerPose, &r.upperPose, &r.lowerMixer, false);
    EXPECT_EQ(r.chain->GetJoint(1), &r.pin);
    // The updater works again without being given its chain a second time, because the joint is
    // looked up on use. The mode is still 0 from above.
    EXPECT_EQ(r.updaterBP.Evaluate(), 7);
    r.updaterBP.GetOutput(1, entity, id);
    EXPECT_EQ(entity, &r.pin);
    EXPECT_EQ(id, zparam::kAny);
}

TEST(KineChain, ADeletedJointLeavesItsSlotEmpty) {
    ZChainRig r(false);
    // Allocated by hand because the joint has to die in the middle of the test while the chain
    // lives on. The rig's own ball lets go first, so that this one can take slot 0.
    auto* ball = new CZBallJointCns;
    r.ball.Reset();
    ball->Setup(&r.upperPose, &r.rootPose, &r.upperMixer);
    EXPECT_EQ(r.chain->GetJoint(0), ball);
    r.chain->SetLong(zchain::kMode, 0, 0);
    EXPECT_EQ(r.updaterB.Evaluate(), 7);
    ball->Reset();
    delete ball;
    EXPECT_EQ(r.chain->GetJoint(0), nullptr);
    EXPECT_EQ(r.updaterB.Evaluate(), 5555);
    // From here on the setter, the capture, the mode change and the box all run with the joint
    // deleted; none of them may reach for the old pointer.
    r.chain->SetBallOrientation(CZOrientation{});
    r.chain->CapturePose();
    r.chain->SetLong(zchain::kMode, 0, 1);
    EXPECT_TRUE(r.upper.GetLocalBBox()->IsEmpty());
}

TEST(KineChain, AChainThatHoldsNoChildrenDoesNothing) {
    CZKineChain_BP chain;
    chain.SetEndPosition({1.0f, 2.0f, 3.0f});
    chain.SetLong(zchain::kMode, 0, 0);
    chain.ApplyStoredPose();
    chain.CapturePose();
    EXPECT_EQ(chain.GetJoint(0), nullptr);
    CZVector3 end;
    EXPECT_FALSE(chain.GetEndPosition(end));
    CZKineChainUpdater_BP updater;
    updater.SetChain(&chain);
    EXPECT_EQ(updater.Evaluate(), 5555);
    // A chain of the other class is refused.
    CZKineChain_B other;
    updater.SetChain(&other);
    // A refused chain also clears the one held before: the updater had the first chain and now has
    // none.
    EXPECT_EQ(updater.GetChain(), nullptr);
    updater.Reset();
}

// ---------------------------------------------------------------------------
// Records

using ChainBytes = std::vector<uint8_t>;

// Binary mode keeps the bytes from being translated. A file that cannot be opened gives an empty
// vector, which the record test turns into a failure naming the row.
ChainBytes ChainFixture(const std::string& name) {
    std::ifstream file(std::string(ztestpaths::GenDataDir()) + "/chain_" + name + ".rec", std::ios::binary);
    return ChainBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void OpenChainStream(CZIMemoryStream& s, const ChainBytes& bytes) {
    s.Open(bytes.data(), bytes.size());
    // The version has to match the one set on the output stream, or the bytes written back could
    // not be expected to equal those read.
    s.SetVersion(5, 0, 7, 0);
}

TEST(KineChainRecords, HandBuiltRecordsReadAndWriteBackByteForByte) {
    struct Row {
        const char* name;
        std::function<CZEntity*()> make;
        std::function<void(CZEntity&)> check;
    };
    // The mode 4 row shows that reading does not clamp: SetLong turns anything above 3 into 3, but
    // a record's 4 is kept and written back as 4.
    const Row rows[] = {
        {"chain_b", [] { return new CZKineChain_B; },
         [](CZEntity& e) {
             auto& c = static_cast<CZKineChain&>(e);
             EXPECT_EQ(c.GetMode(), 0);
             EXPECT_STREQ(c.GetName().GetText(), "arm");
             EXPECT_EQ(c.GetTransparency(), 0.25f);
             const Eigen::Quaterniond want(Eigen::AngleAxisd(M_PI / 2, V3::UnitZ()));
             EXPECT_LE(Quat(c.GetStoredOrientation()).angularDistance(want), 1e-6);
         }},
        {"chain_bp", [] { return new CZKineChain_BP; },
         [](CZEntity& e) {
             auto& c = static_cast<CZKineChain_BP&>(e);
             EXPECT_EQ(c.GetMode(), 2);
             EXPECT_EQ(c.GetKindCode(), 2);
             EXPECT_EQ(c.GetFlags(), 0x31);
             EXPECT_EQ(c.GetStoredOrientation().GetEuler(), (CZVector3{0.1f, -0.2f, 0.3f}));
             EXPECT_EQ(c.GetStoredAngle(), -1.25f);
         }},
        {"chain_bp_mode4", [] { return new CZKineChain_BP; },
         [](CZEntity& e) { EXPECT_EQ(static_cast<CZKineChain&>(e).GetMode(), 4); }},
        {"bone", [] { return new CZKineChainBone; },
         [](CZEntity& e) {
             auto& b = static_cast<CZKineChainBone&>(e);
             EXPECT_EQ(b.GetJointKind(), 4);
             EXPECT_TRUE(b.IsEndBone());
             EXPECT_EQ(b.GetTransparency(), 0.5f);
         }},
        {"updater_b", [] { return new CZKineChainUpdater_B; },
         [](CZEntity& e) { EXPECT_TRUE(static_cast<CZProcessor&>(e).IsGizmoVisible()); }},
        {"updater_bp", [] { return new CZKineChainUpdater_BP; },
         [](CZEntity& e) { EXPECT_FALSE(static_cast<CZProcessor&>(e).IsGizmoVisible()); }},
    };
    for (const Row& row : rows) {
        const ChainBytes in = ChainFixture(row.name);
        ASSERT_FALSE(in.empty()) << row.name;
        std::unique_ptr<CZEntity> e(row.make());
        CZIMemoryStream s;
        OpenChainStream(s, in);
        ASSERT_EQ(e->ReadData(s), 7) << row.name;
        // Nothing may be left over; a reader that stops early would otherwise go unnoticed.
        EXPECT_EQ(s.BytesRemaining(), 0) << row.name;
        row.check(*e);
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(e->WriteData(out), 7) << row.name;
        EXPECT_EQ(out.Bytes(), in) << row.name;
        // Cuts the record at every length from 0 bytes to one short of complete, with a new object
        // each time so that no state is carried over from an earlier cut.
        for (size_t n = 0; n < in.size(); ++n) {
            std::unique_ptr<CZEntity> cut(row.make());
            const ChainBytes part(in.begin(), in.begin() + static_cast<long>(n));
            CZIMemoryStream c;
            OpenChainStream(c, part);
            EXPECT_EQ(cut->ReadData(c), -4) << row.name << " cut at " << n;
        }
    }
}

// Resolves chain references through the fake framework's table of stream addresses, then checks
// the links made on both sides. The framework is declared first, so it outlives the updater that
// points to it.
TEST(KineChainRecords, UpdatersReadTheirChainReferenceAndLink) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    ZChainRig r(true);
    r.chain->SetStreamAddress(21);
    ZChainRig one(false);
    one.chain->SetStreamAddress(22);
    fw.fake.entities[21] = r.chain;
    fw.fake.entities[22] = one.chain;
    CZKineChainUpdater_BP updater;
    updater.SetFramework(&fw);
    {
        // The address 22 as four bytes, lowest first. It names a one-bone chain, which a two-bone
        // updater must refuse, ending up with no chain.
        const ChainBytes wrongClass = {22, 0, 0, 0};
        CZIMemoryStream s;
        OpenChainStream(s, wrongClass);
        EXPECT_LT(updater.ReadRefs(s), 0);
        EXPECT_EQ(updater.GetChain(), nullptr);
    }
    const ChainBytes refs = {21, 0, 0, 0};
    CZIMemoryStream s;
    OpenChainStream(s, refs);
    ASSERT_EQ(updater.ReadRefs(s), 7);
    EXPECT_EQ(updater.GetChain(), r.chain);
    // Find gives an index, so 0 or more means registered and a negative number means absent.
    // Linking enters the updater with the chain and its joints as well as storing the chain.
    EXPECT_GE(r.chain->GetInputProcessors().Find(&updater), 0);
    EXPECT_GE(r.ball.GetInputProcessors().Find(&updater), 0);
    EXPECT_GE(r.pin.GetOutputProcessors().Find(&updater), 0);
    CZOMemoryStream out;
    ASSERT_EQ(updater.WriteRefs(out), 7);
    EXPECT_EQ(out.Bytes(), refs);

    // The ports as the graph sees them.
    struct Port {
        int32_t i;
        CZEntity* entity;
        CZParamID id;
        int32_t bound;
    };
    // The upper pose feeds in only its scale, whereas the end bone's pose gives kRelPositionScale.
    // In the one-bone table the upper pose is itself the end bone and takes that second role.
    const Port inputs[] = {
        {0, r.chain, zparam::kAny, 1000000},       {1, &r.rootPose, zparam::kAny, 1000000},
        {2, &r.upperPose, CZFullKS::kScale, 9000}, {3, &r.lowerPose, CZFullKS::kRelPositionScale, 9000},
        {4, &r.ball, zparam::kAny, 8999},          {5, &r.pin, zparam::kAny, 8999},
    };
    ASSERT_EQ(updater.GetInputCount(), 6);
    for (const Port& p : inputs) {
        CZEntity* entity = nullptr;
        CZParamID id = 0;
        updater.GetInput(p.i, entity, id);
        EXPECT_EQ(entity, p.entity) << p.i;
        EXPECT_EQ(id, p.id) << p.i;
        EXPECT_EQ(updater.GetInputBound(p.i), p.bound) << p.i;
    }
    ASSERT_EQ(updater.GetOutputCount(), 2);
    CZEntity* entity = nullptr;
    CZParamID id = 0;
    updater.GetOutput(0, entity, id);
    EXPECT_EQ(entity, &r.ball);
    EXPECT_EQ(id, zparam::kAny);

    // One bone.
    const Port oneInputs[] = {
        {0, one.chain, zparam::kAny, 1000000},
        {1, &one.rootPose, zparam::kAny, 1000000},
        {2, &one.upperPose, CZFullKS::kRelPositionScale, 9000},
        {3, &one.ball, zparam::kAny, 8999},
    };
    ASSERT_EQ(one.updaterB.GetInputCount(), 4);
    ASSERT_EQ(one.updaterB.GetOutputCount(), 1);
    for (const Port& p : oneInputs) {
        one.updaterB.GetInput(p.i, entity, id);
        EXPECT_EQ(entity, p.entity) << p.i;
        EXPECT_EQ(id, p.id) << p.i;
        EXPECT_EQ(one.updaterB.GetInputBound(p.i), p.bound) << p.i;
    }

    updater.Reset();
    EXPECT_EQ(updater.GetChain(), nullptr);
    // Reset must undo the registrations too; clearing just the updater's own pointer would leave
    // the chain and the joints with a link to it.
    EXPECT_LT(r.chain->GetInputProcessors().Find(&updater), 0);
    EXPECT_LT(r.pin.GetOutputProcessors().Find(&updater), 0);
}

}  // namespace kine_chain_test
