/*
 * Checks CZMeshCylinder against a small mesh written out by hand, then by topology, volume and
 * facing over several sizes, and last through its parameters and records. Mesh tests set the
 * parameters first and call Build or CloseAndBuild before they read positions or faces. Capped and
 * flipped variants share one loop body, with the expected counts and signs switched to suit.
 */
#include "geometry/primitives/MeshCylinder.h"

#include "tests/geometry/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mesh_cylinder_test {

using namespace zprimtest;
using Tri = std::array<int32_t, 3>;
using Quad = std::array<int32_t, 4>;

constexpr double kPi = std::numbers::pi;

// The nearest point of the axis: faces must point away from it.
Eigen::Vector3d AxisPoint(const Eigen::Vector3d& c) {
    return {0.0, c.y(), 0.0};
}

// Vertices run down one segment before the next begins, so vertex 2 * j + k is ring k of segment
// j, with k = 0 at the top. Height and diameter keep their defaults, which gives y = 2 or -2 and a
// radius of 1.
TEST(MeshCylinder, ThreeSegmentsOneRingHaveTheKnownVerticesAndFaces) {
    for (bool flipped : {false, true}) {
        for (bool caps : {false, true}) {
            CZMeshCylinder cylinder;
            cylinder.SetSegments(3);
            cylinder.SetTopCap(caps);
            cylinder.SetBottomCap(caps);
            cylinder.SetFlipped(flipped);
            Build(cylinder);
            ASSERT_EQ(cylinder.GetVertexCount(), 6);
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 2; ++k) {
                    const Eigen::Vector3d p = At(cylinder, 2 * j + k);
                    EXPECT_NEAR(p.x(), std::cos(j * 2 * kPi / 3), 1e-6);
                    EXPECT_NEAR(p.y(), k == 0 ? 2.0 : -2.0, 1e-6);
                    EXPECT_NEAR(p.z(), std::sin(j * 2 * kPi / 3), 1e-6);
                }
            }
            std::vector<Tri> triangles;
            if (caps)
                triangles =
                    flipped ? std::vector<Tri>{{0, 2, 4}, {1, 5, 3}} : std::vector<Tri>{{0, 4, 2}, {1, 3, 5}};
            EXPECT_EQ(Triangles(cylinder), triangles) << flipped << caps;
            // The third quad wraps from vertices 4 and 5 back to 0 and 1. Flipping keeps the first
            // index and reverses the rest: {1, 0, 2, 3} becomes {1, 3, 2, 0}.
            const std::vector<Quad> quads = flipped
                                                ? std::vector<Quad>{{1, 3, 2, 0}, {3, 5, 4, 2}, {5, 1, 0, 4}}
                                                : std::vector<Quad>{{1, 0, 2, 3}, {3, 2, 4, 5}, {5, 4, 0, 1}};
            EXPECT_EQ(Quads(cylinder), quads);
        }
    }
}

// Two points on a rim cannot span a triangle, so both caps stay out although they are set; the one
// quad per segment remains.
TEST(MeshCylinder, TwoSegmentsGetNoCaps) {
    CZMeshCylinder cylinder;
    cylinder.SetSegments(2);
    cylinder.SetTopCap(true);
    cylinder.SetBottomCap(true);
    Build(cylinder);
    EXPECT_EQ(cylinder.GetTriangleCount(), 0);
    EXPECT_EQ(cylinder.GetQuadCount(), 2);
}

TEST(MeshCylinder, CappedIsClosedWithThePrismsVolumeUncappedIsATube) {
    for (auto [s, r] : {std::pair{3, 1}, {6, 4}, {12, 1}, {17, 3}}) {
        for (bool flipped : {false, true}) {
            for (bool caps : {false, true}) {
                CZMeshCylinder cylinder;
                cylinder.SetSegments(s);
                cylinder.SetRings(r);
                cylinder.SetHeight(3.0f);
                cylinder.SetDiameter(1.5f);
                cylinder.SetTopCap(caps);
                cylinder.SetBottomCap(caps);
                cylinder.SetFlipped(flipped);
                Build(cylinder);
                const ZTopology topo = Topology(cylinder);
                // With s = 3 and r = 1 the tube has 6 vertices, 9 edges and 3 faces: 6 - 9 + 3 =
                // 0. Two cap triangles raise that to 2. Without them each rim leaves s open edges.
                EXPECT_EQ(topo.euler, caps ? 2 : 0) << s << " " << r;
                EXPECT_EQ(topo.boundaryEdges, caps ? 0 : 2 * s);
                EXPECT_EQ(topo.overusedEdges, 0);
                if (caps) {
                    // The base is s triangles of area 0.75 * 0.75 * sin(2 pi / s) / 2. For s = 12
                    // the volume is 6 * 0.5625 * 0.5 * 3 = 5.0625.
                    const double prism = s / 2.0 * 0.75 * 0.75 * std::sin(2 * kPi / s) * 3.0;
                    EXPECT_NEAR(Volume(cylinder), flipped ? -prism : prism, 1e-5);
                    // An axis point at a cap's own height lies in the cap's plane and cannot tell
                    // its sides apart, so the capped solid is judged from the origin inside it.
                    const auto centre = [](const Eigen::Vector3d&) { return Eigen::Vector3d::Zero(); };
                    EXPECT_EQ(FacesNotFacing(cylinder, flipped ? -1 : 1, centre), 0);
                } else {
                    EXPECT_EQ(FacesNotFacing(cylinder, flipped ? -1 : 1, AxisPoint), 0);
                }
            }
        }
    }
}

