// The sensor manager's precedence of presses, releases and the wheel on the
// real pick path: the cube sample read into the real framework, a windowless
// viewer as the current viewer, real mouse sensors on the cube, on its
// parent (the world), on the view's camera, and in the first-chance and
// fallback modes, each with a recording action on every port.
#include "behaviours/sensors/InputSensors.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/CursorState.h"
#include "framework/hub/FrameworkInputHost.h"
#include "framework/hub/FrameworkLinks.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "render/viewers/Viewer3D.h"
#include "scene/entity/OwnerLists.h"
#include "scene/objects/Camera.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/World.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/render/ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sensor_mgr_pick_test {

// Port pixels over the cube and over the background.
constexpr int32_t kCubeX = 32, kCubeY = 24, kAwayX = 2, kAwayY = 2;

class LogAction : public ZRecordingAction {
public:
    LogAction(std::vector<std::string>& log, std::string tag) : m_log(log), m_tag(std::move(tag)) {}
    void Execute(float) override {
        m_log.push_back(m_tag + "+");
        running = true;
    }
    void Stop() override {
        m_log.push_back(m_tag + "-");
        running = false;
    }

private:
    std::vector<std::string>& m_log;
    std::string m_tag;
};

// A selection sensor as room planning will give one, reduced to its
// rubber band: a left press that no object took starts a band, the left
// release ends it and reports the entities picked in its rectangle.
class ZBandSensor : public CZSensor, public IZSelectionSensorLink {
public:
    Z_DECLARE_CLASS_ID(zcid::kSelectionSensor, CZSensor)
    uint16_t GetRecordTag() const override { return zcode::kSelectionSensor; }
    uint16_t GetRecordEndTag() const override { return zcode::kSelectionSensor + 1; }
    int32_t GetLinkCount() const override { return 0; }
    CZEntity* GetLink(int32_t) const override { return nullptr; }
    bool IsActive() const override { return CZSensor::IsActive(); }
    void AttachSelectionInfo(CZObject*) override {}
    void FireSelectionEvent() override {}
    bool IsRubberBandActive() const override { return band; }
    bool BeginRubberBand(int32_t button, CZEntity* picked) override {
        begun.push_back(picked);
        if (button == 0 && !picked) band = true;
        return false;
    }
    bool GetRubberBandRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const override {
        if (!band) return false;
        x = kCubeX;
        y = kCubeY;
        w = 40;
        h = 30;
        return true;
    }
    bool EndRubberBand(int32_t, const CZEntityPtrFArray* picked) override {
        band = false;
        ended = picked ? picked->GetCount() : -1;
        return ended > 0;
    }
    void DrawRubberBand(CZDrawContext*, IZGraphPort3D* port) override { draws.push_back(port); }
    bool band = false;
    std::vector<IZGraphPort3D*> draws;
    std::vector<CZEntity*> begun;
    int32_t ended = -2;
};

// The cube sample in the real framework, seen by a 64 x 48 windowless viewer.
class SensorMgrPick : public ::testing::Test {
protected:
    SensorMgrPick() {
        EXPECT_EQ(ZReadSample(fw, "cube.ivx"), 7);
        CZViewMgr& m = *fw.GetViewMgr();
        EXPECT_GE(viewer.Initialize(false, &fw, &m), 0);
        EXPECT_EQ(viewer.AttachWindowlessPort(&owner, 64, 48), 7);
        m.AddViewer(&viewer);
        m.SetCurrentViewer(&viewer);
        m.ApplyCurrentCamera(&viewer);
        mgr = fw.GetSensorMgr();
        mgr->Start();
        CZFrameworkInputHost host(fw);
        cube = host.PickAt(kCubeX, kCubeY);
        camera = viewer.GetCamera();
        behavior.SetFramework(&fw);
    }
    ~SensorMgrPick() override {
        Clear();
        fw.GetViewMgr()->RemoveViewer(&viewer);
        viewer.DetachWindowlessPort();
    }

    // The parent the picking walk climbs to: the cube's first owner.
    CZIOEntity* Parent() const {
        const auto* owners = dynamic_cast<const IZObjectSupraList*>(cube);
        return owners && owners->GetOwnerCount() > 0 ? dynamic_cast<CZIOEntity*>(owners->GetOwnerAt(0))
                                                     : nullptr;
    }

