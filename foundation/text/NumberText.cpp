/*
 * Turns numbers into text and back in a form that does not vary with the process locale. The plain
 * forms go through ZAppendFormatC, while the display forms group digits by thousands and show the
 * extreme values as Infinity. The formatting functions replace what the output string held;
 * ZAppendFormatC adds to it. The scanning functions take a cursor and move it past the number only
 * on success, so after a failure both the cursor and the output are as before.
 */
#include "foundation/text/NumberText.h"

#include "foundation/text/CLocale.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr float kFloatMax = 3.4028235e38f;

// The C scanner's white space (isspace in the "C" locale).
bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Stops at the terminating NUL at the latest, since NUL is not white space.
const char* SkipSpace(const char* p) {
    while (IsCSpace(*p)) ++p;
    return p;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void Empty(CZString& out) {
    out.AssignSubstr("", 0, 0);
}

}  // namespace

void ZAppendFormatC(CZString& out, const char* format, ...) {
    char piece[512];
    va_list args;
    va_start(args, format);
    int n;
    {
        CZCLocaleScope scope;
        n = std::vsnprintf(piece, sizeof piece, format, args);
    }
    va_end(args);
    // vsnprintf returns the length the full text would have, so a longer text is cut to the 511
    // characters that piece holds. A negative result, an error, appends nothing.
    if (n > 0) out.Append(piece, std::min(n, static_cast<int>(sizeof piece) - 1));
}

// Splits from the low end and prints from the high end: 1234567 gives the groups 567, 234, 1 and
// the text "1,234,567". Inner groups are padded to three digits. Seven groups cover 21 digits, and
// a 64-bit value has at most 20. The do loop lets 0 produce one group.
void ZFormatGroupedNumber(uint64_t value, CZString& out) {
    Empty(out);
    uint32_t groups[7];
    int count = 0;
    do {
        groups[count++] = static_cast<uint32_t>(value % 1000);
        value /= 1000;
    } while (value != 0 && count < 7);
    ZAppendFormatC(out, "%u", groups[count - 1]);
    for (int i = count - 2; i >= 0; --i) ZAppendFormatC(out, ",%03u", groups[i]);
}

void ZFormatGroupedLong(int64_t value, CZString& out) {
    if (value >= 0) {
        ZFormatGroupedNumber(static_cast<uint64_t>(value), out);
        return;
    }
    CZString magnitude;
    // Negating as unsigned is defined for the smallest int64_t too, whose magnitude does not fit
    // the signed type.
    ZFormatGroupedNumber(0 - static_cast<uint64_t>(value), magnitude);
    out.AssignCStr("-");
    out.AppendCStr(magnitude.GetText());
}

// Decimals are cut off, not rounded, and trailing zeros are dropped: 1234.5 with 2 decimals scales
// its fraction to 50 and gives "1,234.5". On false the output is empty and the caller has to
// choose another form.
bool ZFormatGroupedFloat(double x, int32_t decimals, CZString& out) {
    Empty(out);
    if (std::isnan(x)) return false;
    double integer = 0.0;
    const double fraction = std::modf(std::fabs(x), &integer);
    const int32_t d = std::clamp(decimals, 0, 15);
    const double scaled = fraction * std::pow(10.0, d);
    // From 2^53 on a double cannot hold every integer. The second test refuses zero and values too
    // small to show a digit, such as 0.0000001 with 6 decimals.
    if (integer >= 9007199254740992.0 || (integer == 0.0 && scaled < 1.0)) return false;

    CZString grouped;
    ZFormatGroupedNumber(static_cast<uint64_t>(integer), grouped);
    if (x < 0.0) out.AppendChar('-');
    out.AppendCStr(grouped.GetText());
    if (d > 0) {
        const auto digits = static_cast<unsigned long long>(scaled);
        if (digits != 0) {
            char text[32];
            // The zero padding keeps the decimals in place: 3.0625 with 4 decimals has the digits
            // 625, printed as "0625".
            const int n = std::snprintf(text, sizeof text, "%0*llu", static_cast<int>(d) & 15, digits);
            size_t length = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), sizeof text - 1);
            while (length > 0 && text[length - 1] == '0') --length;
            out.AppendChar('.');
            out.Append(text, static_cast<int32_t>(length));
        }
    }
    return true;
}

