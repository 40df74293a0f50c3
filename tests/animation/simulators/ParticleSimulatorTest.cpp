// The particle simulator: its random draws against their distributions and
// a taus88 written here; emission counts, free fall, death, obstacles and
// their reaction forces, removal notices, growth and an accumulator that
// keeps owing without overflow;
// the real particle system's vertices mirroring the particles; and its
// record, built here field by field.
#include "animation/simulators/ParticleSimulator.h"

#include "animation/simulators/RigidBodySimulator.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Sphere.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/particles/ParticleSystem.h"
#include "scene/world/Clock.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace particle_simulator_test {

// An obstacle whose world sphere the test sets.
class ZObstacle : public CZTestShape {
public:
    // The constructor body runs once the members exist, so the base can be given the address of
    // pose here. The obstacle's rigid-body simulator is later found through this same pose.
    ZObstacle() { SetKS(&pose); }
    // The link is cleared in the destructor body, while pose still lives; the base class is
    // destroyed after pose and would otherwise still hold its address.
    ~ZObstacle() override { SetKS(nullptr); }
    // Hands out the sphere exactly as set, so a test can place the obstacle's bounds without
    // touching pose, and the other way round.
    const CZSphere* GetWorldBoundingSphere() override { return &sphere; }
    CZFullKS pose;
    CZSphere sphere;
};

// A particle system shown by a posed shape, its simulator on a clock the
// test moves.
struct ZRig {
    // Links run from the pose outwards to the shape, the system, the simulator and its clock.
    // Start comes last, with the clock still at 0, so the first At(t) covers an interval of t
    // seconds; the emission counts below depend on that.
    ZRig() {
        clock.SetPlaying(true);
        shape.SetKS(&pose);
        system.AddOwner(&shape);
        sim.SetParticleSystem(&system);
        sim.SetClock(&clock);
        sim.Start();
    }
    // Undoes the links while all members are alive: first the simulator's, then the shape's
    // ownership of the system, at index 0 because it is the only owner added, and last the pose.
    ~ZRig() {
        sim.Reset();
        system.RemoveOwnerAt(0);
        shape.SetKS(nullptr);
    }
    // Moves the clock to the absolute time t and evaluates once, so the step length is t minus the
    // time of the previous call. The simulator answers 7 for a step taken and 5555 for a refused
    // interval.
    int32_t At(float t) {
        clock.SetTime(t);
        return sim.Evaluate();
    }
    int32_t Alive() const {
        int32_t n = 0;
        // The cast only gives this const method access to GetParticles; the records are read
        // through a const reference.
        for (const CZParticle& p : const_cast<ZRig*>(this)->sim.GetParticles()) n += p.alive ? 1 : 0;
        return n;
    }
    CZClock clock;
    CZFullKS pose;
    CZTestShape shape;
    CZParticleSystem system;
    CZParticleSimulator sim;
};

// L'Ecuyer's taus88, as published.
struct ZTaus88 {
    // Each instance starts from these same values, which is what lets a test replay the
    // simulator's first draws. The masks in Next drop the lowest 1, 3 and 4 bits of the three
    // components, so the seeds must be at least 2, 8 and 16, or that component would collapse to
    // zero.
    uint32_t s1 = 2105472, s2 = 33565824, s3 = 1208516706;
    uint32_t Next() {
        uint32_t b = ((s1 << 13) ^ s1) >> 19;
        s1 = ((s1 & 4294967294u) << 12) ^ b;
        b = ((s2 << 2) ^ s2) >> 25;
        s2 = ((s2 & 4294967288u) << 4) ^ b;
        b = ((s3 << 3) ^ s3) >> 11;
        s3 = ((s3 & 4294967280u) << 17) ^ b;
        return s1 ^ s2 ^ s3;
    }
    // The factor is just under 2^-32, which maps the 32-bit output into [0, 1).
    double Uniform() { return Next() * 2.3283064365e-10; }
};

// Chi-square of samples against the uniform distribution on [a, b] in 20
// bins, and the mean and variance against theirs within 3 standard errors.
void ExpectUniform(const std::vector<double>& xs, double a, double b, const char* what) {
    // The asserts in this helper return from the helper alone; the calling test goes on to its
    // next sample set.
    SCOPED_TRACE(what);
    const size_t n = xs.size();
    std::vector<double> bins(20, 0.0);
    double sum = 0.0, sum2 = 0.0;
    for (double x : xs) {
        // The samples were computed in float, so a value at an end of the range may miss it by a
        // rounding error.
        ASSERT_GE(x, a - 1e-5);
        ASSERT_LE(x, b + 1e-5);
        // On [1, 5] a sample of 2.1 gives 1.1 / 4 x 20 = 5.5 and falls in bin 5. A sample equal to
        // b would give 20, one past the last bin, hence the clamp to 19.
        const int bin = std::clamp(static_cast<int>((x - a) / (b - a) * 20.0), 0, 19);
        bins[static_cast<size_t>(bin)] += 1.0;
        sum += x;
    }
    const double mean = sum / static_cast<double>(n);
    // A second pass, because the deviations need the finished mean. Dividing by n - 1 below needs
    // at least two samples.
    for (double x : xs) sum2 += (x - mean) * (x - mean);
    const double variance = sum2 / static_cast<double>(n - 1);
    const double expected = static_cast<double>(n) / 20.0;
    double chi2 = 0.0;
    for (double o : bins) chi2 += (o - expected) * (o - expected) / expected;
    EXPECT_LT(chi2, 43.8) << "the 0.999 quantile of 19 degrees of freedom";
    // A uniform distribution of width w has variance w^2/12 and fourth central moment w^4/80; the
    // second sets how far a sample variance strays. For w = 4 and 20,000 samples these are 1.333
    // and 3.2, so the mean may be off by about 0.0245 and the variance by about 0.0253.
    const double w = b - a, trueVar = w * w / 12.0, mu4 = w * w * w * w / 80.0;
    EXPECT_NEAR(mean, (a + b) / 2.0, 3.0 * std::sqrt(trueVar / static_cast<double>(n)));
    EXPECT_NEAR(variance, trueVar, 3.0 * std::sqrt((mu4 - trueVar * trueVar) / static_cast<double>(n)));
}

