/*
 * Checks nearest-pixel scaling of RGBA images and of one-bit masks, with optional source and
 * destination rectangles and a raster operation. Most tests fill a source whose pixels carry their
 * own coordinates, stretch it into a destination prefilled with a marker byte, and read back which
 * source pixel arrived where. Pixels that should stay untouched are recognised by the marker. The
 * mask tests instead turn bits into two given colours and combine them with the destination in the
 * same way.
 */
#include "platform/images/StretchBlit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace stretch_blit_test {

// An RGBA image whose pixel (x, y) is (x, y, tag, 255), with `pad` spare
// bytes after each row.
struct Image {
    // Members are initialised in declaration order, so these three must stay ahead of bytes, whose
    // size is computed from stride.
    int32_t width, height, stride;
    std::vector<uint8_t> bytes;
    Image(int32_t w, int32_t h, int32_t pad = 0, uint8_t fill = 0)
        : width(w), height(h), stride(w * 4 + pad), bytes(static_cast<size_t>(stride) * h, fill) {}
    // There is no range check: x and y must lie inside the image, or the pointer lands in padding,
    // in another row or outside the buffer.
    uint8_t* At(int32_t x, int32_t y) { return bytes.data() + y * stride + x * 4; }
    // Writes pixels and skips the padding, which keeps its fill value. Coordinates are cut to a
    // byte, so they identify a pixel uniquely only up to 256 columns and rows.
    void Tag(uint8_t tag) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = At(x, y);
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = tag;
                p[3] = 255;
            }
    }
    std::array<uint8_t, 4> Px(int32_t x, int32_t y) {
        const uint8_t* p = At(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
};

using Px = std::array<uint8_t, 4>;

TEST(StretchBlitTest, EqualSizesCopyPixelForPixelAndLeaveRowPaddingAlone) {
    Image src(5, 3, 8);
    src.Tag(9);
    // The strides differ on purpose, 28 bytes in the source and 32 here, so using one stride for
    // both images would shift the later rows.
    Image dst(5, 3, 12, 0xEE);
    ASSERT_TRUE(ZStretchNearest(src.bytes.data(), 5, 3, src.stride, dst.bytes.data(), 5, 3, dst.stride));
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(dst.Px(x, y), src.Px(x, y)) << x << ',' << y;
        // Five pixels end at byte 20; bytes 20 to 31 are padding and must keep the marker.
        for (int32_t i = 20; i < dst.stride; ++i) EXPECT_EQ(dst.bytes[y * dst.stride + i], 0xEE);
    }
}

TEST(StretchBlitTest, DoubleSizeRepeatsEachPixelTwiceInEachDirection) {
    Image src(3, 2);
    src.Tag(1);
    Image dst(6, 4);
    ASSERT_TRUE(ZStretchNearest(src.bytes.data(), 3, 2, src.stride, dst.bytes.data(), 6, 4, dst.stride));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(dst.Px(x, y), src.Px(x / 2, y / 2)) << x << ',' << y;
}

// The source column under each destination pixel's centre, worked out by
// hand: (x + 0.5) × source / destination, rounded down.
TEST(StretchBlitTest, EachDestinationPixelSamplesTheSourcePixelUnderItsCentre) {
    struct Case {
        int32_t from, to;
        std::vector<int32_t> columns;
    };
    const Case cases[] = {
        {2, 5, {0, 0, 1, 1, 1}},                                 // 0.2 0.6 1.0 1.4 1.8
        {3, 2, {0, 2}},                                          // 0.75 2.25
        {4, 2, {1, 3}},                                          // 1 3
        {5, 3, {0, 2, 4}},                                       // 0.83 2.5 4.17
        {1, 3, {0, 0, 0}},       {3, 7, {0, 0, 1, 1, 1, 2, 2}},  // 0.21 0.64 1.07 1.5 1.93 2.36 2.79
    };
    for (const Case& c : cases) {
        Image src(c.from, 1);
        src.Tag(0);
        Image dst(c.to, 1);
        ASSERT_TRUE(
            ZStretchNearest(src.bytes.data(), c.from, 1, src.stride, dst.bytes.data(), c.to, 1, dst.stride));
        // Byte 0 of a tagged pixel is its source column. For 5 to 3, destination column 1 gives
        // 1.5 * 5 / 3 = 2.5, so column 2 is expected.
        for (int32_t x = 0; x < c.to; ++x)
            EXPECT_EQ(dst.Px(x, 0)[0], c.columns[x]) << c.from << "->" << c.to << " @" << x;
    }
}

