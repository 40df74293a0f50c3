/*
 * Pulls or pushes one object along the line to another, by a force made of a stiffness term
 * (distance against rest length) and a damping term (change of distance over time). Evaluate
 * measures both poses, hands the force to the first object's rigid-body simulator through
 * AddForce, and remembers the length and time for the next interval. That simulator spends the
 * force in its own evaluation, so the spring has to run before it. Moving either object
 * interactively redefines the rest length. The remaining code answers where the spring lies, draws
 * it as a coil between two lines, and stores its values and references.
 */
#include "animation/simulators/SpringDamper.h"

#include "animation/constraints/GeometricCns.h"
#include "animation/simulators/RigidBodySimulator.h"
#include "foundation/math/Box3D.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Orientation.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "render/overlays/GizmoShapes.h"
#include "render/ports/GraphPort3D.h"
#include "scene/entity/ParamTable.h"
#include "scene/objects/Object.h"
#include "scene/services/EntityServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"
#include "scene/world/GraphPort.h"

#include <algorithm>
#include <cmath>

namespace {

// The pose-mixer channels through which an interactive move of either
// object reaches the spring.
bool IsPoseEdit(CZParamID id) {
    return id == 40400000 || id == 40400006 || id == 40400007 || id == 40400012;
}

// A missing pose counts as the origin, so the distance, the midpoint and the drawing stay defined
// while a link is empty.
CZVector3 PositionOf(const CZFullKS* pose) {
    return pose ? pose->GetPosition() : CZVector3{};
}

}  // namespace

// Each row ties a parameter to its getter and setter, so values written through the table pass the
// same limits as direct calls. The array is static because the returned span only points into it.
std::span<const CZParamRow> CZSpringDamper::OwnParamRows() {
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZSpringDamper::GetRestLength, &CZSpringDamper::SetRestLength>(
            zspring::kRestLength, zpf::kWritableAnimatable),
        ZParamAccess<&CZSpringDamper::GetStiffness, &CZSpringDamper::SetStiffness>(zspring::kStiffness,
                                                                                   zpf::kWritableAnimatable),
        ZParamAccess<&CZSpringDamper::GetDamping, &CZSpringDamper::SetDamping>(zspring::kDamping,
                                                                               zpf::kWritableAnimatable),
    };
    return kRows;
}

// ---------------------------------------------------------------------------
// Set-up and links

void CZSpringDamper::Setup(CZFullKS* first, CZFullKS* second, CZRigidBodySimulator* firstSimulator,
                           CZRigidBodySimulator* secondSimulator, CZClock* clock) {
    SetLoaded();
    // The old entities must be detached before the links below are overwritten, since detaching
    // looks them up through those links.
    UnlinkInputsOutputs();
    m_firstPose.Set(first);
    m_secondPose.Set(second);
    m_firstSimulator.Set(firstSimulator);
    m_secondSimulator.Set(secondSimulator);
    m_clock.Set(clock);
    LinkInputsOutputs();
    MarkGizmoBoxStale();
}

void CZSpringDamper::LinkInputsOutputs() {
    // Poses and clock are only read, the simulators only written. The spring never attaches to a
    // pose as an output, because the motion itself is the simulator's work.
    if (CZFullKS* pose = m_firstPose.Get()) AttachToInputEntity(pose);
    if (CZFullKS* pose = m_secondPose.Get()) AttachToInputEntity(pose);
    if (CZClock* clock = m_clock.Get()) AttachToInputEntity(clock);
    if (CZRigidBodySimulator* sim = m_firstSimulator.Get()) AttachToOutputEntity(sim);
    if (CZRigidBodySimulator* sim = m_secondSimulator.Get()) AttachToOutputEntity(sim);
}

void CZSpringDamper::UnlinkInputsOutputs() {
    if (CZFullKS* pose = m_firstPose.Get()) DetachFromInputEntity(pose);
    if (CZFullKS* pose = m_secondPose.Get()) DetachFromInputEntity(pose);
    if (CZClock* clock = m_clock.Get()) DetachFromInputEntity(clock);
    if (CZRigidBodySimulator* sim = m_firstSimulator.Get()) DetachFromOutputEntity(sim);
    if (CZRigidBodySimulator* sim = m_secondSimulator.Get()) DetachFromOutputEntity(sim);
}

