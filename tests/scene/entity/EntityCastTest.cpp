#include "scene/entity/EntityCast.h"

#include "scene/entity/OwnerLists.h"
#include "scene/entity/Property.h"
#include "scene/materials/Material.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "tests/scene/ObjectTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace entity_cast_test {

// The answer of the remembered cast must be dynamic_cast's, the first time
// and every later time, for every class that passes through one cast.
template <class T>
void ExpectSameAsDynamicCast(CZEntity* e, const char* what) {
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(ZEntityCast<T>(e), dynamic_cast<T*>(e)) << what << ", round " << round;
}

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

TEST(EntityCast, AnEntityNamesItsObjectShapeAndCompositeClassesAsDynamicCastWould) {
    // The class an entity answers for itself must be dynamic_cast's answer,
    // also for entities that call themselves objects, shapes or composites
    // without being of those classes (as test doubles do).
    CZFullKS pose;
    CZTestEntity claimsToBeAnObject;  // IsObject, but no CZObject
    CZTestObject object;
    CZTestShape claimsToBeAShape;  // IsShape, but no CZShape
    CZShape shape;
    CZCompositeObject composite;
    CZWorld world;
    for (CZEntity* e : {static_cast<CZEntity*>(&pose), static_cast<CZEntity*>(&claimsToBeAnObject),
                        static_cast<CZEntity*>(&object), static_cast<CZEntity*>(&claimsToBeAShape),
                        static_cast<CZEntity*>(&shape), static_cast<CZEntity*>(&composite),
                        static_cast<CZEntity*>(&world)}) {
        CZObject* asObject = dynamic_cast<CZObject*>(e);
        EXPECT_EQ(e->AsObject(), asObject) << e->GetClassID();
        EXPECT_EQ(static_cast<const CZEntity*>(e)->AsObject(), asObject) << e->GetClassID();
        if (!asObject) continue;
        EXPECT_EQ(asObject->AsShape(), dynamic_cast<CZShape*>(e)) << e->GetClassID();
        EXPECT_EQ(asObject->AsComposite(), dynamic_cast<CZCompositeObject*>(e)) << e->GetClassID();
    }
    EXPECT_EQ(world.AsComposite(), &world);
    EXPECT_EQ(shape.AsShape(), &shape);
    EXPECT_TRUE(claimsToBeAShape.IsShape());
    EXPECT_EQ(claimsToBeAShape.AsShape(), nullptr);
}

TEST(EntityCast, AnEntityNamesItsPoseAndMaterialClassesAsDynamicCastWould) {
    // The links an object and a shape read resolve to a pose and a material
    // through these answers; anything else (another property, an object, an
    // entity that calls itself a property) is neither.
    CZFullKS pose;
    CZMaterial material;
    CZTestEntity claimsToBeAnObject;
    CZTestObject object;
    CZShape shape;
    CZWorld world;
    for (CZEntity* e : {static_cast<CZEntity*>(&pose), static_cast<CZEntity*>(&material),
                        static_cast<CZEntity*>(&claimsToBeAnObject), static_cast<CZEntity*>(&object),
                        static_cast<CZEntity*>(&shape), static_cast<CZEntity*>(&world)}) {
        EXPECT_EQ(e->AsPose(), dynamic_cast<CZFullKS*>(e)) << e->GetClassID();
        EXPECT_EQ(e->AsMaterial(), dynamic_cast<CZMaterial*>(e)) << e->GetClassID();
    }
    EXPECT_EQ(pose.AsPose(), &pose);
    EXPECT_EQ(material.AsMaterial(), &material);
}

}  // namespace entity_cast_test