TEST(StretchBlitTest, RectanglesPlaceAPartAndClipToTheDestination) {
    Image src(4, 4);
    src.Tag(3);
    Image dst(6, 5, 0, 0x11);
    // Source (1, 1)-(3, 3) doubled onto (-1, 2)-(3, 6): the column at -1 and
    // the row at 5 are clipped away.
    const ZRect s{1, 1, 3, 3}, d{-1, 2, 3, 6};
    ASSERT_TRUE(
        ZStretchNearest(src.bytes.data(), 4, 4, src.stride, dst.bytes.data(), 6, 5, dst.stride, &s, &d));
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            // Columns 0 to 2 and rows 2 to 4 are what remains of the target rectangle after
            // clipping.
            const bool inside = x < 3 && y >= 2;
            // The scale comes from the whole rectangles, not the clipped part, so x = 0 is already
            // the second target column: 1 + (0 + 1) / 2 gives source column 1, while x = 1 and x =
            // 2 give column 2.
            const Px want = inside ? src.Px(1 + (x + 1) / 2, 1 + (y - 2) / 2) : Px{0x11, 0x11, 0x11, 0x11};
            EXPECT_EQ(dst.Px(x, y), want) << x << ',' << y;
        }
}

TEST(StretchBlitTest, SamplesOutsideTheSourceLeaveTheDestinationPixel) {
    Image src(2, 2);
    src.Tag(5);
    Image dst(4, 1, 0, 0x22);
    // With no destination rectangle the whole 4 x 1 image is the target, so columns map one to one
    // and columns 2 and 3 fall beyond the source.
    const ZRect s{0, 0, 4, 1};  // twice as wide as the source
    ASSERT_TRUE(ZStretchNearest(src.bytes.data(), 2, 2, src.stride, dst.bytes.data(), 4, 1, dst.stride, &s));
    EXPECT_EQ(dst.Px(0, 0), src.Px(0, 0));
    EXPECT_EQ(dst.Px(1, 0), src.Px(1, 0));
    EXPECT_EQ(dst.Px(2, 0), (Px{0x22, 0x22, 0x22, 0x22}));
    EXPECT_EQ(dst.Px(3, 0), (Px{0x22, 0x22, 0x22, 0x22}));
}

TEST(StretchBlitTest, RasterOperationsCombineAllFourBytesBitwise) {
    const uint8_t source[4] = {0xF0, 0x0F, 0x3C, 0x81};
    const struct {
        ZRasterOp op;
        Px want;
    } cases[] = {
        {ZRasterOp::kSrcCopy, {0xF0, 0x0F, 0x3C, 0x81}},
        {ZRasterOp::kSrcAnd, {0xA0, 0x0A, 0x28, 0x81}},
        {ZRasterOp::kSrcPaint, {0xFA, 0xAF, 0xBE, 0xAB}},
    };
    for (const auto& c : cases) {
        // The last byte differs from the others so that alpha is seen to be combined too: 0x81 and
        // 0xAB give 0x81 under AND but 0xAB under OR.
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAB};
        ASSERT_TRUE(ZStretchNearest(source, 1, 1, 4, out, 1, 1, 4, nullptr, nullptr, c.op));
        EXPECT_EQ((Px{out[0], out[1], out[2], out[3]}), c.want) << static_cast<int>(c.op);
    }
}

