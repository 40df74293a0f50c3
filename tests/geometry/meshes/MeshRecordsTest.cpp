/*
 * Tests the per-face records and per-vertex lists of a mesh against bytes and values worked out by
 * hand, or against a simpler way of getting the same answer. The record tests fill a memory
 * stream, read it into a face record array, check what was made and how many bytes remain, and in
 * some cases write the records back. The copy and removal tests check which optional blocks and
 * normals exist afterwards as well as what they hold. The list tests drive a vertex list pool with
 * reproducible pseudo-random edits and compare it with plain vectors or with its own claim about
 * order.
 */
#include "geometry/meshes/MeshRecords.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/meshes/MeshSurface.h"
#include "tests/geometry/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace mesh_records_test {

// One row of the table below: the stream's build number, whether the record has a colour in front,
// the exact bytes, and whether corner coordinates must exist after reading.
struct RecordCase {
    const char* name;
    int16_t build;  // of version 1.0.build
    bool withColor;
    std::vector<uint8_t> bytes;
    bool expectUVs;
};

// Four floats, so 16 bytes at the front of a record read with colour. It must stay above the
// table, whose rows copy it: objects in one source file are initialised in the order they are
// defined.
const ZBytes kColor = ZBytes().floats({0.25f, 0.5f, 0.75f, 1});

// Triangle records of both stream forms; every case consumes all its bytes.
const RecordCase kTriangleCases[] = {
    {"old form with colour is the colour alone", 808, true, ZBytes(kColor).bytes, false},
    {"old form without colour is empty", 808, false, {}, false},
    {"new form without colour or coordinates is one byte", 809, false, ZBytes().u8(0).bytes, false},
    {"new form with colour", 809, true, ZBytes(kColor).u8(0).bytes, false},
    {"new form with corner coordinates", 809, false, ZBytes().u8(1).floats({0, 1, 0.5f, 0.25f, 1, 0}).bytes,
     true},
    {"colour and corner coordinates", 900, true, ZBytes(kColor).u8(1).floats({0, 1, 0.5f, 0.25f, 1, 0}).bytes,
     true},
};

class TriangleRecordForm : public testing::TestWithParam<RecordCase> {};

// Reading must return 7 and leave no bytes, so a row whose layout is misread by even one byte
// fails. For example, the last row holds 16 bytes of colour, 1 flag byte and 3 corners of 8 bytes,
// 41 in all.
TEST_P(TriangleRecordForm, ReadsExactlyItsBytes) {
    const RecordCase& c = GetParam();
    CZFaceRecordArray<CZTriangleRecord> records;
    records.resize(1);
    if (c.withColor) records.EnsureColor(0);  // the mesh makes it in colour mode 1
    CZIMemoryStream in;
    // The build number given here selects the form: at 808 no flag byte follows the colour, from
    // 809 on one does.
    ZOpenStream(in, c.bytes, 1, 0, c.build);
    ASSERT_EQ(records.Read(in, 0, c.withColor), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);
    if (c.withColor) {
        EXPECT_TRUE(records.GetColor(0)->IsEqual(CZColor(0.25f, 0.5f, 0.75f, 1)));
    }
    // Asserted rather than expected, because the lines below dereference the pointer when
    // coordinates are due.
    ASSERT_EQ(records.GetCornerUVs(0) != nullptr, c.expectUVs);
    if (c.expectUVs) {
        // The floats lie corner by corner as pairs: 0, 1 is corner 0, then 0.5, 0.25 is corner 1
        // and 1, 0 is corner 2.
        EXPECT_EQ((*records.GetCornerUVs(0))[1], (CZVector2{0.5f, 0.25f}));
        EXPECT_EQ((*records.GetCornerUVs(0))[2], (CZVector2{1, 0}));
    }
    // Records of the current form write back what they read.
    if (c.build >= 809) {
        CZOMemoryStream out;
        ASSERT_EQ(records.Write(out, 0, c.withColor), 7);
        EXPECT_EQ(out.Bytes(), c.bytes);
    }
}

