#include "scene/entity/EntitySlots.h"

#include "scene/entity/EntityAddr.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace entity_slots_test {

// Entities that a list holds beyond its first block, so that a place that
// were kept as an address instead of an index would have moved.
constexpr int kMany = 1000;

TEST(EntitySlots, AnEntityDeletedOrResetWhileListedReadsNoneAndTheOthersStay) {
    std::vector<std::unique_ptr<CZTestEntity>> owned;
    CZEntitySlots list;
    for (int i = 0; i < kMany; ++i) {
        owned.push_back(std::make_unique<CZTestEntity>());
        list.Add(i % 7 == 3 ? nullptr : owned.back().get());
    }
    owned[500].reset();   // deleted
    owned[999]->Reset();  // lets go of every link to it, as a link list would
    ASSERT_EQ(list.GetCount(), kMany);
    for (int i = 0; i < kMany; ++i) {
        CZEntity* expected = i % 7 == 3 || i == 500 || i == 999 ? nullptr : owned[i].get();
        EXPECT_EQ(list.Get(i), expected) << "place " << i;
    }
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(kMany), nullptr);
    // A link made to a reset entity still holds (the list does not keep it
    // from being linked again).
    CZEntityAddr link(owned[999].get());
    EXPECT_EQ(link.GetEntity(), owned[999].get());
}

TEST(EntitySlots, AnEntityListedTwiceIsForgottenInEveryPlace) {
    auto shared = std::make_unique<CZTestEntity>();
    CZTestEntity other;
    CZEntitySlots first;
    CZEntitySlots second;
    first.Add(shared.get());
    first.Add(&other);
    first.Add(shared.get());
    second.Add(&other);
    second.Add(shared.get());
    shared.reset();
    EXPECT_EQ(first.Get(0), nullptr);
    EXPECT_EQ(first.Get(1), &other);
    EXPECT_EQ(first.Get(2), nullptr);
    EXPECT_EQ(second.Get(0), &other);
    EXPECT_EQ(second.Get(1), nullptr);
}

TEST(EntitySlots, AnEntityFromAListDroppedEarlierLeavesALaterListAlone) {
    auto early = std::make_unique<CZTestEntity>();
    CZTestEntity later;
    {
        CZEntitySlots dropped;
        dropped.Add(early.get());
        dropped.Clear();
        // The next list takes the same number and puts another entity at the
        // same place: the early entity's old place is no longer its own.
        CZEntitySlots next;
        next.Add(&later);
        early.reset();
        EXPECT_EQ(next.Get(0), &later);
        // Listed again after its list was dropped, an entity is found at its
        // new place only.
        auto again = std::make_unique<CZTestEntity>();
        next.Add(again.get());
        next.Add(&later);
        again.reset();
        EXPECT_EQ(next.Get(0), &later);
        EXPECT_EQ(next.Get(1), nullptr);
        EXPECT_EQ(next.Get(2), &later);
    }
    // No list left: deleting an entity once listed touches nothing.
    auto last = std::make_unique<CZTestEntity>();
    {
        CZEntitySlots gone;
        gone.Add(last.get());
    }
    last.reset();
}

TEST(EntitySlots, AListDroppedOnAnotherThreadThanItWasFilledOnLeavesThisThreadsListsAlone) {
    // A list filled on a worker that has ended, dropped here: it must free
    // its own number on the worker and not the number this thread's list
    // took (the same, both being their thread's first).
    CZTestEntity listedThere;
    auto there = std::make_unique<CZEntitySlots>();
    std::thread([&] { there->Add(&listedThere); }).join();
    CZEntitySlots here;
    auto listedHere = std::make_unique<CZTestEntity>();
    here.Add(listedHere.get());
    there->Clear();
    there.reset();
    listedHere.reset();
    EXPECT_EQ(here.Get(0), nullptr) << "this thread's list no longer hears of its entities";
    // A list filled here again after that is still heard.
    auto again = std::make_unique<CZTestEntity>();
    here.Add(again.get());
    again.reset();
    EXPECT_EQ(here.Get(1), nullptr);
}

}  // namespace entity_slots_test
