// The object mover driven as the drag action drives it: the real framework
// with the cube sample's camera seen by a windowless OSMesa viewer, boxes
// on their own poses, the mover made by class id, configured, given the pose
// mixers of the dragged poses and added enabled; the pointer moves over
// ticks of the update scheduler and the poses the mixers commit are read
// back. Expected poses come from GLM (the view: pixels to the facing plane
// and back) and Eigen (rotations about pivots, box unions); collisions are
// checked with the brute-force box test.
#include "interaction/manipulators/KSManipulator.h"

#include "animation/AnimationClasses.h"
#include "animation/drivers/PoseMixer.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/ClassIds.h"
#include "framework/loop/UpdateScheduler.h"
#include "framework/managers/ViewMgr.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/snapping/CollisionContext.h"
#include "interaction/snapping/SnapDescriptor.h"
#include "interaction/snapping/SnapResult.h"
#include "interaction/snapping/SnapSession.h"
#include "platform/system/TimeSource.h"
#include "render/media/ImageBuffer.h"
#include "render/viewers/Viewer3D.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/PDG.h"
#include "scene/stream/SceneClassIds.h"
#include "tests/framework/RealStreamFramework.h"
#include "tests/interaction/SampleViewerTestSupport.h"
#include "tests/interaction/ViewerCameraTestSupport.h"
#include "tests/interaction/snapping/CollisionTestSupport.h"
#include "tests/render/ViewerTestSupport.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace ks_manipulator_test {

using collision_test_support::BruteBoxesMeet;
using collision_test_support::EulerRotation;
using collision_test_support::PlacedBox;
using collision_test_support::ToEigen;
using collision_test_support::ZBox;
using collision_test_support::ZBoxObject;

// The viewer is attached at this size, and the GLM helpers below use it for their viewport, so a
// single pair of numbers keeps both in step.
constexpr int32_t kWidth = 96, kHeight = 72;
constexpr double kPi = 3.14159265358979;

using zviewcam::G;
using zviewcam::V;

class ObjectMover : public ::testing::Test {
protected:
    // The manual time source goes in before the framework is used, and the classes are registered
    // before the sample is read. ASSERT macros cannot return from a constructor, so a failed
    // attach leaves camera null and each test checks it first.
    ObjectMover() {
        ZSetTimeSource(&wall);
        zsampleviewer::RegisterUpperLayerClasses(fw);
        EXPECT_EQ(ZReadSample(fw, "cube.ivx"), 7);
        camera = zsampleviewer::AttachCurrentViewer(fw, viewer, owner, kWidth, kHeight);
        if (camera) LookAt(glm::dvec3(1.0, -7.0, 3.0), glm::dvec3(0.0, 0.0, 0.5));
        fw.clock->SetTime(0.0f);
    }
    ~ObjectMover() override {
        // The drag ends while the framework and viewer are still usable, and the time source is
        // reset last because wall is destroyed together with this fixture.
        EndDrag();
        zsampleviewer::DetachViewer(fw, viewer);
        ZSetTimeSource(nullptr);
    }

    // The camera at eye looking at target, +z up.
    void LookAt(const glm::dvec3& eye, const glm::dvec3& target) {
        zviewcam::LookAt(*camera, eye, target, glm::dvec3(0, 0, 1), 100.0f);
    }

    // A unit box (or the given local box) on a new pose.
    ZBoxObject* Box(const CZVector3& at, const CZVector3& euler = {}, const CZVector3& scale = {1, 1, 1},
                    const CZVector3& lo = {-0.5f, -0.5f, -0.5f}, const CZVector3& hi = {0.5f, 0.5f, 0.5f}) {
        // The position, euler and scale are set before the pose joins the world, and the object
        // gets its box and pose before it is added, so neither is entered half configured. Boxes
        // are not removed between the cases of a test, so earlier ones remain in the world.
        auto* pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(CZFullKS::kClassID));
        pose->SetPosition(at);
        pose->SetEuler(euler);
        pose->SetScale(scale);
        fw.WorldLists().AddPropertyToWorld(pose, 0);
        auto* object = new ZBoxObject;
        object->SetFramework(&fw);
        object->box.min = lo;
        object->box.max = hi;
        object->SetKS(pose);
        fw.Lifecycle().AddObject(object, 0);
        return object;
    }
    static CZMacroObjectInfo* Macro(CZObject* object, bool obstacle) {
        // The macro flag is set before the info is asked for. The result is null when the info is
        // missing or of another class, and callers that depend on it check that.
        object->SetBool(CZObject::kMacroObject, true);
        auto* info = dynamic_cast<CZMacroObjectInfo*>(object->GetMacroObjectInfo());
        if (info) info->SetObstacle(obstacle);
        return info;
    }

    // Press at the pixel: the mover made, configured, given its targets and
    // added enabled, then started, as the drag action does it.
    CZKSManipulator* BeginDrag(CZParamID param, const std::vector<CZObject*>& objects, int32_t x, int32_t y,
                               const std::function<void(CZKSManipulator&)>& configure = {},
                               float step = 0.0f) {
        // The order matters. Configure comes first because it decides the priority the mixers are
        // requested with; the test's own settings follow, then the targets, then the pointer.
        // Start comes last so that it finds the press pixel already set. Null is returned when the
        // class id does not give a mover.
        mover = dynamic_cast<CZKSManipulator*>(fw.Entities().CreateProcessor(zcid::kKSManipulator));
        if (!mover) return nullptr;
        mover->Configure(param, false, false, step, 1.0f);
        if (configure) configure(*mover);
        dragged.clear();
        for (CZObject* o : objects) {
            // The mixer stands between mover and pose: the mover writes to the mixer and the tests
            // read the pose back. Keeping the pairs in the order of objects lets tests address a
            // target as dragged[i].
            CZProcessor* mixer = fw.Animation().GetPoseMixer(o->GetKS(), mover->GetPriority(), true);
            EXPECT_TRUE(mover->AddTarget(mixer));
            dragged.push_back({o->GetKS(), mixer});
        }
        PointAt(x, y);
        fw.WorldLists().AddProcessor(mover, true);
        mover->Start();
        return mover;
    }
    // May be called without a drag, as the destructor does after a test that ended its own. Mixers
    // become unused only once they have stopped being targets and the mover has left the
    // scheduler, so they are removed last. A test may have removed targets already, so
    // RemoveTarget is called here for mixers that are no longer listed.
    void EndDrag() {
        if (!mover) return;
        for (auto& [pose, mixer] : dragged) mover->RemoveTarget(mixer);
        mover->ClearAppliedFlag();
        fw.Scheduler().RemoveProcessor(mover);
        for (auto& [pose, mixer] : dragged) fw.Animation().RemoveUnusedPoseMixers(pose);
        dragged.clear();
        mover = nullptr;
    }
    void PointAt(int32_t x, int32_t y) { fw.GetPointerState()->SetPosition(x, y, nullptr); }
    // The wall clock's 50 and the scheduler's 0.05f describe the same step and have to be changed
    // together. Tests that need a particular scene time set fw.clock themselves.
    void Tick() {
        wall.Advance(50);
        fw.GetScheduler()->OnTimerTick(0.05f, true);
    }
    void MoveTo(int32_t x, int32_t y) {
        PointAt(x, y);
        Tick();
    }

    // GLM's view of the camera.
    glm::dmat4 View() const { return zviewcam::View(*camera); }
    glm::dmat4 Projection() { return zviewcam::Projection(*camera, viewer.GetPort()); }
    glm::dvec3 Eye() const { return G(camera->GetKS()->GetPosition()); }
    glm::dvec3 CameraAxis(int i) const { return G(camera->GetKS()->GetOrientationRef().GetAxis(i)); }
    // The point under pixel (x, y) (rows from the top) on the plane through
    // c facing the camera.
    glm::dvec3 FacingPoint(int32_t x, int32_t y, const glm::dvec3& c) {
        // Pixel rows count from the top but GL window rows from the bottom, so row 0 becomes 71.
        // Unprojecting at depth 0 gives a point on the near plane, which together with the eye
        // fixes the ray through the pixel.
        const glm::dvec3 near = glm::unProject(glm::dvec3(x, kHeight - 1 - y, 0.0), View(), Projection(),
                                               glm::dvec4(0, 0, kWidth, kHeight));
        const glm::dvec3 eye = Eye(), n = CameraAxis(2), dir = near - eye;
        // Ray against plane: the distance from eye to plane along n, divided by the ray's share
        // along n. With dir not normalised the quotient is still right, because dir multiplies it
        // again.
        return eye + dir * (glm::dot(c - eye, n) / glm::dot(dir, n));
    }
    // Pixel (x, rows from the top) of a world point.
    glm::dvec2 PixelOf(const glm::dvec3& p) {
        // The inverse of FacingPoint with the same row flip and no half-pixel shift in either, so
        // projecting a point found by FacingPoint gives its pixel back.
        const glm::dvec3 w = glm::project(p, View(), Projection(), glm::dvec4(0, 0, kWidth, kHeight));
        return {w.x, kHeight - 1 - w.y};
    }

    // Declared first, so it outlives the framework and the viewer, which may still ask for the
    // time while they are being destroyed.
    CZManualClock wall{1000};
    ZRealStreamFramework fw;
    ZTestOwner owner;
    CZViewer3D viewer;
    CZCamera* camera = nullptr;
    CZKSManipulator* mover = nullptr;
    std::vector<std::pair<CZFullKS*, CZProcessor*>> dragged;
};

