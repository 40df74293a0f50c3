/*
 * Checks CZFullKS, a pose made of position, orientation and scale, whose matrix and inverse are
 * kept and rebuilt only when read after a change. The setters, parameter ids, record reading and
 * CopyPoseFrom are judged by the resulting values, by the change and scale counters and by the
 * stale flags, so the order of reads and writes matters in many tests. Eigen supplies independent
 * results for the geometry, and PoseBody builds stream records by hand, which are read whole, cut
 * short and through two kinds of stream. The last tests cover pose records and drawing on a port.
 */
#include "scene/objects/FullKS.h"

#include "foundation/math/RTRay.h"
#include "scene/entity/CustomParamSet.h"
#include "tests/scene/ObjectTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>

namespace full_kstest {

// The pose's map p' = R (S p) + t, built by Eigen from the Euler angles
// (R = Rz Ry Rx).
Eigen::Affine3d EigenPose(const CZVector3& t, const CZVector3& euler, const CZVector3& s) {
    // Eigen multiplies each of these calls on the right, so the calls stand in the reverse of the
    // order in which they act: a point is scaled first, then rotated, then translated.
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    a.translate(Eigen::Vector3d(t.x, t.y, t.z));
    a.rotate(Eigen::AngleAxisd(euler.z, Eigen::Vector3d::UnitZ()) *
             Eigen::AngleAxisd(euler.y, Eigen::Vector3d::UnitY()) *
             Eigen::AngleAxisd(euler.x, Eigen::Vector3d::UnitX()));
    a.scale(Eigen::Vector3d(s.x, s.y, s.z));
    return a;
}

// Compares component by component with an absolute tolerance, since the pose works in floats and
// Eigen here in doubles.
void ExpectNear(const CZVector3& got, const Eigen::Vector3d& want, double eps) {
    EXPECT_NEAR(got.x, want.x(), eps) << "x: got " << got.x << " want " << want.x();
    EXPECT_NEAR(got.y, want.y(), eps) << "y: got " << got.y << " want " << want.y();
    EXPECT_NEAR(got.z, want.z(), eps) << "z: got " << got.z << " want " << want.z();
}

// The angles are in radians, like those given to Eigen's AngleAxisd, so the same numbers can feed
// both sides of a comparison.
CZOrientation Euler(float x, float y, float z) {
    CZOrientation o;
    o.SetEulerXYZ(x, y, z);
    return o;
}

// A pose record after the entity fields of a 5.0.7 stream (no name, no
// custom parameters).
// The orientation byte's bit 0 announces Euler angles, bit 1 a quaternion
// (the other bits mean nothing); the auxiliary byte's bit 0 the records.
ZBytes PoseBody(bool aux, uint8_t orientation = 0x01, uint8_t auxByte = 0x00) {
    // With Euler angles only, the body takes 39 bytes: three flag bytes and three vectors of
    // twelve. The auxiliary records add 24 bytes after the position flag and 24 at the end, 87 in
    // all.
    ZBytes b;
    b.U8(0x00);                                           // entity: no name, no custom parameters
    b.F32s({1.0f, 2.0f, 3.0f});                           // position
    b.U8(static_cast<uint8_t>(auxByte | (aux ? 1 : 0)));  // auxiliary records follow
    if (aux) b.F32s({1, 2, 3, 4, 5, 6});
    b.U8(orientation);
    // With both bits set the Euler angles come first and the quaternion follows; with neither set
    // the scale comes straight after the flag byte.
    if (orientation & 1) b.F32s({0.5f, 0.0f, 0.25f});                // Euler angles
    if (orientation & 2) b.F32s({0.875f, 0.25f, -0.375f, 0.1875f});  // quaternion w, x, y, z
    b.F32s({0.0f, -0.005f, 2.0f});                                   // scale, floored on reading
    if (aux) b.F32s({7, 8, 9, 10, 11, 12});
    return b;
}

TEST(FullKS, IsAPropertyNeverFoundByName) {
    CZFullKS pose;
    EXPECT_TRUE(pose.IsKindOf(1) && pose.IsKindOf(4) && pose.IsKindOf(5) && pose.IsKindOf(48) &&
                pose.IsKindOf(49));
    EXPECT_FALSE(pose.IsKindOf(6));
    EXPECT_EQ(pose.GetClassID(), 49);
    EXPECT_TRUE(pose.IsProperty());
    EXPECT_FALSE(pose.IsObject());
    EXPECT_FALSE(pose.IsExposedByName());
    EXPECT_TRUE(pose.MayReplaceInPlace());
    EXPECT_EQ(pose.GetRecordTag(), 4002);
    EXPECT_EQ(pose.GetRecordEndTag(), 4003);
    // A fresh pose needs no rebuilding: its matrix is already the identity, which is what a
    // default CZMatrix4 holds.
    EXPECT_FALSE(pose.IsMatrixStale());
    EXPECT_EQ(pose.GetMatrix(), CZMatrix4{});
}

TEST(FullKS, CountersMoveExactlyOnRealChanges) {
    struct Step {
        const char* what;
        void (*apply)(CZFullKS&);
        int32_t changeDelta;
        int32_t scaleDelta;
    };
    // The steps run on one pose in this order, and several depend on what the step before left
    // behind: each "same" step repeats the values just set, so its deltas must be 0.
    const Step steps[] = {
        {"position",
         [](CZFullKS& p) {
             p.SetPosition({1, 2, 3});
         },
         1, 0},
        {"same position", [](CZFullKS& p) { p.SetPositionXYZ(1, 2, 3); }, 0, 0},
        {"one component", [](CZFullKS& p) { p.SetPositionY(5); }, 1, 0},
        {"zero translation",
         [](CZFullKS& p) {
             p.Translate({0, 0, 0});
         },
         0, 0},
        {"translation",
         [](CZFullKS& p) {
             p.Translate({1, 0, 0});
         },
         1, 0},
        {"orientation", [](CZFullKS& p) { p.SetOrientation(Euler(0.5f, 0, 0)); }, 1, 0},
        {"same orientation", [](CZFullKS& p) { p.SetOrientation(Euler(0.5f, 0, 0)); }, 0, 0},
        {"scale floored",
         [](CZFullKS& p) {
             // Components too close to zero are moved out to 0.01 with their sign kept, and zero
             // becomes +0.01, which gives (0.01, -0.01, 2). The next step's 0.001 and -0.002 are
             // floored to the same values, so they count as no change.
             p.SetScale({0.0f, -0.005f, 2.0f});
         },
         1, 1},
        {"same scale after the floor", [](CZFullKS& p) { p.SetScaleXYZ(0.001f, -0.002f, 2.0f); }, 0, 0},
        {"scale component", [](CZFullKS& p) { p.SetScaleZ(3.0f); }, 1, 1},
        {"multiplied scale",
         [](CZFullKS& p) {
             // By now the scale is (0.01, -0.01, 3), and the product (0.02, -0.02, 3) is the scale
             // expected after the last step.
             p.MultiplyScale({2, 2, 1});
         },
         1, 1},
        {"multiplied by one",
         [](CZFullKS& p) {
             p.MultiplyScale({1, 1, 1});
         },
         0, 0},
    };
    CZFullKS pose;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Reading both matrices makes them current, so a stale flag found after the step must come
        // from the step itself.
        pose.GetMatrix();
        CZMatrix4 inverse;
        pose.GetInverseMatrix(inverse);
        const int32_t change = pose.GetChangeCounter(), scale = pose.GetScaleCounter();
        step.apply(pose);
        EXPECT_EQ(pose.GetChangeCounter() - change, step.changeDelta);
        EXPECT_EQ(pose.GetScaleCounter() - scale, step.scaleDelta);
        EXPECT_EQ(pose.IsMatrixStale(), step.changeDelta != 0);
        EXPECT_EQ(pose.IsInverseStale(), step.changeDelta != 0);
    }
    EXPECT_EQ(pose.GetScale(), (CZVector3{0.02f, -0.02f, 3.0f}));
    // The position went from (1, 2, 3) to y = 5 and then one unit along x, which gives (2, 5, 3).
    EXPECT_EQ(pose.GetPosition(), (CZVector3{2, 5, 3}));
}

