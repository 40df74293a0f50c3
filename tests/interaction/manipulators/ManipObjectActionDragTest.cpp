// The macro-object drag actions end to end in the real framework on the
// manual clock: a fallback mouse sensor's press runs the action through its
// trigger, the pointer drags, frames are drawn, the release stops it.
// Expected poses come from GLM (the view's projection) and from brute-force
// corner searches; drawn objects are found in pixels read back from OSMesa.
#include "animation/AnimationClassIds.h"
#include "animation/AnimationClasses.h"
#include "animation/constraints/ContourCns.h"
#include "animation/drivers/EditDrivers.h"
#include "animation/joints/JointCns.h"
#include "animation/joints/SliderJointCns.h"
#include "animation/simulators/RigidBodySimulator.h"
#include "behaviours/Behavior.h"
#include "behaviours/actions/ActionTrigger.h"
#include "behaviours/sensors/InputSensors.h"
#include "foundation/runtime/ClassIds.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/manipulators/KSManipulator.h"
#include "interaction/manipulators/ManipObjectAction.h"
#include "interaction/selection/SelectionInfo.h"
#include "interaction/snapping/CollisionContext.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "interaction/snapping/SnapResult.h"
#include "interaction/snapping/SnapSession.h"
#include "platform/system/TimeSource.h"
#include "render/media/ImageBuffer.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/PoseWriters.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/interaction/SampleViewerTestSupport.h"
#include "tests/interaction/ViewerCameraTestSupport.h"
#include "tests/interaction/snapping/CollisionTestSupport.h"
#include "tests/render/ViewerTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace manip_drag_test {

using collision_test_support::ZBoxObject;

// Used both as the size of the viewer and as the viewport of the GLM projection, so expected and
// drawn pixels share one grid.
constexpr int32_t kWidth = 96, kHeight = 72;

using zviewcam::G;
using zviewcam::V;

// A box that the object's own answers keep from moving.
class ZFixedBox : public ZBoxObject {
public:
    // Refuses to move whatever translation modes the macro-object info lists, so a selection has
    // to ask the object as well as its info.
    bool CanMove() const override { return false; }
};

// A framework with the sample scene, a viewer and a manual clock. Tests place boxes with Box, wire
// an action to the mouse with Arm, then drive it with presses, moves and ticks. Nothing advances
// on its own: a pose written by a processor shows only after Tick.
class ManipDrag : public ::testing::Test {
protected:
    ManipDrag() {
        ZSetTimeSource(&wall);
        zsampleviewer::RegisterUpperLayerClasses(fw);
        EXPECT_EQ(ZReadSample(fw, "cube.ivx"), 7);
        camera = zsampleviewer::AttachCurrentViewer(fw, viewer, owner, kWidth, kHeight);
        mgr = fw.GetSensorMgr();
        mgr->Start();
        behavior.SetFramework(&fw);
        // A constructor can't stop a test with an assertion, so a missing camera is tolerated here
        // and each test begins by asserting that there is one.
        if (camera) LookAt(glm::dvec3(1.0, -7.0, 3.0), glm::dvec3(0.0, 0.0, 0.5));
        fw.clock->SetTime(0.0f);
    }
    // The manager gets the sensor removed before the pointer frees it, and the action is reset
    // while the framework and the dragged objects still exist. The time source is cleared last
    // because it points at wall, a member.
    ~ManipDrag() override {
        if (sensor) mgr->RemoveSensor(sensor.get());
        if (action) action->Reset();
        zsampleviewer::DetachViewer(fw, viewer);
        ZSetTimeSource(nullptr);
    }

    void LookAt(const glm::dvec3& eye, const glm::dvec3& target) {
        zviewcam::LookAt(*camera, eye, target, glm::dvec3(0, 0, 1), 100.0f);
    }

