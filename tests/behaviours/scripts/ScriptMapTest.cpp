// The script map: its record in each stream form, the link pass of its
// world identifiers, input references and the hooks that tell its clients.
#include "behaviours/scripts/ScriptMap.h"

#include "behaviours/BehaviorClasses.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/EntityFactory.h"
#include "tests/behaviours/ExpressionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace script_map_test {

using namespace zexpr;

// A world identifier on a parameter of an entity, built in code.
CZJSNode_WorldIdentifier* MakeWorldId(CZEntity* entity, CZParamID id, int32_t mode = 0, int32_t unit = 0) {
    // The new node is bound to the entity directly, so a tree made of such nodes has complete
    // links without a link pass. The caller has to hand the node to a parent or to a map.
    auto* node = new CZJSNode_WorldIdentifier;
    node->m_target.SetParam(entity, id);
    node->m_readMode = mode;
    node->m_unitCode = unit;
    return node;
}

// Joins two subtrees under one operator node, a before b. That order decides how the inputs are
// numbered. Operator 0 is addition.
CZJSNode* Pair(CZJSNode* a, CZJSNode* b, int32_t op = 0) {
    auto* add = new CZJSNode_AddExpr;
    add->SetOperator(op);
    add->AppendChild(a);
    add->AppendChild(b);
    return add;
}

// Function 12 reads the clock's time. It has no target of its own, yet the map counts it as an
// input on the framework's clock.
CZJSNode* ClockTime() {
    auto* f = new CZJSNode_PredefFunc;
    f->m_function = 12;
    return f;
}

// Entity record bytes of the base data: an empty name, no custom parameters.
const Bytes kNoNameNoCustom = Cat({U8(1), Text("")});

class ScriptMapTest : public ::testing::Test {
protected:
    // Enters the pose in the framework's reference table at 0x00010000, so a link record holding
    // that address resolves to it. The address is set first because the table key is read back
    // from the pose.
    ScriptMapTest() {
        map.SetFramework(&framework);
        pose.SetFramework(&framework);
        pose.SetStreamAddress(0x00010000);
        framework.fake.entities[pose.GetStreamAddress()] = &pose;
        pose.SetPositionXYZ(1, 2, 3);
    }

    // Version and phase are set before writing because they select the form of the record: phase
    // 1, for example, adds the script text. The defaults stand for a 5.0.7 stream in phase 2.
    Bytes WriteData(CZScriptMap& m, int16_t major = 5, int16_t minor = 0, int16_t build = 7,
                    int32_t phase = 2) {
        CZOMemoryStream out;
        out.SetVersion(major, minor, build, 0);
        out.SetPhase(phase);
        // An EXPECT, since the fatal ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_GE(m.WriteData(out), 0);
        return out.Bytes();
    }
    // Returns the map's own result code so that tests can also check failures. After a successful
    // read the whole input must be used up, which catches a field that was skipped; after a
    // failure the position is not checked.
    int32_t ReadData(CZScriptMap& m, const Bytes& bytes, int16_t major = 5, int16_t minor = 0,
                     int16_t build = 7, int32_t phase = 2) {
        CZIMemoryStream in(bytes.data(), bytes.size());
        in.SetVersion(major, minor, build, 0);
        in.SetPhase(phase);
        const int32_t r = m.ReadData(in);
        if (r >= 0) {
            EXPECT_EQ(in.Tell(), static_cast<int64_t>(bytes.size()));
        }
        return r;
    }

    // Declared first and so destroyed last: the pose and the map are given a pointer to it in the
    // constructor.
    ZFakeRoleFramework<ZFakeEntityServices> framework;  // resolves references from its table
    CZFullKS pose;
    CZScriptMap map;
};

TEST_F(ScriptMapTest, IsADataMapWithItsClassIdTagsAndDisplayUnitsOption) {
    for (int32_t id : {1, 4, 5, 125, 156}) EXPECT_TRUE(map.IsKindOf(id)) << id;
    EXPECT_FALSE(map.IsKindOf(157));
    EXPECT_EQ(map.GetClassID(), 156);
    EXPECT_TRUE(map.IsDataMap());
    EXPECT_EQ(map.GetRecordTag(), 20400);
    EXPECT_EQ(map.GetRecordEndTag(), 20401);
    EXPECT_EQ(map.GetParamType(10600000), CZValueKind::Bool);
    // The option is on in a new map. The parameter 10600000 and GetDisplayUnits are two views of
    // the same flag, as the next two lines show.
    EXPECT_TRUE(map.GetBool(10600000));
    map.SetBool(10600000, false);
    EXPECT_FALSE(map.GetDisplayUnits());
    EXPECT_EQ(ZAsScriptMap(&map), &map);
    EXPECT_EQ(ZAsScriptMap(&pose), nullptr);

    CZEntityFactory factory;
    ZRegisterBehaviorClasses(factory);
    CZEntity* made = nullptr;
    // The tag that opens the map's record is enough for the factory to create the right class. The
    // new entity belongs to the test, which deletes it below.
    ASSERT_EQ(factory.CreateDataMapFromTag(20400, made), 7);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassID(), 156);
    CZEntityFactory::DeleteEntity(made);
}

