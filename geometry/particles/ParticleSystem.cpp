/*
 * Keeps the settings of a particle emitter and turns a linked simulator's particles into vertices
 * and drawn shapes. Settings arrive through setters, a parameter table, copying or a stream; those
 * that decide the particle count are limited against each other, and the setters and the stream
 * reader then tell the simulator to refresh its capacity. After a step the simulator marks the
 * particles changed, and the next reading lock copies them into the vertices in the shape's local
 * frame; positions edited there go back through a write-back request. Two flags stop these
 * opposite copies from triggering each other. Drawing bypasses the vertices: it builds the
 * template when needed and places it once per live particle.
 */
#include "geometry/particles/ParticleSystem.h"

#include "foundation/math/Sphere.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/model/GeometryPort.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Object.h"
#include "scene/processing/Processor.h"
#include "scene/world/DrawContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

using namespace zparticle;

namespace {

constexpr float kTwoPi = 6.2831855f;  // float(2 pi)
// Float form of the limit, so that the quotients below are float divisions and keep their
// fraction.
constexpr float kMaxParticlesF = static_cast<float>(kMaxParticles);

bool Finite(float v) {
    return std::isfinite(v);
}
bool Finite(const CZVector3& v) {
    return Finite(v.x) && Finite(v.y) && Finite(v.z);
}

// Largest rate for a given group size and maximum lifetime. Group 4 with a lifetime of 5 gives
// 5000 / 20 = 250. A zero product would divide by zero, so a fixed 1000 stands in.
float RateLimit(int32_t group, float maxLifetime) {
    const float product = static_cast<float>(group) * maxLifetime;
    return product == 0.0f ? 1000.0f : kMaxParticlesF / product;
}

// The same relation solved for the lifetime: group 1 at rate 100 gives 5000 / 100 = 50.
float LifetimeLimit(int32_t group, float rate) {
    const float product = static_cast<float>(group) * rate;
    return product == 0.0f ? 50.0f : kMaxParticlesF / product;
}

// Unlike the two limits above, this one works in whole numbers: lifetime 5 × rate 100 is 500, so
// groups of up to 10 fit, and a product of 0.75 truncates to 0 and takes the fixed 10.
int32_t GroupLimit(float maxLifetime, float rate) {
    // Both factors are finite and non-negative and their product stays
    // within the particle limit, so the conversion is defined; the guard
    // keeps it so whatever the caller stored.
    const float product = maxLifetime * rate;
    // Products of 5001 or more, and NaN, which fails the comparison, become 5001. The integer
    // division below then yields 0, a limit that SetGroupSize refuses and ReadFields raises to 1.
    const int32_t whole = product < kMaxParticlesF + 1.0f ? static_cast<int32_t>(product) : kMaxParticles + 1;
    return whole == 0 ? 10 : kMaxParticles / whole;
}

// The rim of the octagonal disc and the six angles of the sphere's rings,
// one table each so that a point shared by two triangles is the same value.
struct ZRim {
    // Cosines and sines; entry k belongs to the corner at k × 45 degrees.
    float c[8], s[8];
};
constexpr float kHalfSqrt2 = 0.70710677f;
constexpr ZRim kOctagon{{1.0f, kHalfSqrt2, 0.0f, -kHalfSqrt2, -1.0f, -kHalfSqrt2, 0.0f, kHalfSqrt2},
                        {0.0f, kHalfSqrt2, 1.0f, kHalfSqrt2, 0.0f, -kHalfSqrt2, -1.0f, -kHalfSqrt2}};
constexpr float kSin60 = 0.8660254f;
// Entry k is the angle k × 60 degrees, so callers must bring their index into 0..5 first.
constexpr float kHexCos[6] = {1.0f, 0.5f, -0.5f, -1.0f, -0.5f, 0.5f};
constexpr float kHexSin[6] = {0.0f, kSin60, kSin60, 0.0f, -kSin60, -kSin60};

using Vertices = std::vector<ZParticleTemplateVertex>;

// Nothing here checks the number of corners. Each call must pass exactly three, because the index
// list is later read as consecutive triples.
void AddTriangle(Vertices& out, std::initializer_list<ZParticleTemplateVertex> corners) {
    for (const ZParticleTemplateVertex& corner : corners) out.push_back(corner);
}

// A fan of eight triangles around the centre, counter-clockwise seen from +z. The texture
// coordinates map -0.05..0.05 to 0..1, so the corner at (0.05, 0) gets (1, 0.5).
void AddOctagonDisc(Vertices& out) {
    constexpr float r = 0.05f;
    for (int k = 0; k < 8; ++k) {
        // The last triangle closes the rim by returning to corner 0.
        const int k1 = (k + 1) % 8;
        const float x0 = r * kOctagon.c[k], y0 = r * kOctagon.s[k];
        const float x1 = r * kOctagon.c[k1], y1 = r * kOctagon.s[k1];
        AddTriangle(out, {{0.0f, 0.0f, 0.0f, 0.5f, 0.5f},
                          {x0, y0, 0.0f, (x0 + 0.05f) / 0.1f, (y0 + 0.05f) / 0.1f},
                          {x1, y1, 0.0f, (x1 + 0.05f) / 0.1f, (y1 + 0.05f) / 0.1f}});
    }
}

// Twelve triangles, 36 vertices, for a cube of side 0.05 centred on the origin.
void AddCube(Vertices& out) {
    constexpr float s = 0.025f;
    // The corners of one face, counter-clockwise seen from outside. A new or changed face must
    // keep that order, or it will point the other way from the rest.
    struct Face {
        float a[3], b[3], c[3], d[3];
    };
    constexpr Face kFaces[6] = {
        {{-s, -s, s}, {s, -s, s}, {s, s, s}, {-s, s, s}},      // +z
        {{s, -s, -s}, {-s, -s, -s}, {-s, s, -s}, {s, s, -s}},  // -z
        {{s, -s, s}, {s, -s, -s}, {s, s, -s}, {s, s, s}},      // +x
        {{-s, -s, -s}, {-s, -s, s}, {-s, s, s}, {-s, s, -s}},  // -x
        {{-s, s, s}, {s, s, s}, {s, s, -s}, {-s, s, -s}},      // +y
        {{-s, -s, -s}, {s, -s, -s}, {s, -s, s}, {-s, -s, s}},  // -y
    };
    // Each face is split along its a-c diagonal into a-b-c and a-c-d, and shows the full texture
    // square.
    for (const Face& f : kFaces) {
        AddTriangle(
            out,
            {{f.a[0], f.a[1], f.a[2], 0, 0}, {f.b[0], f.b[1], f.b[2], 1, 0}, {f.c[0], f.c[1], f.c[2], 1, 1}});
        AddTriangle(
            out,
            {{f.a[0], f.a[1], f.a[2], 0, 0}, {f.c[0], f.c[1], f.c[2], 1, 1}, {f.d[0], f.d[1], f.d[2], 0, 1}});
    }
}

// A coarse sphere around the y axis: two poles, an equator and two rings at 45 degrees of
// latitude, each ring with six points. Caps of 6 + 6 and bands of 12 + 12 triangles make 36, which
// is 108 vertices.
void AddSphere(Vertices& out) {
    constexpr float r = 0.05f;
    constexpr float ringHeight = r * 0.707107f, ringRadius = r * 0.707107f;
    // Texture coordinates are a flat projection along z, so points that differ in the sign of z
    // alone share the same u and v.
    const auto point = [&](float x, float y, float z) {
        return ZParticleTemplateVertex{x, y, z, 0.5f + x / (2.0f * r), 0.5f + y / (2.0f * r)};
    };
    // Ring point at sixth j (angle j × 60 degrees from +x toward +z).
    const auto ring = [&](int j, float radius, float height) {
        // C++ keeps the sign of a remainder, so 6 is added before the second one. Sector -2 asks
        // for j - 1 = -3, which becomes 3, the same table entry as 180 degrees.
        const int k = ((j % 6) + 6) % 6;
        return point(radius * kHexCos[k], height, radius * kHexSin[k]);
    };
    const auto upper = [&](int j) { return ring(j, ringRadius, ringHeight); };
    const auto lower = [&](int j) { return ring(j, ringRadius, -ringHeight); };
    const auto equator = [&](int j) { return ring(j, r, 0.0f); };
    const ZParticleTemplateVertex top = point(0.0f, r, 0.0f), bottom = point(0.0f, -r, 0.0f);
    // The sectors between theta - 60 and theta, theta = 60, 0, -60, -120, 180, 120.
    constexpr int kSectors[6] = {1, 0, -1, -2, 3, 2};
    // The two caps list their ring points in opposite order so that both face outward.
    for (int t : kSectors) AddTriangle(out, {top, upper(t), upper(t - 1)});
    for (int t : kSectors) AddTriangle(out, {bottom, lower(t - 1), lower(t)});
    // Each sector of a band is a quad cut into two triangles along the diagonal from the upper
    // ring at t to the equator at t - 1.
    for (int t : kSectors) {
        AddTriangle(out, {upper(t), equator(t), equator(t - 1)});
        AddTriangle(out, {upper(t), equator(t - 1), upper(t - 1)});
    }
    for (int t : kSectors) {
        AddTriangle(out, {equator(t), lower(t), lower(t - 1)});
        AddTriangle(out, {equator(t), lower(t - 1), equator(t - 1)});
    }
}

}  // namespace