// ---------------------------------------------------------------------------
// Parameters

void CZSpringDamper::SetStiffness(float k) {
    // Out-of-range values are pulled to the nearest limit: -5 is stored as 0. A negative stiffness
    // would drive the objects away from the rest length instead of back to it.
    m_stiffness = std::clamp(k, 0.0f, zspring::kMaxStiffness);
}

void CZSpringDamper::SetDamping(float c) {
    m_damping = std::clamp(c, 0.0f, zspring::kMaxDamping);
}

void CZSpringDamper::SetRestLength(float length) {
    // NaN fails the comparison and stores 0 as well: the length is never
    // negative and never poisons the force.
    m_restLength = length > 0.0f ? length : 0.0f;
    MarkGizmoBoxStale();
}

// ---------------------------------------------------------------------------
// Ports

void CZSpringDamper::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // Index 0 is the spring itself, which makes its own parameters an input. An index above 3
    // leaves both out-parameters untouched, while an empty link gives a null entity with the id
    // -2.
    switch (i) {
        case 0:
            entity = const_cast<CZSpringDamper*>(this);
            break;
        case 1:
            entity = m_firstPose.Get();
            break;
        case 2:
            entity = m_secondPose.Get();
            break;
        case 3:
            entity = m_clock.Get();
            break;
        default:
            return;
    }
    id = zparam::kAny;
}

// The first pose is bounded one below the spring's own priority in every case, the second only
// when it has a simulator of its own. Otherwise the default bound applies.
int32_t CZSpringDamper::GetInputBound(int32_t i) const {
    // The spring reads a simulated pose as its simulator left it.
    if (i == 1 || (i == 2 && m_secondSimulator.Get())) return GetPriority() - 1;
    return kDefaultInputBound;
}

// Naming the force port is what makes the simulator's GetDrivenChannels report position as driven.
// An empty simulator link gives a null entity with that same id.
void CZSpringDamper::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0)
        entity = m_firstSimulator.Get();
    else if (i == 1)
        entity = m_secondSimulator.Get();
    else
        return;
    id = zrigid::kForceInput;
}

// ---------------------------------------------------------------------------
// Evaluation

float CZSpringDamper::CurrentDistance() const {
    return (PositionOf(m_firstPose.Get()) - PositionOf(m_secondPose.Get())).Length();
}

void CZSpringDamper::Start() {
    if (const CZClock* clock = m_clock.Get()) m_lastTime = clock->GetTime();
    // The first evaluation therefore measures its change of length from the rest length.
    m_previousLength = m_restLength;
}

int32_t CZSpringDamper::Evaluate() {
    const CZClock* clock = m_clock.Get();
    // Without a clock there is no interval, so the remembered length and time stay as they are.
    if (!clock) return zr::kNotHandled;
    const float t = clock->GetTime();
    // This points from the second object to the first, so a negative factor below pulls the first
    // object towards the second.
    const CZVector3 d = PositionOf(m_firstPose.Get()) - PositionOf(m_secondPose.Get());
    const float length = d.Length();
    int32_t result = zr::kNotHandled;
    // The length is a divisor below, and two coinciding objects give no direction to push along,
    // so nearly zero lengths make no force.
    if (clock->IsPlaying() && clock->IsForward() && length > 1e-6f) {
        const float dt = t - m_lastTime;
        CZRigidBodySimulator* simulator = m_firstSimulator.Get();
        if (dt > 0.0f && dt < 1.0f && simulator) {
            // Dividing by the length turns d into a unit direction, and half of the spring force
            // is applied. With stiffness 2, rest length 10, length 12 and no change of length, s =
            // (2 × -2) × 0.5 / 12 = -1/6, so d = (12, 0, 0) gives (-2, 0, 0). If damping is 0.1
            // and the length was 11.9 one interval of 0.02 s ago, the rate is 5 and the force
            // becomes (-2.25, 0, 0).
            const float s = (m_stiffness * (m_restLength - length) -
                             m_damping * static_cast<float>(length - m_previousLength) / dt) *
                            0.5f / length;
            simulator->AddForce(d * s);
            result = zr::kOk;
        }
    }
    // Both values are kept even when no force was made, so that after a pause or a jump the
    // damping term compares lengths from neighbouring evaluations.
    m_previousLength = length;
    m_lastTime = t;
    return result;
}

