/*
 * Runs a particle system against the scene clock: it ages and moves particles, emits new ones from
 * the system's pose, and pushes particles out of obstacles' bounding spheres. Evaluate drives each
 * step in a fixed order: expire and move, enlarge the records, emit, then gather obstacle forces.
 * Particle records are reused through their alive flag, and emission debt carries over from step
 * to step in m_accumulator. The system pose and each obstacle's shape, geometry and pose are
 * attached as inputs, while the rigid bodies that receive reaction forces are outputs. Code that
 * changes those references therefore unlinks first and links again afterwards.
 */
#include "animation/simulators/ParticleSimulator.h"

#include "animation/simulators/RigidBodySimulator.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/Sphere.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/particles/ParticleSystem.h"
#include "scene/materials/Material.h"
#include "scene/objects/Shape.h"
#include "scene/services/AnimationServices.h"
#include "scene/services/EntityServices.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>
#include <cmath>

namespace {

// The geometry a shape shows; null for other objects.
CZEntity* GeometryOf(CZObject* object) {
    // dynamic_cast of a null pointer gives null, so a cleared shape reference may be passed in.
    auto* shape = dynamic_cast<CZShape*>(object);
    return shape ? shape->GetGeometry() : nullptr;
}

CZVector3 Mul(const CZVector3& a, const CZVector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

}  // namespace

// The seeds are constants, so each new simulator starts the same random sequence. Start does not
// seed again, so a second run carries on from where the sequence stood.
CZParticleSimulator::CZParticleSimulator() {
    m_random.Seed(zparticlesim::kSeed1, zparticlesim::kSeed2, zparticlesim::kSeed3);
}

// The system's back pointer is cleared just when it still names this simulator; another one may
// have taken the system over since.
CZParticleSimulator::~CZParticleSimulator() {
    if (CZParticleSystem* system = m_system.Get(); system && system->GetSimulator() == this)
        system->SetSimulator(nullptr);
}

float CZParticleSimulator::NextUniform() {
    // The draw is widened to double before the product, so it is rounded to float precision once,
    // after scaling.
    return static_cast<float>(static_cast<double>(m_random.Next()) * 2.3283064365e-10);
}

// ---------------------------------------------------------------------------
// Set-up and links

void CZParticleSimulator::SetParticleSystem(CZParticleSystem* system) {
    // Unlinking has to come before m_systemPose changes, because the old pose is found through
    // that reference. LinkInputsOutputs at the end attaches the new pose and the unchanged
    // obstacles again.
    UnlinkInputsOutputs();
    if (CZParticleSystem* old = m_system.Get(); old && old != system && old->GetSimulator() == this)
        old->SetSimulator(nullptr);
    m_system.Set(system);
    m_systemPose.Set(system ? system->GetPrimaryShapeKS() : nullptr);
    if (system) system->SetSimulator(this);
    LinkInputsOutputs();
}

// Null or an entity of another kind ends up as null, which releases the current system instead of
// leaving it in place.
void CZParticleSimulator::SetParticleSystem(CZEntity* system) {
    SetParticleSystem(
        system && system->IsKindOf(zcid::kParticleSystem) ? static_cast<CZParticleSystem*>(system) : nullptr);
}

CZEntity* CZParticleSimulator::GetParticleSystem() const {
    return m_system.Get();
}

void CZParticleSimulator::SetClock(CZClock* clock) {
    m_clock.Set(clock);
}

void CZParticleSimulator::LinkObstacle(const Obstacle& o) {
    if (CZObject* shape = o.shape.Get()) {
        AttachToInputEntity(shape);
        if (auto* geometry = dynamic_cast<CZIOEntity*>(GeometryOf(shape))) AttachToInputEntity(geometry);
    }
    if (CZFullKS* pose = o.pose.Get()) AttachToInputEntity(pose);
    // The simulator is an output because ApplyObstacles adds force to it.
    if (CZRigidBodySimulator* sim = o.simulator.Get()) AttachToOutputEntity(sim);
}

// Must mirror LinkObstacle entry for entry. It finds what to detach through the obstacle's own
// references, so call it before they are cleared or changed.
void CZParticleSimulator::UnlinkObstacle(const Obstacle& o) {
    if (CZObject* shape = o.shape.Get()) {
        DetachFromInputEntity(shape);
        if (auto* geometry = dynamic_cast<CZIOEntity*>(GeometryOf(shape))) DetachFromInputEntity(geometry);
    }
    if (CZFullKS* pose = o.pose.Get()) DetachFromInputEntity(pose);
    if (CZRigidBodySimulator* sim = o.simulator.Get()) DetachFromOutputEntity(sim);
}

void CZParticleSimulator::LinkInputsOutputs() {
    if (CZFullKS* pose = m_systemPose.Get()) AttachToInputEntity(pose);
    for (const Obstacle& o : m_obstacles) LinkObstacle(o);
    // Recounted from the list rather than adjusted, so the count is right again after ReadRefs has
    // appended obstacles directly.
    RecountSimulators();
}

void CZParticleSimulator::UnlinkInputsOutputs() {
    if (CZFullKS* pose = m_systemPose.Get()) DetachFromInputEntity(pose);
    for (const Obstacle& o : m_obstacles) UnlinkObstacle(o);
}

void CZParticleSimulator::RecountSimulators() {
    m_simulatorCount = 0;
    for (const Obstacle& o : m_obstacles)
        if (o.simulator.Get()) ++m_simulatorCount;
}

// Null is ignored, but a shape that is already listed is added again; it then pushes particles
// twice, and RemoveObstacle takes away one entry per call.
void CZParticleSimulator::AddObstacle(CZObject* shape) {
    if (!shape) return;
    Obstacle o;
    o.shape.Set(shape);
    o.pose.Set(shape->GetKS());
    o.simulator.Set(ZFindRigidBodySimulator(shape));
    m_obstacles.push_back(o);
    LinkObstacle(m_obstacles.back());
    RecountSimulators();
}

CZObject* CZParticleSimulator::GetObstacle(int32_t i) const {
    return i >= 0 && i < GetObstacleCount() ? m_obstacles[static_cast<size_t>(i)].shape.Get() : nullptr;
}

CZRigidBodySimulator* CZParticleSimulator::GetObstacleSimulator(int32_t i) const {
    return i >= 0 && i < GetObstacleCount() ? m_obstacles[static_cast<size_t>(i)].simulator.Get() : nullptr;
}

CZObject* CZParticleSimulator::GetCollider(int32_t index) const {
    return GetObstacle(index);
}

void CZParticleSimulator::RemoveObstacleAt(size_t i) {
    // A copy, not a reference: the erase below destroys the entry, and its simulator is still
    // needed afterwards. The caller must pass an index within the list.
    const Obstacle removed = m_obstacles[i];
    UnlinkObstacle(removed);
    m_obstacles.erase(m_obstacles.begin() + static_cast<std::ptrdiff_t>(i));
    RecountSimulators();
    if (IZFramework* fw = GetFramework()) {
        // Rebinding follows the erase because ports are numbered by list position: the obstacles
        // behind the removed one have just moved down by two inputs.
        fw->Animation().RebindProcessorMixers(this);
        if (CZRigidBodySimulator* sim = removed.simulator.Get()) fw->Animation().RebindProcessorMixers(sim);
    }
}

bool CZParticleSimulator::RemoveObstacle(CZObject* shape) {
    for (size_t i = 0; i < m_obstacles.size(); ++i) {
        // The null test keeps a null argument from matching an entry whose own shape reference is
        // empty.
        if (shape && m_obstacles[i].shape.Get() == shape) {
            RemoveObstacleAt(i);
            return true;
        }
    }
    return false;
}

int32_t CZParticleSimulator::RefreshCapacity() {
    CZParticleSystem* system = m_system.Get();
    if (!system) return 0;
    const int32_t capacity = system->GetParticleCapacity();
    // Just raises the flag. The records are reallocated by GrowParticles during Evaluate, so the
    // list does not move under a caller of this method.
    if (capacity > GetRecordCount()) m_grow = true;
    return capacity;
}

// ---------------------------------------------------------------------------
// Ports

void CZParticleSimulator::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    // Inputs 0 to 2 are the system, its pose and the clock; after them each obstacle has two,
    // geometry then pose. Input 7 gives k = (7 - 3) / 2 = 2 with an even offset, so it is the
    // geometry of the third obstacle. An index out of range leaves both arguments untouched.
    if (i < 0) return;
    if (i < 3) {
        entity = i == 0   ? static_cast<CZEntity*>(m_system.Get())
                 : i == 1 ? static_cast<CZEntity*>(m_systemPose.Get())
                          : m_clock.Get();
        id = zparam::kAny;
        return;
    }
    const size_t k = static_cast<size_t>((i - 3) / 2);
    if (k >= m_obstacles.size()) return;
    if ((i - 3) % 2 == 0) {
        entity = GeometryOf(m_obstacles[k].shape.Get());
        id = zgeomparam::kVertex;
    } else {
        entity = m_obstacles[k].pose.Get();
        id = zparam::kAny;
    }
}

