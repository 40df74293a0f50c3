// The engine root: its build and teardown order, teardown with queued
// records, no world, several worlds and processors that reach each other
// while they are reset, the world unload, and the answers of the services
// whose manager is not there.
#include "framework/hub/Framework.h"

#include "foundation/runtime/Result.h"
#include "foundation/runtime/SoundDevice.h"
#include "foundation/streams/FilePath.h"
#include "framework/managers/ViewMgr.h"
#include "scene/entity/EntityAddr.h"
#include "scene/materials/Material.h"
#include "scene/objects/Cursor3D.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/processing/PDG.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framework_test {

void RecordStep(void* context, const char* step) {
    static_cast<std::vector<std::string>*>(context)->push_back(step);
}

// A processor that, when reset, reads its peer (which must still be alive:
// processors of a world are all reset before any is deleted).
class ZPeerProcessor : public CZTestProcessor {
public:
    using CZTestProcessor::CZTestProcessor;
    void Reset() override {
        // The peer is touched (ASan reports it if it were freed already);
        // its name may already be cleared by its own reset.
        if (peer && seen)
            seen->push_back(std::string(GetNameText()) +
                            (peer->GetClassID() == kClassID ? " saw its peer" : ""));
        CZTestProcessor::Reset();
    }
    CZProcessor* peer = nullptr;
    std::vector<std::string>* seen = nullptr;
};

TEST(Framework, BuildsAndTearsDownItsPartsInTheirFixedOrder) {
    std::vector<std::string> steps;
    CZFramework fw(false, false);
    fw.SetStepObserver(RecordStep, &steps);
    fw.Build();
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "parallel context", "entity factory", "clock", "pointer and keyboard state",
                         "universe", "modelling and animation managers", "view manager", "media manager",
                         "sensor manager", "input manager", "update scheduler", "interface persister"}));
    // Every kernel release runs the parallel tracer: its context allocates
    // for parallel work.
    EXPECT_TRUE(fw.IsParallelAllowed());
    EXPECT_EQ(fw.GetParallelContext().GetMode(), CZAllocMode::kCacheAligned);
    ASSERT_NE(fw.GetClock(), nullptr);
    EXPECT_TRUE(fw.GetClock()->IsLoaded());
    EXPECT_EQ(fw.GetClock()->GetFramework(), &fw) << "the clock is made through the framework";
    EXPECT_EQ(fw.GetUniverse()->GetClock(), fw.GetClock());
    ASSERT_NE(fw.GetViewMgr(), nullptr);
    EXPECT_EQ(fw.GetViewMgr()->GetFramework(), &fw);
    steps.clear();
    fw.Teardown();
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "deletion queue dropped", "worlds unloaded", "interface persister",
                         "update scheduler", "input manager", "sensor manager", "pointer and keyboard state",
                         "web parameters", "view manager", "media and animation managers",
                         "modelling manager", "universe", "clock and entity factory", "parallel context"}));
    EXPECT_EQ(fw.GetUniverse(), nullptr);
    EXPECT_EQ(fw.GetFactory(), nullptr);
    EXPECT_EQ(fw.GetClock(), nullptr);
    EXPECT_EQ(fw.GetViewMgr(), nullptr);
}

TEST(Framework, TearsDownWithoutAWorld) {
    CZFramework fw(false, false);
    fw.Build();
    ASSERT_EQ(fw.GetUniverse()->GetWorldCount(), 0);
    fw.Teardown();
    EXPECT_FALSE(fw.IsBuilt());
}

TEST(Framework, QueuedEntitiesAreNotDeletedOneByOneButWithTheirWorld) {
    ZDestroyLog().clear();
    {
        ZBuiltFramework t;
        CZObject* a = t.AddObject("a");
        t.AddObject("b");
        t.fw.Lifecycle().QueueEntityDeletion(a);
        t.fw.Lifecycle().QueueEntityDeletion(a);
        ASSERT_EQ(t.fw.Lifecycle().GetQueuedCount(), 2);
        t.fw.Teardown();
        EXPECT_EQ(t.fw.Lifecycle().GetQueuedCount(), 0);
    }
    // The world unload deletes the objects last first, each once.
    EXPECT_EQ(ZDestroyLog(), (std::vector<std::string>{"b", "a"}));
}

TEST(Framework, TeardownFreesEveryWorldAndUnloadKeepsTheOthers) {
    ZDestroyLog().clear();
    ZBuiltFramework t;
    t.AddObject("first");
    CZWorld* second = t.AddWorld();
    auto* o = new ZLoggedObject("second");
    t.fw.Lifecycle().AddObject(o, second->GetWorldIndex());
    ASSERT_EQ(zr::kOk, second->InsertChild(o, 0));

    // A new universe is prepared: world 0 goes, world 1 stays.
    t.fw.UnloadWorld(0);
    EXPECT_EQ(ZDestroyLog(), (std::vector<std::string>{"first"}));
    ASSERT_EQ(t.fw.GetUniverse()->GetWorldCount(), 1);
    EXPECT_EQ(t.fw.GetUniverse()->GetWorld(0), second);
    // The teardown also frees the world the universe does not own.
    t.fw.Teardown();
    EXPECT_EQ(ZDestroyLog(), (std::vector<std::string>{"first", "second"}));
}

