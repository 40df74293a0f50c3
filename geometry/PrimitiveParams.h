#pragma once
// Helpers the primitive meshes share: the count limits that keep a
// primitive's face count bounded, and the parameter set that stores a value
// under the parameter-change lock so that the next reading lock regenerates.
#include <algorithm>
#include <cstdint>

#include "geometry/Geometry.h"
#include "geometry/GeometryAccess.h"

namespace zprim {

// The product of two counts times two never exceeds this after a set.
inline constexpr int64_t kCountBudget = 10000;

// value at least lower, then at most kCountBudget / (2 × other). The upper
// limit never drops below the lower one, so a count is never 0 even when the
// other count is out of range (as a stream may give it).
inline int32_t ClampCount(int32_t value, int32_t lower, int32_t other) {
    const int64_t upper = kCountBudget / (2 * std::max<int64_t>(other, 1));
    const int64_t v = std::max<int64_t>(value, lower);
    return static_cast<int32_t>(std::max<int64_t>(lower, std::min<int64_t>(v, upper)));
}

// Clamps a pair of counts read from a stream as the setters would: lower
// bounds first, then the second against the first and the first against the
// second.
inline void ClampCountPair(int32_t& first, int32_t firstLower, int32_t& second, int32_t secondLower) {
    first = std::max(first, firstLower);
    second = std::max(second, secondLower);
    second = ClampCount(second, secondLower, first);
    first = ClampCount(first, firstLower, second);
}

// Stores value when the geometry is not frozen and the value differs, under
// the parameter-change lock (which advances the parameters counter).
template <typename T>
void SetParam(CZGeometry& geometry, T& field, const T& value) {
    if (geometry.IsFrozen() || field == value) return;
    CZGeometryLock lock(geometry, zgeom::kWriteParameters);
    field = value;
}

}  // namespace zprim
