// Mirroring 5,000 live particles into a particle system's vertices, against
// the plain loop that takes the same 5,000 points through the same inverse
// pose matrix.
#include "geometry/particles/ParticleSystem.h"
#include "scene/objects/FullKS.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/ParticleTestSupport.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kCount = 5000;

std::vector<CZParticle> MakeParticles() {
    std::vector<CZParticle> particles(kCount);
    for (int i = 0; i < kCount; ++i) {
        CZParticle& p = particles[static_cast<size_t>(i)];
        // x and y repeat with periods 17 and 31 while z keeps rising, so no two points coincide.
        // Particle 40 lies at (6, 4.5, 0.4).
        p.position = {static_cast<float>(i % 17), static_cast<float>(i % 31) * 0.5f,
                      static_cast<float>(i) * 0.01f};
        p.alive = true;
    }
    return particles;
}

// Both benchmarks take their pose from here, so they go through the same inverse. It combines a
// move, a turn and an uneven scale.
void Pose(CZFullKS& pose) {
    pose.SetPositionXYZ(1.0f, -2.0f, 0.5f);
    CZOrientation o;
    o.SetFromAxisAngle({0.3f, 1.0f, 0.2f}, 0.8f);
    pose.SetOrientation(o);
    pose.SetScaleXYZ(1.5f, 2.0f, 0.75f);
}

void PlainInverseLoop(benchmark::State& state) {
    CZFullKS pose;
    Pose(pose);
    const std::vector<CZParticle> particles = MakeParticles();
    std::vector<CZVector3> out(kCount);
    for (auto _ : state) {
        CZMatrix4 inverse;
        // Fetched inside the timed loop, so the yardstick pays for obtaining the inverse on every
        // pass.
        pose.GetInverseMatrix(inverse);
        for (size_t i = 0; i < out.size(); ++i) out[i].SetTransformedPoint(particles[i].position, inverse);
        benchmark::DoNotOptimize(out.data());
        // Together with DoNotOptimize on the buffer, this makes the compiler carry out the stores
        // on each pass.
        benchmark::ClobberMemory();
    }
}

void RefreshVertices(benchmark::State& state) {
    CZFullKS pose;
    Pose(pose);
    // The pose, shape and simulator are declared before the system that is given their addresses,
    // so they are destroyed after it.
    CZTestShape shape;
    shape.SetKS(&pose);
    CZTestParticleSimulator simulator;
    simulator.particles = MakeParticles();
    CZParticleSystem system;
    system.AddOwner(&shape);
    system.SetSimulator(&simulator);
    for (auto _ : state) {
        // Marked on every pass, ahead of the lock, so that each lock has changed particles to
        // mirror.
        system.MarkParticlesChanged();
        system.Lock(zgeom::kReadPositions);
        benchmark::DoNotOptimize(system.GetVertices().data());
        system.Unlock();
    }
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 3;
}

}  // namespace

// Registered first because RefreshVertices names index 0 as its yardstick.
BENCHMARK(PlainInverseLoop);
BENCHMARK(RefreshVertices);
