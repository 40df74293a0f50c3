#pragma once
// The class ids and stream record codes of the render layer's classes (shaders,
// viewers, the media data maps).
//
// Each layer names its own classes' ids and codes in a header like this one,
// beside its registration with the entity factory (render/RenderClasses.cpp),
// and its product files include it. An id or code that a layer which cannot
// include this header asks about (a lower layer, or a side layer of the fan
// above render) lives in foundation/runtime/ClassIds.h instead, which this
// header includes, so that it names every id of the layer.
#include "foundation/runtime/ClassIds.h"

#include <cstdint>

namespace zcid {
inline constexpr int32_t kShader = 52;
inline constexpr int32_t kGouraudShader_HW = 54;
inline constexpr int32_t kWireframeShader = 56;
inline constexpr int32_t kToonShader = 57;
inline constexpr int32_t kFlatToonShader = 58;
inline constexpr int32_t kMovie = 128;
inline constexpr int32_t k2DText = 129;
inline constexpr int32_t kViewer = 218;
inline constexpr int32_t kViewer3D = 219;
inline constexpr int32_t kOffscreenViewer = 220;
inline constexpr int32_t kMeasurementViewer = 221;
}  // namespace zcid

namespace zcode {
inline constexpr uint16_t kImage = 20900;
inline constexpr uint16_t kMovie = 20902;
inline constexpr uint16_t k2DText = 20904;
inline constexpr uint16_t kSound = 20950;
}  // namespace zcode
