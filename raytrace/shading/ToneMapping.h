#pragma once
// Tone mapping of the ray tracer. Before the main samples the renderer
// traces a sparse set of primary samples and gathers their luminances here;
// from them come the exposure scale and the white point of a global
// extended Reinhard operator, L' = L (1 + L / Lw^2) / (1 + L) with
// L = K Y, applied to every sample that hits. Pixels are then clamped,
// gamma-encoded and stored as 8-bit RGB.
#include "foundation/containers/FlexArray.h"

#include <cstdint>

// Y = 0.212671 R + 0.71516 G + 0.072169 B.
float ZRTLuminance(const float* rgb);

// Each component c (already in [0, 1] after gamma) to the nearest integer
// of c * 255 in single precision, halves to even, limited to 0 .. 255 (NaN
// as 0): R | G << 8 | B << 16.
uint32_t ZRTColorToRGB8(const float* rgb);

// Clamps R, G and B to [0, 1] (NaN as 0), raises each to the power
// 0.4545449912548065 and packs them as ZRTColorToRGB8 does.
uint32_t ZRTEncodePixel(const float* rgb);

class CZRTLuminanceStats {
public:
    static constexpr float kMinLuminance = 0.001f;
    static constexpr int32_t kBins = 100;

    CZRTLuminanceStats() = default;
    CZRTLuminanceStats(const CZRTLuminanceStats&) = delete;
    CZRTLuminanceStats& operator=(const CZRTLuminanceStats&) = delete;

    // Minimum 3.4028235e38, maximum -3.4028235e38, no values, sum 0; room
    // for reserve values.
    void Reset(int32_t reserve);
    // One sample's luminance: minimum and maximum take Y itself, the log sum
    // and the value list ln(max(Y, 0.001)). A non-finite Y is skipped: one
    // infinity would make the histogram's range infinite and every bin
    // index undefined.
    void Add(float y);

    // Counts of the logarithms in bins equal parts of [ln lo, ln hi] (0 bins
    // mean 1), and the cumulative distribution over them.
    void BuildHistogram(int32_t bins);
    // The operator's parameters from the statistics: key fraction p (the
    // white point at the (1 - p) / 2 + 1/2 percentile), key override k (0
    // automatic, below 0 no tone mapping, above 0 exposure k / Lavg) and
    // white override w (used with k > 0). Replaces the log sum by the log
    // average.
    void ComputeToneParameters(float keyFraction, float keyOverride, float whiteOverride);

    // The operator, in place; W = 0 or Y = 0 leave the colour as it is.
    void ToneMap(float* rgb) const;

    float GetMinimum() const { return m_min; }
    float GetMaximum() const { return m_max; }
    // The sum of logarithms while collecting; the log average after
    // ComputeToneParameters.
    float GetLogSum() const { return m_logSum; }
    int32_t GetCount() const { return m_count; }
    const CZFloatFArray& GetLogs() const { return m_logs; }
    const CZLongFArray& GetHistogram() const { return m_histogram; }
    const CZFloatFArray& GetCdf() const { return m_cdf; }
    float GetAutoKey() const { return m_autoKey; }
    float GetWhite() const { return m_white; }
    float GetWhiteSquared() const { return m_whiteSquared; }
    float GetExposure() const { return m_exposure; }

private:
    float m_min = 3.4028235e38f;
    float m_max = -3.4028235e38f;
    float m_logSum = 0.0f;
    int32_t m_count = 0;
    CZFloatFArray m_logs;
    CZLongFArray m_histogram;
    CZFloatFArray m_cdf;
    float m_autoKey = 0.0f;
    float m_white = 0.0f;
    float m_whiteSquared = 0.0f;
    float m_exposure = 0.0f;
};
