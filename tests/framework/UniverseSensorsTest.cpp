// The sensors evaluated once per tick on the real framework: the sensor
// manager's pass fires the time sensor before the others, which follow in
// registration order; a whole stream of them loads with every link
// resolved; a merged stream's time sensor hands each trigger to the scene's
// at its own time; and nothing is left held after unloading.
#include "behaviours/scripts/ScriptMap.h"
#include "behaviours/sensors/ParamSensors.h"
#include "behaviours/sensors/SpatialSensors.h"
#include "behaviours/sensors/TimeSensors.h"
#include "framework/managers/SensorMgr.h"
#include "host/PluginClasses.h"
#include "scene/objects/FullKS.h"
#include "scene/stream/ReaderZWS.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/behaviours/UniverseSensorTestSupport.h"
#include "tests/framework/FrameworkReuse.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/framework/UniverseSensorStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace universe_sensors_test {

using zwriter::Bytes;

// Plays the stream's bytes into the given framework with a new reader for each call, so whatever
// one call loaded is still there for the next, as the merge test needs. The mode must be set
// before the download is played; the tests take a code of 7 as success.
int32_t Load(ZRealStreamFramework& fw, const Bytes& bytes, int32_t mode) {
    CZReaderZWS reader;
    reader.SetDownloadMode(mode);
    return zfixture::ZPlayDownload(bytes, reader, &fw).code;
}

// Installs the plugin class hook for the length of a scope. Tests declare it ahead of the
// framework, so the hook is in place while the framework is constructed and is cleared only after
// its destruction. The destructor sets null, not an earlier hook, so two of these must not
// overlap.
struct ZClassHook {
    ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
};

// A null entity gives a readable text, so a missing action shows up as a failed comparison.
std::string NameOf(const CZEntity* e) {
    return e ? e->GetNameText() : "(none)";
}

