#include "scene/OwnerLists.h"

#include <gtest/gtest.h>

#include <memory>

#include "scene/Camera.h"
#include "scene/Cursor3D.h"
#include "scene/FullKS.h"
#include "scene/Material.h"
#include "scene/Shape.h"
#include "tests/scene/SceneTestSupport.h"

// A shared entity about to be deleted leaves none of its owners pointing at
// it: each lets go of every link it holds, and the owner list ends empty.
TEST(OwnerLists, OwnersOfAPoseLetGoOfItBeforeItIsDeleted) {
    CZTestFramework fw;
    auto pose = std::make_unique<CZFullKS>();
    CZShape shape;
    CZCamera camera;
    CZ3DCursor cursor;
    for (CZEntity* e :
         {static_cast<CZEntity*>(&shape), static_cast<CZEntity*>(&camera), static_cast<CZEntity*>(&cursor)})
        e->SetFramework(&fw);
    shape.SetKS(pose.get());
    camera.SetKS(pose.get());
    cursor.AddItem(pose.get(), 1.0f);
    ASSERT_EQ(pose->GetOwnerCount(), 3);

    ZDetachOwnersOf(pose.get());
    EXPECT_EQ(pose->GetOwnerCount(), 0);
    EXPECT_EQ(shape.GetKS(), nullptr);
    EXPECT_EQ(camera.GetKS(), nullptr);
    ASSERT_EQ(cursor.GetItemCount(), 1) << "the item stays, without its pose";
    EXPECT_EQ(cursor.GetPoseAt(0), nullptr);
    pose.reset();
    // Resetting the former owners touches nothing of the deleted pose.
    shape.Reset();
    camera.Reset();
    cursor.Reset();
}

TEST(OwnerLists, ShapesLetGoOfADeletedMaterialAndOtherPropertiesKeepTheirOwners) {
    auto material = std::make_unique<CZMaterial>();
    CZFullKS pose;
    CZShape a, b;
    a.SetMaterial(material.get(), false);
    b.SetMaterial(material.get(), false);
    a.SetKS(&pose);
    ZDetachOwnersOf(material.get());
    EXPECT_EQ(material->GetOwnerCount(), 0);
    EXPECT_EQ(a.GetMaterial(), nullptr);
    EXPECT_EQ(b.GetMaterial(), nullptr);
    EXPECT_EQ(a.GetKS(), &pose) << "only the links to the deleted entity go";
    EXPECT_EQ(pose.GetOwnerCount(), 1);
    material.reset();
    a.Reset();
    b.Reset();
    // Nothing for an entity without an owner list, or none at all.
    ZDetachOwnersOf(&a);
    ZDetachOwnersOf(nullptr);
    EXPECT_EQ(pose.GetOwnerCount(), 0);
}
