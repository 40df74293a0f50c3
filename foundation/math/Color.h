#pragma once
// CZColor: the RGBA colour of materials, lights, backgrounds and colour
// parameters, four single-precision floats in the order R, G, B, A.
//
// Nearly every operation clamps the components to [0, 1] afterwards (a NaN
// component passes the clamp unchanged); ScaleUnclamped and the constructor
// treat the colour as a plain four-float record. Opaque black is (0, 0, 0, 1).
#include <cstdint>
#include <span>

class CZIStream;
class CZOStream;

class CZColor {
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    // Opaque black.
    constexpr CZColor() = default;
    // Stores the four floats as they are (no clamp).
    constexpr CZColor(float red, float green, float blue, float alpha)
        : r(red), g(green), b(blue), a(alpha) {}

    // Setting: store, then Clamp.
    void Set(float red, float green, float blue, float alpha);
    void SetCopy2(float red, float green, float blue, float alpha) { Set(red, green, blue, alpha); }
    // Alpha 1.
    void SetRGB(float red, float green, float blue);
    // 0-255 channels, each times the single-precision 1/255; alpha 1.
    void SetRGB255(int32_t red, int32_t green, int32_t blue);
    // Packed 0xRRGGBB, each channel times the single-precision 1/255; alpha 1.
    void SetFromRGB24(uint32_t rgb);
    // Alpha clamped to [0, 1]; R, G, B unchanged.
    void SetAlpha(float alpha);
    // Every component t * x + (1 - t) * y, then Clamp.
    void SetBlend(const CZColor& x, const CZColor& y, float t);

    // Each of R, G, B, A to [0, 1].
    void Clamp();
    // R, G, B only; alpha untouched.
    void ClampRGB();
    // The same rule on a three-float colour.
    static void ClampRGB(std::span<float, 3> rgb);

    // Component-wise on all four, then Clamp.
    void Add(const CZColor& c);
    void Subtract(const CZColor& c);
    void Multiply(const CZColor& c);
    // A zero component of c gives 1 for that component.
    void Divide(const CZColor& c);
    // All four times f, then Clamp.
    void Scale(float f);
    // All four times f, no clamp.
    void ScaleUnclamped(float f);
    // R, G, B times f, then ClampRGB; alpha untouched.
    void ScaleRGB(float f);
    // R, G, B = c's R, G, B times f, then ClampRGB; alpha untouched.
    void SetScaledRGB(const CZColor& c, float f);
    // R, G, B += c's R, G, B times f, then ClampRGB; alpha untouched.
    void AddScaledRGB(float f, const CZColor& c);
    // Scale by 1 / f; f = 0 gives (1, 1, 1, 1).
    void DivideByScalar(float f);
    // Scales the whole colour (alpha included) so that (R, G, B) has length
    // |x|; black stays black.
    void SetMagnitude(float x);
    // Makes each of R, G, B stand out against the background channel g:
    // c + 0.6 g on a dark channel (g < 0.5), else 1 - c - 0.6 (1 - g); Clamp.
    void ContrastWith(const CZColor& background);

    // Every component (R, G, B, A) between the matching components of low
    // and high, inclusive.
    bool IsBetween(const CZColor& low, const CZColor& high) const;
    // Every component difference strictly below t.
    bool EqualsWithin(const CZColor& c, float t) const;
    // All four components exactly equal.
    bool IsEqual(const CZColor& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }

    // Stream form: four 32-bit floats R, G, B, A, stored as they are (read
    // with ZReadFloat4 of Quat.h). Both answer the first failure, else 7; a
    // failed read leaves the colour as it was.
    [[nodiscard]] int32_t WriteToStream(CZOStream& stream) const;
    [[nodiscard]] int32_t ReadFromStream(CZIStream& stream);
};

// 0 when all four components are exactly equal; otherwise -1 or 1 by the
// single-precision sums R + G + B, and 0 when the sums are equal.
int32_t ZCompareColors(const CZColor& x, const CZColor& y);
