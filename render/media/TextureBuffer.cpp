/*
 * Holds a decoded image with its name, alpha range, average and first-pixel colours, and use
 * counts for the textures made from it. Images from a file, from memory or already decoded all
 * pass through TakeDecoded, which takes over the pixels and works out the two colours. The pixel
 * kind decides how bytes become channels, both for those colours and for SampleBilinear, which
 * reads the image at a coordinate as a texture lookup would. Rows are taken as tightly packed,
 * without padding.
 */
#include "render/media/TextureBuffer.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/FilePath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Whether a kind reads as a colour (the kinds 2 to 9).
bool ReadsAsColor(int32_t kind) {
    return kind >= 2 && kind <= 9;
}

// The four channels (0 to 255) of one pixel read by its kind.
std::array<double, 4> ReadPixel(const uint8_t* p, int32_t kind) {
    // Missing colour channels read as 0 and missing alpha as 255. Kind 9 with bytes 200 and 128
    // gives 200, 200, 200, 128; kind 7 has alpha alone, over black. ComputeAverageColor repeats
    // this layout, so a change must be made in both.
    switch (kind) {
        case 2:
            return {double(p[0]), double(p[1]), double(p[2]), 255.0};
        case 3:
            return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
        case 4:
            return {double(p[0]), 0.0, 0.0, 255.0};
        case 5:
            return {0.0, double(p[0]), 0.0, 255.0};
        case 6:
            return {0.0, 0.0, double(p[0]), 255.0};
        case 7:
            return {0.0, 0.0, 0.0, double(p[0])};
        case 8:
            return {double(p[0]), double(p[0]), double(p[0]), 255.0};
        case 9:
            return {double(p[0]), double(p[0]), double(p[0]), double(p[1])};
        default:
            return {255.0, 255.0, 255.0, 255.0};
    }
}

void SetFrom255(CZColor& c, const std::array<double, 4>& v) {
    c.Set(static_cast<float>(v[0] / 255.0), static_cast<float>(v[1] / 255.0),
          static_cast<float>(v[2] / 255.0), static_cast<float>(v[3] / 255.0));
}

// A coordinate wrapped to its fraction in [0, 1) or clamped to [0, 1], in
// double so that no large value is ever converted to an integer.
double WrapOrClamp(double c, bool wrap) {
    // NaN is caught first because std::clamp would pass it through to the index arithmetic.
    if (std::isnan(c)) return 0.0;
    if (wrap) {
        // Infinity minus its truncation is NaN. When clamping, infinity simply ends at 0 or 1.
        if (!std::isfinite(c)) return 0.0;
        // 2.25 gives 0.25; -0.25 truncates to 0, leaves -0.25 and becomes 0.75.
        double f = c - std::trunc(c);
        if (f < 0.0) f += 1.0;
        return f;
    }
    return std::clamp(c, 0.0, 1.0);
}

// Texel indices and weight of the second along one axis for GL_LINEAR.
struct LinearAxis {
    int32_t i0, i1;
    double t;
};

LinearAxis Linear(double c, int32_t size, bool wrap) {
    // Texel centres lie at half steps, hence the 0.5. With size 4, c = 0.5 gives f = 1.5: texels 1
    // and 2, half each.
    const double f = c * size - 0.5;
    if (f < 0.0) {
        // Left of the first centre, wrapping blends the last texel with the first: size 4 and c =
        // 0 give texels 3 and 0 with weight 0.5. Clamping names texel 0 twice, so the weight has
        // no effect.
        if (wrap) return {size - 1, 0, f + 1.0};
        return {0, 0, f + 1.0};
    }
    const int32_t i0 = ZTruncToInt(f);
    const double t = f - i0;
    // The same at the far edge, where i0 + 1 would lie outside the image.
    if (i0 >= size - 1) return {size - 1, wrap ? 0 : size - 1, t};
    return {i0, i0 + 1, t};
}

int32_t Nearest(double c, int32_t size) {
    // With size 4, 0.75 gives texel 3, and 1.0, which clamping can produce, also gives 3 instead
    // of 4.
    return c < 1.0 ? std::min(ZTruncToInt(c * size), size - 1) : size - 1;
}

}  // namespace

