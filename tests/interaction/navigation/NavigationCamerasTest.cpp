// The navigation cameras driven as a user drives them: the cube sample in
// the real framework, seen by a windowless OSMesa viewer; a real mouse
// sensor's press starts a camera drag action, the pointer moves over
// several ticks of the update scheduler on the manual clock, the release
// stops it. The read-back camera pose is checked with GLM's projection and
// with pixels of real frames; the mover's priority, the pose mixer it feeds
// and what is left after the release with the framework's own lists.
#include "interaction/navigation/NavigationCameras.h"

#include "animation/AnimationClasses.h"
#include "animation/drivers/PoseMixer.h"
#include "behaviours/actions/CameraMover.h"
#include "behaviours/actions/ManipCameraAction.h"
#include "behaviours/sensors/InputSensors.h"
#include "foundation/runtime/ClassIds.h"
#include "foundation/runtime/CursorState.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/SensorMgr.h"
#include "framework/managers/ViewMgr.h"
#include "interaction/InteractionClasses.h"
#include "platform/system/TimeSource.h"
#include "render/media/ImageBuffer.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "tests/behaviours/BehaviorTestSupport.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/interaction/SampleViewerTestSupport.h"
#include "tests/interaction/ViewerCameraTestSupport.h"
#include "tests/render/ViewerTestSupport.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace navigation_cameras_test {

using zviewcam::G;
using zviewcam::V;

constexpr int32_t kWidth = 96, kHeight = 72;

// The camera drag as the behaviour layer's camera action performs it, on
// the framework's roles: the mover made by class id, its two flags, the
// pose mixer of the camera's pose at the mover's priority, the camera, its
// mode and weight, added enabled, the press; the release ends the drag,
// removes the mover and the mixers nobody writes any more.
class ZCameraDragAction : public ZRecordingAction {
public:
    ZCameraDragAction(int32_t classId) : m_classId(classId) {}
    void Execute(float) override {
        IZFramework& fw = *GetFramework();
        IZPictureCamera* view = fw.View().GetViewCamera();
        camera = view ? dynamic_cast<CZCamera*>(view->GetCameraObject()) : nullptr;
        if (!camera) return;
        CZProcessor* m = fw.Entities().CreateProcessor(m_classId);
        auto* mover = dynamic_cast<IZCameraMover*>(m);
        ASSERT_NE(mover, nullptr);
        mover->SetDragFlags(dragFlag, lookAroundFlag, 1.0f);
        CZProcessor* mixer = fw.Animation().GetPoseMixer(camera->GetKS(), m->GetPriority(), true);
        mover->SetCamera(camera, mixer, fw.View().GetViewGraphPort());
        mover->SetPanMode(panMode);
        mover->SetTrackballKind(trackballKind);
        mover->SetRadiusOption(radiusOption);
        m->SetFloat(CZMixableProcessor::kMixWeightParam, 0, weight);
        fw.WorldLists().AddProcessor(m, true);
        mover->BeginDrag();
        processor = m;
        running = true;
    }
    void Stop() override {
        if (!processor) return;
        dynamic_cast<IZCameraMover*>(processor)->EndDrag();
        GetFramework()->Scheduler().RemoveProcessor(processor);
        processor = nullptr;
        GetFramework()->Animation().RemoveUnusedPoseMixers(camera->GetKS());
        running = false;
    }

    bool dragFlag = false, lookAroundFlag = false, radiusOption = false;
    int32_t panMode = 1, trackballKind = 12;
    float weight = 1.0f;
    CZProcessor* processor = nullptr;
    CZCamera* camera = nullptr;

private:
    int32_t m_classId;
};