CZParticleSystem::CZParticleSystem() = default;

CZParticleSystem::~CZParticleSystem() = default;

// ---------------------------------------------------------------------------
// Template

std::vector<ZParticleTemplateVertex> CZParticleSystem::BuildTemplateVertices(int32_t shape) {
    Vertices out;
    out.reserve(108);  // the largest template, the sphere
    // Measures of an equilateral triangle of side 0.1 with its centroid at the origin: the base
    // lies 0.1 / (2√3) below it and the tip 0.1 / √3 above.
    constexpr float h = 0.05f, low = -0.02886751f, high = 0.05773503f;
    switch (shape) {
        case 0:
            AddTriangle(out, {{-h, low, 0, 0, 0}, {h, low, 0, 1, 0}, {0, high, 0, 0.5f, 1}});
            break;
        case 1:
            AddTriangle(out, {{-h, low, 0, 0, 0}, {h, low, 0, 1, 0}, {0, high, 0, 0.5f, 1}});
            // The same triangle turned upside down in the same plane, which makes a six-pointed
            // star.
            AddTriangle(out, {{0, -high, 0, 0.5f, 0}, {h, -low, 0, 1, 1}, {-h, -low, 0, 0, 1}});
            break;
        case 2:
            AddTriangle(out, {{-h, -h, 0, 0, 0}, {h, -h, 0, 1, 0}, {h, h, 0, 1, 1}});
            AddTriangle(out, {{-h, -h, 0, 0, 0}, {h, h, 0, 1, 1}, {-h, h, 0, 0, 1}});
            break;
        case 3:
            AddOctagonDisc(out);
            break;
        case 4:
            AddCube(out);
            break;
        case 5:
            AddSphere(out);
            break;
        // A cone: the disc as its base, with eight sides rising to a tip on the z axis.
        case 6: {
            AddOctagonDisc(out);
            constexpr float r = 0.05f;
            for (int k = 0; k < 8; ++k) {
                // The corner index wraps, but u below uses k + 1 unwrapped. The last side
                // therefore runs from 0.875 to 1 instead of back to 0.
                const int k1 = (k + 1) % 8;
                AddTriangle(
                    out,
                    {{0.0f, 0.0f, 0.08660254f, 0.5f, 1.0f},
                     {r * kOctagon.c[k], r * kOctagon.s[k], 0.0f, static_cast<float>(k) / 8.0f, 0.0f},
                     {r * kOctagon.c[k1], r * kOctagon.s[k1], 0.0f, static_cast<float>(k + 1) / 8.0f, 0.0f}});
            }
            break;
        }
        default:
            break;
    }
    return out;
}