// Makes one separate test out of each row, so a failing form does not stop the others.
INSTANTIATE_TEST_SUITE_P(MeshRecords, TriangleRecordForm, testing::ValuesIn(kTriangleCases));

TEST(MeshRecords, AQuadRecordCarriesFourCornerPairs) {
    // A flag byte and eight floats, 33 bytes. The last pair, 7 and 8, belongs to corner 3, which a
    // triangle record does not have.
    const std::vector<uint8_t> bytes = ZBytes().u8(1).floats({1, 2, 3, 4, 5, 6, 7, 8}).bytes;
    CZFaceRecordArray<CZQuadRecord> records;
    records.resize(1);
    CZIMemoryStream in;
    ZOpenStream(in, bytes);
    ASSERT_EQ(records.Read(in, 0, false), 7);
    EXPECT_EQ(in.BytesRemaining(), 0);
    EXPECT_EQ((*records.GetCornerUVs(0))[3], (CZVector2{7, 8}));
    CZOMemoryStream out;
    ASSERT_EQ(records.Write(out, 0, false), 7);
    EXPECT_EQ(out.Bytes(), bytes);
}

TEST(MeshRecords, ATruncatedCornerBlockIsFreedAndTheFailureReturned) {
    // The flag promises three pairs, 24 bytes, but only 12 follow, so the read runs out in the
    // middle of the block.
    const std::vector<uint8_t> bytes = ZBytes().u8(1).floats({1, 2, 3}).bytes;
    CZFaceRecordArray<CZTriangleRecord> records;
    records.resize(1);
    CZIMemoryStream in;
    ZOpenStream(in, bytes);
    EXPECT_EQ(records.Read(in, 0, false), -4);
    // A block made for the coordinates must not survive the failed read, or the face would seem to
    // have coordinates that were only partly read.
    EXPECT_EQ(records.GetCornerUVs(0), nullptr);
    // A truncated colour fails before the flag byte.
    CZFaceRecordArray<CZTriangleRecord> colored;
    colored.resize(1);
    colored.EnsureColor(0);
    // Two of the four colour floats, 8 bytes of 16.
    const std::vector<uint8_t> half = ZBytes().floats({0.5f, 0.5f}).bytes;
    ZOpenStream(in, half);
    EXPECT_EQ(colored.Read(in, 0, true), -4);
}

