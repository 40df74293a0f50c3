/*
 * Checks the image buffer class and the free functions around it: decoding from memory and file,
 * stretching, JPEG saving and Paeth filtering. Decoded pixels are compared with expectations read
 * from fixture files and rows with libpng's own output, while manifest lines supply sizes and
 * tolerances. An answer of 7 stands for success; refusals answer -1, or -81 for a bad size given
 * to Resize. The allocation test arms a shared flag, decodes, disarms it and then reads the
 * largest request that the hook recorded, so the maximum has to be reset before each armed
 * stretch.
 */
#include "render/media/ImageBuffer.h"

#include "foundation/streams/FilePath.h"
#include "platform/images/ImageDecoder.h"
#include "tests/render/media/MediaTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace image_buffer_test {

// The largest single allocation (ours or a library's) while armed: decoders
// must refuse oversized images before allocating their pixels. The
// sanitizer's allocator reports every allocation to the hook.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook entry (its header is not installed with GCC).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
// The checks on the recorded sizes compile only under this macro. Without it the two globals below
// still exist, so the arming code builds unchanged, but nothing updates the maximum.
#define VARNEL_TRACK_ALLOCATIONS 1
#endif

// Both are atomic because the hook runs on whichever thread allocates, which need not be the
// test's own.
std::atomic<bool> g_trackAllocations{false};
std::atomic<size_t> g_largestAllocation{0};
#ifdef VARNEL_TRACK_ALLOCATIONS
// Keeps the largest single request, not a sum: two blocks of 10 MB count as 10 MB. It runs inside
// the allocator, so it must not allocate anything itself.
void OnMalloc(const volatile void*, size_t size) {
    if (g_trackAllocations.load(std::memory_order_relaxed) && size > g_largestAllocation.load())
        g_largestAllocation = size;
}
// A maximum over single requests needs no bookkeeping when blocks are released; the function
// exists because hooks are installed as a pair.
void OnFree(const volatile void*) {}
// Initialised with the other namespace-scope objects, before the tests run. The huge-header test
// asserts it, since a failed installation would leave the maximum at 0 and let its upper limit
// pass unnoticed.
const bool g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
#endif

using mediatest::DataPath;
using mediatest::FlipRows;
using mediatest::ManifestLines;
using mediatest::ReadData;

// Holds one decode's outputs and owns the pixel array, which the destructor releases. Copying one
// would make two owners of the same array. The -5 values are markers no decode here is expected to
// answer, so a test can tell that a failed call left its outputs alone.
struct Decoded {
    int32_t result = 0;
    uint8_t* pixels = nullptr;
    int32_t width = -5, height = -5, kind = -5;
    float minAlpha = -5, maxAlpha = -5;
    ~Decoded() { ZDeleteArray(pixels); }
};

void DecodeMemory(const std::vector<uint8_t>& bytes, Decoded& d) {
    d.result = ZLoadImageMemoryGdiplus(static_cast<int32_t>(bytes.size()), bytes.data(), d.pixels, d.width,
                                       d.height, d.kind, d.minAlpha, d.maxAlpha);
}

// The array is indexed by the kind itself, 0 to 12. Alpha cannot be inferred from the byte count:
// kind 7 has alpha in one byte per pixel, while kinds 4, 5, 6 and 8 have one byte and no alpha.
TEST(ImageBufferTest, PixelKindTableGivesBytesPerPixelAndAlpha) {
    const int32_t bytes[] = {-1, 3, 3, 4, 1, 1, 1, 1, 1, 2, 3, -1, -1};
    for (int32_t kind = 0; kind <= 12; ++kind) {
        EXPECT_EQ(ZBytesPerPixel(kind), bytes[kind]) << kind;
        EXPECT_EQ(ZPixelKindHasAlpha(kind), kind == 3 || kind == 7 || kind == 9) << kind;
    }
    EXPECT_EQ(ZBytesPerPixel(-3), -1);
}