CZTextureBuffer::~CZTextureBuffer() {
    // The qualified name picks this class's version, which ends by calling that of CZImageBuffer.
    CZTextureBuffer::FreePixels();
}

void CZTextureBuffer::FreePixels() {
    m_name.AssignCStr("");  // keeps its buffer
    m_minAlpha = m_maxAlpha = 1.0f;
    m_averageColor = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
    m_firstPixelColor = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
    m_textureIds.fill(-1);
    m_useCounts.fill(0);
    m_keptSize = 0;
    m_keptBytes.reset();
    CZImageBuffer::FreePixels();
}

void CZTextureBuffer::SetName(const char* text) {
    m_name.AssignCStr(text ? text : "");
}

// The buffer owns pixels from here on, so the caller must not free them. Kind, size and pixels
// have to be set before the two colours are computed from them. Texture ids and use counts are not
// touched.
void CZTextureBuffer::TakeDecoded(const char* name, uint8_t* pixels, int32_t width, int32_t height,
                                  int32_t kind, float minAlpha, float maxAlpha) {
    m_pixels.reset(pixels);
    m_width = width;
    m_height = height;
    m_kind = kind;
    m_ownsPixels = true;
    SetName(name);
    m_minAlpha = minAlpha;
    m_maxAlpha = maxAlpha;
    ComputeAverageColor();
    ComputeFirstPixelColor();
}

int32_t CZTextureBuffer::LoadFromFile(const char* name, const char* path) {
    CZFilePath file;
    file.Set(path);
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, kind = 0;
    float minAlpha = 1.0f, maxAlpha = 1.0f;
    // Decoding goes into locals, so a file that fails to load leaves the present image as it was.
    if (ZLoadImageFileGdiplus(file, pixels, width, height, kind, minAlpha, maxAlpha) != zr::kOk)
        return zr::kFail;
    TakeDecoded(name, pixels, width, height, kind, minAlpha, maxAlpha);
    return zr::kOk;
}

int32_t CZTextureBuffer::LoadFromMemory(const char* name, int32_t size, const uint8_t* bytes, bool keep) {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, kind = 0;
    float minAlpha = 1.0f, maxAlpha = 1.0f;
    if (ZLoadImageMemoryGdiplus(size, bytes, pixels, width, height, kind, minAlpha, maxAlpha) != zr::kOk)
        return zr::kFail;
    TakeDecoded(name, pixels, width, height, kind, minAlpha, maxAlpha);
    if (keep) {
        m_keptSize = size;
        m_keptBytes.reset();
        if (bytes && size > 0) {
            m_keptBytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
            // The copy is optional: if its allocation fails the load still succeeds, with
            // m_keptSize set but no bytes. GetEncodedData therefore checks both.
            if (m_keptBytes) std::memcpy(m_keptBytes.get(), bytes, static_cast<size_t>(size));
        }
    }
    return zr::kOk;
}

void CZTextureBuffer::AdoptPixels(const char* name, uint8_t* pixels, int32_t width, int32_t height,
                                  int32_t kind, float minAlpha, float maxAlpha) {
    TakeDecoded(name, pixels, width, height, kind, minAlpha, maxAlpha);
}

bool CZTextureBuffer::GetEncodedData(int32_t& outSize, const uint8_t*& outBytes) const {
    if (m_keptSize <= 0 || !m_keptBytes) return false;
    outSize = m_keptSize;
    // The bytes stay owned by this buffer and are valid until FreePixels or another load that
    // keeps its bytes. On a false answer the outputs are unchanged.
    outBytes = m_keptBytes.get();
    return true;
}

int32_t CZTextureBuffer::ReleaseTextureUse(bool hardware, bool mipmapped, bool cube) {
    const size_t slot = Slot(hardware, mipmapped, cube);
    // Call once for each counted use. From a count of 2 the first call answers 1 and the second 0,
    // and at 0 the id is forgotten.
    const int32_t count = --m_useCounts[slot];
    if (count == 0) m_textureIds[slot] = -1;
    return count;
}