// Several records in a row, read at once from the stream's memory and one
// by one from a stream that lends none, end in the same records, the same
// result and the same position, whole or cut anywhere.
TEST(MeshRecords, ARunOfRecordsReadsAsOneRecordAfterTheOther) {
    // A stream of several quad records. The face count has to agree with the bytes, since it sets
    // both the size of the arrays and how many records are asked for.
    struct Form {
        int16_t build;
        bool withColor;
        std::vector<uint8_t> bytes;
        int32_t faces;
    };
    const ZBytes color = ZBytes().floats({0.125f, 2, -1, 0.5f});
    // Flag bytes 2 and 3 differ from 0 and 1 in a higher bit only. The bytes are laid out so that
    // the lowest bit alone announces coordinates: eight floats follow 1 and 3, none follow 0 and
    // 2.
    std::vector<Form> forms = {
        {809, false, ZBytes().u8(0).u8(1).floats({1, 2, 3, 4, 5, 6, 7, 8}).u8(2).u8(0).bytes, 4},
        // A run of records without coordinates, passed over at once, then one with them.
        {809, false, ZBytes().u8(0).u8(2).u8(0).u8(1).floats({1, 2, 3, 4, 5, 6, 7, 8}).u8(0).bytes, 5},
        {900, true, ZBytes(color).u8(0).bytes, 1},
        {900, true,
         ZBytes(color)
             .u8(1)
             .floats({1, 2, 3, 4, 5, 6, 7, 8})
             .append(color)
             .u8(0)
             .append(color)
             .u8(3)
             .floats({9, 8, 7, 6, 5, 4, 3, 2})
             .bytes,
         3},
        {808, true, ZBytes(color).append(color).bytes, 2},
    };
    // Long runs (passed over eight records at a time) ending with a record
    // with coordinates at every place within and across those eight, or
    // not ending at all; the clear records hold other bits.
    for (const int32_t at : {0, 1, 7, 8, 9, 15, 16, 17, 23, -1}) {
        ZBytes bytes;
        for (int32_t f = 0; f < 24; ++f) {
            if (f == at)
                bytes.u8(1).floats({1, 2, 3, 4, 5, 6, 7, static_cast<float>(f)});
            else
                bytes.u8(f % 3 == 1 ? 6 : 0);
        }
        forms.push_back({809, false, bytes.bytes, 24});
    }
    for (const Form& form : forms) {
        // The upper bound is included: the last cut is the whole stream and the first an empty
        // one. A form of 24 bytes is thus read at 25 lengths.
        for (size_t cut = 0; cut <= form.bytes.size(); ++cut) {
            const std::vector<uint8_t> bytes(form.bytes.begin(), form.bytes.begin() + static_cast<long>(cut));
            CZFaceRecordArray<CZQuadRecord> run, single;
            run.resize(static_cast<size_t>(form.faces));
            single.resize(static_cast<size_t>(form.faces));
            if (form.withColor) {
                // Both arrays start from the same colour, so faces that a cut stream never reaches
                // still compare equal below.
                run.EnsureAllColors(CZColor(0, 0, 0, 1));
                single.EnsureAllColors(CZColor(0, 0, 0, 1));
            }
            CZIMemoryStream in;
            ZOpenStream(in, bytes, 1, 0, form.build);
            const int32_t runResult = run.ReadFaces(in, 0, static_cast<size_t>(form.faces), form.withColor);
            // Taken before the stream is opened again for the second reading, which starts over at
            // the first byte.
            const int64_t runLeft = in.BytesRemaining();
            ZOpenStream(in, bytes, 1, 0, form.build);
            int32_t singleResult = 7;
            // Stops at the first negative result, so the position and the records are those of the
            // record that failed. The run has to stop in the same place with the same result.
            for (size_t f = 0; f < single.size() && singleResult >= 0; ++f)
                singleResult = single.Read(in, f, form.withColor);
            EXPECT_EQ(runResult, singleResult) << form.build << " cut at " << cut;
            EXPECT_EQ(runLeft, in.BytesRemaining()) << cut;
            for (size_t f = 0; f < single.size(); ++f) {
                // Both must have the block or both lack it; this is asserted because the
                // comparison below dereferences the two pointers.
                ASSERT_EQ(run.GetCornerUVs(f) != nullptr, single.GetCornerUVs(f) != nullptr)
                    << cut << " " << f;
                if (single.GetCornerUVs(f)) {
                    EXPECT_EQ(*run.GetCornerUVs(f), *single.GetCornerUVs(f));
                }
                if (form.withColor) {
                    EXPECT_TRUE(run.GetColor(f)->IsEqual(*single.GetColor(f))) << cut << " " << f;
                }
            }
        }
    }
}

// The target starts with a colour and coordinates that the source lacks, and without the corner
// normals that the source has. One copy therefore has to free two blocks and make a third.
TEST(MeshRecords, CopyingMakesOrFreesEachBlockAsTheSourceHasIt) {
    CZFaceRecordArray<CZTriangleRecord> source, target;
    source.resize(1);
    target.resize(1);
    source.SetNormal(0, {0, 0, 1});
    source.EnsureCornerNormals(0);
    (*source.GetCornerNormals(0))[2] = {1, 0, 0};
    // Sets only the mark bit, without making a colour block. The flag must be copied while the
    // target's colour still goes away, so the two are independent.
    source[0].flags = zfacemark::kColor;
    target.EnsureColor(0);
    target.EnsureCornerUVs(0);
    target.CopyFrom(0, source, 0);
    EXPECT_EQ(target.GetColor(0), nullptr) << "the source has no colour";
    EXPECT_EQ(target.GetCornerUVs(0), nullptr);
    ASSERT_NE(target.GetCornerNormals(0), nullptr);
    EXPECT_EQ((*target.GetCornerNormals(0))[2], (CZVector3{1, 0, 0}));
    EXPECT_EQ(target.Normal(0), (CZVector3{0, 0, 1}));
    EXPECT_EQ(target[0].flags, zfacemark::kColor);

    CZFaceRecordArray<CZQuadRecord> quad, quadCopy;
    quad.resize(1);
    quadCopy.resize(1);
    quad.SetNormal2(0, {0, 1, 0});
    quad.EnsureColor(0);
    quad.GetColor(0)->Set(1, 0, 0, 1);
    quadCopy.CopyFrom(0, quad, 0);
    EXPECT_EQ(quadCopy.Normal2(0), (CZVector3{0, 1, 0}));
    ASSERT_NE(quadCopy.GetColor(0), nullptr);
    // The addresses must differ: each array has its own block, and changing or freeing one must
    // not touch the other.
    EXPECT_NE(quadCopy.GetColor(0), quad.GetColor(0));
    EXPECT_TRUE(quadCopy.GetColor(0)->IsEqual(CZColor(1, 0, 0, 1)));
}