TEST(ImageBufferTest, AdoptAndCopyIgnoreBadInputs) {
    CZImageBuffer buffer;
    uint8_t px[12] = {};
    // Kinds 0 and 11 differ from kind 1 here: the table gives kind 1 three bytes per pixel, yet
    // copying refuses it as well.
    for (int32_t kind : {0, 1, 11}) {
        buffer.CopyPixels(px, 2, 2, kind, false, false);
        EXPECT_EQ(buffer.GetPixels(), nullptr) << kind;
    }
    buffer.CopyPixels(px, 0, 2, 2, false, false);
    buffer.CopyPixels(nullptr, 2, 2, 2, false, false);
    buffer.AdoptPixels(nullptr, 2, 2, 2);
    EXPECT_EQ(buffer.GetPixels(), nullptr);
    EXPECT_FALSE(buffer.OwnsPixels());
    // Ownership passes to the buffer with AdoptPixels, so the test never deletes this array;
    // FreePixels below gives it up. Kind 8 takes one byte per pixel, hence four bytes for 2 x 2.
    uint8_t* owned = new uint8_t[4]{1, 2, 3, 4};
    buffer.AdoptPixels(owned, 2, 2, 8);
    EXPECT_EQ(buffer.GetPixels(), owned);
    EXPECT_TRUE(buffer.OwnsPixels());
    buffer.FreePixels();
    EXPECT_EQ(buffer.GetPixels(), nullptr);
    EXPECT_EQ(buffer.GetWidth() + buffer.GetHeight() + buffer.GetKind(), 0);
    EXPECT_FALSE(buffer.OwnsPixels());
}

TEST(ImageBufferTest, CopyWithPaddedRowsUsesTheRoundedStride) {
    // A 3 x 2 RGB image with padded rows: stride 12, 24 bytes read and stored.
    std::vector<uint8_t> src(24);
    // Every byte gets a different value, padding included, so the comparisons also notice a
    // padding byte that is lost or moved. A row has 3 x 3 = 9 pixel bytes, rounded up to 12.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    CZImageBuffer buffer;
    buffer.CopyPixels(src.data(), 3, 2, 2, false, true);
    ASSERT_NE(buffer.GetPixels(), nullptr);
    EXPECT_EQ(std::memcmp(buffer.GetPixels(), src.data(), 24), 0);
    // With the flip flag set, whole 12-byte rows change places and each row's padding travels with
    // it.
    buffer.CopyPixels(src.data(), 3, 2, 2, true, true);
    EXPECT_EQ(std::memcmp(buffer.GetPixels(), src.data() + 12, 12), 0);
    EXPECT_EQ(std::memcmp(buffer.GetPixels() + 12, src.data(), 12), 0);
}