// ---------------------------------------------------------------------------
// Translation

TEST_F(ObjectMover, FreeTranslationKeepsThePressedPointUnderThePointer) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.3f, 0.2f, 0.4f}, {0.2f, 0.1f, 0.7f});
    // The mover works from the pose at the press, so the start is noted before the drag begins.
    const glm::dvec3 start = G(box->GetKS()->GetPosition());
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {box}, 50, 35), nullptr);
    const glm::dvec3 pressed = FacingPoint(50, 35, start);
    // The path goes out, turns back and passes the press pixel. Each position is checked from the
    // start pose, so an error that builds up from tick to tick would show.
    for (auto [x, y] : {std::pair{55, 33}, {62, 28}, {70, 40}, {40, 50}, {20, 10}}) {
        MoveTo(x, y);
        // The point first seen under the pointer is carried along with the box and projected
        // again; it has to land within half a pixel of the pointer.
        const glm::dvec3 moved = pressed + (G(box->GetKS()->GetPosition()) - start);
        const glm::dvec2 p = PixelOf(moved);
        EXPECT_NEAR(p.x, x, 0.5) << x << "," << y;
        EXPECT_NEAR(p.y, y, 0.5) << x << "," << y;
    }
}

TEST_F(ObjectMover, AxisAndCameraModesMoveOnlyAlongTheirAxis) {
    ASSERT_NE(camera, nullptr);
    const CZVector3 eulerA{0.2f, -0.3f, 0.6f}, eulerB{-0.5f, 0.4f, -1.1f};
    struct Case {
        int32_t mode;
        int axis;  // 0-2: each target's own axis; 10, 11: the camera's x, y axis
    };
    for (const Case c : {Case{3, 0}, Case{4, 1}, Case{5, 2}, Case{9, 10}, Case{10, 11}}) {
        // Two boxes turned differently, so that an own-axis mode must send them in different
        // directions from the same pointer motion, while a camera mode sends both the same way.
        ZBoxObject* a = Box({-0.8f, 0.0f, 0.5f}, eulerA);
        ZBoxObject* b = Box({0.9f, 0.3f, 0.2f}, eulerB);
        const glm::dvec3 startA = G(a->GetKS()->GetPosition()), startB = G(b->GetKS()->GetPosition());
        // With several targets the pointer's motion is measured on the facing plane through the
        // mean of their positions, not through either box.
        const glm::dvec3 centroid = 0.5 * (startA + startB);
        ASSERT_NE(BeginDrag(CZFullKS::kPosition, {a, b}, 48, 36,
                            [&](CZKSManipulator& m) { m.SetTranslationMode(c.mode); }),
                  nullptr);
        MoveTo(63, 27);
        const glm::dvec3 m = FacingPoint(63, 27, centroid) - FacingPoint(48, 36, centroid);
        for (auto [object, start, euler] : {std::tuple{a, startA, eulerA}, std::tuple{b, startB, eulerB}}) {
            glm::dvec3 axis;
            if (c.axis < 3) {
                const Eigen::Vector3d e = EulerRotation(euler).col(c.axis);
                axis = {e.x(), e.y(), e.z()};
            } else {
                axis = CameraAxis(c.axis - 10);
            }
            // Only the part of the pointer's motion along the axis counts. This is a projection,
            // unlike the control-point translation modes 3 to 5, which add up the components.
            const glm::dvec3 expected = start + glm::dot(m, axis) * axis;
            const glm::dvec3 got = G(object->GetKS()->GetPosition());
            // Rules out a pass in which neither the mover nor the expected value moved.
            EXPECT_GT(glm::length(got - start), 0.05) << "mode " << c.mode;
            EXPECT_NEAR(glm::length(got - expected), 0.0, 1e-4) << "mode " << c.mode;
        }
        EndDrag();
    }
}

TEST_F(ObjectMover, TranslationOnAGridTakesHalvesAwayFromZero) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({1.25f, -1.25f, 0.3f});
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {box}, 40, 30, {}, 0.5f), nullptr);
    // The pointer has not moved, yet the pose is already rounded: 1.25 / 0.5 = 2.5 goes to 3 and
    // gives 1.5, -1.25 gives -1.5, and 0.3 / 0.5 = 0.6 goes to 1 and gives 0.5.
    Tick();
    EXPECT_EQ(box->GetKS()->GetPosition().x, 1.5f);
    EXPECT_EQ(box->GetKS()->GetPosition().y, -1.5f);
    EXPECT_EQ(box->GetKS()->GetPosition().z, 0.5f);
    const glm::dvec3 start{1.25, -1.25, 0.3};
    MoveTo(57, 22);
    // The raw position is measured from the unrounded start. Starting from the rounded pose of the
    // tick before would shift the result by up to half a step.
    const glm::dvec3 raw = start + FacingPoint(57, 22, start) - FacingPoint(40, 30, start);
    const CZVector3 got = box->GetKS()->GetPosition();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], std::round(raw[i] / 0.5) * 0.5) << i;
}

TEST_F(ObjectMover, GroundModesTiltTheDragPlaneTowardAnAlmostLevelCamera) {
    ASSERT_NE(camera, nullptr);
    // The eye is only 0.15 higher than the box at a distance of 8, so the ground is seen almost
    // edge-on, where a small pointer motion would mean a huge move on the plane.
    LookAt(glm::dvec3(0.0, -8.0, 0.45), glm::dvec3(0.0, 0.0, 0.3));
    for (int32_t mode : {11, 14}) {
        ZBoxObject* box = Box({0.0f, 0.0f, 0.3f});
        const glm::dvec3 start = G(box->GetKS()->GetPosition());
        ASSERT_NE(BeginDrag(CZFullKS::kPosition, {box}, 48, 36,
                            [&](CZKSManipulator& m) { m.SetTranslationMode(mode); }),
                  nullptr);
        const glm::dvec3 up{0, 0, 1};
        // The angle between the plane's normal and the vertical, taken as up for mode 11 and down
        // for mode 14.
        const double pressTilt = std::acos(glm::dot(G(mover->GetDragPlane().normal), mode == 11 ? up : -up));
        glm::dvec3 v0 = Eye() - FacingPoint(48, 36, start);
        // Dropping the part along the camera's x axis leaves the view direction in the camera's
        // upright plane, where the tilt takes place.
        v0 -= glm::dot(v0, CameraAxis(0)) * CameraAxis(0);
        const double seen = std::acos(glm::dot(glm::normalize(v0), mode == 11 ? up : -up));
        // The plane tilts just far enough that its normal is no more than 80 degrees from the
        // direction to the eye. Seen at about 89 degrees it tilts by about 9; seen at 80 or less
        // it does not tilt.
        EXPECT_NEAR(pressTilt, std::max(seen - 80.0 * kPi / 180.0, 0.0), 1e-3);
        if (mode == 11) {
            EXPECT_GT(pressTilt, 0.1) << "a level camera tilts the plane at the press";
        }
        double lastY = start.y;
        // The rows fall, so the pointer climbs the screen, and each position has to continue in
        // the same direction as the one before.
        for (int32_t y : {33, 30, 27, 24}) {
            MoveTo(48, y);
            const glm::dvec3 s = FacingPoint(48, y, start);
            glm::dvec3 v = Eye() - s;
            v -= glm::dot(v, CameraAxis(0)) * CameraAxis(0);
            const glm::dvec3 n = G(mover->GetDragPlane().normal);
            // The limit holds at each step of the drag, not just at the press, so the plane may
            // have to tilt further as the pointer moves.
            EXPECT_LE(std::acos(glm::dot(n, glm::normalize(v))), 80.0 * kPi / 180.0 + 1e-4) << mode;
            // The tilt found at the press is a lower limit: the plane does not swing back during
            // the drag.
            EXPECT_GE(std::acos(glm::dot(n, mode == 11 ? up : -up)), pressTilt - 1e-4) << mode;
            const CZVector3 p = box->GetKS()->GetPosition();
            // The tilted plane serves only to find the point under the pointer; the height of the
            // box has to stay as it was.
            EXPECT_FLOAT_EQ(p.z, 0.3f) << "stays on the ground plane";
            // Pointer up: away from the camera (+y) for Front/Back, toward it for Back/Front.
            if (mode == 11) {
                EXPECT_GT(p.y, lastY);
            } else {
                EXPECT_LT(p.y, lastY);
            }
            lastY = p.y;
        }
        EndDrag();
    }
}

