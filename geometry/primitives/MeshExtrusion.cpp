/*
 * Holds the parameters of an extruded mesh and leaves the sweeping itself to ZBuildExtrusion. The
 * setters change m_params; BuildFromProfile then clears the mesh, notes whether the profile curve
 * is closed and hands the builder a copy made by GetBuildParams. Follow-path and the closed answer
 * live in members of their own and are laid over m_params only in that copy. WriteData and
 * ReadData share one field order, so a change to either needs the same change in the other.
 */
#include "geometry/primitives/MeshExtrusion.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/primitives/PrimitiveParams.h"
#include "scene/objects/Shape.h"

#include <algorithm>

using namespace zprimparam;

namespace {
constexpr int32_t kAngleUnit = 10;
}

int32_t CZMeshExtrusion::ClampSegments(int32_t segments) {
    // Both ends are inclusive: 0 gives 1 and 250 gives 100.
    return std::clamp(segments, 1, 100);
}

void CZMeshExtrusion::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    // A source of another kind supplies only its surface data; the extrusion parameters here then
    // stay as they were, while follow-path is cleared in both cases.
    if (entity.IsKindOf(kClassID)) {
        const auto& other = static_cast<const CZMeshExtrusion&>(entity);
        m_params = other.m_params;
        m_profileWasClosed = other.m_profileWasClosed;
    }
    m_followPath = false;
}

void CZMeshExtrusion::UpdateFrom(const CZEntity& other) {
    // Saved before the base update and put back after it, so whatever that update does to the flag
    // is undone.
    const bool followPath = m_followPath;
    CZMeshSurface::UpdateFrom(other);
    m_followPath = followPath;
}

std::span<const CZParamRow> CZMeshExtrusion::OwnParamRows() {
    using zgeomparam::kGenerating;
    using E = CZMeshExtrusion;
    // Each row binds an id to a getter and setter pair, so the clamping and frozen checks belong
    // in the setters and not here.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&E::GetTwist, &E::SetTwist>(kExtrusionTwist, kGenerating, kAngleUnit),
        ZParamAccess<&E::GetScale, &E::SetScale>(kExtrusionScale, kGenerating),
        ZParamAccess<&E::GetSegments, &E::SetSegments>(kExtrusionSegments, kGenerating),
        ZParamAccess<&E::GetDepth, &E::SetDepth>(kExtrusionDepth, kGenerating),
        ZParamAccess<&E::HasStartCap, &E::SetStartCap>(kExtrusionStartCap, kGenerating),
        ZParamAccess<&E::HasEndCap, &E::SetEndCap>(kExtrusionEndCap, kGenerating),
    };
    return kRows;
}

void CZMeshExtrusion::SetSegments(int32_t segments) {
    zprim::SetParam(*this, m_params.segments, ClampSegments(segments));
}
void CZMeshExtrusion::SetDepth(float depth) {
    zprim::SetParam(*this, m_params.depth, depth);
}
void CZMeshExtrusion::SetStartCap(bool on) {
    zprim::SetParam(*this, m_params.startCap, on);
}
void CZMeshExtrusion::SetEndCap(bool on) {
    zprim::SetParam(*this, m_params.endCap, on);
}

void CZMeshExtrusion::SetScale(const CZVector2& scale) {
    if (IsFrozen() || scale == GetScale()) return;
    // One lock spans both components, so start and end change together as a single parameter
    // change.
    CZGeometryLock lock(*this, zgeom::kWriteParameters);
    m_params.startScale = scale.x;
    m_params.endScale = scale.y;
}

void CZMeshExtrusion::SetTwist(const CZVector2& twist) {
    if (IsFrozen() || twist == GetTwist()) return;
    CZGeometryLock lock(*this, zgeom::kWriteParameters);
    m_params.startTwist = twist.x;
    m_params.endTwist = twist.y;
}

bool CZMeshExtrusion::IsProceduralNow() const {
    // Only a difference between the two twists counts: 0.5 at both ends still passes, 0 to 0.5
    // does not.
    return CZMeshSurface::IsProceduralNow() && !m_followPath && m_params.startTwist == m_params.endTwist;
}

ZExtrusionParams CZMeshExtrusion::GetBuildParams() const {
    // The copy's own followPath and profileClosed fields are overwritten, so the values m_params
    // holds for them never reach the builder.
    ZExtrusionParams params = m_params;
    params.followPath = m_followPath;
    params.profileClosed = m_profileWasClosed;
    return params;
}

const CZFullKS* CZMeshExtrusion::FirstOwnerPose() const {
    for (int32_t i = 0; i < GetOwnerCount(); ++i) {
        CZEntity* owner = GetOwnerAt(i);
        if (owner && owner->IsKindOf(kShapeClassID)) return static_cast<const CZShape*>(owner)->GetKS();
    }
    return nullptr;
}

void CZMeshExtrusion::BuildFromProfile(CZShape* profile, CZShape* path) {
    {
        // The inner scope releases the rebuild lock before the profile is examined and the builder
        // is called. Clearing comes first, so a null or unsuitable profile still empties the mesh.
        CZGeometryLock lock(*this, zgeom::kRebuild);
        ClearGeometry();
    }
    CZEntity* geometry = profile ? profile->GetGeometry() : nullptr;
    // Only a curve can be extruded; anything else leaves the mesh empty.
    if (!geometry || !geometry->IsKindOf(CZSubdivCurve::kClassID)) return;
    // Has to be set before GetBuildParams runs below, which copies it into the builder's
    // parameters.
    m_profileWasClosed = static_cast<CZSubdivCurve*>(geometry)->IsClosed();
    ZBuildExtrusion(*this, FirstOwnerPose(), *profile, path, GetBuildParams());
}

int32_t CZMeshExtrusion::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result < 0) return result;
    result = stream.WriteLong(m_params.segments);
    if (result < 0) return result;
    for (float v :
         {m_params.depth, m_params.startScale, m_params.endScale, m_params.startTwist, m_params.endTwist}) {
        result = stream.WriteFloat(v);
        if (result < 0) return result;
    }
    result = stream.WriteBool(m_params.startCap);
    if (result < 0) return result;
    result = stream.WriteBool(m_params.endCap);
    if (result < 0) return result;
    result = stream.WriteBool(m_followPath);
    return result;
}

int32_t CZMeshExtrusion::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    // Fields are read into a copy, so a failed read leaves m_params and m_followPath unchanged,
    // although the surface part has already been read.
    ZExtrusionParams params = m_params;
    bool followPath = false;
    result = stream.ReadLong(params.segments);
    if (result < 0) return result;
    for (float* v :
         {&params.depth, &params.startScale, &params.endScale, &params.startTwist, &params.endTwist}) {
        result = stream.ReadFloat(*v);
        if (result < 0) return result;
    }
    result = stream.ReadBool(params.startCap);
    if (result < 0) return result;
    result = stream.ReadBool(params.endCap);
    if (result < 0) return result;
    result = stream.ReadBool(followPath);
    if (result < 0) return result;
    // Clamped as the setter clamps.
    params.segments = ClampSegments(params.segments);
    m_params = params;
    // The closed answer is not in the record; it keeps its present value until the next build from
    // a curve.
    m_followPath = followPath;
    return zr::kOk;
}
