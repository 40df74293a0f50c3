#pragma once
// CZParticleSimulator: emits and moves the particles of one particle system
// (CZParticleSystem, whose vertices mirror the particles). The system owns
// the parameters (rates, lifetimes, speeds, cone, gravity, size, spin) and
// draws; the simulator owns the particle records, in world space.
//
// Each step (clock playing forward, 0 < dt < 1 s): edited vertex positions
// are taken back when the system asked; live particles age (those whose
// age reached their lifetime die unmoved) and the rest take the system's
// gravity and integrate; the record array grows to the system's capacity
// when asked; the emission accumulator gains dt × rate and is spent on dead
// records, along the emitter's y axis or in groups inside a cone around it;
// obstacles push the live particles out of their world bounding spheres
// (350 × depth, through each particle's force factor) and their rigid-body
// simulators, when they have one, take the opposite force. New particles
// move from the next step on.
//
// Random numbers come from the simulator's own taus88 generator, seeded
// identically in every simulator, so a scene plays the same way each time.
//
// In cone mode the accumulator stops at the record count and the particles
// owed are counted without overflow, so a system whose records all live
// keeps emitting once some die (one burst, limited by the free records).
//
// A time-stepped processor at the default priority 2000; it asks for steps
// of at most 0.02 s while it has obstacles. The particle system is held by a
// link that clears when the system is deleted; evaluation then does nothing.
//
// Stream: tags 10302/10303; the processor data (streams up to 1.0.835 carry
// the particle system's own fields next, read by the system). References:
// the particle system (41) (up to 1.0.835: the emitter's pose (49), kept as
// the old reference), a byte saying whether obstacles follow, then a count
// and as many shape references (12). A count the rest of the stream cannot
// hold fails the read (-4) before anything is allocated.
#include "animation/AnimationClassIds.h"
#include "foundation/math/Sampler.h"
#include "geometry/modifiers/GeomModifier.h"
#include "geometry/particles/ParticleSimulatorInterface.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <span>
#include <vector>

class CZClock;
class CZParticleSystem;
class CZRigidBodySimulator;
class CZObject;

namespace zparticlesim {
// The step requested while there are obstacles.
inline constexpr float kObstacleStep = 0.02f;
// Repulsion per unit of depth inside an obstacle's sphere.
inline constexpr float kRepulsion = 350.0f;
// The emitter velocity is re-estimated after this much clock time.
inline constexpr float kVelocitySampleInterval = 0.1f;
// The generator's fixed seeds.
inline constexpr uint32_t kSeed1 = 2105472;
inline constexpr uint32_t kSeed2 = 33565824;
inline constexpr uint32_t kSeed3 = 1208516706;
}  // namespace zparticlesim

// The push out of an obstacle's sphere on a particle that lies depth units
// inside it, along the unit direction away from the sphere's centre.
CZVector3 ZScaleRepulsion(const CZVector3& direction, float depth);

class CZParticleSimulator : public CZProcessor, public IZParticleSimulator, public IZParticleSimulatorLink {
public:
    Z_DECLARE_CLASS_ID(zcid::kParticleSimulator, CZProcessor)

    CZParticleSimulator();
    ~CZParticleSimulator() override;

    uint16_t GetRecordTag() const override { return zcode::kParticleSimulator; }
    uint16_t GetRecordEndTag() const override { return zcode::kParticleSimulator + 1; }

    // ---- Set-up ------------------------------------------------------------------
    // The system becomes this simulator's (and links back to it); the
    // emitter is the pose of the first shape showing the system.
    void SetParticleSystem(CZParticleSystem* system);
    CZParticleSystem* GetSystem() const { return m_system.Get(); }
    CZFullKS* GetSystemPose() const { return m_systemPose.Get(); }
    void SetClock(CZClock* clock);
    CZClock* GetClock() const { return m_clock.Get(); }
    // Adds an obstacle shape, with its pose and its rigid-body simulator
    // (ZFindRigidBodySimulator), and links to it.
    void AddObstacle(CZObject* shape);
    // False (and nothing changes) when the shape is no obstacle.
    bool RemoveObstacle(CZObject* shape);
    int32_t GetObstacleCount() const { return static_cast<int32_t>(m_obstacles.size()); }
    CZObject* GetObstacle(int32_t i) const;
    CZRigidBodySimulator* GetObstacleSimulator(int32_t i) const;
    int32_t GetObstacleSimulatorCount() const { return m_simulatorCount; }