// Swapping with an empty vector gives the memory back, which clear() need not do. The stale mark
// makes the next EnsureTemplate build again.
void CZParticleSystem::FreeTemplate() {
    std::vector<ZParticleTemplateVertex>().swap(m_templateVertices);
    std::vector<uint16_t>().swap(m_templateIndices);
    m_templateStale = true;
}

// Changes of shape merely set the stale mark, so several changes between two draws cost one build.
void CZParticleSystem::EnsureTemplate() {
    if (!m_templateStale && !m_templateVertices.empty()) return;
    FreeTemplate();
    m_templateVertices = BuildTemplateVertices(m_shape);
    // Each triangle has its own three vertices, taken in order.
    m_templateIndices.resize(m_templateVertices.size());
    // The largest template has 108 vertices, so every index fits in 16 bits.
    for (size_t i = 0; i < m_templateIndices.size(); ++i) m_templateIndices[i] = static_cast<uint16_t>(i);
    m_templateStale = false;
    ++m_templateBuilds;
}

// ---------------------------------------------------------------------------
// Reset and copying

void CZParticleSystem::Reset() {
    // The template can be dropped at any time because it follows entirely from the shape number.
    FreeTemplate();
    CZGeometry::Reset();
}

void CZParticleSystem::ResetCustomParams() {
    FreeTemplate();
    CZGeometry::ResetCustomParams();
}

// Assigns the members directly: the setters would test each value against settings of this object
// that are not yet replaced. The simulator link, the built template and the state flags stay this
// object's own.
void CZParticleSystem::CopyParameters(const CZParticleSystem& o) {
    m_rate = o.m_rate;
    m_minLifetime = o.m_minLifetime;
    m_maxLifetime = o.m_maxLifetime;
    m_size = o.m_size;
    m_inheritedVelocity = o.m_inheritedVelocity;
    m_minSpeed = o.m_minSpeed;
    m_maxSpeed = o.m_maxSpeed;
    m_spinRate = o.m_spinRate;
    m_acceleration = o.m_acceleration;
    m_cone = o.m_cone;
    m_coneAngle = o.m_coneAngle;
    m_groupSize = o.m_groupSize;
    // The comparison must come before the assignment below, or a changed shape would go unnoticed
    // and the old template would still be drawn.
    if (m_shape != o.m_shape) m_templateStale = true;
    m_shape = o.m_shape;
}

// When the source is not a particle system, the base copy alone takes place and the emitter
// settings stay as they are.
void CZParticleSystem::CopyFrom(const CZEntity& other) {
    CZGeometry::CopyFrom(other);
    if (const auto* o = dynamic_cast<const CZParticleSystem*>(&other)) CopyParameters(*o);
}

