// The sensor manager on a built framework with real mouse and keyboard
// sensors and recording actions: the precedence of a press, its release and
// the wheel; pointer over through the ancestors; keys; delayed triggers on
// the framework's clock; removal of singletons held by the manager.
#include "framework/managers/SensorMgr.h"

#include "animation/drivers/PoseMixer.h"
#include "behaviours/sensors/InputSensors.h"
#include "foundation/runtime/Result.h"
#include "framework/hub/Framework.h"
#include "scene/objects/Camera.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/processing/Processor.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sensor_mgr_test {

// A built framework, a behaviour and a started sensor manager. Sensors made
// here are registered and each gets one recording action per port it fires.
class SensorMgrRig : public ::testing::Test {
protected:
    SensorMgrRig() {
        fw.Build();
        mgr = fw.GetSensorMgr();
        behavior.SetFramework(&fw);
        mgr->Start();
    }
    ~SensorMgrRig() override {
        for (auto& s : sensors) mgr->RemoveSensor(s.get());
        sensors.clear();
        actions.clear();
        fw.Teardown();
    }
    template <class T>
    T* Make(const char* name, int32_t ports) {
        auto sensor = std::make_unique<T>();
        sensor->SetFramework(&fw);
        sensor->SetName(name);
        for (int32_t p = 0; p < ports; ++p) sensor->AddPort(("P" + std::to_string(p)).c_str());
        behavior.AddSensor(sensor.get());
        T* raw = sensor.get();
        sensors.push_back(std::move(sensor));
        return raw;
    }
    // An action on the port that notes "<name>:<port>+" or "-" in the log.
    CZActionTrigger* Watch(CZSensor* sensor, int32_t port, float delay = 0.0f) {
        auto action = std::make_unique<LogAction>(
            log, std::string(sensor->GetName().c_str()) + ":" + std::to_string(port));
        action->SetFramework(&fw);
        behavior.AddAction(action.get());
        CZActionTrigger* t = sensor->AddTrigger(action.get(), port);
        if (t) {
            t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
            t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);  // both edges pass
            t->SetDelay(delay);
        }
        actions.push_back(std::move(action));
        return t;
    }
    CZMouseSensor* Mouse(const char* name, int32_t mode, CZIOEntity* object = nullptr) {
        CZMouseSensor* m = Make<CZMouseSensor>(name, 6);
        if (object) m->SetLinkedObject(object);
        m->SetAttachMode(mode);
        for (int32_t p = 0; p < 6; ++p) Watch(m, p);
        mgr->AddSensor(m);
        return m;
    }
    std::string Log() {
        std::string all;
        for (const std::string& e : log) all += (all.empty() ? "" : " ") + e;
        log.clear();
        return all;
    }

    class LogAction : public ZRecordingAction {
    public:
        LogAction(std::vector<std::string>& log, std::string tag) : m_log(log), m_tag(std::move(tag)) {}
        void Execute(float lateness) override {
            m_log.push_back(m_tag + "+" + (lateness > 0.0f ? "@" + Seconds(lateness) : ""));
            running = true;
            if (onExecute) onExecute();
        }
        void Stop() override {
            m_log.push_back(m_tag + "-");
            running = false;
        }

        std::function<void()> onExecute;

    private:
        std::vector<std::string>& m_log;
        std::string m_tag;
    };

    CZFramework fw{false, false};
    CZSensorMgr* mgr = nullptr;
    CZBehavior behavior;
    std::vector<std::unique_ptr<CZSensor>> sensors;
    std::vector<std::unique_ptr<CZAction>> actions;
    std::vector<std::string> log;
};

