/*
 * Turns an image's bytes into a chain of linear-light float levels, halving the sides down to 1 x
 * 1, and samples colours from it. Build fills level 0 from the pixels and reduces each further
 * level from the one before it. Sample reads level 0, bilinearly or by nearest texel, while
 * SampleEWA shapes an ellipse from the texture-coordinate derivatives, picks a level by the
 * shorter axis and lets FilterEWA average the texels inside. Both pass their channels to ToColor,
 * which arranges them by pixel kind. For an empty pyramid both return white.
 */
#include "raytrace/shading/MipPyramid.h"

#include "render/media/ImageBuffer.h"
#include "scene/objects/ImageMapInterface.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Constants made before any worker runs: workers only read them.
constexpr float kInverseLn2 = 1.4426950408889634f;

// Filter weights by squared distance from the footprint's centre: entry 0 is 1, and (1 - x^2)
// e^(-2x) falls towards 0 as x nears 1, so texels fade out at the ellipse's edge instead of
// popping.
const std::array<float, kRTEwaTableSize> kEwaTable = [] {
    std::array<float, kRTEwaTableSize> table{};
    for (int32_t i = 0; i < kRTEwaTableSize; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(kRTEwaTableSize);
        table[static_cast<size_t>(i)] = (1.0f - x * x) * std::exp(-2.0f * x);
    }
    return table;
}();

