// The macro-object drag actions end to end in the real framework on the
// manual clock: a fallback mouse sensor's press runs the action through its
// trigger, the pointer drags, frames are drawn, the release stops it.
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/AnimationClasses.h"
#include "animation/RigidBodySimulator.h"
#include "behaviours/ActionTrigger.h"
#include "behaviours/Behavior.h"
#include "behaviours/InputSensors.h"
#include "foundation/runtime/ClassIds.h"
#include "host/framework/SensorMgr.h"
#include "host/framework/UpdateScheduler.h"
#include "host/framework/ViewMgr.h"
#include "interaction/CollisionContext.h"
#include "interaction/InteractionClasses.h"
#include "interaction/KSManipulator.h"
#include "interaction/MacroObjectInfo.h"
#include "interaction/ManipObjectAction.h"
#include "interaction/SelectionInfo.h"
#include "platform/TimeSource.h"
#include "render/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/world/Universe.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/host/framework/RealStreamFramework.h"
#include "tests/interaction/CollisionTestSupport.h"
#include "tests/render/ViewerTestSupport.h"

namespace manip_drag_test {

using collision_test_support::ZBoxObject;

// Drives drags of box objects through the real sensor, behaviour, action and viewer classes, with
// time and pointer set by hand. The fixture builds the framework, a windowless viewer and a
// camera; a test then places boxes, arms an action on the mouse sensor and plays Press, MoveTo and
// Release. A press starts the action without waiting for a tick, a MoveTo sets the pointer and
// runs one scheduler step and one frame, and the release ends the drag. The outcome is read from
// the boxes' poses, the action's mover and, for a throw, the rigid body simulator.
constexpr int32_t kWidth = 96, kHeight = 72;

glm::dvec3 G(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
CZVector3 V(const glm::dvec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// A box that the object's own answers keep from moving.
class ZFixedBox : public ZBoxObject {
public:
    bool CanMove() const override { return false; }
};

class ManipDrag : public ::testing::Test {
protected:
    ManipDrag() {
        // The global time source now points at a member of this fixture, so the destructor has to
        // set it back to null before wall is destroyed.
        ZSetTimeSource(&wall);
        ZRegisterAnimationClasses(*fw.Lifecycle().GetFactory());
        ZRegisterInteractionClasses(*fw.Lifecycle().GetFactory());
        EXPECT_EQ(ZReadSample(fw, "cube.ivx"), 7);
        CZViewMgr& m = *fw.GetViewMgr();
        EXPECT_GE(viewer.Initialize(false, &fw, &m), 0);
        EXPECT_EQ(viewer.AttachWindowlessPort(&owner, kWidth, kHeight), 7);
        m.AddViewer(&viewer);
        m.SetCurrentViewer(&viewer);
        m.ApplyCurrentCamera(&viewer);
        camera = viewer.GetCamera();
        mgr = fw.GetSensorMgr();
        mgr->Start();
        behavior.SetFramework(&fw);
        // The distance is sqrt(1 + 49 + 6.25) = 7.5, which LookAt stores as the target distance.
        // The middle of the port, near pixel (48, 36), then looks at (0, 0, 0.5).
        if (camera) LookAt(glm::dvec3(1.0, -7.0, 3.0), glm::dvec3(0.0, 0.0, 0.5));
        fw.clock->SetTime(0.0f);
    }
    ~ManipDrag() override {
        // Sensor, action and viewer are taken out of the framework while all of them still exist.
        // The members are destroyed afterwards in reverse order of declaration: action and sensor
        // before the behaviour, the viewer before its owner and the framework.
        if (sensor) mgr->RemoveSensor(sensor.get());
        if (action) action->Reset();
        fw.GetViewMgr()->RemoveViewer(&viewer);
        viewer.DetachWindowlessPort();
        ZSetTimeSource(nullptr);
    }

    // Builds a right-handed basis with +z pointing from the target back to the eye, so the camera
    // looks along -z, and world +z as up. The eye must not be straight above or below the target:
    // the cross product would be zero and could not be normalized.
    void LookAt(const glm::dvec3& eye, const glm::dvec3& target) {
        const glm::dvec3 z = glm::normalize(eye - target);
        const glm::dvec3 x = glm::normalize(glm::cross(glm::dvec3(0, 0, 1), z));
        const glm::dvec3 y = glm::cross(z, x);
        CZOrientation o;
        o.SetFromAxes(V(x), V(y), V(z));
        camera->GetKS()->SetPosition(V(eye));
        camera->GetKS()->SetOrientation(o);
        camera->SetFar(100.0f);
        camera->SetTargetDistance(static_cast<float>(glm::length(eye - target)));
    }

    // Places a unit cube centred on `at`, with its own pose, in the world. The macro flag is set
    // before the macro info is asked for, and the modes are written only if the object returns
    // such an info.
    template <typename T = ZBoxObject>
    T* Box(const CZVector3& at, const char* modes = "Free") {
        auto* pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(CZFullKS::kClassID));
        pose->SetPosition(at);
        fw.WorldLists().AddPropertyToWorld(pose, 0);
        auto* object = new T;
        object->SetFramework(&fw);
        object->box.min = {-0.5f, -0.5f, -0.5f};
        object->box.max = {0.5f, 0.5f, 0.5f};
        object->SetKS(pose);
        fw.Lifecycle().AddObject(object, 0);
        object->SetBool(CZObject::kMacroObject, true);
        if (auto* info = dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo()))
            info->SetTranslationModes(modes);
        return object;
    }

    // The action on a fallback mouse sensor's left button.
    template <typename A>
    A& Arm() {
        auto* a = new A;
        // The fixture owns the action and the sensor; behaviour, trigger and manager get plain
        // pointers. Call Arm once per test, since the destructor unhooks just the one pair held
        // here.
        action.reset(a);
        a->SetFramework(&fw);
        a->SetManipulatedParam(CZManipObjectAction::kPosition);
        behavior.AddAction(a);
        sensor = std::make_unique<CZMouseSensor>();
        sensor->SetFramework(&fw);
        for (int32_t p = 0; p < 6; ++p) sensor->AddPort(("P" + std::to_string(p)).c_str());
        sensor->SetAttachMode(CZMouseSensor::kFallback);
        behavior.AddSensor(sensor.get());
        // Press starts, release stops.
        CZActionTrigger* t = sensor->AddTrigger(a, 0);
        EXPECT_NE(t, nullptr);
        if (t) {
            t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 2);
            t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
            t->SetLong(CZActionTrigger::kStopModeParam, 0, 2);
        }
        mgr->AddSensor(sensor.get());
        return *a;
    }