bool CZSpringDamper::OnWatchedParamEdited(int32_t /*editFlags*/, CZParamID id) {
    if (!IsPoseEdit(id)) return false;
    // The place an object was moved to becomes the new rest state. Dragged to 12 units apart, the
    // spring gets a rest length of 12 and its stiffness term drops to 0 instead of pulling the
    // object back.
    SetRestLength(CurrentDistance());
    return true;
}

// ---------------------------------------------------------------------------
// Constraint questions and the gizmo

void CZSpringDamper::GetRestPosition(CZVector3& out) const {
    out = (PositionOf(m_firstPose.Get()) + PositionOf(m_secondPose.Get())) * 0.5f;
}

void CZSpringDamper::GetRestOrientation(CZOrientation& out) const {
    const CZVector3 d = PositionOf(m_firstPose.Get()) - PositionOf(m_secondPose.Get());
    // Coinciding objects give no direction to turn to, so the identity stands as the answer.
    // Otherwise z is turned to point from the second object to the first.
    out.SetIdentity();
    if (!d.IsZero()) out.SetRotationBetween({0.0f, 0.0f, 1.0f}, d);
}

float CZSpringDamper::GetGizmoRadius() const {
    float sum = 0.0f;
    // Objects without a box, or with an empty one, add nothing. The size goes through the pose
    // matrix so that a scaled object counts with its scaled size.
    for (CZFullKS* pose : {m_firstPose.Get(), m_secondPose.Get()}) {
        CZObject* object = CZGeometricCns::OwnerOf(pose);
        const CZBox3D* box = object ? object->GetLocalBBox() : nullptr;
        if (!box || box->IsEmpty()) continue;
        CZVector3 size = box->GetSize();
        size.TransformDirection(pose->GetMatrix());
        sum += size.Length();
    }
    // Two unscaled cubes of side 10 have diagonals of about 17.3 each, which gives 0.3 × 34.6,
    // about 10.4. With no usable box the radius falls back to 1, so the coil keeps a visible
    // width.
    return sum == 0.0f ? 1.0f : 0.3f * sum;
}

void CZSpringDamper::ClearCachedGizmo() {
    const float length = CurrentDistance();
    const float r = 0.1f * GetGizmoRadius();
    // The box is centred on the origin with the spring along z, the axis that GetRestOrientation
    // turns onto the line between the objects. A distance of 10 and a gizmo radius of 1 give ±0.1
    // in x and y and ±5 in z.
    CZBox3D box;
    box.SetEmpty();
    box.AddPoint({r, r, 0.5f * length});
    box.AddPoint({-r, -r, -0.5f * length});
    SetCachedBox(box);
}

void CZSpringDamper::DrawGizmo(CZDrawContext* /*context*/, IZGraphPort* port) {
    // Lines and coil need the 3D interface; any other port draws nothing.
    auto* port3d = dynamic_cast<IZGraphPort3D*>(port);
    if (!port3d) return;
    const CZVector3 a = PositionOf(m_firstPose.Get());
    const CZVector3 b = PositionOf(m_secondPose.Get());
    const CZVector3 d = b - a;
    // Without a distance there is no axis to turn the coil to. Leaving here also comes before
    // PushMatrix, so the matrix stack stays balanced.
    if (d.IsZero()) return;
    if (IsParamMarked(zspring::kRestLength, 0))
        port->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
    else
        port->SetColor(0.5f, 1.0f, 1.0f, 1.0f);
    const float length = d.Length();
    // Five turns fill the middle fifth of the line, between 0.4 and 0.6 of the way. For a length
    // of 10 the coil runs from 4 to 6 with 0.4 per turn. The fractions, the pitch and the loop
    // count below have to change together.
    const float pitch = length * 0.2f / 5.0f;
    const float r = 0.1f * GetGizmoRadius();
    const CZVector3 coilStart = a + d * 0.4f;
    ZDrawLine(*port3d, a, coilStart);
    ZDrawLine(*port3d, a + d * 0.6f, b);
    CZOrientation turn;
    turn.SetRotationBetween({0.0f, 0.0f, 1.0f}, d);
    CZMatrix4 frame;
    frame.SetFromPose(coilStart, turn, {1.0f, 1.0f, 1.0f});
    port->PushMatrix();
    port->MultMatrix(frame.Data());
    // The sideways shift comes before the scale, so it is measured in scene units. After the scale
    // one unit of z equals one turn, which is why the loop advances by exactly 1.
    port->Translate(-r, 0.0f, 0.0f);
    port->Scale(r, r, pitch);
    for (int32_t i = 0; i < 5; ++i) {
        ZDrawHelix(*port3d, 1.0f, 48);
        port->Translate(0.0f, 0.0f, 1.0f);
    }
    port->PopMatrix();
}

