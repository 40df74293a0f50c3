/*
 * Checks CZMeshRevolution by sweeping small profiles whose meshes are known, and then covers its
 * axis presets, limits and records. RegenerateFromProfile builds the mesh from the parameters set
 * beforehand, laying out all profile points of one position before those of the next. A full sweep
 * shares its first and last position while a partial one has one more, and many of the expected
 * counts below rest on that difference.
 */
#include "geometry/primitives/MeshRevolution.h"

#include "geometry/curves/SubdivCurve.h"
#include "scene/objects/Shape.h"
#include "tests/geometry/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mesh_revolution_test {

using namespace zprimtest;
using Tri = std::array<int32_t, 3>;
using Quad = std::array<int32_t, 4>;

constexpr float kTwoPiF = 6.2831853f;

// An open arc of three points beside the y axis.
std::vector<CZVector3> Arc() {
    // With the profile left open, its two end points trace the rims that the caps fill.
    return {{1, 1, 0}, {2, 0, 0}, {1, -1, 0}};
}

// Vertex 3 * position + point holds a profile point, at 0, 90 and 180 degrees for two segments
// over half a turn. Both caps are switched on throughout, yet triangles are expected only when the
// sweep is closed as well.
TEST(MeshRevolution, HalfSweepHasTheKnownVerticesAndFacesWithAndWithoutClosing) {
    for (bool close : {false, true}) {
        for (bool flipped : {false, true}) {
            ZProfileShape profile(Arc(), false);
            CZMeshRevolution revolution;
            revolution.SetSegments(2);
            revolution.SetSweep(static_cast<float>(std::numbers::pi));
            revolution.SetStartCap(true);
            revolution.SetEndCap(true);
            revolution.SetCloseSweep(close);
            revolution.SetFlipped(flipped);
            revolution.RegenerateFromProfile(&profile.shape, nullptr);
            ASSERT_EQ(revolution.GetVertexCount(), 9) << "S + 1 positions of three points";
            const double expected[9][3] = {{1, 1, 0},  {2, 0, 0},  {1, -1, 0}, {0, 1, 1},  {0, 0, 2},
                                           {0, -1, 1}, {-1, 1, 0}, {-2, 0, 0}, {-1, -1, 0}};
            for (int32_t v = 0; v < 9; ++v) {
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(At(revolution, v)[c], expected[v][c], 1e-6) << v;
            }
            // Quads are listed strip by strip along the profile, and within a strip by segment.
            // Closing adds a third quad to each strip, such as {7, 6, 0, 1}, which joins the last
            // position straight back to the first.
            std::vector<Quad> quads =
                close ? std::vector<Quad>{{1, 0, 3, 4}, {4, 3, 6, 7}, {7, 6, 0, 1},
                                          {2, 1, 4, 5}, {5, 4, 7, 8}, {8, 7, 1, 2}}
                      : std::vector<Quad>{{1, 0, 3, 4}, {4, 3, 6, 7}, {2, 1, 4, 5}, {5, 4, 7, 8}};
            std::vector<Tri> triangles = close ? std::vector<Tri>{{0, 6, 3}, {2, 5, 8}} : std::vector<Tri>{};
            if (flipped) {
                // Keeping the first index and reversing the others turns the face over without
                // changing where its list starts: {1, 0, 3, 4} becomes {1, 4, 3, 0}.
                for (Quad& q : quads) q = {q[0], q[3], q[2], q[1]};
                for (Tri& t : triangles) t = {t[0], t[2], t[1]};
            }
            EXPECT_EQ(Quads(revolution), quads) << close;
            EXPECT_EQ(Triangles(revolution), triangles) << close;
        }
    }
}

