#include "platform/images/ImageDecoder.h"
#include "tests/TestPaths.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace decoder_bounds_test {

using Bytes = std::vector<uint8_t>;

void PutBE32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// One chunk: length, type, data and the CRC over type and data.
void Chunk(Bytes& b, const char* type, const Bytes& data) {
    PutBE32(b, static_cast<uint32_t>(data.size()));
    const size_t typeAt = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBE32(b, static_cast<uint32_t>(crc32(0, b.data() + typeAt, static_cast<uInt>(b.size() - typeAt))));
}

// The signature and a valid header of a 1 x 1 RGB image, then a chunk header
// of the given type that states 0x73737373 bytes and is followed by nothing:
// 41 bytes in all.
Bytes OverlongChunkPng(const char* type) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Chunk(b, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
    PutBE32(b, 0x73737373);
    b.insert(b.end(), type, type + 4);
    return b;
}

long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DecoderBoundsTest, OverlongAncillaryChunksAreRefusedWithoutTheirAllocation) {
    for (const char* type : {"sPLT", "tEXt", "zTXt", "iTXt", "pCAL"}) {
        SCOPED_TRACE(type);
        const Bytes png = OverlongChunkPng(type);
        ASSERT_EQ(png.size(), 41u);
        const long before = PeakResidentKb();
        ZDecodedImage image;
        EXPECT_FALSE(ZDecodePng(png, image));
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_LT(PeakResidentKb() - before, 64 * 1024);
    }
}

// A complete small image, with chunks of every kind the walk must pass over
// or stop at, decodes or fails as the whole file would.
TEST(DecoderBoundsTest, ChunkListIsWalkedToTheEnd) {
    Bytes raw = {0, 10, 20, 30};  // filter byte, one RGB pixel
    Bytes packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    packed.resize(packedSize);
    const auto build = [&](uint32_t textLength, bool withEnd) {
        Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        Chunk(b, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
        Bytes text = {'K', 0};
        text.resize(textLength, 'x');
        Chunk(b, "tEXt", text);
        Chunk(b, "IDAT", packed);
        if (withEnd) Chunk(b, "IEND", {});
        return b;
    };
    ZDecodedImage image;
    ASSERT_TRUE(ZDecodePng(build(40, true), image));
    ASSERT_EQ(image.width, 1);
    EXPECT_EQ(image.pixels[0], 10);
    EXPECT_EQ(image.pixels[2], 30);

    // A text chunk as long as the limit still reads; one byte more does not.
    ZDecodedImage big;
    EXPECT_TRUE(ZDecodePng(build(8'000'000, true), big));
    EXPECT_FALSE(ZDecodePng(build(8'000'001, true), big));

    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes noHeader = build(40, true);
    noHeader.erase(noHeader.begin() + 8, noHeader.begin() + 8 + 25);
    Bytes cutInEnd = build(40, true);
    cutInEnd.pop_back();
    const Case cases[] = {
        {"no end chunk", build(40, false)},
        {"header chunk not first", noHeader},
        {"end chunk cut short", cutInEnd},
        {"signature only", Bytes(cutInEnd.begin(), cutInEnd.begin() + 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZDecodedImage refused;
        EXPECT_FALSE(ZDecodePng(c.bytes, refused));
        EXPECT_EQ(refused.pixels, nullptr);
    }
}

// Every PNG file the project keeps decodes to the pixels it gave before the
// chunk walk (CRC-32 of the decoded rows, bottom row first).
TEST(DecoderBoundsTest, ExistingFilesDecodeAsBefore) {
    struct Fixture {
        const char* path;
        int32_t width, height;
        bool alpha;
        uint32_t crc;
    };
    const Fixture fixtures[] = {
#include "tests/platform/images/PngFixturePixels.inc"
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.path);
        const Bytes file = ReadFile(std::string(VARNEL_SOURCE_DIR) + "/" + f.path);
        ASSERT_FALSE(file.empty());
        ZDecodedImage image;
        ASSERT_TRUE(ZDecodePng(file, image));
        EXPECT_EQ(image.width, f.width);
        EXPECT_EQ(image.height, f.height);
        EXPECT_EQ(image.hasAlpha, f.alpha);
        const size_t size = static_cast<size_t>(image.width) * image.height * (image.hasAlpha ? 4 : 3);
        EXPECT_EQ(crc32(0, image.pixels.get(), static_cast<uInt>(size)), f.crc);
    }
}

// A progressive file may repeat scans; each runs over the whole image, so
// their number is bounded. The last scan of a real progressive file is
// repeated until the file holds 500 scans (still read; the library only
// warns of the odd progression) and then 501 (refused).
TEST(DecoderBoundsTest, ProgressiveScansAreBounded) {
    const Bytes file = ReadFile(std::string(VARNEL_SOURCE_DIR) + "/fuzz/seeds/image_jpeg/progressive.jpg");
    ASSERT_GT(file.size(), 4u);
    // Start of each scan header, and the end-of-image marker at the end.
    std::vector<size_t> scans;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) scans.push_back(i);
    ASSERT_GE(scans.size(), 2u);
    ASSERT_EQ(file[file.size() - 2], 0xFF);
    ASSERT_EQ(file[file.size() - 1], 0xD9);
    const Bytes last(file.begin() + static_cast<long>(scans.back()), file.end() - 2);
    const auto withScans = [&](size_t total) {
        Bytes b(file.begin(), file.end() - 2);
        for (size_t n = scans.size(); n < total; ++n) b.insert(b.end(), last.begin(), last.end());
        b.push_back(0xFF);
        b.push_back(0xD9);
        return b;
    };
    ZDecodedImage plain, most, tooMany;
    ASSERT_TRUE(ZDecodeJpeg(file, plain));
    EXPECT_TRUE(ZDecodeJpeg(withScans(500), most));
    EXPECT_EQ(most.width, plain.width);
    EXPECT_FALSE(ZDecodeJpeg(withScans(501), tooMany));
    EXPECT_EQ(tooMany.pixels, nullptr);
}

}  // namespace decoder_bounds_test