TEST(Framework, ProcessorsOfAWorldAreAllResetBeforeAnyIsDeleted) {
    ZBuiltFramework t;
    auto* a = new ZPeerProcessor("a");
    auto* b = new ZPeerProcessor("b");
    std::vector<std::string> seen;
    a->peer = b;
    b->peer = a;
    a->seen = b->seen = &seen;
    CZNullObject target;
    a->Writes(&target, 20002000);
    b->Reads(&target, 20002000);
    for (CZProcessor* p : {static_cast<CZProcessor*>(a), static_cast<CZProcessor*>(b)}) {
        p->SetFramework(&t.fw);
        t.fw.Lifecycle().AddProcessorToWorld(p, t.Index(), true);
    }
    EXPECT_TRUE(a->IsActive());
    EXPECT_NE(t.fw.GetGraph()->GetFirstNode(), nullptr);
    const CZEntityAddr la(a), lb(b);
    t.fw.UnloadWorld(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"a saw its peer", "b saw its peer"}))
        << "reset in list order, none deleted yet";
    EXPECT_EQ(la.GetEntity(), nullptr);
    EXPECT_EQ(lb.GetEntity(), nullptr);
    EXPECT_EQ(t.fw.GetGraph()->GetFirstNode(), nullptr) << "every processor left the graph";
    EXPECT_EQ(target.GetOutputProcessors().GetCount(), 0);
    EXPECT_EQ(target.GetInputProcessors().GetCount(), 0);
}

TEST(Framework, AnObjectWhoseResetDeletesItsOwnPosesUnloadsCleanly) {
    // A 3D cursor deletes its item poses through the framework when reset;
    // the unload must not meet them again in the world's property list.
    ZBuiltFramework t;
    auto* cursor = dynamic_cast<CZ3DCursor*>(t.fw.Entities().CreateObject(zcid::k3DCursor));
    ASSERT_NE(cursor, nullptr);
    t.fw.Lifecycle().AddObject(cursor, t.Index());
    ASSERT_EQ(zr::kOk, t.world->InsertChild(cursor, 0));
    std::vector<CZEntityAddr> poses;
    poses.reserve(3);
    for (int i = 0; i < 3; ++i) {
        auto* pose = dynamic_cast<CZFullKS*>(t.fw.Entities().CreateProperty(zcid::kFullKS));
        t.fw.Lifecycle().AddPropertyToWorld(pose, t.Index());
        cursor->AddItem(pose, static_cast<float>(i));
        poses.emplace_back(pose);
    }
    t.fw.UnloadWorld(0);
    for (const CZEntityAddr& p : poses) EXPECT_EQ(p.GetEntity(), nullptr);
    EXPECT_EQ(t.fw.GetUniverse()->GetWorldCount(), 0);
}

TEST(Framework, APoseTheCursorSharesWithAnObjectIsFreedOnceAndNeverUnderIt) {
    // A stream may make one of the cursor's item poses an object's pose too.
    // The cursor deletes its poses as it goes; the object must not be left
    // holding the freed pose, whether the world is unloaded (its owner lists
    // already emptied) or the cursor is deleted while the world plays.
    for (const bool cursorDeletedInPlay : {false, true}) {
        SCOPED_TRACE(cursorDeletedInPlay ? "cursor deleted in play" : "world unloaded");
        ZBuiltFramework t;
        // Objects go last first: the holder, added before the cursor, is
        // reset after it.
        CZObject* holder = t.AddObject("holder");
        auto* cursor = dynamic_cast<CZ3DCursor*>(t.fw.Entities().CreateObject(zcid::k3DCursor));
        ASSERT_NE(cursor, nullptr);
        t.fw.Lifecycle().AddObject(cursor, t.Index());
        ASSERT_EQ(zr::kOk, t.world->InsertChild(cursor, 1));
        auto* pose = dynamic_cast<CZFullKS*>(t.fw.Entities().CreateProperty(zcid::kFullKS));
        t.fw.Lifecycle().AddPropertyToWorld(pose, t.Index());
        cursor->AddItem(pose, 0.5f);
        holder->SetKS(pose);
        const CZEntityAddr watched(pose);
        if (cursorDeletedInPlay) {
            t.fw.Lifecycle().DestroyEntityNow(cursor, true);
            EXPECT_EQ(watched.GetEntity(), nullptr) << "the cursor's pose goes with it";
            EXPECT_EQ(holder->GetKS(), nullptr) << "and the object lets go of it first";
        }
        t.fw.UnloadWorld(0);
        EXPECT_EQ(watched.GetEntity(), nullptr);
        EXPECT_EQ(t.fw.GetUniverse()->GetWorldCount(), 0);
    }
}

