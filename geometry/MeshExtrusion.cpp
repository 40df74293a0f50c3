/*
 * Holds the parameters of an extruded mesh and rebuilds it from a profile curve, along a path if
 * one is given. The typed getters and setters map parameter ids to fields and pass other ids on to
 * the mesh surface. BuildFromProfile clears the mesh, notes whether the curve is closed and hands
 * the gathered parameters to ZBuildExtrusion. The follow-path flag and the closed flag live
 * outside m_params and are merged in by GetBuildParams.
 */
#include "geometry/MeshExtrusion.h"

#include <algorithm>

#include "foundation/IStream.h"
#include "foundation/OStream.h"
#include "foundation/Result.h"
#include "geometry/PrimitiveParams.h"
#include "geometry/SubdivCurve.h"
#include "scene/Shape.h"

using namespace zprimparam;

namespace {
constexpr int32_t kAngleUnit = 10;
}

// Shared by the setter and ReadData, so both keep segments within 1 to 100: 0 becomes 1 and 250
// becomes 100.
int32_t CZMeshExtrusion::ClampSegments(int32_t segments) {
    return std::clamp(segments, 1, 100);
}

void CZMeshExtrusion::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    if (entity.IsKindOf(kClassID)) {
        const auto& other = static_cast<const CZMeshExtrusion&>(entity);
        m_params = other.m_params;
        m_profileWasClosed = other.m_profileWasClosed;
    }
    // The copy starts without following a path, even if the source followed one.
    m_followPath = false;
}

// The flag is put back so that an update keeps this mesh's own value whatever the base does to it;
// CopyFrom, for one, clears it.
void CZMeshExtrusion::UpdateFrom(const CZEntity& other) {
    const bool followPath = m_followPath;
    CZMeshSurface::UpdateFrom(other);
    m_followPath = followPath;
}

// The kinds must agree with the typed accessors below: an id reported as Vct2 has to be handled in
// GetVct2 and SetVct2.
CZValueKind CZMeshExtrusion::GetParamType(CZParamID id) const {
    switch (id) {
        case kExtrusionTwist:
        case kExtrusionScale:
            return CZValueKind::Vct2;
        case kExtrusionSegments:
            return CZValueKind::Long;
        case kExtrusionDepth:
            return CZValueKind::Float;
        case kExtrusionStartCap:
        case kExtrusionEndCap:
            return CZValueKind::Bool;
        default:
            return CZMeshSurface::GetParamType(id);
    }
}

bool CZMeshExtrusion::IsParamWritable(CZParamID id) const {
    // A range test, so the six extrusion ids must be numbered in one run from twist to end cap; an
    // unrelated id placed among them would be treated as an extrusion parameter.
    if (id >= kExtrusionTwist && id <= kExtrusionEndCap) return !IsFrozen();
    return CZMeshSurface::IsParamWritable(id);
}

int32_t CZMeshExtrusion::GetParamUnit(CZParamID id) const {
    return id == kExtrusionTwist ? kAngleUnit : CZMeshSurface::GetParamUnit(id);
}

bool CZMeshExtrusion::GetBool(CZParamID id) {
    if (id == kExtrusionStartCap) return m_params.startCap;
    if (id == kExtrusionEndCap) return m_params.endCap;
    return CZMeshSurface::GetBool(id);
}

void CZMeshExtrusion::SetBool(CZParamID id, bool v) {
    if (id == kExtrusionStartCap) {
        SetStartCap(v);
    } else if (id == kExtrusionEndCap) {
        SetEndCap(v);
    } else {
        CZMeshSurface::SetBool(id, v);
    }
}

int32_t CZMeshExtrusion::GetLong(CZParamID id, int32_t space) {
    if (id == kExtrusionSegments) return m_params.segments;
    return CZMeshSurface::GetLong(id, space);
}

void CZMeshExtrusion::SetLong(CZParamID id, int32_t space, int32_t v) {
    if (id == kExtrusionSegments) {
        SetSegments(v);
    } else {
        CZMeshSurface::SetLong(id, space, v);
    }
}

float CZMeshExtrusion::GetFloat(CZParamID id, int32_t space) {
    if (id == kExtrusionDepth) return m_params.depth;
    return CZMeshSurface::GetFloat(id, space);
}

void CZMeshExtrusion::SetFloat(CZParamID id, int32_t space, float v) {
    if (id == kExtrusionDepth) {
        SetDepth(v);
    } else {
        CZMeshSurface::SetFloat(id, space, v);
    }
}

