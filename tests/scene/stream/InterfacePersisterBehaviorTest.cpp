// The merging rules for sensors and behaviours, with small stand-ins for the
// behaviour layer's classes (registered under the real class ids and codes).
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/CompositeGeom.h"
#include "scene/entity/IOEntity.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/stream/DownloadRequester.h"
#include "tests/scene/stream/PersisterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace interface_persister_behavior_test {

using namespace zpersist_test;

class TestEntityBase : public CZIOEntity {
public:
    bool IsSensor() const override { return false; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }
};

// Carries kind 173, which the reference readers below ask for when they expect an action.
class TestActionBase : public TestEntityBase {
public:
    Z_DECLARE_CLASS_KIND(173, TestEntityBase)
};

// Carries kind 199, which a behaviour asks for when it reads its sensors. Being no template, it
// lets SetSensorBehavior reach the back link of a sensor of whatever id.
class TestSensorBase : public TestEntityBase {
public:
    Z_DECLARE_CLASS_KIND(199, TestEntityBase)
    CZEntity* behavior = nullptr;
};

class TestAction : public TestActionBase, public IZAction {
public:
    Z_DECLARE_CLASS_ID(176, TestActionBase)
    bool IsAction() const override { return true; }
    // The tag must equal the code this class is registered under in RegisterAll; the end tag is
    // one higher.
    uint16_t GetRecordTag() const override { return 40100; }
    uint16_t GetRecordEndTag() const override { return 40101; }
    bool IsCompositeAction() const override { return false; }
    bool RunsUnderHostInput() const override { return true; }
    float GetDuration() const override { return 0.0f; }
    bool IsRunning() const override { return false; }
    void Execute(float) override {}
    void Stop() override {}
    void Restore() override {}
    bool IsTimed() const override { return false; }
};

class TestTrigger : public IZActionTrigger {
public:
    explicit TestTrigger(CZEntity* action) { this->action.SetEntity(action); }
    float GetDelay() const override { return delay; }
    CZEntity* GetAction() const override { return action.GetEntity(); }
    // Takes over the delay but merges the modifiers bit by bit, so bits already set here survive.
    // The action is left alone, since the caller chose it when adding the trigger. The cast
    // requires the other trigger to be a TestTrigger as well.
    void CopySettingsFrom(const IZActionTrigger& other) override {
        delay = other.GetDelay();
        modifiers |= static_cast<const TestTrigger&>(other).modifiers;
    }
    CZEntityAddr action;
    float delay = 0.0f;
    int32_t modifiers = 0;
};

class TestBehavior;

// A time sensor (203) or a mouse sensor (201): ports with a time each, and
// triggers whose delay and action travel in the record.
template <int32_t Id, uint16_t Code>
class TestSensor : public TestSensorBase, public IZSensor, public IZTimeSensor, public IZMouseSensor {
public:
    Z_DECLARE_CLASS_ID(Id, TestSensorBase)
    bool IsSensor() const override { return true; }
    uint16_t GetRecordTag() const override { return Code; }
    // The end tag takes the next number, so the codes of two sensor types must lie at least two
    // apart, as 40504 and 40506 do.
    uint16_t GetRecordEndTag() const override { return Code + 1; }

