#pragma once
// Helpers shared by the primitive mesh tests: records of live primitives
// assembled by hand, record round trips, and checks of the generated
// surfaces computed in double from the corner arrays alone.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/curves/SubdivCurve.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "scene/objects/Shape.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zprimtest {

// Entity data (name "p", no custom parameters), the geometry's flag byte,
// the mesh fields (single-sided, modes 1, 0, 0, the default angles, smooth)
// and the face block. A live primitive sends no vertices and no faces; a
// revolution or extrusion that no generator drives is written frozen, with
// its (here empty) vertex list and face block.
inline ZBytes MeshHead(bool undriven) {
    ZBytes bytes;
    bytes.bits({true, false}).u8('p').u8(0).bits({false, false, false, false, undriven, false, undriven});
    if (undriven) bytes.i32(0);
    bytes.u8(1).u8(1).u8(0).u8(0).floats({1.0471976f, 0.5235988f}).bits({true, false});
    return undriven ? bytes.u8(1).i32(0).i32(0) : bytes.u8(0);
}
inline ZBytes LiveMeshHead() {
    return MeshHead(false);
}
inline ZBytes UndrivenMeshHead() {
    return MeshHead(true);
}

// A shape showing a curve through the points.
struct ZProfileShape {
    ZProfileShape(const std::vector<CZVector3>& points, bool closed) {
        for (const CZVector3& p : points) curve.AppendControlPoint(p);
        curve.SetClosed(closed);
        shape.SetGeometry(&curve);
    }
    CZSubdivCurve curve;
    CZShape shape;
};

inline int32_t ReadRecord(CZEntity& entity, const std::vector<uint8_t>& bytes) {
    CZIMemoryStream in;
    ZOpenStream(in, bytes);
    const int32_t result = entity.ReadData(in);
    if (result >= 0) {
        EXPECT_EQ(in.BytesRemaining(), 0);
    }
    return result;
}

inline std::vector<uint8_t> WriteRecord(CZEntity& entity) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    EXPECT_EQ(entity.WriteData(out), 7);
    return out.Bytes();
}

// Brings a live primitive up to date, as any reader does.
inline void Build(CZMeshSurface& mesh) {
    CZGeometryLock lock(mesh, zgeom::kDraw);
}

inline Eigen::Vector3d At(const CZMeshSurface& mesh, int32_t v) {
    const CZVector3 p = mesh.GetVertexPosition(v);
    return {p.x, p.y, p.z};
}

inline std::vector<std::array<int32_t, 3>> Triangles(const CZMeshSurface& mesh) {
    return {mesh.GetTriangles().begin(), mesh.GetTriangles().end()};
}

inline std::vector<std::array<int32_t, 4>> Quads(const CZMeshSurface& mesh) {
    return {mesh.GetQuads().begin(), mesh.GetQuads().end()};
}

// Each face's corners as a list.
inline std::vector<std::vector<int32_t>> Faces(const CZMeshSurface& mesh) {
    std::vector<std::vector<int32_t>> faces;
    for (const auto& t : mesh.GetTriangles()) faces.push_back({t.begin(), t.end()});
    for (const auto& q : mesh.GetQuads()) faces.push_back({q.begin(), q.end()});
    return faces;
}

struct ZTopology {
    int64_t euler = 0;
    int32_t boundaryEdges = 0;
    int32_t overusedEdges = 0;  // edges of more than two faces
};

inline ZTopology Topology(const CZMeshSurface& mesh) {
    std::map<std::pair<int32_t, int32_t>, int32_t> uses;
    for (const auto& f : Faces(mesh)) {
        for (size_t k = 0; k < f.size(); ++k) {
            const int32_t a = f[k], b = f[(k + 1) % f.size()];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    ZTopology t;
    t.euler = int64_t{mesh.GetVertexCount()} - static_cast<int64_t>(uses.size()) +
              static_cast<int64_t>(mesh.GetFaceCount());
    for (const auto& [edge, n] : uses) {
        if (n == 1) ++t.boundaryEdges;
        if (n > 2) ++t.overusedEdges;
    }
    return t;
}

// Divergence theorem: the sum of the signed tetrahedra from the origin, a
// quad as (q0, q1, q2) and (q0, q2, q3).
inline double Volume(const CZMeshSurface& mesh) {
    double v = 0;
    for (const auto& f : Faces(mesh)) {
        for (size_t k = 1; k + 1 < f.size(); ++k)
            v += At(mesh, f[0]).dot(At(mesh, f[k]).cross(At(mesh, f[k + 1]))) / 6.0;
    }
    return v;
}

// The faces whose normal (Newell's) points toward the reference point or
// along the surface (sign = +1: away from it expected; -1: toward it).
// reference(centroid) gives the point the face must face away from.
template <typename Reference>
inline int32_t FacesNotFacing(const CZMeshSurface& mesh, int sign, Reference reference) {
    int32_t wrong = 0;
    for (const auto& f : Faces(mesh)) {
        Eigen::Vector3d n = Eigen::Vector3d::Zero(), c = Eigen::Vector3d::Zero();
        for (size_t k = 0; k < f.size(); ++k) {
            n += At(mesh, f[k]).cross(At(mesh, f[(k + 1) % f.size()]));
            c += At(mesh, f[k]);
        }
        c /= static_cast<double>(f.size());
        if (sign * n.dot(c - reference(c)) <= 1e-9) ++wrong;
    }
    return wrong;
}

}  // namespace zprimtest