TEST_F(ObjectMover, ModeThirteenWithoutADirectionAndModeFifteenWithoutAnAxisHoldStill) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.2f, 0.1f, 0.3f}, {0.3f, 0.2f, 0.1f});
    const CZVector3 position = box->GetKS()->GetPosition();
    const CZQuat q0 = box->GetKS()->GetQuaternion();
    // Mode 13 is chosen without giving it a direction, so although the pointer moves far there is
    // nothing to move along.
    ASSERT_NE(
        BeginDrag(CZFullKS::kPosition, {box}, 40, 30, [](CZKSManipulator& m) { m.SetTranslationMode(13); }),
        nullptr);
    MoveTo(70, 10);
    EXPECT_TRUE(box->GetKS()->GetPosition().IsNear(position, 1e-6f));
    EndDrag();
    ASSERT_NE(
        BeginDrag(CZFullKS::kOrientation, {box}, 40, 30, [](CZKSManipulator& m) { m.SetRotationMode(15); }),
        nullptr);
    MoveTo(70, 10);
    const CZQuat q = box->GetKS()->GetQuaternion();
    // A missing axis has zero length, and normalising it would yield NaN; the finite check
    // separates that from a real but wrong turn.
    EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
    // q and -q are the same rotation, so the absolute value of the dot product is compared with 1.
    EXPECT_NEAR(std::fabs(q.w * q0.w + q.x * q0.x + q.y * q0.y + q.z * q0.z), 1.0, 1e-5);
    EXPECT_TRUE(box->GetKS()->GetPosition().IsNear(position, 1e-5f));
}

// ---------------------------------------------------------------------------
// Rotation

// The pivot each pivot mode turns about, computed from the poses here.
Eigen::Vector3d PivotFor(int32_t mode, const CZVector3& point, const std::vector<ZBoxObject*>& boxes) {
    auto placed = [](ZBoxObject* b) {
        const CZFullKS* pose = b->GetKS();
        return PlacedBox(b->box, ToEigen(pose->GetPosition()),
                         EulerRotation(pose->GetOrientationRef().GetEuler()), ToEigen(pose->GetScale()));
    };
    auto through = [&](ZBoxObject* b) {
        const CZFullKS* pose = b->GetKS();
        // A local point goes into the world by scale, rotation and position in turn. With the
        // point (0.4, 0, 0) and the scale (1, 2, 0.5) used below, the pivot lies 0.4 along the
        // box's own x axis.
        return Eigen::Vector3d(ToEigen(pose->GetPosition()) +
                               EulerRotation(pose->GetOrientationRef().GetEuler()) *
                                   ToEigen(point).cwiseProduct(ToEigen(pose->GetScale())));
    };
    Eigen::Vector3d centre;
    // A single box keeps its own orientation and gives its own centre. Several are joined in a box
    // along the world axes, whose centre generally differs from the mean of the single centres.
    if (boxes.size() == 1) {
        centre = placed(boxes[0]).centre;
    } else {
        Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e9), hi = Eigen::Vector3d::Constant(-1e9);
        for (ZBoxObject* b : boxes) {
            const ZBox z = placed(b);
            for (int c = 0; c < 8; ++c) {
                Eigen::Vector3d p = z.centre;
                // Bit i of c picks the sign along axis i, so the values 0 to 7 visit the eight
                // corners; c = 5 means plus, minus, plus.
                for (int i = 0; i < 3; ++i) p += ((c >> i) & 1 ? 1.0 : -1.0) * z.half[i] * z.axes.col(i);
                lo = lo.cwiseMin(p);
                hi = hi.cwiseMax(p);
            }
        }
        centre = 0.5 * (lo + hi);
    }
    if (mode == 3) return through(boxes[0]);
    if (mode == 4) return ToEigen(point);
    if (mode == 5 && boxes.size() == 1) return through(boxes[0]);
    return centre;
}

TEST_F(ObjectMover, EachPivotModeTurnsAboutItsPivot) {
    ASSERT_NE(camera, nullptr);
    struct Case {
        int32_t pivotMode;
        CZVector3 point;
        int targets;
        bool moves;
    };
    // The last column tells whether positions change. They stay when the pivot is each pose's own
    // position, as in mode 5 with a zero point and one target, and also in mode 3 with two
    // targets, where the point is given but only orientations are written.
    const Case cases[] = {
        {1, {}, 1, false},          {1, {}, 2, false},
        {2, {}, 1, true},           {2, {}, 2, true},
        {3, {0.4f, 0, 0}, 1, true}, {3, {0.4f, 0, 0}, 2, false},
        {4, {1, 1, 0}, 1, true},    {4, {1, 1, 0}, 2, true},
        {5, {}, 1, false},          {5, {0.3f, 0.2f, 0}, 1, true},
        {5, {}, 2, true},
    };
    for (const Case& c : cases) {
        // The local box runs from -0.2 to 0.8 in x, so its centre is 0.3 away from the pose. With
        // a centred box, turning about the centre and turning in place would look the same.
        std::vector<ZBoxObject*> boxes{Box({0.4f, 0.2f, 0.3f}, {0.2f, -0.1f, 0.4f}, {1.0f, 2.0f, 0.5f},
                                           {-0.2f, -0.5f, -0.5f}, {0.8f, 0.5f, 0.5f})};
        if (c.targets == 2) boxes.push_back(Box({-1.2f, 0.5f, 0.6f}, {-0.3f, 0.5f, 0.0f}));
        const Eigen::Vector3d pivot = PivotFor(c.pivotMode, c.point, boxes);
        std::vector<Eigen::Vector3d> p0;
        std::vector<Eigen::Quaterniond> q0;
        for (ZBoxObject* b : boxes) {
            p0.push_back(ToEigen(b->GetKS()->GetPosition()));
            const CZQuat q = b->GetKS()->GetQuaternion();
            q0.emplace_back(q.w, q.x, q.y, q.z);
        }
        std::vector<CZObject*> objects(boxes.begin(), boxes.end());
        ASSERT_NE(BeginDrag(CZFullKS::kOrientation, objects, 40, 36,
                            [&](CZKSManipulator& m) {
                                m.SetRotationMode(8);  // about the world z axis
                                m.SetPivotMode(c.pivotMode);
                                m.SetPivotPoint(c.point);
                            }),
                  nullptr);
        CZEntity* entity = nullptr;
        CZParamID id = 0;
        mover->GetOutput(0, entity, id);
        // The mover asks its mixers for position and orientation together when the pivot makes
        // positions travel, and otherwise for orientation alone, so it leaves the position free
        // for others.
        EXPECT_EQ(id, c.moves ? zmixer::kPosOri : zmixer::kOrientation) << c.pivotMode << "/" << c.targets;
        MoveTo(58, 30);
        // As in the control-point rotation test, the turn comes from the trackball. The two checks
        // that follow make sure it is a real turn and that its axis is the world z axis, in either
        // direction.
        const CZQuat dq = mover->GetTrackball().GetDeltaRotation().GetQuat();
        const Eigen::AngleAxisd turn(Eigen::Quaterniond(dq.w, dq.x, dq.y, dq.z));
        EXPECT_GT(std::fabs(turn.angle()), 0.05);
        EXPECT_NEAR(std::fabs(turn.axis().z()), 1.0, 1e-5);
        const Eigen::Quaterniond r(turn);
        for (size_t i = 0; i < boxes.size(); ++i) {
            // The start position circles the pivot by the same rotation that turns the object. In
            // the cases that do not move, the start position is expected unchanged.
            const Eigen::Vector3d expected = c.moves ? Eigen::Vector3d(pivot + r * (p0[i] - pivot)) : p0[i];
            const Eigen::Vector3d got = ToEigen(boxes[i]->GetKS()->GetPosition());
            EXPECT_LT((got - expected).norm(), 1e-4) << c.pivotMode << "/" << c.targets << " target " << i;
            const CZQuat q = boxes[i]->GetKS()->GetQuaternion();
            // The turn is multiplied on the left because it is about a world axis; on the right it
            // would turn about the box's own axis.
            const Eigen::Quaterniond want = r * q0[i];
            EXPECT_NEAR(std::fabs(want.dot(Eigen::Quaterniond(q.w, q.x, q.y, q.z))), 1.0, 1e-5)
                << c.pivotMode << "/" << c.targets << " target " << i;
        }
        EndDrag();
    }
}

TEST_F(ObjectMover, AnAngleStepTurnsByWholeSteps) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    ASSERT_NE(
        BeginDrag(
            CZFullKS::kOrientation, {box}, 40, 36, [](CZKSManipulator& m) { m.SetRotationMode(8); }, 15.0f),
        nullptr);
    // Three pointer positions, so that different whole multiples can come up in a single drag.
    for (int32_t x : {47, 55, 66}) {
        MoveTo(x, 30);
        const CZQuat q = box->GetKS()->GetQuaternion();
        const double degrees =
            Eigen::AngleAxisd(Eigen::Quaterniond(q.w, q.x, q.y, q.z)).angle() * 180.0 / kPi;
        // std::remainder measures the distance to the nearest multiple, so 44.9999 gives -0.0001;
        // a plain modulo would give 14.9999 and fail.
        EXPECT_NEAR(std::remainder(degrees, 15.0), 0.0, 1e-3) << degrees;
    }
}

// ---------------------------------------------------------------------------
// Scale