// Byte to linear light: (b / 255)^2.2.
const std::array<float, 256> kLinearFromByte = [] {
    std::array<float, 256> table{};
    for (int32_t b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = std::pow(b / 255.0f, 2.2f);
    return table;
}();

// Counts the halvings, rounding down, that bring n to 1: 5 goes 5, 2, 1 and gives 2. Anything
// below 2 gives 0.
int32_t FloorLog2(int32_t n) {
    int32_t k = 0;
    while (n > 1) {
        n >>= 1;
        ++k;
    }
    return k;
}

// The index inside [0, n) a whole-numbered coordinate selects: wrapped with
// repeat, else limited. NaN selects 0; infinities wrap to 0 and limit to an
// end.
int32_t SelectIndex(double x, int32_t n, bool repeat) {
    if (!(x == x)) return 0;
    if (repeat) {
        // fmod keeps the sign of x, so a negative remainder is moved up by n: -1 with n = 4 gives
        // -1, then 3.
        double r = std::fmod(x, static_cast<double>(n));
        if (!(r == r)) return 0;
        if (r < 0.0) r += static_cast<double>(n);
        return std::clamp(static_cast<int32_t>(r), 0, n - 1);
    }
    if (x <= 0.0) return 0;
    if (x >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<int32_t>(x);
}

// One output texel's source taps along a side: 1 (side 1), 2 (even) or 3
// (odd) indexes with their weights.
struct Taps {
    int32_t first = 0;
    int32_t count = 1;
    float weight[3] = {1.0f, 0.0f, 0.0f};
};

// Expects to = from / 2 rounded down, or 1 for a side of 1. The weights of an output texel sum to
// 1, so reducing keeps the brightness.
std::vector<Taps> SideTaps(int32_t from, int32_t to) {
    std::vector<Taps> taps(static_cast<size_t>(to));
    for (int32_t k = 0; k < to; ++k) {
        Taps& t = taps[static_cast<size_t>(k)];
        // A side of 1 keeps the default single tap; the odd case below would read two texels past
        // its end.
        if (from == 1) continue;
        t.first = 2 * k;
        if (from % 2 == 0) {
            t.count = 2;
            t.weight[0] = t.weight[1] = 0.5f;
        } else {
            // 2n + 1 source texels onto n: each output covers 2 + 1/n of
            // them, the first and last only partly.
            const float n = static_cast<float>(to), d = static_cast<float>(from);
            // For 5 texels onto 2, output 0 takes texels 0 to 2 with weights 2/5, 2/5, 1/5 and
            // output 1 takes texels 2 to 4 with 1/5, 2/5, 2/5. The middle texel is shared, and
            // together the five count equally.
            t.count = 3;
            t.weight[0] = (n - static_cast<float>(k)) / d;
            t.weight[1] = n / d;
            t.weight[2] = (static_cast<float>(k) + 1.0f) / d;
        }
    }
    return taps;
}

// Fills dst, already sized by Init, from the level above it. Sides are handled separately when
// either is odd, which includes a side that has reached 1 while the other still shrinks.
void Reduce(const CZRTMipLevel& src, CZRTMipLevel& dst) {
    const int32_t c = src.channels;
    if (src.width % 2 == 0 && src.height % 2 == 0) {
        // Both sides even: the mean of each 2 x 2 block.
        for (int32_t y = 0; y < dst.height; ++y) {
            const float* r0 = src.texels.data() + static_cast<size_t>(2 * y) * src.rowStride;
            const float* r1 = r0 + src.rowStride;
            float* out = dst.texels.data() + static_cast<size_t>(y) * dst.rowStride;
            for (int32_t x = 0; x < dst.width; ++x) {
                const int32_t i = 2 * x * c;
                for (int32_t k = 0; k < c; ++k)
                    out[x * c + k] = 0.25f * (r0[i + k] + r0[i + c + k] + r1[i + k] + r1[i + c + k]);
            }
        }
        return;
    }
    const std::vector<Taps> tx = SideTaps(src.width, dst.width), ty = SideTaps(src.height, dst.height);
    for (int32_t y = 0; y < dst.height; ++y) {
        const Taps& vy = ty[static_cast<size_t>(y)];
        float* out = dst.texels.data() + static_cast<size_t>(y) * dst.rowStride;
        for (int32_t x = 0; x < dst.width; ++x) {
            const Taps& vx = tx[static_cast<size_t>(x)];
            // Summed as differences from the first tap, so that an even
            // area keeps its value exactly.
            const float* ref =
                src.texels.data() + static_cast<size_t>(vy.first) * src.rowStride + vx.first * c;
            // Room for four channels, the most a texel may have here.
            float sum[4] = {0, 0, 0, 0};
            for (int32_t j = 0; j < vy.count; ++j) {
                const float* row = src.texels.data() + static_cast<size_t>(vy.first + j) * src.rowStride;
                for (int32_t i = 0; i < vx.count; ++i) {
                    const float w = vy.weight[j] * vx.weight[i];
                    const float* texel = row + (vx.first + i) * c;
                    for (int32_t k = 0; k < c; ++k) sum[k] += w * (texel[k] - ref[k]);
                }
            }
            for (int32_t k = 0; k < c; ++k) out[x * c + k] = ref[k] + sum[k];
        }
    }
}

bool Finite(float x) {
    return std::isfinite(x);
}

}  // namespace

// Needs x above 0: zero gives minus infinity and a negative x gives NaN. SampleEWA passes a
// positive ratio.
float ZLog2(float x) {
    return std::log(x) * kInverseLn2;
}

// The C++ remainder takes the sign of a, so -1 % 4 is -1 and becomes 3 here. b must be above 0.
int32_t ZPositiveMod(int32_t a, int32_t b) {
    const int32_t r = a % b;
    return r < 0 ? r + b : r;
}

// Indexes outside the table take its nearest end.
float ZRTEwaWeight(int32_t i) {
    return kEwaTable[static_cast<size_t>(std::clamp(i, 0, kRTEwaTableSize - 1))];
}

// ---------------------------------------------------------------------------
// Levels

void CZRTMipLevel::Init(int32_t w, int32_t h, int32_t c) {
    width = w;
    height = h;
    channels = c;
    // Strides and offsets count floats, not bytes or texels.
    rowStride = w * c;
    lastRowOffset = w * c * (h - 1);
    texels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(c), 0.0f);
}

void CZRTMipLevel::Free() {
    // clear alone keeps the capacity, so shrink_to_fit asks for the memory to be given back.
    texels.clear();
    texels.shrink_to_fit();
    width = height = channels = rowStride = lastRowOffset = 0;
}

// For whole texel coordinates; the level must have been sized, since a width or height of 0 leaves
// nothing to wrap or clamp to.
const float* CZRTMipLevel::Texel(int32_t x, int32_t y, bool repeatU, bool repeatV) const {
    x = repeatU ? ZPositiveMod(x, width) : std::clamp(x, 0, width - 1);
    y = repeatV ? ZPositiveMod(y, height) : std::clamp(y, 0, height - 1);
    return texels.data() + static_cast<size_t>(y) * rowStride + static_cast<size_t>(x) * channels;
}