TEST(FullKS, MatricesMatchTheScaledRotatedTranslatedMap) {
    const CZVector3 t{1.5f, -2.0f, 0.25f}, e{0.3f, -0.7f, 1.1f}, s{2.0f, -0.5f, 0.75f};
    CZFullKS pose;
    pose.SetPosition(t);
    pose.SetOrientation(Euler(e.x, e.y, e.z));
    pose.SetScale(s);
    const Eigen::Affine3d oracle = EigenPose(t, e, s);
    // Reading the matrix must not rebuild the inverse as well; each has its own stale flag.
    const CZMatrix4& m = pose.GetMatrix();
    EXPECT_FALSE(pose.IsMatrixStale());
    EXPECT_TRUE(pose.IsInverseStale()) << "each matrix is rebuilt only when read";
    // The pose stores its matrix for row vectors and Eigen for column vectors, so one is the
    // transpose of the other and the indices are swapped.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], oracle.linear()(c, r), 1e-6) << r << "," << c;

    const CZVector3 p{0.5f, 4.0f, -3.0f};
    CZVector3 out;
    pose.TransformPoint(p, out);
    ExpectNear(out, oracle * Eigen::Vector3d(p.x, p.y, p.z), 1e-5);
    // A vector takes the rotation and scale but not the translation, hence only the linear part on
    // Eigen's side.
    CZVector3 v = p;
    pose.TransformVectorInPlace(v);
    ExpectNear(v, oracle.linear() * Eigen::Vector3d(p.x, p.y, p.z), 1e-5);

    // Going back through the inverse must give p again, both for the point and for the vector
    // transformed above.
    CZVector3 back;
    pose.InverseTransformPoint(out, back);
    ExpectNear(back, Eigen::Vector3d(p.x, p.y, p.z), 1e-5);
    CZVector3 direction = v;
    pose.InverseTransformVectorInPlace(direction);
    ExpectNear(direction, Eigen::Vector3d(p.x, p.y, p.z), 1e-5);

    // A normal of another pose's space, in this pose's space: the inverse
    // transpose of the map between the spaces.
    CZFullKS other;
    // The unequal scale of the other pose matters here: under a uniform scale a normal keeps the
    // same direction as an ordinary vector, and a wrong formula could pass.
    other.SetOrientation(Euler(-0.4f, 0.2f, 0.9f));
    other.SetScale({0.5f, 3.0f, 1.0f});
    other.SetPosition({4, 5, 6});
    const Eigen::Affine3d otherOracle = EigenPose({4, 5, 6}, {-0.4f, 0.2f, 0.9f}, {0.5f, 3.0f, 1.0f});
    CZVector3 n{0.0f, 0.6f, 0.8f};
    pose.NormalFromKS(n, other);
    // Leads from the other pose's space to their common parent and from there into this pose's
    // space. The normal is compared without normalising, so its length has to match too.
    const Eigen::Matrix3d between = oracle.linear().inverse() * otherOracle.linear();
    ExpectNear(n, between.inverse().transpose() * Eigen::Vector3d(0.0, 0.6, 0.8), 1e-4);

    CZVector3 q;
    pose.PointFromKS({1, 1, 1}, other, q);
    ExpectNear(q, oracle.inverse() * (otherOracle * Eigen::Vector3d(1, 1, 1)), 1e-4);
}