// 20,000 cone emissions from a still, unturned emitter, each taken and then
// killed so the records are reused.
struct ZDraws {
    // One entry per particle, except axisComponents, which takes x, y and z of each spin axis and
    // so ends up three times as long.
    std::vector<double> lifetimes, speeds, heights, azimuths, axisComponents;
    // Copies of the first three records as emitted, taken before the draw loop kills them.
    std::vector<CZParticle> first;
};

ZDraws Draw(ZRig& rig, float coneAngle) {
    rig.system.SetMaxLifetime(5.0f);
    rig.system.SetMinLifetime(1.0f);
    rig.system.SetRate(1000.0f);
    rig.system.SetMaxSpeed(6.0f);
    rig.system.SetMinSpeed(2.0f);
    rig.system.SetConeAngle(coneAngle);
    ZDraws d;
    float t = 0.0f;
    // A step of 0.1 s at 1000 particles per second brings 100, so 200 steps fill the lists. The
    // size is looked at only between steps, and a step that brought another number would show in
    // the caller's check for exactly 20,000.
    while (d.lifetimes.size() < 20000) {
        t += 0.1f;
        EXPECT_EQ(rig.At(t), 7);
        for (CZParticle& p : rig.sim.GetParticles()) {
            // A dead record still holds the values of its last particle, which have been counted
            // already.
            if (!p.alive) continue;
            if (d.first.size() < 3) d.first.push_back(p);
            d.lifetimes.push_back(p.lifetime);
            const double speed = p.velocity.Length();
            d.speeds.push_back(speed);
            // Dividing by the speed leaves the cosine of the angle to the emitter's y axis. The
            // minimum speed of 2 keeps the divisor away from zero.
            d.heights.push_back(p.velocity.y / speed);
            d.azimuths.push_back(std::atan2(p.velocity.z, p.velocity.x));
            for (float c : {p.axis.x, p.axis.y, p.axis.z}) d.axisComponents.push_back(c);
            // Lifetimes are at least 1 s, so without this the particle would still be alive after
            // the next 0.1 s step and be counted again.
            p.alive = false;
        }
    }
    return d;
}

TEST(ParticleSimulatorRandom, LifetimesSpeedsConeDirectionsAndAxesHaveTheirDistributions) {
    ZRig rig;
    const float cone = 1.2f;
    const ZDraws d = Draw(rig, cone);
    ASSERT_EQ(d.lifetimes.size(), 20000u) << "100 per step";
    ExpectUniform(d.lifetimes, 1.0, 5.0, "lifetimes");
    ExpectUniform(d.speeds, 2.0, 6.0, "speeds");
    // The cone angle is the full opening, so directions lie within 0.6 of the y axis and heights
    // run from cos 0.6, about 0.825, to 1. Directions spread evenly over a spherical cap have a
    // uniform height, which is why the height is tested and not the angle.
    ExpectUniform(d.heights, std::cos(cone / 2.0), 1.0, "cone heights on the emitter's y axis");
    ExpectUniform(d.azimuths, -std::numbers::pi, std::numbers::pi, "azimuths about the y axis");
    ExpectUniform(d.axisComponents, -1.0, 1.0, "spin axis components (mean 0, variance 1/3)");

    // The first particle's draws are the generator's first outputs: u1 the
    // lifetime, u2 the speed, u3 and u4 the direction, u5..u7 the axis.
    ZTaus88 taus;
    // Declarators in one declaration are evaluated from left to right, so u1 is drawn before u2.
    const double u1 = taus.Uniform(), u2 = taus.Uniform();
    // The two direction draws are taken but not compared; without these calls u5 to u7 would be
    // matched against the wrong outputs.
    taus.Next();
    taus.Next();
    const double u5 = taus.Uniform(), u6 = taus.Uniform(), u7 = taus.Uniform();
    const CZParticle& p = d.first[0];
    // A draw u in [0, 1) maps to min + (max - min) u, here 1 + 4u for the lifetime and 2 + 4u for
    // the speed. The axis runs the other way: u = 0 gives 1 and u near 1 gives nearly -1.
    EXPECT_NEAR(p.lifetime, 1.0 + 4.0 * u1, 1e-5);
    EXPECT_NEAR(p.velocity.Length(), 2.0 + 4.0 * u2, 1e-4);
    EXPECT_NEAR(p.axis.x, 1.0 - 2.0 * u5, 1e-6);
    EXPECT_NEAR(p.axis.y, 1.0 - 2.0 * u6, 1e-6);
    EXPECT_NEAR(p.axis.z, 1.0 - 2.0 * u7, 1e-6);

    // The comparison is exact because each simulator must own its generator state. With a shared
    // state the second rig would continue the first one's sequence.
    ZRig other;
    const ZDraws e = Draw(other, cone);
    EXPECT_EQ(e.lifetimes, d.lifetimes) << "two simulators draw the same sequence";
    EXPECT_EQ(e.azimuths, d.azimuths);
}

