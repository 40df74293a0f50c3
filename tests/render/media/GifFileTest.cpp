#include "render/media/GifFile.h"

#include "platform/images/ImageDecoder.h"
#include "tests/render/media/AllocationMeter.h"
#include "tests/render/media/MediaTestSupport.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace gif_file_test {

using mediatest::DataPath;
using mediatest::ManifestLines;
using mediatest::ReadData;

// LSB-first packing of (code, size) pairs, as GIF stores LZW codes.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<int, int>>& codes) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (const auto& [code, size] : codes) {
        acc |= static_cast<uint32_t>(code) << bits;
        bits += size;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

// Every frame's palette indexes equal giflib's DGifSlurp rasters.
TEST(GifFileTest, FrameRastersEqualGiflibs) {
    for (const char* name : {"plain.gif", "interlaced.gif", "transparent.gif", "animated.gif",
                             "deferred_clear.gif", "offset_local.gif", "no_global_table.gif"}) {
        SCOPED_TRACE(name);
        int error = 0;
        GifFileType* ref = DGifOpenFileName(DataPath(name).c_str(), &error);
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(DGifSlurp(ref), GIF_OK);
        CZGifFile gif;
        ASSERT_EQ(gif.Load(DataPath(name).c_str()), ref->ImageCount);
        EXPECT_EQ(gif.GetWidth(), ref->SWidth);
        EXPECT_EQ(gif.GetHeight(), ref->SHeight);
        for (int i = 0; i < ref->ImageCount; ++i) {
            const SavedImage& img = ref->SavedImages[i];
            const CZGifFrame& f = *gif.GetFrame(i);
            ASSERT_EQ(f.GetWidth(), img.ImageDesc.Width);
            ASSERT_EQ(f.GetHeight(), img.ImageDesc.Height);
            EXPECT_EQ(f.GetLeft(), img.ImageDesc.Left);
            EXPECT_EQ(f.GetTop(), img.ImageDesc.Top);
            EXPECT_EQ(f.GetStride() % 4, 0);
            for (int y = 0; y < f.GetHeight(); ++y)
                ASSERT_EQ(std::memcmp(f.GetPixels() + y * f.GetStride(), img.RasterBits + y * f.GetWidth(),
                                      static_cast<size_t>(f.GetWidth())),
                          0)
                    << "frame " << i << " row " << y;
            const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : ref->SColorMap;
            if (map) {
                EXPECT_EQ(1 << f.GetBits(), map->ColorCount);
                for (int c = 0; c < map->ColorCount; ++c) {
                    uint8_t rgb[3];
                    f.GetColor(c, rgb);
                    EXPECT_EQ(rgb[0], map->Colors[c].Red);
                    EXPECT_EQ(rgb[1], map->Colors[c].Green);
                    EXPECT_EQ(rgb[2], map->Colors[c].Blue);
                }
            }
            GraphicsControlBlock gcb;
            if (DGifSavedExtensionToGCB(ref, i, &gcb) == GIF_OK) {
                EXPECT_EQ(f.GetDelay(), gcb.DelayTime * 10);
                EXPECT_EQ(f.GetTransparentIndex(), gcb.TransparentColor);
                EXPECT_EQ(f.GetDisposal(), gcb.DisposalMode);
            } else {
                EXPECT_EQ(f.GetDelay(), 0);
                EXPECT_EQ(f.GetTransparentIndex(), -1);
            }
        }
        DGifCloseFile(ref, &error);
    }
}

TEST(GifFileTest, AnimatedFramesKeepTheirDelays) {
    const auto lines = ManifestLines("gif");
    ASSERT_EQ(lines.size(), 1u);
    CZGifFile gif;
    ASSERT_EQ(gif.Load(DataPath(lines[0][1]).c_str()), std::stoi(lines[0][2]));
    for (int i = 0; i < gif.GetFrameCount(); ++i)
        EXPECT_EQ(gif.GetFrame(i)->GetDelay(), std::stoi(lines[0][3 + i]));
    // The memory entry reads the same, and stops after the frames asked for.
    const auto bytes = ReadData(lines[0][1]);
    EXPECT_EQ(gif.LoadFromMemory(bytes, 1), 1);
    EXPECT_EQ(gif.LoadFromMemory(bytes), 3);
}