void ZFormatFloat(float x, CZString& out, bool display) {
    if (display) {
        // The largest finite float counts as infinite as well. NaN fails both comparisons and ends
        // up in the "%.4g" form below.
        if (x >= kFloatMax) {
            out.AssignCStr("Infinity");
            return;
        }
        if (x <= -kFloatMax) {
            out.AssignCStr("-Infinity");
            return;
        }
        // Refused values, zero among them, fall through to "%.4g".
        if (ZFormatGroupedFloat(x, 6, out)) return;
    }
    Empty(out);
    ZAppendFormatC(out, "%.4g", static_cast<double>(x));
}

void ZFormatLong(int32_t v, CZString& out, bool display) {
    if (display) {
        if (v == std::numeric_limits<int32_t>::max()) {
            out.AssignCStr("Infinity");
        } else if (v == std::numeric_limits<int32_t>::min()) {
            out.AssignCStr("-Infinity");
        } else {
            ZFormatGroupedLong(v, out);
        }
        return;
    }
    Empty(out);
    ZAppendFormatC(out, "%d", static_cast<int>(v));
}

bool ZHasHiddenDecimals(float x) {
    double integer = 0.0;
    const double fraction = std::modf(static_cast<double>(x) * 100.0, &integer);
    return fraction != 0.0 && !std::isnan(fraction);
}

bool ZScanLong(const char*& p, int32_t& out) {
    const char* s = SkipSpace(p);
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (*s < '0' || *s > '9') return false;
    int64_t magnitude = 0;
    // The cap of 2^40 keeps the next multiplication from overflowing, yet lies outside the 32-bit
    // range, so the clamp below still sees an overlong number as too large. All its digits are
    // consumed: "99999999999" gives 2147483647.
    for (; *s >= '0' && *s <= '9'; ++s)
        magnitude = std::min<int64_t>(magnitude * 10 + (*s - '0'), int64_t{1} << 40);
    const int64_t v = negative ? -magnitude : magnitude;
    out = static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    p = s;
    return true;
}

bool ZScanFloat(const char*& p, float& out) {
    // The C library's own scanner, run in the "C" locale: it differs from
    // strtof in the text it consumes ("1e" whole) and refuses (a bare "0x").
    float v = 0.0f;
    int consumed = 0;
    int count;
    {
        CZCLocaleScope scope;
        // %n stores the characters read so far, leading white space included, and is not part of
        // the returned count, so 1 means success.
        count = std::sscanf(p, "%f%n", &v, &consumed);
    }
    if (count != 1) return false;
    out = v;
    p += consumed;
    return true;
}

bool ZScanHexLong(const char*& p, uint32_t& out) {
    const char* s = SkipSpace(p);
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // The C scanner takes a bare prefix as the number 0.
        s += 2;
        if (HexDigit(*s) < 0) {
            out = 0;
            p = s;
            return true;
        }
    }
    if (HexDigit(*s) < 0) return false;
    uint64_t magnitude = 0;
    for (int d; (d = HexDigit(*s)) >= 0; ++s)
        magnitude = std::min<uint64_t>(magnitude * 16 + d, uint64_t{1} << 40);
    // A magnitude beyond 32 bits gives the maximum whatever its sign; otherwise a minus wraps
    // around, so "-1" gives 4294967295.
    if (magnitude > std::numeric_limits<uint32_t>::max()) {
        out = std::numeric_limits<uint32_t>::max();
    } else {
        const auto m = static_cast<uint32_t>(magnitude);
        out = negative ? 0u - m : m;
    }
    p = s;
    return true;
}
