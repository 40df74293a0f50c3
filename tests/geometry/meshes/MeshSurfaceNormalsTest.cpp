// The mesh's derived normals, feature edges and shading kind, checked
// against Eigen in double, and the lock masks that rebuild them and the
// unlock masks that mark them stale.
#include "geometry/meshes/MeshSurface.h"
#include "tests/geometry/MeshTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace mesh_surface_normals_test {

using namespace zmeshtest;

// Crease angles are in radians, so kPi / 3 is 60 degrees and kPi is a half turn.
constexpr float kPi = 3.1415927f;

// Widening float to double is exact, so the reference starts from the very values the mesh holds
// and only the mesh's own arithmetic is under test.
Eigen::Vector3d Of(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

// Unit normal of (a, b, c) counter-clockwise, in double; zero when degenerate.
Eigen::Vector3d UnitNormal(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
    // For a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) the product is (0, 0, 1). Its length is
    // checked before dividing, so collinear or equal corners give zero rather than NaN.
    const Eigen::Vector3d n = (b - a).cross(c - a);
    return n.norm() > 0 ? Eigen::Vector3d(n.normalized()) : Eigen::Vector3d::Zero();
}

::testing::AssertionResult Near(const CZVector3& got, const Eigen::Vector3d& want, double tol = 1e-5) {
    // The tolerance is an absolute distance. A NaN in either vector makes the comparison false, so
    // it is reported as a failure.
    if ((Of(got) - want).norm() <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") vs ("
                                         << want.x() << ", " << want.y() << ", " << want.z() << ")";
}

// A wavy open sheet of triangles and non-planar quads with random heights.
void MakeRandomSheet(CZMeshSurface& mesh, uint32_t seed) {
    // The fixed seed makes a failing face or vertex number reproducible from run to run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> height(-0.4f, 0.4f);
    const int32_t n = 6;
    std::vector<CZVector3> points;
    // Rows are laid out one after another, so grid point (i, j) becomes vertex i + 7 * j, 49 in
    // total.
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) points.push_back({float(i), float(j), height(random)});
    AddVertices(mesh, points);
    std::vector<Tri> triangles;
    std::vector<Quad> quads;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            // The cell's corners counter-clockwise seen from +z, starting at its lowest x and y.
            // Cell (2, 1) gives a = 9, b = 10, c = 17, d = 16.
            const int32_t a = i + (n + 1) * j, b = a + 1, c = a + n + 2, d = a + n + 1;
            // A checkerboard: the 36 cells become 18 quads and 36 triangles, so inner vertices
            // collect normals from both kinds of face.
            if ((i + j) % 2) {
                quads.push_back({a, b, c, d});
            } else {
                // The cell is cut along a-c, the same diagonal that splits a quad into its halves
                // (0, 1, 2) and (0, 2, 3).
                triangles.push_back({a, b, c});
                triangles.push_back({a, c, d});
            }
        }
    AddFaces(mesh, triangles, quads);
}