TEST(MeshRecords, FaceNormalsAreMadeWhenFirstWrittenAndFollowTheirFaces) {
    // A record holds only its flags: the normals of a mesh just read take no
    // room until the face-normal pass writes them.
    EXPECT_LE(sizeof(CZTriangleRecord), 2u);
    EXPECT_LE(sizeof(CZQuadRecord), 2u);
    // The fixed 1 in y keeps even face 0 apart from the zero that an unmade normal reads as, and x
    // tells which face a normal came from. The second normals use the negated vector so that the
    // two cannot be mixed up.
    const auto normalOf = [](int i) { return CZVector3(static_cast<float>(i), 1.0f, 0.0f); };
    // Removal closes up the normals with the records, with and without
    // blocks (the two ways the records are closed up).
    for (const bool withBlock : {false, true}) {
        CZFaceRecordArray<CZQuadRecord> quads;
        quads.resize(5);
        // Resizing alone makes no normals, and asking for one then gives zero rather than failing.
        EXPECT_FALSE(quads.HasNormals());
        EXPECT_TRUE(quads.Normal(3).IsZero());
        EXPECT_TRUE(quads.Normal2(4).IsZero());
        for (int i = 0; i < 5; ++i) {
            quads.SetNormal(static_cast<size_t>(i), normalOf(i));
            quads.SetNormal2(static_cast<size_t>(i), -normalOf(i));
        }
        if (withBlock) quads.EnsureColor(2);
        // The condition is given the face's index from before the removal. Faces 1 and 3 go, and
        // 0, 2 and 4 close up to 0, 1 and 2.
        quads.RemoveIf([](size_t f) { return f == 1 || f == 3; });
        ASSERT_EQ(quads.size(), 3u) << "with block " << withBlock;
        const int kept[] = {0, 2, 4};
        for (size_t f = 0; f < 3; ++f) {
            EXPECT_EQ(quads.Normal(f), normalOf(kept[f])) << "with block " << withBlock << ", face " << f;
            EXPECT_EQ(quads.Normal2(f), -normalOf(kept[f])) << "with block " << withBlock << ", face " << f;
        }
        // Grows from three faces to four. Place 3 held a normal before the removal, and that old
        // value must not come back for the new face.
        quads.resize(4);
        EXPECT_TRUE(quads.Normal(3).IsZero()) << "a new face's normal is zero";
        EXPECT_EQ(quads.Normal(2), normalOf(4));
    }
    // A face copied from an array whose normals are not made reads zero;
    // one copied from an array that has them takes them, made on the way.
    CZFaceRecordArray<CZTriangleRecord> fresh, written, copy;
    fresh.resize(2);
    written.resize(2);
    copy.resize(2);
    // The first write goes to face 1, so making the normals has to cover the whole array and not
    // just the faces up to the one written.
    written.SetNormal(1, {0, 0, 1});
    written.SetNormal(0, {1, 0, 0});
    copy.CopyFrom(0, written, 1);
    EXPECT_TRUE(copy.HasNormals());
    EXPECT_EQ(copy.Normal(0), (CZVector3{0, 0, 1}));
    // The source has no normals but the target does, so the target's face 1 must be set to zero,
    // not left at its old value. Face 0 is untouched.
    written.CopyFrom(1, fresh, 0);
    EXPECT_TRUE(written.Normal(1).IsZero());
    EXPECT_EQ(written.Normal(0), (CZVector3{1, 0, 0}));
    written.CopyFaces(fresh);
    EXPECT_TRUE(written.Normal(0).IsZero());
    copy.CopyFaces(written);
    EXPECT_TRUE(copy.Normal(0).IsZero());
    EXPECT_FALSE(fresh.HasNormals()) << "reading never makes them";
    // Clearing lets go of the normals as well as the faces; after the resize the array is again
    // like one that was never written.
    written.clear();
    written.resize(2);
    EXPECT_FALSE(written.HasNormals());
    EXPECT_TRUE(written.Normal(0).IsZero());
}

