#pragma once
// The class ids and stream record codes of the geometry layer's classes (data
// maps, meshes, primitives, curves, text and particle geometry, modifiers and
// deformers).
//
// Each layer names its own classes' ids and codes in a header like this one,
// beside its registration with the entity factory
// (geometry/GeometryClasses.cpp), and its product files include it. An id or
// code that a layer which cannot include this header asks about (a lower layer,
// or a side layer of the fan above render) lives in
// foundation/runtime/ClassIds.h instead, which this header includes, so that it
// names every id of the layer.
#include "foundation/runtime/ClassIds.h"

#include <cstdint>

namespace zcid {
inline constexpr int32_t kSurface = 24;
inline constexpr int32_t kMeshCube = 26;
inline constexpr int32_t kMeshGrid = 27;
inline constexpr int32_t kMeshCylinder = 29;
inline constexpr int32_t kMeshCone = 30;
inline constexpr int32_t kMeshSphere = 31;
inline constexpr int32_t kMeshLowRes = 34;
inline constexpr int32_t kSubdivCurve = 36;
inline constexpr int32_t kCircleCurve = 37;
inline constexpr int32_t kRectangleCurve = 38;
inline constexpr int32_t kPushSurfaceDeform = 102;
inline constexpr int32_t kWaveDeform = 110;
inline constexpr int32_t kBendDeform = 111;
inline constexpr int32_t kSkinDeform = 112;
inline constexpr int32_t kShapeMixer = 121;
}  // namespace zcid

namespace zcode {
inline constexpr uint16_t kPushSurfaceDeform = 10400;
inline constexpr uint16_t kWaveDeform = 10402;
inline constexpr uint16_t kBendDeform = 10404;
inline constexpr uint16_t kCopyGeometry = 10406;
inline constexpr uint16_t kGeometryGenerator = 10408;
inline constexpr uint16_t kSkinDeform = 10410;
inline constexpr uint16_t kShapeMixer = 10502;
inline constexpr uint16_t kTextureProjector = 10700;
inline constexpr uint16_t kMeshSurface = 20210;
inline constexpr uint16_t kMeshCube = 20212;
inline constexpr uint16_t kMeshGrid = 20214;
inline constexpr uint16_t kClipBox = 20216;
inline constexpr uint16_t kCompositeGeom = 20218;
inline constexpr uint16_t kMeshCylinder = 20220;
inline constexpr uint16_t kMeshCone = 20222;
inline constexpr uint16_t kMeshSphere = 20224;
inline constexpr uint16_t kMeshRevolution = 20226;
inline constexpr uint16_t kMeshExtrusion = 20228;
inline constexpr uint16_t kSubdivCurve = 20276;
inline constexpr uint16_t kCircleCurve = 20278;
inline constexpr uint16_t kRectangleCurve = 20280;
inline constexpr uint16_t kTextGeom = 20282;
inline constexpr uint16_t kParticleSystem = 20284;
}  // namespace zcode