TEST(MeshRevolution, FullSweepsCloseUpOrFormATorus) {
    {
        ZProfileShape profile(Arc(), false);
        CZMeshRevolution revolution;
        revolution.SetSegments(6);
        revolution.SetStartCap(true);
        revolution.SetEndCap(true);
        revolution.RegenerateFromProfile(&profile.shape, nullptr);
        // Six positions of three points: the full turn stores no seventh position on top of the
        // first. Together with the two caps this closes the surface like a ball, hence the Euler
        // number of 2.
        EXPECT_EQ(revolution.GetVertexCount(), 18);
        const ZTopology topo = Topology(revolution);
        EXPECT_EQ(topo.euler, 2);
        EXPECT_EQ(topo.boundaryEdges, 0);
        EXPECT_EQ(topo.overusedEdges, 0);
    }
    {
        ZProfileShape profile({{1, 1, 0}, {2, 1, 0}, {2, -1, 0}, {1, -1, 0}}, true);
        CZMeshRevolution revolution;
        revolution.SetSegments(5);
        revolution.SetStartCap(true);
        revolution.SetEndCap(true);
        revolution.RegenerateFromProfile(&profile.shape, nullptr);
        EXPECT_EQ(revolution.GetTriangleCount(), 0) << "a closed profile never gets caps";
        EXPECT_EQ(revolution.GetQuadCount(), 5 * 4);
        const ZTopology topo = Topology(revolution);
        // Closed both along the profile and around the axis, the mesh has 20 vertices, 40 edges
        // and 20 faces, and 20 - 40 + 20 = 0.
        EXPECT_EQ(topo.euler, 0);
        EXPECT_EQ(topo.boundaryEdges, 0);
    }
}

TEST(MeshRevolution, AProfileThatIsNoCurveGivesAnEmptyMesh) {
    CZMeshSurface notACurve;
    CZShape shape;
    shape.SetGeometry(&notACurve);
    ZProfileShape profile(Arc(), false);
    CZMeshRevolution revolution;
    // The mesh is filled first, so that the zero counts after the next call prove that old
    // geometry is dropped.
    revolution.RegenerateFromProfile(&profile.shape, nullptr);
    ASSERT_GT(revolution.GetVertexCount(), 0);
    revolution.RegenerateFromProfile(&shape, nullptr);
    EXPECT_EQ(revolution.GetVertexCount(), 0);
    EXPECT_EQ(revolution.GetFaceCount(), 0);
    // A null shape is accepted too and leaves the mesh empty.
    revolution.RegenerateFromProfile(nullptr, nullptr);
    EXPECT_EQ(revolution.GetVertexCount(), 0);
}

