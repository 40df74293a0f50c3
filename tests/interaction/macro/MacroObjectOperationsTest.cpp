// The macro-object operations on a built framework: sticky constraints
// made from snap results (real pose and contour constraints), removed and
// restored; group offsets re-expressed for a new group pose (Eigen
// recomposes every member); the freedoms of a table of constraint answers;
// free space in axis-aligned rooms worked out by hand; "ZMO_AddStickyCnsFor"
// through the page commands.
#include "interaction/macro/MacroObjectOperations.h"

#include "animation/constraints/ContourCns.h"
#include "animation/constraints/PoseCns.h"
#include "foundation/runtime/Result.h"
#include "foundation/values/TypedValue.h"
#include "framework/web/WebIntegrationMgr.h"
#include "geometry/model/CompositeGeom.h"
#include "host/PluginClasses.h"
#include "interaction/InteractionClasses.h"
#include "interaction/macro/MacroObjectInfo.h"
#include "interaction/snapping/SnapResult.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/NullObject.h"
#include "scene/processing/PDG.h"
#include "scene/processing/PoseWriters.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace macro_object_operations_test {

using E3 = Eigen::Vector3d;

// Exercises the macro-object operations on a real framework and checks them against results worked
// out by hand or by Eigen. ZOps builds the framework and its boxes. A snap result goes through
// ZApplySnapResult, which replaces an object's sticky constraints; these sit behind the pose mixer
// at 2000, and group constraints behind the one at 1000. A graph update then lets them move the
// poses. Tests that hang their own processors into the graph or a mixer must take them out again
// before those objects die.
E3 ToE(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
// Eigen's constructor takes w first. The float quaternion is normalized again because the angular
// distances below assume unit length in double precision.
Eigen::Quaterniond ToE(const CZOrientation& o) {
    const CZQuat q = o.GetQuat();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}

// Ties the class registration hook to a scope: it is set on construction and cleared on
// destruction, so it cannot leak into the next test.
struct ZClassHook {
    ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
};

// A null object whose bounds are whatever the test writes into box, so no geometry is needed. The
// pointer handed out stays valid as long as the object lives.
class ZBoxObject : public CZNullObject {
public:
    const CZBox3D* GetLocalBBox() override { return &box; }
    CZBox3D box;
};

// The shared ground of these tests: a built framework with a current world, and helpers that put
// boxes, poses and snap results together.
struct ZOps {
    ZOps() {
        ZRegisterInteractionServices(f.fw);
        f.fw.GetUniverse()->SetCurrentWorldIndex(f.Index());
    }
    // Creates a full pose through the framework and enters it in the world before setting its
    // values. The Euler angles are in radians.
    CZFullKS* NewPose(const CZVector3& at, const CZVector3& euler = {}, const CZVector3& scale = {1, 1, 1}) {
        auto* pose = dynamic_cast<CZFullKS*>(f.fw.Entities().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(pose, f.Index());
        pose->SetPosition(at);
        pose->SetEuler(euler);
        pose->SetScale(scale);
        return pose;
    }
    // A macro object (obstacle) with the local box, on a new pose.
    ZBoxObject* Box(const CZVector3& lo, const CZVector3& hi, const CZVector3& at,
                    const CZVector3& euler = {}, CZCompositeObject* parent = nullptr) {
        // The object gets its framework, then its place in the world and under its parent, and its
        // pose after that. The box has to be filled before anything asks for the bounds.
        auto* o = new ZBoxObject;
        o->box.min = lo;
        o->box.max = hi;
        o->SetFramework(&f.fw);
        f.fw.Lifecycle().AddObject(o, f.Index());
        CZCompositeObject* holder = parent ? parent : f.world;
        EXPECT_EQ(zr::kOk, holder->InsertChild(o, holder->GetChildCount()));
        o->SetKS(NewPose(at, euler));
        // Must come before the next line, which writes through the info that this call provides.
        o->SetHasMacroObjectInfo(true);
        Info(o)->SetObstacle(true);
        return o;
    }
    // Gives null for an object without an info, so callers switch the info on first, as Box does.
    static CZMacroObjectInfo* Info(const CZObject* o) {
        return dynamic_cast<CZMacroObjectInfo*>(o->GetMacroObjectInfo());
    }
    // Asks the object's pose, not the object, since the constraints act on the pose. The vector is
    // a snapshot and does not follow later additions or removals.
    std::vector<CZProcessor*> Sticky(CZObject* o) {
        CZProcessorPtrFArray list;
        ZCollectStickyCns(o->GetKS(), list);
        return {list.begin(), list.end()};
    }
    // Moves the clock on by 0.1 before running the graph, so each update happens at a new time.
    void Update() {
        time += 0.1f;
        f.fw.GetClock()->SetTimeParam(time);
        f.fw.Scheduler().RunGraphUpdate();
    }
    // A result that carries just a binding. 0.2 and 0.3 reappear as the two thresholds of the
    // contour constraint; a caller that wants a new place sets the position itself.
    CZSnapResult Binding(int32_t kind, CZObject* reference, int32_t face = 7) {
        CZSnapResult r;
        r.Clear();
        r.SetStickyBinding(kind, reference, face, 0.2f, 0.3f);
        return r;
    }

    // Declared ahead of the framework: members are built in order and destroyed in reverse, so the
    // hook is set before the framework is built and cleared after it is gone.
    ZClassHook hook;
    ZBuiltFramework f;
    float time = 0.0f;
};

TEST(MacroObjectOperationsTest, StickyPoseConstraintCarriesTheObjectWithItsReference) {
    ZOps ops;
    ZBoxObject* a = ops.Box({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = ops.Box({0, 0, 0}, {1, 1, 1}, {2, 0, 0});
    CZSnapResult r = ops.Binding(zsticky::kPoseCns, b);
    // The position in the result is where a is put before it is bound, so the offset that the
    // constraint keeps is measured from there.
    r.SetPosition({1, 0.5f, 0});
    ASSERT_TRUE(ZApplySnapResult(ops.f.fw, a, r, true));
    EXPECT_EQ(a->GetKS()->GetPosition(), (CZVector3{1, 0.5f, 0}));
    const std::vector<CZProcessor*> sticky = ops.Sticky(a);
    ASSERT_EQ(sticky.size(), 1u);
    EXPECT_TRUE(sticky[0]->IsKindOf(zcid::kPoseCns));

    // The reference turns 30 degrees about z and moves: a follows rigidly.
    const E3 aBefore = ToE(a->GetKS()->GetPosition());
    // Both positions have to be read before b moves, as the expected result rests on the old
    // offset.
    const E3 bBefore = ToE(b->GetKS()->GetPosition());
    b->GetKS()->SetEuler({0, 0, 0.5235988f});
    b->GetKS()->SetPosition({3, 1, 0.5f});
    ops.Update();
    const Eigen::AngleAxisd turn(0.5235988, E3::UnitZ());
    // The offset (-1, 0.5, 0) turned by 30 degrees is about (-1.116, -0.067, 0); added to the new
    // place of b this gives (1.884, 0.933, 0.5).
    const E3 expected = turn * (aBefore - bBefore) + E3(3, 1, 0.5);
    EXPECT_LT((ToE(a->GetKS()->GetPosition()) - expected).norm(), 1e-4);
    EXPECT_LT(ToE(a->GetKS()->GetOrientationRef()).angularDistance(Eigen::Quaterniond(turn)), 1e-4);
}

// Checks that each part of the binding arrives in the constraint: the reference, the face and both
// distances. The constrained entity is a's pose and not a itself.
TEST(MacroObjectOperationsTest, StickyContourConstraintTakesTheTargetFaceAndTheDistances) {
    ZOps ops;
    ZBoxObject* a = ops.Box({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = ops.Box({0, 0, 0}, {1, 1, 1}, {1, 0, 0});
    ASSERT_TRUE(ZApplySnapResult(ops.f.fw, a, ops.Binding(zsticky::kContourCns, b, 3), true));
    const std::vector<CZProcessor*> sticky = ops.Sticky(a);
    ASSERT_EQ(sticky.size(), 1u);
    auto* cns = dynamic_cast<CZContourCns*>(sticky[0]);
    ASSERT_NE(cns, nullptr);
    EXPECT_EQ(cns->GetReferenceObjectPtr(), b);
    EXPECT_EQ(cns->GetFace(), 3);
    EXPECT_TRUE(cns->GetSolverMode());
    EXPECT_TRUE(cns->IsUseOwnBounds());
    EXPECT_FALSE(cns->IsKeepOffset());
    EXPECT_FLOAT_EQ(cns->GetThreshold1(), 0.2f);
    EXPECT_FLOAT_EQ(cns->GetThreshold2(), 0.3f);
    EXPECT_TRUE(cns->IsSticky());
    EXPECT_EQ(cns->GetConstrainedObject(), a->GetKS());
}

TEST(MacroObjectOperationsTest, UnknownBindingOnlyRemovesTheOldStickyConstraints) {
    ZOps ops;
    ZBoxObject* a = ops.Box({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = ops.Box({0, 0, 0}, {1, 1, 1}, {2, 0, 0});
    ASSERT_TRUE(ZApplySnapResult(ops.f.fw, a, ops.Binding(zsticky::kPoseCns, b), true));
    // 73 is no known kind of binding. The old constraint goes all the same, but the call reports
    // false and the position (5, 5, 5) is not applied.
    CZSnapResult r = ops.Binding(73, b);
    r.SetPosition({5, 5, 5});
    EXPECT_FALSE(ZApplySnapResult(ops.f.fw, a, r, true));
    EXPECT_TRUE(ops.Sticky(a).empty());
    EXPECT_EQ(a->GetKS()->GetPosition(), (CZVector3{0, 0, 0}));
    // With false the query does not create a mixer, so null proves that the one at 2000 went away
    // with its last constraint.
    EXPECT_EQ(ops.f.fw.Animation().GetPoseMixer(a->GetKS(), 2000, false), nullptr);
}

TEST(MacroObjectOperationsTest, RestoreFlagEnablesTheOldConstraintsAgainElseTheyGo) {
    for (bool restore : {true, false}) {
        ZOps ops;
        ZBoxObject* a = ops.Box({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
        ZBoxObject* b = ops.Box({0, 0, 0}, {1, 1, 1}, {2, 0, 0});
        ASSERT_TRUE(ZApplySnapResult(ops.f.fw, a, ops.Binding(zsticky::kPoseCns, b), true));
        CZProcessor* cns = ops.Sticky(a).at(0);
        // Switched off but still attached, which is the state that the restore flag is meant to
        // undo.
        ops.f.fw.Scheduler().DisableProcessor(cns);
        ASSERT_FALSE(cns->IsActive());
        CZSnapResult r;
        r.Clear();
        r.SetRestore(restore);
        // False in both passes, because no new constraint is made, even where the old one is
        // brought back.
        EXPECT_FALSE(ZApplySnapResult(ops.f.fw, a, r, true));
        if (restore) {
            ASSERT_EQ(ops.Sticky(a).size(), 1u);
            EXPECT_TRUE(cns->IsActive());
        } else {
            // The pointer cns is not touched in this branch, since the constraint it named has
            // been removed.
            EXPECT_TRUE(ops.Sticky(a).empty());
            EXPECT_EQ(ops.f.fw.Animation().GetPoseMixer(a->GetKS(), 2000, false), nullptr);
        }
    }
}

TEST(MacroObjectOperationsTest, RemovingStickyConstraintsLeavesNoUnusedMixer) {
    ZOps ops;
    ZBoxObject* a = ops.Box({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = ops.Box({0, 0, 0}, {1, 1, 1}, {2, 0, 0});
    ASSERT_TRUE(ZApplySnapResult(ops.f.fw, a, ops.Binding(zsticky::kPoseCns, b), true));
    // Without this check the null at the end would prove nothing, as the mixer might not have
    // existed at all.
    ASSERT_NE(ops.f.fw.Animation().GetPoseMixer(a->GetKS(), 2000, false), nullptr);
    ZRemoveStickyCns(ops.f.fw, a);
    EXPECT_TRUE(ops.Sticky(a).empty());
    EXPECT_EQ(ops.f.fw.Animation().GetPoseMixer(a->GetKS(), 2000, false), nullptr);
}

TEST(MacroObjectOperationsTest, ADragThatBreaksAStickyContourSwitchesItOffThroughTheGraph) {
    ZOps ops;
    ZBoxObject* a = ops.Box({0, 0, 0}, {1, 1, 1}, {1, 0, 0});
    ZBoxObject* b = ops.Box({0, 0, 0}, {1, 1, 1}, {1, 0, 0});
    ASSERT_TRUE(ZApplySnapResult(ops.f.fw, a, ops.Binding(zsticky::kContourCns, b, 3), true));
    CZProcessor* contour = ops.Sticky(a).at(0);
    ASSERT_TRUE(contour->IsActive());
    // The contour holds a's own face that looks along the contour's normal
    // in the contour's plane: a at rest where that holds.
    ASSERT_TRUE(static_cast<CZConstraint*>(contour)->IsSatisfied());
    CZPDG* graph = ops.f.fw.GetGraph();
    ASSERT_NE(graph, nullptr);

    // A drag of a along y: the first step stays within the unsnap
    // distance, the second leaves it.
    float dragTo = 0.1f;
    CZTestProcessor drag("drag");
    drag.interactive = true;
    // Captures dragTo by reference, so changing the variable between two evaluations is enough to
    // move the drag on.
    drag.onEvaluate = [&] { a->GetKS()->SetPosition({1, dragTo, 0}); };
    // The drag enters through the mixer at 1000, apart from the sticky constraint's mixer at 2000.
    // Declaring this output is what links the drag to a's pose in the graph.
    drag.Writes(ops.f.fw.Animation().GetPoseMixer(a->GetKS(), 1000, true), 20002000);
    drag.SetFramework(&ops.f.fw);
    graph->AddProcessor(&drag);
    graph->EnableProcessor(&drag);
    ASSERT_EQ(graph->GetInteractiveProcessor(), &drag);
    // 0.1 is below both distances of the binding, 0.2 and 0.3, so the contour holds; the 0.6 of
    // the second step is beyond both.
    EXPECT_EQ(graph->EvaluateInteractive(ops.f.fw), 7);
    EXPECT_TRUE(contour->IsActive());
    dragTo = 0.6f;
    EXPECT_EQ(graph->EvaluateInteractive(ops.f.fw), 7);
    // The contour is switched off, not deleted: the pointer taken before the drag is still read
    // here.
    EXPECT_FALSE(contour->IsActive());
    // The drag is a local object that dies before the framework does, so the graph must let go of
    // it first.
    graph->DisableProcessor(&drag);
    graph->RemoveProcessor(&drag);
}

// A group of two members held by group constraints (1000) to the group's pose.
struct ZGroup {
    // Turns the group and scales it unevenly, so that offsets which mix up the order of scaling
    // and turning cannot pass by chance.
    explicit ZGroup(ZOps& ops) {
        group = dynamic_cast<CZCompositeObject*>(ops.f.fw.Entities().CreateObject(zcid::kCompositeObject));
        group->SetFramework(&ops.f.fw);
        ops.f.fw.Lifecycle().AddObject(group, ops.f.Index());
        EXPECT_EQ(zr::kOk, ops.f.world->InsertChild(group, ops.f.world->GetChildCount()));
        group->SetKS(ops.NewPose({1, 2, 3}, {0.1f, 0.2f, 0.3f}, {1, 2, 1}));
        group->SetCompositeMode(1);
        members[0] = ops.Box({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0.3f, 0, 0}, group);
        members[1] = ops.Box({0, 0, 0}, {1, 1, 1}, {-1, 4, 0}, {0, 0.5f, 0}, group);
        members[1]->GetKS()->SetScale({2, 3, 0.5f});
        for (ZBoxObject* m : members) {
            auto* cns = dynamic_cast<CZGroupCns*>(ops.f.fw.Entities().CreateProcessor(zcid::kGroupCns));
            // Connects the group's pose as the reference with the member's mixer at 1000; the
            // constraint enters the world after it is set up.
            cns->Setup(group->GetKS(), ops.f.fw.Animation().GetPoseMixer(m->GetKS(), 1000, true), 1);
            ops.f.fw.Lifecycle().AddProcessorToWorld(cns, ops.f.Index(), true);
        }
    }
    // Finds the group constraint from the member's pose and gives its offset interface, or null if
    // there is none of that type.
    IZGroupCnsOffsets* Offsets(int i) const {
        return dynamic_cast<IZGroupCnsOffsets*>(ZFindGroupCns(members[i]->GetKS()));
    }
    CZCompositeObject* group = nullptr;
    ZBoxObject* members[2] = {nullptr, nullptr};
};

TEST(MacroObjectOperationsTest, GroupOffsetsKeepEveryMemberWhereItIs) {
    ZOps ops;
    ZGroup g(ops);
    const E3 p(4, -1, 2);
    const CZVector3 s{2, 0.5f, 1.5f};
    CZOrientation q;
    q.SetEulerXYZ(0.4f, -0.2f, 1.1f);
    // Passes the new group pose as arguments. The offsets are rewritten against it while the
    // members are to stay where they are.
    ZUpdateGroupCnsOffsets(g.group->GetKS(), {4, -1, 2}, q, s, 20002013);
    const Eigen::Quaterniond qe = ToE(q);
    for (int i = 0; i < 2; ++i) {
        const CZFullKS& pose = *g.members[i]->GetKS();
        IZGroupCnsOffsets* o = g.Offsets(i);
        ASSERT_NE(o, nullptr);
        // Recomposes a member as the constraint would: scale the relative position, turn it, then
        // add the group's position. The result must be the pose the member already has.
        const E3 position = p + qe * ToE(o->GetRelPosition()).cwiseProduct(ToE(s));
        EXPECT_LT((position - ToE(pose.GetPosition())).norm(), 1e-4) << i;
        EXPECT_LT((qe * ToE(o->GetRelOrientation())).angularDistance(ToE(pose.GetOrientationRef())), 1e-4)
            << i;
        // Scale factors are quotients per axis: the second member's (2, 3, 0.5) over (2, 0.5, 1.5)
        // gives (1, 6, 0.333).
        EXPECT_LT((ToE(o->GetScaleFactors()).cwiseProduct(ToE(s)) - ToE(pose.GetScale())).norm(), 1e-4) << i;
    }
}

TEST(MacroObjectOperationsTest, GroupOffsetsIgnoreOtherIdsAndZeroScaleGivesTheLargestFloat) {
    ZOps ops;
    ZGroup g(ops);
    const CZVector3 before = g.Offsets(0)->GetRelPosition();
    CZOrientation q;
    q.SetEulerXYZ(1, 1, 1);
    // This id is not one the function reacts to, so the offsets stay even though a wholly
    // different pose is passed.
    ZUpdateGroupCnsOffsets(g.group->GetKS(), {9, 9, 9}, q, {3, 3, 3}, 20002012);
    EXPECT_EQ(g.Offsets(0)->GetRelPosition(), before);
    // A scale of 0 on x cannot be divided by. Both the factor and the relative position on that
    // axis become the largest float instead of an infinity.
    ZUpdateGroupCnsOffsets(g.group->GetKS(), {0, 0, 0}, CZOrientation{}, {0, 1, 1}, 20002005);
    EXPECT_EQ(g.Offsets(0)->GetScaleFactors().x, 3.4028235e38f);
    EXPECT_EQ(g.Offsets(0)->GetRelPosition().x, 3.4028235e38f);
}

// A constraint that answers the freedoms it is given.
class ZAnsweringCns : public CZConstraint {
public:
    Z_DECLARE_CLASS_ID(9163, CZConstraint)
    uint16_t GetRecordTag() const override { return 912; }
    uint16_t GetRecordEndTag() const override { return 913; }
    int32_t Evaluate() override { return 7; }
    CZFullKS* GetConstrainedObject() const override { return nullptr; }
    CZEntity* GetReferenceObject() const override { return nullptr; }
    // The value is filled in whatever the code says, which lets the test see what the caller keeps
    // of it. One code serves both freedoms.
    int32_t GetOrientationFreedom(CZTypedValue& v) const override {
        v = orientation;
        return code;
    }
    int32_t GetPositionFreedom(CZTypedValue& v) const override {
        v = position;
        return code;
    }
    int32_t code = 3;
    CZTypedValue orientation, position;
};

TEST(MacroObjectOperationsTest, FreedomsComeInThePoseFrameAndTwoAnswersFreeEverything) {
    struct Row {
        int32_t code;
        int answers;
        int32_t expected;
        CZValueKind positionKind;
        CZValueKind orientationKind;
    };
    // A lone answer keeps its code, but an orientation value comes through just for codes 0 and 1.
    // With two answers, or with none, the result is 3 and no value, whatever the code.
    const Row rows[] = {
        {0, 1, 0, CZValueKind::Vct3, CZValueKind::Ori},  {1, 1, 1, CZValueKind::Vct3, CZValueKind::Vct3},
        {2, 1, 2, CZValueKind::Box, CZValueKind::None},  {3, 1, 3, CZValueKind::Box, CZValueKind::None},
        {0, 2, 3, CZValueKind::None, CZValueKind::None}, {1, 0, 3, CZValueKind::None, CZValueKind::None},
    };
    const Eigen::AngleAxisd turn(0.7, E3(1, 2, 3).normalized());
    const E3 at(1, -2, 0.5);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.code) + " x" + std::to_string(row.answers));
        ZOps ops;
        ZBoxObject* a = ops.Box({0, 0, 0}, {1, 1, 1}, {1, -2, 0.5f});
        const Eigen::Quaterniond qt(turn);
        CZOrientation poseOri;
        poseOri.SetQuat(CZQuat{static_cast<float>(qt.w()), static_cast<float>(qt.x()),
                               static_cast<float>(qt.y()), static_cast<float>(qt.z())});
        a->GetKS()->SetOrientation(poseOri);
        CZProcessor* mixer = ops.f.fw.Animation().GetPoseMixer(a->GetKS(), 2000, true);
        // Owns the constraints; the mixer gets bare pointers, so they have to be detached before
        // this vector is destroyed.
        std::vector<std::unique_ptr<ZAnsweringCns>> made;
        for (int k = 0; k < row.answers; ++k) {
            auto cns = std::make_unique<ZAnsweringCns>();
            cns->code = row.code;
            const bool point = row.code <= 1;
            if (point)
                cns->position.SetVct3(3, 4, 5);
            else
                cns->position.SetBox(CZBox3D{CZVector3{1, 1, 1}, CZVector3{2, 3, 4}});
            if (row.code == 0) {
                CZOrientation o;
                o.SetEulerXYZ(0, 0, 1);
                cns->orientation.SetOri(o);
            } else {
                cns->orientation.SetVct3(0, 0, 1);
            }
            // Attached behind the mixer at 2000, where sticky constraints are looked for, and
            // enabled so that it counts as an answer.
            static_cast<CZIOEntity*>(mixer)->AddOutputProcessor(cns.get());
            ops.f.fw.Scheduler().EnableProcessor(cns.get());
            made.push_back(std::move(cns));
        }
        CZTypedValue pv, ov;
        EXPECT_EQ(ZGetStickyPositionFreedom(a->GetKS(), pv), row.expected);
        EXPECT_EQ(pv.GetKind(), row.positionKind);
        EXPECT_EQ(ZGetStickyOrientationFreedom(a->GetKS(), ov), row.expected == 2 ? 2 : row.expected);
        EXPECT_EQ(ov.GetKind(), row.orientationKind);
        if (row.code == 0 && row.answers == 1) {
            // A point is moved into the pose's frame: (3, 4, 5) less (1, -2, 0.5) is (2, 6, 4.5),
            // then turned back by the pose's rotation.
            const E3 local = qt.inverse() * (E3(3, 4, 5) - at);
            EXPECT_LT((ToE(*pv.GetVct3()) - local).norm(), 1e-4);
            const Eigen::Quaterniond answered(Eigen::AngleAxisd(1, E3::UnitZ()));
            EXPECT_LT(ToE(*ov.GetOri()).angularDistance(qt.inverse() * answered), 1e-4);
        }
        if (row.code == 1 && row.answers == 1) {
            // A direction is turned back but not shifted, so the pose's position must not enter
            // here.
            EXPECT_LT((ToE(*pv.GetVct3()) - qt.inverse() * E3(3, 4, 5)).norm(), 1e-4);
            EXPECT_LT((ToE(*ov.GetVct3()) - qt.inverse() * E3::UnitZ()).norm(), 1e-4);
        }
        for (auto& cns : made) {
            // Disabled first and then detached, while both the constraint and the mixer still
            // exist.
            ops.f.fw.Scheduler().DisableProcessor(cns.get());
            static_cast<CZIOEntity*>(mixer)->RemoveOutputProcessor(cns.get());
        }
    }
}

TEST(MacroObjectOperationsTest, FreeSpaceInAnAxisAlignedRoom) {
    ZOps ops;
    ZBoxObject* o = ops.Box({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    std::vector<CZObject*> candidates;
    CZVector3 neg, pos;
    // No obstacles: no limit anywhere.
    ASSERT_TRUE(ZFreeSpaceAlongAxes(o, candidates, 0.01f, neg, pos));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(neg[k], FLT_MAX);
        EXPECT_EQ(pos[k], FLT_MAX);
    }
    // The cube o spans 0 to 1 on each axis. This wall starts at x = 3, leaving 2; the next one
    // ends at -1.5, leaving 1.5.
    ZBoxObject* wallPlus = ops.Box({0, 0, 0}, {1, 1, 1}, {3, 0, 0});
    ZBoxObject* wallMinus = ops.Box({0, 0, 0}, {1, 1, 1}, {-2.5f, 0, 0});
    // The floor's top touches o at z = 0, so nothing is left downwards, while the ceiling at 3
    // leaves 2. Their wide overlap in x and y must not count as a limit sideways.
    ZBoxObject* floor = ops.Box({-5, -5, -1}, {5, 5, 0}, {0, 0, 0});
    ZBoxObject* ceiling = ops.Box({-5, -5, 3}, {5, 5, 4}, {0, 0, 0});
    ZBoxObject* offside = ops.Box({0, 0, 0}, {1, 1, 1}, {3, 5, 0});  // not in line on y
    // The list contains o itself, which must not be taken for its own obstacle.
    candidates = {o, wallPlus, wallMinus, floor, ceiling, offside};
    ASSERT_TRUE(ZFreeSpaceAlongAxes(o, candidates, 0.01f, neg, pos));
    EXPECT_FLOAT_EQ(pos.x, 2.0f);
    EXPECT_FLOAT_EQ(neg.x, 1.5f);
    EXPECT_FLOAT_EQ(neg.z, 0.0f);
    EXPECT_FLOAT_EQ(pos.z, 2.0f);
    EXPECT_EQ(pos.y, FLT_MAX);
    EXPECT_EQ(neg.y, FLT_MAX);

    // A box held on top of o by a sticky pose constraint rises with it.
    ZBoxObject* top = ops.Box({0, 0, 1}, {1, 1, 2}, {0, 0, 0});
    ASSERT_TRUE(ZApplySnapResult(ops.f.fw, top, ops.Binding(zsticky::kPoseCns, o), true));
    candidates.push_back(top);
    ASSERT_TRUE(ZFreeSpaceAlongAxes(o, candidates, 0.01f, neg, pos));
    // The carried box reaches up to z = 2, so it meets the ceiling after 1, sooner than o's own 2.
    // It is also no obstacle, although it rests on o.
    EXPECT_FLOAT_EQ(pos.z, 1.0f);
    EXPECT_FLOAT_EQ(pos.x, 2.0f);
    // The query must leave no collision mark on the objects it looked at.
    for (CZObject* c : candidates) EXPECT_FALSE(c->HasCollisionMark());

    // Through the object's own query (the world's macro-object list).
    CZVector3 n2, p2;
    ASSERT_TRUE(o->GetFreeSpace(n2, p2));
    EXPECT_FLOAT_EQ(p2.z, 1.0f);
    EXPECT_FLOAT_EQ(n2.x, 1.5f);

    // A hidden object has no free space to report, so the call fails instead of giving distances.
    o->SetBool(CZObject::kVisible, false);
    EXPECT_FALSE(ZFreeSpaceAlongAxes(o, candidates, 0.01f, neg, pos));
}

// The command makes a constraint where an object already sits on a sticky target, within its
// source's snap distance; it is not there to pull an object over.
TEST(MacroObjectOperationsTest, AddStickyCnsForRemakesTheConstraintOnlyAtAStickySnapPosition) {
    ZOps ops;
    ZBoxObject* a = ops.Box({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
    ZBoxObject* b = ops.Box({0, 0, 0}, {1, 1, 1}, {1, 0, 0});  // corner on corner already
    ZBoxObject* far = ops.Box({0, 0, 0}, {1, 1, 1}, {0, 5, 0});
    // Descriptors start out as corner points. The corner (1, 0, 0) of a coincides with b's first
    // corner, so the distance is 0 and within 0.2.
    CZSnapDescriptor* src = ZOps::Info(a)->AddSnapDescriptor(false);
    src->SetFloat(zsnap::kSnapDist, 0.2f);
    // The stickiness is set on the target, and b is the one target in this scene.
    ZOps::Info(b)->AddSnapDescriptor(true)->SetBool(zsnap::kSticky, true);
    CZSnapDescriptor* farSrc = ZOps::Info(far)->AddSnapDescriptor(false);
    farSrc->SetFloat(zsnap::kSnapDist, 0.2f);
    // Page commands name an object by its macro-object id, written as text.
    auto id = [](CZObject* o) { return std::to_string(ZOps::Info(o)->GetMacroObjectId()); };
    CZWebIntegrationMgr& web = ops.f.fw.WebIntegration();
    // The nearest corners of far and b are 4 apart on y, well over 0.2, so the command answers
    // 5555 and leaves far without a constraint.
    EXPECT_EQ(web.SetWebParam("ZMO_AddStickyCnsFor", id(far).c_str()), 5555);
    EXPECT_TRUE(ops.Sticky(far).empty());
    EXPECT_EQ(web.SetWebParam("ZMO_AddStickyCnsFor", id(a).c_str()), 7);
    const std::vector<CZProcessor*> sticky = ops.Sticky(a);
    ASSERT_EQ(sticky.size(), 1u);
    EXPECT_TRUE(sticky[0]->IsKindOf(zcid::kPoseCns));
    // Already in place, a must not be moved by gaining its constraint.
    EXPECT_EQ(a->GetKS()->GetPosition(), (CZVector3{0, 0, 0}));
    EXPECT_EQ(web.SetWebParam("ZMO_RemoveStickyCnsFor", id(a).c_str()), 7);
    EXPECT_TRUE(ops.Sticky(a).empty());
}

}  // namespace macro_object_operations_test
