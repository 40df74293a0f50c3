#pragma once
// CZRigidBodySimulator: moves one object's position under a constant
// acceleration of its own (gravity) and the forces other processors add
// during the frame, divided by the mass, with a velocity damping factor
// applied once per step. An explicit Euler step: the position moves by the
// old velocity, then the velocity takes the acceleration. Orientation and
// scale are not simulated.
//
// The velocity and the acceleration live in the pose's position motion
// record (CZFullKS::GetPositionAux: velocity, then acceleration), so they
// are saved with the pose and other writers see them. The simulator writes
// the pose itself (no mixer), at priority 8000.
//
// It steps only while the clock plays forward and only for intervals
// 0 < dt < 1 s; anything else just moves the last time on. It asks the
// scheduler for 0.01 s sub-steps while the pose accelerates.
//
// Ports: 40302000 force input (position), 40302001 orientation input,
// 40302002 both; -2 all. A force writer names (simulator, 40302000) as its
// output and calls AddForce during its own evaluation; the force acts in
// the simulator's next step only.
//
// Stream: tags 10300/10301; the processor data, gravity (3 floats), mass,
// linear damping, angular damping. References: the pose (class 49).
#include "animation/AnimationClassIds.h"
#include "foundation/math/Vector3.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/processing/Processor.h"

#include <cstdint>
#include <memory>

class CZClock;
class CZObject;

namespace zrigid {
inline constexpr CZParamID kForceInput = 40302000;
inline constexpr CZParamID kOrientationInput = 40302001;
inline constexpr CZParamID kForceOrientationInput = 40302002;
inline constexpr int32_t kPriority = 8000;
// The step requested while the pose accelerates, and the acceleration
// (per component) below which it counts as not accelerating.
inline constexpr float kAcceleratingStep = 0.01f;
inline constexpr float kAccelerationTolerance = 0.01f;
}  // namespace zrigid

class CZRigidBodySimulator : public CZProcessor, public IZPoseChannelDriver, public IZBasePoseHolder {
public:
    Z_DECLARE_CLASS_ID(zcid::kRigidBodySimulator, CZProcessor)

    CZRigidBodySimulator() = default;
    ~CZRigidBodySimulator() override;

    uint16_t GetRecordTag() const override { return zcode::kRigidBodySimulator; }
    uint16_t GetRecordEndTag() const override { return zcode::kRigidBodySimulator + 1; }

    // ---- Set-up --------------------------------------------------------------
    // Marks the simulator loaded, takes the framework's clock and the
    // object's pose, and links.
    void SetObject(CZObject* object);
    // Code that builds a simulator by hand (tests, tools): pose and clock.
    void SetPoseAndClock(CZFullKS* pose, CZClock* clock);
    CZFullKS* GetPose() const { return m_pose.Get(); }
    CZClock* GetClock() const { return m_clock.Get(); }

    const CZVector3& GetGravity() const { return m_gravity; }
    void SetGravity(const CZVector3& g) { m_gravity = g; }
    float GetMass() const { return m_mass; }
    // Only a stream read keeps the inverse mass in step with the mass.
    void SetMass(float mass) { m_mass = mass; }
    float GetInverseMass() const { return m_inverseMass; }
    float GetLinearDamping() const { return m_linearDamping; }
    void SetLinearDamping(float d) { m_linearDamping = d; }
    float GetAngularDamping() const { return m_angularDamping; }
    void SetAngularDamping(float d) { m_angularDamping = d; }
    float GetLastTime() const { return m_lastTime; }
    const CZVector3& GetForceAccumulator() const { return m_force; }

    // Adds a force for the next step (force writers, during their own
    // evaluation).
    void AddForce(const CZVector3& force) { m_force = m_force + force; }

    // ---- Pose channel driver --------------------------------------------------
    CZEntity* GetTargetPose() const override { return m_pose.Get(); }
    // The channels its enabled force writers name (zposechannel bits).
    int32_t GetDrivenChannels(bool boneNote) const override;

    // ---- Base snapshot -----------------------------------------------------------
    bool HoldsBaseSnapshot() const override { return m_snapshot != nullptr; }
    void TakeBaseSnapshot() override;
    void FreeBaseSnapshot() override { m_snapshot.reset(); }

    // ---- Processor ---------------------------------------------------------------
    bool ParamsRelated(CZParamID a, CZParamID b) const override;
    bool PrefersPredecessorFirst() const override { return true; }
    int32_t GetInputCount() const override { return 3; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;
    int32_t GetOutputCount() const override { return 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetPriority() const override { return zrigid::kPriority; }
    bool IsTimeStepped() const override { return true; }
    float GetMaxTimeStep() const override;
    void Start() override;
    // 7 when it stepped, 5555 otherwise.
    [[nodiscard]] int32_t Evaluate() override;
    void Stop() override;

    void LinkInputsOutputs();
    void UnlinkInputsOutputs();

    // ---- Record --------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    void ApplyForces(CZFullKS& pose);
    void Integrate(CZFullKS& pose, float dt);

    ZEntityLink<CZFullKS> m_pose;
    ZEntityLink<CZClock> m_clock;
    CZVector3 m_gravity;
    float m_mass = 1.0f;
    float m_inverseMass = 1.0f;
    float m_linearDamping = 1.0f;
    float m_angularDamping = 1.0f;
    CZVector3 m_force;
    float m_lastTime = 3.4028235e38f;
    std::unique_ptr<CZPoseRecord> m_snapshot;
};

// The first rigid-body simulator writing the object's pose with -2, or null.
CZRigidBodySimulator* ZFindRigidBodySimulator(CZObject* object);
