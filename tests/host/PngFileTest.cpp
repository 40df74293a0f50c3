// Frames written by libpng and read back by stb_image.
#include "tools/host/PngFile.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "tests/host/HostTestSupport.h"
#include "tests/host/PngReadback.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stdlib.h>

#include <filesystem>

namespace hosttest {

// Asks for 4 channels, so the pixels are RGBA whatever the file holds. They are copied before
// stb_image's buffer is freed, and a failed load gives a 0 x 0 image.
Image ReadPng(const std::string& path) {
    Image image;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
    if (!pixels) return Image{};
    image.rgba.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace hosttest

namespace png_file_test {

namespace fs = std::filesystem;

// temp has to be declared before dir, which is initialised from it.
class PngFileTest : public ::testing::Test {
protected:
    hosttest::TempFolder temp;
    const fs::path& dir = temp.Path();
};

TEST_F(PngFileTest, AnIndependentDecoderReadsBackEverySurfaceByte) {
    // A surface with a wider stride than its rows, every channel different, alpha included.
    const int width = 7, height = 5, stride = 32;
    // A row holds 7 * 4 = 28 bytes of pixels and 4 of 0xEE padding; a writer that ignored the
    // stride would shift the later rows.
    std::vector<uint8_t> surface(static_cast<size_t>(stride) * height, 0xEE);
    // The values wrap at 256: alpha at (6, 4) is 200 + 42 + 180 = 422, stored as 166.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                surface[static_cast<size_t>(y) * stride + x * 4 + c] =
                    static_cast<uint8_t>(y * 50 + x * 7 + c * 60);
    const std::string path = (dir / "frame.png").string();
    std::string why;
    ASSERT_TRUE(vhost::WritePng(path, surface, width, height, stride, why)) << why;
    const hosttest::Image image = hosttest::ReadPng(path);
    // The sizes come first, because At does no range check.
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(image.At(x, y)[c], surface[static_cast<size_t>(y) * stride + x * 4 + c])
                    << x << ',' << y << ',' << c;
}

TEST_F(PngFileTest, RefusesWhatItCannotWrite) {
    // 64 bytes, just enough for 4 rows of 16; the 5 rows asked for below would need 80.
    std::vector<uint8_t> surface(4 * 4 * 4);
    std::string why;
    EXPECT_FALSE(vhost::WritePng((dir / "a.png").string(), surface, 0, 4, 16, why));
    EXPECT_FALSE(vhost::WritePng((dir / "b.png").string(), surface, 4, 5, 16, why));  // too short a buffer
    EXPECT_EQ(why, "the surface is smaller than its size says");
    // The surface fits here, so only the missing folder can make it fail.
    EXPECT_FALSE(vhost::WritePng((dir / "missing" / "c.png").string(), surface, 4, 4, 16, why));
    // A refused size must not leave even an empty file behind.
    EXPECT_FALSE(fs::exists(dir / "a.png"));
    EXPECT_FALSE(fs::exists(dir / "b.png"));
}

}  // namespace png_file_test