    // Makes a movable unit box in the current world with its own pose. T lets a test put in a
    // class with other answers, and modes is the list of translation modes the box permits.
    template <typename T = ZBoxObject>
    T* Box(const CZVector3& at, const char* modes = "Free") {
        auto* pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(CZFullKS::kClassID));
        pose->SetPosition(at);
        fw.WorldLists().AddPropertyToWorld(pose, 0);
        auto* object = new T;
        object->SetFramework(&fw);
        // The box is centred on its origin, so the pose's position is the centre: a box at z = 0.5
        // stands on z = 0.
        object->box.min = {-0.5f, -0.5f, -0.5f};
        object->box.max = {0.5f, 0.5f, 0.5f};
        object->SetKS(pose);
        fw.Lifecycle().AddObject(object, 0);
        // The object is marked as a macro object before its info is asked for. If there is no info
        // the modes are left alone and the box is still returned.
        object->SetBool(CZObject::kMacroObject, true);
        if (auto* info = dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo()))
            info->SetTranslationModes(modes);
        return object;
    }

    // The action on a fallback mouse sensor's left button.
    template <typename A>
    A& Arm() {
        // The fixture owns the action and the sensor, while the behaviour and the manager are
        // given plain pointers. Call this once per test: a second call would delete objects they
        // were already handed.
        auto* a = new A;
        action.reset(a);
        a->SetFramework(&fw);
        a->SetManipulatedParam(CZManipObjectAction::kPosition);
        behavior.AddAction(a);
        sensor = std::make_unique<CZMouseSensor>();
        sensor->SetFramework(&fw);
        // Six named ports are made, and only port 0, the left button in OnButton(0, ...), gets a
        // trigger.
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
        // The sensor joins the manager last, when its port and trigger are complete.
        mgr->AddSensor(sensor.get());
        return *a;
    }

    // Only sets the pointer. The drag follows at the next Tick, whereas Press and Release reach
    // the action at once, which is why tests look at the mover straight after them.
    void PointAt(int32_t x, int32_t y) { fw.GetPointerState()->SetPosition(x, y, nullptr); }
    void Press(int32_t x, int32_t y) {
        PointAt(x, y);
        mgr->OnButton(0, true);
    }
    void Release() { mgr->OnButton(0, false); }
    // One timer tick: processors, then a frame drawn with the gizmos (the
    // mover's snap search steps in its gizmo pass).
    void Tick() {
        // Both clocks go forward by the same step, 50 on the wall clock and 0.05 on the
        // framework's, so that speeds worked out from either agree.
        wall.Advance(50);
        time += 0.05f;
        fw.clock->SetTime(time);
        // The processors run before the frame is drawn, so the picture shows the pose of this tick
        // and not of the one before.
        fw.GetScheduler()->OnTimerTick(0.05f, true);
        viewer.Render(false, false, 0);
    }
    void MoveTo(int32_t x, int32_t y) {
        PointAt(x, y);
        Tick();
    }
    // GLM's view of the camera and the pixel (x, rows from the top) of a
    // world point.
    glm::dmat4 View() const { return zviewcam::View(*camera); }
    glm::dmat4 Projection() { return zviewcam::Projection(*camera, viewer.GetPort()); }
    // GLM counts window rows from the bottom and the pointer from the top, so y is turned over: a
    // point at window y = 71 lands in row 72 - 1 - 71 = 0.
    glm::dvec2 PixelOf(const glm::dvec3& p) {
        const glm::dvec3 w = glm::project(p, View(), Projection(), glm::dvec4(0, 0, kWidth, kHeight));
        return {w.x, kHeight - 1 - w.y};
    }
    // The pointer takes whole pixels, so the press can be up to half a pixel off the point. Tests
    // that use it compare with the pose actually reached, not with the point asked for.
    void PressOn(const glm::dvec3& p) {
        const glm::dvec2 px = PixelOf(p);
        Press(static_cast<int32_t>(std::lround(px.x)), static_cast<int32_t>(std::lround(px.y)));
    }
    void MoveOnto(const glm::dvec3& p) {
        const glm::dvec2 px = PixelOf(p);
        MoveTo(static_cast<int32_t>(std::lround(px.x)), static_cast<int32_t>(std::lround(px.y)));
    }
    // The object action armed on object with snapping on, pressed at press
    // and moved onto onto over two ticks.
    CZManipObjectAction& SnapDrag(CZObject* object, const glm::dvec3& press, const glm::dvec3& onto) {
        auto& act = Arm<CZManipObjectAction>();
        act.SetTarget(object);
        act.SetSnapping(true);
        PressOn(press);
        MoveOnto(onto);
        // The snap search steps while a frame is drawn, so a second tick with the pointer at rest
        // gives it another step at the pose the drag has reached.
        MoveOnto(onto);
        return act;
    }
    // Two unit boxes a at (0, 0, 0.5) and b at (2, 0, 0.5), macro objects of
    // the world with no obstacles; a's corners are its snap source (0.5 of
    // snap distance, Mandatory as asked), b's corners a sticky target when
    // asked.
    void SnapRoom(bool mandatory, bool stickyTarget) {
        // The facing sides start at x = 0.5 and x = 1.5. That gap of 1 is beyond the snap distance
        // of 0.5, so nothing can snap until a is dragged nearer.
        a = Box({0.0f, 0.0f, 0.5f});
        b = Box({2.0f, 0.0f, 0.5f});
        for (CZObject* o : {static_cast<CZObject*>(a), static_cast<CZObject*>(b)}) {
            if (auto* info = dynamic_cast<CZMacroObjectInfo*>(o->GetMacroObjectInfo()))
                info->SetObstacle(false);
            fw.Interaction().RegisterMacroObject(o);
        }
        auto* infoA = dynamic_cast<CZMacroObjectInfo*>(a->GetMacroObjectInfo());
        auto* infoB = dynamic_cast<CZMacroObjectInfo*>(b->GetMacroObjectInfo());
        // An assertion in a helper leaves only the helper: the calling test goes on, with the
        // failure recorded.
        ASSERT_NE(infoA, nullptr);
        ASSERT_NE(infoB, nullptr);
        zsampleviewer::AddCornerSnaps(*infoA, *infoB, mandatory, stickyTarget);
    }
    std::vector<CZProcessor*> StickyOf(CZObject* o) {
        CZProcessorPtrFArray list;
        ZCollectStickyCns(o->GetKS(), list);
        std::vector<CZProcessor*> out;
        for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list[i]);
        return out;
    }
    // Lists the current world's processors of class T, or nothing when there is no world. The
    // pointers are not owned and can go stale once a tick removes a processor, so tests call this
    // again after ticking.
    template <typename T>
    std::vector<T*> WorldProcessorsOf() {
        std::vector<T*> out;
        if (CZWorld* w = fw.Universe().GetCurrentWorld())
            for (int32_t i = 0; i < w->GetProcessors().GetCount(); ++i)
                if (auto* p = dynamic_cast<T*>(w->GetProcessors()[i])) out.push_back(p);
        return out;
    }

    // Null when the current world has no mover. Comparing it with the action's own mover shows
    // that the one in use is really in the world's list, and after a release that it has left it.
    CZProcessor* WorldMover() {
        CZUniverse* u = fw.GetUniverse();
        return u ? u->FindProcessorByClassId(zcid::kKSManipulator, u->GetCurrentWorldIndex()) : nullptr;
    }

    // Declared first, so it is destroyed last and outlives the framework that may read it.
    CZManualClock wall{1000};
    float time = 0.0f;
    ZRealStreamFramework fw;
    ZTestOwner owner;
    CZViewer3D viewer;
    CZSensorMgr* mgr = nullptr;
    CZCamera* camera = nullptr;
    CZBehavior behavior;
    std::unique_ptr<CZMouseSensor> sensor;
    // Declared after the framework, behaviour and sensor, so it is destroyed before them.
    std::unique_ptr<CZManipObjectAction> action;
    ZBoxObject* a = nullptr;
    ZBoxObject* b = nullptr;
};

