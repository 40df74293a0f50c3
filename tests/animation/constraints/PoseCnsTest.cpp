// Pose constraints against Eigen: random reference and constrained poses
// (rotations, non-uniform and negative scales) are left in place by a
// captured set-up, follow a rigid motion of the reference alike, and meet
// each position formula of the follow bits; the graph ports of every channel
// and bit combination; the switches' captures, the parent-frame element of
// the offsets, the scale floor, a zero reference scale; the records read
// from bytes built here and written back byte for byte.
#include "animation/constraints/PoseCns.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>

namespace pose_cns_test {

using Affine = Eigen::Transform<double, 3, Eigen::Affine>;

// The four float components come back w first, the order Eigen's constructor takes. Normalising in
// double removes the float rounding of the length, which matters because rotate and
// toRotationMatrix assume a unit quaternion.
Eigen::Quaterniond Quat(const CZFullKS& pose) {
    const CZQuat q = pose.GetQuaternion();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

Eigen::Vector3d Vec(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// The pose's map from its frame to the parent's: translate * rotate * scale.
Affine AffineOf(const CZFullKS& pose) {
    // Eigen's translate, rotate and scale each multiply on the right, so a point is scaled first,
    // then rotated, then moved. Calling scale before translate would also scale the position.
    Affine a = Affine::Identity();
    a.translate(Vec(pose.GetPosition()));
    a.rotate(Quat(pose));
    a.scale(Vec(pose.GetScale()));
    return a;
}

// The tests draw their rounds from one seeded generator, so a failing round number can be
// reproduced. An extra draw anywhere shifts every later pose of that test.
struct ZRandomPoses {
    explicit ZRandomPoses(unsigned seed) : rng(seed) {}
    CZOrientation Orientation() {
        // Four independent normal values, normalised, give a direction spread evenly over the 4D
        // sphere and so rotations without a favoured axis. Uniform values would crowd towards the
        // corners of the cube.
        std::normal_distribution<double> n(0.0, 1.0);
        Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
        q.normalize();
        CZOrientation o;
        o.SetQuat(CZQuat{static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                         static_cast<float>(q.z())});
        return o;
    }
    CZVector3 Position() {
        std::uniform_real_distribution<float> u(-5.0f, 5.0f);
        return {u(rng), u(rng), u(rng)};
    }
    // Non-uniform, sometimes mirrored.
    CZVector3 Scale() {
        // Magnitudes of at least 0.3 keep the reference scale away from zero, which the formulas
        // divide by and AffineOf's inverse needs. Each axis is negated with chance 0.25; an odd
        // number of negations mirrors the pose, which happens in 3 * 0.25 * 0.75^2 + 0.25^3 =
        // 0.4375 of the draws.
        std::uniform_real_distribution<float> m(0.3f, 3.0f);
        std::bernoulli_distribution flip(0.25);
        CZVector3 s{m(rng), m(rng), m(rng)};
        for (int k = 0; k < 3; ++k)
            if (flip(rng)) s[k] = -s[k];
        return s;
    }
    void Randomise(CZFullKS& pose) {
        pose.SetPosition(Position());
        pose.SetOrientation(Orientation());
        pose.SetScale(Scale());
    }
    std::mt19937 rng;
};

// A constrained pose with its mixer of priority 2000 and a reference.
struct ZPair {
    ZPair() { mixer.SetTarget(&constrained, 2000); }
    // The constraint lets go first, while its mixer and both poses still exist, and then the mixer
    // releases its target.
    ~ZPair() {
        cns.Reset();
        mixer.Reset();
    }
    // The constraint is evaluated before the mixer, and the tests read the constrained pose only
    // after the mixer has run. A failed ASSERT leaves just this helper, so the calling test goes
    // on to its own checks.
    void Commit() {
        ASSERT_EQ(zr::kOk, cns.Evaluate());
        ASSERT_EQ(zr::kOk, mixer.Evaluate());
    }
    // Members are destroyed in reverse order of declaration, so the poses must stay declared ahead
    // of the mixer and the constraint that point to them.
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    CZPoseCns cns;
};

// Compares the upper three rows, as the fourth is fixed at 0 0 0 1 in an affine map; column 3 is
// the position. The tolerance is absolute near zero and relative for large cells: with 2e-4, an
// expected 9 may be off by 2e-3.
void ExpectAffineNear(const Affine& actual, const Affine& expected, double tolerance, int round) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.matrix()(r, c), expected.matrix()(r, c),
                        tolerance * (1.0 + std::fabs(expected.matrix()(r, c))))
                << "round " << round << " cell " << r << "," << c;
}

TEST(PoseCns, ACapturedSetUpLeavesTheConstrainedPoseWhereItWas) {
    ZRandomPoses random(121);
    for (int round = 0; round < 200; ++round) {
        ZPair p;
        random.Randomise(p.reference);
        random.Randomise(p.constrained);
        const Affine before = AffineOf(p.constrained);
        // The last argument 1 has the offsets captured from the two poses as they stand, so
        // evaluating straight afterwards must reproduce the pose saved in before, including its
        // scale and any mirroring.
        p.cns.Setup(&p.reference, &p.mixer, 1);
        ASSERT_EQ(p.cns.Evaluate(), 7);
        ASSERT_EQ(zr::kOk, p.mixer.Evaluate());
        ExpectAffineNear(AffineOf(p.constrained), before, 2e-4, round);
    }
}

TEST(PoseCns, ARigidMotionOfTheReferenceMovesTheConstrainedPoseAlike) {
    ZRandomPoses random(7121);
    for (int round = 0; round < 200; ++round) {
        ZPair p;
        random.Randomise(p.reference);
        random.Randomise(p.constrained);
        p.cns.Setup(&p.reference, &p.mixer, 1);
        const Affine before = AffineOf(p.constrained);
        // T: a rotation and a translation applied to the reference pose.
        const CZOrientation turn = random.Orientation();
        const CZVector3 shift = random.Position();
        Affine t = Affine::Identity();
        t.translate(Vec(shift));
        const CZQuat tq = turn.GetQuat();
        t.rotate(Eigen::Quaterniond(tq.w, tq.x, tq.y, tq.z));
        // The position goes through t, the rotation is multiplied by turn and the scale is left
        // alone. The reference's affine map thereby becomes t times its old one, and with fixed
        // offsets the constrained pose must become t * before.
        const Eigen::Vector3d moved = t * Vec(p.reference.GetPosition());
        p.reference.SetPosition(
            {static_cast<float>(moved.x()), static_cast<float>(moved.y()), static_cast<float>(moved.z())});
        CZOrientation o;
        // The turn has to act after the old rotation, in the parent's frame. The opposite order
        // would turn the reference about its own axes, and its new pose would no longer be t times
        // the old one.
        o.SetProduct(turn, p.reference.GetOrientationRef());
        p.reference.SetOrientation(o);
        p.Commit();
        ExpectAffineNear(AffineOf(p.constrained), t * before, 5e-4, round);
    }
}

// The position formulas of the follow bits, captured from the first
// reference and applied with a second, in Eigen.
TEST(PoseCns, EachFollowBitRowCapturesAndPlacesByItsFormula) {
    ZRandomPoses random(4521);
    for (int bits = 0; bits < 4; ++bits) {
        // Here a set bit means that the reference's orientation (1) or scale (2) is ignored, hence
        // the negation in the two Follow calls below.
        const bool ignoreOri = bits & 1, ignoreScale = bits & 2;
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE(testing::Message() << "bits " << bits << " round " << round);
            ZPair p;
            random.Randomise(p.reference);
            random.Randomise(p.constrained);
            p.cns.Setup(&p.reference, &p.mixer, 1);
            // The switches are set while both poses still stand as at Setup, so a capture they
            // trigger works from the same c0, r0, s0 and q0 that are saved below.
            p.cns.SetFollowReferenceOrientation(!ignoreOri);
            p.cns.SetFollowReferenceScale(!ignoreScale);
            const Eigen::Vector3d c0 = Vec(p.constrained.GetPosition()), r0 = Vec(p.reference.GetPosition());
            const Eigen::Vector3d s0 = Vec(p.reference.GetScale());
            const Eigen::Matrix3d q0 = Quat(p.reference).toRotationMatrix();
            const Affine m0 = AffineOf(p.reference);
            // Only the reference gets a second pose. The constrained one keeps c0 until Commit, so
            // the result depends on the captured offset and the new reference alone.
            random.Randomise(p.reference);
            const Eigen::Vector3d r1 = Vec(p.reference.GetPosition()), s1 = Vec(p.reference.GetScale());
            const Eigen::Matrix3d q1 = Quat(p.reference).toRotationMatrix();
            Eigen::Vector3d expected;
            // Take c0 - r0 = (2, 0, 0), s0 = 2 and s1 = 4 on all axes. Following scale alone gives
            // r1 + (4, 0, 0), stretched along the parent's axes; orientation alone turns the
            // offset by q1 * q0^T and keeps its length 2; neither gives r1 + (2, 0, 0). Following
            // both stretches along the reference's own axes, so the whole affine map is needed.
            if (!ignoreOri && !ignoreScale)
                expected = AffineOf(p.reference) * (m0.inverse() * c0);
            else if (ignoreOri && !ignoreScale)
                expected = r1 + ((c0 - r0).array() / s0.array() * s1.array()).matrix();
            else if (!ignoreOri)
                expected = r1 + q1 * (q0.transpose() * (c0 - r0));
            else
                expected = r1 + (c0 - r0);
            p.Commit();
            const Eigen::Vector3d actual = Vec(p.constrained.GetPosition());
            // The error may grow with the distance, because s1 / s0 can reach 3 / 0.3 = 10 and
            // magnifies the float rounding of the captured offset by as much.
            EXPECT_LT((actual - expected).norm(), 1e-3 * (1.0 + expected.norm()))
                << actual.transpose() << " vs " << expected.transpose();
        }
    }
}

