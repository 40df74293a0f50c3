/*
 * Scales pixel rectangles into a surface of four bytes per pixel, and packs or reads 24-bit
 * bitmaps in memory. ZStretchDib checks a packed header, describes the rows behind it as a
 * ZPixelSource and leaves sampling and clipping to ZStretchPixels. Header fields go through
 * byte-wise little-endian helpers, so neither the host's byte order nor alignment matters.
 */
#include "platform/PixelStretch.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t GetLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Rounds a row up to a multiple of 4: width 5 needs 15 bytes and takes 16. The 64-bit arithmetic
// keeps width * 3 from overflowing.
int64_t DibRowBytes(int32_t width) {
    return (static_cast<int64_t>(width) * 3 + 3) / 4 * 4;
}

}  // namespace

int32_t ZStretchPixels(ZDeviceContext& dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const ZPixelSource& src,
                       int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    if (!dc.pixels || dc.width <= 0 || dc.height <= 0 || dc.stride < dc.width * 4) return -1;
    if (!src.pixels || src.width <= 0 || src.height <= 0) return -1;
    const int32_t bytesPerPixel = src.layout == ZPixelLayout::kBGR24 ? 3 : 4;
    if (src.stride < static_cast<int64_t>(src.width) * bytesPerPixel) return -1;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return -1;
    // Compared by subtraction because sx + sw could overflow, while src.width - sw cannot with
    // both positive.
    if (sx < 0 || sy < 0 || sx > src.width - sw || sy > src.height - sh) return -1;
    const int32_t x0 = std::max(dx, 0), y0 = std::max(dy, 0);
    // Widened before adding, since dx + dw can pass the 32-bit range. For a rectangle wholly
    // outside the surface the end is not above the start, so nothing is written and the answer is
    // still sh.
    const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(dx) + dw, dc.width);
    const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(dy) + dh, dc.height);
    for (int64_t y = y0; y < y1; ++y) {
        // The source row under the centre of this destination row.
        const int64_t row = sy + ((y - dy) * 2 + 1) * sh / (2 * static_cast<int64_t>(dh));
        // Rows are counted from the top of the picture; with height 10 stored bottom-up, row 0 is
        // stored row 9.
        const int64_t stored = src.bottomUp ? src.height - 1 - row : row;
        const uint8_t* in = src.pixels + stored * src.stride;
        uint8_t* out = dc.pixels + y * dc.stride;
        for (int64_t x = x0; x < x1; ++x) {
            // Samples at pixel centres in whole numbers: shrinking 4 columns to 2 takes columns 1
            // and 3, and widening 2 to 4 takes 0, 0, 1, 1. Offsets count from dx, not from the
            // clipped x0, so clipping does not shift the picture.
            const int64_t column = sx + ((x - dx) * 2 + 1) * sw / (2 * static_cast<int64_t>(dw));
            const uint8_t* p = in + column * bytesPerPixel;
            uint8_t* q = out + x * 4;
            if (src.layout == ZPixelLayout::kBGR24) {
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = 255;
            } else {
                std::memcpy(q, p, 4);
            }
        }
    }
    return sh;
}

std::vector<uint8_t> ZMakeDib24(const uint8_t* rgbBottomUp, int32_t width, int32_t height) {
    if (!rgbBottomUp || width < 1 || height < 1) return {};
    const int64_t rowBytes = DibRowBytes(width);
    // The zero fill also supplies the padding at the end of each row, which the copy loop does not
    // touch.
    std::vector<uint8_t> dib(static_cast<size_t>(kZBitmapInfoHeaderSize + rowBytes * height), 0);
    uint8_t* h = dib.data();
    PutLE32(h + 0, kZBitmapInfoHeaderSize);
    PutLE32(h + 4, static_cast<uint32_t>(width));
    PutLE32(h + 8, static_cast<uint32_t>(height));  // positive: bottom-up rows
    PutLE16(h + 12, 1);                             // planes
    PutLE16(h + 14, 24);                            // bits per pixel
    // Compression (none), image size, resolutions and colour counts stay 0.
    for (int64_t y = 0; y < height; ++y) {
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
    // INT32_MIN is refused because negating it below would overflow.
    if (width < 1 || height == 0 || height == INT32_MIN) return -1;
    const int32_t rows = height < 0 ? -height : height;
    const int64_t rowBytes = DibRowBytes(width);
    // The stride field is 32-bit. This limit also keeps rowBytes * rows within 64 bits in the next
    // check.
    if (rowBytes > INT32_MAX) return -1;
    if (static_cast<int64_t>(dib.size()) - kZBitmapInfoHeaderSize < rowBytes * rows) return -1;
    ZPixelSource src;
    src.pixels = h + kZBitmapInfoHeaderSize;
    src.width = width;
    src.height = rows;
    src.stride = static_cast<int32_t>(rowBytes);
    // A negative height marks rows stored top first.
    src.bottomUp = height > 0;
    src.layout = ZPixelLayout::kBGR24;
    return ZStretchPixels(dc, dx, dy, dw, dh, src, 0, 0, width, rows);
}
