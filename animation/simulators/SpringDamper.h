#pragma once
// CZSpringDamper: a damped spring between an object and a reference object.
// Each evaluation measures the distance L between the two pose positions
// and adds the force
//   s·d,  s = (k·(rest − L) − c·(L − previous L) / dt) · 0.5 / L,  d = A − B
// to the rigid-body simulator of the first object (Hooke's law plus a
// damping term on the rate the distance changes). It never writes a pose:
// the simulator moves the object in its next step. The force acts only while
// the clock plays forward and for intervals 0 < dt < 1 s, measured on the
// clock by the spring itself; the previous length and the last time move on
// in every evaluation.
//
// It is a constraint so that it is listed with an object's constraints, but
// it writes through no pose mixer. A second simulator, when set, is an
// output only for the order of the update graph; it receives no force.
//
// Parameters (float): 40300000 rest length (≤ 0 stores 0), 40300001
// stiffness k (clamped to [0, 1000]), 40300002 damping c (clamped to
// [0, 200]), beside the mix weight 40001000 and the processor's own.
//
// An interactive move of either object (pose-mixer channel edits 40400000,
// 40400006, 40400007, 40400012) re-captures the rest length, so the spring
// rests in the new arrangement. A spring made in code starts with rest
// length 0.
//
// Stream: tags 10304/10305; the constraint data, then stiffness, damping and
// rest length as stored (no clamps). References: first pose (49), second
// pose (49), first simulator (117), a byte saying whether a second simulator
// (117) follows, and that simulator.
#include "animation/AnimationClassIds.h"
#include "geometry/modifiers/GeomModifier.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/Constraint.h"

#include <cstdint>

class CZClock;
class CZRigidBodySimulator;

namespace zspring {
inline constexpr CZParamID kRestLength = 40300000;
inline constexpr CZParamID kStiffness = 40300001;
inline constexpr CZParamID kDamping = 40300002;
inline constexpr float kMaxStiffness = 1000.0f;
inline constexpr float kMaxDamping = 200.0f;
inline constexpr int32_t kPriority = 8000;
}  // namespace zspring

class CZSpringDamper : public CZConstraint {
public:
    Z_DECLARE_CLASS_ID(zcid::kSpringDamper, CZConstraint)
    Z_DECLARE_PARAMS(CZSpringDamper, CZConstraint)

    CZSpringDamper() = default;

    uint16_t GetRecordTag() const override { return zcode::kSpringDamper; }
    uint16_t GetRecordEndTag() const override { return zcode::kSpringDamper + 1; }

    // ---- Set-up (code) ------------------------------------------------------
    // Both poses, the simulators (the second may be null) and the clock;
    // unlinks from the old ones and links to the new.
    void Setup(CZFullKS* first, CZFullKS* second, CZRigidBodySimulator* firstSimulator,
               CZRigidBodySimulator* secondSimulator, CZClock* clock);
    CZRigidBodySimulator* GetFirstSimulator() const { return m_firstSimulator.Get(); }
    CZRigidBodySimulator* GetSecondSimulator() const { return m_secondSimulator.Get(); }
    CZClock* GetClock() const { return m_clock.Get(); }

    // ---- Parameters ------------------------------------------------------------
    float GetStiffness() const { return m_stiffness; }
    void SetStiffness(float k);
    float GetDamping() const { return m_damping; }
    void SetDamping(float c);
    float GetRestLength() const { return m_restLength; }
    void SetRestLength(float length);
    double GetPreviousLength() const { return m_previousLength; }
    float GetLastTime() const { return m_lastTime; }

    // ---- Constraint ---------------------------------------------------------------
    CZFullKS* GetConstrainedObject() const override { return m_firstPose.Get(); }
    CZEntity* GetReferenceObject() const override { return m_secondPose.Get(); }
    // Midpoint of the two positions.
    void GetRestPosition(CZVector3& out) const override;
    // The rotation of +z onto the direction from the second position to the
    // first; identity when they coincide.
    void GetRestOrientation(CZOrientation& out) const override;
    // The box (R, R, L/2)–(−R, −R, −L/2) in the spring's rest frame.
    void ClearCachedGizmo() override;
    // 0.3 × the summed lengths of the two objects' local box diagonals taken
    // through their poses; 1 when that sum is 0.
    float GetGizmoRadius() const;

    // ---- Processor ---------------------------------------------------------------
    bool ListensToEdits() const override { return true; }
    int32_t GetPriority() const override { return zspring::kPriority; }
    int32_t GetInputCount() const override { return 4; }
    void GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    int32_t GetInputBound(int32_t i) const override;
    int32_t GetOutputCount() const override { return m_secondSimulator.Get() ? 2 : 1; }
    void GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const override;
    void Start() override;
    // 7 when a force was added, 5555 otherwise.
    [[nodiscard]] int32_t Evaluate() override;
    bool OnWatchedParamEdited(int32_t editFlags, CZParamID id) override;
    void DrawGizmo(CZDrawContext* context, IZGraphPort* port) override;

    void LinkInputsOutputs();
    void UnlinkInputsOutputs();

    // ---- Record ------------------------------------------------------------------
    void Reset() override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;
    [[nodiscard]] int32_t WriteRefs(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadRefs(CZIStream& stream) override;

private:
    float CurrentDistance() const;

    ZEntityLink<CZRigidBodySimulator> m_firstSimulator;
    ZEntityLink<CZFullKS> m_firstPose;
    ZEntityLink<CZRigidBodySimulator> m_secondSimulator;
    ZEntityLink<CZFullKS> m_secondPose;
    ZEntityLink<CZClock> m_clock;
    float m_stiffness = 150.0f;
    float m_damping = 10.0f;
    float m_restLength = 0.0f;
    double m_previousLength = 0.0;
    float m_lastTime = 3.4028235e38f;
};