TEST_F(ObjectMover, ScaleModesFollowTheDrag) {
    ASSERT_NE(camera, nullptr);
    // Looking straight along +y puts world x and z in the facing plane, so the drag has
    // practically no y part.
    LookAt(glm::dvec3(0.0, -8.0, 0.0), glm::dvec3(0.0, 0.0, 0.0));
    struct Case {
        int32_t mode;
        bool keepVolume;
    };
    for (const Case c : {Case{1, false}, Case{3, false}, Case{5, false}, Case{12, false}, Case{3, true}}) {
        const CZVector3 s0{1.0f, 2.0f, 1.5f};
        ZBoxObject* box = Box({}, {}, s0);
        const int32_t px = 58, py = 28;  // right of and above the centre
        ASSERT_NE(BeginDrag(CZFullKS::kScale, {box}, px, py,
                            [&](CZKSManipulator& m) {
                                m.SetScaleMode(c.mode);
                                m.SetKeepVolume(c.keepVolume);
                            }),
                  nullptr);
        const glm::dvec3 S0 = FacingPoint(px, py, glm::dvec3(0.0));
        // The box size in the world: the unit box times the starting scale. It is what the drag is
        // divided by.
        const glm::dvec3 size{1.0, 2.0, 1.5};
        // Lives outside the pointer loop on purpose: the single-axis modes fix their direction at
        // the first move and keep it for the rest of the drag.
        glm::dvec3 direction{0.0};
        for (auto [x, y] : {std::pair{64, 24}, {70, 20}}) {
            MoveTo(x, y);
            const glm::dvec3 S = FacingPoint(x, y, glm::dvec3(0.0));
            const glm::dvec3 m = S - S0;
            glm::dvec3 f{0.0};
            if (c.mode == 1 || c.mode == 12) {
                // A drag of 0.3 along z on a size of 1.5 gives 0.2, and the scale goes from 1.5 to
                // 1.8. The sign flips for a press on the negative side of the centre, so dragging
                // outward enlarges.
                for (int i = 0; i < 3; ++i) f[i] = m[i] / size[i] * (S0[i] < 0.0 ? -1.0 : 1.0);
                if (c.mode == 12) f = glm::dvec3((f.x + f.y + f.z) / 3.0);
            } else {
                // Fixed at the first tick and turned round if that tick brought the pointer nearer
                // to the centre. Later moves are projected on it, so the factor can shrink again
                // when the pointer returns.
                if (glm::length(direction) == 0.0) {
                    direction = glm::normalize(m);
                    if (glm::length(S0) > glm::length(S)) direction = -direction;
                }
                const int i = c.mode - 3;
                f[i] = glm::dot(direction, m) / size[i];
            }
            glm::dvec3 expected;
            for (int i = 0; i < 3; ++i) expected[i] = s0[i] * std::max(1.0 + f[i], 0.0);
            if (c.keepVolume) {
                // x is the dragged axis, and the other two share its change equally. If x grows
                // 1.21 times, g is 1 / 1.1, and 1.21 / 1.1 / 1.1 leaves the volume as it was.
                const double g = std::sqrt(s0.x / expected.x);
                expected.y = g * s0.y;
                expected.z = g * s0.z;
            }
            const CZVector3 got = box->GetKS()->GetScale();
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], expected[i], 1e-4) << "mode " << c.mode << " axis " << i;
            if (c.keepVolume) {
                EXPECT_NEAR(got.x * got.y * got.z, s0.x * s0.y * s0.z, 1e-3);
            }
            // A single target is scaled in place; its position does not change.
            EXPECT_TRUE(box->GetKS()->GetPosition().IsNearZero(1e-5f));
        }
        EndDrag();
    }
}

TEST_F(ObjectMover, ScaleStopsAtAHundredthKeepingItsSign) {
    ASSERT_NE(camera, nullptr);
    LookAt(glm::dvec3(0.0, -8.0, 0.0), glm::dvec3(0.0, 0.0, 0.0));
    ZBoxObject* box = Box({}, {}, {-1.0f, 1.0f, 1.0f});
    ASSERT_NE(BeginDrag(CZFullKS::kScale, {box}, 60, 36), nullptr);
    MoveTo(5, 36);  // far past the centre: 1 + f < 0 on x
    // The drag would carry the factor 1 + f below zero and so mirror the box. The size stops at
    // 0.01 instead, and the minus sign that x started with is kept.
    EXPECT_FLOAT_EQ(box->GetKS()->GetScale().x, -0.01f);
    EXPECT_NEAR(box->GetKS()->GetScale().z, 1.0f, 1e-5);
}

TEST_F(ObjectMover, SeveralTargetsScaleAboutTheirBoxCentre) {
    ASSERT_NE(camera, nullptr);
    LookAt(glm::dvec3(0.0, -9.0, 0.0), glm::dvec3(0.0, 0.0, 0.0));
    ZBoxObject* a = Box({-1.0f, 0.0f, 0.0f});
    ZBoxObject* b = Box({1.5f, 0.0f, 0.0f});
    // The boxes span x from -1.5 to -0.5 and from 1 to 2, so their union runs from -1.5 to 2, with
    // its centre at 0.25 and a width of 3.5.
    const glm::dvec3 centre{0.25, 0.0, 0.0};
    const glm::dvec3 size{3.5, 1.0, 1.0};
    ASSERT_NE(BeginDrag(CZFullKS::kScale, {a, b}, 62, 30), nullptr);
    const glm::dvec3 S0 = FacingPoint(62, 30, centre);
    MoveTo(70, 26);
    const glm::dvec3 m = FacingPoint(70, 26, centre) - S0;
    glm::dvec3 f;
    for (int i = 0; i < 3; ++i) f[i] = m[i] / size[i] * (S0[i] - centre[i] < 0.0 ? -1.0 : 1.0);
    for (auto [box, x] : {std::pair{a, -1.0}, {b, 1.5}}) {
        const CZVector3 p = box->GetKS()->GetPosition();
        // Positions spread from the common centre by the same factor as the scale. With f.x = 0.2,
        // a goes from -1 to 0.25 - 1.25 * 1.2 = -1.25 and b from 1.5 to 1.75.
        EXPECT_NEAR(p.x, centre.x + (x - centre.x) * (1.0 + f.x), 1e-4);
        EXPECT_NEAR(p.z, 0.0, 1e-5);
        EXPECT_NEAR(box->GetKS()->GetScale().x, 1.0 + f.x, 1e-4);
        EXPECT_NEAR(box->GetKS()->GetScale().z, 1.0 + f.z, 1e-4);
    }
}

// ---------------------------------------------------------------------------
// Collision

ZBox PlacedOf(ZBoxObject* b) {
    const CZFullKS* pose = b->GetKS();
    return PlacedBox(b->box, ToEigen(pose->GetPosition()),
                     EulerRotation(pose->GetOrientationRef().GetEuler()), ToEigen(pose->GetScale()));
}

TEST_F(ObjectMover, ADraggedBoxStopsAtAWallSlidesAlongItAndFollowsThePointerBack) {
    ASSERT_NE(camera, nullptr);
    LookAt(glm::dvec3(1.0, -10.0, 0.5), glm::dvec3(1.0, 0.0, 0.5));
    ZBoxObject* moving = Box({0.0f, 0.0f, 0.5f});
    // A wall thicker than the pointer's reach: the pointer stays in the
    // region where the box would overlap it.
    ZBoxObject* wall = Box({2.0f, 0.0f, 0.5f}, {}, {1, 1, 1}, {-0.1f, -2.0f, -3.0f}, {6.0f, 2.0f, 3.0f});
    Macro(moving, true);
    Macro(wall, true);
    // Each box is shrunk by half the snap distance before the overlap test, so boxes that come
    // that close, or overlap by a hair, still count as apart.
    const float halfSnap = 0.5f * fw.Interaction().GetSnapDistance();
    const glm::dvec3 start{0.0, 0.0, 0.5};
    const int32_t px = 40, py = 36;
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {moving}, px, py,
                        [](CZKSManipulator& m) { m.SetCollisionTesting(true); }),
              nullptr);
    // The press point is kept, so that the unhindered position can be worked out at each later
    // pixel and compared with where the box really is.
    const glm::dvec3 S0 = FacingPoint(px, py, start);
    auto apart = [&]() {
        return !BruteBoxesMeet(PlacedOf(moving).Grown(-halfSnap), PlacedOf(wall).Grown(-halfSnap));
    };
    bool blocked = false;
    for (int32_t x = px; x <= px + 40; x += 4) {
        MoveTo(x, py);
        EXPECT_TRUE(apart()) << "x " << x;
        // Where the box would be without a wall. Once this lies clearly beyond 1.4, the checks on
        // position really test blocking; otherwise a short drag would pass them too.
        const double free = start.x + (FacingPoint(x, py, start) - S0).x;
        if (free > 1.4 + 0.05) blocked = true;
        EXPECT_LE(moving->GetKS()->GetPosition().x, 1.4f + 0.02f);
    }
    EXPECT_TRUE(blocked) << "the pointer went past the wall";
    // Together with the upper bound this pins the resting place: neither through the wall nor
    // stuck well before it.
    EXPECT_GT(moving->GetKS()->GetPosition().x, 1.3f) << "it stops at the wall, not before";

    // Up and to the right: blocked in x, it slides up by the vertical part.
    MoveTo(px + 40, py - 10);
    EXPECT_TRUE(apart());
    // Both parts are measured from the press, not from the blocked position, so the vertical part
    // must arrive in full although x is held back.
    const glm::dvec3 diagonal = FacingPoint(px + 40, py - 10, start) - S0;
    EXPECT_NEAR(moving->GetKS()->GetPosition().z, start.z + diagonal.z, 0.02);
    EXPECT_LE(moving->GetKS()->GetPosition().x, 1.4f + 0.02f);

    // Back out of the blocked region: the pointer's own motion again.
    for (auto [x, y] : {std::pair{px + 10, py + 5}, {px - 6, py + 3}}) {
        MoveTo(x, y);
        // The expected place is again start plus pointer motion: nothing of the blocked distance
        // may remain as an offset once the pointer is back on free ground.
        const glm::dvec3 expected = start + FacingPoint(x, y, start) - S0;
        EXPECT_LT(glm::length(G(moving->GetKS()->GetPosition()) - expected), 1e-3) << x << "," << y;
    }
    EXPECT_FALSE(dynamic_cast<CZMacroObjectInfo*>(moving->GetMacroObjectInfo())->IsColliding());
}

