#pragma once
// The image fuzz targets: bytes of one format through the decoding entry
// that chooses the format by content; inputs of other formats are skipped so
// that each target stays on its decoder.
#include "platform/images/ImageDecoder.h"
#include "render/media/ImageBuffer.h"

#include <cstddef>
#include <cstdint>

inline int ZFuzzDecodeImage(const uint8_t* data, size_t size, ZImageFormat format) {
    if (size > (1u << 22) || ZDetectImageFormat({data, size}) != format) return 0;
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, kind = 0;
    float minAlpha = 0, maxAlpha = 0;
    if (ZLoadImageMemoryGdiplus(static_cast<int32_t>(size), data, pixels, width, height, kind, minAlpha,
                                maxAlpha) == 7) {
        // Touch the corners so that a short array shows.
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * (kind == 3 ? 4 : 3);
        volatile uint8_t sink = static_cast<uint8_t>(pixels[0] ^ pixels[bytes - 1]);
        (void)sink;
        ZDeleteArray(pixels);
    }
    return 0;
}
