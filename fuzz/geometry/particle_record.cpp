// Feeds arbitrary bytes to a particle system's stream record, then works the
// system it built: its capacity, a vertex refresh from a few particles under
// a posed shape, a write-back, drawing with its template, a copy and a write.
// The first byte selects the stream version: bit 0 set reads the form up to
// 1.0.835 (no geometry record, a colour for the first shape's material).
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/particles/ParticleSystem.h"
#include "scene/objects/FullKS.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/ParticleTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool old = (data[0] & 1) != 0;
    CZFullKS pose;
    pose.SetPositionXYZ(1.0f, 2.0f, 3.0f);
    CZMaterial material;
    CZTestShape shape;
    shape.SetKS(&pose);
    shape.material = &material;
    CZTestParticleSimulator simulator;
    CZParticleSystem system;
    system.AddOwner(&shape);
    system.SetSimulator(&simulator);

    CZIMemoryStream in(data + 1, size - 1);
    in.SetPhase(2);
    if (old) {
        in.SetVersion(1, 0, 800, 0);
    } else {
        in.SetVersion(5, 0, 7, 0);
    }
    (void)system.ReadData(in);

    // The capacity stays within the particle limit (and its rounding).
    const int32_t capacity = system.GetParticleCapacity();
    if (capacity < 0 || capacity > zparticle::kMaxParticles + system.GetGroupSize()) __builtin_trap();

    simulator.particles.resize(3);
    simulator.particles[1].alive = true;
    simulator.particles[1].position = {1.0f, -1.0f, 0.5f};
    simulator.particles[1].axis = {0.0f, 0.0f, 0.0f};
    system.MarkParticlesChanged();
    {
        CZGeometryLock lock(system, zgeom::kReadPositions | zgeom::kReadVertexColors | zgeom::kReadTexCoords |
                                        zgeom::kWritePositions);
    }
    system.WriteBackParticlePositions();
    (void)system.GetBoundingBox();

    CZRecordingPort port;
    CZDrawContext context;
    context.renderStyle = 2;
    context.displayFlags = zparticle::kDisplayColliders;
    system.Draw(&shape, &context, port);

    CZParticleSystem copy;
    copy.UpdateFrom(system);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    (void)system.WriteData(out);
    return 0;
}