TEST(FullKS, RayAndOrientationGoIntoPoseSpace) {
    CZFullKS pose;
    pose.SetPosition({10, 0, 0});
    pose.SetOrientation(Euler(0, 0, 1.5707964f));
    pose.SetScale({2, 2, 2});
    CZRTRay ray;
    ray.origin = {10, 4, 0};
    ray.direction = {0, 3, 0};
    ray.tMin = 0.5f;
    ray.tMax = 9.0f;
    CZRTRay local;
    pose.RayToLocal(ray, local);
    // Worked by hand: (10, 4, 0) less the position is (0, 4, 0), the quarter turn back about z
    // makes it (4, 0, 0), and the scale of 2 halves it to (2, 0, 0). The direction (0, 3, 0)
    // becomes (1.5, 0, 0) in the same way, so 1.5 is kept as the length and (1, 0, 0) as the unit
    // direction.
    ExpectNear(local.origin, Eigen::Vector3d(2, 0, 0), 1e-5);
    ExpectNear(local.direction, Eigen::Vector3d(1, 0, 0), 1e-5);
    EXPECT_NEAR(local.directionLength, 1.5f, 1e-6) << "the length in pose space before normalising";
    ExpectNear(local.reverseDirection, Eigen::Vector3d(-1, 0, 0), 1e-5);
    EXPECT_NEAR(local.invDirection.x, 1.0f, 1e-5);
    // The turn by a rounded quarter circle may leave y slightly off zero, so the reciprocal is
    // only required to be huge, not infinite.
    EXPECT_GT(std::fabs(local.invDirection.y), 1e6f);
    // The limits are copied as they are, although the direction has been normalised;
    // directionLength holds the factor between the two measures.
    EXPECT_EQ(local.tMin, 0.5f);
    EXPECT_EQ(local.tMax, 9.0f);

    CZFullKS plain;
    // Without a rotation the zero components stay exactly zero, so here the reciprocal can be
    // checked for infinity.
    plain.SetScale({4, 4, 4});
    plain.RayToLocal(ray, local);
    EXPECT_EQ(local.direction, (CZVector3{0, 1, 0}));
    EXPECT_TRUE(std::isinf(local.invDirection.x)) << "a zero component has an infinite reciprocal";

    // The pose's own turn is taken off the world orientation, 2.0 - 1.5708 = 0.4292 about z, and
    // its scale plays no part.
    CZOrientation world = Euler(0, 0, 2.0f), localOri;
    pose.WorldToLocalOrientation(world, localOri);
    EXPECT_NEAR(localOri.GetEuler().z, 2.0f - 1.5707964f, 1e-5);
}

