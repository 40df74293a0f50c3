#include "geometry/meshes/MeshSurface.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshLowRes.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/geometry/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

namespace mesh_surface_test {

using namespace zmeshparam;

constexpr float kPi = 3.1415927f;
using namespace zmeshtest;

CZLongFArray ListOfVertices(std::initializer_list<int32_t> items) {
    CZLongFArray list;
    for (int32_t i : items) list.Append(i);
    return list;
}

// ---------------------------------------------------------------------------
// Hand-assembled records

// The entity's data: name "m", no custom parameters (one flag byte before
// version 1.5.123, two packed bits after).
ZBytes EntityHead(bool oldForm) {
    return oldForm ? ZBytes().u8(1).u8('m').u8(0) : ZBytes().bits({true, false}).u8('m').u8(0);
}

ZBytes GeometryHead(bool colors, bool uvs, bool frozen = false, bool withVertices = true) {
    return ZBytes().bits({false, colors, uvs, false, frozen, false, withVertices});
}

// Single-sided, the three modes, crease and second angles, smooth and use
// crease angle.
ZBytes MeshHead(int normalMode, int colorMode, int texMode, bool smooth = true, bool useCrease = false) {
    return ZBytes()
        .u8(1)
        .u8(static_cast<uint32_t>(normalMode))
        .u8(static_cast<uint32_t>(colorMode))
        .u8(static_cast<uint32_t>(texMode))
        .floats({1.0471976f, 0.5235988f})
        .bits({smooth, useCrease});
}

int32_t Read(CZMeshSurface& mesh, const std::vector<uint8_t>& bytes, int16_t major = 5, int16_t minor = 0,
             int16_t build = 7) {
    CZIMemoryStream in;
    ZOpenStream(in, bytes, major, minor, build);
    const int32_t result = mesh.ReadData(in);
    if (result >= 0) {
        EXPECT_EQ(in.BytesRemaining(), 0);
    }
    return result;
}

std::vector<uint8_t> Write(CZMeshSurface& mesh, int32_t phase = 0) {
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    out.SetPhase(phase);
    EXPECT_EQ(mesh.WriteData(out), 7);
    return out.Bytes();
}

// Version 1.0.808: two triangles with face colours; the face records are the
// colours alone.
std::vector<uint8_t> OldColoredTriangles() {
    return EntityHead(true)
        .append(GeometryHead(false, false))
        .i32(4)
        .floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0})
        .append(MeshHead(1, 1, 0))
        .u8(1)
        .i32(2)
        .floats({1, 0, 0, 1})
        .floats({0, 0, 1, 0.5f})
        .i32(0)
        .i32(1)
        .i32(2)
        .i32(0)
        .i32(2)
        .i32(3)
        .i32(0)
        .bytes;
}

// The current form: vertex colours and texture coordinates, per-corner
// texture coordinates on the triangle, one triangle and one quad.
std::vector<uint8_t> CurrentWithExtras() {
    return EntityHead(false)
        .append(GeometryHead(true, true))
        .i32(5)
        .floats({0, 0, 0, 1, 0, 0, 1, 0, 0})
        .floats({1, 0, 0, 0, 1, 0, 1, 1, 0})
        .floats({1, 1, 0, 0, 0, 1, 1, 1, 1})
        .floats({0, 1, 0, 1, 1, 1, 1, 0, 1})
        .floats({2, 0, 0, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f})
        .append(MeshHead(2, 2, 3, true, true))
        .u8(1)
        .i32(1)
        .u8(1)
        .floats({0, 0, 1, 0, 0.5f, 1})
        .i32(1)
        .i32(4)
        .i32(2)
        .i32(1)
        .u8(0)
        .i32(0)
        .i32(1)
        .i32(2)
        .i32(3)
        .bytes;
}

TEST(MeshSurface, AnOldRecordWithFaceColoursReads) {
    CZMeshSurface mesh;
    ASSERT_EQ(Read(mesh, OldColoredTriangles(), 1, 0, 808), 7);
    EXPECT_STREQ(mesh.GetNameText(), "m");
    ASSERT_EQ(mesh.GetVertexCount(), 4);
    EXPECT_EQ(mesh.GetVertices()[2].position, (CZVector3{1, 1, 0}));
    ASSERT_EQ(mesh.GetTriangleCount(), 2);
    EXPECT_EQ(mesh.GetTriangles()[1], (Tri{0, 2, 3}));
    EXPECT_EQ(mesh.GetColourMode(), 1);
    EXPECT_TRUE(mesh.GetFaceColor(0).IsEqual(CZColor(1, 0, 0, 1)));
    EXPECT_TRUE(mesh.GetFaceColor(1).IsEqual(CZColor(0, 0, 1, 0.5f)));
    EXPECT_EQ(mesh.GetTriangleRecords().GetCornerUVs(0), nullptr);
    // Every vertex lists the triangles that use it.
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(0)->triangles), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(1)->triangles), (std::vector<int32_t>{0}));
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(3)->triangles), (std::vector<int32_t>{1}));
}

