// Custom relation on real script maps whose trees are read from hand-built
// expression records and whose world references come through a hand-built
// link pass: every pose channel through the real mixer (Eigen for the
// turned ones), a target element, display units, the input bound on its
// own output, relinking and the time-dependency count on a tree change, a
// removed input dropping the tree; reference records of several versions
// written by tools/fixtures/custom_relation_records.py, read and written
// back byte for byte.
#include "animation/drivers/CustomRelation.h"

#include "animation/drivers/PoseMixer.h"
#include "behaviours/scripts/ScriptMap.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace custom_relation_test {

using namespace zexpr;

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// Addresses the link pass and the relation's references name.
enum Address : int32_t { kScript = 51, kMixer = 52, kTarget = 53, kOther = 54, kPose = 55 };

// One world identifier's link data: the entity address (entity, parameter
// id, element), read mode 0 (the whole value), unit code 0.
Bytes Link(int32_t address, CZParamID id, int32_t element = 0) {
    return Cat({I32(address), I32(id), I32(element), U8(0), U8(0)});
}

// The product framework whose entity role resolves the test's entities
// at their addresses; the rebinding of mixers and the active counts are
// recorded on their way to the framework.
struct ZWorld {
    ZWorld() {
        for (CZIOEntity* e : std::initializer_list<CZIOEntity*>{&target, &other, &pose, &mixer})
            e->SetFramework(&fw);
        target.points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        mixer.SetTarget(&pose, CZCustomRelation::kPriority);
        pose.SetPosition({1.0f, 2.0f, 3.0f});
        script.SetFramework(&fw);
        relation.SetFramework(&fw);
        fw.fake.entities[kScript] = &script;
        fw.fake.entities[kMixer] = &mixer;
        fw.fake.entities[kTarget] = &target;
        fw.fake.entities[kOther] = &other;
        fw.fake.entities[kPose] = &pose;
    }
    ~ZWorld() {
        relation.Reset();
        script.Reset();
        mixer.Reset();
    }
    // The script's tree from the record, its world references from the
    // link pass (through the script map, which tells its clients).
    void SetTree(const Bytes& tree, const Bytes& links = {}) {
        script.SetCompiledTree(ReadTree(tree).release());
        if (links.empty()) return;
        CZIMemoryStream in;
        ZOpenStream(in, links);
        ASSERT_EQ(script.ReadRefs(in), 7);
    }
    int32_t Commit() {
        const int32_t r = relation.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZTestEntity target, other;
    CZFullKS pose;
    CZPoseMixer mixer;
    CZScriptMap script;
    CZCustomRelation relation;
};

Eigen::Quaterniond Q(const CZQuat& q) {
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

TEST(CustomRelation, EveryPoseChannelThroughTheRealMixer) {
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    struct Row {
        const char* what;
        CZParamID channel;
        Bytes tree;
        int32_t answer;
        CZVector3 position, scale;
        Eigen::Quaterniond orientation;  // the pose starts turned 90° about x
    };
    const Eigen::Quaterniond start(Eigen::AngleAxisd(kHalfPi, Eigen::Vector3d::UnitX()));
    const Eigen::Quaterniond quarterZ(Eigen::AngleAxisd(kHalfPi, z));
    // clang-format off
    const Row rows[] = {
        {"position",            40400000, V3(4, 5, 6),        7, {4, 5, 6}, {1, 1, 1},       start},
        {"position, additive",  40400001, V3(1, 0, -1),       7, {2, 2, 2}, {1, 1, 1},       start},
        {"orientation",         40400002, V3(0, 0, kHalfPi),  7, {1, 2, 3}, {1, 1, 1},       quarterZ},
        {"orientation, additive", 40400003, V3(0, 0, kHalfPi), 7, {1, 2, 3}, {1, 1, 1},      quarterZ * start},
        {"scale",               40400004, V3(2, 3, 4),        7, {1, 2, 3}, {2, 3, 4},       start},
        {"scale, additive",     40400005, V3(2, 0.5f, 1),     7, {1, 2, 3}, {3, 0.75f, 1.5f}, start},
        {"position and orientation: not a channel it writes",
                                40400006, V3(4, 5, 6),        5555, {1, 2, 3}, {1, 1, 1},    start},
        {"a long becomes (x, 0, 0)", 40400000, Long(3),       7, {3, 0, 0}, {1, 1, 1},       start},
        {"a text that is no vector", 40400000, Str("abc"),    5555, {1, 2, 3}, {1, 1, 1},    start},
        {"no value",            40400000, Ident(),            5555, {1, 2, 3}, {1, 1, 1},    start},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZWorld w;
        w.pose.SetEulerXYZ(kHalfPi, 0.0f, 0.0f);
        if (row.channel == 40400005) w.pose.SetScaleXYZ(1.5f, 1.5f, 1.5f);
        w.SetTree(row.tree);
        w.relation.SetScript(&w.script);
        w.relation.SetOutputChannel(&w.mixer, row.channel);
        EXPECT_EQ(w.Commit(), row.answer);
        EXPECT_TRUE(w.pose.GetPosition().IsNear(row.position, 1e-5f)) << w.pose.GetPosition().x;
        EXPECT_TRUE(w.pose.GetScale().IsNear(row.scale, 1e-5f)) << w.pose.GetScale().y;
        EXPECT_GT(std::fabs(Q(w.pose.GetQuaternion()).dot(row.orientation)), 1.0 - 1e-6);
    }
}

TEST(CustomRelation, WritesATargetElementAndConvertsFromDisplayUnits) {
    struct Row {
        const char* what;
        Bytes tree;
        CZParamID id;
        int32_t element, unit;
        bool displayUnits;
        int32_t answer;
    };
    // clang-format off
    const Row rows[] = {
        {"a vector into element 1",       V3(1, 2, 3), CZTestEntity::kOwnPoints, 1, 0, true,  7},
        {"90 degrees arrives as pi/2",    Float(90),   CZTestEntity::kOwnFloat,  0, 2, true,  7},
        {"option off: 90 stays 90",       Float(90),   CZTestEntity::kOwnFloat,  0, 2, false, 7},
        {"no unit: 90 stays 90",          Float(90),   CZTestEntity::kOwnFloat,  0, 0, true,  7},
        {"50 percent",                    Float(50),   CZTestEntity::kOwnFloat,  0, 3, true,  7},
        {"a text that reads as a number", Str("2.5"),  CZTestEntity::kOwnFloat,  0, 0, true,  7},
        {"a text that is no number",      Str("abc"),  CZTestEntity::kOwnFloat,  0, 0, true,  5555},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZWorld w;
        w.target.own = 7.0f;
        w.script.SetBool(CZScriptMap::kDisplayUnitsParam, row.displayUnits);
        w.SetTree(row.tree);
        w.relation.SetScript(&w.script);
        w.relation.SetOutputTarget(&w.target, row.id, row.element);
        w.relation.SetUnitCode(row.unit);
        EXPECT_EQ(w.relation.Evaluate(), row.answer);
        if (row.id == CZTestEntity::kOwnPoints) {
            EXPECT_EQ(w.target.points[0], (CZVector3{0, 0, 0}));
            EXPECT_EQ(w.target.points[1], (CZVector3{1, 2, 3}));
            EXPECT_EQ(w.target.points[2], (CZVector3{0, 0, 0}));
        } else if (row.answer == 5555) {
            EXPECT_EQ(w.target.own, 7.0f);
        }
    }
    // The values that arrive, one by one.
    auto run = [](const Bytes& tree, int32_t unit, bool displayUnits) {
        ZWorld w;
        w.script.SetBool(CZScriptMap::kDisplayUnitsParam, displayUnits);
        w.SetTree(tree);
        w.relation.SetScript(&w.script);
        w.relation.SetOutputTarget(&w.target, CZTestEntity::kOwnFloat, 0);
        w.relation.SetUnitCode(unit);
        (void)w.relation.Evaluate();
        return w.target.own;
    };
    // Within one unit in the last place of the single-precision pi/2.
    EXPECT_LE(std::fabs(run(Float(90), 2, true) - kHalfPi), std::nextafter(kHalfPi, 2.0f) - kHalfPi);
    EXPECT_EQ(run(Float(90), 2, false), 90.0f);
    EXPECT_EQ(run(Float(90), 0, true), 90.0f);
    EXPECT_FLOAT_EQ(run(Float(50), 3, true), 0.5f);
    EXPECT_EQ(run(Str("2.5"), 0, true), 2.5f);
    // Without a script, or with a script without a tree, nothing is written.
    ZWorld w;
    w.target.own = 7.0f;
    w.relation.SetOutputTarget(&w.target, CZTestEntity::kOwnFloat, 0);
    EXPECT_EQ(w.relation.Evaluate(), 5555);
    w.relation.SetScript(&w.script);
    EXPECT_EQ(w.relation.Evaluate(), 5555);
    EXPECT_EQ(w.target.own, 7.0f);
}

TEST(CustomRelation, PortsBoundOnItsOwnOutputAndWrittenParameters) {
    ZWorld w;
    // own + other: two inputs.
    w.SetTree(Add(0, WorldId(), WorldId()),
              Cat({Link(kTarget, CZTestEntity::kOwnFloat), Link(kOther, CZTestEntity::kOwnFloat)}));
    w.relation.SetScript(&w.script);
    EXPECT_FALSE(w.relation.HasValidLinks()) << "no output yet";
    EXPECT_EQ(w.relation.GetOutputCount(), 0);
    w.relation.SetOutputTarget(&w.target, CZTestEntity::kOwnFloat, 0);
    EXPECT_TRUE(w.relation.HasValidLinks());
    EXPECT_EQ(w.relation.GetPriority(), 8000);
    EXPECT_TRUE(w.relation.IsKindOf(62) && w.relation.IsKindOf(61) && w.relation.IsKindOf(60));
    ASSERT_EQ(w.relation.GetInputCount(), 2);
    EXPECT_EQ(ZGetInputPort(w.relation, 0).entity, &w.target);
    EXPECT_EQ(ZGetInputPort(w.relation, 1).entity, &w.other);
    EXPECT_EQ(w.relation.GetInputBound(0), 7999) << "reads its own output";
    EXPECT_EQ(w.relation.GetInputBound(1), 1000000);
    ASSERT_EQ(w.relation.GetOutputCount(), 1);
    EXPECT_EQ(ZGetOutputPort(w.relation, 0).entity, &w.target);
    EXPECT_EQ(ZGetOutputPort(w.relation, 0).id, CZTestEntity::kOwnFloat);
    EXPECT_TRUE(w.relation.WritesParam(&w.target, CZTestEntity::kOwnFloat));
    EXPECT_TRUE(w.relation.WritesParam(&w.target, -2));
    EXPECT_FALSE(w.relation.WritesParam(&w.target, CZTestEntity::kOwnPoints));
    EXPECT_FALSE(w.relation.WritesParam(&w.other, CZTestEntity::kOwnFloat));
    EXPECT_FALSE(w.relation.ReadsParam(&w.other, -2));
    // The framework's rebinding moves only a mixer output.
    EXPECT_FALSE(static_cast<CZMixableProcessor&>(w.relation).SetOutputMixer(&w.mixer, true));
    EXPECT_EQ(w.relation.GetOutputEntity(), &w.target);
    // Linked: a reader of both entities, the writer of the target.
    EXPECT_GE(w.target.GetInputProcessors().Find(&w.relation), 0);
    EXPECT_GE(w.other.GetInputProcessors().Find(&w.relation), 0);
    EXPECT_GE(w.target.GetOutputProcessors().Find(&w.relation), 0);
    EXPECT_LT(w.other.GetOutputProcessors().Find(&w.relation), 0);

    // With a mixer: an input on the pose parameter of the channel.
    struct Row {
        CZParamID channel, read;
        int32_t bound;
    };
    const Row rows[] = {
        {40400000, 20002000, 7999},    {40400001, 20002000, 7999},    {40400002, 20002004, 7999},
        {40400003, 20002004, 7999},    {40400004, 20002005, 7999},    {40400005, 20002005, 7999},
        {40400000, 20002005, 1000000}, {40400004, 20002000, 1000000}, {40400006, 20002000, 1000000},
        {40400002, -2, 7999},
    };
    for (const Row& row : rows) {
        ZWorld m;
        m.SetTree(WorldId(), Link(kPose, row.read));
        m.relation.SetScript(&m.script);
        m.relation.SetOutputChannel(&m.mixer, row.channel);
        ASSERT_EQ(m.relation.GetInputCount(), 1);
        EXPECT_EQ(m.relation.GetInputBound(0), row.bound) << row.channel << " " << row.read;
        EXPECT_EQ(ZGetOutputPort(m.relation, 0).entity, &m.mixer);
        EXPECT_EQ(ZGetOutputPort(m.relation, 0).id, row.channel);
        EXPECT_TRUE(m.relation.WritesParam(&m.mixer, row.channel));
        EXPECT_GE(m.mixer.GetOutputProcessors().Find(&m.relation), 0);
        // Moved to another mixer: it leaves the first one's list.
        CZPoseMixer other;
        other.SetTarget(&m.pose, 2000);
        EXPECT_TRUE(static_cast<CZMixableProcessor&>(m.relation).SetOutputMixer(&other, true));
        EXPECT_LT(m.mixer.GetOutputProcessors().Find(&m.relation), 0);
        EXPECT_GE(other.GetOutputProcessors().Find(&m.relation), 0);
        EXPECT_EQ(ZGetOutputPort(m.relation, 0).id, row.channel);
        m.relation.Reset();
        other.Reset();
    }
}

TEST(CustomRelation, ATreeChangeRelinksAndCountsOnceWhenTheTimeDependencyFlips) {
    ZWorld w;
    w.SetTree(WorldId(), Link(kTarget, CZTestEntity::kOwnFloat));
    w.relation.SetScript(&w.script);
    w.relation.SetOutputChannel(&w.mixer, 40400000);
    EXPECT_FALSE(w.relation.IsTimeDependent());
    EXPECT_GE(w.target.GetInputProcessors().Find(&w.relation), 0);
    // Now other's float and the clock's time: the relation leaves target's
    // list, joins other's and the clock's, and becomes time-dependent.
    w.SetTree(Add(0, WorldId(), Func(12)), Link(kOther, CZTestEntity::kOwnFloat));
    EXPECT_LT(w.target.GetInputProcessors().Find(&w.relation), 0);
    EXPECT_GE(w.other.GetInputProcessors().Find(&w.relation), 0);
    EXPECT_GE(w.fw.clock->GetInputProcessors().Find(&w.relation), 0);
    EXPECT_TRUE(w.relation.IsTimeDependent());
    // The tree change and then the link pass each told the relation, which
    // asked each time for its mixer to be rebound; the dependency flipped
    // once.
    EXPECT_EQ(w.fw.rebound, (std::vector<CZProcessor*>(2, &w.relation)));
    ASSERT_EQ(w.fw.activeCounts.size(), 1u);
    EXPECT_EQ(w.fw.activeCounts[0].first, &w.relation);
    EXPECT_TRUE(w.fw.activeCounts[0].second);
    // Another time-dependent tree: no count.
    w.SetTree(Mul(0, Func(12), Float(2)));
    EXPECT_EQ(w.fw.activeCounts.size(), 1u);
    EXPECT_LT(w.other.GetInputProcessors().Find(&w.relation), 0);
    // A constant: counted down once.
    w.SetTree(Float(1));
    ASSERT_EQ(w.fw.activeCounts.size(), 2u);
    EXPECT_FALSE(w.fw.activeCounts[1].second);
    EXPECT_LT(w.fw.clock->GetInputProcessors().Find(&w.relation), 0);
    // The clock as a whole counts as time too.
    w.SetTree(WorldId(), Link(kOther, CZTestEntity::kOwnFloat));
    EXPECT_FALSE(w.relation.IsTimeDependent());
    w.fw.fake.entities[60] = w.fw.clock;
    w.SetTree(WorldId(), Link(60, -2));
    EXPECT_TRUE(w.relation.IsTimeDependent());
    // The mixer output stays linked throughout.
    EXPECT_GE(w.mixer.GetOutputProcessors().Find(&w.relation), 0);
}

TEST(CustomRelation, ARemovedInputDropsTheTree) {
    ZWorld w;
    w.SetTree(Add(0, WorldId(), Float(1)), Link(kOther, CZTestEntity::kOwnFloat));
    w.other.own = 2.0f;
    w.relation.SetScript(&w.script);
    w.relation.SetOutputTarget(&w.target, CZTestEntity::kOwnFloat, 0);
    ASSERT_EQ(w.relation.Evaluate(), 7);
    EXPECT_EQ(w.target.own, 3.0f);
    // An entity the expression does not read: the tree stays.
    w.relation.OnInputEntityRemoved(&w.pose, true);
    w.relation.OnOutputEntityRemoved(&w.target, true);
    EXPECT_TRUE(w.script.HasCompiledTree());
    // One of its parameters only (its addresses let go by themselves): stays.
    w.relation.OnInputEntityRemoved(&w.other, false);
    EXPECT_TRUE(w.script.HasCompiledTree());
    // The entity it reads.
    w.relation.OnInputEntityRemoved(&w.other, true);
    EXPECT_FALSE(w.script.HasCompiledTree());
    w.target.own = 9.0f;
    EXPECT_EQ(w.relation.Evaluate(), 5555);
    EXPECT_EQ(w.target.own, 9.0f);
    EXPECT_LT(w.other.GetInputProcessors().Find(&w.relation), 0);
    EXPECT_EQ(w.relation.GetInputCount(), 0);
}

TEST(CustomRelation, HostOptionResetAndTheScriptMapGoingAway) {
    {
        // The host's answer is the interaction role's, faked here alone.
        ZFakeRoleFramework<ZFakeInteractionServices> host;
        CZCustomRelation relation;
        relation.SetFramework(&host);
        EXPECT_TRUE(relation.IsParamWritable(40001000));
        host.fake.hostOption2 = false;
        EXPECT_FALSE(relation.IsParamWritable(40001000));
        EXPECT_FALSE(relation.IsParamWritable(40000003));
    }
    ZWorld w;
    EXPECT_TRUE(w.relation.IsParamWritable(40001000));
    w.SetTree(WorldId(), Link(kOther, CZTestEntity::kOwnFloat));
    w.relation.SetScript(&w.script);
    w.relation.SetOutputTarget(&w.target, CZTestEntity::kOwnFloat, 0);
    EXPECT_EQ(w.relation.GetScriptMap(), &w.script);
    EXPECT_EQ(w.script.FindOwner(&w.relation), 0);
    w.relation.Reset();
    EXPECT_EQ(w.relation.GetScriptMap(), nullptr);
    EXPECT_EQ(w.relation.GetOutputEntity(), nullptr);
    EXPECT_LT(w.script.FindOwner(&w.relation), 0);
    EXPECT_LT(w.other.GetInputProcessors().Find(&w.relation), 0);
    EXPECT_LT(w.target.GetOutputProcessors().Find(&w.relation), 0);
    // A script map that goes away lets its relation go.
    w.relation.SetScript(&w.script);
    ZDetachOwnersOf(&w.script);
    EXPECT_EQ(w.relation.GetScriptMap(), nullptr);
    EXPECT_LT(w.other.GetInputProcessors().Find(&w.relation), 0);
    // Start resets the expression's memory without a tree as with one.
    w.relation.Start();
    // A relation deleted while its script map lives leaves its clients.
    {
        CZCustomRelation gone;
        gone.SetFramework(&w.fw);
        gone.SetScript(&w.script);
        EXPECT_EQ(w.script.FindOwner(&gone), 0);
    }
    EXPECT_EQ(w.script.GetOwnerCount(), 0);
}

// ---------------------------------------------------------------------------
// Records from tools/fixtures/custom_relation_records.py.

Bytes Fixture(const std::string& name) {
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/custom_relation_" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(CustomRelationRecords, HandBuiltRecordsOfEveryLayoutReadAndWriteBackByteForByte) {
    struct Row {
        const char* name;
        int16_t major, minor, build;
        bool script;
        Address output;
        CZParamID param;
        int32_t element, unit;
    };
    // clang-format off
    const Row rows[] = {
        {"mixer_current",  5, 0, 7,   true,  kMixer,  40400002, 0, 2},
        {"target_current", 5, 0, 7,   true,  kTarget, CZTestEntity::kOwnPoints, 1, 0},
        {"target_1_5_100", 1, 5, 100, true,  kTarget, CZTestEntity::kOwnPoints, 2, 3},
        {"mixer_1_5_100",  1, 5, 100, true,  kMixer,  40400004, 0, 1},
        {"target_1_5_113", 1, 5, 113, true,  kTarget, CZTestEntity::kOwnPoints, 1, 0},
        {"target_1_5_114", 1, 5, 114, true,  kTarget, CZTestEntity::kOwnPoints, 1, 4},
        {"target_1_0_812", 1, 0, 812, true,  kTarget, CZTestEntity::kOwnPoints, 0, 0},
        {"target_1_0_813", 1, 0, 813, true,  kTarget, CZTestEntity::kOwnPoints, 0, 5},
        {"no_script",      5, 0, 7,   false, kMixer,  40400000, 0, 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes in = Fixture(std::string(row.name) + ".read");
        const Bytes want = Fixture(std::string(row.name) + ".write");
        ASSERT_FALSE(in.empty());
        ZWorld w;
        w.SetTree(Float(1));
        CZIMemoryStream r;
        ZOpenStream(r, in, row.major, row.minor, row.build);
        ASSERT_EQ(w.relation.ReadRefs(r), 7);
        EXPECT_EQ(r.BytesRemaining(), 0);
        EXPECT_EQ(w.relation.GetScriptMap(), row.script ? &w.script : nullptr);
        EXPECT_EQ(w.script.FindOwner(&w.relation), row.script ? 0 : -1);
        CZIOEntity* output = row.output == kMixer ? static_cast<CZIOEntity*>(&w.mixer) : &w.target;
        EXPECT_EQ(w.relation.GetOutputEntity(), output);
        EXPECT_EQ(w.relation.GetParam(), row.param);
        EXPECT_EQ(w.relation.GetElementIndex(), row.element);
        EXPECT_EQ(w.relation.GetUnitCode(), row.unit);
        // Linked on success.
        EXPECT_GE(output->GetOutputProcessors().Find(&w.relation), 0);
        w.mixer.SetStreamAddress(kMixer);
        w.target.SetStreamAddress(kTarget);
        w.script.SetStreamAddress(kScript);
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(w.relation.WriteRefs(out), 7);
        EXPECT_EQ(out.Bytes(), want);
    }
    // The data part is the mixable processor's.
    {
        const Bytes data = Fixture("data.bin");
        ASSERT_FALSE(data.empty());
        CZCustomRelation relation;
        CZIMemoryStream d;
        ZOpenStream(d, data);
        ASSERT_EQ(relation.ReadData(d), 7);
        EXPECT_EQ(d.BytesRemaining(), 0);
        EXPECT_EQ(relation.GetMixWeight(), 0.75f);
        EXPECT_STREQ(relation.GetNameText(), "Formula");
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(relation.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), data);
    }
    // Every cut of the current records fails, and links nothing.
    for (const char* name : {"mixer_current.read", "target_current.read"}) {
        const Bytes whole = Fixture(name);
        for (size_t n = 0; n < whole.size(); ++n) {
            ZWorld w;
            CZIMemoryStream r;
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
            ZOpenStream(r, cut);
            EXPECT_LT(w.relation.ReadRefs(r), 0) << name << " " << n;
            EXPECT_LT(w.mixer.GetOutputProcessors().Find(&w.relation), 0);
            EXPECT_LT(w.target.GetOutputProcessors().Find(&w.relation), 0);
        }
    }
    // A mixer reference to an entity of another class stops the read.
    {
        ZWorld w;
        CZIMemoryStream r;
        const Bytes wrong = Cat({I32(kScript), U8(1), I32(kTarget), I32(40400000), U8(0)});
        ZOpenStream(r, wrong);
        EXPECT_EQ(w.relation.ReadRefs(r), -4);
        EXPECT_EQ(w.relation.GetOutputEntity(), nullptr);
        EXPECT_LT(w.target.GetOutputProcessors().Find(&w.relation), 0);
    }
}

}  // namespace custom_relation_test