// Takes doubles so that coordinates beyond the int range can be wrapped or limited by SelectIndex
// before they are cast.
const float* CZRTMipLevel::TexelAt(double x, double y, bool repeatU, bool repeatV) const {
    const int32_t ix = SelectIndex(std::trunc(x), width, repeatU);
    const int32_t iy = SelectIndex(std::trunc(y), height, repeatV);
    return texels.data() + static_cast<size_t>(iy) * rowStride + static_cast<size_t>(ix) * channels;
}

void CZRTMipLevel::SampleBilinear(float u, float v, bool repeatU, bool repeatV, float* out) const {
    // Texel centres lie at half-integers, hence the - 0.5. With width 4, u = 0.5 gives x = 1.5 and
    // blends texels 1 and 2 equally; u = 0 gives -0.5 and blends texels -1 and 0, which repeat
    // turns into 3 and 0 and limiting into 0 twice.
    const float x = static_cast<float>(width) * u - 0.5f;
    const float y = static_cast<float>(height) * v - 0.5f;
    // floor rather than truncation keeps the fraction in [0, 1) for negative coordinates, and in
    // double x0 + 1 remains a distinct texel where a large float would swallow the 1.
    const double x0 = std::floor(static_cast<double>(x)), y0 = std::floor(static_cast<double>(y));
    // A coordinate without a fraction (infinite, NaN) takes its texel whole.
    float fx = static_cast<float>(static_cast<double>(x) - x0);
    float fy = static_cast<float>(static_cast<double>(y) - y0);
    if (!Finite(fx)) fx = 0.0f;
    if (!Finite(fy)) fy = 0.0f;
    const float* t00 = TexelAt(x0, y0, repeatU, repeatV);
    const float* t10 = TexelAt(x0 + 1.0, y0, repeatU, repeatV);
    const float* t01 = TexelAt(x0, y0 + 1.0, repeatU, repeatV);
    const float* t11 = TexelAt(x0 + 1.0, y0 + 1.0, repeatU, repeatV);
    // The weights (1 - fx)(1 - fy), fx (1 - fy), (1 - fx) fy, fx fy as two
    // steps of linear interpolation, so that equal texels give their value
    // exactly.
    for (int32_t k = 0; k < channels; ++k) {
        const float lower = t00[k] + fx * (t10[k] - t00[k]);
        const float upper = t01[k] + fx * (t11[k] - t01[k]);
        out[k] = lower + fy * (upper - lower);
    }
}

// ---------------------------------------------------------------------------
// Pyramid

bool CZRTMipPyramid::Build(const CZImageBuffer& buffer) {
    // Freed before the checks, so a failed build leaves no levels from an earlier image.
    Free();
    const int32_t w = buffer.GetWidth(), h = buffer.GetHeight(), kind = buffer.GetKind();
    const int32_t c = ZBytesPerPixel(kind);
    const uint8_t* pixels = buffer.GetPixels();
    if (!pixels || w < 1 || h < 1 || c < 1) return false;
    m_width = w;
    m_height = h;
    m_kind = kind;
    m_channels = c;
    m_hasAlpha = ZPixelKindHasAlpha(kind) ? 1 : 0;
    // The longer side decides: 5 x 3 gives FloorLog2(5) + 1 = 3 levels, 5 x 3, 2 x 1 and 1 x 1.
    m_levelCount = FloorLog2(std::max(w, h)) + 1;
    // Sized once for all levels, because the loop below holds references to two of them and a
    // later resize could invalidate those.
    m_levels.resize(static_cast<size_t>(m_levelCount));

    CZRTMipLevel& base = m_levels[0];
    base.Init(w, h, c);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    float* out = base.texels.data();
    if (m_hasAlpha) {
        // The last channel (alpha) stays linear.
        for (size_t i = 0; i < count; ++i, pixels += c, out += c) {
            for (int32_t k = 0; k + 1 < c; ++k) out[k] = kLinearFromByte[pixels[k]];
            out[c - 1] = static_cast<float>(pixels[c - 1]) / 255.0f;
        }
    } else {
        // Without alpha every byte takes the same table, so texel borders don't matter and the
        // image is converted in one run. Pixel rows are read as tightly packed.
        const size_t bytes = count * static_cast<size_t>(c);
        for (size_t i = 0; i < bytes; ++i) out[i] = kLinearFromByte[pixels[i]];
    }

    int32_t halvedW = 0, halvedH = 0;
    for (int32_t l = 1; l < m_levelCount; ++l) {
        const CZRTMipLevel& src = m_levels[static_cast<size_t>(l - 1)];
        const int32_t nw = src.width >= 2 ? src.width / 2 : 1;
        const int32_t nh = src.height >= 2 ? src.height / 2 : 1;
        // Counts real halvings per side; a side already at 1 stays there and adds none.
        halvedW += src.width >= 2 ? 1 : 0;
        halvedH += src.height >= 2 ? 1 : 0;
        CZRTMipLevel& dst = m_levels[static_cast<size_t>(l)];
        dst.Init(nw, nh, c);
        Reduce(src, dst);
    }
    m_widthHalvings = halvedW + 1;
    m_heightHalvings = halvedH + 1;
    // What remains of each side after its halvings, from 1 up to but not including 2. For 5 x 3,
    // two and one halvings give 5 / 4 = 1.25 and 3 / 2 = 1.5. SampleEWA divides by the width's
    // value when choosing a level.
    m_uScale = static_cast<float>(w) / std::ldexp(1.0f, halvedW);
    m_vScale = static_cast<float>(h) / std::ldexp(1.0f, halvedH);
    return true;
}