    struct Port {
        float time;
        // The port owns its triggers. Holding them by pointer keeps the addresses handed out by
        // the add methods valid when this vector grows or the port moves.
        std::vector<std::unique_ptr<TestTrigger>> triggers;
        std::string name;
    };
    int32_t GetPortCount() const override { return static_cast<int32_t>(ports.size()); }
    // Returns 0 for a bad port, and GetTrigger relies on that: no trigger index is below 0, so it
    // returns null before it indexes the ports.
    int32_t GetTriggerCount(int32_t p) const override {
        return Valid(p) ? static_cast<int32_t>(ports[static_cast<size_t>(p)].triggers.size()) : 0;
    }
    IZActionTrigger* GetTrigger(int32_t t, int32_t p) const override {
        return t >= 0 && t < GetTriggerCount(p)
                   ? ports[static_cast<size_t>(p)].triggers[static_cast<size_t>(t)].get()
                   : nullptr;
    }
    const char* GetPortName(int32_t p) const override {
        return Valid(p) ? ports[static_cast<size_t>(p)].name.c_str() : "";
    }
    IZActionTrigger* AddTrigger(CZEntity* action, int32_t p) override {
        if (!Valid(p)) return nullptr;
        ports[static_cast<size_t>(p)].triggers.push_back(std::make_unique<TestTrigger>(action));
        return ports[static_cast<size_t>(p)].triggers.back().get();
    }
    CZEntity* GetBehavior() const override { return behavior; }
    float GetPortTime(int32_t p) const override {
        return Valid(p) ? ports[static_cast<size_t>(p)].time : 0.0f;
    }
    // Keeps the ports sorted by time, one for each distinct time. With a port at 1.0, adding at
    // 2.0 finds no later port and inserts a new one at index 1, while adding at 1.0 again reuses
    // index 0. Times are compared exactly, and the search relies on the ports being sorted
    // already.
    IZActionTrigger* AddTriggerAtTime(CZEntity* action, float time) override {
        auto at = std::find_if(ports.begin(), ports.end(), [&](const Port& x) { return x.time >= time; });
        // Inserting can move the vector's storage, so the iterator has to be replaced by the one
        // that insert returns.
        if (at == ports.end() || at->time != time) at = ports.insert(at, Port{time, {}, {}});
        at->triggers.push_back(std::make_unique<TestTrigger>(action));
        return at->triggers.back().get();
    }
    int32_t GetTargetMode() const override { return targetMode; }

    // Writes the mode and the port count, then for each port its time, name and trigger count,
    // then each trigger's delay and modifiers. Actions are left to WriteRefs. After a negative
    // result nothing more is written and that code is returned.
    int32_t WriteData(CZOStream& s) override {
        int32_t r = TestSensorBase::WriteData(s);
        if (r >= 0) r = s.WriteLong(targetMode);
        if (r >= 0) r = s.WriteLong(GetPortCount());
        for (const Port& p : ports) {
            if (r >= 0) r = s.WriteFloat(p.time);
            if (r >= 0) r = s.WriteString(p.name.c_str());
            if (r >= 0) r = s.WriteLong(static_cast<int32_t>(p.triggers.size()));
            for (const auto& t : p.triggers) {
                if (r >= 0) r = s.WriteFloat(t->delay);
                if (r >= 0) r = s.WriteLong(t->modifiers);
            }
        }
        return r;
    }
    // Must read in exactly the order WriteData writes. Ports are appended to those already
    // present, so a sensor that is to match its record has to start without any.
    int32_t ReadData(CZIStream& s) override {
        int32_t r = TestSensorBase::ReadData(s);
        int32_t n = 0;
        if (r >= 0) r = s.ReadLong(targetMode);
        if (r >= 0) r = s.ReadLong(n);
        // The loop ends at the first failure, at the count from the stream or after 16 ports, so a
        // damaged count cannot make it run on. Triggers have the same limit.
        for (int32_t i = 0; r >= 0 && i < n && i < 16; ++i) {
            Port p{0.0f, {}, {}};
            int32_t k = 0;
            r = s.ReadFloat(p.time);
            const char* name = nullptr;
            int32_t length = 0;
            if (r >= 0) r = s.ReadString(name, length);
            if (r >= 0 && name) p.name = name;
            if (r >= 0) r = s.ReadLong(k);
            for (int32_t j = 0; r >= 0 && j < k && j < 16; ++j) {
                // The trigger starts without an action; ReadRefs fills it in once the references
                // are read.
                p.triggers.push_back(std::make_unique<TestTrigger>(nullptr));
                r = s.ReadFloat(p.triggers.back()->delay);
                if (r >= 0) r = s.ReadLong(p.triggers.back()->modifiers);
            }
            ports.push_back(std::move(p));
        }
        return r;
    }
    // Writes one reference for each trigger, port by port, with no count of its own. The reader
    // takes the counts from the ports and triggers that ReadData has built.
    int32_t WriteRefs(CZOStream& s) override {
        int32_t r = 7;
        for (const Port& p : ports)
            for (const auto& t : p.triggers)
                if (r >= 0) r = GetFramework()->Entities().WriteReference(s, t->GetAction());
        return r;
    }
    // Has to run after ReadData and walk the ports in the same order as WriteRefs, because
    // position alone ties a reference to its trigger.
    int32_t ReadRefs(CZIStream& s) override {
        int32_t r = 7;
        for (Port& p : ports)
            for (auto& t : p.triggers) {
                CZEntity* action = nullptr;
                // Asks for kind 173, the action base, so that any action class derived from it
                // fits.
                if (r >= 0) r = GetFramework()->Entities().ReadReference(s, 173, action);
                if (r >= 0) t->action.SetEntity(action);
            }
        return r;
    }
    void Reset() override {
        ports.clear();
        TestSensorBase::Reset();
    }

