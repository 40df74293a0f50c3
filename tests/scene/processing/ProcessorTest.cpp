/*
 * Checks the processor base class through the recording double: its kind and default answers, the
 * active and gizmo parameters, its stream form, and its registration with entities. Activation is
 * followed from SetBool through a fake scheduler into a real graph and back to the double's start
 * and stop counters. The registration tests destroy processors and entities in both orders, since
 * the two sides refer to each other. The last test searches the entities' lists by class,
 * parameter and start index.
 */
#include "scene/processing/Processor.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/processing/PDG.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace processor_test {

using Bytes = std::vector<uint8_t>;

constexpr CZParamID kParamA = 30900010;
constexpr CZParamID kParamB = 30900011;

TEST(Processor, IsAProcessorEntityOfClassKind60) {
    CZTestProcessor p;
    for (int32_t id : {1, 4, 5, 60}) EXPECT_TRUE(p.IsKindOf(id)) << id;
    EXPECT_FALSE(p.IsKindOf(61));
    EXPECT_TRUE(p.IsProcessor());
    EXPECT_FALSE(p.IsObject() || p.IsSensor() || p.IsAction() || p.IsProperty() || p.IsDataMap() ||
                 p.IsBehavior() || p.IsOtherKind());
    EXPECT_EQ(p.GetRecordTag(), 0) << "abstract base";
    // Base answers of the graph's questions.
    EXPECT_EQ(p.GetPriority(), 2000);
    // The qualified calls skip the double's overrides. That is needed here, because p has no ports
    // and the overrides would index an empty vector.
    EXPECT_EQ(p.CZProcessor::GetInputBound(0), 1000000);
    EXPECT_EQ(p.CZProcessor::GetOutputPriority(3), 2000);
    EXPECT_EQ(p.CZProcessor::GetMaxTimeStep(), 3.4028235e38f);
    EXPECT_TRUE(p.CZProcessor::NeedsUpdate());
    EXPECT_TRUE(p.WritesParam(nullptr, -2));
    EXPECT_FALSE(p.ReadsParam(nullptr, kParamA));
    EXPECT_EQ(p.CZProcessor::GetDragParam(1, kParamA), -1);
    p.timeStepped = true;
    // Although the call names the base version, IsTimeStepped inside it is still virtual and
    // answers from the field set above.
    EXPECT_TRUE(p.CZProcessor::IsTimeDependent()) << "follows IsTimeStepped";
}

TEST(Processor, ActiveParameterEnablesAndDisablesThroughTheFrameworkOnlyOnAChange) {
    // Declared before p, the graph and the framework are destroyed after it, so the pointers p
    // holds to them stay valid through its destructor.
    CZPDG graph;
    ZFakeRoleFramework<ZFakeSchedulerServices> fw;
    // The fake scheduler needs the graph to pass requests on; the starts and stops checked below
    // arrive by that route.
    fw.fake.graph = &graph;
    CZTestProcessor p("p");
    p.SetFramework(&fw);
    graph.AddProcessor(&p);

    EXPECT_EQ(p.GetParamType(CZProcessor::kActiveParam), CZValueKind::Bool);
    EXPECT_EQ(p.GetParamType(CZProcessor::kGizmoVisibleParam), CZValueKind::Bool);
    EXPECT_FALSE(p.GetBool(CZProcessor::kActiveParam));
    p.SetBool(CZProcessor::kActiveParam, false);
    EXPECT_TRUE(fw.fake.enabled.empty() && fw.fake.disabled.empty()) << "unchanged value: nothing asked";
    p.SetBool(CZProcessor::kActiveParam, true);
    EXPECT_EQ(fw.fake.enabled.size(), 1u);
    EXPECT_TRUE(p.GetBool(CZProcessor::kActiveParam));
    EXPECT_EQ(p.starts, 1);
    // Setting true a second time must not ask again: the enabled list stays at one entry.
    p.SetBool(CZProcessor::kActiveParam, true);
    EXPECT_EQ(fw.fake.enabled.size(), 1u);
    p.SetBool(CZProcessor::kActiveParam, false);
    EXPECT_EQ(fw.fake.disabled.size(), 1u);
    EXPECT_FALSE(p.IsActive());
    EXPECT_EQ(p.stops, 1);

    // The gizmo flag is stored as given, whatever else the processor is.
    p.interactive = true;
    EXPECT_FALSE(p.IsParamWritable(CZProcessor::kActiveParam)) << "an interactive processor follows the drag";
    EXPECT_TRUE(p.IsParamWritable(CZProcessor::kGizmoVisibleParam));
    p.SetBool(CZProcessor::kGizmoVisibleParam, true);
    EXPECT_TRUE(p.GetBool(CZProcessor::kGizmoVisibleParam));
    EXPECT_TRUE(p.IsGizmoVisible());
    EXPECT_EQ(p.GetParamType(kParamA), CZValueKind::None) << "other ids go to the entity base";
}

