// The framework's finished notices and its answer to the host option the
// skin deformer asks before its live-bones flag may be written.
#include "host/framework/FrameworkQueries.h"

#include <gtest/gtest.h>

#include <memory>

#include "host/framework/Framework.h"
#include "scene/FullKS.h"

TEST(FrameworkQueries, FinishedNoticesWaitInOrderAndDropEntitiesDestroyedMeanwhile) {
    CZFramework fw(false, false);
    IZInteractionServices& interaction = fw.Interaction();
    EXPECT_TRUE(interaction.QueryHostOption1());
    CZFullKS first, second;
    auto gone = std::make_unique<CZFullKS>();
    interaction.PostFinishedEvent(&first);
    interaction.PostFinishedEvent(gone.get());
    interaction.PostFinishedEvent(nullptr);
    interaction.PostFinishedEvent(&second);
    gone.reset();
    const std::vector<CZIOEntity*> taken = fw.Queries().TakeFinishedEvents();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], &first);
    EXPECT_EQ(taken[1], &second);
    EXPECT_TRUE(fw.Queries().TakeFinishedEvents().empty());
}