void CZTextureBuffer::ComputeAverageColor() {
    m_averageColor = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (!m_pixels || m_width <= 0 || m_height <= 0 || !ReadsAsColor(m_kind)) return;
    const int32_t bpp = ZBytesPerPixel(m_kind);
    const uint64_t count = static_cast<uint64_t>(m_width) * static_cast<uint64_t>(m_height);
    // Exact integer sums of each byte position, then one division.
    std::array<uint64_t, 4> sums{};
    // The sums have one place for each of up to four bytes per pixel; places a kind does not use
    // stay 0. For kind 8, pixels 100 and 200 average 150, a grey of about 0.59.
    const uint8_t* p = m_pixels.get();
    for (uint64_t i = 0; i < count; ++i, p += bpp)
        for (int32_t c = 0; c < bpp; ++c) sums[static_cast<size_t>(c)] += p[c];
    std::array<double, 4> mean{};
    for (size_t c = 0; c < 4; ++c) mean[c] = static_cast<double>(sums[c]) / static_cast<double>(count);
    // Place the byte means by the kind, as one pixel of those values reads.
    std::array<double, 4> v;
    switch (m_kind) {
        case 2:
            v = {mean[0], mean[1], mean[2], 255.0};
            break;
        case 3:
            v = {mean[0], mean[1], mean[2], mean[3]};
            break;
        case 4:
            v = {mean[0], 0.0, 0.0, 255.0};
            break;
        case 5:
            v = {0.0, mean[0], 0.0, 255.0};
            break;
        case 6:
            v = {0.0, 0.0, mean[0], 255.0};
            break;
        case 7:
            v = {0.0, 0.0, 0.0, mean[0]};
            break;
        case 8:
            v = {mean[0], mean[0], mean[0], 255.0};
            break;
        default:
            v = {mean[0], mean[0], mean[0], mean[1]};
            break;  // 9
    }
    SetFrom255(m_averageColor, v);
}

void CZTextureBuffer::ComputeFirstPixelColor() {
    if (!m_pixels || m_kind == 0 || m_kind == 1) {
        m_firstPixelColor = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    // An unknown kind keeps the colour set before, while ComputeAverageColor falls back to white.
    if (!ReadsAsColor(m_kind)) return;
    SetFrom255(m_firstPixelColor, ReadPixel(m_pixels.get(), m_kind));
}

void CZTextureBuffer::SampleBilinear(double u, double v, bool wrapU, bool wrapV, bool bilinear,
                                     CZColor& outColor, bool& outHasAlpha) const {
    // These stand as the answer, opaque white, when there is no image or its kind is not a colour.
    outColor = CZColor(1.0f, 1.0f, 1.0f, 1.0f);
    outHasAlpha = false;
    if (!m_pixels || m_width <= 0 || m_height <= 0 || !ReadsAsColor(m_kind)) return;
    u = WrapOrClamp(u, wrapU);
    v = WrapOrClamp(v, wrapV);
    const int32_t bpp = ZBytesPerPixel(m_kind);
    const auto texel = [&](int32_t x, int32_t y) {
        // The offset is computed in size_t because y times the width can exceed 32-bit integers in
        // a large image.
        return ReadPixel(m_pixels.get() + (static_cast<size_t>(y) * m_width + x) * bpp, m_kind);
    };
    std::array<double, 4> c;
    if (!bilinear) {
        c = texel(Nearest(u, m_width), Nearest(v, m_height));
    } else {
        const LinearAxis ax = Linear(u, m_width, wrapU);
        const LinearAxis ay = Linear(v, m_height, wrapV);
        const auto p00 = texel(ax.i0, ay.i0), p10 = texel(ax.i1, ay.i0);
        const auto p01 = texel(ax.i0, ay.i1), p11 = texel(ax.i1, ay.i1);
        // Blends along x in both rows, then between the rows along y. In a 2 x 1 image of kind 8
        // with greys 0 and 255, u = 0.5 gives 127.5, so 0.5 after scaling.
        for (size_t k = 0; k < 4; ++k)
            c[k] = (1.0 - ay.t) * ((1.0 - ax.t) * p00[k] + ax.t * p10[k]) +
                   ay.t * ((1.0 - ax.t) * p01[k] + ax.t * p11[k]);
    }
    SetFrom255(outColor, c);
    // Tells whether the kind carries alpha, not whether this sample is transparent.
    outHasAlpha = ZPixelKindHasAlpha(m_kind);
}
