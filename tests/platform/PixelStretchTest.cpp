/*
 * Checks the nearest-pixel stretch from raw pixels and from 24-bit bitmaps onto small pages in
 * memory. Sources carry their own coordinates or distinct bytes as colours, so a wrong pixel shows
 * at once, and pages start out filled with a marker byte that reveals stray writes. A successful
 * stretch answers the full destination height, even when part of it is clipped, and a refused one
 * answers -1.
 */
#include "platform/PixelStretch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Page {
    // Rows are 8 bytes longer than their pixels, so code that took the width for the stride would
    // land in the wrong place. 0xAB marks bytes not yet written.
    Page(int32_t w, int32_t h) : bytes(static_cast<size_t>(w * 4 + 8) * h, 0xAB) {
        dc = {sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, bytes.data(), w, h, w * 4 + 8, 0};
    }
    const uint8_t* At(int32_t x, int32_t y) const { return bytes.data() + y * dc.stride + x * 4; }
    std::vector<uint8_t> bytes;
    ZDeviceContext dc{};
};

// A 4 × 4 top-down RGBA source whose red is the column and green the row.
std::vector<uint8_t> Grid() {
    std::vector<uint8_t> p(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* q = p.data() + (y * 4 + x) * 4;
            q[0] = static_cast<uint8_t>(x);
            q[1] = static_cast<uint8_t>(y);
            q[2] = 9;
            q[3] = 200;
        }
    return p;
}

}  // namespace

TEST(PixelStretch, EachDestinationPixelTakesTheSourcePixelUnderItsCentre) {
    const std::vector<uint8_t> grid = Grid();
    const ZPixelSource src{grid.data(), 4, 4, 16, false, ZPixelLayout::kRGBA32};
    Page half(2, 2);
    EXPECT_EQ(ZStretchPixels(half.dc, 0, 0, 2, 2, src, 0, 0, 4, 4), 4);
    EXPECT_EQ(half.At(0, 0)[0], 1);  // centre 0.5 of 2 → source column 1
    EXPECT_EQ(half.At(1, 1)[0], 3);
    EXPECT_EQ(half.At(1, 1)[1], 3);
    EXPECT_EQ(half.At(1, 1)[3], 200) << "RGBA copied as it is";

    Page wide(9, 3);
    EXPECT_EQ(ZStretchPixels(wide.dc, 1, 0, 8, 2, src, 2, 1, 2, 2), 2);
    EXPECT_EQ(wide.At(0, 0)[0], 0xAB) << "left of the rectangle untouched";
    EXPECT_EQ(wide.At(1, 0)[0], 2);
    // Eight columns show two source columns starting at 2. Page column 4 is the fourth, with its
    // centre at 3.5 × 2 / 8 = 0.875, so still source column 2; the next has 4.5 × 2 / 8 = 1.125
    // and moves on to 3.
    EXPECT_EQ(wide.At(4, 0)[0], 2);
    EXPECT_EQ(wide.At(5, 0)[0], 3);
    EXPECT_EQ(wide.At(8, 1)[1], 2);
    EXPECT_EQ(wide.At(8, 2)[0], 0xAB) << "below the rectangle untouched";
}

TEST(PixelStretch, TheDestinationIsClippedAndBadArgumentsFail) {
    const std::vector<uint8_t> grid = Grid();
    const ZPixelSource src{grid.data(), 4, 4, 16, false, ZPixelLayout::kRGBA32};
    Page page(3, 3);
    EXPECT_EQ(ZStretchPixels(page.dc, -2, -2, 4, 4, src, 0, 0, 4, 4), 4);
    // Page pixel 0 is the third column of a rectangle starting at -2, so it takes source column 2.
    // Clipping does not shift or rescale the picture.
    EXPECT_EQ(page.At(0, 0)[0], 2) << "the part left of and above the page is dropped";
    EXPECT_EQ(page.At(1, 1)[1], 3);
    EXPECT_EQ(page.At(2, 2)[0], 0xAB);
    EXPECT_EQ(ZStretchPixels(page.dc, 0, 0, 0, 3, src, 0, 0, 4, 4), -1);
    EXPECT_EQ(ZStretchPixels(page.dc, 0, 0, 3, 3, src, 1, 0, 4, 4), -1) << "source rectangle outside the source";
    ZPixelSource shortRows = src;
    // Four pixels of 4 bytes need 16 bytes a row, so a stride of 8 cannot hold them.
    shortRows.stride = 8;
    EXPECT_EQ(ZStretchPixels(page.dc, 0, 0, 3, 3, shortRows, 0, 0, 4, 4), -1);
    ZDeviceContext none{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, nullptr, 3, 3, 12, 0};
    EXPECT_EQ(ZStretchPixels(none, 0, 0, 3, 3, src, 0, 0, 4, 4), -1);
}

TEST(PixelStretch, ABitmapIsReadBottomUpInBlueGreenRedOrderAndMalformedHeadersFail) {
    const uint8_t rgb[2 * 2 * 3] = {1, 2, 3, 4, 5, 6,      // bottom row
                                    7, 8, 9, 10, 11, 12};  // top row
    const std::vector<uint8_t> dib = ZMakeDib24(rgb, 2, 2);
    ASSERT_EQ(dib.size(), 40u + 2u * 8u) << "rows of 6 bytes padded to 8";
    // Byte 6 of the bottom row is the first padding byte, and padding is zero.
    EXPECT_EQ(dib[40 + 6], 0);
    EXPECT_EQ(dib[40], 3) << "blue first";
    Page page(2, 2);
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 2, 2, dib), 2);
    EXPECT_EQ(page.At(0, 0)[0], 7) << "the top row of the page is the last stored row";
    // The last page pixel is the second one of the bottom row, {4, 5, 6}, whose blue is 6. Alpha
    // is filled in as 255 since the bitmap has none.
    EXPECT_EQ(page.At(1, 1)[2], 6);
    EXPECT_EQ(page.At(1, 1)[3], 255);
    std::vector<uint8_t> bad = dib;
    bad[14] = 32;  // 32 bits per pixel
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 2, 2, bad), -1);
    bad = dib;
    bad.pop_back();
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 2, 2, bad), -1) << "short bits";
    // Ten bytes do not even hold the 40-byte header.
    EXPECT_EQ(ZStretchDib(page.dc, 0, 0, 2, 2, std::span<const uint8_t>(dib.data(), 10)), -1);
    EXPECT_TRUE(ZMakeDib24(rgb, 0, 2).empty());
    EXPECT_TRUE(ZMakeDib24(nullptr, 2, 2).empty());
}
