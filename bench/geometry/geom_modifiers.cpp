// Geometry modifiers against plain loops of the same arithmetic over flat
// arrays.
//   Figure/CylindricalProjection and Figure/BoxProjection: the texture
//     projector's projections of a 200k-triangle tube through a turned and
//     scaled pose; at most 3x Yardstick/FlatCylindrical and
//     Yardstick/FlatBox, which compute the same per-corner coordinates
//     (seam blocks for the cylinder, corner blocks for the box) into arrays.
//   Figure/ShapeMixer: the mixer blending two 100k-vertex shapes into a
//     third; at most 2x Yardstick/PlainBlend, the same blend in a plain loop
//     over arrays of the same vertex records.
#include "foundation/math/Matrix4.h"
#include "geometry/deformers/ShapeMixer.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "geometry/modifiers/TextureProjector.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr float kPiF = 3.14159265f;
// Dividing by a full turn maps the shifted angle of the cylindrical yardstick onto 0 to 1, and it
// also spaces the tube's columns.
constexpr float kTwoPiF = 6.28318531f;

// A tube of radius 1 around y: columns around, rows along, two triangles per
// cell; 2 x 400 x 250 = 200,000 triangles.
constexpr int32_t kColumns = 400;
constexpr int32_t kRows = 250;

// Lays the vertices out ring by ring, so column i of row j has index i + ring * j, and the
// triangle loop relies on that layout. There are 251 rings for 250 rows of cells, 100,400 vertices
// in all. One rebuild lock covers both the vertices and the triangles.
void BuildTube(CZMeshSurface& mesh) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    const int32_t ring = kColumns;
    mesh.InsertVertices(ring * (kRows + 1), 0);
    for (int32_t j = 0; j <= kRows; ++j)
        for (int32_t i = 0; i < ring; ++i) {
            // The half step keeps the columns off the angles 0 and pi in the mesh's own space: the
            // first column lies at 0.5 / 400 of a turn, not at 0.
            const float a = kTwoPiF * (static_cast<float>(i) + 0.5f) / static_cast<float>(ring);
            mesh.SetVertexPosition(i + ring * j,
                                   {std::sin(a), static_cast<float>(j) / kRows - 0.5f, std::cos(a)});
        }
    mesh.AddTriangles(2 * kColumns * kRows);
    int32_t t = 0;
    for (int32_t j = 0; j < kRows; ++j)
        for (int32_t i = 0; i < kColumns; ++i) {
            // The modulo closes the tube: in column 399, b wraps to column 0 of the same row. No
            // ring has a duplicate vertex, so triangles across the texture seam share vertices
            // with their neighbours and need coordinates of their own per corner.
            const int32_t a = i + ring * j, b = (i + 1) % ring + ring * j;
            // The corners go round the cell, along the lower ring and back along the upper one.
            // One call fills triangles t and t + 1, hence the step of two.
            mesh.SetQuadAsTriangles(t, a, b, b + ring, a + ring, false);
            t += 2;
        }
}

// Holds the inputs of the four projection benchmarks: the mesh, pose and projector for the
// figures, and flat copies of the same data for the yardsticks. The projector is handed the
// addresses of mesh and pose, so a rig must stay where it was constructed.
struct ZProjectionRig {
    ZProjectionRig() {
        BuildTube(mesh);
        mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
        pose.SetPositionXYZ(0.1f, 0.2f, -0.1f);
        pose.SetEulerXYZ(0.1f, 0.7f, -0.05f);
        pose.SetScaleXYZ(1.2f, 1.0f, 1.2f);
        projector.SetTarget(&mesh);
        projector.SetProjectionPose(&pose);
        // The yardsticks repeat this tiling as a local constant. Change the values together, or
        // the two sides no longer compute the same coordinates.
        projector.SetTiling({2.0f, 3.0f});
        // Flat copies for the yardsticks.
        for (const CZVertex& v : static_cast<const CZGeometry&>(mesh).GetVertices())
            positions.push_back(v.position);
        triangles.assign(mesh.GetTriangles().begin(), mesh.GetTriangles().end());
        // Taken once, after the pose is complete. A later change to the pose would not reach this
        // copy, and the yardsticks would then project through a different matrix than the
        // projector.
        pose.GetInverseMatrix(inverse);
        // The normals are read under a lock that asks for them and are appended in triangle order,
        // so normals[f] belongs to triangles[f].
        CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
        for (int32_t f = 0; f < mesh.GetTriangleCount(); ++f) {
            CZVector3 n;
            mesh.GetFaceNormal(f, n);
            normals.push_back(n);
        }
    }
    CZMeshSurface mesh;
    CZFullKS pose;
    CZTextureProjector projector;
    std::vector<CZVector3> positions;
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<CZVector3> normals;
    CZMatrix4 inverse;
};