TEST(MeshRevolution, ParametersClampAndTheAxisPresetsFollowTheirRule) {
    CZMeshRevolution revolution;
    EXPECT_EQ(revolution.GetParamUnit(zprimparam::kRevolutionSweep), 10);
    EXPECT_FALSE(revolution.IsParamAnimatable(zprimparam::kRevolutionAxisPreset));
    EXPECT_TRUE(revolution.IsParamAnimatable(zprimparam::kRevolutionSweep));
    EXPECT_EQ(revolution.GetParamType(zprimparam::kRevolutionAxis), CZValueKind::Vct3);
    EXPECT_FALSE(revolution.IsProceduralNow());
    // The sweep is signed and limited to one full turn either way, so -7 becomes -2 pi and not
    // zero.
    revolution.SetFloat(zprimparam::kRevolutionSweep, 0, 7.0f);
    EXPECT_EQ(revolution.GetSweep(), kTwoPiF);
    revolution.SetFloat(zprimparam::kRevolutionSweep, 0, -7.0f);
    EXPECT_EQ(revolution.GetSweep(), -kTwoPiF);
    revolution.SetLong(zprimparam::kRevolutionSegments, 0, 1);
    EXPECT_EQ(revolution.GetSegments(), 2);
    revolution.SetLong(zprimparam::kRevolutionSegments, 0, 1000);
    EXPECT_EQ(revolution.GetSegments(), 100);

    EXPECT_EQ(revolution.GetLong(zprimparam::kRevolutionAxisPreset, 0), 1);
    for (int32_t preset = 0; preset < 6; ++preset) {
        revolution.SetLong(zprimparam::kRevolutionAxisPreset, 0, preset);
        EXPECT_EQ(revolution.GetLong(zprimparam::kRevolutionAxisPreset, 0), preset);
    }
    // A preset outside the known range falls back to 1, the default, rather than keeping the 5 set
    // last by the loop.
    revolution.SetLong(zprimparam::kRevolutionAxisPreset, 0, 42);
    EXPECT_EQ(revolution.GetAxisPreset(), 1);
    int32_t counter = revolution.GetChangeCounter(ZGeomCounter::Parameters);
    revolution.SetLong(zprimparam::kRevolutionAxisPreset, 0, 1);
    EXPECT_EQ(revolution.GetChangeCounter(ZGeomCounter::Parameters), counter + 1)
        << "a preset set always counts";
    // Preset 6 stands for an axis that matches none of the six others. Coming from preset 1, it
    // moves the axis to the diagonal, with 1 / sqrt(3) = 0.577 in each component, so that reading
    // the preset back gives 6.
    revolution.SetLong(zprimparam::kRevolutionAxisPreset, 0, 6);
    CZVector3 axis;
    revolution.GetVct3(zprimparam::kRevolutionAxis, 0, axis);
    const float third = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(axis.x, third, 1e-5);
    EXPECT_NEAR(axis.y, third, 1e-5);
    EXPECT_NEAR(axis.z, third, 1e-5);
    EXPECT_EQ(revolution.GetAxisPreset(), 6);
    revolution.SetLong(zprimparam::kRevolutionAxisPreset, 0, 6);
    EXPECT_NEAR(revolution.GetAxis().x, third, 1e-5) << "6 again leaves it there";

    counter = revolution.GetChangeCounter(ZGeomCounter::Parameters);
    // A zero vector has no direction and is ignored. {2, 2, 2} points along the diagonal already
    // held, so only its length differs and nothing counts as changed.
    revolution.SetVct3(zprimparam::kRevolutionAxis, 0, {0, 0, 0});
    revolution.SetVct3(zprimparam::kRevolutionAxis, 0, {2, 2, 2});
    EXPECT_EQ(revolution.GetChangeCounter(ZGeomCounter::Parameters), counter) << "zero and unchanged axes";
    // The preset read back follows the direction of the axis: {0, 0, -3} gives 5 whatever its
    // length.
    revolution.SetVct3(zprimparam::kRevolutionAxis, 0, {0, 0, -3});
    EXPECT_EQ(revolution.GetAxisPreset(), 5);

    // From here on the setters have no effect, so the preset stays at 5 and the start cap stays
    // off.
    revolution.SetFrozen(true);
    revolution.SetLong(zprimparam::kRevolutionAxisPreset, 0, 0);
    revolution.SetBool(zprimparam::kRevolutionStartCap, true);
    EXPECT_EQ(revolution.GetAxisPreset(), 5);
    EXPECT_FALSE(revolution.HasStartCap());
}

TEST(MeshRevolution, AnAxisFrameTurnsTheSweep) {
    // Axis +x: the profile point (0, 1, 0) turns about x by a quarter turn.
    ZProfileShape profile({{0, 1, 0}, {0, 2, 0}}, false);
    CZMeshRevolution revolution;
    revolution.SetAxisPreset(0);
    revolution.SetSegments(4);
    revolution.RegenerateFromProfile(&profile.shape, nullptr);
    ASSERT_EQ(revolution.GetVertexCount(), 8);
    // With two profile points, vertex 2 is the first point at the second position, which is a
    // quarter turn for four segments.
    const Eigen::Vector3d p = At(revolution, 2);
    EXPECT_NEAR(p.x(), 0.0, 1e-6);
    EXPECT_NEAR(std::hypot(p.y(), p.z()), 1.0, 1e-6);
    // The absolute value leaves the direction of the turn open: (0, 0, 1) and (0, 0, -1) both
    // pass.
    EXPECT_NEAR(std::fabs(p.z()), 1.0, 1e-6);
}