// The cube sample (a cube about the origin) in the real framework, its
// camera placed to look at the cube's centre from a corner, with the
// target point there; a fallback mouse sensor whose left button runs the
// drag action.
class NavigationCameras : public ::testing::Test {
protected:
    NavigationCameras() {
        ZSetTimeSource(&wall);
        zsampleviewer::RegisterUpperLayerClasses(fw);
        EXPECT_EQ(ZReadSample(fw, "cube.ivx"), 7);
        camera = zsampleviewer::AttachCurrentViewer(fw, viewer, owner, kWidth, kHeight);
        mgr = fw.GetSensorMgr();
        mgr->Start();
        behavior.SetFramework(&fw);
        if (camera) LookAt(glm::dvec3(2.5, 1.5, 4.0));
    }
    ~NavigationCameras() override {
        for (auto& s : sensors) mgr->RemoveSensor(s.get());
        sensors.clear();
        actions.clear();
        zsampleviewer::DetachViewer(fw, viewer);
        ZSetTimeSource(nullptr);
    }

    // Puts the camera at eye looking at the origin with +y up, the target
    // distance reaching the origin.
    void LookAt(const glm::dvec3& eye) {
        zviewcam::LookAt(*camera, eye, glm::dvec3(0.0), glm::dvec3(0, 1, 0), 50.0f);
    }

    // The drag action on a fallback mouse sensor's left button.
    ZCameraDragAction& Arm(int32_t classId) {
        for (auto& s : sensors) mgr->RemoveSensor(s.get());
        auto& sensor = sensors.emplace_back(std::make_unique<CZMouseSensor>());
        sensor->SetFramework(&fw);
        for (int32_t p = 0; p < 6; ++p) sensor->AddPort(("P" + std::to_string(p)).c_str());
        sensor->SetAttachMode(CZMouseSensor::kFallback);
        behavior.AddSensor(sensor.get());
        auto& action = actions.emplace_back(std::make_unique<ZCameraDragAction>(classId));
        action->SetFramework(&fw);
        behavior.AddAction(action.get());
        if (CZActionTrigger* t = sensor->AddTrigger(action.get(), 0)) {
            t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
            t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);
        }
        mgr->AddSensor(sensor.get());
        return *action;
    }
    void PointAt(int32_t x, int32_t y) { fw.GetPointerState()->SetPosition(x, y, nullptr); }
    void Press(int32_t x, int32_t y) {
        PointAt(x, y);
        mgr->OnButton(0, true);
    }
    void Release() { mgr->OnButton(0, false); }
    void Tick() {
        wall.Advance(50);
        fw.GetScheduler()->OnTimerTick(0.05f, true);
    }

    // GLM's view and projection of the camera as it is now.
    glm::dmat4 View() const { return zviewcam::View(*camera); }
    glm::dmat4 Projection() { return zviewcam::Projection(*camera, viewer.GetPort()); }
    // Window coordinates (lower-left origin) of a world point.
    glm::dvec3 Project(const glm::dvec3& p) {
        return glm::project(p, View(), Projection(), glm::dvec4(0, 0, kWidth, kHeight));
    }
    // The point under pixel (x, y) (rows from the top) on the plane through
    // the target facing the camera.
    glm::dvec3 PanPlanePoint(int32_t x, int32_t y) {
        const glm::dvec4 viewport(0, 0, kWidth, kHeight);
        const glm::dvec3 win(x, kHeight - 1 - y, 0.0);
        const glm::dvec3 near = glm::unProject(win, View(), Projection(), viewport);
        const glm::dvec3 eye = G(camera->GetKS()->GetPosition());
        CZVector3 t;
        camera->GetTargetPoint(t);
        const glm::dvec3 n = G(camera->GetKS()->GetOrientationRef().GetZAxis());
        const glm::dvec3 dir = near - eye;
        return eye + dir * (glm::dot(G(t) - eye, n) / glm::dot(dir, n));
    }
    // The rgb of the frame's pixel (rows from the top).
    std::array<int, 3> Pixel(int32_t x, int32_t y) {
        CZImageBuffer image;
        EXPECT_EQ(viewer.ReadPixels(false, false, true, 0, image), 7);
        const int32_t bytes = image.GetKind() == 3 ? 4 : 3;
        const uint8_t* p = image.GetPixels() + (static_cast<size_t>(y) * image.GetWidth() + x) * bytes;
        return {p[0], p[1], p[2]};
    }
    // Writers of the camera's pose that are movers or pose mixers.
    int32_t CountWriters(int32_t classId) const {
        const auto& writers = camera->GetKS()->GetOutputProcessors();
        int32_t n = 0;
        for (int32_t i = 0; i < writers.GetCount(); ++i)
            if (writers[i] && static_cast<CZEntity*>(writers[i])->IsKindOf(classId)) ++n;
        return n;
    }

    CZManualClock wall{1000};
    ZRealStreamFramework fw;
    ZTestOwner owner;
    CZViewer3D viewer;
    CZSensorMgr* mgr = nullptr;
    CZCamera* camera = nullptr;
    CZBehavior behavior;
    std::vector<std::unique_ptr<CZMouseSensor>> sensors;
    std::vector<std::unique_ptr<ZCameraDragAction>> actions;
};