TEST(ImageBufferTest, CopyFlipsRowsAndReusesALargeEnoughArray) {
    const uint8_t src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 1 x 3, kind 2
    CZImageBuffer buffer;
    buffer.CopyPixels(src, 1, 3, 2, true, false);
    const uint8_t* first = buffer.GetPixels();
    EXPECT_EQ(std::vector<uint8_t>(first, first + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    // The same pointer after each of the next two copies shows the 9-byte array being reused: the
    // first needs all 9 bytes, the second only 1 x 2 x 3 = 6.
    buffer.CopyPixels(src, 1, 3, 2, false, false);
    EXPECT_EQ(buffer.GetPixels(), first);
    buffer.CopyPixels(src, 1, 2, 2, false, false);
    EXPECT_EQ(buffer.GetPixels(), first);
    EXPECT_EQ(buffer.GetHeight(), 2);
    const uint8_t rgba[12] = {};
    // This copy needs 12 bytes against the 9 held. Only the kind is checked afterwards, since a
    // new array may lie at any address, and the old pointer must not be read any more.
    buffer.CopyPixels(rgba, 1, 3, 3, false, false);  // 3 x 4 bytes no longer fit in 2 x 3
    EXPECT_EQ(buffer.GetKind(), 3);
}

TEST(ImageBufferTest, ResizeAnswersAndKeepsTheCentredSquare) {
    CZImageBuffer empty;
    // The requested size is judged before the buffer's contents: an empty buffer answers -1 for a
    // valid size but -81 for a width of 0.
    EXPECT_EQ(empty.Resize(4, 4, false), -1);
    EXPECT_EQ(empty.Resize(0, 4, false), -81);
    // 200 x 100 luminance: column c holds c / 2 except the centred square,
    // which holds 200; resized to 100 x 100 only that square remains.
    std::vector<uint8_t> px(200 * 100);
    // Columns 50 to 149 hold 200 and the others 10, so a pixel blended in from outside the centred
    // square would pull a result below 200.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) px[static_cast<size_t>(y * 200 + x)] = (x >= 50 && x < 150) ? 200 : 10;
    CZImageBuffer buffer;
    buffer.CopyPixels(px.data(), 200, 100, 8, false, false);
    // Asking for the present size counts as success. The negative height after it is refused and
    // leaves the width at 200.
    EXPECT_EQ(buffer.Resize(200, 100, false), 7);
    EXPECT_EQ(buffer.Resize(100, -1, false), -81);
    EXPECT_EQ(buffer.GetWidth(), 200);
    ASSERT_EQ(buffer.Resize(100, 100, false), 7);
    EXPECT_EQ(buffer.GetWidth(), 100);
    for (int i = 0; i < 100 * 100; ++i) ASSERT_EQ(buffer.GetPixels()[i], 200) << i;
}

// A JPEG file is made anew and renamed onto its name: PIL reads it back, a
// link planted at the name is replaced (its target untouched), and nothing
// is written for other names or a missing folder.
TEST(ImageBufferTest, SaveAsJpegFileWritesJpegNamesAndReplacesALinkAtTheName) {
    // Must be a writable array, because mkdtemp overwrites the X characters with the name it
    // picks.
    char dir[] = "/tmp/varnel-jpegfile-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d(dir);
    std::vector<uint8_t> px(8 * 4 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
    CZImageBuffer buffer;
    buffer.CopyPixels(px.data(), 8, 4, 2, false, false);
    // Three different refusals: an ending that is not a JPEG one, an empty name that leaves just
    // the folder path, and a folder that does not exist.
    for (const std::string name : {"c.png", "", "none/c.jpg"})
        EXPECT_EQ(buffer.SaveAsJpegFile((d + "/" + name).c_str(), 0), -1) << name;
    EXPECT_EQ(buffer.SaveAsJpegFile(nullptr, 0), -1);
    CZImageBuffer empty;
    EXPECT_EQ(empty.SaveAsJpegFile((d + "/e.jpg").c_str(), 0), -1);

    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before the link is made.
    std::ofstream(d + "/victim") << "keep";
    ASSERT_EQ(symlink((d + "/victim").c_str(), (d + "/b.jpg").c_str()), 0);
    // The three names cover a new file, an ending in capitals, and the name where the link was
    // planted.
    for (const char* name : {"a.jpg", "B.JPG", "b.jpg"}) {
        const std::string path = d + "/" + name;
        ASSERT_EQ(buffer.SaveAsJpegFile(path.c_str(), 1), 7) << name;
        struct stat st {};
        // lstat looks at the name itself. stat would follow a surviving link and report its
        // regular target, hiding the case this test is for.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        const std::string cmd =
            std::string("python3 ") + VARNEL_SOURCE_DIR + "/tools/fixtures/media/decode_rgb.py " + path;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[64] = {};
        ASSERT_NE(fgets(line, sizeof line, p), nullptr);
        pclose(p);
        // fgets keeps the line's newline, hence the one in the expected text. Size and mode are
        // compared, not pixel values.
        EXPECT_STREQ(line, "8 4 RGB\n") << name;
    }
    std::ifstream victim(d + "/victim");
    std::string kept;
    victim >> kept;
    EXPECT_EQ(kept, "keep");
    // Only the three images and the link's old target remain.
    EXPECT_EQ(std::system(("test $(ls -A " + d + " | wc -l) -eq 4").c_str()), 0);
    // The count before this uses ls -A, which lists dot files too, so a temporary file left under
    // a hidden name would have raised it above four.
    std::system(("rm -rf " + d).c_str());
}

TEST(ImageBufferTest, GdiplusHasNothingToStart) {
    const uintptr_t token = ZGdiplusStartup();
    // The token is opaque; being nonzero is the only property relied on before it is handed back.
    EXPECT_NE(token, 0u);
    ZGdiplusShutdown(token);
}

// Every fixture decodes, from memory and from its file, to PIL's pixels
// flipped bottom-up, with kind 3 exactly when PIL sees alpha.
TEST(ImageBufferTest, FixturesDecodeToPilsPixelsBottomUp) {
    const auto lines = ManifestLines("decode");
    // Guards against a missing or shortened manifest, with which the loop would check little or
    // nothing and still pass.
    ASSERT_GT(lines.size(), 30u);
    for (const auto& w : lines) {
        SCOPED_TRACE(w[1]);
        // Fields 3 to 5 are width, height and channels; 6 and 7 the lowest and highest alpha, 8
        // the tolerance per byte, and 9 an optional-colour marker.
        const int32_t width = std::stoi(w[3]), height = std::stoi(w[4]), channels = std::stoi(w[5]);
        const int lo = std::stoi(w[6]), hi = std::stoi(w[7]), tol = std::stoi(w[8]);
        const bool alpha0Any = w[9] == "alpha0any";
        // The expectation files hold the top row first, so they are flipped once here to match the
        // decoder's bottom-up rows.
        const auto expected = FlipRows(ReadData(w[1] + ".expect"), static_cast<size_t>(width) * channels);
        Decoded d;
        DecodeMemory(ReadData(w[2]), d);
        ASSERT_EQ(d.result, 7);
        ASSERT_EQ(d.width, width);
        ASSERT_EQ(d.height, height);
        EXPECT_EQ(d.kind, channels == 4 ? 3 : 2);
        // The manifest's alpha limits are bytes, while the loader answers fractions of 1: a byte
        // of 51 becomes 0.2.
        EXPECT_FLOAT_EQ(d.minAlpha, lo / 255.0f);
        EXPECT_FLOAT_EQ(d.maxAlpha, hi / 255.0f);
        ASSERT_EQ(expected.size(), static_cast<size_t>(width) * height * channels);
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            // In marked fixtures the colour of a fully transparent pixel is not compared, though
            // its alpha still is. For byte 9, i - i % 4 + 3 gives 11, the alpha of the same
            // four-byte pixel.
            if (alpha0Any && i % 4 != 3 && expected[i - i % 4 + 3] == 0) continue;
            worst = std::max(worst, std::abs(int(d.pixels[i]) - int(expected[i])));
        }
        EXPECT_LE(worst, tol);

        CZFilePath file;
        file.Set(DataPath(w[2]).c_str());
        Decoded f;
        f.result = ZLoadImageFileGdiplus(file, f.pixels, f.width, f.height, f.kind, f.minAlpha, f.maxAlpha);
        ASSERT_EQ(f.result, 7);
        // No tolerance here: loading by path has to give exactly the bytes that loading from
        // memory gave.
        EXPECT_EQ(std::memcmp(f.pixels, d.pixels, expected.size()), 0);
    }
}

// Builds one PNG chunk: big-endian length, type, data, then a checksum. The length counts the data
// alone, while the checksum covers type and data but not the length. An IHDR with 13 data bytes
// therefore takes 4 + 4 + 13 + 4 = 25 bytes.
std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    const auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    be32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    be32(static_cast<uint32_t>(crc));
    return out;
}

// Headers of 100000 x 100000 pixels (65535 x 65535 where the format has
// 16-bit sizes) answer -1 without allocating anything near that size.
TEST(ImageBufferTest, HugeHeadersAnswerMinusOneWithoutAllocating) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
    {  // PNG
        std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        const std::vector<uint8_t> ihdr = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 2, 0, 0, 0};
        const auto c = PngChunk("IHDR", ihdr);
        png.insert(png.end(), c.begin(), c.end());
        const auto idat = PngChunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        png.insert(png.end(), idat.begin(), idat.end());
        files.emplace_back("png", png);
    }
    {  // JPEG: the fixture with its frame header set to 65535 x 65535
        auto jpg = ReadData("rgb.jpg");
        // Looks for the baseline frame header. Its marker and length take four bytes and the
        // sample precision one, so height and width lie at offsets 5 to 8. The loop bound keeps i
        // + 8 inside the file, and only the first match is changed.
        for (size_t i = 0; i + 8 < jpg.size(); ++i)
            if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
                jpg[i + 5] = jpg[i + 6] = jpg[i + 7] = jpg[i + 8] = 0xFF;
                break;
            }
        files.emplace_back("jpeg", jpg);
    }
    {  // BMP: 24 bits, 100000 x 100000, no pixel data
        // 54 bytes are the 14-byte file header and the 40-byte info header, so the pixel offset
        // written at 10 points to the very end of the file.
        std::vector<uint8_t> bmp(54, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        bmp[10] = 54;
        bmp[14] = 40;
        const uint32_t big = 100000;
        // Width and height go in with the host's byte order, which matches BMP's little-endian
        // fields on a little-endian host.
        std::memcpy(&bmp[18], &big, 4);
        std::memcpy(&bmp[22], &big, 4);
        bmp[26] = 1;
        bmp[28] = 24;
        files.emplace_back("bmp", bmp);
    }
    {  // TIFF: one 8-bit grey strip of 100000 x 100000
        std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
        const auto u16 = [&](uint16_t v) {
            t.push_back(static_cast<uint8_t>(v));
            t.push_back(static_cast<uint8_t>(v >> 8));
        };
        const auto u32 = [&](uint32_t v) {
            for (int s = 0; s < 32; s += 8) t.push_back(static_cast<uint8_t>(v >> s));
        };
        // Each row is tag, field type and value, in the ascending tag order TIFF requires. The
        // zeros for 256, 257 and 278 are filled in below, since 100000 does not fit in uint16_t.
        const uint16_t tags[][3] = {{256, 4, 0},   {257, 4, 0}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                    {273, 4, 200}, {277, 3, 1}, {278, 4, 0}, {279, 4, 16}};
        u16(9);
        for (const auto& tag : tags) {
            u16(tag[0]);
            u16(tag[1]);
            u32(1);
            // A 16-bit value written as a little-endian 32-bit one has the same bytes as a short
            // followed by two zero bytes, so one write serves both field types.
            u32(tag[0] == 256 || tag[0] == 257 || tag[0] == 278 ? 100000u : tag[2]);
        }
        u32(0);
        // The directory ends at 8 + 2 + 9 x 12 + 4 = 122. Padding to 216 puts the strip's 16 bytes
        // at offset 200 inside the file, so it is the dimensions that stand out, not a strip out
        // of bounds.
        t.resize(216, 0);
        files.emplace_back("tiff", t);
    }
    {  // GIF: a 65535 x 65535 screen and image
        std::vector<uint8_t> g = {'G',  'I',  'F',  '8',  '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
                                  0,    0,    0,    0,    255, 255, 255,  ',',  0,    0,    0,    0,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0,   2,   2,    0x4C, 0x01, 0,    ';'};
        files.emplace_back("gif", g);
    }
#ifdef VARNEL_TRACK_ALLOCATIONS
    {  // The hook sees the pixels of an image that decodes (31 x 17 RGB).
        // A positive control: were the hook never called, the maximum would stay 0 and every upper
        // limit below would hold for the wrong reason. This image needs at least 31 x 17 x 3 =
        // 1581 bytes in one block.
        g_largestAllocation = 0;
        g_trackAllocations = true;
        Decoded ok;
        DecodeMemory(ReadData("rgb.png"), ok);
        g_trackAllocations = false;
        ASSERT_EQ(ok.result, 7);
        EXPECT_GE(g_largestAllocation.load(), size_t{31 * 17 * 3});
    }
#endif
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // Reset for each file, so that a large request from an earlier decode cannot be charged to
        // this one.
        g_largestAllocation = 0;
        g_trackAllocations = true;
        Decoded d;
        DecodeMemory(bytes, d);
        g_trackAllocations = false;
        EXPECT_EQ(d.result, -1);
        EXPECT_EQ(d.pixels, nullptr);
        EXPECT_EQ(d.width, -5);  // outs untouched
#ifdef VARNEL_TRACK_ALLOCATIONS
        ASSERT_TRUE(g_hooksInstalled);
        // The limit is 16 MiB. The pixels would need far more: 65535 x 65535 at three bytes each
        // is about 12.9 GB.
        EXPECT_LT(g_largestAllocation.load(), size_t{1} << 24);
#endif
    }
}