    bool Valid(int32_t p) const { return p >= 0 && p < GetPortCount(); }
    std::vector<Port> ports;
    int32_t targetMode = 0;
};
using TestTimeSensor = TestSensor<203, 40504>;
using TestMouseSensor = TestSensor<201, 40500>;
using TestBrowserSensor = TestSensor<204, 40506>;
using TestSelectionSensor = TestSensor<216, 40512>;

class TestBehavior : public TestEntityBase, public IZBehavior {
public:
    Z_DECLARE_CLASS_ID(9300, TestEntityBase)
    bool IsBehavior() const override { return true; }
    uint16_t GetRecordTag() const override { return 41000; }
    uint16_t GetRecordEndTag() const override { return 41001; }
    void AddAction(CZEntity* a) override { actions.push_back(a); }
    // Keeps both directions in step: the sensor joins the list and its back link is set to this
    // behaviour. Actions have no back link, so AddAction only stores the pointer.
    void AddSensor(CZEntity* s) override {
        sensors.push_back(s);
        SetSensorBehavior(s, this);
    }
    void RemoveAction(CZEntity* a) override { std::erase(actions, a); }
    void RemoveSensor(CZEntity* s) override {
        std::erase(sensors, s);
        SetSensorBehavior(s, nullptr);
    }
    int32_t GetSensorCount() const override { return static_cast<int32_t>(sensors.size()); }
    // The index is not checked; callers must stay below GetSensorCount.
    CZEntity* GetSensor(int32_t i) const override { return sensors[static_cast<size_t>(i)]; }
    // Appends to the caller's vector and keeps what it already holds.
    void CollectTopLevelActions(std::vector<CZEntity*>& out) const override {
        out.insert(out.end(), actions.begin(), actions.end());
    }
    bool IsHidden() const override { return hidden; }
    void SetHidden(bool h) override { hidden = h; }

    int32_t WriteData(CZOStream& s) override {
        int32_t r = TestEntityBase::WriteData(s);
        if (r >= 0) r = s.WriteBool(hidden);
        if (r >= 0) r = s.WriteLong(static_cast<int32_t>(sensors.size()));
        if (r >= 0) r = s.WriteLong(static_cast<int32_t>(actions.size()));
        return r;
    }
    // Only the counts arrive here. They wait in sensorCount and actionCount until ReadRefs reads
    // that many references.
    int32_t ReadData(CZIStream& s) override {
        int32_t r = TestEntityBase::ReadData(s);
        if (r >= 0) r = s.ReadBool(hidden);
        if (r >= 0) r = s.ReadLong(sensorCount);
        if (r >= 0) r = s.ReadLong(actionCount);
        return r;
    }
    int32_t WriteRefs(CZOStream& s) override {
        int32_t r = 7;
        for (CZEntity* e : sensors)
            if (r >= 0) r = GetFramework()->Entities().WriteReference(s, e);
        for (CZEntity* e : actions)
            if (r >= 0) r = GetFramework()->Entities().WriteReference(s, e);
        return r;
    }
    // Sensors come before actions, as in WriteRefs. Each goes through AddSensor and not straight
    // into the list, so that its back link is set as well.
    int32_t ReadRefs(CZIStream& s) override {
        int32_t r = 7;
        for (int32_t i = 0; r >= 0 && i < sensorCount && i < 16; ++i) {
            CZEntity* e = nullptr;
            r = GetFramework()->Entities().ReadReference(s, 199, e);
            if (r >= 0) AddSensor(e);
        }
        for (int32_t i = 0; r >= 0 && i < actionCount && i < 16; ++i) {
            CZEntity* e = nullptr;
            r = GetFramework()->Entities().ReadReference(s, 173, e);
            if (r >= 0) AddAction(e);
        }
        return r;
    }
    void Reset() override {
        // The back links must be cleared while the list still names the sensors; otherwise they
        // would go on pointing at a behaviour that no longer holds them.
        for (CZEntity* s : sensors) SetSensorBehavior(s, nullptr);
        sensors.clear();
        actions.clear();
        TestEntityBase::Reset();
    }
    static void SetSensorBehavior(CZEntity* s, CZEntity* b) {
        // The cast gives null for a null pointer or an entity that is no test sensor, and the call
        // then does nothing.
        if (auto* sensor = dynamic_cast<TestSensorBase*>(s)) sensor->behavior = b;
    }