// The unit box corners of a box centred at c.
std::vector<glm::dvec3> ManipDragCorners(const glm::dvec3& c) {
    std::vector<glm::dvec3> out;
    // Each bit of i picks the side on one axis: i = 5 has bits 1 and 4 set and gives (+0.5, -0.5,
    // +0.5).
    for (int i = 0; i < 8; ++i)
        out.push_back(c + glm::dvec3((i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5));
    return out;
}

// Follows one drag through its whole life: the press creates the mover, two moves change the pose,
// and the release removes the mover but not the pose it wrote.
TEST_F(ManipDrag, APressDragsTheTargetAndTheReleaseLeavesItWhereItWasDropped) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.3f, 0.2f, 0.4f});
    auto& a = Arm<CZManipObjectAction>();
    a.SetTarget(box);
    const glm::dvec3 start = G(box->GetKS()->GetPosition());
    Press(50, 35);
    ASSERT_NE(a.GetMover(), nullptr) << "the trigger ran the action";
    EXPECT_EQ(WorldMover(), a.GetMover());
    EXPECT_TRUE(a.GetMover()->IsStarted());
    MoveTo(58, 31);
    MoveTo(66, 28);
    const glm::dvec3 moved = G(box->GetKS()->GetPosition());
    EXPECT_GT(glm::length(moved - start), 0.1);
    Release();
    EXPECT_EQ(a.GetMover(), nullptr);
    EXPECT_EQ(WorldMover(), nullptr) << "the last target's mover is removed";
    // One more pass after the release would show a processor that still writes the old pose, or
    // one that puts the box back.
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
    // Friction is the share of speed lost and the simulator's damping the share kept, so 0.25 has
    // to arrive as 1 - 0.25 = 0.75.
    a.SetFriction(0.25f);
    Press(48, 36);
    // Eight equal steps of two pixels, from 48 to 64, one per tick, so the mover has a steady
    // motion to take its velocity from.
    for (int32_t i = 1; i <= 8; ++i) MoveTo(48 + 2 * i, 36);
    ASSERT_NE(a.GetMover(), nullptr);
    // Copied before the release, because the mover that measures it is gone afterwards.
    const CZVector3 velocity = a.GetMover()->GetVelocity();
    ASSERT_GT(velocity.Length(), 0.01f);
    Release();
    CZRigidBodySimulator* sim = ZFindRigidBodySimulator(box);
    ASSERT_NE(sim, nullptr);
    EXPECT_FLOAT_EQ(sim->GetLinearDamping(), 0.75f);
    // Without gravity only the thrown velocity moves the object.
    sim->SetGravity({0.0f, 0.0f, 0.0f});
    fw.clock->SetPlaying(true);
    // The auxiliary record of the position holds the velocity at index 0. It is read before any
    // tick, when it must still equal the drag velocity undamped.
    const CZPoseAuxRecord* motion = box->GetKS()->GetPositionAux();
    ASSERT_NE(motion, nullptr);
    EXPECT_NEAR(glm::length(G((*motion)[0]) - G(velocity)), 0.0, 1e-5) << "the drag velocity is handed on";
    const glm::dvec3 dropped = G(box->GetKS()->GetPosition());
    Tick();
    const glm::dvec3 after = G(box->GetKS()->GetPosition());
    const glm::dvec3 step = after - dropped;
    ASSERT_GT(glm::length(step), 1e-4) << "the object moves on after the release";
    // The dot product of two unit vectors is the cosine of the angle between them, so 0.99 permits
    // about 8 degrees.
    EXPECT_GT(glm::dot(glm::normalize(step), glm::normalize(G(velocity))), 0.99) << "along the drag velocity";
    // Each simulation step keeps 1 - friction of the speed.
    EXPECT_NEAR(glm::length(G((*motion)[0]) - 0.75 * G(velocity)), 0.0, 1e-4);
    Tick();
    // Two steps of damping: 0.75 * 0.75 = 0.5625 of the thrown velocity.
    EXPECT_NEAR(glm::length(G((*motion)[0]) - 0.5625 * G(velocity)), 0.0, 1e-4);
}

