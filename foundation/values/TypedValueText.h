#pragma once
// Text forms of typed values and display units.
//
// Plain text is what a value becomes as a String inside expressions
// ("%.4g" numbers, vectors as "[x  y]"); display text is the same with grouped
// digits and "Infinity" for the saturated limits; page text
// (CZTypedValue::FormatForDisplay) has two decimals and is what web
// parameters answer to page script. All of them, and CZTypedValue::ParseText,
// use the "C" locale's form whatever the process locale is.
#include "foundation/text/String.h"
#include "foundation/values/TypedValue.h"

#include <cstdint>

// The value's plain (display false) or display text; None, Geom and Box give
// their page text.
void ZFormatValue(const CZTypedValue& value, CZString& out, bool display);
// A String value stays as it is; any other value becomes a String holding
// ZFormatValue of itself.
void ZValueToString(CZTypedValue& value, bool display);

// Display-unit codes of web parameters: how an internal value is shown and
// read back. Codes 6 to 8 convert every component but the first.
inline constexpr int32_t kDisplayUnitNone = 0;
inline constexpr int32_t kDisplayUnitDegrees = 2;      // radians shown in degrees
inline constexpr int32_t kDisplayUnitPercent = 3;      // factor shown x 100
inline constexpr int32_t kDisplayUnitCubePercent = 4;  // cube root shown x 100
inline constexpr int32_t kDisplayUnitDegreesAfterFirst = 6;
inline constexpr int32_t kDisplayUnitPercentAfterFirst = 7;
inline constexpr int32_t kDisplayUnitCubePercentAfterFirst = 8;
inline constexpr int32_t kDisplayUnitColor255AfterFirst = 9;  // Vct4: components 2-4 as 0-255

// Converts the value in place for showing, and back. Pairs of code and kind
// without a rule leave the value unchanged.
void ZValueToDisplayUnits(CZTypedValue& value, int32_t unit);
void ZValueFromDisplayUnits(CZTypedValue& value, int32_t unit);
