// The switch actions on real cameras, shapes, materials, geometries and
// poses: what each execution shows or sets and saves, and what a stop
// brings back; the pose switch's targets checked
// against Eigen (column vectors) on random poses, its animated run through
// a recording pose driver and keyed map, its parameters and its group
// constraint.
#include "behaviours/actions/SwitchActions.h"

#include "geometry/primitives/MeshSphere.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "tests/behaviours/actions/SwitchActionTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace switch_actions_test {

// The view shows the camera switched to.
class ZShowingView : public ZFakeViewServices {
public:
    // The base call comes first so that the fake still records the switch; the test counts those
    // records. A test that assigns viewCamera directly changes the view without adding to the
    // count.
    void SwitchCamera(CZCamera* camera) override {
        ZFakeViewServices::SwitchCamera(camera);
        viewCamera = camera;
    }
};
using ZViewFramework = ZFakeRoleFramework<ZShowingView>;

// Gives null when no camera is shown, which matches index 0 in the test's table.
CZCamera* Shown(ZViewFramework& fw) {
    return dynamic_cast<CZCamera*>(fw.fake.viewCamera);
}

// Each execution remembers what it replaced, so a stop brings back what was
// there at the last execution: with two executions and nothing in between,
// that is the switched camera, material or geometry itself.
TEST(CameraSwitchAction, EachExecutionSavesTheCameraShownAndTheStopShowsTheLastSaved) {
    // The camera numbers index byIndex below. Take the row with c in between: the first execution
    // saves a and shows b, c is then put in the view, the second saves c and shows b, and the stop
    // shows c. That makes three switches, and c is the camera saved before the stop.
    struct Case {
        const char* name;
        int shownBefore;  // 0 none, 1 camera a, 2 the action's camera b, 3 camera c
        bool actionHasCamera;
        int executions;
        int shownBetween;  // shown by someone else between two executions; -1 untouched
        int shownAfterExecute, savedBeforeStop, shownAfterStop;
        // An execution that finds its own camera already shown saves it but doesn't switch.
        // Starting from a, two executions and a stop therefore make 2 switches, not 3; starting
        // from b they make 1, the one at the stop.
        size_t switches;  // SwitchCamera calls by the action
    };
    const Case cases[] = {
        {"one execution, another camera shown: back to it", 1, true, 1, -1, 2, 1, 1, 2},
        {"two executions: the second saves the switched camera", 1, true, 2, -1, 2, 2, 2, 2},
        {"c shown between two executions: back to c", 1, true, 2, 3, 2, 3, 3, 3},
        {"the action's camera shown: saved, and shown again at the stop", 2, true, 2, -1, 2, 2, 2, 1},
        {"no camera shown: the second execution saves the switched one", 0, true, 2, -1, 2, 2, 2, 2},
        {"no camera set", 1, false, 2, -1, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZViewFramework fw;
        CZCamera a, b, third;
        a.SetFramework(&fw);
        b.SetFramework(&fw);
        third.SetFramework(&fw);
        CZCamera* byIndex[] = {nullptr, &a, &b, &third};
        fw.fake.viewCamera = byIndex[c.shownBefore];
        CZCameraSwitchAction action;
        action.SetFramework(&fw);
        // Without a camera, executing and stopping leave the view alone and save nothing, hence
        // the 0 switches in the last row.
        if (c.actionHasCamera) action.SetCamera(&b);
        action.Execute(0.0f);
        EXPECT_EQ(Shown(fw), byIndex[c.shownAfterExecute]);
        if (c.executions == 2) {
            // Assigned directly, as if someone else had changed the view, so that the count holds
            // the action's own switches alone.
            if (c.shownBetween >= 0) fw.fake.viewCamera = byIndex[c.shownBetween];
            action.Execute(0.0f);
            EXPECT_EQ(Shown(fw), byIndex[c.shownAfterExecute]);
        }
        EXPECT_EQ(action.GetSavedCamera(), byIndex[c.savedBeforeStop]);
        action.Stop();
        EXPECT_EQ(Shown(fw), byIndex[c.shownAfterStop]);
        // The stop uses up the saved camera.
        EXPECT_EQ(action.GetSavedCamera(), nullptr);
        EXPECT_EQ(fw.fake.switchedCameras.size(), c.switches);
        action.Reset();
        // Checked while b still exists: after Reset the camera must not list the action any more.
        EXPECT_EQ(b.GetOutputActions().GetCount(), 0);
    }
}

// A shape without a material is a state worth restoring, so the action remembers it with a flag of
// its own, HadNone, next to the saved pointer. Starting from none, one execution and a stop give
// none again; a second execution finds m1 on the shape, saves that instead, and the stop leaves
// m1.
TEST(MaterialSwitchAction, EachExecutionSavesTheShapesMaterialOrNoneAndTheStopRestoresIt) {
    struct Case {
        const char* name;
        int before;  // 0 none, 1 material m0, 2 the action's material m1, 3 material m2
        bool actionHasShape;
        int executions;
        // 0 and -1 differ here: 0 takes the material off the shape between the executions, while
        // -1 skips the step.
        int between;  // set by someone else between two executions; -1 untouched
        int afterStop;
    };
    const Case cases[] = {
        {"one execution: the original back", 1, true, 1, -1, 1},
        {"one execution on none: none again after the stop", 0, true, 1, -1, 0},
        {"two executions: the second saved the switched material", 1, true, 2, -1, 2},
        {"two executions on none: the second saved the switched material", 0, true, 2, -1, 2},
        {"m2 set between: m2 back", 1, true, 2, 3, 3},
        {"none set between: none back", 1, true, 2, 0, 0},
        {"the action's material already", 2, true, 2, -1, 2},
        {"no shape set", 1, false, 2, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZStreamFramework fw;
        CZMaterial m0, m1, m2;
        m0.SetFramework(&fw);
        m1.SetFramework(&fw);
        m2.SetFramework(&fw);
        CZMaterial* byIndex[] = {nullptr, &m0, &m1, &m2};
        CZShape shape;
        shape.SetFramework(&fw);
        shape.SetMaterial(byIndex[c.before], false);
        CZMaterialSwitchAction action;
        action.SetFramework(&fw);
        if (c.actionHasShape) action.SetShape(&shape);
        action.SetMaterial(&m1);
        // The new material counts as the action's source as soon as it is set, before anything is
        // executed.
        EXPECT_EQ(action.GetSource(0), &m1);
        action.Execute(0.0f);
        if (c.executions == 2) {
            if (c.between >= 0) shape.SetMaterial(byIndex[c.between], false);
            action.Execute(0.0f);
        }
        // With no shape set the action has nothing to write to, so the shape keeps the material it
        // began with.
        EXPECT_EQ(shape.GetMaterial(), c.actionHasShape ? &m1 : byIndex[c.before]);
        action.Stop();
        EXPECT_EQ(shape.GetMaterial(), byIndex[c.afterStop]);
        // Both traces of the saved state must be gone after the stop, or a later one could restore
        // an outdated material or take a material away.
        EXPECT_FALSE(action.HadNone());
        EXPECT_EQ(action.GetSavedMaterial(), nullptr);
        action.Reset();
        EXPECT_EQ(m1.GetInputActions().GetCount(), 0);
        EXPECT_EQ(shape.GetOutputActions().GetCount(), 0);
    }
}

// Unlike the material switch, this one doesn't restore an absence: a shape that began without
// geometry keeps g1 after the stop. Where there was one, the last execution decides: with g2 set
// in between, the second execution saves g2 and the stop brings it back.
TEST(GeomSwitchAction, EachExecutionSavesTheShapesGeometryAndNoneKeepsTheNewOne) {
    struct Case {
        const char* name;
        bool shapeHasGeometry;
        bool actionHasGeometry;
        int executions;
        int between;                  // set by someone else between two executions; -1 untouched
        int afterExecute, afterStop;  // 0 none, 1 g0, 2 g1, 3 g2
    };
    const Case cases[] = {
        {"one execution: the original back", true, true, 1, -1, 2, 1},
        {"two executions: the second saved the switched geometry", true, true, 2, -1, 2, 2},
        {"g2 set between: g2 back", true, true, 2, 3, 2, 3},
        {"no geometry before: the new one stays", false, true, 1, -1, 2, 2},
        {"no geometry set", true, false, 2, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZStreamFramework fw;
        CZMeshSphere g0, g1, g2;
        g0.SetFramework(&fw);
        g1.SetFramework(&fw);
        g2.SetFramework(&fw);
        CZEntity* byIndex[] = {nullptr, &g0, &g1, &g2};
        CZShape shape;
        shape.SetFramework(&fw);
        if (c.shapeHasGeometry) shape.SetGeometry(&g0);
        CZGeomSwitchAction action;
        action.SetFramework(&fw);
        action.SetShape(&shape);
        if (c.actionHasGeometry) action.SetGeometry(&g1);
        action.Execute(0.0f);
        if (c.executions == 2) {
            // No row uses 0 here, so taking the geometry away between two executions is not
            // covered.
            if (c.between >= 0) shape.SetGeometry(byIndex[c.between]);
            action.Execute(0.0f);
        }
        EXPECT_EQ(shape.GetGeometry(), byIndex[c.afterExecute]);
        action.Stop();
        EXPECT_EQ(shape.GetGeometry(), byIndex[c.afterStop]);
        // The action lets go of the shape first, then the shape of its geometry, while all of them
        // still exist.
        action.Reset();
        shape.Reset();
    }
}

// ---------------------------------------------------------------------------
// Pose switch

Eigen::Matrix3d R(const CZOrientation& o) {
    // Eigen's constructor takes w first. Normalizing in double keeps the rounding of the stored
    // floats out of the matrix. Comparing matrices also avoids the double meaning of quaternions,
    // where q and -q are the same rotation.
    const CZQuat q = o.GetQuat();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix();
}
Eigen::Vector3d E(const CZVector3& v) {
    // Widens to double, so the expected values are computed with more precision than the floats
    // under test.
    return {v.x, v.y, v.z};
}

struct RandomPose {
    // The scales stay between 0.5 and 3, so no axis collapses or flips. The generator passed in
    // decides position and scale; the rotation comes from Eigen's own random source, which the
    // seed of rng doesn't reach.
    explicit RandomPose(std::mt19937& rng) {
        std::uniform_real_distribution<float> u(-2.0f, 2.0f), s(0.5f, 3.0f);
        position = {u(rng), u(rng), u(rng)};
        scale = {s(rng), s(rng), s(rng)};
        Eigen::Quaternionf q = Eigen::Quaternionf::UnitRandom();
        rotation = CZQuat{q.w(), q.x(), q.y(), q.z()};
    }
    CZVector3 position, scale;
    CZQuat rotation;
};

TEST(PoseSwitchAction, TargetsFollowTheLocalAndRelativeRulesAgainstEigen) {
    std::mt19937 rng(69);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const RandomPose start(rng), target(rng);
        // The three rules take turns, so 40 rounds give 14 absolute, 13 relative and 13 local
        // ones, each tried on three channels.
        const int mode = round % 3;  // 0 absolute, 1 relative, 2 local
        for (const int32_t channel :
             {CZPoseSwitchAction::kChannelPosition, CZPoseSwitchAction::kChannelOrientation,
              CZPoseSwitchAction::kChannelScale}) {
            // Each channel begins with a new pose at the start values, so nothing carries over
            // from the channel before.
            ZStreamFramework fw;
            CZFullKS pose;
            pose.SetFramework(&fw);
            pose.SetPosition(start.position);
            CZOrientation o;
            o.SetQuat(start.rotation);
            pose.SetOrientation(o);
            pose.SetScale(start.scale);
            CZPoseSwitchAction action;
            action.SetFramework(&fw);
            action.SetPose(&pose);
            action.SetChannel(channel);
            action.SetTargetPosition(target.position);
            CZOrientation to;
            to.SetQuat(target.rotation);
            action.SetTargetOrientation(to);
            action.SetTargetScale(target.scale);
            action.SetRelative(mode == 1);
            action.SetLocal(mode == 2);
            action.Execute(0.0f);

            const Eigen::Vector3d p = E(start.position), t = E(target.position);
            const Eigen::Vector3d s = E(start.scale), ts = E(target.scale);
            const Eigen::Matrix3d rp = R(o), rt = R(to);
            if (channel == CZPoseSwitchAction::kChannelPosition) {
                // The local rule reads the target in the pose's own axes: scale it, rotate it,
                // then add the position. With position (1,1,1), scale 2, no rotation and target
                // (1,0,0) the result is (3,1,1). The relative rule just adds, giving (2,1,1).
                const Eigen::Vector3d want = mode == 2 ? Eigen::Vector3d(p + rp * s.cwiseProduct(t))
                                                       : (mode == 1 ? Eigen::Vector3d(p + t) : t);
                EXPECT_LT((E(pose.GetPosition()) - want).norm(), 1e-4) << mode;
                // A position switch must leave the orientation exactly as it was, so no tolerance
                // is used.
                EXPECT_EQ(pose.GetOrientation().GetQuat(), o.GetQuat());
            } else if (channel == CZPoseSwitchAction::kChannelOrientation) {
                // With column vectors the right-hand matrix acts first. Local puts the target on
                // the right, turning about the pose's own axes; relative puts it on the left,
                // turning about the outer axes. Swapping the two would go unnoticed for rotations
                // about one shared axis, which random rotations avoid.
                const Eigen::Matrix3d want =
                    mode == 2 ? Eigen::Matrix3d(rp * rt) : (mode == 1 ? Eigen::Matrix3d(rt * rp) : rt);
                EXPECT_LT((R(pose.GetOrientation()) - want).norm(), 1e-4) << mode;
                EXPECT_EQ(pose.GetPosition(), start.position);
            } else {
                // Relative and local share one rule for scale: a start of 2 and a target of 1 give
                // 3, where a product would give 2.
                const Eigen::Vector3d want = mode == 0 ? ts : Eigen::Vector3d(s + ts);
                EXPECT_LT((E(pose.GetScale()) - want).norm(), 1e-4) << "added, not multiplied";
            }
            // A switch without a driver is undone by the stop. All three values are compared, so a
            // stop that disturbed a channel it hadn't switched would fail too.
            action.Stop();
            EXPECT_EQ(pose.GetPosition(), start.position);
            EXPECT_LT((R(pose.GetOrientation()) - rp).norm(), 1e-5);
            EXPECT_EQ(pose.GetScale(), start.scale);
            action.Reset();
        }
    }
}

TEST(PoseSwitchAction, ChannelAllWritesTheStoredValuesAsTheyAreAndOtherChannelsNothing) {
    ZStreamFramework fw;
    CZFullKS pose;
    pose.SetFramework(&fw);
    pose.SetPosition({1, 2, 3});
    pose.SetScale({2, 2, 2});
    CZPoseSwitchAction action;
    action.SetFramework(&fw);
    action.SetPose(&pose);
    action.SetTargetPosition({5, 0, 0});
    action.SetTargetScale({1, 1, 1});
    CZOrientation turn;
    // A half turn about z, which is easy to tell from the pose's initial orientation.
    turn.SetQuat(CZQuat{0.0f, 0.0f, 0.0f, 1.0f});
    action.SetTargetOrientation(turn);
    // Local is on to show that it has no effect here. Under the local rule the position would
    // become 1 + 2 * 5 = 11 in x, not the stored 5.
    action.SetLocal(true);

    // Channel -2 writes position, orientation and scale in one execution.
    action.SetChannel(-2);
    action.Execute(0.0f);
    EXPECT_EQ(pose.GetPosition(), (CZVector3{5, 0, 0})) << "no relative or local rule";
    EXPECT_EQ(pose.GetScale(), (CZVector3{1, 1, 1}));
    EXPECT_LT((R(pose.GetOrientation()) - R(turn)).norm(), 1e-5);
    action.Stop();
    EXPECT_EQ(pose.GetPosition(), (CZVector3{1, 2, 3}));
    EXPECT_EQ(pose.GetScale(), (CZVector3{2, 2, 2}));
    EXPECT_FALSE(action.IsSaved());

    // A number that matches no channel: the execution still saves the pose but writes nothing. The
    // stop then finds nothing to restore and leaves the saved flag set, whereas the stop on
    // channel -2 cleared it.
    action.SetChannel(12345);
    action.Execute(0.0f);
    EXPECT_EQ(pose.GetPosition(), (CZVector3{1, 2, 3}));
    action.Stop();
    EXPECT_TRUE(action.IsSaved()) << "a channel that switches nothing restores nothing";
    action.Reset();
}

TEST(PoseSwitchAction, LocalLocksRelativeAndWritesFollowTheirRules) {
    ZStreamFramework fw;
    CZPoseSwitchAction action;
    action.SetFramework(&fw);
    EXPECT_TRUE(action.IsParamWritable(CZPoseSwitchAction::kRelativeParam));
    // Turning local on makes relative read as true and locks it. The write of false below is
    // therefore ignored, and relative becomes writable again once local is off.
    action.SetBool(CZPoseSwitchAction::kLocalParam, true);
    EXPECT_TRUE(action.GetBool(CZPoseSwitchAction::kRelativeParam));
    EXPECT_FALSE(action.IsParamWritable(CZPoseSwitchAction::kRelativeParam));
    action.SetBool(CZPoseSwitchAction::kRelativeParam, false);
    EXPECT_TRUE(action.GetBool(CZPoseSwitchAction::kRelativeParam));
    action.SetBool(CZPoseSwitchAction::kLocalParam, false);
    EXPECT_TRUE(action.IsParamWritable(CZPoseSwitchAction::kRelativeParam));

    // A duration needs a driver to carry it out. Without one the write leaves 0; with one, the
    // same 1.26 is stored as 1.3, as the animated test shows.
    action.SetFloat(CZPoseSwitchAction::kDurationParam, 0, 1.26f);
    EXPECT_EQ(action.GetDuration(), 0.0f) << "no driver";
    for (const int32_t v : {0, 2, 4, 5, -1, 1}) action.SetLong(CZPoseSwitchAction::kInterpolationParam, 0, v);
    EXPECT_EQ(action.GetInterpolation(), 1);
    EXPECT_EQ(action.GetParamUnit(CZPoseSwitchAction::kTargetPositionParam), 1);
    EXPECT_EQ(action.GetParamUnit(CZPoseSwitchAction::kTargetOrientationParam), 9);
    EXPECT_EQ(action.GetParamUnit(CZPoseSwitchAction::kTargetScaleParam), 8);
}

struct PoseRig {
    // The driver gets its map before a test hands it to the action, because SetDriver checks for a
    // two-key map at that moment. The pose starts at position 1 and scale 2 on every axis, the
    // numbers the expected keys are worked out from.
    PoseRig() {
        fw.clock->SetPlaying(true);
        for (CZEntity* e : std::initializer_list<CZEntity*>{&pose, &map, &driver}) e->SetFramework(&fw);
        driver.map = &map;
        graph.AddProcessor(&driver);
        pose.SetPosition({1, 1, 1});
        pose.SetScale({2, 2, 2});
        action.SetFramework(&fw);
        action.SetPose(&pose);
    }
    // The action is reset while the driver, map and pose still exist, and the driver leaves the
    // graph before it is destroyed.
    ~PoseRig() {
        action.Reset();
        graph.RemoveProcessor(&driver);
    }
    void Deliver() {
        std::vector<CZIOEntity*> events;
        // Takes the whole queue first, so an event posted by a handler waits for the next Deliver
        // and can't change the vector being walked.
        events.swap(fw.fake.finishedEvents);
        for (CZIOEntity* e : events) {
            // Copied because a handler may take itself off the list while it is called: the pose
            // switch does so when the finished event stops it. The copy is made anew for each
            // event, so a handler that left during one event isn't called for the next.
            const std::vector<IZUniverseEventHandler*> handlers = fw.fake.eventHandlers;
            for (IZUniverseEventHandler* h : handlers) h->OnUniverseEvent(e);
        }
    }
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    CZPDG& graph = fw.pdg;
    CZFullKS pose;
    ZPoseKeyMap map;
    ZPoseTestDriver driver{"pose driver"};
    CZPoseSwitchAction action;
};

TEST(PoseSwitchAction, AnAnimatedSwitchKeysTheMapAndRunsThePoseDriver) {
    PoseRig rig;
    rig.action.SetDriver(&rig.driver);
    ASSERT_EQ(rig.action.GetSource(0), &rig.driver);
    EXPECT_FALSE(rig.driver.IsActive()) << "disabled until a run";
    rig.action.SetChannel(CZPoseSwitchAction::kChannelPosition);
    rig.action.SetTargetPosition({1, 0, 0});
    rig.action.SetLocal(true);
    // Stored to one decimal, so 1.26 becomes 1.3, which is also the time of the second key.
    rig.action.SetFloat(CZPoseSwitchAction::kDurationParam, 0, 1.26f);
    EXPECT_FLOAT_EQ(rig.action.GetDuration(), 1.3f);
    EXPECT_TRUE(rig.action.IsTimed());
    rig.action.SetLong(CZPoseSwitchAction::kInterpolationParam, 0, 1);
    rig.fw.clock->SetTime(3.0f);
    // The argument moves the start of the run back: with the clock at 3.0 and 0.5 passed, the
    // driver gets the offset 2.50.
    rig.action.Execute(0.5f);

    // The two keys span the run: the first holds the pose as saved at time 0, the second the
    // target at the full duration.
    EXPECT_FLOAT_EQ(rig.map.times[0], 0.0f);
    EXPECT_FLOAT_EQ(rig.map.times[1], 1.3f);
    EXPECT_EQ(rig.map.vct[0], (CZVector3{1, 1, 1})) << "the saved position";
    // The local rule is worked out before the key is written: 1 + 2 * 1 = 3 in x, and the other
    // axes stay at 1.
    EXPECT_EQ(rig.map.vct[1], (CZVector3{3, 1, 1})) << "local: scaled by 2 and moved by the position";
    // The keys already hold final values, so the reference is cleared and relative is switched off
    // first; otherwise the driver could apply the rule a second time. The order matters: these
    // settings come before the restart, and the offset comes last.
    EXPECT_EQ(rig.driver.Calls(), "Reference(null) Relative(off) Resume(restart) Forward Offset(2.50)");
    EXPECT_EQ(rig.driver.interpolation, 1);
    EXPECT_TRUE(rig.driver.IsActive());
    EXPECT_TRUE(rig.action.IsRunning());
    EXPECT_EQ(rig.pose.GetPosition(), (CZVector3{1, 1, 1})) << "the driver moves the pose";

    // The driver's finished event stops the action; the pose keeps the value.
    rig.fw.fake.PostFinishedEvent(&rig.driver);
    // Posting merely queues the event; the action hears of it here. Its stop has to disable the
    // driver and take the action off the handler list.
    rig.Deliver();
    EXPECT_FALSE(rig.action.IsRunning());
    EXPECT_FALSE(rig.driver.IsActive());
    EXPECT_TRUE(rig.fw.fake.eventHandlers.empty());

    // Orientation and scale keys.
    rig.action.SetLocal(false);
    // Local was switched off first, since relative is locked while local is on.
    rig.action.SetRelative(true);
    rig.action.SetChannel(CZPoseSwitchAction::kChannelScale);
    rig.action.SetTargetScale({1, 1, 1});
    rig.action.Execute(0.0f);
    EXPECT_EQ(rig.map.vct[0], (CZVector3{2, 2, 2}));
    // The scale is added here as well: 2 + 1 = 3 on every axis.
    EXPECT_EQ(rig.map.vct[1], (CZVector3{3, 3, 3}));
    rig.action.Stop();
    EXPECT_FALSE(rig.driver.IsActive());
    EXPECT_EQ(rig.pose.GetScale(), (CZVector3{2, 2, 2})) << "an animated stop restores nothing";
    rig.action.SetChannel(CZPoseSwitchAction::kChannelOrientation);
    CZOrientation quarter;
    // A quarter turn about y, as the cosine and sine of 45 degrees are both 0.7071.
    quarter.SetQuat(CZQuat{0.70710678f, 0.0f, 0.70710678f, 0.0f});
    rig.action.SetTargetOrientation(quarter);
    rig.action.Execute(0.0f);
    // The pose was never turned, so the first key is the identity. The relative rule then leaves
    // the target unchanged, and the second key equals the quarter turn itself.
    EXPECT_TRUE(rig.map.ori[0].IsIdentity());
    EXPECT_LT((R(rig.map.ori[1]) - R(quarter)).norm(), 1e-5);
    rig.action.Stop();
}

TEST(PoseSwitchAction, ADriverWithoutATwoKeyMapIsDroppedAndTheSwitchIsImmediate) {
    PoseRig rig;
    // Has to be set before SetDriver, where the driver is examined and refused.
    rig.map.keyCount = 3;
    rig.action.SetDriver(&rig.driver);
    EXPECT_EQ(rig.action.GetSourceCount(), 0);
    // With the driver refused, the duration stays 0 and the switch below happens at once.
    rig.action.SetFloat(CZPoseSwitchAction::kDurationParam, 0, 2.0f);
    EXPECT_EQ(rig.action.GetDuration(), 0.0f);
    rig.action.SetChannel(CZPoseSwitchAction::kChannelPosition);
    rig.action.SetTargetPosition({4, 4, 4});
    rig.action.Execute(0.0f);
    EXPECT_EQ(rig.pose.GetPosition(), (CZVector3{4, 4, 4}));
    EXPECT_FALSE(rig.action.IsRunning());
    // With no run involved, the stop restores the saved position, unlike the stop of an animated
    // switch.
    rig.action.Stop();
    EXPECT_EQ(rig.pose.GetPosition(), (CZVector3{1, 1, 1}));
}

TEST(PoseSwitchAction, ImmediateSwitchesAndRestoresRecaptureTheGroupConstraint) {
    ZStreamFramework fw;
    CZFullKS pose;
    pose.SetFramework(&fw);
    ZMixerDouble groupMixer("group mixer");
    groupMixer.priority = 1000;
    // Two links lead from the pose to the constraint: the mixer writes the pose, and the
    // constraint writes the mixer. The action knows just the pose, so it has to follow both to
    // find what to recapture.
    groupMixer.Writes(&pose, zparam::kAny);
    ZGroupCnsDouble cns("group cns");
    cns.Writes(&groupMixer, zparam::kAny);
    CZPoseSwitchAction action;
    action.SetFramework(&fw);
    action.SetPose(&pose);
    action.SetChannel(CZPoseSwitchAction::kChannelScale);
    action.SetTargetScale({3, 3, 3});
    action.Execute(0.0f);
    action.Stop();
    // The two entries are one from the execution and one from the stop. Without the recapture the
    // constraint would keep offsets taken from the old pose.
    EXPECT_EQ(cns.recaptured, (std::vector<CZParamID>{-1, -1})) << "every offset, at the switch and the stop";
    // Nothing is written on this channel, so there is nothing to recapture and the count stays at
    // 2.
    action.SetChannel(7);
    action.Execute(0.0f);
    EXPECT_EQ(cns.recaptured.size(), 2u) << "a channel that switches nothing";
    action.Reset();
}

// The answers each switch gives the action base and its triggers, as the
// switches' interface table gives them, for all four switches with their
// entities set (the pose switch without a driver).
TEST(SwitchActions, EachSwitchAnswersItsSourcesTargetsAndTriggerRulesAsTabled) {
    ZStreamFramework fw;
    CZCamera camera;
    CZShape shape;
    CZMaterial material;
    CZMeshSphere sphere;
    CZFullKS pose;
    for (CZEntity* e : std::initializer_list<CZEntity*>{&camera, &shape, &material, &sphere, &pose})
        e->SetFramework(&fw);
    CZCameraSwitchAction cameraSwitch;
    cameraSwitch.SetCamera(&camera);
    CZMaterialSwitchAction materialSwitch;
    materialSwitch.SetShape(&shape);
    materialSwitch.SetMaterial(&material);
    CZGeomSwitchAction geomSwitch;
    geomSwitch.SetShape(&shape);
    geomSwitch.SetGeometry(&sphere);
    CZPoseSwitchAction poseSwitch;
    poseSwitch.SetPose(&pose);
    struct Row {
        const char* name;
        // A reference, so the rows work on the switches declared above, and those have to outlive
        // the table.
        CZAction& action;
        int32_t classId;
        int32_t sourceCount;
        CZEntity* source;
        CZEntity* target;
    };
    // Source and target follow the direction of the data: the material or geometry is read, the
    // shape written. The camera switch has a target but no source, and the pose switch would gain
    // a source if a driver were set.
    const Row rows[] = {
        {"camera", cameraSwitch, 193, 0, nullptr, &camera},
        {"material", materialSwitch, 190, 1, &material, &shape},
        {"geometry", geomSwitch, 189, 1, &sphere, &shape},
        {"pose", poseSwitch, 191, 0, nullptr, &pose},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CZAction& a = row.action;
        a.SetFramework(&fw);
        // The row's own class comes first, followed by the four ids that all the switches have to
        // answer to as well.
        for (int32_t id : {row.classId, 173, 5, 4, 1}) EXPECT_TRUE(a.IsKindOf(id)) << id;
        EXPECT_EQ(a.GetClassID(), row.classId);
        EXPECT_EQ(a.GetSourceCount(), row.sourceCount);
        EXPECT_EQ(a.GetSource(0), row.source);
        EXPECT_EQ(a.GetTargetCount(), 1);
        EXPECT_EQ(a.GetTarget(0), row.target);
        // Every value tried passes as an edge filter, negative ones included, but 2 alone passes
        // as a stop mode, and it is also the default.
        for (int32_t v : {-1, 0, 1, 2, 3, 7, 40}) {
            EXPECT_TRUE(a.IsEdgeFilterAllowed(v)) << v;
            EXPECT_EQ(a.IsStopModeAllowed(v), v == 2) << v;
        }
        EXPECT_EQ(a.GetDefaultStopMode(), 2);
        EXPECT_TRUE(a.RunsUnderHostInput());
        // No switch here is timed: the pose switch becomes so with a driver and a duration, and it
        // has neither.
        EXPECT_FALSE(a.IsTimed());
        // After a reset the action must answer null for both ends, even for a source index it
        // accepted before.
        a.Reset();
        EXPECT_EQ(a.GetTarget(0), nullptr);
        EXPECT_EQ(a.GetSource(0), nullptr);
    }
    // The material and geometry switches were both linked to this one shape, so a count of 0 shows
    // that each removed its own link.
    EXPECT_EQ(shape.GetOutputActions().GetCount(), 0);
    EXPECT_EQ(material.GetInputActions().GetCount(), 0);
}

}  // namespace switch_actions_test