TEST_F(ObjectMover, ATurnIntoAWallStopsAtTheLastFreeStep) {
    ASSERT_NE(camera, nullptr);
    LookAt(glm::dvec3(0.0, -2.0, 12.0), glm::dvec3(0.0, 0.0, 0.0));
    // A long bar about the origin and a wall it meets when turned by ~40 degrees.
    ZBoxObject* bar = Box({0.0f, 0.0f, 0.0f}, {}, {1, 1, 1}, {-2.0f, -0.1f, -0.1f}, {2.0f, 0.1f, 0.1f});
    // Walls on both sides, whichever way the drag turns it.
    ZBoxObject* wall = Box({0.0f, 1.5f, 0.0f}, {}, {1, 1, 1}, {0.5f, -0.1f, -1.0f}, {3.0f, 0.1f, 1.0f});
    // The bar's end reaches y = 1.4, the near face of a wall, at 2 sin(t) + 0.1 cos(t) = 1.4,
    // which is a little over 41 degrees. The two walls mirror each other about y = 0, so the limit
    // is the same in both directions.
    ZBoxObject* other = Box({0.0f, -1.5f, 0.0f}, {}, {1, 1, 1}, {0.5f, -0.1f, -1.0f}, {3.0f, 0.1f, 1.0f});
    Macro(bar, true);
    Macro(wall, true);
    Macro(other, true);
    // With steps of 10 degrees the last free turn is 40, since 50 would put the bar into the wall.
    const float step = 10.0f;
    ASSERT_NE(BeginDrag(
                  CZFullKS::kOrientation, {bar}, 70, 36,
                  [](CZKSManipulator& m) {
                      m.SetRotationMode(8);
                      m.SetCollisionTesting(true);
                  },
                  step),
              nullptr);
    const float halfSnap = 0.5f * fw.Interaction().GetSnapDistance();
    double last = 0.0;
    for (int32_t y = 34; y >= 2; y -= 4) {
        MoveTo(70, y);
        const CZQuat q = bar->GetKS()->GetQuaternion();
        // Twice atan2(z, w) gives the signed angle, which works here because the turn is about z
        // only. The sign is needed further down to know which way one step further goes.
        const double angle = 2.0 * std::atan2(q.z, q.w) * 180.0 / kPi;
        EXPECT_NEAR(std::remainder(angle, step), 0.0, 1e-2) << angle;
        // Checked after each move, so a turn that enters a wall for a single tick is found as
        // well, not just a wrong final angle.
        EXPECT_FALSE(BruteBoxesMeet(PlacedOf(bar).Grown(-halfSnap), PlacedOf(wall).Grown(-halfSnap)))
            << angle;
        EXPECT_FALSE(BruteBoxesMeet(PlacedOf(bar).Grown(-halfSnap), PlacedOf(other).Grown(-halfSnap)))
            << angle;
        last = angle;
    }
    // One step further would meet the wall.
    ZBox further = PlacedOf(bar);
    // Only the axes are replaced, as the bar turns about its own centre at the origin. The step
    // continues in the direction already turned, hence the sign test.
    further.axes =
        Eigen::AngleAxisd((last + (last >= 0 ? step : -step)) * kPi / 180.0, Eigen::Vector3d::UnitZ())
            .toRotationMatrix();
    EXPECT_TRUE(BruteBoxesMeet(further, PlacedOf(wall)) || BruteBoxesMeet(further, PlacedOf(other))) << last;
    // At least one whole step was taken; a bar that never moved would satisfy the checks inside
    // the loop.
    EXPECT_GT(std::fabs(last), 5.0);
}

TEST_F(ObjectMover, BoxesOverlappingAtThePressAreMarkedColliding) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* moving = Box({0.0f, 0.0f, 0.5f});
    // This wall spans x from 0.2 to 0.4, inside the moving box's -0.5 to 0.5, so the two overlap
    // before the drag begins and there is no free position to fall back on.
    ZBoxObject* wall = Box({0.3f, 0.0f, 0.5f}, {}, {1, 1, 1}, {-0.1f, -2.0f, -3.0f}, {0.1f, 2.0f, 3.0f});
    CZMacroObjectInfo* info = Macro(moving, true);
    Macro(wall, true);
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {moving}, 40, 36,
                        [](CZKSManipulator& m) { m.SetCollisionTesting(true); }),
              nullptr);
    // The pointer stays on the press pixel; a single tick is enough to set the mark without any
    // motion.
    MoveTo(40, 36);
    EXPECT_TRUE(info->IsColliding());
}

TEST_F(ObjectMover, RemovingATargetTakesItsObjectOutOfTheCollisionContext) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* a = Box({-1.0f, 0.0f, 0.5f});
    ZBoxObject* b = Box({1.0f, 0.0f, 0.5f});
    ZBoxObject* c = Box({3.0f, 0.0f, 0.5f});
    for (ZBoxObject* o : {a, b, c}) Macro(o, true);
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {a, b, c}, 40, 36,
                        [](CZKSManipulator& m) { m.SetCollisionTesting(true); }),
              nullptr);
    // The pointer is taken once and read again after targets leave, so it shows whether the
    // context itself follows the removals.
    const CZCollisionContext* context = mover->GetCollisionContext();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->GetMovingCount(), 3);
    mover->RemoveTarget(dragged[1].second);
    // Removing the middle target closes the gap and keeps the order, so c moves up to index 1.
    ASSERT_EQ(context->GetMovingCount(), 2);
    EXPECT_EQ(context->GetMovingObject(0), a);
    EXPECT_EQ(context->GetMovingObject(1), c);
    mover->RemoveTarget(dragged[0].second);
    mover->RemoveTarget(dragged[2].second);
    EXPECT_EQ(context->GetMovingCount(), 0);
    // The context is still there but has nothing left to move, and that alone switches collision
    // off.
    EXPECT_FALSE(mover->IsCollisionActive());
}

// ---------------------------------------------------------------------------
// Velocity, transparency, time dependence, the facing plane

TEST_F(ObjectMover, VelocityIsSampledAfterATenthOfASecondAndClearedWhenTheClockGoesBack) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    const CZVector3 start = box->GetKS()->GetPosition();
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {box}, 40, 36), nullptr);
    // The fixture set the clock to 0 before the press, so this tick is only 0.05 after it and
    // takes no sample.
    fw.clock->SetTime(0.05f);
    MoveTo(50, 36);
    EXPECT_TRUE(mover->GetVelocity().IsZero()) << "not yet a tenth of a second";
    fw.clock->SetTime(0.25f);
    MoveTo(56, 30);
    const CZVector3 move = box->GetKS()->GetPosition() - start;
    EXPECT_GT(move.Length(), 0.1f);
    // The first sample spans the whole time since the press, including the move made during the
    // tick at 0.05 that was not sampled: total move over 0.25.
    EXPECT_TRUE(mover->GetVelocity().IsNear(move * (1.0f / 0.25f), 1e-4f));
    fw.clock->SetTime(0.5f);
    MoveTo(62, 30);
    const CZVector3 move2 = box->GetKS()->GetPosition() - start;
    // The next sample counts from the last one, so it is the difference of the two moves over 0.5
    // - 0.25.
    EXPECT_TRUE(mover->GetVelocity().IsNear((move2 - move) * (1.0f / 0.25f), 1e-3f));
    // Earlier than the last sample at 0.5, so a difference in time would be negative; the velocity
    // is cleared instead.
    fw.clock->SetTime(0.2f);
    MoveTo(66, 30);
    EXPECT_TRUE(mover->GetVelocity().IsZero()) << "the clock went back";
}