TEST(UniverseSensors, TheManagersPassFiresTheTimeSensorFirstThenTheOthersInTheirOrder) {
    CZFramework fw{false, false};
    fw.Build();
    CZSensorMgr* mgr = fw.GetSensorMgr();
    mgr->Start();
    std::vector<std::string> log;
    std::vector<float> lateness;
    CZBehavior behavior;
    behavior.SetFramework(&fw);
    std::vector<std::unique_ptr<ZPortLogAction>> actions;
    // Wires one sensor to its own logging action through port 0. That port must exist by the time
    // the trigger is added: either ports is at least 1 or the caller has already made one.
    auto watch = [&](CZSensor& sensor, const char* name, int32_t ports) {
        sensor.SetFramework(&fw);
        sensor.SetName(name);
        for (int32_t p = 0; p < ports; ++p) sensor.AddPort("P");
        behavior.AddSensor(&sensor);
        // The action's number is the vector's size before the push, so the order of the watch
        // calls gives near 0, custom 1 and time 2. The behaviour and trigger take raw addresses,
        // which stay valid as the vector grows because each action is on the heap.
        actions.push_back(
            std::make_unique<ZPortLogAction>(log, lateness, static_cast<int32_t>(actions.size())));
        actions.back()->SetFramework(&fw);
        behavior.AddAction(actions.back().get());
        CZActionTrigger* t = sensor.AddTrigger(actions.back().get(), 0);
        ASSERT_NE(t, nullptr);
        t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
    };
    // Registered: proximity, custom, then the time sensor.
    CZFullKS a, b;
    b.SetPositionXYZ(5.0f, 0.0f, 0.0f);
    CZProximitySensor near;
    watch(near, "near", 2);
    near.SetPose(0, &a);
    near.SetPose(1, &b);
    near.SetDistance(2.0f);
    CZScriptMap script;
    script.SetFramework(&fw);
    // The clock time is past 1.
    script.SetCompiledTree(zexpr::ReadTree(zexpr::Rel(1, zexpr::Func(12), zexpr::Float(1.0f))).release());
    CZCustomSensor custom;
    watch(custom, "custom", 3);
    custom.SetScript(&script);
    CZTimeSensor times;
    times.SetFramework(&fw);
    behavior.AddSensor(&times);
    // This makes port 0 at time 1, which is why watch is then asked for no ports.
    times.AddTimePort(1.0f, false);
    watch(times, "time", 0);
    // The time sensor is registered last, so its firing first cannot come from registration order.
    for (CZSensor* s : std::initializer_list<CZSensor*>{&near, &custom, &times}) mgr->AddSensor(s);
    EXPECT_EQ(mgr->GetTimeSensor(), &times);
    EXPECT_EQ(mgr->GetUniverseSensors(), (std::vector<CZEntity*>{&near, &custom}));

    CZClock* clock = fw.GetClock();
    clock->SetPlaying(true);
    // At 0.5 the script's test against 1 is false and the time port at 1 is not reached, while the
    // poses are further apart than the distance of 2.
    clock->SetTime(0.5f);
    mgr->UpdateSensors();
    EXPECT_EQ(log, std::vector<std::string>{}) << "far apart, false, before the time";
    // In one tick all three conditions start to hold.
    b.SetPositionXYZ(1.0f, 0.0f, 0.0f);
    // The time port is 1.25 - 1.0 = 0.25 late, which is the number logged after the @.
    clock->SetTime(1.25f);
    mgr->UpdateSensors();
    // Actions 0 near, 1 custom, 2 time: the time sensor comes first.
    EXPECT_EQ(log, (std::vector<std::string>{"2@0.2500", "0", "1"}));
    log.clear();
    // Inactive sensors are not evaluated.
    near.SetActive(false);
    // The poses are now beyond the distance of 2 again, so an evaluated sensor would turn to
    // outside. Still being inside after the update shows that it was skipped.
    b.SetPositionXYZ(5.0f, 0.0f, 0.0f);
    mgr->UpdateSensors();
    EXPECT_TRUE(near.IsInside());
    // The manager was given the addresses of local sensors, so they are taken off its list while
    // it and they still exist, ahead of the teardown.
    for (CZSensor* s : std::initializer_list<CZSensor*>{&near, &custom, &times}) mgr->RemoveSensor(s);
    for (CZSensor* s : std::initializer_list<CZSensor*>{&near, &custom, &times}) s->Reset();
    fw.Teardown();
}

