#pragma once
// Nearest-neighbour stretching of a block of pixels into a device context:
// what StretchBlt and StretchDIBits with the copy mode do for the engine
// (printing a view, copying a windowless port's image into the host's
// surface). The source is described by its layout; the destination
// rectangle is clipped to the device context.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/DeviceContext.h"

// Source layouts: 24-bit blue, green, red (a device-independent bitmap's
// rows); 32-bit red, green, blue, alpha.
enum class ZPixelLayout { kBGR24, kRGBA32 };

struct ZPixelSource {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;      // bytes from one stored row to the next
    bool bottomUp = false;   // the first stored row is the bottom row
    ZPixelLayout layout = ZPixelLayout::kRGBA32;
};

// Stretches the source rectangle (sx, sy, sw, sh; y downwards in the
// picture) over the destination rectangle (dx, dy, dw, dh) of the device
// context: each destination pixel takes the source pixel under its centre.
// Alpha is written opaque for 24-bit sources. Answers the number of source
// rows covered, or -1 for an unusable context or source, a source rectangle
// outside the source or an empty rectangle.
int32_t ZStretchPixels(ZDeviceContext& dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh, const ZPixelSource& src,
                       int32_t sx, int32_t sy, int32_t sw, int32_t sh);

// Size of the bitmap information header that begins a packed 24-bit bitmap.
inline constexpr int32_t kZBitmapInfoHeaderSize = 40;

// A packed 24-bit device-independent bitmap of RGB rows, bottom row first:
// the 40-byte information header (width, positive height for bottom-up rows,
// one plane, 24 bits, no compression, the other fields 0), then rows of
// width × 3 bytes in blue, green, red order padded with zeros to a multiple
// of 4. Empty for a size below 1 × 1 or missing pixels.
std::vector<uint8_t> ZMakeDib24(const uint8_t* rgbBottomUp, int32_t width, int32_t height);

// StretchDIBits of a whole packed 24-bit bitmap (as ZMakeDib24 makes it)
// over (dx, dy, dw, dh): -1 when the header is not one this reads or the
// bits are short, else ZStretchPixels' answer.
int32_t ZStretchDib(ZDeviceContext& dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                    std::span<const uint8_t> dib);