    // A registered mouse sensor with a recording action on each of its six
    // ports: "F" first chance, "O" on the cube, "P" on its parent, "Cp" and
    // "C" on the camera with and without precedence, "B" fallback.
    CZMouseSensor* Mouse(const std::string& name) {
        auto sensor = std::make_unique<CZMouseSensor>();
        CZMouseSensor* m = sensor.get();
        m->SetFramework(&fw);
        m->SetName(name.c_str());
        for (int32_t p = 0; p < 6; ++p) m->AddPort(("P" + std::to_string(p)).c_str());
        behavior.AddSensor(m);
        if (name == "F") m->SetAttachMode(CZMouseSensor::kFirstChance);
        if (name == "B") m->SetAttachMode(CZMouseSensor::kFallback);
        if (name == "O") m->SetLinkedObject(dynamic_cast<CZIOEntity*>(cube));
        if (name == "P") m->SetLinkedObject(Parent());
        if (name == "Cp" || name == "C") m->SetLinkedObject(camera);
        m->SetPrecedence(name == "Cp");
        for (int32_t p = 0; p < 6; ++p) {
            auto action = std::make_unique<LogAction>(log, name + ":" + std::to_string(p));
            action->SetFramework(&fw);
            behavior.AddAction(action.get());
            if (CZActionTrigger* t = m->AddTrigger(action.get(), p)) {
                t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
                t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);  // both edges pass
            }
            actions.push_back(std::move(action));
        }
        mgr->AddSensor(m);
        sensors.push_back(std::move(sensor));
        return m;
    }
    void Make(const std::vector<std::string>& names) {
        for (const std::string& n : names) Mouse(n);
    }
    void Clear() {
        for (auto& s : sensors) {
            mgr->RemoveSensor(s.get());
            if (auto* m = dynamic_cast<CZMouseSensor*>(s.get())) m->SetLinkedObject(nullptr);
        }
        sensors.clear();
        actions.clear();
        log.clear();
    }
    void PointAt(bool onCube) {
        fw.GetPointerState()->SetPosition(onCube ? kCubeX : kAwayX, onCube ? kCubeY : kAwayY, nullptr);
    }
    std::string Log() {
        std::string all;
        for (const std::string& e : log) all += (all.empty() ? "" : " ") + e;
        log.clear();
        return all;
    }

    ZRealStreamFramework fw;
    ZTestOwner owner;
    CZViewer3D viewer;
    CZSensorMgr* mgr = nullptr;
    CZEntity* cube = nullptr;
    CZCamera* camera = nullptr;
    CZBehavior behavior;
    std::vector<std::unique_ptr<CZSensor>> sensors;
    std::vector<std::unique_ptr<CZAction>> actions;
    std::vector<std::string> log;
};

struct ButtonCase {
    const char* what;
    std::vector<std::string> sensors;
    int32_t button;
    bool pressOnCube;
    const char* press;
    bool pressTaken;
    bool releaseOnCube;
    const char* release;
    bool releaseTaken;
};

TEST_F(SensorMgrPick, PressesAndReleasesFollowThePrecedenceThroughTheRealPick) {
    ASSERT_NE(cube, nullptr);
    ASSERT_TRUE(cube->IsKindOf(zcid::kShape));
    ASSERT_NE(Parent(), nullptr);
    ASSERT_TRUE(Parent()->IsKindOf(zcid::kWorld)) << "the cube's parent is its world";
    ASSERT_NE(camera, nullptr);

    const ButtonCase cases[] = {
        {"first chance and object both take the press",
         {"F", "O", "B"},
         0,
         true,
         "F:0+ O:0+",
         true,
         true,
         "F:0- O:0-",
         true},
        {"a cube without sensors hands the press to its parent",
         {"P", "C", "B"},
         0,
         true,
         "P:0+",
         true,
         true,
         "P:0-",
         true},
        {"then to the camera's sensors without precedence",
         {"Cp", "C", "B"},
         0,
         true,
         "Cp:0+ C:0+",
         true,
         true,
         "Cp:0- C:0-",
         true},
        {"camera sensors with precedence come before the object",
         {"Cp", "O", "C"},
         0,
         true,
         "Cp:0+ O:0+",
         true,
         true,
         "Cp:0- O:0-",
         true},
        {"the fallback comes last", {"B"}, 0, true, "B:0+", true, true, "B:0-", true},
        {"the background reaches the fallback", {"O", "B"}, 0, false, "B:0+", true, false, "B:0-", true},
        {"the release goes where the press went, off the object",
         {"O", "B"},
         0,
         true,
         "O:0+",
         true,
         false,
         "O:0-",
         true},
        {"a release nobody pressed goes to the object under the pointer",
         {"O"},
         0,
         false,
         "",
         false,
         true,
         "O:0-",
         true},
        {"right button", {"F", "O"}, 2, true, "F:2+ O:2+", true, true, "F:2- O:2-", true},
        {"middle button on the parent", {"P"}, 1, true, "P:1+", true, false, "P:1-", true},
        {"nothing takes a press on the background without a fallback",
         {"O", "P"},
         0,
         false,
         "",
         false,
         false,
         "",
         false},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.sensors);
        PointAt(c.pressOnCube);
        EXPECT_EQ(mgr->OnButton(c.button, true), c.pressTaken);
        EXPECT_EQ(Log(), c.press);
        PointAt(c.releaseOnCube);
        EXPECT_EQ(mgr->OnButton(c.button, false), c.releaseTaken);
        EXPECT_EQ(Log(), c.release);
        EXPECT_TRUE(mgr->GetPressed(c.button).empty());
        Clear();
    }
}

struct WheelCase {
    const char* what;
    std::vector<std::string> sensors;
    bool onCube;
    float delta;
    const char* log;
    bool taken;
};

