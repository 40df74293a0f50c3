/*
 * Builds cones with chosen segment and ring counts and compares them with results worked out
 * independently: listed faces, the volume of a pyramid, record bytes and a plainly built edge
 * list. A test sets the parameters first and then calls Build, because vertices, faces and edges
 * are read from the built mesh. Several tests repeat the work with the cone flipped, which must
 * reverse the winding and leave the shape alone. The last test also takes in a sphere, whose poles
 * share the cone apex's trait of touching thousands of faces.
 */
#include "geometry/primitives/MeshCone.h"

#include "geometry/primitives/MeshSphere.h"
#include "tests/geometry/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace mesh_cone_test {

using namespace zprimtest;
using Tri = std::array<int32_t, 3>;
using Quad = std::array<int32_t, 4>;

constexpr double kPi = std::numbers::pi;

// The edge list built the plain way: every face's sides in face order
// (triangles, then quads), an edge numbered when first seen, its first two
// faces kept.
std::vector<CZMeshEdge> ReferenceEdges(const CZMeshSurface& mesh) {
    std::vector<CZMeshEdge> edges;
    std::map<std::pair<int32_t, int32_t>, size_t> seen;
    int32_t face = 0;
    auto side = [&](int32_t a, int32_t b) {
        // Ordering the two ends makes side 3-1 of one face and side 1-3 of its neighbour the same
        // key, whatever way each face winds.
        const std::pair key{std::min(a, b), std::max(a, b)};
        // The value stored is the index the edge is about to get, so it is right only because
        // push_back follows at once when the key is new.
        const auto [it, added] = seen.try_emplace(key, edges.size());
        if (added) {
            edges.push_back({key.first, key.second, face, -1, 0});
        } else if (edges[it->second].secondFace == -1) {
            // A third face on the same edge finds secondFace already set and is dropped, so the
            // first two in face order stay.
            edges[it->second].secondFace = face;
        }
    };
    for (const auto& t : mesh.GetTriangles()) {
        for (int j = 0; j < 3; ++j) side(t[j], t[(j + 1) % 3]);
        ++face;
    }
    // The face counter isn't reset here: quad 0 of a mesh with four triangles is face 4.
    for (const auto& q : mesh.GetQuads()) {
        for (int j = 0; j < 4; ++j) side(q[j], q[(j + 1) % 4]);
        ++face;
    }
    return edges;
}

TEST(MeshCone, ThreeSegmentsTwoRingsHaveTheKnownVerticesAndFaces) {
    for (bool flipped : {false, true}) {
        CZMeshCone cone;
        cone.SetSegments(3);
        cone.SetRings(2);
        cone.SetFlipped(flipped);
        Build(cone);
        // One apex plus 3 segments of 2 rings: 1 + 3 * 2 = 7.
        ASSERT_EQ(cone.GetVertexCount(), 7);
        EXPECT_NEAR(At(cone, 0).y(), 1.0, 1e-6);
        for (int j = 0; j < 3; ++j) {
            for (int k = 1; k <= 2; ++k) {
                // Vertices run down one segment line before moving to the next. For j = 1 and k =
                // 2 the index is 1 + 2 + 1 = 4, the rim vertex of the second line.
                const Eigen::Vector3d p = At(cone, 1 + 2 * j + (k - 1));
                EXPECT_NEAR(p.x(), std::cos(j * 2 * kPi / 3) * 0.5 * k, 1e-6);
                // The default cone is centred on its axis: apex at y = 1, first ring at 0 with
                // radius 0.5, rim at -1 with radius 1.
                EXPECT_NEAR(p.y(), 1.0 - k, 1e-6);
                EXPECT_NEAR(p.z(), std::sin(j * 2 * kPi / 3) * 0.5 * k, 1e-6);
            }
        }
        if (!flipped) {
            // Three side triangles meet at apex 0, and the last triangle closes the base through
            // rim vertices 2, 4 and 6.
            EXPECT_EQ(Triangles(cone), (std::vector<Tri>{{0, 3, 1}, {0, 5, 3}, {0, 1, 5}, {2, 4, 6}}));
            EXPECT_EQ(Quads(cone), (std::vector<Quad>{{2, 1, 3, 4}, {4, 3, 5, 6}, {6, 5, 1, 2}}));
        } else {
            // Flipping keeps each face's first corner and reverses the others, so {0, 3, 1}
            // becomes {0, 1, 3}.
            EXPECT_EQ(Triangles(cone), (std::vector<Tri>{{0, 1, 3}, {0, 3, 5}, {0, 5, 1}, {2, 6, 4}}));
            EXPECT_EQ(Quads(cone), (std::vector<Quad>{{2, 4, 3, 1}, {4, 6, 5, 3}, {6, 2, 1, 5}}));
        }
    }
}

TEST(MeshCone, TwoSegmentsGetNoBase) {
    CZMeshCone cone;
    cone.SetSegments(2);
    Build(cone);
    // A base with two corners encloses no area, so just the two side triangles at the apex remain.
    EXPECT_EQ(cone.GetTriangleCount(), 2);
}

