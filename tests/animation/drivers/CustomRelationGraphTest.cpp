// A custom relation in a built framework's dependency graph: set up on a
// mixer of the wrong priority, the first tree moves it to the pose's mixer
// of its own priority; each update the follower lands where the expression
// puts it; deleting the object it reads drops the expression and leaves the
// relation in place; destroying the relation takes the unused script map
// with it.
#include "animation/drivers/CustomRelation.h"
#include "behaviours/scripts/ScriptMap.h"
#include "host/PluginClasses.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/NullObject.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/animation/ObjectGraphTestSupport.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

namespace custom_relation_graph_test {

using ZGraph = zobjectgraph::ZObjectGraph;

TEST(CustomRelationGraph, RebindsToItsPriorityFollowsItsInputAndLetsGoOfADeletedOne) {
    ZGraph g;
    CZObject* leader = g.Add("leader", {1.0f, 2.0f, 3.0f});
    CZObject* follower = g.Add("follower", {0.0f, 0.0f, 0.0f});
    auto* script = dynamic_cast<CZScriptMap*>(g.f.fw.Entities().CreateDataMap(zcid::kScriptMap));
    ASSERT_NE(script, nullptr);
    g.f.fw.WorldLists().AddDataMapToWorld(script, g.f.Index());
    script->SetBool(CZScriptMap::kDisplayUnitsParam, false);
    auto* relation =
        dynamic_cast<CZCustomRelation*>(g.f.fw.Entities().CreateProcessor(zcid::kCustomRelation));
    ASSERT_NE(relation, nullptr);
    auto* low = static_cast<CZPoseMixer*>(g.f.fw.Animation().GetPoseMixer(follower->GetKS(), 2000, true));
    relation->SetScript(script);
    relation->SetOutputChannel(low, zmixer::kPosition);
    g.f.fw.Lifecycle().AddProcessorToWorld(relation, g.f.Index(), true);

    // leader's position + (0, 1, 0).
    auto* id = new CZJSNode_WorldIdentifier;
    id->m_target.SetParam(leader->GetKS(), CZFullKS::kPosition);
    auto* sum = new CZJSNode_AddExpr;
    sum->AppendChild(id);
    sum->AppendChild(zexpr::ReadTree(zexpr::V3(0, 1, 0)).release());
    script->SetCompiledTree(sum);
    ASSERT_NE(relation->GetMixer(), nullptr);
    EXPECT_EQ(relation->GetMixer()->GetPriority(), 8000) << "moved to the mixer of its priority";
    EXPECT_EQ(g.f.fw.Animation().GetPoseMixer(follower->GetKS(), 2000, false), nullptr)
        << "the emptied one went";
    EXPECT_TRUE(relation->HasValidLinks());

    g.Update();
    EXPECT_EQ(follower->GetKS()->GetPosition(), (CZVector3{1.0f, 3.0f, 3.0f}));
    leader->GetKS()->SetPosition({-2.0f, 0.5f, 4.0f});
    g.Update();
    EXPECT_EQ(follower->GetKS()->GetPosition(), (CZVector3{-2.0f, 1.5f, 4.0f}));

    // The object it reads goes: the expression is dropped, the relation stays.
    const CZEntityAddr relationLink(relation), scriptLink(script);
    g.f.fw.GetUniverse()->DestroyEntityNow(leader, true);
    ASSERT_NE(relationLink.GetEntity(), nullptr);
    EXPECT_FALSE(script->HasCompiledTree());
    EXPECT_EQ(relation->Evaluate(), 5555);
    g.Update();
    EXPECT_EQ(follower->GetKS()->GetPosition(), (CZVector3{-2.0f, 1.5f, 4.0f}));

    // Destroying the relation takes its script map, which nothing else uses.
    g.f.fw.GetUniverse()->DestroyProcessorNow(relation);
    EXPECT_EQ(relationLink.GetEntity(), nullptr);
    EXPECT_EQ(scriptLink.GetEntity(), nullptr);
    g.Update();
}

}  // namespace custom_relation_graph_test