// Input 1's reference parameter and output 0's mixer channel for every
// combination of channels and follow bits.
TEST(PoseCns, PortsNameTheReferenceParameterAndTheMixerChannelOfTheirChannels) {
    struct Case {
        uint8_t channels;
        CZParamID input[4];  // bits 4/5: none, 4, 5, both
        CZParamID output;
    };
    // The inputs are indexed by the loop's bits value. Row 0 leaves them empty since the loop
    // moves on before reading them; its output id of -1 is still checked.
    const Case cases[] = {
        {0, {}, -1},
        {1, {-2, 20002011, 20002010, 20002000}, 40400000},
        {2, {20002004, 20002004, 20002004, 20002004}, 40400002},
        {3, {-2, -2, 20002010, 20002010}, 40400006},
        {4, {20002005, 20002005, 20002005, 20002005}, 40400004},
        {5, {-2, 20002011, -2, 20002011}, 40400007},
        {6, {20002012, 20002012, 20002012, 20002012}, 40400008},
        {7, {-2, -2, -2, -2}, 40400012},
    };
    ZPair p;
    p.cns.Setup(&p.reference, &p.mixer, 0);
    for (const Case& c : cases)
        for (int bits = 0; bits < 4; ++bits) {
            SCOPED_TRACE(testing::Message() << int(c.channels) << " bits " << bits);
            // Bits 0 to 2 hold the channels, and the loop's two bits move up to 4 and 5. Channels
            // 5 with bits 3 gives 5 + 16 + 32 = 53, for which input[3], 20002011, is expected.
            p.cns.SetFlags(static_cast<uint8_t>(c.channels | (bits & 1 ? 16 : 0) | (bits & 2 ? 32 : 0)));
            const ZProcessorPort out = ZGetOutputPort(p.cns, 0);
            EXPECT_EQ(out.entity, &p.mixer);
            EXPECT_EQ(out.id, c.output);
            // Without a channel the constraint has no inputs and Evaluate answers 5555 instead of
            // 7, although output 0 still names the mixer.
            if (c.channels == 0) {
                EXPECT_EQ(p.cns.GetInputCount(), 0);
                EXPECT_EQ(p.cns.Evaluate(), 5555);
                continue;
            }
            ASSERT_EQ(p.cns.GetInputCount(), 2);
            EXPECT_EQ(ZGetInputPort(p.cns, 0).entity, &p.cns);
            EXPECT_EQ(ZGetInputPort(p.cns, 0).id, -2);
            EXPECT_EQ(ZGetInputPort(p.cns, 1).entity, &p.reference);
            EXPECT_EQ(ZGetInputPort(p.cns, 1).id, c.input[bits]);
        }
}

