#pragma once
// Projected texture coordinates for textured meshes without their own: a
// planar projection giving every vertex one (u, v), and box projections
// giving every face corner its own by projecting each face along the axis
// its normal faces most. Coordinates are measured from the minimum corner of
// the mesh's bounding box; a positive tile size repeats the texture every
// tile-size units, otherwise one texture spans the box along each axis.
// Axes are 0 (x), 1 (y), 2 (z); a pair (a, b) measures u along a, v along b.
// Faces with a corner that is not a vertex are left alone.
#include <cstdint>

class CZMeshSurface;

// Per-vertex (u, v) on the two axes of largest weighted extent (x weighted
// 1.2, y 1.1); nothing without vertex texture coordinates.
void ZGenerateTexCoordsPlanar(CZMeshSurface& mesh, float tileSize);
// Per-corner (u, v) of every face, with the axis pair of its facing:
// z-facing (zu, zv), y-facing (yu, yv), x-facing (xu, xv).
void ZGenerateCornerTexCoordsBox(CZMeshSurface& mesh, int32_t zu, int32_t zv, int32_t yu, int32_t yv,
                                 int32_t xu, int32_t xv, float tileSize);
// The box generator with axis pairs chosen by the order of the box's extents
// and the 3-bit code.
void ZGenerateCornerTexCoordsBoxByExtent(CZMeshSurface& mesh, int32_t code, float tileSize);
// The box generator with axis pairs chosen by the code alone: z-facing (x, y)
// or (y, x) with bit 2, y-facing (x, z) or (z, x) with bit 1, x-facing (z, y)
// or (y, z) with bit 0.
void ZGenerateCornerTexCoordsBoxFixed(CZMeshSurface& mesh, int32_t code, float tileSize);
// (bit 2 clear, bit 1 clear, bit 0 clear).
void ZDecodeAxisOrderCode(int32_t code, bool& bit2Clear, bool& bit1Clear, bool& bit0Clear);