TEST(FullKS, ApplyTransformActsInTheParentFrameAfterThePose) {
    CZFullKS pose;
    pose.SetPosition({1, 0, 0});
    pose.SetScale({1, -2, 1});
    CZMatrix4 shift;
    // Row 3 of a matrix holds the translation, and the rest of this one is still the identity.
    shift.SetRow(3, {0, 5, 0});
    const int32_t before = pose.GetChangeCounter();
    pose.ApplyTransform(shift, nullptr);
    EXPECT_EQ(pose.GetPosition(), (CZVector3{1, 5, 0}));
    // A matrix alone cannot tell a mirrored axis from a different rotation, so the negative y has
    // to be carried over from the scale the pose had before.
    EXPECT_EQ(pose.GetScale(), (CZVector3{1, -2, 1})) << "the sign comes from the pose's own scale";
    EXPECT_EQ(pose.GetChangeCounter(), before + 1) << "only the position moved";

    CZMatrix4 grow;
    // The growth acts about the parent's origin and so moves the position as well: y goes from 5
    // to 15 while the scale goes from -2 to -6. Had it acted in the pose's own frame, the position
    // would have stayed.
    grow.m[0][0] = grow.m[1][1] = grow.m[2][2] = 3.0f;
    pose.ApplyTransform(grow, nullptr);
    EXPECT_NEAR(pose.GetPosition().y, 15.0f, 1e-5);
    EXPECT_NEAR(pose.GetScale().y, -6.0f, 1e-5);
}

