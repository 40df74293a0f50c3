/*
 * Exercises a geometry's vertex storage and all that must stay in step with it: marks, links,
 * optional colours and texture coordinates, cached bounds, owner notices, drawing and the stream
 * records. Most tests fill a small geometry under a rebuilding lock, change it through the
 * parameter calls or directly, and read the result back through the same parameter calls. Reads
 * matter for procedural geometries, since a read is what sets off a pending rebuild. The stream
 * tests compare whole byte records, so a change in field order or flag position fails them. The
 * last tests use real mesh classes for owner materials and factory creation.
 */
#include "geometry/model/Geometry.h"

#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "geometry/GeometryClasses.h"
#include "geometry/meshes/MeshLowRes.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/Shape.h"
#include "scene/stream/EntityFactory.h"
#include "tests/geometry/GeometryTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/objects/RecordingShape.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <vector>

namespace geometry_test {

using namespace zgeomparam;

// A geometry holding the given positions.
void Fill(CZGeometry& g, const std::vector<CZVector3>& points) {
    // Held until the function returns, so the insertion and the position writes fall into one
    // bracket.
    CZGeometryLock lock(g, zgeom::kRebuild);
    // Expects an empty geometry: the vertices are appended at the end, but the positions below are
    // written from index 0.
    g.InsertVertices(static_cast<int32_t>(points.size()), g.GetVertexCount());
    for (size_t i = 0; i < points.size(); ++i) g.SetVertexPosition(static_cast<int32_t>(i), points[i]);
}

// The -9 start values make it visible when the getter leaves its output untouched. An index out of
// range has to come back as (0, 0, 0), not as -9.
CZVector3 PositionOf(CZGeometry& g, int32_t i) {
    CZVector3 p{-9, -9, -9};
    g.GetVct3At(kPosition, i, 0, p);
    return p;
}

// Two vertices inserted before index 1 turn the order 0, 1 into 0, new, new, 1. What belonged to
// element 1 must therefore be found at 3, while element 0 stays where it is.
TEST(Geometry, InsertingVerticesMovesRecordsExtrasAndLinks) {
    CZTestGeometry g;
    Fill(g, {{1, 0, 0}, {2, 0, 0}});
    g.EnsureVertexColors();
    g.EnsureVertexUVs();
    g.MarkParam(kPosition, 1);
    CZEntityAddr link, colorLink;
    link.SetParamElement(&g, kPosition, 1);
    colorLink.SetParamElement(&g, kColor, 0);

    {
        CZGeometryLock lock(g, zgeom::kRebuild);
        // 0 is the success code. The refused calls at the end of this test return 4, which is a
        // code and not the vertex count that happens to equal it.
        EXPECT_EQ(g.InsertVertices(2, 1), 0);
    }
    ASSERT_EQ(g.GetVertexCount(), 4);
    EXPECT_EQ(PositionOf(g, 0), (CZVector3{1, 0, 0}));
    EXPECT_EQ(PositionOf(g, 3), (CZVector3{2, 0, 0}));
    // New vertices: grey where colours are present, (0, 0) texture coordinate.
    CZColor c;
    g.GetColorAt(kColor, 1, 0, c);
    EXPECT_TRUE(c.IsEqual(CZColor(0.8f, 0.8f, 0.8f, 1.0f)));
    CZVector2 uv{5, 5};
    g.GetVct2At(kTexCoord, 2, 0, uv);
    EXPECT_EQ(uv, (CZVector2{0, 0}));
    // The flags live in a separate array beside the vertices, so each insertion has to grow both
    // by the same amount.
    EXPECT_EQ(g.GetVertexFlags().size(), g.GetVertices().size()) << "every vertex has its extra record";
    // The mark moved with its vertex, and the links follow their elements.
    EXPECT_TRUE(g.IsParamMarked(kPosition, 3));
    EXPECT_FALSE(g.IsParamMarked(kPosition, 1));
    EXPECT_EQ(link.GetElement(), 3);
    EXPECT_EQ(colorLink.GetElement(), 0);

    // Inserting nothing, past the end or a negative count changes nothing.
    EXPECT_EQ(g.InsertVertices(0, 4), 0);
    EXPECT_EQ(g.InsertVertices(1, 5), 4);
    EXPECT_EQ(g.InsertVertices(-1, 0), 4);
    EXPECT_EQ(g.GetVertexCount(), 4);
}

// Removing vertex 1 has to take its colour mark and its colour link away, and shift the position
// mark and link of vertex 2 down to 1. The marked count falls from 2 to 1, because only the
// position mark is left to count.
TEST(Geometry, RemovingAVertexDropsItsMarksAndLinks) {
    CZTestGeometry g;
    Fill(g, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    g.EnsureVertexColors();
    g.CreateSeparatePositions();
    g.MarkParam(kVertex, 1);
    g.MarkParam(kColor, 1);
    g.MarkParam(kPosition, 2);
    EXPECT_EQ(g.GetMarkedVertexCount(), 2) << "whole-vertex marks are not counted";
    CZEntityAddr gone, after;
    gone.SetParamElement(&g, kColor, 1);
    after.SetParamElement(&g, kPosition, 2);

    g.RemoveVertexAt(1);
    EXPECT_EQ(g.GetVertexCount(), 2);
    // The separate positions are a second array indexed like the vertices, so the same element
    // must leave both.
    EXPECT_EQ(g.GetKeptPositions().size(), 2u);
    EXPECT_EQ(g.GetKeptPositions()[1], (CZVector3{2, 0, 0}));
    EXPECT_EQ(g.GetMarkedVertexCount(), 1);
    // A link to a removed element becomes empty instead of sliding on to the vertex that took its
    // index.
    EXPECT_TRUE(gone.IsEmpty());
    EXPECT_EQ(after.GetElement(), 1);
    g.RemoveVertexAt(7);  // out of range: nothing
    EXPECT_EQ(g.GetVertexCount(), 2);

    g.ClearVertices();
    EXPECT_EQ(g.GetVertexCount(), 0);
    EXPECT_EQ(g.GetMarkedVertexCount(), 0);
    EXPECT_TRUE(after.IsEmpty());
    EXPECT_FALSE(g.HasMarkedParams());
}

TEST(Geometry, BoundsOfAnEmptyGeometryAreEmpty) {
    CZTestGeometry g;
    EXPECT_TRUE(g.GetBoundingBox().IsEmpty());
    EXPECT_EQ(g.GetVolume(), 0.0f);
    EXPECT_EQ(g.GetCentroid(), (CZVector3{0, 0, 0}));
}

TEST(Geometry, BoundsFollowThePositions) {
    const std::vector<CZVector3> points = {{1, -2, 3}, {-4, 5, 0.5f}, {2, 2, -1}, {0.25f, -3, 7}};
    CZTestGeometry g;
    Fill(g, points);
    // Independent answer: Eigen over the same points.
    Eigen::MatrixXf m(3, static_cast<Eigen::Index>(points.size()));
    // For these points the box runs from (-4, -3, -1) to (2, 5, 7), so its volume is 6 * 8 * 8 =
    // 384. The centroid is the mean of the vertices, (-0.1875, 0.5, 2.375), and not the box centre
    // (-1, 1, 3).
    for (size_t i = 0; i < points.size(); ++i)
        m.col(static_cast<Eigen::Index>(i)) << points[i].x, points[i].y, points[i].z;
    const Eigen::Vector3f lo = m.rowwise().minCoeff(), hi = m.rowwise().maxCoeff();
    const Eigen::Vector3f mean = m.rowwise().mean();
    const CZBox3D box = g.GetBoundingBox();
    // Compared exactly, since a minimum or maximum picks one of the input floats and rounds
    // nothing. Volume and centroid are computed values and get a tolerance.
    EXPECT_EQ(box.min, (CZVector3{lo.x(), lo.y(), lo.z()}));
    EXPECT_EQ(box.max, (CZVector3{hi.x(), hi.y(), hi.z()}));
    const float volume = (hi - lo).prod();
    EXPECT_NEAR(g.GetVolume(), volume, 1e-4f) << g.GetVolume() << " vs " << volume;
    const CZVector3 centroid = g.GetCentroid();
    EXPECT_TRUE(centroid.IsNear({mean.x(), mean.y(), mean.z()}, 1e-6f))
        << centroid.x << "," << centroid.y << "," << centroid.z << " vs " << mean.transpose();
    // Writing positions marks the cache stale; the next read refreshes it.
    CZVector3 far{10, 10, 10};
    // The other points reach at most 7 on an axis, so the new maximum is this point itself. An old
    // cached box would still answer (2, 5, 7).
    g.SetVct3At(kPosition, 0, 0, far);
    EXPECT_EQ(g.GetBoundingBox().max, far);
}

// An index outside 0 to count - 1, or a vertex part that is absent, must still give a defined
// answer. Each output variable starts with a different value, so an answer that was never written
// would fail.
TEST(Geometry, VertexParametersAnswerNeutralValuesOutOfRange) {
    CZTestGeometry g;
    Fill(g, {{1, 2, 3}});
    EXPECT_EQ(PositionOf(g, 1), (CZVector3{0, 0, 0}));
    EXPECT_EQ(PositionOf(g, -1), (CZVector3{0, 0, 0}));
    CZColor c(0.5f, 0.5f, 0.5f, 0.5f);
    g.GetColorAt(kColor, 0, 0, c);
    EXPECT_TRUE(c.IsEqual(CZColor(0, 0, 0, 1))) << "no vertex colours: opaque black";
    g.SetColorAt(kColor, 0, 0, CZColor(1, 0, 0, 1));
    g.EnsureVertexColors();
    g.GetColorAt(kColor, 0, 0, c);
    // The colours are created only after the write. If red came back, the write would have reached
    // storage while the colours were absent.
    EXPECT_FALSE(c.IsEqual(CZColor(1, 0, 0, 1))) << "a colour set while absent is not stored";
    CZVector2 uv{3, 3};
    g.GetVct2At(kTexCoord, 0, 0, uv);
    EXPECT_EQ(uv, (CZVector2{0, 0}));
    g.SetLong(kVertexCount, 0, 99);
    EXPECT_EQ(g.GetLong(kVertexCount, 0), 1) << "the count is read only";
    EXPECT_EQ(g.GetParamCount(kColor), 1);
    EXPECT_FALSE(g.IsParamWritable(kVertexCount));
    EXPECT_FALSE(g.IsParamAnimatable(kFrozen));
    EXPECT_EQ(g.GetParamType(kPositionList), CZValueKind::Geom);
}

// Writing the whole list changes positions but leaves the geometry live, while writing a single
// position freezes it. Live means that a later size change may replace the edits; frozen means
// that they stay.
TEST(Geometry, DirectEditsFreezeAProceduralGeometryButTheListFormDoesNot) {
    CZTestGeometry g;
    g.procedural = true;
    g.SetSize(3);
    CZPtrArray points;
    g.GetVct3List(kPositionList, 0, points);
    ASSERT_EQ(points.GetCount(), 3);
    // The list holds pointers to vectors the caller owns, so changing them here does not touch the
    // geometry until the list is set.
    for (void* p : points.GetItems()) static_cast<CZVector3*>(p)->y = 5;
    g.SetVct3List(kPositionList, 0, points);
    EXPECT_FALSE(g.IsFrozen());
    // The read finds no pending rebuild, so the y value written through the list is still there.
    EXPECT_EQ(PositionOf(g, 2), (CZVector3{2, 5, 0}));
    // The list getter releases what the caller's list held before refilling it.
    g.GetVct3List(kPositionList, 0, points);
    EXPECT_EQ(points.GetCount(), 3);
    // The caller frees the vectors after the last use. The cast is needed because deleting through
    // a void pointer is undefined.
    for (void* p : points.GetItems()) delete static_cast<CZVector3*>(p);

    g.SetVct3At(kPosition, 0, 0, {7, 7, 7});
    EXPECT_TRUE(g.IsFrozen());
    EXPECT_TRUE(g.GetBool(kFrozen));
    g.SetSize(5);
    // The size is now 5, but the count stays at 3 because the reading call must not run the
    // builder on a frozen geometry.
    EXPECT_EQ(g.GetLong(kVertexCount, 0), 3) << "frozen: parameter changes no longer rebuild";
    EXPECT_EQ(PositionOf(g, 0), (CZVector3{7, 7, 7}));
}

// A geometry generator (processor class 114) as the geometry's output list holds it.
class CZFakeGenerator : public CZTestEntity {
public:
    // Adds 114 to what the base class already answers, so the fake still passes the checks that an
    // ordinary test entity passes.
    bool IsKindOf(int32_t id) const override { return id == 114 || CZTestEntity::IsKindOf(id); }
};

TEST(Geometry, AnUndrivenRevolutionCannotBeUnfrozen) {
    // Declared before the geometry and so destroyed after it, which keeps the pointer in the
    // output list valid for the geometry's whole life.
    CZFakeGenerator generator;
    CZTestGeometry g;
    g.procedural = true;
    g.kindOf = CZGeometry::kRevolutionClassID;
    g.SetFrozen(true);
    // The parameter call refuses to clear the flag while no generator is attached. Unfreezing
    // would open the way to a rebuild with no profile to rebuild from.
    g.SetBool(kFrozen, false);
    EXPECT_TRUE(g.IsFrozen());
    EXPECT_TRUE(g.IsUndriven());
    // Driven by a geometry generator, it may follow its profile again.
    g.AddOutputProcessor(&generator);
    g.SetBool(kFrozen, false);
    EXPECT_FALSE(g.IsFrozen());
    EXPECT_FALSE(g.IsUndriven());
    // A plain geometry may always be unfrozen.
    CZTestGeometry plain;
    plain.SetFrozen(true);
    plain.SetBool(kFrozen, false);
    EXPECT_FALSE(plain.IsFrozen());
}

// Marks are bits held per vertex, with a running count beside them. Setting a set bit or clearing
// a clear one must leave the count alone, or it would drift away from the bits.
TEST(Geometry, MarksCountEachElementOnce) {
    CZTestGeometry g;
    Fill(g, {{0, 0, 0}, {1, 1, 1}});
    EXPECT_FALSE(g.HasMarkedParams());
    g.MarkParam(kTexCoord, 0);
    g.MarkParam(kTexCoord, 0);
    EXPECT_EQ(g.GetMarkedVertexCount(), 1);
    EXPECT_EQ(g.MarkParam(kPosition, 5), -1) << "no such vertex";
    g.UnmarkParam(kTexCoord, 1);  // not marked: nothing
    EXPECT_TRUE(g.HasMarkedParams());
    g.UnmarkParam(kTexCoord, 0);
    EXPECT_EQ(g.GetMarkedVertexCount(), 0);
    EXPECT_FALSE(g.HasMarkedParams());
    // The reserved mark goes to the entity's own marked parameters.
    g.MarkParam(kReserved, 0);
    // Marked with index 0 and found with index 1: the index plays no part for this parameter.
    EXPECT_TRUE(g.IsParamMarked(kReserved, 1));
    // Zero shows that the reserved mark did not reach the vertex bits, and that the earlier
    // texture mark is gone from them.
    EXPECT_EQ(g.GetVertexFlags()[0], 0);
    // Dropping the colours drops their marks.
    g.EnsureVertexColors();
    g.MarkParam(kColor, 1);
    g.DropVertexColors();
    EXPECT_FALSE(g.IsParamMarked(kColor, 1));
    EXPECT_EQ(g.GetMarkedVertexCount(), 0);
}

// Dropping colours or texture coordinates only makes them absent; the stored values survive and
// show again after the next ensure call. Code that needs fresh default values must write them
// itself after a drop and ensure.
TEST(Geometry, DroppedColoursAndTextureCoordinatesComeBackWithTheNextEnsure) {
    CZTestGeometry g;
    Fill(g, {{0, 0, 0}, {1, 0, 0}});
    g.EnsureVertexColors();
    g.EnsureVertexUVs();
    g.SetColorAt(kColor, 1, 0, CZColor(0.25f, 0.5f, 0.75f, 1.0f));
    g.SetVct2At(kTexCoord, 1, 0, {0.125f, 0.625f});
    g.DropVertexColors();
    g.DropVertexUVs();
    // Absent: neutral answers, and writes are refused.
    CZColor c;
    g.GetColorAt(kColor, 1, 0, c);
    EXPECT_TRUE(c.IsEqual(CZColor(0.0f, 0.0f, 0.0f, 1.0f)));
    CZVector2 uv{9, 9};
    g.GetVct2At(kTexCoord, 1, 0, uv);
    EXPECT_EQ(uv, (CZVector2{0, 0}));
    g.SetColorAt(kColor, 0, 0, CZColor(1.0f, 0.0f, 0.0f, 1.0f));
    // Present again: each vertex's words hold what they held.
    g.EnsureVertexColors();
    g.EnsureVertexUVs();
    g.GetColorAt(kColor, 1, 0, c);
    EXPECT_TRUE(c.IsEqual(CZColor(0.25f, 0.5f, 0.75f, 1.0f)));
    g.GetVct2At(kTexCoord, 1, 0, uv);
    // Compared exactly, which works because 0.125 and 0.625 are sums of powers of two and fit a
    // float without rounding.
    EXPECT_EQ(uv, (CZVector2{0.125f, 0.625f}));
    g.GetColorAt(kColor, 0, 0, c);
    EXPECT_FALSE(c.IsEqual(CZColor(1.0f, 0.0f, 0.0f, 1.0f))) << "the write while absent was refused";
}

// A single-element parameter is related to its own list form, and a whole vertex to its texture
// coordinates, in the orders listed. Two different parts of a vertex, such as position and colour,
// are not related.
TEST(Geometry, RelatedParameters) {
    CZTestGeometry g;
    struct Pair {
        CZParamID a, b;
        bool related;
    };
    const Pair pairs[] = {
        {kVertex, kTexCoordList, true},   {kTexCoordList, kVertex, true},  {kVertex, kDataInPart2, false},
        {kPosition, kPositionList, true}, {kColorList, kColor, true},      {kReserved, kReservedList, true},
        {kPosition, kColor, false},       {kPosition, zparam::kAny, true}, {kTexCoord, kPositionList, false},
    };
    // Prints both parameter ids on failure, since all pairs share this one line.
    for (const Pair& p : pairs) EXPECT_EQ(g.ParamsRelated(p.a, p.b), p.related) << p.a << " " << p.b;
}

// Checks the exact sequence of port calls, because order matters: a colour has to come before the
// vertex it applies to, and the point size goes back to 1 at the end. Vertex 0 has a whole-vertex
// mark, vertex 1 a colour mark and vertex 2 none, so the three colours tell the cases apart.
TEST(Geometry, ControlPointsAreDrawnInTheirMarkColours) {
    CZTestGeometry g;
    Fill(g, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    g.MarkParam(kVertex, 0);
    g.MarkParam(kColor, 1);  // colours absent, but the mark bit is what counts
    CZRecordingPort port;
    CZDrawContext context;
    g.DrawControlPoints(&context, port, true);
    const std::vector<std::string> expected = {
        "PointSize 6",  "BeginPoints",   "Color 1 0.5 0 1", "Vertex 0 0 0", "Color 1 1 0 1",
        "Vertex 1 0 0", "Color 0 0 1 1", "Vertex 2 0 0",    "End",          "PointSize 1"};
    EXPECT_EQ(port.calls, expected);

    port.calls.clear();
    g.procedural = true;
    g.DrawControlPoints(&context, port, false);
    // Calls 2, 4 and 6 are the colours of vertices 0, 1 and 2, after the point size and begin
    // calls and with a vertex call between them.
    EXPECT_EQ(port.calls[2], "Color 1 0 0 1");
    EXPECT_EQ(port.calls[4], "Color 0 1 0 1");
    EXPECT_EQ(port.calls[6], "Color 0.2 0.7 1 1") << "a live procedural geometry";

    port.calls.clear();
    // In this mode no colours are sent. Each vertex gets a begin and end pair of its own with its
    // index loaded as the pick name, so a pick can be traced to one vertex.
    context.renderMode = 2;
    g.DrawControlPoints(&context, port, true);
    const std::vector<std::string> picking = {"PointSize 6",    "PushPickName -1",
                                              "LoadPickName 0", "BeginPoints",
                                              "Vertex 0 0 0",   "End",
                                              "LoadPickName 1", "BeginPoints",
                                              "Vertex 1 0 0",   "End",
                                              "LoadPickName 2", "BeginPoints",
                                              "Vertex 2 0 0",   "End",
                                              "PopPickName",    "PointSize 1"};
    EXPECT_EQ(port.calls, picking);
    // Drawing has to close each bracket it opens, in both modes.
    EXPECT_EQ(g.GetLockDepth(), 0);
}

// The target is procedural, so a rebuild after the copy would replace the copied vertices with the
// builder's own. The copy must leave nothing pending that the next reading lock could act on.
TEST(Geometry, ACopyTakesTheVerticesAndIsNotRegeneratedByItsNextLock) {
    CZTestGeometry source;
    Fill(source, {{1, 2, 3}, {4, 5, 6}});
    source.EnsureVertexColors();
    source.SetColorAt(kColor, 1, 0, CZColor(0.1f, 0.2f, 0.3f, 1));
    source.MarkParam(kPosition, 1);
    source.SetFlipped(true);

    CZTestGeometry copy;
    copy.procedural = true;
    copy.CopyFrom(source);
    ASSERT_EQ(copy.GetVertexCount(), 2);
    EXPECT_EQ(PositionOf(copy, 1), (CZVector3{4, 5, 6}));
    EXPECT_TRUE(copy.HasVertexColors());
    EXPECT_TRUE(copy.GetVertexColor(1).IsEqual(CZColor(0.1f, 0.2f, 0.3f, 1)));
    EXPECT_TRUE(copy.IsParamMarked(kPosition, 1));
    EXPECT_EQ(copy.GetMarkedVertexCount(), 1);
    EXPECT_TRUE(copy.IsFlipped());
    // Index 3 is the parameters counter, which a copy advances twice; the other six advance once.
    // Users of the counters thus see every aspect of the target as changed.
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(copy.GetChangeCounter(static_cast<ZGeomCounter>(i)), i == 3 ? 2 : 1);
    { CZGeometryLock lock(copy, zgeom::kReadPositions); }
    EXPECT_EQ(copy.builds, 0);
}

// Geometry-level record of a plain geometry: the entity's data (name "g", no
// custom parameters), seven flag bits, vertex list.
TEST(Geometry, TheVertexRecordReadsAndWritesBackByteForByte) {
    // Each vertex takes nine floats here: three for position, four for colour and two for the
    // texture coordinate. The two vertices fill 72 bytes after the count.
    const std::vector<uint8_t> record = ZBytes()
                                            .bits({true, false})
                                            .u8('g')
                                            .u8(0)
                                            .bits({false, true, true, true, false, true, true})
                                            .i32(2)
                                            .floats({1, 2, 3, 0.5f, 0.25f, 1, 1, 0.125f, 0.75f})
                                            .floats({-1, -2, -3, 0, 0, 0, 0.5f, 1, 0})
                                            .bytes;
    CZTestGeometry g;
    CZIMemoryStream in;
    ZOpenStream(in, record);
    ASSERT_EQ(g.ReadData(in), 7);
    // Nothing may be left over; leftover bytes would mean that the reader and the record disagree
    // on the layout.
    EXPECT_EQ(in.BytesRemaining(), 0);
    ASSERT_EQ(g.GetVertexCount(), 2);
    EXPECT_EQ(g.GetVertices()[1].position, (CZVector3{-1, -2, -3}));
    EXPECT_TRUE(g.GetVertexColor(0).IsEqual(CZColor(0.5f, 0.25f, 1, 1)));
    EXPECT_EQ(g.GetVertexUV(0).x, 0.125f);
    EXPECT_EQ(g.GetVertexUV(1).y, 0.0f);
    EXPECT_TRUE(g.HasKeptPositions());
    // The record holds no second set of positions, so the kept ones are filled from the vertices
    // that were read.
    EXPECT_EQ(g.GetKeptPositions()[1], (CZVector3{-1, -2, -3}));
    EXPECT_TRUE(g.IsFlipped());
    EXPECT_FALSE(g.IsFrozen());

    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(g.WriteData(out), 7);
    // Comparing against the bytes that were read proves both directions at once, including the
    // flag bits that no getter above looks at.
    EXPECT_EQ(out.Bytes(), record);
}

TEST(Geometry, AProceduralRecordWithoutVerticesRegeneratesAtTheNextRead) {
    const std::vector<uint8_t> record =
        ZBytes().bits({true, false}).u8(0).bits({false, false, false, false, false, false, false}).bytes;
    CZTestGeometry g;
    g.procedural = true;
    g.size = 4;
    CZIMemoryStream in;
    ZOpenStream(in, record);
    ASSERT_EQ(g.ReadData(in), 7);
    // Reading only leaves the rebuild pending. The count query below is the first reading call and
    // sets it off.
    EXPECT_EQ(g.builds, 0);
    EXPECT_EQ(g.GetLong(kVertexCount, 0), 4);
    EXPECT_EQ(g.builds, 1);

    // Written back: no vertices (bit 6 clear).
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(g.WriteData(out), 7);
    // Four vertices exist by now, yet they are not written, because a live procedural geometry can
    // make them again from its parameters.
    EXPECT_EQ(out.Bytes(), record);
}

// The test never freezes the geometry, but with no generator attached its vertices could not be
// made again. The writer therefore sets the frozen bit (index 4) and the vertex bit (index 6), and
// stores the vertices.
TEST(Geometry, AnUndrivenRevolutionIsWrittenFrozenWithItsVertices) {
    CZTestGeometry g;
    g.procedural = true;
    g.kindOf = CZGeometry::kRevolutionClassID;
    Fill(g, {{1, 1, 1}});
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    ASSERT_EQ(g.WriteData(out), 7);
    const std::vector<uint8_t> expected = ZBytes()
                                              .bits({true, false})
                                              .u8(0)
                                              .bits({false, false, false, false, true, false, true})
                                              .i32(1)
                                              .floats({1, 1, 1})
                                              .bytes;
    EXPECT_EQ(out.Bytes(), expected);
}

// This record carries the vertex count and data behind six flags, without the entity data that the
// full record starts with. With texture coordinates alone present, a vertex takes five floats.
TEST(Geometry, ThePartTwoRecordHasSixFlagBits) {
    CZTestGeometry g;
    Fill(g, {{1, 2, 3}});
    g.EnsureVertexUVs();
    CZOMemoryStream out;
    out.SetVersion(5, 0, 7, 0);
    uint8_t flag = 9;
    // An unhandled part number gives 5555, clears the caller's flag from 9 to 0 and adds nothing
    // to the stream. The byte comparison below would show any stray output.
    EXPECT_EQ(g.WritePartData(out, 3, 0, 0, flag), 5555);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(g.WritePartData(out, 2, 0, 0, flag), 7);
    const std::vector<uint8_t> expected =
        ZBytes().bits({false, false, true, false, false, false}).i32(1).floats({1, 2, 3, 0, 0}).bytes;
    EXPECT_EQ(out.Bytes(), expected);

    // Bit 6 reads as clear: a procedural reader takes no vertices unless frozen.
    CZTestGeometry reader;
    CZIMemoryStream in;
    ZOpenStream(in, expected);
    // Taken before the read, so that the check measures only what the read adds: a single topology
    // change for the whole record.
    const int32_t topology = reader.GetChangeCounter(ZGeomCounter::Topology);
    ASSERT_EQ(reader.ReadPartData(in, 2, 0, 0), 7);
    EXPECT_EQ(reader.GetVertexCount(), 1);
    EXPECT_TRUE(reader.HasVertexUVs());
    EXPECT_EQ(reader.GetChangeCounter(ZGeomCounter::Topology), topology + 1);
}

// A vertex here takes 12 bytes, so a count of 3 asks for 36 where 24 follow. For 0x7FFFFFFF the
// product no longer fits 32 bits: cut to 32 bits it would be -12, which would slip past a simple
// comparison with the bytes left.
TEST(Geometry, HostileVertexCountsFailWithoutReadingPastTheRecord) {
    struct Case {
        const char* name;
        int32_t count;
        int32_t vertices;  // complete vertices that follow
    };
    const Case cases[] = {
        {"negative", -1, 0},
        {"larger than the bytes", 3, 2},
        {"near the 32-bit limit", 0x7FFFFFFF, 1},
    };
    for (const Case& c : cases) {
        ZBytes bytes;
        bytes.bits({true, false}).u8(0).bits({false, false, false, false, false, false, true}).i32(c.count);
        for (int32_t i = 0; i < c.vertices; ++i) bytes.floats({1, 2, 3});
        CZTestGeometry g;
        CZIMemoryStream in;
        ZOpenStream(in, bytes.bytes);
        EXPECT_EQ(g.ReadData(in), -4) << c.name;
        // A failed read leaves no partial result, even where complete vertices came before the end
        // of the data.
        EXPECT_EQ(g.GetVertexCount(), 0) << c.name;
    }
}

// Each shape is told the signed change in count: 3 for the fill, 0 for an insertion of nothing, -1
// for the single removal and -2 for clearing the rest. Clearing an empty geometry sends no notice
// at all.
TEST(Geometry, OwnerShapesHearOfEveryVertexCountChange) {
    CZTestGeometry g;
    CZTestShape first, second;
    CZTestEntity other;  // not a shape: not told
    g.AddOwner(&first);
    g.AddOwner(&other);
    // Inserting at the front gives the order second, first, other, so the notices are checked for
    // shapes on both sides of the insertion.
    g.InsertOwnerAt(&second, 0);
    ASSERT_EQ(g.GetOwnerAt(0), &second);
    Fill(g, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    {
        CZGeometryLock lock(g, zgeom::kRebuild);
        g.InsertVertices(0, 0);
    }
    g.RemoveVertexAt(0);
    g.ClearVertices();
    g.ClearVertices();  // nothing left: nobody is told
    const std::vector<int32_t> expected = {3, 0, -1, -2};
    EXPECT_EQ(first.changes, expected);
    EXPECT_EQ(second.changes, expected);
    g.RemoveOwnerAt(0);
    EXPECT_EQ(g.GetOwnerAt(0), &first);
    // Setting a null owner empties the slot but keeps it, so the count stays at 2.
    g.SetOwnerAt(1, nullptr);
    EXPECT_EQ(g.GetOwnerCount(), 2);
}

// A shape class hears of vertex counts without a cast search; it must hear
// what an owner reached through the cast hears.
TEST(Geometry, AShapeClassOwnerHearsAsAnOwnerReachedThroughTheCast) {
    CZTestGeometry g;
    CZRecordingShape shape;
    CZTestShape cast;
    g.AddOwner(&shape);
    g.AddOwner(&cast);
    Fill(g, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    // Two removals in one call are reported as two separate notices of -1. Clearing the one vertex
    // left adds a third.
    g.RemoveVerticesAt(std::vector<int32_t>{0, 2});
    g.ClearVertices();
    const std::vector<int32_t> expected = {3, -1, -1, -1};
    EXPECT_EQ(cast.changes, expected);
    EXPECT_EQ(shape.added, std::vector<int32_t>{3});
    // This class records removals as positive amounts, so 1 here matches -1 in the other shape's
    // list.
    EXPECT_EQ(shape.removed, (std::vector<int32_t>{1, 1, 1}));
}

TEST(Geometry, TheDrawColourComesFromTheMaterialTheOwnerShapesAgreeOn) {
    // Declared before the mesh, so it is still alive when the mesh that uses it is destroyed.
    ZFakeRoleFramework<ZFakeViewServices> framework;
    CZMaterial red, blue, fallback;
    red.SetMainColorRGB(CZColor(1, 0, 0, 1));
    blue.SetMainColorRGB(CZColor(0, 0, 1, 1));
    fallback.SetMainColorRGB(CZColor(0, 1, 0, 1));
    CZTestShape a, b;
    a.material = &red;
    b.material = &red;
    CZMeshSurface mesh;
    mesh.SetFramework(&framework);
    EXPECT_EQ(mesh.GetOwnerMaterial(), nullptr);
    EXPECT_TRUE(mesh.GetDrawColor().IsEqual(CZColor(0.7f, 0.7f, 0.7f, 1)));
    mesh.AddOwner(&a);
    mesh.AddOwner(&b);
    EXPECT_EQ(mesh.GetOwnerMaterial(), &red);
    b.material = &blue;
    // Two owners with different materials give no answer of their own. The default material, once
    // there is one, is used instead.
    EXPECT_EQ(mesh.GetOwnerMaterial(), nullptr) << "disagreement, no default material";
    framework.fake.defaultMaterial = &fallback;
    EXPECT_EQ(mesh.GetOwnerMaterial(), &fallback);
    // The owners agree again, so red must win although the default material is still set.
    b.material = &red;

    // Colour mode 1 fills every face with the owners' diffuse colour.
    {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        mesh.InsertVertices(3, 0);
        mesh.AddTriangles(2);
    }
    mesh.SetColourMode(1);
    // The last of the two faces is checked, which shows that the fill went past the first one. The
    // same holds for vertex 2 of 3 in mode 2.
    EXPECT_TRUE(mesh.GetFaceColor(1).IsEqual(red.GetDiffuseColor()));
    mesh.SetColourMode(2);
    EXPECT_TRUE(mesh.GetVertexColor(2).IsEqual(red.GetDiffuseColor()));
}

// The numeric tag and the class id are two separate ways into the factory, and the low-resolution
// mesh must come only from its own id. The casts check the concrete type, which a class id on its
// own does not prove.
TEST(Geometry, TheFactoryMakesMeshesByCodeAndTheLowResolutionCopyById) {
    CZEntityFactory factory;
    ZRegisterGeometryClasses(factory);
    CZEntity* made = nullptr;
    ASSERT_EQ(factory.CreateDataMapFromTag(20210, made), 7);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassID(), CZMeshSurface::kClassID);
    EXPECT_EQ(dynamic_cast<CZMeshLowRes*>(made), nullptr);
    // The caller owns what the factory made and hands it back before the pointer is used again.
    CZEntityFactory::DeleteEntity(made);
    made = factory.CreateDataMap(CZMeshLowRes::kInternalClassID);
    EXPECT_NE(dynamic_cast<CZMeshLowRes*>(made), nullptr);
    CZEntityFactory::DeleteEntity(made);
}

}  // namespace geometry_test