TEST(MeshRevolution, RecordReadsWritesBackAndClampsHostileValues) {
    // The frame position comes first. After a byte and a second triple follow segments, sweep and
    // the flags for start cap, end cap and closing; the differing flag values help to show a
    // mixed-up order.
    const std::vector<uint8_t> record = UndrivenMeshHead()
                                            .floats({1.0f, 2.0f, 3.0f})
                                            .u8(1)
                                            .floats({0.0f, 0.5f, 0.0f})
                                            .i32(12)
                                            .f32(3.0f)
                                            .u8(1)
                                            .u8(0)
                                            .u8(1)
                                            .bytes;
    CZMeshRevolution revolution;
    ASSERT_EQ(ReadRecord(revolution, record), 7);
    EXPECT_EQ(revolution.GetFrame().position, (CZVector3{1, 2, 3}));
    EXPECT_EQ(revolution.GetSegments(), 12);
    EXPECT_EQ(revolution.GetSweep(), 3.0f);
    EXPECT_TRUE(revolution.HasStartCap());
    EXPECT_FALSE(revolution.HasEndCap());
    EXPECT_TRUE(revolution.ClosesSweep());
    EXPECT_EQ(WriteRecord(revolution), record);
    EXPECT_EQ(revolution.GetRecordTag(), 20226);

    for (int32_t segments : {0, -1, 0x7FFFFFFF}) {
        CZMeshRevolution hostile;
        ASSERT_EQ(ReadRecord(hostile, LiveMeshHead()
                                          .floats({0, 0, 0})
                                          .u8(1)
                                          .floats({0, 0, 0})
                                          .i32(segments)
                                          .f32(std::numeric_limits<float>::quiet_NaN())
                                          .u8(1)
                                          .u8(1)
                                          .u8(0)
                                          .bytes),
                  7);
        EXPECT_GE(hostile.GetSegments(), 2);
        EXPECT_LE(hostile.GetSegments(), 100);
        // NaN compares false with both bounds, so simple range comparisons would let it through.
        // Reading must replace it, and the result is the full sweep.
        EXPECT_EQ(hostile.GetSweep(), kTwoPiF);
        ZProfileShape profile(Arc(), false);
        hostile.RegenerateFromProfile(&profile.shape, nullptr);
        // The replaced sweep is a full one, so there are as many positions as segments, without
        // the extra one.
        EXPECT_EQ(hostile.GetVertexCount(), 3 * hostile.GetSegments());
    }
}

// Profile points times positions stay within 65536 vertices: a long profile
// is turned in fewer segments, two at the least. Counts by hand: a full
// sweep has S positions, a partial one S + 1.
TEST(MeshRevolution, ALongProfileIsTurnedInFewerSegments) {
    struct Case {
        int32_t points;
        float sweep;
        int32_t vertices;
    };
    // The limit always reserves room for the extra position of a partial sweep. That is why 10000
    // points get five segments even on a full turn, where six positions would still fit. At 600
    // points the quotient is 109 - 1 = 108, above the 100 asked for. At 40000 it drops to 0, and
    // the minimum of two wins although 80000 vertices exceed the cap.
    const Case cases[] = {
        {10000, kTwoPiF, 10000 * 5},      // 65536 / 10000 - 1 = 5 segments
        {10000, kTwoPiF / 2, 10000 * 6},  // five segments, six positions
        {600, kTwoPiF, 600 * 100},        // within the cap: all 100
        {40000, kTwoPiF, 40000 * 2},      // past it at two segments: two
    };
    for (const Case& c : cases) {
        std::vector<CZVector3> points;
        // The radius stays between 1.0 and 1.6 and y grows with each step, so no point touches the
        // axis and no two coincide.
        for (int32_t i = 0; i < c.points; ++i)
            points.push_back({1.0f + static_cast<float>(i % 7) * 0.1f, static_cast<float>(i) * 0.001f, 0.0f});
        ZProfileShape profile(points, false);
        CZMeshRevolution revolution;
        revolution.SetSegments(100);
        revolution.SetSweep(c.sweep);
        revolution.RegenerateFromProfile(&profile.shape, nullptr);
        EXPECT_EQ(revolution.GetVertexCount(), c.vertices) << c.points << " points, sweep " << c.sweep;
    }
}

}  // namespace mesh_revolution_test
