// Distance constraint: on random positions the object lands on the line from
// the reference through it at the stored distance (Eigen, double); the edge
// cases (negative distance, coinciding objects, the last direction) in one
// table; a drag recaptures the distance, other edits do not; ports, rest
// frame and gizmo box; hand-built records read and written back byte for
// byte, every truncation failing.
#include "animation/constraints/DistCns.h"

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
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace dist_cns_test {

using V3 = Eigen::Vector3d;

// Widens to double, so rounding in the expected values stays far below the float tolerances they
// are compared with.
V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// One constraint wired to a posed object, a reference and a mixer. The mixer is given its target
// before cns.Setup receives it, and the destructor takes the links down in the reverse order,
// constraint first, while all four members are still alive.
struct ZSetup {
    ZSetup() {
        mixer.SetTarget(&pose, 2000);
        cns.Setup(&pose, &reference, &mixer);
    }
    ~ZSetup() {
        cns.Reset();
        mixer.Reset();
    }
    // One full step: the constraint evaluates first, then the mixer, and callers look at the pose
    // only after both. The mixer's result is checked here; the constraint's is returned so that
    // each test can assert on it.
    int32_t Commit() {
        const int32_t r = cns.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    CZFullKS pose, reference;
    CZPoseMixer mixer;
    CZDistCns cns;
};

TEST(DistCns, OnRandomPositionsTheObjectLiesAtTheDistanceOnTheLineFromTheReference) {
    // The fixed seed repeats the same cases on every run with a given standard library, so the
    // round number printed on failure is enough to find the case again.
    std::mt19937 rng(67);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f), len(0.0f, 8.0f);
    for (int round = 0; round < 300; ++round) {
        ZSetup s;
        // Braced initialisers are evaluated left to right, so the order of the random draws is
        // defined; plain function arguments would not guarantee that.
        const CZVector3 p{u(rng), u(rng), u(rng)}, r{u(rng), u(rng), u(rng)};
        const float distance = len(rng);
        s.pose.SetPosition(p);
        s.reference.SetPosition(r);
        s.cns.SetFloat(zdistcns::kDistance, 0, distance);
        // Worked example: r = (0, 0, 0), p = (3, 4, 0) and distance 2.5 give the unit direction
        // (0.6, 0.8, 0) and the result (1.5, 2, 0). The value is built from p and r, not from the
        // pose, which Commit moves.
        const V3 expected = D(r) + distance * (D(p) - D(r)).normalized();
        ASSERT_EQ(s.Commit(), 7);
        EXPECT_LT((D(s.pose.GetPosition()) - expected).norm(), 1e-4) << round;
        // The stored direction is the raw difference, not normalised, hence the exact comparison.
        // It is checked before the second Commit, which starts from the moved position.
        EXPECT_EQ(s.cns.GetLastDirection(), p - r);
        // Evaluated again where it now is, it stays.
        ASSERT_EQ(s.Commit(), 7);
        EXPECT_LT((D(s.pose.GetPosition()) - expected).norm(), 1e-4) << round;
    }
}

TEST(DistCns, EdgeCases) {
    struct Row {
        const char* what;
        float distance;
        CZVector3 earlier;  // evaluated first from here when not the reference
        CZVector3 position;
        CZVector3 expected;
    };
    const CZVector3 r{1.0f, 2.0f, 3.0f};
    // In the fourth row the first evaluation leaves the direction (1, 5, 3) - (1, 2, 3) = (0, 3,
    // 0); at the reference the object is then pushed 2 along +y, to (1, 4, 3). In the fifth the
    // offset is about 7e-7 long; if it counted as a direction, the object would go diagonally in x
    // and z instead of along +x.
    const Row rows[] = {
        {"negative stores 0: onto the reference", -3.0f, r, {4.0f, -1.0f, 0.5f}, r},
        {"NaN stores 0", std::numeric_limits<float>::quiet_NaN(), r, {4.0f, -1.0f, 0.5f}, r},
        {"coinciding: pushed out along +x", 2.0f, r, r, {3.0f, 2.0f, 3.0f}},
        {"coinciding: along the direction used last", 2.0f, {1.0f, 5.0f, 3.0f}, r, {1.0f, 4.0f, 3.0f}},
        {"within 1e-6 counts as coinciding", 2.0f, r, {1.0f + 5e-7f, 2.0f, 3.0f - 5e-7f}, {3.0f, 2.0f, 3.0f}},
        {"distance 0 coinciding: exactly the reference", 0.0f, r, r, r},
    };
    for (const Row& row : rows) {
        ZSetup s;
        s.reference.SetPosition(r);
        s.cns.SetFloat(zdistcns::kDistance, 0, row.distance);
        // Also fails for a stored NaN, since every ordered comparison with NaN is false.
        EXPECT_GE(s.cns.GetDistance(), 0.0f) << row.what;
        // An earlier position equal to r means no first evaluation, so the constraint meets the
        // row with no direction used before; the +x rows depend on that.
        if (!(row.earlier == r)) {
            s.pose.SetPosition(row.earlier);
            ASSERT_EQ(s.Commit(), 7);
        }
        s.pose.SetPosition(row.position);
        ASSERT_EQ(s.Commit(), 7) << row.what;
        EXPECT_TRUE(s.pose.GetPosition().IsNear(row.expected, 1e-5f)) << row.what;
        // Every row whose distance is not 2 ends with a stored distance of 0, NaN included because
        // it compares unequal to 2. The object must then sit on the reference exactly, not just
        // within the tolerance.
        if (row.distance != 2.0f) {
            EXPECT_EQ(s.pose.GetPosition(), r) << row.what;
        }
    }
    // Without a mixer there is nothing to write.
    CZFullKS a, b;
    CZDistCns lone;
    lone.Setup(&a, &b, nullptr);
    EXPECT_EQ(lone.Evaluate(), 5555);
    lone.Reset();
}

TEST(DistCns, ADragRecapturesTheDistanceOtherEditsDoNot) {
    ZSetup s;
    s.reference.SetPosition({0.0f, 0.0f, 0.0f});
    s.pose.SetPosition({3.0f, 4.0f, 0.0f});
    s.cns.SetDistance(1.0f);
    struct Edit {
        CZParamID id;
        bool recaptures;
    };
    for (const Edit& e : {Edit{40400002, false}, Edit{40400004, false}, Edit{12345, false},
                          Edit{40400000, true}, Edit{40400012, true}}) {
        // Put back to 1 for each edit, so a distance captured by one cannot pass for the result of
        // the next. The pose stays at (3, 4, 0), so a recapture gives sqrt(9 + 16) = 5.
        s.cns.SetDistance(1.0f);
        EXPECT_EQ(s.cns.OnWatchedParamEdited(0, e.id), e.recaptures) << e.id;
        EXPECT_FLOAT_EQ(s.cns.GetDistance(), e.recaptures ? 5.0f : 1.0f) << e.id;
    }
    // Dragged onto the reference: 0.
    s.pose.SetPosition({0.0f, 0.0f, 0.0f});
    // The last edit in the loop left the distance at 5, so reading 0 below proves a fresh capture.
    EXPECT_TRUE(s.cns.OnWatchedParamEdited(0, 40400000));
    EXPECT_EQ(s.cns.GetDistance(), 0.0f);
}

TEST(DistCns, PortsParametersRestFrameAndGizmoBox) {
    ZSetup s;
    s.pose.SetPosition({1.0f, 0.0f, 2.0f});
    s.reference.SetPosition({1.0f, 0.0f, -2.0f});
    EXPECT_EQ(s.cns.GetPriority(), 2000);
    EXPECT_TRUE(s.cns.ListensToEdits());
    EXPECT_EQ(s.cns.GetInputCount(), 3);
    EXPECT_EQ(ZGetInputPort(s.cns, 0).entity, &s.cns);
    EXPECT_EQ(ZGetInputPort(s.cns, 0).id, -2);
    EXPECT_EQ(ZGetInputPort(s.cns, 1).entity, &s.reference);
    EXPECT_EQ(ZGetInputPort(s.cns, 1).id, 20002000);
    EXPECT_EQ(ZGetInputPort(s.cns, 2).entity, &s.pose);
    EXPECT_EQ(ZGetInputPort(s.cns, 2).id, 20002000);
    // One below the mixer priority of 2000. This port reads the same object that the mixer writes,
    // whereas the reference on port 1 has the wide bound.
    EXPECT_EQ(s.cns.GetInputBound(2), 1999);
    EXPECT_EQ(s.cns.GetInputBound(1), 1000000);
    EXPECT_EQ(s.cns.GetOutputCount(), 1);
    EXPECT_EQ(ZGetOutputPort(s.cns, 0).entity, &s.mixer);
    EXPECT_EQ(ZGetOutputPort(s.cns, 0).id, 40400000);
    EXPECT_EQ(s.cns.GetConstrainedObject(), &s.pose);
    EXPECT_EQ(s.cns.GetReferenceObject(), &s.reference);
    EXPECT_EQ(s.cns.GetParamType(zdistcns::kDistance), CZValueKind::Float);
    EXPECT_EQ(s.cns.GetParamType(40001000), CZValueKind::Float);
    CZVector3 rest;
    s.cns.GetRestPosition(rest);
    // The midpoint of the two objects: z is halfway between 2 and -2.
    EXPECT_EQ(rest, (CZVector3{1.0f, 0.0f, 0.0f}));
    CZOrientation o;
    s.cns.GetRestOrientation(o);
    const CZQuat q = o.GetQuat();
    const V3 up = Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized() * V3::UnitY();
    EXPECT_LT((up - V3(0, 0, -1)).norm(), 1e-6) << "+y onto reference - constrained";
    s.cns.ClearCachedGizmo();
    // The box is long in y, the axis that the rest orientation turns onto the line between the
    // objects. They are 4 apart, so it reaches 2 each way from the midpoint.
    EXPECT_EQ(s.cns.GetCachedBox().min, (CZVector3{-0.1f, -2.0f, -0.1f}));
    EXPECT_EQ(s.cns.GetCachedBox().max, (CZVector3{0.1f, 2.0f, 0.1f}));
    s.reference.SetPosition(s.pose.GetPosition());
    // o still holds the rotation from above, so identity here shows that it was overwritten when
    // the objects coincide and give no direction.
    s.cns.GetRestOrientation(o);
    EXPECT_TRUE(o.IsIdentity());
}

// ---------------------------------------------------------------------------
// Records from tools/fixtures/dist_cns_records.py.

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector rather than an error, so callers have to
// check for emptiness.
Bytes Fixture(const std::string& name, const char* ext) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/dist_cns_" + name + ext, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

enum Address : int32_t { kConstrained = 31, kReference = 32, kMixer = 33 };

TEST(DistCnsRecords, HandBuiltRecordsReadAndWriteBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS constrained, reference;
    CZPoseMixer mixer;
    mixer.SetTarget(&constrained, 2000);
    constrained.SetStreamAddress(kConstrained);
    reference.SetStreamAddress(kReference);
    mixer.SetStreamAddress(kMixer);
    fw.fake.entities[kConstrained] = &constrained;
    fw.fake.entities[kReference] = &reference;
    fw.fake.entities[kMixer] = &mixer;
    struct Row {
        const char* name;
        float distance, weight;
        CZVector3 direction;
    };
    // The negative and nan records must read as distance 0, so what is written back is compared
    // with a separate .write fixture and not with the input bytes.
    const Row rows[] = {
        {"current", 2.5f, 0.75f, {0.0f, 0.0f, -1.0f}},
        {"negative", 0.0f, 1.0f, {0.0f, 2.0f, 0.0f}},
        {"nan", 0.0f, 1.0f, {0.0f, 2.0f, 0.0f}},
    };
    const ZBytes refs = ZBytes().i32(kConstrained).i32(kReference).i32(kMixer);
    for (const Row& row : rows) {
        const Bytes in = Fixture(row.name, ".read"), want = Fixture(row.name, ".write");
        ASSERT_FALSE(in.empty()) << row.name;
        CZDistCns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream d, r;
        ZOpenStream(d, in);
        ZOpenStream(r, refs.bytes);
        ASSERT_EQ(cns.ReadData(d), 7) << row.name;
        EXPECT_EQ(d.BytesRemaining(), 0) << row.name;
        ASSERT_EQ(cns.ReadRefs(r), 7) << row.name;
        EXPECT_EQ(cns.GetDistance(), row.distance) << row.name;
        EXPECT_EQ(cns.GetMixWeight(), row.weight) << row.name;
        EXPECT_EQ(cns.GetLastDirection(), row.direction) << row.name;
        EXPECT_EQ(cns.GetConstrainedObject(), &constrained);
        EXPECT_EQ(cns.GetReferenceObject(), &reference);
        EXPECT_EQ(cns.GetOutputMixer(), &mixer);
        CZOMemoryStream out, outRefs;
        out.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(cns.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), want) << row.name;
        ASSERT_EQ(cns.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), refs.bytes);
        // The objects and the mixer are shared by all rows and outlive each constraint, so the
        // links are dropped before the next row connects its own.
        cns.Reset();
        EXPECT_EQ(cns.GetConstrainedObject(), nullptr);
        EXPECT_EQ(cns.GetOutputMixer(), nullptr);
    }
    // Every cut of the current record fails as a short read.
    const Bytes current = Fixture("current", ".read");
    // Stops one byte short of the full record, which is the one length that must succeed; n = 0
    // covers the empty stream.
    for (size_t n = 0; n < current.size(); ++n) {
        CZDistCns cns;
        CZIMemoryStream d;
        const Bytes cut(current.begin(), current.begin() + static_cast<long>(n));
        ZOpenStream(d, cut);
        EXPECT_EQ(cns.ReadData(d), -4) << n;
    }
    // A reference of the wrong class stops the read before any link.
    {
        CZDistCns cns;
        cns.SetFramework(&fw);
        CZIMemoryStream r;
        // The middle address resolves, but to the mixer. The first one is valid, so a constrained
        // object that is still null shows that nothing is linked until the references have been
        // accepted.
        const ZBytes wrong = ZBytes().i32(kConstrained).i32(kMixer).i32(kMixer);
        ZOpenStream(r, wrong.bytes);
        EXPECT_LT(cns.ReadRefs(r), 0);
        EXPECT_EQ(cns.GetConstrainedObject(), nullptr);
    }
    mixer.Reset();
}

}  // namespace dist_cns_test