TEST(MeshSurface, ACurrentRecordWithPerVertexExtrasReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> record = CurrentWithExtras();
    CZMeshSurface mesh;
    ASSERT_EQ(Read(mesh, record), 7);
    ASSERT_EQ(mesh.GetVertexCount(), 5);
    EXPECT_TRUE(mesh.HasVertexColors());
    EXPECT_TRUE(mesh.HasVertexUVs());
    EXPECT_TRUE(mesh.GetVertexColor(4).IsEqual(CZColor(0.5f, 0.5f, 0.5f, 1)));
    EXPECT_EQ(mesh.GetVertexUV(4).x, 0.5f);
    EXPECT_EQ(mesh.GetNormalMode(), 2);
    EXPECT_EQ(mesh.GetColourMode(), 2);
    EXPECT_EQ(mesh.GetTexCoordMode(), 3);
    EXPECT_TRUE(mesh.UsesCreaseAngle());
    ASSERT_EQ(mesh.GetTriangleCount(), 1);
    ASSERT_EQ(mesh.GetQuadCount(), 1);
    EXPECT_EQ(mesh.GetTriangles()[0], (Tri{1, 4, 2}));
    EXPECT_EQ(mesh.GetQuads()[0], (Quad{0, 1, 2, 3}));
    // Normal mode 2 gives every face its corner normals.
    EXPECT_NE(mesh.GetTriangleRecords().GetCornerNormals(0), nullptr);
    EXPECT_NE(mesh.GetQuadRecords().GetCornerNormals(0), nullptr);
    // Corner texture coordinates: the triangle's own, the quad's from its vertices.
    CZVector2 uv;
    mesh.GetVct2AtSub(kCornerTexCoord, 0, 2, 0, uv);
    EXPECT_EQ(uv, (CZVector2{0.5f, 1}));
    mesh.GetVct2AtSub(kCornerTexCoord, 1, 3, 0, uv);
    EXPECT_EQ(uv, (CZVector2{0, 1})) << "vertex 3 has its own coordinate";
    EXPECT_TRUE(mesh.GetBoolAt(kHasCornerTexCoords, 0));
    EXPECT_FALSE(mesh.GetBoolAt(kHasCornerTexCoords, 1));
    EXPECT_EQ(mesh.GetElementArity(kCornerTexCoord, 1), 4);
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(1)->triangles), (std::vector<int32_t>{0}));
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(1)->quads), (std::vector<int32_t>{0}));
    EXPECT_EQ(mesh.CountUnusedVertices(), 0);

    EXPECT_EQ(Write(mesh), record);
}

TEST(MeshSurface, ACubeOfQuadsReadsAndWritesBackByteForByte) {
    CZMeshSurface cube;
    MakeCube(cube);
    const std::vector<uint8_t> written = Write(cube);
    // The same record by hand.
    ZBytes expected = EntityHead(false).append(GeometryHead(false, false)).i32(8);
    for (const CZVertex& v : cube.GetVertices()) expected.floats({v.position.x, v.position.y, v.position.z});
    expected.append(MeshHead(1, 0, 0)).u8(1).i32(0).i32(6);
    for (int i = 0; i < 6; ++i) expected.u8(0);
    for (const Quad& q : cube.GetQuads())
        for (int32_t v : q) expected.i32(v);
    cube.SetName("m");
    EXPECT_EQ(Write(cube), expected.bytes);

    CZMeshSurface copy;
    ASSERT_EQ(Read(copy, expected.bytes), 7);
    EXPECT_EQ(copy.GetQuadCount(), 6);
    EXPECT_TRUE(copy.GetBool(kClosed));
    EXPECT_EQ(copy.GetLong(kEdgeCount, 0), 12);
    EXPECT_EQ(Write(copy), expected.bytes);
    EXPECT_NE(written, expected.bytes) << "the unnamed cube wrote an empty name";
}

// The whole-stream writer, with the data in a part 2 record.
TEST(MeshSurface, PartTwoDataArrivesLaterAndReplacesTheEmptyMainRecord) {
    CZMeshSurface source;
    source.SetName("m");
    AddVertices(source, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    AddFaces(source, {{0, 1, 2}}, {{0, 1, 3, 2}});
    source.SetColourMode(1);
    source.SetBool(zgeomparam::kDataInPart2, true);

    // Main record: vertex count 0, faces present with none, modes 0, frozen.
    const std::vector<uint8_t> main = Write(source, 2);
    const std::vector<uint8_t> expectedMain = EntityHead(false)
                                                  .append(GeometryHead(false, false, true))
                                                  .i32(0)
                                                  .append(MeshHead(1, 0, 0))
                                                  .u8(1)
                                                  .i32(0)
                                                  .i32(0)
                                                  .bytes;
    EXPECT_EQ(main, expectedMain);
    EXPECT_EQ(source.GetLowResCopy(), nullptr) << "the copy lives only for the write";

    CZOMemoryStream partOut;
    partOut.SetVersion(5, 0, 7, 0);
    uint8_t flag = 1;
    ASSERT_EQ(source.WritePartData(partOut, 2, 0, 0, flag), 7);
    const std::vector<uint8_t> expectedPart = ZBytes()
                                                  .bits({false, false, false, false, false, false})
                                                  .i32(4)
                                                  .floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0})
                                                  .u8(1)
                                                  .u8(0)
                                                  .u8(1)
                                                  .i32(1)
                                                  .floats({0.7f, 0.7f, 0.7f, 1})
                                                  .u8(0)
                                                  .i32(0)
                                                  .i32(1)
                                                  .i32(2)
                                                  .i32(1)
                                                  .floats({0.7f, 0.7f, 0.7f, 1})
                                                  .u8(0)
                                                  .i32(0)
                                                  .i32(1)
                                                  .i32(3)
                                                  .i32(2)
                                                  .bytes;
    EXPECT_EQ(partOut.Bytes(), expectedPart);

    CZMeshSurface mesh;
    ASSERT_EQ(Read(mesh, main), 7);
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_TRUE(mesh.IsFrozen());
    for (int pass = 0; pass < 2; ++pass) {
        CZIMemoryStream in;
        ZOpenStream(in, expectedPart);
        ASSERT_EQ(mesh.ReadPartData(in, 2, 0, 0), 7);
        EXPECT_EQ(in.BytesRemaining(), 0);
        // Reading the part again leaves one copy of the data.
        EXPECT_EQ(mesh.GetVertexCount(), 4) << pass;
        EXPECT_EQ(mesh.GetTriangleCount(), 1) << pass;
        EXPECT_EQ(mesh.GetQuadCount(), 1) << pass;
    }
    EXPECT_TRUE(mesh.IsLoaded());
    EXPECT_EQ(mesh.GetColourMode(), 1);
    EXPECT_TRUE(mesh.GetFaceColor(1).IsEqual(CZColor(0.7f, 0.7f, 0.7f, 1)));
    EXPECT_EQ(mesh.GetQuads()[0], (Quad{0, 1, 3, 2}));
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(0)->quads), (std::vector<int32_t>{0}));
    EXPECT_TRUE(mesh.GetStaleFlags().edges);
    // A part other than 2 leaves the mesh alone.
    CZIMemoryStream empty;
    EXPECT_EQ(mesh.ReadPartData(empty, 3, 0, 0), 5555);
    EXPECT_EQ(mesh.GetVertexCount(), 4);
}