TEST_F(NavigationCameras, AnOrbitKeepsTheTargetAtTheCentreOfTheView) {
    ASSERT_NE(camera, nullptr);
    ZCameraDragAction& drag = Arm(zcid::kOrbitCamera);
    drag.trackballKind = 1;
    const glm::dvec3 start = G(camera->GetKS()->GetPosition());
    Tick();
    const std::array<int, 3> cubeColour = Pixel(kWidth / 2, kHeight / 2);
    const CZColor& bg = camera->GetBackgroundColorRef();
    const std::array<int, 3> background = {int(bg.r * 255.0f + 0.5f), int(bg.g * 255.0f + 0.5f),
                                           int(bg.b * 255.0f + 0.5f)};
    ASSERT_GT(std::abs(cubeColour[0] - background[0]) + std::abs(cubeColour[1] - background[1]) +
                  std::abs(cubeColour[2] - background[2]),
              30)
        << "the cube covers the centre";

    Press(40, 30);
    ASSERT_NE(drag.processor, nullptr);
    for (int32_t step = 1; step <= 6; ++step) {
        PointAt(40 + 6 * step, 30 + 3 * step);
        Tick();
        const glm::dvec3 w = Project(glm::dvec3(0.0));
        EXPECT_NEAR(w.x, kWidth / 2.0, 1e-3) << "step " << step;
        EXPECT_NEAR(w.y, kHeight / 2.0, 1e-3) << "step " << step;
        EXPECT_NEAR(glm::length(G(camera->GetKS()->GetPosition())), glm::length(start), 1e-4)
            << "the camera stays on its sphere about the target";
        const std::array<int, 3> centre = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_GT(std::abs(centre[0] - background[0]) + std::abs(centre[1] - background[1]) +
                      std::abs(centre[2] - background[2]),
                  30)
            << "the cube's centre stays under the view's centre, step " << step;
    }
    EXPECT_GT(glm::length(G(camera->GetKS()->GetPosition()) - start), 0.5) << "the camera moved";
    Release();
    EXPECT_EQ(drag.processor, nullptr);
    EXPECT_EQ(CountWriters(zcid::kPoseMixer), 0) << "no mixer is left without a writer";
    EXPECT_EQ(CountWriters(zcid::kOrbitCamera), 0) << "nor the mover";
}

TEST_F(NavigationCameras, LookingAroundTurnsTheCameraInPlace) {
    // The radius option: the pivot is the near point, only the orientation
    // channel is written, and the trackball is sized by the view height.
    ASSERT_NE(camera, nullptr);
    ZCameraDragAction& drag = Arm(zcid::kOrbitCamera);
    drag.trackballKind = 1;
    drag.radiusOption = true;
    const CZVector3 position = camera->GetKS()->GetPosition();
    const CZQuat start = camera->GetKS()->GetOrientation().GetQuat();
    Press(40, 30);
    auto* orbit = dynamic_cast<CZOrbitCamera*>(drag.processor);
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(ZGetOutputPort(*orbit, 0).id, zmixer::kOrientation);
    const float height = camera->GetViewHeight();
    EXPECT_NEAR(orbit->GetTrackball().GetRadius(),
                0.3f * std::min(height * camera->GetEffectiveAspect(viewer.GetPort()), height), 1e-6);
    CZVector3 near;
    camera->GetNearPoint(near);
    EXPECT_TRUE(orbit->GetPivot().IsNear(near, 1e-6f));
    for (int32_t step = 1; step <= 3; ++step) {
        PointAt(40 + 8 * step, 30 + 2 * step);
        Tick();
        EXPECT_TRUE(camera->GetKS()->GetPosition().IsNear(position, 1e-6f)) << "step " << step;
    }
    EXPECT_FALSE(camera->GetKS()->GetOrientation().GetQuat().IsNear(start, 1e-3f)) << "the camera turned";
    Release();
    EXPECT_EQ(CountWriters(zcid::kPoseMixer), 0);
}

