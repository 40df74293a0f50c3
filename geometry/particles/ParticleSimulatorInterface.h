#pragma once
// IZParticleSimulator: what a particle system asks of the simulator that
// emits and moves its particles. The simulator is a processor of the
// animation layer; it implements this interface beside its processor base
// and links itself to the system it drives (CZParticleSystem::SetSimulator).
//
// Positions are in world space (the frame of the shape's parent scene);
// angles in degrees.
#include "foundation/math/Color.h"
#include "foundation/math/Vector3.h"

#include <cstdint>
#include <span>

class CZObject;
class CZProcessor;

// One particle slot, as the simulator keeps it. A fresh record (the
// member initialisers) is dead, white, of size 1, turned 15 degrees, with a
// force factor of 0.5 and no damping (factor 1).
struct CZParticle {
    CZVector3 position;
    CZVector3 velocity;
    CZVector3 acceleration;    // accumulated for the next step (gravity, forces), cleared by it
    float angle = 15.0f;       // degrees about the axis, kept in [-360, 360]
    float spinRate = 0.0f;     // degrees per second
    CZVector3 axis;            // the particle's own random axis; may have zero length
    CZVector3 force;           // accumulated for the next integration step
    float forceFactor = 0.5f;  // multiplies the force into the acceleration
    float damping = 1.0f;      // velocity factor per step
    float age = 0.0f;
    float lifetime = 0.0f;
    CZColor color{1.0f, 1.0f, 1.0f, 1.0f};
    // The pair the particle system copies into the vertex texture
    // coordinates; the simulator leaves it at (0, 0).
    float texU = 0.0f;
    float texV = 0.0f;
    float size = 1.0f;
    bool alive = false;

    void SetDefaults() { *this = CZParticle{}; }
    // A new life: age 0, alive; force factor, damping and angle stay.
    void Init(float life, const CZVector3& p, const CZVector3& v, const CZColor& c, float s,
              const CZVector3& spinAxis, float rate) {
        lifetime = life;
        position = p;
        velocity = v;
        color = c;
        size = s;
        axis = spinAxis;
        spinRate = rate;
        age = 0.0f;
        alive = true;
    }
    void ApplyForce() {
        acceleration = acceleration + force * forceFactor;
        force = CZVector3{};
    }
    // Explicit Euler: the position moves by the old velocity.
    void Integrate(float dt) {
        position = position + velocity * dt;
        velocity = velocity + acceleration * dt;
        acceleration = CZVector3{};
    }
    void Step(float dt) {
        ApplyForce();
        Integrate(dt);
        velocity = velocity * damping;
        age += dt;
        angle += dt * spinRate;
        if (angle > 360.0f)
            angle -= 360.0f;
        else if (angle < -360.0f)
            angle += 360.0f;
    }
    // The whole record: a particle moved to another slot keeps its spin,
    // axis and size as well as its motion.
    void CopyFrom(const CZParticle& other) { *this = other; }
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
    // next evaluation when the capacity exceeds the slot count; answers the
    // capacity.
    virtual int32_t RefreshCapacity() = 0;
};