// A small mesh read into an empty one keeps its arrays in one block; a mesh
// built in code keeps each in its own. Both must hold the same mesh: the
// same state, the same bytes written back, the same owners told, also where
// arrays outgrow the block (more faces than a closed surface of that many
// vertices has, face colours, corner coordinates), where the mesh is read
// again into the same block, and where edits move arrays out of it.
::testing::AssertionResult SameMesh(CZMeshSurface& a, CZMeshSurface& b) {
    if (PartRecord(a) != PartRecord(b)) return ::testing::AssertionFailure() << "part records differ";
    if (Write(a) != Write(b)) return ::testing::AssertionFailure() << "main records differ";
    if (!FaceListsMatchCorners(a)) return ::testing::AssertionFailure() << "lists of the first";
    for (int32_t v = 0; v < a.GetVertexCount(); ++v) {
        // Lists in the same order, not only the same entries.
        if (ListOf(a.GetVertexInfo(v)->triangles) != ListOf(b.GetVertexInfo(v)->triangles) ||
            ListOf(a.GetVertexInfo(v)->quads) != ListOf(b.GetVertexInfo(v)->quads))
            return ::testing::AssertionFailure() << "lists of vertex " << v;
    }
    for (int32_t f = 0; f < a.GetFaceCount(); ++f)
        if (!a.GetFaceColor(f).IsEqual(b.GetFaceColor(f)))
            return ::testing::AssertionFailure() << "colour " << f;
    return ::testing::AssertionSuccess();
}

TEST(MeshSurface, SmallMeshReadIntoOneBlockIsTheMeshWritten) {
    for (const bool spills : {false, true}) {
        SCOPED_TRACE(spills ? "arrays outgrow the block" : "arrays fit the block");
        CZMeshSurface source;
        MakeOctahedron(source);  // 6 vertices, 8 triangles: a closed surface
        if (spills) {
            AddFaces(source, {{0, 2, 4}}, {{0, 2, 1, 3}});
            source.SetColourMode(1);
            source.SetTexCoordMode(2);
            CZGeometryLock lock(source, zgeom::kRebuild);
            source.SetTriangleCornerUVs(3, {0, 0}, {1, 0}, {0, 1}, false);
        }
        const std::vector<uint8_t> part = PartRecord(source);

        CZTestShape owner;
        CZMeshSurface mesh;
        mesh.AddOwner(&owner);
        for (int pass = 0; pass < 2; ++pass) {
            CZIMemoryStream in;
            ZOpenStream(in, part);
            ASSERT_EQ(mesh.ReadPartData(in, 2, 0, 0), 7);
            EXPECT_GT(mesh.GetSmallBlock().GetCapacity(), 0u);
            EXPECT_EQ(mesh.GetSmallBlock().GetLivePieces() > 0, true);
            EXPECT_EQ(source.GetSmallBlock().GetCapacity(), 0u) << "built in code: arrays of their own";
            EXPECT_TRUE(SameMesh(mesh, source)) << pass;
            EXPECT_EQ(PartRecord(mesh), part);
        }
        // Told of the six vertices, then of their removal and the six again.
        EXPECT_EQ(owner.changes, (std::vector<int32_t>{6, -6, 6}));

        // The same edits on both: arrays leave the block as they grow.
        for (CZMeshSurface* m : {&mesh, &source}) {
            AddVertices(*m, {{2, 2, 2}, {3, 3, 3}});
            AddFaces(*m, {{6, 7, 0}, {1, 6, 7}}, {{0, 1, 6, 7}});
            m->RemoveVertices(ListOfVertices({2, 5}));
            m->BuildEdges(true);
        }
        EXPECT_TRUE(SameMesh(mesh, source));
        EXPECT_EQ(mesh.GetEdgeCount(), source.GetEdgeCount());
        // A copy of the read mesh is the same mesh again.
        CZMeshSurface copy;
        copy.CopyFrom(mesh);
        EXPECT_TRUE(SameMesh(copy, source));
        // Emptied, every piece is back in the block.
        mesh.ClearGeometry();
        EXPECT_EQ(mesh.GetSmallBlock().GetLivePieces(), 0u);
        EXPECT_EQ(mesh.GetSmallBlock().GetUsed(), 0u);
    }
}