// Truncated copies of every fixture, and corrupted ones, never crash; the
// cut ones answer -1 (JPEG through its end-of-data check, PNG through its
// missing chunks, GIF because the image's data is cut).
TEST(ImageBufferTest, TruncatedAndCorruptFilesAnswerMinusOne) {
    for (const char* name :
         {"rgb.jpg", "progressive.jpg", "rgb.png", "interlaced.png", "rgb.tif", "rgb_lzw.tif", "rgb.bmp",
          "palette4.bmp", "rle8.bmp", "plain.gif", "interlaced.gif"}) {
        SCOPED_TRACE(name);
        const auto full = ReadData(name);
        // The first two cuts fall at fixed places near the start of a file; the other three scale
        // with its length and reach further into it.
        for (size_t cut : {size_t{2}, size_t{12}, full.size() / 3, full.size() / 2, full.size() * 9 / 10}) {
            std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            Decoded d;
            DecodeMemory(part, d);
            EXPECT_EQ(d.result, -1) << cut;
        }
    }
    std::vector<uint8_t> junk(300, 0x5A);
    Decoded d;
    DecodeMemory(junk, d);
    EXPECT_EQ(d.result, -1);
    // An empty vector passes length 0, and its data pointer may be null.
    DecodeMemory({}, d);
    EXPECT_EQ(d.result, -1);
    CZFilePath missing;
    missing.Set(DataPath("no-such-file.png").c_str());
    EXPECT_EQ(ZLoadImageFileGdiplus(missing, d.pixels, d.width, d.height, d.kind, d.minAlpha, d.maxAlpha),
              -1);
    // Random corruption of the bytes after the signature decodes or fails, never crashes.
    std::mt19937 rng(29);
    for (const char* name : {"rgb.jpg", "rgb.png", "rgb_lzw.tif", "rle4.bmp", "plain.gif"}) {
        const auto full = ReadData(name);
        for (int round = 0; round < 20; ++round) {
            auto bytes = full;
            // The index runs from 8 to the last byte, so the first eight bytes stay intact and a
            // PNG keeps its whole signature. The fixed seed makes a failing round repeatable.
            for (int k = 0; k < 6; ++k) bytes[8 + rng() % (bytes.size() - 8)] = static_cast<uint8_t>(rng());
            Decoded c;
            DecodeMemory(bytes, c);
            EXPECT_TRUE(c.result == 7 || c.result == -1);
        }
    }
}