TEST_F(ManipDrag, OfASelectionOfThreeOnlyTheOneTheModeAllowsMoves) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* free = Box({-1.0f, 0.0f, 0.5f});
    ZFixedBox* fixed = Box<ZFixedBox>({0.0f, 0.0f, 0.5f});
    // The action keeps its default translation mode, which a box limited to Vertical doesn't
    // permit, so this one is left out by its info and the fixed box by its own answer.
    ZBoxObject* vertical = Box({1.0f, 0.0f, 0.5f}, "Vertical");
    CZSelectionInfo info;
    info.SetFramework(&fw);
    info.Select(free);
    info.Select(fixed);
    info.Select(vertical);
    ASSERT_EQ(info.GetEntryCount(), 3);
    auto& a = Arm<CZManipSelectionAction>();
    auto& s = static_cast<CZManipSelectionAction&>(a);
    s.SetSelection(&info);
    const CZVector3 starts[] = {free->GetKS()->GetPosition(), fixed->GetKS()->GetPosition(),
                                vertical->GetKS()->GetPosition()};
    Press(48, 36);
    // The list is filled at the press, before any movement, and holds only what may be dragged.
    ASSERT_EQ(s.GetDragTargetCount(), 1);
    EXPECT_EQ(s.GetDragTarget(0), free);
    MoveTo(60, 30);
    Release();
    EXPECT_EQ(s.GetDragTargetCount(), 0) << "the list empties at the stop";
    EXPECT_GT(glm::length(G(free->GetKS()->GetPosition()) - G(starts[0])), 0.1);
    // Exactly zero and not merely near it: the objects left out must not have been written to at
    // all.
    EXPECT_EQ(glm::length(G(fixed->GetKS()->GetPosition()) - G(starts[1])), 0.0);
    EXPECT_EQ(glm::length(G(vertical->GetKS()->GetPosition()) - G(starts[2])), 0.0);
    EXPECT_EQ(free->GetOutputActions().Find(&s), -1) << "unlinked";
    // The action belongs to the fixture and would outlive info, a local, so it has to let go of
    // the selection before info is destroyed.
    a.Reset();
    info.UnselectAll();
}

// Two actions compete for one box. The start that fails still gathers its target, so a repeated
// start must not gather or link it a second time.
TEST_F(ManipDrag, ASelectionStartTheMoverRefusesLeavesNoDuplicateForTheNextStart) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    CZSelectionInfo info;
    info.SetFramework(&fw);
    info.Select(box);
    // The object action drags the box: the shared mover holds its mixer.
    auto& a = Arm<CZManipObjectAction>();
    a.SetTarget(box);
    Press(48, 36);
    ASSERT_NE(a.GetMover(), nullptr);
    CZManipSelectionAction s;
    s.SetFramework(&fw);
    s.SetManipulatedParam(CZManipObjectAction::kPosition);
    s.SetSelection(&info);
    // Counts every link to s, because Find would report a first match and hide a duplicate.
    const auto links = [&] {
        int32_t n = 0;
        for (CZIOEntity* e : box->GetOutputActions()) n += e == &s ? 1 : 0;
        return n;
    };
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        // Started directly, not through the sensor, so that the object action keeps its mouse drag
        // going and the mover stays busy.
        s.Execute(0.0f);
        EXPECT_EQ(s.GetMover(), nullptr) << "the mover refuses a mixer it already drives";
        EXPECT_EQ(s.GetDragTargetCount(), 1) << "the box once";
        EXPECT_EQ(links(), 1);
    }
    // Once the object action let go, the selection action drags the box.
    Release();
    ASSERT_EQ(a.GetMover(), nullptr);
    s.Execute(0.0f);
    EXPECT_NE(s.GetMover(), nullptr);
    EXPECT_EQ(s.GetDragTargetCount(), 1);
    // No trigger is connected to s, so the release can't stop it and the test has to.
    s.Stop();
    EXPECT_EQ(s.GetDragTargetCount(), 0);
    EXPECT_EQ(links(), 0);
    s.Reset();
    info.UnselectAll();
}

