/*
 * Sweeps a profile curve into rings of vertices, then closes the ends with triangles and joins
 * neighbouring rings with quads. The profile is first reduced to flat points around the origin; a
 * straight sweep then uses one placement for all rings, a path sweep one per path point. The
 * totals are checked before the first insertion, so a sweep refused there adds nothing. Caps and
 * sides address vertices by number, so the rings have to go in before them.
 */
#include "geometry/primitives/ExtrusionBuilder.h"

#include "foundation/math/Matrix3.h"
#include "foundation/math/Orientation.h"
#include "foundation/math/PolygonTests.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/BuildLimits.h"
#include "geometry/model/SpatialTests.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Mesh access while building; the curves are only read.
constexpr ZGeomAccess kMeshBuild = 0x8101;
constexpr ZGeomAccess kProfileRead = 0x1001;
constexpr ZGeomAccess kPathRead = 0x1;

// The kind test is what makes the static cast valid; a missing shape, missing geometry or another
// kind of geometry all give null.
CZSubdivCurve* CurveOf(const CZShape* shape) {
    if (!shape) return nullptr;
    CZEntity* geometry = shape->GetGeometry();
    if (!geometry || !geometry->IsKindOf(CZSubdivCurve::kClassID)) return nullptr;
    return static_cast<CZSubdivCurve*>(geometry);
}

// One ring's placement: origin and frame (the frame's z the sweep direction).
struct ZRingFrame {
    CZVector3 origin;
    CZOrientation frame;
};

}  // namespace