void CZRTMipPyramid::Free() {
    m_levels.clear();
    m_levelCount = m_width = m_height = 0;
    m_widthHalvings = m_heightHalvings = 0;
    m_uScale = m_vScale = 1.0f;
    m_kind = m_channels = 0;
    m_hasAlpha = 0;
}

// The level is limited to the chain, but the pyramid must hold at least one level.
const float* CZRTMipPyramid::Texel(int32_t level, int32_t x, int32_t y, bool repeatU, bool repeatV) const {
    level = std::clamp(level, 0, m_levelCount - 1);
    return m_levels[static_cast<size_t>(level)].Texel(x, y, repeatU, repeatV);
}

// Writes m_channels floats in the image's own channel order; ToColor must still arrange them. With
// width 4, u = 0.6 gives 2.4 and selects texel 2.
void CZRTMipPyramid::SampleNearest(int32_t level, float u, float v, bool repeatU, bool repeatV,
                                   float* out) const {
    const CZRTMipLevel& l = m_levels[static_cast<size_t>(std::clamp(level, 0, m_levelCount - 1))];
    const float* texel = l.TexelAt(static_cast<double>(static_cast<float>(l.width) * u),
                                   static_cast<double>(static_cast<float>(l.height) * v), repeatU, repeatV);
    std::copy(texel, texel + m_channels, out);
}

