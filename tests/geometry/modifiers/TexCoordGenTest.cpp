#include "geometry/modifiers/TexCoordGen.h"

#include "geometry/model/GeometryAccess.h"
#include "geometry/primitives/MeshCube.h"
#include "tests/geometry/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace tex_coord_gen_test {

constexpr int32_t X = 0, Y = 1, Z = 2;

// A frozen box of the given sizes (its minimum corner at -size / 2).
void MakeBox(CZMeshCube& cube, float sx, float sy, float sz) {
    cube.SetFloat(zcubeparam::kSizeX, 0, sx);
    cube.SetFloat(zcubeparam::kSizeY, 0, sy);
    cube.SetFloat(zcubeparam::kSizeZ, 0, sz);
    { CZGeometryLock lock(cube, zgeom::kReadPositions | zgeom::kReadFaceNormals); }
    cube.SetFrozen(true);
}

// The expected (u, v) of a point along axes (a, b), one texture over the box.
CZVector2 Expected(const CZVector3& p, const CZVector3& size, int32_t a, int32_t b) {
    return {(p[a] + size[a] / 2) / size[a], (p[b] + size[b] / 2) / size[b]};
}

TEST(TexCoordGen, ExtentOrderTableTimesEveryCode) {
    struct Row {
        CZVector3 size;
        // bit, pair clear, pair set, for z-, y- and x-facing faces.
        std::array<std::array<int32_t, 5>, 3> cells;
    };
    const Row rows[] = {
        {{4, 3, 2}, {{{2, X, Y, Y, X}, {1, X, Z, Z, X}, {0, Y, Z, Z, Y}}}},
        {{4, 2, 3}, {{{1, X, Y, Y, X}, {2, X, Z, Z, X}, {0, Z, Y, Y, Z}}}},
        {{3, 4, 2}, {{{2, Y, X, X, Y}, {0, X, Z, Z, X}, {1, Y, Z, Z, Y}}}},
        {{2, 4, 3}, {{{1, Y, X, X, Y}, {0, Z, X, X, Z}, {2, Y, Z, Z, Y}}}},
        {{3, 2, 4}, {{{0, X, Y, Y, X}, {2, Z, X, X, Z}, {1, Z, Y, Y, Z}}}},
        {{2, 3, 4}, {{{0, Y, X, X, Y}, {1, Z, X, X, Z}, {2, Z, Y, Y, Z}}}},
        {{3, 3, 3}, {{{0, Y, X, X, Y}, {1, Z, X, X, Z}, {2, Z, Y, Y, Z}}}},  // all equal: e_y >= e_x
    };
    // Quads of the cube: 0 faces +z, 1 faces +y, 4 faces +x.
    const int32_t quadOf[3] = {0, 1, 4};
    for (const Row& row : rows) {
        for (int32_t code = 0; code < 8; ++code) {
            CZMeshCube cube;
            MakeBox(cube, row.size.x, row.size.y, row.size.z);
            ZGenerateCornerTexCoordsBoxByExtent(cube, code, 0.0f);
            for (int f = 0; f < 3; ++f) {
                const auto& cell = row.cells[static_cast<size_t>(f)];
                const bool set = (code >> cell[0]) & 1;
                const int32_t a = set ? cell[3] : cell[1], b = set ? cell[4] : cell[2];
                const auto* uvs = cube.GetQuadRecords().GetCornerUVs(static_cast<size_t>(quadOf[f]));
                ASSERT_TRUE(uvs);
                for (size_t k = 0; k < 4; ++k) {
                    const CZVector3& p =
                        cube.GetVertices()[static_cast<size_t>(
                                               cube.GetQuads()[static_cast<size_t>(quadOf[f])][k])]
                            .position;
                    const CZVector2 e = Expected(p, row.size, a, b);
                    EXPECT_FLOAT_EQ((*uvs)[k].x, e.x)
                        << row.size.x << row.size.y << row.size.z << " code " << code << " facing " << f;
                    EXPECT_FLOAT_EQ((*uvs)[k].y, e.y);
                }
            }
        }
    }
}