    bool hidden = false;
    // Used only between ReadData and ReadRefs; the lists themselves give the real sizes, and
    // WriteData writes those.
    int32_t sensorCount = 0, actionCount = 0;
    // Plain pointers that this class never deletes.
    std::vector<CZEntity*> sensors, actions;
};

// Ties each record code to its class id and a function that creates the object. Both numbers must
// agree with those the class declares, or a written record would come back as another class.
// Behaviours have a single maker for all codes.
void RegisterAll(CZEntityFactory& f) {
    ZRegisterGeometryClasses(f);
    f.RegisterClass(CZEntityFactory::Family::Action, 40100, 176,
                    [](uint16_t) -> CZEntity* { return new TestAction; });
    f.RegisterClass(CZEntityFactory::Family::Sensor, 40504, 203,
                    [](uint16_t) -> CZEntity* { return new TestTimeSensor; });
    f.RegisterClass(CZEntityFactory::Family::Sensor, 40500, 201,
                    [](uint16_t) -> CZEntity* { return new TestMouseSensor; });
    f.RegisterClass(CZEntityFactory::Family::Sensor, 40506, 204,
                    [](uint16_t) -> CZEntity* { return new TestBrowserSensor; });
    f.RegisterClass(CZEntityFactory::Family::Sensor, 40512, 216,
                    [](uint16_t) -> CZEntity* { return new TestSelectionSensor; });
    f.RegisterBehaviorMaker([](uint16_t) -> CZEntity* { return new TestBehavior; });
}

