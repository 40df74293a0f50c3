// The vertices' face lists of a mesh read from a stream are laid out when
// first read or changed. Every case here reads the same hand-written stream
// into two meshes: one keeps its lists due, its twin is made to lay them
// out at once. Whatever is done next must leave both with the same lists,
// in the same order, and the same everything else.
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/MeshTestSupport.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace mesh_face_lists_test {

using namespace zmeshtest;

struct ZFaceSet {
    std::vector<CZVector3> points;
    std::vector<Tri> triangles;
    std::vector<Quad> quads;
    int32_t colorMode = 0;   // 1: every face record carries a colour
    bool cornerUVs = false;  // the first triangle carries corner coordinates
};

// The mesh record as the format lays it out: entity (name "m"), geometry
// (bools, vertex count, positions), mesh settings (single-sided, normal,
// colour and texture modes, two angles, two bools), then the face block.
std::vector<uint8_t> MeshRecord(const ZFaceSet& s) {
    ZBytes b;
    b.bits({true, false}).u8('m').u8(0);
    b.bits({false, false, false, false, false, false, true});
    b.i32(static_cast<int32_t>(s.points.size()));
    for (const CZVector3& p : s.points) b.floats({p.x, p.y, p.z});
    b.u8(1).u8(1).u8(static_cast<uint32_t>(s.colorMode)).u8(s.cornerUVs ? 2 : 0);
    b.floats({1.0471976f, 0.5235988f}).bits({true, false});
    b.u8(1);
    auto record = [&](bool uvs, int32_t corners, float shade) {
        if (s.colorMode == 1) b.floats({shade, 0.5f, 0.25f, 1.0f});
        b.u8(uvs ? 1 : 0);
        for (int32_t k = 0; uvs && k < corners; ++k) b.floats({0.1f * static_cast<float>(k), 0.5f});
    };
    b.i32(static_cast<int32_t>(s.triangles.size()));
    for (size_t t = 0; t < s.triangles.size(); ++t)
        record(s.cornerUVs && t == 0, 3, 0.1f * static_cast<float>(t));
    for (const Tri& t : s.triangles)
        for (int32_t c : t) b.i32(c);
    b.i32(static_cast<int32_t>(s.quads.size()));
    for (size_t q = 0; q < s.quads.size(); ++q) record(false, 4, 0.2f * static_cast<float>(q));
    for (const Quad& q : s.quads)
        for (int32_t c : q) b.i32(c);
    return b.bytes;
}

void ReadRecord(CZMeshSurface& mesh, const std::vector<uint8_t>& bytes) {
    CZIMemoryStream in;
    ZOpenStream(in, bytes);
    ASSERT_EQ(mesh.ReadData(in), 7);
    ASSERT_EQ(in.BytesRemaining(), 0);
}

// The lists as laying them out from the corners gives them, worked out
// here from the corners alone: face by face, corner by corner, a face
// listed once per corner that names the vertex, corners that are not
// vertices left out.
template <typename Face>
std::vector<std::vector<int32_t>> ListsInFaceOrder(std::span<const Face> faces, int32_t vertices) {
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(vertices));
    for (size_t f = 0; f < faces.size(); ++f)
        for (int32_t c : faces[f])
            if (c >= 0 && c < vertices) lists[static_cast<size_t>(c)].push_back(static_cast<int32_t>(f));
    return lists;
}

::testing::AssertionResult ListsAreLaidOutFromCorners(const CZMeshSurface& mesh) {
    const int32_t n = mesh.GetVertexCount();
    const auto triangles = ListsInFaceOrder(mesh.GetTriangles(), n);
    const auto quads = ListsInFaceOrder(mesh.GetQuads(), n);
    for (int32_t v = 0; v < n; ++v) {
        if (ListOf(mesh.GetVertexTriangles(v)) != triangles[static_cast<size_t>(v)])
            return ::testing::AssertionFailure() << "triangle list of vertex " << v;
        if (ListOf(mesh.GetVertexQuads(v)) != quads[static_cast<size_t>(v)])
            return ::testing::AssertionFailure() << "quad list of vertex " << v;
    }
    return ::testing::AssertionSuccess();
}