// ---------------------------------------------------------------------------
// Steps

TEST(ParticleSimulatorSteps, EmissionCountsFollowTheRateAndTheGroupSize) {
    // perStep is the number of particles from the single 0.02 s step, and accumulatorAfter the
    // fraction still owed after it.
    struct Case {
        const char* what;
        bool cone;
        float rate;
        int32_t group;
        int32_t perStep;
        float accumulatorAfter;
    };
    // At 100 per second the step owes 2 and emits both. In the last row 25 x 0.02 = 0.5 is owed
    // and a particle of a group of 3 costs 1/3, so one is emitted and 1/6 stays, too little for a
    // second.
    const Case cases[] = {
        {"along the axis", false, 100.0f, 1, 2, 0.0f},
        {"cone, one per unit", true, 100.0f, 1, 2, 0.0f},
        {"cone, group 3, half a unit owed", true, 25.0f, 3, 1, 0.5f - 1.0f / 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZRig rig;
        rig.system.SetConeEmission(c.cone);
        rig.system.SetRate(c.rate);
        rig.system.SetGroupSize(c.group);
        EXPECT_EQ(rig.At(0.02f), 7);
        EXPECT_EQ(rig.Alive(), c.perStep);
        EXPECT_NEAR(rig.sim.GetAccumulator(), c.accumulatorAfter, 1e-5f);
        for (const CZParticle& p : rig.sim.GetParticles()) {
            if (p.alive) {
                EXPECT_EQ(p.age, 0.0f) << "new particles are not moved in their first step";
            }
        }
    }
}

// Position moves by the old velocity before the velocity changes, so after n steps the
// displacement is a dt^2 (0 + 1 + ... + (n - 1)) = a dt^2 n(n - 1)/2. After n = 1 the particle has
// not moved; after n = 3 the factor k is 0.0004 x 3 = 0.0012 and y is 2 - 0.011772.
TEST(ParticleSimulatorSteps, AParticleFallsFromRestAlongTheEulerSum) {
    ZRig rig;
    rig.pose.SetPositionXYZ(1.0f, 2.0f, 3.0f);
    rig.system.SetConeEmission(false);
    rig.system.SetMinSpeed(0.0f);
    rig.system.SetMaxSpeed(0.0f);
    rig.system.SetAcceleration({0.5f, -9.81f, 0.0f});
    // One particle per step of 0.02 s, so the first evaluation fills record 0 alone.
    rig.system.SetRate(50.0f);
    const float dt = 0.02f;
    ASSERT_EQ(rig.At(dt), 7);
    // The reference is used through all forty steps, so no system setting that could ask for
    // growth changes after this line.
    const CZParticle& p = rig.sim.GetParticles()[0];
    ASSERT_TRUE(p.alive);
    for (int n = 1; n <= 40; ++n) {
        // The particle was emitted at time dt and not moved then, so its nth step ends at (n + 1)
        // dt.
        rig.At(dt * static_cast<float>(n + 1));
        const double k = 0.02 * 0.02 * n * (n - 1) / 2.0;
        EXPECT_NEAR(p.position.x, 1.0 + 0.5 * k, 1e-4) << n;
        EXPECT_NEAR(p.position.y, 2.0 - 9.81 * k, 1e-4) << n;
        EXPECT_NEAR(p.velocity.y, -9.81 * 0.02 * n, 1e-4) << n;
        EXPECT_EQ(p.position.z, 3.0f);
    }
}

TEST(ParticleSimulatorSteps, AParticleDiesUnmovedAtItsLifetimeAndItsRecordIsReused) {
    ZRig rig;
    rig.system.SetConeEmission(false);
    rig.system.SetMinLifetime(0.125f);
    rig.system.SetMaxLifetime(0.125f);
    rig.system.SetRate(32.0f);  // one per step of 1/32 s
    // Both 1/32 and 0.125 are exact in binary, so four steps add up to an age of exactly 0.125 and
    // the ages can be compared for equality.
    const float dt = 1.0f / 32.0f;
    ASSERT_EQ(rig.At(dt), 7);
    // 32 per second for at most 0.125 s makes 4 records. Evaluations 1 to 4 fill them, and the
    // fifth finds none free.
    ASSERT_EQ(rig.sim.GetRecordCount(), 4);
    for (int n = 2; n <= 5; ++n) rig.At(dt * static_cast<float>(n));
    // Four steps took the first particle to age 0.125: the next step kills
    // it where it was.
    std::span<CZParticle> ps = rig.sim.GetParticles();
    // A copy, because the span shows the live record, which the next step changes.
    const CZParticle before = ps[0];
    ASSERT_TRUE(before.alive);
    EXPECT_EQ(before.age, 0.125f);
    EXPECT_EQ(rig.sim.GetAccumulator(), 1.0f) << "no dead record in the last step: the owed one waits";
    // Stepping directly moves, ages and kills but emits nothing, so the dead record can be
    // examined before it is refilled. Particle 1 goes from age 3/32 to 4/32 in this step and lives
    // on.
    rig.sim.StepParticles(dt);
    EXPECT_FALSE(ps[0].alive);
    EXPECT_TRUE(ps[0].position.IsEqual(before.position));
    EXPECT_EQ(ps[0].age, 0.125f);
    EXPECT_TRUE(ps[1].alive);
    // The next evaluation retires the second and emits the two owed into
    // the first dead records.
    rig.At(dt * 6.0f);
    // One particle was owed and the evaluation adds another. Records 0 and 1 are both free by
    // then, since the deaths come before the emission in the same evaluation.
    for (size_t i : {0u, 1u}) {
        EXPECT_TRUE(ps[i].alive) << i;
        EXPECT_EQ(ps[i].age, 0.0f) << i;
    }
    EXPECT_EQ(rig.sim.GetAccumulator(), 0.0f);
}

TEST(ParticleSimulatorSteps, ObstaclesPushParticlesOutAndTheirSimulatorsTakeTheSum) {
    ZRig rig;
    CZOrientation turn;
    turn.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, static_cast<float>(std::numbers::pi / 2));
    rig.pose.SetOrientation(turn);  // the emitter's y axis is -x
    rig.system.SetAcceleration({0.0f, 0.0f, 0.0f});
    ZObstacle obstacle;
    obstacle.sphere.centre = {0.0f, 10.0f, 0.0f};
    obstacle.sphere.radius = 2.0f;
    CZRigidBodySimulator obstacleSim;
    obstacleSim.SetPoseAndClock(&obstacle.pose, &rig.clock);
    // The largest float stands for no limit; holding an obstacle lowers the limit to 0.02 s, and
    // removing the last one lifts it again.
    EXPECT_EQ(rig.sim.GetMaxTimeStep(), 3.4028235e38f);
    // Only the shape is passed. The obstacle's simulator is reached through the pose the shape
    // shares with it, so that link is made first. It becomes a second output beside the particle
    // system.
    rig.sim.AddObstacle(&obstacle);
    EXPECT_EQ(rig.sim.GetMaxTimeStep(), 0.02f);
    EXPECT_EQ(rig.sim.GetObstacleSimulator(0), &obstacleSim);
    EXPECT_EQ(rig.sim.GetOutputCount(), 2);
    // Makes the records without a clock step, so the four below can be placed by hand.
    rig.sim.GrowParticles();
    std::span<CZParticle> ps = rig.sim.GetParticles();
    ASSERT_GE(ps.size(), 4u);
    struct Placed {
        CZVector3 at;
        bool alive;
        CZVector3 force;
    };
    // Both pushed rows come to 350 per unit of depth: 11.5 is 1.5 from the centre of a sphere of
    // radius 2, so 0.5 deep, giving 175; the centre itself is 2 deep, giving 700. At the centre
    // there is no outward direction, so the turned emitter's y axis, -x, is used.
    const Placed placed[] = {
        {{0.0f, 11.5f, 0.0f}, true, {0.0f, 175.0f, 0.0f}},   // 0.5 deep, pushed up
        {{0.0f, 10.0f, 0.0f}, true, {-700.0f, 0.0f, 0.0f}},  // at the centre: the emitter's y axis
        {{3.0f, 10.0f, 0.0f}, true, {0.0f, 0.0f, 0.0f}},     // outside
        {{0.0f, 10.5f, 0.0f}, false, {0.0f, 0.0f, 0.0f}},    // dead
    };
    for (size_t i = 0; i < 4; ++i) {
        ps[i].position = placed[i].at;
        ps[i].alive = placed[i].alive;
        // Long enough that the step further down does not kill the placed particles.
        ps[i].lifetime = 10.0f;
    }
    rig.sim.ApplyObstacles();
    CZVector3 sum;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(ps[i].force.x, placed[i].force.x, 1e-3f);
        EXPECT_NEAR(ps[i].force.y, placed[i].force.y, 1e-3f);
        EXPECT_NEAR(ps[i].force.z, placed[i].force.z, 1e-3f);
        sum = sum + ps[i].force;
    }
    // The particles together receive (-700, 175, 0), so the obstacle's simulator must have
    // gathered (700, -175, 0).
    const CZVector3 reaction = obstacleSim.GetForceAccumulator();
    EXPECT_NEAR(reaction.x, -sum.x, 1e-3f);
    EXPECT_NEAR(reaction.y, -sum.y, 1e-3f);
    // The force reaches the velocity through the force factor 0.5.
    ps[0].velocity = {};
    // The velocity gained is 175 x 0.5 x 0.01 = 0.875. The step also clears the force, so it is
    // not applied a second time.
    rig.sim.StepParticles(0.01f);
    EXPECT_NEAR(ps[0].velocity.y, 175.0f * 0.5f * 0.01f, 1e-4f);
    EXPECT_TRUE(ps[0].force.IsZero());

    EXPECT_EQ(obstacleSim.GetOutputProcessors().GetCount(), 1) << "the particle simulator writes its force";
    EXPECT_TRUE(rig.sim.RemoveObstacle(&obstacle));
    EXPECT_FALSE(rig.sim.RemoveObstacle(&obstacle));
    EXPECT_EQ(rig.sim.GetMaxTimeStep(), 3.4028235e38f);
    EXPECT_EQ(obstacleSim.GetOutputProcessors().GetCount(), 0);
    EXPECT_EQ(rig.sim.GetOutputCount(), 1);
    obstacleSim.Reset();
}

