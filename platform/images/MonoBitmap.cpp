/*
 * Packs a one-bit image eight pixels to a byte and edits it bit by bit. Creation fixes the size
 * and row stride that the bounds-checked reader and writer rely on, and the colour-key copy stores
 * its results through that writer. Before creation, reads give false and writes do nothing.
 */
#include "platform/images/MonoBitmap.h"

#include <algorithm>
#include <new>

bool ZMonoBitmap::Create(int32_t width, int32_t height, bool fill) {
    if (width <= 0 || height <= 0) return false;
    // Rounds each row up to whole 32-bit words: 32 pixels take 4 bytes, 33 take (33 + 31) / 32 * 4
    // = 8.
    const int64_t stride = (int64_t{width} + 31) / 32 * 4;
    // Filled in a local vector first, so a failed allocation leaves the old bitmap intact.
    std::vector<uint8_t> bits;
    try {
        bits.assign(static_cast<size_t>(stride * height), fill ? 0xFF : 0x00);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_bits = std::move(bits);
    m_width = width;
    m_height = height;
    m_stride = static_cast<int32_t>(stride);
    return true;
}

bool ZMonoBitmap::Get(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
    return (m_bits[static_cast<size_t>(y) * m_stride + x / 8] >> (7 - x % 8) & 1) != 0;
}

void ZMonoBitmap::Set(int32_t x, int32_t y, bool value) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    uint8_t& byte = m_bits[static_cast<size_t>(y) * m_stride + x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    byte = value ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

void ZMonoBitmap::SetFromColorKey(const uint8_t* rgba, int32_t stride, const ZRect& area, uint32_t key) {
    if (!rgba || int64_t{stride} < int64_t{m_width} * 4) return;
    const uint8_t r = key & 0xFF, g = key >> 8 & 0xFF, b = key >> 16 & 0xFF;
    const int32_t x0 = std::max(area.left, 0), x1 = std::min(area.right, m_width);
    const int32_t y0 = std::max(area.top, 0), y1 = std::min(area.bottom, m_height);
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* p = rgba + static_cast<size_t>(y) * stride + static_cast<size_t>(x0) * 4;
        for (int32_t x = x0; x < x1; ++x, p += 4) Set(x, y, p[0] == r && p[1] == g && p[2] == b);
    }
}