void ZBuildExtrusion(CZMeshSurface& mesh, const CZFullKS* ownerPose, CZShape& profileShape,
                     CZShape* pathShape, const ZExtrusionParams& params) {
    CZSubdivCurve* profile = CurveOf(&profileShape);
    if (!profile) return;
    const bool alongPath = params.followPath && pathShape;
    CZSubdivCurve* path = alongPath ? CurveOf(pathShape) : nullptr;
    if (alongPath && !path) return;

    CZGeometryLock meshLock(mesh, kMeshBuild);
    CZGeometryLock profileLock(*profile, kProfileRead);
    std::unique_ptr<CZGeometryLock> pathLock;
    if (path) pathLock = std::make_unique<CZGeometryLock>(*path, kPathRead);

    // --- The profile, centred and laid flat.
    std::vector<CZVector3> flat = profile->GetControlPositions();
    const auto n = static_cast<int32_t>(flat.size());
    if (n <= 0) return;
    CZVector3 normal;
    ZPolygonNormal(flat, normal);
    // A normal of (0, 0, -1) becomes (0, 0, 1), so a profile drawn the other way round in the xy
    // plane still sweeps towards +z.
    if (normal.Dot({0.0f, 0.0f, 1.0f}) < 0.0f) normal = -normal;
    CZVector3 centre;
    ZCentroid(flat, centre);
    CZOrientation lay;
    lay.SetRotationBetween(normal, {0.0f, 0.0f, 1.0f});
    const CZFullKS* profilePose = profileShape.GetKS();
    const CZFullKS* placing = profilePose ? profilePose : ownerPose;
    // Centring comes first so that scale and rotation act about the centroid, and the scale
    // precedes the rotation because it belongs to the profile's own axes. Along a path this scale
    // is all that is used of the profile's pose.
    for (CZVector3& p : flat) {
        p.Subtract(centre);
        if (profilePose) p.ScaleBy(profilePose->GetScale());
        lay.Rotate(p);
    }

    // --- Sweep frames.
    std::vector<ZRingFrame> rings;
    std::vector<CZVector3> pathAxes;  // the sweep direction at each ring, for the caps
    bool closedPath = false;
    // Steps along the sweep, one fewer than the rings. Both branches leave it at least 1, so the
    // divisions by V below are defined. A straight sweep also fits it to the vertex cap: if the
    // cap were 12, 4 profile points would allow 12 / 4 - 1 = 2 steps, which is 3 rings of 4.
    int32_t V = 0;
    if (path) {
        const std::vector<CZVector3> controls = path->GetControlPositions();
        if (controls.size() < 2) return;
        // Profile and path points each have their limit, their product not
        // (two circles of 10000 points would make a hundred million
        // vertices): a sweep past the cap builds nothing, as the rings are
        // the path's own points.
        if (int64_t{n} * static_cast<int64_t>(controls.size()) > zbuild::kMaxSweptVertices) return;
        V = static_cast<int32_t>(controls.size()) - 1;
        closedPath = path->IsClosed();
        const CZFullKS* pathPose = pathShape->GetKS();
        CZOrientation q;
        for (size_t i = 0; i < controls.size(); ++i) {
            const float t = path->GetParamAtPoint(controls[i]);
            CZVector3 point;
            if (i == 0) {
                path->GetFrameAt(t, point, q);
            } else {
                CZVector3 tangent;
                path->GetPointAndTangentAt(t, 2, point, tangent);
                CZOrientation turn;
                // Each frame is the previous one turned just enough to bring its x axis onto the
                // new tangent, which carries the profile along without sudden spins about the
                // path. The points must therefore be visited in order.
                turn.SetRotationBetween(q.GetXAxis(), tangent);
                q.PreMultiply(turn);
            }
            ZRingFrame ring;
            ring.origin = point;
            // The profile's x, y and z go to the path frame's y, z and x, so the flat profile
            // stands across the path with its normal along the tangent.
            ring.frame.SetFromAxes(q.GetYAxis(), q.GetZAxis(), q.GetXAxis());
            CZVector3 axis = q.GetXAxis();
            if (pathPose) {
                // The origin takes the whole matrix but the frame only the rotation, so a scale in
                // the path's pose spreads the rings without resizing the profile.
                ring.origin.TransformPoint(pathPose->GetMatrix());
                ring.frame.PreMultiply(pathPose->GetOrientationRef());
                axis.TransformDirection(pathPose->GetMatrix());
            }
            rings.push_back(ring);
            pathAxes.push_back(axis);
        }
    } else {
        // A sweep needs at least one step between its two end rings.
        V = std::max(params.segments, 1);
        // Segments times profile points is bounded as well: a long profile
        // gets fewer steps, one at the least.
        V = static_cast<int32_t>(std::clamp<int64_t>(zbuild::kMaxSweptVertices / n - 1, 1, V));
        ZRingFrame ring;
        ring.origin = centre;
        CZOrientation unlay;
        // Undoes the laying flat: the frame's z is the profile's normal again and its x the
        // matching turned axis. The points already hold the profile's scale, so the pose adds only
        // its rotation to the frame.
        unlay.SetInverse(lay);
        CZVector3 x{1.0f, 0.0f, 0.0f};
        unlay.Rotate(x);
        CZVector3 y;
        y.SetCross(normal, x);
        ring.frame.SetFromAxes(x, y, normal);
        if (placing) {
            ring.origin.TransformPoint(placing->GetMatrix());
            ring.frame.PreMultiply(placing->GetOrientationRef());
        }
        // Every ring of a straight sweep shares the one placement.
        rings.push_back(ring);
    }

    // --- Totals, counted where they cannot overflow.
    const int64_t R = int64_t{V} + 1;
    const int64_t first = mesh.GetVertexCount();
    // An open profile has no side from its last point back to its first, hence n - 1. A closed
    // square swept in 2 steps has n 4, R 3 and m 4: 12 vertices, 8 side quads and 2 triangles per
    // cap.
    const int64_t m = params.profileClosed ? n : n - 1;
    const bool caps = params.profileClosed && n >= 3 && !(path && closedPath);
    const int64_t capTriangles = caps ? (int64_t{params.startCap} + int64_t{params.endCap}) * (n - 2) : 0;
    const int64_t quads = m * V + (closedPath ? m : 0);
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max() - 1;
    if (first + int64_t{n} * R > kLimit || mesh.GetTriangleCount() + capTriangles > kLimit ||
        mesh.GetQuadCount() + quads > kLimit)
        return;
    // The modulo lets k run up to n, which is point 0 again, so the last side of a closed profile
    // needs no case of its own. With first 0, n 4 and R 3, point 4 of ring 1 is vertex 1.
    const auto vertexOf = [&](int64_t k, int64_t i) { return static_cast<int32_t>(first + (k % n) * R + i); };

    // --- Rings.
    if (mesh.InsertVertices(static_cast<int32_t>(int64_t{n} * R), static_cast<int32_t>(first)) != 0) return;
    for (int32_t i = 0; i <= V; ++i) {
        const float scale = params.startScale + static_cast<float>(i) *
                                                    (params.endScale - params.startScale) /
                                                    static_cast<float>(V);
        const float twist = params.startTwist + static_cast<float>(i) *
                                                    (params.endTwist - params.startTwist) /
                                                    static_cast<float>(V);
        const float offset = path ? 0.0f : static_cast<float>(i) * params.depth / static_cast<float>(V);
        const float c = std::cos(twist), s = std::sin(twist);
        const ZRingFrame& ring = rings[path ? static_cast<size_t>(i) : 0];
        for (int32_t k = 0; k < n; ++k) {
            const CZVector3& p = flat[static_cast<size_t>(k)];
            // Scale and twist act in the flat plane before the frame places the point. The offset
            // stays outside the scale, so a tapering sweep keeps its depth.
            CZVector3 local{scale * (c * p.x - s * p.y), scale * (s * p.x + c * p.y), scale * p.z + offset};
            ring.frame.Rotate(local);
            mesh.SetVertexPosition(vertexOf(k, i), ring.origin + local);
        }
    }

    // --- Caps.
    const bool flipped = mesh.IsFlipped();
    // Both caps are given the sweep direction as normal but opposite flags, because the start cap
    // faces back along the sweep and the end cap forward.
    if (caps && capTriangles > 0) {
        std::vector<int32_t> polygon(static_cast<size_t>(n));
        const auto capNormal = [&](size_t ring) {
            if (path) return pathAxes[ring];
            CZVector3 direction = normal;
            if (placing) direction.TransformDirection(placing->GetMatrix());
            return direction;
        };
        if (params.startCap) {
            const int32_t t = mesh.GetTriangleCount();
            mesh.AddTriangles(n - 2);
            for (int32_t k = 0; k < n; ++k) polygon[static_cast<size_t>(k)] = vertexOf(k, 0);
            mesh.TriangulatePolygon(t, polygon, capNormal(0), !flipped);
        }
        if (params.endCap) {
            const int32_t t = mesh.GetTriangleCount();
            mesh.AddTriangles(n - 2);
            for (int32_t k = 0; k < n; ++k) polygon[static_cast<size_t>(k)] = vertexOf(k, V);
            mesh.TriangulatePolygon(t, polygon, capNormal(static_cast<size_t>(V)), flipped);
        }
    }

    // --- Side quads.
    if (quads <= 0) return;
    int32_t q = mesh.GetQuadCount();
    mesh.AddQuads(static_cast<int32_t>(quads));
    for (int32_t i = 0; i < V; ++i) {
        for (int64_t k = 1; k <= m; ++k)
            mesh.SetQuad(q++, vertexOf(k - 1, i + 1), vertexOf(k - 1, i), vertexOf(k, i), vertexOf(k, i + 1),
                         flipped);
    }
    // Ring V takes the place of ring i and ring 0 that of ring i + 1, which keeps the corner
    // order, and so the winding, of the other bands.
    if (closedPath) {
        for (int64_t k = 1; k <= m; ++k)
            mesh.SetQuad(q++, vertexOf(k - 1, 0), vertexOf(k - 1, V), vertexOf(k, V), vertexOf(k, 0),
                         flipped);
    }
}
