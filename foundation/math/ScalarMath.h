#pragma once
// Scalar and angle helpers shared by the math types: tolerant comparisons,
// angle wrapping and ranges, cubic Bernstein weights and the S-shaped ease
// curve of keyed animation. Angles are radians.
#include <cmath>
#include <cstdint>

// Single-precision constants: every angle helper wraps and compares with
// these exact float values, never with the double-precision ones.
inline constexpr float kZPi = 3.1415927f;
inline constexpr float kZTwoPi = 6.2831855f;
// Pi in double precision, for the text forms that convert in double.
inline constexpr double kZPiDouble = 3.141592653589793;
// Largest finite float: the stand-in for a quotient by zero.
inline constexpr float kZMaxFloat = 3.4028235e38f;

// The larger of two floats; b when they are equal.
inline float ZMaxFloat(float a, float b) {
    return a > b ? a : b;
}

// A value below low becomes low, else a value above high becomes high (a
// NaN stays NaN).
template <typename T>
inline void ZClampInPlace(T& value, T low, T high) {
    if (value < low)
        value = low;
    else if (value > high)
        value = high;
}

// The value clamped into [low, high] as ZClampInPlace does it.
template <typename T>
inline T ZClamped(T value, T low, T high) {
    ZClampInPlace(value, low, high);
    return value;
}

// Clamped into [0, 1] (a NaN stays NaN).
inline float ZClamp01(float value) {
    return ZClamped(value, 0.0f, 1.0f);
}

// The ceiling of a float, as a float.
inline float ZCeilF(float x) {
    return std::ceil(x);
}

// lo <= v <= hi.
inline bool ZInRange(float v, float lo, float hi) {
    return lo <= v && v <= hi;
}

// -limit < a < limit, both strict.
inline bool ZAbsLess(double a, double limit) {
    return -limit < a && a < limit;
}

// The single-precision difference a - b lies strictly inside (-tol, tol).
inline bool ZNearlyEqual(float a, float b, float tol) {
    const float d = a - b;
    return -tol < d && d < tol;
}

// -1, 0 or 1. For two positive (or two negative) numbers the difference is
// relative: a/b - 1 (or b/a - 1); otherwise it is the plain difference a - b.
// 1 when that difference is >= tol, -1 when <= -tol, else 0.
int32_t ZCompareRelative(double a, double b, double tol);

// a wrapped into [-pi, pi]; exactly pi and -pi come back unchanged.
// A non-finite angle comes back as NaN.
float ZWrapAngle(float a);

// lo <= hi: lo <= a <= hi. lo > hi means the range wraps through +-pi:
// a >= lo or a <= hi.
inline bool ZIsAngleInRange(float a, float lo, float hi) {
    return lo <= hi ? (lo <= a && a <= hi) : (a >= lo || a <= hi);
}

// Signed turn from angle a to angle b (both in [-pi, pi]), taking the way
// through +-pi when it is shorter.
float ZShortestAngleDelta(float a, float b);

// The four cubic Bernstein weights (1-t)^3, 3t(1-t)^2, 3t^2(1-t), t^3.
void ZBernsteinCubic(double t, double& b0, double& b1, double& b2, double& b3);

// Ease curve of keyed animation: 0 for t <= 0, 1 for t >= 1, 0.5 at t = 0.5;
// a blend of a sine ease and a logistic step (it jumps by about 0.0017 at
// each end, as the animations stored in streams expect).
float ZSCurve(float t);

// Truncation toward zero. Defined for magnitudes below 2^31 only: callers
// keep NaN and larger values away (a conversion outside the range is
// undefined).
constexpr int32_t ZTruncToInt(double v) {
    return static_cast<int32_t>(v);
}