TEST_F(NavigationCameras, APanInFreeModeKeepsThePressedPointUnderThePointer) {
    ASSERT_NE(camera, nullptr);
    struct Case {
        int32_t mode;
        const char* what;
    };
    for (const Case c : {Case{1, "free"}, Case{2, "none"}, Case{5, "z only"}, Case{3, "x axis"}}) {
        LookAt(glm::dvec3(2.5, 1.5, 4.0));
        ZCameraDragAction& drag = Arm(zcid::kPanCamera);
        drag.panMode = c.mode;
        const glm::dvec3 start = G(camera->GetKS()->GetPosition());
        const glm::dvec3 xAxis = G(camera->GetKS()->GetOrientationRef().GetXAxis());
        const glm::dvec3 zAxis = G(camera->GetKS()->GetOrientationRef().GetZAxis());
        const glm::dvec3 pressed = PanPlanePoint(30, 20);
        const int32_t path[][2] = {{34, 22}, {45, 30}, {60, 41}};
        // The pan-plane points under the pointer, seen from the start.
        std::vector<glm::dvec3> targets;
        for (const auto& to : path) targets.push_back(PanPlanePoint(to[0], to[1]));
        Press(30, 20);
        for (size_t i = 0; i < targets.size(); ++i) {
            const int32_t* to = path[i];
            const glm::dvec3 target = targets[i];
            PointAt(to[0], to[1]);
            Tick();
            const glm::dvec3 d = target - pressed;
            const glm::dvec3 moved = G(camera->GetKS()->GetPosition()) - start;
            if (c.mode == 1) {
                const glm::dvec3 w = Project(pressed);
                EXPECT_NEAR(w.x, to[0], 0.5) << "the pressed point stays under the pointer";
                EXPECT_NEAR(w.y, kHeight - 1 - to[1], 0.5);
            } else if (c.mode == 2) {
                EXPECT_LT(glm::length(moved), 1e-6) << "mode 2 never moves the camera";
            } else if (c.mode == 5) {
                EXPECT_LT(glm::length(moved - (-(d.x + d.y) * zAxis)), 1e-4)
                    << "only x and y of the drag count";
            } else {
                EXPECT_LT(glm::length(moved - (-glm::dot(d, xAxis) * xAxis)), 1e-4);
            }
        }
        Release();
        EXPECT_EQ(CountWriters(zcid::kPoseMixer), 0) << c.what;
        EXPECT_EQ(CountWriters(zcid::kPanCamera), 0) << c.what;
    }
}

// The behaviour layer's own camera-drag action, with the trigger settings it
// asks for (edge filter 2, trigger mode 1): the press makes a real pan
// camera, the drag keeps the pressed point under the pointer, the release
// removes the mover and its mixer.
TEST_F(NavigationCameras, TheCameraDragActionPansFromPressToRelease) {
    ASSERT_NE(camera, nullptr);
    LookAt(glm::dvec3(2.5, 1.5, 4.0));
    CZManipCameraAction action;
    action.SetFramework(&fw);
    action.SetKind(CZManipCameraAction::kPan);
    behavior.AddAction(&action);
    for (auto& s : sensors) mgr->RemoveSensor(s.get());
    auto& sensor = sensors.emplace_back(std::make_unique<CZMouseSensor>());
    sensor->SetFramework(&fw);
    for (int32_t p = 0; p < 6; ++p) sensor->AddPort(("P" + std::to_string(p)).c_str());
    sensor->SetAttachMode(CZMouseSensor::kFallback);
    behavior.AddSensor(sensor.get());
    CZActionTrigger* trigger = sensor->AddTrigger(&action, 0);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->GetEdgeFilter(), 2);
    mgr->AddSensor(sensor.get());

    const glm::dvec3 pressed = PanPlanePoint(30, 20);
    Press(30, 20);
    auto* pan = dynamic_cast<CZPanCamera*>(action.GetMover());
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(CountWriters(zcid::kPoseMixer), 1);
    PointAt(45, 30);
    Tick();
    const glm::dvec3 w = Project(pressed);
    EXPECT_NEAR(w.x, 45, 0.5) << "the pressed point stays under the pointer";
    EXPECT_NEAR(w.y, kHeight - 1 - 30, 0.5);
    Release();
    EXPECT_EQ(action.GetMover(), nullptr);
    EXPECT_EQ(CountWriters(zcid::kPoseMixer), 0) << "the mixer only the mover fed is gone";
    mgr->RemoveSensor(sensor.get());
    sensors.clear();
}