// ---------------------------------------------------------------------------
// Record

void CZSpringDamper::Reset() {
    // This has to come first: once the links are cleared, nothing would be left to detach from.
    UnlinkInputsOutputs();
    m_firstPose.Clear();
    m_secondPose.Clear();
    m_firstSimulator.Clear();
    m_secondSimulator.Clear();
    m_clock.Clear();
    CZConstraint::Reset();
}

int32_t CZSpringDamper::WriteData(CZOStream& stream) {
    int32_t r = CZConstraint::WriteData(stream);
    if (r < 0) return r;
    // ReadData takes the values back in this same order. The previous length and the last time are
    // not stored, because Start sets them.
    for (float f : {m_stiffness, m_damping, m_restLength}) {
        r = stream.WriteFloat(f);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZSpringDamper::ReadData(CZIStream& stream) {
    int32_t r = CZConstraint::ReadData(stream);
    if (r < 0) return r;
    // As stored: a record may hold values the setters would clamp.
    r = stream.ReadFloat(m_stiffness);
    if (r < 0) return r;
    r = stream.ReadFloat(m_damping);
    if (r < 0) return r;
    r = stream.ReadFloat(m_restLength);
    if (r < 0) return r;
    MarkGizmoBoxStale();
    return zr::kOk;
}

int32_t CZSpringDamper::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    IZEntityServices& entities = fw->Entities();
    int32_t r = entities.WriteReference(stream, m_firstPose.Get());
    if (r < 0) return r;
    r = entities.WriteReference(stream, m_secondPose.Get());
    if (r < 0) return r;
    r = entities.WriteReference(stream, m_firstSimulator.Get());
    if (r < 0) return r;
    CZRigidBodySimulator* second = m_secondSimulator.Get();
    // The second simulator is optional, so a flag says whether its reference follows. The first
    // one has no flag and is written even when the link is empty.
    r = stream.WriteBool(second != nullptr);
    if (r < 0) return r;
    if (second) {
        r = entities.WriteReference(stream, second);
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZSpringDamper::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    IZEntityServices& entities = fw->Entities();
    auto read = [&](int32_t classId, CZEntity*& out) {
        out = nullptr;
        const int32_t r = entities.ReadReference(stream, classId, out);
        if (r < 0) return r;
        // A null reference is accepted, but an entity of another class fails the read. The static
        // casts further down depend on this check.
        return out && !out->IsKindOf(classId) ? zr::kReadFail : r;
    };
    CZEntity *first = nullptr, *second = nullptr, *firstSim = nullptr, *secondSim = nullptr;
    int32_t r = read(zcid::kFullKS, first);
    if (r < 0) return r;
    r = read(zcid::kFullKS, second);
    if (r < 0) return r;
    r = read(zcid::kRigidBodySimulator, firstSim);
    if (r < 0) return r;
    bool hasSecond = false;
    r = stream.ReadBool(hasSecond);
    if (r < 0) return r;
    if (hasSecond) {
        r = read(zcid::kRigidBodySimulator, secondSim);
        if (r < 0) return r;
    }
    // The links change only after everything has been read, so a failed read leaves the spring
    // connected as it was. The clock has no reference in the stream and comes from the framework.
    UnlinkInputsOutputs();
    m_firstPose.Set(static_cast<CZFullKS*>(first));
    m_secondPose.Set(static_cast<CZFullKS*>(second));
    m_firstSimulator.Set(static_cast<CZRigidBodySimulator*>(firstSim));
    m_secondSimulator.Set(static_cast<CZRigidBodySimulator*>(secondSim));
    m_clock.Set(entities.GetClock());
    LinkInputsOutputs();
    MarkGizmoBoxStale();
    return zr::kOk;
}
