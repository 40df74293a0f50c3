#include "foundation/math/RTRay.h"

#include <cmath>
#include <limits>

namespace {

// 1 / d, with a signed infinity for a zero of either sign.
float Reciprocal(float d) {
    if (d != 0.0f) return 1.0f / d;
    return std::signbit(d) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

}  // namespace

void CZRTRay::SetDirection(const CZVector3& v, bool normalise) {
    directionLength = v.Length();
    direction = v;
    // A zero direction has no unit form; dividing by its length would fill
    // the ray with NaNs.
    if (normalise && directionLength > 0.0f)
        direction = {v.x / directionLength, v.y / directionLength, v.z / directionLength};
    invDirection = {Reciprocal(direction.x), Reciprocal(direction.y), Reciprocal(direction.z)};
    reverseDirection = -direction;
    reverseDirection.Normalize();
}
