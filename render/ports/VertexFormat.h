#pragma once
// Interleaved vertex formats shared by the shaders, the render manager and
// the graphics port (which hands the number to glInterleavedArrays), and the
// rule that picks a shape's effective shading style.
#include <cstdint>

// Vertex format numbers. Floats are 32-bit; the byte colour is four
// unsigned bytes.
namespace zvf {
inline constexpr int32_t kV3F = 0;
inline constexpr int32_t kN3F_V3F = 1;
inline constexpr int32_t kC4UB_V3F = 2;
inline constexpr int32_t kC4F_N3F_V3F = 3;
inline constexpr int32_t kT2F_V3F = 4;
inline constexpr int32_t kT2F_N3F_V3F = 5;
inline constexpr int32_t kT2F_C4UB_V3F = 6;
inline constexpr int32_t kT2F_C4F_N3F_V3F = 7;
inline constexpr int32_t kNone = 8;
inline constexpr int32_t kCount = 9;
}  // namespace zvf

// Bytes per vertex of a format (0 for an unknown one). When fill is given it
// receives the bytes that pad a vertex up to its 32- or 64-byte block (0
// when the block is a whole number of vertices).
int32_t ZVertexFormatStride(int32_t format, int32_t* fill = nullptr);

// The byte offset of a contained format's data inside a vertex of another
// format; 0 when they are equal or the one is not a contiguous block of the
// other.
int32_t ZVertexSubFormatOffset(int32_t vertexFormat, int32_t containedFormat);

// Shading styles of cameras, worlds and materials.
namespace zrs {
inline constexpr int32_t kAsMaterial = 0;
inline constexpr int32_t kWireframe = 1;
inline constexpr int32_t kGouraud = 2;
inline constexpr int32_t kToon = 3;
inline constexpr int32_t kPlainWireframe = 4;
inline constexpr int32_t kFlatToon = 5;
inline constexpr int32_t kRayTracing = 6;
inline constexpr int32_t kNone = 7;
inline constexpr int32_t kFlatToon2 = 8;
}  // namespace zrs

// The style a shape is drawn with, from the camera's, its world's and its
// material's styles.
int32_t ZResolveRenderStyle(int32_t cameraStyle, int32_t worldStyle, int32_t materialStyle);
