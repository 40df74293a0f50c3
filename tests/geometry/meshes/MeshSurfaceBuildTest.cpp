// The mesh's face builders: quads as triangle pairs, corner texture
// coordinates, the alternating strip and polygons cut by ear clipping.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace mesh_surface_build_test {

using Tri = std::array<int32_t, 3>;

// Appends the points behind the vertices already there: the old count is read before the insertion
// and becomes the index of the first new vertex. Takes its own rebuild lock, so callers need none
// open.
void AddVertices(CZMeshSurface& mesh, const std::vector<CZVector3>& points) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    const int32_t first = mesh.GetVertexCount();
    mesh.InsertVertices(static_cast<int32_t>(points.size()), first);
    for (size_t i = 0; i < points.size(); ++i)
        mesh.SetVertexPosition(first + static_cast<int32_t>(i), points[i]);
}

// Copies the lists instead of keeping the spans, so that a snapshot can still be compared after
// the mesh has rebuilt its own lists.
std::vector<std::vector<int32_t>> TriangleLists(const CZMeshSurface& mesh) {
    std::vector<std::vector<int32_t>> lists;
    for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
        const std::span<const int32_t> list = mesh.GetVertexTriangles(v);
        lists.emplace_back(list.begin(), list.end());
    }
    return lists;
}

std::vector<Tri> Triangles(const CZMeshSurface& mesh) {
    return {mesh.GetTriangles().begin(), mesh.GetTriangles().end()};
}

// Puts vertex i at (i, i * i, 0), on a parabola, so no three vertices lie on one line and a
// triangle of distinct vertices has an area.
CZMeshSurface& Grid(CZMeshSurface& mesh, int32_t n) {
    std::vector<CZVector3> points;
    for (int32_t i = 0; i < n; ++i) points.push_back({float(i), float(i * i), 0});
    AddVertices(mesh, points);
    return mesh;
}

TEST(MeshSurfaceBuild, QuadsBecomeTwoTrianglesAndCornerCoordinatesFollowTheFlip) {
    CZMeshSurface mesh;
    Grid(mesh, 4);
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    // The slots must exist before they are filled: the first quad takes triangles 0 and 1, the
    // second 2 and 3.
    mesh.AddTriangles(4);
    mesh.SetQuadAsTriangles(0, 0, 1, 2, 3, false);
    mesh.SetQuadAsTriangles(2, 0, 1, 2, 3, true);
    EXPECT_EQ(Triangles(mesh), (std::vector<Tri>{{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}}));
    // Vertex 2 is an end of the diagonal 0-2 that cuts both quads, so all four triangles are in
    // its list.
    EXPECT_EQ(TriangleLists(mesh)[2], (std::vector<int32_t>{0, 1, 2, 3}));

    const CZVector2 a{0, 0}, b{1, 0}, c{1, 1};
    mesh.SetTriangleCornerUVs(0, a, b, c, false);
    mesh.SetTriangleCornerUVs(2, a, b, c, true);
    // A triangle without coordinates tests as false here, so this has to hold before the result is
    // dereferenced below.
    ASSERT_TRUE(mesh.GetTriangleRecords().GetCornerUVs(0));
    EXPECT_EQ(*mesh.GetTriangleRecords().GetCornerUVs(0), (std::array<CZVector2, 3>{a, b, c}));
    EXPECT_EQ(*mesh.GetTriangleRecords().GetCornerUVs(2), (std::array<CZVector2, 3>{a, c, b}))
        << "the same corner order as the flipped triangle";
    EXPECT_FALSE(mesh.GetTriangleRecords().GetCornerUVs(1)) << "untouched triangles get no block";
    mesh.SetTriangleCornerUVs(0, c, c, c, false);
    EXPECT_EQ(*mesh.GetTriangleRecords().GetCornerUVs(0), (std::array<CZVector2, 3>{c, c, c}))
        << "the block is reused";
    mesh.SetTriangleCornerUVs(9, a, b, c, false);  // no such triangle: nothing happens
}

TEST(MeshSurfaceBuild, TheStripAlternatesFromBothEnds) {
    struct Case {
        int32_t n;
        // Expected triangles as mesh vertices, where polygon corner i is vertex 10 + i. For n = 5
        // the corners are (0, 1, 2), (0, 2, 4), (4, 2, 3).
        std::vector<Tri> want;
    };
    const Case cases[] = {
        {3, {{10, 11, 12}}},
        {5, {{10, 11, 12}, {10, 12, 14}, {14, 12, 13}}},
        {6, {{10, 11, 12}, {10, 12, 15}, {15, 12, 13}, {15, 13, 14}}},
        {7, {{10, 11, 12}, {10, 12, 16}, {16, 12, 13}, {16, 13, 15}, {15, 13, 14}}},
    };
    for (const Case& k : cases) {
        CZMeshSurface mesh;
        Grid(mesh, 20);
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        // A polygon of n corners gives n - 2 triangles. The extra slot 0 lies before the strip and
        // must stay unset.
        mesh.AddTriangles(1 + k.n - 2);
        std::vector<int32_t> w(static_cast<size_t>(k.n));
        // Starting at 10 keeps a corner's vertex index different from its place in the polygon, so
        // a mix-up of the two would show.
        std::iota(w.begin(), w.end(), 10);
        mesh.TriangulateStrip(1, w, false);
        std::vector<Tri> got = Triangles(mesh);
        EXPECT_EQ(got[0], (Tri{-1, -1, -1})) << "triangles before the first slot stay";
        got.erase(got.begin());
        EXPECT_EQ(got, k.want) << "n = " << k.n;

        // With flip and coordinates: each triangle reversed, its coordinates with it.
        std::vector<CZVector2> uvs;
        for (int32_t i = 0; i < k.n; ++i) uvs.push_back({float(i), float(10 * i)});
        // Fills the same slots a second time, so the flipped corners have to replace the ones just
        // checked.
        mesh.TriangulateStrip(1, w, true, uvs);
        for (size_t t = 0; t < k.want.size(); ++t) {
            const Tri& want = k.want[t];
            const Tri& triangle = mesh.GetTriangles()[t + 1];
            EXPECT_EQ(triangle, (Tri{want[0], want[2], want[1]})) << "n = " << k.n;
            const auto& corners = *mesh.GetTriangleRecords().GetCornerUVs(t + 1);
            // Taking 10 off the vertex index gives the place in the polygon, and with it the
            // coordinate that belongs to this corner.
            for (size_t c = 0; c < 3; ++c)
                EXPECT_EQ(corners[c], uvs[size_t(triangle[c] - 10)]) << "n = " << k.n;
        }
    }
    CZMeshSurface mesh;
    Grid(mesh, 3);
    const int32_t two[] = {0, 1};
    mesh.TriangulateStrip(0, two, false);  // fewer than three corners: nothing
    EXPECT_EQ(mesh.GetTriangleCount(), 0);
}