TEST(PoseCns, SwitchesCaptureOffsetsAndParametersReadInTheParentFrame) {
    ZPair p;
    p.reference.SetPosition({1.0f, 2.0f, 3.0f});
    p.reference.SetScale({2.0f, 2.0f, 2.0f});
    p.constrained.SetPosition({3.0f, 2.0f, 3.0f});
    // The offset is the distance divided by the reference scale: ((3, 2, 3) - (1, 2, 3)) / 2 = (1,
    // 0, 0). Element 3 runs this backwards, (1, 2, 3) + 2 * (1, 0, 0).
    p.cns.Setup(&p.reference, &p.mixer, 1);
    CZVector3 v;
    p.cns.GetVct3(zposecns::kPositionOffset, 0, v);
    EXPECT_EQ(v, (CZVector3{1.0f, 0.0f, 0.0f})) << "the stored offset, in the reference frame";
    p.cns.GetVct3(zposecns::kPositionOffset, 3, v);
    EXPECT_EQ(v, (CZVector3{3.0f, 2.0f, 3.0f})) << "element 3: the target position";
    // Setting element 3 converts into the reference frame: ((1, 2, 7) - (1, 2, 3)) / 2 = (0, 0,
    // 2).
    p.cns.SetVct3(zposecns::kPositionOffset, 3, {1.0f, 2.0f, 7.0f});
    EXPECT_EQ(p.cns.GetRelPosition(), (CZVector3{0.0f, 0.0f, 2.0f}))
        << "element 3 captures from the position";
    // Moves the object to (1, 2, 7), the place from which the next switch captures.
    p.Commit();

    // With bit 5 the reference scale does not move the object; with both clear it does.
    p.cns.SetFollowReferenceScale(false);
    p.reference.SetScale({4.0f, 4.0f, 4.0f});
    p.Commit();
    EXPECT_EQ(p.constrained.GetPosition(), (CZVector3{1.0f, 2.0f, 7.0f}));
    // Switching back captures at reference scale 4: (0, 0, 4) / 4 = (0, 0, 1). At scale 8 z
    // becomes 3 + 8 = 11; had the unscaled offset of 4 been kept, it would be 3 + 32 = 35. Scales
    // that are powers of two keep these sums exact, so plain equality holds.
    p.cns.SetFollowReferenceScale(true);
    p.reference.SetScale({8.0f, 8.0f, 8.0f});
    p.Commit();
    EXPECT_EQ(p.constrained.GetPosition(), (CZVector3{1.0f, 2.0f, 11.0f}));

    // Orientation off, the pose turned, on again: the offset is captured anew.
    p.cns.SetOrientationEnabled(false);
    CZOrientation turned;
    turned.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f);
    p.constrained.SetOrientation(turned);
    p.cns.SetOrientationEnabled(true);
    p.Commit();
    // Eigen's isApprox compares the four coefficients, so the pose must also come back with the
    // same sign: q and -q are the same rotation but would not match here.
    EXPECT_TRUE(Quat(p.constrained)
                    .isApprox(Eigen::Quaterniond(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ())), 1e-5));

    // Factors closer to zero than 0.01 are moved out to 0.01 with their sign kept; 2 is left as it
    // is.
    p.cns.SetVct3(zposecns::kScaleFactors, 0, {0.001f, -0.001f, 2.0f});
    EXPECT_EQ(p.cns.GetScaleFactors(), (CZVector3{0.01f, -0.01f, 2.0f}));

    // Recapturing by pose parameter: the scale parameter captures scale only.
    p.reference.SetScale({0.5f, 1.0f, 1.0f});
    p.constrained.SetScale({-2.0f, 1.0f, 1.0f});
    p.constrained.SetPosition({9.0f, 9.0f, 9.0f});
    const CZVector3 before = p.cns.GetRelPosition();
    p.cns.RecaptureOffsets(CZFullKS::kScaleX);
    EXPECT_EQ(p.cns.GetScaleFactors().x, -4.0f);
    EXPECT_EQ(p.cns.GetRelPosition(), before);
    p.cns.RecaptureOffsets(CZFullKS::kRelPositionScale);
    EXPECT_NE(p.cns.GetRelPosition(), before);

    p.cns.SetPositionEnabled(false);
    CZTypedValue value;
    EXPECT_EQ(p.cns.GetPositionFreedom(value), CZConstraint::kFreedomFree);
    p.cns.SetPositionEnabled(true);
    EXPECT_EQ(p.cns.GetPositionFreedom(value), CZConstraint::kFreedomFixed);
    EXPECT_EQ(value.GetKind(), CZValueKind::Vct3);
}

