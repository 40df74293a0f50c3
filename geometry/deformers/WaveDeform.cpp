/*
 * Runs a sine wave along the x axis through a geometry, driven by a clock. Link attaches and
 * detaches both the target and the clock, and Evaluate computes the wave from the clock's current
 * time, with no phase kept between calls. Mesh surfaces are displaced along their vertex normals,
 * while other geometries have their z coordinate replaced. The record holds the three wave values,
 * and the reference step brings back the shape and looks up a clock again.
 */
#include "geometry/deformers/WaveDeform.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/Geometry.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <cmath>
#include <numbers>

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
}  // namespace

CZEntity* CZWaveDeform::GetTargetGeometry() const {
    return m_target.geometry.Get();
}

// Detaches from the old target and clock while the links still name them, then stores the new ones
// and attaches. Null for both, as Reset passes, just unlinks.
void CZWaveDeform::Link(CZShape* shape, CZClock* clock) {
    CZGeometry* old = m_target.geometry.Get();
    DetachFromTarget(old);
    DetachFromInputs({m_clock.Get()});
    m_target.Set(shape);
    m_clock.Set(clock);
    AttachToTarget(m_target.geometry.Get());
    AttachToInputs({clock});
}

void CZWaveDeform::SetTargetFromShape(CZShape* shape, CZClock* clock) {
    SetLoaded();
    // Falls back to the framework's clock. With no framework either, the clock stays null and
    // Evaluate uses time 0, which gives a standing shape.
    if (!clock && GetFramework()) clock = GetFramework()->Entities().GetClock();
    Link(shape, clock);
}

void CZWaveDeform::GetInput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    switch (i) {
        case 0:
            SetPort(const_cast<CZWaveDeform*>(this), entity, id);
            break;
        case 1:
            SetPort(m_target.geometry.Get(), entity, id);
            break;
        case 2:
            SetPort(m_clock.Get(), entity, id);
            break;
        default:
            break;
    }
}

void CZWaveDeform::GetOutput(int32_t i, CZEntity*& entity, CZParamID& id) const {
    if (i == 0) SetPort(m_target.geometry.Get(), entity, id);
}

int32_t CZWaveDeform::Evaluate() {
    CZGeometry* geometry = m_target.geometry.Get();
    if (!geometry) return zr::kOk;
    const bool mesh = geometry->IsKindOf(zcid::kMeshSurface);
    const float time = m_clock ? m_clock.Get()->GetTime() : 0.0f;
    // Wave number and phase in radians. A crest travels speed × wavelength per unit of time,
    // towards +x when both are positive: wavelength 2 and speed 0.5 move it by 1. At time 0 with
    // wavelength 2, x = 0.5 gives sin(π/2) = 1, the full amplitude.
    const float k = kTwoPi / m_wavelength;
    const float phase = kTwoPi * m_speed * time;
    const float amplitude = m_amplitude;
    // Vertex normals are requested only for a mesh surface, the one case that reads them.
    CZGeometryLock lock(*geometry,
                        mesh ? zgeom::kReadPositions | zgeom::kReadVertexNormals | zgeom::kWritePositions
                             : zgeom::kReadPositions | zgeom::kWritePositions);
    const std::span<CZVertex> vertices = geometry->GetVertices();
    if (mesh) {
        const auto* surface = static_cast<const CZMeshSurface*>(geometry);
        for (size_t i = 0; i < vertices.size(); ++i) {
            CZVector3& p = vertices[i].position;
            // Starts as +z, which remains the direction if the call writes no normal.
            CZVector3 n{0.0f, 0.0f, 1.0f};
            surface->GetVertexNormal(static_cast<int32_t>(i), n);
            // Computed once from the x before displacement, because the next line changes p.x as
            // well.
            const float s = amplitude * std::sin(p.x * k - phase);
            p = {p.x + s * n.x, p.y + s * n.y, p.z + s * n.z};
        }
    } else {
        // The height is assigned, not added, so the former z is lost and evaluating again at the
        // same time gives the same result.
        for (CZVertex& v : vertices) v.position.z = amplitude * std::sin(v.position.x * k - phase);
    }
    return zr::kOk;
}