struct BehaviorFramework : ZStreamFramework {
    BehaviorFramework() : ZStreamFramework(RegisterAll) {}
    // The framework has no sensor manager yet: the sensor role is faked as
    // one answers, with the current world's time, browser and selection
    // sensors (the merge rules hand incoming triggers to them).
    IZSensorServices& Sensors() override { return m_worldSensors; }
    template <typename T>
    T* Make(int32_t classId) {
        // Behaviours have their own creation call; other ids are tried as a sensor first and then
        // as an action. The id must be registered, because the result is used at once.
        CZEntity* e = classId == 9300 ? CreateBehavior() : factory.CreateSensor(classId);
        if (!e) e = factory.CreateAction(classId);
        // WriteRefs and ReadRefs reach the entity table through the framework, so it has to be set
        // before the object is written or read.
        e->SetFramework(this);
        // Gives null when the created object is not a T, so the class id and T have to match.
        return dynamic_cast<T*>(e);
    }
    // A behaviour holding a time sensor whose trigger at `time` starts a new
    // action, all in world 0.
    TestBehavior* AddTimedBehavior(float time, float delay, bool hidden) {
        auto* action = Make<TestAction>(176);
        auto* sensor = Make<TestTimeSensor>(203);
        auto* behavior = Make<TestBehavior>(9300);
        behavior->hidden = hidden;
        AddAction(action, 0);
        IZActionTrigger* t = sensor->AddTriggerAtTime(action, time);
        static_cast<TestTrigger*>(t)->delay = delay;
        // A non-zero value, so that the merge test can see whether the modifiers were carried
        // over.
        static_cast<TestTrigger*>(t)->modifiers = 4;
        AddSensor(sensor, 0);
        behavior->AddSensor(sensor);
        behavior->AddAction(action);
        AddBehavior(behavior, 0);
        return behavior;
    }

private:
    struct WorldSensors final : IZSensorServices {
        explicit WorldSensors(BehaviorFramework& o) : fw(o) {}
        // Searches the current world on every call and returns the first match. Nothing is cached,
        // so the answer follows the world when a merge adds or removes sensors.
        CZEntity* Find(int32_t classId) const {
            CZWorld* world = fw.universe.GetCurrentWorld();
            if (!world) return nullptr;
            for (int32_t i = 0; i < world->GetSensors().GetCount(); ++i)
                if (CZEntity* s = world->GetSensors()[i]; s && s->IsKindOf(classId)) return s;
            return nullptr;
        }
        CZEntity* GetTimeSensor() override { return Find(203); }
        CZEntity* GetBrowserSensor() override { return Find(204); }
        CZEntity* GetSelectionSensor() override { return Find(216); }
        // The qualified call reaches the base class's services. A plain Sensors() would return
        // this same object and recurse without end.
        void EnsureSelectionInfo() override { fw.ZStreamFramework::Sensors().EnsureSelectionInfo(); }
        void ScheduleTrigger(CZEntity* trigger, bool on, float delay) override {
            fw.ZStreamFramework::Sensors().ScheduleTrigger(trigger, on, delay);
        }
        bool IsBeingManipulated(const CZObject* object) override {
            return fw.ZStreamFramework::Sensors().IsBeingManipulated(object);
        }
        BehaviorFramework& fw;
    };
    // The framework is still under construction here, which is fine because the constructor only
    // stores the reference.
    WorldSensors m_worldSensors{*this};
};

// Writes the source scene to memory and returns the bytes, which the tests then read into a second
// framework. A failed write is reported but does not stop the test.
Bytes WrittenBody(BehaviorFramework& source) {
    CZOMemoryStream out;
    SetContext(out);
    EXPECT_EQ(source.persister.WriteUniverse(out), 7);
    return out.Bytes();
}

TEST(InterfacePersisterMergeRules, AnIncomingTimeSensorHandsItsTriggersToTheScenesOne) {
    BehaviorFramework fw;
    BuildScene(fw, WithGeometry());
    TestBehavior* existing = fw.AddTimedBehavior(1.0f, 0.0f, false);
    auto* sceneSensor = static_cast<TestTimeSensor*>(existing->sensors[0]);

    BehaviorFramework source;
    BuildScene(source, WithGeometry());
    // Time 2.0 differs from the scene's 1.0, so the trigger needs a new port; with equal times it
    // would join the existing one.
    source.AddTimedBehavior(2.0f, 0.5f, false);
    const Bytes body = WrittenBody(source);

    std::vector<int32_t> indexMap;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseMerge(r.stream, false, indexMap), 7);
    CZWorld* world = fw.universe.GetCurrentWorld();
    ASSERT_EQ(world->GetSensors().GetCount(), 1) << "one time sensor per scene";
    EXPECT_EQ(world->GetSensors()[0], sceneSensor);
    ASSERT_EQ(sceneSensor->GetPortCount(), 2);
    // Ports are sorted by time, so 2.0 comes after the scene's own 1.0, at index 1.
    EXPECT_EQ(sceneSensor->GetPortTime(1), 2.0f);
    ASSERT_EQ(sceneSensor->GetTriggerCount(1), 1);
    auto* moved = static_cast<TestTrigger*>(sceneSensor->GetTrigger(0, 1));
    EXPECT_EQ(moved->delay, 0.5f) << "settings copied from the incoming trigger";
    // The new trigger starts with modifiers 0, and 0 | 4 gives 4.
    EXPECT_EQ(moved->modifiers, 4);
    ASSERT_EQ(world->GetActions().GetCount(), 2);
    // Index 0 is the action the scene already had, so the incoming one is at index 1.
    EXPECT_EQ(moved->GetAction(), world->GetActions()[1]);
    EXPECT_EQ(existing->actions.size(), 2u) << "the action joins the scene sensor's behaviour";
    EXPECT_EQ(fw.destroyed.size(), 1u);
}