TEST(MeshSurfaceNormals, FaceAndVertexNormalsAgreeWithEigen) {
    CZMeshSurface mesh;
    MakeRandomSheet(mesh, 7);
    // It becomes the last vertex, index 49, which the vertex loop below leaves out and checks
    // separately.
    AddVertices(mesh, {{9, 9, 9}});  // a vertex without faces
    // Taking the lock rebuilds the stale normals. It is held to the end of the test, so the reads
    // below see stored values.
    CZGeometryLock lock(mesh, zgeom::kReadVertexNormals | zgeom::kReadFaceNormals);

    const int32_t n = mesh.GetVertexCount();
    // One running sum of face normals per vertex, normalised only at the comparison.
    std::vector<Eigen::Vector3d> sums(static_cast<size_t>(n), Eigen::Vector3d::Zero());
    for (size_t t = 0; t < mesh.GetTriangles().size(); ++t) {
        const Tri& c = mesh.GetTriangles()[t];
        const Eigen::Vector3d want =
            UnitNormal(Position(mesh, c[0]), Position(mesh, c[1]), Position(mesh, c[2]));
        EXPECT_TRUE(Near(mesh.GetTriangleRecords().Normal(t), want)) << "triangle " << t;
        // The unit normal is added, so a large face weighs no more than a small one and corner
        // angles play no part.
        for (int32_t v : c) sums[static_cast<size_t>(v)] += want;
    }
    for (size_t q = 0; q < mesh.GetQuads().size(); ++q) {
        const Quad& c = mesh.GetQuads()[q];
        const Eigen::Vector3d first =
            UnitNormal(Position(mesh, c[0]), Position(mesh, c[1]), Position(mesh, c[2]));
        const Eigen::Vector3d second =
            UnitNormal(Position(mesh, c[0]), Position(mesh, c[2]), Position(mesh, c[3]));
        EXPECT_TRUE(Near(mesh.GetQuadRecords().Normal(q), first)) << "quad " << q;
        EXPECT_TRUE(Near(mesh.GetQuadRecords().Normal2(q), second)) << "quad " << q;
        // If the halves were parallel, the two checks above could not tell Normal from Normal2.
        EXPECT_GT((first - second).norm(), 1e-3) << "the sheet's quads are not planar";
        for (int32_t v : c) sums[static_cast<size_t>(v)] += first;  // a quad counts with its first half
    }
    for (int32_t v = 0; v + 1 < n; ++v) {
        EXPECT_TRUE(Near(mesh.GetVertices()[static_cast<size_t>(v)].normal,
                         sums[static_cast<size_t>(v)].normalized()))
            << "vertex " << v;
    }
    // With no face to sum, the mesh answers +z instead of a zero vector.
    EXPECT_TRUE(Near(mesh.GetVertices()[static_cast<size_t>(n - 1)].normal, {0, 0, 1}))
        << "a vertex without faces";

    // The on-the-spot answers agree with the stored ones.
    CZVector3 normal;
    // Vertex 10 is grid point (3, 1), inside the sheet, so its sum has faces from four cells.
    mesh.GetVertexNormal(10, normal);
    EXPECT_TRUE(Near(normal, sums[10].normalized()));
    // An index that is no vertex gets the same +z as a vertex without faces.
    mesh.GetVertexNormal(-1, normal);
    EXPECT_TRUE(Near(normal, {0, 0, 1}));
}

TEST(MeshSurfaceNormals, StaleNormalsAreComputedOnTheSpot) {
    CZMeshSurface mesh;
    MakeRandomSheet(mesh, 3);
    // No lock has been taken since the faces were added. If the normals were already fresh, the
    // calls below would not exercise the path that computes them.
    ASSERT_TRUE(mesh.GetStaleFlags().faceNormals);
    // A quad's on-the-spot normal is its triangle-formula first half.
    const int32_t face = mesh.GetTriangleCount() + 2;
    // In whole-face numbering the quads follow the triangles, so quad 2 of this sheet is face 36 +
    // 2 = 38.
    const Quad& q = mesh.GetQuads()[2];
    CZVector3 normal;
    mesh.GetFaceNormal(face, normal);
    EXPECT_TRUE(Near(normal, UnitNormal(Position(mesh, q[0]), Position(mesh, q[1]), Position(mesh, q[2]))));
    // A stale vertex normal: the normalised sum of those face normals.
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    // Vertex 9 is grid point (2, 1). Its info lists triangles and quads separately, and the quad
    // entries index the quad array directly, without the triangle count added.
    const std::optional<CZMeshVertexInfo> info = mesh.GetVertexInfo(9);
    for (int32_t t : info->triangles) {
        const Tri& c = mesh.GetTriangles()[static_cast<size_t>(t)];
        sum += UnitNormal(Position(mesh, c[0]), Position(mesh, c[1]), Position(mesh, c[2]));
    }
    for (int32_t k : info->quads) {
        const Quad& c = mesh.GetQuads()[static_cast<size_t>(k)];
        // Only the first half is added, the same rule that the stored vertex normals follow.
        sum += UnitNormal(Position(mesh, c[0]), Position(mesh, c[1]), Position(mesh, c[2]));
    }
    mesh.GetVertexNormal(9, normal);
    EXPECT_TRUE(Near(normal, sum.normalized()));
    EXPECT_TRUE(mesh.GetStaleFlags().vertexNormals) << "asking does not rebuild";
}

