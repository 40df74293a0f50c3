/*
 * Range-limited double-to-int conversion, and the light tracer's setters, which bring blend and
 * scale into range before storing them.
 */
#include "raytrace/shading/LightTracingParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

int32_t ZTruncToInt(double x) {
    if (!(x == x)) return 0;
    // The ends are tested before the cast because casting an out-of-range double is undefined; 3e9
    // gives 2147483647.
    if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

namespace {

// x in [0, 1]; NaN as 0.
float Fraction(float x) {
    return x > 0.0f ? std::min(x, 1.0f) : 0.0f;
}

}  // namespace

void CZRTLightTracingParams::SetBlend(float x) {
    blend = Fraction(x);
}

void CZRTLightTracingParams::SetScale(float x) {
    // NaN fails the comparison and is stored as 0.
    const float s = x > 0.0f ? x : 0.0f;
    if (s == scale) return;
    scale = s;
    UpdateScale();
}

void CZRTLightTracingParams::UpdateScale() {
    effectiveScale = scale > 0.0f ? scale : 1.0f;
}

void CZRTLightTracingParams::ClearCounters() {
    for (int64_t& c : counters) c = 0;
}
