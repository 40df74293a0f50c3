/*
 * Gathers the luminance of a picture's samples, derives an exposure and a white point from them,
 * and applies the resulting curve to pixels, which are then gamma-encoded and packed into bytes.
 * The order is Reset, Add for each sample, ComputeToneParameters once, then ToneMap for each
 * pixel. Add and the histogram work on logarithms, so that a few very bright samples don't
 * dominate the average.
 */
#include "raytrace/shading/ToneMapping.h"

#include <algorithm>
#include <cmath>

namespace {

// Exponent of the encoding: linear 0.5 becomes about 0.73, byte 186.
constexpr double kGamma = 0.4545449912548065;

// One gamma-encoded component to a byte. NaN and values below 0 give 0 and
// values from 255 up give 255 before any integer conversion; in between the
// current (default: to nearest, halves to even) rounding mode decides.
uint32_t ComponentToByte(float c) {
    const float v = c * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint32_t>(std::nearbyint(v));
}

// [0, 1], NaN as 0: a NaN must not pass the clamp into the encoding.
float ClampUnit(float c) {
    if (!(c > 0.0f)) return 0.0f;
    return c < 1.0f ? c : 1.0f;
}

// The floor keeps the logarithm finite for black or negative luminance.
float LogOfLuminance(float y) {
    return std::log(std::max(y, CZRTLuminanceStats::kMinLuminance));
}

}  // namespace

// The weights add up to 1, so a grey keeps its value.
float ZRTLuminance(const float* rgb) {
    return 0.212671f * rgb[0] + 0.71516f * rgb[1] + 0.072169f * rgb[2];
}

// Red goes into the lowest byte, and the top byte stays 0: (1, 0.5, 0) gives 0x0080FF. No gamma is
// applied here.
uint32_t ZRTColorToRGB8(const float* rgb) {
    return ComponentToByte(rgb[0]) | ComponentToByte(rgb[1]) << 8 | ComponentToByte(rgb[2]) << 16;
}

uint32_t ZRTEncodePixel(const float* rgb) {
    float encoded[3];
    for (int k = 0; k < 3; ++k)
        encoded[k] = static_cast<float>(std::pow(static_cast<double>(ClampUnit(rgb[k])), kGamma));
    return ZRTColorToRGB8(encoded);
}

// ---------------------------------------------------------------------------
// Statistics

void CZRTLuminanceStats::Reset(int32_t reserve) {
    // Reversed limits, so the first sample sets both.
    m_min = 3.4028235e38f;
    m_max = -3.4028235e38f;
    m_count = 0;
    m_logs.RemoveAll();
    m_logSum = 0.0f;
    if (reserve > m_logs.GetCapacity()) m_logs.Reserve(reserve);
}

void CZRTLuminanceStats::Add(float y) {
    // One infinite or NaN sample would spoil the sum for the whole picture.
    if (!std::isfinite(y)) return;
    m_max = std::max(m_max, y);
    m_min = std::min(m_min, y);
    const float l = LogOfLuminance(y);
    m_logSum += l;
    if (m_logs.GetCount() == m_logs.GetCapacity()) m_logs.Reserve(100);
    m_logs.Append(l);
    ++m_count;
}

void CZRTLuminanceStats::BuildHistogram(int32_t bins) {
    const int32_t n = bins > 0 ? bins : 1;
    const float lo = LogOfLuminance(m_min);
    const float range = LogOfLuminance(m_max) - lo;
    m_histogram.RemoveAll();
    m_histogram.InsertAt(n, 0);
    int32_t bin = 0;
    for (const float v : m_logs) {
        if (range > 0.0f) {
            // Bins are equally wide in log luminance: with 4 bins over a range of 8, a value 5
            // above the lowest lands at 2.5, bin 2. With no range, all samples stay in bin 0.
            const float position = (v - lo) * static_cast<float>(n) / range;
            if (!(position > 0.0f))
                bin = 0;
            else if (position >= static_cast<float>(n - 1))
                bin = n - 1;
            else
                bin = static_cast<int32_t>(position);
        }
        ++m_histogram[bin];
    }
    m_cdf.RemoveAll();
    m_cdf.InsertAt(n, 0);
    int64_t sum = 0;
    for (int32_t i = 0; i + 1 < n; ++i) {
        sum += m_histogram[i];
        m_cdf[i] = m_count > 0 ? static_cast<float>(sum) / static_cast<float>(m_count) : 0.0f;
    }
    // Set to exactly 1, so the percentile search is sure to find a bin.
    m_cdf[n - 1] = 1.0f;
}