void CZParticleSimulator::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i < 0) return;
    // Counts just the obstacles that have a simulator. If the first and third of three obstacles
    // have one, outputs 0 and 1 are those two simulators and output 2 is the particle system.
    int32_t n = 0;
    for (const Obstacle& o : m_obstacles) {
        if (CZRigidBodySimulator* sim = o.simulator.Get()) {
            if (n == i) {
                entity = sim;
                id = zrigid::kForceInput;
                return;
            }
            ++n;
        }
    }
    if (i == n) {
        entity = m_system.Get();
        id = zparam::kAny;
    }
}

bool CZParticleSimulator::ReadsParam(const CZEntity* entity, CZParamID id) const {
    return entity && entity == m_systemPose.Get() && id == zparam::kAny;
}

// Only the whole entity's removal (parameter -2) takes an obstacle away; one
// of its parameters going leaves it in place.
void CZParticleSimulator::OnOutputEntityRemoved(CZEntity* entity, bool whole) {
    if (!whole || !entity || !entity->IsKindOf(zcid::kRigidBodySimulator)) return;
    for (size_t i = 0; i < m_obstacles.size(); ++i) {
        if (m_obstacles[i].simulator.Get() == entity) {
            RemoveObstacleAt(i);
            return;
        }
    }
}

void CZParticleSimulator::OnInputEntityRemoved(CZEntity* entity, bool whole) {
    if (!whole || !entity) return;
    if (entity->IsKindOf(zcid::kFullKS)) {
        for (size_t i = 0; i < m_obstacles.size(); ++i)
            if (m_obstacles[i].pose.Get() == entity) {
                RemoveObstacleAt(i);
                // The erase has shifted the list, so the loop must not go on with its index.
                return;
            }
    } else if (entity->IsKindOf(zcid::kShape)) {
        RemoveObstacle(dynamic_cast<CZObject*>(entity));
    } else if (entity->IsKindOf(zcid::kGeometry)) {
        // Several shapes can show the same geometry, so the search goes on after a match. Walking
        // from the back keeps the remaining indices valid while entries are erased.
        for (size_t i = m_obstacles.size(); i-- > 0;) {
            CZObject* shape = m_obstacles[i].shape.Get();
            if (shape && GeometryOf(shape) == entity) RemoveObstacleAt(i);
        }
    }
}

