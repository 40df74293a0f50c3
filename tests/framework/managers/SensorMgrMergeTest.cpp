// A stream merged into a loaded scene on the real framework, each carrying
// its own browser sensor and its own first-chance and fallback mouse
// sensors: the sensor manager keeps the scene's, the incoming browser
// sensor's triggers move to the scene's, and nothing is left pointing at
// the sensors the merge destroyed (the sanitizer build checks the rest of
// the framework's life, teardown included).
#include "behaviours/Behavior.h"
#include "behaviours/BehaviorClasses.h"
#include "behaviours/actions/CompositeAction.h"
#include "behaviours/sensors/InputSensors.h"
#include "framework/managers/SensorMgr.h"
#include "host/PluginClasses.h"
#include "scene/objects/Object.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/framework/managers/InputSensorStream.h"
#include "tests/scene/stream/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace sensor_mgr_merge_test {

using zwriter::Bytes;

int32_t Load(ZRealStreamFramework& fw, const Bytes& bytes, int32_t mode) {
    CZReaderZWS reader;
    reader.SetDownloadMode(mode);
    return zfixture::ZPlayDownload(bytes, reader, &fw).code;
}

std::string NameOf(const CZEntity* e) {
    return e ? e->GetNameText() : "(none)";
}

TEST(SensorMgrMerge, AMergeKeepsTheScenesSingletonsAndHandsBrowserTriggersOver) {
    struct ZClassHook {
        ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
        ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
    } hook;
    const Bytes scene = ZInputSensorStream("Scene");
    const Bytes incoming = ZInputSensorStream("Incoming");
    ASSERT_FALSE(scene.empty());
    ASSERT_FALSE(incoming.empty());

    ZRealStreamFramework fw;
    CZSensorMgr* mgr = fw.GetSensorMgr();
    ASSERT_EQ(Load(fw, scene, CZReaderZWS::kModeReplace), 7);
    CZEntity* browser = mgr->GetBrowserSensor();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(NameOf(mgr->GetFirstChanceSensor()), "SceneFirst");
    EXPECT_EQ(NameOf(mgr->GetFallbackSensor()), "SceneFallback");

    ASSERT_EQ(Load(fw, incoming, CZReaderZWS::kModeMerge), 7);
    EXPECT_EQ(mgr->GetBrowserSensor(), browser) << "the scene's browser sensor stays";
    EXPECT_EQ(NameOf(mgr->GetFirstChanceSensor()), "SceneFirst");
    EXPECT_EQ(NameOf(mgr->GetFallbackSensor()), "SceneFallback");
    EXPECT_EQ(mgr->GetMouseSensors().size(), 2u) << "the incoming mouse sensors went with the merge";
    EXPECT_EQ(mgr->GetKeyboardSensors().size(), 2u) << "key sensors are no singletons";
    CZWorld* world = fw.Universe().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetSensors().GetCount(), 5);

    // The incoming first-chunk trigger now sits on the scene's sensor, its
    // action in the sensor's behaviour.
    auto* sensor = dynamic_cast<CZBrowserSensor*>(browser);
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetTriggerCount(1), 2);
    EXPECT_EQ(NameOf(sensor->GetPortTrigger(1, 0)->GetTarget()), "SceneAction");
    CZEntity* moved = sensor->GetPortTrigger(1, 1)->GetTarget();
    EXPECT_EQ(NameOf(moved), "IncomingAction");
    auto* behavior = dynamic_cast<CZBehavior*>(sensor->GetBehavior());
    ASSERT_NE(behavior, nullptr);
    bool joined = false;
    for (CZAction* a : behavior->GetActions()) joined = joined || a == moved;
    EXPECT_TRUE(joined);

    // The page event reaches both actions through the scene's sensor.
    mgr->Start();
    EXPECT_TRUE(mgr->FireBrowserEvent(1));
    EXPECT_FALSE(mgr->FireBrowserEvent(0)) << "no trigger on the download port";

    // Unloading leaves the manager knowing nothing of the two streams.
    ZUnloadEverything(fw);
    EXPECT_EQ(ZWhatIsHeld(fw), nullptr);
}

TEST(SensorMgrMerge, AMergedHiddenBehaviourFoldsIntoTheDefaultWhichStaysTheDefault) {
    struct ZClassHook {
        ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
        ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
    } hook;
    const Bytes scene = ZInputSensorStream("Scene", true);
    const Bytes incoming = ZInputSensorStream("Incoming", true);
    ASSERT_FALSE(scene.empty());
    ASSERT_FALSE(incoming.empty());

    ZRealStreamFramework fw;
    CZSensorMgr* mgr = fw.GetSensorMgr();
    ASSERT_EQ(Load(fw, scene, CZReaderZWS::kModeReplace), 7);
    CZEntity* hidden = mgr->GetDefaultBehavior();
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(fw.WorldLists().GetHiddenBehavior(), hidden);

    // The incoming hidden behaviour hands its sensors over and is destroyed;
    // removing it must not forget the scene's default.
    ASSERT_EQ(Load(fw, incoming, CZReaderZWS::kModeMerge), 7);
    EXPECT_EQ(mgr->GetDefaultBehavior(), hidden);
    EXPECT_EQ(fw.WorldLists().GetHiddenBehavior(), hidden);
    CZWorld* world = fw.Universe().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetBehaviors().GetCount(), 1);
    auto* keys = dynamic_cast<CZSensor*>(world->GetSensors().GetAt(world->GetSensors().GetCount() - 1));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(NameOf(keys), "IncomingKeys");
    EXPECT_EQ(keys->GetBehavior(), hidden);

    ZUnloadEverything(fw);
    EXPECT_EQ(mgr->GetDefaultBehavior(), nullptr);
    EXPECT_EQ(ZWhatIsHeld(fw), nullptr);
}

TEST(SensorMgrMerge, TheThreeDCursorIsKnownWhileLoadedAndForgottenWithItsWorld) {
    struct ZClassHook {
        ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
        ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
    } hook;
    ZRealStreamFramework fw;
    ASSERT_EQ(ZReadSample(fw, "objects.ivx"), 7);
    CZObject* cursor = fw.GetSensorMgr()->Get3DCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->Is3DCursor());
    ZUnloadEverything(fw);
    EXPECT_EQ(fw.GetSensorMgr()->Get3DCursor(), nullptr);
    EXPECT_EQ(ZWhatIsHeld(fw), nullptr);
}

}  // namespace sensor_mgr_merge_test