    void PointAt(int32_t x, int32_t y) { fw.GetPointerState()->SetPosition(x, y, nullptr); }
    void Press(int32_t x, int32_t y) {
        // The pointer is placed before the button goes down, so the drag starts from this pixel
        // and not from the last one.
        PointAt(x, y);
        mgr->OnButton(0, true);
    }
    void Release() { mgr->OnButton(0, false); }
    // One timer tick: processors, then a frame drawn.
    void Tick() {
        // The wall clock moves by 50, and the framework clock and the scheduler step by 0.05.
        // After three ticks `time` is 0.15.
        wall.Advance(50);
        time += 0.05f;
        fw.clock->SetTime(time);
        fw.GetScheduler()->OnTimerTick(0.05f, true);
        viewer.DrawSceneOnce();
    }
    void MoveTo(int32_t x, int32_t y) {
        PointAt(x, y);
        Tick();
    }
    // Looks the mover up in the current world by class id, independently of the action, so a test
    // can tell whether the processor was really added there and removed again.
    CZProcessor* WorldMover() {
        CZUniverse* u = fw.GetUniverse();
        return u ? u->FindProcessorByClassId(zcid::kKSManipulator, u->GetCurrentWorldIndex()) : nullptr;
    }

    CZManualClock wall{1000};
    float time = 0.0f;
    ZRealStreamFramework fw;
    ZTestOwner owner;
    CZViewer3D viewer;
    CZSensorMgr* mgr = nullptr;
    CZCamera* camera = nullptr;
    CZBehavior behavior;
    std::unique_ptr<CZMouseSensor> sensor;
    std::unique_ptr<CZManipObjectAction> action;
};

TEST_F(ManipDrag, APressDragsTheTargetAndTheReleaseLeavesItWhereItWasDropped) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.3f, 0.2f, 0.4f});
    auto& a = Arm<CZManipObjectAction>();
    a.SetTarget(box);
    const glm::dvec3 start = G(box->GetKS()->GetPosition());
    Press(50, 35);
    // No tick has run yet: the button event alone must have created the mover.
    ASSERT_NE(a.GetMover(), nullptr) << "the trigger ran the action";
    EXPECT_EQ(WorldMover(), a.GetMover());
    EXPECT_TRUE(a.GetMover()->IsStarted());
    MoveTo(58, 31);
    MoveTo(66, 28);
    const glm::dvec3 moved = G(box->GetKS()->GetPosition());
    // The pointer went 16 pixels right and 7 up from the press, over two ticks.
    EXPECT_GT(glm::length(moved - start), 0.1);
    Release();
    EXPECT_EQ(a.GetMover(), nullptr);
    EXPECT_EQ(WorldMover(), nullptr) << "the last target's mover is removed";
    // One more tick after the release shows that nothing left in the scheduler still moves the
    // box.
    Tick();
    EXPECT_NEAR(glm::length(G(box->GetKS()->GetPosition()) - moved), 0.0, 1e-5) << "the drop holds";
    EXPECT_EQ(ZFindRigidBodySimulator(box), nullptr) << "no throw asked";
}

