// The camera-drag action on the built framework with recording movers: the
// factory makes, for the pan, zoom and orbit classes, a mixable processor
// that records every call the action makes and feeds the real pose mixer
// of the camera's pose; the view's camera is what a test sets.
#include "behaviours/actions/ManipCameraAction.h"

#include "animation/AnimationClasses.h"
#include "behaviours/actions/CameraMover.h"
#include "foundation/runtime/Result.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/MixableProcessor.h"
#include "scene/stream/EntityFactory.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace manip_camera_action_test {

// Every call of every mover, in order, as text.
std::vector<std::string>* g_log = nullptr;

// One class stands in for the three movers, told apart by the class id given at construction. The
// world sees it as a processor with an output, while the action drives it through IZCameraMover,
// and each logged call starts with the id, as in "98 EndDrag", so one log can serve several
// movers.
class ZRecordingMover : public CZMixableProcessor, public IZCameraMover {
public:
    explicit ZRecordingMover(int32_t classId) : m_classId(classId) {}
    int32_t GetClassID() const override { return m_classId; }
    bool IsKindOf(int32_t id) const override { return id == m_classId || CZMixableProcessor::IsKindOf(id); }
    CZIdentifiedClass* GetSelf() override { return this; }
    uint16_t GetRecordTag() const override { return 1; }
    uint16_t GetRecordEndTag() const override { return 1; }
    bool IsPersistent() const override { return false; }
    bool IsInteractive() const override { return true; }
    // Either flag lifts the priority from 1000 to 2000. The flags arrive through SetDragFlags, so
    // that call has to come before the mixer is chosen by the mover's priority.
    int32_t GetPriority() const override { return IsDragging() || IsMixerFlagSet() ? 2000 : 1000; }
    // The mover has an output only between SetCamera with a mixer and Reset, so GetOutput never
    // has to hand out a null mixer to a caller that respects the count.
    int32_t GetOutputCount() const override { return mixer ? 1 : 0; }
    void GetOutput(int32_t, CZEntity*& e, CZParamID& id) const override {
        e = mixer;
        id = 40400000;
    }
    int32_t Evaluate() override { return 5555; }
    // Detaching needs the mixer pointer, so it comes before the pointer is cleared. The null test
    // lets Reset run twice, or on a mover that never got a camera.
    void Reset() override {
        if (mixer) DetachFromOutputEntity(mixer);
        mixer = nullptr;
        CZMixableProcessor::Reset();
    }

    // The flags are stored as well as logged, because GetPriority reads them. The speed is logged
    // in whole hundredths, so 1.0 shows as 100 and the expected text needs no decimals.
    void SetDragFlags(bool drag, bool look, float speed) override {
        SetDragging(drag);
        SetMixerFlag(look);
        Note("SetDragFlags(" + std::to_string(drag) + "," + std::to_string(look) + "," +
             std::to_string(int(speed * 100)) + ")");
    }
    // The pointers are kept for the test to compare. Attaching to the mixer here is what Reset
    // undoes, so the two must stay paired.
    void SetCamera(CZCamera* c, CZProcessor* m, IZGraphPort* p) override {
        camera = c;
        mixer = m;
        port = p;
        if (m) AttachToOutputEntity(m);
        Note("SetCamera");
    }
    void SetPanMode(int32_t mode) override { Note("SetPanMode(" + std::to_string(mode) + ")"); }
    void SetTrackballKind(int32_t kind) override { Note("SetTrackballKind(" + std::to_string(kind) + ")"); }
    void SetRadiusOption(bool on) override { Note("SetRadiusOption(" + std::to_string(on) + ")"); }
    // Logging the weight at this moment shows that the action set it before the drag began: a
    // weight of 0.25 reads as 25, whereas a weight set later would leave another number in the
    // log.
    void BeginDrag() override { Note("BeginDrag weight " + std::to_string(int(GetWeight() * 100))); }
    void EndDrag() override { Note("EndDrag"); }