TEST(Framework, ServicesWithoutTheirManagerAnswerTheDefault) {
    CZFramework fw(false, false);
    fw.Build();
    int32_t w = -1, h = -1;
    fw.View().GetViewportSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(fw.View().GetViewCamera(), nullptr);
    EXPECT_EQ(fw.View().GetViewGraphPort(), nullptr);
    EXPECT_EQ(fw.View().GetViewFrameRate(), 0.0f);
    EXPECT_EQ(fw.View().GetViewCameraReadOnlyValue(), 0.0f);
    EXPECT_TRUE(fw.IsInteractive()) << "the framework's own input manager is attached";
    EXPECT_FALSE(fw.Interaction().HasHostInputHandler());
    EXPECT_FALSE(fw.IsAuthoringMode());
    EXPECT_EQ(fw.Interaction().GetSnapDistance(), 0.01f);
    EXPECT_EQ(fw.WorldLists().GetSecondWorldSetting(), 0.0f);
    EXPECT_EQ(fw.Queries().GetMacroObjectList(), nullptr);
    EXPECT_EQ(fw.Queries().FindProcessor(zcid::kClock), nullptr);
    EXPECT_EQ(fw.GetSoundDevice(), nullptr);
    EXPECT_FALSE(fw.Queries().HostQuery(nullptr, nullptr, nullptr, zparam::kNone, 0));
    EXPECT_TRUE(fw.Queries().QueryHostOption1());
    EXPECT_TRUE(fw.Queries().QueryHostOption2());
    CZFilePath path;
    EXPECT_EQ(fw.Media().ResolveMediaURL("textures/wood.jpg/", path), -1)
        << "without a stream source no local folder is known";
    EXPECT_FALSE(path.IsSet());
    fw.SetStreamSourceURL("file:///home/u/scenes/a.ivx");
    EXPECT_EQ(fw.Media().ResolveMediaURL("textures/wood.jpg/", path), 7);
    EXPECT_STREQ(path.GetText(), "/home/u/scenes/textures/wood.jpg") << "a name opens beside a local stream";
    fw.SetStreamSourceURL("http://example.org/scenes/a.ivx");
    EXPECT_EQ(fw.Media().ResolveMediaURL("wood.jpg", path), -1) << "nothing local for a network stream";
    EXPECT_EQ(fw.Media().GetSoundDevice(), nullptr);
    CZSoundDevice device;  // as the pool lends one (never opened here)
    fw.SetSoundDevice(&device);
    EXPECT_EQ(fw.Media().GetSoundDevice(), &device) << "the media role hands out the pool's device";
    fw.SetSoundDevice(nullptr);
    CZString url;
    EXPECT_EQ(fw.Media().ResolveURL("a.ivx", url), -1) << "no web-integration manager, no browser";
    EXPECT_EQ(fw.Media().StartNamedDownload("wood.jpg", 3, false, nullptr), -1);
    fw.Teardown();
}

TEST(Framework, UnknownClassIdsMakeNothingAndTheFactoryIsHandedOutForRecordCodes) {
    CZFramework fw(false, false);
    EXPECT_EQ(fw.Entities().GetFactory(), nullptr) << "no factory before the build";
    fw.Build();
    EXPECT_EQ(fw.Entities().CreateObject(99999), nullptr);
    EXPECT_EQ(fw.Entities().CreateProperty(zcid::kShape), nullptr) << "a shape is no property";
    CZEntityFactory* factory = fw.Entities().GetFactory();
    ASSERT_EQ(factory, fw.GetFactory());
    CZEntity* out = nullptr;
    EXPECT_EQ(factory->CreateObjectFromTag(65000, out), -81);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(factory->CreateObjectFromTag(zcode::kShape, out), 7);
    ASSERT_NE(out, nullptr);
    fw.Lifecycle().DeleteEntity(out);
    fw.Teardown();
}

TEST(Framework, UniverseLevelEntitiesAreFoundByClassAndLeaveTheList) {
    ZBuiltFramework t;
    CZObject* camera = t.fw.Entities().CreateObject(zcid::kCamera);
    t.fw.Queries().AddUniverseEntity(camera);
    EXPECT_EQ(camera->GetWorldIndex(), CZUniverse::kUniverseLevel);
    EXPECT_EQ(t.fw.Queries().FindUniverseEntity(zcid::kCamera), camera);
    t.fw.Queries().RemoveUniverseEntity(camera);
    EXPECT_EQ(camera->GetWorldIndex(), CZUniverse::kNoWorld);
    EXPECT_EQ(t.fw.Queries().FindUniverseEntity(zcid::kCamera), nullptr);
    t.fw.Lifecycle().DeleteEntity(camera);
}

}  // namespace framework_test