void CZRTLuminanceStats::ComputeToneParameters(float keyFraction, float keyOverride, float whiteOverride) {
    if (m_count <= 0 || m_logs.IsEmpty()) {
        m_count = 0;
        // A white of 0 makes ToneMap leave pixels unchanged.
        m_logSum = m_max = m_min = 0.0f;
        m_exposure = m_whiteSquared = m_white = m_autoKey = 0.0f;
        return;
    }
    const float logAverage = std::max(std::exp(m_logSum / static_cast<float>(m_count)), kMinLuminance);
    // From here m_logSum holds the geometric mean, no longer a sum, so further samples need a
    // Reset first.
    m_logSum = logAverage;
    BuildHistogram(kBins);
    const double lo = LogOfLuminance(m_min);
    const double range = static_cast<double>(LogOfLuminance(m_max)) - lo;
    const double lavg = logAverage;

    const double c = 1.0 / (lavg + 1.0);
    // A mean of 1 gives key and exposure 0.85; a mean of 9 lowers the exposure to 0.33.
    m_autoKey = static_cast<float>((1.0 - c) * std::log(1.0 + lavg) + c * lavg);
    m_exposure = static_cast<float>(m_autoKey / lavg);

    const double p = keyFraction > 0.0f ? std::min(keyFraction, 1.0f) : 0.0;
    // A key fraction of 0.5 asks for the 75th percentile.
    const double percentile = std::clamp((1.0 - p) * 0.5 + 0.5, 0.0, 1.0);
    int32_t i = kBins - 1;
    for (int32_t b = 0; b < kBins; ++b) {
        if (m_cdf[b] >= percentile) {
            i = b;
            break;
        }
    }
    const double x0 = lo + i * range / kBins;
    const double x1 = lo + (i + 1) * range / kBins;
    const int32_t j = std::max(i - 1, 0);
    const double d = static_cast<double>(m_cdf[i]) - m_cdf[j];
    // Interpolates within the bin: 0.7 between 0.6 and 0.8 lies halfway. In bin 0, t is 0.
    const double t = d > 0.0 ? (percentile - m_cdf[j]) / d : 0.0;
    const double percentileLuminance = std::exp(x0 + t * (x1 - x0));

    // The darker the brightest sample, the more the white point moves from
    // the percentile toward three times the maximum: a dim picture keeps
    // its contrast instead of being pushed to white.
    const double maximum = m_max;
    const double q = 1.0 / ((1.0 + maximum) * (1.0 + maximum) * (1.0 + maximum));
    m_white = static_cast<float>(std::max(percentileLuminance * (1.0 - q) + q * 3.0 * maximum, 0.001));
    m_whiteSquared = m_white * m_white;

    // Negative turns tone mapping off, 0 keeps the automatic values, and only a positive key lets
    // the white override count.
    if (keyOverride < 0.0f) {
        m_whiteSquared = 0.0f;
    } else if (keyOverride > 0.0f) {
        m_exposure = static_cast<float>(keyOverride / lavg);
        if (whiteOverride > 0.0f) m_whiteSquared = whiteOverride * whiteOverride;
    }
}

void CZRTLuminanceStats::ToneMap(float* rgb) const {
    if (m_whiteSquared == 0.0f) return;
    const float y = ZRTLuminance(rgb);
    if (y == 0.0f) return;
    const float l = y * m_exposure;
    // Luminance at the white point maps to 1: l = 2 with white squared 4 gives 2 * 1.5 / 3. One
    // scale for all channels preserves their ratios.
    const float mapped = l * (1.0f + l / m_whiteSquared) / (1.0f + l);
    const float scale = mapped / y;
    for (int k = 0; k < 3; ++k) rgb[k] *= scale;
}
