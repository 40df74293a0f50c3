/*
 * Turns the control points of a profile curve about the y axis of m_frame and joins the copies
 * with quads and optional caps. Parameter setters only store clamped values; the mesh changes when
 * BuildFromProfile runs, which clears it, reads the curve under its own lock, places all vertices
 * and then adds caps and quads by index. Axis direction and axis preset are two views of the same
 * frame orientation, so setting one changes what the other reports.
 */
#include "geometry/primitives/MeshRevolution.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/model/BuildLimits.h"
#include "geometry/primitives/PrimitiveParams.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace zprimparam;

namespace {

constexpr float kTwoPi = 6.2831853f;  // float(2π)
constexpr ZGeomAccess kProfileRead = 0x1001;

// The presets' directions, in the order the preset query compares them.
constexpr CZVector3 kPresetAxes[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};

}  // namespace

CZMeshRevolution::CZMeshRevolution() : m_sweep(kTwoPi) {
    m_frame.SetIdentity();
}

int32_t CZMeshRevolution::ClampSegments(int32_t segments) {
    return std::clamp(segments, 2, 100);
}

float CZMeshRevolution::ClampSweep(float sweep) {
    // std::clamp would pass NaN through, since every comparison with it is false, so it is caught
    // first.
    if (std::isnan(sweep)) return kTwoPi;
    return std::clamp(sweep, -kTwoPi, kTwoPi);
}

void CZMeshRevolution::CopyFrom(const CZEntity& entity) {
    CZMeshSurface::CopyFrom(entity);
    // Another kind of mesh supplies only surface data; the axis and sweep settings here then stay.
    if (!entity.IsKindOf(kClassID)) return;
    const auto& other = static_cast<const CZMeshRevolution&>(entity);
    m_frame.position = other.m_frame.position;
    m_frame.orientation.Assign(other.m_frame.orientation);
    m_segments = other.m_segments;
    m_sweep = other.m_sweep;
    m_startCap = other.m_startCap;
    m_endCap = other.m_endCap;
    m_closeSweep = other.m_closeSweep;
}

std::span<const CZParamRow> CZMeshRevolution::OwnParamRows() {
    using zgeomparam::kGenerating;
    using R = CZMeshRevolution;
    // The preset row lacks the generating flag the others carry; SetAxisPreset takes the parameter
    // lock itself.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&R::GetAxis, &R::SetAxis>(kRevolutionAxis, kGenerating),
        ZParamAccess<&R::GetSegments, &R::SetSegments>(kRevolutionSegments, kGenerating),
        ZParamAccess<&R::GetSweep, &R::SetSweep>(kRevolutionSweep, kGenerating, kAngleUnit),
        ZParamAccess<&R::HasStartCap, &R::SetStartCap>(kRevolutionStartCap, kGenerating),
        ZParamAccess<&R::HasEndCap, &R::SetEndCap>(kRevolutionEndCap, kGenerating),
        ZParamAccess<&R::ClosesSweep, &R::SetCloseSweep>(kRevolutionCloseSweep, kGenerating),
        ZParamAccess<&R::GetAxisPreset, &R::SetAxisPreset>(kRevolutionAxisPreset,
                                                           zpf::kWritable | zpf::kConditional),
    };
    return kRows;
}

void CZMeshRevolution::SetSegments(int32_t segments) {
    zprim::SetParam(*this, m_segments, ClampSegments(segments));
}
void CZMeshRevolution::SetSweep(float sweep) {
    zprim::SetParam(*this, m_sweep, ClampSweep(sweep));
}
void CZMeshRevolution::SetStartCap(bool on) {
    zprim::SetParam(*this, m_startCap, on);
}
void CZMeshRevolution::SetEndCap(bool on) {
    zprim::SetParam(*this, m_endCap, on);
}
void CZMeshRevolution::SetCloseSweep(bool on) {
    zprim::SetParam(*this, m_closeSweep, on);
}

CZOrientation CZMeshRevolution::AxisOrientation(const CZVector3& direction) {
    CZVector3 unit = direction;
    unit.Normalize();
    CZOrientation orientation;
    // Starting from identity makes the result depend on the direction alone, not on the
    // orientation the frame had before. Length does not matter: (0, 0, 5) and (0, 0, 1) give the
    // same answer.
    orientation.SetIdentity();
    orientation.TurnAxisTowards(1, unit);
    return orientation;
}

