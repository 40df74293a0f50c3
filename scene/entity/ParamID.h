#pragma once
// CZParamID: an 8-digit parameter number. The first digit is the family
// (1 data maps and geometry, 2 properties, 3 objects, 4 processors,
// 5 actions, 6 sensors, 7 triggers and behaviours), then a block of 1000 per
// class, then an index.
#include <cstdint>

using CZParamID = int32_t;

namespace zparam {
inline constexpr CZParamID kAny = -2;   // matches every parameter
inline constexpr CZParamID kNone = -1;  // the entity as a whole
// User-defined parameters of an entity.
inline constexpr CZParamID kCustomFirst = 10500000;
inline constexpr CZParamID kCustomLast = 10599999;
inline constexpr bool IsCustom(CZParamID id) {
    return id >= kCustomFirst && id <= kCustomLast;
}
}  // namespace zparam
