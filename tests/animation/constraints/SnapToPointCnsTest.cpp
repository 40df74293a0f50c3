// Snap-to-point constraint. In a built framework, on a clock stepped by
// uneven frames through the real mixer: after every evaluation the snap
// point lies at P0 + e (W - P0) and the orientation is Eigen's
// slerp(Q0, T, e), e the S-curve worked out here in double; a transition of
// 0 lands at once; a target moved during the transition is reached at
// e = 1; a clock going back adds no time. Then the target choice (ties,
// locking) in one table, the time-dependency count, the parameters with
// their selection flags, and the records from hand-built bytes.
#include "animation/constraints/SnapToPointCns.h"

#include "animation/AnimationClassIds.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "host/PluginClasses.h"
#include "scene/objects/NullObject.h"
#include "scene/world/Clock.h"
#include "scene/world/World.h"
#include "tests/animation/ObjectGraphTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace snap_to_point_cns_test {

using V3 = Eigen::Vector3d;

V3 D(const CZVector3& v) {
    return {v.x, v.y, v.z};
}
Eigen::Quaterniond Q(const CZOrientation& o) {
    const CZQuat q = o.GetQuat();
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized();
}
CZOrientation Ori(const Eigen::Quaterniond& q) {
    CZOrientation o;
    o.SetQuat(CZQuat{float(q.w()), float(q.x()), float(q.y()), float(q.z())});
    return o;
}
// The eased S-curve in double.
double SCurve(double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return 0.7 / (1 + std::exp(6 - 12 * x)) + 0.3 * (1 + std::sin(M_PI * x - M_PI / 2)) / 2;
}

struct ZGraph : zobjectgraph::ZObjectGraph {
    CZSnapToPointCns* Snap(CZObject* object, float transition) {
        auto* cns = dynamic_cast<CZSnapToPointCns*>(f.fw.Entities().CreateProcessor(zcid::kSnapToPointCns));
        cns->Setup(object->GetKS(), f.fw.Animation().GetPoseMixer(object->GetKS(), 2000, true));
        cns->SetTransitionTime(transition);
        return cns;
    }
    void Enable(CZSnapToPointCns* cns) {
        f.fw.Lifecycle().AddProcessorToWorld(cns, f.Index(), true);
        cns->Start();
    }
    void StepTo(float t) {
        time = t;
        f.fw.GetClock()->SetTime(time);
        f.fw.Scheduler().RunGraphUpdate();
    }
};

TEST(SnapToPointCnsGraph, TheObjectGlidesAlongTheSCurveWhateverTheFrameTimes) {
    std::mt19937 rng(7141);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::normal_distribution<double> n(0.0, 1.0);
    auto v = [&] { return CZVector3{u(rng), u(rng), u(rng)}; };
    auto q = [&] { return Eigen::Quaterniond(n(rng), n(rng), n(rng), n(rng)).normalized(); };
    for (int round = 0; round < 6; ++round) {
        ZGraph g;
        g.StepTo(1.0f);
        CZObject* object = g.Add(v());
        CZObject* base = g.Add(v());
        CZFullKS* pose = object->GetKS();
        pose->SetOrientation(Ori(q()));
        pose->SetScale({1.5f, 0.75f, 1.0f});
        base->GetKS()->SetOrientation(Ori(q()));
        const float duration = 0.4f + 0.1f * static_cast<float>(round);
        CZSnapToPointCns* cns = g.Snap(object, duration);
        cns->SetVct3(zsnapcns::kSnapPoint, 0, v());
        cns->AddTarget(base->GetKS(), v(), Ori(q()));
        g.Enable(cns);
        // The first evaluation chooses the target and starts the transition.
        const float t0 = 1.013f;
        g.StepTo(t0);
        EXPECT_EQ(cns->GetCurrentTarget(), 0);
        CZVector3 start;
        cns->GetVct3(zsnapcns::kSnapPoint, 3, start);
        const V3 w = D(cns->GetTargetWorldPosition(0));
        const Eigen::Quaterniond q0 = Q(pose->GetOrientationRef());
        const Eigen::Quaterniond t = Q(cns->GetTargetWorldOrientation(0));
        // Uneven frames, one of them long, past the end of the transition.
        float now = t0;
        for (float dt : {0.051f, 0.002f, 0.09f, 0.033f, 0.17f, 0.021f, 0.3f, 0.4f, 0.05f}) {
            now += dt;
            g.StepTo(now);
            const double e = SCurve((double(now) - double(t0)) / duration);
            CZVector3 snap;
            cns->GetVct3(zsnapcns::kSnapPoint, 3, snap);
            const V3 expected = D(start) + e * (w - D(start));
            EXPECT_LT((D(snap) - expected).norm(), 1e-5) << "round " << round << " t " << now;
            const Eigen::Quaterniond o = Q(pose->GetOrientationRef());
            EXPECT_GT(std::fabs(o.dot(q0.slerp(e, t))), 1.0 - 1e-9) << "round " << round << " t " << now;
            EXPECT_NEAR(cns->GetProgress(), e, 1e-6);
        }
        EXPECT_EQ(cns->GetProgress(), 1.0f);
    }
}

