// Mesh editing: removing faces and vertices, flipping, 1-to-4 subdivision
// and flat-vertex removal, checked on closed meshes by measures computed in
// double from the corners (Euler characteristic, divergence-theorem volume,
// area) and against the known answers of small cases.
#include "geometry/meshes/MeshSurface.h"
#include "tests/geometry/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <vector>

namespace mesh_surface_edit_test {

using namespace zmeshtest;
using zgeomparam::kVertex;

// Passed as the angle limit where flatness should rule out no vertex, so that another rule decides
// the outcome.
constexpr float kPi = 3.1415927f;

// Keeps order, repeats and invalid indexes as given, which the removal and subdivision tests rely
// on.
CZLongFArray ListOf(std::initializer_list<int32_t> items) {
    CZLongFArray list;
    for (int32_t i : items) list.Append(i);
    return list;
}

// The count is read under a lock that asks for the edges, which is why the mesh cannot be const
// here.
int32_t BoundaryEdges(CZMeshSurface& mesh) {
    CZGeometryLock lock(mesh, zgeom::kReadEdges);
    return mesh.GetBoundaryEdgeCount();
}

::testing::AssertionResult RelativelyNear(double got, double want, double tol = 1e-5) {
    // The tolerance is relative above 1 and absolute below: with the default, 16 may be off by
    // 0.00016 and 0.5 by 0.00001. Without the floor of 1 a wanted value of zero would allow no
    // rounding at all.
    if (std::fabs(got - want) <= tol * std::max(1.0, std::fabs(want))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want;
}

::testing::AssertionResult SameColour(const CZColor& got, const CZColor& want) {
    if (got.IsEqual(want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.r << " " << got.g << " " << got.b << " " << got.a;
}

// Also fails on a corner of -1, so it catches faces left unset as well as indexes past the last
// vertex.
bool AllCornersAreVertices(const CZMeshSurface& mesh) {
    auto ok = [&](int32_t c) { return c >= 0 && c < mesh.GetVertexCount(); };
    for (const Tri& t : mesh.GetTriangles())
        if (!std::all_of(t.begin(), t.end(), ok)) return false;
    for (const Quad& q : mesh.GetQuads())
        if (!std::all_of(q.begin(), q.end(), ok)) return false;
    return true;
}

// Positions compare by exact float value and without regard to order, so the set stays comparable
// after vertices are renumbered. Vertices at the same place count once.
std::set<std::array<float, 3>> PositionSet(const CZMeshSurface& mesh) {
    std::set<std::array<float, 3>> out;
    for (const CZVertex& v : mesh.GetVertices()) out.insert({v.position.x, v.position.y, v.position.z});
    return out;
}

// ---------------------------------------------------------------------------
// Closed meshes

struct ClosedCase {
    const char* name;
    void (*make)(CZMeshSurface&);
    // Vertices minus edges plus faces: 2 for a surface like a sphere, 0 for a torus.
    int64_t euler;
};

class ClosedMesh : public ::testing::TestWithParam<ClosedCase> {};

// Runs all edits on one mesh in turn, so a stage starts from what the one before left. Volume and
// area are measured once at the start, and later stages are held to these first values, so errors
// cannot creep in from stage to stage.
TEST_P(ClosedMesh, EditingKeepsTopologyVolumeAndArea) {
    const ClosedCase& c = GetParam();
    CZMeshSurface mesh;
    c.make(mesh);
    // A signed volume: it is positive for faces wound outward, which the sign check after flipping
    // depends on.
    const double volume = Volume(mesh), area = Area(mesh);
    ASSERT_GT(volume, 0.1) << "wound outward";
    ASSERT_EQ(EulerCharacteristic(mesh), c.euler);
    ASSERT_EQ(BoundaryEdges(mesh), 0);

    // Full subdivision, two levels.
    ASSERT_TRUE(mesh.CanSubdivide(nullptr));
    const int32_t faces = mesh.GetFaceCount();
    // Two levels with no list split all faces twice, 1 to 4 and then 4 to 16.
    mesh.Subdivide(nullptr, 2);
    EXPECT_EQ(mesh.GetFaceCount(), 16 * faces);
    EXPECT_EQ(EulerCharacteristic(mesh), c.euler);
    EXPECT_EQ(BoundaryEdges(mesh), 0);
    EXPECT_TRUE(RelativelyNear(Volume(mesh), volume));
    EXPECT_TRUE(RelativelyNear(Area(mesh), area));
    EXPECT_TRUE(FaceListsMatchCorners(mesh));

    // Flat-vertex removal takes out the vertices inside the original faces.
    const int32_t vertices = mesh.GetVertexCount();
    // The small angle accepts vertices whose surroundings are flat, and a fraction of 1 takes all
    // of them rather than every second or third.
    EXPECT_TRUE(mesh.RemoveVertexAndFill(nullptr, 0.01f, 1.0f));
    EXPECT_LT(mesh.GetVertexCount(), vertices);
    EXPECT_TRUE(AllCornersAreVertices(mesh));
    EXPECT_EQ(EulerCharacteristic(mesh), c.euler);
    EXPECT_EQ(BoundaryEdges(mesh), 0);
    EXPECT_TRUE(RelativelyNear(Volume(mesh), volume));
    EXPECT_TRUE(RelativelyNear(Area(mesh), area));
    EXPECT_TRUE(FaceListsMatchCorners(mesh));
    // The holes are filled from the vertices around them, so none may be left without a face.
    EXPECT_EQ(mesh.CountUnusedVertices(), 0);

    // Marked subdivision: T-junctions open the surface but keep its shape.
    CZLongFArray marked;
    // Marks and lists every second vertex. Both are needed: the list says which vertices to look
    // around, the marks decide which of the faces there are split.
    for (int32_t v = 0; v < mesh.GetVertexCount(); v += 2) {
        mesh.MarkParam(kVertex, v);
        marked.Append(v);
    }
    ASSERT_TRUE(mesh.CanSubdivide(&marked));
    const int32_t before = mesh.GetFaceCount();
    mesh.Subdivide(&marked, 3);
    // Holds only if at least one face has all its corners marked. Boundary edges and the Euler
    // characteristic are not checked here, since a split face beside an unsplit one no longer
    // shares whole edges with it.
    EXPECT_GT(mesh.GetFaceCount(), before);
    EXPECT_TRUE(RelativelyNear(Volume(mesh), volume));
    EXPECT_TRUE(RelativelyNear(Area(mesh), area));
    EXPECT_TRUE(FaceListsMatchCorners(mesh));

    // Flipping negates the volume; twice restores corners and flag.
    const std::vector<Tri> triangles(mesh.GetTriangles().begin(), mesh.GetTriangles().end());
    const std::vector<Quad> quads(mesh.GetQuads().begin(), mesh.GetQuads().end());
    const bool flipped = mesh.IsFlipped();
    mesh.FlipFaces();
    EXPECT_TRUE(RelativelyNear(Volume(mesh), -volume));
    EXPECT_NE(mesh.IsFlipped(), flipped);
    EXPECT_TRUE(FaceListsMatchCorners(mesh));
    mesh.FlipFaces();
    EXPECT_EQ(mesh.IsFlipped(), flipped);
    EXPECT_EQ(std::vector<Tri>(mesh.GetTriangles().begin(), mesh.GetTriangles().end()), triangles);
    EXPECT_EQ(std::vector<Quad>(mesh.GetQuads().begin(), mesh.GetQuads().end()), quads);
}

// The torus maker takes two sizes, so a lambda without captures wraps it to fit the plain function
// pointer in ClosedCase. The last argument names each instance after its mesh.
INSTANTIATE_TEST_SUITE_P(
    Meshes, ClosedMesh,
    ::testing::Values(ClosedCase{"Tetrahedron", MakeTetrahedron, 2}, ClosedCase{"Cube", MakeCube, 2},
                      ClosedCase{"Octahedron", MakeOctahedron, 2},
                      ClosedCase{"QuadTorus", [](CZMeshSurface& m) { MakeQuadTorus(m, 8, 6); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Subdivision: known answers

TEST(MeshSurfaceEdit, SubdividingOneTriangleOfThreeVertices) {
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    AddFaces(mesh, {{0, 1, 2}}, {});
    mesh.Subdivide(nullptr, 1);
    ASSERT_EQ(mesh.GetVertexCount(), 6);
    // New vertices follow the sides in walking order: 3 on (0, 1), 4 on (1, 2), 5 on (2, 0).
    EXPECT_EQ(mesh.GetVertexPosition(3), CZVector3(1, 0, 0));
    EXPECT_EQ(mesh.GetVertexPosition(4), CZVector3(1, 1, 0));
    EXPECT_EQ(mesh.GetVertexPosition(5), CZVector3(0, 1, 0));
    // The child at corner 0 stays in the old slot; the middle one and those at corners 1 and 2 are
    // appended. All keep the parent's winding.
    const std::vector<Tri> want = {{0, 3, 5}, {3, 4, 5}, {3, 1, 4}, {4, 2, 5}};
    EXPECT_EQ(std::vector<Tri>(mesh.GetTriangles().begin(), mesh.GetTriangles().end()), want);
    EXPECT_TRUE(FaceListsMatchCorners(mesh));
}

// Two triangles that share a side must get the same midpoint vertex for it, or the surface would
// come apart along that side.
TEST(MeshSurfaceEdit, ASharedSideGetsOneMidpoint) {
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    AddFaces(mesh, {{0, 1, 2}, {0, 2, 3}}, {});
    mesh.Subdivide(nullptr, 1);
    EXPECT_EQ(mesh.GetVertexCount(), 9) << "5 sides, 5 midpoints";
    EXPECT_EQ(mesh.GetVertexPosition(6), CZVector3(1, 1, 0))
        << "the shared side (2, 0) is walked first by triangle 0";
    // Triangle 0 made midpoints 4, 5 and 6. Triangle 1 finds 6 on side (0, 2) and adds 7 and 8, so
    // its child at corner 0 is (0, 6, 8).
    EXPECT_EQ(mesh.GetTriangles()[1], (Tri{0, 6, 8}));
    // The four outer sides are cut in two and the shared diagonal stays closed.
    EXPECT_EQ(BoundaryEdges(mesh), 8);
}

TEST(MeshSurfaceEdit, SubdivisionLimitIsTenThousandFaces) {
    CZMeshSurface mesh;
    // 50 x 50 quads over 51 x 51 vertices, so the next row starts 51 higher and quad 0 has the
    // corners 0, 1, 52, 51.
    MakeGrid(mesh, 50);
    EXPECT_TRUE(mesh.CanSubdivide(nullptr)) << "4 x 2500 = 10000";
    // The list names one vertex, but a face is split only if all its corners are marked, so the
    // four marks select quad 0 alone.
    CZLongFArray one = ListOf({0});
    mesh.MarkParam(kVertex, 0);
    mesh.MarkParam(kVertex, 1);
    mesh.MarkParam(kVertex, 51);
    mesh.MarkParam(kVertex, 52);
    EXPECT_TRUE(mesh.CanSubdivide(&one)) << "2500 + 3 x 1";
    // A second quad on the same four marked corners takes the full split just past the limit,
    // while the marked one grows by a mere 3 faces more.
    AddFaces(mesh, {}, {{0, 1, 52, 51}});
    EXPECT_FALSE(mesh.CanSubdivide(nullptr)) << "4 x 2501 = 10004";
    EXPECT_TRUE(mesh.CanSubdivide(&one)) << "2501 + 3 x 2";
}

// Around vertex 2 lie all four faces, but vertices 3, 6 and 7 are unmarked, which rules out
// triangle 1 and quad 1. Triangle 0 and quad 0 are split, and once, although three levels are
// asked for.
TEST(MeshSurfaceEdit, MarkedSubdivisionSplitsOnlyFullyMarkedFacesOnce) {
    CZMeshSurface mesh;
    AddVertices(mesh,
                {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 0, 0}, {4, 2, 0}, {2, 4, 0}, {0, 4, 0}});
    AddFaces(mesh, {{0, 1, 2}, {0, 2, 3}}, {{1, 4, 5, 2}, {3, 2, 6, 7}});
    for (int32_t v : {0, 1, 2, 4, 5}) mesh.MarkParam(kVertex, v);
    // Indexes that are not vertices are skipped, and the repeated 2 must not split its faces a
    // second time.
    CZLongFArray list = ListOf({2, -4, 99, 2});
    mesh.Subdivide(&list, 3);
    // Triangle 0 and quad 0: 3 + 4 sides - 1 shared side (1, 2) + centre = 7 new.
    EXPECT_EQ(mesh.GetVertexCount(), 15);
    // Each split face keeps its slot and appends three more: 2 + 3 triangles, and likewise 2 + 3
    // quads.
    EXPECT_EQ(mesh.GetTriangleCount(), 5);
    EXPECT_EQ(mesh.GetQuadCount(), 5);
    EXPECT_EQ(mesh.GetVertexPosition(9), CZVector3(2, 1, 0)) << "mid (1, 2), shared";
    EXPECT_EQ(mesh.GetVertexPosition(14), CZVector3(3, 1, 0)) << "the quad's centre";
    // Midpoint 11 lies on (1, 4), the quad's first new side, and 9 was made by triangle 0. The
    // child at corner 1 keeps the quad's slot.
    EXPECT_EQ(mesh.GetQuads()[0], (Quad{1, 11, 14, 9}));
    EXPECT_TRUE(FaceListsMatchCorners(mesh));
    // A list of no vertex selects nothing.
    CZLongFArray none = ListOf({-1, 50});
    // A list without a valid vertex is not the same as a null list, which would split everything.
    mesh.Subdivide(&none, 1);
    EXPECT_EQ(mesh.GetVertexCount(), 15);
}

TEST(MeshSurfaceEdit, SubdivisionBlendsVertexColoursAndKeepsFaceColours) {
    const CZColor red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1), white(1, 1, 1, 1);
    {
        CZMeshSurface mesh;
        AddVertices(mesh, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
        AddFaces(mesh, {}, {{0, 1, 2, 3}});
        mesh.SetColourMode(CZMeshSurface::kColorsPerVertex);
        // The colours differ in such a way that a midpoint blended from the wrong pair of corners
        // would show.
        const CZColor colours[] = {red, green, blue, white};
        for (int32_t v = 0; v < 4; ++v) mesh.SetColorAt(zgeomparam::kColor, v, 0, colours[v]);
        // The midpoints of the four sides become vertices 4 to 7 in side order, and the centre
        // comes last as 8.
        mesh.Subdivide(nullptr, 1);
        ASSERT_EQ(mesh.GetVertexCount(), 9);
        EXPECT_TRUE(SameColour(mesh.GetVertexColor(4), CZColor(0.5f, 0.5f, 0, 1))) << "mid (0, 1)";
        EXPECT_TRUE(SameColour(mesh.GetVertexColor(6), CZColor(0.5f, 0.5f, 1, 1))) << "mid (2, 3)";
        EXPECT_TRUE(SameColour(mesh.GetVertexColor(7), CZColor(1, 0.5f, 0.5f, 1))) << "mid (3, 0)";
        EXPECT_TRUE(SameColour(mesh.GetVertexColor(8), CZColor(0.5f, 0.5f, 0.5f, 1)))
            << "centre: mid of mid (0, 1), mid (2, 3)";
    }
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 0, 0}, {4, 2, 0}});
    AddFaces(mesh, {{0, 1, 2}, {0, 2, 3}}, {{1, 4, 5, 2}});
    mesh.SetColourMode(CZMeshSurface::kColorsPerFace);
    mesh.SetFaceColor(0, red);
    mesh.SetFaceColor(1, green);
    // Face indexes count the triangles first, so with two triangles the quad is face 2.
    mesh.SetFaceColor(2, blue);
    mesh.Subdivide(nullptr, 1);
    ASSERT_EQ(mesh.GetTriangleCount(), 8);
    ASSERT_EQ(mesh.GetQuadCount(), 4);
    // Triangles 0 and 1 keep their slots, then come three more children of the first and three of
    // the second. The quad's four now start at face 8, so its colour has to move along with it.
    const CZColor want[] = {red, green, red, red, red, green, green, green, blue, blue, blue, blue};
    for (int32_t f = 0; f < 12; ++f) EXPECT_TRUE(SameColour(mesh.GetFaceColor(f), want[f])) << "face " << f;
}

// ---------------------------------------------------------------------------
// Flat-vertex removal

TEST(MeshSurfaceEdit, HalfTheFlatVerticesOfAGridGoInIndexOrder) {
    CZMeshSurface mesh;
    // A 5 x 5 field of vertices where (x, y) has the index 5 * y + x, so vertex 7 is (2, 1) and
    // vertex 13 is (3, 2).
    MakeGrid(mesh, 4);
    std::set<std::array<float, 3>> want = PositionSet(mesh);
    // Interior vertices 6, 7, 8, 11, 12, 13, 16, 17, 18: every second one.
    for (const std::array<float, 3>& gone : {std::array<float, 3>{2, 1, 0}, {1, 2, 0}, {3, 2, 0}, {2, 3, 0}})
        want.erase(gone);
    // A fraction of one half takes every second candidate in index order: 7, 11, 13 and 17 of the
    // nine interior vertices.
    EXPECT_TRUE(mesh.RemoveVertexAndFill(nullptr, 0.1f, 0.5f));
    EXPECT_EQ(PositionSet(mesh), want);
    EXPECT_TRUE(RelativelyNear(Area(mesh), 16.0));
    // A flat patch with one outline has the characteristic 1; a hole left unfilled would lower it.
    EXPECT_EQ(EulerCharacteristic(mesh), 1);
    EXPECT_TRUE(FaceListsMatchCorners(mesh));
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
    const auto& records = mesh.GetTriangleRecords();
    // The grid lies in the plane z = 0, so a filled triangle either points up like the quads did
    // or has no area and a zero normal.
    for (size_t t = 0; t < records.size(); ++t)
        EXPECT_TRUE(records.Normal(t).IsZero() || records.Normal(t) == CZVector3(0, 0, 1))
            << "no face turned over";
}

TEST(MeshSurfaceEdit, BoundaryVerticesAreNeverChosen) {
    CZMeshSurface mesh;
    MakeGrid(mesh, 3);
    CZLongFArray boundary;
    // The twelve vertices on the rim of the 4 x 4 field; the interior ones are 5, 6, 9 and 10.
    for (int32_t v : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15}) boundary.Append(v);
    // Listed by name and with the widest angle, the rim vertices are still refused, and the result
    // says that nothing was removed.
    EXPECT_FALSE(mesh.RemoveVertexAndFill(&boundary, kPi, 1.0f));
    EXPECT_EQ(mesh.GetVertexCount(), 16);
    EXPECT_TRUE(mesh.RemoveVertexAndFill(nullptr, kPi, 1.0f));
    EXPECT_EQ(mesh.GetVertexCount(), 12) << "the four interior vertices";
}

TEST(MeshSurfaceEdit, FractionAndAngleEdgeCases) {
    CZMeshSurface mesh;
    MakeGrid(mesh, 3);
    // NaN and zero give no usable step between removed vertices, so the call reports false and
    // leaves the mesh alone.
    EXPECT_FALSE(mesh.RemoveVertexAndFill(nullptr, 0.1f, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(mesh.RemoveVertexAndFill(nullptr, 0.1f, 0.0f));
    EXPECT_FALSE(mesh.RemoveVertexAndFill(nullptr, 0.1f, 1e-30f))
        << "1 / fraction saturates: no k reaches it";
    EXPECT_EQ(mesh.GetVertexCount(), 16);
    // An angle of -0.1 counts as 0.1; a fraction above 1 as 1.
    EXPECT_TRUE(mesh.RemoveVertexAndFill(nullptr, -0.1f, 4.0f));
    EXPECT_EQ(mesh.GetVertexCount(), 12);
}

// The quad appears twice in the list of vertex 0. Handling it once per entry would split it twice
// and leave a triangle slot that nothing fills.
TEST(MeshSurfaceEdit, AQuadThatUsesAVertexTwiceIsSplitOnce) {
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddFaces(mesh, {}, {{0, 1, 0, 2}});
    // Confirms the premise of the test: a face is listed once for each corner that uses the
    // vertex.
    ASSERT_EQ(mesh.GetVertexQuads(0).size(), 2u);
    CZLongFArray list = ListOf({0});
    EXPECT_TRUE(mesh.RemoveVertexAndFill(&list, kPi, 1.0f));
    EXPECT_EQ(mesh.GetVertexCount(), 2);
    // The halves would be (0, 1, 0) and (0, 0, 2). Both touch the removed vertex, so both go and
    // vertices 1 and 2 stay without a face.
    EXPECT_EQ(mesh.GetFaceCount(), 0) << "no triangle left behind with unset corners";
}

TEST(MeshSurfaceEdit, HalvesOfAQuadAroundARemovedVertexKeepItsColour) {
    CZMeshSurface mesh;
    MakeGrid(mesh, 2);
    mesh.SetColourMode(CZMeshSurface::kColorsPerFace);
    const CZColor colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    // Four different colours, so that a half that took its colour from a neighbouring quad is
    // noticed.
    for (int32_t q = 0; q < 4; ++q) mesh.SetFaceColor(q, colours[q]);
    // The centre, vertex 4, is the one interior vertex. The diagonals of quads 0 and 3 run through
    // it, so both of their halves go; quads 1 and 2 each keep one half.
    EXPECT_TRUE(mesh.RemoveVertexAndFill(nullptr, 0.1f, 1.0f));
    // Of each quad's halves (q0, q1, q2), (q0, q2, q3) the one away from the
    // centre stays: quad 1's first and quad 2's second.
    int32_t found = 0;
    for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t) {
        std::set<std::array<float, 3>> corners;
        for (int32_t c : mesh.GetTriangles()[static_cast<size_t>(t)]) {
            const CZVector3 p = mesh.GetVertexPosition(c);
            corners.insert({p.x, p.y, p.z});
        }
        // Looks the triangle up by its positions, since its slot and its first corner depend on
        // how the hole was filled.
        if (corners == std::set<std::array<float, 3>>{{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}) {
            EXPECT_TRUE(SameColour(mesh.GetFaceColor(t), colours[1]));
            ++found;
        }
        if (corners == std::set<std::array<float, 3>>{{0, 1, 0}, {1, 2, 0}, {0, 2, 0}}) {
            EXPECT_TRUE(SameColour(mesh.GetFaceColor(t), colours[2]));
            ++found;
        }
    }
    // Without this count the test would pass even if neither half had survived.
    EXPECT_EQ(found, 2);
}

TEST(MeshSurfaceEdit, FlippingKeepsCornerTextureCoordinatesWithTheirVertices) {
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddFaces(mesh, {{0, 1, 2}}, {});
    mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerCorner);
    {
        CZGeometryLock lock(mesh, zgeom::kWriteTexCoords);
        mesh.SetTriangleCornerUVs(0, {0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, false);
    }
    // Swaps corners 1 and 2 of the triangle. The coordinates are stored by corner, not by vertex,
    // so they have to be swapped too.
    mesh.FlipFaces();
    ASSERT_EQ(mesh.GetTriangles()[0], (Tri{0, 2, 1}));
    const auto& uvs = *mesh.GetTriangleRecords().GetCornerUVs(0);
    EXPECT_EQ(uvs[1].x, 0.5f) << "vertex 2 keeps its coordinate";
    EXPECT_EQ(uvs[2].x, 0.3f) << "vertex 1 keeps its coordinate";
}

// ---------------------------------------------------------------------------
// Removal

TEST(MeshSurfaceEdit, RemovingVerticesFromAnUnsortedListWithRepeats) {
    CZMeshSurface mesh;
    MakeGrid(mesh, 3);
    // Faces as position tuples, to compare independently of renumbering.
    auto facePositions = [](const CZMeshSurface& m) {
        std::multiset<std::vector<float>> out;
        for (const Quad& q : m.GetQuads()) {
            std::vector<float> f;
            for (int32_t c : q) {
                const CZVector3 p = m.GetVertexPosition(c);
                f.insert(f.end(), {p.x, p.y, p.z});
            }
            out.insert(f);
        }
        return out;
    };
    // The expected faces are gathered before the removal, while the old indexes still hold: all
    // quads that use none of the removed vertices.
    std::multiset<std::vector<float>> want;
    const int32_t removed[] = {9, 5, 2};
    for (const Quad& q : mesh.GetQuads()) {
        if (std::find_first_of(q.begin(), q.end(), std::begin(removed), std::end(removed)) != q.end())
            continue;
        std::vector<float> f;
        for (int32_t c : q) {
            const CZVector3 p = mesh.GetVertexPosition(c);
            f.insert(f.end(), {p.x, p.y, p.z});
        }
        want.insert(f);
    }
    // The grid has no two vertices at one place, so erasing a position drops exactly the removed
    // vertex.
    std::set<std::array<float, 3>> positions = PositionSet(mesh);
    for (int32_t v : removed) {
        const CZVector3 p = mesh.GetVertexPosition(v);
        positions.erase({p.x, p.y, p.z});
    }
    // One mark on a vertex that goes and one on a vertex that stays but gets a new index.
    mesh.MarkParam(zgeomparam::kPosition, 5);
    mesh.MarkParam(zgeomparam::kPosition, 6);
    const int32_t topology = mesh.GetChangeCounter(ZGeomCounter::Topology);
    // Unsorted, with 5 twice and two indexes that are not vertices: three vertices go, and 16
    // becomes 13.
    mesh.RemoveVertices(ListOf({9, -1, 5, 99, 5, 2}));
    EXPECT_EQ(mesh.GetVertexCount(), 13);
    EXPECT_EQ(PositionSet(mesh), positions);
    EXPECT_EQ(facePositions(mesh), want);
    EXPECT_TRUE(FaceListsMatchCorners(mesh));
    EXPECT_EQ(mesh.GetMarkedVertexCount(), 1) << "the removed vertex's mark went with it";
    EXPECT_TRUE(mesh.IsParamMarked(zgeomparam::kPosition, 4)) << "vertex 6 is now 4";
    // The whole list counts as one change of the topology, not one per vertex.
    EXPECT_EQ(mesh.GetChangeCounter(ZGeomCounter::Topology), topology + 1);
}

TEST(MeshSurfaceEdit, RemovingVerticesMovesOrDropsTheLinksToThemAsOneRemovalAfterTheOther) {
    CZMeshSurface mesh;
    MakeGrid(mesh, 3);  // 16 vertices
    // Links that refer to a vertex by index: one to a removed vertex, one behind removed ones, one
    // to a whole vertex, and one ahead of them all.
    CZEntityAddr gone, moved, whole, kept;
    gone.SetParamElement(&mesh, zgeomparam::kPosition, 9);
    moved.SetParamElement(&mesh, zgeomparam::kPosition, 12);
    whole.SetParamElement(&mesh, kVertex, 15);
    kept.SetParamElement(&mesh, zgeomparam::kPosition, 1);
    mesh.MarkParam(zgeomparam::kPosition, 9);
    mesh.MarkParam(zgeomparam::kPosition, 13);
    mesh.RemoveVertices(ListOf({9, 2, 14}));
    EXPECT_TRUE(gone.IsEmpty());
    // Vertices 2 and 9 lie below 12, so the link moves down by two. Vertex 15 also has 14 below it
    // and moves by three.
    EXPECT_EQ(moved.GetElement(), 10);
    EXPECT_EQ(whole.GetElement(), 12);
    EXPECT_EQ(kept.GetElement(), 1);
    EXPECT_EQ(mesh.GetMarkedVertexCount(), 1);
    EXPECT_TRUE(mesh.IsParamMarked(zgeomparam::kPosition, 11)) << "vertex 13 is now 11";
    EXPECT_TRUE(FaceListsMatchCorners(mesh));
}

TEST(MeshSurfaceEdit, RemovingScatteredVerticesKeepsEveryOtherVertexsListsInOrderAndItsMarks) {
    CZMeshSurface mesh;
    MakeGrid(mesh, 5);  // 36 vertices, quads
    {
        // Triangles too, with lists out of ascending order: vertex 20 gets
        // triangle 2 before 0 and 1.
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        mesh.AddTriangles(4);
        mesh.SetTriangle(2, 20, 21, 27, false);
        mesh.SetTriangle(0, 20, 26, 27, false);
        mesh.SetTriangle(1, 14, 20, 8, false);
        mesh.SetTriangle(3, 3, 9, 4, false);
    }
    // Position marks and whole-vertex marks are set on different vertices, with 4 carrying both,
    // so that a mix-up between the flags would show.
    for (const int32_t v : {1, 4, 12, 20, 33, 35}) mesh.MarkParam(zgeomparam::kPosition, v);
    for (const int32_t v : {4, 21, 34}) mesh.MarkParam(kVertex, v);
    const int32_t n = mesh.GetVertexCount();
    // The state before the removal is copied per vertex, since the spans in the vertex info refer
    // to lists that are about to change.
    std::vector<uint8_t> flags;
    std::vector<std::vector<int32_t>> triangles, quads;
    for (int32_t v = 0; v < n; ++v) {
        const CZMeshVertexInfo info = *mesh.GetVertexInfo(v);
        flags.push_back(info.flags);
        triangles.emplace_back(info.triangles.begin(), info.triangles.end());
        quads.emplace_back(info.quads.begin(), info.quads.end());
    }
    const std::vector<Tri> oldTriangles(mesh.GetTriangles().begin(), mesh.GetTriangles().end());
    const std::vector<Quad> oldQuads(mesh.GetQuads().begin(), mesh.GetQuads().end());
    const std::set<int32_t> removed = {0, 9, 10, 22, 35};
    auto uses = [&](const auto& face) {
        return std::any_of(face.begin(), face.end(), [&](int32_t c) { return removed.count(c) != 0; });
    };
    // Each face's new index, -1 when it goes.
    auto renumber = [&](const auto& faces) {
        std::vector<int32_t> out;
        int32_t next = 0;
        for (const auto& face : faces) out.push_back(uses(face) ? -1 : next++);
        return out;
    };
    const std::vector<int32_t> newTriangle = renumber(oldTriangles), newQuad = renumber(oldQuads);

    mesh.RemoveVertices(ListOf({35, 9, 0, 22, 10}));
    ASSERT_EQ(mesh.GetVertexCount(), n - 5);
    // The new index of old vertex v: it advances for kept vertices only, so old vertex 20 is met
    // at 17, after 0, 9 and 10 have dropped out.
    int32_t now = 0;
    for (int32_t v = 0; v < n; ++v) {
        if (removed.count(v)) continue;
        const CZMeshVertexInfo info = *mesh.GetVertexInfo(now);
        std::vector<int32_t> wantTriangles, wantQuads;
        // Walks the old list in its old order, drops the faces that go and renumbers the rest.
        // Sorting here would hide a change of order, as in vertex 20's list 2, 0, 1.
        for (const int32_t t : triangles[size_t(v)])
            if (newTriangle[size_t(t)] >= 0) wantTriangles.push_back(newTriangle[size_t(t)]);
        for (const int32_t q : quads[size_t(v)])
            if (newQuad[size_t(q)] >= 0) wantQuads.push_back(newQuad[size_t(q)]);
        EXPECT_EQ(std::vector<int32_t>(info.triangles.begin(), info.triangles.end()), wantTriangles)
            << "vertex " << v;
        EXPECT_EQ(std::vector<int32_t>(info.quads.begin(), info.quads.end()), wantQuads) << "vertex " << v;
        EXPECT_EQ(info.flags, flags[size_t(v)]) << "vertex " << v;
        ++now;
    }
    // Five of the six position marks remain. Vertices 21 and 34 carry only a whole-vertex mark and
    // are not in this count.
    EXPECT_EQ(mesh.GetMarkedVertexCount(), 5) << "vertex 35's position mark went with it";
}

TEST(MeshSurfaceEdit, RemovingFacesRenumbersTheListsInTheirOrder) {
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    AddFaces(mesh, {{0, 1, 2}, {1, 3, 2}, {0, 1, 3}, {2, 1, 0}}, {});
    mesh.SetColourMode(CZMeshSurface::kColorsPerFace);
    mesh.MarkParam(zmeshparam::kFaceColor, 1);
    mesh.MarkParam(zmeshparam::kFaceColor, 3);
    {
        // Vertex 1's list in an order that is not ascending.
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        // Moving the corner to vertex 3 takes triangle 0 out of vertex 1's list, and moving it
        // back appends it at the end. The corners are as before, but the list is now 1, 2, 3, 0.
        mesh.SetTriangleCorner(0, 1, 3);
        mesh.SetTriangleCorner(0, 1, 1);
    }
    std::span<const int32_t> list = mesh.GetVertexTriangles(1);
    ASSERT_EQ(std::vector<int32_t>(list.begin(), list.end()), (std::vector<int32_t>{1, 2, 3, 0}));
    {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        // Unsorted input is not the point here: 7 is no triangle and the second 1 is a repeat, and
        // both must be ignored.
        const int32_t removed[] = {1, 2, 7, 1};
        mesh.RemoveTriangles(removed);
    }
    // The span is fetched again, as the removal may have moved the lists.
    list = mesh.GetVertexTriangles(1);
    // Triangle 3 becomes 1 and triangle 0 stays 0, so what is left of the list, 3 then 0, reads 1,
    // 0.
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.end()), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(mesh.GetTriangleCount(), 2);
    EXPECT_EQ(mesh.GetMarkedFaceCount(), 1);
    // The mark of face 3 moved to its new index 1; the mark of the removed face 1 is gone rather
    // than handed on.
    EXPECT_TRUE(mesh.IsParamMarked(zmeshparam::kFaceColor, 1));
}

TEST(MeshSurfaceEdit, RemovalsAcrossHundredsOfFacesRenumberEveryList) {
    // Removed indexes at the edges of bytes and of 64-index words, and runs
    // across them, so that every kept face's new index depends on a count of
    // removed ones far below it.
    CZMeshSurface mesh;
    MakeGrid(mesh, 20);  // 441 vertices, 400 quads
    {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        mesh.AddTriangles(300);
        // Three vertices of neighbouring rows per triangle; the highest index is 299 + 21 = 320,
        // well inside the 441 vertices.
        for (int32_t t = 0; t < 300; ++t) mesh.SetTriangle(t, t, t + 21, t + 1, false);
    }
    auto lists = [&](bool triangles) {
        std::vector<std::vector<int32_t>> out;
        for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
            const std::span<const int32_t> l =
                triangles ? mesh.GetVertexTriangles(v) : mesh.GetVertexQuads(v);
            out.emplace_back(l.begin(), l.end());
        }
        return out;
    };
    auto expect = [](const std::vector<std::vector<int32_t>>& before, const std::set<int32_t>& removed) {
        std::vector<std::vector<int32_t>> out;
        for (const auto& list : before) {
            out.emplace_back();
            for (const int32_t f : list) {
                if (removed.count(f)) continue;
                // A kept face moves down by the number of removed ones below it. Quad 66 has 0, 7,
                // 8, 63, 64 and 65 below it and becomes 60.
                const auto below = std::distance(removed.begin(), removed.lower_bound(f));
                out.back().push_back(f - static_cast<int32_t>(below));
            }
        }
        return out;
    };
    std::set<int32_t> quads = {0, 7, 8, 63, 64, 65, 127, 128, 199, 399};
    // A run of 80 quads, which brings the removed ones to 90 and leaves 310.
    for (int32_t q = 250; q < 330; ++q) quads.insert(q);
    std::set<int32_t> triangles;
    for (int32_t t = 5; t < 300; t += 9) triangles.insert(t);
    // Worked out from the lists as they are now, so this has to come before the removals.
    const auto wantQuads = expect(lists(false), quads), wantTriangles = expect(lists(true), triangles);
    {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        // The quads go in ascending and the triangles in descending order, so both orders of input
        // are covered.
        const std::vector<int32_t> q(quads.begin(), quads.end()), t(triangles.rbegin(), triangles.rend());
        mesh.RemoveQuads(q);
        mesh.RemoveTriangles(t);
    }
    EXPECT_EQ(mesh.GetQuadCount(), 400 - int32_t(quads.size()));
    EXPECT_EQ(mesh.GetTriangleCount(), 300 - int32_t(triangles.size()));
    EXPECT_EQ(lists(false), wantQuads);
    EXPECT_EQ(lists(true), wantTriangles);
}

// ---------------------------------------------------------------------------
// Random edits

TEST(MeshSurfaceEdit, FaceListsFollowTheCornersThroughRandomEdits) {
    // A fixed seed, so that the step and operation named in a failure can be met again.
    std::mt19937 random(24);
    CZMeshSurface mesh;
    MakeGrid(mesh, 6);
    {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        mesh.AddTriangles(4);
        for (int32_t t = 0; t < 4; ++t) mesh.SetTriangle(t, t, t + 8, t + 1, false);
    }
    auto pick = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
    // Stops early once the removals leave eight vertices or fewer.
    for (int32_t step = 0; step < 120 && mesh.GetVertexCount() > 8; ++step) {
        const int32_t op = pick(9);
        const int32_t n = mesh.GetVertexCount();
        switch (op) {
            case 0: {
                CZGeometryLock lock(mesh, zgeom::kRebuild);
                mesh.AddTriangles(1);
                // The three picks may coincide, so triangles that use a vertex twice occur and
                // must be listed twice.
                mesh.SetTriangle(mesh.GetTriangleCount() - 1, pick(n), pick(n), pick(n), pick(2) == 1);
                break;
            }
            case 1:
                // With no quads left, pick would be asked for a number from an empty range.
                if (mesh.GetQuadCount() > 0) {
                    CZGeometryLock lock(mesh, zgeom::kRebuild);
                    mesh.SetQuadCorner(pick(mesh.GetQuadCount()), pick(4), pick(n));
                }
                break;
            case 2: {
                std::vector<int32_t> list;
                for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t)
                    if (pick(3) == 0) list.push_back(t);
                CZGeometryLock lock(mesh, zgeom::kRebuild);
                mesh.RemoveTriangles(list);
                break;
            }
            case 3: {
                std::vector<int32_t> list;
                for (int32_t q = 0; q < mesh.GetQuadCount(); ++q)
                    if (pick(6) == 0) list.push_back(q);
                CZGeometryLock lock(mesh, zgeom::kRebuild);
                mesh.RemoveQuads(list);
                break;
            }
            case 4:
                // The third index runs from -2 to n + 2, so the list sometimes holds an index that
                // is no vertex, at either end, and repeats can occur.
                mesh.RemoveVertices(ListOf({pick(n), pick(n), pick(n + 5) - 2}));
                break;
            case 5:
                mesh.FlipFaces();
                break;
            case 6:
                // A split makes four faces out of one, so the limit of 300 keeps the mesh small
                // over many steps.
                if (mesh.GetFaceCount() < 300 && mesh.CanSubdivide(nullptr)) mesh.Subdivide(nullptr, 1);
                break;
            case 7: {
                const int32_t v = pick(n);
                // The marks stay set from step to step, so fully marked faces become more likely
                // as the run goes on.
                mesh.MarkParam(kVertex, v);
                CZLongFArray list = ListOf({v, pick(n)});
                mesh.Subdivide(&list, 1);
                break;
            }
            // pick(9) gives 0 to 8, so this branch is operation 8.
            default:
                mesh.RemoveVertexAndFill(nullptr, 0.3f, 0.5f);
        }
        // Checked after each operation, so a broken list is reported at the step that broke it.
        ASSERT_TRUE(FaceListsMatchCorners(mesh)) << "step " << step << ", operation " << op;
        ASSERT_TRUE(AllCornersAreVertices(mesh)) << "step " << step << ", operation " << op;
    }
}

TEST(MeshSurfaceEdit, RemovingAnyListOfVerticesAtOnceEqualsRemovingThemOneByOneHighestFirst) {
    // Two equal meshes with colours, kept positions that differ from the
    // positions, and marks; one loses an unsorted list with a repeat and
    // indexes that are not vertices at once, the other the same vertices
    // one at a time.
    auto build = [](CZMeshSurface& mesh) {
        MakeGrid(mesh, 4);  // 25 vertices
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        mesh.EnsureVertexColors();
        // The kept positions are split off first, so the new positions written below leave them as
        // the grid set them.
        mesh.CreateSeparatePositions();
        for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
            mesh.SetColorAt(zgeomparam::kColor, v, 0, CZColor(0.01f * float(v), 0.5f, 0.25f, 1.0f));
            mesh.SetVct3At(zgeomparam::kPosition, v, 0, {float(v), -float(v), 2.0f});
        }
        for (const int32_t v : {0, 3, 4, 12, 24}) mesh.MarkParam(zgeomparam::kPosition, v);
        mesh.MarkParam(kVertex, 9);
    };
    CZMeshSurface atOnce, oneByOne;
    build(atOnce);
    build(oneByOne);
    // Four vertices are really meant: 17, 8, 3 and 0. The second 17 is a repeat, and -4, 40 and 25
    // are not vertices; 25 is the first index past the end.
    atOnce.RemoveVerticesAt(std::vector<int32_t>{17, 3, -4, 17, 40, 8, 0, 25});
    // Going from the highest down keeps the lower indexes valid, since a removal renumbers only
    // the vertices above it.
    for (const int32_t v : {17, 8, 3, 0}) oneByOne.RemoveVertexAt(v);

    ASSERT_EQ(atOnce.GetVertexCount(), 21);
    ASSERT_EQ(oneByOne.GetVertexCount(), 21);
    ASSERT_EQ(atOnce.GetKeptPositions().size(), 21u);
    for (int32_t v = 0; v < 21; ++v) {
        const CZVertex &a = atOnce.GetVertices()[size_t(v)], &b = oneByOne.GetVertices()[size_t(v)];
        EXPECT_EQ(a.position, b.position) << v;
        EXPECT_EQ(atOnce.GetStoredVertexColor(size_t(v)).r, oneByOne.GetStoredVertexColor(size_t(v)).r) << v;
        EXPECT_EQ(atOnce.GetKeptPositions()[size_t(v)], oneByOne.GetKeptPositions()[size_t(v)]) << v;
        const CZMeshVertexInfo infoA = *atOnce.GetVertexInfo(v), infoB = *oneByOne.GetVertexInfo(v);
        EXPECT_EQ(infoA.flags, infoB.flags) << v;
        EXPECT_EQ(std::vector<int32_t>(infoA.quads.begin(), infoA.quads.end()),
                  std::vector<int32_t>(infoB.quads.begin(), infoB.quads.end()))
            << v;
    }
    // Vertex 1 is now 0: its kept position is where the grid put it.
    EXPECT_EQ(atOnce.GetKeptPositions()[0], CZVector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(atOnce.GetVertices()[0].position, CZVector3(1.0f, -1.0f, 2.0f));
    // Of the position marks those of 0 and 3 went and those of 4, 12 and 24 remain. Vertex 9's
    // whole-vertex mark is not counted.
    EXPECT_EQ(atOnce.GetMarkedVertexCount(), 3);
    EXPECT_EQ(oneByOne.GetMarkedVertexCount(), 3);
}

// Lists in face order are laid out anew after a vertex removal rather than
// renumbered in place. Two meshes with the same corners, marks and colours:
// in one every list is in face order; in the other only the list of a
// vertex that goes is not, so it takes the renumbering path. Both must end
// alike, with a face that uses a vertex twice and a corner that is not set,
// with face colours (faces with blocks) and without (the records close up
// with the corners).
class RemovingVerticesFromListsInFaceOrder : public ::testing::TestWithParam<bool> {};

TEST_P(RemovingVerticesFromListsInFaceOrder, EndsAsRenumberingThem) {
    const bool faceColors = GetParam();
    // Triangle 2 uses vertex 1 twice, triangle 3 has an unset corner, and quad 3 uses vertex 3
    // twice. All three survive the removal of vertices 4 and 7.
    const std::vector<Tri> triangles = {{0, 1, 4}, {4, 2, 3}, {1, 1, 5}, {-1, 2, 6}, {5, 6, 7}, {7, 8, 0}};
    const std::vector<Quad> quads = {{0, 1, 2, 3}, {8, 4, 6, 5}, {5, 6, 7, 8}, {3, 3, 2, 1}};
    auto build = [&](CZMeshSurface& mesh, const std::vector<int32_t>& triangleOrder) {
        AddVertices(mesh, {{0, 0, 0},
                           {1, 0, 0},
                           {2, 0, 0},
                           {0, 1, 0},
                           {1, 1, 0},
                           {2, 1, 0},
                           {0, 2, 0},
                           {1, 2, 0},
                           {2, 2, 0}});
        {
            CZGeometryLock lock(mesh, zgeom::kRebuild);
            mesh.AddTriangles(static_cast<int32_t>(triangles.size()));
            mesh.AddQuads(static_cast<int32_t>(quads.size()));
            // A triangle joins its corners' lists when it is set, so this order becomes the order
            // of the lists, while slots and corners are the same either way.
            for (const int32_t t : triangleOrder) {
                const Tri& c = triangles[size_t(t)];
                mesh.SetTriangle(t, c[0], c[1], c[2], false);
            }
            for (size_t q = 0; q < quads.size(); ++q)
                mesh.SetQuad(int32_t(q), quads[q][0], quads[q][1], quads[q][2], quads[q][3], false);
        }
        if (faceColors) mesh.SetColourMode(CZMeshSurface::kColorsPerFace);
        // Six triangles come first, so faces 8 and 9 are quads 2 and 3.
        for (const int32_t face : {0, 4, 8, 9}) mesh.MarkParam(zmeshparam::kFaceColor, face);
        for (const int32_t v : {5, 7}) mesh.MarkParam(zgeomparam::kPosition, v);
        mesh.MarkParam(kVertex, 8);
    };
    CZMeshSurface inOrder, outOfOrder;
    build(inOrder, {0, 1, 2, 3, 4, 5});
    // Triangles 0 and 1 share vertex 4 and no other, so setting 1 first puts that one list out of
    // order, and vertex 4 is removed.
    build(outOfOrder, {1, 0, 2, 3, 4, 5});
    const auto items = [](std::span<const int32_t> list) {
        return std::vector<int32_t>(list.begin(), list.end());
    };
    ASSERT_EQ(items(outOfOrder.GetVertexTriangles(4)), (std::vector<int32_t>{1, 0}));
    ASSERT_EQ(items(inOrder.GetVertexTriangles(4)), (std::vector<int32_t>{0, 1}));
    // Serves for both meshes, which were built by the same calls apart from the triangle order.
    const int32_t topology = inOrder.GetChangeCounter(ZGeomCounter::Topology);

    // Triangles 0, 1, 4 and 5 and quads 1 and 2 use vertex 4 or 7 and go. Index 42 is no vertex
    // and changes nothing.
    for (CZMeshSurface* mesh : {&inOrder, &outOfOrder}) mesh->RemoveVertices(ListOf({7, 4, 42}));

    ASSERT_EQ(inOrder.GetVertexCount(), 7);
    ASSERT_EQ(outOfOrder.GetVertexCount(), 7);
    // Old vertices 5 and 6 are now 4 and 5, while the unset corner stays -1 and is not shifted.
    EXPECT_EQ(std::vector<Tri>(inOrder.GetTriangles().begin(), inOrder.GetTriangles().end()),
              (std::vector<Tri>{{1, 1, 4}, {-1, 2, 5}}));
    EXPECT_EQ(std::vector<Quad>(inOrder.GetQuads().begin(), inOrder.GetQuads().end()),
              (std::vector<Quad>{{0, 1, 2, 3}, {3, 3, 2, 1}}));
    EXPECT_EQ(std::vector<Tri>(outOfOrder.GetTriangles().begin(), outOfOrder.GetTriangles().end()),
              std::vector<Tri>(inOrder.GetTriangles().begin(), inOrder.GetTriangles().end()));
    EXPECT_EQ(std::vector<Quad>(outOfOrder.GetQuads().begin(), outOfOrder.GetQuads().end()),
              std::vector<Quad>(inOrder.GetQuads().begin(), inOrder.GetQuads().end()));
    for (int32_t v = 0; v < 7; ++v) {
        const CZMeshVertexInfo a = *inOrder.GetVertexInfo(v), b = *outOfOrder.GetVertexInfo(v);
        EXPECT_EQ(a.flags, b.flags) << v;
        EXPECT_EQ(items(a.triangles), items(b.triangles)) << v;
        EXPECT_EQ(items(a.quads), items(b.quads)) << v;
    }
    // Old triangle 2 is now 0 and still stands twice in the list of the vertex it uses twice; so
    // does quad 1 in the list of vertex 3.
    EXPECT_EQ(items(inOrder.GetVertexTriangles(1)), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(items(inOrder.GetVertexQuads(3)), (std::vector<int32_t>{0, 1, 1}));
    EXPECT_TRUE(FaceListsMatchCorners(inOrder));
    for (int32_t f = 0; f < 2; ++f) {
        // The flags belong to the faces, so they must have moved to the new slots in the same way
        // on both paths.
        EXPECT_EQ(inOrder.GetTriangleRecords()[size_t(f)].flags,
                  outOfOrder.GetTriangleRecords()[size_t(f)].flags);
        EXPECT_EQ(inOrder.GetQuadRecords()[size_t(f)].flags, outOfOrder.GetQuadRecords()[size_t(f)].flags);
    }
    EXPECT_EQ(inOrder.GetMarkedFaceCount(), 1) << "only the second quad, now face 3, keeps its mark";
    EXPECT_EQ(outOfOrder.GetMarkedFaceCount(), 1);
    EXPECT_TRUE(inOrder.IsParamMarked(zmeshparam::kFaceColor, 3));
    EXPECT_EQ(inOrder.GetMarkedVertexCount(), outOfOrder.GetMarkedVertexCount());
    EXPECT_TRUE(inOrder.IsParamMarked(zgeomparam::kPosition, 4)) << "vertex 5 is now 4";
    EXPECT_TRUE(inOrder.IsParamMarked(kVertex, 6)) << "vertex 8 is now 6";
    EXPECT_EQ(inOrder.GetChangeCounter(ZGeomCounter::Topology), topology + 1);
    EXPECT_EQ(outOfOrder.GetChangeCounter(ZGeomCounter::Topology), topology + 1);
}

// Runs the test once without face colours and once with them.
INSTANTIATE_TEST_SUITE_P(FaceColours, RemovingVerticesFromListsInFaceOrder, ::testing::Bool());

}  // namespace mesh_surface_edit_test
