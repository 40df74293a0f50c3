/*
 * Turns a page's text arguments into the settings of a plug-in instance. Read passes the rate and
 * sample counts through setters that keep them in range, and the colour through a parser that
 * accepts or rejects the whole value; an absent or rejected argument leaves the field as it was.
 */
#include "host/PageParameters.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/text/String.h"
#include "host/Arguments.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void CZPageParameters::Read(const CZArguments& arguments) {
    arguments.GetBool("Windowless", windowless);
    arguments.GetBool("HardwareAccel", hardwareAccel);
    float rate = 0.0f;
    if (arguments.GetFloat("TargetFrameRate", rate)) SetTargetFrameRate(rate);
    int32_t samples = 0;
    // The later bound wins a conflict: a minimum of 8 raises the default maximum 4 to 8, then a
    // maximum of 2 pulls both down to 2.
    if (arguments.GetInt("MinHWAASamples", samples)) SetMinSamples(samples);
    if (arguments.GetInt("MaxHWAASamples", samples)) SetMaxSamples(samples);
    CZString color;
    uint32_t rgb = 0;
    if (arguments.GetString("BackgroundColor", color) && ParseBackgroundColor(color.View(), rgb)) {
        background.SetFromRGB24(rgb);
        backgroundGiven = true;
    }
}

void CZPageParameters::SetTargetFrameRate(float rate) {
    // A rate that is not a number would make every frame interval NaN.
    if (std::isnan(rate)) return;
    // Tested before the clamp, which turns 0 into 0.01.
    imageServerRequested = rate == 0.0f;
    ZClampInPlace(rate, 0.01f, 100.0f);
    targetFrameRate = rate;
    frameRateGiven = true;
}

void CZPageParameters::SetMinSamples(int32_t samples) {
    ZClampInPlace(samples, 0, 256);
    minSamples = samples;
    if (maxSamples < minSamples) maxSamples = minSamples;
}

void CZPageParameters::SetMaxSamples(int32_t samples) {
    ZClampInPlace(samples, 0, 256);
    maxSamples = samples;
    if (minSamples > maxSamples) minSamples = maxSamples;
}

bool CZPageParameters::ParseBackgroundColor(std::string_view text, uint32_t& rgb) {
    size_t i = 0;
    if (i >= text.size() || text[i] != '#') return false;
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows it; "#0xg" instead parses the lone 0 and
    // stops at the x.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    if (i >= text.size() || HexDigit(text[i]) < 0) return false;
    uint64_t value = 0;
    // Capping at every digit keeps the 64-bit product from overflowing, however long the text is.
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i)
        value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(HexDigit(text[i])), 0xFFFFFFFFull);
    const uint32_t magnitude = static_cast<uint32_t>(value);
    // For example, "#-1" gives 0xFFFFFFFF.
    rgb = negative ? 0u - magnitude : magnitude;
    return true;
}