// The bitmap info block: a top-down 8-bit header and the palette as
// blue, green, red, 0; a missing global table gives a grey palette.
TEST(GifFileTest, NoGlobalTableGivesAGreyPaletteInTheBitmapInfo) {
    CZGifFile gif;
    ASSERT_EQ(gif.Load(DataPath("no_global_table.gif").c_str()), 1);
    const CZGifFrame& f = *gif.GetFrame(0);
    EXPECT_EQ(f.GetBits(), 2);
    const auto info = f.GetBitmapInfo();
    ASSERT_EQ(info.size(), 40u + 4 * 4);
    const auto u32 = [&](size_t at) {
        return uint32_t(info[at]) | uint32_t(info[at + 1]) << 8 | uint32_t(info[at + 2]) << 16 |
               uint32_t(info[at + 3]) << 24;
    };
    EXPECT_EQ(u32(0), 40u);
    EXPECT_EQ(static_cast<int32_t>(u32(4)), 6);
    EXPECT_EQ(static_cast<int32_t>(u32(8)), -4);
    EXPECT_EQ(info[14], 8);
    EXPECT_EQ(u32(16), 0u);
    EXPECT_EQ(u32(32), 4u);
    const std::vector<uint8_t> palette(info.begin() + 40, info.end());
    EXPECT_EQ(palette, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0}));
    EXPECT_EQ(f.GetPalette(), info.data() + 40);
    const auto indices = ReadData("no_global_table.indices");
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(f.GetPixels() + y * f.GetStride(), indices.data() + y * 6, 6), 0);
}

TEST(GifFileTest, LzwCasesFromTheFormat) {
    // Minimum code size 2: clear, 1, 6, 6 gives 1 1 1 1 1; the code size
    // grows from 3 to 4 bits after the second 6 (the table reaches 8).
    {
        const auto codes = PackCodes({{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 4}});
        std::vector<uint8_t> px(8, 9);
        EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 2, 8, 5, 1, false), 12);
        EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 5), (std::vector<uint8_t>{1, 1, 1, 1, 1}));
        std::vector<uint8_t> more(8, 9);
        EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), more.data(), 2, 8, 7, 1, false), 16);
    }
    // After "ab" (0 1), a code equal to the next free one yields "aba".
    {
        const auto codes = PackCodes({{4, 3}, {0, 3}, {1, 3}, {6, 3}, {8, 4}, {5, 4}});
        std::vector<uint8_t> px(8, 9);
        ASSERT_GT(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 2, 8, 8, 1, false), 0);
        // 0, 1, then 6 = "01", then 8 = the next free code: "01" + "0".
        EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 7),
                  (std::vector<uint8_t>{0, 1, 0, 1, 0, 1, 0}));
    }
    // An interlaced image of height 3 writes its rows in the order 0, 2, 1.
    {
        const auto codes = PackCodes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {5, 4}});
        std::vector<uint8_t> px(12, 9);
        ASSERT_GT(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 2, 4, 1, 3, true), 0);
        EXPECT_EQ(px[0], 0);
        EXPECT_EQ(px[8], 1);
        EXPECT_EQ(px[4], 2);
    }
}

TEST(GifFileTest, ACodeAboveTheNextFreeOneExtendsThePreviousString) {
    // Minimum code size 2 (clear 4, end 5, first free 6): after 2, the code
    // 7 lies above the next free code 6 and stands for "2" + "2", which
    // becomes entry 6; the following 7 is then the next free code: entry 6
    // ("22") + "2". The code size grows to 4 bits after it; then 3 and end.
    const auto codes = PackCodes({{4, 3}, {2, 3}, {7, 3}, {7, 3}, {3, 4}, {5, 4}});
    std::vector<uint8_t> px(8, 9);
    EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 2, 8, 8, 1, false), 20);
    EXPECT_EQ(px, (std::vector<uint8_t>{2, 2, 2, 2, 2, 2, 3, 9}));
}

TEST(GifFileTest, MinimumCodeSizeZeroDecodesOneBitCodes) {
    // Clear 1, end 2 (never reachable in one bit), first free 3: the codes
    // 1, 0, 0, 0 are a clear and three pixels of index 0.
    const auto codes = PackCodes({{1, 1}, {0, 1}, {0, 1}, {0, 1}});
    std::vector<uint8_t> px(4, 9);
    EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 0, 4, 3, 1, false), 4);
    EXPECT_EQ(px, (std::vector<uint8_t>{0, 0, 0, 9}));
}

TEST(GifFileTest, CorruptCodesEndTheImage) {
    std::vector<uint8_t> px(16, 0);
    // A code at or above the next free one right after a clear: no string to extend.
    auto codes = PackCodes({{4, 3}, {6, 3}, {5, 3}});
    EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 2, 4, 4, 1, false), 0);
    codes = PackCodes({{4, 3}, {7, 3}, {5, 3}});
    EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 2, 4, 4, 1, false), 0);
    // Minimum code sizes outside 0 to 11, and no pixels.
    EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 12, 4, 4, 1, false), 0);
    EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), -1, 4, 4, 1, false), 0);
    EXPECT_EQ(ZGifDecodeLzw(codes.data(), int32_t(codes.size()), px.data(), 2, 4, 0, 1, false), 0);
}

