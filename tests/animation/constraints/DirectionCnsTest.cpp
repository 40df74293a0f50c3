// Direction constraint on random poses against Eigen: the aim axis goes onto
// the direction of the target; with an up mode the up axis lands in the
// plane of that direction and the up direction, on its side; aim-only is
// Eigen's shortest rotation of the posed axis times the pose orientation.
// The edge cases and the axis-table rules in one table; the three record
// forms from hand-built bytes.
#include "animation/constraints/DirectionCns.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <random>

namespace direction_cns_test {

using V3 = Eigen::Vector3d;

V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
Eigen::Quaterniond Q(const CZOrientation& o) {
    const CZQuat q = o.GetQuat();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

struct ZRandom {
    explicit ZRandom(unsigned seed) : rng(seed) {}
    float U(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    CZVector3 V(float a, float b) { return {U(a, b), U(a, b), U(a, b)}; }
    CZOrientation O() {
        std::normal_distribution<double> n(0.0, 1.0);
        Eigen::Quaterniond q(n(rng), n(rng), n(rng), n(rng));
        q.normalize();
        CZOrientation o;
        o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
        return o;
    }
    std::mt19937 rng;
};

struct ZSetup {
    ZSetup() {
        mixer.SetTarget(&pose, 6000);
        cns.Setup(&pose, &target, &mixer);
    }
    ~ZSetup() {
        cns.Reset();
        mixer.Reset();
    }
    int32_t Commit() {
        const int32_t r = cns.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    CZFullKS pose, target;
    CZPoseMixer mixer;
    CZDirectionCns cns;
};

TEST(DirectionCns, OnRandomPosesTheAimAxisGoesOntoTheTargetDirection) {
    ZRandom r(7142);
    for (int round = 0; round < 300; ++round) {
        ZSetup s;
        const int32_t mode = round % 3;
        s.pose.SetOrientation(r.O());
        s.pose.SetPosition(r.V(-3.0f, 3.0f));
        s.target.SetPosition(r.V(-3.0f, 3.0f));
        // Aim-only scales the posed axis: uniform scale keeps O a = d exact.
        const float k = r.U(0.5f, 2.0f);
        s.pose.SetScale(mode == 0 ? CZVector3{k, k, k} : r.V(0.5f, 2.0f));
        const CZVector3 aim = r.V(-1.0f, 1.0f), up = r.V(-1.0f, 1.0f);
        s.cns.SetAimAxis(aim);
        s.cns.SetUpAxis(up);
        s.cns.SetUpMode(mode);
        s.cns.SetUpPoint(r.V(-3.0f, 3.0f));
        s.cns.SetUpVector(r.V(-1.0f, 1.0f));
        const V3 p = D(s.pose.GetPosition());
        const V3 d = (D(s.target.GetPosition()) - p).normalized();
        const V3 u = (mode == 1 ? D(s.cns.GetUpPoint()) - p : D(s.cns.GetUpVector())).normalized();
        const V3 a = D(aim).normalized(), sUp = D(up).normalized();
        // Well-conditioned cases only: nothing near parallel.
        if (std::fabs(d.dot(u)) > 0.95 || std::fabs(a.dot(sUp)) > 0.95 || a.dot(d) < -0.95) continue;
        const Eigen::Quaterniond q0 = Q(s.pose.GetOrientationRef());
        const V3 posed = q0 * D(s.pose.GetScale()).cwiseProduct(a);
        ASSERT_EQ(s.Commit(), 7);
        const Eigen::Quaterniond o = Q(s.pose.GetOrientationRef());
        EXPECT_LT((o * a - d).norm(), 1e-4) << round << " mode " << mode;
        if (mode == 0) {
            const Eigen::Quaterniond expected = Eigen::Quaterniond::FromTwoVectors(posed, d) * q0;
            EXPECT_GT(std::fabs(expected.dot(o)), 1.0 - 1e-6) << round;
        } else {
            const V3 turnedUp = o * sUp;
            EXPECT_LT(std::fabs(turnedUp.dot(d.cross(u).normalized())), 1e-4) << "in the plane of d and u";
            EXPECT_GT(turnedUp.dot(u - u.dot(d) * d), 0.0) << "on u's side";
        }
    }
}

TEST(DirectionCns, EdgeCasesAndTheAxisTable) {
    // Target on the constrained position: nothing to do in every mode.
    for (int32_t mode : {0, 1, 2}) {
        ZSetup s;
        s.pose.SetPosition({1.0f, 2.0f, 3.0f});
        s.target.SetPosition({1.0f, 2.0f, 3.0f});
        s.cns.SetUpMode(mode);
        EXPECT_EQ(s.cns.Evaluate(), 5555) << mode;
    }
    // Up vector along the aim direction: the shortest rotation is used.
    {
        ZSetup s;
        s.target.SetPosition({0.0f, 0.0f, 5.0f});
        s.cns.SetUpMode(2);
        s.cns.SetUpVector({0.0f, 0.0f, 2.0f});
        ASSERT_EQ(s.Commit(), 7);
        const Eigen::Quaterniond expected = Eigen::Quaterniond::FromTwoVectors(V3::UnitX(), V3::UnitZ());
        EXPECT_GT(std::fabs(expected.dot(Q(s.pose.GetOrientationRef()))), 1.0 - 1e-6);
    }
    // Index reading: first entry within 0.001 on every component.
    struct Read {
        CZVector3 v;
        int32_t index;
    };
    for (const Read& row :
         {Read{{1.0f, 0.0f, 0.0f}, 0}, Read{{0.0f, 0.9995f, 0.0009f}, 1}, Read{{0.0f, 0.0f, -1.0f}, 5},
          Read{{-1.0f, 0.0f, 0.0f}, 3}, Read{{0.0f, 0.998f, 0.0f}, 6}, Read{{0.0f, 0.0f, 0.001f}, 6},
          Read{{1.0f, 1.0f, 1.0f}, 6}}) {
        ZSetup s;
        s.cns.SetAimAxis(row.v);
        s.cns.SetUpAxis(row.v);
        EXPECT_EQ(s.cns.GetLong(zdirectioncns::kAimAxisIndex, 0), row.index);
        EXPECT_EQ(s.cns.GetLong(zdirectioncns::kUpAxisIndex, 0), row.index);
    }
    // Index setting: 0..5 store the entry; 6 on a table axis gives (1, 1, 1)
    // and then keeps it; other values are ignored.
    struct Set {
        CZVector3 before;
        int32_t index;
        CZVector3 after;
    };
    for (const Set& row : {Set{{1, 0, 0}, 4, {0, -1, 0}}, Set{{0, 1, 0}, 6, {1, 1, 1}},
                           Set{{1, 1, 1}, 6, {1, 1, 1}}, Set{{0.2f, 0.3f, 0}, 6, {0.2f, 0.3f, 0}},
                           Set{{0, 1, 0}, 7, {0, 1, 0}}, Set{{0, 1, 0}, -1, {0, 1, 0}}}) {
        ZSetup s;
        s.cns.SetAimAxis(row.before);
        s.cns.SetLong(zdirectioncns::kAimAxisIndex, 0, row.index);
        EXPECT_EQ(s.cns.GetAimAxis(), row.after) << row.index;
    }
    // Up mode clamps; zero vectors are ignored, the up point takes anything.
    ZSetup s;
    for (auto [in, out] : {std::pair{7, 2}, std::pair{3, 2}, std::pair{-1, 0}, std::pair{1, 1}}) {
        s.cns.SetLong(zdirectioncns::kUpMode, 0, in);
        EXPECT_EQ(s.cns.GetUpMode(), out) << in;
    }
    for (CZParamID id : {zdirectioncns::kAimAxis, zdirectioncns::kUpAxis, zdirectioncns::kUpVector}) {
        CZVector3 before, after;
        s.cns.GetVct3(id, 0, before);
        s.cns.SetVct3(id, 0, {0.0f, 0.0f, 0.0f});
        s.cns.GetVct3(id, 0, after);
        EXPECT_EQ(before, after) << id;
    }
    s.cns.SetVct3(zdirectioncns::kUpPoint, 0, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(s.cns.GetUpPoint(), (CZVector3{0.0f, 0.0f, 0.0f}));
}

TEST(DirectionCns, PortsRestPoseAndTheAxisTakenOverAfterAHandTurn) {
    ZSetup s;
    s.pose.SetPosition({0.0f, 0.0f, 0.0f});
    s.target.SetPosition({0.0f, 4.0f, 0.0f});
    EXPECT_EQ(s.cns.GetInputCount(), 3);
    EXPECT_EQ(ZGetInputPort(s.cns, 1).entity, &s.target);
    EXPECT_EQ(ZGetInputPort(s.cns, 1).id, 20002000);
    EXPECT_EQ(ZGetInputPort(s.cns, 2).entity, &s.pose);
    EXPECT_EQ(ZGetInputPort(s.cns, 2).id, 20002010);
    EXPECT_EQ(s.cns.GetInputBound(2), 5999);
    EXPECT_EQ(s.cns.GetInputBound(1), 1000000);
    EXPECT_EQ(ZGetOutputPort(s.cns, 0).id, 40400002);
    CZVector3 rest;
    s.cns.GetRestPosition(rest);
    EXPECT_EQ(rest, (CZVector3{0.0f, 2.0f, 0.0f}));
    const CZBox3D& box = s.cns.GetCachedBox();
    EXPECT_EQ(box.min, (CZVector3{-0.1f, -2.0f, -0.1f}));
    EXPECT_EQ(box.max, (CZVector3{0.1f, 2.0f, 0.1f}));
    // Turned by hand: the axis now pointing at the target becomes the aim.
    CZOrientation turn;
    turn.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 1.5707964f);
    s.pose.SetOrientation(turn);
    EXPECT_FALSE(s.cns.OnWatchedParamEdited(0, 12345));
    EXPECT_TRUE(s.cns.OnWatchedParamEdited(0, 40400012));
    EXPECT_TRUE(s.cns.GetAimAxis().IsNear({1.0f, 0.0f, 0.0f}, 1e-6f));
    // Space 3 reads the axis as the pose turns it.
    CZVector3 world;
    s.cns.GetVct3(zdirectioncns::kAimAxis, 3, world);
    EXPECT_TRUE(world.IsNear({0.0f, 1.0f, 0.0f}, 1e-6f));
}

// ---------------------------------------------------------------------------
// Records at 1.5.106, 1.5.123 and now; the current form written back.

enum Address : int32_t { kPose = 11, kTarget = 12, kMixer = 13 };

TEST(DirectionCnsRecords, TheThreeRecordFormsRead) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose, target;
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 5000);
    pose.SetStreamAddress(kPose);
    target.SetStreamAddress(kTarget);
    mixer.SetStreamAddress(kMixer);
    fw.fake.entities[kPose] = &pose;
    fw.fake.entities[kTarget] = &target;
    fw.fake.entities[kMixer] = &mixer;
    const ZBytes current = ZBytes()
                               .bits({true, false})
                               .u8('d')
                               .u8(0)
                               .bits({false, true})
                               .f32(1.0f)
                               .u8(0)
                               .floats({0, 0, 1})
                               .floats({0, -1, 0})
                               .floats({1, 2, 3})
                               .floats({0, 0, 2})
                               .u8(1)
                               .i32(7000);
    struct Form {
        int16_t build;
        ZBytes bytes;
        int32_t priority;
    };
    // Old entity records carry the name bit alone; no constraint thresholds
    // before 3.0.38; one float and one bool read and discarded.
    const Form forms[] = {
        {106, ZBytes().u8(0).bits({false, true}).f32(1.0f).f32(9.0f).u8(1).floats({0, 0, 1}), 5000},
        {123,
         ZBytes()
             .bits({false, false})
             .bits({false, true})
             .f32(1.0f)
             .f32(9.0f)
             .u8(1)
             .floats({0, 0, 1})
             .i32(6500),
         6500},
    };
    for (const Form& form : forms) {
        CZDirectionCns cns;
        CZIMemoryStream d;
        ZOpenStream(d, form.bytes.bytes, 1, 5, form.build);
        ASSERT_EQ(cns.ReadData(d), 7) << form.build;
        EXPECT_EQ(d.BytesRemaining(), 0);
        EXPECT_EQ(cns.GetAimAxis(), (CZVector3{0, 0, 1}));
        EXPECT_EQ(cns.GetPriority(), form.priority);
        EXPECT_EQ(cns.GetUpMode(), 0);
        EXPECT_EQ(cns.GetUpAxis(), (CZVector3{0, 1, 0}));
        EXPECT_EQ(cns.GetUpVector(), (CZVector3{0, 1, 0}));
    }
    {
        // The 1.5.106 priority holds even when the record is cut short.
        CZDirectionCns cns;
        CZIMemoryStream d;
        const std::vector<uint8_t> cut(forms[0].bytes.bytes.begin(), forms[0].bytes.bytes.begin() + 8);
        ZOpenStream(d, cut, 1, 5, 106);
        EXPECT_LT(cns.ReadData(d), 0);
        EXPECT_EQ(cns.GetPriority(), 5000);
    }
    const ZBytes refs = ZBytes().i32(kPose).i32(kTarget).i32(kMixer);
    {
        CZDirectionCns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream d, r;
        ZOpenStream(d, current.bytes);
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(cns.ReadData(d), 7);
        ASSERT_EQ(cns.ReadRefs(r), 7);
        EXPECT_EQ(cns.GetUpAxisIndex(), 4);
        EXPECT_EQ(cns.GetUpPoint(), (CZVector3{1, 2, 3}));
        EXPECT_EQ(cns.GetUpMode(), 1);
        EXPECT_EQ(cns.GetPriority(), 7000);
        EXPECT_EQ(cns.GetReferenceObject(), &target);
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(cns.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), current.bytes);
        ASSERT_EQ(cns.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), refs.bytes);
        cns.Reset();
    }
    // Up modes 3 to 255 in a record read as 2; every truncation fails.
    for (uint8_t mode : {3, 4, 255}) {
        ZBytes bytes = current;
        bytes.bytes[bytes.bytes.size() - 5] = mode;
        CZDirectionCns cns;
        CZIMemoryStream d;
        ZOpenStream(d, bytes.bytes);
        ASSERT_EQ(cns.ReadData(d), 7);
        EXPECT_EQ(cns.GetUpMode(), 2) << int(mode);
    }
    for (size_t n = 0; n < current.bytes.size(); ++n) {
        CZDirectionCns cns;
        CZIMemoryStream d;
        const std::vector<uint8_t> cut(current.bytes.begin(), current.bytes.begin() + static_cast<long>(n));
        ZOpenStream(d, cut);
        EXPECT_LT(cns.ReadData(d), 0) << n;
    }
    mixer.Reset();
}

}  // namespace direction_cns_test