// Same lists (order included, through every reader of them), corners,
// records, marks, counters and derived data.
::testing::AssertionResult SameMesh(CZMeshSurface& lazy, CZMeshSurface& eager) {
    if (lazy.GetVertexCount() != eager.GetVertexCount())
        return ::testing::AssertionFailure()
               << "vertex counts " << lazy.GetVertexCount() << " and " << eager.GetVertexCount();
    const int32_t n = lazy.GetVertexCount();
    for (int32_t v = -1; v <= n; ++v) {
        if (ListOf(lazy.GetVertexTriangles(v)) != ListOf(eager.GetVertexTriangles(v)))
            return ::testing::AssertionFailure() << "triangle list of vertex " << v;
        if (ListOf(lazy.GetVertexQuads(v)) != ListOf(eager.GetVertexQuads(v)))
            return ::testing::AssertionFailure() << "quad list of vertex " << v;
        const auto a = lazy.GetVertexInfo(v), b = eager.GetVertexInfo(v);
        if (a.has_value() != b.has_value()) return ::testing::AssertionFailure() << "info of vertex " << v;
        if (a && (a->flags != b->flags || ListOf(a->triangles) != ListOf(b->triangles) ||
                  ListOf(a->quads) != ListOf(b->quads) || ListOf(a->edges) != ListOf(b->edges)))
            return ::testing::AssertionFailure() << "info of vertex " << v;
    }
    if (PartRecord(lazy) != PartRecord(eager)) return ::testing::AssertionFailure() << "part records";
    for (int32_t c = 0; c < kGeomCounterCount; ++c)
        if (lazy.GetChangeCounter(static_cast<ZGeomCounter>(c)) !=
            eager.GetChangeCounter(static_cast<ZGeomCounter>(c)))
            return ::testing::AssertionFailure() << "change counter " << c;
    if (lazy.GetMarkedFaceCount() != eager.GetMarkedFaceCount() ||
        lazy.HasMarkedParams() != eager.HasMarkedParams())
        return ::testing::AssertionFailure() << "marks";
    if (lazy.CountUnusedVertices() != eager.CountUnusedVertices())
        return ::testing::AssertionFailure() << "unused vertices";
    for (CZMeshSurface* m : {&lazy, &eager})
        m->Lock(zgeom::kReadVertexNormals | zgeom::kReadFaceEdges | 0x18);
    for (int32_t v = 0; v < n; ++v) {
        const CZVector3 a = lazy.GetVertices()[static_cast<size_t>(v)].normal;
        const CZVector3 b = eager.GetVertices()[static_cast<size_t>(v)].normal;
        if (a.x != b.x || a.y != b.y || a.z != b.z) return ::testing::AssertionFailure() << "normal " << v;
    }
    const bool sameEdges = lazy.GetEdgeCount() == eager.GetEdgeCount() &&
                           lazy.GetFeatureEdgeCount() == eager.GetFeatureEdgeCount() &&
                           lazy.GetBoundaryEdgeCount() == eager.GetBoundaryEdgeCount();
    for (CZMeshSurface* m : {&lazy, &eager}) m->Unlock();
    if (!sameEdges) return ::testing::AssertionFailure() << "edges";
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The meshes

ZFaceSet Octahedron() {
    return {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
            {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}},
            {}};
}

ZFaceSet Cube() {
    return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
            {},
            {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
}

// A square pyramid: one quad base, four triangle sides, and a vertex of
// its own that no face uses.
ZFaceSet Pyramid() {
    return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}, {3, 3, 3}},
            {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}},
            {{0, 3, 2, 1}}};
}

// Faces that name a vertex twice (a triangle and a quad listed twice in
// the lists of that vertex).
ZFaceSet Degenerate() {
    return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
            {{0, 1, 1}, {2, 0, 1}, {3, 3, 3}},
            {{0, 0, 1, 2}, {3, 2, 1, 0}}};
}

ZFaceSet Coloured() {
    ZFaceSet s = Pyramid();
    s.colorMode = 1;
    s.cornerUVs = true;
    return s;
}

