#pragma once
// Block copies onto RGBA pixel surfaces (the device-context stand-in's
// layout: 4 bytes a pixel, red, green, blue, alpha; rows top to bottom,
// `stride` bytes apart), with the window system's three raster operations
// the engine uses and nearest-neighbour stretching.
//
// Rectangles are (left, top, right, bottom) in pixels of their own image,
// y downwards, right and bottom exclusive. A null rectangle is the whole
// image. The destination rectangle is clipped to the destination image; a
// destination pixel whose source sample falls outside the source image is
// left as it is. Source and destination must not overlap.
//
// Nearest neighbour: destination pixel dx of a destination rectangle
// dw pixels wide, copied from a source rectangle sw pixels wide, takes the
// source pixel left + floor((2 × (dx − destination left) + 1) × sw / (2 × dw)),
// the source pixel under the destination pixel's centre (rows likewise).
// Equal sizes copy pixel for pixel; a double size repeats each pixel twice.
#include "platform/windows/Rect.h"

#include <cstdint>

// How a copied pixel combines with the destination pixel, bitwise on all
// four bytes (the alpha byte rides along, as in a 32-bit device-independent
// bitmap).
enum class ZRasterOp : int32_t {
    kSrcCopy = 0,   // destination = source
    kSrcAnd = 1,    // destination = destination AND source
    kSrcPaint = 2,  // destination = destination OR source
};

// Copies (and stretches) a rectangle of an RGBA image onto a rectangle of an
// RGBA surface. False, and nothing written, for a null image, a side of 0 or
// less, a stride below 4 × width, an empty source or destination rectangle or
// an unknown raster operation; else true (also when clipping left nothing to
// write).
bool ZStretchNearest(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride, uint8_t* dst,
                     int32_t dstWidth, int32_t dstHeight, int32_t dstStride, const ZRect* srcRect = nullptr,
                     const ZRect* dstRect = nullptr, ZRasterOp op = ZRasterOp::kSrcCopy);

// The same from a 1-bit image (rows `stride` bytes apart, the leftmost pixel
// in the highest bit of its byte; stride at least (width + 7) / 8). As the
// window system turns a monochrome bitmap into colour on the way to a colour
// surface, a 1 becomes `colorOfOne` and a 0 `colorOfZero`: colours are
// 0x00BBGGRR, made opaque (alpha 255).
bool ZStretchMaskNearest(const uint8_t* bits, int32_t srcWidth, int32_t srcHeight, int32_t srcStride,
                         uint32_t colorOfOne, uint32_t colorOfZero, uint8_t* dst, int32_t dstWidth,
                         int32_t dstHeight, int32_t dstStride, const ZRect* srcRect = nullptr,
                         const ZRect* dstRect = nullptr, ZRasterOp op = ZRasterOp::kSrcCopy);