TEST(InterfacePersisterMergeRules, AnIncomingHiddenBehaviourFoldsIntoTheDefaultOne) {
    BehaviorFramework fw;
    BuildScene(fw, WithGeometry());
    TestBehavior* defaultBehavior = fw.Make<TestBehavior>(9300);
    defaultBehavior->hidden = true;
    fw.AddBehavior(defaultBehavior, 0);
    // Makes sure the framework takes this behaviour for the hidden one before the merge depends on
    // it.
    ASSERT_EQ(fw.GetHiddenBehavior(), defaultBehavior);

    BehaviorFramework source;
    BuildScene(source, WithGeometry());
    TestBehavior* incoming = source.Make<TestBehavior>(9300);
    incoming->hidden = true;
    auto* mouse = source.Make<TestMouseSensor>(201);
    auto* boundMouse = source.Make<TestMouseSensor>(201);
    boundMouse->targetMode = 2;
    auto* action = source.Make<TestAction>(176);
    source.AddAction(action, 0);
    source.AddSensor(mouse, 0);
    source.AddSensor(boundMouse, 0);
    // Only the first mouse sensor belongs to the incoming behaviour; the one in target mode 2 is
    // in the world without any.
    incoming->AddSensor(mouse);
    incoming->AddAction(action);
    source.AddBehavior(incoming, 0);
    const Bytes body = WrittenBody(source);

    std::vector<int32_t> indexMap;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseMerge(r.stream, false, indexMap), 7);
    CZWorld* world = fw.universe.GetCurrentWorld();
    EXPECT_EQ(world->GetBehaviors().GetCount(), 1);
    ASSERT_EQ(world->GetSensors().GetCount(), 1) << "a mouse sensor in target mode 2 is dropped";
    // The surviving mouse sensor has moved to the scene's behaviour, and nothing else is in its
    // list.
    EXPECT_EQ(defaultBehavior->sensors, std::vector<CZEntity*>{world->GetSensors()[0]});
    ASSERT_EQ(world->GetActions().GetCount(), 1);
    EXPECT_EQ(defaultBehavior->actions, std::vector<CZEntity*>{world->GetActions()[0]});
    EXPECT_EQ(fw.destroyed.size(), 2u) << "the bound mouse sensor and the incoming behaviour";
}

TEST(InterfacePersisterMergeRules,
     ABrowserSensorHandsOverThePortsWhoseNamesMatchAndASecondSelectionSensorGoes) {
    BehaviorFramework fw;
    BuildScene(fw, WithGeometry());
    auto* browser = fw.Make<TestBrowserSensor>(204);
    browser->ports.push_back({0.0f, {}, "Open"});
    browser->ports.push_back({0.0f, {}, "Close"});
    fw.AddSensor(browser, 0);
    auto* selection = fw.Make<TestSelectionSensor>(216);
    fw.AddSensor(selection, 0);

    BehaviorFramework source;
    BuildScene(source, WithGeometry());
    auto* action = source.Make<TestAction>(176);
    source.AddAction(action, 0);
    auto* incoming = source.Make<TestBrowserSensor>(204);
    // The first port shares its name with a scene port. The second has index 1 like "Close" but
    // another name, which shows that ports are matched by name and not by position.
    incoming->ports.push_back({0.0f, {}, "Open"});
    incoming->ports.push_back({0.0f, {}, "Other"});
    incoming->AddTrigger(action, 0);
    incoming->AddTrigger(action, 1);
    static_cast<TestTrigger*>(incoming->GetTrigger(0, 0))->delay = 1.5f;
    source.AddSensor(incoming, 0);
    source.AddSensor(source.Make<TestSelectionSensor>(216), 0);
    const Bytes body = WrittenBody(source);

    std::vector<int32_t> indexMap;
    Reading r(body);
    ASSERT_EQ(fw.persister.ReadUniverseMerge(r.stream, false, indexMap), 7);
    CZWorld* world = fw.universe.GetCurrentWorld();
    EXPECT_EQ(world->GetSensors().GetCount(), 2) << "the scene's own browser and selection sensors only";
    ASSERT_EQ(browser->GetTriggerCount(0), 1);
    // The trigger now in the scene's sensor points at the action that came in with the stream, the
    // first in this world.
    EXPECT_EQ(browser->GetTrigger(0, 0)->GetAction(), world->GetActions()[0]);
    EXPECT_EQ(browser->GetTrigger(0, 0)->GetDelay(), 1.5f);
    EXPECT_EQ(browser->GetTriggerCount(1), 0) << "\"Other\" is not \"Close\"";
    // Two entities are destroyed, as many as the sensors that came in.
    EXPECT_EQ(fw.destroyed.size(), 2u);
}

