#include "platform/images/MonoBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mono_bitmap_test {

TEST(MonoBitmapTest, RowsArePaddedToFourBytesWithTheLeftmostPixelInTheHighestBit) {
    ZMonoBitmap mask;
    ASSERT_TRUE(mask.Create(33, 2, false));
    EXPECT_EQ(mask.Stride(), 8);
    mask.Set(0, 0, true);
    mask.Set(9, 0, true);
    mask.Set(32, 1, true);
    EXPECT_EQ(mask.Bits()[0], 0x80);
    EXPECT_EQ(mask.Bits()[1], 0x40);
    EXPECT_EQ(mask.Bits()[8 + 4], 0x80);
    EXPECT_TRUE(mask.Get(9, 0));
    EXPECT_FALSE(mask.Get(8, 0));
    mask.Set(9, 0, false);
    EXPECT_FALSE(mask.Get(9, 0));
    // Outside the bitmap: reads false, writes nothing.
    mask.Set(33, 0, true);
    mask.Set(-1, 0, true);
    EXPECT_FALSE(mask.Get(33, 0));
    EXPECT_FALSE(mask.Get(0, 2));
    EXPECT_EQ(mask.Bits()[4], 0x00);
}

TEST(MonoBitmapTest, AFailedCreateKeepsTheBitmapItHad) {
    ZMonoBitmap mask;
    ASSERT_TRUE(mask.Create(4, 4, true));
    EXPECT_FALSE(mask.Create(0, 4, false));
    EXPECT_FALSE(mask.Create(4, -2, false));
    EXPECT_EQ(mask.Width(), 4);
    EXPECT_TRUE(mask.Get(3, 3));
}

TEST(MonoBitmapTest, TheColourKeyCopySetsOnesExactlyWhereTheColourMatchesInsideTheArea) {
    // 4 × 2 RGBA with 8 spare bytes a row; the key is (10, 20, 30).
    const int32_t stride = 4 * 4 + 8;
    std::vector<uint8_t> image(static_cast<size_t>(stride) * 2, 0);
    const auto put = [&](int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = image.data() + y * stride + x * 4;
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    };
    put(0, 0, 10, 20, 30, 255);
    put(1, 0, 10, 20, 30, 0);    // alpha is not compared
    put(2, 0, 11, 20, 30, 255);  // one step off in red
    put(0, 1, 10, 20, 30, 255);
    put(1, 1, 10, 20, 31, 255);  // one step off in blue
    put(3, 0, 0, 0, 0, 255);     // outside the area: keeps its 1
    put(3, 1, 10, 20, 30, 255);
    ZMonoBitmap mask;
    ASSERT_TRUE(mask.Create(4, 2, true));
    // The area leaves out column 3 and reaches past the bitmap elsewhere.
    mask.SetFromColorKey(image.data(), stride, ZRect{-2, 0, 3, 5}, 30u << 16 | 20u << 8 | 10u);
    const bool want[2][4] = {{true, true, false, true}, {true, false, false, true}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(mask.Get(x, y), want[y][x]) << x << ',' << y;
}

}  // namespace mono_bitmap_test
