// The spring damper: its parameter clamps; a mass on the real rigid-body
// simulator following the analytic damped oscillator (stiffness k/2,
// damping c/2, as the spring's 0.5 makes them) with the error shrinking
// with the step; the force's size and side; what it refuses; the rest length
// an interactive move re-captures; and its record, built here field by field.
#include "animation/simulators/SpringDamper.h"

#include "animation/simulators/RigidBodySimulator.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/Clock.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace spring_damper_test {

// A body on a rigid-body simulator tied by a spring to a fixed anchor at
// the origin, stepped by hand: the spring before the simulator, as the
// update graph orders them.
struct ZRig {
    // The body, anchor and simulator start unlinked; Setup ties them together with no second
    // simulator. Nothing is started here, so a test can still set positions, rest length and
    // damping before it calls Start, or leave Start out altogether.
    ZRig() {
        clock.SetPlaying(true);
        sim.SetPoseAndClock(&body, &clock);
        spring.Setup(&body, &anchor, &sim, nullptr, &clock);
    }
    // Both resets run before any member is destroyed, so the links are taken apart while every
    // object they touch still exists. The spring goes first because it is the one holding on to
    // the simulator.
    ~ZRig() {
        spring.Reset();
        sim.Reset();
    }
    void Start() {
        sim.Start();
        spring.Start();
    }
    // Evaluates the spring first so that its force is already in the accumulator when the
    // simulator integrates the same step. The simulator's result is checked here, the spring's is
    // handed back: 7 where a force was applied, 5555 where the step was skipped.
    int32_t Step(float t) {
        clock.SetTime(t);
        const int32_t r = spring.Evaluate();
        EXPECT_EQ(zr::kOk, sim.Evaluate());
        return r;
    }
    CZClock clock;
    CZFullKS body, anchor;
    CZRigidBodySimulator sim;
    CZSpringDamper spring;
};