TEST(MeshSurfaceNormals, AFaceWithACornerThatIsNoVertexHasAZeroNormalAndAddsToNoSum) {
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    AddFaces(mesh, {{0, 1, 2}}, {});
    {
        // A face left with -1 corners, one with only two set.
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        // The new triangles 1 and 2 start with corners of -1. Triangle 1 stays that way, while
        // triangle 2 ends as (1, 3, -1).
        mesh.AddTriangles(2);
        mesh.SetTriangleCorner(2, 0, 1);
        mesh.SetTriangleCorner(2, 1, 3);
        mesh.AddQuads(1);
    }
    // 0x7701F contains each read bit tried in LockMasksRebuildWhatTheyRead, from 0x2 to 0x4000, so
    // a single lock runs these rebuilds over the incomplete faces.
    CZGeometryLock lock(mesh, 0x7701F | zgeom::kReadFaceEdges);
    EXPECT_TRUE(mesh.GetTriangleRecords().Normal(1).IsZero());
    EXPECT_TRUE(mesh.GetTriangleRecords().Normal(2).IsZero());
    EXPECT_TRUE(mesh.GetQuadRecords().Normal(0).IsZero());
    // Vertex 1 belongs to triangles 0 and 2. The incomplete one contributes zero, so the +z of
    // triangle 0 remains.
    EXPECT_TRUE(Near(mesh.GetVertices()[1].normal, {0, 0, 1}));
    // Unlike a vertex without faces, which gets +z, a vertex whose faces are all incomplete keeps
    // its zero sum.
    EXPECT_TRUE(mesh.GetVertices()[3].normal.IsZero()) << "only the incomplete face uses vertex 3";
    // The edges are 0-1, 1-2, 2-0 and 1-3. A side with a -1 end makes no edge.
    EXPECT_EQ(mesh.GetEdgeCount(), 4) << "the complete triangle's sides and the set side of the other";
    CZVector3 normal;
    // Three triangles come first, so quad 0 is face 3.
    mesh.GetFaceNormal(3, normal);  // the quad
    EXPECT_TRUE(normal.IsZero());
}

TEST(MeshSurfaceNormals, AVertexRemovedUnderItsFacesLeavesThemWithoutNormal) {
    // The geometry level's removal does not renumber corners: triangle 1
    // keeps a corner past the last vertex.
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    AddFaces(mesh, {{0, 1, 2}, {1, 3, 2}}, {});
    {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        // Vertices 0 to 2 remain, and triangle 1 still reads (1, 3, 2). Its corner 3 now equals
        // the vertex count, so a check for negative corners alone would not catch it.
        mesh.RemoveVertexAt(3);
    }
    // Crease mode is needed for the corner normals read at the end, since the lock rebuilds them
    // in that mode only.
    mesh.SetNormalMode(CZMeshSurface::kNormalsCrease);
    CZGeometryLock lock(mesh, 0x7701F | zgeom::kReadFaceEdges);
    EXPECT_TRUE(Near(mesh.GetTriangleRecords().Normal(0), {0, 0, 1}));
    EXPECT_TRUE(mesh.GetTriangleRecords().Normal(1).IsZero());
    EXPECT_TRUE(Near(mesh.GetVertices()[0].normal, {0, 0, 1}));
    EXPECT_TRUE(Near(mesh.GetVertices()[1].normal, {0, 0, 1})) << "the broken face adds nothing";
    // Triangle 0 supplies 0-1, 1-2 and 2-0. The broken triangle's sides through corner 3 are
    // dropped.
    EXPECT_EQ(mesh.GetEdgeCount(), 3);
    // Triangle 0 shares side 1-2 with the broken face, and its corner normals must not be altered
    // by that neighbour's zero normal.
    for (const auto& corners : *mesh.GetTriangleRecords().GetCornerNormals(0))
        EXPECT_TRUE(Near(corners, {0, 0, 1}));
}

