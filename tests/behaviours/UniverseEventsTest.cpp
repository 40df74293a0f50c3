// Universe events through the built framework: a bend deformer whose release
// ends posts its finished event through the interaction role, and a handler
// registered through the same role hears it when the scheduler next
// delivers (after the next graph evaluation), once; an unregistered handler
// hears nothing more.
#include <gtest/gtest.h>

#include <vector>

#include "geometry/BendDeform.h"
#include "platform/TimeSource.h"
#include "scene/processing/UniverseEventHandler.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/ModifierTestSupport.h"
#include "tests/host/framework/FrameworkTestSupport.h"

namespace universe_events_test {

struct Log : IZUniverseEventHandler {
    void OnUniverseEvent(CZEntity* e) override { heard.push_back(e); }
    std::vector<CZEntity*> heard;
};

TEST(UniverseEvents, ABendDeformersFinishedEventReachesARegisteredHandlerAtTheNextDelivery) {
    CZManualClock time(5000);
    ZSetTimeSource(&time);
    {
        ZBuiltFramework built;
        CZTestGeometry g;
        {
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
        EXPECT_EQ(built.fw.Interaction().RegisterEventHandler(&log), 0) << "one entry per handler";
        built.fw.Interaction().RegisterEventHandler(&gone);
        built.fw.Interaction().UnregisterEventHandler(&gone);

        bend.StartBend();
        bend.Evaluate();
        time.Advance(3000);
        bend.Evaluate();
        EXPECT_FALSE(bend.StartRelease());
        time.Advance(5000);
        bend.Evaluate();
        ASSERT_TRUE(bend.IsFinished());
        EXPECT_TRUE(log.heard.empty()) << "queued until the next delivery";
        built.fw.GetInputMgr()->DeliverUniverseEvents();
        EXPECT_EQ(log.heard, std::vector<CZEntity*>{&bend});
        EXPECT_TRUE(gone.heard.empty());
        built.fw.GetInputMgr()->DeliverUniverseEvents();
        EXPECT_EQ(log.heard.size(), 1u) << "delivered once";
        built.fw.Interaction().UnregisterEventHandler(&log);
        bend.Reset();
    }
    ZSetTimeSource(nullptr);
}

}  // namespace universe_events_test