TEST(MeshCylinder, ParametersClampAndFrozenIgnoresThem) {
    CZMeshCylinder cylinder;
    EXPECT_EQ(cylinder.GetParamType(zprimparam::kCylinderTopCap), CZValueKind::Bool);
    EXPECT_EQ(cylinder.GetParamType(zprimparam::kCylinderHeight), CZValueKind::Float);
    EXPECT_EQ(cylinder.GetParamType(zprimparam::kCylinderRings), CZValueKind::Long);
    cylinder.SetLong(zprimparam::kCylinderSegments, 0, 1);
    EXPECT_EQ(cylinder.GetLong(zprimparam::kCylinderSegments, 0), 2);
    cylinder.SetLong(zprimparam::kCylinderRings, 0, 0);
    EXPECT_EQ(cylinder.GetLong(zprimparam::kCylinderRings, 0), 1);
    // The limit 2 * segments * rings <= 10000 leaves 2500 rings at 2 segments. Those rings then
    // hold the segments at 2 when 50 is asked for.
    cylinder.SetLong(zprimparam::kCylinderRings, 0, 99999);
    EXPECT_EQ(cylinder.GetRings(), 2500);
    cylinder.SetLong(zprimparam::kCylinderSegments, 0, 50);
    EXPECT_EQ(cylinder.GetSegments(), 2);
    cylinder.SetBool(zprimparam::kCylinderTopCap, true);
    EXPECT_TRUE(cylinder.GetBool(zprimparam::kCylinderTopCap));
    cylinder.SetFrozen(true);
    cylinder.SetBool(zprimparam::kCylinderBottomCap, true);
    cylinder.SetFloat(zprimparam::kCylinderHeight, 0, 9.0f);
    EXPECT_FALSE(cylinder.HasBottomCap());
    EXPECT_EQ(cylinder.GetFloat(zprimparam::kCylinderHeight, 0), 4.0f);
}

TEST(MeshCylinder, CloseAndBuildCapsAndBuildsAtOnce) {
    CZMeshCylinder cylinder;
    cylinder.SetSegments(8);
    cylinder.CloseAndBuild();
    EXPECT_TRUE(cylinder.IsLoaded());
    EXPECT_TRUE(cylinder.HasTopCap());
    EXPECT_TRUE(cylinder.HasBottomCap());
    EXPECT_TRUE(cylinder.UsesCreaseAngle());
    // Eight segments with two points each give 16 vertices, and each octagonal cap splits into 8 -
    // 2 = 6 triangles.
    EXPECT_EQ(cylinder.GetVertexCount(), 16);
    EXPECT_EQ(cylinder.GetTriangleCount(), 12);
    EXPECT_EQ(cylinder.GetQuadCount(), 8);
}

TEST(MeshCylinder, RecordReadsAndWritesBackByteForByteAndClampsHostileCounts) {
    const std::vector<uint8_t> record = LiveMeshHead().f32(3.0f).f32(1.0f).i32(5).i32(2).u8(1).u8(0).bytes;
    CZMeshCylinder cylinder;
    ASSERT_EQ(ReadRecord(cylinder, record), 7);
    EXPECT_EQ(cylinder.GetHeight(), 3.0f);
    EXPECT_EQ(cylinder.GetDiameter(), 1.0f);
    EXPECT_EQ(cylinder.GetSegments(), 5);
    EXPECT_EQ(cylinder.GetRings(), 2);
    EXPECT_TRUE(cylinder.HasTopCap());
    EXPECT_FALSE(cylinder.HasBottomCap());
    Build(cylinder);
    // The single pentagonal cap gives 5 - 2 = 3 triangles, and 5 segments by 2 rings give 10
    // quads.
    EXPECT_EQ(cylinder.GetFaceCount(), 3 + 10);
    EXPECT_EQ(WriteRecord(cylinder), record);
    EXPECT_EQ(cylinder.GetRecordTag(), 20220);

    for (auto [s, r] :
         {std::pair{0, 0}, {-1, -1}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 0}, {0, 0x7FFFFFFF}}) {
        CZMeshCylinder hostile;
        ASSERT_EQ(ReadRecord(hostile, LiveMeshHead().f32(1.0f).f32(1.0f).i32(s).i32(r).u8(1).u8(1).bytes), 7);
        EXPECT_GE(hostile.GetSegments(), 2);
        EXPECT_GE(hostile.GetRings(), 1);
        // Widening to 64 bits lets counts left at 0x7FFFFFFF fail the comparison instead of
        // overflowing int.
        EXPECT_LE(2 * int64_t{hostile.GetSegments()} * hostile.GetRings(), 10000);
        Build(hostile);
        EXPECT_EQ(hostile.GetVertexCount(), hostile.GetSegments() * (hostile.GetRings() + 1));
    }
}

}  // namespace mesh_cylinder_test