float CZParticleSimulator::GetMaxTimeStep() const {
    // Obstacles are tested just at the positions particles reach after a step, so a long step
    // could carry a particle across a sphere unnoticed. Without obstacles no limit is needed.
    return m_obstacles.empty() ? kNoMaxTimeStep : zparticlesim::kObstacleStep;
}

// ---------------------------------------------------------------------------
// Life

void CZParticleSimulator::Start() {
    // Both times start at the current clock time, so the first Evaluate measures its step from
    // here rather than from an earlier run.
    const CZClock* clock = m_clock.Get();
    const float t = clock ? clock->GetTime() : 0.0f;
    m_lastTime = t;
    m_sampleTime = t;
    // The first velocity estimate measures the emitter's own motion, not
    // its distance from the origin.
    const CZFullKS* pose = m_systemPose.Get();
    m_samplePosition = pose ? pose->GetPosition() : CZVector3{};
    m_emitterVelocity = CZVector3{};
}

void CZParticleSimulator::FreeParticles() {
    m_particles.clear();
    // clear alone keeps the allocation; shrink_to_fit asks for it to be released. The raised flag
    // then makes the next step allocate records again.
    m_particles.shrink_to_fit();
    m_grow = true;
}

// Enlarges the list to the system's capacity and packs live particles at the front. With 100
// records, 40 of them alive, and a capacity of 250, the first 40 of 250 new records are filled. It
// does not shrink the list, and pointers to the old records become invalid.
void CZParticleSimulator::GrowParticles() {
    m_grow = false;
    const CZParticleSystem* system = m_system.Get();
    if (!system) return;
    const int32_t capacity = system->GetParticleCapacity();
    // This also stops a zero or negative capacity before it is cast to size_t.
    if (GetRecordCount() >= capacity) return;
    std::vector<CZParticle> grown(static_cast<size_t>(capacity));
    size_t n = 0;
    for (const CZParticle& p : m_particles)
        if (p.alive) grown[n++].CopyFrom(p);
    m_particles.swap(grown);
}