// A world holding only its pose, its composite geometry and one time sensor
// without behaviour, in the body layout of the given version (up to
// 1.5.109 without behaviour lists). The world's record is written by hand
// in the layout of those versions (one name bit, flags as three bits, no
// transparency, no settings).
Bytes SensorOnlyBody(BehaviorFramework& source, int16_t build) {
    CZWorld* world = source.AddEmptyWorld();
    CZEntity* geometry = source.CreateDataMap(CZCompositeGeom::kClassID);
    auto* pose = dynamic_cast<CZFullKS*>(source.CreateProperty(49));
    auto* sensor = source.Make<TestTimeSensor>(203);
    source.AddDataMapToWorld(geometry, 0);
    source.AddPropertyToWorld(pose, 0);
    source.AddSensor(sensor, 0);
    world->SetKS(pose);
    world->SetCompositeGeom(geometry);
    // Picks one of two layouts. Up to build 109 the processor, action and sensor lists follow the
    // world record and there is no behaviour list; from 110 they come before the properties.
    const bool old = build <= 109;

    Bytes body = ClockChunk(source);
    ZByteBuilder b;
    I32(b, 1);  // one world
    I32(b, 0);  // its index
    I32(b, 1);  // data maps
    // Counts are collected in a builder and records come as finished bytes, so each builder has to
    // be appended before the next record to keep the stream in order.
    Append(body, b);
    // The second argument selects the parts of the record: 1 is the data, 2 the links and 3 both.
    Append(body, Record(*geometry, 1));
    ZByteBuilder lists;
    if (!old) {
        I32(lists, 0);  // processors
        I32(lists, 0);  // actions
        I32(lists, 1);  // sensors
    }
    Append(body, lists);
    // In the newer layout the sensor is written in two passes, its data here and its links near
    // the end of the body.
    if (!old) Append(body, Record(*sensor, 1));
    ZByteBuilder mid;
    if (!old) I32(mid, 0);  // behaviours
    I32(mid, 1);            // properties
    Append(body, mid);
    Append(body, Record(*pose, 3));
    ZByteBuilder worldRecord;
    I32(worldRecord, 0);  // objects
    worldRecord.U16(106).U8(2).U8(0).U8(0).U8(1);
    // The world names its pose and geometry by address; both records already stand earlier in the
    // body.
    I32(worldRecord, static_cast<int32_t>(P::MakeAddress(0, 1, 0)));  // its pose
    I32(worldRecord, static_cast<int32_t>(P::MakeAddress(0, 3, 0)));  // its composite geometry
    I32(worldRecord, 0);                                              // no children
    worldRecord.U16(107);
    if (old) {
        I32(worldRecord, 0);  // processors
        I32(worldRecord, 0);  // actions
        I32(worldRecord, 1);  // sensors, with data and links
    }
    Append(body, worldRecord);
    if (old) Append(body, Record(*sensor, 3));
    ZByteBuilder tail;
    tail.U8(0);  // the data-map link pass: no script map
    Append(body, tail);
    // The sensor has no ports, so its WriteRefs adds no references to this part.
    if (!old) Append(body, Record(*sensor, 2));
    ZByteBuilder end;
    I32(end, 0);  // current world
    I32(end, 0);  // view block
    I32(end, 0);  // web parameters
    Append(body, end);
    return body;
}

