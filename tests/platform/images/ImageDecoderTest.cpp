/*
 * Checks image format detection, the size limit and the decoders against byte sequences built in
 * memory, so no sample files are needed. The bitmap tests share one path: a helper writes the
 * headers, the palette or channel masks and pixel data are appended, and the bytes go to the
 * decoder, whose pixels and alpha values are then compared with values worked out by hand. The
 * remaining cases feed cut, contradictory or foreign input and expect a refusal, in several of
 * them also that no pixel buffer is left behind.
 */
#include "platform/images/ImageDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace image_decoder_test {

// Taking int values lets a list mix character literals with numbers such as 0xFF without narrowing
// errors; each value is then cut to its low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Overwrites four existing bytes, lowest byte first, as bitmap headers store them. The vector must
// already reach at + 4, because nothing here grows it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A bitmap file: 14-byte file header, 40-byte info header, then the rest.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, int bits, uint32_t compression,
                            const std::vector<uint8_t>& paletteAndPixels, uint32_t paletteBytes) {
    // Starting from zeros means that header fields not set below, such as the image data size,
    // read as 0.
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The pixel data offset skips whatever sits between headers and pixels, be it a palette or
    // channel masks. The caller must pass a byte count that matches what it appended: four palette
    // entries take 16, which gives 70.
    Put32(b, 10, 54 + paletteBytes);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    Put32(b, 30, compression);
    b.insert(b.end(), paletteAndPixels.begin(), paletteAndPixels.end());
    return b;
}

// Four palette entries: index i is (10 i, 20 i, 30 i).
std::vector<uint8_t> GreyishPalette(int count) {
    std::vector<uint8_t> p;
    // Entries are stored blue, green, red, spare, hence the reversed order of the factors. Values
    // fit a byte up to index 8 (30 * 8 = 240); index 9 would wrap.
    for (int i = 0; i < count; ++i) {
        p.push_back(static_cast<uint8_t>(30 * i));
        p.push_back(static_cast<uint8_t>(20 * i));
        p.push_back(static_cast<uint8_t>(10 * i));
        p.push_back(0);
    }
    return p;
}