TEST_F(SensorMgrRig, FirstChanceAndFallbackTakePressesByTheirPrecedence) {
    Mouse("first", CZMouseSensor::kFirstChance);
    CZMouseSensor* fallback = Mouse("fallback", CZMouseSensor::kFallback);
    EXPECT_EQ(mgr->GetFirstChanceSensor(), sensors[0].get());
    EXPECT_EQ(mgr->GetFallbackSensor(), fallback);

    // Both take the press: the first chance first, the fallback last.
    EXPECT_TRUE(mgr->OnButton(0, true));
    EXPECT_EQ(Log(), "first:0+ fallback:0+");
    EXPECT_EQ(mgr->GetPressed(0).size(), 2u);
    EXPECT_TRUE(mgr->OnButton(0, false));
    EXPECT_EQ(Log(), "first:0- fallback:0-");
    EXPECT_TRUE(mgr->GetPressed(0).empty());

    // Right button and wheel reach the ports of their own.
    EXPECT_TRUE(mgr->OnButton(2, true));
    EXPECT_EQ(Log(), "first:2+ fallback:2+");
    EXPECT_TRUE(mgr->OnWheel(2.0f));
    EXPECT_EQ(Log(), "first:4+ fallback:4+");
    EXPECT_TRUE(mgr->OnWheel(-1.0f));
    EXPECT_EQ(Log(), "first:5+ fallback:5+");
    EXPECT_FALSE(mgr->OnWheel(0.0f));
    EXPECT_EQ(Log(), "");
}

TEST_F(SensorMgrRig, APressedSensorMadeInactiveGetsItsReleaseOnTheNextTick) {
    CZMouseSensor* first = Mouse("first", CZMouseSensor::kFirstChance);
    ASSERT_TRUE(mgr->OnButton(0, true));
    Log();
    first->SetActive(false);
    mgr->UpdateSensors();
    EXPECT_EQ(Log(), "first:0-");
    EXPECT_TRUE(mgr->GetPressed(0).empty());
    // The later release message finds nobody waiting and an inactive sensor.
    EXPECT_FALSE(mgr->OnButton(0, false));
    EXPECT_EQ(Log(), "");
}

TEST_F(SensorMgrRig, DisableInputWhileHeldReleasesAtOnceAndRefusesTheLaterRelease) {
    Mouse("first", CZMouseSensor::kFirstChance);
    ASSERT_TRUE(mgr->OnButton(1, true));
    Log();
    mgr->DisableInput();
    EXPECT_EQ(Log(), "first:1-");
    EXPECT_FALSE(mgr->OnButton(1, false));
    EXPECT_FALSE(mgr->OnButton(1, true));
    EXPECT_EQ(Log(), "");
    // The wheel does not look at the flag.
    EXPECT_TRUE(mgr->OnWheel(1.0f));
    EXPECT_EQ(Log(), "first:4+");
    mgr->EnableInput();
    EXPECT_TRUE(mgr->OnButton(1, true));
    EXPECT_EQ(Log(), "first:1+");
}

TEST_F(SensorMgrRig, PointerOverClimbsToTheParentAndTheOwnerTakesTheCursor) {
    CZCompositeObject parent;
    CZNullObject child;
    ASSERT_EQ(zr::kOk, parent.InsertChild(&child, 0));
    CZMouseSensor* onParent = Mouse("parent", CZMouseSensor::kLinked, &parent);
    onParent->SetCursorKind(3);

    EXPECT_TRUE(mgr->OnPointerOver(&child, true));
    EXPECT_EQ(Log(), "parent:3+");
    EXPECT_EQ(mgr->GetCursorOwner(), onParent);
    EXPECT_EQ(fw.GetPointerState()->GetCursorKind(), 3);

    EXPECT_TRUE(mgr->OnPointerOver(&child, false));
    EXPECT_EQ(Log(), "parent:3-");
    EXPECT_EQ(mgr->GetCursorOwner(), nullptr);
    EXPECT_EQ(fw.GetPointerState()->GetCursorKind(), 7);

    // Removing the owner while the pointer is over it leaves the idle cursor.
    ASSERT_TRUE(mgr->OnPointerOver(&child, true));
    Log();
    mgr->RemoveSensor(onParent);
    EXPECT_EQ(Log(), "parent:3-");
    EXPECT_EQ(mgr->GetCursorOwner(), nullptr);
    EXPECT_EQ(fw.GetPointerState()->GetCursorKind(), 7);
    EXPECT_TRUE(mgr->GetPointerOver().empty());
    onParent->SetLinkedObject(nullptr);
    parent.RemoveChildAt(0);
}

