// A whole stream with behaviours and composite actions (a cycle of two
// composites, one child delayed) saved by the page's writer, read back by
// the stream reader and saved again: the same bytes, the same links.
#include "behaviours/BehaviorClasses.h"
#include "behaviours/actions/ParamActions.h"
#include "behaviours/sensors/InputSensors.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/World.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace behavior_save_test {

using namespace zwriter;

// Handed to ZWriterFramework as a callback, so that its factory can create the behaviour, action
// and sensor classes the tests ask for.
void WithBehaviours(CZEntityFactory& f) {
    ZRegisterBehaviorClasses(f);
}

// A framework with no world of its own, for the stream to bring one.
struct ZReadBackFramework : ZStreamFramework {
    // The stream names its entities by class, so the factory needs the geometry and the behaviour
    // classes registered before anything is loaded.
    ZReadBackFramework()
        : ZStreamFramework([](CZEntityFactory& f) {
              ZRegisterGeometryClasses(f);
              ZRegisterBehaviorClasses(f);
          }) {}
};

// Casts a factory result to its concrete type and attaches the framework. A null or an entity of
// another type gives null and is left untouched, so callers can assert on the result.
template <typename T>
T* Made(ZStreamFramework& fw, CZEntity* e) {
    auto* t = dynamic_cast<T*>(e);
    if (t) t->SetFramework(&fw);
    return t;
}

// The page's save of the framework's scene, as the file holds it (nothing
// when the save fails).
Bytes SaveForPage(IZFramework& fw, ZScratchFolder& folder, const char* name) {
    CZWriterZWS_Browser writer(folder.path);
    // 7 means success. Any other code gives an empty vector, which is why the callers check that
    // the first save is not empty before using it.
    if (ZSave(writer, fw, name, 1, false) != 7) return {};
    return ZReadFile(folder.File(name));
}

// Plays the bytes as a download into the framework and returns the resulting code, 7 on success.
// The loaded scene is then found through the framework's universe, since the reader itself ends
// with this call.
int32_t Load(ZStreamFramework& fw, const Bytes& bytes) {
    CZReaderZWS reader;
    reader.SetDownloadMode(CZReaderZWS::kModeReplace);
    return zfixture::ZPlayDownload(bytes, reader, &fw).code;
}

// Builds the scene by hand, saves it, loads it into a second framework, checks the links there and
// compares a second save with the first.
TEST(BehaviorSave, BehavioursAndCompositeCyclesSaveReadBackAndSaveAgainTheSame) {
    ZWriterFramework fw(WithBehaviours);
    auto* first = Made<CZCompositeAction>(fw, fw.factory.CreateAction(CZCompositeAction::kClassID));
    auto* second = Made<CZCompositeAction>(fw, fw.factory.CreateAction(CZCompositeAction::kClassID));
    ASSERT_TRUE(first && second);
    first->SetName("Sequence");
    second->SetName("Cycle");
    second->SetSequenceMode(4);
    // The order of these two calls is the order in the loaded world, where index 0 is taken as
    // "Sequence" and index 1 as "Cycle".
    fw.AddAction(first, 0);
    fw.AddAction(second, 0);
    ASSERT_NE(first->AddChild(second), nullptr);
    // Closes the cycle: first holds second, and second holds first. The returned trigger gets a
    // delay and a modifier mask, so the settings of a child can be checked after loading as well
    // as its target.
    CZActionTrigger* back = second->AddChild(first);
    ASSERT_NE(back, nullptr);
    back->SetDelay(0.5f);
    back->SetLong(CZActionTrigger::kModifierMaskParam, 0, 3);
    auto* hidden = Made<CZBehavior>(fw, fw.CreateBehavior());
    hidden->SetHidden(true);
    hidden->AddAction(first);
    fw.AddBehavior(hidden, 0);
    auto* named = Made<CZBehavior>(fw, fw.CreateBehavior());
    named->SetName("Doors");
    named->Disable();
    named->AddAction(second);
    fw.AddBehavior(named, 0);

    ZScratchFolder folder;
    const Bytes one = SaveForPage(fw, folder, "one.ivx");
    ASSERT_FALSE(one.empty());

    ZReadBackFramework read;
    ASSERT_EQ(Load(read, one), 7);
    CZWorld* world = read.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->GetActions().GetCount(), 2);
    ASSERT_EQ(world->GetBehaviors().GetCount(), 2);
    auto* a = dynamic_cast<CZCompositeAction*>(world->GetActions()[0]);
    auto* b = dynamic_cast<CZCompositeAction*>(world->GetActions()[1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->GetSequenceMode(), 4);
    ASSERT_EQ(a->GetChildCount(), 1);
    ASSERT_EQ(b->GetChildCount(), 1);
    // Both directions of the cycle must lead to the loaded objects themselves, not to further
    // copies.
    EXPECT_EQ(a->GetChildTrigger(0)->GetTarget(), b);
    EXPECT_EQ(b->GetChildTrigger(0)->GetTarget(), a);
    EXPECT_FLOAT_EQ(b->GetChildTrigger(0)->GetDelay(), 0.5f);
    EXPECT_EQ(b->GetChildTrigger(0)->GetModifierMask(), 3);
    EXPECT_EQ(a->GetCompositeOwner(0), b);
    int hiddenCount = 0;
    // Makes no assumption about which behaviour comes first: it counts the hidden ones and checks
    // name and state on the other.
    for (int32_t i = 0; i < 2; ++i) {
        auto* behavior = dynamic_cast<CZBehavior*>(world->GetBehaviors()[i]);
        ASSERT_NE(behavior, nullptr);
        hiddenCount += behavior->IsHidden();
        if (!behavior->IsHidden()) {
            EXPECT_STREQ(behavior->GetNameText(), "Doors");
            EXPECT_FALSE(behavior->IsEnabled());
        }
        // Membership is kept on both sides, so each action in the list must also know this
        // behaviour.
        for (CZAction* action : behavior->GetActions()) EXPECT_TRUE(action->HasBehavior(behavior));
    }
    EXPECT_EQ(hiddenCount, 1);
    // Loading must also hand the hidden behaviour to the framework, besides putting it in the
    // world's list.
    ASSERT_NE(read.GetHiddenBehavior(), nullptr);
    EXPECT_TRUE(ZAsBehavior(read.GetHiddenBehavior())->IsHidden());

    EXPECT_EQ(SaveForPage(read, folder, "two.ivx"), one);
}