TEST(MeshSurfaceNormals, CubeCornerNormalsAtSixtyAndOneEightyDegrees) {
    CZMeshSurface mesh;
    MakeCube(mesh);
    mesh.SetNormalMode(CZMeshSurface::kNormalsCrease);
    // The cube's faces meet at 90 degrees, which exceeds 60, so each edge is sharp and the mesh
    // shades as flat.
    mesh.SetCreaseAngle(kPi / 3);
    bool smooth, flat, mixed;
    mesh.GetShadingKind(smooth, flat, mixed);
    EXPECT_TRUE(flat && !smooth && !mixed);
    {
        CZGeometryLock lock(mesh, zgeom::kReadCornerNormals);
        EXPECT_EQ(mesh.GetFeatureEdgeCount(), 12);
        EXPECT_EQ(mesh.GetFeatureVertexCount(), 8);
        // Each of the 6 faces touches 4 feature edges and 4 feature vertices, giving 24.
        EXPECT_EQ(mesh.GetFeatureFaceUses(), 24);
        for (size_t q = 0; q < 6; ++q) {
            const Quad& c = mesh.GetQuads()[q];
            const Eigen::Vector3d face =
                UnitNormal(Position(mesh, c[0]), Position(mesh, c[1]), Position(mesh, c[2]));
            for (size_t j = 0; j < 4; ++j)
                EXPECT_TRUE(Near((*mesh.GetQuadRecords().GetCornerNormals(q))[j], face));
        }
    }
    // No fold exceeds 180 degrees, so the cube turns smooth. The change must also invalidate the
    // feature edges and corner normals built under the first lock, or the next lock would return
    // the old ones.
    mesh.SetCreaseAngle(kPi);
    mesh.GetShadingKind(smooth, flat, mixed);
    EXPECT_TRUE(smooth && !flat && !mixed);
    CZGeometryLock lock(mesh, zgeom::kReadCornerNormals);
    EXPECT_EQ(mesh.GetFeatureEdgeCount(), 0);
    for (size_t q = 0; q < 6; ++q)
        for (size_t j = 0; j < 4; ++j) {
            // The sum of the three face normals at a corner of the unit cube.
            const Eigen::Vector3d p = Position(mesh, mesh.GetQuads()[q][j]);
            // Coordinates are 0 or 1, and 2p - 1 turns them into the outward signs: corner (1, 0,
            // 1) gives (1, -1, 1) before normalising.
            const Eigen::Vector3d want = (2 * p - Eigen::Vector3d::Ones()).normalized();
            EXPECT_TRUE(Near((*mesh.GetQuadRecords().GetCornerNormals(q))[j], want));
        }
}

TEST(MeshSurfaceNormals, CornerNormalsSplitAtAFoldAndSmoothAcrossFlatEdges) {
    // Three quads in a row: two flat, the third folded up by 90 degrees.
    CZMeshSurface mesh;
    AddVertices(mesh,
                {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {2, 1, 1}});
    // The winding gives the first two quads the normal +z and the third, standing at x = 2, the
    // normal -x.
    AddFaces(mesh, {}, {{0, 2, 3, 1}, {2, 4, 5, 3}, {4, 6, 7, 5}});
    mesh.SetNormalMode(CZMeshSurface::kNormalsCrease);
    bool smooth, flat, mixed;
    mesh.GetShadingKind(smooth, flat, mixed);
    EXPECT_TRUE(mixed && !smooth && !flat);
    CZGeometryLock lock(mesh, zgeom::kReadCornerNormals | zgeom::kReadVertexNormals);
    // This is edge 4-5. The eight border edges, which have a single face, do not count as feature
    // edges.
    EXPECT_EQ(mesh.GetFeatureEdgeCount(), 1);
    EXPECT_EQ(mesh.GetFeatureVertexCount(), 2);
    const auto& records = mesh.GetQuadRecords();
    // At the fold each face keeps its own normal; vertex 2 is not on the fold
    // and takes its vertex normal.
    EXPECT_TRUE(Near((*records.GetCornerNormals(1))[1], {0, 0, 1}));
    // This corner and the one checked just above are both vertex 4, which therefore carries a
    // different normal in each of the two quads.
    EXPECT_TRUE(Near((*records.GetCornerNormals(2))[0], {-1, 0, 0}));
    EXPECT_TRUE(Near((*records.GetCornerNormals(0))[1], {0, 0, 1}));
    // The vertex normal ignores the crease: (0, 0, 1) + (-1, 0, 0), normalised.
    EXPECT_TRUE(Near(mesh.GetVertices()[4].normal, Eigen::Vector3d(-1, 0, 1).normalized()));
}