TEST(MeshCone, IsClosedFacesOutwardAndHoldsAThirdOfThePrism) {
    for (auto [s, r] : {std::pair{3, 1}, {4, 2}, {12, 1}, {9, 5}}) {
        for (bool flipped : {false, true}) {
            CZMeshCone cone;
            cone.SetSegments(s);
            cone.SetRings(r);
            cone.SetHeight(2.5f);
            cone.SetDiameter(3.0f);
            cone.SetFlipped(flipped);
            Build(cone);
            const ZTopology topo = Topology(cone);
            EXPECT_EQ(topo.euler, 2);
            EXPECT_EQ(topo.boundaryEdges, 0);
            EXPECT_EQ(topo.overusedEdges, 0);
            // Area of the regular s-sided base with radius 1.5, times the height 2.5. With s = 4
            // that is 2 * 2.25 * 1 * 2.5 = 11.25, so the cone must hold 3.75. The ring count
            // doesn't enter, as rings only split flat sides.
            const double prism = s / 2.0 * 1.5 * 1.5 * std::sin(2 * kPi / s) * 2.5;
            // The volume is signed by the winding, so a flipped cone must give the same amount
            // below zero.
            EXPECT_NEAR(Volume(cone), (flipped ? -prism : prism) / 3.0, 1e-5) << s << " " << r;
            // The origin lies inside the cone, halfway up its axis, and the solid is convex, so
            // this one point can judge the direction of each face.
            const auto centre = [](const Eigen::Vector3d&) { return Eigen::Vector3d::Zero(); };
            EXPECT_EQ(FacesNotFacing(cone, flipped ? -1 : 1, centre), 0);
        }
    }
}

TEST(MeshCone, RecordReadsWritesBackAndClampsHostileCounts) {
    const std::vector<uint8_t> record = LiveMeshHead().f32(2.0f).f32(4.0f).i32(7).i32(3).bytes;
    CZMeshCone cone;
    ASSERT_EQ(ReadRecord(cone, record), 7);
    EXPECT_EQ(cone.GetDiameter(), 4.0f);
    EXPECT_EQ(cone.GetSegments(), 7);
    EXPECT_EQ(cone.GetRings(), 3);
    Build(cone);
    // 7 segments of 3 rings and the apex: 7 * 3 + 1 = 22.
    EXPECT_EQ(cone.GetVertexCount(), 22);
    EXPECT_EQ(WriteRecord(cone), record);
    EXPECT_EQ(cone.GetRecordTag(), 20222);
    cone.SetLong(zprimparam::kConeSegments, 0, 5000);
    // Twice segments times rings may not pass 10000. With 3 rings, 1666 segments give 9996 and
    // 1667 would give 10002.
    EXPECT_EQ(cone.GetSegments(), 1666);

    for (auto [s, r] : {std::pair{0, 0}, {-1, -1}, {0x7FFFFFFF, 0x7FFFFFFF}, {0, 0x7FFFFFFF}}) {
        CZMeshCone hostile;
        ASSERT_EQ(ReadRecord(hostile, LiveMeshHead().f32(1.0f).f32(1.0f).i32(s).i32(r).bytes), 7);
        // Widened before multiplying, so that counts which escaped the clamp would fail the
        // comparison instead of overflowing.
        EXPECT_LE(2 * int64_t{hostile.GetSegments()} * hostile.GetRings(), 10000);
        Build(hostile);
        EXPECT_EQ(hostile.GetVertexCount(), hostile.GetSegments() * hostile.GetRings() + 1);
    }
}

// An apex or a pole is a corner of thousands of faces, one at the lowest
// vertex number and one at the highest: their edges are found whichever
// end's list is the longer.
TEST(MeshCone, ManyFacedApexAndPolesGetTheEdgesOfAReferenceBuild) {
    CZMeshCone cone;
    // With one ring this sits exactly on the limit: 2 * 5000 * 1 = 10000.
    cone.SetSegments(5000);
    cone.SetRings(1);
    CZMeshSphere sphere;
    sphere.SetStacks(2);
    sphere.SetSegments(2500);
    for (CZMeshSurface* mesh : std::initializer_list<CZMeshSurface*>{&cone, &sphere}) {
        Build(*mesh);
        { CZGeometryLock lock(*mesh, zgeom::kReadFaceEdges); }
        const std::vector<CZMeshEdge> expected = ReferenceEdges(*mesh);
        // Guards against a clamp quietly shrinking the meshes. The sphere should have 2500 edges
        // at each pole and 2500 round the middle, 7500 in all, and the cone has more.
        ASSERT_GT(expected.size(), 7000u);
        const std::span<const CZMeshEdge> edges = mesh->GetEdges();
        ASSERT_EQ(edges.size(), expected.size());
        int32_t boundary = 0;
        // Compared index by index, so the numbering of the edges must match the reference as well
        // as their ends and faces.
        for (size_t e = 0; e < edges.size(); ++e) {
            ASSERT_EQ(edges[e].low, expected[e].low) << e;
            ASSERT_EQ(edges[e].high, expected[e].high) << e;
            ASSERT_EQ(edges[e].firstFace, expected[e].firstFace) << e;
            ASSERT_EQ(edges[e].secondFace, expected[e].secondFace) << e;
            boundary += expected[e].secondFace == -1 ? 1 : 0;
        }
        EXPECT_EQ(mesh->GetBoundaryEdgeCount(), boundary);
    }
}

}  // namespace mesh_cone_test
