#pragma once
// Meshes built in code for the mesh tests, and measures of them computed in
// double from the corner arrays alone (no derived data of the mesh).
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace zmeshtest {

using Tri = std::array<int32_t, 3>;
using Quad = std::array<int32_t, 4>;

// A list of indices as a vector, for comparisons that print both sides.
inline std::vector<int32_t> ListOf(std::span<const int32_t> list) {
    return {list.begin(), list.end()};
}

// The mesh's part 2 record as it writes it.
inline std::vector<uint8_t> PartRecord(CZMeshSurface& mesh) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    uint8_t flag = 0;
    EXPECT_EQ(mesh.WritePartData(out, 2, 0, 0, flag), 7);
    return out.Bytes();
}

inline void AddVertices(CZMeshSurface& mesh, const std::vector<CZVector3>& points) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    const int32_t first = mesh.GetVertexCount();
    mesh.InsertVertices(static_cast<int32_t>(points.size()), first);
    for (size_t i = 0; i < points.size(); ++i)
        mesh.SetVertexPosition(first + static_cast<int32_t>(i), points[i]);
}

inline void AddFaces(CZMeshSurface& mesh, const std::vector<Tri>& triangles, const std::vector<Quad>& quads) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    const int32_t t0 = mesh.GetTriangleCount(), q0 = mesh.GetQuadCount();
    mesh.AddTriangles(static_cast<int32_t>(triangles.size()));
    mesh.AddQuads(static_cast<int32_t>(quads.size()));
    for (size_t i = 0; i < triangles.size(); ++i) {
        const Tri& t = triangles[i];
        mesh.SetTriangle(t0 + static_cast<int32_t>(i), t[0], t[1], t[2], false);
    }
    for (size_t i = 0; i < quads.size(); ++i) {
        const Quad& q = quads[i];
        mesh.SetQuad(q0 + static_cast<int32_t>(i), q[0], q[1], q[2], q[3], false);
    }
}

// The unit cube: 8 corners, 6 quads wound outward.
inline void MakeCube(CZMeshSurface& mesh) {
    AddVertices(mesh,
                {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}});
    AddFaces(mesh, {}, {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
}

inline void MakeTetrahedron(CZMeshSurface& mesh) {
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    AddFaces(mesh, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}, {});
}

inline void MakeOctahedron(CZMeshSurface& mesh) {
    AddVertices(mesh, {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}});
    AddFaces(mesh, {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}},
             {});
}

// A torus of planar quads (isosceles trapezoids): nu around the axis z,
// nv around the tube, wound outward.
inline void MakeQuadTorus(CZMeshSurface& mesh, int32_t nu, int32_t nv) {
    std::vector<CZVector3> points;
    const double R = 2.0, r = 0.75;
    for (int32_t i = 0; i < nu; ++i) {
        const double a = 2.0 * M_PI * i / nu;
        for (int32_t j = 0; j < nv; ++j) {
            const double b = 2.0 * M_PI * j / nv;
            points.push_back({static_cast<float>((R + r * std::cos(b)) * std::cos(a)),
                              static_cast<float>((R + r * std::cos(b)) * std::sin(a)),
                              static_cast<float>(r * std::sin(b))});
        }
    }
    AddVertices(mesh, points);
    std::vector<Quad> quads;
    for (int32_t i = 0; i < nu; ++i)
        for (int32_t j = 0; j < nv; ++j) {
            auto at = [&](int32_t di, int32_t dj) { return ((i + di) % nu) * nv + (j + dj) % nv; };
            quads.push_back({at(0, 0), at(1, 0), at(1, 1), at(0, 1)});
        }
    AddFaces(mesh, {}, quads);
}

// A flat n x n grid of unit quads in z = 0, facing +z; vertex (i, j) = i + n1 * j.
inline void MakeGrid(CZMeshSurface& mesh, int32_t n) {
    std::vector<CZVector3> points;
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) points.push_back({float(i), float(j), 0});
    AddVertices(mesh, points);
    std::vector<Quad> quads;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const int32_t a = i + (n + 1) * j;
            quads.push_back({a, a + 1, a + n + 2, a + n + 1});
        }
    AddFaces(mesh, {}, quads);
}

