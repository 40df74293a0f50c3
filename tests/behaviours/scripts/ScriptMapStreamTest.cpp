// A script map inside a whole universe section: declared with the world's
// data maps, its tree read in the data pass and its world identifiers bound
// through stream entity addresses in the data-map link pass.
#include "behaviours/BehaviorClasses.h"
#include "behaviours/scripts/ScriptMap.h"
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/scene/stream/PersisterTestSupport.h"

#include <gtest/gtest.h>

namespace script_map_stream_test {

using namespace zpersist_test;

// The geometry classes are registered too because WithGeometry has the scene create its mesh
// surface and composite data maps by class id. The test creates the script map by class id as
// well, which is what the behaviour classes are for.
void RegisterClasses(CZEntityFactory& f) {
    ZRegisterGeometryClasses(f);
    ZRegisterBehaviorClasses(f);
}

struct BehaviorFramework : ZStreamFramework {
    BehaviorFramework() : ZStreamFramework(RegisterClasses) {}
};

// Each callback creates its data map through the framework passed to it and captures nothing, so
// the returned options stay valid after this function ends.
SceneOptions WithGeometry() {
    SceneOptions o;
    o.makeGeometry = [](ZStreamFramework& fw) { return fw.CreateDataMap(CZMeshSurface::kClassID); };
    o.makeCompositeGeometry = [](ZStreamFramework& fw) {
        return fw.CreateDataMap(CZCompositeGeom::kClassID);
    };
    return o;
}

// Returns the first script map among the world's data maps, or null if there is none. The IsKindOf
// check is what makes the static_cast valid.
CZScriptMap* FindScriptMap(CZWorld* world) {
    for (CZEntity* e : world->GetDataMaps().GetItems())
        if (e->IsKindOf(CZScriptMap::kClassID)) return static_cast<CZScriptMap*>(e);
    return nullptr;
}

TEST(ScriptMapStreamTest, AScriptMapReadingAPoseTravelsThroughAUniverseSection) {
    BehaviorFramework source;
    const Scene scene = BuildScene(source, WithGeometry());
    auto* map = static_cast<CZScriptMap*>(source.CreateDataMap(CZScriptMap::kClassID));
    ASSERT_NE(map, nullptr);
    source.AddDataMapToWorld(map, scene.world->GetWorldIndex());
    // The light pose's y in percent, plus the clock time.
    auto* id = new CZJSNode_WorldIdentifier;
    id->m_target.SetParam(scene.lightPose, CZFullKS::kPosition);
    id->m_readMode = 3;
    id->m_unitCode = 3;
    auto* clock = new CZJSNode_PredefFunc;
    clock->m_function = 12;
    auto* add = new CZJSNode_AddExpr;
    // The order of the children matters later: the inputs are numbered in the order of the tree,
    // so the identifier becomes input 0 and the clock input 1.
    add->AppendChild(id);
    add->AppendChild(clock);
    map->SetCompiledTree(add);
    source.clock->SetTime(0.5f);
    CZTypedValue v;
    ASSERT_EQ(map->Evaluate(v), 1);
    // The identifier yields 400, a y of 4 read as percent, and the clock adds its 0.5.
    EXPECT_FLOAT_EQ(v.GetFloat(), 400.5f);

    CZOMemoryStream out;
    SetContext(out);
    ASSERT_EQ(source.persister.WriteUniverse(out), 7);

    // A second framework with its own universe and clock, so a link that still pointed into the
    // source would show up in the comparisons below.
    BehaviorFramework fw;
    Reading r(out.Bytes());
    ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7);
    EXPECT_EQ(r.stream.BytesRemaining(), 0);
    CZWorld* world = fw.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    CZScriptMap* back = FindScriptMap(world);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->HasCompiledTree());
    EXPECT_TRUE(back->AreLinksComplete());
    // The count has to be taken before GetInput is called: until then the map answers that it has
    // no inputs.
    ASSERT_EQ(back->GetInputCount(), 2);
    CZEntity* e = nullptr;
    CZParamID pid = 0;
    ASSERT_TRUE(back->GetInput(0, e, pid));
    auto* lamp = ChildNamed(world, "Lamp");
    ASSERT_NE(lamp, nullptr);
    // The input must be the pose of the lamp in the world just read, which shows that the stored
    // address was resolved to a new entity.
    EXPECT_EQ(e, lamp->GetKS());
    EXPECT_EQ(pid, CZFullKS::kPosition);
    ASSERT_TRUE(back->GetInput(1, e, pid));
    EXPECT_EQ(e, fw.clock);
    fw.clock->SetTime(1.0f);
    ASSERT_EQ(back->Evaluate(v), 1);
    // 400 from the pose plus 1.0 from the clock: the tree that was read follows the clock of its
    // own framework.
    EXPECT_FLOAT_EQ(v.GetFloat(), 401.0f);

    // Written again (at the clock time it was read with), the section is the same.
    fw.clock->SetTime(0.5f);
    // The same persister has just read the section, so it is cleared before it writes one.
    fw.persister.ClearAll();
    CZOMemoryStream again;
    SetContext(again);
    ASSERT_EQ(fw.persister.WriteUniverse(again), 7);
    EXPECT_EQ(again.Bytes(), out.Bytes());
}

}  // namespace script_map_stream_test