// Clearing answers "holds nothing" without visiting every array; whatever
// the mesh held, it is empty afterwards, its kept positions' presence stays,
// and vertices added next get kept positions exactly when it is present.
TEST(MeshSurface, ClearingEmptiesTheMeshWhateverItHeld) {
    struct Case {
        const char* name;
        bool kept;
        void (*fill)(CZMeshSurface&);
    };
    const Case cases[] = {
        {"just made", false, [](CZMeshSurface&) {}},
        {"kept positions without vertices", true, [](CZMeshSurface& m) { m.CreateSeparatePositions(); }},
        {"vertices only", false,
         [](CZMeshSurface& m) {
             AddVertices(m, {{0, 0, 0}, {1, 0, 0}});
         }},
        {"vertices with kept positions", true,
         [](CZMeshSurface& m) {
             AddVertices(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
             m.CreateSeparatePositions();
         }},
        {"faces and edges", false,
         [](CZMeshSurface& m) {
             AddVertices(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
             AddFaces(m, {{0, 1, 2}}, {{0, 1, 3, 2}});
             m.BuildEdges(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZMeshSurface mesh;
        c.fill(mesh);
        mesh.ClearGeometry();
        EXPECT_EQ(mesh.GetVertexCount(), 0);
        EXPECT_EQ(mesh.GetFaceCount(), 0);
        EXPECT_TRUE(mesh.GetKeptPositions().empty());
        EXPECT_TRUE(mesh.GetEdges().empty());
        EXPECT_EQ(mesh.HasKeptPositions(), c.kept);
        EXPECT_EQ(mesh.GetLockDepth(), 0);
        AddVertices(mesh, {{2, 2, 2}, {3, 3, 3}});
        EXPECT_EQ(mesh.GetKeptPositions().size(), c.kept ? 2u : 0u);
    }
}

// ---------------------------------------------------------------------------
// Hostile records

std::vector<uint8_t> OneTriangle(int32_t count, Tri corners, int32_t vertices = 3) {
    ZBytes bytes = EntityHead(false).append(GeometryHead(false, false)).i32(vertices);
    for (int32_t i = 0; i < vertices; ++i) bytes.floats({static_cast<float>(i), 0, 0});
    bytes.append(MeshHead(1, 0, 0)).u8(1).i32(count).u8(0);
    for (int32_t v : corners) bytes.i32(v);
    return bytes.i32(0).bytes;
}

// Whatever a failed read left, the mesh can still be locked, drawn and cleared.
void ExpectUsable(CZMeshSurface& mesh) {
    CZRecordingPort port;
    mesh.Draw(nullptr, nullptr, port);
    EXPECT_GE(mesh.CountUnusedVertices(), 0);
    mesh.BuildEdges(true);
    for (const CZMeshEdge& e : mesh.GetEdges()) {
        EXPECT_GE(e.low, 0);
        EXPECT_LT(e.high, mesh.GetVertexCount());
    }
    mesh.ClearGeometry();
    EXPECT_EQ(mesh.GetLockDepth(), 0);
}

TEST(MeshSurface, HostileFaceBlocksFailCleanly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    Case cases[] = {
        {"corner index equal to the vertex count", OneTriangle(1, {0, 1, 3})},
        {"negative corner index", OneTriangle(1, {-1, 1, 2})},
        {"negative triangle count", OneTriangle(-1, {0, 1, 2})},
        {"triangle count past the bytes", OneTriangle(1000, {0, 1, 2})},
        {"triangle count at the 32-bit limit", OneTriangle(0x7FFFFFFF, {0, 1, 2})},
        {"vertex count past the bytes", OneTriangle(1, {0, 1, 2}, 3)},
    };
    // The last case claims 255 more vertices than it carries.
    cases[5].bytes[4] = 0xFF;
    for (const Case& c : cases) {
        CZMeshSurface mesh;
        EXPECT_EQ(Read(mesh, c.bytes), -4) << c.name;
        ExpectUsable(mesh);
    }
    // The valid form of the same record reads.
    CZMeshSurface mesh;
    EXPECT_EQ(Read(mesh, OneTriangle(1, {0, 1, 2})), 7);
}

TEST(MeshSurface, EveryTruncationOfARecordFailsCleanly) {
    const std::vector<uint8_t> record = CurrentWithExtras();
    for (size_t n = 0; n < record.size(); ++n) {
        const std::vector<uint8_t> prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
        CZMeshSurface mesh;
        EXPECT_LT(Read(mesh, prefix), 0) << n;
        ExpectUsable(mesh);
    }
}

TEST(MeshSurface, EveryTruncationOfAPartTwoRecordFailsCleanly) {
    CZMeshSurface source;
    MakeCube(source);
    source.SetColourMode(1);
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    uint8_t flag = 0;
    ASSERT_EQ(source.WritePartData(out, 2, 0, 0, flag), 7);
    const std::vector<uint8_t>& part = out.Bytes();
    for (size_t n = 0; n < part.size(); ++n) {
        const std::vector<uint8_t> prefix(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
        CZMeshSurface mesh;
        CZIMemoryStream in;
        ZOpenStream(in, prefix);
        EXPECT_EQ(mesh.ReadPartData(in, 2, 0, 0), -4) << n;
        EXPECT_FALSE(mesh.IsLoaded());
        ExpectUsable(mesh);
    }
}

TEST(MeshSurface, CorruptedBytesNeverBreakTheMesh) {
    const std::vector<uint8_t> record = CurrentWithExtras();
    for (size_t i = 0; i < record.size(); ++i) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
            std::vector<uint8_t> bytes = record;
            bytes[i] = value;
            CZMeshSurface mesh;
            CZIMemoryStream in;
            ZOpenStream(in, bytes);
            // Corrupted bytes may be refused or read: the mesh must stay whole either way.
            (void)mesh.ReadData(in);
            for (const Tri& t : mesh.GetTriangles())
                for (int32_t v : t) EXPECT_LT(v, mesh.GetVertexCount()) << i;
            ExpectUsable(mesh);
        }
    }
}

// ---------------------------------------------------------------------------
// Modes

TEST(MeshSurface, TheCreaseAngleStaysWithinZeroAndPi) {
    CZMeshSurface mesh;
    mesh.SetCreaseAngle(4.0f);
    EXPECT_EQ(mesh.GetFloat(kCreaseAngle, 0), kPi);
    mesh.SetFloat(kCreaseAngle, 0, -1.0f);
    EXPECT_EQ(mesh.GetCreaseAngle(), 0.0f);
    mesh.SetCreaseAngle(0.0f);
    EXPECT_EQ(mesh.GetChangeCounter(ZGeomCounter::NormalSettings), 2) << "an equal angle changes nothing";
}

TEST(MeshSurface, SmoothAndCreaseFlagsPickTheNormalMode) {
    CZMeshSurface mesh;
    MakeCube(mesh);
    mesh.SetBool(kSmooth, false);
    EXPECT_EQ(mesh.GetNormalMode(), 0);
    mesh.SetBool(kUseCreaseAngle, true);
    EXPECT_EQ(mesh.GetNormalMode(), 0) << "not smooth: only the flag is stored";
    EXPECT_TRUE(mesh.UsesCreaseAngle());
    mesh.SetSmooth(true);
    EXPECT_EQ(mesh.GetNormalMode(), 2);
    for (size_t q = 0; q < mesh.GetQuadRecords().size(); ++q)
        EXPECT_NE(mesh.GetQuadRecords().GetCornerNormals(q), nullptr);
    mesh.SetUseCreaseAngle(false);
    EXPECT_EQ(mesh.GetNormalMode(), 1);
    for (size_t q = 0; q < mesh.GetQuadRecords().size(); ++q)
        EXPECT_EQ(mesh.GetQuadRecords().GetCornerNormals(q), nullptr);
    // A mode beyond the known ones keeps the flags.
    mesh.SetNormalMode(7);
    EXPECT_TRUE(mesh.IsSmooth());
    EXPECT_FALSE(mesh.UsesCreaseAngle());
    // Per-face blocks are freed only where the mode says they exist.
    mesh.GetQuadRecords().EnsureCornerNormals(0);
    mesh.FreeAllCornerNormals();
    EXPECT_NE(mesh.GetQuadRecords().GetCornerNormals(0), nullptr);
}

TEST(MeshSurface, FaceColoursStartWithTheDrawColourAndCarryMarks) {
    CZMeshSurface mesh;
    MakeCube(mesh);
    const int32_t modes = mesh.GetChangeCounter(ZGeomCounter::Modes);
    mesh.SetLong(kColorMode, 0, 1);
    EXPECT_EQ(mesh.GetChangeCounter(ZGeomCounter::Modes), modes + 1);
    EXPECT_EQ(mesh.GetParamCount(kFaceColor), 6);
    CZColor c;
    mesh.GetColorAt(kFaceColor, 5, 0, c);
    EXPECT_TRUE(c.IsEqual(CZColor(0.7f, 0.7f, 0.7f, 1))) << "no owners, no default material";
    mesh.SetColorAt(kFaceColor, 2, 0, CZColor(0, 1, 0, 1));
    mesh.GetColorAt(kFaceColor, 2, 0, c);
    EXPECT_TRUE(c.IsEqual(CZColor(0, 1, 0, 1)));
    mesh.GetColorAt(kFaceColor, 6, 0, c);
    EXPECT_TRUE(c.IsEqual(CZColor(0, 0, 0, 1))) << "past the last face";

    CZEntityAddr link;
    link.SetParamElement(&mesh, kFaceColor, 3);
    mesh.MarkParam(kFaceColor, 3);
    mesh.MarkParam(kFaceColor, 3);
    EXPECT_EQ(mesh.GetMarkedFaceCount(), 1);
    EXPECT_TRUE(mesh.IsParamMarked(kFaceColor, 3));
    EXPECT_TRUE(mesh.HasMarkedParams());
    EXPECT_EQ(mesh.MarkParam(kFaceColor, 6), -1);

    // Per-vertex colours: the face colours, their marks and links go.
    mesh.SetColourMode(2);
    EXPECT_EQ(mesh.GetMarkedFaceCount(), 0);
    EXPECT_FALSE(mesh.HasMarkedParams());
    EXPECT_TRUE(link.IsEmpty());
    for (size_t q = 0; q < mesh.GetQuadRecords().size(); ++q)
        EXPECT_EQ(mesh.GetQuadRecords().GetColor(q), nullptr);
    EXPECT_TRUE(mesh.HasVertexColors());
    EXPECT_TRUE(mesh.GetVertexColor(7).IsEqual(CZColor(0.7f, 0.7f, 0.7f, 1)));
    mesh.SetColourMode(0);
    EXPECT_FALSE(mesh.HasVertexColors());
}

TEST(MeshSurface, TextureCoordinateModesAndTheGenerationFlag) {
    CZMeshSurface mesh;
    MakeCube(mesh);
    mesh.SetTexCoordMode(1);
    EXPECT_TRUE(mesh.HasVertexUVs());
    EXPECT_TRUE(mesh.GetStaleFlags().texCoordsToGenerate);
    // A writer of texture coordinates in a generated mode leaves them
    // generated, even when the same bracket changed the topology.
    { CZGeometryLock lock(mesh, 0x208000); }
    EXPECT_FALSE(mesh.GetStaleFlags().texCoordsToGenerate);
    { CZGeometryLock lock(mesh, zgeom::kWriteTopology); }
    EXPECT_TRUE(mesh.GetStaleFlags().texCoordsToGenerate);

    mesh.SetTexCoordMode(2);
    EXPECT_FALSE(mesh.HasVertexUVs());
    mesh.GetQuadRecords().EnsureCornerUVs(0);
    mesh.SetTexCoordSource(1, 0);
    EXPECT_EQ(mesh.GetTexCoordMode(), 1);
    EXPECT_EQ(mesh.GetQuadRecords().GetCornerUVs(0), nullptr) << "leaving mode 2 frees the corner blocks";
    mesh.SetTexCoordSource(3, 2);
    EXPECT_EQ(mesh.GetTexCoordMode(), 2);
    EXPECT_EQ(mesh.GetTexCoordArgument(), 2);
    mesh.SetTexCoordSource(4, 0);
    EXPECT_EQ(mesh.GetTexCoordSource(), 3) << "kind 4 changes nothing";
    EXPECT_EQ(mesh.GetLong(kTexCoordMode, 0), 2);
    mesh.SetLong(kTexCoordMode, 0, 0);
    EXPECT_EQ(mesh.GetTexCoordMode(), 2) << "read only";
}

TEST(MeshSurface, UnfreezingDropsColoursAndPerCornerCoordinates) {
    CZMeshSurface mesh;
    MakeCube(mesh);
    mesh.SetColourMode(1);
    mesh.SetTexCoordMode(3);
    mesh.SetFrozen(true);
    const int32_t parameters = mesh.GetChangeCounter(ZGeomCounter::Parameters);
    mesh.SetFrozen(false);
    EXPECT_EQ(mesh.GetColourMode(), 0);
    EXPECT_EQ(mesh.GetTexCoordMode(), 1);
    EXPECT_EQ(mesh.GetChangeCounter(ZGeomCounter::Parameters), parameters + 1);
}

// ---------------------------------------------------------------------------
// Faces, edges and drawing

TEST(MeshSurface, CornersMoveFacesBetweenTheVertexLists) {
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    mesh.AddTriangles(2);
    EXPECT_EQ(mesh.GetTriangles()[1], (Tri{-1, -1, -1})) << "new faces start unset";
    mesh.SetTriangle(0, 0, 1, 2, true);
    EXPECT_EQ(mesh.GetTriangles()[0], (Tri{0, 2, 1}));
    mesh.SetTriangle(1, 0, 0, 3, false);  // a face may use a vertex twice
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(0)->triangles), (std::vector<int32_t>{0, 1, 1}));
    mesh.SetTriangleCorner(1, 1, 2);
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(0)->triangles), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(2)->triangles), (std::vector<int32_t>{0, 1}));
    mesh.AddQuads(1);
    mesh.SetQuad(0, 0, 1, 3, 2, true);
    EXPECT_EQ(mesh.GetQuads()[0], (Quad{0, 2, 3, 1}));
    EXPECT_EQ(mesh.GetLong(kFaceCount, 0), 3);
}