// A grid of n x n quads cut into triangles, with a row of quads beside it.
ZFaceSet Grid(int32_t n) {
    ZFaceSet s;
    const int32_t side = n + 1;
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i)
            s.points.push_back(
                {static_cast<float>(i), static_cast<float>(j), 0.1f * static_cast<float>((i * j) % 5)});
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const int32_t a = i + side * j;
            if ((i + j) % 7 == 0) {
                s.quads.push_back({a, a + 1, a + side + 1, a + side});
            } else {
                s.triangles.push_back({a, a + 1, a + side + 1});
                s.triangles.push_back({a, a + side + 1, a + side});
            }
        }
    return s;
}

struct MeshCase {
    const char* name;
    ZFaceSet faces;
    // Read twice into the same mesh: the second read's faces go after the
    // first's, and the faces the read appends beyond its own keep unset
    // corners (-1), which no list holds.
    bool readTwice = false;
};

std::vector<MeshCase> MeshCases() {
    return {
        {"triangles", Octahedron()},
        {"quads", Cube()},
        {"both", Pyramid()},
        {"a face uses a vertex twice", Degenerate()},
        {"face colours and corner coordinates", Coloured()},
        {"corners that are not vertices", Pyramid(), true},
        {"vertices without faces", {{{0, 0, 0}, {1, 0, 0}}, {}, {}}},
        {"empty", {}},
        {"a grid", Grid(9)},
    };
}

// Reads the case into lazy and eager; eager lays its lists out at once.
void ReadTwins(const MeshCase& c, CZMeshSurface& lazy, CZMeshSurface& eager) {
    const std::vector<uint8_t> bytes = MeshRecord(c.faces);
    for (CZMeshSurface* m : {&lazy, &eager}) {
        ReadRecord(*m, bytes);
        if (c.readTwice) ReadRecord(*m, bytes);
    }
    eager.LayOutFaceLists();
    EXPECT_FALSE(eager.AreFaceListsDue());
}

TEST(MeshFaceLists, ReadMeshesLayTheirListsOutOnFirstUse) {
    for (const MeshCase& c : MeshCases()) {
        SCOPED_TRACE(c.name);
        CZMeshSurface lazy, eager;
        ReadTwins(c, lazy, eager);
        EXPECT_EQ(lazy.AreFaceListsDue(), lazy.GetFaceCount() > 0) << "a read leaves them for first use";
        EXPECT_TRUE(ListsAreLaidOutFromCorners(eager));
        EXPECT_TRUE(SameMesh(lazy, eager));
        EXPECT_FALSE(lazy.AreFaceListsDue());
        EXPECT_TRUE(ListsAreLaidOutFromCorners(lazy));
    }
}

// A mesh just read holds no face normals: they are made by the first lock
// that reads them, each the normalised cross product of its face's sides.
TEST(MeshFaceLists, ReadMeshesMakeTheirFaceNormalsOnFirstUse) {
    for (const MeshCase& c : MeshCases()) {
        SCOPED_TRACE(c.name);
        CZMeshSurface mesh;
        ReadRecord(mesh, MeshRecord(c.faces));
        const auto& triangles = mesh.GetTriangleRecords();
        const auto& quads = mesh.GetQuadRecords();
        EXPECT_FALSE(triangles.HasNormals());
        EXPECT_FALSE(quads.HasNormals());
        CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
        EXPECT_EQ(triangles.HasNormals(), mesh.GetTriangleCount() > 0);
        EXPECT_EQ(quads.HasNormals(), mesh.GetQuadCount() > 0);
        const auto at = [&](int32_t v) {
            const CZVector3 p = mesh.GetVertexPosition(v);
            return Eigen::Vector3d(p.x, p.y, p.z);
        };
        const auto expectNormal = [&](const CZVector3& got, int32_t a, int32_t b, int32_t c, int32_t face) {
            const Eigen::Vector3d n = (at(c) - at(b)).cross(at(a) - at(b));
            const Eigen::Vector3d want = n.norm() > 0.0 ? Eigen::Vector3d(n.normalized()) : n;
            EXPECT_LT((Eigen::Vector3d(got.x, got.y, got.z) - want).norm(), 1e-6) << "face " << face;
        };
        const int32_t vertices = mesh.GetVertexCount();
        const auto valid = [&](std::span<const int32_t> corners) {
            return std::all_of(corners.begin(), corners.end(),
                               [&](int32_t v) { return v >= 0 && v < vertices; });
        };
        for (int32_t t = 0; t < mesh.GetTriangleCount(); ++t) {
            const auto& k = mesh.GetTriangles()[static_cast<size_t>(t)];
            if (valid(k)) expectNormal(triangles.Normal(static_cast<size_t>(t)), k[0], k[1], k[2], t);
        }
        for (int32_t q = 0; q < mesh.GetQuadCount(); ++q) {
            const auto& k = mesh.GetQuads()[static_cast<size_t>(q)];
            // The first half (q0, q1, q2): (q1 - q0) x (q2 - q0), the same
            // turn as the triangle formula over (q1, q2, q0).
            if (valid(k)) expectNormal(quads.Normal(static_cast<size_t>(q)), k[1], k[2], k[0], q);
        }
    }
}

