#pragma once
// IZParticleSimulator: what a particle system asks of the simulator that
// emits and moves its particles. The simulator is a processor of the
// animation layer; it implements this interface beside its processor base
// and links itself to the system it drives (CZParticleSystem::SetSimulator).
//
// Positions are in world space (the frame of the shape's parent scene);
// angles in degrees.
#include <cstdint>
#include <span>

#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"

class CZObject;
class CZProcessor;

// One particle slot, as the simulator keeps it.
struct CZParticle {
    CZVector3 position;
    CZVector3 velocity;
    CZVector3 force;        // accumulated for the next integration step
    float angle = 0.0f;     // degrees about the axis
    float spinRate = 0.0f;  // degrees per second
    CZVector3 axis;         // the particle's own random axis; may have zero length
    float age = 0.0f;
    float lifetime = 0.0f;
    CZColor color{0.0f, 0.0f, 0.0f, 1.0f};
    // The pair the particle system copies into the vertex texture
    // coordinates; its meaning lies with the simulator.
    float texU = 0.0f;
    float texV = 0.0f;
    float size = 1.0f;
    bool alive = false;
};

class IZParticleSimulator {
public:
    virtual ~IZParticleSimulator() = default;
    // The simulator as a processor: its active flag (processor parameter
    // 40000001), its enabling through the framework, and the entity whose
    // deletion clears the particle system's link.
    virtual CZProcessor* GetSimulatorProcessor() = 0;
    // Every particle slot, live or not; the slot count is the span's size.
    virtual std::span<CZParticle> GetParticles() = 0;
    // Set: the simulator takes the vertex positions back into its particles
    // at its next evaluation (it calls WriteBackParticlePositions).
    virtual bool IsWriteBackRequested() const = 0;
    virtual void SetWriteBackRequested(bool requested) = 0;
    // The shapes whose world bounding spheres push particles away.
    virtual int32_t GetColliderCount() const = 0;
    virtual CZObject* GetCollider(int32_t index) const = 0;
    // Asks the particle system for its capacity and grows the slots at the
    // next evaluation when the capacity exceeds the slot count.
    virtual void RefreshCapacity() = 0;
};
