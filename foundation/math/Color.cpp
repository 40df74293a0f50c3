/*
 * Does arithmetic, comparison and stream transfer on RGBA colours. Most changing operations
 * compute their results and pass them to Set, which stores and clamps all four components; the
 * RGB-only ones write the three channels directly and finish with ClampRGB so that alpha stays as
 * it was. ScaleUnclamped and reading from a stream skip the clamp, so a colour may hold values
 * outside [0, 1] until a clamping operation next touches them.
 */
#include "foundation/math/Color.h"

#include "foundation/math/Quat.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <cmath>

namespace {

// The single-precision 1/255 (0.003921568859368563).
constexpr float kInv255 = 1.0f / 255.0f;
// The float 0.6 (0.6000000238418579) used in double arithmetic.
constexpr double kContrast = static_cast<double>(0.6f);

inline void ClampUnit(float& c) {
    if (c < 0.0f) {
        c = 0.0f;
    } else if (c > 1.0f) {
        c = 1.0f;
    }
}

}  // namespace

void CZColor::Set(float red, float green, float blue, float alpha) {
    r = red;
    g = green;
    b = blue;
    a = alpha;
    Clamp();
}

void CZColor::SetRGB(float red, float green, float blue) {
    Set(red, green, blue, 1.0f);
}

// Channels outside 0-255 are accepted and end up clamped: 51 gives 0.2, while 300 gives 1.
void CZColor::SetRGB255(int32_t red, int32_t green, int32_t blue) {
    Set(static_cast<float>(red) * kInv255, static_cast<float>(green) * kInv255,
        static_cast<float>(blue) * kInv255, 1.0f);
}

void CZColor::SetFromRGB24(uint32_t rgb) {
    // 0xFF8000 splits into 255, 128 and 0.
    SetRGB255(static_cast<int32_t>((rgb >> 16) & 0xFF), static_cast<int32_t>((rgb >> 8) & 0xFF),
              static_cast<int32_t>(rgb & 0xFF));
}

void CZColor::SetAlpha(float alpha) {
    a = alpha;
    ClampUnit(a);
}

void CZColor::SetBlend(const CZColor& x, const CZColor& y, float t) {
    // t is the weight of x: 1 gives x, 0 gives y. A t outside [0, 1] extrapolates before the
    // clamp.
    const float u = 1.0f - t;
    Set(t * x.r + u * y.r, t * x.g + u * y.g, t * x.b + u * y.b, t * x.a + u * y.a);
}

void CZColor::Clamp() {
    ClampRGB();
    ClampUnit(a);
}

void CZColor::ClampRGB() {
    ClampUnit(r);
    ClampUnit(g);
    ClampUnit(b);
}

void CZColor::ClampRGB(std::span<float, 3> rgb) {
    for (float& c : rgb) ClampUnit(c);
}

void CZColor::Add(const CZColor& c) {
    // The sums are all computed before Set stores any of them, so c may be this same colour. The
    // same holds for Subtract, Multiply and Divide.
    Set(r + c.r, g + c.g, b + c.b, a + c.a);
}

void CZColor::Subtract(const CZColor& c) {
    Set(r - c.r, g - c.g, b - c.b, a - c.a);
}

void CZColor::Multiply(const CZColor& c) {
    Set(r * c.r, g * c.g, b * c.b, a * c.a);
}

void CZColor::Divide(const CZColor& c) {
    auto quotient = [](float x, float d) { return d == 0.0f ? 1.0f : x / d; };
    Set(quotient(r, c.r), quotient(g, c.g), quotient(b, c.b), quotient(a, c.a));
}

void CZColor::Scale(float f) {
    Set(r * f, g * f, b * f, a * f);
}

void CZColor::ScaleUnclamped(float f) {
    r *= f;
    g *= f;
    b *= f;
    a *= f;
}

void CZColor::ScaleRGB(float f) {
    r *= f;
    g *= f;
    b *= f;
    ClampRGB();
}

void CZColor::SetScaledRGB(const CZColor& c, float f) {
    r = c.r * f;
    g = c.g * f;
    b = c.b * f;
    ClampRGB();
}

void CZColor::AddScaledRGB(float f, const CZColor& c) {
    r += c.r * f;
    g += c.g * f;
    b += c.b * f;
    ClampRGB();
}

void CZColor::DivideByScalar(float f) {
    if (f != 0.0f) {
        Scale(1.0f / f);
    } else {
        Set(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

void CZColor::SetMagnitude(float x) {
    const float length = std::sqrt(r * r + g * g + b * b);
    // (0.6, 0, 0.8) has length 1, so x = 0.5 halves it to (0.3, 0, 0.4) and halves alpha too.
    // Because Scale clamps, the result can be shorter than asked: (1, 0, 0) with x = 2 stays (1,
    // 0, 0).
    if (length != 0.0f) Scale(std::fabs(x) / length);
}

void CZColor::ContrastWith(const CZColor& background) {
    auto contrast = [](float c, float bg) {
        const double cd = c, gd = bg;
        // For c = 0.2, a background of 0.25 gives 0.2 + 0.15 = 0.35, and one of 0.75 gives 1 - 0.2
        // - 0.15 = 0.65.
        return static_cast<float>(bg < 0.5f ? cd + kContrast * gd : 1.0 - cd - kContrast * (1.0 - gd));
    };
    r = contrast(r, background.r);
    g = contrast(g, background.g);
    b = contrast(b, background.b);
    Clamp();
}

bool CZColor::IsBetween(const CZColor& low, const CZColor& high) const {
    return low.r <= r && r <= high.r && low.g <= g && g <= high.g && low.b <= b && b <= high.b &&
           low.a <= a && a <= high.a;
}

bool CZColor::EqualsWithin(const CZColor& c, float t) const {
    return std::fabs(r - c.r) < t && std::fabs(g - c.g) < t && std::fabs(b - c.b) < t &&
           std::fabs(a - c.a) < t;
}

// A result of 0 does not prove equality: (1, 0, 0) and (0, 1, 0) have equal sums, and colours
// differing only in alpha also compare as 0.
int32_t ZCompareColors(const CZColor& x, const CZColor& y) {
    if (x.IsEqual(y)) return 0;
    const float sx = x.r + x.g + x.b;
    const float sy = y.r + y.g + y.b;
    if (sx < sy) return -1;
    if (sx > sy) return 1;
    return 0;
}

int32_t CZColor::WriteToStream(CZOStream& stream) const {
    for (float c : {r, g, b, a}) {
        // Negative results are failures. Components written before a failure are not taken back.
        const int32_t result = stream.WriteFloat(c);
        if (result < 0) return result;
    }
    return zr::kOk;
}

int32_t CZColor::ReadFromStream(CZIStream& stream) {
    // Read into a local array first, so that a failure part way cannot leave a half-changed
    // colour. The values then go through the plain constructor, which keeps out-of-range
    // components as they were stored.
    float c[4];
    const int32_t result = ZReadFloat4(c, stream);
    if (result < 0) return result;
    *this = CZColor(c[0], c[1], c[2], c[3]);
    return zr::kOk;
}