// The target and the clock are tested independently, and each is detached before its link is
// emptied. Losing the clock does not stop the deformer: it carries on at time 0.
void CZWaveDeform::OnInputEntityRemoved(CZEntity* entity, bool) {
    if (!entity) return;
    if (entity == m_target.geometry.Get()) {
        DetachFromTarget(m_target.geometry.Get());
        m_target.Set(nullptr);
    }
    if (entity == m_clock.Get()) {
        DetachFromInputs({m_clock.Get()});
        m_clock.Clear();
    }
}

// The geometry is registered as input and output, so both notices share one path. A second notice
// for the same entity finds the links already empty and does nothing.
void CZWaveDeform::OnOutputEntityRemoved(CZEntity* entity, bool flag) {
    OnInputEntityRemoved(entity, flag);
}

// ---------------------------------------------------------------------------
// Parameters

std::span<const CZParamRow> CZWaveDeform::OwnParamRows() {
    using namespace zwaveparam;
    using zpf::kWritableAnimatable;
    using W = CZWaveDeform;
    // The rows go through the getters and setters rather than the members, so a value set as a
    // parameter is treated like one set by a call.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&W::GetAmplitude, &W::SetAmplitude>(kAmplitude, kWritableAnimatable),
        ZParamAccess<&W::GetSpeed, &W::SetSpeed>(kSpeed, kWritableAnimatable),
        ZParamAccess<&W::GetWavelength, &W::SetWavelength>(kWavelength, kWritableAnimatable),
    };
    return kRows;
}

// ---------------------------------------------------------------------------
// Record

void CZWaveDeform::Reset() {
    // Uses Link directly, since SetTargetFromShape would mark the deformer loaded and pick up the
    // framework's clock again.
    Link(nullptr, nullptr);
    CZGeomModifier::Reset();
}

int32_t CZWaveDeform::WriteData(CZOStream& stream) {
    int32_t r = CZGeomModifier::WriteData(stream);
    if (r < 0) return r;
    r = stream.WriteFloat(m_amplitude);
    if (r < 0) return r;
    r = stream.WriteFloat(m_speed);
    if (r < 0) return r;
    return stream.WriteFloat(m_wavelength);
}

int32_t CZWaveDeform::ReadData(CZIStream& stream) {
    int32_t r = CZGeomModifier::ReadData(stream);
    if (r < 0) return r;
    // Read into locals first, so a record that ends early leaves all three wave values unchanged.
    float amplitude = 0.0f, speed = 0.0f, wavelength = 0.0f;
    r = stream.ReadFloat(amplitude);
    if (r < 0) return r;
    r = stream.ReadFloat(speed);
    if (r < 0) return r;
    r = stream.ReadFloat(wavelength);
    if (r < 0) return r;
    // Kept as read, negative values too; a wavelength that gives no finite
    // wave number (zero, NaN) would turn every vertex into NaN, so it takes
    // the setter's floor.
    m_amplitude = amplitude;
    m_speed = speed;
    // A wavelength of 0 gives an infinite quotient and becomes kMinWavelength, whereas -2 gives
    // -π, which is finite, and is kept.
    m_wavelength = std::isfinite(kTwoPi / wavelength) ? wavelength : kMinWavelength;
    return zr::kOk;
}

// The clock is not among the references. ReadRefs passes on only the shape and leaves the clock to
// SetTargetFromShape.
int32_t CZWaveDeform::WriteRefs(CZOStream& stream) {
    return WriteLink(stream, m_target.shape.Get());
}

int32_t CZWaveDeform::ReadRefs(CZIStream& stream) {
    CZEntity* entity = nullptr;
    const int32_t r = ReadLink(stream, zcid::kShape, entity);
    if (r < 0) return r;
    // A null reference is refused as well as one of another kind, before the current links are
    // touched.
    if (!entity || !entity->IsKindOf(zcid::kShape)) return zr::kReadFail;
    SetTargetFromShape(static_cast<CZShape*>(entity));
    return zr::kOk;
}
