// The stretch a decoded image goes through to become a texture: pixels of
// any kind, size and row padding (the first bytes pick them; the rest are
// the pixels, repeated to fill the image) resampled to any size. Each output
// byte is an average of source bytes of the same channel, so it lies within
// the range that channel has in the source.
#include "render/media/ImageBuffer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

int64_t Stride(int32_t width, int32_t bpp, bool padded) {
    const int64_t bytes = int64_t{width} * bpp;
    return padded ? (bytes + 3) / 4 * 4 : bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int32_t kind = in.ConsumeIntegralInRange<int32_t>(-1, 12);
    const bool padded = in.ConsumeBool();
    const int32_t width = in.ConsumeIntegralInRange<int32_t>(0, 96);
    const int32_t height = in.ConsumeIntegralInRange<int32_t>(0, 96);
    const int32_t newWidth = in.ConsumeIntegralInRange<int32_t>(-1, 160);
    const int32_t newHeight = in.ConsumeIntegralInRange<int32_t>(-1, 160);
    const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
    const int32_t bpp = ZBytesPerPixel(kind);
    const int64_t inStride = Stride(width, std::max(bpp, 1), padded);
    std::vector<uint8_t> pixels(static_cast<size_t>(std::max<int64_t>(inStride * height, 1)), 0);
    if (!bytes.empty())
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = bytes[i % bytes.size()];

    uint8_t* out = nullptr;
    const int32_t r = ZStretchPixels(pixels.data(), width, height, kind, padded, out, newWidth, newHeight);
    const bool valid = bpp > 0 && width > 0 && height > 0 && newWidth > 0 && newHeight > 0;
    if (r != 7) {
        if (valid || out) __builtin_trap();
        return 0;
    }
    if (!valid || !out) __builtin_trap();
    for (int32_t c = 0; c < bpp; ++c) {
        uint8_t lo = 255, hi = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t v = pixels[static_cast<size_t>(y * inStride + x * bpp + c)];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        const int64_t outStride = Stride(newWidth, bpp, padded);
        for (int32_t y = 0; y < newHeight; ++y)
            for (int32_t x = 0; x < newWidth; ++x) {
                const uint8_t v = out[static_cast<size_t>(y * outStride + x * bpp + c)];
                if (v < lo || v > hi) __builtin_trap();
            }
    }
    ZDeleteArray(out);
    return 0;
}