TEST(FullKS, ParametersReadAndWriteByIdWithKindsAndUnits) {
    CZFullKS pose;
    struct Row {
        CZParamID id;
        CZValueKind kind;
        int32_t unit;
    };
    // An unknown or plain id is told from the pose's own by its kind: the last row has kind None
    // and unit 0.
    const Row rows[] = {{20002000, CZValueKind::Vct3, 1},  {20002001, CZValueKind::Float, 1},
                        {20002002, CZValueKind::Float, 1}, {20002003, CZValueKind::Float, 1},
                        {20002004, CZValueKind::Ori, 9},   {20002005, CZValueKind::Vct3, 8},
                        {20002006, CZValueKind::Float, 8}, {20002007, CZValueKind::Float, 8},
                        {20002008, CZValueKind::Float, 8}, {20002009, CZValueKind::Ori, 9},
                        {20002010, CZValueKind::None, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(pose.GetParamType(r.id), r.kind) << r.id;
        EXPECT_EQ(pose.GetParamUnit(r.id), r.unit) << r.id;
    }

    pose.SetVct3(20002000, 0, {1, 2, 3});
    // The ids 20002001 to 20002003 are the components of 20002000, so writing the third changes
    // only z of the vector just set.
    pose.SetFloat(20002003, 0, 9.0f);
    EXPECT_EQ(pose.GetFloat(20002001, 0), 1.0f);
    EXPECT_EQ(pose.GetPosition(), (CZVector3{1, 2, 9}));
    // Writing by id passes through the same floor as the setters: x goes from 0 to 0.01, and the
    // later z of -0.001 becomes -0.01.
    pose.SetVct3(20002005, 0, {0.0f, 4.0f, 5.0f});
    pose.SetFloat(20002008, 0, -0.001f);
    CZVector3 scale;
    pose.GetVct3(20002005, 0, scale);
    EXPECT_EQ(scale, (CZVector3{0.01f, 4.0f, -0.01f}));
    EXPECT_EQ(pose.GetFloat(20002007, 0), 4.0f);

    pose.SetOri(20002004, 0, Euler(0.25f, 0, 0));
    CZOrientation o;
    pose.GetOri(20002004, 0, o);
    EXPECT_FLOAT_EQ(o.GetEuler().x, 0.25f);
    // The auxiliary value of the orientation is no separate storage: writing it moves the pose.
    pose.SetParamAux(20002004, 0, {7, 7, 7});
    CZVector3 pivot;
    pose.GetParamAux(20002004, 0, pivot);
    EXPECT_EQ(pivot, (CZVector3{7, 7, 7})) << "the orientation's pivot is the position";

    // 20002009 is only declared: it reads and writes the custom parameters.
    CZOrientation declared;
    declared.SetEulerXYZ(0.0f, 0.0f, 0.0f);
    CZTypedValue v;
    v.SetOriEuler({0.1f, 0, 0});
    // The custom parameter has to exist under this id first; the write below then replaces its 0.1
    // with 0.6.
    pose.EnsureCustomParams().Add(20002009, "o", v);
    pose.SetOri(20002009, 0, Euler(0.6f, 0, 0));
    pose.GetOri(20002009, 0, declared);
    EXPECT_FLOAT_EQ(declared.GetEuler().x, 0.6f);
    EXPECT_FLOAT_EQ(pose.GetOrientation().GetEuler().x, 0.25f) << "the pose's own orientation is untouched";
}

TEST(FullKS, WritabilityFollowsTheOneObjectThatOwnsThePose) {
    CZFullKS pose;
    // No owner: writable, not animatable.
    EXPECT_TRUE(pose.IsParamWritable(20002000));
    EXPECT_FALSE(pose.IsParamAnimatable(20002000));
    EXPECT_TRUE(pose.IsParamAnimatable(20002010) && pose.IsParamWritable(30000000));
    EXPECT_FALSE(pose.IsParamWritable(-2));

    CZTestObject object;
    // Moving and rotating are forbidden but scaling is allowed, so the scale ids must answer
    // differently from the others.
    object.canMove = false;
    object.canScale = true;
    object.canRotate = false;
    object.SetKS(&pose);
    // Position and orientation ids are refused, and so is 20002009, although its value lives in
    // the custom parameters.
    for (CZParamID id : {20002000, 20002001, 20002002, 20002003, 20002004, 20002009}) {
        EXPECT_FALSE(pose.IsParamWritable(id)) << id;
        EXPECT_FALSE(pose.IsParamAnimatable(id)) << id;
    }
    for (CZParamID id : {20002005, 20002006, 20002007, 20002008}) {
        EXPECT_TRUE(pose.IsParamWritable(id)) << id;
        EXPECT_TRUE(pose.IsParamAnimatable(id)) << id;
    }

    // With two owners neither one decides: all ten ids answer as they would with no owner,
    // writable but not animatable, even the scale ids that the first object let animate.
    CZTestObject second;
    second.SetKS(&pose);
    for (CZParamID id = 20002000; id <= 20002009; ++id) {
        EXPECT_TRUE(pose.IsParamWritable(id)) << id;
        EXPECT_FALSE(pose.IsParamAnimatable(id)) << id;
    }
}

TEST(FullKS, RelatedParametersFollowTheTable) {
    CZFullKS pose;
    struct Case {
        CZParamID a, b;
        bool related;
    };
    // The relation depends on direction: 20002022 is related to 20002023 but not the other way
    // round. A vector and its component are related both ways, two components of one vector are
    // not, and an id outside the table is related to itself.
    const Case cases[] = {
        {20002001, 20002002, false}, {20002001, 20002011, true},  {20002022, 20002023, true},
        {20002023, 20002022, false}, {20002009, 20002004, false}, {20002000, 20002003, true},
        {20002003, 20002000, true},  {20002006, 20002007, false}, {20002004, 20002012, true},
        {20002004, 20002000, false}, {20002010, 20002004, true},  {20002011, 20002004, false},
        {20002012, 20002008, true},  {20002020, 20002021, false}, {20002000, -2, true},
        {30000001, 30000001, true},  {30000001, 30000002, false}, {20002000, 20002023, true},
    };
    for (const Case& c : cases) EXPECT_EQ(pose.ParamsRelated(c.a, c.b), c.related) << c.a << " ~ " << c.b;
}

TEST(FullKS, RecordsReadWithAndWithoutAuxiliaryRecordsAndFloorTheScale) {
    for (bool aux : {false, true}) {
        SCOPED_TRACE(aux ? "with auxiliary records" : "without");
        const Bytes bytes = PoseBody(aux).b;
        ZVersionedInput input(bytes, 5, 0, 7);
        CZFullKS pose;
        // The auxiliary records exist before the read, so the run without them also shows that
        // reading removes those the pose had.
        pose.CreatePositionAux();  // read again: the stream decides
        pose.CreateScaleAux();
        EXPECT_EQ(pose.ReadData(input.in), 7);
        EXPECT_EQ(input.in.BytesRemaining(), 0) << "exactly the record's bytes are read";
        EXPECT_EQ(pose.GetPosition(), (CZVector3{1, 2, 3}));
        EXPECT_FLOAT_EQ(pose.GetOrientation().GetEuler().z, 0.25f);
        EXPECT_EQ(pose.GetScale(), (CZVector3{0.01f, -0.01f, 2.0f}));
        // A whole record counts as one change, not one for each part that was read.
        EXPECT_EQ(pose.GetChangeCounter(), 1);
        EXPECT_EQ(pose.GetScaleCounter(), 1);
        EXPECT_TRUE(pose.IsMatrixStale() && pose.IsInverseStale());
        ASSERT_EQ(pose.GetPositionAux() != nullptr, aux);
        ASSERT_EQ(pose.GetScaleAux() != nullptr, aux);
        if (aux) {
            // Six floats make two vectors, so 4, 5, 6 is the second of the position and 7, 8, 9
            // the first of the scale.
            EXPECT_EQ((*pose.GetPositionAux())[1], (CZVector3{4, 5, 6}));
            EXPECT_EQ((*pose.GetScaleAux())[0], (CZVector3{7, 8, 9}));
        }
    }
}

TEST(FullKS, ATruncatedRecordFailsButLeavesAConsistentPose) {
    const Bytes whole = PoseBody(false).b;
    // Position and orientation are complete, and the twelve bytes of the scale end after one and a
    // half floats.
    const Bytes bytes(whole.begin(), whole.end() - 6);  // the scale is cut short
    ZVersionedInput input(bytes, 5, 0, 7);
    CZFullKS pose;
    EXPECT_EQ(pose.ReadData(input.in), -4);
    // The failed read still counts as a change and marks the matrix stale, because the parts read
    // before the cut are already in the pose.
    EXPECT_EQ(pose.GetChangeCounter(), 1);
    EXPECT_TRUE(pose.IsMatrixStale());
    const CZVector3 s = pose.GetScale();
    // The floor holds even when the scale could not be read in full, so no component is left near
    // zero.
    for (float c : {s.x, s.y, s.z}) EXPECT_GE(std::fabs(c), 0.01f);
}

// The same bytes through a stream that does not lend its memory.
struct ZFieldByFieldInput {
    struct Stream : CZIMemoryStream {
        Stream(const uint8_t* data, size_t size) : CZIMemoryStream(data, size) { LendMemory(false); }
    };
    explicit ZFieldByFieldInput(const Bytes& bytes) : in(bytes.data(), bytes.size()) {
        // Both kinds of stream must announce the same version, or a difference in the results
        // could come from the format and not from the way of reading.
        in.SetVersion(5, 0, 7, 0);
        in.SetPhase(2);
        in.SetPartsMask(3);
    }
    Stream in;
};

TEST(FullKS, ARecordReadsAlikeFromLentMemoryAndFieldByField) {
    // A stream over memory hands a vector's twelve bytes over at once; a
    // stream that does not lend its memory reads them float by float. Cut
    // anywhere, both must leave the same pose and the same result (the
    // field-by-field read keeps the floats it got before the cut).
    // Every orientation form (none is a format mismatch), and flag bytes
    // with bits that mean nothing set.
    struct ZForm {
        bool aux;
        uint8_t orientation;
        uint8_t auxByte;
    };
    // The odd bytes follow the bit rule: 0x05 means Euler angles, 0xFE and 0xFA a quaternion, and
    // 0xFC and 0x00 neither. Auxiliary byte 0xF0 has bit 0 clear and announces no records.
    const ZForm forms[] = {{false, 0x01, 0x00}, {true, 0x01, 0x00},  {false, 0x02, 0x00}, {false, 0x03, 0x00},
                           {true, 0x03, 0x00},  {false, 0x05, 0xF0}, {false, 0xFE, 0x02}, {true, 0xFA, 0x80},
                           {false, 0x00, 0x00}, {false, 0xFC, 0x00}};
    for (const ZForm& form : forms) {
        const bool aux = form.aux;
        const Bytes whole = PoseBody(aux, form.orientation, form.auxByte).b;
        // The cuts run from an empty stream up to and including the whole record, so each boundary
        // between fields and each place inside one is tried.
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << (aux ? "aux, " : "") << "orientation byte "
                                              << int{form.orientation} << ", cut at " << cut);
            const Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            ZVersionedInput lent(bytes, 5, 0, 7);
            ZFieldByFieldInput copied(bytes);
            CZFullKS a, b;
            // Both poses start from a position the record does not contain, so components left
            // unread show up as 9 and must be the same ones in both.
            a.SetPosition({9, 9, 9});
            b.SetPosition({9, 9, 9});
            EXPECT_EQ(a.ReadData(lent.in), b.ReadData(copied.in));
            EXPECT_EQ(lent.in.BytesRemaining(), copied.in.BytesRemaining());
            EXPECT_EQ(a.GetPosition(), b.GetPosition());
            EXPECT_EQ(a.GetScale(), b.GetScale());
            // Both brought to the same point (Euler angles synced), then the
            // stored numbers and flags as they are.
            const CZOrientation& oa = a.GetOrientationRef();
            const CZOrientation& ob = b.GetOrientationRef();
            EXPECT_EQ(oa.GetFlags(), ob.GetFlags());
            EXPECT_EQ(oa.RawQuat(), ob.RawQuat());
            EXPECT_EQ(oa.RawEuler(), ob.RawEuler());
            EXPECT_EQ(a.GetChangeCounter(), b.GetChangeCounter());
            EXPECT_EQ(a.GetPositionAux() != nullptr, b.GetPositionAux() != nullptr);
            // After a complete read the two poses are also written out, which compares what the
            // getters above do not show, such as the contents of the auxiliary records.
            if (cut == whole.size()) {
                ZCurrentOutput wa, wb;
                ASSERT_EQ(a.WriteRecord(wa.out), 7);
                ASSERT_EQ(b.WriteRecord(wb.out), 7);
                EXPECT_EQ(wa.out.Bytes(), wb.out.Bytes());
            }
        }
    }
}