void CZParticleSimulator::StepParticles(float dt) {
    const CZParticleSystem* system = m_system.Get();
    const CZVector3 gravity = system ? system->GetAcceleration() : CZVector3{};
    for (CZParticle& p : m_particles) {
        if (!p.alive) continue;
        // Expiry is checked before moving, and this runs before emission, so a record freed here
        // can be filled again within the same Evaluate.
        if (p.lifetime <= p.age) {
            p.alive = false;
            continue;
        }
        p.acceleration = p.acceleration + gravity;
        p.Step(dt);
    }
}

// Estimates the emitter's speed from two samples of its position. Moving 2 units in 0.5 seconds
// gives 2 * (1 / 0.5) = 4 units per second. Until the sample interval has passed, the former
// estimate stands. If time has not advanced or has gone back, the estimate is kept and sampling
// restarts here, which also avoids dividing by zero.
void CZParticleSimulator::UpdateEmitterVelocity(const CZVector3& position, float t) {
    if (m_sampleTime < t) {
        if (t <= m_sampleTime + zparticlesim::kVelocitySampleInterval) return;
        m_emitterVelocity = (position - m_samplePosition) * (1.0f / (t - m_sampleTime));
    }
    m_sampleTime = t;
    m_samplePosition = position;
}

CZColor CZParticleSimulator::ParticleColor() const {
    const CZParticleSystem* system = m_system.Get();
    if (!system) return CZColor{0.7f, 0.7f, 0.7f, 1.0f};
    // The owner's material takes precedence over the system's own draw colour. Its transparency is
    // turned into alpha, so 0.25 becomes 0.75, and the clamp holds results outside 0 to 1.
    if (const CZMaterial* material = system->GetOwnerMaterial()) {
        CZColor c = material->GetDiffuseColor();
        c.a = std::clamp(1.0f - material->GetTransparency(), 0.0f, 1.0f);
        return c;
    }
    return system->GetDrawColor();
}

CZVector3 CZParticleSimulator::RandomAxis() {
    const float a = NextUniform();
    const float b = NextUniform();
    const float c = NextUniform();
    // Maps a draw of 0 to 1, 0.25 to 0.5 and 1 to -1. The vector is not normalised here.
    return {1.0f - 2.0f * a, 1.0f - 2.0f * b, 1.0f - 2.0f * c};
}

// Emits one particle for each whole unit in m_accumulator. At 2.6, two free records are filled and
// 0.6 remains for later steps. When no record is free, the debt stays until particles expire.
void CZParticleSimulator::EmitAlongAxis() {
    const CZParticleSystem* system = m_system.Get();
    const CZFullKS* pose = m_systemPose.Get();
    const CZClock* clock = m_clock.Get();
    if (!system || !pose || !clock) return;
    const CZVector3 position = pose->GetPosition();
    const CZVector3 axis = pose->GetOrientationRef().GetYAxis();
    const CZVector3 scale = pose->GetScale();
    const CZColor color = ParticleColor();
    // Sampled before the loop, so the estimate keeps up even on steps that emit nothing.
    UpdateEmitterVelocity(position, clock->GetTime());
    const CZVector3 inherited = m_emitterVelocity * system->GetInheritedVelocity();
    const float minLife = system->GetMinLifetime(), maxLife = system->GetMaxLifetime();
    const float minSpeed = system->GetMinSpeed(), maxSpeed = system->GetMaxSpeed();
    for (CZParticle& p : m_particles) {
        if (m_accumulator < 1.0f) break;
        if (p.alive) continue;
        const float lifetime = minLife + NextUniform() * (maxLife - minLife);
        const float speed = minSpeed + NextUniform() * (maxSpeed - minSpeed);
        // The scale multiplies the axis after it has been turned, component by component. The
        // inherited velocity is added afterwards, so the pose's scale does not alter it.
        const CZVector3 velocity = Mul(axis * speed, scale) + inherited;
        const CZVector3 spinAxis = RandomAxis();
        p.Init(lifetime, position, velocity, color, system->GetParticleSize(), spinAxis,
               system->GetSpinRate());
        m_accumulator -= 1.0f;
    }
}