// The reset comes first so that it cannot undo anything copied. It also drops the template, even
// when both shapes are equal.
void CZParticleSystem::UpdateFrom(const CZEntity& other) {
    ResetCustomParams();
    CopyFrom(other);
}

// ---------------------------------------------------------------------------
// Parameters

float CZParticleSystem::GetRateLimit() const {
    return RateLimit(m_groupSize, m_maxLifetime);
}
float CZParticleSystem::GetLifetimeLimit() const {
    return LifetimeLimit(m_groupSize, m_rate);
}
int32_t CZParticleSystem::GetGroupLimit() const {
    return GroupLimit(m_maxLifetime, m_rate);
}

// Callers store the new setting first, so that a simulator asking for GetParticleCapacity during
// the refresh gets the new count.
void CZParticleSystem::RefreshSimulatorCapacity() {
    if (IZParticleSimulator* simulator = GetSimulator()) simulator->RefreshCapacity();
}

// A rate above the limit is lowered, while a negative or non-finite one is ignored. With group 1
// and maximum lifetime 5, asking for 2000 stores 1000; asking again changes nothing and causes no
// refresh, since the comparison follows the lowering.
void CZParticleSystem::SetRate(float rate) {
    if (!Finite(rate)) return;
    rate = std::min(rate, GetRateLimit());
    if (rate < 0.0f || rate == m_rate) return;
    m_rate = rate;
    RefreshSimulatorCapacity();
}

// A value above the maximum is refused, not lowered. To raise both lifetimes, set the maximum
// first; to lower both, set the minimum first.
void CZParticleSystem::SetMinLifetime(float lifetime) {
    if (Finite(lifetime) && lifetime >= 0.0f && lifetime <= m_maxLifetime) m_minLifetime = lifetime;
}

// The limit is applied before the tests. With group 1 and rate 100, a request for 80 becomes 50,
// and is still refused if the minimum lifetime is above 50.
void CZParticleSystem::SetMaxLifetime(float lifetime) {
    if (!Finite(lifetime)) return;
    lifetime = std::min(lifetime, GetLifetimeLimit());
    if (lifetime < 0.0f || lifetime == m_maxLifetime || lifetime < m_minLifetime) return;
    m_maxLifetime = lifetime;
    RefreshSimulatorCapacity();
}

// Both speeds follow the refusal rule of the minimum lifetime. They play no part in the particle
// count, so no capacity refresh is needed.
void CZParticleSystem::SetMinSpeed(float speed) {
    if (Finite(speed) && speed >= 0.0f && speed <= m_maxSpeed) m_minSpeed = speed;
}

void CZParticleSystem::SetMaxSpeed(float speed) {
    if (Finite(speed) && speed >= 0.0f && speed >= m_minSpeed) m_maxSpeed = speed;
}

// An infinite angle is ignored instead of being clamped to the full turn.
void CZParticleSystem::SetConeAngle(float angle) {
    if (Finite(angle)) m_coneAngle = std::clamp(angle, 0.0f, kTwoPi);
}

// At rate 100 and maximum lifetime 5 a request for 20 stores 10. Zero and negative sizes are
// ignored, which keeps the group size at 1 or more.
void CZParticleSystem::SetGroupSize(int32_t size) {
    size = std::min(size, GetGroupLimit());
    if (size <= 0 || size == m_groupSize) return;
    m_groupSize = size;
    RefreshSimulatorCapacity();
}

// A negative size becomes 0, whereas a negative rate or lifetime is refused.
void CZParticleSystem::SetParticleSize(float size) {
    if (Finite(size)) m_size = std::max(size, 0.0f);
}

void CZParticleSystem::SetSpinRate(float rate) {
    if (Finite(rate)) m_spinRate = rate;
}

void CZParticleSystem::SetAcceleration(const CZVector3& a) {
    if (Finite(a)) m_acceleration = a;
}

void CZParticleSystem::SetInheritedVelocity(float factor) {
    if (Finite(factor)) m_inheritedVelocity = factor;
}

// Out-of-range numbers go to the nearest shape: 9 becomes 6 and -1 becomes 0. Building waits for
// EnsureTemplate.
void CZParticleSystem::SetTemplateShape(int32_t shape) {
    shape = std::clamp(shape, 0, kShapeCount - 1);
    if (shape == m_shape) return;
    m_shape = shape;
    m_templateStale = true;
}

// The defaults give 1 × 100 × 5 = 500 slots. Rounding up gives a partial particle its own slot, so
// a count of 2.25 needs 3.
int32_t CZParticleSystem::GetParticleCapacity() const {
    const float count =
        m_cone ? static_cast<float>(m_groupSize) * m_rate * m_maxLifetime : m_maxLifetime * m_rate;
    const float slots = std::ceil(count);
    // The setters keep the count near the limit; the guard keeps the
    // conversion defined whatever was stored.
    if (!(slots >= 0.0f)) return 0;
    // Twice the limit leaves room for the truncation in GroupLimit: lifetime × rate of 1.9 counts
    // as 1 and admits a group of 5000, which makes 9500 slots in cone mode.
    if (!(slots <= 2.0f * kMaxParticlesF)) return 2 * kMaxParticles;
    return static_cast<int32_t>(slots);
}