    // ---- State -----------------------------------------------------------------------
    int32_t GetRecordCount() const { return static_cast<int32_t>(m_particles.size()); }
    bool IsGrowPending() const { return m_grow; }
    float GetAccumulator() const { return m_accumulator; }
    float GetLastTime() const { return m_lastTime; }
    const CZVector3& GetEmitterVelocity() const { return m_emitterVelocity; }
    // The next uniform number in [0, 1] of the generator (tests, tools).
    float NextUniform();
    // Frees the records: none, count 0, growth pending.
    void FreeParticles();
    // Brings the record array to the system's capacity, keeping the live
    // records in index order at its front; never shrinks.
    void GrowParticles();
    // One step of the live records (death, gravity, integration).
    void StepParticles(float dt);
    void EmitAlongAxis();
    void EmitInCone();
    void ApplyObstacles();

    // ---- Particle-system side ---------------------------------------------------------
    CZProcessor* GetSimulatorProcessor() override { return this; }
    std::span<CZParticle> GetParticles() override { return m_particles; }
    bool IsWriteBackRequested() const override { return m_writeBack; }
    void SetWriteBackRequested(bool requested) override { m_writeBack = requested; }
    int32_t GetColliderCount() const override { return GetObstacleCount(); }
    CZObject* GetCollider(int32_t index) const override;
    // Asks the system for its capacity; a larger one than the record count
    // makes the next evaluation grow the array. Answers the capacity (0
    // without a system).
    int32_t RefreshCapacity() override;

    // ---- Stream conversion ----------------------------------------------------------------
    void SetParticleSystem(CZEntity* system) override;
    CZEntity* GetParticleSystem() const override;
    // The pose an old stream's simulator emitted from.
    CZEntity* GetReference() const override { return m_oldReference.Get(); }

    // ---- Processor --------------------------------------------------------------------------
    int32_t GetInputCount() const override { return 3 + 2 * GetObstacleCount(); }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetOutputCount() const override { return m_simulatorCount + 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    bool ReadsParam(const CZEntity* entity, CZParamID id) const override;
    // whole: the entity itself went (parameter -2), not one of its parameters.
    void OnOutputEntityRemoved(CZEntity* entity, bool whole) override;
    void OnInputEntityRemoved(CZEntity* entity, bool whole) override;
    bool IsTimeStepped() const override { return true; }
    float GetMaxTimeStep() const override;
    void Start() override;
    // 7 when it stepped, 5555 otherwise.
    [[nodiscard]] int32_t Evaluate() override;

    void LinkInputsOutputs();
    void UnlinkInputsOutputs();

    // ---- Record -------------------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    struct Obstacle {
        ZEntityLink<CZObject> shape;  // a shape (class 12)
        ZEntityLink<CZFullKS> pose;
        ZEntityLink<CZRigidBodySimulator> simulator;
    };
    void LinkObstacle(const Obstacle& o);
    void UnlinkObstacle(const Obstacle& o);
    void RecountSimulators();
    void RemoveObstacleAt(size_t i);
    void UpdateEmitterVelocity(const CZVector3& position, float t);
    CZColor ParticleColor() const;
    // A random spin axis with components uniform in [-1, 1].
    CZVector3 RandomAxis();

    std::vector<CZParticle> m_particles;
    bool m_grow = true;
    ZEntityLink<CZParticleSystem> m_system;
    bool m_writeBack = false;
    ZEntityLink<CZClock> m_clock;
    ZEntityLink<CZFullKS> m_systemPose;
    std::vector<Obstacle> m_obstacles;
    int32_t m_simulatorCount = 0;
    float m_lastTime = 0.0f;
    float m_sampleTime = 0.0f;
    CZVector3 m_samplePosition;
    CZVector3 m_emitterVelocity;
    float m_accumulator = 0.0f;
    CZTausRandom m_random;
    ZEntityLink<CZFullKS> m_oldReference;
};
