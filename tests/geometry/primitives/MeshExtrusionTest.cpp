/*
 * Checks CZMeshExtrusion by comparing its mesh with one made directly by ZBuildExtrusion, and then
 * covers its procedural state, copying, parameters and records. The mesh comes from
 * RegenerateFromProfile, which takes the profile shape and reads the parameters set before the
 * call. Copying and updating are tested apart because they treat the follow-path flag differently.
 */
#include "geometry/primitives/MeshExtrusion.h"

#include "geometry/curves/SubdivCurve.h"
#include "scene/objects/Shape.h"
#include "tests/geometry/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

namespace mesh_extrusion_test {

using namespace zprimtest;

// The corners run counter-clockwise seen from +z. Whether the last joins the first is decided by
// the closed flag given to ZProfileShape, so the same points serve as an open and a closed
// profile.
std::vector<CZVector3> Square() {
    return {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
}

TEST(MeshExtrusion, BuildsWhatTheExtrusionBuilderBuildsWithItsParameters) {
    for (bool closed : {true, false}) {
        ZProfileShape profile(Square(), closed);
        CZMeshExtrusion extrusion;
        extrusion.SetSegments(3);
        extrusion.SetDepth(2.5f);
        extrusion.SetScale({1.0f, 0.5f});
        extrusion.SetTwist({0.0f, 0.7f});
        extrusion.SetStartCap(true);
        extrusion.SetEndCap(true);
        extrusion.RegenerateFromProfile(&profile.shape, nullptr);
        EXPECT_EQ(extrusion.ProfileWasClosed(), closed);

        CZMeshSurface direct;
        // Scale and twist are pairs in the extrusion but separate start and end fields here: {1.0,
        // 0.5} becomes startScale 1.0 and endScale 0.5. Every value must match the setters above,
        // or the two meshes differ for a reason unrelated to the code under test.
        ZExtrusionParams params;
        params.segments = 3;
        params.depth = 2.5f;
        params.startScale = 1.0f;
        params.endScale = 0.5f;
        params.startTwist = 0.0f;
        params.endTwist = 0.7f;
        params.startCap = params.endCap = true;
        params.followPath = false;
        params.profileClosed = closed;
        ZBuildExtrusion(direct, nullptr, profile.shape, nullptr, params);

        // Two empty meshes would pass all the comparisons below, so the reference must have
        // vertices first. Equal counts are asserted as well, because the loop uses one index for
        // both meshes.
        ASSERT_GT(direct.GetVertexCount(), 0);
        ASSERT_EQ(extrusion.GetVertexCount(), direct.GetVertexCount());
        for (int32_t v = 0; v < direct.GetVertexCount(); ++v)
            EXPECT_EQ(extrusion.GetVertexPosition(v), direct.GetVertexPosition(v)) << v;
        EXPECT_EQ(Triangles(extrusion), Triangles(direct));
        EXPECT_EQ(Quads(extrusion), Quads(direct));
    }
}

TEST(MeshExtrusion, AProfileThatIsNoCurveGivesAnEmptyMesh) {
    ZProfileShape profile(Square(), true);
    CZMeshExtrusion extrusion;
    // Building from a real curve first makes sure that the empty result further down comes from
    // clearing old geometry, not from a mesh that never had any.
    extrusion.RegenerateFromProfile(&profile.shape, nullptr);
    ASSERT_GT(extrusion.GetVertexCount(), 0);
    CZMeshSurface notACurve;
    CZShape shape;
    shape.SetGeometry(&notACurve);
    extrusion.RegenerateFromProfile(&shape, nullptr);
    EXPECT_EQ(extrusion.GetVertexCount(), 0);
    EXPECT_EQ(extrusion.GetFaceCount(), 0);
}

TEST(MeshExtrusion, IsProceduralOnlyUnfrozenStraightAndUntwisted) {
    // Each case changes one thing from the plain first one. The pair 0.3 and 0.3 still counts as
    // procedural, so it is the difference between start and end twist that matters, not the twist
    // itself.
    struct Case {
        bool frozen, followPath;
        float startTwist, endTwist;
        bool expected;
    };
    for (const Case& c : {Case{false, false, 0.0f, 0.0f, true}, Case{false, false, 0.3f, 0.3f, true},
                          Case{true, false, 0.0f, 0.0f, false}, Case{false, true, 0.0f, 0.0f, false},
                          Case{false, false, 0.0f, 0.5f, false}}) {
        CZMeshExtrusion extrusion;
        extrusion.SetTwist({c.startTwist, c.endTwist});
        extrusion.SetFollowPath(c.followPath);
        extrusion.SetFrozen(c.frozen);
        EXPECT_EQ(extrusion.IsProceduralNow(), c.expected) << c.frozen << c.followPath << c.endTwist;
    }
}

TEST(MeshExtrusion, CopyClearsFollowPathAndUpdateKeepsIt) {
    CZMeshExtrusion source;
    source.SetSegments(7);
    source.SetDepth(3.0f);
    source.SetFollowPath(true);
    // Both objects have the flag set before CopyFrom, so the false afterwards shows that copying
    // clears it and neither keeps nor takes it over.
    CZMeshExtrusion copy;
    copy.SetFollowPath(true);
    copy.CopyFrom(source);
    EXPECT_FALSE(copy.FollowsPath());
    EXPECT_EQ(copy.GetSegments(), 7);
    CZMeshExtrusion updated;
    updated.SetFollowPath(true);
    updated.UpdateFrom(source);
    EXPECT_TRUE(updated.FollowsPath());
    EXPECT_EQ(updated.GetDepth(), 3.0f);
    // The source follows a path and this target does not; the flag staying false shows that
    // UpdateFrom leaves the target's own value alone rather than taking the source's.
    CZMeshExtrusion plain;
    plain.UpdateFrom(source);
    EXPECT_FALSE(plain.FollowsPath());
}

TEST(MeshExtrusion, ParametersClampAndFrozenIgnoresThem) {
    CZMeshExtrusion extrusion;
    EXPECT_EQ(extrusion.GetParamType(zprimparam::kExtrusionTwist), CZValueKind::Vct2);
    EXPECT_EQ(extrusion.GetParamUnit(zprimparam::kExtrusionTwist), 10);
    EXPECT_EQ(extrusion.GetParamUnit(zprimparam::kExtrusionScale), 0);
    extrusion.SetLong(zprimparam::kExtrusionSegments, 0, 0);
    EXPECT_EQ(extrusion.GetSegments(), 1);
    extrusion.SetLong(zprimparam::kExtrusionSegments, 0, 500);
    EXPECT_EQ(extrusion.GetSegments(), 100);
    extrusion.SetVct2(zprimparam::kExtrusionScale, 0, {2.0f, 3.0f});
    CZVector2 scale;
    extrusion.GetVct2(zprimparam::kExtrusionScale, 0, scale);
    EXPECT_EQ(scale, (CZVector2{2.0f, 3.0f}));
    // Setting the value already held must not raise the parameter counter.
    const int32_t counter = extrusion.GetChangeCounter(ZGeomCounter::Parameters);
    extrusion.SetVct2(zprimparam::kExtrusionScale, 0, {2.0f, 3.0f});
    EXPECT_EQ(extrusion.GetChangeCounter(ZGeomCounter::Parameters), counter);
    // Once frozen, the setters are ignored: the depth keeps its default of 1 and the end cap stays
    // off.
    extrusion.SetFrozen(true);
    extrusion.SetFloat(zprimparam::kExtrusionDepth, 0, 9.0f);
    extrusion.SetBool(zprimparam::kExtrusionEndCap, true);
    EXPECT_EQ(extrusion.GetDepth(), 1.0f);
    EXPECT_FALSE(extrusion.HasEndCap());
}

TEST(MeshExtrusion, RecordReadsWritesBackAndClampsHostileCounts) {
    // After the head come segments, depth, start and end scale, start and end twist, then the
    // flags for start cap, end cap and follow path. Reading keeps the follow-path flag, unlike
    // CopyFrom.
    const std::vector<uint8_t> record =
        UndrivenMeshHead().i32(4).floats({2.0f, 1.0f, 0.5f, 0.25f, 1.5f}).u8(1).u8(0).u8(1).bytes;
    CZMeshExtrusion extrusion;
    ASSERT_EQ(ReadRecord(extrusion, record), 7);
    EXPECT_EQ(extrusion.GetSegments(), 4);
    EXPECT_EQ(extrusion.GetDepth(), 2.0f);
    EXPECT_EQ(extrusion.GetScale(), (CZVector2{1.0f, 0.5f}));
    EXPECT_EQ(extrusion.GetTwist(), (CZVector2{0.25f, 1.5f}));
    EXPECT_TRUE(extrusion.HasStartCap());
    EXPECT_FALSE(extrusion.HasEndCap());
    EXPECT_TRUE(extrusion.FollowsPath());
    EXPECT_EQ(WriteRecord(extrusion), record);
    EXPECT_EQ(extrusion.GetRecordTag(), 20228);
    for (int32_t segments : {0, -1, 0x7FFFFFFF}) {
        CZMeshExtrusion hostile;
        ASSERT_EQ(
            ReadRecord(hostile, LiveMeshHead().i32(segments).floats({1, 1, 1, 0, 0}).u8(1).u8(1).u8(0).bytes),
            7);
        EXPECT_GE(hostile.GetSegments(), 1);
        EXPECT_LE(hostile.GetSegments(), 100);
    }
}

}  // namespace mesh_extrusion_test