TEST(MeshSurface, TheEdgeListRecordsTwoFacesPerEdge) {
    CZMeshSurface mesh;
    EXPECT_FALSE(mesh.GetBool(kClosed)) << "no edges";
    // Three triangles on the edge (0, 1), then a quad.
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {1, 1, 1}});
    AddFaces(mesh, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, {{1, 5, 2, 4}});
    { CZGeometryLock lock(mesh, zgeom::kReadFaceEdges); }
    std::span<const CZMeshEdge> edges = mesh.GetEdges();
    ASSERT_EQ(edges.size(), 10u);
    EXPECT_EQ(edges[0].low, 0);
    EXPECT_EQ(edges[0].high, 1);
    EXPECT_EQ(edges[0].firstFace, 0);
    EXPECT_EQ(edges[0].secondFace, 1) << "the third face is not recorded";
    EXPECT_EQ(mesh.GetTriangleEdges()[2][0], 0);
    EXPECT_EQ(mesh.GetQuadEdges()[0], (Quad{7, 8, 9, 5}));
    EXPECT_EQ(edges[7].firstFace, 3) << "quads follow the triangles";
    EXPECT_EQ(edges[5].secondFace, 3);
    EXPECT_EQ(mesh.GetBoundaryEdgeCount(), 8);
    EXPECT_FALSE(mesh.GetBool(kClosed)) << "open";
    EXPECT_EQ(ListOf(mesh.GetVertexInfo(0)->edges), (std::vector<int32_t>{0, 2, 3, 6}));
    EXPECT_FALSE(mesh.GetStaleFlags().faceEdges);

    CZMeshSurface cube;
    MakeCube(cube);
    EXPECT_TRUE(cube.GetBool(kClosed));
    EXPECT_EQ(cube.GetLong(kEdgeCount, 0), 12);
}

