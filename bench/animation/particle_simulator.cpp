// Stepping 5,000 live particles through the particle simulator, against a
// plain loop of the same integration (gravity and force into the
// acceleration, explicit Euler, damping, age and spin) over a packed array;
// and the same with four obstacle spheres, against that loop plus the same
// sphere tests.
#include "animation/simulators/ParticleSimulator.h"
#include "foundation/math/Sphere.h"
#include "geometry/particles/ParticleSystem.h"
#include "scene/objects/FullKS.h"
#include "scene/world/Clock.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Times particle stepping in two pairs, a plain loop against the simulator, first alone and then
// with four spheres. Both sides start from the positions and velocities of MakePacked, which Rig
// copies into the simulator, and carry their state from one iteration to the next. In the plain
// sphere loop the pushes of PlainSpheres wait in force until the next PlainStep uses and clears
// them.
constexpr int kCount = 5000;
constexpr float kStep = 0.01f;

struct Packed {
    CZVector3 position, velocity, force;
    float angle, spinRate, age, lifetime, forceFactor, damping;
    bool alive;
};

std::vector<Packed> MakePacked() {
    std::vector<Packed> ps(kCount);
    for (int i = 0; i < kCount; ++i) {
        Packed& p = ps[static_cast<size_t>(i)];
        // 17 and 31 share no factor, so the positions repeat only after 527 particles.
        p.position = {static_cast<float>(i % 17) * 0.1f, static_cast<float>(i % 31) * 0.1f, 0.0f};
        p.velocity = {0.0f, 2.0f, 0.1f};
        p.force = {};
        p.angle = 15.0f;
        p.spinRate = 360.0f;
        p.age = 0.0f;
        // No age reached here comes near this, so no particle expires and each step handles the
        // full count.
        p.lifetime = 1e30f;
        p.forceFactor = 0.5f;
        p.damping = 1.0f;
        p.alive = true;
    }
    return ps;
}

const CZSphere* Spheres() {
    static CZSphere spheres[4];
    for (int i = 0; i < 4; ++i) {
        spheres[i].centre = {0.4f * static_cast<float>(i), 1.5f, 0.0f};
        spheres[i].radius = 0.6f;
        // Kept in step with the radius by hand: 0.6 * 0.6.
        spheres[i].radiusSquared = 0.36f;
    }
    return spheres;
}

void PlainStep(std::vector<Packed>& ps, const CZVector3& g, float dt) {
    for (Packed& p : ps) {
        if (!p.alive) continue;
        // Expiry is tested against the age before this step, so a particle that dies is not moved
        // again.
        if (p.lifetime <= p.age) {
            p.alive = false;
            continue;
        }
        const CZVector3 a = g + p.force * p.forceFactor;
        // Cleared once it is in the acceleration, so a push acts for one step only.
        p.force = {};
        // The position moves by the old velocity, so this line must precede the next. In the first
        // step y gains 2.0 * 0.01 = 0.02, and only then does gravity bring the velocity to 1.99.
        p.position = p.position + p.velocity * dt;
        p.velocity = (p.velocity + a * dt) * p.damping;
        p.age += dt;
        p.angle += dt * p.spinRate;
        // A step adds 3.6 degrees, so one subtraction is enough: from 15, step 96 reaches 360.6
        // and wraps to 0.6.
        if (p.angle > 360.0f)
            p.angle -= 360.0f;
        else if (p.angle < -360.0f)
            p.angle += 360.0f;
    }
}

void PlainSpheres(std::vector<Packed>& ps, const CZSphere* spheres) {
    for (int s = 0; s < 4; ++s) {
        const CZSphere& sphere = spheres[s];
        for (Packed& p : ps) {
            if (!p.alive) continue;
            const CZVector3 d = p.position - sphere.centre;
            const float dist = d.Length();
            // Written as a negation so that a NaN distance is skipped too.
            if (!(sphere.radius > dist)) continue;
            // At the exact centre there is no direction to normalise, so the push goes up instead
            // of dividing by zero.
            const CZVector3 dir = dist == 0.0f ? CZVector3{0.0f, 1.0f, 0.0f} : d * (1.0f / dist);
            // Pushes add up where spheres overlap. At distance 0.5 the depth is 0.1 and the force
            // 35, which forceFactor halves to 17.5 in the next step.
            p.force = p.force + dir * ((sphere.radius - dist) * 350.0f);
        }
    }
}