// The action that is left out stands first both in the composite and on the sensor's port, so the
// entries after it must move up.
TEST(BehaviorSave, TriggersOfActionsTheStreamDoesNotHoldAreLeftOutAndTheSaveReadsBack) {
    // An action without a target is not written; a trigger aimed at it could
    // only name "no entity", which the reader refuses, so the saved stream
    // would not read back at all.
    ZWriterFramework fw(WithBehaviours);
    auto* sequence = Made<CZCompositeAction>(fw, fw.factory.CreateAction(CZCompositeAction::kClassID));
    auto* other = Made<CZCompositeAction>(fw, fw.factory.CreateAction(CZCompositeAction::kClassID));
    auto* targetless = Made<CZSetParamValAction>(fw, fw.factory.CreateAction(CZSetParamValAction::kClassID));
    ASSERT_TRUE(sequence && other && targetless);
    // The whole test rests on this: without a target the action does not count as persistent and
    // stays out of the stream.
    ASSERT_FALSE(targetless->IsPersistent());
    sequence->SetName("Sequence");
    other->SetName("Other");
    for (CZAction* a : {static_cast<CZAction*>(sequence), static_cast<CZAction*>(other),
                        static_cast<CZAction*>(targetless)})
        fw.AddAction(a, 0);
    ASSERT_NE(sequence->AddChild(targetless), nullptr);
    ASSERT_NE(sequence->AddChild(other), nullptr);
    // A cycle that stands on its second child: once the first is left out,
    // that child is the first in the stream.
    sequence->SetSequenceMode(4);
    // Each run moves on by one child: the first lands on child 0, the second on child 1.
    sequence->Execute(0.0f);
    sequence->Execute(0.0f);
    ASSERT_EQ(sequence->GetCurrentIndex(), 1);
    auto* mouse = Made<CZMouseSensor>(fw, fw.factory.CreateSensor(CZMouseSensor::kClassID));
    ASSERT_NE(mouse, nullptr);
    mouse->SetAttachMode(CZMouseSensor::kFallback);
    // The index is kept rather than assumed to be 0, because the sensor may have ports of its own
    // already.
    const int32_t port = mouse->AddPort("Click");
    for (CZAction* a : {static_cast<CZAction*>(targetless), static_cast<CZAction*>(sequence)})
        ASSERT_NE(mouse->GetPort(port)->CreateTrigger(a), nullptr);
    fw.AddSensor(mouse, 0);

    ZScratchFolder folder;
    const Bytes one = SaveForPage(fw, folder, "one.ivx");
    ASSERT_FALSE(one.empty());

    ZReadBackFramework read;
    ASSERT_EQ(Load(read, one), 7);
    CZWorld* world = read.universe.GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    // Three actions were added; the one without a target is missing.
    ASSERT_EQ(world->GetActions().GetCount(), 2);
    auto* s = dynamic_cast<CZCompositeAction*>(world->GetActions()[0]);
    auto* o = dynamic_cast<CZCompositeAction*>(world->GetActions()[1]);
    ASSERT_TRUE(s && o);
    EXPECT_STREQ(s->GetNameText(), "Sequence");
    ASSERT_EQ(s->GetChildCount(), 1);
    EXPECT_EQ(s->GetChildTrigger(0)->GetTarget(), o);
    // The saved index was 1. With the child before it left out, the same child now stands at 0, so
    // the index has to drop by one as well.
    EXPECT_EQ(s->GetCurrentIndex(), 0);
    ASSERT_EQ(world->GetSensors().GetCount(), 1);
    auto* m = dynamic_cast<CZMouseSensor*>(world->GetSensors()[0]);
    ASSERT_NE(m, nullptr);
    // "Click" was added last, so it is looked for at the end of the list. With no ports at all
    // this would be -1, which the next line catches.
    const int32_t readPort = m->GetPortCount() - 1;
    ASSERT_GE(readPort, 0);
    EXPECT_STREQ(m->GetPort(readPort)->GetName(), "Click");
    // Two triggers were made on this port; the one for the action without a target is gone.
    ASSERT_EQ(m->GetPort(readPort)->GetTriggerCount(), 1);
    EXPECT_EQ(m->GetPort(readPort)->GetTrigger(0)->GetTarget(), s);

    // The loaded scene has nothing left to leave out, yet must give the same bytes, so the first
    // save was already in its final form.
    EXPECT_EQ(SaveForPage(read, folder, "two.ivx"), one);
}

}  // namespace behavior_save_test