TEST_F(ManipDrag, ASatisfiedStickySnapIsCommittedThroughTheEditDriverAndHoldsTheObjectToItsTarget) {
    ASSERT_NE(camera, nullptr);
    SnapRoom(false, true);
    // Moving a towards x = 0.7 brings its right side to about 1.2, some 0.3 from b's left side at
    // 1.5 and so within the snap distance.
    auto& act = SnapDrag(a, G(a->GetKS()->GetPosition()), glm::dvec3(0.7, 0.0, 0.5));
    ASSERT_NE(act.GetMover(), nullptr);
    ASSERT_TRUE(act.GetMover()->IsSnapArmed());
    // The nearest pair of corners, by brute force, from where a was dropped.
    const glm::dvec3 dropped = G(a->GetKS()->GetPosition());
    ASSERT_GT(glm::length(dropped - glm::dvec3(0.0, 0.0, 0.5)), 0.2) << "the drag moved a";
    glm::dvec3 move(0.0);
    double best = 1e9;
    // Tries all 64 corner pairs. Facing corners tie, since neither box is turned, and each tied
    // pair gives the same move, so it doesn't matter which is kept. From x = 0.7 the move would be
    // 0.3, putting a at x = 1.
    for (const glm::dvec3& p : ManipDragCorners(dropped))
        for (const glm::dvec3& q : ManipDragCorners(G(b->GetKS()->GetPosition())))
            if (glm::length(q - p) < best) best = glm::length(q - p), move = q - p;
    ASSERT_LT(best, 0.5);
    const glm::dvec3 snapped = dropped + move;
    Release();
    EXPECT_EQ(WorldMover(), nullptr);
    // The commit: the edit driver, moved from the universe level to the
    // processors, with a's committing mixer as its target and a position
    // pending; the next pass applies it once and lets it go.
    const std::vector<CZKSEditDriver*> drivers = WorldProcessorsOf<CZKSEditDriver>();
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_EQ(drivers[0]->GetTargetCount(), 1);
    EXPECT_EQ(drivers[0]->GetTarget(0), fw.Animation().GetPoseMixer(a->GetKS(), 1000, false));
    EXPECT_TRUE(drivers[0]->ArePositionsPending());
    // The driver must have left the universe level, or it would be registered there and listed
    // with the processors as well.
    EXPECT_EQ(fw.Universe().FindRegisteredByClassId(zcid::kKSEditDriver), nullptr);
    Tick();
    EXPECT_LT(glm::length(G(a->GetKS()->GetPosition()) - snapped), 1e-4) << "a lands on the snapped corner";
    // The world is searched again because the pointers in drivers may no longer be valid once the
    // driver is let go.
    EXPECT_TRUE(WorldProcessorsOf<CZKSEditDriver>().empty());

    // The sticky pose constraint holds a to b: b moves and a goes with it.
    const std::vector<CZProcessor*> sticky = StickyOf(a);
    ASSERT_EQ(sticky.size(), 1u);
    ASSERT_TRUE(sticky[0]->IsKindOf(zcid::kPoseCns));
    EXPECT_EQ(dynamic_cast<CZConstraint*>(sticky[0])->GetReferenceObject(), b->GetKS());
    // Only b is moved, by 0.75 in y. If a shows the same shift, the constraint keeps the offset
    // the snap made and doesn't pull a onto b's own position.
    b->GetKS()->SetPosition({2.0f, 0.75f, 0.5f});
    Tick();
    EXPECT_LT(glm::length(G(a->GetKS()->GetPosition()) - (snapped + glm::dvec3(0.0, 0.75, 0.0))), 1e-4);
}

