// Universe events through the built framework: a bend deformer whose release
// ends posts its finished event through the interaction role, and a handler
// registered through the same role hears it when the scheduler next
// delivers (after the next graph evaluation), once; an unregistered handler
// hears nothing more.
#include "foundation/runtime/Result.h"
#include "framework/loop/UpdateScheduler.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/deformers/BendDeform.h"
#include "platform/system/TimeSource.h"
#include "scene/objects/Shape.h"
#include "scene/processing/UniverseEventHandler.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace universe_events_test {

// Keeps the senders in order of arrival, so one comparison checks both who posted and how often.
// The pointers are only compared, never followed.
struct Log : IZUniverseEventHandler {
    void OnUniverseEvent(CZEntity* e) override { heard.push_back(e); }
    std::vector<CZEntity*> heard;
};

TEST(UniverseEvents, ABendDeformersFinishedEventReachesARegisteredHandlerAtTheNextDelivery) {
    CZManualClock time(5000);
    // Installed before the framework is built. The inner scope destroys the framework and
    // everything made in it before the source is set back to null and the clock dies.
    ZSetTimeSource(&time);
    {
        ZBuiltFramework built;
        CZTestGeometry g;
        {
            // The lock has its own scope, so it is released before a shape takes the geometry.
            CZGeometryLock lock(g, zgeom::kRebuild);
            g.InsertVertices(2, 0);
            g.SetVertexPosition(0, {0, 1, 0});
            g.SetVertexPosition(1, {0, 8, 0});
        }
        zmodtest::ZPosedShape owner(&g);
        CZBendDeform bend;
        bend.SetFramework(&built.fw);
        bend.SetTargetFromShape(&owner.shape);
        Log log, gone;
        EXPECT_GE(built.fw.Interaction().RegisterEventHandler(&log), 0);
        // Registering twice must not deliver twice: the comparison below expects a single entry in
        // the log.
        EXPECT_EQ(built.fw.Interaction().RegisterEventHandler(&log), 0) << "one entry per handler";
        // Added and removed before the event is posted, so its empty log shows that removal takes
        // effect.
        built.fw.Interaction().RegisterEventHandler(&gone);
        built.fw.Interaction().UnregisterEventHandler(&gone);

        bend.StartBend();
        // Time stands still between calls to Advance, so this evaluation sees 5000, the next 8000
        // and the last 13000. The 5000 ms after the release starts exceed the two seconds it
        // takes, so one evaluation ends it.
        ASSERT_EQ(zr::kOk, bend.Evaluate());
        time.Advance(3000);
        ASSERT_EQ(zr::kOk, bend.Evaluate());
        EXPECT_FALSE(bend.StartRelease());
        time.Advance(5000);
        ASSERT_EQ(zr::kOk, bend.Evaluate());
        ASSERT_TRUE(bend.IsFinished());
        EXPECT_TRUE(log.heard.empty()) << "queued until the next delivery";
        built.fw.GetInputMgr()->DeliverUniverseEvents();
        EXPECT_EQ(log.heard, std::vector<CZEntity*>{&bend});
        EXPECT_TRUE(gone.heard.empty());
        // No new event was posted since the last delivery, so a second entry would mean the queue
        // was not emptied.
        built.fw.GetInputMgr()->DeliverUniverseEvents();
        EXPECT_EQ(log.heard.size(), 1u) << "delivered once";
        built.fw.Interaction().UnregisterEventHandler(&log);
        bend.Reset();
    }
    ZSetTimeSource(nullptr);
}

TEST(UniverseEvents, ABendDeformersFinishedEventReachesARegisteredHandlerOnTheSchedulersNextTick) {
    CZManualClock time(5000);
    ZSetTimeSource(&time);
    {
        ZBuiltFramework built;
        IZFramework& fw = built.fw;
        auto* mesh = dynamic_cast<CZGeometry*>(fw.Entities().CreateDataMap(zcid::kMeshSurface));
        ASSERT_NE(mesh, nullptr);
        fw.WorldLists().AddDataMapToWorld(mesh, built.Index());
        {
            CZGeometryLock lock(*mesh, zgeom::kRebuild);
            mesh->InsertVertices(2, 0);
            mesh->SetVertexPosition(0, {0, 1, 0});
            mesh->SetVertexPosition(1, {0, 8, 0});
        }
        auto* shape = dynamic_cast<CZShape*>(fw.Entities().CreateObject(zcid::kShape));
        shape->SetGeometry(mesh);
        built.fw.Lifecycle().AddObject(shape, built.Index());
        ASSERT_EQ(zr::kOk, built.world->InsertChild(shape, built.world->GetChildCount()));
        // The deformer as a processor of the world, enabled: the scheduler's
        // graph evaluates it on each tick while the universe clock runs.
        auto* bend = dynamic_cast<CZBendDeform*>(fw.Entities().CreateProcessor(zcid::kBendDeform));
        ASSERT_NE(bend, nullptr);
        bend->SetTargetFromShape(shape);
        fw.WorldLists().AddProcessor(bend, true);
        built.fw.GetClock()->SetPlaying(true);
        Log log;
        fw.Interaction().RegisterEventHandler(&log);
        // Moves the time source and passes the same step in seconds, 100 ms as 0.1, so the two
        // measures of time agree.
        const auto tick = [&](uint32_t ms) {
            time.Advance(ms);
            built.fw.GetScheduler()->OnTimerTick(float(ms) / 1000.0f, true);
        };
        bend->StartBend();
        tick(100);
        tick(1000);
        EXPECT_FALSE(bend->StartRelease());
        int ticks = 0;
        // The limit of 50 ticks, five seconds, turns a lost event into failed checks instead of an
        // endless loop. The check inside runs before each tick while the log is empty, so an event
        // arriving one tick after the finish fails.
        while (log.heard.empty() && ticks < 50) {
            EXPECT_FALSE(bend->IsFinished()) << "heard on the tick the release ends, not later";
            tick(100);
            ++ticks;
        }
        EXPECT_TRUE(bend->IsFinished());
        EXPECT_EQ(log.heard, std::vector<CZEntity*>{bend});
        // Two seconds at 100 ms a tick are about 20 ticks. The bound of 15 leaves slack for
        // rounding but catches a release that is cut short.
        EXPECT_GE(ticks, 15) << "a release from 1 at rate 0.5 takes two seconds";
        tick(100);
        EXPECT_EQ(log.heard.size(), 1u) << "delivered once";
        fw.Interaction().UnregisterEventHandler(&log);
    }
    ZSetTimeSource(nullptr);
}

}  // namespace universe_events_test
