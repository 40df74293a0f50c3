/*
 * Builds packed 24-bit bitmaps from RGB rows and draws such bitmaps into a device context.
 * ZMakeDib24 writes a header and padded blue-green-red rows; ZStretchDib checks a header of the
 * same layout, unpacks the rows into a temporary RGBA image with the top row first and passes it
 * to ZStretchNearest. Both take their row length from DibRowBytes, so writer and reader agree on
 * the padding. ZStretchDib also reads top-down bitmaps, which ZMakeDib24 does not produce.
 */
#include "platform/images/DibBitmap.h"

#include "platform/images/StretchBlit.h"

#include <climits>

namespace {

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t GetLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int64_t DibRowBytes(int64_t width) {
    // A width of 5 has 15 bytes of pixels: (15 + 3) / 4 * 4 = 16, one byte of padding.
    return (width * 3 + 3) / 4 * 4;
}

}  // namespace

std::vector<uint8_t> ZMakeDib24(const uint8_t* rgbBottomUp, int32_t width, int32_t height) {
    if (!rgbBottomUp || width < 1 || height < 1) return {};
    const int64_t rowBytes = DibRowBytes(width);
    // The zero fill supplies the row padding as well as the header fields not set below.
    std::vector<uint8_t> dib(static_cast<size_t>(kZBitmapInfoHeaderSize + rowBytes * height), 0);
    uint8_t* h = dib.data();
    PutLE32(h + 0, kZBitmapInfoHeaderSize);
    PutLE32(h + 4, static_cast<uint32_t>(width));
    PutLE32(h + 8, static_cast<uint32_t>(height));  // positive: bottom-up rows
    PutLE16(h + 12, 1);                             // planes
    PutLE16(h + 14, 24);                            // bits per pixel
    // Compression (none), image size, resolutions and colour counts stay 0.
    for (int64_t y = 0; y < height; ++y) {
        // The 64-bit y carries the offset into 64 bits, so large images do not overflow it.
        const uint8_t* in = rgbBottomUp + y * width * 3;
        uint8_t* out = h + kZBitmapInfoHeaderSize + y * rowBytes;
        for (int64_t x = 0; x < width; ++x) {
            out[x * 3 + 0] = in[x * 3 + 2];
            out[x * 3 + 1] = in[x * 3 + 1];
            out[x * 3 + 2] = in[x * 3 + 0];
        }
    }
    return dib;
}

int32_t ZStretchDib(ZDeviceContext& dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                    std::span<const uint8_t> dib) {
    if (dib.size() < static_cast<size_t>(kZBitmapInfoHeaderSize)) return -1;
    const uint8_t* h = dib.data();
    if (GetLE32(h) != static_cast<uint32_t>(kZBitmapInfoHeaderSize)) return -1;
    const auto width = static_cast<int32_t>(GetLE32(h + 4));
    const auto height = static_cast<int32_t>(GetLE32(h + 8));
    if (GetLE16(h + 12) != 1 || GetLE16(h + 14) != 24 || GetLE32(h + 16) != 0) return -1;
    // The width limit keeps width * 4, the stride given to the scaler, within 32 bits. INT32_MIN
    // is refused because its row count would not fit the int32_t answer.
    if (width < 1 || width > INT32_MAX / 4 || height == 0 || height == INT32_MIN) return -1;
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    const int64_t rowBytes = DibRowBytes(width);
    // Bytes beyond the last row are accepted; only missing ones are an error.
    if (static_cast<int64_t>(dib.size()) - kZBitmapInfoHeaderSize < rowBytes * rows) return -1;
    if (dw <= 0 || dh <= 0 || !dc.pixels) return -1;
    // The rows as RGBA, top row first, for the scaler.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(rows) * 4);
    for (int64_t y = 0; y < rows; ++y) {
        // A positive height means the bottom row is stored first: with 3 rows, y = 0 reads stored
        // row 2. A negative height is already in top-down order.
        const int64_t stored = height > 0 ? rows - 1 - y : y;
        const uint8_t* in = h + kZBitmapInfoHeaderSize + stored * rowBytes;
        uint8_t* out = rgba.data() + y * width * 4;
        for (int64_t x = 0; x < width; ++x) {
            out[x * 4 + 0] = in[x * 3 + 2];
            out[x * 4 + 1] = in[x * 3 + 1];
            out[x * 4 + 2] = in[x * 3 + 0];
            // The source has no alpha, so each pixel is made opaque.
            out[x * 4 + 3] = 255;
        }
    }
    const ZRect destination{dx, dy, dx + dw, dy + dh};
    if (!ZStretchNearest(rgba.data(), width, static_cast<int32_t>(rows), width * 4, dc.pixels, dc.width,
                         dc.height, dc.stride, nullptr, &destination, ZRasterOp::kSrcCopy))
        return -1;
    // The answer counts rows of the source, whatever the destination's height.
    return static_cast<int32_t>(rows);
}