TEST(MeshSurfaceNormals, ShadingKindFollowsTheNormalMode) {
    CZMeshSurface mesh;
    MakeCube(mesh);
    struct Case {
        int32_t mode;
        float crease;
        bool smooth, flat, mixed;
    };
    // A cube's fold is about 1.571 radians. In mode 2 a crease of 1.0 is therefore flat and 1.6
    // smooth, while modes 0 and 1 give their answer whatever the fold.
    const Case cases[] = {
        {0, 1.0f, false, true, false}, {1, 1.0f, true, false, false}, {2, 0.0f, false, true, false},
        {2, kPi, true, false, false},  {2, 1.0f, false, true, false}, {2, 1.6f, true, false, false},
    };
    for (const Case& c : cases) {
        mesh.SetNormalMode(c.mode);
        mesh.SetCreaseAngle(c.crease);
        // Starting from true shows that the call writes all three outputs, including the false
        // ones.
        bool smooth = true, flat = true, mixed = true;
        mesh.GetShadingKind(smooth, flat, mixed);
        EXPECT_EQ(smooth, c.smooth) << c.mode << " " << c.crease;
        EXPECT_EQ(flat, c.flat) << c.mode << " " << c.crease;
        EXPECT_EQ(mixed, c.mixed) << c.mode << " " << c.crease;
    }
    // A mode outside 0..2 answers none of the three.
    {
        CZGeometryLock lock(mesh, zgeom::kWriteNormalMode);
        mesh.SetNormalMode(5);
    }
    bool smooth = true, flat = true, mixed = true;
    mesh.GetShadingKind(smooth, flat, mixed);
    EXPECT_FALSE(smooth || flat || mixed);
}

TEST(MeshSurfaceNormals, FeatureEdgesOfFlatAndPlainSmoothMeshes) {
    CZMeshSurface mesh;
    MakeCube(mesh);
    mesh.SetNormalMode(CZMeshSurface::kNormalsFlat);
    {
        CZGeometryLock lock(mesh, zgeom::kReadFeatureEdges);
        EXPECT_EQ(mesh.GetFeatureEdgeCount(), 12);
        EXPECT_EQ(mesh.GetFeatureVertexCount(), 8);
    }
    mesh.SetNormalMode(CZMeshSurface::kNormalsSmooth);
    CZGeometryLock lock(mesh, zgeom::kReadFeatureEdges);
    EXPECT_EQ(mesh.GetFeatureEdgeCount(), 0);
    EXPECT_EQ(mesh.GetFeatureVertexCount(), 0);
    // The same edges carried the flag after the flat pass, so the rebuild has to clear it as well
    // as reset the counts.
    for (const CZMeshEdge& edge : mesh.GetEdges()) EXPECT_EQ(edge.flags & CZMeshEdge::kFeature, 0);
}

// A live primitive: a mesh that builds itself with one non-planar quad.
class CZBentQuad : public CZMeshSurface {
public:
    bool IsProcedural() const override { return true; }
    void RegeneratePrimitive() override {
        // The old geometry is cleared before the quad is added, so regenerating again still leaves
        // one quad.
        CZGeometryLock lock(*this, zgeom::kRebuild);
        ClearGeometry();
        // Lifting the third corner by 0.5 bends the quad: the halves' unnormalised normals are (0,
        // -0.5, 1) and (-0.5, 0, 1).
        AddVertices(*this, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5f}, {0, 1, 0}});
        AddFaces(*this, {}, {{0, 1, 2, 3}});
    }
};

TEST(MeshSurfaceNormals, ALivePrimitivesQuadHasTwoEqualHalfNormals) {
    CZBentQuad mesh;
    // The test never calls RegeneratePrimitive itself; with this flag set, the mesh has built its
    // quad by the time the lock below is held.
    mesh.SetForceRegeneration(true);
    {
        CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
        EXPECT_EQ(mesh.GetQuadRecords().Normal(0), mesh.GetQuadRecords().Normal2(0));
    }
    // Once frozen, the mesh no longer counts as live. The empty write lock on positions then marks
    // the normals stale, so the next read lock computes a separate normal for each half.
    mesh.SetFrozen(true);
    { CZGeometryLock lock(mesh, zgeom::kWritePositions); }
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
    EXPECT_NE(mesh.GetQuadRecords().Normal(0), mesh.GetQuadRecords().Normal2(0));
}

// ---------------------------------------------------------------------------
// Lock and unlock masks