// Twist and scale each travel as one vector, with x for the start of the extrusion and y for its
// end.
void CZMeshExtrusion::GetVct2(CZParamID id, int32_t space, CZVector2& out) {
    if (id == kExtrusionTwist) {
        out = GetTwist();
    } else if (id == kExtrusionScale) {
        out = GetScale();
    } else {
        CZMeshSurface::GetVct2(id, space, out);
    }
}

void CZMeshExtrusion::SetVct2(CZParamID id, int32_t space, const CZVector2& v) {
    if (id == kExtrusionTwist) {
        SetTwist(v);
    } else if (id == kExtrusionScale) {
        SetScale(v);
    } else {
        CZMeshSurface::SetVct2(id, space, v);
    }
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

// Two fields change together, so this does its own checks instead of using SetParam: a frozen mesh
// ignores the call, an equal value takes no lock, and both fields are written under one parameter
// lock.
void CZMeshExtrusion::SetScale(const CZVector2& scale) {
    if (IsFrozen() || scale == GetScale()) return;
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

// A twist that is the same at both ends does not count against this: 30 and 30 pass, 0 and 30 do
// not.
bool CZMeshExtrusion::IsProceduralNow() const {
    return CZMeshSurface::IsProceduralNow() && !m_followPath && m_params.startTwist == m_params.endTwist;
}

// Overwrites followPath and profileClosed in the copy, so whatever m_params holds for these two
// never reaches the builder.
ZExtrusionParams CZMeshExtrusion::GetBuildParams() const {
    ZExtrusionParams params = m_params;
    params.followPath = m_followPath;
    params.profileClosed = m_profileWasClosed;
    return params;
}

// When several shapes own the mesh, the first in owner order decides and the others are not looked
// at. The result is null if no owner is a shape.
const CZFullKS* CZMeshExtrusion::FirstOwnerPose() const {
    for (int32_t i = 0; i < GetOwnerCount(); ++i) {
        CZEntity* owner = GetOwnerAt(i);
        if (owner && owner->IsKindOf(kShapeClassID)) return static_cast<const CZShape*>(owner)->GetKS();
    }
    return nullptr;
}

void CZMeshExtrusion::BuildFromProfile(CZShape* profile, CZShape* path) {
    {
        // This lock ends with the inner block, so it is no longer held when ZBuildExtrusion runs.
        // The clearing comes before the profile is checked, which is why an unusable profile gives
        // an empty mesh and not the old one.
        CZGeometryLock lock(*this, zgeom::kRebuild);
        ClearGeometry();
    }
    CZEntity* geometry = profile ? profile->GetGeometry() : nullptr;
    // Only a curve can be extruded; anything else leaves the mesh empty.
    if (!geometry || !geometry->IsKindOf(CZSubdivCurve::kClassID)) return;
    // Must be set before GetBuildParams is called, which copies it into the build parameters. It
    // is kept as a member, so it still tells of the last curve built from after this call.
    m_profileWasClosed = static_cast<CZSubdivCurve*>(geometry)->IsClosed();
    ZBuildExtrusion(*this, FirstOwnerPose(), *profile, path, GetBuildParams());
}

// After the first failure the negative result is kept and every later write is skipped. ReadData
// depends on this order: segments, five floats, the two caps, then the follow-path flag. The
// closed flag is not written; BuildFromProfile takes it from the curve.
int32_t CZMeshExtrusion::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result >= 0) result = stream.WriteLong(m_params.segments);
    for (float v :
         {m_params.depth, m_params.startScale, m_params.endScale, m_params.startTwist, m_params.endTwist}) {
        if (result >= 0) result = stream.WriteFloat(v);
    }
    if (result >= 0) result = stream.WriteBool(m_params.startCap);
    if (result >= 0) result = stream.WriteBool(m_params.endCap);
    if (result >= 0) result = stream.WriteBool(m_followPath);
    return result;
}

int32_t CZMeshExtrusion::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    // Starts as a copy so that fields the stream does not carry keep their values. A read that
    // fails partway leaves m_params and m_followPath unchanged, though the surface's own data has
    // been read by then.
    ZExtrusionParams params = m_params;
    bool followPath = false;
    if ((result = stream.ReadLong(params.segments)) < 0) return result;
    for (float* v :
         {&params.depth, &params.startScale, &params.endScale, &params.startTwist, &params.endTwist}) {
        if ((result = stream.ReadFloat(*v)) < 0) return result;
    }
    if ((result = stream.ReadBool(params.startCap)) < 0) return result;
    if ((result = stream.ReadBool(params.endCap)) < 0) return result;
    if ((result = stream.ReadBool(followPath)) < 0) return result;
    // Clamped as the setter clamps.
    params.segments = ClampSegments(params.segments);
    m_params = params;
    m_followPath = followPath;
    return zr::kOk;
}