TEST(Processor, StreamDataIsTheEntityDataThenOneFlagByte) {
    struct Case {
        bool interactionOnly, gizmo;
        uint8_t byte;
    };
    // The two flags are separate bits of one byte: interaction-only gives 0x01, gizmo 0x02, and
    // both together 0x01 | 0x02 = 0x03.
    for (const Case c : {Case{false, false, 0x00}, Case{true, false, 0x01}, Case{false, true, 0x02},
                         Case{true, true, 0x03}}) {
        CZTestProcessor p("P");
        p.SetInteractionOnly(c.interactionOnly);
        p.SetGizmoVisible(c.gizmo);
        CZOMemoryStream out;
        out.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(p.WriteData(out), 7);
        // Entity data: bools (name, no custom), "P\0"; then the processor byte.
        EXPECT_EQ(out.Bytes(), (Bytes{0x01, 'P', 0x00, c.byte}));

        // A fresh processor has an empty name and is read from the bytes just written, so the
        // matching name shows that the entity part was consumed before the flag byte.
        CZTestProcessor q;
        CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
        in.SetVersion(5, 0, 7, 0);
        ASSERT_EQ(q.ReadData(in), 7);
        EXPECT_STREQ(q.GetNameText(), "P");
        EXPECT_EQ(q.IsInteractionOnly(), c.interactionOnly);
        EXPECT_EQ(q.IsGizmoVisible(), c.gizmo);
    }
    // The entity part is complete here and just the flag byte is missing, so the -4 comes from the
    // processor's own read and not from the entity's.
    const Bytes truncated = {0x01, 'P', 0x00};
    CZTestProcessor q;
    CZIMemoryStream in(truncated.data(), truncated.size());
    in.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(q.ReadData(in), -4);
}

TEST(Processor, DeletedProcessorLeavesTheAttachedListsOfTheEntitiesItRegisteredWith) {
    CZTestEntity target, other;
    auto p = std::make_unique<CZTestProcessor>("p");
    // Two entities and both directions are involved, so the destructor has to clear three lists:
    // the input and output lists of target and the output list of other.
    p->Reads(&target, kParamA).Writes(&other, kParamB).Writes(&target, kParamB);
    p->Reads(p.get(), kParamA);  // a processor may read itself
    ASSERT_EQ(target.GetInputProcessors().GetCount(), 1);
    ASSERT_EQ(target.GetOutputProcessors().GetCount(), 1);
    ASSERT_EQ(other.GetOutputProcessors().GetCount(), 1);

    // A second reader in the same list shows that removal takes out p's entry alone: the count
    // drops from 2 to 1 and keeper moves to index 0.
    CZTestProcessor keeper("keeper");
    keeper.Reads(&target, kParamA);
    p.reset();
    EXPECT_EQ(target.GetInputProcessors().GetCount(), 1);
    EXPECT_EQ(target.GetInputProcessors()[0], &keeper);
    EXPECT_EQ(target.GetOutputProcessors().GetCount(), 0);
    EXPECT_EQ(other.GetOutputProcessors().GetCount(), 0);
    // Tells every listed item: with a dangling entry the sanitizer stops here.
    target.OnParamRemoved(kParamA);
    other.OnParamRemoved(kParamB);

    // Detaching one list leaves the other.
    keeper.Writes(&target, kParamB);
    // keeper is in both lists of target at this point; the input list goes from 1 to 0 and the
    // output list keeps its entry.
    keeper.DetachFromInputEntity(&target);
    EXPECT_EQ(target.GetInputProcessors().GetCount(), 0);
    EXPECT_EQ(target.GetOutputProcessors().GetCount(), 1);
}