TEST(GifFileTest, CodesThatRunOutKeepThePixelsSoFar) {
    // Three literal codes and no end code for eight pixels: the last four
    // bits of the two bytes still make one (4-bit) code 0; the pixels so far
    // are kept and the decoder stops at the last whole code.
    const auto codes = PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}});
    ASSERT_EQ(codes.size(), 2u);
    std::vector<uint8_t> px(8, 9);
    EXPECT_EQ(ZGifDecodeLzw(codes.data(), 2, px.data(), 2, 8, 8, 1, false), 16);
    EXPECT_EQ(px, (std::vector<uint8_t>{1, 2, 3, 0, 9, 9, 9, 9}));
    // The same from a buffer that ends exactly there: nothing past it is read
    // (the sanitizer checks the heap copy).
    std::unique_ptr<uint8_t[]> exact(new uint8_t[2]{codes[0], codes[1]});
    EXPECT_EQ(ZGifDecodeLzw(exact.get(), 2, px.data(), 2, 8, 8, 1, false), 16);
}

TEST(GifFileTest, AFullTableKeepsDecodingWithTwelveBitCodesUntilAClear) {
    // Fill the table with literal pairs, then go on with 12-bit codes.
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    int next = 258, size = 9, pixels = 0;
    std::mt19937 rng(3);
    std::vector<uint8_t> expected;
    while (next < 4096) {
        const int v = static_cast<int>(rng() % 256);
        codes.emplace_back(v, size);
        expected.push_back(static_cast<uint8_t>(v));
        ++pixels;
        if (pixels > 1) {  // every code after the first adds an entry
            ++next;
            if (next == (1 << size) && size < 12) ++size;
        }
    }
    ASSERT_EQ(size, 12);
    for (int v : {17, 18, 19}) {
        codes.emplace_back(v, 12);
        expected.push_back(static_cast<uint8_t>(v));
    }
    codes.emplace_back(257, 12);
    const auto bytes = PackCodes(codes);
    const int32_t total = static_cast<int32_t>(expected.size());
    std::vector<uint8_t> px(static_cast<size_t>(total) + 3, 0);
    EXPECT_GT(ZGifDecodeLzw(bytes.data(), int32_t(bytes.size()), px.data(), 8, total, total, 1, false), 0);
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + total), expected);
}

TEST(GifFileTest, FilesThatAreNotGifsOrEndEarlyGiveNoFrames) {
    CZGifFile gif;
    EXPECT_EQ(gif.Load(DataPath("no-such.gif").c_str()), 0);
    EXPECT_EQ(gif.Load(nullptr), 0);
    EXPECT_EQ(gif.Load(DataPath("rgb.png").c_str()), 0);
    const auto bytes = ReadData("animated.gif");
    // Cut anywhere: the frames complete before the cut stay.
    CZGifFile whole;
    ASSERT_EQ(whole.LoadFromMemory(bytes), 3);
    int kept = 0;
    for (size_t cut = 13; cut < bytes.size(); cut += 7) {
        const int32_t n = gif.LoadFromMemory({bytes.data(), cut});
        EXPECT_GE(n, kept);  // frames only accumulate as the cut moves on
        kept = n;
    }
    EXPECT_GE(kept, 2);
    EXPECT_EQ(gif.LoadFromMemory({bytes.data(), bytes.size() - 1}), 3);  // without the trailer
    EXPECT_EQ(gif.LoadFromMemory({bytes.data(), bytes.size() - 2}), 2);  // the last image's terminator cut
}

// Five 8192 x 8192 frames, each one decodable pixel: every frame is within
// the size limit, but together they pass the file's budget of four.
TEST(GifFileTest, TheFramesOfOneFileShareABudget) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x00, 0, 0};
    for (int i = 0; i < 5; ++i)
        g.insert(g.end(), {',', 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x20, 0x00, 2, 2, 0x4C, 0x01, 0});
    g.push_back(';');
    CZGifFile gif;
    EXPECT_EQ(gif.LoadFromMemory(g), 4);
    EXPECT_EQ(gif.GetFrame(3)->GetPixels()[0], 1);
    EXPECT_EQ(gif.GetFrame(4), nullptr);
}

