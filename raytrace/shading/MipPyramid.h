#pragma once
// CZRTMipPyramid: an image texture as the ray tracer samples it. The 8-bit
// pixels of a texture buffer become float levels in linear light (gamma
// 2.2; alpha stays linear), each level reducing the one before by exact
// area weights, odd sizes included. A hit without screen-space derivatives
// takes a bilinear or nearest sample of the finest level; a primary hit an
// elliptically weighted average (EWA) on the level matching the pixel's
// footprint.
//
// Every sampler selects texels inside the level whatever coordinate it is
// given (NaN, infinite, beyond the integer range): with repeat the
// coordinate wraps, else it is limited to the level. After Build the
// pyramid is only read, so any number of threads may sample it.
#include "foundation/math/Color.h"
#include "foundation/math/Vector2.h"

#include <cstdint>
#include <vector>

class CZImageBuffer;

// log2 x, as ln x / ln 2 with the constant 1 / ln 2.
float ZLog2(float x);
// a mod b made non-negative (b > 0).
int32_t ZPositiveMod(int32_t a, int32_t b);

// The EWA weight at squared elliptical radius i / 128: (1 - x^2) e^(-2x),
// x = i / 128, for i in [0, 127].
inline constexpr int32_t kRTEwaTableSize = 128;
float ZRTEwaWeight(int32_t i);

// The longest ratio of a footprint's axes EWA filters; a longer footprint is
// widened to it.
inline constexpr float kRTMaxAnisotropy = 6.0f;

struct CZRTMipLevel {
    std::vector<float> texels;  // width x height x channels, rows in the buffer's order
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    int32_t rowStride = 0;      // width x channels
    int32_t lastRowOffset = 0;  // width x channels x (height - 1)

    void Init(int32_t w, int32_t h, int32_t c);
    void Free();

    // The texel at (x, y) after wrapping (repeat) or limiting to the level.
    const float* Texel(int32_t x, int32_t y, bool repeatU, bool repeatV) const;
    // The same for a coordinate given as a float (already a whole number or
    // one to be truncated toward zero): any value gives a texel inside.
    const float* TexelAt(double x, double y, bool repeatU, bool repeatV) const;
    // Bilinear sample at (u, v) in [0, 1] texture space; `channels` floats.
    void SampleBilinear(float u, float v, bool repeatU, bool repeatV, float* out) const;
};

class CZRTMipPyramid {
public:
    // Builds every level from the buffer's pixels; false (pyramid empty)
    // for a buffer without pixels or of a kind that is not an image.
    bool Build(const CZImageBuffer& buffer);
    void Free();

    bool IsEmpty() const { return m_levels.empty(); }
    int32_t GetLevelCount() const { return m_levelCount; }
    const CZRTMipLevel& GetLevel(int32_t level) const { return m_levels[static_cast<size_t>(level)]; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    float GetUScale() const { return m_uScale; }
    float GetVScale() const { return m_vScale; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetChannels() const { return m_channels; }
    bool HasAlpha() const { return m_hasAlpha != 0; }

    // Level limited to [0, L - 1].
    const float* Texel(int32_t level, int32_t x, int32_t y, bool repeatU, bool repeatV) const;
    // Texel (trunc(width u), trunc(height v)) of the level.
    void SampleNearest(int32_t level, float u, float v, bool repeatU, bool repeatV, float* out) const;
    // Level 0, bilinear when smooth, else nearest.
    void Sample(const CZVector2& uv, bool repeatU, bool repeatV, bool smooth, CZColor& out) const;
    // The footprint-filtered sample at uv with the texture-space
    // derivatives (ds/dx, dt/dx) and (ds/dy, dt/dy). A footprint with a zero
    // or non-finite axis, which has no level, is sampled as a hit without
    // derivatives (Sample with smooth).
    void SampleEWA(const CZVector2& uv, bool repeatU, bool repeatV, float dsdx, float dtdx, float dsdy,
                   float dtdy, bool smooth, CZColor& out) const;
    // EWA on one level at texel position (s, t) with the axes (ds/dx, dt/dx,
    // ds/dy, dt/dy) in texture space; `channels` floats.
    void FilterEWA(float s, float t, const float axes[4], bool repeatU, bool repeatV, int32_t level,
                   float* out) const;
    // Channels to a colour by the pixel kind, clamped to [0, 1].
    void ToColor(const float* channels, CZColor& out) const;

private:
    std::vector<CZRTMipLevel> m_levels;
    int32_t m_levelCount = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_widthHalvings = 0;   // halvings + 1
    int32_t m_heightHalvings = 0;  // halvings + 1
    float m_uScale = 1.0f;
    float m_vScale = 1.0f;
    int32_t m_kind = 0;
    int32_t m_channels = 0;
    uint8_t m_hasAlpha = 0;
};