// Here a unit of m_accumulator stands for a whole group, and parts of a group may be emitted. With
// a group size of 8 and 0.4 accumulated, 3.2 particles are owed, 3 are emitted, 3 / 8 = 0.375 is
// taken off and 0.025 remains.
void CZParticleSimulator::EmitInCone() {
    const CZParticleSystem* system = m_system.Get();
    const CZFullKS* pose = m_systemPose.Get();
    const CZClock* clock = m_clock.Get();
    if (!system || !pose || !clock) return;
    const int32_t count = system->GetGroupSize();
    // Owed particles, counted in double so that a large accumulator cannot
    // overflow the conversion; never more than there are records (a count
    // of 0 or less, or an accumulator that is no number, owes none).
    const double owed = std::floor(static_cast<double>(count) * static_cast<double>(m_accumulator));
    const int32_t n = count > 0 && owed >= 1.0
                          ? static_cast<int32_t>(std::min(owed, static_cast<double>(GetRecordCount())))
                          : 0;
    // The system's angle spans the full cone, so half of it is measured from the axis. It is in
    // radians, as std::cos requires; an angle of pi gives a limit of about 0.
    const float zmin = std::cos(system->GetConeAngle() * 0.5f);
    const CZColor color = ParticleColor();
    const CZVector3 position = pose->GetPosition();
    const CZVector3 scale = pose->GetScale();
    const CZOrientation& orientation = pose->GetOrientationRef();
    const CZVector3 ax = orientation.GetXAxis(), ay = orientation.GetYAxis(), az = orientation.GetZAxis();
    UpdateEmitterVelocity(position, clock->GetTime());
    const CZVector3 inherited = m_emitterVelocity * system->GetInheritedVelocity();
    // The return stands after UpdateEmitterVelocity so that emitter motion is still sampled on
    // steps that owe no particle.
    if (n <= 0) return;
    const float minLife = system->GetMinLifetime(), maxLife = system->GetMaxLifetime();
    const float minSpeed = system->GetMinSpeed(), maxSpeed = system->GetMaxSpeed();
    int32_t emitted = 0;
    for (CZParticle& p : m_particles) {
        if (emitted >= n) break;
        if (p.alive) continue;
        // Each particle takes its draws in this order: lifetime, speed, two for the direction,
        // three for the spin axis. Reordering them changes every later particle of the sequence.
        const float lifetime = minLife + NextUniform() * (maxLife - minLife);
        const float speed = minSpeed + NextUniform() * (maxSpeed - minSpeed);
        const float u3 = NextUniform();
        const float u4 = NextUniform();
        CZVector3 d;
        ZSampleSphericalCap(zmin, u3, u4, d);
        std::swap(d.y, d.z);  // the cap around +y
        // Turns the local direction into the pose's frame. A direction of (0, 1, 0) gives ay, the
        // same line that EmitAlongAxis shoots along.
        const CZVector3 turned = ax * d.x + ay * d.y + az * d.z;
        const CZVector3 velocity = Mul(turned * speed, scale) + inherited;
        const CZVector3 spinAxis = RandomAxis();
        p.Init(lifetime, position, velocity, color, system->GetParticleSize(), spinAxis,
               system->GetSpinRate());
        ++emitted;
    }
    // Charges for the particles really emitted, not for n, so a shortage of free records leaves
    // the rest owed. Something emitted implies count is above 0, so the division is defined.
    if (emitted > 0) m_accumulator -= static_cast<float>(emitted) / static_cast<float>(count);
}

