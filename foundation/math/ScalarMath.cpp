/*
 * Pure scalar functions on radians, tolerances and curve parameters, with no state between calls.
 * The angle helpers work with the float constants kZPi and kZTwoPi, widened to double only to
 * remove whole turns.
 */
#include "foundation/math/ScalarMath.h"

#include <cmath>

int32_t ZCompareRelative(double a, double b, double tol) {
    double d;
    // The quotient is turned over for two negatives so that the larger number still gives a
    // positive d: for a = -1, b = -2 it is 2 - 1 = 1.
    if (a > 0.0 && b > 0.0)
        d = a / b - 1.0;
    else if (a < 0.0 && b < 0.0)
        d = b / a - 1.0;
    else
        d = a - b;
    if (d >= tol) return 1;
    if (d <= -tol) return -1;
    return 0;
}

float ZWrapAngle(float a) {
    if (a >= kZTwoPi || a <= -kZTwoPi) {
        // Whole turns, truncated toward zero; kept in floating point so that
        // huge angles never overflow an integer.
        const double n = std::trunc(static_cast<double>(a) / static_cast<double>(kZTwoPi));
        a = static_cast<float>(static_cast<double>(a) - static_cast<double>(kZTwoPi) * n);
    }
    // What is left is less than a whole turn, so one more turn is enough: 4 becomes 4 - 6.2832 =
    // -2.2832.
    if (a > kZPi) return a - kZTwoPi;
    if (a < -kZPi) return a + kZTwoPi;
    return a;
}

float ZShortestAngleDelta(float a, float b) {
    const float r = b - a;
    if ((a >= 0.0f && b >= 0.0f) || (a <= 0.0f && b <= 0.0f)) return r;
    if (b < 0.0f) {
        // From a = 3 to b = -3 the plain difference is -6, but through pi it is only 0.2832, which
        // wins.
        const float alt = b + kZTwoPi - a;
        return std::fabs(r) > std::fabs(alt) ? alt : r;
    }
    const float alt = b - (a + kZTwoPi);
    return std::fabs(alt) > std::fabs(r) ? r : alt;
}

void ZBernsteinCubic(double t, double& b0, double& b1, double& b2, double& b3) {
    const double s = 1.0 - t;
    b0 = s * s * s;
    b1 = 3.0 * t * s * s;
    b2 = 3.0 * t * t * s;
    b3 = t * t * t;
}

float ZSCurve(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const double pi = kZPi;
    const float e = 6.0f - 12.0f * t;
    const double v =
        0.3 * 0.5 * (1.0 + std::sin(pi * t - pi / 2.0)) + 0.7 / (1.0 + std::exp(static_cast<double>(e)));
    return static_cast<float>(v);
}