TEST_F(ManipDrag, AnUnmatchedMandatoryDescriptorPutsTheObjectBack) {
    ASSERT_NE(camera, nullptr);
    SnapRoom(true, false);
    // With no sticky target asked for, a's mandatory descriptor finds nothing to match, however
    // near the drag brings it to b.
    SnapDrag(a, G(a->GetKS()->GetPosition()), glm::dvec3(0.6, 0.0, 0.5));
    ASSERT_GT(glm::length(G(a->GetKS()->GetPosition()) - glm::dvec3(0.0, 0.0, 0.5)), 0.2)
        << "the drag moved a";
    Release();
    // Only the edit driver can take a back: no sticky binding writes a pose.
    ASSERT_EQ(WorldProcessorsOf<CZKSEditDriver>().size(), 1u);
    Tick();
    EXPECT_LT(glm::length(G(a->GetKS()->GetPosition()) - glm::dvec3(0.0, 0.0, 0.5)), 1e-6)
        << "back at the start";
    EXPECT_TRUE(StickyOf(a).empty());
    // The driver is spent by now, so a second pass shows that the restored pose stays without it.
    Tick();
    EXPECT_LT(glm::length(G(a->GetKS()->GetPosition()) - glm::dvec3(0.0, 0.0, 0.5)), 1e-6) << "and it stays";
}

TEST_F(ManipDrag, AStuckObjectDraggedAgainLeavesItsTargetAndStaysWhereItIsDropped) {
    ASSERT_NE(camera, nullptr);
    SnapRoom(false, true);
    SnapDrag(a, G(a->GetKS()->GetPosition()), glm::dvec3(0.7, 0.0, 0.5));
    Release();
    // The release only leaves the commit pending. This tick applies it, so first is the snapped
    // pose and not the dropped one.
    Tick();
    const glm::dvec3 first = G(a->GetKS()->GetPosition());
    ASSERT_EQ(StickyOf(a).size(), 1u);
    // The press drops the sticky constraint that would pull a back to b;
    // dropped far from b nothing snaps and nothing pulls it back later.
    PressOn(first);
    EXPECT_TRUE(StickyOf(a).empty());
    // From about x = 1 back to about x = -1, which leaves the facing sides some 2 apart, well
    // beyond the snap distance of 0.5.
    MoveOnto(first + glm::dvec3(-2.0, 0.0, 0.0));
    MoveOnto(first + glm::dvec3(-2.0, 0.0, 0.0));
    const glm::dvec3 second = G(a->GetKS()->GetPosition());
    ASSERT_GT(glm::length(second - first), 1.0) << "the second drag moved a";
    Release();
    // Several passes, so that a constraint which came back late would have time to pull.
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_LT(glm::length(G(a->GetKS()->GetPosition()) - second), 1e-5);
}

TEST_F(ManipDrag, ATargetOnASliderDraggedFreeMovesOnlyAlongTheSlide) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* rail = Box({-1.5f, 0.0f, 0.5f});
    ZBoxObject* carriage = Box({0.0f, 0.0f, 0.5f});
    // The carriage is turned so that its own axes differ from the world's. With no turn, a
    // direction given in the wrong frame would still pass.
    carriage->GetKS()->SetEuler({0.0f, 0.0f, 0.5f});
    auto* joint = dynamic_cast<CZSliderJointCns*>(fw.Entities().CreateProcessor(zcid::kSliderJointCns));
    ASSERT_NE(joint, nullptr);
    joint->Setup(carriage->GetKS(), rail->GetKS(),
                 fw.Animation().GetPoseMixer(carriage->GetKS(), zjoint::kPriority, true), true);
    // Without limits, only the direction of the slide can hold the carriage back, not the end of
    // its travel.
    joint->SetLimits(false);
    const glm::dvec3 slide = glm::normalize(glm::dvec3(1.0, 1.0, 0.0));
    joint->SetAxis(V(slide));
    fw.WorldLists().AddProcessor(joint, true);
    // Lets the joint act once before the start is recorded, so that a first correction by the
    // joint isn't counted as part of the drag.
    Tick();
    const glm::dvec3 start = G(carriage->GetKS()->GetPosition());

    auto& act = Arm<CZManipObjectAction>();
    act.SetTarget(carriage);
    // The action itself is left at its default mode. The 13 checked on the mover below comes from
    // the joint, not from a setting made here.
    ASSERT_EQ(act.GetTranslationMode(), 1);
    PressOn(start);
    ASSERT_NE(act.GetMover(), nullptr);
    // The mover goes along the slide, given in the carriage's own frame.
    EXPECT_EQ(act.GetMover()->GetTranslationMode(), 13);
    const CZQuat q = carriage->GetKS()->GetOrientation().GetQuat();
    // The inverse of the carriage's rotation takes the slide from world axes to its own. GLM's
    // quaternion constructor takes w first, unlike the usual x, y, z, w order.
    const glm::dvec3 local = glm::inverse(glm::dquat(q.w, q.x, q.y, q.z)) * slide;
    EXPECT_LT(glm::length(G(act.GetMover()->GetTranslationDirection()) - local), 1e-5);
    // Both goals lie well off the slide, with a height it can't reach, and on opposite sides of
    // the start, so an unconstrained drag would clearly leave the line.
    for (const glm::dvec3& to : {start + glm::dvec3(0.8, 0.0, 0.6), start + glm::dvec3(-0.5, 0.0, 0.9)}) {
        MoveOnto(to);
        const glm::dvec3 d = G(carriage->GetKS()->GetPosition()) - start;
        EXPECT_GT(glm::length(d), 0.1) << "the carriage moves";
        // The slide has unit length, so the length of the cross product is the carriage's distance
        // from the line.
        EXPECT_LT(glm::length(glm::cross(d, slide)), 1e-4) << "only along the slide";
    }
    Release();
    Tick();
    const glm::dvec3 d = G(carriage->GetKS()->GetPosition()) - start;
    EXPECT_LT(glm::length(glm::cross(d, slide)), 1e-4);
}