CZVector3 ZScaleRepulsion(const CZVector3& direction, float depth) {
    return direction * (depth * zparticlesim::kRepulsion);
}

// Treats each obstacle as its world bounding sphere, whatever its real form. A particle 0.5 from
// the centre of a sphere of radius 2 is 1.5 deep and gets 1.5 * kRepulsion outwards.
void CZParticleSimulator::ApplyObstacles() {
    const CZFullKS* pose = m_systemPose.Get();
    const CZVector3 fallback = pose ? pose->GetOrientationRef().GetYAxis() : CZVector3{0.0f, 1.0f, 0.0f};
    for (const Obstacle& o : m_obstacles) {
        CZObject* shape = o.shape.Get();
        const CZSphere* sphere = shape ? shape->GetWorldBoundingSphere() : nullptr;
        // Written as a negated comparison so that a radius that is not a number is skipped too;
        // the distance test below works the same way.
        if (!sphere || !(sphere->radius > 0.0f)) continue;
        CZRigidBodySimulator* sim = o.simulator.Get();
        for (CZParticle& p : m_particles) {
            if (!p.alive) continue;
            const CZVector3 d = p.position - sphere->centre;
            const float dist = d.Length();
            if (!(sphere->radius > dist)) continue;
            // A particle exactly at the centre has no outward direction, and dividing by its
            // distance would fail. It is pushed along the emitter's y axis instead, or along +y
            // without a pose.
            const CZVector3 direction = dist == 0.0f ? fallback : d * (1.0f / dist);
            const CZVector3 force = ZScaleRepulsion(direction, sphere->radius - dist);
            // Added rather than assigned, so the pushes of overlapping obstacles sum up.
            p.force = p.force + force;
            // The body receives the equal and opposite force, once for each particle inside its
            // sphere.
            if (sim) sim->AddForce(force * -1.0f);
        }
    }
}

// Returns kOk just when a step was made. A paused or reversed clock, no system, or a time step
// outside 0 to 1 gives kNotHandled and leaves the particles as they were.
int32_t CZParticleSimulator::Evaluate() {
    const CZClock* clock = m_clock.Get();
    if (!clock) return zr::kNotHandled;
    const float t = clock->GetTime();
    int32_t result = zr::kNotHandled;
    CZParticleSystem* system = m_system.Get();
    if (system && clock->IsPlaying() && clock->IsForward()) {
        const float dt = t - m_lastTime;
        if (dt > 0.0f && dt < 1.0f) {
            // Done before StepParticles moves anything, and the flag is lowered so that one
            // request is served once.
            if (m_writeBack) {
                system->WriteBackParticlePositions();
                m_writeBack = false;
            }
            StepParticles(dt);
            if (m_grow) GrowParticles();
            // The rate is scaled by the step, so emission does not depend on how often Evaluate
            // runs. A rate of 30 and a step of 0.04 add 1.2.
            m_accumulator += dt * system->GetRate();
            if (system->IsConeEmission())
                EmitInCone();
            else
                EmitAlongAxis();
            // Comes after emission so that new particles are tested as well. StepParticles has
            // already run, so these forces can act on particles in the next step at the earliest.
            ApplyObstacles();
            system->MarkParticlesChanged();
            result = zr::kOk;
        }
    }
    // Stored even when no step was made. After a jump of 5 seconds that step is dropped, and the
    // next one is measured from the new time instead of being refused again.
    m_lastTime = t;
    return result;
}

// ---------------------------------------------------------------------------
// Record

void CZParticleSimulator::Reset() {
    FreeParticles();
    // Must precede the clearing below, since the entities to detach are found through those
    // references.
    UnlinkInputsOutputs();
    if (CZParticleSystem* system = m_system.Get(); system && system->GetSimulator() == this)
        system->SetSimulator(nullptr);
    m_system.Clear();
    m_systemPose.Clear();
    m_clock.Clear();
    m_obstacles.clear();
    m_simulatorCount = 0;
    m_oldReference.Clear();
    CZProcessor::Reset();
}

