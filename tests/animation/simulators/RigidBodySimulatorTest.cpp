// The rigid-body simulator: on the scheduler's sub-steps in a built
// framework, a projectile and a damped slide against their explicit-Euler
// paths computed here in double; the intervals it refuses; forces acting
// in the next step only; the step it asks for; the channels its force
// writers drive; the base-snapshot election beside pose mixers; and its
// stream record, built here field by field.
#include "animation/simulators/RigidBodySimulator.h"

#include "animation/drivers/PoseMixer.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "host/PluginClasses.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rigid_body_simulator_test {

// Keeps the plugin classes' registration hook installed for as long as it lives. The framework has
// to be built within that time for its processors to be creatable by class id.
struct ZClassHook {
    ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
};

// A processor in the simulation subset that notes the clock time of every
// sub-step the scheduler runs.
class ZStepLog : public CZTestProcessor {
public:
    // The callback holds this and the clock, so the log must stay at its address and the clock
    // must outlive it.
    explicit ZStepLog(CZClock* clock) {
        timeStepped = true;
        onEvaluate = [this, clock] { times.push_back(clock->GetTime()); };
    }
    std::vector<float> times;
};

struct ZSimWorld {
    ZSimWorld() {
        object = f.AddObject("body");
        pose = dynamic_cast<CZFullKS*>(f.fw.Entities().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(pose, f.Index());
        object->SetKS(pose);
        sim = dynamic_cast<CZRigidBodySimulator*>(f.fw.Entities().CreateProcessor(zcid::kRigidBodySimulator));
        sim->SetObject(object);
        Clock()->SetPlaying(true);
        log = new ZStepLog(Clock());
        log->SetFramework(&f.fw);
        f.fw.Lifecycle().AddProcessorToWorld(log, f.Index(), true);
    }
    CZClock* Clock() { return f.fw.GetClock(); }
    // Kept apart from the constructor so that a test can set position, motion records, gravity and
    // damping before the simulator joins the graph.
    void Enable() { f.fw.Lifecycle().AddProcessorToWorld(sim, f.Index(), true); }
    // One tick of the update scheduler at 20 per second.
    void Tick() {
        // The delta is only queued here; evaluating the clock takes it up, and the graph update
        // then runs the processors against the new time. The three calls must stay in this order.
        Clock()->AddPendingDelta(0.05f);
        (void)Clock()->Evaluate();  // 7 while playing, 5555 stopped: the ticks check the motion
        f.fw.Scheduler().RunGraphUpdate();
    }
    // Entry 0 of the position's motion record is the velocity and entry 1 the acceleration. The
    // record must exist, as the pointer is not checked.
    CZVector3 Velocity() const { return (*pose->GetPositionAux())[0]; }

    // Declared before the framework because members are built in order: the hook must be in place
    // when f is constructed, and it is taken out only after f is gone.
    ZClassHook hook;
    ZBuiltFramework f;
    CZObject* object = nullptr;
    CZFullKS* pose = nullptr;
    CZRigidBodySimulator* sim = nullptr;
    ZStepLog* log = nullptr;
};

struct ZD3 {
    double x, y, z;
};

// The tolerance is 1e-5 up to a length of 1 and grows with the expected vector beyond that, since
// float errors grow with the value: a length of 100 allows 1e-3.
void ExpectNear(const CZVector3& got, const ZD3& want, const char* what) {
    const double scale = std::max(1.0, std::sqrt(want.x * want.x + want.y * want.y + want.z * want.z));
    EXPECT_NEAR(got.x, want.x, 1e-5 * scale) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5 * scale) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5 * scale) << what;
}

