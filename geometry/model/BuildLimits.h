#pragma once
// Bounds on what a geometry builds from a few stored values. Each value of a
// record keeps its own limit (a curve's level at most 10, a circle's points
// at most 10000, a revolution's segments at most 100), but their products
// do not: a circle of 10000 points at level 10 would be ten million points
// from a record of some fifty bytes. These caps bound the products, so that
// what one record builds stays in proportion to its bytes.
//
// The budget they keep: at most about 100 KB built and held per byte of the
// record that asks for it (the smallest records that reach a cap are some
// fifty bytes; a shape to show them costs as much again), so that a stream
// of a few kilobytes builds a few hundred megabytes at the very most. Data
// a stream carries itself (vertices, faces, keys, pixels) is in proportion
// to its bytes already and is not bounded here. The same budget bounds a
// text line's bitmap (kZMaxTextPixels, platform/fonts/FontRaster.h).
#include <cstdint>

namespace zbuild {

// Segments of one curve's subdivided polyline (points: one more). A curve
// whose level would make more is built at the highest level that stays
// within this, never above its own: 128 closed control points still reach
// level 10. About 20 bytes per point are held (point, length, running end).
inline constexpr int64_t kMaxCurveSegments = int64_t{1} << 17;

// Vertices one revolution or extrusion build may make from its profile and
// its segments or path (each vertex carries its record, its extra record
// and a share of the faces: some 150 bytes). A revolution or straight
// extrusion whose segments would make more is built with fewer segments;
// an extrusion along a path, whose rings are the path's points, builds
// nothing.
inline constexpr int64_t kMaxSweptVertices = int64_t{1} << 16;

}  // namespace zbuild