// ZStretchPixels against PIL's centred crop and box-filter resize, band by
// band, for 1, 2, 3 and 4 bytes per pixel (kinds 8, 9, 2 and 3; 10 as 2).
TEST(ImageBufferTest, StretchMatchesPilsCropAndBoxResize) {
    const auto lines = ManifestLines("stretch");
    ASSERT_EQ(lines.size(), 16u);
    for (const auto& w : lines) {
        SCOPED_TRACE(w[1]);
        const int32_t sw = std::stoi(w[2]), sh = std::stoi(w[3]), bands = std::stoi(w[4]);
        const int32_t nw = std::stoi(w[5]), nh = std::stoi(w[6]);
        const auto src = ReadData(w[1] + ".src");
        const auto dst = ReadData(w[1] + ".dst");
        std::vector<int32_t> kinds = {bands == 1 ? 8 : bands == 2 ? 9 : bands == 3 ? 2 : 3};
        // Kinds with the same number of bytes per pixel must stretch alike, so the extra ones are
        // held to the same expected file.
        if (bands == 3) kinds.push_back(10);
        if (bands == 1) kinds.insert(kinds.end(), {4, 5, 6, 7});
        for (int32_t kind : kinds) {
            uint8_t* out = nullptr;
            // The output pointer starts null and the call supplies the array, which the caller
            // releases with ZDeleteArray.
            ASSERT_EQ(ZStretchPixels(src.data(), sw, sh, kind, false, out, nw, nh), 7);
            int worst = 0;
            for (size_t i = 0; i < dst.size(); ++i)
                worst = std::max(worst, std::abs(int(out[i]) - int(dst[i])));
            EXPECT_LE(worst, 3) << kind;
            ZDeleteArray(out);
        }
        // Padded rows in and out give the same pixels.
        const size_t inRow = static_cast<size_t>(sw) * bands, inPadded = (inRow + 3) & ~size_t{3};
        // Rounds a row up to a multiple of four: 5 pixels of 3 bytes take 15 and are padded to 16,
        // while 12 stays 12.
        const size_t outRow = static_cast<size_t>(nw) * bands, outPadded = (outRow + 3) & ~size_t{3};
        // The padding is filled with 0xEE rather than zero, so reading it as pixels would show in
        // the result, and copying it through would fail the zero-padding check below.
        std::vector<uint8_t> padded(inPadded * sh, 0xEE);
        for (int32_t y = 0; y < sh; ++y) std::memcpy(&padded[y * inPadded], &src[y * inRow], inRow);
        uint8_t* plain = nullptr;
        uint8_t* fromPadded = nullptr;
        const int32_t kind = kinds[0];
        ASSERT_EQ(ZStretchPixels(src.data(), sw, sh, kind, false, plain, nw, nh), 7);
        // The one flag governs both sides: padded rows are read and padded rows are written, which
        // is why the comparison steps by outRow in one array and outPadded in the other.
        ASSERT_EQ(ZStretchPixels(padded.data(), sw, sh, kind, true, fromPadded, nw, nh), 7);
        for (int32_t y = 0; y < nh; ++y) {
            EXPECT_EQ(std::memcmp(plain + y * outRow, fromPadded + y * outPadded, outRow), 0);
            for (size_t p = outRow; p < outPadded; ++p) EXPECT_EQ(fromPadded[y * outPadded + p], 0);
        }
        ZDeleteArray(plain);
        ZDeleteArray(fromPadded);
    }
    uint8_t* out = nullptr;
    const uint8_t px[3] = {};
    // A kind without a usable byte count or an excessive target size is refused, and the output
    // pointer stays null, so there is nothing to release.
    EXPECT_EQ(ZStretchPixels(px, 1, 1, 0, false, out, 2, 2), -1);
    EXPECT_EQ(ZStretchPixels(px, 1, 1, 11, false, out, 2, 2), -1);
    EXPECT_EQ(ZStretchPixels(px, 1, 1, 2, false, out, 100000, 100000), -1);
    EXPECT_EQ(out, nullptr);
}