TEST(InterfacePersisterVersions, AStreamBeforeBehavioursGainsAHiddenBehaviourThatAdoptsItsSensors) {
    // The two builds lie on either side of the layout change, and each body is read back under the
    // version it was built for.
    for (int16_t build : {109, 110}) {
        BehaviorFramework source;
        const Bytes body = SensorOnlyBody(source, build);
        BehaviorFramework fw;
        Reading r(body, 1, 5, build);
        ASSERT_EQ(fw.persister.ReadUniverseReplace(r.stream), 7) << build;
        // A reader that took the wrong layout could still return 7, but it would hardly end
        // exactly on the last byte.
        EXPECT_EQ(r.stream.BytesRemaining(), 0) << build;
        EXPECT_EQ(fw.universeBytesLeft, 0) << build;
        CZWorld* world = fw.universe.GetCurrentWorld();
        ASSERT_NE(world, nullptr);
        ASSERT_EQ(world->GetSensors().GetCount(), 1);
        auto* sensor = dynamic_cast<TestTimeSensor*>(world->GetSensors()[0]);
        ASSERT_NE(sensor, nullptr);
        // A stream of build 109 cannot say which behaviour owns the sensor, so the reader makes a
        // hidden one. The link is checked from both sides.
        if (build == 109) {
            ASSERT_EQ(world->GetBehaviors().GetCount(), 1);
            auto* hidden = dynamic_cast<TestBehavior*>(world->GetBehaviors()[0]);
            ASSERT_NE(hidden, nullptr);
            EXPECT_TRUE(hidden->hidden);
            EXPECT_EQ(hidden->sensors, std::vector<CZEntity*>{sensor});
            EXPECT_EQ(sensor->GetBehavior(), hidden);
        } else {
            // From build 110 the stream has a behaviour list, and an empty one is taken at its
            // word: the sensor stays without a behaviour.
            EXPECT_EQ(world->GetBehaviors().GetCount(), 0);
            EXPECT_EQ(sensor->GetBehavior(), nullptr);
        }
        EXPECT_EQ(fw.selectionInfoRequests, 1);
    }
}

TEST(InterfacePersisterAttach, AStreamWithoutTopLevelObjectsAttachesNothing) {
    BehaviorFramework fw;
    const Scene existing = BuildScene(fw, WithGeometry());
    BehaviorFramework source;
    const Bytes body = SensorOnlyBody(source, 110);
    // Offers an object as the place to attach to and records each object it is told about, so that
    // the test can check both the number of calls and their argument.
    struct Requester : IZDownloadRequester {
        void GetTargetAddress(CZEntityAddr& out) override { out.SetEntity(target); }
        void SetTarget(CZObject* object) override { told.push_back(object); }
        CZEntity* target = nullptr;
        std::vector<CZObject*> told;
    } requester;
    requester.target = existing.shape;
    std::vector<int32_t> indexMap;
    Reading r(body, 1, 5, 110);
    ASSERT_EQ(fw.persister.ReadUniverseAttach(r.stream, &requester, indexMap), 7);
    // Exactly one call with null: the requester hears that there is no new object, and is not left
    // without an answer.
    EXPECT_EQ(requester.told, std::vector<CZObject*>{nullptr});
    EXPECT_EQ(fw.universe.GetCurrentWorld()->GetChildCount(), 3) << "the target stays";
    EXPECT_EQ(existing.shape->GetParentAt(0), fw.universe.GetCurrentWorld());
    // The scene had no time sensor to take over the triggers, so the incoming one is kept although
    // no object was attached.
    EXPECT_EQ(fw.universe.GetCurrentWorld()->GetSensors().GetCount(), 1) << "the stream's sensor was merged";
}

}  // namespace interface_persister_behavior_test