TEST(StretchBlitTest, InvalidArgumentsAnswerFalseAndWriteNothing) {
    Image src(2, 2);
    src.Tag(1);
    Image dst(2, 2, 0, 0x33);
    // The first rectangle has equal left and right edges, the second has its right edge before its
    // left.
    const ZRect empty{1, 1, 1, 2}, inverted{2, 0, 0, 2};
    uint8_t* d = dst.bytes.data();
    const uint8_t* s = src.bytes.data();
    EXPECT_FALSE(ZStretchNearest(nullptr, 2, 2, 8, d, 2, 2, 8));
    EXPECT_FALSE(ZStretchNearest(s, 2, 2, 8, nullptr, 2, 2, 8));
    EXPECT_FALSE(ZStretchNearest(s, 0, 2, 8, d, 2, 2, 8));
    EXPECT_FALSE(ZStretchNearest(s, 2, 2, 8, d, 2, -1, 8));
    // Two pixels need 8 bytes, so a stride of 7 is too short for a row.
    EXPECT_FALSE(ZStretchNearest(s, 2, 2, 7, d, 2, 2, 8));
    EXPECT_FALSE(ZStretchNearest(s, 2, 2, 8, d, 2, 2, -8));
    EXPECT_FALSE(ZStretchNearest(s, 2, 2, 8, d, 2, 2, 8, &empty));
    EXPECT_FALSE(ZStretchNearest(s, 2, 2, 8, d, 2, 2, 8, nullptr, &inverted));
    EXPECT_FALSE(ZStretchNearest(s, 2, 2, 8, d, 2, 2, 8, nullptr, nullptr, static_cast<ZRasterOp>(3)));
    // Every call above shares this destination, so one pass at the end shows that none of them
    // wrote to it.
    for (uint8_t b : dst.bytes) ASSERT_EQ(b, 0x33);
}

TEST(StretchBlitTest, MaskBitsBecomeTheirColoursHighestBitLeftmost) {
    // 10 pixels a row, 2 bytes: row 0 = 1000 0001 | 01xx xxxx, row 1 all 0.
    const uint8_t bits[] = {0x81, 0x40, 0x00, 0x00};
    Image dst(10, 2);
    ASSERT_TRUE(
        ZStretchMaskNearest(bits, 10, 2, 2, 0x00336699, 0x00000000, dst.bytes.data(), 10, 2, dst.stride));
    // Colours carry red in the lowest byte: 0x00336699 becomes 0x99, 0x66, 0x33. Alpha is expected
    // to be 255 although the colour's top byte is 0.
    const Px one{0x99, 0x66, 0x33, 255}, zero{0, 0, 0, 255};
    for (int32_t x = 0; x < 10; ++x) {
        const bool set = x == 0 || x == 7 || x == 9;
        EXPECT_EQ(dst.Px(x, 0), set ? one : zero) << x;
        EXPECT_EQ(dst.Px(x, 1), zero) << x;
    }
    // 17 pixels need 3 bytes a row, more than the stride of 2.
    EXPECT_FALSE(ZStretchMaskNearest(bits, 17, 2, 2, 0, 0, dst.bytes.data(), 10, 2, dst.stride));
}

TEST(StretchBlitTest, AWhiteAndBlackMaskAndedKeepsThePageWhereOneAndBlacksItWhereZero) {
    const uint8_t bits[] = {0x80};  // pixel 0 set, pixel 1 clear
    Image page(4, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            uint8_t* p = page.At(x, y);
            p[0] = 10, p[1] = 20, p[2] = 200, p[3] = 255;
        }
    // The 2 x 1 mask doubles onto 4 x 2, so each bit covers two columns. White with alpha 255 is
    // all ones and AND changes nothing; black clears the three colours, while its alpha of 255
    // keeps the page opaque.
    ASSERT_TRUE(ZStretchMaskNearest(bits, 2, 1, 1, 0x00FFFFFF, 0x00000000, page.bytes.data(), 4, 2,
                                    page.stride, nullptr, nullptr, ZRasterOp::kSrcAnd));
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(page.Px(0, y), (Px{10, 20, 200, 255}));
        EXPECT_EQ(page.Px(1, y), (Px{10, 20, 200, 255}));
        EXPECT_EQ(page.Px(2, y), (Px{0, 0, 0, 255}));
        EXPECT_EQ(page.Px(3, y), (Px{0, 0, 0, 255}));
    }
}

}  // namespace stretch_blit_test