// libpng's Paeth filter: a PNG written with only filter type 4, its IDAT
// inflated with zlib, rows without their filter-type byte.
std::vector<uint8_t> LibpngPaethRows(const std::vector<uint8_t>& image, uint32_t width, uint32_t height,
                                     int channels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> file;
    // Output goes to the vector in memory through the I/O pointer. No flush callback is given, as
    // there is no stream behind it.
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* f = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            f->insert(f->end(), data, data + n);
        },
        nullptr);
    // Indexed by the channel count, 1 to 4; entry 0 only fills the place before them.
    const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                         PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(png, info, width, height, 8, types[channels], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The filter has to be chosen before the first row is written. Allowing Paeth alone keeps
    // libpng from picking another type per row, and the loop at the end confirms it by each row's
    // type byte.
    png_set_filter(png, 0, PNG_FILTER_PAETH);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.data() + static_cast<size_t>(y) * width * channels));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::vector<uint8_t> idat;
    // Walks the chunks after the 8-byte signature. Each takes 12 bytes besides its data: length,
    // type and checksum. The 13-byte IHDR at 8 thus leads to the next chunk at 33. IDAT pieces are
    // joined before inflating, because together they form a single zlib stream.
    for (size_t pos = 8; pos + 8 <= file.size();) {
        const uint32_t len = uint32_t(file[pos]) << 24 | uint32_t(file[pos + 1]) << 16 |
                             uint32_t(file[pos + 2]) << 8 | file[pos + 3];
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0)
            idat.insert(idat.end(), file.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                        file.begin() + static_cast<std::ptrdiff_t>(pos + 8 + len));
        pos += 12 + len;
    }
    const size_t rowBytes = static_cast<size_t>(width) * channels;
    // Every stored row has one filter-type byte in front, hence rowBytes + 1. For 5 RGB pixels
    // that is 16 bytes a row, of which the last 15 are kept.
    std::vector<uint8_t> raw((rowBytes + 1) * height);
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK);
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < height; ++y) {
        EXPECT_EQ(raw[y * (rowBytes + 1)], 4);
        rows.insert(rows.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * (rowBytes + 1) + 1),
                    raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * (rowBytes + 1)));
    }
    return rows;
}

