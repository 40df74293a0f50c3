#pragma once
// What shading a hit leaves for the path that continues from it: the
// hit's own colour, the weights with which a transmitted and a reflected
// ray add theirs, how far the reflected ray reaches, and which of the two
// rays follow.
#include "foundation/math/Vector3.h"

#include <cstdint>

namespace zrtpath {
inline constexpr uint8_t kReflect = 1u << 0;
inline constexpr uint8_t kTransmit = 1u << 1;
}  // namespace zrtpath

struct CZRTShadeRecord {
    float color[3] = {0.0f, 0.0f, 0.0f};
    float transmission[3] = {0.0f, 0.0f, 0.0f};
    float reflection[3] = {0.0f, 0.0f, 0.0f};
    float reach = 0.0f;
    float indirectShare = 0.0f;
    CZVector3 normal;
    uint8_t pathFlags = 0;
};