TEST(ParticleSimulatorSteps, OnlyTheWholeObstaclePoseShapeOrSimulatorGoingRemovesTheObstacle) {
    struct Case {
        const char* what;
        int which;  // 0 the obstacle's pose, 1 its shape, 2 its rigid-body simulator
        bool whole;
        bool removed;
    };
    // clang-format off
    const Case cases[] = {
        {"a parameter of the pose",      0, false, false}, {"the pose",      0, true, true},
        {"a parameter of the shape",     1, false, false}, {"the shape",     1, true, true},
        {"a parameter of the simulator", 2, false, false}, {"the simulator", 2, true, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZRig rig;
        ZObstacle obstacle;
        CZRigidBodySimulator obstacleSim;
        obstacleSim.SetPoseAndClock(&obstacle.pose, &rig.clock);
        rig.sim.AddObstacle(&obstacle);
        ASSERT_EQ(rig.sim.GetObstacleSimulator(0), &obstacleSim);
        // The obstacle's simulator is written to and so is an output, while its pose and shape are
        // inputs; each kind has its own notice. The cast gives both arms of the conditional a
        // common pointer type.
        if (c.which == 2)
            rig.sim.OnOutputEntityRemoved(&obstacleSim, c.whole);
        else
            rig.sim.OnInputEntityRemoved(c.which == 0 ? static_cast<CZEntity*>(&obstacle.pose) : &obstacle,
                                         c.whole);
        EXPECT_EQ(rig.sim.GetObstacleCount(), c.removed ? 0 : 1);
        // The links must go from both sides: the obstacle's simulator may not go on listing the
        // particle simulator as a writer once the obstacle is dropped.
        EXPECT_EQ(obstacleSim.GetOutputProcessors().GetCount(), c.removed ? 0 : 1);
        // Clears up after the rows that keep the obstacle; in the others there is nothing left to
        // remove, so the result is ignored.
        rig.sim.RemoveObstacle(&obstacle);
        obstacleSim.Reset();
    }
}

TEST(ParticleSimulatorSteps, RefreshingTheCapacityAnswersItAndAsksForGrowthOnlyWhenItIsLarger) {
    ZRig rig;
    rig.system.SetConeEmission(false);
    rig.system.SetMinLifetime(0.05f);
    rig.system.SetMaxLifetime(0.1f);
    rig.system.SetRate(40.0f);
    // Growing first leaves exactly as many records as these settings need, so the refresh that
    // follows has nothing to ask for.
    rig.sim.GrowParticles();
    ASSERT_EQ(rig.sim.GetRecordCount(), 4);
    EXPECT_EQ(rig.sim.RefreshCapacity(), 4) << "ceil(40 x 0.1)";
    EXPECT_FALSE(rig.sim.IsGrowPending());
    // Cone emission with 3 per unit: three times as many.
    rig.system.SetConeEmission(true);
    rig.system.SetGroupSize(3);
    // 40 x 0.1 x 3 = 12 is more than the 4 records held, so a request is noted; GrowParticles is
    // what carries it out.
    EXPECT_EQ(rig.sim.RefreshCapacity(), 12);
    EXPECT_TRUE(rig.sim.IsGrowPending());
    // Without a system there is no rate to compute from, and the capacity is 0.
    CZParticleSimulator alone;
    EXPECT_EQ(alone.RefreshCapacity(), 0);
}

TEST(ParticleSimulatorSteps, GrowthKeepsEveryFieldOfTheLiveRecords) {
    ZRig rig;
    rig.system.SetConeEmission(false);
    rig.system.SetMinLifetime(0.05f);
    rig.system.SetMaxLifetime(0.1f);
    rig.system.SetRate(40.0f);
    rig.sim.GrowParticles();
    ASSERT_EQ(rig.sim.GetRecordCount(), 4);
    std::span<CZParticle> ps = rig.sim.GetParticles();
    // Most values scale with the index and differ between fields, so a record or a field copied to
    // the wrong place shows up.
    for (size_t i = 0; i < ps.size(); ++i) {
        const float f = static_cast<float>(i + 1);
        CZParticle& p = ps[i];
        p.position = {f, 2 * f, 3 * f};
        p.velocity = {-f, 0.5f, f};
        p.acceleration = {0.0f, -f, 0.0f};
        p.angle = 10 * f;
        p.spinRate = 100 * f;
        p.axis = {0.0f, f, 1.0f};
        p.force = {f, f, 0.0f};
        p.forceFactor = 0.25f * f;
        p.damping = 0.9f;
        p.age = 0.01f * f;
        p.lifetime = f;
        p.color = {0.1f * f, 0.2f, 0.3f, 0.4f};
        p.size = 3 * f;
        // Records 1 and 3 live, 0 and 2 are dead, so growth has gaps to close.
        p.alive = i % 2 == 1;
    }
    // Copied out before growing, because the span refers to the old array.
    const std::vector<CZParticle> before(ps.begin(), ps.end());
    rig.system.SetRate(120.0f);  // capacity 12: the system asks for growth
    EXPECT_TRUE(rig.sim.IsGrowPending());
    rig.sim.GrowParticles();
    ASSERT_EQ(rig.sim.GetRecordCount(), 12);
    // The span is fetched again, since growing may have moved the records.
    ps = rig.sim.GetParticles();
    // The live records are packed to the front in their old order: old 1 becomes new 0 and old 3
    // becomes new 1, hence 2k + 1.
    for (size_t k = 0; k < 2; ++k) {
        const CZParticle& a = ps[k];
        const CZParticle& b = before[2 * k + 1];
        SCOPED_TRACE(k);
        EXPECT_TRUE(a.position.IsEqual(b.position) && a.velocity.IsEqual(b.velocity) &&
                    a.acceleration.IsEqual(b.acceleration) && a.axis.IsEqual(b.axis) &&
                    a.force.IsEqual(b.force));
        EXPECT_EQ(a.angle, b.angle);
        EXPECT_EQ(a.spinRate, b.spinRate);
        EXPECT_EQ(a.forceFactor, b.forceFactor);
        EXPECT_EQ(a.damping, b.damping);
        EXPECT_EQ(a.age, b.age);
        EXPECT_EQ(a.lifetime, b.lifetime);
        EXPECT_EQ(a.color.r, b.color.r);
        EXPECT_EQ(a.size, b.size);
        EXPECT_TRUE(a.alive);
    }
    for (size_t k = 2; k < 12; ++k) {
        EXPECT_FALSE(ps[k].alive);
        EXPECT_EQ(ps[k].angle, 15.0f) << "fresh records";
        EXPECT_EQ(ps[k].forceFactor, 0.5f);
        EXPECT_EQ(ps[k].color.g, 1.0f);
    }
    // These settings need a single record, 10 x 0.1, far fewer than the 12 held.
    rig.system.SetRate(10.0f);
    rig.sim.GrowParticles();
    EXPECT_EQ(rig.sim.GetRecordCount(), 12) << "the array never shrinks";
}

TEST(ParticleSimulatorSteps, AnAllAliveConeRunKeepsOwingWithoutOverflowAndEmitsAgainWhenRecordsDie) {
    ZRig rig;
    // 5000 records, five million particles owed per second.
    rig.system.SetMinLifetime(0.0005f);
    rig.system.SetMaxLifetime(0.001f);
    rig.system.SetRate(5.0e6f);
    // The sums below rest on this rate, so a setter that limited it must stop the test here.
    ASSERT_EQ(rig.system.GetRate(), 5.0e6f);
    rig.sim.GrowParticles();
    ASSERT_EQ(rig.sim.GetRecordCount(), 5000);
    // With each record occupied and a lifetime no run can reach, nothing can be emitted and the
    // debt only grows.
    for (CZParticle& p : rig.sim.GetParticles()) {
        p.alive = true;
        p.lifetime = 1e30f;
    }
    // 500 steps of 0.9 s owe 2.25e9 particles, past 2^31.
    rig.clock.SetEndParam(1000.0f);
    float t = 0.0f;
    for (int i = 0; i < 500; ++i) {
        // 0.9 s stays under the 1 s at which an interval is refused, and adds 5e6 x 0.9 = 4.5
        // million to the debt. The whole run ends near 450 s, within the clock's end of 1000.
        t += 0.9f;
        ASSERT_EQ(rig.At(t), 7) << i;
    }
    // With every record alive the owed particles keep adding up.
    EXPECT_NEAR(rig.sim.GetAccumulator(), 2.25e9, 2.25e6);
    std::span<CZParticle> ps = rig.sim.GetParticles();
    // Ten records are freed by hand and record 7 expires in the coming step, which makes eleven
    // places for more than two billion owed particles. Emission must be bounded by the free places
    // and not by the debt.
    for (size_t i = 100; i < 110; ++i) ps[i].alive = false;
    ps[7].lifetime = 0.0f;  // dies at the next step
    t += 0.9f;
    ASSERT_EQ(rig.At(t), 7);
    EXPECT_EQ(rig.Alive(), 5000) << "a burst fills the free records";
    // Age 0 in record 7 shows that it died and was refilled within the same step.
    EXPECT_EQ(ps[7].age, 0.0f);
    EXPECT_EQ(ps[105].age, 0.0f);
    EXPECT_GT(rig.sim.GetAccumulator(), 2.25e9f) << "what the free records could not take is still owed";
}

TEST(ParticleSimulatorSteps, RefusedIntervalsOnlyMoveTheLastTime) {
    struct Case {
        const char* what;
        float to;
        bool playing, forward;
    };
    // An interval counts only if it lies strictly between 0 and 1 s with the clock playing
    // forward, so both ends, 0.5 to 0.5 and 0.5 to 1.5, are refused.
    for (const Case& c : {Case{"stopped", 0.6f, false, true}, Case{"backward", 0.6f, true, false},
                          Case{"dt = 0", 0.5f, true, true}, Case{"dt = 1", 1.5f, true, true}}) {
        SCOPED_TRACE(c.what);
        ZRig rig;
        // A real step first, so there are particles and a last time of 0.5 that a refused interval
        // could disturb.
        rig.At(0.5f);
        const int32_t alive = rig.Alive();
        const float accumulator = rig.sim.GetAccumulator();
        rig.clock.SetPlaying(c.playing);
        rig.clock.SetForward(c.forward);
        EXPECT_EQ(rig.At(c.to), 5555);
        // The last time follows the clock even here, so the next interval starts from this point
        // and does not include the refused one.
        EXPECT_EQ(rig.sim.GetLastTime(), c.to);
        EXPECT_EQ(rig.Alive(), alive);
        EXPECT_EQ(rig.sim.GetAccumulator(), accumulator);
    }
}

TEST(ParticleSimulatorSteps, TheSystemsLiveVertexIIsParticleI) {
    ZRig rig;
    rig.pose.SetPositionXYZ(0.0f, 1.0f, -2.0f);
    rig.system.SetMinLifetime(0.05f);
    rig.system.SetMaxLifetime(0.5f);
    // Twenty steps reach 1 s while lifetimes end between 0.05 and 0.5 s, so the records hold a mix
    // of live and dead particles.
    for (int n = 1; n <= 20; ++n) rig.At(0.05f * static_cast<float>(n));
    std::vector<CZParticle> particles(rig.sim.GetParticles().begin(), rig.sim.GetParticles().end());
    ASSERT_GT(rig.Alive(), 0);
    ASSERT_LT(rig.Alive(), static_cast<int32_t>(particles.size())) << "some dead among them";
    // Held for as long as the vertex span is read.
    CZGeometryLock lock(rig.system, zgeom::kReadPositions);
    std::span<const CZVertex> vertices = std::as_const(rig.system).GetVertices();
    ASSERT_EQ(vertices.size(), particles.size());
    for (size_t i = 0; i < particles.size(); ++i) {
        if (!particles[i].alive) continue;
        // Particles live in world space and vertices in the shape's own space. The pose is moved
        // but not turned, so taking off its position is the whole conversion.
        const CZVector3 local = particles[i].position - CZVector3{0.0f, 1.0f, -2.0f};
        EXPECT_NEAR(vertices[i].position.x, local.x, 1e-4f) << i;
        EXPECT_NEAR(vertices[i].position.y, local.y, 1e-4f) << i;
        EXPECT_NEAR(vertices[i].position.z, local.z, 1e-4f) << i;
    }
}

TEST(ParticleSimulatorSteps, ADeletedSystemLeavesNothingToDo) {
    CZClock clock;
    clock.SetPlaying(true);
    CZParticleSimulator sim;
    sim.SetClock(&clock);
    {
        // The inner scope destroys the system while the simulator still refers to it; the
        // simulator must then drop its pointer.
        CZParticleSystem system;
        sim.SetParticleSystem(&system);
        EXPECT_EQ(system.GetSimulator(), &sim);
    }
    EXPECT_EQ(sim.GetSystem(), nullptr);
    sim.Start();
    clock.SetTime(0.1f);
    // With no system an otherwise valid interval is refused, yet the last time moves on as usual.
    EXPECT_EQ(sim.Evaluate(), 5555);
    EXPECT_EQ(sim.GetLastTime(), 0.1f);
}

// ---------------------------------------------------------------------------
// Records

enum Address : int32_t { kSystem = 31, kShapeA = 32, kShapeB = 33, kPose = 34, kOther = 35 };

struct ZRecordWorld {
    // References in a record are numbers, which the fake framework's table turns back into
    // entities. Only shape b's pose has a simulator, so of two obstacles one has none.
    ZRecordWorld() {
        a.SetStreamAddress(kShapeA);
        b.SetStreamAddress(kShapeB);
        system.SetStreamAddress(kSystem);
        pose.SetStreamAddress(kPose);
        other.SetStreamAddress(kOther);
        fw.fake.entities = {
            {kSystem, &system}, {kShapeA, &a}, {kShapeB, &b}, {kPose, &pose}, {kOther, &other}};
        obstacleSim.SetPoseAndClock(&b.pose, nullptr);
    }
    ~ZRecordWorld() { obstacleSim.Reset(); }
    ZFakeRoleFramework<ZFakeEntityServices> fw;
    CZParticleSystem system;
    ZObstacle a, b;
    CZFullKS pose;
    CZTestEntity other;
    CZRigidBodySimulator obstacleSim;
};

// The current data record consists of these bytes alone; the old layout carries on after them with
// the system's fields.
ZBytes ProcessorData() {
    // Entity named "p", then the processor flags.
    return ZBytes().bits({true, false}).u8('p').u8(0).bits({false, false});
}

TEST(ParticleSimulatorRecords, CurrentRecordsReadAndWriteBackByteForByte) {
    ZRecordWorld w;
    const ZBytes data = ProcessorData();
    struct Case {
        const char* what;
        ZBytes refs;
        int32_t obstacles, simulators;
    };
    // The system's address comes first, then a byte telling whether obstacles follow, then their
    // count and addresses. Shape a has no simulator, hence two obstacles but one simulator.
    const Case cases[] = {
        {"no obstacles", ZBytes().i32(kSystem).u8(0), 0, 0},
        {"two obstacles", ZBytes().i32(kSystem).u8(1).i32(2).i32(kShapeA).i32(kShapeB), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZParticleSimulator sim;
        sim.SetFramework(&w.fw);
        CZIMemoryStream d, r;
        ZOpenStream(d, data.bytes);
        ZOpenStream(r, c.refs.bytes);
        ASSERT_EQ(sim.ReadData(d), 7);
        ASSERT_EQ(sim.ReadRefs(r), 7);
        EXPECT_EQ(sim.GetSystem(), &w.system);
        EXPECT_EQ(w.system.GetSimulator(), &sim);
        EXPECT_EQ(sim.GetObstacleCount(), c.obstacles);
        EXPECT_EQ(sim.GetObstacleSimulatorCount(), c.simulators);
        // Obstacle simulators are looked up by the obstacle's index, so the only one there is sits
        // at 1, beside shape b.
        if (c.obstacles == 2) {
            EXPECT_EQ(sim.GetObstacle(1), &w.b);
            EXPECT_EQ(sim.GetObstacleSimulator(1), &w.obstacleSim);
            EXPECT_EQ(sim.GetInputCount(), 7);
        }
        CZOMemoryStream out, outRefs;
        ASSERT_EQ(sim.WriteData(out), 7);
        EXPECT_EQ(out.Bytes(), data.bytes);
        ASSERT_EQ(sim.WriteRefs(outRefs), 7);
        EXPECT_EQ(outRefs.Bytes(), c.refs.bytes);
        // The system outlives this simulator and is linked again by the next case, so the link has
        // to be gone by then.
        sim.Reset();
        EXPECT_EQ(w.system.GetSimulator(), nullptr);
    }
}

TEST(ParticleSimulatorRecords, AnOldRecordCarriesTheSystemsFieldsAndAPoseReference) {
    ZRecordWorld w;
    ZBytes data = ProcessorData();
    // rate, lifetimes, colour, speeds, inherited factor, cone byte, cone
    // angle, group, size, spin, acceleration, template shape.
    data.floats({40.0f, 1.0f, 2.0f, 0.1f, 0.2f, 0.3f, 1.0f, 0.5f, 1.5f, 0.25f}).u8(0);
    data.f32(0.5f).i32(1).floats({2.0f, 90.0f, 0.0f, -2.0f, 0.0f}).u8(3);
    // The first reference is a pose where a current record has the particle system; the zero byte
    // means no obstacles.
    const ZBytes refs = ZBytes().i32(kPose).u8(0);
    CZParticleSimulator sim;
    sim.SetFramework(&w.fw);
    // The old record does not name a system, so one must be set beforehand to receive the fields.
    sim.SetParticleSystem(static_cast<CZEntity*>(&w.system));
    CZIMemoryStream d, r;
    ZOpenStream(d, data.bytes, 1, 0, 835);
    ZOpenStream(r, refs.bytes, 1, 0, 835);
    ASSERT_EQ(sim.ReadData(d), 7);
    // Nothing left over means that the fields were read with the right widths. The getters below
    // sample the start, middle and end of the layout, where a shifted read would show.
    EXPECT_EQ(d.BytesRemaining(), 0);
    EXPECT_EQ(w.system.GetRate(), 40.0f);
    EXPECT_EQ(w.system.GetMaxSpeed(), 1.5f);
    EXPECT_FALSE(w.system.IsConeEmission());
    EXPECT_EQ(w.system.GetTemplateShape(), 3);
    ASSERT_EQ(sim.ReadRefs(r), 7);
    EXPECT_EQ(sim.GetReference(), &w.pose) << "the pose the conversion's constraint follows";
    EXPECT_EQ(sim.GetParticleSystem(), &w.system);
    sim.Reset();
}

TEST(ParticleSimulatorRecords, BrokenReferencesAndImpossibleCountsFail) {
    ZRecordWorld w;
    struct Case {
        const char* what;
        ZBytes refs;
        int32_t obstaclesKept;
    };
    // The second row must fail on the count itself, since one address follows a claim of a
    // billion; even the good first address is not taken. In the third row the obstacles are read
    // one by one, so the first is kept when the second turns out to be no shape.
    const Case cases[] = {
        {"not a particle system", ZBytes().i32(kOther).u8(0), 0},
        {"a count the bytes cannot hold", ZBytes().i32(kSystem).u8(1).i32(1000000000).i32(kShapeA), 0},
        {"the second obstacle missing", ZBytes().i32(kSystem).u8(1).i32(2).i32(kShapeA).i32(kOther), 1},
        {"cut short", ZBytes().i32(kSystem), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZParticleSimulator sim;
        sim.SetFramework(&w.fw);
        CZIMemoryStream r;
        ZOpenStream(r, c.refs.bytes);
        EXPECT_LT(sim.ReadRefs(r), 0);
        EXPECT_EQ(sim.GetObstacleCount(), c.obstaclesKept);
        // Unlinks whatever a failed read had already connected, before the next case uses the same
        // world.
        sim.Reset();
    }
}

}  // namespace particle_simulator_test