// Builds the rig on the first call and keeps it for the life of the process. The benchmarks call
// it before their timing loops, so construction is not measured.
ZProjectionRig& Rig() {
    static ZProjectionRig* rig = new ZProjectionRig;
    return *rig;
}

CZVector3 Through(const CZMatrix4& m, const CZVector3& p) {
    CZVector3 out;
    out.SetTransformedPoint(p, m);
    return out;
}

// 0
void Yardstick_FlatCylindrical(benchmark::State& state) {
    ZProjectionRig& rig = Rig();
    const CZVector2 tiling{2.0f, 3.0f};
    std::vector<CZVector2> vertexUV(rig.positions.size());
    // Has a slot for every triangle, but only seam triangles are written; hasCorners tells which
    // slots count.
    std::vector<std::array<CZVector2, 3>> cornerUV(rig.triangles.size());
    std::vector<uint8_t> hasCorners(rig.triangles.size());
    for (auto _ : state) {
        for (size_t t = 0; t < rig.triangles.size(); ++t) {
            std::array<CZVector2, 3> uv;
            // Starts below any u, which cannot be negative because of the fabs.
            float largest = -1.0f;
            for (int k = 0; k < 3; ++k) {
                const int32_t v = rig.triangles[t][static_cast<size_t>(k)];
                const CZVector3 p = Through(rig.inverse, rig.positions[static_cast<size_t>(v)]);
                // atan2 gives -pi to pi, and adding pi and dividing by a full turn gives u from 0
                // to 1. The point (1, 0, 0) has the angle pi / 2 and so u = 0.75. Adding 0.5 to y
                // moves heights of -0.5 to 0.5 onto 0 to 1.
                uv[size_t(k)] = {std::fabs(std::atan2(p.x, p.z) + kPiF) / kTwoPiF, p.y + 0.5f};
                largest = std::max(largest, uv[size_t(k)].x);
                // A shared vertex is written again by each triangle that uses it. The value
                // depends on its position alone, so the order does not matter.
                vertexUV[static_cast<size_t>(v)] = {uv[size_t(k)].x * tiling.x, uv[size_t(k)].y * tiling.y};
            }
            bool seam = false;
            for (CZVector2& c : uv)
                if (largest - c.x > 0.5f) {
                    c.x += 1.0f;
                    seam = true;
                }
            hasCorners[t] = seam;
            // Tiling comes after the shift, because the shift is one whole turn in untiled units:
            // 0.99 and 1.01 become 1.98 and 2.02.
            if (seam)
                for (int k = 0; k < 3; ++k)
                    cornerUV[t][size_t(k)] = {uv[size_t(k)].x * tiling.x, uv[size_t(k)].y * tiling.y};
        }
        benchmark::DoNotOptimize(vertexUV.data());
        benchmark::DoNotOptimize(cornerUV.data());
    }
}
BENCHMARK(Yardstick_FlatCylindrical)->Unit(benchmark::kMillisecond);

// 1
void Figure_CylindricalProjection(benchmark::State& state) {
    ZProjectionRig& rig = Rig();
    for (auto _ : state) benchmark::DoNotOptimize(rig.projector.ProjectCylindrical());
    // The index of the benchmark to compare with, in registration order. Moving or inserting a
    // BENCHMARK line changes these indexes.
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 3;
}
BENCHMARK(Figure_CylindricalProjection)->Unit(benchmark::kMillisecond);

