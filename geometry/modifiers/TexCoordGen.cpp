/*
 * Computes texture coordinates by scaling positions measured from the bounding box's minimum
 * corner. The planar generator writes one pair per vertex, using two axes for the whole mesh. The
 * box generators write one pair per face corner: the two that take a code turn it into three axis
 * pairs through ApplyChoices, and ZGenerateCornerTexCoordsBox then picks a pair by each face's
 * normal. MakeProjection supplies the shared origin and scale.
 */
#include "geometry/modifiers/TexCoordGen.h"

#include "foundation/math/Box3D.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"

#include <array>
#include <cmath>
#include <span>

namespace {

struct ZProjection {
    std::array<float, 3> min{};
    std::array<float, 3> scale{};
    float Along(const CZVector3& p, int32_t axis) const {
        const auto a = static_cast<size_t>(axis);
        // With a minimum of 2 and a tile size of 4 the scale is 0.25, so a position of 10 gives 2:
        // two whole repeats from the box's edge.
        return scale[a] * (p[axis] - min[a]);
    }
};

ZProjection MakeProjection(const CZBox3D& box, float tileSize, std::array<float, 3>& extent) {
    ZProjection out;
    for (int32_t a = 0; a < 3; ++a) {
        const auto i = static_cast<size_t>(a);
        out.min[i] = box.min[a];
        extent[i] = box.max[a] - box.min[a];
        // A flat axis without a tile size gets scale 0, which puts every coordinate along it at 0
        // instead of dividing by zero.
        out.scale[i] = tileSize > 0.0f ? 1.0f / tileSize : (extent[i] > 0.0f ? 1.0f / extent[i] : 0.0f);
    }
    return out;
}

// 0 x-facing, 1 y-facing, 2 z-facing.
int32_t Facing(const CZVector3& n) {
    // Ties go to the earlier axis: (1, 1, 1) counts as x-facing and (0, 1, 1) as y-facing. A face
    // is z-facing when z is strictly the largest.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && az <= std::max(ax, ay)) return 0;
    if (ay > ax && az <= ay) return 1;
    return 2;
}

// One pair for a bit clear, the other for it set.
struct ZPairChoice {
    // An index, not a mask: 2 stands for the bit of value 4.
    int32_t bit;
    std::array<int32_t, 2> clear, set;
};

void ApplyChoices(CZMeshSurface& mesh, int32_t code, const ZPairChoice& z, const ZPairChoice& y,
                  const ZPairChoice& x, float tileSize) {
    // Code 5 is binary 101, so the choices on bits 2 and 0 take their set pair and the one on bit
    // 1 its clear pair.
    auto pick = [code](const ZPairChoice& c) { return (code >> c.bit) & 1 ? c.set : c.clear; };
    const auto pz = pick(z), py = pick(y), px = pick(x);
    ZGenerateCornerTexCoordsBox(mesh, pz[0], pz[1], py[0], py[1], px[0], px[1], tileSize);
}

constexpr int32_t X = 0, Y = 1, Z = 2;

}  // namespace

void ZDecodeAxisOrderCode(int32_t code, bool& bit2Clear, bool& bit1Clear, bool& bit0Clear) {
    // The outputs are true for a clear bit: code 5 gives false, true, false.
    bit2Clear = (code & 4) == 0;
    bit1Clear = (code & 2) == 0;
    bit0Clear = (code & 1) == 0;
}

void ZGenerateTexCoordsPlanar(CZMeshSurface& mesh, float tileSize) {
    CZGeometryLock lock(mesh, zgeom::kWriteTexCoords | zgeom::kReadPositions);
    std::array<float, 3> e{};
    const ZProjection proj = MakeProjection(mesh.GetBoundingBox(), tileSize, e);
    // The weights decide near ties. Extents (10, 4, 11) become 12, 4.4 and 11, so u runs along x
    // although z is longer, and v along z.
    const float wx = 1.2f * e[0], wy = 1.1f * e[1], wz = e[2];
    int32_t u, v;
    if (wx < wz && wz > wy) {
        u = Z;
        v = wx < wy ? Y : X;
    } else if (wx < wy && wz < wy) {
        u = Y;
        v = wx < wz ? Z : X;
    } else {
        u = X;
        v = wz > wy ? Z : Y;
    }
    // The writable span below is needed for the results, so a mesh without per-vertex coordinates
    // is left unchanged.
    if (!mesh.HasVertexUVs()) return;
    const std::span<const CZVertex> vertices = mesh.GetVertices();
    const std::span<CZVector2> uvs = mesh.GetVertexUVsForWrite();
    for (size_t i = 0; i < vertices.size(); ++i)
        uvs[i] = {proj.Along(vertices[i].position, u), proj.Along(vertices[i].position, v)};
}