TEST(RigidBodySimulator, AProjectileFollowsTheEulerPathOverTheSchedulersSubSteps) {
    ZSimWorld w;
    w.pose->SetPosition({1.0f, 2.0f, -1.0f});
    w.pose->CreatePositionAux();
    w.pose->CreateScaleAux();
    (*w.pose->GetPositionAux())[0] = CZVector3{3.0f, 5.0f, 0.0f};  // set before enabling: it survives
    w.sim->SetGravity({0.0f, -9.81f, 0.0f});
    w.Enable();
    const ZD3 g{0.0, -9.81, 0.0}, x0{1.0, 2.0, -1.0}, v0{3.0, 5.0, 0.0};
    ZD3 p = x0, v = v0;
    // The reference path runs in double on the step times the scheduler really used, and not on a
    // nominal step, so it holds whatever way a tick is divided. last is the end of the previous
    // step.
    double last = w.Clock()->GetTime(), t = 0.0, sumH2 = 0.0;
    // Index of the first logged time not yet integrated; it carries over from tick to tick.
    size_t seen = 0;
    for (int tick = 0; tick < 12; ++tick) {
        SCOPED_TRACE(tick);
        w.Tick();
        const std::vector<float>& times = w.log->times;
        // The first tick is one step (no acceleration yet), then steps of at
        // most 0.01 s (the float division may make it six).
        if (tick == 0) {
            EXPECT_EQ(times.size() - seen, 1u);
        } else {
            EXPECT_GE(times.size() - seen, 5u);
        }
        for (; seen < times.size(); ++seen) {
            const double h = static_cast<double>(times[seen]) - last;
            if (tick > 0) {
                EXPECT_LE(h, 0.01 + 1e-6);
            }
            last = times[seen];
            // The position moves by the old velocity and only then does the velocity change.
            // Swapping these two lines would describe another integrator.
            p = {p.x + v.x * h, p.y + v.y * h, p.z + v.z * h};
            v = {v.x + g.x * h, v.y + g.y * h, v.z + g.z * h};
            t += h;
            sumH2 += h * h;
        }
        ExpectNear(w.pose->GetPosition(), p, "position");
        ExpectNear(w.Velocity(), v, "velocity");
        // The closed forms of the same recurrence.
        ExpectNear(w.Velocity(), {v0.x + g.x * t, v0.y + g.y * t, v0.z + g.z * t}, "v0 + g t");
        // Each step's velocity gain acts in the later steps only, so g is multiplied by the sum of
        // h_i h_j over pairs i < j, which is (t^2 - sum h^2)/2. Two steps of 0.01 give (0.0004 -
        // 0.0002)/2 = 0.0001, one step length times the other.
        const double k = 0.5 * (t * t - sumH2);
        ExpectNear(w.pose->GetPosition(),
                   {x0.x + v0.x * t + g.x * k, x0.y + v0.y * t + g.y * k, x0.z + v0.z * t},
                   "x0 + v0 t + g t^2/2 - g sum(h^2)/2");
        // Once the first step has stored the acceleration, the simulator asks for steps of 0.01 s
        // and the scheduler takes that up.
        if (tick > 0) {
            EXPECT_FLOAT_EQ(w.f.fw.GetScheduler()->GetSmallestMaxTimeStep(), 0.01f);
        }
    }
}

TEST(RigidBodySimulator, DampingLosesTheSameShareEveryStep) {
    ZSimWorld w;
    w.pose->SetPosition({0.5f, 0.0f, 0.0f});
    w.pose->CreatePositionAux();
    w.pose->CreateScaleAux();
    (*w.pose->GetPositionAux())[0] = CZVector3{2.0f, 0.0f, -1.0f};
    w.sim->SetLinearDamping(0.9f);
    w.Enable();
    for (int n = 1; n <= 20; ++n) {
        w.Tick();
        // Each tick logs a single time here, so entry n - 1 belongs to tick n; the first is
        // measured from 0.
        const double h = w.log->times[static_cast<size_t>(n - 1)] - (n == 1 ? 0.0 : w.log->times[n - 2]);
        ASSERT_NEAR(h, 0.05, 1e-6) << "no sub-steps without acceleration";
        // A step moves by the velocity and then scales it by 0.9, so n steps cover 0.05 (1 + 0.9 +
        // ... + 0.9^(n-1)). For n = 2 that is 0.095, which puts x at 0.5 + 0.19 = 0.69 and z at
        // -0.095.
        const double share = 0.05 * (1.0 - std::pow(0.9, n)) / (1.0 - 0.9);
        ExpectNear(w.pose->GetPosition(), {0.5 + 2.0 * share, 0.0, -1.0 * share},
                   "x0 + v0 h (1 - k^n)/(1 - k)");
    }
    EXPECT_EQ(w.log->times.size(), 20u);
}

