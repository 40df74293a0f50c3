/*
 * Answers questions about the interleaved vertex formats from two constant tables, and picks a
 * shape's shading style from three given ones. The stride is looked up by format number, an offset
 * by a search for the pair of formats. Nothing here keeps state, so the functions can be called in
 * any order.
 */
#include "render/ports/VertexFormat.h"

#include <array>
#include <cstddef>

namespace {

// The format number is the index, so the entries must keep the order of the zvf constants:
// kC4F_N3F_V3F is 3, and its 40 bytes are 16 of colour, 12 of normal and 12 of position.
constexpr std::array<int32_t, zvf::kCount> kStrides{12, 24, 16, 40, 20, 32, 24, 48, 0};

constexpr int32_t FillFor(int32_t stride) {
    if (stride <= 0) return 0;
    // A stride of 24 leaves 32 - 24 = 8 bytes and one of 40 leaves 64 - 40 = 24, while two
    // vertices of 16 fill the 32 exactly.
    const int32_t block = stride <= 32 ? 32 : (stride <= 64 ? 64 : stride);
    return block % stride == 0 ? 0 : block - stride;
}

struct SubOffset {
    int32_t vertexFormat;
    int32_t containedFormat;
    int32_t offset;
};

// Where position, normal/position, colour/position and colour/normal/position
// start inside the larger layouts.
constexpr std::array<SubOffset, 12> kSubOffsets{{
    {zvf::kN3F_V3F, zvf::kV3F, 12},
    {zvf::kC4UB_V3F, zvf::kV3F, 4},
    {zvf::kC4F_N3F_V3F, zvf::kN3F_V3F, 16},
    {zvf::kC4F_N3F_V3F, zvf::kV3F, 28},
    {zvf::kT2F_V3F, zvf::kV3F, 8},
    {zvf::kT2F_N3F_V3F, zvf::kN3F_V3F, 8},
    {zvf::kT2F_N3F_V3F, zvf::kV3F, 20},
    {zvf::kT2F_C4UB_V3F, zvf::kC4UB_V3F, 8},
    {zvf::kT2F_C4UB_V3F, zvf::kV3F, 12},
    {zvf::kT2F_C4F_N3F_V3F, zvf::kC4F_N3F_V3F, 8},
    {zvf::kT2F_C4F_N3F_V3F, zvf::kN3F_V3F, 24},
    {zvf::kT2F_C4F_N3F_V3F, zvf::kV3F, 36},
}};

}  // namespace

int32_t ZVertexFormatStride(int32_t format, int32_t* fill) {
    const int32_t stride = format >= 0 && format < zvf::kCount ? kStrides[static_cast<size_t>(format)] : 0;
    if (fill) *fill = FillFor(stride);
    return stride;
}

int32_t ZVertexSubFormatOffset(int32_t vertexFormat, int32_t containedFormat) {
    for (const SubOffset& s : kSubOffsets)
        if (s.vertexFormat == vertexFormat && s.containedFormat == containedFormat) return s.offset;
    return 0;
}

int32_t ZResolveRenderStyle(int32_t cameraStyle, int32_t worldStyle, int32_t materialStyle) {
    switch (cameraStyle) {
        case zrs::kAsMaterial:
            return materialStyle;
        case zrs::kPlainWireframe:
            return zrs::kWireframe;
        case zrs::kRayTracing:
            // The ray-tracing camera previews with the world's style where the
            // material asks for plain shading.
            if (materialStyle != zrs::kGouraud) return materialStyle;
            return worldStyle == zrs::kAsMaterial || worldStyle == zrs::kNone ? zrs::kGouraud : worldStyle;
        case zrs::kWireframe:
        case zrs::kGouraud:
        case zrs::kToon:
        case zrs::kFlatToon:
        case zrs::kFlatToon2:
            return cameraStyle;
        default:
            return zrs::kNone;
    }
}