TEST(SnapToPointCnsGraph, LandingAtOnceFollowingAMovingTargetAndAClockGoingBack) {
    ZGraph g;
    g.StepTo(2.0f);
    CZObject* object = g.Add({0.0f, 0.0f, 0.0f});
    CZObject* base = g.Add({5.0f, 0.0f, 0.0f});
    CZSnapToPointCns* cns = g.Snap(object, 0.0f);
    cns->AddTarget(base->GetKS(), {0.0f, 1.0f, 0.0f}, CZOrientation{});
    g.Enable(cns);
    g.StepTo(2.01f);
    EXPECT_TRUE(object->GetKS()->GetPosition().IsNear({5.0f, 1.0f, 0.0f}, 1e-6f)) << "transition 0: at once";

    // A target that moves during the transition is reached at e = 1.
    cns->SetTransitionTime(1.0f);
    cns->Start();
    base->GetKS()->SetPosition({0.0f, 0.0f, 4.0f});
    g.StepTo(2.3f);
    g.StepTo(2.4f);
    const CZVector3 midway = object->GetKS()->GetPosition();
    EXPECT_FALSE(midway.IsNear({0.0f, 1.0f, 4.0f}, 0.1f));
    // The clock goes back: no time is added, the object stays.
    const float elapsed = cns->GetElapsed();
    EXPECT_NEAR(elapsed, 0.1f, 1e-6);
    g.StepTo(2.1f);
    EXPECT_EQ(cns->GetElapsed(), elapsed);
    EXPECT_EQ(object->GetKS()->GetPosition(), midway);
    base->GetKS()->SetPosition({-3.0f, 0.0f, 1.0f});
    g.StepTo(2.6f);
    g.StepTo(3.5f);
    EXPECT_EQ(cns->GetProgress(), 1.0f);
    EXPECT_TRUE(object->GetKS()->GetPosition().IsNear({-3.0f, 1.0f, 1.0f}, 1e-5f));
}

// ---------------------------------------------------------------------------
// Without a graph: the choice of target, the count and the parameters.

struct ZSetup {
    ZSetup() {
        mixer.SetTarget(&pose, 2000);
        cns.SetFramework(&fw);
        cns.Setup(&pose, &mixer);
    }
    ~ZSetup() {
        cns.Reset();
        mixer.Reset();
    }
    int32_t Commit() {
        const int32_t r = cns.Evaluate();
        EXPECT_EQ(zr::kOk, mixer.Evaluate());
        return r;
    }
    ZFakeRoleFramework<ZFakeSchedulerServices> fw;
    CZFullKS pose, a, b, c;
    CZPoseMixer mixer;
    CZSnapToPointCns cns;
};

