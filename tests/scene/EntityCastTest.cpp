#include "scene/EntityCast.h"

#include <gtest/gtest.h>

#include "scene/CompositeObject.h"
#include "scene/FullKS.h"
#include "scene/OwnerLists.h"
#include "scene/Property.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

namespace {

// The answer of the remembered cast must be dynamic_cast's, the first time
// and every later time, for every class that passes through one cast.
template <class T>
void ExpectSameAsDynamicCast(CZEntity* e, const char* what) {
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(ZEntityCast<T>(e), dynamic_cast<T*>(e)) << what << ", round " << round;
}

}  // namespace

TEST(EntityCast, AnswersAsDynamicCastForEveryClassAndEveryTime) {
    CZFullKS pose;
    CZCompositeObject composite;
    CZTestObject object;
    CZTestEntity plain;
    // Up, down and sideways (to an interface at another place in the object).
    for (CZEntity* e : {static_cast<CZEntity*>(&pose), static_cast<CZEntity*>(&composite),
                        static_cast<CZEntity*>(&object), static_cast<CZEntity*>(&plain)}) {
        ExpectSameAsDynamicCast<CZObject>(e, "object");
        ExpectSameAsDynamicCast<CZCompositeObject>(e, "composite");
        ExpectSameAsDynamicCast<CZProperty>(e, "property");
        ExpectSameAsDynamicCast<IZObjectSupraList>(e, "owner or parent list");
        ExpectSameAsDynamicCast<IZSharedEntityUser>(e, "shared entity user");
        ExpectSameAsDynamicCast<CZIOEntity>(e, "io entity");
    }
    EXPECT_EQ(ZEntityCast<CZObject>(static_cast<CZEntity*>(nullptr)), nullptr);
    const CZEntity* constant = &composite;
    EXPECT_EQ(ZEntityCast<CZCompositeObject>(constant), &composite);
}

TEST(EntityCast, TwoObjectsOfOneClassEachGetTheirOwnAddress) {
    CZCompositeObject a, b;
    CZEntity* ea = &a;
    CZEntity* eb = &b;
    EXPECT_EQ(ZEntityCast<IZObjectSupraList>(ea), static_cast<IZObjectSupraList*>(&a));
    EXPECT_EQ(ZEntityCast<IZObjectSupraList>(eb), static_cast<IZObjectSupraList*>(&b));
    EXPECT_EQ(ZEntityCast<CZCompositeObject>(eb), &b);
}
