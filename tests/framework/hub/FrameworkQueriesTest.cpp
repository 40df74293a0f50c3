// The framework's finished notices, which reach the input manager's universe
// events, its answer to the host option the skin deformer asks before its
// live-bones flag may be written, the sensors a scene holds one of, and the
// regeneration of generated geometry after a stream was read.
#include "framework/hub/FrameworkQueries.h"

#include "behaviours/sensors/InputSensors.h"
#include "behaviours/sensors/TimeSensors.h"
#include "foundation/runtime/ClassIds.h"
#include "framework/managers/InputMgr.h"
#include "framework/managers/SensorMgr.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/primitives/MeshSphere.h"
#include "scene/objects/FullKS.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace framework_queries_test {

// Keeps the delivered entities in arrival order and filters nothing, so a null or a destroyed
// entity handed to a handler would show up as an extra element in the size check.
struct ZEventLog : IZUniverseEventHandler {
    void OnUniverseEvent(CZEntity* entity) override { received.push_back(entity); }
    std::vector<CZEntity*> received;
};

TEST(FrameworkQueries, FinishedNoticesReachTheEventHandlersInOrderWithoutEntitiesDestroyedMeanwhile) {
    ZBuiltFramework b;
    IZInteractionServices& interaction = b.fw.Interaction();
    EXPECT_TRUE(interaction.QueryHostOption1());
    EXPECT_TRUE(interaction.QueryHostOption2());
    ZEventLog log;
    CZInputMgr* input = b.fw.GetInputMgr();
    ASSERT_NE(input, nullptr);
    input->RegisterEventHandler(&log);
    CZFullKS first, second;
    auto gone = std::make_unique<CZFullKS>();
    interaction.PostFinishedEvent(&first);
    interaction.PostFinishedEvent(gone.get());
    // The null notice is turned away when it is posted, not at delivery: four posts leave a count
    // of three.
    interaction.PostFinishedEvent(nullptr);
    interaction.PostFinishedEvent(&second);
    EXPECT_EQ(input->GetQueuedEventCount(), 3);
    // The entity dies between posting and delivery. Its notice was already counted, so delivery
    // has to notice the loss, pass over it and still empty the queue: three queued, two received,
    // none left.
    gone.reset();
    input->DeliverUniverseEvents();
    ASSERT_EQ(log.received.size(), 2u);
    EXPECT_EQ(log.received[0], &first);
    EXPECT_EQ(log.received[1], &second);
    EXPECT_EQ(input->GetQueuedEventCount(), 0);
    // The log is destroyed before the framework, being declared after it, so the manager must let
    // go of the pointer here.
    input->UnregisterEventHandler(&log);
}

TEST(FrameworkQueries, AFinishedNoticeWithoutAnInputManagerIsDropped) {
    CZFramework fw(false, false);  // not built: no input manager
    CZFullKS entity;
    // There is nowhere to queue the notice, and the test passes if the call simply returns without
    // reaching through the null manager.
    fw.Interaction().PostFinishedEvent(&entity);
    EXPECT_EQ(fw.GetInputMgr(), nullptr);
}

TEST(FrameworkQueries, TheSensorRoleAnswersTheOneTimeAndBrowserSensorTheSensorManagerHolds) {
    CZFramework unbuilt(false, false);  // no sensor manager
    EXPECT_EQ(unbuilt.Sensors().GetTimeSensor(), nullptr);
    EXPECT_EQ(unbuilt.Sensors().GetBrowserSensor(), nullptr);

    ZBuiltFramework b;
    CZSensorMgr* mgr = b.fw.GetSensorMgr();
    ASSERT_NE(mgr, nullptr);
    IZSensorServices& sensors = b.fw.Sensors();
    CZTimeSensor time;
    CZBrowserSensor browser;
    mgr->AddSensor(&time);
    mgr->AddSensor(&browser);
    EXPECT_EQ(sensors.GetTimeSensor(), &time);
    EXPECT_EQ(sensors.GetBrowserSensor(), &browser);
    // Both sensors are locals that go out of scope before the framework does, so they are taken
    // out by hand. The role must then answer null again instead of a remembered pointer.
    mgr->RemoveSensor(&browser);
    mgr->RemoveSensor(&time);
    EXPECT_EQ(sensors.GetTimeSensor(), nullptr);
    EXPECT_EQ(sensors.GetBrowserSensor(), nullptr);
}

TEST(FrameworkProcessors, RegeneratingEditableGeometryRebuildsGeneratedUnfrozenMeshesOnly) {
    ZBuiltFramework b;
    IZEntityServices& entities = b.fw.Entities();
    // The cast also checks the creation: an id that made nothing, or an entity of another class,
    // gives null and stops the test at the assertion below.
    auto* live = dynamic_cast<CZMeshSphere*>(entities.CreateDataMap(zcid::kMeshSphere));
    auto* frozen = dynamic_cast<CZMeshSphere*>(entities.CreateDataMap(zcid::kMeshSphere));
    auto* plain = dynamic_cast<CZMeshSurface*>(entities.CreateDataMap(zcid::kMeshSurface));
    ASSERT_TRUE(live && frozen && plain);
    // The regeneration call takes no mesh, so the meshes have to be reachable through the
    // framework's world before it runs.
    for (CZEntity* g :
         {static_cast<CZEntity*>(live), static_cast<CZEntity*>(frozen), static_cast<CZEntity*>(plain)})
        b.fw.WorldLists().AddDataMapToWorld(g, b.Index());
    frozen->SetFrozen(true);
    // The counts are taken after the world and the frozen flag are set up, so a regeneration
    // caused by that setup would not be mistaken for one made by the call under test.
    const int32_t liveBefore = live->GetRegenerationCount();
    const int32_t frozenBefore = frozen->GetRegenerationCount();
    const int32_t plainBefore = plain->GetRegenerationCount();
    // The sphere's vertices are rebuilt, not just counted: emptied first,
    // they come back.
    live->ClearVertices();
    ASSERT_EQ(live->GetVertexCount(), 0);

    b.fw.Scheduler().RegenerateEditableGeometry();

    EXPECT_EQ(live->GetRegenerationCount(), liveBefore + 1);
    EXPECT_GT(live->GetVertexCount(), 0);
    // The frozen sphere has the same class as the live one and differs only in its flag, which is
    // therefore what held it back.
    EXPECT_EQ(frozen->GetRegenerationCount(), frozenBefore);
    EXPECT_EQ(plain->GetRegenerationCount(), plainBefore);
}

}  // namespace framework_queries_test
