/*
 * Copies RGBA or one-bit images onto an RGBA surface with nearest-neighbour scaling. Each public
 * function checks its own source and hands a small fetch callback to one shared template, which
 * checks the destination, clips, maps coordinates and combines bytes. The callback yields four
 * bytes for a source position already known to lie inside the image, so it needs no bounds test of
 * its own.
 */
#include "platform/images/StretchBlit.h"

#include <algorithm>
#include <cstring>

namespace {

bool ValidRect(const ZRect& r) {
    return r.right > r.left && r.bottom > r.top;
}

// The source pixel under the centre of destination pixel d of an extent of
// dn pixels mapped onto a source extent of sn pixels beginning at s0.
int64_t SourceIndex(int64_t d, int64_t dn, int64_t s0, int64_t sn) {
    // Doubling both terms keeps the half-pixel centre in integers. Three source pixels shrunk to
    // two: d = 0 gives 3 / 4 = 0 and d = 1 gives 9 / 4 = 2, so the middle one is skipped.
    return s0 + (2 * d + 1) * sn / (2 * dn);
}

// Walks the destination pixels of the clipped destination rectangle and
// writes fetch(sx, sy) (4 bytes) combined by op.
template <typename Fetch>
bool Stretch(int32_t srcWidth, int32_t srcHeight, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
             int32_t dstStride, const ZRect* srcRect, const ZRect* dstRect, ZRasterOp op, Fetch&& fetch) {
    if (!dst || dstWidth <= 0 || dstHeight <= 0 || int64_t{dstStride} < int64_t{dstWidth} * 4) return false;
    // Refused before the loops, so the switch below needs no default and an unknown operation
    // writes nothing.
    if (op != ZRasterOp::kSrcCopy && op != ZRasterOp::kSrcAnd && op != ZRasterOp::kSrcPaint) return false;
    const ZRect s = srcRect ? *srcRect : ZRect{0, 0, srcWidth, srcHeight};
    const ZRect d = dstRect ? *dstRect : ZRect{0, 0, dstWidth, dstHeight};
    if (!ValidRect(s) || !ValidRect(d)) return false;
    const int64_t sw = int64_t{s.right} - s.left, sh = int64_t{s.bottom} - s.top;
    const int64_t dw = int64_t{d.right} - d.left, dh = int64_t{d.bottom} - d.top;
    const int64_t x0 = std::max<int64_t>(d.left, 0), x1 = std::min<int64_t>(d.right, dstWidth);
    const int64_t y0 = std::max<int64_t>(d.top, 0), y1 = std::min<int64_t>(d.bottom, dstHeight);
    for (int64_t y = y0; y < y1; ++y) {
        // Measured from the unclipped rectangle's edge, so clipping does not shift the picture:
        // with top -2 and both heights 4, row 0 takes source row 5 * 4 / 8 = 2.
        const int64_t sy = SourceIndex(y - d.top, dh, s.top, sh);
        if (sy < 0 || sy >= srcHeight) continue;
        uint8_t* out = dst + y * dstStride;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t sx = SourceIndex(x - d.left, dw, s.left, sw);
            if (sx < 0 || sx >= srcWidth) continue;
            uint8_t px[4];
            fetch(sx, sy, px);
            uint8_t* o = out + x * 4;
            // Alpha is combined too: an opaque source leaves the destination alpha unchanged under
            // AND and forces it to 255 under OR.
            for (int i = 0; i < 4; ++i) {
                switch (op) {
                    case ZRasterOp::kSrcCopy:
                        o[i] = px[i];
                        break;
                    case ZRasterOp::kSrcAnd:
                        o[i] &= px[i];
                        break;
                    case ZRasterOp::kSrcPaint:
                        o[i] |= px[i];
                        break;
                }
            }
        }
    }
    return true;
}

void Opaque(uint32_t bgr, uint8_t out[4]) {
    out[0] = static_cast<uint8_t>(bgr & 0xFF);
    out[1] = static_cast<uint8_t>(bgr >> 8 & 0xFF);
    out[2] = static_cast<uint8_t>(bgr >> 16 & 0xFF);
    out[3] = 255;
}

}  // namespace

bool ZStretchNearest(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride, uint8_t* dst,
                     int32_t dstWidth, int32_t dstHeight, int32_t dstStride, const ZRect* srcRect,
                     const ZRect* dstRect, ZRasterOp op) {
    if (!src || srcWidth <= 0 || srcHeight <= 0 || int64_t{srcStride} < int64_t{srcWidth} * 4) return false;
    return Stretch(
        srcWidth, srcHeight, dst, dstWidth, dstHeight, dstStride, srcRect, dstRect, op,
        [&](int64_t x, int64_t y, uint8_t px[4]) { std::memcpy(px, src + y * srcStride + x * 4, 4); });
}

bool ZStretchMaskNearest(const uint8_t* bits, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                         uint32_t colorOfOne, uint32_t colorOfZero, uint8_t* dst, int32_t dstWidth,
                         int32_t dstHeight, int32_t dstStride, const ZRect* srcRect, const ZRect* dstRect,
                         ZRasterOp op) {
    // Compared in bits: 9 pixels need a stride of 2, since 1 * 8 is less than 9.
    if (!bits || srcWidth <= 0 || srcHeight <= 0 || int64_t{srcStride} * 8 < int64_t{srcWidth}) return false;
    uint8_t one[4], zero[4];
    Opaque(colorOfOne, one);
    Opaque(colorOfZero, zero);
    return Stretch(srcWidth, srcHeight, dst, dstWidth, dstHeight, dstStride, srcRect, dstRect, op,
                   [&](int64_t x, int64_t y, uint8_t px[4]) {
                       // For x = 10 this reads byte 1 and shifts by 5, because the leftmost pixel
                       // is the top bit.
                       const bool set = (bits[y * srcStride + x / 8] >> (7 - x % 8) & 1) != 0;
                       std::memcpy(px, set ? one : zero, 4);
                   });
}