// A mark id maps to one bit of the flags, and an id that the record kind does not know changes
// nothing. Removing the general mark takes away only its own bit, so the colour mark outlives it.
TEST(MeshRecords, MarkIdsSelectTheirBits) {
    CZTriangleRecord face;
    face.Mark(zparam::kAny);
    face.Mark(10305005);
    face.Mark(10300002);  // not a face mark
    EXPECT_EQ(face.flags, zfacemark::kWhole | zfacemark::kColor);
    face.Unmark(zparam::kAny);
    EXPECT_FALSE(face.IsMarked(zparam::kAny));
    EXPECT_TRUE(face.IsMarked(10305005));

    uint8_t flags = 0;
    // Five ids each give a bit of their own, filling the five low bits, 0x1F. The sixth id must
    // give 0 and leave that value as it is.
    for (CZParamID id : {zparam::kAny, 10300002, 10300003, 10300004, 10300005, 10300000})
        flags |= zvertexmark::BitOf(id);
    EXPECT_EQ(flags, 0x1F) << "10300000 is not a record mark id";
    flags &= static_cast<uint8_t>(~zvertexmark::BitOf(10300003));
    const CZMeshVertexInfo info{flags, {}, {}, {}};
    EXPECT_FALSE(info.IsMarked(10300003));
    EXPECT_TRUE(info.IsMarked(10300005));
}

// Copies the view into a vector, since spans have no comparison of their own while vectors compare
// entry by entry.
std::vector<int32_t> ListOf(std::span<const int32_t> list) {
    return {list.begin(), list.end()};
}

// A mesh of n vertices (at the origin) with the given triangles.
void FillMesh(CZMeshSurface& mesh, int32_t n, const std::vector<std::array<int32_t, 3>>& triangles) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    mesh.InsertVertices(n, 0);
    mesh.AddTriangles(static_cast<int32_t>(triangles.size()));
    for (size_t t = 0; t < triangles.size(); ++t)
        mesh.SetTriangle(static_cast<int32_t>(t), triangles[t][0], triangles[t][1], triangles[t][2], false);
}