TEST_F(NavigationCameras, ZoomStopsAtItsLimitsAndKeepsThePerspectiveTargetFixed) {
    ASSERT_NE(camera, nullptr);
    // Orthographic: far downward stops at a view height of 0.5; upward by
    // half the port enlarges it by half.
    camera->SetOrthographic(true);
    camera->SetViewHeight(3.0f);
    ZCameraDragAction& ortho = Arm(zcid::kZoomCamera);
    Press(40, 30);
    PointAt(40, 30 + 5 * kHeight);
    Tick();
    EXPECT_FLOAT_EQ(camera->GetViewHeight(), 0.5f);
    PointAt(40, 30 - kHeight / 2);
    Tick();
    EXPECT_NEAR(camera->GetViewHeight(), 4.5f, 1e-5);
    Release();
    EXPECT_EQ(ortho.processor, nullptr);

    // Perspective: the target point holds while the camera runs along its
    // axis; the target distance never drops below the near distance.
    camera->SetOrthographic(false);
    LookAt(glm::dvec3(2.5, 1.5, 4.0));
    CZVector3 target0;
    camera->GetTargetPoint(target0);
    const float distance0 = camera->GetTargetDistance();
    Arm(zcid::kZoomCamera);
    Press(40, 30);
    for (const int32_t y : {20, 10, 45, 30 + 4 * kHeight}) {
        PointAt(40, y);
        Tick();
        CZVector3 target;
        camera->GetTargetPoint(target);
        EXPECT_LT(glm::length(G(target) - G(target0)), 1e-4) << "y " << y;
        const float f = 1.0f + static_cast<float>(30 - y) / kHeight;
        EXPECT_NEAR(camera->GetTargetDistance(), std::max(f * distance0, camera->GetNear()), 1e-4)
            << "y " << y;
    }
    EXPECT_FLOAT_EQ(camera->GetTargetDistance(), camera->GetNear());
    Release();
    EXPECT_EQ(CountWriters(zcid::kPoseMixer), 0);
    EXPECT_EQ(CountWriters(zcid::kZoomCamera), 0);
}

TEST_F(NavigationCameras, WithoutAViewportHeightTheZoomLeavesTheCameraAlone) {
    ASSERT_NE(camera, nullptr);
    ZCameraDragAction& drag = Arm(zcid::kZoomCamera);
    Press(40, 30);
    ASSERT_NE(drag.processor, nullptr);
    const CZVector3 position = camera->GetKS()->GetPosition();
    const float distance = camera->GetTargetDistance(), far = camera->GetFar();
    fw.GetViewMgr()->SetCurrentViewer(nullptr);  // no viewer: a 0 x 0 viewport
    PointAt(40, 60);
    EXPECT_EQ(drag.processor->Evaluate(), 5555);
    Tick();
    EXPECT_TRUE(camera->GetKS()->GetPosition().IsEqual(position));
    EXPECT_EQ(camera->GetTargetDistance(), distance);
    EXPECT_EQ(camera->GetFar(), far);
    Release();
}