TEST(SnapToPointCns, TheTargetChoiceTiesAndTheLockedChoice) {
    struct Row {
        const char* what;
        bool unlock;            // UnlockTargetChoice before the evaluations
        CZVector3 secondAfter;  // where target 1 goes after the first evaluation
        int32_t first, second;  // the current target after each evaluation
    };
    // Targets 0 at (+2, 0, 0) and 1 at (-2, 0, 0): a tie; target 2 far away.
    for (const Row& row : {Row{"a tie goes to the lower index", false, {-2, 0, 0}, 0, 0},
                           Row{"locked: the target is kept", false, {-0.5f, 0, 0}, 0, 0},
                           Row{"unlocked: the nearest is chosen again", true, {-0.5f, 0, 0}, 0, 1}}) {
        ZSetup s;
        s.cns.SetTransitionTime(0.0f);
        s.cns.AddTarget(&s.a, {2, 0, 0}, CZOrientation{});
        s.cns.AddTarget(&s.b, {-2, 0, 0}, CZOrientation{});
        s.cns.AddTarget(&s.c, {50, 0, 0}, CZOrientation{});
        if (row.unlock) s.cns.UnlockTargetChoice();
        // The object does not move (weight 0), so distances stay as set.
        s.cns.SetFloat(40001000, 0, 0.0f);
        EXPECT_EQ(s.Commit(), 7) << row.what;
        EXPECT_EQ(s.cns.GetCurrentTarget(), row.first) << row.what;
        s.b.SetPosition(row.secondAfter + CZVector3{2, 0, 0});
        EXPECT_EQ(s.Commit(), 7);
        EXPECT_EQ(s.cns.GetCurrentTarget(), row.second) << row.what;
    }
    // No targets: nothing to do. On the target already: 7 and no move.
    ZSetup s;
    EXPECT_EQ(s.cns.Evaluate(), 5555);
    s.cns.AddTarget(&s.a, {0, 0, 0}, CZOrientation{});
    EXPECT_EQ(s.cns.Evaluate(), 7);
    EXPECT_EQ(s.mixer.GetContributorCount(), 1);
    ASSERT_EQ(zr::kOk, s.mixer.Evaluate());
    EXPECT_EQ(s.pose.GetPosition(), (CZVector3{0, 0, 0}));
}

TEST(SnapToPointCns, ATimeDependencyChangeIsCountedOnce) {
    ZSetup s;
    EXPECT_TRUE(s.cns.IsTimeDependent());
    for (float t : {0.7f, 0.0f, -1.0f, 0.0f, 0.3f, 0.9f, std::nanf("")})
        s.cns.SetFloat(zsnapcns::kTransitionTime, 0, t);
    ASSERT_EQ(s.fw.fake.activeCounts.size(), 3u);
    EXPECT_EQ(s.fw.fake.activeCounts[0], std::make_pair(static_cast<CZProcessor*>(&s.cns), false));
    EXPECT_EQ(s.fw.fake.activeCounts[1], std::make_pair(static_cast<CZProcessor*>(&s.cns), true));
    EXPECT_EQ(s.fw.fake.activeCounts[2], std::make_pair(static_cast<CZProcessor*>(&s.cns), false));
    EXPECT_EQ(s.cns.GetTransitionTime(), 0.0f) << "NaN as 0";
}