// A chair whose origin lies on its bottom face, dropped near a table's top
// with its bottom face snapping onto it: the face snap leaves a sticky
// contour constraint on the table's top face, satisfied where the chair
// rests, and the chair goes with the table.
TEST_F(ManipDrag, AFaceSnapOntoATableLeavesAStickyContourTheChairRestsIn) {
    ASSERT_NE(camera, nullptr);
    // Half a unit thick and centred at z = -0.25, so the top lies in the plane z = 0, where the
    // chair should come to rest.
    ZBoxObject* table = Box({0.0f, 0.0f, -0.25f});
    table->box.min = {-1.5f, -1.5f, -0.25f};
    table->box.max = {1.5f, 1.5f, 0.25f};
    // The chair's origin, and so its bottom, starts 0.3 above the table top, which is within the
    // snap distance of 0.5 set below.
    ZBoxObject* chair = Box({0.2f, -0.3f, 0.3f});
    chair->box.min = {-0.3f, -0.3f, 0.0f};
    chair->box.max = {0.3f, 0.3f, 0.6f};
    for (CZObject* o : {static_cast<CZObject*>(table), static_cast<CZObject*>(chair)}) {
        if (auto* info = dynamic_cast<CZMacroObjectInfo*>(o->GetMacroObjectInfo())) info->SetObstacle(false);
        fw.Interaction().RegisterMacroObject(o);
    }
    auto* chairInfo = dynamic_cast<CZMacroObjectInfo*>(chair->GetMacroObjectInfo());
    auto* tableInfo = dynamic_cast<CZMacroObjectInfo*>(table->GetMacroObjectInfo());
    ASSERT_NE(chairInfo, nullptr);
    ASSERT_NE(tableInfo, nullptr);
    constexpr int32_t kTop = 2, kBottom = 5;
    CZSnapDescriptor* bottom = chairInfo->AddSnapDescriptor(false);
    bottom->SetNature(zsnap::kFaceSingleFace);
    bottom->SetLong(zsnap::kBBoxFace, kBottom);
    bottom->SetFloat(zsnap::kSnapDist, 0.5f);
    CZSnapDescriptor* top = tableInfo->AddSnapDescriptor(true);
    top->SetNature(zsnap::kFaceSingleFace);
    top->SetLong(zsnap::kBBoxFace, kTop);
    top->SetBool(zsnap::kSticky, true);

    const glm::dvec3 start = G(chair->GetKS()->GetPosition());
    // The press aims at the middle of the chair, 0.3 above its origin, and the drag goes 0.3 along
    // x at the same height, so the chair stays over the table.
    SnapDrag(chair, start + glm::dvec3(0.0, 0.0, 0.3), start + glm::dvec3(0.3, 0.0, 0.3));
    const glm::dvec3 dropped = G(chair->GetKS()->GetPosition());
    ASSERT_GT(glm::length(dropped - start), 0.1) << "the drag moved the chair";
    ASSERT_GT(dropped.z, 0.05) << "above the table";
    Release();
    Tick();
    // On the table's top, where it was dropped across, not turned.
    const glm::dvec3 rest = G(chair->GetKS()->GetPosition());
    // A face snap closes only the gap across the faces: x and y stay as dropped and z goes to 0.
    EXPECT_LT(glm::length(rest - glm::dvec3(dropped.x, dropped.y, 0.0)), 1e-4);
    const CZQuat q = chair->GetKS()->GetOrientation().GetQuat();
    // The sign is dropped because q and -q are the same rotation. A w above 0.99999 means a turn
    // of less than about half a degree.
    EXPECT_GT(std::fabs(q.w), 0.99999);

    const std::vector<CZProcessor*> sticky = StickyOf(chair);
    ASSERT_EQ(sticky.size(), 1u);
    auto* contour = dynamic_cast<CZContourCns*>(sticky[0]);
    ASSERT_NE(contour, nullptr);
    // The contour refers to the table object itself, whose box gives the face, whereas the pose
    // constraint of a corner snap refers to the other object's pose.
    EXPECT_EQ(contour->GetReferenceObjectPtr(), table);
    EXPECT_EQ(contour->GetFace(), kTop);
    EXPECT_TRUE(contour->IsSatisfied()) << "the chair's origin lies in the top's plane, inside it";

    table->GetKS()->SetPosition({0.0f, 0.5f, -0.25f});
    Tick();
    EXPECT_LT(glm::length(G(chair->GetKS()->GetPosition()) - (rest + glm::dvec3(0.0, 0.5, 0.0))), 1e-4);
}