TEST_F(ManipDrag, AThrownObjectKeepsTheDragVelocity) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    auto& a = Arm<CZManipObjectAction>();
    a.SetTarget(box);
    a.SetThrow(true);
    a.SetFriction(0.25f);
    Press(48, 36);
    // Eight ticks of two pixels each, from x = 50 to x = 64, give the mover a steady motion to
    // measure.
    for (int32_t i = 1; i <= 8; ++i) MoveTo(48 + 2 * i, 36);
    ASSERT_NE(a.GetMover(), nullptr);
    // Copied before the release, because the action has no mover afterwards.
    const CZVector3 velocity = a.GetMover()->GetVelocity();
    ASSERT_GT(velocity.Length(), 0.01f);
    Release();
    CZRigidBodySimulator* sim = ZFindRigidBodySimulator(box);
    ASSERT_NE(sim, nullptr);
    // Damping is the share of speed kept, 1 - friction: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(sim->GetLinearDamping(), 0.75f);
    // Without gravity only the thrown velocity moves the object.
    sim->SetGravity({0.0f, 0.0f, 0.0f});
    fw.clock->SetPlaying(true);
    const CZPoseAuxRecord* motion = box->GetKS()->GetPositionAux();
    ASSERT_NE(motion, nullptr);
    EXPECT_NEAR(glm::length(G((*motion)[0]) - G(velocity)), 0.0, 1e-5) << "the drag velocity is handed on";
    const glm::dvec3 dropped = G(box->GetKS()->GetPosition());
    Tick();
    const glm::dvec3 after = G(box->GetKS()->GetPosition());
    const glm::dvec3 step = after - dropped;
    // Also protects the next check, since a zero step could not be normalized.
    ASSERT_GT(glm::length(step), 1e-4) << "the object moves on after the release";
    // A cosine above 0.99 allows a deviation of about 8 degrees.
    EXPECT_GT(glm::dot(glm::normalize(step), glm::normalize(G(velocity))), 0.99) << "along the drag velocity";
    // Each simulation step keeps 1 - friction of the speed.
    EXPECT_NEAR(glm::length(G((*motion)[0]) - 0.75 * G(velocity)), 0.0, 1e-4);
    Tick();
    // The second step damps the already damped speed: 0.75 * 0.75 = 0.5625.
    EXPECT_NEAR(glm::length(G((*motion)[0]) - 0.5625 * G(velocity)), 0.0, 1e-4);
}

TEST_F(ManipDrag, OfASelectionOfThreeOnlyTheOneTheModeAllowsMoves) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* free = Box({-1.0f, 0.0f, 0.5f});
    ZFixedBox* fixed = Box<ZFixedBox>({0.0f, 0.0f, 0.5f});
    ZBoxObject* vertical = Box({1.0f, 0.0f, 0.5f}, "Vertical");
    CZSelectionInfo info;
    info.SetFramework(&fw);
    info.Select(free);
    info.Select(fixed);
    info.Select(vertical);
    // All three can be selected; the filtering happens when the drag starts. The fixed box drops
    // out through CanMove, the vertical one because its modes list only "Vertical".
    ASSERT_EQ(info.GetEntryCount(), 3);
    auto& a = Arm<CZManipSelectionAction>();
    auto& s = static_cast<CZManipSelectionAction&>(a);
    s.SetSelection(&info);
    const CZVector3 starts[] = {free->GetKS()->GetPosition(), fixed->GetKS()->GetPosition(),
                                vertical->GetKS()->GetPosition()};
    Press(48, 36);
    ASSERT_EQ(s.GetDragTargetCount(), 1);
    EXPECT_EQ(s.GetDragTarget(0), free);
    MoveTo(60, 30);
    Release();
    EXPECT_EQ(s.GetDragTargetCount(), 0) << "the list empties at the stop";
    EXPECT_GT(glm::length(G(free->GetKS()->GetPosition()) - G(starts[0])), 0.1);
    // Compared with exactly zero, since a box that is no drag target must not have its position
    // written with even a slightly different value.
    EXPECT_EQ(glm::length(G(fixed->GetKS()->GetPosition()) - G(starts[1])), 0.0);
    EXPECT_EQ(glm::length(G(vertical->GetKS()->GetPosition()) - G(starts[2])), 0.0);
    EXPECT_EQ(free->GetOutputActions().Find(&s), -1) << "unlinked";
    // `info` is local while the action lives on in the fixture, so the action is reset before
    // `info` goes out of scope.
    a.Reset();
    info.UnselectAll();
}

}  // namespace manip_drag_test
