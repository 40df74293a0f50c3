#include "scene/entity/OwnerLists.h"

#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/Cursor3D.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/entity/OwnerListModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A shared entity about to be deleted leaves none of its owners pointing at
// it: each lets go of every link it holds, and the owner list ends empty.
TEST(OwnerLists, OwnersOfAPoseLetGoOfItBeforeItIsDeleted) {
    ZStreamFramework fw;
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

// An owner list answers as a plain list would through any sequence of
// changes, whether its entries sit in place (one owner) or in its array.
TEST(OwnerLists, EveryChangeReadsBackAsAPlainListWouldHaveIt) {
    CZFullKS pose;
    CZShape owners[4];
    IZObjectSupraList& list = pose;
    ZOwnerListModel<CZEntity*, IZObjectSupraList> m(list);
    std::vector<CZEntity*>& model = m.model;
    auto expectSame = [&](const char* step) { m.ExpectSame(step); };
    auto insert = [&](CZEntity* e, int32_t at) { m.Insert(e, at); };
    auto remove = [&](int32_t at) { m.Remove(at); };
    auto set = [&](int32_t at, CZEntity* e) { m.Set(at, e); };
    expectSame("empty");
    insert(&owners[0], 1);
    expectSame("an insertion past the end of an empty list");
    insert(&owners[0], 0);
    expectSame("the first owner");
    set(1, &owners[3]);
    set(0, &owners[1]);
    expectSame("the only owner replaced");
    remove(1);
    remove(0);
    expectSame("the only owner removed");
    int32_t index = -1;
    list.AddOwner(&owners[2], &index);
    model.push_back(&owners[2]);
    EXPECT_EQ(index, 0);
    insert(&owners[0], 0);
    expectSame("a second owner in front");
    list.AddOwner(nullptr, &index);
    model.push_back(nullptr);
    EXPECT_EQ(index, 2);
    insert(&owners[3], 2);
    insert(&owners[1], 9);
    expectSame("more owners");
    remove(0);
    remove(1);
    set(1, &owners[0]);
    expectSame("owners removed and replaced");
    while (!model.empty()) remove(static_cast<int32_t>(model.size()) - 1);
    expectSame("emptied");
    insert(&owners[1], 0);
    EXPECT_EQ(std::vector<CZEntity*>(pose.GetOwners().begin(), pose.GetOwners().end()), model);
    list.AddOwner(&owners[2]);
    model.push_back(&owners[2]);
    expectSame("an owner after the array was handed out");
    // A long list left from the front (a shared material's shapes unloaded
    // first to last), with owners arriving at either end meanwhile.
    std::vector<CZShape> many(40);
    for (CZShape& s : many) insert(&s, static_cast<int32_t>(model.size()));
    for (int round = 0; !model.empty(); ++round) {
        remove(0);
        if (round % 5 == 1) insert(&owners[round % 4], 0);
        if (round % 7 == 3) insert(&owners[(round + 1) % 4], static_cast<int32_t>(model.size()));
        if (round % 3 == 2 && model.size() > 2) set(1, &owners[round % 4]);
        expectSame("left from the front");
        if (round == 10) {
            EXPECT_EQ(std::vector<CZEntity*>(pose.GetOwners().begin(), pose.GetOwners().end()), model);
        }
    }
    while (list.GetOwnerCount() > 0) list.RemoveOwnerAt(0);  // the owners go first
}
