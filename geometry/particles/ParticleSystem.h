#pragma once
// CZParticleSystem: the geometry of a particle emitter. Its parameters say
// how many particles are emitted, for how long they live, how fast and in
// which directions they leave, how they turn and fall, and which small
// template shape each shows. The particles live in a simulator
// (IZParticleSimulator) that emits and moves them in world space each tick.
//
// The system mirrors the particles into its vertices lazily, when a reading
// lock asks for positions, colours or texture coordinates: one vertex per
// particle slot, in the local frame of the first shape that shows it, dead
// slots on the first live particle (so bounds cover live particles only).
// The vertex count grows with the slots and never shrinks. An unlock that
// wrote positions asks the simulator to take them back.
//
// The parameters keep the particle count at or below 5000 (kMaxParticles):
//   rate limit     = 5000 / float(group size × maximum lifetime), 1000 when 0
//   lifetime limit = 5000 / float(group size × rate), 50 when 0
//   group limit    = 5000 / int(maximum lifetime × rate), 10 when 0
// and refuse NaN and infinite values.
//
// Parameters (ids outside 40301000..40301015 are the geometry's; 40301003
// and 40301014 are none):
//   40301000 rate (float, per s)       40301001 minimum lifetime (float, s)
//   40301002 maximum lifetime (float)  40301004 minimum speed (float)
//   40301005 maximum speed (float)     40301006 cone emission (bool)
//   40301007 cone angle (float rad)    40301008 group size (long)
//   40301009 particle size (float)     40301010 spin rate (float, deg/s)
//   40301011 acceleration (vct3)       40301012 inherited velocity factor
//   40301013 template shape (long 0..6)
//   40301015 simulation running (bool, the simulator's active flag)
//
// Stream record, after the geometry's: float rate, minimum lifetime, maximum
// lifetime, minimum speed, maximum speed, inherited velocity factor; byte
// cone emission; float cone angle; int32 group size; float particle size,
// spin rate, three floats acceleration; compact integer (maximum 7) template
// shape. Streams up to 1.0.835 carry no geometry record and four floats of
// colour after the maximum lifetime, whose R, G, B go to the material of the
// first shape showing the system.
#include "foundation/runtime/ClassIds.h"
#include "geometry/model/Geometry.h"
#include "geometry/particles/ParticleSimulatorInterface.h"
#include "scene/entity/EntityAddr.h"

#include <cstdint>
#include <vector>

class CZFullKS;

namespace zparticle {
inline constexpr CZParamID kRate = 40301000;
inline constexpr CZParamID kMinLifetime = 40301001;
inline constexpr CZParamID kMaxLifetime = 40301002;
inline constexpr CZParamID kMinSpeed = 40301004;
inline constexpr CZParamID kMaxSpeed = 40301005;
inline constexpr CZParamID kConeEmission = 40301006;
inline constexpr CZParamID kConeAngle = 40301007;
inline constexpr CZParamID kGroupSize = 40301008;
inline constexpr CZParamID kParticleSize = 40301009;
inline constexpr CZParamID kSpinRate = 40301010;
inline constexpr CZParamID kAcceleration = 40301011;
inline constexpr CZParamID kInheritedVelocity = 40301012;
inline constexpr CZParamID kTemplateShape = 40301013;
inline constexpr CZParamID kSimulationRunning = 40301015;

inline constexpr int32_t kMaxParticles = 5000;
inline constexpr int32_t kShapeCount = 7;
// The display flag (bit 8) under which the colliders' spheres are drawn.
inline constexpr uint32_t kDisplayColliders = 1u << 8;
}  // namespace zparticle

// One template vertex: position and texture coordinate, 20 bytes, as the
// port's vertex arrays read it (stride 20, u,v at byte 12).
struct ZParticleTemplateVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(ZParticleTemplateVertex) == 20);

class CZParticleSystem : public CZGeometry {
public:
    Z_DECLARE_CLASS_ID(zcid::kParticleSystem, CZGeometry)
    Z_DECLARE_PARAMS(CZParticleSystem, CZGeometry)

    CZParticleSystem();
    ~CZParticleSystem() override;

    uint16_t GetRecordTag() const override { return 20284; }
    uint16_t GetRecordEndTag() const override { return 20285; }

    // --- Entity
    void Reset() override;
    void ResetCustomParams() override;
    void CopyFrom(const CZEntity& other) override;
    void UpdateFrom(const CZEntity& other) override;
    [[nodiscard]] int32_t WriteData(CZOStream& stream) override;
    [[nodiscard]] int32_t ReadData(CZIStream& stream) override;

    // --- Geometry
    void Draw(const CZObject* shape, const CZDrawContext* context, IZGeometryPort& port) override;
    // Refreshes the vertices from changed particles when the lock reads
    // positions (0x1), colours (0x10000) or texture coordinates (0x20000).
    void Lock(ZGeomAccess mask) override;
    // An unlock of a mask that wrote positions (0x100) asks the simulator to
    // take them back (not while they are being handed back).
    void Unlock() override;
    void RemoveVertices(const CZLongFArray&) override {}
    void SetFrozen(bool) override {}
    void DrawControlPoints(const CZDrawContext*, IZGeometryPort&, bool) override {}