TEST_F(ObjectMover, DraggedObjectsGetBackTheTransparencyTheyHad) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* a = Box({0.0f, 0.0f, 0.5f});
    ZBoxObject* b = Box({1.0f, 0.0f, 0.5f});
    // a starts with a transparency of its own and b with none, so restoring a single common value
    // to both would fail.
    a->SetTransparency(0.3f);
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {a, b}, 40, 36,
                        [](CZKSManipulator& m) { m.SetDragTransparency(0.8f); }),
              nullptr);
    EXPECT_FLOAT_EQ(a->GetTransparency(), 0.8f);
    EXPECT_FLOAT_EQ(b->GetTransparency(), 0.8f);
    // Zero means no drag transparency: both objects get their own values back while the drag goes
    // on. Setting a value again later must not take the drag's value for the objects' own.
    mover->SetDragTransparency(0.0f);
    EXPECT_FLOAT_EQ(a->GetTransparency(), 0.3f);
    EXPECT_FLOAT_EQ(b->GetTransparency(), 0.0f);
    // Values above 1 are cut to 1, in the getter as well as on the objects.
    mover->SetDragTransparency(1.5f);
    EXPECT_FLOAT_EQ(mover->GetDragTransparency(), 1.0f);
    EXPECT_FLOAT_EQ(a->GetTransparency(), 1.0f);
    EndDrag();
    EXPECT_FLOAT_EQ(a->GetTransparency(), 0.3f);
    EXPECT_FLOAT_EQ(b->GetTransparency(), 0.0f);
}

TEST_F(ObjectMover, ATimeDependenceChangeIsCountedOnce) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    Macro(box, false);
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {box}, 40, 36, [](CZKSManipulator& m) { m.SetSnapping(true); }),
              nullptr);
    EXPECT_TRUE(mover->IsTimeDependent());
    CZPDG* graph = fw.GetGraph();
    ASSERT_NE(graph, nullptr);
    Tick();
    // The count is taken while the mover is time dependent, so active stands for the state with
    // the mover included and active - 1 for the state without it.
    const int32_t active = graph->GetActiveCount();
    mover->SetSnapPreview(false);
    EXPECT_FALSE(mover->IsTimeDependent());
    EXPECT_EQ(graph->GetActiveCount(), active - 1);
    // Neither call changes the outcome: the preview is already off, and a positive period does not
    // turn it on. Counting again here would take the mover off the graph's count twice.
    mover->SetSnapPreview(false);
    mover->SetSnapPreviewPeriod(2.0f);
    EXPECT_EQ(graph->GetActiveCount(), active - 1);
    mover->SetSnapPreview(true);
    EXPECT_EQ(graph->GetActiveCount(), active);
    // The mover is time dependent only with the preview on and a period above zero, so a zero
    // period alone takes it out of the count.
    mover->SetSnapPreviewPeriod(0.0f);
    EXPECT_EQ(graph->GetActiveCount(), active - 1);
    mover->SetSnapPreviewPeriod(1.0f);
    EXPECT_EQ(graph->GetActiveCount(), active);
}

TEST_F(ObjectMover, SnappingArmsOnlyOutsideTheTwoPixelSquare) {
    ASSERT_NE(camera, nullptr);
    // The limit is inclusive and applies to x and y separately: (12, 8) is 2 away on both axes and
    // still inside, while 3 on one axis is outside.
    EXPECT_TRUE(ZIsWithinPixels(10, 10, 12, 8, 2));
    EXPECT_FALSE(ZIsWithinPixels(10, 10, 13, 10, 2));
    EXPECT_FALSE(ZIsWithinPixels(10, 7, 10, 10, 2));
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    Macro(box, false);
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {box}, 40, 36, [](CZKSManipulator& m) { m.SetSnapping(true); }),
              nullptr);
    ASSERT_TRUE(mover->IsSnapActive());
    // Two pixels off on both axes is still within the square around the press at (40, 36); the
    // next move, three to the right, leaves it.
    MoveTo(42, 34);
    EXPECT_FALSE(mover->IsSnapArmed());
    MoveTo(43, 36);
    EXPECT_TRUE(mover->IsSnapArmed());
    MoveTo(40, 36);
    EXPECT_TRUE(mover->IsSnapArmed()) << "stays armed until the next start";
}

TEST_F(ObjectMover, ATickWithoutAPointOnTheFacingPlaneWritesNothing) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {box}, 40, 36), nullptr);
    MoveTo(50, 30);
    const CZVector3 there = box->GetKS()->GetPosition();
    // The box must have left its start, or the later comparison could not tell a held position
    // from a reset one.
    EXPECT_FALSE(there.IsNear({0.0f, 0.0f, 0.5f}, 0.05f));
    fw.GetViewMgr()->SetCurrentViewer(nullptr);  // no view port: no point under the pointer
    MoveTo(60, 20);
    const CZVector3 p = box->GetKS()->GetPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    // The pose from the last good tick stays exactly as it was, neither reset to the start nor
    // recomputed from a missing point.
    EXPECT_TRUE(p.IsEqual(there));
    // The viewer is put back so that the fixture's teardown finds the state it set up.
    fw.GetViewMgr()->SetCurrentViewer(&viewer);
}

TEST_F(ObjectMover, APressWithoutAPointOnTheFacingPlaneGivesNoMotion) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    fw.GetViewMgr()->SetCurrentViewer(nullptr);
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {box}, 40, 36), nullptr);
    // From here on the view is complete, but the press left no point to measure from. The mover
    // must stay still for the whole drag and not treat the first usable point as a motion.
    fw.GetViewMgr()->SetCurrentViewer(&viewer);
    MoveTo(60, 20);
    EXPECT_TRUE(box->GetKS()->GetPosition().IsEqual({0.0f, 0.0f, 0.5f}));
}

TEST_F(ObjectMover, TheEditedParameterAndFlagsSetOutputsAndPriority) {
    ASSERT_NE(camera, nullptr);
    ZBoxObject* box = Box({0.0f, 0.0f, 0.5f});
    struct Case {
        CZParamID param;
        bool flag1, flag2;
        int32_t priority;
        CZParamID output;
    };
    // The first flag decides before the second: it gives 2000 whatever the second is, the second
    // alone gives 5000, and neither gives 1000. Scale asks the mixer for position and scale
    // together, because several targets also move when scaled.
    const Case cases[] = {
        {CZFullKS::kPosition, false, false, 1000, zmixer::kPosition},
        {CZFullKS::kPosition, true, false, 2000, zmixer::kPosition},
        {CZFullKS::kOrientation, false, true, 5000, zmixer::kOrientation},
        {CZFullKS::kScale, true, true, 2000, zmixer::kPosScale},
    };
    for (const Case& c : cases) {
        auto* m = dynamic_cast<CZKSManipulator*>(fw.Entities().CreateProcessor(zcid::kKSManipulator));
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->IsKindOf(zcid::kMixableProcessor));
        EXPECT_FALSE(m->IsPersistent());
        m->Configure(c.param, c.flag1, c.flag2, 0.0f, 1.0f);
        EXPECT_EQ(m->GetPriority(), c.priority);
        // Requested with the mover's own priority, so it is done after Configure, as in BeginDrag.
        CZProcessor* mixer = fw.Animation().GetPoseMixer(box->GetKS(), m->GetPriority(), true);
        EXPECT_TRUE(m->AddTarget(mixer));
        EXPECT_FALSE(m->AddTarget(mixer)) << "a mixer is a target once";
        EXPECT_FALSE(m->AddTarget(nullptr));
        ASSERT_EQ(m->GetOutputCount(), 1);
        CZEntity* entity = nullptr;
        CZParamID id = 0;
        m->GetOutput(0, entity, id);
        EXPECT_EQ(entity, mixer);
        EXPECT_EQ(id, c.output);
        m->RemoveTarget(mixer);
        EXPECT_EQ(m->GetOutputCount(), 0);
        // These movers were never added to the world or the scheduler, and the fixture's mover
        // stays null, so they are deleted here directly and EndDrag has nothing to do with them.
        fw.Entities().DeleteEntity(m);
        fw.Animation().RemoveUnusedPoseMixers(box->GetKS());
    }
}

// ---------------------------------------------------------------------------
// Snapping, in frames the viewer draws

