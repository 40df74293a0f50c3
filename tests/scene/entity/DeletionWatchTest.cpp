/*
 * Checks that a deletion watch remembers the addresses of entities deleted during its lifetime,
 * whether directly, through another entity's Reset or inside a nested watch. Entities are looked
 * up by address after they are gone, so the tests keep plain pointers and never dereference them.
 * Because an allocator may reuse an address, the order of creating, deleting and asking matters.
 */
#include "scene/entity/DeletionWatch.h"

#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace deletion_watch_test {

// An entity whose reset deletes the entity it owns, as a 3D cursor deletes
// its items' poses.
class ZOwningEntity : public CZTestEntity {
public:
    void Reset() override {
        delete owned;
        owned = nullptr;
    }
    CZEntity* owned = nullptr;
};

TEST(DeletionWatch, NotesOnlyWhatIsDeletedWhileItLives) {
    auto* before = new CZTestEntity;
    delete before;
    const CZDeletionWatch watch;
    // Asked before anything else is created, since a later entity could receive this address and
    // be deleted under the watch.
    EXPECT_FALSE(watch.WasDeleted(before)) << "deleted before the watch began";
    auto* kept = new CZTestEntity;
    ZOwningEntity owner;
    owner.owned = new CZTestEntity;
    // Reset clears owned, so the address has to be copied first.
    const CZEntity* ownedAddress = owner.owned;
    owner.Reset();
    EXPECT_TRUE(watch.WasDeleted(ownedAddress));
    EXPECT_FALSE(watch.WasDeleted(kept));
    EXPECT_FALSE(watch.WasDeleted(&owner));
    delete kept;
}

TEST(DeletionWatch, NestedWatchesBothSeeADeletionAndTheOuterOneOutlivesTheInner) {
    const CZDeletionWatch outer;
    const CZEntity* first = nullptr;
    {
        const CZDeletionWatch inner;
        auto* e = new CZTestEntity;
        first = e;
        delete e;
        EXPECT_TRUE(inner.WasDeleted(first));
    }
    EXPECT_TRUE(outer.WasDeleted(first));
    auto* later = new CZTestEntity;
    const CZEntity* laterAddress = later;
    delete later;
    EXPECT_TRUE(outer.WasDeleted(laterAddress)) << "the inner watch's end leaves the outer one current";
}

TEST(DeletionWatch, KeepsEveryDeletionOfALargeUnload) {
    // Thousands of deletions under one watch: each is found afterwards, and
    // entities still alive are not.
    std::vector<CZTestEntity*> alive;
    for (int i = 0; i < 50; ++i) alive.push_back(new CZTestEntity);
    std::vector<CZTestEntity*> doomed;
    for (int i = 0; i < 5000; ++i) doomed.push_back(new CZTestEntity);
    // Copied while the entities still exist. The survivors were created earlier and no entity is
    // created after the deletions, so none can occupy a noted address.
    const std::vector<const CZEntity*> gone(doomed.begin(), doomed.end());
    const CZDeletionWatch watch;
    for (CZTestEntity* e : doomed) delete e;
    for (const CZEntity* e : gone) ASSERT_TRUE(watch.WasDeleted(e));
    for (CZTestEntity* e : alive) {
        EXPECT_FALSE(watch.WasDeleted(e));
        delete e;
    }
    EXPECT_FALSE(watch.WasDeleted(nullptr));
}

}  // namespace deletion_watch_test