TEST(FullKS, TheInverseMadeOnFirstUseAnswersAsAnInverseKeptAllAlong) {
    // The inverse's block is made the first time it is rebuilt or copied;
    // a pose that never needed one answers the identity. Copying from a
    // pose without the block onto one with it must not keep the old inverse.
    CZFullKS fresh;
    CZMatrix4 m;
    // The matrix is spoilt beforehand, so an identity found in it must have been written by the
    // call.
    m.m[0][0] = 5.0f;
    fresh.GetInverseMatrix(m);
    EXPECT_EQ(m, CZMatrix4()) << "a fresh pose's inverse is the identity";
    EXPECT_FALSE(fresh.IsInverseStale());

    CZFullKS moved;
    moved.SetPosition({1, 2, 3});
    moved.SetScale({2, 4, 8});
    CZVector3 p;
    // (3, 6, 11) less the position is (2, 4, 8), and dividing by the scale gives (1, 1, 1). The
    // call also rebuilds the inverse, so the pose now holds one that the copy below has to
    // replace.
    moved.InverseTransformPoint({3, 6, 11}, p);
    ExpectNear(p, Eigen::Vector3d(1, 1, 1), 1e-6);
    EXPECT_FALSE(moved.IsInverseStale());

    moved.CopyPoseFrom(fresh);  // the source's inverse is current: the identity
    EXPECT_FALSE(moved.IsInverseStale());
    moved.GetInverseMatrix(m);
    EXPECT_EQ(m, CZMatrix4());
    // The point must come back unchanged; with the old inverse still in place it would be (1, 1,
    // 1) again.
    moved.InverseTransformPoint({3, 6, 11}, p);
    EXPECT_EQ(p, (CZVector3{3, 6, 11}));

    CZFullKS other;
    other.SetPosition({1, 0, 0});
    // Reading the inverse first makes it current, so the copy below has a real inverse to take
    // over.
    other.GetInverseMatrix(m);
    fresh.CopyPoseFrom(other);  // a current inverse is copied into a new block
    EXPECT_FALSE(fresh.IsInverseStale());
    CZMatrix4 copied;
    fresh.GetInverseMatrix(copied);
    EXPECT_EQ(copied, m);
}