// The dragged unit box a at (0, 0, 0.5) with a corner source descriptor and
// the unit box b at (2, 0, 0.5), both macro objects of the world. The ghost
// box is drawn pure green and opaque.
class ObjectMoverSnapping : public ObjectMover {
protected:
    // a's right face is at x = 0.5 and b's left face at 1.5, so a has to travel 1.0 before corners
    // can meet. The two flags choose whether the snap must be satisfied and whether b offers a
    // target.
    void Room(bool mandatory, bool targetOnB) {
        a = Box({0.0f, 0.0f, 0.5f});
        b = Box({2.0f, 0.0f, 0.5f});
        CZMacroObjectInfo* infoA = Macro(a, false);
        CZMacroObjectInfo* infoB = Macro(b, false);
        ASSERT_NE(infoA, nullptr);
        ASSERT_NE(infoB, nullptr);
        fw.Interaction().RegisterMacroObject(a);
        fw.Interaction().RegisterMacroObject(b);
        zsampleviewer::AddCornerSnaps(*infoA, *infoB, mandatory, targetOnB);
    }
    // Presses on a's centre and drags its centre toward the world point.
    void DragATo(const glm::dvec3& to, float period = 1.0f) {
        // Pressing on the projected centre makes the pointer stand for a's centre, so dragging to
        // the pixel of a world point brings the centre there to within pixel rounding.
        const glm::dvec2 press = PixelOf(G(a->GetKS()->GetPosition()));
        pressX = static_cast<int32_t>(std::lround(press.x));
        pressY = static_cast<int32_t>(std::lround(press.y));
        ASSERT_NE(BeginDrag(CZFullKS::kPosition, {a}, pressX, pressY,
                            [period](CZKSManipulator& m) {
                                m.SetSnapping(true);
                                // Wire and outline are pure green and opaque while match marks are
                                // black, so the colour test in Frame picks out the ghost alone.
                                m.SetPreviewWireColor({0.0f, 1.0f, 0.0f, 1.0f});
                                m.SetPreviewOutlineColor({0.0f, 1.0f, 0.0f, 1.0f});
                                m.SetMatchColor({0.0f, 0.0f, 0.0f, 1.0f});
                                m.SetPreviewTransparency(0.0f);
                                m.SetSnapPreviewPeriod(period);
                            }),
                  nullptr);
        const glm::dvec2 at = PixelOf(to);
        MoveTo(static_cast<int32_t>(std::lround(at.x)), static_cast<int32_t>(std::lround(at.y)));
    }
    // BeginDrag lists targets in the order given, and the tests here pass a first, so the front
    // entry is a's mixer. It stays listed after RemoveTarget, until EndDrag.
    CZProcessor* MixerOfA() const { return dragged.empty() ? nullptr : dragged.front().second; }