// The sample's own cube, dragged: in every frame its pixels cover the
// rectangle GLM projects its box's corners to.
TEST_F(ManipDrag, TheDraggedShapeIsDrawnWhereItsPoseProjects) {
    ASSERT_NE(camera, nullptr);
    CZObject* cube = nullptr;
    if (CZWorld* w = fw.Universe().GetCurrentWorld())
        for (int32_t i = 0; i < w->GetObjects().GetCount() && !cube; ++i)
            if (w->GetObjects()[i]->IsKindOf(zcid::kShape))
                cube = dynamic_cast<CZObject*>(w->GetObjects()[i]);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(cube->GetKS(), nullptr);
    const CZBox3D* box = cube->GetLocalBBox();
    ASSERT_NE(box, nullptr);
    auto& act = Arm<CZManipObjectAction>();
    act.SetTarget(cube);

    // The pixels unlike the corner's background (columns, and rows counted
    // from the bottom), and the window rectangle the box's corners project
    // to through the pose.
    auto drawn = [&](glm::dvec2& lo, glm::dvec2& hi) {
        CZImageBuffer image;
        EXPECT_EQ(viewer.ReadPixels(false, false, true, 0, image), 7);
        if (!image.GetPixels()) return false;
        const int32_t bytes = image.GetKind() == 3 ? 4 : 3;
        // The first pixel stands for the background, so the cube must not reach that corner in any
        // frame.
        const uint8_t* bg = image.GetPixels();
        lo = glm::dvec2(1e9);
        hi = glm::dvec2(-1e9);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p =
                    image.GetPixels() + (static_cast<size_t>(y) * image.GetWidth() + x) * bytes;
                // The three channel differences are summed, and a total under 24 still counts as
                // background, which lets small shading differences through.
                if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) < 24) continue;
                lo = glm::min(lo, glm::dvec2(x, kHeight - 1 - y));
                hi = glm::max(hi, glm::dvec2(x, kHeight - 1 - y));
            }
        // If nothing was found, lo is still 1e9 and hi -1e9, so this comparison is false.
        return hi.x >= lo.x;
    };
    // Keeps GLM's rows from the bottom, as drawn does after turning its own over, so the two
    // rectangles compare directly. PixelOf can't be used here, since it counts from the top.
    auto projected = [&](glm::dvec2& lo, glm::dvec2& hi) {
        const CZMatrix4& m = cube->GetKS()->GetMatrix();
        lo = glm::dvec2(1e9);
        hi = glm::dvec2(-1e9);
        // All eight corners are needed: after rotation and perspective any of them can be the
        // outermost on the screen.
        for (int i = 0; i < 8; ++i) {
            CZVector3 c{(i & 1) ? box->max.x : box->min.x, (i & 2) ? box->max.y : box->min.y,
                        (i & 4) ? box->max.z : box->min.z};
            c.TransformPoint(m);
            const glm::dvec3 w = glm::project(G(c), View(), Projection(), glm::dvec4(0, 0, kWidth, kHeight));
            lo = glm::min(lo, glm::dvec2(w));
            hi = glm::max(hi, glm::dvec2(w));
        }
    };
    const glm::dvec3 start = G(cube->GetKS()->GetPosition());
    PressOn(start);
    ASSERT_NE(act.GetMover(), nullptr);
    // One goal to each side of the start, both measured from the start, so the second frame also
    // shows that no trace of the first position is drawn.
    for (const glm::dvec3& to : {start + glm::dvec3(0.6, 0.0, 0.3), start + glm::dvec3(-0.8, 0.0, -0.2)}) {
        MoveOnto(to);
        ASSERT_GT(glm::length(G(cube->GetKS()->GetPosition()) - start), 0.2);
        glm::dvec2 dlo, dhi, plo, phi;
        ASSERT_TRUE(drawn(dlo, dhi));
        projected(plo, phi);
        // Pixel (x, y) covers the window square [x, x + 1] x [y, y + 1].
        EXPECT_NEAR(dlo.x, plo.x, 1.0);
        // hi names the last covered pixel and the projection the outer edge, hence the 1: a last
        // column of 60 reaches to window x = 61.
        EXPECT_NEAR(dhi.x + 1.0, phi.x, 1.0);
        EXPECT_NEAR(dlo.y, plo.y, 1.0);
        EXPECT_NEAR(dhi.y + 1.0, phi.y, 1.0);
    }
    Release();
}

}  // namespace manip_drag_test