TEST(MeshRecords, VertexListsKeepTheirEntriesThroughGrowthRemovalAndCompaction) {
    // Random edits against plain vectors: lists that outgrow their room move,
    // abandoned room is compacted away, vertices come and go.
    CZVertexListPool pool;
    std::vector<std::vector<int32_t>> expected;
    uint32_t seed = 7;
    // A small generator with a fixed start, so a failing run can be repeated exactly. The unsigned
    // product wraps by rule, and the low eight bits are dropped because they repeat after short
    // periods. The result is 0 to n - 1, and n must not be 0.
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % n);
    };
    for (int step = 0; step < 20000; ++step) {
        const int32_t count = static_cast<int32_t>(expected.size());
        const int32_t op = next(10);
        // An empty pool forces an insertion, which keeps the generator from being asked for a
        // vertex out of none. With a single vertex, a drawn removal falls through to the append
        // branch.
        if (op == 0 || count == 0) {
            // The extra 1 allows insertion behind the last vertex. Lists from that place on move
            // up by n vertices with their entries.
            const int32_t at = next(static_cast<uint32_t>(count) + 1), n = 1 + next(3);
            pool.InsertVertices(at, n);
            expected.insert(expected.begin() + at, static_cast<size_t>(n), {});
        } else if (op == 1 && count > 1) {
            const int32_t at = next(static_cast<uint32_t>(count));
            pool.RemoveVertex(at);
            expected.erase(expected.begin() + at);
        } else if (op <= 6) {
            // Only 50 different items are used, so the same item often occurs more than once in a
            // list and is often there to be removed.
            const int32_t v = next(static_cast<uint32_t>(count)), item = next(50);
            pool.Append(v, item);
            expected[static_cast<size_t>(v)].push_back(item);
        } else if (op <= 8) {
            const int32_t v = next(static_cast<uint32_t>(count)), item = next(50);
            auto& list = expected[static_cast<size_t>(v)];
            const auto it = std::find(list.begin(), list.end(), item);
            // Reports whether the item was found and takes out only its first occurrence. From 4,
            // 2, 4, removing 4 leaves 2, 4.
            EXPECT_EQ(pool.RemoveFirst(v, item), it != list.end());
            if (it != list.end()) list.erase(it);
        } else {
            const int32_t v = next(static_cast<uint32_t>(count));
            pool.Clear(v);
            expected[static_cast<size_t>(v)].clear();
        }
    }
    ASSERT_EQ(pool.GetVertexCount(), static_cast<int32_t>(expected.size()));
    for (size_t v = 0; v < expected.size(); ++v)
        EXPECT_EQ(ListOf(pool.GetList(static_cast<int32_t>(v))), expected[v]) << "vertex " << v;
    // One below and one above the valid range: both give an empty list.
    EXPECT_TRUE(pool.GetList(-1).empty());
    EXPECT_TRUE(pool.GetList(pool.GetVertexCount()).empty());
}