TEST(ImageDecoderTest, FormatsAreToldBySignature) {
    struct Case {
        std::vector<uint8_t> bytes;
        ZImageFormat format;
    };
    const Case cases[] = {
        {Bytes({0xFF, 0xD8, 0xFF, 0xE0}), ZImageFormat::Jpeg},
        {Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ZImageFormat::Png},
        {Bytes({'G', 'I', 'F', '8', '7', 'a'}), ZImageFormat::Gif},
        {Bytes({'B', 'M', 0, 0}), ZImageFormat::Bmp},
        {Bytes({'I', 'I', 42, 0}), ZImageFormat::Tiff},
        {Bytes({'M', 'M', 0, 42}), ZImageFormat::Tiff},
        {Bytes({0x89, 'P', 'N', 'G'}), ZImageFormat::Unknown},
        {Bytes({'I', 'I', 0, 42}), ZImageFormat::Unknown},
        {Bytes({}), ZImageFormat::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(ZDetectImageFormat(c.bytes), c.format);
}

TEST(ImageDecoderTest, SizeLimit) {
    EXPECT_TRUE(ZImageSizeAllowed(8192, 8192));
    // 65535 * 1024 is 67107840, just below 8192 * 8192 = 67108864, so this passes on area. 65536 x
    // 1 has a tiny area and is still refused, so the side length is limited as well.
    EXPECT_TRUE(ZImageSizeAllowed(65535, 1024));
    EXPECT_FALSE(ZImageSizeAllowed(8193, 8192));
    EXPECT_FALSE(ZImageSizeAllowed(65536, 1));
    EXPECT_FALSE(ZImageSizeAllowed(100000, 100000));
    EXPECT_FALSE(ZImageSizeAllowed(0, 5));
    EXPECT_FALSE(ZImageSizeAllowed(5, -1));
    EXPECT_EQ(ZAllocImagePixels(100000, 100000, 4), nullptr);
    EXPECT_EQ(ZAllocImagePixels(2, 2, 0), nullptr);
}

TEST(ImageDecoderTest, RleRunsPastTheRowEndAreCut) {
    // A 3 x 2 RLE8 bitmap whose first run is 5 long: the row keeps 3 pixels,
    // the next row starts only at the row-end code.
    const auto pixels = Bytes({5, 1, 0, 0, 2, 2, 1, 3, 0, 1});
    // The codes read: five of index 1, end of row, two of index 2, one of index 3, end of bitmap.
    const auto file = Bitmap(
        3, 2, 8, 1,
        [&] {
            auto v = GreyishPalette(4);
            v.insert(v.end(), pixels.begin(), pixels.end());
            return v;
        }(),
        16);
    ZDecodedImage image;
    ASSERT_TRUE(ZDecodeBmp(file, image));
    // Three bytes a pixel and no row padding, 18 bytes in all. The row coded first is expected
    // first in the buffer.
    const uint8_t expected[] = {10, 20, 30, 10, 20, 30, 10, 20, 30, 20, 40, 60, 20, 40, 60, 30, 60, 90};
    EXPECT_EQ(std::memcmp(image.pixels.get(), expected, sizeof expected), 0);
    EXPECT_FALSE(image.hasAlpha);
}

TEST(ImageDecoderTest, RleDataThatEndsEarlyIsTruncated) {
    const auto file = Bitmap(
        3, 2, 8, 1,
        [&] {
            auto v = GreyishPalette(4);
            // 3, 1 fills the first row and 0, 0 ends it; the final 2 is a run length whose palette
            // index is absent.
            v.insert(v.end(), {3, 1, 0, 0, 2});  // the second row's run is cut
            return v;
        }(),
        16);
    ZDecodedImage image;
    EXPECT_FALSE(ZDecodeBmp(file, image));
    EXPECT_EQ(image.pixels, nullptr);
}

TEST(ImageDecoderTest, BitFieldsOfAnyWidthScaleTo255) {
    // 32 bits, 10-10-10 with a 2-bit alpha: full values give 255, alpha 1 of 3 gives 85.
    std::vector<uint8_t> masks(16);
    Put32(masks, 0, 0x3FF00000);
    Put32(masks, 4, 0x000FFC00);
    Put32(masks, 8, 0x000003FF);
    Put32(masks, 12, 0xC0000000);
    std::vector<uint8_t> px(4);
    // Red is full at 0x3FF, green is 0x200, blue is 0 and the two top bits hold alpha 1.
    Put32(px, 0, 0x3FF00000 | (0x200 << 10) | 0x000 | 0x40000000u);
    std::vector<uint8_t> rest = masks;
    rest.insert(rest.end(), px.begin(), px.end());
    const auto file = Bitmap(1, 1, 32, 6, rest, 16);  // BI_ALPHABITFIELDS, masks after a 40-byte header
    ZDecodedImage image;
    ASSERT_TRUE(ZDecodeBmp(file, image));
    ASSERT_TRUE(image.hasAlpha);
    EXPECT_EQ(image.pixels[0], 255);
    // 512 * 255 / 1023 is 127.6, and the integer division expects it rounded down to 127.
    EXPECT_EQ(image.pixels[1], 0x200 * 255 / 0x3FF);
    EXPECT_EQ(image.pixels[2], 0);
    EXPECT_EQ(image.pixels[3], 85);
    EXPECT_EQ(image.minAlpha, 85);
    EXPECT_EQ(image.maxAlpha, 85);
}

TEST(ImageDecoderTest, MalformedBitmapHeadersAreRefused) {
    const auto palette = GreyishPalette(4);
    std::vector<std::vector<uint8_t>> files = {
        Bitmap(0, 2, 8, 0, palette, 16),    // no width
        Bitmap(2, 0, 8, 0, palette, 16),    // no height
        Bitmap(2, 2, 7, 0, palette, 16),    // no such depth
        Bitmap(2, 2, 8, 4, palette, 16),    // JPEG inside
        Bitmap(2, 2, 24, 1, palette, 0),    // RLE8 needs 8 bits
        Bitmap(2, 2, 24, 0, {1, 2, 3}, 0),  // rows missing
        Bitmap(2, int32_t(0x80000000), 8, 0, palette, 16),
    };
    // One 24-bit pixel takes 3 bytes, padded to 4, so the file is 58 bytes long and well formed
    // until a single field is overwritten. An offset of 1000 then points past its end.
    auto badOffset = Bitmap(1, 1, 24, 0, {1, 2, 3, 0}, 0);
    Put32(badOffset, 10, 1000);
    files.push_back(badOffset);
    auto badHeader = Bitmap(1, 1, 24, 0, {1, 2, 3, 0}, 0);
    Put32(badHeader, 14, 0xFFFFFFF0u);
    files.push_back(badHeader);
    for (size_t i = 0; i < files.size(); ++i) {
        ZDecodedImage image;
        EXPECT_FALSE(ZDecodeBmp(files[i], image)) << i;
    }
}

TEST(ImageDecoderTest, DecodersRefuseEmptyAndForeignBytes) {
    const auto junk = Bytes(
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27});
    // The same image passes through all eight calls, so the final null check covers each of them.
    ZDecodedImage image;
    EXPECT_FALSE(ZDecodeJpeg(junk, image));
    EXPECT_FALSE(ZDecodePng(junk, image));
    EXPECT_FALSE(ZDecodeTiff(junk, image));
    EXPECT_FALSE(ZDecodeBmp(junk, image));
    EXPECT_FALSE(ZDecodeJpeg({}, image));
    EXPECT_FALSE(ZDecodePng({}, image));
    EXPECT_FALSE(ZDecodeTiff({}, image));
    EXPECT_FALSE(ZDecodeBmp({}, image));
    EXPECT_EQ(image.pixels, nullptr);
}

}  // namespace image_decoder_test
