#pragma once
// ZGeomAccess: the 32-bit access mask with which every reader and writer of a
// geometry brackets its work (CZGeometry::Lock / CZGeometry::Unlock), and
// CZGeometryLock, the scoped bracket that pairs the two calls on every path.
//
// Reading bits let the geometry bring itself up to date when the bracket
// opens: procedural geometry whose generating parameters changed is rebuilt
// first, and a mesh rebuilds the derived data the reader asked for. Writing
// bits act when the bracket closes: cached data is marked stale and the
// change counters advance, which is how renderers and modifiers notice that
// a geometry changed. The lock is bookkeeping on the user-interface thread,
// not a mutual-exclusion lock; brackets nest.
#include <cstdint>

using ZGeomAccess = uint32_t;

namespace zgeom {

// Reading bits.
inline constexpr ZGeomAccess kReadPositions = 0x1;
inline constexpr ZGeomAccess kReadVertexNormals = 0x2;
inline constexpr ZGeomAccess kReadFaceNormals = 0x4;
inline constexpr ZGeomAccess kReadCornerNormals = 0x8;
inline constexpr ZGeomAccess kReadFeatureEdges = 0x10;
inline constexpr ZGeomAccess kReadTopology = 0x1000;  // counts, face corners, per-vertex face lists
inline constexpr ZGeomAccess kReadEdges = 0x2000;
inline constexpr ZGeomAccess kReadFaceEdges = 0x4000;  // per-face edge indexes
inline constexpr ZGeomAccess kReadVertexColors = 0x10000;
inline constexpr ZGeomAccess kReadTexCoords = 0x20000;
inline constexpr ZGeomAccess kReadFaceColors = 0x40000;

// Writing bits.
inline constexpr ZGeomAccess kWritePositions = 0x100;
inline constexpr ZGeomAccess kWriteShapeOther = 0xE00;  // 0x200, 0x400, 0x800
inline constexpr ZGeomAccess kWriteTopology = 0x8000;   // add or remove vertices or faces, change corners
inline constexpr ZGeomAccess kWriteVertexColors = 0x100000;
inline constexpr ZGeomAccess kWriteTexCoords = 0x200000;
inline constexpr ZGeomAccess kWriteFaceColors = 0x400000;
inline constexpr ZGeomAccess kWriteNormalSettings = 0x10000000;  // crease angle
inline constexpr ZGeomAccess kWriteParameters = 0x20000000;      // generating parameters
inline constexpr ZGeomAccess kWriteModes = 0x40000000;           // colour or texture-coordinate mode
inline constexpr ZGeomAccess kWriteNormalMode = 0x80000000;

// Every reading bit: a lock with one of them runs the regeneration check.
inline constexpr ZGeomAccess kAnyRead = 0x7701F;
// Every writing bit: an unlock without one of them changes nothing.
inline constexpr ZGeomAccess kAnyWrite = 0xF0708F00;
// Bits that advance the shape counter.
inline constexpr ZGeomAccess kShapeBits = 0xF00;
// Bits that advance the colours counter.
inline constexpr ZGeomAccess kColorBits = kWriteVertexColors | kWriteFaceColors;

// Masks of the common brackets.
inline constexpr ZGeomAccess kCounts = kReadTopology;
inline constexpr ZGeomAccess kDraw = kReadTopology | kReadPositions;
inline constexpr ZGeomAccess kDrawEdges = kReadEdges | kReadPositions;
inline constexpr ZGeomAccess kRebuild = kWriteTopology | kWritePositions;
inline constexpr ZGeomAccess kWriteRecord = 0x7071001;

}  // namespace zgeom

// The seven change counters of a geometry. They only ever increase.
enum class ZGeomCounter : int32_t {
    Shape = 0,
    NormalSettings = 1,
    Topology = 2,
    Parameters = 3,
    Colors = 4,
    TexCoords = 5,
    Modes = 6,
};
inline constexpr int32_t kGeomCounterCount = 7;

class CZGeometry;

// Locks the geometry with the mask for the lifetime of the guard, so that no
// early return leaves the bracket open.
class CZGeometryLock {
public:
    CZGeometryLock(CZGeometry& geometry, ZGeomAccess mask);
    ~CZGeometryLock();
    CZGeometryLock(const CZGeometryLock&) = delete;
    CZGeometryLock& operator=(const CZGeometryLock&) = delete;

private:
    CZGeometry& m_geometry;
};