TEST(MeshRecords, AVertexInfoCopiesFlagsAndListsInOrder) {
    // The lists, entry by entry in order, whatever the target held.
    CZVertexListPool sourceLists, targetLists;
    sourceLists.InsertVertices(0, 2);
    targetLists.InsertVertices(0, 3);
    // A repeated item in no sorted order shows that copying neither sorts the entries nor drops
    // duplicates.
    for (int32_t t : {4, 2, 4}) sourceLists.Append(0, t);
    sourceLists.Append(1, 9);
    // Entries at vertices 0 and 2 must go: the first is replaced by the source's list, the second
    // has no counterpart in a source of two vertices.
    targetLists.Append(0, 1);
    targetLists.Append(2, 5);
    targetLists.CopyFrom(sourceLists);
    EXPECT_EQ(ListOf(targetLists.GetList(0)), (std::vector<int32_t>{4, 2, 4}));
    EXPECT_EQ(ListOf(targetLists.GetList(1)), (std::vector<int32_t>{9}));
    EXPECT_TRUE(targetLists.GetList(2).empty()) << "a vertex the source lacks ends empty";

    // A mesh's records: flags and every list.
    CZMeshSurface source, target;
    // Both triangles use the same three vertices, so each vertex lists triangles 0 and 1.
    FillMesh(source, 3, {{0, 1, 2}, {0, 2, 1}});
    FillMesh(target, 3, {});
    source.MarkParam(zgeomparam::kVertex, 2);
    source.MarkParam(zgeomparam::kPosition, 2);
    target.CopyVertexExtras(source);
    EXPECT_EQ(target.GetVertexInfo(2)->flags, zvertexmark::kWhole | zvertexmark::kPosition);
    EXPECT_EQ(ListOf(target.GetVertexInfo(0)->triangles), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(ListOf(target.GetVertexInfo(1)->triangles), ListOf(source.GetVertexInfo(1)->triangles));
    EXPECT_TRUE(target.GetVertexInfo(1)->quads.empty());

    // From a plain geometry's records only the flags come.
    CZTestGeometry plain;
    {
        CZGeometryLock lock(plain, zgeom::kRebuild);
        plain.InsertVertices(3, 0);
    }
    plain.MarkParam(zgeomparam::kPosition, 1);
    // The target still holds the lists of the copy before. They must be emptied rather than kept,
    // and the flags replaced.
    target.CopyVertexExtras(plain);
    EXPECT_EQ(target.GetVertexInfo(1)->flags, zvertexmark::kPosition);
    EXPECT_TRUE(target.GetVertexInfo(0)->triangles.empty());
}

// The pool says its lists are in face order only while every list is: a
// vertex removal relies on it to lay the lists out anew instead of
// renumbering them.
TEST(MeshRecords, VertexListsInFaceOrderAreToldApartFromOthers) {
    // Checks each list directly, as the reference for the pool's own answer. Equal neighbours
    // count as sorted, so a face listed twice by a vertex is still in order.
    const auto allInOrder = [](const CZVertexListPool& pool) {
        for (int32_t v = 0; v < pool.GetVertexCount(); ++v) {
            const std::span<const int32_t> list = pool.GetList(v);
            if (!std::is_sorted(list.begin(), list.end())) return false;
        }
        return true;
    };
    CZVertexListPool pool;
    uint32_t seed = 11;
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % n);
    };
    std::vector<std::array<int32_t, 3>> faces;
    int32_t outOfOrder = 0;
    for (int step = 0; step < 4000; ++step) {
        if (pool.GetVertexCount() == 0) pool.InsertVertices(0, 6);
        const int32_t count = pool.GetVertexCount();
        const int32_t op = next(8), v = next(static_cast<uint32_t>(count));
        if (op == 0) {
            faces.assign(static_cast<size_t>(1 + next(5)), {});
            // Corners run from -1 to the vertex count. With 6 vertices that is -1 to 6, of which
            // only 0 to 5 name a vertex; the rebuild has to cope with the rest.
            for (auto& face : faces)
                for (int32_t& c : face) c = next(static_cast<uint32_t>(count) + 2) - 1;  // -1 and count too
            pool.RebuildFromFaces(faces);
            EXPECT_TRUE(pool.IsInFaceOrder());
        } else if (op <= 3) {
            pool.Append(v, next(12));
        } else if (op == 4) {
            pool.RemoveFirst(v, next(12));
        } else if (op == 5) {
            // Two items drawn independently, so the assigned list may be descending, such as 9, 3,
            // and the pool must notice it.
            const std::vector<int32_t> items = {next(12), next(12)};
            pool.Assign(v, items);
        } else if (op == 6) {
            pool.RemoveVertex(v);
        } else {
            pool.InsertVertices(v, 1 + next(2));
        }
        // This holds in one direction only. The pool may say no although each list happens to be
        // sorted, but it must not say yes when one is not.
        ASSERT_TRUE(!pool.IsInFaceOrder() || allInOrder(pool)) << "step " << step;
        outOfOrder += pool.IsInFaceOrder() ? 0 : 1;
    }
    // Makes sure that the edits did lead the pool out of order, as otherwise the check in the loop
    // would have shown little.
    EXPECT_GT(outOfOrder, 0);

    // Copies carry the answer; letting go of the entries keeps the vertices.
    CZVertexListPool copy;
    copy.InsertVertices(0, pool.GetVertexCount());
    // 5 followed by 4 puts list 0 out of order, whatever the random edits left there.
    pool.Append(0, 5);
    pool.Append(0, 4);
    copy.CopyFrom(pool);
    EXPECT_FALSE(copy.IsInFaceOrder());
    // With the entries gone each list is empty and so in order. The vertices remain, and a new
    // entry can be appended without inserting them again.
    copy.DropEntries();
    EXPECT_TRUE(copy.IsInFaceOrder());
    EXPECT_EQ(copy.GetVertexCount(), pool.GetVertexCount());
    EXPECT_TRUE(copy.GetList(0).empty());
    copy.Append(0, 3);
    EXPECT_EQ(ListOf(copy.GetList(0)), (std::vector<int32_t>{3}));
}

}  // namespace mesh_records_test
