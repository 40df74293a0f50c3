/*
 * Checks glyph outlines by reading the raw bytes of the record that a font call fills. Each test
 * opens a font at a pixel height, requests one character, then compares the return value, the
 * record and the metrics with known font measurements. Opening must succeed first, since a closed
 * font answers -1. The two helpers turn byte offsets into integers for the layout checks.
 */
#include "platform/fonts/OutlineFont.h"

#include <gtest/gtest.h>

#include <cstring>

namespace outline_font_test {

// Copying the bytes lets the offset have any alignment. There is no bounds check, so the caller
// must ensure that at + 4 lies within the record.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);  // the test machine is little-endian, as the record
    return v;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(OutlineFont, TheLetterIIsOnePolygonOfLinesInSixteenDotSixteenPixels) {
    CZOutlineFont font;
    ASSERT_TRUE(font.Open("Arial", 0, 2048));
    EXPECT_NE(font.GetFilePath().find("LiberationSans-Regular"), std::string::npos);
    std::vector<uint8_t> record;
    ZGlyphMetrics metrics;
    const int32_t size = font.GetGlyphOutline('I', record, metrics);
    ASSERT_GT(size, 16);
    ASSERT_EQ(static_cast<size_t>(size), record.size());
    EXPECT_EQ(U32(record, 0), record.size()) << "one polygon fills the record";
    EXPECT_EQ(U32(record, 4), zoutline::kPolygonType);
    // Liberation Sans' "I" is a rectangle from the baseline to the cap
    // height, 1409 units of its 2048-unit em, so whole pixels at a
    // 2048-pixel em.
    const auto x0 = static_cast<int32_t>(U32(record, 8)), y0 = static_cast<int32_t>(U32(record, 12));
    EXPECT_EQ(x0 % 65536, 0);
    EXPECT_EQ(U16(record, 16), zoutline::kLine);
    const uint16_t points = U16(record, 18);
    // The polygon header takes 16 bytes: size, type and start point. The curve's type and count
    // take 4, and each point two 4-byte coordinates.
    EXPECT_EQ(record.size(), 16u + 4u + 8u * points) << "all lines in one record";
    int32_t minX = x0, maxX = x0, minY = y0, maxY = y0;
    // The extremes begin at the start point, which is stored in the header, outside this list.
    for (uint16_t i = 0; i < points; ++i) {
        const auto x = static_cast<int32_t>(U32(record, 20 + 8 * i)),
                   y = static_cast<int32_t>(U32(record, 24 + 8 * i));
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
        maxY = std::max(maxY, y);
    }
    EXPECT_EQ(minX % 65536, 0);
    EXPECT_EQ(maxX % 65536, 0);
    EXPECT_EQ(minY, 0);
    EXPECT_EQ(maxY, 1409 * 65536);
    EXPECT_EQ(metrics.cellIncX, 569);
    EXPECT_EQ(metrics.cellIncY, 0);
    EXPECT_EQ(metrics.blackBoxX, (maxX - minX) / 65536);
    EXPECT_EQ(metrics.originX, minX / 65536);
    EXPECT_EQ(metrics.originY, 1409);
    EXPECT_EQ(metrics.blackBoxY, 1409);
}

TEST(OutlineFont, ASpaceHasNoRecordAndAClosedFontAnswersMinusOne) {
    CZOutlineFont font;
    // Filled beforehand so that the failed call must be seen to empty it.
    std::vector<uint8_t> record{1, 2, 3};
    ZGlyphMetrics metrics;
    EXPECT_EQ(font.GetGlyphOutline('A', record, metrics), -1);
    EXPECT_TRUE(record.empty());
    EXPECT_FALSE(font.Open("Arial", 0, 0));
    ASSERT_TRUE(font.Open("Times New Roman", 2, 2048));
    EXPECT_NE(font.GetFilePath().find("LiberationSerif-Bold"), std::string::npos);
    EXPECT_EQ(font.GetGlyphOutline(' ', record, metrics), 0);
    EXPECT_EQ(metrics.cellIncX, 512) << "Liberation Serif Bold's space is 512 units";
    font.Close();
    EXPECT_FALSE(font.IsOpen());
    EXPECT_EQ(font.GetGlyphOutline(' ', record, metrics), -1);
}

}  // namespace outline_font_test