// A simulator on its own pose and clock, evaluated by hand.
struct ZBareSim {
    // Start is called with the clock at 0, so the first At(t) integrates t seconds from rest.
    ZBareSim() {
        clock.SetPlaying(true);
        sim.SetPoseAndClock(&pose, &clock);
        sim.SetGravity({0.0f, -10.0f, 0.0f});
        sim.Start();
    }
    // Unlinks the simulator while the pose and the clock it refers to are still alive.
    ~ZBareSim() { sim.Reset(); }
    CZVector3 Velocity() const { return (*pose.GetPositionAux())[0]; }
    int32_t At(float t) {
        clock.SetTime(t);
        return sim.Evaluate();
    }
    CZClock clock;
    CZFullKS pose;
    CZRigidBodySimulator sim;
};

TEST(RigidBodySimulator, OnlyForwardIntervalsBetweenZeroAndOneSecondStep) {
    struct Case {
        const char* what;
        float from, to;
        bool playing, forward, steps;
    };
    // The limits are open at both ends: a dt of exactly 0 or exactly 1 s is refused.
    const Case cases[] = {
        {"0.1 s forward", 0.5f, 0.6f, true, true, true},      {"dt = 0", 0.5f, 0.5f, true, true, false},
        {"clock moved back", 0.5f, 0.2f, true, true, false},  {"dt = 1 s", 0.5f, 1.5f, true, true, false},
        {"dt > 1 s", 0.5f, 5.0f, true, true, false},          {"paused", 0.5f, 0.6f, false, true, false},
        {"playing backward", 0.5f, 0.6f, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZBareSim s;
        // Half a second at -10 gives a velocity of -5, while the position stays 0 because it moved
        // by the old velocity. The accepted case then moves by -5 x 0.1 = -0.5.
        ASSERT_EQ(s.At(c.from), 7);  // from 0: one step, velocity -5
        const CZVector3 p = s.pose.GetPosition();
        const int32_t counter = s.pose.GetChangeCounter();
        s.clock.SetPlaying(c.playing);
        s.clock.SetForward(c.forward);
        EXPECT_EQ(s.At(c.to), c.steps ? 7 : 5555);
        EXPECT_FLOAT_EQ(s.sim.GetLastTime(), s.clock.GetTime()) << "the last time moves on in every case";
        if (!c.steps) {
            EXPECT_TRUE(s.pose.GetPosition().IsEqual(p));
            EXPECT_EQ(s.pose.GetChangeCounter(), counter);
            // The acceleration stored by the earlier step must survive a refused interval
            // unchanged.
            EXPECT_FLOAT_EQ((*s.pose.GetPositionAux())[1].y, -10.0f);
        } else {
            EXPECT_FLOAT_EQ(s.pose.GetPositionY(), -0.5f);
        }
        // The next forward interval integrates from there.
        s.clock.SetPlaying(true);
        s.clock.SetForward(true);
        // Measured from wherever the clock now stands. After the move back to 0.2 this is 0.45,
        // earlier than the 0.5 already simulated, and it still counts as a forward interval of
        // 0.25 s.
        const float next = s.clock.GetTime() + 0.25f;
        EXPECT_EQ(s.At(next), 7);
    }
    // Lends its pose and its playing clock to a simulator that is not started; its own simulator
    // is stopped first.
    ZBareSim before;
    before.sim.Stop();
    CZRigidBodySimulator unstarted;
    unstarted.SetPoseAndClock(&before.pose, &before.clock);
    EXPECT_EQ(unstarted.Evaluate(), 5555) << "before Start the last time is FLT_MAX";
    unstarted.Reset();
}

TEST(RigidBodySimulator, FirstStepUsesTheOldVelocityAndZeroVelocityKeepsTheCounter) {
    ZBareSim s;
    // The first step has no velocity to move by, so the pose is unchanged and its counter must not
    // report a change. The second step moves it by -1 x 0.1, which raises the counter and marks
    // the matrix stale.
    const int32_t counter = s.pose.GetChangeCounter();
    ASSERT_EQ(s.At(0.1f), 7);
    EXPECT_TRUE(s.pose.GetPosition().IsEqual(CZVector3{})) << "moved by the old (zero) velocity";
    EXPECT_EQ(s.pose.GetChangeCounter(), counter);
    EXPECT_NEAR(s.Velocity().y, -1.0f, 1e-6f);
    ASSERT_EQ(s.At(0.2f), 7);
    EXPECT_NEAR(s.pose.GetPositionY(), -0.1f, 1e-6f);
    EXPECT_NEAR(s.Velocity().y, -2.0f, 1e-6f);
    EXPECT_NE(s.pose.GetChangeCounter(), counter);
    EXPECT_TRUE(s.pose.IsMatrixStale());
}

TEST(RigidBodySimulator, AForceActsInTheNextStepOnlyDividedByTheMass) {
    ZBareSim s;
    // Without gravity the acceleration comes from the added forces alone.
    s.sim.SetGravity({});
    // The mass only reaches the inverse mass through a stream.
    const ZBytes data =
        ZBytes().bits({false, false}).bits({false, false}).f32(0).f32(0).f32(0).f32(4.0f).f32(1.0f).f32(1.0f);
    CZIMemoryStream d;
    ZOpenStream(d, data.bytes, 5, 0, 7);
    ASSERT_EQ(s.sim.ReadData(d), 7);
    ASSERT_FLOAT_EQ(s.sim.GetInverseMass(), 0.25f);
    // The forces add up to (8, 0, 4), and times the inverse mass 0.25 that is an acceleration of
    // (2, 0, 1). Over 0.5 s the velocity becomes (1, 0, 0.5).
    s.sim.AddForce({8.0f, 0.0f, 0.0f});
    s.sim.AddForce({0.0f, 0.0f, 4.0f});
    ASSERT_EQ(s.At(0.5f), 7);
    EXPECT_FLOAT_EQ((*s.pose.GetPositionAux())[1].x, 2.0f);
    EXPECT_FLOAT_EQ((*s.pose.GetPositionAux())[1].z, 1.0f);
    EXPECT_FLOAT_EQ(s.Velocity().x, 1.0f);
    EXPECT_TRUE(s.sim.GetForceAccumulator().IsEqual(CZVector3{})) << "consumed by the step";
    // With the accumulator emptied the acceleration falls back to 0, while the velocity of 1
    // carries on and moves the pose by 0.5.
    ASSERT_EQ(s.At(1.0f), 7);
    EXPECT_FLOAT_EQ((*s.pose.GetPositionAux())[1].x, 0.0f) << "used once";
    EXPECT_FLOAT_EQ(s.Velocity().x, 1.0f);
    EXPECT_FLOAT_EQ(s.pose.GetPositionX(), 0.5f);
}

TEST(RigidBodySimulator, AMissingMotionRecordIsMadeNotWrittenThroughNull) {
    CZClock clock;
    clock.SetPlaying(true);
    CZFullKS pose;
    CZRigidBodySimulator sim;
    sim.SetPoseAndClock(&pose, &clock);
    sim.SetGravity({0.0f, 0.0f, 2.0f});
    clock.SetTime(0.0f);
    sim.Start();
    // Start has made the motion records, so their later loss must come from reading the pose.
    ASSERT_NE(pose.GetPositionAux(), nullptr);
    // The pose read again without motion records.
    CZFullKS plain;
    CZOMemoryStream out;
    ASSERT_EQ(plain.WriteData(out), 7);
    CZIMemoryStream in;
    ZOpenStream(in, out.Bytes(), 5, 0, 7);
    ASSERT_GE(pose.ReadData(in), 0);
    ASSERT_EQ(pose.GetPositionAux(), nullptr);
    clock.SetTime(0.5f);
    // The step has to make the record anew, and it starts from zero velocity: 2 x 0.5 = 1.
    EXPECT_EQ(sim.Evaluate(), 7);
    ASSERT_NE(pose.GetPositionAux(), nullptr);
    EXPECT_FLOAT_EQ((*pose.GetPositionAux())[0].z, 1.0f);
    sim.Reset();

    // With neither pose nor clock the evaluation is refused.
    CZRigidBodySimulator unlinked;
    EXPECT_EQ(unlinked.Evaluate(), 5555);
}

TEST(RigidBodySimulator, TheStepItAsksForFollowsTheAcceleration) {
    struct Case {
        CZVector3 acceleration, scaleAcceleration;
        bool records;
        float step;
    };
    const float none = CZProcessor::kNoMaxTimeStep;
    // The limit is 0.01 on the size of a single component, and reaching it is enough. The fifth
    // row is just under it in two components: its length of about 0.014 would pass, so the
    // components are judged one by one. The scale's acceleration counts as well, and its sign does
    // not matter.
    const Case cases[] = {
        {{}, {}, false, none},
        {{}, {}, true, none},
        {{0.0f, -9.81f, 0.0f}, {}, true, 0.01f},
        {{0.0f, 0.0f, 0.01f}, {}, true, 0.01f},
        {{0.0099f, -0.0099f, 0.0f}, {}, true, none},
        {{}, {-0.02f, 0.0f, 0.0f}, true, 0.01f},
    };
    for (const Case& c : cases) {
        CZFullKS pose;
        CZRigidBodySimulator sim;
        sim.SetPoseAndClock(&pose, nullptr);
        // The first row leaves the records out, which must read as no acceleration.
        if (c.records) {
            pose.CreatePositionAux();
            pose.CreateScaleAux();
            (*pose.GetPositionAux())[1] = c.acceleration;
            (*pose.GetScaleAux())[1] = c.scaleAcceleration;
        }
        EXPECT_EQ(sim.GetMaxTimeStep(), c.step) << c.acceleration.z << " " << c.scaleAcceleration.x;
        sim.Reset();
    }
}

TEST(RigidBodySimulator, PortsRelationsAndTheChannelsItsWritersDrive) {
    CZClock clock;
    CZFullKS pose;
    CZRigidBodySimulator sim;
    sim.SetPoseAndClock(&pose, &clock);
    EXPECT_TRUE(sim.IsKindOf(117) && sim.IsKindOf(60) && sim.IsKindOf(5) && sim.IsKindOf(4) &&
                sim.IsKindOf(1));
    EXPECT_EQ(sim.GetPriority(), 8000);
    // The bound for the pose input is one below the simulator's own priority; the clock's port
    // keeps the default.
    EXPECT_EQ(sim.GetInputBound(2), 7999);
    EXPECT_EQ(sim.GetInputBound(1), CZProcessor::kDefaultInputBound);
    EXPECT_EQ(ZGetInputPort(sim, 0).entity, &sim);
    EXPECT_EQ(ZGetInputPort(sim, 1).entity, &clock);
    EXPECT_EQ(ZGetInputPort(sim, 2).entity, &pose);
    EXPECT_EQ(ZGetOutputPort(sim, 0).entity, &pose);
    EXPECT_EQ(ZGetOutputPort(sim, 0).id, zparam::kAny);
    EXPECT_GE(pose.GetOutputProcessors().Find(&sim), 0);
    EXPECT_GE(clock.GetInputProcessors().Find(&sim), 0);

    // The position and orientation parameters, 40302000 and 40302001, do not depend on each other,
    // while 40302002, which drives both channels in the table further down, is related to
    // orientation whichever way round it is asked.
    const struct {
        CZParamID a, b;
        bool related;
    } relations[] = {{40302000, 40400000, true},
                     {40400000, 40302002, true},
                     {40302001, 40302002, true},
                     {40302002, 40302001, true},
                     {40302001, 40302000, false},
                     {40302000, 40302001, false},
                     {-2, 5, true},
                     {40400002, 40302001, false}};
    for (const auto& r : relations) EXPECT_EQ(sim.ParamsRelated(r.a, r.b), r.related) << r.a << " " << r.b;

    EXPECT_EQ(sim.GetDrivenChannels(false), 0);
    const struct {
        CZParamID port;
        int32_t bits;
    } ports[] = {{40302000, zposechannel::kPosition},
                 {40302001, zposechannel::kOrientation},
                 {40302002, zposechannel::kPosition | zposechannel::kOrientation},
                 {-2, zposechannel::kAll},
                 {40400004, 0}};
    for (const auto& port : ports) {
        CZTestProcessor writer;
        // Connecting a writer is not enough. Its channels count only after the graph has enabled
        // it, which is why the same question is asked before and after.
        writer.Writes(&sim, port.port);
        EXPECT_EQ(sim.GetDrivenChannels(false), 0) << "an inactive writer drives nothing";
        CZPDG graph;
        graph.AddProcessor(&writer);
        graph.EnableProcessor(&writer);
        EXPECT_EQ(sim.GetDrivenChannels(false), port.bits) << port.port;
        // Takes the writer out while both it and the graph still exist.
        graph.RemoveProcessor(&writer);
    }
    sim.Reset();
    EXPECT_EQ(pose.GetOutputProcessors().Find(&sim), -1);
}

TEST(RigidBodySimulator, TheBaseSnapshotGoesToTheHighestWriterOfThePose) {
    CZClock clock;
    CZFullKS pose;
    CZPoseMixer low, high;
    low.SetTarget(&pose, 2000);
    CZRigidBodySimulator sim;
    sim.SetPoseAndClock(&pose, &clock);
    // The mixer starts first, yet the simulator is already linked to the pose at 8000 against the
    // mixer's 2000. Being linked is enough to outrank it, even before being started.
    low.Start();
    EXPECT_FALSE(low.HoldsBaseSnapshot()) << "the simulator writes the pose at a higher priority";
    sim.Start();
    EXPECT_TRUE(sim.HoldsBaseSnapshot());
    high.SetTarget(&pose, 10000);
    high.Start();
    EXPECT_TRUE(high.HoldsBaseSnapshot());
    EXPECT_FALSE(sim.HoldsBaseSnapshot()) << "the 10000 mixer took it";
    // The snapshot must pass to the highest remaining writer at the moment of stopping, although
    // the mixer is still linked to the pose.
    high.Stop();
    EXPECT_TRUE(sim.HoldsBaseSnapshot()) << "the stopping mixer is passed over";
    high.Reset();
    // With the 10000 mixer unlinked and the simulator stopping, the 2000 mixer is the only writer
    // left to take the snapshot.
    sim.Stop();
    EXPECT_TRUE(low.HoldsBaseSnapshot());
    EXPECT_FALSE(sim.HoldsBaseSnapshot());

    // While holding it, a re-written pose keeps its counters.
    sim.Start();
    ASSERT_TRUE(sim.HoldsBaseSnapshot());
    // The two writes below bring the position back to where it started. The holder compares the
    // pose with its snapshot and takes back the counter change, so nothing downstream is told of a
    // movement that did not happen.
    const int32_t counter = pose.GetChangeCounter();
    pose.SetPosition({1.0f, 0.0f, 0.0f});
    pose.SetPosition({0.0f, 0.0f, 0.0f});
    // The simulator started at time 0, so this interval is empty and no step is made; the counter
    // is put right all the same.
    clock.SetTime(0.0f);
    EXPECT_EQ(sim.Evaluate(), 5555);
    EXPECT_EQ(pose.GetChangeCounter(), counter);
    sim.Reset();
    low.Reset();
    high.Reset();
}

TEST(RigidBodySimulator, TheRecordIsReadAndWrittenBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZFullKS pose;
    CZTestEntity other;
    // The addresses stand in for pointers in the reference stream. The second entity is there to
    // be found under a valid address while being of the wrong class.
    pose.SetStreamAddress(31);
    other.SetStreamAddress(32);
    fw.fake.entities[31] = &pose;
    fw.fake.entities[32] = &other;
    // Entity (named "r"), processor flags (gizmo visible), gravity, mass,
    // linear and angular damping.
    const ZBytes data = ZBytes()
                            .bits({true, false})
                            .u8('r')
                            .u8(0)
                            .bits({false, true})
                            .f32(0.5f)
                            .f32(-9.81f)
                            .f32(0.0f)
                            .f32(2.0f)
                            .f32(0.75f)
                            .f32(0.5f);
    const ZBytes refs = ZBytes().i32(31);
    CZRigidBodySimulator sim;
    sim.SetFramework(&fw);
    CZIMemoryStream d, r;
    ZOpenStream(d, data.bytes, 5, 0, 7);
    ZOpenStream(r, refs.bytes, 5, 0, 7);
    // Reading the mass also sets the inverse mass, here 1 / 2 = 0.5.
    ASSERT_EQ(sim.ReadData(d), 7);
    EXPECT_EQ(d.BytesRemaining(), 0);
    ASSERT_GE(sim.ReadRefs(r), 0);
    EXPECT_EQ(sim.GetPose(), &pose);
    EXPECT_FLOAT_EQ(sim.GetGravity().y, -9.81f);
    EXPECT_FLOAT_EQ(sim.GetMass(), 2.0f);
    EXPECT_FLOAT_EQ(sim.GetInverseMass(), 0.5f);
    EXPECT_FLOAT_EQ(sim.GetLinearDamping(), 0.75f);
    EXPECT_FLOAT_EQ(sim.GetAngularDamping(), 0.5f);
    EXPECT_TRUE(sim.IsGizmoVisible());
    CZOMemoryStream out, outRefs;
    ASSERT_EQ(sim.WriteData(out), 7);
    EXPECT_EQ(out.Bytes(), data.bytes);
    ASSERT_GE(sim.WriteRefs(outRefs), 0);
    EXPECT_EQ(outRefs.Bytes(), refs.bytes);

    // Every truncation fails; a mass of 0 keeps the inverse mass.
    for (size_t n = 0; n < data.bytes.size(); ++n) {
        // A fresh simulator for each prefix, from no bytes up to one short of the full record, so
        // no earlier read can hide a failure.
        CZRigidBodySimulator cut;
        const std::vector<uint8_t> bytes(data.bytes.begin(), data.bytes.begin() + static_cast<long>(n));
        CZIMemoryStream s;
        ZOpenStream(s, bytes, 5, 0, 7);
        EXPECT_LT(cut.ReadData(s), 0) << n;
    }
    // The read succeeds, but a mass of 0 has no inverse, so the 0.5 from the record read before
    // stays in use.
    ZBytes zeroMass = ZBytes().bits({false, false}).bits({false, false});
    zeroMass.f32(0).f32(0).f32(0).f32(0.0f).f32(1).f32(1);
    CZIMemoryStream z;
    ZOpenStream(z, zeroMass.bytes, 5, 0, 7);
    ASSERT_EQ(sim.ReadData(z), 7);
    EXPECT_FLOAT_EQ(sim.GetInverseMass(), 0.5f);

    // A reference of another class leaves it unlinked; it then does nothing.
    CZRigidBodySimulator wrong;
    wrong.SetFramework(&fw);
    const ZBytes other32 = ZBytes().i32(32);
    CZIMemoryStream bad;
    ZOpenStream(bad, other32.bytes, 5, 0, 7);
    // The address resolves, but to an entity that is not a pose. The read reports an error, and
    // the simulator must be left without a link and not with one of the wrong type.
    EXPECT_EQ(wrong.ReadRefs(bad), -4);
    EXPECT_EQ(wrong.GetPose(), nullptr);
    EXPECT_EQ(wrong.Evaluate(), 5555);
    sim.Reset();
}

}  // namespace rigid_body_simulator_test