TEST(SnapToPointCns, ParametersSpacesAndPerTargetSelection) {
    ZSetup s;
    s.pose.SetPosition({1, 0, 0});
    s.a.SetPosition({0, 0, 3});
    CZOrientation quarter;
    quarter.SetFromAxisAngle({0, 0, 1}, 1.5707964f);
    s.a.SetOrientation(quarter);
    s.cns.AddTarget(&s.a, {1, 0, 0}, CZOrientation{});
    s.cns.AddTarget(&s.b, {0, 0, 0}, CZOrientation{});
    EXPECT_EQ(s.cns.GetParamCount(zsnapcns::kTargetPosition), 2);
    EXPECT_EQ(s.cns.GetParamCount(zsnapcns::kTargetOrientation), 2);
    EXPECT_EQ(s.cns.GetParamCount(zsnapcns::kSnapPoint), 1);
    EXPECT_FALSE(s.cns.IsParamObjectIndependent(zsnapcns::kSnapPoint));
    EXPECT_TRUE(s.cns.IsParamObjectIndependent(zsnapcns::kTargetPosition));
    CZVector3 world;
    s.cns.GetVct3At(zsnapcns::kTargetPosition, 0, 3, world);
    EXPECT_TRUE(world.IsNear({0, 1, 3}, 1e-6f));
    s.cns.SetVct3At(zsnapcns::kTargetPosition, 0, 3, {0, 2, 3});
    EXPECT_TRUE(s.cns.GetTarget(0)->position.IsNear({2, 0, 0}, 1e-6f));
    // The orientation's auxiliary vector is the target position.
    s.cns.GetParamAuxAt(zsnapcns::kTargetOrientation, 0, 3, world);
    EXPECT_TRUE(world.IsNear({0, 2, 3}, 1e-6f));
    CZOrientation o;
    s.cns.GetOriAt(zsnapcns::kTargetOrientation, 0, 3, o);
    EXPECT_TRUE(o.IsNear(quarter, 1e-3f));
    s.cns.SetOriAt(zsnapcns::kTargetOrientation, 0, 3, CZOrientation{});
    CZOrientation back;
    back.SetInverse(quarter);
    EXPECT_TRUE(s.cns.GetTarget(0)->orientation.IsNear(back, 1e-3f));
    s.cns.SetVct3(zsnapcns::kSnapPoint, 3, {4, 0, 0});
    EXPECT_EQ(s.cns.GetSnapPoint(), (CZVector3{3, 0, 0}));

    // Per-target flags: by id and element; any of them marks the entity.
    EXPECT_FALSE(s.cns.HasMarkedParams());
    for (CZParamID id :
         {zsnapcns::kTargetSelection, zsnapcns::kTargetPosition, zsnapcns::kTargetOrientation}) {
        EXPECT_EQ(s.cns.MarkParam(id, 1), 0);
        EXPECT_TRUE(s.cns.IsParamMarked(id, 1));
        EXPECT_FALSE(s.cns.IsParamMarked(id, 0));
        EXPECT_TRUE(s.cns.HasMarkedParams());
        EXPECT_LT(s.cns.MarkParam(id, 2), 0) << "no such target";
        s.cns.UnmarkParam(id, 1);
        EXPECT_FALSE(s.cns.HasMarkedParams());
    }
    s.cns.MarkParam(zsnapcns::kSnapPoint, 0);
    EXPECT_TRUE(s.cns.IsParamMarked(zsnapcns::kSnapPoint, 0));
    EXPECT_TRUE(s.cns.HasMarkedParams());

    // Ports: itself, the pose, each reference; the pose bounded below 2000.
    EXPECT_EQ(s.cns.GetInputCount(), 4);
    EXPECT_EQ(ZGetInputPort(s.cns, 1).entity, &s.pose);
    EXPECT_EQ(ZGetInputPort(s.cns, 3).entity, &s.b);
    EXPECT_EQ(ZGetInputPort(s.cns, 3).id, -2);
    EXPECT_EQ(s.cns.GetInputBound(1), 1999);
    EXPECT_EQ(ZGetOutputPort(s.cns, 0).id, 40400006);
    EXPECT_GE(s.b.GetInputProcessors().Find(&s.cns), 0);

    // A user edit with a current target makes the present place the snapped one.
    EXPECT_FALSE(s.cns.OnWatchedParamEdited(0, 0));
    s.cns.SetTransitionTime(0.0f);
    s.cns.SetFloat(40001000, 0, 0.0f);
    ASSERT_EQ(zr::kOk, s.cns.Evaluate());
    ASSERT_EQ(zr::kOk, s.mixer.Evaluate());
    ASSERT_EQ(s.cns.GetCurrentTarget(), 1);
    EXPECT_TRUE(s.cns.OnWatchedParamEdited(0, 0));
    EXPECT_EQ(s.cns.GetSnapPoint(), (CZVector3{-1, 0, 0}));
}

// ---------------------------------------------------------------------------
// Records with 0, 1 and 3 targets.

enum Address : int32_t { kPose = 11, kMixer = 12, kRef0 = 13, kRef1 = 14, kRef2 = 15 };

ZBytes Header() {
    // Named "s", processor flags, mix weight, no thresholds.
    return ZBytes().bits({true, false}).u8('s').u8(0).bits({false, true}).f32(1.0f).u8(0);
}