void ZGenerateCornerTexCoordsBox(CZMeshSurface& mesh, int32_t zu, int32_t zv, int32_t yu, int32_t yv,
                                 int32_t xu, int32_t xv, float tileSize) {
    CZGeometryLock lock(mesh, zgeom::kWriteTexCoords | zgeom::kReadTopology | zgeom::kReadFaceNormals |
                                  zgeom::kReadPositions);
    std::array<float, 3> e{};
    const ZProjection proj = MakeProjection(mesh.GetBoundingBox(), tileSize, e);
    // Indexed by Facing, so the order is x, y, z, the reverse of the parameter order.
    const int32_t pairs[3][2] = {{xu, xv}, {yu, yv}, {zu, zv}};
    const int32_t vertexCount = mesh.GetVertexCount();
    std::span<const CZVertex> vertices = mesh.GetVertices();
    auto fill = [&](auto& records, size_t f, std::span<const int32_t> corners) {
        // All corners are tested before a block is requested, so a face with a bad index gets no
        // block and no partial result.
        for (int32_t c : corners)
            if (c < 0 || c >= vertexCount) return;
        const int32_t* pair = pairs[Facing(records.Normal(f))];
        // The block belongs to the face, so a vertex on a box edge can carry different coordinates
        // in each of the faces that meet there.
        auto& uvs = records.EnsureCornerUVs(f);
        for (size_t k = 0; k < corners.size(); ++k) {
            const CZVector3& p = vertices[static_cast<size_t>(corners[k])].position;
            uvs[k] = {proj.Along(p, pair[0]), proj.Along(p, pair[1])};
        }
    };
    auto& triangles = mesh.GetTriangleRecords();
    for (size_t i = 0; i < triangles.size(); ++i) fill(triangles, i, mesh.GetTriangles()[i]);
    auto& quads = mesh.GetQuadRecords();
    for (size_t i = 0; i < quads.size(); ++i) fill(quads, i, mesh.GetQuads()[i]);
}

void ZGenerateCornerTexCoordsBoxFixed(CZMeshSurface& mesh, int32_t code, float tileSize) {
    ApplyChoices(mesh, code, {2, {X, Y}, {Y, X}}, {1, {X, Z}, {Z, X}}, {0, {Z, Y}, {Y, Z}}, tileSize);
}

void ZGenerateCornerTexCoordsBoxByExtent(CZMeshSurface& mesh, int32_t code, float tileSize) {
    std::array<float, 3> e{};
    {
        // This lock ends with the inner block, before the box generator takes its own lock with
        // write access. Only the extents are wanted from this projection.
        CZGeometryLock lock(mesh, zgeom::kReadPositions);
        MakeProjection(mesh.GetBoundingBox(), tileSize, e);
    }
    const float ex = e[0], ey = e[1], ez = e[2];
    // The branches sort the extents. Bit 2 governs faces looking along the shortest axis, bit 1
    // the middle and bit 0 the longest; a clear bit runs u along the longer axis of the face, a
    // set bit along the shorter. For extents (4, 2, 1) and code 4, z-facing faces get (y, x),
    // while y-facing get (x, z) and x-facing (y, z). The tests are strict, so a cube lands in the
    // last branch.
    if (ex > ey && ex > ez && ey > ez)
        ApplyChoices(mesh, code, {2, {X, Y}, {Y, X}}, {1, {X, Z}, {Z, X}}, {0, {Y, Z}, {Z, Y}}, tileSize);
    else if (ex > ey && ex > ez)
        ApplyChoices(mesh, code, {1, {X, Y}, {Y, X}}, {2, {X, Z}, {Z, X}}, {0, {Z, Y}, {Y, Z}}, tileSize);
    else if (ey > ex && ey > ez && ex > ez)
        ApplyChoices(mesh, code, {2, {Y, X}, {X, Y}}, {0, {X, Z}, {Z, X}}, {1, {Y, Z}, {Z, Y}}, tileSize);
    else if (ey > ex && ey > ez)
        ApplyChoices(mesh, code, {1, {Y, X}, {X, Y}}, {0, {Z, X}, {X, Z}}, {2, {Y, Z}, {Z, Y}}, tileSize);
    else if (ey < ex)
        ApplyChoices(mesh, code, {0, {X, Y}, {Y, X}}, {2, {Z, X}, {X, Z}}, {1, {Z, Y}, {Y, Z}}, tileSize);
    else
        ApplyChoices(mesh, code, {0, {Y, X}, {X, Y}}, {1, {Z, X}, {X, Z}}, {2, {Z, Y}, {Y, Z}}, tileSize);
}