// 2
void Yardstick_FlatBox(benchmark::State& state) {
    ZProjectionRig& rig = Rig();
    const CZVector2 tiling{2.0f, 3.0f};
    const CZMatrix4& m = rig.pose.GetMatrix();
    CZVector3 lo = rig.positions[0];
    for (const CZVector3& p : rig.positions)
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]);
    // The origin of the box coordinates: the lowest x, y and z are found in the mesh's space
    // first, and that one corner is then taken through the inverse pose.
    const CZVector3 r = Through(rig.inverse, lo);
    std::vector<std::array<CZVector2, 3>> cornerUV(rig.triangles.size());
    for (auto _ : state) {
        for (size_t t = 0; t < rig.triangles.size(); ++t) {
            const CZVector3& f = rig.normals[t];
            CZVector3 n;
            // Dots the normal with the first three entries of row i of the forward matrix, which
            // leaves translation out. The result is not unit length under a scaled pose, but only
            // the relative sizes of its components are used.
            for (int i = 0; i < 3; ++i) n[i] = f.x * m.m[i][0] + f.y * m.m[i][1] + f.z * m.m[i][2];
            const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
            for (int k = 0; k < 3; ++k) {
                const CZVector3 d =
                    Through(rig.inverse, rig.positions[static_cast<size_t>(rig.triangles[t][size_t(k)])]);
                CZVector2 c;
                // The dominant axis of the normal is dropped and the other two become u and v:
                // (0.9, 0.1, 0.3) projects along x and takes z and y. The comparisons are strict,
                // so a tie such as (0.7, 0.7, 0) falls through to the x and y plane.
                if (ax > ay && ax > az)
                    c = {d.z - r.z, d.y - r.y};
                else if (ay > az && ax < ay)
                    c = {d.x - r.x, d.z - r.z};
                else
                    c = {d.x - r.x, d.y - r.y};
                cornerUV[t][size_t(k)] = {c.x * tiling.x, c.y * tiling.y};
            }
        }
        benchmark::DoNotOptimize(cornerUV.data());
    }
}
BENCHMARK(Yardstick_FlatBox)->Unit(benchmark::kMillisecond);

// 3
void Figure_BoxProjection(benchmark::State& state) {
    ZProjectionRig& rig = Rig();
    for (auto _ : state) benchmark::DoNotOptimize(rig.projector.ProjectBox());
    state.counters["yardstick"] = 2;
    state.counters["limit"] = 3;
}
BENCHMARK(Figure_BoxProjection)->Unit(benchmark::kMillisecond);

constexpr int32_t kBlendVertices = 100000;

struct ZMixRig {
    ZMixRig() {
        CZMeshSurface* meshes[] = {&a, &b, &target};
        for (int32_t m = 0; m < 3; ++m) {
            CZGeometryLock lock(*meshes[m], zgeom::kRebuild);
            meshes[m]->InsertVertices(kBlendVertices, 0);
            // The y coordinate is the mesh number, so the sources lie at 0 and 1 and differ in
            // that coordinate only.
            for (int32_t i = 0; i < kBlendVertices; ++i)
                meshes[m]->SetVertexPosition(i, {0.001f * i, static_cast<float>(m), -0.002f * i});
            poses[m].SetPositionXYZ(static_cast<float>(m), 0, 0);
            shapes[m].SetKS(&poses[m]);
            shapes[m].SetGeometry(meshes[m]);
        }
        mixer.SetShapes(&shapes[0], &shapes[1], &shapes[2]);
        const auto va = static_cast<const CZGeometry&>(a).GetVertices();
        const auto vb = static_cast<const CZGeometry&>(b).GetVertices();
        const auto vt = static_cast<const CZGeometry&>(target).GetVertices();
        // Copies whole vertex records, not bare positions, so the plain loop strides over the same
        // amount of memory per vertex.
        plainA.assign(va.begin(), va.end());
        plainB.assign(vb.begin(), vb.end());
        plainTarget.assign(vt.begin(), vt.end());
    }
    CZMeshSurface a, b, target;
    CZFullKS poses[3];
    CZShape shapes[3];
    CZShapeMixer mixer;
    std::vector<CZVertex> plainA, plainB, plainTarget;
};

ZMixRig& MixRig() {
    static ZMixRig* rig = new ZMixRig;
    return *rig;
}

// 4
void Yardstick_PlainBlend(benchmark::State& state) {
    ZMixRig& rig = MixRig();
    // The weights add up to 1, so the blend stays between the sources: y becomes 0.25 * 0 + 0.75 *
    // 1 = 0.75.
    const float wa = 0.25f, wb = 0.75f;
    for (auto _ : state) {
        for (size_t i = 0; i < rig.plainA.size(); ++i) {
            const CZVector3& pa = rig.plainA[i].position;
            const CZVector3& pb = rig.plainB[i].position;
            rig.plainTarget[i].position = {wa * pa.x + wb * pb.x, wa * pa.y + wb * pb.y,
                                           wa * pa.z + wb * pb.z};
        }
        benchmark::DoNotOptimize(rig.plainTarget.data());
    }
}
BENCHMARK(Yardstick_PlainBlend)->Unit(benchmark::kMicrosecond);

// 5
void Figure_ShapeMixer(benchmark::State& state) {
    ZMixRig& rig = MixRig();
    for (auto _ : state) benchmark::DoNotOptimize(rig.mixer.Evaluate());
    state.counters["yardstick"] = 4;
    state.counters["limit"] = 2;
}
BENCHMARK(Figure_ShapeMixer)->Unit(benchmark::kMicrosecond);

}  // namespace