void PlainLoop(benchmark::State& state) {
    std::vector<Packed> ps = MakePacked();
    const CZVector3 g{0.0f, -1.0f, 0.0f};
    for (auto _ : state) {
        PlainStep(ps, g, kStep);
        benchmark::DoNotOptimize(ps.data());
        benchmark::ClobberMemory();
    }
}

void PlainLoopWithSpheres(benchmark::State& state) {
    std::vector<Packed> ps = MakePacked();
    const CZVector3 g{0.0f, -1.0f, 0.0f};
    const CZSphere* spheres = Spheres();
    for (auto _ : state) {
        PlainStep(ps, g, kStep);
        PlainSpheres(ps, spheres);
        benchmark::DoNotOptimize(ps.data());
        benchmark::ClobberMemory();
    }
}

class SphereShape : public CZTestShape {
public:
    explicit SphereShape(const CZSphere& s) : sphere(s) { SetKS(&pose); }
    // The pose is a member and dies before the base class, so it is detached first.
    ~SphereShape() override { SetKS(nullptr); }
    const CZSphere* GetWorldBoundingSphere() override { return &sphere; }
    CZFullKS pose;
    CZSphere sphere;
};

// A simulator holding 5,000 live particles that emits nothing more.
struct Rig {
    Rig() {
        clock.SetEndParam(1.0e6f);
        clock.SetPlaying(true);
        shape.SetKS(&pose);
        system.AddOwner(&shape);
        system.SetMinLifetime(1.0f);
        system.SetMaxLifetime(5.0f);
        // 1000 a second times the longest lifetime of 5 gives 5,000, the record count
        // SimulatorStep insists on.
        system.SetRate(1000.0f);
        sim.SetParticleSystem(&system);
        sim.SetClock(&clock);
        sim.Start();
        sim.GrowParticles();
        const std::vector<Packed> packed = MakePacked();
        std::span<CZParticle> ps = sim.GetParticles();
        for (size_t i = 0; i < ps.size(); ++i) {
            ps[i].position = packed[i].position;
            ps[i].velocity = packed[i].velocity;
            ps[i].spinRate = 360.0f;
            ps[i].lifetime = 1e30f;
            ps[i].alive = true;
        }
        // Emission stops only now, after GrowParticles has made the records.
        system.SetRate(0.0f);
    }
    ~Rig() {
        // Undoes the links of the constructor while everything they point to still exists.
        sim.Reset();
        system.RemoveOwnerAt(0);
        shape.SetKS(nullptr);
    }
    void Step() {
        t += kStep;
        // From 262,144 on, floats lie 0.03125 apart and adding 0.01 would leave t unchanged;
        // restarting at 100,000 stays below that.
        if (t > 1.0e5f) {
            t = 0.0f;
            clock.SetTime(t);
            sim.Start();
            t = kStep;
        }
        clock.SetTime(t);
        benchmark::DoNotOptimize(sim.Evaluate());
    }
    // Members are destroyed in reverse, so the simulator goes before the system, shape, pose and
    // clock it was built on.
    CZClock clock;
    CZFullKS pose;
    CZTestShape shape;
    CZParticleSystem system;
    CZParticleSimulator sim;
    float t = 0.0f;
};

void SimulatorStep(benchmark::State& state) {
    Rig rig;
    if (rig.sim.GetRecordCount() != kCount) state.SkipWithError("expected 5000 records");
    for (auto _ : state) {
        rig.Step();
        benchmark::ClobberMemory();
    }
    // PlainLoop's place among the registrations below, counted from 0; the obstacle run names 2 in
    // the same way, so reordering them changes what these numbers point to.
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.5;
}

void SimulatorStepWithObstacles(benchmark::State& state) {
    Rig rig;
    const CZSphere* spheres = Spheres();
    std::vector<std::unique_ptr<SphereShape>> obstacles;
    for (int i = 0; i < 4; ++i) {
        obstacles.push_back(std::make_unique<SphereShape>(spheres[i]));
        rig.sim.AddObstacle(obstacles.back().get());
    }
    for (auto _ : state) {
        rig.Step();
        benchmark::ClobberMemory();
    }
    // The obstacles are destroyed before rig, so the simulator is reset while they are still
    // alive.
    rig.sim.Reset();
    state.counters["yardstick"] = 2;
    state.counters["limit"] = 1.5;
}

}  // namespace

BENCHMARK(PlainLoop);
BENCHMARK(SimulatorStep);
BENCHMARK(PlainLoopWithSpheres);
BENCHMARK(SimulatorStepWithObstacles);