int32_t CZParticleSimulator::ReadData(CZIStream& stream) {
    const int32_t r = CZProcessor::ReadData(stream);
    if (r < 0) return r;
    if (stream.IsVersionAbove(1, 0, 835)) return zr::kOk;
    // Old streams keep the particle system's fields in the simulator's
    // record; the system made for the simulator reads them.
    CZParticleSystem* system = m_system.Get();
    // An old stream cannot be read without a system to take the fields, so its absence is a read
    // failure.
    if (!system) return zr::kReadFail;
    return system->ReadData(stream);
}

// Writes the system, a flag for obstacles and, if there are some, their count and shapes; ReadRefs
// expects this order. Poses and simulators are left out because ReadRefs derives them from each
// shape.
int32_t CZParticleSimulator::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    IZEntityServices& entities = fw->Entities();
    int32_t r = entities.WriteReference(stream, m_system.Get());
    if (r < 0) return r;
    const int32_t n = GetObstacleCount();
    r = stream.WriteBool(n > 0);
    if (r < 0) return r;
    if (n == 0) return zr::kOk;
    r = stream.WriteLong(n);
    if (r < 0) return r;
    for (const Obstacle& o : m_obstacles) {
        r = entities.WriteReference(stream, o.shape.Get());
        if (r < 0) return r;
    }
    return zr::kOk;
}

int32_t CZParticleSimulator::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kFail;
    IZEntityServices& entities = fw->Entities();
    // Pairs with LinkInputsOutputs at the end; the pose and the list change in between.
    UnlinkInputsOutputs();
    m_clock.Set(entities.GetClock());
    // The links come back whether or not the references were read whole.
    const int32_t r = [&] {
        CZEntity* entity = nullptr;
        if (stream.IsVersionAbove(1, 0, 835)) {
            const int32_t result = entities.ReadReference(stream, zcid::kParticleSystem, entity);
            if (result < 0) return result;
            if (!entity || !entity->IsKindOf(zcid::kParticleSystem)) return zr::kReadFail;
            auto* system = static_cast<CZParticleSystem*>(entity);
            m_system.Set(system);
            // Set directly rather than through SetParticleSystem, which would link the inputs
            // itself and have them attached a second time at the end.
            system->SetSimulator(this);
            m_systemPose.Set(system->GetPrimaryShapeKS());
        } else {
            // The conversion already gave this simulator its particle system.
            const int32_t result = entities.ReadReference(stream, zcid::kFullKS, entity);
            if (result >= 0 && entity && entity->IsKindOf(zcid::kFullKS))
                m_oldReference.Set(static_cast<CZFullKS*>(entity));
            if (CZParticleSystem* system = m_system.Get()) m_systemPose.Set(system->GetPrimaryShapeKS());
            // The failure is reported after the pose has been set, so that relinking still finds
            // the pose of the system already held.
            if (result < 0) return result;
        }
        bool hasObstacles = false;
        int32_t result = stream.ReadBool(hasObstacles);
        // Ends here on a read error as well as on a record without obstacles; in the second case
        // the result is not negative and counts as success.
        if (result < 0 || !hasObstacles) return result;
        int32_t n = 0;
        result = stream.ReadLong(n);
        if (result < 0) return result;
        // Each obstacle is a 4-byte reference: a count the rest of the
        // stream cannot hold is a broken record, refused before allocating.
        const int64_t left = stream.BytesRemaining();
        // With 40 bytes left, a count of 11 is refused and 10 is accepted. A negative remainder
        // skips this check.
        if (n > 0 && left >= 0 && static_cast<int64_t>(n) > left / 4) return zr::kReadFail;
        if (n > 0) m_obstacles.reserve(m_obstacles.size() + static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            CZEntity* shape = nullptr;
            result = entities.ReadReference(stream, zcid::kShape, shape);
            if (result < 0) return result;
            auto* s = dynamic_cast<CZObject*>(shape);
            // A bad reference stops the reading, but obstacles already appended stay in the list
            // and are linked below.
            if (!s || !shape->IsKindOf(zcid::kShape)) return zr::kReadFail;
            Obstacle o;
            o.shape.Set(s);
            o.pose.Set(s->GetKS());
            o.simulator.Set(ZFindRigidBodySimulator(s));
            m_obstacles.push_back(o);
        }
        return result;
    }();
    LinkInputsOutputs();
    // Positive result codes are folded into kOk, while failures pass through unchanged.
    return r < 0 ? r : zr::kOk;
}