TEST(ImageBufferTest, PaethFilterEqualsLibpngsAndUnfilterUndoesIt) {
    std::mt19937 rng(4);
    for (int round = 0; round < 24; ++round) {
        // The channel count cycles with the round, so parity ties it to the data: even rounds use
        // 1 or 3 channels and smooth values, odd rounds 2 or 4 channels and random ones.
        const int channels = 1 + round % 4;
        const uint32_t width = 1 + rng() % 37, height = 1 + rng() % 23;
        std::vector<uint8_t> image(static_cast<size_t>(width) * height * channels);
        // Half the rounds random, half smooth, so every predictor branch is taken.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(round % 2 ? rng() : (i * 7 / (channels + 1)) + (rng() % 3));
        SCOPED_TRACE(testing::Message() << width << "x" << height << "x" << channels);
        auto filtered = image;
        // Filtering works in place and stores no type bytes, so its result has the image's own
        // size and can be compared directly with the stripped libpng rows.
        ZPaethFilterRows(filtered.data(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                         channels);
        EXPECT_EQ(filtered, LibpngPaethRows(image, width, height, channels));
        ZPaethUnfilterRows(filtered.data(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                           channels);
        EXPECT_EQ(filtered, image);
    }
}

TEST(ImageBufferTest, PaethOnOneRowIsTheDifferenceToTheLeft) {
    uint8_t row[] = {10, 20, 5, 200, 7};
    // Without a row above, up and upper left count as 0 and the prediction is the left byte.
    // Differences wrap at 256: 5 - 20 = -15 gives 241, and 7 - 200 = -193 gives 63.
    ZPaethFilterRows(row, 5, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 5), (std::vector<uint8_t>{10, 10, 241, 195, 63}));
    // (left, up, upper left) -> prediction, ties going to left, then up.
    const uint8_t cases[][4] = {{10, 20, 15, 15}, {10, 20, 10, 20}, {10, 20, 20, 10},  {5, 5, 5, 5},
                                {0, 255, 0, 255}, {255, 0, 255, 0}, {100, 50, 75, 75}, {3, 9, 6, 6}};
    // The predictor picks the neighbour nearest to left + up - upper left. For 10, 20, 15 that
    // estimate is 15, so the upper left wins; for 10, 20, 10 it is 20, so up wins.
    for (const auto& c : cases)
        EXPECT_EQ(ZPaethPredictor(c[0], c[1], c[2]), c[3]) << int(c[0]) << " " << int(c[1]);
}

}  // namespace image_buffer_test