TEST_F(SensorMgrRig, TwoSensorsOnAKeyTakeItAndAnUnrecordedReleaseGoesToAll) {
    CZKeyboardSensor* a = Make<CZKeyboardSensor>("a", 26);
    CZKeyboardSensor* b = Make<CZKeyboardSensor>("b", 26);
    for (CZKeyboardSensor* k : {a, b}) {
        k->SetKeySet(1);
        Watch(k, 0);
        mgr->AddSensor(k);
    }
    EXPECT_TRUE(mgr->OnKey('A', true));
    EXPECT_EQ(Log(), "a:0+ b:0+");
    EXPECT_EQ(mgr->GetKeyDownCount(), 2);
    EXPECT_TRUE(mgr->OnKey('A', false));
    EXPECT_EQ(Log(), "a:0- b:0-");
    EXPECT_EQ(mgr->GetKeyDownCount(), 0);

    // A release nobody recorded is offered to every active sensor.
    b->SetActive(false);
    EXPECT_TRUE(mgr->OnKey('A', false));
    EXPECT_EQ(Log(), "a:0-");
    EXPECT_FALSE(mgr->OnKey('B', true)) << "port 1 has no trigger";
}

TEST_F(SensorMgrRig, DelayedTriggersFireOnTheFirstTickAtOrAfterTheirDueTime) {
    CZClock* clock = fw.GetClock();
    CZKeyboardSensor* k = Make<CZKeyboardSensor>("k", 26);
    k->SetKeySet(1);
    Watch(k, 0, 0.26f);  // rounded to 0.3 s
    Watch(k, 1);         // no delay
    mgr->AddSensor(k);
    clock->SetTime(1.0f);

    ASSERT_TRUE(mgr->OnKey('A', true));
    EXPECT_EQ(Log(), "") << "queued, not carried out";
    EXPECT_EQ(mgr->GetDelayedTriggerCount(), 1);
    clock->SetTime(1.25f);
    mgr->FireDueTriggers();
    EXPECT_EQ(Log(), "");
    clock->SetTime(1.4f);
    mgr->FireDueTriggers();
    EXPECT_EQ(Log(), "k:0+@0.10") << "the overshoot is the lateness";
    EXPECT_EQ(mgr->GetDelayedTriggerCount(), 0);
    // The release waits as long, and arrives as a deactivation.
    ASSERT_TRUE(mgr->OnKey('A', false));
    clock->SetTime(2.0f);
    mgr->FireDueTriggers();
    EXPECT_EQ(Log(), "k:0-");

    // Due exactly now: lateness 0.
    mgr->ScheduleTrigger(k->GetPortTrigger(1, 0), true, 0.0f);
    mgr->FireDueTriggers();
    EXPECT_EQ(Log(), "k:1+");

    // A record added while firing, due at once, fires in the same walk.
    auto* first = static_cast<LogAction*>(actions[1].get());
    bool again = true;
    first->onExecute = [&] {
        if (again) mgr->ScheduleTrigger(k->GetPortTrigger(1, 0), true, 0.0f);
        again = false;
    };
    mgr->ScheduleTrigger(k->GetPortTrigger(1, 0), true, 0.0f);
    mgr->FireDueTriggers();
    EXPECT_EQ(Log(), "k:1+ k:1+");
    first->onExecute = nullptr;
    EXPECT_EQ(mgr->GetDelayedTriggerCount(), 0);

    // Removing the sensor cancels its records.
    mgr->ScheduleTrigger(k->GetPortTrigger(1, 0), true, 5.0f);
    mgr->RemoveSensor(k);
    EXPECT_EQ(mgr->GetDelayedTriggerCount(), 0);
    mgr->AddSensor(k);

    // A trigger deleted before its time is dropped without firing.
    mgr->ScheduleTrigger(k->GetPortTrigger(1, 0), true, 0.1f);
    k->ClearPortTriggers(1);
    clock->SetTime(3.0f);
    mgr->FireDueTriggers();
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(mgr->GetDelayedTriggerCount(), 0);
}

TEST_F(SensorMgrRig, RemovingAForeignSingletonKeepsTheOneTheManagerHolds) {
    CZBrowserSensor* own = Make<CZBrowserSensor>("own", 2);
    CZBrowserSensor* incoming = Make<CZBrowserSensor>("incoming", 2);
    mgr->AddSensor(own);
    CZMouseSensor* fallback = Mouse("fallback", CZMouseSensor::kFallback);
    CZMouseSensor* other = Make<CZMouseSensor>("other", 6);
    other->SetAttachMode(CZMouseSensor::kFallback);
    // Neither incoming sensor was registered: the scene's stay.
    mgr->RemoveSensor(incoming);
    mgr->RemoveSensor(other);
    EXPECT_EQ(mgr->GetBrowserSensor(), own);
    EXPECT_EQ(mgr->GetFallbackSensor(), fallback);

    Watch(own, 1);
    EXPECT_TRUE(mgr->FireBrowserEvent(1));
    EXPECT_EQ(Log(), "own:1+");
    EXPECT_FALSE(mgr->FireBrowserEvent(2));
    mgr->Reset();
    EXPECT_FALSE(mgr->FireBrowserEvent(1)) << "not started";
}

