/*
 * Checks CZMeshGrid by known vertices and quads in each plane, by the topology of a flat sheet,
 * and through its count limits and records. Vertices run along the columns first, so vertex row *
 * (columns + 1) + column holds a grid point. Plane, flip and counts are set before Build, and one
 * test relies on a second Build leaving the earlier mesh in place.
 */
#include "geometry/primitives/MeshGrid.h"

#include "tests/geometry/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

namespace mesh_grid_test {

using namespace zprimtest;
using Quad = std::array<int32_t, 4>;

TEST(MeshGrid, PlanesPlaceTheSquareAndTheQuadsAreKnown) {
    struct Case {
        int32_t plane;
        Eigen::Vector3d last;    // (u, v) = (5, 5)
        Eigen::Vector3d second;  // (u, v) = (0, -5)
    };
    // Plane 0 maps (u, v) to (u, v, 0), plane 1 to (u, 0, -v) and plane 2 to (0, u, v). Plane 7
    // gives the same points as plane 2. With 2 columns, u takes the values -5, 0 and 5.
    for (const Case& c : {Case{0, {5, 5, 0}, {0, -5, 0}}, Case{1, {5, 0, -5}, {0, 0, 5}},
                          Case{2, {0, 5, 5}, {0, 0, -5}}, Case{7, {0, 5, 5}, {0, 0, -5}}}) {
        for (bool flipped : {false, true}) {
            CZMeshGrid grid;
            grid.SetColumns(2);
            grid.SetRows(1);
            grid.SetPlane(c.plane);
            grid.SetFlipped(flipped);
            Build(grid);
            ASSERT_EQ(grid.GetVertexCount(), 6);
            EXPECT_TRUE(At(grid, 5).isApprox(c.last)) << c.plane;
            EXPECT_TRUE(At(grid, 1).isApprox(c.second)) << c.plane;
            const std::vector<Quad> quads = flipped ? std::vector<Quad>{{0, 3, 4, 1}, {1, 4, 5, 2}}
                                                    : std::vector<Quad>{{0, 1, 4, 3}, {1, 2, 5, 4}};
            EXPECT_EQ(Quads(grid), quads);
        }
    }
}

TEST(MeshGrid, PlaneThreeKeepsWhatTheGridHas) {
    CZMeshGrid grid;
    grid.SetPlane(3);
    Build(grid);
    EXPECT_EQ(grid.GetVertexCount(), 0);
    grid.SetPlane(0);
    grid.SetColumns(3);
    Build(grid);
    EXPECT_EQ(grid.GetVertexCount(), 4 * 11);
    // Plane 3 builds nothing, so the 4 * 11 vertices survive; a rebuild with 5 columns would have
    // given 6 * 11.
    grid.SetPlane(3);
    grid.SetColumns(5);
    Build(grid);
    EXPECT_EQ(grid.GetVertexCount(), 4 * 11);
}

TEST(MeshGrid, IsADiscWithTheBoundaryOfItsCells) {
    for (auto [c, r] : {std::pair{1, 1}, {2, 1}, {10, 10}, {7, 3}}) {
        CZMeshGrid grid;
        grid.SetColumns(c);
        grid.SetRows(r);
        Build(grid);
        const ZTopology topo = Topology(grid);
        EXPECT_EQ(topo.euler, 1);
        // A sheet of 2 by 1 cells has 6 vertices, 7 edges and 2 faces, so 6 - 7 + 2 = 1, and its
        // rim has 2 * (2 + 1) = 6 edges.
        EXPECT_EQ(topo.boundaryEdges, 2 * (c + r));
        const auto below = [](const Eigen::Vector3d& p) { return Eigen::Vector3d(p.x(), p.y(), p.z() - 1); };
        EXPECT_EQ(FacesNotFacing(grid, 1, below), 0) << "plane 0 faces +z";
    }
}

TEST(MeshGrid, CountsClampAndBuildNowBuildsAtOnce) {
    CZMeshGrid grid;
    grid.SetLong(zprimparam::kGridColumns, 0, 0);
    EXPECT_EQ(grid.GetLong(zprimparam::kGridColumns, 0), 1);
    // One column allows 10000 / 2 = 5000 rows, and that many rows then leave no room for a second
    // column.
    grid.SetLong(zprimparam::kGridRows, 0, 100000);
    EXPECT_EQ(grid.GetRows(), 5000);
    grid.SetLong(zprimparam::kGridColumns, 0, 3);
    EXPECT_EQ(grid.GetColumns(), 1);
    grid.SetRows(4);
    grid.BuildNow();
    EXPECT_TRUE(grid.IsLoaded());
    EXPECT_EQ(grid.GetQuadCount(), 4);
}

TEST(MeshGrid, RecordReadsWritesBackAndClampsHostileCounts) {
    const std::vector<uint8_t> record = LiveMeshHead().i32(4).i32(3).u8(1).bytes;
    CZMeshGrid grid;
    ASSERT_EQ(ReadRecord(grid, record), 7);
    EXPECT_EQ(grid.GetColumns(), 4);
    EXPECT_EQ(grid.GetRows(), 3);
    EXPECT_EQ(grid.GetPlane(), 1);
    Build(grid);
    EXPECT_EQ(grid.GetQuadCount(), 12);
    EXPECT_EQ(WriteRecord(grid), record);
    EXPECT_EQ(grid.GetRecordTag(), 20214);

    for (auto [c, r] : {std::pair{0, 0}, {-1, -1}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 0}}) {
        CZMeshGrid hostile;
        ASSERT_EQ(ReadRecord(hostile, LiveMeshHead().i32(c).i32(r).u8(0).bytes), 7);
        EXPECT_LE(2 * int64_t{hostile.GetColumns()} * hostile.GetRows(), 10000);
        // Even the smallest counts must leave at least one cell, since an empty mesh could not
        // give an Euler number of 1.
        Build(hostile);
        EXPECT_EQ(Topology(hostile).euler, 1);
    }
}

}  // namespace mesh_grid_test
