/*
 * Checks the lifetime of reference-counted objects and class queries by numeric id. Counted
 * reports its final release and its deletion through counters owned by the test.
 */
#include "foundation/containers/RefCounted.h"

#include "foundation/runtime/IdentifiedClass.h"

#include <gtest/gtest.h>

namespace ref_counted_test {

struct Counted : CZRefCounted {
    explicit Counted(int* finals, int* deletes) : m_finals(finals), m_deletes(deletes) {}
    ~Counted() override { ++*m_deletes; }
    void OnFinalRelease() override {
        EXPECT_EQ(*m_deletes, 0) << "the hook runs before deletion";
        ++*m_finals;
    }
    // The counters live outside the object, so they can still be read after the last Release has
    // deleted it.
    int* m_finals;
    int* m_deletes;
};

class Base : public CZIdentifiedClass {
public:
    Z_DECLARE_CLASS_KIND(4, CZIdentifiedClass)
};

class Derived : public Base {
public:
    Z_DECLARE_CLASS_ID(5, Base)
};

TEST(RefCounted, CreatorHoldsTheFirstReferenceAndTheLastReleaseDeletes) {
    int finals = 0, deletes = 0;
    auto* obj = new Counted(&finals, &deletes);
    EXPECT_EQ(obj->GetRefCount(), 1);
    EXPECT_EQ(obj->AddRef(), 2);
    EXPECT_EQ(obj->Release(), 1);
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(obj->Release(), 0);
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(deletes, 1);
}

TEST(IdentifiedClass, IsKindOfAnswersForOwnIdAndEveryBase) {
    Derived d;
    // Queries go through the base reference, so they must answer for the object's real class. The
    // ids 5, 4 and 1 form its chain of bases.
    CZIdentifiedClass& asBase = d;
    EXPECT_EQ(asBase.GetClassID(), 5);
    EXPECT_EQ(asBase.GetSelf(), &d);
    for (int32_t id : {1, 4, 5}) EXPECT_TRUE(asBase.IsKindOf(id)) << id;
    for (int32_t id : {0, 2, 3, 6, -1}) EXPECT_FALSE(asBase.IsKindOf(id)) << id;
}

}  // namespace ref_counted_test