void CZRTMipPyramid::Sample(const CZVector2& uv, bool repeatU, bool repeatV, bool smooth,
                            CZColor& out) const {
    if (IsEmpty()) {
        out = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    // Stays zero beyond the channels the image has.
    float channels[4] = {0, 0, 0, 0};
    if (smooth)
        m_levels[0].SampleBilinear(uv.x, uv.y, repeatU, repeatV, channels);
    else
        SampleNearest(0, uv.x, uv.y, repeatU, repeatV, channels);
    ToColor(channels, out);
}

void CZRTMipPyramid::SampleEWA(const CZVector2& uv, bool repeatU, bool repeatV, float dsdx, float dtdx,
                               float dsdy, float dtdy, bool smooth, CZColor& out) const {
    if (IsEmpty()) {
        out = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    const float fw = static_cast<float>(m_width), fh = static_cast<float>(m_height);
    float axes[4] = {dsdx, dtdx, dsdy, dtdy};
    // Lengths of the footprint's two axes, in level 0 texels.
    float a = std::sqrt(fw * dsdx * fw * dsdx + fh * dtdx * fh * dtdx);
    float b = std::sqrt(fw * dsdy * fw * dsdy + fh * dtdy * fh * dtdy);
    // An axis that is zero, infinite or NaN spans no usable ellipse, so the point is looked up in
    // level 0. The negated test also catches NaN.
    if (!(a > 0.0f && b > 0.0f && Finite(a) && Finite(b))) {
        Sample(uv, repeatU, repeatV, smooth, out);
        return;
    }
    // Anisotropy limit: the shorter axis is lengthened to a sixth of the
    // longer, which bounds the texel window.
    if (b > a && b > kRTMaxAnisotropy * a) {
        // With a limit of 6, a = 2 and b = 24 give f = 24 / 12 = 2, so a becomes 4, a sixth of b.
        // The derivatives are scaled along with the length, since FilterEWA works from them.
        const float f = b / (kRTMaxAnisotropy * a);
        axes[0] *= f;
        axes[1] *= f;
        a *= f;
    } else if (a >= b && a > kRTMaxAnisotropy * b) {
        const float f = a / (kRTMaxAnisotropy * b);
        axes[2] *= f;
        axes[3] *= f;
        b *= f;
    }
    const float minor = std::min(a, b);
    // A tiny shorter axis can make f overflow, so the stretched values are checked again.
    if (!Finite(minor) || !Finite(axes[0]) || !Finite(axes[1]) || !Finite(axes[2]) || !Finite(axes[3])) {
        Sample(uv, repeatU, repeatV, smooth, out);
        return;
    }
    const float top = static_cast<float>(m_levelCount - 1);
    // Each level halves the resolution, so the logarithm picks one where the shorter axis is still
    // about a texel or more. For a width of 1024 m_uScale is 1, and minor = 5 gives log2 5 = 2.32
    // and level 2, where the axis spans 5 / 4 = 1.25 texels. Below 1 the logarithm is negative and
    // level 0 is used.
    const int32_t level = static_cast<int32_t>(std::floor(std::clamp(ZLog2(minor / m_uScale), 0.0f, top)));
    const CZRTMipLevel& l = m_levels[static_cast<size_t>(level)];
    // Moves uv into the chosen level's texels, with centres on whole numbers; axes stay in texture
    // units and FilterEWA scales them.
    const float s = static_cast<float>(l.width) * uv.x - 0.5f;
    const float t = static_cast<float>(l.height) * uv.y - 0.5f;
    float channels[4] = {0, 0, 0, 0};
    FilterEWA(s, t, axes, repeatU, repeatV, level, channels);
    ToColor(channels, out);
}

// Weighted mean of the texels inside an ellipse around (s, t), where A dx^2 + B dx dy + C dy^2 <
// 1. s and t are in texels of this level, axes in texture units, and out receives m_channels
// floats.
void CZRTMipPyramid::FilterEWA(float s, float t, const float axes[4], bool repeatU, bool repeatV,
                               int32_t level, float* out) const {
    level = std::clamp(level, 0, m_levelCount - 1);
    const CZRTMipLevel& l = m_levels[static_cast<size_t>(level)];
    const int32_t c = m_channels;
    // The last level is a single texel, so there is nothing to filter.
    if (level == m_levelCount - 1) {
        std::copy(l.texels.data(), l.texels.data() + c, out);
        return;
    }
    // The texel holding (s, t), for a point or footprint the window cannot
    // be laid around.
    auto single = [&] {
        // Centres sit on whole numbers here, so rounding finds the texel: s = 3.4 gives 3 and s =
        // 3.6 gives 4.
        const float* texel = l.TexelAt(std::floor(static_cast<double>(s) + 0.5),
                                       std::floor(static_cast<double>(t) + 0.5), repeatU, repeatV);
        std::copy(texel, texel + c, out);
    };
    const float w = static_cast<float>(l.width), h = static_cast<float>(l.height);
    const float ds0 = w * axes[0], dt0 = h * axes[1], ds1 = w * axes[2], dt1 = h * axes[3];
    // The + 1 terms widen the ellipse to a radius of at least one texel, so that it cannot slip
    // between texel centres when magnified. They also keep F at 1 or more in exact arithmetic,
    // which the divisions below rely on.
    float A = dt0 * dt0 + dt1 * dt1 + 1.0f;
    float C = ds0 * ds0 + ds1 * ds1 + 1.0f;
    float B = -2.0f * (ds0 * dt0 + ds1 * dt1);
    const float F = A * C - B * B * 0.25f;
    A /= F;
    B /= F;
    C /= F;
    const float det = 4.0f * A * C - B * B;
    // Half-width and half-height of the ellipse's bounding box. Axes (2, 0) and (0, 1) in texels
    // give A = 2, C = 5, B = 0 and F = 10, then A = 0.2, C = 0.5 and det = 0.4, so ru = sqrt(5) =
    // 2.24 and rv = sqrt(2) = 1.41.
    const float ru = 2.0f * std::sqrt(C * det) / det;
    const float rv = 2.0f * std::sqrt(A * det) / det;
    // Huge axes can overflow the squares above; such a footprint falls back to one texel.
    if (!Finite(s) || !Finite(t) || !Finite(ru) || !Finite(rv) || !Finite(A) || !Finite(B) || !Finite(C)) {
        single();
        return;
    }
    // Rounded inwards to whole texels: s = 3.4 with ru = 2.24 covers 2 to 5, four columns.
    const double x0 = std::ceil(static_cast<double>(s) - ru), x1 = std::floor(static_cast<double>(s) + ru);
    const double y0 = std::ceil(static_cast<double>(t) - rv), y1 = std::floor(static_cast<double>(t) + rv);
    // The window holds the unit disc around (s, t) and, by the anisotropy
    // limit, a few dozen texels across; a larger one is a footprint gone
    // wrong.
    constexpr double kMaxWindow = 4096.0;
    // Must come before the casts to int32_t below, which need a bounded window.
    if (!(x1 - x0 < kMaxWindow && y1 - y0 < kMaxWindow)) {
        single();
        return;
    }
    const int32_t nx = static_cast<int32_t>(x1 - x0) + 1, ny = static_cast<int32_t>(y1 - y0) + 1;
    // Summed as differences from the first texel inside, so that an even
    // area keeps its value exactly.
    float sum[4] = {0, 0, 0, 0};
    float weights = 0.0f;
    const float* ref = nullptr;
    for (int32_t j = 0; j < ny; ++j) {
        const double y = y0 + j;
        const float dy = static_cast<float>(y - static_cast<double>(t));
        for (int32_t i = 0; i < nx; ++i) {
            const double x = x0 + i;
            const float dx = static_cast<float>(x - static_cast<double>(s));
            const float r2 = A * dx * dx + B * dx * dy + C * dy * dy;
            // Skips the corners of the box outside the ellipse, and NaN with them.
            if (!(r2 < 1.0f)) continue;
            // r2 = 0.25 gives entry 32; the clamp keeps the index inside the table.
            const int32_t index = std::clamp(static_cast<int32_t>(128.0f * r2), 0, kRTEwaTableSize - 1);
            const float weight = kEwaTable[static_cast<size_t>(index)];
            // Distances use the unwrapped x and y and wrapping happens in the lookup, so a
            // footprint crossing the image's edge continues on the other side with repeat.
            const float* texel = l.TexelAt(x, y, repeatU, repeatV);
            if (!ref) ref = texel;
            weights += weight;
            for (int32_t k = 0; k < c; ++k) sum[k] += weight * (texel[k] - ref[k]);
        }
    }
    // Also guards the null ref and the division below when no texel contributed.
    if (!(weights > 0.0f)) {
        single();
        return;
    }
    // Dividing by the weights makes them sum to 1, whatever number of texels fell inside.
    for (int32_t k = 0; k < c; ++k) out[k] = ref[k] + sum[k] / weights;
}

// Single-channel kinds fill one component (4 red, 5 green, 6 blue, 7 alpha) and leave the other
// colours 0; 8 and 9 spread one grey over all three. Kinds without alpha become opaque, and an
// unknown kind gives white.
void CZRTMipPyramid::ToColor(const float* ch, CZColor& out) const {
    switch (m_kind) {
        case 2:
            out = CZColor(ch[0], ch[1], ch[2], 1.0f);
            break;
        case 3:
            out = CZColor(ch[0], ch[1], ch[2], ch[3]);
            break;
        case 4:
            out = CZColor(ch[0], 0.0f, 0.0f, 1.0f);
            break;
        case 5:
            out = CZColor(0.0f, ch[0], 0.0f, 1.0f);
            break;
        case 6:
            out = CZColor(0.0f, 0.0f, ch[0], 1.0f);
            break;
        case 7:
            out = CZColor(0.0f, 0.0f, 0.0f, ch[0]);
            break;
        case 8:
            out = CZColor(ch[0], ch[0], ch[0], 1.0f);
            break;
        case 9:
            out = CZColor(ch[0], ch[0], ch[0], ch[1]);
            break;
        default:
            out = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
            return;
    }
    // Rounding in the interpolation can carry a value slightly past 0 or 1.
    out.r = std::clamp(out.r, 0.0f, 1.0f);
    out.g = std::clamp(out.g, 0.0f, 1.0f);
    out.b = std::clamp(out.b, 0.0f, 1.0f);
    out.a = std::clamp(out.a, 0.0f, 1.0f);
}