TEST(Processor, ProcessorOutlivingItsEntitiesTouchesNoFreedMemory) {
    auto p = std::make_unique<CZTestProcessor>("p");
    {
        CZTestEntity gone;
        p->Reads(&gone, kParamA).Writes(&gone, kParamB);
        // Dropping the ports removes the double's own pointers to the entity. What remains under
        // test is the processor's registration, whose entity dies at the end of this block, before
        // the processor does.
        p->inputs.clear();
        p->outputs.clear();
    }
    CZTestEntity later;  // may take the freed entity's place
    p->Reads(&later, kParamA);
    // Detaching from an entity whose output list never held the processor must be harmless, even
    // if that entity sits at the address of one that did.
    p->DetachFromOutputEntity(&later);  // never registered there
    p.reset();                          // leaves only what is alive; the sanitizer would report the rest
    EXPECT_EQ(later.GetInputProcessors().GetCount(), 0);
}

TEST(Processor, EntitiesFindTheirInputAndOutputProcessorsByClassAndParameter) {
    CZTestEntity e, elsewhere;
    CZTestProcessor a("a");
    CZTestProcessorOf<120> mixer("mixer");
    CZTestProcessor any("any");
    CZTestProcessor offTarget("offTarget");
    a.Reads(&e, kParamA).Writes(&e, kParamB);
    mixer.Reads(&e, kParamB).Writes(&e, kParamA);
    any.Reads(&e, zparam::kAny).Writes(&e, zparam::kAny);
    offTarget.Reads(&elsewhere, kParamA);
    // Added by hand because Reads registered it with elsewhere. It takes index 3 in e's input
    // list, where the search must check the entity of the port as well as its parameter.
    e.AddInputProcessor(&offTarget);  // listed, but its port names another entity

    // The result is a list index, or -1 for no match. From start 1, kParamA skips mixer, which
    // reads kParamB, and finds any at 2, since a kAny port matches all ids used here. From start 3
    // it gives -1, as offTarget reads kParamA of another entity, while kNone ignores the ports and
    // accepts index 3. A start of -4 behaves like 0.
    struct Case {
        bool outputs;
        int32_t classId;
        CZParamID id;
        int32_t start;
        int32_t expected;
    };
    // Input list: a, mixer, any, offTarget. Output list: a, mixer, any.
    const Case cases[] = {
        {false, 60, kParamA, 0, 0},   {false, 60, kParamB, 0, 1},       {false, 120, kParamA, 0, -1},
        {false, 120, kParamB, 0, 1},  {false, 60, kParamA, 1, 2},       {false, 60, 30900099, 0, 2},
        {false, 60, kParamA, 3, -1},  {false, 60, zparam::kNone, 3, 3}, {false, 60, kParamA, -4, 0},
        {false, 9060, kParamB, 0, 1}, {true, 60, kParamB, 0, 0},        {true, 120, kParamA, 0, 1},
        {true, 120, kParamB, 0, -1},  {true, 60, kParamA, 1, 1},        {true, 60, kParamA, 2, 2},
        {true, 60, kParamA, 3, -1},   {true, 120, zparam::kNone, 0, 1},
    };
    for (const Case& c : cases) {
        const int32_t got = c.outputs ? e.FindOutputProcessor(c.classId, c.id, c.start)
                                      : e.FindInputProcessor(c.classId, c.id, c.start);
        EXPECT_EQ(got, c.expected) << (c.outputs ? "out " : "in ") << c.classId << ' ' << c.id << " from "
                                   << c.start;
    }
    EXPECT_EQ(e.GetOutputProcessor(120, kParamA), &mixer);
    EXPECT_EQ(e.GetOutputProcessor(60, kParamB), &a);
    EXPECT_EQ(e.GetOutputProcessor(120, kParamB), nullptr);
    // Even kNone, which matches any port, finds nothing: elsewhere was given a reader but no
    // writer.
    EXPECT_EQ(elsewhere.GetOutputProcessor(60, zparam::kNone), nullptr);
}

}  // namespace processor_test