// Every row except cone emission goes through a getter and a setter, so a write by parameter id
// meets the same limits as a direct call.
std::span<const CZParamRow> CZParticleSystem::OwnParamRows() {
    using zpf::kWritableAnimatable;
    using P = CZParticleSystem;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&P::GetRate, &P::SetRate>(kRate, kWritableAnimatable),
        ZParamAccess<&P::GetMinLifetime, &P::SetMinLifetime>(kMinLifetime, kWritableAnimatable),
        ZParamAccess<&P::GetMaxLifetime, &P::SetMaxLifetime>(kMaxLifetime, kWritableAnimatable),
        ZParamAccess<&P::GetMinSpeed, &P::SetMinSpeed>(kMinSpeed, kWritableAnimatable),
        ZParamAccess<&P::GetMaxSpeed, &P::SetMaxSpeed>(kMaxSpeed, kWritableAnimatable),
        ZParamMember<&P::m_cone>(kConeEmission, kWritableAnimatable),
        ZParamAccess<&P::GetConeAngle, &P::SetConeAngle>(kConeAngle, kWritableAnimatable),
        ZParamAccess<&P::GetGroupSize, &P::SetGroupSize>(kGroupSize, kWritableAnimatable),
        ZParamAccess<&P::GetParticleSize, &P::SetParticleSize>(kParticleSize, kWritableAnimatable),
        ZParamAccess<&P::GetSpinRate, &P::SetSpinRate>(kSpinRate, kWritableAnimatable),
        ZParamAccess<&P::GetAcceleration, &P::SetAcceleration>(kAcceleration, kWritableAnimatable),
        ZParamAccess<&P::GetInheritedVelocity, &P::SetInheritedVelocity>(kInheritedVelocity,
                                                                         kWritableAnimatable),
        ZParamAccess<&P::GetTemplateShape, &P::SetTemplateShape>(kTemplateShape, kWritableAnimatable),
        ZParamAccess<&P::IsSimulationRunning, &P::SetSimulationRunning>(kSimulationRunning,
                                                                        kWritableAnimatable),
    };
    // The span refers to the static table, so it stays valid after the return.
    return kRows;
}

bool CZParticleSystem::IsSimulationRunning() const {
    IZParticleSimulator* simulator = GetSimulator();
    CZProcessor* processor = simulator ? simulator->GetSimulatorProcessor() : nullptr;
    return processor && processor->IsActive();
}

// Without a linked simulator the request is dropped; it is not remembered for one linked later.
void CZParticleSystem::SetSimulationRunning(bool on) {
    IZParticleSimulator* simulator = GetSimulator();
    if (CZProcessor* processor = simulator ? simulator->GetSimulatorProcessor() : nullptr)
        processor->SetBool(CZProcessor::kActiveParam, on);
}

// ---------------------------------------------------------------------------
// The simulator's side

void CZParticleSystem::SetSimulator(IZParticleSimulator* simulator) {
    // The link follows the processor, and GetSimulator trusts the raw pointer only while that link
    // is set. A simulator without a processor is therefore treated as null, since its deletion
    // could not be noticed.
    CZProcessor* processor = simulator ? simulator->GetSimulatorProcessor() : nullptr;
    m_simulator = processor ? simulator : nullptr;
    m_simulatorLink.SetEntity(processor);
}

// The flag stays set until a refresh or a write-back clears it, so several steps without a reading
// lock cost a single copy.
void CZParticleSystem::MarkParticlesChanged() {
    m_particlesChanged = true;
    SetForceRegeneration(true);
}

// Later owners are not searched. If owner 0 is not a shape, there is no frame to convert with, and
// neither the refresh nor the write-back copies anything.
CZFullKS* CZParticleSystem::GetPrimaryShapeKS() const {
    CZEntity* owner = GetOwnerCount() > 0 ? GetOwnerAt(0) : nullptr;
    if (!owner || !owner->IsKindOf(kShapeClassID)) return nullptr;
    const auto* object = dynamic_cast<const CZObject*>(owner);
    return object ? object->GetKS() : nullptr;
}

// The caller's own lock is taken first, and the refresh then nests inside it. If the simulator or
// the pose is absent, the changed flag remains set and a later lock tries again.
void CZParticleSystem::Lock(ZGeomAccess mask) {
    CZGeometry::Lock(mask);
    // During a write-back a refresh would overwrite the edited vertices before they reach the
    // particles; during a refresh it would start the same work again.
    if (m_updating || m_writingBack || !m_particlesChanged) return;
    const bool positions = (mask & zgeom::kReadPositions) != 0;
    const bool colors = (mask & zgeom::kReadVertexColors) != 0;
    const bool texCoords = (mask & zgeom::kReadTexCoords) != 0;
    if (!positions && !colors && !texCoords) return;
    IZParticleSimulator* simulator = GetSimulator();
    const CZFullKS* pose = GetPrimaryShapeKS();
    if (simulator && pose) RefreshVertices(positions, colors, texCoords, *pose, *simulator);
}