// Each reader of the lists on its own, as the first to read them.
TEST(MeshFaceLists, EveryReaderLaysTheListsOut) {
    const std::vector<std::pair<const char*, std::function<void(CZMeshSurface&)>>> readers = {
        {"GetVertexTriangles", [](CZMeshSurface& m) { (void)m.GetVertexTriangles(0); }},
        {"GetVertexQuads", [](CZMeshSurface& m) { (void)m.GetVertexQuads(0); }},
        {"GetVertexInfo", [](CZMeshSurface& m) { (void)m.GetVertexInfo(0); }},
        {"CountUnusedVertices", [](CZMeshSurface& m) { EXPECT_EQ(m.CountUnusedVertices(), 1); }},
        {"feature edges",
         [](CZMeshSurface& m) {
             m.SetUseCreaseAngle(true);
             CZGeometryLock lock(m, 0x18);
         }},
        {"GetVertexNormal",
         [](CZMeshSurface& m) {
             CZVector3 n;
             m.GetVertexNormal(4, n);
         }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        CZMeshSurface lazy, eager;
        ReadTwins({"both", Pyramid()}, lazy, eager);
        ASSERT_TRUE(lazy.AreFaceListsDue());
        read(lazy);
        read(eager);
        EXPECT_FALSE(lazy.AreFaceListsDue());
        EXPECT_TRUE(ListsAreLaidOutFromCorners(lazy));
        EXPECT_TRUE(SameMesh(lazy, eager));
    }
}

// Vertex normals need no lists: a mesh whose lists are due sums each
// vertex's face normals over the corners, face by face, and must come out
// bit for bit as its twin does from lists laid out in face order (a face
// that uses a vertex twice counts twice, a vertex without faces gets
// (0, 0, 1)); its lists stay due while the normals are made and read, and
// are then the same as the twin's.
TEST(MeshFaceLists, VertexNormalsLeaveTheListsDueAndMatchTheListsSums) {
    for (const MeshCase& c : MeshCases()) {
        SCOPED_TRACE(c.name);
        CZMeshSurface lazy, eager;
        ReadTwins(c, lazy, eager);
        const bool due = lazy.AreFaceListsDue();
        for (CZMeshSurface* m : {&lazy, &eager}) {
            CZGeometryLock lock(*m, zgeom::kReadVertexNormals);
        }
        EXPECT_EQ(lazy.AreFaceListsDue(), due);
        // Reading the stored normals back (as a shader packing its arrays
        // does) lays nothing out either.
        for (int32_t v = 0; v < lazy.GetVertexCount(); ++v) {
            CZVector3 n;
            lazy.GetVertexNormal(v, n);
            EXPECT_EQ(n.x, lazy.GetVertices()[static_cast<size_t>(v)].normal.x) << v;
        }
        EXPECT_EQ(lazy.AreFaceListsDue(), due);
        const auto a = lazy.GetVertices(), b = eager.GetVertices();
        ASSERT_EQ(a.size(), b.size());
        for (size_t v = 0; v < a.size(); ++v) {
            EXPECT_EQ(a[v].normal.x, b[v].normal.x) << v;
            EXPECT_EQ(a[v].normal.y, b[v].normal.y) << v;
            EXPECT_EQ(a[v].normal.z, b[v].normal.z) << v;
        }
        EXPECT_TRUE(SameMesh(lazy, eager));
    }
}

// ---------------------------------------------------------------------------
// Edits on lists that are still due

// An owner that reads the mesh's lists when told of vertices going: the
// lists are observable between the faces being freed and the vertices.
class ZListReadingShape : public CZTestShape {
public:
    void PropagateVerticesRemoved(int32_t n) override {
        CZTestShape::PropagateVerticesRemoved(n);
        for (int32_t v = 0; v < mesh->GetVertexCount(); ++v) {
            seen.push_back(ListOf(mesh->GetVertexTriangles(v)));
            seen.push_back(ListOf(mesh->GetVertexQuads(v)));
        }
    }

    const CZMeshSurface* mesh = nullptr;
    std::vector<std::vector<int32_t>> seen;
};

using Edit = std::function<void(CZMeshSurface&)>;

CZLongFArray LongList(std::initializer_list<int32_t> items) {
    CZLongFArray list;
    for (int32_t i : items) list.Append(i);
    return list;
}

// Under the lock a caller of the face operations holds.
Edit Locked(std::function<void(CZMeshSurface&)> edit) {
    return [edit](CZMeshSurface& m) {
        CZGeometryLock lock(m, zgeom::kRebuild);
        edit(m);
    };
}

std::vector<uint8_t> PyramidRecord() {
    return MeshRecord(Pyramid());
}

std::vector<std::pair<const char*, Edit>> Edits() {
    return {
        {"SetTriangleCorner", Locked([](CZMeshSurface& m) { m.SetTriangleCorner(0, 1, 3); })},
        {"SetQuadCorner", Locked([](CZMeshSurface& m) { m.SetQuadCorner(0, 2, 0); })},
        {"SetTriangle flipped", Locked([](CZMeshSurface& m) { m.SetTriangle(1, 0, 2, 3, true); })},
        {"SetQuad flipped", Locked([](CZMeshSurface& m) { m.SetQuad(0, 1, 2, 3, 0, true); })},
        {"SetQuadAsTriangles", Locked([](CZMeshSurface& m) { m.SetQuadAsTriangles(1, 3, 2, 1, 0, false); })},
        {"AddTriangles, one set", Locked([](CZMeshSurface& m) {
             m.AddTriangles(2);
             m.SetTriangle(m.GetTriangleCount() - 1, 4, 0, 2, false);
         })},
        {"AddTriangles then read", Locked([](CZMeshSurface& m) { m.AddTriangles(3); })},
        {"AddQuads", Locked([](CZMeshSurface& m) {
             m.AddQuads(1);
             m.SetQuad(m.GetQuadCount() - 1, 0, 1, 2, 3, false);
         })},
        {"TriangulateStrip", Locked([](CZMeshSurface& m) {
             const int32_t t = m.GetTriangleCount();
             m.AddTriangles(2);
             const std::array<int32_t, 4> w{0, 1, 2, 3};
             m.TriangulateStrip(t, w, false);
         })},
        {"a face batch", Locked([](CZMeshSurface& m) {
             m.BeginFaceBatch();
             m.SetTriangleCorner(2, 0, 0);
             m.SetQuadCorner(0, 0, 4);
             m.EndFaceBatch();
         })},
        {"RebuildVertexTriangleLists", [](CZMeshSurface& m) { m.RebuildVertexTriangleLists(); }},
        {"RebuildVertexQuadLists", [](CZMeshSurface& m) { m.RebuildVertexQuadLists(); }},
        {"RemoveTriangles", Locked([](CZMeshSurface& m) {
             const std::array<int32_t, 3> gone{2, 0, 99};
             m.RemoveTriangles(gone);
         })},
        {"RemoveTriangles, all", Locked([](CZMeshSurface& m) {
             std::vector<int32_t> gone(static_cast<size_t>(m.GetTriangleCount()));
             for (size_t t = 0; t < gone.size(); ++t) gone[t] = static_cast<int32_t>(t);
             m.RemoveTriangles(gone);
         })},
        {"RemoveQuads", Locked([](CZMeshSurface& m) {
             const std::array<int32_t, 1> gone{0};
             m.RemoveQuads(gone);
         })},
        {"RemoveFacesOfVertices", Locked([](CZMeshSurface& m) {
             const std::array<int32_t, 2> gone{1, 7};
             m.RemoveFacesOfVertices(gone);
         })},
        {"RemoveVertices",
         [](CZMeshSurface& m) {
             m.RemoveVertices(LongList({3, 1}));
         }},
        {"RemoveVertices, then more faces",
         [](CZMeshSurface& m) {
             m.RemoveVertices(LongList({0}));
             CZGeometryLock lock(m, zgeom::kRebuild);
             m.AddTriangles(1);
             m.SetTriangle(m.GetTriangleCount() - 1, 0, 1, 2, false);
         }},
        {"RemoveVertexAt", Locked([](CZMeshSurface& m) { m.RemoveVertexAt(2); })},
        {"RemoveVerticesAt", Locked([](CZMeshSurface& m) {
             const std::array<int32_t, 2> gone{0, 3};
             m.RemoveVerticesAt(gone);
         })},
        {"InsertVertices in front", Locked([](CZMeshSurface& m) { m.InsertVertices(2, 0); })},
        {"InsertVertices at the end",
         Locked([](CZMeshSurface& m) { m.InsertVertices(2, m.GetVertexCount()); })},
        {"DeleteVertexExtras of some", Locked([](CZMeshSurface& m) { m.DeleteVertexExtras(1, 2); })},
        {"DeleteVertexExtras of all",
         Locked([](CZMeshSurface& m) { m.DeleteVertexExtras(0, m.GetVertexCount() - 1); })},
        {"FlipFaces", [](CZMeshSurface& m) { m.FlipFaces(); }},
        {"FlipFaces twice",
         [](CZMeshSurface& m) {
             m.FlipFaces();
             m.FlipFaces();
         }},
        {"Subdivide", [](CZMeshSurface& m) { m.Subdivide(nullptr, 1); }},
        {"Subdivide marked",
         [](CZMeshSurface& m) {
             for (int32_t v = 0; v < m.GetVertexCount(); ++v) m.MarkParam(zgeomparam::kVertex, v);
             m.Subdivide(nullptr, 1);
             const CZLongFArray some = LongList({0, 1, 4});
             m.Subdivide(&some, 1);
         }},
        {"RemoveVertexAndFill",
         [](CZMeshSurface& m) {
             m.Subdivide(nullptr, 1);
             m.RemoveVertexAndFill(nullptr, 0.01f, 1.0f);
         }},
        {"ClearGeometry", Locked([](CZMeshSurface& m) { m.ClearGeometry(); })},
        {"ClearVertices", Locked([](CZMeshSurface& m) { m.ClearVertices(); })},
        {"ResetCustomParams", [](CZMeshSurface& m) { m.ResetCustomParams(); }},
        {"Reset", [](CZMeshSurface& m) { m.Reset(); }},
        {"read again", [](CZMeshSurface& m) { ReadRecord(m, PyramidRecord()); }},
        {"read part 2",
         [](CZMeshSurface& m) {
             CZMeshSurface source;
             ReadRecord(source, MeshRecord(Cube()));
             const std::vector<uint8_t> part = PartRecord(source);
             CZIMemoryStream in;
             ZOpenStream(in, part);
             EXPECT_EQ(m.ReadPartData(in, 2, 0, 0), 7);
         }},
        {"a failed read",
         [](CZMeshSurface& m) {
             std::vector<uint8_t> bytes = MeshRecord(Cube());
             bytes.resize(bytes.size() - 4);
             CZIMemoryStream in;
             ZOpenStream(in, bytes);
             EXPECT_LT(m.ReadData(in), 0);
         }},
        {"a failed read of faces alone",
         [](CZMeshSurface& m) {
             // No vertices, then a triangle over the first one's place and
             // the end of the stream where the quad count should be.
             ZBytes b;
             b.bits({true, false})
                 .u8('m')
                 .u8(0)
                 .bits({false, false, false, false, false, false, true})
                 .i32(0);
             b.u8(1).u8(1).u8(0).u8(0).floats({1.0471976f, 0.5235988f}).bits({true, false});
             b.u8(1).i32(1).u8(0).i32(0).i32(1).i32(2);
             CZIMemoryStream in;
             ZOpenStream(in, b.bytes);
             EXPECT_LT(m.ReadData(in), 0);
         }},
        {"CopyFrom a mesh of unset faces alone",
         [](CZMeshSurface& m) {
             CZMeshSurface other;
             other.AddTriangles(2);
             m.CopyFrom(other);
         }},
        {"CopyVertexExtras from a mesh without quads",
         [](CZMeshSurface& m) {
             for (const ZFaceSet& faces :
                  {Octahedron(), ZFaceSet{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}}}) {
                 CZMeshSurface other;
                 ReadRecord(other, MeshRecord(faces));
                 m.CopyVertexExtras(other);
             }
         }},
        {"CopyVertexExtras from a mesh due",
         [](CZMeshSurface& m) {
             CZMeshSurface other;
             ReadRecord(other, PyramidRecord());
             m.CopyVertexExtras(other);
         }},
        {"colour and normal modes", Locked([](CZMeshSurface& m) {
             m.SetColourMode(1);
             m.SetNormalMode(2);
             m.SetTriangleCorner(3, 0, 1);
         })},
    };
}