TEST_F(ScriptMapTest, WithoutATreeEverythingAnswersNothing) {
    CZTypedValue v;
    EXPECT_FALSE(map.HasCompiledTree());
    // With no tree there is no identifier waiting for its entity, so the links count as complete.
    EXPECT_TRUE(map.AreLinksComplete());
    EXPECT_EQ(map.Evaluate(v), 0);
    EXPECT_EQ(map.GetInputCount(), 0);
    EXPECT_EQ(map.GetOutputCount(), 0);
    EXPECT_FALSE(map.DependsOnParam(&pose, CZFullKS::kPosition));
    CZOMemoryStream out;
    EXPECT_EQ(map.WriteRefs(out), 5555);
    // The stream holds no bytes, so ReadRefs has to give its answer without reading anything.
    CZIMemoryStream in(nullptr, 0);
    EXPECT_EQ(map.ReadRefs(in), 5555);

    // A constant needs nothing from the framework, but evaluation still answers 0 when none is
    // set.
    map.SetCompiledTree(ReadTree(Long(3)).release());
    map.SetFramework(nullptr);
    EXPECT_EQ(map.Evaluate(v), 0);
}

// The data part of the record in the three stream forms.
TEST_F(ScriptMapTest, StreamsOf453StoreOneFlagByteAndOf454TwoPackedFlags) {
    const Bytes tree = Add(0, Long(40), Long(2));
    struct Row {
        const char* name;
        int16_t major, minor, build;
        int32_t phase;
        Bytes bytes;
        bool displayUnits;
        const char* text;
    };
    // From 4.5.4 on the flag byte packs two bits: 1 for the display units option and 2 for a tree
    // that follows. So 3 means both, and 2 means a tree with the option off. In 4.5.3 the byte
    // only says whether a tree follows, so the option keeps its default, on. The phase 1 row also
    // carries the script text, ahead of the flags.
    const Row rows[] = {
        {"4.5.3", 4, 5, 3, 2, Cat({kNoNameNoCustom, U8(1), tree}), true, ""},
        {"4.5.4", 4, 5, 4, 2, Cat({kNoNameNoCustom, U8(3), tree}), true, ""},
        {"4.5.4 option off", 4, 5, 4, 2, Cat({kNoNameNoCustom, U8(2), tree}), false, ""},
        {"level 1", 5, 0, 7, 1, Cat({kNoNameNoCustom, Text("40 + 2"), U8(3), tree}), true, "40 + 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new map for each row, so that the option and the text can't be left over from the row
        // before.
        CZScriptMap m;
        m.SetFramework(&framework);
        ASSERT_EQ(ReadData(m, row.bytes, row.major, row.minor, row.build, row.phase), 7);
        EXPECT_EQ(m.GetDisplayUnits(), row.displayUnits);
        EXPECT_STREQ(m.GetScriptText().GetText(), row.text);
        CZTypedValue v;
        ASSERT_EQ(m.Evaluate(v), 1);
        EXPECT_EQ(v.GetLong(), 42);
        if (row.major == 4 && row.build == 3) continue;  // the player writes the current form only
        EXPECT_EQ(WriteData(m, row.major, row.minor, row.build, row.phase), row.bytes);
    }
    // The 4.5.3 form keeps the option as it was.
    CZScriptMap m;
    m.SetFramework(&framework);
    // The option is switched off first because on is the default; only then does an unchanged
    // value show that the read left it alone. The byte 0 announces no tree, so the record ends
    // there.
    m.SetBool(10600000, false);
    ASSERT_EQ(ReadData(m, Cat({kNoNameNoCustom, U8(0)}), 4, 5, 3), 7);
    EXPECT_FALSE(m.GetDisplayUnits());
    EXPECT_FALSE(m.HasCompiledTree());
}

TEST_F(ScriptMapTest, ABadTreeFailsTheRecordAndLeavesNoTree) {
    // The map holds a good tree before the read, so the test also shows that a failed read
    // discards the old tree and doesn't fall back to it.
    map.SetCompiledTree(ReadTree(Long(1)).release());
    // Flag byte 3 promises a tree, but the tree record that follows has no contents, and its error
    // code is passed on as the result.
    EXPECT_EQ(ReadData(map, Cat({kNoNameNoCustom, U8(3), Rec(20406, {})})), -81);
    EXPECT_FALSE(map.HasCompiledTree());
}

TEST_F(ScriptMapTest, WorldIdentifiersTravelInTheLinkPassByStreamVersion) {
    // The part that every version stores: the entity's stream address, the parameter id and a
    // third integer, here 0.
    const Bytes target = Cat({I32(pose.GetStreamAddress()), I32(CZFullKS::kPosition), I32(0)});
    struct Row {
        const char* name;
        int16_t major, minor, build;
        int32_t phase;
        Bytes links;
        // The values expected after reading. A field that the version doesn't store keeps its
        // default: 0 for mode, unit and a, and -1 for b.
        int32_t mode, unit, a, b;
        bool writtenAlike;  // the writer writes every field of its own version
    };
    // The link record grew by steps. A byte for the unit came with 1.0.813. From 1.5.105 the read
    // mode stands before it, so the bytes 4, 3 mean mode 4 and unit 3. From 1.5.109 on, phase 1
    // adds two integers. Rows on both sides of a step pin down the exact build.
    const Row rows[] = {
        {"1.0.812: the target only", 1, 0, 812, 2, target, 0, 0, 0, -1, false},
        {"1.0.813: and the unit", 1, 0, 813, 2, Cat({target, U8(3)}), 0, 3, 0, -1, false},
        {"1.5.105: and the read mode", 1, 5, 105, 2, Cat({target, U8(4), U8(3)}), 4, 3, 0, -1, true},
        {"1.5.109 level 1: and two integers", 1, 5, 109, 1, Cat({target, U8(4), U8(3), I32(11), I32(-7)}), 4,
         3, 11, -7, true},
        {"1.5.108 level 1: no integers yet", 1, 5, 108, 1, Cat({target, U8(4), U8(3)}), 4, 3, 0, -1, false},
        {"5.0.7", 5, 0, 7, 2, Cat({target, U8(2), U8(3)}), 2, 3, 0, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CZScriptMap m;
        m.SetFramework(&framework);
        m.SetCompiledTree(ReadTree(WorldId()).release());
        // Reading the tree creates the identifier without its entity; only the link pass below
        // binds it.
        EXPECT_FALSE(m.AreLinksComplete());
        CZIMemoryStream in(row.links.data(), row.links.size());
        in.SetVersion(row.major, row.minor, row.build, 0);
        in.SetPhase(row.phase);
        ASSERT_GE(m.ReadRefs(in), 0);
        // Reading one field too many or too few for the version would stop at a different
        // position.
        EXPECT_EQ(in.Tell(), static_cast<int64_t>(row.links.size()));
        EXPECT_TRUE(m.AreLinksComplete());
        // The cast holds because the tree consists of a single world identifier, which is
        // therefore its root.
        auto* id = static_cast<CZJSNode_WorldIdentifier*>(m.GetCompiledTree());
        EXPECT_EQ(id->m_target.GetEntity(), &pose);
        EXPECT_EQ(id->m_target.GetParamID(), CZFullKS::kPosition);
        EXPECT_EQ(id->m_readMode, row.mode);
        EXPECT_EQ(id->m_unitCode, row.unit);
        EXPECT_EQ(id->m_sourceA, row.a);
        EXPECT_EQ(id->m_sourceB, row.b);
        if (!row.writtenAlike) continue;
        CZOMemoryStream out;
        out.SetVersion(row.major, row.minor, row.build, 0);
        out.SetPhase(row.phase);
        ASSERT_GE(m.WriteRefs(out), 0);
        EXPECT_EQ(out.Bytes(), row.links);
    }
}

TEST_F(ScriptMapTest, AReferenceToNoEntityReadsAsAnIncompleteLink) {
    map.SetCompiledTree(ReadTree(Add(0, WorldId(), WorldId())).release());
    // The first address was never entered in the reference table, the second is the pose's. The
    // unresolved one must not fail the pass, and its fields still have to be consumed so that the
    // second identifier starts at the right byte.
    const Bytes links = Cat({I32(0x0005FFFF), I32(1), I32(0), U8(0), U8(0),  //
                             I32(pose.GetStreamAddress()), I32(CZFullKS::kPosition), I32(0), U8(0), U8(0)});
    CZIMemoryStream in(links.data(), links.size());
    in.SetVersion(5, 0, 7, 0);
    ASSERT_GE(map.ReadRefs(in), 0);
    EXPECT_FALSE(map.AreLinksComplete());
    // Only the identifier bound to the pose is counted; the one without an entity is no input.
    EXPECT_EQ(map.GetInputCount(), 1);
}

TEST_F(ScriptMapTest, ATreeWhoseIdentifierLostItsEntityIsWrittenWithoutATreeAndReadsBackAsNone) {
    Bytes data, refs;
    {
        // Lives only to the end of this block. Its destruction has to clear the identifier's
        // target in the map, which outlives it.
        CZFullKS doomed;
        map.SetCompiledTree(Pair(MakeWorldId(&doomed, CZFullKS::kPosition), ClockTime()));
        EXPECT_TRUE(map.AreLinksComplete());
        EXPECT_EQ(map.GetInputCount(), 2);
    }
    EXPECT_TRUE(map.HasCompiledTree());
    EXPECT_FALSE(map.AreLinksComplete());
    EXPECT_EQ(map.GetInputCount(), 1);  // only the clock is left
    data = WriteData(map);
    // The option bit alone: the tree bit is clear and no tree bytes follow, although the map still
    // holds the tree in memory.
    EXPECT_EQ(data, Cat({kNoNameNoCustom, U8(1)}));
    CZOMemoryStream out;
    // The link pass has to agree with the data pass. A reader that was told of no tree reads no
    // links, so link bytes written here would be left over in its stream.
    EXPECT_EQ(map.WriteRefs(out), 5555);
    EXPECT_TRUE(out.Bytes().empty());

    CZScriptMap back;
    back.SetFramework(&framework);
    ASSERT_EQ(ReadData(back, data), 7);
    EXPECT_FALSE(back.HasCompiledTree());
    CZTypedValue v;
    EXPECT_EQ(back.Evaluate(v), 0);
}

TEST_F(ScriptMapTest, InputReferencesCountEveryIdentifierAndTheClockFunction) {
    CZFullKS other;
    // Inputs are numbered depth first and from left to right, which gives pose, pose, clock,
    // other. The pose's position is read twice and counted twice, as duplicates are not merged.
    map.SetCompiledTree(
        Pair(Pair(MakeWorldId(&pose, CZFullKS::kPosition), MakeWorldId(&pose, CZFullKS::kPosition)),
             Pair(ClockTime(), MakeWorldId(&other, CZFullKS::kScale))));
    CZEntity* e = nullptr;
    CZParamID id = 0;
    // Before any count there is no input.
    EXPECT_FALSE(map.GetInput(0, e, id));
    EXPECT_EQ(e, nullptr);
    ASSERT_EQ(map.GetInputCount(), 4);
    // The clock function is reported as the framework's clock with parameter 40002000, the same
    // pair that DependsOnParam accepts below.
    const std::vector<std::pair<CZEntity*, CZParamID>> expected = {{&pose, CZFullKS::kPosition},
                                                                   {&pose, CZFullKS::kPosition},
                                                                   {framework.clock, 40002000},
                                                                   {&other, CZFullKS::kScale}};
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(map.GetInput(i, e, id)) << i;
        EXPECT_EQ(e, expected[static_cast<size_t>(i)].first) << i;
        EXPECT_EQ(id, expected[static_cast<size_t>(i)].second) << i;
    }
    for (int32_t i : {-1, 4, 1000}) {
        EXPECT_FALSE(map.GetInput(i, e, id)) << i;
        // On the first pass e still holds the last input of the loop above, so null here shows
        // that a refused index clears the result.
        EXPECT_EQ(e, nullptr);
    }
    EXPECT_EQ(map.GetOutputCount(), 0);
    EXPECT_FALSE(map.GetOutput(0, e, id));

    // Position components are related to the position; the scale of the
    // first pose is not read.
    EXPECT_TRUE(map.DependsOnParam(&pose, CZFullKS::kPositionX));
    // kAny matches as soon as the tree reads some parameter of the entity.
    EXPECT_TRUE(map.DependsOnParam(&pose, zparam::kAny));
    EXPECT_FALSE(map.DependsOnParam(&pose, CZFullKS::kScale));
    EXPECT_TRUE(map.DependsOnParam(framework.clock, 40002000));
    EXPECT_TRUE(map.DependsOnParam(&other, CZFullKS::kScale));
    // Both entity and parameter have to match: the position is read from the pose, but from this
    // entity only the scale.
    EXPECT_FALSE(map.DependsOnParam(&other, CZFullKS::kPosition));
}

// A client of the script map that records what it is told.
class CZRecordingClient : public CZTestEntity, public IZScriptMapClient {
public:
    // The clients share one log by reference, so it records the order of calls across all of them.
    CZRecordingClient(int32_t kind, std::string name, std::vector<std::string>& log)
        : m_kind(kind), m_name(std::move(name)), m_log(log) {}
    // Reports the class id it was given, which lets one class stand in for an action, a relation
    // or a sensor.
    bool IsKindOf(int32_t id) const override { return id == m_kind || CZTestEntity::IsKindOf(id); }
    // Asks the map for its tree during the call, so the log shows whether the hook ran before or
    // after the change.
    void OnScriptChanging(IZScriptMap& script) override {
        m_log.push_back(m_name + " changing " + (script.HasCompiledTree() ? "tree" : "none"));
    }
    void OnScriptChanged(IZScriptMap& script) override {
        m_log.push_back(m_name + " changed " + (script.HasCompiledTree() ? "tree" : "none"));
    }

private:
    int32_t m_kind;
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST_F(ScriptMapTest, ClientsHearOfEveryChangeOfTheTreeOrItsLinksBeforeAndAfter) {
    std::vector<std::string> log;
    // The fourth client implements the same interface but has id 63. It must stay out of the log,
    // because the map chooses whom to tell by class id.
    CZRecordingClient action(197, "action", log), relation(62, "relation", log), sensor(215, "sensor", log),
        other(63, "other", log);
    for (CZEntity* owner : {static_cast<CZEntity*>(&action), static_cast<CZEntity*>(&other),
                            static_cast<CZEntity*>(&relation), static_cast<CZEntity*>(&sensor)})
        map.AddOwner(owner);

    // Three clients with two calls each make six entries. Every client hears of the coming change
    // before the first one hears that it is done, and within each half they follow the order in
    // which they were added as owners.
    map.SetCompiledTree(ReadTree(WorldId()).release());
    EXPECT_EQ(log, (std::vector<std::string>{"action changing none", "relation changing none",
                                             "sensor changing none", "action changed tree",
                                             "relation changed tree", "sensor changed tree"}));
    log.clear();
    const Bytes links = Cat({I32(pose.GetStreamAddress()), I32(CZFullKS::kPosition), I32(0), U8(0), U8(0)});
    CZIMemoryStream in(links.data(), links.size());
    in.SetVersion(5, 0, 7, 0);
    // The link pass keeps the tree and only binds its identifier, so the clients find a tree in
    // both calls.
    ASSERT_GE(map.ReadRefs(in), 0);
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(log.front(), "action changing tree");
    EXPECT_EQ(log.back(), "sensor changed tree");
    log.clear();
    // Dropping the tree tells the clients in the same two rounds; by the second the tree is gone.
    map.DropCompiledTree();
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back(), "sensor changed none");
    EXPECT_FALSE(map.HasCompiledTree());
}

TEST_F(ScriptMapTest, ResettingDropsTheTextAndTheTreeAndEvaluationStateStartsAgain) {
    // The cache node answers with the value of the evaluation before. The first evaluation has
    // none to give, so it returns the current value.
    auto* cache = new CZJSNode_ValueCache;
    cache->AppendChild(ClockTime());
    map.SetCompiledTree(cache);
    CZTypedValue v;
    framework.clock->SetTime(1.0f);
    ASSERT_EQ(map.Evaluate(v), 1);
    framework.clock->SetTime(2.0f);
    ASSERT_EQ(map.Evaluate(v), 1);
    EXPECT_FLOAT_EQ(v.GetFloat(), 1.0f);  // the previous value
    // Forgets the stored value but keeps the tree, so the next evaluation acts like a first one
    // and returns the clock's present 2.0.
    map.ResetEvaluation();
    ASSERT_EQ(map.Evaluate(v), 1);
    EXPECT_FLOAT_EQ(v.GetFloat(), 2.0f);  // the current value again

    map.SetScriptText("previous(clock)");
    // Unlike ResetEvaluation, this removes the tree itself, and the script text with it.
    map.Reset();
    EXPECT_FALSE(map.HasCompiledTree());
    EXPECT_TRUE(map.GetScriptText().IsEmpty());
}

}  // namespace script_map_test