struct Fresh {
    // True means up to date, the opposite of the mesh's stale flags. The case tables fill these by
    // position, so the order of the fields must not change.
    bool faceNormals, vertexNormals, edges, faceEdges, featureEdges, cornerNormals;
};

void ExpectFresh(const CZMeshSurface& mesh, const Fresh& want, ZGeomAccess mask) {
    const auto& s = mesh.GetStaleFlags();
    EXPECT_EQ(!s.faceNormals, want.faceNormals) << std::hex << mask;
    EXPECT_EQ(!s.vertexNormals, want.vertexNormals) << std::hex << mask;
    EXPECT_EQ(!s.edges, want.edges) << std::hex << mask;
    EXPECT_EQ(!s.faceEdges, want.faceEdges) << std::hex << mask;
    EXPECT_EQ(!s.featureEdges, want.featureEdges) << std::hex << mask;
    EXPECT_EQ(!s.cornerNormals, want.cornerNormals) << std::hex << mask;
}

TEST(MeshSurfaceNormals, LockMasksRebuildWhatTheyRead) {
    struct Case {
        ZGeomAccess mask;
        Fresh fresh;
    };
    // A derived value pulls in what it is built from: 0x2 also refreshes the face normals that are
    // summed, and 0x10 the face normals and edges. The last row is the union of the 0x2000 and
    // 0x10 rows.
    const Case cases[] = {
        {0x2, {true, true, false, false, false, false}},
        {0x4, {true, false, false, false, false, false}},
        {0x8, {true, false, true, false, true, true}},
        {0x10, {true, false, true, false, true, false}},
        {0x2000, {false, false, true, false, false, false}},
        {0x4000, {false, false, true, true, false, false}},
        {0x2010, {true, false, true, false, true, false}},
    };
    for (const Case& c : cases) {
        // A new cube per row starts with everything stale, so nothing refreshed by an earlier mask
        // can hide a missing rebuild.
        CZMeshSurface mesh;
        MakeCube(mesh);
        mesh.SetNormalMode(CZMeshSurface::kNormalsCrease);
        { CZGeometryLock lock(mesh, c.mask); }
        ExpectFresh(mesh, c.fresh, c.mask);
    }
    // Corner normals are rebuilt in normal mode 2 only.
    CZMeshSurface mesh;
    // The normal mode is left at its default here. The same 0x8 that refreshed corner normals in
    // the table now stops at the feature edges.
    MakeCube(mesh);
    { CZGeometryLock lock(mesh, 0x8); }
    EXPECT_TRUE(mesh.GetStaleFlags().cornerNormals);
    EXPECT_FALSE(mesh.GetStaleFlags().featureEdges);
}

TEST(MeshSurfaceNormals, UnlockMasksMarkWhatTheyChanged) {
    struct Case {
        ZGeomAccess mask;
        Fresh fresh;
        bool texCoordsToGenerate;
    };
    // Here true marks what survives the unlock. 0x208000 is 0x8000 plus 0x200000: it makes the
    // same values stale, but the added bit keeps the texture coordinates from being marked for
    // generation.
    const Case cases[] = {
        {0x100, {false, false, true, true, false, false}, false},
        {0x8000, {false, false, false, false, false, false}, true},
        {0x10000000, {true, true, true, true, false, false}, false},
        {0x80000000, {false, false, true, true, false, false}, false},
        {0x208000, {false, false, false, false, false, false}, false},
    };
    for (const Case& c : cases) {
        CZMeshSurface mesh;
        MakeCube(mesh);
        mesh.SetNormalMode(CZMeshSurface::kNormalsCrease);
        mesh.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
        { CZGeometryLock lock(mesh, 0x7701F | zgeom::kReadFaceEdges | zgeom::kWriteTexCoords); }
        // The flag must start clear, otherwise the 0x8000 row would pass without the unlock having
        // set it.
        ASSERT_FALSE(mesh.GetStaleFlags().texCoordsToGenerate);
        { CZGeometryLock lock(mesh, c.mask); }
        ExpectFresh(mesh, c.fresh, c.mask);
        EXPECT_EQ(mesh.GetStaleFlags().texCoordsToGenerate, c.texCoordsToGenerate) << std::hex << c.mask;
    }
}

}  // namespace mesh_surface_normals_test
