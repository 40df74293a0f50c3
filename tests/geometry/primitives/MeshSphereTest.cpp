/*
 * Checks CZMeshSphere by a hand-written 3 by 3 mesh, by topology, facing and volume at several
 * sizes, and through its parameters and records. Setting a parameter only changes stored values;
 * the mesh follows at the next Build, so tests that read vertices or faces call it after the
 * setters. Segments and stacks share one face budget, which makes the outcome of setting one
 * depend on the other.
 */
#include "geometry/primitives/MeshSphere.h"

#include "tests/geometry/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mesh_sphere_test {

using namespace zprimtest;
using Tri = std::array<int32_t, 3>;
using Quad = std::array<int32_t, 4>;

constexpr double kPi = std::numbers::pi;

// Takes the mesh by its base type and names the vertex on failure, since the calls below run in
// loops.
void ExpectAt(const CZMeshSurface& mesh, int32_t v, double x, double y, double z) {
    EXPECT_NEAR(At(mesh, v).x(), x, 1e-6) << "vertex " << v;
    EXPECT_NEAR(At(mesh, v).y(), y, 1e-6) << "vertex " << v;
    EXPECT_NEAR(At(mesh, v).z(), z, 1e-6) << "vertex " << v;
}

// Vertex 0 is the top pole and vertex 7 the bottom one; between them each longitude holds its two
// ring points, upper first. At radius 2 and latitude pi/6 a ring point has y = 2 * 0.5 = 1 and
// lies 2 * cos(pi/6) = 1.732 from the axis.
TEST(MeshSphere, ThreeByThreeHasTheKnownVerticesAndFaces) {
    for (bool flipped : {false, true}) {
        CZMeshSphere sphere;
        sphere.SetSegments(3);
        sphere.SetStacks(3);
        sphere.SetRadius(2.0f);
        sphere.SetFlipped(flipped);
        Build(sphere);
        ASSERT_EQ(sphere.GetVertexCount(), 8);
        // v(j, k) = 1 + 2j + (k - 1); latitudes +-pi/6.
        ExpectAt(sphere, 0, 0, 2, 0);
        for (int j = 0; j < 3; ++j) {
            const double l = j * 2 * kPi / 3;
            ExpectAt(sphere, 1 + 2 * j, std::cos(l) * 2 * std::cos(kPi / 6), 1,
                     std::sin(l) * 2 * std::cos(kPi / 6));
            ExpectAt(sphere, 2 + 2 * j, std::cos(l) * 2 * std::cos(kPi / 6), -1,
                     std::sin(l) * 2 * std::cos(kPi / 6));
        }
        ExpectAt(sphere, 7, 0, -2, 0);
        if (!flipped) {
            // Each pole has a fan of three triangles starting at the pole. The two fans run
            // opposite ways round, because seen from outside one looks down and the other up.
            EXPECT_EQ(Triangles(sphere),
                      (std::vector<Tri>{{0, 3, 1}, {0, 5, 3}, {0, 1, 5}, {7, 2, 4}, {7, 4, 6}, {7, 6, 2}}));
            EXPECT_EQ(Quads(sphere), (std::vector<Quad>{{2, 1, 3, 4}, {4, 3, 5, 6}, {6, 5, 1, 2}}));
        } else {
            EXPECT_EQ(Triangles(sphere),
                      (std::vector<Tri>{{0, 1, 3}, {0, 3, 5}, {0, 5, 1}, {7, 4, 2}, {7, 6, 4}, {7, 2, 6}}));
            EXPECT_EQ(Quads(sphere), (std::vector<Quad>{{2, 4, 3, 1}, {4, 6, 5, 3}, {6, 2, 1, 5}}));
        }
    }
}

TEST(MeshSphere, TwoStacksGiveOneRingAndOnlyTriangles) {
    CZMeshSphere sphere;
    sphere.SetStacks(2);
    Build(sphere);
    // The default 12 segments give one ring of 12 points plus two poles. Both fans meet at that
    // ring, so no band is left for quads.
    EXPECT_EQ(sphere.GetVertexCount(), 12 + 2);
    EXPECT_EQ(sphere.GetTriangleCount(), 24);
    EXPECT_EQ(sphere.GetQuadCount(), 0);
}

TEST(MeshSphere, IsAClosedSurfaceFacingOutwardWithTheBallsVolume) {
    const auto origin = [](const Eigen::Vector3d&) { return Eigen::Vector3d::Zero(); };
    for (auto [s, t] : {std::pair{3, 3}, {12, 12}, {5, 2}, {48, 48}}) {
        for (bool flipped : {false, true}) {
            CZMeshSphere sphere;
            sphere.SetSegments(s);
            sphere.SetStacks(t);
            sphere.SetRadius(1.5f);
            sphere.SetFlipped(flipped);
            Build(sphere);
            const ZTopology topo = Topology(sphere);
            EXPECT_EQ(topo.euler, 2) << s << " x " << t;
            EXPECT_EQ(topo.boundaryEdges, 0);
            EXPECT_EQ(topo.overusedEdges, 0);
            EXPECT_EQ(FacesNotFacing(sphere, flipped ? -1 : 1, origin), 0) << s << " x " << t;
            // Only the finest mesh is near enough to the ball, whose volume is 14.137, to pass
            // within one percent. The absolute value is needed because flipped faces change the
            // sign.
            if (s == 48) {
                EXPECT_NEAR(std::fabs(Volume(sphere)), 4.0 / 3.0 * kPi * 1.5 * 1.5 * 1.5, 0.01 * 14.137);
            }
        }
    }
}