TEST(SpringDamper, ParametersClampOnSetAndAnswerTheirValues) {
    struct Case {
        CZParamID id;
        float set, stored;
    };
    // Stiffness is held to 0..1000 and damping to 0..200, so 2000 is stored as 1000 and 500 as
    // 200, while 320.5 and 12.25 pass unchanged. A negative rest length becomes 0. The NAN row
    // matters because NaN compares false with everything, so a plain "less than 0" test would let
    // it through.
    const Case cases[] = {
        {zspring::kStiffness, 2000.0f, 1000.0f}, {zspring::kStiffness, -5.0f, 0.0f},
        {zspring::kStiffness, 320.5f, 320.5f},   {zspring::kDamping, 500.0f, 200.0f},
        {zspring::kDamping, -1.0f, 0.0f},        {zspring::kDamping, 12.25f, 12.25f},
        {zspring::kRestLength, -1.0f, 0.0f},     {zspring::kRestLength, 2.5f, 2.5f},
        {zspring::kRestLength, NAN, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new spring for each row, so that a value left by an earlier row cannot make a later
        // one pass.
        CZSpringDamper spring;
        EXPECT_EQ(spring.GetParamType(c.id), CZValueKind::Float);
        spring.SetFloat(c.id, 0, c.set);
        EXPECT_EQ(spring.GetFloat(c.id, 0), c.stored);
    }
    CZSpringDamper spring;
    EXPECT_EQ(spring.GetStiffness(), 150.0f);
    EXPECT_EQ(spring.GetDamping(), 10.0f);
    EXPECT_EQ(spring.GetRestLength(), 0.0f) << "a spring made in code rests at length 0";
    // The largest float stands for "no time recorded yet": the first interval computed from it is
    // negative, which Evaluate refuses.
    EXPECT_EQ(spring.GetLastTime(), 3.4028235e38f);
    // The mix weight is reached through the same SetFloat as the spring's own parameters, so ids
    // the spring does not handle itself must still arrive.
    spring.SetFloat(40001000, 0, 0.25f);
    EXPECT_EQ(spring.GetMixWeight(), 0.25f);
    for (int32_t id : {1, 4, 5, 60, 61, 63, 119}) EXPECT_TRUE(spring.IsKindOf(id)) << id;
    // Guards against an IsKindOf that answers true to everything.
    EXPECT_FALSE(spring.IsKindOf(117));
}

// The damped oscillator y'' + (c/2m) y' + (k/2m) y = 0 from y(0) = y0,
// y'(0) = v0; the largest error of the simulated stretch over 3 s, as a
// share of the amplitude.
double OscillatorError(float dt, double y0, double v0Set) {
    // These must equal what the rig really uses: k and c repeat the spring's defaults, which are
    // not set below, and m is the mass the simulator has without being told. Changing a default
    // means changing it here too.
    const double k = 150.0, c = 10.0, m = 1.0, rest = 1.0;
    // With the values above w0 is sqrt(75) = 8.66, gamma is 2.5 and wd is sqrt(68.75) = 8.29. The
    // solution below holds only for the underdamped case, w0 > gamma; otherwise wd would be the
    // root of a negative number.
    const double w0 = std::sqrt(k / (2.0 * m)), gamma = c / (4.0 * m),
                 wd = std::sqrt(w0 * w0 - gamma * gamma);
    // The start sets the previous length to the rest length: a stretched
    // spring's first damping term is the impulse -c·y0/(2m).
    const double v0 = v0Set - c * y0 / (2.0 * m);
    // Fits a and b to the start: y(0) = a and y'(0) = wd·b - gamma·a = v0. For y0 = 0.5 at rest,
    // v0 is -2.5 and b is (-2.5 + 1.25) / 8.29 = -0.15.
    const double a = y0, b = (v0 + gamma * a) / wd;
    // Scale for the relative error: 0.5 for the stretched case, 2 / 8.29 = 0.24 for the moving
    // one. At least one of y0 and v0Set must be nonzero, as the result is divided by this.
    const double amplitude = std::max(std::abs(y0), std::abs(v0Set) / wd);
    ZRig rig;
    rig.body.SetPosition({static_cast<float>(rest + y0), 0.0f, 0.0f});
    // The first auxiliary vector of the position carries the starting velocity, so it has to be
    // created before it is written below.
    rig.body.CreatePositionAux();
    rig.body.CreateScaleAux();
    (*rig.body.GetPositionAux())[0] = CZVector3{static_cast<float>(v0Set), 0.0f, 0.0f};
    // Must precede Start, which copies the rest length into the previous length; the impulse
    // worked into v0 above depends on that.
    rig.spring.SetRestLength(static_cast<float>(rest));
    rig.Start();
    double worst = 0.0;
    // Rounded, not truncated: 0.001f is slightly more than 0.001, so 3.0 / dt falls just under
    // 3000 and a plain cast would lose the last step.
    const int n = static_cast<int>(std::lround(3.0 / dt));
    for (int i = 1; i <= n; ++i) {
        // Multiplied out from the step number, so rounding errors do not pile up over thousands of
        // steps.
        const float t = static_cast<float>(i) * dt;
        EXPECT_EQ(rig.Step(t), 7) << i;
        const double y = std::exp(-gamma * t) * (a * std::cos(wd * t) + b * std::sin(wd * t));
        // The anchor is at the origin and the motion runs along x, so x minus the rest length is
        // the stretch y of the formula.
        worst = std::max(worst, std::abs((rig.body.GetPositionX() - rest) - y));
        EXPECT_EQ(rig.body.GetPositionY(), 0.0f);
    }
    return worst / amplitude;
}

TEST(SpringDamper, AMassOnTheSimulatorFollowsTheDampedOscillatorOfHalfTheSpringConstants) {
    struct Case {
        const char* what;
        double y0, v0;
    };
    for (const Case& c :
         {Case{"at rest length with a velocity", 0.0, 2.0}, Case{"stretched by 0.5", 0.5, 0.0}}) {
        SCOPED_TRACE(c.what);
        const double coarse = OscillatorError(0.001f, c.y0, c.v0);
        const double fine = OscillatorError(0.0005f, c.y0, c.v0);
        EXPECT_LT(coarse, 0.01);
        // First order: the error about halves with the step.
        EXPECT_GT(fine / coarse, 0.35);
        // The window around 0.5 tests the model as well as the integrator. A wrong constant would
        // leave an error that does not shrink with the step, giving a ratio near 1, and a
        // second-order method would give about 0.25.
        EXPECT_LT(fine / coarse, 0.65);
    }
}

TEST(SpringDamper, TheForceHasHookesSizeAndSide) {
    ZRig rig;
    // Without damping the accumulator holds the Hooke term alone.
    rig.spring.SetDamping(0.0f);
    rig.spring.SetRestLength(2.0f);
    rig.body.SetPosition({0.0f, 1.0f, 0.0f});
    rig.Start();
    // The spring is evaluated by itself, without Step, so the force can be read before the
    // simulator makes use of it.
    rig.clock.SetTime(0.1f);
    ASSERT_EQ(rig.spring.Evaluate(), 7);
    // k (rest - L) / 2 = 75, pushing the body away from the anchor (+y).
    const CZVector3 f = rig.sim.GetForceAccumulator();
    EXPECT_FLOAT_EQ(f.y, 75.0f);
    EXPECT_EQ(f.x, 0.0f);
    EXPECT_EQ(f.z, 0.0f);
    // Beyond the rest length it pulls back.
    ZRig far;
    far.spring.SetDamping(0.0f);
    far.spring.SetRestLength(1.0f);
    far.body.SetPosition({3.0f, 0.0f, 0.0f});
    far.Start();
    far.clock.SetTime(0.1f);
    ASSERT_EQ(far.spring.Evaluate(), 7);
    // 150 · (1 - 3) / 2 = -150: the body lies on +x, so the negative sign points back to the
    // anchor.
    EXPECT_FLOAT_EQ(far.sim.GetForceAccumulator().x, -150.0f);
}

TEST(SpringDamper, NoForceWithoutAStartAClockThatRunsOrADistance) {
    {
        ZRig rig;
        rig.body.SetPosition({1.0f, 0.0f, 0.0f});
        rig.clock.SetTime(0.5f);
        EXPECT_EQ(rig.spring.Evaluate(), 5555) << "last time FLT_MAX: a negative interval";
        EXPECT_TRUE(rig.sim.GetForceAccumulator().IsZero());
        // The refused evaluation still records time and length, so the next one would have a
        // proper interval to work with.
        EXPECT_EQ(rig.spring.GetLastTime(), 0.5f);
        EXPECT_EQ(rig.spring.GetPreviousLength(), 1.0);
    }
    struct Case {
        const char* what;
        float to;
        bool playing, forward;
        CZVector3 position;
    };
    // Start records time 0.5, so 0.6 gives a usable interval of 0.1 and those rows fail for their
    // named reason alone. The accepted interval is open at both ends: 0 and exactly 1 are refused.
    // At 5e-7 apart the two positions count as equal and give no direction to push along.
    const Case cases[] = {
        {"stopped clock", 0.6f, false, true, {1.0f, 0.0f, 0.0f}},
        {"backward clock", 0.6f, true, false, {1.0f, 0.0f, 0.0f}},
        {"dt = 0", 0.5f, true, true, {1.0f, 0.0f, 0.0f}},
        {"dt = 1", 1.5f, true, true, {1.0f, 0.0f, 0.0f}},
        {"positions (almost) equal", 0.6f, true, true, {5e-7f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZRig rig;
        // A rest length of 2 against a distance of 1 would give a force of 75, so an empty
        // accumulator proves that the step was skipped and not merely balanced.
        rig.spring.SetRestLength(2.0f);
        rig.clock.SetTime(0.5f);
        rig.Start();
        rig.body.SetPosition(c.position);
        rig.clock.SetPlaying(c.playing);
        rig.clock.SetForward(c.forward);
        rig.clock.SetTime(c.to);
        EXPECT_EQ(rig.spring.Evaluate(), 5555);
        EXPECT_TRUE(rig.sim.GetForceAccumulator().IsZero());
        EXPECT_EQ(rig.spring.GetLastTime(), c.to) << "the last time moves on in every case";
        // Start left the rest length, 2, as the previous length; finding the current distance here
        // shows that Evaluate updated it even though it applied nothing.
        EXPECT_FLOAT_EQ(static_cast<float>(rig.spring.GetPreviousLength()), c.position.x);
    }
}

TEST(SpringDamper, AnInteractiveMoveRecapturesTheRestLength) {
    ZRig rig;
    rig.spring.SetRestLength(1.0f);
    // Distance to the origin is sqrt(9 + 16) = 5, the rest length a recapture must give.
    rig.body.SetPosition({0.0f, 3.0f, 4.0f});
    for (CZParamID id : {40400001, 40400002, 20002000}) {
        EXPECT_FALSE(rig.spring.OnWatchedParamEdited(0, id)) << id;
        EXPECT_EQ(rig.spring.GetRestLength(), 1.0f);
    }
    for (CZParamID id : {40400000, 40400006, 40400007, 40400012}) {
        // Put back to 1 for each id, so that every one of them has to recapture by itself.
        rig.spring.SetRestLength(1.0f);
        EXPECT_TRUE(rig.spring.OnWatchedParamEdited(0, id)) << id;
        EXPECT_FLOAT_EQ(rig.spring.GetRestLength(), 5.0f);
    }
    // Resting in the new arrangement: no force.
    rig.spring.SetDamping(0.0f);
    rig.Start();
    rig.clock.SetTime(0.1f);
    ASSERT_EQ(zr::kOk, rig.spring.Evaluate());
    EXPECT_NEAR(rig.sim.GetForceAccumulator().Length(), 0.0f, 1e-4f);
}

TEST(SpringDamper, PortsAndTheRestFrame) {
    ZRig rig;
    CZRigidBodySimulator second;
    rig.anchor.SetPosition({0.0f, 0.0f, 2.0f});
    rig.body.SetPosition({0.0f, 2.0f, 2.0f});
    EXPECT_EQ(rig.spring.GetOutputCount(), 1);
    EXPECT_EQ(rig.spring.GetInputCount(), 4);
    EXPECT_EQ(rig.spring.GetInputBound(1), 7999);
    // The bound at index 2 follows the second simulator: 1000000 while there is none, 7999 after
    // the Setup below supplies one.
    EXPECT_EQ(rig.spring.GetInputBound(2), 1000000);
    CZEntity* e = nullptr;
    CZParamID id = 0;
    rig.spring.GetOutput(0, e, id);
    EXPECT_EQ(e, &rig.sim);
    EXPECT_EQ(id, 40302000);
    // Setup on a spring that is already linked must replace the old links; a count of 2 on the
    // first simulator or the anchor would mean they had been added twice.
    rig.spring.Setup(&rig.body, &rig.anchor, &rig.sim, &second, &rig.clock);
    EXPECT_EQ(rig.spring.GetOutputCount(), 2);
    EXPECT_EQ(rig.spring.GetInputBound(2), 7999);
    EXPECT_EQ(rig.sim.GetOutputProcessors().GetCount(), 1);
    EXPECT_EQ(second.GetOutputProcessors().GetCount(), 1);
    EXPECT_EQ(rig.anchor.GetInputProcessors().GetCount(), 1);
    CZVector3 rest;
    rig.spring.GetRestPosition(rest);
    // Halfway between the anchor (0, 0, 2) and the body (0, 2, 2).
    EXPECT_TRUE(rest.IsEqual({0.0f, 1.0f, 2.0f}));
    CZOrientation o;
    rig.spring.GetRestOrientation(o);
    const CZVector3 z = o.GetZAxis();
    EXPECT_NEAR(z.y, 1.0f, 1e-6f) << "+z turned onto the direction from the anchor to the body";
    // Needed before the test ends: second was declared after rig and is destroyed first, so the
    // spring has to let go of it here and not in the rig's destructor.
    rig.spring.Reset();
    EXPECT_EQ(second.GetOutputProcessors().GetCount(), 0);
    EXPECT_EQ(rig.anchor.GetInputProcessors().GetCount(), 0);
    second.Reset();
}

// ---------------------------------------------------------------------------
// Records

enum Address : int32_t { kFirst = 21, kSecond = 22, kSim = 23, kSim2 = 24, kOther = 25 };

TEST(SpringDamperRecords, RecordsReadAsStoredAndWriteBackByteForByte) {
    ZFakeRoleFramework<ZFakeEntityServices> fw;  // resolves references from its table
    CZFullKS first, second;
    CZRigidBodySimulator sim, sim2;
    CZTestEntity other;
    // Each entity is entered both ways: the table turns an address into an entity when references
    // are read, and the address on the entity is what gets written back.
    for (auto [address, entity] : {std::pair<int32_t, CZEntity*>{kFirst, &first},
                                   {kSecond, &second},
                                   {kSim, &sim},
                                   {kSim2, &sim2},
                                   {kOther, &other}}) {
        entity->SetStreamAddress(address);
        fw.fake.entities[address] = entity;
    }
    // Entity named "s", processor flags, mix weight 1, no thresholds; then
    // stiffness, damping and rest length beyond the setters' ranges.
    ZBytes data;
    data.bits({true, false})
        .u8('s')
        .u8(0)
        .bits({false, false})
        .f32(1.0f)
        .u8(0)
        .floats({2000.0f, -3.0f, -1.0f});
    // A reference record is the constrained object, the reference object, the first simulator and
    // a count byte; the second simulator's address follows only when that byte is 1.
    struct Case {
        const char* what;
        ZBytes refs;
        CZRigidBodySimulator* second;
    };
    const Case cases[] = {
        {"one simulator", ZBytes().i32(kFirst).i32(kSecond).i32(kSim).u8(0), nullptr},
        {"two simulators", ZBytes().i32(kFirst).i32(kSecond).i32(kSim).u8(1).i32(kSim2), &sim2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZSpringDamper spring;
        spring.SetFramework(&fw);
        CZIMemoryStream d, r;
        ZOpenStream(d, data.bytes);
        ZOpenStream(r, c.refs.bytes);
        ASSERT_EQ(spring.ReadData(d), 7);
        ASSERT_EQ(spring.ReadRefs(r), 7);
        // The setters would have made these 1000, 0 and 0. Reading has to keep the stored values,
        // or the record could not be written back unchanged.
        EXPECT_EQ(spring.GetStiffness(), 2000.0f);
        EXPECT_EQ(spring.GetDamping(), -3.0f);
        EXPECT_EQ(spring.GetRestLength(), -1.0f);
        EXPECT_EQ(spring.GetConstrainedObject(), &first);
        EXPECT_EQ(spring.GetReferenceObject(), &second);
        EXPECT_EQ(spring.GetFirstSimulator(), &sim);
        EXPECT_EQ(spring.GetSecondSimulator(), c.second);
        EXPECT_EQ(spring.GetOutputCount(), c.second ? 2 : 1);
        // The record holds no clock; the spring takes the framework's.
        EXPECT_EQ(spring.GetClock(), fw.clock);
        EXPECT_EQ(sim.GetOutputProcessors().GetCount(), 1);
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(spring.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), data.bytes);
        ASSERT_EQ(spring.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), c.refs.bytes);
        // The simulators outlive the loop, so without this the next case would find a link left
        // over and its count of 1 would fail.
        spring.Reset();
        EXPECT_EQ(sim.GetOutputProcessors().GetCount(), 0);
    }
    // In turn: a constrained object of the wrong class, a body where the first simulator belongs,
    // a wrong second simulator after three good references, and a record that ends before the
    // count byte. The third is the one that would expose linking done while still reading.
    for (const ZBytes& bad : {ZBytes().i32(kOther).i32(kSecond).i32(kSim).u8(0),
                              ZBytes().i32(kFirst).i32(kSecond).i32(kFirst).u8(0),
                              ZBytes().i32(kFirst).i32(kSecond).i32(kSim).u8(1).i32(kOther),
                              ZBytes().i32(kFirst).i32(kSecond).i32(kSim)}) {
        CZSpringDamper spring;
        spring.SetFramework(&fw);
        CZIMemoryStream r;
        ZOpenStream(r, bad.bytes);
        EXPECT_LT(spring.ReadRefs(r), 0);
        EXPECT_EQ(sim.GetOutputProcessors().GetCount(), 0) << "no link before every reference was read";
        EXPECT_EQ(first.GetInputProcessors().GetCount(), 0);
    }
}

}  // namespace spring_damper_test