void CZParticleSystem::RefreshVertices(bool positions, bool colors, bool texCoords, const CZFullKS& pose,
                                       IZParticleSimulator& simulator) {
    // Set before anything is locked, so that a nested Lock does not refresh again and the closing
    // Unlock does not ask for a write-back.
    m_updating = true;
    // The refresh's own unlock writes positions; it must not leave a
    // write-back request behind, nor drop one an edit made before.
    const bool requested = simulator.IsWriteBackRequested();
    // Names the base class to pass by the override above. Without positions the mask still
    // includes topology, since vertices may have to be added.
    CZGeometry::Lock((positions ? zgeom::kRebuild : zgeom::kWriteTopology) |
                     (colors ? zgeom::kWriteVertexColors : 0) | (texCoords ? zgeom::kWriteTexCoords : 0));
    std::span<CZParticle> particles = simulator.GetParticles();
    // The cap keeps the conversion to a signed 32-bit count defined.
    const auto n =
        static_cast<int32_t>(std::min<size_t>(particles.size(), static_cast<size_t>(INT32_MAX - 1)));
    // New vertices go at the end, so slot i keeps vertex i.
    if (GetVertexCount() < n) InsertVertices(n - GetVertexCount(), GetVertexCount());
    if (colors) EnsureVertexColors();
    if (texCoords) EnsureVertexUVs();
    // Fetched after the insertion so that the span covers the added vertices.
    std::span<CZVertex> vertices = GetVertices();
    const auto count = static_cast<size_t>(std::min(n, GetVertexCount()));
    if (positions) {
        // Particles are in world space and vertices in the shape's frame, hence the inverse pose.
        CZMatrix4 inverse;
        pose.GetInverseMatrix(inverse);
        // Found in a pass of its own because dead slots may come before the first live one. Slots
        // dead, A, dead, B give vertices A, A, A, B. With no live particle, every slot gets this
        // default-constructed vector.
        CZVector3 firstLive;
        for (size_t i = 0; i < count; ++i) {
            if (particles[i].alive) {
                firstLive.SetTransformedPoint(particles[i].position, inverse);
                break;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            if (particles[i].alive) {
                vertices[i].position.SetTransformedPoint(particles[i].position, inverse);
            } else {
                vertices[i].position = firstLive;
            }
        }
    }
    if (colors) {
        const std::span<CZColor> out = GetVertexColorsForWrite();
        for (size_t i = 0; i < count; ++i) out[i] = particles[i].color;
    }
    if (texCoords) {
        const std::span<CZVector2> out = GetVertexUVsForWrite();
        for (size_t i = 0; i < count; ++i) out[i] = {particles[i].texU, particles[i].texV};
    }
    // Must run while m_updating is still set, or the override would take this write for an edit by
    // the user.
    Unlock();
    m_updating = false;
    m_particlesChanged = false;
    simulator.SetWriteBackRequested(requested);
}

void CZParticleSystem::Unlock() {
    // The top mask is read before the base unlock, which ends the lock it describes.
    IZParticleSimulator* simulator = GetSimulator();
    if (simulator && !m_writingBack && !m_updating && (GetTopMask() & zgeom::kWritePositions))
        simulator->SetWriteBackRequested(true);
    CZGeometry::Unlock();
}

void CZParticleSystem::WriteBackParticlePositions() {
    IZParticleSimulator* simulator = GetSimulator();
    const CZFullKS* pose = GetPrimaryShapeKS();
    // Set ahead of the lock below: particles still marked changed would otherwise be copied over
    // the very positions to be handed back.
    m_writingBack = true;
    if (simulator && pose) {
        // The lock ends with this block, before m_writingBack is cleared.
        CZGeometryLock lock(*this, zgeom::kReadPositions);
        std::span<CZParticle> particles = simulator->GetParticles();
        std::span<const CZVertex> vertices = GetVertices();
        const CZMatrix4& matrix = pose->GetMatrix();
        // The vertex list can be longer than the slots, so the shorter of the two sets the range.
        const size_t count = std::min(particles.size(), vertices.size());
        for (size_t i = 0; i < count; ++i)
            particles[i].position.SetTransformedPoint(vertices[i].position, matrix);
    }
    m_particlesChanged = false;
    m_writingBack = false;
}

// ---------------------------------------------------------------------------
// Drawing

void CZParticleSystem::Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) {
    IZParticleSimulator* simulator = GetSimulator();
    if (!simulator) return;
    // The shape's own material takes precedence; the context's is the fallback.
    CZMaterial* material = shape ? shape->GetMaterial() : nullptr;
    if (!material && context) material = context->material;
    EnsureTemplate();
    // The returns up to here leave the matrix stack untouched. Past this test the vertex list is
    // non-empty, so taking the address of its first element is valid.
    if (m_templateIndices.empty()) return;

    // The style of the pass camera's own draw context.
    int32_t style = context ? context->renderStyle : 1;
    if (context && context->camera) {
        if (const auto* camera = dynamic_cast<const CZCamera*>(context->camera->GetCameraObject()))
            style = camera->GetDrawContextRef().renderStyle;
    }
    const float* positions = &m_templateVertices[0].x;
    bool textured = false;
    // This branch draws without a texture; the other one binds it if the material has an image map
    // and BeginTexture succeeds.
    if ((style == 0 && material && material->GetLightingModel() == 1) || style == 1 || style == 4) {
        port.SetPolygonMode(1);
    } else {
        port.SetPolygonMode(context && context->skip ? 1 : 2);
        if (material && material->GetImageMap() && (!context || context->renderMode == 0) &&
            material->BeginTexture(port)) {
            textured = true;
            // Both pointers lead into the same array of 20-byte records, so one stride serves
            // positions and texture coordinates.
            port.SetTexVertexArrays(&m_templateVertices[0].u, positions, sizeof(ZParticleTemplateVertex));
        }
    }
    if (!textured) port.SetVertexArray(positions, sizeof(ZParticleTemplateVertex));

    // Particles are in world space: leave the shape's pose.
    port.PopMatrix();
    const int32_t triangles = GetTemplateTriangleCount();
    for (const CZParticle& particle : simulator->GetParticles()) {
        if (!particle.alive) continue;
        port.SetColorV(particle.color);
        // Each particle gets its own matrix level. The calls apply to a template point in reverse:
        // it is scaled, then turned, then moved. A corner at 0.05 with size 2 ends up 0.1 from the
        // particle's position.
        port.PushMatrix();
        port.TranslateV(particle.position);
        // glRotate normalises its axis; a zero one has no direction.
        const CZVector3& axis = particle.axis;
        if (axis.x != 0.0f || axis.y != 0.0f || axis.z != 0.0f)
            port.Rotate(particle.angle, axis.x, axis.y, axis.z);
        port.Scale(particle.size, particle.size, particle.size);
        port.DrawIndexedTriangles(triangles, m_templateIndices.data());
        port.PopMatrix();
    }

    if (context && (context->displayFlags & kDisplayColliders)) {
        CZColor color(0.5f, 1.0f, 1.0f, 1.0f);
        color.Clamp();
        port.SetColorV(color);
        for (int32_t i = 0; i < simulator->GetColliderCount(); ++i) {
            CZObject* collider = simulator->GetCollider(i);
            const CZSphere* sphere = collider ? collider->GetWorldBoundingSphere() : nullptr;
            // Written as a negated comparison so that a NaN radius is skipped along with zero and
            // negative ones.
            if (!sphere || !(sphere->radius > 0.0f)) continue;
            port.PushMatrix();
            port.TranslateV(sphere->centre);
            port.DrawWireSphere(sphere->radius);
            port.PopMatrix();
        }
    }

    // textured becomes true only after a test of material, so the pointer is not null here.
    if (textured) material->EndTexture(port);
    // The caller pops the pose it pushed.
    if (const CZFullKS* pose = shape ? shape->GetKS() : nullptr) {
        pose->PushOnPort(port);
    } else {
        // With no pose to restore, an empty level still makes up for the one popped earlier, and
        // the caller's pop stays balanced.
        port.PushMatrix();
    }
}