TEST(MeshSphere, CountsClampAgainstEachOther) {
    struct Case {
        int32_t stacks, set, stored;
    };
    // At 12 stacks the budget allows 10000 / (2 * 12) = 416 segments, rounded down; at 2 stacks it
    // allows 2500. Values below 2, negative ones included, become 2.
    for (const Case& c : {Case{12, 1, 2}, {12, 1000, 416}, {12, -5, 2}, {2, 1000000, 2500}, {12, 416, 416}}) {
        CZMeshSphere sphere;
        sphere.SetStacks(c.stacks);
        sphere.SetLong(zprimparam::kSphereSegments, 0, c.set);
        EXPECT_EQ(sphere.GetSegments(), c.stored) << c.set;
        EXPECT_LE(2 * sphere.GetSegments() * sphere.GetStacks(), 10000);
    }
}

TEST(MeshSphere, ParametersRegenerateAtTheNextReadingLockOnly) {
    CZMeshSphere sphere;
    EXPECT_EQ(sphere.GetParamType(zprimparam::kSphereRadius), CZValueKind::Float);
    EXPECT_EQ(sphere.GetParamType(zprimparam::kSphereStacks), CZValueKind::Long);
    EXPECT_TRUE(sphere.IsParamAnimatable(zprimparam::kSphereSegments));
    EXPECT_EQ(sphere.GetParamUnit(zprimparam::kSphereRadius), 0);
    Build(sphere);
    EXPECT_EQ(sphere.GetVertexCount(), 12 * 11 + 2);
    // The counter moves only on a real change: 12 segments and radius 1 are the defaults, so
    // setting them again leaves it alone.
    const int32_t counter = sphere.GetChangeCounter(ZGeomCounter::Parameters);
    sphere.SetLong(zprimparam::kSphereSegments, 0, 12);
    sphere.SetFloat(zprimparam::kSphereRadius, 0, 1.0f);
    EXPECT_EQ(sphere.GetChangeCounter(ZGeomCounter::Parameters), counter) << "unchanged values";
    sphere.SetLong(zprimparam::kSphereSegments, 0, 4);
    EXPECT_EQ(sphere.GetChangeCounter(ZGeomCounter::Parameters), counter + 1);
    // The old 134 vertices stay until Build, which then gives 4 * 11 + 2 = 46.
    EXPECT_EQ(sphere.GetVertexCount(), 12 * 11 + 2) << "not before a reading lock";
    Build(sphere);
    EXPECT_EQ(sphere.GetVertexCount(), 4 * 11 + 2);

    // Freezing makes the parameters read-only, so the setters below are ignored and another Build
    // keeps the 46 vertices.
    sphere.SetFrozen(true);
    EXPECT_FALSE(sphere.IsParamWritable(zprimparam::kSphereSegments));
    sphere.SetLong(zprimparam::kSphereSegments, 0, 8);
    sphere.SetFloat(zprimparam::kSphereRadius, 0, 3.0f);
    EXPECT_EQ(sphere.GetSegments(), 4);
    EXPECT_EQ(sphere.GetRadius(), 1.0f);
    Build(sphere);
    EXPECT_EQ(sphere.GetVertexCount(), 4 * 11 + 2);
}

TEST(MeshSphere, RecordReadsAndWritesBackByteForByte) {
    const std::vector<uint8_t> record = LiveMeshHead().f32(2.5f).i32(6).i32(4).bytes;
    CZMeshSphere sphere;
    ASSERT_EQ(ReadRecord(sphere, record), 7);
    EXPECT_EQ(sphere.GetRadius(), 2.5f);
    EXPECT_EQ(sphere.GetSegments(), 6);
    EXPECT_EQ(sphere.GetStacks(), 4);
    Build(sphere);
    // Four stacks have three rings between the poles: 6 * 3 + 2 = 20.
    EXPECT_EQ(sphere.GetVertexCount(), 6 * 3 + 2);
    EXPECT_EQ(WriteRecord(sphere), record);
    EXPECT_EQ(sphere.GetRecordTag(), 20224);
    EXPECT_EQ(sphere.GetRecordEndTag(), 20225);

    CZMeshSphere copy;
    copy.CopyFrom(sphere);
    EXPECT_EQ(copy.GetRadius(), 2.5f);
    EXPECT_EQ(copy.GetSegments(), 6);
    EXPECT_EQ(copy.GetStacks(), 4);
    // Each proper prefix of the record, the empty one included, must be refused with a negative
    // result. A fresh sphere per cut keeps one failed read from affecting the next.
    for (size_t cut = 0; cut < record.size(); ++cut) {
        CZMeshSphere partial;
        EXPECT_LT(ReadRecord(partial, {record.begin(), record.begin() + static_cast<long>(cut)}), 0) << cut;
    }
}

TEST(MeshSphere, HostileCountsClampOnReading) {
    for (auto [s, t] :
         {std::pair{0, 0}, {-1, -1}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 0}, {0, 0x7FFFFFFF}}) {
        CZMeshSphere sphere;
        ASSERT_EQ(ReadRecord(sphere, LiveMeshHead().f32(1.0f).i32(s).i32(t).bytes), 7);
        EXPECT_GE(sphere.GetSegments(), 2);
        EXPECT_GE(sphere.GetStacks(), 2);
        EXPECT_LE(2 * int64_t{sphere.GetSegments()} * sphere.GetStacks(), 10000);
        Build(sphere);
        EXPECT_EQ(sphere.GetVertexCount(), sphere.GetSegments() * (sphere.GetStacks() - 1) + 2);
        // The fans give 2 * segments triangles and the bands segments * (stacks - 2) quads, which
        // adds up to segments * stacks.
        EXPECT_EQ(sphere.GetFaceCount(), sphere.GetSegments() * sphere.GetStacks());
    }
}

}  // namespace mesh_sphere_test
