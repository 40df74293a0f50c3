// Deleting a play-animation action, in the animated cube sample's world:
// the driver it played goes with the last action that refers to it.
#include "behaviours/actions/PlayAnimAction.h"
#include "scene/entity/EntityAddr.h"
#include "scene/processing/Processor.h"
#include "scene/world/World.h"
#include "tools/samples/SampleScenes.h"

#include <gtest/gtest.h>

#include <vector>

namespace play_action_deletion_test {

using zsamples::ZSampleFramework;

TEST(PlayActionDeletion, TheLastActionOfADriverTakesTheDriverWithIt) {
    for (const bool twoActions : {false, true}) {
        SCOPED_TRACE(twoActions ? "two actions" : "one action");
        ZSampleFramework fw;
        zsamples::ZBuildAnimatedCube(fw);
        CZWorld* world = fw.universe.GetCurrentWorld();
        ASSERT_NE(world, nullptr);
        const int32_t index = world->GetWorldIndex();
        CZProcessor* driver = nullptr;
        // The loop has no break, so if the world held several drivers the last one would be taken.
        // Empty slots are skipped.
        for (int32_t i = 0; i < world->GetProcessors().GetCount(); ++i)
            if (CZProcessor* p = world->GetProcessors()[i]; p && p->IsKindOf(zcid::kAnimDriver)) driver = p;
        ASSERT_NE(driver, nullptr);
        // The raw pointer cannot be tested once the driver is deleted. The address can be asked
        // again and answers null when its entity is gone.
        const CZEntityAddr driverLink(driver);

        std::vector<CZPlayAnimAction*> actions;
        for (int32_t i = 0; i < (twoActions ? 2 : 1); ++i) {
            auto* action = new CZPlayAnimAction;
            action->SetFramework(&fw);
            fw.AddAction(action, index);
            // Both actions get the same driver, which is what makes the second one keep it alive.
            action->SetDriver(driver);
            action->Execute(0.0f);
            actions.push_back(action);
        }
        // With one action this deletion must take the driver along; with two the driver must
        // outlive it, until the second action is destroyed below.
        fw.universe.DestroyActionNow(actions[0]);
        EXPECT_EQ(driverLink.GetEntity() != nullptr, twoActions)
            << "the driver stays while an action plays it";
        if (twoActions) {
            fw.universe.DestroyActionNow(actions[1]);
            EXPECT_EQ(driverLink.GetEntity(), nullptr);
        }
    }
}

}  // namespace play_action_deletion_test