TEST(TexCoordGen, FixedAxesFollowTheCodeAlone) {
    for (int32_t code = 0; code < 8; ++code) {
        CZMeshCube cube;
        MakeBox(cube, 2, 5, 3);
        ZGenerateCornerTexCoordsBoxFixed(cube, code, 2.0f);
        const std::array<int32_t, 2> pairs[3] = {(code & 4) ? std::array{Y, X} : std::array{X, Y},
                                                 (code & 2) ? std::array{Z, X} : std::array{X, Z},
                                                 (code & 1) ? std::array{Y, Z} : std::array{Z, Y}};
        const int32_t quadOf[3] = {2, 3, 5};  // -z, -y, -x
        for (int f = 0; f < 3; ++f) {
            const auto* uvs = cube.GetQuadRecords().GetCornerUVs(static_cast<size_t>(quadOf[f]));
            const CZVector3& p =
                cube.GetVertices()[static_cast<size_t>(cube.GetQuads()[static_cast<size_t>(quadOf[f])][0])]
                    .position;
            const CZVector3 min{-1.0f, -2.5f, -1.5f};
            // Tile size 2: coordinates are half the distance from the minimum corner.
            EXPECT_FLOAT_EQ((*uvs)[0].x, (p[pairs[f][0]] - min[pairs[f][0]]) / 2) << code << " " << f;
            EXPECT_FLOAT_EQ((*uvs)[0].y, (p[pairs[f][1]] - min[pairs[f][1]]) / 2);
        }
    }
    bool a, b, c;
    ZDecodeAxisOrderCode(5, a, b, c);
    EXPECT_EQ((std::array{a, b, c}), (std::array{false, true, false}));
}

TEST(TexCoordGen, PlanarProjection) {
    // A flat square in the xy plane: u along x, v along y, each over [0, 1].
    CZMeshSurface square;
    zmeshtest::AddVertices(square, {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
    zmeshtest::AddFaces(square, {}, {{0, 1, 2, 3}});
    square.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
    ZGenerateTexCoordsPlanar(square, 0.0f);
    EXPECT_EQ(square.GetVertexUV(2).x, 1.0f);
    EXPECT_EQ(square.GetVertexUV(2).y, 1.0f);
    EXPECT_EQ(square.GetVertexUV(1).x, 1.0f);
    EXPECT_EQ(square.GetVertexUV(1).y, 0.0f);

    // An upright square (zero extent along y): u along x, v along z; the
    // flat axis gives nothing.
    CZMeshSurface wall;
    zmeshtest::AddVertices(wall, {{0, 5, 0}, {2, 5, 0}, {2, 5, 1}, {0, 5, 1}});
    zmeshtest::AddFaces(wall, {}, {{0, 1, 2, 3}});
    wall.SetTexCoordMode(CZMeshSurface::kTexCoordsPerVertex);
    ZGenerateTexCoordsPlanar(wall, 2.0f);
    EXPECT_EQ(wall.GetVertexUV(2).x, 1.0f);
    EXPECT_EQ(wall.GetVertexUV(2).y, 0.5f);

    // Without vertex coordinates nothing is stored.
    CZMeshSurface bare;
    zmeshtest::AddVertices(bare, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ZGenerateTexCoordsPlanar(bare, 0.0f);
    EXPECT_FALSE(bare.HasVertexUVs());
}

TEST(TexCoordGen, DiagonalNormalsAndTheLockGeneratesOnce) {
    // A triangle whose normal is diagonal between x and y counts as x-facing.
    CZMeshSurface mesh;
    zmeshtest::AddVertices(mesh, {{0, 0, 0}, {1, -1, 0}, {0, 0, 1}});
    zmeshtest::AddFaces(mesh, {{0, 1, 2}}, {});
    mesh.SetTexCoordSource(3, 0);
    { CZGeometryLock lock(mesh, zgeom::kReadTexCoords); }
    EXPECT_EQ(mesh.GetTexCoordMode(), CZMeshSurface::kTexCoordsPerCorner);
    ASSERT_TRUE(mesh.GetTriangleRecords().GetCornerUVs(0));
    // x-facing, code 0: (z, y).
    EXPECT_FLOAT_EQ((*mesh.GetTriangleRecords().GetCornerUVs(0))[2].x, 1.0f);
    EXPECT_FLOAT_EQ((*mesh.GetTriangleRecords().GetCornerUVs(0))[1].y, 0.0f);
    EXPECT_FALSE(mesh.GetStaleFlags().texCoordsToGenerate);
}

}  // namespace tex_coord_gen_test