TEST(FullKS, CurrentRecordsWriteAndReadBackByteForByte) {
    for (bool aux : {false, true}) {
        CZFullKS pose;
        pose.SetPosition({1, -2, 3});
        pose.SetOrientation(Euler(0.1f, 0.2f, 0.3f));
        pose.SetScale({2, 3, -4});
        if (aux) {
            pose.CreatePositionAux();
            pose.CreateScaleAux();
            (*pose.GetPositionAux())[0] = {1, 1, 1};
            (*pose.GetScaleAux())[1] = {2, 2, 2};
        }
        ZCurrentOutput first;
        ASSERT_EQ(pose.WriteRecord(first.out), 7);
        const Bytes& bytes = first.out.Bytes();
        ASSERT_GE(bytes.size(), 2u);
        // The record opens with its tag, low byte first.
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), 4002);

        ZVersionedInput input(bytes, 5, 0, 7);
        uint16_t tag = 0;
        // The tag has to be taken off the stream first, because ReadRecord goes on from the bytes
        // after it.
        ASSERT_EQ(input.in.ReadTag(tag), 7);
        CZFullKS copy;
        ASSERT_EQ(copy.ReadRecord(input.in), 7);
        ZCurrentOutput second;
        ASSERT_EQ(copy.WriteRecord(second.out), 7);
        // Comparing the bytes covers all that the record holds, including the auxiliary values,
        // without naming each field.
        EXPECT_EQ(second.out.Bytes(), bytes);
    }
}

