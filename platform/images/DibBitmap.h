#pragma once
// Packed 24-bit device-independent bitmaps (what printing hands the window
// system) and their stretch into a device context, as StretchDIBits with the
// copy mode does: the rows are taken into RGBA and stretched by the one
// nearest-neighbour scaler (ZStretchNearest).
#include "platform/windows/DeviceContext.h"

#include <cstdint>
#include <span>
#include <vector>

// Size of the bitmap information header that begins a packed bitmap.
inline constexpr int32_t kZBitmapInfoHeaderSize = 40;

// A packed 24-bit bitmap of RGB rows, bottom row first: the 40-byte
// information header (width, positive height for bottom-up rows, one plane,
// 24 bits, no compression, the other fields 0), then rows of width × 3 bytes
// in blue, green, red order padded with zeros to a multiple of 4. Empty for
// a size below 1 × 1 or missing pixels.
std::vector<uint8_t> ZMakeDib24(const uint8_t* rgbBottomUp, int32_t width, int32_t height);

// The whole bitmap stretched over (dx, dy, dw, dh) of the device context
// (y downwards), opaque. Answers the number of source rows, or -1 for a
// header this does not read (not 40 bytes, not one plane of 24 bits, a
// compression, a size of 0), short bits, an unusable device context or an
// empty destination.
int32_t ZStretchDib(ZDeviceContext& dc, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                    std::span<const uint8_t> dib);