TEST_F(SensorMgrPick, TheWheelFollowsThePrecedenceAndRecordsNothing) {
    ASSERT_NE(cube, nullptr);
    const WheelCase cases[] = {
        {"first chance, precedence, object", {"F", "Cp", "O", "C", "B"}, true, 1.0f, "F:4+ Cp:4+ O:4+", true},
        {"camera sensors end it on the background",
         {"F", "Cp", "C", "B"},
         false,
         -1.0f,
         "F:5+ Cp:5+ C:5+",
         true},
        {"the parent of a cube without sensors", {"P", "B"}, true, 2.0f, "P:4+", true},
        {"the fallback last", {"O", "B"}, false, -3.0f, "B:5+", true},
        {"no notch, no event", {"F", "O", "B"}, true, 0.0f, "", false},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.sensors);
        PointAt(c.onCube);
        EXPECT_EQ(mgr->OnWheel(c.delta), c.taken);
        EXPECT_EQ(Log(), c.log);
        for (int32_t b = 0; b < 3; ++b) EXPECT_TRUE(mgr->GetPressed(b).empty());
        Clear();
    }
}

TEST_F(SensorMgrPick, ASensorMadeInactiveWhileHeldIsReleasedOnTheNextTick) {
    CZMouseSensor* o = Mouse("O");
    PointAt(true);
    ASSERT_TRUE(mgr->OnButton(0, true));
    EXPECT_EQ(Log(), "O:0+");
    o->SetActive(false);
    mgr->UpdateSensors();
    EXPECT_EQ(Log(), "O:0-");
    EXPECT_TRUE(mgr->GetPressed(0).empty());
    // The release message finds the sensor inactive under the pointer too.
    EXPECT_FALSE(mgr->OnButton(0, false));
    EXPECT_EQ(Log(), "");
}

TEST_F(SensorMgrPick, DisablingInputWhileHeldReleasesAtOnceAndTheLaterReleaseDoesNothing) {
    Make({"O", "B"});
    PointAt(true);
    ASSERT_TRUE(mgr->OnButton(0, true));
    EXPECT_EQ(Log(), "O:0+");
    mgr->DisableInput();
    EXPECT_EQ(Log(), "O:0-");
    EXPECT_FALSE(mgr->OnButton(0, false));
    EXPECT_EQ(Log(), "");
    // The wheel does not look at the flag.
    EXPECT_TRUE(mgr->OnWheel(1.0f));
    EXPECT_EQ(Log(), "O:4+");
}

TEST_F(SensorMgrPick, WhileTheRubberBandIsActiveNoObjectSensorGetsButtonsOrTheWheel) {
    Make({"O", "B"});
    auto band = std::make_unique<ZBandSensor>();
    band->SetFramework(&fw);
    behavior.AddSensor(band.get());
    mgr->AddSensor(band.get());
    ASSERT_EQ(mgr->GetSelectionSensor(), band.get());

    // A left press on the background starts the band (the fallback still
    // gets the press after the pick).
    PointAt(false);
    EXPECT_TRUE(mgr->OnButton(0, true));
    EXPECT_EQ(Log(), "B:0+");
    ASSERT_TRUE(band->band);
    ASSERT_EQ(band->begun, std::vector<CZEntity*>{nullptr});
    // The view manager hands the sensor to the viewer's overlays, which have
    // it draw the band on the frame's port.
    CZViewMgr& views = *fw.GetViewMgr();
    EXPECT_EQ(views.GetRubberBandSource(), static_cast<IZRubberBandSource*>(band.get()));
    EXPECT_EQ(views.GetWebItemCount(), fw.WebIntegration().GetWebParamCount());
    viewer.Render(false, false, 0);
    EXPECT_EQ(band->draws, std::vector<IZGraphPort3D*>{viewer.GetPort()});

    // Over the cube the object's sensor is passed over while the band lasts.
    PointAt(true);
    EXPECT_TRUE(mgr->OnWheel(1.0f));
    EXPECT_EQ(Log(), "B:4+");
    EXPECT_TRUE(mgr->OnButton(2, true));
    EXPECT_EQ(Log(), "B:2+");
    EXPECT_TRUE(mgr->OnButton(2, false));
    EXPECT_EQ(Log(), "B:2-");

    // The left release ends the band with what its rectangle picked: the cube.
    EXPECT_TRUE(mgr->OnButton(0, false));
    EXPECT_EQ(Log(), "B:0-");
    EXPECT_FALSE(band->band);
    EXPECT_GE(band->ended, 1);

    // With the band over, the cube's sensor takes presses again; the band
    // is not begun for a press an object took.
    EXPECT_TRUE(mgr->OnButton(0, true));
    EXPECT_EQ(Log(), "O:0+");
    EXPECT_EQ(band->begun.size(), 1u);
    EXPECT_TRUE(mgr->OnButton(0, false));
    EXPECT_EQ(Log(), "O:0-");

    viewer.Render(false, false, 0);
    EXPECT_EQ(band->draws.size(), 1u) << "no band after the release";

    mgr->RemoveSensor(band.get());
    EXPECT_EQ(mgr->GetSelectionSensor(), nullptr);
    EXPECT_EQ(fw.GetViewMgr()->GetRubberBandSource(), nullptr);
}

}  // namespace sensor_mgr_pick_test
