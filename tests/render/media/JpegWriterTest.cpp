/*
 * Checks the JPEG writer by encoding generated pixels to memory and comparing the result with
 * libjpeg's own encoding, with the format's start and end markers, and with what PIL decodes.
 * Pixels go from Picture through CopyPixels into an image buffer, then out through
 * SaveAsJpegToMemory or ZJpegWriteMemory, which answer 7 on success and -1 on failure. The caller
 * owns the encoded array, and Encoded frees it at the end of its scope. One test compresses
 * nothing and instead steps the memory destination's callbacks by hand in the order libjpeg calls
 * them.
 */
#include "render/media/JpegWriter.h"

#include "foundation/streams/FilePath.h"
#include "render/media/ImageBuffer.h"
#include "tests/TestPaths.h"
#include "tests/render/media/LibjpegReference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace jpeg_writer_test {

// Tightly packed rows, three bytes per pixel. The fixed seed makes equal arguments give equal
// bytes, so two encoders can be compared on the same input.
std::vector<uint8_t> Picture(int width, int height, bool noisy) {
    std::mt19937 rng(7);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Stays within 38 to 218, so the cast to a byte cannot wrap; c shifts the wave so
                // that the three channels differ.
                const double v = 128 + 90 * std::sin((x + 13 * c) / 11.0) * std::cos((y - 7 * c) / 9.0);
                rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
                    static_cast<uint8_t>(noisy ? rng() : static_cast<unsigned>(v));
            }
    return rgb;
}

struct Encoded {
    uint8_t* bytes = nullptr;
    // Starts at a value no result has, so a 0 after a failed call shows that the call itself reset
    // it.
    int32_t size = -1;
    ~Encoded() { ZDeleteArray(bytes); }
};

TEST(JpegWriterTest, QualityCodes) {
    EXPECT_EQ(ZJpegQualityFromCode(0), 100);
    EXPECT_EQ(ZJpegQualityFromCode(1), 95);
    EXPECT_EQ(ZJpegQualityFromCode(2), 85);
    EXPECT_EQ(ZJpegQualityFromCode(3), 75);
    // Codes outside 0 to 3 fall back to 85, the quality of code 2.
    EXPECT_EQ(ZJpegQualityFromCode(-1), 85);
    EXPECT_EQ(ZJpegQualityFromCode(9), 85);
}

