#pragma once
// ZMonoBitmap: a 1-bit image, what a monochrome bitmap is to the window
// system. Rows run top to bottom, Stride() bytes apart (padded to 4 bytes);
// in each byte the leftmost pixel is the highest bit. ZStretchMaskNearest
// (platform/images/StretchBlit.h) copies it onto colour surfaces.
#include "platform/windows/Rect.h"

#include <cstdint>
#include <vector>

class ZMonoBitmap {
public:
    ZMonoBitmap() = default;

    // Makes a width × height bitmap with every bit set to `fill`; false (and
    // the bitmap left as it was) for a side of 0 or less or when the memory
    // cannot be had.
    bool Create(int32_t width, int32_t height, bool fill);
    void Reset() { *this = ZMonoBitmap(); }

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Stride() const { return m_stride; }
    const uint8_t* Bits() const { return m_bits.data(); }
    bool Empty() const { return m_bits.empty(); }

    // The bit at (x, y); false outside the bitmap.
    bool Get(int32_t x, int32_t y) const;
    // Sets the bit at (x, y); nothing outside the bitmap.
    void Set(int32_t x, int32_t y, bool value);

    // The colour-to-monochrome copy: over `area` (clipped to the bitmap), each
    // bit becomes 1 where the RGBA image's pixel at the same place has
    // exactly the colour (red, green, blue; alpha is not compared) `key`
    // (0x00BBGGRR), else 0. The image has the bitmap's size and `stride`
    // bytes between rows. Bits outside the area keep their values.
    void SetFromColorKey(const uint8_t* rgba, int32_t stride, const ZRect& area, uint32_t key);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    std::vector<uint8_t> m_bits;
};