TEST(MeshFaceLists, EditsOnListsStillDueMatchEditsOnListsLaidOut) {
    ZFaceSet colouredGrid = Grid(12);  // enough vertices for a removal to go through the lists
    colouredGrid.colorMode = 1;
    const MeshCase cases[] = {{"both", Pyramid()},
                              {"triangles", Octahedron()},
                              {"face colours and corner coordinates", Coloured()},
                              {"a grid with face colours", colouredGrid},
                              {"corners that are not vertices", Pyramid(), true},
                              {"a face uses a vertex twice", Degenerate()}};
    for (const MeshCase& c : cases) {
        for (const auto& [name, edit] : Edits()) {
            SCOPED_TRACE(std::string(c.name) + ": " + name);
            ZListReadingShape lazyOwner, eagerOwner;
            CZMeshSurface lazy, eager;
            lazyOwner.mesh = &lazy;
            eagerOwner.mesh = &eager;
            ReadTwins(c, lazy, eager);
            ASSERT_TRUE(lazy.AreFaceListsDue());
            lazy.AddOwner(&lazyOwner);
            eager.AddOwner(&eagerOwner);
            edit(lazy);
            edit(eager);
            EXPECT_EQ(lazyOwner.changes, eagerOwner.changes) << "owners told alike";
            EXPECT_EQ(lazyOwner.seen, eagerOwner.seen) << "the lists as owners saw them";
            EXPECT_TRUE(SameMesh(lazy, eager));
            // The same edit again on lists laid out by then.
            edit(lazy);
            edit(eager);
            EXPECT_TRUE(SameMesh(lazy, eager));
        }
    }
}