TEST(FullKS, CopyPoseFromTakesCurrentMatricesWithoutRebuilding) {
    CZFullKS source;
    source.SetPosition({3, 4, 5});
    source.SetOrientation(Euler(0.4f, 0.5f, 0.6f));
    source.SetScale({2, 2, 2});
    source.GetMatrix();  // current; the inverse stays stale

    CZFullKS copy;
    copy.CopyPoseFrom(source);
    EXPECT_FALSE(copy.IsMatrixStale()) << "a current matrix is copied";
    EXPECT_TRUE(copy.IsInverseStale()) << "a stale one is marked stale";
    // The copy counts as one change of the target; the source's own counter, already moved by
    // three setters, is not taken over.
    EXPECT_EQ(copy.GetChangeCounter(), 1);
    EXPECT_EQ(copy.GetScaleCounter(), 1);
    CZVector3 a, b;
    source.TransformPoint({1, 2, 3}, a);
    copy.TransformPoint({1, 2, 3}, b);
    // The results may be compared exactly, because both poses use the same matrix numbers and
    // nothing was computed again.
    EXPECT_EQ(a, b);

    CZFullKS updated;
    CZTypedValue v;
    v.SetLong(1);
    updated.EnsureCustomParams().Add(10500001, "n", v);
    // The source has no custom parameters, so the one added here must be gone afterwards, while
    // the set itself remains with a count of 0.
    updated.UpdateFrom(source);
    EXPECT_EQ(updated.GetCustomParams()->GetCount(), 0) << "UpdateFrom drops the custom parameters first";
    EXPECT_EQ(updated.GetPosition(), (CZVector3{3, 4, 5}));
}

TEST(FullKS, PoseRecordsNoticeAChangeThatLeftThePoseEqual) {
    CZFullKS pose;
    pose.SetPosition({1, 2, 3});
    CZPoseRecord record;
    // The record keeps the pose's values and its change counter. EqualsChangedKS is true only when
    // the counter has moved and the values still agree, so an untouched pose gives false although
    // it is equal.
    record.SetFromKS(pose);
    EXPECT_FALSE(record.EqualsChangedKS(pose)) << "the counter has not moved";
    // The step is tiny, yet large enough to be a different float near 3, so the setter counts it
    // as a change.
    pose.SetPosition({1, 2, 3.000001f});
    EXPECT_TRUE(record.EqualsChangedKS(pose)) << "moved, but still equal within the tolerance";
    pose.SetPosition({1, 2, 4});
    EXPECT_FALSE(record.EqualsChangedKS(pose));
    // The position goes back to the recorded one, which leaves the orientation as the only
    // difference. Half the angle enters the quaternion, so x is about 0.005, well above the
    // tolerance.
    pose.SetPosition({1, 2, 3});
    pose.SetOrientation(Euler(0.01f, 0, 0));
    EXPECT_FALSE(record.EqualsChangedKS(pose)) << "the quaternion moved by more than 1e-4";
}

TEST(FullKS, PortDrawingPushesThePoseAndColoursTheTripodByMarks) {
    CZFullKS pose;
    pose.SetPosition({1, 2, 3});
    CZRecordingPort port;
    // Pushing makes two calls, saving the port's matrix and multiplying the pose's onto it, and
    // PopFromPort must follow to restore the saved one.
    pose.PushOnPort(port);
    pose.PopFromPort(port);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"PushMatrix", "MultMatrix", "PopMatrix"}));
    ASSERT_EQ(port.lastMatrix.size(), 16u);
    // Entry 12 is row 3, column 0 of the flat matrix (3 * 4 + 0), the x of the position, and entry
    // 14 is its z.
    EXPECT_EQ(port.lastMatrix[12], 1.0f) << "row 3 holds the position, column-major for the port";
    EXPECT_EQ(port.lastMatrix[14], 3.0f);

    CZTestObject owner;
    owner.SetKS(&pose);
    // The tripod is drawn once before and once after the mark. The mark is set on the owner and
    // not on the pose, so the second drawing shows that the pose asks the object that uses it.
    pose.DrawAxisTripod(port);
    owner.MarkParam(-2, 0);
    pose.DrawAxisTripod(port);
    ASSERT_EQ(port.tripods.size(), 2u);
    EXPECT_EQ(port.tripods[0].c, 0.0f);
    EXPECT_FALSE(port.tripods[0].arrows);
    EXPECT_EQ(port.tripods[1].c, 0.5f);
    EXPECT_TRUE(port.tripods[1].arrows);
    EXPECT_EQ(port.tripods[1].length, 1.0f);
}

}  // namespace full_kstest