    // The log pointer is null once a Rig starts to tear down its members, and a mover still alive
    // then may make calls without writing to a dead vector.
    void Note(const std::string& call) {
        if (g_log) g_log->push_back(std::to_string(m_classId) + " " + call);
    }
    float GetWeight() { return GetFloat(kMixWeightParam, 0); }

    CZCamera* camera = nullptr;
    CZProcessor* mixer = nullptr;
    IZGraphPort* port = nullptr;

private:
    int32_t m_classId;
};

// Puts the separator before every call but the first, so "a" and "b" give "a | b" and an empty log
// gives an empty string, which is what the rows without a mover expect.
std::string Joined(const std::vector<std::string>& calls) {
    std::string all;
    for (const std::string& c : calls) all += (all.empty() ? "" : " | ") + c;
    return all;
}

// The product framework, with the recording movers registered, whose view
// role is a fake with the camera and port a test sets.
struct Rig {
    // Static because it is passed to the framework's initializer, which runs before the body of
    // the Rig constructor.
    static void RegisterMovers(CZEntityFactory& f) {
        ZRegisterAnimationClasses(f);
        f.RegisterClass(CZEntityFactory::Family::Processor, kZMadeByIdOnly, zcid::kPanCamera,
                        [](uint16_t) -> CZEntity* { return new ZRecordingMover(zcid::kPanCamera); });
        f.RegisterClass(CZEntityFactory::Family::Processor, kZMadeByIdOnly, zcid::kZoomCamera,
                        [](uint16_t) -> CZEntity* { return new ZRecordingMover(zcid::kZoomCamera); });
        f.RegisterClass(CZEntityFactory::Family::Processor, kZMadeByIdOnly, zcid::kOrbitCamera,
                        [](uint16_t) -> CZEntity* { return new ZRecordingMover(zcid::kOrbitCamera); });
    }
    // The camera gets its pose and its place in the world before any test runs the action, since
    // an unplaced camera is turned down.
    Rig() {
        g_log = &log;
        world = fw.AddEmptyWorld();
        pose = dynamic_cast<CZFullKS*>(fw.CreateProperty(zcid::kFullKS));
        fw.AddPropertyToWorld(pose, world->GetWorldIndex());
        camera = dynamic_cast<CZCamera*>(fw.CreateObject(zcid::kCamera));
        camera->SetKS(pose);
        fw.AddObject(camera, world->GetWorldIndex());
        EXPECT_EQ(zr::kOk, world->InsertChild(camera, world->GetChildCount()));
        fw.fake.viewCamera = camera;
        // This address is only an identity to compare with the mover's port. No port object lives
        // there, so nothing may be called through it.
        fw.fake.viewPort = reinterpret_cast<IZGraphPort*>(&portStandIn);
        action.SetFramework(&fw);
    }
    // The action is reset while the framework, the world and the log still exist, so an EndDrag
    // can still be recorded. The log pointer is cleared next, before the members are destroyed.
    ~Rig() {
        action.Reset();
        g_log = nullptr;
    }
    int32_t Count(int32_t classId) const {
        int32_t n = 0;
        const auto& list = world->GetProcessors();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (list[i] && list[i]->IsKindOf(classId)) ++n;
        return n;
    }

    // Members are destroyed in reverse order, so the action goes first, then the framework, and
    // the log last. Keep the action below the framework it points to.
    std::vector<std::string> log;
    ZFakeRoleFramework<ZFakeViewServices> fw{RegisterMovers};
    CZWorld* world = nullptr;
    int portStandIn = 0;  // the action only hands the port on
    CZFullKS* pose = nullptr;
    CZCamera* camera = nullptr;
    CZManipCameraAction action;
};