// Edges and their counts are kept apart from the mesh until they are first
// built; before that, and across copies and vertex edits on either side of
// that moment, the mesh answers as one whose edges were never built.
TEST(MeshSurface, EdgesBuiltLateAnswerAsEdgesBuiltEarly) {
    CZMeshSurface fresh;
    AddVertices(fresh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    AddFaces(fresh, {{0, 1, 2}, {2, 1, 3}}, {});
    EXPECT_EQ(fresh.GetEdgeCount(), 0);
    EXPECT_EQ(fresh.GetBoundaryEdgeCount(), 0);
    EXPECT_TRUE(fresh.GetTriangleEdges().empty());
    EXPECT_TRUE(fresh.GetQuadEdges().empty());
    EXPECT_TRUE(fresh.GetVertexEdges(1).empty());
    EXPECT_TRUE(fresh.GetVertexInfo(1)->edges.empty());
    EXPECT_EQ(fresh.GetFeatureEdgeCount(), -1);
    EXPECT_EQ(fresh.GetFeatureVertexCount(), -1);
    EXPECT_EQ(fresh.GetFeatureFaceUses(), -1);
    EXPECT_FALSE(fresh.HasKdTree());
    fresh.ReleaseKdTree();
    fresh.ForgetKdTree();
    EXPECT_FALSE(fresh.HasKdTree());

    // A copy of a mesh that never built edges into one that did drops them
    // and its feature counts, as a copy of an empty edge list would.
    CZMeshSurface built;
    MakeCube(built);
    { CZGeometryLock lock(built, zgeom::kReadEdges | zgeom::kReadFeatureEdges); }
    ASSERT_EQ(built.GetEdgeCount(), 12);
    ASSERT_GE(built.GetFeatureEdgeCount(), 0);
    CZMeshSurface target;
    MakeCube(target);
    { CZGeometryLock lock(target, zgeom::kReadEdges | zgeom::kReadFeatureEdges); }
    {
        CZGeometryLock lock(target, zgeom::kRebuild);
        target.ClearGeometry();
    }
    EXPECT_EQ(target.GetEdgeCount(), 0);
    target.CopyFrom(fresh);
    EXPECT_EQ(target.GetEdgeCount(), 0);
    EXPECT_EQ(target.GetFeatureEdgeCount(), -1);
    EXPECT_TRUE(target.GetVertexInfo(1)->edges.empty());

    // The other way round the copy takes the built edges and counts.
    CZMeshSurface late;
    late.CopyFrom(built);
    EXPECT_EQ(late.GetEdgeCount(), 12);
    EXPECT_EQ(late.GetFeatureEdgeCount(), built.GetFeatureEdgeCount());
    EXPECT_EQ(late.GetFeatureVertexCount(), built.GetFeatureVertexCount());
    late.CopyVertexExtras(built);
    EXPECT_EQ(ListOf(late.GetVertexEdges(7)), ListOf(built.GetVertexEdges(7)));
    late.CopyVertexExtras(fresh);
    EXPECT_TRUE(late.GetVertexEdges(1).empty()) << "a mesh without edges has no lists to give";

    // Edges built after the vertices, then a vertex added and the edges
    // rebuilt: the same lists as a mesh built with every vertex at once.
    CZMeshSurface grown, whole;
    AddVertices(grown, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddFaces(grown, {{0, 1, 2}}, {});
    { CZGeometryLock lock(grown, zgeom::kReadFaceEdges); }
    AddVertices(grown, {{1, 1, 0}});
    EXPECT_TRUE(grown.GetVertexEdges(3).empty());
    AddFaces(grown, {{2, 1, 3}}, {});
    { CZGeometryLock lock(grown, zgeom::kReadFaceEdges); }
    AddVertices(whole, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    AddFaces(whole, {{0, 1, 2}, {2, 1, 3}}, {});
    { CZGeometryLock lock(whole, zgeom::kReadFaceEdges); }
    ASSERT_EQ(grown.GetEdgeCount(), whole.GetEdgeCount());
    EXPECT_EQ(grown.GetBoundaryEdgeCount(), whole.GetBoundaryEdgeCount());
    for (int32_t v = 0; v < 4; ++v)
        EXPECT_EQ(ListOf(grown.GetVertexEdges(v)), ListOf(whole.GetVertexEdges(v)));
    for (int32_t t = 0; t < 2; ++t) EXPECT_EQ(grown.GetTriangleEdges()[t], whole.GetTriangleEdges()[t]);
}

// A scene of many small shapes makes one mesh object each: kept within
// 1,024 bytes so that thousands of them stay close together in memory.
TEST(MeshSurface, AMeshObjectStaysSmall) {
    EXPECT_LE(sizeof(CZMeshSurface), 1024u);
}

// glibc serves requests of up to 1,000 bytes from its small bins; a larger
// one first merges every freed small block it holds, which during a load
// (with small blocks freed all along) costs more than twice an ordinary
// allocation. So a mesh object stays within that size.
TEST(MeshSurface, AMeshObjectIsASmallAllocation) {
    EXPECT_LE(sizeof(CZMeshSurface), 1000u);
}

// A face kind's block arrays are made with the first block; faces without
// any answer as before, and blocks made late behave as blocks made early.
TEST(MeshSurface, FaceBlocksMadeOnFirstUseAnswerAsBlocksMadeEarly) {
    using Records = CZFaceRecordArray<CZQuadRecord>;
    Records none, some;
    none.resize(3);
    some.resize(3);
    some.EnsureColor(1) = CZColor(1, 0, 0, 1);
    some.EnsureCornerUVs(2)[3] = CZVector2(0.5f, 0.25f);
    const auto first = [](size_t f) { return f == 0; };
    EXPECT_EQ(none.RemoveIf(first), 0);
    EXPECT_EQ(some.RemoveIf(first), 0);
    ASSERT_EQ(none.size(), 2u);
    for (size_t f = 0; f < 2; ++f) {
        EXPECT_EQ(none.GetColor(f), nullptr);
        EXPECT_EQ(none.GetCornerUVs(f), nullptr);
        EXPECT_EQ(none.GetCornerNormals(f), nullptr);
    }
    ASSERT_NE(some.GetColor(0), nullptr);
    EXPECT_TRUE(some.GetColor(0)->IsEqual(CZColor(1, 0, 0, 1)));
    ASSERT_NE(some.GetCornerUVs(1), nullptr);
    EXPECT_EQ((*some.GetCornerUVs(1))[3].x, 0.5f);

    // Copied into an array that never had blocks.
    none.CopyFaces(some);
    ASSERT_NE(none.GetColor(0), nullptr);
    EXPECT_TRUE(none.GetColor(0)->IsEqual(CZColor(1, 0, 0, 1)));
    ASSERT_NE(none.GetCornerUVs(1), nullptr);
    EXPECT_EQ((*none.GetCornerUVs(1))[3].y, 0.25f);
    none.resize(4);
    EXPECT_EQ(none.GetColor(3), nullptr) << "a new face has no blocks";

    // Released and grown again: fresh blocks, not the old ones.
    none.Release();
    EXPECT_TRUE(none.empty());
    none.resize(2);
    EXPECT_EQ(none.GetColor(0), nullptr);
    EXPECT_TRUE(none.EnsureColor(0).IsEqual(CZColor(0, 0, 0, 1)));
    none.FreeAllColors();
    EXPECT_EQ(none.GetColor(0), nullptr);
    none.FreeAllCornerUVs();
    none.FreeAllCornerNormals();
    none.clear();
    EXPECT_TRUE(none.empty());
}

TEST(MeshSurface, PlainDrawingEmitsEveryEdgeOnce) {
    CZMeshSurface mesh;
    CZRecordingPort port;
    mesh.Draw(nullptr, nullptr, port);
    EXPECT_TRUE(port.calls.empty()) << "nothing without vertices";
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddFaces(mesh, {{0, 1, 2}}, {});
    mesh.Draw(nullptr, nullptr, port);
    const std::vector<std::string> expected = {"BeginLines",   "Vertex 0 0 0", "Vertex 1 0 0", "Vertex 1 0 0",
                                               "Vertex 0 1 0", "Vertex 0 0 0", "Vertex 0 1 0", "End"};
    EXPECT_EQ(port.calls, expected);
    // Moving a vertex does not touch the edges; a topology change rebuilds them.
    EXPECT_FALSE(mesh.GetStaleFlags().edges);
    { CZGeometryLock lock(mesh, zgeom::kWritePositions); }
    EXPECT_FALSE(mesh.GetStaleFlags().edges);
    EXPECT_TRUE(mesh.GetStaleFlags().faceNormals);
    { CZGeometryLock lock(mesh, zgeom::kWriteTopology); }
    EXPECT_TRUE(mesh.GetStaleFlags().edges);
}

TEST(MeshSurface, ACopyTakesFacesRecordsListsAndUpToDateEdges) {
    CZMeshSurface source;
    MakeCube(source);
    source.SetColourMode(1);
    source.SetFaceColor(4, CZColor(1, 0, 0, 1));
    source.MarkParam(kFaceColor, 4);
    source.SetSingleSided(false);
    { CZGeometryLock lock(source, zgeom::kReadEdges); }

    CZMeshSurface copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetVertexCount(), 8);
    EXPECT_EQ(copy.GetQuadCount(), 6);
    EXPECT_FALSE(copy.IsSingleSided());
    EXPECT_EQ(copy.GetColourMode(), 1);
    EXPECT_TRUE(copy.GetFaceColor(4).IsEqual(CZColor(1, 0, 0, 1)));
    EXPECT_TRUE(copy.IsParamMarked(kFaceColor, 4));
    EXPECT_EQ(copy.GetMarkedFaceCount(), 1);
    EXPECT_EQ(ListOf(copy.GetVertexInfo(7)->quads), ListOf(source.GetVertexInfo(7)->quads));
    EXPECT_FALSE(copy.GetStaleFlags().edges);
    EXPECT_EQ(copy.GetEdgeCount(), 12);
    EXPECT_TRUE(copy.GetStaleFlags().faceEdges) << "per-face edge indexes are not copied";

    // UpdateFrom empties first.
    copy.UpdateFrom(source);
    EXPECT_EQ(copy.GetVertexCount(), 8);
    EXPECT_EQ(copy.GetQuadCount(), 6);
}

TEST(MeshSurface, TheLowResolutionCopyIsEmptyAndFrozenWithKeptPositions) {
    CZMeshSurface mesh;
    MakeCube(mesh);
    mesh.CreateSeparatePositions();
    mesh.MakeLowResCopy();
    auto* copy = dynamic_cast<CZMeshLowRes*>(mesh.GetLowResCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetClassID(), CZMeshSurface::kClassID);
    EXPECT_EQ(copy->GetRecordTag(), 20210);
    EXPECT_EQ(copy->GetVertexCount(), 0);
    EXPECT_EQ(copy->GetFaceCount(), 0);
    EXPECT_TRUE(copy->IsFrozen());
    EXPECT_TRUE(copy->IsLoaded());
    EXPECT_TRUE(copy->HasKeptPositions());
    mesh.DeleteLowResCopy();
    EXPECT_EQ(mesh.GetLowResCopy(), nullptr);
}

TEST(MeshSurface, ParametersOfTheMeshTable) {
    CZMeshSurface mesh;
    AddVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    AddFaces(mesh, {{0, 1, 2}}, {});
    EXPECT_EQ(mesh.GetLong(kVertexCount, 0), 4);
    EXPECT_EQ(mesh.GetLong(kTriangleCount, 0), 1);
    EXPECT_EQ(mesh.GetLong(kQuadCount, 0), 0);
    EXPECT_EQ(mesh.GetLong(kMinusOne, 0), -1);
    EXPECT_FALSE(mesh.GetBool(kAlwaysFalse));
    EXPECT_EQ(mesh.CountUnusedVertices(), 1);
    EXPECT_EQ(mesh.GetParamType(kCornerTexCoord), CZValueKind::None);
    EXPECT_EQ(mesh.GetParamType(zsurfaceparam::kSingleSided), CZValueKind::Bool);
    EXPECT_FALSE(mesh.IsParamWritable(kClosed));
    EXPECT_TRUE(mesh.IsParamWritable(kColorMode));
    EXPECT_FALSE(mesh.IsParamAnimatable(kColorMode));
    EXPECT_TRUE(mesh.IsParamAnimatable(kFaceColor));
    mesh.SetBool(zsurfaceparam::kSingleSided, false);
    EXPECT_FALSE(mesh.GetBool(zsurfaceparam::kSingleSided));
    EXPECT_TRUE(mesh.IsKindOf(24));
    EXPECT_TRUE(mesh.IsKindOf(125));
    EXPECT_TRUE(mesh.MayReplaceInPlace());
    // Kept positions stand in for the record positions.
    mesh.CreateSeparatePositions();
    mesh.GetVertices()[3].position = {9, 9, 9};
    EXPECT_EQ(mesh.GetVertexPosition(3), (CZVector3{5, 5, 5}));
}

}  // namespace mesh_surface_test