    // The ghost box's pixels in a frame the viewer draws at clock time t
    // within the columns from..to: how many, their leftmost column and
    // their middle row (b's axis cross may cover part of the ghost's right
    // side: the left edge is what is compared).
    struct Ghost {
        // A count of zero means no ghost was seen, and centre is then meaningless. Despite its
        // name, centre.x holds the left edge.
        int32_t count = 0;
        glm::dvec2 centre{0.0, 0.0};
    };
    Ghost Frame(float t, int32_t from = 0, int32_t to = kWidth - 1) {
        fw.clock->SetTime(t);
        CZImageBuffer image;
        EXPECT_EQ(viewer.ReadPixels(false, false, true, 0, image), 7);
        Ghost g;
        if (!image.GetPixels()) return g;
        // Kind 3 carries four bytes a pixel and other kinds are read as three. The offset below
        // takes rows as packed without padding and the first row as the top one, matching PixelOf.
        const int32_t bytes = image.GetKind() == 3 ? 4 : 3;
        int32_t x0 = kWidth, x1 = -1, y0 = kHeight, y1 = -1;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = std::max(from, 0); x <= std::min(to, kWidth - 1); ++x) {
                const uint8_t* p =
                    image.GetPixels() + (static_cast<size_t>(y) * image.GetWidth() + x) * bytes;
                // Green must be strong and red and blue weak, which leaves room for blending at
                // line edges but shuts out white and black marks.
                if (p[1] < 200 || p[0] > 60 || p[2] > 60) continue;
                ++g.count;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        // The ghost's left edge and middle row, the same two figures that ExpectedCentre works out
        // from the projected corners.
        if (g.count) g.centre = {static_cast<double>(x0), 0.5 * (y0 + y1)};
        (void)x1;
        return g;
    }
    // The columns of the projected unit box at the position.
    std::pair<int32_t, int32_t> Columns(const glm::dvec3& at) {
        // The bits of i pick the corner's side on each axis. Rounding outward with floor and ceil
        // keeps edge pixels inside the range handed to Frame.
        double lo = 1e9, hi = -1e9;
        for (int i = 0; i < 8; ++i) {
            const glm::dvec3 corner =
                at + glm::dvec3((i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5);
            lo = std::min(lo, PixelOf(corner).x);
            hi = std::max(hi, PixelOf(corner).x);
        }
        return {static_cast<int32_t>(std::floor(lo)), static_cast<int32_t>(std::ceil(hi))};
    }
    // The leftmost column and middle row of the projected unit box at the position.
    glm::dvec2 ExpectedCentre(const glm::dvec3& at) {
        // Projects the eight corners and rounds the extremes to whole pixels, as Frame sees whole
        // pixels only. The height is not affected by b's axis cross, so the middle row uses both
        // ends.
        glm::dvec2 lo{1e9, 1e9}, hi{-1e9, -1e9};
        for (int i = 0; i < 8; ++i) {
            const glm::dvec3 corner =
                at + glm::dvec3((i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5);
            const glm::dvec2 px = PixelOf(corner);
            lo = glm::min(lo, px);
            hi = glm::max(hi, px);
        }
        return {std::round(lo.x), 0.5 * (std::round(lo.y) + std::round(hi.y))};
    }

    ZBoxObject* a = nullptr;
    ZBoxObject* b = nullptr;
    int32_t pressX = 0, pressY = 0;
};

TEST_F(ObjectMoverSnapping, APressAndReleaseInsideTheTwoPixelSquareNeverSearches) {
    ASSERT_NE(camera, nullptr);
    Room(false, true);
    // a starts 0.5 from b: a search would snap it.
    a->GetKS()->SetPosition({0.5f, 0.0f, 0.5f});
    DragATo(glm::dvec3(0.5, 0.0, 0.5));
    ASSERT_NE(mover->GetSnapSession(), nullptr);
    MoveTo(pressX + 2, pressY - 2);
    EXPECT_FALSE(mover->IsSnapArmed());
    // A drawn frame is what would run the search, so the frame must come before the check that
    // there are no matches.
    EXPECT_EQ(Frame(0.5f).count, 0);
    EXPECT_TRUE(mover->GetSnapSession()->GetMatches().IsEmpty());
    CZSnapResult result;
    mover->GetSnapResultFor(MixerOfA(), result);
    EXPECT_FALSE(result.IsPositionSet());
    EXPECT_FALSE(result.IsOrientationSet());
    EXPECT_FALSE(result.IsRestore());
}

TEST_F(ObjectMoverSnapping, ASatisfiedSearchHandsOverTheSnappedPose) {
    ASSERT_NE(camera, nullptr);
    Room(false, true);
    // At 0.7 the facing sides are 1.5 - 1.2 = 0.3 apart, near enough for the corners to match.
    DragATo(glm::dvec3(0.7, 0.0, 0.5));
    ASSERT_TRUE(mover->IsSnapArmed());
    Frame(0.1f);
    const CZSnapSession* session = mover->GetSnapSession();
    ASSERT_NE(session, nullptr);
    ASSERT_FALSE(session->GetMatches().IsEmpty());
    EXPECT_FALSE(session->IsUnsatisfied());
    CZSnapResult result;
    mover->GetSnapResultFor(MixerOfA(), result);
    ASSERT_TRUE(result.IsPositionSet());
    EXPECT_FALSE(result.IsRestore());
    EXPECT_EQ(result.GetStickyKind(), zsticky::kPoseCns);
    // Some corner of a at the snapped position lies on some corner of b.
    const glm::dvec3 p = G(result.GetPosition());
    double nearest = 1e9;
    // Which corner pair the search picks is left open: the 64 pairs are tried, and it is enough
    // that one of them coincides.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const glm::dvec3 h((i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5);
            const glm::dvec3 k((j & 1) ? 0.5 : -0.5, (j & 2) ? 0.5 : -0.5, (j & 4) ? 0.5 : -0.5);
            nearest = std::min(nearest, glm::length((p + h) - (glm::dvec3(2.0, 0.0, 0.5) + k)));
        }
    EXPECT_LT(nearest, 1e-4);
    // Another mixer gets nothing.
    CZProcessor* other = fw.Animation().GetPoseMixer(b->GetKS(), mover->GetPriority(), true);
    CZSnapResult none;
    mover->GetSnapResultFor(other, none);
    EXPECT_FALSE(none.IsPositionSet());
    fw.Animation().RemoveUnusedPoseMixers(b->GetKS());
}

TEST_F(ObjectMoverSnapping, AnUnsatisfiedMandatorySearchReturnsToTheStartWithTheRestoreFlag) {
    ASSERT_NE(camera, nullptr);
    // The snap is mandatory but b offers no target, so the search cannot be satisfied.
    Room(true, false);
    DragATo(glm::dvec3(0.6, 0.0, 0.5));
    Frame(0.1f);
    ASSERT_NE(mover->GetSnapSession(), nullptr);
    EXPECT_TRUE(mover->GetSnapSession()->IsUnsatisfied());
    EXPECT_FALSE(a->GetKS()->GetPosition().IsNear({0.0f, 0.0f, 0.5f}, 0.2f)) << "the drag moved a";
    CZSnapResult result;
    mover->GetSnapResultFor(MixerOfA(), result);
    ASSERT_TRUE(result.IsPositionSet());
    // Exact equality: the start pose is handed back as stored at the press, not worked out again
    // from the drag.
    EXPECT_TRUE(result.GetPosition().IsEqual({0.0f, 0.0f, 0.5f}));
    EXPECT_FALSE(result.IsOrientationSet());
    EXPECT_TRUE(result.IsRestore());
}

TEST_F(ObjectMoverSnapping, ThePreviewMovesOnTheSCurveOverOnePeriodThenRestsForTwo) {
    ASSERT_NE(camera, nullptr);
    Room(false, true);
    DragATo(glm::dvec3(0.6, 0.0, 0.5), 1.0f);
    // Where the drag has left a; the preview starts here and ends at the snapped position.
    const glm::dvec3 current = G(a->GetKS()->GetPosition());
    // The first frame finds the matches and starts the movement: phase 0.
    EXPECT_EQ(Frame(2.0f).count, 0);
    CZSnapResult result;
    mover->GetSnapResultFor(MixerOfA(), result);
    ASSERT_TRUE(result.IsPositionSet());
    const glm::dvec3 d = G(result.GetPosition()) - current;
    // Dragged to 0.6, a lacks about 0.4 to the meeting position at 1.0. Shifts under 0.25 are
    // shown without animation, so this confirms that the animated path is the one being tested.
    ASSERT_GT(glm::length(d), 0.25) << "a shift the preview animates";
    const struct {
        float time;
        double phase;
    } frames[] = {
        {2.5f, ZSCurve(0.5f)}, {2.8f, ZSCurve(0.8f)},  {3.5f, 1.0}, {4.9f, 1.0}, {5.3f, ZSCurve(0.3f)},
        {8.6f, ZSCurve(0.6f)}, {1.0f, 0.0 /* none */},
    };
    // Only the columns a's box sweeps on its way (and a line's width more).
    const int32_t from = Columns(current).first - 1, to = Columns(current + d).second + 1;
    for (const auto& f : frames) {
        const Ghost g = Frame(f.time, from, to);
        if (f.phase <= 0.0) {
            EXPECT_EQ(g.count, 0) << "clock before the start: " << f.time;
            continue;
        }
        ASSERT_GT(g.count, 0) << f.time;
        // The position is the straight line from current to snapped, with the curve's value as the
        // fraction covered.
        const glm::dvec2 want = ExpectedCentre(current + f.phase * d);
        EXPECT_NEAR(g.centre.x, want.x, 1.0) << f.time;
        EXPECT_NEAR(g.centre.y, want.y, 1.0) << f.time;
    }
    EXPECT_TRUE(mover->IsTimeDependent());
}

TEST_F(ObjectMoverSnapping, ASmallShiftIsPreviewedAtOnceAndTheSearchEndsWithTheTarget) {
    ASSERT_NE(camera, nullptr);
    Room(false, true);
    // At 0.85 about 0.15 is missing to the meeting position at 1.0, below the 0.25 from which the
    // preview is animated.
    DragATo(glm::dvec3(0.85, 0.0, 0.5), 1.0f);
    const glm::dvec3 current = G(a->GetKS()->GetPosition());
    // The first frame finds the matches, and the next one, at the same time, shows the ghost at
    // the snapped position already.
    Frame(2.0f);
    CZSnapResult result;
    mover->GetSnapResultFor(MixerOfA(), result);
    ASSERT_TRUE(result.IsPositionSet());
    const glm::dvec3 d = G(result.GetPosition()) - current;
    ASSERT_LT(glm::length(d), 0.25);
    // The same clock time: the matches found at it have not changed.
    const Ghost g = Frame(2.0f, Columns(current).first - 1, Columns(current + d).second + 1);
    ASSERT_GT(g.count, 0) << "shown without animation";
    const glm::dvec2 want = ExpectedCentre(current + d);
    EXPECT_NEAR(g.centre.x, want.x, 1.0);
    EXPECT_NEAR(g.centre.y, want.y, 1.0);

    EXPECT_TRUE(mover->IsTimeDependent());
    // Ends the search without ending the drag: the session goes, the mover is no longer time
    // dependent, and the removed mixer gets no result.
    mover->RemoveTarget(MixerOfA());
    EXPECT_EQ(mover->GetSnapSession(), nullptr);
    EXPECT_FALSE(mover->IsTimeDependent());
    CZSnapResult after;
    mover->GetSnapResultFor(MixerOfA(), after);
    EXPECT_FALSE(after.IsPositionSet());
}

// An object without a material draws in the view's own material: white, or
// black on a bright background, never in the colour the ghost box left
// behind in the frame before.
TEST_F(ObjectMoverSnapping, TheNullMarkerBesideTheGhostKeepsTheViewsOwnColour) {
    ASSERT_NE(camera, nullptr);
    Room(false, true);
    const struct {
        float background;
        int lo, hi;  // every channel of the marker's pixel
    } cases[] = {{0.12f, 200, 255}, {0.9f, 0, 60}};
    // On the dark background the marker must be near white and on the bright one near black, so a
    // colour left over from the ghost would break the range in at least one channel either way.
    for (const auto& c : cases) {
        camera->SetBackgroundColorRGB(c.background, c.background, c.background);
        DragATo(glm::dvec3(0.6, 0.0, 0.5));
        // Two frames are summed because the first only starts the movement and shows no ghost. The
        // ghost has to be drawn before the frame that is examined, or there would be no colour to
        // leave behind.
        ASSERT_GT(Frame(2.0f).count + Frame(2.5f).count, 0) << "the green ghost was drawn";
        fw.clock->SetTime(2.6f);
        CZImageBuffer image;
        ASSERT_EQ(viewer.ReadPixels(false, false, true, 0, image), 7);
        ASSERT_NE(image.GetPixels(), nullptr);
        const int32_t bytes = image.GetKind() == 3 ? 4 : 3;
        // b's axis cross: the upper half of its z line and the right half of
        // its x line, clear of the ghost (at most up to x = 1.5). Each point
        // takes the pixel nearest to it that differs most from the background.
        for (const glm::dvec3& p : {glm::dvec3(2.0, 0.0, 0.85), glm::dvec3(2.35, 0.0, 0.5)}) {
            const glm::dvec2 at = PixelOf(p);
            // The projected point rarely falls exactly on a drawn line, so the 3 by 3 pixels round
            // it are searched.
            const auto x0 = static_cast<int32_t>(std::lround(at.x)),
                       y0 = static_cast<int32_t>(std::lround(at.y));
            int best = -1;
            const uint8_t* pixel = nullptr;
            for (int32_t y = y0 - 1; y <= y0 + 1; ++y)
                for (int32_t x = x0 - 1; x <= x0 + 1; ++x) {
                    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
                    const uint8_t* q =
                        image.GetPixels() + (static_cast<size_t>(y) * image.GetWidth() + x) * bytes;
                    // Red and green are enough to measure the distance from the background: white
                    // and black differ from it in both. The blue channel is checked afterwards
                    // with the others.
                    const int away = std::abs(q[0] - static_cast<int>(c.background * 255.0f)) +
                                     std::abs(q[1] - static_cast<int>(c.background * 255.0f));
                    // Starting from -1, the first pixel inside the image is taken even if it
                    // equals the background, so pixel is null only when the whole neighbourhood
                    // lies outside the image.
                    if (away > best) best = away, pixel = q;
                }
            ASSERT_NE(pixel, nullptr);
            for (int k = 0; k < 3; ++k) {
                EXPECT_GE(pixel[k], c.lo)
                    << "channel " << k << " at (" << p.x << ", " << p.z << "), background " << c.background;
                EXPECT_LE(pixel[k], c.hi)
                    << "channel " << k << " at (" << p.x << ", " << p.z << "), background " << c.background;
            }
        }
        EndDrag();
        // After EndDrag, when no mover drives the pose any more, a goes back to its start so that
        // the second background sees the same drag.
        a->GetKS()->SetPosition({0.0f, 0.0f, 0.5f});
    }
}

TEST_F(ObjectMoverSnapping, SeveralTargetsOrATurnLeaveNoSearchInUse) {
    ASSERT_NE(camera, nullptr);
    Room(false, true);
    // b is a target as well as the place a would snap to, and a search serves a single moving
    // object.
    ASSERT_NE(BeginDrag(CZFullKS::kPosition, {a, b}, 40, 36, [](CZKSManipulator& m) { m.SetSnapping(true); }),
              nullptr);
    // The search made for a alone stays until a leaves, but is not in use.
    EXPECT_FALSE(mover->IsSnapActive());
    EXPECT_FALSE(mover->IsTimeDependent());
    // Far outside the two-pixel square, so it is the search being out of use, not the distance,
    // that keeps snapping unarmed.
    MoveTo(60, 30);
    EXPECT_FALSE(mover->IsSnapArmed());
    CZSnapResult result;
    mover->GetSnapResultFor(MixerOfA(), result);
    EXPECT_FALSE(result.IsPositionSet());
    mover->RemoveTarget(MixerOfA());
    EXPECT_EQ(mover->GetSnapSession(), nullptr);
    EndDrag();
    // A single target this time, but turned and not moved; with snapping switched on no session is
    // made at all.
    ASSERT_NE(BeginDrag(CZFullKS::kOrientation, {a}, 40, 36, [](CZKSManipulator& m) { m.SetSnapping(true); }),
              nullptr);
    EXPECT_EQ(mover->GetSnapSession(), nullptr);
}

}  // namespace ks_manipulator_test
