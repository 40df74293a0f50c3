#pragma once
// Number texts of typed values: the plain printf forms, the display forms
// with grouped digits and "Infinity", and the scanners that read numbers back.
// Everything here formats and parses in the "C" locale's form whatever the
// process locale is (a browser may run with a decimal comma).
#include "foundation/text/String.h"

#include <cstdint>

// Plain mode: "%.4g". Display mode: "Infinity" at or above 3.4028235e38,
// "-Infinity" at or below its negative, otherwise ZFormatGroupedFloat (x, 6),
// or "%.4g" when that answers false. Replaces out's text.
void ZFormatFloat(float x, CZString& out, bool display);
// Plain mode: "%ld". Display mode: 2147483647 gives "Infinity", -2147483648
// "-Infinity", otherwise ZFormatGroupedLong. Replaces out's text.
void ZFormatLong(int32_t v, CZString& out, bool display);
// Groups of three digits from the right separated by commas: 1234567 gives
// "1,234,567", 0 gives "0". Replaces out's text.
void ZFormatGroupedNumber(uint64_t value, CZString& out);
// As ZFormatGroupedNumber, with "-" before the magnitude of a negative value.
void ZFormatGroupedLong(int64_t value, CZString& out);
// Grouped integer part, then "." and up to decimals (0-15) fraction digits
// without trailing zeros: 1234.5 gives "1,234.5". Answers false and leaves out
// empty when the integer part is 2^53 or more, or is 0 with no non-zero digit
// among the decimals (0 included), or x is NaN.
bool ZFormatGroupedFloat(double x, int32_t decimals, CZString& out);
// True when x * 100, computed from the float in double precision, has a
// non-zero fractional part: its two-decimal text hides further digits.
bool ZHasHiddenDecimals(float x);

// Appends printf-formatted text in the "C" locale's form.
void ZAppendFormatC(CZString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Scanners with the rules of the C scanner's conversions in the "C" locale.
// Each starts at p, skips leading white space, and on success stores the
// value, moves p past the characters read and answers true; on failure p and
// out are left as they were.
// "%ld" with a 32-bit long: optional sign, decimal digits; saturates at the
// int32 range.
bool ZScanLong(const char*& p, int32_t& out);
// "%f": a decimal or hexadecimal floating-point number, "inf", "infinity" or
// "nan", with an optional sign.
bool ZScanFloat(const char*& p, float& out);
// "%lx" with a 32-bit long: optional sign, optional 0x (a bare 0x reads 0),
// hexadecimal digits; a minus sign negates modulo 2^32; saturates beyond
// the 32-bit range.
bool ZScanHexLong(const char*& p, uint32_t& out);