TEST(UniverseSensors, AStreamOfThemLoadsWithEveryLinkResolvedAndTicks) {
    ZClassHook hook;
    const Bytes scene = ZUniverseSensorStream("Scene", {1.0f, 3.0f});
    // The builder returns no bytes when its save does not end with 7.
    ASSERT_FALSE(scene.empty());
    ZRealStreamFramework fw;
    ASSERT_EQ(Load(fw, scene, CZReaderZWS::kModeReplace), 7);
    CZSensorMgr* mgr = fw.GetSensorMgr();
    auto* times = dynamic_cast<CZTimeSensor*>(mgr->GetTimeSensor());
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(times->GetTimes(), (std::vector<float>{1.0f, 3.0f}));
    std::vector<std::string> names;
    for (CZEntity* s : mgr->GetUniverseSensors()) names.push_back(NameOf(s));
    // This is the order in which the builder added them, without the time sensor. The lookups by
    // position below rely on it: 3 is change, 4 range, 5 custom and 6 near.
    EXPECT_EQ(names,
              (std::vector<std::string>{"ScenePulse", "SceneRate", "SceneLoaded", "SceneChange", "SceneRange",
                                        "SceneCustom", "SceneNear", "SceneAt", "SceneTurned"}));
    for (CZEntity* s : mgr->GetUniverseSensors()) {
        SCOPED_TRACE(NameOf(s));
        auto* sensor = dynamic_cast<CZSensor*>(s);
        ASSERT_NE(sensor, nullptr);
        // The builder gives these two no pose or script to watch, so no link is asked of them.
        const bool clockOnly = NameOf(s) == "ScenePulse" || NameOf(s) == "SceneRate";
        if (!clockOnly) {
            EXPECT_GT(sensor->GetLinkCount(), 0) << "its links resolved";
        }
        // The builder adds the shared action to port 0 of each of these sensors except the
        // frame-rate one.
        EXPECT_EQ(sensor->GetTriggerCount(0), NameOf(s) == "SceneRate" ? 0 : 1);
    }
    auto* custom = dynamic_cast<CZCustomSensor*>(mgr->GetUniverseSensors()[5]);
    auto* script = dynamic_cast<CZScriptMap*>(custom->GetScriptMap());
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->HasCompiledTree());
    // The custom sensor is given no pose directly: its link comes from the script's tree, which
    // reads the x of the same first pose that the change sensor watches.
    EXPECT_EQ(custom->GetLink(0), dynamic_cast<CZSensor*>(mgr->GetUniverseSensors()[3])->GetLink(0));
    EXPECT_EQ(dynamic_cast<CZParamRangeSensor*>(mgr->GetUniverseSensors()[4])->GetHigh().GetFloat(), 1.0f);

    // Ticks on the loaded scene: the custom sensor reports x = 0 > 1 false,
    // the proximity sensor the poses 5 apart within 5.5.
    mgr->Start();
    mgr->UpdateSensors();
    auto* near = dynamic_cast<CZProximitySensor*>(mgr->GetUniverseSensors()[6]);
    // The poses are at (0, 0) and (3, 4), and the root of 9 + 16 is 5.
    EXPECT_TRUE(near->IsInside());
    EXPECT_TRUE(custom->IsValid());

    ZUnloadEverything(fw);
    EXPECT_EQ(ZWhatIsHeld(fw), nullptr);
}

TEST(UniverseSensors, AMergedTimeSensorHandsEveryTriggerOverAtItsTime) {
    ZClassHook hook;
    const Bytes scene = ZUniverseSensorStream("Scene", {1.0f, 3.0f});
    const Bytes incoming = ZUniverseSensorStream("Incoming", {2.0f, 3.0f});
    ZRealStreamFramework fw;
    ASSERT_EQ(Load(fw, scene, CZReaderZWS::kModeReplace), 7);
    CZSensorMgr* mgr = fw.GetSensorMgr();
    // Remembered so that the check after the merge can tell the scene's own sensor from the
    // incoming one.
    CZEntity* kept = mgr->GetTimeSensor();
    ASSERT_EQ(Load(fw, incoming, CZReaderZWS::kModeMerge), 7);
    ASSERT_EQ(mgr->GetTimeSensor(), kept) << "one time sensor per scene";
    auto* times = dynamic_cast<CZTimeSensor*>(kept);
    // Two times from each stream: the 3.0 they share is not folded into one.
    ASSERT_EQ(times->GetTimeCount(), 4);
    // Each trigger's action at the time it had.
    std::vector<std::string> at;
    // The builder puts ten times the trigger's time in the action's name, so a trigger handed over
    // correctly has the same number on both sides of the @, as in IncomingAt20@20.
    for (int32_t p = 0; p < times->GetPortCount(); ++p)
        for (int32_t t = 0; t < times->GetTriggerCount(p); ++t)
            at.push_back(NameOf(times->GetTriggerAction(p, t)) + "@" +
                         std::to_string(static_cast<int>(times->GetPortTime(p) * 10.0f)));
    // Sorting keeps the check independent of the order of the merged ports.
    std::sort(at.begin(), at.end());
    EXPECT_EQ(
        at, (std::vector<std::string>{"IncomingAt20@20", "IncomingAt30@30", "SceneAt10@10", "SceneAt30@30"}));
    // Nine from each stream, with sensors of the same class kept apart.
    EXPECT_EQ(mgr->GetUniverseSensors().size(), 18u) << "the other sensors merge as they are";

    ZUnloadEverything(fw);
    EXPECT_EQ(ZWhatIsHeld(fw), nullptr);
}

}  // namespace universe_sensors_test