    // --- Simulator side
    // Links the simulator (not owned); the link clears itself when the
    // simulator's processor is deleted. Null unlinks.
    void SetSimulator(IZParticleSimulator* simulator);
    IZParticleSimulator* GetSimulator() const { return m_simulatorLink.IsEmpty() ? nullptr : m_simulator; }
    // The slots the simulator keeps: ceil(float(group × rate × maximum
    // lifetime)) in cone mode, else ceil(float(maximum lifetime × rate)).
    int32_t GetParticleCapacity() const;
    // After a simulation step: the next reading lock refreshes the vertices.
    void MarkParticlesChanged();
    // Each slot that has a vertex takes the vertex position through the
    // first shape's pose (into the shape's parent frame).
    void WriteBackParticlePositions();
    // The pose of the first owner when that owner is a shape, else null.
    CZFullKS* GetPrimaryShapeKS() const;

    // --- Parameters (the setters' rules as the table above says)
    void SetRate(float rate);
    void SetMinLifetime(float lifetime);
    void SetMaxLifetime(float lifetime);
    void SetMinSpeed(float speed);
    void SetMaxSpeed(float speed);
    void SetConeAngle(float angle);
    void SetGroupSize(int32_t size);
    void SetParticleSize(float size);
    void SetSpinRate(float rate);
    void SetAcceleration(const CZVector3& a);
    void SetInheritedVelocity(float factor);
    void SetTemplateShape(int32_t shape);
    void SetConeEmission(bool on) { m_cone = on; }
    float GetRate() const { return m_rate; }
    float GetMinLifetime() const { return m_minLifetime; }
    float GetMaxLifetime() const { return m_maxLifetime; }
    float GetMinSpeed() const { return m_minSpeed; }
    float GetMaxSpeed() const { return m_maxSpeed; }
    float GetConeAngle() const { return m_coneAngle; }
    int32_t GetGroupSize() const { return m_groupSize; }
    float GetParticleSize() const { return m_size; }
    float GetSpinRate() const { return m_spinRate; }
    const CZVector3& GetAcceleration() const { return m_acceleration; }
    float GetInheritedVelocity() const { return m_inheritedVelocity; }
    int32_t GetTemplateShape() const { return m_shape; }
    bool IsConeEmission() const { return m_cone; }
    // The simulator processor's active flag; false without a simulator.
    // Setting goes through the processor's own active parameter, which
    // enables or disables it through the framework when the value differs.
    bool IsSimulationRunning() const;
    void SetSimulationRunning(bool on);

    float GetRateLimit() const;
    float GetLifetimeLimit() const;
    int32_t GetGroupLimit() const;

    // --- Template
    // Builds the template of the current shape when it is stale or missing.
    void EnsureTemplate();
    bool IsTemplateStale() const { return m_templateStale; }
    const std::vector<ZParticleTemplateVertex>& GetTemplateVertices() const { return m_templateVertices; }
    // Vertex-index triples.
    const std::vector<uint16_t>& GetTemplateIndices() const { return m_templateIndices; }
    int32_t GetTemplateTriangleCount() const { return static_cast<int32_t>(m_templateIndices.size() / 3); }
    int32_t GetTemplateBuildCount() const { return m_templateBuilds; }
    // The template of a shape 0..6 (empty for others).
    static std::vector<ZParticleTemplateVertex> BuildTemplateVertices(int32_t shape);

    bool AreParticlesChanged() const { return m_particlesChanged; }

private:
    void FreeTemplate();
    void CopyParameters(const CZParticleSystem& other);
    void RefreshVertices(bool positions, bool colors, bool texCoords, const CZFullKS& pose,
                         IZParticleSimulator& simulator);
    void RefreshSimulatorCapacity();
    [[nodiscard]] int32_t ReadFields(CZIStream& stream, bool old);

    float m_rate = 100.0f;
    float m_minLifetime = 3.0f;
    float m_maxLifetime = 5.0f;
    float m_size = 1.0f;
    float m_inheritedVelocity = 0.5f;
    float m_minSpeed = 2.5f;
    float m_maxSpeed = 3.0f;
    float m_spinRate = 360.0f;
    CZVector3 m_acceleration{0.0f, -1.0f, 0.0f};
    bool m_cone = true;
    float m_coneAngle = 0.78539819f;
    int32_t m_groupSize = 1;
    int32_t m_shape = 0;
    bool m_templateStale = true;
    std::vector<ZParticleTemplateVertex> m_templateVertices;
    std::vector<uint16_t> m_templateIndices;
    int32_t m_templateBuilds = 0;
    IZParticleSimulator* m_simulator = nullptr;
    CZEntityAddr m_simulatorLink;
    bool m_particlesChanged = false;
    bool m_writingBack = false;
    bool m_updating = false;
};