// Copies take the source's lists (a copy of a mesh whose lists are due
// reads as a copy of one laid out), and the source stays whole.
TEST(MeshFaceLists, CopiesOfAMeshWhoseListsAreDue) {
    for (const MeshCase& c : MeshCases()) {
        SCOPED_TRACE(c.name);
        CZMeshSurface lazy, eager;
        ReadTwins(c, lazy, eager);
        CZMeshSurface fromLazy, fromEager;
        fromLazy.CopyFrom(lazy);
        fromEager.CopyFrom(eager);
        EXPECT_TRUE(SameMesh(fromLazy, fromEager));
        EXPECT_TRUE(SameMesh(lazy, eager));

        // UpdateFrom over a mesh whose own lists are due.
        CZMeshSurface target, twin;
        ReadRecord(target, MeshRecord(Cube()));
        ReadRecord(twin, MeshRecord(Cube()));
        twin.LayOutFaceLists();
        CZMeshSurface source, sourceTwin;
        ReadTwins(c, source, sourceTwin);
        target.UpdateFrom(source);
        twin.UpdateFrom(sourceTwin);
        EXPECT_TRUE(SameMesh(target, twin));
    }
}

// The vertices' extras copied between meshes with quads and without: the
// lists come over as the other holds them (a mesh without quads has an
// empty quad list at every vertex).
TEST(MeshFaceLists, ExtrasCopiedBetweenMeshesWithAndWithoutQuads) {
    const ZFaceSet withQuads = Pyramid(), without = Octahedron();  // six vertices each
    const ZFaceSet kinds[][2] = {
        {withQuads, without}, {without, withQuads}, {withQuads, Cube()}, {without, Cube()}};
    for (const auto& [target, source] : kinds) {
        CZMeshSurface mesh, other;
        ReadRecord(mesh, MeshRecord(target));
        ReadRecord(other, MeshRecord(source));
        const bool sameCount = mesh.GetVertexCount() == other.GetVertexCount();
        mesh.CopyVertexExtras(other);
        for (int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
            const bool copied = sameCount || v < other.GetVertexCount();
            EXPECT_EQ(ListOf(mesh.GetVertexTriangles(v)),
                      copied ? ListOf(other.GetVertexTriangles(v)) : std::vector<int32_t>{})
                << v;
            EXPECT_EQ(ListOf(mesh.GetVertexQuads(v)),
                      copied ? ListOf(other.GetVertexQuads(v)) : std::vector<int32_t>{})
                << v;
        }
    }
}