TEST(SnapToPointCnsRecords, RecordsWithZeroOneAndThreeTargets) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose, r0, r1, r2;
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 2000);
    CZEntity* all[] = {&pose, &mixer, &r0, &r1, &r2};
    for (int32_t i = 0; i < 5; ++i) {
        static_cast<CZIOEntity*>(all[i])->SetStreamAddress(kPose + i);
        fw.fake.entities[kPose + i] = all[i];
    }
    // Targets: position, orientation as Euler angles (flag 1) or as a
    // quaternion (flag 2).
    const ZBytes t0 = ZBytes().floats({1, 2, 3}).u8(1).floats({0.5f, 0, 0});
    const ZBytes t1 = ZBytes().floats({0, 0, 0}).u8(2).floats({0, 0, 1, 0});
    const ZBytes t2 = ZBytes().floats({-1, 0, 4}).u8(1).floats({0, 0, 0});
    struct Case {
        std::vector<ZBytes> targets;
    };
    for (const Case& c : {Case{{}}, Case{{t0}}, Case{{t0, t1, t2}}}) {
        const int32_t n = static_cast<int32_t>(c.targets.size());
        ZBytes data = Header();
        data.f32(0.25f).floats({0.5f, 0.0f, -0.5f}).i32(n);
        ZBytes refs = ZBytes().i32(kPose).i32(kMixer);
        for (int32_t i = 0; i < n; ++i) {
            data.append(c.targets[static_cast<size_t>(i)]);
            refs.i32(kRef0 + i);
        }
        {
            CZSnapToPointCns cns;
            cns.SetFramework(&fw);
            CZIMemoryStream d, r;
            ZOpenStream(d, data.bytes);
            ZOpenStream(r, refs.bytes);
            ASSERT_EQ(cns.ReadData(d), 7) << n;
            ASSERT_EQ(cns.ReadRefs(r), 7) << n;
            EXPECT_EQ(cns.GetTargetCount(), n);
            EXPECT_EQ(cns.GetTransitionTime(), 0.25f);
            EXPECT_EQ(cns.GetSnapPoint(), (CZVector3{0.5f, 0.0f, -0.5f}));
            if (n > 0) {
                EXPECT_EQ(cns.GetTarget(0)->position, (CZVector3{1, 2, 3}));
                EXPECT_EQ(cns.GetReferencePose(n - 1), all[1 + n]);
                EXPECT_GE(static_cast<CZIOEntity*>(all[1 + n])->GetInputProcessors().Find(&cns), 0);
            }
            if (n == 3) {
                EXPECT_TRUE(cns.GetTarget(1)->orientation.IsNear(Ori(Eigen::Quaterniond(0, 0, 1, 0)), 1e-3f));
            }
            EXPECT_EQ(mixer.GetContributorCount(), 1);
            CZOMemoryStream out, outRefs;
            ASSERT_EQ(cns.WriteData(out), 7);
            EXPECT_EQ(out.Bytes(), data.bytes) << n;
            ASSERT_EQ(cns.WriteRefs(outRefs), 7);
            EXPECT_EQ(outRefs.Bytes(), refs.bytes);
            cns.Reset();
            EXPECT_EQ(mixer.GetContributorCount(), 0);
        }
        // Every truncation fails (and leaks nothing).
        for (size_t k = 0; k < data.bytes.size(); ++k) {
            CZSnapToPointCns cns;
            CZIMemoryStream d;
            const std::vector<uint8_t> cut(data.bytes.begin(), data.bytes.begin() + static_cast<long>(k));
            ZOpenStream(d, cut);
            EXPECT_LT(cns.ReadData(d), 0) << n << " cut at " << k;
        }
        if (n > 0) {
            // A reference of the wrong class: -4, nothing linked.
            ZBytes bad = ZBytes().i32(kPose).i32(kMixer).i32(kMixer);
            for (int32_t i = 1; i < n; ++i) bad.i32(kRef0);
            CZSnapToPointCns cns;
            cns.SetFramework(&fw);
            CZIMemoryStream d, r;
            ZOpenStream(d, data.bytes);
            ZOpenStream(r, bad.bytes);
            ASSERT_EQ(cns.ReadData(d), 7);
            EXPECT_EQ(cns.ReadRefs(r), -4);
            EXPECT_EQ(mixer.GetContributorCount(), 0);
        }
    }
    // A count the remaining bytes cannot hold fails before allocating; a
    // negative transition time reads as 0.
    for (int32_t n : {2, 1000, 0x7fffffff}) {
        ZBytes data = Header();
        data.f32(-1.0f).floats({0, 0, 0}).i32(n).append(t0);
        CZSnapToPointCns cns;
        CZIMemoryStream d;
        ZOpenStream(d, data.bytes);
        EXPECT_EQ(cns.ReadData(d), -4) << n;
        EXPECT_EQ(cns.GetTransitionTime(), 0.0f);
    }
    mixer.Reset();
}

}  // namespace snap_to_point_cns_test