// Stand-ins for the navigation and manipulation processors (any class id)
// and for the pose mixer (class 120) they write: each has one output.
class ZStandInProcessor : public CZProcessor {
public:
    ZStandInProcessor(int32_t classId, CZEntity* output) : m_classId(classId), m_output(output) {}
    int32_t GetClassID() const override { return m_classId; }
    CZIdentifiedClass* GetSelf() override { return this; }
    bool IsKindOf(int32_t id) const override { return id == m_classId || CZProcessor::IsKindOf(id); }
    int32_t Evaluate() override { return 7; }
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t, CZEntity*& entity, CZParamID& id) const override {
        entity = m_output;
        id = zparam::kAny;
    }

private:
    int32_t m_classId;
    CZEntity* m_output;
};

TEST_F(SensorMgrRig, PoseRecordsNoticeChangesAndTellACameraFromAnObject) {
    CZFullKS objectPose, cameraPose;
    CZNullObject object;
    CZCamera camera;
    object.SetKS(&objectPose);
    camera.SetKS(&cameraPose);
    CZPoseMixer objectMixer, cameraMixer;
    objectMixer.SetTarget(&objectPose, 2000);
    cameraMixer.SetTarget(&cameraPose, 5000);
    ZStandInProcessor notAMixer(zcid::kClock, &objectPose);

    mgr->Reset();
    ZStandInProcessor early(zcid::kKSManipulator, &objectMixer);
    mgr->AddKSManipRecords(&early);
    EXPECT_EQ(mgr->GetKSManipRecordCount(), 0) << "only while started";
    mgr->Start();

    for (int32_t cls : {zcid::kKSManipulator, zcid::kPanCamera, zcid::kZoomCamera, zcid::kOrbitCamera}) {
        SCOPED_TRACE(cls);
        const bool onCamera = cls != zcid::kKSManipulator;
        ZStandInProcessor mover(cls, onCamera ? &cameraMixer : &objectMixer);
        mgr->AddKSManipRecords(&mover);
        ASSERT_EQ(mgr->GetKSManipRecordCount(), 1);
        EXPECT_EQ(mgr->IsBeingManipulated(&camera), onCamera);
        EXPECT_EQ(mgr->IsBeingManipulated(&object), !onCamera);
        bool cameraMoved = false;
        EXPECT_FALSE(mgr->HasManipulatedKSChanged(&cameraMoved)) << "nothing moved yet";
        (onCamera ? cameraPose : objectPose).SetPositionX(static_cast<float>(cls));
        EXPECT_TRUE(mgr->HasManipulatedKSChanged(&cameraMoved));
        EXPECT_EQ(cameraMoved, onCamera);
        mgr->RemoveKSManipRecords(&mover);
        EXPECT_EQ(mgr->GetKSManipRecordCount(), 0);
    }

    // Other processors, and outputs that are no pose mixer, record nothing.
    ZStandInProcessor other(zcid::kClock, &objectMixer), wrongOutput(zcid::kPanCamera, &notAMixer);
    mgr->AddKSManipRecords(&other);
    mgr->AddKSManipRecords(&wrongOutput);
    EXPECT_EQ(mgr->GetKSManipRecordCount(), 0);

    // A record whose processor is deleted is purged.
    {
        ZStandInProcessor gone(zcid::kOrbitCamera, &cameraMixer);
        mgr->AddKSManipRecords(&gone);
        ASSERT_EQ(mgr->GetKSManipRecordCount(), 1);
    }
    EXPECT_FALSE(mgr->IsBeingManipulated(&camera));
    EXPECT_EQ(mgr->GetKSManipRecordCount(), 0);
    object.SetKS(nullptr);
    camera.SetKS(nullptr);
}

}  // namespace sensor_mgr_test