// ---------------------------------------------------------------------------
// Stream record

int32_t CZParticleSystem::WriteData(CZOStream& stream) {
    // The base record comes first, and the order of the fields after it must match ReadFields.
    const int32_t result = CZGeometry::WriteData(stream);
    if (result < 0) return result;
    // A failed stream fails every later write, so the last status tells.
    (void)stream.WriteFloat(m_rate);
    (void)stream.WriteFloat(m_minLifetime);
    (void)stream.WriteFloat(m_maxLifetime);
    (void)stream.WriteFloat(m_minSpeed);
    (void)stream.WriteFloat(m_maxSpeed);
    (void)stream.WriteFloat(m_inheritedVelocity);
    (void)stream.WriteBool(m_cone);
    (void)stream.WriteFloat(m_coneAngle);
    (void)stream.WriteLong(m_groupSize);
    (void)stream.WriteFloat(m_size);
    (void)stream.WriteFloat(m_spinRate);
    (void)stream.WriteFloat(m_acceleration.x);
    (void)stream.WriteFloat(m_acceleration.y);
    (void)stream.WriteFloat(m_acceleration.z);
    return stream.WriteCompactLong(7, m_shape);
}

int32_t CZParticleSystem::ReadData(CZIStream& stream) {
    // Old streams have no geometry record; reading one would consume the emitter's own fields.
    const bool old = !stream.IsVersionAbove(1, 0, 835);
    if (!old) {
        const int32_t result = CZGeometry::ReadData(stream);
        if (result < 0) return result;
    }
    return ReadFields(stream, old);
}

