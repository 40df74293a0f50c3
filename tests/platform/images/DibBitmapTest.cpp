/*
 * Checks the building of 24-bit bitmaps from RGB rows and their stretching onto a 32-bit page. One
 * small picture with twelve distinct byte values passes through both steps, so a swapped channel,
 * row or column changes a compared value. Pages start filled with 0xAB, which shows which pixels a
 * call left alone.
 */
#include "platform/images/DibBitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace dib_bitmap_test {

// The stride has 8 spare bytes per row, so code that assumed width * 4 would land on wrong pixels.
// The context points into the page's own vector, which must therefore not be resized.
struct Page {
    Page(int32_t w, int32_t h) : bytes(static_cast<size_t>(w * 4 + 8) * h, 0xAB) {
        dc = {sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, bytes.data(), w, h, w * 4 + 8, 0};
    }
    const uint8_t* At(int32_t x, int32_t y) const { return bytes.data() + y * dc.stride + x * 4; }
    std::vector<uint8_t> bytes;
    ZDeviceContext dc{};
};

// RGB rows of a 2 × 2 picture, bottom row first.
constexpr uint8_t kRgb[2 * 2 * 3] = {1, 2, 3, 4,  5,  6,    // bottom row
                                     7, 8, 9, 10, 11, 12};  // top row

TEST(DibBitmap, ABitmapHasAnInformationHeaderAndPaddedBlueGreenRedRows) {
    const std::vector<uint8_t> dib = ZMakeDib24(kRgb, 2, 2);
    // Each row has 6 colour bytes and 2 of padding, giving 40 + 2 * 8 = 56 bytes.
    const std::vector<uint8_t> expected = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0,  24, 0,  0, 0, 0,
                                           0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0, 0, 0,
                                           0,  0, 3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0};
    EXPECT_EQ(dib, expected);
    EXPECT_TRUE(ZMakeDib24(kRgb, 0, 2).empty());
    EXPECT_TRUE(ZMakeDib24(nullptr, 2, 2).empty());
}

TEST(DibBitmap, AStretchPutsTheTopRowFirstAndRepeatsPixelsForALargerDestination) {
    const std::vector<uint8_t> dib = ZMakeDib24(kRgb, 2, 2);
    Page page(5, 5);
    EXPECT_EQ(ZStretchDib(page.dc, 1, 0, 4, 4, dib), 2);
    EXPECT_EQ(page.At(0, 0)[0], 0xAB) << "left of the rectangle untouched";
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 1; x < 5; ++x) {
            const uint8_t* q = page.At(x, y);
            // For x = 4, y = 3 this picks row 0, column 1: the bottom-right pixel 4, 5, 6.
            const uint8_t* source = kRgb + ((1 - y / 2) * 2 + (x - 1) / 2) * 3;
            EXPECT_EQ(q[0], source[0]) << x << ", " << y;
            EXPECT_EQ(q[2], source[2]) << x << ", " << y;
            EXPECT_EQ(q[3], 255);
        }
    }
    EXPECT_EQ(page.At(1, 4)[0], 0xAB) << "below the rectangle untouched";

    Page small(3, 3);
    // Page pixel (0, 0) is offset (2, 2) in the 4 x 4 destination, hence source column 1 of the
    // lower row.
    EXPECT_EQ(ZStretchDib(small.dc, -2, -2, 4, 4, dib), 2);
    EXPECT_EQ(small.At(0, 0)[0], 4) << "clipped: the bottom-right source pixel lands at the page's corner";
    EXPECT_EQ(small.At(2, 2)[0], 0xAB);
}

TEST(DibBitmap, MalformedHeadersShortBitsAndUnusableTargetsFail) {
    const std::vector<uint8_t> dib = ZMakeDib24(kRgb, 2, 2);
    Page page(2, 2);
    std::vector<uint8_t> bad = dib;
    bad[14] = 32;  // 32 bits per pixel
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 2, 2, bad), -1);
    bad = dib;
    bad[16] = 1;  // compressed
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 2, 2, bad), -1);
    bad = dib;
    // The lost byte is only padding of the last row, yet it counts towards the required size.
    bad.pop_back();
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 2, 2, bad), -1) << "short bits";
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 2, 2, std::span<const uint8_t>(dib.data(), 10)), -1);
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 0, 2, dib), -1) << "empty destination";
    ZDeviceContext none{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, nullptr, 2, 2, 8, 0};
    EXPECT_EQ(ZStretchDib(none, 0, 0, 2, 2, dib), -1);
    EXPECT_EQ(page.At(0, 0)[0], 0xAB) << "nothing written";
}

}  // namespace dib_bitmap_test