inline Eigen::Vector3d Position(const CZMeshSurface& mesh, int32_t v) {
    const CZVector3& p = mesh.GetVertices()[static_cast<size_t>(v)].position;
    return {p.x, p.y, p.z};
}

// Every face as triangles: a quad as (q0, q1, q2) and (q0, q2, q3).
inline std::vector<Tri> AllTriangles(const CZMeshSurface& mesh) {
    std::vector<Tri> out(mesh.GetTriangles().begin(), mesh.GetTriangles().end());
    for (const Quad& q : mesh.GetQuads()) {
        out.push_back({q[0], q[1], q[2]});
        out.push_back({q[0], q[2], q[3]});
    }
    return out;
}

// Divergence theorem: the sum of the signed tetrahedra from the origin.
inline double Volume(const CZMeshSurface& mesh) {
    double v = 0;
    for (const Tri& t : AllTriangles(mesh))
        v += Position(mesh, t[0]).dot(Position(mesh, t[1]).cross(Position(mesh, t[2]))) / 6.0;
    return v;
}

inline double Area(const CZMeshSurface& mesh) {
    double a = 0;
    for (const Tri& t : AllTriangles(mesh))
        a += (Position(mesh, t[1]) - Position(mesh, t[0]))
                 .cross(Position(mesh, t[2]) - Position(mesh, t[0]))
                 .norm() /
             2;
    return a;
}

// V - E + F with the edges counted from the corners.
inline int64_t EulerCharacteristic(const CZMeshSurface& mesh) {
    std::vector<std::pair<int32_t, int32_t>> edges;
    auto add = [&](const auto& face) {
        for (size_t k = 0; k < face.size(); ++k) {
            const int32_t a = face[k], b = face[(k + 1) % face.size()];
            edges.emplace_back(std::min(a, b), std::max(a, b));
        }
    };
    for (const Tri& t : mesh.GetTriangles()) add(t);
    for (const Quad& q : mesh.GetQuads()) add(q);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return int64_t{mesh.GetVertexCount()} - static_cast<int64_t>(edges.size()) + mesh.GetFaceCount();
}

// Every vertex's face lists hold exactly the faces that use it, once per use
// (compared as sorted lists: the order is the order of editing).
inline ::testing::AssertionResult FaceListsMatchCorners(const CZMeshSurface& mesh) {
    const auto n = static_cast<size_t>(mesh.GetVertexCount());
    std::vector<std::vector<int32_t>> triangles(n), quads(n);
    for (size_t t = 0; t < mesh.GetTriangles().size(); ++t)
        for (int32_t c : mesh.GetTriangles()[t])
            if (c >= 0 && static_cast<size_t>(c) < n)
                triangles[static_cast<size_t>(c)].push_back(static_cast<int32_t>(t));
    for (size_t q = 0; q < mesh.GetQuads().size(); ++q)
        for (int32_t c : mesh.GetQuads()[q])
            if (c >= 0 && static_cast<size_t>(c) < n)
                quads[static_cast<size_t>(c)].push_back(static_cast<int32_t>(q));
    for (size_t v = 0; v < n; ++v) {
        const std::optional<CZMeshVertexInfo> info = mesh.GetVertexInfo(static_cast<int32_t>(v));
        std::vector<int32_t> t(info->triangles.begin(), info->triangles.end());
        std::vector<int32_t> q(info->quads.begin(), info->quads.end());
        std::sort(t.begin(), t.end());
        std::sort(q.begin(), q.end());
        if (t != triangles[v]) return ::testing::AssertionFailure() << "triangle list of vertex " << v;
        if (q != quads[v]) return ::testing::AssertionFailure() << "quad list of vertex " << v;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace zmeshtest