// Everything is read into locals and checked before the first member is assigned, so a short or
// unusable record leaves the emitter settings as they were.
int32_t CZParticleSystem::ReadFields(CZIStream& stream, bool old) {
    float rate = 0, minLife = 0, maxLife = 0, minSpeed = 0, maxSpeed = 0, inherit = 0, angle = 0, size = 0,
          spin = 0;
    CZColor color;
    CZVector3 acceleration;
    bool cone = false;
    int32_t group = 0, shape = 0;
    // The record's floats come in runs between its other fields.
    const auto readFloats = [&stream](std::initializer_list<float*> fields) {
        for (float* field : fields) {
            if (const int32_t r = stream.ReadFloat(*field); r < 0) return r;
        }
        return zr::kOk;
    };
    int32_t result = readFloats({&rate, &minLife, &maxLife});
    if (result < 0) return result;
    // The old colour sits between the lifetimes and the speeds and must be consumed here, or every
    // later field would be read from the wrong place.
    if (old) {
        result = readFloats({&color.r, &color.g, &color.b, &color.a});
        if (result < 0) return result;
    }
    result = readFloats({&minSpeed, &maxSpeed, &inherit});
    if (result < 0) return result;
    result = stream.ReadBool(cone);
    if (result < 0) return result;
    result = stream.ReadFloat(angle);
    if (result < 0) return result;
    result = stream.ReadLong(group);
    if (result < 0) return result;
    result = readFloats({&size, &spin, &acceleration.x, &acceleration.y, &acceleration.z});
    if (result < 0) return result;
    result = stream.ReadCompactLong(7, shape);
    if (result < 0) return result;
    // A NaN or infinite value would make the capacity's conversion undefined.
    for (float v : {rate, minLife, maxLife, minSpeed, maxSpeed, inherit, angle, size, spin})
        if (!Finite(v)) return zr::kReadFail;
    if (!Finite(acceleration) || (old && !(Finite(color.r) && Finite(color.g) && Finite(color.b))))
        return zr::kReadFail;

    // The values pass the setters' rules, each against the record's others:
    // a hostile record could otherwise ask the simulator for billions of
    // slots or give it a group size of 0 to divide by.
    m_groupSize = std::max(group, 1);
    // Rate and lifetime must be non-negative before GroupLimit uses them. The group is then
    // limited first, the rate against that group, and the lifetime against both. Group 100, rate
    // 1000 and lifetime 50 become group 1, rate 5000 / 50 = 100 and lifetime 50: 5000 particles.
    m_rate = std::max(rate, 0.0f);
    m_maxLifetime = std::max(maxLife, 0.0f);
    m_groupSize = std::max(1, std::min(m_groupSize, GroupLimit(m_maxLifetime, m_rate)));
    m_rate = std::min(m_rate, RateLimit(m_groupSize, m_maxLifetime));
    m_maxLifetime = std::min(m_maxLifetime, LifetimeLimit(m_groupSize, m_rate));
    // Follows the final maximum, which is at least 0, as std::clamp requires its lower bound not
    // to exceed the upper.
    m_minLifetime = std::clamp(minLife, 0.0f, m_maxLifetime);
    m_maxSpeed = std::max(maxSpeed, 0.0f);
    m_minSpeed = std::clamp(minSpeed, 0.0f, m_maxSpeed);
    m_inheritedVelocity = inherit;
    m_cone = cone;
    m_coneAngle = std::clamp(angle, 0.0f, kTwoPi);
    m_size = std::max(size, 0.0f);
    m_spinRate = spin;
    m_acceleration = acceleration;
    // The stream's compact integer allows 7, one more than the last shape, so 7 becomes 6.
    const int32_t clampedShape = std::clamp(shape, 0, kShapeCount - 1);
    if (clampedShape != m_shape) m_templateStale = true;
    m_shape = clampedShape;
    // One refresh after all values are in place, so the simulator does not size itself from a
    // mixture of old and new settings.
    RefreshSimulatorCapacity();

    if (old) {
        // This search passes over owners that are not shapes, unlike GetPrimaryShapeKS.
        for (int32_t i = 0; i < GetOwnerCount(); ++i) {
            CZEntity* owner = GetOwnerAt(i);
            if (!owner || !owner->IsKindOf(kShapeClassID)) continue;
            if (auto* object = dynamic_cast<CZObject*>(owner); object && object->GetMaterial())
                object->GetMaterial()->SetMainColorRGB(color);
            // Stops at the first shape even if it has no material, so a second shape is never
            // recoloured.
            break;
        }
    }
    return zr::kOk;
}