TEST_F(NavigationCameras, TheFlagsSetThePriorityOfTheMoverAndOfItsMixer) {
    ASSERT_NE(camera, nullptr);
    struct Case {
        int32_t classId;
        bool dragFlag, lookAroundFlag;
        int32_t priority;
    };
    const Case cases[] = {
        {zcid::kOrbitCamera, false, false, 1000}, {zcid::kOrbitCamera, true, false, 5000},
        {zcid::kOrbitCamera, false, true, 5000},  {zcid::kPanCamera, false, false, 1000},
        {zcid::kPanCamera, true, false, 2000},    {zcid::kZoomCamera, false, true, 2000},
        {zcid::kZoomCamera, false, false, 1000},
    };
    for (const Case& c : cases) {
        ZCameraDragAction& drag = Arm(c.classId);
        drag.dragFlag = c.dragFlag;
        drag.lookAroundFlag = c.lookAroundFlag;
        Press(40, 30);
        ASSERT_NE(drag.processor, nullptr);
        EXPECT_EQ(drag.processor->GetPriority(), c.priority) << c.classId;
        CZProcessor* mixer = fw.Animation().GetPoseMixer(camera->GetKS(), c.priority, false);
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(CountWriters(zcid::kPoseMixer), 1);
        bool feeds = false;
        for (int32_t i = 0; i < drag.processor->GetOutputCount(); ++i)
            feeds = feeds || ZGetOutputPort(*drag.processor, i).entity == mixer;
        EXPECT_TRUE(feeds) << c.classId;
        EXPECT_EQ(drag.processor->IsDragging(), c.dragFlag);
        EXPECT_EQ(drag.processor->IsMixerFlagSet(), c.lookAroundFlag);
        PointAt(60, 40);
        Tick();
        Release();
        EXPECT_EQ(CountWriters(zcid::kPoseMixer), 0);
        EXPECT_EQ(CountWriters(c.classId), 0);
        LookAt(glm::dvec3(2.5, 1.5, 4.0));
    }
}

TEST_F(NavigationCameras, TheOrbitsDeadZoneWritesNothingAndOneRadiusTurnsItByMinusFortyFiveDegrees) {
    ASSERT_NE(camera, nullptr);
    ZCameraDragAction& drag = Arm(zcid::kOrbitCamera);
    drag.trackballKind = 12;
    const CZVector3 position = camera->GetKS()->GetPosition();
    Press(48, 36);
    auto* orbit = dynamic_cast<CZOrbitCamera*>(drag.processor);
    ASSERT_NE(orbit, nullptr);
    PointAt(51, 33);  // 3 pixels: inside the dead zone
    EXPECT_EQ(orbit->Evaluate(), 5555);
    Tick();
    EXPECT_TRUE(camera->GetKS()->GetPosition().IsEqual(position)) << "nothing written";
    EXPECT_FALSE(orbit->GetTrackball().IsAxisValid());
    Release();

    // About world y (kind 7), seen from 5 along z with a view height of 3
    // there (24 pixels a unit): the trackball's radius is 0.3 x 5 = 1.5, 36
    // pixels. A drag of one radius turns the trackball by 90 degrees and the
    // camera by -45 degrees: -theta / 2 about the trackball's axis.
    LookAt(glm::dvec3(0.0, 0.0, 5.0));
    camera->SetFieldOfView(static_cast<float>(2.0 * std::atan(0.3)));
    ZCameraDragAction& turn = Arm(zcid::kOrbitCamera);
    turn.trackballKind = 7;
    Press(48, 36);
    orbit = dynamic_cast<CZOrbitCamera*>(turn.processor);
    ASSERT_NE(orbit, nullptr);
    EXPECT_NEAR(orbit->GetTrackball().GetRadius(), 1.5f, 1e-6);
    PointAt(12, 36);
    Tick();
    const double theta = orbit->GetTrackball().GetAngle() * 180.0 / std::numbers::pi;
    EXPECT_NEAR(std::fabs(theta), 90.0, 1e-3);
    const glm::dvec3 p = G(camera->GetKS()->GetPosition());
    const double turned = std::atan2(p.x, p.z) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(turned, -theta / 2.0 * orbit->GetTrackball().GetAxis().y, 1e-3);
    EXPECT_NEAR(std::fabs(turned), 45.0, 1e-3);
    EXPECT_NEAR(glm::length(p), 5.0, 1e-4);
    Release();
}

}  // namespace navigation_cameras_test