// Several threads read the lists of a mesh just read at once (as the ray
// tracer's threads and other viewers do): every one sees them whole.
TEST(MeshFaceLists, ConcurrentReadersAllSeeTheWholeLists) {
    const std::vector<uint8_t> bytes = MeshRecord(Grid(40));
    CZMeshSurface reference;
    ReadRecord(reference, bytes);
    reference.LayOutFaceLists();
    ASSERT_TRUE(ListsAreLaidOutFromCorners(reference));
    const int32_t n = reference.GetVertexCount();
    std::vector<std::vector<int32_t>> triangles(static_cast<size_t>(n)), quads(static_cast<size_t>(n));
    for (int32_t v = 0; v < n; ++v) {
        triangles[static_cast<size_t>(v)] = ListOf(reference.GetVertexTriangles(v));
        quads[static_cast<size_t>(v)] = ListOf(reference.GetVertexQuads(v));
    }

    constexpr int kThreads = 6;
    for (int round = 0; round < 8; ++round) {
        CZMeshSurface mesh;
        ReadRecord(mesh, bytes);
        ASSERT_TRUE(mesh.AreFaceListsDue());
        const CZMeshSurface& shared = mesh;
        std::latch start(kThreads);
        std::vector<int> wrong(kThreads, 0);
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k) {
            threads.emplace_back([&, k] {
                start.arrive_and_wait();
                // Each starts at another vertex and reads through a
                // different reader, so that they meet mid-layout.
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t v = (i + k * 97) % n;
                    std::span<const int32_t> t, q;
                    if (k % 2 == 0) {
                        t = shared.GetVertexTriangles(v);
                        q = shared.GetVertexQuads(v);
                    } else {
                        const auto info = shared.GetVertexInfo(v);
                        t = info->triangles;
                        q = info->quads;
                    }
                    if (ListOf(t) != triangles[static_cast<size_t>(v)] ||
                        ListOf(q) != quads[static_cast<size_t>(v)])
                        ++wrong[static_cast<size_t>(k)];
                }
            });
        }
        for (std::thread& t : threads) t.join();
        for (int k = 0; k < kThreads; ++k) EXPECT_EQ(wrong[static_cast<size_t>(k)], 0) << "thread " << k;
        EXPECT_FALSE(mesh.AreFaceListsDue());
    }
}

}  // namespace mesh_face_lists_test