TEST(ManipCameraAction, EachKindMakesItsMoverInTheOrderTheMoversExpect) {
    // A row with moverClass 0 expects an empty log, no mover and no mixer. In the others
    // mixerPriority follows the flags: 2000 when drag or look is set, else 1000.
    struct Case {
        int32_t kind;
        bool drag, look, radius;
        const char* calls;
        int32_t moverClass;
        int32_t mixerPriority;
    };
    // clang-format off
    const Case cases[] = {
        {1, true, false, true,
         "98 SetDragFlags(1,0,100) | 98 SetCamera | 98 SetPanMode(4) | 98 BeginDrag weight 25", 98, 2000},
        {2, false, false, false,
         "99 SetDragFlags(0,0,100) | 99 SetCamera | 99 BeginDrag weight 25", 99, 1000},
        {3, true, false, false, "", 0, 0},
        {4, false, true, true,
         "101 SetDragFlags(0,1,100) | 101 SetCamera | 101 SetTrackballKind(7) | 101 SetRadiusOption(1) | "
         "101 BeginDrag weight 25", 101, 2000},
        {5, false, false, false, "", 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Rig rig;
        rig.action.SetKind(c.kind);
        // Setting one of these two flags to true clears the other, so a row with both true would
        // reach the mover with look only.
        rig.action.SetBool(CZManipCameraAction::kDragFlagParam, c.drag);
        rig.action.SetBool(CZManipCameraAction::kLookAroundParam, c.look);
        rig.action.SetRadiusOption(c.radius);
        // Both modes are set for every kind, yet only 98 logs the 4 and only 101 logs the 7. The
        // full text comparison would also catch a setting sent to the wrong mover.
        rig.action.SetLong(CZManipCameraAction::kPanModeParam, 0, 4);
        rig.action.SetLong(CZManipCameraAction::kOrbitModeParam, 0, 7);
        rig.action.SetFloat(CZManipCameraAction::kWeightParam, 0, 0.25f);
        rig.action.Execute(0.0f);
        EXPECT_EQ(Joined(rig.log), c.calls);
        auto* mover = dynamic_cast<ZRecordingMover*>(rig.action.GetMover());
        if (c.moverClass == 0) {
            EXPECT_EQ(mover, nullptr);
            EXPECT_EQ(rig.Count(zcid::kPoseMixer), 0);
            continue;
        }
        // A failed ASSERT leaves the whole test, so the rows after it are not run.
        ASSERT_NE(mover, nullptr);
        EXPECT_EQ(mover->GetClassID(), c.moverClass);
        EXPECT_TRUE(mover->IsActive()) << "added enabled";
        EXPECT_EQ(mover->camera, rig.camera);
        EXPECT_EQ(mover->port, rig.fw.fake.viewPort);
        ASSERT_NE(mover->mixer, nullptr);
        EXPECT_EQ(mover->mixer->GetPriority(), c.mixerPriority) << "the mixer of the mover's priority";
        EXPECT_EQ(rig.Count(zcid::kPoseMixer), 1);
        EXPECT_FALSE(rig.action.IsRunning()) << "a drag under way is not a run of the action";

        // With the log emptied, the next comparison sees only what Stop caused. From here on the
        // checks use the row's class id, not the mover pointer, as the mover leaves the world.
        rig.log.clear();
        rig.action.Stop();
        EXPECT_EQ(Joined(rig.log), std::to_string(c.moverClass) + " EndDrag");
        EXPECT_EQ(rig.Count(c.moverClass), 0) << "the mover is removed";
        EXPECT_EQ(rig.Count(zcid::kPoseMixer), 0) << "the mixer only it fed goes too";
        EXPECT_EQ(rig.action.GetMover(), nullptr);
        rig.log.clear();
        rig.action.Stop();
        EXPECT_TRUE(rig.log.empty()) << "stopping an idle action does nothing";
    }
}

TEST(ManipCameraAction, NoViewCameraOrAnUnplacedCameraMovesNothing) {
    {
        Rig rig;
        rig.action.SetKind(1);
        rig.fw.fake.viewCamera = nullptr;
        rig.action.Execute(0.0f);
        rig.action.Stop();
        EXPECT_TRUE(rig.log.empty());
        EXPECT_EQ(rig.Count(zcid::kPanCamera), 0);
    }
    {
        Rig rig;
        rig.action.SetKind(4);
        // Declared after the rig, so it is destroyed first. The action must therefore not have
        // kept a pointer to it, which the null moved camera below confirms.
        CZCamera loose;  // in no world: world index above 4092
        loose.SetFramework(&rig.fw);
        // Checks the premise: if a new camera counted as placed, the empty log below would prove
        // nothing.
        ASSERT_GT(loose.GetWorldIndex(), CZManipCameraAction::kLastWorldIndex);
        rig.fw.fake.viewCamera = &loose;
        rig.action.Execute(0.0f);
        EXPECT_TRUE(rig.log.empty());
        EXPECT_EQ(rig.action.GetMover(), nullptr);
        EXPECT_EQ(rig.action.GetMovedCamera(), nullptr);
        loose.Reset();
    }
}

TEST(ManipCameraAction, ASecondExecuteEndsTheFirstMoverSoOneSteersTheCamera) {
    Rig rig;
    rig.action.SetKind(1);
    rig.action.Execute(0.0f);
    CZProcessor* first = rig.action.GetMover();
    rig.action.Execute(0.0f);
    EXPECT_NE(rig.action.GetMover(), nullptr);
    // Two Executes without a Stop between them leave one mover and one mixer, so the first pair
    // was taken out before or while the second was made.
    EXPECT_EQ(rig.Count(zcid::kPanCamera), 1);
    EXPECT_EQ(rig.Count(zcid::kPoseMixer), 1);
    EXPECT_EQ(Joined(rig.log).find("98 EndDrag") != std::string::npos, true) << Joined(rig.log);
    (void)first;
    rig.action.Stop();
    EXPECT_EQ(rig.Count(zcid::kPanCamera), 0);
    EXPECT_EQ(rig.Count(zcid::kPoseMixer), 0);
}

TEST(ManipCameraAction, FlagWritesClearEachOtherAndModesStoreAnyValue) {
    CZManipCameraAction a;
    EXPECT_EQ(a.GetPanMode(), 1);
    EXPECT_EQ(a.GetOrbitMode(), 12);
    EXPECT_EQ(a.GetWeight(), 1.0f);
    a.SetBool(CZManipCameraAction::kLookAroundParam, true);
    a.SetBool(CZManipCameraAction::kDragFlagParam, true);
    EXPECT_FALSE(a.GetBool(CZManipCameraAction::kLookAroundParam));
    EXPECT_TRUE(a.GetBool(CZManipCameraAction::kDragFlagParam));
    a.SetBool(CZManipCameraAction::kLookAroundParam, true);
    EXPECT_FALSE(a.GetDragFlag());
    // Look goes back to false here, and drag, cleared by the earlier write of true to look, does
    // not come back.
    a.SetBool(CZManipCameraAction::kLookAroundParam, false);
    EXPECT_FALSE(a.GetDragFlag()) << "writing false clears nothing else";
    // Neither mode is clamped: 99 and -3 are read back unchanged.
    a.SetLong(CZManipCameraAction::kPanModeParam, 0, 99);
    a.SetLong(CZManipCameraAction::kOrbitModeParam, 0, -3);
    EXPECT_EQ(a.GetPanMode(), 99);
    EXPECT_EQ(a.GetOrbitMode(), -3);
    EXPECT_EQ(a.GetParamType(CZManipCameraAction::kOrbitModeParam), CZValueKind::Long);
    EXPECT_EQ(a.GetParamType(CZManipCameraAction::kDragFlagParam), CZValueKind::Bool);
    EXPECT_EQ(a.GetParamType(CZManipCameraAction::kWeightParam), CZValueKind::Float);
    EXPECT_TRUE(a.IsEdgeFilterAllowed(2) && !a.IsEdgeFilterAllowed(1));
    EXPECT_TRUE(a.IsStopModeAllowed(2) && !a.IsStopModeAllowed(4));
    EXPECT_EQ(a.GetDefaultEdgeFilter(), 2);
    EXPECT_EQ(a.GetDefaultStopMode(), 2);
    EXPECT_TRUE(a.IsKindOf(186) && a.IsKindOf(173) && a.IsKindOf(1));
}

}  // namespace manip_camera_action_test