TEST(PoseCns, GroupConstraintsAreHiddenReadOnlyAndAlwaysCapture) {
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    mixer.SetTarget(&constrained, 1000);
    reference.SetPosition({1.0f, 0.0f, 0.0f});
    CZGroupCns group;
    // Even with 0 as the last argument the offset is captured: the origin minus (1, 0, 0). The
    // priority of 1000 is the one given to the mixer's target.
    group.Setup(&reference, &mixer, 0);
    EXPECT_EQ(group.GetRelPosition(), (CZVector3{-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(group.GetPriority(), 1000);
    EXPECT_TRUE(group.IsGroupConstraint());
    EXPECT_FALSE(group.IsExposedByName());
    EXPECT_FALSE(group.IsParamWritable(zposecns::kPositionOffset));
    EXPECT_FALSE(group.IsParamWritable(zposecns::kFollowScale));
    EXPECT_EQ(group.GetParamUnit(zposecns::kOrientationOffset), 0);
    // Starts as true so that the check below proves HasOffsets wrote false.
    bool offsets = true;
    group.HasOffsets(offsets);
    EXPECT_FALSE(offsets);
    EXPECT_TRUE(group.IsKindOf(64) && group.IsKindOf(63) && group.IsKindOf(66) && !group.IsKindOf(71));
    group.Reset();
    mixer.Reset();
}

// ---------------------------------------------------------------------------
// Records

enum Address : int32_t { kReference = 11, kMixer = 12, kOther = 13 };

// Stands in for a loaded scene: ReadRefs looks up stream addresses in the fake entity table. The
// constrained pose has no address, as a record names just the reference and the mixer, and the
// pose is reached through the mixer's target.
struct ZRecordWorld {
    ZRecordWorld() {
        reference.SetStreamAddress(kReference);
        mixer.SetStreamAddress(kMixer);
        other.SetStreamAddress(kOther);
        fw.fake.entities[kReference] = &reference;
        fw.fake.entities[kMixer] = &mixer;
        fw.fake.entities[kOther] = &other;
        mixer.SetTarget(&constrained, 2000);
    }
    ~ZRecordWorld() { mixer.Reset(); }
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS reference, constrained;
    CZPoseMixer mixer;
    CZTestEntity other;
};

// Entity named "c", processor flags, mix weight 0.5, thresholds (0.25, 0.5),
// position offset, orientation offset as Euler angles, scale factors, flags.
ZBytes PoseData(uint8_t flags, bool named = true) {
    // The order of these calls is the byte order of the record. The write-back test compares
    // against it byte for byte, so a field added or moved here must match both ReadData and
    // WriteData.
    ZBytes b;
    if (named)
        b.bits({true, false}).u8('c').u8(0);
    else
        b.bits({false, false});  // a group constraint is not exposed by name
    b.bits({false, true}).f32(0.5f);
    b.u8(1).floats({0.25f, 0.5f});
    b.floats({1.0f, -2.0f, 3.5f});
    b.u8(1).floats({0.1f, 0.2f, 0.3f});
    b.floats({2.0f, 0.5f, -1.0f});
    b.u8(flags);
    return b;
}

template <class Cns>
void ReadAndWriteBack(int32_t classId) {
    ZRecordWorld w;
    Cns cns;
    cns.SetFramework(&w.fw);
    // 0x35 is 32 + 16 + 4 + 1, so both follow bits and two of the three channel bits must survive
    // the round trip.
    const ZBytes data = PoseData(0x35, classId == 71), refs = ZBytes().i32(kReference).i32(kMixer);
    CZIMemoryStream d, r;
    ZOpenStream(d, data.bytes);
    ZOpenStream(r, refs.bytes);
    ASSERT_EQ(cns.ReadData(d), 7);
    // Nothing left over means that the reader took each field at its full width; a short read
    // could otherwise go unnoticed.
    EXPECT_EQ(d.BytesRemaining(), 0u);
    ASSERT_EQ(cns.ReadRefs(r), 7);
    EXPECT_EQ(cns.GetClassID(), classId);
    EXPECT_EQ(cns.GetRelPosition(), (CZVector3{1.0f, -2.0f, 3.5f}));
    EXPECT_EQ(cns.GetScaleFactors(), (CZVector3{2.0f, 0.5f, -1.0f}));
    EXPECT_EQ(cns.GetFlags(), 0x35);
    EXPECT_FLOAT_EQ(cns.GetThreshold2(), 0.5f);
    EXPECT_EQ(cns.GetReferenceObject(), &w.reference);
    EXPECT_EQ(cns.GetConstrainedObject(), &w.constrained);
    EXPECT_GE(w.reference.GetInputProcessors().Find(&cns), 0);
    EXPECT_EQ(w.mixer.GetContributorCount(), 1);
    CZOMemoryStream out, outRefs;
    ASSERT_EQ(cns.WriteData(out), 7);
    EXPECT_EQ(out.Bytes(), data.bytes);
    ASSERT_EQ(cns.WriteRefs(outRefs), 7);
    EXPECT_EQ(outRefs.Bytes(), refs.bytes);
    // Reset has to undo both links made by ReadRefs: the contribution to the mixer and the entry
    // among the reference's input processors.
    cns.Reset();
    EXPECT_EQ(w.mixer.GetContributorCount(), 0);
    EXPECT_LT(w.reference.GetInputProcessors().Find(&cns), 0);
}

TEST(PoseCnsRecords, PoseAndGroupRecordsReadAndWriteBackByteForByte) {
    ReadAndWriteBack<CZPoseCns>(71);
    ReadAndWriteBack<CZGroupCns>(66);
}

TEST(PoseCnsRecords, TruncationsAndAReferenceOfTheWrongClassFailBeforeAnyLink) {
    const ZBytes data = PoseData(7);
    // Cuts the record at each length from 0 to one byte short of complete, with a new constraint
    // each time so that no state carries over.
    for (size_t n = 0; n < data.bytes.size(); ++n) {
        ZRecordWorld w;
        CZPoseCns cns;
        cns.SetFramework(&w.fw);
        std::vector<uint8_t> cut(data.bytes.begin(), data.bytes.begin() + static_cast<ptrdiff_t>(n));
        CZIMemoryStream d;
        ZOpenStream(d, cut);
        EXPECT_LT(cns.ReadData(d), 0) << n;
    }
    // A wrong class for the reference, a wrong class for the mixer, and a second address cut to
    // one of its four bytes. In the last two the reference itself is valid, so the checks below
    // show that it is not linked before the mixer has been resolved as well.
    for (const ZBytes& refs : {ZBytes().i32(kOther).i32(kMixer), ZBytes().i32(kReference).i32(kOther),
                               ZBytes().i32(kReference).u8(1)}) {
        ZRecordWorld w;
        CZPoseCns cns;
        cns.SetFramework(&w.fw);
        CZIMemoryStream r;
        ZOpenStream(r, refs.bytes);
        EXPECT_EQ(cns.ReadRefs(r), -4);
        EXPECT_EQ(w.mixer.GetContributorCount(), 0);
        EXPECT_EQ(w.reference.GetInputProcessors().GetCount(), 0);
        EXPECT_EQ(cns.GetReferenceObject(), nullptr);
    }
}

}  // namespace pose_cns_test