void CZMeshRevolution::SetOrientation(const CZOrientation& orientation) {
    if (IsFrozen() || m_frame.orientation.IsEqual(orientation)) return;
    CZGeometryLock lock(*this, zgeom::kWriteParameters);
    m_frame.orientation.Assign(orientation);
}

void CZMeshRevolution::SetAxis(const CZVector3& direction) {
    // A zero vector has no direction to normalise, so it is dropped before AxisOrientation.
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f) return;
    SetOrientation(AxisOrientation(direction));
}

int32_t CZMeshRevolution::GetAxisPreset() const {
    const CZVector3 axis = GetAxis();
    for (int32_t i = 0; i < 6; ++i) {
        // The axis is read back from an orientation and may carry rounding, hence the tolerance of
        // 0.001 per component. The presets lie far enough apart that at most one can match.
        const CZVector3& p = kPresetAxes[i];
        if (std::fabs(axis.x - p.x) < 0.001f && std::fabs(axis.y - p.y) < 0.001f &&
            std::fabs(axis.z - p.z) < 0.001f)
            return i;
    }
    return 6;
}

void CZMeshRevolution::SetAxisPreset(int32_t preset) {
    if (IsFrozen()) return;
    // A preset set counts as a parameter change even when the axis stays.
    CZGeometryLock lock(*this, zgeom::kWriteParameters);
    CZVector3 direction;
    if (preset == 6) {
        // Asking for "none of them" keeps an axis that already matches no preset.
        if (GetAxisPreset() == 6) return;
        // Normalised, this is about 0.577 in each component, which matches no preset, so
        // GetAxisPreset then answers 6.
        direction = {1.0f, 1.0f, 1.0f};
    } else if (preset >= 0 && preset < 6 && preset != 1) {
        direction = kPresetAxes[preset];
    } else {
        // Taken for 1 and for any value outside 0 to 6, so -1 or 9 selects +y.
        direction = kPresetAxes[1];
    }
    m_frame.orientation.Assign(AxisOrientation(direction));
}