TEST(GifFileTest, DrawStretchesThePictureThroughItsPalette) {
    CZGifFile gif;
    ASSERT_EQ(gif.Load(DataPath("no_global_table.gif").c_str()), 1);
    const CZGifFrame& f = *gif.GetFrame(0);  // 6 x 4, grey palette 0..3
    std::vector<uint8_t> surface(20 * 10 * 4, 0xAA);
    ZDeviceContext dc{sizeof(ZDeviceContext), ZDEVICE_CONTEXT_VERSION, surface.data(), 20, 10, 80, 0};
    // Twice the size at (2, 1): each source pixel covers 2 x 2 pixels.
    f.Draw(dc, 2, 1, 12, 8);
    const auto indices = ReadData("no_global_table.indices");
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint8_t* p = &surface[static_cast<size_t>(y * 80 + x * 4)];
            if (x >= 2 && x < 14 && y >= 1 && y < 9) {
                const uint8_t v = indices[static_cast<size_t>((y - 1) / 2 * 6 + (x - 2) / 2)];
                EXPECT_EQ(p[0], v);
                EXPECT_EQ(p[1], v);
                EXPECT_EQ(p[2], v);
                EXPECT_EQ(p[3], 255);
            } else {
                EXPECT_EQ(p[0], 0xAA) << x << "," << y;
            }
        }
    // Clipped at the surface's edges, and mirrored by a negative width.
    std::fill(surface.begin(), surface.end(), 0xAA);
    f.Draw(dc, -3, -2, 60, 40);
    f.Draw(dc, 6, 0, -6, 4);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(surface[static_cast<size_t>(x * 4)], indices[static_cast<size_t>(5 - x)]) << x;
}

// A 63,558 x 986 logical screen (62 million pixels, under the decoders' size
// limit) around a 44 x 1792 frame that lies outside it: composing it would
// allocate and fill 188 MB for a 37-byte file. It is refused as out of
// proportion, within a small peak of memory.
TEST(GifFileTest, AScreenOutOfProportionToItsFrameIsRefusedCheaply) {
    const std::vector<uint8_t> g = {0x47, 0x49, 0x46, 0xf8, 0xda, 0x03, 0x46, 0xf8, 0xda, 0x03, 0x13,
                                    0xd1, 0x00, 0x2c, 0x2c, 0x2c, 0x2c, 0x2c, 0x2c, 0x00, 0x00, 0x07,
                                    0x03, 0x01, 0x05, 0x00, 0x5a, 0x5b, 0x00, 0x00, 0x00};
    CZGifFile gif;
    ASSERT_EQ(gif.LoadFromMemory(g), 1);
    EXPECT_EQ(gif.GetWidth(), 63558);
    EXPECT_EQ(gif.GetHeight(), 986);
    ZDecodedImage image;
    bool decoded = true;
    const int64_t peak =
        ztest::ZAllocationMeter::PeakDuring([&] { decoded = ZDecodeGifFirstFrame(g, image); });
    EXPECT_FALSE(decoded);
    EXPECT_EQ(image.pixels, nullptr);
    if (ztest::ZAllocationMeter::Available()) {
        EXPECT_LT(peak, int64_t{1} << 20);
    }
}

// A screen in proportion is still composed around a small frame: a 2 x 2
// frame at (3, 1) on a 64 x 64 screen, the rest index 0 of the palette.
TEST(GifFileTest, ASmallFrameOnAModestScreenIsComposedOverIt) {
    std::vector<uint8_t> g = {'G',  'I', 'F', '8', '9', 'a', 64,  0,   64, 0,
                              0x80, 0,   0,   10,  20,  30,  200, 100, 50};  // global table: 2 entries
    // Clear (4), 1, 6, 1 at 3 bits each: four pixels of index 1.
    g.insert(g.end(), {',', 3, 0, 1, 0, 2, 0, 2, 0, 0x00, 2, 2, 0x8C, 0x03, 0});
    g.push_back(';');
    ZDecodedImage image;
    ASSERT_TRUE(ZDecodeGifFirstFrame(g, image));
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    // Bottom row first: screen row 1 is output row 62.
    auto at = [&](int x, int y) { return image.pixels.get() + ((63 - y) * 64 + x) * 3; };
    EXPECT_EQ(at(0, 0)[0], 10);
    EXPECT_EQ(at(3, 1)[0], 200);
    EXPECT_EQ(at(4, 2)[1], 100);
    EXPECT_EQ(at(5, 1)[2], 30);
    // The same frame on a 4096 x 4096 screen is out of proportion.
    g[6] = 0x00, g[7] = 0x10, g[8] = 0x00, g[9] = 0x10;
    ZDecodedImage large;
    EXPECT_FALSE(ZDecodeGifFirstFrame(g, large));
}

}  // namespace gif_file_test
