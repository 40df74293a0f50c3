// Objects of a world become macro objects through their parameter 30000015
// on the product framework: the real info is made through the factory,
// listed in the world with its id slot, binds its descriptors to the
// object, and goes again (with a host input handler) when the parameter is
// switched off.
#include "framework/managers/InputMgr.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "scene/objects/Object.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/framework/StreamFramework.h"

#include <gtest/gtest.h>

namespace macro_object_world_test {

// A host input handler that takes nothing: its presence lets page script
// switch a macro object off.
class ZPassingHandler : public IZHostInputHandler {
public:
    bool OnButton(int32_t, bool, bool) override { return false; }
    bool OnWheel(float) override { return false; }
    bool OnKey(int32_t, bool) override { return false; }
    bool OnPointerOver(CZEntity*, bool) override { return false; }
    bool OnSetCursor() override { return false; }
};

struct ZRoom {
    ZRoom() : fw([](CZEntityFactory& f) { ZRegisterInteractionClasses(f); }) {
        world = fw.AddEmptyWorld();
        for (CZObject*& o : objects) {
            o = fw.CreateObject(zcid::kNullObject);
            fw.AddObject(o, 0);
        }
    }
    CZMacroObjectInfo* InfoOf(const CZObject* o) const {
        return dynamic_cast<CZMacroObjectInfo*>(o->GetMacroObjectInfo());
    }
    bool InWorld(const CZProperty* p) const {
        const auto& list = world->GetProperties();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (list[i] == p) return true;
        return false;
    }
    ZPassingHandler handler;  // outlives the framework
    ZStreamFramework fw;
    CZWorld* world = nullptr;
    CZObject* objects[2] = {};
};

TEST(MacroObjectWorld, TheParameterMakesTheRealInfoWithItsSlotAndRemovesIt) {
    ZRoom room;
    CZObject* chair = room.objects[0];
    CZObject* table = room.objects[1];
    chair->SetBool(CZObject::kMacroObject, true);
    table->SetBool(CZObject::kMacroObject, true);
    CZMacroObjectInfo* chairInfo = room.InfoOf(chair);
    CZMacroObjectInfo* tableInfo = room.InfoOf(table);
    ASSERT_NE(chairInfo, nullptr);
    ASSERT_NE(tableInfo, nullptr);
    EXPECT_TRUE(chair->GetBool(CZObject::kMacroObject));
    EXPECT_EQ(chairInfo->GetMacroObjectId(), 0);
    EXPECT_EQ(tableInfo->GetMacroObjectId(), 1);
    EXPECT_EQ(chairInfo->GetLong(CZMacroObjectInfo::kMacroObjectId, 0), 0);
    EXPECT_EQ(room.world->GetMacroObjectSlots()[1], table);
    EXPECT_EQ(room.world->GetMacroObjects().GetCount(), 2);
    EXPECT_TRUE(chairInfo->IsLoaded());
    EXPECT_FALSE(chairInfo->IsSelectable());
    EXPECT_FALSE(chairInfo->IsObstacle());
    EXPECT_TRUE(room.InWorld(chairInfo));
    EXPECT_EQ(chairInfo->GetOwnerAt(0), chair);

    // Descriptors are bound to the object that holds the info.
    CZSnapDescriptor* source = chairInfo->AddSnapDescriptor(false);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetOwnerObject(), chair);
    EXPECT_EQ(source->GetOwnerInfo(), chairInfo);
    chairInfo->SetOwnerObject(nullptr);
    EXPECT_EQ(source->GetOwnerObject(), nullptr);
    chairInfo->SetOwnerObject(chair);
    EXPECT_EQ(source->GetOwnerObject(), chair);

    // Selection reads the info's flag.
    chairInfo->SetSelected(true);
    EXPECT_TRUE(chair->IsSelected());

    // Off without a host input handler is ignored; with one the info goes.
    chair->SetBool(CZObject::kMacroObject, false);
    EXPECT_EQ(room.InfoOf(chair), chairInfo);
    room.fw.GetInputMgr()->Attach(&room.fw, nullptr, nullptr, &room.handler);
    room.fw.GetInputMgr()->SetHostHandlerActive(true);
    ASSERT_TRUE(room.fw.Interaction().HasHostInputHandler());
    chair->SetBool(CZObject::kMacroObject, false);
    EXPECT_EQ(chair->GetMacroObjectInfo(), nullptr);
    EXPECT_FALSE(chair->GetBool(CZObject::kMacroObject));
    EXPECT_EQ(room.world->GetMacroObjectSlots()[0], nullptr) << "the slot stays, empty";
    EXPECT_EQ(room.world->GetMacroObjectSlots()[1], table);
    EXPECT_EQ(room.world->GetMacroObjects().GetCount(), 1);
    EXPECT_EQ(tableInfo->GetMacroObjectId(), 1);

    // On again: a fresh info in a new slot.
    chair->SetBool(CZObject::kMacroObject, true);
    ASSERT_NE(room.InfoOf(chair), nullptr);
    EXPECT_EQ(room.InfoOf(chair)->GetMacroObjectId(), 2);
    EXPECT_EQ(room.InfoOf(chair)->GetDescriptorCount(), 0);
}

TEST(MacroObjectWorld, ACopiedObjectTakesTheInfosContent) {
    ZRoom room;
    CZObject* chair = room.objects[0];
    CZObject* copy = room.objects[1];
    chair->SetBool(CZObject::kMacroObject, true);
    CZMacroObjectInfo* info = room.InfoOf(chair);
    ASSERT_NE(info, nullptr);
    info->SetSnapTypes("Chair");
    info->SetSelectable(true);
    info->AddSnapDescriptor(true)->SetSnapTypes("Seat");
    copy->CopyObjectFlagsFrom(*chair);
    CZMacroObjectInfo* copied = room.InfoOf(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, info);
    EXPECT_STREQ(copied->GetSnapTypesText(), "Chair");
    EXPECT_TRUE(copied->IsSelectable());
    EXPECT_EQ(copied->GetMacroObjectId(), 1) << "its own slot";
    ASSERT_EQ(copied->GetTargetCount(), 1);
    EXPECT_EQ(copied->GetTarget(0)->GetOwnerObject(), copy);
}

}  // namespace macro_object_world_test