void CZMeshRevolution::BuildFromProfile(CZShape* profileShape, CZShape* /*path*/) {
    // Held until the method returns, so clearing, vertices and faces form one rebuild.
    CZGeometryLock lock(*this, zgeom::kRebuild);
    ClearGeometry();
    CZEntity* geometry = profileShape ? profileShape->GetGeometry() : nullptr;
    // Only a curve can be revolved; anything else leaves the mesh empty.
    if (!geometry || !geometry->IsKindOf(CZSubdivCurve::kClassID)) return;
    auto& curve = static_cast<CZSubdivCurve&>(*geometry);
    CZGeometryLock profileLock(curve, kProfileRead);

    const std::vector<CZVector3> profile = curve.GetControlPositions();
    const auto e = static_cast<int32_t>(profile.size());
    // Segments times profile points is bounded (zbuild::kMaxSweptVertices):
    // a long profile is turned in fewer segments, two at the least.
    const int32_t S = static_cast<int32_t>(
        std::clamp<int64_t>(zbuild::kMaxSweptVertices / std::max(e, 1) - 1, 2, ClampSegments(m_segments)));
    const float sweep = ClampSweep(m_sweep);
    // A sweep within 0.01 radians of a full turn, in either direction, is treated as full and
    // shares its first and last position.
    const bool partial = std::fabs(sweep) < kTwoPi - 0.01f;
    // N counts the angular positions and M the quad steps between them. With S = 8, a full turn
    // has N = 8 and M = 8, an open partial sweep N = 9 and M = 8, and a closed partial sweep N = 9
    // and M = 9.
    const int32_t N = partial ? S + 1 : S;
    const int32_t M = partial && m_closeSweep ? S + 1 : S;
    const float delta = sweep / static_cast<float>(S);
    const bool closed = curve.IsClosed();
    bool startCap = m_startCap, endCap = m_endCap;
    if (closed || (partial && !m_closeSweep)) startCap = endCap = false;

    // A build the mesh cannot count adds nothing.
    const int64_t count = int64_t{e} * N;
    if (e < 1 || count >= std::numeric_limits<int32_t>::max()) return;
    if (InsertVertices(static_cast<int32_t>(count), 0) != 0) return;
    const CZFullKS* pose = profileShape->GetKS();
    for (int32_t p = 0; p < N; ++p) {
        // Computed from p each time rather than accumulated, so rounding does not build up around
        // the turn.
        const float w = static_cast<float>(p) * delta;
        const float c = std::cos(w), s = std::sin(w);
        for (int32_t q = 0; q < e; ++q) {
            CZVector3 point = profile[static_cast<size_t>(q)];
            // The point goes through the profile shape's pose, then into the axis frame, is turned
            // there about y, and comes back out of the frame. A positive angle carries +x towards
            // +z: a quarter turn takes (1, 0, 0) to (0, 0, 1).
            if (pose) pose->TransformPointInPlace(point);
            m_frame.ParentToLocal(point);
            const CZVector3 turned{point.x * c - point.z * s, point.y, point.x * s + point.z * c};
            CZVector3 out;
            m_frame.LocalToParent(turned, out);
            SetVertexPosition(p * e + q, out);
        }
    }

    const bool flip = IsFlipped();
    // A full turn in two segments gives M = 2, which encloses no area to cap.
    if (M > 2) {
        std::vector<int32_t> polygon(static_cast<size_t>(M));
        const auto cap = [&](int32_t offset, bool orientation) {
            // Taken before AddTriangles, so it is the index of the first triangle this cap fills.
            // A polygon of M corners needs M - 2 of them.
            const int32_t t = GetTriangleCount();
            AddTriangles(M - 2);
            // Collects the same profile point from each position. Caps are only left on when M
            // equals N, so the loop covers the whole ring.
            for (int32_t i = 0; i < M; ++i) polygon[static_cast<size_t>(i)] = offset + i * e;
            TriangulateStrip(t, polygon, orientation);
        };
        // The two caps face opposite ways, hence the opposite orientations.
        if (startCap) cap(0, !flip);
        if (endCap) cap(e - 1, flip);
    }

    // Must equal the number of SetQuad calls below: 8 steps of a 5-point profile need 32 quads, or
    // 40 when the profile is closed.
    AddQuads(M * (e - 1) + (closed ? M : 0));
    int32_t quad = 0;
    for (int32_t q = 0; q + 1 < e; ++q) {
        for (int32_t h = 0; h < M; ++h) {
            // Wraps to position 0 only when M equals N; in an open partial sweep h + 1 stops at
            // the last position.
            const int32_t h1 = (h + 1) % N;
            // With e = 5, h = 0 and q = 1 the corners are 2, 1, 6, 7.
            SetQuad(quad++, h * e + q + 1, h * e + q, h1 * e + q, h1 * e + q + 1, flip);
        }
    }
    if (closed) {
        for (int32_t h = 0; h < M; ++h) {
            const int32_t h1 = (h + 1) % N;
            // Joins the last profile point to the first, with e - 1 in the role of q and 0 in that
            // of q + 1, so the winding matches the strips above.
            SetQuad(quad++, h * e, h * e + e - 1, h1 * e + e - 1, h1 * e, flip);
        }
    }
}

int32_t CZMeshRevolution::WriteData(CZOStream& stream) {
    int32_t result = CZMeshSurface::WriteData(stream);
    if (result < 0) return result;
    // The frame comes before the scalars, and ReadData relies on this order.
    result = m_frame.WriteToStream(stream);
    if (result < 0) return result;
    result = stream.WriteLong(m_segments);
    if (result < 0) return result;
    result = stream.WriteFloat(m_sweep);
    if (result < 0) return result;
    result = stream.WriteBool(m_startCap);
    if (result < 0) return result;
    result = stream.WriteBool(m_endCap);
    if (result < 0) return result;
    result = stream.WriteBool(m_closeSweep);
    return result;
}

int32_t CZMeshRevolution::ReadData(CZIStream& stream) {
    int32_t result = CZMeshSurface::ReadData(stream);
    if (result < 0) return result;
    result = m_frame.ReadFromStream(stream);
    if (result < 0) return result;
    // The scalars go to locals and are stored only after the last read succeeds; the frame above
    // is read straight into its member.
    int32_t segments = 0;
    float sweep = 0.0f;
    bool startCap = false, endCap = false, closeSweep = false;
    result = stream.ReadLong(segments);
    if (result < 0) return result;
    result = stream.ReadFloat(sweep);
    if (result < 0) return result;
    result = stream.ReadBool(startCap);
    if (result < 0) return result;
    result = stream.ReadBool(endCap);
    if (result < 0) return result;
    result = stream.ReadBool(closeSweep);
    if (result < 0) return result;
    // Clamped as the setters clamp.
    m_segments = ClampSegments(segments);
    m_sweep = ClampSweep(sweep);
    m_startCap = startCap;
    m_endCap = endCap;
    m_closeSweep = closeSweep;
    return zr::kOk;
}