// A star-shaped polygon over shuffled mesh vertices in a tilted plane.
TEST(MeshSurfaceBuild, PolygonsKeepTheVertexListsAndTheCornerCoordinates) {
    std::mt19937 rng(8);
    for (const bool flip : {false, true}) {
        const int32_t n = 24;
        std::uniform_real_distribution<double> radius(0.3, 1.0);
        // The plane through the origin spanned by e1 and e2, normal e1 x e2.
        const CZVector3 e1{0.6f, 0.0f, 0.8f}, e2{0.0f, 1.0f, 0.0f}, normal{-0.8f, 0.0f, 0.6f};
        std::vector<CZVector3> points(40, CZVector3{5, 5, 5});
        std::vector<int32_t> w(40);
        std::iota(w.begin(), w.end(), 0);
        std::shuffle(w.begin(), w.end(), rng);
        // Cutting the shuffled 40 indexes down to 24 leaves a random choice in random order, with
        // unused vertices in between.
        w.resize(static_cast<size_t>(n));
        std::vector<CZVector2> uvs;
        for (int32_t i = 0; i < n; ++i) {
            // The angle grows by 15 degrees per corner while the radius varies, so the outline
            // runs counterclockwise around the origin without crossing itself, yet can have reflex
            // corners.
            const double a = 2 * 3.14159265358979 * i / n, r = radius(rng);
            const float x = float(r * std::cos(a)), y = float(r * std::sin(a));
            // e1 and e2 are perpendicular and of length 1, so (x, y) keeps the polygon's areas and
            // its winding about the normal. The texture coordinates therefore double as a flat
            // copy for the area checks.
            points[size_t(w[size_t(i)])] = e1 * x + e2 * y;
            uvs.push_back({x, y});
        }
        CZMeshSurface mesh;
        AddVertices(mesh, points);
        {
            CZGeometryLock lock(mesh, zgeom::kRebuild);
            mesh.AddTriangles(2);
            mesh.SetTriangle(0, 0, 1, 2, false);
            // Lies on the polygon's first three vertices, so their lists already hold a triangle
            // when the polygon's own are added.
            mesh.SetTriangle(1, w[0], w[1], w[2], false);
            mesh.AddTriangles(n - 2);
        }
        // Read after the lock above has closed, so a higher count later can only come from the
        // polygon call.
        const int32_t topology = mesh.GetChangeCounter(ZGeomCounter::Topology);
        mesh.TriangulatePolygon(2, w, normal, flip, uvs);
        EXPECT_EQ(mesh.GetLockDepth(), 0);
        EXPECT_GT(mesh.GetChangeCounter(ZGeomCounter::Topology), topology)
            << "its own lock writes the topology";

        // Must be taken before the rebuild, which replaces the lists that the polygon call left.
        const auto lists = TriangleLists(mesh);
        mesh.RebuildVertexTriangleLists();
        EXPECT_EQ(lists, TriangleLists(mesh)) << "the lists equal a rebuild";

        double area = 0;
        for (int32_t t = 2; t < mesh.GetTriangleCount(); ++t) {
            const Tri& triangle = mesh.GetTriangles()[size_t(t)];
            const auto& corners = *mesh.GetTriangleRecords().GetCornerUVs(size_t(t));
            for (size_t c = 0; c < 3; ++c) {
                const auto at = std::find(w.begin(), w.end(), triangle[c]);
                ASSERT_NE(at, w.end()) << "corners are polygon vertices";
                EXPECT_EQ(corners[c], uvs[size_t(at - w.begin())]) << "coordinates follow the corners";
            }
            const CZVector2 &a = corners[0], &b = corners[1], &c = corners[2];
            // Signed area, half the cross product of two sides: positive for a counterclockwise
            // triangle, negative for a reversed one.
            const double s =
                0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
            EXPECT_GT(flip ? -s : s, 0.0) << "each triangle keeps the winding (reversed with flip)";
            area += s;
        }
        double shoelace = 0;
        // The polygon's own area from its outline, positive because the corners run
        // counterclockwise.
        for (size_t i = 0; i < uvs.size(); ++i) {
            const CZVector2 &a = uvs[i], &b = uvs[(i + 1) % uvs.size()];
            shoelace += 0.5 * (double(a.x) * b.y - double(b.x) * a.y);
        }
        // With all triangles wound alike, equal sums mean that they cover the polygon without
        // overlaps. The flipped sum is negative, hence the absolute value.
        EXPECT_NEAR(std::fabs(area), shoelace, 1e-6);
    }
}

}  // namespace mesh_surface_build_test