// The writer's bytes equal libjpeg's own memory destination, for results
// inside one 4096-byte block and for results spread over several.
TEST(JpegWriterTest, BytesEqualLibjpegsMemoryDestination) {
    struct Case {
        int width, height;
        bool noisy;
        int32_t code;
    };
    // JPEG codes blocks of 8 by 8, so 97 x 61 (12 blocks and 1 pixel by 7 blocks and 5) also
    // exercises the padding at the right and bottom edges.
    for (const Case c : {Case{8, 8, false, 2}, Case{16, 9, false, 0}, Case{200, 150, true, 1},
                         Case{97, 61, true, 3}, Case{300, 200, false, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " code " << c.code);
        const auto rgb = Picture(c.width, c.height, c.noisy);
        CZImageBuffer image;
        image.CopyPixels(rgb.data(), c.width, c.height, 2, false, false);
        Encoded e;
        ASSERT_EQ(image.SaveAsJpegToMemory(c.code, e.bytes, e.size), 7);
        // The reference takes its quality from the same mapping, so a wrong mapping would go
        // unnoticed here; QualityCodes pins those numbers.
        const auto expected = mediatest::LibjpegEncode(rgb, c.width, c.height, ZJpegQualityFromCode(c.code));
        // Must stop the test on a mismatch, before e.size is used as the length of the array
        // below.
        ASSERT_EQ(e.size, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(std::vector<uint8_t>(e.bytes, e.bytes + e.size), expected);
    }
}

TEST(JpegWriterTest, ResultsAboveOneBlockAreJoinedFromSeveral) {
    const auto rgb = Picture(200, 150, true);
    CZImageBuffer image;
    image.CopyPixels(rgb.data(), 200, 150, 2, false, false);
    const CZJpegWriter writer(&image);
    Encoded e;
    ASSERT_EQ(ZJpegWriteMemory(writer, 0, e.bytes, e.size), 7);
    // More than 12288 bytes needs at least four blocks. The start marker FF D8 and the end marker
    // FF D9 then show that the first and last blocks landed at the right ends.
    EXPECT_GT(e.size, 3 * 4096);
    EXPECT_EQ(e.bytes[0], 0xFF);
    EXPECT_EQ(e.bytes[1], 0xD8);
    EXPECT_EQ(e.bytes[e.size - 2], 0xFF);
    EXPECT_EQ(e.bytes[e.size - 1], 0xD9);
}

TEST(JpegWriterTest, NoImageOrAWrongKindAnswersMinusOne) {
    Encoded e;
    EXPECT_EQ(ZJpegWriteMemory(CZJpegWriter(nullptr), 0, e.bytes, e.size), -1);
    EXPECT_EQ(e.bytes, nullptr);
    EXPECT_EQ(e.size, 0);
    CZImageBuffer empty;
    EXPECT_EQ(empty.SaveAsJpegToMemory(0, e.bytes, e.size), -1);
    // One byte per pixel: the writer would read three and run past the rows.
    CZImageBuffer grey;
    // Four pixels in 4 bytes, where three bytes per pixel would take 12.
    const uint8_t px[4] = {1, 2, 3, 4};
    grey.CopyPixels(px, 2, 2, 8, false, false);
    EXPECT_EQ(grey.SaveAsJpegToMemory(0, e.bytes, e.size), -1);
    EXPECT_EQ(e.bytes, nullptr);
    // Kind 10 holds three bytes per pixel as well and encodes.
    const auto rgb = Picture(5, 4, false);
    CZImageBuffer three;
    three.CopyPixels(rgb.data(), 5, 4, 10, false, false);
    EXPECT_EQ(three.SaveAsJpegToMemory(0, e.bytes, e.size), 7);
}

TEST(JpegWriterTest, ALibraryErrorAnswersMinusOne) {
    // Wider than the format's 65500 pixels: the library refuses at the start.
    std::vector<uint8_t> row(70000 * 3, 128);
    CZImageBuffer wide;
    wide.CopyPixels(row.data(), 70000, 1, 2, false, false);
    Encoded e;
    EXPECT_EQ(wide.SaveAsJpegToMemory(2, e.bytes, e.size), -1);
    EXPECT_EQ(e.bytes, nullptr);
}

TEST(JpegWriterTest, MemoryDestinationJoinsBlocksOf4096Bytes) {
    // A 5000-byte result is built from two blocks: 4096 and 904 bytes.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    std::unique_ptr<CZJpegMemoryDest> dest;
    // Deliberately neither null nor zero, so the checks after the call prove that ZJpegMemoryDest
    // resets both. It also keeps hold of them: term_destination fills them in later, so they must
    // live until then.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    int32_t size = 5;
    ZJpegMemoryDest(&cinfo, dest, out, size);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0);
    jpeg_destination_mgr* m = cinfo.dest;
    m->init_destination(&cinfo);
    std::memset(m->next_output_byte, 1, m->free_in_buffer);
    // Mimics libjpeg having used up the block, the state in which it calls empty_output_buffer.
    m->free_in_buffer = 0;
    ASSERT_TRUE(m->empty_output_buffer(&cinfo));
    EXPECT_EQ(dest->GetBlockCount(), 2u);
    std::memset(m->next_output_byte, 2, 904);
    // Leaves 3192 of 4096 bytes free. next_output_byte is not moved, so the final 904 bytes can
    // only be counted from this field: 4096 + 904 = 5000.
    m->free_in_buffer -= 904;
    m->term_destination(&cinfo);
    ASSERT_EQ(size, 5000);
    // Looks at both sides of the seam: the last byte of the first block, the first byte of the
    // second, then the very last byte.
    EXPECT_EQ(out[4095], 1);
    EXPECT_EQ(out[4096], 2);
    EXPECT_EQ(out[4999], 2);
    EXPECT_EQ(dest->GetBlockCount(), 0u);
    ZDeleteArray(out);
    jpeg_destroy_compress(&cinfo);
}

TEST(JpegWriterTest, FileEntriesWriteNothing) {
    CZImageBuffer image;
    EXPECT_EQ(ZJpegWriteFile(CZJpegWriter(&image), "x.jpg", 0), -1);
    CZFilePath path;
    // Given a value first, so that an unset path afterwards is the work of ZPrepareTempFile.
    path.Set("/tmp/something");
    ZPrepareTempFile(path, "zjp", 0);
    EXPECT_FALSE(path.IsSet());
}

// PIL decodes the writer's output above a PSNR floor for each quality code.
TEST(JpegWriterTest, PilDecodesTheOutputAboveAPsnrFloor) {
    const int width = 96, height = 64;
    const auto rgb = Picture(width, height, false);
    CZImageBuffer image;
    image.CopyPixels(rgb.data(), width, height, 2, false, false);
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/varnel-jpeg-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string raw = std::string(dir) + "/pixels.rgb";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // script reads it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    // Decibels per quality code, falling as the quality drops from 100 to 75.
    const std::pair<int32_t, double> floors[] = {{0, 45.0}, {1, 40.0}, {2, 36.0}, {3, 34.0}};
    std::string cmd = std::string("python3 ") + VARNEL_SOURCE_DIR + "/tools/fixtures/media/psnr.py " + raw +
                      " " + std::to_string(width) + " " + std::to_string(height);
    std::vector<std::string> files;
    for (const auto& [code, floor] : floors) {
        // Declared inside the loop so that each result is freed before the next encoding.
        Encoded e;
        ASSERT_EQ(image.SaveAsJpegToMemory(code, e.bytes, e.size), 7);
        files.push_back(std::string(dir) + "/q" + std::to_string(code) + ".jpg");
        std::ofstream(files.back(), std::ios::binary).write(reinterpret_cast<const char*>(e.bytes), e.size);
        cmd += " " + files.back();
    }
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Expects one number per line in the order the files were put on the command line, hence the
    // same walk over floors.
    for (const auto& [code, floor] : floors) {
        char line[64] = {};
        ASSERT_NE(fgets(line, sizeof line, p), nullptr) << "code " << code;
        EXPECT_GT(std::stod(line), floor) << "code " << code;
    }
    EXPECT_EQ(pclose(p), 0);
    // rmdir removes only an empty folder, so the files go first.
    for (const auto& f : files) std::remove(f.c_str());
    std::remove(raw.c_str());
    rmdir(dir);
}

}  // namespace jpeg_writer_test
